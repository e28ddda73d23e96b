// The console protocol of a run: "PROGRESS key done total text" lines, the
// Italian progress lines for a person at the console, log lines, and the cancel
// watcher that turns the appearance of the cancel file into the run's cancel flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/worker.h"

namespace lumetra::at {

// Prints progress calls to a stream. Calls must come from one thread at a time.
class ProgressPrinter {
 public:
  ProgressPrinter(std::FILE* out, std::chrono::steady_clock::time_point start)
      : out_(out), start_(start) {}

  // The "PROGRESS" line on every call, the "avanzamento:" line when the key
  // changed, total <= 0, done == total or done is a multiple of the step.
  void Progress(const std::string& key, int done, int total, const std::string& text);

  // Whether the Italian line of this call is printed; updates the previous key.
  bool ItalianLineDue(const std::string& key, int done, int total);

  double Seconds() const;

 private:
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_;
  std::string previousKey_;
};

// Writes one whole line (text and a line feed) in a single write.
void PrintLine(std::FILE* out, const std::string& text);

// Polls the cancel file every 300 ms on its own thread and sets the cancel flag
// once the file exists (any type); never clears it. When the run has not
// stopped (Stop not called) within `grace` of the flag, `overdue` runs once on
// the watcher's thread: work that cannot look at the flag (one image's feature
// detection) must not keep a cancelled run alive.
class CancelWatcher {
 public:
  CancelWatcher(std::filesystem::path file, std::atomic<bool>* cancel, std::function<void()> overdue = {},
                std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
  ~CancelWatcher();  // stops and joins
  CancelWatcher(const CancelWatcher&) = delete;
  CancelWatcher& operator=(const CancelWatcher&) = delete;

  void Stop();
  // The failure when the system refused the watcher's thread: the file is then not watched.
  const base::Status& Started() const { return started_; }

 private:
  base::Status started_;
  std::filesystem::path file_;
  std::atomic<bool>* cancel_;
  std::function<void()> overdue_;
  std::chrono::milliseconds grace_;
  std::atomic<bool> stop_{false};
  base::Worker thread_;
};

}  // namespace lumetra::at
