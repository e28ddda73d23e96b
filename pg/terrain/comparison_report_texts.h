#pragma once
// The texts of the comparison report (report.html), one table per language:
// the same 41 entries in the same order in every language, the entries with
// placeholders carrying the same conversions in each.
#include <array>
#include <string>

namespace lumetra::dense {

constexpr int kComparisonReportTexts = 41;
using ComparisonReportTexts = std::array<const char*, kComparisonReportTexts>;

// The table of the language code's first two characters, lower-cased ("it",
// "fr", "de", "es", "pt"); English for any other code, the empty one included.
const ComparisonReportTexts& ReportTextsFor(const std::string& language);

}  // namespace lumetra::dense
