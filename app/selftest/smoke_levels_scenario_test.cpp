#include "app/selftest/smoke_levels_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// Only "d<digits>|<name>" is the layer of a reference level merged into the
// live drawing; anything else is a layer of the drawing's own.
TEST(LevelsScenarioCounts, LevelPrefixedLayers) {
  struct Case {
    const char* name;
    bool prefixed;
  };
  const Case cases[] = {
      {"d1|EDIFICI", true}, {"d12|carta", true}, {"d|EDIFICI", false}, {"dx|EDIFICI", false},
      {"D1|EDIFICI", false}, {"EDIFICI", false}, {"a|b", false},      {"d1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasLevelPrefixedLayer({{"0", 1}, {c.name, 1}}), c.prefixed) << c.name;
  }
}

TEST(LevelsScenarioCounts, FormatAndLookUp) {
  const LayerCounts counts = {{"STRADE", 1}, {"EDIFICI", 2}, {"", 1}};
  EXPECT_EQ(FormatLayerCounts(counts), "=1, EDIFICI=2, STRADE=1");
  EXPECT_EQ(EntitiesOnLayer(counts, "EDIFICI"), 2);
  EXPECT_EQ(EntitiesOnLayer(counts, "CARTA"), 0);
  EXPECT_EQ(FormatLayerCounts({}), "");
}

}  // namespace
}  // namespace lumetra::selftest
