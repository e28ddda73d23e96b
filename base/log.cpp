/*
 * Formats log lines and sends them to standard error and, while one is open, to a file. Both
 * WriteLogLine forms bring their text into a bounded stack buffer and hand it to Emit, which puts
 * the time and level before it and writes under g_mutex. Opening and closing the file take the
 * same mutex, so a line never meets a half-replaced g_file.
 */
#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace lumetra::base {
namespace {

constexpr size_t kTextBufferBytes = 2048;
// Holds a full text with its prefix: without a tag that is 12 + 1 + 5 + 1 + 2,047 + 1 = 2,067
// bytes. With a level of up to five characters, only a tag longer than 129 bytes gets the line
// cut.
constexpr size_t kLineBufferBytes = 2200;

std::mutex g_mutex;
std::FILE* g_file = nullptr;  // guarded by g_mutex

// Creates the file anew (truncating) for writing. On Linux nothing stops other
// processes from reading, moving or deleting it while we hold it open.
std::FILE* CreateStream(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from programs this process starts through exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (std::FILE* f = ::fdopen(fd, "w")) return f;
    ::close(fd);
  }
  return std::fopen(path.c_str(), "w");
}

void Emit(const char* level, const char* tag, const char* text) {
  char time[16];
  // Done before the lock is taken, so the mutex is held for the writes alone.
  FormatLogTime(time);
  char line[kLineBufferBytes];
  const int n = tag ? std::snprintf(line, sizeof line, "%s %-5s [%s] %s\n", time, level, tag, text)
                    : std::snprintf(line, sizeof line, "%s %-5s %s\n", time, level, text);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  // snprintf returns the length the whole line would have had, so a result of 2,200 or more means
  // it was cut to 2,199 bytes and a null.
  if (len >= sizeof line) {
    // A cut line still ends in a line feed, so the next line starts on its own.
    len = sizeof line - 1;
    line[len - 1] = '\n';
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  std::fwrite(line, 1, len, stderr);
  if (g_file) {
    std::fwrite(line, 1, len, g_file);
    std::fflush(g_file);
  }
}

}  // namespace

void FormatLogTime(char (&out)[16]) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  // The remainder after whole seconds: 1,234,567 ms gives 1,234 seconds and 567.
  std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms - static_cast<long long>(secs) * 1000));
}

bool OpenLogSinkFile(const std::filesystem::path& path, std::string_view firstLine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The old file is closed before the new one is tried, so after a failure g_file is null and
  // lines no longer reach the old file.
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
  g_file = CreateStream(path);
  if (g_file && !firstLine.empty()) {
    std::fwrite(firstLine.data(), 1, firstLine.size(), g_file);
    std::fputc('\n', g_file);
    std::fflush(g_file);
  }
  return g_file != nullptr;
}

void CloseLogSinkFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

void WriteLogLine(const char* level, const char* tag, const char* fmt, va_list args) {
  char text[kTextBufferBytes];
  // A null format and a failed conversion both give an empty text, and the line is still written.
  if (std::vsnprintf(text, sizeof text, fmt ? fmt : "", args) < 0) text[0] = '\0';
  Emit(level ? level : "INFO", tag, text);
}

void WriteLogLine(const char* level, const char* tag, std::string_view text) {
  char cut[kTextBufferBytes];
  // Leaves one byte for the null that Emit's "%s" needs, since a view need not end in one.
  const size_t n = std::min(text.size(), sizeof cut - 1);
  text.copy(cut, n);
  cut[n] = '\0';
  Emit(level ? level : "INFO", tag, cut);
}

}  // namespace lumetra::base
