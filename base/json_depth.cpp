/*
 * Finds the deepest nesting with a depth counter that rests inside strings, where two flags follow
 * the quotes and backslashes.
 */
#include "base/json.h"

namespace lumetra::base {

std::size_t JsonNestingDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      // Whatever follows a backslash is passed over, so an escaped quote does not end the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above depth 0, so a stray closing bracket cannot wrap the unsigned counter:
      // "]]]{" gives 1.
      --depth;
    }
  }
  return deepest;
}

}  // namespace lumetra::base
