// Completion steps after the sections of a DXF file are read: default records that
// the file did not replace get fresh handles when the file uses theirs, and
// dimension styles whose text style points nowhere find it by name.
#pragma once
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <cstdint>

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

// Dimension and multileader styles whose text-style handle names no text style take
// the handle of the text style named like them, when there is one.
void link_style_text_styles(CadDocument& document);

// Layouts whose block record is not one of the document's get one: the model layout
// the model space, the others the unclaimed paper-space records ("*Paper_Space", then
// "*Paper_Space0", "*Paper_Space7" ... by number) in tab order.
void link_layouts_to_block_records(CadDocument& document);

struct PaperSpaceEntry {
  bool has_suffix = false;
  std::uint64_t suffix = 0;
  Handle handle = kNoHandle;
  bool operator==(const PaperSpaceEntry&) const = default;
};
// The paper-space records (lower-cased names) not in `linked`, unsuffixed first, then
// by number, then by handle; a name with another ending is left out.
std::vector<PaperSpaceEntry> paper_space_record_order(const std::unordered_map<Handle, std::string>& lower_names,
                                                      const std::unordered_set<Handle>& linked);

}  // namespace dwgforge::io::dxf
