/*
 * Fits an RPC to an image-to-ground function and measures how well an RPC follows a pushbroom
 * model. FitRpc samples the function on a lattice, normalises the samples, and for each candidate
 * setting calls FitRpcTerms once for line and once for sample. FitRpcTerms turns the ratio of
 * cubics into a weighted linear system that SolveLeastSquaresQR solves. Each candidate is then
 * projected with RpcGroundToImage on a second lattice lying between the fit positions, and the
 * smallest maximum error wins. CompareRpcWithPushbroom makes a similar measurement for an RPC from
 * any source.
 */
#include "pg/rpc_fit.h"

#include <algorithm>
#include <cmath>

#include "pg/rpc_eval.h"

namespace lumetra::pg {

// Reflection k clears column k below the diagonal and is applied to b as well, so Q is never
// stored; what remains is an upper triangle solved from the last unknown up. Both vectors are
// taken by value because they are overwritten as work space.
std::vector<double> SolveLeastSquaresQR(std::vector<double> a, int rows, int cols,
                                        std::vector<double> b) {
  const size_t m = static_cast<size_t>(rows);
  std::vector<double> v(m);
  for (int k = 0; k < cols && k < rows; ++k) {
    double* ck = &a[static_cast<size_t>(k) * m];
    double g = 0;
    for (size_t i = static_cast<size_t>(k); i < m; ++i) g += ck[i] * ck[i];
    g = std::sqrt(g);
    // The column is already zero from row k down. Its diagonal stays 0, and back substitution then
    // leaves that unknown at 0.
    if (g == 0) continue;
    double vv = 0;
    for (size_t i = static_cast<size_t>(k); i < m; ++i) v[i] = ck[i];
    // Giving g the sign of ck[k] avoids cancellation. For a column (3, 4), g = 5, v = (8, 4) and
    // vv = 80; reflecting gives d = 40, f = 1 and the column (-5, 0).
    v[static_cast<size_t>(k)] += ck[k] > 0 ? g : -g;
    for (size_t i = static_cast<size_t>(k); i < m; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    auto reflect = [&](double* x) {
      double d = 0;
      for (size_t i = static_cast<size_t>(k); i < m; ++i) d += v[i] * x[i];
      const double f = 2 * d / vv;
      for (size_t i = static_cast<size_t>(k); i < m; ++i) x[i] -= f * v[i];
    };
    // Columns before k are already zero in these rows and need no update. Column k itself can be
    // reflected in place because v holds a copy of it.
    for (int j = k; j < cols; ++j) reflect(&a[static_cast<size_t>(j) * m]);
    reflect(b.data());
  }
  std::vector<double> x(static_cast<size_t>(cols), 0.0);
  // With fewer rows than columns, the unknowns beyond the last row keep their initial 0.
  for (int i = std::min(cols, rows) - 1; i >= 0; --i) {
    const double d = a[static_cast<size_t>(i) * m + i];
    if (d == 0) continue;
    double s = b[static_cast<size_t>(i)];
    for (int j = i + 1; j < cols; ++j) s -= a[static_cast<size_t>(j) * m + i] * x[static_cast<size_t>(j)];
    x[static_cast<size_t>(i)] = s / d;
  }
  return x;
}

// Multiplying g = N / D by D gives N - g * (D - 1) = g, which is linear in the coefficients.
// Solving that alone would weight each residual by D, so each pass divides its rows by the
// denominator of the previous pass, bringing the residual close to the real error N / D - g.
RpcTermsFit FitRpcTerms(std::span<const RpcFitSample> samples, bool fitLine, double lambda,
                        bool rational) {
  RpcTermsFit fit;
  fit.den[0] = 1;
  // 20 numerator terms plus 19 denominator terms. The denominator's constant stays at 1, since
  // scaling numerator and denominator together would not change the ratio.
  const int unknowns = rational ? 39 : 20;
  // One extra row per unknown holds the ridge, so there are never fewer rows than unknowns.
  const int rows = static_cast<int>(samples.size()) + unknowns;
  const size_t m = static_cast<size_t>(rows);
  const int passes = rational ? 3 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<double> a(m * static_cast<size_t>(unknowns), 0.0), b(m, 0.0);
    for (size_t r = 0; r < samples.size(); ++r) {
      const RpcFitSample& s = samples[r];
      const std::array<double, 20> t = RpcTermsB(s.P, s.L, s.H);
      double d = 0;
      for (int k = 0; k < 20; ++k) d += fit.den[k] * t[k];
      // In the first pass the denominator is 1 everywhere, so all weights are 1. Later a sample
      // with d = 1.25 gets weight 0.8.
      const double w = 1 / d;
      const double g = fitLine ? s.line : s.sample;
      for (int k = 0; k < 20; ++k) a[static_cast<size_t>(k) * m + r] = w * t[k];
      if (rational)
        for (int k = 1; k < 20; ++k) a[static_cast<size_t>(19 + k) * m + r] = -g * w * t[k];
      b[r] = g * w;
    }
    // Each ridge row reads lambda * x[j] = 0 and so adds (lambda * x[j])^2 to the sum being
    // minimised. This holds down coefficients that the samples barely determine.
    for (int j = 0; j < unknowns; ++j)
      a[static_cast<size_t>(j) * m + samples.size() + static_cast<size_t>(j)] = lambda;
    const std::vector<double> x = SolveLeastSquaresQR(std::move(a), rows, unknowns, std::move(b));
    for (int k = 0; k < 20; ++k) fit.num[k] = x[static_cast<size_t>(k)];
    if (rational)
      for (int k = 1; k < 20; ++k) fit.den[k] = x[static_cast<size_t>(19 + k)];
  }
  return fit;
}

std::optional<RpcModel> FitRpc(const ImageToGroundFunction& imageToGround, int widthPx,
                               int heightPx, double minHeight, double maxHeight,
                               RpcFitReport* report, std::string* error) {
  auto fail = [&](const char* text) -> std::optional<RpcModel> {
    if (error) *error = text;
    return std::nullopt;
  };
  // The negated test also catches a reversed range: 500 to 100 becomes 500 to 501. heightScale is
  // then 0.5 and not 0 or negative.
  if (!(minHeight < maxHeight)) maxHeight = minHeight + 1;
  const double W = widthPx, Hpx = heightPx;

  struct Sample {
    double sample, line;
    GeoPoint ground;
  };
  std::vector<Sample> fitSamples;
  fitSamples.reserve(7 * 21 * 21);
  for (int j = 0; j <= 6; ++j) {
    const double h = minHeight + (maxHeight - minHeight) * j / 6;
    for (int k = 0; k <= 20; ++k)
      for (int i = 0; i <= 20; ++i) {
        const double sample = W * i / 20, line = Hpx * k / 20;
        std::optional<GeoPoint> g = imageToGround(sample, line, h);
        // A miss here ends the fit, while a miss on the check lattice below only drops that point.
        if (!g) return fail("a ray of the image does not reach the ground");
        fitSamples.push_back({sample, line, {g->latitude, g->longitude, h}});
      }
  }

  RpcModel base;
  base.orderB = true;
  double minLat = fitSamples[0].ground.latitude, maxLat = minLat;
  double minLon = fitSamples[0].ground.longitude, maxLon = minLon;
  for (const Sample& s : fitSamples) {
    minLat = std::min(minLat, s.ground.latitude);
    maxLat = std::max(maxLat, s.ground.latitude);
    minLon = std::min(minLon, s.ground.longitude);
    maxLon = std::max(maxLon, s.ground.longitude);
  }
  base.latOff = (maxLat + minLat) / 2;
  // The floor keeps the divisions below finite when all points share a latitude. Normally the
  // scale is half the extent: 45.0 to 45.2 gives offset 45.1 and scale 0.1, so 45.15 becomes P =
  // 0.5.
  base.latScale = std::max((maxLat - minLat) / 2, 1e-6);
  base.longOff = (maxLon + minLon) / 2;
  base.longScale = std::max((maxLon - minLon) / 2, 1e-6);
  base.heightOff = (minHeight + maxHeight) / 2;
  base.heightScale = (maxHeight - minHeight) / 2;
  base.lineOff = base.lineScale = Hpx / 2;
  base.sampOff = base.sampScale = W / 2;
  base.errBias = base.errRand = -1;

  std::vector<RpcFitSample> normalised;
  normalised.reserve(fitSamples.size());
  // The initialisers follow the field order of RpcFitSample, where line comes before sample, the
  // reverse of the local Sample struct.
  for (const Sample& s : fitSamples)
    normalised.push_back({(s.ground.latitude - base.latOff) / base.latScale,
                          (s.ground.longitude - base.longOff) / base.longScale,
                          (s.ground.height - base.heightOff) / base.heightScale,
                          (s.line - base.lineOff) / base.lineScale,
                          (s.sample - base.sampOff) / base.sampScale});

  std::vector<Sample> checks;
  checks.reserve(6 * 20 * 20);
  for (int k = 0; k < 6; ++k) {
    // Check heights fall midway between fit heights: for 0 to 600 m the fit uses 0, 100, 200 and
    // so on, and the checks use 50, 150, 250 and so on. This exposes a fit that swings between its
    // samples.
    const double h = minHeight + (maxHeight - minHeight) * (k + 0.5) / 6;
    for (int l = 0; l < 20; ++l)
      for (int mm = 0; mm < 20; ++mm) {
        const double sample = W * (mm + 0.5) / 20, line = Hpx * (l + 0.5) / 20;
        if (std::optional<GeoPoint> g = imageToGround(sample, line, h))
          checks.push_back({sample, line, {g->latitude, g->longitude, h}});
      }
  }

  struct Candidate {
    double lambda;
    bool rational;
  };
  constexpr Candidate kCandidates[] = {{1e-8, true}, {1e-6, true}, {1e-4, true}, {1e-3, true}, {1e-8, false}};
  std::optional<RpcModel> best;
  double bestMax = 1e300, bestRms = 0;
  for (const Candidate& c : kCandidates) {
    RpcModel model = base;
    const RpcTermsFit line = FitRpcTerms(normalised, true, c.lambda, c.rational);
    const RpcTermsFit sample = FitRpcTerms(normalised, false, c.lambda, c.rational);
    model.lineNum = line.num;
    model.lineDen = line.den;
    model.sampNum = sample.num;
    model.sampDen = sample.den;
    if (!ValidateRpc(model)) continue;
    double maxError = 0, sumSq = 0;
    for (const Sample& s : checks) {
      const Vec2 at = RpcGroundToImage(model, s.ground.latitude, s.ground.longitude, s.ground.height);
      double e = std::hypot(at.x - s.sample, at.y - s.line);
      sumSq += e * e;
      // std::max would silently ignore a NaN, so a non-finite error is replaced by the starting
      // value of bestMax. The strict comparison below then rejects the candidate, and its spoiled
      // sumSq is never reported.
      if (!std::isfinite(e)) e = 1e300;
      maxError = std::max(maxError, e);
    }
    // On a tie the earlier candidate stays. Without check points every usable candidate scores 0,
    // so the first one is kept.
    if (maxError < bestMax) {
      best = model;
      bestMax = maxError;
      bestRms = checks.empty() ? 0 : std::sqrt(sumSq / static_cast<double>(checks.size()));
    }
  }
  if (!best) return fail("equivalent RPC: no fit is usable");
  if (report) {
    report->maxErrorPx = bestMax;
    report->rmsErrorPx = bestRms;
    report->samples = static_cast<int64_t>(fitSamples.size());
    // These are the heights actually used, after an empty range has been widened.
    report->minHeight = minHeight;
    report->maxHeight = maxHeight;
  }
  return best;
}

std::optional<RpcModel> FitRpcToPushbroom(const PushbroomModel& model, double minHeight,
                                          double maxHeight, RpcFitReport* report,
                                          std::string* error) {
  if (!model.Validate(error)) return std::nullopt;
  return FitRpc([&model](double s, double l, double h) { return model.ImageToGround(s, l, h); },
                model.widthPx, model.heightPx, minHeight, maxHeight, report, error);
}

std::optional<RpcCheckReport> CompareRpcWithPushbroom(const PushbroomModel& model,
                                                      const RpcModel& rpc) {
  if (!model.Validate() || !ValidateRpc(rpc)) return std::nullopt;
  RpcCheckReport r;
  double sumSq = 0, sumS = 0, sumL = 0;
  const double W = model.widthPx, Hpx = model.heightPx;
  // The heights come from the RPC's own normalisation range, so the comparison stays within H =
  // -1, 0 and 1.
  for (double h : {rpc.heightOff - rpc.heightScale, rpc.heightOff, rpc.heightOff + rpc.heightScale}) {
    for (int j = 0; j < 11; ++j)
      for (int i = 0; i < 11; ++i) {
        const double sample = W * (i + 0.5) / 11, line = Hpx * (j + 0.5) / 11;
        const SensorRay ray = model.ViewingRay(sample, line);
        std::optional<Vec3> p = IntersectEllipsoid(ray.origin, ray.direction, h);
        if (!p) return std::nullopt;
        const GeoPoint g = EcefToGeodetic(*p);
        const Vec2 at = RpcGroundToImage(rpc, g.latitude, g.longitude, h);
        // Signed differences are kept beside the distance: a constant shift shows up in the means,
        // while errors that change sign average out there and remain visible in the RMS and
        // maximum.
        const double ds = at.x - sample, dl = at.y - line;
        const double e = std::hypot(ds, dl);
        r.maxErrorPx = std::max(r.maxErrorPx, e);
        sumSq += e * e;
        sumS += ds;
        sumL += dl;
        ++r.points;
      }
  }
  // A miss returns early, so all 363 points have been counted here and the divisor is not 0.
  r.rmsErrorPx = std::sqrt(sumSq / r.points);
  r.meanSampleErrorPx = sumS / r.points;
  r.meanLineErrorPx = sumL / r.points;
  return r;
}

}  // namespace lumetra::pg
