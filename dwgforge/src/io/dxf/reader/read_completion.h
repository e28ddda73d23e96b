// Completion steps after the sections of a DXF file are read: default records that
// the file did not replace get fresh handles when the file uses theirs, and
// dimension styles whose text style points nowhere find it by name.
#pragma once
#include <map>
#include <string>
#include <utility>

#include "model/handle.h"

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dxf {

// (table key, record name) -> handle of the records a new document holds. Table keys:
// "layers", "line_types", "text_styles", "dim_styles", "app_ids", "views", "vports",
// "ucss", "vx_table", "block_records".
using RecordHandleMap = std::map<std::pair<std::string, std::string>, Handle>;

RecordHandleMap default_record_handles(const CadDocument& document);

// Default records still carrying their first handle while something else uses it too
// get the next free handle; the header and dimension-style references follow.
void reconcile_default_records(CadDocument& document, const RecordHandleMap& defaults);

// Dimension styles whose text-style handle names no text style take the handle of
// the text style named like them, when there is one.
void link_dimension_text_styles(CadDocument& document);

}  // namespace dwgforge::io::dxf
