// The list of a drawing's FIELD objects.
#pragma once
#include <optional>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct FieldList {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::vector<Handle> fields;  // in stored order
  bool flag = false;           // DXF 290
  bool operator==(const FieldList&) const = default;
};

}  // namespace dwgforge
