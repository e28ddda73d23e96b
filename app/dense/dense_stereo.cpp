// The shown cloud in the two eyes of the stereo view: the nodes under the
// view, chosen before the pair is presented, and each eye drawn through its
// epipolar camera into its viewport.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "app/dense/dense_stereo.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/stereo_pair.h"

namespace lumetra {

// Any eye value but 1 takes the pose of eye 0. The size set here is the window's own; DrawInEye
// replaces it with its own width and height.
cloudview::EyeView StereoCloud::EyeViewOf(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window) {
  cloudview::EyeView v;
  const pg::ImagePose& pose = pair.eyes[eye == 1 ? 1 : 0].pose;
  // The points bend with the Earth as the images do, at the frame's ground.
  const pg::EyeShaderFrame frame = pg::EyeShaderFrameOf(pair, eye, pose.metricFrame.groundZ);
  // The rotation is stored row by row: row 1, column 2 lands at index 5.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) v.rnt[3 * row + col] = frame.rotation.m[row][col];
  v.bendOn = frame.bend.active;
  v.bend[0] = frame.bend.inverseScale;
  v.bend[1] = frame.bend.curvature;
  v.bend[2] = frame.bend.refraction;
  const pg::Vec3 c = pose.center;
  v.centre[0] = c.x, v.centre[1] = c.y, v.centre[2] = c.z;
  v.focal = pair.focalPx;
  v.viewCentre[0] = window.imageX;
  v.viewCentre[1] = window.imageY;
  v.scale = window.scale;
  v.width = window.width;
  v.height = window.height;
  return v;
}

// The old selection goes first, so every early return leaves nothing to draw and requests nothing.
void StereoCloud::SelectNodesForStereoView(NodeCache& octree, const pg::StereoPair& pair,
                                           const imagestereo::EyeWindow& window, int width, int height,
                                           double markHeight) {
  selection.clear();
  if (width < 1 || height < 1 || pair.IsSatellite()) return;
  // Fractions of the view with a 15% margin on each side: at a width of 1000, x runs from -150 to
  // 1150.
  const double corners[4][2] = {{-0.15, -0.15}, {1.15, -0.15}, {1.15, 1.15}, {-0.15, 1.15}};
  std::vector<pg::Vec2> polygon;
  for (const auto& c : corners) {
    const pg::Vec2 image = imagestereo::ScreenToImage(window, {c[0] * width, c[1] * height});
    const std::optional<pg::Vec3> ground = pair.ImageToGround(0, image, markHeight);
    // A corner without a finite ground point is dropped; the three others still make a polygon.
    if (!ground || !std::isfinite(ground->x) || !std::isfinite(ground->y)) continue;
    polygon.push_back({ground->x, ground->y});
  }
  // Written as a negation so that a NaN focal length is refused too, before the division below.
  if (polygon.size() < 3 || !(pair.focalPx > 0)) return;
  const double cameraHeight = (pair.eyes[0].pose.center.z + pair.eyes[1].pose.center.z) / 2;
  // With cameras at 1100, the mark at 100, scale 2 and focal length 10000 this gives 1000 * 2 /
  // 10000 * 1.5 = 0.3. The floor of 1 keeps the height factor positive when the mark is at or
  // above the cameras.
  const double spacing = std::max(1.0, cameraHeight - markHeight) * window.scale / pair.focalPx * 1.5;
  constexpr uint64_t kStereoPointBudget = 6'000'000;
  selection = octree.SelectNodes(polygon, spacing, kStereoPointBudget);
  std::vector<int32_t> wanted = selection;
  wanted.insert(wanted.end(), planSelection.begin(), planSelection.end());
  octree.Request(wanted);
}

// The plan's nodes are kept, so the next stereo selection requests them again along with its own.
void StereoCloud::RequestWithPlan(NodeCache& octree, const std::vector<int32_t>& planNodes) {
  planSelection = planNodes;
  std::vector<int32_t> wanted = selection;
  wanted.insert(wanted.end(), planNodes.begin(), planNodes.end());
  octree.Request(wanted);
}

void StereoCloud::RequestWith3d(NodeCache& octree, const std::vector<int32_t>& view3dNodes) const {
  std::vector<int32_t> wanted = view3dNodes;
  wanted.insert(wanted.end(), selection.begin(), selection.end());
  octree.Request(wanted);
}

// Draws what the last SelectNodesForStereoView chose, the same nodes for either eye.
void StereoCloud::DrawInEye(NodeCache& octree, cloudview::PointRenderer& renderer, const pg::StereoPair& pair,
                            int eye, const imagestereo::EyeWindow& window, int width, int height, int x, int y,
                            int viewportWidth, int viewportHeight, int framebufferHeight, float pointSize) const {
  cloudview::EyeView view = EyeViewOf(pair, eye, window);
  view.width = width;
  view.height = height;
  // y counts from the top, GL from the bottom: framebuffer height 1000, y 100 and viewport height
  // 600 give 300.
  const int viewport[4] = {x, framebufferHeight - y - viewportHeight, viewportWidth, viewportHeight};
  glEnable(GL_SCISSOR_TEST);  // nothing outside the eye's rectangle
  glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
  renderer.DrawEye(octree, selection, view, viewport, pointSize);
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace lumetra
