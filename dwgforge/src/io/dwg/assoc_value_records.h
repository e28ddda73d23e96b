// The typed values of the associative framework in DWG: an evaluated value is a
// group code and the value the code types; value parameters name lists of them; a
// value dependency and a variable carry one. Read, they become the pairs a DXF file
// holds for them; written, they come from the model a DXF read of those pairs makes.
#pragma once
#include <cstdint>

#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/object_readers.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "model/dwg_version.h"
#include "objects/assoc_core.h"

namespace dwgforge::io::dwg {

// The reading of a value's group code: what follows it in the record. A negative code
// (as the model and DXF files hold codes of 32768 and more) reads by its 16 bits.
enum class AssocValueField : std::uint8_t { None, Handle, Text, Real, Short, Long, Byte };
AssocValueField assoc_value_field(std::int32_t code);

// An evaluated value: BS code, then the field the code types. The pairs hold the
// value under its code (a 16-bit value of code 70 behind a 70 naming the code, so
// that its value cannot be taken for a marker); a value of no field adds nothing.
void read_assoc_eval_value_pairs(ObjectBody& in, DxfPairs& out);
// `count` value parameters (the caller read and checked the count): each its long,
// name, long and counted values, every value followed by a reference, then the
// parameter's own reference.
void read_assoc_value_params_pairs(ObjectBody& in, DxfPairs& out, std::int64_t count);

// ACDBASSOCVALUEDEPENDENCY and ACDBASSOCVARIABLE bodies, from their first subclass
// marker on. Failures stay in the streams.
void read_assoc_value_dependency(ObjectBody& in, DxfPairs& out);
void read_assoc_variable(ObjectBody& in, DxfPairs& out);

// The writers, from the model. References go through `out.reference`, so a record
// the file does not hold is named as none.
void write_assoc_eval_value(BlockRecordStreams& out, const AssocValue& v);
// BL count, then each parameter.
void write_assoc_value_params(BlockRecordStreams& out, const std::vector<AssocValueParam>& params);
void write_assoc_dependency_record(BlockRecordStreams& out, const AssocDependency& d);
void write_assoc_action_record(BlockRecordStreams& out, const AssocAction& a);
void write_assoc_value_dependency(BlockRecordStreams& out, const AssocValueDependency& d);
void write_assoc_variable(BlockRecordStreams& out, const AssocVariable& v);

// The body of a value dependency, a variable or a constraint group (`name` as the
// DWG reader names them) from the pairs a read kept, through the model a DXF read of
// them makes, for `version`; a group takes its entry flags and a lone root from what
// a DWG read kept beside the pairs (`dwg_only`). False for any other name, when
// nothing is written.
bool write_assoc_body_of_pairs(BlockRecordStreams& out, DwgVersion version, std::string_view name,
                               const io::dxf::SubclassPairList& pairs, Handle handle,
                               const DwgOnlyFields* dwg_only = nullptr);

}  // namespace dwgforge::io::dwg
