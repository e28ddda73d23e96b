// Records that keep, in a file of an older version, what that version's own records
// cannot hold: for AC1018 and AC1021, the later properties of visual styles in their
// round-trip extended record; up to AC1021, the named cell styles of table styles in
// a cell style map of their extension dictionary, and up to AC1018 the rows' values
// in a block of the style's round-trip record.
#pragma once
#include <array>
#include <string_view>
#include <vector>

#include "document/cad_document.h"

namespace dwgforge::io::dwg {

// The block of a table style's "ACAD_XREC_ROUNDTRIP" record: the 102 key, then per row
// in the order data, title, header its data type, unit type and format string under
// the codes of kLegacyRowCodes. Read back and written with this one definition.
inline constexpr std::string_view kLegacyTableStyleKey = "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE";
inline constexpr std::string_view kCellStyleMapEntry = "ACAD_ROUNDTRIP_2008_TABLESTYLE_CELLSTYLEMAP";
struct LegacyRowCodes {
  std::int16_t data_type, unit_type, format;
};
inline constexpr std::array<LegacyRowCodes, 3> kLegacyRowCodes = {{{90, 91, 1}, {92, 93, 2}, {94, 95, 3}}};
// The style's rows in the order of the block.
std::array<TableRowStyle*, 3> legacy_block_rows(TableStyle& style);
// The ten entries of the block for the style.
std::vector<XRecordValue> legacy_table_style_block(const TableStyle& style);

// Whether the table style pass below would change anything for the target version.
bool needs_table_style_roundtrip(const CadDocument& document, DwgVersion target);

// For AC1021 and older targets, every table style with named cell styles files a copy
// of them as a CELLSTYLEMAP under kCellStyleMapEntry in its extension dictionary (the
// map an earlier run made is refreshed); for AC1018 and older its round-trip record
// also gets the block above, in the place of the block of an earlier run. Newer
// targets: nothing.
void add_table_style_roundtrip(CadDocument& document, DwgVersion target);

// Whether a table style with named cell styles has no cell style map filed under
// kCellStyleMapEntry in its extension dictionary.
bool needs_cell_style_maps(const CadDocument& document);

// Every such table style files a copy of its named cell styles as a CELLSTYLEMAP there:
// a DXF file carries them in that form in every version, since its TABLESTYLE record
// holds the three rows only. Maps already filed stay as they are.
void add_cell_style_maps(CadDocument& document);

// An XRECORD a DWG read kept as its DXF pairs, as the typed record (the object writer
// encodes both forms alike).
XRecord xrecord_of(const UnknownObject& u);

// Whether the pass below would change anything for the target version.
bool needs_viewport_entity_headers(const CadDocument& document, DwgVersion target);

// For AC1012 and AC1014 targets, every viewport entity (block markers passed over)
// that no VX record names gets one, in entity order: its handle, its on flag and flag
// byte 1, named "1" and made the header's current viewport record when the header
// names none yet, else with an empty name under a derived key. A table without
// records first gets a blank one that names no viewport. Other targets: nothing.
void add_viewport_entity_headers(CadDocument& document, DwgVersion target);

// Whether the pass below would change anything for the target version.
bool needs_style_dictionary_pruning(const CadDocument& document, DwgVersion target);

// The styles a target version has no records for leave the drawing with the named
// dictionary that lists them: "ACAD_TABLESTYLE" before AC1018, "ACAD_MLEADERSTYLE"
// before AC1021 (kept for AC1018 when the drawing has the MLEADERSTYLE class). The
// entry of the named-object dictionary (spelled exactly so), the dictionary and each
// object it lists go.
void prune_style_dictionaries(CadDocument& document, DwgVersion target);

// Whether the pass below would change anything for the target version.
bool needs_visual_style_roundtrip(const CadDocument& document, DwgVersion target);

// For AC1018 and AC1021 targets: properties 28 to 57 of every visual style with 58 or
// more, and the operation codes of its first 63 slots, as entries of the style's
// "ACAD_XREC_ROUNDTRIP" record, each value after a 102 key beginning with "RTVS". The
// keys and values of an earlier run are replaced. Other targets: nothing.
void add_visual_style_roundtrip(CadDocument& document, DwgVersion target);

}  // namespace dwgforge::io::dwg
