// densor's multi-view PatchMatch on the processor, one thread and all threads.
//
//   build/bench/densor_patchmatch_bench
//
// PatchMatchAloe: the Middlebury "Aloe" pair of Debian's opencv-doc as a
// two-view PatchMatch (left reference, right source, a rectified pair of
// focal 1000 and base 1, depths for disparities 1 .. n). Its ground truth
// aloeGT.png holds whole-pixel disparities, 0 where unknown; a pixel is bad
// when the truth is known and the matcher has no depth there or its disparity
// differs by more than 1 px. The photometric pass runs 4 iterations.
// Counters: bad, invalid (percent of known truth pixels), s_per_mpx.
//
// PatchMatchPlane: a rendered slanted plane (z = 10 + 0.15 x, value-noise
// texture) seen by a reference and two sources, 640 x 480; the photometric
// pass (4 iterations) then the geometric pass (2 iterations) against the
// sources' true depths. Counters: medianError and p90Error (relative depth
// error of the accepted pixels), accepted (share of pixels), s_per_mpx.
//
// LUMETRA_ALOE_DIR overrides /usr/share/doc/opencv-doc/examples/data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tools/densor/matching/patchmatch_kernels.h"
#include "tools/densor/matching/patchmatch_run.h"

namespace {

using namespace lumetra::dense;

PmCamera Camera(int width, int height, float focal, std::array<float, 3> centre) {
  PmCamera c;
  c.fx = c.fy = focal;
  c.cx = (width - 1) / 2.0f;
  c.cy = (height - 1) / 2.0f;
  c.width = static_cast<float>(width);
  c.height = static_cast<float>(height);
  for (int i = 0; i < 3; ++i) c.t[i] = -centre[i];
  return c;
}

void PatchMatchAloe(benchmark::State& state) {
  const char* v = std::getenv("LUMETRA_ALOE_DIR");
  const std::string dir = v && *v ? v : "/usr/share/doc/opencv-doc/examples/data";
  const cv::Mat left = cv::imread(dir + "/aloeL.jpg", cv::IMREAD_GRAYSCALE);
  const cv::Mat right = cv::imread(dir + "/aloeR.jpg", cv::IMREAD_GRAYSCALE);
  const cv::Mat truth = cv::imread(dir + "/aloeGT.png", cv::IMREAD_GRAYSCALE);
  if (left.empty() || right.empty() || truth.empty() || left.size() != truth.size()) {
    state.SkipWithError("aloe pair not found (apt-get install opencv-doc)");
    return;
  }
  double maxDisparity = 0;
  cv::minMaxLoc(truth, nullptr, &maxDisparity);
  const int n = (static_cast<int>(maxDisparity) + 16) / 16 * 16;
  const int W = left.cols, H = left.rows;
  const float focal = 1000;
  const std::vector<PmCamera> views{Camera(W, H, focal, {0, 0, 0}), Camera(W, H, focal, {1, 0, 0})};
  const std::vector<PmImage> images{{W, H, left.data, nullptr}, {W, H, right.data, nullptr}};
  PmPassOptions pass;
  pass.iterations = 4;
  PmResult result;
  std::string message;
  const unsigned threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    if (!RunPmKernelsOnCpu(views, images, focal / n, focal, pass, false, nullptr, result, &message, threads)) {
      state.SkipWithError(message.c_str());
      return;
    }
  }
  int64_t known = 0, bad = 0, none = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int t = truth.at<uint8_t>(y, x);
      if (t == 0) continue;
      ++known;
      const float depth = result.depth[static_cast<size_t>(y) * W + x];
      if (!(depth > 0)) {
        ++none;
        ++bad;
      } else if (std::fabs(focal / depth - t) > 1.0f) {
        ++bad;
      }
    }
  }
  state.counters["bad"] = 100.0 * bad / std::max<int64_t>(1, known);
  state.counters["invalid"] = 100.0 * none / std::max<int64_t>(1, known);
  state.counters["s_per_mpx"] = result.milliseconds / 1000.0 / (W * H / 1e6);
}

float Noise(double x, double y) {
  const double gx = x / 0.03, gy = y / 0.03;
  const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  auto value = [](int a, int b) {
    return static_cast<float>(PmHash(static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u) &
                              0xFFFF) /
           65535.0f;
  };
  const float fx = static_cast<float>(gx - ix), fy = static_cast<float>(gy - iy);
  const float top = value(ix, iy) + fx * (value(ix + 1, iy) - value(ix, iy));
  const float bottom = value(ix, iy + 1) + fx * (value(ix + 1, iy + 1) - value(ix, iy + 1));
  return top + fy * (bottom - top);
}

void PatchMatchPlane(benchmark::State& state) {
  const int W = 640, H = 480;
  const float focal = 640, slope = 0.15f, distance = 10;
  const std::vector<std::array<float, 3>> centres{{0, 0, 0}, {1.5f, 0, 0}, {-1.5f, 0, 0.3f}};
  std::vector<PmCamera> views;
  std::vector<std::vector<uint8_t>> grey;
  std::vector<std::vector<float>> depth;
  for (const auto& c : centres) {
    views.push_back(Camera(W, H, focal, c));
    std::vector<uint8_t> g(static_cast<size_t>(W) * H);
    std::vector<float> d(g.size());
    for (int v = 0; v < H; ++v) {
      for (int u = 0; u < W; ++u) {
        const double rx = (u - views.back().cx) / focal, ry = (v - views.back().cy) / focal;
        const double s = (distance - c[2] + slope * c[0]) / (1 - slope * rx);
        const double x = c[0] + s * rx, y = c[1] + s * ry;
        g[static_cast<size_t>(v) * W + u] =
            static_cast<uint8_t>(std::lround(30 + 190 * (0.7f * Noise(x, y) + 0.3f * Noise(x * 0.37 + 5, y * 0.37))));
        d[static_cast<size_t>(v) * W + u] = static_cast<float>(s);
      }
    }
    grey.push_back(std::move(g));
    depth.push_back(std::move(d));
  }
  std::vector<PmImage> images;
  for (size_t i = 0; i < views.size(); ++i) images.push_back({W, H, grey[i].data(), i > 0 ? depth[i].data() : nullptr});
  const unsigned threads = static_cast<unsigned>(state.range(0));
  PmPassOptions pass;
  PmResult photometric, geometric;
  std::string message;
  double seconds = 0;
  for (auto _ : state) {
    pass.seed = 1;
    if (!RunPmKernelsOnCpu(views, images, 5, 20, pass, false, nullptr, photometric, &message, threads)) {
      state.SkipWithError(message.c_str());
      return;
    }
    const std::vector<float> start = DepthsToHypotheses(photometric.hypothesisDepth, W, H, views[0]);
    pass.seed = 104730;
    if (!RunPmKernelsOnCpu(views, images, 5, 20, pass, true, &start, geometric, &message, threads)) {
      state.SkipWithError(message.c_str());
      return;
    }
    seconds = (photometric.milliseconds + geometric.milliseconds) / 1000.0;
  }
  std::vector<double> errors;
  for (size_t i = 0; i < geometric.depth.size(); ++i) {
    if (geometric.depth[i] > 0) errors.push_back(std::fabs(geometric.depth[i] - depth[0][i]) / depth[0][i]);
  }
  std::sort(errors.begin(), errors.end());
  state.counters["accepted"] = static_cast<double>(errors.size()) / geometric.depth.size();
  state.counters["medianError"] = errors.empty() ? 1.0 : errors[errors.size() / 2];
  state.counters["p90Error"] = errors.empty() ? 1.0 : errors[errors.size() * 9 / 10];
  state.counters["s_per_mpx"] = seconds / (W * H / 1e6);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads"});
  for (int t : {1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) b->Arg(t);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(PatchMatchAloe)->Apply(Threads);
BENCHMARK(PatchMatchPlane)->Apply(Threads);

}  // namespace

