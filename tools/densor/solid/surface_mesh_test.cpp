// Cleaning, the PLY file and the grid relations of the solid surface, on
// meshes small enough to know the answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "tools/densor/solid/mesh_test_support.h"
#include "tools/densor/solid/surface_mesh.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

using Tri = std::array<std::int32_t, 3>;

// A strip of 2*n triangles along x, one unit wide, starting at x0.
void AddStrip(SurfaceMesh& mesh, double x0, int n) {
  const auto base = static_cast<std::int32_t>(mesh.vertices.size());
  for (int i = 0; i <= n; ++i) {
    mesh.vertices.push_back({x0 + i, 0, 0});
    mesh.vertices.push_back({x0 + i, 1, 0});
  }
  for (int i = 0; i < n; ++i) {
    const std::int32_t a = base + 2 * i, b = a + 1, c = a + 2, d = a + 3;
    mesh.triangles.push_back({a, c, b});
    mesh.triangles.push_back({b, c, d});
  }
  mesh.colours.resize(mesh.vertices.size());
}

using meshcheck::BoundaryEdges;

TEST(CleanSurface, EdgeFilterPiecesAndCompaction) {
  // Pieces of 199 and 200 triangles (strips of odd length need one extra
  // triangle: a 99-quad strip has 198, plus one fan triangle).
  SurfaceMesh mesh;
  AddStrip(mesh, 0, 99);
  const auto lastA = static_cast<std::int32_t>(mesh.vertices.size() - 2);
  mesh.vertices.push_back({100, 0, 0});
  mesh.colours.push_back({});
  mesh.triangles.push_back({lastA, static_cast<std::int32_t>(mesh.vertices.size() - 1), lastA + 1});
  AddStrip(mesh, 1000, 100);
  mesh.vertices.push_back({5000, 5000, 0});  // used by no triangle
  mesh.colours.push_back({9, 9, 9});
  ASSERT_EQ(mesh.triangles.size(), 399u);
  EXPECT_EQ(CleanSurface(mesh, 2.0, 200, false), 199);
  EXPECT_EQ(mesh.triangles.size(), 200u);
  EXPECT_EQ(mesh.vertices.size(), 202u);
  EXPECT_EQ(mesh.colours.size(), 202u);
  EXPECT_DOUBLE_EQ(mesh.vertices[0].x, 1000.0);
  // First use order: corners of the first remaining triangle get 0, 1, 2.
  EXPECT_EQ(mesh.triangles[0], (Tri{0, 1, 2}));

  // Edge length 0 removes everything with an edge and leaves no vertices.
  EXPECT_EQ(CleanSurface(mesh, 0.0, 1, false), 200);
  EXPECT_TRUE(mesh.triangles.empty());
  EXPECT_TRUE(mesh.vertices.empty());
}

TEST(CleanSurface, PlanOnlyKeepsWallsAndNaNIsDropped) {
  SurfaceMesh wall;
  wall.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 50}, {NAN, 0, 0}};
  wall.colours.resize(4);
  wall.sourcePoints = {7, 8, 9};  // shorter than the vertices: the missing entry is skipped
  wall.triangles = {{0, 1, 2}, {0, 1, 3}};
  SurfaceMesh full = wall;
  // In plan the tall wall is short and stays; a NaN length fails either way.
  EXPECT_EQ(CleanSurface(wall, 2.0, 1, true), 1);
  EXPECT_EQ(CleanSurface(full, 2.0, 1, false), 2);
  EXPECT_TRUE(full.triangles.empty());
  ASSERT_EQ(wall.triangles.size(), 1u);
  EXPECT_EQ(wall.sourcePoints, (std::vector<std::int32_t>{7, 8, 9}));
}

TEST(CleanSurface, SurvivorsKeepOrderAndVerticesAreRenumbered) {
  SurfaceMesh mesh;
  mesh.vertices = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  mesh.colours = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
  mesh.triangles = {{4, 3, 2}, {1, 2, 3}};
  EXPECT_EQ(CleanSurface(mesh, 5, 1, false), 0);
  EXPECT_EQ(mesh.triangles, (std::vector<Tri>{{0, 1, 2}, {3, 2, 1}}));
  EXPECT_EQ(mesh.colours[0].r, 5);
  EXPECT_EQ(mesh.colours[3].r, 2);
  EXPECT_EQ(mesh.vertices.size(), 4u);
}

// The count returned is what the edge filter took plus what went with the
// small pieces: a long sliver on the kept strip and a two-triangle island.
TEST(CleanSurface, RemovedCountAddsEdgeFilterAndSmallPieces) {
  SurfaceMesh mesh;
  AddStrip(mesh, 0, 100);  // 200 triangles
  mesh.vertices.push_back({50, 40, 0});
  mesh.triangles.push_back({0, 2, static_cast<std::int32_t>(mesh.vertices.size() - 1)});
  AddStrip(mesh, 500, 1);  // 2 triangles
  mesh.colours.resize(mesh.vertices.size());
  ASSERT_EQ(mesh.triangles.size(), 203u);
  EXPECT_EQ(CleanSurface(mesh, 2.0, 200, false), 3);
  EXPECT_EQ(mesh.triangles.size(), 200u);
  EXPECT_EQ(mesh.vertices.size(), 202u);
  for (const auto& v : mesh.vertices) EXPECT_LE(v.x, 100.0);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SurfacePly, HeaderRecordsAndAbsoluteCoordinates) {
  // A closed tetrahedron, outward faces.
  SurfaceMesh mesh;
  mesh.vertices = {{0.5, 0.25, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.colours = {{10, 20, 30}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  EXPECT_EQ(BoundaryEdges(mesh), 0);
  const double offset[3] = {1000, 2000, 30};
  const auto path = ScratchPath("tetra.ply");
  std::string error;
  ASSERT_TRUE(WriteSurfacePly(path.string(), mesh, offset, &error)) << error;
  const std::string bytes = ReadAll(path);
  const auto end = bytes.find("end_header\n");
  ASSERT_NE(end, std::string::npos);
  const std::string header = bytes.substr(0, end + 11);
  EXPECT_EQ(header.rfind("ply\nformat binary_little_endian 1.0\ncomment Lumetra solid surface\ncomment ", 0), 0u);
  EXPECT_NE(header.find("\ncomment offset 1000.000 2000.000 30.000\nelement vertex 4\n"), std::string::npos);
  EXPECT_NE(header.find("\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"),
            std::string::npos);
  ASSERT_EQ(bytes.size(), header.size() + 4 * 27 + 4 * 13);
  double xyz[3];
  std::memcpy(xyz, bytes.data() + header.size(), 24);
  EXPECT_EQ(xyz[0], 1000.5);
  EXPECT_EQ(xyz[1], 2000.25);
  EXPECT_EQ(xyz[2], 31.0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[header.size() + 24]), 10);
  const char* face = bytes.data() + header.size() + 4 * 27 + 3 * 13;
  std::int32_t idx[3];
  std::memcpy(idx, face + 1, 12);
  EXPECT_EQ(face[0], 3);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[2], 3);

  // Empty mesh: header only, counts 0.
  ASSERT_TRUE(WriteSurfacePly(path.string(), SurfaceMesh{}, offset, &error));
  const std::string empty = ReadAll(path);
  EXPECT_NE(empty.find("element vertex 0\n"), std::string::npos);
  EXPECT_NE(empty.find("element face 0\n"), std::string::npos);
  EXPECT_EQ(empty.size(), empty.find("end_header\n") + 11);
  std::filesystem::remove(path);

  EXPECT_FALSE(WriteSurfacePly("/nonexistent-dir/x.ply", mesh, offset, &error));
  EXPECT_EQ(error, std::string("cannot write /nonexistent-dir/x.ply: ") + std::strerror(ENOENT));
  // A device that takes no byte: the records do not reach it, and the call says so.
  if (std::filesystem::exists("/dev/full")) {
    error.clear();
    EXPECT_FALSE(WriteSurfacePly("/dev/full", mesh, offset, &error));
    EXPECT_EQ(error.rfind("write failed /dev/full", 0), 0u) << error;
  }
}

TEST(SolidGrids, DropOutsideAndRasterizeKeepsTheHighest) {
  SurfaceMesh mesh;
  // Two overlapping squares over [0,4]x[0,4] in world terms (offset 100,200,10): z 0 and z 2.
  for (double z : {0.0, 2.0}) {
    const auto b = static_cast<std::int32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), {{0, 0, z}, {4, 0, z}, {4, 4, z}, {0, 4, z}});
    mesh.triangles.push_back({b, b + 1, b + 2});
    mesh.triangles.push_back({b, b + 2, b + 3});
  }
  mesh.triangles.push_back({0, 0, 1});  // degenerate: skipped
  mesh.colours.resize(mesh.vertices.size());
  const double offset[3] = {100, 200, 10};
  std::vector<float> h;
  RasterizeSolidMesh(mesh, offset, 100, 204, 1.0, 6, 4, h, -9999.0f);
  ASSERT_EQ(h.size(), 24u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(h[r * 6 + c], c < 4 ? 12.0f : -9999.0f) << r << "," << c;

  OutsideMap map;
  map.originX = 100;
  map.originY = 200;
  map.cell = 2;
  map.width = 2;
  map.height = 2;
  map.cells = {0, 0, 2, 0};  // row 1 (y 202..204), column 0 is outside
  // Centroids: (2.67,1.33) -> cell (1,0) kept; (1.33,2.67) -> cell (0,1) dropped.
  EXPECT_EQ(DropOutsideTriangles(mesh, map, offset), 2);
  EXPECT_EQ(mesh.triangles.size(), 3u);
  EXPECT_EQ(mesh.vertices.size(), 8u);
  EXPECT_EQ(DropOutsideTriangles(mesh, OutsideMap{}, offset), 0);
}

// The 4 x 4 grid of unit cells whose north-west corner is (0, 4) against
// the height wanted at each cell centre (x, y).
template <class Want>
void ExpectCentreHeights(const std::vector<float>& h, const Want& want) {
  ASSERT_EQ(h.size(), 16u);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      EXPECT_EQ(h[row * 4 + col], want(col + 0.5, 3.5 - row)) << col << "," << row;
}

// Cells whose centres lie on the edge two triangles share take the higher of
// the two; a triangle beyond the grid changes nothing, a mesh without
// triangles leaves the grid empty, and a triangle with one corner over an
// outside cell stays while its centroid stands over an occupied one.
TEST(SolidGrids, SharedEdgesFarTrianglesAndCornersOutside) {
  SurfaceMesh mesh;
  // The square [0,4]x[0,4] cut along y = x: below the cut at height 0 (drawn
  // first), above it at 5; then a triangle far east of the grid at 9.
  mesh.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 5}, {4, 4, 5}, {0, 4, 5}, {50, 0, 9}, {54, 0, 9}, {50, 4, 9}};
  mesh.triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  mesh.colours.resize(mesh.vertices.size());
  const double zero[3] = {0, 0, 0};
  std::vector<float> h;
  RasterizeSolidMesh(mesh, zero, 0, 4, 1.0, 4, 4, h, -9999.0f);
  // A centre on the cut (x = y) or above it takes the roof.
  ExpectCentreHeights(h, [](double x, double y) { return y >= x ? 5.0f : 0.0f; });
  RasterizeSolidMesh(SurfaceMesh{}, zero, 0, 4, 1.0, 4, 4, h, -9999.0f);
  EXPECT_EQ(h, std::vector<float>(16, -9999.0f));

  OutsideMap map;
  map.cell = 2;
  map.width = 3;
  map.height = 3;
  map.cells = {0, 0, 2, 0, 0, 0, 0, 0, 0};  // the cell x 4..6, y 0..2 is outside
  // The triangle below the cut has its corner (4, 0) over the outside cell and
  // its centroid (2.67, 1.33) over an occupied one.
  SurfaceMesh corner;
  corner.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
  corner.triangles = {{0, 1, 2}};
  corner.colours.resize(3);
  EXPECT_EQ(DropOutsideTriangles(corner, map, zero), 0);
  EXPECT_EQ(corner.triangles.size(), 1u);
}

// A vertical facet has no plan area and writes nothing; a triangle that
// straddles the east edge writes only the cells inside the grid.
TEST(SolidGrids, VerticalFacetsAndTrianglesOverTheEdge) {
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}, {4, 4, 0}, {0, 0, 9}, {2, 0, 3}, {6, 0, 3}, {2, 4, 3}};
  mesh.triangles = {{0, 1, 2}, {3, 4, 5}};
  mesh.colours.resize(mesh.vertices.size());
  const double zero[3] = {0, 0, 0};
  std::vector<float> h;
  RasterizeSolidMesh(mesh, zero, 0, 4, 1.0, 4, 4, h, -9999.0f);
  ExpectCentreHeights(h, [](double x, double y) { return x >= 2 && x + y <= 6 ? 3.0f : -9999.0f; });
}

}  // namespace
}  // namespace lumetra::dense
