// The shell's part of the operator's support: the support dialog, the
// question about crash reports left by an earlier run, and the release check
// with its update window.
#include "app/shell/app_shell.h"
#include "app/shell/program_main.h"
#include "app/support/crash_report_sender.h"
#include "app/support/support_dialog.h"

namespace lumetra {

void AppShell::SupportStep() {
  DrawSupportDialog(DrawingReady() ? ProjectFolder() : std::filesystem::path());
  // Runs without stored settings (the self-tests) ask no web service.
  if (!settingsPersistent) return;
  if (!releaseChecker) releaseChecker = std::make_unique<ReleaseChecker>(ProgramVersion(), MainProductProfile());
  releaseChecker->StartCheck(CrashReportServiceBase());
  releaseChecker->DrawUpdatePanel([this] { QuitForUpdate(); });
}

void AppShell::CrashReportStep() {
  crashPrompt.Draw(settings, settingsPersistent, [this](const char* reason) { SaveSettings(reason); });
}

void AppShell::DrawUpdateBadge() {
  if (releaseChecker) releaseChecker->DrawUpdateBadge();
}

}  // namespace lumetra
