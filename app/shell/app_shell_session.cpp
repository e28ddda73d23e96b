// The shell's side of the project session: what it sets up in the session
// and what the shell and the stereo panel do when a project opens or closes.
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
#include "pg/import/old_layout.h"
#include "app/shell/session_links.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/photo_block.h"

namespace lumetra {

namespace fs = std::filesystem;

void AppShell::ConnectSession() {
  shellListener_ = std::make_unique<ShellSessionListener>(*this);
  stereoListener_ = std::make_unique<StereoSessionListener>(*this);
  session.SetDrawing(&drawingWindows.SessionDrawing());
  // The block, the stereo and the manifest stay usable when the drawing is not.
  session.SetOpenWithoutDrawing(true);
  session.SetLogSink([](const std::string& line) { LogInfo("%s", line.c_str()); });
  session.SetErrorSink(
      [](const std::string& topic, const std::string& line) { LogError(topic.c_str(), "%s", line.c_str()); });
  // Projects of the earlier folder layout are brought to the current one as they open.
  session.SetFolderConversion([](const fs::path& folder, std::vector<std::string>* lines, std::string* reason) {
    std::string why;
    const bool ok = photoimport::ConvertOldProjectLayout(folder, lines, &why);
    if (!ok && reason) *reason = why;
    return ok;
  });
  session.SetBlockCrsReader([](const fs::path& blockJson) -> std::optional<project::CrsInfo> {
    const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockJson);
    if (!block || (!block->epsg && block->crsWkt.empty())) return std::nullopt;
    project::CrsInfo crs;
    if (!block->crsWkt.empty()) crs.wkt = block->crsWkt;
    crs.epsg = block->epsg;
    return crs;
  });
  // The shell first: the panels find its project pointer set.
  session.AddListener(shellListener_.get());
  session.AddListener(stereoListener_.get());
  session.AddListener(&relink);
}

void AppShell::ShellSessionListener::ProjectOpened(const project::Qv3dProject&) {
  shell_.project = shell_.session.Project();
  shell_.planCloudHeldFor.clear();
  // With the project's drawing the image window opens when no stereo output
  // presents (an ordinary monitor), before the windows placed beside it first
  // appear; a drawing not ready yet or a modal job makes it wait for the end of
  // a frame without them.
  AppShell& s = shell_;
  const auto choose = [&s] {
    if (s.stereoOutputLink->Presenting() || s.imageViewOpen) return;
    s.imageViewOpen = true;
    LogInfo("[ui] no stereo output: the image window shows the left eye of the pair");
  };
  if (!s.modalJob && s.DrawingReady()) {
    choose();
    return;
  }
  s.frameActions.Post("image-window-choice", choose, [&s] { return s.project && !s.modalJob && s.DrawingReady(); });
}

void AppShell::ShellSessionListener::ProjectClosed(const fs::path&) {
  shell_.project = nullptr;
  shell_.planCloudHeldFor.clear();
}

// The panel loads the block as the project opens; its jobs and tiles advance
// in the frame's stereo step.
void AppShell::StereoSessionListener::ProjectOpened(const project::Qv3dProject& project) {
  shell_.stereoBlockFolder = project.folder;
  shell_.imageStereo->LoadBlock(shell_.stereoBlockFolder);
}

void AppShell::StereoSessionListener::ProjectClosed(const fs::path&) {
  // Nothing to forget once the shell has released the panel's resources.
  if (shell_.stereoBlockFolder.empty()) return;
  shell_.imageStereo->Reset();
  shell_.stereoBlockFolder.clear();
}

}  // namespace lumetra
