// Handles for what a read left without one, and table control and block boundary
// handles moved off handles that something else already holds.
#pragma once
#include <functional>
#include <unordered_set>

#include "document/cad_document.h"
#include "document/handle_remap.h"
#include "model/handle.h"

namespace dwgforge {

// Calls `f` with each of the ten symbol tables, in the order layers, line types, text
// styles, dimension styles, app ids, views, viewports, UCSs, viewport entity headers,
// block records.
template <typename Document, typename F>
void for_each_symbol_table(Document& doc, F&& f) {
  f(doc.layers);
  f(doc.line_types);
  f(doc.text_styles);
  f(doc.dim_styles);
  f(doc.app_ids);
  f(doc.views);
  f(doc.vports);
  f(doc.ucss);
  f(doc.vx_table);
  f(doc.block_records);
}

// Whether some record of the ten symbol tables has no handle (stops at the first).
bool has_handleless_table_record(const CadDocument& document);

// Every symbol-table record without a handle gets one: table by table in the order
// above, each table in its own order, consecutive handles from the larger of the
// counter and the seed (raised first above every handle in use, so that no record
// takes a handle something else holds); counter and seed end above the last.
void assign_table_record_handles(CadDocument& document);

// Every table record and object without a handle gets one, drawn above the seed
// (tables in the order layers, line types, text styles, dimension styles, app ids,
// views, viewports, UCSs, viewport entity headers, block records); then the
// sub-records, as below.
void assign_missing_handles(CadDocument& document);

// The attributes of inserts, the vertices and faces of polylines and meshes, and their
// end markers, that have no handle get one above every handle held: entity by entity
// in document order, the parts in order, the end marker last. So every writer keeps
// the same numbers for them.
void assign_missing_sub_record_handles(CadDocument& document);

// Table control handles and BLOCK/ENDBLK handles that are 0 or repeat a handle in
// use get fresh ones; then every object that shares its handle with a table record or
// an entity moves to a fresh one (lowest handle first). Table records and entities
// keep theirs. Returns the moved objects, old handle to new.
HandleRemap resolve_handle_collisions(CadDocument& document);

// Every block record, in table order, keeps its BLOCK and then its ENDBLK handle when
// it is not 0 and not in `used`; otherwise the handle becomes `fresh(used)`. Each
// handle kept or given joins `used`, so no two records (nor the two of one record)
// share one.
void make_block_boundaries_unique(CadDocument& document, std::unordered_set<Handle>& used,
                                  const std::function<Handle(const std::unordered_set<Handle>&)>& fresh);

}  // namespace dwgforge
