/*
 * Judges a name purely as text, without touching the file system.
 */
#include "pg/relative_name.h"

namespace lumetra::importers {

bool StaysInsideFolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
    return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Only a whole component counts: "a/../b" is refused, "a..b" is accepted.
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace lumetra::importers
