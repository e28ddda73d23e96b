#include "tools/densor/build/covisibility.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

TEST(Covisibility, QuantileIndices) {
  std::vector<double> none;
  EXPECT_EQ(Quantile(none, 0.5), 0.0);
  std::vector<double> one{4.5};
  EXPECT_EQ(Quantile(one, 0.99), 4.5);
  std::vector<double> hundred;
  for (int i = 99; i >= 0; --i) hundred.push_back(i);
  EXPECT_EQ(Quantile(hundred, 0.99), 98.0);  // floor(99 x 0.99 + 0.5) = 98
  EXPECT_EQ(Quantile(hundred, 0.5), 50.0);   // floor(49.5 + 0.5) = 50
  // The bounds of the scene take the lower index: floor((n - 1) q).
  EXPECT_EQ(QuantileAt(hundred, 0.995), 98.0);  // floor(98.505) = 98
  EXPECT_EQ(QuantileAt(hundred, 0.5), 49.0);
  EXPECT_EQ(QuantileAt(hundred, 1.0), 99.0);
  std::vector<double> four{4, 1, 3, 2};
  EXPECT_EQ(QuantileAt(four, 0.5), 2.0);  // index floor(1.5) = 1
  EXPECT_EQ(QuantileAt(none, 0.5), 0.0);
}

// Two nadir images 1000 m up and 200 m apart: at ground height 0 their
// footprints of 400 x 300 m overlap by half, at a base ratio of 0.2.
pg::PhotoBlock TwoNadirImages() { return NadirRow(TestCamera(40, 30, 100), 2, 200.0, 1000, "image.tif"); }

// The partners of the first image depend on the ground under it only: the
// second image's footprint is taken at that height, whatever the ground under
// the second image itself (even above its camera, where it has no footprint).
TEST(Covisibility, FootprintPartnersAtTheReferenceHeight) {
  const pg::PhotoBlock block = TwoNadirImages();
  struct Case {
    double secondGround;
    int records;  // the second image has partners of its own only on the common ground
  };
  for (const Case& c : {Case{0, 2}, Case{900, 1}, Case{1100, 1}}) {
    SCOPED_TRACE(c.secondGround);
    const auto ground = [&](int image) { return image == 0 ? 0.0 : c.secondGround; };
    const std::vector<ImagePartners> result = SelectPartnersByFootprints(block, ground, {}, PairSettings{});
    ASSERT_EQ(static_cast<int>(result.size()), c.records);
    EXPECT_EQ(result[0].image, 0);
    EXPECT_EQ(result[0].partners, std::vector<int>{1});
    EXPECT_EQ(result[0].neighbours, std::vector<int>{1});
    EXPECT_EQ(result[0].range.center, 0.0);
  }
  // The ground is asked for under the reference images only, once each.
  std::vector<int> asked;
  const auto ground = [&](int image) {
    asked.push_back(image);
    return 0.0;
  };
  const std::vector<ImagePartners> one = SelectPartnersByFootprints(block, ground, {0}, PairSettings{});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].partners, std::vector<int>{1});
  EXPECT_EQ(asked, std::vector<int>{0});
}

// The best-scoring candidate first, then the best whose base turns more than
// 60 degrees from every chosen one, and only then the rest by score; partners
// missing from the neighbours are appended to them.
TEST(Covisibility, PartnerChoiceTurnsTheBasesApart) {
  const std::vector<PartnerCandidate> candidates = {
      {1, 0.9, 0.3, 0.9, {1, 0}},
      {2, 0.8, 0.3, 0.8, {0.9, 0.43589}},  // 26 degrees from image 1
      {3, 0.5, 0.3, 0.5, {-1, 0}},
      {4, 0.95, 0.05, 0.95, {0, 1}},  // base ratio below the range: neither neighbour nor partner
      {5, 0.3, 0.3, 0.3, {0, -1}},    // overlap below that of a partner: a neighbour only
  };
  struct Case {
    int partners, neighbours;
    std::vector<int> chosen, neighbourViews;
  };
  const Case cases[] = {
      {3, 2, {1, 3, 2}, {1, 2, 3}},
      {1, 8, {1}, {1, 2, 3, 5}},
      {2, 1, {1, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partners);
    PairSettings settings;
    settings.partners = c.partners;
    settings.neighbours = c.neighbours;
    ImagePartners record;
    ChoosePartners(candidates, 0.4, settings, record);
    EXPECT_EQ(record.partners, c.chosen);
    EXPECT_EQ(record.neighbours, c.neighbourViews);
  }
  // A base without a direction turns away from every other.
  ImagePartners flat;
  ChoosePartners({{1, 0.9, 0.3, 0.9, {1, 0}}, {2, 0.8, 0.3, 0.8, {0, 0}}, {3, 0.7, 0.3, 0.7, {1, 0}}}, 0.4,
                 PairSettings{}, flat);
  EXPECT_EQ(flat.partners, (std::vector<int>{1, 2, 3}));
  // Candidates that all fail the partners' filters choose none.
  ImagePartners none;
  ChoosePartners({candidates[3], candidates[4]}, 0.4, PairSettings{}, none);
  EXPECT_TRUE(none.partners.empty());
  EXPECT_EQ(none.neighbours, std::vector<int>{5});
}

// A nadir reference 100 m above a grid of 400 ground points and partners that
// each break one rule of the tie-point selector (or keep to it at the edge).
pg::PhotoBlock SharedTiePointBlock() {
  pg::PhotoBlock block;
  block.cameras.push_back(TestCamera(1000, 1000, 1000));
  // Turned about y: the camera looks toward -x and down, its optical axis
  // `degrees` away from the nadir.
  const auto turned = [](double degrees) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    pg::Mat3 r;
    r.m[0][0] = c, r.m[0][2] = s, r.m[2][0] = -s, r.m[2][2] = c;
    return r;
  };
  struct View {
    pg::Vec3 centre;
    pg::Mat3 rotation;
    int seen;  // the first `seen` of the 400 shared points
  };
  const View views[] = {
      {{0, 0, 100}, {}, 400},           // 0: the reference
      {{-30, 0, 100}, {}, 300},         // 1: three quarters of the points
      {{30, 0, 100}, {}, 400},          // 2: all of them
      {{0, 60, 240}, {}, 400},          // 3: ground sample distance 2.4 times the reference's
      {{0, -60, 260}, {}, 400},         // 4: 2.6 times: too coarse
      {{60, 0, 110}, turned(70), 400},  // 5: axes 70 degrees apart
      {{60, 30, 110}, turned(80), 400}, // 6: 80 degrees: too far turned
      {{0, 30, 100}, {}, 15},           // 7: the fewest shared points a candidate takes
      {{0, -30, 100}, {}, 14},          // 8: one fewer
  };
  for (const View& v : views) {
    pg::BlockImage image;
    image.camera = 0;
    image.stereoPath = "image.tif";
    image.pose.center = v.centre;
    image.pose.rotation = v.rotation;
    block.images.push_back(image);
  }
  for (int k = 0; k < 400; ++k) {
    pg::TiePoint t;
    t.triangulated = true;
    t.position = {-19.0 + 2 * (k % 20), -19.0 + 2 * (k / 20), 0};
    for (int i = 0; i < static_cast<int>(std::size(views)); ++i) {
      if (k < views[i].seen) t.observations.push_back({i, {500, 500}});
    }
    block.tiePoints.push_back(t);
  }
  // Points of the two sparse images alone, so that both have enough to take part.
  for (int k = 0; k < 30; ++k) {
    pg::TiePoint t;
    t.triangulated = true;
    t.position = {0, 0, 0};
    t.observations = {{7, {500, 500}}, {8, {500, 500}}};
    block.tiePoints.push_back(t);
  }
  return block;
}

// The neighbours come by shared-point overlap (all 400 points count, past the
// 256 that the ratio sample keeps), equal overlaps by index; a partner shares
// at least a tenth of the reference's points. Too coarse, too far turned and
// too few shared points leave a candidate out; in a metric frame the base
// shrinks by the reference's scale.
TEST(Covisibility, TiePointCandidatesByOverlapGroundSampleAxisAndShares) {
  pg::PhotoBlock block = SharedTiePointBlock();
  PairSettings pairs;
  pairs.partners = 16;
  pairs.neighbours = 16;
  std::vector<ImagePartners> result = SelectPartnersByTiePoints(block, {0}, pairs, CovisibilitySettings{});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].image, 0);
  EXPECT_EQ(result[0].neighbours, (std::vector<int>{2, 3, 5, 1, 7}));
  std::vector<int> partners = result[0].partners;
  std::sort(partners.begin(), partners.end());
  EXPECT_EQ(partners, (std::vector<int>{1, 2, 3, 5}));
  // Nadir over flat ground: every depth is the flying height.
  EXPECT_NEAR(result[0].range.center, 100, 1e-9);
  EXPECT_NEAR(result[0].range.low, 100 / 1.25, 1e-9);
  EXPECT_NEAR(result[0].range.high, 125, 1e-9);

  // Bases of 30 m over 4 are below the least base ratio, those of 60 m not.
  block.images[0].pose.metricFrame.active = true;
  block.images[0].pose.metricFrame.k = 4;
  result = SelectPartnersByTiePoints(block, {0}, pairs, CovisibilitySettings{});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].neighbours, (std::vector<int>{3, 5}));
}

}  // namespace
}  // namespace lumetra::dense
