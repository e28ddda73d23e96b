#include "tools/densor/build/covisibility.h"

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

}  // namespace
}  // namespace lumetra::dense
