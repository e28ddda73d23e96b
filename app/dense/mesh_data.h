#pragma once
// The solid surface of a dense run as densor writes it (mesh.ply and the
// tiles of solid_tiles): a binary little-endian PLY of one fixed layout,
// vertices of three doubles and three colour bytes, triangles of three signed
// 32-bit indices. Not a general PLY reader: only the format, the two counts
// and the end of the header are looked at. Safe on any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::cloudview {

struct MeshData {
  double originX = 0, originY = 0, originZ = 0;  // the first vertex rounded down
  std::vector<float> positions;                  // three per vertex, minus the origin
  std::vector<uint8_t> colours;                  // red, green, blue per vertex
  std::vector<uint32_t> indices;                 // three per triangle
  double zMin = 0, zMax = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // world bounds of every vertex

  size_t VertexCount() const { return positions.size() / 3; }
  size_t TriangleCount() const { return indices.size() / 3; }
};

// Reads the file into mesh (emptied first). On failure false, with the reason
// and the path in error when given.
bool ReadBinaryMesh(const std::filesystem::path& path, MeshData& mesh, std::string* error = nullptr);

}  // namespace lumetra::cloudview
