#pragma once
// The shown cloud's points through the 3D view's orthographic camera,
// nearest first, splatted into a picture on the processor and uploaded once
// per frame; the picture is made again only when something it shows changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/dense/node_cache.h"
#include "app/dense/point_renderer.h"
#include "app/dense/point_splat.h"

namespace lumetra {

// A photo draped over the points of the 3D view: a world point p shows at
// the camera vector c = rotation (p - centre), seen when c.z < 0, normalised
// (-c.x / c.z, c.y / c.z), at pixel (fx nx + skew ny + cx, fy ny + cy) of the
// full-resolution photo; pixels hold a reduced level of it.
struct CloudPhoto {
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double centre[3] = {0, 0, 0};
  double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;
  double fullWidth = 1, fullHeight = 1;
  const uint8_t* pixels = nullptr;  // RGBA, rows top-down, width x height
  int32_t width = 0, height = 0;
  // The photo's colour at a world point (0xAABBGGRR), 0 where it does not see it.
  uint32_t ColourAt(double x, double y, double z) const;
};

// Colour (ImGui's packed RGBA) of a height on the ramp from low (blue, t = 0)
// to high (red, t = 1) that the views of the cloud share.
uint32_t HeightColour(double t);

class CloudView3d {
 public:
  // The octree's points seen by the camera as a texture of width x height
  // pixels (at most 8192 a side), rows from the bottom, transparent where
  // nothing is; 0 when the camera or the size cannot make one. The height
  // range (false: unknown) bounds the ground the view sees; colourMode 1
  // colours by height, else by the points' own colours.
  unsigned Render(NodeCache& octree, const cloudview::ViewCamera& camera, int width, int height, int pointSize,
                  int colourMode, const std::function<bool(double& low, double& high)>& heightRange);
  // The photo the points are coloured with, none for their own colours.
  void SetPhoto(const std::optional<CloudPhoto>& photo) { this->photo = photo; }
  // Deletes the texture; with the program's GL context current.
  void ReleaseGl();

 private:
  unsigned texture = 0;
  std::optional<CloudPhoto> photo;
  cloudview::PointSplat splat;
  std::vector<double> key;  // what the picture in texture shows
};

}  // namespace lumetra
