#include "tools/densor/regularize_report.h"

#include <gtest/gtest.h>

namespace lumetra::dense {
namespace {

// The text of report.json: keys sorted at every level, two spaces a level,
// integral doubles keep their fraction, accented texts stay UTF-8, no line
// end after the closing brace.
TEST(ReportJsonText, SortedIndentedUtf8) {
  nlohmann::json j;
  j["coarsePixels"] = 7;
  j["area"] = nlohmann::json::array({nlohmann::json::array({2.0, -1.5})});
  j["coarseFill"] = 2;
  j["error"] = "città";
  j["tsgm"] = {{"on", true}, {"meanBand", 0.0}};
  const std::string text = ReportJsonText(j);
  EXPECT_EQ(text,
            "{\n"
            "  \"area\": [\n"
            "    [\n"
            "      2.0,\n"
            "      -1.5\n"
            "    ]\n"
            "  ],\n"
            "  \"coarseFill\": 2,\n"
            "  \"coarsePixels\": 7,\n"
            "  \"error\": \"città\",\n"
            "  \"tsgm\": {\n"
            "    \"meanBand\": 0.0,\n"
            "    \"on\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(nlohmann::json::parse(text), j);
}

// A system message that is not UTF-8 (a localised error in another code
// page) once made writing the report throw; it is written with replacement
// characters and the rest of the report stays.
TEST(ReportJsonText, TextThatIsNotUtf8IsReplacedNotThrown) {
  nlohmann::json j;
  j["error"] = std::string("disco pieno: \xE9\xE0 fine");
  j["points"] = 12;
  std::string text;
  ASSERT_NO_THROW(text = ReportJsonText(j));
  const nlohmann::json back = nlohmann::json::parse(text);
  EXPECT_EQ(back["error"], "disco pieno: \xEF\xBF\xBD\xEF\xBF\xBD fine");
  EXPECT_EQ(back["points"], 12);
}

// The "regularize" object: fractions over the valid cells (over 1 for an
// empty model, so the raw counters), always three plane fractions, the cloud
// counters as integers and every figure as held, unrounded.
TEST(RegularizeReportJson, FractionsCountersAndEmptyModel) {
  RegularizedSurface surface;
  surface.noise = 0.0512345678;
  surface.threshold = 0.3333333333;
  surface.validCells = 3;
  surface.cellsByWindow = {1, 0, 0, 2};
  DenseReport report;
  KeepRegularisation(report, surface);
  CloudSnapStats snap;
  snap.points = 9;
  snap.snapped = 5;
  snap.facade = 1;
  snap.removed = 2;
  snap.synthetic = 4;
  snap.pointNoise = 0.0123456789;
  snap.tolerance = 0.2;
  KeepCloudSnap(report, snap);
  EXPECT_TRUE(report.regularizeRan);
  nlohmann::json j = RegularizeReportJson(report);
  EXPECT_DOUBLE_EQ(j["noise"].get<double>(), 0.0512345678);
  EXPECT_DOUBLE_EQ(j["threshold"].get<double>(), 0.3333333333);
  ASSERT_EQ(j["planeFraction"].size(), 3u);
  EXPECT_DOUBLE_EQ(j["planeFraction"][0].get<double>(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(j["planeFraction"][1].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(j["planeFraction"][2].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(j["medianFraction"].get<double>(), 2.0 / 3);
  const nlohmann::json& cloud = j["cloud"];
  EXPECT_EQ(cloud.size(), 7u);
  for (const char* key : {"points", "snapped", "facade", "removed", "synthetic"})
    EXPECT_TRUE(cloud[key].is_number_integer()) << key;
  EXPECT_EQ(cloud["points"], 9);
  EXPECT_EQ(cloud["snapped"], 5);
  EXPECT_EQ(cloud["facade"], 1);
  EXPECT_EQ(cloud["removed"], 2);
  EXPECT_EQ(cloud["synthetic"], 4);
  EXPECT_DOUBLE_EQ(cloud["pointNoise"].get<double>(), 0.0123456789);
  EXPECT_DOUBLE_EQ(cloud["tolerance"].get<double>(), 0.2);

  // No valid cell: the counters divided by 1.
  surface.validCells = 0;
  surface.cellsByWindow = {0, 0, 0, 0};
  KeepRegularisation(report, surface);
  j = RegularizeReportJson(report);
  EXPECT_EQ(j["planeFraction"], nlohmann::json::array({0.0, 0.0, 0.0}));
  EXPECT_DOUBLE_EQ(j["medianFraction"].get<double>(), 0.0);
  surface.cellsByWindow = {2, 0, 0, 5};
  KeepRegularisation(report, surface);
  j = RegularizeReportJson(report);
  EXPECT_DOUBLE_EQ(j["planeFraction"][0].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(j["medianFraction"].get<double>(), 5.0);
}

}  // namespace
}  // namespace lumetra::dense
