#pragma once
// densor's line protocol towards the process that started it (progress lines,
// the LAS-ready line, the enough notice) and the watching of its two flag
// files: the cancel file stops the run, the enough file closes the
// solid-surface stage with what is made so far.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/worker.h"

namespace lumetra::dense {

// One progress record of a build; the callback reads it during the call only.
struct DenseProgress {
  std::string key;
  int done = 0;
  int total = 0;
  std::string text;
};

// Process-wide requests: set by the flag-file watcher and the termination
// signals, never withdrawn.
std::atomic<bool>& CancelRequested();
std::atomic<bool>& EnoughRequested();

// Ctrl+C, a hang-up and a termination request become a cancel request, so the
// run ends as cancelled at its next check and still prints its summary.
void InstallConsoleControlHandler();

// The dense run's progress printer: a "PROGRESS" line for every record and an
// Italian "avanzamento:" line at most about once a second (always for the
// first step and the last). Not for concurrent calls.
class DenseProgressPrinter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // matcher: that of the run's options after the derived settings.
  DenseProgressPrinter(std::FILE* out, int matcher, Clock clock = {});
  void operator()(const DenseProgress& progress);

 private:
  std::FILE* out_;
  int matcher_;
  Clock clock_;
  std::string key_;
  std::chrono::steady_clock::time_point phaseStart_;
  std::chrono::steady_clock::time_point runStart_;
  std::chrono::steady_clock::time_point lastItalian_;
};

// The Italian name of a phase key.
std::string PhaseName(const std::string& key, int matcher);

void PrintOrthoProgress(std::FILE* out, int done, int total, const char* text);
// Prints for every 10th step (0 included) and the last one.
void PrintSamProgress(std::FILE* out, int done, int total);
void AnnounceLasReady(std::FILE* out, const std::filesystem::path& path);

// The flag-file watcher: polls every 300 ms whether the files exist; an empty
// path is never watched. Stop() ends and joins the thread; the destructor
// stops it too.
class FlagWatcher {
 public:
  FlagWatcher(std::FILE* out, std::filesystem::path cancelFile, std::filesystem::path enoughFile,
              std::atomic<bool>& cancel, std::atomic<bool>& enough);
  ~FlagWatcher();
  FlagWatcher(const FlagWatcher&) = delete;
  FlagWatcher& operator=(const FlagWatcher&) = delete;
  // A cancel file already there is taken at once, before the thread runs.
  // False when the thread could not be started (the run goes on unwatched).
  bool Start();
  void Stop();

 private:
  void Run();
  std::FILE* out_;
  std::filesystem::path cancelFile_;
  std::filesystem::path enoughFile_;
  std::atomic<bool>& cancel_;
  std::atomic<bool>& enough_;
  std::atomic<bool> stop_{false};
  base::Worker thread_;
};

}  // namespace lumetra::dense
