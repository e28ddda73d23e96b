#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gdi.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

vdPointSets Same(std::vector<MPOINT> v) { return vdPointSets{v, v, v}; }

TEST(DisplayList, PrimitiveConstructionRules) {
  CDispPolygon open(Same({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}));
  EXPECT_EQ(open.pts.Count(), 4);
  CDispPolygon closed(Same({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}));
  EXPECT_EQ(closed.pts.Count(), 4);
  CDispPolyline lone(Same({{1, 1, 0}}), {0});
  EXPECT_EQ(lone.pts.Count(), 0);
  CDispXLine ray({0, 0, 0}, {1, 0, 0}, true), line({0, 0, 0}, {1, 0, 0}, false);
  MPOINT p;
  ray.GetPoint(1, &p);
  EXPECT_DOUBLE_EQ(p.x, 0);
  line.GetPoint(1, &p);
  EXPECT_DOUBLE_EQ(p.x, -1e10);
  CDispImage point({{5, 5, 0}}, {}, false, 3, 3, 0, nullptr, "", {0, 0, 1});
  point.CalcExtents();
  EXPECT_FLOAT_EQ(point.size, 0.0002f);
  // A glyph box turned off the axes: its size is the distance of its first two
  // corners (the glyph's height), not their larger offset.
  const MPOINT box[12] = {{0, 0, 0}, {-3, 4, 0}, {5, 8, 0}, {8, 4, 0}, {0, 0, 0}, {-3, 4, 0},
                          {5, 8, 0}, {8, 4, 0}, {0, 0, 0}, {-3, 4, 0}, {5, 8, 0}, {8, 4, 0}};
  CDispPolyPolyline glyph(Same({{1, 1, 0}, {2, 2, 0}}), {2}, box);
  EXPECT_FLOAT_EQ(glyph.boxSize, 5.0f);
}

TEST(DisplayList, HitTests) {
  // Rings nested 2, 3 and 11 deep around the origin: inside only for an odd count up to 9.
  for (int depth : {2, 3, 11}) {
    std::vector<MPOINT> pts;
    std::vector<int> counts;
    for (int i = 1; i <= depth; ++i) {
      double r = i;
      for (MPOINT q : {MPOINT{-r, -r, 0}, MPOINT{r, -r, 0}, MPOINT{r, r, 0}, MPOINT{-r, r, 0}}) pts.push_back(q);
      counts.push_back(4);
    }
    CDispPolyPolygon pp(Same(pts), counts);
    EXPECT_EQ(pp.ContainsPoint(0.1, 0.1), depth == 3 ? 1 : 0) << depth;
  }
  // A segment wholly inside the pick rectangle does not touch its border.
  CDispPolyline inside(Same({{1, 1, 0}, {2, 2, 0}}), {0, 0});
  EXPECT_EQ(inside.HitRect(0, 10, 10, 0), 0);
  MPOINT n;
  EXPECT_FALSE(inside.Nearest(1.5, 1.5, 0, 10, 10, 0, &n));
  CDispPolyline crossing(Same({{-5, 5, 0}, {5, 5, 0}}), {0, 0});
  EXPECT_EQ(crossing.HitRect(0, 10, 10, 0), 1);
  ASSERT_TRUE(crossing.Nearest(2, 4, 0, 10, 10, 0, &n));
  EXPECT_DOUBLE_EQ(n.x, 2);
  EXPECT_DOUBLE_EQ(n.y, 5);
}

// Quads, construction lines, images and hatches answer fences, outlines and
// pick rectangles by their own geometry.
TEST(DisplayList, HitTestsOfTheOtherPrimitives) {
  const std::vector<MPOINT> fence = {{-1, -1, 0}, {20, -1, 0}, {20, 20, 0}, {-1, 20, 0}, {-1, -1, 0}};
  const std::vector<MPOINT> cut = {{2, -5, 0}, {2, 25, 0}};  // a fence line through x = 2
  MPOINT corners[3][4] = {};
  for (auto& set : corners) {
    set[0] = {0, 0, 0};
    set[1] = {4, 0, 0};
    set[2] = {4, 3, 0};
    set[3] = {0, 3, 0};
  }
  CDispQuad quad(corners, 1);
  EXPECT_EQ(quad.HitFence(fence.data(), int(fence.size())), 1);
  EXPECT_EQ(quad.HitPolygon(cut.data(), int(cut.size())), 1);
  const std::vector<MPOINT> away = {{10, -5, 0}, {10, 25, 0}};
  EXPECT_EQ(quad.HitPolygon(away.data(), int(away.size())), 0);

  // A line record has its two points and no more: a walk over the points of a
  // primitive stops after them.
  const MPOINT ends[6] = {{1, 2, 0}, {7, 8, 0}, {1, 2, 0}, {7, 8, 0}, {1, 2, 0}, {7, 8, 0}};
  CDispLine line(ends);
  MPOINT at;
  ASSERT_TRUE(line.GetPoint(0, &at));
  EXPECT_DOUBLE_EQ(at.x, 1);
  ASSERT_TRUE(line.GetPoint(1, &at));
  EXPECT_DOUBLE_EQ(at.x, 7);
  EXPECT_FALSE(line.GetPoint(2, &at));
  EXPECT_FALSE(line.GetPoint(-1, &at));

  CDispXLine ray({5, 5, 0}, {6, 5, 0}, true);
  const std::vector<MPOINT> behind = {{-1000, -5, 0}, {-1000, 25, 0}};
  EXPECT_EQ(ray.HitPolygon(behind.data(), int(behind.size())), 0);  // the ray runs away from it
  const std::vector<MPOINT> ahead = {{100, -5, 0}, {100, 25, 0}};
  EXPECT_EQ(ray.HitPolygon(ahead.data(), int(ahead.size())), 1);
  MPOINT n;
  ASSERT_TRUE(ray.Nearest(50, 6, 49, 7, 51, 4, &n));  // no border crossing is needed
  EXPECT_DOUBLE_EQ(n.x, 50);
  EXPECT_DOUBLE_EQ(n.y, 5);
  EXPECT_FALSE(ray.Nearest(0, 6, -1, 7, 1, 4, &n));  // behind the base

  CDispImage framed({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, {}, true, 0, 0, 0, nullptr, "", {0, 0, 1});
  EXPECT_EQ(framed.HitFence(fence.data(), int(fence.size())), 1);
  EXPECT_EQ(framed.HitPolygon(cut.data(), int(cut.size())), 1);
  EXPECT_EQ(framed.HitRect(3, 10, 10, 1), 1);
  EXPECT_EQ(framed.HitRect(1, 2, 2, 1), 0);  // wholly inside the picture
  // A clipped image is tested on its clip polygon, without its closing side.
  CDispImage clipped({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, true, 0, 0, 0,
                     nullptr, "", {0, 0, 1});
  EXPECT_EQ(clipped.HitRect(3.5, 3, 4.5, 1), 1);     // across the side (4, 0)-(4, 3)
  EXPECT_EQ(clipped.HitRect(1.5, 2, 2.5, 1), 0);     // across only the closing side
  EXPECT_EQ(clipped.HitPolygon(cut.data(), 2), 1);

  // A point-size image is tested on its pixel rectangle at the context's scale:
  // 3 by 2 pixels a side at 0.5 units a pixel around (10, 10).
  CDisplay d;
  d.win1.scale = 0.5;
  CDispImage dot({{10, 10, 0}}, {}, false, 3, 2, 0, nullptr, "", {0, 0, 1});
  EXPECT_EQ(dot.ContainsPoint(11, 10.5), 0);  // no context: nothing to test
  dot.context = &d;
  EXPECT_EQ(dot.ContainsPoint(11.4, 10.9), 1);
  EXPECT_EQ(dot.ContainsPoint(11.6, 10), 0);
  EXPECT_EQ(dot.HitRect(11, 12, 13, 8), 1);   // across the right side at x = 11.5
  EXPECT_EQ(dot.HitRect(12, 12, 13, 8), 0);
  EXPECT_EQ(dot.HitFence(fence.data(), int(fence.size())), 1);
  const std::vector<MPOINT> across = {{10, 0, 0}, {10, 20, 0}};
  EXPECT_EQ(dot.HitPolygon(across.data(), 2), 1);

  // A hatch: a fill dot is found inside the rectangle, a line where it crosses the border.
  CDispHatch hatch({{1, 1, 0}, {1, 1, 0}, {5, -5, 0}, {5, 5, 0}});
  EXPECT_EQ(hatch.HitRect(0, 2, 2, 0), 1);
  EXPECT_EQ(hatch.HitRect(4, 1, 6, -1), 1);
  EXPECT_EQ(hatch.HitRect(7, 2, 9, 0), 0);
  EXPECT_EQ(hatch.HasVertices(), 0);
  EXPECT_FALSE(hatch.Nearest(5, 0, 4, 1, 6, -1, &n));
  EXPECT_EQ(hatch.HitFence(fence.data(), int(fence.size())), 0);  // (5, -5) lies outside
  const std::vector<MPOINT> wide = {{-10, -10, 0}, {20, -10, 0}, {20, 20, 0}, {-10, 20, 0}, {-10, -10, 0}};
  EXPECT_EQ(hatch.HitFence(wide.data(), int(wide.size())), 1);
  EXPECT_FALSE(hatch.GetPoint(0, &n));
  // A polyline mark answers no hit test and has no points to give.
  CDispPlineMark mark({{0, 0, 0}, {10, 0, 0}}, 0xFF, 2, 5);
  EXPECT_EQ(mark.markFlag, 1);
  EXPECT_FALSE(mark.Nearest(5, 0, 4, 1, 6, -1, &n));
  EXPECT_FALSE(mark.GetPoint(0, &n));
  EXPECT_EQ(mark.GetNumPoints(0), 0);
  EXPECT_EQ(mark.ContainsPoint(5, 0), 0);
}

TEST(DisplayContext, SettersClampAndViewSetup) {
  struct Case {
    unsigned in;
    int out;
  } colours[] = {{0, 7}, {256, 7}, {unsigned(-1), 7}, {255, 255}, {1, 1}};
  CDisplay d;
  for (const Case& c : colours) {
    d.SetDrawColor(c.in);
    EXPECT_EQ(d.drawColor, c.out) << c.in;
  }
  vdSetCrossSize(0);
  EXPECT_EQ(vdGetCrossSize(), 1);
  vdSetCrossSize(250);
  EXPECT_EQ(vdGetCrossSize(), 100);
  vdSetCrossSize(5);
  vdSetMinCharSize(7);
  vdSetMinCharSize(51);
  EXPECT_EQ(vdGetMinCharSize(), 7);
  vdSetMinCharSize(5);
  vdSetMinEntSize(-50);
  EXPECT_EQ(vdGetMinEntSize(), -50);
  vdSetMinEntSize(-2);
  vdSetMinCharFillSize(0);
  EXPECT_EQ(vdGetMinCharFillSize(), 1000000);
  vdSetMinCharFillSize(15);

  RECT empty{0, 0, 0, 0};
  const double v[4] = {0, 10, 20, 0};
  d.SetView(nullptr, &empty, v);
  EXPECT_DOUBLE_EQ(d.win1.scale, 20);  // one pixel each way
  const double dot[4] = {5, 5, 5, 5};
  RECT client{0, 0, 100, 100};
  d.SetView(nullptr, &client, dot);
  EXPECT_DOUBLE_EQ(d.win1.scale, 0);
  const vdWindow5 before = d.win1;
  d.SetTargetRightEye();
  d.SetView(nullptr, &client, v);  // the right eye keeps the left eye's window
  EXPECT_DOUBLE_EQ(d.win1.left, before.left);
  EXPECT_EQ(d.SetCurrentPage(0), 0);
  d.AddPage(0, "p", 0, 0);
  EXPECT_EQ(d.SetCurrentPage(0), 1);
  EXPECT_EQ(d.curPage, 1);
}

TEST(DisplayContext, PolylineBatchFlushesPastItsLimitAndBeforeFonts) {
  HBITMAP bm = vdCreateBitmap32(400, 10, 0);
  HDC dc = vdCreateBitmapDC(bm);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(dc, pen);
  vdBeginPolylineBatch();
  std::vector<POINT> pts(35000);
  for (int i = 0; i < 35000; ++i) pts[size_t(i)] = POINT{i % 400, (i / 400) % 10};
  vdBatchPolyline(dc, pts.data(), 35000);
  EXPECT_EQ(bm->pixels[1] & 0xFFFFFF, 0u);  // still batched
  vdBatchPolyline(dc, pts.data(), 35000);    // past 65,535 points: drawn
  EXPECT_NE(bm->pixels[1] & 0xFFFFFF, 0u);
  std::fill(bm->pixels.begin(), bm->pixels.end(), 0xFF000000u);
  POINT two[2] = {{0, 5}, {10, 5}};
  vdBatchPolyline(dc, two, 2);
  vdSelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));  // a font flushes first
  EXPECT_NE(bm->pixels[5 * 400 + 3] & 0xFFFFFF, 0u);
  vdEndPolylineBatch();
  EXPECT_EQ(vdSetRotationTransform(dc, POINT{0, 0}, 0), GM_COMPATIBLE);
  EXPECT_EQ(dc->graphicsMode, GM_ADVANCED);
  EXPECT_TRUE(dc->identity);
  DeleteDC(dc);
  DeleteObject(bm);
  DeleteObject(pen);
}

TEST(DisplayBuild, PolylineMarks) {
  CDisplay d;
  d.AddLayer(1, 7, 0, 0, 1, 1);
  CDispItem* it = d.BeginItem(1, nullptr, 1, 0, 0, 0);
  for (MPOINT v : {MPOINT{0, 0, 0}, MPOINT{10, 0, 0}, MPOINT{10, 10, 0}}) d.AddVertex(v.x, v.y, 0, 0);
  d.DrawPolyline(0, nullptr, 0, 0);
  MPOINT out[16];
  int n = 0;
  EXPECT_EQ(d.SetPolylineMark(1, nullptr, 1, it, 25, 1, 0, 1, 0, out, &n), 0);  // start beyond the end
  ASSERT_EQ(d.SetPolylineMark(1, nullptr, 1, it, 5, 0, 0, 1, 0, out, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(out[1].x, 5);
  ASSERT_EQ(d.SetPolylineMark(1, nullptr, 1, it, 5, 10, 0, 1, 0, out, &n), 1);
  EXPECT_EQ(n, 3);  // (5, 0), the corner, (10, 5)
  EXPECT_DOUBLE_EQ(out[2].y, 5);
  ASSERT_EQ(d.SetPolylineMark(1, nullptr, 1, it, 5, 100, 0, 1, 0, out, &n), 1);
  ASSERT_EQ(n, 4);  // past the end: (5, 0), the corner, then the last vertex twice
  EXPECT_DOUBLE_EQ(out[2].y, 10);
  EXPECT_DOUBLE_EQ(out[3].y, 10);
  for (int id = 1; id <= 3; ++id) d.SetPolylineMark(1, nullptr, id, it, 1, 2, 0, 1, 0, nullptr, nullptr);
  d.SetPolylineMark(1, nullptr, 3, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr);  // removes mark 3
  int marks = 0;
  for (CDispItem* m = d.marks.first; m; m = m->next) ++marks;
  EXPECT_EQ(marks, 2);
}

// Pages, layers and records by their ids: page 0 selects page 1, quads need
// exactly four vertices, a highlight of every record ignores the locks that a
// highlight of one record keeps, layers sort by decreasing order and keep the
// order of equal ones.
TEST(DisplayBuild, PagesQuadsHighlightsAndLayerOrder) {
  CDisplay d;
  d.AddPage(0, "zero", 0, 0);
  d.AddPage(5, "five", 0, 0);
  EXPECT_EQ(d.SetCurrentPage(7), 0);
  EXPECT_EQ(d.SetCurrentPage(0), 1);
  EXPECT_EQ(d.curPage, 1);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  CDispItem* a = d.BeginItem(1, nullptr, 300, 0, 0, 0);
  EXPECT_EQ(a->color, 7);  // a colour outside 1..255 draws in 7
  for (int n : {3, 5, 4}) {
    for (int i = 0; i < n; ++i) d.AddVertex(i, i * i, 0, 0);
    d.AddQuad(0, 1);
    EXPECT_EQ(d.vertices.GetCount(), 0u) << n;
    EXPECT_EQ(d.CountPrimitives(), n == 4 ? 1 : 0) << n;
  }
  CDispItem* b = d.BeginItem(0, nullptr, 2, 0, 0, 0);
  EXPECT_EQ(b->pageId, 1);
  b->highlightLock = 1;
  d.SetHighlight(b, 1);
  EXPECT_EQ(b->highlight, 0);  // locked
  d.SetHighlight(nullptr, 2);
  EXPECT_EQ(a->highlight, 2);
  EXPECT_EQ(b->highlight, 2);
  EXPECT_EQ(b->highlightLock, 0);
  CDispItem::MarkErased(a);
  d.SetHighlight(nullptr, 3);
  EXPECT_EQ(a->highlight, 0);  // an erased record keeps out
  d.AddLayer(2, 7, 0, 0, 1, 0);
  d.AddLayer(3, 7, 0, 0, 1, 0);
  d.AddLayer(4, 7, 0, 0, 1, 0);
  d.SetLayerOrder(3, 5);
  d.SetLayerOrder(4, 5);
  d.SetLayerOrder(1, -1);
  d.SortLayers();
  std::vector<uint32_t> ids;
  for (CVdObj* o = d.layers.head; o; o = o->next) ids.push_back(o->GetID());
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 2, 1}));
}

TEST(ColorTable, PaletteFileRules) {
  std::string path = testing::TempDir() + "rules.vcp";
  CColorTable t;
  {
    std::ofstream f(path);
    for (int i = 0; i < 257; ++i) f << i << " 1 2 3\n";
    f << "257 9 9 9";  // no line feed: ignored
  }
  t.SetRGB(257, RGB(50, 60, 70));
  ASSERT_EQ(t.Load(path.c_str()), 1);
  EXPECT_EQ(t.GetRGB(5), RGB(1, 2, 3));
  EXPECT_EQ(t.GetRGB(257), RGB(50, 60, 70));
  {
    std::ofstream f(path);
    f << "  7 255 255 255 Name starting at column seventeen\n";
    f << "bad line\n";
  }
  EXPECT_EQ(t.Load(path.c_str()), 0);  // a bad line among the first 257 resets the palette
  EXPECT_EQ(t.GetRGB(5), RGB(0, 0, 255));
  {
    std::ofstream f(path);
    f << "  7 255 255 255 A white name\n";
  }
  ASSERT_EQ(t.Load(path.c_str()), 1);
  EXPECT_STREQ(t.entries[7].name, "A white name");
  {
    std::ofstream f(path, std::ios::binary);
    f << "  8 128 128 128 Grey\r\n";
  }
  ASSERT_EQ(t.Load(path.c_str()), 1);
  EXPECT_STREQ(t.entries[8].name, "Grey");  // the line's CR is no part of the name
  std::remove(path.c_str());
}

}  // namespace
