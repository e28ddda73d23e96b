/*
 * Reads one OLE2FRAME: a callback claims the frame's own group codes and leaves the rest to
 * read_loop, which also gets the common fields, while the bytes of the 310 chunks gather in a
 * buffer that load_payload takes once the loop has ended without an error.
 */
#include "io/dxf/reader/ole_frame_reader.h"

#include <algorithm>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"

namespace dwgforge::io::dxf {

std::variant<Ole2Frame, CadError> read_ole2frame(DxfStreamReader& reader) {
  Ole2Frame e;
  std::vector<std::uint8_t> data;
  auto own = [&](const DxfPair& p) -> bool {
    switch (p.code) {
      case 1:
      case 90: return true;  // the type name and the byte count; the chunks tell the size
      case 3: e.source_application = p.text; return true;
      case 10: case 20: case 30:
      case 11: case 21: case 31:
        if (auto v = p.as_real()) {
          // The last digit picks the corner and the tens pick the axis: 21 sets
          // lower_right_corner.y.
          Vector3& corner = p.code % 10 == 0 ? e.upper_left_corner : e.lower_right_corner;
          (p.code < 20 ? corner.x : p.code < 30 ? corner.y : corner.z) = *v;
        }
        return true;
      case 70:
        if (auto v = p.as_i16()) e.version = *v;
        return true;
      case 71:
        if (auto v = p.as_i16()) {
          e.ole_object_type = *v == 1 ? OleObjectType::Link : *v == 3 ? OleObjectType::Static : OleObjectType::Embedded;
        }
        return true;
      case 72:
        if (auto v = p.as_i16()) {
          e.is_paper_space = *v != 0;
          e.dwg_mode = *v != 0 ? 1 : 0;
        }
        return true;
      case 73:
        // Clamped before narrowing: 300 gives 255 and -4 gives 0, where the bare cast would wrap
        // to 44 and 252.
        if (auto v = p.as_i16()) e.lock_aspect = static_cast<std::uint8_t>(std::clamp<int>(*v, 0, 255));
        return true;
      case 310:
        // A damaged chunk is left out whole; the others keep their places.
        if (auto bytes = hex_chunk_bytes(p.text)) data.insert(data.end(), bytes->begin(), bytes->end());
        return true;
      default: return false;
    }
  };
  if (auto failed = read_loop(reader, e.common, own)) return *failed;
  e.load_payload(data);
  return e;
}

}  // namespace dwgforge::io::dxf
