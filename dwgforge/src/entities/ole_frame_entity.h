// OLE frames: an embedded or linked object shown in a rectangle of the drawing, with
// the object's own data (its compound file and the envelope in front of it).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compound_file/ole2frame_payload.h"
#include "entities/entity_common.h"
#include "model/vector.h"

namespace dwgforge {

enum class OleObjectType : std::uint8_t { Link = 1, Embedded = 2, Static = 3 };

struct Ole2Frame {
  EntityCommon common;
  std::int16_t version = 2;
  std::string source_application;
  Vector3 upper_left_corner{1, 1, 0};
  Vector3 lower_right_corner{0, 0, 0};
  OleObjectType ole_object_type = OleObjectType::Embedded;
  bool is_paper_space = false;
  StructuredStoragePayload storage;
  std::optional<Ole2FrameEnvelope> envelope;
  std::int16_t dwg_mode = 0;
  std::uint8_t lock_aspect = 0;

  // The object data both formats store: the envelope (a geometry one made from the
  // two corners), then the storage.
  std::vector<std::uint8_t> object_data() const;
  // The storage and envelope of object data; the corners stay the frame's own.
  void load_payload(std::span<const std::uint8_t> bytes);

  bool operator==(const Ole2Frame&) const = default;
};

}  // namespace dwgforge
