// Reader of the old-style polyline sequence: POLYLINE, its VERTEX entities and the
// closing SEQEND, read in one call. The flags choose the record: a polyface mesh
// (70 bit 64, or any polyface vertex or face record), a polygon mesh (bit 16), a 3D
// polyline (bit 8) or a 2D polyline. A missing SEQEND is no error: the next entity's
// code-0 pair ends the sequence and is given back.
#pragma once
#include <variant>

#include "entities/entity.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

std::variant<Entity, CadError> read_polyline(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
