// The readers of the sections of a DXF file and the helpers they share. Every reader
// is entered right after the pair that opens its section or record and leaves the
// code-0 pair that ends its record pushed back (a section reader consumes its
// ENDSEC). Failures are the stream's errors, passed on unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "model/color.h"
#include "model/vector.h"
#include "xdata/extended_data.h"

namespace dwgforge {
class CadDocument;
class Entity;
}

namespace dwgforge::io::dxf {

// What the TABLES, ENTITIES and OBJECTS readers get besides the document.
struct SectionReadContext {
  DxfStreamReader& reader;
  std::uint64_t items = 0;  // raised (saturating) by the items the reader added
  std::vector<Handle> objects;  // OBJECTS: the handles of the objects it stored, in read order
  void count(std::uint64_t n = 1) { items = items > UINT64_MAX - n ? UINT64_MAX : items + n; }
};

// --- shared helpers ---------------------------------------------------------------
// Drops pairs up to and including 0 "ENDSEC" (or the end of the data).
DxfStatus skip_section(DxfStreamReader& reader);
// Up to three coordinate pairs by code modulo 100; the first other code is pushed back.
DxfStatus read_header_point_3d(DxfStreamReader& reader, Vector3& point);
// Exactly two pairs, whatever their codes.
DxfStatus read_header_point_2d(DxfStreamReader& reader, Vector2& point);
// The 1001..1071 run after a pushed-back 1001 pair; the pair that ended it, if any.
std::variant<std::pair<ExtendedData, std::optional<DxfPair>>, CadError> read_extended_data(DxfStreamReader& reader);
// The same starting at a 1001 pair the caller has just read; the pair that ended the
// extended data is pushed back for the caller.
std::variant<ExtendedData, CadError> read_extended_data_from(DxfStreamReader& reader, DxfPair first);
// Reads a 102 group to its closing 102 pair (or the end of the data): the handles of
// pairs of `code` in between, in order; texts that are no handle are passed over.
std::variant<std::vector<Handle>, CadError> read_group_handles(DxfStreamReader& reader, std::int32_t code);
// Reads a 102 "{ACAD_XDICTIONARY" group to its closing 102 pair: the last 360 handle.
std::variant<std::optional<Handle>, CadError> read_xdictionary_group(DxfStreamReader& reader);
// Turns what the stream recorded during a record into the document's extended data
// under the record's handle, and switches recording off. Nothing is stored for a
// handle whose object in the document keeps its extended data itself (XRecords,
// unknown objects, underlay definitions, table styles, fields).
DxfStatus attach_recorded_extended_data(DxfStreamReader& reader, CadDocument& document);
// Hexadecimal text two characters at a time; pieces that do not parse are skipped,
// a last single character is a digit of its own.
std::vector<std::uint8_t> hex_pairs(std::string_view text);
// Colour from a DXF colour number (256 ByLayer, 0 ByBlock, 257 None, negatives by magnitude).
Color color_from_number(std::int16_t number);
// A true colour (codes 420, 421): an Integer within 32 bits, signed or unsigned.
std::optional<Color> true_color_of(const DxfPair& pair);

// --- sections ---------------------------------------------------------------------
DxfStatus read_dxf_header(DxfStreamReader& reader, CadDocument& document);
DxfStatus read_dxf_classes(DxfStreamReader& reader, CadDocument& document);
DxfStatus read_dxf_tables(SectionReadContext& context, CadDocument& document);
DxfStatus read_dxf_entities(CadDocument& document, SectionReadContext& context);
// Dictionaries as Dictionary records, every other object whole as an UnknownObject.
DxfStatus read_dxf_objects(SectionReadContext& context, CadDocument& document);
// The ACDSDATA section after its 2 pair: the modeler data of the solids, regions,
// bodies and surfaces that keep it there (from R2013), given to those entities as
// SAB data. Other records of the section (the schemas, thumbnails) are dropped.
// `context` counts the bodies given.
DxfStatus read_acds_data_section(SectionReadContext& context, CadDocument& document);

// One block definition after its 0 "BLOCK" pair: success with true when it was read
// to its ENDBLK and filed, false when the data ended first (nothing filed).
std::variant<bool, CadError> read_dxf_blocks(DxfStreamReader& reader, CadDocument& document);

// The entity record named by a code-0 pair inside a block (block_dispatch true) or the
// ENTITIES section: nothing when the reader drops it.
std::variant<std::optional<Entity>, CadError> read_entity_record(DxfStreamReader& reader, CadDocument& document,
                                                                 const std::string& name, bool inside_block);

}  // namespace dwgforge::io::dxf
