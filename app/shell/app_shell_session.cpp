// The shell's side of the project session: the drawing it lends the session
// and what the shell and the stereo panel do when a project opens or closes.
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/import/old_layout.h"
#include "app/shell/session_links.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

namespace fs = std::filesystem;

void AppShell::ConnectSession() {
  sessionDrawing_ = std::make_unique<SessionDrawingLink>(*this);
  shellListener_ = std::make_unique<ShellSessionListener>(*this);
  stereoListener_ = std::make_unique<StereoSessionListener>(*this);
  session.SetDrawing(sessionDrawing_.get());
  session.SetLogSink([](const std::string& line) { LogInfo("%s", line.c_str()); });
  // Projects of the earlier folder layout are brought to the current one as they open.
  session.SetFolderConversion([](const fs::path& folder, std::vector<std::string>* lines, std::string* reason) {
    std::string why;
    const bool ok = photoimport::ConvertOldProjectLayout(folder, lines, &why);
    if (!ok && reason) *reason = why;
    return ok;
  });
  // The shell first: the panels find its project pointer set.
  session.AddListener(shellListener_.get());
  session.AddListener(stereoListener_.get());
}

// The project stays open when its drawing cannot be opened: the reason is kept
// in drawingError and shown, and the operator can still save the manifest.
bool AppShell::SessionDrawingLink::Open(const project::Qv3dProject&, const fs::path&, std::string*) {
  shell_.project = shell_.session.Project();
  shell_.OpenProjectDrawing();
  return true;
}

void AppShell::SessionDrawingLink::Close() {
  if (shell_.cadView) shell_.cadView->Close();
}

bool AppShell::SessionDrawingLink::IsOpen() const { return shell_.cadView && shell_.cadView->IsOpen(); }

bool AppShell::SessionDrawingLink::Save(std::string* error) {
  if (!IsOpen()) return true;
  return shell_.cadView->Save(error);
}

bool AppShell::SessionDrawingLink::Modified() const {
  if (!IsOpen()) return false;
  const DrafcoreApi* api = shell_.cadView->Api();
  return api && api->CadGetDirty && api->CadGetDirty(shell_.cadView->Drawing()) != 0;
}

void AppShell::ShellSessionListener::ProjectOpened(const project::Qv3dProject&) {
  shell_.project = shell_.session.Project();
  shell_.planCloudHeldFor.clear();
  shell_.imageWindowChoicePending = true;
}

void AppShell::ShellSessionListener::ProjectClosed(const fs::path&) {
  shell_.project = nullptr;
  shell_.planCloudHeldFor.clear();
}

// The block itself is loaded by the frame's stereo step, at the same point of
// the frame as every other change of the panel.
void AppShell::StereoSessionListener::ProjectOpened(const project::Qv3dProject& project) {
  shell_.stereoBlockFolder = project.folder;
  shell_.stereoBlockToLoad = true;
}

void AppShell::StereoSessionListener::ProjectClosed(const fs::path&) {
  // Nothing to forget once the shell has released the panel's resources.
  shell_.stereoBlockToLoad = false;
  if (shell_.stereoBlockFolder.empty()) return;
  shell_.imageStereo->Reset();
  shell_.stereoBlockFolder.clear();
}

}  // namespace lumetra
