// solid_preview.png: the solid surface seen from above, whole or as its tiles come.
#include "tools/densor/solid/solid_preview.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/densor/solid/solid_progress.h"
#include "tools/densor/solid/test_grid_mesh.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

// The picture as GDAL reads it: size and the four bands, row by row.
struct Picture {
  int width = 0, height = 0, bands = 0;
  std::vector<std::uint8_t> rgba;
  std::uint8_t At(int x, int y, int band) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + band]; }
};

Picture ReadPicture(const fs::path& path) {
  GDALAllRegister();
  Picture p;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) return p;
  p.width = GDALGetRasterXSize(ds);
  p.height = GDALGetRasterYSize(ds);
  p.bands = GDALGetRasterCount(ds);
  if (p.bands == 4) {
    p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    int bandMap[4] = {1, 2, 3, 4};
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, p.width, p.height, p.rgba.data(), p.width, p.height, GDT_Byte, 4,
                            bandMap, 4, 4 * p.width, 1) != CE_None) {
      p.rgba.clear();
    }
  }
  GDALClose(ds);
  return p;
}

// A regular grid mesh over [x0, x1] x [y0, y1] with heights from z(x, y), offset as given.
SurfaceMesh GridMesh(double x0, double y0, double x1, double y1, int nx, int ny, double (*z)(double, double),
                     const double offset[3]) {
  SurfaceMesh mesh = GridMeshOf(nx, ny, [&](int i, int j) {
    const double x = x0 + (x1 - x0) * i / nx, y = y0 + (y1 - y0) * j / ny;
    return base::Vec3{x - offset[0], y - offset[1], z(x, y) - offset[2]};
  });
  mesh.colours.assign(mesh.vertices.size(), Rgb8{200, 200, 200});
  return mesh;
}

// A roof ridge along y = 210: the slope to the north faces the light, the one to the south does not.
double Ridge(double, double y) { return 10 + (y < 210 ? y - 200 : 220 - y); }
double Flat(double, double) { return 5; }

TEST(SolidPreview, TheWholeMeshOverItsOwnExtentShadedFromTheNorthWest) {
  const fs::path folder = ScratchPath("solid_preview_whole");
  fs::create_directories(folder);
  const double offset[3] = {120, 210, 10};
  const SurfaceMesh mesh = GridMesh(100, 200, 140, 220, 40, 20, Ridge, offset);
  std::string error;
  ASSERT_TRUE(WriteSolidPreview(folder / kSolidPreviewName, mesh, offset, &error)) << error;
  EXPECT_FALSE(fs::exists(folder / (std::string(kSolidPreviewName) + ".tmp")));
  const Picture p = ReadPicture(folder / kSolidPreviewName);
  ASSERT_EQ(p.bands, 4);
  ASSERT_FALSE(p.rgba.empty());
  // 40 m by 20 m: the longer side in 512 pixels, the other in proportion.
  EXPECT_EQ(p.width, 512);
  EXPECT_EQ(p.height, 256);
  // Every cell is surface; north of the ridge (upper rows) is lit, south of it in shade.
  for (int y = 0; y < p.height; y += 17)
    for (int x = 0; x < p.width; x += 31) EXPECT_EQ(p.At(x, y, 3), 255) << x << " " << y;
  EXPECT_GT(p.At(256, 64, 0), p.At(256, 192, 0) + 60);
  EXPECT_EQ(p.At(256, 64, 0), p.At(256, 64, 1));  // grey

  // Heights of no number are no surface.
  const float nan = std::nanf("");
  const std::vector<std::uint8_t> shaded = ShadedHeightsRgba({1, nan, 2, INFINITY}, 2, 2, 1, -9999);
  EXPECT_EQ(shaded[3], 255);
  EXPECT_EQ(shaded[7], 0);
  EXPECT_EQ(shaded[11], 255);
  EXPECT_EQ(shaded[15], 0);

  // A mesh without triangles has nothing to draw; the earlier picture stays.
  EXPECT_FALSE(WriteSolidPreview(folder / kSolidPreviewName, SurfaceMesh{}, offset, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadPicture(folder / kSolidPreviewName).width, 512);
  fs::remove_all(folder);
}

TEST(SolidPreview, GridsOfRectangles) {
  struct Case {
    double rect[4];
    int width, height;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{0, 0, 100, 50}, 512, 256},
      {{0, 0, 10, 1000}, 6, 512},     // at least one cell, rounded up
      {{5, 5, 5, 9}, 1, 512},         // a line across the plan
      {{0, 0, 0, 0}, 0, 0},           // a point: nothing to draw
      {{10, 0, 0, 5}, 0, 0},          // reversed
      {{0, 0, nan, 5}, 0, 0},
      {{0, 0, INFINITY, 5}, 0, 0},
  };
  for (const Case& c : cases) {
    const PreviewGrid g = PreviewGridFor(c.rect);
    EXPECT_EQ(g.width, c.width) << c.rect[0] << " " << c.rect[2];
    EXPECT_EQ(g.height, c.height) << c.rect[1] << " " << c.rect[3];
  }
}

// The build's sink draws each finished tile into its own rectangle of the
// scene; the picture stays once the tile previews are removed.
TEST(SolidPreview, TilesFillTheirOwnRectanglesOfTheScene) {
  const fs::path folder = ScratchPath("solid_preview_tiles");
  fs::remove_all(folder);
  fs::create_directories(folder);
  PreviewSink sink(folder, 2, nullptr);
  const double scene[4] = {0, 0, 100, 50};
  sink.SetExtent(scene);
  const double offset[3] = {50, 25, 0};
  // Each tile is built a little beyond its own rectangle.
  const double west[4] = {0, 0, 50, 50}, east[4] = {50, 0, 100, 50};
  sink.TileDone(0, GridMesh(0, 0, 60, 50, 30, 25, Flat, offset), offset, west, true);
  Picture p = ReadPicture(folder / kSolidPreviewName);
  ASSERT_EQ(p.width, 512);
  ASSERT_EQ(p.height, 256);
  EXPECT_EQ(p.At(10, 128, 3), 255);
  EXPECT_EQ(p.At(255, 128, 3), 255);
  EXPECT_EQ(p.At(256, 128, 3), 0);  // the east tile's cells are not the west tile's to draw
  EXPECT_EQ(p.At(500, 128, 3), 0);
  // A tile that failed draws nothing.
  sink.TileDone(1, GridMesh(40, 0, 100, 50, 30, 25, Flat, offset), offset, east, false);
  EXPECT_EQ(ReadPicture(folder / kSolidPreviewName).At(500, 128, 3), 0);
  sink.TileDone(1, GridMesh(40, 0, 100, 50, 30, 25, Flat, offset), offset, east, true);
  p = ReadPicture(folder / kSolidPreviewName);
  for (int x = 0; x < p.width; x += 15) EXPECT_EQ(p.At(x, 128, 3), 255) << x;
  sink.Finish("fatto");
  EXPECT_FALSE(fs::exists(folder / "solid_tiles"));
  EXPECT_EQ(ReadPicture(folder / kSolidPreviewName).width, 512);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
