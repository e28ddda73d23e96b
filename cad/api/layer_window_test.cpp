#include "editor/layer_window.h"
#include "platform/handles.h"

#include <gtest/gtest.h>

#include "drafcore.h"
#include "db/layer.h"
#include "commands/test_editor.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"

#include <algorithm>
#include <cstdio>

namespace {

TEST(LayerWindow, CreatedOnceListsLayersAndCloses) {
  CadDwg d = CadCreate(0);
  CadAddLayer(d, "Roads", 3, 0, 35);
  CLayerWnd& w = vdLayerWnd();
  ASSERT_TRUE(w.Create(nullptr, vdDwg(d)));
  HWND first = w.Window();
  ASSERT_TRUE(w.Create(nullptr, vdDwg(d)));
  EXPECT_EQ(w.Window(), first);
  EXPECT_EQ(CadGetLayerWndVisible(), 1);
  EXPECT_EQ(int(w.Rows().size()), CadCountLayers(d));
  // A drag in the open window: the name, the drop mark over the next rows, the drop.
  w.Layout(150, 400, false);
  w.OnButtonDown(w.ColumnLeft(0) + 20, 5, false);
  ASSERT_TRUE(w.Dragging());
  for (int y = 5; y < 60; y += 7) w.OnMouseMove(w.ColumnLeft(0) + 20, y);
  w.OnButtonUp(w.ColumnLeft(0) + 20, 25);
  EXPECT_FALSE(w.Dragging());
  EXPECT_EQ(int(w.Rows().size()), CadCountLayers(d));
  w.Layout(180, 320, false);  // resized while open: the next window opens at that size
  w.Close();
  EXPECT_EQ(CadGetLayerWndVisible(), 0);
  EXPECT_EQ(w.width, 180);
  EXPECT_EQ(w.height, 320);
  // The editor's command 802 opens the window on its layers and closes it again.
  EXPECT_EQ(CadExecute(d, nullptr, 802), 1);
  EXPECT_EQ(CadGetLayerWndVisible(), 1);
  EXPECT_EQ(w.Editor(), vdDwg(d));
  EXPECT_EQ(int(w.Rows().size()), CadCountLayers(d));
  EXPECT_EQ(CadExecute(d, nullptr, 802), 1);
  EXPECT_EQ(CadGetLayerWndVisible(), 0);
  CadDelete(d);
}

}  // namespace

namespace {

// Fourteen layers ("0" and L01 to L13) in two columns of seven rows.
struct LayerWindowFixture {
  CadDwg d = CadCreate(0);
  CLayerWnd& w = vdLayerWnd();
  LayerWindowFixture() {
    char name[8];
    for (int i = 1; i <= 13; ++i) {
      std::snprintf(name, sizeof name, "L%02d", i);
      CadAddLayer(d, name, 7, 0, -3);
    }
    w.Attach(vdDwg(d), nullptr, true);
    w.Layout(50 + 2 * 21, 140, false);
  }
  ~LayerWindowFixture() {
    w.Attach(nullptr, nullptr, true);
    CadDelete(d);
  }
  CLayer* At(size_t i) { return vdDwg(d)->GetLayerByID(w.Rows()[i]); }
  // The middle of a listed layer's name or icon.
  void Press(size_t slot, bool onName, bool right) {
    const int j = int(slot) / w.RowsPerColumn(), row = int(slot) % w.RowsPerColumn();
    w.OnButtonDown(w.ColumnLeft(j) + (onName ? 20 : 7), row * CLayerWnd::kRowHeight + 10, right);
  }
  void Drop(size_t slot) {
    const int j = int(slot) / w.RowsPerColumn(), row = int(slot) % w.RowsPerColumn();
    w.OnButtonUp(w.ColumnLeft(j) + 20, row * CLayerWnd::kRowHeight + 5);
  }
};

// The window's scroll bar: its rows, a page of the rows shown, at the first row.
TEST(LayerWindow, ScrollBarFollowsTheRowsAndTheFirstShownRow) {
  LayerWindowFixture f;
  ASSERT_TRUE(f.w.Create(nullptr, vdDwg(f.d)));
  RECT rc{};
  GetClientRect(f.w.Window(), &rc);
  const int height = int(rc.bottom - rc.top);
  f.w.Layout(50 + 2 * 21, 3 * CLayerWnd::kRowHeight, false);  // two columns of seven rows
  int min = -1, max = -1, page = -1, pos = -1;
  ASSERT_NE(CadPlatWindowScrollBar(vdToHandle(f.w.Window()), 1, &min, &max, &page, &pos), 0);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 6);
  EXPECT_EQ(page, (height + 1) / CLayerWnd::kRowHeight);
  EXPECT_EQ(pos, 0);
  // Two rows shown: a line down moves the first row, and the bar with it.
  f.w.Scroll(SB_LINEDOWN, 0, 2 * CLayerWnd::kRowHeight);
  ASSERT_NE(CadPlatWindowScrollBar(vdToHandle(f.w.Window()), 1, &min, &max, &page, &pos), 0);
  EXPECT_EQ(pos, 1);
  f.w.Close();
}

TEST(LayerWindow, ColumnsOrderKeysAndOnOffIcons) {
  LayerWindowFixture f;
  ASSERT_EQ(f.w.Rows().size(), 14u);
  EXPECT_EQ(f.w.Columns(), 2);
  EXPECT_EQ(f.w.RowsPerColumn(), 7);
  EXPECT_EQ(f.w.ColumnLeft(1), 21 + 14);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(f.At(i)->m_level, 10 * i + 10) << i;
  // Switching a layer on clears both hide bits; off sets the first.
  CLayer* l = f.At(9);
  l->m_flags |= kLayOff | kLayHidden2;
  f.Press(9, false, false);
  EXPECT_EQ(l->m_flags & (kLayOff | kLayHidden2), 0);
  f.Press(9, false, false);
  EXPECT_EQ(l->m_flags & kLayOff, kLayOff);
  // A right click on an icon of a layer that is off switches every layer on, then off.
  f.Press(9, false, true);
  for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(f.At(i)->IsShown()) << i;
  f.Press(2, false, true);
  for (size_t i = 0; i < 14; ++i) EXPECT_FALSE(f.At(i)->IsShown()) << i;
  // A layer hidden by the second bit alone shows off: a right click on it switches every layer on.
  for (size_t i = 0; i < 14; ++i) f.At(i)->m_flags &= uint8_t(~kLayOff);
  f.At(4)->m_flags |= kLayHidden2;
  f.Press(4, false, true);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(f.At(i)->m_flags & (kLayOff | kLayHidden2), 0) << i;
  f.Press(2, false, true);
  // A right press on a name does nothing; nothing happens past the last layer.
  f.Press(3, true, true);
  EXPECT_FALSE(f.w.Dragging());
  f.w.OnButtonDown(f.w.ColumnLeft(1) + 7, 7 * CLayerWnd::kRowHeight + 5, false);
  EXPECT_FALSE(f.At(13)->IsShown());
}

TEST(LayerWindow, DraggingANameMovesTheLayerBeforeTheOneDroppedOn) {
  LayerWindowFixture f;
  const std::vector<uint32_t> before = f.w.Rows();
  // Onto its own slot or the next one: the order stays.
  for (size_t target : {3u, 4u}) {
    f.Press(3, true, false);
    EXPECT_TRUE(f.w.Dragging());
    f.Drop(target);
    EXPECT_FALSE(f.w.Dragging());
    EXPECT_EQ(f.w.Rows(), before) << target;
  }
  // The third row of the second column is the tenth listed layer: the first
  // layer goes just before it.
  f.Press(0, true, false);
  f.Drop(9);
  std::vector<uint32_t> expected(before.begin() + 1, before.begin() + 9);
  expected.push_back(before[0]);
  expected.insert(expected.end(), before.begin() + 9, before.end());
  EXPECT_EQ(f.w.Rows(), expected);
}

}  // namespace

namespace {

// The one window follows the drawing that gets the focus and outlives the drawings it showed.
TEST(LayerWindow, FollowsTheFocusedDrawingAndSurvivesIt) {
  vdTestEditor a;
  CLayerWnd& w = vdLayerWnd();
  ASSERT_EQ(CadExecute(vdToHandle(&a.d), vdToHandle(a.wnd), 802), 1);
  EXPECT_EQ(w.Editor(), &a.d);
  {
    vdTestEditor b;
    CadAddLayer(vdToHandle(&b.d), "Kerbs", 3, 0, -3);
    vdOnSetFocus(&b.d, b.wnd);
    EXPECT_EQ(w.Editor(), &b.d);
    EXPECT_EQ(int(w.Rows().size()), CadCountLayers(vdToHandle(&b.d)));
  }
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Editor(), nullptr);
  EXPECT_TRUE(w.Rows().empty());
  w.OnButtonDown(5, 5, false);  // nothing linked: a press does nothing
  vdOnSetFocus(&a.d, a.wnd);
  EXPECT_EQ(w.Editor(), &a.d);
  EXPECT_EQ(CadExecute(vdToHandle(&a.d), vdToHandle(a.wnd), 802), 1);
  EXPECT_FALSE(w.IsOpen());
}


// A layer deleted while the window is open leaves its list, and comes back
// when it is restored: the window never offers a switch of a layer that is gone.
TEST(LayerWindow, ListsNoDeletedLayer) {
  CadDwg d = CadCreate(0);
  CadAddLayer(d, "Kerbs", 3, 0, -3);
  CadAddLayer(d, "Walls", 5, 0, -3);
  CLayerWnd& w = vdLayerWnd();
  ASSERT_EQ(CadExecute(d, nullptr, 802), 1);
  const CadLayer kerbs = CadGetLayerByName(d, "Kerbs");
  const uint32_t id = CadLayerGetID(kerbs);
  const auto listed = [&] { return std::count(w.Rows().begin(), w.Rows().end(), id); };
  ASSERT_EQ(listed(), 1);
  ASSERT_EQ(CadDeleteLayer(d, kerbs), 1);
  EXPECT_EQ(listed(), 0);
  EXPECT_EQ(w.Rows().size(), 2u);  // "0" and Walls
  ASSERT_EQ(CadLayerPutDeleted(d, kerbs, 0), 1);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(CadExecute(d, nullptr, 802), 1);
  CadDelete(d);
}

// The drawing's window goes: the layer window no longer acts on that drawing.
TEST(LayerWindow, LetsGoOfADrawingWhoseWindowIsDestroyed) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CLayerWnd& w = vdLayerWnd();
  ASSERT_EQ(CadExecute(d, wnd, 802), 1);
  ASSERT_EQ(w.Editor(), vdDwg(d));
  CadWinDestroy(d, wnd);
  EXPECT_EQ(w.Editor(), nullptr);
  EXPECT_TRUE(w.Rows().empty());
  w.Close();
  DestroyWindow(vdWnd(wnd));
  CadDelete(d);
}

// The column marker: a line 5 pixels in from each end with a V at each end; on the
// first row (top below 5) it sits two pixels lower, and drawn twice in an inverting
// mode it is gone.
TEST(LayerWindow, ColumnMarkerSitsLowerOnTheFirstRowAndErasesItself) {
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 120, 80, nullptr, nullptr);
  HDC dc = GetDC(wnd);
  const COLORREF blank = GetPixel(dc, 50, 40);
  SetROP2(dc, R2_NOT);
  auto marked = [&](int x, int y) { return GetPixel(dc, x, y) != blank; };
  vdDrawColumnMarker(dc, 10, 41, 90);  // a later row: the line at y - 1
  EXPECT_TRUE(marked(50, 40));
  EXPECT_FALSE(marked(50, 42));
  EXPECT_FALSE(marked(12, 40));  // the line starts 5 pixels in
  EXPECT_TRUE(marked(10, 35));   // the heads reach up to y - 6
  vdDrawColumnMarker(dc, 10, 41, 90);
  for (int x = 0; x < 120; ++x)
    for (int y = 30; y < 50; ++y) ASSERT_FALSE(marked(x, y)) << x << "," << y;
  vdDrawColumnMarker(dc, 10, 1, 90);  // the first row: two pixels lower
  EXPECT_TRUE(marked(50, 2));
  EXPECT_FALSE(marked(50, 0));
  ReleaseDC(wnd, dc);
  DestroyWindow(wnd);
}

}  // namespace
