#pragma once
// How long a dense run takes on this computer at each level, what kind of
// object the run treats the block as, and the run proposed when a project
// opens without any dense product.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dense/dense_appearance.h"

namespace lumetra {

struct AppSettings;
namespace pg {
struct PhotoBlock;
}
namespace surface {
struct CoarseSurface;
}

// The level of the navigation cloud: the first of 0..4 whose estimate stays
// under 20 million points.
struct NavigationLevelChoice {
  int32_t level = 0;
  double points = 0;
  bool valid = false;
};

// The name of a resolution level (0 full .. 3 overview); the name of the
// level recommended for this computer says so (-1: none is).
std::string ProposalLevelName(int level, int recommended);

class DenseEstimate {
 public:
  // The current block (may be null) and the matching device the time depends on.
  DenseEstimate(const pg::PhotoBlock* const& block, const MatchingDevice& device) : block(block), device(device) {}
  DenseEstimate(const DenseEstimate&) = delete;
  DenseEstimate& operator=(const DenseEstimate&) = delete;

  // The run treats the block as a 3D object; oblique and usable receive the
  // counts of oblique images and of usable images when given.
  bool ObjectIs3d(const AppSettings& settings, int* oblique = nullptr, int* usable = nullptr) const;
  // The time a dense run takes on this computer at each level (overview first).
  struct LevelEstimate {
    int32_t level = 0;
    double stepPx = 0;
    double stepM = 0;  // 0 when no ground step is known
    double minutes = 0;
    double matchedMpx = 0;
  };
  std::vector<LevelEstimate> EstimateLevels(const AppSettings& settings) const;
  // The rows offered: the overview only when even a quarter takes over 5 minutes.
  std::vector<LevelEstimate> ProposalLevels(const AppSettings& settings) const;
  // The level recommended for this computer: the finest of the offered rows
  // within the time budget ("denseProposeMaxMinutes"), the coarsest offered
  // when none fits; none without an estimate. The proposal and the panel
  // both name it.
  std::optional<int32_t> RecommendedLevel(const AppSettings& settings) const;
  // The seconds per matched megapixel in use (0: nothing learned yet).
  double LearnedSecondsPerMpx(const AppSettings& settings) const;
  NavigationLevelChoice NavigationLevel(const surface::CoarseSurface& surface) const;
  // The matching device the times are for (its combo sits in the proposal too).
  const MatchingDevice& Device() const { return device; }
  // The hardware threads the estimate counts on (0: this machine's).
  void SetThreads(unsigned count) { threads = count; }

  // Height of the ground under the block, when known (the ground steps of the estimate need it).
  std::optional<double> groundHeight;

 private:
  const pg::PhotoBlock* const& block;
  const MatchingDevice& device;
  unsigned threads = 0;
};

// A project without any dense product is offered a run once, at the finest
// level within the time budget, in a modal popup.
class DenseProposal {
 public:
  // What the proposal needs of the project each frame.
  struct Context {
    bool projectReady = false;  // a project with its block is open
    bool hasProducts = false;   // a layer, a running job or water request, or a stopped run already exists
    std::filesystem::path productsFolder;
    std::function<void()> generate;   // the chosen level stored: start the run over the whole block
    std::function<void()> traceArea;  // the operator will trace the area first
  };
  void DrawProposal(const DenseEstimate& estimate, AppSettings& settings, const SaveSettingsFn& save,
            const Context& context);
  // Another project: the proposal is decided anew.
  void Reset() {
    decided = false;
    open = false;
  }
  bool Open() const { return open; }
  int ProposedLevel() const { return proposedLevel; }
  int RecommendedLevel() const { return recommendedLevel; }
  bool Decided() const { return decided; }

 private:
  bool decided = false;
  bool open = false;
  int proposedLevel = 1;     // the row picked, first the recommended one
  int recommendedLevel = 1;  // the row named as recommended
};

}  // namespace lumetra
