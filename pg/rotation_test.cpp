/*
 * Tests the rotations by round trips, by explicit products of the axis rotations and by following
 * one point through both camera conventions. Comparisons go element by element through ExpectNear,
 * except where the result must be exact.
 */
#include "pg/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lumetra::pg {
namespace {

constexpr double kPi = std::numbers::pi;

void ExpectNear(const Mat3& a, const Mat3& b, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

TEST(Rotation, AnglesRoundTrip) {
  // The angles lie inside the ranges that asin and atan2 return, otherwise equal rotations would
  // come back as other numbers. 1.5707 is about 1e-4 short of pi / 2 and still takes the regular
  // branch.
  const double cases[][3] = {{0.1, -0.2, 0.3}, {-1.2, 1.3, -3.0}, {3.1, 0.0, 2.9}, {0, 1.5707, 0}};
  for (const auto& c : cases) {
    const OpkAngles a = AnglesFromRotation(RotationFromAngles(c[0], c[1], c[2], 0));
    EXPECT_NEAR(a.omega, c[0], 1e-9);
    EXPECT_NEAR(a.phi, c[1], 1e-9);
    EXPECT_NEAR(a.kappa, c[2], 1e-9);
  }
}

TEST(Rotation, GimbalLockPutsTheTurnIntoKappa) {
  const Mat3 r = RotationFromAngles(0.4, kPi / 2, 0.3, 0);
  const OpkAngles a = AnglesFromRotation(r);
  EXPECT_EQ(a.omega, 0.0);
  EXPECT_NEAR(a.phi, kPi / 2, 1e-9);
  // Omega and kappa cannot be told apart here: 0.4 and 0.3 come back as 0 and 0.7. So the rebuilt
  // matrix is compared, not the angles.
  ExpectNear(Mat3::Multiply(RotationY(kPi / 2), RotationZ(a.kappa)), r, 1e-9);
}

TEST(Rotation, OrdersAndDefaultOrder) {
  // Three different nonzero angles, so that a wrong order yields a different matrix.
  const double ax = 0.3, ay = -0.5, az = 1.1;
  const Mat3 x = RotationX(ax), y = RotationY(ay), z = RotationZ(az);
  const auto mul = [](Mat3 a, Mat3 b, Mat3 c) { return Mat3::Multiply(Mat3::Multiply(a, b), c); };
  ExpectNear(RotationFromAngles(ax, ay, az, 0), mul(x, y, z), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 1), mul(x, z, y), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 2), mul(y, x, z), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 3), mul(y, z, x), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 4), mul(z, x, y), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 5), mul(z, y, x), 1e-15);
  ExpectNear(RotationFromAngles(ax, ay, az, 9), mul(x, y, z), 1e-15);
  // Rz turns the x axis towards y.
  const Vec3 turned = RotationZ(kPi / 2) * Vec3{1, 0, 0};
  EXPECT_NEAR(turned.y, 1.0, 1e-15);
}

TEST(Rotation, Inverse) {
  EXPECT_EQ(*Mat3::Inverse(Mat3{}), Mat3{});
  Mat3 tiny;
  // The determinant is 1e-301, just under the limit of 1e-300.
  tiny.m[0][0] = 1e-301;
  EXPECT_FALSE(Mat3::Inverse(tiny));
  Mat3 m;
  // Not symmetric, so a missing transposition in the adjugate would show; the determinant is
  // 18.17.
  m.m[0][0] = 2; m.m[0][1] = 1; m.m[0][2] = -1;
  m.m[1][0] = 0.5; m.m[1][1] = 3; m.m[1][2] = 0.2;
  m.m[2][0] = -1; m.m[2][1] = 0.7; m.m[2][2] = 4;
  ExpectNear(Mat3::Multiply(m, *Mat3::Inverse(m)), Mat3{}, 1e-14);
}

TEST(Rotation, CvConventionAndUnits) {
  Mat3 expected;
  expected.m[1][1] = -1;
  expected.m[2][2] = -1;
  EXPECT_EQ(RotationFromCvConvention(Mat3{}), expected);
  // A cv rotation and its block form see the same point in front of the camera.
  const Mat3 rcv = RotationFromAngles(0.2, -0.1, 0.7, 0);
  // This result is camera to block, hence TransposeTimes below to take the world point into the
  // camera.
  const Mat3 r = RotationFromCvConvention(rcv);
  const Vec3 world{3, -4, 12};
  const Vec3 cv = rcv * world;       // x right, y down, +z forward
  const Vec3 cam = r.TransposeTimes(world);  // x right, y up, -z forward
  EXPECT_NEAR(cam.x, cv.x, 1e-12);
  EXPECT_NEAR(cam.y, -cv.y, 1e-12);
  EXPECT_NEAR(cam.z, -cv.z, 1e-12);

  EXPECT_NEAR(AngleToRadians(180, 1), kPi, 1e-15);
  EXPECT_NEAR(AngleToRadians(200, 2), kPi, 1e-15);
  EXPECT_EQ(AngleToRadians(1.5, 0), 1.5);
  // An unknown unit code returns the value unchanged.
  EXPECT_EQ(AngleToRadians(1.5, 7), 1.5);
}

}  // namespace
}  // namespace lumetra::pg
