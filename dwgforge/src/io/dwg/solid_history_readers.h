// Solid-history nodes read into the model where their DXF form cannot carry them:
// a node holding a body's modeler data.
#pragma once
#include <optional>

#include "io/dwg/object_readers.h"
#include "objects/solid_history.h"

namespace dwgforge::io::dwg {

// The part every node begins with: its evaluation expression, version, transform
// (into the model's order), colour, step and material.
SolidHistoryNodeBase read_solid_history_node_base(ObjectBody& in);

// A body node from AC1021 on: the base, then B 1 for no data, or B 0, a flag, the
// format (BS) and the modeler data: SAT text in blocks for format 1, else the bytes
// up to the end of the record's data, kept whole where they are no SAB. Its
// operation version is the base's. None before AC1021 or for SAT blocks the data
// cannot hold.
std::optional<SolidHistoryNode> read_history_brep(ObjectBody& in);

}  // namespace dwgforge::io::dwg
