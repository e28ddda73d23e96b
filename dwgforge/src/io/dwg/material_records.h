// The material settings a DWG keeps in extended records of a material's extension
// dictionary, brought into the MATERIAL objects after a DWG read as after a DXF read.
#pragma once
#include "document/cad_document.h"

namespace dwgforge::io::dwg {

// An XRECORD a DWG read kept as its DXF pairs, with each value typed by its group code
// as a DXF read types it; a pair whose text does not parse as its code's kind stays text.
XRecord typed_xrecord_of(const UnknownObject& kept);

// A MATERIAL a DWG read kept as its DXF pairs, read as a DXF read reads the same pairs
// (the common fields from the kept object).
Material material_of_kept_pairs(const UnknownObject& kept);

// The ADVMATERIAL and channel records (checker maps) that the extension dictionaries of
// materials list and the read kept as pairs become typed records under the entry's name;
// a material that the read kept as pairs is typed too when it has such a record; then
// the material pass applies them.
void apply_dwg_material_data(CadDocument& document);

}  // namespace dwgforge::io::dwg
