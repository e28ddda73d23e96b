#pragma once
// A picture of points through the 3D view's orthographic camera, drawn on the
// processor: width x height RGBA pixels with rows from the bottom (as an
// OpenGL texture holds them), transparent where no point falls, the point
// nearest the camera in front. Each point covers a square of the point size.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/dense/mesh_renderer.h"

namespace lumetra::cloudview {

class PointSplat {
 public:
  // Where a point lands: its square's lower-left pixel and its depth.
  struct Spot {
    int x = 0, y = 0;
    float depth = 0;
  };
  // False (and nothing to draw) for an empty size or a camera without height.
  bool Begin(const ViewCamera& camera, int width, int height, int pointSize);
  // Empty when the point's square misses the picture.
  std::optional<Spot> Locate(double x, double y, double z) const;
  // Colour 0xAABBGGRR; drawn where nothing nearer was.
  void Put(const Spot& spot, uint32_t colour);
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  double focal_[3] = {0, 0, 0}, d_[3] = {0, 0, -1}, right_[3] = {1, 0, 0}, up_[3] = {0, 1, 0};
  double hw_ = 1, hh_ = 1, sx_ = 1, sy_ = 1;
  int width_ = 0, height_ = 0, size_ = 1, before_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<float> depth_;
};

}  // namespace lumetra::cloudview
