// A modal job for the shell's tests: its work waits until the test lets it end.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/foundation/background_job.h"

namespace lumetra {

inline std::unique_ptr<BackgroundJob> BlockedJob(std::atomic<bool>& release, std::atomic<bool>* completed = nullptr) {
  return std::make_unique<BackgroundJob>(
      "job",
      [&release](BackgroundJob::Progress&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return BackgroundJob::Result{true, "", 0};
      },
      [completed](const BackgroundJob::Result&) {
        if (completed) completed->store(true);
      });
}

}  // namespace lumetra
