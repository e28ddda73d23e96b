// printf-style formatting into a string of any length.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace lumetra::at {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(std::max(0, n)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace lumetra::at
