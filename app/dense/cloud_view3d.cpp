// The shown cloud in the oblique 3D view, drawn by the point renderer.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/dense/cloud_view3d.h"
#include "app/foundation/gl_texture.h"
#include "pg/footprint.h"

namespace lumetra {

std::vector<pg::Vec2> CloudView3d::Footprint(const NodeCache& octree, const cloudview::ViewCamera& camera,
                                             const std::optional<std::pair<double, double>>& heightRange,
                                             double referenceHeight) {
  double d[3], right[3], up[3];
  cloudview::CameraAxes(camera, d, right, up);
  const double* lo = octree.boxMin;
  const double* hi = octree.boxMax;
  // Written as a negation so that a NaN direction also takes the box. The limit keeps the division
  // by d[2] below tame: for a unit vector at 0.2, a corner moves sideways by about 4.9 per unit of
  // height.
  if (!(std::fabs(d[2]) > 0.2)) return {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
  double z0 = lo[2], z1 = hi[2];
  if (heightRange) {
    const auto [low, high] = *heightRange;
    // A range of 100 to 120 becomes 85 to 135: half the span of 20, and 5 more, on either side.
    z0 = low - (high - low) / 2 - 5;
    z1 = high + (high - low) / 2 + 5;
  }
  z0 = std::min(z0, referenceHeight);
  z1 = std::max(z1, referenceHeight);
  const double hw = camera.halfHeight * camera.aspect, hh = camera.halfHeight;
  std::vector<pg::Vec2> corners;
  for (const double z : {z0, z1}) {
    for (const auto& c : {std::array<double, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = camera.focal[k] + c[0] * hw * right[k] + c[1] * hh * up[k];
      // t may be negative, for a plane behind the focal point; an orthographic ray is a full line,
      // so that hit counts as well.
      const double t = (z - p[2]) / d[2];
      corners.push_back({p[0] + d[0] * t, p[1] + d[1] * t});
    }
  }
  return pg::ConvexHull(std::move(corners));
}

double CloudView3d::FarDistance(const NodeCache& octree, const cloudview::ViewCamera& camera) {
  double d[3], right[3], up[3];
  cloudview::CameraAxes(camera, d, right, up);
  double farthest = 0;
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose minimum or maximum per axis: i = 5 is maximum x, minimum y,
    // maximum z.
    const double corner[3] = {(i & 1) ? octree.boxMax[0] : octree.boxMin[0], (i & 2) ? octree.boxMax[1] : octree.boxMin[1],
                              (i & 4) ? octree.boxMax[2] : octree.boxMin[2]};
    double along = 0;
    for (int k = 0; k < 3; ++k) along += (corner[k] - camera.focal[k]) * d[k];
    // Corners behind the focal point count by their distance too, hence the absolute value.
    farthest = std::max(farthest, std::fabs(along));
  }
  return std::max(farthest * 1.05 + 10, camera.halfDepth);
}

void CloudView3d::ApplyPhoto(cloudview::PointRenderer& renderer) {
  // Cleared first, so that each early return leaves the renderer without a photo, not with the
  // last one.
  renderer.imageValid = false;
  if (!photo || !photo->pixels || photo->width <= 0 || photo->height <= 0 || !(photo->fullWidth > 0) ||
      !(photo->fullHeight > 0))
    return;
  // The texture is made again only for another photo (its pixels, size or place).
  const uintptr_t pixels = reinterpret_cast<uintptr_t>(photo->pixels);
  // A double holds integers exactly only up to 53 bits, so the address is split into two 32-bit
  // halves. The focal lengths, principal point and skew are not in the key: they are copied below
  // on each call and need no new upload.
  const std::vector<double> key = {double(pixels >> 32),   double(pixels & 0xFFFFFFFFu), double(photo->width),
                                   double(photo->height),  photo->centre[0],              photo->centre[1],
                                   photo->centre[2],       photo->rotation[0],            photo->rotation[4]};
  // The key is stored even when the upload yields 0; the test for texture 0 makes the next call
  // try again.
  if (texture == 0 || key != uploaded) {
    texture = UploadRgbaTextureInto(texture, photo->pixels, photo->width, photo->height, true);
    uploaded = key;
  }
  if (texture == 0) return;
  std::copy(photo->rotation, photo->rotation + 9, renderer.imageRT);
  std::copy(photo->centre, photo->centre + 3, renderer.imageCentre);
  renderer.imageK[0] = photo->fx, renderer.imageK[1] = photo->fy;
  renderer.imageK[2] = photo->cx, renderer.imageK[3] = photo->cy;
  renderer.imageSkew = photo->skew;
  // The full size, not that of the reduced pixels, because fx, fy, cx and cy are in
  // full-resolution pixels.
  renderer.imageWidth = photo->fullWidth;
  renderer.imageHeight = photo->fullHeight;
  renderer.imageTexture = texture;
  renderer.imageValid = true;
}

void CloudView3d::ReleaseGl() {
  if (texture != 0) {
    const GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
  }
  // Forgetting the key with the texture makes the next ApplyPhoto upload afresh.
  uploaded.clear();
}

}  // namespace lumetra
