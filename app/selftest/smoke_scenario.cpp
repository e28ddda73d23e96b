/*
 * Gives the scenarios their common moves on the shell: it normalises folders, keeps the operator's
 * own projects out, opens a copy and sets windows, keys and views. StartOnCopy goes through
 * OpenScenarioCopy, which asks RefusesOperatorProject before it changes anything, so a refusal
 * leaves the shell as it was. Requests such as the project to open or the stereo switch are set
 * here without waiting for the outcome; a scenario looks for it on a later pass.
 */
#include "app/selftest/smoke_scenario.h"

#include <system_error>

#include <imgui.h>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra::selftest {

std::filesystem::path ScenarioFolder(const std::filesystem::path& folder) {
  // An empty folder comes back empty, so a caller can still tell that none was given.
  if (folder.empty()) return folder;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  // Normalising keeps a final separator, and filename() would then be empty: "a/../Progetto
  // prova/" must end in "Progetto prova". The work is on the text alone, so symbolic links stay
  // unresolved.
  return WithoutTrailingSeparators(absolute.lexically_normal());
}

bool RunSmokeCommand(AppShell& shell, int command) { return shell.drawingWindows.cadCommands.Run(command, "smoke"); }

void PostKey(int key, bool down) {
  if (key >= 0 && key < IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) ImGui::GetIO().KeysDown[key] = down;
}

void ZoomSmokeBox(AppShell& shell, double xmin, double ymin, double xmax, double ymax) {
  shell.plan.view.ZoomToBox(PlanRect{xmin, ymin, xmax, ymax}, "smoke");
}

bool RefusesOperatorProject(const char* tag, const std::filesystem::path& target) {
  const std::string text = PathToUtf8(target);
  // The name is matched anywhere in the path and with its exact case.
  if (text.find("LUMETRA PROGETTI") == std::string::npos) return false;
  LogInfo("[%s] FAIL: takes a copy, not %s", tag, text.c_str());
  return true;
}

}  // namespace lumetra::selftest

namespace lumetra::selftest {

bool OpenScenarioCopy(AppShell& shell, const char* tag, const std::filesystem::path& project) {
  if (RefusesOperatorProject(tag, project)) return false;
  shell.settings.denseAskOnOpen = false;
  shell.commandLineProject.Set(project);
  return true;
}

}  // namespace lumetra::selftest

namespace lumetra::selftest {

void PrepareStereoViewForShot(AppShell& shell, int width, int height) {
  if (width <= 0 || height <= 0) return;
  unsigned left = 0, right = 0;
  shell.stereo.link->RenderEyeTextures(width, height, true, left, right);
  shell.drawingWindows.eyePictures.SelectCloud(width, height);
}

uint32_t LastPointEntity(AppShell& shell, EntityPoint* point) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen() || !view->Api()) return 0;
  const DrafcoreApi& api = *view->Api();
  CadDwg drawing = view->Drawing();
  // These functions are required; CadEntityGetDeleted is optional, and without it no entity counts
  // as deleted.
  if (!drawing || !api.CadGetFirstEntity || !api.CadGetNextEntity || !api.CadEntityGetType || !api.CadEntityGetID ||
      !api.CadPointGetCoord)
    return 0;
  uint32_t last = 0;
  int64_t steps = 0;
  // The step limit ends the walk even if the entity chain never does.
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < 5000000; e = api.CadGetNextEntity(drawing, e), ++steps) {
    if (api.CadEntityGetType(e) != 1) continue;
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    const uint32_t id = api.CadEntityGetID(e);
    // Ids need not rise along the chain: for 7, 12, 9 the result is 12, and the point keeps the
    // coordinates of 12.
    if (id <= last) continue;
    last = id;
    if (point) api.CadPointGetCoord(e, &point->x, &point->y, &point->z);
  }
  return last;
}

}  // namespace lumetra::selftest

namespace lumetra::selftest {

bool StartOnCopy(AppShell& shell, const char* tag, const std::filesystem::path& project,
                 const std::filesystem::path& shots) {
  if (!OpenScenarioCopy(shell, tag, project)) return false;
  std::error_code ec;
  std::filesystem::create_directories(shots, ec);
  shell.stereo.switches.Put(true);
  return true;
}

void AskStereoAgainOnce(AppShell& shell, bool& asked) {
  if (asked || !shell.DrawingReady() || !shell.stereo.link->HasPair()) return;
  // Remembered before the request, so a stereo switched off later in the run is not switched on
  // again.
  asked = true;
  shell.stereo.switches.Put(true);
}

void DismissOpeningWindows(AppShell& shell, bool closeAnalysis) {
  shell.settings.stereoNavCardSeen = true;
  if (closeAnalysis) shell.projectWindows.triageWindow.Hide();
}

void ShowOverview(AppShell& shell) { shell.stereo.overview->bringUp = true; }

bool OpenDensePanelForNewRun(AppShell& shell) {
  DenseCloudController* dense = shell.denseWindows.Controller();
  if (!dense) return false;
  shell.denseWindows.SetPanelOpen(true);
  dense->Panel().openNewNodeRequest = true;
  return true;
}

}  // namespace lumetra::selftest
