/*
 * Writes the progress lines for programs and people, and watches for the cancel file. The watcher
 * looks once on the caller's thread, then repeatedly on its own; the two sides share only the
 * atomic cancel and stop flags while it runs.
 */
#include "tools/trianor/console.h"

#include <optional>

#include <cstdarg>
#include <system_error>

namespace lumetra::at {

void PrintLine(std::FILE* out, const std::string& text) {
  std::string line = text;
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
  // Flushed per line so that a reader on a pipe sees progress at once.
  std::fflush(out);
}

double ProgressPrinter::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

bool ProgressPrinter::ItalianLineDue(const std::string& key, int done, int total) {
  // About ten lines per stage: a total of 25 gives step 2, and 25 itself is printed as the last
  // item. Totals under 20 give step 1, which also keeps the modulo from dividing by zero.
  const int step = total / 10 >= 2 ? total / 10 : 1;
  const bool due = key != previousKey_ || total <= 0 || done == total || done % step == 0;
  previousKey_ = key;
  return due;
}

void ProgressPrinter::Progress(const std::string& key, int done, int total, const std::string& text) {
  char head[64];
  std::snprintf(head, sizeof head, " %d %d ", done, total);
  PrintLine(out_, "PROGRESS " + key + head + text);
  if (ItalianLineDue(key, done, total)) {
    char counts[64], tail[64];
    std::snprintf(counts, sizeof counts, " %d/%d ", done, total);
    std::snprintf(tail, sizeof tail, " (%.0f s)", Seconds());
    PrintLine(out_, "avanzamento: " + key + counts + text + tail);
  }
}

namespace {

void Poll(const std::filesystem::path& file, std::atomic<bool>* cancel) {
  // The error_code form does not throw on a file system error; such a look counts as no file.
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!ec && std::filesystem::exists(status)) cancel->exchange(true);
}

}  // namespace

CancelWatcher::CancelWatcher(std::filesystem::path file, std::atomic<bool>* cancel, std::function<void()> overdue,
                             std::chrono::milliseconds grace)
    : file_(std::move(file)), cancel_(cancel), overdue_(std::move(overdue)), grace_(grace) {
  // The first look happens before the run starts, so that a file that is
  // already there cancels the run at its first check, however busy the machine.
  Poll(file_, cancel_);
  started_ = thread_.Start("cancel watcher", [this] {
    using clock = std::chrono::steady_clock;
    // When the loop first saw the flag set, whoever set it. From then on it looks every 20 ms
    // instead of 300, to time the grace period more closely.
    std::optional<clock::time_point> cancelledAt;
    while (!stop_.load()) {
      const auto deadline = clock::now() + std::chrono::milliseconds(cancelledAt ? 20 : 300);
      // Sleep in short slices so that Stop() is noticed quickly.
      while (!stop_.load() && clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stop_.load()) break;
      Poll(file_, cancel_);
      if (!overdue_ || !cancel_->load()) continue;
      if (!cancelledAt) cancelledAt = clock::now();
      if (clock::now() - *cancelledAt >= grace_) {
        overdue_();
        // Emptied so that later rounds skip the action.
        overdue_ = nullptr;
      }
    }
  });
}

CancelWatcher::~CancelWatcher() { Stop(); }

void CancelWatcher::Stop() {
  stop_.exchange(true);
  thread_.Join();
}

}  // namespace lumetra::at
