/*
 * Checks the exact text and the rate of the progress lines, and the cancel watcher against real
 * files and a real clock. The printer tests read back what was written to a temporary stream or
 * ask directly whether a line is due, while the watcher tests depend on sleeps longer or shorter
 * than its polling and grace times.
 */
#include "tools/trianor/console.h"

#include <gtest/gtest.h>

#include "tools/trianor/test_fixtures.h"
#include "tests/support/wait_until.h"

namespace lumetra::at {
namespace {

// Returns everything the calls printed. The printer starts its clock here, so quick calls report 0
// s.
std::string Printed(const std::function<void(ProgressPrinter&)>& calls) {
  std::FILE* out = std::tmpfile();
  ProgressPrinter printer(out, std::chrono::steady_clock::now());
  calls(printer);
  // A stream opened for update must be repositioned between writing and reading.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  return text;
}

TEST(ProgressPrinter, StageStartLinesKeepTheBlank) {
  const std::string text = Printed([](ProgressPrinter& p) { p.Progress("features", 0, 0, ""); });
  // The two blanks before the bracket are the one after the counts and the one that opens the
  // seconds, with the empty text between them.
  EXPECT_EQ(text, "PROGRESS features 0 0 \navanzamento: features 0/0  (0 s)\n");
}

TEST(ProgressPrinter, ItalianLinesAreRateLimited) {
  ProgressPrinter p(stdout, std::chrono::steady_clock::now());
  // This call uses up the key change, so that item 1 below is judged by the step alone: 20 / 10 =
  // 2 lets only even counts through.
  EXPECT_TRUE(p.ItalianLineDue("matching", 0, 20));  // new key
  std::vector<int> printed;
  for (int d = 1; d <= 20; ++d)
    if (p.ItalianLineDue("matching", d, 20)) printed.push_back(d);
  EXPECT_EQ(printed, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  int nine = 0;
  // 9 / 10 is 0, so the step falls back to 1 and every item is due.
  for (int d = 1; d <= 9; ++d) nine += p.ItalianLineDue("matching", d, 9);
  EXPECT_EQ(nine, 9);
  int thousand = 0;
  for (int d = 1; d <= 1000; ++d) thousand += p.ItalianLineDue("features", d, 1000);
  EXPECT_EQ(thousand, 11);  // the first call, every 100 items
}

TEST(CancelWatcher, SetsTheFlagWhenTheFileAppears) {
  testing::TempFolder folder("cancel_watcher");
  const auto file = folder.path() / "cancel";
  std::atomic<bool> cancel{false};
  {
    CancelWatcher watcher(file, &cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cancel.load());
    std::filesystem::create_directory(file);  // any kind of file counts
    lumetra::testing::WaitUntil([&] { return cancel.load(); }, lumetra::testing::NoStep{}, std::chrono::milliseconds(50));
    EXPECT_TRUE(cancel.load());
    std::filesystem::remove(file);
    // Longer than the 300 ms between two looks, so that the watcher has time to find the file
    // gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(cancel.load());  // never cleared
  }
}

TEST(CancelWatcher, AFileThereBeforeTheStartCancelsAtOnce) {
  testing::TempFolder folder("cancel_before");
  testing::WriteText(folder.path() / "cancel", "");
  std::atomic<bool> cancel{false};
  CancelWatcher watcher(folder.path() / "cancel", &cancel);
  // No wait is needed: the constructor itself takes the first look.
  EXPECT_TRUE(cancel.load());
  watcher.Stop();
}

// A cancelled run that does not stop within the grace time is ended by the
// overdue action, once; a run that stops in time never sees it.
TEST(CancelWatcher, OverdueRunsOnceAfterTheGraceTime) {
  testing::TempFolder folder("cancel_overdue");
  testing::WriteText(folder.path() / "cancel", "");
  for (const bool stopsInTime : {false, true}) {
    std::atomic<bool> cancel{false};
    // Atomic because the watcher's thread increments it, and declared before the watcher so that
    // it outlives that thread.
    std::atomic<int> calls{0};
    CancelWatcher watcher(folder.path() / "cancel", &cancel, [&calls] { ++calls; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(cancel.load());
    if (stopsInTime) watcher.Stop();
    if (!stopsInTime) lumetra::testing::WaitUntil([&] { return calls.load() > 0; });
    // Leaves time for several more looks at 20 ms intervals, in which a second call would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.load(), stopsInTime ? 0 : 1);
    watcher.Stop();
  }
}

}  // namespace
}  // namespace lumetra::at
