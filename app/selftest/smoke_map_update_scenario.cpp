/*
 * A phase machine that Step advances one small piece per call: false means call again, true means
 * the run is over. Each phase waits on live state of the shell or the map-update window, bounded
 * by a timeout on the phase clock, and then starts the next operation. The window's own job,
 * analysed and applied fields tell Step when background work has ended and how. The path of the
 * surface model inside the copy, fixed in phase 0, is what later picks the model in the window.
 * Failures leave through one helper, and the verdict turns true only after the second opening has
 * been checked.
 */
#include "app/selftest/smoke_map_update_scenario.h"

#include <system_error>
#include <utility>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/map_update_dialog.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {
constexpr const char* kMapWindow = "###MapUpdate";

// Both halves are needed: the open progress must have ended and the drawing must be ready before
// windows are opened or a shot is taken.
bool MapDrawingOpen(AppShell& shell) { return !shell.projectWindows.openProgress.active && shell.DrawingReady(); }

// The old map and the surface model chosen as an operator would: the model
// is one of the project's listed products.
void ChooseInputs(MapUpdateDialog& window, const fs::path& map, const fs::path& model) {
  window.mapPath = map;
  // Paths are compared as they stand. With an empty model, or one that is not listed, selectedDsm
  // keeps the value it had.
  for (size_t i = 0; i < window.dsmLayers.size(); ++i)
    if (!model.empty() && window.dsmLayers[i].path == model) window.selectedDsm = static_cast<int>(i);
}
}  // namespace

SmokeMapUpdateScenario::SmokeMapUpdateScenario(fs::path copy, fs::path source, std::string surfaceModel,
                                               fs::path oldMap)
    // A copy folder written with a trailing separator still names its project.
    : copy_(WithoutTrailingSeparators(copy)), source_(std::move(source)), oldMap_(std::move(oldMap)),
      surfaceModel_(std::move(surfaceModel)) {}

// The steady clock keeps the timeouts right when the system time is changed during a run.
double SmokeMapUpdateScenario::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
}

// Restarts everything that belongs to one phase. progressShot_ is left alone because only phase 3
// uses it.
void SmokeMapUpdateScenario::NextPhase(int phase) {
  phase_ = phase;
  subStep_ = 0;
  resetDone_ = false;
  phaseStart_ = std::chrono::steady_clock::now();
}

// Returns true, the value with which Step ends the run, so callers can write "return Fail(...)"
// from any depth.
bool SmokeMapUpdateScenario::Fail(const std::string& reason) {
  LogInfo("[smoke-map-update] FAIL: %s", reason.c_str());
  verdict = false;
  return true;
}

// Only records the request. Step clears it on its next call, so whoever calls Step has to take it
// in between, and a second Shot in the same step would replace the first.
void SmokeMapUpdateScenario::Shot(const std::string& name) {
  screenshotRequest = PathToUtf8(copy_ / "shots" / (name + ".bmp"));
  LogInfo("[smoke-map-update] %s", screenshotRequest.c_str());
}

// Phase 0: a new copy of the source, the surface model put beside its
// products, then the copy opened in place of the current project.
bool SmokeMapUpdateScenario::MakeCopy(AppShell& shell) {
  std::error_code ec;
  if (fs::exists(copy_, ec) && !ec) return Fail("the folder exists already: the run works on a new copy");
  const bool withModel = surfaceModel_ != "-";
  if (!fs::exists(oldMap_, ec) || (withModel && !fs::exists(PathFromUtf8(surfaceModel_), ec)))
    return Fail("the DSM or the map is missing");
  // The manifest decides: with one, the source is a project and is copied whole; without one, only
  // its "dataset" folder is taken into a newly made project.
  if (fs::exists(source_ / "manifest.json", ec)) {
    fs::create_directories(copy_.parent_path(), ec);
    // The recursive copy makes the last folder but not its parents. If the parents could not be
    // made, the copy itself fails and sets the error again.
    ec.clear();
    fs::copy(source_, copy_, fs::copy_options::recursive, ec);
  } else {
    project::ProjectSession maker;
    std::string error;
    // The project name is the last part of the path. For "x/copia bis/" that part would be empty,
    // which is why the constructor trims trailing separators.
    if (!maker.Create(copy_.parent_path(), PathToUtf8(copy_.filename()), &error))
      return Fail("project not created: " + error);
    maker.Close();
    fs::copy(source_ / "dataset", copy_ / "dataset", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
  }
  // Checks the copy of either branch, the whole project or the dataset alone.
  if (ec) return Fail("project not copied: " + ec.message());
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(copy_);
  fs::path model;
  if (withModel) {
    // A copy without an active orientation has no products folder: the model
    // would otherwise land beside the program.
    if (products.empty()) return Fail("DSM not copied: the copy has no active orientation");
    model = products / "densa_prova" / "dsm.tif";
    fs::create_directories(model.parent_path(), ec);
    if (!ec) fs::copy_file(PathFromUtf8(surfaceModel_), model, fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail("DSM not copied: " + ec.message());
  }
  // Stays empty when the model is "-"; ChooseInputs then leaves the window's selection as it is.
  model_ = model;
  LogInfo("[smoke-map-update] project %s copied into %s, DSM in %s", PathToUtf8(source_).c_str(),
          PathToUtf8(copy_).c_str(), PathToUtf8(products).c_str());
  // The opening goes on after this call returns; phase 1 waits for its end.
  shell.CloseProject();
  shell.projectWindows.BeginOpenProject(copy_, "smoke");
  fs::create_directories(copy_ / "shots", ec);
  NextPhase(1);
  return false;
}

// Phase 5: the map's system switched on, the original map imported as the
// drawing, one of its vertices checked in the stereo and the eye pictures
// written with and without the map's system.
bool SmokeMapUpdateScenario::MapSystemStep(AppShell& shell, double x) {
  // Step has already ended the run if the window is missing in phases 2 to 5, so the pointer can
  // be followed here. x was read at the start of the step, so a clock restarted below counts from
  // the next step.
  MapUpdateDialog& window = *shell.terrainWindows.MapUpdate();
  // The original map as the window read it: for a DWG its converted copy
  // "carta_originale.dxf" in the map's folder of "aggiornamento_cartografia",
  // for a DXF the map itself (it is read in place and has no copy there).
  const fs::path original = window.mapDxf;
  const fs::path shots = copy_ / "shots";
  switch (subStep_) {
    case 0:
      // Phase 4 only left a request for the map's system; it gets five seconds to be switched on.
      if (shell.terrainWindows.MapSystem() && shell.terrainWindows.MapSystem()->On()) {
        shell.drawingWindows.transferDialogs.StartImport(original);
        subStep_ = 1;
      } else if (x > 5) {
        return Fail("the map's system did not turn on");
      }
      return false;
    case 1:
      // The clock was not restarted when the import began, so the ten minutes include the wait for
      // the map's system.
      if (x > 600) return Fail("the old map was not imported in 10 minutes");
      if (shell.modalJob || !MapDrawingOpen(shell)) return false;
      // If the window was closed meanwhile, its inputs are chosen again after reopening.
      if (!window.open) {
        shell.terrainWindows.OpenMapUpdate();
        ChooseInputs(window, oldMap_, model_);
      }
      shell.FocusWindow(kMapWindow);
      phaseStart_ = std::chrono::steady_clock::now();
      subStep_ = 2;
      return false;
    case 2:
      if (x < 2) return false;
      Shot("mapupdate_mapsys");
      subStep_ = 3;
      return false;
    case 3: {
      std::string log;
      if (!CheckMapSystemVertex(shell, PathToUtf8(original), shots, log))
        return Fail("the map's system check failed");
      phaseStart_ = std::chrono::steady_clock::now();
      subStep_ = 4;
      return false;
    }
    default:
      // Called on every step of the six-second wait, not just once before the pictures are
      // written.
      shell.drawingWindows.eyePictures.Save(std::string(), 1200, 800);
      if (x < 6) return false;
      if (!shell.drawingWindows.eyePictures.WriteMapSystemPictures(shots)) return Fail("the stereo pictures were not written");
      // Closing and opening the copy again makes phase 6 test what was stored with the project,
      // not what is still switched on from this session.
      shell.CloseProject();
      shell.projectWindows.BeginOpenProject(copy_, "smoke");
      NextPhase(6);
      return false;
  }
}

bool SmokeMapUpdateScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++steps_;
  const double x = Seconds();
  MapUpdateDialog* window = shell.terrainWindows.MapUpdate();
  if (phase_ >= 2 && phase_ <= 5 && !window) return Fail("the map-update window is gone");
  switch (phase_) {
    case 0:
      // The first two calls do nothing; the copy is made on the third.
      return steps_ < 3 ? false : MakeCopy(shell);
    case 1: {
      if (x > 120) return Fail("the copy did not open");
      if (!MapDrawingOpen(shell) || x < 2) return false;
      shell.terrainWindows.OpenMapUpdate();
      // The pointer read at the top of the step may be null from before the window was opened, so
      // it is read again.
      window = shell.terrainWindows.MapUpdate();
      if (!window || !window->open) return Fail("File > Update an existing map did not open");
      ChooseInputs(*window, oldMap_, model_);
      shell.FocusWindow(kMapWindow);
      NextPhase(2);
      return false;
    }
    case 2:
      if (x < 1.5) return false;
      Shot("mapupdate_window");
      window->StartDiagnose();
      if (!window->job) return Fail("Analyse did not start: " + window->status);
      NextPhase(3);
      return false;
    case 3:
      if (x > 600) return Fail("the analysis did not end in 10 minutes");
      if (window->job) {
        // An analysis that ends within two seconds leaves no progress picture, and that is no
        // failure.
        if (x > 2 && !progressShot_) {
          progressShot_ = true;
          Shot("mapupdate_progress");
        }
        return false;
      }
      if (!window->analysed) return Fail("no diagnosis: " + window->status);
      // The clock so far timed the job. It is restarted once when the job ends: after an analysis
      // of 45 s, x starts again from 0 and the result is shown for one second before the shot.
      // Without the flag the restart would repeat on every step and the second would never pass.
      if (!resetDone_) {
        resetDone_ = true;
        phaseStart_ = std::chrono::steady_clock::now();
        return false;
      }
      if (x < 1) return false;
      LogInfo("[smoke-map-update] analysed (PASS): %s", window->status.c_str());
      Shot("mapupdate_result");
      window->StartApply();
      NextPhase(4);
      return false;
    case 4: {
      if (x > 600) return Fail("the correction did not end in 10 minutes");
      if (window->job) return false;
      if (!window->applied) return Fail("not corrected: " + window->status);
      const mapupdate::ApplyResult& applied = window->lastApply;
      if (!resetDone_) {
        resetDone_ = true;
        phaseStart_ = std::chrono::steady_clock::now();
        return false;
      }
      if (x < 1) return false;
      LogInfo("[smoke-map-update] corrected: %s", window->status.c_str());
      Shot("mapupdate_applied");
      // Being applied is not enough: the correction must also have been checked against its
      // prediction and confirmed.
      if (!(applied.checked && applied.confirmed)) return Fail("the prediction is not confirmed");
      window->mapSystemRequest = window->CorrectionFile();
      NextPhase(5);
      return false;
    }
    case 5:
      return MapSystemStep(shell, x);
    case 6:
      if (x > 120) return Fail("the copy did not open again");
      if (!MapDrawingOpen(shell) || x < 2) return false;
      if (!shell.terrainWindows.MapSystem() || !shell.terrainWindows.MapSystem()->On()) return Fail("the map's system was not kept with the project");
      LogInfo("[smoke-map-update] the map's system kept with the project (PASS)");
      // The only place that makes the verdict true; the run itself ends on the next step.
      verdict = true;
      NextPhase(7);
      return false;
    default:
      LogInfo("[smoke-map-update] PASS");
      return true;
  }
}

}  // namespace lumetra::selftest
