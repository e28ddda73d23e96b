#pragma once
// One console program of the suite run in the background with its standard
// output and standard error taken as lines on a reader thread of its own, so
// that the user-interface thread takes them once per frame without ever
// waiting on the pipe. The run itself goes through base's process launcher.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"

namespace lumetra::base {

class ChildProcess {
 public:
  // Exit code of a run ended by Terminate: the code of a cancelled run.
  static constexpr uint32_t kTerminatedExitCode = 3;

  static std::unique_ptr<ChildProcess> Create();
  // Joins the reader thread: the owner calls Terminate first or waits for
  // Finished, since the reader waits for the program without a time limit.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with the arguments (one vector element per argument, no
  // shell). Returns once the system has started the program or refused it:
  // false with the reason in error when it cannot be run (the record then
  // holds no line); a record is started once only.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             std::string* error);
  // The same below the normal scheduling priority.
  bool StartLowPriority(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        std::string* error);
  // Ends a running program; its exit code then reads kTerminatedExitCode.
  // Does nothing once it has finished or before a start.
  void Terminate();

  // Every complete line queued since the last call, in arrival order, without
  // terminators; never empty lines. One exchange under the queue mutex.
  std::deque<std::string> TakeLines();
  // True once the program has ended, the last writer of its output (a
  // program it started that inherited it, too) has closed it, its last line
  // is queued and the exit code stored.
  bool Finished() const { return finished.load(); }
  // Valid after Finished; 128 + n for a program ended by signal n.
  uint32_t ExitCode() const { return exitCode.load(); }
  // Valid after Finished: the signal that ended the program when nobody here
  // asked for its end (0 for an exit, and for a run ended by Terminate).
  int Signal() const { return endSignal.load(); }
  // Valid after Finished: the program's largest resident memory, 0 when not known.
  long long PeakMemoryBytes() const { return peakMemory.load(); }
  bool Started() const { return started; }

 private:
  ChildProcess() = default;
  bool StartWith(const std::filesystem::path& program, const std::vector<std::string>& arguments, bool low,
                 std::string* error);
  void ReadOutput(std::vector<std::string> argv, bool lowPriority);
  void AddPiece(std::string_view piece);
  void QueueLine(std::string line);

  Worker reader;
  std::mutex queueMutex;
  std::deque<std::string> lines;
  std::string pending;  // reader thread only
  std::atomic<bool> finished{false};
  std::atomic<uint32_t> exitCode{0};
  std::atomic<int> endSignal{0};
  std::atomic<long long> peakMemory{0};
  std::atomic<bool> terminateAsked{false};
  // Set once by the reader: empty when the program runs, else why it does not.
  std::promise<std::string> startAnswer;
  bool started = false;
};

}  // namespace lumetra::base
