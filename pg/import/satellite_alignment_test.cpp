#include "pg/import/satellite_alignment.h"

#include <gtest/gtest.h>

#include "pg/satellite_synthetic.h"

namespace lumetra::importers {
namespace {

TEST(SatelliteAlignment, MedianIsTheUpperMiddle) {
  EXPECT_EQ(Median({4, 1, 3, 2}), 3);
  EXPECT_EQ(Median({5}), 5);
  EXPECT_EQ(Median({2, 9, 1}), 2);
}

TEST(SatelliteAlignment, NothingToMeasureKeepsTheModels) {
  std::string error;
  auto block = pg::MakeSyntheticStereoBlock(&error);
  ASSERT_TRUE(block) << error;
  // The synthetic scenes have no image files.
  const auto models = std::vector{block->images[0].rpc, block->images[1].rpc};
  std::vector<std::string> log;
  const SatelliteAlignmentReport report = AlignSatelliteScenes(*block, [&log](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(report.corrected);
  ASSERT_EQ(report.unmeasured.size(), 1u);
  EXPECT_NE(report.unmeasured[0].find(": cannot open the scenes' images"), std::string::npos) << report.unmeasured[0];
  EXPECT_EQ(log.back(), "satellite alignment: nothing measured, the supplier's models kept");
  EXPECT_EQ(block->images[0].rpc, models[0]);
  EXPECT_EQ(block->images[1].rpc, models[1]);

  std::string reason;
  EXPECT_FALSE(EstimateSatelliteTerrainHeight(*block, &reason, {}));
  EXPECT_EQ(reason, "too few matches intersected (0)");
}

}  // namespace
}  // namespace lumetra::importers
