// Associative objects written from their records: networks, actions and action
// bodies, action parameters, dependencies, variables, persistent sub-entity managers,
// dimension associations and 2D constraint groups. An object read from DXF is written
// from the pairs it kept as long as its record is still what those pairs say; an
// object built in code, or one whose record was changed, is written from the record.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/assoc_object.h"

namespace dwgforge::io::dxf {

// Whether the object's kept pairs still say exactly what its record holds (its head
// and its data as the reader takes them from the pairs); false without kept pairs.
bool assoc_kept_pairs_current(const AssocObject& object);

// The whole record from group 0 on, written from the typed fields for the output
// version: the head (handle, reactors, extension dictionary, owner) and the body of
// the object's kind.
void write_assoc_object_record(PairWriter& out, DwgVersion version, const AssocObject& object);

// The record: the kept pairs when they are current, else the typed record.
void write_assoc_object_dxf(PairWriter& out, DwgVersion version, const AssocObject& object);

// The pairs the object stands for, as an object keeps them (every pair but its name
// and first handle, in file order): the kept pairs while they are current, else those
// its record writes for the output version. The DWG writer encodes an associative
// object from these, so a changed record, or one built in code, is written as it now
// stands.
std::vector<std::pair<std::int32_t, std::string>> assoc_object_pairs(const AssocObject& object, DwgVersion version);

// The DIMASSOC body from its subclass marker on.
void write_dim_assoc(PairWriter& out, const DimAssociation& association);

// The nodes of a constraint group that have a class name, in list order.
std::vector<const AssocConstraintNode*> select_named_nodes(const std::vector<AssocConstraintNode>& nodes);
// One named node's record (its id, flag and connections) and its class data.
void write_constraint_node_record(PairWriter& out, DwgVersion version, const AssocConstraintNode& node);
void write_constraint_node_data(PairWriter& out, const AssocConstraintNodeData& data);

}  // namespace dwgforge::io::dxf
