// The 3D view's picture of the cloud drawn on the processor: the most points
// a frame takes (600,000) on a panel of 1600 x 1000 pixels, looking straight
// down and obliquely. Reports points per second; a frame at 60 Hz has 16 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/dense/point_splat.h"

namespace {

using lumetra::cloudview::PointSplat;
using lumetra::cloudview::ViewCamera;

const std::vector<double>& Cloud() {
  static const std::vector<double> points = [] {
    std::vector<double> xyz;
    const int n = 775;  // 600,625 points every 0.2 m over 155 m
    xyz.reserve(size_t(n) * n * 3);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        xyz.push_back(0.2 * i);
        xyz.push_back(0.2 * j);
        xyz.push_back(3 * std::sin(i / 40.0) * std::cos(j / 30.0));
      }
    return xyz;
  }();
  return points;
}

void Splat(benchmark::State& state, double tiltDegrees) {
  const std::vector<double>& xyz = Cloud();
  ViewCamera camera;
  camera.focal[0] = camera.focal[1] = 77.5;
  const double t = tiltDegrees * M_PI / 180;
  camera.direction[0] = 0, camera.direction[1] = std::sin(t), camera.direction[2] = -std::cos(t);
  camera.up[0] = 0, camera.up[1] = std::cos(t), camera.up[2] = std::sin(t);
  camera.halfHeight = 50;
  camera.aspect = 1.6;
  PointSplat splat;
  for (auto _ : state) {
    splat.Begin(camera, 1600, 1000, 2);
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
      if (const auto spot = splat.Locate(xyz[i], xyz[i + 1], xyz[i + 2])) splat.Put(*spot, 0xFF808080u);
    benchmark::DoNotOptimize(splat.Pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(xyz.size() / 3));
}

void BM_SplatPlan(benchmark::State& state) { Splat(state, 0); }
void BM_SplatOblique(benchmark::State& state) { Splat(state, 50); }

BENCHMARK(BM_SplatPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplatOblique)->Unit(benchmark::kMillisecond);

}  // namespace
