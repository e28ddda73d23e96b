// A named drawing variable kept in the variables dictionary: a schema number and
// the value as text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct DictionaryVariable {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::uint8_t schema = 0;
  std::string value;
  bool operator==(const DictionaryVariable&) const = default;
};

}  // namespace dwgforge
