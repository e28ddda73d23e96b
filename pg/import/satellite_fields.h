#pragma once
// Small parsers shared by the rigorous-model readers of satellite deliveries:
// calendar date-times as a Julian day and seconds of day, and trimmed texts,
// numbers and units from XML metadata (number lists: ParseNumberList of
// metashape.h).
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace pugi {
class xml_node;
}

namespace lumetra::importers {

struct DayTime {
  double julianDay = 0;     // Julian date of 00:00 of the day (ends in .5)
  double secondsOfDay = 0;  // seconds since that midnight, UTC
};

// "YYYY-MM-DDThh:mm:ss[.fff][Z]" (or a blank between date and time).
std::optional<DayTime> ParseDayTime(const std::string& text);
using lumetra::base::TrimBlanks;
// Without leading and trailing blanks (space, tab, carriage return, line feed).
inline std::string TrimWhitespace(std::string_view text) { return TrimBlanks(text); }
std::string XmlText(const pugi::xml_node& node, const char* path);
std::optional<double> XmlNumber(const pugi::xml_node& node, const char* path);
std::string XmlUnit(const pugi::xml_node& node, const char* path);
double SecondsSinceDay(const DayTime& epoch, const DayTime& value);
double NumberOr(const std::optional<double>& value, int fallback);

}  // namespace lumetra::importers
