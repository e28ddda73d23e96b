// The images of a block as the photometric refinement sees them: one pyramid
// level in grey with an ideal pinhole camera in the refinement's working
// frame, and the depth rendering of the surface mesh into each of them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/vec3.h"
#include "pg/photo_block.h"

namespace lumetra::dense {

// Plan coordinates through the block's metric frame, relative to the mesh
// origin; heights relative to the origin's height.
struct RefineFrame {
  bool active = false;
  double e0 = 0, n0 = 0, k = 1;
  double origin[3] = {0, 0, 0};
  double originMapped[2] = {0, 0};

  RefineFrame() = default;
  RefineFrame(const pg::MetricFrame& frame, const double origin[3]);
  // Absolute block point -> working frame.
  base::Vec3 FromBlock(const base::Vec3& p) const;
  // Mesh vertex (relative to the origin) -> working frame, and back.
  base::Vec3 FromMesh(const base::Vec3& v) const;
  base::Vec3 ToMesh(const base::Vec3& p) const;
};

struct RefineView {
  std::int32_t width = 0, height = 0;  // 0: the image could not be read
  std::vector<float> grey;
  double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;  // level pixels, first pixel centred on 0
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows: camera x, y (down), z (forward)
  base::Vec3 centre;
  std::int32_t halfWidth = 0, halfHeight = 0;
  std::vector<float> halfDepth;  // 1e30 where nothing is drawn
  std::vector<std::uint64_t> visible;  // one bit per triangle seen at half resolution

  base::Vec3 Row(int r) const { return {rotation[3 * r], rotation[3 * r + 1], rotation[3 * r + 2]}; }
};

using Triangles = std::vector<std::array<std::int32_t, 3>>;
// The file of a block image; empty to use its prepared stereo image.
using ImagePathFn = std::function<std::string(std::int32_t)>;

// One view per listed image at the given pyramid level (clamped to the
// image's levels). An image that cannot be read leaves its view empty.
void LoadRefineViews(const pg::PhotoBlock& block, const std::vector<std::int32_t>& images, int level,
                     const RefineFrame& frame, std::vector<RefineView>& views, const std::atomic<bool>* cancel,
                     int threads, const ImagePathFn& pathOf = nullptr);

// Depth buffer (and triangle ids when ids is given) of the mesh in the view's
// pixel grid at the given scale. Only triangles facing the camera are drawn.
void RasterizeMesh(const RefineView& view, double scale, int width, int height, const std::vector<base::Vec3>& positions,
                   const Triangles& triangles, std::vector<float>& depth, std::vector<std::int32_t>* ids);

// Half-resolution depth of every view; with wantVisible also the triangles
// each view sees.
void RenderRefineViews(std::vector<RefineView>& views, const std::vector<base::Vec3>& positions,
                       const Triangles& triangles, bool wantVisible, int threads);

}  // namespace lumetra::dense
