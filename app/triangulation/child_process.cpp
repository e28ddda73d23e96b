#include "app/triangulation/child_process.h"

#include <string_view>
#include <utility>

#include "base/process.h"

namespace lumetra::triangulation {

ChildProcess::~ChildProcess() {
  terminate_.store(true);
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::AddOutput(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      lines_.push_back(std::move(partial_));
      partial_.clear();
    } else {
      partial_.push_back(c);
    }
  }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool lowPriority, std::string* error) {
  if (argv.empty() || reader_.joinable()) {
    if (error) *error = "nothing to start";
    return false;
  }
  base::ProcessOptions options;
  // Below normal priority through the system's nice, so that the window
  // program stays responsive while the run takes every core.
  if (lowPriority) options.argv = {"nice", "-n", "10"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.stdoutMode = base::ChildStream::kCollect;
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 4096;
  options.cancelled = [this] { return terminate_.load(); };
  options.onOutput = [this](std::string_view piece, bool) { AddOutput(piece.data(), piece.size()); };

  // A program that cannot be started ends at once: its reason comes as the
  // last output line and the exit code is 127.
  reader_ = std::thread([this, options] {
    const base::ProcessResult result = base::RunProcess(options);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
      partial_.clear();
      if (!result.started) lines_.push_back(result.error);
    }
    exitCode_ = !result.started ? 127 : (result.cancelled ? 3 : result.ShellStatus());
    started_.store(result.started);
    finished_.store(true);
  });
  return true;
}

std::deque<std::string> ChildProcess::TakeLines() {
  std::deque<std::string> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  taken.swap(lines_);
  return taken;
}

}  // namespace lumetra::triangulation
