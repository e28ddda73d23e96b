/*
 * Fills each entity by handing read_loop a callback that claims the pairs under its own subclass
 * markers and returns false for the others. The callback carries state from pair to pair: the text
 * of the last 100, which decides what a code means, and counters for repeated codes, whose meaning
 * depends on how many came before. The pairs must therefore arrive in file order. A number or
 * handle that does not parse becomes a default and the read goes on; an error comes out only when
 * read_loop returns one.
 */
#include "io/dxf/reader/view_symbol_readers.h"

#include <algorithm>
#include <string>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"

namespace dwgforge::io::dxf {
namespace {

double real_or_zero(const DxfPair& p) { return p.as_real().value_or(0.0); }
Handle handle_or_zero(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

// Caps the memory a declared count can claim up front, not the number of points: a count of
// 5,000,000 reserves 1,000,000 and push_back grows the list past that if the points really come.
constexpr std::int64_t kMaxReservedPoints = 1'000'000;

}  // namespace

std::variant<SectionSymbol, CadError> read_sectionline(DxfStreamReader& reader) {
  SectionSymbol e;
  e.symbol_scale = 1.0;
  std::string marker;
  int seen70 = 0, seen90 = 0;
  auto own = [&](const DxfPair& p) -> bool {
    if (p.code == 100) {
      marker = p.text;
      return true;
    }
    if (marker == "AcDbViewSymbol") {
      switch (p.code) {
        case 40: e.symbol_scale = p.as_real().value_or(1.0); break;
        case 70:
          if (seen70 == 0) e.view_symbol_version = p.as_i16().value_or(0);
          else if (seen70 == 1) e.raw_view_symbol_70 = p.as_i16().value_or(0);
          // Stops at 2, so a third or later 70 is claimed but changes nothing.
          seen70 = std::min(seen70 + 1, 2);
          break;
        case 330: e.view_rep_handle = handle_or_zero(p); break;
        case 340: e.style_handle = handle_or_zero(p); break;
        default: break;
      }
      return true;
    }
    if (marker != "AcDbSectionSymbol") return false;
    // Taken before the switch, so it must not be used once case 10 has pushed a point: the push
    // may reallocate the list. That case returns at once for this reason.
    SectionSymbolPoint* current = e.points.empty() ? nullptr : &e.points.back();
    switch (p.code) {
      case 10:
        e.points.push_back(SectionSymbolPoint{});
        e.points.back().point.x = real_or_zero(p);
        return true;
      case 70: e.version = p.as_i16().value_or(0); return true;
      case 90: {
        const std::int32_t v = p.as_i32().value_or(0);
        if (seen90 == 0) e.raw_point_count_90 = v;
        else if (seen90 == 1) e.raw_flags_90 = v;
        else if (seen90 == 2) {
          e.raw_point_record_count = v;
          if (v > 0) e.points.reserve(static_cast<std::size_t>(std::min<std::int64_t>(v, kMaxReservedPoints)));
        }
        seen90 = std::min(seen90 + 1, 3);
        return true;
      }
      default: break;
    }
    // Point codes that come before the first 10 have no point to go to; they are claimed and
    // dropped.
    if (current == nullptr) return true;
    switch (p.code) {
      case 20: current->point.y = real_or_zero(p); break;
      case 30: current->point.z = real_or_zero(p); break;
      case 40: current->bulge = real_or_zero(p); break;
      case 11: current->label_offset.x = real_or_zero(p); break;
      case 21: current->label_offset.y = real_or_zero(p); break;
      case 31: current->label_offset.z = real_or_zero(p); break;
      case 1: current->label = p.text; break;
      // Keeps the low eight bits: 257 is stored as 1.
      case 280: current->raw_flag_280 = static_cast<std::uint8_t>(p.as_i16().value_or(0) & 0xFF); break;
      default: break;
    }
    return true;
  };
  if (auto failed = read_loop(reader, e.common, own)) return *failed;
  take_section_symbol_ends(e);
  return e;
}

std::variant<ViewBorder, CadError> read_drawingview(DxfStreamReader& reader) {
  ViewBorder e;
  e.scale = 1.0;
  std::string marker;
  int c20 = 0, c40 = 0;
  auto own = [&](const DxfPair& p) -> bool {
    if (p.code == 100) {
      marker = p.text;
      return true;
    }
    if (marker != "AcDbViewBorder") return false;
    switch (p.code) {
      case 10:
        // The corner is chosen by the number of 20s already seen, for x as well as y, and only the
        // 20 moves on to the next. So 10, 20, 10, 20 fills min, then max, and a 10 repeated before
        // its 20 overwrites the same x.
        if (c20 == 0) e.min.x = real_or_zero(p);
        else if (c20 == 1) e.max.x = real_or_zero(p);
        break;
      case 20:
        if (c20 == 0) e.min.y = real_or_zero(p);
        else if (c20 == 1) e.max.y = real_or_zero(p);
        c20 = std::min(c20 + 1, 2);
        break;
      case 40: {
        const double v = real_or_zero(p);
        // An unreadable 40 still takes its turn, as 0.0, so the later ones keep their places; a
        // fifth is ignored. With no 40 at all the scale stays 1.0.
        if (c40 == 0) e.scale = v;
        else if (c40 == 1) e.rotation_angle = v;
        else if (c40 == 2) e.center.x = v;
        else if (c40 == 3) e.center.y = v;
        c40 = std::min(c40 + 1, 4);
        break;
      }
      case 70: e.version = p.as_i16().value_or(0); break;
      case 330: e.active_viewport = handle_or_zero(p); break;
      case 340: e.scale_handle = handle_or_zero(p); break;
      default: break;
    }
    return true;
  };
  if (auto failed = read_loop(reader, e.common, own)) return *failed;
  return e;
}

}  // namespace dwgforge::io::dxf
