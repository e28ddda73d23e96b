#pragma once
// A ground model as a triangulated irregular network: a Delaunay triangulation
// of cell positions refined greedily, round by round, until every usable cell
// lies within a vertical tolerance of its triangle or the vertex budget is
// spent, then clipped to the cells that hold data. Also the drawing form of it
// (3D faces on the layer "DTM_TIN").
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_dxf.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

struct DtmTinParams {
  double tolerance = 0.05;         // m, largest vertical departure accepted
  bool excludeBorderFill = true;   // extrapolated cells (provenance 3) count as unusable
  uint64_t maxPoints = 1500000;    // vertices at most, the four corners included
  int threads = 0;                 // 0: the hardware threads less two, at least one
  void (*progress)(float fraction, const char* text, void* userData) = nullptr;
  void* userData = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // read before every round
};

struct DtmTinMesh {
  std::vector<std::array<double, 3>> vertices;   // world x, y, z
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct DtmTinStats {
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  uint64_t clippedTriangles = 0;
  double maxError = 0;   // m, over the usable cells of the kept triangles
  double meanError = 0;  // m
  uint64_t usableCells = 0;
  int32_t rounds = 0;
  double milliseconds = 0;
  bool limitReached = false;
};

// Synchronous (meant for a worker thread). On failure the mesh is left as it
// was and error reads "too_few_usable_cells", "cancelled" or
// "no_triangles_left_after_clipping".
bool SimplifyDtmToTin(const terrain::GroundDtmRaster& raster, const DtmTinParams& params, DtmTinMesh& mesh,
                      DtmTinStats& stats, std::string& error);

}  // namespace lumetra::pg

namespace lumetra::terrain {

struct DtmTinResult {
  int64_t triangles = 0;
  int64_t gridTriangles = 0;  // two per usable cell
  double worstError = 0;
  double meanError = 0;
  int32_t rounds = 0;
  bool limitReached = false;
};

// Progress of the drawing jobs: a fraction and a translation key.
using TinProgress = std::function<void(float fraction, const char* key)>;

// The simplification with the tolerance raised to 0.001 m and the extrapolated
// cells left out; failures other than "cancelled" read "no_terrain".
bool BuildDtmTin(const GroundDtmRaster& raster, double tolerance, int threads, uint64_t pointLimit,
                 const TinProgress& progress, const std::atomic<bool>* cancel, TinMesh& mesh, DtmTinResult& result,
                 std::string& error);
// The network of at most 1,500,000 points written as an R12 DXF of 3D faces.
bool WriteDtmTinDxf(const GroundDtmRaster& raster, double tolerance, const std::filesystem::path& target,
                    const TinProgress& progress, const std::atomic<bool>* cancel, DtmTinResult& result,
                    std::string& error);

}  // namespace lumetra::terrain
