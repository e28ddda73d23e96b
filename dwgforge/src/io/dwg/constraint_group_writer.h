// The 2D constraint group record written from the model: its action, plane and
// owned objects, then its nodes, the named ones by an index into a table of their
// class names.
#pragma once
#include "io/dwg/dynamic_block_records.h"
#include "model/dwg_version.h"
#include "objects/assoc_constraints.h"

namespace dwgforge::io::dwg {

// The body after the common object data, for `version`: the node status stands
// before a node's connections up to AC1024 and after them from AC1027. Nodes after
// the root without a class name are not written.
void write_constraint_group(BlockRecordStreams& out, DwgVersion version, const AssocConstraintGroup& g);

}  // namespace dwgforge::io::dwg
