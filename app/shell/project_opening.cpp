// Moving the program from one project to another: the unsaved-changes
// question, the second half of an open queued for a later frame, and the
// open project's drawing as the session opens and saves it.
#include "app/shell/project_opening.h"

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "app/cadhost/engine_location.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/project_drawing.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/frame_actions.h"
#include "app/shell/app_shell.h"
#include "app/shell/session_links.h"
#include "app/shell/shell_text.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

fs::path LegacyProjectFileIn(const fs::path& folder) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: is_directory then
  // gives false and the result is an empty path.
  if (!fs::is_directory(folder, ec) || fs::exists(folder / "manifest.json", ec)) return {};
  fs::directory_iterator it(folder, ec);
  // The loop steps with increment(ec) because ++ would throw on a read error. The listing order is
  // unspecified, so with two matching files either may be returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string extension = it->path().extension().string();
    // Only A to Z are lowered, independent of the locale: ".LMTR" becomes ".lmtr".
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
  // On failure file_size returns the largest uintmax_t, which would pass as heavy, so the error is
  // tested first. A drawing of exactly 20971520 bytes is not heavy.
  return !ec && size > kHeavyDrawingBytes;
}

ProjectOpening::ProjectOpening(Host host) : host_(std::move(host)) {}

void ProjectOpening::GuardUnsaved(std::function<void()> action) {
  if (!action) return;
  // A drawingWindows.tutorial plays on the operator's drawing: it puts the drawing back
  // first, and the question about unsaved changes comes after that.
  if (host_.afterTutorial([this, action] { GuardUnsaved(action); })) return;
  if (!host_.unsaved()) {
    action();
    return;
  }
  // One action can wait at a time; a later call replaces it.
  guarded_ = std::move(action);
  // The popup is opened from the draw function because ImGui looks up a popup by the ID stack it
  // was opened in.
  askQuestion_ = true;
}

void ProjectOpening::DrawUnsavedChanges() {
  if (askQuestion_) {
    ImGui::OpenPopup("###UnsavedChanges");
    askQuestion_ = false;
  }
  // ImGui takes the ID from "###" onwards, so the translated title still matches the popup opened
  // above.
  const std::string title = std::string(Translate("lmtr.close.unsaved_title")) + "###UnsavedChanges";
  std::function<void()> run;
  if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    const float width = 8 * ImGui::GetFontSize();
    // The text wraps at the width of the three buttons and the two gaps between them.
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
      // A moved-from std::function has an unspecified value, so it is emptied explicitly;
      // ActionWaiting() reads it.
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
      // With run left empty, the project is not closed below.
      guarded_ = nullptr;
      close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Runs after EndPopup, so closing the project and the action itself never happen between the
  // popup's begin and end.
  if (run) {
    host_.closeProject();
    run();
  }
}

void ProjectOpening::Queue(const fs::path& folder, const std::string& operatorName) {
  surfaceWaitSkipped_ = false;
  pendingPath_ = folder;
  pendingName_ = operatorName;
  // The condition posted below takes one off each time it is asked: 3 becomes 2, 1, then 0, and
  // the third asking lets the open run.
  pendingFrames_ = 3;
  host_.frameActions.Post(
      "open-project",
      [this] {
        // Path, name and count are taken and cleared before finishOpen, so Pending() is already
        // false during the open and a Queue() made from within it is not wiped afterwards.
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
  // Moving from an optional leaves it holding a moved-from string; without the reset a second call
  // would return that instead of nothing.
  pendingPassword_.reset();
  return password;
}

}  // namespace lumetra
