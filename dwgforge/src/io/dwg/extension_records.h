// Properties that drawings of R13 to R2000 have no place for and that the programs
// writing them park in extension records: a solid hatch's gradient (extended data
// of "GradientColor1ACI"/"GradientColor2ACI" and a round-trip xrecord naming the
// gradient) and an MTEXT's background fill (a group in its "ACAD" extended data).
// Visual styles and table styles written for versions before their current form park
// the newer properties in round-trip records of their extension dictionaries. The
// records themselves are left in place.
#pragma once
#include "document/cad_document.h"

namespace dwgforge::io::dwg {

void restore_hatch_gradients(CadDocument& doc);
void restore_mtext_backgrounds(CadDocument& doc);

// A visual style read with the 24 properties of the older files whose extension
// dictionary holds "ACAD_XREC_ROUNDTRIP": the full list of 58, its values and
// operations taken from the record's "RTVSPropertyOp<n>", "RTVSPost2010Prop<n>"
// (with the "ColorIndex" and "ColorRGB" pair for colours) and "RTVSPost2010PropOp<n>"
// entries. Entries that do not fit are passed over.
void restore_visual_style_properties(CadDocument& doc);

// A table style without cell styles: those of the cell style map its extension
// dictionary names under "ACAD_ROUNDTRIP_2008_TABLESTYLE_CELLSTYLEMAP", and the data
// type, unit type and format string of its data, title and header rows from the
// three triples after "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE" in "ACAD_XREC_ROUNDTRIP"
// (the block the DWG writer makes, io/dwg/roundtrip_records.h).
void restore_table_style_cell_styles(CadDocument& doc);

}  // namespace dwgforge::io::dwg
