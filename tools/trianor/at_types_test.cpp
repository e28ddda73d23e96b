/*
 * Pins the default values that mark a record as unset, and the index order of the intrinsic
 * parameters that hold masks rely on.
 */
#include "tools/trianor/at_types.h"

#include <gtest/gtest.h>

namespace lumetra::at {
namespace {

TEST(BlockRecords, Defaults) {
  const AtImage image;
  EXPECT_EQ(image.cameraIndex, -1);
  EXPECT_EQ(image.stripIndex, -1);
  EXPECT_EQ(image.rotation, kIdentity9);
  EXPECT_EQ(image.attitude, kIdentity9);
  EXPECT_EQ(image.gnssSigma, (Vec3d{1, 1, 1}));
  EXPECT_EQ(image.attitudeSigma, (Vec3d{0.0017, 0.0017, 0.0017}));
  const AtCamera camera;
  EXPECT_EQ(camera.params.radialStep, 0);
  EXPECT_EQ(camera.heldMask, 0u);
  EXPECT_EQ(GroundPoint{}.sigma, (Vec3d{0.02, 0.02, 0.03}));
  const AdjustmentOptions adjust;
  EXPECT_EQ(adjust.datumImages, (std::array<std::int32_t, 2>{-1, -1}));
  EXPECT_EQ(adjust.rsSigmaRad, 0.0017453292519943296);
}

TEST(BlockRecords, IntrinsicParametersInMaskOrder) {
  CameraParams p;
  // Slot i receives i + 1, so a parameter's value tells its slot: cy at index 2 has to read 3.
  for (int i = 0; i < 9; ++i) p.SetIntrinsic(i, i + 1);
  EXPECT_EQ(p.f, 1);
  EXPECT_EQ(p.cy, 3);
  EXPECT_EQ(p.p2, 8);
  EXPECT_EQ(p.b1, 9);
  EXPECT_EQ(p.Intrinsic(3), 4);
  // Index 9 is one past the last slot and reads as 0 instead of touching memory.
  EXPECT_EQ(p.Intrinsic(9), 0);
  EXPECT_STREQ(kIntrinsicNames[8], "b1");
  // f, cx, cy and b1.
  EXPECT_EQ(kHeldAsCalibrated, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8));
}

}  // namespace
}  // namespace lumetra::at
