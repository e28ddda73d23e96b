// Objects of the OBJECTS section that are written back from the pairs they were read
// as (dynamic-block and solid-history nodes, associative objects), so that a read and
// a write lose nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/dxf/writer/pair_writer.h"
#include "objects/dynamic_block.h"

namespace dwgforge::io::dxf {

// Whether the object has a DXF form here: one read from DXF (it keeps its pairs).
bool has_dynamic_block_form(const DynamicBlockObject& node);

// The full object head: name, handle, the reactor group when there are reactors, the
// extension-dictionary group when there is one, and the owner. Given a set of the
// handles the file holds that is not empty, only the reactors in it are written; the
// reactor group stays, empty, when none of them is.
void write_object_head(PairWriter& out, std::string_view name, Handle handle, const std::vector<Handle>& reactors,
                       const std::optional<Handle>& xdictionary, Handle owner,
                       const std::unordered_set<Handle>* written = nullptr);

// A dynamic block's purge preventer, which is not written to DXF: the name reduced to
// its ASCII letters and digits, upper-cased, begins with "ACDBDYNAMICBLOCKPURGEPREVENTER".
bool is_purge_preventer_name(std::string_view name);

// The record, from its name and handle to its last kept pair; false, with nothing
// written, when no pairs were kept. Given the handles the file holds, the reactors
// outside them are left out of the reactor group, as write_object_head does.
bool write_kept_pairs(PairWriter& out, const std::string& name, Handle handle,
                      const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs,
                      const std::unordered_set<Handle>* written = nullptr);

}  // namespace dwgforge::io::dxf
