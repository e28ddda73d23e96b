// Height measurement by epipolar correlation on synthetic images of a known
// terrain: the heights found must be the terrain's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pg/epipolar_sampler.h"
#include "pg/image_test_rasters.h"
#include "pg/multi_view_height.h"
#include "pg/pair_height.h"
#include "pg/stereo_pair.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

using namespace lumetra::imagestereo;
using pg::testfx::TempFolder;

// Distortion-free images along a strip, 75 % forward overlap, tiled with
// overviews, one sample a pixel.
SyntheticOptions StripOptions(int images, int widthPx, int heightPx, double focalPx) {
  SyntheticOptions o;
  o.imageCount = images;
  o.widthPx = widthPx;
  o.heightPx = heightPx;
  o.focalPx = focalPx;
  o.overlap = 0.75;
  o.distortion = false;
  o.tiledPyramid = true;
  o.supersampling = 1;
  return o;
}

// A sampler of every image of the block, each of the given number of levels.
void OpenSamplers(const SyntheticProject& project, int levels,
                  std::vector<std::shared_ptr<EpipolarSampler>>& samplers) {
  std::string error;
  for (const pg::BlockImage& image : project.block.images) {
    auto source = ImageTileSource::Open(image.sourcePath, &error);
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->LevelCount(), levels);
    samplers.push_back(EpipolarSampler::Create(source, 96));
  }
}

// Four images of 800 x 600 pixels with one overview level: 0.4 m pixels, 80 m
// base, about 1.7 parallax pixels a metre.
class HeightMeasurementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempFolder;
    std::string error;
    auto p = MakeSyntheticProject(folder->path() / "project", StripOptions(4, 800, 600, 300), &error);
    ASSERT_TRUE(p) << error;
    project = new SyntheticProject(std::move(*p));
    OpenSamplers(*project, 2, samplers);
  }
  static void TearDownTestSuite() {
    samplers.clear();
    delete project;
    delete folder;
  }

  static pg::StereoEye Eye(int image) {
    return {project->block.cameras[0], project->block.images[static_cast<std::size_t>(image)].pose};
  }
  static pg::StereoPair Pair(int a, int b) {
    std::string error;
    auto pair = pg::MakeFramePair(Eye(a), Eye(b), &error);
    EXPECT_TRUE(pair) << error;
    EXPECT_FALSE(pair->swapped);
    return *pair;
  }
  // The terrain point seen at the left epipolar point.
  static std::optional<pg::Vec3> Truth(const pg::StereoPair& pair, int leftImage, pg::Vec2 point) {
    const auto pixel = pair.EpipolarToSource(0, point);
    if (!pixel) return std::nullopt;
    return GroundOfSourcePixel(*project, leftImage, *pixel);
  }
  // Epipolar points of the left eye on a grid over a plan rectangle, at the
  // terrain's height.
  static std::vector<pg::Vec2> Points(const pg::StereoPair& pair, double x0, double x1,
                                      double y0, double y1, int steps) {
    std::vector<pg::Vec2> points;
    for (int i = 0; i <= steps; ++i) {
      for (int j = 0; j <= steps; ++j) {
        const double x = x0 + (x1 - x0) * j / steps, y = y0 + (y1 - y0) * i / steps;
        if (auto e = pair.ProjectGround(0, {x, y, project->terrain.Height(x, y)})) points.push_back(*e);
      }
    }
    return points;
  }

  // Plan offsets below are written for 0.4 m pixels.
  static double M(double metres) { return metres * project->groundPixel / 0.4; }

  static TempFolder* folder;
  static SyntheticProject* project;
  static std::vector<std::shared_ptr<EpipolarSampler>> samplers;
};
TempFolder* HeightMeasurementTest::folder = nullptr;
SyntheticProject* HeightMeasurementTest::project = nullptr;
std::vector<std::shared_ptr<EpipolarSampler>> HeightMeasurementTest::samplers;

TEST_F(HeightMeasurementTest, PairFindsTheTerrainHeight) {
  const pg::StereoPair pair = Pair(0, 1);
  const double cx = project->block.images[0].pose.center.x + M(40);
  const double cy = project->block.images[0].pose.center.y;
  const std::vector<pg::Vec2> points = Points(pair, cx - M(80), cx + M(80), cy - M(80), cy + M(80), 6);
  ASSERT_EQ(points.size(), 49u);
  for (const bool lsm : {false, true}) {
    SCOPED_TRACE(lsm ? "least squares" : "correlation");
    HeightMatchParams params;
    params.zMin = 80;  // about 50 pixels of parallax: one pyramid level
    params.zMax = 112;
    params.useLsm = lsm;
    params.lsmRescue = false;
    int ok = 0, applied = 0;
    std::vector<double> errors;
    for (const pg::Vec2& p : points) {
      const HeightMatchResult r = MeasurePairHeight(pair, *samplers[0], *samplers[1], p, params);
      const auto truth = Truth(pair, 0, p);
      ASSERT_TRUE(truth);
      if (!r.ok) continue;
      ++ok;
      applied += r.lsmApplied;
      if (r.lsmApplied) {
        // A correlation verdict of Ok takes the refinement without calling it a rescue.
        EXPECT_FALSE(r.rescued);
        EXPECT_NEAR(r.z, r.lsmZ, 1e-9);
      }
      EXPECT_EQ(r.levels, 2);
      EXPECT_GT(r.confidence, 0.5);
      EXPECT_EQ(r.matchReason, HeightMatchReason::Ok);
      EXPECT_NEAR(r.ground.x, truth->x, 0.15);
      EXPECT_NEAR(r.ground.y, truth->y, 0.15);
      errors.push_back(std::abs(r.z - truth->z));
      EXPECT_LT(errors.back(), 0.45) << "at " << p.x << ", " << p.y;
    }
    EXPECT_GE(ok, 44);
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.1);
    if (lsm) {
      EXPECT_GE(applied, ok * 9 / 10);
    }
  }
}

TEST_F(HeightMeasurementTest, PairRefusesWhatItCannotMeasure) {
  const pg::StereoPair pair = Pair(0, 1);
  const pg::Vec3 centre = project->block.images[0].pose.center;
  const pg::Vec2 point =
      *pair.ProjectGround(0, {centre.x + M(40), centre.y + M(10), project->terrain.Height(centre.x + M(40), centre.y + M(10))});
  const double truthZ = Truth(pair, 0, point)->z;

  HeightMatchParams params;
  // A single height 1.5 m above the truth: the curve falls away from its first entry.
  params.zMin = params.zMax = truthZ + 1.5;
  HeightMatchResult r = MeasurePairHeight(pair, *samplers[0], *samplers[1], point, params);
  EXPECT_EQ(r.reason, HeightMatchReason::RangeLimit);
  EXPECT_FALSE(r.ok);
  EXPECT_GT(r.ncc, 0.5);  // refused results keep their values
  EXPECT_NE(r.matchZ, 0);
  EXPECT_EQ(r.levels, 1);

  // Heights above the cameras do not project.
  params.zMin = 400;
  params.zMax = 500;
  r = MeasurePairHeight(pair, *samplers[0], *samplers[1], point, params);
  EXPECT_EQ(r.reason, HeightMatchReason::Outside);
  EXPECT_EQ(r.evaluations, 0);

  // A window across the left image's edge.
  params.zMin = 80;
  params.zMax = 112;
  r = MeasurePairHeight(pair, *samplers[0], *samplers[1], *pair.SourceToEpipolar(0, {4, 300}),
                        params);
  EXPECT_EQ(r.reason, HeightMatchReason::Outside);
  EXPECT_GE(r.elapsedMs, 0);
}

TEST_F(HeightMeasurementTest, LeastSquaresRescuesOnlyWhenAllowed) {
  const pg::StereoPair pair = Pair(0, 1);
  const pg::Vec3 c = project->block.images[0].pose.center;
  HeightMatchParams params;
  params.zMin = 80;
  params.zMax = 112;
  params.minNcc = 0.99999;  // no correlation peak is good enough on its own
  params.useLsm = true;
  int rescued = 0, refused = 0, tried = 0;
  for (const pg::Vec2& p : Points(pair, c.x, c.x + M(60), c.y - M(60), c.y + M(60), 3)) {
    params.lsmRescue = false;
    const HeightMatchResult kept = MeasurePairHeight(pair, *samplers[0], *samplers[1], p, params);
    params.lsmRescue = true;
    const HeightMatchResult r = MeasurePairHeight(pair, *samplers[0], *samplers[1], p, params);
    if (kept.matchReason != HeightMatchReason::LowCorrelation) continue;
    ++tried;
    refused += kept.reason == HeightMatchReason::LowCorrelation && !kept.lsmApplied;
    if (r.ok) {
      ++rescued;
      EXPECT_TRUE(r.rescued);
      EXPECT_TRUE(r.lsmApplied);
      EXPECT_EQ(r.matchReason, HeightMatchReason::LowCorrelation);
      EXPECT_NEAR(r.z, Truth(pair, 0, p)->z, 0.45);
      EXPECT_NEAR(r.z, r.lsmZ, 1e-9);
    }
  }
  ASSERT_GT(tried, 8);
  EXPECT_EQ(refused, tried);
  EXPECT_GE(rescued, tried * 3 / 4);
}

// Up to 1200 pixels of parallax range the finest level searches all of it;
// beyond that only around what the overview found. Both find the terrain.
TEST_F(HeightMeasurementTest, WideRangesAreSearchedWhollyOnlyUpToTwelveHundredPixels) {
  const pg::StereoPair pair = Pair(0, 1);
  const pg::Vec3 centre = project->block.images[0].pose.center;
  const double x = centre.x + M(40), y = centre.y + M(10);
  const pg::Vec2 point = *pair.ProjectGround(0, {x, y, project->terrain.Height(x, y)});
  const double truthZ = Truth(pair, 0, point)->z;
  HeightMatchParams params;
  params.zMin = truthZ - 3;
  const double pLo = *ParallaxAtHeight(pair, point, params.zMin);
  const double top = std::min(pair.eyes[0].pose.center.z, pair.eyes[1].pose.center.z);
  for (const double range : {1000.0, 1500.0}) {
    SCOPED_TRACE(range);
    // The upper height whose parallax lies the range above the lower one.
    double below = truthZ, above = top - 1e-3;
    for (int i = 0; i < 100; ++i) {
      const double mid = 0.5 * (below + above);
      const std::optional<double> p = ParallaxAtHeight(pair, point, mid);
      (p && *p - pLo < range ? below : above) = mid;
    }
    params.zMax = below;
    ASSERT_NEAR(*ParallaxAtHeight(pair, point, params.zMax) - pLo, range, 1);
    const HeightMatchResult r = MeasurePairHeight(pair, *samplers[0], *samplers[1], point, params);
    ASSERT_TRUE(r.ok) << HeightMatchReasonName(r.reason);
    EXPECT_NEAR(r.z, truthZ, 0.45);
    EXPECT_EQ(r.levels, 2);
    // The finest curve and its left-right check cover the range when searched whole.
    if (range < 1200) {
      EXPECT_GT(r.evaluations, 2 * range);
    } else {
      EXPECT_LT(r.evaluations, range);
    }
  }
}

// Two images of 1400 x 1040 pixels, tiled with two overview levels: 0.23 m
// pixels, about 2.9 parallax pixels a metre. The coarse search runs over two
// levels and narrows the candidates from one to the next.
TEST(HeightMeasurementPyramid, ARangeOfAHundredPixelsIsSearchedFromTheSecondOverview) {
  TempFolder folder;
  std::string error;
  const auto project = MakeSyntheticProject(folder.path() / "project", StripOptions(2, 1400, 1040, 525), &error);
  ASSERT_TRUE(project) << error;
  std::vector<std::shared_ptr<EpipolarSampler>> samplers;
  OpenSamplers(*project, 3, samplers);
  if (HasFatalFailure()) return;
  const auto eye = [&](int i) {
    return pg::StereoEye{project->block.cameras[0], project->block.images[static_cast<std::size_t>(i)].pose};
  };
  const auto pair = pg::MakeFramePair(eye(0), eye(1), &error);
  ASSERT_TRUE(pair) << error;
  ASSERT_FALSE(pair->swapped);

  const pg::Vec3 c = project->block.images[0].pose.center;
  const double step = 12 * project->groundPixel / 0.23;
  HeightMatchParams params;
  params.zMin = 80;
  params.zMax = 117;
  int measured = 0, points = 0;
  for (int i = -2; i <= 2; ++i) {
    for (int j = -2; j <= 2; ++j) {
      const double x = c.x + 40 * project->groundPixel / 0.23 + step * j, y = c.y + step * i;
      const auto p = pair->ProjectGround(0, {x, y, project->terrain.Height(x, y)});
      ASSERT_TRUE(p);
      const std::optional<double> pLo = ParallaxAtHeight(*pair, *p, params.zMin);
      const std::optional<double> pHi = ParallaxAtHeight(*pair, *p, params.zMax);
      ASSERT_TRUE(pLo && pHi);
      const double range = std::abs(*pHi - *pLo);
      ASSERT_GE(range / 4, 24);  // level 2 spans the range in 24 pixels or more,
      ASSERT_LT(range / 8, 24);  // level 3 would not
      ++points;
      const HeightMatchResult r = MeasurePairHeight(*pair, *samplers[0], *samplers[1], *p, params);
      EXPECT_EQ(r.levels, 3) << HeightMatchReasonName(r.reason);
      if (!r.ok) continue;
      ++measured;
      const auto pixel = pair->EpipolarToSource(0, *p);
      ASSERT_TRUE(pixel);
      const auto truth = GroundOfSourcePixel(*project, 0, *pixel);
      ASSERT_TRUE(truth);
      EXPECT_NEAR(r.z, truth->z, 0.3) << "at " << p->x << ", " << p->y;
    }
  }
  EXPECT_GE(measured, points - 2);
}

TEST_F(HeightMeasurementTest, MultiViewFindsTheTerrainHeightWithEveryViewSupporting) {
  std::vector<pg::StereoPair> pairs{Pair(0, 1)};
  for (const int other : {2, 3}) {
    std::string error;
    auto pair = BuildReferencePair(Eye(0), Eye(other), &error);
    ASSERT_TRUE(pair) << error;
    pairs.push_back(*pair);
  }
  std::vector<HeightView> views;
  for (int k = 0; k < 3; ++k) {
    views.push_back({&pairs[static_cast<std::size_t>(k)], samplers[0].get(),
                     samplers[static_cast<std::size_t>(k) + 1].get(), 10 + k});
  }
  // The ground that all four images see: the right part of image 0.
  const pg::Vec3 c = project->block.images[0].pose.center;
  const std::vector<pg::Vec2> points = Points(pairs[0], c.x + M(96), c.x + M(144), c.y - M(60), c.y + M(60), 3);
  MultiViewParams params;
  params.zMin = 80;
  params.zMax = 112;
  // Coarse curves at level 0, then at level 1 with fine curves around the candidates.
  for (const int rangePx : {1200, 20}) {
    SCOPED_TRACE(rangePx);
    params.pyramidRangePx = rangePx;
    int ok = 0, levels = 0;
    for (const pg::Vec2& p : points) {
      const MultiViewResult r = MeasureMultiViewHeight(views, p, params);
      ASSERT_EQ(r.views.size(), 3u);
      EXPECT_FALSE(r.singlePairFallback);
      EXPECT_EQ(r.views[2].viewId, 12);
      EXPECT_EQ(r.usableViews, 3);
      EXPECT_LE(r.levels, rangePx == 20 ? 2 : 1);
      levels = std::max(levels, r.levels);
      if (!r.ok) continue;
      ++ok;
      EXPECT_EQ(r.supportingViews, 3);
      EXPECT_NEAR(r.z, Truth(pairs[0], 0, p)->z, 0.3);
      EXPECT_LT(r.spreadPx, 1.0);
      EXPECT_GT(r.metresPerPixel, 0.4);
      EXPECT_LT(r.metresPerPixel, 0.8);
    }
    EXPECT_GE(ok, static_cast<int>(points.size()) - 2);
    EXPECT_EQ(levels, rangePx == 20 ? 2 : 1);
  }
  params.pyramidRangePx = 1200;

  // More supporting views asked for than there are images.
  params.minSupportingViews = 4;
  EXPECT_EQ(MeasureMultiViewHeight(views, points[5], params).reason, HeightMatchReason::FewViews);
}

TEST_F(HeightMeasurementTest, MultiViewFallsBackOrRefusesWithoutEnoughViews) {
  std::vector<pg::StereoPair> pairs{Pair(0, 1), *BuildReferencePair(Eye(0), Eye(3))};
  const pg::Vec3 c = project->block.images[0].pose.center;
  // Left of image 0's centre: image 3 does not see it.
  const pg::Vec2 point = Points(pairs[0], c.x - M(20), c.x - M(20), c.y, c.y, 1)[0];
  std::vector<HeightView> views{{&pairs[0], samplers[0].get(), samplers[1].get(), 0},
                                {&pairs[1], samplers[0].get(), samplers[3].get(), 3}};
  MultiViewParams params;
  params.zMin = 80;
  params.zMax = 112;
  const MultiViewResult fallback = MeasureMultiViewHeight(views, point, params);
  EXPECT_TRUE(fallback.singlePairFallback);
  EXPECT_EQ(fallback.views[1].reason, HeightMatchReason::Outside);
  ASSERT_TRUE(fallback.ok) << HeightMatchReasonName(fallback.reason);
  EXPECT_NEAR(fallback.z, Truth(pairs[0], 0, point)->z, 0.3);

  // View 0 cannot read its right image; two further views can: no reference.
  TempFolder gone;
  const auto copy = gone / "copy.tif";
  std::filesystem::copy_file(project->block.images[1].sourcePath, copy);
  auto unreadable = EpipolarSampler::Create(ImageTileSource::Open(copy.string()), 8);
  std::filesystem::remove(copy);
  std::vector<pg::StereoPair> more{Pair(0, 1), *BuildReferencePair(Eye(0), Eye(1)),
                                   *BuildReferencePair(Eye(0), Eye(2))};
  const pg::Vec2 shared = Points(more[0], c.x + M(60), c.x + M(60), c.y, c.y, 1)[0];
  std::vector<HeightView> broken{{&more[0], samplers[0].get(), unreadable.get(), 0},
                                 {&more[1], samplers[0].get(), samplers[1].get(), 1},
                                 {&more[2], samplers[0].get(), samplers[2].get(), 2}};
  const MultiViewResult r = MeasureMultiViewHeight(broken, shared, params);
  EXPECT_EQ(r.views[0].reason, HeightMatchReason::ReadFailed);
  EXPECT_EQ(r.usableViews, 2);
  EXPECT_EQ(r.reason, HeightMatchReason::LowTexture);
}

}  // namespace
}  // namespace lumetra::synthetic
