// The checks call OpenGL directly (linked), through the core profile header.
#define GL_GLEXT_PROTOTYPES 1
#include "app/stereo/relief.h"

#include <cmath>

#include "pg/stereo_pair.h"
#include "pg/test_scene.h"

#include "app/stereo/texture_readback_test_util.h"

namespace lumetra::imagestereo {
namespace {

ReliefHeights Flat(double z) {
  return [z](double, double) { return std::optional<double>(z); };
}

TEST(ReliefMesh, GridSizesAndHoles) {
  for (const int cells : {0, 1}) {
    const ReliefMesh m = BuildReliefMesh(Flat(5), {10, 20}, 4, cells);
    EXPECT_EQ(m.vertices.size(), 4u * 6);
    EXPECT_EQ(m.indices.size(), 6u);
  }
  const ReliefMesh big = BuildReliefMesh(Flat(5), {0, 0}, 100, 300);
  EXPECT_EQ(big.vertices.size(), 90601u * 6);
  EXPECT_EQ(big.indices.size(), 540000u);

  // A flat surface: shade sin 45 * 0.75 + 0.25 everywhere, the lowest tint.
  const ReliefMesh flat = BuildReliefMesh(Flat(5), {10, 20}, 4, 2);
  const double shade = std::sin(M_PI / 4) * 0.75 + 0.25;
  EXPECT_NEAR(flat.vertices[3], 0.8 * shade, 1e-6);
  EXPECT_NEAR(flat.vertices[4], 0.86 * shade, 1e-6);
  EXPECT_NEAR(flat.vertices[5], 0.8 * shade, 1e-6);
  EXPECT_EQ(flat.centre, (pg::Vec3{10, 20, 5}));
  EXPECT_FLOAT_EQ(flat.vertices[0], -4);  // node (0, 0) at the south-west corner
  EXPECT_FLOAT_EQ(flat.vertices[1], -4);

  // One node without a height: mid height, and the four cells around it are holes.
  const ReliefMesh holed = BuildReliefMesh(
      [](double x, double y) -> std::optional<double> {
        if (x == 0 && y == 0) return std::nullopt;
        return x + 10;
      },
      {0, 0}, 2, 4);
  EXPECT_EQ(holed.indices.size(), (16u - 4u) * 6);
  EXPECT_DOUBLE_EQ(holed.zMin, 8);
  EXPECT_DOUBLE_EQ(holed.zMax, 12);
  EXPECT_FLOAT_EQ(holed.vertices[12 * 6 + 2], 0);  // node 12 is the centre: mid height

  // Nothing under the square: an empty mesh.
  const ReliefMesh none = BuildReliefMesh([](double, double) { return std::optional<double>(); },
                                          {3, 3}, 1, 4);
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_TRUE(none.indices.empty());
  EXPECT_EQ(none.centre, (pg::Vec3{}));

  // A colour function keeps the shading, lighter.
  const ReliefMesh coloured = BuildReliefMesh(
      Flat(1), {0, 0}, 1, 1, [](double, double) { return std::optional(std::array<float, 3>{1, 0.5f, 0}); });
  EXPECT_NEAR(coloured.vertices[3], std::min(1.0, shade * 0.33 / 0.78 + 0.67), 1e-6);
  EXPECT_NEAR(coloured.vertices[4], 0.5 * (shade * 0.33 / 0.78 + 0.67), 1e-6);
}

// The shader's projection with an eye's camera lands where the pair projects.
TEST(ReliefMesh, EyeCamerasProjectAsThePair) {
  const pg::FrameCamera camera = pg::testing::TestCamera(1000, 800, 1000);
  const auto pair = pg::MakeFramePair({camera, pg::testing::TiltedPose({0, 0, 800}, 0.02, -0.1, 0)},
                                      {camera, pg::testing::TiltedPose({300, 10, 790}, -0.01, 0.1, 0)});
  ASSERT_TRUE(pair);
  const EyeWindow window{120, -40, 1.5, 640, 480};
  for (int eye = 0; eye < 2; ++eye) {
    const ReliefCamera c = EyeReliefCamera(*pair, eye, window);
    for (const pg::Vec3 x : {pg::Vec3{150, 20, 0}, pg::Vec3{-60, 100, 35}}) {
      const pg::Vec3 v = x - c.camera;
      const double d[3] = {c.rotation[0] * v.x + c.rotation[1] * v.y + c.rotation[2] * v.z,
                           c.rotation[3] * v.x + c.rotation[4] * v.y + c.rotation[5] * v.z,
                           c.rotation[6] * v.x + c.rotation[7] * v.y + c.rotation[8] * v.z};
      const double depth = -d[2];
      const auto expected = pair->ProjectGround(eye, x);
      ASSERT_TRUE(expected);
      EXPECT_NEAR(c.focal * d[0] / depth, expected->x, 1e-9);
      EXPECT_NEAR(c.focal * -d[1] / depth, expected->y, 1e-9);
    }
    EXPECT_EQ(c.scale, 1.5);
    EXPECT_EQ(c.width, 640);
  }
}

class ReliefProgramTest : public GlTest {
 protected:
  void TearDown() override {
    if (window_) program.Release();
    GlTest::TearDown();
  }
  // A nadir eye 100 m above (x, y), focal 100 pixels: 1 pixel a metre on the ground.
  static ReliefCamera Nadir(double x, double y, double z) {
    ReliefCamera c;
    c.camera = {x, y, z};
    c.focal = 100;
    c.width = 64;
    c.height = 64;
    return c;
  }
  ReliefProgram program;
  const float clear[3] = {0, 0, 0};
};

TEST_F(ReliefProgramTest, DrawsTheMeshWhereTheEyeSeesIt) {
  ASSERT_FALSE(ReliefProgram{}.Init(nullptr));
  ASSERT_TRUE(program.Init(&GlProcAddress));
  // A 20 m square at height 0: north half red, south half blue.
  const ReliefMesh mesh = BuildReliefMesh(Flat(0), {1000, 2000}, 10, 20, [](double, double y) {
    return std::optional(y > 2000 ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 0, 1});
  });
  program.Upload(mesh);
  const unsigned eye = program.RenderEye(0, Nadir(1000, 2000, 100), clear);
  ASSERT_NE(eye, 0u);
  EXPECT_GT(TexturePixel(eye, 64, 64, 32, 26).r, 200);  // north is up on the screen
  EXPECT_GT(TexturePixel(eye, 64, 64, 32, 38).b, 200);
  // The square's edge lies 10 pixels from the centre: f * x / depth.
  EXPECT_NE(TexturePixel(eye, 64, 64, 40, 38), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(TexturePixel(eye, 64, 64, 44, 38), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(TexturePixel(eye, 64, 64, 32, 20), (Rgba8{0, 0, 0, 255}));

  // From below, everything is behind the eye: only the clear colour.
  const unsigned below = program.RenderEye(1, Nadir(1000, 2000, -100), clear);
  ASSERT_NE(below, 0u);
  EXPECT_EQ(TexturePixel(below, 64, 64, 32, 32), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(program.RenderEye(2, Nadir(1000, 2000, 100), clear), 0u);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_GREATER);
  program.RenderEye(0, Nadir(1000, 2000, 100), clear);
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_GREATER);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
}

}  // namespace
}  // namespace lumetra::imagestereo
