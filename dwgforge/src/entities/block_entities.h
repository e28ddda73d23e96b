// Block definitions (the BLOCK entity that opens one) and the attributes of block
// references.
#pragma once
#include <cstdint>
#include <string>

#include "entities/entity_common.h"
#include "entities/text_entities.h"

namespace dwgforge {

struct Block {
  // Entity::common() reaches this member by its name, so a record held by an entity needs a field
  // called common; dimensions are the exception.
  EntityCommon common;
  std::string name;
  Vector3 base_point;
  std::string description;
  std::string xref_path;  // the external drawing of an external-reference block
  bool operator==(const Block&) const = default;
};

struct AttributeEntity {
  EntityCommon common;
  std::string tag;
  std::string value;
  Vector3 insertion_point;
  Vector3 alignment_point;
  double height = 2.5;
  double rotation = 0.0;
  double width_factor = 1.0;
  double oblique_angle = 0.0;
  std::string text_style = "Standard";
  std::int16_t text_generation_flags = 0;
  TextHorizontalAlignment horizontal_alignment = TextHorizontalAlignment::Left;
  TextVerticalAlignment vertical_alignment = TextVerticalAlignment::Baseline;
  AttributeFlags flags;
  std::int16_t field_length = 0;
  Vector3 normal = kZAxis;
  AttributeMTextFlag mtext_flag = AttributeMTextFlag::SingleLine;
  // Nothing here keeps is_multiline, mtext_flag, line_count and embedded_mtext in step, so code
  // that changes one has to set the others.
  bool is_multiline = false;
  std::int16_t line_count = 1;
  Boxed<MText> embedded_mtext;
  Handle attdef_handle = kNoHandle;
  bool lock_position = false;

  // Takes both strings by value so that callers can move them in; position, style and handles keep
  // their defaults until the caller sets them.
  static AttributeEntity make(std::string tag, std::string value);
  bool operator==(const AttributeEntity&) const = default;
};

}  // namespace dwgforge
