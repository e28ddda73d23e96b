// The paper-space viewports of R13 and R14 files. Their records hold only the centre
// and the size: the view, snap, grid and frozen layers stand in the "ACAD" extended
// data (the MVIEW group), the number and the on flag in the viewport entity headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entities/viewport_light_entities.h"
#include "tables/symbol_table.h"
#include "tables/table_records.h"
#include "xdata/extended_data.h"

namespace dwgforge::io::dwg::legacy_viewport {

// The status flags of a viewport's status word (DXF 90).
ViewportStatusFlags status_from_bits(std::uint32_t bits);

// A viewport entity's header: its place in the header table's list and its on flag.
struct HeaderPlace {
  std::uint16_t number = 0;
  bool on = false;
};

// By viewport entity handle, for every handle of `order` that a record of `table`
// holds (the first such record); a later place of the same viewport wins.
std::unordered_map<Handle, HeaderPlace> header_places(const std::vector<Handle>& order,
                                                      const SymbolTable<VxRecord>& table);

// The first whole group that "MVIEW" (in these letters) opens with a "{": the index of
// "MVIEW" and the index after the "}" that closes it. A group left open is passed by
// and the search goes on after its "MVIEW"; none when no group is whole.
std::optional<std::pair<std::size_t, std::size_t>> find_mview_group(const std::vector<ExtendedDataValue>& values);

// The MVIEW group an R13 or R14 file holds for the viewport: version 16, the view in
// degrees, the view mode, snap and grid, then a "{", the names of the layers of
// `layers` (in table order) the viewport freezes, and the two closing "}".
std::vector<ExtendedDataValue> mview_group_of(const Viewport& viewport, const SymbolTable<LayerRecord>& layers);

// Puts the viewport's group into the first "ACAD" record of `data` (that name in any
// letter case, the record keeping its spelling): in place of its first whole MVIEW
// group, else after its values. Without such a record one named "ACAD" is added.
void put_mview_group(ExtendedData& data, const Viewport& viewport, const SymbolTable<LayerRecord>& layers);

// Takes the view, snap, grid and frozen layers from the MVIEW group of the viewport's
// first "ACAD" record, when that group is whole and of version 16; frozen layer names
// are found in `layer_by_name` (keys upper-cased in ASCII). Returns whether it did.
bool take_mview_group(Viewport& viewport, const ExtendedData& data,
                      const std::unordered_map<std::string, Handle>& layer_by_name);

// The MVIEW group, then the number and on flag of the viewport's header, when it has one.
void finish(Viewport& viewport, Handle handle, const std::unordered_map<Handle, HeaderPlace>& places,
            const std::unordered_map<std::string, Handle>& layer_by_name);

}  // namespace dwgforge::io::dwg::legacy_viewport
