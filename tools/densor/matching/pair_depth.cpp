#include "tools/densor/matching/pair_depth.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pg/frame_camera.h"
#include "tools/densor/matching/sgm_band.h"

namespace lumetra::dense {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point& lap) {
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - lap).count();
  lap = now;
  return ms;
}

}  // namespace

std::optional<pg::StereoPair> BuildStereoPair(const pg::StereoEye& reference, const pg::StereoEye& partner,
                                              std::string* error) {
  pg::Vec3 offset = partner.pose.center - reference.pose.center;
  pg::Vec2 direction{offset.x, offset.y};
  const double full = pg::Length(offset);
  if (pg::Length(direction) < 1e-9 * full) direction = pg::Vec2{offset.x, offset.y + std::max(1.0, full)};
  std::string message;
  std::optional<pg::StereoPair> pair = pg::MakeFramePair(reference, partner, &message, direction);
  if (!pair) {
    if (error) *error = message;
    return std::nullopt;
  }
  if (pair->swapped) {
    if (error) *error = "the reference is not the left eye";
    return std::nullopt;
  }
  return pair;
}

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
  std::vector<float> left, right;
  if (!reference.Sample(pair, 0, level, {out.originX, out.originY}, step, out.width, out.height, left, message) ||
      !partner.Sample(pair, 1, level, {out.originX - minDisparity, out.originY}, step, out.width, out.height, right,
                      message)) {
    return false;
  }
  const size_t size = static_cast<size_t>(out.width) * out.height;
  out.left.resize(size);
  out.right.resize(size);
  out.leftValid.resize(size);
  out.rightValid.resize(size);
  for (size_t i = 0; i < size; ++i) {
    const bool l = !std::isnan(left[i]), r = !std::isnan(right[i]);
    out.left[i] = l ? static_cast<uint8_t>(std::clamp(left[i], 0.0f, 255.0f)) : 0;
    out.right[i] = r ? static_cast<uint8_t>(std::clamp(right[i], 0.0f, 255.0f)) : 0;
    out.leftValid[i] = l;
    out.rightValid[i] = r;
  }
  return true;
}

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

void MatchFullRaster(EpiRaster& raster, const MatchOptions& options, PairDepthStats& stats) {
  const int b = std::max(3, options.blockSize | 1);
  const int n = raster.disparities;
  raster.disparity.assign(static_cast<size_t>(raster.width) * raster.height, -16);
  if (n <= 0 || raster.width <= n) return;
  SgmParams p;
  p.numDisparities = n;
  p.blockSize = b;
  p.p1 = options.useCensus ? 448 : 8 * b * b;
  p.p2 = options.useCensus ? 1600 : 32 * b * b;
  p.uniquenessRatio = 10;
  p.disp12MaxDiff = 1;
  p.preFilterCap = 63;
  p.adaptiveP2 = options.adaptiveP2;
  p.useCensus = options.useCensus;
  Clock::time_point lap = Clock::now();
  // One band from disparity 0 for the whole raster; the first n columns are room.
  const std::vector<int16_t> band(static_cast<size_t>(raster.width - n) * raster.height, 0);
  SgmBandMatch(raster.left.data(), raster.right.data(), raster.width, raster.height, n, band.data(), p,
               raster.disparity.data());
  stats.matchMs += MsSince(lap);
  FilterDisparities(raster.disparity.data(), raster.width, raster.height, 100, 32);
  stats.filterMs += MsSince(lap);
}

bool DisparityRange(const pg::StereoPair& pair, const pg::EpipolarRect& rect, const pg::ImagePose& reference,
                    double low, double high, bool depthRange, double step, int maxCount, int& count,
                    double& minDisparity, bool* clamped) {
  if (clamped) *clamped = false;
  if (!(step > 0) || maxCount < 16 || !(high >= low)) return false;
  double dMin = 1e300, dMax = -1e300;
  constexpr int kGrid = 9;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      const pg::Vec2 e{rect.minX + (rect.maxX - rect.minX) * gx / (kGrid - 1),
                       rect.minY + (rect.maxY - rect.minY) * gy / (kGrid - 1)};
      for (double value : {low, high}) {
        if (depthRange) {
          if (!(value > 0)) continue;
          const double d = pair.focalPx * pair.baseLength / value;
          dMin = std::min(dMin, d);
          dMax = std::max(dMax, d);
          continue;
        }
        const std::optional<pg::Vec3> g = pair.ImageToGround(0, e, value);
        if (!g || DepthOf(reference, *g) <= 0) continue;
        const std::optional<pg::Vec2> q = pair.ProjectGround(1, *g);
        if (!q) continue;
        const double d = e.x - q->x;
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
      }
    }
  }
  if (!(dMax >= dMin)) return false;
  // Two raster pixels of margin on each side.
  double m = (std::floor(dMin / step) - 2) * step;
  int n = static_cast<int>(std::ceil((dMax - m) / step)) + 3;
  n = (n + 15) / 16 * 16;
  const int cap = maxCount / 16 * 16;
  if (n > cap) {
    const double centre = 0.5 * (dMin + dMax);
    m = std::floor(centre / step - cap / 2.0) * step;
    n = cap;
    if (clamped) *clamped = true;
  }
  count = n;
  minDisparity = m;
  return true;
}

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
  const std::optional<pg::StereoPair> pair = BuildStereoPair({pg::IdealCamera(*refCamera), block.images[reference].pose},
                                                             {pg::IdealCamera(*partCamera), block.images[partner].pose},
                                                             &message);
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
  const double Wd = std::ceil((rect.maxX - rect.minX) / s) + 1, Hd = std::ceil((rect.maxY - rect.minY) / s) + 1;
  char text[160];
  if (!(Wd > 0 && Hd > 0) || Wd * Hd > 4.0 * record.width * record.height) {
    std::snprintf(text, sizeof text, "degenerate pair: epipolar raster %.0f x %.0f for a %d x %d image", Wd, Hd,
                  record.width, record.height);
    stats.error = text;
    return finish();
  }
  const int W = static_cast<int>(Wd), H = static_cast<int>(Hd);
  int D = 0;
  double m = 0;
  if (!DisparityRange(*pair, rect, block.images[reference].pose, low, high, options.depthRange, s,
                      std::max(16, options.maxDisparities), D, m, &stats.rangeClamped)) {
    stats.error = "no parallax range";
    return finish();
  }
  stats.disparities = D;
  stats.minDisparity = m;
  EpiRaster raster;
  if (!SampleEpiRaster(*pair, referenceSampler, partnerSampler, L, rect, W, H, D, s, m, raster, &message)) {
    stats.error = "sample: " + message;
    return finish();
  }
  stats.sampleMs += MsSince(lap);
  MatchFullRaster(raster, options, stats);
  lap = Clock::now();
  raster.left = {};
  raster.right = {};

  // Disparities to depths on the reference image's level grid.
  const pg::ImagePose& pose = block.images[reference].pose;
  for (int r = 0; r < map.height; ++r) {
    for (int c = 0; c < map.width; ++c) {
      const std::optional<pg::Vec2> E = pair->SourceToEpipolar(0, {(c + 0.5) * map.scaleX, (r + 0.5) * map.scaleY});
      if (!E) continue;
      const double u = (E->x - raster.originX) / raster.step, v = (E->y - raster.originY) / raster.step;
      const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
      const float d00 = ValidDisparityAt(raster, iu, iv), d10 = ValidDisparityAt(raster, iu + 1, iv);
      const float d01 = ValidDisparityAt(raster, iu, iv + 1), d11 = ValidDisparityAt(raster, iu + 1, iv + 1);
      double d = -1;
      if (d00 >= 0 && d10 >= 0 && d01 >= 0 && d11 >= 0 &&
          std::max({d00, d10, d01, d11}) - std::min({d00, d10, d01, d11}) <= 1.0f) {
        const double fu = u - iu, fv = v - iv;
        d = (d00 * (1 - fu) + d10 * fu) * (1 - fv) + (d01 * (1 - fu) + d11 * fu) * fv;
      } else {
        d = ValidDisparityAt(raster, static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)));
      }
      if (d < 0) continue;
      const std::optional<pg::Vec3> X = pair->ModelPoint(*E, E->x - (raster.step * d + raster.minDisparity));
      if (!X) continue;
      const double depth = DepthOf(pose, *X);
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
