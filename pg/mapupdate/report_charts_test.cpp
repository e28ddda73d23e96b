#include "pg/mapupdate/report_charts.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cpl_vsi.h>

#include <string>
#include <vector>

namespace lumetra::mapupdate {
namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReportCharts, PngIsMinimalAndDecodesToTheSamePixels) {
  const std::vector<uint8_t> one = EncodePngRgba({1, 1, {10, 20, 30, 40}});
  const std::vector<uint8_t> head = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0,   0,  0,  1,  0,  0,  0,  1,  8, 6, 0, 0,  0};
  ASSERT_GE(one.size(), head.size() + 12);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), one.begin()));
  const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), one.end() - 12));

  // A picture with transparent pixels, read back by GDAL's PNG driver.
  RgbaImage picture{7, 5, std::vector<uint8_t>(7 * 5 * 4)};
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i * 37 % 256);
  for (int i = 0; i < 4; ++i) picture.pixels[4 * 8 + i] = 0;
  std::vector<uint8_t> png = EncodePngRgba(picture);
  GDALAllRegister();
  VSIFCloseL(VSIFileFromMemBuffer("/vsimem/chart.png", png.data(), png.size(), FALSE));
  GDALDatasetH ds = GDALOpen("/vsimem/chart.png", GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(GDALGetRasterCount(ds), 4);
  std::vector<uint8_t> back(picture.pixels.size());
  ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, 7, 5, back.data(), 7, 5, GDT_Byte, 4, nullptr, 4, 28, 1), CE_None);
  GDALClose(ds);
  VSIUnlink("/vsimem/chart.png");
  EXPECT_EQ(back, picture.pixels);

  // Pixels short of the picture's size: the missing part is transparent.
  RgbaImage shortOfRows{3, 2, std::vector<uint8_t>(3 * 4 + 4, 200)};
  png = EncodePngRgba(shortOfRows);
  VSIFCloseL(VSIFileFromMemBuffer("/vsimem/short.png", png.data(), png.size(), FALSE));
  ds = GDALOpen("/vsimem/short.png", GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  back.assign(3 * 2 * 4, 1);
  ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, 3, 2, back.data(), 3, 2, GDT_Byte, 4, nullptr, 4, 12, 1), CE_None);
  GDALClose(ds);
  VSIUnlink("/vsimem/short.png");
  std::vector<uint8_t> expected(3 * 2 * 4, 0);
  std::fill(expected.begin(), expected.begin() + 16, 200);
  EXPECT_EQ(back, expected);
}

TEST(ReportCharts, Statistics) {
  std::vector<double> hundredOne;
  for (int i = 0; i < 101; ++i) hundredOne.push_back(100 - i);
  EXPECT_EQ(PercentileOf(hundredOne, 0.98), 98);
  EXPECT_EQ(NiceHalfRange({0.05, -0.1, 0.02}), 0.2);
  EXPECT_EQ(NiceHalfRange(std::vector<double>(20, -6.3)), 8);
  EXPECT_EQ(NiceHalfRange(std::vector<double>(20, 130)), 130);
  EXPECT_NEAR(RobustSigmaAboutZero({-1, 2, -3}), 1.4826 * 2, 1e-12);
  const auto shares = HistogramShares({-1.0, -1.01, 0.999, 1.0}, 1.0);
  EXPECT_DOUBLE_EQ(shares[0], 0.5);   // -R and just below it (less than one bin away)
  EXPECT_DOUBLE_EQ(shares[79], 0.25);  // +R itself is dropped but still counted in the total
  EXPECT_EQ(PercentWithinTwoTolerances(false, {}, {0.1, 0.5, 2.5, -0.4}, 0.25), 75);
}

TEST(ReportCharts, LayoutsFollowTheirInputs) {
  SetReportLanguage("en");
  std::vector<MapMeasure> ms(3);
  ms[1].x = 10, ms[1].y = 10000, ms[2].x = 5, ms[2].y = 5000;
  const auto source = [](uint64_t, double* v) {
    *v = 0.3;
    return true;
  };
  const ReportFigure tall = PlanValueMap(ms, {0, 0, 10, 10000}, source, 1, "m", false);
  EXPECT_NE(tall.svg.find("viewBox=\"0 0 850 980\""), std::string::npos);  // 900 + 80, with the legend
  EXPECT_EQ(Count(tall.svg, "rgb("), 40);
  const ReportFigure wide = PlanValueMap(ms, {0, 0, 10000, 10}, source, 1, "m", true);
  EXPECT_NE(wide.svg.find("viewBox=\"0 0 850 170\""), std::string::npos);  // 120 + 50, no legend
  EXPECT_EQ(Count(wide.svg, "rgb("), 0);

  const std::string r3 = ToleranceChart({0.1, -0.2}, {0.0}, 3, 0.5, "prima", "dopo");
  EXPECT_EQ(Count(r3, "text-anchor=\"middle\" fill=\"#334\">"), 13 + 1);  // ticks every 0.5 and the axis title
  EXPECT_NE(r3.find(">-3.0<"), std::string::npos);
  const std::string r10 = ToleranceChart({0.1}, {0.0}, 10, 0.5, "prima", "dopo");
  EXPECT_NE(r10.find(">-10<"), std::string::npos);
  EXPECT_EQ(Count(r10, "text-anchor=\"middle\" fill=\"#334\">"), 11 + 1);

  const ReportFigure scatter = DensityScatterChart({1, 2, 3}, {5, 6, 7}, 0, 4, 4, 8, "x", "y", false, 0, 0, "", true);
  EXPECT_EQ(scatter.svg.find("stroke-dasharray"), std::string::npos);  // 0 is outside the y range
  EXPECT_NE(scatter.svg.find("<polyline points=\"\""), std::string::npos);
  EXPECT_NE(scatter.svg.find(">median per band<"), std::string::npos);
  EXPECT_EQ(scatter.svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);

  // Quarter arrows: only quarters with 30 measures or more, the largest 93.6 px long.
  HeightDiagnosis d;
  d.shiftX = 1, d.shiftY = 0;
  d.quadrants = {{0, 0, 500, 500, 2, 0, 0, 0, 40}, {500, 0, 1000, 500, 0, 1, 0, 0, 29}};
  const std::string arrows = QuadrantShiftChart(d, {0, 0, 1000, 1000});
  EXPECT_NE(arrows.find("viewBox=\"0 0 560 580\""), std::string::npos);
  EXPECT_EQ(Count(arrows, "marker-end"), 1);
  EXPECT_NE(arrows.find("x1=\"150.0\" y1=\"400.0\" x2=\"243.6\" y2=\"400.0\""), std::string::npos) << arrows;
  EXPECT_NE(arrows.find(">2.0 m<"), std::string::npos);
  d.quadrants[0].count = 10;
  const std::string empty = QuadrantShiftChart(d, {0, 0, 1000, 1000});
  EXPECT_EQ(Count(empty, "marker-end"), 0);
  EXPECT_NE(empty.find("shift of the map against the model, per quadrant"), std::string::npos);
}

// The density picture and the band medians: a pair at xMax falls past the last
// band and is left out of both; a height outside the y range still moves its
// band's median but colours no cell.
TEST(ReportCharts, ScatterBinsPairsIntoBandsAndCells) {
  SetReportLanguage("en");
  std::vector<double> xs, ys;
  const auto add = [&](int n, double x, double y) { xs.insert(xs.end(), n, x), ys.insert(ys.end(), n, y); };
  add(100, 10.5, 45.5);  // band 10, cell row 44
  add(120, 10.5, 200);   // band 10, above the plot
  add(300, 80, 45.5);    // at xMax: column 80
  const ReportFigure f = DensityScatterChart(xs, ys, 0, 80, 0, 90, "x", "y", false, 0, 0, "", true);
  // Upper median of band 10 is 200 m: (200 m above 90 m) -> y = -428 px; band 79 stays empty.
  EXPECT_NE(f.svg.find("<polyline points=\"154.0,-428.0 \""), std::string::npos) << f.svg.substr(0, 400);

  GDALAllRegister();
  VSIFCloseL(VSIFileFromMemBuffer("/vsimem/scatter.png", const_cast<uint8_t*>(f.png.data()), f.png.size(), FALSE));
  GDALDatasetH ds = GDALOpen("/vsimem/scatter.png", GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(GDALGetRasterXSize(ds), 640);
  ASSERT_EQ(GDALGetRasterYSize(ds), 360);
  std::vector<uint8_t> rgba(640 * 360 * 4);
  ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Read, 0, 0, 640, 360, rgba.data(), 640, 360, GDT_Byte, 4, nullptr, 4, 640 * 4, 1),
            CE_None);
  GDALClose(ds);
  VSIUnlink("/vsimem/scatter.png");
  int coloured = 0;
  for (int py = 0; py < 360; ++py)
    for (int px = 0; px < 640; ++px) {
      const uint8_t* p = &rgba[(static_cast<size_t>(py) * 640 + px) * 4];
      if (p[3] == 0) continue;
      ++coloured;
      // Cell (10, 44) spans pixels 80..87 by 176..179; the densest cell is drawn at full weight.
      EXPECT_TRUE(px / 8 == 10 && py / 4 == 44) << px << "," << py;
      EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{15, 82, 160, 255}));
    }
  EXPECT_EQ(coloured, 8 * 4);
}

// Heights and coordinates far beyond any block, as a broken map gives them:
// each chart ends, with a bounded number of ticks.
TEST(ReportCharts, ValuesFarBeyondTheBlockDrawBoundedCharts) {
  SetReportLanguage("en");
  // At 1e17 a step of 2 m no longer moves a tick.
  const ReportFigure stalled =
      DensityScatterChart({1e17, 1e17 + 8}, {1, 2}, 1e17, 1e17 + 16, 0, 4, "x", "y", false, 0, 0, "", false);
  EXPECT_NE(stalled.svg.find("</svg>"), std::string::npos);
  EXPECT_LT(stalled.svg.size(), 1u << 20);

  std::vector<MapMeasure> ms(2);
  ms[1].x = 1e12, ms[1].y = 1e12;
  const auto source = [](uint64_t, double* v) {
    *v = 0.1;
    return true;
  };
  const ReportFigure plan = PlanValueMap(ms, {0, 0, 1e12, 1e12}, source, 1, "m", false);
  EXPECT_LE(Count(plan.svg, "stroke=\"#556\""), 2000);
  EXPECT_NE(plan.svg.find("</svg>"), std::string::npos);

  const std::string wide = ToleranceChart({0.1, 1e9}, {0.0}, 1e9, 0.5, "before", "after");
  EXPECT_LE(Count(wide, "stroke=\"#556\""), 1000 + 1);  // the ticks and the axis line
  EXPECT_NE(wide.find("</svg>"), std::string::npos);
  // An ordinary chart keeps all its ticks.
  EXPECT_EQ(Count(ToleranceChart({0.1}, {0.0}, 100, 0.5, "before", "after"), "stroke=\"#556\""), 101 + 1);
}

}  // namespace
}  // namespace lumetra::mapupdate
