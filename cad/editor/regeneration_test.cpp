/*
 * Runs an editor object without its application window through regeneration, view navigation and
 * raw mouse or key input, then checks the display records and the view rectangle that result. Each
 * test owns an Editor, whose destructor body releases the view while the drawing member still
 * exists. Regeneration is judged through the record an entity points to in m_disp, navigation
 * through the view array in the order left, top, right, bottom. The mouse tests need a window of
 * known pixel size, because the expected model distances are computed from it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/entity.h"
#include "db/layer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

struct Editor {
  CDwgEdit d{0};
  ~Editor() { vdReleaseView(&d); }
  // The pointer goes stale once an update replaces the record, so it is fetched again after each
  // vdRegen unless the old record itself is the subject.
  CDispItem* Record(CEntity* e) { return static_cast<CDispItem*>(e->m_disp); }
};

TEST(Regeneration, ResolvesByLayerByBlockAndDefaultProperties) {
  Editor ed;
  CDwgEdit& d = ed.d;
  d.GetCurLayer()->m_color = 3;
  d.lw_default = 25;
  CEntLine* byLayer = d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* byBlock = d.AddLine({0, 5, 0}, {10, 5, 0});
  // Colour 256 takes the layer's 3; colour 0 gives 7 and lineweight -2 the drawing default of 25,
  // as no block encloses the line.
  byLayer->PutColor(256);
  byBlock->PutColor(0);
  byBlock->PutLineweight(-2);
  vdRegen(&d, nullptr, true);
  ASSERT_NE(ed.Record(byLayer), nullptr);
  EXPECT_EQ(ed.Record(byLayer)->color, 3);
  EXPECT_EQ(ed.Record(byBlock)->color, 7);
  EXPECT_EQ(ed.Record(byBlock)->lweight, 25);
  EXPECT_DOUBLE_EQ(ed.Record(byLayer)->emax.x, 10);
}

TEST(Regeneration, UpdateRebuildsOnlyModifiedEntitiesAndKeepsTheirHighlight) {
  Editor ed;
  CDwgEdit& d = ed.d;
  CEntLine* moved = d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntPoint* still = d.AddPoint({5, 5, 0});
  vdRegen(&d, nullptr, true);
  // The old pointers are kept for comparison: a modified entity gets a new record and the old one
  // is only marked erased, while an untouched entity keeps the same record.
  CDispItem* oldMoved = ed.Record(moved);
  CDispItem* oldStill = ed.Record(still);
  vdDisplayOf(&d)->SetHighlight(oldMoved, 1);
  moved->PutPoint2({20, 0, 0});
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(oldMoved->erased, 1);
  EXPECT_NE(ed.Record(moved), oldMoved);
  EXPECT_EQ(ed.Record(moved)->highlight, 1);
  EXPECT_DOUBLE_EQ(ed.Record(moved)->emax.x, 20);
  EXPECT_EQ(ed.Record(still), oldStill);
  // Erasing also counts as a modification, so a plain update is enough to detach the record.
  moved->Erase();
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(ed.Record(moved), nullptr);
}

TEST(ViewNavigation, ZoomKeepsThePointUnderThePointerAndPanMovesTheRectangle) {
  Editor ed;
  CDwgEdit& d = ed.d;
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 101, 51, nullptr, nullptr);
  vdEditView* v = vdViewOf(&d);
  v->wnd = wnd;
  const double r[4] = {0, 50, 100, 0};
  vdViewRect(&d, wnd, r, 0);
  vdZoomAt(&d, wnd, 0.5, 25, 25);  // pointer at model (~24.75, ~25.5)
  // Pixel rows count downwards and model y upwards, hence 51 - 25. A factor of 0.5 halves the
  // distance from the pointer to each edge, so the left edge goes from 0 to about 12.38 and the
  // right from 100 to about 62.38.
  double cx = 0 + 100.0 * 25 / 101, cy = 0 + 50.0 * (51 - 25) / 51;
  EXPECT_NEAR(v->view[0], cx - cx * 0.5, 1e-9);
  EXPECT_NEAR(v->view[2], cx + (100 - cx) * 0.5, 1e-9);
  EXPECT_NEAR(v->view[1], cy + (50 - cy) * 0.5, 1e-9);
  double before[4] = {v->view[0], v->view[1], v->view[2], v->view[3]};
  vdViewPan(&d, wnd, 3, -2);
  EXPECT_DOUBLE_EQ(v->view[0], before[0] + 3);
  EXPECT_DOUBLE_EQ(v->view[3], before[3] - 2);
  // Middle-button drag: the view moves against the pointer, in model units per pixel.
  const double r2[4] = {0, 50, 100, 0};
  vdViewRect(&d, wnd, r2, 0);
  vdOnMButtonDown(&d, wnd, MK_MBUTTON, 10, 10);
  vdOnMouseMove(&d, wnd, MK_MBUTTON, 20, 15, 1);
  vdOnMButtonUp(&d, wnd, 0, 20, 15);
  // The larger ratio applies to both axes: about 0.990 from the width against 0.980 from the
  // height. Ten pixels to the right therefore move the left edge to about -9.9.
  const double u = std::max(100.0 / 101, 50.0 / 51);  // model units per pixel
  EXPECT_DOUBLE_EQ(v->view[0], -10 * u);
  EXPECT_DOUBLE_EQ(v->view[1], 50 + 5 * u);
  EXPECT_EQ(v->panning, 0);
  // A move of one pixel does not pan.
  vdOnMButtonDown(&d, wnd, MK_MBUTTON, 10, 10);
  vdOnMouseMove(&d, wnd, MK_MBUTTON, 11, 11, 1);
  EXPECT_DOUBLE_EQ(v->view[0], -10 * u);
  vdOnMButtonUp(&d, wnd, 0, 11, 11);
  // Zoom previous walks back through the views saved at each pan start.
  vdZoomPrevious(&d, wnd);
  // The one-pixel drag saved a view at its button press too, so the first step back lands on the
  // same rectangle and only the second reaches 0.
  EXPECT_DOUBLE_EQ(v->view[0], -10 * u);
  vdZoomPrevious(&d, wnd);
  EXPECT_DOUBLE_EQ(v->view[0], 0);
  DestroyWindow(wnd);
}

TEST(EditorInput, NextInputPointReplacesTheClickAndForwardedKeysFeedKeyState) {
  Editor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = vdViewOf(&d);
  v->nextInput = MPOINT{7, 8, 9};
  v->nextInputPending = 1;
  vdOnLButtonDown(&d, nullptr, MK_LBUTTON, 3, 3);
  // A z of 9 cannot be read off the pixel (3, 3), so it shows that the pending point was used.
  EXPECT_DOUBLE_EQ(v->cursorModel.z, 9);
  EXPECT_EQ(v->nextInputPending, 0);
  v->ignoreNextClick = 1;
  vdOnLButtonDown(&d, nullptr, MK_LBUTTON, 3, 3);
  EXPECT_EQ(v->ignoreNextClick, 0);
  vdSetKeyDown(VK_SHIFT, true);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

}  // namespace

namespace {

TEST(EditorInput, AutoPanOnlyWhileSwitchedOn) {
  Editor ed;
  CDwgEdit& d = ed.d;
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
  vdEditView* v = vdViewOf(&d);
  v->wnd = wnd;
  const double r[4] = {0, 100, 100, 0};
  vdViewRect(&d, wnd, r, 0);
  vdOnMouseMove(&d, wnd, 0, 60, 60, 1);  // stores the cursor
  vdOnMouseMove(&d, wnd, 0, 2, 50, 1);   // in the border band, auto-pan off
  EXPECT_DOUBLE_EQ(v->view[0], 0);
  v->autoPanActive = 1;
  vdOnMouseMove(&d, wnd, 0, 60, 60, 1);
  // Copied before the next move, which stores a new cursor position.
  const MPOINT c = v->cursorDisp;
  vdOnMouseMove(&d, wnd, 0, 2, 50, 1);
  EXPECT_NEAR((v->view[0] + v->view[2]) / 2, c.x, 1e-9);  // recentred on the previous cursor
  EXPECT_EQ(v->skipNextMove, 1);
  DestroyWindow(wnd);
}

}  // namespace
