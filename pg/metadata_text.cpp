/*
 * Reads small facts out of metadata: the EPSG code and name in a WKT text, the bounds of a set of
 * points, and an optional number in a JSON object. The WKT functions scan characters instead of
 * parsing the whole grammar, and report what they cannot find as an empty result.
 */
#include "pg/metadata_text.h"

#include "base/json.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lumetra::pg {

namespace {

// at may equal the length of the text but not exceed it, or substr throws; a text too short for
// the prefix compares unequal.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// The code of an authority value beginning at `at` ("EPSG", 32632 …), or 0.
long AuthorityCode(std::string_view wkt, std::size_t at) {
  while (at < wkt.size() && (wkt[at] == ' ' || wkt[at] == '"')) ++at;
  if (!StartsWith(wkt, at, "EPSG") && !StartsWith(wkt, at, "epsg")) return 0;
  at += 4;
  while (at < wkt.size() && (wkt[at] == '"' || wkt[at] == ',' || wkt[at] == ' ')) ++at;
  // strtol needs a terminated text; the code is short, so copy what follows.
  const std::string rest(wkt.substr(at, 32));
  // strtol stops at the closing quote or bracket, so `32632"]` gives 32632. Without digits it
  // gives 0, which the caller rejects.
  return std::strtol(rest.c_str(), nullptr, 10);
}

}  // namespace

std::optional<std::int32_t> EpsgFromWkt(std::string_view wkt) {
  bool inQuote = false;
  int depth = 0;
  for (std::size_t i = 0; i < wkt.size(); ++i) {
    const char c = wkt[i];
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    // Depth 1 is directly inside the outermost bracket. In
    // PROJCS["a",GEOGCS["b",AUTHORITY["EPSG","4326"]],AUTHORITY["EPSG","32632"]] the first
    // authority sits at depth 2 and is passed over, so the result is 32632.
    if (depth == 1 && (i == 0 || wkt[i - 1] == ',' || wkt[i - 1] == ' ' || wkt[i - 1] == '\n')) {
      std::size_t value = 0;
      if (StartsWith(wkt, i, "AUTHORITY[")) {
        value = i + 10;
      } else if (StartsWith(wkt, i, "ID[")) {
        value = i + 3;
      }
      if (value != 0) {
        const long code = AuthorityCode(wkt, value);
        // A code out of range does not end the scan; a later entry at the same depth can still
        // supply one.
        if (code > 0 && code <= INT32_MAX) return static_cast<std::int32_t>(code);
      }
    }
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}

std::string WktName(std::string_view wkt) {
  const std::size_t open = wkt.find('"');
  if (open == std::string_view::npos) return {};
  const std::size_t close = wkt.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(wkt.substr(open + 1, close - open - 1));
}

PlanBox PlanBounds(const std::vector<Vec2>& points) {
  if (points.empty()) return {};
  // Starting from the first point, not from zero, keeps the origin out of the box.
  PlanBox box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Vec2& p : points) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

std::optional<double> JsonOptionalNumber(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // A value that is present but not a number, such as a string, makes get throw.
  return it->get<double>();
}

}  // namespace lumetra::pg
