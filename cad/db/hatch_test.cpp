#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/ent_hatch.h"
#include "db/geom.h"
#include "db/entity_fixture.h"
#include "db/entity_preview.h"

namespace {

TestBytes& PatternLine(TestBytes& b, double dy, double dx) {
  b.f64(0.5).f64(1).f64(2).f64(dx).f64(dy).u16(2).f64(0.25).f64(-0.125);
  for (int i = 2; i < 8; ++i) b.f64(0);
  return b.f64(0.375);
}

TEST(HatchRecord, CurrentFormRoundTrip) {
  TestBytes b;
  EntityBase(b, kEntHatch, 40);
  b.str("ANSI31").u8(0).u8(0).i16(3).i16(4).f64(0.5).f64(2).u8(1).f64(1.5).i32(4).i32(1).u32(1).u16(1);
  b.pt(0, 0, 0).pt(10, 0, 0).pt(10, 10, 0).pt(0, 10, 0).i32(4).f64(3).f64(4);
  PatternLine(b, 0.5, 0.25);
  ASSERT_EQ(65u + 8 + 31 + 14 + 96 + 4 + 16 + 114, b.size());
  CEntHatch h(0);
  EXPECT_EQ(b.bytes(), EntityReadWrite(&h, b.bytes()));
  EXPECT_EQ(5, h.m_ref.x);
  EXPECT_EQ(0, h.m_ref.z);
  EXPECT_EQ(0, h.m_seeds[0].z);
  // Normalised spacings: dy 0 reads as 0.001, dx 0.0005 as 0.
  TestBytes n;
  EntityBase(n, kEntHatch, 41);
  n.str("X").u8(0).u8(0).i16(0).i16(1).f64(0).f64(1).u8(0).f64(1).i32(0).i32(0).u32(0).u16(1);
  PatternLine(n, 0, 0.0005);
  CEntHatch h2(0);
  EntityReadWrite(&h2, n.bytes());
  EXPECT_EQ(0.001, h2.m_lines[0].dy);
  EXPECT_EQ(0, h2.m_lines[0].dx);
}

// An old-form path: one polyline loop (a unit square) with its trailing count.
std::string SquarePath() {
  TestBytes p;
  p.u32(2).i16(0).u16(1).i32(4).f64(0).f64(0).f64(2).f64(0).f64(2).f64(2).f64(0).f64(2).i32(1).i32(77);
  return std::string(p.bytes().begin(), p.bytes().end());
}

TEST(HatchRecord, OldFormKeepsPathsUntilConverted) {
  struct Case {
    uint32_t version;
    bool placement;
  } cases[] = {{630, true}, {627, false}};
  for (const Case& c : cases) {
    TestBytes b;
    b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).i16(-1).i32(0);
    std::string path = SquarePath();
    b.pt(100, 50, 0).str("OLD").u8(1).u8(1).i16(0).i16(1).f64(0).f64(1).u8(0).f64(1);
    b.i32(1).i32(static_cast<int32_t>(path.size())).u32(1).u16(0).raw(path).pt(1, 1, 9);
    if (c.placement) b.f64(2).f64(0);
    vdEngine().file_version = c.version;
    CEntHatch h(0);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, h.Read(&s, nullptr)) << c.version;
    EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition()) << c.version;
    EXPECT_EQ(1, s.reader_notes & 1);
    vdEngine().file_version = kVdCurrentVersion;
    EXPECT_TRUE(h.HasOldPaths());
    EXPECT_TRUE(h.m_verts.empty());
    EXPECT_EQ(1, h.m_oldPivot.x);  // the mean without each loop's closing point
    EXPECT_EQ(c.placement ? 2 : 1, h.m_oldScale);
    // A copy made before the first drawing (a merge, a paste) keeps the boundary too.
    CEntHatch copy(9, h);
    ASSERT_TRUE(copy.HasOldPaths());
    copy.ConvertOldPaths(nullptr, nullptr);
    ASSERT_EQ(1u, copy.m_loops.size());
    EXPECT_EQ(100 - (c.placement ? 2 : 1), copy.m_verts[0].x);
    // Writing converts: the boundary is placed on the target point and kept.
    std::vector<uint8_t> out(4096);
    CVecStream w;
    w.OpenMemory(out.data(), 4096);
    ASSERT_EQ(1, h.Write(&w));
    EXPECT_FALSE(h.HasOldPaths());
    ASSERT_EQ(1u, h.m_loops.size());
    EXPECT_EQ(100 - (c.placement ? 2 : 1), h.m_verts[0].x);
  }
}

TEST(HatchRecord, OldPathsOfManyIslandsConvertInBoundedTime) {
  // A hatch of an old drawing with a hundred thousand small polyline paths.
  TestBytes p;
  for (int i = 0; i < 100000; ++i)
    p.u32(2).i16(0).u16(1).i32(3).f64(i).f64(0).f64(i + 0.5).f64(0).f64(i).f64(0.5).i32(0);
  CEntHatch h(0);
  h.m_oldPath = p.bytes();
  const std::clock_t start = std::clock();
  std::vector<MPOINT> pts;
  std::vector<int32_t> sizes;
  EXPECT_EQ(1, h.ConvertOldPaths(&pts, &sizes));
  EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 10.0);
  ASSERT_EQ(100000u, sizes.size());
  EXPECT_EQ(4, sizes[0]);  // three vertices and the closing one
  EXPECT_DOUBLE_EQ(99999.5, pts[pts.size() - 3].x);
}

TEST(HatchRecord, ShortAndOversizedRecordsFail) {
  TestBytes b;
  EntityBase(b, kEntHatch, 40);
  b.str("X").u8(0).u8(0).i16(0).i16(1).f64(0).f64(1).u8(0).f64(1).i32(1000000).i32(0).u32(0).u16(0);
  CEntHatch h(0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()) + 1, static_cast<int32_t>(b.size()) - 1);
  EXPECT_EQ(0, h.Read(&s, nullptr));
  EXPECT_TRUE(h.m_verts.empty());
}

TEST(HatchEdit, SettersAndTransforms) {
  CEntHatch h(1);
  h.PutAngle(7);
  EXPECT_EQ(0, h.m_angle);
  h.PutAngle(-6);
  EXPECT_EQ(-6, h.m_angle);
  h.PutScale(0);
  EXPECT_EQ(1, h.m_scale);
  h.PutScale(1000);
  EXPECT_EQ(1000, h.m_scale);
  h.PutScale(1);
  MPOINT sq[4] = {{0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}};
  int32_t sizes[1] = {4};
  h.SetBoundary(sq, sizes, 1);
  EXPECT_EQ(2, h.m_ref.x);
  h.Move(nullptr, 1, 1, 5);
  EXPECT_EQ(2, h.m_verts[0].z);
  EXPECT_EQ(0, h.m_ref.z);
  EXPECT_EQ(3, h.m_ref.x);
  h.Scale(nullptr, nullptr, {2, 3, 1});
  EXPECT_EQ(2, h.m_scale);
  EXPECT_EQ(15, h.m_verts[2].y);
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  auto* disp = reinterpret_cast<CDisplay*>(&h);
  std::vector<MPOINT> before = h.m_verts;
  h.Rotate(disp, nullptr, 1, nullptr);
  h.Mirror(disp, 0, 1);
  h.Scale(disp, nullptr, {5, 5, 5});
  EXPECT_EQ(3, drawn);
  EXPECT_EQ(before[2].y, h.m_verts[2].y);
  EXPECT_EQ(2, h.m_scale);
  vdSetPreviewDrawer(nullptr);
  MPOINT g;
  EXPECT_EQ(0, h.GetGrip(1, &g, nullptr));
}

TEST(HatchPattern, DefinitionsTable) {
  CEntHatch h(1);
  h.PutPattern(nullptr, "0,0,0,0,1");
  ASSERT_EQ(1u, h.m_lines.size());
  EXPECT_EQ(0, h.m_lines[0].dash_count);
  EXPECT_EQ(std::string(" Custom"), h.m_name);
  h.PutPattern(nullptr, "45,0,0,0,0.125,0.25,-0.125");
  EXPECT_EQ(2, h.m_lines[0].dash_count);
  EXPECT_DOUBLE_EQ(0.375, h.m_lines[0].length);
  EXPECT_NEAR(0.7853981633974483, h.m_lines[0].angle, 1e-12);
  h.PutPattern(nullptr, "ab");
  EXPECT_EQ(1, h.m_solid);
  EXPECT_EQ(std::string(" Solid"), h.m_name);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "0,0,0,0,1\r\n";
  h.PutPattern(nullptr, thirty.c_str());
  EXPECT_EQ(22u, h.m_lines.size());
  h.PutPattern(nullptr, "0,0,0,0,1,1,-1,1,-1,1,-1,1,-1,1");
  EXPECT_EQ(6, h.m_lines[0].dash_count);
  h.PutPattern(nullptr, "0,0,0,0.5,3,2,-1");
  EXPECT_EQ(3, h.GetSize());
}

TEST(HatchPattern, FileHeadersMatchExactly) {
  auto dir = std::filesystem::temp_directory_path() / "hatch_pattern_test";
  std::filesystem::create_directories(dir);
  std::string file = (dir / "t.pat").string();
  {
    std::ofstream f(file);
    f << ";; comment\n*NOCOMMA\n0,0,0,0,9\n*Brick, bricks\n0,0,0,0,2\n90,0,0,0,4,2,-2\n\n*brick,lower\n0,0,0,0,7\n";
    f << "*Long," << std::string(400, 'x') << "\n" << "0,0,0,0,3," << std::string(300, '0') << "1\n";
  }
  CEntHatch h(1);
  EXPECT_EQ(0, h.PutPattern(file.c_str(), "NOCOMMA"));
  EXPECT_EQ(1, h.PutPattern(file.c_str(), "Brick"));
  ASSERT_EQ(2u, h.m_lines.size());
  EXPECT_EQ(2, h.m_lines[0].dy);
  EXPECT_EQ(std::string("Brick"), h.m_name);
  EXPECT_EQ(1, h.PutPattern(file.c_str(), "brick"));
  EXPECT_EQ(7, h.m_lines[0].dy);
  EXPECT_EQ(1, h.PutPattern(file.c_str(), "Long"));  // long lines are read without overrun
  EXPECT_EQ(3, h.m_lines[0].dy);
  EXPECT_EQ(0, h.PutPattern(file.c_str(), "Missing"));
  EXPECT_EQ(7, h.m_lines[0].dy + 4);  // unchanged
  std::filesystem::remove_all(dir);
}

// A pattern name longer than the name field is cut before the character that does
// not fit whole: 40 two-byte letters keep 31 of them (62 bytes) and stay UTF-8.
TEST(HatchPattern, ALongNameIsCutAtACharacterBoundary) {
  auto dir = std::filesystem::temp_directory_path() / "hatch_pattern_name_test";
  std::filesystem::create_directories(dir);
  std::string file = (dir / "t.pat").string();
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xC3\xA9";  // e acute
  {
    std::ofstream f(file);
    f << "*" << name << ",accented\n0,0,0,0,2\n";
  }
  CEntHatch h(1);
  ASSERT_EQ(1, h.PutPattern(file.c_str(), name.c_str()));
  EXPECT_EQ(name.substr(0, 62), std::string(h.m_name));
  std::filesystem::remove_all(dir);
}

std::vector<MPOINT> Segments(const CEntHatch& h) {
  std::vector<MPOINT> pts(50000);
  int n = 0;
  h.GetPatternSegments(pts.data(), &n, 50000);
  pts.resize(static_cast<size_t>(n));
  return pts;
}

TEST(HatchPattern, SegmentsOfASquareAndAnIsland) {
  CEntHatch h(1);
  h.PutPattern(nullptr, "0,0,0,0,1");
  MPOINT pts[8] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}};
  int32_t one[1] = {4};
  h.SetBoundary(pts, one, 1);
  std::vector<MPOINT> s = Segments(h);
  ASSERT_EQ(20u, s.size());
  double lowest = 1e9, highest = -1e9;
  for (const MPOINT& p : s) {
    lowest = std::min(lowest, p.y);
    highest = std::max(highest, p.y);
  }
  EXPECT_GT(lowest, 0);
  EXPECT_LT(lowest, 0.001);
  EXPECT_LT(highest, 10);
  int32_t two[2] = {4, 4};
  h.SetBoundary(pts, two, 2);
  s = Segments(h);
  for (size_t i = 0; i < s.size(); i += 2) {
    double mx = (s[i].x + s[i + 1].x) / 2, my = (s[i].y + s[i + 1].y) / 2;
    EXPECT_FALSE(mx > 4 && mx < 6 && my > 4 && my < 6) << "segment inside the island";
  }
  EXPECT_EQ(24u, s.size());  // lines 5 and 6 are split by the island
  // Dashes of 1 drawn, 1 gap along 10 units.
  h.SetBoundary(pts, one, 1);
  h.PutPattern(nullptr, "0,0,0,0,1,1,-1");
  s = Segments(h);
  ASSERT_GE(s.size(), 100u);  // five whole dashes a line, and a sliver where the phase ends
  ASSERT_LE(s.size(), 120u);
  for (size_t i = 0; i < s.size(); i += 2) EXPECT_LE(std::hypot(s[i + 1].x - s[i].x, s[i + 1].y - s[i].y), 1 + 1e-9);
  // The capacity bounds the output.
  std::vector<MPOINT> few(7);
  int n = 0;
  h.GetPatternSegments(few.data(), &n, 7);
  EXPECT_EQ(6, n);
}

// The lines of a family follow the pattern file's meaning: in the frame of the
// line direction (u along it, v to its left), line j lies at v = j dy and its
// dashes start at u = j dx + k L; at any hatch angle and scale, and for a line
// direction of 180 degrees or more, whose dashes run the other way.
TEST(HatchPattern, DashesFollowTheFamilysOriginShiftAndSpacing) {
  struct Case {
    double pattern_deg, hatch_deg, scale;
  } cases[] = {{0, 0, 1}, {180, 0, 1}, {0, 90, 1}, {45, 30, 2}, {250, 0, 0.5}, {300, 40, 1}};
  MPOINT square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  int32_t four[1] = {4};
  for (const Case& c : cases) {
    CEntHatch h(1);
    h.SetBoundary(square, four, 1);
    const std::string def = std::to_string(c.pattern_deg) + ",0,0,0.5,1,1,-1";
    h.PutPattern(nullptr, def.c_str());
    h.PutAngle(c.hatch_deg * kVdToRad);
    h.PutScale(c.scale);
    const double a = (c.pattern_deg + c.hatch_deg) * kVdToRad, s = c.scale;
    const double dx = 0.5 * s, dy = 1 * s, dash = 1 * s, L = 2 * s;
    const std::vector<MPOINT> pts = Segments(h);
    auto on_border = [](const MPOINT& p) {
      return std::fabs(p.x) < 1e-6 || std::fabs(p.y) < 1e-6 || std::fabs(p.x - 10) < 1e-6 || std::fabs(p.y - 10) < 1e-6;
    };
    int whole = 0;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      double u[2], v[2];
      for (int k = 0; k < 2; ++k) {
        u[k] = pts[i + k].x * std::cos(a) + pts[i + k].y * std::sin(a);
        v[k] = -pts[i + k].x * std::sin(a) + pts[i + k].y * std::cos(a);
      }
      EXPECT_NEAR(v[0], v[1], 1e-3) << c.pattern_deg << " along the line";
      const double j = std::round(v[0] / dy);
      EXPECT_NEAR(v[0], j * dy, 1e-3) << c.pattern_deg << " line spacing";
      const double length = std::fabs(u[1] - u[0]);
      EXPECT_LE(length, dash + 1e-6);
      if (on_border(pts[i]) || on_border(pts[i + 1])) continue;
      ++whole;
      EXPECT_NEAR(length, dash, 1e-6);
      const double phase = std::remainder(std::min(u[0], u[1]) - j * dx, L);
      EXPECT_NEAR(phase, 0, 1e-3) << c.pattern_deg << " " << c.hatch_deg << " dash start of line " << j;
    }
    EXPECT_GT(whole, 5) << c.pattern_deg;
  }
}

TEST(HatchPattern, DamagedHatchesAreGeneratedInBoundedTime) {
  // A drawing file may hold a hatch of tens of thousands of families on a boundary
  // that no scan line meets (a million one-vertex loops), or families of gaps alone:
  // drawing it must not hold the program for hours.
  auto cpu_seconds = [] { return double(std::clock()) / CLOCKS_PER_SEC; };
  CEntHatch h(1);
  h.PutPattern(nullptr, "0,0,0,0,1");
  const vdPatternLine solid = h.m_lines[0];
  std::vector<MPOINT> dots(200000, MPOINT{1, 1, 0});
  dots[1] = {10000, 10000, 0};
  std::vector<int32_t> ones(dots.size(), 1);
  h.SetBoundary(dots.data(), ones.data(), int(ones.size()));
  h.m_lines.assign(20000, solid);
  double start = cpu_seconds();
  EXPECT_TRUE(Segments(h).empty());
  EXPECT_LT(cpu_seconds() - start, 60.0);

  // Once the output is full the families after it add nothing and are not generated.
  MPOINT square[4] = {{0, 0, 0}, {10000, 0, 0}, {10000, 10000, 0}, {0, 10000, 0}};
  int32_t four[1] = {4};
  h.SetBoundary(square, four, 1);
  start = cpu_seconds();
  EXPECT_EQ(50000u, Segments(h).size());
  vdPatternLine gaps = solid;
  gaps.dash_count = 2;
  gaps.dash[0] = -1;
  gaps.dash[1] = -2;
  h.m_lines.assign(20000, gaps);
  EXPECT_TRUE(Segments(h).empty());
  EXPECT_LT(cpu_seconds() - start, 60.0);
}

}  // namespace
