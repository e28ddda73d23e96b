// The staged adjustment on synthetic blocks: robust rounds throw out injected
// blunders, slipped images go back on their GNSS, the stage sequence and its
// texts, and the small helpers of the stages.
#include "tools/trianor/adjust/staged_adjustment.h"

#include <random>

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"
#include "tools/trianor/text_format.h"

namespace lumetra::at {
namespace {

using testing::Distance;

struct Lines {
  std::vector<std::string> lines;
  AdjustLogFn fn() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
  bool Has(const std::string& start) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
};

// An oriented block with noise of `sigma` px on every observation.
testing::TestBlock NoisyBlock(int rows, int columns, int points, unsigned seed, double sigma = 0.3) {
  testing::TestBlock block = testing::MakeTestBlock(rows, columns, points);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, sigma);
  for (std::size_t k = 0; k < block.tracks.size(); ++k) {
    Track& t = block.tracks[k];
    t.position = block.points[k];
    t.valid = true;
    for (TrackObservation& o : t.observations) {
      o.x += noise(rng);
      o.y += noise(rng);
    }
  }
  for (AtImage& image : block.images) {
    image.oriented = true;
    image.gnssClass = 3;
  }
  return block;
}

using Blunders = std::set<std::pair<int, int>>;  // (track, image)

// Moves observation `which` of every `stride`-th track seen at least four times
// by offset(rng), in `count` tracks (with fewer rays, a blunder along a
// baseline reads as relief).
template <typename Offset>
Blunders AddBlunders(testing::TestBlock& block, std::size_t count, std::size_t stride, int which, unsigned seed,
                     Offset offset) {
  std::mt19937 rng(seed);
  Blunders blunders;
  for (std::size_t k = 0; k < block.tracks.size() && blunders.size() < count; k += stride) {
    Track& t = block.tracks[k];
    if (t.observations.size() < 4) continue;
    TrackObservation& o = t.observations[which];
    const auto [dx, dy] = offset(rng);
    o.x += dx;
    o.y += dy;
    blunders.insert({static_cast<int>(k), o.imageIndex});
  }
  return blunders;
}

// Whether the valid track still has an observation in the image.
bool Kept(const Track& t, int image) {
  return t.valid && std::any_of(t.observations.begin(), t.observations.end(),
                                [&](const TrackObservation& o) { return o.imageIndex == image; });
}

TEST(StagedAdjustment, RobustRoundsRemoveInjectedBlunders) {
  testing::TestBlock block = NoisyBlock(3, 4, 700, 2);
  // 25 blunders of 20 to 40 px across both axes.
  const Blunders blunders = AddBlunders(block, 25, 7, 1, 8, [](std::mt19937& rng) {
    const double size = 20 + 20 * std::uniform_real_distribution<double>(0, 1)(rng);
    return std::pair<double, double>{size, -0.7 * size};
  });
  block.cameras[0].params.f = 1010;
  std::vector<GroundPoint> none;
  AdjustmentJob job;
  job.threads = 2;
  Lines log;
  std::vector<std::string> progress;
  ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, log.fn(),
                                  [&](const std::string& key, int, int, const std::string& text) {
                                    progress.push_back(key + " " + text);
                                  },
                                  nullptr))
      << job.error;
  for (const auto& [k, image] : blunders) EXPECT_FALSE(Kept(block.tracks[k], image)) << "track " << k;
  ASSERT_EQ(job.stages.size(), 3u);
  EXPECT_EQ(job.stages[0].name, "Compensazione robusta, calibrazione principale");
  EXPECT_EQ(job.stages[1].name, "Compensazione robusta con autocalibrazione completa");
  EXPECT_EQ(job.stages[2].name, "Compensazione finale (minimi quadrati)");
  EXPECT_GE(job.stages[0].rejectedTotal, static_cast<int>(blunders.size()));
  EXPECT_EQ(job.stages[0].threshold, 10);  // max(10, 5 sigma) with sigma ~0.3
  EXPECT_EQ(job.stages[1].threshold, 1.5);
  EXPECT_EQ(job.stages[2].threshold, 0);
  EXPECT_EQ(job.stages[2].rounds, 1);
  EXPECT_TRUE(job.stages[2].report.covarianceDone) << job.stages[2].report.covarianceMessage;
  // Residuals below the noise by the redundancy share of about 0.55.
  EXPECT_NEAR(job.stages[2].report.rmsPx, 0.3 * std::sqrt(2.0 * 0.55), 0.05);
  EXPECT_NEAR(job.imageSigmaUsed, 0.3 * std::sqrt(0.55), 0.05);
  EXPECT_NEAR(block.cameras[0].params.f, 1000, 5.0);
  EXPECT_GT(job.readmittedObservations, 0);
  EXPECT_TRUE(log.Has("Compensazione robusta, calibrazione principale (round 1): 12 images, "));
  EXPECT_TRUE(log.Has("Compensazione finale (minimi quadrati): 12 images"));
  EXPECT_TRUE(log.Has("re-admission within 1.50 px: "));
  EXPECT_TRUE(log.Has("weights: GNSS class 3 (12 images): x"));
  EXPECT_TRUE(log.Has("weights: image sigma 0.2"));
  EXPECT_EQ(progress.front(), "adjust Compensazione robusta, calibrazione principale");
  for (std::size_t i = 0; i < block.images.size(); ++i)
    EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 0.05) << i;
}

// The rejection bound of a robust stage, fixed in its first round: stage
// index 0 max(10, 5 sigma), the later ones max(1.5, 4 sigma), however clean the
// block; a stage that never meets its stop test runs four rounds.
TEST(StagedAdjustment, RejectionThresholdOfTheRobustStages) {
  struct Case {
    int stage;
    double sigma, threshold;
  };
  for (const Case& c : {Case{0, 1.2, 10}, Case{0, 3, 15}, Case{1, 0.2, 1.5}, Case{1, 0.5, 2}, Case{1, 0.075, 1.5},
                        Case{1, 0.0, 1.5}, Case{1, 0.016, 1.5}, Case{2, 0.6, 2.4}})
    EXPECT_NEAR(RejectionThreshold(c.stage, c.sigma), c.threshold, 1e-12) << c.stage << " " << c.sigma;

  testing::TestBlock block = NoisyBlock(2, 4, 600, 9, 0.02);
  std::vector<GroundPoint> none;
  AdjustmentJob job;
  job.threads = 2;
  Lines log;
  ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, log.fn(), {}, nullptr))
      << job.error;
  ASSERT_EQ(job.stages.size(), 3u);
  EXPECT_EQ(job.stages[0].threshold, 10);
  EXPECT_EQ(job.stages[1].threshold, 1.5);
  EXPECT_EQ(job.stages[2].threshold, 0);
  EXPECT_TRUE(log.Has("  rejected 0 observations over 1.50 px"));
  EXPECT_TRUE(log.Has("re-admission within 1.50 px: "));
  EXPECT_LT(job.stages[2].report.rmsPx, 0.05);
}

TEST(StagedAdjustment, SlippedImagesGoBackOnTheirGnss) {
  testing::TestBlock block = NoisyBlock(2, 4, 600, 3);
  // The GNSS of image 5 is 8 m off along the strip; its tie points hold it.
  for (AtImage& image : block.images) image.gnssSigma = {0.5, 0.5, 0.5};
  block.images[5].gnss[0] -= 8;
  std::vector<GroundPoint> none;
  AdjustmentJob job;
  job.threads = 2;
  job.selfCalibration = false;
  Lines log;
  ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, log.fn(), {}, nullptr))
      << job.error;
  EXPECT_EQ(job.stages[0].name, "Compensazione robusta");
  EXPECT_EQ(job.stages[1].name, "Compensazione robusta");
  EXPECT_EQ(block.cameras[0].params.f, 1000);  // nothing freed without self-calibration
  EXPECT_TRUE(log.Has("slipped images back on their GNSS: 1 (img1_1); "));
  ASSERT_FALSE(job.notes.empty());
  EXPECT_EQ(job.notes[0].rfind("1 immagini scivolate lungo la strisciata", 0), 0u);
  ASSERT_GE(job.stages.size(), 4u);  // a further stage 2 after the slip
  EXPECT_EQ(job.stages[2].name, "Compensazione robusta");
  EXPECT_EQ(job.stages.back().name, "Compensazione finale (minimi quadrati)");
}

TEST(StagedAdjustment, FailuresCancelAndHeldMasks) {
  testing::TestBlock block = NoisyBlock(1, 2, 5, 4);
  std::vector<GroundPoint> none;
  AdjustmentJob job;
  job.radialTable = true;
  block.cameras[0].heldMask = 2;
  EXPECT_FALSE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, {}, {}, nullptr));
  EXPECT_EQ(job.error, "the first bundle adjustment failed: too few oriented images or tie points to adjust");
  ASSERT_EQ(job.stages.size(), 1u);
  // Fewer than 100 images: the table nodes stay held after the call.
  EXPECT_EQ(block.cameras[0].heldMask, 2u | kTableNodesMask);

  // 100 images: the table gets its step unless the camera is calibrated from a
  // camera file; a factory calibration from the drone's dewarp data does not
  // hold it.
  for (const int calibration : {0, 1, 2}) {
    testing::TestBlock big = NoisyBlock(10, 10, 5, 4);
    big.cameras[0].fromCameraFile = calibration == 1;
    big.cameras[0].fromDewarpData = calibration == 2;
    AdjustmentJob tableJob;
    tableJob.radialTable = true;
    EXPECT_FALSE(RunBundleAdjustment(big.images, big.cameras, big.tracks, none, tableJob, {}, {}, nullptr));
    const bool held = calibration == 1;
    EXPECT_EQ(big.cameras[0].heldMask, held ? kTableNodesMask : 0u) << calibration;
    EXPECT_EQ(big.cameras[0].params.radialStep > 0, !held) << calibration;
  }

  testing::TestBlock good = NoisyBlock(1, 3, 300, 5);
  std::atomic<bool> cancel{true};
  AdjustmentJob cancelled;
  cancelled.threads = 1;
  EXPECT_FALSE(RunBundleAdjustment(good.images, good.cameras, good.tracks, none, cancelled, {}, {}, &cancel));
  EXPECT_EQ(cancelled.error, "cancelled");
  EXPECT_EQ(cancelled.stages.size(), 1u);
}

// What each stage frees follows the self-calibration and distortion switches,
// and a value no stage frees leaves the adjustment exactly as it came in.
// Fewer than 100 images hold the radial table; without distortion there is
// no table at all.
TEST(StagedAdjustment, SwitchesChooseTheFreedCameraValues) {
  struct Case {
    bool selfCalibration, distortion;
    std::uint32_t first, second, final, heldAfter;
  };
  const std::uint32_t noDistortion = 1u | 2u | 4u | 256u;
  for (const Case& c : {Case{true, true, 1u | 8u | 16u, 511u, 511u | kTableNodesMask, kTableNodesMask},
                        Case{true, false, 1u, noDistortion, noDistortion, 0u}, Case{false, true, 0u, 0u, 0u, 0u}}) {
    SCOPED_TRACE(Format("selfCalibration %d distortion %d", c.selfCalibration, c.distortion));
    testing::TestBlock block = NoisyBlock(2, 4, 600, 10);
    block.cameras[0].params.f = 1010;
    const CameraParams before = block.cameras[0].params;
    std::vector<GroundPoint> none;
    AdjustmentJob job;
    job.threads = 2;
    job.selfCalibration = c.selfCalibration;
    job.distortion = c.distortion;
    job.radialTable = true;
    ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, {}, {}, nullptr))
        << job.error;
    ASSERT_EQ(job.stages.size(), 3u);
    EXPECT_EQ(job.stages[0].settings.freeMask, c.first);
    EXPECT_EQ(job.stages[1].settings.freeMask, c.second);
    EXPECT_EQ(job.stages[2].settings.freeMask, c.final);
    const CameraParams& after = block.cameras[0].params;
    for (int i = 0; i < 9; ++i) {
      if (c.final & (1u << i)) continue;
      EXPECT_EQ(after.Intrinsic(i), before.Intrinsic(i)) << kIntrinsicNames[i];
    }
    if (c.selfCalibration) EXPECT_NEAR(after.f, 1000, 5.0);
    EXPECT_EQ(after.radialStep, 0);
    EXPECT_EQ(block.cameras[0].heldMask, c.heldAfter);
  }
}

// A camera of 100 oriented images estimates the radial table in the final
// stage and holds k1, k2 and k3 there (no a-posteriori sigma); one of 99 keeps
// the table held and k1 to k3 free. Neither hold outlasts the call.
TEST(StagedAdjustment, RadialTableFromOneHundredImages) {
  struct Case {
    int rows, columns;
    bool table;
  };
  for (const Case& c : {Case{10, 10, true}, Case{9, 11, false}}) {
    SCOPED_TRACE(Format("%d images", c.rows * c.columns));
    testing::TestBlock block = NoisyBlock(c.rows, c.columns, 1500, 11);
    std::vector<GroundPoint> none;
    AdjustmentJob job;
    job.threads = 2;
    job.radialTable = true;
    ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, none, job, {}, {}, nullptr))
        << job.error;
    const AtCamera& camera = block.cameras[0];
    ASSERT_TRUE(camera.hasCovariance) << job.stages.back().report.covarianceMessage;
    EXPECT_EQ(camera.params.radialStep > 0, c.table);
    if (c.table)
      EXPECT_NEAR(camera.params.radialStep, std::hypot(camera.widthPx, camera.heightPx) / (2 * camera.params.f) / 13,
                  0.01 * camera.params.radialStep);
    for (int k : {3, 4, 5}) EXPECT_EQ(camera.sigmas[k] == 0, c.table) << kIntrinsicNames[k];
    EXPECT_GT(camera.sigmas[0], 0);
    EXPECT_EQ(camera.heldMask, c.table ? 0u : kTableNodesMask);
  }
}

// A control point at the true place of point k, measured where its track is.
GroundPoint ControlPoint(const testing::TestBlock& block, std::size_t k, const Vec3d& sigma) {
  GroundPoint g;
  g.name = "gcp" + std::to_string(k);
  g.local = block.points[k];
  g.sigma = sigma;
  g.measurements = block.tracks[k].observations;
  return g;
}

TEST(StagedAdjustment, ControlAgainstGnssLoosensTheGnss) {
  testing::TestBlock block = NoisyBlock(3, 3, 600, 6);
  // The GNSS is 0.5 m too high for every image with sigma 0.02 m; five
  // precise control points at their true places.
  for (AtImage& image : block.images) {
    image.gnss[2] += 0.5;
    image.gnssSigma = {0.02, 0.02, 0.02};
  }
  std::vector<GroundPoint> points;
  for (int k : {3, 50, 120, 200, 300}) points.push_back(ControlPoint(block, k, {0.02, 0.02, 0.02}));
  AdjustmentJob job;
  job.threads = 2;
  job.selfCalibration = false;
  Lines log;
  ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, points, job, log.fn(), {}, nullptr))
      << job.error;
  EXPECT_TRUE(log.Has("weights: ground control points off by "));
  EXPECT_GE(job.stages.size(), 4u);
  EXPECT_EQ(job.stages[3].name, "Compensazione finale (minimi quadrati), GNSS allargato");
  EXPECT_GT(job.gnssSigmaUsed[2], 0.02);
  // The note for the report, in the wording its translations are keyed on.
  ASSERT_FALSE(job.notes.empty());
  const std::string& note = job.notes.back();
  EXPECT_EQ(note.rfind("Pesi: i punti d'appoggio scartavano ", 0), 0u) << note;
  const std::size_t place = note.find(" volte la loro precisione in ");
  ASSERT_NE(place, std::string::npos) << note;
  const std::string rest = note.substr(place + 29);
  const std::string loosened = ": il GNSS era troppo stretto e la sua precisione è stata allargata a ";
  EXPECT_TRUE(rest.rfind("pianta e quota" + loosened, 0) == 0 || rest.rfind("quota" + loosened, 0) == 0 ||
              rest.rfind("pianta" + loosened, 0) == 0)
      << note;
  const std::string end = " cm in quota, poi la compensazione finale è stata rifatta";
  ASSERT_GE(note.size(), end.size());
  EXPECT_EQ(note.substr(note.size() - end.size()), end) << note;
}

// The ground control rules: precise control points take the control sigma;
// with the GNSS for the shape only and one strip for the block, the strip
// offset takes up the GNSS shift (and a turn where the points spread in
// plan); without strips the GNSS drops to 10 m.
TEST(StagedAdjustment, GroundControlRules) {
  struct Case {
    bool strips, spread;
    const char* line;
  };
  for (const Case& c : {Case{true, true, "ground control rules: 3 control points at 1.0 mm, GNSS for the shape only "
                                         "(one shift and one turn for the block)"},
                        Case{true, false, "ground control rules: 3 control points at 1.0 mm, GNSS for the shape only "
                                          "(one shift for the block)"},
                        Case{false, true,
                             "ground control rules: 3 control points at 1.0 mm, 12 GNSS positions at 10 m"}}) {
    SCOPED_TRACE(c.line);
    testing::TestBlock block = NoisyBlock(3, 4, 700, 12);
    Strip strip;
    for (std::size_t i = 0; i < block.images.size(); ++i) {
      AtImage& image = block.images[i];
      image.gnss[0] += 2;  // the whole GNSS 2 m east, 1 m north of the control
      image.gnss[1] += 1;
      image.gnssSigma = {0.05, 0.05, 0.05};
      image.stripIndex = c.strips ? 0 : -1;
      strip.images.push_back(static_cast<std::int32_t>(i));
      strip.tau.push_back(0);
    }
    std::vector<GroundPoint> points;
    // Three points at the block's corners, or three along one line.
    const std::vector<Vec3d> places = c.spread ? std::vector<Vec3d>{{0, 0, 0}, {120, 0, 0}, {0, 80, 0}}
                                               : std::vector<Vec3d>{{0, 0, 0}, {60, 40, 0}, {120, 80, 0}};
    for (const Vec3d& place : places) {
      std::size_t best = 0;
      for (std::size_t k = 0; k < block.points.size(); ++k)
        if (block.tracks[k].observations.size() >= 3 &&
            Distance(block.points[k], place) < Distance(block.points[best], place))
          best = k;
      points.push_back(ControlPoint(block, best, {0.02, 0.02, 0.05}));
    }
    AdjustmentJob job;
    job.threads = 2;
    job.selfCalibration = false;
    job.adaptiveWeights = false;  // the GNSS sigmas as given
    job.controlRules = true;
    job.gnssShapeOnly = true;
    job.hasStrips = c.strips;
    if (c.strips) job.strips = {strip};
    Lines log;
    ASSERT_TRUE(RunBundleAdjustment(block.images, block.cameras, block.tracks, points, job, log.fn(), {}, nullptr))
        << job.error;
    EXPECT_TRUE(log.Has(c.line)) << (log.lines.empty() ? "" : log.lines.back());
    for (const GroundPoint& g : points) EXPECT_EQ(g.sigma, (Vec3d{0.001, 0.001, 0.001})) << g.name;
    EXPECT_EQ(job.baseSettings.rigidStrips, c.strips && c.spread);
    ASSERT_EQ(job.stages.size(), 3u);
    EXPECT_EQ(job.stages[2].settings.rigidStrips, c.strips && c.spread);
    if (c.strips) {
      EXPECT_NEAR(job.strips[0].offset[0], 2, 0.2);
      EXPECT_NEAR(job.strips[0].offset[1], 1, 0.2);
      EXPECT_EQ(job.gnssSigmaUsed, (Vec3d{0.05, 0.05, 0.05}));
    } else {
      EXPECT_EQ(job.gnssSigmaUsed, (Vec3d{10, 10, 10}));
    }
    // The block sits on the control, not on the GNSS 2.2 m away (a few
    // decimetres of its tilt are left to the weak geometry of three points).
    for (std::size_t i = 0; i < block.images.size(); ++i)
      EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 0.3) << block.images[i].name;
  }
}

TEST(StagedAdjustment, Helpers) {
  // Control spread: three collinear points fix no turn, a triangle does.
  std::vector<GroundPoint> points(3);
  for (int i = 0; i < 3; ++i) points[i].local = {10.0 * i, 5.0 * i, 0};
  EXPECT_FALSE(ControlPointsSpreadInPlan(points));
  points[2].local = {0, 30, 0};
  EXPECT_TRUE(ControlPointsSpreadInPlan(points));
  points[2].sigma = {0.2, 0.2, 0.2};  // not precise
  EXPECT_FALSE(ControlPointsSpreadInPlan(points));

  // Predicted GNSS: lever arm and strip drift.
  AtCamera camera = testing::TestCamera();
  camera.lever = {0, 0, -1};
  AtImage image;
  image.rotation = testing::NadirRotation();
  image.centre = {1, 2, 3};
  image.stripIndex = 0;
  image.stripTau = 0.5;
  AdjustmentJob job;
  job.baseSettings.leverArm = true;
  job.hasStrips = true;
  job.strips.resize(1);
  job.strips[0].offset = {0.1, 0, 0};
  job.strips[0].drift = {0, 0.2, 0};
  const Vec3d g = PredictedGnssPosition(image, camera, job);
  EXPECT_NEAR(g[0], 1.1, 1e-12);
  EXPECT_NEAR(g[1], 2.1, 1e-12);
  EXPECT_NEAR(g[2], 4, 1e-12);

  // GNSS class weights: a class of two keeps its sigmas.
  testing::TestBlock block = NoisyBlock(1, 2, 100, 7);
  for (AtImage& im : block.images) im.gnss[0] += 0.2;
  AdjustmentJob plain;
  EstimateGnssClassWeights(block.images, block.cameras, plain, {});
  EXPECT_EQ(block.images[0].gnssSigma[0], 0.05);

  // A class of three oriented images and one without pose: the factors come
  // from the three, every image of the class takes them, and the log line's
  // sigmas are the sums over the four divided by the three.
  testing::TestBlock four = NoisyBlock(1, 4, 100, 7);
  four.images[3].oriented = false;
  for (AtImage& im : four.images) {
    im.gnssSigma = {0.5, 0.5, 0.5};
    im.gnss = im.centre;
  }
  four.images[0].gnss[2] += 0.1;
  four.images[1].gnss[2] += 0.2;
  four.images[2].gnss[2] += 0.3;
  Lines weights;
  EstimateGnssClassWeights(four.images, four.cameras, plain, weights.fn());
  const double fv = 0.2 / 0.5 / 0.6745;
  for (const AtImage& im : four.images) EXPECT_NEAR(im.gnssSigma[2], 0.5 * fv, 1e-12);
  EXPECT_TRUE(weights.Has(Format("weights: GNSS class 3 (3 images): x0.001 horizontal, x%.3f vertical -> sigma 0.013 / %.3f m",
                                 fv, 4 * 0.5 * fv / 3)))
      << (weights.lines.empty() ? "" : weights.lines[0]);
}

}  // namespace
}  // namespace lumetra::at
