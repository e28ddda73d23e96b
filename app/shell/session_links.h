#pragma once
// What ties the shell to its project session: the listeners that follow each
// open and close (the shell's own state and the stereo panel).
#include "app/shell/app_shell.h"

namespace lumetra {

class AppShell::ShellSessionListener : public project::SessionListener {
 public:
  explicit ShellSessionListener(AppShell& shell) : shell_(shell) {}
  void ProjectOpened(const project::Qv3dProject& project) override;
  void ProjectClosed(const std::filesystem::path& folder) override;

 private:
  AppShell& shell_;
};

}  // namespace lumetra
