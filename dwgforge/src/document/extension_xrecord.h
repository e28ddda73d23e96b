// The XRECORD an entity or object keeps under a fixed name in its extension dictionary.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

class CadDocument;
class CadObject;
struct XRecordValue;

// The object under the first entry of the name (ASCII case-insensitive, the lengths
// equal) of the dictionary; nullptr when the handle names no dictionary, no entry has
// the name, or the entry's handle names no object.
const CadObject* find_dictionary_entry(const CadDocument& document, std::optional<Handle> dictionary,
                                       std::string_view name);

// The values of the XRECORD filed under the name (ASCII case-insensitive, the first
// such entry in dictionary order) in the extension dictionary of the handle; nullptr
// when there is no dictionary, no such entry, or the entry names another kind.
const std::vector<XRecordValue>* find_extension_xrecord(const CadDocument& document, Handle handle,
                                                        std::string_view name);

}  // namespace dwgforge
