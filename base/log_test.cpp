/*
 * Runs the log sink against a real file and reads it back line by line: the opening line, both
 * line shapes, a cut line, and then nothing more. The order of the reads follows the order of the
 * writes.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(LogSink, WritesTheTwoLineShapesAndCutsLongLines) {
  // The process id keeps test runs at the same time from sharing a file.
  const fs::path path = fs::temp_directory_path() / ("lumetra-log-" + std::to_string(::getpid()) + ".log");
  ASSERT_TRUE(lumetra::base::OpenLogSinkFile(path, "--- first"));
  lumetra::base::WriteLogLine("INFO", nullptr, std::string_view("plain"));
  lumetra::base::WriteLogLine("ERROR", "io", std::string_view("tagged"));
  lumetra::base::WriteLogLine("INFO", nullptr, std::string(5000, 'x'));
  lumetra::base::CloseLogSinkFile();
  // Goes to standard error only; the failing getline at the end proves that it did not reach the
  // file.
  lumetra::base::WriteLogLine("INFO", nullptr, std::string_view("after close"));

  std::ifstream lines(path, std::ios::binary);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "--- first");
  std::getline(lines, line);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} INFO  plain)"))) << line;
  std::getline(lines, line);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} ERROR \[io\] tagged)"))) << line;
  std::getline(lines, line);
  // 13 is the time and a space, 6 the padded level and a space. getline drops the line feed, so
  // the 2,067 bytes written read as 2,066.
  EXPECT_EQ(line.size(), 13u + 6u + 2047u);  // time, level, the text cut to 2,047 bytes
  EXPECT_FALSE(std::getline(lines, line));
  fs::remove(path);
}

}  // namespace
