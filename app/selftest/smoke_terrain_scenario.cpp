/*
 * Drives the terrain check through one session on a project: DSM and DTM bands, a traced fence, a
 * correction inside a closed polyline, removal of corrections, the tour of the tiles, the
 * suspicious islands and the finish. Step hands each call to the method of the current phase,
 * which either returns to wait or moves on with SetPhase. Input goes through the shell's simulated
 * mouse and its actions, and results through Check into the verdict. Later phases build on what
 * earlier ones left, such as the terrain folder, the polyline's id and the number of corrections.
 */
#include "app/selftest/smoke_terrain_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/drawing_canvas.h"
#include "app/shell/host_env.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/terrain/terrain_check_tool.h"
#include "base/text.h"
#include "pg/terrain/dtm_raster.h"
#include "pg/terrain/terrain_check_files.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTerrainTag = "smoke-terrain";
// Phases 0 to 16 do the work, 17 logs the verdict and 18 means the run is over.
constexpr int kEndPhase = 17;

std::string Num(double v) { return base::FormatString("%.3f", v); }

}  // namespace

// Compares the terrain in use with the copy kept from before the corrections, cell by cell, and
// counts a difference as inside when the cell's centre lies in at least one fence. With no fences
// each difference counts as outside, which RemoveAll uses as a test for equality. When error is
// set the counts stay at their defaults, so zero counts alone prove nothing.
TerrainGridComparison CompareTerrainGrids(const fs::path& folder, const std::vector<terrain::DtmFence>& fences) {
  TerrainGridComparison out;
  terrain::GroundDtmRaster corrected, original;
  std::string error;
  if (!terrain::ReadTerrainFiles(terrain::DtmTifPath(folder), terrain::DtmMaskTifPath(folder), corrected, {},
                                 nullptr, error) ||
      !terrain::ReadTerrainFiles(terrain::UncorrectedCopyPath(terrain::DtmTifPath(folder)),
                                 terrain::UncorrectedCopyPath(terrain::DtmMaskTifPath(folder)), original, {}, nullptr,
                                 error)) {
    out.error = error.empty() ? "cannot read the terrain" : error;
    return out;
  }
  if (corrected.width != original.width || corrected.height != original.height ||
      corrected.heights.size() != original.heights.size()) {
    out.error = "grids differ";
    return out;
  }
  for (int32_t row = 0; row < corrected.height; ++row) {
    for (int32_t col = 0; col < corrected.width; ++col) {
      // Widened before the multiplication, so a grid of 50000 by 50000 cells does not overflow 32
      // bits. Row 2, column 5 of a grid 100 wide is cell 205.
      const size_t k = static_cast<size_t>(row) * corrected.width + col;
      const float a = corrected.heights[k], b = original.heights[k];
      // NaN is unequal to itself, so two NaN cells need their own test. A cell that is NaN in just
      // one grid counts as changed.
      if ((std::isnan(a) && std::isnan(b)) || a == b) continue;
      const double x = corrected.CellCentreX(col), y = corrected.CellCentreY(row);
      bool inside = false;
      for (const terrain::DtmFence& f : fences) inside = inside || f.Contains(x, y);
      ++(inside ? out.inside : out.outside);
    }
  }
  if (!fences.empty()) {
    // The fill runs on a copy with the same fences; a changed count of 0 means the corrected
    // terrain is already what the fill yields.
    terrain::GroundDtmRaster again = corrected;
    out.refill = terrain::FillInsideFences(again, fences, nullptr, true).changedCells;
  }
  return out;
}

// The waits run on the clock passed in. It is called here already, so it must hold a function.
SmokeTerrainScenario::SmokeTerrainScenario(fs::path shots, fs::path project, std::function<Clock::time_point()> now)
    : shots_(std::move(shots)), project_(std::move(project)), now_(std::move(now)) {
  verdict = true;
  stepTime_ = phaseStart_ = limitStart_ = now_();
}

// A failure lowers the verdict and the run goes on; no later PASS raises it again.
void SmokeTerrainScenario::Check(bool pass, const std::string& text) {
  LogInfo("[smoke-terrain] %s: %s", text.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

// The new phase counts from the start of the step that entered it, not from a fresh clock reading.
// seconds_ keeps its old value until the next Step works it out again.
void SmokeTerrainScenario::SetPhase(int n) {
  phase_ = n;
  phaseStart_ = limitStart_ = stepTime_;
  sub_ = 0;
  waiting_ = false;
}

void SmokeTerrainScenario::RestartLimit() { limitStart_ = now_(); }

// Unlike a failed Check this skips the remaining phases: it asks for a picture and goes to the end
// phase. The caller must return at once when it gives true, or a later SetPhase would undo the
// jump. Exactly limitSeconds still passes.
bool SmokeTerrainScenario::Timeout(double limitSeconds, const char* text) {
  if (std::chrono::duration<double>(now_() - limitStart_).count() <= limitSeconds) return false;
  LogInfo("[smoke-terrain] %s in %.0f s: FAIL", text, limitSeconds);
  verdict = false;
  Shot("timeout.bmp");
  SetPhase(kEndPhase);
  return true;
}

void SmokeTerrainScenario::Shot(const std::string& file) { screenshotRequest = PathToUtf8(shots_ / file); }

void SmokeTerrainScenario::MouseTo(AppShell& shell, double x, double y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = static_cast<float>(x);
  shell.simulated.mouseY = static_cast<float>(y);
}

bool SmokeTerrainScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  stepTime_ = now_();
  seconds_ = std::chrono::duration<double>(stepTime_ - phaseStart_).count();
  if (phase_ > kEndPhase) return true;
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const bool drawingOpen = view && view->IsOpen();
  if (phase_ >= 1 && drawingOpen && shell.stereo.link->HasPair() && shell.stereo.switches.On())
    PrepareStereoViewForShot(shell, 1200, 800);
  // The windows a newly opened project shows over the plan are closed as an
  // operator would: the project's analysis and the navigation card.
  if (phase_ >= 2) {
    shell.projectWindows.triageWindow.Hide();
    shell.settings.stereoNavCardSeen = true;
  }
  if (phase_ == 0) return Start(shell);
  if (phase_ == 1) return StereoAndCloud(shell);
  if (phase_ == kEndPhase) {
    if (seconds_ < 1) return false;
    LogInfo("[smoke-terrain] %s", verdict ? "PASS" : "FAIL");
    phase_ = kEndPhase + 1;
    return true;
  }
  // From here on the terrain check tool exists: the window was opened on it.
  TerrainCheckTool* tool = shell.terrainWindows.Check();
  // The phases below are handed the tool, so without it the run goes to the end phase, which is
  // handled above and does not need it.
  if (!tool) {
    LogError(kTerrainTag, "the terrain check window did not open");
    Check(false, "the terrain check window opened");
    SetPhase(kEndPhase);
    return false;
  }
  const TerrainHost env = shell.drawingWindows.TerrainHostEnv();
  switch (phase_) {
    case 2:
      return Terrain(shell, *tool, env);
    case 3:
      return Bands(shell, *tool, env, 0);
    case 4:
      return Bands(shell, *tool, env, 1);
    case 5:
      return FrameFence(shell, *tool, env);
    case 6:
      return AimVertex(shell);
    case 7:
      // AimVertex has pressed the button; two steps pass with it down and the third lets it go, so
      // the press lasts over several steps before CheckVertex looks for the vertex.
      if (++sub_ < 3) return false;
      shell.simulated.leftDown = false;
      SetPhase(8);
      return false;
    case 8:
      return CheckVertex(shell, *tool);
    case 9:
      return FenceCorrection(shell, *tool);
    case 10:
    case 11:
      return Polyline(shell, *tool);
    case 12:
      return RemoveLast(*tool, env);
    case 13:
      return RemoveAll(shell, *tool, env);
    case 14:
      return Tiles(shell, *tool);
    case 15:
      return Islands(*tool, env);
    case 16:
      return EndOfCheck(shell, *tool, env);
    default:
      return true;
  }
}

bool SmokeTerrainScenario::Start(AppShell& shell) {
  if (calls_ < 3) return false;
  if (!OpenScenarioCopy(shell, kTerrainTag, project_)) {
    verdict = false;
    phase_ = kEndPhase + 1;
    return true;
  }
  std::error_code ec;
  fs::create_directories(shots_, ec);
  shell.settings.planBands = false;
  shell.settings.planBandStepM = 0;
  shell.stereo.switches.Put(true);
  SetPhase(1);
  return false;
}

bool SmokeTerrainScenario::StereoAndCloud(AppShell& shell) {
  if (Timeout(300, "the stereo and the dense cloud did not come")) return false;
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  const bool stereo = shell.stereo.link->HasPair() && g && g->pair && g->ready;
  const DenseCloudController* dense = shell.denseWindows.Controller();
  const bool cloud = dense && dense->ShownOctree() && !dense->IsBaseCloudShown();
  // A shown base cloud does not count as the dense cloud, and at least 8 s of the phase must have
  // passed even when all is ready.
  if (!stereo || !cloud || seconds_ < 8) return false;
  // The opening of the project turned the stereo off again.
  shell.stereo.switches.Put(true);
  if (shell.plan.view3d.On()) shell.plan.view3d.Toggle();
  shell.terrainWindows.OpenTerrainCheck();
  SetPhase(2);
  return false;
}

bool SmokeTerrainScenario::Terrain(AppShell&, TerrainCheckTool& tool, const TerrainHost& env) {
  if (sub_ == 0) {
    if (seconds_ < 2) return false;
    Shot("window_step1.bmp");
    if (!tool.terrain && !tool.job) {
      tool.MakeTerrainFromCloud();
      LogInfo("[smoke-terrain] the copy has no terrain: made from the cloud");
    }
    sub_ = 1;
    return false;
  }
  if (Timeout(1500, "the terrain was not made or read")) return false;
  if (tool.job || !tool.terrain) return false;
  const terrain::GroundDtmRaster& grid = *tool.terrain;
  Check(grid.width >= 2 && grid.height >= 2,
        base::FormatString("terrain %dx%d cells of %s m", grid.width, grid.height, Num(grid.cellSize).c_str()));
  SetPhase(3);
  return false;
}

// which is 0 for the DSM and 1 for the DTM. The first call sets up the plan, the DSM through the
// settings and the DTM through the key's action; later calls poll the status until it has been
// ready for 2 s without a break.
bool SmokeTerrainScenario::Bands(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env, int which) {
  if (sub_ == 0) {
    if (which == 0) {
      if (env.leave3d) env.leave3d();
      shell.settings.planShowDsm = true;
      shell.settings.planShowDtm = false;
      shell.settings.planBands = true;
    } else {
      shell.RunAction("terrain.flicker");
      Check(shell.settings.planShowDtm && !shell.settings.planShowDsm, "the key switched the plan to the DTM");
    }
    sub_ = 1;
    return false;
  }
  const std::string status = tool.BandsStatus(which);
  if (status.rfind("ready", 0) != 0) {
    waiting_ = false;
    if (which == 0 && calls_ % 120 == 0) {
      const std::array<float, 4> r = shell.plan.panel.CanvasRect();
      LogInfo("[smoke-terrain] waiting for the DSM bands: %s, plan %.0fx%.0f px, 3D view %s", status.c_str(),
              static_cast<double>(r[1] - r[0]), static_cast<double>(r[3] - r[2]),
              shell.plan.view3d.On() ? "on" : "off");
    }
    // Bands that are not ready after 60 s fail their check, but the run goes on with the next
    // phase instead of ending as with Timeout.
    if (seconds_ > 60) {
      Check(false, (which == 0 ? "bands on the DSM: " : "bands on the DTM: ") + status);
      SetPhase(which == 0 ? 4 : 5);
    }
    return false;
  }
  if (!waiting_) {
    waiting_ = true;
    waitStart_ = stepTime_;
  }
  if (std::chrono::duration<double>(stepTime_ - waitStart_).count() < 2) return false;
  Check(true, (which == 0 ? "bands on the DSM " : "bands on the DTM ") + status);
  Shot(which == 0 ? "bands_dsm.bmp" : "bands_dtm.bmp");
  SetPhase(which == 0 ? 4 : 5);
  return false;
}

bool SmokeTerrainScenario::FrameFence(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env) {
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();  // left, right, top, bottom
  if (sub_ == 0) {
    if (tool.terrain && env.showArea) {
      const terrain::GroundDtmRaster& g = *tool.terrain;
      // s is half the side of the area shown. A grid 300 cells of 0.5 m wide gives 60, an area 120
      // m wide about the grid's centre; a grid twice as wide would give 120 and is held to 100.
      const double s = std::min(g.width * 0.4 * g.cellSize, 100.0);
      const double cx = g.originX + g.width * 0.5 * g.cellSize, cy = g.originY + g.height * 0.5 * g.cellSize;
      env.showArea(cx - s, cy - s, cx + s, cy + s, "smoke terrain");
    }
    sub_ = 1;
    return false;
  }
  if (sub_ == 1) {
    if (seconds_ < 3) return false;
    shell.RunAction("terrain.fence");
    clicked_.clear();
    vertex_ = 0;
    MouseTo(shell, r[0] + 0.5 * (r[1] - r[0]), r[2] + 0.5 * (r[3] - r[2]));
    sub_ = 2;
    return false;
  }
  if (tool.fenceTrace.tracing) {
    SetPhase(6);
    return false;
  }
  // Without an armed trace the vertex phases have nothing to click into, so the run goes on with
  // the polyline in phase 10.
  if (seconds_ > 10) {
    Check(false, "F4 did not arm the fence");
    SetPhase(10);
  }
  return false;
}

bool SmokeTerrainScenario::AimVertex(AppShell& shell) {
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  const double w = r[1] - r[0], h = r[3] - r[2];
  const auto& [fx, fy] = kTerrainFenceClicks[static_cast<size_t>(vertex_)];
  MouseTo(shell, r[0] + fx * w, r[2] + fy * h);
  if (seconds_ < 0.8) return false;
  PlanRect plan;
  if (!shell.plan.view.ViewRect(&plan) || plan.Empty()) return false;
  // Canvas y runs down and drawing y up, so fy is taken off ymax. With x from 0 to 200, y from 0
  // to 100 and both fractions 0.25, the click is at (50, 75).
  clicked_.push_back({plan.xmin + fx * (plan.xmax - plan.xmin), plan.ymax - fy * (plan.ymax - plan.ymin)});
  shell.simulated.leftDown = true;
  SetPhase(7);
  return false;
}

bool SmokeTerrainScenario::CheckVertex(AppShell& shell, TerrainCheckTool& tool) {
  const AreaPolygonTool& trace = tool.fenceTrace;
  PlanRect plan;
  // The vertex may arrive some steps after the click, so it is waited for up to 3 s; failing that,
  // the rest of the fence is given up and the run goes on with the polyline.
  if (trace.vertices.size() <= static_cast<size_t>(vertex_) || !shell.plan.view.ViewRect(&plan)) {
    if (seconds_ <= 3) return false;
    Check(false, base::FormatString("fence vertex %d was not taken", vertex_));
    Shot("fence_not_taken.bmp");
    SetPhase(10);
    return false;
  }
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  // K is drawing units per pixel. 200 units over a canvas of 1000 px give 0.2, so a vertex 0.5
  // units off its click is 2.5 px away and within the 3 px allowed.
  const double K = (plan.xmax - plan.xmin) / std::max(static_cast<double>(r[1] - r[0]), 1.0);
  const base::Vec3& v = trace.vertices[static_cast<size_t>(vertex_)];
  const PlanPoint at = shell.plan.WorldToDrawing(v.x, v.y);
  const std::array<double, 2>& click = clicked_.back();
  const double d = std::hypot(at.x - click[0], at.y - click[1]) / std::max(K, 1e-12);
  Check(d <= 3, base::FormatString("fence vertex %d at %s %s: on the plan %s px off the click", vertex_,
                                   Num(v.x).c_str(), Num(v.y).c_str(), Num(d).c_str()));
  if (++vertex_ < 4) {
    SetPhase(6);
    return false;
  }
  shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / "fence_stereo"), 1200, 800);
  Shot("fence_traced.bmp");
  tool.fenceTrace.Close();
  SetPhase(9);
  return false;
}

bool SmokeTerrainScenario::FenceCorrection(AppShell& shell, TerrainCheckTool& tool) {
  if (Timeout(300, "the fence's correction did not end")) return false;
  if (tool.job || tool.CorrectionCount() < 1 || seconds_ < 1) return false;
  // Kept for the phases that remove corrections and for the final check; it stays empty when the
  // fence was given up.
  terrainFolder_ = shell.denseWindows.Controller() ? shell.denseWindows.Controller()->ShownFolder() : fs::path();
  std::error_code ec;
  const fs::path dtm = terrain::DtmTifPath(terrainFolder_), mask = terrain::DtmMaskTifPath(terrainFolder_);
  Check(fs::exists(terrain::UncorrectedCopyPath(dtm), ec) && fs::exists(terrain::UncorrectedCopyPath(mask), ec),
        "the original terrain kept next to it (dtm_uncorrected.tif, dtm_mask_uncorrected.tif)");
  const fs::path fencesFile = terrainFolder_ / "dtm_fences.json";
  Check(fs::exists(fencesFile, ec), "the fence recorded in dtm_fences.json");
  terrain::DtmFencesFile file;
  std::string error;
  // The result is not looked at: with no fences read, no cell counts as inside and the check for
  // changed cells fails.
  terrain::ReadDtmFences(fencesFile, file, error);
  const TerrainGridComparison c = CompareTerrainGrids(terrainFolder_, file.fences);
  Check(c.error.empty(), "corrected and original terrain read " + c.error);
  Check(c.inside > 0, base::FormatString("cells changed inside the fence: %zu", c.inside));
  Check(c.outside == 0, base::FormatString("cells changed outside the fence: %zu", c.outside));
  Check(c.refill == 0, base::FormatString("the fill again changes %zu cells (harmonic, idempotent)", c.refill));
  Shot("fence_applied.bmp");
  tool.fenceTrace.Cancel();
  SetPhase(10);
  return false;
}

// Serves two phases. Phase 10 draws a closed polyline, selects it and, once a second of the phase
// has passed, runs the fence action; phase 11 waits for the second correction, the first being the
// traced fence.
bool SmokeTerrainScenario::Polyline(AppShell& shell, TerrainCheckTool& tool) {
  if (phase_ == 11) {
    if (Timeout(300, "the polyline's correction did not end")) return false;
    if (tool.job || tool.CorrectionCount() < 2) return false;
    Check(true, base::FormatString("corrections recorded: %zu", tool.CorrectionCount()));
    Shot("polyline_applied.bmp");
    SetPhase(12);
    return false;
  }
  if (sub_ == 1) {
    if (seconds_ < 1) return false;
    shell.RunAction("terrain.fence");
    Check(!tool.fenceTrace.tracing, "F4 with a closed polyline selected corrects inside it, no trace");
    SetPhase(11);
    return false;
  }
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  cadtools::DrawingEditor editor(view);
  std::string error = "the drawing is not ready";
  bool written = false;
  if (editor.IsReady() && tool.terrain) {
    const terrain::GroundDtmRaster& g = *tool.terrain;
    const double m = std::min(g.width, g.height) * g.cellSize;
    const double r = std::min(m * 0.1, 6.0);
    // The square is at most 12 m wide and lies to the right of the grid's middle. With m = 100, r
    // is 6 and the shift 25, so it spans 19 to 31 m from the middle. Shift plus r is at most 0.35
    // times m, less than half the shorter side, so the square stays on the grid.
    const double cx = g.originX + g.width * 0.5 * g.cellSize + std::min(m * 0.25, 30.0);
    const double cy = g.originY + g.height * 0.5 * g.cellSize;
    std::vector<cadtools::Point3> corners;
    for (const auto& [dx, dy] : {std::pair{-r, -r}, {r, -r}, {r, r}, {-r, r}}) {
      const std::array<double, 3> d = shell.plan.WorldToDrawing(cx + dx, cy + dy, 0);
      corners.push_back({d[0], d[1], d[2]});
    }
    error.clear();
    written = editor.CreatePolyline(corners, true, "SMOKE_DTM", 4, &polylineId_, &error);
    if (written && polylineId_ == 0) {
      written = false;
      error = "the engine gave no id";
    }
  } else if (!tool.terrain) {
    error = "no terrain";
  }
  if (!written) {
    Check(false, "closed polyline written in the drawing: " + error);
    polylineId_ = 0;
    SetPhase(12);
    return false;
  }
  editor.Commit();
  const DrafcoreApi* api = view->Api();
  CadDwg drawing = view->Drawing();
  // The engine's entries are tested before use, as any of them may be null. The selection is
  // emptied first so that the polyline is the one thing selected when the action runs.
  if (api && drawing && api->CadSelClear && api->CadGetEntityByID && api->CadSelectEntity) {
    api->CadSelClear(drawing);
    if (CadEnt e = api->CadGetEntityByID(drawing, polylineId_)) api->CadSelectEntity(drawing, e, 1);
  }
  sub_ = 1;
  return false;
}

bool SmokeTerrainScenario::RemoveLast(TerrainCheckTool& tool, const TerrainHost& env) {
  if (sub_ == 0) {
    remembered_ = static_cast<int>(tool.CorrectionCount());
    tool.UndoLastFence(env.status);
    sub_ = 1;
    return false;
  }
  if (Timeout(300, "Remove the last correction did not end")) return false;
  if (tool.job || seconds_ < 1) return false;
  const size_t count = tool.CorrectionCount();
  // From two corrections one remains; from one or none, zero. The test keeps a count of 0 from
  // becoming -1 and then a huge unsigned number.
  const size_t expected = remembered_ < 2 ? 0 : static_cast<size_t>(remembered_ - 1);
  Check(count == expected, base::FormatString("after Remove the last: %zu corrections", count));
  if (!terrainFolder_.empty() && count > 0) {
    terrain::DtmFencesFile file;
    std::string error;
    terrain::ReadDtmFences(terrainFolder_ / "dtm_fences.json", file, error);
    const TerrainGridComparison c = CompareTerrainGrids(terrainFolder_, file.fences);
    // Zero cells outside the remaining fences means that the cells of the removed correction are
    // back at their original heights.
    Check(c.outside == 0 && c.refill == 0,
          base::FormatString("the file again with the remaining one: outside %zu, refill %zu", c.outside, c.refill));
  }
  SetPhase(13);
  return false;
}

bool SmokeTerrainScenario::RemoveAll(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env) {
  if (sub_ == 0) {
    tool.RemoveAllFences(env.status);
    sub_ = 1;
    return false;
  }
  if (Timeout(300, "Remove all did not end")) return false;
  if (tool.job || seconds_ < 1) return false;
  // No fences are passed, so outside counts each cell that differs. The error is tested too, since
  // grids that cannot be read also give 0.
  const TerrainGridComparison c = CompareTerrainGrids(terrainFolder_, {});
  Check(tool.CorrectionCount() == 0 && c.outside == 0 && c.error.empty(),
        base::FormatString("after Remove all: the terrain is the original (%zu cells differ)", c.outside));
  if (polylineId_ != 0) {
    cadtools::DrawingEditor editor(shell.CadView());
    editor.EraseEntities({polylineId_});
    editor.Commit();
  }
  SetPhase(14);
  return false;
}

// Sub-step 0 waits for the check's result and goes to the first tile, 1 looks at it, 2 goes on, 3
// looks at the second tile and the last one checks that the first is marked seen. Each of them
// needs the tool idle.
bool SmokeTerrainScenario::Tiles(AppShell& shell, TerrainCheckTool& tool) {
  if (Timeout(240, "the check of the tiles did not come")) return false;
  if (!tool.IsIdle()) return false;
  switch (sub_) {
    case 0:
      LogInfo("[smoke-terrain] check: %zu tiles, %zu suspicious islands", tool.analysis.tiles.size(),
              tool.analysis.islands.size());
      Check(!tool.analysis.tiles.empty(), base::FormatString("tiles of the check: %zu", tool.analysis.tiles.size()));
      shell.RunAction("terrain.next");
      sub_ = 1;
      return false;
    case 1:
    case 3: {
      if (seconds_ < (sub_ == 1 ? 3 : 6)) return false;
      const std::string label = tool.checkState.current;
      Check(!label.empty() && (visited_.empty() || label != visited_.back()), "F5: on tile " + label);
      int c = 0, r = 0;
      const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
      const std::optional<pg::Vec3> mark = g ? g->CursorWorldPoint() : std::nullopt;
      if (std::sscanf(label.c_str(), "%d,%d", &c, &r) == 2 && mark) {
        // The label is column,row and a tile is T wide and high, with a slack of 1 on each side.
        // For "3,-2" and T = 50 the mark must lie at x 149 to 201 and y -101 to -49. Without a
        // mark this check is left out.
        const double T = tool.checkState.tileM;
        Check(c * T - 1 <= mark->x && mark->x <= (c + 1) * T + 1 && r * T - 1 <= mark->y && mark->y <= (r + 1) * T + 1,
              "the stereo mark on the tile: " + Num(mark->x) + " " + Num(mark->y));
      }
      visited_.push_back(label);
      const std::string name = "tile" + std::to_string(visited_.size());
      Shot(name + ".bmp");
      shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / (name + "_stereo")), 1200, 800);
      ++sub_;
      return false;
    }
    case 2:
      shell.RunAction("terrain.next");
      sub_ = 3;
      return false;
    default: {
      const auto seen = visited_.empty() ? tool.checkState.tiles.end() : tool.checkState.tiles.find(visited_.front());
      Check(seen != tool.checkState.tiles.end() && seen->second == 1, "the first tile marked seen");
      SetPhase(15);
      return false;
    }
  }
}

bool SmokeTerrainScenario::Islands(TerrainCheckTool& tool, const TerrainHost& env) {
  const auto subSeconds = [this] { return std::chrono::duration<double>(stepTime_ - waitStart_).count(); };
  // Each island step has its own limit: a long correction does not shorten
  // the wait for the search that follows it.
  const auto nextSub = [this] {
    ++sub_;
    waitStart_ = stepTime_;
    RestartLimit();
  };
  switch (sub_) {
    case 0: {
      const std::vector<const terrain::TerrainIsland*> open = tool.OpenIslands();
      // A terrain without suspicious islands is no failure; the phase is passed over.
      if (open.empty()) {
        LogInfo("[smoke-terrain] no suspicious island in this terrain: Correct / It is ground not tried");
        SetPhase(16);
        return false;
      }
      const terrain::TerrainIsland island = *open.front();
      remembered_ = static_cast<int>(open.size());
      LogInfo("[smoke-terrain] island %s: %.1f m, %.0f m2 - Correct", island.name.c_str(), island.heightM, island.areaM2);
      // clicked_ is used again here, to hold the island's centre for the search in sub-step 2.
      clicked_ = {{island.centreX, island.centreY}};
      if (env.showArea)
        env.showArea(island.minX - 20, island.minY - 20, island.maxX + 20, island.maxY + 20, "smoke island");
      tool.CorrectIsland(island, env.status);
      nextSub();
      return false;
    }
    case 1:
      if (Timeout(300, "the island's correction did not end")) return false;
      if (tool.job || subSeconds() < 2) return false;
      Check(tool.CorrectionCount() == 1,
            base::FormatString("the island corrected: %zu correction", tool.CorrectionCount()));
      Shot("island_corrected.bmp");
      nextSub();
      return false;
    case 2: {
      if (Timeout(300, "the search after the correction did not come")) return false;
      if (!tool.IsIdle() || subSeconds() < 2) return false;
      const std::vector<const terrain::TerrainIsland*> open = tool.OpenIslands();
      // The island is recognised by a centre less than 1 m from the old one, not by its name.
      bool still = false;
      for (const terrain::TerrainIsland* i : open)
        still = still || std::hypot(i->centreX - clicked_[0][0], i->centreY - clicked_[0][1]) < 1;
      Check(!still, base::FormatString("the corrected island is no longer proposed (%zu left of %d)", open.size(),
                                       remembered_));
      if (!open.empty()) {
        const terrain::TerrainIsland kept = *open.front();
        tool.KeepIsland(kept, env.status);
        Check(tool.checkState.kept.count(kept.name) == 1, "an island kept as ground: " + kept.name);
      }
      // Takes the island's correction back; the default case waits until that job has ended.
      tool.RemoveAllFences(env.status);
      nextSub();
      return false;
    }
    default:
      if (tool.job || subSeconds() < 1) return false;
      SetPhase(16);
      return false;
  }
}

bool SmokeTerrainScenario::EndOfCheck(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env) {
  if (sub_ == 0) {
    // The window comes forward again from its menu entry, as an operator
    // would bring it up over the plan that the tiles and islands focused.
    if (!waiting_) {
      // Set on the first call so that the window is opened once, though this branch is entered
      // again until a second has passed.
      waiting_ = true;
      shell.terrainWindows.OpenTerrainCheck();
    }
    if (seconds_ < 1) return false;
    Shot("window_check.bmp");
    sub_ = 1;
    return false;
  }
  tool.CloseCheck(env.status);
  std::error_code ec;
  // The tool's own folder stands in when the fence phase did not get as far as recording one.
  const fs::path folder = terrainFolder_.empty() ? tool.folder : terrainFolder_;
  Check(!folder.empty() && fs::exists(folder / "terrain_check_done.json", ec),
        "Check finished: terrain_check_done.json");
  SetPhase(kEndPhase);
  return false;
}

}  // namespace lumetra::selftest
