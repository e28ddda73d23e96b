/*
 * Turns the gathered group pairs of one FIELD object into a Field by a single forward walk. A
 * shared cursor is handed through two kinds of read: `search` skips ahead to a code, `take`
 * accepts it only where the cursor stands. The cursor never moves back, so the order of the reads
 * is the order of the layout. `field_of_pairs` reads the field's own groups and hands the cursor
 * to `read_cell_value_from_pairs` for each typed value, then goes on from where that stopped.
 */
#include "io/dxf/reader/field_reader.h"

#include <algorithm>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"

namespace dwgforge::io::dxf {
namespace {

// The data loop adds an entry per counted item even once the pairs have run out, so this cap
// bounds its work and memory.
constexpr std::uint64_t kMaxCount = 20000;

std::int32_t signed_of(const std::string& text) {
  return static_cast<std::int32_t>(parse_decimal(text, 32).value_or(0));
}

// An unsigned decimal (a "+" allowed, no "-") that fits 32 bits, else 0.
std::uint32_t unsigned_of(const std::string& text) {
  if (!text.empty() && text[0] == '-') return 0;
  // Parsed at 64 bits because values from 2147483648 to 4294967295 do not fit a signed 32-bit
  // number.
  const std::optional<std::int64_t> v = parse_decimal(text, 64);
  return v && *v >= 0 && *v <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(*v) : 0;
}

// "50000" gives 20000, while "-5", "x" and "5000000000" give 0.
std::size_t bounded_count(const std::string& text) { return std::min<std::uint64_t>(unsigned_of(text), kMaxCount); }

double text_real(const std::string& text) { return parse_real(text).value_or(0.0); }

// The bounds test comes first, so a cursor at or past the end is allowed, as in the `cursor + 1`
// look-ahead.
bool at(const GatheredPairs& pairs, std::size_t cursor, std::int32_t code) {
  return cursor < pairs.size() && pairs[cursor].first == code;
}

// Moves the cursor past the first pair of that code from the cursor on, or to the end.
const std::string* search(const GatheredPairs& pairs, std::size_t& cursor, std::int32_t code) {
  while (cursor < pairs.size()) {
    const auto& p = pairs[cursor++];
    if (p.first == code) return &p.second;
  }
  // The cursor is now at the end, so a failed search leaves nothing for the reads after it.
  return nullptr;
}

// The pair at the cursor when it has that code (the cursor moves past it).
const std::string* take(const GatheredPairs& pairs, std::size_t& cursor, std::int32_t code) {
  return at(pairs, cursor, code) ? &pairs[cursor++].second : nullptr;
}

// Only listed codes are cast: 3 gives Unknown, and the caller keeps the 3 in `raw_type_code`.
CellValueType value_type_of(std::int32_t code) {
  switch (code) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: case 256: case 512:
      return static_cast<CellValueType>(code);
    default: return CellValueType::Unknown;
  }
}

CellUnitType unit_type_of(std::int32_t code) {
  switch (code) {
    case 1: case 2: case 4: case 8: case 16: case 32: return static_cast<CellUnitType>(code);
    default: return CellUnitType::NoUnits;
  }
}

}  // namespace

CellValue read_cell_value_from_pairs(const GatheredPairs& pairs, std::size_t& cursor, DwgVersion version) {
  CellValue v;
  // Unknown is excluded by name, so it gets the older layout wherever it sorts in the enum.
  const bool r2007 = version >= DwgVersion::AC1021 && version != DwgVersion::Unknown;
  if (r2007) {
    if (const std::string* flags = take(pairs, cursor, 93)) v.flags = signed_of(*flags);
  }
  const std::string* type = search(pairs, cursor, 90);
  if (type == nullptr) return v;
  v.raw_type_code = static_cast<std::int32_t>(unsigned_of(*type));
  v.value_type = value_type_of(v.raw_type_code);
  // With bit 0 set the type is still recorded, but the value's pairs are not read.
  if (!r2007 || (v.flags & 1) == 0) {
    switch (v.raw_type_code) {
      case 0:
      case 1:
        if (const std::string* t = search(pairs, cursor, 91)) v.numeric_value = static_cast<double>(signed_of(*t));
        break;
      case 2:
        if (const std::string* t = search(pairs, cursor, 140)) v.numeric_value = text_real(*t);
        break;
      case 4:
      case 512: {
        // A long text comes as 2 pieces before its last part under 1.
        std::string text;
        while (const std::string* piece = take(pairs, cursor, 2)) text += *piece;
        if (const std::string* t = search(pairs, cursor, 1)) v.text = text + *t;
        break;
      }
      case 8:
        // The stated size is only stored; the 310 chunks decide how many bytes are read.
        if (const std::string* t = search(pairs, cursor, 92)) v.data_size = signed_of(std::string(str_trim(*t)));
        while (const std::string* chunk = take(pairs, cursor, 310)) append_hex_bytes(*chunk, v.binary_value);
        break;
      case 64:
        if (const std::string* t = search(pairs, cursor, 330)) v.handle_value = parse_handle_text(*t).value_or(kNoHandle);
        break;
      case 16:
      case 32:
        // Taken, not searched: a search for an absent 92 would run past the coordinates.
        if (const std::string* t = take(pairs, cursor, 92)) v.data_size = signed_of(std::string(str_trim(*t)));
        if (const std::string* t = take(pairs, cursor, 11)) v.point_value.x = text_real(*t);
        if (const std::string* t = take(pairs, cursor, 21)) v.point_value.y = text_real(*t);
        // For type 16 a 31 stays at the cursor.
        if (v.raw_type_code == 32) {
          if (const std::string* t = take(pairs, cursor, 31)) v.point_value.z = text_real(*t);
        }
        break;
      default: break;
    }
  }
  if (!r2007) return v;
  if (const std::string* t = take(pairs, cursor, 94)) {
    v.raw_unit_type_code = signed_of(*t);
    v.unit_type = unit_type_of(v.raw_unit_type_code);
  }
  if (const std::string* t = take(pairs, cursor, 300)) v.format = *t;
  // With unit code 12 a 302 stays at the cursor, and so does a 304 behind it.
  if (v.raw_unit_type_code != 12) {
    if (const std::string* t = take(pairs, cursor, 302)) v.formatted_value = *t;
  }
  take(pairs, cursor, 304);  // the value's end marker
  return v;
}

Field field_of_pairs(const GatheredPairs& pairs, DwgVersion version) {
  Field f;
  const bool before_r2007 = version < DwgVersion::AC1021 || version == DwgVersion::Unknown;
  std::size_t cursor = 0;
  const std::string* id = search(pairs, cursor, 1);
  if (id == nullptr) return f;
  f.evaluator_id = *id;
  while (at(pairs, cursor, 2) || at(pairs, cursor, 3)) f.field_code += pairs[cursor++].second;
  // The format may stand here or after the object handles; if both are present, the later one
  // wins.
  if (before_r2007) {
    if (const std::string* t = take(pairs, cursor, 4)) f.format = *t;
  }
  if (const std::string* n = search(pairs, cursor, 90)) {
    const std::size_t count = bounded_count(*n);
    // The count is only an upper limit: with 2 and three 360 pairs, the third is skipped by the
    // search for 97.
    while (f.child_handles.size() < count && at(pairs, cursor, 360)) {
      // An unreadable handle still fills its place, so the later ones keep their positions.
      f.child_handles.push_back(parse_handle_text(pairs[cursor++].second).value_or(kNoHandle));
    }
  }
  if (const std::string* n = search(pairs, cursor, 97)) {
    const std::size_t count = bounded_count(*n);
    while (f.object_handles.size() < count && at(pairs, cursor, 331)) {
      f.object_handles.push_back(parse_handle_text(pairs[cursor++].second).value_or(kNoHandle));
    }
  }
  if (before_r2007) {
    if (const std::string* t = take(pairs, cursor, 4)) f.format = *t;
  }
  // The table order is the search order. If 92 precedes 91, finding 91 passes it, the search for
  // 92 then reaches the end, and the remaining flags keep their defaults.
  const std::pair<std::int32_t, std::int32_t*> flags[] = {{91, &f.evaluation_option_flags},
                                                         {92, &f.filing_option_flags},
                                                         {94, &f.field_state_flags},
                                                         {95, &f.evaluation_status},
                                                         {96, &f.evaluation_error_code}};
  for (const auto& [code, slot] : flags) {
    if (const std::string* t = search(pairs, cursor, code)) *slot = signed_of(*t);
  }
  if (const std::string* t = search(pairs, cursor, 300)) f.evaluation_error_message = *t;
  bool has_value = false;
  // From AC1021 on, 93 opens both a value (its flags) and the data list (its count), so the 90
  // right behind it tells them apart.
  const bool leading = before_r2007 ? at(pairs, cursor, 90) : at(pairs, cursor, 93) && at(pairs, cursor + 1, 90);
  if (leading) {
    f.value = read_cell_value_from_pairs(pairs, cursor, version);
    has_value = true;
  }
  if (const std::string* n = take(pairs, cursor, 93)) {
    const std::size_t count = bounded_count(*n);
    for (std::size_t i = 0; i < count; ++i) {
      // The key is read before its value because both move the cursor. With a count of 2 and one
      // key left, the second entry gets an empty key and a default value.
      const std::string* key = search(pairs, cursor, 6);
      CellValue value = read_cell_value_from_pairs(pairs, cursor, version);
      f.data.emplace_back(key != nullptr ? *key : std::string(), std::move(value));
    }
  }
  // The 7 is consumed only if no leading value was read.
  if (!has_value && take(pairs, cursor, 7) != nullptr) f.value = read_cell_value_from_pairs(pairs, cursor, version);
  if (const std::string* t = take(pairs, cursor, 301)) f.value_string = *t;
  if (const std::string* t = take(pairs, cursor, 98)) f.value_string_length = signed_of(*t);
  return f;
}

}  // namespace dwgforge::io::dxf
