// The ground model as simplified triangles, as the contours panel and the
// dense panel save it: within tolerance of every usable cell, without cracks,
// clipped to the cells that hold data, on its own layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <utility>

#include "pg/ground/dtm_tin.h"
#include "tests/support/test_folder.h"
#include "tests/support/text_count.h"

namespace lumetra::terrain {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPointLimit = 1500000;  // what the panels ask for

// w x h cells of 1 m: a plane with a round hill in the middle.
GroundDtmRaster Hill(int w, int h) {
  GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1;
  r.width = w, r.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d2 = (x - w / 2.0) * (x - w / 2.0) + (y - h / 2.0) * (y - h / 2.0);
      r.heights.push_back(static_cast<float>(50 + 0.1 * x + 8 * std::exp(-d2 / 30.0)));
    }
  return r;
}

// No corner of one triangle may sit inside an edge of another: such a
// T-junction is a crack in the surface.
bool HasCrack(const TinMesh& m) {
  for (const auto& t : m.triangles)
    for (int e = 0; e < 3; ++e) {
      const auto& a = m.points[t[e]];
      const auto& b = m.points[t[(e + 1) % 3]];
      for (const auto& p : m.points) {
        const double cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
        const double dot = (p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1]);
        const double len2 = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
        if (std::fabs(cross) < 1e-9 && dot > 1e-9 && dot < len2 - 1e-9) return true;
      }
    }
  return false;
}

TEST(DtmTin, SimplifiesWithinToleranceWithoutCracks) {
  const GroundDtmRaster r = Hill(27, 19);  // padded to 33 nodes a side, clipped back
  // Short-wave roughness: an error measured only at the hypotenuse midpoints
  // misses cells in between.
  GroundDtmRaster rough = Hill(27, 19);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 27; ++x) rough.heights[y * 27 + x] += static_cast<float>(((x * 7 + y * 13) % 17) * 0.01);
  for (const auto& [raster, tol] : {std::pair{&r, 0.5}, {&r, 0.05}, {&rough, 0.1}, {&rough, 0.25}}) {
    TinMesh m;
    DtmTinResult res;
    std::string error;
    ASSERT_TRUE(BuildDtmTin(*raster, tol, 0, kPointLimit, {}, nullptr, m, res, error)) << error;
    EXPECT_LE(res.worstError, tol + 1e-6) << tol;
    EXPECT_GT(res.meanError, 0.0);
    EXPECT_EQ(res.gridTriangles, 2 * 27 * 19);
    EXPECT_EQ(res.triangles, static_cast<int64_t>(m.triangles.size()));
    EXPECT_LT(res.triangles, res.gridTriangles);
    EXPECT_FALSE(res.limitReached);
    EXPECT_FALSE(HasCrack(m)) << tol;
    double area = 0;  // counter-clockwise faces covering the cell centres' rectangle
    for (const auto& t : m.triangles) {
      const auto &a = m.points[t[0]], &b = m.points[t[1]], &c = m.points[t[2]];
      const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      EXPECT_GT(twice, 0);
      area += twice / 2;
    }
    EXPECT_NEAR(area, 26.0 * 18.0, 1e-6);
  }
  // The flat plane needs far fewer triangles than the hill at the same tolerance.
  GroundDtmRaster plane = Hill(27, 19);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 27; ++x) plane.heights[y * 27 + x] = static_cast<float>(50 + 0.1 * x);
  TinMesh m1, m2;
  DtmTinResult r1, r2;
  std::string error;
  ASSERT_TRUE(BuildDtmTin(plane, 0.05, 0, kPointLimit, {}, nullptr, m1, r1, error));
  ASSERT_TRUE(BuildDtmTin(r, 0.05, 0, kPointLimit, {}, nullptr, m2, r2, error));
  EXPECT_LT(r1.triangles, r2.triangles);
}

TEST(DtmTin, HolesLimitsAndFailures) {
  GroundDtmRaster r = Hill(16, 16);
  r.provenance.assign(r.heights.size(), 1);
  r.heights[5 * 16 + 5] = NAN;
  r.provenance[10 * 16 + 10] = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  TinMesh m;
  DtmTinResult res;
  std::string error;
  ASSERT_TRUE(BuildDtmTin(r, 0.2, 0, kPointLimit, {}, nullptr, m, res, error)) << error;
  for (const auto& p : m.points) {
    EXPECT_FALSE(p[0] == 5.5 && p[1] == 5.5);
    EXPECT_FALSE(p[0] == 10.5 && p[1] == 10.5);
  }
  EXPECT_FALSE(HasCrack(m));

  // A point limit raises the tolerance until the network fits.
  ASSERT_TRUE(BuildDtmTin(Hill(17, 17), 0.001, 0, 20, {}, nullptr, m, res, error)) << error;
  EXPECT_TRUE(res.limitReached);
  EXPECT_GT(res.rounds, 1);
  EXPECT_LE(m.points.size(), 20u);

  std::atomic<bool> stop{true};
  EXPECT_FALSE(BuildDtmTin(r, 0.2, 0, kPointLimit, {}, &stop, m, res, error));
  EXPECT_EQ(error, "cancelled");
  r.provenance.assign(r.heights.size(), static_cast<uint8_t>(DtmProvenance::Extrapolated));
  EXPECT_FALSE(BuildDtmTin(r, 0.2, 0, kPointLimit, {}, nullptr, m, res, error));
  EXPECT_EQ(error, "no_terrain");
}

TEST(DtmTin, WritesTheNetworkOnItsLayer) {
  TestFolder dir;
  std::vector<std::pair<float, std::string>> steps;
  DtmTinResult res;
  std::string error;
  ASSERT_TRUE(WriteDtmTinDxf(Hill(20, 20), 0.1, dir / "tin.dxf",
                             [&](float f, const char* key) { steps.emplace_back(f, key); }, nullptr, res, error))
      << error;
  const std::string t = ReadWholeFile(dir / "tin.dxf");
  EXPECT_EQ(Occurrences(t, "0\n3DFACE\n8\nDTM_TIN\n"), static_cast<size_t>(res.triangles));
  EXPECT_EQ(t.rfind("0\nSECTION\n2\nENTITIES\n", 0), 0u);
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.front(), std::make_pair(0.0f, std::string("lmtr.dense.dtm_dxf_simplifying")));
  EXPECT_EQ(steps.back(), std::make_pair(0.9f, std::string("lmtr.dense.dtm_dxf_writing")));
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].first, steps[i - 1].first);
}

}  // namespace
}  // namespace lumetra::terrain
