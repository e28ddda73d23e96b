// The shown cloud's points through the 3D view's orthographic camera, nearest
// first, splatted into a picture on the processor and uploaded once per frame.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/dense/cloud_view3d.h"
#include "pg/footprint.h"

namespace lumetra {

uint32_t CloudPhoto::ColourAt(double x, double y, double z) const {
  if (!pixels || width <= 0 || height <= 0 || !(fullWidth > 0) || !(fullHeight > 0)) return 0;
  const double d[3] = {x - centre[0], y - centre[1], z - centre[2]};
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = rotation[3 * i] * d[0] + rotation[3 * i + 1] * d[1] + rotation[3 * i + 2] * d[2];
  if (!(c[2] < 0)) return 0;
  const double nx = -c[0] / c[2], ny = c[1] / c[2];
  const double px = (fx * nx + skew * ny + cx) * width / fullWidth, py = (fy * ny + cy) * height / fullHeight;
  if (!(px >= 0 && px < width && py >= 0 && py < height)) return 0;
  const uint8_t* p = pixels + (size_t(py) * size_t(width) + size_t(px)) * 4;
  return 0xFF000000u | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

unsigned CloudView3d::Render(NodeCache& octree, const cloudview::ViewCamera& camera, int width, int height,
                             int size, int colourMode,
                             const std::function<bool(double& low, double& high)>& heightRange) {
  if (width <= 0 || height <= 0 || !(camera.halfHeight > 0) || !(camera.aspect > 0)) return 0;
  width = std::min(width, 8192);
  height = std::min(height, 8192);
  double d[3], right[3], up[3];
  cloudview::CameraAxes(camera, d, right, up);
  const double hw = camera.halfHeight * camera.aspect, hh = camera.halfHeight;
  const pg::OctreeReader& r = octree.Reader();
  // The ground the view sees: the corners of the view cast along the view
  // onto a height below and one above the cloud, and the hull of those plan
  // points; a view that looks nearly level takes the cloud's whole plan box.
  const double boxX = octree.originX + r.rootCube[0], boxY = octree.originY + r.rootCube[1];
  const double boxZ = octree.originZ + r.rootCube[2], boxSize = r.rootCube[3];
  std::vector<pg::Vec2> footprint;
  if (std::fabs(d[2]) > 0.2) {
    double z0 = boxZ, z1 = boxZ + boxSize, low = 0, high = 0;
    if (heightRange && heightRange(low, high)) {
      z0 = low - (high - low) / 2 - 5;
      z1 = high + (high - low) / 2 + 5;
    }
    z0 = std::min(z0, camera.focal[2]);
    z1 = std::max(z1, camera.focal[2]);
    std::vector<pg::Vec2> corners;
    for (const double z : {z0, z1}) {
      for (const auto& c : {std::array<double, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = camera.focal[k] + c[0] * hw * right[k] + c[1] * hh * up[k];
        const double t = (z - p[2]) / d[2];
        corners.push_back({p[0] + d[0] * t, p[1] + d[1] * t});
      }
    }
    footprint = pg::ConvexHull(std::move(corners));
  } else {
    footprint = {{boxX, boxY}, {boxX + boxSize, boxY}, {boxX + boxSize, boxY + boxSize}, {boxX, boxY + boxSize}};
  }
  constexpr uint64_t kPointBudget = 600000;
  const double metresPerPixel = 2 * hh / height;
  const std::vector<int32_t> nodes = octree.SelectNodes(footprint, metresPerPixel, kPointBudget);
  octree.Request(nodes);

  const double zLow = r.rootCube[2], zSpan = r.rootCube[3] > 0 ? r.rootCube[3] : 1;
  // The picture is drawn again only when something it shows changed: the
  // camera, the size, the colours, the photo or the nodes loaded so far.
  std::vector<std::shared_ptr<const NodePoints>> loaded;
  std::vector<double> shows = {camera.focal[0],     camera.focal[1],     camera.focal[2], camera.direction[0],
                             camera.direction[1], camera.direction[2], camera.up[0],    camera.up[1],
                             camera.up[2],        camera.halfHeight,   camera.aspect,   double(width),
                             double(height),      double(size),        double(colourMode)};
  const uintptr_t photoPixels = photo ? reinterpret_cast<uintptr_t>(photo->pixels) : 0;
  shows.push_back(double(photoPixels >> 32));
  shows.push_back(double(photoPixels & 0xFFFFFFFFu));
  if (photo) shows.insert(shows.end(), photo->centre, photo->centre + 3);
  shows.push_back(double(reinterpret_cast<uintptr_t>(&octree) & 0xFFFFFFFFu));
  for (const int32_t node : nodes) {
    if (std::shared_ptr<const NodePoints> points = octree.Points(node)) {
      loaded.push_back(std::move(points));
      shows.push_back(node);
    }
  }
  if (texture != 0 && shows == key) return texture;
  key = std::move(shows);
  if (!splat.Begin(camera, width, height, size)) return 0;
  for (const std::shared_ptr<const NodePoints>& points : loaded) {
    const size_t n = points->Count();
    for (size_t i = 0; i < n; ++i) {
      const double x = octree.originX + points->xyz[3 * i], y = octree.originY + points->xyz[3 * i + 1],
                   z = octree.originZ + points->xyz[3 * i + 2];
      const std::optional<cloudview::PointSplat::Spot> spot = splat.Locate(x, y, z);
      if (!spot) continue;
      // The draped photo where it sees the point, else the cloud's own colours.
      uint32_t c = photo ? photo->ColourAt(x, y, z) : 0;
      if (c == 0 && colourMode == 1) c = HeightColour((points->xyz[3 * i + 2] - zLow) / zSpan);
      else if (c == 0)
        c = 0xFF000000u | uint32_t(points->rgb[3 * i]) | uint32_t(points->rgb[3 * i + 1]) << 8 |
            uint32_t(points->rgb[3 * i + 2]) << 16;
      splat.Put(*spot, c);
    }
  }
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  if (texture == 0) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, splat.Pixels().data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return texture;
}

void CloudView3d::ReleaseGl() {
  if (texture != 0) {
    const GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
  }
  key.clear();
}

}  // namespace lumetra
