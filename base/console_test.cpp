/*
 * Checks the console functions by giving them temporary files as streams and comparing the
 * complete text read back with the expected bytes. Captured supplies such a stream, and each test
 * uses one per answer it wants to look at alone. kProgram's usage text has no line feed at its
 * end, so the expected texts also show the one that PrintUsage adds.
 */
#include "base/console.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumetra::base {
namespace {

// A stream whose text can be read back.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Flushes before the rewind and reads up to the end of the file, so the result is everything
  // written so far and not just what came since the last call.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    // An int is needed here: as a char, the byte 0xFF could not be told from EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

const ProgramText kProgram{"densor", "1.5.11", "usage: densor <project>"};

TEST(Console, StandardOptionsAreTheFirstArgumentOnly) {
  struct Case {
    std::vector<std::string> args;
    StandardOption expected;
  };
  // With "--version" before "--help" the first one decides. The last two rows show that neither a
  // longer word nor another letter case matches.
  const Case cases[] = {
      {{}, StandardOption::kNone},
      {{"--help"}, StandardOption::kHelp},
      {{"-h", "x"}, StandardOption::kHelp},
      {{"--version", "--help"}, StandardOption::kVersion},
      {{"p", "--help"}, StandardOption::kNone},  // a later --help is the program's to judge
      {{"--helpme"}, StandardOption::kNone},
      {{"--Version"}, StandardOption::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStandardOption(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST(Console, AnswersHelpAndVersionOnTheOutput) {
  Captured help, version, none;
  // An optional equals 0 only when it holds a value, so this also fails when the option goes
  // unanswered.
  EXPECT_EQ(AnswerStandardOption(kProgram, {"--help"}, help.file()), 0);
  EXPECT_EQ(help.Text(), "usage: densor <project>\n");  // a line feed is added when the text lacks it
  EXPECT_EQ(AnswerStandardOption(kProgram, {"--version"}, version.file()), 0);
  EXPECT_EQ(version.Text(), "densor 1.5.11\n");
  EXPECT_EQ(AnswerStandardOption(kProgram, {"project"}, none.file()), std::nullopt);
  EXPECT_EQ(none.Text(), "");
}

TEST(Console, UsageErrorAndFailureLines) {
  Captured plain, told, lines;
  // The empty message drops the "densor: " line, and 2 is the default kExitUsage; the call with a
  // message below passes 1 instead.
  EXPECT_EQ(UsageError(kProgram, {}, plain.file()), 2);
  EXPECT_EQ(plain.Text(), "usage: densor <project>\n");
  EXPECT_EQ(UsageError(kProgram, "unknown argument: --x", told.file(), 1), 1);
  EXPECT_EQ(told.Text(), "densor: unknown argument: --x\nusage: densor <project>\n");
  PrintPhaseError("read_dxf", "no entities", lines.file());
  PrintStepError("args", "unknown option --z", lines.file());
  EXPECT_EQ(lines.Text(), "ERROR phase=read_dxf reason=no entities\nERROR step=args reason=unknown option --z\n");
}

}  // namespace
}  // namespace lumetra::base
