// OLE2FRAME entities: the frame's corners and settings, and the object data of its
// 310 chunks split into the envelope and the compound file.
#pragma once
#include <variant>

#include "entities/ole_frame_entity.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

std::variant<Ole2Frame, CadError> read_ole2frame(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
