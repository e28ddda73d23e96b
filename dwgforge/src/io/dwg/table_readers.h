// Readers of the symbol-table records other than layers and block headers: text
// styles, line types, views, UCSs, viewports, application ids and dimension styles.
// Each reads the record from its entry name on (after the common object data and the
// owner, reactor and extension dictionary handles) straight into the document's
// record. A read past the end of the record gives zeros and leaves the failure in its
// stream; the caller decides what to keep.
#pragma once
#include <cstdint>

#include "io/dwg/object_readers.h"
#include "tables/table_records.h"

namespace dwgforge::io::dwg::tables {

// The three flags every table entry carries after its name.
struct CommonEntry {
  bool referenced = false;      // the 64 bit of the record flags
  bool xref_index = false;      // the external reference index is 256
  bool xref_dependent = false;  // the 16 bit
};

CommonEntry read_common_entry(BitReader& data);

void read_text_style(TextStyleRecord& out, ObjectBody& in);
void read_line_type(LineTypeRecord& out, ObjectBody& in);
void read_view(ViewRecord& out, ObjectBody& in);
void read_ucs(UcsRecord& out, ObjectBody& in);
void read_vport(VPortRecord& out, ObjectBody& in);
void read_app_id(AppIdRecord& out, ObjectBody& in);
void read_dim_style(DimStyleRecord& out, ObjectBody& in);
// A viewport entity header (R13 to R2000): the name, the flags, the on flag and the
// viewport entity it stands for.
void read_vx(VxRecord& out, ObjectBody& in);

}  // namespace dwgforge::io::dwg::tables
