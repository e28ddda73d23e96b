// Sections, in order:
//   - plan, stereo and overview helpers: distances, marks, centres, scales, surface waits, mouse parking
//   - visits by typing, numbers, decimal commas, image order, ground-point lines and list files
//   - the scenario's steps and checks
//   - phases 0 to 20 in order

#include "app/selftest/smoke_visit_scenario.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/stereo_probes.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/magnification.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/stereo/visit_point_window.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/frame_camera.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_texture.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVisitTag = "smoke-visit";
constexpr int kShotWidth = 1200, kShotHeight = 800;
// Stands for a distance that could not be measured. It is far above the limits used in the checks,
// so a missing mark makes a check fail instead of passing as a distance of zero.
constexpr double kNone = 1e9;

// Heights are ignored, so callers may pass targets whose z is just 0, such as the plan's centre or
// a clicked Overview point. Where the height matters, the caller compares z separately.
double PlanDistance(const base::Vec3& a, const base::Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The floating mark's world point while the view geometry has its pair and plan transform.
std::optional<base::Vec3> Mark(AppShell& shell) {
  const imagestereo::StereoViewGeometry& g = shell.stereo.panel->geometry;
  if (!g.pair || !g.ready) return std::nullopt;
  return g.CursorWorldPoint();
}

// Gives kNone when there is no mark, so a comparison like "distance < 0.05" fails by itself and
// callers need no separate test.
double MarkDistance(AppShell& shell, const base::Vec3& p) {
  const std::optional<base::Vec3> m = Mark(shell);
  return m ? PlanDistance(*m, p) : kNone;
}

// Asks for what Mark() needs and also that the panel has finished loading. Phases 3 and 6 poll it
// once per step and give up after 60 seconds.
bool StereoReady(AppShell& shell) {
  const imagestereo::StereoViewGeometry& g = shell.stereo.panel->geometry;
  return g.pair && g.ready && !shell.stereo.panel->IsLoading();
}

// The centre of the plan's view in world coordinates; (0, 0) without one.
base::Vec3 PlanCentre(AppShell& shell) {
  PlanRect r;
  if (!shell.plan.view.ViewRect(&r)) return {};
  // The view rectangle is in drawing coordinates, while marks and targets are in world
  // coordinates, so the middle is converted before anyone measures a distance to it.
  const PlanPoint w = shell.plan.DrawingToWorldXY(0.5 * (r.xmin + r.xmax), 0.5 * (r.ymin + r.ymax));
  return {w.x, w.y, 0};
}

// Plan metres per screen pixel; 0 when the view or its width is missing.
double PlanScale(AppShell& shell) {
  PlanRect r;
  const int width = shell.plan.panel.State().canvasWidth;
  if (!shell.plan.view.ViewRect(&r) || width <= 0) return 0;
  // A view 600 m wide on a canvas of 1200 pixels gives 0.5 m per pixel. The width test above keeps
  // this division from meeting a zero.
  return r.Width() / width;
}

// Empty both when there is no navigation surface and when the surface gives no height at that
// place. Callers choose their own fallback with value_or, or skip the point.
std::optional<double> SurfaceHeight(AppShell& shell, double x, double y) {
  const surface::CoarseSurface* s = shell.stereo.surfaces.NavigationCoarseSurface();
  return s ? s->HeightAt(x, y) : std::nullopt;
}

bool WaitingForSurface(const AppShell& shell) {
  // An active opening progress is not enough: waitStartedAt is negative until the wait itself has
  // begun, so other stages of the opening do not count as waiting.
  return shell.projectWindows.openProgress.active && shell.projectWindows.openProgress.waitStartedAt >= 0;
}

// Moves the pointer and leaves the button and wheel fields alone, so calling it while leftDown is
// set makes a drag, which is how phase 13 uses it.
void MouseTo(AppShell& shell, float x, float y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = x;
  shell.simulated.mouseY = y;
}

// Puts the pointer at the middle of the window's width, 3 pixels above its bottom edge, so that it
// stops acting on the plan between checks. Phase 16 counts on this to get the hint for a mouse
// that has left the plan.
void Park(AppShell& shell) {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  MouseTo(shell, v->Pos.x + v->Size.x * 0.5f, v->Pos.y + v->Size.y - 3);
}

void FrameTheBlock(AppShell& shell) {
  shell.settings.planShowCad = true;
  shell.plan.panel.FrameBlock(true);
}

// True when the canvas was drawn in this frame or the one before. With the frame count at 100, a
// canvasFrame of 99 passes and 98 does not. Canvas origin and size are used for aiming after this
// holds.
bool OverviewDrawn(const OverviewWindowState& o) { return ImGui::GetFrameCount() - o.canvasFrame < 2; }

pg::Vec2 OverviewToWorld(const OverviewWindowState& o, std::array<float, 2> screen) {
  return OverviewCanvasToWorld(o, {screen[0], screen[1]}, {o.canvasOrigin[0], o.canvasOrigin[1]}, o.canvasWidth,
                               o.canvasHeight);
}

// The plan rectangle as the last frame laid it out: left, top, width, height.
std::array<float, 4> PlanBox(const AppShell& shell) {
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  // Width and height come from the centre: a left edge at 100 and a centre at 500 give a width of
  // 2 * 400 = 800. Element 2 of the canvas rectangle is its top, not its width.
  return {r[0], r[2], 2 * (c[0] - r[0]), 2 * (c[1] - r[2])};
}

// The plan and the 3D view keep separate fine pointing flags. Either one counts, because the
// scenario may be in the flat plan or in the 3D view when it asks.
bool FinePointingOn(const AppShell& shell) {
  return shell.plan.coupler.FinePointing() || shell.plan.view3d.State().finePointing3d;
}

// The 3D view is on and looks along the stereo's horizontal.
bool View3dTurnedLikeStereo(const AppShell& shell) {
  double angle = 0;
  if (!shell.plan.view3d.On() || !View3dTurnFromPair(shell, &angle)) return false;
  // The angle is in degrees. A cosine above 0.9999 allows about 0.8 degrees either way and treats
  // 359.5 like -0.5, while a view turned by 180 degrees gives -1 and fails.
  return std::cos(angle * M_PI / 180) > 0.9999;
}

// The pointer leads into the block's own image list, so it is good just as long as that list is
// not changed. An index past the end, or an empty block, gives null.
const pg::Vec3* ImageCentre(const pg::PhotoBlock& block, size_t index) {
  return index < block.images.size() ? &block.images[index].pose.center : nullptr;
}

// The engine's cursor against the mark converted to the drawing's system:
// plan distance and height difference; (1e9, 1e9) without them.
std::array<double, 2> EngineCursorOffset(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const std::optional<base::Vec3> m = Mark(shell);
  // The tests run from left to right and each one allows the next to be made. The cursor function
  // is itself a pointer in the interface table and is tested before it is called below.
  if (!view || !view->IsOpen() || !view->Api() || !view->Api()->CadGetCursorPmod || !view->Drawing() || !m)
    return {kNone, kNone};
  // The mark is in world coordinates and the engine's cursor in the drawing's, so the mark is
  // converted first; comparing them directly would measure the shift between the two systems.
  const std::array<double, 3> d = shell.plan.WorldToDrawing(m->x, m->y, m->z);
  const CadPoint3 c = view->Api()->CadGetCursorPmod(view->Drawing());
  return {std::hypot(c.x - d[0], c.y - d[1]), std::fabs(c.z - d[2])};
}

// Returns the first point with that name, as a pointer into the panel's list. Look the point up
// again after an import instead of keeping the pointer, as phase 2 does.
const GcpPoint* FindGroundPoint(const GroundPointsPanel& panel, const std::string& name) {
  for (const GcpPoint& p : panel.points)
    if (p.name == name) return &p;
  return nullptr;
}

// The panel reads the project's ground point files again at its next frame.
void ResetPanel(AppShell& shell, bool shown) {
  if (shell.triangulationWindows.GroundPoints()) shell.triangulationWindows.GroundPoints()->SetProject({});
  shell.triangulationWindows.SetGroundPointsOpen(shown);
}

void VisitByTyping(AppShell& shell, double x, double y, std::optional<double> z) {
  // The numbers pass through text with three decimals, so the point visited can differ from the
  // one asked for by up to half a millimetre. A missing height becomes an empty field, not a zero.
  shell.plan.visit.Window().TypeCoordinates(VisitNumber(x).c_str(), VisitNumber(y).c_str(),
                                            z ? VisitNumber(*z).c_str() : "");
  // This just raises a request. The result is looked at in a later step, after the caller has
  // waited.
  shell.plan.visit.Window().submitRequest = true;
}

bool WriteListFile(const fs::path& path, const std::string& text) {
  // Binary mode keeps the line ends exactly as the text has them. The first sample list uses \r\n
  // and the others \n, and text mode on Windows would change them.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// The path is filled in even when the answer is false, so the caller can log where the picture was
// expected. Without a controller it is empty and the answer is false.
bool NavigationOrthoThere(AppShell& shell, fs::path* path) {
  *path = shell.denseWindows.Controller() ? shell.denseWindows.Controller()->NavigationOrthoPath() : fs::path();
  std::error_code ec;
  return !path->empty() && fs::exists(*path, ec);
}

const std::vector<GcpPlanPoint>& PlanGroundPoints(AppShell& shell) {
  // An empty list that outlives the call, so that a reference can be returned when there is no
  // panel.
  static const std::vector<GcpPlanPoint> none;
  if (!shell.triangulationWindows.GroundPoints()) return none;
  const pg::PhotoBlock* block = shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr;
  return shell.triangulationWindows.GroundPoints()->RefreshPlanPoints(block, static_cast<unsigned>(shell.stereo.panel->blockGeneration));
}

}  // namespace

// Millimetres are kept and the rest is rounded: 12.3456 becomes "12.346". The same format serves
// for typed fields, list files and log lines, so the tolerances of the checks have to allow for
// this rounding.
std::string VisitNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string VisitDecimalComma(double value) {
  std::string text = VisitNumber(value);
  // Swaps the decimal mark after formatting, so 12.3456 becomes "12,346", with the same rounding
  // as VisitNumber.
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Spreads the tries over the block. For 100 images the step is 25, so the order starts at 25 / 8 +
// 1 = 4 and advances by 25 / 4 + 1 = 7: 4, 11, 18 and so on. The +1 keeps the advance above zero,
// so the loop ends even for tiny blocks. Image 0 is not offered, and a block of one image gives an
// empty list.
std::vector<int> VisitPointImageOrder(int imageCount) {
  std::vector<int> order;
  const int step = std::max(1, imageCount / 4);
  for (int i = step / 8 + 1; i < imageCount; i += step / 4 + 1) order.push_back(i);
  return order;
}

std::string VisitGroundPointLine(int k, double x, double y, double height) {
  // Order of the fields: name, East, North, height, kind. Points 1 and 2 are control points and
  // later ones check points, so the three points WriteGroundPoints aims for give two of the first
  // kind and one of the second.
  return "PROVA" + std::to_string(k) + " " + VisitNumber(x) + " " + VisitNumber(y) + " " + VisitNumber(height) +
         (k <= 2 ? " gcp\n" : " check\n");
}

// The position in the array is the number phase 2 passes to its import: 0 has a header, semicolons
// and decimal commas; 1 has spaces and decimal commas; 2 has decimal dots with North before East,
// and two points; 3 holds no point at all.
std::array<std::string, 4> VisitListFiles(const base::Vec3& p1, const base::Vec3& p2) {
  const auto c = VisitDecimalComma;
  const auto d = VisitNumber;
  return {"Nome;Est;Nord;Quota\r\nPROVA1;" + c(p1.x) + ";" + c(p1.y) + ";" + c(p1.z) + "\r\n",
          "PROVA1 " + c(p1.x) + " " + c(p1.y) + " " + c(p1.z) + "\n",
          "PROVA1 " + d(p1.y) + " " + d(p1.x) + " " + d(p1.z) + "\nPROVA2 " + d(p2.y) + " " + d(p2.x) + " " +
              d(p2.z) + "\n",
          "not a list of points\nreally not\n"};
}

bool AutoZContinuousToggled(int before, int afterFirst, int afterSecond) {
  // Mode 2 is the continuous one. The first press must enter or leave it and the second must
  // change the mode again: 0, 2, 0 passes and so does 2, 0, 2, but 0, 1, 0 fails because mode 2
  // was not touched. The second press need not return to the starting mode.
  return ((before == 2) != (afterFirst == 2)) && afterSecond != afterFirst;
}

bool ContinuousRoamingMovedTheMark(bool finePointing, std::optional<double> moved, double mouseScale) {
  // Half of the expected travel is enough. With 1000 pixels of hand at 0.05 m each the scale is 50
  // m, and the mark must have moved more than 25 m. A missing distance counts as 0 and fails, as
  // the comparison is strict.
  return finePointing && moved.value_or(0) > 0.5 * mouseScale;
}

SmokeVisitScenario::SmokeVisitScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  // The verdict starts as passed and later code can only turn it to failed. A phase that ends the
  // run early therefore has to record a failure before it returns true.
  verdict = true;
  phaseStart_ = std::chrono::steady_clock::now();
}

// A failure is logged and remembered but does not stop the run. Phases that cannot go on without
// the thing they checked return true themselves.
void SmokeVisitScenario::Check(bool ok, const std::string& text) {
  LogInfo("[smoke-visit] %s: %s", text.c_str(), ok ? "PASS" : "FAIL");
  if (!ok) verdict = false;
}

void SmokeVisitScenario::Shot(AppShell& shell, const std::string& name, bool withStereo) {
  // This leaves a request in a field that the next Step clears, so a step can ask for one window
  // picture; a second call in the same step would replace the first.
  screenshotRequest = PathToUtf8(shots_ / (name + ".bmp"));
  if (withStereo) shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / (name + "_stereo")), kShotWidth, kShotHeight);
}

// Restarts the clock together with the sub-step count. The g that the running step already holds
// still belongs to the old phase, which is why callers return right after this.
void SmokeVisitScenario::NextPhase(int phase) {
  phase_ = phase;
  subStep_ = 0;
  phaseStart_ = std::chrono::steady_clock::now();
}

// The clock restarts here too, so the times tested inside a phase count from its latest sub-step
// and not from the beginning of the phase.
void SmokeVisitScenario::NextSubStep() {
  ++subStep_;
  phaseStart_ = std::chrono::steady_clock::now();
}

void SmokeVisitScenario::TrackSurfaceWait(AppShell& shell) {
  // Keeps the step number of the first sighting. Phases 1 and 19 take their picture at least four
  // steps later, when the waiting window has had some frames to appear. Clear waitSeen_ before
  // watching for another wait.
  if (WaitingForSurface(shell) && !waitSeen_) {
    waitSeen_ = true;
    waitSeenAt_ = steps_;
  }
}

// Called again and again until it returns true. Each call does a small piece of the current phase
// and returns, so the program goes on drawing between calls; waiting is done by returning false
// until g, the seconds since the last sub-step, is large enough.
bool SmokeVisitScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++steps_;
  const double g = std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
  // These are the phases in which the stereo can be on: phase 3 switches it on and off again, and
  // phase 6 switches it on until phase 20. The eyes are prepared before the phase runs, so that a
  // picture it asks for finds them at the shot size.
  if (phase_ == 3 || phase_ >= 6) {
    qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
    // Only while the stereo is shown: with it off its eyes are not drawn.
    if (shell.ProjectOpen() && view && view->IsOpen() && shell.stereo.panel->HasPair() && shell.stereo.switches.On())
      PrepareStereoViewForShot(shell, kShotWidth, kShotHeight);
  }
  if (phase_ > 21) return true;
  // The operator has closed the project's analysis window, which covers the plan.
  shell.projectWindows.triageWindow.Hide();
  switch (phase_) {
    case 0: return Phase0(shell);
    case 1: return Phase1(shell, g);
    case 2: return Phase2(shell, g);
    case 3: return Phase3(shell, g);
    case 4: return Phase4(shell, g);
    case 5: case 6: case 7: return Phase5to7(shell, g);
    case 8: case 9: case 10: case 11: return Phase8to11(shell, g);
    case 12: case 13: return Phase12to13(shell, g);
    case 14: case 15: case 16: return Phase14to16(shell, g);
    case 17: case 18: case 19: case 20: return Phase17to20(shell, g);
    default:
      // Phase 21 ends up here. Phase 20 asks for its last picture and returns false, so the
      // request stands until this further call; returning true there would end the run in the very
      // step that asked.
      phase_ = 22;
      return true;
  }
}

bool SmokeVisitScenario::Phase0(AppShell& shell) {
  if (steps_ < 3) return false;
  // Has to come before anything is written or deleted, because the lines below remove surface
  // files from this project folder.
  if (RefusesOperatorProject(kVisitTag, project_)) {
    verdict = false;
    return true;
  }
  // Space and tab separate the numbers here while the comma is the decimal mark. The second number
  // is the one compared, since it has the most digits to lose.
  const std::vector<double> comma = ParseCoordinateList("681234,56 4912345,12\t123,4");
  bool pasted = comma.size() == 3 && std::fabs(comma[1] - 4912345.12) < 1e-6;
  if (pasted) {
    // With decimal dots the comma becomes a separator, as the semicolon is, so this text must give
    // three numbers. The text "12a" must give none at all, not 12.
    const std::vector<double> dot = ParseCoordinateList("681234.56,4912345.12;123.4");
    pasted = dot.size() == 3 && std::fabs(dot[2] - 123.4) < 1e-9 && ParseCoordinateList("12a").empty();
  }
  Check(pasted, "coordinates pasted with comma or dot, spaces or semicolons");

  std::error_code ec;
  fs::create_directories(shots_, ec);
  // The opening has to make the navigation surface and its mosaic again.
  const fs::path surface = project::ProjectLayout::ActiveSurfaceJsonPath(project_);
  if (!surface.empty()) {
    fs::remove(surface, ec);
    fs::remove(surface::SurfaceTexturePath(surface), ec);
  }
  // The operator has seen the card on moving around (the run opens it later).
  shell.settings.stereoNavCardSeen = true;
  shell.settings.stereoPlanSync = true;
  // Both layers start switched off on purpose: phase 1 checks that the cloud has come back on by
  // itself, and phase 9 checks the same for the orthophoto. Starting with them on would make those
  // checks prove nothing.
  shell.settings.planShowOrtho = false;
  shell.settings.denseShowPlan = false;
  OpenScenarioCopy(shell, kVisitTag, project_);
  Park(shell);
  NextPhase(1);
  return false;
}

bool SmokeVisitScenario::Phase1(AppShell& shell, double g) {
  TrackSurfaceWait(shell);
  // The sub-step lets this picture be taken once. It also restarts the clock, so the five minutes
  // below are then counted from the picture.
  if (subStep_ == 0 && waitSeen_ && steps_ >= waitSeenAt_ + 4) {
    Shot(shell, "01_wait_surface", false);
    NextSubStep();
    return false;
  }
  if (g > 300) {
    Check(false, "the surface and the mosaic within 5 minutes");
    return true;
  }
  // Everything the next lines use must be there together: WriteGroundPoints dereferences the block
  // and reads heights from the surface, and the pictures need the drawing and the mosaic.
  const bool ready = shell.DrawingReady() && shell.stereo.surfaces.NavigationCoarseSurface() && shell.stereo.surfaces.CurrentSurfaceTexture() &&
                     !WaitingForSurface(shell) && shell.stereo.panel->block;
  if (!ready) return false;
  // Phase 0 removed the surface files, so the opening had to make them again; if no wait was seen,
  // the window did not appear.
  Check(waitSeen_, "a project without a surface: the opening waited in a modal window");
  Check(shell.settings.denseShowPlan, "the plan's cloud on again by itself");
  WriteGroundPoints(shell);
  Shot(shell, "02_plan_photos", false);
  NextPhase(2);
  return false;
}

// Replaces the project's ground point file with up to three points lying right below image
// centres, at the height of the surface, so that photographs can see them. Fewer may be found:
// phase 2 then skips its lists, while phases 10 and 20 need at least two.
void SmokeVisitScenario::WriteGroundPoints(AppShell& shell) {
  const fs::path file = GroundPointsPath(shell.ProjectFolder());
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  const pg::PhotoBlock& block = *shell.stereo.panel->block;
  const double nadir = block.NadirCosine();
  int written = 0;
  for (const int i : VisitPointImageOrder(static_cast<int>(block.images.size()))) {
    if (written >= 3) break;
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    const std::optional<double> h = SurfaceHeight(shell, image.pose.center.x, image.pose.center.y);
    // Skips images that are disabled, have no surface below them or are tilted too far from the
    // vertical. Writing the tilt test as a negated "greater than" also drops an image whose
    // rotation is not a number.
    if (!image.enabled || !h || !(std::fabs(image.pose.rotation.m[2][2]) > nadir)) continue;
    ++written;
    out << VisitGroundPointLine(written, image.pose.center.x, image.pose.center.y, *h);
  }
  // The file must be closed before the panel is told to read it again, or the last lines could
  // still be in the stream's buffer.
  out.close();
  ResetPanel(shell, false);
  LogInfo("[smoke-visit] %d ground points written", written);
}

bool SmokeVisitScenario::Phase2(AppShell& shell, double g) {
  GroundPointsPanel* panel = shell.triangulationWindows.GroundPoints();
  const pg::PhotoBlock* block = shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr;
  const auto survey = [](const GcpPoint& p) { return base::Vec3{p.x, p.y, p.h}; };
  switch (subStep_) {
    case 0: {
      if (g < 0.5 || !panel) return false;
      const GcpPoint* a = FindGroundPoint(*panel, "PROVA1");
      const GcpPoint* b = FindGroundPoint(*panel, "PROVA2");
      if (!a || !b) {
        LogInfo("[smoke-visit] no two ground points on this block: the lists are not tried");
        FrameTheBlock(shell);
        NextPhase(3);
        return false;
      }
      // Copies, not pointers: the imports below work on the panel's list, and the original
      // coordinates are needed to compare with afterwards.
      const base::Vec3 p1 = survey(*a), p2 = survey(*b);
      const std::array<std::string, 4> files = VisitListFiles(p1, p2);
      const fs::path list = shots_ / "list.txt";
      // Writes the chosen sample over the same file, imports it and looks PROVA1 up afresh, since
      // the earlier pointer may no longer hold after an import.
      const auto import = [&](int which) {
        WriteListFile(list, files[size_t(which)]);
        panel->Import(list, block);
        return FindGroundPoint(*panel, "PROVA1");
      };
      const GcpPoint* q = import(0);
      // The list carries three decimals, so 2 mm leaves room for rounding but not for a misread
      // decimal comma or a swapped column.
      Check(q && std::fabs(q->x - p1.x) < 0.002 && std::fabs(q->y - p1.y) < 0.002 && std::fabs(q->h - p1.z) < 0.002,
            "a list with semicolons and decimal commas: " + panel->importResult);
      q = import(1);
      Check(q && std::fabs(q->y - p1.y) < 0.002, "a list with spaces and decimal commas");
      q = import(2);
      // The file gives North first, so getting the old East back shows that the columns were
      // swapped. A result text longer than 30 characters is taken as the sign that the swap was
      // reported.
      Check(q && std::fabs(q->x - p1.x) < 0.002 && panel->importResult.size() > 30,
            "North before East, swapped and said: " + panel->importResult);
      import(3);
      Check(!panel->importError.empty(), "a file with no point: " + panel->importError);
      // The imports worked on the panel's list, so it is made to read the project's own file
      // again, this time with the window open for the picture.
      ResetPanel(shell, true);
      NextSubStep();
      return false;
    }
    case 1: {
      if (g < 0.5 || !panel) return false;
      const GcpPoint* a = FindGroundPoint(*panel, "PROVA1");
      if (!a) {
        Check(false, "the ground points read again");
        return true;
      }
      const base::Vec3 p1 = survey(*a);
      panel->selectedPoint = 0;
      panel->selectedEntry = -1;
      // A deliberately wrong place, 1 m east of the surveyed point and 45 m above it. The measures
      // below are where the photographs would show that place, so the computed offset should come
      // out as dX 1 and dZ 45.
      target_ = {p1.x + 1, p1.y, p1.z + 45};
      int added = 0;
      // Stops at two images, the fewest from which rays can be intersected. Without a block the
      // loop does not run, and the check below then fails.
      for (size_t i = 0; block && i < block->images.size() && added < 2; ++i) {
        const pg::BlockImage& image = block->images[i];
        const pg::FrameCamera* camera = block->CameraOf(static_cast<int>(i));
        if (!image.enabled || !camera) continue;
        const std::optional<pg::Vec2> px = pg::WorldToPixel(*camera, image.pose, target_, true);
        // The projection can fall outside the picture, where nobody could have measured it; such
        // an image is passed over.
        if (!px || px->x < 0 || px->x > camera->widthPx || px->y < 0 || px->y > camera->heightPx) continue;
        panel->measures.push_back({"PROVA1", image.label, px->x, px->y, false});
        ++added;
      }
      bool near = false;
      double dX = 0, dZ = 0;
      if (const std::optional<pg::Vec3> measured = block ? panel->EstimatePosition(*block, 0, true) : std::nullopt) {
        dX = measured->x - p1.x;
        dZ = measured->z - p1.z;
        // Height gets 20 cm and East 5 cm, because rays from above fix a height less firmly than a
        // plan position.
        near = std::fabs(measured->x - target_.x) < 0.05 && std::fabs(measured->z - target_.z) < 0.2;
      }
      Check(near, "the offset of a measured point from its survey: dX " + VisitNumber(dX) + " dZ " + VisitNumber(dZ));
      NextSubStep();
      return false;
    }
    case 2:
      if (g < 1) return false;
      Shot(shell, "00_gcp_list", false);
      NextSubStep();
      return false;
    default:
      if (g < 0.3) return false;
      ResetPanel(shell, false);
      // The two measures were made up for the check, so they are dropped before the scenario goes
      // on.
      if (panel) panel->measures.clear();
      FrameTheBlock(shell);
      NextPhase(3);
      return false;
  }
}

bool SmokeVisitScenario::Phase3(AppShell& shell, double g) {
  imagestereo::StereoViewGeometry& geometry = shell.stereo.panel->geometry;
  switch (subStep_) {
    case 0:
      if (g < 1) return false;
      shell.stereo.switches.Put(true);
      NextSubStep();
      return false;
    case 1: {
      if (g > 60) {
        Check(false, "the stereo starts on the whole block");
        return true;
      }
      if (!StereoReady(shell) || g < 2) return false;
      stereoZoom_ = geometry.Magnification();
      planScale_ = PlanScale(shell);
      const double fit = geometry.FitMagnification(kShotWidth, kShotHeight);
      // The expected start is the smaller of 1:1 and the zoom at which the overlap fits, less 2
      // percent. A fit of 0.4 asks for at least 0.392, and a fit of 3 for at least 0.98.
      Check(stereoZoom_ >= 0.98 * std::min(1.0, fit),
            "the plan on the whole block (" + VisitNumber(planScale_) + " m/px), the stereo starts at zoom " +
                VisitNumber(stereoZoom_) + ", the overlap fits at " + VisitNumber(fit));
      Shot(shell, "00a_start_whole_block", true);
      NextSubStep();
      return false;
    }
    case 2: {
      if (g < 0.3) return false;
      const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
      // The pointer is moved one sub-step before the wheel turns, so that the plan already has it
      // underneath when the notch arrives.
      MouseTo(shell, c[0], c[1]);
      NextSubStep();
      return false;
    }
    case 3:
      if (g < 0.3) return false;
      shell.simulated.wheel = 1;
      NextSubStep();
      return false;
    case 4: {
      if (g < 0.5) return false;
      const double z1 = geometry.Magnification();
      Check(z1 > 1.1 * stereoZoom_,
            "one notch of the wheel on the plan: stereo zoom " + VisitNumber(stereoZoom_) + " -> " + VisitNumber(z1));
      stereoZoom_ = z1;
      // The keypad's + as a keyboard gives it: the key and its character.
      PostKey(GLFW_KEY_KP_ADD, true);
      ImGui::GetIO().AddInputCharacter('+');
      NextSubStep();
      return false;
    }
    case 5: {
      // The key is released after a tenth of a second, well before the result is read. The release
      // is repeated on later calls of this sub-step until the half second is over.
      if (g >= 0.1) PostKey(GLFW_KEY_KP_ADD, false);
      if (g < 0.5) return false;
      const double z2 = geometry.Magnification();
      Check(z2 > 1.1 * stereoZoom_, "the stereo zoom key: stereo zoom " + VisitNumber(stereoZoom_) + " -> " +
                                        VisitNumber(z2));
      Check(shell.drawingWindows.commandLineWindow.Text()[0] == '\0', "the keypad's + did not end up on the command line");
      Shot(shell, "00b_zoomed_in", true);
      // Back to the whole block, so that the next notch starts from the fit and goes outwards past
      // it.
      FrameTheBlock(shell);
      NextSubStep();
      return false;
    }
    case 6:
      if (g < 1) return false;
      planScale_ = PlanScale(shell);
      stereoZoom_ = geometry.Magnification();
      shell.simulated.wheel = -1;
      NextSubStep();
      return false;
    default: {
      if (g < 0.5) return false;
      const double s1 = PlanScale(shell), z1 = geometry.Magnification();
      // More metres per pixel means the plan is further out, so the scale may grow or stay but not
      // shrink, and the stereo may lose at most 2 percent of its zoom. In the 3D view the plan's
      // scale is not compared.
      Check(shell.plan.view3d.On() || (s1 >= planScale_ && z1 >= 0.98 * stereoZoom_),
            "a notch out past the fit: plan " + VisitNumber(planScale_) + " -> " + VisitNumber(s1) +
                " m/px, stereo zoom " + VisitNumber(stereoZoom_) + " -> " + VisitNumber(z1));
      Park(shell);
      shell.stereo.switches.Put(false);
      FrameTheBlock(shell);
      ShowOverview(shell);
      NextPhase(4);
      return false;
    }
  }
}

// The press and the release of a click, one per sub-step. Phases 4 and 12 both keep sub-steps 1
// and 2 for it and set overviewPoint_ and the pointer in sub-step 0; pressAfter is how long the
// pointer rests before the press.
void SmokeVisitScenario::OverviewClick(AppShell& shell, double g, double pressAfter) {
  if (subStep_ == 1) {
    if (g < pressAfter) return;
    // The target is worked out at the moment of the press, with the Overview's placement at that
    // time. Later the view may have moved, and the same pixel could mean another place.
    const pg::Vec2 w = OverviewToWorld(*shell.stereo.overview, overviewPoint_);
    target_ = {w.x, w.y, 0};
    shell.simulated.leftDown = true;
  } else {
    if (g < 0.1) return;
    shell.simulated.leftDown = false;
  }
  NextSubStep();
}

bool SmokeVisitScenario::Phase4(AppShell& shell, double g) {
  const OverviewWindowState& o = *shell.stereo.overview;
  switch (subStep_) {
    case 0: {
      if (g < 1) return false;
      const DenseCloudController* dense = shell.denseWindows.Controller();
      // Waits for the cloud's work and its orthophoto for up to 300 seconds, then goes on anyway.
      // The limit for the Overview below is 310, which leaves it ten more seconds to be drawn.
      if (dense && (dense->JobRunning() || dense->OrthoPending()) && g < 300) return false;
      if (!OverviewDrawn(o) || o.canvasWidth < 100 || o.canvasHeight < 100) {
        ShowOverview(shell);
        if (g > 310) {
          Check(false, "the Overview is drawn");
          return true;
        }
        return false;
      }
      overviewPoint_ = {o.canvasOrigin[0] + 0.3f * o.canvasWidth, o.canvasOrigin[1] + 0.65f * o.canvasHeight};
      MouseTo(shell, overviewPoint_[0], overviewPoint_[1]);
      NextSubStep();
      return false;
    }
    case 1:
    case 2:
      OverviewClick(shell, g, 0.2);
      return false;
    default: {
      if (g < 0.5) return false;
      const double d = PlanDistance(PlanCentre(shell), target_);
      Check(d <= 3 * o.scale, "stereo off, a click on the Overview: the plan " + VisitNumber(d) + " m from it");
      Shot(shell, "03_overview_off", false);
      Park(shell);
      NextPhase(5);
      return false;
    }
  }
}

bool SmokeVisitScenario::Phase5to7(AppShell& shell, double g) {
  const pg::PhotoBlock* block = shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr;
  if (phase_ == 5 && subStep_ == 0) {
    base::Vec3 sum;
    int n = 0;
    for (size_t i = 0; block && i < block->images.size(); ++i) {
      if (!block->images[i].enabled) continue;
      sum = sum + block->images[i].pose.center;
      ++n;
    }
    // The mean of the enabled image centres, with no height yet: phase 5 fills it in from the
    // surface after the visit. Phases 6, 7 and 17 use the same point again.
    visitPoint_ = n > 0 ? base::Vec3{sum.x / n, sum.y / n, 0} : base::Vec3{};
    shell.plan.visit.Start();
    shell.plan.visit.Window().oneToOne = true;
    VisitByTyping(shell, visitPoint_.x, visitPoint_.y, std::nullopt);
    NextSubStep();
    return false;
  }
  if (phase_ == 5) {
    if (g < 4) return false;
    // The height is needed before the next line, because the ground size of an image pixel depends
    // on how far the ground is from the camera.
    visitPoint_.z = SurfaceHeight(shell, visitPoint_.x, visitPoint_.y).value_or(0.0);
    imagePixel_ = shell.stereo.panel->GroundSampleAt(visitPoint_);
    const double d = PlanDistance(PlanCentre(shell), visitPoint_);
    const double scale = PlanScale(shell);
    // At 1:1 one screen pixel should cover what one image pixel covers on the ground, within 2
    // percent. Testing the pixel size for being above zero first keeps the division valid.
    Check(d < 0.05 && imagePixel_ > 0 && std::fabs(scale / imagePixel_ - 1) < 0.02,
          "stereo off, Visit point: the plan " + VisitNumber(d) + " m from it, " + VisitNumber(scale) +
              " m/px, image pixel " + VisitNumber(imagePixel_));
    Shot(shell, "04_visit_mono", false);
    // The visit was made with the stereo off, and switching it on now lets phase 6 check that it
    // starts on that point rather than somewhere else.
    shell.stereo.switches.Put(true);
    NextPhase(6);
    return false;
  }
  if (phase_ == 6) {
    if (g > 60) {
      Check(false, "the stereo starts");
      return true;
    }
    if (!StereoReady(shell) || g < 2) return false;
    const double d = MarkDistance(shell, visitPoint_);
    Check(d < 0.05, "the stereo starts on the point visited with it off: " + VisitNumber(d) + " m from it");
    Shot(shell, "05_visit_stereo_on", true);
    NextPhase(7);
    return false;
  }
  if (subStep_ == 0) {
    const size_t n = block ? block->images.size() : 0;
    const pg::Vec3* c = block ? ImageCentre(*block, n / 3) : nullptr;
    if (!c) {
      Check(false, "stereo on, Visit point: an image to aim at");
      // Unlike most dead ends this one does not stop the run: the failure is recorded and phase 8
      // goes on with the mark where it is.
      NextPhase(8);
      return false;
    }
    const double h = SurfaceHeight(shell, c->x, c->y).value_or(visitPoint_.z);
    // One metre above the surface on purpose. If the visit dropped the typed height and put the
    // mark on the ground, the height difference would be about 1 m and the 1 cm limit would catch
    // it.
    target_ = {c->x, c->y, h + 1};
    VisitByTyping(shell, target_.x, target_.y, target_.z);
    NextSubStep();
    return false;
  }
  if (g < 1.5) return false;
  const std::optional<base::Vec3> m = Mark(shell);
  const double dM = m ? PlanDistance(*m, target_) : kNone, dH = m ? std::fabs(m->z - target_.z) : kNone;
  const std::string zoom = imagestereo::FormatMagnification(shell.stereo.panel->geometry.Magnification());
  const double dC = PlanDistance(PlanCentre(shell), target_);
  // The plan frames the stereo's ground: the stereo's metres per pixel
  // through the ratio of the two views.
  const double scale = PlanScale(shell),
               stereo = shell.stereo.panel->StereoPixelSize() * shell.stereo.link->PlanToStereoRatio();
  Check(dM < 0.01 && dH < 0.01 && zoom == "1:1" && dC < 0.05 && stereo > 0 && std::fabs(scale / stereo - 1) < 0.02,
        "stereo on, Visit point: mark " + VisitNumber(dM) + " m and " + VisitNumber(dH) + " m in height from it, zoom " +
            zoom + ", plan centre " + VisitNumber(dC) + " m, plan " + VisitNumber(scale) + " m/px, stereo " +
            VisitNumber(stereo) + " m/px");
  const std::string hint = shell.stereo.presenter.HintText();
  Check(!hint.empty(), "said in the stereo: " + hint);
  Shot(shell, "06_visit_stereo", true);
  NextPhase(8);
  return false;
}

bool SmokeVisitScenario::Phase8to11(AppShell& shell, double g) {
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  if (phase_ == 8) {
    switch (subStep_) {
      case 0:
        MouseTo(shell, c[0] + 60, c[1] + 40);
        NextSubStep();
        return false;
      case 1: {
        if (g < 0.5) return false;
        const std::optional<base::Vec3> m = Mark(shell);
        // The mark may be missing at this moment, so a flag goes with the saved position. Later
        // checks read the flag and use kNone when it is false, instead of comparing with a point
        // at zero.
        referenceValid_ = m.has_value();
        reference_ = m.value_or(base::Vec3{});
        shell.RunAction("stereo.visitPoint");
        NextSubStep();
        return false;
      }
      case 2: {
        // In one second the hand goes from 150 pixels left of the centre to 50 pixels right of it,
        // 90 pixels above it; after half a second it is 50 left. The mark has to stay put while
        // the window is open.
        MouseTo(shell, c[0] - 150 + 200 * float(std::min(g, 1.0)), c[1] - 90);
        if (g < 1) return false;
        const double dM = referenceValid_ ? MarkDistance(shell, reference_) : kNone;
        Check(dM < 0.01 && shell.stereo.switches.Held(), "Ctrl+G, the hand crosses the plan: the mark moved " + VisitNumber(dM) + " m");
        Check(referenceValid_ && std::fabs(std::atof(shell.plan.visit.Window().xText) - reference_.x) < 0.01,
              "Ctrl+G: the field X is the mark's, not the old point's");
        // Sent without touching the fields, so the visit goes to the coordinates the window took
        // from the mark when it was opened.
        shell.plan.visit.Window().submitRequest = true;
        NextSubStep();
        return false;
      }
      default: {
        if (g < 1) return false;
        const double dM = referenceValid_ ? MarkDistance(shell, reference_) : kNone;
        // The limit is one stereo pixel, wider than the centimetre used while the mark was held,
        // and the hold itself must have ended.
        Check(dM < shell.stereo.panel->StereoPixelSize() && !shell.stereo.switches.Held(),
              "Go: the point Ctrl+G was pressed on, " + VisitNumber(dM) + " m, the mark free again");
        Park(shell);
        NextPhase(9);
        return false;
      }
    }
  }
  if (phase_ == 9) {
    if (subStep_ == 0) {
      fs::path ortho;
      // Checked just when the picture exists on disk; phase 0 switched the layer off, so finding
      // it on means that the program did it.
      if (NavigationOrthoThere(shell, &ortho))
        Check(shell.settings.planShowOrtho, "the Orthophoto layer on by itself for the navigation orthophoto");
      // Turns the two layers round for one picture of the cloud alone. They are set back after the
      // shot, with the orthophoto on and the cloud off.
      shell.settings.planShowOrtho = false;
      shell.settings.denseShowPlan = true;
      shell.RunAction("stereo.zoomIn");
      NextSubStep();
      return false;
    }
    if (g < 3) return false;
    const DenseCloudController* dense = shell.denseWindows.Controller();
    LogInfo("[smoke-visit] cloud spacing %.3f m, plan %.3f m/px", dense ? dense->CloudSpacing() : 0.0,
            PlanScale(shell));
    Shot(shell, "06b_layer_off", false);
    shell.settings.planShowOrtho = true;
    shell.settings.denseShowPlan = false;
    shell.stereo.presenter.SaveHintPicture(PathToUtf8(shots_ / "hint_reached.bmp"));
    NextPhase(10);
    return false;
  }
  if (phase_ == 10) {
    const std::vector<GcpPlanPoint>& points = PlanGroundPoints(shell);
    if (subStep_ == 0) {
      if (points.size() < 2) {
        Check(false, "the ground points listed");
        return true;
      }
      // The window and the target use the same index, 1, which is the second point of the list.
      // The coordinates are copied now, so the check does not depend on the list staying as it is.
      shell.plan.visit.Window().requestedPoint = 1;
      target_ = {points[1].x, points[1].y, points[1].z};
      NextSubStep();
      return false;
    }
    if (g < 1.5) return false;
    const std::optional<base::Vec3> m = Mark(shell);
    const double dL = m ? PlanDistance(*m, target_) : kNone, dH = m ? std::fabs(m->z - target_.z) : kNone;
    // Phase 9 zoomed in after the last visit, so reading 1:1 here shows that visiting from the
    // list sets the zoom again.
    Check(dL < 0.01 && dH < 0.01 && imagestereo::FormatMagnification(shell.stereo.panel->geometry.Magnification()) == "1:1",
          "a ground point from the list: mark " + VisitNumber(dL) + " m and " + VisitNumber(dH) + " m in height from it");
    Shot(shell, "07_gcp", true);
    NextPhase(11);
    return false;
  }
  const std::array<float, 4> plan = PlanBox(shell);
  if (subStep_ == 0) {
    const std::optional<base::Vec3> m = Mark(shell);
    referenceValid_ = m.has_value();
    reference_ = m.value_or(base::Vec3{});
    // After a visit the plan is centred on the mark, so a place 20 percent across and 80 percent
    // down is far from it. If the mark jumped to the returning hand, the check below would see
    // many pixels of movement.
    MouseTo(shell, plan[0] + 0.2f * plan[2], plan[1] + 0.8f * plan[3]);
    NextSubStep();
    return false;
  }
  if (g < 0.6) return false;
  const double d = referenceValid_ ? MarkDistance(shell, reference_) : kNone;
  // At 0.1 m per pixel this allows less than 0.2 m. Small corrections pass, a jump to the pointer
  // does not.
  Check(d < 2 * PlanScale(shell), "the mouse back on the plan after a visit: the mark moved " + VisitNumber(d) + " m");
  Park(shell);
  ShowOverview(shell);
  NextPhase(12);
  return false;
}

bool SmokeVisitScenario::Phase12to13(AppShell& shell, double g) {
  const OverviewWindowState& o = *shell.stereo.overview;
  const pg::PhotoBlock* block = shell.stereo.panel->block ? &*shell.stereo.panel->block : nullptr;
  if (phase_ == 12) {
    switch (subStep_) {
      case 0: {
        if (g < 0.5 || !OverviewDrawn(o) || o.canvasWidth < 100 || !block) return false;
        // One fifth of the way through the images, whereas phase 7 took one third, so with a block
        // of some size the click has to move the mark.
        const pg::Vec3* c = ImageCentre(*block, block->images.size() / 5);
        if (!c) return false;
        const pg::Vec2 s = OverviewWorldToCanvas(o, {c->x, c->y}, {o.canvasOrigin[0], o.canvasOrigin[1]},
                                                 o.canvasWidth, o.canvasHeight);
        // Before the Overview has its scale the centre has no canvas point yet.
        if (!(o.scale > 0) || !std::isfinite(s.x) || !std::isfinite(s.y)) return false;
        overviewPoint_ = {float(s.x), float(s.y)};
        MouseTo(shell, overviewPoint_[0], overviewPoint_[1]);
        NextSubStep();
        return false;
      }
      case 1:
      case 2:
        OverviewClick(shell, g, 0.05);
        return false;
      case 3: {
        if (g < 0.5) return false;
        const double d = MarkDistance(shell, target_);
        Check(d <= 3 * o.scale, "stereo on, a click on the Overview: mark " + VisitNumber(d) + " m from it");
        Shot(shell, "08_overview_on", true);
        // The reference is the mark after the click, not the clicked place, so the next check
        // measures just the movement caused by going back to the plan.
        const std::optional<base::Vec3> m = Mark(shell);
        referenceValid_ = m.has_value();
        reference_ = m.value_or(base::Vec3{});
        const std::array<float, 4> plan = PlanBox(shell);
        MouseTo(shell, plan[0] + 0.75f * plan[2], plan[1] + 0.25f * plan[3]);
        NextSubStep();
        return false;
      }
      default: {
        if (g < 0.6) return false;
        const double d = referenceValid_ ? MarkDistance(shell, reference_) : kNone;
        Check(d < 2 * PlanScale(shell), "from the Overview to the plan: the mark moved " + VisitNumber(d) + " m");
        Park(shell);
        ShowOverview(shell);
        NextPhase(13);
        return false;
      }
    }
  }
  if (!OverviewDrawn(o)) return false;
  const float left = o.canvasOrigin[0], top = o.canvasOrigin[1], w = o.canvasWidth, h = o.canvasHeight;
  // Both ends are fractions of the canvas and are worked out again on each call, so the path
  // follows the window if it is resized or moved.
  const std::array<float, 2> p0{left + 0.35f * w, top + 0.5f * h}, p1{left + 0.6f * w, top + 0.55f * h};
  switch (subStep_) {
    case 0:
      if (g < 0.5) return false;
      MouseTo(shell, p0[0], p0[1]);
      NextSubStep();
      return false;
    case 1:
      if (g < 0.05) return false;
      shell.simulated.leftDown = true;
      NextSubStep();
      return false;
    case 2: {
      // The drag takes 1.5 seconds, so at 0.75 the pointer is halfway. The check waits until 1.7,
      // leaving a moment for the mark to catch up with the resting hand.
      const float f = float(std::min(g / 1.5, 1.0));
      MouseTo(shell, p0[0] + (p1[0] - p0[0]) * f, p0[1] + (p1[1] - p0[1]) * f);
      if (g < 1.7) return false;
      // Read at the end of the drag, with the Overview as it stands then, because its view may
      // have shifted while the button was held.
      const pg::Vec2 end = OverviewToWorld(o, p1);
      const double d = MarkDistance(shell, {end.x, end.y, 0});
      Check(d <= 3 * o.scale, "the left button held on the Overview: mark " + VisitNumber(d) + " m from the mouse");
      shell.simulated.leftDown = false;
      NextSubStep();
      return false;
    }
    default:
      if (g < 0.3) return false;
      Park(shell);
      NextPhase(14);
      return false;
  }
}

bool SmokeVisitScenario::Phase14to16(AppShell& shell, double g) {
  if (phase_ == 14) {
    switch (subStep_) {
      case 0: {
        shell.plan.coupler.SetRoaming(true, "smoke");
        const std::optional<base::Vec3> m = Mark(shell);
        referenceValid_ = m.has_value();
        reference_ = m.value_or(base::Vec3{});
        handTravel_ = 0;
        NextSubStep();
        return false;
      }
      case 1:
        if (g < 0.5) return false;
        NextSubStep();
        return false;
      case 2: {
        if (!shell.simulated.mouse) {
          const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
          MouseTo(shell, c[0], c[1]);
        }
        MouseTo(shell, shell.simulated.mouseX + 12, shell.simulated.mouseY - 2);
        // Counts the hand's own movement, 12 pixels a step, and not where the pointer is. The
        // total therefore stays right even if the program puts the pointer elsewhere while
        // roaming.
        handTravel_ += 12;
        const double edges = 2 * PlanBox(shell)[2];
        // Goes on until the hand has travelled twice the plan's width, so that it must pass an
        // edge: for 800 pixels that is 1600, or 134 steps. After 25 seconds the check is made with
        // whatever was travelled.
        if (handTravel_ < edges && g < 25) return false;
        const std::optional<base::Vec3> m = Mark(shell);
        const std::optional<double> moved =
            referenceValid_ && m ? std::optional<double>(PlanDistance(*m, reference_)) : std::nullopt;
        const double d = moved.value_or(0);
        const double stereo = shell.stereo.panel->StereoPixelSize();
        const double scale = stereo * handTravel_;
        Check(ContinuousRoamingMovedTheMark(FinePointingOn(shell), moved, scale),
              "continuous roaming: " + VisitNumber(handTravel_) + " px of hand, " + VisitNumber(edges) +
                  " of them past any edge: mark moved " + VisitNumber(d) + " m (mouse scale " + VisitNumber(scale) +
                  " m)");
        const std::array<double, 2> offset = EngineCursorOffset(shell);
        // The stereo mark and the engine's cursor must be the same point to 2 mm, both in plan and
        // in height. Without a view or a mark both offsets are kNone and this fails.
        Check(offset[0] < 0.002 && offset[1] < 0.002,
              "fine pointing: the engine's cursor on the mark, " + VisitNumber(offset[0]) + " m in plan and " +
                  VisitNumber(offset[1]) + " m in height, stereo pixel " + VisitNumber(stereo) + " m");
        Shot(shell, "09_roam", true);
        NextSubStep();
        return false;
      }
      default:
        if (g < 0.2) return false;
        shell.stereo.switches.Esc();
        NextPhase(15);
        return false;
    }
  }
  if (phase_ == 15) {
    switch (subStep_) {
      case 0:
        if (g < 0.4) return false;
        // Esc was pressed in the last sub-step of phase 14; the result is read here, 0.4 seconds
        // later.
        Check(!shell.plan.coupler.Roaming(), "Esc ends the continuous roaming");
        Park(shell);
        NextSubStep();
        return false;
      case 1:
        if (g < 0.3) return false;
        shell.stereo.navigator->roamingOnMonitorRequest = true;
        NextSubStep();
        return false;
      default:
        if (g < 0.5) return false;
        // Phase 15 had seen the roaming end, so finding it on again shows that the request started
        // it.
        Check(shell.plan.coupler.Roaming() && FinePointingOn(shell),
              "the pointer on the stereo monitor: back on the plan, roaming");
        shell.plan.coupler.SetRoaming(false, "smoke");
        NextPhase(16);
        return false;
    }
  }
  imagestereo::StereoViewGeometry& geometry = shell.stereo.panel->geometry;
  switch (subStep_) {
    case 0:
      if (g < 0.2) return false;
      Park(shell);
      NextSubStep();
      return false;
    case 1: {
      // Waits 3.5 seconds after parking before asking for the hint, longer than the other pauses
      // of this phase.
      if (g < 3.5) return false;
      const std::string hint = shell.stereo.presenter.HintText();
      Check(!hint.empty(), "the mouse off the plan, the stereo says: " + hint);
      shell.stereo.presenter.SaveHintPicture(PathToUtf8(shots_ / "hint_away.bmp"));
      Shot(shell, "10_hint_away", false);
      NextSubStep();
      return false;
    }
    case 2:
      if (g < 1) return false;
      if (!shell.stereo.navigator->StereoTurnedAgainstPlan()) {
        NextPhase(17);  // the block's stereo is not turned: no rotation to check
        return false;
      }
      // Taken before the 3D view is switched off, to show at the end of the phase that leaving the
      // view and turning it back did not change the stereo's zoom.
      stereoZoom_ = geometry.Magnification();
      shell.plan.view3d.Toggle();
      NextSubStep();
      return false;
    case 3:
      if (g < 1) return false;
      Check(!shell.plan.view3d.On() && !View3dTurnedLikeStereo(shell), "3D off: the plan north up, the rotation lost");
      shell.plan.view3d.AlignNavView();
      NextSubStep();
      return false;
    default: {
      if (g < 1) return false;
      Check(View3dTurnedLikeStereo(shell), "the Rotation button: the view turned like the stereo again");
      const int a0 = shell.settings.stereoAutoZMode;
      // Pressed twice, with the mode read before, between and after. The check needs all three
      // values, since the scenario does not know in which mode the project was opened.
      shell.RunAction("stereo.autoZContinuous");
      const int a1 = shell.settings.stereoAutoZMode;
      shell.RunAction("stereo.autoZContinuous");
      Check(AutoZContinuousToggled(a0, a1, shell.settings.stereoAutoZMode), "Auto Z: continuous on and off");
      const double z1 = geometry.Magnification();
      Check(stereoZoom_ > 0 && std::fabs(z1 / stereoZoom_ - 1) < 0.02,
            "the Rotation button: the stereo keeps its zoom, " + VisitNumber(stereoZoom_) + " -> " + VisitNumber(z1));
      Shot(shell, "10c_rotation_back", false);
      NextPhase(17);
      return false;
    }
  }
}

bool SmokeVisitScenario::Phase17to20(AppShell& shell, double g) {
  if (phase_ == 17) {
    if (subStep_ == 0) {
      const std::optional<base::Vec3> m = Mark(shell);
      referenceValid_ = m.has_value();
      reference_ = m.value_or(base::Vec3{});
      shell.plan.visit.Window().oneToOne = true;
      // Five thousand kilometres east of the block, where no image can see the ground. The mark
      // has to stay within a millimetre of where it was, and the window must say something.
      VisitByTyping(shell, visitPoint_.x + 5000000, visitPoint_.y, std::nullopt);
      NextSubStep();
      return false;
    }
    if (g < 0.8) return false;
    const std::string& message = shell.plan.visit.Window().message;
    Check(referenceValid_ && MarkDistance(shell, reference_) < 0.001 && !message.empty(),
          "a point no image sees: the stereo stays, the window says: " + message);
    Shot(shell, "11_outside", false);
    // Phase 0 marked this card as already seen, so it is asked for explicitly here.
    shell.stereo.navigator->cardRequested = true;
    NextPhase(18);
    return false;
  }
  if (phase_ == 18) {
    if (g < 0.5) return false;
    Check(shell.stereo.navigator->cardRequested, "the card How to move around");
    Shot(shell, "12_nav_card", false);
    shell.stereo.navigator->cardRequested = false;
    // Phase 1 left this flag set. It must be cleared before the surface is forgotten, or the old
    // wait would pass for the new one.
    waitSeen_ = false;
    shell.stereo.surfaces.ForgetNavigationSurface();
    NextPhase(19);
    return false;
  }
  if (phase_ == 19) {
    TrackSurfaceWait(shell);
    if (subStep_ == 0 && waitSeen_ && steps_ >= waitSeenAt_ + 4) {
      Shot(shell, "13_stereo_waits", false);
      NextSubStep();
      return false;
    }
    const bool waiting = WaitingForSurface(shell);
    // The half second gives the wait time to begin; without it, a first look before the window
    // opened would seem to be the end. After 120 seconds the check is made regardless.
    if (!((g >= 0.5 && !waiting) || g > 120)) return false;
    Check(waitSeen_ && !waiting && shell.stereo.surfaces.NavigationCoarseSurface(),
          "the surface made again with the stereo on: the program waited, and it is there");
    NextPhase(20);
    return false;
  }
  const std::vector<GcpPlanPoint>& points = PlanGroundPoints(shell);
  switch (subStep_) {
    case 0:
      // The stereo goes off first and the visit follows at least a second later, so that this
      // visit moves the plan alone, as in phase 5.
      shell.stereo.switches.Put(false);
      if (points.size() < 2) {
        Check(false, "the ground points listed");
        return true;
      }
      NextSubStep();
      return false;
    case 1:
      if (g < 1) return false;
      shell.plan.visit.Start();
      shell.plan.visit.Window().requestedPoint = 1;
      if (points.size() < 2) return false;
      // Copied so that the distance measured four seconds later refers to the point that was asked
      // for.
      target_ = {points[1].x, points[1].y, points[1].z};
      NextSubStep();
      return false;
    default: {
      if (g < 4) return false;
      const double d = PlanDistance(PlanCentre(shell), target_);
      LogInfo("[smoke-visit] ground point %.3f %.3f %.3f", target_.x, target_.y, target_.z);
      Check(d < 0.05, "stereo off, a ground point visited: the plan " + VisitNumber(d) + " m from it");
      fs::path ortho;
      if (NavigationOrthoThere(shell, &ortho)) {
        // An orthophoto not made yet is just logged, not failed; when the file is there, the plan
        // must be drawing it.
        Check(shell.plan.NavOrthoDrawn(), "the navigation orthophoto under the plan");
      } else {
        LogInfo("[smoke-visit] no navigation orthophoto yet (%s)", PathToUtf8(ortho).c_str());
      }
      Shot(shell, "14_gcp_plan", false);
      NextPhase(21);
      return false;
    }
  }
}

}  // namespace lumetra::selftest
