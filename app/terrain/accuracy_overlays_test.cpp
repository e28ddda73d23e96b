#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>

#include "app/terrain/accuracy_controller.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using Rgba = std::array<int, 4>;

Rgba At(const std::vector<uint8_t>& px, int W, int i, int j) {
  const uint8_t* p = &px[4 * (static_cast<size_t>(i) * W + j)];
  return {p[0], p[1], p[2], p[3]};
}

// 4 x 3 cells of 10 m, north-west corner at (100, 230).
OverlayGrid Grid(std::vector<float> values) {
  OverlayGrid g;
  g.cols = 4;
  g.rows = 3;
  g.transform = {100, 10, 0, 230, 0, -10};
  g.values = std::move(values);
  g.path = "grid.tif";
  return g;
}

TEST(AccuracyOverlays, TexelsFollowTheRampsAndTheExtent) {
  const OverlayGrid g = Grid({0, 10, 5, -32767, 0, 0, 0, 0, 0, 0, 0, 20});
  // The whole grid on a 4 x 3 texture: one texel a cell, row 0 north.
  std::vector<uint8_t> px = OverlayPixels(g, 0, 0, 10, 100, 200, 140, 230, 4, 3);
  EXPECT_EQ(At(px, 4, 0, 0), (Rgba{30, 60, 70, 230}));     // the low end
  EXPECT_EQ(At(px, 4, 0, 1), (Rgba{230, 250, 240, 230}));  // the high end
  EXPECT_EQ(At(px, 4, 0, 3), (Rgba{0, 0, 0, 0}));          // no value
  EXPECT_EQ(At(px, 4, 2, 3), (Rgba{230, 250, 240, 230}));  // above the high end: clamped

  // Differences with a scale of 0: red above the centre, blue below, white on it.
  px = OverlayPixels(g, 1, 5, 5, 100, 200, 140, 230, 4, 3);
  EXPECT_EQ(At(px, 4, 0, 1), (Rgba{255, 40, 40, 230}));
  EXPECT_EQ(At(px, 4, 0, 0), (Rgba{40, 40, 255, 230}));
  EXPECT_EQ(At(px, 4, 0, 2), (Rgba{255, 255, 255, 230}));

  // A view entirely outside: transparent.
  px = OverlayPixels(g, 0, 0, 10, 500, 500, 600, 600, 8, 8);
  for (uint8_t b : px) ASSERT_EQ(b, 0);
  // A view inside one cell: that cell everywhere.
  px = OverlayPixels(g, 0, 0, 10, 111, 221, 112, 222, 5, 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) ASSERT_EQ(At(px, 5, i, j), (Rgba{230, 250, 240, 230}));
  // A grid whose values do not match its size draws nothing.
  OverlayGrid bad = g;
  bad.values.resize(3);
  px = OverlayPixels(bad, 0, 0, 10, 100, 200, 140, 230, 4, 3);
  for (uint8_t b : px) ASSERT_EQ(b, 0);
}

void WriteTif(const fs::path& p, int W, int H, const std::vector<float>& v, bool transform, double noData) {
  GDALAllRegister();
  GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(p.string().c_str(), W, H, 1,
                                                                           GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  if (transform) {
    double t[6] = {100, 10, 0, 230, 0, -10};
    ds->SetGeoTransform(t);
  }
  ds->GetRasterBand(1)->SetNoDataValue(noData);
  ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, W, H, const_cast<float*>(v.data()), W, H, GDT_Float32, 0,
                                           0),
            CE_None);
  GDALClose(ds);
}

TEST(AccuracyOverlays, RastersAndTheComparisonRamp) {
  TestFolder dir;
  const fs::path tif = dir.path() / "difference.tif";
  WriteTif(tif, 3, 2, {1.5f, NAN, -9999.0f, -20000.0f, 0.25f, 2}, true, -9999);
  OverlayGrid g;
  ASSERT_TRUE(LoadOverlayRaster(tif, g));
  EXPECT_EQ(g.cols, 3);
  EXPECT_EQ(g.transform[3], 230);
  EXPECT_EQ(g.values, (std::vector<float>{1.5f, -32767, -32767, -32767, 0.25f, 2}));
  EXPECT_FALSE(LoadOverlayRaster(dir.path() / "missing.tif", g));
  WriteTif(dir.path() / "bare.tif", 2, 2, {1, 2, 3, 4}, false, -9999);
  OverlayGrid bare;
  EXPECT_FALSE(LoadOverlayRaster(dir.path() / "bare.tif", bare));
  std::ofstream(dir.path() / "broken.tif") << "II*\0garbage";
  EXPECT_FALSE(LoadOverlayRaster(dir.path() / "broken.tif", bare));

  AccuracyController c;
  std::ofstream(dir.path() / "report.json") << R"({"all":{"median":0.12},"differenceScale":0.4})";
  c.SelectRun(dir.path());
  EXPECT_EQ(c.differenceOverlay.cols, 3);
  EXPECT_DOUBLE_EQ(c.differenceCentre, 0.12);
  EXPECT_DOUBLE_EQ(c.differenceScale, 0.4);
  // A report without "all" keeps the ramp.
  std::ofstream(dir.path() / "report.json") << R"({"other":1})";
  c.SelectRun(dir.path());
  EXPECT_DOUBLE_EQ(c.differenceCentre, 0.12);
}

// The reference's colour ends: the 2nd and 98th percentiles of its values, at
// least half a metre apart, and only from more than 10 values.
TEST(AccuracyOverlays, TheReferenceRampTakesItsEndsFromMoreThanTenValues) {
  TestFolder dir;
  const auto values = [](int valid, float first, float step) {
    std::vector<float> v(100, -32767.0f);
    for (int i = 0; i < valid; ++i) v[static_cast<size_t>(i) * 7 % 100] = first + step * static_cast<float>(i);
    return v;
  };
  const struct {
    const char* name;
    std::vector<float> values;
    double low, high;
  } cases[] = {
      {"only no-data", values(0, 0, 0), -4, -3},
      {"10 values", values(10, 50, 1), -4, -3},
      {"11 values", values(11, 50, 1), 50, 60},
      {"11 equal values", values(11, 20.25f, 0), 20.25, 20.75},
      {"100 values", values(100, 0, 1), 2, 97},
  };
  for (const auto& c : cases) {
    const fs::path tif = dir.path() / (std::string(c.name) + ".tif");
    WriteTif(tif, 10, 10, c.values, true, -32767);
    AccuracyController acc;
    acc.references.push_back({c.name, dir.path(), tif, c.name, "", "", false});
    acc.referenceLow = -4;
    acc.referenceHigh = -3;
    acc.SelectReference(0);
    EXPECT_EQ(acc.selectedReference, 0) << c.name;
    EXPECT_EQ(acc.referenceOverlay.cols, 10) << c.name;
    EXPECT_DOUBLE_EQ(acc.referenceLow, c.low) << c.name;
    EXPECT_DOUBLE_EQ(acc.referenceHigh, c.high) << c.name;
  }
  // An index outside the list empties the overlay.
  AccuracyController acc;
  acc.SelectReference(3);
  EXPECT_EQ(acc.selectedReference, 3);
  EXPECT_EQ(acc.referenceOverlay.cols, 0);
}

}  // namespace
}  // namespace lumetra
