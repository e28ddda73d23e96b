/*
 * Turns the height range into a parallax range, narrows it from the coarsest usable pyramid level
 * down, and picks one peak from a full-resolution correlation curve. Intervals passed between
 * levels stay in level-0 pixels, and the curve's first parallax, from, ties a curve index to a
 * parallax. Quality values go into one result as they are computed, and every exit stamps that
 * result with a reason. Least-squares matching comes last: it starts from the correlation parallax
 * and can either sharpen an accepted peak or rescue certain refused ones.
 */
#include "pg/pair_height.h"

#include <algorithm>
#include <cmath>

#include "pg/epipolar_sampler.h"
#include "pg/parallax_refinement.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {


// Bounds are level-0 pixels at every pyramid level, so nothing is rescaled when the search moves
// to a finer one.
struct Interval {
  double lo, hi;
};

struct Candidate {
  double parallax, value;
};

double ClampToUnit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

HeightMatchResult MeasurePairHeight(const pg::StereoPair& pair, EpipolarSampler& left,
                                    EpipolarSampler& right, pg::Vec2 point,
                                    const HeightMatchParams& params) {
  const long long start = MeasureStartNs();
  HeightMatchResult result;
  const auto finish = [&](HeightMatchReason reason) {
    StampResult(result, reason, start);
    return result;
  };
  std::string error;  // the reason of a failed read is not passed on

  const std::optional<double> pA = ParallaxAtHeight(pair, point, params.zMin);
  const std::optional<double> pB = ParallaxAtHeight(pair, point, params.zMax);
  // The code does not assume which end of the height range has the larger parallax. A range that
  // touches zero or negative parallax is refused whole, not cut.
  if (!pA || !pB || !(std::min(*pA, *pB) > 0)) return finish(HeightMatchReason::Outside);
  const double pLo = std::min(*pA, *pB), pHi = std::max(*pA, *pB);

  const int w0 = params.window | 1;
  int j = 0;
  std::vector<float> raster;
  int rasterSide = 0;
  const HeightMatchReason windowReason = ChooseMatchWindow(
      pair, left, point, params, j, result.texture, raster, rasterSide, &error);
  if (windowReason == HeightMatchReason::ReadFailed) return finish(windowReason);
  result.window = j;
  if (windowReason != HeightMatchReason::Ok) return finish(windowReason);

  // Pyramid depth: coarser while the range still spans minRangePx pixels there.
  const int n = std::min(left.Source().LevelCount(), right.Source().LevelCount());
  // With a range of 400 px and minRangePx 30, the spans at levels 1 to 4 are 200, 100, 50 and 25,
  // so L stops at 3 if maxLevels and both images' level counts allow it.
  int L = 0;
  if (n >= 2) {
    while (true) {
      if (L + 1 > params.maxLevels) break;
      if ((pHi - pLo) / std::ldexp(1.0, L + 1) < params.minRangePx) break;
      ++L;
      if (L + 1 >= n) break;
    }
  }
  // A coarse level is kept only where the template is whole and textured there.
  std::vector<float> coarse;
  // The square read here is one sample wider than the template on each side: with j = 11 and L = 2
  // it starts 24 px before the point and has 13 samples a side. Reaching L = 0 skips the coarse
  // search and leaves the full range as the one interval.
  while (L >= 1) {
    const double S = std::ldexp(1.0, L);
    const int side = j + 2;
    if (!left.Sample(pair, 0, L, {point.x - (j / 2 + 1) * S, point.y - (j / 2 + 1) * S}, S, side,
                     side, coarse, &error)) {
      return finish(HeightMatchReason::ReadFailed);
    }
    if (!CentreHasNaN(coarse, side, j) && WindowTexture(coarse, side, j) >= params.minTexture) break;
    --L;
  }
  result.levels = L + 1;

  std::vector<Interval> intervals{{pLo, pHi}};
  std::vector<float> tmpl;
  std::vector<double> curve;
  for (int l = L; l >= 1; --l) {
    const double S = std::ldexp(1.0, l);
    if (!left.Sample(pair, 0, l, {point.x - (j / 2) * S, point.y - (j / 2) * S}, S, j, j, tmpl,
                     &error)) {
      return finish(HeightMatchReason::ReadFailed);
    }
    std::vector<Candidate> candidates;
    for (const Interval& iv : intervals) {
      // Rounding outwards keeps both ends of the interval in the curve. Index i stands for
      // parallax (i + a) * S: with S = 4 and iv.lo = 103, a is 25 and index 7 means 128 px.
      const int a = static_cast<int>(std::floor(iv.lo / S));
      const int b = static_cast<int>(std::ceil(iv.hi / S));
      if (!CorrelationCurve(pair, right, l, S, point, tmpl, j, a, b, curve, &error)) {
        return finish(HeightMatchReason::ReadFailed);
      }
      result.evaluations += static_cast<int>(curve.size());
      CurvePeak best, second;
      FindPeaks(curve, 2, best, second);
      if (best.index >= 0) candidates.push_back({(best.index + a) * S, best.value});
      if (second.index >= 0) candidates.push_back({(second.index + a) * S, second.value});
    }
    // Without a peak the descent stops, and the intervals of the previous level go on to the
    // full-resolution search.
    if (candidates.empty()) break;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.value > y.value; });
    const Candidate& c1 = candidates.front();
    std::vector<Interval> next{{c1.parallax - 2 * S, c1.parallax + 2 * S}};
    // Looks for the strongest candidate clearly apart from the best, and stops there whether or
    // not it is kept, so at most two intervals go down. With a best value of 0.90, a distant 0.78
    // is followed and a distant 0.70 is dropped.
    for (std::size_t k = 1; k < candidates.size(); ++k) {
      const Candidate& c = candidates[k];
      if (!(std::abs(c.parallax - c1.parallax) > 2 * S)) continue;
      if (c.value >= c1.value - 0.15) next.push_back({c.parallax - 2 * S, c.parallax + 2 * S});
      break;
    }
    for (Interval& iv : next) {
      iv.lo = std::max(iv.lo, pLo - 1);
      iv.hi = std::min(iv.hi, pHi + 1);
    }
    intervals = std::move(next);
  }

  int from = 0, to = 0;
  // A short range is correlated in full, so SecondPeak and the left-right check also get the parts
  // the pyramid discarded. A longer one is limited to the span enclosing the surviving intervals.
  // The 2 px padding keeps a peak at the edge of the range off the ends of the curve.
  if (pHi - pLo <= 1200) {
    from = static_cast<int>(std::floor(pLo - 2));
    to = static_cast<int>(std::ceil(pHi + 2));
  } else {
    double lo = intervals.front().lo, hi = intervals.front().hi;
    for (const Interval& iv : intervals) {
      lo = std::min(lo, iv.lo);
      hi = std::max(hi, iv.hi);
    }
    from = static_cast<int>(std::floor(lo - 2));
    to = static_cast<int>(std::ceil(hi + 2));
  }
  tmpl = CropCentre(raster, rasterSide, j);
  if (!CorrelationCurve(pair, right, 0, 1, point, tmpl, j, from, to, curve, &error)) {
    return finish(HeightMatchReason::ReadFailed);
  }
  result.evaluations += static_cast<int>(curve.size());
  const int last = static_cast<int>(curve.size()) - 1;

  CurvePeak chosen;
  for (const Interval& iv : intervals) {
    // Interval bounds become curve indices, cut to the curve. On equal values the earlier interval
    // wins, which is the one around the best coarse candidate.
    const CurvePeak p = FirstHighestMaximum(
        curve, std::max(0, static_cast<int>(std::floor(iv.lo)) - from),
        std::min(static_cast<int>(std::ceil(iv.hi)) - from, last));
    if (p.index >= 0 && (chosen.index < 0 || p.value > chosen.value)) chosen = p;
  }
  // The intervals may hold no maximum at full resolution; the best peak of the whole curve is then
  // used instead.
  if (chosen.index < 0) {
    CurvePeak ignored;
    FindPeaks(curve, 2, chosen, ignored);
    if (chosen.index < 0) return finish(HeightMatchReason::Outside);
  }
  const int k = chosen.index;
  const CurvePeak second = SecondPeak(curve, k, 2);

  double offset = 0, value = 0;
  RefinePeak(curve, k, offset, value);
  result.parallax = from + k + offset;
  result.ncc = value;
  // Ratio of the rival peak to the chosen one: 0 means no rival or a negative one, values near 1
  // mean the two are hard to tell apart.
  result.second = second.index >= 0 && value > 0 ? std::max(second.value, 0.0) / value : 0.0;
  result.width = PeakWidth(curve, k, value);

  std::optional<pg::Vec3> ground = IntersectParallax(pair, point, point.x - result.parallax);
  if (ground) result.matchZ = ground->z;

  if (!LeftRightDiscrepancy(pair, left, right, point, result.parallax, j, from, to, result.lr,
                            result.evaluations, &error)) {
    return finish(HeightMatchReason::ReadFailed);
  }

  // Each term is 0 at its acceptance limit and grows to 1 with quality: with minNcc 0.7, an ncc of
  // 0.85 gives 0.5. The lower bounds on the divisors avoid division by zero. This term and
  // widthTerm are not const because a rescue replaces them.
  double correlationTerm = ClampToUnit((result.ncc - params.minNcc) / std::max(1 - params.minNcc, 1e-6));
  const double secondTerm =
      ClampToUnit((params.maxSecond - result.second) / std::max(params.maxSecond, 1e-6));
  const double textureTerm =
      ClampToUnit((result.texture - params.minTexture) / std::max(params.minTexture, 1e-6));
  const double lrTerm = ClampToUnit((params.maxLr - result.lr) / std::max(params.maxLr, 1e-6));
  double widthTerm =
      ClampToUnit((params.maxWidth + 1 - result.width) / std::max(params.maxWidth, 1.0));

  // Tested this late so that a point whose rays do not intersect still reports its correlation and
  // left-right values.
  if (!ground) return finish(HeightMatchReason::Outside);

  HeightMatchReason verdict = HeightMatchReason::Ok;
  // The first failing test names the verdict. A peak on the first or last index may still be
  // rising beyond the curve, so it is refused before its quality is looked at.
  if (k == 0 || k == last) {
    verdict = HeightMatchReason::RangeLimit;
  } else if (result.ncc < params.minNcc) {
    verdict = HeightMatchReason::LowCorrelation;
  } else if (result.second > params.maxSecond || result.width > params.maxWidth) {
    verdict = HeightMatchReason::Ambiguous;
  } else if (result.lr > params.maxLr) {
    verdict = HeightMatchReason::LeftRight;
  }
  result.matchReason = verdict;

  bool rescued = false;
  if (params.useLsm) {
    LsmOptions options;
    options.maxIterations = 20;
    options.convergence = 0.01;
    options.maxShift = params.lsmMaxShift;
    options.minScale = 0.5;
    options.weighted = true;
    LsmResult lsm;
    const double correlationParallax = result.parallax;
    // False means a failed read; a fit that did not succeed comes back as true with lsm.ok false.
    if (!RefineParallax(pair, left, right, point, correlationParallax, j, options, lsm, &error)) {
      return finish(HeightMatchReason::ReadFailed);
    }
    result.lsmOk = lsm.ok;
    result.lsmNcc = lsm.ncc;
    result.lsmSigma = lsm.sigma;
    result.lsmShift = lsm.shift;
    result.lsmScale = lsm.scale;
    result.lsmShiftY = lsm.shiftY;
    if (lsm.ok) {
      if (const auto g = IntersectParallax(pair, point, point.x - lsm.parallax)) result.lsmZ = g->z;
    }
    const bool good = result.lsmOk && std::abs(result.lsmShift) <= params.lsmMaxShift &&
                      result.lsmSigma <= params.lsmMaxSigma && result.lsmNcc >= params.lsmMinNcc;
    // Only a moderately low correlation or a peak that is merely too wide can be rescued. A strong
    // second peak, a range limit or a left-right mismatch cannot.
    const bool rescuable =
        params.lsmRescue &&
        ((verdict == HeightMatchReason::LowCorrelation && result.ncc >= params.rescueMinNcc &&
          result.second <= params.maxSecond) ||
         (verdict == HeightMatchReason::Ambiguous && result.second <= params.maxSecond));
    bool take = good && verdict == HeightMatchReason::Ok;
    if (good && verdict != HeightMatchReason::Ok && rescuable && result.lr <= params.maxLr) {
      bool agree = true;
      if (params.lsmAgreement > 0) {
        LsmResult again;
        // The repeat fit uses about three fifths of the window, odd and not below the requested
        // size: j = 21 gives 13 when w0 is 11. Both fits start from the same parallax, so their
        // difference shows how much the answer depends on the window.
        const int smaller = std::max(w0, (3 * j / 5) | 1);
        if (!RefineParallax(pair, left, right, point, correlationParallax, smaller, options,
                            again, &error)) {
          return finish(HeightMatchReason::ReadFailed);
        }
        agree = again.ok && std::abs(again.parallax - lsm.parallax) <= params.lsmAgreement;
      }
      take = agree;
    }
    if (take) {
      // If the refined rays do not intersect, an accepted point keeps its correlation answer and a
      // refused one stays refused.
      if (const auto g = IntersectParallax(pair, point, point.x - lsm.parallax)) {
        ground = g;
        result.parallax = lsm.parallax;
        result.matchZ = g->z;
        result.lsmApplied = true;
        if (verdict != HeightMatchReason::Ok) {
          rescued = true;
          result.rescued = true;
          correlationTerm =
              ClampToUnit((result.lsmNcc - params.lsmMinNcc) / std::max(1 - params.lsmMinNcc, 1e-6));
          widthTerm = ClampToUnit((params.lsmMaxSigma - result.lsmSigma) /
                              std::max(params.lsmMaxSigma, 1e-6));
        }
      }
    }
  }

  if (verdict != HeightMatchReason::Ok && !rescued) return finish(verdict);
  result.ground = *ground;
  result.z = ground->z;
  // The weakest term decides: terms of 0.8, 0.6, 1, 0.4 and 0.75 give 0.7. Accepted points thus
  // lie between 0.5 and 1.
  result.confidence =
      0.5 + 0.5 * std::min({correlationTerm, secondTerm, textureTerm, lrTerm, widthTerm});
  return finish(HeightMatchReason::Ok);
}

}  // namespace lumetra::imagestereo
