// Handles for what a read left without one, and table control and block boundary
// handles moved off handles that something else already holds.
#pragma once

namespace dwgforge {

class CadDocument;

// Every table record and object without a handle gets one, drawn above the seed
// (tables in the order layers, line types, text styles, dimension styles, app ids,
// views, viewports, UCSs, viewport entity headers, block records).
void assign_missing_handles(CadDocument& document);

// Table control handles and BLOCK/ENDBLK handles that are 0 or repeat a handle in
// use get fresh ones; table records, entities and objects keep theirs.
void resolve_boundary_handle_collisions(CadDocument& document);

}  // namespace dwgforge
