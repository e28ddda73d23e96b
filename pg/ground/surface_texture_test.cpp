/*
 * Builds small flat surfaces and synthetic images in temporary folders and checks the texture made
 * from them: its raster size, which image colours a texel, bilinear lookup, the 16-bit stretch,
 * and the file with its stamp. FlatSurface and TwoImageBlock supply inputs whose footprints can be
 * worked out by hand, so the expected numbers follow from plain geometry. The file tests write
 * surface.json before the texture, because validity also depends on which of the two is newer.
 */
#include "pg/ground/surface_texture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "pg/image_test_rasters.h"

namespace lumetra::surface {
namespace {

namespace fs = std::filesystem;
using pg::testfx::TempFolder;

// The counts are nodes, not cells, so the surface spans (cols - 1) x step: 201 nodes at 5 m reach
// 1000 m. The pixel size gsd keeps its default; a test that depends on it sets it afterwards.
CoarseSurface FlatSurface(double x0, double y0, double step, int cols, int rows, float z) {
  CoarseSurface s;
  s.x0 = x0;
  s.y0 = y0;
  s.step = step;
  s.cols = cols;
  s.rows = rows;
  s.z.assign(static_cast<size_t>(cols) * rows, z);
  s.flags.assign(s.z.size(), 1);
  s.groundZ = z;
  s.blockStamp = "133000000000000000";
  return s;
}

// A nadir image 100 m above the ground: 200 x 200 pixels of 0.5 m, centred
// on (cx, cy), in one flat colour.
pg::BlockImage NadirImage(const fs::path& file, double cx, double cy, std::array<int, 3> rgb) {
  pg::testfx::WriteRaster(file, 200, 200, 3, GDT_Byte, [rgb](int, int, int b) { return rgb[b]; });
  pg::BlockImage image;
  image.label = file.stem().string();
  // A camera index of 0 or more and a prepared image path are both needed for the image to count
  // as usable for the mosaic.
  image.camera = 0;
  image.pose.center = {cx, cy, 100};
  image.stereoPath = file.string();
  return image;
}

// With a focal length of 200 pixels and a height of 100 m a pixel covers 0.5 m, so each footprint
// is 100 m wide. The block holds only paths into the folder, which must stay in place while the
// block is used.
pg::PhotoBlock TwoImageBlock(const TempFolder& folder) {
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.widthPx = camera.heightPx = 200;
  camera.fxPx = camera.fyPx = 200;
  camera.cxPx = camera.cyPx = 100;
  block.cameras.push_back(camera);
  block.images.push_back(NadirImage(folder / "red.tif", 0, 0, {200, 20, 20}));
  block.images.push_back(NadirImage(folder / "blue.tif", 60, 0, {20, 20, 200}));
  return block;
}

TEST(SurfaceTexture, SizeFollowsTheSurfaceAndThePixelSize) {
  struct Case {
    double step;
    int cols, rows, maxSize;
    double gsd, texel;
    int width, height;
  } cases[] = {
      // 1000 m x 400 m at 5 cm pixels: the size limit rules.
      {5, 201, 81, 2048, 0.05, 1000.0 / 2048, 2048, 820},
      // A limit below 64 acts as 64.
      {5, 201, 81, 10, 0.05, 1000.0 / 64, 64, 26},
      // Coarse pixels: two pixels a texel.
      {5, 21, 21, 2048, 0.5, 1.0, 100, 100},
      // A single node.
      {5, 1, 1, 2048, 0.05, 0.1, 1, 1},
  };
  // A block without images still yields a raster of the right size, so the sizing is tested
  // without reading a file.
  const pg::PhotoBlock none;
  for (const Case& c : cases) {
    CoarseSurface s = FlatSurface(0, 0, c.step, c.cols, c.rows, 0);
    s.gsd = c.gsd;
    TextureOptions o;
    o.maxSize = c.maxSize;
    std::string error;
    const auto t = MakeSurfaceTexture(none, s, o, {}, nullptr, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_NEAR(t->texel, c.texel, 1e-9);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    // The raster is anchored at the south edge and its row count is rounded up, so top may pass
    // the surface's north edge: 820 rows of 1000 / 2048 m reach 400.39 m on a 400 m surface.
    EXPECT_DOUBLE_EQ(t->top, s.y0 + t->height * t->texel);
    EXPECT_EQ(t->stamp, "133000000000000000|2");
  }
  std::string error;
  EXPECT_FALSE(MakeSurfaceTexture(none, CoarseSurface{}, {}, {}, nullptr, &error));
  EXPECT_EQ(error, "no surface");
}

TEST(SurfaceTexture, EachTexelTakesTheMostCentralImage) {
  TempFolder folder;
  // Surface and raster cover x from -60 to 120, wider than both footprints, which leaves an
  // unpainted margin to probe.
  const pg::PhotoBlock block = TwoImageBlock(folder);
  // Footprints: red -50..50, blue 10..110 in x; both -50..50 in y.
  const CoarseSurface s = FlatSurface(-60, -60, 5, 37, 25, 0);
  TextureOptions o;
  o.maxSize = 180;  // 1 m texels
  int calls = 0, lastDone = 0, lastTotal = 0;
  std::string error;
  const auto t = MakeSurfaceTexture(
      block, s, o,
      [&](int32_t done, int32_t total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
      },
      nullptr, &error);
  ASSERT_TRUE(t) << error;
  // One call per image, the last with done equal to total.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lastDone, 2);
  EXPECT_EQ(lastTotal, 2);
  struct Probe {
    double x, y;
    bool red;
  } probes[] = {{-30, 0, true}, {15, 0, true}, {45, 0, false}, {90, 0, false}};
  // In the overlap the nearer image centre decides, with the change at x = 30: at 15 red is 15 m
  // away and blue 45 m, at 45 the distances are swapped. The outer two probes lie in one footprint
  // only.
  for (const Probe& p : probes) {
    const auto rgb = t->ColourAt(p.x, p.y);
    ASSERT_TRUE(rgb) << p.x;
    EXPECT_NEAR((*rgb)[0], p.red ? 200 / 255.0 : 20 / 255.0, 1e-3) << p.x;
    EXPECT_NEAR((*rgb)[2], p.red ? 20 / 255.0 : 200 / 255.0, 1e-3) << p.x;
  }
  // Outside both images nothing is painted; off the raster there is no value.
  EXPECT_FALSE(t->ColourAt(-58, 0));
  EXPECT_FALSE(t->ColourAt(500, 0));

  // The flag is already set when the call starts, so the build must give up with an error and
  // return no partial mosaic.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(MakeSurfaceTexture(block, s, o, {}, &stop, &error));
  EXPECT_EQ(error, "cancelled");
}

TEST(SurfaceTexture, ColourBlendsOnlyPaintedTexels) {
  SurfaceTexture t;
  t.x0 = 0;
  t.top = 2;
  t.texel = 1;
  t.width = 2;
  t.height = 2;
  t.rgba = {255, 0, 0, 255, 0, 0, 255, 255,  // north row: red, blue
            0, 0, 0, 0, 0, 0, 0, 0};         // south row: unpainted
  // This point is the corner shared by all four texels, each weighing 0.25. Only the two painted
  // ones count, and their weights are scaled back to a sum of 1, giving 0.5 red and 0.5 blue;
  // without that scaling both would be 0.25.
  const auto middle = t.ColourAt(1, 1);
  ASSERT_TRUE(middle);
  EXPECT_NEAR((*middle)[0], 0.5, 1e-6);
  EXPECT_NEAR((*middle)[2], 0.5, 1e-6);
  EXPECT_NEAR((*middle)[1], 0.0, 1e-6);
  EXPECT_FALSE(t.ColourAt(0.5, 0.5));  // the centre of an unpainted texel
  EXPECT_FALSE(t.ColourAt(-0.1, 1));
  EXPECT_FALSE(SurfaceTexture{}.ColourAt(0, 0));
}

TEST(SurfaceTexture, SixteenBitImagesAreStretched) {
  TempFolder folder;
  const fs::path file = folder / "grey16.tif";
  // Values 1000..3000 in a ramp: the 2 % and 98 % values span 0..255.
  pg::testfx::WriteRaster(file, 100, 10, 1, GDT_UInt16, [](int x, int, int) { return 1000 + 20 * x; });
  OverviewRgb o;
  ASSERT_TRUE(ReadOverviewRgb(file.string(), 64, o));
  ASSERT_EQ(o.width, 100);
  const auto px = [&](int x, int k) { return o.rgb[static_cast<size_t>(x) * 3 + k]; };
  // Both ends of the ramp lie beyond the 2 % and 98 % values, so they must clamp to 0 and 255 and
  // not wrap around in 8 bits.
  EXPECT_EQ(px(0, 0), 0);
  EXPECT_EQ(px(99, 0), 255);
  EXPECT_NEAR(px(50, 0), 127, 3);
  // The single grey band is repeated in all three channels.
  EXPECT_EQ(px(50, 0), px(50, 1));
  EXPECT_EQ(px(50, 0), px(50, 2));
  EXPECT_FALSE(ReadOverviewRgb((folder / "missing.tif").string(), 64, o));
}

TEST(SurfaceTexture, FileRoundTripAndValidity) {
  TempFolder folder;
  const fs::path surfaceJson = folder / "orientation" / "surface.json";
  const fs::path path = SurfaceTexturePath(surfaceJson);
  EXPECT_EQ(path, folder / "orientation" / "surface_texture.tif");
  CoarseSurface surface = FlatSurface(0, 0, 5, 3, 3, 0);
  SurfaceTexture t;
  t.x0 = 1000.5;
  t.top = 2000.25;
  t.texel = 0.5;
  t.width = 3;
  t.height = 2;
  t.stamp = TextureStamp(surface);
  // 3 x 2 texels of 4 bytes, each byte different (0 to 230), so swapped bands, rows or columns
  // would show in the comparison.
  for (int i = 0; i < 24; ++i) t.rgba.push_back(static_cast<uint8_t>(i * 10));
  std::string error;
  fs::create_directories(surfaceJson.parent_path());
  ASSERT_TRUE(WriteCoarseSurface(surface, surfaceJson, &error)) << error;
  ASSERT_TRUE(WriteSurfaceTexture(t, path, &error)) << error;
  // A successful write leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(fs::path(path.string() + ".part")));
  const auto back = ReadSurfaceTexture(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->rgba, t.rgba);
  EXPECT_EQ(back->stamp, t.stamp);
  EXPECT_DOUBLE_EQ(back->x0, t.x0);
  EXPECT_DOUBLE_EQ(back->top, t.top);
  EXPECT_DOUBLE_EQ(back->texel, t.texel);
  EXPECT_TRUE(SavedTextureValid(*back, path, surfaceJson, surface));

  // Another block stamp, an older stamp form, or a texture older than the surface.
  SurfaceTexture old = *back;
  old.stamp = surface.blockStamp + "|1";
  EXPECT_FALSE(SavedTextureValid(old, path, surfaceJson, surface));
  // The file times are still in order here, so only the changed block stamp can cause the refusal.
  CoarseSurface remeasured = surface;
  remeasured.blockStamp = "133000000000000001";
  EXPECT_FALSE(SavedTextureValid(*back, path, surfaceJson, remeasured));
  // Five seconds is well above the time resolution of common file systems, so the texture counts
  // as older for certain. Its stamp still matches, which isolates the time check.
  fs::last_write_time(path, fs::last_write_time(surfaceJson) - std::chrono::seconds(5));
  EXPECT_FALSE(SavedTextureValid(*back, path, surfaceJson, surface));

  EXPECT_FALSE(WriteSurfaceTexture(SurfaceTexture{}, path, &error));
  EXPECT_EQ(error, "empty texture");
  EXPECT_FALSE(ReadSurfaceTexture(folder / "none.tif", &error));
  EXPECT_EQ(error, "no file");
  // A readable TIFF with three bands where four are expected: it opens, but is refused as a
  // texture. The junk file below already fails at opening; its braces close the stream so that the
  // text is on disk before the read.
  pg::testfx::WriteRaster(folder / "rgb.tif", 4, 4, 3, GDT_Byte, [](int, int, int) { return 9; });
  EXPECT_FALSE(ReadSurfaceTexture(folder / "rgb.tif", &error));
  EXPECT_EQ(error, "bad file");
  { std::ofstream(folder / "junk.tif") << "not a tiff"; }
  EXPECT_FALSE(ReadSurfaceTexture(folder / "junk.tif", &error));
  EXPECT_EQ(error, "cannot open");
}

TEST(SurfaceTexture, FailedRenameKeepsTheOldFile) {
  TempFolder folder;
  // The target is a folder that is not empty: the rename cannot replace it.
  const fs::path path = folder / "surface_texture.tif";
  fs::create_directories(path / "inside");
  SurfaceTexture t;
  t.texel = 1;
  t.width = t.height = 1;
  t.rgba = {1, 2, 3, 255};
  std::string error;
  EXPECT_FALSE(WriteSurfaceTexture(t, path, &error));
  // Only the start of the message is compared, as the rest may vary with the system.
  EXPECT_EQ(error.rfind("rename failed: ", 0), 0u) << error;
  // The finished .part file stays after the failed rename, and the target is left as it was.
  EXPECT_TRUE(fs::exists(fs::path(path.string() + ".part")));
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}

}  // namespace
}  // namespace lumetra::surface
