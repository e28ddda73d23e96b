// Where the tools draw their rubber bands and previews: XOR on the window in the
// plain view and in the 2D CAD window of a stereo editor, into the picture of
// an eye or projected view on each repaint there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "commands/test_editor.h"
#include "db/ent_line.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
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

TEST(ToolViews, LineAndPolylineBandsAreXorInTheCad2dWindowOfAStereoEditor) {
  for (int tool : {205, 209}) {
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

}  // namespace
