#include "tools/densor/build/memory_budget.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

// A plan of one 8000 x 6000 image at level 0 over 200 x 150 m, 0.05 m GSD.
struct BigPlan {
  pg::PhotoBlock block;
  DensePlan plan;
  BigPlan() {
    pg::FrameCamera camera;
    camera.widthPx = 8000;
    camera.heightPx = 6000;
    block.cameras.push_back(camera);
    block.images.resize(2);
    for (pg::BlockImage& image : block.images) image.camera = 0;
    ImagePartners record;
    record.image = 0;
    record.partners = {1};
    plan.images.push_back(record);
    plan.gsd = 0.05;
    plan.maxX = 200;
    plan.maxY = 150;
  }
};

uint64_t Mb(uint64_t bytes) { return (bytes + (1u << 19)) >> 20; }

TEST(MemoryBudget, EachCoarserLevelNeedsLessAndAShortMachineIsToldWhichFits) {
  const BigPlan big;
  const uint64_t l0 = EstimateRunMemory(big.block, big.plan, 0, 0, 1, 2.0);
  const uint64_t l1 = EstimateRunMemory(big.block, big.plan, 0, 1, 1, 2.0);
  const uint64_t l2 = EstimateRunMemory(big.block, big.plan, 0, 2, 1, 2.0);
  EXPECT_GT(l0, l1);
  EXPECT_GT(l1, l2);
  // More images at once hold more rasters.
  EXPECT_GT(EstimateRunMemory(big.block, big.plan, 0, 0, 4, 2.0), l0);
  // Enough memory for one image at a time, or none known: no refusal.
  EXPECT_EQ(MemoryRefusal(big.block, big.plan, 0, 2.0, l0), "");
  EXPECT_EQ(MemoryRefusal(big.block, big.plan, 0, 2.0, 0), "");
  // Room for level 2 only: the figures of levels 0 to 2 and the level to take.
  const std::string refusal = MemoryRefusal(big.block, big.plan, 0, 2.0, l2);
  EXPECT_NE(refusal.find("level 0 needs about " + std::to_string(Mb(l0)) + " MB"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("level 1 needs about " + std::to_string(Mb(l1)) + " MB"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(": run with --level 2"), std::string::npos) << refusal;
  // Room for nothing: four levels named, no level proposed.
  const std::string none = MemoryRefusal(big.block, big.plan, 0, 2.0, 1);
  EXPECT_NE(none.find("level 3 needs about"), std::string::npos) << none;
  EXPECT_NE(none.find(" MB (a smaller --area)"), std::string::npos) << none;
  EXPECT_EQ(none.find("--level"), std::string::npos) << none;
}

TEST(MemoryBudget, AMachineThatHoldsFewerImagesThanThreadsRunsFewerAtOnceAndSaysSo) {
  const BigPlan big;
  const auto estimate = [&](unsigned images) { return EstimateRunMemory(big.block, big.plan, 0, 0, images, 2.0); };
  struct Case {
    const char* name;
    uint64_t available;
    unsigned expected;
  } cases[] = {
      {"nothing known", 0, 12},
      {"room for all", estimate(12), 12},
      {"room for five and a half", (estimate(5) + estimate(6)) / 2, 5},
      {"room for one", estimate(1), 1},
      {"room for none", estimate(1) - 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImagesAtOnce(big.block, big.plan, 0, 12, 2.0, c.available), c.expected) << c.name;
  }
  EXPECT_EQ(ImagesAtOnce(big.block, big.plan, 0, 0, 2.0, 0), 1u);
  EXPECT_EQ(ImagesAtOnceNote(big.block, big.plan, 0, 12, 12, 20u << 30), "");
  const std::string note = ImagesAtOnceNote(big.block, big.plan, 0, 12, 5, 2000u << 20);
  EXPECT_EQ(note.rfind("depth maps and fusion on 5 images at once instead of 12: ", 0), 0u) << note;
  EXPECT_NE(note.find(" MB each, 2000 MB free"), std::string::npos) << note;
}

TEST(MemoryBudget, BeforeThePlanOnlyWhatNoPlanOfTheImagesCouldAvoidIsRefused) {
  BigPlan big;
  // A second, smaller camera: the check before the plan counts that one.
  pg::FrameCamera small;
  small.widthPx = 1200;
  small.heightPx = 900;
  big.block.cameras.push_back(small);
  big.block.images[1].camera = 1;
  DensePlan smallOnly;
  smallOnly.images.push_back(ImagePartners{});
  smallOnly.images[0].image = 1;
  const uint64_t smallest = EstimateRunMemory(big.block, smallOnly, 0, 0, 1, 1.0);
  ASSERT_LT(smallest, EstimateRunMemory(big.block, big.plan, 0, 0, 1, 2.0));
  EXPECT_EQ(RefusalBeforePlan(big.block, {0, 1}, 0, smallest), "");
  const std::string refused = RefusalBeforePlan(big.block, {0, 1}, 0, smallest - 1);
  EXPECT_NE(refused.find("level 0 needs about " + std::to_string(Mb(smallest)) + " MB"), std::string::npos) << refused;
  // No image with a camera, or nothing known of the memory: nothing to say.
  EXPECT_EQ(RefusalBeforePlan(big.block, {}, 0, 1), "");
  EXPECT_EQ(RefusalBeforePlan(big.block, {7, -1}, 0, 1), "");
  EXPECT_EQ(RefusalBeforePlan(big.block, {0, 1}, 0, 0), "");
}

TEST(MemoryBudget, WorkersKeepWhatTheyFreeOnlyAsFarAsTheEstimateHasRoom) {
  // A plan at level 1 over 1000 x 900 m: the surface model outweighs the
  // depth stage up to 9 images at once.
  BigPlan wide;
  wide.plan.maxX = 1000;
  wide.plan.maxY = 900;
  const auto estimate = [&](unsigned images) { return EstimateRunMemory(wide.block, wide.plan, 1, 1, images, 2.0); };
  const uint64_t worker = estimate(12) - estimate(11);  // the depth stage is the peak from 10 on
  const uint64_t fixed = estimate(12) - 12 * worker;
  struct Case {
    unsigned images;
    uint64_t least, most;
  } cases[] = {
      {1, worker - 1, worker}, {4, worker - 1, worker}, {9, 1, worker / 4}, {10, 0, 0}, {12, 0, 0},
  };
  for (const Case& c : cases) {
    const WorkerRoom room = RoomPerWorker(wide.block, wide.plan, 1, c.images, 2.0);
    EXPECT_GE(room.imageWorker, c.least) << c.images;
    EXPECT_LE(room.imageWorker, c.most) << c.images;
    // What each worker keeps on top of its own rasters stays within the run's estimate.
    EXPECT_LE(fixed + c.images * (worker + room.imageWorker), estimate(c.images) + c.images) << c.images;
    // The orientation check (at most 8 workers) is never the peak here.
    EXPECT_GT(room.checkWorker, 0u) << c.images;
  }
}

}  // namespace
}  // namespace lumetra::dense
