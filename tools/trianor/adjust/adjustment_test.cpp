// The solve on small synthetic blocks with known truth: perturbed poses,
// points and cameras come back, distortion is recovered, GNSS and IMU pull as
// weighted, and the guard and datum behave.
#include "tools/trianor/adjust/adjustment.h"

#include <array>
#include <atomic>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// A block with its tracks at their true points, every image oriented at its
// true pose; observations made with `truth` as the camera.
testing::TestBlock TrueBlock(int rows, int columns, int points, const CameraParams* truth = nullptr) {
  testing::TestBlock block = testing::MakeTestBlock(rows, columns, points);
  AtCamera trueCamera = block.cameras[0];
  if (truth) trueCamera.params = *truth;
  for (std::size_t k = 0; k < block.tracks.size(); ++k) {
    Track& t = block.tracks[k];
    t.position = block.points[k];
    if (truth)
      for (TrackObservation& o : t.observations) {
        const auto p = ProjectPoint(trueCamera, block.images[o.imageIndex], t.position);
        o.x = p->u;
        o.y = p->v;
      }
    t.valid = true;
  }
  for (AtImage& image : block.images) image.oriented = true;
  return block;
}

void Perturb(testing::TestBlock& block, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (AtImage& image : block.images) {
    for (double& c : image.centre) c += 0.3 * u(rng);
    image.rotation = Multiply(AngleAxisToRotation({0.003 * u(rng), 0.003 * u(rng), 0.003 * u(rng)}), image.rotation);
  }
  for (Track& t : block.tracks)
    for (double& c : t.position) c += 0.2 * u(rng);
}

// Self-calibration of the classic parameters, on two threads, with the covariance.
AdjustSettings SelfCalibrationWithCovariance() {
  AdjustSettings s;
  s.freeMask = ClassicCameraMask();
  s.threads = 2;
  s.covariance = true;
  return s;
}

// Every observation moved by normal noise of 0.3 px in x and y.
void AddImageNoise(testing::TestBlock& block, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.3);
  for (Track& t : block.tracks)
    for (TrackObservation& o : t.observations) {
      o.x += noise(rng);
      o.y += noise(rng);
    }
}

// Five of the block's tracks as control points at their true positions, 5 mm sigma.
void AddControlPoints(const testing::TestBlock& block, std::vector<GroundPoint>& points) {
  for (int k : {10, 100, 200, 300, 400}) {
    GroundPoint g;
    g.local = block.points[k];
    g.sigma = {0.005, 0.005, 0.005};
    g.measurements = block.tracks[k].observations;
    points.push_back(g);
  }
}

// The first list becomes the reference; every later one must match it bit for bit.
bool SameBits(std::vector<double>& reference, const std::vector<double>& numbers) {
  if (reference.empty()) reference = numbers;
  return reference.size() == numbers.size() &&
         std::memcmp(reference.data(), numbers.data(), numbers.size() * sizeof(double)) == 0;
}

// Both ways of solving the reduced camera system: dense up to 200 images,
// sparse past them.
TEST(SolveAdjustment, PerturbedPosesPointsAndFocalComeBack) {
  for (const auto& [rows, columns, points] : {std::array<int, 3>{3, 4, 600}, std::array<int, 3>{15, 15, 4500}}) {
    SCOPED_TRACE(rows * columns);
    testing::TestBlock block = TrueBlock(rows, columns, points);
    Perturb(block, 5);
    block.cameras[0].params.f += 12;
    block.cameras[0].params.cx -= 3;
    std::vector<GroundPoint> none;
    AdjustSettings s;
    s.freeMask = ClassicCameraMask();
    s.threads = 2;
    AdjustReport report;
    ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
    EXPECT_TRUE(report.usable);
    EXPECT_EQ(report.images, rows * columns);
    EXPECT_EQ(report.points, static_cast<int>(block.tracks.size()));
    EXPECT_LT(report.rmsPx, 1e-3);
    EXPECT_LT(report.sigma0, 1e-2);
    EXPECT_GT(report.redundancy, 0);
    EXPECT_NEAR(block.cameras[0].params.f, 1000, 0.05);
    EXPECT_NEAR(block.cameras[0].params.cx, 500, 0.05);
    for (std::size_t i = 0; i < block.images.size(); ++i) {
      EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 2e-3) << i;
      EXPECT_LT(testing::RotationAngleDeg(block.images[i].rotation, block.trueRotation[i]), 2e-4) << i;
    }
    EXPECT_FALSE(report.covarianceDone);
  }
}

// Converged means the solver's own tolerances ended the solve: one stopped by
// its iteration limit is usable but not converged.
TEST(SolveAdjustment, ConvergedOnlyWhenTheSolverConverged) {
  for (const int limit : {2, 100}) {
    testing::TestBlock block = TrueBlock(3, 4, 600);
    Perturb(block, 5);
    std::vector<GroundPoint> none;
    AdjustSettings s;
    s.freeMask = ClassicCameraMask();
    s.maxIterations = limit;
    s.threads = 3;
    AdjustReport report;
    ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
    EXPECT_TRUE(report.usable);
    EXPECT_EQ(report.converged, limit == 100) << report.message;
    if (limit == 2) EXPECT_EQ(report.iterations, 3);
  }
}

// The solve gives the same numbers bit for bit whatever the thread count and
// wherever the caller's lists lie in memory (a list with room for thousands of
// images is mapped apart from the heap, so its blocks' addresses fall on the
// other side of the solver's own), and a set cancel flag stops it with
// "cancelled" and the rotations left as they were.
TEST(SolveAdjustment, SameNumbersOnAnyThreadCountAndCancel) {
  testing::TestBlock start = TrueBlock(3, 4, 600);
  Perturb(start, 9);
  std::vector<GroundPoint> none;
  std::vector<double> reference;
  for (const auto& [threads, movedLists] : {std::pair{1, false}, {4, false}, {4, true}, {1, true}}) {
    testing::TestBlock block = start;
    if (movedLists) {
      std::vector<AtImage> images;
      images.reserve(8192);
      images.assign(start.images.begin(), start.images.end());
      block.images = std::move(images);
      std::vector<AtCamera> cameras;
      cameras.reserve(4096);
      cameras.assign(start.cameras.begin(), start.cameras.end());
      block.cameras = std::move(cameras);
    }
    AdjustSettings s;
    s.freeMask = ClassicCameraMask();
    s.cauchyScale = 3;
    s.threads = threads;
    AdjustReport report;
    ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
    std::vector<double> numbers;
    for (const AtImage& im : block.images) {
      numbers.insert(numbers.end(), im.centre.begin(), im.centre.end());
      numbers.insert(numbers.end(), im.rotation.begin(), im.rotation.end());
    }
    for (const Track& t : block.tracks) numbers.insert(numbers.end(), t.position.begin(), t.position.end());
    numbers.push_back(block.cameras[0].params.f);
    EXPECT_TRUE(SameBits(reference, numbers)) << threads << " threads" << (movedLists ? ", lists moved" : "");
  }

  testing::TestBlock block = start;
  const auto rotation = block.images[3].rotation;
  std::atomic<bool> cancel{true};
  AdjustSettings s;
  s.cancel = &cancel;
  AdjustReport report;
  EXPECT_FALSE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
  EXPECT_EQ(report.message, "cancelled");
  EXPECT_EQ(block.images[3].rotation, rotation);
}

// The covariance too comes out the same bit for bit whether the control
// points lie below the tie points in memory or far above them (the points are
// eliminated in the order the observations name them, not by address) and
// whatever the thread count.
TEST(SolveAdjustment, SameCovarianceWhereverTheControlPointsLie) {
  testing::TestBlock start = TrueBlock(3, 4, 600);
  Perturb(start, 4);
  std::vector<double> reference;
  for (const auto& [above, threads] : {std::pair{false, 2}, {true, 2}, {false, 1}, {true, 4}}) {
    std::vector<GroundPoint> points;
    if (above) points.reserve(1 << 16);  // mapped apart, above the heap
    AddControlPoints(start, points);
    // Allocated after the control points: above them on the heap.
    testing::TestBlock block = start;
    AdjustSettings s = SelfCalibrationWithCovariance();
    s.threads = threads;
    AdjustReport report;
    ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report)) << report.message;
    ASSERT_TRUE(report.covarianceDone) << report.covarianceMessage;
    std::vector<double> numbers;
    for (const AtImage& im : block.images)
      numbers.insert(numbers.end(), im.poseCovariance.begin(), im.poseCovariance.end());
    numbers.insert(numbers.end(), block.cameras[0].sigmas.begin(), block.cameras[0].sigmas.end());
    numbers.insert(numbers.end(), block.cameras[0].correlation.begin(), block.cameras[0].correlation.end());
    EXPECT_TRUE(SameBits(reference, numbers))
        << (above ? "control points above" : "control points below") << ", " << threads << " threads";
  }
}

TEST(SolveAdjustment, SelfCalibrationRecoversDistortion) {
  CameraParams truth = testing::TestCamera().params;
  truth.k1 = -0.08;
  truth.k2 = 0.02;
  truth.p1 = 0.0005;
  truth.b1 = 0.002;
  testing::TestBlock block = TrueBlock(3, 4, 800, &truth);
  Perturb(block, 9);
  std::vector<GroundPoint> none;
  const AdjustSettings s = SelfCalibrationWithCovariance();
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  const CameraParams& p = block.cameras[0].params;
  EXPECT_NEAR(p.k1, truth.k1, 1e-3);
  EXPECT_NEAR(p.k2, truth.k2, 2e-3);
  EXPECT_NEAR(p.p1, truth.p1, 1e-5);
  EXPECT_NEAR(p.b1, truth.b1, 1e-5);
  EXPECT_LT(report.rmsPx, 1e-3);
  // The covariance of an exact block: computed, everything near zero, the
  // held radial table with no sigma.
  EXPECT_TRUE(report.covarianceDone) << report.covarianceMessage;
  EXPECT_TRUE(block.cameras[0].hasCovariance);
  EXPECT_TRUE(block.images[0].hasPoseCovariance);
  EXPECT_DOUBLE_EQ(block.cameras[0].correlation[0], 1.0);
}

TEST(SolveAdjustment, GnssPullsAsWeighted) {
  // A 4 x 4 checkerboard: the dark images' GNSS is off by 0.3 m in x with
  // sigma 0.05 m, the light ones' exact with sigma 0.1 m. The block can only
  // move as a whole: by (400 * 0.3) / (400 + 100) = 0.24 m.
  testing::TestBlock block = TrueBlock(4, 4, 700);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      AtImage& image = block.images[4 * r + c];
      const bool dark = (r + c) % 2 == 0;
      image.gnssSigma = dark ? Vec3d{0.05, 0.05, 0.05} : Vec3d{0.1, 0.1, 0.1};
      if (dark) image.gnss[0] += 0.3;
    }
  std::vector<GroundPoint> none;
  AdjustSettings s;
  s.threads = 2;
  s.imageSigma = 0.001;  // exact ties: the block moves as a rigid body
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  for (std::size_t i = 0; i < block.images.size(); ++i) {
    EXPECT_NEAR(block.images[i].centre[0] - block.trueCentre[i][0], 0.24, 0.005) << i;
    EXPECT_NEAR(block.images[i].centre[1], block.trueCentre[i][1], 0.005) << i;
  }

  // Without GNSS nothing pulls: the block stays where it is.
  testing::TestBlock free = TrueBlock(2, 3, 400);
  for (AtImage& image : free.images) image.gnss[0] += 5;
  s.useGnss = false;
  s.datumImage = 0;
  s.scaleImage = 2;
  ASSERT_TRUE(SolveAdjustment(free.images, free.cameras, free.tracks, none, s, report)) << report.message;
  for (std::size_t i = 0; i < free.images.size(); ++i)
    EXPECT_LT(Distance(free.images[i].centre, free.trueCentre[i]), 1e-6) << i;
}

TEST(SolveAdjustment, ImuAttitudesGiveTheBoresight) {
  testing::TestBlock block = TrueBlock(3, 3, 500);
  const Mat9 boresight = AngleAxisToRotation({0.002, -0.001, 0.01});
  for (AtImage& image : block.images) {
    image.hasAttitude = true;
    image.attitude = Multiply(Transpose(boresight), image.rotation);  // R = B A
    image.attitudeSigma = {0.0017, 0.0017, 0.0017};
  }
  block.cameras[0].boresightPrior = 0.05;
  std::vector<GroundPoint> none;
  AdjustSettings s;
  s.imuAttitude = true;
  s.threads = 2;
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  EXPECT_TRUE(block.cameras[0].boresightEstimated);
  EXPECT_EQ(report.systematicParameters, 3);
  EXPECT_NEAR(block.cameras[0].boresight[0], 0.002, 1e-5);
  EXPECT_NEAR(block.cameras[0].boresight[1], -0.001, 1e-5);
  EXPECT_NEAR(block.cameras[0].boresight[2], 0.01, 1e-5);

  // A boresight sigma of 0 holds it while the IMU residuals still use it.
  block.cameras[0].boresight = {};
  block.cameras[0].boresightPrior = 0;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  EXPECT_FALSE(block.cameras[0].boresightEstimated);
  EXPECT_EQ(block.cameras[0].boresight, (Vec3d{0, 0, 0}));
}

TEST(SolveAdjustment, GuardTracksAndControlPoints) {
  testing::TestBlock block = TrueBlock(1, 3, 300);
  std::vector<GroundPoint> points(2);
  points[0].local = block.points[0];
  points[0].measurements = block.tracks[0].observations;
  points[1] = points[0];
  points[1].isCheck = true;
  AdjustSettings s;
  s.threads = 1;
  AdjustReport report;
  // One image oriented: refused, nothing solved.
  for (std::size_t i = 1; i < block.images.size(); ++i) block.images[i].oriented = false;
  EXPECT_FALSE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report));
  EXPECT_EQ(report.message, "too few oriented images or tie points to adjust");
  EXPECT_FALSE(report.usable);
  EXPECT_EQ(report.points, 0);

  // Nine tie points: refused as well.
  for (AtImage& image : block.images) image.oriented = true;
  std::vector<std::uint8_t> enabled(block.tracks.size(), 0);
  int admitted = 0;
  for (std::size_t t = 0; t < block.tracks.size() && admitted < 9; ++t) {
    int seen = 0;
    for (const TrackObservation& o : block.tracks[t].observations) seen += o.imageIndex >= 0;
    if (seen >= 2) {
      enabled[t] = 1;
      ++admitted;
    }
  }
  s.trackEnabled = &enabled;
  EXPECT_FALSE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report));
  EXPECT_EQ(report.points, 9);

  // The control point takes its surveyed position once; the check point none.
  s.trackEnabled = nullptr;
  points[0].local[2] += 0.01;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report)) << report.message;
  EXPECT_TRUE(points[0].solved);
  EXPECT_FALSE(points[1].solved);
  const int tieObservations = [&] {
    int n = 0;
    for (const Track& t : block.tracks) n += static_cast<int>(t.observations.size());
    return n;
  }();
  EXPECT_EQ(report.observations, tieObservations + static_cast<int>(points[0].measurements.size()));
}

// A track seen by two oriented images counts as a point even when one of them
// has it behind the camera; an oriented image left without a residual gets no
// GNSS either and is neither counted nor moved.
TEST(SolveAdjustment, PointBehindOneCameraAndImageWithoutResiduals) {
  testing::TestBlock block = TrueBlock(2, 3, 400);
  const int tracks = static_cast<int>(block.tracks.size());
  int tieObservations = 0;
  for (const Track& t : block.tracks) tieObservations += static_cast<int>(t.observations.size());
  const Track& first = block.tracks[0];
  AtImage below = block.images[0];
  below.name = "below";
  below.rotation = testing::NadirRotation();
  below.centre = {first.position[0], first.position[1], first.position[2] - 50};  // looks down, away from it
  below.gnss = {below.centre[0] + 5, below.centre[1], below.centre[2]};
  block.images.push_back(below);
  const Vec3d belowCentre = below.centre;
  Track behind;
  behind.valid = true;
  behind.position = first.position;
  behind.observations = {first.observations[0], {static_cast<int>(block.images.size()) - 1, -1, 500, 400}};
  block.tracks.push_back(behind);
  std::vector<GroundPoint> none;
  AdjustSettings s;
  s.threads = 1;
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  EXPECT_EQ(report.points, tracks + 1);
  EXPECT_EQ(report.observations, tieObservations + 1);
  EXPECT_EQ(report.images, 6);
  EXPECT_EQ(block.images.back().centre, belowCentre);
}

// The lever arm with the GNSS: free where its sigma is positive, with a prior;
// all sigmas zero, used by the GNSS costs but held, with no prior.
TEST(SolveAdjustment, LeverArmFreeWhereItsSigmaIsPositive) {
  struct Case {
    Vec3d sigma;
    bool estimated;
    int systematic;
  };
  for (const Case& c : {Case{{0, 0, 0}, false, 0}, Case{{0.05, 0.05, 0}, true, 2}}) {
    testing::TestBlock block = TrueBlock(2, 3, 400);
    block.cameras[0].lever = {0.1, 0, 0};
    block.cameras[0].leverPrior = c.sigma;
    std::vector<GroundPoint> none;
    AdjustSettings s;
    s.leverArm = true;
    s.threads = 1;
    AdjustReport report;
    ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
    EXPECT_EQ(block.cameras[0].leverEstimated, c.estimated) << c.sigma[0];
    EXPECT_EQ(report.systematicParameters, c.systematic) << c.sigma[0];
    EXPECT_EQ(block.cameras[0].lever[2], 0) << c.sigma[0];
    if (!c.estimated) EXPECT_EQ(block.cameras[0].lever, (Vec3d{0.1, 0, 0}));
  }
}

TEST(SolveAdjustment, FreeNetworkDatumAndCovariance) {
  testing::TestBlock block = TrueBlock(2, 3, 500);
  AddImageNoise(block, 4);
  std::vector<GroundPoint> none;
  AdjustSettings s;
  s.useGnss = false;
  s.datumImage = 0;
  s.scaleImage = 1;  // along x from image 0
  s.covariance = true;
  s.threads = 2;
  const Vec3d datumCentre = block.images[0].centre;
  const double scaleX = block.images[1].centre[0];
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  EXPECT_EQ(block.images[0].centre, datumCentre);
  EXPECT_EQ(block.images[1].centre[0], scaleX);
  EXPECT_NEAR(report.sigma0, 0.3, 0.03);
  ASSERT_TRUE(report.covarianceDone) << report.covarianceMessage;
  for (double v : block.images[0].poseCovariance) EXPECT_EQ(v, 0);
  EXPECT_EQ(block.images[1].poseSigma[0], 0);
  EXPECT_GT(block.images[1].poseSigma[1], 0);
  EXPECT_GT(block.images[4].poseSigma[2], 0);
  // The camera was held whole: no sigma, an identity correlation.
  EXPECT_TRUE(block.cameras[0].hasCovariance);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(block.cameras[0].sigmas[k], 0);
    EXPECT_EQ(block.cameras[0].correlation[10 * k], 1);
  }

  const std::array<double, 6> sigmas = block.images[1].poseSigma;
  const std::array<double, 81> correlation = block.cameras[0].correlation;

  // A Cauchy loss never computes it; the limits refuse with their texts. A
  // solve without a covariance leaves the records' last one as it was.
  s.cauchyScale = 3;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
  EXPECT_FALSE(report.covarianceDone);
  EXPECT_TRUE(report.covarianceMessage.empty());
  s.cauchyScale = 0;
  s.covarianceImageLimit = 5;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
  EXPECT_EQ(report.covarianceMessage, "covariance not computed: 6 images (limit 5)");
  s.covarianceImageLimit = 2500;
  s.covarianceParameterLimit = 6 * 6 + 22 - 1;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
  EXPECT_EQ(report.covarianceMessage, "covariance not computed: 58 parameters (limit 57)");
  EXPECT_TRUE(block.images[1].hasPoseCovariance);
  EXPECT_EQ(block.images[1].poseSigma, sigmas);
  EXPECT_TRUE(block.cameras[0].hasCovariance);
  EXPECT_EQ(block.cameras[0].correlation, correlation);
  s.covarianceParameterLimit = 58;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
  EXPECT_TRUE(report.covarianceDone);
}

// A camera held in part (principal point and k3) goes to the solver as its
// free values alone: the held ones get sigma 0 and a correlation of 1 with
// themselves and 0 with the others, the free ones a sigma and a symmetric
// correlation with a unit diagonal.
TEST(SolveAdjustment, PartlyHeldCameraCovariance) {
  testing::TestBlock block = TrueBlock(3, 4, 600);
  Perturb(block, 6);
  AddImageNoise(block, 8);
  std::vector<GroundPoint> points;
  AddControlPoints(block, points);
  const std::uint32_t held = (1u << 1) | (1u << 2) | (1u << 5);  // cx, cy, k3
  block.cameras[0].heldMask = held;
  const AdjustSettings s = SelfCalibrationWithCovariance();
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report)) << report.message;
  ASSERT_TRUE(report.covarianceDone) << report.covarianceMessage;
  const AtCamera& camera = block.cameras[0];
  EXPECT_TRUE(camera.hasCovariance);
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(kIntrinsicNames[k]);
    const bool kHeld = (held >> k) & 1u;
    if (kHeld)
      EXPECT_EQ(camera.sigmas[k], 0);
    else
      EXPECT_GT(camera.sigmas[k], 0);
    for (int l = 0; l < 9; ++l) {
      const double c = camera.correlation[9 * k + l];
      if (k == l) {
        EXPECT_NEAR(c, 1, 1e-12);
      } else if (kHeld || ((held >> l) & 1u)) {
        EXPECT_EQ(c, 0) << kIntrinsicNames[l];
      } else {
        EXPECT_LE(std::abs(c), 1 + 1e-12) << kIntrinsicNames[l];
        EXPECT_NEAR(c, camera.correlation[9 * l + k], 1e-12) << kIntrinsicNames[l];
      }
    }
  }
  // Every pose has sigmas for its centre and for its rotation, the square
  // roots of the diagonals of the two covariance blocks.
  for (const AtImage& im : block.images) {
    EXPECT_TRUE(im.hasPoseCovariance);
    for (int l = 0; l < 3; ++l) {
      EXPECT_GT(im.poseSigma[l], 0);
      EXPECT_GT(im.poseSigma[3 + l], 0);
      EXPECT_NEAR(im.poseSigma[l] * im.poseSigma[l], im.poseCovariance[4 * l], 1e-15);
      EXPECT_NEAR(im.poseSigma[3 + l] * im.poseSigma[3 + l], im.poseCovariance[9 + 4 * l], 1e-15);
    }
  }
}

TEST(SolveAdjustment, StripOffsetTakesUpAGnssShift) {
  testing::TestBlock block = TrueBlock(3, 4, 600);
  Strip strip;
  for (std::size_t i = 0; i < block.images.size(); ++i) {
    block.images[i].gnss[0] += 0.5;
    block.images[i].gnss[1] -= 0.3;
    block.images[i].gnss[2] += 0.2;
    strip.images.push_back(static_cast<std::int32_t>(i));
    strip.tau.push_back(0);
  }
  std::vector<Strip> strips = {strip};
  std::vector<GroundPoint> points;
  AddControlPoints(block, points);
  AdjustSettings s;
  s.strips = &strips;
  s.imageSigma = 0.01;
  s.threads = 2;
  s.covariance = true;
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, points, s, report)) << report.message;
  EXPECT_EQ(report.systematicParameters, 3);  // the offset; the drift held at zero
  EXPECT_NEAR(strips[0].offset[0], 0.5, 0.01);
  EXPECT_NEAR(strips[0].offset[1], -0.3, 0.01);
  EXPECT_NEAR(strips[0].offset[2], 0.2, 0.01);
  EXPECT_EQ(strips[0].drift, (Vec3d{0, 0, 0}));
  EXPECT_GT(strips[0].sigmas[0], 0);
  EXPECT_EQ(strips[0].sigmas[3], 0);
  for (std::size_t i = 0; i < block.images.size(); ++i)
    EXPECT_LT(Distance(block.images[i].centre, block.trueCentre[i]), 0.01) << i;
}

TEST(SolveAdjustment, RollingShutterMotionIsRecovered) {
  testing::TestBlock block = TrueBlock(3, 4, 800);
  AtCamera& camera = block.cameras[0];
  camera.rollingShutter = true;
  // Observations taken with a readout motion; each at the row it lands on.
  for (AtImage& image : block.images) {
    image.rsVelocity = {1.0, 0, 0};
    image.rsAngular = {0, 0, 0.003};
  }
  for (Track& t : block.tracks)
    for (TrackObservation& o : t.observations) {
      Pixel at{o.x, o.y};
      for (int i = 0; i < 30; ++i) at = *ProjectPoint(camera, block.images[o.imageIndex], t.position, &at);
      o.x = at.u;
      o.y = at.v;
    }
  for (AtImage& image : block.images) {
    image.rsVelocity = {};
    image.rsAngular = {};
  }
  std::vector<GroundPoint> none;
  AdjustSettings s;
  s.rollingShutter = true;
  s.rsRotationSigma = 0.01;
  s.imageSigma = 0.01;
  s.threads = 2;
  AdjustReport report;
  ASSERT_TRUE(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report)) << report.message;
  EXPECT_EQ(report.systematicParameters, 6 * 12);
  for (const AtImage& image : block.images) {
    EXPECT_NEAR(image.rsVelocity[0], 1.0, 0.05) << image.name;
    EXPECT_NEAR(image.rsAngular[2], 0.003, 2e-4) << image.name;
  }
  EXPECT_LT(report.rmsPx, 0.01);
}

TEST(ImageResiduals, PerImageCountsAndRms) {
  testing::TestBlock block = TrueBlock(1, 3, 200);
  block.images[2].oriented = false;
  for (Track& t : block.tracks)
    for (TrackObservation& o : t.observations)
      if (o.imageIndex == 0) o.x += 0.5;
  ComputeImageResiduals(block.images, block.cameras, block.tracks);
  EXPECT_GT(block.images[0].tieObservations, 50);
  EXPECT_NEAR(block.images[0].rmsPx, 0.5, 1e-9);
  EXPECT_LT(block.images[1].rmsPx, 1e-9);
  EXPECT_EQ(block.images[2].tieObservations, 0);
  EXPECT_EQ(block.images[2].rmsPx, 0);
}

}  // namespace
}  // namespace lumetra::at
