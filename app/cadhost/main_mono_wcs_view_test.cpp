#include "app/cadhost/main_mono_wcs_view.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The cursor overlay is drawn with the engine's cursor: an engine without that
// entry leaves the picture as it painted it, with no cross over it.
TEST_F(MainViewTest, WithoutTheEnginesCursorDrawingNoCrossIsDrawn) {
  DrafcoreApi noCursor = api_;
  noCursor.CadWinDrawCursor = nullptr;
  view_.UseEngineTable(noCursor);
  ASSERT_TRUE(view_.Open(Options()));
  view_.SetImageSize(200, 100);
  view_.Update();
  view_.SendMouseMove(150, 30);
  view_.Update();
  for (int dx : {0, -4, 4}) EXPECT_EQ(Pixel(150 + dx, 30) >> 24, 0u) << dx;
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

// Selecting a layer's entities empties the selection first and leaves the
// current layer and a running command as they were.
TEST_F(MainViewTest, SelectsTheEntitiesOfALayer) {
  ASSERT_TRUE(view_.Open(Options()));
  const std::string current = view_.CurrentLayerName();
  ASSERT_TRUE(view_.AddLayer("SulBlocco", 2));
  ASSERT_TRUE(view_.SetCurrentLayer("SulBlocco"));
  api_.CadAddLine(view_.Drawing(), 0, 0, 0, 5, 5, 0);
  api_.CadAddPoint(view_.Drawing(), 7, 7, 0);
  ASSERT_TRUE(view_.SetCurrentLayer(current));
  CadEnt other = api_.CadAddPoint(view_.Drawing(), 9, 9, 0);
  ASSERT_TRUE(view_.SelectEntityById(api_.CadEntityGetID(other), true));
  ASSERT_TRUE(view_.ExecuteCommand(205));
  ASSERT_TRUE(view_.HasActiveTool());

  EXPECT_EQ(view_.SelectLayerEntities("SulBlocco"), 2);
  EXPECT_EQ(view_.SelectionCount(), 2u);
  EXPECT_FALSE(view_.IsEntitySelected(api_.CadEntityGetID(other)));
  EXPECT_TRUE(view_.HasActiveTool()) << "the line tool still runs";
  EXPECT_EQ(view_.CurrentLayerName(), current);
  EXPECT_EQ(view_.SelectLayerEntities("NoSuchLayer"), 0);
  EXPECT_EQ(view_.SelectionCount(), 2u) << "an unknown layer changes nothing";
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

// The engine's answers that the next tests bend, and what the view asked of it.
struct Bent {
  DrafcoreApi real;
  int draws = 0, regens = 0, grips = 0;
  double winWidth = 0;  // > 0: the engine answers a rectangle this wide
  double extentWidth = 0;  // > 0: the drawing's extent is this wide; < 0: it has none
} g_bent;

DrafcoreApi BentApi(const DrafcoreApi& real) {
  g_bent = Bent{};
  g_bent.real = real;
  DrafcoreApi a = real;
  a.CadWinDraw = [](CadDwg d, CadHwnd w, CadHdc dc, int x0, int y0, int x1, int y1) {
    ++g_bent.draws;
    return g_bent.real.CadWinDraw(d, w, dc, x0, y0, x1, y1);
  };
  a.CadRegenPlanPick = [](CadDwg d) {
    ++g_bent.regens;
    return g_bent.real.CadRegenPlanPick ? g_bent.real.CadRegenPlanPick(d) : 1;
  };
  a.CadCountSelGrips = [](CadDwg d) {
    return g_bent.grips ? g_bent.grips : (g_bent.real.CadCountSelGrips ? g_bent.real.CadCountSelGrips(d) : 0);
  };
  a.CadGetWinRect = [](CadDwg d, double* x0, double* y0, double* x1, double* y1) {
    g_bent.real.CadGetWinRect(d, x0, y0, x1, y1);
    if (g_bent.winWidth > 0) *x1 = *x0 + g_bent.winWidth;
  };
  a.CadGetExtentRect = [](CadDwg d, double* x0, double* y0, double* x1, double* y1) {
    if (g_bent.extentWidth != 0) {
      const double half = std::max(g_bent.extentWidth, 0.0) / 2;
      *x0 = -half, *y0 = 0, *x1 = half, *y1 = half > 0 ? 100 : 0;
      return;
    }
    g_bent.real.CadGetExtentRect(d, x0, y0, x1, y1);
  };
  a.CadGetExtentXmin = nullptr;  // the rectangle alone
  return a;
}

int Count(const Lines& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines.all) n += l.find(text) != std::string::npos;
  return n;
}

// A drawing with a few short strokes paints fewer than 1000 pixels: the view
// rebuilds the engine's display list and paints once more, once per opening.
TEST_F(MainViewTest, AThinFirstPaintIsRetriedOncePerOpening) {
  view_.UseEngineTable(BentApi(api_));
  for (int opening = 0; opening < 2; ++opening) {
    lines_.all.clear();
    ASSERT_TRUE(view_.Open(Options()));
    view_.SetImageSize(200, 100);
    view_.Update();
    EXPECT_EQ(Count(lines_, "[mmw] regen retry opaque="), 1) << opening;
    EXPECT_TRUE(lines_.Has(" ents=3")) << opening;
    EXPECT_EQ(Count(lines_, "[mmw] regen retry result opaquePx="), 1) << opening;
    EXPECT_EQ(Count(lines_, "first paint opaquePx="), opening == 0 ? 1 : 0) << "once per view";
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(view_.GetViewRect(x0, y0, x1, y1));
    view_.SetViewRect(x0 + 5, y0, x1 + 5, y1);
    view_.Update();
    EXPECT_EQ(Count(lines_, "[mmw] regen retry opaque="), 1) << "no second retry " << opening;
    view_.Close();
  }
}

TEST_F(MainViewTest, AnEmptyDrawingLogsItsFirstPaintAndIsNotRetried) {
  std::string empty;
  ASSERT_TRUE(SaveDrawing(folder_ / "empty.vec", [](CadDwg) {}, &empty));
  MainMonoWcsView::OpenOptions o = Options();
  o.path = empty;
  ASSERT_TRUE(view_.Open(o));
  view_.SetImageSize(200, 100);
  view_.Update();
  EXPECT_TRUE(lines_.Has("[mmw] first paint opaquePx=0 (0 => drawing empty/off-view)"));
  EXPECT_FALSE(lines_.Has("regen retry"));
}

// A rectangle the engine blows up more than four times is never adopted.
TEST_F(MainViewTest, AnExplodedEngineRectangleIsRejected) {
  view_.UseEngineTable(BentApi(api_));
  g_bent.extentWidth = -1;
  MainMonoWcsView::OpenOptions o = Options();
  o.hostXmax = 100, o.hostYmax = 50;
  ASSERT_TRUE(view_.Open(o));
  ASSERT_TRUE(lines_.Has("[mmw] frame source=hostRect span=100.000000x50.000000"));
  view_.SetImageSize(200, 100);
  view_.Update();
  view_.SetViewRect(0, 0, 100, 50);  // the engine's own reading may differ by a pixel
  view_.Update();
  g_bent.winWidth = 450;
  view_.PullViewRect();
  EXPECT_TRUE(lines_.Has("[mmw] PullViewRect rejected explode oldSpan=100.000000 newSpan=450.000000"));
  // The next paint reads the engine back again: neither rectangle takes its answer.
  view_.SetImageSize(200, 101);
  view_.Update();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, p0 = 0, q0 = 0, p1 = 0, q1 = 0;
  ASSERT_TRUE(view_.GetViewRect(x0, y0, x1, y1));
  ASSERT_TRUE(view_.GetPaintedRect(p0, q0, p1, q1));
  EXPECT_NEAR(x1 - x0, 100, 1e-9);
  EXPECT_NEAR(p1 - p0, 100, 1e-9) << "the texture stays at the requested rectangle";
}

// The same rectangle again, or one off by less than 1e-9, paints nothing; a
// wheel step zooms by 1.2 whatever its size, about the pointer.
TEST_F(MainViewTest, ViewRectangleAndWheelSteps) {
  view_.UseEngineTable(BentApi(api_));
  ASSERT_TRUE(view_.Open(Options()));
  view_.SetImageSize(200, 100);
  view_.Update();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(view_.GetViewRect(x0, y0, x1, y1));
  const int draws = g_bent.draws;
  view_.SetViewRect(x0, y0, x1, y1);
  view_.SetViewRect(x0 + 1e-10, y0, x1 + 1e-10, y1);
  view_.Update();
  EXPECT_EQ(g_bent.draws, draws);
  const double w = x1 - x0, h = y1 - y0;
  struct Step {
    int wheel;
    double factor;
  } const steps[] = {{-1, 1.2}, {-7, 1.2}, {1, 1 / 1.2}, {120, 1 / 1.2}};
  for (const Step& s : steps) {
    view_.SetViewRect(x0, y0, x1, y1);
    view_.ZoomAtPixel(50, 25, s.wheel);
    double a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    ASSERT_TRUE(view_.GetViewRect(a0, b0, a1, b1));
    EXPECT_NEAR(a1 - a0, w * s.factor, 1e-9) << s.wheel;
    // The pointer's point stays under it.
    EXPECT_NEAR(a0 + 0.25 * (a1 - a0), x0 + 0.25 * w, 1e-9) << s.wheel;
    EXPECT_NEAR(b1 - 0.25 * (b1 - b0), y1 - 0.25 * h, 1e-9) << s.wheel;
  }
  view_.ZoomAtPixel(50, 25, 0);  // no step: nothing
  // While grips are shown, a new view does not rebuild the plan pick list.
  view_.Update();
  const int regens = g_bent.regens;
  g_bent.grips = 2;
  view_.SetViewRect(x0 + 3, y0, x1 + 3, y1);
  view_.Update();
  EXPECT_EQ(g_bent.regens, regens);
  EXPECT_GT(g_bent.draws, draws);
}

// An extent too wide to be a survey's drawing gives way to the host's rectangle.
TEST_F(MainViewTest, AnOversizedExtentFallsThroughToTheHostRectangle) {
  view_.UseEngineTable(BentApi(api_));
  g_bent.extentWidth = 3e6;
  ASSERT_TRUE(view_.Open(Options()));
  EXPECT_FALSE(lines_.Has("frame source=extent"));
  EXPECT_TRUE(lines_.Has("[mmw] frame source=hostRect span=199.000000x99.000000"));
}

}  // namespace
