#pragma once
// One long piece of work on a worker thread of its own, with a modal progress
// window on the user-interface thread until it is done. The owner holds the job
// through a unique pointer and calls Draw once per frame; when Draw returns true
// the completion has run (on the user-interface thread) and the owner destroys
// the job. There is no cancel: destroying a job early waits for its work to end,
// and its completion never runs.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/worker.h"

class BackgroundJob {
 public:
  struct Result {
    bool ok = false;
    std::string message;  // for the operator
    int value = 0;        // a count or code, the job's own
  };

  // Shared by the work function (writes) and the window (reads).
  class Progress {
   public:
    // fraction: 0..1; negative when there is no measure (an indeterminate bar).
    void Set(const std::string& status, float fraction);
    // A second line under the bar; also written to the log as an INFO line.
    void Detail(const std::string& text);

   private:
    friend class BackgroundJob;
    std::mutex mutex_;
    std::string status_;
    std::string detail_;
    std::atomic<float> fraction_{-1.0f};
  };

  using Work = std::function<Result(Progress&)>;
  using Completion = std::function<void(const Result&)>;

  // Starts the worker at once. When the system cannot start its thread the
  // work never runs: the job is done at once with ok false and the message
  // "lmtr.thread.refused". An exception escaping the work becomes ok false
  // with the message "unexpected exception: <what>" (value as it was).
  BackgroundJob(std::string title, Work work, Completion completion);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Inside an interface frame: shows the progress window while the work runs
  // (false); once it is done, joins the worker, runs the completion and gives true.
  bool Draw();

  // True once the work has ended (its result is final).
  bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  void Run(Work work);

  std::string title_;
  Completion completion_;
  Progress progress_;
  Result result_;
  std::atomic<bool> done_{false};
  lumetra::base::Worker worker_;
};
