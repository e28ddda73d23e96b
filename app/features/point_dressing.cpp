#include "app/features/point_dressing.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace alventokits::dressing {

bool ResolvePointDressing(const PointDressingSpec& spec, PointDressing& out, std::string& reason) {
  PointDressing d;
  if (spec.block.empty()) {
    auto id = FindStudioSymbol(spec.symbol);
    if (!id) {
      reason = "unknown symbol '" + spec.symbol +
               "' (dot, cross, x, circle, circle_cross, circle_x, square, square_x, triangle)";
      return false;
    }
    d.symbol = *id;
  } else {
    d.symbol = kDot;
    std::string error;
    if (!ParseSymbolGeometry(spec.geometry, d.geometry, error)) {
      // An empty geometry text is a block with nothing to draw.
      if (spec.geometry.find_first_not_of(" \t;") == std::string::npos)
        reason = "the block " + spec.block + " has no lines, polylines, arcs or circles";
      else
        reason = "block " + spec.block + ": " + error;
      return false;
    }
    d.block = spec.block;
  }
  if (spec.size) {
    if (!std::isfinite(*spec.size) || !(*spec.size > 0) || *spec.size > 1000) {
      reason = "size must be a length in metres above 0 and up to 1000";
      return false;
    }
    d.size = *spec.size;
  }
  if (spec.textHeight) {
    if (!std::isfinite(*spec.textHeight) || *spec.textHeight < 0 || *spec.textHeight > 1000) {
      reason = "textHeight must be a length in metres from 0 to 1000";
      return false;
    }
    d.textHeight = *spec.textHeight;
  }
  if (spec.decimals) {
    if (*spec.decimals < 0 || *spec.decimals > 6) {
      reason = "decimals must be from 0 to 6";
      return false;
    }
    d.decimals = *spec.decimals;
  }
  if (spec.text && !spec.text->empty()) d.text = *spec.text;
  out = std::move(d);
  return true;
}

PointDressingSpec PointDressingSpecOf(const PointDressing& d) {
  PointDressingSpec s;
  if (!d.block.empty()) {
    s.block = d.block;
    s.geometry = FormatSymbolGeometry(d.geometry);
  } else {
    s.symbol = StudioSymbolName(d.symbol);
  }
  s.size = d.size;
  if (!d.text.empty()) s.text = d.text;
  if (d.textHeight > 0) s.textHeight = d.textHeight;
  if (d.decimals != 2) s.decimals = d.decimals;
  return s;
}

DressingOutcome ReadPointDressing(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::monostate{};
  auto it = entry.find("dressing");
  if (it == entry.end() || !it->is_object()) return std::monostate{};
  const nlohmann::json& o = *it;
  PointDressingSpec spec;
  for (auto [member, field] : {std::pair{"symbol", &spec.symbol}, std::pair{"block", &spec.block},
                               std::pair{"geometry", &spec.geometry}}) {
    auto m = o.find(member);
    if (m == o.end()) continue;
    if (!m->is_string()) return DressingRefused{std::string(member) + " must be a text"};
    *field = m->get<std::string>();
  }
  if (auto m = o.find("size"); m != o.end() && m->is_number()) spec.size = m->get<double>();
  if (auto m = o.find("text"); m != o.end() && m->is_string()) spec.text = m->get<std::string>();
  if (auto m = o.find("textHeight"); m != o.end() && m->is_number()) spec.textHeight = m->get<double>();
  if (auto m = o.find("decimals"); m != o.end() && m->is_number_integer()) {
    // Out-of-range integers are clamped so that they are refused, not wrapped into range.
    if (m->is_number_unsigned()) {
      auto v = m->get<std::uint64_t>();
      spec.decimals = v > 1000 ? 1000 : static_cast<int>(v);
    } else {
      auto v = m->get<std::int64_t>();
      spec.decimals = v > 1000 ? 1000 : v < -1000 ? -1000 : static_cast<int>(v);
    }
  }
  PointDressing d;
  std::string reason;
  if (!ResolvePointDressing(spec, d, reason)) return DressingRefused{reason};
  return d;
}

nlohmann::ordered_json PointDressingJson(const PointDressingSpec& s) {
  nlohmann::ordered_json o;
  if (!s.block.empty()) {
    o["block"] = s.block;
    o["geometry"] = s.geometry;
  } else {
    o["symbol"] = s.symbol;
  }
  if (s.size) o["size"] = *s.size;
  if (s.text) o["text"] = *s.text;
  if (s.textHeight) o["textHeight"] = *s.textHeight;
  if (s.decimals) o["decimals"] = *s.decimals;
  return o;
}

}  // namespace alventokits::dressing
