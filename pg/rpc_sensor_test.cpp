#include "pg/rpc_sensor.h"

#include <cmath>

#include <gtest/gtest.h>

#include "pg/rpc_eval.h"
#include "pg/satellite_synthetic.h"

namespace lumetra::pg {
namespace {

const PhotoBlock& StereoBlock() {
  static const PhotoBlock block = *MakeSyntheticStereoBlock();
  return block;
}

// The block's grid with a sloping undulation (30 m plus 1 m per km in X and Y).
std::shared_ptr<const GeoGrid> SlopingGeoid(const GeoGrid& g) {
  auto copy = std::make_shared<GeoGrid>(g);
  copy->heightsAboveSea = true;
  for (int j = 0; j < copy->rows; ++j)
    for (int i = 0; i < copy->columns; ++i)
      copy->nodes[static_cast<size_t>(j) * copy->columns + i].z = 30 + (i + j) * copy->step * 1e-3;
  return copy;
}

TEST(RpcSensor, MakesSensorsOnlyWhereTheBlockHasGeometry) {
  PhotoBlock block = StereoBlock();
  EXPECT_NE(MakeRpcSensor(block, 0), nullptr);
  for (int i : {-1, 2}) EXPECT_EQ(MakeRpcSensor(block, i), nullptr);
  PhotoBlock noCamera = block;
  noCamera.images[1].camera = -1;
  EXPECT_EQ(MakeRpcSensor(noCamera, 1), nullptr);
  PhotoBlock noRpc = block;
  noRpc.images[0].rpc.reset();
  EXPECT_EQ(MakeRpcSensor(noRpc, 0), nullptr);
  PhotoBlock noGrid = block;
  noGrid.geoGrid.reset();
  EXPECT_EQ(MakeRpcSensor(noGrid, 0), nullptr);
  auto s = MakeRpcSensor(block, 1);
  EXPECT_EQ(s->WidthPx(), 2000);
  EXPECT_EQ(&s->Grid(), block.geoGrid.get());  // shared, not copied
}

TEST(RpcSensor, ImageToGroundAndBackReturnsThePixel) {
  const PhotoBlock& block = StereoBlock();
  const auto plain = MakeRpcSensor(block, 0);
  const RpcSensor sloping(plain->Model(), SlopingGeoid(block.geoGrid ? *block.geoGrid : GeoGrid{}), 2000, 2000);
  const Vec2 pixels[] = {{1000, 1000}, {0, 0}, {2000, 2000}, {123.4, 1876.5}, {1999, 3}};
  for (const RpcSensor* s : {plain.get(), &sloping}) {
    for (const Vec2 p : pixels) {
      for (double z : {-300.0, 0.0, 950.0}) {
        std::optional<Vec3> g = s->ImageToGround(p, z);
        ASSERT_TRUE(g) << p.x << " " << p.y << " " << z;
        EXPECT_EQ(g->z, z);
        std::optional<Vec2> back = s->GroundToImage(*g);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x, p.x, 1e-5);
        EXPECT_NEAR(back->y, p.y, 1e-5);
      }
    }
  }
  // The undulation moves the ground: the same pixel at the same project height
  // lands elsewhere when heights are above the sea.
  const Vec3 a = *plain->ImageToGround({1000, 1000}, 0), b = *sloping.ImageToGround({1000, 1000}, 0);
  EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 5);
}

TEST(RpcSensor, HeightOffsetAsProjectHeight) {
  const PhotoBlock& block = StereoBlock();
  const auto plain = MakeRpcSensor(block, 0);
  EXPECT_EQ(plain->HeightAboveGrid(), plain->Model().heightOff);
  auto sloping = SlopingGeoid(*block.geoGrid);
  const RpcSensor s(plain->Model(), sloping, 2000, 2000);
  const Vec2 at = *sloping->Locate(plain->Model().latOff, plain->Model().longOff);
  EXPECT_NEAR(s.HeightAboveGrid(), plain->Model().heightOff - sloping->Interpolate(at.x, at.y).z, 1e-9);
  // A grid whose latitude never changes cannot locate the offsets: plain heightOff.
  auto flat = std::make_shared<GeoGrid>(*sloping);
  for (GeoGrid::Node& n : flat->nodes) n.latitude = 45;
  EXPECT_EQ(RpcSensor(plain->Model(), flat, 2000, 2000).HeightAboveGrid(), plain->Model().heightOff);
}

TEST(RpcSensor, GroundPixelSize) {
  const PhotoBlock& block = StereoBlock();
  const auto s = MakeRpcSensor(block, 1);
  const Vec3 centre = *s->ImageToGround({1000, 1000}, 0);
  const double size = s->GroundPixelSize(centre);
  EXPECT_GT(size, 0.95);  // one metre at the target, a little more off-nadir
  EXPECT_LT(size, 1.15);
  // Beyond the image the RPC still answers.
  EXPECT_GT(s->GroundPixelSize({centre.x + 3000, centre.y, 0}), 0.9);
  // Where the RPC inverse fails, 0.
  RpcModel broken = s->Model();
  broken.lineDen = {};
  broken.lineDen[0] = 1;
  broken.lineDen[3] = 1;  // vanishes at the normalised height -1
  const RpcSensor b(broken, block.geoGrid, 2000, 2000);
  EXPECT_EQ(b.GroundPixelSize({centre.x, centre.y, broken.heightOff - broken.heightScale}), 0);
}

TEST(RpcSensor, IntersectsObservationsOfOnePoint) {
  const PhotoBlock& block = StereoBlock();
  const auto a = MakeRpcSensor(block, 0), b = MakeRpcSensor(block, 1);
  const Vec3 truths[] = {{0, 0, 0}, {250, -400, 320}, {-600, 380, -120}, {90, 700, 1400}};
  const Vec3 centre = *a->ImageToGround({1000, 1000}, 0);
  for (Vec3 t : truths) {
    t = t + Vec3{centre.x, centre.y, 0};
    const Vec2 pa = *a->GroundToImage(t), pb = *b->GroundToImage(t);
    const RpcObservation obs[] = {{a.get(), pa.x, pa.y}, {b.get(), pb.x, pb.y}};
    double rms = -1;
    std::optional<Vec3> p = IntersectRpcObservations(obs, &rms);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, t.x, 1e-3);
    EXPECT_NEAR(p->y, t.y, 1e-3);
    EXPECT_NEAR(p->z, t.z, 1e-3);
    EXPECT_LT(rms, 1e-4);
  }
  // Observations of different points still give a point, with a telling RMS.
  const Vec2 pa = *a->GroundToImage(centre), pb = *b->GroundToImage(centre);
  const RpcObservation wrong[] = {{a.get(), pa.x, pa.y}, {b.get(), pb.x + 40, pb.y - 25}};
  double rms = 0;
  EXPECT_TRUE(IntersectRpcObservations(wrong, &rms));
  EXPECT_GT(rms, 5);
  EXPECT_FALSE(IntersectRpcObservations(std::span(wrong, 1)));
}

}  // namespace
}  // namespace lumetra::pg
