// A named drawing variable kept in the variables dictionary: a schema number and
// the value as text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct DictionaryVariable {
  std::string value;
  std::string extra_text;
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::int16_t schema_number = 0;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;

  // A record of the value alone (a copy of its bytes); every other field empty or
  // zero until its reader sets it.
  static DictionaryVariable make(std::string_view value);
  bool operator==(const DictionaryVariable&) const = default;
};

}  // namespace dwgforge
