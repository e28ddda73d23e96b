// A named selection of entities; its name is the key the group dictionary lists it under.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct Group {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::string description;
  std::vector<Handle> entities;  // in stored order
  bool unnamed = false;
  bool selectable = true;
  bool operator==(const Group&) const = default;
};

}  // namespace dwgforge
