#include "app/terrain/dtm_iso_bands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/dense/dsm_raster.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/settings.h"
#include "app/terrain/terrain_check_tool.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

using namespace std::chrono_literals;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> Slope(int cols, int rows, double rise) {
  std::vector<float> z(static_cast<size_t>(cols) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) z[static_cast<size_t>(r) * cols + c] = static_cast<float>(100 + rise * c / cols);
  return z;
}

// Two flat halves, 5 m west of the middle column and 15 m east of it.
std::vector<float> TwoHalves(int cols, int rows) {
  std::vector<float> z(static_cast<size_t>(cols) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) z[static_cast<size_t>(r) * cols + c] = c < cols / 2 ? 5.0f : 15.0f;
  return z;
}

// Updates until the renderer leaves "building" (the worker is a detached thread).
std::string Settle(DtmIsoBandsRenderer& r, const std::vector<float>& z, int cols, int rows, double step, uint64_t key) {
  lumetra::testing::WaitUntil([&] { return r.Status() != "building"; },
                              [&] { r.Update(z, cols, rows, 1.0, step, key); });
  return r.Status();
}

TEST(ElevationBands, IntervalAndProposal) {
  for (double bad : {0.0, 0.005, -1.0, std::nan("")}) EXPECT_EQ(NormalisedBandStep(bad), 5.0) << bad;
  EXPECT_EQ(NormalisedBandStep(0.01), 0.01);
  struct Case {
    double low, high, step;
  } cases[] = {
      {0, 37, 5},       // 37 / 12 = 3.08: 2.5 is too small
      {10, 13, 0.25},   // exactly a table value
      {5, 5, 0.1},      // flat: at least 0.5 m of relief is assumed
      {0, 1e6, 1000},   // beyond the table
      {0, 5999, 500},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposedBandStep(c.low, c.high), c.step) << c.low << ".." << c.high;
}

TEST(ElevationBands, AutoStepPrefersTheChosenIntervalThenTheDtm) {
  cloudview::DsmRaster dsm, dtm;
  dsm.width = dtm.width = 100;
  dsm.height = dtm.height = 100;
  dsm.cellWidth = dtm.cellWidth = 1;
  dsm.cellHeight = dtm.cellHeight = -1;
  for (int i = 0; i < 100 * 100; ++i) {
    dtm.cells.push_back(static_cast<float>(0.004 * i));  // 0 .. 40 m: 2 %..98 % span about 38 m
    dsm.cells.push_back(static_cast<float>(0.0002 * i));
  }
  AppSettings s;
  s.planBandStepM = 0;
  EXPECT_EQ(AutoBandStep(s, &dsm, &dtm), 5.0);
  EXPECT_EQ(AutoBandStep(s, &dsm, nullptr), 0.2);  // 2 m / 12 = 0.17
  EXPECT_EQ(AutoBandStep(s, nullptr, nullptr), 5.0);
  s.planBandStepM = 0.75;
  EXPECT_EQ(AutoBandStep(s, &dsm, &dtm), 0.75);
}

TEST(ElevationBands, RendererStatesWithoutGraphics) {
  DtmIsoBandsRenderer r;
  EXPECT_EQ(r.Status(), "idle");

  // One row: refused, and it stays refused for the same key and interval.
  const std::vector<float> row(100, 1.0f);
  EXPECT_FALSE(r.Update(row, 100, 1, 1.0, 1.0, 7));
  EXPECT_EQ(r.Status(), "failed: raster_empty_or_invalid");
  EXPECT_FALSE(r.Update(row, 100, 1, 1.0, 1.0, 7));
  EXPECT_EQ(r.Status(), "failed: raster_empty_or_invalid");
  // A grid of the wrong size is refused too.
  EXPECT_FALSE(r.Update(row, 20, 20, 1.0, 1.0, 8));
  EXPECT_EQ(r.Status(), "failed: raster_empty_or_invalid");

  // A slope builds on the worker; without a GL context the upload fails.
  const std::vector<float> slope = Slope(40, 30, 12);
  EXPECT_FALSE(r.Update(slope, 40, 30, 1.0, 1.0, 9));
  EXPECT_EQ(r.Status(), "building");
  EXPECT_EQ(Settle(r, slope, 40, 30, 1.0, 9), "failed: upload gl_entry_points_missing");
  EXPECT_FALSE(r.Ready());

  // A new key while a job runs: only the new job's result counts (here the
  // builder's own failure on a grid without heights).
  const std::vector<float> empty(40 * 30, kNaN);
  r.Update(slope, 40, 30, 1.0, 1.0, 10);
  r.Update(empty, 40, 30, 1.0, 1.0, 11);
  const std::string status = Settle(r, empty, 40, 30, 1.0, 11);
  EXPECT_EQ(status.rfind("failed: all_nodata (", 0), 0u) << status;
  EXPECT_EQ(status.substr(status.size() - 4), " ms)");

  r.Reset();
  EXPECT_EQ(r.Status(), "idle");
}

TEST(ElevationBands, ReadyStatusText) {
  pg::DtmIsoBands b;
  b.levels.resize(3);
  b.ringCount = 4;
  b.points.resize(2 * 120);
  b.step = 2.5;
  EXPECT_EQ(BandsReadyStatus(b, 12.4), "ready levels=3 rings=4 points=120 step=2.500000 m in 12 ms");
}

TEST(ElevationBands, TerrainCheckPreparesBandsAndFallsBackWithoutGraphics) {
  cloudview::DsmRaster dtm;
  dtm.path = "dtm.tif";
  dtm.width = 64;
  dtm.height = 48;
  dtm.originX = 1000;
  dtm.originY = 2048;
  dtm.cellWidth = 1;
  dtm.cellHeight = -1;
  dtm.cells = Slope(64, 48, 20);
  for (int c = 10; c < 20; ++c) dtm.cells[5 * 64 + c] = kNaN;  // a hole

  TerrainCheckTool tool;
  const auto toScreen = [](double x, double y, float& sx, float& sy) {
    sx = static_cast<float>(x - 1000);
    sy = static_cast<float>(2048 - y);
    return true;
  };
  const float rect[4] = {0, 0, 64, 48};
  const int64_t key = PlanLayerKey(&dtm);
  EXPECT_FALSE(tool.DrawBands(nullptr, &dtm, 1, key, 5.0, toScreen, rect));
  EXPECT_EQ(tool.bandLayers[1].cols * tool.bandLayers[1].rows, 64 * 48);
  EXPECT_DOUBLE_EQ(tool.bandLayers[1].originY, 2000);  // the lower-left corner
  EXPECT_EQ(tool.BandsStatus(1), "building");
  lumetra::testing::WaitUntil([&] { return tool.BandsStatus(1) != "building"; },
                              [&] { tool.DrawBands(nullptr, &dtm, 1, key, 5.0, toScreen, rect); });
  // No graphics here: the host keeps its shaded picture.
  EXPECT_EQ(tool.BandsStatus(1), "failed: upload gl_entry_points_missing");
  EXPECT_FALSE(tool.DrawBands(nullptr, &dtm, 1, key, 5.0, toScreen, rect));
  EXPECT_EQ(tool.BandsStatus(0), "idle");
  tool.ResetBands();
  EXPECT_EQ(tool.bandLayers[1].key, -1);
}

TEST(ElevationBands, WindowSwitchesBetweenDsmAndDtm) {
  ImGuiTestContext ui;
  AppSettings s;
  s.planShowDsm = true;
  s.planShowDtm = true;
  cloudview::DsmRaster dsm, dtm;
  TerrainCheckTool tool;
  std::vector<std::string> reasons;
  int layerChanges = 0;
  tool.host.settings = &s;
  tool.host.dsm = &dsm;
  tool.host.dtm = &dtm;
  tool.host.settingsChanged = [&](const char* r) { reasons.push_back(r); };
  tool.host.layersChanged = [&] { ++layerChanges; };
  tool.windowOpen = true;
  ui.Frame([&] { tool.Update({}); });
  // Both shown: the DTM alone, then the DSM alone, then the DTM again.
  tool.FlickerDsmDtm({});
  EXPECT_TRUE(s.planShowDtm && !s.planShowDsm);
  tool.FlickerDsmDtm({});
  EXPECT_TRUE(s.planShowDsm && !s.planShowDtm);
  tool.FlickerDsmDtm({});
  EXPECT_TRUE(s.planShowDtm && !s.planShowDsm);
  EXPECT_EQ(layerChanges, 3);
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0], "plan: DSM / DTM switched");
}

// The bands drawn for real on a 64 x 48 window: two flat halves in two
// bands get their band colours times the hill-shade; a cell without height
// stays clear.
class ElevationBandsGl : public GlTest {};

TEST_F(ElevationBandsGl, BandColoursOverTheShadeAndHolesStayClear) {
  if (IsSkipped()) return;
  const int cols = 8, rows = 4;
  std::vector<float> z = TwoHalves(cols, rows);
  z[0] = kNaN;  // row 0 is the south row: the bottom-left cell on screen
  DtmIsoBandsRenderer r;
  r.Update(z, cols, rows, 1.0, 10.0, 1);
  lumetra::testing::WaitUntil([&] { return r.Update(z, cols, rows, 1.0, 10.0, 1) || r.Status() != "building"; });
  ASSERT_TRUE(r.Ready()) << r.Status();
  EXPECT_EQ(r.Status().rfind("ready levels=1 ", 0), 0u) << r.Status();

  pg::DtmIsoBands expected;
  std::string error;
  ASSERT_TRUE(pg::BuildIsoBands(z, cols, rows, 1.0, 10.0, 12000000, expected, error)) << error;
  gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_.clearColor(0, 0, 0, 1);
  gl_.clear(GL_COLOR_BUFFER_BIT);
  // (0, rows) top-left, (cols, rows) top-right, (0, 0) bottom-left, y down.
  const float corners[6] = {0, 0, kWidth, 0, 0, kHeight};
  ASSERT_TRUE(r.Render(corners, 0, 0, kWidth, kHeight, kWidth, kHeight, 1.0f, error)) << error;
  const std::vector<Rgba8> px = ReadPixels(kWidth, kHeight);
  const auto expect = [&](int x, int y, int c, int row, int64_t level) {
    const uint8_t shade = expected.shade[4 * ((rows - 1 - row) * cols + c)];
    const std::array<float, 3> colour = pg::IsoBandColour(level);
    const Rgba8 got = At(px, kWidth, kHeight, x, y);
    EXPECT_NEAR(got.r, colour[0] * shade, 3) << x << "," << y;
    EXPECT_NEAR(got.g, colour[1] * shade, 3) << x << "," << y;
    EXPECT_NEAR(got.b, colour[2] * shade, 3) << x << "," << y;
  };
  expect(12, 18, 1, 2, 0);  // cell (1, 2): the band from 0 to 10 m
  expect(52, 18, 6, 2, 1);  // cell (6, 2): the band from 10 to 20 m
  EXPECT_EQ(At(px, kWidth, kHeight, 3, 45), (Rgba8{0, 0, 0, 255}));  // the empty cell
  r.Reset();
  EXPECT_EQ(r.Status(), "idle");
}

// A window made after the first one is destroyed (often at the same
// address) gets the bands drawn in its own context too.
TEST_F(ElevationBandsGl, ANewWindowAfterADestroyedOneDrawsItsOwnBands) {
  if (IsSkipped()) return;
  const int cols = 8, rows = 4;
  const std::vector<float> z = TwoHalves(cols, rows);
  pg::DtmIsoBands expected;
  std::string error;
  ASSERT_TRUE(pg::BuildIsoBands(z, cols, rows, 1.0, 10.0, 12000000, expected, error)) << error;
  const float corners[6] = {0, 0, kWidth, 0, 0, kHeight};
  for (int window = 0; window < 2; ++window) {
    if (window == 1) {
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(window_);
      window_ = CreateHiddenGlWindow(kWidth, kHeight);
      ASSERT_NE(window_, nullptr);
      glfwMakeContextCurrent(window_);
    }
    DtmIsoBandsRenderer r;
    r.Update(z, cols, rows, 1.0, 10.0, 1);
    Settle(r, z, cols, rows, 10.0, 1);
    ASSERT_TRUE(r.Ready()) << r.Status();
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.clearColor(0, 0, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(r.Render(corners, 0, 0, kWidth, kHeight, kWidth, kHeight, 1.0f, error)) << error;
    const std::vector<Rgba8> px = ReadPixels(kWidth, kHeight);
    // Pixel (52, 18) is the centre of cell (6, 2), in the band from 10 to 20 m.
    const uint8_t shade = expected.shade[4 * ((rows - 1 - 2) * cols + 6)];
    const std::array<float, 3> colour = pg::IsoBandColour(1);
    const Rgba8 got = At(px, kWidth, kHeight, 52, 18);
    EXPECT_NEAR(got.g, colour[1] * shade, 3) << "window " << window;
    r.Reset();
  }
}

// The queued draw in an interface at half the framebuffer's scale: after a
// full-window draw has sized the offscreen target, a smaller clip reuses it
// and shows only its own part, in the right place; a clip outside the draw
// command's clip draws nothing and is no failure.
TEST_F(ElevationBandsGl, QueuedDrawReusesTheTargetForASmallerClip) {
  if (IsSkipped()) return;
  const int cols = 8, rows = 4;
  const std::vector<float> z = TwoHalves(cols, rows);
  DtmIsoBandsRenderer r;
  r.Update(z, cols, rows, 1.0, 10.0, 1);
  Settle(r, z, cols, rows, 10.0, 1);
  ASSERT_TRUE(r.Ready()) << r.Status();
  pg::DtmIsoBands expected;
  std::string error;
  ASSERT_TRUE(pg::BuildIsoBands(z, cols, rows, 1.0, 10.0, 12000000, expected, error)) << error;

  const float pixelCorners[6] = {0, 0, kWidth, 0, 0, kHeight};
  ASSERT_TRUE(r.Render(pixelCorners, 0, 0, kWidth, kHeight, kWidth, kHeight, 1.0f, error)) << error;

  ImGuiTestContext ui;
  ImGui::GetIO().DisplaySize = ImVec2(kWidth / 2, kHeight / 2);
  // Runs the queued callbacks of one frame, the command's clip rectangle
  // replaced by `commandClip` when given.
  const auto drawFrame = [&](const float clip[4], const ImVec4* commandClip) {
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.clearColor(0, 0, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    ui.Frame([&] {
      ImDrawList* list = ImGui::GetBackgroundDrawList();
      const float corners[6] = {0, 0, kWidth / 2, 0, 0, kHeight / 2};
      r.Draw(list, corners, clip, 1.0f);
      for (ImDrawCmd& cmd : list->CmdBuffer) {
        if (!cmd.UserCallback || cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
        if (commandClip) cmd.ClipRect = *commandClip;
        cmd.UserCallback(list, &cmd);
      }
    });
    return ReadPixels(kWidth, kHeight);
  };

  // Interface (16, 6)-(24, 12): framebuffer pixels (32, 12)-(48, 24).
  const float clip[4] = {16, 6, 24, 12};
  std::vector<Rgba8> px = drawFrame(clip, nullptr);
  EXPECT_TRUE(DtmIsoBandsRenderer::DrawError().empty()) << DtmIsoBandsRenderer::DrawError();
  // Pixel (44, 18) is the centre of cell (5, 2), in the band from 10 to 20 m.
  const uint8_t shade = expected.shade[4 * ((rows - 1 - 2) * cols + 5)];
  const std::array<float, 3> colour = pg::IsoBandColour(1);
  const Rgba8 inside = At(px, kWidth, kHeight, 44, 18);
  EXPECT_NEAR(inside.r, colour[0] * shade, 3);
  EXPECT_NEAR(inside.g, colour[1] * shade, 3);
  EXPECT_NEAR(inside.b, colour[2] * shade, 3);
  for (const auto& [x, y] : {std::pair{28, 18}, std::pair{44, 30}, std::pair{52, 18}, std::pair{44, 8}})
    EXPECT_EQ(At(px, kWidth, kHeight, x, y), (Rgba8{0, 0, 0, 255})) << x << "," << y;

  const ImVec4 elsewhere(0, 0, 8, 4);
  px = drawFrame(clip, &elsewhere);
  EXPECT_TRUE(DtmIsoBandsRenderer::DrawError().empty()) << DtmIsoBandsRenderer::DrawError();
  EXPECT_EQ(At(px, kWidth, kHeight, 44, 18), (Rgba8{0, 0, 0, 255}));
  r.Reset();
}

}  // namespace
}  // namespace lumetra
