#include "pg/equivalent_camera.h"

#include <cmath>

#include <gtest/gtest.h>

#include "pg/frame_camera.h"
#include "pg/pushbroom.h"
#include "pg/rpc_fit.h"
#include "pg/satellite_synthetic.h"

namespace lumetra::pg {
namespace {

const PhotoBlock& StereoBlock() {
  static const PhotoBlock block = *MakeSyntheticStereoBlock();
  return block;
}

// A scene that is a true pinhole image: a nadir frame camera 5 km above the
// target (f = 8000 px, 2000 x 2000), its RPC fitted to it, on the block's grid.
std::shared_ptr<const RpcSensor> PinholeScene() {
  static const std::shared_ptr<const RpcSensor> sensor = [] {
    const double lat = 45.1 * M_PI / 180, lon = 15.2 * M_PI / 180;
    const Vec3 east{-std::sin(lon), std::cos(lon), 0};
    const Vec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const Vec3 up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const Vec3 centre = GeodeticToEcef(45.1, 15.2, 5000);
    auto toGround = [=](double s, double l, double h) -> std::optional<GeoPoint> {
      const Vec3 d = Normalized(((s - 1000) / 8000) * east + (-(l - 1000) / 8000) * north - up);
      std::optional<Vec3> p = IntersectEllipsoid(centre, d, h);
      if (!p) return std::nullopt;
      return EcefToGeodetic(*p);
    };
    std::optional<RpcModel> rpc = FitRpc(toGround, 2000, 2000, -100, 600);
    return std::make_shared<const RpcSensor>(*rpc, StereoBlock().geoGrid, 2000, 2000);
  }();
  return sensor;
}

TEST(EquivalentCamera, PinholeSceneGivesTheProjectiveCamera) {
  const auto s = PinholeScene();
  std::string error;
  std::optional<EquivalentCamera> e = FitEquivalentCamera(*s, -100, 600, &error);
  ASSERT_TRUE(e) << error;
  EXPECT_LT(e->rmsPx, 0.02);
  EXPECT_LT(e->maxPx, 0.05);
  EXPECT_EQ(e->camera.name, "rpc-equivalent");
  EXPECT_EQ(e->camera.widthPx, 2000);
  EXPECT_TRUE(e->camera.IsDistortionFree());
  EXPECT_FALSE(e->pose.metricFrame.active);
  // The projective camera, not the far affine one: 5 km up, f about 8000 px.
  const Vec3 ground = *s->ImageToGround({1000, 1000}, 0);
  EXPECT_NEAR(e->pose.center.z, 5000, 20);
  EXPECT_NEAR(std::hypot(e->pose.center.x - ground.x, e->pose.center.y - ground.y), 0, 20);
  EXPECT_NEAR(e->camera.fxPx, 8000, 40);
  EXPECT_NEAR(e->camera.cxPx, 1000, 5);
  // The camera reprojects the scene's ground points onto the RPC's positions.
  for (Vec2 p : {Vec2{100, 1900}, Vec2{1500, 700}}) {
    const Vec3 g = *s->ImageToGround(p, 350);
    const Vec2 q = *WorldToPixel(e->camera, e->pose, g, false);
    EXPECT_NEAR(q.x, p.x, 0.05);
    EXPECT_NEAR(q.y, p.y, 0.05);
  }
}

TEST(EquivalentCamera, SatelliteScenesFitWithinAPixel) {
  for (int image : {0, 1}) {
    const auto s = MakeRpcSensor(StereoBlock(), image);
    const double h = s->HeightAboveGrid(), range = std::abs(s->Model().heightScale);
    std::string error;
    std::optional<EquivalentCamera> e = FitEquivalentCamera(*s, h - range, h + range, &error);
    ASSERT_TRUE(e) << error;
    // A pushbroom is no pinhole: about half a pixel over +- 1000 m of height.
    EXPECT_LT(e->rmsPx, 1.0) << image;
    EXPECT_LE(e->rmsPx, e->maxPx);
    // An empty height range is widened: a single layer could not fit a DLT.
    EXPECT_TRUE(FitEquivalentCamera(*s, 200, 200));
  }
}

TEST(EquivalentCamera, AffineSceneGivesAFarCamera) {
  // A grid linear in latitude and longitude keeps the scene affine in project
  // coordinates too.
  auto linear = [](double x, double y) {
    return std::optional<GeoGrid::Node>(GeoGrid::Node{45.1 + y * 9e-6, 15.2 + x * 1.27e-5, 0});
  };
  auto grid = std::make_shared<const GeoGrid>(*BuildGeoGrid(-3000, -3000, 3000, 3000, 100, linear));
  // The projective fit of the plain scene is a camera that fits worse; that of
  // the mirrored scene is refused, and its reason stays in the error text beside
  // the affine camera that is returned.
  struct Case {
    double sampleAlongLongitude;
    const char* error;
  } cases[] = {{1.08, ""}, {-1.08, "equivalent camera: a mirrored image"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampleAlongLongitude);
    RpcModel m;  // linear in the ground: denominators 1, no higher terms
    m.latOff = 45.1;
    m.longOff = 15.2;
    m.heightOff = 0;
    m.latScale = 0.01;
    m.longScale = 0.014;
    m.heightScale = 500;
    m.lineOff = m.sampOff = m.lineScale = m.sampScale = 1000;
    m.lineNum[2] = -1.1;
    m.lineNum[3] = 0.2;
    m.sampNum[1] = c.sampleAlongLongitude;
    m.sampNum[3] = -0.05;
    m.lineDen[0] = m.sampDen[0] = 1;
    const RpcSensor s(m, grid, 2000, 2000);
    std::string error;
    std::optional<EquivalentCamera> e = FitEquivalentCamera(s, -200, 800, &error);
    ASSERT_TRUE(e) << error;
    const Vec3 ground = *s.ImageToGround({1000, 1000}, 300);
    EXPECT_NEAR(Length(e->pose.center - ground), 1e8, 1e4);
    EXPECT_LT(e->rmsPx, 0.02);  // relative depth differences at 1e8 m
    EXPECT_EQ(error, c.error);
  }
}

TEST(EquivalentCamera, RefusedFits) {
  // A scene whose inverse fails everywhere.
  RpcModel broken = PinholeScene()->Model();
  broken.lineNum = broken.sampNum;
  broken.lineDen = broken.sampDen;
  std::string error;
  EXPECT_FALSE(FitEquivalentCamera(RpcSensor(broken, StereoBlock().geoGrid, 2000, 2000), 0, 500, &error));
  EXPECT_EQ(error, "equivalent camera: the RPC inverse fails over the image");

  // Mirrored image positions: the DLT is refused, an affine camera still fits.
  const auto s = PinholeScene();
  std::vector<CameraFitSample> samples;
  for (double h : {0.0, 500.0})
    for (int j = 0; j <= 4; ++j)
      for (int k = 0; k <= 4; ++k) {
        const Vec2 p{k * 500.0, j * 500.0};
        samples.push_back({*s->ImageToGround(p, h), {2000 - p.x, p.y}});
      }
  EXPECT_FALSE(FitProjectiveCamera(samples, 2000, 2000, &error));
  EXPECT_EQ(error, "equivalent camera: a mirrored image");
  EXPECT_TRUE(FitAffineCamera(samples, 2000, 2000));

  // Points on one plane leave the DLT singular.
  std::vector<CameraFitSample> flat(samples.begin(), samples.begin() + 25);
  for (CameraFitSample& f : flat) f.ground.z = 0;
  for (CameraFitSample& f : flat) f.ground.x = f.ground.y;
  EXPECT_FALSE(FitProjectiveCamera(flat, 2000, 2000, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LinearSystem, PivotsAndRefusesSingularSystems) {
  // 0 x + 2 y + z = 5; x + y + z = 6; 2 x - y = 0 -> (1, 2, 1): needs a row swap.
  std::optional<std::vector<double>> x = SolveLinearSystem({{0, 2, 1, 5}, {1, 1, 1, 4}, {2, -1, 0, 0}});
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 1, 1e-14);
  EXPECT_NEAR((*x)[1], 2, 1e-14);
  EXPECT_NEAR((*x)[2], 1, 1e-14);
  EXPECT_FALSE(SolveLinearSystem({{1, 2, 3}, {2, 4, 6}}));
}

}  // namespace
}  // namespace lumetra::pg
