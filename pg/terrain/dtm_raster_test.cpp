/*
 * Tests that a ground raster survives the trip to disk and back, that bad input is refused, and
 * that height lookups hold to the cell centres. Most disk tests build their raster with Sample,
 * save it into a fresh TestFolder with SaveTerrain and then look at the files through
 * LoadSavedTerrain, ProbeDtmTif or GDAL itself. Steps within a test share that folder, so a later
 * step often relies on the files an earlier one left behind. The last two tests touch no files and
 * check HeightAt, Contains, Reset and IsEmpty on rasters in memory.
 */
#include "pg/terrain/dtm_raster.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <array>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "pg/terrain/test_dtm.h"
#include "tests/support/test_folder.h"

namespace lumetra::terrain {
namespace {
namespace fs = std::filesystem;

GroundDtmRaster Sample(int w, int h, bool provenance) {
  GroundDtmRaster r = testfx::DtmOf(w, h, 0.5, 1000, 2000, [w](int i, int j) {
    return static_cast<float>((static_cast<size_t>(j) * w + i) % 977) * 0.25f;
  });
  r.heights[3] = NAN;
  r.heights[7] = -32767.0f;  // a finite height equal to the file's no-data value
  if (provenance) {
    r.provenance.resize(r.heights.size());
    // Cycling through 0 .. 3 puts all four DtmProvenance values into the mask.
    for (size_t i = 0; i < r.provenance.size(); ++i) r.provenance[i] = static_cast<uint8_t>(i % 4);
  }
  return r;
}

TEST(GroundDtmRaster, SaveAndReadBackKeepTheSouthRowAndProvenance) {
  TestFolder dir;
  const GroundDtmRaster in = Sample(1000, 700, true);
  std::string error;
  ASSERT_TRUE(SaveTerrain(dir.path(), in, {}, nullptr, error)) << error;
  EXPECT_FALSE(fs::exists(dir / "dtm.tif.part"));
  // No octree metadata exists in the folder yet; the terrain still has to count as current.
  EXPECT_TRUE(SavedTerrainIsCurrent(dir.path()));
  int w = 0, h = 0;
  double cell = 0;
  ASSERT_TRUE(ProbeDtmTif(dir.path(), w, h, cell));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 700);
  EXPECT_EQ(cell, 0.5);
  GroundDtmRaster out;
  ASSERT_TRUE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error)) << error;
  EXPECT_TRUE(out.valid);
  EXPECT_EQ(out.originX, in.originX);
  EXPECT_EQ(out.originY, in.originY);
  EXPECT_EQ(out.provenance, in.provenance);
  // Cell 3 had no height and cell 7 held the no-data value itself, so the file cannot tell them
  // apart and both come back as NaN. The other cells must match bit for bit in value, and the
  // first mismatch ends the test.
  for (size_t i = 0; i < in.heights.size(); ++i) {
    if (i == 3 || i == 7)
      EXPECT_TRUE(std::isnan(out.heights[i]));
    else
      ASSERT_EQ(out.heights[i], in.heights[i]) << i;
  }
  double z = 0;
  // (1000.75 - 1000) / 0.5 - 0.5 = 1, so this is the centre of cell (1, 1). The next point gives
  // -0.3, west of the first centre.
  EXPECT_TRUE(out.HeightAt(1000.75, 2000.75, z));
  EXPECT_FALSE(out.HeightAt(1000.1, 2000.1, z));  // within half a cell of the border

  // The cloud rebuilt after the terrain was saved: no longer current.
  fs::create_directories(dir / "octree");
  std::ofstream(dir / "octree" / "octree_metadata.json") << "{}";
  // The time is set from dtm.tif rather than from the clock, so the test does not depend on how
  // fast it runs or how finely the file system keeps times.
  fs::last_write_time(dir / "octree" / "octree_metadata.json",
                      fs::last_write_time(dir / "dtm.tif") + std::chrono::seconds(5));
  EXPECT_FALSE(SavedTerrainIsCurrent(dir.path()));
}

TEST(GroundDtmRaster, RefusalsAndCancel) {
  TestFolder dir;
  std::string error;
  GroundDtmRaster empty;
  EXPECT_FALSE(SaveTerrain(dir.path(), empty, {}, nullptr, error));
  EXPECT_EQ(error, "no terrain to save");
  EXPECT_FALSE(fs::exists(dir / "dtm.tif"));
  // The -1 values show whether a failed probe writes to its outputs.
  int w = -1, h = -1;
  double cell = -1;
  EXPECT_FALSE(ProbeDtmTif(dir.path(), w, h, cell));
  EXPECT_EQ(w, -1);
  {
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "dtm.tif").c_str(), 4, 3, 1,
                                                                                GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);  // no geotransform
    GDALClose(ds);
  }
  EXPECT_FALSE(ProbeDtmTif(dir.path(), w, h, cell));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  fs::remove(dir / "dtm.tif");
  // A rotated or south-up grid is not a terrain the exports can draw.
  using Transform = std::array<double, 6>;
  // The first transform has a row rotation term of 0.1, the second a positive row step of 0.5,
  // which puts row 0 at the south.
  for (Transform gt : {Transform{0, 0.5, 0.1, 10, 0, -0.5}, Transform{0, 0.5, 0, 10, 0, 0.5}}) {
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "dtm.tif").c_str(), 4, 3, 1,
                                                                                GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    ds->SetGeoTransform(gt.data());
    GDALClose(ds);
    EXPECT_FALSE(ProbeDtmTif(dir.path(), w, h, cell)) << gt[2] << " " << gt[5];
    EXPECT_EQ(w, -1);
    fs::remove(dir / "dtm.tif");
  }

  // The flag is already set when the save begins, so it must give up without leaving a partial
  // file under either temporary name.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(SaveTerrain(dir.path(), Sample(20, 20, true), {}, &cancel, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_FALSE(fs::exists(dir / "dtm.tif.part"));
  EXPECT_FALSE(fs::exists(dir / "dtm_mask.tif.part"));

  // Without provenance only dtm.tif is written: the reader needs the mask.
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(20, 20, false), {}, nullptr, error));
  EXPECT_FALSE(fs::exists(dir / "dtm_mask.tif"));
  EXPECT_FALSE(SavedTerrainIsCurrent(dir.path()));
  GroundDtmRaster out;
  EXPECT_FALSE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error));
  EXPECT_EQ(error, "cannot open the saved terrain");

  // A mask of another size, then a south-up height file.
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(30, 20, true), {}, nullptr, error));
  // The 30-column mask is set aside under another name because the next save writes its own
  // 20-column dtm_mask.tif over it.
  fs::copy_file(dir / "dtm_mask.tif", dir / "mask30.tif");
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(20, 20, true), {}, nullptr, error));
  EXPECT_FALSE(ReadTerrainFiles(dir / "dtm.tif", dir / "mask30.tif", out, {}, nullptr, error));
  EXPECT_EQ(error, "the terrain and its mask differ in size");
  {
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen((dir / "dtm.tif").c_str(), GA_Update));
    ASSERT_NE(ds, nullptr);
    // The last term is the row step; +1 makes the rows run northwards. Only the height file is
    // changed, and its mask still matches in size.
    double gt[6] = {0, 1, 0, 0, 0, 1};
    ds->SetGeoTransform(gt);
    GDALClose(ds);
  }
  EXPECT_FALSE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error));
  EXPECT_EQ(error, "the saved terrain is not a north-up grid");

  // Files whose headers claim five billion cells (small sparse files): refused before anything is allocated.
  const char* sparse[] = {"TILED=YES", "BLOCKXSIZE=4096", "BLOCKYSIZE=4096", "SPARSE_OK=TRUE", nullptr};
  // 100000 x 50000 is 5e9 cells, five times kMaxReadRasterCells. Blocks that are never written
  // take no room in a sparse file, so the test needs little disk. Both files claim the same size,
  // which keeps the size mismatch from being the error reported.
  for (const auto& [name, type] : {std::pair{"dtm.tif", GDT_Float32}, std::pair{"dtm_mask.tif", GDT_Byte}}) {
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        (dir / name).c_str(), 100000, 50000, 1, type, const_cast<char**>(sparse));
    ASSERT_NE(ds, nullptr);
    double gt[6] = {0, 1, 0, 50000, 0, -1};
    ds->SetGeoTransform(gt);
    GDALClose(ds);
  }
  EXPECT_FALSE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error));
  EXPECT_EQ(error, "the saved terrain is too large to read (100000 x 50000 cells)");
}

// The saved files as another GeoTIFF reader sees them: north-up with the
// surface model's coordinate system, -32767 as the heights' no-data value and
// none on the mask, deflate in tiles with the floating-point predictor on the
// heights only. A terrain saved without provenance leaves an older mask as it was.
TEST(GroundDtmRaster, SavedFilesCarryTheSurfaceModelsSystemAndTheirLayout) {
  TestFolder dir;
  GDALAllRegister();
  {
    GDALDataset* dsm = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "dsm.tif").c_str(), 2, 2, 1,
                                                                                 GDT_Float32, nullptr);
    ASSERT_NE(dsm, nullptr);
    // Only the coordinate system of this 2 x 2 file matters to the save; the size and position of
    // the terrain come from the raster.
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    dsm->SetSpatialRef(&utm);
    GDALClose(dsm);
  }
  std::string error;
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(30, 20, true), {}, nullptr, error)) << error;
  struct Expected {
    const char* file;
    GDALDataType type;
    bool noData;
    const char* predictor;
  };
  for (const Expected& e : {Expected{"dtm.tif", GDT_Float32, true, "3"}, Expected{"dtm_mask.tif", GDT_Byte, false, nullptr}}) {
    SCOPED_TRACE(e.file);
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen((dir / e.file).c_str(), GA_ReadOnly));
    ASSERT_NE(ds, nullptr);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    // The origin is the north-west corner: the south edge 2000 plus 20 rows of 0.5 m gives 2010,
    // and the row step is negative.
    EXPECT_EQ(std::vector<double>(gt, gt + 6), (std::vector<double>{1000, 0.5, 0, 2010, 0, -0.5}));
    ASSERT_NE(ds->GetSpatialRef(), nullptr);
    EXPECT_STREQ(ds->GetSpatialRef()->GetAuthorityCode(nullptr), "32632");
    GDALRasterBand* band = ds->GetRasterBand(1);
    EXPECT_EQ(band->GetRasterDataType(), e.type);
    // GetNoDataValue returns a number even for a band that has none, so the flag has to be checked
    // apart from the value.
    int has = 0;
    const double noData = band->GetNoDataValue(&has);
    EXPECT_EQ(has != 0, e.noData);
    if (e.noData) EXPECT_EQ(noData, -32767);
    const char* compression = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
    EXPECT_STREQ(compression ? compression : "", "DEFLATE");
    const char* predictor = ds->GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE");
    EXPECT_STREQ(predictor ? predictor : "", e.predictor ? e.predictor : "");
    int blockX = 0, blockY = 0;
    band->GetBlockSize(&blockX, &blockY);
    EXPECT_NE(blockY, 1);  // tiles, not strips of one row
    if (e.noData) {
      float north = 0, south = 0;
      ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 1, 1, &north, 1, 1, GDT_Float32, 0, 0), CE_None);
      ASSERT_EQ(band->RasterIO(GF_Read, 0, 19, 1, 1, &south, 1, 1, GDT_Float32, 0, 0), CE_None);
      // Cell 0 of row 19 is number 19 * 30 = 570, below 977, so its height is 570 * 0.25 = 142.5.
      EXPECT_EQ(north, static_cast<float>((19 * 30) % 977) * 0.25f);  // file row 0 holds raster row 19
      EXPECT_EQ(south, 0.0f);
    }
    GDALClose(ds);
  }
  const auto maskBefore = fs::last_write_time(dir / "dtm_mask.tif");
  const auto maskSize = fs::file_size(dir / "dtm_mask.tif");
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(30, 20, false), {}, nullptr, error)) << error;
  EXPECT_EQ(fs::last_write_time(dir / "dtm_mask.tif"), maskBefore);
  EXPECT_EQ(fs::file_size(dir / "dtm_mask.tif"), maskSize);
  GroundDtmRaster out;
  ASSERT_TRUE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error)) << error;
  // The new heights are read together with the mask of the first save; this works because both
  // rasters are 30 x 20.
  EXPECT_EQ(out.provenance, Sample(30, 20, true).provenance);
}

// A disk that fills up while the terrain is written: GDAL holds the tiles until
// the file is closed, so the failure shows only there. The save must fail and
// leave the terrain that was saved before in place.
TEST(GroundDtmRaster, ADiskThatFillsUpFailsTheSaveAndKeepsTheOldTerrain) {
  // Writes to /dev/full fail with "no space left", which stands in for a full disk. Systems
  // without that device skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TestFolder dir;
  std::string error;
  ASSERT_TRUE(SaveTerrain(dir.path(), Sample(40, 30, true), {}, nullptr, error)) << error;
  const auto before = fs::file_size(dir / "dtm.tif");
  // The save writes to dtm.tif.part first, so a link of that name sends its data to the full
  // device.
  fs::create_symlink("/dev/full", dir / "dtm.tif.part");
  EXPECT_FALSE(SaveTerrain(dir.path(), Sample(300, 200, true), {}, nullptr, error));
  // Only the start of the message is compared, since the rest may carry text from GDAL or the
  // system.
  EXPECT_EQ(error.rfind("cannot write dtm.tif.part", 0), 0u) << error;
  // symlink_status looks at the link itself. A plain exists would follow it to /dev/full, which is
  // there in any case.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dtm.tif.part")));
  EXPECT_FALSE(fs::exists(dir / "dtm_mask.tif.part"));
  // Renaming the temporary file in spite of the failure would have put the link in place of the
  // old terrain.
  ASSERT_FALSE(fs::is_symlink(dir / "dtm.tif"));
  EXPECT_EQ(fs::file_size(dir / "dtm.tif"), before);
  GroundDtmRaster out;
  ASSERT_TRUE(LoadSavedTerrain(dir.path(), out, {}, nullptr, error)) << error;
  EXPECT_EQ(out.width, 40);
}

}  // namespace
}  // namespace lumetra::terrain

namespace lumetra::terrain {
namespace {

// Emptiness looks at the flag, the two counts and whether any height is held:
// not at how many, not at their values, not at the mask.
// Cells of 0.5 m from (1000, 2000), the height of cell (c, r) 10 c + r.
TEST(GroundDtmRaster, HeightBetweenTheCellCentresOnly) {
  // The grid covers 1000 .. 1002 by 2000 .. 2001.5. In the second case x = 1001.0 and y = 2000.5
  // lie midway between columns 1 and 2 and rows 0 and 1, so the height is the mean of 10, 20, 11
  // and 21, which is 15.5.
  GroundDtmRaster r = testfx::DtmOf(4, 3, 0.5, 1000, 2000, [](int c, int row) { return 10 * c + row; });
  r.heights[2 * 4 + 0] = NAN;  // cell (0, 2)
  struct Case {
    const char* name;
    double x, y;
    bool contained, sampled;
    double z;
  };
  const Case cases[] = {
      {"centre of (1, 1)", 1000.75, 2000.75, true, true, 11},
      {"between four centres", 1001.0, 2000.5, true, true, 15.5},
      {"last half cell before the east edge", 1001.9, 2000.75, true, false, 0},
      {"first half cell from the south edge", 1000.75, 2000.1, true, false, 0},
      {"next to the empty cell", 1000.4, 2001.1, true, false, 0},
      {"on the east edge", 1002.0, 2000.75, false, false, 0},
      {"not a number", NAN, 2000.75, false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.Contains(c.x, c.y), c.contained) << c.name;
    double z = -1;
    EXPECT_EQ(r.HeightAt(c.x, c.y, z), c.sampled) << c.name;
    if (c.sampled) EXPECT_NEAR(z, c.z, 1e-9) << c.name;
  }
  r.Reset();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.cellSize, 0.5);
  EXPECT_TRUE(r.heights.empty() && r.provenance.empty() && r.width == 0 && r.height == 0);
  EXPECT_FALSE(r.Contains(1000.75, 2000.75));
}

// The last case matters to callers: a raster with fewer heights than cells does not count as
// empty, so code that indexes by width and height has to compare the sizes itself, as BuildDtmTin
// does.
TEST(GroundDtmRasterEmptiness, FlagCountsAndHeights) {
  struct Case {
    const char* name;
    bool valid;
    int32_t width, height;
    size_t heights;
    bool empty;
  };
  const Case cases[] = {
      {"10 x 10 without heights", true, 10, 10, 0, true},
      {"1 x 1 with one NaN height", true, 1, 1, 1, false},
      {"the flag clear", false, 2, 2, 4, true},
      {"no columns", true, 0, 2, 4, true},
      {"negative rows", true, 2, -1, 4, true},
      {"fewer heights than cells", true, 3, 3, 2, false},
  };
  for (const Case& c : cases) {
    GroundDtmRaster r;
    r.valid = c.valid;
    r.width = c.width;
    r.height = c.height;
    // NaN fills the heights to show that a raster whose cells all lack a height still counts as
    // non-empty.
    r.heights.assign(c.heights, std::nanf(""));
    EXPECT_EQ(r.IsEmpty(), c.empty) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::terrain
