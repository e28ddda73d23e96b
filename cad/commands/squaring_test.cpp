// Squaring of open and closed outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "editor/cmd_state.h"
#include "commands/squaring.h"
#include "commands/test_editor.h"
#include "db/geom.h"
#include "editor/profile.h"
#include "platform/handles.h"

namespace {

using Editor = vdTestEditor;

// The probe file is decided once per process, on the first squaring in any test:
// name it before the tests run so that the order they run in does not matter.
const std::string& ProbePath() {
  static const std::string path = [] {
    std::string p = testing::TempDir() + "squaring_probe_" + std::to_string(::getpid()) + ".txt";
    setenv("QV3D_SQUARING_PROBE", p.c_str(), 1);
    return p;
  }();
  return path;
}
[[maybe_unused]] const bool kProbeNamed = !ProbePath().empty();

// The squaring tolerances of the settings file: an angle, offset 1 and shift 10.
void Tolerances(Editor& ed, const char* angle) {
  vdProfileWriteString(ed.d.settings_path, "Squaring", "AngleTolerance", angle);
  vdProfileWriteString(ed.d.settings_path, "Squaring", "OffsetTolerance", "1.0");
  vdProfileWriteString(ed.d.settings_path, "Squaring", "ShiftTolerance", "10.0");
}

double AngleAt(const CEntPolyline* p, int a, int b, int c) {
  const MPOINT A = vdVertexPt(p, a), B = vdVertexPt(p, b), C = vdVertexPt(p, c);
  return std::atan2((A.x - B.x) * (C.y - B.y) - (A.y - B.y) * (C.x - B.x),
                    (A.x - B.x) * (C.x - B.x) + (A.y - B.y) * (C.y - B.y));
}

TEST(Squaring, ClosedNearRectangleGetsRightAnglesAndLogs) {
  const std::string& probe = ProbePath();
  std::remove(probe.c_str());
  Editor ed;
  Tolerances(ed, "10.0");
  // Longest side (-0.5,0)-(30,0) is the reference; the others lean by a few degrees.
  CEntPolyline* p = ed.Pline({{-0.5, 0, 0}, {30, 0, 0}, {30.5, 10, 0}, {0.3, 10.2, 0}}, true);
  vdSelectEntity(&ed.d, p, 1);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 5019), 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(AngleAt(p, (k + 3) % 4, k, (k + 1) % 4)), kVdPi / 2, 1e-9) << k;
  EXPECT_NEAR(vdVertexPt(p, 0).y, 0, 1e-9);  // the reference side keeps its line
  EXPECT_NEAR(vdVertexPt(p, 1).y, 0, 1e-9);
  // Already square: nothing moves.
  const MPOINT before = vdVertexPt(p, 2);
  vdExecute(&ed.d, ed.wnd, 5019);
  vdExpectPt(vdVertexPt(p, 2), before.x, before.y, before.z, 0);
  std::ifstream in(probe);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("=== squadratura chiusa nVer=4 spigoli=4 ripetuto=0"), std::string::npos);
  EXPECT_NE(all.find("A SQUADRA"), std::string::npos);
  EXPECT_NE(all.find("=== fine: 3 lati a squadra"), std::string::npos);
  std::remove(probe.c_str());
}

// An outline drawn back onto its start: the repeated vertex follows vertex 0,
// so the outline stays closed on itself with four right angles.
TEST(Squaring, ARepeatedClosingVertexFollowsTheFirst) {
  Editor ed;
  Tolerances(ed, "10.0");
  CEntPolyline* p =
      ed.Pline({{0.4, 0.3, 2}, {30, 0, 2}, {30.5, 10, 2}, {0.3, 10.2, 2}, {0.4, 0.3, 2}}, true);
  ASSERT_EQ(p->GetNumVers(), 5);
  ASSERT_EQ(vdSquarePolyline(&ed.d, p), 1);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(AngleAt(p, (k + 3) % 4, k, (k + 1) % 4)), kVdPi / 2, 1e-9) << k;
  const MPOINT first = vdVertexPt(p, 0);
  vdExpectPt(vdVertexPt(p, 4), first.x, first.y, 2, 1e-12);
  EXPECT_GT(std::hypot(first.x - 0.4, first.y - 0.3), 1e-3) << "the first vertex moved, and its twin with it";
}

TEST(Squaring, ObliqueCornersStayAndSmallOutlinesAreRefused) {
  Editor ed;
  vdProfileWriteString(ed.d.settings_path, "Squaring", "AngleTolerance", "10.0");
  // A 120-degree corner stays oblique.
  CEntPolyline* p = ed.Pline({{0, 0, 0}, {20, 0, 0}, {25, 8.66, 0}, {15, 25.98, 0}, {0, 12, 0}}, true);
  const double at2 = AngleAt(p, 1, 2, 3);
  EXPECT_EQ(vdSquarePolyline(&ed.d, p), 1);
  EXPECT_NEAR(AngleAt(p, 1, 2, 3), at2, 1e-9);
  // A closed triangle is refused, a two-vertex polyline is squared without change.
  EXPECT_EQ(vdSquarePolyline(&ed.d, ed.Pline({{0, 0, 0}, {10, 0, 0}, {5, 5, 0}}, true)), 0);
  CEntPolyline* two = ed.Pline({{0, 40, 0}, {10, 41, 0}});
  EXPECT_EQ(vdSquarePolyline(&ed.d, two), 1);
  vdExpectPt(vdVertexPt(two, 1), 10, 41);
}

TEST(Squaring, OpenOutlineSquaresCornersAndStraightensRuns) {
  Editor ed;
  Tolerances(ed, "letters");  // 5 degrees
  // Reference: the long first segment; a corner of about 92 degrees.
  CEntPolyline* p = ed.Pline({{0, 0, 0}, {30, 0, 0}, {29.7, 10, 0}});
  ASSERT_EQ(vdSquarePolyline(&ed.d, p), 1);
  EXPECT_NEAR(std::fabs(AngleAt(p, 0, 1, 2)), kVdPi / 2, 1e-9);
  vdExpectPt(vdVertexPt(p, 0), 0, 0);
  // A vertex of a nearly straight run goes onto the line through its neighbours.
  CEntPolyline* q = ed.Pline({{0, 20, 0}, {31, 20, 0}, {60, 20.3, 0}});
  ASSERT_EQ(vdSquarePolyline(&ed.d, q), 1);
  const MPOINT a = vdVertexPt(q, 0), b = vdVertexPt(q, 1), c = vdVertexPt(q, 2);
  EXPECT_NEAR((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0, 1e-6);
  EXPECT_GT(b.y, 20.1);
}

// A tolerance is a number as a whole: text after the number makes it no number,
// and the tolerance falls back to 5.
TEST(Squaring, ATolerancePartlyNumberIsNoNumber) {
  Editor ed;
  Tolerances(ed, "20deg");
  // A corner of 80 degrees: squared within 20 degrees, left within 5.
  const double c = 10 / std::tan(80 * kVdPi / 180);
  CEntPolyline* p = ed.Pline({{0, 0, 0}, {30, 0, 0}, {30 - c, 10, 0}});
  ASSERT_EQ(vdSquarePolyline(&ed.d, p), 1);
  EXPECT_NEAR(std::fabs(AngleAt(p, 0, 1, 2)) * 180 / kVdPi, 80, 1e-6);
  vdProfileWriteString(ed.d.settings_path, "Squaring", "AngleTolerance", " 20 ");
  ASSERT_EQ(vdSquarePolyline(&ed.d, p), 1);
  EXPECT_NEAR(std::fabs(AngleAt(p, 0, 1, 2)), kVdPi / 2, 1e-9) << "blanks around a number are no obstacle";
}

}  // namespace

namespace {

// The reference segment in the middle of an open outline: the corners after it
// are squared going forwards, those before it going backwards, each relative to
// the side before it, and every decision is logged.
TEST(Squaring, OpenOutlineSquaresBothWaysFromTheReferenceSegment) {
  const std::string& probe = ProbePath();
  std::remove(probe.c_str());
  Editor ed;
  Tolerances(ed, "10.0");
  // A U: the long bottom (0,0)-(40,0) is the reference; both arms lean by about 3 degrees.
  CEntPolyline* p = ed.Pline({{0.5, 10, 0}, {0, 0, 0}, {40, 0, 0}, {40.6, 10, 0}});
  ASSERT_EQ(vdSquarePolyline(&ed.d, p), 1);
  EXPECT_NEAR(std::fabs(AngleAt(p, 0, 1, 2)), kVdPi / 2, 1e-9);
  EXPECT_NEAR(std::fabs(AngleAt(p, 1, 2, 3)), kVdPi / 2, 1e-9);
  // The reference segment keeps its line.
  EXPECT_NEAR(vdVertexPt(p, 1).y, 0, 1e-9);
  EXPECT_NEAR(vdVertexPt(p, 2).y, 0, 1e-9);
  std::ifstream in(probe);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("=== EditSquaring closed=0 nVer=4 refPt=(20.000,0.000) startSeg=1 minDist=0.0000"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("corner i=1 A=1 B=2 C=3"), std::string::npos) << all;  // forward: the index of A
  EXPECT_NE(all.find("corner i=1 A=2 B=1 C=0"), std::string::npos) << all;  // backward: the index of B
  EXPECT_NE(all.find("  move B ver=2 shift="), std::string::npos) << all;
  std::remove(probe.c_str());
}

}  // namespace
