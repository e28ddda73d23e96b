#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gdi.h"
#include "db/ent_line.h"
#include "db/geom.h"
#include "platform/font_raster.h"
#include "platform/glshim.h"
#include "platform/system_faces.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

TEST(View3D, IdentityStandardViewAndParallax) {
  CView3D v;
  MPOINT d = v.ModelToDisplay(1, 2, 3);
  EXPECT_DOUBLE_EQ(d.x, 1);
  EXPECT_DOUBLE_EQ(d.z, 3);
  MPOINT m = v.DisplayToModel(1, 2, 3, false);
  EXPECT_DOUBLE_EQ(m.y, 2);
  ASSERT_EQ(v.SetView(2, 0, 0, 0, 0, 0, 0), 1);
  d = v.ModelToDisplay(0, 1, 0);
  EXPECT_NEAR(d.x, 0, 1e-12);
  EXPECT_NEAR(d.y, 0, 1e-12);
  EXPECT_NEAR(d.z, -1, 1e-12);
  d = v.ModelToDisplay(0, 0, 1);
  EXPECT_NEAR(d.y, 1, 1e-12);
  EXPECT_EQ(v.SetView(27, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(v.viewType, 2);

  CView3D s;
  s.stereoBase = 2;
  MPOINT p{5, 0, 10};
  EXPECT_DOUBLE_EQ(s.ModelToLeftEye(p).x, 15);
  EXPECT_DOUBLE_EQ(s.ModelToRightEye(p).x, -5);
  s.eyeSign = -1;
  EXPECT_DOUBLE_EQ(s.ModelToCurrentEye(p).x, -5);
  s.SetHostProjection(
      [](void*, int, double, double, double, double* ox, double* oy) {
        *ox = std::numeric_limits<double>::quiet_NaN();
        *oy = 1;
        return 1;
      },
      nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.ModelToLeftEye(p).x, 1000000);
  EXPECT_DOUBLE_EQ(s.HostEyeUnproject(0, 1, 2, 7).z, 7);
}

// A display point taken with the plane step lands where its viewing ray meets
// the UCS plane at the current height. In the view tilted by 45 degrees about x
// the ray through the display origin runs along (0, -1, 1): it meets z = 5 at
// (0, -5, 5), and with the UCS raised to z = 2 it meets UCS z = 5 (world z = 7)
// at (0, -7, 7). In the front view the rays run parallel to the plan: the point
// stays unintersected.
TEST(View3D, PlaneStepMeetsTheUcsPlaneAtTheCurrentHeight) {
  CView3D v;
  ASSERT_EQ(v.SetView(10, 0, 0, 0, 0, 0, 0), 1);
  v.currentZ = 5;
  MPOINT m = v.DisplayToModel(0, 0, 0, true);
  EXPECT_NEAR(m.x, 0, 1e-9);
  EXPECT_NEAR(m.y, -5, 1e-9);
  EXPECT_NEAR(m.z, 5, 1e-9);
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  v.SetUCS(MPOINT{0, 0, 2}, id);
  m = v.DisplayToModel(0, 0, 0, true);
  EXPECT_NEAR(m.y, -7, 1e-9);
  EXPECT_NEAR(m.z, 7, 1e-9);
  v.noPlane = 1;
  m = v.DisplayToModel(0, 0, 0, true);
  EXPECT_NEAR(m.z, 0, 1e-12);
  v.noPlane = 0;

  ASSERT_EQ(v.SetView(2, 0, 0, 0, 0, 0, 0), 1);
  m = v.DisplayToModel(3, 4, 0, true);
  EXPECT_NEAR(m.x, 3, 1e-9);
  EXPECT_NEAR(m.y, 0, 1e-9);
  EXPECT_NEAR(m.z, 4, 1e-9);

  // A singular UCS matrix has the zero matrix as inverse.
  const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  v.SetUCS(MPOINT{1, 1, 1}, flat);
  const MPOINT u = v.WorldToUcs(MPOINT{9, 8, 7});
  EXPECT_EQ(u.x, 0);
  EXPECT_EQ(u.y, 0);
  EXPECT_EQ(u.z, 0);
}

TEST(DisplayCoords, PixelMappingPerTarget) {
  CDisplay d;
  d.win1 = vdWindow5{0, 100, 0, 100, 0.5};
  POINT p = d.CoordDispToWin(MPOINT{10, 90, 0});
  EXPECT_EQ(p.x, 20);
  EXPECT_EQ(p.y, 20);
  d.SetTargetCad2d();
  p = d.CoordDispToWin(MPOINT{10, 90, 0});
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 10);
  MPOINT back = d.CoordWinToDisp(POINT{20, 20});  // target 3 reads window 1
  EXPECT_DOUBLE_EQ(back.x, 10);
  d.SetTargetWindow();
  d.win1 = vdWindow5{0, 100, 0, 100, 1};
  EXPECT_EQ(d.CoordDispToWin(MPOINT{-1.2, 50, 0}).x, 0);  // truncation toward zero
  d.view.SetHostProjection([](void*, int, double x, double y, double, double* ox, double* oy) {
    *ox = x;
    *oy = y;
    return 1;
  }, nullptr, nullptr);
  d.SetTargetLeftEye();
  d.leftRect = RECT{0, 0, 0, 0};
  EXPECT_EQ(d.CoordDispToWin(MPOINT{-1.2, 0, 0}).x, -1);  // rounding down on eye targets
  EXPECT_DOUBLE_EQ(d.LeftEyeDispToModel(1, 1, 4.5).x, 0);  // no unprojection: (0, 0, h)
}

// The guard rectangle a paint would compute: left, top, right, bottom.
void SetGuard(CDisplay& d, double l, double t, double r, double b) {
  d.guard[0] = l;
  d.guard[1] = t;
  d.guard[2] = r;
  d.guard[3] = b;
}

TEST(DisplayClip, SegmentsAndOutlines) {
  CDisplay d;
  SetGuard(d, 0, 10, 10, 0);
  MPOINT a, b;
  EXPECT_EQ(d.ClipSegment({0, 0, 0}, {10, 0, 0}, &a, &b), 1);
  EXPECT_EQ(d.ClipSegment({-5, 5, 0}, {5, 5, 0}, &a, &b), 2);
  EXPECT_DOUBLE_EQ(a.x, 0);
  EXPECT_EQ(d.ClipSegment({5, 5, 0}, {5, 20, 0}, &a, &b), 3);
  EXPECT_DOUBLE_EQ(b.y, 10);
  EXPECT_EQ(d.ClipSegment({-5, 5, 0}, {15, 5, 0}, &a, &b), 4);
  EXPECT_EQ(d.ClipSegment({-5, -5, 0}, {-1, 20, 0}, &a, &b), 0);

  const MPOINT around[5] = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}, {-50, -50, 0}};
  int n = 0;
  const MPOINT* out = d.ClipPolygon(around, nullptr, 5, &n, true);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(d.clipEmpty, 1);
  EXPECT_DOUBLE_EQ(out[4].x, out[0].x);

  // A triangle with one vertex far to the lower left winds around the left-bottom corner.
  const MPOINT tri[4] = {{5, 2, 0}, {8, 8, 0}, {-100, -50, 0}, {5, 2, 0}};
  out = d.ClipPolygon(tri, nullptr, 4, &n, true);
  bool corner = false;
  for (int i = 0; i < n; ++i) corner = corner || (vdClipKinds()[i] == 2 && out[i].x == 0 && out[i].y == 0);
  EXPECT_TRUE(corner);
  EXPECT_EQ(d.clipEmpty, 0);

  const MPOINT open[3] = {{5, 5, 0}, {-100, -100, 0}, {6, 6, 0}};
  d.ClipPolygon(open, nullptr, 3, &n, false);
  for (int i = 0; i < n; ++i) EXPECT_NE(vdClipKinds()[i], 2);
}

// The outline of a wide segment: square at open ends, on the bisector at a
// corner (hw / cos 45 degrees at a right angle), the mitre length at a hairpin.
TEST(DisplayWide, SegmentOutlineSquareMitredAndCappedAtAHairpin) {
  const double hw = 1, ml = 10;
  auto near = [](const MPOINT& p, double x, double y) { return std::hypot(p.x - x, p.y - y) < 1e-9; };
  MPOINT q[5];
  vdWideSegmentOutline(nullptr, MPOINT{0, 0, 0}, MPOINT{4, 0, 0}, nullptr, hw, ml, q);
  EXPECT_TRUE(near(q[0], 0, 1) && near(q[1], 4, 1) && near(q[2], 4, -1) && near(q[3], 0, -1));
  EXPECT_TRUE(near(q[4], q[0].x, q[0].y));

  // A right-angled turn left at the end: the side points are the offset lines' crossings.
  const MPOINT up{4, 4, 0};
  vdWideSegmentOutline(nullptr, MPOINT{0, 0, 0}, MPOINT{4, 0, 0}, &up, hw, ml, q);
  EXPECT_TRUE(near(q[1], 3, 1)) << q[1].x << " " << q[1].y;
  EXPECT_TRUE(near(q[2], 5, -1)) << q[2].x << " " << q[2].y;
  EXPECT_NEAR(std::hypot(q[1].x - 4, q[1].y), hw * std::sqrt(2.0), 1e-9);
  // The same corner at the start of the next segment.
  const MPOINT before{0, 0, 0};
  vdWideSegmentOutline(&before, MPOINT{4, 0, 0}, up, nullptr, hw, ml, q);
  EXPECT_TRUE(near(q[0], 3, 1)) << q[0].x << " " << q[0].y;
  EXPECT_TRUE(near(q[3], 5, -1)) << q[3].x << " " << q[3].y;

  // A hairpin: the corner's points lie the mitre length away.
  const MPOINT back{0, 0.0, 0};
  vdWideSegmentOutline(nullptr, MPOINT{0, 0, 0}, MPOINT{4, 0, 0}, &back, hw, ml, q);
  EXPECT_NEAR(std::hypot(q[1].x - 4, q[1].y), ml, 1e-9);
  // A sharp corner whose mitre would be longer than the limit is cut to it.
  const MPOINT sharp{0, 0.5, 0};
  vdWideSegmentOutline(nullptr, MPOINT{0, 0, 0}, MPOINT{4, 0, 0}, &sharp, hw, 3, q);
  EXPECT_NEAR(std::hypot(q[1].x - 4, q[1].y), 3, 1e-9);
}

TEST(ColorTable, DefaultsSeekAndFiles) {
  CColorTable t;
  EXPECT_EQ(t.GetRGB(11), RGB(255, 127, 127));
  EXPECT_EQ(t.GetRGB(21), RGB(255, 159, 127));
  EXPECT_EQ(t.GetRGB(23), RGB(204, 127, 102));
  EXPECT_EQ(t.GetRGB(40), RGB(255, 191, 0));
  EXPECT_EQ(t.GetRGB(271), 0u);
  EXPECT_EQ(t.Seek(RGB(152, 152, 152)), 8);
  EXPECT_EQ(t.Seek(0), 248);
  t.backgroundRef = RGB(255, 255, 255);
  EXPECT_EQ(t.Seek(0), 7);
  EXPECT_EQ(t.Seek(RGB(255, 255, 255)), 247);
  EXPECT_EQ(t.GetBrush(0)->color, RGB(0, 0, 0));
  t.SetRGB(0, RGB(255, 255, 255));
  EXPECT_EQ(t.GetBrush(0)->color, RGB(255, 255, 255));  // a new brush, not the cached black one

  std::string path = testing::TempDir() + "palette.vcp";
  t.SetRGB(5, RGB(1, 2, 3));
  ASSERT_EQ(t.Save(path.c_str()), 1);
  CColorTable u;
  ASSERT_EQ(u.Load(path.c_str()), 1);
  EXPECT_EQ(u.GetRGB(5), RGB(1, 2, 3));
  EXPECT_STREQ(u.entries[261].name, "Selected objects");
  EXPECT_EQ(u.Load(""), 1);
  EXPECT_EQ(u.GetRGB(5), RGB(0, 0, 255));
}

// Palette files as other hands write them: a malformed line early restores the
// built-in palette, a short file changes only its entries, a line too long is
// skipped whole (its rest is no entry), a last line without a line feed is none.
TEST(ColorTable, PaletteFilesThatAreShortMalformedOrOverlong) {
  const CColorTable defaults;
  auto good = [](int from, int to) {
    std::string s;
    char line[64];
    for (int i = from; i <= to; ++i) {
      std::snprintf(line, sizeof line, "%3d %3d %3d %3d entry\n", i, 10, 20, 30);
      s += line;
    }
    return s;
  };
  const std::string tail(301, 'x');  // with "1 1 1 1 " the buffer of 309 bytes exactly
  struct Case {
    const char* what;
    std::string text;
    int result;
    int entry;          // an entry to look at
    COLORREF expected;  // its colour after the load
  } cases[] = {
      {"fifth line without numbers", good(0, 3) + "no numbers here\n" + good(5, 9), 0, 2, defaults.GetRGB(2)},
      {"ten good lines", good(0, 9), 1, 9, RGB(10, 20, 30)},
      {"ten good lines keep the rest", good(0, 9), 1, 10, RGB(9, 9, 9)},
      {"overlong line", "1 1 1 1 " + tail + "  7  40  50  60 Hijack\n" + good(0, 0), 1, 7, RGB(9, 9, 9)},
      {"last line without a line feed", good(0, 0) + "  8  40  50  60 Unended", 1, 8, RGB(9, 9, 9)},
  };
  const std::string path = testing::TempDir() + "hostile_" + std::to_string(::getpid()) + ".vcp";
  for (const Case& c : cases) {
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.text.data(), 1, c.text.size(), f);
      std::fclose(f);
    }
    CColorTable t;
    for (int i = 0; i < kVdColorCount; ++i) t.SetRGB(unsigned(i), RGB(9, 9, 9));
    EXPECT_EQ(t.Load(path.c_str()), c.result) << c.what;
    EXPECT_EQ(t.GetRGB(unsigned(c.entry)), c.expected) << c.what;
    if (c.result == 1) EXPECT_STREQ(t.entries[0].name, "entry") << c.what;
  }
  // A name of accented letters is cut before a letter that would pass 31 bytes.
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%3d %3d %3d %3d %s\n", 0, 1, 2, 3, (std::string(30, 'a') + "\xC3\xA9").c_str());
    std::fclose(f);
    CColorTable t;
    ASSERT_EQ(t.Load(path.c_str()), 1);
    EXPECT_EQ(std::string(t.entries[0].name), std::string(30, 'a'));
  }
  std::remove(path.c_str());
}

// A display with one layer and page and a plan view 0..100 on a 101 x 101 client.
struct PlanView {
  CDisplay d;
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  RECT client{0, 0, 101, 101};
  double view[4] = {0, 0, 100, 100};
  PlanView() {
    d.AddPage(1, "Model", 0, 0);
    d.AddLayer(1, 7, 0, 0, 1, 1);
  }
  ~PlanView() {
    DeleteDC(dc);
    DeleteObject(bm);
  }
  COLORREF At(int x, int y) const { return vdColorFromPixel(bm->pixels[size_t(y) * 101 + x]); }
  int Lit() const {
    int n = 0;
    for (auto p : bm->pixels) n += (p & 0xFFFFFF) != 0;
    return n;
  }
  int Paint() {
    d.ComputePageExtents();
    return d.DrawPage(dc, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr);
  }
  bool LitAt(int x, int y) const { return (bm->pixels[size_t(y) * 101 + x] & 0xFFFFFF) != 0; }
  // The lit pixels' bounds: left, top, right, bottom; -1s when none.
  RECT LitBounds() const {
    RECT r{-1, -1, -1, -1};
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 101; ++x)
        if (LitAt(x, y)) {
          if (r.left < 0 || x < r.left) r.left = x;
          if (r.right < 0 || x > r.right) r.right = x;
          if (r.top < 0) r.top = y;
          r.bottom = y;
        }
    return r;
  }
  // The window and guard of a plan paint, kept; the context then draws into dc.
  void Setup() {
    Paint();
    d.SetDC(dc);
  }
};

TEST(DisplayBuild, BuildersUseAndReleaseTheVertexList) {
  CDisplay d;
  d.AddVertex(0, 0, 0, 0);
  d.AddVertex(1, 1, 0, 0);
  d.AddLine(0, nullptr);  // no layer yet: vertices stay
  EXPECT_EQ(d.vertices.GetCount(), 2u);
  d.AddLayer(3, 7, 0, 0, 1, 1);
  d.BeginItem(1, nullptr, 1, 0, 0, 0);
  d.AddLine(0, nullptr);
  EXPECT_EQ(d.vertices.GetCount(), 0u);
  EXPECT_EQ(d.CountPrimitives(), 1);
  d.AddVertex(0, 0, 0, 0);
  d.AddVertex(1, 0, 0, 0);
  d.DrawPolygon(0);  // two vertices: nothing, vertices deleted
  EXPECT_EQ(d.CountPrimitives(), 1);
  EXPECT_EQ(d.vertices.GetCount(), 0u);
  d.AddVertex(0, 0, 0, 0);
  d.AddVertex(4, 0, 0, 0);
  d.AddVertex(4, 3, 0, 0);
  vdKeepVertices();
  d.DrawPolygon(0);
  EXPECT_EQ(d.vertices.GetCount(), 3u);
  d.DrawPolyline(0, nullptr, 0, 0);
  EXPECT_EQ(d.vertices.GetCount(), 0u);
  auto* poly = static_cast<CDispPolygon*>(d.CurrentItem()->first->next);
  EXPECT_EQ(poly->pts.Count(), 4);  // closed by a copy of the first point
  double ext[4];
  d.GetExtents(99, ext);
  EXPECT_DOUBLE_EQ(ext[1], 100);
}

int ShiftedEyes(void*, int eye, double x, double y, double z, double* ox, double* oy) {
  *ox = x + (eye == 0 ? 0.5 : -0.5) * z;
  *oy = y + 1;
  return 1;
}

// The eye sets of every builder hold the eye projections of the model points;
// a plain view stores them once, shared with the display points.
TEST(DisplayBuild, EyeSetsFollowTheStereoSetupAndAreSharedInPlainViews) {
  enum Setup { kPlain, kStereoBase, kHost, kDynamicZ };
  for (Setup setup : {kPlain, kStereoBase, kHost, kDynamicZ}) {
    SCOPED_TRACE(int(setup));
    CDisplay d;
    if (setup == kStereoBase) d.view.stereoBase = 2;
    if (setup == kHost) d.view.SetHostProjection(&ShiftedEyes, nullptr, nullptr);
    const int dynZ = setup == kDynamicZ ? 1 : 0;
    d.AddPage(1, "Model", 0, 0);
    d.AddLayer(1, 7, 0, 0, 1, 1);
    d.BeginItem(1, nullptr, 1, 0, 0, 0);
    const std::vector<MPOINT> tri = {{0, 0, 0}, {4, 0, 10}, {4, 3, 20}};  // the first at zero parallax
    for (const MPOINT& m : tri) d.AddVertex(m.x, m.y, m.z, 0);
    d.DrawPolygon(dynZ);  // closed by a copy of the first point in all three sets
    const MPOINT frame[4] = {{0, 0, 10}, {0, 2, 10}, {2, 2, 10}, {2, 0, 10}};
    const int rings[1] = {3};
    for (const MPOINT& m : tri) d.AddVertex(m.x, m.y, m.z, 0);
    d.AddPolyPolygon(dynZ, rings, 1, frame);
    for (const MPOINT& m : tri) d.AddVertex(m.x, m.y, m.z, m.x == 4 && m.y == 0 ? 1 : 0);
    d.DrawPolyline(dynZ, nullptr, 0, 0);
    auto left = [&](const MPOINT& m) { return dynZ ? MPOINT{m.x, m.y, 0} : d.view.ModelToLeftEye(m); };
    auto right = [&](const MPOINT& m) { return dynZ ? MPOINT{m.x, m.y, 0} : d.view.ModelToRightEye(m); };
    auto same = [](const MPOINT& a, const MPOINT& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    const std::vector<MPOINT> ring = {tri[0], tri[1], tri[2], tri[0]};
    int index = 0;
    for (CDispEntity* p = d.CurrentItem()->first; p; p = p->next, ++index) {
      const vdPointSets& s = static_cast<CDispPaths*>(p)->pts;
      const std::vector<MPOINT>& model = index == 0 ? ring : tri;
      ASSERT_EQ(s.Count(), int(model.size())) << index;
      EXPECT_EQ(s.OwnEyes(), setup != kPlain) << index;
      for (int i = 0; i < s.Count(); ++i) {
        EXPECT_TRUE(same(s.disp[size_t(i)], d.view.ModelToCurrentEye(model[size_t(i)]))) << index << " " << i;
        EXPECT_TRUE(same(s.Left()[i], left(model[size_t(i)]))) << index << " " << i;
        EXPECT_TRUE(same(s.Right()[i], right(model[size_t(i)]))) << index << " " << i;
      }
    }
    auto* glyph = static_cast<CDispPolyPolygon*>(d.CurrentItem()->first->next);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(same(glyph->Box(1)[i], left(frame[i])));
      EXPECT_TRUE(same(glyph->Box(2)[i], right(frame[i])));
    }
    auto* line = static_cast<CDispPolyline*>(glyph->next);
    EXPECT_EQ(line->Flag(0), 0);
    EXPECT_EQ(line->Flag(1), 1);  // the break flag of the second vertex is kept
  }
}

TEST(DisplayPaint, LinesLandOnTheirPixelsAndNowhereElse) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);  // red
  p.d.AddVertex(10, 50, 0, 0);
  p.d.AddVertex(90, 50, 0, 0);
  p.d.AddLine(0, nullptr);
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_EQ(p.At(10, 50), RGB(255, 0, 0));
  EXPECT_EQ(p.At(89, 50), RGB(255, 0, 0));
  EXPECT_EQ(p.Lit(), 80);  // the last pixel is not drawn
  EXPECT_EQ(p.d.GetDC(), nullptr);
  EXPECT_EQ(p.d.DrawPage(p.dc, &p.client, p.view, 42, 0, nullptr, nullptr, 1, 0, 1, nullptr), 0);
}

TEST(DisplayPaint, HighlightedItemsUseTheSelectionColourAndTinyItemsADot) {
  PlanView p;
  CDispItem* it = p.d.BeginItem(1, nullptr, 3, 0, 1, 0);
  p.d.AddVertex(10, 20, 0, 0);
  p.d.AddVertex(20, 20, 0, 0);
  p.d.AddLine(0, nullptr);
  vdSetSelLineStyle(0);
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
  p.d.AddVertex(60, 60, 0, 0);
  p.d.AddVertex(60.5, 60.5, 0, 0);  // below the two-pixel minimum size
  p.d.AddLine(0, nullptr);
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_EQ(p.At(15, 80), vdGetColorRGB(261));
  EXPECT_EQ(p.Lit(), 10 + 1);
  EXPECT_EQ(it->painted, 1);
}

// A hidden layer drawn because hidden layers are included shows its lines but
// leaves its tiny records out instead of putting a dot in their place.
TEST(DisplayPaint, TinyRecordsOfAnIncludedHiddenLayerGetNoDot) {
  PlanView p;
  auto tiny = [&](double x, double y) {
    p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
    p.d.AddVertex(x, y, 0, 0);
    p.d.AddVertex(x + 0.5, y + 0.5, 0, 0);  // below the two-pixel minimum size
    p.d.AddLine(0, nullptr);
  };
  tiny(20, 20);  // the visible layer
  p.d.AddLayer(2, 7, 1, 0, 1, 1);  // hidden, and current from here on
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
  p.d.AddVertex(10, 50, 0, 0);
  p.d.AddVertex(90, 50, 0, 0);
  p.d.AddLine(0, nullptr);
  tiny(70, 70);
  p.d.SetIncludeHiddenLayers(1);
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_TRUE(p.LitAt(20, 80)) << "the visible layer's dot";
  EXPECT_FALSE(p.LitAt(70, 30)) << "no dot for the hidden layer";
  EXPECT_EQ(p.Lit(), 80 + 1);
}

TEST(DisplayPaint, ClippedPolygonFillsAndPolylineStopsAtTheGuard) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 5, 0, 0, 0);
  for (MPOINT v : {MPOINT{-1000, -1000, 0}, MPOINT{1000, -1000, 0}, MPOINT{1000, 1000, 0}, MPOINT{-1000, 1000, 0}})
    p.d.AddVertex(v.x, v.y, 0, 0);
  p.d.DrawPolygon(0);
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_EQ(p.Lit(), 101 * 101);
  EXPECT_EQ(p.At(50, 50), RGB(0, 0, 255));
}

}  // namespace

namespace {

TEST(DisplayPaint, SelectionPaintFitsTheHighlightedRecordsIntoItsRectangle) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 1, 0, 1, 0);  // highlighted
  p.d.AddVertex(0, 0, 0, 0);
  p.d.AddVertex(40, 0, 0, 0);
  p.d.AddLine(0, nullptr);
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);  // not highlighted: never drawn here
  p.d.AddVertex(0, 10, 0, 0);
  p.d.AddVertex(40, 10, 0, 0);
  p.d.AddLine(0, nullptr);
  p.d.ComputePageExtents();
  RECT r{10, 10, 50, 30};
  const double degenerate[4] = {0, 0, 0, 0};
  p.d.DrawSelection(p.dc, &r, degenerate, 1, RGB(0, 0, 64), RGB(255, 255, 0), 0);
  EXPECT_EQ(p.At(30, 30), RGB(255, 255, 0));  // frame
  EXPECT_EQ(p.At(30, 15), RGB(0, 0, 64));     // background
  EXPECT_EQ(p.At(30, 20), RGB(255, 0, 0));    // the line in the middle
  int red = 0, green = 0;
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) {
      red += p.At(x, y) == RGB(255, 0, 0);
      green += p.At(x, y) == RGB(0, 255, 0);
    }
  EXPECT_GT(red, 30);
  EXPECT_EQ(green, 0);
  EXPECT_EQ(p.At(5, 5), 0u);  // nothing outside the rectangle
  EXPECT_EQ(p.d.GetDC(), nullptr);
}

int RowCount(const PlanView& p, int y, COLORREF c);

// A highlighted line from (0, 0) to (length, 0) on the current layer.
void HighlightedLine(CDisplay& d, unsigned color, short lweight, double length) {
  d.BeginItem(1, nullptr, color, lweight, 1, 0);
  d.AddVertex(0, 0, 0, 0);
  d.AddVertex(length, 0, 0, 0);
  d.AddLine(0, nullptr);
}

// The selection fitted into the rectangle, without background or frame.
void DrawFittedSelection(PlanView& p, RECT r, double lwScale) {
  p.d.ComputePageExtents();
  const double degenerate[4] = {0, 0, 0, 0};
  p.d.DrawSelection(p.dc, &r, degenerate, 1, 0x19BE0A, 0x19BE0A, lwScale);
}

// The selection paint draws lineweights at 11.8 pixels a millimetre times its
// scale, for a primitive with its own colour and lineweight as for its record.
TEST(DisplayPaint, SelectionPaintGivesOwnLineweightsThePrinterWidth) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    PlanView p;
    if (own) {
      p.d.BeginItem(1, nullptr, 3, 0, 1, 0);
      p.d.SetDrawColorWeight(3, 50);
      p.d.AddVertex(0, 0, 0, 0);
      p.d.AddVertex(40, 0, 0, 0);
      p.d.AddLine(0, nullptr);
    } else {
      HighlightedLine(p.d, 3, 50, 40);  // green
    }
    DrawFittedSelection(p, RECT{10, 10, 50, 60}, 1.0);
    int rows = 0;
    for (int y = 0; y < 101; ++y) rows += p.At(30, y) == RGB(0, 255, 0);
    EXPECT_GE(rows, 5);  // 0.5 mm: 6 pixels
    EXPECT_LE(rows, 7);
  }
}

// Without a view the selection paint fits every highlighted record, also one on
// a layer that is off (which it then does not draw).
TEST(DisplayPaint, SelectionPaintFitsTheHighlightedRecordsOfEveryLayer) {
  PlanView p;
  HighlightedLine(p.d, 1, 0, 40);
  p.d.AddLayer(2, 7, 1, 0, 1, 1);  // off
  HighlightedLine(p.d, 3, 0, 80);
  DrawFittedSelection(p, RECT{10, 10, 50, 30}, 0);
  EXPECT_NEAR(RowCount(p, 20, RGB(255, 0, 0)), 20, 1);  // 80 units over 40 pixels
  EXPECT_EQ(RowCount(p, 20, RGB(0, 255, 0)), 0);
}

// The re-cull after a view change marks records outside the view, and leaves
// hidden what its entity hides: a hidden line stays hidden, a construction line
// (whose record has no extents) is drawn wherever the view went, unless hidden.
TEST(DisplayPaint, RecullAfterAViewChangeKeepsHiddenRecordsHidden) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    PlanView p;
    p.view[0] = 200;  // the view away from the origin
    p.view[2] = 300;
    vdSetInvisible(p.d.BeginItem(1, nullptr, 1, 0, 0, 0), hidden);
    p.d.AddVertex(210, 50, 0, 0);
    p.d.AddVertex(290, 50, 0, 0);
    p.d.AddLine(0, nullptr);
    vdSetInvisible(p.d.BeginItem(1, nullptr, 3, 0, 0, 0), hidden);
    p.d.AddVertex(250, 0, 0, 0);
    p.d.AddVertex(250, 1, 0, 0);
    p.d.AddXLine(0, nullptr, false);
    for (int viewChanged : {0, 1}) {
      SCOPED_TRACE(viewChanged);
      std::fill(p.bm->pixels.begin(), p.bm->pixels.end(), 0u);
      p.d.viewChanged = viewChanged;
      ASSERT_EQ(p.Paint(), 1);
      EXPECT_EQ(RowCount(p, 50, RGB(255, 0, 0)) > 70, !hidden) << "the line";
      int dots = 0;  // the construction line is dotted
      for (int y = 0; y < 101; ++y) dots += p.At(50, y) == RGB(0, 255, 0);
      EXPECT_EQ(dots > 30, !hidden) << "the construction line";
    }
  }
}

TEST(DisplayPaint, MagnifierKeepsTheViewOfThePaint) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(45, 50, 0, 0);
  p.d.AddVertex(55, 50, 0, 0);
  p.d.AddLine(0, nullptr);
  ASSERT_EQ(p.Paint(), 1);
  const vdWindow5 before = p.d.win1;
  RECT r{0, 0, 101, 101};
  p.d.DrawMagnified(p.dc, &r, MPOINT{50, 50, 0}, 10, 1);
  EXPECT_DOUBLE_EQ(p.d.win1.left, before.left);
  EXPECT_DOUBLE_EQ(p.d.win1.scale, before.scale);
  int red = 0;
  for (int x = 0; x < 101; ++x) red += p.At(x, 50) == RGB(255, 0, 0);
  EXPECT_GT(red, 40);  // ten units over about fifty pixels
}

}  // namespace

namespace {

// Count of pixels of a colour on one row.
int RowCount(const PlanView& p, int y, COLORREF c) {
  int n = 0;
  for (int x = 0; x < 101; ++x) n += p.At(x, y) == c;
  return n;
}

TEST(DisplayPrimitives, DashPatternsAboveThreeMinimumSizesAreDashed) {
  for (double dash : {10.0, 1.5}) {  // patterns of 15 and 2.25 units at one unit a pixel
    PlanView p;
    vdSetMinEntSize(-2);
    std::vector<CDispLtype::Element> pat(2);
    pat[0].length = dash;
    pat[1].length = -dash / 2;
    p.d.AddLinetype(5, pat);
    p.d.SetCurrentLinetype(5);
    p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
    p.d.AddVertex(0.2, 50, 0, 0);
    p.d.AddVertex(90.2, 50, 0, 0);
    p.d.AddLine(0, nullptr);
    ASSERT_EQ(p.Paint(), 1);
    int red = RowCount(p, 50, RGB(255, 0, 0));
    if (dash == 10.0) {
      EXPECT_NEAR(red, 60 + 1, 3);  // six dashes of ten pixels in ninety
      EXPECT_EQ(p.At(13, 50), 0u);  // inside the first gap
    } else {
      EXPECT_EQ(red, 90);  // drawn solid
    }
  }
}

TEST(DisplayPrimitives, WidePolylinesFillQuadsAndThinOnesStayThin) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
  p.d.AddVertex(10, 50, 0, 0);
  p.d.AddVertex(90, 50, 0, 0);
  p.d.DrawPolyline(0, nullptr, 0, 6);  // six units: three each side
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
  p.d.AddVertex(10, 20, 0, 0);
  p.d.AddVertex(90, 20, 0, 0);
  p.d.DrawPolyline(0, nullptr, 0, 1.5);  // below 1.59 pixels: thin
  ASSERT_EQ(p.Paint(), 1);
  int wideRows = 0;
  for (int y = 40; y < 62; ++y) wideRows += p.At(50, y) == RGB(0, 255, 0);
  EXPECT_NEAR(wideRows, 6, 1);
  int thinRows = 0;
  for (int y = 75; y < 86; ++y) thinRows += p.At(50, y) == RGB(0, 255, 0);
  EXPECT_EQ(thinRows, 1);
}

int g_polyFillAnswer = 0, g_polyFillCalls = 0, g_polyFillHighlighted = -1;
int PolyFillAnswer(CEntity*, HDC, const POINT*, const int*, int rings, COLORREF, int highlighted) {
  ++g_polyFillCalls;
  g_polyFillHighlighted = highlighted;
  return rings > 0 ? g_polyFillAnswer : 0;
}

// A square of colour 5 from (20, 20) to (80, 80), highlighted or not, painted.
void PaintSquare(PlanView& p, int highlight) {
  p.d.BeginItem(1, nullptr, 5, 0, highlight, 0);
  for (MPOINT v : {MPOINT{20, 20, 0}, MPOINT{80, 20, 0}, MPOINT{80, 80, 0}, MPOINT{20, 80, 0}})
    p.d.AddVertex(v.x, v.y, v.z, 0);
  p.d.DrawPolygon(0);
  ASSERT_EQ(p.Paint(), 1);
}

// A host that fills an area and answers so takes the fill over; one that
// answers nothing leaves the engine's fill. The highlight pass fills a selected
// area with the cross hatch of the "Selected objects" colour (or, without hatch
// fills, its own colour) and outlines it; the host is not asked there.
TEST(DisplayPrimitives, HostFillsAndSelectedFills) {
  const COLORREF own = vdGetColorRGB(5), selected = vdGetColorRGB(261);
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    PlanView p;
    g_polyFillAnswer = answer;
    g_polyFillCalls = 0;
    vdSetDrawCallback(&PolyFillAnswer, 0);
    PaintSquare(p, 0);
    vdSetDrawCallback(nullptr, 0);
    EXPECT_EQ(g_polyFillCalls, 1);
    EXPECT_EQ(g_polyFillHighlighted, 0);
    EXPECT_EQ(p.At(50, 50) == own, answer == 0);
  }
  for (int hatch : {1, 0}) {
    SCOPED_TRACE(hatch);
    PlanView p;
    vdSetHatchSelectedFills(hatch);
    g_polyFillCalls = 0;
    vdSetDrawCallback(&PolyFillAnswer, 0);
    PaintSquare(p, 1);
    vdSetDrawCallback(nullptr, 0);
    vdSetHatchSelectedFills(0);
    EXPECT_EQ(g_polyFillCalls, 0);
    int inSelected = 0, inOwn = 0;
    for (int y = 30; y < 70; ++y)
      for (int x = 30; x < 70; ++x) {
        inSelected += p.At(x, y) == selected;
        inOwn += p.At(x, y) == own;
      }
    if (hatch) {
      EXPECT_GT(inSelected, 40);     // the hatch lines
      EXPECT_LT(inSelected, 40 * 40 / 2);
      EXPECT_EQ(inOwn, 0);
    } else {
      EXPECT_EQ(inOwn, 40 * 40);
    }
    int outline = 0;  // in the selection line style, dotted or solid
    for (int x = 21; x < 80; ++x) outline += p.At(x, 20) == selected;
    EXPECT_GE(outline, 25) << "the outline";
  }
}

TEST(DisplayPrimitives, PointMarkersDotsDiscsAndFigures) {
  PlanView p;
  const MPOINT plus[4] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  const int runs[2] = {2, 2};
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(20, 80, 0, 0);
  p.d.AddPoint(0, nullptr, 0, 3, nullptr, nullptr, 0);  // size 3: a one-pixel dot
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(50, 80, 0, 0);
  p.d.AddPoint(0, nullptr, 0, -3, nullptr, nullptr, 0);  // size -3: a disc of radius 3
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(80, 50, 0, 0);
  p.d.AddPoint(0, nullptr, 2, 10, plus, runs, 2);  // flags 2: figure only, ten units
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_EQ(p.At(20, 20), RGB(255, 0, 0));
  EXPECT_EQ(p.At(21, 20), 0u);
  EXPECT_EQ(p.At(52, 20), RGB(255, 0, 0));
  EXPECT_EQ(p.At(50, 22), RGB(255, 0, 0));
  EXPECT_EQ(p.At(80, 50), RGB(255, 0, 0));  // centre of the plus (its strokes)
  EXPECT_EQ(p.At(71, 50), RGB(255, 0, 0));
  EXPECT_EQ(p.At(80, 41), RGB(255, 0, 0));
  EXPECT_EQ(p.At(75, 45), 0u);
}

// Host eyes that double model coordinates.
int EyesDoubling(void*, int, double x, double y, double, double* ox, double* oy) {
  *ox = 2 * x;
  *oy = 2 * y;
  return 1;
}

TEST(DisplayPrimitives, PointFiguresAtTheViewHeightAreProjectedIntoTheEye) {
  PlanView p;
  p.d.view.SetHostProjection(&EyesDoubling, nullptr, nullptr);
  const MPOINT bar[2] = {{-1, 0, 0}, {1, 0, 0}};
  const int runs[1] = {2};
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(25, 25, 0, 0);
  p.d.AddPoint(1, nullptr, 2, 10, bar, runs, 1);  // at the view's height, figure only
  ASSERT_EQ(p.Paint(), 1);
  p.d.leftOrigin = p.d.rightOrigin = MPOINT{50, 50, 0};
  p.d.leftScale = p.d.rightScale = 1;
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  gls::ClearColor(0, 0, 0, 1);
  gls::Clear(gls::kColorBuffer);
  p.d.SetDrawTarget(1);
  ASSERT_EQ(p.d.DrawPage(nullptr, &p.client, p.view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  int w, h, lit = 0, top = -1;
  const std::uint32_t* px = gls::Pixels(gl, &w, &h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[size_t(y) * w + x] & 0xFFFFFF) {
        ++lit;
        top = y;
      }
  // The bar spans model x 15..35, so eye x 30..70: about forty pixels on one row.
  EXPECT_GE(lit, 39);
  EXPECT_LE(lit, 42);
  EXPECT_GE(top, 0);
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

// A square from 10 to 90 with a square hole from 40 to 60, both rings running
// the same way round, as one poly-polygon of the current item.
void AddSquareWithSquareHole(CDisplay& d) {
  for (MPOINT v : {MPOINT{10, 10, 0}, MPOINT{90, 10, 0}, MPOINT{90, 90, 0}, MPOINT{10, 90, 0}, MPOINT{10, 10, 0},
                   MPOINT{40, 40, 0}, MPOINT{60, 40, 0}, MPOINT{60, 60, 0}, MPOINT{40, 60, 0}, MPOINT{40, 40, 0}})
    d.AddVertex(v.x, v.y, v.z, 0);
  const int rings[] = {5, 5};
  d.AddPolyPolygon(0, rings, 2, nullptr);
}

// Two rings filled together leave the inner one empty; a quad narrower than
// one pixel is drawn as the line between the midpoints of its long sides.
TEST(DisplayPrimitives, RingsInsideRingsAreHolesAndHairQuadsAreLines) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 5, 0, 0, 0);
  AddSquareWithSquareHole(p.d);
  p.d.BeginItem(1, nullptr, 3, 0, 0, 0);
  for (MPOINT v : {MPOINT{45, 94.75, 0}, MPOINT{45, 95.25, 0}, MPOINT{75, 95.25, 0}, MPOINT{75, 94.75, 0}})
    p.d.AddVertex(v.x, v.y, v.z, 0);
  p.d.AddQuad(0, 0.5);
  ASSERT_EQ(p.Paint(), 1);
  const COLORREF own = vdGetColorRGB(5);
  EXPECT_EQ(p.At(20, 50), own);
  EXPECT_EQ(p.At(80, 20), own);
  EXPECT_NE(p.At(50, 50), own);
  EXPECT_NE(p.At(45, 55), own);
  int lineRows = 0, lit = 0;
  for (int y = 1; y < 9; ++y) lineRows += p.At(60, y) == RGB(0, 255, 0);
  for (int x = 40; x < 80; ++x) lit += p.LitAt(x, 4) || p.LitAt(x, 5) || p.LitAt(x, 6);
  EXPECT_EQ(lineRows, 1);
  EXPECT_GE(lit, 29);
  EXPECT_LE(lit, 32);
}

// A glyph at or below the minimum character size is its filled box, at or
// below the minimum filled size its outline, and above both its filled rings.
TEST(DisplayPrimitives, SmallGlyphsBecomeTheirBoxOrTheirOutline) {
  const double oldChar = vdGetMinCharSize(), oldFill = vdGetMinCharFillSize();
  struct Case {
    double minChar, minFill;
    bool boxCorner, centre, edge;
  } cases[] = {{20, 30, true, true, true}, {1, 20, false, false, true}, {1, 1, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minChar * 100 + c.minFill);
    vdSetMinCharSize(c.minChar);
    vdSetMinCharFillSize(c.minFill);
    PlanView p;
    p.d.BeginItem(1, nullptr, 5, 0, 0, 0);
    for (MPOINT v : {MPOINT{45.5, 45.5, 0}, MPOINT{54.5, 45.5, 0}, MPOINT{50, 54.5, 0}, MPOINT{45.5, 45.5, 0}})
      p.d.AddVertex(v.x, v.y, v.z, 0);
    const MPOINT frame[4] = {{45, 45, 0}, {45, 55, 0}, {55, 55, 0}, {55, 45, 0}};  // ten units
    const int rings[] = {4};
    p.d.AddPolyPolygon(0, rings, 1, frame);
    ASSERT_EQ(p.Paint(), 1);
    const COLORREF own = vdGetColorRGB(5);
    EXPECT_EQ(p.At(47, 47) == own, c.boxCorner);  // inside the box, outside the glyph
    EXPECT_EQ(p.At(50, 51) == own, c.centre);
    bool edge = false;
    for (int y = 53; y < 57; ++y) edge |= p.At(50, y) == own;
    EXPECT_EQ(edge, c.edge);
  }
  vdSetMinCharSize(oldChar);
  vdSetMinCharFillSize(oldFill);
}

// An eye target never fills: a polygon, two rings and a wide segment's quad
// are drawn there as their outlines.
TEST(DisplayPrimitives, AreasInAnEyeAreTheirOutlines) {
  CDisplay d;
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  auto square = [&](double x0, double y0) {
    for (MPOINT v : {MPOINT{x0, y0, 0}, MPOINT{x0 + 25, y0, 0}, MPOINT{x0 + 25, y0 + 25, 0}, MPOINT{x0, y0 + 25, 0}})
      d.AddVertex(v.x, v.y, v.z, 0);
  };
  d.BeginItem(1, nullptr, 1, 0, 0, 0);
  square(20, 20);
  d.DrawPolygon(0);
  d.BeginItem(1, nullptr, 1, 0, 0, 0);
  square(55, 20);
  d.AddVertex(55, 20, 0, 0);
  const int rings[] = {5};
  d.AddPolyPolygon(0, rings, 1, nullptr);
  d.BeginItem(1, nullptr, 1, 0, 0, 0);
  square(20, 55);
  d.AddQuad(0, 25);
  d.ComputePageExtents();
  d.leftOrigin = MPOINT{50, -50, 0};
  d.leftScale = 1;
  d.SetTargetLeftEye();
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  gls::ClearColor(0, 0, 0, 1);
  gls::Clear(gls::kColorBuffer);
  RECT client{0, 0, 101, 101};
  double view[4] = {0, 100, 100, 0};
  ASSERT_EQ(d.DrawPage(nullptr, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  int w, h, lit = 0;
  const std::uint32_t* px = gls::Pixels(gl, &w, &h);
  for (int i = 0; i < w * h; ++i) lit += (px[i] & 0xFFFFFF) != 0;
  auto litAt = [&](int x, int y) { return (px[size_t(y) * w + x] & 0xFFFFFF) != 0; };
  // Eye pixel of (x, y): 50.5 + (x - 50), 50.5 + (50 - y).
  EXPECT_FALSE(litAt(33, 68));  // inside the polygon
  EXPECT_FALSE(litAt(68, 68));  // inside the ring
  EXPECT_FALSE(litAt(33, 33));  // inside the quad
  EXPECT_GE(lit, 3 * 96);       // three outlines of about a hundred pixels
  EXPECT_LE(lit, 3 * 104);
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

// The host is offered filled text glyphs only when its fill event asked for
// them; plain areas are offered either way.
TEST(DisplayPrimitives, HostFillsGlyphsOnlyWhenAskedTo) {
  const double oldChar = vdGetMinCharSize(), oldFill = vdGetMinCharFillSize();
  vdSetMinCharSize(1);
  vdSetMinCharFillSize(1);
  for (int mode : {0, 1}) {
    for (bool glyph : {false, true}) {
      SCOPED_TRACE(mode * 10 + glyph);
      PlanView p;
      p.d.BeginItem(1, nullptr, 5, 0, 0, 0);
      for (MPOINT v : {MPOINT{20, 20, 0}, MPOINT{80, 20, 0}, MPOINT{50, 80, 0}, MPOINT{20, 20, 0}})
        p.d.AddVertex(v.x, v.y, v.z, 0);
      const MPOINT frame[4] = {{20, 20, 0}, {20, 80, 0}, {80, 80, 0}, {80, 20, 0}};
      const int rings[] = {4};
      p.d.AddPolyPolygon(0, rings, 1, glyph ? frame : nullptr);
      g_polyFillAnswer = 1;
      g_polyFillCalls = 0;
      vdSetDrawCallback(&PolyFillAnswer, mode);
      const int painted = p.Paint();
      vdSetDrawCallback(nullptr, 0);
      EXPECT_EQ(painted, 1);
      const bool offered = !glyph || mode;
      EXPECT_EQ(g_polyFillCalls, offered ? 1 : 0);
      EXPECT_EQ(p.At(50, 50) == vdGetColorRGB(5), !offered);
    }
  }
  g_polyFillAnswer = 0;
  vdSetMinCharSize(oldChar);
  vdSetMinCharFillSize(oldFill);
}

// A selected pair of rings is offered to the host as highlighted, then filled
// with the selection hatch between the rings and outlined, the hole left empty.
TEST(DisplayPrimitives, SelectedRingsAreHatchedOutlinedAndOfferedAsHighlighted) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 5, 0, 1, 0);
  AddSquareWithSquareHole(p.d);
  vdSetHatchSelectedFills(1);
  g_polyFillAnswer = 0;
  g_polyFillCalls = 0;
  g_polyFillHighlighted = -1;
  vdSetDrawCallback(&PolyFillAnswer, 0);
  const int painted = p.Paint();
  vdSetDrawCallback(nullptr, 0);
  vdSetHatchSelectedFills(0);
  ASSERT_EQ(painted, 1);
  EXPECT_GE(g_polyFillCalls, 1);
  EXPECT_EQ(g_polyFillHighlighted, 1);
  const COLORREF selected = vdGetColorRGB(261);
  int band = 0, hole = 0, outline = 0;
  for (int y = 15; y < 35; ++y)
    for (int x = 15; x < 85; ++x) band += p.At(x, y) == selected;
  for (int y = 43; y < 58; ++y)
    for (int x = 43; x < 58; ++x) hole += p.At(x, y) == selected;
  for (int x = 41; x < 60; ++x) outline += p.At(x, 60) == selected;
  EXPECT_GT(band, 60);
  EXPECT_LT(band, 20 * 70 / 2);
  EXPECT_EQ(hole, 0);
  EXPECT_GE(outline, 8) << "the inner ring's outline";
}

TEST(DisplayPrimitives, TransparentFacesShowWhatLiesBehindEveryOtherPixel) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(0.5, 50, 0, 0);
  p.d.AddVertex(99.5, 50, 0, 0);
  p.d.AddLine(0, nullptr);
  p.d.SetPolygonPattern(1);
  p.d.BeginItem(1, nullptr, 5, 0, 0, 0);
  for (MPOINT v : {MPOINT{20, 20, 0}, MPOINT{80, 20, 0}, MPOINT{80, 80, 0}, MPOINT{20, 80, 0}})
    p.d.AddVertex(v.x, v.y, 0, 0);
  p.d.DrawPolygon(0);
  ASSERT_EQ(p.Paint(), 1);
  int red = 0, blue = 0;
  for (int x = 30; x < 70; ++x) {
    red += p.At(x, 50) == RGB(255, 0, 0);
    blue += p.At(x, 50) == RGB(0, 0, 255);
  }
  EXPECT_EQ(red, 20);
  EXPECT_EQ(blue, 20);
}

}  // namespace

namespace {

// An empty display paints nothing unless the empty marker is asked for: then a
// red frame from display (0, 0) to (100, 100) with its word in the middle. A paper
// page never shows it. The paint ends as any other: the window a keep-view paint
// found is back, and the thresholds are one pixel.
TEST(DisplayPaint, AnEmptyDisplayShowsItsMarkerOnlyWhenAskedAndOnModelPages) {
  const struct {
    int show, page;
    bool framed;
  } cases[] = {{0, 1, false}, {1, 1, true}, {1, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "show " << c.show << " page " << c.page);
    PlanView p;
    p.d.AddPage(2, "Layout", 210, 297);
    ASSERT_EQ(p.Paint(), 1);  // the plan window of the view rectangle
    const vdWindow5 before = p.d.win1;
    std::fill(p.bm->pixels.begin(), p.bm->pixels.end(), 0u);
    vdSetShowEmptyMarker(c.show);
    const double wider[4] = {-100, -100, 200, 200};
    const int result = p.d.DrawPage(p.dc, &p.client, wider, c.page, 0, nullptr, nullptr, 1, 1, 1, nullptr);
    vdSetShowEmptyMarker(0);
    EXPECT_EQ(result, 1);
    const COLORREF red = vdGetColorRGB(1);
    // The wider view puts display 0 and 100 at pixels 33 and 67 (the frame's sides).
    for (POINT q : {POINT{33, 50}, POINT{67, 50}, POINT{50, 33}, POINT{50, 67}})
      EXPECT_EQ(p.At(int(q.x), int(q.y)) == red, c.framed) << q.x << "," << q.y;
    if (c.page == 1 && !c.framed) EXPECT_EQ(p.Lit(), 0);
    EXPECT_DOUBLE_EQ(p.d.win1.left, before.left);
    EXPECT_DOUBLE_EQ(p.d.win1.scale, before.scale);
    EXPECT_DOUBLE_EQ(p.d.minEnt, 3.0) << "one pixel of the wider paint";
    EXPECT_EQ(p.d.GetDC(), nullptr);
  }
}

TEST(DisplayPaint, CheckFunctionStopsALongPaint) {
  PlanView p;
  for (int i = 0; i < 4000; ++i) {
    p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
    p.d.AddVertex(10, 10 + i * 0.02, 0, 0);
    p.d.AddVertex(90, 10 + i * 0.02, 0, 0);
    p.d.AddLine(0, nullptr);
  }
  p.d.ComputePageExtents();
  static int calls;
  calls = 0;
  int r = p.d.DrawPage(p.dc, &p.client, p.view, 1, 3000, [] { return ++calls, 1; }, nullptr, 1, 0, 1, nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p.d.GetDC(), nullptr);
  calls = 0;
  r = p.d.DrawPage(p.dc, &p.client, p.view, 1, 3000, [] { return ++calls, 0; }, nullptr, 1, 0, 1, nullptr);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

TEST(DisplayPrimitives, CursorCrossInPlanHasTwoEqualArmsAndVertexListsDrawDirectly) {
  PlanView p;
  ASSERT_EQ(p.Paint(), 1);
  p.d.SetDC(p.dc);
  SelectObject(p.dc, GetStockObject(WHITE_PEN));
  p.d.Draw3DCross(MPOINT{50, 50, 0});
  EXPECT_EQ(p.At(50, 10), RGB(255, 255, 255));
  EXPECT_EQ(p.At(90, 50), RGB(255, 255, 255));
  EXPECT_EQ(p.At(10, 50), RGB(255, 255, 255));
  EXPECT_EQ(p.At(60, 60), 0u);
  PlanView q;
  ASSERT_EQ(q.Paint(), 1);
  q.d.SetDC(q.dc);
  vdColors().SelectPen(q.dc, 3, 1);
  q.d.AddVertex(10, 30, 0, 0);
  q.d.AddVertex(40, 30, 0, 0);
  q.d.DrawVertexPolyline();
  vdFlushPolylines();
  EXPECT_EQ(q.d.vertices.GetCount(), 0u);
  EXPECT_EQ(q.At(20, 70), RGB(0, 255, 0));
}

// Rings of display points drawn at once fill together: the inner ring is a hole.
TEST(DisplayPrimitives, DisplayRingsDrawnAtOnceLeaveTheInnerRingEmpty) {
  PlanView p;
  ASSERT_EQ(p.Paint(), 1);
  p.d.SetDC(p.dc);
  p.d.drawColor = 5;
  std::vector<MPOINT> pts;
  for (MPOINT v : {MPOINT{10, 10, 0}, MPOINT{90, 10, 0}, MPOINT{90, 90, 0}, MPOINT{10, 90, 0}, MPOINT{10, 10, 0},
                   MPOINT{40, 40, 0}, MPOINT{60, 40, 0}, MPOINT{60, 60, 0}, MPOINT{40, 60, 0}, MPOINT{40, 40, 0}})
    pts.push_back(p.d.CoordModelToDisp(v));
  const int rings[] = {5, 5};
  p.d.DrawDisplayPolyPolygon(pts.data(), rings, 2, nullptr, nullptr);
  const COLORREF own = vdGetColorRGB(5);
  EXPECT_EQ(p.At(20, 50), own);
  EXPECT_EQ(p.At(80, 20), own);
  EXPECT_NE(p.At(50, 50), own);
}

}  // namespace

namespace {

int g_imageCalls = 0;
int DrawnByHost(CEntity*, void*, const void*, void*, const void*, int, double) { return ++g_imageCalls, 0; }
int NotDrawn(CEntity*, void*, const void*, void*, const void*, int, double) { return ++g_imageCalls, 1; }

TEST(DisplayPrimitives, ImagesAskTheHostAndShowFrameAndNameOtherwise) {
  for (bool host : {true, false}) {
    PlanView p;
    g_imageCalls = 0;
    p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
    for (MPOINT v : {MPOINT{20, 20, 0}, MPOINT{80, 20, 0}, MPOINT{80, 80, 0}, MPOINT{20, 80, 0}})
      p.d.AddVertex(v.x, v.y, 0, 0);
    p.d.AddImage(0, nullptr, 0, host ? &DrawnByHost : &NotDrawn, "ortho", 1, MPOINT{0, 0, 1});
    ASSERT_EQ(p.Paint(), 1);
    EXPECT_EQ(g_imageCalls, 1);
    EXPECT_EQ(p.d.rasters.size(), 1u);
    bool frame = p.At(20, 50) != 0u;
    EXPECT_EQ(frame, !host) << host;  // the host drew it: no frame (image border off)
  }
}

// An image turned out of the view plane is never handed to the host: with the
// image border on its frame and its name are drawn instead.
TEST(DisplayPrimitives, ImageOutOfTheViewPlaneShowsFrameAndName) {
  PlanView p;
  g_imageCalls = 0;
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  for (MPOINT v : {MPOINT{20, 20, 0}, MPOINT{80, 20, 0}, MPOINT{80, 80, 0}, MPOINT{20, 80, 0}})
    p.d.AddVertex(v.x, v.y, 0, 0);
  p.d.AddImage(0, nullptr, 0, &DrawnByHost, "WWWW", 1, MPOINT{0.6, 0, 0.8});
  vdSetImageBorder(1);
  const int painted = p.Paint();
  vdSetImageBorder(0);
  ASSERT_EQ(painted, 1);
  EXPECT_EQ(g_imageCalls, 0);
  EXPECT_NE(p.At(20, 50), 0u);  // the frame
  int inside = 0;                // the name, written around the frame's middle
  for (int y = 30; y < 70; ++y)
    for (int x = 30; x < 70; ++x) inside += p.LitAt(x, y);
  EXPECT_GT(inside, 0);
}

// Labels are opaque: black on yellow, or the "Selected objects" colour on pink
// in a highlighted record. A zero-length hatch line draws one pixel.
TEST(DisplayPrimitives, LabelsAreOpaqueAndZeroHatchLinesOnePixel) {
  for (int highlight : {0, 1}) {
    PlanView p;
    p.d.BeginItem(1, nullptr, 1, 0, highlight, 0);
    p.d.AddNull(0, nullptr, MPOINT{20, 50, 0}, "Ab");
    ASSERT_EQ(p.Paint(), 1);
    const COLORREF back = highlight ? RGB(0xFF, 0x9B, 0xFF) : RGB(0xFF, 0xFF, 0);
    const COLORREF text = highlight ? vdGetColorRGB(261) : RGB(0, 0, 0);
    int bg = 0, fg = 0;
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 101; ++x) {
        bg += p.At(x, y) == back;
        fg += p.At(x, y) == text && x >= 20 && x < 60 && y > 30 && y < 70;
      }
    EXPECT_GT(bg, 20) << highlight;
    EXPECT_GT(fg, 2) << highlight;
  }
  PlanView h;
  h.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  for (MPOINT v : {MPOINT{30, 30, 0}, MPOINT{30, 30, 0}}) h.d.AddVertex(v.x, v.y, 0, 0);
  h.d.AddHatch(0);
  ASSERT_EQ(h.Paint(), 1);
  EXPECT_EQ(h.Lit(), 1);
}

// In a view turned out of the plan the cursor cross has three arms in red,
// green and blue.
TEST(DisplayPrimitives, CursorCrossInATurnedViewHasThreeColouredArms) {
  PlanView p;
  ASSERT_EQ(p.Paint(), 1);
  p.d.SetDC(p.dc);
  ASSERT_EQ(p.d.view.SetView(30, 0.6, 0.4, 0.3, 0, 0, 0), 1);
  p.d.Draw3DCross(p.d.view.DisplayToModel(50, 50, 0, false));
  int red = 0, green = 0, blue = 0;
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) {
      red += p.At(x, y) == RGB(255, 0, 0);
      green += p.At(x, y) == RGB(0, 255, 0);
      blue += p.At(x, y) == RGB(0, 0, 255);
    }
  EXPECT_GT(red, 5);
  EXPECT_GT(green, 5);
  EXPECT_GT(blue, 5);
}

}  // namespace

namespace {

int Identity(void*, int, double x, double y, double, double* ox, double* oy) {
  *ox = x;
  *oy = -y;
  return 1;
}

TEST(DisplayPaint, EyeCullRectangleSkipsRecordsOutsideAndNothingBecomesADot) {
  CDisplay d;
  d.view.SetHostProjection(&Identity, nullptr, nullptr);
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  const double ys[3] = {10, 40, 70};
  for (double y : ys) {
    d.BeginItem(1, nullptr, 1, 0, 0, 0);
    d.AddVertex(10, y, 0, 0);
    d.AddVertex(90, y, 0, 0);
    d.AddLine(0, nullptr);
  }
  d.BeginItem(1, nullptr, 1, 0, 0, 0);  // tiny, but never a dot in an eye
  d.AddVertex(50, 55, 0, 0);
  d.AddVertex(51.5, 55, 0, 0);
  d.AddLine(0, nullptr);
  d.ComputePageExtents();
  d.leftOrigin = MPOINT{50, -50, 0};
  d.leftScale = 1;
  d.cull1 = MPOINT{0, 30, 0};
  d.cull2 = MPOINT{100, 60, 0};
  d.cullValid = 1;
  d.SetTargetLeftEye();
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  RECT client{0, 0, 101, 101};
  double view[4] = {0, 100, 100, 0};
  ASSERT_EQ(d.DrawPage(nullptr, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  int w, h;
  const std::uint32_t* px = gls::Pixels(gl, &w, &h);
  auto lit = [&](int x, int y) { return (px[size_t(y) * w + x] & 0xFFFFFF) != 0; };
  // Eye pixel of (x, y): centre 50.5 + (x - 50), 50.5 + (-y + 50).
  EXPECT_TRUE(lit(31, 61));   // y 40: inside the cull rectangle
  EXPECT_FALSE(lit(31, 91));  // y 10: culled
  EXPECT_FALSE(lit(31, 31));  // y 70: culled
  EXPECT_TRUE(lit(51, 46));   // the tiny record drawn as itself
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

}  // namespace

namespace {

TEST(DisplayPrimitives, DashesRunOnAcrossVertices) {
  PlanView p;
  std::vector<CDispLtype::Element> pat(2);
  pat[0].length = 10;
  pat[1].length = -5;
  p.d.AddLinetype(5, pat);
  p.d.SetCurrentLinetype(5);
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  for (MPOINT v : {MPOINT{10.2, 50, 0}, MPOINT{17.2, 50, 0}, MPOINT{17.2, 10, 0}}) p.d.AddVertex(v.x, v.y, 0, 0);
  p.d.DrawPolyline(0, nullptr, 0, 0);
  ASSERT_EQ(p.Paint(), 1);
  // Pixel row of model y is 100 - y: the first dash (10 units) runs 7 along y 50 and 3 down the corner.
  EXPECT_EQ(p.At(12, 50), RGB(255, 0, 0));
  EXPECT_EQ(p.At(17, 52), RGB(255, 0, 0));  // dash continues after the vertex
  EXPECT_EQ(p.At(17, 55), 0u);              // then the gap
  EXPECT_EQ(p.At(17, 60), RGB(255, 0, 0));  // and the next dash
}

// What a dash pattern does where a gap reaches a vertex, along a line 7 units
// to the right and then 40 down: without the continuous flag the gap becomes a
// solid stretch up to the vertex and the pattern starts again, with it the gap
// runs on; a pattern that starts with a dot puts a dot on the vertex; the last
// segment never ends in a gap.
TEST(DisplayPrimitives, GapsThatReachAVertexRestartThePatternOrRunOn) {
  struct Case {
    double first, gap;
    int continuous;
    const char* row;     // pixels x 5..24 on the first segment's row
    const char* column;  // pixels y 45..94 down the second segment
  } cases[] = {
      {4, -10, 0, ".....########.......", ".....####..........####..........############....."},
      {4, -10, 1, ".....####...........", "............####..........####..........#####....."},
      {0, -5, 0, ".....#....#.#.......", ".....#....#....#....#....#....#....#....#....#...."},
      {0, -5, 1, ".....#....#.........", "........#....#....#....#....#....#....#....#.#...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.continuous);
    PlanView p;
    p.Setup();
    SelectObject(p.dc, GetStockObject(WHITE_PEN));
    p.d.clip = 0;
    std::vector<CDispLtype::Element> pat(2);
    pat[0].length = c.first;
    pat[1].length = c.gap;
    CDispLtype lt(5, pat);
    const MPOINT pts[3] = {{10.2, 50, 0}, {17.2, 50, 0}, {17.2, 10, 0}};
    p.d.DrawLinetype(&lt, pts, 3, 0, 1, c.continuous, 1.0);
    vdFlushPolylines();
    std::string row, column;
    for (int x = 5; x < 25; ++x) row += p.LitAt(x, 50) ? '#' : '.';
    for (int y = 45; y < 95; ++y) column += p.LitAt(17, y) ? '#' : '.';
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
}

// A wide polyline whose mode word is set joins its last and first segments
// with a mitre; an open one ends square there.
TEST(DisplayPrimitives, AClosedWidePolylineMitresTheCornerWhereItCloses) {
  for (int mode : {0, 1}) {
    PlanView p;
    p.Setup();
    p.d.clip = 0;
    CDispPolyline square(vdPointSets({{20, 20, 0}, {80, 20, 0}, {80, 80, 0}, {20, 80, 0}, {20, 20, 0}}), {});
    square.width = 6;
    square.color = 3;
    square.mode = mode;
    p.d.DrawDispPolyline(&square);
    EXPECT_EQ(p.LitAt(18, 82), mode == 1) << mode;  // outside the corner at (20, 20)
    EXPECT_TRUE(p.LitAt(82, 82)) << mode;          // an inner vertex is mitred either way
    EXPECT_TRUE(p.LitAt(22, 78)) << mode;
  }
}

// A vertex flag 1 ends a run; the next run starts at that vertex even when it
// lies on the pixel where the last run ended, and that start counts as drawn
// only when it is a new pixel.
TEST(DisplayPrimitives, ARunStartingOnThePixelWhereTheLastEndedStillDrawsItsFirstSegment) {
  PlanView p;
  p.Setup();
  SelectObject(p.dc, GetStockObject(WHITE_PEN));
  p.d.clip = 0;
  const std::vector<MPOINT> pts = {{10.2, 50, 0}, {40.2, 50, 0}, {40.4, 49.9, 0}, {40.4, 20.2, 0}};
  CDispPolyline pl(vdPointSets(pts), {0, 0, 1, 0});
  p.d.primitivesDrawn = 0;
  p.d.DrawDispPolyline(&pl);
  vdFlushPolylines();
  EXPECT_EQ(p.d.primitivesDrawn, 3);  // the first run's two ends and the second run's end
  EXPECT_TRUE(p.LitAt(25, 50));
  EXPECT_TRUE(p.LitAt(40, 65));  // the second run, from the shared pixel down
  EXPECT_TRUE(p.LitAt(40, 51));
}

// The strokes of a poly-polyline keep each run's last point whether the clip
// flag is set or not: a stroke on one pixel is the same run either way.
TEST(DisplayPrimitives, PolyPolylineRunsKeepTheirLastPointWhenClipped) {
  const std::vector<MPOINT> pts = {{10.2, 50, 0}, {60.2, 50, 0}, {60.3, 49.9, 0}, {30.1, 30.1, 0}, {30.2, 30.2, 0}};
  int drawn[2] = {0, 0}, lit[2] = {0, 0};
  for (int clip : {0, 1}) {
    PlanView p;
    p.Setup();
    SelectObject(p.dc, GetStockObject(WHITE_PEN));
    p.d.clip = clip;
    CDispPolyPolyline pp(vdPointSets(pts), {3, 2});
    p.d.primitivesDrawn = 0;
    p.d.DrawDispPolyPolyline(&pp);
    vdFlushPolylines();
    drawn[clip] = p.d.primitivesDrawn;
    lit[clip] = p.Lit();
  }
  EXPECT_EQ(drawn[0], 5);
  EXPECT_EQ(drawn[1], drawn[0]);
  EXPECT_EQ(lit[1], lit[0]);
}

}  // namespace

namespace {

TEST(DisplayPaint, PaperPagesDrawTheSheetAndRestoreThePalette) {
  PlanView p;
  p.d.AddPage(2, "Layout", 210, 297);
  p.d.BeginItem(2, nullptr, 7, 0, 0, 0);
  p.d.AddVertex(10, 50, 0, 0);
  p.d.AddVertex(90, 50, 0, 0);
  p.d.AddLine(0, nullptr);
  p.d.ComputePageExtents();
  ASSERT_EQ(p.d.DrawPage(p.dc, &p.client, p.view, 2, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  EXPECT_EQ(p.At(50, 20), vdGetColorRGB(258));  // the sheet
  EXPECT_EQ(p.At(50, 50), vdGetColorRGB(259));  // colour 7 drawn as "'White' for Paper space"
  EXPECT_EQ(vdGetColorRGB(0), RGB(0, 0, 0));
  EXPECT_EQ(vdGetColorRGB(7), RGB(255, 255, 255));
  // A sheet smaller than the view: its border, and its shadow beyond the right and bottom edges.
  p.d.AddPage(3, "Small", 40, 30);
  ASSERT_EQ(p.d.DrawPage(p.dc, &p.client, p.view, 3, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  EXPECT_EQ(p.At(20, 85), vdGetColorRGB(258));
  EXPECT_EQ(p.At(20, 70), RGB(0, 0, 0));
  EXPECT_EQ(p.At(44, 85), RGB(128, 128, 128));
  EXPECT_EQ(p.At(60, 50), RGB(0, 0, 0));  // nothing beyond the shadow
}

}  // namespace

namespace {

// A vertex mark whose points fall on one pixel is drawn as that pixel, with the
// clip flag set as without it.
TEST(DisplayMarks, AMarkOnOnePixelIsDrawnClippedOrNot) {
  for (int clip : {0, 1}) {
    PlanView p;
    p.Setup();
    p.d.clip = clip;
    CDispPlineMark mark({{50.1, 50.1, 0}, {50.2, 50.2, 0}}, int(RGB(255, 0, 0)), 1, 0);
    p.d.primitivesDrawn = 0;
    p.d.DrawDispPlineMark(&mark);
    vdFlushPolylines();
    EXPECT_GT(p.Lit(), 0) << "clip " << clip;
    EXPECT_LE(p.d.primitivesDrawn, 2) << "clip " << clip;
  }
}

TEST(DisplayMarks, ClipFlagIsStoredAsZeroOrOneAndTheWrappersPutItBack) {
  PlanView p;
  p.Setup();
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(p.dc, pen);
  EXPECT_EQ(p.d.SetClipFlag(5), 0);
  EXPECT_EQ(p.d.clip, 1);
  EXPECT_EQ(p.d.SetClipFlag(0), 1);
  const MPOINT line[2] = {{10, 10, 0}, {90, 10, 0}};
  const int runs[1] = {2};
  for (int before : {0, 1}) {
    p.d.clip = before;
    EXPECT_EQ(p.d.DrawRubberLine(line[0], line[1]), before);
    EXPECT_EQ(p.d.DrawRubberPolyline(line, 2), before);
    EXPECT_EQ(p.d.DrawRubberPolyPolyline(line, runs, 1), before);
    EXPECT_EQ(p.d.DrawPoint(MPOINT{50, 50, 0}, 0, 1, nullptr, nullptr, 0), before);
    EXPECT_EQ(p.d.clip, before);
  }
  // A rubber band far outside the window is clipped away: nothing reaches the output.
  p.d.clip = 0;
  p.d.primitivesDrawn = 0;
  p.d.DrawRubberLine(MPOINT{-5e11, 3e11, 0}, MPOINT{-4e11, 3e11, 0});
  EXPECT_EQ(p.d.primitivesDrawn, 0);
  vdFlushPolylines();
  EXPECT_TRUE(p.LitAt(10, 90));  // the drawn ones are where their model points are
  EXPECT_TRUE(p.LitAt(50, 50));
  DeleteObject(pen);
}

TEST(DisplayMarks, RectanglesAndPointMarks) {
  struct Case {
    MPOINT a, b;
  } cases[] = {{{20, 30, 0}, {60, 70, 0}}, {{60, 70, 0}, {20, 30, 0}}, {{20, 70, 0}, {60, 30, 0}}};
  for (const Case& c : cases) {
    PlanView p;
    p.Setup();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(p.dc, pen);
    EXPECT_NE(p.d.DrawDispRect(c.a, c.b), 0);
    const RECT r = p.LitBounds();
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.top, 30);  // display y 70
    EXPECT_EQ(r.bottom, 70);
    EXPECT_EQ(p.At(20, 50), RGB(0, 255, 0));
    EXPECT_FALSE(p.LitAt(40, 50));
    SelectObject(p.dc, old);
    DeleteObject(pen);
  }
  PlanView p;
  p.Setup();
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(p.dc, pen);
  p.d.DrawPointMark(MPOINT{50, 50, 0}, 5, 5);  // halves of 2: a square 4 pixels across
  const RECT r = p.LitBounds();
  EXPECT_EQ(r.left, 48);
  EXPECT_EQ(r.right, 52);
  EXPECT_EQ(r.top, 48);
  EXPECT_EQ(r.bottom, 52);
  EXPECT_FALSE(p.LitAt(50, 50));
  DeleteObject(pen);
}

// The entity under the cursor is redrawn 2 or 3 pixels wide, its lineweight
// times the context's scale deciding which, in the record's colour.
TEST(DisplayMarks, EmphasizedItemIsTwoOrThreePixelsWide) {
  struct Case {
    short lweight;
    int scale, width;
  } cases[] = {{0, 100, 2}, {100, 100, 3}, {500, 100, 3}, {299, 1, 2}};
  for (const Case& c : cases) {
    PlanView p;
    p.Setup();
    p.d.lwScale = c.scale;
    CDispItem* item = p.d.BeginItem(1, nullptr, 1, c.lweight, 0, 0);  // red
    p.d.AddVertex(10, 50, 0, 0);
    p.d.AddVertex(90, 50, 0, 0);
    p.d.AddLine(0, nullptr);
    p.d.DrawItemEmphasized(item);
    vdFlushPolylines();
    int lit = 0;
    for (int y = 0; y < 101; ++y) lit += p.LitAt(50, y);
    EXPECT_EQ(lit, c.width) << "lineweight " << c.lweight << " scale " << c.scale;
    EXPECT_EQ(p.At(50, 50), RGB(255, 0, 0));
  }
  PlanView p;
  p.Setup();
  p.d.DrawItemEmphasized(nullptr);  // nothing to draw
  EXPECT_EQ(p.Lit(), 0);
}

// The lit pixels of one column of a software OpenGL context.
int LitInColumn(gls::Context* gl, int x) {
  int w, h, n = 0;
  const std::uint32_t* px = gls::Pixels(gl, &w, &h);
  for (int y = 0; y < h; ++y) n += (px[size_t(y) * w + x] & 0xFFFFFF) != 0;
  return n;
}

// Host eyes ten display units apart: the left eye sees x + 5, the right x - 5.
int EyesTenApart(void*, int eye, double x, double y, double, double* ox, double* oy) {
  *ox = eye == 0 ? x + 5 : x - 5;
  *oy = y;
  return 1;
}

TEST(DisplayMarks, ConstructionLinesInThePlanAndInBothEyes) {
  PlanView p;
  p.d.view.SetHostProjection(&EyesTenApart, nullptr, nullptr);
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);  // red
  p.d.AddVertex(30, 10, 0, 0);
  p.d.AddVertex(30, 20, 0, 0);
  p.d.AddXLine(0, nullptr, false);
  ASSERT_EQ(p.Paint(), 1);
  // Plan: dotted, in the record's colour, across the whole window.
  int lit = 0;
  for (int y = 0; y < 101; ++y) lit += p.LitAt(30, y);
  EXPECT_GT(lit, 30);
  EXPECT_LT(lit, 90);
  EXPECT_EQ(p.At(30, 0), RGB(255, 0, 0));
  EXPECT_FALSE(p.LitAt(29, 50));
  EXPECT_FALSE(p.LitAt(31, 50));

  // The eyes: the same stretch through each eye's projection.
  p.d.leftOrigin = p.d.rightOrigin = MPOINT{50, 50, 0};
  p.d.leftScale = p.d.rightScale = 1;
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  auto column = [&](int x) { return LitInColumn(gl, x); };
  auto clear = [&]() {
    gls::ClearColor(0, 0, 0, 1);
    gls::Clear(gls::kColorBuffer);
  };
  // Eye pixel x = 50.5 + (eye x - 50), rounded down: left eye 36, right eye 26.
  struct Eye {
    int target, column, other;
  } eyes[] = {{1, 36, 26}, {2, 26, 36}};
  for (const Eye& e : eyes) {
    clear();
    p.d.SetDrawTarget(e.target);
    ASSERT_EQ(p.d.DrawPage(nullptr, &p.client, p.view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
    EXPECT_GT(column(e.column), 90) << "target " << e.target;
    EXPECT_EQ(column(e.other), 0) << "target " << e.target;
    EXPECT_EQ(column(31), 0) << "target " << e.target;  // not the plan's display x
  }
  // The stereo window takes the right eye's points and keeps its target.
  clear();
  p.d.SetDrawTarget(4);
  auto* xline = p.d.CurrentItem()->first;
  xline->Draw(&p.d, nullptr);
  EXPECT_EQ(p.d.GetDrawTarget(), 4);
  EXPECT_GT(column(25), 90);  // window 1's mapping: right-eye x 25
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

// A filled outline drawn at once (a preview text in an outline font) lands in
// each eye where that eye sees it, not at its plan position.
TEST(DisplayMarks, FilledRingsDrawnAtOnceGoIntoEachEye) {
  PlanView p;
  p.Setup();
  p.d.view.SetHostProjection(&EyesTenApart, nullptr, nullptr);
  p.d.leftOrigin = p.d.rightOrigin = MPOINT{50, 50, 0};
  p.d.leftScale = p.d.rightScale = 1;
  p.d.SetDrawColor(1);
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  auto column = [&](int x) { return LitInColumn(gl, x); };
  // Model x 20..40: the left eye sees 25..45, the right eye 15..35 (an OpenGL
  // target draws the rings' outlines).
  const MPOINT square[5] = {{20, 20, 0}, {40, 20, 0}, {40, 80, 0}, {20, 80, 0}, {20, 20, 0}};
  const int rings[1] = {5};
  struct Eye {
    int target, lit, dark;
  } eyes[] = {{1, 46, 16}, {2, 16, 46}};  // eye pixel x = eye x + 1
  for (const Eye& e : eyes) {
    p.d.SetDrawTarget(e.target);
    p.d.ComputePageExtents();
    ASSERT_EQ(p.d.DrawPage(nullptr, &p.client, p.view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
    gls::ClearColor(0, 0, 0, 1);
    gls::Clear(gls::kColorBuffer);
    p.d.DrawModelPolyPolygon(square, rings, 1, nullptr, nullptr);
    gls::Flush();
    EXPECT_GT(column(e.lit), 30) << "target " << e.target;
    EXPECT_EQ(column(e.dark), 0) << "target " << e.target;
  }
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

TEST(DisplayMarks, ConstructionLinesOutsideTheGuardDrawNothing) {
  PlanView p;
  p.d.BeginItem(1, nullptr, 1, 0, 0, 0);
  p.d.AddVertex(-500, 10, 0, 0);  // a ray from far left pointing further left
  p.d.AddVertex(-510, 10, 0, 0);
  p.d.AddXLine(0, nullptr, true);
  ASSERT_EQ(p.Paint(), 1);
  EXPECT_EQ(p.LitBounds().left, -1);
}

}  // namespace

namespace {

// A white print page of n x n pixels at 254 dpi: ten pixels a millimetre.
struct PrintSheet {
  int n;
  HBITMAP bm;
  HDC dc;
  explicit PrintSheet(int size) : n(size), bm(vdCreateBitmap32(size, size, RGB(255, 255, 255))), dc(vdCreateBitmapDC(bm)) {
    vdSetDeviceDpi(dc, 254);
  }
  ~PrintSheet() {
    DeleteDC(dc);
    DeleteObject(bm);
  }
  COLORREF At(int x, int y) const { return vdColorFromPixel(bm->pixels[size_t(y) * size_t(n) + size_t(x)]); }
  bool Ink(int x, int y) const { return At(x, y) != RGB(255, 255, 255); }
  int InkInColumn(int x) const {
    int k = 0;
    for (int y = 0; y < n; ++y) k += Ink(x, y);
    return k;
  }
  int InkInRow(int y) const {
    int k = 0;
    for (int x = 0; x < n; ++x) k += Ink(x, y);
    return k;
  }
};

void AddLineItem(CDisplay& d, int color, short lweight, MPOINT a, MPOINT b) {
  d.BeginItem(1, nullptr, unsigned(color), lweight, 0, 0);
  d.AddVertex(a.x, a.y, a.z, 0);
  d.AddVertex(b.x, b.y, b.z, 0);
  d.AddLine(0, nullptr);
}

TEST(PrintPage, PlacesTheRectangleAtItsOffsetWithPrinterLineweights) {
  struct Case {
    int scaleLw;
    double scale;
    int thickness;  // int(50 x f x 11.8 / 100 + 0.5) with f the scale or 1
  } cases[] = {{0, 1, 6}, {1, 1, 6}, {0, 0.5, 6}, {1, 0.5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    CDisplay d;
    d.AddPage(1, "Model", 0, 0);
    d.AddLayer(1, 7, 0, 0, 1, 1);
    AddLineItem(d, 7, 50, {0, 20, 0}, {40, 20, 0});  // 0.50 mm
    d.ComputePageExtents();
    PrintSheet sheet(600);
    const double rect[4] = {0, 40, 40, 0};  // left, top, right, bottom
    ASSERT_EQ(d.PrintPage(sheet.dc, "plan", rect, 1, 1, 1, c.scale, c.scaleLw, nullptr), 1);
    // The rectangle's top-left corner 1 mm from the page's, behind the 0.15 mm
    // margin: drawing x 0 is pixel 11.5 + 0.5, drawing y 20 is 20 x scale mm lower.
    const int x0 = 12, y = int(200 * c.scale) + 12;
    EXPECT_EQ(sheet.At(x0 + 50, y), RGB(0, 0, 0));  // palette 7 prints black
    EXPECT_FALSE(sheet.Ink(x0 - 5, y));
    EXPECT_EQ(sheet.InkInColumn(x0 + 100), c.thickness);
  }
}

// What the screen hides stays off the paper: an entity made invisible, and a
// block reference's member whose own invisible flag is set, while the shown
// line and the shown member beside them print. Drawing y lies about pixel row
// (40 - y) x 10 + 12 at one millimetre a unit on a sheet of 10 pixels a millimetre.
TEST(PrintPage, LeavesOutTheEntitiesAndMembersTheDrawingHides) {
  CDisplay d;
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  AddLineItem(d, 7, 0, {0, 10, 0}, {40, 10, 0});
  vdSetInvisible(d.BeginItem(1, nullptr, 7, 0, 0, 0), 1);
  d.AddVertex(0, 20, 0, 0);
  d.AddVertex(40, 20, 0, 0);
  d.AddLine(0, nullptr);
  d.BeginItem(1, nullptr, 7, 0, 0, 0);
  vdSetInvisible(nullptr, 1);
  d.AddVertex(0, 30, 0, 0);
  d.AddVertex(40, 30, 0, 0);
  d.AddLine(0, nullptr);
  vdSetInvisible(nullptr, 0);
  d.AddVertex(0, 35, 0, 0);
  d.AddVertex(40, 35, 0, 0);
  d.AddLine(0, nullptr);
  d.ComputePageExtents();
  PrintSheet sheet(600);
  const double rect[4] = {0, 40, 40, 0};  // left, top, right, bottom
  ASSERT_EQ(d.PrintPage(sheet.dc, "plan", rect, 1, 1, 1, 1, 0, nullptr), 1);
  auto ink = [&](double y) {
    const int row = int((40 - y) * 10) + 12;
    return sheet.InkInRow(row - 1) + sheet.InkInRow(row) + sheet.InkInRow(row + 1);
  };
  EXPECT_GT(ink(10), 300) << "the shown line";
  EXPECT_EQ(ink(20), 0) << "the invisible entity";
  EXPECT_EQ(ink(30), 0) << "the invisible member";
  EXPECT_GT(ink(35), 300) << "the shown member";
}

TEST(PrintPage, ClipsToThePrintWindowAndPrintsMonochromeInBlack) {
  CDisplay d;
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  AddLineItem(d, 1, 0, {-500, 30, 0}, {500, 30, 0});  // red, far beyond the rectangle
  d.ComputePageExtents();
  PrintSheet sheet(800);
  const double rect[4] = {10, 50, 60, 0};
  ASSERT_EQ(d.PrintPage(sheet.dc, "plan", rect, 1, 20, 10, 1, 0, nullptr), 1);
  // Page left -10.15 and top 60.15 in drawing units: the print window 9.85..60.15
  // is pixels 200..703, y 30 is row 301.5 rounded.
  int row = -1;
  for (int y = 0; y < 800 && row < 0; ++y)
    if (sheet.InkInRow(y)) row = y;
  EXPECT_NEAR(row, 302, 1);
  EXPECT_EQ(sheet.At(400, row), RGB(255, 0, 0));
  EXPECT_EQ(sheet.InkInRow(row), 503);
  EXPECT_TRUE(sheet.Ink(200, row));
  EXPECT_FALSE(sheet.Ink(199, row));
  EXPECT_FALSE(sheet.Ink(703, row));
  EXPECT_EQ(vdGetColorRGB(0), RGB(0, 0, 0));  // the palette is back
  EXPECT_EQ(vdGetColorRGB(7), RGB(255, 255, 255));

  PrintSheet mono(800);
  d.SetMonochrome(1);
  ASSERT_EQ(d.PrintPage(mono.dc, "plan", rect, 1, 20, 10, 1, 0, nullptr), 1);
  EXPECT_EQ(mono.At(400, row), RGB(0, 0, 0));
  EXPECT_EQ(d.PrintPage(mono.dc, "plan", rect, 1, 20, 10, 0, 0, nullptr), 0);  // no scale
}

// Where the stamp's lines stand: 2 pixels inside the edges, one line height
// apart, turned on the side edges, in the stamp's colour.
TEST(PrintPage, StampPlacesItsLinesAlongTheEdges) {
  if (vdMeasureText("Ag", 2, 12).width <= 0) GTEST_SKIP() << "no label font";
  EXPECT_EQ(vdStampLines("a\\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(vdStampLines("one\r\ntwo\n\nthree"), (std::vector<std::string>{"one", "two", "three"}));
  const int W = 400, H = 300;
  vdPrintStamp s;
  s.enabled = 1;
  s.size = 3;  // 12 pixels at 100 dpi
  s.color = RGB(0, 0, 255);
  s.first = "SURVEY 12";
  s.second = "sheet\\n4";
  struct Case {
    int position;
    int x0, y0, x1, y1;  // where the ink lies
  } cases[] = {
      {0, 0, 0, 200, 2 + 3 * 12 + 4}, {4, 100, H - 2 - 3 * 12 - 4, 300, H - 1}, {2, 200, 0, W, 40},
      {7, 0, 60, 2 + 3 * 12 + 4, 240},  {11, W - 2 - 3 * 12 - 4, 100, W, H},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    s.position = c.position;
    HBITMAP bm = vdCreateBitmap32(W, H, RGB(255, 255, 255));
    CDisplay d;
    d.dc = vdCreateBitmapDC(bm);
    d.DrawStamp(s, W, H, 100);
    int ink = 0, outside = 0, first = H, last = -1, left = W, right = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (bm->pixels[size_t(y) * W + x] != 0xFFFFFFFFu) {
          ++ink;
          EXPECT_EQ(vdColorFromPixel(bm->pixels[size_t(y) * W + x]), RGB(0, 0, 255));
          if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) ++outside;
          first = std::min(first, y), last = std::max(last, y), left = std::min(left, x), right = std::max(right, x);
        }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(outside, 0);
    if (c.position == 0) EXPECT_GE(first, 2);
    if (c.position == 4) EXPECT_LE(last, H - 3);
    if (c.position == 11) EXPECT_LE(right, W - 3);
    if (c.position == 7) EXPECT_GE(left, 2);
    DeleteDC(d.dc);
    d.dc = nullptr;
    DeleteObject(bm);
  }
  s.enabled = 0;
  HBITMAP bm = vdCreateBitmap32(W, H, RGB(255, 255, 255));
  CDisplay d;
  d.dc = vdCreateBitmapDC(bm);
  d.DrawStamp(s, W, H, 100);
  EXPECT_EQ(std::count(bm->pixels.begin(), bm->pixels.end(), 0xFFFFFFFFu), W * H);
  DeleteDC(d.dc);
  d.dc = nullptr;
  DeleteObject(bm);
}

// The stamp is written in its own face: a monospaced family gives a run of
// narrow letters the width of as many wide ones, which the label face does not.
TEST(PrintPage, StampIsWrittenInItsFace) {
  vdTrueTypeFace mono;
  if (!vdMatchTrueTypeFace("DejaVu Sans Mono", &mono) || mono.family != "DejaVu Sans Mono" ||
      vdMeasureText("Ag", 2, 12).width <= 0)
    GTEST_SKIP() << "no monospaced face installed";
  // The rightmost ink of the first text at the top left corner.
  auto inkRight = [](const char* face, const char* text) {
    const int W = 600, H = 100;
    vdPrintStamp s;
    s.enabled = 1;
    s.size = 6.096f;  // 24 pixels at 100 dpi
    s.first = text;
    std::snprintf(s.face, sizeof s.face, "%s", face);
    HBITMAP bm = vdCreateBitmap32(W, H, RGB(255, 255, 255));
    CDisplay d;
    d.dc = vdCreateBitmapDC(bm);
    d.DrawStamp(s, W, H, 100);
    int right = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (bm->pixels[size_t(y) * W + x] != 0xFFFFFFFFu) right = std::max(right, x);
    DeleteDC(d.dc);
    d.dc = nullptr;
    DeleteObject(bm);
    return right;
  };
  const int narrow = inkRight("DejaVu Sans Mono", "iiiiiiiiiiI"), wide = inkRight("DejaVu Sans Mono", "MMMMMMMMMMI");
  EXPECT_GT(narrow, 0);
  EXPECT_NEAR(narrow, wide, 2);  // the last letters stand at the same place
  const int proportional = inkRight("DejaVu Sans", "iiiiiiiiiiI");
  EXPECT_LT(proportional, narrow * 3 / 4);
}

}  // namespace

namespace {

// Three horizontal lines at y 20, 50 and 80 on layers 1 (shown), 2 (off) and 3 (locked).
struct PickScene : PlanView {
  CEntity* ents[3];
  std::vector<std::unique_ptr<CEntLine>> owned;
  PickScene() {
    d.AddLayer(2, 7, 1, 0, 1, 0);
    d.AddLayer(3, 7, 0, 1, 1, 0);
    const double ys[3] = {20, 50, 80};
    for (int i = 0; i < 3; ++i) {
      owned.push_back(std::make_unique<CEntLine>(uint32_t(i + 1), 0));
      ents[i] = owned.back().get();
      d.SetCurrentLayer(i + 1);
      d.SetEntityLayer(i + 1);
      d.BeginItem(1, ents[i], 7, 0, 0, 0);
      d.AddVertex(10, ys[i], 0, 0);
      d.AddVertex(90, ys[i], 0, 0);
      d.AddLine(0, nullptr);
    }
    d.SetCurrentPage(1);
    Paint();  // one display unit a pixel
  }
};

TEST(DisplayPick, PointsRectanglesAndTheNearestRecord) {
  PickScene s;
  CEntity* found[4] = {};
  int n = 0;
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 21, 0}, 3, found, &n, 4, 0, 0), 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(found[0], s.ents[0]);
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 25, 0}, 3, found, &n, 4, 0, 0), 0);
  // The off layer only when asked, or while all layers are shown; the locked one never.
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 50, 0}, 3, found, &n, 4, 0, 0), 0);
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 50, 0}, 3, found, &n, 4, 0, 1), 1);
  s.d.SetIncludeHiddenLayers(1);
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 50, 0}, 3, found, &n, 4, 0, 0), 1);
  EXPECT_EQ(s.d.PickAtPoint(MPOINT{50, 80, 0}, 3, found, &n, 4, 0, 1), 0);
  // A rectangle finds what crosses it and what lies inside, up to the maximum.
  EXPECT_EQ(s.d.PickInRect(40, 0, 60, 100, found, &n, 4, 0), 1);
  EXPECT_EQ(n, 2);  // not the locked one
  EXPECT_EQ(s.d.PickInRect(40, 0, 60, 100, found, &n, 1, 0), 1);
  EXPECT_EQ(n, 1);
  s.d.SetIncludeHiddenLayers(0);
  // Nearest: a box of size 0 exactly on the line finds it, one unit beside it not.
  EXPECT_EQ(s.d.PickNearest(MPOINT{50, 20, 0}, 0, 0), s.ents[0]);
  EXPECT_EQ(vdLastPickedEntity(), s.ents[0]);
  EXPECT_EQ(s.d.PickNearest(MPOINT{50, 21, 0}, 0, 0), nullptr);
  EXPECT_EQ(s.d.PickNearest(MPOINT{50, 22, 0}, 5, 0), s.ents[0]);
  EXPECT_EQ(vdGetPickSubIndex(), 0);
}

// Of two records equally near, the later one of a layer wins.
TEST(DisplayPick, TheLaterRecordOfALayerWinsATie) {
  PlanView p;
  CEntLine a(1, 0), b(2, 0);
  for (CEntity* e : {static_cast<CEntity*>(&a), static_cast<CEntity*>(&b)}) {
    p.d.BeginItem(1, e, 7, 0, 0, 0);
    p.d.AddVertex(10, 50, 0, 0);
    p.d.AddVertex(90, 50, 0, 0);
    p.d.AddLine(0, nullptr);
  }
  p.Paint();
  EXPECT_EQ(p.d.PickNearest(MPOINT{50, 51, 0}, 3, 0), &b);
}

}  // namespace

namespace {

// The selection paint fits window 1 whatever the target it draws in: on the
// right eye and the stereo window (OpenGL, in the rectangle's own pixels) the
// line lies in the middle of the 40 x 20 rectangle as on the window.
TEST(DisplayPaint, SelectionPaintFitsWindowOneOnEveryTarget) {
  gls::Context* gl = gls::CreateSoftware(101, 101);
  gls::MakeCurrent(gl);
  for (int target : {0, 2, 4}) {
    SCOPED_TRACE(target);
    gls::ClearColor(0, 0, 0, 1);
    gls::Clear(gls::kColorBuffer);
    gls::Color3d(1, 0, 0);
    PlanView p;
    p.d.BeginItem(1, nullptr, 1, 0, 1, 0);  // highlighted
    p.d.AddVertex(0, 0, 0, 0);
    p.d.AddVertex(40, 0, 0, 0);
    p.d.AddLine(0, nullptr);
    p.d.ComputePageExtents();
    p.d.SetDrawTarget(target);
    RECT r{10, 10, 50, 30};
    const double degenerate[4] = {0, 0, 0, 0};
    p.d.DrawSelection(p.dc, &r, degenerate, 1, RGB(0, 0, 64), RGB(255, 255, 0), 0);
    if (target == 0) {
      EXPECT_EQ(p.At(30, 20), RGB(255, 0, 0));  // GDI: the rectangle's origin is (10, 10)
    } else {
      int w, h;
      const std::uint32_t* px = gls::Pixels(gl, &w, &h);
      EXPECT_NE(px[size_t(10) * w + 20] & 0xFFFFFF, 0u);
      EXPECT_EQ(px[size_t(100) * w + 20] & 0xFFFFFF, 0u);
    }
  }
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}

TEST(DisplayBuild, ViewRecordsAndRecordQueries) {
  CDisplay d;
  vdView3DRecord r;
  r.type = 2;  // front view: display z, towards the viewer, is model -y
  d.ApplyView3D(&r);
  EXPECT_NEAR(r.direction.x, 0, 1e-12);
  EXPECT_NEAR(r.direction.y, -1, 1e-12);
  EXPECT_NEAR(r.direction.z, 0, 1e-12);
  EXPECT_NEAR(r.angles[0], -kVdPi / 2, 1e-12);
  vdView3DRecord big = r;
  big.type = 31;
  big.direction = MPOINT{};
  d.ApplyView3D(&big);
  EXPECT_EQ(big.direction.y, 0);  // larger types change nothing
  EXPECT_EQ(d.view.viewType, 2);
  d.SetStereoView(7, 8, MPOINT{});
  EXPECT_EQ(d.view.stereoView[1], 8);
  r.type = 0;
  d.ApplyView3D(&r);  // the plan again

  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  CDispItem* it = d.BeginItem(1, nullptr, 7, 0, 1, 0);
  for (MPOINT v : {MPOINT{0, 0, 0}, MPOINT{10, 0, 0}}) d.AddVertex(v.x, v.y, 0, 0);
  d.AddLine(0, nullptr);
  for (MPOINT v : {MPOINT{0, 5, 0}, MPOINT{5, 5, 0}, MPOINT{5, 9, 0}}) d.AddVertex(v.x, v.y, 0, 0);
  d.DrawPolyline(0, nullptr, 0, 0);
  EXPECT_EQ(CDispItem::GetNumPaths(it), 2);
  EXPECT_EQ(CDispItem::GetPathSize(it, 1), 3);
  EXPECT_EQ(CDispItem::GetPathSize(it, 2), 0);
  double x = 0, y = 0;
  ASSERT_TRUE(CDispItem::GetPathVertex(it, 4, &x, &y));  // the polyline's third vertex
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 9);
  EXPECT_FALSE(CDispItem::GetPathVertex(it, 5, &x, nullptr));
  double e[4];
  CDispItem::GetExtents(it, e);
  EXPECT_EQ(e[1], 9);
  EXPECT_EQ(CDispItem::GetHighlight(it), 1);
  CDispItem::MarkErased(it);
  EXPECT_EQ(it->erased, 1);
  EXPECT_EQ(CDispItem::GetHighlight(it), 0);
  EXPECT_EQ(CDispItem::GetNumPaths(nullptr), 0);
  CDispItem::MarkErased(nullptr);
}

}  // namespace

namespace {

// The host's answer to a selection: it takes every offer and records it.
std::vector<std::pair<CEntity*, int>> g_offers;
int TakeEvery(void*, CEntity* e, int select) {
  g_offers.emplace_back(e, select);
  return 1;
}

// Three vertical lines at x 30, 50 and 70 and a fourth at x 90.
struct SelectScene : PlanView {
  CEntLine lines[4] = {CEntLine(1, 0), CEntLine(2, 0), CEntLine(3, 0), CEntLine(4, 0)};
  CDispItem* items[4] = {};
  SelectScene() {
    const double xs[4] = {30, 50, 70, 90};
    for (int i = 0; i < 4; ++i) {
      items[i] = d.BeginItem(1, &lines[i], 7, 0, 0, 0);
      d.AddVertex(xs[i], 20, 0, 0);
      d.AddVertex(xs[i], 80, 0, 0);
      d.AddLine(0, nullptr);
    }
    Paint();
  }
  std::vector<int> Marks() const { return {items[0]->selMark, items[1]->selMark, items[2]->selMark, items[3]->selMark}; }
};

TEST(DisplaySelect, ModesAddRemoveToggleAndReplace) {
  const double window[4] = {20, 90, 80, 10};  // holds the first three lines
  SelectScene s;
  g_offers.clear();
  EXPECT_EQ(s.d.SelectInWindow(window, 0, 0, 0, nullptr, &TakeEvery), 3);
  EXPECT_EQ(s.Marks(), (std::vector<int>{1, 1, 1, 0}));
  ASSERT_FALSE(g_offers.empty());
  EXPECT_EQ(g_offers.back().first, nullptr);  // the batch is closed
  // Toggle over the three, of which only the first is selected.
  s.items[1]->selMark = s.items[2]->selMark = 0;
  EXPECT_EQ(s.d.SelectInWindow(window, 0, 1, 1, nullptr, &TakeEvery), 3);
  EXPECT_EQ(s.Marks(), (std::vector<int>{0, 1, 1, 0}));
  // Remove releases the marked ones only.
  EXPECT_EQ(s.d.SelectInWindow(window, 0, 1, 0, nullptr, &TakeEvery), 2);
  EXPECT_EQ(s.Marks(), (std::vector<int>{0, 0, 0, 0}));
  // Replace: one hit while two others are selected leaves only the hit one.
  s.items[0]->selMark = s.items[3]->selMark = 1;
  EXPECT_EQ(s.d.SelectAtPoint(MPOINT{50, 50, 0}, 2, 0, 0, 0, 1, nullptr, &TakeEvery), 3);
  EXPECT_EQ(s.Marks(), (std::vector<int>{0, 1, 0, 0}));
  // Crossing takes what crosses the window too.
  const double across[4] = {40, 60, 60, 40};
  for (CDispItem* it : s.items) it->selMark = 0;
  EXPECT_EQ(s.d.SelectInWindow(across, 0, 0, 0, nullptr, &TakeEvery), 0);
  EXPECT_EQ(s.d.SelectInWindow(across, 1, 0, 0, nullptr, &TakeEvery), 1);
  EXPECT_EQ(s.Marks(), (std::vector<int>{0, 1, 0, 0}));
}

TEST(DisplaySelect, IntersectionSnapsNearAPoint) {
  SelectScene s;
  MPOINT x{};
  // A horizontal segment across the lines: the crossing nearest its start inside the box.
  EXPECT_EQ(s.d.SnapIntersectionNear(MPOINT{0, 40, 0}, MPOINT{100, 40, 0}, MPOINT{52, 41, 0}, 3, &x), 1);
  EXPECT_DOUBLE_EQ(x.x, 50);
  EXPECT_DOUBLE_EQ(x.y, 40);
  EXPECT_EQ(s.d.SnapIntersectionNear(MPOINT{0, 40, 0}, MPOINT{100, 40, 0}, MPOINT{60, 41, 0}, 3, &x), 0);
  // Two records: a diagonal across the second line.
  CEntLine diagonal(9, 0);
  CDispItem* diag = s.d.BeginItem(1, &diagonal, 7, 0, 0, 0);
  s.d.AddVertex(40, 40, 0, 0);
  s.d.AddVertex(60, 60, 0, 0);
  s.d.AddLine(0, nullptr);
  double dist = 0;
  EXPECT_EQ(s.d.SnapIntersection(diag, s.items[1], MPOINT{51, 50, 0}, 3, &x, &dist), 1);
  EXPECT_DOUBLE_EQ(x.x, 50);
  EXPECT_DOUBLE_EQ(x.y, 50);
  EXPECT_DOUBLE_EQ(dist, 1);
  EXPECT_EQ(s.d.SnapIntersection(diag, s.items[0], MPOINT{51, 50, 0}, 3, &x, &dist), 0);
}

// The intersection of two entities meets whatever the first one draws as
// segments: a construction line between its far points, and a region's ring
// through its closing side too; the second's vertical line at x 50 crosses them.
TEST(DisplaySelect, IntersectionOfTwoEntitiesMeetsConstructionLinesAndRegionRings) {
  SelectScene s;
  CEntLine xline(10, 0), region(11, 0);
  CDispItem* construction = s.d.BeginItem(1, &xline, 7, 0, 0, 0);
  s.d.AddVertex(20, 30, 0, 0);
  s.d.AddVertex(21, 31, 0, 0);
  s.d.AddXLine(0, nullptr, false);
  CDispItem* ring = s.d.BeginItem(1, &region, 7, 0, 0, 0);
  for (MPOINT v : {MPOINT{60, 25, 0}, MPOINT{60, 70, 0}, MPOINT{40, 70, 0}, MPOINT{40, 35, 0}})
    s.d.AddVertex(v.x, v.y, v.z, 0);
  const int counts[] = {4};
  s.d.AddPolyPolygon(0, counts, 1, nullptr);
  struct Case {
    const char* what;
    const CDispItem* first;
    MPOINT near, crossing;
  } const cases[] = {
      {"construction line", construction, {51, 59, 0}, {50, 60, 0}},
      {"the ring's closing side", ring, {51, 31, 0}, {50, 30, 0}},
      {"the ring's own side", ring, {49, 71, 0}, {50, 70, 0}},
  };
  for (const Case& c : cases) {
    MPOINT x{};
    ASSERT_EQ(s.d.SnapIntersection(c.first, s.items[1], c.near, 3, &x), 1) << c.what;
    EXPECT_NEAR(x.x, c.crossing.x, 1e-3) << c.what;
    EXPECT_NEAR(x.y, c.crossing.y, 1e-3) << c.what;
  }
}

// The nearest pick with a piece list cuts the piece between the crossings
// around the pick instead of finding an entity; after a rectangle pick only the
// records it found cut.
TEST(DisplaySelect, NearestPickCutsThePieceBetweenCrossings) {
  PlanView v;
  CEntLine owners[5] = {CEntLine(1, 0), CEntLine(2, 0), CEntLine(3, 0), CEntLine(4, 0), CEntLine(5, 0)};
  auto add = [&](CEntLine* e, std::vector<MPOINT> pts, int kind) {
    v.d.BeginItem(1, e, 7, 0, 0, 0);
    for (const MPOINT& q : pts) v.d.AddVertex(q.x, q.y, 0, 0);
    if (kind == 0) v.d.AddLine(0, nullptr);
    else if (kind == 1) v.d.DrawPolyline(0, nullptr, 0, 0);
    else v.d.DrawPolygon(0);
  };
  add(&owners[0], {{0, 50, 0}, {50, 50, 0}, {50, 100, 0}}, 1);
  add(&owners[1], {{30, 0, 0}, {30, 100, 0}}, 0);
  add(&owners[2], {{0, 80, 0}, {100, 80, 0}}, 0);
  add(&owners[3], {{60, 10, 0}, {90, 10, 0}, {90, 40, 0}, {60, 40, 0}}, 2);
  add(&owners[4], {{75, 0, 0}, {75, 45, 0}}, 0);
  v.Paint();
  v.d.SetCurrentPage(1);
  using Pts = std::vector<std::pair<double, double>>;
  std::vector<MPOINT> piece;
  auto cut = [&](double x, double y) {
    EXPECT_EQ(v.d.PickNearest(MPOINT{x, y, 0}, 3, 0), nullptr);
    Pts out;
    for (const MPOINT& q : piece) out.emplace_back(q.x, q.y);
    return out;
  };
  vdSetPickPieceList(&piece);
  struct Case {
    double x, y;
    Pts piece;
  } cases[] = {
      {40, 50, {{30, 50}, {50, 50}, {50, 80}}},              // round the polyline's corner
      {10, 50, {{0, 50}, {30, 50}}},                         // from the polyline's own start
      {50, 90, {{50, 80}, {50, 100}}},                       // to its own end
      {90, 25, {{75, 10}, {90, 10}, {90, 40}, {75, 40}}},    // a polygon's side
      {60, 25, {{75, 40}, {60, 40}, {60, 10}, {75, 10}}},    // round the polygon's start
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.x, c.y), c.piece) << c.x << "," << c.y;
  // Only the vertical line at 30 (and the polyline itself) lie in the rectangle.
  CEntity* found[8];
  int n = 0;
  ASSERT_EQ(v.d.PickInRect(25, 0, 35, 45, found, &n, 8, 0), 1);
  EXPECT_EQ(cut(40, 50), (Pts{{30, 50}, {50, 50}, {50, 100}}));
  v.d.PickInRect(-20, -20, -10, -10, found, &n, 8, 0);  // found nothing: every record cuts again
  EXPECT_EQ(cut(40, 50), (Pts{{30, 50}, {50, 50}, {50, 80}}));
  vdSetPickPieceList(nullptr);
  EXPECT_EQ(v.d.PickNearest(MPOINT{40, 50, 0}, 3, 0), &owners[0]);
}

}  // namespace

namespace {

// The preview form: the sheet with its shadow at the origin, the page on it at the zoom.
TEST(PrintPage, PreviewDrawsTheSheetAndThePageAtTheZoom) {
  CDisplay d;
  d.AddPage(1, "Model", 0, 0);
  d.AddLayer(1, 7, 0, 0, 1, 1);
  AddLineItem(d, 1, 0, {0, 5, 0}, {10, 5, 0});  // red, across the 10 mm sheet
  d.ComputePageExtents();
  HDC paper = vdCreatePageIC(100, 100, 254);  // 10 x 10 mm
  HBITMAP bm = vdCreateBitmap32(200, 200, RGB(0, 0, 64));
  HDC screen = vdCreateBitmapDC(bm);
  const double rect[4] = {0, 10, 10, 0};
  ASSERT_EQ(d.PrintPage(paper, "plan", rect, 1, 0, 0, 1, 0, nullptr, screen, 20, 30, 0.5), 1);
  auto at = [&](int x, int y) { return vdColorFromPixel(bm->pixels[size_t(y) * 200 + x]); };
  EXPECT_EQ(at(20, 50), RGB(0, 0, 0));        // the sheet's left border
  EXPECT_EQ(at(30, 40), vdGetColorRGB(258));  // the paper
  EXPECT_EQ(at(74, 60), RGB(128, 128, 128));  // the shadow beyond its right edge
  EXPECT_EQ(at(10, 10), RGB(0, 0, 64));       // the screen around it
  // The line: drawing y 5 is 5.15 mm below the page's top, row 30 + 26; 50 preview pixels long.
  int red = 0;
  for (int x = 0; x < 200; ++x) red += at(x, 56) == RGB(255, 0, 0);
  EXPECT_GE(red, 49);
  EXPECT_LE(red, 51);
  POINT org{};
  SetViewportOrgEx(screen, 0, 0, &org);
  EXPECT_EQ(org.x, 0);  // the origin is back
  DeleteDC(screen);
  DeleteObject(bm);
  DeleteDC(paper);
}

}  // namespace

namespace {

double ShoelaceArea(const MPOINT* p, int n) {
  double a = 0;
  for (int i = 0; i < n; ++i) a += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
  return std::fabs(a) / 2;
}

// An independent clip of a polygon to a rectangle, one border after the other
// (a polygon against a convex region), as the oracle of the clipped area.
std::vector<MPOINT> ClipByBorders(std::vector<MPOINT> poly, double L, double T, double R, double B) {
  struct Border {
    bool vertical;
    double at;
    bool keepAbove;  // the inside is x >= at (or y >= at)
  };
  for (const Border& b : {Border{true, L, true}, Border{true, R, false}, Border{false, B, true}, Border{false, T, false}}) {
    auto value = [&](const MPOINT& p) { return b.vertical ? p.x : p.y; };
    auto inside = [&](const MPOINT& p) { return b.keepAbove ? value(p) >= b.at : value(p) <= b.at; };
    auto cross = [&](const MPOINT& p, const MPOINT& q) {
      const double t = (b.at - value(p)) / (value(q) - value(p));
      return MPOINT{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), 0};
    };
    std::vector<MPOINT> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const MPOINT &p = poly[i], &q = poly[(i + 1) % poly.size()];
      if (inside(p) != inside(q)) out.push_back(cross(p, q));
      if (inside(q)) out.push_back(q);
    }
    poly = std::move(out);
  }
  return poly;
}

// A filled outline clipped to the guard rectangle covers what the outline covers
// inside it: the corners it winds around are put in, whichever vertex it starts
// from (inside, outside, or beyond a corner).
TEST(DisplayClip, ClippedOutlinesKeepTheAreaInsideTheRectangle) {
  CDisplay d;
  SetGuard(d, 0, 10, 10, 0);
  const std::vector<std::vector<MPOINT>> outlines = {
      {{-5, 5, 0}, {5, 5, 0}, {5, -5, 0}, {-5, -5, 0}},
      {{-3, 12, 0}, {2, 5, 0}, {12, 12, 0}},
      {{-20, 12, 0}, {5, 5, 0}, {-2, 20, 0}},
      {{-10, 15, 0}, {-1, 3, 0}, {8, 8, 0}, {3, 20, 0}},
      {{-5, -5, 0}, {15, -5, 0}, {15, 15, 0}, {5, 5, 0}, {-5, 15, 0}},
      {{-5, 5, 0}, {5, -5, 0}, {15, 5, 0}, {5, 15, 0}},
      {{5, -30, 0}, {40, 5, 0}, {5, 40, 0}, {-30, 5, 0}},
      {{2, 2, 0}, {-20, 5, 0}, {-20, -20, 0}, {30, -20, 0}, {30, 30, 0}, {5, 30, 0}},
  };
  for (size_t c = 0; c < outlines.size(); ++c) {
    for (size_t first = 0; first < outlines[c].size(); ++first) {
      std::vector<MPOINT> poly(outlines[c].begin() + std::ptrdiff_t(first), outlines[c].end());
      poly.insert(poly.end(), outlines[c].begin(), outlines[c].begin() + std::ptrdiff_t(first));
      std::vector<MPOINT> closed = poly;
      closed.push_back(poly[0]);
      int n = 0;
      const MPOINT* out = d.ClipPolygon(closed.data(), nullptr, int(closed.size()), &n, true);
      const std::vector<MPOINT> want = ClipByBorders(poly, 0, 10, 10, 0);
      EXPECT_NEAR(ShoelaceArea(out, n), ShoelaceArea(want.data(), int(want.size())), 1e-9)
          << "outline " << c << " from vertex " << first;
    }
  }
}

// An outline that crosses the border tens of thousands of times stops filling
// the shared buffer before it is full.
TEST(DisplayClip, ALongOutlineStopsWithinTheBuffer) {
  CDisplay d;
  SetGuard(d, 0, 10, 10, 0);
  std::vector<MPOINT> zigzag;
  for (int i = 0; i < 40000; ++i) zigzag.push_back(MPOINT{i % 2 ? 5.0 : -5.0, 0.5 + i * (9.0 / 40000), 0});
  zigzag.push_back(zigzag[0]);
  int n = 0;
  d.ClipPolygon(zigzag.data(), nullptr, int(zigzag.size()), &n, true);
  EXPECT_GE(n, kVdClipProduced);
  EXPECT_LE(n, kVdClipCapacity);
}

}  // namespace

// A colour's pen made anew at another width while lines wait in the batch: the waiting lines go out first with the
// old pen, and the context ends on the new pen, never on the deleted one.
TEST(DisplayPrimitives, APenWidthChangeDrawsTheWaitingLinesAndLeavesTheContextOnTheNewPen) {
  PlanView q;
  ASSERT_EQ(q.Paint(), 1);
  vdBeginPolylineBatch();
  vdColors().SelectPen(q.dc, 3, 1);
  const POINT line[2] = {{10, 30}, {40, 30}};
  vdBatchPolyline(q.dc, line, 2);
  vdColors().SelectPen(q.dc, 3, 2);
  EXPECT_EQ(q.At(20, 30), vdGetColorRGB(3));
  auto* pen = static_cast<HPEN>(GetCurrentObject(q.dc, GdiObject::kPen));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(pen->width, 2);
  EXPECT_EQ(pen->color, vdGetColorRGB(3));
  vdColors().SelectPen(q.dc, 3, 1);
  vdEndPolylineBatch();
}
