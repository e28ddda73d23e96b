/*
 * Feeds a reporter errors with made-up times, so that a minute passes without waiting, and
 * compares what reaches stderr. Lines cuts the time off each captured line, which leaves the level
 * and the text to compare.
 */
#include "app/shell/glfw_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = GlfwErrorReporter::Clock;
using std::chrono::seconds;

// The text after the time of each captured log line.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  // The time takes the first 13 characters; substr throws on a line shorter than that.
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(13));
  return out;
}

TEST(GlfwErrors, RepeatsAreCountedAndSummarisedBeforeTheNextMessage) {
  GlfwErrorReporter reporter;
  const Clock::time_point t0 = Clock::now();
  ::testing::internal::CaptureStderr();
  // The 500 reports span 4.99 s, well under the minute: the first is printed and the other 499 are
  // only counted.
  for (int i = 0; i < 500; ++i) reporter.Report(65544, "X11: lost", t0 + std::chrono::milliseconds(i * 10));
  // A different message brings out the pending count of 499 first, then its own line.
  reporter.Report(65543, "no context", t0 + seconds(6));
  const auto lines = Lines(::testing::internal::GetCapturedStderr());
  EXPECT_THAT(lines, ::testing::ElementsAre("ERROR [glfw] 65544: X11: lost",
                                            "ERROR [glfw] 65544: X11: lost (again 499 times)",
                                            "ERROR [glfw] 65543: no context"));
}

TEST(GlfwErrors, RepeatLineAtMostOncePerMinute) {
  GlfwErrorReporter reporter;
  const Clock::time_point t0 = Clock::now();
  ::testing::internal::CaptureStderr();
  reporter.Report(1, "e", t0);
  reporter.Report(1, "e", t0 + seconds(30));
  reporter.Report(1, "e", t0 + seconds(60));  // a minute after the first line: summarised
  // The summary at 60 s reset the count and the time, so this report, 30 s later, is only counted.
  // It shows up as "again 1 times" when the next message comes.
  reporter.Report(1, "e", t0 + seconds(90));
  // The null description gives "1: ", which differs from "1: e" and so ends the run.
  reporter.Report(1, nullptr, t0 + seconds(91));
  const auto lines = Lines(::testing::internal::GetCapturedStderr());
  EXPECT_THAT(lines, ::testing::ElementsAre("ERROR [glfw] 1: e", "ERROR [glfw] 1: e (again 2 times)",
                                            "ERROR [glfw] 1: e (again 1 times)", "ERROR [glfw] 1: "));
}

TEST(GlfwErrors, SleepingMonitorIsInformationOnly) {
  GlfwErrorReporter reporter;
  const Clock::time_point t0 = Clock::now();
  ::testing::internal::CaptureStderr();
  reporter.Report(65544, "Win32: Failed to query display settings", t0);
  // After 61 s the repeat is summarised; that line still contains the phrase about display
  // settings, so it is logged as information as well.
  reporter.Report(65544, "Win32: Failed to query display settings", t0 + seconds(61));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("ERROR")));
  EXPECT_THAT(Lines(log),
              ::testing::ElementsAre(
                  "INFO  [glfw] 65544: Win32: Failed to query display settings - the monitor is switched off, "
                  "asleep or disconnected; harmless, the view resumes when it is back",
                  "INFO  [glfw] 65544: Win32: Failed to query display settings (again 1 times) - the monitor is "
                  "switched off, asleep or disconnected; harmless, the view resumes when it is back"));
}

}  // namespace
