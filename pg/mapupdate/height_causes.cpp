/*
 * Finds which combination of systematic effects best explains the height differences between a
 * model and a map, then looks for a plan shift. DiagnoseHeights calibrates the noise of the point
 * classes, runs FitCauses on sets of terms with and without known causes, and picks by a penalised
 * cost that leans towards the simpler explanation. It refits the choice on all measures and passes
 * residuals and outliers to ResidualStructureAndPlanShift. Coefficients are stored by position
 * alone, so TermCount, TermRow and DescribeTerms must agree on the order and number of columns.
 */
#include "pg/mapupdate/height_causes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>

namespace lumetra::mapupdate {

namespace {
// Residuals are compared in units of sigma. 4.685 is the usual Tukey biweight constant, and
// kRhoMax is its square over 6, the most one measure can cost however far off it is.
constexpr double kTukeyC = 4.685;
constexpr double kRhoMax = 3.658204166666666;

// The loss that goes with TukeyWeight: its derivative is u times that weight. It is close to u * u
// / 2 for small u (0.478 at u = 1).
double Rho(double u) {
  if (std::abs(u) >= kTukeyC) return kRhoMax;
  const double q = 1 - (u / kTukeyC) * (u / kTukeyC);
  return kRhoMax * (1 - q * q * q);
}
}  // namespace

// Exactly 0 from kTukeyC on, and callers take that zero as the mark of an outlier. At u = 1 the
// weight is about 0.91.
double TukeyWeight(double u) {
  if (std::abs(u) >= kTukeyC) return 0;
  const double q = 1 - (u / kTukeyC) * (u / kTukeyC);
  return q * q;
}

// Must match the columns TermRow writes. All terms together make 13, which fits the 16-element
// rows of the callers; a new term has to stay within that.
int TermCount(uint32_t t) {
  int n = 0;
  if (t & Constant) n += 1;
  if (t & Tilt) n += 2;
  if (t & Focal) n += 1;
  if (t & Dome) n += 1;
  if (t & LocalDeformation) n += 7;
  if (t & Generalisation) n += 1;
  return n;
}

void TermRow(const ModelFrame& f, uint32_t t, double x, double y, double mapZ, double curv, double* row) {
  // Scaling by the half size keeps the block within -1 .. 1, so the cubic columns stay comparable
  // with the constant. With x0 = 1000 and halfSize = 1000, x = 1500 gives a = 0.5.
  const double a = (x - f.x0) / f.halfSize, b = (y - f.y0) / f.halfSize;
  int i = 0;
  if (t & Constant) row[i++] = 1;
  if (t & Tilt) row[i++] = a, row[i++] = b;
  if (t & Focal) row[i++] = (mapZ - f.zMean) / 100;
  if (t & Dome) row[i++] = a * a + b * b;
  if (t & LocalDeformation) {
    row[i++] = a * a, row[i++] = a * b, row[i++] = b * b;
    row[i++] = a * a * a, row[i++] = a * a * b, row[i++] = a * b * b, row[i++] = b * b * b;
  }
  if (t & Generalisation) row[i++] = 100 * curv;
}

// Robust least squares by repeated reweighting. sig, known and target are indexed by measure,
// while the residuals and weights returned follow idx. A target replaces dz, and known is then
// ignored. ok stays false when the measures do not outnumber the unknowns or a solve fails.
CauseFit FitCauses(const std::vector<MapMeasure>& ms, const std::vector<size_t>& idx, const std::vector<double>& sig,
                   const std::vector<double>* known, uint32_t terms, const ModelFrame& frame, int planColumns,
                   const std::vector<double>* target) {
  CauseFit fit;
  const int tk = TermCount(terms);
  const int k = tk + planColumns;
  const size_t n = idx.size();
  fit.residuals.assign(n, 0.0);
  fit.weights.assign(n, 1.0);
  if (static_cast<size_t>(k) >= n) return fit;
  Eigen::MatrixXd A(n, k);
  Eigen::VectorXd t(n), s(n), mw(n);
  std::vector<double> row(16);
  for (size_t i = 0; i < n; ++i) {
    const MapMeasure& m = ms[idx[i]];
    TermRow(frame, terms, m.x, m.y, m.mapZ, m.cls == 0 ? m.curv : 0, row.data());
    for (int c = 0; c < tk; ++c) A(i, c) = row[c];
    if (planColumns == 2) A(i, tk) = m.gx, A(i, tk + 1) = m.gy;
    t(i) = target ? (*target)[idx[i]] : m.dz - (known ? (*known)[idx[i]] : 0.0);
    s(i) = sig[idx[i]];
    mw(i) = m.weight;
  }
  Eigen::VectorXd coef = Eigen::VectorXd::Zero(k);
  Eigen::VectorXd r = t;
  if (k > 0) {
    for (int it = 0; it < 30; ++it) {
      r = t - A * coef;
      Eigen::VectorXd W(n);
      for (size_t i = 0; i < n; ++i) {
        const double u = r(i) / s(i);
        double w = 1;
        // The first pass is plain weighted least squares, passes 1 to 5 use Huber weights (u = 3
        // gets 0.5), and later ones Tukey weights. Tukey drops far points altogether, so it needs
        // a start that outliers have not already spoiled.
        if (it >= 1 && it <= 5) w = std::abs(u) <= 1.5 ? 1 : 1.5 / std::abs(u);
        if (it >= 6) w = TukeyWeight(u);
        fit.residuals[i] = r(i);
        fit.weights[i] = w;
        W(i) = w * mw(i) / (s(i) * s(i));
      }
      const Eigen::MatrixXd N = A.transpose() * W.asDiagonal() * A;
      const Eigen::VectorXd rhs = A.transpose() * W.asDiagonal() * t;
      Eigen::LDLT<Eigen::MatrixXd> ldlt(N);
      if (ldlt.info() != Eigen::Success || !N.allFinite()) return fit;
      const Eigen::VectorXd next = ldlt.solve(rhs);
      if (!next.allFinite()) return fit;
      fit.covariance = ldlt.solve(Eigen::MatrixXd::Identity(k, k));
      const double delta = (next - coef).norm();
      coef = next;
      if (it >= 8 && delta < 1e-10 * (coef.norm() + 1)) break;
    }
    r = t - A * coef;
  }
  // Recomputed from the final coefficients, and also when there are no columns: the residuals are
  // then the target itself, so no correction and a bare known cause compete on the same cost.
  double sw = 0, swu = 0;
  for (size_t i = 0; i < n; ++i) {
    const double u = r(i) / s(i);
    fit.residuals[i] = r(i);
    fit.weights[i] = TukeyWeight(u);
    fit.cost += mw(i) * Rho(u);
    fit.weightSum += mw(i);
    sw += fit.weights[i] * mw(i);
    swu += fit.weights[i] * mw(i) * u * u;
  }
  if (k > 0) {
    // Scales the covariance to the scatter actually seen. When the kept weight does not exceed the
    // number of unknowns the factor stays 1, which avoids a zero or negative divisor.
    const double s2 = sw > k ? swu / (sw - k) : 1;
    fit.covariance *= s2;
  }
  fit.coefficients.assign(coef.data(), coef.data() + k);
  fit.ok = true;
  return fit;
}

std::vector<TermValue> DescribeTerms(const CauseFit& fit, uint32_t terms, const ModelFrame& frame,
                                     const std::vector<MapMeasure>& ms, const std::vector<size_t>& idx) {
  std::vector<TermValue> out;
  if (fit.coefficients.empty()) return out;
  const auto& c = fit.coefficients;
  auto sd = [&](int i) { return std::sqrt(std::max(fit.covariance(i, i), 0.0)); };
  // Tilt coefficients are metres per half size; this turns them into metres per km. With halfSize
  // = 2000, 0.4 becomes 0.2 m/km.
  const double f = 1000 / frame.halfSize;
  int i = 0;
  if (terms & Constant) out.push_back({"costante (m)", c[i], sd(i)}), i += 1;
  if (terms & Tilt) {
    out.push_back({"basculamento verso est (m/km)", f * c[i], f * sd(i)});
    out.push_back({"basculamento verso nord (m/km)", f * c[i + 1], f * sd(i + 1)});
    i += 2;
  }
  if (terms & Focal) out.push_back({"proporzionale alla quota (m ogni 100 m di dislivello)", c[i], sd(i)}), i += 1;
  if (terms & Dome) out.push_back({"cupola (m al bordo del blocco)", c[i], sd(i)}), i += 1;
  if (terms & LocalDeformation) {
    // Seven polynomial coefficients say little one by one, so the term is reported as the standard
    // deviation of its surface over the measures, with 0 as its uncertainty.
    std::vector<double> q;
    for (size_t j : idx) {
      const double a = (ms[j].x - frame.x0) / frame.halfSize, b = (ms[j].y - frame.y0) / frame.halfSize;
      const double cols[7] = {a * a, a * b, b * b, a * a * a, a * a * b, a * b * b, b * b * b};
      double v = 0;
      for (int m = 0; m < 7; ++m) v += c[i + m] * cols[m];
      q.push_back(v);
    }
    double mean = 0, var = 0;
    for (double v : q) mean += v;
    mean /= std::max<size_t>(q.size(), 1);
    for (double v : q) var += (v - mean) * (v - mean);
    var /= q.size() < 2 ? 1.0 : static_cast<double>(q.size());
    out.push_back({"deformazione locale, ampiezza (m)", std::sqrt(var), 0});
    i += 7;
  }
  if (terms & Generalisation)
    out.push_back({"generalizzazione delle curve (m ogni 0,01 1/m di curvatura)", c[i], sd(i)});
  return out;
}

std::string TermsLabel(uint32_t terms) {
  static const std::pair<uint32_t, const char*> kLabels[] = {
      {Constant, "costante"}, {Tilt, "basculamento"}, {Focal, "focale"}, {Dome, "cupola"},
      {LocalDeformation, "deformazione locale"}, {Generalisation, "generalizzazione delle curve"}};
  std::string out;
  for (auto [bit, label] : kLabels)
    if (terms & bit) out += (out.empty() ? "" : " + ") + std::string(label);
  return out;
}

double EvaluateHeightModel(const ModelFrame& frame, uint32_t terms, const std::vector<double>& raw, bool hasKnown,
                           double x, double y, double mapZ, double knownValue) {
  double row[16];
  // Curvature is passed as 0, so Generalisation adds nothing here. For constant, tilt and focal of
  // 0.4, 0.2, -0.1 and 0.003, a point with a = 0.5, b = 0 and 100 m above zMean gives 0.4 + 0.1 +
  // 0 + 0.003 = 0.503.
  TermRow(frame, terms, x, y, mapZ, 0, row);
  double v = hasKnown ? knownValue : 0;
  const int n = std::min<int>(TermCount(terms), static_cast<int>(raw.size()));
  for (int i = 0; i < n; ++i) v += raw[i] * row[i];
  return v;
}

int ReferenceClass(const std::array<int, 3>& cc) { return cc[0] >= 20 ? 0 : (cc[1] < cc[2] ? 2 : 1); }

const char* PointClassName(int cls) {
  return cls == 0 ? "curve di livello" : cls == 1 ? "punti quotati" : "linee 3D";
}

// The order of the steps matters: noise calibration, candidate fits, choice, check, refit, and
// last the residual analysis, which reads what the refit left in d. An early return sets d.error;
// a cancelled run still hands over the candidates fitted so far, unsorted.
HeightDiagnosis DiagnoseHeights(const std::vector<MapMeasure>& ms, const std::vector<KnownCause>& known,
                                const CauseSearchOptions& opt) {
  HeightDiagnosis d;
  const size_t n = ms.size();
  if (n < 20) {
    d.error = "troppo poche misure per una diagnosi";
    return d;
  }
  for (const auto& k : known)
    if (k.values.size() != n) {
      d.error = "causa nota senza un valore per ogni misura: " + k.name;
      return d;
    }
  double xmin = ms[0].x, xmax = xmin, ymin = ms[0].y, ymax = ymin, zs = 0;
  for (const auto& m : ms) {
    xmin = std::min(xmin, m.x), xmax = std::max(xmax, m.x);
    ymin = std::min(ymin, m.y), ymax = std::max(ymax, m.y);
    zs += m.mapZ;
  }
  // The half size is at least 1, so measures that all lie at one point do not make TermRow divide
  // by zero.
  ModelFrame frame{(xmin + xmax) / 2, (ymin + ymax) / 2, std::max(0.5 * std::max(xmax - xmin, ymax - ymin), 1.0),
                   zs / n};
  d.x0 = frame.x0, d.y0 = frame.y0, d.halfSize = frame.halfSize, d.zMean = frame.zMean;
  std::vector<double> dzs(n);
  for (size_t i = 0; i < n; ++i) dzs[i] = ms[i].dz;
  d.medianBefore = UpperMedian(dzs);
  d.spreadBefore = RobustSigma(dzs);

  std::vector<size_t> fitSet, checkSet;
  for (size_t i = 0; i < n; ++i) {
    // The side depends on the feature number, so a whole feature falls on one side and the check
    // is not flattered by close neighbours of fitted points. h is 0 .. 999: a checkFraction of 0.2
    // sends h < 200 to the check, the same way on each run.
    uint32_t h = static_cast<uint32_t>(ms[i].feature) * 2654435761u;
    h = (h >> 16) % 1000;
    (opt.checkFraction * 1000 > h ? checkSet : fitSet).push_back(i);
  }
  if (fitSet.size() < 20) {
    fitSet.resize(n);
    std::iota(fitSet.begin(), fitSet.end(), 0);
    checkSet.clear();
  }
  std::array<double, 3> factor{1, 1, 1};
  std::vector<double> sig(n);
  auto computeSigmas = [&] {
    for (size_t i = 0; i < n; ++i) {
      const int c = std::clamp(ms[i].cls, 0, 2);
      // A plan error on a slope shows up as a height error and adds in quadrature: sigma 1 m,
      // slope 0.3 and sigmaPlan 2 m give sqrt(1 + 0.36) = 1.17 m before the class factor.
      sig[i] = factor[c] * std::sqrt(opt.sigmaByClass[c] * opt.sigmaByClass[c] +
                                     std::pow(std::hypot(ms[i].gx, ms[i].gy) * opt.sigmaPlan, 2));
    }
  };
  computeSigmas();
  bool curvature = false;
  // Without a curved contour the Generalisation column would be all zeros and its coefficient
  // undetermined, so the term is left out.
  for (const auto& m : ms) curvature = curvature || (m.cls == 0 && m.curv != 0);
  // Noise is measured against a rich set of terms, so that a trend is not mistaken for it. 23 is
  // 15 with bit 8 replaced by bit 16.
  uint32_t calib = opt.allowLocalDeformation ? 23 : 15;
  if (curvature) calib |= Generalisation;
  for (int round = 0; round < 4; ++round) {
    const CauseFit f = FitCauses(ms, fitSet, sig, nullptr, calib, frame, 0, nullptr);
    if (!f.ok) break;
    for (int c = 0; c < 3; ++c) {
      std::vector<double> u2;
      for (size_t j = 0; j < fitSet.size(); ++j)
        if (std::clamp(ms[fitSet[j]].cls, 0, 2) == c && f.weights[j] > 0)
          u2.push_back(std::pow(f.residuals[j] / sig[fitSet[j]], 2));
      // 0.4549 is the median of a squared standard normal variable. A median u2 of 1.82 means
      // errors twice as large as assumed and doubles the factor. A class with fewer than 10 kept
      // measures keeps its factor.
      if (u2.size() >= 10) factor[c] *= std::max(std::sqrt(UpperMedian(u2) / 0.4549), 0.05);
    }
    computeSigmas();
  }
  std::vector<uint32_t> sets{0, 1, 3, 5, 9, 7, 11, 15};
  if (opt.allowLocalDeformation) sets.insert(sets.end(), {19, 23});
  if (curvature) {
    const size_t base = sets.size();
    for (size_t i = 0; i < base; ++i) sets.push_back(sets[i] | Generalisation);
  }
  double W = 0;
  for (size_t i : fitSet) W += ms[i].weight;
  const int total = static_cast<int>((known.size() + 1) * sets.size());
  std::vector<std::pair<CauseCandidate, std::vector<double>>> cands;
  int done = 0;
  // -1 stands for no known cause, so the sets are also tried by themselves; 2 known causes and 8
  // sets make 24 fits.
  for (int kc = -1; kc < static_cast<int>(known.size()); ++kc) {
    const std::vector<double>* kv = kc >= 0 ? &known[kc].values : nullptr;
    for (uint32_t terms : sets) {
      if (opt.cancel && opt.cancel->load()) {
        d.error = "annullato";
        for (auto& c : cands) d.candidates.push_back(std::move(c.first));
        return d;
      }
      if (opt.progress) opt.progress(done, total);
      ++done;
      CauseCandidate c;
      c.knownIndex = kc;
      c.terms = terms;
      c.params = TermCount(terms);
      c.label = kc >= 0 ? known[kc].name : "";
      if (terms) c.label += (c.label.empty() ? "" : " + ") + TermsLabel(terms);
      if (c.label.empty()) c.label = "nessuna correzione";
      const CauseFit f = FitCauses(ms, fitSet, sig, kv, terms, frame, 0, nullptr);
      std::vector<double> pred;
      if (f.ok) {
        c.valid = true;
        // Has the form of half the Bayesian information criterion: with W = 1000, a further
        // parameter must lower the cost by more than 3.45 to pay off.
        c.criterion = f.cost + 0.5 * c.params * std::log(std::max(W, 2.0));
        if (kv && (terms & Constant)) {
          double num = 0, den = 0;
          for (size_t i : fitSet) num += ms[i].weight * (*kv)[i], den += ms[i].weight;
          const double m = num / std::max(den, 1e-12);
          // A constant that takes back most of the known cause's mean m contradicts that cause: m
          // = 45 with a constant of -44 leaves 1, less than half of 45. The criterion of 1e300
          // sends the candidate to the end of the sort.
          if (std::abs(m) > 0.5 && 0.5 * std::abs(m) > std::abs(m + f.coefficients[0])) {
            c.valid = false;
            c.criterion = 1e300;
            c.label += " (annullata dalla costante)";
          }
        }
        std::vector<double> kept;
        for (size_t j = 0; j < fitSet.size(); ++j)
          if (f.weights[j] > 0) kept.push_back(f.residuals[j]);
        c.used = static_cast<int>(kept.size());
        c.residualSigma = RobustSigma(kept);
        if (c.params > 0) {
          c.termValues = DescribeTerms(f, terms, frame, ms, fitSet);
          c.raw = f.coefficients;
        }
        double row[16];
        for (size_t i : fitSet) {
          TermRow(frame, terms, ms[i].x, ms[i].y, ms[i].mapZ, ms[i].cls == 0 ? ms[i].curv : 0, row);
          double p = kv ? (*kv)[i] : 0;
          for (int m = 0; m < c.params; ++m) p += c.raw[m] * row[m];
          pred.push_back(p);
        }
      }
      cands.push_back({std::move(c), std::move(pred)});
    }
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [](const auto& a, const auto& b) { return a.first.criterion < b.first.criterion; });
  const double T = opt.tolerance > 0 ? opt.tolerance : [&] {
    int c0 = 0;
    for (const auto& m : ms) c0 += m.cls == 0;
    return c0 < 20 ? 1.5 * opt.sigmaByClass[1] : 1.5 * opt.sigmaByClass[0];
  }();
  auto gap = [&](size_t k) {
    const auto& p0 = cands[0].second;
    const auto& pk = cands[k].second;
    double num = 0, den = 0;
    for (size_t j = 0; j < fitSet.size() && j < p0.size() && j < pk.size(); ++j) {
      num += ms[fitSet[j]].weight * (pk[j] - p0[j]) * (pk[j] - p0[j]);
      den += ms[fitSet[j]].weight;
    }
    return den > 0 ? std::sqrt(num / den) : 0.0;
  };
  size_t chosen = 0;
  const CauseCandidate& best = cands[0].first;
  // Moves to a candidate with fewer parameters if its criterion is within 2 of the best, or if it
  // leaves about the same residual, keeps 98% as many measures and predicts nearly the same
  // heights. With T = 1.5 and a best residual of 1 m, that means at most 1.1 m and a gap below
  // 0.15 m. Between equal terms, doing without a known cause wins within 2.
  for (size_t k = 1; k < cands.size(); ++k) {
    const CauseCandidate& c = cands[k].first;
    if (!c.valid) continue;
    const CauseCandidate& ch = cands[chosen].first;
    const bool close = c.residualSigma <= best.residualSigma + std::max(0.01 * T, 0.1 * best.residualSigma) &&
                       c.used >= 0.98 * best.used;
    if (c.params < ch.params) {
      if (c.criterion <= best.criterion + 2 || (close && gap(k) < 0.1 * T)) chosen = k;
    } else if (c.params == ch.params && c.terms == ch.terms && c.knownIndex < 0 && ch.knownIndex >= 0) {
      if (c.criterion <= ch.criterion + 2) chosen = k;
    }
  }
  d.chosen = static_cast<int>(chosen);
  for (auto& c : cands) d.candidates.push_back(c.first);
  CauseCandidate& ch = d.candidates[chosen];
  const std::vector<double>* kv = ch.knownIndex >= 0 ? &known[ch.knownIndex].values : nullptr;
  // Has to run before the refit below, which also uses the check measures and would end their
  // independence. The medians are of absolute values about zero, so a remaining bias counts as
  // error.
  if (!checkSet.empty()) {
    std::vector<double> before, after;
    double row[16];
    for (size_t i : checkSet) {
      TermRow(frame, ch.terms, ms[i].x, ms[i].y, ms[i].mapZ, ms[i].cls == 0 ? ms[i].curv : 0, row);
      double p = kv ? (*kv)[i] : 0;
      for (int m = 0; m < ch.params && m < static_cast<int>(ch.raw.size()); ++m) p += ch.raw[m] * row[m];
      before.push_back(std::abs(ms[i].dz));
      after.push_back(std::abs(ms[i].dz - p));
    }
    d.checkBefore = 1.4826 * UpperMedian(before);
    d.checkAfter = 1.4826 * UpperMedian(after);
    d.checkCount = static_cast<int>(checkSet.size());
  }
  std::vector<size_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  const CauseFit fin = FitCauses(ms, all, sig, kv, ch.terms, frame, 0, nullptr);
  if (fin.ok && ch.params > 0) {
    ch.raw = fin.coefficients;
    ch.termValues = DescribeTerms(fin, ch.terms, frame, ms, all);
  }
  d.residuals = fin.residuals;
  d.outliers.resize(n);
  for (size_t i = 0; i < n; ++i) d.outliers[i] = fin.weights[i] <= 0;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> r;
    for (size_t i = 0; i < n; ++i)
      if (!d.outliers[i] && std::clamp(ms[i].cls, 0, 2) == c) r.push_back(d.residuals[i]);
    d.classCount[c] = static_cast<int>(r.size());
    d.classSigma[c] = RobustSigma(r);
  }
  const int ref = ReferenceClass(d.classCount);
  d.tolerance = opt.tolerance > 0 ? opt.tolerance : 1.5 * opt.sigmaByClass[ref];
  d.withinTolerance = d.tolerance >= d.classSigma[ref];
  // Needs the residuals and outliers filled in above, and sets the residualStructure flag that the
  // text below reports.
  ResidualStructureAndPlanShift(ms, sig, kv, ch.terms, frame, opt.sigmaPlan, d);
  char text[512];
  std::snprintf(text, sizeof text, "Le differenze di quota sono spiegate da: %s; residuo %.2f m (%s la tolleranza di %.2f m)%s.",
                ch.label.c_str(), d.classSigma[ref], d.withinTolerance ? "entro" : "oltre", d.tolerance,
                d.residualStructure ? "; resta una struttura nei residui" : ", nessuna struttura residua");
  d.heightText = text;
  return d;
}

// Moran's I, positive when linked values tend to lie on the same side of the mean. {1, 1, -1, -1}
// linked in a chain gives 4 / 3 * 1 / 4 = 0.33.
double MoranIndex(const std::vector<double>& v, const std::vector<std::pair<size_t, size_t>>& pairs) {
  if (v.empty() || pairs.empty()) return 0;
  const double m = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
  double num = 0, den = 0;
  for (const auto& [a, b] : pairs) num += (v[a] - m) * (v[b] - m);
  for (double x : v) den += (x - m) * (x - m);
  if (den == 0) return 0;
  return static_cast<double>(v.size()) / pairs.size() * num / den;
}

// The eigenvalues come in increasing order, so index 1 is the long axis. The scaling by the
// largest entry is undone on them; variances of 4 and 1 without correlation give sigmas 2 and 1.
ShiftEllipse ErrorEllipse(const Eigen::Matrix2d& c) {
  const double c00 = c(0, 0), c10 = c(1, 0), c11 = c(1, 1);
  double scale = std::max({std::abs(c00), std::abs(c10), std::abs(c11)});
  if (scale == 0) scale = 1;
  Eigen::Matrix2d m;
  m << c00 / scale, c10 / scale, c10 / scale, c11 / scale;
  // The iterative solver on purpose: the sign of its eigenvector names the axis end.
  const Eigen::MatrixXd dynamic = m;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(dynamic);
  const double lmin = es.eigenvalues()(0) * scale, lmax = es.eigenvalues()(1) * scale;
  const Eigen::VectorXd v = es.eigenvectors().col(1);
  ShiftEllipse e;
  e.sigmaMax = std::sqrt(std::max(lmax, 0.0));
  e.sigmaMin = std::sqrt(std::max(lmin, 0.0));
  e.angleDeg = std::atan2(v(1), v(0)) * 180 / 3.141592653589793;
  return e;
}

const char* ShiftDirectionName(double a) {
  static const char* const kNames[8] = {"est", "nord-est", "nord", "nord-ovest", "ovest", "sud-ovest", "sud", "sud-est"};
  // Degrees run counter-clockwise from east, and a name covers 45 degrees centred on its
  // direction: 350 gives floor(372.5 / 45) = 8, wrapped to 0, est; -90 becomes 270 and gives 6,
  // sud.
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360;
  const int sector = static_cast<int>(std::floor((a + 22.5) / 45)) % 8;
  return kNames[sector];
}

namespace {
// A draw in 0 .. bound - 1 from 32-bit outputs, without bias (multiply and reject).
uint32_t BoundedDraw(std::mt19937& rng, uint32_t bound) {
  // This is 2^32 mod bound, the number of low words to reject so that all results are equally
  // likely; for bound 3 it is 1. bound must not be 0.
  const uint32_t threshold = static_cast<uint32_t>((0x100000000ull - bound) % bound);
  for (;;) {
    const uint64_t p = static_cast<uint64_t>(rng()) * bound;
    if (static_cast<uint32_t>(p) >= threshold) return static_cast<uint32_t>(p >> 32);
  }
}
}  // namespace

void ResidualStructureAndPlanShift(const std::vector<MapMeasure>& ms, const std::vector<double>& sig,
                                   const std::vector<double>* kv, uint32_t terms, const ModelFrame& frame,
                                   double sigmaPlan, HeightDiagnosis& d) {
  const size_t n = ms.size();
  d.moranI = d.moranZ = 0;
  d.residualStructure = false;
  d.planEstimated = false;
  d.planText.clear();
  d.quadrants.clear();
  if (n == 0 || d.residuals.size() != n || d.outliers.size() != n) return;
  double xMin = ms[0].x, yMin = ms[0].y, xMax = xMin, yMax = yMin;
  for (const auto& m : ms) {
    xMin = std::min(xMin, m.x), xMax = std::max(xMax, m.x);
    yMin = std::min(yMin, m.y), yMax = std::max(yMax, m.y);
  }
  const double xRange = xMax - xMin, yRange = yMax - yMin;

  // Residual structure on a 12 x 12 grid.
  constexpr int kCells = 12;
  std::vector<double> sumWr(kCells * kCells, 0), sumW(kCells * kCells, 0);
  std::vector<int> count(kCells * kCells, 0);
  for (size_t i = 0; i < n; ++i) {
    if (d.outliers[i]) continue;
    const int col = std::min(static_cast<int>((ms[i].x - xMin) / (xRange + 1e-9) * kCells), kCells - 1);
    const int row = std::min(static_cast<int>((ms[i].y - yMin) / (yRange + 1e-9) * kCells), kCells - 1);
    const int cell = col + kCells * row;
    sumWr[cell] += ms[i].weight * d.residuals[i];
    sumW[cell] += ms[i].weight;
    ++count[cell];
  }
  // Maps a grid cell to its place in values; -1 marks a cell with fewer than five inliers or no
  // weight, which takes no part in the index.
  std::vector<int> slot(kCells * kCells, -1);
  std::vector<double> values;
  for (int c = 0; c < kCells * kCells; ++c)
    if (count[c] >= 5 && sumW[c] != 0) {
      slot[c] = static_cast<int>(values.size());
      values.push_back(sumWr[c] / sumW[c]);
    }
  std::vector<std::pair<size_t, size_t>> pairs;
  for (int c = 0; c < kCells * kCells; ++c) {
    if (slot[c] < 0) continue;
    const int col = c % kCells, row = c / kCells;
    if (col + 1 < kCells && slot[c + 1] >= 0) pairs.emplace_back(slot[c], slot[c + 1]);
    if (row + 1 < kCells && slot[c + kCells] >= 0) pairs.emplace_back(slot[c], slot[c + kCells]);
  }
  if (values.size() >= 8 && !pairs.empty()) {
    d.moranI = MoranIndex(values, pairs);
    // The index is judged against 199 random rearrangements of the same cell values, which show
    // what it would be without spatial order. The fixed seed makes the verdict repeatable.
    std::mt19937 rng(12345);
    std::vector<double> work = values;
    std::vector<double> perm;
    perm.reserve(199);
    for (int k = 0; k < 199; ++k) {
      for (size_t i = 1; i < work.size(); ++i) {
        const size_t j = BoundedDraw(rng, static_cast<uint32_t>(i + 1));
        if (j != i) std::swap(work[i], work[j]);
      }
      perm.push_back(MoranIndex(work, pairs));
    }
    const double mu = std::accumulate(perm.begin(), perm.end(), 0.0) / perm.size();
    double ss = 0;
    for (double p : perm) ss += (p - mu) * (p - mu);
    const double s = std::sqrt(ss / (perm.size() - 1));
    d.moranZ = s > 0 ? (d.moranI - mu) / s : 0;
    d.residualStructure = d.moranZ > 3 && d.moranI > 0.2;
  }

  // Plan shift: the surface slopes as two more columns of the chosen explanation.
  std::vector<size_t> inliers;
  std::vector<double> slopes;
  for (size_t i = 0; i < n; ++i)
    if (!d.outliers[i]) {
      inliers.push_back(i);
      slopes.push_back(std::hypot(ms[i].gx, ms[i].gy));
    }
  d.medianSlope = UpperMedian(slopes);
  // The chosen terms are fitted again jointly with the two slope columns, so the shift competes
  // with them directly. On failure planEstimated stays false and planText empty.
  const CauseFit global = FitCauses(ms, inliers, sig, kv, terms, frame, 2, nullptr);
  if (!global.ok) return;
  d.planEstimated = true;
  const size_t k = global.coefficients.size();
  d.shiftX = global.coefficients[k - 2];
  d.shiftY = global.coefficients[k - 1];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      QuadrantShift q;
      q.xMin = xMin + c * xRange / 2, q.xMax = q.xMin + xRange / 2;
      q.yMin = yMin + r * yRange / 2, q.yMax = q.yMin + yRange / 2;
      std::vector<size_t> inside;
      for (size_t i : inliers)
        if (ms[i].x >= q.xMin && ms[i].x <= q.xMax && ms[i].y >= q.yMin && ms[i].y <= q.yMax) inside.push_back(i);
      q.count = static_cast<int>(inside.size());
      if (q.count >= 30) {
        // The residuals already lack the chosen explanation, so only a local constant and the
        // shift are fitted to them. The constant is coefficient 0, hence the covariance block
        // starting at (1, 1).
        const CauseFit f = FitCauses(ms, inside, sig, nullptr, Constant, frame, 2, &d.residuals);
        if (f.ok && f.coefficients.size() == 3) {
          q.dx = f.coefficients[1], q.dy = f.coefficients[2];
          const ShiftEllipse e = ErrorEllipse(f.covariance.block<2, 2>(1, 1));
          q.sigmaMax = e.sigmaMax, q.sigmaMin = e.sigmaMin;
        }
      }
      d.quadrants.push_back(q);
    }
  Eigen::Matrix2d C = global.covariance.block<2, 2>(k - 2, k - 2);
  std::vector<Eigen::Vector2d> shifts;
  for (const auto& q : d.quadrants)
    if (q.count >= 30) shifts.emplace_back(q.dx, q.dy);
  // Disagreement between quadrants adds the variance of their mean to the fit's own covariance.
  // Shifts of 1, 2 and 3 m along x add 2 / (3 * 2) = 0.33 square metres.
  if (shifts.size() >= 3) {
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const auto& s : shifts) mean += s;
    mean /= static_cast<double>(shifts.size());
    Eigen::Matrix2d spread = Eigen::Matrix2d::Zero();
    for (const auto& s : shifts) spread += (s - mean) * (s - mean).transpose();
    const double q = static_cast<double>(shifts.size());
    C += spread / (q * (q - 1));
  }
  const ShiftEllipse e = ErrorEllipse(C);
  d.shiftSigmaMax = e.sigmaMax, d.shiftSigmaMin = e.sigmaMin, d.shiftSigmaAngle = e.angleDeg;
  const double magnitude = std::hypot(d.shiftX, d.shiftY);
  double chi2 = 0;
  const double det = C(0, 0) * C(1, 1) - C(1, 0) * C(0, 1);
  // A covariance without a positive determinant leaves chi2 at 0, which PlanShiftVerdict does not
  // count as significant.
  if (det > 0) {
    const Eigen::Vector2d s(d.shiftX, d.shiftY);
    chi2 = s.dot(C.inverse() * s);
  }
  PlanShiftVerdict(d, chi2, magnitude, sigmaPlan);
}

// Flatness is decided first, since without slopes the heights say nothing about the plan. 13.8 is
// about the 0.1% point of chi-square with two degrees of freedom. The shift must also exceed
// sigmaPlan: with sigmaPlan = 2, 3 m at 0.5 m uncertainty both ways gives chi2 = 36 and passes,
// while 1.5 m fails whatever its chi2.
void PlanShiftVerdict(HeightDiagnosis& d, double chi2, double magnitude, double sigmaPlan) {
  char text[512];
  d.flatTerrain = d.medianSlope < 0.02 || d.shiftSigmaMin > sigmaPlan;
  if (d.flatTerrain) {
    d.shiftSignificant = false;
    std::snprintf(text, sizeof text,
                  "Il terreno è pianeggiante (pendenza mediana %.1f%%): le curve non dicono se la pianta è spostata. "
                  "Da fare: collimare punti se si vuole la verifica.",
                  d.medianSlope * 100);
  } else if (chi2 > 13.8 && magnitude > sigmaPlan) {
    d.shiftSignificant = true;
    std::snprintf(text, sizeof text,
                  "Spostamento stimato %.1f m verso %s (incertezza %.1f m verso %s, %.1f m nella direzione meglio "
                  "determinata). Da fare: collimare punti per confermarlo e correggerlo.",
                  magnitude, ShiftDirectionName(std::atan2(d.shiftY, d.shiftX) * 180 / 3.141592653589793),
                  d.shiftSigmaMax, ShiftDirectionName(d.shiftSigmaAngle), d.shiftSigmaMin);
  } else {
    d.shiftSignificant = false;
    std::snprintf(text, sizeof text,
                  "Planimetria congruente entro la precisione della carta (spostamento stimato %.1f m, incertezza fino "
                  "a %.1f m).",
                  magnitude, d.shiftSigmaMax);
  }
  d.planText = text;
}

}  // namespace lumetra::mapupdate
