/*
 * The queue is driven through Post, Run and Pending alone; a string or a counter that the actions
 * change shows which of them ran and in what order. Readiness is a local flag captured by
 * reference, so a test can change it between two passes.
 */
#include "app/shell/frame_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace lumetra {
namespace {

TEST(FrameActions, RunsOnceInOrderWhenReadyAndALaterPostReplacesTheQueuedOne) {
  FrameActions actions;
  std::string log;
  bool ready = false;
  actions.Post("a", [&] { log += "a1"; });
  actions.Post("b", [&] { log += "b"; }, [&] { return ready; });
  actions.Post("a", [&] { log += "a2"; });  // replaces a1, keeps its turn
  actions.Run();
  EXPECT_EQ(log, "a2");
  EXPECT_FALSE(actions.Pending("a"));
  EXPECT_TRUE(actions.Pending("b"));
  actions.Run();
  EXPECT_EQ(log, "a2");
  ready = true;
  actions.Run();
  EXPECT_EQ(log, "a2b");
  EXPECT_FALSE(actions.Pending("b"));
  actions.Run();
  EXPECT_EQ(log, "a2b");
}

TEST(FrameActions, AnActionPostedWhileRunningWaitsForTheNextRun) {
  FrameActions actions;
  int runs = 0;
  bool ready = false;
  actions.Post("wait", [&] { runs += 100; }, [&] { return ready; });
  actions.Post("again", [&] {
    ++runs;
    actions.Post("again", [&] { ++runs; });
    // Replaces the waiting one under its key.
    actions.Post("wait", [&] { runs += 10; }, [&] { return ready; });
  });
  actions.Run();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(actions.Pending("again"));
  ready = true;
  actions.Run();
  // 1 from the first pass, then 10 from the replaced "wait" and 1 from the second "again"; had the
  // first "wait" survived, the sum would be 102.
  EXPECT_EQ(runs, 12);
  EXPECT_FALSE(actions.Pending("again"));
  EXPECT_FALSE(actions.Pending("wait"));
}

}  // namespace
}  // namespace lumetra
