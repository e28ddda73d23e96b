// Painting the display lists: one million segments into a 1920 x 1080 surface,
// in plan through the software raster and into both eyes through the software
// GL back end.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "platform/gdi.h"
#include "platform/glshim.h"
#include "render/display.h"

namespace {

// The same two numbers size the surface, the client rectangle, the view and the model area, so in
// plan one model unit covers one pixel.
constexpr int kW = 1920, kH = 1080;

// The height shifts x in opposite directions for eye 0 and any other: a point at z = 100 moves by
// 0.2 units each way, so its two pictures lie 0.4 apart. y changes sign.
int Project(void*, int eye, double x, double y, double z, double* ox, double* oy) {
  *ox = x + (eye == 0 ? 0.002 : -0.002) * z;
  *oy = -y;
  return 1;
}

// One record per segment, segments of up to 40 units in a 1920 x 1080 model area.
std::unique_ptr<CDisplay> Build(int segments, bool eyes) {
  auto d = std::make_unique<CDisplay>();
  if (eyes) d->view.SetHostProjection(&Project, nullptr, nullptr);
  d->AddPage(1, "Model", 0, 0);
  d->AddLayer(1, 7, 0, 0, 1, 1);
  // The seed is fixed and `eyes` draws no random numbers, so both benchmarks paint the same
  // segments.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> px(0, kW), py(0, kH), step(-20, 20), pz(0, 100);
  for (int i = 0; i < segments; ++i) {
    d->BeginItem(1, nullptr, unsigned(1 + i % 7), 0, 0, 0);
    double x = px(rng), y = py(rng);
    d->AddVertex(x, y, pz(rng), 0);
    d->AddVertex(x + step(rng), y + step(rng), pz(rng), 0);
    d->AddLine(0, nullptr);
  }
  d->ComputePageExtents();
  vdSetMinEntSize(0);
  return d;
}

void BM_PlainPaintMillionSegments(benchmark::State& state) {
  auto d = Build(1000000, false);
  HBITMAP bm = vdCreateBitmap32(kW, kH, 0);
  HDC dc = vdCreateBitmapDC(bm);
  RECT client{0, 0, kW, kH};
  double view[4] = {0, kH, kW, 0};
  for (auto _ : state) {
    int r = d->DrawPage(dc, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  DeleteDC(dc);
  DeleteObject(bm);
}
BENCHMARK(BM_PlainPaintMillionSegments)->Unit(benchmark::kMillisecond);

void BM_BothEyesSoftwareMillionSegments(benchmark::State& state) {
  auto d = Build(1000000, true);
  gls::Context* gl = gls::CreateSoftware(kW, kH);
  gls::MakeCurrent(gl);
  RECT client{0, 0, kW, kH};
  double view[4] = {0, kH, kW, 0};
  // Project negates y, so the middle of the model area, (960, 540) at z = 0, comes out at (960,
  // -540); both origins are put there.
  d->leftOrigin = d->rightOrigin = MPOINT{kW / 2.0, -kH / 2.0, 0};
  for (auto _ : state) {
    for (int eye = 1; eye <= 2; ++eye) {
      // Both eyes draw into the one current context, so each starts by clearing the colours the
      // last one left. The clear is part of the measured time.
      gls::Clear(gls::kColorBuffer);
      d->SetDrawTarget(eye);
      int r = d->DrawPage(nullptr, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr);
      benchmark::DoNotOptimize(r);
    }
  }
  // Each iteration paints the million segments twice, once per eye.
  state.SetItemsProcessed(state.iterations() * 2000000);
  gls::MakeCurrent(nullptr);
  gls::Destroy(gl);
}
BENCHMARK(BM_BothEyesSoftwareMillionSegments)->Unit(benchmark::kMillisecond);

}  // namespace
