#include "pg/ground/kd_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace lumetra::pg {
namespace {

KdQuery Query(float x, float y, int k) {
  KdQuery q;
  q.x = x;
  q.y = y;
  q.k = k;
  return q;
}

// Random samples, many of them at equal distances (integer cells): every
// query finds the k smallest squared distances a full scan finds, in
// ascending order, whatever the thread count of the build.
TEST(KdTree, FindsTheNearestSamplesOfAFullScan) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> cell(0, 60);
  std::vector<KdSample> samples;
  for (int i = 0; i < 2000; ++i)
    samples.push_back({static_cast<float>(cell(rng)), static_cast<float>(cell(rng) / 3), static_cast<float>(i)});
  for (const int threads : {1, 3, 100}) {
    SCOPED_TRACE(threads);
    KdTree tree;
    tree.Build(samples, threads);
    ASSERT_EQ(tree.size(), 2000);
    for (int t = 0; t < 300; ++t) {
      const float qx = static_cast<float>(cell(rng)) + 0.5f * (t % 2), qy = static_cast<float>(cell(rng) / 3);
      const int k = 1 + t % 8;
      std::vector<float> all;
      for (const KdSample& s : samples) all.push_back((s.y - qy) * (s.y - qy) + (s.x - qx) * (s.x - qx));
      std::sort(all.begin(), all.end());
      KdQuery q = Query(qx, qy, k);
      tree.KNearest(0, tree.size(), q);
      ASSERT_EQ(q.found, k);
      for (int i = 0; i < k; ++i) EXPECT_EQ(q.dist2[i], all[i]) << "query " << t << " neighbour " << i;
    }
  }
}

TEST(KdTree, SmallTreesTiesAndOneLine) {
  KdTree one;
  one.Build({{3, 4, 7.5f}}, 4);
  KdQuery q = Query(0, 0, 8);
  one.KNearest(0, one.size(), q);
  ASSERT_EQ(q.found, 1);
  EXPECT_EQ(q.dist2[0], 25.f);
  EXPECT_EQ(q.values[0], 7.5f);

  KdTree five;
  five.Build({{0, 0, 1}, {5, 0, 2}, {1, 0, 3}, {3, 0, 4}, {2, 2, 5}}, 1);
  q = Query(0, 0, 8);
  five.KNearest(0, five.size(), q);
  ASSERT_EQ(q.found, 5);
  EXPECT_TRUE(std::is_sorted(q.dist2, q.dist2 + 5));
  EXPECT_EQ(q.values[0], 1.f);
  EXPECT_EQ(q.values[4], 2.f);

  // Two samples at the same distance: with k = 1 the one met first (the
  // root, the middle of the array) stays; the other does not replace it.
  KdTree tie;
  tie.Build({{-1, 0, 10}, {1, 0, 20}}, 1);
  q = Query(0, 0, 1);
  tie.KNearest(0, tie.size(), q);
  ASSERT_EQ(q.found, 1);
  EXPECT_EQ(q.values[0], tie.samples()[1].value);
  q = Query(0, 0, 2);
  tie.KNearest(0, tie.size(), q);
  EXPECT_EQ(q.values[0], tie.samples()[1].value);
  EXPECT_EQ(q.values[1], tie.samples()[0].value);

  // Samples on one vertical line: every split is on y.
  std::vector<KdSample> line;
  for (int i = 0; i < 33; ++i) line.push_back({2, static_cast<float>((i * 7) % 33), static_cast<float>(i)});
  KdTree vertical;
  vertical.Build(line, 2);
  for (int first = 0, end = vertical.size(); end - first > 1;) {
    const int m = first + (end - first) / 2;
    EXPECT_EQ(vertical.axes()[m], 1);
    end = m;
  }
  q = Query(2, 10.2f, 3);
  vertical.KNearest(0, vertical.size(), q);
  ASSERT_EQ(q.found, 3);
  EXPECT_NEAR(q.dist2[0], 0.04f, 1e-5);

  KdTree empty;
  empty.Build({}, 8);
  q = Query(0, 0, 8);
  empty.KNearest(0, empty.size(), q);
  EXPECT_EQ(q.found, 0);
}

}  // namespace
}  // namespace lumetra::pg
