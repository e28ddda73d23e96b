// The dynamic-block objects a block definition owns, in their DWG form: grips,
// parameters, constraint parameters, actions, grip location components, proxy nodes,
// representation data and parameter dependency bodies. The record head and closing
// are the object writer's and reader's; this is the body after the common object
// data, from the typed record and back.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/object_readers.h"
#include "objects/cad_object.h"
#include "objects/dynamic_block.h"

namespace dwgforge::io::dwg {

// The kind a class name (ASCII letters in any case) names among the objects of this
// file; none for other names (the evaluation graph, the solid-history records and the
// entity kinds have writers and readers of their own).
std::optional<DynamicBlockKind> block_object_class_kind(std::string_view class_name);

// The runtime class of a class name of this file, for a class table that has no row
// for it ("AcDbBlockMoveAction", ...); empty for other names.
std::string_view block_object_cpp_class(std::string_view class_name);

// Whether the record has a body written here: a kind of this file whose payload is
// the kind's record, and, for a lookup action, lists the record's counts can hold
// (the expressions and columns are written without counts of their own, so a list
// far shorter than its counts say is refused rather than padded without end).
bool block_object_body_writable(const DynamicBlockData& data);

// The body. Lists the record stores without a count (the base-point actions' two
// connection lists, the lookup action's expressions and columns) are written at the
// length a reader of the class takes: cut, or made up with empty entries.
void write_block_object_body(BlockRecordStreams& out, const DynamicBlockData& data);

// A document object as a record written here: a dynamic-block object of a kind of
// this file, or an object kept as the DXF pairs of such a class, read as a DXF file's
// (its extended data left to the pairs after 1001). None for other objects, for pairs
// the DXF reader refuses and for records whose body is not writable.
std::optional<DynamicBlockObject> block_object_to_write(const CadObject& object);

// Why an object of a class of this file is not written (its pairs refused by the DXF
// reader, a lookup table whose counts its lists are far short of); none for objects
// that are written and for objects of other classes.
std::optional<std::string> block_object_refusal(const CadObject& object);

// The body of a record of the kind; counts the record cannot hold fail the stream.
DynamicBlockData read_block_object_body(ObjectBody& in, DynamicBlockKind kind);

// The object of a record of class `class_name` (its DXF name), body read as above;
// the head is the caller's to fill.
DynamicBlockObject read_block_object(ObjectBody& in, DynamicBlockKind kind, std::string_view class_name);

}  // namespace dwgforge::io::dwg
