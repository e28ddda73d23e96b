// The drawing the shell lends the project session, and what the stereo panel
// does when a project opens or closes.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/display/shortcuts_window.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "app/shell/session_links.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

namespace fs = std::filesystem;

// A drawing the view cannot open is reported to the session with the view's
// reason (also kept in openError and shown); the session then keeps the
// project open without it. The other drawings of the levels list are merged
// beside the active one; their failures never fail the open.
bool AppShell::SessionDrawingLink::Open(const project::Qv3dProject&, const fs::path& drawing, std::string* error) {
  shell_.project = shell_.session.Project();
  features.Clear();
  levels = {};
  if (!shell_.OpenProjectDrawing()) {
    if (error) *error = openError.empty() ? "the engine did not open it" : openError;
    return false;
  }
  LoadLevels();
  featuresPath = features::FeatureStorePath(drawing);
  std::string reason;
  featuresNotLoaded = !features.Load(featuresPath, reason);
  if (featuresNotLoaded) {
    LogError("features", "%s: codes and attributes not loaded", reason.c_str());
  } else if (features.size() > 0) {
    LogInfo("[features] %zu coded entities loaded", features.size());
  }
  return true;
}

void AppShell::SessionDrawingLink::LoadLevels() {
  const DrafcoreApi* api = shell_.cadView ? shell_.cadView->Api() : nullptr;
  if (!shell_.project || !api) return;
  const fs::path folder = shell_.project->folder;
  const auto log = [](const std::string& line) { LogInfo("%s", line.c_str()); };
  levels = alventokits::drawingstack::LoadDrawingTree(folder, log);
  const alventokits::drawingstack::LevelsLoadResult loaded = alventokits::drawingstack::LoadLevelsBesideActive(
      *api, shell_.cadView->Drawing(), folder, shell_.project->manifest.cad.path, levels, log);
  // Merging the other levels is not an edit of the operator's.
  if (loaded.references + loaded.editables > 0 && api->CadPutDirty) api->CadPutDirty(shell_.cadView->Drawing(), 0);
  if (loaded.engineTooOld) {
    levelsNotice = Translate("drawlevels.msg.engine_old");
  } else if (loaded.missing > 0) {
    levelsNotice = TranslateFormat("drawlevels.msg.missing", static_cast<int>(loaded.missing));
  }
}

void AppShell::SessionDrawingLink::Close() {
  if (shell_.cadView) shell_.cadView->Close();
  features.Clear();
}

bool AppShell::SessionDrawingLink::IsOpen() const { return shell_.cadView && shell_.cadView->IsOpen(); }

bool AppShell::SessionDrawingLink::Save(std::string* error) {
  if (!IsOpen()) return true;
  if (!shell_.cadView->Save(error)) return false;
  if (const DrafcoreApi* levelsApi = shell_.cadView->Api(); levelsApi && shell_.project) {
    std::string failedName;
    const int failed = alventokits::drawingstack::SaveEditableLevels(
        *levelsApi, shell_.cadView->Drawing(), shell_.project->folder, levels,
        [](const std::string& line) { LogInfo("%s", line.c_str()); }, &failedName);
    if (failed > 0) {
      if (error) *error = "cannot save the drawing " + failedName;
      return false;
    }
  }
  if (featuresNotLoaded) return true;
  const DrafcoreApi* api = shell_.cadView->Api();
  CadDwg drawing = shell_.cadView->Drawing();
  if (api && api->CadGetEntityByID) {
    const size_t dropped =
        features.DropErasedEntities([&](uint32_t id) { return api->CadGetEntityByID(drawing, id) != nullptr; });
    if (dropped > 0) LogInfo("[features] %zu records of erased entities dropped", dropped);
  }
  std::string reason;
  if (!features.Save(featuresPath, reason)) {
    if (error) *error = "cannot save the codes and attributes: " + reason;
    return false;
  }
  return true;
}

bool AppShell::SessionDrawingLink::Modified() const {
  if (!IsOpen()) return false;
  if (features.changed) return true;
  const DrafcoreApi* api = shell_.cadView->Api();
  return api && api->CadGetDirty && api->CadGetDirty(shell_.cadView->Drawing()) != 0;
}

bool AppShell::SessionDrawingLink::GetViewRect(project::PlanRect* rect) const {
  return IsOpen() && shell_.cadView->GetViewRect(rect->xmin, rect->ymin, rect->xmax, rect->ymax);
}

void AppShell::SessionDrawingLink::SetViewRect(const project::PlanRect& rect) {
  if (IsOpen()) shell_.cadView->SetViewRect(rect.xmin, rect.ymin, rect.xmax, rect.ymax);
}

bool AppShell::SessionDrawingLink::DocumentModified() const {
  if (!IsOpen()) return false;
  const DrafcoreApi* api = shell_.cadView->Api();
  return api && api->CadGetDirty && api->CadGetDirty(shell_.cadView->Drawing()) != 0;
}

void AppShell::SessionDrawingLink::SetDocumentModified(bool modified) {
  if (!IsOpen()) return;
  const DrafcoreApi* api = shell_.cadView->Api();
  if (api && api->CadPutDirty) api->CadPutDirty(shell_.cadView->Drawing(), modified ? 1 : 0);
}

bool AppShell::SessionDrawingLink::SaveCopy(const fs::path& path, std::string* error) {
  const DrafcoreApi* api = IsOpen() ? shell_.cadView->Api() : nullptr;
  if (!api || !shell_.cadView->Drawing() || !api->CadFileSaveAs) {
    if (error) *error = "the engine cannot save the drawing";
    return false;
  }
  // The engine takes the platform's narrow path, UTF-8 here.
  if (api->CadFileSaveAs(shell_.cadView->Drawing(), nullptr, PathText(path).c_str()) == 0) {
    if (error) *error = "CadFileSaveAs failed: " + PathText(path);
    return false;
  }
  return true;
}

bool AppShell::SessionDrawingLink::OpenSnapshot(const project::Qv3dProject& project, const fs::path& snapshot,
                                               const fs::path& saveInto, std::string* error) {
  if (!shell_.cadView) {
    shell_.cadView = std::make_unique<qv3d::cadviews::MainMonoWcsView>();
    shell_.cadView->SetLogSink([](const std::string& line) { LogInfo("%s", line.c_str()); });
  }
  qv3d::cadviews::MainMonoWcsView::OpenOptions options;
  options.path = PathText(snapshot);
  options.originX = project.manifest.sceneOrigin.x;
  options.originY = project.manifest.sceneOrigin.y;
  options.width = 1280;
  options.height = 720;
  if (!shell_.cadView->Open(options, error)) return false;
  shell_.cadView->SetDrawingPath(PathText(saveInto));
  shell_.cadView->DisableAutoPan();
  return true;
}

bool AppShell::SessionDrawingLink::Ensure(const fs::path& folder, const std::string& relativePath,
                                          std::string* error) {
  return EnsureProjectDrawing(folder, relativePath, error);
}

}  // namespace lumetra
