#include "tools/densor/ortho/max_flow.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

TEST(MaxFlow, TheCutFollowsTheCheapestLinks) {
  // A chain of five nodes pulled to the source at one end and the sink at the
  // other; the weakest link (between 2 and 3) is cut.
  MaxFlowGraph graph(5, 4);
  const float links[4] = {5, 4, 1, 6};
  for (int i = 0; i < 4; ++i) graph.AddEdge(i, i + 1, links[i], links[i]);
  graph.AddTerminalWeights(0, 100, 0);
  graph.AddTerminalWeights(4, 0, 100);
  graph.AddTerminalWeights(2, 3, 1);  // 1 of it cancels at the terminals
  EXPECT_DOUBLE_EQ(graph.Solve(), 1.0 + 1.0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(graph.IsSinkSide(i), i >= 3) << i;

  // A long chain (no recursion limit) and a free node, which stays on the source side.
  const int n = 200000;
  MaxFlowGraph chain(n + 1, n);
  for (int i = 0; i + 1 < n; ++i) chain.AddEdge(i, i + 1, 2, 2);
  chain.AddTerminalWeights(0, 10, 0);
  chain.AddTerminalWeights(n - 1, 0, 10);
  EXPECT_DOUBLE_EQ(chain.Solve(), 2.0);
  EXPECT_FALSE(chain.IsSinkSide(n));
}

}  // namespace
}  // namespace lumetra::dense
