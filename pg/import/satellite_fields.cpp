/*
 * Turns the text of satellite metadata into values: a date-time into a Julian day plus seconds of
 * day, and an XPath lookup into a trimmed string, a number or a lower-case unit. Input that can't
 * be read comes back as an empty optional or string, including a malformed XPath. XmlNumber builds
 * on XmlText, so a missing node and a blank one look the same to its caller.
 */
#include "pg/import/satellite_fields.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <pugixml.hpp>

#include "pg/import/rpc_text.h"

namespace lumetra::importers {

std::optional<DayTime> ParseDayTime(const std::string& raw) {
  const std::string text = TrimWhitespace(raw);
  if (text.size() < 19) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  char separator = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:", &year, &month, &day, &separator, &hour, &minute) != 6)
    return std::nullopt;
  if (separator != 'T' && separator != ' ') return std::nullopt;
  std::size_t used = 0;
  // Seconds are read at the fixed offset 17, so the fields before them must be zero-padded to full
  // width.
  const double seconds = ReadDecimal(text, 17, &used);
  if (used == 0) return std::nullopt;
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last. For 2000-01-01, a = 1, y = 6799, m = 10 and jdn = 2451545, returned as 2451544.5 for
  // midnight.
  const long long a = (14 - month) / 12;
  const long long y = year + 4800LL - a;
  const long long m = month + 12 * a - 3;
  const long long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return DayTime{static_cast<double>(jdn) - 0.5, hour * 3600.0 + minute * 60.0 + seconds};
}

std::string XmlText(const pugi::xml_node& node, const char* path) {
  try {
    const pugi::xpath_node found = node.select_node(path);
    return found ? TrimWhitespace(found.node().child_value()) : std::string();
  } catch (const pugi::xpath_exception&) {
    return {};
  }
}

std::optional<double> XmlNumber(const pugi::xml_node& node, const char* path) {
  const std::string text = XmlText(node, path);
  std::size_t used = 0;
  const double v = ReadDecimal(text, 0, &used);
  if (used == 0 || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string XmlUnit(const pugi::xml_node& node, const char* path) {
  try {
    const pugi::xpath_node found = node.select_node(path);
    if (!found) return {};
    std::string unit = found.node().attribute("unit").value();
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return unit;
  } catch (const pugi::xpath_exception&) {
    return {};
  }
}

// Counts from midnight of the epoch's day: epoch.secondsOfDay plays no part, so 10 s into the next
// day gives 86410.
double SecondsSinceDay(const DayTime& epoch, const DayTime& value) {
  return (value.julianDay - epoch.julianDay) * 86400.0 + value.secondsOfDay;
}

double NumberOr(const std::optional<double>& value, int fallback) {
  return value ? *value : static_cast<double>(fallback);
}

}  // namespace lumetra::importers
