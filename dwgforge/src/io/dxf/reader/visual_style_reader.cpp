/*
 * Turns the pairs of one style into named fields and a property list, in a single pass that works
 * out the layout as it goes. Each pair goes through a value stage, which holds a pending setting
 * and fills the legacy slots, then a field stage, which sets the named fields and switches modes;
 * a 176 moves the pending setting into the list. After the loop either that list or the legacy
 * slots become the properties, and a list also overrides the named fields. Pair order matters
 * throughout.
 */
#include "io/dxf/reader/visual_style_reader.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace dwgforge::io::dxf {
namespace {

using ValueKind = PropertyValue::Kind;

// The legacy layout: the slot of each fixed group code and the kind its value takes.
struct LegacySlot {
  std::int32_t code;
  ValueKind kind;
};
// A row's position is the index of its setting in the 24-entry property list, so the order must
// match properties_24(). For example, 63 is the third row and fills entry 2.
constexpr LegacySlot kLegacySlots[24] = {
    {40, ValueKind::Double}, {41, ValueKind::Double}, {63, ValueKind::Color}, {64, ValueKind::Color}, {65, ValueKind::Color}, {75, ValueKind::Int32},
    {42, ValueKind::Double}, {92, ValueKind::Int32},  {66, ValueKind::Color}, {43, ValueKind::Double}, {76, ValueKind::Int16}, {77, ValueKind::Int16},
    {78, ValueKind::Int32},  {67, ValueKind::Color},  {79, ValueKind::Int16}, {170, ValueKind::Int32}, {171, ValueKind::Int16}, {290, ValueKind::Bool},
    {174, ValueKind::Int16}, {175, ValueKind::Int16}, {93, ValueKind::Int32}, {44, ValueKind::Int32},  {173, ValueKind::Int32}, {45, ValueKind::Double}};
constexpr std::size_t kTruncatedSlot = 21;  // group 44 takes only a real, cut to an integer

std::optional<std::size_t> legacy_slot(std::int32_t code) {
  for (std::size_t k = 0; k < 24; ++k) {
    if (kLegacySlots[k].code == code) return k;
  }
  return std::nullopt;
}

std::int16_t style_short(const DxfPair& p) { return p.as_i16().value_or(0); }
std::int32_t style_long(const DxfPair& p) { return p.as_i32().value_or(0); }
double style_real(const DxfPair& p) { return p.as_real().value_or(0.0); }
bool style_bool(const DxfPair& p) { return p.kind == DxfValueKind::Bool && p.boolean; }

bool has_number(const DxfPair& p) { return p.kind == DxfValueKind::Integer || p.kind == DxfValueKind::Bool; }

Color color_number(const DxfPair& p) {
  if (has_number(p)) return Color::from_aci(style_short(p));
  const auto v = parse_decimal(str_trim(p.text), 16);
  return Color::from_aci(static_cast<std::int16_t>(v.value_or(0)));
}

// Takes the signed and the unsigned writing of a 32-bit value and drops the top byte: 16711680
// (0xFF0000) gives 255, 0, 0, and -1 gives white. A value outside both ranges, or one that is not
// an integer, gives black.
Color true_color(const DxfPair& p) {
  std::optional<std::int64_t> v;
  if (p.kind == DxfValueKind::Integer) v = p.integer;
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::uint32_t>::max()) {
    return Color::rgb(0, 0, 0);
  }
  const auto rgb = static_cast<std::uint32_t>(*v);
  return Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
}

bool in_range(std::int32_t c, std::int32_t lo, std::int32_t hi) { return c >= lo && c <= hi; }

// The value a list-mode pair holds, for the codes that carry one.
std::optional<PropertyValue> list_value(const DxfPair& p) {
  const std::int32_t c = p.code;
  // Kinds here differ from the legacy table for some codes: 44 stays a real and 76 becomes a
  // 32-bit integer, where the slots hold a truncated integer and a 16-bit one.
  if (in_range(c, 40, 44)) return PropertyValue::of_double(style_real(p));
  if (in_range(c, 63, 67)) return PropertyValue::of_color(color_number(p));
  if (in_range(c, 75, 79) || c == 92 || c == 93 || c == 170 || c == 171 || c == 173 || c == 175) {
    return PropertyValue::int32(style_long(p));
  }
  if (c == 290) return PropertyValue::of_bool(style_bool(p));
  if (c == 420) return PropertyValue::of_color(true_color(p));
  return std::nullopt;
}

// The value a counted-mode pair holds, for the codes that carry one.
std::optional<PropertyValue> counted_value(const DxfPair& p) {
  switch (p.code) {
    case 1: return PropertyValue::of_text(p.text);
    case 40: return PropertyValue::of_double(style_real(p));
    case 62: return PropertyValue::of_color(has_number(p) ? Color::from_aci(style_short(p)) : Color::by_layer());
    case 90: return PropertyValue::int32(style_long(p));
    case 290: return PropertyValue::of_bool(style_bool(p));
    case 420: return PropertyValue::of_color(true_color(p));
    default: return std::nullopt;
  }
}

// The slot's new value, in the kind the slot already holds for the 16-bit ones.
PropertyValue slot_value(std::size_t slot, const DxfPair& p, ValueKind held) {
  switch (kLegacySlots[slot].kind) {
    case ValueKind::Double: return PropertyValue::of_double(style_real(p));
    case ValueKind::Int16: return held == ValueKind::Int32 ? PropertyValue::int32(style_short(p)) : PropertyValue::int16(style_short(p));
    case ValueKind::Color: return PropertyValue::of_color(color_number(p));
    case ValueKind::Bool: return PropertyValue::of_bool(style_bool(p));
    case ValueKind::Int32:
      // Slot 21 skips the integer attempt and goes through the real: 12.9 gives 12, and 1e12 gives
      // 2147483647. The other slots get there only when the integer read fails. With no number at
      // all the result is 0.
      if (slot != kTruncatedSlot) {
        if (auto v = p.as_i32()) return PropertyValue::int32(*v);
      }
      return PropertyValue::int32(p.as_real() ? truncate_to_int32(*p.as_real()) : 0);
    case ValueKind::Text: break;
  }
  return PropertyValue::of_text(p.text);
}

}  // namespace

VisualStyle visual_style_of_pairs(const std::vector<const DxfPair*>& body) {
  VisualStyle s;
  // Starts from a default style's settings, so slots the file does not mention keep their
  // defaults.
  std::vector<VisualStyleProperty> legacy = VisualStyle{}.properties_24();
  bool type_read = false, list_mode = false, counted = false;
  std::optional<PropertyValue> pending;
  std::size_t declared = 0;
  std::optional<std::size_t> last_color;
  bool slot_written = false;

  // Closes a setting with the flags of its 176. Clearing the pending value keeps a second 176 from
  // adding the same setting twice, and a 176 with nothing pending adds nothing.
  auto commit = [&](const DxfPair& p) {
    if (!pending) return;
    s.properties.push_back({std::move(*pending), style_short(p)});
    pending.reset();
  };
  for (const DxfPair* pair : body) {
    const DxfPair& p = *pair;
    // The value stage.
    if (counted) {
      if (auto v = counted_value(p)) {
        // A later value replaces the pending one until a 176 comes, so 62:7, 420:16777215, 176:1
        // makes one white property. The continue keeps a 90 in this mode from being taken for
        // face_modifiers below.
        pending = std::move(*v);
        continue;
      }
      if (p.code == 176) {
        commit(p);
        continue;
      }
    } else {
      if (list_mode) {
        if (auto v = list_value(p)) pending = std::move(*v);
      }
      // The legacy slots are kept in list mode too: a legacy file writes the fixed
      // fields after the type, and its settings would be lost with no 176 to follow.
      if (type_read) {
        if (auto slot = legacy_slot(p.code)) {
          legacy[*slot] = {slot_value(*slot, p, legacy[*slot].value.kind), 1};
          slot_written = true;
          // Remembers which colour slot a following 420 to 427 refines: 63:5 then 421:16711680
          // leaves slot 2 pure red. The true color replaces only the value, so the flags stay 1.
          if (kLegacySlots[*slot].kind == ValueKind::Color) last_color = *slot;
        } else if (in_range(p.code, 420, 427) && last_color) {
          legacy[*last_color].value = PropertyValue::of_color(true_color(p));
        }
      }
    }
    // The field stage.
    auto fixed = [&](auto& field, auto value) {
      field = value;
      if (type_read) {
        pending = PropertyValue::int32(value);
        list_mode = true;
      } else {
        list_mode = false;
      }
    };
    switch (p.code) {
      case 2: s.description = p.text; break;
      case 70:
        if (!type_read) {
          s.style_type = style_short(p);
          type_read = true;
        } else {
          // A negative count becomes 0, which empties the list at the end. A further 70 replaces
          // the count.
          declared = static_cast<std::size_t>(std::max<std::int16_t>(style_short(p), 0));
          list_mode = counted = true;
        }
        break;
      case 71: fixed(s.face_lighting_model, style_short(p)); break;
      case 72: fixed(s.face_lighting_quality, style_short(p)); break;
      case 73: fixed(s.face_color_mode, style_short(p)); break;
      case 90: fixed(s.face_modifiers, style_long(p)); break;
      case 74: fixed(s.edge_style_model, style_long(p)); break;
      case 91: fixed(s.edge_style, style_long(p)); break;
      case 176:
        if (type_read) {
          list_mode = true;
          commit(p);
        } else {
          // Before the type has been read a 176 closes no setting, so anything pending is thrown
          // away.
          list_mode = false;
          pending.reset();
        }
        break;
      case 177:
        s.internal_flags = style_short(p);
        list_mode = true;
        break;
      case 291: s.internal_only = style_bool(p); break;
      default: break;
    }
  }
  // Drops settings beyond the announced count; a list shorter than the count is left as it is.
  if (counted && s.properties.size() > declared) s.properties.resize(declared);
  // Settings under their legacy codes with no flags pair anywhere: the legacy layout.
  const bool legacy_layout = !counted && s.properties.empty() && slot_written;
  if ((list_mode || counted) && !legacy_layout) {
    // Gives nothing when the entry is absent or not an integer, and the field then keeps what the
    // loop read. For a counted list of 90:2 and 40:0.6, entry 0 sets face_lighting_model to 2
    // while face_lighting_quality is untouched.
    auto int_at = [&](std::size_t k) -> std::optional<std::int32_t> {
      if (k >= s.properties.size()) return std::nullopt;
      const PropertyValue& v = s.properties[k].value;
      if (v.kind != ValueKind::Int32 && v.kind != ValueKind::Int16) return std::nullopt;
      return v.integer;
    };
    if (auto v = int_at(0)) s.face_lighting_model = static_cast<std::int16_t>(*v);
    if (auto v = int_at(1)) s.face_lighting_quality = static_cast<std::int16_t>(*v);
    if (auto v = int_at(2)) s.face_color_mode = static_cast<std::int16_t>(*v);
    if (auto v = int_at(3)) s.face_modifiers = *v;
    if (auto v = int_at(7)) s.edge_style_model = *v;
    if (auto v = int_at(8)) s.edge_style = *v;
  } else {
    // Also reached when nothing turned list mode on and no slot was written: a body with just the
    // type gets the 24 defaults.
    s.properties = std::move(legacy);
  }
  return s;
}

}  // namespace dwgforge::io::dxf
