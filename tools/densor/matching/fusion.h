#pragma once
// Fusion of one image's depth map against the maps of its neighbours: each
// depth becomes a point when enough views agree on it, no majority sees
// something in front of it and it is among the closest views that see it;
// agreeing depths are averaged and isolated points dropped.
#include <cstdint>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/dense_point.h"
#include "tools/densor/matching/depth_map.h"

namespace lumetra::dense {

struct FusionSettings {
  int minRays = 3;
  bool raysFromCoverage = true;
  bool countVisibleViews = true;
  double consistency = 1.0;  // depth tolerance, disparity pixels
  double strictness = 1.0;   // tolerance of the averaged depths, disparity pixels
  int isolationRadius = 2;
  int minSupport = 4;
  double isolationDepth = 3.0;
  bool visibility = true;
  double occlusionMargin = 0.02;
  bool waterTest = true;  // drop points in water-coloured areas
  bool average = true;
  int blendViews = 3;
  bool distanceInSpace = false;  // a scene seen from any side: ownership by distance in space, not in plan
};

// Coarse class of a depth-map pixel from its support byte: 1 filled from the
// first coarser level, 2 from the second, 0 measured at the map's own level.
inline int CoarseClass(uint8_t support) { return (support & 0x80) ? 1 : (support & 0x40) ? 2 : 0; }

struct FusionView {
  int image = -1;
  const DepthMap* map = nullptr;
  bool isPartner = false;
};

struct FusionStats {
  int64_t candidates = 0, kept = 0, fewRays = 0, notOwner = 0, isolated = 0, hidden = 0;
  int64_t coarse = 0;       // kept points from coarse depths
  int64_t water = 0;        // dropped in water-coloured areas
  int64_t outsideArea = 0;  // left to the area and scene filters after the fusion
};

// The work room of one fusion: the points it made and its per-pixel and
// per-point buffers. A worker that keeps one from image to image reuses their
// storage instead of allocating (and faulting in) a map's worth of memory for
// every image.
struct FusionBuffers {
  std::vector<DensePoint> points;  // the result of the last FuseDepthMapInto
  std::vector<size_t> pixelOf;
  std::vector<char> coarsePoint;
  std::vector<uint8_t> owner;
};

// colours: RGB of the reference's map level (width x height x 3), or empty.
// The confirmed points replace buffers.points.
void FuseDepthMapInto(const pg::PhotoBlock& block, int reference, const DepthMap& map,
                      const std::vector<FusionView>& views, const FusionSettings& settings,
                      const std::vector<uint8_t>& colours, FusionStats& stats, FusionBuffers& buffers);
// As FuseDepthMapInto, with buffers of its own.
std::vector<DensePoint> FuseDepthMap(const pg::PhotoBlock& block, int reference, const DepthMap& map,
                                     const std::vector<FusionView>& views, const FusionSettings& settings,
                                     const std::vector<uint8_t>& colours, FusionStats& stats);

}  // namespace lumetra::dense
