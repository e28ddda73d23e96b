// The history object and nodes of a solid from the DXF pairs an object was kept as
// (a DXF read, or a DWG read of a drawing), for writing them as DWG records.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "objects/block_elements.h"
#include "objects/block_parameters.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "objects/cad_object.h"
#include "objects/dynamic_block.h"
#include "objects/solid_history.h"

namespace dwgforge::io::dwg {

using SolidHistoryRecord = io::dxf::SolidHistoryRecord;

// Whether `dxf_name` (any letter case) names the history object or a node class.
bool is_solid_history_name(std::string_view dxf_name);

// The record the pairs of an object of class `dxf_name` describe, from its first
// subclass marker on, read as the DXF reader reads them. None when the pairs do not
// hold the whole record: a boundary representation (kept in the model by the DWG
// read).
// `version` is the drawing's, whose records the curves a node holds as bits follow.
std::optional<SolidHistoryRecord> solid_history_from_pairs(std::string_view dxf_name,
                                                           const std::vector<std::pair<std::int32_t, std::string>>& pairs,
                                                           DwgVersion version = DwgVersion::Unknown);

// The evaluation graph of a solid's history from its pairs: the two node ids, then
// each node as its id, edge flags, next id, expression and four values, then each
// edge. None for a graph with any pair besides these.
std::optional<BlockEvaluationGraph> evaluation_graph_from_pairs(
    const std::vector<std::pair<std::int32_t, std::string>>& pairs);

// A solid's history object, node or evaluation graph, as the model holds it or from
// the pairs a read kept; none for any other object and for a record whose pairs do
// not hold all of it.
std::optional<DynamicBlockObject> solid_history_object(const CadObject& o, DwgVersion version = DwgVersion::Unknown);

}  // namespace dwgforge::io::dwg
