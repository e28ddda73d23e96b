#include "tools/densor/build/memory_budget.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

// A plan of one 2400 x 1800 image at level 0 over 200 x 150 m, 0.05 m GSD.
struct BigPlan {
  pg::PhotoBlock block;
  DensePlan plan;
  BigPlan() {
    pg::FrameCamera camera;
    camera.widthPx = 2400;
    camera.heightPx = 1800;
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

TEST(MemoryBudget, EachCoarserLevelNeedsLessAndAShortMachineIsToldWhichFits) {
  const BigPlan big;
  const uint64_t l0 = EstimateRunMemory(big.block, big.plan, 0, 0, 4, 2.0);
  const uint64_t l1 = EstimateRunMemory(big.block, big.plan, 0, 1, 4, 2.0);
  const uint64_t l2 = EstimateRunMemory(big.block, big.plan, 0, 2, 4, 2.0);
  EXPECT_GT(l0, l1);
  EXPECT_GT(l1, l2);
  // More workers hold more pair rasters.
  EXPECT_GT(l0, EstimateRunMemory(big.block, big.plan, 0, 0, 1, 2.0));
  // Enough memory, or none known: no refusal.
  EXPECT_EQ(MemoryRefusal(big.block, big.plan, 0, 4, 2.0, l0), "");
  EXPECT_EQ(MemoryRefusal(big.block, big.plan, 0, 4, 2.0, 0), "");
  // Room for level 2 only: the figures of levels 0 to 2 and the level to take.
  const std::string refusal = MemoryRefusal(big.block, big.plan, 0, 4, 2.0, l2);
  EXPECT_NE(refusal.find("level 0 needs about " + std::to_string((l0 + (1u << 19)) >> 20) + " MB"), std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("level 1 needs about"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("--level 2"), std::string::npos) << refusal;
  // Room for nothing: four levels named, no level proposed.
  const std::string none = MemoryRefusal(big.block, big.plan, 0, 4, 2.0, 1);
  EXPECT_NE(none.find("level 3 needs about"), std::string::npos) << none;
  EXPECT_EQ(none.find("--level"), std::string::npos) << none;
}

}  // namespace
}  // namespace lumetra::dense
