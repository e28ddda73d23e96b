/*
 * Plays an operator's full-resolution orthophoto run through the shell, one short piece per call
 * of Step, which returns false while there is more to do and true at the end. The phase number
 * carries control from opening the project copy, through the simulated click and the wait for the
 * job, to the checks of the raster and the drawing. The verdict starts true and is only ever
 * lowered, so a failed check stays failed even when later phases still run.
 */
#include "app/selftest/smoke_ortho_full_scenario.h"

#include <gdal.h>

#include <string>
#include <system_error>
#include <utility>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

double RasterPixelSize(const fs::path& path) {
  // GDALOpen finds no driver before this registration; repeating it on each call is harmless.
  GDALAllRegister();
  GDALDatasetH raster = GDALOpen(PathToUtf8(path).c_str(), GA_ReadOnly);
  if (!raster) return 0;
  double t[6] = {0, 0, 0, 0, 0, 0};
  // On failure GDAL fills in a default transform whose pixel width is 1, so the width is set back
  // to 0 to keep an unreferenced raster from looking like one of 1 m.
  if (GDALGetGeoTransform(raster, t) != CE_None) t[1] = 0;
  GDALClose(raster);
  return t[1];
}

FullOrthoClick JudgeFullOrthoClick(bool running, const std::vector<std::string>& argumentsBefore,
                                   const std::vector<std::string>& argumentsNow) {
  // Each word gets a leading space, so " --ortho" matches only where a word begins, the first word
  // included.
  std::string line;
  for (const std::string& word : argumentsNow) line += " " + word;
  FullOrthoClick click;
  click.started = running || argumentsNow != argumentsBefore;
  click.pass = click.started && line.find(" --ortho") != std::string::npos && line.find(" --full") != std::string::npos;
  return click;
}

SmokeOrthoFullScenario::SmokeOrthoFullScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

void SmokeOrthoFullScenario::Check(bool pass, const char* text) {
  LogInfo("[smoke-ortho-full] %s: %s", text, pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

// The step counter restarts with the phase, since phases 1 and 2 both count their calls from 0.
void SmokeOrthoFullScenario::Enter(int phase) {
  phase_.Enter(phase);
  sub_ = 0;
}

// Phase 6 has no case, so a further call of Step falls to the default and returns true again
// without repeating a check.
bool SmokeOrthoFullScenario::Finish() {
  Enter(6);
  return true;
}

bool SmokeOrthoFullScenario::Step(AppShell& shell) {
  // A picture request lives from one call to the next, so the caller has to pick it up in between.
  screenshotRequest.clear();
  ++calls_;
  const double g = phase_.Seconds();
  DenseCloudController* dense = shell.denseWindows.Controller();
  const bool running = dense && (dense->JobRunning() || dense->OrthoPending());
  switch (phase_.number) {
    case 0: {
      if (calls_ < 3) return false;
      if (!OpenScenarioCopy(shell, "smoke-ortho-full", project_)) {
        verdict = false;
        return true;
      }
      std::error_code ec;
      fs::create_directories(shots_, ec);
      Enter(1);
      return false;
    }
    case 1: {
      const qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
      // Even a project that is ready at once waits 4 s, and a job still in progress holds the
      // phase back, so that it is not taken for the click's own run.
      if (!shell.ProjectOpen() || !view || !view->IsOpen() || !dense || running || g < 4) {
        if (g > 180) {
          Check(false, "the project opened with its dense cloud shown");
          return Finish();
        }
        return false;
      }
      if (sub_ == 0) {
        // The panel opens with its new-run section open and its orthophoto
        // buttons in view.
        OpenDensePanelForNewRun(shell);
        // Set negative so that only a position recorded after this request can satisfy the check
        // below.
        dense->Panel().fullOrthoButtonX = -1;
        dense->Panel().revealOrthoButtonsRequest = true;
      }
      // The first 30 calls return here, the one that opens the panel included; the 31st checks the
      // button.
      if (sub_++ < 30) return false;
      Check(dense->Panel().fullOrthoButtonX >= 0, "the Full resolution button on the shown cloud's Orthophoto row");
      if (!verdict) return Finish();
      screenshotRequest = PathToUtf8(shots_ / "panel.bmp");
      Enter(2);
      return false;
    }
    case 2: {
      // The pointer moves at step 1, presses at 7, releases at 10 and the result is judged at 15,
      // which leaves frames between for the panel to react. The arguments are saved before the
      // press, as the judgement compares against them.
      const int step = sub_++;
      if (step == 1) {
        argumentsBefore_ = dense->LastArguments();
        shell.simulated.mouse = true;
        shell.simulated.mouseX = dense->Panel().fullOrthoButtonX + 6;
        shell.simulated.mouseY = dense->Panel().fullOrthoButtonY + 5;
      } else if (step == 7) {
        shell.simulated.leftDown = true;
      } else if (step == 10) {
        shell.simulated.leftDown = false;
      } else if (step == 15) {
        shell.simulated.mouse = false;
        const FullOrthoClick click = JudgeFullOrthoClick(running, argumentsBefore_, dense->LastArguments());
        Check(click.pass, "the click starts densor --ortho ... --full");
        if (!click.started) return Finish();
        Enter(3);
      }
      return false;
    }
    case 3: {
      if (running) {
        if (g > 600) {
          Check(false, "the orthophoto made in 10 minutes");
          return Finish();
        }
        return false;
      }
      const fs::path ortho = dense->ShownOrthoPath();
      std::error_code ec;
      // The error code overload makes a missing file a plain false instead of an exception.
      const bool written = !ortho.empty() && fs::is_regular_file(ortho, ec);
      Check(written, "the orthophoto written");
      if (!written) return Finish();
      const double o = RasterPixelSize(ortho), t = RasterPixelSize(ortho.parent_path() / "dsm.tif");
      LogInfo("[smoke-ortho-full] orthophoto pixel %.3f m, DSM cell %.3f m, made in %.0f s", o, t, g);
      // The 0.99 asks for clearly finer than half a cell: with a DSM cell of 0.20 m the limit is
      // 0.099 m, so 0.10 fails and 0.05 passes. A raster that gave 0 fails too.
      Check(o > 0 && t > 0 && o < t * 0.5 * 0.99, "a pixel finer than half the DSM cell");
      Enter(4);
      return false;
    }
    case 4: {
      if (g < 3) return false;
      const fs::path ortho = dense ? dense->ShownOrthoPath() : fs::path();
      bool placed = false;
      for (const cadio::DrawingOrthophoto& raster : shell.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos()) {
        std::error_code ec;
        // Compares the files themselves, not the spelling of their paths; a path that cannot be
        // resolved counts as no match.
        placed = placed || (!ortho.empty() && fs::equivalent(raster.path, ortho, ec) && !ec);
      }
      Check(placed, "the orthophoto in the drawing");
      shell.denseWindows.SetPanelOpen(false);
      screenshotRequest = PathToUtf8(shots_ / "plan.bmp");
      Enter(5);
      return false;
    }
    case 5: {
      if (g < 0.5) return false;
      LogInfo("[smoke-ortho-full] %s", verdict ? "PASS" : "FAIL");
      return Finish();
    }
    default:
      return true;
  }
}

}  // namespace lumetra::selftest
