#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "editor/cmd_state.h"
#include "db/ucs.h"
#include "db/block.h"
#include "drafcore.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_context.h"
#include "editor/print_area.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

struct RegenEditor {
  CDwgEdit d{0};
  HWND wnd = nullptr;
  ~RegenEditor() {
    vdReleaseView(&d);
    DestroyWindow(wnd);
  }
  CDispItem* Record(CEntity* e) { return static_cast<CDispItem*>(e->m_disp); }
  // A block "b" of one line from (0, 0) to (1, 1); the line back.
  CEntLine* BlockMember(CBlock** block) {
    *block = d.AddBlockNamed("b", MPOINT{0, 0, 0});
    CEntLine* member = d.AddLine({0, 0, 0}, {1, 1, 0});
    (*block)->AddEntity(member);
    return member;
  }
  // A window of the given client size attached to the editor's view.
  vdEditView* WithWindow(int w, int h) {
    wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, w, h, nullptr, nullptr);
    vdEditView* v = vdViewOf(&d);
    v->wnd = wnd;
    return v;
  }
  // The same with the view showing the rectangle r (left, top, right, bottom).
  vdEditView* WithView(int w, int h, const double r[4]) {
    vdEditView* v = WithWindow(w, h);
    vdViewRect(&d, wnd, r, 0);
    return v;
  }
};

TEST(Regeneration, ResolvesByLayerByBlockAndDefaultProperties) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  d.GetCurLayer()->m_color = 3;
  d.lw_default = 25;
  CEntLine* byLayer = d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* byBlock = d.AddLine({0, 5, 0}, {10, 5, 0});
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
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CEntLine* moved = d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntPoint* still = d.AddPoint({5, 5, 0});
  vdRegen(&d, nullptr, true);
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
  moved->Erase();
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(ed.Record(moved), nullptr);
}

// The select-after-regeneration mark lasts one regeneration: an entity that an
// update leaves as it was drops it, so that rebuilding it later (after a move)
// does not highlight an entity that is no longer selected.
TEST(Regeneration, TheSelectMarkLastsOneRegenerationEvenForEntitiesLeftAsTheyWere) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CEntLine* line = d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* marked = d.AddLine({0, 5, 0}, {10, 5, 0});
  vdRegen(&d, nullptr, true);
  ASSERT_NE(ed.Record(line), nullptr);
  line->m_flags |= kEfSelectAfterRegen;
  marked->m_flags |= kEfSelectAfterRegen;
  marked->SetModified(1);
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(ed.Record(marked)->highlight, 1) << "a rebuilt entity takes the mark as its highlight";
  EXPECT_EQ(ed.Record(line)->highlight, 0);
  EXPECT_EQ(line->m_flags & kEfSelectAfterRegen, 0) << "the unchanged entity drops the mark too";
  line->PutPoint2({20, 0, 0});
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(ed.Record(line)->highlight, 0) << "a later rebuild highlights nothing";
}

// Heap bytes in use, small blocks and mapped ones.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

const double kUp[3] = {0, 0, 1};

// Entity i of a drawing of many, spread over 1000 units.
double Spread(int i, int k) { return (i * k) % 1000; }
void AddLineAt(CadDwg d, int i) { CadAddLine(d, Spread(i, 37), Spread(i, 91), 0, Spread(i, 37) + 7, Spread(i, 91) + 3, 0); }
void AddCircleAt(CadDwg d, int i) { CadAddCircleA(d, Spread(i, 37), Spread(i, 91), 0, 0.5 + (i % 95) / 10.0, kUp); }
void AddTextAt(CadDwg d, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "P%06d", i);
  const double at[3] = {Spread(i, 37), Spread(i, 91), 0}, dir[3] = {1, 0, 0};
  CadAddTextA(d, text, at, kUp, dir);
}

// The display records of a full regeneration take a bounded number of bytes
// per entity: a record and its primitives with the points they draw. The
// bounds sit well under what the records took when every primitive kept its
// eye points apart from its display points in a plain view.
TEST(Regeneration, DisplayMemoryPerEntityIsBounded) {
  struct Case {
    void (*add)(CadDwg, int);
    const char* name;
    double bytesPerEntity;
  };
  const Case cases[] = {{AddLineAt, "lines", 512}, {AddCircleAt, "circles", 3000}, {AddTextAt, "texts", 7 * 2000}};
  // One regeneration of each kind first: the generators' one-time work buffers
  // are not display memory.
  CadDwg warm = CadCreate(0);
  for (const Case& c : cases) c.add(warm, 1);
  CadExecute(warm, nullptr, 912);
  CadDelete(warm);
  constexpr int kCount = 4000;
  for (const Case& c : cases) {
    CadDwg d = CadCreate(0);
    for (int i = 0; i < kCount; ++i) c.add(d, i);
    const size_t before = HeapInUse();
    CadExecute(d, nullptr, 912);
    vdEnsureDisplayLists(vdDwg(d));  // as the first paint does
    const double perEntity = (double(HeapInUse()) - double(before)) / kCount;
    EXPECT_GE(vdDisplayOf(vdDwg(d))->CountPrimitives(), kCount) << c.name;
    EXPECT_LT(perEntity, c.bytesPerEntity) << c.name;
    CadDelete(d);
  }
}

// A drawing with no window (a converter saving it) keeps each entity's extents
// and none of its primitives; the first paint or pick builds them, and a window
// regenerates them whole.
TEST(Regeneration, WithNoWindowOnlyExtentsAreKeptUntilTheyAreDrawn) {
  CadDwg h = CadCreate(0);
  CDwgEdit* d = vdDwg(h);
  CDisplay* disp = vdDisplayOf(d);
  for (int i = 0; i < 50; ++i) {
    AddLineAt(h, i);
    AddCircleAt(h, i);
    AddTextAt(h, i);
  }
  CEntLine* line = d->AddLine({-40, -30, 0}, {1200, 5, 0});
  CadExecute(h, nullptr, 912);
  EXPECT_EQ(disp->CountPrimitives(), 0);
  EXPECT_TRUE(vdViewOf(d)->listsDeferred);
  auto* bare = static_cast<CDispItem*>(line->m_disp);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->bare);
  EXPECT_DOUBLE_EQ(bare->emin.x, -40);
  double lean[4], full[4];
  CadGetExtentRect(h, &lean[0], &lean[1], &lean[2], &lean[3]);
  EXPECT_DOUBLE_EQ(lean[0], -40);
  EXPECT_DOUBLE_EQ(lean[2], 1200);

  // An edit regenerated with no window stays lean and moves the extents.
  line->PutPoint2({1500, 5, 0});
  vdRegen(d, nullptr, false);
  EXPECT_EQ(disp->CountPrimitives(), 0);
  CadGetExtentRect(h, &lean[0], &lean[1], &lean[2], &lean[3]);
  EXPECT_DOUBLE_EQ(lean[2], 1500);

  vdEnsureDisplayLists(d);
  EXPECT_FALSE(vdViewOf(d)->listsDeferred);
  EXPECT_GE(disp->CountPrimitives(), 151);
  ASSERT_NE(line->m_disp, nullptr);
  EXPECT_FALSE(static_cast<CDispItem*>(line->m_disp)->bare);
  CadGetExtentRect(h, &full[0], &full[1], &full[2], &full[3]);
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(full[k], lean[k]) << k;

  // With a window every regeneration builds the full records.
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  vdViewOf(d)->wnd = wnd;
  CadExecute(h, nullptr, 912);
  EXPECT_GE(disp->CountPrimitives(), 151);
  EXPECT_FALSE(vdViewOf(d)->listsDeferred);
  vdViewOf(d)->wnd = nullptr;
  DestroyWindow(wnd);
  CadDelete(h);
}

// The records of a display, extents-only ones included.
int CountRecords(const CDisplay* disp) {
  int n = 0;
  for (const CVdObj* o = disp->layers.head; o; o = o->next)
    for (const CDispItem* it = static_cast<const CDispLayer*>(o)->first; it; it = it->next) ++n;
  return n;
}

void ExpectSameExtents(CadDwg a, CadDwg b, const char* when) {
  double ea[4], eb[4];
  CadGetExtentRect(a, &ea[0], &ea[1], &ea[2], &ea[3]);
  CadGetExtentRect(b, &eb[0], &eb[1], &eb[2], &eb[3]);
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(ea[k], eb[k]) << when << " " << k;
}

// A drawing that is only saved keeps the extents of a regeneration with no window
// per run of entities of a layer, not per entity: its page measures as with a record
// per entity (an off layer left out), an edit that shrinks the page shrinks it, and
// the first paint builds every entity's record, the selection highlighted.
TEST(Regeneration, ADrawingThatIsOnlySavedMeasuresItsPageAsWithARecordPerEntity) {
  CadDwg perEntity = CadCreate(0), runs = CadCreate(0);
  CadPutExtentsOnly(runs, 1);
  CEntLine* wide[2] = {};
  for (int k = 0; k < 2; ++k) {
    CadDwg h = k ? runs : perEntity;
    CadLayer layers[2] = {CadGetLayerByName(h, "0"), CadAddLayer(h, "SECOND", 2, 0, -1)};
    for (int i = 0; i < 120; ++i) {
      CadSetCurLayer(h, layers[(i / 7) % 2]);
      AddLineAt(h, i);
      AddCircleAt(h, i);
      AddTextAt(h, i);
    }
    wide[k] = vdDwg(h)->AddLine({-40, -30, 0}, {1200, 5, 0});
    CadLayer off = CadAddLayer(h, "OFF", 1, 0, -1);
    CadSetCurLayer(h, off);
    CadAddLine(h, -5000, -5000, 0, 5000, 5000, 0);
    CadLayerPutVisible(off, 0);
    CadExecute(h, nullptr, 912);
  }
  CDwgEdit* d = vdDwg(runs);
  ExpectSameExtents(perEntity, runs, "regenerated");
  double e[4];
  CadGetExtentRect(runs, &e[0], &e[1], &e[2], &e[3]);
  EXPECT_DOUBLE_EQ(e[0], -40);
  EXPECT_DOUBLE_EQ(e[2], 1200);
  EXPECT_LT(CountRecords(vdDisplayOf(d)), 60);
  EXPECT_GT(CountRecords(vdDisplayOf(vdDwg(perEntity))), 360);

  for (int k = 0; k < 2; ++k) {
    wide[k]->PutPoint2({600, 5, 0});
    vdRegen(vdDwg(k ? runs : perEntity), nullptr, false);
  }
  ExpectSameExtents(perEntity, runs, "after the edit");
  CadGetExtentRect(runs, &e[0], &e[1], &e[2], &e[3]);
  EXPECT_LT(e[2], 1200);

  for (int k = 0; k < 2; ++k) {
    CDwgEdit* dk = vdDwg(k ? runs : perEntity);
    vdSelectEntity(dk, wide[k], 1);
    vdEnsureDisplayLists(dk);
  }
  ExpectSameExtents(perEntity, runs, "painted");
  EXPECT_EQ(vdDisplayOf(d)->CountPrimitives(), vdDisplayOf(vdDwg(perEntity))->CountPrimitives());
  int withoutRecord = 0;
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* it = static_cast<CDispItem*>(static_cast<CEntity*>(o)->m_disp);
      if (!it || it->bare || it->entity != static_cast<CEntity*>(o)) ++withoutRecord;
    }
  EXPECT_EQ(withoutRecord, 0);
  ASSERT_NE(wide[1]->m_disp, nullptr);
  ASSERT_NE(wide[0]->m_disp, nullptr);
  EXPECT_NE(static_cast<CDispItem*>(wide[0]->m_disp)->highlight, 0);
  EXPECT_NE(static_cast<CDispItem*>(wide[1]->m_disp)->highlight, 0);
  CadDelete(perEntity);
  CadDelete(runs);
}

TEST(ViewNavigation, ZoomKeepsThePointUnderThePointerAndPanMovesTheRectangle) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = ed.WithWindow(101, 51);
  HWND wnd = ed.wnd;
  const double r[4] = {0, 50, 100, 0};
  vdViewRect(&d, wnd, r, 0);
  vdZoomAt(&d, wnd, 0.5, 25, 25);  // pointer at model (~24.75, ~25.5)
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
  EXPECT_DOUBLE_EQ(v->view[0], -10 * u);
  vdZoomPrevious(&d, wnd);
  EXPECT_DOUBLE_EQ(v->view[0], 0);
}

TEST(EditorInput, NextInputPointReplacesTheClickAndForwardedKeysFeedKeyState) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = vdViewOf(&d);
  v->nextInput = MPOINT{7, 8, 9};
  v->nextInputPending = 1;
  vdOnLButtonDown(&d, nullptr, MK_LBUTTON, 3, 3);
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

// While the auto-pan switch is on, a pointer in the border band (the frame
// percentage of the window, rounded) recentres the view on the previous cursor
// and skips the move that the warp causes; with the switch off nothing pans.
TEST(EditorInput, AutoPanOnlyWhileSwitchedOn) {
  struct Case {
    int perc, x, y;
    bool pans;
  } cases[] = {
      {10, 50, 150, true},  {10, 51, 150, false}, {10, 450, 150, false}, {10, 451, 150, true},
      {10, 250, 30, true},  {10, 250, 31, false}, {0, 0, 150, true},     {0, 1, 150, false},
      {0, 250, 0, true},    {0, 500, 150, false}, {-5, 0, 150, false},   {-5, 250, 0, false},
  };
  for (const Case& c : cases) {
    for (int active : {0, 1}) {
      RegenEditor ed;
      CDwgEdit& d = ed.d;
      vdEditView* v = ed.WithWindow(500, 300);
      HWND wnd = ed.wnd;
      const double r[4] = {0, 300, 500, 0};
      vdViewRect(&d, wnd, r, 0);
      v->autoPanPerc = 0;
      vdOnMouseMove(&d, wnd, 0, 200, 100, 1);  // stores the cursor
      const MPOINT before = v->cursorDisp;
      const double width = v->view[2] - v->view[0], left = v->view[0];
      v->autoPanPerc = c.perc;
      v->autoPanActive = active;
      vdOnMouseMove(&d, wnd, 0, c.x, c.y, 1);
      const std::string what = "perc " + std::to_string(c.perc) + " at " + std::to_string(c.x) + "," +
                               std::to_string(c.y) + " switch " + std::to_string(active);
      const bool pans = active && c.pans;
      EXPECT_EQ(v->skipNextMove, pans ? 1 : 0) << what;
      if (pans) {
        EXPECT_NEAR((v->view[0] + v->view[2]) / 2, before.x, 1e-9) << what;
        EXPECT_NEAR((v->view[1] + v->view[3]) / 2, before.y, 1e-9) << what;
        EXPECT_NEAR(v->view[2] - v->view[0], width, 1e-9) << what;  // shifted, not resized
        EXPECT_NEAR(v->cursorDisp.x, before.x, 1e-9) << what;      // this move's point is not stored
      } else {
        EXPECT_DOUBLE_EQ(v->view[0], left) << what;
      }
      v->autoPanActive = 0;
    }
  }
}

}  // namespace

namespace {

TEST(EditorInput, AcceleratorsRunTheirCommands) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  const double r[4] = {0, 100, 100, 0};
  vdEditView* v = ed.WithView(100, 100, r);
  HWND wnd = ed.wnd;
  vdOnKeyDown(&d, wnd, VK_ADD, 0);  // no accelerator yet: nothing
  EXPECT_DOUBLE_EQ(v->view[2] - v->view[0], 100);
  vdSetAccelerator(VK_ADD, 0, 103);
  vdOnKeyDown(&d, wnd, VK_ADD, 0);
  EXPECT_NEAR(v->view[2] - v->view[0], 100 / 1.3, 1e-9);
  vdSetAccelerator(VK_ADD, 0, 0);
}

}  // namespace

namespace {

TEST(EditorInput, CtrlDragOrbitsTheViewWhenEnabled) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  d.AddLine({0, 0, 0}, {10, 10, 5});
  vdRegen(&d, nullptr, true);
  vdEditView* v = ed.WithWindow(100, 100);
  HWND wnd = ed.wnd;
  vdOnLButtonDown(&d, wnd, MK_LBUTTON | MK_CONTROL, 50, 60);  // orbiting off: a click
  EXPECT_EQ(v->orbiting, 0);
  v->orbitEnabled = 1;
  vdOnLButtonDown(&d, wnd, MK_LBUTTON | MK_CONTROL, 50, 60);
  ASSERT_EQ(v->orbiting, 1);
  EXPECT_EQ(v->orbitMode, 3);  // inside the circle, away from the handles
  vdOnMouseMove(&d, wnd, MK_LBUTTON | MK_CONTROL, 50, 80, 1);
  EXPECT_EQ(v->viewKind, 30);
  EXPECT_GT(std::fabs(v->viewAngles[0]), 0.1);  // tilted about the screen's x axis
  vdOnLButtonUp(&d, wnd, 0, 50, 80);
  EXPECT_EQ(v->orbiting, 0);
  EXPECT_EQ(v->disp->view.noPlane, 0);
}

// The press picks the orbit mode: near a vertical handle (above or below the
// centre at the orbit radius) it turns about the screen's x axis, near a
// horizontal one about its y axis, else about the view axis outside the circle
// and freely inside it.
TEST(EditorInput, TheOrbitModeFollowsWhereThePressLies) {
  const struct {
    int x, y, mode;
  } cases[] = {
      {95, 20, 0},   // 5 pixels left of the centre, r (80) above it
      {89, 20, 2},   // 11 pixels left: off the handle, outside the circle
      {100, 180, 0}, // the bottom handle
      {20, 95, 1},   // the left handle, 5 pixels above the centre line
      {180, 100, 1}, // the right handle
      {130, 110, 3}, // inside, away from the handles
      {5, 5, 2},     // a corner: outside
  };
  for (const auto& c : cases) {
    RegenEditor ed;
    CDwgEdit& d = ed.d;
    d.AddLine({0, 0, 0}, {10, 10, 5});
    vdRegen(&d, nullptr, true);
    vdEditView* v = ed.WithWindow(200, 200);
    v->orbitEnabled = 1;
    vdOnLButtonDown(&d, ed.wnd, MK_LBUTTON | MK_CONTROL, c.x, c.y);
    ASSERT_EQ(v->orbiting, 1) << c.x << "," << c.y;
    EXPECT_EQ(v->orbitMode, c.mode) << c.x << "," << c.y;
    vdOnLButtonUp(&d, ed.wnd, 0, c.x, c.y);
    EXPECT_EQ(v->orbitMode, -1);
  }
}

// Ctrl with the right button drags a zoom about the centre: 5 pixels down do
// nothing, 30 pixels down zoom out by a tenth, 30 up zoom in.
TEST(EditorInput, ADragZoomWaitsForMoreThanFivePixels) {
  RegenEditor ed;
  const double r[4] = {0, 100, 100, 0};
  vdEditView* v = ed.WithView(100, 100, r);
  // The width of the view after a move to row y with Ctrl and the right button down.
  auto widthAfterDragTo = [&](int y) {
    vdOnMouseMove(&ed.d, ed.wnd, MK_RBUTTON | MK_CONTROL, 50, y, 1);
    return v->view[2] - v->view[0];
  };
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON | MK_CONTROL, 50, 50);
  EXPECT_NEAR(widthAfterDragTo(55), 100, 1e-9);
  EXPECT_NEAR(widthAfterDragTo(80), 110, 1e-6);
  EXPECT_NEAR(widthAfterDragTo(50), 110 * 0.9, 1e-6);
  vdOnRButtonUp(&ed.d, ed.wnd, 0, 50, 50);
  EXPECT_EQ(vdEditing().drag_zoom.on, 0);
}

}  // namespace

namespace {

TEST(Regeneration, PointStyleSymbolsExpandTheirBlockAtThePoint) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* symbol = d.AddBlockNamed("cross", MPOINT{0, 0, 0});
  ASSERT_NE(symbol, nullptr);
  CEntLine* member = d.AddLine({-1, 0, 0}, {1, 0, 0});
  member->PutColor(0);  // by block: the point's colour
  symbol->AddEntity(member);
  CPntStyle* style = d.AddPntStyleNamed("symbol", symbol->GetID(), 3, 0, 1, 1);
  ASSERT_NE(style, nullptr);
  style->m_flags = 1;
  style->m_blockId = symbol->GetID();
  style->m_blockScale = 3;
  CEntPoint* p = d.AddPoint({50, 20, 0});
  p->PutColor(5);
  p->m_styleId = int32_t(style->GetID());
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  auto* it = static_cast<CDispItem*>(p->m_disp);
  ASSERT_NE(it, nullptr);
  const CDispEntity* line = nullptr;
  for (const CDispEntity* q = it->first; q; q = q->next)
    if (q->type == kDispPolyline) line = q;
  ASSERT_NE(line, nullptr);
  EXPECT_DOUBLE_EQ(line->emin.x, 47);  // -1 x 3 + 50
  EXPECT_DOUBLE_EQ(line->emax.x, 53);
  EXPECT_EQ(line->color, 5);
  EXPECT_EQ(line->ownProps, 1);
  ASSERT_NE(member->m_disp, nullptr);  // the member's own record, where the block defines it
  EXPECT_DOUBLE_EQ(static_cast<CDispItem*>(member->m_disp)->emin.x, -1);
}

// A reference whose array or nested blocks would draw more than an entity may
// (a damaged or hostile file: 32767 x 32767 cells, references of references many
// deep) draws up to the budget and the rest is cut; one within it draws in full.
TEST(Regeneration, AReferenceDrawsAtMostItsBudgetOfMembers) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  auto primitives = [](CEntity* e) {
    int n = 0;
    for (const CDispEntity* q = e->m_disp ? static_cast<CDispItem*>(e->m_disp)->first : nullptr; q; q = q->next) ++n;
    return n;
  };
  auto insert = [&](CBlock* b, uint32_t rows, uint32_t cols) {
    vdInsertParams p;
    p.block_id = b->GetID();
    p.rows = rows;
    p.cols = cols;
    p.row_dist = p.col_dist = 2;
    return d.AddInsBlock(p);
  };
  CBlock* line = d.AddBlockNamed("line", MPOINT{0, 0, 0});
  line->AddEntity(d.AddLine({0, 0, 0}, {1, 0, 0}));
  // Three levels of ten references each over the line: a thousand lines.
  CBlock* level = line;
  for (const char* name : {"ten", "hundred", "thousand"}) {
    CBlock* up = d.AddBlockNamed(name, MPOINT{0, 0, 0});
    for (int i = 0; i < 10; ++i) up->AddEntity(insert(level, 1, 1));
    level = up;
  }
  CEntInsBlock* small = insert(line, 3, 4);
  CEntInsBlock* array = insert(line, 100, 100);
  CEntInsBlock* nested = insert(level, 1, 1);
  const long long budget = vdEditing().member_budget;
  vdEditing().member_budget = 50;
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  vdEditing().member_budget = budget;
  EXPECT_EQ(12, primitives(small));
  EXPECT_GT(primitives(array), 0);
  EXPECT_LE(primitives(array), 50);
  EXPECT_GT(primitives(nested), 0);
  EXPECT_LE(primitives(nested), 50);
  // With the engine's budget the nested references draw all their thousand lines.
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  EXPECT_EQ(1000, primitives(nested));
  EXPECT_EQ(10000, primitives(array));
}

// The display's layer lists follow the layer table: its order by level after a
// sort, and its visibility by both hiding switches (also of deleted layers).
TEST(Regeneration, LayerOrderAndVisibilityReachTheDisplay) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  ed.WithWindow(200, 100);
  CLayer* low = d.AddLayerNamed("Low", 1, 0, -3);
  CLayer* high = d.AddLayerNamed("High", 2, 0, -3);
  vdRegen(&d, nullptr, true);
  CDisplay* disp = vdViewOf(&d)->disp;
  auto order = [&] {
    std::vector<uint32_t> ids;
    for (CVdObj* o = disp->layers.head; o; o = o->next) ids.push_back(o->GetID());
    return ids;
  };
  auto shown = [&](const CLayer* l) {
    for (CVdObj* o = disp->layers.head; o; o = o->next)
      if (o->GetID() == l->GetID()) return static_cast<CDispLayer*>(o)->off == 0;
    return false;
  };
  low->m_level = 10;
  high->m_level = 30;
  d.GetLayerByID(kVdIdStandard)->m_level = 20;
  d.SortLayers();
  const std::vector<uint32_t> want = {high->GetID(), d.GetLayerByID(kVdIdStandard)->GetID(), low->GetID()};
  EXPECT_EQ(want, order()) << "higher levels first, without a full regeneration";
  high->m_flags |= kLayHidden2;
  vdSyncLayerDisplay(&d);
  EXPECT_FALSE(shown(high)) << "the second hiding switch hides the layer";
  EXPECT_TRUE(shown(low));
  d.ToggleAllLayers(low);  // on: every layer off
  EXPECT_FALSE(shown(low));
  EXPECT_FALSE(shown(d.GetLayerByID(kVdIdStandard)));
  d.ToggleAllLayers(low);  // off: every layer on, both switches cleared
  EXPECT_TRUE(shown(high));
  EXPECT_TRUE(shown(low));
  EXPECT_EQ(0, high->m_flags & (kLayOff | kLayHidden2));
}

// The current coordinate system reaches the display, which measures and draws its
// cursor in it.
TEST(Regeneration, TheCurrentUcsReachesTheDisplay) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  ed.WithWindow(200, 100);
  vdRegen(&d, nullptr, true);
  CCADUCS* turned = d.AddUCSAxes("Turned", {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ASSERT_NE(turned, nullptr);
  ASSERT_EQ(turned, d.SetCurUCS(turned));
  const CView3D& view = vdViewOf(&d)->disp->view;
  const MPOINT w = view.UcsToWorld(MPOINT{1, 0, 0});
  EXPECT_NEAR(10, w.x, 1e-12);
  EXPECT_NEAR(21, w.y, 1e-12);
  d.SetCurUCS(d.GetUCSByID(kVdIdStandard));
  EXPECT_NEAR(1, view.UcsToWorld(MPOINT{1, 0, 0}).x, 1e-12);
}

// The style's draw mode decides what a styled point shows (bit 0 the symbol, bit 1
// the label); its flags byte (snapping off, fixed) draws nothing.
TEST(Regeneration, PointStyleDrawModeChoosesSymbolAndLabel) {
  struct Case {
    int mode, flags;
    bool symbol, label;
  } const cases[] = {{3, 0, true, true}, {1, 0, true, false}, {2, 0, false, true},
                     {0, 3, false, false}, {0, 2, false, false}, {1, 2, true, false}};
  for (const Case& c : cases) {
    RegenEditor ed;
    CDwgEdit& d = ed.d;
    CBlock* symbol = d.AddBlockNamed("cross", MPOINT{0, 0, 0});
    CEntLine* member = d.AddLine({-1, 0, 0}, {1, 0, 0});
    symbol->AddEntity(member);
    CPntStyle* style = d.AddPntStyleNamed("dressed", symbol->GetID(), 3, 0, 1, 1);
    ASSERT_NE(style, nullptr);
    style->m_blockId = symbol->GetID();
    style->m_blockScale = 3;
    style->m_textHeight = 2;
    style->m_flags = uint8_t(c.flags);
    style->PutDrawMode(c.mode);
    CEntPoint* p = d.AddPoint({50, 20, 0});
    p->m_styleId = int32_t(style->GetID());
    p->PutText("H12");
    p->m_textOff[0] = 20;
    p->m_textOff[1] = 0;
    vdRegen(&d, nullptr, true);
    vdEnsureDisplayLists(&d);
    auto* it = static_cast<CDispItem*>(p->m_disp);
    ASSERT_NE(it, nullptr);
    bool symbol_seen = false, label_seen = false;
    for (const CDispEntity* q = it->first; q; q = q->next) {
      if (q->type == kDispPolyline && q->emin.x == 47 && q->emax.x == 53) symbol_seen = true;
      if (q->emin.x >= 69.5) label_seen = true;  // at the point plus the label offset
    }
    EXPECT_EQ(symbol_seen, c.symbol) << "draw mode " << c.mode << ", flags " << c.flags;
    EXPECT_EQ(label_seen, c.label) << "draw mode " << c.mode << ", flags " << c.flags;
    EXPECT_FLOAT_EQ(p->m_symbolSize, 2) << "the point keeps the style's size it was drawn with";
  }
}

}  // namespace

namespace {

// A block reference on a layer that is off still prints its members that lie
// on layers that are on; the entities of the off layer itself do not print.
TEST(Regeneration, AReferenceOnAnOffLayerPrintsItsMembersOnLayersThatAreOn) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CLayer* off = d.AddLayerNamed("Off", 1, kVdIdContinuous, -3);
  CLayer* on = d.AddLayerNamed("On", 3, kVdIdContinuous, -3);
  // The frame gives the printed page its extents.
  d.SetCurLayerByID(on->GetID());
  d.AddLine({0, 0, 0}, {300, 100, 0});
  CBlock* block = d.AddBlockNamed("cross", MPOINT{0, 0, 0});
  block->AddEntity(d.AddLine({0, 100, 0}, {100, 0, 0}));
  d.SetCurLayerByID(off->GetID());
  vdInsertParams p;
  p.block_id = block->GetID();
  p.point = MPOINT{150, 0, 0};
  p.point_typed = 1;
  CEntInsBlock* ref = d.AddInsBlock(p);
  CEntLine* plain = d.AddLine({0, 50, 0}, {300, 50, 0});
  d.SetCurLayerByID(on->GetID());
  off->m_flags |= kLayOff;
  auto inked = [&] {
    vdRegen(&d, nullptr, true);
    CadHdc page = CadPlatCreateSurfaceDC(400, 400);
    EXPECT_EQ(vdPrintOnto(&d, vdDc(page)), 1);
    int w = 0, h = 0;
    const std::uint32_t* px = vdTargetPixels(vdDc(page), &w, &h);
    int n = 0;
    for (int i = 0; px && i < w * h; ++i) n += (px[i] & 0xFFFFFF) != (px[0] & 0xFFFFFF);
    CadPlatDeleteDC(page);
    return n;
  };
  const int withReference = inked();
  ref->Erase();
  const int frameOnly = inked();
  EXPECT_GT(frameOnly, 0);
  EXPECT_GT(withReference, frameOnly + frameOnly / 4) << "the member of the reference is printed";
  plain->Erase();
  EXPECT_EQ(inked(), frameOnly) << "the line of the off layer is not printed";
}

// The entities of an external reference's drawing are shown as that drawing
// shows them: by block (in model space) in colour 7 with the default lineweight,
// by layer in the colour of their own layer, layer 0 included; the reference's
// colour, lineweight and layer do not reach them.
TEST(Regeneration, AnExternalDrawingShowsItsEntitiesWithTheirOwnProperties) {
  const std::string path = testing::TempDir() + "xref_props_" + std::to_string(::getpid()) + ".vec";
  {
    CadDwg x = CadCreate(0);
    CadLayerPutColor(CadGetCurLayer(x), 5);
    CadEnt byBlock = CadAddLine(x, 0, 0, 0, 10, 0, 0);
    CadEntityPutColor(byBlock, 0);
    CadEntityPutLineweight(byBlock, -2);
    CadEntityPutColor(CadAddLine(x, 0, 5, 0, 10, 5, 0), 256);
    CadSetCurLayer(x, CadAddLayer(x, "Gone", 2, 0, -3));
    CadAddLine(x, 0, 9, 0, 10, 9, 0);
    ASSERT_EQ(CadFileSaveAs(x, nullptr, path.c_str()), 1);
    CadDelete(x);
  }
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  d.lw_default = 25;
  d.GetCurLayer()->m_color = 1;
  CadEnt ref = CadAddXref(vdToHandle(&d), path.c_str(), 100, 0, 0, 1, 0);
  ASSERT_NE(ref, nullptr);
  CadEntityPutColor(ref, 3);
  CadEntityPutLineweight(ref, 50);
  auto shown = [&] {
    vdRegen(&d, nullptr, true);
    vdEnsureDisplayLists(&d);
    std::vector<std::pair<int, int>> seen;  // colour and lineweight of each primitive
    const CDispItem* it = ed.Record(vdEntity(ref));
    for (const CDispEntity* p = it ? it->first : nullptr; p; p = p->next) seen.emplace_back(p->color, p->lweight);
    return seen;
  };
  const std::vector<std::pair<int, int>> all = {{7, 25}, {5, 25}, {2, 25}};
  EXPECT_EQ(shown(), all);
  // A layer deleted in the referenced drawing is not shown.
  CDwgEdit* xd = vdEditorOf(vdGetXrefByID(static_cast<CEntInsBlock*>(vdEntity(ref))->GetXrefID())->GetDrawing());
  xd->layers()->GetByName("Gone")->SetDeleted(1);
  const std::vector<std::pair<int, int>> kept = {{7, 25}, {5, 25}};
  EXPECT_EQ(shown(), kept);
  std::remove(path.c_str());
}

// A member of a block definition that changes raises the blocks-changed flag
// instead of its own modified mark; the next update rebuilds its record, so its
// extents are those of its new geometry.
TEST(Regeneration, AnUpdateRebuildsTheRecordsOfChangedBlockMembers) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* block = nullptr;
  CEntLine* member = ed.BlockMember(&block);
  ASSERT_TRUE(member->IsInBlock());
  vdRegen(&d, nullptr, true);
  ASSERT_NE(ed.Record(member), nullptr);
  member->PutPoint2({20, 0, 0});
  EXPECT_FALSE(member->IsModified()) << "a member is not marked itself";
  vdRegen(&d, nullptr, false);
  ASSERT_NE(ed.Record(member), nullptr);
  EXPECT_DOUBLE_EQ(ed.Record(member)->emax.x, 20);
  CDispItem* before = ed.Record(member);
  member->Erase();
  vdRegen(&d, nullptr, false);
  EXPECT_EQ(before->erased, 1) << "an erased member's record goes";
  EXPECT_EQ(ed.Record(member), nullptr);
}

TEST(Regeneration, WhileABlockIsEditedOnlyItsMembersAreShown) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* block = nullptr;
  CEntLine* member = ed.BlockMember(&block);
  CEntLine* other = d.AddLine({5, 5, 0}, {6, 6, 0});
  d.edit_block = block;
  vdRegen(&d, nullptr, false);  // always full while editing a block
  EXPECT_NE(member->m_disp, nullptr);
  EXPECT_EQ(other->m_disp, nullptr);
  d.edit_block = nullptr;
  vdRegen(&d, nullptr, true);
  EXPECT_NE(other->m_disp, nullptr);
}

}  // namespace

namespace {

TEST(ViewNavigation, PageStepsWalkThePagesAndStopAtTheEnds) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  CPage* first = d.GetCurPage();
  ASSERT_NE(first, nullptr);
  CPage* second = d.AddPageNamed("Layout", 5, 1, 210, 297);
  ASSERT_NE(second, nullptr);
  vdPageStep(&d, nullptr, 121);
  EXPECT_EQ(d.GetCurPage(), second);
  vdPageStep(&d, nullptr, 121);  // no page after the last
  EXPECT_EQ(d.GetCurPage(), second);
  vdPageStep(&d, nullptr, 123);
  EXPECT_EQ(d.GetCurPage(), first);
}

}  // namespace

namespace {

TEST(EditorInput, StereoWheelWithShiftMovesTheFloatingMarkInHeight) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = vdViewOf(&d);
  v->stereoType = 3;
  v->cursorModel = MPOINT{1, 2, 10};
  vdOnMouseWheel(&d, nullptr, MK_SHIFT, -120, 0, 0);  // one notch towards the user
  EXPECT_DOUBLE_EQ(v->cursorModel.z, 10.5);
  vdOnMouseWheel(&d, nullptr, MK_SHIFT | MK_CONTROL, 240, 0, 0);  // Ctrl: a tenth
  EXPECT_DOUBLE_EQ(v->cursorModel.z, 10.4);
  EXPECT_DOUBLE_EQ(vdDisplayOf(&d)->GetDispZ(), 10.4);
  vdDrawingState(&d)->lock_z = 1;
  vdOnMouseWheel(&d, nullptr, MK_SHIFT, -120, 0, 0);
  EXPECT_DOUBLE_EQ(v->cursorModel.z, 10.4);
}

}  // namespace

namespace {

// Alt with the wheel sizes the mono blend window by the sign of the turn; a
// locked height holds the blend as it holds the height.
TEST(EditorInput, AltWheelSizesTheMonoBlendBySignUnlessTheHeightIsLocked) {
  RegenEditor ed;
  vdEditView* v = vdViewOf(&ed.d);
  v->stereoType = 3;
  const std::filesystem::path settings =
      std::filesystem::temp_directory_path() / ("blend_wheel_" + std::to_string(getpid()) + ".ini");
  ed.d.settings_path = settings.string();
  vdSetKeyDown(VK_MENU, true);
  struct Case {
    int locked, delta, blend;
  } cases[] = {{0, 120, 26}, {0, -240, 24}, {0, 0, 25}, {1, 120, 25}, {1, -120, 25}};
  for (const Case& c : cases) {
    v->monoBlend = 25;
    vdDrawingState(&ed.d)->lock_z = c.locked;
    v->cursorModel = MPOINT{1, 2, 10};
    vdOnMouseWheel(&ed.d, nullptr, MK_SHIFT, c.delta, 0, 0);
    EXPECT_EQ(v->monoBlend, c.blend) << c.locked << " " << c.delta;
    EXPECT_DOUBLE_EQ(v->cursorModel.z, 10) << c.locked << " " << c.delta;
  }
  vdSetKeyDown(VK_MENU, false);
  std::filesystem::remove(settings);
}

int PlainEye(void*, int, double x, double y, double, double* ox, double* oy) {
  *ox = x;
  *oy = -y;
  return 1;
}

TEST(ViewNavigation, StereoZoomKeepsTheAnchorInPlaceInBothEyes) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = ed.WithWindow(200, 100);
  HWND wnd = ed.wnd;
  v->stereoType = 0;
  CDisplay* disp = v->disp;
  disp->view.SetHostProjection(&PlainEye, nullptr, nullptr);
  disp->leftRect = disp->rightRect = RECT{0, 0, 200, 100};
  disp->leftOrigin = MPOINT{100, -50, 0};
  disp->rightOrigin = MPOINT{90, -50, 0};
  disp->SetTargetLeftEye();
  const MPOINT before = disp->CoordWinToDisp(POINT{50, 25});
  vdZoomInOut(&d, wnd, 50, 25, 0, true);  // factor 2 in stereo
  EXPECT_DOUBLE_EQ(disp->leftScale, 0.5);
  EXPECT_DOUBLE_EQ(disp->rightScale, 0.5);
  const MPOINT after = disp->CoordWinToDisp(POINT{50, 25});
  EXPECT_DOUBLE_EQ(after.x, before.x);
  EXPECT_DOUBLE_EQ(after.y, before.y);
  EXPECT_EQ(disp->GetDrawTarget(), 1);  // restored
}

TEST(ViewNavigation, StereoProZoomKeepsTheModelPointUnderTheAnchorInEachEyeWindow) {
  RegenEditor ed;
  CDwgEdit& d = ed.d;
  vdEditView* v = ed.WithWindow(200, 100);
  v->stereoType = 4;
  v->stereoProActive = 1;
  CDisplay* disp = v->disp;
  disp->view.SetHostProjection(&PlainEye, nullptr, nullptr);
  disp->win1 = vdWindow5{0, 200, 0, 100, 1};
  // Eye windows of their own, smaller than the main window and unlike each other.
  disp->leftRect = RECT{0, 0, 100, 80};
  disp->rightRect = RECT{0, 0, 120, 60};
  disp->leftOrigin = MPOINT{40, -80, 0};
  disp->rightOrigin = MPOINT{30, -70, 0};
  disp->SetDrawTarget(0);
  const MPOINT under = disp->CoordWinToModel(POINT{50, 25}, 1);
  auto pixelIn = [&](int eye) {
    disp->SetDrawTarget(eye);
    return disp->CoordDispToWin(eye == 1 ? disp->ModelToLeftEyeDisp(under) : disp->ModelToRightEyeDisp(under));
  };
  const POINT left = pixelIn(1), right = pixelIn(2);
  ASSERT_FALSE(left.x == 50 && left.y == 25);  // the eye pixel is not the main window's
  disp->SetDrawTarget(0);
  vdZoomInOut(&d, ed.wnd, 50, 25, 0, true);
  EXPECT_DOUBLE_EQ(disp->leftScale, 0.5);
  EXPECT_EQ(pixelIn(1).x, left.x);
  EXPECT_EQ(pixelIn(1).y, left.y);
  EXPECT_EQ(pixelIn(2).x, right.x);
  EXPECT_EQ(pixelIn(2).y, right.y);

  // A cursor the host marked unset gives the zoom no anchor: nothing changes.
  v->cursorModel = MPOINT{-1234567890.0, -1234567890.0, -1234567890.0};
  const double view0 = v->view[0];
  vdZoomInOut(&d, ed.wnd, 50, 25, 0, true);
  EXPECT_DOUBLE_EQ(disp->leftScale, 0.5);
  EXPECT_DOUBLE_EQ(v->view[0], view0);
}

}  // namespace
