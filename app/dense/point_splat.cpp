/*
 * Rasterises points into a colour buffer with a depth buffer beside it. Begin must succeed first,
 * since it sets the axes, scales and cleared buffers that Locate and Put use. Locate only
 * computes; Put settles overlaps, the first point staying at equal depth.
 */
#include "app/dense/point_splat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra::cloudview {

bool PointSplat::Begin(const ViewCamera& camera, int width, int height, int pointSize) {
  width_ = height_ = 0;
  // The negated tests also refuse NaN. With the size already zeroed, Put draws nothing after a
  // refusal.
  if (width <= 0 || height <= 0 || !(camera.halfHeight > 0) || !(camera.aspect > 0)) return false;
  CameraAxes(camera, d_, right_, up_);
  for (int k = 0; k < 3; ++k) focal_[k] = camera.focal[k];
  hh_ = camera.halfHeight;
  hw_ = camera.halfHeight * camera.aspect;
  width_ = width, height_ = height;
  sx_ = width / (2 * hw_), sy_ = height / (2 * hh_);
  size_ = std::max(pointSize, 1);
  // Sizes 3 and 4 both give 1, so an even square reaches one pixel further right and up.
  before_ = (size_ - 1) / 2;
  const size_t cells = size_t(width) * size_t(height);
  pixels_.assign(cells * 4, 0);
  depth_.assign(cells, std::numeric_limits<float>::infinity());
  return true;
}

std::optional<PointSplat::Spot> PointSplat::Locate(double x, double y, double z) const {
  const double q[3] = {x - focal_[0], y - focal_[1], z - focal_[2]};
  const double u = q[0] * right_[0] + q[1] * right_[1] + q[2] * right_[2];
  const double v = q[0] * up_[0] + q[1] * up_[1] + q[2] * up_[2];
  const double fu = std::floor((u + hw_) * sx_) - before_, fv = std::floor((v + hh_) * sy_) - before_;
  // Tested as doubles because casting NaN or a huge value to int is undefined.
  if (!(fu > -size_ && fv > -size_ && fu < width_ && fv < height_)) return std::nullopt;
  // Depth is signed: points behind the focal point stay and count as nearer.
  return Spot{static_cast<int>(fu), static_cast<int>(fv), static_cast<float>(q[0] * d_[0] + q[1] * d_[1] + q[2] * d_[2])};
}

void PointSplat::Put(const Spot& s, uint32_t c) {
  for (int y = std::max(s.y, 0); y < std::min(s.y + size_, height_); ++y) {
    for (int x = std::max(s.x, 0); x < std::min(s.x + size_, width_); ++x) {
      const size_t k = size_t(y) * size_t(width_) + size_t(x);
      if (!(s.depth < depth_[k])) continue;
      depth_[k] = s.depth;
      uint8_t* o = &pixels_[4 * k];
      o[0] = uint8_t(c), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c >> 16), o[3] = 255;
    }
  }
}

}  // namespace lumetra::cloudview
