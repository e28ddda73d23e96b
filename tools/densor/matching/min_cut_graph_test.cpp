#include "tools/densor/matching/min_cut_graph.h"

#include <gtest/gtest.h>

#include <random>

namespace lumetra::dense {
namespace {

TEST(MinCutGraph, SmallGraphsAndTerminalWeights) {
  // Terminal weights cancel against each other before any search.
  MinCutGraph single(1, 0);
  EXPECT_DOUBLE_EQ(single.AddTerminalWeights(0, 3, 5), 3.0);
  EXPECT_DOUBLE_EQ(single.MaxFlow(), 3.0);
  EXPECT_TRUE(single.IsSinkSide(0));

  MinCutGraph pair(3, 2);
  pair.AddEdge(0, 1, 2, 2);
  pair.AddTerminalWeights(0, 10, 0);
  pair.AddTerminalWeights(1, 0, 10);
  EXPECT_DOUBLE_EQ(pair.MaxFlow(), 2.0);
  EXPECT_FALSE(pair.IsSinkSide(0));
  EXPECT_TRUE(pair.IsSinkSide(1));
  EXPECT_FALSE(pair.IsSinkSide(2));  // no terminal capacity and no arc: free, on the source side

  // Capacities at or below epsilon count as saturated.
  MinCutGraph thin(2, 2);
  thin.epsilon = 0.5f;
  thin.AddEdge(0, 1, 0.25f, 0.25f);
  thin.AddTerminalWeights(0, 10, 0);
  thin.AddTerminalWeights(1, 0, 10);
  EXPECT_DOUBLE_EQ(thin.MaxFlow(), 0.0);

  // A set cancel flag ends the search at its first look.
  MinCutGraph stopped(2, 2);
  stopped.AddEdge(0, 1, 2, 2);
  stopped.AddTerminalWeights(0, 10, 0);
  stopped.AddTerminalWeights(1, 0, 10);
  std::atomic<bool> cancel{true};
  EXPECT_DOUBLE_EQ(stopped.MaxFlow(&cancel), 0.0);
}

TEST(MinCutGraph, TheCutFollowsTheCheapestLinks) {
  // A chain of five nodes pulled to the source at one end and the sink at the
  // other; the weakest link (between 2 and 3) is cut.
  MinCutGraph graph(5, 4);
  const float links[4] = {5, 4, 1, 6};
  for (int i = 0; i < 4; ++i) graph.AddEdge(i, i + 1, links[i], links[i]);
  graph.AddTerminalWeights(0, 100, 0);
  graph.AddTerminalWeights(4, 0, 100);
  graph.AddTerminalWeights(2, 3, 1);  // 1 of it cancels at the terminals
  EXPECT_DOUBLE_EQ(graph.MaxFlow(), 1.0 + 1.0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(graph.IsSinkSide(i), i >= 3) << i;

  // A long chain and a free node, which stays on the source side.
  const int n = 200000;
  MinCutGraph chain(n + 1, n);
  for (int i = 0; i + 1 < n; ++i) chain.AddEdge(i, i + 1, 2, 2);
  chain.AddTerminalWeights(0, 10, 0);
  chain.AddTerminalWeights(n - 1, 0, 10);
  EXPECT_DOUBLE_EQ(chain.MaxFlow(), 2.0);
  EXPECT_FALSE(chain.IsSinkSide(n));
}

TEST(MinCutGraph, FlowEqualsTheCapacityOfTheCutOnRandomGrids) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> capacity(0, 10);
  for (int round = 0; round < 20; ++round) {
    const int w = 12, h = 7, n = w * h;
    MinCutGraph graph(n, 2 * n);
    struct Link {
      int i, j;
      float ij, ji;
    };
    std::vector<Link> links;
    std::vector<double> terminal(n, 0);
    double constant = 0;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int i = r * w + c;
        if (c + 1 < w) links.push_back({i, i + 1, capacity(random), capacity(random)});
        if (r + 1 < h) links.push_back({i, i + w, capacity(random), capacity(random)});
        const float s = c == 0 ? 30 : (random() % 4 == 0 ? capacity(random) : 0);
        const float t = c == w - 1 ? 30 : (random() % 4 == 0 ? capacity(random) : 0);
        graph.AddTerminalWeights(i, s, t);
        terminal[i] = static_cast<double>(s) - t;
        constant += std::min(s, t);
      }
    }
    for (const Link& l : links) graph.AddEdge(l.i, l.j, l.ij, l.ji);
    const double flow = graph.MaxFlow();
    double cut = constant;
    for (int i = 0; i < n; ++i) {
      if (graph.IsSinkSide(i) && terminal[i] > 0) cut += terminal[i];
      if (!graph.IsSinkSide(i) && terminal[i] < 0) cut -= terminal[i];
    }
    for (const Link& l : links) {
      if (!graph.IsSinkSide(l.i) && graph.IsSinkSide(l.j)) cut += l.ij;
      if (graph.IsSinkSide(l.i) && !graph.IsSinkSide(l.j)) cut += l.ji;
    }
    EXPECT_NEAR(flow, cut, 1e-3 * std::max(1.0, cut)) << round;
  }
}

}  // namespace
}  // namespace lumetra::dense
