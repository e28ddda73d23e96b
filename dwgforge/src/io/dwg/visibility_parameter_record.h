// The body of a block visibility parameter record (BLOCKVISIBILITYPARAMETER): the
// evaluation expression, element and parameter heads held flat in the record, the
// one-point parameter's point and connection lists, then the parameter's name, the
// entities it controls and its named states, each with the entities and parameters
// visible in it. Numbers and bits go to the data stream (texts to its text stream
// from AC1021 on), handles to the handle stream.
#pragma once

#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/object_readers.h"
#include "objects/block_parameters.h"

namespace dwgforge::io::dwg {

// The evaluation value goes out in the form its stored code names, as for every
// other expression head, so that a reader always finds what the code says.
void write_visibility_parameter_body(BlockRecordStreams& out, const BlockVisibilityParameter& parameter);

// Counts the record cannot hold read as empty lists with the failure left in the
// stream. The handle and owner are the caller's to fill.
BlockVisibilityParameter read_visibility_parameter_body(ObjectBody& in);

}  // namespace dwgforge::io::dwg
