/*
 * Drives the program with a simulated mouse to trace a three-vertex area on the plan, variant
 * after variant from kVariants, and measures each vertex against the click and the floating mark.
 * Step is a phase machine: 0 and 1 open the project copy and wait for the stereo, 2 to 5 arm the
 * tool, aim, click and check, 6 to 8 take pictures, 9 logs the result. Phases 3 to 5 repeat for
 * the three vertices, and NextVariant leads back to 2. Aim stores the click and the mark in
 * members that CheckVertex reads, so Aim must run first. Step returns true once the scenario is
 * over.
 */
#include "app/selftest/smoke_dense_area_scenario.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/text.h"
#include "pg/ground/coarse_surface.h"
#include "pg/mapupdate/map_correction.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

struct DenseAreaVariant {
  const char* name;
  bool roaming;
  bool stereo;
  bool mapSystem;
};
constexpr DenseAreaVariant kVariants[] = {
    {"stereo", false, true, false},
    {"nostereo", false, false, false},
    {"mapsys", false, true, true},
    {"roaming", true, true, false},
};
// Must equal the number of rows in kVariants, since NextVariant uses it as the bound of the index.
constexpr int kVariantCount = 4;
// Pixels added to the mouse position at every call of Aim during the first half second, one row
// per vertex. With 30 calls in that time, vertex 0 moves 30 * 3 = 90 px to the right.
constexpr float kRoamingNudge[3][2] = {{3, 0}, {0, 3}, {-3, -2}};

}  // namespace

unsigned DenseAreaTargetImage(int vertex, unsigned imageCount) {
  static constexpr double kFractions[3] = {0.3, 0.5, 0.7};
  // imageCount is unsigned, so without this return 0 - 1 would wrap round to a huge index.
  if (imageCount == 0) return 0;
  // The product is truncated: for 4 images, 3 * 0.3 = 0.9, 3 * 0.5 = 1.5 and 3 * 0.7 = 2.1 give
  // the images 0, 1 and 2.
  return static_cast<unsigned>((imageCount - 1) * kFractions[std::clamp(vertex, 0, 2)]);
}

SmokeDenseAreaScenario::SmokeDenseAreaScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

// The verdict starts true and a failed check can only lower it, so one failure decides the whole
// run. The log line takes its name from variant_, which must therefore be a valid index of
// kVariants.
void SmokeDenseAreaScenario::Check(bool pass, const std::string& text) {
  LogInfo("[smoke-dense-area] %s %s: %s", kVariants[variant_].name, text.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

// sub_ counts steps inside a phase and starts again at 0 with each one. seconds_ is read at the
// top of Step, so it still holds the old phase's time until the next call.
void SmokeDenseAreaScenario::Enter(int phase) {
  phase_.Enter(phase);
  sub_ = 0;
}

// The request lasts for one step only: Step clears it at its next call.
void SmokeDenseAreaScenario::Shot(const std::string& file) {
  screenshotRequest = PathToUtf8(shots_ / file);
}

// Also records the position as the start of the next movement; the glide in Aim writes the
// simulated mouse directly to leave lastMouse_ alone.
void SmokeDenseAreaScenario::MouseTo(AppShell& shell, float x, float y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = x;
  shell.simulated.mouseY = y;
  lastMouse_ = {x, y};
}

bool SmokeDenseAreaScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  seconds_ = phase_.Seconds();
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const bool drawingOpen = view && view->IsOpen();
  // The size 1200 x 800 is the one CheckVertex measures in and phase 7 saves the eye pictures in;
  // change it in all these places together.
  if (phase_.number >= 1 && drawingOpen && shell.stereo.link->HasPair() && shell.stereo.switches.On())
    PrepareStereoViewForShot(shell, 1200, 800);
  // The windows a newly opened project shows over the plan are closed as an
  // operator would: the project's analysis and the navigation card.
  if (phase_.number >= 2) {
    shell.projectWindows.triageWindow.Hide();
    shell.settings.stereoNavCardSeen = true;
  }
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  switch (phase_.number) {
    case 0: {
      if (calls_ < 3) return false;
      if (!StartOnCopy(shell, "smoke-dense-area", project_, shots_)) {
        verdict = false;
        return true;
      }
      Enter(1);
      return false;
    }
    case 1: {
      if (seconds_ > 240) {
        LogInfo("[smoke-dense-area] FAIL: the stereo did not start in %.0f s", seconds_);
        verdict = false;
        return true;
      }
      // Besides a usable pair, no surface job may be held and at least 8 s must have passed, so
      // that the clicks do not start while the project is still loading.
      const bool ready = shell.stereo.link->HasPair() && g && g->pair && g->ready && !shell.stereo.surfaces.SurfaceJobHeld() &&
                         seconds_ >= 8;
      if (!ready) return false;
      LogInfo("[smoke-dense-area] ready: 3D view %s, surface %s", shell.plan.view3d.On() ? "on" : "off",
              shell.stereo.surfaces.NavigationCoarseSurface() ? "yes" : "no");
      Enter(2);
      return false;
    }
    case 2:
      return SetUpVariant(shell);
    case 3:
      return Aim(shell);
    case 4: {
      // Aim pressed the button; it stays down for two more calls and is released on the third, so
      // press and release never fall in the same step.
      if (++sub_ < 3) return false;
      shell.simulated.leftDown = false;
      Enter(5);
      return false;
    }
    case 5:
      return CheckVertex(shell);
    case 6: {
      if (seconds_ < 0.5) return false;
      Shot(std::string(kVariants[variant_].name) + ".bmp");
      // A variant traced without stereo gets it back here, because phase 7 saves the pictures of
      // both eyes 1.5 s later.
      if (!kVariants[variant_].stereo) shell.stereo.switches.Put(true);
      Enter(7);
      return false;
    }
    case 7: {
      if (seconds_ < 1.5) return false;
      shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / (std::string(kVariants[variant_].name) + "_stereo")),
                      1200, 800);
      // Only the first variant passes through the 3D view. Phase 8 then moves on to variant 1 by
      // itself, clearing the area as NextVariant does for the others.
      if (variant_ == 0) {
        if (!shell.plan.view3d.On()) shell.plan.view3d.Toggle();
        Enter(8);
        return false;
      }
      return NextVariant(shell);
    }
    case 8: {
      // The picture is requested in one step and the view switched off in a later one, so that the
      // 3D view is still on when the request goes out.
      if (sub_ == 0) {
        if (seconds_ < 2) return false;
        Shot("view3d.bmp");
        sub_ = 1;
        return false;
      }
      if (shell.plan.view3d.On()) shell.plan.view3d.Toggle();
      if (shell.denseWindows.Controller()) shell.denseWindows.Controller()->area = AreaPolygonTool{};
      variant_ = 1;
      Enter(2);
      return false;
    }
    case 9: {
      if (sub_ == 0) {
        if (seconds_ < 1) return false;
        Shot("dense_panel.bmp");
        sub_ = 1;
        return false;
      }
      LogInfo("[smoke-dense-area] %s", verdict ? "PASS" : "FAIL");
      Enter(10);
      return true;
    }
    default:
      return true;
  }
}

// Sets the variant's switches once, while sub_ is 0, then waits until the tool is tracing and the
// 3D view is off. It gives up after 20 s; returning true ends the whole scenario, not just the
// variant.
bool SmokeDenseAreaScenario::SetUpVariant(AppShell& shell) {
  const DenseAreaVariant& v = kVariants[variant_];
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();  // left, right, top, bottom
  if (sub_ == 0) {
    shell.stereo.switches.Put(v.stereo);
    shell.plan.coupler.SetRoaming(v.roaming, "smoke");
    if (v.mapSystem) {
      mapupdate::MapCorrection shift;
      shift.plan.valid = true;
      shift.plan.kind = "traslazione";
      shift.plan.a = {40, 1, 0, 25, 0, 1};
      std::string error;
      const std::string file = PathToUtf8(shots_ / "map_shift.json");
      const bool written = mapupdate::WriteMapCorrection(file, shift, &error);
      // The file must be written before SetMapSystem gets its path; if writing fails, the second
      // call is not made.
      if (!written || !shell.terrainWindows.SetMapSystem(file)) {
        Check(false, "the map's system did not start: " + error);
        return true;
      }
    }
    shell.denseWindows.ArmArea();
    shell.denseWindows.SetPanelOpen(false);
    vertex_ = 0;
    // The mouse starts 74% across and 55% down the canvas, the point from which the first vertex's
    // movement sets out.
    MouseTo(shell, r[0] + 0.74f * (r[1] - r[0]), r[2] + 0.55f * (r[3] - r[2]));
    sub_ = 1;
    return false;
  }
  const DenseCloudController* dense = shell.denseWindows.Controller();
  if (seconds_ >= 1 && dense && dense->area.tracing && !shell.plan.view3d.On()) {
    Enter(3);
    return false;
  }
  if (seconds_ > 20) {
    Check(false, "the area did not arm on the plan");
    return true;
  }
  return false;
}

// Brings the mouse to the place for vertex_, records where the click falls and presses the button.
// In roaming the mouse is only nudged along; otherwise it glides to the projection centre of an
// image of the block.
bool SmokeDenseAreaScenario::Aim(AppShell& shell) {
  const DenseAreaVariant& v = kVariants[variant_];
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  const float x0 = r[0], y0 = r[2], w = r[1] - r[0], h = r[3] - r[2];
  if (v.roaming) {
    if (seconds_ < 0.5) {
      MouseTo(shell, lastMouse_[0] + kRoamingNudge[vertex_][0], lastMouse_[1] + kRoamingNudge[vertex_][1]);
      return false;
    }
    if (seconds_ < 1) return false;
  }
  const pg::PhotoBlock* block = shell.stereo.link->Block();
  PlanRect plan;
  if (!block || block->images.empty() || !shell.plan.view.ViewRect(&plan) || plan.Empty()) return false;
  if (!v.roaming) {
    const pg::BlockImage& image =
        block->images[DenseAreaTargetImage(vertex_, static_cast<unsigned>(block->images.size()))];
    const PlanPoint p = shell.plan.WorldToDrawing(image.pose.center.x, image.pose.center.y);
    // Drawing to pixels: with a plan from x = 100 to 300 on a canvas 1000 px wide, p.x = 150 gives
    // 0.25 * 1000 = 250 px from the left edge. Y is taken from ymax because pixels grow downwards.
    float X = float((p.x - plan.xmin) / plan.Width()) * w + x0;
    float Y = float((plan.ymax - p.y) / plan.Height()) * h + y0;
    // A target too near the canvas edge, or off it, is replaced by a fixed point: 35%, 50% and 65%
    // across for vertices 0, 1 and 2, and 40%, 70% and 40% down, which still form a triangle.
    if (X < x0 + 0.2f * w || X > x0 + 0.8f * w || Y < y0 + 0.25f * h || Y > y0 + 0.8f * h) {
      X = x0 + (0.35f + 0.15f * vertex_) * w;
      Y = y0 + (vertex_ == 1 ? 0.7f : 0.4f) * h;
    }
    if (seconds_ < 0.5) {
      // Goes from 0 to 1 in half a second, so at 0.25 s the mouse is halfway. lastMouse_ must not
      // change meanwhile, as it is the fixed start of the glide.
      const float t = std::min(2 * float(seconds_), 1.0f);
      shell.simulated.mouse = true;
      shell.simulated.mouseX = lastMouse_[0] + (X - lastMouse_[0]) * t;
      shell.simulated.mouseY = lastMouse_[1] + (Y - lastMouse_[1]) * t;
      return false;
    }
    shell.simulated.mouse = true;
    shell.simulated.mouseX = X;
    shell.simulated.mouseY = Y;
    if (seconds_ < 1) return false;
  }
  const float mx = shell.simulated.mouseX, my = shell.simulated.mouseY;
  // The inverse of the conversion above, from the mouse's real position: 250 px of 1000 gives back
  // x = 150. The max keeps a canvas without size from dividing by zero.
  clickOnPlan_ = {plan.xmin + (mx - x0) / std::max(w, 1.0f) * plan.Width(),
                  plan.ymax - (my - y0) / std::max(h, 1.0f) * plan.Height()};
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  if (g) {
    // The mark is read before the button goes down, so CheckVertex compares with where it stood at
    // the click, not with where it moved afterwards.
    if (const auto m = g->CursorWorldPoint()) markAtClick_ = {m->x, m->y, m->z};
  }
  lastMouse_ = {mx, my};
  shell.simulated.leftDown = true;
  Enter(4);
  return false;
}

bool SmokeDenseAreaScenario::CheckVertex(AppShell& shell) {
  const DenseAreaVariant& v = kVariants[variant_];
  const AreaPolygonTool* area = shell.denseWindows.Controller() ? &shell.denseWindows.Controller()->area : nullptr;
  // Vertices are appended in click order, so number vertex_ exists once the list is longer than
  // vertex_. It has 3 s to appear; a missing one ends the scenario.
  if (!area || area->vertices.size() <= size_t(vertex_)) {
    if (seconds_ <= 3) return false;
    Check(false, base::FormatString("vertex %d was not taken", vertex_));
    Shot("not_taken.bmp");
    return true;
  }
  PlanRect plan;
  if (!shell.plan.view.ViewRect(&plan)) return false;
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  // Drawing units per pixel: 200 units over 1000 px give 0.2, so a vertex 0.5 units away is 2.5 px
  // off and passes the limit of 3.
  const double K = plan.Width() / std::max(double(r[1] - r[0]), 1.0);
  const base::Vec3& vertex = area->vertices[size_t(vertex_)];
  const PlanPoint at = shell.plan.WorldToDrawing(vertex.x, vertex.y);
  PlanPoint reference{clickOnPlan_[0], clickOnPlan_[1]};
  // In roaming the vertex is expected at the floating mark, so the mark replaces the mouse
  // position as reference.
  if (v.roaming) reference = shell.plan.WorldToDrawing(markAtClick_[0], markAtClick_[1]);
  const double d = std::hypot(at.x - reference.x, at.y - reference.y) / std::max(K, 1e-12);
  Check(d <= 3, base::FormatString("vertex %d at %.2f %.2f %.2f: on the plan %.2f px off the click", vertex_,
                                   vertex.x, vertex.y, vertex.z, d));

  const double fromMark = std::hypot(vertex.x - markAtClick_[0], vertex.y - markAtClick_[1]);
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  // With the vertex more than two pixels' worth of ground away from the mark, the comparison in
  // the eyes would measure that gap. It is logged and skipped without failing.
  if (fromMark > 2 * K) {
    LogInfo("[smoke-dense-area] %s vertex %d: the mark stopped on the model's edge, %.1f m from it", v.name, vertex_,
            fromMark);
  } else if (shell.stereo.link->HasPair() && shell.stereo.switches.On() && g && g->pair && g->ready) {
    const bool fixed = shell.settings.stereoFixedMark;
    const pg::Vec2 cursor = g->CursorScreenPoint(1200, 800, fixed);
    // The height projected into the images is the navigation surface's at the vertex; the vertex's
    // own z serves where there is no surface or no height.
    double ground = vertex.z;
    if (const surface::CoarseSurface* s = shell.stereo.surfaces.NavigationCoarseSurface()) {
      if (const std::optional<double> z = s->HeightAt(vertex.x, vertex.y)) ground = *z;
    }
    for (int eye = 0; eye < 2; ++eye) {
      const std::optional<pg::Vec2> image = g->pair->ProjectGround(eye, {vertex.x, vertex.y, ground});
      if (!image) {
        Check(false, base::FormatString("vertex %d out of the pair in eye %d", vertex_, eye));
        continue;
      }
      // Takes the point from image to viewport coordinates, so that its distance from the mark is
      // in screen pixels like the limit of 6.
      const pg::Vec2 screen = imagestereo::ImageToScreen(g->EyeWindowForViewport(eye, 1200, 800, fixed), *image);
      const double e = std::hypot(screen.x - cursor.x, screen.y - cursor.y);
      Check(e <= 6, base::FormatString("vertex %d in eye %d %.2f px off the mark (z %.2f, ground %.2f)", vertex_,
                                       eye, e, vertex.z, ground));
    }
  }
  if (++vertex_ < 3) {
    Enter(3);
    return false;
  }
  shell.denseWindows.Controller()->area.Close();
  Enter(6);
  return false;
}

bool SmokeDenseAreaScenario::NextVariant(AppShell& shell) {
  if (shell.denseWindows.Controller()) shell.denseWindows.Controller()->area = AreaPolygonTool{};
  if (kVariants[variant_].mapSystem) shell.terrainWindows.SetMapSystem(std::string());
  if (++variant_ < kVariantCount) {
    Enter(2);
    return false;
  }
  // The last increment left variant_ at 4, one past the table; it goes back to 3 to stay a valid
  // index.
  variant_ = kVariantCount - 1;
  shell.simulated.mouse = false;
  OpenDensePanelForNewRun(shell);
  Enter(9);
  return false;
}

}  // namespace lumetra::selftest
