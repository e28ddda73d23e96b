/*
 * Runs real programs through RunProcess and checks the ProcessResult that comes back. Shell wraps
 * a script in default options, a case then changes the few fields it is about, and onOutput and
 * cancelled are used as live callbacks where timing matters. The machine must provide /bin/sh,
 * printf, sleep and head.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

using namespace lumetra::base;
using namespace std::chrono_literals;

namespace {

ProcessOptions Shell(const std::string& script) {
  // The shell here is the program under test's stand-in, started by its path
  // with an argument vector like any other program.
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

TEST(Process, CollectsBothStreamsAndTheExitCode) {
  const ProcessResult r = RunProcess(Shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.output, "out");
  EXPECT_EQ(r.errors, "err");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.Succeeded());
}

TEST(Process, ArgumentsAreNeverSplitOrExpanded) {
  // With no '/' in its name, printf is looked up in PATH. A shell in between would have split "a
  // b" and expanded $HOME.
  const ProcessResult r = RunProcess({"printf", "%s|%s", "a b", "$HOME;*"});
  ASSERT_TRUE(r.Succeeded()) << r.error;  // found through PATH
  EXPECT_EQ(r.output, "a b|$HOME;*");
}

TEST(Process, JoinsStandardErrorIntoOutputAndReportsPieces) {
  ProcessOptions o = Shell("echo one; echo two >&2");
  o.stderrMode = ChildStream::kToStdout;
  std::string seen;
  // A joined stream opens no second pipe, so err.read stays -1 and each piece is reported as
  // standard output.
  o.onOutput = [&](std::string_view piece, bool isError) {
    EXPECT_FALSE(isError);
    seen.append(piece);
  };
  const ProcessResult r = RunProcess(o);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, "one\ntwo\n");
  EXPECT_EQ(seen, r.output);
  EXPECT_TRUE(r.errors.empty());
}

TEST(Process, WorkingFolderAndEnvironmentAdditions) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  ProcessOptions o = Shell("pwd; echo \"$LUMETRA_PROBE\"");
  o.workingFolder = dir;
  // The value holds an '=' itself: only the first one in an entry ends the name, so x=1 arrives
  // whole.
  o.environment = {{"LUMETRA_PROBE", "x=1"}};
  const ProcessResult r = RunProcess(o);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, std::filesystem::canonical(dir).string() + "\nx=1\n");
}

TEST(Process, TimeLimitAndCancelEndTheChild) {
  ProcessOptions limited = Shell("sleep 30");
  limited.timeLimit = 200ms;
  const auto t0 = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess(limited);
  // The bound lies far below the 30 seconds of sleep, so meeting it shows the child was ended
  // early.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.ShellStatus(), 128 + SIGTERM);

  // A child that ignores SIGTERM is killed after the grace.
  ProcessOptions stubborn = Shell("trap '' TERM; echo ready; while :; do sleep 1; done");
  stubborn.killGrace = 100ms;
  bool ready = false;
  stubborn.onOutput = [&](std::string_view, bool) { ready = true; };
  // Cancelling waits for the first output, which the script prints only after its trap is set. An
  // earlier SIGTERM would end the shell and the signal would not be SIGKILL. Both callbacks run on
  // the calling thread, so a plain bool is enough.
  stubborn.cancelled = [&] { return ready; };
  const ProcessResult c = RunProcess(stubborn);
  EXPECT_TRUE(c.cancelled);
  EXPECT_FALSE(c.timedOut);
  EXPECT_EQ(c.signal, SIGKILL);
}

TEST(Process, MissingProgramIsNotStarted) {
  const ProcessResult r = RunProcess({"/nonexistent/lumetra-no-such-program"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("lumetra-no-such-program"), std::string::npos);
  EXPECT_FALSE(RunProcess(std::vector<std::string>{}).started);
}

TEST(Process, ReadsMoreThanAPipeHoldsBeforeWaiting) {
  // More than the 64 KiB a Linux pipe holds by default: head would block in its write if
  // RunProcess waited for the exit before reading.
  const ProcessResult r = RunProcess({"head", "-c", "300000", "/dev/zero"});
  ASSERT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output.size(), 300000u);
}

TEST(Process, KeepsOnlyTheTailWhenAsked) {
  ProcessOptions o = Shell("i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done");
  // While reading, Keep lets the text grow to 32 bytes before it trims; the cut after the loop
  // brings it to exactly 16.
  o.keepTail = 16;
  const ProcessResult r = RunProcess(o);
  EXPECT_EQ(r.output.size(), 16u);
  EXPECT_EQ(r.output.substr(r.output.size() - 9), "line1999\n");
}

}  // namespace
