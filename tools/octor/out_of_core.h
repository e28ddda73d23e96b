#pragma once
// The out-of-core build: clouds of any size become an octree on disk through a
// root pass that spills points into node files, which are split or finished;
// and rasters made from an octree already on disk.
#include <string>

#include "tools/octor/build_options.h"

namespace lumetra::octree {

bool BuildOutOfCore(const BuildOptions& options, std::string* error);
bool RastersFromOctree(const BuildOptions& options, std::string* error);

}  // namespace lumetra::octree
