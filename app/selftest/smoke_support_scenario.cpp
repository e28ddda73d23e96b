/*
 * Runs the support dialog, the package it builds and the crash-report upload as a sequence of
 * phases inside the running program, on made-up data under the work folder. Step does at most one
 * phase's work per call and counts the calls in frameCount, which NextPhase sets back to 0, so the
 * waits within a phase are measured in steps. Report logs each check and counts the failures;
 * Finish turns that count into the verdict. The data and the two folder overrides must be in place
 * before the dialog opens.
 */
#include "app/selftest/smoke_support_scenario.h"

#include <fstream>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/support/crash_report_sender.h"
#include "app/support/crash_reports.h"
#include "app/support/support_dialog.h"
#include "app/support/support_package.h"
#include "project/archive.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(120);
constexpr const char* kComment = "Prova nascosta: lo stereo resta indietro al bordo.";

// Truncates what an earlier run left. Text mode lets Windows write each newline as CR LF; binary
// mode writes the dump's bytes as given.
void WriteText(const fs::path& path, const std::string& text, bool binary = false) {
  std::ofstream out(path, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
  out << text;
}

std::string MadeUpReport() {
  const std::string id = kSmokeReportName;
  return "reportId=" + id +
         "\n"
         "kind=lumetra-crash\n"
         "softwareVersion=Lumetra smoke\n"
         "timestampUtc=2026-10-28T12:00:00Z\n"
         "exceptionName=0xC0000005 at 0000000000000000\n"
         "os=Windows smoke\n"
         "--- log (end) ---\n"
         "12:00:00.000 ERROR [crash] smoke\n";
}

}  // namespace

// The time limit runs from construction, not from the first Step.
SupportSelfCheck::SupportSelfCheck(fs::path folderIn, std::string server)
    : folder(std::move(folderIn)), serverAddress(std::move(server)), startTime(std::chrono::steady_clock::now()) {
  ignoresPictureFailures = false;
}

void SupportSelfCheck::Report(const std::string& name, bool passed, const std::string& detail) {
  LogInfo("[smoke-support] %s %s%s%s", passed ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
          detail.c_str());
  if (!passed) ++failures;
}

bool SupportSelfCheck::Finish() {
  finished = true;
  verdict = failures == 0;
  return true;
}

void SupportSelfCheck::NextPhase(std::int32_t next) {
  phase = next;
  frameCount = 0;
}

void SupportSelfCheck::WriteMadeUpData() {
  const fs::path settings = folder / "settings";
  std::error_code ec;
  fs::create_directories(settings / "crash" / "pending", ec);
  WriteText(settings / "Lumetra.log", "12:00:00.000 INFO  === Lumetra smoke log\n");
  WriteText(settings / "Lumetra.prev.log", "11:00:00.000 INFO  === the previous session\n");
  WriteText(settings / "settings.json", "{ \"uiLanguage\": \"it\" }\n");
  WriteText(settings / "crash" / "pending" / (std::string(kSmokeReportName) + ".txt"), MadeUpReport());
  WriteText(settings / "crash" / "pending" / (std::string(kSmokeReportName) + ".dmp"), "MDMP smoke dump", true);
  // From here the support and crash code work on the made-up folders. This class does not undo the
  // overrides; the unit test clears them itself.
  SetSupportDataFolderOverride(settings);
  SetCrashFolderOverride(settings / "crash");
}

void SupportSelfCheck::CheckPackage() {
  const std::string packageText = SupportPackagePath();
  fs::path package;
  // The path conversion can throw; the empty path left behind then fails the checks below instead
  // of ending the program.
  try {
    package = PathFromUtf8(packageText);
  } catch (const std::exception&) {
  }
  std::error_code ec;
  Report("package written", !SupportPackageFailed() && !package.empty() && fs::is_regular_file(package, ec),
         packageText);
  Report("package beside the made-up folder, not in Documents", package.parent_path() == folder / "pacchetto");
  // The last entry spells out kSmokeReportName, so the two must change together.
  const char* entries[] = {"finestra.png", "Lumetra.log", "Lumetra.prev.log", "settings.json",
                           "computer.txt", "commento.txt", "crash/lmtr-20261028-120000-1.txt"};
  std::string comment, picture;
  for (const char* entry : entries) {
    std::string bytes;
    const bool read = !package.empty() && project::ReadArchiveEntry(package, entry, bytes) && !bytes.empty();
    Report(std::string("package holds ") + entry, read, read ? std::to_string(bytes.size()) + " bytes" : std::string());
    if (std::string(entry) == "commento.txt") comment = bytes;
    if (std::string(entry) == "finestra.png") picture = bytes;
  }
  Report("the comment is the operator's", comment.find("al bordo") != std::string::npos);
  // The size is tested first because compare throws out_of_range when it starts past the end of an
  // empty string. The letters PNG stand at bytes 1 to 3 of the signature.
  Report("the picture is a PNG", picture.size() > 8 && picture.compare(1, 3, "PNG") == 0);
}

bool SupportSelfCheck::CheckServer() {
  if (serverAddress.empty()) {
    LogInfo("[smoke-support] no local server: the upload is not tried");
    return false;
  }
  const bool local = serverAddress.rfind("http://127.0.0.1", 0) == 0 || serverAddress.rfind("http://localhost", 0) == 0;
  Report("server on this computer", local, serverAddress);
  if (!local) return false;
  StartCrashReportSender(serverAddress);
  return true;
}

void SupportSelfCheck::CheckUpload() {
  int sent = 0, failed = 0;
  GetCrashReportSenderStatus(&sent, &failed, nullptr);
  Report("crash report accepted by the server", sent == 1 && failed == 0,
         "sent " + std::to_string(sent) + ", failed " + std::to_string(failed));
  const fs::path crash = folder / "settings" / "crash";
  const std::string id = kSmokeReportName;
  std::error_code ec;
  // Moved means that both files are in sent and the text is gone from pending; the error_code
  // overload reports a failure without throwing.
  Report("report moved to crash/sent", fs::exists(crash / "sent" / (id + ".txt"), ec) &&
                                           fs::exists(crash / "sent" / (id + ".dmp"), ec) &&
                                           !fs::exists(crash / "pending" / (id + ".txt"), ec));
}

// Returns true on the call that ends the run; later calls do nothing and return false.
bool SupportSelfCheck::Step(AppShell& shell) {
  if (finished) return false;
  screenshotRequest.clear();
  ++frameCount;
  switch (phase) {
    case 0:
      WriteMadeUpData();
      OpenSupportDialog();
      NextPhase(1);
      break;
    case 1:
      if (frameCount == 20) {
        screenshotRequest = (folder / "1_dialog.bmp").string();
        NextPhase(2);
      }
      break;
    case 2:
      // The picture request of phase 1 is cleared when the next step starts, and one more step
      // passes before the dialog is acted on.
      if (frameCount == 2) {
        RequestSupportPackage(kComment);
        NextPhase(3);
      }
      break;
    case 3:
      // After 60 steps without an answer the checks run anyway and report the package as missing.
      if (!SupportPackagePath().empty() || SupportPackageFailed() || frameCount > 60) {
        CheckPackage();
        NextPhase(4);
      }
      break;
    case 4:
      if (frameCount == 15) {
        screenshotRequest = (folder / "2_created.bmp").string();
        NextPhase(5);
      }
      break;
    case 5:
      if (frameCount == 2) {
        CloseSupportDialog();
        shell.support.CrashPrompt().Force();
        NextPhase(6);
      }
      break;
    case 6:
      if (frameCount == 20) {
        screenshotRequest = (folder / "3_crash_question.bmp").string();
        NextPhase(7);
      }
      break;
    case 7:
      shell.support.CrashPrompt().Dismiss();
      // Without a server on this computer the run ends here with the verdict so far.
      if (!CheckServer()) return Finish();
      NextPhase(8);
      break;
    case 8: {
      bool running = true;
      GetCrashReportSenderStatus(nullptr, nullptr, &running);
      if (!running || frameCount > 1200) {
        CheckUpload();
        return Finish();
      }
      break;
    }
    default:
      return Finish();
  }
  // Tested after the phase's work, so a step that finishes the run is not failed for time.
  if (std::chrono::steady_clock::now() - startTime > kTimeLimit) {
    Report("finished in time", false);
    return Finish();
  }
  return false;
}

}  // namespace lumetra::selftest
