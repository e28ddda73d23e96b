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
// The same on the writer's copy `own` of `given`: made here only when something needs
// repair, and repaired in place when an earlier step made it already.
void repair_references_for_write(const CadDocument& given, std::optional<CadDocument>& own);

// The drawing's elevation ($ELEVATION) given to each active viewport record ("*Active",
// its letters in any case) whose own elevation is zero. `own` is the writer's copy of
// `given`, made here only when a record changes; none before means `given` is current.
void apply_active_viewport_elevation(const CadDocument& given, std::optional<CadDocument>& own);

// True when some symbol-table record's key no longer fits its name (a name changed in
// place).
bool has_mismatched_table_keys(const CadDocument& document);

// Re-keys, in place and in every symbol table, the records whose key no longer fits
// their name, and carries the new names of layers and line types to $CLAYER,
// $CELTYPE, the entities' layer and line type and the layers' line types, and the new
// text-style name to $TEXTSTYLE. Nothing is added, removed or given a handle.
void prepare_document_for_write(CadDocument& document);

}  // namespace dwgforge::io::dwg
