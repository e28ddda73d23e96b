/*
 * Checks how the height diagnosis names, measures and judges a plan shift, using synthetic
 * measures whose true shift is known. Block builds a grid of sloping measures and Diagnose runs
 * ResidualStructureAndPlanShift on it after removing the median height difference, so the tests
 * compare the recovered shift with the one put in. The remaining tests call the direction names,
 * the error ellipse and the Moran index directly. Noise comes from fixed seeds, which keeps the
 * tolerances repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pg/mapupdate/height_causes.h"

namespace lumetra::mapupdate {
namespace {

TEST(PlanShift, DirectionNamesBySector) {
  // Angles run counterclockwise from east and a sector owns its lower bound: 22.5 is already
  // nord-est, while 337.5 and 22.4 are both est. Negative angles wrap, so -135 equals 225.
  const std::pair<double, const char*> cases[] = {{0, "est"},     {-90, "sud"},     {350, "est"},
                                                  {22.5, "nord-est"}, {22.4, "est"}, {90, "nord"},
                                                  {180, "ovest"},  {-135, "sud-ovest"}, {337.5, "est"}};
  for (const auto& [a, name] : cases) EXPECT_STREQ(ShiftDirectionName(a), name) << a;
}

TEST(PlanShift, EllipseOfAnElongatedCovariance) {
  Eigen::Matrix2d c;
  c << 4, 0, 0, 1;
  const ShiftEllipse e = ErrorEllipse(c);
  EXPECT_NEAR(e.sigmaMax, 2, 1e-12);
  EXPECT_NEAR(e.sigmaMin, 1, 1e-12);
  // An axis has no sign, so 0 and 180 degrees are both right; the absolute cosine accepts either.
  EXPECT_NEAR(std::abs(std::cos(e.angleDeg * 3.141592653589793 / 180)), 1, 1e-9);
  // Rotated by 45 degrees.
  c << 2.5, 1.5, 1.5, 2.5;
  const ShiftEllipse r = ErrorEllipse(c);
  EXPECT_NEAR(r.sigmaMax, 2, 1e-12);
  EXPECT_NEAR(std::fmod(r.angleDeg + 360, 180), 45, 1e-9);
}

// A block of 60 x 60 measures over 1200 m, slopes varying across it, dz made
// of a constant, the plan shift seen through the slopes and some noise.
std::vector<MapMeasure> Block(double shiftX, double shiftY, double slopeScale, double ramp, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<MapMeasure> ms;
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 60; ++c) {
      MapMeasure m;
      m.x = 500000 + c * 20, m.y = 4000000 + r * 20;
      m.gx = slopeScale * std::sin(c * 0.37 + r * 0.11);
      m.gy = slopeScale * std::cos(r * 0.29 - c * 0.05);
      // A shift shows in dz only through the slope, so the 0.4 m constant and the ramp along the
      // columns are height effects that a shift must not absorb.
      m.dz = 0.4 + m.gx * shiftX + m.gy * shiftY + ramp * (c / 59.0) + noise(rng);
      m.feature = r * 60 + c + 1;
      ms.push_back(m);
    }
  return ms;
}

HeightDiagnosis Diagnose(const std::vector<MapMeasure>& ms, double sigmaPlan = 1.0) {
  HeightDiagnosis d;
  std::vector<double> dz;
  for (const auto& m : ms) dz.push_back(m.dz);
  const double med = UpperMedian(dz);
  for (double v : dz) d.residuals.push_back(v - med);
  d.outliers.assign(ms.size(), 0);
  const std::vector<double> sig(ms.size(), 0.3);
  // The frame is centred on Block, whose columns and rows run from 0 to 1180 m, so the half extent
  // is 590.
  const ModelFrame frame{500590, 4000590, 590, 0};
  ResidualStructureAndPlanShift(ms, sig, nullptr, Constant, frame, sigmaPlan, d);
  return d;
}

TEST(PlanShift, ShiftOnSlopesIsFoundInTheBlockAndEachQuarter) {
  // 3 m towards north-east on slopes of about 0.3.
  const double s = 3 / std::sqrt(2.0);
  const HeightDiagnosis d = Diagnose(Block(s, s, 0.3, 0, 7));
  ASSERT_TRUE(d.planEstimated);
  EXPECT_NEAR(d.shiftX, s, 0.05);
  EXPECT_NEAR(d.shiftY, s, 0.05);
  EXPECT_FALSE(d.flatTerrain);
  EXPECT_TRUE(d.shiftSignificant);
  EXPECT_EQ(d.planText.rfind("Spostamento stimato 3.0 m verso nord-est", 0), 0u) << d.planText;
  ASSERT_EQ(d.quadrants.size(), 4u);
  for (const auto& q : d.quadrants) {
    EXPECT_GE(q.count, 30);
    EXPECT_NEAR(q.dx, s, 0.1);
    EXPECT_NEAR(q.dy, s, 0.1);
  }
  // South-west quarter first, then south-east; a shared border counts twice.
  EXPECT_DOUBLE_EQ(d.quadrants[0].xMin, 500000);
  EXPECT_DOUBLE_EQ(d.quadrants[1].xMin, 500590);
  EXPECT_DOUBLE_EQ(d.quadrants[2].yMin, 4000590);
}

TEST(PlanShift, NoShiftIsCongruentAndARampIsAStructure) {
  // The ramp adds 1.5 m from the first column to the last; no slope accounts for it, so it has to
  // appear as spatial correlation and not as a shift.
  const HeightDiagnosis d = Diagnose(Block(0, 0, 0.3, 1.5, 9));
  ASSERT_TRUE(d.planEstimated);
  EXPECT_FALSE(d.shiftSignificant);
  EXPECT_EQ(d.planText.rfind("Planimetria congruente", 0), 0u) << d.planText;
  EXPECT_GT(d.moranI, 0.2);
  EXPECT_GT(d.moranZ, 3);
  EXPECT_TRUE(d.residualStructure);
}

TEST(PlanShift, FlatBlockSaysNothingOfThePlan) {
  // With slopes of at most about 2 percent, a 5 m shift moves heights by under 0.08 m, close to
  // the 0.05 m noise.
  const HeightDiagnosis d = Diagnose(Block(5, 0, 0.015, 0, 3));
  EXPECT_TRUE(d.flatTerrain);
  EXPECT_FALSE(d.shiftSignificant);
  EXPECT_EQ(d.planText.rfind("Il terreno è pianeggiante (pendenza mediana 1.", 0), 0u) << d.planText;
}

TEST(PlanShift, TooFewValuedCellsSkipTheStructureTest) {
  // Seven cells of five measures each, plus scattered single measures.
  std::vector<MapMeasure> ms;
  for (int cell = 0; cell < 7; ++cell)
    for (int k = 0; k < 5; ++k) {
      MapMeasure m;
      m.x = cell * 100 + k, m.y = 0;
      m.gx = 0.2, m.gy = 0.1 * k;
      // Heights climb steadily from cell to cell, which would correlate strongly if the index were
      // computed.
      m.dz = cell;
      ms.push_back(m);
    }
  MapMeasure far;
  far.x = 1200, far.y = 1200, far.dz = 1;
  ms.push_back(far);
  const HeightDiagnosis d = Diagnose(ms);
  EXPECT_EQ(d.moranI, 0);
  EXPECT_EQ(d.moranZ, 0);
  EXPECT_FALSE(d.residualStructure);
}

TEST(PlanShift, MoranIndexOfAlternatingAndSmoothValues) {
  const std::vector<std::pair<size_t, size_t>> chain = {{0, 1}, {1, 2}, {2, 3}};
  // The mean is 0, the three neighbour products sum to -3 and the squares to 4, so the index is (4
  // / 3) * (-3 / 4) = -1. Equal values have no variance and must give 0.
  EXPECT_NEAR(MoranIndex({1, -1, 1, -1}, chain), -1, 1e-12);
  EXPECT_GT(MoranIndex({1, 2, 3, 4}, chain), 0);
  EXPECT_EQ(MoranIndex({2, 2, 2, 2}, chain), 0);
}

}  // namespace
}  // namespace lumetra::mapupdate
