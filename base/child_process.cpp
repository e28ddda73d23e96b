#include "base/child_process.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/process.h"

namespace lumetra::base {

std::unique_ptr<ChildProcess> ChildProcess::Create() { return std::unique_ptr<ChildProcess>(new ChildProcess()); }

ChildProcess::~ChildProcess() {
  reader.Join();
}

bool ChildProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         std::string* error) {
  return StartWith(program, arguments, false, error);
}

bool ChildProcess::StartLowPriority(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    std::string* error) {
  return StartWith(program, arguments, true, error);
}

bool ChildProcess::StartWith(const std::filesystem::path& program, const std::vector<std::string>& arguments, bool low,
                             std::string* error) {
  if (started) {
    if (error) *error = "the process record was already used";
    return false;
  }
  // The launcher reports a failed exec only from its own thread; a program
  // that is missing or not executable is refused here so that a true start
  // means the program runs.
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    const int code = program.empty() ? ENOENT : errno;
    if (error) *error = "cannot start the process (error " + std::to_string(code) + ")";
    return false;
  }
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  started = true;
  std::future<std::string> answer = startAnswer.get_future();
  const Status reading = reader.Start(
      "child output", [this, argv = std::move(argv), low]() mutable { ReadOutput(std::move(argv), low); });
  if (!reading) {
    // No reader thread: the program was never started.
    if (error) *error = reading.message();
    exitCode = 1;
    finished = true;
    return false;
  }
  // The launcher answers at once: the program runs, or the system refused it
  // (an interpreter that is missing, a file it cannot execute, no pipe).
  const std::string refused = answer.get();
  if (!refused.empty()) {
    if (error) *error = refused;
    return false;
  }
  return true;
}

void ChildProcess::Terminate() {
  if (started && !finished.load()) terminateAsked = true;
}

std::deque<std::string> ChildProcess::TakeLines() {
  std::deque<std::string> taken;
  std::lock_guard<std::mutex> lock(queueMutex);
  taken.swap(lines);
  return taken;
}

void ChildProcess::QueueLine(std::string line) {
  if (line.empty()) return;
  std::lock_guard<std::mutex> lock(queueMutex);
  lines.push_back(std::move(line));
}

void ChildProcess::AddPiece(std::string_view piece) {
  pending.append(piece);
  size_t start = 0;
  for (;;) {
    const size_t end = pending.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    QueueLine(pending.substr(start, end - start));
    start = end + 1;
  }
  pending.erase(0, start);
}

void ChildProcess::ReadOutput(std::vector<std::string> argv, bool lowPriority) {
  base::ProcessOptions options;
  options.argv = std::move(argv);
  options.lowPriority = lowPriority;
  // Every line the program and whatever inherited its output print: the
  // stream is read until the last writer has closed it.
  options.readToEndOfStream = true;
  options.stdoutMode = base::ChildStream::kCollect;
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 1;  // the lines are taken as they arrive; nothing is kept twice
  options.killGrace = std::chrono::milliseconds(2000);
  options.cancelled = [this] { return terminateAsked.load(); };
  options.onOutput = [this](std::string_view piece, bool) { AddPiece(piece); };
  options.onStarted = [this] { startAnswer.set_value(std::string()); };
  const base::ProcessResult result = base::RunProcess(options);
  if (!pending.empty()) QueueLine(std::move(pending));
  pending.clear();
  uint32_t code = 1;
  if (!result.started) {
    const int number = result.startErrno != 0 ? result.startErrno : ENOENT;
    startAnswer.set_value(result.pipeFailed ? "cannot create the output pipe (error " + std::to_string(number) + ")"
                                            : "cannot start the process (error " + std::to_string(number) + ")");
  } else if (result.cancelled) {
    code = kTerminatedExitCode;
  } else {
    code = static_cast<uint32_t>(result.ShellStatus());
    endSignal = result.signal;
  }
  peakMemory = result.peakMemoryBytes;
  exitCode = code;
  finished = true;
}

}  // namespace lumetra::base
