// Block references (single and array inserts) with the attributes they own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/block_entities.h"
#include "entities/entity_common.h"

namespace dwgforge {

struct Insert {
  EntityCommon common;
  std::string block_name;
  Vector3 insert_point;
  double x_scale = 1.0;
  double y_scale = 1.0;
  double z_scale = 1.0;
  double rotation = 0.0;
  Vector3 normal = kZAxis;
  // Both counts start at 1, so a default insert is a single block reference rather than an empty
  // array.
  std::uint16_t column_count = 1;
  std::uint16_t row_count = 1;
  double column_spacing = 0.0;
  double row_spacing = 0.0;
  // Kept apart from the counts, so a 1 by 1 insert can still carry it.
  bool dwg_minsert = false;
  std::vector<AttributeEntity> attributes;
  // An empty optional and one holding kNoHandle compare unequal.
  std::optional<Handle> view_rep_handle;
  std::optional<Handle> seqend_handle;
  bool operator==(const Insert&) const = default;
};

}  // namespace dwgforge
