// Automatic elevation on the synthetic terrain, measured against its truth;
// its result ring in an eye under a real OpenGL context (run under xvfb-run).
// The core profile header comes first here, with the prototypes the stereo GL
// tests built in the same batch call.
#define GL_GLEXT_PROTOTYPES 1
#include "app/stereo/auto_z_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/foundation/gl_render_target.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"

namespace lumetra {
namespace {

using imagestereo::testing::SyntheticPanelProject;
using imagestereo::testing::WaitFor;

class AutoZTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagestereo::testing::OpenAndFit(panel);
    if (HasFatalFailure()) return;
    // The mark 2 m above the ground at the view's centre.
    const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
    MoveMarkTo(w.x, w.y);
  }
  const synthetic::SyntheticTerrain& terrain() const { return SyntheticPanelProject::Get().synthetic.terrain; }
  void MoveMarkTo(double x, double y) {
    ASSERT_TRUE(panel.geometry.CentreOnPoint({x, y, terrain().Height(x, y) + 2}, true));
  }
  double MarkError() const {
    const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
    return w.z - terrain().Height(w.x, w.y);
  }
  // Runs frames until a result was taken (at most a minute).
  bool UpdateUntilResult() {
    return WaitFor([&] {
      auto_z.Update(panel, false);
      return auto_z.lastResult.present;
    });
  }

  ImageStereoPanel panel;
  AutoZController auto_z;
};

TEST_F(AutoZTest, TheMarkSettlesOnTheGroundOnRequest) {
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  ASSERT_TRUE(sample.valid);
  // 120 m above the ground: 3 % of it, more than the ground estimate's span.
  EXPECT_NEAR(sample.halfRange, 0.03 * 120, 0.5);
  EXPECT_EQ(sample.block, nullptr);  // a drone flight: no multi-view rescue
  EXPECT_EQ(auto_z.StatusText(), "");
  auto_z.SetMode(AutoZController::kOnRequest, false);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z on request: Z measures at the mark");
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(auto_z.lastResult.result.ok) << imagestereo::HeightMatchReasonName(auto_z.lastResult.result.reason);
  EXPECT_TRUE(auto_z.lastResult.applied);
  EXPECT_NEAR(MarkError(), 0, 0.3);
  EXPECT_EQ(auto_z.StatusText().rfind("Auto Z ", 0), 0u) << auto_z.StatusText();
  float colour[4];
  EXPECT_TRUE(auto_z.IndicatorColour(colour));
}

TEST_F(AutoZTest, ClickMeasuresBeforeTheVertexUnlessSuspended) {
  auto_z.SetMode(AutoZController::kContinuous, true);
  auto_z.cloudHeight = [this](double x, double y) { return std::optional<double>(terrain().Height(x, y)); };
  // Off the model's centre, where the ray of the mark's pixel is slanted.
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  MoveMarkTo(w.x + 12, w.y - 9);
  const pg::Vec3 before = *panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(auto_z.MeasureAtClick(panel, 30000));
  // The measured height is the mark's where it stands: its plan point stays.
  const pg::Vec3 after = *panel.geometry.CursorWorldPoint();
  EXPECT_NEAR(after.x, before.x, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  EXPECT_GT(std::abs(after.z - before.z), 1.0);
  EXPECT_NEAR(MarkError(), 0, 0.3);
  EXPECT_EQ(auto_z.lastResult.cloudState, AutoZController::kCloudAgrees);
  EXPECT_EQ(auto_z.StatusText().find("the dense cloud agrees") != std::string::npos, true) << auto_z.StatusText();

  // A height set by hand suspends it; a click then keeps the height.
  auto_z.Update(panel, true);
  EXPECT_TRUE(auto_z.suspended);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z paused: elevation set by hand (move the mark to resume)");
  EXPECT_FALSE(auto_z.MeasureAtClick(panel, 30000));
  // Moving the mark well away resumes it.
  MoveMarkTo(after.x + 10, after.y + 5);
  auto_z.Update(panel, false);
  EXPECT_FALSE(auto_z.suspended);
}

TEST_F(AutoZTest, ContinuousModeMeasuresWhenTheMarkStops) {
  auto_z.SetMode(AutoZController::kContinuous, false);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z continuous: measures when the mark stops");
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(WaitFor([&] {
    auto_z.Update(panel, false);
    return std::abs(MarkError()) < 0.3;
  }));
  // Off: nothing more happens and the status is empty.
  auto_z.SetMode(AutoZController::kOff, false);
  EXPECT_FALSE(auto_z.lastResult.present);
  EXPECT_EQ(auto_z.StatusText(), "");
}

TEST_F(AutoZTest, AMeasurementOfAPlaceLeftIsMeasuredAgainWhereTheMarkIs) {
  auto_z.SetMode(AutoZController::kOnRequest, false);
  auto_z.MeasureNow(panel);
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  MoveMarkTo(w.x + 8, w.y - 4);
  ASSERT_TRUE(UpdateUntilResult());
  EXPECT_GE(auto_z.reRequests, 1);
  EXPECT_TRUE(auto_z.lastResult.applied);
  EXPECT_NEAR(MarkError(), 0, 0.3);
}

// A point the images did not measure follows the ray of the mark's pixel in
// the left image down to the ground, the mark staying under the cursor:
// neither the old height nor the plan point under the mark at that height is
// kept. A measurement from the images, once made there, is kept instead.
TEST_F(AutoZTest, AClickWhereNothingWasMeasuredTakesTheGroundAlongThePixelsRay) {
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  // Off the model's centre, where the ray is slanted; 4 m above the ground.
  ASSERT_TRUE(panel.geometry.CentreOnPoint({w.x + 12, w.y - 9, terrain().Height(w.x + 12, w.y - 9) + 4}, true));
  panel.geometry.SetCursor({panel.geometry.viewportWidth * 0.65, panel.geometry.viewportHeight * 0.35});
  const AutoZMarkSample before = SampleAutoZMark(panel);
  const pg::Vec2 cursor = panel.geometry.cursor;
  const pg::Vec3 stale = *panel.geometry.CursorWorldPoint();
  auto_z.groundHeight = [this](double x, double y) { return std::optional<double>(terrain().Height(x, y)); };

  // Off: the operator's height stays.
  EXPECT_FALSE(auto_z.GroundAtClick(panel));
  EXPECT_NEAR(pg::Length(*panel.geometry.CursorWorldPoint() - stale), 0, 1e-9);

  auto_z.SetMode(AutoZController::kOnRequest, false);
  ASSERT_TRUE(auto_z.GroundAtClick(panel));
  const pg::Vec3 ground = *panel.geometry.CursorWorldPoint();
  EXPECT_NEAR(ground.z, terrain().Height(ground.x, ground.y), 0.01);
  EXPECT_NEAR(MarkError(), 0, 0.01);
  // The same pixel of the left image, under the same screen pixel.
  const AutoZMarkSample after = SampleAutoZMark(panel);
  EXPECT_LT(pg::Length(after.point - before.point), 0.05);
  EXPECT_EQ(panel.geometry.cursor.x, cursor.x);
  EXPECT_EQ(panel.geometry.cursor.y, cursor.y);
  // 4 m of height along a slanted ray: the plan point moved too.
  EXPECT_GT(std::hypot(ground.x - stale.x, ground.y - stale.y), 0.05);

  // Without a ground surface under the ray the height is kept.
  auto_z.groundHeight = [](double, double) { return std::optional<double>(); };
  panel.geometry.SetMarkHeight(ground.z + 3);
  EXPECT_FALSE(auto_z.GroundAtClick(panel));

  // Measured by the images where the mark stands: the click keeps that point.
  auto_z.groundHeight = [](double, double) { return std::optional<double>(0.0); };
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(auto_z.lastResult.applied);
  const pg::Vec3 measured = *panel.geometry.CursorWorldPoint();
  EXPECT_NEAR(MarkError(), 0, 0.3);
  EXPECT_TRUE(auto_z.GroundAtClick(panel));
  EXPECT_NEAR(pg::Length(*panel.geometry.CursorWorldPoint() - measured), 0, 1e-9);
}

// A click on a pixel of the image window with a command running: the height
// the images measure along that pixel's ray puts the mark on the ray, so the
// vertex is the ground the pixel shows.
TEST_F(AutoZTest, AnImageClickMeasuredByTheImagesKeepsItsPixel) {
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  MoveMarkTo(w.x + 12, w.y - 9);
  panel.geometry.SetCursor({panel.geometry.viewportWidth * 0.65, panel.geometry.viewportHeight * 0.35});
  const pg::Vec3 clicked = *panel.geometry.CursorWorldPoint();
  const pg::Vec2 pixel = SampleAutoZMark(panel).point;
  auto_z.SetMode(AutoZController::kOnRequest, true);
  ASSERT_TRUE(auto_z.MeasureAtClick(panel, 30000));
  ASSERT_TRUE(panel.PutMarkOnRayOf(clicked));
  EXPECT_LT(pg::Length(SampleAutoZMark(panel).point - pixel), 0.05);
  EXPECT_NEAR(MarkError(), 0, 0.3);
}

// Where the images refuse the mark, the dense surface's height along the ray
// of the mark's pixel is taken when a few rounds from the mark's height settle
// on it; the navigation surface alone leaves the height as it is.
TEST_F(AutoZTest, ARefusedMeasurementTakesTheDenseSurfaceButNotTheNavigationSurface) {
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  // 30 m above the ground: the search of a few metres about the mark misses it.
  ASSERT_TRUE(panel.geometry.CentreOnPoint({w.x + 12, w.y - 9, terrain().Height(w.x + 12, w.y - 9) + 30}, true));
  const pg::Vec3 high = *panel.geometry.CursorWorldPoint();
  const AutoZMarkSample before = SampleAutoZMark(panel);
  auto_z.SetMode(AutoZController::kOnRequest, false);
  auto_z.groundHeight = [this](double x, double y) { return std::optional<double>(terrain().Height(x, y)); };
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_FALSE(auto_z.lastResult.result.ok);
  EXPECT_FALSE(auto_z.lastResult.applied);
  EXPECT_NE(auto_z.lastResult.cloudState, AutoZController::kFromCloud);
  EXPECT_NEAR(pg::Length(*panel.geometry.CursorWorldPoint() - high), 0, 1e-9);
  EXPECT_EQ(auto_z.StatusText(), "Elevation unchanged: the images are not enough here. Give the elevation by hand");

  auto_z.cloudHeight = [this](double x, double y) { return std::optional<double>(terrain().Height(x, y)); };
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(WaitFor([&] {
    auto_z.Update(panel, false);
    return auto_z.lastResult.present && auto_z.lastResult.applied;
  }));
  EXPECT_EQ(auto_z.lastResult.cloudState, AutoZController::kFromCloud);
  const pg::Vec3 mark = *panel.geometry.CursorWorldPoint();
  EXPECT_NEAR(mark.x, high.x, 1e-6);
  EXPECT_NEAR(mark.y, high.y, 1e-6);
  // The surface height of the point the mark's pixel sees, found along its ray.
  EXPECT_NEAR(mark.z, auto_z.cloudZ, 1e-6);
  const std::optional<pg::Vec3> seen = before.pair->ImageToGround(0, before.point, mark.z);
  ASSERT_TRUE(seen.has_value());
  EXPECT_NEAR(terrain().Height(seen->x, seen->y), mark.z, 0.005);
  EXPECT_EQ(auto_z.StatusText().rfind("Elevation ", 0), 0u) << auto_z.StatusText();
  EXPECT_NE(auto_z.StatusText().find("from the dense cloud"), std::string::npos) << auto_z.StatusText();
}

// An image that cannot be read fails the measurement and leaves the height;
// neither that nor a stopped worker ends the measuring: the next request,
// with the image back, is measured.
TEST_F(AutoZTest, AnUnreadableImageKeepsTheHeightAndTheWorkerGoesOn) {
  const int right = panel.EyeImage(1);
  ASSERT_GE(right, 0);
  std::string& path = panel.block->images[static_cast<size_t>(right)].stereoPath;
  const std::string readable = path;
  path = (std::filesystem::path(::testing::TempDir()) / "auto_z_missing_right.tif").string();
  std::filesystem::remove(path);
  const pg::Vec3 before = *panel.geometry.CursorWorldPoint();
  const std::filesystem::path logPath = std::filesystem::path(::testing::TempDir()) / "auto_z_unreadable.log";
  struct CloseLog {
    ~CloseLog() { CloseLogFile(); }
  } closeLog;
  OpenLogFile(logPath);
  auto_z.SetMode(AutoZController::kOnRequest, false);
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  CloseLogFile();
  std::stringstream log;
  log << std::ifstream(logPath).rdbuf();
  EXPECT_NE(log.str().find("ERROR [autoz] cannot read the images: "), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("read-failed"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(": elevation kept"), std::string::npos) << log.str();
  EXPECT_FALSE(auto_z.lastResult.result.ok);
  EXPECT_EQ(auto_z.lastResult.result.reason, imagestereo::HeightMatchReason::ReadFailed);
  EXPECT_FALSE(auto_z.lastResult.applied);
  EXPECT_NEAR(pg::Length(*panel.geometry.CursorWorldPoint() - before), 0, 1e-9);
  EXPECT_EQ(auto_z.StatusText(), "Elevation unchanged: the images are not enough here. Give the elevation by hand");
  EXPECT_EQ(auto_z.mode, AutoZController::kOnRequest);
  float colour[4];
  ASSERT_TRUE(auto_z.IndicatorColour(colour));
  EXPECT_EQ(colour[0], 255);
  EXPECT_EQ(colour[1], 90);
  EXPECT_EQ(colour[2], 90);

  path = readable;
  auto_z.StopWorker();
  auto_z.lastResult = {};
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(auto_z.lastResult.result.ok) << imagestereo::HeightMatchReasonName(auto_z.lastResult.result.reason);
  EXPECT_NEAR(MarkError(), 0, 0.3);
}

// The result ring in an eye picture cleared to black, read back.
class AutoZEyeIndicatorTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(target_.Begin(kWidth, kHeight));
    Clear();
  }
  void TearDown() override {
    if (window_) {
      target_.Release();
      ReleaseOverlayContext(window_);
    }
    GlTest::TearDown();
  }
  void Clear() {
    gl_.clearColor(0, 0, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
  }
  // The pixel whose centre is (x + 0.5, y + 0.5), y from the bottom as the overlay counts.
  Rgba8 Pixel(int x, int y) {
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
    return ReadPixels(kWidth, kHeight)[static_cast<size_t>(y) * kWidth + x];
  }
  GlRenderTarget target_;
};

TEST_F(AutoZEyeIndicatorTest, AFailureIsStruckAsOnThePlanInItsFadingColourInsideItsEye) {
  AutoZController autoZ;
  autoZ.SetMode(AutoZController::kOnRequest, false);
  autoZ.lastResult.present = true;
  autoZ.lastResult.time = autoZ.Now();  // the fade starts a second later
  autoZ.lastResult.result.reason = imagestereo::HeightMatchReason::LowCorrelation;
  // Mark size 5: a ring of radius 12 about the centre of pixel (32, 24).
  autoZ.DrawEyeIndicator(kWidth, kHeight, 32.5f, 24.5f, 5, 1, 1, std::nullopt);
  // The stroke runs from the lower left to the upper right, as the plan's does.
  for (const auto& [x, y] : {std::pair{27, 19}, std::pair{37, 29}}) {
    const Rgba8 p = Pixel(x, y);
    SCOPED_TRACE(::testing::Message() << "stroke at " << x << ", " << y << ": " << p);
    // Red (255, 90, 90) at alpha 0.92 or less over black, not drawn opaque.
    EXPECT_GT(p.r, 100);
    EXPECT_LT(p.r, 240);
    EXPECT_NEAR(p.g * 255.0 / p.r, 90, 4);
  }
  EXPECT_EQ(Pixel(27, 29), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(37, 19), (Rgba8{0, 0, 0, 255}));
  EXPECT_GT(Pixel(44, 24).r, 100);  // the ring, 12 to the right

  // In the left half of a side-by-side picture the ring stops at the eye's edge.
  Clear();
  autoZ.lastResult.time = autoZ.Now();
  autoZ.DrawEyeIndicator(kWidth, kHeight, 32.5f, 24.5f, 5, 1, 1, PixelRect{0, 0, 36, kHeight});
  EXPECT_GT(Pixel(20, 24).r, 100);
  EXPECT_EQ(Pixel(44, 24), (Rgba8{0, 0, 0, 255}));
}

TEST(AutoZReasons, KeysOfTheReasonCodes) {
  EXPECT_STREQ(AutoZReasonKey(3), "lmtr.autoz.reason.low_correlation");
  EXPECT_STREQ(AutoZReasonKey(8), "lmtr.autoz.reason.few_views");
  EXPECT_STREQ(AutoZReasonKey(7), "lmtr.autoz.reason.read_failed");
  EXPECT_STREQ(AutoZReasonKey(42), "lmtr.autoz.reason.read_failed");
}

}  // namespace
}  // namespace lumetra
