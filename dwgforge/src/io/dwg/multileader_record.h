// The body of a MULTILEADER record: its annotation context, then the leader, text and
// block properties the entity holds over its style.
#pragma once
#include "entities/multileader_entity.h"
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

// Reads the body after the common entity data; the handle stream stands after the
// common entity handles. Stored values outside an enumeration take its usual value;
// before R2010 every leader line takes the entity's line properties, which the lines
// of those files do not carry. A count the record cannot hold reads as 0, with a note
// in the body's notes when it has a place for them; without, it fails the stream.
MultiLeader read_multileader_body(ObjectBody& in);

}  // namespace dwgforge::io::dwg
