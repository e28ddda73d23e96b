/*
 * Sets the previous log aside before a new one is opened, and formats the program's log lines.
 * LogInfo, LogError and the helpers all end in WriteLogLine, which hands the line to the base
 * library and then wakes the frame loop. OpenLogFile goes straight to the base library.
 */
#include "app/foundation/log.h"

#include <system_error>

#include "base/log.h"
#include "app/platform/frame_wake.h"

namespace {

void WriteFormatted(const char* level, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Turns variable arguments into the va_list that WriteLogLine takes.
void WriteFormatted(const char* level, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteLogLine(level, tag, fmt, args);
  va_end(args);
}

}  // namespace

std::filesystem::path PreviousLogPath(const std::filesystem::path& path) {
  std::filesystem::path prev = path.parent_path();
  prev /= path.stem().native() + ".prev.log";
  return prev;
}

void OpenLogFile(const std::filesystem::path& path) {
  const std::filesystem::path prev = PreviousLogPath(path);
  bool copiedPrevious = false;
  std::error_code ec;
  // symlink_status looks at the path itself, so a link whose target is gone still counts as
  // existing and is moved aside.
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
    // On POSIX systems this replaces an older .prev.log, so one earlier log is kept.
    std::filesystem::rename(path, prev, ec);
    if (ec) {
      // ec now holds the copy's result. Overwriting is needed because an older .prev.log may
      // exist.
      copiedPrevious = std::filesystem::copy_file(
          path, prev, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) copiedPrevious = false;
    }
  }

  // Comes last, since the new file takes the path the old log had.
  lumetra::base::OpenLogSinkFile(
      path, copiedPrevious
          ? "--- the previous session still held this log (frozen or not yet closed): copied to the .prev.log instead of moved"
          : "");
}

void CloseLogFile() { lumetra::base::CloseLogSinkFile(); }

void WriteLogLine(const char* level, const char* tag, const char* fmt, va_list args) {
  // This uses up args; a caller must not read from it again before va_end.
  lumetra::base::WriteLogLine(level, tag, fmt, args);
  // A worker logs the steps it finishes: the window may have news to show.
  lumetra::platform::WakeFrameLoopFromWorker();
}

void LogInfo(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteLogLine("INFO", nullptr, fmt, args);
  va_end(args);
}

void LogError(const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteLogLine("ERROR", tag, fmt, args);
  va_end(args);
}

void LogThreadRefused(const char* tag, const char* what, const std::string& reason) {
  // A null passed for %s is undefined behaviour, hence the "?".
  LogError(tag, "%s not started, the program goes on without it: %s", what ? what : "?", reason.c_str());
}

void LogFileDialogWait(bool waiting) {
  WriteFormatted("INFO", nullptr, "[file-dialog] main thread %s",
                 waiting ? "waiting for the operator" : "resumed");
}

void LogFileDialogOpenTime(const char* kind, double seconds) {
  WriteFormatted("INFO", nullptr, "[file-dialog] %s open_ms=%.0f", kind ? kind : "?", seconds * 1000.0);
}
