#include "pg/height_match.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/epipolar_sampler.h"
#include "pg/image_test_rasters.h"
#include "pg/parallax_refinement.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CorrelateWindows, IdenticalNegativeFlatAndMissing) {
  const std::vector<float> a = {1, 5, 2, 8, 3, 7, 4, 6, 9};
  std::vector<float> negative, flat(9, 4.0f), missing = a;
  for (float v : a) negative.push_back(-v);
  missing[4] = kNaN;
  EXPECT_NEAR(CorrelateWindows(a.data(), 3, a.data(), 3, 3), 1.0, 1e-12);
  EXPECT_NEAR(CorrelateWindows(a.data(), 3, negative.data(), 3, 3), -1.0, 1e-12);
  EXPECT_EQ(CorrelateWindows(a.data(), 3, flat.data(), 3, 3), 0.0);
  EXPECT_EQ(CorrelateWindows(a.data(), 3, missing.data(), 3, 3), -2.0);
  // A 2 x 2 window inside a wider raster, by stride.
  const std::vector<float> wide = {1, 5, 0, 8, 3, 0};
  const std::vector<float> same = {1, 5, 8, 3};
  EXPECT_NEAR(CorrelateWindows(wide.data(), 3, same.data(), 2, 2), 1.0, 1e-12);
}

TEST(CorrelationCurves, PeaksWidthsAndRefinement) {
  CurvePeak best, second;
  FindPeaks({0.2, 0.9, 0.9, 0.1}, 1, best, second);
  EXPECT_EQ(best.index, 1);

  FindPeaks({0.9, 0.5, 0.85, 0.1}, 1, best, second);
  EXPECT_EQ(best.index, 0);
  EXPECT_EQ(second.index, 2);
  FindPeaks({0.9, 0.82, 0.85}, 1, best, second);
  EXPECT_EQ(second.index, -1);  // the valley 0.82 is above 0.85 - 0.05
  FindPeaks({0.9, 0.5, 0.85, 0.1}, 2, best, second);
  EXPECT_EQ(second.index, -1);  // not more than 2 away
  FindPeaks({-2, -2, -2}, 1, best, second);
  EXPECT_EQ(best.index, -1);
  EXPECT_EQ(best.value, -2);
  EXPECT_EQ(second.index, -1);
  // A search window limits the best, not the second.
  FindPeaks({0.95, 0.1, 0.3, 0.6, 0.2}, 1, best, second, 2, 4);
  EXPECT_EQ(best.index, 3);
  EXPECT_EQ(second.index, 0);

  double offset = 0, value = 0;
  for (const auto& [curve, index] : {std::pair{std::vector<double>{0.9, 0.5, 0.2}, 0},
                                     {std::vector<double>{0.2, 0.5, 0.9}, 2},
                                     {std::vector<double>{-2, 0.9, 0.5}, 1}}) {
    RefinePeak(curve, index, offset, value);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(value, curve[static_cast<std::size_t>(index)]);
  }
  // A parabola sampled at -1, 0, 1 around its top at +0.25.
  const auto parabola = [](double x) { return 0.9 - 0.2 * (x - 0.25) * (x - 0.25); };
  RefinePeak({parabola(-1), parabola(0), parabola(1)}, 1, offset, value);
  EXPECT_NEAR(offset, 0.25, 1e-12);
  EXPECT_NEAR(value, 0.9, 1e-12);

  EXPECT_EQ(PeakWidth({0.1, 0.82, 0.85, 0.9, 0.7, 0.85}, 3, 0.9), 3);
  EXPECT_EQ(PeakWidth({0.9}, 0, 0.9), 1);
}

TEST(HeightMatchReasonName, NamesEveryReason) {
  const char* expected[] = {"ok",         "outside",     "low-texture",
                            "low-correlation", "ambiguous", "left-right",
                            "range-limit", "read-failed", "few-views"};
  for (int r = 0; r <= 8; ++r) EXPECT_STREQ(HeightMatchReasonName(r), expected[r]);
  EXPECT_STREQ(HeightMatchReasonName(9), "?");
  EXPECT_STREQ(HeightMatchReasonName(-1), "?");
  EXPECT_STREQ(HeightMatchReasonName(HeightMatchReason::FewViews), "few-views");
}

TEST(WindowTexture, HalfDifferencesAlongRows) {
  // Columns 0, 2, 4, ... across a 5 x 5 raster: every half-difference is 2,
  // except at the clamped edges (1).
  std::vector<float> raster;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) raster.push_back(2.0f * c);
  }
  double sum = 0;
  EXPECT_NEAR(WindowTexture(raster, 5, 3, &sum), 2.0, 1e-12);
  EXPECT_NEAR(sum, 9 * 4.0, 1e-12);
  EXPECT_NEAR(WindowTexture(raster, 5, 5, &sum), std::sqrt((15 * 4.0 + 10 * 1.0) / 25), 1e-12);
  EXPECT_FALSE(CentreHasNaN(raster, 5, 3));
  raster[0] = kNaN;
  EXPECT_FALSE(CentreHasNaN(raster, 5, 3));
  EXPECT_TRUE(CentreHasNaN(raster, 5, 5));
  EXPECT_EQ(CropCentre(raster, 5, 1), std::vector<float>{4.0f});
  EXPECT_EQ(CropCentre(raster, 5, 3), (std::vector<float>{2, 4, 6, 2, 4, 6, 2, 4, 6}));
}

// Epipolar images that are the image itself, the right one shifted so that
// the parallax everywhere is `parallax`: left (u, v) shows what right
// (u - parallax, v) shows.
pg::StereoPair ShiftedPair(double parallax) {
  pg::StereoPair pair;
  for (int eye = 0; eye < 2; ++eye) {
    pg::Mat3 h;
    h.m[0][2] = 0.5 + (eye == 1 ? parallax : 0.0);
    h.m[1][2] = 0.5;
    pair.inverseHomographies[static_cast<std::size_t>(eye)] = h;
  }
  return pair;
}

// Smooth texture with a flat square in its middle (grey 100 at 200..299).
double Texture(int x, int y) {
  if (x >= 200 && x < 300 && y >= 200 && y < 300) return 100;
  return 128 + 40 * std::sin(x * 0.37) * std::cos(y * 0.29) + 30 * std::sin((x + 2 * y) * 0.11) +
         20 * std::cos(x * 0.05 - y * 0.13);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = (dir / "t.tif").string();
    ASSERT_TRUE(WriteRaster(path, 500, 500, 1, GDT_Float32,
                            [](int x, int y, int) { return Texture(x, y); }));
    // Float data are stretched 2 .. 98 %: texture in grey levels stays ample.
    sampler = EpipolarSampler::Create(ImageTileSource::Open(path), 32);
    ASSERT_TRUE(sampler);
  }
  TempFolder dir;
  std::shared_ptr<EpipolarSampler> sampler;
};

TEST_F(WindowTest, ChooseMatchWindowGrowsShrinksAndRefuses) {
  const pg::StereoPair pair = ShiftedPair(0);
  HeightMatchParams params;
  int window = 0, side = 0;
  double texture = 0;
  std::vector<float> raster;
  // Textured: the texture sum passes 40000 at once.
  params.textureSum = 1000;
  EXPECT_EQ(ChooseMatchWindow(pair, *sampler, {100, 100}, params, window, texture, raster, side),
            HeightMatchReason::Ok);
  EXPECT_EQ(window, 15);
  EXPECT_EQ(side, 43);
  EXPECT_GT(texture, 2.0);
  // Flat: grows to 39 and has no texture.
  params = HeightMatchParams{};
  EXPECT_EQ(ChooseMatchWindow(pair, *sampler, {250, 250}, params, window, texture, raster, side),
            HeightMatchReason::LowTexture);
  EXPECT_EQ(window, 39);
  // The first window reaches beyond the image edge.
  EXPECT_EQ(ChooseMatchWindow(pair, *sampler, {4, 100}, params, window, texture, raster, side),
            HeightMatchReason::Outside);
  // Near the edge the window shrinks back to what is whole, not below 15.
  params.textureSum = 1e12;
  EXPECT_EQ(ChooseMatchWindow(pair, *sampler, {12, 100}, params, window, texture, raster, side),
            HeightMatchReason::Ok);
  EXPECT_EQ(window, 23);  // 12 + 0.5 - 11.5 = 1 pixel to spare on the left
}

TEST_F(WindowTest, CurveAndLeftRightCheckFindTheParallax) {
  const pg::StereoPair pair = ShiftedPair(37);
  std::vector<float> raster;
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {140 - 7, 120 - 7}, 1, 15, 15, raster));
  std::vector<double> curve;
  ASSERT_TRUE(CorrelationCurve(pair, *sampler, 0, 1, {140, 120}, raster, 15, 20, 50, curve));
  ASSERT_EQ(curve.size(), 31u);
  CurvePeak best, second;
  FindPeaks(curve, 2, best, second);
  EXPECT_EQ(best.index + 20, 37);
  EXPECT_NEAR(best.value, 1.0, 1e-6);

  double lr = -1;
  int evaluations = 0;
  ASSERT_TRUE(LeftRightDiscrepancy(pair, *sampler, *sampler, {140, 120}, 37.2, 15, 20, 50, lr,
                                   evaluations));
  EXPECT_NEAR(lr, 0.2, 0.05);
  EXPECT_EQ(evaluations, 31);
}

TEST_F(WindowTest, LeastSquaresFindsASubPixelShift) {
  const pg::StereoPair pair = ShiftedPair(30.3);
  LsmResult r;
  ASSERT_TRUE(RefineParallax(pair, *sampler, *sampler, {120, 140}, 30, 15, LsmOptions{}, r));
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.parallax, 30.3, 0.02);
  EXPECT_NEAR(r.shift, 0.3, 0.02);
  EXPECT_NEAR(r.scale, 1.0, 0.01);
  EXPECT_NEAR(r.shiftY, 0.0, 0.05);  // byte grey values and bilinear resampling
  EXPECT_GT(r.ncc, 0.999);
  EXPECT_LT(r.sigma, 0.05);
  EXPECT_LE(r.iterations, 6);

  // A flat left window has no spread for the brightness match.
  ASSERT_TRUE(RefineParallax(pair, *sampler, *sampler, {250, 250}, 30, 15, LsmOptions{}, r));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.parallax, 30);
  // No iteration allowed: never converges.
  LsmOptions none;
  none.maxIterations = 0;
  ASSERT_TRUE(RefineParallax(pair, *sampler, *sampler, {120, 140}, 30, 15, none, r));
  EXPECT_FALSE(r.ok);
  // A window of 3 is made 5; a read of positions outside the image is NaN, not a failure.
  ASSERT_TRUE(RefineParallax(pair, *sampler, *sampler, {1, 140}, 30, 3, LsmOptions{}, r));
  EXPECT_FALSE(r.ok);
}

TEST(InvertMatrix8, InvertsAndDetectsSingularity) {
  Matrix8 m{}, inverse{};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) m[r][c] = (r == c ? 10.0 : 0.0) + std::sin(r * 3 + c * 7);
  }
  ASSERT_TRUE(InvertMatrix8(m, inverse));
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      double v = 0;
      for (int k = 0; k < 8; ++k) v += m[r][k] * inverse[k][c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-12);
    }
  }
  m[7] = m[2];
  EXPECT_FALSE(InvertMatrix8(m, inverse));
}

TEST(PearsonCorrelation, EdgeCases) {
  EXPECT_NEAR(PearsonCorrelation(std::vector<double>{1, 2, 3}, std::vector<double>{2, 4, 7}),
              0.9933992677987828, 1e-12);
  EXPECT_EQ(PearsonCorrelation(std::vector<double>{1}, std::vector<double>{1}), -1);
  EXPECT_EQ(PearsonCorrelation(std::vector<double>{1, 2}, std::vector<double>{1, 2, 3}), -1);
  EXPECT_EQ(PearsonCorrelation(std::vector<double>{1, 2}, std::vector<double>{3, 3}), -1);
}

}  // namespace
}  // namespace lumetra::imagestereo
