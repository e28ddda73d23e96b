#include "tools/trianor/incremental_orientation.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/run.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// Observations are exact here: an adjustment would change nothing, so the
// stand-in only counts its calls and checks what it is asked.
struct CountingSolver {
  int calls = 0;
  std::vector<int> oriented;
  std::vector<std::uint32_t> freeMasks;
  BundleSolver solver() {
    return [this](std::vector<AtImage>& images, std::vector<AtCamera>&, std::vector<Track>&,
                  std::vector<GroundPoint>& points, const BundleSolveRequest& request, std::string&) {
      ++calls;
      oriented.push_back(static_cast<int>(std::count_if(images.begin(), images.end(),
                                                        [](const AtImage& i) { return i.oriented; })));
      freeMasks.push_back(request.freeMask);
      EXPECT_TRUE(points.empty());
      EXPECT_FALSE(request.useGnss);
      EXPECT_EQ(request.maxIterations, 30);
      EXPECT_GE(request.datumImage, 0);
      return true;
    };
  }
};

TEST(IncrementalOrientation, GrowsTheBlockAndPutsItOnGnss) {
  testing::TestBlock block = testing::MakeTestBlock(2, 4, 500);
  const std::vector<PairGeometry> pairs = testing::TruePairs(block, 30);
  std::vector<GroundPoint> none;
  InitResult result;
  result.note = "kept";
  std::string error;
  CountingSolver counting;
  std::vector<int> progress;
  ASSERT_TRUE(IncrementalOrientation(block.images, block.cameras, pairs, block.tracks, none, InitOptions{}, result,
                                     &error, [&](int done, int total) {
                                       EXPECT_EQ(total, 8);
                                       progress.push_back(done);
                                     },
                                     nullptr, counting.solver()))
      << error;
  EXPECT_EQ(result.method, 2);
  EXPECT_EQ(result.note, "kept");
  EXPECT_EQ(result.images, 8);
  EXPECT_EQ(result.georeference, Georeference::Gnss);
  EXPECT_EQ(result.similarityPoints, 8);
  EXPECT_LT(result.similarityRmsM, 1e-4);
  EXPECT_EQ(progress, (std::vector<int>{3, 4, 5, 6, 7, 8}));
  // Adjustments at 2 images, then at 3, 4, 6 and 8.
  EXPECT_EQ(counting.oriented, (std::vector<int>{2, 3, 4, 6, 8}));
  // k1 and k2 are estimated from the first adjustment past the starting pair:
  // a lens held at its guess while the first images join bends a strip.
  EXPECT_EQ(counting.freeMasks, (std::vector<std::uint32_t>{0, 24, 24, 24, 24}));
  EXPECT_EQ(result.intermediateAdjustments, 5);
  EXPECT_GT(result.points, 400);
  for (size_t i = 0; i < block.images.size(); ++i) {
    EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 1e-4) << i;
    EXPECT_LT(testing::RotationAngleDeg(block.images[i].rotation, block.trueRotation[i]), 1e-4) << i;
  }
}

TEST(IncrementalOrientation, WithoutAdjustmentItFailsClearly) {
  testing::TestBlock block = testing::MakeTestBlock(1, 3, 300);
  std::vector<GroundPoint> none;
  InitResult result;
  std::string error;
  EXPECT_FALSE(IncrementalOrientation(block.images, block.cameras, testing::TruePairs(block, 30), block.tracks, none,
                                      InitOptions{}, result, &error, {}, nullptr, BundleSolver{}));
  EXPECT_EQ(error, "the bundle adjustment is not available in this build of trianor");
}

TEST(IncrementalOrientation, ControlPointsOrALevelledFreeBlock) {
  testing::TestBlock block = testing::MakeTestBlock(1, 4, 400);
  for (AtImage& image : block.images) image.hasGnss = false;
  block.images[0].hasGnss = block.images[1].hasGnss = true;  // two are not enough
  const std::vector<PairGeometry> pairs = testing::TruePairs(block, 30);
  // Three control points measured in every image that sees them.
  std::vector<GroundPoint> points;
  for (int k : {0, 7, 40, 90}) {
    GroundPoint gp;
    gp.local = block.points[k];
    gp.measurements = block.tracks[k].observations;
    points.push_back(gp);
  }
  points[3].isCheck = true;
  CountingSolver counting;
  InitResult result;
  std::string error;
  std::vector<Track> tracks = block.tracks;
  std::vector<AtImage> images = block.images;
  ASSERT_TRUE(IncrementalOrientation(images, block.cameras, pairs, tracks, points, InitOptions{}, result, &error, {},
                                     nullptr, counting.solver()))
      << error;
  EXPECT_EQ(result.georeference, Georeference::GroundPoints);
  EXPECT_EQ(result.similarityPoints, 3);
  for (size_t i = 0; i < images.size(); ++i) EXPECT_LT(Distance(images[i].centre, block.trueCentre[i]), 1e-4);

  // Two control points: a free block, levelled with its images looking down.
  points.resize(2);
  images = block.images;
  tracks = block.tracks;
  ASSERT_TRUE(IncrementalOrientation(images, block.cameras, pairs, tracks, points, InitOptions{}, result, &error, {},
                                     nullptr, counting.solver()))
      << error;
  EXPECT_EQ(result.georeference, Georeference::None);
  for (const AtImage& image : images) EXPECT_LT(image.rotation[8], -0.99);
}

TEST(IncrementalOrientation, Failures) {
  testing::TestBlock block = testing::MakeTestBlock(1, 3, 300);
  std::vector<GroundPoint> none;
  InitResult result;
  std::string error;
  CountingSolver counting;
  EXPECT_FALSE(IncrementalOrientation(block.images, block.cameras, {}, block.tracks, none, InitOptions{}, result,
                                      &error, {}, nullptr, counting.solver()));
  EXPECT_EQ(error, "no image pair could be verified: no common features");

  // A pair whose images share 49 tracks never starts the block.
  std::vector<PairGeometry> pairs = testing::TruePairs(block, 30);
  std::vector<Track> few;
  for (const Track& t : block.tracks)
    if (few.size() < 49) few.push_back(t);
  EXPECT_FALSE(IncrementalOrientation(block.images, block.cameras, pairs, few, none, InitOptions{}, result, &error,
                                      {}, nullptr, counting.solver()));
  EXPECT_EQ(error, "no starting pair: no verified pair shares 50 tie points");

  std::atomic<bool> cancel{true};
  EXPECT_FALSE(IncrementalOrientation(block.images, block.cameras, pairs, block.tracks, none, InitOptions{}, result,
                                      &error, {}, &cancel, counting.solver()));
  EXPECT_EQ(error, "cancelled");

  // GNSS on a straight line cannot carry the block.
  for (size_t i = 0; i < block.images.size(); ++i) block.images[i].gnss = {10.0 * i, 0, 100};
  EXPECT_FALSE(IncrementalOrientation(block.images, block.cameras, pairs, block.tracks, none, InitOptions{}, result,
                                      &error, {}, nullptr, counting.solver()));
  EXPECT_EQ(error,
            "the GNSS positions of the oriented images are collinear: the block cannot be put on them; add ground "
            "control points");
}

// The starting pair: the most common tie points at a sufficient parallax, the
// widest parallax when no pair reaches it, and a pair of the largest part of
// the pair graph when the best one lies in a part under half its size.
TEST(IncrementalOrientation, StartingPair) {
  const testing::TestBlock strip = testing::MakeTestBlock(1, 7, 900);
  struct Case {
    const char* what;
    double minParallaxDeg;
    bool splitOffFirstTwo;
  };
  for (const Case& c : {Case{"plain", 4, false}, Case{"all under the minimum", 90, false},
                        Case{"best pair in a small part", 4, true}}) {
    SCOPED_TRACE(c.what);
    testing::TestBlock block = strip;
    std::vector<PairGeometry> pairs = testing::TruePairs(block, 30);
    if (c.splitOffFirstTwo) {
      // Images 0 and 1 alone form one part; the other five see two thirds of
      // their points, so that the pair 0-1 shares the most.
      std::erase_if(pairs, [](const PairGeometry& p) { return (p.imageA < 2) != (p.imageB < 2); });
      for (Track& t : block.tracks)
        std::erase_if(t.observations,
                      [](const TrackObservation& o) { return o.imageIndex >= 2 && o.keypointIndex % 3 == 0; });
      for (PairGeometry& p : pairs)
        if (p.imageA >= 2)
          std::erase_if(p.matches, [](const FeatureMatch& m) { return m.a % 3 == 0; });
    }
    InitOptions options;
    options.minSeedParallaxDeg = c.minParallaxDeg;
    std::vector<GroundPoint> none;
    InitResult result;
    std::string error;
    CountingSolver counting;
    ASSERT_TRUE(IncrementalOrientation(block.images, block.cameras, pairs, block.tracks, none, options, result,
                                       &error, {}, nullptr, counting.solver()))
        << error;
    if (c.splitOffFirstTwo) EXPECT_GE(result.seedA, 2);
    else if (c.minParallaxDeg > 45) EXPECT_GE(result.seedB - result.seedA, 2);
    else EXPECT_EQ(result.seedB - result.seedA, 1);
  }
}

TEST(IncrementalOrientation, SeparateGroupsAreOrientedOnTheirOwnGnss) {
  // Two halves of a 2 x 6 block with nothing in common: the second half is a group.
  testing::TestBlock block = testing::MakeTestBlock(2, 6, 1200);
  const std::vector<PairGeometry> pairs = testing::SplitBlock(block, [](int image) { return image % 6 >= 3; });
  std::vector<GroundPoint> none;
  InitResult result;
  std::string error;
  CountingSolver counting;
  ASSERT_TRUE(IncrementalOrientation(block.images, block.cameras, pairs, block.tracks, none, InitOptions{}, result,
                                     &error, {}, nullptr, counting.solver()))
      << error;
  EXPECT_EQ(result.groups, 1);
  EXPECT_EQ(result.groupImages, 6);
  EXPECT_EQ(result.images, 12);
  for (size_t i = 0; i < block.images.size(); ++i) {
    EXPECT_TRUE(block.images[i].oriented);
    EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 1e-3) << i;
  }
}

TEST(IncrementalOrientation, AGroupAlongAStraightRoadIsLeftOut) {
  // Five linked images, not oriented, GNSS along a line with 0.2 m across it.
  std::vector<AtImage> images(5);
  std::vector<PairGeometry> pairs;
  for (int i = 0; i < 5; ++i) {
    images[i].hasGnss = true;
    images[i].gnss = {10.0 * i, i % 2 ? 0.2 : -0.2, 100};
    images[i].gnssSigma = {0.1, 0.1, 0.1};
    if (i) {
      pairs.emplace_back();
      pairs.back().imageA = i - 1;
      pairs.back().imageB = i;
    }
  }
  std::vector<Track> tracks;
  InitResult result;
  OrientSeparateGroups(images, {testing::TestCamera()}, pairs, tracks, InitOptions{}, result, {});
  EXPECT_EQ(result.groupsLeftOut, 1);
  EXPECT_EQ(result.groupImagesLeftOut, 5);
  EXPECT_EQ(result.groups, 0);
}

}  // namespace
}  // namespace lumetra::at
