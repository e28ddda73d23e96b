#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drafcore.h"
#include "render/display.h"

namespace {

struct Pt {
  double x, y;
};

struct Sheet {
  Sheet() : d(CadCreate(0)) {}
  ~Sheet() {
    CadGetOutlineByInnerPoint(nullptr, 0, 0, &pts, &n);
    CadDelete(d);
  }
  CadEnt Pline(std::vector<Pt> v, int closed) {
    CadClearVertices();
    for (const Pt& p : v) CadAddVertex(p.x, p.y, 0, 0);
    return CadAddPolyline(d, 0, closed);
  }
  // The outline around (x, y), without its repeated first point.
  int Trace(double x, double y, std::vector<Pt>* out) {
    CadRegen(d);
    const int r = CadGetOutlineByInnerPoint(d, x, y, &pts, &n);
    out->clear();
    for (int i = 0; i + 1 < n; ++i) out->push_back({pts[2 * i], pts[2 * i + 1]});
    if (r) {
      EXPECT_GE(n, 4);
      EXPECT_EQ(pts[0], pts[2 * n - 2]);
      EXPECT_EQ(pts[1], pts[2 * n - 1]);
    }
    return r;
  }
  CadDwg d;
  double* pts = nullptr;
  int n = 0;
};

double Area(const std::vector<Pt>& v) {
  double a = 0;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) a += v[j].x * v[i].y - v[i].x * v[j].y;
  return a / 2;
}

bool Has(const std::vector<Pt>& v, double x, double y) {
  for (const Pt& p : v)
    if (std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9) return true;
  return false;
}

TEST(OutlineByInnerPoint, RectangleOfOnePolylineAndNothingToTheLeft) {
  Sheet s;
  s.Pline({{0, 0}, {10, 0}, {10, 6}, {0, 6}}, 1);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(4, 3, &o), 1);
  ASSERT_EQ(o.size(), 4u);  // the corners only, not where the ray met the edge
  EXPECT_DOUBLE_EQ(Area(o), 60);  // counter-clockwise
  for (Pt c : {Pt{0, 0}, Pt{10, 0}, Pt{10, 6}, Pt{0, 6}}) EXPECT_TRUE(Has(o, c.x, c.y)) << c.x << "," << c.y;

  double* first = s.pts;
  EXPECT_EQ(s.Trace(-5, 3, &o), 0);  // nothing to its left
  EXPECT_EQ(s.n, 0);
  EXPECT_EQ(s.pts, nullptr);  // the first array was released
  (void)first;
  EXPECT_EQ(s.Trace(20, 3, &o), 0);  // to the right: the rectangle is walked from outside
  EXPECT_EQ(CadGetOutlineByInnerPoint(s.d, 1, 1, nullptr, &s.n), 0);
}

// Four loose lines crossing like a hash sign, with their ends sticking out,
// and a line dangling into the middle square: the square between the crossings.
TEST(OutlineByInnerPoint, CrossingLinesAndADanglingLine) {
  Sheet s;
  CadAddLine(s.d, -1, 2, 0, 9, 2, 0);
  CadAddLine(s.d, -1, 6, 0, 9, 6, 0);
  CadAddLine(s.d, 2, -1, 0, 2, 9, 0);
  CadAddLine(s.d, 6, -1, 0, 6, 9, 0);
  CadAddLine(s.d, 6, 4, 0, 4.5, 4, 0);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(3, 4, &o), 1);
  EXPECT_EQ(o.size(), 4u);
  EXPECT_NEAR(Area(o), 16, 1e-9);
  for (Pt c : {Pt{2, 2}, Pt{6, 2}, Pt{6, 6}, Pt{2, 6}}) EXPECT_TRUE(Has(o, c.x, c.y)) << c.x << "," << c.y;
  // Between two of the sticking-out ends there is no closed region.
  EXPECT_EQ(s.Trace(8, 8, &o), 0);
}

// A point between an island and the frame around both: the ray meets the
// island first, and the outline is the frame's.
TEST(OutlineByInnerPoint, IslandToTheLeftAndTwoRegionsSharingAnEdge) {
  Sheet s;
  s.Pline({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, 1);
  s.Pline({{2, 4}, {5, 4}, {5, 6}, {2, 6}}, 1);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(8, 5, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 200);
  ASSERT_EQ(s.Trace(3, 5, &o), 1);  // inside the island
  EXPECT_DOUBLE_EQ(Area(o), 6);

  // A wall from bottom to top parts the frame: each side is a region.
  CadAddLine(s.d, 12, 0, 0, 12, 10, 0);
  ASSERT_EQ(s.Trace(15, 5, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 80);
  ASSERT_EQ(s.Trace(8, 5, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 120);
  // A point level with a corner of the island: the ray passes through it.
  ASSERT_EQ(s.Trace(8, 4, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 120);
}

// Survey coordinates far from the origin: a circle cut by a chord.
TEST(OutlineByInnerPoint, CircleCutByAChordFarFromTheOrigin) {
  Sheet s;
  const double cx = 512345.25, cy = 4987654.5;
  const double up[3] = {0, 0, 1};
  CadAddCircleA(s.d, cx, cy, 0, 5, up);
  CadAddLine(s.d, cx, cy - 7, 0, cx, cy + 7, 0);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(cx + 2, cy + 1, &o), 1);
  const double half = 3.14159265358979 * 25 / 2;
  EXPECT_NEAR(Area(o), half, half * 0.02);
  for (const Pt& p : o) EXPECT_GE(p.x, cx - 1e-6);
  ASSERT_EQ(s.Trace(cx - 2, cy - 1, &o), 1);
  EXPECT_NEAR(Area(o), half, half * 0.02);
  for (const Pt& p : o) EXPECT_LE(p.x, cx + 1e-6);
}

// A triangle of three long lines among many short ones elsewhere: the long
// diagonals cross most of the drawing.
TEST(OutlineByInnerPoint, LongDiagonalsAmongManyShortLines) {
  Sheet s;
  for (int k = 0; k < 400; ++k) CadAddLine(s.d, 200 + k % 20, k / 20, 0, 200.5 + k % 20, k / 20 + 0.5, 0);
  CadAddLine(s.d, 0, 0, 0, 100, 0, 0);
  CadAddLine(s.d, 100, 0, 0, 0, 100, 0);
  CadAddLine(s.d, 0, 100, 0, 0, 0, 0);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(20, 20, &o), 1);
  EXPECT_EQ(o.size(), 3u);
  EXPECT_NEAR(Area(o), 5000, 1e-6);
}

TEST(OutlineByInnerPoint, LayersThatAreOffTakeNoPart) {
  Sheet s;
  s.Pline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
  CadLayer inner = CadAddLayer(s.d, "inner", 1, 0, 0);
  CadSetCurLayer(s.d, inner);
  s.Pline({{1, 1}, {9, 1}, {9, 9}, {1, 9}}, 1);
  std::vector<Pt> o;
  ASSERT_EQ(s.Trace(5, 5, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 64);
  CadLayerPutVisible(inner, 0);
  ASSERT_EQ(s.Trace(5, 5, &o), 1);
  EXPECT_DOUBLE_EQ(Area(o), 100);
}

// The crossing search that the outline's ray uses, on loose lines.
TEST(NearestCrossing, NearestSegmentCornersAndTies) {
  CDisplay d;
  d.AddPage(1, "Model", 0, 0);
  d.SetCurrentPage(1);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  auto line = [&](MPOINT a, MPOINT b) {
    d.BeginItem(1, nullptr, 7, 0, 0, 0);
    d.AddVertex(a.x, a.y, 0, 0);
    d.AddVertex(b.x, b.y, 0, 0);
    d.AddLine(0, nullptr);
  };
  line({-4, -1, 0}, {-4, 9, 0});
  line({2, 6, 0}, {2, -1, 0});  // nearer to (5, 3) along the ray to the left
  MPOINT a{}, hit{}, b{};
  ASSERT_EQ(d.FindNearestCrossing({5, 3, 0}, {-20, 3, 0}, &a, &hit, &b, 0), 1);
  EXPECT_DOUBLE_EQ(hit.x, 2);
  EXPECT_DOUBLE_EQ(hit.y, 3);
  EXPECT_DOUBLE_EQ(b.y, 6);  // the end to the right of the way west comes second
  EXPECT_DOUBLE_EQ(a.y, -1);
  // Starting at a crossing does not find that crossing again.
  ASSERT_EQ(d.FindNearestCrossing({2, 3, 0}, {-20, 3, 0}, nullptr, &hit, nullptr, 0), 1);
  EXPECT_DOUBLE_EQ(hit.x, -4);
  EXPECT_EQ(d.FindNearestCrossing({-5, 3, 0}, {-20, 3, 0}, nullptr, &hit, nullptr, 0), 0);

  // Three segments leave the corner (10, 0) at the end of the way from
  // (15, 0): two to the right of it, the nearer turn (up) wins the tie; one to
  // the left counts in corner mode 1 only.
  line({10, 0, 0}, {7, 4, 0});
  line({10, 0, 0}, {10, 5, 0});
  ASSERT_EQ(d.FindNearestCrossing({15, 0, 0}, {10, 0, 0}, &a, &hit, &b, 0), 1);
  EXPECT_DOUBLE_EQ(hit.x, 10);
  EXPECT_DOUBLE_EQ(b.x, 10);
  EXPECT_DOUBLE_EQ(b.y, 5);
  CDisplay only;
  only.AddPage(1, "Model", 0, 0);
  only.SetCurrentPage(1);
  only.AddLayer(1, 7, 0, 0, 1, 1);
  only.BeginItem(1, nullptr, 7, 0, 0, 0);
  only.AddVertex(10, -5, 0, 0);
  only.AddVertex(10, 0, 0, 0);
  only.AddLine(0, nullptr);
  EXPECT_EQ(only.FindNearestCrossing({15, 0, 0}, {10, 0, 0}, nullptr, &hit, nullptr, 0), 0);
  EXPECT_EQ(only.FindNearestCrossing({15, 0, 0}, {10, 0, 0}, nullptr, &hit, nullptr, 1), 1);
}

}  // namespace
