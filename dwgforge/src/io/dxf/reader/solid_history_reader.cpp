/*
 * Reads a solid's history record from a DXF stream into a dynamic block object, and holds the
 * readers for the node base, the sweep and embedded entities. Pairs are first gathered to the end
 * of the record, then grouped by subclass marker and handed to the reader for the record's name;
 * the raw pairs are kept beside the result for writing back. Most fields are looked up by code,
 * but a sweep's profile and path need a pass in file order because their codes repeat. Only
 * reading the stream can return an error; values that are missing or malformed fall back to
 * defaults.
 */
#include "io/dxf/reader/solid_history_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "acis/acis.h"
#include "io/dwg/embedded_entity_reader.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/block_object_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/section_reader.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "io/dxf/reader/surface_readers.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::string_view kHistoryNodeMarker = "AcDbShHistoryNode";
constexpr std::string_view kSweepBaseMarker = "AcDbShSweepBase";
constexpr double kDegreesToRadians = 0.017453292519943295;

bool last_flag(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  return subclass_int(p, marker, code) != 0;
}

// The coordinates are spaced ten codes apart: code 11 reads 11, 21 and 31.
Vector3 last_point(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  return Vector3{subclass_real(p, marker, code), subclass_real(p, marker, code + 10), subclass_real(p, marker, code + 20)};
}

// Value k of the list goes to row k mod 4, column k div 4.
std::array<double, 16> column_major(const std::vector<double>& values) {
  // Starts as zeros, not as an identity, so a short list leaves zeros in the places it does not
  // reach.
  std::array<double, 16> m{};
  // The fourth value, k = 3, lands at 3 * 4 + 0 = 12, and the thirteenth, k = 12, at 0 * 4 + 3 =
  // 3. Values after the sixteenth are dropped.
  for (std::size_t k = 0; k < values.size() && k < 16; ++k) m[(k % 4) * 4 + k / 4] = values[k];
  return m;
}

std::array<double, 16> listed_transform(const DxfSubclassPairs& p, std::string_view marker, std::int32_t code) {
  std::vector<double> values;
  for (std::string_view v : subclass_values(p, marker, code)) {
    if (values.size() == 16) break;
    values.push_back(pair_real(v));
  }
  return column_major(values);
}

// What the pairs say about one embedded entity of a sweep, gathered before any decoding: hex bytes
// for most types, lines of modeler text for bodies.
struct SweepSlot {
  std::int32_t type_code = 0;
  std::uint64_t bit_count = 0;
  std::vector<std::uint8_t> bytes;
  std::string text;
};

// A slot's entity: modeler text for a body, else the bits decoded as a record of the
// drawing's version holds them (an unknown version reads as the newest). Bits that do
// not decode, or whose decoded fields do not give them back to the bit (data after
// the fields, padding that is not clear), are kept as they are, so that a write
// loses nothing of them.
std::optional<EmbeddedEntity> slot_entity(SweepSlot& slot, DwgVersion version) {
  if (slot.type_code == 15 || slot.type_code == 16) {
    if (slot.text.empty()) return std::nullopt;
    EmbeddedBody body;
    body.type_code = slot.type_code;
    body.acis_data.sat_data = acis::normalize_sat_text(acis::decode_dxf_sat_text(slot.text));
    return EmbeddedEntity(std::move(body));
  }
  return held_entity(slot.type_code, slot.bit_count, std::move(slot.bytes), version);
}

}  // namespace

std::optional<EmbeddedEntity> held_entity(std::int32_t type_code, std::uint64_t bit_count,
                                          std::vector<std::uint8_t> bytes, DwgVersion version) {
  // There must be at least as many bits as claimed: 12 bits fit in two bytes, while 800 bits with
  // one byte give no entity.
  if (type_code == 0 || bit_count == 0 || bytes.size() * 8 < bit_count) return std::nullopt;
  std::vector<std::uint8_t> held = bytes;
  // Cut to the bytes the bit count covers, so 10 bits keep 2 bytes. Spare bytes at the end would
  // otherwise make the comparison with the re-encoded form fail.
  held.resize(static_cast<std::size_t>((bit_count + 7) / 8));
  std::optional<EmbeddedEntity> decoded = io::dwg::read_embedded_entity(type_code, bit_count, held, version);
  if (decoded && !std::holds_alternative<EmbeddedUnknown>(*decoded)) {
    const DwgVersion encoding = dwg_version_is_known(version) ? version : DwgVersion::AC1032;
    // Encoding again is the proof that decoding lost nothing; if the bytes differ, the entity is
    // held raw below.
    if (io::dwg::write_embedded_entity(*decoded, encoding).bytes == held) return decoded;
  }
  return raw_embedded_entity(type_code, static_cast<std::int64_t>(bit_count), std::move(bytes));
}

double transform_radians(double degrees) { return degrees * kDegreesToRadians; }

// Gives degrees that transform_radians turns back into exactly the same double where such a value
// is found, so that angles survive writing and rereading. Infinite or NaN input skips the search.
double transform_degrees(double radians) {
  const double nearest = radians * (180.0 / std::numbers::pi);
  if (!std::isfinite(nearest) || transform_radians(nearest) == radians) return nearest;
  // A step of the degrees moves the radians by about one of their own steps: a value
  // that reads back is found within a few, when there is one.
  double up = nearest, down = nearest;
  for (int step = 0; step < 4; ++step) {
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
    if (transform_radians(up) == radians) return up;
    if (transform_radians(down) == radians) return down;
  }
  return nearest;
}

SolidHistoryNodeBase read_solid_history_node_base(const DxfSubclassPairs& p) {
  constexpr std::string_view m = kHistoryNodeMarker;
  SolidHistoryNodeBase b;
  b.eval = read_block_eval_expression(p);
  b.major = subclass_int(p, m, 90);
  b.minor = subclass_int(p, m, 91);
  // Two layouts exist. If a 41 is present the sixteen values have one code each, 40 to 55;
  // otherwise they are sixteen repeated 40s. Testing 40 would not tell them apart, as both use it.
  if (!subclass_values(p, m, 41).empty()) {
    std::vector<double> values;
    for (std::int32_t code = 40; code <= 55; ++code) {
      const double v = subclass_real(p, m, code);
      // Codes from 50 up hold angles in degrees, even for matrix entries: an entry of 1 is spelled
      // 57.29577951308232 there and must be scaled back.
      values.push_back(code >= 50 ? transform_radians(v) : v);
    }
    b.transform = column_major(values);
  } else {
    b.transform = listed_transform(p, m, 40);
  }
  if (const auto rgb = subclass_values(p, m, 420); !rgb.empty()) {
    // Packed as red, green, blue from the high byte down: 16711680 is 0xFF0000, giving 255, 0, 0.
    // A 420 takes precedence over the colour index in 62.
    const std::int64_t v = parse_decimal(rgb.back(), 64).value_or(0);
    b.color = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  } else {
    b.color = Color::from_aci(static_cast<std::int16_t>(subclass_int(p, m, 62)));
  }
  b.step_id = subclass_int(p, m, 92);
  b.material = subclass_handle(p, m, 347);
  return b;
}

SolidHistorySweep read_solid_history_sweep(const DxfSubclassPairs& p, DwgVersion version) {
  constexpr std::string_view m = kSweepBaseMarker;
  SolidHistorySweep s;
  s.head.base = read_solid_history_node_base(p);
  s.head.operation_minor = subclass_int(p, m, 91);
  s.direction = last_point(p, m, 10);
  // Slot 0 is the profile, opened by 92, and slot 1 the path, opened by 93. Once one is open, the
  // 90, 310, 1 and 3 pairs go to the slot opened last.
  std::array<SweepSlot, 2> slots;
  std::size_t slot = 0;
  bool pending = false;
  bool armed = false;
  std::int32_t align = 0;
  if (const SubclassPairList* list = p.find(m)) {
    for (const auto& [code, text] : *list) {
      switch (code) {
        case 92:
        case 93:
          slot = code == 92 ? 0 : 1;
          slots[slot].type_code = pair_int(text);
          pending = true;
          break;
        case 90:
          // Before any 92 or 93 a 90 is the operation version, after one it is a bit count. In 90
          // = 33, 92 = 19, 90 = 256 the major is 33 and the profile has 256 bits.
          if (!pending) {
            s.head.operation_major = pair_int(text);
          } else {
            slots[slot].bit_count = static_cast<std::uint64_t>(parse_decimal(str_trim(text), 64).value_or(0));
          }
          break;
        case 310:
          if (pending) append_hex_bytes(text, slots[slot].bytes);
          break;
        case 1:
        case 3:
          if (!pending) break;
          // Code 1 starts a new line and 3 continues the current one, so 1 "a", 3 "b", 1 "c" gives
          // "ab", a line break, then "c".
          if (code == 1 && !slots[slot].text.empty()) slots[slot].text += '\n';
          slots[slot].text += text;
          break;
        case 290: armed = true; break;
        case 70:
          // A 70 counts as the align option only after a 290 has been seen, whatever that 290
          // holds; an earlier one is passed over.
          if (armed) align = pair_int(text);
          break;
        default: break;
      }
    }
  }
  s.sweep_entity = slot_entity(slots[0], version);
  s.path_entity = slot_entity(slots[1], version);
  s.draft_angle = subclass_real(p, m, 42);
  s.start_draft_distance = subclass_real(p, m, 43);
  s.end_draft_distance = subclass_real(p, m, 44);
  s.scale_factor = subclass_real(p, m, 48);
  s.twist_angle = subclass_real(p, m, 45);
  s.align_angle = subclass_real(p, m, 49);
  s.sweep_entity_transform = listed_transform(p, m, 46);
  s.path_entity_transform = listed_transform(p, m, 47);
  s.align_option = static_cast<std::uint8_t>(std::clamp(align, 0, 255));
  // Narrowed to 16 bits before clamping, so 65535 becomes -1 and then 0; clamping alone would give
  // 255.
  s.miter_option = static_cast<std::uint8_t>(std::clamp<std::int32_t>(static_cast<std::int16_t>(subclass_int(p, m, 71)), 0, 255));
  s.has_align_start = last_flag(p, m, 290);
  s.align_start = last_flag(p, m, 292);
  s.bank = last_flag(p, m, 293);
  s.flags_294_296 = {last_flag(p, m, 294), last_flag(p, m, 295), last_flag(p, m, 296)};
  s.reference_point = last_point(p, m, 11);
  s.dwg_vector = Vector3{1.0, 1.0, 1.0};
  return s;
}

std::variant<DynamicBlockObject, CadError> read_solid_history_object(DxfStreamReader& reader, std::string_view name,
                                                                    DwgVersion version, ExtendedData* extended_data) {
  // Gathered as every dynamic-block object is: the first 330 before any named
  // subclass is the owner, inside an application group too.
  SubclassPairList pairs;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    // Extended data goes to its own list and stays out of the kept pairs. When the caller passes
    // no list, 1001 and what follows are gathered like other pairs.
    if (r.pair->code == 1001 && extended_data != nullptr) {
      auto x = read_extended_data_from(reader, std::move(*r.pair));
      if (auto* e = std::get_if<CadError>(&x)) return *e;
      for (auto& record : std::get<ExtendedData>(x).records) extended_data->records.push_back(std::move(record));
      continue;
    }
    pairs.emplace_back(r.pair->code, std::move(r.pair->text));
  }
  // The grouping and the record are finished before the pair list is changed and moved into the
  // object at the end; keep that order.
  const DxfSubclassPairs g = gather_subclass_pairs(pairs);
  DynamicBlockObject o;
  o.handle = g.handle;
  o.owner_handle = g.owner;
  o.reactors = g.reactors;
  o.xdictionary_handle = g.xdictionary;
  o.dxf_name = std::string(name);
  o.class_name = std::string(solid_history_class_name(name));
  SolidHistoryRecord record = read_solid_history_record(name, g, version);
  if (auto* history = std::get_if<SolidHistory>(&record)) {
    o.data.kind = DynamicBlockKind::SolidHistory;
    o.data.payload = *history;
  } else {
    o.data.kind = DynamicBlockKind::SolidHistoryNode;
    o.data.payload = std::get<SolidHistoryNode>(std::move(record));
  }
  // What the writers write back: every pair but the first code 5.
  if (auto first = std::find_if(pairs.begin(), pairs.end(), [](const SubclassPair& q) { return q.first == 5; });
      first != pairs.end()) {
    pairs.erase(first);
  }
  o.raw_dxf_codes = std::move(pairs);
  return o;
}

}  // namespace dwgforge::io::dxf
