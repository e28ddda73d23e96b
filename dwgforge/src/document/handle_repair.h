// Handles for what a read left without one, and table control and block boundary
// handles moved off handles that something else already holds.
#pragma once
#include "document/handle_remap.h"

namespace dwgforge {

class CadDocument;

// Every table record and object without a handle gets one, drawn above the seed
// (tables in the order layers, line types, text styles, dimension styles, app ids,
// views, viewports, UCSs, viewport entity headers, block records).
void assign_missing_handles(CadDocument& document);

// Table control handles and BLOCK/ENDBLK handles that are 0 or repeat a handle in
// use get fresh ones; then every object that shares its handle with a table record or
// an entity moves to a fresh one (lowest handle first). Table records and entities
// keep theirs. Returns the moved objects, old handle to new.
HandleRemap resolve_handle_collisions(CadDocument& document);

}  // namespace dwgforge
