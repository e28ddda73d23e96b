/*
 * Drives the program through a scripted run as a state machine with two levels, phase_ and sub_.
 * Step is called again and again: it clears the last picture request, measures w_ once and hands
 * over to the phase's method, which returns false to be called again or true to end. Waits are
 * measured from the last EnterPhase or NextSub. A failure leaves through End, while phase 13 sets
 * the verdict to true. The free functions hold the arithmetic and the text building, apart from
 * the shell.
 */
#include "app/selftest/smoke_shots_scenario.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadio/nearby_drawings.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/photo_import_dialog.h"
#include "app/selftest/smoke_shots_shell.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

std::optional<PlanRect> FindBlockExtent(const std::vector<triangulation::BlockExtent>& blocks, const std::string& id) {
  for (const triangulation::BlockExtent& b : blocks) {
    if (b.id == id) return PlanRect{b.box.xmin, b.box.ymin, b.box.xmax, b.box.ymax};
  }
  return std::nullopt;
}

std::string BlockLineText(double x1, double y1, double x2, double y2) {
  // The fixed text takes 54 characters, which leaves the four numbers about 50 each; snprintf
  // would cut anything longer. Codes 10, 20, 30 are the start point and 11, 21, 31 the end.
  char line[256];
  std::snprintf(line, sizeof line, "0\nLINE\n8\nSulBlocco\n62\n1\n10\n%.3f\n20\n%.3f\n30\n0.0\n11\n%.3f\n21\n%.3f\n31\n0.0\n",
                x1, y1, x2, y2);
  return line;
}

// Writes an ENTITIES section alone, with no header or tables. The six lines reach the corners of
// the extent, which the zoom to the selection later relies on.
std::string OnBlockDxfText(const PlanRect& e) {
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  text += BlockLineText(e.xmin, e.ymin, e.xmax, e.ymax);
  text += BlockLineText(e.xmin, e.ymax, e.xmax, e.ymin);
  text += BlockLineText(e.xmin, e.ymin, e.xmax, e.ymin);
  text += BlockLineText(e.xmax, e.ymin, e.xmax, e.ymax);
  text += BlockLineText(e.xmax, e.ymax, e.xmin, e.ymax);
  text += BlockLineText(e.xmin, e.ymax, e.xmin, e.ymin);
  text += "0\nENDSEC\n0\nEOF\n";
  return text;
}

// The shift is measured against the old width in both directions. With a width of 1000 a shift of
// 49 passes and 50 does not; a width of zero before never passes.
bool ZoomCentreKept(const PlanRect& p, const PlanRect& r) {
  const double w = p.Width();
  const double d = std::hypot(0.5 * (r.xmin + r.xmax) - 0.5 * (p.xmin + p.xmax),
                              0.5 * (r.ymin + r.ymax) - 0.5 * (p.ymin + p.ymax));
  return d < 0.05 * w;
}

bool ZoomWidthKept(const PlanRect& p, const PlanRect& r) { return std::fabs(r.Width() - p.Width()) < 0.02 * p.Width(); }

// Cubic ease-out over px - pl + 40 pixels. With px 500 and pl 100 the way is 440: half the
// progress gives 1 - 0.125 = 0.875, so x is 115, and the end is 60.
double FreeZoneTravelX(double px, double pl, double progress) {
  const double u = 1 - std::clamp(progress, 0.0, 1.0);
  return px - (1 - u * u * u) * (px - pl + 40);
}

// The slower of the two counts wins: 0.9 s with 4 frames drawn gives 0.4, and 0.45 s with 30
// frames gives 0.5.
double FreeZoneTravelProgress(double t, int frames) { return std::clamp(std::min(t / 0.9, frames / 10.0), 0.0, 1.0); }

SecondBlockFiles FindSecondBlockFiles(const std::vector<fs::path>& entries) {
  SecondBlockFiles files;
  for (const fs::path& entry : entries) {
    const std::string name = PathToUtf8(entry.filename());
    const std::string extension = PathToUtf8(entry.extension());
    if (files.camera.empty() && extension == ".bcc") files.camera = entry;
    if (name.rfind("EVENTI", 0) == 0 && extension == ".csv") files.events = entry;
  }
  if (files.camera.empty() || files.events.empty()) return {};
  return files;
}

SmokeShotsScenario::SmokeShotsScenario(fs::path shots, std::vector<fs::path> datasets, std::string projectCopy,
                                       Reference reference)
    : shots_(std::move(shots) / "shots"),
      datasets_(std::move(datasets)),
      projectCopy_(std::move(projectCopy)),
      reference_(std::move(reference)) {
  std::error_code ec;
  // Noted before the run opens the copy, so that it tells the state the copy came in. The error
  // code keeps a failing lookup from throwing and counts the file as absent.
  if (!projectCopy_.empty())
    copyHadOrthoList_ = fs::is_regular_file(PathFromUtf8(projectCopy_) / "cad" / "images.json", ec);
  phaseStart_ = Clock::now();
}

void SmokeShotsScenario::Shot(const std::string& name) {
  const fs::path path = shots_ / (name + ".bmp");
  // Just a request: the next Step clears it, and a second Shot in the same call replaces the
  // first.
  screenshotRequest = PathToUtf8(path);
  LogInfo("[smoke-shots] %s", screenshotRequest.c_str());
}

void SmokeShotsScenario::EnterPhase(int phase) {
  phase_ = phase;
  phaseStart_ = Clock::now();
  sub_ = 0;
  w_ = 0;
}

// Restarts the phase's clock too, so w_ becomes the time spent in the sub-step. Assigning sub_
// directly keeps the old count.
void SmokeShotsScenario::NextSub(int sub) {
  sub_ = sub;
  phaseStart_ = Clock::now();
  w_ = 0;
}

double SmokeShotsScenario::Since(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Phase 99 is above 13, so a later Step returns true at once. The return value lets callers fail
// and stop in one statement.
bool SmokeShotsScenario::End() {
  verdict = false;
  phase_ = 99;
  return true;
}

// Leaves the buttons as they are, so a move with one held down is a drag.
void SmokeShotsScenario::MouseTo(AppShell& shell, double x, double y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = float(x);
  shell.simulated.mouseY = float(y);
}

void SmokeShotsScenario::DropMouse(AppShell& shell) {
  shell.simulated.mouse = false;
  shell.simulated.leftDown = shell.simulated.rightDown = shell.simulated.middleButton = false;
}

void SmokeShotsScenario::ZoomCheck(const char* name, bool outcome, const PlanRect& r) {
  LogInfo("[smoke-shots] %s: %.3f %.3f .. %.3f %.3f -> %.3f %.3f .. %.3f %.3f: %s", name, before_.xmin, before_.ymin,
          before_.xmax, before_.ymax, r.xmin, r.ymin, r.xmax, r.ymax, outcome ? "PASS" : "FAIL");
  if (!outcome) ++zoomFailures_;
}

bool SmokeShotsScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  w_ = Since(phaseStart_);
  if (phase_ > 13) return true;

  // The first frames of the 3D view each time it opens: its proportions.
  if (shell.plan.view3d.On() && frames3d_ < 6) {
    const std::optional<View3dProportions> p = ReadView3dProportions(shell);
    // Each proportion must agree within 1 %: 1.600 against 1.610 is off by 0.6 % and passes. The
    // outcome is logged and neither ends the run nor touches the verdict.
    const bool pass = p && std::fabs(p->rectangle / p->panel - 1) < 0.01 && std::fabs(p->cloudOverRectangle - 1) < 0.01;
    LogInfo("[smoke-shots] 3D view frame %d: rectangle %.4f, panel %.4f, cloud / rectangle %.4f: %s", frames3d_,
            p ? p->rectangle : 0.0, p ? p->panel : 0.0, p ? p->cloudOverRectangle : 0.0, pass ? "PASS" : "FAIL");
    if (frames3d_ == 1) Shot("view3d_first_frames");
    ++frames3d_;
  }

  switch (phase_) {
    case 0: {
      if (calls_ < 3) return false;
      std::error_code ec;
      fs::create_directories(shots_, ec);
      shell.settings.denseAskOnOpen = false;
      if (!projectCopy_.empty()) {
        // Refuses a path with this text anywhere in it before the project is opened, because the
        // run works on a copy.
        if (projectCopy_.find("LUMETRA PROGETTI") != std::string::npos) {
          LogInfo("[smoke-shots] FAIL: --smoke-open takes a copy, not %s", projectCopy_.c_str());
          return End();
        }
        shell.commandLineProject.Set(PathFromUtf8(projectCopy_));
        EnterPhase(7);
        return false;
      }
      if (datasets_.empty()) {
        LogError("smoke-shots", "no dataset folder for the new project: give them with --smoke-new-project");
        return End();
      }
      shell.projectWindows.newProjectFlow.StartOnDatasets(datasets_);
      EnterPhase(1);
      return false;
    }
    case 7:
      return PhaseOpenedCopy(shell);
    case 9:
      return PhaseBlocks(shell);
    case 10:
    case 11:
      return PhaseGroundPoints(shell);
    case 12:
      return PhaseSatellite(shell);
    case 13:
      if (w_ <= 0.2) return false;
      verdict = true;
      LogInfo("[smoke-shots] the road ended: PASS");
      shell.CloseProject();
      phase_ = 14;
      return true;
    // Phases 1 to 6 and 8 come here; 6 and 8 are passed on to PlanRoad and PlanZooms.
    default:
      return PhaseNewProject(shell);
  }
}

bool SmokeShotsScenario::PhaseNewProject(AppShell& shell) {
  const bool job = shell.modalJob != nullptr;
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  const double px = centre[0], py = centre[1];
  switch (phase_) {
    case 1:
      if (job) {
        EnterPhase(2);
      } else if (w_ > 120) {
        LogInfo("[smoke-shots] FAIL: the import did not start");
        return End();
      }
      return false;
    case 2:
      // The picture needs an import that lasts more than 24 s; a shorter one goes on without it.
      if (!shotOnce_ && w_ > 24) {
        shotOnce_ = true;
        Shot("importing");
      }
      if (!job) EnterPhase(3);
      return false;
    case 3: {
      PhotoImportDialog& dialog = shell.projectWindows.blocks.PhotoImport();
      if ((dialog.showResult || dialog.resultOpen) && w_ > 0.5) {
        Shot("import_result");
        // A refused import leaves nothing for the rest of the road to walk
        // on: every later step would only find nothing to check.
        if (!dialog.lastOk) {
          LogInfo("[smoke-shots] FAIL: the import was refused: %s",
                  dialog.resultLines.empty() ? "(no reason given)" : dialog.resultLines.front().c_str());
          return End();
        }
        dialog.closeResultRequested = true;
        EnterPhase(4);
      } else if (w_ > 60) {
        LogInfo("[smoke-shots] FAIL: no import result window");
        return End();
      }
      return false;
    }
    case 4: {
      const bool offered = shell.projectWindows.nearby.dialog.IsOpen() || shell.projectWindows.nearby.dialog.IsRequested();
      if (sub_ == 0) {
        if (!offered && w_ > 5) {
          LogInfo("[smoke-shots] no drawing beside the dataset proposed");
          EnterPhase(5);
        } else if (offered && w_ > 3) {
          Shot("nearby_drawings");
          shell.projectWindows.nearby.dialog.pendingAction = 1;
          // The clock runs on from the phase's start: with the answer given at 3 s, a job has
          // until about 6 s to appear, after which the step counts as nothing imported.
          sub_ = 1;
        }
        return false;
      }
      if (w_ > 300) {
        LogInfo("[smoke-shots] FAIL: the drawing beside the dataset was not imported");
        return End();
      }
      if (sub_ == 1) {
        if (job) {
          sub_ = 2;
        } else if (w_ > 6) {
          LogInfo("[smoke-shots] drawings beside the dataset: none imported (PASS)");
          EnterPhase(5);
        }
      } else if (sub_ == 2) {
        if (!job) NextSub(3);
      } else if (sub_ == 3 && w_ > 0.5) {
        const bool remembered = shell.ProjectOpen() && !cadio::ReadImportedDrawings(shell.ProjectFolder()).empty();
        LogInfo("[smoke-shots] drawings beside the dataset: import started, %s (PASS)",
                remembered ? "remembered" : "refused by the reader, not remembered");
        EnterPhase(5);
      }
      return false;
    }
    case 5:
      if (sub_ == 0) {
        if (shell.DrawingReady() && !job) {
          // Kept before closing, since it names the project to open again and is compared with the
          // open folder afterwards.
          projectFolder_ = shell.ProjectFolder();
          shell.CloseProject();
          shell.projectWindows.BeginOpenProject(projectFolder_, {});
          // The phase's clock keeps running: the opening is timed from the
          // phase's start.
          sub_ = 1;
        }
        return false;
      }
      if (w_ > 180) {
        LogInfo("[smoke-shots] FAIL: the opening did not end");
        return End();
      }
      if (sub_ == 1) {
        // The picture waits for 1.5 s even if the opening is over sooner, so the time logged below
        // is longer than that.
        if (w_ > 1.5) {
          Shot("open_progress");
          sub_ = 2;
        }
      } else if (!shell.projectWindows.openProgress.active && !shell.projectWindows.opening.Pending()) {
        const bool pass = shell.DrawingReady() && shell.ProjectFolder() == projectFolder_;
        LogInfo("[smoke-shots] project opened again in %.1f s: %s", w_, pass ? "PASS" : "FAIL");
        if (!pass) return End();
        EnterPhase(6);
      }
      return false;
    case 6:
      return PlanRoad(shell, job, px, py);
    case 8:
      return PlanZooms(shell, px, py);
    default:
      return End();
  }
}

}  // namespace lumetra::selftest
