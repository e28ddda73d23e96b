// Dynamic-block objects written from their records: the evaluation graph, proxy
// nodes, grip expressions, grips, parameters, constraint parameters, actions, block
// representation data, parameter dependency bodies and solid histories. As with the
// associative objects, an object read from DXF is written from its kept pairs while
// its record is still what they say, and from the record otherwise.
#pragma once
#include <unordered_set>

#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/dynamic_block.h"

namespace dwgforge::io::dxf {

// Whether the kind has a record form here (every kind but a solid-history node of no
// known kind).
bool has_block_object_record_form(const DynamicBlockObject& object);

// Whether the kept pairs still say what the record holds, read as a file of `version`
// would hold them (the curves a history node holds as bits depend on it); false
// without kept pairs.
bool block_object_kept_pairs_current(const DynamicBlockObject& object, DwgVersion version = DwgVersion::AC1032);

// The whole record from group 0 on, from the typed fields; the version decides how a
// node's entities are encoded. With the handles the file holds, the reactors written
// are those among them (see write_object_head).
void write_dynamic_block_object(PairWriter& out, const DynamicBlockObject& object,
                                DwgVersion version = DwgVersion::AC1032,
                                const std::unordered_set<Handle>* written = nullptr);

// The visibility parameter's whole record (it writes its own head, with the reactors
// and extension dictionary of the object that holds it).
void write_block_visibility_parameter(PairWriter& out, const BlockVisibilityParameter& parameter,
                                      const std::vector<Handle>& reactors = {},
                                      const std::optional<Handle>& xdictionary = std::nullopt,
                                      const std::unordered_set<Handle>* written = nullptr);

// The record: the kept pairs when they are current, else the typed record when the
// kind has one. False, with nothing written, when it has neither.
bool write_block_object_dxf(PairWriter& out, const DynamicBlockObject& object, DwgVersion version = DwgVersion::AC1032,
                            const std::unordered_set<Handle>* written = nullptr);

// A constraint parameter's layers: its two-point parameter, then
// "AcDbBlockConstraintParameter" and the dependency.
void write_constraint_parameter(PairWriter& out, const BlockConstraintParameter& constraint);

// A value set: its description under text_code, its flags, its minimum, maximum and
// increment from real_code on, the number of values under count_code, then each value
// under real_code + 3.
void write_value_set(PairWriter& out, const BlockParameterValueSet& values, std::int32_t text_code,
                     std::int32_t flags_code, std::int32_t real_code, std::int32_t count_code);

// An evaluation expression: "AcDbEvalExpr", its id and versions, then its value
// unless its value code is -9999.
void write_block_eval_expression(PairWriter& out, const BlockEvalExpression& expression);

}  // namespace dwgforge::io::dxf
