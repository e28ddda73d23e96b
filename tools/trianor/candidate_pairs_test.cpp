#include "tools/trianor/candidate_pairs.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <random>

namespace lumetra::at {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

std::vector<AtImage> Images(int n, bool gnss) {
  std::vector<AtImage> images(n);
  for (int i = 0; i < n; ++i) {
    images[i].hasGnss = gnss;
    images[i].gnss = {10.0 * i, 0, 100.0 + i};
  }
  return images;
}

// Images of random descriptors; `copies` makes image b share a's descriptors.
std::vector<ImageFeatures> RandomFeatures(int n, int keypoints, const std::vector<std::pair<int, int>>& copies) {
  std::mt19937 rng(5);
  std::vector<ImageFeatures> f(n);
  for (ImageFeatures& image : f)
    for (int k = 0; k < keypoints; ++k) {
      image.keypoints.push_back({0, 0, static_cast<float>(k % 7 + 1)});
      for (int j = 0; j < 128; ++j) image.descriptors.push_back(static_cast<std::uint8_t>(rng() % 256));
    }
  for (const auto& [a, b] : copies) f[b] = f[a];
  return f;
}

TEST(CandidatePairs, IndexNeighboursWithoutGnss) {
  const std::vector<AtImage> images = Images(12, false);
  const Pairs pairs = ChooseCandidatePairs(images, PairMatchOptions{}, nullptr, {});
  Pairs expected;
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j <= std::min(i + 8, 11); ++j) expected.emplace_back(i, j);
  EXPECT_EQ(pairs, expected);
}

TEST(CandidatePairs, NearestGnssNeighboursSmallerIndexOnTies) {
  std::vector<AtImage> images = Images(5, true);
  images[4].hasGnss = false;  // follows nobody; no image follows it
  PairMatchOptions o;
  o.neighbours = 1;
  EXPECT_EQ(ChooseCandidatePairs(images, o, nullptr, {}), (Pairs{{0, 1}, {1, 2}, {2, 3}}));
  o.neighbours = 2;
  EXPECT_EQ(ChooseCandidatePairs(images, o, nullptr, {}), (Pairs{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}));
}

// The kd-trees of the retrieval draw on the thread's generator, which the
// stages before leave in any state: among random descriptors the search is
// approximate and the trees decide what is found, so the lists must not depend
// on that state.
TEST(CandidatePairs, RetrievalListsWhateverTheThreadsGeneratorHolds) {
  const std::vector<ImageFeatures> features = RandomFeatures(40, 60, {{0, 4}});
  PairMatchOptions o;
  o.retrievalFeatures = 40;
  o.threads = 2;
  std::vector<std::vector<std::vector<int>>> runs;
  for (const std::uint64_t state : {1ull, 0x5DEECE66Dull}) {
    cv::theRNG().state = state;
    runs.push_back(RetrieveSimilarImages(features, {0, 1, 2, 3}, o, {}));
  }
  ASSERT_FALSE(runs[0][0].empty());
  EXPECT_EQ(runs[0][0][0], 4);
  EXPECT_EQ(runs[1], runs[0]);
}

TEST(CandidatePairs, RetrievalFindsTheImagesThatShareDescriptors) {
  // Enough images that the 16 nearest descriptors of a row do not reach every image.
  const int n = 40;
  const std::vector<ImageFeatures> features = RandomFeatures(n, 60, {{0, 4}, {1, 3}});
  PairMatchOptions o;
  o.retrievalFeatures = 40;
  o.threads = 2;
  int calls = 0;
  const auto lists = RetrieveSimilarImages(features, {0, 1, 2}, o, [&](int, int total) {
    EXPECT_EQ(total, 3);
    ++calls;
  });
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(lists.size(), static_cast<size_t>(n));
  ASSERT_FALSE(lists[0].empty());
  EXPECT_EQ(lists[0][0], 4);
  EXPECT_EQ(lists[1][0], 3);
  EXPECT_LE(lists[2].size(), 12u);
  EXPECT_TRUE(lists[3].empty());  // not a query

  // Without GNSS every image is a query; the shared images are paired beyond the
  // sequence reach.
  std::vector<AtImage> images = Images(n, false);
  o.sequenceNeighbours = 1;
  o.retrievalNeighbours = 1;
  Pairs sequence;
  for (int i = 0; i + 1 < n; ++i) sequence.emplace_back(i, i + 1);
  const Pairs pairs = ChooseCandidatePairs(images, o, &features, {});
  EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), std::make_pair(0, 4)));
  EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), std::make_pair(1, 3)));
  EXPECT_TRUE(std::includes(pairs.begin(), pairs.end(), sequence.begin(), sequence.end()));

  // A feature list of the wrong length switches the retrieval off.
  const std::vector<ImageFeatures> shorter(features.begin(), features.end() - 1);
  EXPECT_EQ(ChooseCandidatePairs(images, o, &shorter, {}), sequence);

  // All with GNSS in a block over the limit: no retrieval at all.
  images = Images(n, true);
  o.neighbours = 1;
  o.retrievalAllLimit = n - 1;
  EXPECT_EQ(ChooseCandidatePairs(images, o, &features, {}), sequence);
  o.retrievalAllLimit = n;
  const Pairs withRetrieval = ChooseCandidatePairs(images, o, &features, {});
  EXPECT_TRUE(std::binary_search(withRetrieval.begin(), withRetrieval.end(), std::make_pair(0, 4)));
}

}  // namespace
}  // namespace lumetra::at
