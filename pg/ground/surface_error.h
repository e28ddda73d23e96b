// The failure of a surface step: its message for the caller, and false.
#pragma once

#include <string>

namespace lumetra::surface {

inline bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace lumetra::surface
