#pragma once
// The shown cloud in the oblique 3D view, drawn by the point renderer: the
// ground its orthographic camera sees, the depth of the view volume that holds
// the whole cloud, and the photo that colours the points in image mode,
// uploaded as the renderer's image texture once per photo.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/dense/node_cache.h"
#include "app/dense/point_renderer.h"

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
};

class CloudView3d {
 public:
  // The plan polygon the camera sees of the cloud: with a view that looks
  // down or up steeper than |F.z| 0.2, the hull of the view's corners cast
  // along the view onto a height below and one above the cloud (the layer's
  // height range widened by half its span and 5 m, else the octree's box;
  // both stretched to the reference height); the octree's plan box otherwise.
  static std::vector<pg::Vec2> Footprint(const NodeCache& octree, const cloudview::ViewCamera& camera,
                                         const std::optional<std::pair<double, double>>& heightRange,
                                         double referenceHeight);
  // The half depth that holds the octree's box before the camera: its
  // farthest corner along the view, times 1.05 plus 10, or the camera's own
  // when that is larger.
  static double FarDistance(const NodeCache& octree, const cloudview::ViewCamera& camera);

  // The photo the points are coloured with in image mode, none for their own colours.
  void SetPhoto(const std::optional<CloudPhoto>& photo) { this->photo = photo; }
  // Hands the photo to the renderer as its image (uploaded when it changed);
  // without one the renderer has no valid image. With the GL context current.
  void ApplyPhoto(cloudview::PointRenderer& renderer);
  // Deletes the photo's texture; with the program's GL context current.
  void ReleaseGl();

 private:
  std::optional<CloudPhoto> photo;
  unsigned texture = 0;
  std::vector<double> uploaded;  // the photo the texture holds
};

}  // namespace lumetra
