// A table content record as the DXF pairs of its TABLECONTENT object: the linked
// data (columns, rows, cells with their contents and custom data), the formatted data
// (table, column, row, cell and content formats, merged ranges) and the table style.
// The builder keeps the pairs as the object's body, after its owner pairs.
#pragma once
#include "io/dwg/object_readers.h"
#include "io/dwg/table_content_readers.h"

namespace dwgforge::io::dwg {

// Appends the body pairs, from "AcDbLinkedData" to the table style's 340. Typed values
// take the layout of `version`: up to AC1018 the type and value alone, from AC1021
// also flags, unit, format and formatted text; each is closed by "ACVALUE_END".
void append_table_content_pairs(const TableContentData& content, DwgVersion version, DxfPairs& out);

// The run of groups of one typed value (without its closing marker); `with_size`
// writes the byte size before a point value.
void append_cell_value_pairs(const CellValue& value, DwgVersion version, bool with_size, DxfPairs& out);

// The table content the pairs above stand for, read back pair by pair under their
// subclass: every COLUMN and ROW block is read, a value missing from a block keeps its
// default, and pairs a block or subclass does not know are passed over. The row count
// counts only once the declared columns are read, the field count once the declared
// rows are; the merged ranges come back cleaned against the grid.
TableContentData table_content_of_pairs(const DxfPairs& body, DwgVersion version);

// The version whose value layout the body pairs use: AC1021 when a value opens with
// its flags (93), AC1018 when with its type; none for a body without values, which
// reads the same in both.
std::optional<DwgVersion> table_content_pairs_layout(const DxfPairs& body);

// A cell content differs from the defaults in its format (the content then carries
// a content format block).
bool has_content_format(const CellContent& c);

}  // namespace dwgforge::io::dwg
