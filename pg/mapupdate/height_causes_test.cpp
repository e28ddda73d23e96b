// The cause search on blocks whose height differences are known by
// construction: a constant, a known datum cause, nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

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

}  // namespace
}  // namespace lumetra::mapupdate
