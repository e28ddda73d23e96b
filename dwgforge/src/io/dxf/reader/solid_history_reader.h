// Solid-history nodes of the OBJECTS section: the evaluation expression and history
// data every node starts with, and the profile, path and options of the sweep and
// extrusion nodes, read from the object's pairs grouped by subclass marker.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "model/dwg_version.h"
#include "objects/dynamic_block.h"
#include "xdata/extended_data.h"

namespace dwgforge::io::dxf {

// "AcDbEvalExpr" and "AcDbShHistoryNode". The transform is listed column by column;
// when code 41 is there it is codes 40 to 55 (50 to 55 in degrees), else the code-40
// values in order.
SolidHistoryNodeBase read_solid_history_node_base(const DxfSubclassPairs& pairs);

// Codes 50 to 55 of a node's transform hold degrees: the radians this reader takes
// from them, and the degrees written for `radians` (of the values next to `radians` in
// degrees, one that gives back exactly `radians` where there is one, else the nearest).
double transform_radians(double degrees);
double transform_degrees(double radians);

// An entity a node holds as DWG bits: decoded as a record of the drawing's version
// holds it (an unknown version reads as the newest) when writing it again gives back
// its bits; else kept as it is, so that a write loses nothing of it. None for type 0,
// no bits, or fewer bytes than the declared bits.
std::optional<EmbeddedEntity> held_entity(std::int32_t type_code, std::uint64_t bit_count,
                                          std::vector<std::uint8_t> bytes, DwgVersion version);

// The node base and "AcDbShSweepBase": the profile (92) and path (93) entities, their
// transforms (46, 47) and the sweep options.
SolidHistorySweep read_solid_history_sweep(const DxfSubclassPairs& pairs, DwgVersion version);

// The history object or a node (see is_solid_history_record) after its code-0 pair,
// with its pairs kept for writing it back. Its extended data (from the first 1001 on)
// goes to `extended_data` when given, not among the kept pairs.
std::variant<DynamicBlockObject, CadError> read_solid_history_object(DxfStreamReader& reader, std::string_view name,
                                                                    DwgVersion version,
                                                                    ExtendedData* extended_data = nullptr);

}  // namespace dwgforge::io::dxf
