// Sampling the solid surface into a cloud: counts by area, repeatability, and
// the triangles that no image sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>

#include "tools/densor/las_writer.h"
#include "tools/densor/solid/cloud_from_solid.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

TEST(CloudFromSolid, SamplesFollowTheAreaAndRepeat) {
  SurfaceMesh mesh;
  // Right triangles of legs 1 x 5 (area 2.5) at spacing 1, and a larger one.
  for (int i = 0; i < 40; ++i) {
    const auto b = static_cast<std::int32_t>(mesh.vertices.size());
    mesh.vertices.push_back({i * 10.0, 0, 0});
    mesh.vertices.push_back({i * 10.0 + 1, 0, 0});
    mesh.vertices.push_back({i * 10.0, 5, 0});
    mesh.triangles.push_back({b, b + 1, b + 2});
  }
  std::vector<base::Vec3> points, again;
  std::vector<std::array<double, 2>> weights, againWeights;
  int twos = 0, threes = 0;
  for (std::int32_t t = 0; t < 40; ++t) {
    SampleTriangle(mesh, t, 1.0, points, weights);
    ASSERT_TRUE(points.size() == 2 || points.size() == 3) << points.size();
    (points.size() == 2 ? twos : threes)++;
    SampleTriangle(mesh, t, 1.0, again, againWeights);
    EXPECT_EQ(points, again);
    for (size_t i = 0; i < points.size(); ++i) {
      // Inside the triangle, and the weights give the point back.
      EXPECT_GE(weights[i][0], 0);
      EXPECT_GE(weights[i][1], 0);
      EXPECT_LE(weights[i][0] + weights[i][1], 1);
      EXPECT_NEAR(points[i].x, t * 10.0 + weights[i][0], 1e-12);
      EXPECT_NEAR(points[i].y, 5 * weights[i][1], 1e-12);
    }
  }
  EXPECT_GT(twos, 5);  // half a point left to chance: both counts occur
  EXPECT_GT(threes, 5);
}

TEST(CloudFromSolid, TrianglesNoImageSeesTakeTheirFirstVertexColour) {
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  mesh.colours = {{10, 20, 30}, {200, 200, 200}, {0, 0, 0}};
  mesh.triangles = {{0, 1, 2}};
  const std::filesystem::path out = ScratchPath("cloud_from_solid") / "cloud.las";
  std::filesystem::create_directories(out.parent_path());
  pg::PhotoBlock block;
  std::string error;
  const double offset[3] = {1000, 2000, 50};
  // Filled ground: one cell 0.1 m from the surface (ground), one 1 m away, the rest not filled.
  FilledGroundGrid ground;
  ground.originX = 1000;
  ground.originY = 2000;
  ground.cell = 5;
  ground.width = ground.height = 2;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ground.heights = {50.1f, 51.0f, nan, nan};
  const std::int64_t n = BuildCloudFromSolid(mesh, offset, block, {}, {}, 0, 0.5, out, &error, {}, nullptr, &ground);
  ASSERT_GE(n, 199) << error;  // 50 m2 at 0.25 m2 a point
  EXPECT_LE(n, 201);
  LasHeaderInfo header;
  std::FILE* f = OpenLasForEditing(out, header, &error);
  ASSERT_NE(f, nullptr) << error;
  EXPECT_EQ(header.count, static_cast<std::uint32_t>(n));
  std::vector<std::uint8_t> record(header.recordLength);
  std::fseek(f, static_cast<long>(header.pointOffset), SEEK_SET);
  int grounded = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(std::fread(record.data(), 1, record.size(), f), record.size());
    double xyz[3];
    LasRecordPoint(header, record.data(), xyz);
    EXPECT_GE(xyz[0], 1000 - 1e-3);
    EXPECT_GE(xyz[1], 2000 - 1e-3);
    EXPECT_NEAR(xyz[2], 50, 1e-3);
    EXPECT_EQ(record[21], 10);  // the first vertex's colour, high byte of each channel
    EXPECT_EQ(record[23], 20);
    EXPECT_EQ(record[25], 30);
    const bool onGround = xyz[0] < 1005 && xyz[1] < 2005;
    EXPECT_EQ(record[15], onGround ? 2 | 32 : 1) << xyz[0] << " " << xyz[1];  // ground with the synthetic bit
    grounded += onGround ? 1 : 0;
  }
  EXPECT_GT(grounded, 20);
  std::fclose(f);
  // Nothing to sample at: a clear error and no file claimed.
  EXPECT_EQ(BuildCloudFromSolid(mesh, offset, block, {}, {}, 0, 0, out, &error, {}, nullptr), -1);
  std::filesystem::remove_all(out.parent_path());
}

}  // namespace
}  // namespace lumetra::dense
