// Satellite geometry: RPC projection both ways (points per second) and the build of
// a full-size geographic grid through PROJ.
#include <benchmark/benchmark.h>

#include <ogr_spatialref.h>

#include "pg/geo_grid.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_test_models.h"

namespace {

using namespace lumetra::pg;

// Ground points spread over the model's validity box.
std::vector<GeoPoint> Points(const RpcModel& m, int n) {
  std::vector<GeoPoint> p;
  for (int i = 0; i < n; ++i) {
    const double a = (i % 97) / 96.0 * 2 - 1, b = (i % 89) / 88.0 * 2 - 1, c = (i % 13) / 12.0 * 2 - 1;
    p.push_back({m.latOff + 0.9 * a * m.latScale, m.longOff + 0.9 * b * m.longScale,
                 m.heightOff + 0.9 * c * m.heightScale});
  }
  return p;
}

void RpcForward(benchmark::State& state) {
  const RpcModel m = testing::CubicTestRpc();
  const std::vector<GeoPoint> points = Points(m, 4096);
  for (auto _ : state)
    for (const GeoPoint& p : points)
      benchmark::DoNotOptimize(RpcGroundToImage(m, p.latitude, p.longitude, p.height));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(RpcForward);

void RpcInverse(benchmark::State& state) {
  const RpcModel m = testing::CubicTestRpc();
  std::vector<std::pair<Vec2, double>> images;
  for (const GeoPoint& p : Points(m, 1024))
    images.push_back({RpcGroundToImage(m, p.latitude, p.longitude, p.height), p.height});
  for (auto _ : state)
    for (const auto& [image, h] : images) benchmark::DoNotOptimize(RpcImageToGround(m, image, h, 1e-7));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images.size()));
}
BENCHMARK(RpcInverse);

// 1024 x 1024 nodes of UTM zone 33 north, each carried to WGS84 by PROJ: the
// grid of the largest satellite block.
void GeoGrid1024Proj(benchmark::State& state) {
  OGRSpatialReference utm, wgs;
  utm.importFromEPSG(32633);
  wgs.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformation* t = OGRCreateCoordinateTransformation(&utm, &wgs);
  auto node = [t](double x, double y) -> std::optional<GeoGrid::Node> {
    double z = 0;
    if (!t->Transform(1, &x, &y, &z)) return std::nullopt;
    return GeoGrid::Node{y, x, 0};
  };
  for (auto _ : state) {
    std::optional<GeoGrid> g = BuildGeoGrid(450000, 4950000, 552300, 5052300, 100, node);
    if (!g || g->columns != 1024 || g->rows != 1024) state.SkipWithError("unexpected grid");
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
  OGRCoordinateTransformation::DestroyCT(t);
}
BENCHMARK(GeoGrid1024Proj)->Unit(benchmark::kMillisecond);

// The same grid with a free node function: the grid's own cost.
void GeoGrid1024Build(benchmark::State& state) {
  auto node = [](double x, double y) {
    return std::optional<GeoGrid::Node>(GeoGrid::Node{y * 1e-5, x * 1e-5, 0});
  };
  for (auto _ : state) benchmark::DoNotOptimize(BuildGeoGrid(0, 0, 102300, 102300, 100, node));
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(GeoGrid1024Build)->Unit(benchmark::kMillisecond);

}  // namespace
