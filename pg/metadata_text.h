// Small readers of the texts and numbers that describe a block and its images:
// the EPSG code and name of a WKT text, plan bounds, an optional JSON number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pg/photo_block.h"

namespace lumetra::pg {

// The EPSG code of an AUTHORITY["EPSG",…] (WKT1) or ID["EPSG",…] (WKT2) node
// that is a direct child of the outermost node; codes of inner nodes (the
// geographic system of a projected one) are never taken. Empty when none.
std::optional<std::int32_t> EpsgFromWkt(std::string_view wkt);

// The text between the first pair of double quotes (the outermost node's
// name), or empty.
std::string WktName(std::string_view wkt);

struct PlanBox {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
};

// The plan extent of the points; all zero for an empty list.
PlanBox PlanBounds(const std::vector<Vec2>& points);

// The number under key when the object holds it and it is not null. A value
// of another kind raises the JSON library's type error.
std::optional<double> JsonOptionalNumber(const nlohmann::json& object, const std::string& key);

}  // namespace lumetra::pg
