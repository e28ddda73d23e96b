// An object of a class the model has no record for, kept as the pairs it was read
// from so that writing it again loses nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct UnknownObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string dxf_name;  // as it stood in the file, case kept
  // Every pair of the record but its code-0 name and its code-5 handle, in file order.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const UnknownObject&) const = default;
};

}  // namespace dwgforge
