#pragma once
// The windowing library's errors as log lines, without flooding the log: a
// message that comes again is counted and summarised at most once a minute.
// A display that is switched off or asleep is reported as harmless information.
#include <chrono>
#include <cstdint>
#include <string>

class GlfwErrorReporter {
 public:
  using Clock = std::chrono::steady_clock;
  void Report(int code, const char* description, Clock::time_point now);

 private:
  void Print(const std::string& text);
  std::string lastMessage_;
  int64_t repeats_ = 0;
  Clock::time_point lastPrinted_{};
};

// The callback given to glfwSetErrorCallback; one process-wide reporter.
void GlfwErrorCallback(int code, const char* description);
