/*
 * Turns the pairs of one auxiliary object into an Auxiliary record, and converts between Julian
 * dates and day and millisecond stamps. auxiliary_of_pairs first takes out what the kinds have in
 * common (reactors, extension dictionary, owner), tracking the current 102 group and the subclass.
 * What remains goes one pair at a time to a DataReader, which picks its handler by the data
 * alternative the new record holds. The handlers depend on order: a pair that opens an entry has
 * to come before the pairs that fill it.
 */
#include "io/dxf/reader/auxiliary_reader.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "io/dxf/cell_style_pairs.h"
#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dxf {
namespace {

// Text that does not parse gives 0, so a bad number never stops the record.
std::int32_t i32_of(std::string_view t) {
  return static_cast<std::int32_t>(parse_decimal(str_trim(t), 32).value_or(0));
}
std::int16_t i16_of(std::string_view t) {
  return static_cast<std::int16_t>(parse_decimal(str_trim(t), 16).value_or(0));
}

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so these are sorted
// out before the cast: 1e300 gives the 32-bit maximum.
std::int32_t saturated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The rows of one kind's data; `after_owner` marks a 330 that is neither a reactor
// nor the owner.
struct DataReader {
  // A reference to the record being filled, which therefore has to outlive this reader.
  Auxiliary& a;
  std::string_view subclass;
  CellStyleReader cell_styles;
  // Layer index: the name and count of the entry to come, and whether the leading
  // entry count has gone by.
  std::optional<std::string> pending_layer;
  // Holds a count that stands between a layer's name and its 360; it returns to 0 once the entry
  // is made.
  std::int32_t pending_count = 0;
  bool count_seen = false;

  // A 40 that is no number leaves the stamp as it was.
  void stamp(IndexTimeStamp& s, std::int32_t code, std::string_view t) {
    if (code != 40) return;
    if (const auto v = parse_real(str_trim(t))) s = index_time_stamp(*v);
  }

  // A count may stand before or after its entry's 360. With 90=2, 8="0", 360, 90=3, 8="Walls",
  // 90=7, 360, the 2 is the leading count, the 3 goes back to the entry just made, and the 7 waits
  // for the next one.
  void layer_index(LayerIndexData& d, std::int32_t code, std::string_view t) {
    stamp(d.stamp, code, t);
    if (code == 8) {
      pending_layer = std::string(t);
    } else if (code == 90) {
      if (!count_seen) {
        count_seen = true;  // the number of entries
      } else if (pending_layer) {
        pending_count = i32_of(t);
      } else if (!d.entries.empty()) {
        d.entries.back().index = i32_of(t);
      }
    } else if (code == 360 && subclass == "AcDbLayerIndex") {
      d.entries.push_back({pending_layer.value_or(std::string()), handle_text_or_none(t), pending_count});
      pending_layer.reset();
      pending_count = 0;
    }
  }

  void break_data(BreakData& d, std::int32_t code, std::string_view t, bool after_owner) {
    // Tested before the subclass, so the associated handle is taken wherever it stands.
    if (code == 331 || (code == 330 && after_owner)) {
      d.associated_handle = handle_text_or_none(t);
      return;
    }
    if (subclass == "AcDbBreakData" && code == 70) d.value_70 = i16_of(t);
    // Point values need an open reference, which auxiliary_of_pairs adds at each AcDbBreakPointRef
    // marker.
    if (subclass != "AcDbBreakPointRef" || d.references.empty()) return;
    BreakPointReference& r = d.references.back();
    switch (code) {
      case 10: r.first_point.x = real_text_or_zero(t); break;
      case 20: r.first_point.y = real_text_or_zero(t); break;
      case 30: r.first_point.z = real_text_or_zero(t); break;
      case 11: r.second_point.x = real_text_or_zero(t); break;
      case 21: r.second_point.y = real_text_or_zero(t); break;
      case 31: r.second_point.z = real_text_or_zero(t); break;
      case 71: r.value_71 = i32_of(t); break;
      case 91: r.value_91 = i32_of(t); break;
      case 72: r.value_72 = i16_of(t); break;
      default: break;
    }
  }

  // A 93 opens a cell and a 10 opens a content within the last cell; later values go to the newest
  // of each. The cell and content counts in 92 and 94 are not used, as the vectors grow by
  // themselves.
  void table_geometry(TableGeometryData& d, std::int32_t code, std::string_view t, bool after_owner) {
    if (code == 90) d.row_count = i32_of(t);
    if (code == 91) d.column_count = i32_of(t);
    if (code == 93) {
      d.cells.emplace_back().flags = i32_of(t);
      return;
    }
    if (d.cells.empty()) return;
    TableGeometryCell& cell = d.cells.back();
    if (code == 40) cell.width = real_text_or_zero(t);
    if (code == 41) cell.height = real_text_or_zero(t);
    if (code == 330 && after_owner) cell.geometry_handle = handle_text_or_none(t);
    if (code == 10) {
      cell.contents.emplace_back().distance_to_top_left.x = real_text_or_zero(t);
      return;
    }
    if (cell.contents.empty()) return;
    CellContentGeometry& g = cell.contents.back();
    switch (code) {
      case 20: g.distance_to_top_left.y = real_text_or_zero(t); break;
      case 30: g.distance_to_top_left.z = real_text_or_zero(t); break;
      case 11: g.distance_to_center.x = real_text_or_zero(t); break;
      case 21: g.distance_to_center.y = real_text_or_zero(t); break;
      case 31: g.distance_to_center.z = real_text_or_zero(t); break;
      case 43: g.width = real_text_or_zero(t); break;
      case 44: g.height = real_text_or_zero(t); break;
      case 45: g.outer_width = real_text_or_zero(t); break;
      case 46: g.outer_height = real_text_or_zero(t); break;
      case 95: g.flags = i32_of(t); break;
      default: break;
    }
  }

  // A kind without data matches no branch, so its pairs are dropped.
  void take(std::int32_t code, std::string_view t, bool after_owner) {
    if (auto* d = std::get_if<IndexData>(&a.data)) {
      stamp(d->stamp, code, t);
    } else if (auto* l = std::get_if<LayerIndexData>(&a.data)) {
      layer_index(*l, code, t);
    } else if (auto* ids = std::get_if<IdBufferData>(&a.data)) {
      if (code == 330 && after_owner) ids->ids.push_back(handle_text_or_none(t));
    } else if (auto* b = std::get_if<BreakData>(&a.data)) {
      break_data(*b, code, t, after_owner);
    } else if (auto* g = std::get_if<TableGeometryData>(&a.data)) {
      table_geometry(*g, code, t, after_owner);
    } else if (std::holds_alternative<CellStyleMapData>(a.data)) {
      cell_styles.take(code, t);
    }
  }
};

}  // namespace

// The floor keeps the fraction non-negative: 2451545.25 gives day 2451545 and 21600000 ms, and
// -0.25 gives day -1 and 64800000 ms.
IndexTimeStamp index_time_stamp(double julian) {
  if (std::isnan(julian)) return {};
  const double day = std::floor(julian);
  return {saturated(day), saturated(std::round((julian - day) * 86400000.0))};
}

double julian_of(const IndexTimeStamp& stamp) {
  return static_cast<double>(stamp.day) + static_cast<double>(stamp.milliseconds) / 86400000.0;
}

Auxiliary auxiliary_of_pairs(AuxiliaryKind kind, const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  Auxiliary a = new_auxiliary(kind);
  DataReader data{a, {}, {}, {}, 0, false};
  // The closing "}" replaces the group name, which is what ends a reactor or dictionary group.
  std::string_view group;
  bool owner_seen = false;
  for (const auto& [code, text] : pairs) {
    if (code == 1001) break;
    const std::string_view t = text;
    switch (code) {
      case 5: continue;  // the record's handle, which the object reader takes
      case 100:
        // A view into the caller's pairs, valid for the length of this call.
        data.subclass = t;
        if (auto* b = std::get_if<BreakData>(&a.data); b != nullptr && t == "AcDbBreakPointRef") b->references.emplace_back();
        continue;
      case 102: group = t; continue;
      case 330:
        if (group == "{ACAD_REACTORS") {
          a.reactors.push_back(handle_text_or_none(t));
          continue;
        }
        // The owner is known only by coming first, so it must stand before the handles of the
        // data.
        if (!owner_seen) {
          owner_seen = true;
          a.owner_handle = handle_text_or_none(t);
          continue;
        }
        data.take(code, t, true);
        continue;
      case 360:
        if (group == "{ACAD_XDICTIONARY") {
          a.xdictionary_handle = handle_text_or_none(t);
          continue;
        }
        break;
      default: break;
    }
    // 420 is let through for the true colours of cell styles.
    if (code > 360 && code != 420) continue;
    data.take(code, t, false);
  }
  // The styles gather in the reader and reach the record only here.
  if (auto* m = std::get_if<CellStyleMapData>(&a.data)) m->styles = std::move(data.cell_styles.styles());
  return a;
}

}  // namespace dwgforge::io::dxf
