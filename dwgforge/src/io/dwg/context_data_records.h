// The annotation contexts of texts, multiline texts, block references, dimensions,
// multiline attributes, leaders and feature control frames, and the bare annotation
// scale, in their DWG form: the body after the class version, the default flag and
// the scale. Numbers and bits go to the data stream, handles to the handle stream
// (after the scale).
#pragma once
#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/object_readers.h"
#include "objects/context_data.h"

namespace dwgforge::io::dwg {

// Whether the context is of one of these kinds and holds that kind's fields.
bool simple_context_written(const ContextData& c);

void write_simple_context_body(BlockRecordStreams& out, const ContextData& c);
// Reads the fields of c.kind into c.part; false for a kind these records do not hold.
// Counts the record cannot hold fail the stream.
bool read_simple_context_body(ObjectBody& in, ContextData& c);

}  // namespace dwgforge::io::dwg
