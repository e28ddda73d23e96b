/*
 * Checks the datum code against geometry whose answer is known beforehand. A similarity is
 * recovered from point pairs made with a chosen rotation, scale and shift, then applied to a small
 * synthetic block, and finally a tilted block is levelled. The levelling case uses the applying
 * step to spoil its own input, so a failure in ApplySimilarity can show up there too.
 */
#include "tools/trianor/datum.h"

#include <gtest/gtest.h>

#include "base/median.h"
#include "tools/trianor/at_test_block.h"

namespace lumetra::at {
namespace {

TEST(Datum, SimilarityFitRejectsAnOutlierAndRefusesALine) {
  const Mat9 rotation = AngleAxisToRotation({0.1, -0.2, 0.7});
  std::vector<Vec3d> source, target;
  for (int i = 0; i < 10; ++i) {
    // The modulo terms keep the points off a common line, which would leave the rotation
    // undetermined: i = 1 gives (1, 2, 1.5), i = 2 gives (2, 4, 1).
    const Vec3d s = {i * 1.0, (i * 7 % 5) * 1.0, (i * 3 % 4) * 0.5};
    const Vec3d r = Apply(rotation, s);
    const double noise = 0.005 * ((i % 3) - 1);
    target.push_back({2.5 * r[0] + 100 + noise, 2.5 * r[1] - 50, 2.5 * r[2] + 7 - noise});
    source.push_back(s);
  }
  // A thousand times the 0.005 noise, in one coordinate of one pair.
  target[4][2] += 5;
  Similarity sim;
  std::vector<bool> flags;
  double rms = -1;
  FitSimilarity(sim, source, target, &flags, &rms);
  ASSERT_TRUE(sim.valid);
  EXPECT_NEAR(sim.scale, 2.5, 1e-3);
  EXPECT_FALSE(flags[4]);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 9);
  EXPECT_LT(rms, 0.01);
  // Rules out the initial -1, which would pass the upper bound; the noise keeps a true fit above
  // zero.
  EXPECT_GT(rms, 0);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(sim.rotation[k], rotation[k], 1e-3);

  // The estimate alone sets nothing aside: the outlier weighs in its RMS until
  // a mask leaves it out.
  double all = -1, masked = -1;
  EXPECT_TRUE(EstimateSimilarity(source, target, nullptr, &all).valid);
  // A miss of 5 over ten pairs is about 5 / sqrt(10) = 1.58, of which the fit absorbs a part.
  EXPECT_GT(all, 1.0);
  const Similarity without = EstimateSimilarity(source, target, &flags, &masked);
  ASSERT_TRUE(without.valid);
  EXPECT_NEAR(without.scale, sim.scale, 1e-12);
  EXPECT_NEAR(masked, rms, 1e-12);
  const std::vector<bool> firstTwo(2, true);  // the pairs past a short mask are left out
  EXPECT_FALSE(EstimateSimilarity(source, target, &firstTwo).valid);

  Similarity line;
  // Collinear points leave the turn about their line free, so no rotation can be settled.
  FitSimilarity(line, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_FALSE(line.valid);
  Similarity two;
  FitSimilarity(two, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}});
  EXPECT_FALSE(two.valid);
}

TEST(Datum, ApplyMovesOrientedImagesValidTracksAndSolvedPoints) {
  testing::TestBlock block = testing::MakeTestBlock(1, 2, 10);
  block.images[0].oriented = true;
  block.tracks[0].valid = true;
  block.tracks[0].position = {1, 2, 3};
  std::vector<GroundPoint> points(2);
  points[0].solved = true;
  points[0].adjusted = {1, 0, 0};
  // Same coordinates as the first point but not solved, so it has to stay where it is.
  points[1].adjusted = {1, 0, 0};
  Similarity sim;
  sim.scale = 2;
  sim.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  sim.translation = {10, 0, 0};
  const Vec3d before = block.images[1].centre;
  ApplySimilarity(sim, block.images, block.tracks, points);
  // (1, 2, 3) turns to (-2, 1, 3), doubles to (-4, 2, 6) and shifts to (6, 2, 6); small integers
  // make exact comparison possible.
  EXPECT_EQ(block.tracks[0].position, (Vec3d{6, 2, 6}));
  EXPECT_EQ(points[0].adjusted, (Vec3d{10, 2, 0}));
  EXPECT_EQ(points[1].adjusted, (Vec3d{1, 0, 0}));
  EXPECT_EQ(block.images[1].centre, before);
  // The image still sees the moved track where it saw the old one.
  const Vec3d p = Apply(block.images[0].rotation, {6 - block.images[0].centre[0], 2 - block.images[0].centre[1],
                                                   6 - block.images[0].centre[2]});
  const Vec3d q = Apply(block.trueRotation[0], {1 - block.trueCentre[0][0], 2 - block.trueCentre[0][1],
                                                3 - block.trueCentre[0][2]});
  // Camera coordinates grow by the scale of 2 in all three axes, so the viewing direction is
  // unchanged.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], 2 * q[k], 1e-9);
}

TEST(Datum, LevellingTurnsViewsOrDownwardAxesDown) {
  // A nadir block turned arbitrarily comes back looking down, centred on its points.
  testing::TestBlock block = testing::MakeTestBlock(2, 2, 50);
  for (AtImage& image : block.images) image.oriented = true;
  for (Track& t : block.tracks) t.valid = true;
  for (size_t k = 0; k < block.tracks.size(); ++k) block.tracks[k].position = block.points[k];
  Similarity tilt;
  tilt.rotation = AngleAxisToRotation({1.0, 0.4, -0.3});
  std::vector<GroundPoint> none;
  ApplySimilarity(tilt, block.images, block.tracks, none);
  LevelFreeBlock(block.images, block.tracks, none);
  Vec3d view{};
  for (const AtImage& image : block.images)
    for (int k = 0; k < 3; ++k) view[k] += image.rotation[6 + k] / 4;
  EXPECT_NEAR(view[2] / Length(view), -1, 1e-9);
  std::vector<double> z;
  for (const Track& t : block.tracks) z.push_back(t.position[2]);
  EXPECT_NEAR(base::UpperMedian(z), 0, 1e-9);

  // Terrestrial images looking horizontally, some turned by quarter turns: their
  // downward axes end up pointing down.
  std::vector<AtImage> images(4);
  const Mat9 horizontal = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // x east, y down, z north
  // Moves the downward axis from row 1 to row 0 of the image's rotation.
  const Mat9 quarter = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    images[i].oriented = true;
    images[i].rotation = Multiply(horizontal, Transpose(AngleAxisToRotation({0, 0, 0.3 * i})));  // turned about the vertical
    if (i == 2) images[i].rotation = Multiply(quarter, images[i].rotation);
    // One tilt common to the four images, so a single world rotation can undo it.
    images[i].rotation = Multiply(images[i].rotation, Transpose(AngleAxisToRotation({0.5, 0.2, 0})));
  }
  std::vector<Track> noTracks;
  LevelFreeBlock(images, noTracks, none);
  // Element 5 is the height component of the image's y axis. Image 2 is left out because its
  // quarter turn put the downward axis in row 0.
  for (int i : {0, 1, 3}) EXPECT_NEAR(images[i].rotation[5], -1, 1e-9) << i;
}

}  // namespace
}  // namespace lumetra::at
