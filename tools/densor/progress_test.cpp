/*
 * Checks the printed lines to the letter and the watcher against real files in a scratch folder.
 * The printer runs on a hand-moved clock, so its timing rules are tested without waiting, whereas
 * the watcher tests depend on the real 300 ms poll.
 */
#include "tools/densor/progress.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tools/densor/test_output.h"
#include "tests/support/wait_until.h"

namespace lumetra::dense {
namespace {

using namespace std::chrono;

TEST(DensorProgress, ItalianLineRulesAndEstimate) {
  CapturedOutput out;
  steady_clock::time_point now{};
  // The clock captures now by reference: moving the variable moves the printer's time. The first
  // reading, in the constructor, is the zero of the run time.
  DenseProgressPrinter print(out.file(), 0, [&] { return now; });
  print({"depth", 0, 10, "a"});  // first step: both lines, no estimate
  now += milliseconds(200);
  print({"depth", 3, 10, "b"});  // within a second: PROGRESS only
  now += seconds(20);
  print({"depth", 4, 10, ""});   // 20.2 s into the phase: 20.2 / 4 * 6 = 30 s left
  now += milliseconds(100);
  print({"depth", 10, 10, "d"});  // the last step always
  now += milliseconds(100);
  // The total time goes on to 20.4 s, but the phase time is 0, so no estimate appears although 1
  // of 5 steps is done.
  print({"output", 1, 5, "LAS"});  // a new key: phase clock restarts, step 1 always
  EXPECT_EQ(out.Text(),
            "PROGRESS depth 0 10 a\n"
            "avanzamento: mappe di profondità (SGM) 0/10 a (0 s)\n"
            "PROGRESS depth 3 10 b\n"
            "PROGRESS depth 4 10 \n"
            "avanzamento: mappe di profondità (SGM) 4/10  (20 s, fine fase fra ~30 s)\n"
            "PROGRESS depth 10 10 d\n"
            "avanzamento: mappe di profondità (SGM) 10/10 d (20 s)\n"
            "PROGRESS output 1 5 LAS\n"
            "avanzamento: scrittura 1/5 LAS (20 s)\n");
  EXPECT_EQ(PhaseName("depth", 1), "mappe di profondità (PatchMatch)");
}

TEST(DensorProgress, SamLinesEveryTenthAndLast) {
  CapturedOutput out;
  // 23 is no multiple of ten, so its line can only come from the rule for the last step.
  for (int i = 0; i <= 23; ++i) PrintSamProgress(out.file(), i, 23);
  EXPECT_EQ(out.Text(), "PROGRESS sam 0 23\nPROGRESS sam 10 23\nPROGRESS sam 20 23\nPROGRESS sam 23 23\n");
}

TEST(DensorProgress, WatcherSetsFlagsAndNoticesOnce) {
  const auto folder = ScratchPath("densor_watch");
  std::filesystem::create_directories(folder);
  CapturedOutput out;
  std::atomic<bool> cancel{false}, enough{false};
  {
    FlagWatcher watcher(out.file(), folder / "missing" / "cancel.flag", folder / "enough.flag", cancel, enough);
    ASSERT_TRUE(watcher.Start());
    std::ofstream(folder / "enough.flag") << "enough\n";
    lumetra::testing::WaitUntil([&] { return enough.load(); }, lumetra::testing::NoStep{}, milliseconds(50));
    std::ofstream(folder / "enough.flag") << "enough\n";
    // Longer than one poll interval, so the thread gets to look again with the file still there
    // and must not repeat the notice. The notice is kept once per process: another test in this
    // process that waits for the BASTA line would not get it.
    std::this_thread::sleep_for(milliseconds(400));
  }
  EXPECT_TRUE(enough.load());
  EXPECT_FALSE(cancel.load());  // a cancel file in a missing folder counts as absent
  EXPECT_EQ(out.Text(), "BASTA la superficie solida si chiude con lo stato attuale\n");

  FlagWatcher watcher(out.file(), folder / "cancel.flag", {}, cancel, enough);
  // Written after the constructor but before Start(), which shows that Start() does the early
  // check.
  std::ofstream(folder / "cancel.flag") << "cancel\n";
  ASSERT_TRUE(watcher.Start());
  EXPECT_TRUE(cancel.load()) << "a cancel file already there is taken before the thread runs";
  lumetra::testing::WaitUntil([&] { return cancel.load(); }, lumetra::testing::NoStep{}, milliseconds(50));
  EXPECT_TRUE(cancel.load());
  // The thread is joined before its folder is deleted.
  watcher.Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
