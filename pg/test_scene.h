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

namespace lumetra::pg::testing {

// A block of nadir images in strips along east, one camera of 4000 x 3000 px
// with a focal length of 4000 px (1000 m x 750 m on the ground from 1000 m).
// Strip s lies at northing s * stripSpacing; odd strips are flown westwards
// (heading 180 degrees) when `alternate` is set.
inline PhotoBlock StripBlock(int strips, int perStrip, double base = 300, double stripSpacing = 500,
                             bool alternate = true) {
  PhotoBlock block;
  block.cameras.push_back(TestCamera(4000, 3000, 4000));
  for (int s = 0; s < strips; ++s) {
    const bool west = alternate && s % 2 == 1;
    for (int i = 0; i < perStrip; ++i) {
      const int k = west ? perStrip - 1 - i : i;
      const Vec3 c{k * base, s * stripSpacing, 1000};
      block.images.push_back(UsableImage("s" + std::to_string(s) + "_" + std::to_string(i), 0,
                                         NadirPose(c, west ? 3.141592653589793 : 0.0)));
    }
  }
  return block;
}

}  // namespace lumetra::pg::testing
