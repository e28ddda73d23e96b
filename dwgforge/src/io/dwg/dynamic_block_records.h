// The sub-records dynamic-block parameters, grips and actions are built from, in
// their DWG form: the evaluation value and expression, the named element, the
// parameter base, connection lists, the two-point parameter and the value set; and
// the body of the one dynamic-block entity that has one (the angular constraint
// parameter entity). Numbers and bits go to the data stream (texts to its text
// stream from AC1021 on), handles to the handle stream.
#pragma once
#include <functional>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_fields.h"
#include "objects/block_parameters.h"

namespace dwgforge::io::dwg {

using BlockRecordStreams = BodyStreams;

// The value goes out in the form its group code names (1 text, 10 and 11 two raw
// doubles, 40 BD, 70 BS, 90 BL, 91 a handle; other codes nothing), so the code the
// reader goes by always matches what follows; a value of another kind than its code
// names goes out as that form's zero.
void write_eval_value(BlockRecordStreams& out, std::int16_t code, const BlockEvalValue& value);
void write_eval_expression(BlockRecordStreams& out, const BlockEvalExpression& e);
void write_block_element(BlockRecordStreams& out, const BlockElement& e);
void write_block_parameter(BlockRecordStreams& out, const BlockParameter& p);
// BL count, then per connection BL code and T name.
void write_parameter_connections(BlockRecordStreams& out, const std::vector<BlockConnection>& connections);
void write_two_point_parameter(BlockRecordStreams& out, const BlockTwoPointParameter& p);
// BL flags, BD minimum, maximum and increment, BS count and the values; the
// description is not part of the record.
void write_parameter_value_set(BlockRecordStreams& out, const BlockParameterValueSet& s);
void write_angular_constraint_entity(BlockRecordStreams& out, const BlockAngularConstraintParameterEntity& e);
// The body of an evaluation graph: its first node ids, its nodes (each with its
// expression by reference and, when it has one, its active-cycles bit) and edges.
void write_evaluation_graph(BlockRecordStreams& out, const BlockEvaluationGraph& g);

// Readers of the same records; counts the record cannot hold read as empty lists
// with the failure left in the stream.
BlockEvalValue read_block_eval_value(ObjectBody& in, std::int16_t code);
BlockEvalExpression read_block_eval_expression(ObjectBody& in);
BlockElement read_block_element(ObjectBody& in);
BlockParameter read_block_parameter(ObjectBody& in);
std::vector<BlockConnection> read_parameter_connections(ObjectBody& in);
BlockTwoPointParameter read_two_point_parameter(ObjectBody& in);
BlockParameterValueSet read_parameter_value_set(ObjectBody& in);
BlockAngularConstraintParameterEntity read_angular_constraint_entity(ObjectBody& in);

}  // namespace dwgforge::io::dwg
