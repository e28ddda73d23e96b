// The record every dimension kind begins with: common data, text, style, block and
// placement.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "entities/entity_common.h"
#include "entities/text_entities.h"

namespace dwgforge {

enum class DimensionType : std::uint8_t {
  Linear = 0, Aligned = 1, Angular = 2, Diameter = 3, Radius = 4, Angular3Point = 5, Ordinate = 6,
  ArcLength = 8, LargeRadial = 9,
};

struct DimensionBase {
  EntityCommon common;
  Vector3 definition_point;
  Vector3 text_middle_point;
  Vector3 insertion_point;
  DimensionType dimension_type = DimensionType::Linear;
  AttachmentPoint attachment_point = AttachmentPoint::MiddleCenter;
  std::string text;
  std::optional<std::string> user_text;
  Vector3 normal = kZAxis;
  double text_rotation = 0.0;
  double horizontal_direction = 0.0;
  std::string style_name = "Standard";
  double actual_measurement = 0.0;
  std::uint8_t version = 0;
  std::string block_name;
  double line_spacing_factor = 1.0;
  std::int16_t line_spacing_style = 1;
  Vector3 insertion_scale{1.0, 1.0, 1.0};
  double insertion_rotation = 0.0;
  bool dwg_unknown_bit = false;
  bool flip_arrow1 = false;
  bool flip_arrow2 = false;
  std::uint8_t dwg_flags_byte = 0;
  bool text_user_positioned = false;

  // A new base record of the given kind with the defaults above.
  static DimensionBase make(DimensionType type);
  bool operator==(const DimensionBase&) const = default;
};

}  // namespace dwgforge
