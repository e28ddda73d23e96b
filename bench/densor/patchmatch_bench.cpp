// densor's multi-view PatchMatch on the processor, one thread and all threads.
//
//   build/bench/densor_patchmatch_bench
//
// PatchMatchAloe: the Middlebury "Aloe" pair of Debian's opencv-doc as a
// two-view PatchMatch (left reference, right source, a rectified pair of
// focal 1000 and base 1, depths for disparities 1 .. n). Its ground truth
// aloeGT.png holds whole-pixel disparities, 0 where unknown; a pixel is bad
// when the truth is known and the matcher has no depth there or its disparity
// differs by more than 1 px. The photometric pass runs 4 iterations; with
// levels 1 it runs as the dense run's default pyramid does (see below).
// Counters: bad, invalid (percent of known truth pixels), s_per_mpx.
//
// PatchMatchPlane: a rendered slanted plane (z = 10 + 0.15 x, value-noise
// texture) seen by a reference and two sources, 640 x 480; the photometric
// pass (4 iterations) then the geometric pass (2 iterations) against the
// sources' true depths. Counters: medianError and p90Error (relative depth
// error of the accepted pixels), accepted (share of pixels), s_per_mpx.
//
// PatchMatchBerlin: the three OpenSfM "berlin" phone photographs of
// ../shared/data/photos/opensfm_berlin (3264 x 2448), a quarter of their
// size, distortion removed with OpenCV from the camera of OpenSfM's
// reconstruction_example.json; image 01 is the reference, 02 and 03 the
// sources, posed by that reconstruction. Its 3D points (1430, OpenSfM's own
// solution, not survey truth: SOURCES.md) seen by 01 are the check: pointsSeen
// (points projecting into 01), measured (share of them with a depth),
// medianError (relative depth error), within5 (share within 5 %).
//
// LUMETRA_ALOE_DIR overrides /usr/share/doc/opencv-doc/examples/data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include "base/json.h"

#include <fstream>

#include "shared_data.h"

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

// levels 0: the photometric pass at full size only; 1: as the dense run
// takes an image by default, the pass at half size first (4 iterations), then
// at full size from its depths (2 iterations), the pixels left empty filled
// from the half-size result.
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
  const bool levels = state.range(1) != 0;
  const std::vector<PmCamera> views{Camera(W, H, focal, {0, 0, 0}), Camera(W, H, focal, {1, 0, 0})};
  const std::vector<PmImage> images{{W, H, left.data, nullptr}, {W, H, right.data, nullptr}};
  cv::Mat halfLeft, halfRight;
  cv::resize(left, halfLeft, cv::Size((W + 1) / 2, (H + 1) / 2), 0, 0, cv::INTER_AREA);
  cv::resize(right, halfRight, halfLeft.size(), 0, 0, cv::INTER_AREA);
  const int w = halfLeft.cols, h = halfLeft.rows;
  const std::vector<PmCamera> halfViews{Camera(w, h, focal * w / W, {0, 0, 0}), Camera(w, h, focal * w / W, {1, 0, 0})};
  const std::vector<PmImage> halfImages{{w, h, halfLeft.data, nullptr}, {w, h, halfRight.data, nullptr}};
  PmPassOptions pass;
  pass.iterations = 4;
  PmResult result, coarse;
  std::string message;
  double milliseconds = 0;
  const unsigned threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    milliseconds = 0;
    std::vector<float> start;
    if (levels) {
      if (!RunPmKernelsOnCpu(halfViews, halfImages, focal / n, focal, pass, false, nullptr, coarse, &message,
                             threads)) {
        state.SkipWithError(message.c_str());
        return;
      }
      milliseconds += coarse.milliseconds;
      start = DepthsToHypotheses(ResampleDepthGrid(coarse.hypothesisDepth, w, h, W, H), W, H, views[0]);
    }
    PmPassOptions fine = pass;
    if (levels) fine.iterations = 2;
    if (!RunPmKernelsOnCpu(views, images, focal / n, focal, fine, false, levels ? &start : nullptr, result, &message,
                           threads)) {
      state.SkipWithError(message.c_str());
      return;
    }
    milliseconds += result.milliseconds;
    if (levels) {
      const std::vector<float> fill = ResampleDepthGrid(coarse.depth, w, h, W, H);
      for (size_t i = 0; i < result.depth.size(); ++i) {
        if (!(result.depth[i] > 0) && fill[i] > 0) result.depth[i] = fill[i];
      }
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
  state.counters["s_per_mpx"] = milliseconds / 1000.0 / (W * H / 1e6);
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

void PatchMatchBerlin(benchmark::State& state) {
  const std::filesystem::path folder = lumetra::testing::SharedFile("data/photos/opensfm_berlin");
  if (folder.empty()) {
    state.SkipWithError("../shared/data/photos/opensfm_berlin not found");
    return;
  }
  std::ifstream in(folder / "reconstruction_example.json");
  const nlohmann::json reconstruction = nlohmann::json::parse(in, nullptr, false);
  if (reconstruction.is_discarded() || !reconstruction.is_array() || reconstruction.empty()) {
    state.SkipWithError("reconstruction_example.json unreadable");
    return;
  }
  const nlohmann::json& r = reconstruction[0];
  const nlohmann::json& camera = r["cameras"].begin().value();
  const int fullWidth = camera["width"], fullHeight = camera["height"];
  const int W = fullWidth / 4, H = fullHeight / 4;
  // OpenSfM: pixel = normalised x max(w, h) + (w / 2 - 0.5, h / 2 - 0.5).
  const double focal = camera["focal"].get<double>() * std::max(W, H);
  const double cx = W / 2.0 - 0.5, cy = H / 2.0 - 0.5;
  const cv::Mat K = (cv::Mat_<double>(3, 3) << focal, 0, cx, 0, focal, cy, 0, 0, 1);
  const cv::Mat distortion = (cv::Mat_<double>(1, 4) << camera["k1"].get<double>(), camera["k2"].get<double>(), 0, 0);
  const char* names[3] = {"01.jpg", "02.jpg", "03.jpg"};
  std::vector<cv::Mat> greys, rotations, translations;
  for (const char* name : names) {
    const cv::Mat full = cv::imread((folder / "images" / name).string(), cv::IMREAD_GRAYSCALE);
    if (full.empty() || !r["shots"].contains(name)) {
      state.SkipWithError("a berlin image or its shot is missing");
      return;
    }
    cv::Mat small, straight;
    cv::resize(full, small, cv::Size(W, H), 0, 0, cv::INTER_AREA);
    cv::undistort(small, straight, K, distortion);
    greys.push_back(straight);
    const auto& shot = r["shots"][name];
    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(shot["rotation"][0], shot["rotation"][1], shot["rotation"][2]), R);
    rotations.push_back(R);
    translations.push_back((cv::Mat_<double>(3, 1) << shot["translation"][0].get<double>(),
                            shot["translation"][1].get<double>(), shot["translation"][2].get<double>()));
  }
  // The check points in the reference camera.
  std::vector<cv::Vec3d> points;
  for (const auto& [id, p] : r["points"].items()) {
    const cv::Mat X = (cv::Mat_<double>(3, 1) << p["coordinates"][0].get<double>(), p["coordinates"][1].get<double>(),
                       p["coordinates"][2].get<double>());
    const cv::Mat c = rotations[0] * X + translations[0];
    if (c.at<double>(2) > 0) points.emplace_back(c.at<double>(0), c.at<double>(1), c.at<double>(2));
  }
  double nearest = 1e300, farthest = 0;
  for (const auto& p : points) {
    nearest = std::min(nearest, p[2]);
    farthest = std::max(farthest, p[2]);
  }
  std::vector<PmCamera> views;
  std::vector<PmImage> images;
  for (int v = 0; v < 3; ++v) {
    PmCamera c;
    c.fx = c.fy = static_cast<float>(focal);
    c.cx = static_cast<float>(cx);
    c.cy = static_cast<float>(cy);
    c.width = static_cast<float>(W);
    c.height = static_cast<float>(H);
    const cv::Mat R = rotations[v] * rotations[0].t();
    const cv::Mat t = translations[v] - R * translations[0];
    for (int i = 0; i < 9; ++i) c.R[i] = static_cast<float>(R.at<double>(i / 3, i % 3));
    for (int i = 0; i < 3; ++i) c.t[i] = static_cast<float>(t.at<double>(i));
    views.push_back(c);
    images.push_back({W, H, greys[static_cast<size_t>(v)].data, nullptr});
  }
  const unsigned threads = static_cast<unsigned>(state.range(0));
  PmPassOptions pass;
  PmResult result;
  std::string message;
  for (auto _ : state) {
    if (!RunPmKernelsOnCpu(views, images, static_cast<float>(nearest / 1.25), static_cast<float>(farthest * 1.25),
                           pass, false, nullptr, result, &message, threads)) {
      state.SkipWithError(message.c_str());
      return;
    }
  }
  int seen = 0;
  std::vector<double> errors;
  for (const auto& p : points) {
    const int u = static_cast<int>(std::lround(focal * p[0] / p[2] + cx));
    const int v = static_cast<int>(std::lround(focal * p[1] / p[2] + cy));
    if (u < 0 || v < 0 || u >= W || v >= H) continue;
    ++seen;
    const float d = result.depth[static_cast<size_t>(v) * W + u];
    if (d > 0) errors.push_back(std::fabs(d - p[2]) / p[2]);
  }
  std::sort(errors.begin(), errors.end());
  state.counters["pointsSeen"] = seen;
  state.counters["measured"] = seen > 0 ? static_cast<double>(errors.size()) / seen : 0.0;
  state.counters["medianError"] = errors.empty() ? 1.0 : errors[errors.size() / 2];
  state.counters["within5"] =
      errors.empty() ? 0.0
                     : static_cast<double>(std::upper_bound(errors.begin(), errors.end(), 0.05) - errors.begin()) /
                           errors.size();
  state.counters["s_per_mpx"] = result.milliseconds / 1000.0 / (W * H / 1e6);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads"});
  for (int t : {1, 4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) b->Arg(t);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

void ThreadsAndLevels(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "levels"});
  for (int levels : {0, 1}) {
    for (int t : {1, 4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) b->Args({t, levels});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(PatchMatchAloe)->Apply(ThreadsAndLevels);
BENCHMARK(PatchMatchPlane)->Apply(Threads);
BENCHMARK(PatchMatchBerlin)->Apply(Threads);

}  // namespace

