// densor's semi-global matcher against OpenCV's StereoSGBM on the Middlebury
// "Aloe" pair that Debian's opencv-doc ships, one thread and all threads.
//
//   build/bench/densor_bench
//
// The ground truth aloeGT.png is at the images' own size (1282 x 1110) and
// holds the disparity in whole pixels, 0 where unknown (OpenCV's readGT reads
// it the same way, then scales by 16). A pixel is bad when the truth is known
// and the matcher has no value there or differs by more than 1 px. Both
// matchers search disparities 0 .. n-1 with the same n (the truth's largest
// disparity rounded up to 16), the same window, penalties, uniqueness,
// left-right tolerance and speckle filter; OpenCV runs in its three-path mode.
// Counters: bad (percent of known truth pixels), invalid (percent without a
// value).
// OursBand: the band form (32 disparities per pixel around a guide from the
// truth) on one thread, as the coarse-to-fine road matches each pair.
//
// LUMETRA_ALOE_DIR overrides /usr/share/doc/opencv-doc/examples/data.
// LUMETRA_BENCH_DUMP names a folder where each case writes the disparities it
// scored (int16 x 16, row-major, the images' grid), one raw file per case, so
// that two builds can be compared value for value.
//
// DenseBlock: the dense build of a synthetic strip of 50 images (640 x 480,
// 0.4 m pixels, level 1) against the terrain it was rendered from: median and
// 95th percentile of the cloud's height error, completeness of the surface
// model over the cells two images see, and the peak resident memory of the
// build (the process's high-water mark is reset just before it). DensePlan:
// the plan of a 1,000-image block (40 strips of 25), time and memory.
// Block data goes to $LUMETRA_BENCH_DATA/densor (default /tmp/lumetra-bench-densor).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/resource_usage.h"
#include "bench/bench_data.h"
#include "synthetic_project.h"
#include "tools/densor/build/dense_build.h"
#include "tools/densor/build/terrain_check.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/matching/sgm_band.h"

namespace {

using namespace lumetra;
namespace fs = std::filesystem;

struct Aloe {
  cv::Mat left, right, truth;
  int disparities = 0;
  bool ok = false;
};

const Aloe& TheAloe() {
  static const Aloe aloe = [] {
    Aloe a;
    const char* v = std::getenv("LUMETRA_ALOE_DIR");
    const std::string dir = v && *v ? v : "/usr/share/doc/opencv-doc/examples/data";
    a.left = cv::imread(dir + "/aloeL.jpg", cv::IMREAD_GRAYSCALE);
    a.right = cv::imread(dir + "/aloeR.jpg", cv::IMREAD_GRAYSCALE);
    a.truth = cv::imread(dir + "/aloeGT.png", cv::IMREAD_GRAYSCALE);
    if (a.left.empty() || a.right.empty() || a.truth.empty() || a.truth.size() != a.left.size()) return a;
    double low = 0, high = 0;
    cv::minMaxLoc(a.truth, &low, &high, nullptr, nullptr, a.truth > 0);
    a.disparities = (static_cast<int>(high) + 1 + 15) / 16 * 16;
    std::fprintf(stderr, "aloe: %d x %d, truth disparities %.0f .. %.0f px, %d known pixels; n = %d\n", a.left.cols,
                 a.left.rows, low, high, cv::countNonZero(a.truth), a.disparities);
    a.ok = true;
    return a;
  }();
  return aloe;
}

constexpr int kBlock = 5;

// The pair as the dense build's epipolar raster holds it: n columns of room
// left of the images (grey 0, no sample), so every pixel has its whole range.
struct Raster {
  cv::Mat left, right;
  int room = 0;
};

Raster MakeRaster(const Aloe& a, bool padded) {
  Raster r;
  r.room = padded ? a.disparities : 0;
  cv::copyMakeBorder(a.left, r.left, 0, 0, r.room, 0, cv::BORDER_CONSTANT, 0);
  cv::copyMakeBorder(a.right, r.right, 0, 0, r.room, 0, cv::BORDER_CONSTANT, 0);
  return r;
}

// Back to the image grid; a disparity whose right pixel falls into the room
// has no value (it matched no image sample).
cv::Mat Crop(const cv::Mat& disparity16, int room) {
  cv::Mat out = disparity16.colRange(room, disparity16.cols).clone();
  if (room == 0) return out;
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      int16_t& d = out.at<int16_t>(y, x);
      if (d >= 0 && x - static_cast<int>(std::lround(d / 16.0)) < 0) d = -16;
    }
  }
  return out;
}

// `label` names the case's dump file.
void Score(benchmark::State& state, const cv::Mat& disparity16, const std::string& label) {
  const Aloe& a = TheAloe();
  if (const char* dump = std::getenv("LUMETRA_BENCH_DUMP"); dump && *dump) {
    const fs::path file = fs::path(dump) / (label + ".raw");
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
      for (int y = 0; y < disparity16.rows; ++y) std::fwrite(disparity16.ptr<int16_t>(y), 2, disparity16.cols, f);
      std::fclose(f);
    }
  }
  int64_t known = 0, bad = 0, none = 0;
  for (int y = 0; y < a.truth.rows; ++y) {
    for (int x = 0; x < a.truth.cols; ++x) {
      const int t = a.truth.at<uint8_t>(y, x);
      if (t == 0) continue;
      ++known;
      const int d = disparity16.at<int16_t>(y, x);
      if (d < 0) {
        ++none;
        ++bad;
      } else if (std::abs(d / 16.0 - t) > 1.0) {
        ++bad;
      }
    }
  }
  state.counters["bad"] = 100.0 * bad / std::max<int64_t>(1, known);
  state.counters["invalid"] = 100.0 * none / std::max<int64_t>(1, known);
}

void Ours(benchmark::State& state, bool census) {
  const Aloe& a = TheAloe();
  if (!a.ok) {
    state.SkipWithError("aloe pair not found (apt-get install opencv-doc)");
    return;
  }
  const unsigned threads = static_cast<unsigned>(state.range(0));
  const Raster r = MakeRaster(a, state.range(1) != 0);
  const int n = a.disparities;
  dense::SgmParams p;
  p.numDisparities = n;
  p.blockSize = kBlock;
  p.p1 = census ? 448 : 8 * kBlock * kBlock;
  p.p2 = census ? 1600 : 32 * kBlock * kBlock;
  p.useCensus = census;
  const std::vector<int16_t> band(static_cast<size_t>(r.left.cols - (n - 1)) * r.left.rows, 0);
  cv::Mat out(r.left.size(), CV_16S);
  for (auto _ : state) {
    dense::SgmBandMatchParallel(r.left.data, r.right.data, r.left.cols, r.left.rows, n - 1, band.data(), p,
                                out.ptr<int16_t>(), threads);
    dense::FilterDisparities(out.ptr<int16_t>(), out.cols, out.rows, 100, 32, threads);
  }
  Score(state, Crop(out, r.room),
        std::string(census ? "census" : "bt") + "_threads" + std::to_string(threads) + "_room" +
            std::to_string(state.range(1)));
}

// The band form that the dense build's coarse-to-fine road runs on one
// thread per pair: bands of 32 around a guide from the ground truth, taken
// per 2 x 2 block as a coarser level gives it (an unknown block takes its
// left neighbour's), on the epipolar raster form.
void OursBand(benchmark::State& state) {
  const Aloe& a = TheAloe();
  if (!a.ok) {
    state.SkipWithError("aloe pair not found (apt-get install opencv-doc)");
    return;
  }
  const Raster r = MakeRaster(a, true);
  const int n = 32, w = a.left.cols, h = a.left.rows;
  std::vector<int16_t> band(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    int guide = 0;
    for (int x = 0; x < w; ++x) {
      const int t = a.truth.at<uint8_t>(y / 2 * 2, x / 2 * 2);
      if (t > 0) guide = t;
      band[static_cast<size_t>(y) * w + x] = static_cast<int16_t>(std::clamp(guide - n / 2, 0, r.room - n));
    }
  }
  dense::SgmParams p;
  p.numDisparities = n;
  p.blockSize = kBlock;
  p.p1 = 8 * kBlock * kBlock;
  p.p2 = 32 * kBlock * kBlock;
  cv::Mat out(r.left.size(), CV_16S);
  for (auto _ : state) {
    dense::SgmBandMatch(r.left.data, r.right.data, r.left.cols, r.left.rows, r.room, band.data(), p,
                        out.ptr<int16_t>());
    dense::FilterDisparities(out.ptr<int16_t>(), out.cols, out.rows, 100, 32);
  }
  Score(state, Crop(out, r.room), "band");
}

void OpenCv(benchmark::State& state) {
  const Aloe& a = TheAloe();
  if (!a.ok) {
    state.SkipWithError("aloe pair not found (apt-get install opencv-doc)");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  const Raster r = MakeRaster(a, state.range(1) != 0);
  const int previous = cv::getNumThreads();
  cv::setNumThreads(threads);
  auto sgbm = cv::StereoSGBM::create(0, a.disparities, kBlock, 8 * kBlock * kBlock, 32 * kBlock * kBlock, 1, 63, 10,
                                     100, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
  cv::Mat out;
  for (auto _ : state) sgbm->compute(r.left, r.right, out);
  cv::setNumThreads(previous);
  Score(state, Crop(out, r.room), "opencv_threads" + std::to_string(threads) + "_room" + std::to_string(state.range(1)));
}

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Arguments: threads, room (0: the bare images, 1: the epipolar raster form).
void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "room"});
  for (int room : {0, 1}) {
    for (int threads : {1, 4, AllThreads()}) b->Args({threads, room});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

fs::path BenchFolder() { return bench::BenchDataFolder("/tmp/lumetra-bench-densor") / "densor"; }

void DenseBlock(benchmark::State& state) {
  synthetic::SyntheticOptions o;
  o.imageCount = 50;
  o.widthPx = 640;
  o.heightPx = 480;
  o.overlap = 0.75;  // base over height about 0.5: neighbours along the strip are stereo partners
  o.distortion = false;
  o.tiledPyramid = true;
  o.supersampling = 1;
  std::string error;
  const fs::path folder = BenchFolder() / "block50";
  auto project = synthetic::MakeSyntheticProject(folder / "project", o, &error);
  if (!project) {
    state.SkipWithError(error.c_str());
    return;
  }
  dense::DenseOptions options;
  options.level = 1;
  options.resume = false;
  options.ortho = false;
  options.mode3d = state.range(0) != 0;  // 1: the same block paired by its tie points
  dense::DenseReport report;
  double peak = 0;
  for (auto _ : state) {
    base::ResetPeakResident();
    report = dense::BuildDense(project->block, nullptr, folder / "out", options, {}, nullptr);
    peak = base::HighWaterResidentBytes();
  }
  if (!report.ok) {
    state.SkipWithError(report.message.c_str());
    return;
  }
  const dense::TerrainFigures f =
      dense::CompareWithTerrain(folder / "out" / "cloud.las", folder / "out" / "dsm.tif", project->block,
                                [&](double x, double y) { return project->terrain.Height(x, y); });
  state.counters["median_m"] = f.median;
  state.counters["p95_m"] = f.p95;
  state.counters["complete"] = 100.0 * f.Completeness();
  state.counters["dsm_rmse_m"] = f.dsmRmse;
  state.counters["dsm_p95_m"] = f.dsmP95;
  // Every filled cell, out to the edge of the coverage.
  state.counters["dsm_all_rmse_m"] = f.allRmse;
  state.counters["dsm_all_max_m"] = f.allMax;
  state.counters["dsm_cells_over_1m"] = static_cast<double>(f.cellsOverOneMetre);
  state.counters["points"] = static_cast<double>(report.points);
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["gsd_m"] = report.gsd;
}

void DensePlanOf1000(benchmark::State& state) {
  // One camera and pose pattern from a small synthetic pair, repeated over 40 x 25 stations.
  synthetic::SyntheticOptions o;
  o.imageCount = 2;
  o.distortion = false;
  std::string error;
  auto project = synthetic::MakeSyntheticProject(BenchFolder() / "pattern", o, &error);
  if (!project) {
    state.SkipWithError(error.c_str());
    return;
  }
  pg::PhotoBlock block = project->block;
  const pg::BlockImage first = block.images[0];
  const pg::Vec3 step = block.images[1].pose.center - first.pose.center;
  const double across = 1.5 * pg::Length(step);
  block.images.clear();
  for (int strip = 0; strip < 40; ++strip) {
    for (int k = 0; k < 25; ++k) {
      pg::BlockImage image = first;
      image.label = "S" + std::to_string(strip) + "_" + std::to_string(k);
      image.pose.center = first.pose.center + step * k + pg::Vec3{across, 0, 0} * strip;
      block.images.push_back(image);
    }
  }
  const dense::Range ground{project->terrain.baseZ, project->terrain.baseZ - 6, project->terrain.baseZ + 6};
  dense::DensePlan plan;
  double peak = 0;
  for (auto _ : state) {
    base::ResetPeakResident();
    const std::vector<int> usable = dense::UsableImages(block, {});
    plan = dense::PlanDense(block, usable, ground, 3, 8, 1);
    peak = base::HighWaterResidentBytes();
  }
  double partners = 0, bytes = sizeof plan;
  for (const auto& record : plan.images) {
    partners += static_cast<double>(record.partners.size());
    bytes += sizeof record + (record.partners.capacity() + record.neighbours.capacity()) * sizeof(int);
  }
  state.counters["plan_KB"] = bytes / 1e3;
  state.counters["images"] = static_cast<double>(plan.images.size());
  state.counters["partners"] = partners / std::max<size_t>(1, plan.images.size());
  state.counters["tiles"] = plan.tileColumns * plan.tileRows;
  state.counters["peak_MB"] = peak / 1e6;
}

BENCHMARK(DensePlanOf1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DenseBlock)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_CAPTURE(Ours, bt, false)->Apply(Cases);
BENCHMARK_CAPTURE(Ours, census, true)->Apply(Cases);
BENCHMARK(OpenCv)->Apply(Cases);
BENCHMARK(OursBand)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
