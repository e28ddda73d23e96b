#pragma once
// The protection panel opened from a welcome card: sets, updates or removes a
// project's password and names its operator. Protection is soft: it gates
// opening in the program only; the files are not encrypted. The panel holds
// its own copy of the project read from disk, never the open one; passwords
// typed here are wiped as soon as they are used.
#include <filesystem>
#include <optional>
#include <string>

#include "project/storage.h"

namespace lumetra {

class ProjectSecurityPanel {
 public:
  // Reads the project for the panel; false (and a log line) when it cannot be
  // read. The caller opens the panel, after the password prompt when the
  // project is protected.
  bool Load(const std::filesystem::path& path);
  bool Protected() const;

  // Draws the panel while it is open; true on the frame on which a password
  // was set or removed.
  bool Draw();

  // The panel's buttons, for the window and for tests.
  bool Enable();  // set or update the password; false with `error`
  bool Remove();  // remove it when the current password is typed; false with `error`
  // Closes the panel, forgets the project and wipes the password fields.
  void Reset();

  std::optional<project::Qv3dProject> project;
  bool open = false;
  char operatorInput[128] = {};
  char passwordInput[128] = {};
  char confirmInput[128] = {};
  std::string error;  // translation key of the last refusal; empty when none

 private:
  void WipePasswords();
  bool SaveOrRestore(const project::ProjectManifest& before, bool set);
  bool justAppeared_ = false;
};

}  // namespace lumetra
