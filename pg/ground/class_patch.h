#pragma once
// Writing point classes into an existing octree: the class byte at the end of
// every point record of the node blobs in octree.bin is rewritten in place,
// the file read and written back in batches of consecutive blobs of up to
// 32 MiB, in file order. Nothing else in the octree changes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pg/octree_reader.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

// The new class of one point record from its node, its x, y, z floats
// (relative to the node's cube minimum) and its current class; -1 leaves the
// byte as it is.
using ClassOfPoint = std::function<int(const OctreeNode& node, const float xyz[3], uint8_t current)>;

// Patches folder/octree.bin of the opened octree. The cancel flag is read
// before each batch ("cancelled: the cloud is partially classified, run it
// again"); progress gets the fraction of nodes done. A blob whose header or
// record count does not fit is reported, never read past.
bool PatchClassBytes(const std::filesystem::path& folder, const OctreeReader& octree, const ClassOfPoint& classOf,
                     const std::function<void(float)>& progress, const std::atomic<bool>* cancel, std::string& error);

struct ClassPatchContext {
  double groundHeight = 0.25;  // m above the terrain up to which a point is ground
  bool keepClasses = false;    // only points of class 0 or 1 are classified
  const terrain::GroundDtmRaster* dtm = nullptr;
  double origin[3] = {0, 0, 0};  // the scene origin of the octree
  uint64_t groundPoints = 0, otherPoints = 0, outsidePoints = 0;  // incremented
};

// Class 2 (ground) for every point at most groundHeight above the terrain,
// else 1; a point where the terrain has no height keeps its class and is
// counted outside.
bool PatchOctreeClasses(const std::filesystem::path& folder, const OctreeReader& octree, ClassPatchContext& context,
                        const std::function<void(float)>& progress, const std::atomic<bool>* cancel,
                        std::string& error);

}  // namespace lumetra::pg
