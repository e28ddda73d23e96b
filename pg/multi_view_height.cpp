#include "pg/multi_view_height.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "pg/epipolar_sampler.h"
#include "pg/pair_height.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Segment {
  int base = 0;
  std::vector<double> curve;  // level 0
};

// What the measurement keeps of one view while it runs.
struct ViewWork {
  bool usable = false;  // produced a coarse curve
  pg::Vec2 point;
  int window = 0;
  int level = 0;
  double step = 1;
  int base = 0;
  std::vector<double> coarse;
  std::vector<float> tmpl0;
  std::vector<Segment> fine;
  std::vector<double> parallaxAt;  // per height index; NaN where undefined
  double supportParallax = 0;
};

struct NearPeak {
  bool found = false;
  double parallax = 0;
  double ncc = -1;
  double step = 1;
  double width = 0;
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Linear interpolation in a curve at fractional index q; -2 when the two
// entries around it are not both present.
double CurveValueAt(const std::vector<double>& curve, double q, bool& covered) {
  const int i = static_cast<int>(std::floor(q));
  covered = i >= 0 && i + 1 < static_cast<int>(curve.size());
  if (!covered) return -2;
  const double a = curve[static_cast<std::size_t>(i)], b = curve[static_cast<std::size_t>(i) + 1];
  if (!(a > -2 && b > -2)) {
    covered = false;
    return -2;
  }
  return a + (q - i) * (b - a);
}

// The view's correlation at a level-0 parallax: the first fine segment that
// holds it, else the coarse curve.
double ViewScore(const ViewWork& w, double p) {
  bool covered = false;
  for (const Segment& s : w.fine) {
    const double v = CurveValueAt(s.curve, p - s.base, covered);
    if (covered) return v;
  }
  return CurveValueAt(w.coarse, p / w.step - w.base, covered);
}

NearPeak ViewPeakNear(const ViewWork& w, double p, double tol) {
  NearPeak r;
  for (const Segment& s : w.fine) {
    const int last = static_cast<int>(s.curve.size()) - 1;
    if (!(p - tol - s.base >= 1 && p + tol - s.base <= last - 1)) continue;
    const CurvePeak peak = FirstHighestMaximum(
        s.curve, std::max(0, static_cast<int>(std::floor(p - tol - s.base))),
        std::min(static_cast<int>(std::ceil(p + tol - s.base)), last));
    if (peak.index < 0) return r;
    double offset = 0, value = 0;
    RefinePeak(s.curve, peak.index, offset, value);
    r.found = true;
    r.parallax = s.base + peak.index + offset;
    r.ncc = value;
    r.step = 1;
    r.width = PeakWidth(s.curve, peak.index, value);
    return r;
  }
  const double S = w.step;
  const double t = std::max(S, tol) / S;
  const int last = static_cast<int>(w.coarse.size()) - 1;
  const CurvePeak peak = FirstHighestMaximum(
      w.coarse, std::max(0, static_cast<int>(std::floor(p / S - w.base - t))),
      std::min(static_cast<int>(std::ceil(p / S - w.base + t)), last));
  if (peak.index < 0) return r;
  double offset = 0, value = 0;
  RefinePeak(w.coarse, peak.index, offset, value);
  r.found = true;
  r.parallax = (w.base + peak.index + offset) * S;
  r.ncc = value;
  r.step = S;
  r.width = PeakWidth(w.coarse, peak.index, value) * S;
  return r;
}

}  // namespace

std::optional<pg::StereoPair> BuildReferencePair(const pg::StereoEye& reference,
                                                 const pg::StereoEye& other, std::string* error) {
  const pg::Vec3 d = other.pose.center - reference.pose.center;
  const double horizontal = std::hypot(d.x, d.y);
  // A base without a horizontal part gives the builder no plan direction: it
  // then orders the eyes by the cameras themselves.
  std::optional<pg::Vec2> preferred;
  if (!(horizontal < std::max(1.0, pg::Length(d)) * 1e-9)) preferred = pg::Vec2{d.x, d.y};
  std::optional<pg::StereoPair> pair =
      pg::MakeFramePair(reference, other, error, preferred, false);
  if (pair && pair->swapped) {
    if (error) *error = "the reference is not the left eye";
    return std::nullopt;
  }
  return pair;
}

namespace {

// The heights of the sweep: `count` heights from `zLow` every `step`.
struct HeightGrid {
  double zLow = 0;
  double step = 0;
  int count = 0;
};

// One view's correlation window, pyramid level and coarse correlation curve
// around the parallaxes of the height range; `w.usable` when it gave a curve
// with at least one value.
void PrepareView(const HeightView& view, std::size_t k, pg::Vec2 point, pg::Vec2 refPixel,
                 const MultiViewParams& params, double zMid, double dz, ViewMatch& match, ViewWork& w,
                 MultiViewResult& result, std::string& error) {
  match.viewId = view.viewId;
  if (!view.pair || !view.left || !view.right) return;
  const pg::StereoPair& pair = *view.pair;
  if (k == 0) {
    w.point = point;
  } else if (const auto p = pair.SourceToEpipolar(0, refPixel)) {
    w.point = *p;
  } else {
    match.reason = HeightMatchReason::Outside;
    return;
  }
  const std::optional<double> pA = ParallaxAtHeight(pair, w.point, params.zMin);
  const std::optional<double> pB = ParallaxAtHeight(pair, w.point, params.zMax);
  if (!pA || !pB || !(std::min(*pA, *pB) > 0)) {
    match.reason = HeightMatchReason::Outside;
    return;
  }
  const double pLo = std::min(*pA, *pB), pHi = std::max(*pA, *pB);
  std::vector<float> raster;
  int side = 0;
  match.reason = ChooseMatchWindow(pair, *view.left, w.point, params, match.window, match.texture, raster,
                                   side, &error);
  if (match.reason != HeightMatchReason::Ok) return;
  w.window = match.window;
  const int j = w.window;
  match.metresPerPixel = MetresPerParallaxPixel(pair, w.point, zMid, dz);

  const int n = std::min(view.left->Source().LevelCount(), view.right->Source().LevelCount());
  int L = 0;
  if (n >= 2) {
    while (true) {
      if (L + 1 > params.maxLevels) break;
      if (!((pHi - pLo) / std::ldexp(1.0, L) > params.pyramidRangePx)) break;
      ++L;
      if (L + 1 >= n) break;
    }
  }
  w.tmpl0 = CropCentre(raster, side, j);
  // A coarse template that reaches past the image edge would correlate with
  // nothing: take the next finer level, as the single-pair search does.
  std::vector<float> coarseTemplate;
  for (; L > 0; --L) {
    const double S = std::ldexp(1.0, L);
    if (!view.left->Sample(pair, 0, L, {w.point.x - (j / 2) * S, w.point.y - (j / 2) * S}, S, j, j,
                           coarseTemplate, &error)) {
      match.reason = HeightMatchReason::ReadFailed;
      return;
    }
    if (!CentreHasNaN(coarseTemplate, j, j)) break;
  }
  match.levels = L;
  w.level = L;
  w.step = std::ldexp(1.0, L);
  w.base = static_cast<int>(std::floor((pLo - 2) / w.step));
  const int top = static_cast<int>(std::ceil((pHi + 2) / w.step));
  if (!CorrelationCurve(pair, *view.right, L, w.step, w.point, L > 0 ? coarseTemplate : w.tmpl0, j, w.base,
                        top, w.coarse, &error)) {
    match.reason = HeightMatchReason::ReadFailed;
    return;
  }
  result.evaluations += static_cast<int>(w.coarse.size());
  // A curve without a single value (the other image does not see the
  // point) would only block the single-pair fallback.
  if (std::none_of(w.coarse.begin(), w.coarse.end(), [](double v) { return v > -2; })) {
    match.reason = HeightMatchReason::Outside;
    return;
  }
  result.levels = std::max(result.levels, L + 1);
  ++result.usableViews;
  w.usable = true;
}

// The sweep's heights, half the finest usable view's metres per pixel apart
// (at most 20,000 of them), and each usable view's parallax at every one.
// False when no view gives a scale.
bool SampleHeights(std::span<const HeightView> views, std::vector<ViewWork>& work, const MultiViewResult& result,
                   const MultiViewParams& params, double m0, HeightGrid& grid) {
  double g = 0;
  for (std::size_t k = 0; k < work.size(); ++k) {
    const double mpp = result.views[k].metresPerPixel;
    if (work[k].usable && mpp > 0 && (g == 0 || mpp < g)) g = mpp;
  }
  if (!(g > 0) || !(m0 > 0)) return false;
  grid.zLow = std::min(params.zMin, params.zMax);
  const double span = std::abs(params.zMax - params.zMin);
  grid.step = g / 2;
  grid.count = static_cast<int>(std::ceil(span / grid.step)) + 1;
  if (grid.count > 20000) {
    grid.count = 20000;
    grid.step = span / 19999;
  }
  for (std::size_t k = 0; k < work.size(); ++k) {
    ViewWork& w = work[k];
    if (!w.usable) continue;
    w.parallaxAt.assign(static_cast<std::size_t>(grid.count), kNaN);
    for (int t = 0; t < grid.count; ++t) {
      if (const auto p = ParallaxAtHeight(*views[k].pair, w.point, grid.zLow + t * grid.step)) {
        w.parallaxAt[static_cast<std::size_t>(t)] = *p;
      }
    }
  }
  return true;
}

// The aggregate score of the heights lo..hi: the mean of the best views'
// correlations (the top fraction, at least two); -2 with fewer than two.
void ScoreHeights(const std::vector<ViewWork>& work, const MultiViewParams& params, int lo, int hi,
                  std::vector<double>& scores, std::vector<double>& values) {
  const int n = static_cast<int>(scores.size());
  for (int t = std::max(lo, 0); t <= std::min(hi, n - 1); ++t) {
    values.clear();
    for (const ViewWork& w : work) {
      if (!w.usable) continue;
      const double p = w.parallaxAt[static_cast<std::size_t>(t)];
      if (std::isnan(p)) continue;
      const double v = ViewScore(w, p);
      if (v > -2) values.push_back(v);
    }
    double& score = scores[static_cast<std::size_t>(t)];
    score = -2;
    if (values.size() < 2) continue;
    std::sort(values.begin(), values.end(), std::greater<>());
    const int c = static_cast<int>(values.size());
    const int take = std::min(c, std::max(2, static_cast<int>(std::ceil(c * params.topFraction))));
    double sum = 0;
    for (int i = 0; i < take; ++i) sum += values[static_cast<std::size_t>(i)];
    score = sum / take;
  }
}

// Full-resolution curves of the coarse views around a candidate height, and
// the scores of the heights they cover again. False when an image cannot be read.
bool RefineAtHeight(std::span<const HeightView> views, std::vector<ViewWork>& work, const MultiViewParams& params,
                    int t, MultiViewResult& result, std::vector<double>& scores, std::vector<double>& values,
                    std::string& error) {
  const int n = static_cast<int>(scores.size());
  int lo = n, hi = -1;
  std::vector<double> curve;
  for (std::size_t k = 0; k < work.size(); ++k) {
    ViewWork& w = work[k];
    if (!w.usable || w.level == 0) continue;
    const double p = w.parallaxAt[static_cast<std::size_t>(t)];
    if (std::isnan(p)) continue;
    const double r = 2 * w.step + 2;
    const int a = static_cast<int>(std::floor(p - r)), b = static_cast<int>(std::ceil(p + r));
    if (!CorrelationCurve(*views[k].pair, *views[k].right, 0, 1, w.point, w.tmpl0, w.window, a, b, curve,
                          &error)) {
      return false;
    }
    result.evaluations += static_cast<int>(curve.size());
    w.fine.push_back({a, curve});
    for (int u = 0; u < n; ++u) {
      const double q = w.parallaxAt[static_cast<std::size_t>(u)];
      if (q >= a && q <= b) {
        lo = std::min(lo, u);
        hi = std::max(hi, u);
      }
    }
  }
  if (lo <= hi) ScoreHeights(work, params, lo, hi, scores, values);
  return true;
}

// Each view's own height at its peak near the sweep's height; the views that
// agree support it and give the weighted height (their spread in view-0
// pixels into `result.spreadPx`). The sweep's height when none supports it.
double SupportedHeight(std::span<const HeightView> views, std::vector<ViewWork>& work,
                       const MultiViewParams& params, double m0, MultiViewResult& result) {
  double sumW = 0, sumWz = 0;
  for (std::size_t v = 0; v < work.size(); ++v) {
    ViewWork& w = work[v];
    ViewMatch& match = result.views[v];
    if (!w.usable || !(match.metresPerPixel > 0)) continue;
    const pg::StereoPair& pair = *views[v].pair;
    const std::optional<double> p = ParallaxAtHeight(pair, w.point, result.sweepZ);
    if (!p) continue;
    const double tol = std::max(params.viewTolerancePx, m0 * params.viewToleranceScale / match.metresPerPixel);
    const NearPeak peak = ViewPeakNear(w, *p, tol);
    if (!peak.found || !(std::abs(peak.parallax - *p) <= std::max(peak.step, tol))) continue;
    const std::optional<pg::Vec3> ground = IntersectParallax(pair, w.point, w.point.x - peak.parallax);
    if (!ground) continue;
    match.z = ground->z;
    match.ncc = peak.ncc;
    match.width = peak.width;
    if (peak.ncc >= params.viewMinNcc && peak.width <= params.maxWidth) {
      match.supporting = true;
      w.supportParallax = peak.parallax;
      ++result.supportingViews;
      const double weight = 1 / (match.metresPerPixel * match.metresPerPixel * peak.step * peak.step);
      sumW += weight;
      sumWz += weight * match.z;
    }
  }
  if (!(sumW > 0)) return result.sweepZ;
  const double H = sumWz / sumW;
  double s = 0, sw = 0;
  for (const ViewMatch& match : result.views) {
    if (!match.supporting) continue;
    const double w = 1 / (match.metresPerPixel * match.metresPerPixel);
    s += w * (match.z - H) * (match.z - H);
    sw += w;
  }
  result.spreadPx = std::sqrt(s / sw) / m0;
  return H;
}

// The verdict on a measured height, in the order of the checks; with Ok the
// height, its ground point and the confidence go into the result.
HeightMatchReason JudgeHeight(MultiViewResult& result, const MultiViewParams& params, bool openRange, double H,
                              const pg::Vec3& ground) {
  const double terms[] = {
      Clamp01((result.ncc - params.sweepMinNcc) / std::max(1 - params.sweepMinNcc, 1e-6)),
      Clamp01((params.sweepMaxSecond - result.second) / std::max(params.sweepMaxSecond, 1e-6)),
      Clamp01((params.maxLr - result.lr) / std::max(params.maxLr, 1e-6)),
      Clamp01((params.sweepMaxWidth + 1 - result.width) / std::max(params.sweepMaxWidth, 1.0)),
      Clamp01((params.maxSpreadPx - result.spreadPx) / std::max(params.maxSpreadPx, 1e-6))};
  if (openRange) return HeightMatchReason::RangeLimit;
  if (result.ncc < params.sweepMinNcc) return HeightMatchReason::LowCorrelation;
  if (result.second > params.sweepMaxSecond || result.width > params.sweepMaxWidth) {
    return HeightMatchReason::Ambiguous;
  }
  if (result.supportingViews < params.minSupportingViews) return HeightMatchReason::FewViews;
  if (result.spreadPx > params.maxSpreadPx) return HeightMatchReason::Ambiguous;
  if (result.lr > params.maxLr) return HeightMatchReason::LeftRight;
  result.z = H;
  result.ground = ground;
  result.confidence = 0.5 + 0.5 * *std::min_element(std::begin(terms), std::end(terms));
  return HeightMatchReason::Ok;
}

}  // namespace

// The height of a point of the reference pair from every view at once: each
// view's correlation curve is found on its own (PrepareView), the heights of
// the range are swept with the views' aggregate score (SampleHeights,
// ScoreHeights), the best candidates refined at full resolution
// (RefineAtHeight), the supporting views combined (SupportedHeight) and the
// result judged (JudgeHeight). Without a further usable view it is the single
// pair's measurement.
MultiViewResult MeasureMultiViewHeight(std::span<const HeightView> views, pg::Vec2 point,
                                       const MultiViewParams& params) {
  const long long start = MeasureStartNs();
  MultiViewResult result;
  const auto finish = [&](HeightMatchReason reason) {
    StampResult(result, reason, start);
    return result;
  };
  std::string error;
  if (views.empty() || !views[0].pair || !views[0].left || !views[0].right) {
    return finish(HeightMatchReason::ReadFailed);
  }
  const pg::StereoPair& pair0 = *views[0].pair;
  const std::optional<pg::Vec2> refPixel = pair0.EpipolarToSource(0, point);
  if (!refPixel) return finish(HeightMatchReason::Outside);

  const double zMid = (params.zMin + params.zMax) / 2;
  const double dz = std::max(std::abs(params.zMax - params.zMin), 1.0) * 0.01;
  const double m0 = MetresPerParallaxPixel(pair0, point, zMid, dz);
  result.metresPerPixel = m0;

  const std::size_t count = views.size();
  result.views.resize(count);
  std::vector<ViewWork> work(count);
  for (std::size_t k = 0; k < count; ++k) {
    PrepareView(views[k], k, point, *refPixel, params, zMid, dz, result.views[k], work[k], result, error);
  }

  bool furtherUsable = false;
  for (std::size_t k = 1; k < count; ++k) furtherUsable |= work[k].usable;
  if (!furtherUsable) {
    static_cast<HeightMatchResult&>(result) =
        MeasurePairHeight(pair0, *views[0].left, *views[0].right, point, params);
    result.singlePairFallback = true;
    result.elapsedMs = (MeasureStartNs() - start) / 1e6;
    return result;
  }

  result.window = result.views[0].window;
  result.texture = result.views[0].texture;
  // The reference window must itself be usable: view 0 carries the
  // left-right check and the height's metres per pixel.
  if (!work[0].usable || result.usableViews < 2) return finish(HeightMatchReason::LowTexture);

  HeightGrid grid;
  if (!SampleHeights(views, work, result, params, m0, grid)) return finish(HeightMatchReason::Outside);
  const int N = grid.count;
  std::vector<double> scores(static_cast<std::size_t>(N), -2.0);
  std::vector<double> values;
  ScoreHeights(work, params, 0, N - 1, scores, values);

  const int sep = std::max(1, static_cast<int>(std::lround(2 * m0 / grid.step)));
  CurvePeak best, second;
  FindPeaks(scores, sep, best, second);
  if (best.index < 0) return finish(HeightMatchReason::Outside);

  std::vector<int> candidates{best.index};
  if (second.index >= 0 && second.value >= best.value - 0.15) candidates.push_back(second.index);
  for (const int t : candidates) {
    if (!RefineAtHeight(views, work, params, t, result, scores, values, error)) {
      return finish(HeightMatchReason::ReadFailed);
    }
  }

  FindPeaks(scores, sep, best, second);
  if (best.index < 0) return finish(HeightMatchReason::Outside);
  const int k = best.index;
  double offset = 0, value = 0;
  RefinePeak(scores, k, offset, value);
  result.sweepZ = grid.zLow + (k + offset) * grid.step;
  result.ncc = value;
  result.second = second.index >= 0 && value > 0 ? std::max(second.value, 0.0) / value : 0.0;
  result.width = PeakWidth(scores, k, value) * grid.step / m0;
  bool lowOpen = true, highOpen = true;
  for (int t = 0; t < k; ++t) lowOpen &= scores[static_cast<std::size_t>(t)] <= -2;
  for (int t = k + 1; t < N; ++t) highOpen &= scores[static_cast<std::size_t>(t)] <= -2;

  const double H = SupportedHeight(views, work, params, m0, result);
  const std::optional<double> parallax = ParallaxAtHeight(pair0, point, H);
  const std::optional<pg::Vec3> ground = pair0.ImageToGround(0, point, H);
  if (!parallax || !ground) return finish(HeightMatchReason::Outside);
  result.parallax = *parallax;
  result.matchZ = H;
  result.lr = 0;

  if (params.checkLeftRight && result.views[0].supporting) {
    const ViewWork& w = work[0];
    const double p0 = w.supportParallax;
    int from = w.base, to = w.base + static_cast<int>(w.coarse.size()) - 1;
    if (w.level > 0) {
      from = static_cast<int>(std::floor(p0 - 2 * w.step - 2));
      to = static_cast<int>(std::ceil(p0 + 2 * w.step + 2));
    }
    if (!LeftRightDiscrepancy(pair0, *views[0].left, *views[0].right, point, p0, w.window, from, to, result.lr,
                              result.evaluations, &error)) {
      return finish(HeightMatchReason::ReadFailed);
    }
  }
  return finish(JudgeHeight(result, params, lowOpen || highOpen, H, *ground));
}

}  // namespace lumetra::imagestereo
