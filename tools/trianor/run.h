// One aerial triangulation run: the run record, the callbacks, and the driver
// that runs the stages in their fixed order with a single failure path.
//
// The stages after the georeferencing set-up (features, pairs, matching, tracks,
// orientation, recovery, bundle adjustment, writers, report) are reached through
// AtStages. A stage that is not provided ends the run with an error that names
// it; the run never reports success without it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/geodesy.h"
#include "tools/trianor/options.h"

namespace lumetra::pg {
struct BundleView;
}

namespace lumetra::at {

using ProgressFn = std::function<void(const std::string& key, int done, int total, const std::string& text)>;
using LogFn = std::function<void(const std::string& text)>;

struct AtCallbacks {
  ProgressFn progress;  // may be empty
  LogFn log;            // may be empty
};

// Callables that pass on to the callbacks when they are set (for stages, which
// may call them unconditionally). They refer to `callbacks`, which must outlive them.
LogFn SafeLog(const AtCallbacks& callbacks);
ProgressFn SafeProgress(const AtCallbacks& callbacks);

struct StageTime {
  std::string name;
  double seconds = 0;
};

struct PairStat {
  std::int32_t imageA = -1, imageB = -1, putativeMatches = 0, matches = 0;
};

// What the first or incremental orientation reports.
struct InitResult {
  std::int32_t method = 1;  // 1 from pair rotations, 2 incremental
  Georeference georeference = Georeference::None;
  std::int32_t images = 0;
  std::int32_t pairs = 0;
  std::int32_t rejectedPairs = 0;
  double rotationRmsDeg = 0;
  double alignmentRmsDeg = 0;
  std::int32_t alignmentPairs = 0;
  std::int32_t points = 0;
  std::int32_t intermediateAdjustments = 0;
  std::int32_t seedA = -1, seedB = -1;
  double similarityRmsM = 0;
  std::int32_t similarityPoints = 0;
  double similarityScale = 1;
  std::int32_t weakImages = 0;
  std::int32_t groups = 0, groupImages = 0;
  std::int32_t groupsLeftOut = 0, groupImagesLeftOut = 0;
  bool levelledOnLine = false;  // GNSS centres along a line: the turn about it levelled
  std::string note;
};

struct RecoveredImage {
  std::int32_t image = -1;
  // 0 from ground points, 1 on ground points alone, 2 from GNSS, 3 in a group.
  std::int32_t kind = 0;
  std::int32_t tiePoints = 0;  // inliers of the final resection
  double rmsPx = 0;            // of the final resection, or of the pose on ground points
  std::int32_t round = 0;      // 1 for the first round; 0 for group images
};

struct RecoveryResult {
  std::int32_t tried = 0;
  std::vector<RecoveredImage> recovered;
  bool onCalibratedCopy = false;  // the recovery ran on the calibrated copy
};

struct VerdictReason {
  std::string code;
  int severity = 0;  // 0 note, 1 check, 2 problem
  double value = 0;
  double limit = 0;
  std::string detail;
};

struct RunVerdict {
  int level = 0;  // 0 good, 1 check, 2 problem
  double gsdM = 0;
  std::vector<VerdictReason> reasons;
};

struct AtRun {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<StageTime> stageTimes;
  std::vector<AtCamera> cameras;
  std::vector<AtImage> images;
  std::vector<std::string> inputNotes;
  bool orthophotos = false;
  int orthophotoCount = 0;
  double orthophotoPixelM = 0;
  double orthophotoOverlap = 0;
  std::string orthophotoCrs;
  LocalFrame localFrame;
  std::string crs;
  int featureCount = 0;
  int candidatePairs = 0;
  std::vector<PairStat> pairStats;
  int trackCount = 0;
  InitResult init;
  RecoveryResult recovery;
  std::vector<Track> tracks;
  std::vector<GroundPoint> groundPoints;
  std::vector<AdjustStageResult> adjustStages;
  Vec3d gnssSigmaUsed{};
  double imageSigmaPx = 1.0;
  std::vector<Strip> strips;
  bool refractionApplied = false;
  bool controlRulesApplied = false;
  bool gnssShapeOnly = false;  // under the ground control rules the GNSS keeps its weight and shapes the block
  bool nadirOnly = false;
  double crossValidationSeconds = 0;
  ProjectedBlock output;
  RunVerdict verdict;
  std::vector<std::string> outputs;
};

// What the georeferencing set-up keeps for the rest of the run.
struct GeoreferenceState {
  int gnssImages = 0;
  int imuImages = 0;
  int stripMode = kStripsNone;
  std::unique_ptr<CrsTransform> output;  // none without an output system
};

using CancelFlag = const std::atomic<bool>*;
using CountProgressFn = std::function<void(int done, int total)>;
using TextProgressFn = std::function<void(int done, int total, const std::string& text)>;

// The later stages of a run. Each one works in place on the run's records and
// reports failure by returning false with an error text.
struct AtStages {
  std::function<bool(const std::vector<AtImage>&, const FeatureOptions&, std::vector<ImageFeatures>&,
                     std::vector<std::string>& warnings, const TextProgressFn&, CancelFlag)>
      extractFeatures;
  std::function<std::vector<std::pair<int, int>>(const std::vector<AtImage>&, const PairMatchOptions&,
                                                 const std::vector<ImageFeatures>&, const CountProgressFn&)>
      chooseCandidatePairs;
  std::function<bool(const std::vector<AtImage>&, const std::vector<AtCamera>&,
                     const std::vector<ImageFeatures>&, const std::vector<std::pair<int, int>>&,
                     const PairMatchOptions&, std::vector<PairGeometry>&, const CountProgressFn&, CancelFlag,
                     std::string& message, const LogFn&)>
      matchPairs;
  std::function<std::vector<Track>(const std::vector<ImageFeatures>&, const std::vector<PairGeometry>&)>
      buildTracks;
  std::function<bool(std::vector<AtImage>&, std::vector<AtCamera>&, const std::vector<PairGeometry>&,
                     std::vector<Track>&, const InitOptions&, InitResult&, std::string& error)>
      globalOrientation;
  std::function<bool(std::vector<AtImage>&, std::vector<AtCamera>&, const std::vector<PairGeometry>&,
                     std::vector<Track>&, std::vector<GroundPoint>&, const InitOptions&, InitResult&,
                     std::string& error, const CountProgressFn&, CancelFlag)>
      incrementalOrientation;
  // The ordinary recovery of left-out images.
  std::function<void(AtRun&, const std::vector<ImageFeatures>&, const std::vector<PairGeometry>&,
                     const InitOptions&, const RecoveryOptions&, const LogFn&, const CountProgressFn&,
                     CancelFlag)>
      recoverImages;
  // The recovery on a self-calibrated copy (images, cameras, tracks, ground points
  // of the copy already adjusted) and the return of its images into the run.
  std::function<void(AtRun& copy, AtRun& run, const std::vector<ImageFeatures>&,
                     const std::vector<PairGeometry>&, const InitOptions&, const RecoveryOptions&,
                     const LogFn&, const CountProgressFn&, CancelFlag)>
      recoverOnCopy;
  // The staged bundle adjustment: false with options.error on failure.
  std::function<bool(std::vector<AtImage>&, std::vector<AtCamera>&, std::vector<Track>&,
                     std::vector<GroundPoint>&, AdjustmentOptions&, const LogFn&, const ProgressFn&,
                     CancelFlag)>
      adjust;
  // One solve of a cross-validation copy with the last stage's settings: false
  // with the error; iterations done in *iterations.
  std::function<bool(std::vector<AtImage>&, std::vector<AtCamera>&, std::vector<Track>&,
                     std::vector<GroundPoint>&, const AdjustmentOptions&, bool controlRules,
                     int* iterations, std::string& error)>
      solveCopy;
  std::function<void(std::vector<AtImage>&, const std::vector<AtCamera>&, const std::vector<Track>&)>
      computeImageStatistics;
  std::function<void(const std::vector<AtImage>&, const std::vector<AtCamera>&, std::vector<GroundPoint>&)>
      computeGroundPointValues;
  std::function<bool(const std::vector<GroundPoint>&)> controlRulesTest;
  // Writers of the results into the output folder; each false with the error.
  std::function<bool(const AtRun&, const std::filesystem::path& colmapFolder, std::string& error)> writeColmap;
  std::function<bool(const AtRun&, const std::filesystem::path& colmapFolder, bool& wrote, std::string& error)>
      writeRollingShutter;
  std::function<bool(const AtRun&, const std::filesystem::path& file, std::string& error)> writeOrientationsOpk;
  std::function<bool(const AtRun&, const std::filesystem::path& file, std::string& error)> writeCalibration;
  std::function<bool(const pg::BundleView&, const std::filesystem::path& file, std::string& error)>
      writeBundleView;
  std::function<bool(const AtRun&, const std::string& title, const std::filesystem::path& imagesDir,
                     const std::string& lang, const std::filesystem::path& outDir, std::string& error)>
      writeReport;
};

// The stages this build provides (those not yet built are left empty).
AtStages DefaultStages();

// Runs one triangulation. `run` is reset first; returns run.ok.
bool RunAerialTriangulation(const AtOptions& options, AtRun& run, const AtCallbacks& callbacks,
                            const std::atomic<bool>* cancel);
bool RunAerialTriangulation(const AtOptions& options, AtRun& run, const AtCallbacks& callbacks,
                            const std::atomic<bool>* cancel, const AtStages& stages);

}  // namespace lumetra::at
