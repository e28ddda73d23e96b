// The surface passes keep to the thread count they are given (and, left to
// choose, to the cores the process may run on), and give the same bytes on
// any number of threads.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "tools/densor/dsm_grid.h"
#include "tools/densor/solid/mesh_denoise.h"
#include "tools/densor/solid/smooth_surface.h"
#include "tools/densor/solid/test_grid_mesh.h"
#include "tools/densor/surface/regularize.h"
#include "tools/densor/surface/roof_fill.h"

namespace lumetra::dense {
namespace {

int TaskCount() {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The most threads that `work` had running beside the calling thread, seen by
// a watcher that looks at the process's task list about every 50 us (a
// thread that lives for less may be missed, never counted twice).
int ThreadsStartedBy(const std::function<void()>& work) {
  const int before = TaskCount();
  std::atomic<bool> stop{false};
  std::atomic<int> peak{before + 1};
  std::thread watcher([&] {
    while (!stop.load()) {
      peak.store(std::max(peak.load(), TaskCount()));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  work();
  stop = true;
  watcher.join();
  return peak.load() - before - 1;
}

SurfaceMesh NoisyGrid(int n) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.05);
  return GridMeshOf(n, n, [&](int x, int y) {
    return base::Vec3{0.5 * x, 0.5 * y, (x > n / 2 ? 3.0 : 0.0) + noise(rng)};
  });
}

// 0.25 m cells: noisy ground with flat and gabled roofs, some with holes.
std::vector<float> Town(int w, int h) {
  std::vector<float> z(static_cast<size_t>(w) * h);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 0.03);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      double v = 100 + 0.01 * c;
      const int br = r % 100, bc = c % 120;
      if (br >= 20 && br < 70 && bc >= 20 && bc < 90) v = (c / 120) % 2 ? 108 : 104 + 0.05 * std::min(br - 20, 70 - br);
      z[static_cast<size_t>(r) * w + c] = static_cast<float>(v + noise(rng));
      if (br >= 40 && br < 46 && bc >= 50 && bc < 58) z[static_cast<size_t>(r) * w + c] = kEmptyHeight;
    }
  return z;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Each pass on 1, 2 and 8 threads: the same result, and on 2 threads no more
// than 2 threads at work (the caller and one more, or two with the caller
// waiting).
TEST(StageThreads, PassesKeepToTheirThreadCountAndGiveTheSameBytes) {
  const int w = 480, h = 400;
  const std::vector<float> town = Town(w, h);
  struct Pass {
    const char* name;
    std::function<std::vector<char>(int threads)> run;
  };
  auto bytesOf = [](const auto& v) {
    std::vector<char> out(v.size() * sizeof(v[0]));
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  const std::vector<Pass> passes = {
      {"bilateral denoising",
       [&](int threads) {
         SurfaceMesh mesh = NoisyGrid(240);
         BilateralOptions options;
         options.threads = threads;
         DenoiseSurfaceBilateral(mesh, options);
         return bytesOf(mesh.vertices);
       }},
      {"flattening of smooth parts",
       [&](int threads) {
         SurfaceMesh mesh = NoisyGrid(200);
         SmoothSurfaceOptions options;
         options.radius = 1.5;
         options.fullBelow = 0.05;
         options.maxResidual = 0.2;
         options.threads = threads;
         FlattenSmoothSurfaces(mesh, options);
         return bytesOf(mesh.vertices);
       }},
      {"regularisation",
       [&](int threads) {
         return bytesOf(RegularizeDsm(town, w, h, kEmptyHeight, 0.25, RegularizeOptions{}, threads).heights);
       }},
      {"roof filling",
       [&](int threads) {
         std::vector<float> z = town;
         std::vector<uint8_t> fill, roofs;
         FillRoofs(z, fill, {}, {}, w, h, 0.25, kEmptyHeight, {}, threads, &roofs);
         std::vector<char> out = bytesOf(z);
         out.insert(out.end(), fill.begin(), fill.end());
         out.insert(out.end(), roofs.begin(), roofs.end());
         return out;
       }},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    const std::vector<char> one = pass.run(1);
    std::vector<char> two;
    EXPECT_LE(ThreadsStartedBy([&] { two = pass.run(2); }), 2);
    EXPECT_TRUE(SameBytes(one, two));
    EXPECT_TRUE(SameBytes(one, pass.run(8)));
  }
}

// Left to choose, a pass counts the cores the process may run on, not the
// machine's.
TEST(StageThreads, AutomaticCountFollowsTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "fewer than two cores available";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), ++kept;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const int w = 480, h = 400;
  const std::vector<float> town = Town(w, h);
  const int regularize = ThreadsStartedBy([&] { RegularizeDsm(town, w, h, kEmptyHeight, 0.25, RegularizeOptions{}, 0); });
  const int denoise = ThreadsStartedBy([&] {
    SurfaceMesh mesh = NoisyGrid(240);
    DenoiseSurfaceBilateral(mesh, BilateralOptions{});
  });
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_LE(regularize, 2);
  EXPECT_LE(denoise, 1);  // two cores less one
}

}  // namespace
}  // namespace lumetra::dense
