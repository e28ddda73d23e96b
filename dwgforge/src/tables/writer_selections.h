// Choices the DWG object writers make with the document's help: which dictionary
// entries an R13/R14 file gets, and which text style a written table cell style
// points at, so the file never refers to a style it does not contain.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

class CadDocument;

// In list order, the entries an old-format dictionary keeps: not one of the six
// names the old formats lack (exact spelling), not handle 0, and only objects the
// writer can write (has_type_code).
std::vector<std::pair<std::string, Handle>> legacy_dictionary_entries(
    const std::vector<std::pair<std::string, Handle>>& entries, const std::function<bool(Handle)>& has_type_code);

// The text style handle to write for a cell style that refers to `handle`: the
// handle itself when a text style record has it; else "Standard"'s handle when not
// 0; else the first non-zero handle of the table; else 0.
Handle cell_style_text_style_fallback(const CadDocument& document, Handle handle);

}  // namespace dwgforge
