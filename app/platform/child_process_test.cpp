/*
 * Runs small system programs through RunProgram and checks their arguments, output and exit
 * status.
 */
#include "app/platform/child_process.h"

#include <gtest/gtest.h>

TEST(RunProgram, PassesEveryArgumentLiterallyAndCollectsOutput) {
  // printf repeats its format for each argument, so every one ends in a bar and the empty last one
  // shows as a second bar. A shell would have expanded or split the others.
  const ProgramRun run = RunProgram({"printf", "%s|", "two words", "$(rm -rf x)", "'q\"", "a;b", ""});
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "two words|$(rm -rf x)|'q\"|a;b||");
}

TEST(RunProgram, ReportsExitStatusAndUnstartablePrograms) {
  const ProgramRun failing = RunProgram({"false"});
  ASSERT_TRUE(failing.started);
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.output, "");

  const ProgramRun missing = RunProgram({"/nonexistent/lumetra-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error.find("lumetra-no-such-program"), std::string::npos);

  EXPECT_FALSE(RunProgram({}).started);
}

TEST(RunProgram, ReadsLargeOutputWithoutBlocking) {
  // More than a pipe holds: the reader must drain before waiting.
  const ProgramRun run = RunProgram({"head", "-c", "300000", "/dev/zero"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.size(), 300000u);
}
