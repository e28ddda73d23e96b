/*
 * Sets or removes a project's password in a small window. Load opens the project package and fills
 * the operator field; the caller then sets open, and Draw shows the window and runs Enable or
 * Remove from its buttons. Both change the manifest in memory and go through SaveOrRestore, which
 * either saves and resets the panel or puts the old manifest back. The loaded project is the
 * shared state: without it nothing is drawn or changed.
 */
#include "app/shell/project_security_panel.h"

#include <imgui.h>

#include <cstring>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "project/password.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Clears the whole field first, then copies at most 127 bytes, so the text always ends in a zero
// and no rest of a longer earlier text remains.
void CopyCut(char (&field)[128], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

}  // namespace

// Starts from a reset panel, so a failed load leaves no earlier project behind. A thrown exception
// and an empty result end in the same log line with their reason. The window stays closed on
// success too: the caller decides when to set open.
bool ProjectSecurityPanel::Load(const fs::path& path) {
  Reset();
  std::string reason;
  try {
    project = project::OpenProjectPackage(path, &reason);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!project) {
    LogError("project", "cannot manage the password of %s: %s", PathText(path).c_str(), reason.c_str());
    return false;
  }
  CopyCut(operatorInput, project->manifest.job.operatorName);
  return true;
}

bool ProjectSecurityPanel::Protected() const {
  return project && project->manifest.security.Protected();
}

void ProjectSecurityPanel::WipePasswords() {
  std::memset(passwordInput, 0, sizeof passwordInput);
  std::memset(confirmInput, 0, sizeof confirmInput);
}

// Also ends every successful save, so after Enable or Remove returns true the project pointer is
// empty.
void ProjectSecurityPanel::Reset() {
  open = false;
  project.reset();
  WipePasswords();
  error.clear();
}

// The checks of the fields come before any change and leave the typed text in place to be
// corrected. Only the later failures wipe the passwords.
bool ProjectSecurityPanel::Enable() {
  if (!project) return false;
  if (passwordInput[0] == '\0') {
    error = "job_report.sec.err_empty";
    return false;
  }
  if (std::strcmp(passwordInput, confirmInput) != 0) {
    error = "job_report.sec.err_mismatch";
    return false;
  }
  if (operatorInput[0] == '\0') {
    error = "job_report.sec.err_operator";
    return false;
  }
  // Copied before both the security record and the operator's name change, so a failed save takes
  // back the two together.
  const project::ProjectManifest before = project->manifest;
  if (!project::SetProjectPassword(project->manifest.security, passwordInput)) {
    error = "lmtr.sec.err_random";  // never protect with an empty salt
    WipePasswords();
    return false;
  }
  project->manifest.job.operatorName = operatorInput;
  return SaveOrRestore(before, true);
}

// The password field serves here as the current password; the confirmation is not looked at.
bool ProjectSecurityPanel::Remove() {
  if (!Protected()) return false;
  // A reference into the manifest, so the assignment below removes the protection from the loaded
  // project itself.
  project::ProjectSecurity& security = project->manifest.security;
  if (!project::CheckProjectPassword(security, passwordInput)) {
    error = "job_report.sec.err_current";
    WipePasswords();
    return false;
  }
  const project::ProjectManifest before = project->manifest;
  security = project::ProjectSecurity{};
  return SaveOrRestore(before, false);
}

// A save that fails keeps the panel open with the reason and the project's
// record as it is on disk.
bool ProjectSecurityPanel::SaveOrRestore(const project::ProjectManifest& before, bool set) {
  if (!project->Save()) {
    LogError("project", "cannot save the password of %s", project->manifest.name.c_str());
    project->manifest = before;
    error = "lmtr.sec.err_save";
    WipePasswords();
    return false;
  }
  // The name is logged before Reset, which releases the project it is read from.
  if (set) {
    LogInfo("[project] password set: %s", project->manifest.name.c_str());
  } else {
    LogInfo("[project] password removed: %s", project->manifest.name.c_str());
  }
  Reset();
  return true;
}

bool ProjectSecurityPanel::Draw() {
  // Noted while the window is hidden, so the next showing centres it again even if the operator
  // had moved it.
  if (!open || !project) {
    justAppeared_ = true;
    return false;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiCond when = justAppeared_ ? ImGuiCond_Always : ImGuiCond_Appearing;
  justAppeared_ = false;
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                          when, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(430, 0), when);
  // The id after ### stays the same when the language changes the title, so ImGui keeps treating
  // it as one window.
  const std::string title = std::string(Translate("panel.project_security")) + "###welcome_security";
  bool keepOpen = true;
  bool changed = false;
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse;
#ifdef IMGUI_HAS_DOCK
  flags |= ImGuiWindowFlags_NoDocking;  // a window of its own, never docked into the panels
#endif
  if (ImGui::Begin(title.c_str(), &keepOpen, flags)) {
    // Read once before the buttons: Enable may release the project or change its protection
    // halfway through the frame, and the display should stay consistent until the next one.
    const bool isProtected = Protected();
    ImGui::TextUnformatted(project->manifest.name.c_str());
    if (isProtected) {
      ImGui::TextColored(ImVec4(0.6f, 0.9f, 0.6f, 1), "%s", Translate("job_report.sec.status_protected"));
    } else {
      ImGui::TextDisabled("%s", Translate("job_report.sec.status_none"));
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
    ImGui::TextUnformatted(Translate("job_report.sec.soft"));
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::InputText(Translate("job_report.sec.user"), operatorInput, sizeof operatorInput);
    ImGui::InputText(Translate("job_report.sec.password"), passwordInput, sizeof passwordInput,
                     ImGuiInputTextFlags_Password);
    ImGui::InputText(Translate("job_report.sec.confirm"), confirmInput, sizeof confirmInput,
                     ImGuiInputTextFlags_Password);
    if (!error.empty()) ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1), "%s", Translate(error.c_str()));
    ImGui::Separator();
    if (ImGui::Button(Translate("job_report.sec.enable"), ImVec2(140, 0))) changed = Enable();
    ImGui::SameLine();
    ImGui::BeginDisabled(!isProtected);
    // After a successful Enable the panel is already reset, so Remove is skipped and cannot
    // overwrite the result with false.
    if (ImGui::Button(Translate("job_report.sec.remove"), ImVec2(140, 0)) && !changed) changed = Remove();
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The project is gone after this, so nothing below may read it.
    if (ImGui::Button(Translate("common.close"), ImVec2(90, 0))) Reset();
  }
  ImGui::End();
  // Begin clears keepOpen when the cross in the title bar is clicked. Reset can run twice in a
  // frame without harm.
  if (!keepOpen) Reset();
  return changed;
}

}  // namespace lumetra
