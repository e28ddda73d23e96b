#include "pg/terrain/dtm_dxf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/test_folder.h"

namespace lumetra::terrain {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 5 x 4 cells of 2 m rising eastward; one hole and one extrapolated cell.
GroundDtmRaster Raster() {
  GroundDtmRaster r;
  r.valid = true;
  r.originX = 100, r.originY = 200, r.cellSize = 2;
  r.width = 5, r.height = 4;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) r.heights.push_back(static_cast<float>(10 + i));
  r.provenance.assign(20, 1);
  r.heights[1 * 5 + 1] = NAN;
  r.provenance[3 * 5 + 4] = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  return r;
}

TEST(DtmDxf, GridFacesAndPointsLeaveOutEmptyAndExtrapolatedCells) {
  TestFolder dir;
  const GroundDtmRaster r = Raster();
  int64_t n = 0;
  std::string error;
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, false, dir / "points.dxf", {}, nullptr, n, error)) << error;
  EXPECT_EQ(n, 18);
  const std::string points = Read(dir / "points.dxf");
  EXPECT_EQ(Count(points, "0\nPOINT\n8\nDTM_POINT\n"), 18u);
  EXPECT_NE(points.find("0\nPOINT\n8\nDTM_POINT\n10\n101.000\n20\n201.000\n30\n10.000\n"), std::string::npos);
  EXPECT_NE(points.find("$ACADVER\n1\nAC1009\n"), std::string::npos);
  EXPECT_EQ(points.substr(points.size() - 15), "0\nENDSEC\n0\nEOF\n");

  // 4 x 3 squares, 2 faces each, less the 6 faces with the hole at (1, 1) as a
  // corner and the 2 of the square whose far corner is the extrapolated cell.
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, true, dir / "faces.dxf", {}, nullptr, n, error)) << error;
  const std::string faces = Read(dir / "faces.dxf");
  EXPECT_EQ(static_cast<size_t>(n), Count(faces, "0\n3DFACE\n8\nDTM_FACE\n"));
  EXPECT_EQ(n, 24 - 6 - 2);
  // The first face: square (1, 0), A (103, 201), B (105, 201), C (105, 203), C again,
  // counter-clockwise from above; square (0, 0) has the hole as its far corner and
  // square (1, 0) keeps only A, B, C since its D is the hole.
  EXPECT_EQ(faces.find("0\n3DFACE\n8\nDTM_FACE\n10\n103.000\n20\n201.000\n30\n11.000\n11\n105.000\n21\n201.000\n"
                       "31\n12.000\n12\n105.000\n22\n203.000\n32\n12.000\n13\n105.000\n23\n203.000\n33\n12.000\n"),
            faces.find("ENTITIES\n") + 9);
  // A step of 2 cells: squares (0,0) and (2,0) only.
  ASSERT_TRUE(WriteDtmGridDxf(r, 2, true, dir / "faces2.dxf", {}, nullptr, n, error));
  EXPECT_EQ(n, 4);
}

TEST(DtmDxf, CancelAndUnwritableLeaveNothingBehind) {
  TestFolder dir;
  const GroundDtmRaster r = Raster();
  int64_t n = 0;
  std::string error;
  std::atomic<bool> stop{true};
  EXPECT_FALSE(WriteDtmGridDxf(r, 1, true, dir / "c.dxf", {}, &stop, n, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_FALSE(fs::exists(dir / "c.dxf.part"));
  EXPECT_FALSE(fs::exists(dir / "c.dxf"));
  EXPECT_FALSE(WriteDtmGridDxf(r, 1, true, dir / "no" / "such" / "x.dxf", {}, nullptr, n, error));
  EXPECT_EQ(error, "cannot write " + (dir / "no" / "such" / "x.dxf").string());
}

TEST(DtmDxf, TriangleNetworkAsFaces) {
  TestFolder dir;
  TinMesh m;
  std::string error;
  EXPECT_FALSE(WriteTinDxf(dir / "t.dxf", m, error));
  EXPECT_EQ(error, "empty_tin");
  m.points = {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.layer = "DTM_TIN";
  m.comment = "terrain";
  ASSERT_TRUE(WriteTinDxf(dir / "sub" / "t.dxf", m, error)) << error;
  const std::string t = Read(dir / "sub" / "t.dxf");
  EXPECT_EQ(t.rfind("999\nterrain\n0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nDTM_TIN\n10\n0.0000\n20\n0.0000\n30\n1.0000\n", 0),
            0u);
  EXPECT_EQ(Count(t, "3DFACE"), 2u);
  EXPECT_EQ(t.find("HEADER"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "sub" / "t.dxf.part"));
}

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
    ASSERT_TRUE(BuildDtmTin(*raster, tol, 0, 0, {}, nullptr, m, res, error)) << error;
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
  ASSERT_TRUE(BuildDtmTin(plane, 0.05, 0, 0, {}, nullptr, m1, r1, error));
  ASSERT_TRUE(BuildDtmTin(r, 0.05, 0, 0, {}, nullptr, m2, r2, error));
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
  ASSERT_TRUE(BuildDtmTin(r, 0.2, 0, 0, {}, nullptr, m, res, error)) << error;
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
  EXPECT_FALSE(BuildDtmTin(r, 0.2, 0, 0, {}, &stop, m, res, error));
  EXPECT_EQ(error, "cancelled");
  r.provenance.assign(r.heights.size(), static_cast<uint8_t>(DtmProvenance::Extrapolated));
  EXPECT_FALSE(BuildDtmTin(r, 0.2, 0, 0, {}, nullptr, m, res, error));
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
  const std::string t = Read(dir / "tin.dxf");
  EXPECT_EQ(Count(t, "0\n3DFACE\n8\nDTM_TIN\n"), static_cast<size_t>(res.triangles));
  EXPECT_EQ(t.rfind("0\nSECTION\n2\nENTITIES\n", 0), 0u);
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.front(), std::make_pair(0.0f, std::string("lmtr.dense.dtm_dxf_simplifying")));
  EXPECT_EQ(steps.back(), std::make_pair(0.9f, std::string("lmtr.dense.dtm_dxf_writing")));
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].first, steps[i - 1].first);
}

}  // namespace
}  // namespace lumetra::terrain
