#pragma once
// The straightened building edges of a surface model and dsm_edges.bin, the
// file that keeps them beside the model for the orthophoto mosaic: the magic
// "LMEDGE1" and a zero byte, a little-endian 64-bit count, then seven
// little-endian doubles per edge in world units.
#include <filesystem>
#include <vector>

namespace lumetra::dense {

// One straightened building edge: the end points, the unit normal from the
// roof side to the ground side and the half width of its band. While
// straightening: cell-corner lattice units (x columns, y rows southwards);
// in the file and after reading: metres (east, north).
struct EdgeRun {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double nx = 0, ny = 0;
  double halfWidth = 0;
};

// Writes runs given in lattice units with the surface model's north-west
// corner and cell size; true when every byte was written.
bool WriteEdgeFile(const std::filesystem::path& path, const std::vector<EdgeRun>& runs, double originX,
                   double originY, double cellSize);

// The runs in world units; empty when the file is missing, cut short or not
// an edge file.
std::vector<EdgeRun> ReadEdgeFile(const std::filesystem::path& path);

}  // namespace lumetra::dense
