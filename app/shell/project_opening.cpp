// Moving the program from one project to another: the unsaved-changes
// question, opening in two halves, saving, and the welcome window.
#include "app/shell/project_opening.h"

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_location.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/project_drawing.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/import/new_project_dialog.h"
#include "app/platform/trash.h"
#include "app/shell/app_shell.h"
#include "app/shell/session_links.h"
#include "app/shell/shell_text.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

fs::path LegacyProjectFileIn(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || fs::exists(folder / "manifest.json", ec)) return {};
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (extension == ".lmtr") return it->path();
  }
  return {};
}

bool ActiveDrawingIsHeavy(const fs::path& projectFolder) {
  namespace layout = project::ProjectLayout;
  const std::string active = layout::CurrentActiveOrientation(projectFolder);
  if (active.empty()) return false;
  const fs::path orientation = layout::OrientationFolder(projectFolder, active);
  if (orientation.empty()) return false;
  std::error_code ec;
  const uintmax_t size = fs::file_size(layout::DrawingPath(orientation), ec);
  return !ec && size > kHeavyDrawingBytes;
}

namespace {

bool DrawingDirty(const qv3d::cadviews::MainMonoWcsView* view) {
  if (!view || !view->IsOpen()) return false;
  const DrafcoreApi* api = view->Api();
  return api && api->CadGetDirty && api->CadGetDirty(view->Drawing()) != 0;
}

}  // namespace

ProjectOpening::ProjectOpening(Host host) : host_(std::move(host)) {}

void ProjectOpening::GuardUnsaved(std::function<void()> action) {
  if (!action) return;
  // A tutorial plays on the operator's drawing: it puts the drawing back
  // first, and the question about unsaved changes comes after that.
  if (host_.afterTutorial([this, action] { GuardUnsaved(action); })) return;
  if (!host_.unsaved()) {
    action();
    return;
  }
  guarded_ = std::move(action);
  askQuestion_ = true;
}

void ProjectOpening::DrawUnsavedChanges() {
  if (askQuestion_) {
    ImGui::OpenPopup("###UnsavedChanges");
    askQuestion_ = false;
  }
  const std::string title = std::string(Translate("lmtr.close.unsaved_title")) + "###UnsavedChanges";
  std::function<void()> run;
  if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    const float width = 8 * ImGui::GetFontSize();
    ImGui::PushTextWrapPos(3 * width + 2 * ImGui::GetStyle().ItemSpacing.x + ImGui::GetCursorPosX());
    ImGui::TextWrapped("%s", Translate("lmtr.close.unsaved_text"));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    bool close = false;
    if (ImGui::Button(Translate("lmtr.close.save"), ImVec2(width, 0))) {
      std::string error;
      if (host_.saveFiles(&error)) {
        run = std::move(guarded_);
      } else {
        // The waiting action is dropped: nothing may replace a project whose
        // changes could not be kept.
        host_.showError(error);
      }
      guarded_ = nullptr;
      close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.close.discard"), ImVec2(width, 0))) {
      run = std::move(guarded_);
      guarded_ = nullptr;
      close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.newproject.cancel"), ImVec2(width, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      guarded_ = nullptr;
      close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (run) {
    host_.closeProject();
    run();
  }
}

void ProjectOpening::Queue(const fs::path& folder, const std::string& operatorName) {
  surfaceWaitSkipped_ = false;
  pendingPath_ = folder;
  pendingName_ = operatorName;
  pendingFrames_ = 3;
  host_.frameActions.Post(
      "open-project",
      [this] {
        const fs::path path = std::move(pendingPath_);
        const std::string name = std::move(pendingName_);
        pendingPath_.clear();
        pendingName_.clear();
        pendingFrames_ = 0;
        host_.finishOpen(path, name);
      },
      [this] { return --pendingFrames_ < 1; });
}

std::optional<std::string> ProjectOpening::TakePassword() {
  std::optional<std::string> password = std::move(pendingPassword_);
  pendingPassword_.reset();
  return password;
}

ProjectOpening::Host AppShell::OpeningHost() {
  return {[this] { return project && (project->dirty || DrawingDirty(drawingWindows.cadView.get())); },
          [this](std::function<void()> then) {
            if (!TutorialPlayer::IsActive()) return false;
            drawingWindows.tutorial.EndThen(std::move(then));
            return true;
          },
          [this](std::string* error) { return drawingWindows.SaveProjectFiles(error); },
          [this](const std::string& text) { ShowError(text); },
          [this] { CloseProject(); },
          [this](const fs::path& folder, const std::string& name) { FinishOpenProject(folder, name); },
          frameActions};
}

void AppShell::OpenProject(const fs::path& folder) {
  // A protected project opens only through its password prompt.
  std::string error;
  try {
    const fs::path package = folder.filename() == "manifest.json" ? folder.parent_path() : folder;
    const auto security = project::ReadPackageSecurity(package, &error);
    // What is not a project (nor an earlier program's, which becomes a new
    // one) is refused before anything is closed: the open project stays.
    if (!security && LegacyProjectFileIn(folder).empty()) {
      ShowError("not a Lumetra project: " + error + " (" + PathText(folder) + ")");
      return;
    }
    if (security && security->Protected()) {
      protection.AskToOpen(folder, *security);
      LogInfo("[project] password asked for %s", PathText(folder).c_str());
      return;
    }
  } catch (const std::exception& e) {
    ShowError("not a Lumetra project: " + std::string(e.what()) + " (" + PathText(folder) + ")");
    return;
  }
  BeginOpenProject(folder, "");
}

void AppShell::BeginOpenProject(const fs::path& folder, const std::string& operatorName) {
  const fs::path legacy = LegacyProjectFileIn(folder);
  if (!legacy.empty()) {
    LogInfo("[open-project] %s is a Lumetra64 project (%s): New project", PathText(folder).c_str(),
            PathText(legacy.filename()).c_str());
    CloseProject();
    newProjectFlow.OpenLegacyInWizard(legacy);
    return;
  }
  CloseProject();
  bool heavy = false;
  try {
    heavy = ActiveDrawingIsHeavy(folder);
  } catch (const std::exception&) {
    heavy = false;
  }
  openProgress.Begin(folder, FolderDisplayName(folder), heavy, "lmtr.openprogress.title");
  opening.Queue(folder, operatorName);
}

void AppShell::FinishOpenProject(const fs::path& folder, const std::string& operatorName) {
  CloseProject();
  std::string error;
  project::ProjectOpenInfo info;
  project::OpenProjectOptions options;
  options.password = opening.TakePassword();
  const bool opened = session.Open(folder, &error, options, &info);
  if (options.password) std::fill(options.password->begin(), options.password->end(), '\0');
  if (!opened) {
    openProgress.active = false;
    ShowError("not a Lumetra project: " + error + " (" + PathText(folder) + ")");
    return;
  }
  if (info.copy != project::ProjectCopy::kFolder) LogInfo("[project] %s", info.note.c_str());
  // The operator hears once that the project was brought to the current folders.
  std::string converted;
  if (!session.conversionNotice.empty()) {
    converted = TranslateFormat("lmtr.openproject.converted", session.conversionNotice.c_str());
    LogInfo("[open-project] converted to the current folders: %s", session.conversionNotice.c_str());
    session.conversionNotice.clear();
  }
  // An archive opens from its unpacked folder: the progress follows that one.
  if (openProgress.active) openProgress.path = project->folder;
  if (!operatorName.empty()) {
    LogInfo("[open-project] operator %s", operatorName.c_str());
    if (!session.SetOperator(operatorName, &error)) ShowError(error);
  }
  const fs::path projectFolder = project->folder;
  settings.AddRecentProject(PathText(projectFolder));
  settings.lastProjectFolder = PathText(projectFolder.parent_path());
  SaveSettings("project opened (recent projects)");
  // The drawing's failure stays in the status line; the project is open without it.
  if (drawingWindows.DrawingError().empty()) SetStatus(TranslateFormat("lmtr.status.project", project->manifest.name.c_str()));
  if (!converted.empty()) SetStatus(converted);
  if (const std::string note = saveAs.TakeStatusAfterOpen(projectFolder); !note.empty() && drawingWindows.DrawingError().empty())
    SetStatus(note);
}

void AppShell::SaveProject() {
  if (!DrawingReady()) return;
  std::string error;
  if (drawingWindows.SaveProjectFiles(&error)) {
    SetStatus(Translate("lmtr.status.saved"));
  } else {
    ShowError(error);
  }
}

// The folder the last project was opened from or made in; empty when unknown.
fs::path AppShell::LastProjectFolder() const {
  try {
    if (!settings.lastProjectFolder.empty()) return PathFromUtf8(settings.lastProjectFolder);
  } catch (const std::exception&) {
  }
  return {};
}

void AppShell::RequestOpenProjectDialog() {
  opening.GuardUnsaved([this] {
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = Translate("lmtr.openproject.pick");
    // The predecessor's fixed default folder does not exist here: the home
    // folder stands in for it.
    request.initialFolder = LastProjectFolder();
    if (settings.lastProjectFolder.empty()) {
      if (const char* home = std::getenv("HOME")) request.initialFolder = home;
    }
    RequestFileDialog(request, window, [this](const Win32FileDialogDeferredResult& result) {
      if (result.kind != 1 || !result.path) return;
      if (modalJob) return;
      OpenProject(*result.path);
    });
  });
}

void AppShell::RemoveFromWelcome(const std::string& utf8Folder, bool deleteFromDisk) {
  if (deleteFromDisk) {
    fs::path folder;
    try {
      folder = PathFromUtf8(utf8Folder);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    const bool isOpen = project && fs::equivalent(folder, project->folder, ec);
    std::string reason;
    bool isProject = fs::is_regular_file(folder / "manifest.json", ec);
    try {
      isProject = isProject && project::OpenProjectPackage(folder, &reason).has_value();
    } catch (const std::exception&) {
      isProject = false;
    }
    if (folder.empty() || isOpen || !isProject) {
      ShowError(TranslateFormat("lmtr.welcome.delete_refused", utf8Folder.c_str()));
      return;
    }
    if (!platform::MoveToTrash(folder, &reason)) {
      ShowError(TranslateFormat("lmtr.welcome.delete_failed", utf8Folder.c_str(), reason.c_str()));
      return;
    }
    LogInfo("[project] deleted from disk: %s", utf8Folder.c_str());
  }
  settings.RemoveRecentProject(utf8Folder);
  SaveSettings(deleteFromDisk ? "project deleted from the welcome" : "recent project removed from the welcome list");
}

void AppShell::DrawWelcome() {
  WelcomeActions actions;
  actions.openProject = [this] { RequestOpenProjectDialog(); };
  actions.newProject = [this] { newProjectFlow.Request(); };
  actions.openLegacy = [this] { newProjectFlow.RequestLegacyProject(); };
  actions.exit = [this] { opening.GuardUnsaved([this] { quitConfirmed = true; }); };
  actions.openRecent = [this](const fs::path& path) {
    opening.GuardUnsaved([this, path] { OpenProject(path); });
  };
  actions.protect = [this](const fs::path& path) { protection.OpenPanel(path); };
  actions.deleteOrRemove = [this](const fs::path& path, bool fromDisk) {
    RemoveFromWelcome(PathText(path), fromDisk);
    welcome.signature.clear();
  };
  welcome.Draw(settings, [this] { SaveSettings("welcome window resized"); }, actions);
}

}  // namespace lumetra

namespace lumetra {

void AppShell::UpdateOpenProgress() {
  // The stereo preparation window: with the stereo on, the navigation surface
  // or the photographs on it are being made (again) for the open project.
  if (!openProgress.active && stereoSwitches.On() && DrawingReady() && !modalJob && !opening.SurfaceWaitSkipped()) {
    OpenStageInputs jobs;
    surfaces.FillSurfaceStages(jobs);
    if (jobs.surfaceRunning || jobs.textureRunning) {
      const fs::path folder = ProjectFolder();
      openProgress.Begin(folder, FolderDisplayName(folder), true, "lmtr.openprogress.title_stereo");
    }
  }
  if (!openProgress.active) return;
  const bool pending = opening.Pending();
  if (!pending && (!DrawingReady() || ProjectFolder() != openProgress.path)) {
    openProgress.active = false;
    return;
  }
  OpenStageInputs in;
  in.pending = pending;
  in.holds = !pending && !stereo->BlockFolder().empty() && PathText(openProgress.path) == stereo->BlockFolder();
  // A project without a block (or whose block cannot be read) has nothing
  // more to load once the stereo panel has looked at it: its stages end.
  if (!pending && !in.holds && !imageStereo->block &&
      PathText(imageStereo->projectFolder) == PathText(openProgress.path))
    in.holds = true;
  in.blockLoaded = in.holds && stereo->HasBlock();
  in.imageCount = stereo->ImageCount();
  in.firstPairName = stereo->FirstPairName();
  in.firstPairRunning = stereo->FirstPairOpening();
  in.pairOpen = stereo->HasPair();
  in.groundFinished = stereo->GroundEstimateFinished();
  in.ground = stereo->EstimatedGround();
  if (in.holds) surfaces.FillSurfaceStages(in);
  const std::vector<OpenPhase> rows = OpenStages(in);
  const bool wait = WaitForSurface(rows, in.blockLoaded, modalJob != nullptr, opening.SurfaceWaitSkipped());
  openProgress.Update(rows, wait);
  if (openProgress.skipSurfaceWait) opening.SkipSurfaceWait();
}

}  // namespace lumetra
