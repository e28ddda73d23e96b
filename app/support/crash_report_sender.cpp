/*
 * Turns each pending report into a JSON request and posts them one after another on a single
 * process-wide worker. Starting a run raises the running flag before the thread exists, and the
 * loop lowers it as its last step; the flags and counters that both sides read are atomics in
 * g_sender. Start and Stop touch the worker itself without a lock, so calls to them must not
 * overlap. A report leaves "pending" only after a 2xx answer, which is what makes a later run try
 * the others again.
 */
#include "app/support/crash_report_sender.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"

#include "app/foundation/log.h"
#include "app/foundation/product_profile.h"
#include "app/support/crash_handler.h"
#include "app/support/crash_reports.h"
#include "app/support/http_client.h"
#include "base/text.h"
#include "base/read_file.h"
#include "base/worker.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 10;
constexpr uintmax_t kMaxMinidump = 0xA00000;  // 10,485,760 bytes
constexpr int kTimeoutMs = 8000;

struct SenderState {
  lumetra::base::Worker worker;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<int> sent{0};
  std::atomic<int> failed{0};
};
SenderState g_sender;

// The file's bytes; empty when it cannot be opened.
std::string ReadWholeFile(const fs::path& path) {
  std::string bytes;
  if (!lumetra::base::ReadFile(path, bytes)) return {};
  return bytes;
}

void RunCrashReportSender(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  int attempts = 0;
  for (const fs::path& report : ListPendingCrashReports()) {
    // The stop flag is looked at only between reports, so a caller of StopCrashReportSender also
    // waits for the request in flight.
    if (g_sender.stop.load() || attempts >= kMaxAttempts) break;
    // Tries are counted, not successes: a report refused with 500 uses up one of the ten.
    ++attempts;
    const std::string body = BuildCrashReportRequest(report);
    const HttpResponse answer = HttpClient(kTimeoutMs, MainProductProfile().userAgent).PostJson(base + "/api/crash-report", body);
    const std::string stem = report.stem().string();
    if (answer.ok && answer.status >= 200 && answer.status <= 299) {
      MoveCrashReport(report, "sent");
      ++g_sender.sent;
      LogInfo("[crash-report] sent %s", stem.c_str());
      continue;
    }
    ++g_sender.failed;
    LogInfo("[crash-report] %s not sent (HTTP %ld %s): tried again at the next start", stem.c_str(), answer.status,
            answer.error.c_str());
    // A refusal such as 500 concerns this report alone and the loop goes on to the next one.
    if (!answer.ok || answer.status == 429) break;
  }
  g_sender.running.store(false);
}

}  // namespace

std::string BuildCrashReportRequest(const fs::path& reportText) {
  const std::string text = ReadWholeFile(reportText);
  nlohmann::json request = nlohmann::json::object();
  std::string id = ReadReportField(text, "reportId");
  if (id.empty()) id = reportText.stem().string();
  request["reportId"] = id;
  request["reportKind"] = ReadReportField(text, "kind");
  request["softwareVersion"] = ReadReportField(text, "softwareVersion");
  request["timestampUtc"] = ReadReportField(text, "timestampUtc");
  request["exceptionName"] = ReadReportField(text, "exceptionName");
  request["osSummary"] = ReadReportField(text, "os");
  request["reportText"] = text;
  fs::path dump = reportText;
  dump.replace_extension(".dmp");
  std::error_code ec;
  const uintmax_t size = fs::file_size(dump, ec);
  // A missing dump sets ec and one above the limit fails the comparison; in both cases the key is
  // left out and the report text goes alone.
  if (!ec && size <= kMaxMinidump) request["minidumpBase64"] = lumetra::base::Base64Encode(ReadWholeFile(dump));
  // With the default handler dump() would throw on a log tail that is not valid UTF-8.
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void StartCrashReportSender(const std::string& serviceBase) {
  if (g_sender.running.load() || serviceBase.empty()) return;
  // An earlier run may have lowered its flag while the worker still holds its thread; that thread
  // is joined before the worker is used again.
  if (g_sender.worker.Running()) g_sender.worker.Join();
  // An earlier StopCrashReportSender leaves the flag raised, and the new run would end before its
  // first report.
  g_sender.stop.store(false);
  // Raised before the thread starts: set afterwards, it could overwrite the false of a run that
  // had already finished and block every later start.
  g_sender.running.store(true);
  const lumetra::base::Status started =
      g_sender.worker.Start("crash report", [serviceBase] { RunCrashReportSender(serviceBase); });
  // The reports wait on disk for the next run.
  if (!started) {
    LogThreadRefused("crash-report", "the sending of the crash reports", started.message());
    g_sender.running.store(false);
  }
}

void StopCrashReportSender() {
  g_sender.stop.store(true);
  if (g_sender.worker.Running()) g_sender.worker.Join();
}

void GetCrashReportSenderStatus(int* sent, int* failed, bool* running) {
  if (sent) *sent = g_sender.sent.load();
  if (failed) *failed = g_sender.failed.load();
  if (running) *running = g_sender.running.load();
}

std::string CrashReportServiceBase() {
  std::string base = MainProductProfile().serviceAddress;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}
