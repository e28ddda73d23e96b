// The TABLESTYLE record of a DWG file and the named cell style it shares with
// CELLSTYLEMAP. Up to AC1021 a style is its three row styles; from AC1024 it is a
// table cell style and a list of named cell styles, from which the row styles are
// derived. Damaged records leave the failure in their streams (the caller drops them).
#pragma once
#include "io/dwg/object_readers.h"
#include "objects/table_style.h"

namespace dwgforge::io::dwg {

// The record body after the common object data and the owner, reactor and extension
// dictionary handles; handle, owner, reactors and dictionary are the caller's.
TableStyle read_table_style(ObjectBody& in);

// One named cell style: its property block when its data flags say so, then its id,
// class and name.
TableStyleCellStyle read_named_cell_style(ObjectBody& in);

// A legacy row style as the cell style describes it (format, value types, alignment,
// text colour, style and height, fill, and the borders of single edges).
void apply_cell_style_to_row(TableRowStyle& row, const TableStyleCellStyle& style);

}  // namespace dwgforge::io::dwg
