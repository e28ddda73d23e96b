/*
 * Compares ProjectPoint with pixels worked out by hand and takes the rotation conversions through
 * round trips. The projection tests start from the same distortion-free camera and switch on just
 * the terms under examination, so the expected pixel can stand beside the call as a closed
 * formula. A default AtImage serves as the pose, under which the points given act directly as
 * camera coordinates.
 */
#include "tools/trianor/camera_model.h"

#include <cmath>

#include <gtest/gtest.h>

namespace lumetra::at {
namespace {

// With f = 1000 a normalised coordinate of 0.3 lies 300 px from the principal point, which sits at
// the middle of the frame.
AtCamera Camera() {
  AtCamera c;
  c.widthPx = 1000;
  c.heightPx = 800;
  c.params.f = 1000;
  c.params.cx = 500;
  c.params.cy = 400;
  return c;
}

TEST(ProjectPoint, AxisPointLandsOnThePrincipalPointWhateverTheDistortion) {
  AtCamera c = Camera();
  c.params.k1 = 0.2;
  c.params.p1 = 0.01;
  c.params.radialStep = 0.1;
  c.params.radialNodes[0] = 0.05;
  AtImage image;
  const auto px = ProjectPoint(c, image, {0, 0, 50});
  ASSERT_TRUE(px);
  EXPECT_NEAR(px->u, 500, 1e-12);
  EXPECT_NEAR(px->v, 400, 1e-12);
}

TEST(ProjectPoint, Limits) {
  AtCamera c = Camera();
  AtImage image;
  // Depth must be positive: 0 would divide by zero, and a point behind the camera would otherwise
  // get a pixel too.
  EXPECT_FALSE(ProjectPoint(c, image, {0, 0, 0}));
  EXPECT_FALSE(ProjectPoint(c, image, {0, 0, -5}));
  // 0.75 of the diagonal (960.4 px) from the principal point at f = 1000.
  EXPECT_TRUE(ProjectPoint(c, image, {0.95, 0, 1}));
  // 970 px is past the 960.4 px limit, where the 950 px above were still within it.
  EXPECT_FALSE(ProjectPoint(c, image, {0.97, 0, 1}));
  c.widthPx = 0;  // no frame limit
  EXPECT_TRUE(ProjectPoint(c, image, {0.97, 0, 1}));
  // Monotony: with k1 = -1 the polynomial turns at r^2 = 1/3.
  c.params.k1 = -1;
  // r(1 - r^2) has the slope 1 - 3r^2, so 0.33 is still rising and 0.34 already folding back.
  // widthPx is still 0, which leaves the polynomial as the one reason to refuse.
  EXPECT_TRUE(ProjectPoint(c, image, {std::sqrt(0.33), 0, 1}));
  EXPECT_FALSE(ProjectPoint(c, image, {std::sqrt(0.34), 0, 1}));
}

TEST(ProjectPoint, DistortionAffinityAndRadialTable) {
  AtCamera c = Camera();
  c.widthPx = 0;
  c.params.k1 = 0.1;
  c.params.p2 = 0.01;
  c.params.b1 = 0.02;
  AtImage image;
  const double x = 0.3, y = 0.2, r2 = x * x + y * y;
  const auto px = ProjectPoint(c, image, {x, y, 1});
  ASSERT_TRUE(px);
  // r2 = 0.13 gives h = 1.013, hence u = 807.0 and v = 607.876. b1 stretches v alone.
  const double h = 1 + 0.1 * r2;
  EXPECT_NEAR(px->u, 500 + 1000 * (x * h + 0.01 * (r2 + 2 * x * x)), 1e-9);
  EXPECT_NEAR(px->v, 400 + 1000 * 1.02 * (y * h + 2 * 0.01 * x * y), 1e-9);

  // Radial table: beyond 12 steps no term; at r = 0.05 the spline uses N1 mirrored.
  AtCamera t = Camera();
  t.widthPx = 0;
  t.params.radialStep = 0.1;
  for (int i = 0; i < 12; ++i) t.params.radialNodes[i] = 0.01 * (i + 1);
  const auto far = ProjectPoint(t, image, {1.35, 0, 1});
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->u, 500 + 1000 * 1.35, 1e-9);
  const auto near = ProjectPoint(t, image, {0.05, 0, 1});
  ASSERT_TRUE(near);
  const double n1 = 0.01, n2 = 0.02, l = 0.5;
  // Cubic through N1, 0, N1, N2 at l = 0.05 / 0.1: 0.5 * (0.04 * 0.25 - 0.02 * 0.125) = 0.00375,
  // so u = 550.1875.
  const double term = 0.5 * (2 * 0 + (n1 - n1) * l + (2 * n1 - 0 + 4 * n1 - n2) * l * l + (-n1 + 0 - 3 * n1 + n2) * l * l * l);
  EXPECT_NEAR(near->u, 500 + 1000 * 0.05 * (1 + term), 1e-9);
}

TEST(ProjectPoint, RollingShutterUsesTheObservedRow) {
  AtCamera c = Camera();
  c.rollingShutter = true;
  AtImage image;
  image.rsVelocity = {2, 0, 0};
  image.rsAngular = {0, 0.01, 0};
  const Vec3d p = {3, 1, 40};
  const Pixel top{0, 0}, bottom{0, 799};
  const auto a = ProjectPoint(c, image, p, &top);
  const auto b = ProjectPoint(c, image, p, &bottom);
  const auto none = ProjectPoint(c, image, p);
  ASSERT_TRUE(a && b && none);
  // The same point observed in the first and in the last row must move in u, because the row sets
  // how much of the velocity and turn applies.
  EXPECT_GT(std::abs(a->u - b->u), 1.0);
  c.rollingShutter = false;
  const auto still = ProjectPoint(c, image, p);
  EXPECT_NEAR(none->u, still->u, 1e-9);  // tau 0 without an observation
}

TEST(ProjectPoint, RefractionSpreadsThePlanOffsets) {
  AtCamera c = Camera();
  AtImage image;
  image.refraction = 1e-5;
  const auto px = ProjectPoint(c, image, {10, 0, 100});
  ASSERT_TRUE(px);
  // Here r^2 = 0.01, so the 100 px offset grows by 0.00101 px.
  EXPECT_NEAR(px->u, 500 + 1000 * 0.1 * (1 + 1e-5 * (1 + 0.01)), 1e-9);
}

TEST(Rotations, Conventions) {
  // A camera looking straight down has R = D.
  EXPECT_EQ(PoseRotationFromOpk(kIdentity9), (Mat9{1, 0, 0, 0, -1, 0, 0, 0, -1}));
  const Mat9 m = RotationFromOpk(0.1, -0.2, 0.3);
  const Mat9 r = PoseRotationFromOpk(m);
  const Mat9 back = OpkFromPose(r);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], m[i], 1e-15);
  const Vec3d opk = OpkDegreesInFrame(r, kIdentity9);
  EXPECT_NEAR(opk[0], 0.1 * kRadToDeg, 1e-9);
  EXPECT_NEAR(opk[1], -0.2 * kRadToDeg, 1e-9);
  EXPECT_NEAR(opk[2], 0.3 * kRadToDeg, 1e-9);

  const Vec3d w = {0.3, -0.5, 1.1};
  const Vec3d w2 = RotationToAngleAxis(AngleAxisToRotation(w));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(w2[i], w[i], 1e-12);
  const Vec3d big = {0, 3.1, 0};  // near pi: the non-trace branch
  const Vec3d big2 = RotationToAngleAxis(AngleAxisToRotation(big));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(big2[i], big[i], 1e-9);
  // A zero vector has no axis to normalise, and the result must be the exact identity.
  EXPECT_EQ(AngleAxisToRotation({0, 0, 0}), kIdentity9);
}

}  // namespace
}  // namespace lumetra::at
