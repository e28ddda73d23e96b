/*
 * Runs the recovery functions on small synthetic blocks whose true centres, rotations and points
 * are known, so a recovered pose can be compared with the truth instead of with an earlier output.
 * A test takes a block with some images marked as not oriented, alters its GNSS, features, tracks
 * or ground points to force one path, and calls one recovery function. It then checks the return
 * value, the entries of the result and the log lines. The adjustment is replaced by a function
 * that changes nothing, so the poses come from the recovery steps themselves. Several expected
 * texts are compared word for word, so rewording a log message breaks these tests.
 */
#include "tools/trianor/recovery.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/run.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// The observations are exact: the adjustment stand-in leaves the block as it is.
BundleSolver NoChange() {
  // True tells the caller that the adjustment succeeded. This differs from an empty BundleSolver,
  // which the group test passes to get the "not available" message.
  return [](std::vector<AtImage>&, std::vector<AtCamera>&, std::vector<Track>&, std::vector<GroundPoint>&,
            const BundleSolveRequest&, std::string&) { return true; };
}

// The function returned by fn() holds a pointer to this object, so the object must stay in place
// and outlive the call it is passed to.
struct LogLines {
  std::vector<std::string> lines;
  TextLogFn fn() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
};

// Two blocks on which the recovery must do nothing: one without a datum, one without any oriented
// image. The stale values put into the result show that it is reset even when the call returns
// early.
TEST(Recovery, NothingToDo) {
  testing::LeftOutBlock s(1, 3, 200, 1);
  RecoveryResult result;
  result.tried = 7;
  result.onCalibratedCopy = true;  // left from an earlier call
  std::vector<GroundPoint> none;
  LogLines rec;
  EXPECT_EQ(RecoverLeftOutImages(s.block.images, s.block.cameras, s.features, {}, s.block.tracks, none,
                                 Georeference::None, InitOptions{}, RecoveryOptions{}, result, rec.fn(), {}, nullptr,
                                 NoChange()),
            0);
  EXPECT_EQ(result.tried, 0);
  EXPECT_FALSE(result.onCalibratedCopy);
  // The datum is now Gnss, but no image is oriented, so there is no block to attach anything to.
  // The call returns 0 and logs nothing, not even a "not recovered" line.
  for (AtImage& image : s.block.images) image.oriented = false;
  EXPECT_EQ(RecoverLeftOutImages(s.block.images, s.block.cameras, s.features, {}, s.block.tracks, none,
                                 Georeference::Gnss, InitOptions{}, RecoveryOptions{}, result, rec.fn(), {}, nullptr,
                                 NoChange()),
            0);
  EXPECT_TRUE(rec.lines.empty());
}

TEST(Recovery, ImagesComeBackFromTheirGnssOrTheirGroundPoints) {
  // Image 4 left out with its GNSS; image 5 left out too, with control points but
  // no keypoints; image 1 left out with neither GNSS nor control points.
  testing::LeftOutBlock s(2, 3, 500, 4);
  // Images 1 and 5 must leave no trace in the tracks, or they would be linked to the block before
  // the recovery starts. A track that keeps fewer than two rays no longer fixes a point, so its
  // valid flag is worked out again.
  for (Track& t : s.block.tracks) {
    std::erase_if(t.observations, [](const TrackObservation& o) { return o.imageIndex == 5 || o.imageIndex == 1; });
    t.valid = t.observations.size() >= 2;
  }
  std::vector<GroundPoint> points;
  testing::TestBlock truth = testing::MakeTestBlock(2, 3, 500);
  // Takes the first six true points that image 5 sees. Each carries just the measurement in image
  // 5, so it serves the resection of that image. The expected log text "on 6 ground points alone"
  // depends on this number.
  for (size_t k = 0; k < truth.tracks.size() && points.size() < 6; ++k)
    for (const TrackObservation& o : truth.tracks[k].observations)
      if (o.imageIndex == 5) {
        GroundPoint gp;
        gp.local = truth.points[k];
        gp.measurements = {o};
        points.push_back(gp);
      }
  // Without keypoints no guided tie point can be found for image 5, which forces the pose onto its
  // ground points alone.
  s.features[5] = ImageFeatures{};
  for (int i : {1, 5}) s.block.images[i].oriented = false;
  s.block.images[1].hasGnss = false;
  RecoveryResult result;
  LogLines rec;
  // Collects the first argument of the progress calls. The last check counts how often 3 was
  // reported: twice, once for each of the two rounds.
  std::vector<int> progress;
  RecoveryOptions options;
  // Three images are out here. With groups switched off the test stays on the image-by-image path,
  // and the expected kinds are FromGnss and GroundPointsAlone.
  options.groups = false;
  const int recovered = RecoverLeftOutImages(s.block.images, s.block.cameras, s.features, {}, s.block.tracks, points,
                                             Georeference::Gnss, InitOptions{}, options, result, rec.fn(),
                                             [&](int done, int) { progress.push_back(done); }, nullptr, NoChange());
  // An ASSERT, not an EXPECT: the lines below index the first two entries of the result.
  ASSERT_EQ(recovered, 2);
  EXPECT_EQ(result.tried, 2);  // image 1 has no start
  EXPECT_EQ(result.recovered[0].image, 4);
  EXPECT_EQ(result.recovered[0].kind, FromGnss);
  EXPECT_GE(result.recovered[0].tiePoints, 25);
  EXPECT_LT(result.recovered[0].rmsPx, 1e-3);
  EXPECT_EQ(result.recovered[0].round, 1);
  EXPECT_LT(Distance(s.block.images[4].centre, s.block.trueCentre[4]), 1e-3);
  EXPECT_EQ(result.recovered[1].image, 5);
  EXPECT_EQ(result.recovered[1].kind, GroundPointsAlone);
  EXPECT_LT(Distance(s.block.images[5].centre, s.block.trueCentre[5]), 1e-3);
  EXPECT_FALSE(s.block.images[1].oriented);
  int observations = 0;
  // The comparison adds 0 or 1 for an observation. The sum must equal the reported number of tie
  // points, which shows that the guided points were really appended to the tracks and none was
  // counted without being written.
  for (const Track& t : s.block.tracks)
    for (const TrackObservation& o : t.observations) observations += o.imageIndex == 4;
  EXPECT_EQ(observations, result.recovered[0].tiePoints);
  ASSERT_EQ(rec.lines.size(), 2u);
  // rfind with position 0 can match at the start of the string and nowhere else, so this is a
  // "starts with" test. The numbers after the prefix are left free.
  EXPECT_EQ(rec.lines[0].rfind("recovered: img1_1 from its GNSS centre, ", 0), 0u) << rec.lines[0];
  EXPECT_EQ(rec.lines[1].rfind("recovered: img1_2 on 6 ground points alone (", 0), 0u) << rec.lines[1];
  // Round 2 ran (images came back in round 1) and found nothing more.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 3), 2);
}

TEST(Recovery, NotRecoveredIsSaidOnceAndCancelStops) {
  testing::LeftOutBlock s(2, 3, 500, 4);
  s.features[4] = ImageFeatures{};  // nothing to match
  RecoveryResult result;
  LogLines rec;
  std::vector<GroundPoint> none;
  RecoveryOptions options;
  EXPECT_EQ(RecoverLeftOutImages(s.block.images, s.block.cameras, s.features, {}, s.block.tracks, none,
                                 Georeference::Gnss, InitOptions{}, options, result, rec.fn(), {}, nullptr,
                                 NoChange()),
            0);
  EXPECT_EQ(result.tried, 1);
  // The whole vector is compared, so the message must appear exactly once even if the image was
  // tried from more than one start.
  EXPECT_EQ(rec.lines,
            (std::vector<std::string>{"not recovered: img1_1 (GNSS, best start 0 guided tie points, 0 at the GNSS "
                                      "centre)"}));
  // The flag is set before the call. The block can be used again because the first call recovered
  // nothing, and a cancelled run must not log the image as not recovered.
  std::atomic<bool> cancel{true};
  rec.lines.clear();
  EXPECT_EQ(RecoverLeftOutImages(s.block.images, s.block.cameras, s.features, {}, s.block.tracks, none,
                                 Georeference::Gnss, InitOptions{}, options, result, rec.fn(), {}, &cancel,
                                 NoChange()),
            0);
  EXPECT_TRUE(rec.lines.empty());
}

TEST(Recovery, APoseFarFromTheGroundPointsPoseIsRefused) {
  // The control points of image 4 are all 6 m off: its pose on them is 6 m from
  // where its tie points put it.
  testing::LeftOutBlock s(2, 3, 500, 4);
  // Without GNSS the ground points are the one source of a starting pose.
  s.block.images[4].hasGnss = false;
  testing::TestBlock truth = testing::MakeTestBlock(2, 3, 500);
  std::vector<GroundPoint> points;
  for (size_t k = 0; k < truth.tracks.size() && points.size() < 6; ++k)
    for (const TrackObservation& o : truth.tracks[k].observations)
      if (o.imageIndex == 4) {
        GroundPoint gp;
        // A common shift of 6 m in the first coordinate leaves the points consistent with each
        // other, so a resection on them fits as well as before. The camera centre simply moves by
        // the same 6 m, and only the tie points can reveal it.
        gp.local = {truth.points[k][0] + 6, truth.points[k][1], truth.points[k][2]};
        gp.measurements = {o};
        points.push_back(gp);
      }
  RecoveryOptions options;
  options.groups = false;
  RecoveryResult result;
  LogLines rec;
  // Images and tracks are copied because a successful recovery writes to both, and the second case
  // must start from the same state as the first.
  std::vector<AtImage> images = s.block.images;
  std::vector<Track> tracks = s.block.tracks;
  // Six points: taken on them alone.
  ASSERT_EQ(RecoverLeftOutImages(images, s.block.cameras, s.features, {}, tracks, points, Georeference::Gnss,
                                 InitOptions{}, options, result, rec.fn(), {}, nullptr, NoChange()),
            1);
  // Six points are enough to accept a pose that the tie points do not support, and the 6 m shift
  // goes into the centre. With four points the same disagreement makes the pose be refused. Five
  // points are not covered here.
  EXPECT_EQ(result.recovered[0].kind, GroundPointsAlone);
  EXPECT_NEAR(Distance(images[4].centre, s.block.trueCentre[4]), 6, 0.01);
  // Four points: not recovered, and the refusal is said.
  points.resize(4);
  rec.lines.clear();
  images = s.block.images;
  tracks = s.block.tracks;
  EXPECT_EQ(RecoverLeftOutImages(images, s.block.cameras, s.features, {}, tracks, points, Georeference::Gnss,
                                 InitOptions{}, options, result, rec.fn(), {}, nullptr, NoChange()),
            0);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].rfind("not recovered: img1_1 (ground points, best start 0 guided tie points, 0 at the GNSS "
                               "centre; a pose refused: 6.0 m from the pose of its ground points)",
                               0),
            0u)
      << rec.lines[0];
}

// The targets are the sources turned by 0.4 rad about the vertical, scaled by 2 and moved by (100,
// -3, 50). For example (10, 0, 2) becomes about (118.42, 4.79, 54).
TEST(Recovery, LevelledSimilarity) {
  const double c = std::cos(0.4), s = std::sin(0.4);
  std::vector<Vec3d> from = {{0, 0, 1}, {10, 0, 2}, {0, 5, 3}, {7, 7, 0}}, to;
  for (const Vec3d& p : from) to.push_back({2 * (c * p[0] - s * p[1]) + 100, 2 * (s * p[0] + c * p[1]) - 3, 2 * p[2] + 50});
  double rms = -1;
  const Similarity sim = FitLevelledSimilarity(from, to, rms);
  ASSERT_TRUE(sim.valid);
  EXPECT_NEAR(sim.scale, 2, 1e-12);
  // Element 3 is the first of the second row, which for a turn about the vertical holds the sine
  // of the angle. Its sign therefore checks the direction of the turn too.
  EXPECT_NEAR(sim.rotation[3], s, 1e-12);
  EXPECT_NEAR(sim.translation[2], 50, 1e-9);
  EXPECT_LT(rms, 1e-9);
  // Two pairs, but both sources stand at (1, 1) and differ in height alone: the turn about the
  // vertical cannot be found, so the fit must be invalid. The next line has one pair, which gives
  // no scale either.
  EXPECT_FALSE(FitLevelledSimilarity({{1, 1, 0}, {1, 1, 5}}, {{0, 0, 0}, {0, 0, 5}}, rms).valid);
  EXPECT_FALSE(FitLevelledSimilarity({{1, 1, 0}}, {{0, 0, 0}}, rms).valid);
}

TEST(Recovery, GroupsOfLeftOutImagesArePlacedOnTheirGnss) {
  // The second half of a 2 x 6 block shares nothing with the first: left out
  // as a group of six GNSS images.
  testing::TestBlock block = testing::MakeTestBlock(2, 6, 1200);
  // The image index is row times 6 plus column, so the remainder is the column. Columns 3 to 5
  // give images 3, 4, 5, 9, 10 and 11, hence the names img0_3 and img1_5 in the log.
  auto half = [](int image) { return image % 6 >= 3; };
  const std::vector<PairGeometry> pairs = testing::SplitBlock(block, half);
  RecoveryResult result;
  LogLines rec;
  EXPECT_EQ(OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, rec.fn(),
                                NoChange()),
            6);
  ASSERT_EQ(result.recovered.size(), 6u);
  EXPECT_EQ(result.recovered[0].kind, Group);
  EXPECT_EQ(result.tried, 6);
  // The loop covers the first half too: placing the group must not move the images that were
  // already oriented.
  for (size_t i = 0; i < block.images.size(); ++i)
    EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 1e-3) << i;
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0],
            "recovered: a group of 6 images left out (img0_3 ... img1_5) oriented on its own and put on its GNSS, fit "
            "0.00 m");

  // Without the adjustment the group cannot be oriented: it stays, and says why.
  for (size_t i = 0; i < block.images.size(); ++i) block.images[i].oriented = !half(static_cast<int>(i));
  rec.lines.clear();
  // Cleared by hand, because the header promises a reset of the result for RecoverLeftOutImages
  // and not for this function.
  result = RecoveryResult{};
  EXPECT_EQ(OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, rec.fn(),
                                BundleSolver{}),
            0);
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"group of 6 images left out (img0_3 ...): not placed on its GNSS (the "
                                                 "bundle adjustment is not available in this build of trianor)"}));
}

// A linked set of left-out images is oriented on its own only with three images
// and three GNSS positions; a smaller one is left, unsaid, to the image-by-image
// recovery.
TEST(Recovery, GroupsBelowThreeImagesOrThreeGnssAreLeftAlone) {
  // Each case breaks one condition and meets the other. In the first all six images are linked but
  // two have GNSS; in the second all six have GNSS but a single pair of images stays linked.
  const struct {
    const char* what;
    std::vector<int> withGnss;  // the left-out images that keep their GNSS
    std::vector<int> linked;    // the left-out images whose pairs are kept
  } cases[] = {
      {"GNSS on two of six", {3, 4}, {3, 4, 5, 9, 10, 11}},
      {"two linked, the others alone", {3, 4, 5, 9, 10, 11}, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestBlock block = testing::MakeTestBlock(2, 6, 1200);
    auto half = [](int image) { return image % 6 >= 3; };
    std::vector<PairGeometry> pairs = testing::SplitBlock(block, half);
    auto in = [](const std::vector<int>& list, int i) { return std::find(list.begin(), list.end(), i) != list.end(); };
    // Drops the pairs of the left-out half unless both ends are in the linked list. Testing imageA
    // is enough as long as both images of a pair lie in the same half, which is how the block was
    // split.
    std::erase_if(pairs, [&](const PairGeometry& p) {
      return half(p.imageA) && !(in(c.linked, p.imageA) && in(c.linked, p.imageB));
    });
    for (int i = 0; i < 12; ++i)
      if (half(i)) block.images[i].hasGnss = in(c.withGnss, i);
    const std::vector<AtImage> before = block.images;
    RecoveryResult result;
    LogLines rec;
    EXPECT_EQ(OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, rec.fn(),
                                  NoChange()),
              0);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(rec.lines.empty()) << rec.lines.front();
    EXPECT_TRUE(result.recovered.empty());
    EXPECT_EQ(result.tried, 0);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(block.images[i].oriented, before[i].oriented) << i;
      EXPECT_EQ(block.images[i].centre, before[i].centre) << i;
    }
  }
}

// A placed group gives positions to the block's tracks that had none and
// leaves a position the block already holds.
TEST(Recovery, APlacedGroupKeepsTheBlocksTrackPositions) {
  testing::TestBlock block = testing::MakeTestBlock(2, 6, 1200);
  auto half = [](int image) { return image % 6 >= 3; };
  const std::vector<PairGeometry> pairs = testing::SplitBlock(block, half);
  std::vector<std::size_t> groupTracks;
  // Collects the tracks of the left-out half that have at least two rays. The image of the first
  // observation decides the half, which works because no track joins the two halves.
  for (std::size_t k = 0; k < block.tracks.size(); ++k)
    if (half(block.tracks[k].observations.front().imageIndex) && block.tracks[k].observations.size() >= 2)
      groupTracks.push_back(k);
  ASSERT_GE(groupTracks.size(), 2u);
  const std::size_t held = groupTracks.front();
  block.tracks[held].valid = true;
  // A position far from any plausible result. It must come back exactly as it was, while the other
  // tracks of the group must land within 1 cm of their true points.
  block.tracks[held].position = {1, 2, 3};
  RecoveryResult result;
  LogLines rec;
  ASSERT_EQ(OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, rec.fn(),
                                NoChange()),
            6);
  EXPECT_EQ(block.tracks[held].position, (Vec3d{1, 2, 3}));
  int placed = 0;
  for (const std::size_t k : groupTracks) {
    // A track that the group did not triangulate stays invalid and is skipped. The counter makes
    // sure that the loop has checked at least one track.
    if (k == held || !block.tracks[k].valid) continue;
    EXPECT_LT(Distance(block.tracks[k].position, block.points[k]), 0.01) << k;
    ++placed;
  }
  EXPECT_GT(placed, 0);
}

// The GNSS of a group may miss its shape by more than the fixed 2 m: the
// acceptance then widens to three times the largest GNSS sigma (its length) of
// the group. Heights bent across the columns (+1, -2, +1) are a shape no
// similarity takes up, so the fit is their RMS, sqrt(2) times the bend.
TEST(Recovery, AGroupIsAcceptedWithinThreeTimesItsGnssSigma) {
  // The squares of +1, -2 and +1 average 6 / 3 = 2, so the RMS is sqrt(2) times the bend. A bend
  // of about 1.63 m gives the wanted 2.30 m.
  const double bend = 2.3 / std::sqrt(2.0);
  // The length of three equal sigmas is sqrt(3) times one of them. With 0.5 the limit is 3 x 0.87
  // = 2.60 m; with 0.3 it would be 1.56 m, so the 2 m floor holds instead.
  for (const double sigma : {0.5, 0.3}) {
    testing::TestBlock block = testing::MakeTestBlock(2, 6, 1200);
    auto half = [](int image) { return image % 6 >= 3; };
    const std::vector<PairGeometry> pairs = testing::SplitBlock(block, half);
    for (AtImage& image : block.images) {
      // The column is read from the name, for example 4 from img1_4. Only the left-out columns 3
      // to 5 are bent.
      const int column = std::stoi(image.name.substr(image.name.find('_') + 1));
      if (column >= 3) image.gnss[2] += (column == 4 ? -2 : 1) * bend;
      image.gnssSigma = {sigma, sigma, sigma};
    }
    RecoveryResult result;
    LogLines rec;
    const int placed = OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result,
                                           rec.fn(), NoChange());
    ASSERT_EQ(rec.lines.size(), 1u) << sigma;
    if (sigma == 0.5) {  // 2.30 m within 3 x 0.87 m
      EXPECT_EQ(placed, 6);
      EXPECT_EQ(rec.lines[0],
                "recovered: a group of 6 images left out (img0_3 ... img1_5) oriented on its own and put on its GNSS, "
                "fit 2.30 m");
    } else {  // 2.30 m beyond the 2 m floor
      EXPECT_EQ(placed, 0);
      EXPECT_EQ(result.tried, 0);
      EXPECT_EQ(rec.lines[0], "group of 6 images left out (img0_3 ...): not placed on its GNSS (fit 2.30 m)");
      for (int i = 0; i < 12; ++i) EXPECT_EQ(block.images[i].oriented, !half(i)) << i;
    }
  }
}

TEST(Recovery, AGroupAlongAStraightLineIsPlacedLevelled) {
  // The second half of a strip of eight, left out, with its GNSS exactly on a line.
  testing::TestBlock block = testing::MakeTestBlock(1, 8, 1500);
  const std::vector<PairGeometry> pairs = testing::SplitBlock(block, [](int image) { return image >= 4; });
  for (size_t i = 0; i < block.images.size(); ++i) {
    // Constant second and third coordinates put the positions on one line. Positions on a line say
    // nothing about the rotation around it, so the expected text says that the strip was levelled.
    block.images[i].gnss[1] = 0;
    block.images[i].gnss[2] = 100;
    block.images[i].gnssSigma = {0.5, 0.5, 0.5};
  }
  RecoveryResult result;
  LogLines rec;
  EXPECT_EQ(OrientLeftOutGroups(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, rec.fn(),
                                NoChange()),
            4);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].rfind("recovered: a group of 4 images left out (img0_4 ... img0_7) oriented on its own and "
                               "put on its GNSS (a straight strip, levelled), fit ",
                               0),
            0u)
      << rec.lines[0];
  // The GNSS was overwritten and no longer matches the true centres exactly, so the tolerance is 2
  // m instead of the 1 mm of the other group test.
  for (int i = 4; i < 8; ++i) EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 2.0) << i;
}

TEST(Recovery, ImagesComeBackFromTheCalibratedCopy) {
  testing::TestBlock block = testing::MakeTestBlock(2, 3, 300);
  for (size_t k = 0; k < block.tracks.size(); ++k) {
    block.tracks[k].position = block.points[k];
    block.tracks[k].valid = true;
  }
  for (AtImage& image : block.images) image.oriented = true;
  // The copy: the same block moved by a small rigid motion, image 4 recovered
  // there with an observation the block lacks and a point only it triangulated.
  std::vector<AtImage> copy = block.images;
  std::vector<Track> copyTracks = block.tracks;
  const Mat9 a = AngleAxisToRotation({0.001, -0.002, 0.003});
  const Vec3d t = {0.3, -0.2, 0.1};
  // A block point X is at A^T (X - t) in the copy.
  auto toCopy = [&](const Vec3d& x) { return Apply(Transpose(a), {x[0] - t[0], x[1] - t[1], x[2] - t[2]}); };
  for (AtImage& image : copy) {
    image.centre = toCopy(image.centre);
    // With X = A Xc + t, the ray R (X - C) becomes R A (Xc - Cc). The rotation of the copy is
    // therefore the block's rotation times A, in this order.
    image.rotation = Multiply(image.rotation, a);
  }
  for (Track& tr : copyTracks) tr.position = toCopy(tr.position);
  block.images[4].oriented = false;
  int with4 = -1;
  // Looks for a track seen by image 4 and at least two others, so that two rays remain after the
  // observation of image 4 is removed.
  for (size_t k = 0; k < block.tracks.size() && with4 < 0; ++k)
    for (const TrackObservation& o : block.tracks[k].observations)
      if (o.imageIndex == 4 && block.tracks[k].observations.size() >= 3) with4 = static_cast<int>(k);
  ASSERT_GE(with4, 0);
  std::erase_if(block.tracks[with4].observations, [](const TrackObservation& o) { return o.imageIndex == 4; });
  // Marked invalid in the block while it stays valid in the copy, which makes it the one point
  // that only the copy triangulated. The log must report "1 points of their own".
  block.tracks[with4].valid = false;
  RecoveryResult result;
  // Image 0 is listed as recovered too, but it is already oriented in the block. It must be passed
  // over, so the call returns 1 and not 2.
  result.recovered = {{4, FromGnss, 30, 0.5, 1}, {0, FromGnss, 30, 0.5, 1}};
  LogLines rec;
  EXPECT_EQ(BringBackFromCalibratedCopy(block.images, block.tracks, copy, copyTracks, result, rec.fn()), 1);
  EXPECT_TRUE(block.images[4].oriented);
  // The copy differs from the block by an exact rigid motion, so undoing it must give back the
  // true pose up to rounding.
  EXPECT_LT(Distance(block.images[4].centre, block.trueCentre[4]), 1e-9);
  EXPECT_LT(testing::RotationAngleDeg(block.images[4].rotation, block.trueRotation[4]), 1e-9);
  EXPECT_TRUE(block.tracks[with4].valid);
  EXPECT_LT(Distance(block.tracks[with4].position, block.points[with4]), 1e-9);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].rfind("recovered images brought back from the calibrated copy: 1, ", 0), 0u);
  EXPECT_NE(rec.lines[0].find(", 1 points of their own"), std::string::npos);
  // Counts that differ: nothing.
  copy.pop_back();
  EXPECT_EQ(BringBackFromCalibratedCopy(block.images, block.tracks, copy, copyTracks, result, rec.fn()), 0);
}

}  // namespace
}  // namespace lumetra::at
