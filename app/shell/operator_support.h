#pragma once
// The shell's part of the operator's support: the support dialog, the
// question about crash reports left by an earlier run, and the release check
// with its update window and its badge in the main menu bar.
#include <filesystem>
#include <functional>
#include <memory>

#include "app/support/crash_report_prompt.h"
#include "app/support/release_check.h"

namespace lumetra {

struct AppSettings;

class OperatorSupport {
 public:
  struct Host {
    // The project folder while its drawing is open, else empty (the support
    // dialog packs it with the reports).
    std::function<std::filesystem::path()> projectFolder;
    // The run keeps its settings; runs without (the self-tests) ask no web service.
    std::function<bool()> settingsPersistent;
    std::function<AppSettings&()> settings;
    std::function<void(const char* reason)> saveSettings;
    // The program ends for an update once the unsaved changes are settled.
    std::function<void()> quitForUpdate;
  };
  explicit OperatorSupport(Host host) : host_(std::move(host)) {}

  // The support dialog and the release check, every frame.
  void Step();
  // The question about the crash reports an earlier run left: a modal that
  // opens by itself, drawn after every window of the frame.
  void CrashReportStep();
  // Inside the main menu bar, after its last menu.
  void DrawUpdateBadge();

  CrashReportPrompt& CrashPrompt() { return crashPrompt_; }

 private:
  Host host_;
  CrashReportPrompt crashPrompt_;
  std::unique_ptr<ReleaseChecker> releaseChecker_;  // made on the first frame of a run with stored settings
};

}  // namespace lumetra
