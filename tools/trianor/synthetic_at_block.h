#pragma once
// Test helper: a rendered synthetic project as the triangulation's records,
// with the true poses kept aside (the images start unoriented).

#include <cmath>
#include <string>
#include <vector>

#include "synthetic_project.h"
#include "tools/trianor/at_types.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at::testing {

struct SyntheticAtBlock {
  synthetic::SyntheticProject project;
  std::vector<AtCamera> cameras;
  std::vector<AtImage> images;
  std::vector<Mat9> trueRotation;  // world to camera
  std::vector<Vec3d> trueCentre;
};

// A strip of `images` rendered images, large enough for the 4 px verification
// threshold to pin relative poses down, with relief enough to tell them from a
// plane's.
inline synthetic::SyntheticOptions RenderedStripOptions(int images) {
  synthetic::SyntheticOptions so;
  so.imageCount = images;
  so.widthPx = 800;
  so.heightPx = 600;
  so.focalPx = 750;
  so.flyingHeight = 60;
  return so;
}

inline AtCamera CameraOf(const pg::FrameCamera& core) {
  AtCamera camera;
  camera.name = core.name.empty() ? "synthetic" : core.name;
  camera.widthPx = core.widthPx;
  camera.heightPx = core.heightPx;
  camera.params.f = core.fxPx;
  camera.params.b1 = core.fyPx / core.fxPx - 1;
  camera.params.cx = core.cxPx;
  camera.params.cy = core.cyPx;
  camera.params.k1 = core.k1;
  camera.params.k2 = core.k2;
  camera.params.k3 = core.k3;
  camera.params.p1 = core.p1;
  camera.params.p2 = core.p2;
  camera.prior = camera.params;
  return camera;
}

inline SyntheticAtBlock MakeSyntheticAtBlock(synthetic::SyntheticProject project) {
  SyntheticAtBlock block;
  for (const pg::FrameCamera& c : project.block.cameras) block.cameras.push_back(CameraOf(c));
  for (const pg::BlockImage& b : project.block.images) {
    AtImage image;
    image.name = b.label;
    image.rasterPath = b.sourcePath;
    image.cameraIndex = b.camera;
    image.widthPx = project.block.cameras[b.camera].widthPx;
    image.heightPx = project.block.cameras[b.camera].heightPx;
    Mat9 m;
    for (int k = 0; k < 9; ++k) m[k] = b.pose.rotation.m[k / 3][k % 3];
    block.trueRotation.push_back(PoseRotationFromOpk(m));
    block.trueCentre.push_back({b.pose.center.x, b.pose.center.y, b.pose.center.z});
    block.images.push_back(image);
  }
  block.project = std::move(project);
  return block;
}

// The angle in degrees between two rotations.
inline double RotationAngleDeg(const Mat9& a, const Mat9& b) {
  const Mat9 d = Multiply(Transpose(a), b);
  const double c = std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0);
  return std::acos(c) * kRadToDeg;
}

// The angle in degrees between two directions.
inline double DirectionAngleDeg(const Vec3d& a, const Vec3d& b) {
  const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (Length(a) * Length(b));
  return std::acos(std::clamp(c, -1.0, 1.0)) * kRadToDeg;
}

}  // namespace lumetra::at::testing
