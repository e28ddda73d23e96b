#pragma once
// Test helper: how often a text occurs in another (occurrences do not overlap).
#include <cstddef>
#include <string_view>

inline std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  if (what.empty()) return 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}
