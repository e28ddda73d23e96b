/*
 * Checks the DXF writers by writing small drawings into a temporary folder and examining the
 * result. The grid tests share one hand-made raster with a hole and an extrapolated cell, and
 * their expected counts follow from where those two cells lie. The text is compared literally in
 * some tests, and in another it is read back through GDAL, so the layout and its meaning are
 * tested separately. The remaining tests cover cancelling, an unwritable target and the triangle
 * network.
 */
#include "pg/terrain/dtm_dxf.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tests/support/test_folder.h"

namespace lumetra::terrain {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as written, so the comparisons see the exact bytes.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each match, so overlapping matches would count too.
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
  // Index 1 * 5 + 1 = 6 is column 1 of row 1, an inner cell, so the hole touches four squares of
  // the grid.
  r.heights[1 * 5 + 1] = NAN;
  // Index 3 * 5 + 4 = 19 is the last cell, the north-east corner, which belongs to a single
  // square. It keeps its height, so only its provenance can exclude it.
  r.provenance[3 * 5 + 4] = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  return r;
}

TEST(DtmDxf, GridFacesAndPointsLeaveOutEmptyAndExtrapolatedCells) {
  TestFolder dir;
  const GroundDtmRaster r = Raster();
  int64_t n = 0;
  std::string error;
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, false, dir / "points.dxf", {}, nullptr, n, error)) << error;
  // 20 cells less the hole and the extrapolated one.
  EXPECT_EQ(n, 18);
  const std::string points = Read(dir / "points.dxf");
  EXPECT_EQ(Count(points, "0\nPOINT\n8\nDTM_POINT\n"), 18u);
  // The first cell centre lies half a cell inside the origin: 100 + 0.5 * 2 = 101 and 200 + 0.5 *
  // 2 = 201.
  EXPECT_NE(points.find("0\nPOINT\n8\nDTM_POINT\n10\n101.000\n20\n201.000\n30\n10.000\n"), std::string::npos);
  EXPECT_NE(points.find("$ACADVER\n1\nAC1009\n"), std::string::npos);
  // The closing text is 15 characters long, so nothing may follow it.
  EXPECT_EQ(points.substr(points.size() - 15), "0\nENDSEC\n0\nEOF\n");

  // 4 x 3 squares, 2 faces each, less the 6 faces with the hole at (1, 1) as a
  // corner and the 2 of the square whose far corner is the extrapolated cell.
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, true, dir / "faces.dxf", {}, nullptr, n, error)) << error;
  const std::string faces = Read(dir / "faces.dxf");
  EXPECT_EQ(static_cast<size_t>(n), Count(faces, "0\n3DFACE\n8\nDTM_FACE\n"));
  // The hole costs 2 faces in each of the squares (0, 0) and (1, 1), where it ends the diagonal,
  // and 1 in each of (1, 0) and (0, 1).
  EXPECT_EQ(n, 24 - 6 - 2);
  // The first face: square (1, 0), A (103, 201), B (105, 201), C (105, 203), C again,
  // counter-clockwise from above; square (0, 0) has the hole as its far corner and
  // square (1, 0) keeps only A, B, C since its D is the hole.
  EXPECT_EQ(faces.find("0\n3DFACE\n8\nDTM_FACE\n10\n103.000\n20\n201.000\n30\n11.000\n11\n105.000\n21\n201.000\n"
                       "31\n12.000\n12\n105.000\n22\n203.000\n32\n12.000\n13\n105.000\n23\n203.000\n33\n12.000\n"),
            faces.find("ENTITIES\n") + 9);
  // A step of 2 cells: squares (0,0) and (2,0) only.
  ASSERT_TRUE(WriteDtmGridDxf(r, 2, true, dir / "faces2.dxf", {}, nullptr, n, error));
  // The hole at (1, 1) falls between the sampled nodes and costs nothing. A second row of squares
  // would need row 4, which does not exist.
  EXPECT_EQ(n, 4);
}

// GDAL's DXF reader, an independent one, finds every face and point on its
// layer, each vertex at the height of its cell (10 m plus its column).
TEST(DtmDxf, GdalReadsTheGridDrawings) {
  TestFolder dir;
  const GroundDtmRaster r = Raster();
  int64_t faces = 0, points = 0;
  std::string error;
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, true, dir / "faces.dxf", {}, nullptr, faces, error)) << error;
  ASSERT_TRUE(WriteDtmGridDxf(r, 1, false, dir / "points.dxf", {}, nullptr, points, error)) << error;
  // Drivers must be registered before the first Open, or no format is recognised.
  GDALAllRegister();
  // The 25D types require that GDAL sees a height on the geometry, not just a flat outline.
  for (const auto& [name, count, layer, type] :
       {std::tuple{"faces.dxf", faces, "DTM_FACE", wkbPolygon25D}, {"points.dxf", points, "DTM_POINT", wkbPoint25D}}) {
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir / name).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_NE(ds, nullptr) << name;
    ASSERT_EQ(ds->GetLayerCount(), 1) << name;
    OGRLayer* entities = ds->GetLayer(0);
    EXPECT_EQ(entities->GetFeatureCount(), count) << name;
    int64_t vertices = 0;
    for (const auto& feature : *entities) {
      EXPECT_STREQ(feature->GetFieldAsString("Layer"), layer) << name;
      const OGRGeometry* g = feature->GetGeometryRef();
      ASSERT_NE(g, nullptr) << name;
      ASSERT_EQ(g->getGeometryType(), type) << name;
      std::vector<OGRPoint> corners;
      if (type == wkbPoint25D) {
        corners.push_back(*g->toPoint());
      } else {
        const OGRLinearRing* ring = g->toPolygon()->getExteriorRing();
        for (int i = 0; i < ring->getNumPoints(); ++i) {
          OGRPoint p;
          ring->getPoint(i, &p);
          corners.push_back(p);
        }
      }
      for (const OGRPoint& p : corners) {
        // Inverts the cell centre formula: x = 103 gives (103 - 100 - 1) / 2 = column 1, whose
        // height is 11.
        const double column = (p.getX() - r.originX - 0.5 * r.cellSize) / r.cellSize;
        EXPECT_NEAR(p.getZ(), 10 + column, 1e-9) << name << " at " << p.getX() << " " << p.getY();
        ++vertices;
      }
    }
    // Guards against features without vertices, for which the height check would pass unrun. Faces
    // bring several vertices each, hence no exact count.
    EXPECT_GE(vertices, count) << name;
  }
}

TEST(DtmDxf, CancelAndUnwritableLeaveNothingBehind) {
  TestFolder dir;
  const GroundDtmRaster r = Raster();
  int64_t n = 0;
  std::string error;
  // The flag is set before the call, so the writer stops at its first row, when the part file is
  // already open and has to be removed.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(WriteDtmGridDxf(r, 1, true, dir / "c.dxf", {}, &stop, n, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_FALSE(fs::exists(dir / "c.dxf.part"));
  EXPECT_FALSE(fs::exists(dir / "c.dxf"));
  // The grid writer does not create missing folders, so opening fails with ENOENT. The message
  // names the target, not the part file.
  EXPECT_FALSE(WriteDtmGridDxf(r, 1, true, dir / "no" / "such" / "x.dxf", {}, nullptr, n, error));
  EXPECT_EQ(error, "cannot write " + (dir / "no" / "such" / "x.dxf").string() + ": " + std::strerror(ENOENT));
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
  // The folder "sub" does not exist yet; the network writer has to create it.
  ASSERT_TRUE(WriteTinDxf(dir / "sub" / "t.dxf", m, error)) << error;
  const std::string t = Read(dir / "sub" / "t.dxf");
  // Searching backwards from position 0 can only match at the start, so the comment line must come
  // first.
  EXPECT_EQ(t.rfind("999\nterrain\n0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nDTM_TIN\n10\n0.0000\n20\n0.0000\n30\n1.0000\n", 0),
            0u);
  EXPECT_EQ(Count(t, "3DFACE"), 2u);
  EXPECT_EQ(t.find("HEADER"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "sub" / "t.dxf.part"));
}

}  // namespace
}  // namespace lumetra::terrain
