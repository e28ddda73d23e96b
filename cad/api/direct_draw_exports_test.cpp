#include <gtest/gtest.h>

#include <cmath>

#include "api/direct_draw.h"
#include "db/events.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "render/disp_list.h"
#include "render/display.h"

namespace {

int VertexCount(CDisplay* d) { return int(d->vertices.GetCount()); }

TEST(DirectDrawExports, NothingOutsideACallbackAndArcGeneration) {
  CadDrawAddVertex(0, 0, 0);
  EXPECT_EQ(CadDrawGetDC(), nullptr);
  EXPECT_EQ(CadDrawGenCircle(0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 0);

  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  ASSERT_NE(disp, nullptr);
  vdPublishDisplay(disp, 1);
  CadDrawSet(0, 0);
  EXPECT_EQ(CadDrawGenCircle(0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 17);
  EXPECT_EQ(VertexCount(disp), 17);
  EXPECT_EQ(CadDrawGenArc(0, 0, 0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 0);
  CadDrawSet(0, 0);
  const double n[3] = {0, 0, 1};
  int count = CadDrawGenArcA(0, 0, 0, 2, 0, M_PI / 2, 4, n);
  ASSERT_GT(count, 1);
  auto* last = static_cast<CVertex*>(disp->vertices.head);
  while (last->next) last = static_cast<CVertex*>(last->next);
  EXPECT_NEAR(last->x, 0, 1e-9);
  EXPECT_NEAR(last->y, 2, 1e-9);
  CadDrawSet(1, 0);  // keep: the next clear leaves the list
  CadDrawSet(0, 0);
  EXPECT_EQ(VertexCount(disp), count);
  CadDrawSet(0, 0);
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

// The start of a directly drawn text for each kind of alignment, and turned.
TEST(DirectDrawExports, TextAlignmentMovesTheStartPoint) {
  struct Case {
    int align;
    double angle, x, y;
  } cases[] = {{0, 0, 10, 20}, {1, 0, 8, 20}, {2, 0, 6, 20}, {4, 0, 8, 19.5}, {8, 0, 6, 19},
               {9, 0, 10, 20},  // no such code: left on the base line
               {2, M_PI / 2, 10, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    const MPOINT at = vdAlignedTextOrigin(MPOINT{10, 20, 3}, c.align, 4, 1, c.angle);
    EXPECT_NEAR(at.x, c.x, 1e-12);
    EXPECT_NEAR(at.y, c.y, 1e-12);
    EXPECT_EQ(at.z, 3);
  }
  CadDwg h = CadCreate(0);
  CadDrawText(h, "A", 0, 0, 0);  // outside a callback: nothing, and no fault
  CadDelete(h);
}

}  // namespace

namespace {

// A point drawn inside a paint shows the point style's figure of its flags, and
// one built during regeneration keeps it.
TEST(DirectDrawExports, PointsCarryTheFigureOfTheirFlags) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  ASSERT_NE(disp, nullptr);
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  const RECT client{0, 0, 100, 100};  // one display unit a pixel
  const double view[4] = {0, 100, 100, 0};
  disp->SetTargetWindow();
  disp->SetView(dc, &client, view);
  vdPublishDisplay(disp, 1);
  disp->clip = 0;
  CadDrawPoint(50, 50, 0, 2, 3);  // a plus, 3 display units each way
  vdFlushPolylines();
  auto lit = [&](int x, int y) { return (bm->pixels[size_t(y) * 101 + x] & 0xFFFFFF) != 0; };
  EXPECT_TRUE(lit(48, 50));
  EXPECT_TRUE(lit(50, 52));
  EXPECT_FALSE(lit(50, 50 - 5));
  EXPECT_EQ(disp->clip, 0);  // on for the call only

  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  vdPublishDisplay(disp, 0);
  CadDrawPoint(10, 10, 0, 34, 2);  // a plus and a circle
  const auto* point = static_cast<const CDispPoint*>(disp->CurrentItem()->first);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->counts, (std::vector<int>{2, 2, 17}));
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  SelectObject(dc, old);
  DeleteObject(pen);
  DeleteDC(dc);
  DeleteObject(bm);
  CadDelete(h);
}

}  // namespace
