// The 2D constraint group record: its action, its plane and owned objects, then the
// nodes of its constraint network. The record keeps the node class names in a table
// and the nodes name them by index; the pairs name each node's class inline, as a
// DXF file does.
#pragma once
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

// Appends the body pairs of an ACDBASSOC2DCONSTRAINTGROUP record, from the action's
// subclass marker on. Failures stay in the streams.
void read_constraint_group(ObjectBody& in, DxfPairs& out);

}  // namespace dwgforge::io::dwg
