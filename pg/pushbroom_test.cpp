#include "pg/pushbroom.h"

#include <cmath>

#include <gtest/gtest.h>
#include "pg/satellite_synthetic.h"
#include "tests/support/proj_transform.h"

namespace lumetra::pg {
namespace {

// Geodetic conversions against PROJ: WGS84 3D geographic (EPSG:4979) against WGS84
// geocentric (EPSG:4978).
TEST(Geodetic, MatchesProj) {
  const lumetra::testing::ProjTransform toEcef(4979, 4978);
  ASSERT_TRUE(toEcef.ok());
  const GeoPoint cases[] = {
      {0, 0, 0},           {45.1, 15.2, 300},     {-33.9, 151.2, -45},  {89.9999, -120, 2000},
      {-89.5, 60, 10},     {12.5, 179.999, 8848}, {60, -75, 600000},    {-0.001, -0.001, -100},
  };
  for (const GeoPoint& c : cases) {
    double x = c.longitude, y = c.latitude, z = c.height;
    ASSERT_TRUE(toEcef.Apply(x, y, z));
    const Vec3 ours = GeodeticToEcef(c.latitude, c.longitude, c.height);
    EXPECT_NEAR(ours.x, x, 1e-6) << c.latitude << " " << c.longitude;
    EXPECT_NEAR(ours.y, y, 1e-6);
    EXPECT_NEAR(ours.z, z, 1e-6);
    const GeoPoint back = EcefToGeodetic({x, y, z});
    EXPECT_NEAR(back.latitude, c.latitude, 1e-11);
    EXPECT_NEAR(back.longitude, c.longitude, 1e-11);
    EXPECT_NEAR(back.height, c.height, 1e-6);
  }

  // On the polar axis: latitude 90, height from the pole.
  const double b = 6378137.0 * std::sqrt(1 - 0.0066943799901413165);
  const GeoPoint pole = EcefToGeodetic({0, 0, b + 100});
  EXPECT_DOUBLE_EQ(pole.latitude, 90);
  EXPECT_NEAR(pole.height, 100, 1e-6);
  EXPECT_DOUBLE_EQ(EcefToGeodetic({0, 0, -b - 5}).latitude, -90);
}

TEST(Geodetic, IntersectsTheEllipsoidAtAHeight) {
  const Vec3 target = GeodeticToEcef(45, 15, 250);
  const Vec3 sat = GeodeticToEcef(45.5, 15.3, 600000);
  const Vec3 dir = Normalized(target - sat);
  std::optional<Vec3> hit = IntersectEllipsoid(sat, dir, 250);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(Length(*hit - target), 0, 1e-4);
  // A ray that passes beside the Earth.
  EXPECT_FALSE(IntersectEllipsoid(sat, Normalized(Cross(sat, Vec3{0, 0, 1})), 0));
  // A ray looking away from the Earth meets the surface only behind the sensor.
  EXPECT_FALSE(IntersectEllipsoid(sat, -1.0 * dir, 250));
  // Rays that are not a number meet nothing.
  EXPECT_FALSE(IntersectEllipsoid(sat, Vec3{0, 0, 0}, 250));
  EXPECT_FALSE(IntersectEllipsoid(sat, Vec3{std::nan(""), 0, 0}, 250));
}

TEST(Pushbroom, OrbitPointsAtOneTimeGiveNoGroundPoint) {
  PushbroomModel m = MakeSyntheticPushbroom({});
  ASSERT_TRUE(m.ImageToGround(10, 10, 0));
  for (OrbitPoint& p : m.orbit) p.t = m.orbit[0].t;
  EXPECT_FALSE(m.ImageToGround(10, 10, 0));
  m = MakeSyntheticPushbroom({});
  m.lookTable.assign(static_cast<size_t>(m.widthPx), Vec3{0, 0, 0});
  EXPECT_FALSE(m.ImageToGround(10, 10, 0));
}

TEST(Pushbroom, ValidationReportsTheFirstFault) {
  struct Case {
    std::function<void(PushbroomModel&)> spoil;
    const char* message;
  } cases[] = {
      {[](PushbroomModel&) {}, ""},
      {[](PushbroomModel& m) { m.orbit.resize(1); m.attitudes.clear(); }, "rigorous model: fewer than two orbit points"},
      {[](PushbroomModel& m) { m.attitudes.resize(1); }, "rigorous model: fewer than two attitude samples"},
      {[](PushbroomModel& m) { m.attitudeIsPolynomial = true; m.attitudePoly[0] = {1}; }, "rigorous model: an empty attitude polynomial"},
      {[](PushbroomModel& m) { m.linePeriod = 0; }, "rigorous model: no line period"},
      {[](PushbroomModel& m) { m.heightPx = 0; }, "rigorous model: no image size"},
      {[](PushbroomModel& m) { m.xlos[1] = 0; }, "rigorous model: the look angles do not change along the line"},
      {[](PushbroomModel& m) { m.lookTable.assign(10, Vec3{0, 0, 1}); }, "rigorous model: the look table is shorter than the image"},
  };
  for (const Case& c : cases) {
    PushbroomModel m = MakeSyntheticPushbroom({});
    c.spoil(m);
    std::string error;
    EXPECT_EQ(m.Validate(&error), *c.message == '\0') << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(Pushbroom, InterpolatesOrbitAndAttitude) {
  PushbroomModel m;
  m.orbit = {{0, 0, 0, 0}, {10, 100, 50, -20}};
  for (double t : {-5.0, 3.0, 25.0}) {  // two points: the straight line, also outside
    const Vec3 p = m.OrbitPosition(t);
    EXPECT_NEAR(p.x, 10 * t, 1e-9);
    EXPECT_NEAR(p.y, 5 * t, 1e-9);
    EXPECT_NEAR(p.z, -2 * t, 1e-9);
  }
  // Twelve points, the last far off: times near the start use the first eight only.
  m.orbit.clear();
  for (int i = 0; i < 12; ++i) m.orbit.push_back({double(i), i == 11 ? 1e6 : 0.0, 0, 0});
  EXPECT_EQ(m.OrbitPosition(0.5).x, 0);
  EXPECT_NE(m.OrbitPosition(10.5).x, 0);

  // Consecutive samples that flip sign interpolate as if they agreed.
  const Quaternion q{0.8, 0.36, -0.48, 0};
  for (int i = 0; i < 6; ++i) {
    const double s = i % 2 ? -1 : 1;
    m.attitudes.push_back({double(i), s * q.q0, s * q.q1, s * q.q2, s * q.q3});
  }
  const Quaternion at = m.Attitude(2.3);
  const double dot = at.q0 * q.q0 + at.q1 * q.q1 + at.q2 * q.q2 + at.q3 * q.q3;
  EXPECT_NEAR(std::abs(dot), 1, 1e-12);
}

TEST(Pushbroom, LookTableEntriesSitAtColumnCentres) {
  PushbroomModel m = MakeSyntheticPushbroom({});
  m.widthPx = 4;
  m.lookTable = {{-0.01, 0, 1}, {-0.005, 0.001, 1}, {0.004, 0, 1}, {0.012, -0.002, 1}};
  auto look = [&](double sample) {
    const Mat3 r = QuaternionToRotation(m.Attitude(m.ViewingRay(sample, 0).time));
    return r.TransposeTimes(m.ViewingRay(sample, 0).direction);
  };
  const Vec3 first = look(0.5), last = look(3.5), mid = look(1.0);
  const Vec3 t0 = Normalized(m.lookTable[0]), t3 = Normalized(m.lookTable[3]);
  const Vec3 t01 = Normalized(0.5 * m.lookTable[0] + 0.5 * m.lookTable[1]);
  EXPECT_NEAR(Length(first - t0), 0, 1e-12);
  EXPECT_NEAR(Length(last - t3), 0, 1e-12);
  EXPECT_NEAR(Length(mid - t01), 0, 1e-12);
}

TEST(Pushbroom, SyntheticSceneSeesItsTarget) {
  for (double tilt : {-20.0, 0.0, 25.0}) {
    SyntheticSceneSpec spec;
    spec.alongTrackTiltDeg = tilt;
    spec.acrossTrackTiltDeg = 5;
    const PushbroomModel m = MakeSyntheticPushbroom(spec);
    ASSERT_TRUE(m.Validate());
    std::optional<GeoPoint> g = m.ImageToGround(spec.widthPx / 2.0, spec.heightPx / 2.0, 0);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->latitude, spec.latitude, 1e-9) << tilt;
    EXPECT_NEAR(g->longitude, spec.longitude, 1e-9) << tilt;
    // Sample grows eastwards, line southwards, about one metre a pixel.
    const GeoPoint right = *m.ImageToGround(spec.widthPx / 2.0 + 100, spec.heightPx / 2.0, 0);
    const GeoPoint down = *m.ImageToGround(spec.widthPx / 2.0, spec.heightPx / 2.0 + 100, 0);
    EXPECT_GT(right.longitude, g->longitude);
    EXPECT_LT(down.latitude, g->latitude);
  }
}

TEST(EarthRotation, IsARotationWithTheSiderealAngleAtJ2000) {
  const Mat3 e = EarthRotation(2451545.0);
  const Mat3 p = Mat3::Multiply(e, Mat3::Transpose(e));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.m[r][c], r == c ? 1 : 0, 1e-14);
  // At T = 0 precession vanishes: the angle about z is the apparent sidereal time
  // (mean 280.46061837 degrees plus nutation of some arcseconds).
  const double angle = std::atan2(e.m[0][1], e.m[0][0]) * 180 / M_PI + 360;
  EXPECT_NEAR(angle, 280.46061837, 0.01);
  // The pole moves by the nutation only: well under 1e-4 radians.
  EXPECT_NEAR(e.m[2][2], 1, 1e-8);
  // A day later the Earth has turned once and about a degree more.
  const Mat3 next = EarthRotation(2451546.0);
  const double nextAngle = std::atan2(next.m[0][1], next.m[0][0]) * 180 / M_PI + 360;
  EXPECT_NEAR(nextAngle - angle, 0.98564736629, 1e-4);
}

}  // namespace
}  // namespace lumetra::pg
