#pragma once
// Starting other programs: an argument vector (never a shell), standard input
// from /dev/null, standard output and error collected, passed through,
// discarded or handed to the caller as they arrive, an optional time limit and
// cancel check that end the child, and the exit code or ending signal.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::base {

// What becomes of one output stream of the child.
enum class ChildStream {
  kCollect,   // kept in ProcessResult (and given to onOutput when set)
  kDiscard,   // /dev/null
  kInherit,   // the caller's own stream
  kToStdout,  // standard error only: joined into standard output
};

struct ProcessOptions {
  // argv[0] is the program; it is looked up in PATH unless it holds a '/'.
  std::vector<std::string> argv;
  // Empty: the caller's working folder.
  std::filesystem::path workingFolder;
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  ChildStream stdoutMode = ChildStream::kCollect;
  ChildStream stderrMode = ChildStream::kCollect;
  // Zero: no limit. When the time is up the child is sent SIGTERM, and SIGKILL
  // after killGrace.
  std::chrono::milliseconds timeLimit{0};
  std::chrono::milliseconds killGrace{2000};
  // Asked at least every checkInterval while the child runs (and after each
  // piece of output); true ends it as the time limit does.
  std::function<bool()> cancelled;
  // The longest wait for output before the cancel check and the time limit
  // are looked at again.
  std::chrono::milliseconds checkInterval{100};
  // Called with each piece of collected output as it arrives (isError: from
  // standard error), on the calling thread.
  std::function<void(std::string_view piece, bool isError)> onOutput;
  // Called once on the calling thread as soon as the child runs, before any of
  // its output is read; never for a child that could not be started.
  std::function<void()> onStarted;
  // Keep at most this many bytes of each collected stream, the latest (0: all).
  size_t keepTail = 0;
  // Below the normal scheduling priority (nice 10 above the caller's), so
  // that the interactive program stays responsive.
  bool lowPriority = false;
  // Read the collected output to its end, also after the child has ended:
  // a grandchild that inherited the pipe is waited for until it closes it
  // too. Without it, output still arriving after the child's end is dropped.
  bool readToEndOfStream = false;
};

struct ProcessResult {
  bool started = false;   // false: it could not be started (error says why)
  bool timedOut = false;  // ended because the time limit passed
  bool cancelled = false; // ended because cancelled() said so
  int exitCode = -1;      // the exit status; -1 when it did not exit by itself
  int signal = 0;         // the signal that ended it, 0 when it exited
  // The child's largest resident memory as the system counted it, 0 when not known.
  long long peakMemoryBytes = 0;
  std::string output;     // collected standard output (with standard error when joined)
  std::string errors;     // collected standard error
  std::string error;      // why it could not be started ("<program>: <reason>") or waited for
  int startErrno = 0;     // the system's error number when it could not be started
  bool pipeFailed = false;  // it could not be started because no pipe could be made

  // Started, exited by itself, with status 0.
  bool Succeeded() const { return started && signal == 0 && exitCode == 0; }
  // The exit status as a shell reports it: 128 + n when ended by signal n.
  int ShellStatus() const { return signal != 0 ? 128 + signal : exitCode; }
};

// Runs the program and waits until it has ended.
ProcessResult RunProcess(const ProcessOptions& options);

// The usual case: the argument vector, both outputs collected, no time limit.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace lumetra::base
