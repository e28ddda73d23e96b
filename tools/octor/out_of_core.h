#pragma once
// The out-of-core build: clouds of any size become an octree on disk through a
// root pass that spills points into node files, which are split or finished;
// and rasters made from an octree already on disk.
#include <string>

#include "pg/octree_reader.h"
#include "tools/octor/build_options.h"

namespace lumetra::octree {

bool BuildOutOfCore(const BuildOptions& options, std::string* error);
bool RastersFromOctree(const BuildOptions& options, std::string* error);
// The native spacing of an opened octree: its rootSpacing halved down to the
// median level by point count (the first level at which half the points are
// reached); 0 without nodes or points.
double EstimateOctreeSpacing(const pg::OctreeReader& reader);

}  // namespace lumetra::octree
