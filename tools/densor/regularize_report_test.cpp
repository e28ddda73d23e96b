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

}  // namespace
}  // namespace lumetra::dense
