#include "app/foundation/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace {

constexpr size_t kTextBufferBytes = 2048;
constexpr size_t kLineBufferBytes = 2200;

std::mutex g_logMutex;
FILE* g_logFile = nullptr;  // guarded by g_logMutex

// Creates the file anew (truncating) for writing. On Linux nothing stops other
// processes from reading, moving or deleting it while we hold it open.
FILE* CreateLogStream(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (FILE* f = ::fdopen(fd, "w")) return f;
    ::close(fd);
  }
  return std::fopen(path.c_str(), "w");
}

void FormatTime(char (&out)[16]) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms - static_cast<long long>(secs) * 1000));
}

void WriteFormatted(const char* level, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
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
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
    std::filesystem::rename(path, prev, ec);
    if (ec) {
      copiedPrevious = std::filesystem::copy_file(
          path, prev, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) copiedPrevious = false;
    }
  }

  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile) {
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
  g_logFile = CreateLogStream(path);
  if (g_logFile && copiedPrevious) {
    std::fputs("--- the previous session still held this log (frozen or not yet closed): "
               "copied to the .prev.log instead of moved\n",
               g_logFile);
    std::fflush(g_logFile);
  }
}

void CloseLogFile() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile) {
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
}

void WriteLogLine(const char* level, const char* tag, const char* fmt, va_list args) {
  if (!level) level = "INFO";
  char text[kTextBufferBytes];
  if (std::vsnprintf(text, sizeof text, fmt ? fmt : "", args) < 0) text[0] = '\0';

  char time[16];
  FormatTime(time);

  char line[kLineBufferBytes];
  const int n = tag ? std::snprintf(line, sizeof line, "%s %-5s [%s] %s\n", time, level, tag, text)
                    : std::snprintf(line, sizeof line, "%s %-5s %s\n", time, level, text);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len >= sizeof line) {
    // A cut line still ends in a line feed, so the next line starts on its own.
    len = sizeof line - 1;
    line[len - 1] = '\n';
  }

  std::lock_guard<std::mutex> lock(g_logMutex);
  std::fwrite(line, 1, len, stderr);
  if (g_logFile) {
    std::fwrite(line, 1, len, g_logFile);
    std::fflush(g_logFile);
  }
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

void LogFileDialogWait(bool waiting) {
  WriteFormatted("INFO", nullptr, "[file-dialog] main thread %s",
                 waiting ? "waiting for the operator" : "resumed");
}

void LogFileDialogOpenTime(const char* kind, double seconds) {
  WriteFormatted("INFO", nullptr, "[file-dialog] %s open_ms=%.0f", kind ? kind : "?", seconds * 1000.0);
}
