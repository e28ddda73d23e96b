#include "app/cadhost/main_mono_wcs_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/cadhost/engine_gl_test.h"
#include "tests/support/test_folder.h"

namespace {

using qv3d::cadviews::MainMonoWcsView;

struct Lines {
  std::vector<std::string> all;
  bool Has(const std::string& text) const {
    for (const auto& l : all) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(MainMonoWcsView, WithoutAnEngineNothingOpens) {
  TestFolder folder;
  ::setenv("QV3D_DRAFCORE", (folder / "missing.so").c_str(), 1);
  MainMonoWcsView view;
  MainMonoWcsView::OpenOptions options;
  options.path = (folder / "drawing.vec").string();
  std::string error;
  EXPECT_FALSE(view.Open(options, &error));
  ::unsetenv("QV3D_DRAFCORE");
  EXPECT_EQ(error, "libdrafcore.so not found");
  EXPECT_EQ(view.LastStatus(), error);
  EXPECT_EQ(view.Api(), nullptr);
  EXPECT_EQ(view.Drawing(), nullptr);
  EXPECT_FALSE(view.CanUndo());
  view.Close();  // closing a closed view does nothing
}

TEST(MainMonoWcsView, BitmapIsCappedAt4096AndPanelPixelsScale) {
  int32_t W = 0, H = 0;
  MainMonoWcsView::BitmapSize(8000, 2000, W, H);
  EXPECT_EQ(W, 4096);
  EXPECT_EQ(H, 1024);
  MainMonoWcsView::BitmapSize(0, 0, W, H);
  EXPECT_EQ(W, 1);
  MainMonoWcsView view;
  view.SetImageSize(8000, 2000);
  int32_t x = 0, y = 0;
  view.HostPixelToCadPixel(1000, 1000, x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 512);
  view.HostPixelToCadPixel(8000, 2000, x, y);
  EXPECT_EQ(x, 4095);
  EXPECT_EQ(y, 1023);
  view.HostPixelToCadPixel(-5, -5, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// A drawing written by the engine: a red line, a green L-shaped polyline and a
// blue point in a 200 x 100 area.
class MainViewTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    ASSERT_TRUE(SaveDrawing(folder_ / "drawing.vec", [&](CadDwg d) {
      api_.CadEntityPutColor(api_.CadAddLine(d, 10, 10, 0, 90, 10, 0), 1);
      api_.CadClearVertices();
      api_.CadAddVertex(10, 40, 0, 0);
      api_.CadAddVertex(50, 40, 0, 0);
      api_.CadAddVertex(50, 80, 0, 0);
      api_.CadEntityPutColor(api_.CadAddPolyline(d, 0, 0), 3);
      api_.CadEntityPutColor(api_.CadAddPoint(d, 80, 80, 0), 5);
    }, &path_));
    view_.SetLogSink([this](const std::string& l) { lines_.all.push_back(l); });
    view_.UseEngineTable(api_);
  }
  void TearDown() override {
    view_.Close();
    EngineGlTest::TearDown();
  }
  MainMonoWcsView::OpenOptions Options() const {
    MainMonoWcsView::OpenOptions o;
    o.path = path_;
    o.width = 200;
    o.height = 100;
    o.hostRectValid = true;
    o.hostXmin = 0, o.hostYmin = 0, o.hostXmax = 199, o.hostYmax = 99;
    return o;
  }
  // BGRA of the painted pixel (x, y from the top left), as 0xAARRGGBB.
  uint32_t Pixel(int x, int y) {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t>& px = view_.PaintedPixels(w, h);
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }

  TestFolder folder_;
  std::string path_;
  MainMonoWcsView view_;
  Lines lines_;
};

TEST_F(MainViewTest, OpensPaintsAndUploadsThePlan) {
  // The drawing's own extents come first when the engine reports them.
  std::string error;
  ASSERT_TRUE(view_.Open(Options(), &error)) << error;
  EXPECT_TRUE(lines_.Has("[mmw] frame source=extent span=")) << "extents framed";
  view_.Close();
  // Without extents from the engine the host's rectangle frames the view: one
  // model unit a pixel, which the pixel checks below rely on.
  DrafcoreApi noExtents = api_;
  noExtents.CadGetExtentRect = nullptr;
  view_.UseEngineTable(noExtents);
  lines_.all.clear();
  ASSERT_TRUE(view_.Open(Options(), &error)) << error;
  EXPECT_EQ(view_.LastStatus(), "MainMonoWcs ready");
  ASSERT_NE(view_.Api(), nullptr);
  EXPECT_NE(view_.Drawing(), nullptr);
  EXPECT_TRUE(lines_.Has("[mmw] purge: skipped (sheet drawing, not in survey coordinates)"));
  EXPECT_TRUE(lines_.Has("[mmw] frame source=hostRect span=199.000000x99.000000"));
  EXPECT_TRUE(lines_.Has("[mmw] cost open close="));

  view_.SetImageSize(200, 100);
  view_.Update();
  EXPECT_NE(view_.TextureId(), 0u);
  int32_t w = 0, h = 0;
  view_.PaintedPixels(w, h);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 100);
  // One model unit a pixel: model (x, y) at pixel (x, 99 - y).
  for (int x = 10; x < 90; ++x) EXPECT_EQ(Pixel(x, 89) & 0xFFFFFF, 0xFF0000u) << x;
  for (int x = 10; x < 50; ++x) EXPECT_EQ(Pixel(x, 59) & 0xFFFFFF, 0x00FF00u) << x;
  EXPECT_EQ(Pixel(80, 19) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(10, 89) >> 24, 255u);

  // The texture holds the same image, top row first.
  std::vector<Rgba8> texture(size_t(w) * h);
  PFNGLGETTEXIMAGEPROC getTexImage = nullptr;
  ASSERT_TRUE(LoadGlProc(getTexImage, "glGetTexImage"));
  gl_.bindTexture(GL_TEXTURE_2D, view_.TextureId());
  getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.data());
  EXPECT_EQ(texture[size_t(89) * w + 20], (Rgba8{255, 0, 0, 255}));

  // Zooming in about the line's left end keeps it under the pointer.
  view_.ZoomAtPixel(10, 89, 1);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(view_.GetViewRect(x0, y0, x1, y1));
  EXPECT_NEAR(x1 - x0, 199 / 1.2, 1e-9);
  view_.Update();
  EXPECT_EQ(Pixel(10, 89) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(90, 89) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(MainViewTest, CursorCrossFollowsTheMouseWithoutAnEnginePaint) {
  ASSERT_TRUE(view_.Open(Options()));
  view_.SetImageSize(200, 100);
  view_.Update();
  view_.SendMouseMove(150, 30);
  view_.Update();
  EXPECT_EQ(Pixel(150, 30), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(150 - 8, 30), 0xFFFFFFFFu);  // arm length 8 for a 200-pixel bitmap
  EXPECT_NE(Pixel(150 - 9, 30), 0xFFFFFFFFu);
  view_.SendMouseMove(160, 30);
  view_.Update();
  EXPECT_NE(Pixel(150 - 8, 30), 0xFFFFFFFFu);  // the previous cross is gone
}

TEST_F(MainViewTest, EngineCursorGraphicsShowWithoutATool) {
  ASSERT_TRUE(view_.Open(Options()));
  view_.SetImageSize(200, 100);
  view_.Update();
  // A press on an empty place starts a selection window; the engine draws it
  // with its cursor as the mouse moves, though no tool runs.
  view_.SendMouseButton(0, true, 120, 20);
  view_.SendMouseButton(0, false, 120, 20);
  view_.Update();
  ASSERT_FALSE(view_.HasActiveTool());
  view_.SendMouseMove(180, 50);
  view_.Update();
  for (auto [x, y] : {std::pair{150, 20}, {120, 35}, {150, 50}, {180, 30}})
    EXPECT_EQ(Pixel(x, y) >> 24, 255u) << "window edge at " << x << "," << y;
  EXPECT_EQ(Pixel(150, 35) >> 24, 0u) << "inside the window the plan stays clear";
  // The next move shows the window at its new corner, not the old one as well.
  view_.SendMouseMove(160, 40);
  view_.Update();
  EXPECT_EQ(Pixel(150, 40) >> 24, 255u);
  EXPECT_EQ(Pixel(150, 50) >> 24, 0u) << "the previous window is gone";
}

// Dragging the plan shows the picture shifted, also while a tool runs (whose
// own graphics belong to the view before the drag).
TEST_F(MainViewTest, APanPreviewShowsThePictureShiftedWhileAToolRuns) {
  ASSERT_TRUE(view_.Open(Options()));
  view_.SetImageSize(200, 100);
  view_.Update();
  ASSERT_TRUE(view_.ExecuteCommand(205));
  view_.SendMouseMove(120, 20);
  view_.SendMouseButton(0, true, 120, 20);
  view_.SendMouseButton(0, false, 120, 20);
  view_.Update();
  ASSERT_TRUE(view_.HasActiveTool());
  std::vector<std::pair<int, int>> red;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x + 10 < 200; ++x)
      if ((Pixel(x, y) & 0xFFFFFF) == 0xFF0000u) red.emplace_back(x, y);
  ASSERT_GT(red.size(), 20u) << "the red line";
  view_.BeginPanPreview(100, 50);
  view_.PanPreviewMove(110, 50, -10, 0);
  view_.Update();
  int moved = 0;
  for (auto [x, y] : red) moved += (Pixel(x + 10, y) & 0xFFFFFF) == 0xFF0000u;
  EXPECT_EQ(moved, int(red.size())) << "the line shows 10 pixels to the right";
  view_.EndPanPreview();
  view_.SendKey(27, true);
}

TEST_F(MainViewTest, ForwardsCommandsValuesAndSaves) {
  ASSERT_TRUE(view_.Open(Options()));
  // Without the engine's undo query the view assumes it can undo; with it, a
  // drawing just opened has nothing to undo.
  EXPECT_EQ(view_.CanUndo(), api_.CadUndoCanUndo == nullptr);
  EXPECT_EQ(view_.PutToolValue("10", false), api_.CadToolPutValue ? -1 : -2);
  EXPECT_TRUE(view_.ExecuteCommand(912));
  std::string error;
  EXPECT_EQ(view_.Save(&error), api_.CadFileSaveAs != nullptr) << error;
  if (api_.CadFileSaveAs) {
    EXPECT_TRUE(lines_.Has("[mmw] saved path=" + path_));
  }
  view_.SetDrawingPath(std::string(256, 'x'));
  EXPECT_FALSE(view_.Save(&error));
  EXPECT_EQ(error, "CAD path too long for Drafcore (max 255 characters)");
  view_.SendMouseButton(2, true, 10, 10);  // a third button is ignored
  view_.Close();
  EXPECT_FALSE(view_.Save(&error));
  EXPECT_EQ(error, "Save unavailable (drawing not open)");
}

TEST_F(MainViewTest, MissingFileDoesNotOpen) {
  MainMonoWcsView::OpenOptions o = Options();
  o.path = (folder_ / "missing.vec").string();
  std::string error;
  EXPECT_FALSE(view_.Open(o, &error));
  EXPECT_EQ(error, "CadFileOpen failed: " + o.path);
  EXPECT_EQ(view_.Drawing(), nullptr);
  EXPECT_TRUE(lines_.Has("[mmw] CadFileOpen..."));
}

}  // namespace
