#include "pg/terrain/surface_compare.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include "base/json.h"

#include "base/process.h"
#include "pg/geoid.h"
#include "pg/terrain/comparison_report_texts.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"
#include "tools/octor/test_las.h"

namespace lumetra::dense {
namespace {

double Ground(double x, double y) { return 80 + 0.03 * x + 0.02 * y + 2 * std::sin(x / 25) * std::cos(y / 35); }

SurfaceGrid Grid(int cols, int rows, double x0, double y0, double cell, const std::function<double(double, double)>& f) {
  SurfaceGrid g;
  g.cols = cols;
  g.rows = rows;
  g.transform = {x0, cell, 0, y0, 0, -cell};
  g.heights.resize(static_cast<size_t>(cols) * rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      g.heights[static_cast<size_t>(r) * cols + c] = static_cast<float>(f(x0 + (c + 0.5) * cell, y0 - (r + 0.5) * cell));
  return g;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CompareResult SmallResult() {
  CompareResult r;
  r.productName = "A&B <1>";
  r.referenceName = "lidar";
  r.cell = 0.5;
  r.completeness = 0.9876;
  r.all.cells = 1520, r.all.median = 0.123, r.all.nmad = 0.42, r.all.within1 = 0.75;
  r.flat = r.all;
  r.after = r.all;
  r.histogramCounts.assign(100, 0);
  r.histogramCounts[40] = 8, r.histogramCounts[60] = 4;
  r.gridCols = 40, r.gridRows = 30;
  r.difference = Grid(40, 30, 1000, 2030, 0.5, [](double x, double) { return x < 1010 ? -2.0 : 2.0; });
  r.difference.heights[0] = -32767;
  r.systemUnknown = true;
  return r;
}

// The page is written in the language asked, every text of it from that
// language's table, numbers with the language's decimal mark.
TEST(ComparisonReport, WritesThePageInEachLanguage) {
  struct Case {
    const char* code;
    const char* heading;   // entry 0
    const char* grid;      // entry 35, formatted
    const char* median;    // the systematic offset of the shift paragraph
  };
  const Case cases[] = {
      {"en", "<h1>Accuracy report</h1>", "Common grid of 40 x 30 cells of 0.50 m", "0.12 m"},
      {"IT", "<h1>Rapporto di accuratezza</h1>", "Griglia comune di 40 x 30 celle da 0,50 m", "0,12 m"},
      {"fr", "<h1>Rapport de pr\xC3\xA9" "cision</h1>", "Grille commune de 40 x 30 cellules de 0,50 m", "0,12 m"},
      {"de", "<h1>Genauigkeitsbericht</h1>", "Gemeinsames Raster aus 40 x 30 Zellen zu 0,50 m", "0,12 m"},
      {"es", "<h1>Informe de exactitud</h1>", "Rejilla com\xC3\xBAn de 40 x 30 celdas de 0,50 m", "0,12 m"},
      {"pt", "<h1>Relat\xC3\xB3rio de acur\xC3\xA1" "cia</h1>", "Grade comum de 40 x 30 c\xC3\xA9lulas de 0,50 m",
       "0,12 m"},
      {"en-GB", "<h1>Accuracy report</h1>", "Common grid of 40 x 30 cells of 0.50 m", "0.12 m"},
      {"xx", "<h1>Accuracy report</h1>", "Common grid of 40 x 30 cells of 0,50 m", "0,12 m"},
  };
  const CompareResult r = SmallResult();
  for (const Case& c : cases) {
    TestFolder dir;
    std::string error;
    ASSERT_TRUE(WriteComparisonReport((dir / "cmp").string(), r, c.code, &error)) << error;
    const std::string html = ReadText(dir / "cmp" / "report.html");
    EXPECT_NE(html.find(c.heading), std::string::npos) << c.code;
    EXPECT_NE(html.find(c.grid), std::string::npos) << c.code;
    EXPECT_NE(html.find(std::string(ReportTextsFor(c.code)[12]) + " " + c.median), std::string::npos) << c.code;
    EXPECT_NE(html.find("<title>" + std::string(ReportTextsFor(c.code)[0]) + " - A&amp;B &lt;1&gt;</title>"),
              std::string::npos) << c.code;
    EXPECT_NE(html.find("<li class='todo'>" + std::string(ReportTextsFor(c.code)[37])), std::string::npos);
    EXPECT_NE(html.find("<li>" + std::string(ReportTextsFor(c.code)[40]) + "</li>"), std::string::npos);
    EXPECT_EQ(html.find(ReportTextsFor(c.code)[30]), std::string::npos) << "no geoid row";
    EXPECT_NE(html.find("(&plusmn;"), std::string::npos);
    EXPECT_NE(html.find("src='data:image/png;base64,iVBORw0KGgo"), std::string::npos) << c.code;
    EXPECT_NE(html.find("<svg viewBox='-24 0 748 250'"), std::string::npos);
    // Nothing of the English page is left in another language.
    const ComparisonReportTexts& en = ReportTextsFor("en");
    if (ReportTextsFor(c.code)[0] != en[0]) {
      for (int k : {22, 24, 25, 27, 28, 33})
        EXPECT_EQ(html.find("<h2>" + std::string(en[k]) + "</h2>"), std::string::npos) << c.code << " " << k;
      for (int k : {5, 6, 7, 8, 9})
        EXPECT_EQ(html.find("<th>" + std::string(en[k]) + "</th>"), std::string::npos) << c.code << " " << k;
      for (int k : {10, 11, 26, 29, 31}) EXPECT_EQ(html.find(en[k]), std::string::npos) << c.code << " " << k;
    }
  }
}

// The comparison's folder cannot take the files: the message names the first
// file that failed, and nothing is reported written.
TEST(ComparisonReport, AFolderThatCannotBeWrittenFailsAtTheDifferenceGrid) {
  TestFolder dir;
  std::ofstream(dir / "cmp") << "a file where the folder should be";
  std::string error;
  EXPECT_FALSE(WriteComparisonReport((dir / "cmp").string(), SmallResult(), "en", &error));
  EXPECT_EQ(error.rfind("cannot write difference.tif: ", 0), 0u) << error;
  EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;  // the system's reason
}

// report.json holds the figures of the comparison under the keys its readers
// look for, and nothing else.
TEST(ComparisonReport, TheSummaryHoldsTheComparisonsFigures) {
  TestFolder dir;
  CompareResult r = SmallResult();
  r.shiftEast = -0.75, r.shiftNorth = 1.25;
  r.notes = "common grid 40 x 30 cells of 0.5 m\n";
  std::string error;
  ASSERT_TRUE(WriteComparisonReport(dir.path().string(), r, "it", &error)) << error;
  const std::string text = ReadText(dir / "report.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const nlohmann::json j = nlohmann::json::parse(text);
  const auto keys = [](const nlohmann::json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(j), (Keys{"all", "cell", "completeness", "differenceScale", "edges", "flat", "geoid", "histogram",
                           "notes", "product", "reference", "referenceCells", "shift", "slopes"}));
  const Keys stats{"cells", "le68", "le90", "le95", "max", "mean", "median", "min", "nmad", "rmse", "shape1",
                   "stddev", "within05", "within1", "within2"};
  for (const char* k : {"all", "flat", "slopes", "edges"}) EXPECT_EQ(keys(j[k]), stats) << k;
  EXPECT_EQ(keys(j["shift"]), (Keys{"after", "x", "y"}));
  EXPECT_EQ(keys(j["shift"]["after"]), stats);
  EXPECT_EQ(keys(j["geoid"]), (Keys{"max", "min"}));
  EXPECT_EQ(keys(j["histogram"]), (Keys{"counts", "min", "step"}));
  EXPECT_EQ(j["product"], "A&B <1>");
  EXPECT_EQ(j["all"]["cells"], 1520);
  EXPECT_EQ(j["all"]["within1"], 0.75);
  EXPECT_EQ(j["shift"]["x"], -0.75);
  EXPECT_EQ(j["shift"]["y"], 1.25);
  EXPECT_EQ(j["differenceScale"], 1.5);  // three NMAD of 0.42 m, rounded up to half a metre
  EXPECT_EQ(j["histogram"]["counts"].size(), 100u);
  EXPECT_EQ(j["histogram"]["counts"][40], 8);
  EXPECT_EQ(j["notes"], r.notes);
}

// A disk that fills up while the difference grid is written (GDAL writes its
// tiles when the file is closed): the report fails there and says so.
TEST(ComparisonReport, ADiskThatFillsUpFailsAtTheDifferenceGrid) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TestFolder dir;
  std::filesystem::create_symlink("/dev/full", dir / "difference.tif");
  std::string error;
  EXPECT_FALSE(WriteComparisonReport(dir.path().string(), SmallResult(), "en", &error));
  EXPECT_EQ(error.rfind("cannot write difference.tif: ", 0), 0u) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "report.html"));
}

// The six tables: every entry written, the placeholders of the English entry
// in every language.
TEST(ComparisonReport, EveryLanguageHasEveryEntry) {
  const auto conversions = [](const std::string& text) {
    std::string out;
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1))
      if (i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) out += text.substr(i, 2);
    return out;
  };
  const ComparisonReportTexts& english = ReportTextsFor("");
  for (const char* code : {"it", "fr", "de", "es", "pt"}) {
    const ComparisonReportTexts& texts = ReportTextsFor(code);
    EXPECT_NE(&texts, &english) << code;
    for (int k = 0; k < kComparisonReportTexts; ++k) {
      ASSERT_NE(texts[k], nullptr) << code << " " << k;
      EXPECT_EQ(conversions(texts[k]), conversions(english[k])) << code << " " << k;
      if (k != 14) EXPECT_STRNE(texts[k], english[k]) << code << " " << k;  // RMSE is RMSE everywhere
    }
  }
}

TEST(ComparisonReport, ScaleAndPictureSize) {
  EXPECT_DOUBLE_EQ(DifferenceScale(0.1), 1.0);
  EXPECT_DOUBLE_EQ(DifferenceScale(0.42), 1.5);
  SurfaceGrid grid;
  grid.cols = 4000, grid.rows = 1000;
  grid.heights.assign(4000u * 1000u, 0.0f);
  grid.heights[3] = 5.0f;      // column 3: pixel 1
  grid.heights[4001] = -32767; // row 1 is skipped by the step of 3
  TestFolder dir;
  const std::string path = (dir / "difference.png").string();
  ASSERT_TRUE(WriteDifferencePng(grid, 1.0, path, 1600));
  GDALAllRegister();
  GDALDataset* png = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->GetRasterXSize(), 1334);
  EXPECT_EQ(png->GetRasterYSize(), 334);
  uint8_t rgb[3][2];
  for (int b = 0; b < 3; ++b)
    ASSERT_EQ(png->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, 2, 1, rgb[b], 2, 1, GDT_Byte, 0, 0), CE_None);
  GDALClose(png);
  EXPECT_EQ(rgb[0][0], 255);  // 0: white
  EXPECT_EQ(rgb[2][0], 255);
  EXPECT_EQ(rgb[0][1], 255);  // 5 m over a 1 m scale: full red
  EXPECT_EQ(rgb[1][1], 40);
  EXPECT_EQ(rgb[2][1], 40);
  EXPECT_FALSE(WriteDifferencePng(SurfaceGrid{}, 1.0, path, 1600));
}

// A product 0.25 m high, drawn 1 m east of the reference, with one block of
// 12 x 8 cells 3 m too high: the statistics see the offset, the shift finds the
// metre, and exactly the block's cells stand more than 1 m off the median.
TEST(SurfaceCompare, FindsTheOffsetTheShiftAndTheInjectedErrors) {
  const SurfaceGrid reference = Grid(200, 150, 1000, 2150, 1.0, Ground);
  auto injected = [](double x, double y) { return x > 1100 && x < 1112 && y > 2050 && y < 2058; };
  const SurfaceGrid product = Grid(200, 150, 1000, 2150, 1.0, [&](double x, double y) {
    return Ground(x - 1.0, y) + 0.25 + (injected(x, y) ? 3.0 : 0.0);
  });
  CompareSettings settings;
  CompareResult r;
  r.productName = "dsm";
  r.referenceName = "lidar";
  std::string error;
  ASSERT_TRUE(CompareSurfaces(product, false, reference, false, settings, r, {}, &error)) << error;
  EXPECT_TRUE(r.systemUnknown);
  EXPECT_EQ(r.gridCols, 200);
  EXPECT_NEAR(r.all.median, 0.25, 0.1);
  EXPECT_NEAR(r.shiftEast, 1.0, 0.15);
  EXPECT_NEAR(r.shiftNorth, 0.0, 0.15);
  EXPECT_NEAR(r.after.median, 0.25, 0.02);
  EXPECT_LT(r.after.nmad, 0.02);
  int off = 0, offInside = 0;
  for (int row = 0; row < r.difference.rows; ++row)
    for (int c = 0; c < r.difference.cols; ++c) {
      const float d = r.difference.heights[static_cast<size_t>(row) * r.difference.cols + c];
      if (d > -32766 && std::abs(d - r.all.median) > 1) {
        ++off;
        offInside += injected(1000 + c + 0.5, 2150 - row - 0.5);
      }
    }
  EXPECT_EQ(off, 12 * 8);
  EXPECT_EQ(offInside, off);
  EXPECT_NEAR(r.all.shape1, 1.0 - 96.0 / r.all.cells, 1e-9);

  TestFolder dir;
  ASSERT_TRUE(WriteComparisonReport((dir / "cmp").string(), r, "en", &error)) << error;
  const auto j = nlohmann::json::parse(ReadWholeFile(dir / "cmp" / "report.json"));
  EXPECT_EQ(j["product"], "dsm");
  EXPECT_NEAR(j["all"]["median"].get<double>(), r.all.median, 1e-9);
  EXPECT_NEAR(j["shift"]["x"].get<double>(), r.shiftEast, 1e-9);
  EXPECT_NEAR(j["shift"]["after"]["nmad"].get<double>(), r.after.nmad, 1e-9);
  EXPECT_EQ(j["geoid"]["min"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(j["differenceScale"].get<double>(), DifferenceScale(r.all.nmad));
  SurfaceGrid back;
  ASSERT_TRUE(LoadRaster({(dir / "cmp" / "difference.tif").string(), "", false, "d"}, back, &error)) << error;
  EXPECT_EQ(back.heights, r.difference.heights);
  // The difference grid is stored tiled and compressed.
  GDALDatasetH tif = GDALOpen((dir / "cmp" / "difference.tif").string().c_str(), GA_ReadOnly);
  ASSERT_NE(tif, nullptr);
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(GDALGetRasterBand(tif, 1), &blockX, &blockY);
  EXPECT_EQ(blockY, blockX);
  const char* compression = GDALGetMetadataItem(tif, "COMPRESSION", "IMAGE_STRUCTURE");
  EXPECT_STREQ(compression ? compression : "", "DEFLATE");
  GDALClose(tif);
}

TEST(SurfaceCompare, Refusals) {
  const SurfaceGrid a = Grid(20, 20, 0, 20, 1.0, Ground);
  CompareResult r;
  std::string error;
  EXPECT_FALSE(CompareSurfaces(a, false, Grid(20, 20, 100, 20, 1.0, Ground), false, {}, r, {}, &error));
  EXPECT_EQ(error, "the product and the reference do not overlap (check their systems)");
  EXPECT_FALSE(CompareSurfaces(a, false, Grid(20, 20, 18, 20, 1.0, Ground), false, {}, r, {}, &error));
  EXPECT_EQ(error, "the overlap is smaller than three cells");
  EXPECT_FALSE(CompareSurfaces(a, false, a, false, {}, r, [](double, const char*) { return false; }, &error));
  EXPECT_EQ(error, "cancelled");
  // Heights above the sea need the product's system, even when the reference's is known.
  SurfaceGrid known = a;
  known.crs = "EPSG:32632";
  EXPECT_FALSE(CompareSurfaces(a, true, known, false, {}, r, {}, &error));
  EXPECT_EQ(error, "heights above the sea need the product's system, to find the geoid");
  if (!pg::GeoidAvailable()) {
    EXPECT_FALSE(CompareSurfaces(known, true, known, false, {}, r, {}, &error));
    EXPECT_EQ(error.rfind("geoid not available: ", 0), 0u) << error;
  }

  TestFolder dir;
  GDALAllRegister();
  GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "s.tif").c_str(), 4, 4, 1,
                                                                              GDT_Float32, nullptr);
  double gt[6] = {0, 1, 0, 0, 0, 1};  // south-up
  ds->SetGeoTransform(gt);
  GDALClose(ds);
  SurfaceGrid g;
  EXPECT_FALSE(LoadRaster({(dir / "s.tif").string(), "", false, ""}, g, &error));
  EXPECT_EQ(error, "the raster is rotated or not north-up: " + (dir / "s.tif").string());
  ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "n.tif").c_str(), 4, 1, 1, GDT_Float32, nullptr);
  double gt2[6] = {0, 1, 0, 1, 0, -1};
  ds->SetGeoTransform(gt2);
  ds->GetRasterBand(1)->SetNoDataValue(-9999.5);
  float v[4] = {-9999.5f, -20000.0f, 200000.0f, 12.5f};
  EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 4, 1, v, 4, 1, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
  ASSERT_TRUE(LoadRaster({(dir / "n.tif").string(), "", false, ""}, g, &error));
  EXPECT_EQ(g.heights, (std::vector<float>{-32767, -32767, -32767, 12.5f}));
  // A header claiming five billion cells (a small sparse file) is refused before anything is allocated.
  const char* sparse[] = {"TILED=YES", "BLOCKXSIZE=4096", "BLOCKYSIZE=4096", "SPARSE_OK=TRUE", nullptr};
  ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create((dir / "huge.tif").c_str(), 100000, 50000, 1,
                                                                 GDT_Float32, const_cast<char**>(sparse));
  ASSERT_NE(ds, nullptr);
  ds->SetGeoTransform(gt2);
  GDALClose(ds);
  EXPECT_FALSE(LoadRaster({(dir / "huge.tif").string(), "", false, ""}, g, &error));
  EXPECT_EQ(error, "the raster is too large to read (100000 x 50000 cells): " + (dir / "huge.tif").string());
  EXPECT_FALSE(LoadSurface({(dir / "none.las").string(), "", false, ""}, 0, g, {}, &error));
  EXPECT_EQ(error, "empty or unreadable cloud: " + (dir / "none.las").string());
}

// A cloud's grid is in the system the user declares, else in the one its
// file declares, so that a reference in geographic degrees is carried into
// the product's system instead of being taken as the same.
TEST(SurfaceCompare, ACloudKeepsTheSystemItsFileDeclares) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/pdal/las_epsg_4326.las");
  SurfaceGrid g;
  std::string error;
  ASSERT_TRUE(LoadSurface({path.string(), "", false, ""}, 0, g, {}, &error)) << error;
  EXPECT_EQ(g.crs, "EPSG:4326");
  ASSERT_TRUE(LoadSurface({path.string(), "EPSG:4269", false, ""}, 0, g, {}, &error)) << error;
  EXPECT_EQ(g.crs, "EPSG:4269");
}

// A raster of f in EPSG:32632 with its west and north edges at (x0, y0).
void WriteUtmRaster(const std::filesystem::path& path, int cols, int rows, double x0, double y0, double cell,
                    const std::function<double(double, double)>& f) {
  const SurfaceGrid g = Grid(cols, rows, x0, y0, cell, f);
  GDALAllRegister();
  GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), cols, rows, 1,
                                                                              GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  double gt[6];
  std::copy(g.transform.begin(), g.transform.end(), gt);
  ds->SetGeoTransform(gt);
  ds->SetProjection("EPSG:32632");
  std::vector<float> h = g.heights;
  EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, cols, rows, h.data(), cols, rows, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(ds);
}

// The reference carried into the neighbouring UTM zone by gdalwarp (turned by
// about four degrees and scaled): brought back into the product's system, it
// gives the product's offset (0.3 m) and its shift (4 m east), as in its own zone.
TEST(SurfaceCompare, AReferenceWarpedByGdalIntoAnotherZoneIsCarriedBack) {
  if (!base::RunProcess({"gdalwarp", "--version"}).started) GTEST_SKIP() << "gdalwarp missing";
  TestFolder dir;
  const double x0 = 500000, y0 = 5000400;  // 9 degrees east, 45 north: 6 degrees west of zone 33's meridian
  const auto ground = [&](double x, double y) { return Ground(x - x0, y - y0 + 400); };
  WriteUtmRaster(dir / "reference32.tif", 440, 440, x0 - 20, y0 + 20, 1.0, ground);
  WriteUtmRaster(dir / "product.tif", 200, 180, x0, y0, 2.0,
                 [&](double x, double y) { return ground(x - 4.0, y) + 0.3; });
  const auto warp = base::RunProcess({"gdalwarp", "-q", "-t_srs", "EPSG:32633", "-r", "bilinear", "-tr", "1", "1",
                                      "-dstnodata", "-32767", (dir / "reference32.tif").string(),
                                      (dir / "reference33.tif").string()});
  ASSERT_TRUE(warp.Succeeded()) << warp.errors;
  SurfaceGrid product, reference;
  std::string error;
  ASSERT_TRUE(LoadSurface({(dir / "product.tif").string(), "", false, "dsm"}, 0, product, {}, &error)) << error;
  ASSERT_TRUE(LoadSurface({(dir / "reference33.tif").string(), "", false, "lidar"}, 0, reference, {}, &error))
      << error;
  CompareResult r;
  ASSERT_TRUE(CompareSurfaces(product, false, reference, false, CompareSettings{}, r, {}, &error)) << error;
  EXPECT_TRUE(r.reprojected);
  EXPECT_FALSE(r.systemUnknown);
  EXPECT_NE(r.notes.find("reference reprojected into the product's system"), std::string::npos) << r.notes;
  EXPECT_NEAR(r.cell, 2.0, 1e-9);  // the product's cell, the coarser of the two
  EXPECT_EQ(r.gridCols, 200);
  EXPECT_GT(r.completeness, 0.99);
  EXPECT_NEAR(r.shiftEast, 4.0, 0.2);  // a tenth of the common cell
  EXPECT_NEAR(r.shiftNorth, 0.0, 0.2);
  EXPECT_NEAR(r.after.median, 0.3, 0.01);
  EXPECT_LT(r.after.nmad, 0.03);
  EXPECT_FALSE(r.shiftAtEdge);
}

// Differences beyond the histogram's 5 m either side land in its end bins,
// however far beyond: a wild height of a cloud does not wrap round.
TEST(SurfaceCompare, HistogramEndBinsHoldTheFarDifferences) {
  const SurfaceGrid reference = Grid(20, 20, 0, 20, 1.0, [](double, double) { return 100.0; });
  SurfaceGrid product = Grid(20, 20, 0, 20, 1.0, [](double, double) { return 100.05; });
  product.heights[0] = 93;      // -7 m
  product.heights[1] = 112;     // +12 m
  product.heights[2] = 1e12f;   // far beyond any bin
  product.heights[3] = -30000;  // far below
  CompareSettings settings;
  settings.shiftRadius = 0;
  CompareResult r;
  std::string error;
  ASSERT_TRUE(CompareSurfaces(product, false, reference, false, settings, r, {}, &error)) << error;
  ASSERT_EQ(r.histogramCounts.size(), 100u);
  EXPECT_EQ(r.histogramCounts[0], 2);
  EXPECT_EQ(r.histogramCounts[99], 2);
  EXPECT_EQ(r.histogramCounts[50], 400 - 4);
}

// A point that lies outside the bounds its header declares is kept in the
// nearest cell of the grid, even thousands of millions of cells away.
TEST(SurfaceCompare, ACloudPointFarOutsideItsBoundsKeepsTheNearestCell) {
  TestFolder dir;
  const auto path = dir / "far.las";
  octree::testing::WriteTestLas(path, 0, {{0, 0, 1}, {10, 0.01, 2}, {2000000, 0.005, 50}});
  {
    // The header's bounds end at x = 10: the last point lies far east of them.
    std::fstream las(path, std::ios::in | std::ios::out | std::ios::binary);
    const double maxX = 10;
    las.seekp(179);
    las.write(reinterpret_cast<const char*>(&maxX), sizeof maxX);
  }
  SurfaceGrid g;
  std::string error;
  ASSERT_TRUE(LoadSurface({path.string(), "", false, ""}, 6e-4, g, {}, &error)) << error;
  ASSERT_EQ(g.cols, 16667);
  ASSERT_EQ(g.rows, 17);
  const auto at = [&g](int r, int c) { return g.heights[static_cast<size_t>(r) * g.cols + c]; };
  EXPECT_EQ(at(8, g.cols - 1), 50);
  EXPECT_EQ(at(8, 0), -32767);
  EXPECT_EQ(at(16, 0), 1);
}

// The rules of the edge cases: a cloud's automatic cell, the notes, the shift
// found at the edge of its search and a comparison without a common cell.
TEST(SurfaceCompare, EdgeCasesOfLoadingAndComparing) {
  TestFolder dir;
  SurfaceGrid g;
  std::string error;
  octree::testing::WriteTestLas(dir / "line.las", 0, {{0, 5, 1}, {10, 5, 2}, {4, 5, 3}});
  EXPECT_FALSE(LoadSurface({(dir / "line.las").string(), "", false, ""}, 0, g, {}, &error));
  EXPECT_EQ(error, "the cloud has no extent in plan");
  // Four points over 10 m x 10 m: twice the mean spacing, 2 sqrt(100 / 4) = 10 m.
  octree::testing::WriteTestLas(dir / "four.las", 0, {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}});
  ASSERT_TRUE(LoadSurface({(dir / "four.las").string(), "", false, ""}, 0, g, {}, &error)) << error;
  EXPECT_EQ(g.cols, 1);
  EXPECT_EQ(g.rows, 1);
  EXPECT_DOUBLE_EQ(g.transform[1], 10.0);
  EXPECT_EQ(g.heights, std::vector<float>{4});
  // A compressed cloud (LAZ marks its point format with bit 7) says why it cannot be read.
  const auto laz = dir / "four.laz";
  std::filesystem::copy_file(dir / "four.las", laz);
  {
    std::fstream file(laz, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(104);
    file.put(static_cast<char>(0x80));
  }
  EXPECT_FALSE(LoadSurface({laz.string(), "", false, ""}, 0, g, {}, &error));
  EXPECT_EQ(error, "empty or unreadable cloud: " + laz.string() + ": LAZ decompression is not available in this build");

  // Without systems: taken in one; the product lies 3 cells west of the
  // reference (a best shift at dx = -R with R = 3).
  const SurfaceGrid reference = Grid(60, 60, 0, 60, 1.0, Ground);
  const SurfaceGrid product = Grid(60, 60, 0, 60, 1.0, [](double x, double y) { return Ground(x - 3.0, y); });
  CompareSettings settings;
  settings.shiftRadius = 3;
  CompareResult r;
  ASSERT_TRUE(CompareSurfaces(product, false, reference, false, settings, r, {}, &error)) << error;
  EXPECT_TRUE(r.systemUnknown);
  EXPECT_FALSE(r.reprojected);
  EXPECT_TRUE(r.shiftAtEdge);
  EXPECT_DOUBLE_EQ(r.shiftEast, 3.0);  // no sub-cell offset at the edge
  EXPECT_EQ(r.notes,
            "a system is unknown: both taken in the same one\n"
            "common grid 60 x 60 cells of 1 m\n"
            "the best shift is at the edge of the search: it may be larger\n");
  settings.shiftRadius = 0;
  CompareResult none;
  ASSERT_TRUE(CompareSurfaces(product, false, reference, false, settings, none, {}, &error)) << error;
  EXPECT_FALSE(none.shiftAtEdge);
  EXPECT_EQ(none.shiftEast, 0);
  EXPECT_EQ(none.after.nmad, none.all.nmad);
  EXPECT_EQ(none.after.cells, none.all.cells);

  SurfaceGrid empty = product;
  std::fill(empty.heights.begin(), empty.heights.end(), -32767.0f);
  EXPECT_FALSE(CompareSurfaces(empty, false, reference, false, settings, none, {}, &error));
  EXPECT_EQ(error, "no cell where both surfaces have a value");
}

TEST(SurfaceCompare, StatisticsRules) {
  const ErrorStats s = ComputeErrorStats({1, 2, 3, 4});
  EXPECT_EQ(s.median, 3);
  EXPECT_DOUBLE_EQ(s.nmad, 1.4826);
  EXPECT_EQ(ComputeErrorStats({}).cells, 0);
  EXPECT_EQ(Percentile({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.68), 6);
  EXPECT_DOUBLE_EQ(ParabolaOffset(2, 1, 4), -0.25);
  EXPECT_EQ(ParabolaOffset(1, 1, 1), 0);
}

}  // namespace
}  // namespace lumetra::dense

namespace lumetra::dense {
namespace {

TEST(SurfaceCompare, StatisticRowsShowEmptyColumnsAndTheDecimalComma) {
  ErrorStats all, none;
  all.cells = 1520, all.mean = -0.123, all.within1 = 0.9876, all.median = -0.001;
  std::ostringstream html;
  ComparisonTable table{html, {&all, &none, &all, &none}, true};
  table.ComparisonStatRow("Celle", [](const ErrorStats& s) { return static_cast<double>(s.cells); }, 0, "");
  table.ComparisonStatRow("Errore medio", [](const ErrorStats& s) { return s.mean; }, 2, " m");
  table.ComparisonStatRow("Entro 1 m", [](const ErrorStats& s) { return 100 * s.within1; }, 1, " %");
  table.ComparisonStatRow("Mediana", [](const ErrorStats& s) { return s.median; }, 2, " m");
  EXPECT_EQ(html.str(),
            "<tr><td>Celle</td><td>1520</td><td>-</td><td>1520</td><td>-</td></tr>"
            "<tr><td>Errore medio</td><td>-0,12 m</td><td>-</td><td>-0,12 m</td><td>-</td></tr>"
            "<tr><td>Entro 1 m</td><td>98,8 %</td><td>-</td><td>98,8 %</td><td>-</td></tr>"
            "<tr><td>Mediana</td><td>-0,00 m</td><td>-</td><td>-0,00 m</td><td>-</td></tr>");
}

}  // namespace
}  // namespace lumetra::dense
