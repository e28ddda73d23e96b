#pragma once
// The plan of a dense build of an aerial (2.5D) block: the usable images, the
// ground range of the block and of each image, the stereo partners and the
// fusion neighbours of every image, the ground sample distance and the merge
// tiles of the plan extent. The plan holds no image data: its size grows with
// the number of images only, so a block of thousands of images is planned in
// a few megabytes; every later stage holds one image and its neighbours per
// worker, and one merge tile at a time.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/footprint.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"

namespace lumetra::dense {

struct Range {
  double center = 0, low = 0, high = 0;
};

struct ImagePartners {
  int image = -1;
  std::vector<int> partners;    // stereo partners, best first
  std::vector<int> neighbours;  // fusion neighbours (the partners first)
  Range range;                  // ground heights; in a 3D plan depths along the optical axis
};

struct MergeTile {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct DensePlan {
  std::vector<ImagePartners> images;  // only the images with at least one partner
  std::vector<Range> ranges;          // by block image index: the range each usable image searches
  Range ground;
  double gsd = 0;  // ground sample distance at the run's level, m
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  double tileSide = 0;
  int tileColumns = 0, tileRows = 0;

  // Three-dimensional plans: the box of the scene's tie points, widened; the
  // products keep only what lies inside it.
  bool sceneSet = false;
  double sceneLow[3] = {0, 0, 0}, sceneHigh[3] = {0, 0, 0};
  int64_t sceneTiePoints = 0;
  // The core of the scene for the solid surface: the box of the tie points
  // seen closely enough, widened (see ComputeCoreBox).
  bool coreValid = false;
  double coreLow[3] = {0, 0, 0}, coreHigh[3] = {0, 0, 0};
  int64_t coreTiePoints = 0;

  int TileOf(double x, double y) const;
  bool InScene(double x, double y, double z) const {
    return x >= sceneLow[0] && x <= sceneHigh[0] && y >= sceneLow[1] && y <= sceneHigh[1] && z >= sceneLow[2] &&
           z <= sceneHigh[2];
  }
  MergeTile Tile(int index) const;
};

// The image of the stereo matching: the prepared image, or the source itself
// when the camera has no distortion and the image no rolling shutter; empty
// when there is none.
std::string StereoImagePath(const pg::PhotoBlock& block, int image);

// Images that take part: enabled, with a camera and a stereo image, looking
// down (the viewing axis within acos(nadirCosine) of the vertical).
std::vector<int> UsableImages(const pg::PhotoBlock& block, const std::vector<int>& wanted, double nadirCosine = 0.7);

// The ground height range of the block taken from a coarse reference surface:
// its recorded reference, lowest and highest heights, widened to the heights
// its nodes hold (a surface whose recorded range does not match its grid
// still searches where the grid says the ground is). Nothing when the surface
// holds no height.
std::optional<Range> SurfaceGroundRange(const surface::CoarseSurface& surface);

// The ground height range searched under one image: the heights of the
// surface's nodes inside the image's footprint cast at the block's centre
// height (lowest, median, highest), or the block's range when no node lies
// under it, widened by 2 % of the flying height above the centre plus margin.
Range ImageGroundRange(const pg::PhotoBlock& block, int image, const Range& ground,
                       const surface::CoarseSurface* surface, double margin);

// Partners, neighbours, per-image ranges, GSD, extent and merge tiles of the
// usable images over the given ground range; each image's footprint is cast
// at the centre of its own range. An image without a partner gets no record
// and counts in the GSD and the extent only when no image has one.
// tilePixels: merge tile side in ground sample distances.
DensePlan PlanDense(const pg::PhotoBlock& block, const std::vector<int>& usable, const Range& ground, int partners,
                    int neighbours, int level, int tilePixels = 1024, const surface::CoarseSurface* surface = nullptr,
                    double margin = 3.0);
struct PairSettings;
// As above with every pair setting given (overlaps, base ratios).
DensePlan PlanDense(const pg::PhotoBlock& block, const std::vector<int>& usable, const Range& ground,
                    const PairSettings& pairs, int level, int tilePixels = 1024,
                    const surface::CoarseSurface* surface = nullptr, double margin = 3.0);

// The block's ground height range without a reference surface: the heights
// matched on up to five pairs of neighbouring images at a coarse level (their
// median, 1st and 99th percentile). Each pair searches the depths at which its
// images overlap by 20 % to 97.5 % along their sides, whatever the lens and
// the base. Nothing, with *note set, when too few heights were measured.
std::optional<Range> MeasureGround(const pg::PhotoBlock& block, const std::vector<int>& usable, int threads,
                                   std::string* note);

}  // namespace lumetra::dense
