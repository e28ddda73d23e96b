#include "app/selftest/smoke_graph_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// The final checks of the project graph scenario on the graph texts of a few
// kinds of project: the verdict is the conjunction of the checks it makes.
TEST(GraphScenarioJudgement, ChecksThatFitTheProject) {
  struct Case {
    const char* graph;
    size_t checks;
    bool pass;
  };
  const Case cases[] = {
      {"images=have orientation=have surface=have cloud=have stereo=have", 4, true},
      // A satellite block needs no navigation surface; the dense cloud offered will do.
      {"images=have orientation=have surface=optional cloud=missing(dense_dsm_ortho) stereo=have", 4, true},
      {"images=have orientation=have surface=missing cloud=have stereo=have", 4, false},
      {"images=have orientation=have surface=have cloud=missing stereo=have", 4, false},
      {"images=have orientation=have surface=have cloud=have stereo=missing", 4, false},
      // Not oriented: the images and the offer of the aerial triangulation only.
      {"images=have orientation=missing(aerial_triangulation) surface=blocked cloud=blocked stereo=blocked", 2, true},
      {"images=have orientation=missing surface=blocked", 2, false},
      {"images=missing orientation=missing(aerial_triangulation)", 2, false},
  };
  for (const Case& c : cases) {
    const std::vector<GraphJudgement> checks = JudgeProjectGraph(c.graph);
    EXPECT_EQ(checks.size(), c.checks) << c.graph;
    bool all = true;
    for (const GraphJudgement& check : checks) all = all && check.pass;
    EXPECT_EQ(all, c.pass) << c.graph;
  }
}

}  // namespace
}  // namespace lumetra::selftest
