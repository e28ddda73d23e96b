/*
 * Computes a depth map for the reference image of a pair by matching both images in a common
 * epipolar raster. ComputePairDepth builds the pair, samples both images so that matching points
 * share a row, looks for a disparity at each raster pixel and turns the result back into depths on
 * the image's own grid. A level is matched either over its full range or inside narrow bands; the
 * bands come from BuildBandGuide, fed by the next coarser level, so matching recurses to coarser
 * levels before it samples the finer one. Rasters hold disparities in sixteenths of a raster
 * pixel, negative for no match.
 */
#include "tools/densor/matching/pair_depth.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "pg/frame_camera.h"
#include "pg/multi_view_height.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/matching/sgm_band.h"
#include "tools/densor/matching/sgm_check.h"
#include "tools/densor/matching/stereo_network.h"

namespace lumetra::dense {

namespace {

using Clock = std::chrono::steady_clock;

// The options of a coarser level: the GPU-CPU comparison counts the wanted level only.
MatchOptions OptionsWithoutCheck(const MatchOptions& options) {
  MatchOptions copy = options;
  copy.sgmCheck = nullptr;
  return copy;
}

// Moves lap forward to now, so consecutive calls time adjacent intervals with no gap or overlap.
double MsSince(Clock::time_point& lap) {
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - lap).count();
  lap = now;
  return ms;
}

// The point on the ray of an image pixel at a depth along the viewing axis.
std::optional<pg::Vec3> PointAtPose(const pg::FrameCamera& camera, const pg::ImagePose& pose, pg::Vec2 pixel,
                                    double depth) {
  pg::PhotoBlock one;
  one.cameras.push_back(camera);
  pg::BlockImage image;
  image.camera = 0;
  image.pose = pose;
  one.images.push_back(image);
  DepthMap unit;
  return PointAt(one, 0, unit, pixel.x - 0.5, pixel.y - 0.5, depth);
}

int CostHalfWidth(const MatchOptions& o) { return SgmCostHalfWidth(o.blockSize, o.useCensus); }
int CostHalfHeight(const MatchOptions& o) { return SgmCostHalfHeight(o.blockSize, o.useCensus); }

void DropRasterOffValid(EpiRaster& raster, int rx, int ry) {
  if (raster.disparity.size() != static_cast<size_t>(raster.width) * raster.height) return;
  DropDisparitiesOffValid(raster.disparity.data(), raster.leftValid.data(), raster.rightValid.data(), raster.width,
                          raster.height, rx, ry);
}

// Diagnostic: how the kept disparities spread over the sixteen sub-pixel
// fractions, one "SUBPIX" line per pair on standard error.
void PrintSubpixelHistogram(const EpiRaster& raster, int reference, int partner);

}  // namespace

// The raster gets n extra columns on the left, so a pixel of the wanted area, x >= n, can look up
// x - d for every d below n without leaving it. The partner is sampled shifted by minDisparity:
// raster disparity d then stands for d * step + minDisparity in epipolar units, for example 3 * 2
// + 10 = 16. On false, out may be partly filled.
bool SampleEpiRaster(const pg::StereoPair& pair, imagestereo::EpipolarSampler& reference,
                     imagestereo::EpipolarSampler& partner, int level, const pg::EpipolarRect& rect, int W, int H,
                     int n, double step, double minDisparity, EpiRaster& out, std::string* message) {
  out = EpiRaster{};
  out.width = W + n;
  out.height = H;
  out.disparities = n;
  out.step = step;
  out.minDisparity = minDisparity;
  out.originX = rect.minX - n * step;
  out.originY = rect.minY;
  // One grey raster at a time: the partner's is sampled into the storage of
  // the reference's once that is converted.
  const size_t size = static_cast<size_t>(out.width) * out.height;
  std::vector<float> grey;
  const auto convert = [&](std::vector<uint8_t>& bytes, std::vector<uint8_t>& valid) {
    bytes.resize(size);
    valid.resize(size);
    for (size_t i = 0; i < size; ++i) {
      // NaN marks places without image data. Their byte becomes 0, which is also plain black, so
      // the mask is what tells the two apart.
      const bool v = !std::isnan(grey[i]);
      bytes[i] = v ? static_cast<uint8_t>(std::clamp(grey[i], 0.0f, 255.0f)) : 0;
      valid[i] = v;
    }
  };
  if (!reference.Sample(pair, 0, level, {out.originX, out.originY}, step, out.width, out.height, grey, message)) {
    return false;
  }
  convert(out.left, out.leftValid);
  if (!partner.Sample(pair, 1, level, {out.originX - minDisparity, out.originY}, step, out.width, out.height, grey,
                      message)) {
    return false;
  }
  convert(out.right, out.rightValid);
  return true;
}

// Returns the disparity in raster pixels without minDisparity, or -1. Both ends must lie on image
// data. A stored 40 is 2.5 pixels, which rounds to 3, so at x = 100 the partner's column 97 is
// checked.
float ValidDisparityAt(const EpiRaster& raster, int x, int y) {
  if (x < raster.disparities || x >= raster.width || y < 0 || y >= raster.height) return -1;
  if (raster.disparity.size() != static_cast<size_t>(raster.width) * raster.height) return -1;
  const size_t at = static_cast<size_t>(y) * raster.width + x;
  const int v = raster.disparity[at];
  if (v < 0 || !raster.leftValid[at]) return -1;
  const float d = v / 16.0f;
  const long xr = x - std::lround(d);
  if (xr < 0 || xr >= raster.width || !raster.rightValid[static_cast<size_t>(y) * raster.width + xr]) return -1;
  return d;
}

namespace {

void PrintSubpixelHistogram(const EpiRaster& raster, int reference, int partner) {
  long long counts[16] = {};
  for (int y = 0; y < raster.height; ++y) {
    for (int x = raster.disparities; x < raster.width; ++x) {
      const float d = ValidDisparityAt(raster, x, y);
      if (d < 0) continue;
      ++counts[static_cast<int>(std::floor((d - std::floor(d)) * 16)) & 15];
    }
  }
  std::string line = "SUBPIX " + std::to_string(reference) + " " + std::to_string(partner);
  for (long long c : counts) line += " " + std::to_string(c);
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void FinishNetworkRaster(EpiRaster& raster) {
  if (raster.disparity.size() != static_cast<size_t>(raster.width) * raster.height) return;
  // -16 is the value for no match that the rasters are filled with before matching. Speckles go
  // first, while the patches are still whole; the second step then takes pixels out by the
  // validity masks.
  FilterSpeckles(raster.disparity.data(), raster.width, raster.height, -16, 100, 32);
  DropRasterOffValid(raster, kNetworkSupportRadius, kNetworkSupportRadius);
}

void MatchFullRaster(EpiRaster& raster, const MatchOptions& options, PairDepthStats& stats) {
  // Forces an odd block of at least 3: 4 becomes 5, and 0 or 1 becomes 3.
  const int b = std::max(3, options.blockSize | 1);
  const int n = raster.disparities;
  // Filled before the early return, so a raster too narrow to match still reads as one without
  // matches.
  raster.disparity.assign(static_cast<size_t>(raster.width) * raster.height, -16);
  if (n <= 0 || raster.width <= n) return;
  SgmParams p;
  p.numDisparities = n;
  p.blockSize = b;
  // The full run reads these seven fields only (the census cost and the
  // adaptive penalty belong to the band runs).
  p.p1 = 8 * b * b;
  // With a block of 5 the penalties are 200 and 800. These values repeat the arguments of the
  // OpenCV call below and must stay equal to them, or the two results are no longer comparable.
  p.p2 = 32 * b * b;
  p.uniquenessRatio = 10;
  p.disp12MaxDiff = 1;
  p.preFilterCap = 63;
  // OpenCV's semi-global block matcher in its three-way mode over the full
  // range; its own speckle filter is the only post-filter of its result.
  auto matchOnCpu = [&](int16_t* out) {
    const cv::Mat left(raster.height, raster.width, CV_8UC1, raster.left.data());
    const cv::Mat right(raster.height, raster.width, CV_8UC1, raster.right.data());
    cv::Mat disparity(raster.height, raster.width, CV_16SC1, out);
    const cv::Ptr<cv::StereoSGBM> sgbm =
        cv::StereoSGBM::create(0, n, b, 8 * b * b, 32 * b * b, 1, 63, 10, 100, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Mat result;
    sgbm->compute(left, right, result);
    // The Mat only wraps the caller's buffer; as size and type agree, copyTo writes into it and
    // allocates nothing.
    result.copyTo(disparity);
  };
  Clock::time_point lap = Clock::now();
  // The graphics card first when asked for, or when its result is to be
  // compared with the processor's; any failure leaves the raster to the CPU.
  if (options.gpu || options.sgmCheck) {
    const Clock::time_point start = lap;
    std::vector<int16_t> gpu(raster.disparity.size());
    double wait = 0;
    if (GpuSgm::Instance().Match(raster.left.data(), raster.right.data(), raster.width, raster.height, p, gpu.data(),
                                 &stats.gpuError, &wait)) {
      stats.gpuWaitMs += wait;
      // The elapsed time includes the wait that Match reports, which is counted apart.
      stats.matchMs += MsSince(lap) - wait;
      // OpenCV's result comes out speckle-filtered, so the card's gets the same treatment before
      // the comparison. OpenCV multiplies its speckle range by 16: its 2 is the 32 here.
      FilterDisparities(gpu.data(), raster.width, raster.height, 100, 32);
      stats.filterMs += MsSince(lap);
      stats.gpuUsed = true;
      if (options.sgmCheck) {
        const double gpuMs = std::chrono::duration<double, std::milli>(lap - start).count();
        std::vector<int16_t> cpu(raster.disparity.size(), -16);
        matchOnCpu(cpu.data());
        CountSgmDifferences(*options.sgmCheck, raster, cpu.data(), gpu.data(), true, MsSince(lap), gpuMs);
      }
      // The card's result is kept even when only the comparison asked for it.
      raster.disparity = std::move(gpu);
      DropRasterOffValid(raster, SgmCostHalfWidth(b, false), SgmCostHalfHeight(b, false));
      return;
    }
    // The time of the failed attempt is left out of the match time.
    lap = Clock::now();
  }
  matchOnCpu(raster.disparity.data());
  stats.matchMs += MsSince(lap);
  DropRasterOffValid(raster, SgmCostHalfWidth(b, false), SgmCostHalfHeight(b, false));
  stats.filterMs += MsSince(lap);
}

// Semi-global matching of a raster inside the bands of its guide, then the post-filter.
void MatchBandRaster(EpiRaster& raster, const BandGuide& guide, const MatchOptions& options, PairDepthStats& stats) {
  const int b = std::max(3, options.blockSize | 1);
  raster.disparity.assign(static_cast<size_t>(raster.width) * raster.height, -16);
  SgmParams p;
  // Each pixel searches only guide.band disparities from its own start; raster.disparities still
  // gives the width of the left margin.
  p.numDisparities = guide.band;
  p.blockSize = b;
  // With the census cost the penalties are fixed; otherwise they grow with the block area, as in
  // the full run.
  p.p1 = options.useCensus ? 448 : 8 * b * b;
  p.p2 = options.useCensus ? 1600 : 32 * b * b;
  p.adaptiveP2 = options.adaptiveP2;
  p.useCensus = options.useCensus;
  Clock::time_point lap = Clock::now();
  bool done = false;
  if (options.gpu) {
    const Clock::time_point start = lap;
    double wait = 0;
    const bool matched = GpuSgm::Instance().MatchBand(raster.left.data(), raster.right.data(), raster.width,
                                                      raster.height, raster.disparities, guide.bandStart.data(), p,
                                                      raster.disparity.data(), &stats.gpuError, &wait);
    // A failed attempt still counts its wait and its time before the processor takes over.
    stats.gpuWaitMs += wait;
    stats.matchMs += MsSince(lap) - wait;
    if (matched) {
      stats.gpuUsed = done = true;
      if (options.sgmCheck) {
        const double gpuMs = std::chrono::duration<double, std::milli>(lap - start).count();
        // Here the comparison takes both results before FilterDisparities, whereas the full run
        // compares filtered ones.
        std::vector<int16_t> cpu(raster.disparity.size(), -16);
        SgmBandMatch(raster.left.data(), raster.right.data(), raster.width, raster.height, raster.disparities,
                     guide.bandStart.data(), p, cpu.data());
        CountSgmDifferences(*options.sgmCheck, raster, cpu.data(), raster.disparity.data(), false, MsSince(lap),
                            gpuMs);
      }
    }
    lap = Clock::now();
  }
  if (!done) {
    SgmBandMatch(raster.left.data(), raster.right.data(), raster.width, raster.height, raster.disparities,
                 guide.bandStart.data(), p, raster.disparity.data());
    stats.matchMs += MsSince(lap);
  }
  FilterDisparities(raster.disparity.data(), raster.width, raster.height, 100, 32);
  DropRasterOffValid(raster, CostHalfWidth(options), CostHalfHeight(options));
  stats.filterMs += MsSince(lap);
}

// Finds the disparities the surface can have by projecting a 17 x 17 grid of the area, at the low
// and the high limit, into the partner. The limits are depths along the reference rays or ground
// heights. count becomes a multiple of 16, at least 16; it and minDisparity are written only on
// success, and clamped is only ever set to true.
bool DisparityRange(const pg::StereoPair& pair, const pg::EpipolarRect& rect, const pg::ImagePose& reference,
                    double low, double high, bool depthRange, double step, int maxCount, int& count,
                    double& minDisparity, bool* clamped) {
  if (!(step > 0) || maxCount < 16) return false;
  double a = 1e300, b = -1e300;
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      const pg::Vec2 e{rect.minX + (rect.maxX - rect.minX) * j / 16, rect.minY + (rect.maxY - rect.minY) * i / 16};
      for (double value : {low, high}) {
        std::optional<pg::Vec3> g;
        if (depthRange) {
          // The point at that depth on the reference pixel's ray.
          const std::optional<pg::Vec2> p = pair.EpipolarToSource(0, e);
          if (!p) continue;
          g = PointAtPose(pair.eyes[0].camera, reference, *p, value);
        } else {
          g = pair.ImageToGround(0, e, value);
        }
        if (!g) continue;
        const std::optional<pg::Vec2> q = pair.ProjectGround(1, *g);
        if (!q || !std::isfinite(e.x - q->x)) continue;
        a = std::min(a, e.x - q->x);
        b = std::max(b, e.x - q->x);
      }
    }
  }
  // True only when no sample reached the partner, leaving a and b at their start values.
  if (!(b >= a)) return false;
  // Four raster pixels on each side allow for extremes between the sampled points.
  const double margin = 4 * step;
  double m = a - margin;
  // A whole number of raster pixels stays whole despite rounding in the
  // geometry. The count is compared with the cap before it becomes an
  // integer: a surface seen almost edge-on gives spans beyond any integer.
  const double span = std::ceil(((b + margin) - (a - margin)) / step - 1e-9);
  // For a = 0, b = 92 and step 1 the span is 100, rounded up to 112, with minDisparity -4.
  const double rounded = std::max(16.0, std::ceil(span / 16) * 16);
  const int cap = std::max(16, maxCount / 16 * 16);
  int n = cap;
  if (rounded > cap) {
    // Over the cap the range is centred, losing both ends alike: with a cap of 96 the same example
    // starts at 46 - 48 = -2.
    m = (a + b) / 2 - cap * step / 2;
    if (clamped) *clamped = true;
  } else {
    n = static_cast<int>(rounded);
  }
  count = n;
  minDisparity = m;
  return true;
}

// Gives each pixel of the finer W x H area a start for its band of disparities, taken from the
// coarse result around it, plus one band width for the whole raster. False means that the coarse
// raster held nothing usable.
bool BuildBandGuide(const EpiRaster& coarse, const pg::EpipolarRect& rect, int W, int H, double step, int margin,
                    BandGuide& guide) {
  (void)rect;
  guide = BandGuide{};
  const double cs = coarse.step;
  const int Wc = coarse.width - coarse.disparities, Hc = coarse.height;
  if (Wc <= 0 || Hc <= 0 || W <= 0 || H <= 0) return false;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> value(static_cast<size_t>(Wc) * Hc, nan);
  std::vector<float> valid;
  valid.reserve(value.size());
  for (int r = 0; r < Hc; ++r) {
    for (int k = 0; k < Wc; ++k) {
      const float d = ValidDisparityAt(coarse, k + coarse.disparities, r);
      if (d < 0) continue;
      // Kept in epipolar units, so that the finer level can divide by its own step.
      value[static_cast<size_t>(r) * Wc + k] = static_cast<float>(d * cs + coarse.minDisparity);
      valid.push_back(value[static_cast<size_t>(r) * Wc + k]);
    }
  }
  if (valid.empty()) return false;
  std::vector<float> lower(value.size(), nan), upper(value.size(), nan);
  for (int r = 0; r < Hc; ++r) {
    for (int k = 0; k < Wc; ++k) {
      // The lowest and highest disparity of the 3 x 3 neighbourhood; at a depth edge the interval
      // spans both surfaces.
      float lo = nan, hi = nan;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dk = -1; dk <= 1; ++dk) {
          const int rr = r + dr, kk = k + dk;
          if (rr < 0 || kk < 0 || rr >= Hc || kk >= Wc) continue;
          const float v = value[static_cast<size_t>(rr) * Wc + kk];
          if (std::isnan(v)) continue;
          lo = std::isnan(lo) ? v : std::min(lo, v);
          hi = std::isnan(hi) ? v : std::max(hi, v);
        }
      }
      lower[static_cast<size_t>(r) * Wc + k] = lo;
      upper[static_cast<size_t>(r) * Wc + k] = hi;
    }
  }
  // Holes grow from their edges, at most 16 rounds (the copies keep their
  // storage from round to round).
  std::vector<float> nextLower, nextUpper;
  for (int round = 0; round < 16; ++round) {
    // Reads come from lower and upper, writes go to the copies, so holes shrink by one pixel per
    // round whatever the scan order.
    nextLower = lower;
    nextUpper = upper;
    bool changed = false;
    for (int r = 0; r < Hc; ++r) {
      for (int k = 0; k < Wc; ++k) {
        const size_t at = static_cast<size_t>(r) * Wc + k;
        if (!std::isnan(lower[at])) continue;
        float lo = nan, hi = nan;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dk = -1; dk <= 1; ++dk) {
            const int rr = r + dr, kk = k + dk;
            if (rr < 0 || kk < 0 || rr >= Hc || kk >= Wc) continue;
            const size_t n = static_cast<size_t>(rr) * Wc + kk;
            if (std::isnan(lower[n])) continue;
            lo = std::isnan(lo) ? lower[n] : std::min(lo, lower[n]);
            hi = std::isnan(hi) ? upper[n] : std::max(hi, upper[n]);
          }
        }
        if (std::isnan(lo)) continue;
        nextLower[at] = lo;
        nextUpper[at] = hi;
        changed = true;
      }
    }
    lower.swap(nextLower);
    upper.swap(nextUpper);
    if (!changed) break;
  }
  float gmin = std::numeric_limits<float>::max(), gmax = std::numeric_limits<float>::lowest();
  for (size_t i = 0; i < lower.size(); ++i) {
    if (std::isnan(lower[i])) continue;
    gmin = std::min(gmin, lower[i]);
    gmax = std::max(gmax, upper[i]);
  }
  // nth_element reorders valid, which from here on is read for nothing but the median. Pixels in
  // holes too large to fill use that median.
  std::nth_element(valid.begin(), valid.begin() + valid.size() / 2, valid.end());
  const float median = valid[valid.size() / 2];
  // The extra step keeps the low indices from falling below 0: with margin 8, step 1 and a minimum
  // of 20, this is 11, and a pixel at 20 gets the low index 9 - 8 = 1. If its upper value is 24,
  // the high index is 13 + 8 = 21 and its width 21.
  guide.minDisparity = gmin - (margin + 1) * step;
  std::vector<int> lows(static_cast<size_t>(W) * H), highs(lows.size());
  std::vector<uint8_t> isValid(lows.size(), 0);
  std::vector<int> widths;
  widths.reserve(lows.size());
  for (int r = 0; r < H; ++r) {
    // Nearest coarse row; the clamp covers the last rows, which can round past the coarse raster.
    const int cr = std::clamp(static_cast<int>(std::lround(r * step / cs)), 0, Hc - 1);
    for (int c = 0; c < W; ++c) {
      const int cc = std::clamp(static_cast<int>(std::lround(c * step / cs)), 0, Wc - 1);
      const size_t at = static_cast<size_t>(cr) * Wc + cc;
      const bool ok = !std::isnan(lower[at]);
      const double lo = ok ? lower[at] : median, hi = ok ? upper[at] : median;
      const size_t i = static_cast<size_t>(r) * W + c;
      lows[i] = static_cast<int>(std::floor((lo - guide.minDisparity) / step)) - margin;
      highs[i] = static_cast<int>(std::ceil((hi - guide.minDisparity) / step)) + margin;
      isValid[i] = ok;
      if (ok) widths.push_back(highs[i] - lows[i] + 1);
    }
  }
  if (widths.empty()) return false;
  guide.validPixels = static_cast<int32_t>(widths.size());
  // The 99th percentile, so a few very wide pixels do not widen the band for all: of 200 widths,
  // sorted index 198 decides.
  const size_t q = widths.size() * 99 / 100;
  std::nth_element(widths.begin(), widths.begin() + q, widths.end());
  // Rounded up to a multiple of 32 between 32 and 256: a width of 21 gives 32, 40 gives 64.
  guide.band = std::clamp((widths[q] + 31) / 32 * 32, 32, 256);
  guide.bandStart.resize(lows.size());
  int top = 0;
  for (size_t i = 0; i < lows.size(); ++i) {
    const int w = highs[i] - lows[i] + 1;
    int start;
    if (w > guide.band) {
      // Too wide for the band: it is centred on the interval and both ends are lost.
      start = (lows[i] + highs[i]) / 2 - guide.band / 2;
      guide.clampedPixels += isValid[i];
    } else {
      // The spare width is shared between both sides: 1 - (32 - 21) / 2 is -4, which the clamp
      // below lifts to 0, and 0 to 31 still covers 1 to 21.
      start = lows[i] - (guide.band - w) / 2;
    }
    // The upper limit keeps start and the band's end within int16_t.
    start = std::clamp(start, 0, 32767 - guide.band);
    guide.bandStart[i] = static_cast<int16_t>(start);
    top = std::max(top, start + guide.band);
  }
  // Covers the end of the highest band, so the left margin sampled from it is wide enough for
  // every pixel.
  guide.disparities = (top + 15) / 16 * 16;
  return true;
}

// Every exit goes through finish, so the statistics and an error text reach the caller also on
// failure. Before the level is known the returned map is default-built; after that, a failed match
// returns the blank map in the level's size.
DepthMap ComputePairDepth(const pg::PhotoBlock& block, int reference, int partner, double low, double high,
                          imagestereo::EpipolarSampler& referenceSampler, imagestereo::EpipolarSampler& partnerSampler,
                          const MatchOptions& options, PairDepthStats* statsOut) {
  const Clock::time_point start = Clock::now();
  Clock::time_point lap = start;
  PairDepthStats stats;
  DepthMap map;
  auto finish = [&]() {
    stats.depthMs += MsSince(lap);
    stats.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (statsOut) *statsOut = stats;
    return map;
  };
  const int images = static_cast<int>(block.images.size());
  const pg::FrameCamera* refCamera = reference >= 0 && reference < images ? block.CameraOf(reference) : nullptr;
  const pg::FrameCamera* partCamera = partner >= 0 && partner < images ? block.CameraOf(partner) : nullptr;
  if (!refCamera || !partCamera) {
    stats.error = "pair: image without a camera";
    return finish();
  }
  std::string message;
  // The prepared images are those of the ideal cameras.
  const std::optional<pg::StereoPair> pair =
      imagestereo::BuildReferencePair({pg::IdealCamera(*refCamera), block.images[reference].pose},
                                      {pg::IdealCamera(*partCamera), block.images[partner].pose}, &message);
  if (!pair) {
    stats.error = "pair: " + message;
    return finish();
  }
  const int levels = std::min(referenceSampler.Source().LevelCount(), partnerSampler.Source().LevelCount());
  if (levels < 1) {
    stats.error = "pair: image without levels";
    return finish();
  }
  const int L = std::clamp(options.level, 0, levels - 1);
  const auto& record = referenceSampler.Source().Levels()[L];
  map = DepthMap::Blank(record.width, record.height, L, record.scaleX, record.scaleY);
  const pg::EpipolarRect& rect = pair->eyeBounds[0];
  const double s = std::ldexp(1.0, L);
  // Kept as doubles until the size is checked, since converting a huge or NaN value to int is
  // undefined.
  const double Wd = std::ceil((rect.maxX - rect.minX) / s) + 1, Hd = std::ceil((rect.maxY - rect.minY) / s) + 1;
  char text[160];
  if (!(Wd > 0 && Hd > 0) || Wd * Hd > 4.0 * record.width * record.height) {
    std::snprintf(text, sizeof text, "degenerate pair: epipolar raster %.0f x %.0f for a %d x %d image", Wd, Hd,
                  record.width, record.height);
    stats.error = text;
    return finish();
  }
  const int W = static_cast<int>(Wd), H = static_cast<int>(Hd);
  const pg::ImagePose& refPose = block.images[reference].pose;
  std::string levelMessage;
  // Declared ahead of its body because the network path below calls it for the coarser level, and
  // it calls both that path and itself.
  std::function<bool(int, EpiRaster&)> matchLevel;
  // The wanted level by the stereo network: inside bands from the next coarser
  // level when that is asked for, else over the full range when it fits the
  // network's tile. kNetworkFallBack leaves the level to semi-global matching;
  // a raster of the full range that cannot be sampled fails the level.
  enum NetworkOutcome { kNetworkMatched, kNetworkFallBack, kNetworkFailed };
  auto MatchLevelByNetwork = [&](int level, int w, int h, double step, int D, double m, bool coarser,
                                 EpiRaster& out) -> NetworkOutcome {
    StereoNetwork& net = StereoNetwork::Instance();
    const int R = net.TileSize() - 160;
    if (R <= 0) {
      // The tile size leaves no parallax range: Load is given the note to fill, and the level goes
      // to semi-global matching.
      net.Load(&stats.networkNote);
      return kNetworkFallBack;
    }
    // The network's time and tiles count for a run inside bands whatever its
    // outcome, and for a run over the full range only when it delivered.
    auto runNetwork = [&](const NetworkBand* guideBand) {
      out.disparity.assign(static_cast<size_t>(out.width) * out.height, -16);
      double ms = 0;
      int tiles = 0;
      const bool ok = net.Match(out.left.data(), out.right.data(), out.width, out.height, out.disparities,
                                out.disparity.data(), &stats.networkNote, &ms, guideBand, options.networkRightPass,
                                &tiles);
      if (ok || guideBand) {
        stats.networkMs += ms;
        stats.networkTiles += tiles;
      }
      return ok;
    };
    if (options.networkLocalParallax && options.hierarchical && coarser) {
      EpiRaster coarse;
      BandGuide guide;
      // A failure along the band path is not final: out is emptied and the full range is tried if
      // it fits.
      if (matchLevel(level + 1, coarse)) {
        coarse.left = {};
        coarse.right = {};
        if (BuildBandGuide(coarse, rect, w, h, step, std::max(options.bandMargin, 8), guide)) {
          lap = Clock::now();
          if (SampleEpiRaster(*pair, referenceSampler, partnerSampler, level, rect, w, h, guide.disparities, step,
                              guide.minDisparity, out, &message)) {
            stats.sampleMs += MsSince(lap);
            const NetworkBand guideBand{guide.bandStart.data(), w, guide.band};
            const bool ok = runNetwork(&guideBand);
            stats.matchMs += MsSince(lap);
            if (ok) {
              stats.networkBandUsed = stats.networkUsed = true;
              stats.disparities = guide.disparities;
              stats.minDisparity = guide.minDisparity;
              stats.band = guide.band;
              FinishNetworkRaster(out);
              stats.filterMs += MsSince(lap);
              return kNetworkMatched;
            }
          }
        }
      }
      out = EpiRaster();
    }
    if (D <= R) {
      stats.disparities = D;
      stats.minDisparity = m;
      lap = Clock::now();
      if (!SampleEpiRaster(*pair, referenceSampler, partnerSampler, level, rect, w, h, D, step, m, out, &message)) {
        out = EpiRaster();
        levelMessage = "sample: " + message;
        return kNetworkFailed;
      }
      stats.sampleMs += MsSince(lap);
      if (runNetwork(nullptr)) {
        stats.networkUsed = true;
        // Drops a note left by a failed band run, since the network delivered after all.
        stats.networkNote.clear();
        stats.matchMs += MsSince(lap);
        FinishNetworkRaster(out);
        stats.filterMs += MsSince(lap);
        return kNetworkMatched;
      }
      out = EpiRaster();
      return kNetworkFallBack;
    }
    if (stats.networkNote.empty()) {
      stats.networkNote = "parallax range " + std::to_string(D) + " px wider than the network's " + std::to_string(R);
    }
    return kNetworkFallBack;
  };
  // One level: the full range, or bands from the next coarser level.
  const auto cancelled = [&] {
    if (!options.cancel || !options.cancel->load(std::memory_order_relaxed)) return false;
    levelMessage = kPairCancelled;
    return true;
  };
  matchLevel = [&](int level, EpiRaster& out) -> bool {
    if (cancelled()) return false;
    const double step = std::ldexp(1.0, level);
    const int w = static_cast<int>(std::ceil((rect.maxX - rect.minX) / step)) + 1;
    const int h = static_cast<int>(std::ceil((rect.maxY - rect.minY) / step)) + 1;
    int D = 0;
    double m = 0;
    // The very large cap gives the true width D, which decides below between a full run, bands and
    // a cut range.
    if (!DisparityRange(*pair, rect, refPose, low, high, options.depthRange, step, 1 << 20, D, m)) {
      levelMessage = "no parallax range";
      return false;
    }
    const bool coarser = level + 1 < levels;
    // Coarser levels reached by recursion are never equal to L, so the network is used for the
    // wanted level only.
    if (options.network && level == L) {
      const NetworkOutcome outcome = MatchLevelByNetwork(level, w, h, step, D, m, coarser, out);
      if (outcome != kNetworkFallBack) return outcome == kNetworkMatched;
    }
    // The wanted level uses bands whenever a coarser one exists; a coarser level does so only
    // while its range is too wide. With L = 0, a cap of 256 and a spread of 892 pixels, D is 912,
    // then 464 at level 1 and 240 at level 2, which is run in full and guides level 1, which in
    // turn guides level 0.
    if (options.hierarchical && coarser && (level == L || D > options.maxDisparities)) {
      EpiRaster coarse;
      if (!matchLevel(level + 1, coarse)) return false;
      // The band guide reads disparities and masks only, so the grey values are released before
      // the finer raster is sampled.
      coarse.left = {};
      coarse.right = {};
      BandGuide guide;
      if (!BuildBandGuide(coarse, rect, w, h, step, options.bandMargin, guide)) {
        levelMessage = "no coarse disparity";
        return false;
      }
      if (level == L) {
        stats.band = guide.band;
        stats.bandClampedPixels = guide.clampedPixels;
        stats.disparities = guide.disparities;
        stats.minDisparity = guide.minDisparity;
      }
      // Restarted because the recursion has already counted its own times.
      lap = Clock::now();
      if (!SampleEpiRaster(*pair, referenceSampler, partnerSampler, level, rect, w, h, guide.disparities, step,
                           guide.minDisparity, out, &message)) {
        levelMessage = "sample: " + message;
        return false;
      }
      stats.sampleMs += MsSince(lap);
      if (cancelled()) return false;
      MatchBandRaster(out, guide, level == L ? options : OptionsWithoutCheck(options), stats);
      return true;
    }
    if (D > options.maxDisparities) {
      bool cut = false;
      // The whole range was found above: only a cap too small for one run of
      // 16 disparities fails here, and the pair's matching fails as such.
      if (!DisparityRange(*pair, rect, refPose, low, high, options.depthRange, step, options.maxDisparities, D, m,
                          &cut)) {
        // No message is set, so the pair's error becomes "matching failed".
        return false;
      }
      stats.rangeClamped = stats.rangeClamped || cut;
    }
    if (level == L) {
      stats.disparities = D;
      stats.minDisparity = m;
    }
    lap = Clock::now();
    if (!SampleEpiRaster(*pair, referenceSampler, partnerSampler, level, rect, w, h, D, step, m, out, &message)) {
      levelMessage = "sample: " + message;
      return false;
    }
    stats.sampleMs += MsSince(lap);
    if (cancelled()) return false;
    MatchFullRaster(out, level == L ? options : OptionsWithoutCheck(options), stats);
    return true;
  };
  EpiRaster raster;
  if (!matchLevel(L, raster)) {
    stats.error = levelMessage.empty() ? "matching failed" : levelMessage;
    return finish();
  }
  lap = Clock::now();
  raster.left = {};
  raster.right = {};
  if (const char* hist = std::getenv("LUMETRA_SUBPIXEL_HIST"); hist && hist[0] == '1') {
    PrintSubpixelHistogram(raster, reference, partner);
  }

  // Disparities to depths on the reference image's level grid.
  const pg::ImagePose& pose = block.images[reference].pose;
  for (int r = 0; r < map.height; ++r) {
    for (int c = 0; c < map.width; ++c) {
      const std::optional<pg::Vec2> E = pair->SourceToEpipolar(0, {(c + 0.5) * map.scaleX, (r + 0.5) * map.scaleY});
      if (!E) continue;
      // originX already lies the margin to the left of the area, so u is a column of the whole
      // raster, margin included.
      const double u = (E->x - raster.originX) / raster.step, v = (E->y - raster.originY) / raster.step;
      const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
      const float d00 = ValidDisparityAt(raster, iu, iv), d10 = ValidDisparityAt(raster, iu + 1, iv);
      const float d01 = ValidDisparityAt(raster, iu, iv + 1), d11 = ValidDisparityAt(raster, iu + 1, iv + 1);
      double d = -1;
      // The four neighbours are blended only if all are valid and within one pixel of each other;
      // across a depth edge a blend would invent a surface between two real ones. 10, 10.5, 10.25
      // and 10.75 blend to 10.375 in the middle, but with 14 among them the nearest pixel is used.
      if (d00 >= 0 && d10 >= 0 && d01 >= 0 && d11 >= 0 &&
          std::max({d00, d10, d01, d11}) - std::min({d00, d10, d01, d11}) <= 1.0f) {
        const double fu = u - iu, fv = v - iv;
        d = (d00 * (1 - fu) + d10 * fu) * (1 - fv) + (d01 * (1 - fu) + d11 * fu) * fv;
      } else {
        d = ValidDisparityAt(raster, static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)));
      }
      if (d < 0) continue;
      // Undoes the shift made by SampleEpiRaster: the partner's x is the reference's x less the
      // full disparity.
      const std::optional<pg::Vec3> X = pair->ModelPoint(*E, E->x - (raster.step * d + raster.minDisparity));
      if (!X) continue;
      const double depth = DepthOf(pose, *X);
      // Also rejects NaN; such pixels stay as DepthMap::Blank left them.
      if (!(depth > 0)) continue;
      const size_t at = static_cast<size_t>(r) * map.width + c;
      map.depth[at] = static_cast<float>(depth);
      map.support[at] = 1;
      ++stats.depthPixels;
    }
  }
  return finish();
}

}  // namespace lumetra::dense
