// Sampling the solid surface into a cloud: counts by area, repeatability, the
// colours of the image that sees a triangle best, and the triangles that no
// image sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tools/densor/las_writer.h"
#include "tools/densor/solid/cloud_from_solid.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// A uniform grey image of size x size pixels.
void WriteGreyImage(const std::filesystem::path& path, int size, std::uint8_t grey) {
  GDALAllRegister();
  GDALDatasetH data = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 3, GDT_Byte, nullptr);
  ASSERT_NE(data, nullptr) << path;
  std::vector<std::uint8_t> band(static_cast<size_t>(size) * size, grey);
  for (int b = 1; b <= 3; ++b)
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(data, b), GF_Write, 0, 0, size, size, band.data(), size, size, GDT_Byte,
                           0, 0),
              CE_None);
  GDALClose(data);
}

struct LasSample {
  double x = 0;
  std::uint8_t red = 0, green = 0, blue = 0, views = 0;
  std::uint16_t source = 0;
};

std::vector<LasSample> ReadSamples(const std::filesystem::path& path) {
  std::vector<LasSample> samples;
  LasHeaderInfo header;
  std::string error;
  std::FILE* f = OpenLasForEditing(path, header, &error);
  EXPECT_NE(f, nullptr) << error;
  if (!f) return samples;
  std::vector<std::uint8_t> record(header.recordLength);
  std::fseek(f, static_cast<long>(header.pointOffset), SEEK_SET);
  for (std::uint32_t i = 0; i < header.count && std::fread(record.data(), 1, record.size(), f) == record.size(); ++i) {
    double xyz[3];
    LasRecordPoint(header, record.data(), xyz);
    samples.push_back({xyz[0], record[21], record[23], record[25], record[17],
                       static_cast<std::uint16_t>(record[18] | record[19] << 8)});
  }
  std::fclose(f);
  return samples;
}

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

// Two nadir images 40 m above a flat 20 x 10 m surface, one twice as bright
// as the other (or twenty times); the vertices of the middle are seen by
// both, those of the edges by the image above them only. A triangle is
// sampled from the nearer image; the brightness balance and the per-vertex
// correction give the whole cloud, edges included, the geometric mean of the
// two images, within the factor of 3 that a correction may take; without
// views per vertex each side keeps its own image's grey.
TEST(CloudFromSolid, ImagesOfDifferentBrightnessColourOneEvenCloud) {
  const std::filesystem::path folder = ScratchPath("cloud_from_solid_images");
  std::filesystem::create_directories(folder);
  struct Case {
    std::uint8_t west, east;  // grey of the image over the west and the east half
    bool views;
    int westGrey, eastGrey;   // of the points sampled there
  };
  for (const Case& c : {Case{60, 120, true, 85, 85}, Case{10, 200, true, 30, 66}, Case{60, 120, false, 60, 120}}) {
    SCOPED_TRACE(std::to_string(c.west) + "/" + std::to_string(c.east) + (c.views ? " with views" : " without"));
    const double offset[3] = {1000, 2000, 100};
    pg::PhotoBlock block = NadirRow(TestCamera(200, 200, 200), 2, 10, 140);
    block.images[0].pose.center = {1005, 2005, 140};
    block.images[1].pose.center = {1015, 2005, 140};
    WriteGreyImage(folder / "west.tif", 200, c.west);
    WriteGreyImage(folder / "east.tif", 200, c.east);
    // Positions: 0 is block image 1 (east), 1 is block image 0 (west).
    const std::vector<std::int32_t> images = {1, 0};
    const std::vector<std::string> paths = {(folder / "east.tif").string(), (folder / "west.tif").string()};
    SurfaceMesh mesh;
    for (int j = 0; j <= 10; ++j)
      for (int i = 0; i <= 20; ++i) {
        mesh.vertices.push_back({double(i), double(j), 0});
        mesh.colours.push_back({255, 255, 255});
        // The west and east edges are seen by their own image only.
        const std::int16_t westPos = 1, eastPos = 0;
        if (i <= 3)
          mesh.vertexViews.push_back({westPos, -1, -1, -1});
        else if (i >= 17)
          mesh.vertexViews.push_back({eastPos, -1, -1, -1});
        else
          mesh.vertexViews.push_back({eastPos, westPos, -1, -1});
      }
    auto at = [](int i, int j) { return static_cast<std::int32_t>(j * 21 + i); };
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 20; ++i) {
        mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        mesh.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    if (!c.views) mesh.vertexViews.pop_back();
    std::string error;
    int lastDone = -1, lastTotal = 0;
    const std::int64_t n = BuildCloudFromSolid(mesh, offset, block, images, paths, 0, 0.5, folder / "cloud.las", &error,
                                               [&](int done, int total) {
                                                 lastDone = std::max(lastDone, done);
                                                 lastTotal = total;
                                               },
                                               nullptr, nullptr, 2);
    ASSERT_GT(n, 700) << error;  // 200 m2 at 0.25 m2 a point
    EXPECT_LT(n, 900);
    EXPECT_EQ(lastTotal, 4);
    EXPECT_EQ(lastDone, 3);
    const std::vector<LasSample> samples = ReadSamples(folder / "cloud.las");
    ASSERT_EQ(static_cast<std::int64_t>(samples.size()), n);
    int west = 0, east = 0, wrongSource = 0, wrongColour = 0, wrongViews = 0;
    std::string firstWrong;
    for (const LasSample& p : samples) {
      const bool isWest = p.x < 1010;
      (isWest ? west : east)++;
      // A triangle straddles no half: the grid's columns meet at x = 10.
      wrongSource += p.source != (isWest ? 0 : 1);
      const int grey = isWest ? c.westGrey : c.eastGrey;
      // Within the rounding of a clamped correction.
      const bool colourOff = std::abs(p.red - grey) > 1 || std::abs(p.green - grey) > 1 || std::abs(p.blue - grey) > 1;
      if (colourOff && firstWrong.empty())
        firstWrong = "x " + std::to_string(p.x) + ": " + std::to_string(p.red) + " " + std::to_string(p.green) + " " +
                     std::to_string(p.blue);
      wrongColour += colourOff;
      wrongViews += p.views != 3;  // the images of the vertices plus one, at least 3
    }
    EXPECT_EQ(wrongSource, 0);
    EXPECT_EQ(wrongColour, 0) << firstWrong;
    EXPECT_EQ(wrongViews, 0);
    EXPECT_GT(west, 300);
    EXPECT_GT(east, 300);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
