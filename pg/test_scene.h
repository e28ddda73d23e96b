// Small synthetic scenes with known truth, shared by the tests of this folder.
#pragma once

#include <string>

#include "pg/photo_block.h"
#include "pg/rotation.h"

namespace lumetra::pg::testing {

inline FrameCamera TestCamera(int width = 4000, int height = 3000, double focal = 5000) {
  FrameCamera c;
  c.name = "test";
  c.widthPx = width;
  c.heightPx = height;
  c.pixelSizeMm = 0.004;
  c.fxPx = focal;
  c.fyPx = focal;
  c.cxPx = width / 2.0;
  c.cyPx = height / 2.0;
  return c;
}

// A camera looking straight down, its x axis turned kappa from east.
inline ImagePose NadirPose(Vec3 center, double kappa = 0) {
  ImagePose p;
  p.center = center;
  p.rotation = RotationZ(kappa);
  return p;
}

inline ImagePose TiltedPose(Vec3 center, double omega, double phi, double kappa) {
  ImagePose p;
  p.center = center;
  p.rotation = RotationFromAngles(omega, phi, kappa, 0);
  return p;
}

inline MetricFrame FullMetricFrame() {
  MetricFrame f;
  f.active = true;
  f.e0 = 500000;
  f.n0 = 5000000;
  f.k = 0.9996;
  f.curvature = 0.5 / 6371000.0;
  f.refraction = true;
  f.groundZ = 0;
  f.kE = 3e-9;
  f.kN = -2e-9;
  return f;
}

// An image of the block with a prepared stereo image, so the layout and pair
// choice count it as usable.
inline BlockImage UsableImage(const std::string& label, int camera, const ImagePose& pose) {
  BlockImage image;
  image.label = label;
  image.camera = camera;
  image.pose = pose;
  image.stereoPath = "/prepared/" + label + ".tif";
  return image;
}

}  // namespace lumetra::pg::testing
