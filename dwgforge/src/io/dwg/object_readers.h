// Readers of the non-graphical object records the builder keeps as the DXF pairs
// they stand for (layouts, plot settings, groups, multiline styles, image
// definitions, scales, filters, proxies and the other small kinds). Each reads the
// record body after the common object data and the owner, reactor and extension
// dictionary handles; a damaged record leaves the failure in its stream and the
// caller drops it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/dwg/bit_reader.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "objects/auxiliary_object.h"
#include "objects/field_list.h"
#include "objects/table_style.h"
#include "objects/unknown_object.h"
#include "objects/visual_style.h"

namespace dwgforge::io::dwg {

using DxfPairs = std::vector<std::pair<std::int32_t, std::string>>;

// A multiline-style element's line type as the record names it: an index into the
// line-type table before R2018, a handle from R2018. The builder names it once the
// tables are known.
struct LinetypeReference {
  std::size_t pair = 0;  // the code-6 pair that takes the name
  bool by_handle = false;
  std::uint64_t value = 0;
};

struct ObjectBody {
  BitReader& data;     // main stream (texts from the string stream where there is one)
  BitReader& handles;  // handle stream, positioned after the common handles
  DwgVersion version;
  Handle self = kNoHandle;
  std::uint64_t data_end = 0;  // bit where the record's data ends
  std::vector<LinetypeReference>* linetypes = nullptr;
  // Set by a reader whose record holds parts the DXF form here cannot carry: the
  // object is then not kept.
  bool not_kept = false;
  // Where the reader of a record that reads on past a count it cannot hold says so;
  // without it such a count fails the record.
  std::vector<std::string>* notes = nullptr;
  // The vector a sweep or extrusion node of a solid's history holds after its
  // flags: the DXF form has no place for it.
  std::optional<Vector3> sweep_vector;
  // The transform a node of a solid's history holds, in the record's order, when the
  // degrees the DXF form holds for part of it do not give back every value.
  std::optional<std::array<double, 16>> node_transform;
  // The values of a version-1 geographic record that its DXF form has no place for:
  // the point after the design point, the one after the north angle, the flag after
  // the mesh and the one before the closing block's two reals.
  struct GeoLegacy {
    Vector3 point_1{};
    Vector3 point_2{1, 1, 1};
    bool flag_1 = false;
    bool flag_2 = false;
    bool operator==(const GeoLegacy&) const = default;
  };
  std::optional<GeoLegacy> geo_legacy;
  // What the record holds that its pairs have no place for (a layout's viewport list,
  // a constraint group's entry flags): kept with the object for the DWG writer.
  std::optional<DwgOnlyFields> dwg_only;
};

// The next reference of the handle stream, made absolute against the object's own
// handle.
inline Handle read_reference(ObjectBody& in) { return in.handles.read_handle().absolute(in.self); }

// Whether an entity a solid-history node holds, by its type code, is modeler data
// (a region, 3D solid or body): its record is the modeler data block with no size
// before it.
inline bool is_modeler_history_entity(std::int32_t type) { return type >= 37 && type <= 39; }

// A colour as the records store it: the index before AC1018, from AC1018 the index,
// the colour value and its optional colour and book names (the names passed over).
Color read_cmc(ObjectBody& in);

// A count of list items each at least `bits` long on `stream`: one the record cannot
// hold is refused with a stream failure and reads as 0.
std::int64_t checked_count(BitReader& stream, std::int64_t count, std::uint64_t bits);
// The note of a count the record cannot hold, with the bits it has left.
std::string array_count_note(std::int64_t count, std::uint64_t bits_left);
// That count on `stream` of the record `in` reads: with a place for notes, one the
// record cannot hold is 0 with a note and the record reads on; without, as
// checked_count.
std::int64_t count_or_note(const ObjectBody& in, BitReader& stream, std::int64_t count, std::uint64_t bits);
// The same with the place for notes given alone.
std::int64_t count_or_note(std::vector<std::string>* notes, BitReader& stream, std::int64_t count,
                           std::uint64_t bits);
// The note of a count of `bits`-bit items of the main data that the `bits_left` bits
// left cannot hold.
std::string item_count_note(std::int64_t count, std::uint64_t bits, std::uint64_t bits_left);
// A count of `bits`-bit items of the main data, which ends `bits_left` bits on: true
// when they fit; otherwise a stream failure that says what the items need.
bool items_fit(BitReader& stream, std::int64_t count, std::uint64_t bits, std::uint64_t bits_left);

// Bytes as DXF binary text: two upper-case hexadecimal digits each.
std::string hex_text(std::span<const std::uint8_t> bytes);

// Bytes as pairs of a binary group code, at most 127 bytes to a pair.
void append_binary_pairs(DxfPairs& out, std::int32_t code, std::span<const std::uint8_t> bytes);

// A multiline style's flags between the record's numbering and the drawing's (the
// DXF one): fill and miters trade places, and so do the round and the inner-arc caps
// at each end. The same exchange serves both ways.
std::uint16_t mline_style_record_flags(std::uint16_t flags);

// A real as DXF pair text, every digit kept.
std::string dxf_real_text(double v);

// The body pairs of a CELLSTYLEMAP holding the styles, from its subclass marker on:
// the count, then per style its format block and its id, class and name.
void append_cell_style_map_pairs(const std::vector<TableStyleCellStyle>& styles, DxfPairs& out);

// The pairs of an associative action, from its subclass marker on, its value
// parameters with them.
void read_assoc_action_pairs(ObjectBody& in, DxfPairs& out);
// The pairs of the dependency that opens the dependency classes.
void read_assoc_dependency_pairs(ObjectBody& in, DxfPairs& out);

// Bits of the record's main data left before the string stream (or the end of the
// data).
std::uint64_t remaining_main_bits(const ObjectBody& in);

// The DXF record name of an object kind these readers decode, from its fixed type
// code or its class name; empty when they do not know it.
std::string_view object_kind_name(std::uint16_t type, std::string_view class_name);

// Appends the body pairs (from the first subclass marker on) of the kind named by
// object_kind_name. Failures stay in the streams.
void read_object_body(std::string_view kind, ObjectBody& in, DxfPairs& out);

// The kind of a small index or marker record the model holds as an Auxiliary, by its
// fixed type code (75 the placeholder, 76 the long transaction) or its upper-cased
// class name: id buffers, indexes, layer indexes, long transactions, break data and
// break point references, partial viewing filters, the data-store records and
// schemas and object pointers. None for any other record.
std::optional<AuxiliaryKind> small_object_kind(std::uint16_t type, std::string_view class_name);
// Its body: an id buffer's class version byte (not kept) and handles, an index's time
// stamp, a layer index's time stamp and entries; a long transaction reads nothing.
// Failures stay in the streams.
Auxiliary read_small_object(ObjectBody& in, AuxiliaryKind kind);

// A FIELD record body: the format text only up to AC1018; from AC1021 the values
// keep their general data type. Failures stay in the streams.
Field read_field(ObjectBody& in);

// A VISUALSTYLE record body, every property the version stores: 24 up to AC1021, 28
// in AC1024, 58 from AC1027. Failures stay in the streams.
VisualStyle read_visual_style(ObjectBody& in);

// The name a multiline-style element's line type takes: 0x7FFF is "ByLayer"; an
// index or handle the table does not hold gives "BYLAYER".
std::string linetype_reference_name(const LinetypeReference& ref, const std::vector<std::string>& names_in_order,
                                    const std::vector<std::pair<Handle, std::string>>& names_by_handle);

}  // namespace dwgforge::io::dwg
