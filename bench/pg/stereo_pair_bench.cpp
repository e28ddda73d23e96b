// Image-to-ground through a stereo pair: what the floating mark and the
// resampling of the stereo view pay per point.
#include <benchmark/benchmark.h>

#include "pg/rotation.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"

namespace {

using namespace lumetra::pg;

// Both eyes share one camera, its principal point at half the frame size, and their centres lie
// 900, 300 and 20 apart in x, y and z, a base of about 949. The result of MakeFramePair is
// dereferenced unchecked, so changed poses must still form a pair.
StereoPair MakePair(bool metric) {
  FrameCamera camera;
  camera.widthPx = 11000;
  camera.heightPx = 7500;
  camera.fxPx = camera.fyPx = 12000;
  camera.cxPx = 5500;
  camera.cyPx = 3750;
  StereoEye a{camera, {}}, b{camera, {}};
  a.pose.center = {500000, 5000000, 3000};
  a.pose.rotation = RotationFromAngles(0.01, -0.02, 0.3, 0);
  b.pose.center = {500900, 5000300, 3020};
  b.pose.rotation = RotationFromAngles(-0.01, 0.015, 0.31, 0);
  // Both poses get the same frame, and before the pair is built from them.
  if (metric) a.pose.metricFrame = b.pose.metricFrame = testing::FullMetricFrame();
  return *MakeFramePair(a, b);
}

void ImageToGround(benchmark::State& state) {
  const StereoPair pair = MakePair(state.range(0) != 0);
  double x = -2000, y = -1500;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pair.ImageToGround(0, {x, y}, 150.0));
    x += 0.37;
    // At 0.37 a call, x sweeps from -2000 to 2000 in about 10,800 calls and starts over; y and the
    // height 150 stay fixed.
    if (x > 2000) x = -2000;
  }
}
BENCHMARK(ImageToGround)->Arg(0)->Arg(1)->ArgNames({"metric"});

void ProjectGround(benchmark::State& state) {
  const StereoPair pair = MakePair(state.range(0) != 0);
  Vec3 p{500450, 5000150, 120};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pair.ProjectGround(1, p));
    // Moves the point so that no call repeats the previous input.
    p.x += 0.01;
  }
}
BENCHMARK(ProjectGround)->Arg(0)->Arg(1)->ArgNames({"metric"});

void ModelPoint(benchmark::State& state) {
  const StereoPair pair = MakePair(state.range(0) != 0);
  const Vec3 p{500450, 5000150, 120};
  // Both projections run once, outside the timed loop; p must project into both eyes, since the
  // results are dereferenced unchecked.
  const Vec2 left = *pair.ProjectGround(0, p);
  const double right = pair.ProjectGround(1, p)->x;
  for (auto _ : state) benchmark::DoNotOptimize(pair.ModelPoint(left, right));
}
BENCHMARK(ModelPoint)->Arg(0)->Arg(1)->ArgNames({"metric"});

}  // namespace
