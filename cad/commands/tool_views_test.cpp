// Where the tools draw their rubber bands and previews: XOR on the window in the
// plain view and in the 2D CAD window of a stereo editor, into the picture of
// an eye or projected view on each repaint there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/host_view_test.h"
#include "commands/test_editor.h"
#include "db/geom.h"
#include "db/ent_line.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "render/color_table.h"
#include "render/paint_batch.h"

namespace {

int LitInWindow(HWND wnd, int x0, int y0, int x1, int y1) {
  int w = 0, h = 0;
  const uint32_t* px = CadPlatWindowPixels(vdToHandle(wnd), &w, &h, nullptr);
  if (!px) return -1;
  int lit = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (x >= 0 && y >= 0 && x < w && y < h) lit += (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) != 0;
  return lit;
}

// A moving cursor as a host hands it over (the window handler of a stereo
// editor does not pass moves to the tool).
void MoveTool(vdTestEditor& ed, double x, double y) {
  const MPOINT model{x, y, 0};
  const MPOINT disp = ed.v->disp->CoordModelToDisp(model);
  ed.d.cur_tool->ForwardMouseMove(POINT{int(x), int(100 - y)}, disp, model);
}

// Turns the plain view by an angle about its x (axis 1) or z (axis 3) axis.
void TurnView(vdTestEditor& ed, int axis, double angle) {
  CView3D& view = ed.v->disp->view;
  const double c = std::cos(angle), s = std::sin(angle);
  const double x[9] = {1, 0, 0, 0, c, -s, 0, s, c}, z[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  const double* m = axis == 1 ? x : z;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      view.M[3 * i + j] = m[3 * i + j];
      view.R[3 * j + i] = m[3 * i + j];  // the inverse of a rotation is its transpose
    }
}

// Lit pixels of the left eye's picture after the running tool's repaint, in a
// window rectangle or all of it.
// (rgb: only the pixels of that colour).
int LitInEye(vdTestEditor& ed, int x0 = 0, int y0 = 0, int x1 = 99, int y1 = 99, int rgb = -1) {
  gls::Context* gl = gls::CreateSoftware(100, 100);
  gls::MakeCurrent(gl);
  const int target = ed.v->disp->GetDrawTarget();
  ed.v->disp->SetDrawTarget(1);
  ed.d.cur_tool->ForwardRedraw();
  ed.v->disp->SetDrawTarget(target);
  int w = 0, h = 0, lit = 0;
  const uint32_t* px = gls::Pixels(gl, &w, &h);
  for (int y = y0; y <= y1 && y < h; ++y)
    for (int x = x0; x <= x1 && x < w; ++x) {
      const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
      lit += rgb < 0 ? c != 0 : c == uint32_t(rgb);
    }
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
  return lit;
}

TEST(ToolViews, LinePolylineArcCircleAndEllipseBandsAreXorInTheCad2dWindowOfAStereoEditor) {
  for (int tool : {205, 209, 228, 220, 211}) {
    SCOPED_TRACE(tool);
    vdTestEditor ed;
    vdExecute(&ed.d, ed.wnd, tool);
    ed.Click(10, 50);
    ed.v->stereoType = 0;
    ed.v->disp->SetDrawTarget(3);
    const int before = LitInWindow(ed.wnd, 20, 45, 80, 55);
    MoveTool(ed, 90, 50);
    EXPECT_GT(LitInWindow(ed.wnd, 20, 45, 80, 55), before + 40) << "the XOR band from the first point to the cursor";
    MoveTool(ed, 90, 10);  // the next move erases it
    EXPECT_LE(LitInWindow(ed.wnd, 20, 45, 80, 55), before + 5);
    // A repaint of the 2D CAD window draws no band line of its own there ...
    ed.v->cursorModel = MPOINT{90, 50, 0};
    CadHdc dc = CadPlatCreateSurfaceDC(100, 100);
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(reinterpret_cast<HDC>(dc), white);
    ed.v->disp->SetDC(reinterpret_cast<HDC>(dc));
    ed.d.cur_tool->ForwardRedraw();
    vdFlushPolylines();
    ed.v->disp->SetDC(nullptr);
    int w = 0, h = 0, lit = 0;
    const uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
    for (int i = 0; i < w * h; ++i) lit += (px[i] & 0xFFFFFF) != 0;
    CadPlatDeleteDC(dc);
    DeleteObject(white);
    EXPECT_EQ(lit, 0);
    // ... while an eye view of the same editor draws it on each repaint.
    ed.v->disp->SetDrawTarget(0);
    EXPECT_GT(LitInEye(ed), 40);
    ed.v->stereoType = -1;
  }
}

TEST(ToolViews, TheThreePointArcBandOfThePlainViewLiesInTheUcsPlane) {
  // (10,50,0), (50,50,40) and the cursor at (50,10,0) span a tilted plane. The
  // plain view's band is the arc through their plan positions (centre (30,30),
  // top at y 58.3); the arc of the tilted plane would pass y 62.4 above x 30.
  vdTestEditor ed;
  vdExecute(&ed.d, ed.wnd, 228);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "10,50,0", 0), 1);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "50,50,40", 0), 1);
  ASSERT_EQ(ed.d.cur_tool->step, 1);
  MoveTool(ed, 50, 10);
  EXPECT_GT(LitInWindow(ed.wnd, 28, 40, 32, 43), 0);
  EXPECT_EQ(LitInWindow(ed.wnd, 28, 35, 32, 38), 0);
}

TEST(ToolViews, EyeViewBandsRunToTheCursorTheHostMoves) {
  // The host moves the stereo cursor (CadSetCursorPmod) and repaints the eyes;
  // it hands no mouse move to the tool.
  struct Case {
    int tool;
    double click_x, click_y, cursor_x, cursor_y;
    int x0, y0, x1, y1, lit;  // window pixels the band covers
  } cases[] = {{209, 10, 50, 90, 50, 20, 49, 80, 51, 40},   // the polyline's segment to the cursor
               {319, 50, 50, 90, 80, 52, 49, 88, 51, 10},   // the trim tool's boundary window (dotted)
               {336, 10, 50, 90, 50, 20, 49, 80, 51, 40},   // the offset tool's two-point distance
               {290, 10, 50, 90, 50, 20, 49, 80, 51, 40},   // the linear dimension's first origin to the cursor
               {291, 10, 50, 90, 50, 20, 49, 80, 51, 40}};  // the aligned dimension's likewise
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    vdTestEditor ed;
    vdExecute(&ed.d, ed.wnd, c.tool);
    ed.Click(c.click_x, c.click_y);
    ed.v->stereoType = 0;
    CadSetCursorPmod(vdToHandle(&ed.d), CadPoint3{c.cursor_x, c.cursor_y, 0});
    EXPECT_GE(LitInEye(ed, c.x0, c.y0, c.x1, c.y1), c.lit);
    ed.v->stereoType = -1;
  }
}

// The line tool's segment to the cursor in an eye view takes the current
// colour: the layer's for by layer, white for by block, else its own.
TEST(ToolViews, TheLineToolsEyeBandIsDrawnInTheCurrentColour) {
  struct Case {
    int current, layer, shown;
  } cases[] = {{256, 1, 1}, {256, 5, 5}, {0, 1, 7}, {3, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    vdTestEditor ed;
    ed.d.GetCurLayer()->m_color = int16_t(c.layer);
    ed.d.cur_color = c.current;
    vdExecute(&ed.d, ed.wnd, 205);
    ed.Click(10, 50);
    ASSERT_EQ(ed.d.cur_tool->step, 1);
    ed.v->stereoType = 0;
    CadSetCursorPmod(vdToHandle(&ed.d), CadPoint3{90, 50, 0});
    const COLORREF want = CadColorGetRGB(c.shown);
    const int rgb = int((uint32_t(GetRValue(want)) << 16) | (uint32_t(GetGValue(want)) << 8) | GetBValue(want));
    EXPECT_GT(LitInEye(ed, 20, 45, 80, 55, rgb), 40) << "colour " << c.shown;
    ed.v->stereoType = -1;
  }
}

TEST(ToolViews, TheTransformedSelectionIsPreviewedInTheEyeView) {
  // A red line along y = 20 moved up by 50: in the eye picture the moved line
  // lies along window row 30, apart from the band from the base to the cursor.
  vdTestEditor ed;
  CEntLine* l = ed.d.AddLine(MPOINT{20, 20, 0}, MPOINT{60, 20, 0});
  ASSERT_TRUE(l);
  l->PutColor(1);
  vdRegen(&ed.d, nullptr, false);
  vdSelectEntity(&ed.d, l, 1);
  vdExecute(&ed.d, ed.wnd, 313);
  ed.Click(10, 20);
  ASSERT_EQ(ed.d.cur_tool->step, 1);
  ed.v->cursorModel = MPOINT{10, 70, 0};
  EXPECT_GT(LitInEye(ed, 25, 27, 55, 33, 0xFF0000), 20) << "the moved line, in its own colour (red)";
  EXPECT_GT(LitInEye(ed, 8, 35, 12, 75), 20) << "the band from the base point to the cursor";
}

// Lit pixels of one window row from x0 to x1.
int LitInRow(HWND wnd, int y, int x0, int x1) { return LitInWindow(wnd, x0, y, x1, y); }

TEST(ToolViews, MatchPropertiesPicksWithThePickBoxAndShowsItsWindow) {
  vdTestEditor ed;
  CEntLine* src = ed.d.AddLine(MPOINT{5, 90, 0}, MPOINT{15, 90, 0});
  CEntLine* in = ed.d.AddLine(MPOINT{60, 40, 0}, MPOINT{70, 40, 0});
  src->PutColor(1);
  in->PutColor(3);
  vdRegen(&ed.d, nullptr, false);
  vdExecute(&ed.d, ed.wnd, 5080);
  EXPECT_EQ(CadPlatWindowCursor(vdToHandle(ed.wnd)), 3) << "the pick box while the source is picked";
  ed.Click(10, 90);
  ASSERT_EQ(ed.d.cur_tool->step, 2);
  EXPECT_EQ(CadPlatWindowCursor(vdToHandle(ed.wnd)), 1) << "the tool's cross-hair for the targets";
  // An empty spot opens the window; its band is solid while the cursor lies
  // right of the first corner (window) and dotted left of it (crossing).
  ed.Click(50, 50);
  ASSERT_EQ(ed.d.cur_tool->step, 1);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 90, 80, 1);
  EXPECT_GE(LitInRow(ed.wnd, 50, 52, 88), 36) << "solid top edge of a window";
  vdOnMouseMove(&ed.d, ed.wnd, 0, 10, 80, 1);
  const int dotted = LitInRow(ed.wnd, 50, 12, 48);
  EXPECT_GE(dotted, 10) << "a crossing window is drawn";
  EXPECT_LE(dotted, 27) << "dotted";
  EXPECT_LE(LitInRow(ed.wnd, 50, 52, 88), 2) << "the window band was erased";
  // With Shift held the window removes from the selection, also where the
  // engine's Shift-adds setting would toggle the target in: it stays unchanged.
  const int saved = vdGlobalSettings().sel_shift_add;
  vdGlobalSettings().sel_shift_add = 1;
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(90, 20);
  vdSetKeyDown(VK_SHIFT, false);
  vdGlobalSettings().sel_shift_add = saved;
  EXPECT_EQ(in->m_color, 3);
  EXPECT_EQ(ed.d.cur_tool ? ed.d.cur_tool->step : -1, 2);
}

TEST(ToolViews, ToolsThatPickEntitiesShowThePickBox) {
  for (int tool : {5060, 319, 320, 5085, 5097, 5080}) {
    vdTestEditor ed;
    vdExecute(&ed.d, ed.wnd, tool);
    ASSERT_TRUE(ed.d.cur_tool) << tool;
    EXPECT_EQ(CadPlatWindowCursor(vdToHandle(ed.wnd)), 3) << tool;
  }
}

TEST(ToolViews, BreakPointsAreMarkedInGreenInTheEyeView) {
  vdTestEditor ed;
  CEntLine* l = ed.d.AddLine(MPOINT{10, 50, 0}, MPOINT{90, 50, 0});
  ASSERT_TRUE(l);
  vdRegen(&ed.d, nullptr, false);
  vdExecute(&ed.d, ed.wnd, 5060);
  ed.Click(50, 50);
  ed.RightClick(50, 50);  // confirms the line: the tool's own cursor again
  ASSERT_EQ(ed.d.cur_tool->step, 2);
  EXPECT_EQ(CadPlatWindowCursor(vdToHandle(ed.wnd)), 1);
  ed.Click(30, 50);
  ASSERT_EQ(ed.d.cur_tool->step, 1);
  EXPECT_GT(LitInEye(ed, 20, 40, 40, 60, 0x009600), 4) << "a green square at the first break point";
}

TEST(ToolViews, TheTrimToolsRectangleIsDottedWhenItCrosses) {
  vdTestEditor ed;
  vdExecute(&ed.d, ed.wnd, 319);
  ed.Click(50, 50);  // empty: a boundary window opens
  ASSERT_EQ(ed.d.cur_tool->step, 3);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 90, 80, 1);
  EXPECT_GE(LitInRow(ed.wnd, 50, 52, 88), 36) << "a window is solid";
  vdOnMouseMove(&ed.d, ed.wnd, 0, 10, 80, 1);
  const int crossing = LitInRow(ed.wnd, 50, 12, 48);
  EXPECT_GE(crossing, 10);
  EXPECT_LE(crossing, 27) << "a crossing window is dotted";
}

struct PromptSeen {
  static inline std::string prompt;
  static int Prompt(CadDwg, const char* text) {
    prompt = text;
    return 1;
  }
};

TEST(ToolViews, TheFilletRadiusPromptUsesTheHostsNumberFormat) {
  using Seen = PromptSeen;
  vdTestEditor ed;
  CadFilletSetRad(vdToHandle(&ed.d), 2.5);
  struct Case {
    const char *text, *shown;
  };
  for (const Case& c : {Case{"Radius <%.2f>:", "Radius <2.50>:"}, Case{"Radius <%g> (100%%):", "Radius <2.5> (100%):"},
                        Case{"Radius <%s>:", "Radius <2.5>:"}, Case{"Radius %f or %d:", "Radius 2.5 or %d:"}}) {
    CadSetString(40026, c.text);  // (the first of these starts the engine, which clears the events)
    CadOnEventPrompt(&Seen::Prompt);
    vdExecute(&ed.d, ed.wnd, 5085);
    ASSERT_EQ(vdToolPutValue(&ed.d, "R", 0), 1);
    EXPECT_EQ(Seen::prompt, c.shown) << c.text;
    vdExecute(&ed.d, ed.wnd, 911);
  }
  CadSetString(40026, "");
  CadOnEventPrompt(nullptr);
}

TEST(ToolViews, ThePolylineSoFarStaysOnTheWindowOfThePlainViewAsTheCursorMoves) {
  vdTestEditor ed;
  vdExecute(&ed.d, ed.wnd, 209);
  ed.Click(10, 50);
  MoveTool(ed, 30, 50);
  MoveTool(ed, 50, 50);
  ed.Click(50, 50);
  MoveTool(ed, 50, 20);
  MoveTool(ed, 80, 10);  // the band leaves both segments
  EXPECT_GE(LitInWindow(ed.wnd, 15, 49, 45, 51), 25) << "the first segment";
  ed.Click(50, 10);
  MoveTool(ed, 90, 60);
  MoveTool(ed, 90, 90);
  EXPECT_GE(LitInWindow(ed.wnd, 15, 49, 45, 51), 25) << "the first segment";
  EXPECT_GE(LitInWindow(ed.wnd, 49, 55, 51, 85), 25) << "the second segment (pixel rows 50 to 90)";
  // U takes its segment off with the vertex.
  EXPECT_EQ(ed.Put("U"), 1);
  MoveTool(ed, 90, 80);
  EXPECT_GE(LitInWindow(ed.wnd, 15, 49, 45, 51), 25) << "the first segment";
  EXPECT_LE(LitInWindow(ed.wnd, 49, 55, 51, 85), 2) << "the removed segment";
}

TEST(ToolViews, WhileVerticesAreAcquiredAClickNextToTheLastVertexAddsOne) {
  // Within two pixels a click repeats the last vertex in the plain view; while
  // vertices are acquired, and in a projected view, only the same point does.
  struct Case {
    int acquiring, target;
    size_t made;
  } const cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 2, 1}};
  for (const Case& c : cases) {
    vdTestEditor ed;
    CadVASetActive(vdToHandle(&ed.d), c.acquiring, 0, c.acquiring);
    CadVAModuleSetDistance(vdToHandle(&ed.d), 1000);  // no vertex from the moving cursor
    vdExecute(&ed.d, ed.wnd, 209);
    ed.v->disp->SetDrawTarget(c.target);
    ed.Click(10, 50);
    ed.Click(11, 50);  // one pixel on
    ed.RightClick(11, 50);  // finishes with two vertices or more, else only ends
    ed.v->disp->SetDrawTarget(0);
    EXPECT_EQ(ed.Live().size(), c.made) << c.acquiring << " " << c.target;
  }
  // The length mode takes the cursor as a vertex when it is far enough from the
  // last one, but not while a zoom of the stereo view runs.
  for (int zooming : {0, 1}) {
    vdTestEditor ed;
    CadVASetActive(vdToHandle(&ed.d), 1, 0, 1);
    CadVAModuleSetDistance(vdToHandle(&ed.d), 5);
    vdExecute(&ed.d, ed.wnd, 209);
    ed.Click(10, 50);
    ed.Click(20, 50);
    ed.v->stereoZooming = zooming;
    vdOnMouseMove(&ed.d, ed.wnd, 0, 30, 50, 1);
    ed.v->stereoZooming = 0;
    MPOINT last{};
    ASSERT_EQ(CadToolPolylineGetLastVer(vdToHandle(&ed.d), &last.x), 1);
    EXPECT_NEAR(last.x, zooming ? 20 : 30, 1e-9) << zooming;
  }
}

}  // namespace

namespace {

// The preview of an entity drawn into an eye view on a paper page takes the paper's
// foreground for the colour 7 and for by layer on a layer of colour 7, as the
// paper shows them; other colours are their own.
TEST(ToolViews, AnEyePreviewOnAPaperPageDrawsColourSevenInThePapersForeground) {
  vdTestEditor ed;
  CPage* sheet = ed.d.AddPageNamed("Sheet", 255, 1, 420, 297);
  ASSERT_NE(sheet, nullptr);
  ed.d.SetCurPage(sheet);
  const double r[4] = {0, 100, 100, 0};
  vdViewRect(&ed.d, ed.wnd, r, 0);
  ASSERT_TRUE(vdIsPaperPage(&ed.d));
  ASSERT_NE(vdGetColorRGB(259), vdGetColorRGB(7));
  ed.d.GetCurLayer()->m_color = 7;
  struct Case {
    int colour, shown;
  } cases[] = {{7, 259}, {256, 259}, {3, 3}};
  for (const Case& c : cases) {
    CEntLine* line = static_cast<CEntLine*>(ed.d.AddLine({10, 50, 0}, {90, 50, 0}));
    ASSERT_NE(line, nullptr);
    line->m_color = int16_t(c.colour);
    gls::Context* gl = gls::CreateSoftware(100, 100);
    gls::MakeCurrent(gl);
    gls::ClearColor(0.5, 0.5, 0.5, 1);  // grey paper: the paper's black foreground shows on it
    gls::Clear(gls::kColorBuffer);
    const int target = ed.v->disp->GetDrawTarget();
    ed.v->disp->SetDrawTarget(1);
    line->Move(ed.v->disp, 0, 0, 0);  // the preview of a move by nothing
    ed.v->disp->SetDrawTarget(target);
    int w = 0, h = 0, lit = 0;
    const uint32_t* px = gls::Pixels(gl, &w, &h);
    const COLORREF want = vdGetColorRGB(unsigned(c.shown));
    const uint32_t argb = (uint32_t(GetRValue(want)) << 16) | (uint32_t(GetGValue(want)) << 8) | GetBValue(want);
    for (int i = 0; i < w * h; ++i) lit += (px[i] & 0xFFFFFF) == argb;

    gls::MakeCurrent(nullptr);
    gls::Destroy(gl);
    EXPECT_GT(lit, 20) << "colour " << c.colour;
  }
}

}  // namespace

namespace {

// The cursor over the picture, drawn straight onto the window or put together
// with it off screen first (cursor mode 2): the window shows the cross-hair
// either way and the kept picture never holds it.
TEST(ToolViews, TheCursorReachesTheWindowInBothCursorModes) {
  const int before = CadGetParam(32);
  for (int mode : {1, 2}) {
    vdTestEditor ed;
    CadSetParam(32, mode);
    CadWinPaint(vdToHandle(&ed.d), vdToHandle(ed.wnd));
    ASSERT_NE(ed.v->backMono, nullptr);
    vdSetPending(ed.wnd, kPendingMouseMove, 0);
    vdOnMouseMove(&ed.d, ed.wnd, 0, 40, 60, 1);
    EXPECT_GE(LitInWindow(ed.wnd, 40, 0, 40, 99), 20) << "mode " << mode << ": the cross-hair's upright";
    HDC mem = vdCreateBitmapDC(ed.v->backMono);
    int inPicture = 0;
    for (int y = 0; y < 100; ++y) inPicture += (GetPixel(mem, 40, y) & 0xFFFFFF) != 0;
    DeleteDC(mem);
    EXPECT_EQ(inPicture, 0) << "mode " << mode;
    EXPECT_EQ(ed.v->backCursor != nullptr, mode == 2) << "mode " << mode;
  }
  CadSetParam(32, before);
}

}  // namespace

namespace {

// Red 1 and green 3 in the palette (palette values hold red in their low byte).
class TransformPreview : public host_view_test::HostView {
 protected:
  void SetUp() override {
    HostView::SetUp();
    red_ = CadSetColor(1, 0x0000FF);
    green_ = CadSetColor(3, 0x00FF00);
  }
  void TearDown() override {
    CadSetColor(1, red_);
    CadSetColor(3, green_);
    HostView::TearDown();
  }
  uint32_t red_ = 0, green_ = 0;
};

}  // namespace

// The transform tools preview the selection in the plain view with each entity
// in its own colour (by layer: its layer's), as in the eye views.
TEST_F(TransformPreview, ShowsTheSelectionInItsOwnColoursInThePlainView) {
  using host_view_test::Rgb;
  CadEnt own = CadAddLine(d_, 20, 20, 0, 60, 20, 0);
  CadEnt byLayer = CadAddLine(d_, 20, 10, 0, 60, 10, 0);
  CadEntityPutColor(own, 1);
  CadEntityPutColor(byLayer, 256);
  CadLayerPutColor(CadGetCurLayer(d_), 3);
  CadRegen(d_);
  CadSelectEntity(d_, own, 1);
  CadSelectEntity(d_, byLayer, 1);
  CadExecute(d_, wnd_, 313);
  Click(10, 20);
  ASSERT_EQ(CadCmdGetStep(d_, 313), 1);
  // Moved up by 50: the lines at model y 70 and 60.
  const host_view_test::Picture p = Plain(10, 70);
  int ownPixels = 0, layerPixels = 0;
  for (int x = 25; x <= 55; ++x) {
    ownPixels += p.At(x, 30) == Rgb(255, 0, 0);
    layerPixels += p.At(x, 40) == Rgb(0, 255, 0);
  }
  EXPECT_GT(ownPixels, 20) << "the red line, red";
  EXPECT_GT(layerPixels, 20) << "the by-layer line, in its layer's green";
  CadExecute(d_, wnd_, 911);
}

// A grip dragged in the plain view shows its entity as it would be, in the
// entity's colour.
TEST_F(TransformPreview, AGripDragShowsItsEntityInItsColour) {
  using host_view_test::Rgb;
  CadEnt line = CadAddLine(d_, 20, 50, 0, 80, 50, 0);
  CadEntityPutColor(line, 1);
  CadRegen(d_);
  Click(50, 50);
  Click(80, 50);  // on the end grip: the drag starts
  const host_view_test::Picture p = Plain(80, 80);
  // The line from (20, 50) to the cursor at (80, 80): window rows 42 and 28 at x 35 and 65.
  EXPECT_GT(p.Near(35, 42, 1, Rgb(255, 0, 0)), 0) << "the dragged line, red";
  EXPECT_GT(p.Near(65, 28, 1, Rgb(255, 0, 0)), 0) << "the dragged line, red";
  RightClick(80, 80);
}

// While the scale tool waits for the new length, the reference segment from the
// base point to the first reference point stays shown in the plain view, in the
// cursor's colour (palette 256) as in the eye views.
TEST_F(TransformPreview, TheScaleReferenceSegmentIsDrawnInTheCursorColour) {
  using host_view_test::Rgb;
  const uint32_t cursorBefore = CadSetColor(256, 0xFFC800);  // red 0, green 200, blue 255
  CadEnt line = CadAddLine(d_, 120, 10, 0, 160, 10, 0);
  CadRegen(d_);
  CadSelectEntity(d_, line, 1);
  CadExecute(d_, wnd_, 315);
  Click(20, 50);  // base point
  Click(80, 50);  // first reference point
  ASSERT_EQ(CadCmdGetStep(d_, 315), 2);
  const host_view_test::Picture p = Plain(150, 80);
  int shown = 0;
  for (int x = 25; x <= 75; ++x) shown += p.Near(x, 50, 1, Rgb(0, 200, 255)) > 0;
  EXPECT_GT(shown, 45) << "the reference segment in the cursor's colour";
  CadExecute(d_, wnd_, 911);
  CadSetColor(256, cursorBefore);
}

// The angle tool's arc in the plain view is drawn on display points: with the
// view tilted about its x axis the arc from the first arm to the cursor is a
// circle of a fifth of their display distance, as the running value beside the
// cursor is measured, not the tilted image of a circle in the drawing's plan.
TEST(ToolViews, TheAngleToolsArcFollowsTheDisplayInATiltedPlainView) {
  vdTestEditor ed;
  TurnView(ed, 1, kVdPi / 3);  // tilted 60 degrees about the x axis
  vdExecute(&ed.d, ed.wnd, 5064);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "20,20,0", 0), 1);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "90,20,0", 0), 1);
  ASSERT_EQ(ed.d.cur_tool->step, 1);
  const MPOINT vertex{20, 20, 0}, cursor{20, 120, 0};
  MoveTool(ed, cursor.x, cursor.y);
  CDisplay* disp = ed.v->disp;
  const MPOINT dv = disp->CoordModelToDisp(vertex), dc = disp->CoordModelToDisp(cursor);
  const double rad = std::hypot(dc.x - dv.x, dc.y - dv.y) / 5, h = std::sqrt(0.5);
  const POINT on = disp->CoordDispToWin(MPOINT{dv.x + rad * h, dv.y + rad * h, dv.z});
  // Where the tilted circle of the drawing's plan would pass at 45 degrees.
  const POINT plan = disp->CoordDispToWin(disp->CoordModelToDisp(MPOINT{20 + 20 * h, 20 + 20 * h, 0}));
  ASSERT_GT(std::abs(on.x - plan.x), 4);
  HDC dcw = GetDC(ed.wnd);
  ASSERT_TRUE(dcw);
  const int before_on = LitInWindow(ed.wnd, on.x - 1, on.y - 1, on.x + 1, on.y + 1);
  const int before_plan = LitInWindow(ed.wnd, plan.x - 1, plan.y - 1, plan.x + 1, plan.y + 1);
  ed.d.cur_tool->PaintGraphics(dcw);
  ReleaseDC(ed.wnd, dcw);
  EXPECT_GT(LitInWindow(ed.wnd, on.x - 1, on.y - 1, on.x + 1, on.y + 1), before_on);
  EXPECT_EQ(LitInWindow(ed.wnd, plan.x - 1, plan.y - 1, plan.x + 1, plan.y + 1), before_plan);
}

// The circle tool's band in the plain view is a circle of the display: with the
// view tilted about its x axis the circle from the centre to the cursor has
// their display distance as radius, not the tilted image of a circle of their
// distance in the drawing's plan. The same holds for the circle through two
// ends of a diameter and for the three-point circle.
TEST(ToolViews, TheCircleToolsBandIsACircleOfTheDisplayInATiltedPlainView) {
  struct Case {
    int command;
    const char* first;
    const char* second;  // null: none
    MPOINT cursor;
  } cases[] = {{220, "50,50,0", nullptr, {50, 90, 0}},
               {223, "50,50,0", nullptr, {50, 90, 0}},
               {224, "50,50,0", "30,70,0", {50, 90, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    vdTestEditor ed;
    TurnView(ed, 1, kVdPi / 3);
    vdExecute(&ed.d, ed.wnd, k.command);
    ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), k.first, 0), 1);
    if (k.second) ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), k.second, 0), 1);
    CDisplay* disp = ed.v->disp;
    const MPOINT a = disp->CoordModelToDisp(MPOINT{50, 50, 0}), b = disp->CoordModelToDisp(k.cursor);
    // The display circle: about the first point through the cursor; on the
    // diameter between them; through the three points.
    MPOINT centre = a;
    double rad = std::hypot(b.x - a.x, b.y - a.y);
    if (k.command == 223) {
      centre = MPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2, a.z};
      rad /= 2;
    } else if (k.command == 224) {
      const MPOINT q = disp->CoordModelToDisp(MPOINT{30, 70, 0});
      ASSERT_TRUE(vdCircle3P(a.x, a.y, q.x, q.y, b.x, b.y, &centre.x, &centre.y, &rad));
    }
    const double h = std::sqrt(0.5);
    const POINT on = disp->CoordDispToWin(MPOINT{centre.x + rad * h, centre.y - rad * h, centre.z});
    const int before = LitInWindow(ed.wnd, on.x - 1, on.y - 1, on.x + 1, on.y + 1);
    MoveTool(ed, k.cursor.x, k.cursor.y);
    EXPECT_GT(LitInWindow(ed.wnd, on.x - 1, on.y - 1, on.x + 1, on.y + 1), before);
  }
}

// The arc tool's cross at a computed centre is a horizontal and a vertical line
// of the display, also in a plain view turned about its z axis.
TEST(ToolViews, TheArcToolsCentreCrossStandsUprightInATurnedPlainView) {
  vdTestEditor ed;
  TurnView(ed, 3, kVdPi / 6);  // turned 30 degrees about the z axis
  vdExecute(&ed.d, ed.wnd, 235);  // start, end, radius
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "20,20,0", 0), 1);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "80,20,0", 0), 1);
  ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), "R", 0), 1);
  ASSERT_EQ(ed.d.cur_tool->step, 35);
  // The cursor 40 from the end: the centre 40 from both ends, left of the chord.
  const double turn = std::acos(60.0 / 80.0);
  const MPOINT centre{20 + 40 * std::cos(turn), 20 + 40 * std::sin(turn), 0};
  CDisplay* disp = ed.v->disp;
  const POINT w = disp->CoordDispToWin(disp->CoordModelToDisp(centre));
  ASSERT_GT(w.x, 10);
  ASSERT_LT(w.x, 90);
  ASSERT_GT(w.y, 10);
  ASSERT_LT(w.y, 90);
  ed.v->client = RECT{0, 0, 100, 100};  // as the window's last paint left it
  MoveTool(ed, 80, 60);
  for (const POINT& p : {POINT{w.x + 5, w.y}, POINT{w.x - 5, w.y}, POINT{w.x, w.y + 5}, POINT{w.x, w.y - 5}})
    EXPECT_GT(LitInWindow(ed.wnd, int(p.x), int(p.y), int(p.x), int(p.y)), 0) << p.x << "," << p.y;
}

namespace {

// A host's custom entity: a line 40 long whose start its data holds, drawn by the
// host and moved by the host.
void DrawHostBar(CadDwg, CadEnt e, int, CadDispList) {
  double at[2] = {0, 0};
  CadCustomGetData(e, at);
  CadDrawLine(at[0], at[1], 0, at[0] + 40, at[1], 0);
}
void MoveHostBar(CadDwg, CadEnt e, double dx, double dy, double) {
  double at[2] = {0, 0};
  CadCustomGetData(e, at);
  at[0] += dx;
  at[1] += dy;
  CadCustomPutData(e, at, int(sizeof at));
}

}  // namespace

// The move tool previews a custom entity the host draws as it previews the
// engine's own: in the plain view, in the entity's colour, and in the eyes,
// where it would go.
TEST_F(TransformPreview, ACustomEntityIsPreviewedInThePlainViewAndTheEyes) {
  CadOnEventCEntDisplay(&DrawHostBar);
  CadOnEventCEntMove(&MoveHostBar);
  const double at[2] = {20, 20};
  CadEnt bar = CadAddCustom(d_, 7, at, int(sizeof at));
  ASSERT_NE(bar, nullptr);
  CadEntityPutColor(bar, 1);
  CadRegen(d_);
  CadSelectEntity(d_, bar, 1);
  CadExecute(d_, wnd_, 313);
  Click(10, 20);
  ASSERT_EQ(CadCmdGetStep(d_, 313), 1);
  // Moved up by 50: the bar at model y 70 (window row 30), its data unchanged.
  const host_view_test::Picture plain = Plain(10, 70);
  const host_view_test::Picture eye = Eye(10, 70);
  int inPlain = 0, inEye = 0;
  for (int x = 25; x <= 55; ++x) {
    inPlain += plain.At(x, 30) == host_view_test::Rgb(255, 0, 0);
    inEye += eye.LitAcross(x, 30);
  }
  EXPECT_GT(inPlain, 20) << "the moved bar in the plain view, in its red";
  EXPECT_GT(inEye, 20) << "the moved bar in the eye";
  double now[2] = {0, 0};
  CadCustomGetData(bar, now);
  EXPECT_EQ(now[1], 20) << "a preview leaves the data as it was";
  CadExecute(d_, wnd_, 911);
  CadOnEventCEntDisplay(nullptr);
  CadOnEventCEntMove(nullptr);
}
