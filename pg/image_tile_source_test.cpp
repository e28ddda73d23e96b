#include "pg/image_tile_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "pg/image_test_rasters.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

// Adds overviews with the given factors to a GeoTIFF.
void AddOverviews(const std::filesystem::path& path, std::vector<int> factors) {
  pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->BuildOverviews("NEAREST", static_cast<int>(factors.size()), factors.data(), 0,
                               nullptr, nullptr, nullptr, nullptr),
            CE_None);
}

struct Tile {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

TEST(ImageTileSource, TilesOfAnImageWithoutOverviews) {
  TempFolder dir;
  const auto path = dir / "a.tif";
  ASSERT_TRUE(WriteRaster(path, 300, 200, 3, GDT_Byte,
                          [](int x, int y, int b) { return (x + 2 * y + 50 * b) % 256; }));
  std::string error;
  const auto source = ImageTileSource::Open(path.string(), &error);
  ASSERT_TRUE(source) << error;
  ASSERT_EQ(source->LevelCount(), 1);
  EXPECT_EQ(source->Bands(), 3);
  EXPECT_TRUE(source->ByteData());
  EXPECT_EQ(source->TileColumns(0), 2);
  EXPECT_EQ(source->TileRows(0), 1);

  Tile t;
  ASSERT_TRUE(source->ReadTile(0, 1, 0, t.rgba, t.width, t.height, &error)) << error;
  EXPECT_EQ(t.width, 44);
  EXPECT_EQ(t.height, 200);
  ASSERT_EQ(t.rgba.size(), 44u * 200 * 4);
  // Pixel (10, 7) of the tile is image pixel (266, 7).
  const std::size_t at = (7 * 44 + 10) * 4;
  EXPECT_EQ(t.rgba[at + 0], (266 + 14) % 256);
  EXPECT_EQ(t.rgba[at + 1], (266 + 14 + 50) % 256);
  EXPECT_EQ(t.rgba[at + 2], (266 + 14 + 100) % 256);
  EXPECT_EQ(t.rgba[at + 3], 255);

  for (const auto& [level, tx, ty] : {std::tuple{0, 2, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}}) {
    error.clear();
    EXPECT_FALSE(source->ReadTile(level, tx, ty, t.rgba, t.width, t.height, &error));
    EXPECT_EQ(error, "tile out of range");
  }
}

// A file replaced at the same path, or rewritten in place, reads as the new
// file through a source opened after it, on a thread that read the old one.
TEST(ImageTileSource, AReplacedFileIsReadAsItIsNow) {
  TempFolder dir;
  const auto path = dir / "a.tif";
  const auto valueOf = [&](const ImageTileSource& source) {
    Tile t;
    std::string error;
    EXPECT_TRUE(source.ReadTile(0, 0, 0, t.rgba, t.width, t.height, &error)) << error;
    return t.rgba.empty() ? -1 : int(t.rgba[0]);
  };
  ASSERT_TRUE(WriteRaster(path, 40, 30, 1, GDT_Byte, [](int, int, int) { return 10; }));
  const auto first = ImageTileSource::Open(path.string());
  ASSERT_TRUE(first);
  EXPECT_EQ(valueOf(*first), 10);

  std::filesystem::remove(path);
  ASSERT_TRUE(WriteRaster(path, 40, 30, 1, GDT_Byte, [](int, int, int) { return 20; }));
  const auto replaced = ImageTileSource::Open(path.string());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(valueOf(*replaced), 20);

  {
    pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    std::vector<std::uint8_t> pixels(40 * 30, 30);
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 40, 30, pixels.data(), 40, 30, GDT_Byte, 0, 0, nullptr),
              CE_None);
  }
  // The size stays: the modification time tells the rewrite apart.
  const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(2);
  std::filesystem::last_write_time(path, later);
  const auto rewritten = ImageTileSource::Open(path.string());
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(valueOf(*rewritten), 30);
}

TEST(ImageTileSource, MissingFileIsReported) {
  std::string error;
  EXPECT_FALSE(ImageTileSource::Open("/nonexistent/x.tif", &error));
  EXPECT_EQ(error, "cannot open /nonexistent/x.tif");
}

TEST(ImageTileSource, OneTwoAndFourBandImages) {
  TempFolder dir;
  for (const int bands : {1, 2, 4}) {
    SCOPED_TRACE(bands);
    const auto path = dir / ("b" + std::to_string(bands) + ".tif");
    ASSERT_TRUE(WriteRaster(path, 20, 10, bands, GDT_Byte,
                            [](int x, int, int b) { return 10 * b + x; }));
    const auto source = ImageTileSource::Open(path.string());
    ASSERT_TRUE(source);
    Tile t;
    ASSERT_TRUE(source->ReadTile(0, 0, 0, t.rgba, t.width, t.height));
    const std::size_t at = 5 * 4;  // pixel (5, 0)
    if (bands == 4) {
      EXPECT_EQ(source->Bands(), 3);
      EXPECT_EQ(t.rgba[at + 0], 5);
      EXPECT_EQ(t.rgba[at + 1], 15);
      EXPECT_EQ(t.rgba[at + 2], 25);  // the fourth band (35) is ignored
    } else {
      EXPECT_EQ(source->Bands(), 1);
      EXPECT_EQ(t.rgba[at + 0], 5);
      EXPECT_EQ(t.rgba[at + 1], 5);
      EXPECT_EQ(t.rgba[at + 2], 5);
    }
    EXPECT_EQ(t.rgba[at + 3], 255);
  }
}

TEST(ImageTileSource, SixteenBitImagesAreStretchedFromTheCoarsestLevel) {
  TempFolder dir;
  // The overviews are all 1000; the base level then gets a dark and a bright
  // sample that the stretch never saw.
  const auto path = dir / "u16.tif";
  ASSERT_TRUE(WriteRaster(path, 64, 64, 1, GDT_UInt16, [](int, int, int) { return 1000.0; }));
  AddOverviews(path, {2, 4});
  {
    pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    std::uint16_t row[2] = {5, 1001};
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 2, 1, row, 2, 1, GDT_UInt16, 0, 0,
                                             nullptr),
              CE_None);
  }
  const auto source = ImageTileSource::Open(path.string());
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->ByteData());
  ASSERT_EQ(source->LevelCount(), 3);
  EXPECT_EQ(source->BandStretch(0).offset, 1000);
  EXPECT_EQ(source->BandStretch(0).scale, 255);
  Tile t;
  ASSERT_TRUE(source->ReadTile(0, 0, 0, t.rgba, t.width, t.height));
  EXPECT_EQ(t.rgba[0], 0);        // 5
  EXPECT_EQ(t.rgba[4], 255);      // 1001
  EXPECT_EQ(t.rgba[8], 0);        // 1000
  EXPECT_EQ(t.rgba[8 + 1], 0);    // grey in G and B too
}

// A floating-point image whose border has no data (NaN, as orthophotos and
// reflectance scenes mark it): the stretch comes from the samples that are
// numbers, so the picture keeps its contrast; the border is black.
TEST(ImageTileSource, NotANumberSamplesTakeNoPartInTheStretch) {
  TempFolder dir;
  const auto path = dir / "f32.tif";
  // 200 x 200, values 0..999 along x, a border of NaN 40 pixels wide.
  ASSERT_TRUE(WriteRaster(path, 200, 200, 1, GDT_Float32, [](int x, int y, int) {
    if (x < 40 || y < 40 || x >= 160 || y >= 160) return std::nan("");
    return (x - 40) * 999.0 / 119;
  }));
  const auto source = ImageTileSource::Open(path.string());
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->ByteData());
  // The 2 % and 98 % values of the 120 x 120 numbers: columns 2 and 117.
  EXPECT_NEAR(source->BandStretch(0).offset, 2 * 999.0 / 119, 1e-3);
  EXPECT_NEAR(source->BandStretch(0).scale, 255 / (115 * 999.0 / 119), 1e-6);
  Tile t;
  ASSERT_TRUE(source->ReadTile(0, 0, 0, t.rgba, t.width, t.height));
  const auto grey = [&](int x, int y) { return t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4]; };
  EXPECT_EQ(grey(10, 100), 0);     // no data
  EXPECT_EQ(grey(41, 100), 0);     // below the 2 % value
  EXPECT_NEAR(grey(100, 100), 129, 1);  // (58 / 115) of the range
  EXPECT_EQ(grey(158, 100), 255);  // above the 98 % value
}

// A file that claims a huge 16-bit raster without overviews (a virtual
// raster of ten billion samples, a few hundred bytes on disk) opens: the
// stretch reads a decimated picture of it instead of the whole band.
TEST(ImageTileSource, AHugeSixteenBitRasterWithoutOverviewsOpens) {
  TempFolder dir;
  const auto path = dir / "huge.vrt";
  std::ofstream(path) << "<VRTDataset rasterXSize=\"100000\" rasterYSize=\"100000\">"
                         "<VRTRasterBand dataType=\"UInt16\" band=\"1\"><NoDataValue>7</NoDataValue>"
                         "</VRTRasterBand></VRTDataset>";
  const auto source = ImageTileSource::Open(path.string());
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->ByteData());
  ASSERT_EQ(source->LevelCount(), 1);
  EXPECT_EQ(source->BandStretch(0).offset, 7);
  EXPECT_EQ(source->BandStretch(0).scale, 255);
  Tile t;
  ASSERT_TRUE(source->ReadTile(0, 390, 390, t.rgba, t.width, t.height));
  EXPECT_EQ(t.width, 100000 - 390 * 256);
  EXPECT_EQ(t.rgba[0], 0);
}

TEST(ImageTileSource, BaseLevelSkipsTheFinestLevels) {
  TempFolder dir;
  const auto path = dir / "p.tif";
  ASSERT_TRUE(WriteRaster(path, 400, 300, 1, GDT_Byte, [](int x, int y, int) { return (x ^ y) & 255; }));
  AddOverviews(path, {2, 4});
  const auto full = ImageTileSource::Open(path.string());
  ASSERT_TRUE(full);
  ASSERT_EQ(full->LevelCount(), 3);
  EXPECT_EQ(full->Levels()[1].width, 200);
  EXPECT_DOUBLE_EQ(full->Levels()[2].scaleX, 4.0);
  EXPECT_DOUBLE_EQ(full->Levels()[2].scaleY, 4.0);

  for (const int asked : {2, 5}) {
    const auto source = ImageTileSource::Open(path.string(), nullptr, asked);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->LevelCount(), 1);
    EXPECT_EQ(source->BaseLevel(), 2);
    EXPECT_EQ(source->Levels()[0].width, 100);
    EXPECT_DOUBLE_EQ(source->Levels()[0].scaleX, 1.0);
    Tile a, b;
    ASSERT_TRUE(source->ReadTile(0, 0, 0, a.rgba, a.width, a.height));
    ASSERT_TRUE(full->ReadTile(2, 0, 0, b.rgba, b.width, b.height));
    EXPECT_EQ(a.rgba, b.rgba);
  }
  const auto one = ImageTileSource::Open(path.string(), nullptr, 1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->LevelCount(), 2);
  EXPECT_DOUBLE_EQ(one->Levels()[1].scaleX, 2.0);
}

TEST(ImageTileSource, ManyThreadsReadTheSameSource) {
  TempFolder dir;
  const auto path = dir / "m.tif";
  ASSERT_TRUE(WriteRaster(path, 700, 600, 3, GDT_Byte,
                          [](int x, int y, int b) { return (x * 3 + y * 5 + b * 7) % 251; }));
  const auto source = ImageTileSource::Open(path.string());
  ASSERT_TRUE(source);
  std::vector<Tile> reference(9);
  for (int i = 0; i < 9; ++i) {
    Tile& t = reference[static_cast<std::size_t>(i)];
    ASSERT_TRUE(source->ReadTile(0, i % 3, i / 3, t.rgba, t.width, t.height));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 6; ++k) {
    threads.emplace_back([&, k] {
      for (int r = 0; r < 30; ++r) {
        const int i = (r + k) % 9;
        Tile t;
        if (!source->ReadTile(0, i % 3, i / 3, t.rgba, t.width, t.height) ||
            t.rgba != reference[static_cast<std::size_t>(i)].rgba) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace lumetra::imagestereo
