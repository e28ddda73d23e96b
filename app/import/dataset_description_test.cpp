/*
 * Checks the exact English texts made from hand-filled summaries: units at their limits, which
 * rows appear and in what order, the singular forms, the satellite variant and the format labels.
 * The fixture sets the language before each test, because the expected strings are the translated
 * ones.
 */
#include "app/import/dataset_description.h"

#include <gtest/gtest.h>

#include "app/foundation/translate.h"

namespace lumetra::photoimport {
namespace {

class DatasetDescription : public ::testing::Test {
 protected:
  void SetUp() override { SetUiLanguage("en"); }
};

std::vector<std::string> Keys(const std::vector<SummaryRow>& rows) {
  std::vector<std::string> keys;
  for (const SummaryRow& r : rows) keys.push_back(r.first);
  return keys;
}

TEST_F(DatasetDescription, GsdAndArea) {
  EXPECT_EQ(FormatGsd(0.0042), "4.2 mm");
  EXPECT_EQ(FormatGsd(0.05), "5.0 cm");
  EXPECT_EQ(FormatGsd(1.5), "1.50 m");
  // 0.01 and 1 are the limits themselves, and both belong to the larger unit.
  EXPECT_EQ(FormatGsd(0.01), "1.0 cm");
  EXPECT_EQ(FormatGsd(1), "1.00 m");
  DatasetSummary s;
  s.hasExtent = true;
  s.maxX = 100, s.maxY = 100;
  for (const auto& [area, text] : std::vector<std::pair<double, std::string>>{
           {9999, "9999 m\xC2\xB2"}, {10000, "1.0 ha"}, {2500000, "2.50 km\xC2\xB2"}}) {
    s.areaM2 = area;
    // The extent is the last row here because no reference system and no dates are set.
    EXPECT_EQ(DatasetSummaryRows(s, "").back().second, "100 x 100 m, area " + text);
  }
}

TEST_F(DatasetDescription, PlainAndFullSummaries) {
  DatasetSummary s;
  s.format = "colmap";
  s.imagesEnabled = 4;
  // An almost empty summary shows the three rows that do not depend on the data.
  EXPECT_EQ(Keys(DatasetSummaryRows(s, "")), (std::vector<std::string>{"Format", "Source", "Images"}));
  EXPECT_EQ(DatasetSummaryHeadline(s, ""), "4 images");
  EXPECT_EQ(DatasetSummaryHeadline(s, "COLMAP"), "4 images - COLMAP");

  s.strips = 2, s.imagesInStrips = 4, s.flightBearingDeg = 90;
  s.gsdM = 0.05;
  // Ground at zero still counts as known, so the height row appears, and the assumed source adds
  // the remarks checked below.
  s.groundZ = 0, s.groundSource = GroundSource::AssumedZero, s.flyingHeightM = 500;
  s.forwardOverlap = 0.6;
  // 1000 is the focal length in pixels and the closing 4 the number of images.
  s.cameras = {{"UCX", 100, 80, 1000, 5.0, 5.0, 4}};
  s.dateFirst = s.dateLast = "2023:01:01 10:00:00";
  s.epsg = 32633;
  const std::string text = DatasetDescriptionText(s, "COLMAP");
  EXPECT_EQ(text.substr(0, text.find('\n')), "4 images - 2 strips - GSD 5.0 cm - COLMAP");
  EXPECT_NE(text.find("\nCamera: UCX, 100 x 80 px, f 5.00 mm (1000 px), pixel 5.00 \xC2\xB5m, 4 images"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nStrips: 2 (4 images), flight direction 90\xC2\xB0"), std::string::npos);
  EXPECT_NE(text.find("ground at 0.0 m, ASSUMED at sea level)"), std::string::npos);
  EXPECT_NE(text.find("\nMean GSD: 5.0 cm  (upper bound: ground assumed)"), std::string::npos);
  EXPECT_NE(text.find("\nOverlap: forward 60%"), std::string::npos);
  EXPECT_NE(text.find("\nReference system: (EPSG:32633)"), std::string::npos);
  EXPECT_NE(text.find("\nAcquisition: 2023:01:01 10:00:00"), std::string::npos);
  // This separator would join two different dates; here they are equal.
  EXPECT_EQ(text.find("  -  "), std::string::npos);
  // One image, one strip: the singular.
  s.imagesEnabled = 1, s.strips = 1, s.gsdM.reset();
  EXPECT_EQ(DatasetSummaryHeadline(s, "Lumetra AT"), "1 image - 1 strip - Lumetra AT");
}

TEST_F(DatasetDescription, SatelliteSummary) {
  DatasetSummary s;
  // Strips, a camera and an overlap are filled in so that the test proves a satellite summary
  // hides them.
  s.strips = 3;
  s.cameras = {{"rpc-equivalent", 10, 10, 10, {}, {}, 1}};
  s.forwardOverlap = 0.5;
  // No levels and no geometry mean no product row, while the empty pass groups still give the
  // Stereo row. The last 1 is the scene not recognised.
  s.satellite = SatelliteDatasetSummary{{"Pleiades"}, {"Airbus"}, {}, "", 2, 2, 0, 0, 1, {}};
  EXPECT_EQ(DatasetSummaryHeadline(s, ""), "0 images");
  const auto rows = DatasetSummaryRows(s, "");
  EXPECT_EQ(Keys(rows), (std::vector<std::string>{"Format", "Source", "Satellite", "Geometric model", "Stereo", "Images"}));
  EXPECT_EQ(rows[2].second, "Pleiades (Airbus), 1 not recognised");
  // A scene without a sensor code sorts first and adds no separator of its own.
  s.satellite->sensors = {"", "Pleiades", "SPOT6"};
  EXPECT_EQ(DatasetSummaryRows(s, "")[2].second, "Pleiades + SPOT6 (Airbus), 1 not recognised");
}

TEST_F(DatasetDescription, FormatLabels) {
  for (const auto& [format, label] : std::vector<std::pair<std::string, std::string>>{
           {"oriva3d-colmap", "Oriva3d (COLMAP)"}, {"colmap", "COLMAP"}, {"lumetra-at", "Lumetra AT"}, {"generic", "BINGO"}, {"odd", "odd"}}) {
    DatasetSummary s;
    s.format = format;
    EXPECT_EQ(DatasetFormatLabel(s), label);
  }
}

}  // namespace
}  // namespace lumetra::photoimport
