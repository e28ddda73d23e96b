#pragma once
// The saved terrain of a cloud as a drawing: a release-12 DXF of 3D faces or
// 3D points on a grid of the raster's cells, and a triangle network written
// as 3D faces. Written under "<target>.part" and renamed when complete.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::terrain {

struct TinMesh {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::string layer;
  std::string comment;  // written as a 999 line when not empty
};

// Every step-th cell centre: faces (layer DTM_FACE) or points (DTM_POINT).
// Cells without a height, or extrapolated ones, are left out.
bool WriteDtmGridDxf(const GroundDtmRaster& raster, int step, bool faces, const std::filesystem::path& target,
                     const std::function<void(float)>& progress, const std::atomic<bool>* cancel, int64_t& entities,
                     std::string& error);
bool WriteTinDxf(const std::filesystem::path& target, const TinMesh& mesh, std::string& error);

struct DtmTinResult {
  int64_t triangles = 0;
  int64_t gridTriangles = 0;  // 2 x the usable cells
  double worstError = 0;      // m, at the usable cells the network covers
  double meanError = 0;
  int32_t rounds = 0;
  bool limitReached = false;  // the point limit stopped refinement before the tolerance was met
};

// Simplifies the terrain to a triangle network within tolerance metres of
// every usable cell centre (at most pointLimit points; 0 threads: automatic).
// Errors: "cancelled", else "no_terrain".
bool BuildDtmTin(const GroundDtmRaster& raster, double tolerance, int threads, int64_t pointLimit,
                 const std::function<void(float)>& progress, const std::atomic<bool>* cancel, TinMesh& mesh,
                 DtmTinResult& result, std::string& error);
// The simplified network as 3D faces on layer DTM_TIN; progress gets a
// fraction and the translation key of the stage.
bool WriteDtmTinDxf(const GroundDtmRaster& raster, double tolerance, const std::filesystem::path& target,
                    const std::function<void(float, const char*)>& progress, const std::atomic<bool>* cancel,
                    DtmTinResult& result, std::string& error);

}  // namespace lumetra::terrain
