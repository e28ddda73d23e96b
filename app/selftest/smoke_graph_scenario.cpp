/*
 * Drives a run that opens a copy of a project, waits for its analysis window, follows the data
 * graph shown there and judges the text it ends with. Step is called over and over and moves
 * through phases 0 to 3; a true return ends the run. GraphCheck takes a picture and keeps the
 * graph text in graph_, and the last phase hands that text to JudgeProjectGraph. The verdict
 * starts as true and is only lowered, so a failure in an early phase survives to the end.
 */
#include "app/selftest/smoke_graph_scenario.h"

#include <system_error>
#include <utility>

#include "app/assistant/project_triage.h"
#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// A plain substring test, so "cloud=missing(dense_dsm_ortho)" also holds "cloud=missing"; the
// callers pass the longest form they need.
bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// The orientation decides which checks are made: without "orientation=have" the list ends after
// two, otherwise it has four. For "images=have orientation=missing(aerial_triangulation)" both
// pass, whatever the surface, cloud and stereo entries say.
std::vector<GraphJudgement> JudgeProjectGraph(const std::string& g) {
  std::vector<GraphJudgement> checks;
  checks.push_back({"the images are there", Holds(g, "images=have")});
  if (!Holds(g, "orientation=have")) {
    checks.push_back({"not oriented: the orientation is missing, with the aerial triangulation on it",
                      Holds(g, "orientation=missing(aerial_triangulation)")});
    return checks;
  }
  checks.push_back({"oriented: the navigation surface is there (or not needed: satellite)",
                    Holds(g, "surface=have") || (Holds(g, "images=") && Holds(g, "surface=optional"))});
  // A bare "cloud=missing" fails here: the name in brackets is what shows that the step is on
  // offer.
  checks.push_back({"oriented: a cloud is there, or the dense cloud is offered",
                    Holds(g, "cloud=have") || Holds(g, "cloud=missing(dense_dsm_ortho)")});
  checks.push_back({"oriented: the stereo pairs are there", Holds(g, "stereo=have")});
  return checks;
}

SmokeGraphScenario::SmokeGraphScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

// Overwrites graph_ at each call, so the text judged at the end is the one of the last call,
// "03_done". A hidden window lowers the verdict but does not stop the run.
void SmokeGraphScenario::GraphCheck(AppShell& shell, const char* name) {
  graph_ = shell.projectWindows.triageWindow.GraphText();
  const bool shown = shell.projectWindows.triageWindow.Made() && shell.projectWindows.triageWindow.Made()->open;
  LogInfo("[smoke-graph] %s: window %s, graph %s", name, shown ? "shown" : "HIDDEN", graph_.c_str());
  if (!shown) verdict = false;
  screenshotRequest = PathToUtf8(shots_ / (std::string(name) + ".bmp"));
}

bool SmokeGraphScenario::Step(AppShell& shell) {
  // The request lives for one step: without the clearing, the last picture would be asked for
  // again at each later step.
  screenshotRequest.clear();
  ++steps_;
  const Clock::time_point now = Clock::now();
  const double g = phase_.Seconds();
  switch (phase_.number) {
    case 0: {
      if (steps_ < 3) return false;
      if (!OpenScenarioCopy(shell, "smoke-graph", project_)) {
        verdict = false;
        return true;
      }
      std::error_code ec;
      fs::create_directories(shots_, ec);
      phase_.Enter(1);
      return false;
    }
    case 1: {
      if (g > 120) {
        LogInfo("[smoke-graph] FAIL: the project's analysis did not start %.0f s after opening", g);
        verdict = false;
        return true;
      }
      // The window may still belong to another project, so its folder must match the open one
      // before its graph counts.
      const bool drawingOpen = shell.ProjectOpen() && shell.CadView() && shell.CadView()->IsOpen();
      if (!drawingOpen || !shell.projectWindows.triageWindow.Made() || shell.projectWindows.triageWindow.Made()->folder.empty() ||
          !SameFolder(shell.projectWindows.triageWindow.Made()->folder, shell.session.FolderIfOpen()))
        return false;
      if (!shell.projectWindows.triageWindow.Made()->open) {
        // As the menu item does.
        shell.projectWindows.triageWindow.Made()->open = true;
        shell.projectWindows.triageWindow.Made()->focusRequest = true;
      }
      // g runs from the entry into the phase, not from the opening of the window.
      if (g < 3) return false;
      GraphCheck(shell, "01_open");
      phase_.Enter(2);
      return false;
    }
    case 2: {
      const std::string graph = shell.projectWindows.triageWindow.GraphText();
      const bool running = Holds(graph, "=running");
      const bool cloudRunning = Holds(graph, "cloud=running");
      // running_ starts false, so work seen at the first look counts as a change. Until a change
      // is seen lastRunningChange_ is the clock's zero and o has no meaning for the settling test,
      // hence runningSeenChange_.
      if (running != running_) {
        if (running) LogInfo("[smoke-graph] running at %.1f s: %s", g, graph.c_str());
        lastRunningChange_ = now;
        runningSeenChange_ = true;
      }
      running_ = running;
      const double o = std::chrono::duration<double>(now - lastRunningChange_).count();
      if (cloudRunning && !runningShotTaken_ && o > 2) {
        runningShotTaken_ = true;
        GraphCheck(shell, "02_running");
        return false;
      }
      // Work can stop briefly between two jobs, so a stop must last over 3 s: work ending at 40 s
      // settles after 43 s. If nothing ever ran, the wait is 10 s.
      const bool settled = !running && (!runningSeenChange_ || o > 3) && g > 10;
      // After 900 s the graph is judged as it stands, still running or not.
      if (!settled && g <= 900) return false;
      if (!settled) LogInfo("[smoke-graph] still running after %.0f s", g);
      GraphCheck(shell, "03_done");
      phase_.Enter(3);
      return false;
    }
    default: {
      // Starts from the verdict so far, so a window found hidden earlier still fails the run when
      // the graph checks pass.
      bool all = verdict;
      for (const GraphJudgement& check : JudgeProjectGraph(graph_)) {
        LogInfo("[smoke-graph] %s: %s", check.text.c_str(), check.pass ? "PASS" : "FAIL");
        all = all && check.pass;
      }
      verdict = all;
      LogInfo("[smoke-graph] %s", verdict ? "PASS" : "FAIL");
      return true;
    }
  }
}

}  // namespace lumetra::selftest
