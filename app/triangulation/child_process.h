#pragma once
// A console program started in the background: its standard output and
// standard error read together on a reader thread and queued as complete
// lines, its exit code, and a finished flag set after the exit code.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::triangulation {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends a program still running (as Terminate) and joins the reader.
  ~ChildProcess();

  // Starts argv (argv[0] a path or a name looked up in PATH); `lowPriority`
  // runs it below normal priority. False with the reason when it did not start.
  bool Start(const std::vector<std::string>& argv, bool lowPriority, std::string* error);

  // The complete lines read since the last call, oldest first (a last line
  // without its line feed comes once the program has ended).
  std::deque<std::string> TakeLines();
  bool Finished() const { return finished_.load(); }
  // Valid once Finished(): the exit status (128 + n when ended by signal n).
  int ExitCode() const { return exitCode_; }
  // Ends the program (it then counts as exit code 3); only for the end of the
  // main program, never to cancel a run.
  void Terminate() { terminate_.store(true); }

 private:
  void AddOutput(const char* data, std::size_t size);

  std::thread reader_;
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::string partial_;
  std::atomic<bool> terminate_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  int exitCode_ = -1;
};

}  // namespace lumetra::triangulation
