#pragma once
// A protected project's password prompt and the protection panel of a welcome
// card. The prompt checks the operator's name and the password against the
// manifest's salted hash before anything is opened, and wipes the typed
// password as soon as it is checked; the panel asks for the password first
// when the project is protected.
#include <filesystem>
#include <functional>
#include <string>

#include "app/shell/project_security_panel.h"
#include "project/storage.h"

namespace lumetra {

class ProjectProtection {
 public:
  struct Host {
    // The password typed for an open, kept for that open only.
    std::function<void(const std::string& password)> keepPassword;
    // Opens the project as that operator (after the unsaved-changes question).
    std::function<void(const std::filesystem::path& folder, const std::string& name)> open;
    // A password was set or removed from the panel.
    std::function<void()> changed;
  };
  explicit ProjectProtection(Host host) : host_(std::move(host)) {}

  // Asks for the password of a protected project before it is opened.
  // The prompt shows the project's name and starts with its stored operator.
  void AskToOpen(const std::filesystem::path& folder, const project::ProjectManifest& manifest);
  // The protection panel of a project; after the password prompt when it is protected.
  void OpenPanel(const std::filesystem::path& path);
  // The prompt and the panel, once per frame.
  void Draw();

  // The prompt's buttons: Unlock with the name and password typed (false
  // while the prompt stays, with its message), and Cancel.
  bool Unlock(const std::string& name, std::string password);
  void Cancel();
  // The prompt opens on the next frame.
  bool PromptWaiting() const { return requested_; }
  // The prompt guards the panel rather than an open.
  bool GuardsPanel() const { return static_cast<bool>(continuation_); }

  ProjectSecurityPanel& Panel() { return panel_; }
  // The prompt's name field as it stands, whether a password is typed in it,
  // and the project folder it is for.
  const char* NameField() const { return name_; }
  bool PasswordTyped() const { return password_[0] != '\0'; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  void Ask(const std::filesystem::path& folder, const project::ProjectManifest& manifest);
  void DrawPrompt();

  Host host_;
  ProjectSecurityPanel panel_;
  std::filesystem::path folder_;
  project::ProjectSecurity security_;
  std::string projectName_;
  std::string operatorName_;  // the manifest's operator, the name field's first text
  char name_[128] = {};
  char password_[128] = {};  // as the panel's field: a password is cut alike when set and when checked
  std::string message_;  // translation key of the last refusal
  bool requested_ = false;
  bool retry_ = false;  // the keyboard back to the password field
  // Set while the prompt guards the panel: called with the folder and the
  // name after a correct password, or on Cancel.
  std::function<void(const std::filesystem::path&, const std::string&)> continuation_;
  std::function<void()> cancelled_;
};

}  // namespace lumetra
