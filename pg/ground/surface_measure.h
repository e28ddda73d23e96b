#pragma once
// Measuring the coarse surface of an oriented block without any dense
// product: a grid of nodes over the ground seen by the block's prepared
// stereo images, one height per node matched on a stereo pair at a reduced
// pyramid level, then cleaned (outliers, water, holes).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/epipolar_sampler.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"

namespace lumetra::surface {

struct MeasureOptions {
  double minStep = 5.0;           // smallest node spacing (m)
  int32_t maxNodes = 40000;       // node budget for the covered area
  int32_t maxLevel = 4;           // highest pyramid level of the prepared images
  double pixelsPerStep = 12.0;    // least level pixels per node spacing
  double gsdStepFactor = 25.0;    // node spacing at least this many ground pixels
  int32_t pairsPerNode = 2;       // stereo pairs tried per node (at least 1)
  bool offsetSamples = true;      // five sample positions per pair instead of the node alone
  double fillMinDistance = 50.0;  // least reach of the hole fill (m)
  double outlierK = 3.0;          // outlier threshold in robust deviations
  double outlierMinScale = 0.25;  // least robust deviation, fraction of the node spacing
  int32_t outlierMinNeighbours = 2;
  int32_t threadLimit = 0;        // most measuring threads; 0 or less = no limit
  double waterMinArea = 1500.0;   // smallest water area (m2)
  bool waterCheck = true;         // colour check and water detection
  bool eastBase = true;           // every pair's base oriented along +x
};

// The block's ground height and the lowest and highest plausible ones.
struct GroundInput {
  double groundZ = 0;
  double groundMin = 0;
  double groundMax = 0;
};

// Called with (nodes done, nodes in total) from any worker thread.
using MeasureProgress = std::function<void(int32_t done, int32_t total)>;

// Status of a node whose matching moved it more than half a spacing away.
inline constexpr int kMovedStatus = 100;

// The surface, with blockStamp left empty for the caller. Blocks until done,
// cancelled or failed; fails with "no usable prepared image reaches the
// ground", "cancelled", "no node of the block has a stereo pair" or "no node
// could be measured: the prepared images could not be read".
std::optional<CoarseSurface> MeasureCoarseSurface(const pg::PhotoBlock& block, const GroundInput& ground,
                                                  const MeasureOptions& options, const MeasureProgress& progress,
                                                  const std::atomic<bool>* cancel, std::string* error);

// A saved surface still serves the block: made from the block.json of that
// stamp, with measured or filled nodes among its covered ones. Otherwise false
// with the reason ("made from another block.json", "nothing measured").
bool SurfaceServesBlock(const CoarseSurface& surface, const std::string& blockStamp, std::string* why);

// The camera of a pyramid level: size halved per level (rounding up), the
// x and y terms scaled with it.
pg::FrameCamera LevelCamera(const pg::FrameCamera& camera, int level);

// Stereo models of one worker, keyed by (lower, higher) image index.
class PairModelCache {
 public:
  struct Entry {
    bool built = false;
    pg::StereoPair pair;
    std::string leftPath, rightPath;  // prepared images of eye 0 and eye 1
  };
  PairModelCache(const pg::PhotoBlock& block, int level, bool eastBase)
      : block_(block), level_(level), eastBase_(eastBase) {}
  const Entry& Get(pg::ImagePair pair);

 private:
  const pg::PhotoBlock& block_;
  int level_;
  bool eastBase_;
  std::map<pg::ImagePair, Entry> entries_;
};

// Up to six samplers of prepared images opened at one pyramid level.
class SamplerCache {
 public:
  explicit SamplerCache(int level) : level_(level) {}
  // Null when the image cannot be opened at the level.
  std::shared_ptr<imagestereo::EpipolarSampler> Get(const std::string& path);
  int32_t ImagesOpened() const { return opened_; }

 private:
  struct Slot {
    std::string path;
    std::shared_ptr<imagestereo::EpipolarSampler> sampler;
    int64_t stamp = 0;
  };
  int level_;
  std::vector<Slot> slots_;
  int64_t uses_ = 0;
  int32_t opened_ = 0;
};

}  // namespace lumetra::surface
