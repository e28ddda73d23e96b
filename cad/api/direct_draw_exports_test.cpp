#include <gtest/gtest.h>

#include <cmath>

#include "api/direct_draw.h"
#include "db/events.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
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
