// The action bodies of the associative framework (surface and edge bodies, the
// restore-entity-state, multileader and dimension bodies, array bodies, the
// view-representation body, centre marks and centre lines) and the array parameter
// records. A read gives the pairs a DXF file holds for the record, from which the DXF
// record reader makes the model; a write takes that model.
#pragma once
#include <string_view>

#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/object_readers.h"
#include "model/dwg_version.h"
#include "objects/assoc_object.h"

namespace dwgforge::io::dwg {

// The record name of one of these classes (the DWG class table's spelling, any letter
// case, "ASSOC" or "ACDBASSOC" first): the upper-case name the object is kept under,
// or empty for any other class.
std::string_view action_body_record_name(std::string_view class_name);
inline bool is_action_body_record(std::string_view class_name) {
  return !action_body_record_name(class_name).empty();
}

// Appends the body pairs of such a record, from the first subclass marker on.
// Failures stay in the streams.
void read_action_body_record(std::string_view record_name, ObjectBody& in, DxfPairs& out);

// The record's model as the DXF record reader makes it from the kept pairs (every
// pair after the object's name but its handle).
AssocObject action_body_model(std::string_view record_name, Handle handle,
                              const std::vector<std::pair<std::int32_t, std::string>>& pairs, DwgVersion version);

// The parameter-based part of a body's model; none for a record that has no such part.
const AssocParamBasedActionBody* param_based_part(const AssocObject& body);

// Writes the body of such a record (after the common object data) for the version.
void write_action_body_record(BlockRecordStreams& out, DwgVersion version, const AssocObject& object);

}  // namespace dwgforge::io::dwg
