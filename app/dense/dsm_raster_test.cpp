#include "app/dense/dsm_raster.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "app/dense/dsm_overlay.h"
#include "base/log.h"
#include "tests/support/stalled_file.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra::cloudview {
namespace {

// A single-band GeoTIFF of the given type, size and geotransform, its cells
// from `values` (row by row from the top), with a no-data value when one is given.
template <typename T>
std::filesystem::path WriteGrid(const std::filesystem::path& path, int width, int height, GDALDataType type,
                                const double (&g)[6], std::vector<T> values,
                                std::optional<double> noData = std::nullopt) {
  GDALAllRegister();
  GDALDataset* d = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.string().c_str(), width, height, 1,
                                                                            type, nullptr);
  double transform[6] = {g[0], g[1], g[2], g[3], g[4], g[5]};
  d->SetGeoTransform(transform);
  if (noData) d->GetRasterBand(1)->SetNoDataValue(*noData);
  EXPECT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, values.data(), width, height, type, 0, 0),
            CE_None);
  GDALClose(d);
  return path;
}

// A 20 x 10 Float32 GeoTIFF of 1 m cells from (1000, 2010) at the top left:
// heights rising 1 m per column eastwards, one empty (no-data) cell.
std::filesystem::path WriteDsm(const std::filesystem::path& folder) {
  std::vector<float> v(200);
  for (int i = 0; i < 200; ++i) v[i] = static_cast<float>(i % 20);
  v[5 * 20 + 5] = -9999;
  const double g[6] = {1000, 1, 0, 2010, 0, -1};
  return WriteGrid(folder / "dsm.tif", 20, 10, GDT_Float32, g, v, -9999.0);
}

TEST(DsmRaster, ReadsSamplesRangesAndShades) {
  TestFolder folder;
  DsmRaster dsm;
  std::string error;
  ASSERT_TRUE(dsm.Read(WriteDsm(folder.path()), &error)) << error;
  EXPECT_EQ(dsm.width, 20);
  EXPECT_DOUBLE_EQ(dsm.cellHeight, -1);
  // Cell centres: column c at x = 1000.5 + c.
  EXPECT_NEAR(*dsm.HeightAt(1003.5, 2005.5), 3.0, 1e-9);
  EXPECT_NEAR(*dsm.HeightAt(1003.75, 2002.5), 3.25, 1e-9);
  EXPECT_FALSE(dsm.HeightAt(900, 2005).has_value());
  double low = 0, high = 0;
  ASSERT_TRUE(dsm.HeightRange(low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 19);

  // The whole grid and one metre more to the east at 1 pixel per metre.
  std::vector<uint8_t> rgba;
  dsm.ShadedImage(1000, 2000, 1021, 2010, 21, 10, 0, 19, rgba);
  ASSERT_EQ(rgba.size(), 21u * 10u * 4u);
  auto pixel = [&](int r, int c) { return &rgba[(static_cast<size_t>(r) * 21 + c) * 4]; };
  EXPECT_EQ(pixel(0, 20)[3], 0);  // outside the grid
  EXPECT_EQ(pixel(5, 5)[3], 0);   // the empty cell
  // West edge: the lowest colour; the missing west neighbour takes the
  // centre's height, so the slope there is 0.5.
  const double s = (0.5 * 0.5 + 0.7071) / std::sqrt(1.25), factor = s * 0.65 + 0.35;
  EXPECT_EQ(pixel(2, 0)[3], 255);
  EXPECT_EQ(pixel(2, 0)[0], static_cast<uint8_t>(factor * 43));
  EXPECT_EQ(pixel(2, 0)[2], static_cast<uint8_t>(factor * 186));
  EXPECT_EQ(pixel(2, 19)[0], static_cast<uint8_t>(factor * 215));  // the highest colour

  // 200 cells into at most 50: blocks of 2 x 2, stored from the south row up.
  DsmOverview overview;
  ASSERT_TRUE(dsm.Downsample(50, overview));
  EXPECT_EQ(overview.width, 10);
  EXPECT_EQ(overview.height, 5);
  EXPECT_DOUBLE_EQ(overview.cellHeight, 2);
  EXPECT_DOUBLE_EQ(overview.bottom, 2000);
  EXPECT_FLOAT_EQ(overview.cells[0], 0.5f);  // south-west block: columns 0 and 1
  // The block of the empty cell (rows 4-5, columns 4-5): the mean of 4, 5 and 4.
  EXPECT_NEAR(overview.cells[2 * 10 + 2], 13.0 / 3, 1e-5);
  EXPECT_FALSE(DsmRaster().Downsample(50, overview));

  EXPECT_FALSE(DsmRaster().Read(folder.path() / "none.tif", &error));
  EXPECT_EQ(error, "cannot open the DSM");
}

// A DSM whose heights cannot be read (its tiles damaged) read into a raster
// that held another: the raster takes the file's grid with no cells, so no
// old height is answered where the new file lies.
TEST(DsmRaster, AFailedBandReadTakesTheFilesGridWithoutCells) {
  TestFolder folder;
  DsmRaster dsm;
  std::string error;
  ASSERT_TRUE(dsm.Read(WriteDsm(folder.path()), &error)) << error;
  GDALAllRegister();
  const std::filesystem::path broken = folder.path() / "broken.tif";
  {
    char compress[] = "COMPRESS=DEFLATE";
    char* options[] = {compress, nullptr};
    GDALDataset* d = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(broken.string().c_str(), 8, 6, 1,
                                                                              GDT_Float32, options);
    double g[6] = {5000, 0.5, 0, 7000, 0, -0.5};
    d->SetGeoTransform(g);
    std::vector<float> v(48, 3.0f);
    ASSERT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 8, 6, v.data(), 8, 6, GDT_Float32, 0, 0), CE_None);
    GDALClose(d);
  }
  // The compressed strip overwritten with bytes deflate refuses.
  GDALDataset* probe = static_cast<GDALDataset*>(GDALOpen(broken.string().c_str(), GA_ReadOnly));
  ASSERT_NE(probe, nullptr);
  const char* offset = probe->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF");
  const char* size = probe->GetRasterBand(1)->GetMetadataItem("BLOCK_SIZE_0_0", "TIFF");
  ASSERT_TRUE(offset && size);
  const long at = std::atol(offset), bytes = std::atol(size);
  GDALClose(probe);
  {
    std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    for (long i = 0; i < bytes; ++i) f.put(static_cast<char>(0xFF));
  }
  EXPECT_FALSE(dsm.Read(broken, &error));
  EXPECT_EQ(error, "cannot read the DSM");
  EXPECT_TRUE(dsm.cells.empty());
  EXPECT_EQ(dsm.width, 8);
  EXPECT_EQ(dsm.height, 6);
  EXPECT_DOUBLE_EQ(dsm.originX, 5000);
  EXPECT_DOUBLE_EQ(dsm.cellHeight, -0.5);
  EXPECT_FALSE(dsm.HeightAt(1003.5, 2005.5).has_value());
  // A mask on the file's grid finds no cells to empty: refused, nothing written.
  const double g[6] = {5000, 0.5, 0, 7000, 0, -0.5};
  EXPECT_FALSE(dsm.ApplyMask(WriteGrid(folder.path() / "mask.tif", 8, 6, GDT_Byte, g, std::vector<uint8_t>(48, 3)), 3,
                             &error));
  EXPECT_EQ(error, "the mask is missing or on another grid");
  EXPECT_TRUE(dsm.cells.empty());
}

// The mask empties the cells of its value and no other; a mask of another
// size, and a rotated grid, leave the raster as it was.
TEST(DsmRaster, MasksRotatedGridsAndHeightsWithoutNoData) {
  TestFolder folder;
  DsmRaster dsm;
  std::string error;
  ASSERT_TRUE(dsm.Read(WriteDsm(folder.path()), &error)) << error;

  const double g[6] = {1000, 1, 0, 2010, 0, -1};
  std::vector<uint8_t> other(6 * 4, 3);
  EXPECT_FALSE(dsm.ApplyMask(WriteGrid(folder.path() / "small.tif", 6, 4, GDT_Byte, g, other), 3, &error));
  EXPECT_EQ(error, "the mask is missing or on another grid");
  EXPECT_FALSE(dsm.ApplyMask(folder.path() / "none.tif", 3, &error));
  EXPECT_EQ(error, "the mask is missing or on another grid");
  EXPECT_NEAR(*dsm.HeightAt(1003.5, 2009.5), 3.0, 1e-9);

  // Row 0 (the north row) masked with 3 in its first four cells, 2 in the next.
  std::vector<uint8_t> mask(200, 0);
  for (int c = 0; c < 4; ++c) mask[c] = 3;
  mask[4] = 2;
  ASSERT_TRUE(dsm.ApplyMask(WriteGrid(folder.path() / "mask.tif", 20, 10, GDT_Byte, g, mask), 3, &error)) << error;
  EXPECT_FALSE(dsm.HeightAt(1002.5, 2009.5).has_value());
  EXPECT_NEAR(*dsm.HeightAt(1004.5, 2009.5), 4.0, 1e-9);  // its byte is 2
  EXPECT_NEAR(*dsm.HeightAt(1002.5, 2008.5), 2.0, 1e-9);  // the row below

  // Rotated: refused, the raster keeps its grid and heights.
  const double rotated[6] = {0, 1, 0.1, 0, 0, -1};
  EXPECT_FALSE(dsm.Read(WriteGrid(folder.path() / "rotated.tif", 4, 4, GDT_Float32, rotated, std::vector<float>(16, 1)),
                        &error));
  EXPECT_EQ(error, "the DSM is not a north-up grid");
  EXPECT_EQ(dsm.width, 20);
  EXPECT_NEAR(*dsm.HeightAt(1004.5, 2009.5), 4.0, 1e-9);

  // Without a no-data value -9999 is a height; below -10000 a cell is empty.
  DsmRaster plain;
  const double h[6] = {0, 1, 0, 2, 0, -1};
  ASSERT_TRUE(plain.Read(WriteGrid(folder.path() / "plain.tif", 2, 2, GDT_Float32, h,
                                   std::vector<float>{-9999, -9999, -10001, -9999}),
                         &error))
      << error;
  EXPECT_FALSE(plain.hasNoData);
  EXPECT_NEAR(*plain.HeightAt(0.5, 1.5), -9999, 1e-9);
  EXPECT_FALSE(plain.HeightAt(0.5, 0.5).has_value());
  EXPECT_EQ(plain.path, folder.path() / "plain.tif");
}

// A file that claims a grid too large to hold (here a raster description of
// 2e9 x 2e9 cells) is refused as unreadable, not a crash.
TEST(DsmRaster, AGridTooLargeToHoldIsUnreadable) {
  TestFolder folder;
  const std::filesystem::path path = folder.path() / "dsm.tif";
  {
    std::ofstream f(path);
    f << "<VRTDataset rasterXSize=\"2000000000\" rasterYSize=\"2000000000\">"
         "<GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>"
         "<VRTRasterBand dataType=\"Float32\" band=\"1\"></VRTRasterBand></VRTDataset>";
  }
  DsmRaster dsm;
  std::string error;
  EXPECT_FALSE(dsm.Read(path, &error));
  EXPECT_EQ(error, "cannot read the DSM");
  EXPECT_TRUE(dsm.cells.empty());
  EXPECT_EQ(dsm.width, 2000000000);
}

// A raster in memory of width x height cells of `cellSize` metres from (x0, y0)
// at its outer top-left corner, its cells from `value(column, row)`.
template <typename F>
DsmRaster Grid(int width, int height, double x0, double y0, double cellSize, F value) {
  DsmRaster dsm;
  dsm.width = width;
  dsm.height = height;
  dsm.originX = x0;
  dsm.originY = y0;
  dsm.cellWidth = cellSize;
  dsm.cellHeight = -cellSize;
  dsm.cells.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) dsm.cells[static_cast<size_t>(r) * width + c] = value(c, r);
  return dsm;
}

// The 2 % and 98 % heights come from the sorted samples at n * 2 / 100 and
// n * 98 / 100; a large raster is sampled every cells / 200000-th cell only.
TEST(DsmRaster, HeightRangeIndicesAndSampling) {
  // 50 valid heights 1..50 among no-data, NaN and below -10000 cells.
  const float nan = std::nanf("");
  DsmRaster fifty = Grid(10, 10, 0, 10, 1, [&](int c, int r) {
    const int i = r * 10 + c;
    if (i % 2 == 0) return static_cast<float>((i * 7) % 100 / 2 + 1);  // each of 1..50 once
    return i % 3 == 0 ? -9999.0f : (i % 3 == 1 ? nan : -20000.0f);
  });
  fifty.hasNoData = true;
  fifty.noData = -9999;
  double low = 0, high = 0;
  ASSERT_TRUE(fifty.HeightRange(low, high));
  EXPECT_EQ(low, 2);  // index 1: the second smallest
  EXPECT_EQ(high, 50);
  // Without the no-data value its 17 cells are heights: 67 samples, index 1
  // is still -9999 and index 65 is 49.
  fifty.hasNoData = false;
  ASSERT_TRUE(fifty.HeightRange(low, high));
  EXPECT_EQ(low, -9999);
  EXPECT_EQ(high, 49);

  // 1000 x 1000 cells: every 5th cell is taken, so the outliers between them
  // (four cells in five) are never seen.
  const DsmRaster big = Grid(1000, 1000, 0, 1000, 1, [](int c, int r) {
    const int i = r * 1000 + c;
    return i % 5 == 0 ? 10.0f : (i % 2 ? 5000.0f : -5000.0f);
  });
  ASSERT_TRUE(big.HeightRange(low, high));
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 10);
  EXPECT_FALSE(Grid(3, 3, 0, 3, 1, [&](int, int) { return nan; }).HeightRange(low, high));
}

// Block sizes from the cells asked for (at least 16), blocks cut at the
// grid's east and south edges, the result stored from the south row up.
TEST(DsmRaster, DownsampleBlocksAndOrder) {
  // Heights are the row from the north; the north-west block is empty.
  const DsmRaster big = Grid(1000, 1000, 100, 900, 0.5, [](int c, int r) {
    return r < 10 && c < 10 ? std::nanf("") : static_cast<float>(r);
  });
  DsmOverview o;
  ASSERT_TRUE(big.Downsample(10000, o));
  EXPECT_EQ(o.width, 100);
  EXPECT_EQ(o.height, 100);
  EXPECT_DOUBLE_EQ(o.cellWidth, 5);
  EXPECT_DOUBLE_EQ(o.cellHeight, 5);
  EXPECT_DOUBLE_EQ(o.left, 100);
  EXPECT_DOUBLE_EQ(o.bottom, 400);
  EXPECT_TRUE(std::isnan(o.cells[99 * 100 + 0]));         // the north-west block
  EXPECT_FLOAT_EQ(o.cells[99 * 100 + 1], 4.5f);           // source rows 0..9
  EXPECT_FLOAT_EQ(o.cells[0 * 100 + 7], 994.5f);          // the south row: rows 990..999
  ASSERT_TRUE(big.Downsample(0, o));  // as 16: blocks of 250
  EXPECT_EQ(o.width, 4);
  EXPECT_EQ(o.height, 4);

  // 7 x 7 into 16: blocks of 2, the last column and row of blocks one cell wide.
  const DsmRaster small = Grid(7, 7, 0, 7, 1, [](int c, int r) { return static_cast<float>(10 * r + c); });
  ASSERT_TRUE(small.Downsample(16, o));
  ASSERT_EQ(o.width, 4);
  ASSERT_EQ(o.height, 4);
  EXPECT_FLOAT_EQ(o.cells[0 * 4 + 3], 66.0f);  // the south-east corner cell alone
  EXPECT_FLOAT_EQ(o.cells[3 * 4 + 0], 5.5f);   // rows 0-1, columns 0-1
}

// Bilinear heights between cell centres; the outer edge takes the edge cell,
// half a cell outside there is nothing. A flat area is lit with 0.35 + 0.65 x
// 0.7071 and coloured at its place on the ramp.
TEST(DsmRaster, HeightsAtTheEdgeAndAFlatShade) {
  const DsmRaster dsm = Grid(4, 3, 0, 30, 10, [](int c, int r) { return static_cast<float>(100 * r + c); });
  struct Case {
    double x, y;
    std::optional<double> z;
  };
  for (const Case& k : std::vector<Case>{{15, 15, 101.0},      // a cell centre
                                         {20, 15, 101.5},      // between two centres
                                         {0, 15, 100.0},       // the west outer edge
                                         {15, 30, 1.0},        // the north outer edge
                                         {-5, 15, std::nullopt},  // half a cell outside
                                         {15, -6, std::nullopt}}) {
    const std::optional<double> z = dsm.HeightAt(k.x, k.y);
    ASSERT_EQ(z.has_value(), k.z.has_value()) << k.x << " " << k.y;
    if (z) EXPECT_NEAR(*z, *k.z, 1e-9) << k.x << " " << k.y;
  }
  EXPECT_FALSE(DsmRaster().HeightAt(15, 15).has_value());

  const DsmRaster flat = Grid(4, 4, 0, 40, 10, [](int, int) { return 5.0f; });
  const double factor = 0.35 + 0.65 * 0.7071;
  for (const auto& [zLow, zHigh] : std::vector<std::pair<double, double>>{{0, 10}, {4.5, 4.5}}) {
    std::vector<uint8_t> rgba;
    flat.ShadedImage(0, 0, 40, 40, 4, 4, zLow, zHigh, rgba);
    ASSERT_EQ(rgba.size(), 64u);
    // Halfway up the ramp (a span of 1 when the ends meet): the middle stop.
    EXPECT_EQ(rgba[0], static_cast<uint8_t>(factor * 255));
    EXPECT_EQ(rgba[2], static_cast<uint8_t>(factor * 191));
    EXPECT_EQ(rgba[3], 255);
  }
}

// The ground model of a layer whose mask is missing is still shown, heights
// only, with one line naming the mask; a second mask that empties cells hides
// them.
TEST(DsmRaster, AGroundModelWithoutItsMaskIsShownWithOneMaskLine) {
  TestFolder folder;
  WriteDsm(folder.path());
  std::filesystem::rename(folder.path() / "dsm.tif", folder.path() / "dtm.tif");
  const std::filesystem::path log = folder.path() / "log.txt";
  ASSERT_TRUE(lumetra::base::OpenLogSinkFile(log));
  const DsmRaster* shown = nullptr;
  {
    SurfaceOverlays overlays(folder.path());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(shown = overlays.SurfaceLayer(true)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(*shown->HeightAt(1003.5, 2005.5), 3, 1e-9);
    lumetra::base::CloseLogSinkFile();
  }
  const std::string text = ReadWholeFile(log);
  size_t lines = 0;
  for (size_t at = text.find("DTM mask "); at != std::string::npos; at = text.find("DTM mask ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << text;
  EXPECT_NE(text.find((folder.path() / "dtm_mask.tif").string()), std::string::npos) << text;

  std::vector<uint8_t> mask(200, 0);
  mask[2 * 20 + 3] = 3;
  const double g[6] = {1000, 1, 0, 2010, 0, -1};
  WriteGrid(folder.path() / "dtm_mask.tif", 20, 10, GDT_Byte, g, mask);
  SurfaceOverlays masked(folder.path());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(shown = masked.SurfaceLayer(true)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->HeightAt(1003.5, 2007.5).has_value());
  EXPECT_NEAR(*shown->HeightAt(1004.5, 2007.5), 4, 1e-9);
}

// A ground model that cannot be read ends its read with the reason kept in the
// record and one line naming the file; a readable one whose mask cannot be read
// keeps its heights and no reason.
TEST(DsmRaster, AnUnreadableGroundModelKeepsItsReason) {
  TestFolder folder;
  const std::filesystem::path dtm = folder.path() / "dtm.tif";
  {
    std::ofstream(dtm, std::ios::binary) << "II*\0 not a surface model";
  }
  const std::filesystem::path log = folder.path() / "log.txt";
  ASSERT_TRUE(lumetra::base::OpenLogSinkFile(log));
  SurfaceOverlays::Read broken;
  broken.path = dtm;
  SurfaceOverlays::RunRead(broken, folder.path() / "dtm_mask.tif");
  EXPECT_TRUE(broken.done.load());
  EXPECT_EQ(broken.raster, nullptr);
  EXPECT_FALSE(broken.error.empty());

  WriteDsm(folder.path());
  std::filesystem::rename(folder.path() / "dsm.tif", dtm);
  SurfaceOverlays::Read read;
  read.path = dtm;
  SurfaceOverlays::RunRead(read, folder.path() / "dtm_mask.tif");
  lumetra::base::CloseLogSinkFile();
  EXPECT_TRUE(read.done.load());
  ASSERT_NE(read.raster, nullptr);
  EXPECT_FALSE(read.raster->cells.empty());
  EXPECT_TRUE(read.error.empty()) << read.error;

  const std::string text = ReadWholeFile(log);
  const std::string line = "cannot open the DTM " + dtm.string() + ": " + broken.error;
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot open the DTM "), text.rfind("cannot open the DTM ")) << text;
}

// A model still being read when the layer goes (another layer shown, another
// project opened) is dropped with it and never waited for: the next layer's
// model is asked for at once and shown.
TEST(DsmRaster, AReadUnderWayGoesWithItsLayerWithoutBeingWaitedFor) {
  TestFolder folder;
  const std::filesystem::path stalled = folder / "stalled", other = folder / "other";
  std::filesystem::create_directories(stalled);
  std::filesystem::create_directories(other);
  WriteDsm(other);
  lumetra::testing::StalledFile pipe(stalled / "dsm.tif", std::chrono::seconds(60));
  ASSERT_TRUE(pipe.Made());
  std::filesystem::path shown = stalled;
  SurfaceOverlays overlays(shown);
  EXPECT_EQ(overlays.SurfaceLayer(false), nullptr);  // its read waits on the pipe
  EXPECT_TRUE(overlays.Requested(false));
  overlays.Drop();
  EXPECT_FALSE(overlays.Requested(false));
  shown = other;
  const DsmRaster* model = overlays.SurfaceLayer(false);
  EXPECT_TRUE(pipe.Release()) << "showing the next layer waited for the read of the one before";
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return (model = overlays.SurfaceLayer(false)) != nullptr; }));
  EXPECT_EQ(model->path, other / "dsm.tif");
  EXPECT_NEAR(*model->HeightAt(1003.5, 2005.5), 3, 1e-9);
}

}  // namespace
}  // namespace lumetra::cloudview
