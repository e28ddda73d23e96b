// The document every read starts from: the records a drawing must have (layer "0",
// the line types Continuous, ByLayer and ByBlock, text and dimension style
// "Standard", the model and paper space block records, the standard application ids
// and the "*Active" viewport) with the fixed handles of the format, the table
// control handles 0x01..0x0B and both handle counters at 0x31.
#pragma once
#include "document/cad_document.h"

namespace dwgforge {

CadDocument new_default_document();

}  // namespace dwgforge
