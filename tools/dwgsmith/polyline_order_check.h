// The judgement of an AutoCAD 2000 source: the DWG reader reports how the vertex
// order of its polylines compared with their vertex chains, and a conversion goes on
// only when every polyline's order was confirmed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "document/notification_log.h"
#include "tools/dwgsmith/converter.h"

namespace dwgsmith {

// The value of "key=value" in a text of white-space separated items: the first item
// that begins with the key and "=" (so "differ" does not match "differ_handles=").
std::optional<std::string> find_marker_value(std::string_view text, std::string_view key);

// The count of confirmed polylines, or the "version" failure (exit 7).
std::variant<std::uint64_t, ConversionFailure> check_r2000_polyline_order(const dwgforge::NotificationLog& log);

}  // namespace dwgsmith
