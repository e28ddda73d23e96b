// The password prompt of a protected project and the protection panel.
#include "app/shell/project_protection.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "app/shell/status_bar.h"
#include "project/password.h"

namespace lumetra {

namespace fs = std::filesystem;

// Only stores what the prompt needs and raises the flag. The popup itself is opened by DrawPrompt,
// inside a frame, so this can be called from anywhere between frames.
void ProjectProtection::Ask(const fs::path& folder, const project::ProjectManifest& manifest) {
  folder_ = folder;
  security_ = manifest.security;
  projectName_ = manifest.name;
  operatorName_ = manifest.job.operatorName;
  requested_ = true;
}

// Clears callbacks left from an earlier panel request. Otherwise Unlock would take the
// continuation's path and show the panel instead of opening the project.
void ProjectProtection::AskToOpen(const fs::path& folder, const project::ProjectManifest& manifest) {
  Ask(folder, manifest);
  continuation_ = nullptr;
  cancelled_ = nullptr;
}

// The project is loaded before the password is asked, since only its manifest tells whether one is
// set. While the prompt is up the panel holds the loaded project with open still false, so it
// draws nothing. A correct password only sets open, and Cancel drops the project again.
void ProjectProtection::OpenPanel(const fs::path& path) {
  if (!panel_.Load(path)) return;
  if (!panel_.Protected()) {
    panel_.open = true;
    return;
  }
  Ask(path, panel_.project->manifest);
  continuation_ = [this](const fs::path&, const std::string&) { panel_.open = true; };
  cancelled_ = [this] { panel_.Reset(); };
}

void ProjectProtection::Draw() {
  DrawPrompt();
  if (panel_.Draw()) host_.changed();
}

namespace {

// True for an empty name as well as for one of spaces and tabs only, as find_first_not_of returns
// npos for both.
bool NameMissing(std::string_view name) { return name.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// Checks the name first, then the password, and only then acts, so a missing name never counts as
// a wrong password. A refusal leaves a message key for DrawPrompt and returns false, which keeps
// the popup open.
bool ProjectProtection::Unlock(const std::string& name, std::string password) {
  bool taken = false;
  if (NameMissing(name)) {
    message_ = "job_report.auth.name_required";
  } else if (!project::CheckProjectPassword(security_, password)) {
    message_ = "job_report.auth.incorrect";
    retry_ = true;
    LogInfo("[project] wrong password for %s", PathText(folder_).c_str());
  } else if (continuation_) {
    // Moved out and cleared before the call, so GuardsPanel() is already false while the
    // continuation runs, and anything it sets for a new prompt is not wiped afterwards.
    const auto continuation = std::move(continuation_);
    continuation_ = nullptr;
    cancelled_ = nullptr;
    taken = true;
    continuation(folder_, name);
  } else {
    // The password is handed over before open is called, so it is there when the opening needs it.
    host_.keepPassword(password);
    taken = true;
    host_.open(folder_, name);
  }
  std::fill(password.begin(), password.end(), '\0');
  return taken;
}

void ProjectProtection::Cancel() {
  LogInfo("[project] open cancelled (password): %s", PathText(folder_).c_str());
  // Set only when the prompt guards the panel; for a plain open there is nothing to undo.
  if (cancelled_) cancelled_();
  continuation_ = nullptr;
  cancelled_ = nullptr;
}

void ProjectProtection::DrawPrompt() {
  if (requested_) {
    requested_ = false;
    // The stored operator is offered, cut to what the field holds.
    std::memset(name_, 0, sizeof name_);
    // At most 127 bytes are copied, so the zeros written above always leave a terminator: a
    // 200-byte name is cut to 127.
    std::memcpy(name_, operatorName_.data(), std::min(operatorName_.size(), sizeof name_ - 1));
    std::memset(password_, 0, sizeof password_);
    message_.clear();
    ImGui::OpenPopup("###project_password");
  }
  // ImGui takes the id from the ### part alone, so the translated title still matches the name
  // given to OpenPopup.
  const std::string title = std::string(Translate("job_report.auth.title")) + "###project_password";
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(projectName_.empty() ? FolderDisplayName(folder_).c_str() : projectName_.c_str());
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
  ImGui::TextWrapped("%s", Translate("job_report.auth.prompt"));
  // What the password guards, said where it is typed: opening here, not the files.
  ImGui::TextDisabled("%s", Translate("job_report.sec.soft"));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // The keyboard starts where there is something to type: the name when
  // none is stored, else the password.
  const bool appearing = ImGui::IsWindowAppearing();
  // SetKeyboardFocusHere applies to the next widget, so each call has to stand directly before its
  // field.
  if (appearing && name_[0] == '\0') ImGui::SetKeyboardFocusHere();
  ImGui::InputText(Translate("job_report.auth.your_name"), name_, sizeof name_);
  // After a refusal the keyboard goes back to the password for the next try.
  if (retry_ || (appearing && name_[0] != '\0')) {
    retry_ = false;
    ImGui::SetKeyboardFocusHere();
  }
  const bool entered = ImGui::InputText(Translate("job_report.sec.password"), password_, sizeof password_,
                                        ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
  if (!message_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1), "%s", Translate(message_.c_str()));
  ImGui::Separator();
  const float width = 120;
  bool close = false;
  if (ImGui::Button(Translate("common.unlock"), ImVec2(width, 0)) || entered) {
    // The text is copied out before the field is wiped. With a missing name the field is left as
    // it is, so only the name has to be added.
    std::string password(password_);
    // Nothing is checked without a name: the typed password waits for it.
    if (!NameMissing(name_)) std::memset(password_, 0, sizeof password_);
    close = Unlock(std::string(name_), std::move(password));
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"), ImVec2(width, 0)) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
    Cancel();
    close = true;
  }
  // Reached by Unlock and by Cancel, so a password typed but not submitted is wiped too.
  if (close) {
    std::memset(password_, 0, sizeof password_);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace lumetra
