// After a DWG read: a drawing whose header names no named-object dictionary gets one
// again. An owner-less dictionary takes the place when there is one; otherwise a new
// root is made that holds the standard dictionaries the header names and every
// dictionary that hung from the lost root, under a name taken from what it holds.
#pragma once

#include "document/cad_document.h"

namespace dwgforge::io::dwg {

// The owner-less dictionary with the most entries (the larger handle on equal
// counts, an empty one still counts); 0 when the document has none.
Handle largest_ownerless_dictionary(const CadDocument& doc);

// True when the document's root was missing and has been mended.
bool repair_named_object_dictionary(CadDocument& doc);

}  // namespace dwgforge::io::dwg
