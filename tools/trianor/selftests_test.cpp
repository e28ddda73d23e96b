#include "tools/trianor/selftests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/input_stage.h"

namespace lumetra::at {
namespace {

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(SelfTestRandom, FixedSequence) {
  // The uniform deviate is the 53-bit value of two engine outputs, the second
  // one high: reproducible on every platform.
  std::mt19937 engine(1);
  const std::uint64_t y1 = engine(), y2 = engine();
  SelfTestRandom random(1);
  EXPECT_EQ(random.Uniform(), static_cast<double>((y2 << 21) + (y1 >> 11)) / 9007199254740992.0);
  SelfTestRandom a(5), b(5);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Normal(), b.Normal());
}

TEST(MakeSynthetic, SerpentineBlockWithVerifiedPairs) {
  const Synthetic block = MakeSynthetic(1);
  ASSERT_EQ(block.truthImages.size(), 78u);
  ASSERT_EQ(block.inputImages.size(), 78u);
  EXPECT_EQ(block.truthImages.front().name, "S0_00");
  EXPECT_EQ(block.truthImages.back().name, "S5_12");
  // Serpentine: the last image of strip 0 and the first of strip 1 lie at the same end.
  EXPECT_NEAR(block.truthImages[12].centre[0], block.truthImages[13].centre[0], 3);
  EXPECT_NEAR(block.truthImages[13].centre[0], 300, 3);
  for (const AtImage& im : block.inputImages) {
    EXPECT_FALSE(im.oriented);
    EXPECT_TRUE(im.hasGnss);
    EXPECT_EQ(im.centre, (Vec3d{0, 0, 0}));
  }
  for (const PairGeometry& p : block.pairs) {
    EXPECT_GE(p.matches.size(), 30u);
    EXPECT_LT(p.imageA, p.imageB);
  }
  for (const ImageFeatures& f : block.features)
    for (const FeatureKeypoint& k : f.keypoints) {
      EXPECT_GE(k.x, 5 - 3.0f);
      EXPECT_LE(k.x, 3995 + 3.0f);
    }
  // The orientation starts 1.4% short in focal length with no distortion, its
  // prior the same; the true camera has no prior of its own.
  EXPECT_EQ(block.startCamera.params.f, 3450);
  EXPECT_EQ(block.startCamera.prior.f, 3450);
  EXPECT_EQ(block.startCamera.params.k1, 0);
  EXPECT_EQ(block.truthCamera.params.k1, -0.06);
  EXPECT_EQ(block.truthCamera.prior.f, 0);
  const Synthetic again = MakeSynthetic(1);
  EXPECT_EQ(again.pairs.size(), block.pairs.size());
  EXPECT_EQ(again.inputImages[40].gnss, block.inputImages[40].gnss);
  EXPECT_NE(MakeSynthetic(2).inputImages[40].gnss, block.inputImages[40].gnss);
}

TEST(MakeDroneBlock, TruthsAndGroundPoints) {
  const DroneBlock block = MakeDroneBlock(3, 0);
  EXPECT_EQ(block.truthImages.size(), 78u);
  EXPECT_EQ(block.truthStrips.size(), 6u);
  EXPECT_TRUE(block.pairs.empty());
  for (const ImageFeatures& f : block.features) EXPECT_TRUE(f.keypoints.empty());
  ASSERT_EQ(block.groundPoints.size(), 12u);
  std::set<std::string> checks;
  for (const GroundPoint& g : block.groundPoints) {
    if (g.isCheck) checks.insert(g.name);
    EXPECT_FALSE(g.measurements.empty()) << g.name;
  }
  EXPECT_EQ(checks, (std::set<std::string>{"P1", "P3", "P4", "P6", "P9", "P11"}));
  EXPECT_NEAR(block.truthImages[0].rsVelocity[0], 0.4, 0.25);   // strip 0
  EXPECT_NEAR(block.truthImages[13].rsVelocity[0], -0.4, 0.25);  // strip 1
  // Every image belongs to one of the six strips found from its positions.
  for (const AtImage& im : block.truthImages) EXPECT_EQ(im.stripIndex, std::stoi(im.name.substr(1, 1))) << im.name;
  // The GNSS antenna sits at the lever arm from the centre.
  EXPECT_GT(Length({block.inputImages[0].gnss[0] - block.truthImages[0].centre[0],
                    block.inputImages[0].gnss[1] - block.truthImages[0].centre[1],
                    block.inputImages[0].gnss[2] - block.truthImages[0].centre[2]}),
            0.2);
}

// What the orientation is given, against the truth: the GNSS antenna is the
// centre plus the lever arm turned into the world (R^T), shifted by its
// strip's offset and drift, with centimetre noise; the IMU attitude is the
// boresight taken out of the true rotation (B^T R) to a few thousandths of a
// degree; ground point measurements are of no keypoint.
TEST(MakeDroneBlock, InputsCarryLeverArmStripErrorsAndBoresight) {
  const DroneBlock block = MakeDroneBlock(11, 0);
  ASSERT_EQ(block.inputImages.size(), 78u);
  const Mat9 b = RotationFromVector(block.camera.boresight);
  auto angleDeg = [](const Mat9& p, const Mat9& q) {
    const Mat9 d = Multiply(p, Transpose(q));
    return std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0)) * 180 / std::acos(-1.0);
  };
  double squares[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 78; ++i) {
    const AtImage& truth = block.truthImages[i];
    const AtImage& input = block.inputImages[i];
    SCOPED_TRACE(truth.name);
    ASSERT_GE(truth.stripIndex, 0);
    const Strip& strip = block.truthStrips[truth.stripIndex];
    const Vec3d arm = Apply(Transpose(truth.rotation), block.camera.lever);
    for (int a = 0; a < 3; ++a) {
      const double rest =
          input.gnss[a] - truth.centre[a] - arm[a] - strip.offset[a] - truth.stripTau * strip.drift[a];
      squares[a] += rest * rest;
    }
    EXPECT_EQ(input.gnssClass, 4);
    EXPECT_FALSE(input.oriented);
    EXPECT_EQ(input.rsVelocity, (Vec3d{0, 0, 0}));
    ASSERT_TRUE(input.hasAttitude);
    EXPECT_LT(angleDeg(input.attitude, Multiply(Transpose(b), truth.rotation)), 0.05);
    EXPECT_GT(angleDeg(input.attitude, truth.rotation), 0.3);  // the boresight is in it
  }
  // Per-axis deviations of 0.02, 0.02 and 0.03 m.
  EXPECT_LT(std::sqrt(squares[0] / 78), 0.03);
  EXPECT_LT(std::sqrt(squares[1] / 78), 0.03);
  EXPECT_LT(std::sqrt(squares[2] / 78), 0.045);
  for (const GroundPoint& g : block.groundPoints)
    for (const TrackObservation& o : g.measurements) EXPECT_EQ(o.keypointIndex, -1);
}

TEST(MakeDroneBlock, OneSeedOneBlockWithItsTiePoints) {
  const DroneBlock a = MakeDroneBlock(7, 400), b = MakeDroneBlock(7, 400), c = MakeDroneBlock(8, 400);
  ASSERT_EQ(a.features.size(), 78u);
  ASSERT_EQ(a.inputImages.size(), 78u);
  EXPECT_EQ(a.camera.prior.f, 0);  // the truth camera has no prior of its own
  EXPECT_EQ(a.camera.params.f, 3500);
  ASSERT_FALSE(a.pairs.empty());
  ASSERT_EQ(a.pairs.size(), b.pairs.size());
  std::size_t keypoints = 0, matched = 0;
  for (std::size_t i = 0; i < a.features.size(); ++i) {
    ASSERT_EQ(a.features[i].keypoints.size(), b.features[i].keypoints.size());
    keypoints += a.features[i].keypoints.size();
    for (std::size_t k = 0; k < a.features[i].keypoints.size(); ++k) {
      EXPECT_EQ(std::memcmp(&a.features[i].keypoints[k], &b.features[i].keypoints[k], sizeof(FeatureKeypoint)), 0);
      EXPECT_EQ(a.features[i].keypoints[k].size, 0.0f);
    }
  }
  for (std::size_t p = 0; p < a.pairs.size(); ++p) {
    const PairGeometry& pa = a.pairs[p];
    EXPECT_EQ(std::memcmp(pa.rotation.data(), b.pairs[p].rotation.data(), sizeof pa.rotation), 0);
    EXPECT_EQ(std::memcmp(pa.translation.data(), b.pairs[p].translation.data(), sizeof pa.translation), 0);
    EXPECT_NEAR(Length(pa.translation), 1, 1e-12);
    if (p) EXPECT_LT(std::make_pair(a.pairs[p - 1].imageA, a.pairs[p - 1].imageB), std::make_pair(pa.imageA, pa.imageB));
    for (const FeatureMatch& m : pa.matches) {
      ASSERT_LT(static_cast<std::size_t>(m.a), a.features[pa.imageA].keypoints.size());
      ASSERT_LT(static_cast<std::size_t>(m.b), a.features[pa.imageB].keypoints.size());
    }
    matched += pa.matches.size();
  }
  EXPECT_GT(keypoints, 0u);
  EXPECT_GT(matched, 0u);
  // Another seed: other noise, the same names and counts.
  ASSERT_EQ(c.truthImages.size(), 78u);
  EXPECT_EQ(c.truthImages[40].name, a.truthImages[40].name);
  EXPECT_NE(c.truthImages[40].centre, a.truthImages[40].centre);
  EXPECT_NE(c.inputImages[40].gnss, a.inputImages[40].gnss);
  EXPECT_EQ(c.groundPoints.size(), 12u);
}

// The free block's shape against its truth: images of two strips, adjusted in
// a frame 25 times smaller and turned; the unoriented one is not measured.
TEST(MeasureShape, EveryOrientedCentreCountsAndRotationsComeIntoTheTrueFrame) {
  const Mat9 turn = AngleAxisToRotation({0.05, -0.1, 0.9});  // adjusted -> true frame
  std::vector<AtImage> truth(13), adjusted(13);
  for (int i = 0; i < 13; ++i) {
    truth[i].centre = {300.0 + 40 * (i % 6), 500.0 + 70 * (i / 6), 120.0 + (i % 3)};
    truth[i].rotation = AngleAxisToRotation({0.01 * i, -0.02, 0.5 + 0.1 * i});
    // centre_true = 25 turn centre_adjusted + (10, 20, 30); R_true = R_adjusted turn^T.
    const Vec3d local = {(truth[i].centre[0] - 10) / 25, (truth[i].centre[1] - 20) / 25,
                         (truth[i].centre[2] - 30) / 25};
    adjusted[i].centre = Apply(Transpose(turn), local);
    adjusted[i].rotation = Multiply(truth[i].rotation, turn);
    adjusted[i].oriented = i != 12;
  }
  adjusted[12].centre = {1e6, 0, 0};  // not oriented: left out
  const ShapeAgainstTruth exact = MeasureShape(adjusted, truth);
  ASSERT_TRUE(exact.similarity.valid);
  EXPECT_NEAR(exact.similarity.scale, 25, 1e-9);
  EXPECT_LT(exact.centresRms, 1e-6);
  EXPECT_LT(exact.anglesRmsDeg, 1e-6);

  // One centre 0.5 m off the true shape: spread over the twelve centres the
  // fit's residuals still make about 0.13 m rms, far past the 0.01 m the
  // self-test allows, however few the bad centres.
  adjusted[3].centre[2] += 0.5 / 25;
  const ShapeAgainstTruth bent = MeasureShape(adjusted, truth);
  ASSERT_TRUE(bent.similarity.valid);
  EXPECT_GT(bent.centresRms, 0.05);

  std::vector<AtImage> two(adjusted.begin(), adjusted.begin() + 2);
  EXPECT_FALSE(MeasureShape(two, truth).similarity.valid);
}

// A free block whose centres give no similarity onto the truth fails, and the
// case still logs its summary and runs its focal and covariance checks.
TEST(CheckFreeBlock, EveryCheckRunsWhenTheSimilarityFails) {
  std::vector<AtImage> truth(3), adjusted(3);
  for (int i = 0; i < 3; ++i) {
    truth[i].centre = {100.0 * i, 0, 50};
    adjusted[i].centre = truth[i].centre;
    adjusted[i].oriented = i < 2;  // two centres: no similarity
    adjusted[i].hasPoseCovariance = i == 0;
  }
  struct Case {
    double focalError;
    bool focalFails;
  };
  for (const Case& c : {Case{0.01, true}, Case{0.001, false}}) {
    std::vector<std::string> lines;
    EXPECT_FALSE(CheckFreeBlock("free", adjusted, truth, 1.0, c.focalError,
                                [&lines](const std::string& line) { lines.push_back(line); }));
    const auto logged = [&lines](const std::string& start) {
      return std::any_of(lines.begin(), lines.end(),
                         [&start](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(logged("FAIL free: no similarity onto the truth"));
    EXPECT_TRUE(logged("free: sigma0 1.000, after the similarity (scale "));
    EXPECT_TRUE(logged("FAIL free: covariance missing (minimum datum)"));
    EXPECT_EQ(logged("FAIL free: focal length off by more than 0.3%"), c.focalFails);
  }

  // All three oriented, in the true shape, each with its covariance: it passes.
  for (AtImage& im : adjusted) im.oriented = im.hasPoseCovariance = true;
  adjusted[2].centre = truth[2].centre = {0, 80, 55};
  EXPECT_TRUE(CheckFreeBlock("free", adjusted, truth, 1.0, 0.0, [](const std::string&) {}));
}

TEST(CompareRunNumbers, BitForBit) {
  EXPECT_FALSE(CompareRunNumbers({1.0, 2.0}, {1.0, 2.0}));
  EXPECT_EQ(*CompareRunNumbers({1.0, 2.0}, {1.0, 2.0, 3.0}), 0);  // only the length differs
  EXPECT_EQ(*CompareRunNumbers({0.0}, {-0.0}), 0);                // different bits, no difference
  EXPECT_DOUBLE_EQ(*CompareRunNumbers({1.0, 2.0}, {1.0, 2.5}), 0.5);
  EXPECT_TRUE(SameBits(RunNumbers({}, {}, {}), {}));
}

TEST(DetectOrthophotoTiles, GridOfTilesAndWhatIsNot) {
  std::vector<MapFootprint> grid;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      grid.push_back({411740 + 3700.0 * j, 4184080 - 2810.0 * i - 3010, 411740 + 3700.0 * j + 3900,
                      4184080 - 2810.0 * i, 0.2, "EPSG:7792"});
  const auto set = DetectOrthophotoTiles(grid);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->count, 9);
  EXPECT_GT(set->largestOverlap, 0.06);
  EXPECT_LT(set->largestOverlap, 0.07);
  std::vector<MapFootprint> frames;
  for (int k = 0; k < 6; ++k) frames.push_back({400.0 * k, 0, 400.0 * k + 1000, 700, 0.1, "x"});
  std::vector<MapFootprint> mixed = grid;
  mixed.back().crsText = "EPSG:25833";
  std::vector<MapFootprint> coarser = grid;
  coarser.push_back({500000, 3996990, 503900, 4000000, 0.25, "EPSG:7792"});
  EXPECT_FALSE(DetectOrthophotoTiles(frames));
  EXPECT_FALSE(DetectOrthophotoTiles(mixed));
  EXPECT_FALSE(DetectOrthophotoTiles(coarser));
  EXPECT_FALSE(DetectOrthophotoTiles({grid[0], grid[1]}));
}

TEST(RunSelfTests, UnknownSelectorRunsNothing) {
  int lines = 0;
  EXPECT_TRUE(RunSelfTests("GNSS", 1, [&lines](const std::string&) { ++lines; }));
  EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace lumetra::at
