/*
 * Converts between an OLE frame's fields and its object bytes, with Ole2FramePayload as the common
 * form.
 */
#include "entities/ole_frame_entity.h"

namespace dwgforge {

std::vector<std::uint8_t> Ole2Frame::object_data() const {
  Ole2FramePayload payload;
  payload.storage = storage;
  payload.envelope = envelope;
  payload.upper_left_corner = upper_left_corner;
  payload.lower_right_corner = lower_right_corner;
  return ole2frame_data_bytes(payload);
}

void Ole2Frame::load_payload(std::span<const std::uint8_t> bytes) {
  Ole2FramePayload payload = parse_ole2frame_payload(bytes);
  // Assigned only after parsing has returned, so a parse that throws leaves the frame unchanged.
  storage = std::move(payload.storage);
  envelope = std::move(payload.envelope);
}

}  // namespace dwgforge
