// Polylines regenerated into display records: the wide road for straight outlines
// with widths per vertex, the plain outline for fit curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "db/ent_polyline.h"
#include "db/layer.h"
#include "editor/display_generators_a.h"
#include "editor/display_test_util.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

// A fit curve gets no widths from its outline: given varying widths it is drawn
// as its outline, not as quads of whatever widths the previous wide polyline left
// in the shared buffer.
TEST(PolylineDisplay, AFitCurveWithVaryingWidthsIsDrawnAsItsOutline) {
  CDwgEdit d(0);
  CLayer* l = d.GetCurLayer();
  const vdVertex square[4] = {{0, 0, 0, 0, 4, 4, 0}, {10, 0, 0, 0, 4, 4, 0}, {10, 10, 0, 0, 4, 4, 0},
                              {0, 10, 0, 0, 4, 4, 0}};
  CEntPolyline* wide = l->NewPolyline(d.NextEntityID(), 2);
  wide->SetVertices(square, 4, false);
  wide->PutVaryingWidthFlag(1);
  const vdVertex bends[4] = {{20, 0, 0, 0, 4, 4, 0}, {30, 0, 0, 0, 4, 4, 0}, {30, 10, 0, 0, 4, 4, 0},
                             {20, 10, 0, 0, 4, 4, 0}};
  CEntPolyline* fit = l->NewPolyline(d.NextEntityID(), 2);
  fit->SetVertices(bends, 4, false);
  fit->m_fit = 5;
  fit->PutVaryingWidthFlag(1);
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);

  std::vector<MPOINT> outline(1000);
  int n = 0;
  fit->Gen(vdCurveQuality(), outline.data(), &n, 1000, nullptr, fit->Normal(), nullptr);
  ASSERT_GT(n, 4);
  const std::vector<MPOINT> drawn = DisplayRecordPoints(fit);
  ASSERT_FALSE(drawn.empty());
  for (const MPOINT& p : drawn) {
    double nearest = 1e30;
    for (int i = 0; i < n; ++i) nearest = std::min(nearest, std::hypot(p.x - outline[i].x, p.y - outline[i].y));
    EXPECT_LT(nearest, 1e-9) << "a drawn point off the curve at " << p.x << ", " << p.y;
  }
  // The straight polyline keeps its wide quads: corners 2 units off its outline.
  bool offset = false;
  for (const MPOINT& p : DisplayRecordPoints(wide)) offset = offset || p.x < -1 || p.y < -1;
  EXPECT_TRUE(offset);
  vdReleaseView(&d);
}

}  // namespace
