// The CAD scenario's 3D drawing phases: the edge and vertex snap (a vertex put
// into a polyline where a new line snaps onto its side, off, in 2D and in 3D,
// on a crossing of two polylines, undone in two steps), circles and arcs typed
// by three 3D points on the mouth of a pipe in a wall (a vertical plane) and
// on a gentle slope (flat), and the pipe mouth tool on walls of two slopes,
// ending with the scenario's verdict and two pictures of the last drawing.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"
#include "base/text.h"
#include "base/vec3.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

using base::Vec3;

// GeometryPhase tests for the first two numbers and treats any other as the tilted phase.
constexpr int kEdgeVertexPhase = 15, kEdgeRunsPhase = 16, kTiltedPhase = 17;
constexpr int kLine = 205, kReset = 911, kUndo = 301;
constexpr uint32_t kSnapNearest = 16, kSnapIntersection = 32;
constexpr int kTypePoint = 1, kTypeLine = 2, kTypeArc = 4;
constexpr double kDeg = std::numbers::pi / 180;

// One snap setting to try, with the x on the polyline's first side where the new line is to start.
struct EdgeRun {
  const char* name;
  int option;  // the engine's edge and vertex snap: 0 off, 1 in 2D, 2 in 3D
  uint32_t mode;
  double x;
};
// The order matters to VertexOnSideCheck: rows 0 to 2 snap onto the bare side, row 1 also tries
// undo, and rows 3 and 4 use the crossings at x 40 and 60. The x values differ, so no run meets a
// vertex left by an earlier one.
constexpr EdgeRun kEdgeRuns[] = {
    {"off", 0, kSnapNearest, 75},        {"2D", 1, kSnapNearest, 25}, {"3D", 2, kSnapNearest, 50},
    {"2D", 1, kSnapIntersection, 40}, {"3D", 2, kSnapIntersection, 60},
};
// Must equal the number of rows above, because edgeRun_ is used as an index until it reaches this
// count.
constexpr int kEdgeRunCount = 5;

// The mouth of a pipe in a wall: radius 0.6 about (200, 50, 0) in the
// vertical plane along 30 degrees.
constexpr double kMouthRadius = 0.6, kMouthX = 200, kMouthY = 50;
// The angle is measured in the plane of the mouth from the horizontal: 0 gives about (200.520,
// 50.300, 0) and 90 gives the top, (200, 50, 0.6).
Vec3 MouthPoint(double thetaDeg) {
  const double t = thetaDeg * kDeg, a = 30 * kDeg;
  return {kMouthX + kMouthRadius * std::cos(t) * std::cos(a), kMouthY + kMouthRadius * std::cos(t) * std::sin(a),
          kMouthRadius * std::sin(t)};
}
const Vec3 kMouthCentre{kMouthX, kMouthY, 0};

// The middle is the angle, as MouthPoint takes it, of the point halfway along the arc. It tells
// the wanted arc from the other one between the same ends.
struct TiltedCase {
  const char* name;
  int command;  // CIRC3P 224, ARC3P 229, ARCSCE 230, ARCCSE 236
  int leftOut;  // the typed point that is not on the circle (the centre), -1 none
  int start, end;  // the typed points where an arc starts and ends, -1 for circles
  double sweep, middle;  // degrees
};
// Each row belongs to the points with the same index in TiltedPoints. Row 2 runs from -30 over 90
// to 210, a sweep of 240. Row 3 goes the long way from 0 to 90, downwards through -135, so it
// sweeps 270. Row 4 goes from 90 down through -35 to -160, which is the same place as 200.
constexpr TiltedCase kTilted[] = {
    {"circle on the mouth of a pipe", 224, -1, -1, -1, 0, 0},
    {"circle through the top and the bottom", 224, -1, -1, -1, 0, 0},
    {"arc on the mouth of a pipe", 229, -1, 0, 2, 240, 90},
    {"arc centre-start-end on the mouth", 236, 0, 1, 2, 270, -135},
    {"arc start-centre-end on the mouth", 230, 1, 0, 2, 250, -35},
    {"circle on a 10 degree slope", 224, -1, -1, -1, 0, 0},
};

std::array<Vec3, 3> TiltedPoints(int c) {
  switch (c) {
    case 0: return {MouthPoint(0), MouthPoint(90), MouthPoint(200)};
    case 1: return {MouthPoint(90), MouthPoint(270), MouthPoint(20)};
    case 2: return {MouthPoint(-30), MouthPoint(90), MouthPoint(210)};
    case 3: return {kMouthCentre, MouthPoint(0), MouthPoint(90)};
    case 4: return {MouthPoint(90), kMouthCentre, MouthPoint(200)};
    default: {
      std::array<Vec3, 3> p;
      for (int i = 0; i < 3; ++i) {
        const double f = 120.0 * i * kDeg;
        // Tilting about the x direction splits the second coordinate into a cosine part in y and a
        // sine part in z, so the radius stays 0.6 in space. The heights are 0, about 0.090 and
        // about -0.090.
        p[size_t(i)] = {210 + 0.6 * std::cos(f), 50 + 0.6 * std::sin(f) * std::cos(10 * kDeg),
                        0.6 * std::sin(f) * std::sin(10 * kDeg)};
      }
      return p;
    }
  }
}

// The true diameter shapes the picked points, while the drawn one is what the tool must produce.
// They differ when a known size overrides the measurement.
struct PipeCase {
  const char* name;
  double slope;  // of the wall, degrees
  double trueDiameter;
  int sizeMode;  // 1 standard size, 2 known size
  double knownMm;
  double drawn;  // expected drawn diameter; 0 when nothing is drawn
  int points;
};
// The third row measures about 500 mm but must draw 480. The last row gives too few points and
// expects a refusal, marked by a drawn diameter of 0.
constexpr PipeCase kPipes[] = {
    {"vertical wall, 400 mm, standard size", 90, 0.4, 1, 0, 0.4, 6},
    {"wall at 60 degrees, 500 mm, standard size", 60, 0.5, 1, 0, 0.5, 7},
    {"wall at 60 degrees, known size 480 mm", 60, 0.5, 2, 480, 0.48, 7},
    {"two points only", 60, 0.5, 1, 0, 0, 2},
};

// Three unit vectors at right angles: along is level in the wall, up climbs its slope and normal
// points out of it.
struct Wall {
  Vec3 centre, along, up, normal;
};
// The centres stand 5 m apart, at x 230, 235, 240 and 245, so the mouths do not overlap. At 90
// degrees up is vertical and the normal is level. At 60 degrees up is about (-0.433, -0.25,
// 0.866), leaning back as it climbs.
Wall PipeWall(int k) {
  const double w = kPipes[k].slope * kDeg, a = 30 * kDeg;
  return {{230.0 + 5 * k, 50, 0},
          {-std::sin(a), std::cos(a), 0},
          {-std::cos(w) * std::cos(a), -std::cos(w) * std::sin(a), std::sin(w)},
          {std::sin(w) * std::cos(a), std::sin(w) * std::sin(a), std::cos(w)}};
}

// The points an operator picks on the edge of the mouth, with a few
// millimetres of noise across and off the wall.
std::vector<Vec3> PipePicks(int k) {
  // The offsets are fixed, not random, so each run of the check sees the same picks.
  constexpr double kNoise[7] = {0.003, -0.002, 0.004, -0.003, 0.001, -0.004, 0.002};
  const Wall wall = PipeWall(k);
  const double r = kPipes[k].trueDiameter / 2, s = std::sin(kPipes[k].slope * kDeg);
  const int n = kPipes[k].points;
  std::vector<Vec3> picks;
  for (int i = 0; i < n; ++i) {
    // The extra 7 degrees make the spacing uneven, as by hand. Six points fall at 20, 87, 154,
    // 200, 267 and 334 degrees.
    const double phi = (20 + i * 360.0 / n + 7.0 * (i % 3)) * kDeg, d = kNoise[i % 7];
    // A level round pipe meets a sloping wall in an ellipse, stretched up the slope by one over
    // the sine. For 0.5 m at 60 degrees the half axes are 0.25 across and about 0.289 up.
    picks.push_back(wall.centre + (r * std::cos(phi) + d) * wall.along + (r * std::sin(phi) / s) * wall.up +
                    (d / 2) * wall.normal);
  }
  return picks;
}

// Multiplies each coordinate by its axis and adds the three up. The frame has no origin of its
// own, so the same sum serves for any point given in it.
Vec3 ToWorld(const cadtools::OcsFrame& f, const Vec3& p) {
  if (f.isWorld) return p;
  return {p.x * f.xAxis[0] + p.y * f.yAxis[0] + p.z * f.zAxis[0], p.x * f.xAxis[1] + p.y * f.yAxis[1] + p.z * f.zAxis[1],
          p.x * f.xAxis[2] + p.y * f.yAxis[2] + p.z * f.zAxis[2]};
}

const char* PassWord(bool pass) { return pass ? "PASS" : "FAIL"; }

// Walks the drawing's entities that are not marked deleted.
template <class Visit>
void EachLiveEntity(const DrafcoreApi& api, CadDwg drawing, Visit visit) {
  // With a needed function absent nothing is visited, so the callers see an empty drawing. The
  // step limit ends the walk even if the chain of entities never does.
  if (!drawing || !api.CadGetFirstEntity || !api.CadGetNextEntity || !api.CadEntityGetType) return;
  int64_t steps = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < 5000000; e = api.CadGetNextEntity(drawing, e), ++steps) {
    // If the engine offers no deleted flag, every entity counts as live.
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    visit(e, api.CadEntityGetType(e));
  }
}

int CountLines(const DrafcoreApi& api, CadDwg drawing) {
  int lines = 0;
  EachLiveEntity(api, drawing, [&](void*, int type) { lines += type == kTypeLine; });
  return lines;
}

// Taken before a command, this is the mark above which an id counts as newly drawn. It is 0 for an
// empty drawing.
uint32_t HighestEntityId(const DrafcoreApi& api, CadDwg drawing) {
  uint32_t highest = 0;
  if (!api.CadEntityGetID) return 0;
  EachLiveEntity(api, drawing, [&](CadEnt e, int) { highest = std::max(highest, api.CadEntityGetID(e)); });
  return highest;
}

// An id of 0, an absent function and an entity that is not found all give an empty list.
std::vector<Vec3> PolylineVertices(const DrafcoreApi& api, CadDwg drawing, uint32_t id) {
  std::vector<Vec3> vertices;
  if (!id || !api.CadGetEntityByID || !api.CadPlineGetNumVers || !api.CadPlineGetVer) return vertices;
  CadEnt e = api.CadGetEntityByID(drawing, id);
  if (!e) return vertices;
  const int n = std::clamp(api.CadPlineGetNumVers(e), 0, 1000000);
  for (int i = 0; i < n; ++i) {
    Vec3 v;
    int flag = 0;
    api.CadPlineGetVer(e, i, &v.x, &v.y, &v.z, &flag);
    vertices.push_back(v);
  }
  return vertices;
}

// A click of the left button on the plan at a model point: pointer moved,
// button pressed and released there.
bool ClickModelPoint(AppShell& shell, double x, double y) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  PlanRect plan;
  const int width = shell.plan.panel.State().canvasWidth, height = shell.plan.panel.State().canvasHeight;
  if (!view || !shell.plan.view.ViewRect(&plan) || plan.Empty() || width <= 0 || height <= 0) return false;
  // The plan's y grows upwards and the canvas's downwards, hence the distance from ymax. On a plan
  // 200 wide starting at x 0, shown 800 pixels wide, x 75 lands at pixel 300.
  const double px = (x - plan.xmin) / plan.Width() * width, py = (plan.ymax - y) / plan.Height() * height;
  view->SendMouseMove(px, py);
  view->SendMouseButton(0, true, px, py);
  view->SendMouseButton(0, false, px, py);
  return true;
}

// The vertex of the list, other than its ends, at x on the line y = 0.
const Vec3* VertexAt(const std::vector<Vec3>& vertices, double x, double tolerance) {
  // Writing the bound as i + 1 keeps an empty list from wrapping below zero. The result points
  // into the caller's list and is valid only while that list is unchanged.
  for (size_t i = 1; i + 1 < vertices.size(); ++i) {
    if (std::fabs(vertices[i].x - x) < tolerance && std::fabs(vertices[i].y) < 0.01) return &vertices[i];
  }
  return nullptr;
}

}  // namespace

// A refusal must also tell the operator something: without a message, drawing nothing does not
// count as refused.
bool PipeToolRefused(const cadtools::PipeDrawResult& result) {
  return !result.ok && result.rimId == 0 && !result.message.empty();
}

// Runs as a state machine, doing a little per call and returning false in between. The first phase
// draws three polylines, the second does one snap run at a time, and the last works through the
// circles, the pipe mouths and the pictures by geometryStep_. Results gather in edgePassed_ and
// geometryPassed_ until the final step joins them.
bool SmokeCadScenario::GeometryPhase(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (phase_ == kEdgeVertexPhase) {
    std::string error;
    if (!shell.DrawingReady() && !shell.session.Create(folder_, "edgevertex", &error)) {
      LogInfo("[smoke-cad] vertex on the side: project not created: %s", error.c_str());
      LogInfo("[smoke-cad] FAIL");
      return End(false);
    }
    // The view is fetched again because creating the project may have opened it since the top of
    // the method.
    view = shell.CadView();
    const DrafcoreApi* api = view ? view->Api() : nullptr;
    CadDwg drawing = view ? view->Drawing() : nullptr;
    if (!api || !drawing || !api->CadAddVertex || !api->CadAddPolyline || !api->CadClearVertices ||
        !api->CadEntityGetID || !api->CadSnapSetEdgeVertex) {
      LogInfo("[smoke-cad] vertex on the side: engine functions missing");
      return FailAndClose(shell, "[smoke-cad] FAIL");
    }
    // The vertices are collected by the engine before the polyline is made, so the list is cleared
    // first or leftovers would join the new one. Returns 0 if nothing was made.
    const auto polyline = [&](std::initializer_list<Vec3> vertices) -> uint32_t {
      api->CadClearVertices();
      for (const Vec3& v : vertices) api->CadAddVertex(v.x, v.y, v.z, 0);
      CadEnt e = api->CadAddPolyline(drawing, 0, 0);
      return e ? api->CadEntityGetID(e) : 0;
    };
    // The first side climbs from 10 to 20, so its z is 10 + x / 10. The two crossing polylines
    // pass y = 0 at z 3, far from the side's 14 and 16 there, which lets the checks tell whose
    // height a new vertex took.
    polylineId_ = polyline({{0, 0, 10}, {100, 0, 20}, {100, 100, 20}});
    crossing40Id_ = polyline({{40, -30, 0}, {40, 30, 6}});
    crossing60Id_ = polyline({{60, -30, 0}, {60, 30, 6}});
    api->CadRegen(drawing);
    view->RequestRepaint();
    // The box takes in the polylines and the points clicked later, which must lie in the visible
    // plan to be reached by the pointer.
    ZoomSmokeBox(shell, -20, -40, 120, 120);
    NextPhase(kEdgeRunsPhase);
    return false;
  }
  if (phase_ == kEdgeRunsPhase) {
    // Eight calls pass between runs, and the wait starts anew after each one.
    if (calls_ < phaseStart_ + 8) return false;
    const bool passed = VertexOnSideCheck(shell, edgeRun_);
    // The run has already finished when its result is joined here, so one failure does not keep
    // later runs from being tried.
    edgePassed_ = passed && edgePassed_;
    phaseStart_ = calls_;
    if (++edgeRun_ < kEdgeRunCount) return false;
    // The circles get a new drawing, free of the polylines and lines of the snap runs.
    shell.CloseProject();
    std::string error;
    if (!shell.session.Create(folder_, "tiltedcircle", &error)) {
      LogInfo("[smoke-cad] tilted circle: project not created: %s", error.c_str());
      LogInfo("[smoke-cad] FAIL");
      return End(false);
    }
    NextPhase(kTiltedPhase);
    return false;
  }

  // Phase 17: the tilted circles, the pipe mouths and the pictures.
  screenshotRequest.clear();
  if (calls_ < phaseStart_ + 8) return false;
  phaseStart_ = calls_;
  // Steps 0 to 5 are the circles, 6 to 9 the pipe mouths, 10 to 14 the pictures, and 15 the
  // verdict.
  const int step = geometryStep_++;
  const bool view3dOpen = shell.plan.view3d.On() && shell.plan.view3d.View();
  if (step < 6) {
    // The check stands to the left of the and, so it runs even after an earlier failure.
    geometryPassed_ = TiltedCircleCheck(shell, step) && geometryPassed_;
  } else if (step < 10) {
    geometryPassed_ = PipeMouthCheck(shell, step - 6) && geometryPassed_;
  } else if (step == 10) {
    // The analysis window that a project without images opens would hide the drawing.
    shell.projectWindows.triageWindow.Hide();
    ZoomSmokeBox(shell, 196, 44, 244, 56);
  } else if (step == 11) {
    screenshotRequest = PathToUtf8(folder_ / "tilted_plan.bmp");
  } else if (step == 12) {
    // Opening the 3D view and using it are separate steps, so it has some calls to come up. A view
    // that does not open costs only the side picture and does not change the verdict.
    if (!view3dOpen) shell.plan.view3d.Toggle();
  } else if (step == 13) {
    if (!view3dOpen || !shell.plan.view3d.View()->EnterSideView(0))
      LogInfo("[smoke-cad] tilted circle: the 3D view did not open, no side picture");
  } else if (step == 14) {
    if (view3dOpen) screenshotRequest = PathToUtf8(folder_ / "tilted_side.bmp");
  } else {
    if (view3dOpen) shell.plan.view3d.Toggle();
    LogInfo("[smoke-cad] tilted circle: pictures in %s", PathToUtf8(folder_).c_str());
    const bool passed = edgePassed_ && geometryPassed_;
    LogInfo("[smoke-cad] %s", PassWord(passed));
    shell.CloseProject();
    return End(passed);
  }
  return false;
}

// Draws a line whose first point should snap onto the side, then compares vertex counts and
// heights from before and after. Runs below 3 click near the bare side, the others near a
// crossing.
bool SmokeCadScenario::VertexOnSideCheck(AppShell& shell, int run) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  if (!api || !drawing || !api->CadGetEntityByID || !api->CadPlineGetNumVers || !api->CadPlineGetVer ||
      !api->CadGetFirstEntity || !api->CadGetNextEntity || !api->CadEntityGetType || !polylineId_) {
    LogInfo("[smoke-cad] vertex on the side: no polyline");
    return false;
  }
  const EdgeRun& r = kEdgeRuns[run];
  view->SetSnapOn(true);
  view->SetSnapMode(r.mode);

  if (run < 3) {
    api->CadSnapSetEdgeVertex(drawing, r.option);
    const std::vector<Vec3> before = PolylineVertices(*api, drawing, polylineId_);
    const int linesBefore = CountLines(*api, drawing);
    bool clicks = RunSmokeCommand(shell, kLine);
    // The click is 0.4 off the side, so only the snap can bring the line's start onto y = 0. The
    // second click is sent even if the first failed.
    clicks = ClickModelPoint(shell, r.x, 0.4) && clicks;
    clicks = ClickModelPoint(shell, r.x, -25) && clicks;
    RunSmokeCommand(shell, kReset);
    const std::vector<Vec3> after = PolylineVertices(*api, drawing, polylineId_);
    const int linesAfter = CountLines(*api, drawing);
    const Vec3* added = nullptr;
    // Looks for a vertex on the side at the clicked x, leaving out the corners at x 0 and 100,
    // which were there from the start.
    for (const Vec3& v : after) {
      if (std::fabs(v.x - r.x) < 0.5 && std::fabs(v.y) < 0.01 && std::fabs(v.x) > 0.01 && std::fabs(v.x - 100) > 0.01)
        added = &v;
    }
    // The side's own height at the new vertex: 12.5 at x 25 and 15 at x 50.
    const double sideZ = added ? added->x * 10 / 100 + 10 : 0;
    const bool oneLine = linesAfter == linesBefore + 1;
    // With the option off the line must still be drawn but the polyline must keep its vertex
    // count. Otherwise exactly one vertex is added, without bending the side in height.
    const bool passed = r.option == 0 ? clicks && oneLine && after.size() == before.size()
                                      : clicks && oneLine && after.size() == before.size() + 1 && added &&
                                            std::fabs(added->z - sideZ) < 0.01;
    const std::string detail =
        added ? base::FormatString(" (new vertex %.3f %.3f %.3f, the side's z there %.3f)", added->x, added->y,
                                   added->z, sideZ)
              : std::string();
    LogInfo("[smoke-cad] vertex on the side, %s: line drawn %s, polyline %zu -> %zu vertices%s -> %s", r.name,
            oneLine ? "yes" : "no", before.size(), after.size(), detail.c_str(), PassWord(passed));
    bool undone = true;
    // Line and vertex are two undo steps, the line first. After one undo the line is gone and the
    // added vertex remains, and after the second the polyline has its old count again.
    if (run == 1 && passed) {
      RunSmokeCommand(shell, kUndo);
      const int linesUndone = CountLines(*api, drawing);
      const size_t firstUndo = PolylineVertices(*api, drawing, polylineId_).size();
      RunSmokeCommand(shell, kUndo);
      const size_t secondUndo = PolylineVertices(*api, drawing, polylineId_).size();
      undone = linesUndone == linesBefore && firstUndo == after.size() && secondUndo == before.size();
      LogInfo("[smoke-cad] vertex on the side, undo: the first leaves %d lines (were %d) and %zu vertices, the second "
              "%zu vertices (were %zu) -> %s",
              linesUndone, linesBefore, firstUndo, secondUndo, before.size(), PassWord(undone));
    }
    // The option is switched off again so that it does not act on what is drawn next.
    api->CadSnapSetEdgeVertex(drawing, 0);
    return passed && undone;
  }

  // On the crossing of the side with another polyline.
  const uint32_t crossingId = run == 3 ? crossing40Id_ : crossing60Id_;
  const bool threeD = r.option == 2;
  api->CadSnapSetEdgeVertex(drawing, r.option);
  const size_t sideBefore = PolylineVertices(*api, drawing, polylineId_).size();
  const size_t crossingBefore = PolylineVertices(*api, drawing, crossingId).size();
  bool clicks = RunSmokeCommand(shell, kLine);
  // Clicking 0.3 away from the crossing in both directions makes the intersection snap do the
  // work.
  clicks = ClickModelPoint(shell, r.x + 0.3, 0.3) && clicks;
  clicks = ClickModelPoint(shell, r.x + 12, -25) && clicks;
  RunSmokeCommand(shell, kReset);
  api->CadSnapSetEdgeVertex(drawing, 0);

  bool lineFound = false;
  Vec3 snapped;
  uint32_t lastLine = 0;
  // Earlier runs have left lines in the drawing, so the one with the highest id is taken as the
  // new one. Its first point is where the first click snapped to.
  EachLiveEntity(*api, drawing, [&](CadEnt e, int type) {
    if (type != kTypeLine || !api->CadEntityGetID || !api->CadLineGetPoint1) return;
    const uint32_t id = api->CadEntityGetID(e);
    if (lineFound && id <= lastLine) return;
    lineFound = true;
    lastLine = id;
    api->CadLineGetPoint1(e, &snapped.x, &snapped.y, &snapped.z);
  });
  const std::vector<Vec3> side = PolylineVertices(*api, drawing, polylineId_);
  const std::vector<Vec3> crossing = PolylineVertices(*api, drawing, crossingId);
  const Vec3* sideVertex = VertexAt(side, r.x, 0.05);
  const Vec3* crossingVertex = VertexAt(crossing, r.x, 0.05);
  // The crossings are vertical in plan: their vertices other than the ends
  // lie at the crossing's x too, on y = 0.
  const double sideOwn = r.x * 10 / 100 + 10, crossingOwn = 3;
  const double sideZ = sideVertex ? sideVertex->z : 0, crossingZ = crossingVertex ? crossingVertex->z : 0;
  // Both polylines must gain a vertex at the crossing, and the new line must start there in plan.
  bool passed = clicks && lineFound && std::hypot(snapped.x - r.x, snapped.y) < 0.01 &&
                side.size() == sideBefore + 1 && crossing.size() == crossingBefore + 1 && sideVertex && crossingVertex;
  // In 2D each polyline keeps its own height at its new vertex: at x 40, 14 on the side and 3 on
  // the crossing.
  if (passed && !threeD) {
    passed = std::fabs(sideZ - sideOwn) < 0.01 && std::fabs(crossingZ - crossingOwn) < 0.01;
  } else if (passed) {
    // In 3D both vertices must share the snapped height. As the polylines' own heights are at
    // least 11 apart, at least one vertex must have moved, and the last condition makes sure of
    // it.
    passed = std::fabs(sideZ - snapped.z) < 0.01 && std::fabs(crossingZ - snapped.z) < 0.01 &&
             (std::fabs(sideZ - sideOwn) > 0.5 || std::fabs(crossingZ - crossingOwn) > 0.5);
  }
  LogInfo("[smoke-cad] vertex on the side, %s on an intersection: snapped at %.3f %.3f %.3f; side %zu -> %zu "
          "vertices, new z %.3f (its own %.3f); crossing %zu -> %zu, new z %.3f (its own %.3f) -> %s",
          r.name, lineFound ? snapped.x : 0.0, lineFound ? snapped.y : 0.0, lineFound ? snapped.z : 0.0, sideBefore,
          side.size(), sideZ, sideOwn, crossingBefore, crossing.size(), crossingZ, crossingOwn, PassWord(passed));
  return passed;
}

// Types three points into a circle or arc command, finds what was drawn by its id, and measures
// its plane, centre and radius against the mouth. The slope case has a test of its own.
bool SmokeCadScenario::TiltedCircleCheck(AppShell& shell, int step) {
  const TiltedCase& c = kTilted[step];
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  if (!api || !drawing || !api->CadGetFirstEntity || !api->CadGetNextEntity || !api->CadEntityGetType ||
      !api->CadEntityGetID || !api->CadArcGetCenter || !api->CadArcGetRadius || !api->CadEntityGetNormal) {
    LogInfo("[smoke-cad] tilted circle: engine functions missing -> FAIL");
    return false;
  }
  view->SetSnapOn(false);
  const uint32_t highest = HighestEntityId(*api, drawing);
  const std::array<Vec3, 3> points = TiltedPoints(step);
  // Typed: the command started and took all three points.
  bool typed = RunSmokeCommand(shell, c.command);
  // Typing stops at the first refused point. Four decimals round by at most 0.00005 m, well within
  // the 0.001 m tolerance.
  for (size_t i = 0; typed && i < points.size(); ++i)
    typed = shell.drawingWindows.cadCommands.SubmitLine(
        base::FormatString("%.4f,%.4f,%.4f", points[i].x, points[i].y, points[i].z));
  // Sent whatever happened, so a command left waiting for points does not swallow the next step's
  // input.
  RunSmokeCommand(shell, kReset);

  CadEnt drawn = nullptr;
  // Circles and arcs are both looked for under the one arc type, and the id must be above the
  // highest one before the command.
  EachLiveEntity(*api, drawing, [&](CadEnt e, int type) {
    if (type == kTypeArc && api->CadEntityGetID(e) > highest) drawn = e;
  });
  if (!drawn) {
    LogInfo("[smoke-cad] tilted circle, %s: nothing drawn (typed %d) -> FAIL", c.name, typed ? 1 : 0);
    return false;
  }
  Vec3 n;
  api->CadEntityGetNormal(drawn, &n.x, &n.y, &n.z);
  const cadtools::OcsFrame frame = cadtools::EntityOcs(*api, drawn);
  Vec3 own;
  api->CadArcGetCenter(drawn, &own.x, &own.y, &own.z);
  // The engine gives the centre in the entity's own frame, so it is turned to world coordinates
  // before it is compared with the typed points.
  const Vec3 centre = ToWorld(frame, own);
  const double radius = std::fabs(api->CadArcGetRadius(drawn));
  double off = 0;
  // Keeps the largest miss, either out of the circle's plane or off its radius. A typed centre is
  // skipped, since it lies a whole radius, 0.6 m, from the circle.
  for (int i = 0; i < 3; ++i) {
    if (i == c.leftOut) continue;
    const Vec3 d = points[size_t(i)] - centre;
    off = std::max({off, std::fabs(Dot(d, n)), std::fabs(Length(d) - radius)});
  }

  bool passed = false;
  std::string arcDetail;
  if (step == 5) {
    // On the gentle slope the circle must lie flat at the first point's height. The other two
    // points are about 0.09 m above and below it, so their distance is logged but not judged.
    passed = n.z > 0.999999999 && std::fabs(centre.z - points[0].z) < 1e-6;
  } else {
    const double c30 = std::cos(30 * kDeg), s30 = std::sin(30 * kDeg);
    // The normal must be level and at right angles to the 30 degree direction. For (-0.5, 0.866,
    // 0) the expression gives 1, and the absolute value accepts the opposite normal too.
    passed = off < 0.001 && std::fabs(radius - kMouthRadius) < 0.001 && std::fabs(n.z) < 0.001 &&
             std::fabs(n.y * c30 - n.x * s30) > 0.99999 && std::hypot(centre.x - kMouthX, centre.y - kMouthY) < 0.001 &&
             std::fabs(centre.z) < 0.001;
    if (passed && c.start >= 0 && api->CadArcGetStartAngle && api->CadArcGetAngle) {
      double start = 0, sweep = 0;
      {
        // The angles are read while this scope is alive, and the code below uses them as degrees.
        const EngineDegreesScope degrees(*api);
        start = api->CadArcGetStartAngle(drawn);
        sweep = api->CadArcGetAngle(drawn);
      }
      const auto onArc = [&](double deg) {
        return ToWorld(frame, own + Vec3{radius * std::cos(deg * kDeg), radius * std::sin(deg * kDeg), 0});
      };
      const double startOff = Length(onArc(start) - points[size_t(c.start)]);
      const double endOff = Length(onArc(start + sweep) - points[size_t(c.end)]);
      // Ends alone cannot tell an arc from its complement. From 0 to 90 the short arc has its
      // middle at 45, while the expected one of 270 degrees has it at -135.
      const double middleOff = Length(onArc(start + sweep / 2) - MouthPoint(c.middle));
      // The sweep is compared without its sign, because its direction depends on which way the
      // normal faces.
      passed = startOff < 0.001 && endOff < 0.001 && middleOff < 0.001 && std::fabs(std::fabs(sweep) - c.sweep) < 0.01;
      arcDetail = base::FormatString("; arc %.2f deg from %.2f, ends off by %.4f and %.4f m, middle by %.4f m", sweep,
                                     start, startOff, endOff, middleOff);
    }
  }
  LogInfo("[smoke-cad] tilted circle, %s: normal %.4f %.4f %.4f, centre %.4f %.4f %.4f, radius %.4f, points off the "
          "circle by %.5f m%s -> %s",
          c.name, n.x, n.y, n.z, centre.x, centre.y, centre.z, radius, off, arcDetail.c_str(), PassWord(passed));
  return passed;
}

// Feeds the picks to the pipe tool, draws with the row's choice of size, and compares the rim, the
// invert point and the section with the known wall.
bool SmokeCadScenario::PipeMouthCheck(AppShell& shell, int step) {
  const PipeCase& c = kPipes[step];
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  const auto arcGen = api ? api->CadArcGen : nullptr;
  if (!api || !drawing || !api->CadGetEntityByID || !api->CadPointGetCoord || !api->CadEntityGetNormal || !arcGen) {
    LogInfo("[smoke-cad] pipe mouth: engine functions missing -> FAIL");
    return false;
  }
  const cadtools::HostToolEnv env = shell.drawingWindows.HostEnv();
  // The picks go in one at a time, as an operator would give them, and must all be in before the
  // draw call.
  for (const Vec3& p : PipePicks(step)) cadtools::OpenPipeToolWithPoint(env, p);
  const cadtools::PipeDrawResult result = cadtools::DrawPipeWithChoice(env, c.sizeMode, c.knownMm, true, true);
  CadEnt rim = result.ok && result.rimId ? api->CadGetEntityByID(drawing, result.rimId) : nullptr;

  if (c.drawn <= 0) {
    const bool passed = PipeToolRefused(result);
    LogInfo("[smoke-cad] pipe mouth, %s: nothing drawn, told \"%s\" -> %s", c.name, result.message.c_str(),
            PassWord(passed));
    // No mouth was drawn from these picks, so the tool's state is reset explicitly.
    cadtools::ResetToolState();
    return passed;
  }
  if (!rim) {
    LogInfo("[smoke-cad] pipe mouth, %s: not drawn (%s) -> FAIL", c.name, result.message.c_str());
    return false;
  }
  // The engine's outline of the rim, in world coordinates.
  constexpr int kMaxPoints = 4096;
  // Three doubles per point, matching the limit passed to the engine. The returned count is
  // clamped to the same limit before it is used as an index.
  std::vector<double> xyz(3 * kMaxPoints);
  int count = 0;
  arcGen(rim, xyz.data(), &count, kMaxPoints);
  count = std::clamp(count, 0, kMaxPoints);

  const cadtools::PipeFit& f = result.fit;
  const Wall wall = PipeWall(step);
  // Here slope is the sine of the wall's angle, not the angle: 1 for the vertical wall, about
  // 0.866 at 60 degrees.
  const double w = c.drawn, slope = std::sin(c.slope * kDeg);
  std::vector<Vec3> edge;
  // The expected ellipse is sampled at 3600 points, about 0.5 mm apart at most, finer than the 2
  // mm tolerance. It is built about the fitted centre, so an error in the centre is judged
  // separately.
  for (int k = 0; k < 3600; ++k) {
    const double t = k * 2 * std::numbers::pi / 3600;
    edge.push_back(f.centre + (w / 2) * std::cos(t) * wall.along + (w / (2 * slope)) * std::sin(t) * wall.up);
  }
  // For each engine vertex the nearest sample is found, and the largest of these distances is
  // kept.
  double worst = 0;
  for (int i = 0; i < count; ++i) {
    const Vec3 p{xyz[size_t(3 * i)], xyz[size_t(3 * i + 1)], xyz[size_t(3 * i + 2)]};
    double nearest = 1e300;
    for (const Vec3& e : edge) nearest = std::min(nearest, Length(p - e));
    worst = std::max(worst, nearest);
  }
  const double centreOff = Length(f.centre - wall.centre);
  Vec3 invert;
  CadEnt invertEntity = result.invertId ? api->CadGetEntityByID(drawing, result.invertId) : nullptr;
  if (invertEntity) api->CadPointGetCoord(invertEntity, &invert.x, &invert.y, &invert.z);
  // The invert is half the drawn diameter straight below the centre, 0.24 m for the 480 mm pipe.
  // The slope does not enter, because the stretched half axis times the rise of the wall gives the
  // same drop.
  const bool invertRight = invertEntity && api->CadEntityGetType && api->CadEntityGetType(invertEntity) == kTypePoint &&
                           std::fabs(invert.z - (f.centre.z - w / 2)) < 1e-6;
  CadEnt section = result.sectionId ? api->CadGetEntityByID(drawing, result.sectionId) : nullptr;
  Vec3 sn;
  if (section) api->CadEntityGetNormal(section, &sn.x, &sn.y, &sn.z);
  // The section's normal must follow the pipe, level at 30 degrees. Either sense counts.
  const double along = std::fabs(sn.x * std::cos(30 * kDeg) + sn.y * std::sin(30 * kDeg));
  // The minimum count matters because an outline with no vertices would leave worst at 0 and seem
  // perfect. The measured diameter is held to the true one and the drawn one to the chosen size,
  // so the known size row needs both 0.5 and 0.48.
  const bool passed = count > 15 && worst < 0.002 && std::fabs(f.drawnDiameter - w) < 1e-9 &&
                      std::fabs(f.measuredDiameter - c.trueDiameter) < 0.01 && centreOff < 0.01 && invertRight &&
                      section && along > 0.9999 && std::fabs(f.slope - c.slope) < 1;
  LogInfo("[smoke-cad] pipe mouth, %s: measured %.1f mm (true %.0f), drawn %.0f mm, wall %.2f deg, centre off by %.4f "
          "m, %d engine vertices within %.4f m of the edge, invert z %.4f, section along the pipe %.6f -> %s",
          c.name, f.measuredDiameter * 1000, c.trueDiameter * 1000, f.drawnDiameter * 1000, f.slope, centreOff, count,
          worst, invert.z, along, PassWord(passed));
  return passed;
}

}  // namespace lumetra::selftest
