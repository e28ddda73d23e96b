// The cause search on blocks whose height differences are known by
// construction: a constant, a known datum cause, nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "pg/mapupdate/height_causes.h"

namespace lumetra::mapupdate {
namespace {

// n measures on a 500 m square, spread over 12 features, heights and slopes
// varying across it; dz everywhere the same.
std::vector<MapMeasure> CauseBlock(int n, double dz, double curv = 0) {
  std::vector<MapMeasure> ms;
  for (int i = 0; i < n; ++i) {
    MapMeasure m;
    m.x = 1000 + 500.0 * (i % 17) / 16;
    m.y = 2000 + 500.0 * ((i * 7) % 23) / 22;
    m.mapZ = 300 + 0.1 * (m.x - 1000) + 0.05 * (m.y - 2000);
    m.gx = 0.1 + 0.01 * (i % 5);
    m.gy = 0.05;
    m.dz = dz;
    m.curv = i % 3 == 0 ? curv : 0;
    m.cls = i % 4 == 0 ? 1 : 0;
    m.feature = 1 + i % 12;
    ms.push_back(m);
  }
  return ms;
}

int HeldOutBucket(int feature) { return static_cast<int>(((static_cast<uint32_t>(feature) * 2654435761u) >> 16) % 1000); }

const CauseCandidate* Labelled(const HeightDiagnosis& d, const std::string& label) {
  for (const auto& c : d.candidates)
    if (c.label == label) return &c;
  return nullptr;
}

TEST(HeightCauses, PreconditionsStopBeforeAnyFit) {
  CauseSearchOptions opt;
  int calls = 0;
  opt.progress = [&calls](int, int) { ++calls; };
  EXPECT_EQ(DiagnoseHeights(CauseBlock(19, 0.8), {}, opt).error, "troppo poche misure per una diagnosi");
  const HeightDiagnosis twenty = DiagnoseHeights(CauseBlock(20, 0.8), {}, opt);
  EXPECT_EQ(twenty.error, "");
  EXPECT_GE(twenty.chosen, 0);
  calls = 0;
  const HeightDiagnosis shortCause =
      DiagnoseHeights(CauseBlock(40, 0.8), {{"geoide", std::vector<double>(40, 0)}, {"datum", std::vector<double>(39, 0)}}, opt);
  EXPECT_EQ(shortCause.error, "causa nota senza un valore per ogni misura: datum");
  EXPECT_TRUE(shortCause.candidates.empty());
  EXPECT_EQ(calls, 0);
}

TEST(HeightCauses, ConstantOrKnownCauseExplainsAUniformDifference) {
  CauseSearchOptions opt;
  std::vector<std::pair<int, int>> progress;
  opt.progress = [&progress](int done, int total) { progress.emplace_back(done, total); };
  const HeightDiagnosis plain = DiagnoseHeights(CauseBlock(200, 0.8), {}, opt);
  ASSERT_EQ(plain.error, "");
  EXPECT_EQ(plain.candidates[plain.chosen].label, "costante");
  EXPECT_NEAR(plain.candidates[plain.chosen].raw.at(0), 0.8, 1e-6);
  EXPECT_NE(Labelled(plain, "nessuna correzione"), nullptr);
  // Without curvature no set holds the generalisation: 8 sets, each fitted once.
  EXPECT_EQ(plain.candidates.size(), 8u);
  for (const auto& c : plain.candidates) EXPECT_EQ(c.terms & Generalisation, 0u) << c.label;
  ASSERT_EQ(progress.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(progress[i], std::make_pair(i, 8));
  EXPECT_NEAR(plain.medianBefore, 0.8, 1e-12);
  EXPECT_EQ(plain.heightText.rfind("Le differenze di quota sono spiegate da: costante; residuo ", 0), 0u)
      << plain.heightText;

  const HeightDiagnosis known = DiagnoseHeights(CauseBlock(200, 0.8), {{"geoide", std::vector<double>(200, 0.8)}}, opt);
  ASSERT_EQ(known.error, "");
  EXPECT_EQ(known.candidates.size(), 16u);
  EXPECT_EQ(known.candidates[known.chosen].label, "geoide");
  EXPECT_EQ(known.candidates[known.chosen].criterion, 0);

  // Curvature on the contours doubles the sets.
  EXPECT_EQ(DiagnoseHeights(CauseBlock(200, 0.8, 0.01), {}, opt).candidates.size(), 16u);
}

TEST(HeightCauses, AConstantThatCancelsTheKnownCauseAnnulsTheCandidate) {
  const HeightDiagnosis d = DiagnoseHeights(CauseBlock(200, 0), {{"geoide", std::vector<double>(200, 2.0)}}, {});
  ASSERT_EQ(d.error, "");
  const CauseCandidate* c = Labelled(d, "geoide + costante (annullata dalla costante)");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->valid);
  EXPECT_EQ(c->criterion, 1e300);
  EXPECT_NEAR(c->raw.at(0), -2.0, 1e-6);
  EXPECT_EQ(d.candidates[d.chosen].knownIndex, -1);
}

TEST(HeightCauses, OneHeldOutFeatureFallsBackToFittingEverything) {
  int feature = 1;
  while (HeldOutBucket(feature) >= 200) ++feature;
  std::vector<MapMeasure> ms = CauseBlock(60, 0.5);
  for (auto& m : ms) m.feature = feature;
  const HeightDiagnosis d = DiagnoseHeights(ms, {}, {});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.checkCount, 0);
  EXPECT_EQ(d.residuals.size(), ms.size());
}

TEST(HeightCauses, CancelKeepsTheFrameAndTheCandidatesMade) {
  std::atomic<bool> stop{false};
  CauseSearchOptions opt;
  opt.cancel = &stop;
  opt.progress = [&stop](int done, int) { stop = done == 2; };
  const HeightDiagnosis d = DiagnoseHeights(CauseBlock(100, 0.3), {}, opt);
  EXPECT_EQ(d.error, "annullato");
  EXPECT_EQ(d.chosen, -1);
  EXPECT_EQ(d.candidates.size(), 3u);
  EXPECT_NEAR(d.medianBefore, 0.3, 1e-12);
  EXPECT_NEAR(d.x0, 1250, 1e-9);
  EXPECT_NEAR(d.halfSize, 250, 1e-9);
}

TEST(HeightCauses, RobustStatisticsAndLabels) {
  EXPECT_EQ(UpperMedian({}), 0);
  EXPECT_EQ(UpperMedian({4, 1, 3, 2}), 3);
  EXPECT_EQ(RobustSigma({}), 0);
  EXPECT_DOUBLE_EQ(RobustSigma({1, 2, 3, 4}), 1.4826);
  EXPECT_EQ(TukeyWeight(4.685), 0);
  EXPECT_EQ(TukeyWeight(-5), 0);
  EXPECT_DOUBLE_EQ(TukeyWeight(0), 1);
  EXPECT_EQ(TermsLabel(0), "");
  EXPECT_EQ(TermsLabel(Constant | Tilt | Focal), "costante + basculamento + focale");
  EXPECT_EQ(TermsLabel(LocalDeformation | Generalisation), "deformazione locale + generalizzazione delle curve");
  EXPECT_EQ(TermCount(0), 0);
  EXPECT_EQ(TermCount(63), 13);
  const ModelFrame frame{0, 0, 1000, 0};
  EXPECT_DOUBLE_EQ(EvaluateHeightModel(frame, Constant, {0.8}, false, 10, 20, 300, 5), 0.8);
  EXPECT_DOUBLE_EQ(EvaluateHeightModel(frame, Constant, {0.8}, true, 10, 20, 300, 0.25), 1.05);
  // The generalisation column is 0 when a stored explanation is applied.
  EXPECT_DOUBLE_EQ(EvaluateHeightModel(frame, Constant | Generalisation, {0.8, 3}, false, 10, 20, 300, 0), 0.8);
}

// Measures on a 2 km square around the origin whose dz is 0.2 m plus a tilt of
// 0.5 m per normalised unit towards east.
std::vector<MapMeasure> TiltedBlock() {
  std::vector<MapMeasure> ms;
  for (int i = 0; i < 40; ++i) {
    MapMeasure m;
    m.x = -1000 + 2000.0 * (i % 8) / 7;
    m.y = -1000 + 2000.0 * (i / 8) / 4;
    m.mapZ = 100 + i;
    m.dz = 0.2 + 0.5 * m.x / 1000;
    ms.push_back(m);
  }
  return ms;
}

TEST(HeightCauses, FitRefusesTooFewMeasuresAndDescribesTermsInPhysicalUnits) {
  std::vector<MapMeasure> ms = TiltedBlock();
  const std::vector<double> sig(ms.size(), 0.1);
  std::vector<size_t> three = {0, 9, 20};
  const CauseFit refused = FitCauses(ms, three, sig, nullptr, Constant | Tilt, {0, 0, 1000, 0}, 0, nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.residuals, std::vector<double>(3, 0.0));
  EXPECT_EQ(refused.weights, std::vector<double>(3, 1.0));

  std::vector<size_t> all(ms.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  for (double halfSize : {1000.0, 500.0}) {
    // The same block in a frame of half the size: the coefficient per
    // normalised unit halves, the tilt in m/km stays the block's 0.5.
    const CauseFit fit = FitCauses(ms, all, sig, nullptr, Constant | Tilt, {0, 0, halfSize, 0}, 0, nullptr);
    ASSERT_TRUE(fit.ok);
    ASSERT_EQ(fit.coefficients.size(), 3u);
    EXPECT_NEAR(fit.coefficients[1], 0.5 * halfSize / 1000, 1e-9);
    const std::vector<TermValue> v = DescribeTerms(fit, Constant | Tilt, {0, 0, halfSize, 0}, ms, all);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "costante (m)");
    EXPECT_NEAR(v[0].value, 0.2, 1e-9);
    EXPECT_EQ(v[1].name, "basculamento verso est (m/km)");
    EXPECT_NEAR(v[1].value, 0.5, 1e-9);
    EXPECT_EQ(v[2].name, "basculamento verso nord (m/km)");
    EXPECT_NEAR(v[2].value, 0, 1e-9);
  }
  // The coefficient 0.5 itself reads 0.5 m/km at halfSize 1000 and 1.0 at 500.
  CauseFit given;
  given.ok = true;
  given.coefficients = {0, 0.5, 0};
  given.covariance = Eigen::MatrixXd::Zero(3, 3);
  EXPECT_DOUBLE_EQ(DescribeTerms(given, Constant | Tilt, {0, 0, 1000, 0}, ms, all)[1].value, 0.5);
  EXPECT_DOUBLE_EQ(DescribeTerms(given, Constant | Tilt, {0, 0, 500, 0}, ms, all)[1].value, 1.0);
}

// The covariance carries the variance factor of the residuals: a constant
// fitted to noise of 5 cm given an a-priori sigma of 10 cm has the standard
// error of the sample mean, not that of the a-priori sigma. A target that is
// not a number refuses the fit.
TEST(HeightCauses, CovarianceIsScaledByTheResidualsAndNonFiniteSystemsAreRefused) {
  std::vector<MapMeasure> ms = TiltedBlock();
  ms.resize(400, ms[0]);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.05);
  double mean = 0;
  for (MapMeasure& m : ms) mean += (m.dz = 0.2 + noise(random));
  mean /= ms.size();
  double var = 0;
  for (const MapMeasure& m : ms) var += (m.dz - mean) * (m.dz - mean);
  const double standardError = std::sqrt(var / (ms.size() - 1) / ms.size());
  const std::vector<double> sig(ms.size(), 0.1);
  std::vector<size_t> all(ms.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const CauseFit fit = FitCauses(ms, all, sig, nullptr, Constant, {0, 0, 1000, 0}, 0, nullptr);
  ASSERT_TRUE(fit.ok);
  EXPECT_NEAR(fit.coefficients[0], mean, 0.2 * standardError);
  const std::vector<TermValue> v = DescribeTerms(fit, Constant, {0, 0, 1000, 0}, ms, all);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(v[0].sigma, standardError, 0.1 * standardError);

  std::vector<double> target(ms.size(), 0.1);
  target[5] = NAN;
  EXPECT_FALSE(FitCauses(ms, all, sig, nullptr, Constant | Tilt, {0, 0, 1000, 0}, 0, &target).ok);
}

TEST(HeightCauses, FitRejectsOutliersAndKeepsGeneralisationToContours) {
  std::vector<MapMeasure> ms = TiltedBlock();
  for (size_t i = 0; i < ms.size(); ++i) {
    ms[i].curv = 0.001 * static_cast<double>(i % 5);
    ms[i].dz = 0.3 + 2 * 100 * ms[i].curv;  // 2 m per 0.01 1/m on contours
  }
  ms[3].cls = 1, ms[3].dz = 0.3;  // a spot height with curvature: no generalisation
  ms[7].cls = 2, ms[7].dz = 0.3;
  ms[11].dz += 5;                 // 50 sigma off
  ms[11].weight = 2;
  const std::vector<double> sig(ms.size(), 0.1);
  std::vector<size_t> all(ms.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const CauseFit fit = FitCauses(ms, all, sig, nullptr, Constant | Generalisation, {0, 0, 1000, 0}, 0, nullptr);
  ASSERT_TRUE(fit.ok);
  EXPECT_NEAR(fit.coefficients[0], 0.3, 1e-6);
  EXPECT_NEAR(fit.coefficients[1], 2, 1e-6);
  EXPECT_NEAR(fit.residuals[3], 0, 1e-6);
  EXPECT_NEAR(fit.residuals[7], 0, 1e-6);
  EXPECT_NEAR(fit.residuals[11], 5, 1e-6);
  EXPECT_EQ(fit.weights[11], 0);
  EXPECT_NEAR(fit.cost, 2 * 3.658204166666666, 1e-6);
  EXPECT_DOUBLE_EQ(fit.weightSum, 41);

  // No terms and no plan columns: nothing to solve, the residuals are the targets.
  const std::vector<double> target(ms.size(), 0.2);
  const CauseFit none = FitCauses(ms, {0, 1, 2}, sig, nullptr, 0, {0, 0, 1000, 0}, 0, &target);
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.coefficients.empty());
  EXPECT_EQ(none.residuals, std::vector<double>(3, 0.2));
  EXPECT_DOUBLE_EQ(none.weights[0], TukeyWeight(2));
  EXPECT_NEAR(none.cost, 3 * 3.658204166666666 * (1 - std::pow(1 - std::pow(2 / 4.685, 2), 3)), 1e-12);
}

}  // namespace
}  // namespace lumetra::mapupdate
