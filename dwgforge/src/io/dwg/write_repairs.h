// The cross-references a DWG file states outright, completed before the document is
// written: each table's style and anonymous block, each multiline's style, the
// reactors between associative hatches and their boundaries and between underlays
// and their definitions, and the list of layouts in the layout dictionary.
#pragma once
#include <optional>

#include "document/cad_document.h"

namespace dwgforge::io::dwg {

// A repaired copy of the document, or none when every reference is in order (the
// document is then written as it is). Nothing that cannot be resolved is invented
// beyond a table's missing block record.
std::optional<CadDocument> repair_references_for_write(const CadDocument& document);

}  // namespace dwgforge::io::dwg
