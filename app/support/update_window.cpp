// The update window and the menu-bar badge of the release check.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/support/desktop_open.h"
#include "app/support/installer_launch.h"
#include "app/support/release_check.h"
#include "base/text.h"

namespace {

const ImVec4 kHeadline(0.48f, 0.74f, 1.0f, 1.0f);
const ImVec4 kVersions(0.72f, 0.75f, 0.80f, 1.0f);
const ImVec4 kPageOnly(0.58f, 0.61f, 0.66f, 1.0f);
const ImVec4 kFailure(1.0f, 0.5f, 0.42f, 1.0f);
const ImVec4 kReady(0.52f, 0.86f, 0.55f, 1.0f);
const ImVec4 kMain(0.16f, 0.52f, 0.24f, 1.0f), kMainHover(0.2f, 0.62f, 0.29f, 1.0f), kMainDown(0.13f, 0.44f, 0.2f, 1.0f);
const ImVec4 kBadgeReady(0.16f, 0.52f, 0.24f, 1.0f);
const ImVec4 kBadgeAvailable(0.62f, 0.44f, 0.08f, 1.0f);

const char* Severity(const ReleaseInfo& info) { return info.severity.empty() ? "recommended" : info.severity.c_str(); }

std::string Trimmed(const std::string& s) { return std::string(lumetra::base::TrimChars(s, " \t\r")); }

// The main button of the offer; *top receives its top, where the buttons beside it line up.
bool MainButton(const char* label, float* top) {
  const float em = ImGui::GetFontSize();
  *top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Button, kMain);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kMainHover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kMainDown);
  const bool pressed = ImGui::Button(label, ImVec2(15 * em, 2.3f * em));
  ImGui::PopStyleColor(3);
  return pressed;
}

// A further button on the main button's line, centred on it however many
// stand before it.
bool FurtherButton(const char* label, float mainTop) {
  const float em = ImGui::GetFontSize();
  ImGui::SameLine();
  const float normal = ImGui::GetFrameHeight();
  ImGui::SetCursorPosY(mainTop + (2.3f * em - normal) / 2);
  return ImGui::Button(label);
}

}  // namespace

void ReleaseChecker::DrawUpdatePanel(const std::function<void()>& exitRequest) {
  if (!Done()) return;
  if (!outcomeLogged) {
    outcomeLogged = true;
    if (info.updateAvailable) {
      panelOpen = true;
      LogInfo("[update] update available: Lumetra %s (installed %s, severity %s, %s)", info.version.c_str(),
              installedVersion_.c_str(), Severity(info),
              info.InstallerOffered() ? "one-click installer" : "download page only");
    } else if (!info.error.empty()) {
      LogInfo("[update] update check: %s", info.error.c_str());
    } else {
      LogInfo("[update] Lumetra %s is the latest version", installedVersion_.c_str());
    }
  }
  if (!info.updateAvailable) return;
  const DownloadState state = download.State();
  if (state == DownloadState::Ready && !readyHandled) {
    readyHandled = true;
    ScheduleInstallerAtExit(download.InstallerPath());
    LogInfo("[update] installer verified, Lumetra closes and installs %s", info.version.c_str());
    if (exitRequest) exitRequest();
  }
  if (state == DownloadState::Failed && !failureLogged) {
    failureLogged = true;
    LogError("update", "%s", download.Error().c_str());
  }
  if (!panelOpen) return;
  const char* id = "###lmtr_release_update";
  const std::string title = std::string(Translate("lmtr.update.title_recommended")) + id;
  if (!ImGui::IsPopupOpen(title.c_str())) {
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
    ImGui::OpenPopup(title.c_str());
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float em = ImGui::GetFontSize();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(viewport->WorkSize.x - 2 * em, 36 * em), 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  DrawUpdateContent(exitRequest);
  ImGui::EndPopup();
}

void ReleaseChecker::DrawUpdateContent(const std::function<void()>& exitRequest) {
  ImGui::PushTextWrapPos(0);
  ImGui::SetWindowFontScale(1.45f);
  ImGui::PushStyleColor(ImGuiCol_Text, kHeadline);
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.update.headline_recommended", info.version.c_str()));
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::Spacing();
  ImGui::TextWrapped("%s", Translate("lmtr.update.why_recommended"));
  ImGui::Spacing();
  ImGui::TextColored(kVersions, "%s",
                     TranslateFormat("lmtr.update.versions", installedVersion_.c_str(), info.version.c_str()));
  if (!info.releaseNotes.empty()) {
    ImGui::Spacing();
    ImGui::TextUnformatted(TranslateFormat("lmtr.update.changes", installedVersion_.c_str()));
    // As high as the notes were on the last frame, scrolling past a third of the screen.
    const float maxHeight = 0.32f * ImGui::GetMainViewport()->WorkSize.y;
    const float height = notesHeight_ > 0 ? std::min(notesHeight_, maxHeight) : ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("##update_notes", ImVec2(0, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
      DrawReleaseNotes();
      const ImGuiWindow* box = ImGui::GetCurrentWindow();
      notesHeight_ = box->DC.CursorMaxPos.y - box->DC.CursorStartPos.y + 2 * box->WindowPadding.y;
    }
    ImGui::EndChild();
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  const DownloadState state = download.State();
  if (state == DownloadState::Downloading || state == DownloadState::Verifying) {
    const double progress = download.Progress();
    if (state == DownloadState::Verifying) {
      IndeterminateProgressBar(ImVec2(-1, 0), Translate("lmtr.update.verifying"));
    } else {
      const double mb = double(download.DownloadedBytes()) / 1048576.0;
      if (progress >= 0)
        ImGui::ProgressBar(float(progress), ImVec2(-1, 0),
                           TranslateFormat("lmtr.update.downloading", mb, double(download.TotalBytes()) / 1048576.0));
      else
        IndeterminateProgressBar(ImVec2(-1, 0), TranslateFormat("lmtr.update.downloading_unknown", mb));
    }
    ImGui::Spacing();
    if (ImGui::Button(Translate("lmtr.update.btn_cancel"))) {
      LogInfo("[update] download cancelled by the operator");
      download.Cancel();
    }
  } else if (state == DownloadState::Ready) {
    ImGui::TextColored(kReady, "%s", Translate("lmtr.update.ready_after_exit"));
    ImGui::Spacing();
    if (ImGui::Button(Translate("lmtr.update.btn_close_now")) && exitRequest) exitRequest();
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.update.btn_later"))) {
      panelOpen = false;
      ImGui::CloseCurrentPopup();
    }
  } else {
    const bool failed = state == DownloadState::Failed;
    const bool offered = info.InstallerOffered();
    if (failed) {
      ImGui::PushStyleColor(ImGuiCol_Text, kFailure);
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.update.failed", download.Error().c_str()));
      ImGui::PopStyleColor();
      ImGui::Spacing();
    } else if (!offered) {
      ImGui::TextColored(kPageOnly, "%s", Translate("lmtr.update.no_installer"));
      ImGui::Spacing();
    }
    float mainTop = 0;
    if (offered && !failed) {
      if (MainButton(Translate("lmtr.update.btn_update"), &mainTop)) StartInstallerDownload();
    } else if (offered && failed) {
      if (MainButton(Translate("lmtr.update.btn_retry"), &mainTop)) StartInstallerDownload();
      if (FurtherButton(Translate("lmtr.update.btn_open_page"), mainTop)) OpenDownloadPage();
    } else {
      if (MainButton(Translate("lmtr.update.btn_open_page"), &mainTop)) OpenDownloadPage();
    }
    const std::string later = std::string(Translate("lmtr.update.btn_later")) + "###update_later";
    if (FurtherButton(later.c_str(), mainTop)) {
      LogInfo("[update] put off by the operator (severity %s)", Severity(info));
      panelOpen = false;
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopTextWrapPos();
}

void ReleaseChecker::StartInstallerDownload() {
  failureLogged = false;
  LogInfo("[update] downloading Lumetra %s from %s", info.version.c_str(), info.installerUrl.c_str());
  download.Start(info.installerUrl, info.installerSha256, info.installerBytes,
                 InstallerSignature{info.installerSignature, profile_.updateKeyPem, info.version});
}

void ReleaseChecker::OpenDownloadPage() {
  if (info.downloadUrl.empty()) {
    LogError("update", "the server published no download page");
    return;
  }
  // Only a web page: an answer naming a file or another kind of address is not opened.
  if (info.downloadUrl.rfind("https://", 0) != 0 && info.downloadUrl.rfind("http://", 0) != 0) {
    LogError("update", "the download page is no web address: %s", info.downloadUrl.c_str());
    return;
  }
  LogInfo("[update] opening the download page %s", info.downloadUrl.c_str());
  std::string error;
  if (!OpenWithDesktop(info.downloadUrl, &error)) LogError("update", "the download page could not be opened: %s", error.c_str());
}

void ReleaseChecker::DrawReleaseNotes() const {
  bool firstHeading = true;
  std::string line;
  for (const char c : info.releaseNotes) {
    if (c == '\n' || c == ';') {
      DrawReleaseNotesLine(line, &firstHeading);
      line.clear();
    } else {
      line += c;
    }
  }
  DrawReleaseNotesLine(line, &firstHeading);
}

bool IsReleaseNotesHeading(const std::string& line) {
  unsigned a = 0, b = 0, c = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%u.%u.%u%n", &a, &b, &c, &used) != 3) return false;
  const std::string rest = line.substr(size_t(used));
  return rest.empty() || rest.rfind(" - ", 0) == 0;
}

void ReleaseChecker::DrawReleaseNotesLine(const std::string& raw, bool* firstHeading) {
  const std::string line = Trimmed(raw);
  if (line.empty()) return;
  if (IsReleaseNotesHeading(line)) {
    if (!*firstHeading) ImGui::Spacing();
    *firstHeading = false;
    ImGui::TextColored(kHeadline, "%s", line.c_str());
    return;
  }
  ImGui::Bullet();
  ImGui::TextWrapped("%s", line.c_str());
}

void ReleaseChecker::DrawUpdateBadge() {
  if (!Done() || !info.updateAvailable || panelOpen) return;
  const bool pending = IsUpdateInstallerPending();
  const ImVec4 colour = pending ? kBadgeReady : kBadgeAvailable;
  const std::string text = pending ? std::string(Translate("lmtr.update.badge_ready"))
                                   : std::string(TranslateFormat("lmtr.update.badge_recommended", info.version.c_str()));
  const std::string label = text + "###update_badge";
  const ImVec4 hover(std::min(1.0f, colour.x + 0.1f), std::min(1.0f, colour.y + 0.1f), std::min(1.0f, colour.z + 0.1f),
                     1.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hover);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  if (ImGui::Button(label.c_str())) panelOpen = true;
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered()) ShowTextTooltip(Translate("lmtr.update.badge_tip"));
}
