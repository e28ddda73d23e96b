/*
 * Checks the rows of an open and its progress window without a real project. The OpenStages tests
 * set the inputs by hand and look at the rows that come out; the WaitForSurface test is given rows
 * made by hand. The OpenProgressTest fixture then drives Begin and Update through ImGui frames
 * under a clock the test sets itself, so the durations in the log are exact, and reads that log
 * from the captured stderr.
 */
#include "app/shell/open_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"

namespace lumetra {
namespace {

using ::testing::HasSubstr;
using S = OpenStageState;

// Reading an id that no row has through operator[] adds a default row in state Waiting, so a
// missing row shows up only where another state or a detail is expected.
std::map<std::string, OpenPhase> ById(const std::vector<OpenPhase>& rows) {
  std::map<std::string, OpenPhase> out;
  for (const OpenPhase& r : rows) out[r.id] = r;
  return out;
}

TEST(OpenStagesTest, WhileTheCountRunsOnlyTheDrawingRuns) {
  OpenStageInputs in;
  in.pending = true;
  const auto rows = OpenStages(in);
  // Has to stop the test, not just note a failure: the loop below indexes the eight names with the
  // number of rows.
  ASSERT_EQ(rows.size(), 8u);
  const char* order[] = {"drawing", "block", "pair", "ground", "surface", "mosaic", "cloud", "mesh"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_STREQ(rows[i].id, order[i]);
    EXPECT_EQ(rows[i].state, i == 0 ? S::Running : S::Waiting) << order[i];
  }
}

TEST(OpenStagesTest, WithoutABlockTheStereoStagesAreAbsent) {
  OpenStageInputs in;
  // The project is held but blockLoaded stays false. Absent counts as finished where Waiting does
  // not, so rows left waiting here would keep the window of a plain drawing from ever ending.
  in.holds = true;
  auto rows = ById(OpenStages(in));
  EXPECT_EQ(rows["drawing"].state, S::Done);
  for (const char* id : {"block", "pair", "ground", "surface", "mosaic", "cloud", "mesh"}) {
    EXPECT_EQ(rows[id].state, S::Absent) << id;
  }
}

TEST(OpenStagesTest, BlockPairGroundAndSurface) {
  OpenStageInputs in;
  in.holds = in.blockLoaded = true;
  in.imageCount = 12;
  in.firstPairName = "12-13";
  in.firstPairRunning = true;
  auto rows = ById(OpenStages(in));
  EXPECT_EQ(rows["block"].detail, TranslateFormat("lmtr.openprogress.images", 12));
  EXPECT_EQ(rows["pair"].state, S::Running);
  EXPECT_EQ(rows["pair"].detail, "12-13");
  // The inputs have no flag for a running ground estimate: the row is expected to run while
  // groundFinished is false, beside the first pair, and the surface waits.
  EXPECT_EQ(rows["ground"].state, S::Running);
  EXPECT_EQ(rows["surface"].state, S::Waiting);

  in.firstPairRunning = false;
  in.pairOpen = true;
  in.groundFinished = true;
  in.ground = 123.45;
  in.surfaceRunning = true;
  in.surfaceTotal = 0;
  rows = ById(OpenStages(in));
  EXPECT_EQ(rows["pair"].state, S::Done);
  // The double nearest 123.45 lies slightly above it, so one decimal gives 123.5 and not 123.4.
  EXPECT_EQ(rows["ground"].detail, "123.5 m");
  // A surface job without a total runs without a fraction.
  EXPECT_EQ(rows["surface"].state, S::Running);
  EXPECT_LT(rows["surface"].fraction, 0);
  in.surfaceTotal = 4;
  in.surfaceDone = 1;
  EXPECT_FLOAT_EQ(ById(OpenStages(in))["surface"].fraction, 0.25f);

  // A finished ground estimate without a height: no surface, no mosaic.
  in.surfaceRunning = false;
  // groundFinished is still true from above, so the missing height alone turns the three rows
  // absent.
  in.ground.reset();
  rows = ById(OpenStages(in));
  EXPECT_EQ(rows["ground"].state, S::Absent);
  EXPECT_EQ(rows["surface"].state, S::Absent);
  EXPECT_EQ(rows["mosaic"].state, S::Absent);
}

TEST(OpenStagesTest, MeshOfTwoIndicesIsAbsentThreeIsDone) {
  OpenStageInputs in;
  // Three indices make one triangle, so two cannot describe any mesh.
  in.meshIndices = 2;
  EXPECT_EQ(ById(OpenStages(in))["mesh"].state, S::Absent);
  in.meshIndices = 3;
  const OpenPhase mesh = ById(OpenStages(in))["mesh"];
  EXPECT_EQ(mesh.state, S::Done);
  EXPECT_EQ(mesh.detail, TranslateFormat("lmtr.openprogress.triangles", 0.0));
}

TEST(OpenStagesTest, WaitOnlyForAnUnfinishedSurfaceOfALoadedBlock) {
  // Both rows are unfinished, so the first call waits. Each of the next three changes one argument
  // from that call, which shows that a missing block, a running job or a skip is enough alone to
  // end the wait.
  std::vector<OpenPhase> rows = {{"surface", "", S::Running, "", -1}, {"mosaic", "", S::Waiting, "", -1}};
  EXPECT_TRUE(WaitForSurface(rows, true, false, false));
  EXPECT_FALSE(WaitForSurface(rows, false, false, false));
  EXPECT_FALSE(WaitForSurface(rows, true, true, false));
  EXPECT_FALSE(WaitForSurface(rows, true, false, true));
  // Both rows must finish, as either one left unfinished keeps the wait.
  rows[0].state = rows[1].state = S::Done;
  EXPECT_FALSE(WaitForSurface(rows, true, false, false));
}

class OpenProgressTest : public ::testing::Test {
 protected:
  // The lambda reads now_ at each call, so Begin sees 0 and each Update the time of its Step.
  void SetUp() override { progress_.clock = [this] { return now_; }; }
  void Step(double seconds, const std::vector<OpenPhase>& rows, bool wait = false) {
    now_ = seconds;
    ui_.Frame([&] { progress_.Update(rows, wait); });
  }
  ImGuiTestContext ui_;
  OpenProgress progress_;
  double now_ = 0;
};

// The phase is first seen running at 0.1 and done at 0.3, hence 0.20 s, while the whole open
// counts from Begin at 0, hence 0.30 s.
TEST_F(OpenProgressTest, LightOpenFinishingEarlyShowsNothingAndLogsTheTotal) {
  ::testing::internal::CaptureStderr();
  progress_.Begin("/p/light", "light", false, "lmtr.openprogress.title");
  Step(0.1, {{"drawing", "lmtr.openprogress.drawing", S::Running, "", -1}});
  EXPECT_FALSE(progress_.shownLastFrame);
  Step(0.3, {{"drawing", "lmtr.openprogress.drawing", S::Done, "", -1}});
  EXPECT_FALSE(progress_.shownLastFrame);
  // All phases finished at 0.3 and the window ends 1.2 s later, at 1.5: now only 1.1 s have
  // passed, so the open is still active.
  Step(1.4, {{"drawing", "lmtr.openprogress.drawing", S::Done, "", -1}});
  EXPECT_FALSE(progress_.shownLastFrame);
  EXPECT_TRUE(progress_.active);
  Step(1.5, {{"drawing", "lmtr.openprogress.drawing", S::Done, "", -1}});
  EXPECT_FALSE(progress_.active);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[open-project] /p/light: opening\n"));
  EXPECT_THAT(log, HasSubstr("[open-project] drawing: 0.20 s\n"));
  // The total is the moment the last phase finished.
  EXPECT_THAT(log, HasSubstr("[open-project] /p/light: open in 0.30 s\n"));
}

TEST_F(OpenProgressTest, AFrameWithoutTheWindowLeavesTheNextWindowWhereItGoes) {
  ::testing::internal::CaptureStderr();
  progress_.Begin("/p/light", "light", false, "lmtr.openprogress.title");
  now_ = 0.1;
  const auto other = [] {
    ImGui::Begin("another window");
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::End();
    return pos;
  };
  ui_.Frame([&] {
    // ImGui gives a position set for the next window to whichever window begins next. If Update
    // set one and then drew nothing, the other window would take it.
    progress_.Update({{"drawing", "lmtr.openprogress.drawing", S::Running, "", -1}}, false);
    other();
  });
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(progress_.shownLastFrame);
  // A new window takes its place once its size is known, on its second frame:
  // not the progress window's place at the top of the screen's upper fifth.
  ImVec2 pos;
  ui_.Frame([&] { pos = other(); });
  EXPECT_GT(std::abs(pos.y - 0.18f * ImGui::GetIO().DisplaySize.y), 1.0f) << pos.x << " " << pos.y;
}

TEST_F(OpenProgressTest, HeavyOpenShowsAtOnceAndAPhaseFallingBackIsLoggedTwice) {
  ::testing::internal::CaptureStderr();
  progress_.Begin("/p/heavy", "heavy", true, "lmtr.openprogress.title");
  // The second row never leaves Waiting, so the open cannot finish and the window stays up through
  // all three steps.
  Step(0.0, {{"pair", "lmtr.openprogress.pair", S::Done, "a-b", -1}, {"x", "", S::Waiting, "", -1}});
  EXPECT_TRUE(progress_.shownLastFrame);
  Step(0.5, {{"pair", "lmtr.openprogress.pair", S::Running, "", -1}, {"x", "", S::Waiting, "", -1}});
  // The repeated phase keeps its first start: done at 0.9 it logs 0.90 s counted from 0, not the
  // 0.40 s since it fell back.
  Step(0.9, {{"pair", "lmtr.openprogress.pair", S::Done, "", -1}, {"x", "", S::Waiting, "", -1}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Finished on its first frame: a zero duration, never a negative one.
  EXPECT_THAT(log, HasSubstr("[open-project] pair: 0.00 s - a-b\n"));
  EXPECT_THAT(log, HasSubstr("[open-project] pair: 0.90 s\n"));
}

TEST_F(OpenProgressTest, SkipButtonOnlyAfterThirtySecondsOfWaiting) {
  ::testing::internal::CaptureStderr();
  progress_.Begin("/p/wait", "wait", false, "lmtr.openprogress.title");
  const std::vector<OpenPhase> rows = {{"surface", "lmtr.openprogress.surface", S::Running, "", 0.5f}};
  Step(1.0, rows, true);
  Step(1.1, rows, true);
  EXPECT_TRUE(progress_.shownLastFrame);
  // The wait counts from the first frame that asked for it; the frame at 1.1 does not restart it.
  EXPECT_DOUBLE_EQ(progress_.waitStartedAt, 1.0);
  progress_.skipSurfaceWait = true;  // as the button does
  // The wait is still asked for here, so the skip flag alone ends it. A negative waitStartedAt
  // means that no wait is running.
  Step(40, rows, true);
  EXPECT_LT(progress_.waitStartedAt, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[open-project] the program waits for the navigation surface"));
}

}  // namespace
}  // namespace lumetra
