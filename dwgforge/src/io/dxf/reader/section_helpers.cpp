/*
 * Pulls pairs one by one from a stream whose reading position all callers share, and turns them
 * into points, colours, handles, extended data and modeler bytes. A pair that belongs to the next
 * reader is pushed back, so control passes between readers without losing it. The end of the data
 * is an ordinary stop that keeps what was gathered, while a stream error returns at once and drops
 * it. Extended data takes two routes to the same parser: straight from the stream, or from pairs
 * recorded during a record and replayed once its handle is known.
 */
#include "document/cad_document.h"
#include "io/dwg/acds_modeler.h"
#include "io/dxf/reader/binary_chunk_text.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {

// A file cut off before ENDSEC counts as skipped, not as a failure.
DxfStatus skip_section(DxfStreamReader& reader) {
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) return std::nullopt;
  }
}

DxfStatus read_acds_data_section(SectionReadContext& context, CadDocument& document) {
  // Each record runs from its code-0 pair to the next; a record is modeler data when
  // its (last) 2 names "ASM_Data", and belongs to the entity its 320 names.
  std::vector<io::dwg::SabAssignment> found;
  Handle handle = kNoHandle;
  bool has_handle = false;
  std::vector<std::uint8_t> bytes;
  bool modeler = false;
  // Files the record only when it has the marker, a handle and bytes, then resets for the next
  // one. `handle` may stay stale because has_handle guards it; clear() also gives the moved-from
  // vector a known empty state.
  auto end_record = [&] {
    if (modeler && has_handle && !bytes.empty()) found.push_back({handle, std::move(bytes)});
    has_handle = false;
    bytes.clear();
    modeler = false;
  };
  for (;;) {
    PairRead r = context.reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) break;
    const DxfPair& p = *r.pair;
    if (p.code == 0) {
      end_record();
      if (p.text == "ENDSEC") break;
    } else if (p.code == 2) {
      // Assigned rather than set once, so a later 2 with another name switches the record off
      // again.
      modeler = p.text == "ASM_Data";
    } else if (p.code == 310 && modeler) {
      // Long data is split over several 310 pairs, which are joined in file order. Those before
      // the "ASM_Data" marker are passed over.
      append_hex_bytes(p.text, bytes);
    } else if (p.code == 320) {
      if (auto h = parse_handle_text(p.text)) {
        handle = *h;
        has_handle = true;
      }
    }
  }
  // Files the last record when the data ends without ENDSEC. After an ENDSEC the state is already
  // reset and this does nothing.
  end_record();
  // Data for a handle that names no modeler entity is dropped.
  context.count(io::dwg::attach_sab_by_handle(document, std::move(found)));
  return std::nullopt;
}

// Coordinates may be missing, and those keep the value `point` came in with. With 10, 20 and then
// 9, x and y are set, the 9 goes back for the caller and z is unchanged.
DxfStatus read_header_point_3d(DxfStreamReader& reader, Vector3& point) {
  for (int i = 0; i < 3; ++i) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    // Only the last two digits pick the axis: 10 to 19 is x, 20 to 29 is y, 30 to 39 is z, so 1021
    // sets y.
    const std::int32_t m = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.pair->code) % 100U);
    if (m < 10 || m > 39) {
      reader.push_back(std::move(*r.pair));
      return std::nullopt;
    }
    if (auto v = r.pair->as_real()) (m < 20 ? point.x : m < 30 ? point.y : point.z) = *v;
  }
  return std::nullopt;
}

// Nothing is pushed back here, so the caller must be sure that both pairs belong to the point. A
// value that is no number is consumed and leaves its coordinate as it was.
DxfStatus read_header_point_2d(DxfStreamReader& reader, Vector2& point) {
  for (int i = 0; i < 2; ++i) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    if (auto v = r.pair->as_real()) (r.pair->code % 100 > 19 ? point.y : point.x) = *v;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> hex_pairs(std::string_view text) {
  std::vector<std::uint8_t> out;
  // The extra one makes room for a single last digit: "ABC" gives two bytes, AB and C, and 3 / 2 +
  // 1 is 2.
  out.reserve(text.size() / 2 + 1);
  BinaryChunkDecoder chunks(text);
  while (auto byte = next_binary_chunk_byte(chunks)) out.push_back(*byte);
  return out;
}

Color color_from_number(std::int16_t n) { return Color::from_aci(n); }

std::optional<Color> true_color_of(const DxfPair& p) {
  // The range admits both spellings of the same 32 bits: -16711936 and 4278255360 are each
  // FF00FF00 and give red 0, green 255, blue 0. The top byte is ignored.
  if (p.kind != DxfValueKind::Integer || p.integer < INT32_MIN || p.integer > UINT32_MAX) return std::nullopt;
  const auto v = static_cast<std::uint32_t>(p.integer);
  return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

std::variant<ExtendedData, CadError> read_extended_data_from(DxfStreamReader& reader, DxfPair first) {
  // The parser opens a record only on a 1001 it reads itself, so the caller's pair must go back
  // first.
  reader.push_back(std::move(first));
  auto r = read_extended_data(reader);
  if (auto* e = std::get_if<CadError>(&r)) return *e;
  auto& [data, rest] = std::get<0>(r);
  if (rest) reader.push_back(std::move(*rest));
  return std::move(data);
}

// Builds one record per 1001 pair and fills it until a code outside the extended-data set turns
// up. Points arrive as three separate pairs and are held in `acc` until their z comes.
std::variant<std::pair<ExtendedData, std::optional<DxfPair>>, CadError> read_extended_data(DxfStreamReader& reader) {
  ExtendedData data;
  // Empty until the first 1001, and again after close(); the reset matters because a moved-from
  // optional still counts as holding a value.
  std::optional<ExtendedDataRecord> current;
  std::optional<double> acc[3];
  // The point family that the gathered coordinates belong to, -1 while none has been accepted.
  int family = -1;
  auto close = [&] {
    if (current) data.records.push_back(std::move(*current));
    current.reset();
  };
  auto clear_point = [&] {
    acc[0] = acc[1] = acc[2] = std::nullopt;
    family = -1;
  };
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) {
      close();
      return std::make_pair(std::move(data), std::optional<DxfPair>{});
    }
    DxfPair& p = *r.pair;
    const std::int32_t c = p.code;
    if (c == 1001) {
      close();
      current = ExtendedDataRecord{p.text, {}};
      // A point left half read in the previous record must not be completed by coordinates of this
      // one.
      clear_point();
      continue;
    }
    // Also guards the switch below: its default case is reached by the 1010 to 1033 coordinate
    // codes alone, so both lookups there can be dereferenced.
    const bool value_code = c == 1000 || (c >= 1002 && c <= 1005) || (c >= 1010 && c <= 1013) ||
                            (c >= 1020 && c <= 1023) || (c >= 1030 && c <= 1033) || (c >= 1040 && c <= 1042) ||
                            c == 1070 || c == 1071;
    if (!value_code) {
      close();
      return std::make_pair(std::move(data), std::optional<DxfPair>(std::move(p)));
    }
    // Values ahead of any 1001 have no application to belong to and are consumed without being
    // kept.
    if (!current) continue;
    auto& values = current->values;
    switch (c) {
      case 1000: values.push_back(ExtendedDataValue::string(ExtendedDataKind::String, p.text)); break;
      case 1002: values.push_back(ExtendedDataValue::string(ExtendedDataKind::ControlString, p.text)); break;
      case 1003: values.push_back(ExtendedDataValue::string(ExtendedDataKind::LayerName, p.text)); break;
      case 1004: values.push_back(ExtendedDataValue::binary(hex_pairs(p.text))); break;
      case 1005:
        if (auto h = parse_handle_text(p.text)) values.push_back(ExtendedDataValue::of_handle(*h));
        break;
      case 1040:
      case 1041:
      case 1042:
        if (auto v = p.as_real()) {
          const auto kind = c == 1040 ? ExtendedDataKind::Real : c == 1041 ? ExtendedDataKind::Distance
                                                                          : ExtendedDataKind::ScaleFactor;
          values.push_back(ExtendedDataValue::number(kind, *v));
        }
        break;
      case 1070:
        if (auto v = p.as_i16()) values.push_back(ExtendedDataValue::int16(*v));
        break;
      case 1071:
        if (auto v = p.as_i32()) values.push_back(ExtendedDataValue::int32(*v));
        break;
      default: {  // point coordinates
        const int axis = *coordinate_axis_of_code(c);
        const unsigned fam = *point_index_of_code(c);
        // An x starts a new point and discards an unfinished one.
        if (axis == 0) clear_point();
        // A coordinate of another family is ignored: after 1010, a 1021 does not supply y, so the
        // following 1030 stores no point.
        if (auto v = p.as_real(); v && (family < 0 || family == static_cast<int>(fam))) {
          family = static_cast<int>(fam);
          acc[axis] = *v;
        }
        // z completes the point and picks its kind: 1010, 1020, 1030 holding 1, 2, 3 store Point3D
        // (1, 2, 3), while 1031 would select Position3D. Without x or y nothing is stored; a z
        // that is no number counts as 0.
        if (axis == 2) {
          if (acc[0] && acc[1]) {
            static constexpr ExtendedDataKind kKinds[] = {ExtendedDataKind::Point3D, ExtendedDataKind::Position3D,
                                                          ExtendedDataKind::Displacement3D, ExtendedDataKind::Direction3D};
            values.push_back(ExtendedDataValue::vector(kKinds[(c - 1030)], Vector3{*acc[0], *acc[1], acc[2].value_or(0.0)}));
          }
          clear_point();
        }
        break;
      }
    }
  }
}

// The 102 that opens the group must already be consumed, otherwise it is taken for the closing one
// and the result is empty.
std::variant<std::vector<Handle>, CadError> read_group_handles(DxfStreamReader& reader, std::int32_t code) {
  std::vector<Handle> out;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair || r.pair->code == 102) return out;
    if (r.pair->code == code) {
      if (auto h = parse_handle_text(r.pair->text)) out.push_back(*h);
    }
  }
}

std::variant<std::optional<Handle>, CadError> read_xdictionary_group(DxfStreamReader& reader) {
  auto handles = read_group_handles(reader, 360);
  if (auto* e = std::get_if<CadError>(&handles)) return *e;
  const auto& found = std::get<std::vector<Handle>>(handles);
  // A group without a usable 360 is no error: the result is an empty optional.
  if (found.empty()) return std::optional<Handle>{};
  return std::optional<Handle>{found.back()};
}

namespace {

// The object kinds whose records carry their extended data themselves (or none at
// all): a recorded copy under their handle would be written twice or where no
// extended data belongs. A draw-order table does so once it keeps anything beyond
// its entries (its pairs as read, the version they came from, its dictionary).
bool keeps_own_extended_data(const CadObject& object) {
  if (const SortEntitiesTable* t = object.get_if<SortEntitiesTable>())
    return t->raw_dxf_codes || t->dwg_source_version || t->xdictionary_handle;
  return object.get_if<XRecord>() != nullptr || object.get_if<UnknownObject>() != nullptr ||
         object.get_if<UnderlayDefinition>() != nullptr || object.get_if<TableStyle>() != nullptr ||
         object.get_if<Field>() != nullptr;
}

}  // namespace

// Call this once the record's object is stored, since the check for objects that keep their own
// data looks it up by handle.
DxfStatus attach_recorded_extended_data(DxfStreamReader& reader, CadDocument& document) {
  auto [handle_text, pairs] = reader.take_recorded();
  // Switched off before the early returns, so recording ends on each path, and before the replay
  // below reads the same pairs again.
  reader.set_recording(false);
  if (!handle_text || pairs.empty()) return std::nullopt;
  const auto handle = parse_handle_exact(*handle_text);
  if (!handle) return std::nullopt;
  if (const CadObject* held = document.object(*handle); held != nullptr && keeps_own_extended_data(*held))
    return std::nullopt;
  // Pushed back last to first so they are read in their original order: for pairs A, B, C this
  // pushes C and B, and the call below pushes A. The empty check above keeps rend() - 1 valid.
  for (auto it = pairs.rbegin(); it != pairs.rend() - 1; ++it) reader.push_back(std::move(*it));
  auto result = read_extended_data_from(reader, std::move(pairs.front()));
  if (auto* e = std::get_if<CadError>(&result)) return *e;
  // Replaces what was stored under this handle before; a result without records leaves the earlier
  // entry alone.
  if (auto& data = std::get<ExtendedData>(result); !data.records.empty()) document.extended_data[*handle] = std::move(data);
  return std::nullopt;
}

}  // namespace dwgforge::io::dxf
