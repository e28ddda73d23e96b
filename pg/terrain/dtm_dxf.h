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

}  // namespace lumetra::terrain
