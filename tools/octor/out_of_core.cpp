#include "tools/octor/out_of_core.h"

namespace lumetra::octree {

// Not part of this build yet: both answer with a failure that names what is
// missing, never with an empty success.

bool BuildOutOfCore(const BuildOptions&, std::string* error) {
  if (error) *error = "the out-of-core build is not available in this build of octor (use --in-memory)";
  return false;
}

bool RastersFromOctree(const BuildOptions&, std::string* error) {
  if (error) *error = "rasters from an existing octree are not available in this build of octor";
  return false;
}

}  // namespace lumetra::octree
