// The XRECORD an entity or object keeps under a fixed name in its extension dictionary.
#pragma once
#include <string_view>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

class CadDocument;
struct XRecordValue;

// The values of the XRECORD filed under the name (ASCII case-insensitive, the first
// such entry in dictionary order) in the extension dictionary of the handle; nullptr
// when there is no dictionary, no such entry, or the entry names another kind.
const std::vector<XRecordValue>* find_extension_xrecord(const CadDocument& document, Handle handle,
                                                        std::string_view name);

}  // namespace dwgforge
