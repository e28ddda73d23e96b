#include "tools/trianor/tie_point_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/trianor/at_test_block.h"

namespace lumetra::at {
namespace {

TEST(TiePointStatistics, SigmaRejectionAndSelection) {
  testing::TestBlock block = testing::MakeTestBlock(1, 3, 200);
  for (AtImage& image : block.images) image.oriented = true;
  block.images[2].oriented = false;
  for (size_t k = 0; k < block.tracks.size(); ++k) {
    block.tracks[k].position = block.points[k];
    block.tracks[k].valid = true;
  }
  EXPECT_NEAR(RobustResidualSigma(block.images, block.cameras, block.tracks), 0, 1e-6);
  // Every observation one pixel off in x and y.
  std::vector<Track> tracks = block.tracks;
  for (Track& t : tracks)
    for (TrackObservation& o : t.observations) {
      o.x += 1;
      o.y -= 1;
    }
  EXPECT_NEAR(RobustResidualSigma(block.images, block.cameras, tracks), 1.4826, 1e-6);

  // One observation 20 px off in image 1 goes; the track keeps its others, or
  // becomes invalid when fewer than two remain in oriented images.
  tracks = block.tracks;
  int seenBy012 = -1, seenBy01 = -1;
  for (size_t k = 0; k < tracks.size(); ++k) {
    const size_t n = tracks[k].observations.size();
    if (n == 3 && seenBy012 < 0) seenBy012 = static_cast<int>(k);
    if (n == 2 && tracks[k].observations[1].imageIndex == 1 && seenBy01 < 0) seenBy01 = static_cast<int>(k);
  }
  ASSERT_GE(seenBy012, 0);
  ASSERT_GE(seenBy01, 0);
  tracks[seenBy012].observations[1].x += 20;
  tracks[seenBy01].observations[1].x += 20;
  EXPECT_EQ(RemoveOutlierObservations(block.images, block.cameras, tracks, 4), 2);
  EXPECT_FALSE(tracks[seenBy012].valid);  // images 0 and 2 left, 2 not oriented
  EXPECT_EQ(tracks[seenBy012].observations.size(), 2u);
  EXPECT_FALSE(tracks[seenBy01].valid);

  // With one track per image, the tracks seen by most oriented images come first.
  const std::vector<std::uint8_t> taken = SelectTiePoints(block.images, block.tracks, 1);
  EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), 1);
  for (size_t k = 0; k < taken.size(); ++k)
    if (taken[k]) {
      EXPECT_GE(block.tracks[k].observations.size(), 2u);
    }
}

// The residuals of a block of many runs of tracks, some invalid, one image not
// oriented: the same numbers, to the bit, on one thread and on four, and none
// where the track or the image does not count.
TEST(TiePointStatistics, ResidualsAndStatisticsDoNotDependOnThreads) {
  testing::TestBlock block = testing::MakeTestBlock(2, 3, 3000);
  for (AtImage& image : block.images) image.oriented = true;
  block.images[4].oriented = false;
  ASSERT_GT(block.tracks.size(), 1000u);
  for (size_t k = 0; k < block.tracks.size(); ++k) {
    block.tracks[k].position = block.points[k];
    for (int a = 0; a < 3; ++a) block.tracks[k].position[a] += (k % 11 == 0 ? 0.5 : 0.01) * std::sin(3.0 * k + a);
    block.tracks[k].valid = k % 7 != 0;
  }
  const ObservationResiduals one = ComputeObservationResiduals(block.images, block.cameras, block.tracks, 1);
  const ObservationResiduals four = ComputeObservationResiduals(block.images, block.cameras, block.tracks, 4);
  ASSERT_EQ(one.first, four.first);
  ASSERT_EQ(one.first.size(), block.tracks.size() + 1);
  ASSERT_EQ(one.residuals.size(), four.residuals.size());
  int with = 0;
  for (size_t t = 0; t < block.tracks.size(); ++t)
    for (size_t k = 0; k < block.tracks[t].observations.size(); ++k) {
      const std::optional<Pixel>& a = one.residuals[one.first[t] + k];
      const std::optional<Pixel>& b = four.residuals[one.first[t] + k];
      const bool counts = block.tracks[t].valid && block.tracks[t].observations[k].imageIndex != 4;
      ASSERT_EQ(a.has_value(), counts);
      ASSERT_EQ(b.has_value(), counts);
      if (!a) continue;
      ++with;
      EXPECT_EQ(a->u, b->u);
      EXPECT_EQ(a->v, b->v);
    }
  EXPECT_GT(with, 1000);
  const double sigma = RobustResidualSigma(block.images, block.cameras, block.tracks, 1);
  EXPECT_GT(sigma, 0);
  EXPECT_EQ(sigma, RobustResidualSigma(block.images, block.cameras, block.tracks, 4));
  std::vector<Track> a = block.tracks, b = block.tracks;
  const int removed = RemoveOutlierObservations(block.images, block.cameras, a, 2 * sigma, 1);
  EXPECT_GT(removed, 0);
  EXPECT_EQ(removed, RemoveOutlierObservations(block.images, block.cameras, b, 2 * sigma, 4));
  for (size_t t = 0; t < a.size(); ++t) {
    EXPECT_EQ(a[t].valid, b[t].valid);
    ASSERT_EQ(a[t].observations.size(), b[t].observations.size());
  }
}

}  // namespace
}  // namespace lumetra::at
