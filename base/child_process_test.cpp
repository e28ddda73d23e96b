#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::base {
namespace {

using Clock = std::chrono::steady_clock;

// The cases run below every other process of a busy machine: a child that
// ends at once may take long to be seen ended there. The bound only gives up
// on one that never ends.
constexpr std::chrono::seconds kBusyMachineBound{300};

// Runs `step` every few milliseconds until the child has ended; false when it
// has not within the bound.
bool WaitForEnd(ChildProcess& child, const std::function<void()>& step = {}) {
  for (const auto end = Clock::now() + kBusyMachineBound; !child.Finished();) {
    if (Clock::now() >= end) return false;
    if (step) step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs a shell snippet to its end and returns every line it printed.
std::vector<std::string> RunToEnd(const std::string& script, uint32_t* exitCode) {
  auto child = ChildProcess::Create();
  std::string error;
  EXPECT_TRUE(child->Start("/bin/sh", {"-c", script}, &error)) << error;
  std::vector<std::string> lines;
  WaitForEnd(*child, [&] {
    for (std::string& l : child->TakeLines()) lines.push_back(std::move(l));
  });
  EXPECT_TRUE(child->Finished());
  for (std::string& l : child->TakeLines()) lines.push_back(std::move(l));
  *exitCode = child->ExitCode();
  return lines;
}

TEST(ChildProcessTest, LinesArriveWholeWithoutTerminatorsOrEmptyLines) {
  struct Case {
    const char* script;
    std::vector<std::string> lines;
    uint32_t exit;
  } cases[] = {
      {"printf 'a\\r\\nb\\r\\n'", {"a", "b"}, 0},
      {"printf 'one\\n\\n\\rtwo'; exit 4", {"one", "two"}, 4},   // rest without terminator
      {"exit 7", {}, 7},                                          // nothing printed
      {"printf 'x\\n' >&2; printf 'y\\n'", {"x", "y"}, 0},        // standard error too
      {"printf 'ab'; sleep 0.2; printf 'cd\\n'", {"abcd"}, 0},    // a line in two blocks
  };
  for (const Case& c : cases) {
    uint32_t code = 99;
    EXPECT_EQ(RunToEnd(c.script, &code), c.lines) << c.script;
    EXPECT_EQ(code, c.exit) << c.script;
  }
  uint32_t code = 99;
  const std::vector<std::string> longLine = RunToEnd("head -c 10000 /dev/zero | tr '\\0' z; echo", &code);
  ASSERT_EQ(longLine.size(), 1u);
  EXPECT_EQ(longLine[0], std::string(10000, 'z'));
}

TEST(ChildProcessTest, TerminateReadsAsCancelledAndDoesNothingOnceFinished) {
  auto child = ChildProcess::Create();
  std::string error;
  // Far longer than the bound: a child waited for to its own end fails it.
  ASSERT_TRUE(child->Start("/bin/sleep", {"1000"}, &error)) << error;
  const auto start = Clock::now();
  child->Terminate();
  ASSERT_TRUE(WaitForEnd(*child));
  EXPECT_EQ(child->ExitCode(), ChildProcess::kTerminatedExitCode);
  EXPECT_LT(Clock::now() - start, kBusyMachineBound);

  auto done = ChildProcess::Create();
  ASSERT_TRUE(done->Start("/bin/true", {}, &error));
  ASSERT_TRUE(WaitForEnd(*done));
  done->Terminate();
  EXPECT_EQ(done->ExitCode(), 0u);
}

// A program that leaves a program of its own printing on the inherited
// output: the record finishes only once that one has closed it too, and its
// lines are all there; the exit code is the first program's.
TEST(ChildProcessTest, AGrandchildHoldingTheOutputIsWaitedFor) {
  uint32_t code = 99;
  const std::vector<std::string> lines =
      RunToEnd("(sleep 0.5; printf 'late\\n') & printf 'early\\n'; exit 5", &code);
  EXPECT_EQ(lines, (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(code, 5u);

  // Terminate while only the grandchild holds the output: the wait ends, the
  // exit code stays the program's own.
  auto child = ChildProcess::Create();
  std::string error;
  ASSERT_TRUE(child->Start("/bin/sh", {"-c", "sleep 1000 & echo $$ $!; exit 6"}, &error)) << error;
  std::vector<std::string> seen;
  ASSERT_TRUE(WaitForEnd(*child, [&] {
    for (std::string& l : child->TakeLines()) seen.push_back(std::move(l));
    // Once the program itself is gone (reaped), only the grandchild holds on.
    if (!seen.empty() && ::kill(std::stoi(seen.front()), 0) != 0) child->Terminate();
  }));
  EXPECT_EQ(child->ExitCode(), 6u);
  ASSERT_FALSE(seen.empty());
  ::kill(std::stoi(seen.front().substr(seen.front().find(' ') + 1)), SIGKILL);  // the grandchild
}

// Below the normal priority: the program runs 10 nice steps above its starter.
TEST(ChildProcessTest, LowPriorityRunsTheProgramNicer) {
  auto child = ChildProcess::Create();
  std::string error;
  ASSERT_TRUE(child->StartLowPriority("/bin/sh", {"-c", "cut -d' ' -f19 /proc/$$/stat"}, &error)) << error;
  ASSERT_TRUE(WaitForEnd(*child));
  const std::deque<std::string> lines = child->TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  const int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(std::stoi(lines.front()), std::min(own + 10, 19));
  EXPECT_EQ(child->ExitCode(), 0u);
  // A program that cannot run is refused at start, low or not.
  auto missing = ChildProcess::Create();
  EXPECT_FALSE(missing->StartLowPriority("/nonexistent/trianor", {}, &error));
}

TEST(ChildProcessTest, AProgramThatCannotRunIsRefusedAtStart) {
  auto child = ChildProcess::Create();
  std::string error;
  EXPECT_FALSE(child->Start("/nonexistent/densor", {}, &error));
  EXPECT_NE(error.find("cannot start the process (error "), std::string::npos) << error;
  EXPECT_FALSE(child->Finished() && child->ExitCode() == 0);

  // An executable file whose interpreter is missing passes every check of
  // the file itself; only the system's start refuses it, and that refusal is
  // the answer of the start, low or not, not a run that later ends with an
  // exit code and a line of its own.
  const std::string script = ::testing::TempDir() + "child_process_no_interpreter.sh";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/nonexistent/interpreter\necho never\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  for (const bool low : {false, true}) {
    auto broken = ChildProcess::Create();
    error.clear();
    EXPECT_FALSE(low ? broken->StartLowPriority(script, {}, &error) : broken->Start(script, {}, &error)) << low;
    EXPECT_EQ(error, "cannot start the process (error " + std::to_string(ENOENT) + ")") << low;
    EXPECT_TRUE(broken->TakeLines().empty()) << low;
  }
  std::remove(script.c_str());
}

}  // namespace
}  // namespace lumetra::base
