/*
 * Turns the windowing library's errors into log lines and folds a run of equal messages into a
 * count. GlfwErrorCallback hands each error to one lasting reporter; its Report compares the
 * message with the last one, and Print chooses the log level.
 */
#include "app/shell/glfw_errors.h"

#include "app/foundation/log.h"

namespace {

constexpr auto kRepeatSummaryEvery = std::chrono::seconds(60);
// The length of the phrase that Print searches for; a shorter text cannot contain it.
constexpr size_t kShortestMonitorOffText = 32;

std::string RepeatLine(const std::string& message, int64_t repeats) {
  return message + " (again " + std::to_string(repeats) + " times)";
}

}  // namespace

void GlfwErrorReporter::Report(int code, const char* description, Clock::time_point now) {
  // The code is part of the compared text, so the same description under another code is a new
  // message. A null description counts as empty.
  const std::string message = std::to_string(code) + ": " + (description ? description : "");
  if (message == lastMessage_) {
    ++repeats_;
    if (now - lastPrinted_ >= kRepeatSummaryEvery) {
      Print(RepeatLine(message, repeats_));
      repeats_ = 0;
      lastPrinted_ = now;
    }
    return;
  }
  // Repeats not yet summarised are printed before the new message, which keeps the log in order.
  if (repeats_ > 0) Print(RepeatLine(lastMessage_, repeats_));
  Print(message);
  lastMessage_ = message;
  repeats_ = 0;
  lastPrinted_ = now;
}

void GlfwErrorReporter::Print(const std::string& text) {
  if (text.size() >= kShortestMonitorOffText && text.find("Failed to query display settings") != std::string::npos) {
    LogInfo("[glfw] %s - the monitor is switched off, asleep or disconnected; harmless, the view resumes when it is back",
            text.c_str());
  } else {
    LogError("glfw", "%s", text.c_str());
  }
}

void GlfwErrorCallback(int code, const char* description) {
  // Made on first use and never destroyed: errors may be reported while the
  // process ends.
  static GlfwErrorReporter* const reporter = new GlfwErrorReporter;
  reporter->Report(code, description, GlfwErrorReporter::Clock::now());
}
