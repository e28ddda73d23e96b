// The shell's part of the operator's support: the support dialog, the
// question about crash reports left by an earlier run, and the release check
// with its update window.
#include "app/shell/operator_support.h"

#include "app/foundation/product_profile.h"
#include "app/foundation/settings.h"
#include "app/shell/program_main.h"
#include "app/support/crash_report_sender.h"
#include "app/support/support_dialog.h"

namespace lumetra {

void OperatorSupport::Step() {
  DrawSupportDialog(host_.projectFolder());
  // Runs without stored settings (the self-tests) ask no web service.
  if (!host_.settingsPersistent()) return;
  if (!releaseChecker_) releaseChecker_ = std::make_unique<ReleaseChecker>(ProgramVersion(), MainProductProfile());
  releaseChecker_->StartCheck(CrashReportServiceBase());
  releaseChecker_->DrawUpdatePanel(host_.quitForUpdate);
}

void OperatorSupport::CrashReportStep() {
  crashPrompt_.Draw(host_.settings(), host_.settingsPersistent(), host_.saveSettings);
}

void OperatorSupport::DrawUpdateBadge() {
  if (releaseChecker_) releaseChecker_->DrawUpdateBadge();
}

}  // namespace lumetra
