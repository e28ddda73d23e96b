/*
 * Opens a project copy that holds a stopped dense run, starts the navigation cloud and inspects
 * the command line it was given. Step moves through phases: 0 prepares the folder and the
 * settings, 1 opens the panel and checks that the network option was turned off, 2 checks the
 * arguments and cancels the job, the last waits for it to stop. The order matters, because each
 * phase sets the options whose effect the next one reads. Checks lower the shared verdict, and
 * Finish logs it and ends the scenario.
 */
#include "app/selftest/smoke_dense_network_scenario.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

void WriteStoppedRunWithoutNetwork(const fs::path& productsFolder) {
  // With an error code, a folder that cannot be made does not throw.
  std::error_code ec;
  const fs::path run = productsFolder / "densa_fermata";
  fs::create_directories(run, ec);
  // Binary mode keeps the line ends as plain "\n" on every platform.
  std::ofstream(run / "resume.txt", std::ios::binary) << "level 2\nmode 2.5d\ncoarse 1\n";
}

std::string JoinedArguments(const std::vector<std::string>& arguments) {
  std::string text;
  // A blank goes before each word once there is text, so {"--matcher", "ai"} becomes "--matcher
  // ai" and an option can be searched together with its value.
  for (const std::string& word : arguments) text += (text.empty() ? "" : " ") + word;
  return text;
}

SmokeDenseNetworkScenario::SmokeDenseNetworkScenario(fs::path project, fs::path panelShot)
    : project_(std::move(project)), panelShot_(std::move(panelShot)) {
  verdict = true;
}

void SmokeDenseNetworkScenario::Check(const char* text, bool pass) {
  LogInfo("[smoke-dense-network] %s: %s", text, pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

bool SmokeDenseNetworkScenario::Finish() {
  LogInfo("[smoke-dense-network] %s", verdict ? "PASS" : "FAIL");
  return true;
}

bool SmokeDenseNetworkScenario::Step(AppShell& shell) {
  ++calls_;
  screenshotRequest.clear();
  const double t = phase_.Seconds();
  DenseCloudController* dense = shell.denseWindows.Controller();
  switch (phase_.number) {
    case 0: {
      if (calls_ < 3) return false;
      // Must come before the stopped run is written, since that changes the project's products
      // folder.
      if (RefusesOperatorProject("smoke-dense-network", project_)) {
        verdict = false;
        return true;
      }
      WriteStoppedRunWithoutNetwork(project::ProjectLayout::ActiveProductsFolder(project_));
      // No proposal on opening: the run the scenario starts is the only one.
      shell.settings.denseAskOnOpen = false;
      // Switched on so that phase 1 can see it go off; starting from off, that check would prove
      // nothing.
      shell.settings.denseStereoNetwork = true;
      OpenScenarioCopy(shell, "smoke-dense-network", project_);
      phase_.Enter(1);
      return false;
    }
    case 1: {
      // The limit covers the whole phase, including the wait for a job that is already running.
      if (t > 120) {
        Check("the project opened", false);
        return Finish();
      }
      const bool drawingOpen = shell.ProjectOpen() && shell.CadView() && shell.CadView()->IsOpen();
      if (!drawingOpen || !dense || t < 3) return false;
      // The panel with its new-run section open, as an operator would set up a run.
      OpenDensePanelForNewRun(shell);
      if (t < 5) return false;
      // For half a second each step asks for the panel's picture and goes no further; without a
      // path for it the phase goes straight on.
      if (t < 5.5 && !panelShot_.empty()) {
        screenshotRequest = PathToUtf8(panelShot_);
        return false;
      }
      // The navigation cloud that the opening may have started goes first.
      if (dense->JobRunning()) return false;
      Check("a run stopped without the network puts the box off again", !shell.settings.denseStereoNetwork);
      // Only after the check above may the option go back on: phase 2 needs it on to show that the
      // navigation cloud ignores it.
      shell.settings.denseStereoNetwork = true;
      shell.settings.denseSamEdges = false;
      dense->StartGenerate(nullptr, shell.settings, 3);
      phase_.Enter(2);
      return false;
    }
    case 2: {
      // The job must be running and have its arguments before they can be read; it gets 30 s for
      // that.
      if (!dense || !dense->JobRunning() || dense->LastArguments().empty()) {
        if (t <= 30) return false;
        Check("the navigation cloud started", false);
        return Finish();
      }
      const std::string line = JoinedArguments(dense->LastArguments());
      Check("the navigation cloud without the stereo network, the box on", line.find("--matcher ai") == std::string::npos);
      Check("the roof edges from the photos off: densor asked without SAM",
            line.find("--no-sam-edges") != std::string::npos);
      // The command line is all that is needed, so the cloud is not computed to the end.
      dense->Cancel();
      phase_.Enter(3);
      return false;
    }
    default:
      // Gives the cancelled job up to 30 s to stop, then finishes with the verdict reached so far.
      if (dense && dense->JobRunning() && t <= 30) return false;
      return Finish();
  }
}

}  // namespace lumetra::selftest
