#include <gtest/gtest.h>

#include <cmath>

#include "api/events.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "render/disp_list.h"
#include "render/display.h"

namespace {

int VertexCount(CDisplay* d) { return int(d->vertices.GetCount()); }

TEST(DirectDrawExports, NothingOutsideACallbackAndArcGeneration) {
  CadDrawAddVertex(0, 0, 0);
  EXPECT_EQ(CadDrawGetDC(), nullptr);
  EXPECT_EQ(CadDrawGenCircle(0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 0);

  CadDwg h = CadCreate(0);
  CDisplay* disp = static_cast<CDwgEdit*>(h)->display;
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

}  // namespace
