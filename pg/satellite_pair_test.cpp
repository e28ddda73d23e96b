/*
 * Checks satellite pairs against synthetic scenes whose tilts are known, so expected values follow
 * from geometry instead of stored results. One test compares parallax and ground round trips with
 * the pair's own scale, one reverses the wanted direction, and one feeds in sensors that have to
 * be refused. They share one stereo block, and changed sensors are built from copies of its
 * models.
 */
#include "pg/satellite_pair.h"

#include <cmath>

#include <gtest/gtest.h>

#include "pg/satellite_synthetic.h"

namespace lumetra::pg {
namespace {

struct Scenes {
  PhotoBlock block;
  std::shared_ptr<const RpcSensor> forward, backward;
  Vec3 centre;
};

// The block is fitted on the first call and then shared read-only by the tests, which avoids
// repeating the RPC fits.
const Scenes& StereoScenes() {
  static const Scenes scenes = [] {
    Scenes s;
    s.block = *MakeSyntheticStereoBlock();
    s.forward = MakeRpcSensor(s.block, 0);
    s.backward = MakeRpcSensor(s.block, 1);
    s.centre = *s.forward->ImageToGround({1000, 1000}, 0);
    return s;
  }();
  return scenes;
}

// Sets just the projection centre. The 218000 m used by the callers is about 600000 * tan(20
// degrees), matching the tilt of the scenes.
StereoEye EyeAbove(const Vec3& centre, double northOffset) {
  StereoEye eye;
  eye.pose.center = {centre.x, centre.y + northOffset, 600000};
  return eye;
}

TEST(SatellitePair, GroundToEpipolarAndBack) {
  const Scenes& s = StereoScenes();
  std::string message;
  std::optional<StereoPair> pair =
      MakeSatellitePair(EyeAbove(s.centre, 218000), s.forward, EyeAbove(s.centre, -218000),
                        s.backward, 100, &message);
  ASSERT_TRUE(pair) << message;
  EXPECT_TRUE(pair->IsSatellite());
  EXPECT_TRUE(pair->planNavigation);
  EXPECT_EQ(pair->referenceHeight, 100);
  // Tilts of 20 degrees either way give 2 * 0.364 = 0.728. The tolerance leaves room for the
  // second scene's 3 degree across-track tilt, which lengthens the base slightly.
  EXPECT_NEAR(pair->baseToHeight, 2 * std::tan(20 * M_PI / 180), 0.02);
  EXPECT_NEAR(pair->groundPixel, 1.0, 0.1);
  // The equivalent normal case has the pair's parallax per metre: f B / D^2 = J / G.
  EXPECT_NEAR(pair->focalPx * pair->baseLength / std::pow(pair->baseLength / pair->baseToHeight, 2),
              pair->baseToHeight / pair->groundPixel, 1e-9);
  for (int eye = 0; eye < 2; ++eye) {
    const EpipolarRect& b = pair->eyeBounds[eye];
    // 2000 source pixels at about one epipolar pixel each span roughly 2000; the limit allows for
    // 10 percent less.
    EXPECT_GT(b.maxX - b.minX, 1800);
    EXPECT_GT(b.maxY - b.minY, 1800);
  }

  const Vec3 offsets[] = {{0, 0, 0}, {300, -250, 0}, {-420, 380, 0}, {150, 90, 1}};
  for (const Vec3& o : offsets) {
    // At the reference height both eyes agree; 100 m above, x0 - x1 = 100 J / G.
    const Vec3 onPlane{s.centre.x + o.x, s.centre.y + o.y, 100};
    const Vec2 e0 = *pair->ProjectGround(0, onPlane), e1 = *pair->ProjectGround(1, onPlane);
    EXPECT_NEAR(e0.x, e1.x, 1e-4);
    EXPECT_NEAR(e0.y, e1.y, 1e-4);
    const Vec3 above{onPlane.x, onPlane.y, 200};
    const Vec2 a0 = *pair->ProjectGround(0, above), a1 = *pair->ProjectGround(1, above);
    // With J near 0.73 and G near 1 m the expected parallax is about 73 px. The sign matters too:
    // eye 0 has the larger x for higher ground.
    EXPECT_NEAR(a0.x - a1.x, 100 * pair->baseToHeight / pair->groundPixel, 1.5);
    EXPECT_NEAR(a0.y, a1.y, 0.5);

    // Ground -> both epipolar images -> ground returns the start point.
    for (double h : {-250.0, 100.0, 640.0, 1300.0}) {
      // These heights stay inside the -500 to 1500 m range over which the RPCs were fitted.
      const Vec3 truth{onPlane.x, onPlane.y, h};
      const Vec2 left = *pair->ProjectGround(0, truth), right = *pair->ProjectGround(1, truth);
      std::optional<Vec3> p = pair->ModelPoint(left, right.x);
      ASSERT_TRUE(p) << h;
      EXPECT_NEAR(p->x, truth.x, 1e-3) << h;
      EXPECT_NEAR(p->y, truth.y, 1e-3) << h;
      EXPECT_NEAR(p->z, truth.z, 1e-3) << h;
    }
  }
}

TEST(SatellitePair, WantedDirectionExchangesTheScenes) {
  const Scenes& s = StereoScenes();
  const StereoEye a = EyeAbove(s.centre, 218000), b = EyeAbove(s.centre, -218000);
  const StereoPair plain = *MakeSatellitePair(a, s.forward, b, s.backward, 0);
  EXPECT_FALSE(plain.swapped);
  // The first column of the rotation is the parallax direction in plan, so its negative is the one
  // request sure to force an exchange.
  const Vec2 u{plain.epipolarRotation.m[0][0], plain.epipolarRotation.m[1][0]};
  const StereoPair turned = *MakeSatellitePair(a, s.forward, b, s.backward, 0, nullptr, Vec2{-u.x, -u.y});
  EXPECT_TRUE(turned.swapped);
  EXPECT_EQ(turned.sensors[0], s.backward);
  EXPECT_EQ(turned.eyes[0].pose.center, b.pose.center);
  EXPECT_NEAR(turned.epipolarRotation.m[0][0], -u.x, 1e-12);
  EXPECT_NEAR(turned.epipolarRotation.m[1][0], -u.y, 1e-12);
  // A wanted direction along the parallax keeps the order.
  EXPECT_FALSE(MakeSatellitePair(a, s.forward, b, s.backward, 0, nullptr, u)->swapped);
}

TEST(SatellitePair, RefusesPairsWithoutAModel) {
  const Scenes& s = StereoScenes();
  RpcModel far = s.backward->Model();
  far.bias.sample = 40000;  // the scene's ground lies 40 km away
  RpcModel broken = s.backward->Model();  // line and sample alike: no inverse anywhere
  broken.lineNum = broken.sampNum;
  broken.lineDen = broken.sampDen;
  auto sensor = [&](const RpcModel& m) {
    return std::make_shared<const RpcSensor>(m, s.block.geoGrid, 2000, 2000);
  };
  // The message shows which check refused the pair. A scene paired with itself passes the overlap
  // check and fails on its zero base, while the broken model fails earlier, since its footprint is
  // empty.
  struct Case {
    std::shared_ptr<const RpcSensor> a, b;
    const char* message;
  } cases[] = {
      {s.forward, nullptr, "a satellite pair needs the RPC model of both scenes"},
      {s.forward, s.forward, "the two scenes have no stereo base (B/H below 0.02)"},
      {s.forward, sensor(far), "the two scenes do not overlap"},
      {s.forward, sensor(broken), "the two scenes do not overlap"},
  };
  for (const Case& c : cases) {
    std::string message;
    // Default eyes are enough here, as these refusals come before any pose is read.
    EXPECT_FALSE(MakeSatellitePair({}, c.a, {}, c.b, 0, &message));
    EXPECT_EQ(message, c.message);
  }
  EXPECT_TRUE(SceneFootprint(0, *sensor(broken)).empty());
  EXPECT_EQ(SceneFootprint(0, *s.forward).size(), 4u);
}

}  // namespace
}  // namespace lumetra::pg
