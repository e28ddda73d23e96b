/*
 * Drives BestViewImage with made-up photo blocks and checks which image it chooses, what it loads
 * and what it reports as shown. A test builds a block with Block, bends poses with Tilt, and
 * passes a fake photo through the opener; Request then chooses and may start a load, and
 * WaitForLoad polls until that load has ended. Tests that only look at the choice need no polling,
 * whereas those that wait for a picture run in the GL fixture. The opener calls are counted in one
 * counter shared by the tests, so a test that reads it sets it to zero first.
 */
#include "app/cadhost/best_view_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include <gdal_priv.h>

#include "app/foundation/gl_test_context.h"
#include "pg/frame_camera.h"
#include "tests/support/shared_data.h"
#include "tests/support/wait_until.h"

namespace {

namespace pg = lumetra::pg;

using lumetra::BestViewImage;
using lumetra::PhotoTileSource;

// A photo of flat colour with the given levels; a short one gives tiles that
// hold fewer pixels than they claim.
class FakePhoto : public PhotoTileSource {
 public:
  // With shortTiles, ReadTile still reports success and the full tile size but delivers a quarter
  // of the bytes, so the reader has to compare the buffer with w x h x 4 itself.
  explicit FakePhoto(std::vector<Level> levels, bool shortTiles = false)
      : levels_(std::move(levels)), short_(shortTiles) {}
  std::vector<Level> Levels() const override { return levels_; }
  bool ReadTile(int level, int column, int row, std::vector<uint8_t>& rgba, int& w, int& h, std::string&) override {
    // Tiles are 256 pixels square and cut off at the right and bottom edges: in a 600 x 400 level,
    // column 2 is 600 - 512 = 88 wide and row 1 is 400 - 256 = 144 high.
    w = std::min(256, levels_[level].width - column * 256);
    h = std::min(256, levels_[level].height - row * 256);
    rgba.assign(size_t(w) * h * (short_ ? 1 : 4), 200);
    return true;
  }

 private:
  std::vector<Level> levels_;
  bool short_ = false;
};

// Atomic, so the count is right whichever thread the opener runs on.
std::atomic<int> g_opened{0};

// The levels are captured by value because the returned opener outlives the argument; each call of
// it counts once and makes a new photo.
lumetra::PhotoSourceOpener Opener(std::vector<PhotoTileSource::Level> levels) {
  return [levels](const std::string&, std::string&) -> std::unique_ptr<PhotoTileSource> {
    ++g_opened;
    return std::make_unique<FakePhoto>(levels);
  };
}

// One 1000 x 1000 camera, f = 1000 pixels; images looking straight down from 1000 m.
pg::PhotoBlock Block(int images) {
  // With f = 1000 pixels and a height of 1000 m, one pixel covers one metre at z = 0, and the
  // origin falls on the principal point (500, 500). The images share camera 0 and the same centre
  // until Tilt moves one.
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.widthPx = camera.heightPx = 1000;
  camera.fxPx = camera.fyPx = 1000;
  camera.cxPx = camera.cyPx = 500;
  block.cameras.push_back(camera);
  for (int i = 0; i < images; ++i) {
    pg::BlockImage image;
    image.label = "img" + std::to_string(i);
    image.camera = 0;
    image.stereoPath = "/photos/" + image.label + ".tif";
    image.pose.center = {0, 0, 1000};
    block.images.push_back(image);
  }
  return block;
}

// Places the image so that the ray to the origin is the given angle off the vertical.
void Tilt(pg::PhotoBlock& block, int image, double degrees) {
  const double a = degrees * M_PI / 180;
  // The distance to the origin stays 1000 m: 10 degrees gives the centre (173.6, 0, 984.8). The
  // rotation is left alone, so the origin moves off the picture's middle, by about 240 pixels at
  // 13.5 degrees, which is still well inside.
  block.images[image].pose.center = {1000 * std::sin(a), 0, 1000 * std::cos(a)};
}

// A negative LoadingIndex means that no load is running. It ends the wait after a failed load as
// well, so callers check ShownIndex to learn how it went.
void WaitForLoad(BestViewImage& best) {
  lumetra::testing::WaitUntil([&] { return best.LoadingIndex() < 0; }, [&] { best.Poll(); });
}

TEST(BestViewImage, PointsNearTheEdgeDoNotCount) {
  pg::PhotoBlock block = Block(1);
  const auto px0 = pg::WorldToPixel(block.cameras[0], block.images[0].pose, {0, 0, 0}, false);
  const auto px1 = pg::WorldToPixel(block.cameras[0], block.images[0].pose, {100, 0, 0}, false);
  ASSERT_TRUE(px0 && px1);
  // The sign tells which way pixel x runs along ground x. Taking 980 or 20 by that sign tests the
  // same ground point, 480 m from the origin, in either case.
  const double perMetre = (px1->x - px0->x) / 100;
  // Linear interpolation is exact here because the ground is flat and parallel to the image plane.
  auto groundAtPixelX = [&](double x) { return (x - px0->x) / perMetre; };
  // 20 pixels from the edge of a 1000 pixel image is too near and gives no angle, while 40 pixels
  // is accepted, so the margin lies between the two.
  EXPECT_FALSE(lumetra::ImageViewAngle(block, 0, {groundAtPixelX(perMetre > 0 ? 980 : 20), 0, 0}, {0, 0, -1}));
  EXPECT_TRUE(lumetra::ImageViewAngle(block, 0, {groundAtPixelX(perMetre > 0 ? 960 : 40), 0, 0}, {0, 0, -1}));
  EXPECT_NEAR(*lumetra::ImageViewAngle(block, 0, {0, 0, 0}, {0, 0, -1}), 0, 1e-9);
  block.images[0].enabled = false;
  EXPECT_FALSE(lumetra::ImageViewAngle(block, 0, {0, 0, 0}, {0, 0, -1}));
}

// Image 1 has to be chosen first, or the second request would have no earlier choice to hold on to
// and would take image 0, the nearer one to the vertical.
TEST(BestViewImage, ChoiceHoldsWithinThreeDegrees) {
  g_opened = 0;
  BestViewImage best(Opener({{100, 80, 1, 1}}));
  pg::PhotoBlock block = Block(2);
  Tilt(block, 0, 10.0);
  Tilt(block, 1, 12.5);
  const pg::Vec3 ground{0, 0, 0};
  // Looking along image 1's ray makes it the choice.
  const pg::Vec3 c1 = block.images[1].pose.center;
  // The direction is image 1's ray at its full length of 1000, so its angle is 0 against 2.5
  // degrees for image 0.
  best.Request(&block, ground, {-c1.x, -c1.y, -c1.z});
  EXPECT_EQ(best.ChosenIndex(), 1);
  best.Request(&block, ground, {0, 0, -1});
  EXPECT_EQ(best.ChosenIndex(), 1);  // 12.5 is within 3 degrees of 10.0
  // The gap to image 0 is now 3.5 degrees, more than the 3 that the earlier choice is allowed, so
  // it changes hands.
  Tilt(block, 1, 13.5);
  best.Request(&block, ground, {0, 0, -1});
  EXPECT_EQ(best.ChosenIndex(), 0);
}

class BestViewImageGl : public GlTest {};

TEST_F(BestViewImageGl, LoadsTheFirstLevelOfAtMost4096Pixels) {
  // 12000 and 6000 are over 4096, which makes 3000 x 2000 the first level that fits. The full size
  // reported below stays that of the first level, whichever level supplies the pixels.
  BestViewImage best(Opener({{12000, 8000, 1, 1}, {6000, 4000, 2, 2}, {3000, 2000, 4, 4}, {1500, 1000, 8, 8}}));
  pg::PhotoBlock block = Block(1);
  block.images[0].pose.metricFrame.active = true;
  block.images[0].pose.metricFrame.k = 2;
  best.Request(&block, {0, 0, 0}, {0, 0, -1});
  // The load counts as running from Request until a later Poll has taken its result, so this must
  // hold before the wait.
  EXPECT_EQ(best.LoadingIndex(), 0);
  WaitForLoad(best);
  EXPECT_EQ(best.ShownIndex(), 0);
  const lumetra::CloudImageView view = best.ShownImage();
  EXPECT_TRUE(view.valid);
  EXPECT_NE(view.texture, 0u);
  EXPECT_EQ(view.fullWidth, 12000);
  EXPECT_EQ(view.fullHeight, 8000);
  // The scale k = 2 turns the 1 on the diagonal into 0.5 in the first two rows only; the third row
  // and the centre keep their values. Both numbers are exact in binary, so plain equality will do.
  EXPECT_EQ(view.rotation[0], 0.5);  // first two rows divided by the frame's scale
  EXPECT_EQ(view.rotation[8], 1.0);
  EXPECT_EQ(view.centre[2], 1000);
  best.Reset();
  EXPECT_FALSE(best.ShownImage().valid);
  EXPECT_EQ(best.ShownIndex(), -1);
}

// The record projects a ground point into the photo as the photogrammetric
// core does, for a turned camera in a metric frame, and carries the level's pixels.
TEST_F(BestViewImageGl, TheRecordProjectsLikeTheCoreInAMetricFrame) {
  BestViewImage best(Opener({{1000, 1000, 1, 1}}));
  pg::PhotoBlock block = Block(1);
  pg::ImagePose& pose = block.images[0].pose;
  // In radians, about 17.2 and 11.5 degrees. Turning about two axes fills the matrix, so a
  // transposed or swapped row would show in the pixels.
  const double a = 0.3, b = 0.2;  // a heading and a tilt
  const pg::Mat3 rz{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
  const pg::Mat3 rx{{{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}}};
  pose.rotation = pg::Mat3::Multiply(rz, rx);
  pose.center = {10, 20, 1000};
  pose.metricFrame.active = true;
  pose.metricFrame.k = 1.25;
  // The record carries a 3 x 3 matrix, a centre and the camera's numbers; this makes sure that a
  // scale alone does not count as a metric correction.
  ASSERT_FALSE(pose.HasMetricCorrections());
  best.Request(&block, {0, 0, 0}, {0, 0, -1});
  WaitForLoad(best);
  const lumetra::CloudImageView v = best.ShownImage();
  ASSERT_TRUE(v.valid);
  ASSERT_NE(v.pixels, nullptr);
  EXPECT_EQ(v.pixelsWidth, 1000);
  // The points differ in height as well as in position, so an error in the centre or in the third
  // row cannot cancel out.
  for (const pg::Vec3 p : {pg::Vec3{0, 0, 0}, pg::Vec3{-150, 80, 30}, pg::Vec3{220, -40, -10}}) {
    const auto want = pg::WorldToPixel(block.cameras[0], pose, p, false);
    ASSERT_TRUE(want);
    const double d[3] = {p.x - v.centre[0], p.y - v.centre[1], p.z - v.centre[2]};
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = v.rotation[3 * i] * d[0] + v.rotation[3 * i + 1] * d[1] + v.rotation[3 * i + 2] * d[2];
    // The camera looks along its negative z axis, so a point in front has c[2] below 0. This also
    // keeps the divisions that follow away from zero.
    ASSERT_LT(c[2], 0);
    // The signs differ because image y grows downwards: c = (1, 1, -10) gives nx = 0.1 and ny =
    // -0.1, to the right and above the middle.
    const double nx = -c[0] / c[2], ny = c[1] / c[2];
    EXPECT_NEAR(v.fx * nx + v.skew * ny + v.cx, want->x, 1e-6);
    EXPECT_NEAR(v.fy * ny + v.cy, want->y, 1e-6);
  }
}

// A 16-bit scene (values 213 to 3107) is draped as a picture, not as a white
// sheet: the level's grey follows the samples GDAL reads from the file.
TEST_F(BestViewImageGl, ASixteenBitPhotoIsBroughtToEightBits) {
  LUMETRA_REQUIRE_SHARED(path, "data/satellite/s2p/input_triplet/img_01.tif");
  // No opener is passed here, so the file goes through the class's default reader instead of a
  // fake.
  BestViewImage best;
  pg::PhotoBlock block = Block(1);
  // The camera is made to match the file's 1024 x 1024 pixels, with the principal point in the
  // middle.
  block.cameras[0].widthPx = block.cameras[0].heightPx = 1024;
  block.cameras[0].cxPx = block.cameras[0].cyPx = 512;
  block.images[0].stereoPath = path.string();
  best.Request(&block, {0, 0, 0}, {0, 0, -1});
  WaitForLoad(best);
  const lumetra::CloudImageView v = best.ShownImage();
  ASSERT_TRUE(v.valid);
  // The comparison below pairs file sample i with shown pixel i, which only works when the picture
  // has the file's own size.
  ASSERT_EQ(v.pixelsWidth, 1024);
  ASSERT_EQ(v.pixelsHeight, 1024);

  // GDAL can open nothing before its drivers are registered.
  GDALAllRegister();
  GDALDataset* dataset = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  ASSERT_NE(dataset, nullptr);
  std::vector<uint16_t> raw(1024 * 1024);
  ASSERT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 1024, 1024, raw.data(), 1024, 1024, GDT_UInt16, 0, 0,
                                                nullptr),
            CE_None);
  GDALClose(dataset);
  // Pearson correlation of the file's samples and the shown grey, and the
  // share of saturated pixels.
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  size_t saturated = 0;
  const size_t n = raw.size();
  for (size_t i = 0; i < n; ++i) {
    // The shown pixels are RGBA, so 4 * i is the red value of pixel i.
    const double x = raw[i], y = v.pixels[4 * i];
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    if (v.pixels[4 * i] == 255) ++saturated;
  }
  const double cov = sxy / n - sx / n * sy / n;
  // Correlation ignores offset and scale, so a linear stretch of the samples to 0..255 passes. An
  // all-white picture has no variance and gives 0 / 0, a NaN, which fails the comparison below.
  const double r = cov / std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
  EXPECT_GT(r, 0.95);
  EXPECT_LT(saturated, n / 10);
}

TEST_F(BestViewImageGl, AnUnreadablePhotoIsNotLoadedAgain) {
  g_opened = 0;
  BestViewImage best([](const std::string&, std::string&) -> std::unique_ptr<PhotoTileSource> {
    ++g_opened;
    return nullptr;
  });
  pg::PhotoBlock block = Block(1);
  best.Request(&block, {0, 0, 0}, {0, 0, -1});
  WaitForLoad(best);
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(best.ShownIndex(), -1);
  best.Request(&block, {0, 0, 0}, {0, 0, -1});
  // The index is still -1 directly after the second request: the failed image is remembered and no
  // load starts.
  EXPECT_EQ(best.LoadingIndex(), -1);
  EXPECT_EQ(g_opened, 1);
  EXPECT_FALSE(best.ShownImage().valid);
}

// A damaged photo is refused with its reason, before any allocation its header
// asks for, and is not read again: the process goes on.
TEST_F(BestViewImageGl, ADamagedPhotoIsRefusedAndNotLoadedAgain) {
  struct Case {
    const char* what;
    std::vector<PhotoTileSource::Level> levels;
    bool shortTiles;
  };
  // The first case would need 100000 x 100000 x 4 bytes, 40 GB, for its only level. The first two
  // can be told from the level sizes alone; the third shows only once a tile is read, where 256 x
  // 256 pixels come with 65536 bytes instead of 262144.
  const Case cases[] = {
      {"a single level of 100000 x 100000 pixels", {{100000, 100000, 1, 1}}, false},
      {"a level of no pixels", {{0, 3000, 1, 1}}, false},
      {"tiles shorter than they claim", {{600, 400, 1, 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_opened = 0;
    const auto levels = c.levels;
    const bool shortTiles = c.shortTiles;
    // A new object for each case, so that a failure remembered from the previous one cannot keep
    // this photo from being opened.
    BestViewImage best([levels, shortTiles](const std::string&, std::string&) -> std::unique_ptr<PhotoTileSource> {
      ++g_opened;
      return std::make_unique<FakePhoto>(levels, shortTiles);
    });
    pg::PhotoBlock block = Block(1);
    best.Request(&block, {0, 0, 0}, {0, 0, -1});
    WaitForLoad(best);
    EXPECT_EQ(best.ShownIndex(), -1);
    EXPECT_FALSE(best.ShownImage().valid);
    best.Request(&block, {0, 0, 0}, {0, 0, -1});
    EXPECT_EQ(best.LoadingIndex(), -1);
    EXPECT_EQ(g_opened, 1);
  }
}

}  // namespace
