/*
 * Finds the usable scene pairs of a block and turns each pair into ground points.
 * PlanSatellitePairs fixes a pair's model, polygon and height range; MatchSatellitePair then runs
 * BuildPairRaster and MatchPairRaster twice, and between the runs NarrowHeightRange tightens the
 * low and high that the second run starts from. One relation ties the steps together: left x minus
 * right x equals disparity x step + offset, with offset taken from the current low. The raster
 * builder, the height conversion and the triangulation all rely on it, so a change to one must
 * reach the others.
 */
#include "tools/densor/satellite/pair_matching.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "base/parallel_for.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_pair.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/matching/sgm_band.h"
#include "tools/densor/solid/solid_build.h"

namespace lumetra::dense {

namespace {

// A pass raster larger than this is not built: the epipolar box of a sane
// pair at its level stays far below it, a broken sensor model does not.
constexpr double kMaxRasterPixels = 400e6;
// A multiple of 16, like the counts from RoundUpTo16, so a capped count keeps that granularity.
constexpr int kMaxDisparities = 1024;

// One parameter set serves both engines and the later drop of disparities at scene ends. The
// penalties are 8 and 32 times the 5 x 5 window, so they belong with blockSize.
SgmParams SatelliteSgmParams(int count) {
  SgmParams p;
  p.numDisparities = count;
  p.blockSize = 5;
  p.p1 = 200;
  p.p2 = 800;
  p.uniquenessRatio = 10;
  p.disp12MaxDiff = 1;
  p.preFilterCap = 63;
  return p;
}

}  // namespace

// Sensors are made once per image and shared by its pairs. An image without a sensor keeps a null
// entry, so vector positions stay equal to image indices.
std::vector<SatellitePair> PlanSatellitePairs(const pg::PhotoBlock& block, double minBaseToHeight) {
  std::vector<SatellitePair> pairs;
  const int n = static_cast<int>(block.images.size());
  std::vector<std::shared_ptr<const pg::RpcSensor>> sensors(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) sensors[static_cast<size_t>(i)] = pg::MakeRpcSensor(block, i);
  auto eyeOf = [&](int i) {
    pg::StereoEye eye;
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    if (const pg::FrameCamera* camera = block.CameraOf(i)) eye.camera = *camera;
    eye.pose = image.pose;
    return eye;
  };
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const auto& sa = sensors[static_cast<size_t>(a)];
      const auto& sb = sensors[static_cast<size_t>(b)];
      if (!sa || !sb || !block.images[static_cast<size_t>(a)].enabled || !block.images[static_cast<size_t>(b)].enabled) {
        continue;
      }
      const double h = (sa->HeightAboveGrid() + sb->HeightAboveGrid()) / 2;
      // The smaller height scale of the two models decides, within 50 to 600 m: scales of 30 and
      // 500 give 50.
      const double halfRange =
          std::clamp(std::min(sa->Model().heightScale, sb->Model().heightScale), 50.0, 600.0);
      std::string ignored;
      std::optional<pg::StereoPair> model =
          pg::MakeSatellitePair(eyeOf(a), sa, eyeOf(b), sb, h, &ignored, pg::Vec2{1, 0});
      // The negated comparison also rejects a ratio that is not a number. The reason for a refused
      // model is dropped, since the pair is merely skipped.
      if (!model || !(model->baseToHeight >= minBaseToHeight)) continue;
      pg::Polygon polygon = model->ModelArea(h, 0.01);
      if (polygon.size() < 3) continue;
      SatellitePair pair;
      pair.first = a;
      pair.second = b;
      // The model is moved from here, so its ratio and its area have to be read before this line.
      pair.stereo = std::make_shared<const pg::StereoPair>(std::move(*model));
      pair.polygon = std::move(polygon);
      pair.height = h;
      pair.halfRange = halfRange;
      pairs.push_back(std::move(pair));
    }
  }
  return pairs;
}

int RoundUpTo16(double x) {
  constexpr double kLargest = 1 << 26;
  // Negated so that NaN takes this branch too. Above it, 17 gives 32; the minimum is taken before
  // the cast because an infinite value cannot be converted to int.
  if (!(x > 16)) return 16;
  return 16 * static_cast<int>(std::ceil(std::min(x, kLargest) / 16));
}

void NarrowHeightRange(std::vector<double> heights, double* low, double* high) {
  if (heights.size() <= 200) return;
  std::sort(heights.begin(), heights.end());
  const size_t n = heights.size();
  // With 1000 heights these are the elements 20 and 979. If they are 100 and 140 m, the margin is
  // 20 m and the range becomes 80 to 160 m, cut to the incoming limits.
  const double lo = heights[n / 50], hi = heights[n - n / 50 - 1];
  const double margin = std::max((hi - lo) * 0.5, 15.0);
  *low = std::max(lo - margin, *low);
  *high = std::min(hi + margin, *high);
}

PairRaster BuildPairRaster(const pg::StereoPair& model, const SceneLevel& left, const SceneLevel& right, double minX,
                           double minY, double maxX, double maxY, double step, int disparities, double offset,
                           unsigned threads) {
  PairRaster r;
  r.originX = minX;
  r.originY = minY;
  r.step = step;
  r.offset = offset;
  r.disparities = disparities;
  // Also catches the inverted box (1e300 to -1e300) that the caller holds when no polygon vertex
  // could be projected.
  if (!(maxX >= minX && maxY >= minY && step > 0) || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY)) {
    return r;
  }
  // Kept in double until the size check has passed, so a huge box cannot overflow an int. A 10000
  // x 8000 box at step 2 with 128 disparities gives 5128 x 4000.
  const double columns = disparities + std::ceil((maxX - minX) / step), rows = std::ceil((maxY - minY) / step);
  if (columns * rows > kMaxRasterPixels) return r;
  r.columns = static_cast<int>(columns);
  r.rows = static_cast<int>(rows);
  const size_t size = static_cast<size_t>(r.columns) * r.rows;
  r.left.assign(size, 0);
  r.right.assign(size, 0);
  r.valid.assign(size, 0);
  r.leftValid.assign(size, 0);
  r.rightValid.assign(size, 0);
  // A negative value means no sample. Grey 0 is a legal value, which is why the flags are stored
  // apart from the pixels.
  auto sample = [&](int eye, const SceneLevel& scene, double x, double y) {
    const std::optional<pg::Vec2> source = model.EpipolarToSource(eye, {x, y});
    return source ? scene.SampleLevel0(source->x, source->y) : -1.0;
  };
  // Each row writes only its own slice of the byte vectors, so the threads need no lock.
  base::ParallelFor(static_cast<size_t>(r.rows), threads, [&](size_t row) {
    const double y = static_cast<double>(row) * step + minY;
    const size_t base = row * static_cast<size_t>(r.columns);
    for (int c = 0; c < r.columns; ++c) {
      const double x = (c - disparities) * step + minX;
      const double a = sample(0, left, x, y);
      // Shifting the right scene by the offset makes left column c and right column c - d differ
      // by d x step + offset in epipolar x.
      const double b = sample(1, right, x - offset, y);
      if (a >= 0) r.left[base + c] = static_cast<uint8_t>(std::min(255.0, a + 0.5));
      if (b >= 0) r.right[base + c] = static_cast<uint8_t>(std::min(255.0, b + 0.5));
      r.leftValid[base + c] = a >= 0 ? 1 : 0;
      r.rightValid[base + c] = b >= 0 ? 1 : 0;
      r.valid[base + c] = a >= 0 && b >= 0 ? 1 : 0;
    }
  });
  return r;
}

bool MatchPairRaster(const PairRaster& raster, int count, bool useGpu, std::vector<int16_t>& out,
                     std::string* deviceText, std::string* gpuError, unsigned threads) {
  const size_t size = static_cast<size_t>(raster.columns) * raster.rows;
  // -16 is one whole disparity below zero, the value OpenCV's matcher also gives unmatched pixels
  // when its minimum disparity is 0.
  out.assign(size, -16);
  // A raster no wider than the search has no column past the leading band, so it counts as matched
  // with every pixel empty.
  if (size == 0 || raster.columns <= count) {
    if (deviceText) *deviceText = "CPU";
    return true;
  }
  const SgmParams params = SatelliteSgmParams(count);
  bool matched = false;
  if (useGpu && GpuSgm::Instance().Init(nullptr)) {
    std::string error;
    if (GpuSgm::Instance().Match(raster.left.data(), raster.right.data(), raster.columns, raster.rows, params,
                                 out.data(), &error, nullptr)) {
      matched = true;
      if (deviceText) *deviceText = "GPU: " + GpuSgm::Instance().DeviceLabel();
    } else if (gpuError) {
      *gpuError = "GPU: " + error;
    }
  }
  // Also reached after a failed GPU run; the copy below then overwrites whatever that run left in
  // out.
  if (!matched) {
    // OpenCV's semi-global block matcher in its three-way mode, without a
    // speckle window of its own: the filters below are the pass's. Its
    // threads are the run's while it matches.
    const int threadsBefore = cv::getNumThreads();
    // OpenCV's thread count is global to the process, hence the restore after matching.
    if (threads > 0) cv::setNumThreads(static_cast<int>(threads));
    const cv::Mat left(raster.rows, raster.columns, CV_8UC1, const_cast<uint8_t*>(raster.left.data()));
    const cv::Mat right(raster.rows, raster.columns, CV_8UC1, const_cast<uint8_t*>(raster.right.data()));
    cv::Mat result;
    cv::StereoSGBM::create(0, count, params.blockSize, params.p1, params.p2, params.disp12MaxDiff,
                           params.preFilterCap, params.uniquenessRatio, 0, 0, cv::StereoSGBM::MODE_SGBM_3WAY)
        ->compute(left, right, result);
    if (threads > 0) cv::setNumThreads(threadsBefore);
    // This header wraps out's own memory. Size and type equal the result's, so copyTo fills it in
    // place instead of allocating a new buffer.
    cv::Mat disparity(raster.rows, raster.columns, CV_16SC1, out.data());
    result.copyTo(disparity);
    if (deviceText) *deviceText = "CPU";
  }
  FilterDisparities(out.data(), raster.columns, raster.rows, 100, 32, threads);
  // A raster made without the per-scene flags is taken as sampled throughout.
  if (raster.leftValid.size() == size && raster.rightValid.size() == size) {
    // The window half sizes come from the same blockSize as the matching, so the dropped margin
    // follows a change of it.
    DropDisparitiesOffValid(out.data(), raster.leftValid.data(), raster.rightValid.data(), raster.columns,
                            raster.rows, SgmCostHalfWidth(params.blockSize, false),
                            SgmCostHalfHeight(params.blockSize, false));
    // What the drop cut off from its region at a scene's end is a speckle of
    // its own now, and goes as one.
    FilterSpeckles(out.data(), raster.columns, raster.rows, -16, 100, 32, threads);
  }
  return true;
}

PairMatchResult MatchSatellitePair(const SatellitePair& pair, int leftImage, int rightImage, SceneLevelCache& coarse,
                                   SceneLevelCache& matching, int level, bool useGpu, int cellFactor,
                                   const pg::Polygon& area, DenseReport& report, unsigned threads) {
  PairMatchResult result;
  const pg::StereoPair& model = *pair.stereo;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const pg::Vec2& v : pair.polygon) {
    if (const std::optional<pg::Vec2> e = model.ProjectGround(0, {v.x, v.y, pair.height})) {
      minX = std::min(minX, e->x);
      minY = std::min(minY, e->y);
      maxX = std::max(maxX, e->x);
      maxY = std::max(maxY, e->y);
    }
  }
  double low = pair.height - pair.halfRange, high = pair.height + pair.halfRange;
  // Pixels of parallax per metre of height: a ratio of 0.4 and a 0.5 m ground pixel give 0.8.
  const double ppm = model.baseToHeight / model.groundPixel;
  auto scenes = [&](SceneLevelCache& cache, int at, const SceneLevel** l, const SceneLevel** r) {
    *l = cache.Get(leftImage, at);
    *r = *l ? cache.Get(rightImage, at) : nullptr;
    if (!*r) result.error = cache.Error();
    return *r != nullptr;
  };
  // Inverse of the offset formula. With ppm 0.8 and low 100 m under the reference, offset is -80;
  // at step 8, d16 = 160 is 10 disparities or 80 pixels, which lands on the reference height.
  auto heightOf = [&](int d16, double step, double offset) {
    return (d16 / 16.0 * step + offset) / ppm + pair.height;
  };

  // Coarse pass: a few levels up, over the whole search range.
  {
    const int c = std::min(level + 3, 5);
    const SceneLevel *l = nullptr, *r = nullptr;
    if (!scenes(coarse, c, &l, &r)) return result;
    const double step = std::ldexp(1.0, c);
    const double offset = (low - pair.height) * ppm;
    // A 600 m range at ppm 0.8 and step 8 needs 60 disparities: rounded to 64, plus 16 spare,
    // makes 80.
    const int count = std::min(RoundUpTo16((high - low) * ppm / step) + 16, kMaxDisparities);
    const PairRaster raster = BuildPairRaster(model, *l, *r, minX, minY, maxX, maxY, step, count, offset, threads);
    std::vector<int16_t> disparity;
    // No device or error text is asked for here, so the report describes the matching pass alone.
    MatchPairRaster(raster, count, useGpu, disparity, nullptr, nullptr, threads);
    std::vector<double> heights;
    for (int row = 0; row < raster.rows; ++row) {
      // Columns before count are the extra band west of the box, there only to give the search
      // room.
      for (int col = count; col < raster.columns; ++col) {
        const size_t at = static_cast<size_t>(row) * raster.columns + col;
        if (disparity[at] >= 0 && raster.valid[at]) heights.push_back(heightOf(disparity[at], step, offset));
      }
    }
    NarrowHeightRange(std::move(heights), &low, &high);
  }

  // Matching pass.
  const SceneLevel *l = nullptr, *r = nullptr;
  if (!scenes(matching, level, &l, &r)) return result;
  const double step = cellFactor;
  // Must be recomputed from the narrowed low; the coarse offset would shift every height.
  const double offset = (low - pair.height) * ppm;
  int count = RoundUpTo16((high - low) * ppm / step) + 16;
  // Disparity 0 stays at low, so the cap shortens the range from the top: at ppm 0.8 and step 1,
  // 1024 disparities span 1280 m.
  if (count > kMaxDisparities) {
    count = kMaxDisparities;
    ++report.clampedPairs;
  }
  const PairRaster raster = BuildPairRaster(model, *l, *r, minX, minY, maxX, maxY, step, count, offset, threads);
  std::vector<int16_t> disparity;
  std::string gpuError;
  MatchPairRaster(raster, count, useGpu, disparity, &report.sgmDevice, &gpuError, threads);
  if (!gpuError.empty() && report.gpuError.empty()) report.gpuError = gpuError;
  ++report.sgmPairs;
  // Without the maximum, a refused raster with 0 columns would give a negative width.
  report.matchedMpx += static_cast<double>(std::max(0, raster.columns - count)) * raster.rows / 1e6;

  // Points, row by row; the rows are joined in order so the cloud does not
  // depend on the scheduling.
  std::vector<std::vector<DensePoint>> rows(static_cast<size_t>(raster.rows));
  base::ParallelFor(rows.size(), threads, [&](size_t row) {
    std::vector<DensePoint>& list = rows[row];
    const double y = static_cast<double>(row) * step + raster.originY;
    for (int col = count; col < raster.columns; ++col) {
      const size_t at = row * static_cast<size_t>(raster.columns) + col;
      const int d = disparity[at];
      if (d < 0 || !raster.valid[at]) continue;
      const double leftX = (col - count) * step + raster.originX;
      // At step 2 and offset -80, d = 40 is 2.5 disparities, so rightX is leftX + 75.
      const double rightX = leftX - (d / 16.0 * step + offset);
      const std::optional<pg::Vec3> g = model.ModelPoint({leftX, y}, rightX);
      // Allows 5 m beyond the searched range; the negated form also drops a height that is not a
      // number.
      if (!g || !(g->z >= low - 5 && g->z <= high + 5)) continue;
      if (!pg::PolygonContains(pair.polygon, {g->x, g->y})) continue;
      if (!area.empty() && !AreaContains(area, g->x, g->y)) continue;
      DensePoint p;
      p.x = g->x;
      p.y = g->y;
      p.z = g->z;
      p.red = p.green = p.blue = raster.left[at];
      p.rays = 2;
      p.image = static_cast<uint16_t>(leftImage);
      list.push_back(p);
    }
  });
  size_t total = 0;
  for (const auto& list : rows) total += list.size();
  result.points.reserve(total);
  for (auto& list : rows) result.points.insert(result.points.end(), list.begin(), list.end());
  result.low = low;
  result.high = high;
  result.disparities = count;
  // Success means both scene levels were read at both passes; the point list may still be empty.
  result.ok = true;
  return result;
}

}  // namespace lumetra::dense
