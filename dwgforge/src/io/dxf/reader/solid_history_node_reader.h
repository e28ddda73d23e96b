// The history object of a solid, the nodes of its history other than sweeps and
// extrusions (primitives, booleans, bodies, fillets, chamfers, lofts and
// revolutions) and the evaluation graph it hangs off (which dynamic blocks share),
// read from an object's pairs grouped by subclass marker. A code given
// once is read as its last value; a missing or unparsable value gives the default.
// Nothing here fails.
#pragma once
#include <optional>
#include <string_view>
#include <variant>

#include "io/dxf/reader/subclass_pairs.h"
#include "model/dwg_version.h"
#include "objects/block_elements.h"
#include "objects/block_parameters.h"
#include "objects/solid_history.h"

namespace dwgforge::io::dxf {

using SolidHistoryRecord = std::variant<SolidHistory, SolidHistoryNode>;

// The node kind of a record name (any letter case); none for the history object and
// for other names.
std::optional<SolidHistoryKind> solid_history_node_kind(std::string_view name);

// Whether the record name (any letter case) is the history object or a node.
bool is_solid_history_record(std::string_view name);

// The class marker of a history record name ("AcDbShHistory", "AcDbShBox", ...);
// empty for other names.
std::string_view solid_history_class_name(std::string_view name);

// "AcDbShHistory": the version, the evaluation graph (360), the node id and the two
// display flags.
SolidHistory read_solid_history(const DxfSubclassPairs& pairs);

// A node of the kind: the node base, then the kind's own subclass.
SolidHistoryNode read_solid_history_node(SolidHistoryKind kind, const DxfSubclassPairs& pairs, DwgVersion version);

// The record a history name stands for (see is_solid_history_record).
SolidHistoryRecord read_solid_history_record(std::string_view name, const DxfSubclassPairs& pairs,
                                             DwgVersion version);

// "AcDbEvalGraph" in file order: a node is the eight pairs 91, 93, 95, 360 and four
// values, an edge the ten pairs 92, 93, 94, 91, 91 and five values; any other pair,
// or a group cut short, is passed over. Then the first node id (96) and its copy (97).
BlockEvaluationGraph read_block_evaluation_graph(const DxfSubclassPairs& pairs);

}  // namespace dwgforge::io::dxf
