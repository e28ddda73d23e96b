/*
 * Keeps one modal question on screen for as many frames as its answer takes, and turns that answer
 * into a call on the sender or on the report folder. The first Draw that is allowed to look counts
 * the pending reports; it then starts the sender at once or raises asked_, and asked_ decides in
 * later frames whether the popup is drawn. Either button, or a dismissal, lowers it.
 */
#include "app/support/crash_report_prompt.h"

#include <imgui.h>

#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/support/crash_report_sender.h"
#include "app/support/crash_reports.h"

void CrashReportPrompt::Draw(lumetra::AppSettings& settings, bool persistent,
                             const std::function<void(const char*)>& saveSettings) {
  if (!checked_ && (persistent || forced_)) {
    checked_ = true;
    count_ = CountPendingCrashReports();
    // Being forced comes before the count and the setting, so the question appears even with 0
    // reports pending.
    if (forced_) {
      asked_ = true;
    } else if (count_ > 0) {
      if (settings.crashReportsAutoSend) {
        LogInfo("[crash-report] %u to send, without asking (the operator's choice)", count_);
        StartCrashReportSender(CrashReportServiceBase());
      } else {
        asked_ = true;
      }
    }
  }
  // ImGui closes a popup only between its Begin and End, so it is begun once more just for that.
  // Standing after the look, this also wins over a Force made before the same Draw.
  if (dismiss_) {
    dismiss_ = false;
    forced_ = false;
    asked_ = false;
    if (ImGui::IsPopupOpen("##lmtr_crash_report") &&
        ImGui::BeginPopupModal("##lmtr_crash_report", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  if (!asked_) return;
  if (!ImGui::IsPopupOpen("##lmtr_crash_report")) ImGui::OpenPopup("##lmtr_crash_report");
  if (!ImGui::BeginPopupModal("##lmtr_crash_report", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  const float em = ImGui::GetFontSize();
  ImGui::PushTextWrapPos(30 * em);
  ImGui::TextUnformatted(Translate("lmtr.crash.title"));
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.crash.body"));
  ImGui::PopTextWrapPos();
  ImGui::Checkbox(Translate("lmtr.crash.always"), &always_);
  if (ImGui::Button(Translate("lmtr.crash.send"), ImVec2(8 * em, 0))) {
    // The tick counts only together with this button; the other one leaves the setting as it was.
    if (always_) {
      settings.crashReportsAutoSend = true;
      if (saveSettings) saveSettings("crash reports sent without asking");
    }
    LogInfo("[crash-report] the operator sends %u", count_);
    StartCrashReportSender(CrashReportServiceBase());
    asked_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.crash.dont"), ImVec2(8 * em, 0))) {
    LogInfo("[crash-report] the operator does not send them: kept on this computer");
    KeepPendingCrashReports();
    asked_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
