/*
 * Checks the reduction of a height raster to a triangle mesh, and the DXF drawing made from it, on
 * small rasters whose heights come from formulas. Raster builds the input, Simplify runs
 * SimplifyDtmToTin and packs its results into an Outcome, and MeshHeight reads heights back from
 * the mesh independently of the code under test. The cases run from refused input through
 * tolerance and empty areas to cancelling, progress and the files on disk.
 */
#include "pg/ground/dtm_tin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "tests/support/test_folder.h"
#include "pg/terrain/test_dtm.h"

namespace lumetra::pg {
namespace {

using terrain::DtmProvenance;
using terrain::GroundDtmRaster;

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The cell size 0.5 and the origin 1000, 2000 are repeated as plain numbers in the position and
// area checks below. NaN cells are marked Measured too, so by default a cell is unusable through
// its height alone.
GroundDtmRaster Raster(int32_t w, int32_t h, float (*height)(int32_t c, int32_t r)) {
  GroundDtmRaster raster = terrain::testfx::DtmOf(w, h, 0.5, 1000, 2000, height);
  raster.provenance.assign(raster.heights.size(), static_cast<uint8_t>(DtmProvenance::Measured));
  return raster;
}

// Hills and a ridge: no plane fits it, so the refinement has work to do.
float Hilly(int32_t c, int32_t r) {
  return static_cast<float>(100 + 3 * std::sin(c * 0.21) * std::cos(r * 0.17) + 0.02 * c + (c > 30 ? 1.5 : 0));
}

struct Outcome {
  bool ok = false;
  std::string error;
  DtmTinMesh mesh;
  DtmTinStats stats;
};

Outcome Simplify(const GroundDtmRaster& raster, double tolerance, uint64_t maxPoints = 1000000, int threads = 1) {
  Outcome o;
  DtmTinParams params;
  params.tolerance = tolerance;
  params.maxPoints = maxPoints;
  params.threads = threads;
  o.ok = SimplifyDtmToTin(raster, params, o.mesh, o.stats, o.error);
  return o;
}

// The mesh height under a world point: the first triangle that holds it.
bool MeshHeight(const DtmTinMesh& mesh, double x, double y, double& z) {
  for (const auto& t : mesh.triangles) {
    const auto& a = mesh.vertices[t[0]];
    const auto& b = mesh.vertices[t[1]];
    const auto& c = mesh.vertices[t[2]];
    // d is twice the signed area of the triangle; l1, l2 and l3 are the weights of a, b and c.
    // Dividing by the signed d makes them positive inside for either winding. With a (0, 0), b (1,
    // 0), c (0, 1) and the point (0.25, 0.25), d is 1 and the weights are 0.5, 0.25 and 0.25.
    const double d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
    const double l1 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
    const double l2 = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
    const double l3 = 1 - l1 - l2;
    // The slack accepts points on an edge or vertex, such as cell centres that are mesh vertices,
    // which rounding could put just outside.
    if (l1 >= -1e-9 && l2 >= -1e-9 && l3 >= -1e-9) {
      z = l1 * a[2] + l2 * b[2] + l3 * c[2];
      return true;
    }
  }
  return false;
}

TEST(DtmTin, RefusesRastersWithoutEnoughSpreadCells) {
  GroundDtmRaster fifteen = Raster(10, 10, [](int32_t, int32_t) { return kNone; });
  // The indices 0, 6 .. 84 spread the heights over nine rows (84 is row 8, column 4), so their
  // number falls short, not their layout.
  for (int i = 0; i < 15; ++i) fifteen.heights[static_cast<size_t>(i * 6)] = 5;
  // Forty cells are enough in number but lie on one line, which spans no triangle.
  GroundDtmRaster oneRow = Raster(40, 10, [](int32_t, int32_t r) { return r == 4 ? 2.0f : kNone; });
  GroundDtmRaster extrapolated = Raster(20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
  // These 400 cells have finite heights; their provenance alone makes them unusable.
  extrapolated.provenance.assign(extrapolated.heights.size(), static_cast<uint8_t>(DtmProvenance::Extrapolated));
  for (const GroundDtmRaster* raster : {&fifteen, &oneRow, &extrapolated}) {
    Outcome o = Simplify(*raster, 0.05);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "too_few_usable_cells");
  }
}

TEST(DtmTin, PlaneNeedsOnlyTheCornersAndTheBudgetStopsTheFirstInsertion) {
  Outcome plane = Simplify(Raster(50, 30, [](int32_t c, int32_t r) { return static_cast<float>(10 + 0.1 * c - 0.05 * r); }),
                      0.01);
  ASSERT_TRUE(plane.ok) << plane.error;
  EXPECT_EQ(plane.stats.rounds, 1);
  EXPECT_EQ(plane.mesh.vertices.size(), 4u);
  EXPECT_EQ(plane.mesh.triangles.size(), 2u);
  EXPECT_FALSE(plane.stats.limitReached);
  EXPECT_LT(plane.stats.maxError, 1e-4);
  // World position of cell (49, 29): centre of the cell, row 0 south.
  EXPECT_DOUBLE_EQ(plane.mesh.vertices[2][0], 1000 + 49.5 * 0.5);
  EXPECT_DOUBLE_EQ(plane.mesh.vertices[2][1], 2000 + 29.5 * 0.5);

  // The four corners use up the budget of 4. Reaching the limit still counts as success, so a
  // caller must read limitReached to learn that refinement stopped early.
  Outcome limited = Simplify(Raster(60, 60, Hilly), 0.01, 4);
  ASSERT_TRUE(limited.ok) << limited.error;
  EXPECT_TRUE(limited.stats.limitReached);
  EXPECT_EQ(limited.mesh.vertices.size(), 4u);
  EXPECT_EQ(limited.mesh.triangles.size(), 2u);
}

TEST(DtmTin, EveryCellEndsWithinTheToleranceOfTheMesh) {
  const GroundDtmRaster raster = Raster(80, 70, Hilly);
  size_t firstCount = 0;
  for (int threads : {1, 4}) {
    Outcome o = Simplify(raster, 0.05, 1000000, threads);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_FALSE(o.stats.limitReached);
    EXPECT_LE(o.stats.maxError, 0.05);
    EXPECT_GT(o.stats.rounds, 1);
    EXPECT_LT(o.mesh.vertices.size(), raster.heights.size() / 2) << "fewer vertices than cells";
    // The rounds do not depend on the thread count.
    if (firstCount == 0) firstCount = o.mesh.vertices.size();
    EXPECT_EQ(o.mesh.vertices.size(), firstCount);
    // Checked independently of the refiner: every cell against the mesh.
    double worst = 0;
    for (int32_t r = 0; r < raster.height; ++r)
      for (int32_t c = 0; c < raster.width; ++c) {
        double z = 0;
        ASSERT_TRUE(MeshHeight(o.mesh, raster.CellCentreX(c), raster.CellCentreY(r), z)) << c << "," << r;
        worst = std::max(worst, std::fabs(z - raster.heights[static_cast<size_t>(r) * raster.width + c]));
      }
    // The slack covers rounding. The near-equality that follows is the stricter test: maxError
    // must be the true worst error, not just an upper bound.
    EXPECT_LE(worst, 0.05 + 1e-4);
    EXPECT_NEAR(worst, o.stats.maxError, 1e-4);
    // The triangles tile the rectangle of the cell centres, all counter-clockwise.
    double area = 0;
    for (const auto& t : o.mesh.triangles) {
      const auto& a = o.mesh.vertices[t[0]];
      const auto& b = o.mesh.vertices[t[1]];
      const auto& c = o.mesh.vertices[t[2]];
      // The cross product of two sides is twice the signed area: positive when counter-clockwise,
      // 0 for a flat triangle, which fails too.
      const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      EXPECT_GT(twice, 0);
      area += twice / 2;
    }
    // The centres of 80 x 70 cells span 39.5 by 34.5, an area of 1362.75; a gap or an overlap
    // would shift the sum.
    EXPECT_NEAR(area, (raster.width - 1) * 0.5 * (raster.height - 1) * 0.5, 1e-6);
  }
}

TEST(DtmTin, CornersWithoutDataAndAnLShapeAreHandled) {
  // A corner cell without data takes the height of the first usable cell on
  // the nearest ring: (1, 0) here, the ring's first row visited first.
  GroundDtmRaster corner = Raster(20, 20, [](int32_t c, int32_t r) { return static_cast<float>(c + 100 * r); });
  // Heights of c + 100 r reveal which neighbour was taken: (1, 0) gives 1, (0, 1) would give 100
  // and (1, 1) 101.
  corner.heights[0] = kNone;
  Outcome o = Simplify(corner, 0.01);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_DOUBLE_EQ(o.mesh.vertices[0][2], 1.0);

  // L shape: the upper right quarter holds no data.
  GroundDtmRaster ell = Raster(60, 60, [](int32_t c, int32_t r) {
    return c >= 30 && r >= 30 ? kNone : static_cast<float>(50 + 0.01 * c);
  });
  Outcome l = Simplify(ell, 0.05);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_GT(l.stats.clippedTriangles, 0u);
  for (const auto& t : l.mesh.triangles) {
    double cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) cx += l.mesh.vertices[t[k]][0] / 3, cy += l.mesh.vertices[t[k]][1] / 3;
    // Inverts the cell centre formula x = 1000 + (column + 0.5) x 0.5: a centroid at x = 1015.25
    // gives column 30.
    const auto col = std::lround((cx - 1000) / 0.5 - 0.5), row = std::lround((cy - 2000) / 0.5 - 0.5);
    EXPECT_FALSE(col >= 30 && row >= 30) << "kept triangle centred on the empty quarter";
  }
  EXPECT_EQ(l.stats.usableCells, 60u * 60u - 30u * 30u);
}

TEST(DtmTin, StopRequestLeavesTheMeshAndProgressNeverFalls) {
  const GroundDtmRaster raster = Raster(60, 60, Hilly);
  DtmTinMesh mesh;
  // A vertex put in beforehand shows whether a cancelled run touches the caller's mesh.
  mesh.vertices = {{1, 2, 3}};
  DtmTinStats stats;
  std::string error;
  std::atomic<bool> stop{true};
  DtmTinParams params;
  params.cancel = &stop;
  EXPECT_FALSE(SimplifyDtmToTin(raster, params, mesh, stats, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(mesh.vertices.size(), 1u);

  std::vector<float> fractions;
  std::string lastText;
  // The callback gets its context through a user pointer, so both targets travel in this struct,
  // which must outlive the call.
  struct Seen {
    std::vector<float>* fractions;
    std::string* text;
  } seen{&fractions, &lastText};
  params.cancel = nullptr;
  params.tolerance = 0.02;
  params.userData = &seen;
  params.progress = [](float f, const char* text, void* user) {
    static_cast<Seen*>(user)->fractions->push_back(f);
    *static_cast<Seen*>(user)->text = text;
  };
  ASSERT_TRUE(SimplifyDtmToTin(raster, params, mesh, stats, error)) << error;
  ASSERT_EQ(fractions.size(), static_cast<size_t>(stats.rounds));
  for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
  EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
  EXPECT_NE(lastText.find(" points, worst "), std::string::npos) << lastText;
}

TEST(DtmTin, TheDrawingHoldsOneFacePerTriangleOrSaysWhyNot) {
  TestFolder dir;
  const GroundDtmRaster raster = Raster(40, 40, Hilly);
  std::vector<std::pair<float, std::string>> steps;
  terrain::DtmTinResult result;
  std::string error;
  const auto target = dir / "dtm.dxf";
  ASSERT_TRUE(terrain::WriteDtmTinDxf(
      raster, 0.0, target, [&](float f, const char* key) { steps.emplace_back(f, key); }, nullptr, result, error))
      << error;
  std::ifstream in(target);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t faces = 0;
  for (size_t at = text.find("3DFACE"); at != std::string::npos; at = text.find("3DFACE", at + 1)) ++faces;
  EXPECT_EQ(static_cast<int64_t>(faces), result.triangles);
  EXPECT_NE(text.find("\nDTM_TIN\n"), std::string::npos);
  // The comparison figure counts two triangles per cell, 3200 here, not two per square between
  // cell centres, which would be 2 x 39 x 39 = 3042.
  EXPECT_EQ(result.gridTriangles, 2 * 40 * 40);
  EXPECT_LE(result.worstError, 0.001 + 1e-6) << "a tolerance of 0 is raised to 1 mm";
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front().second, "lmtr.dense.dtm_dxf_simplifying");
  EXPECT_EQ(steps.back().second, "lmtr.dense.dtm_dxf_writing");
  // Reports end at 0.9 even on success, so a caller must not wait for 1.0 to know that the drawing
  // is done.
  EXPECT_FLOAT_EQ(steps.back().first, 0.9f);
  for (const auto& s : steps) EXPECT_LE(s.first, 0.9f);

  GroundDtmRaster extrapolated = raster;
  extrapolated.provenance.assign(raster.heights.size(), static_cast<uint8_t>(DtmProvenance::Extrapolated));
  EXPECT_FALSE(terrain::WriteDtmTinDxf(extrapolated, 0.05, dir / "none.dxf", nullptr, nullptr, result, error));
  EXPECT_EQ(error, "no_terrain");
  std::atomic<bool> stop{true};
  EXPECT_FALSE(terrain::WriteDtmTinDxf(raster, 0.05, dir / "stopped.dxf", nullptr, &stop, result, error));
  EXPECT_EQ(error, "cancelled");
  // A stopped run must leave neither the drawing nor a .part file beside it.
  EXPECT_FALSE(std::filesystem::exists(dir / "stopped.dxf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stopped.dxf.part"));
}

}  // namespace
}  // namespace lumetra::pg
