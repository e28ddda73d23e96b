// The staged bundle adjustment of an oriented block: robust stages that free
// the calibration step by step and reject outlying observations, re-admission,
// re-estimated image and GNSS weights with repair of slipped images, ground
// control rules, a final least-squares stage and, when the control points
// disagree with the GNSS, loosened finals.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/trianor/adjust/adjustment.h"
#include "tools/trianor/at_types.h"

namespace lumetra::at {

// One named stage: its settings, the report of its last solve and its rounds.
struct StageRecord {
  std::string name;
  AdjustSettings settings;
  AdjustReport report;
  int rejectedTotal = 0;
  double threshold = 0;    // pixels; 0 when the stage rejects nothing
  double robustSigma = 0;  // pixels, after the last successful solve
  int rounds = 1;
  int iterationsTotal = 0;
};

// What a stage keeps for a later solve of a copy of the block (the settings
// with the strips as they were after the stage).
struct StageSnapshot {
  AdjustSettings settings;
  std::vector<Strip> strips;
  bool hasStrips = false;
};

struct AdjustmentJob {
  double imageSigma = 1.0;  // pixels, the starting image sigma
  bool selfCalibration = true;
  bool distortion = true;
  bool adaptiveWeights = true;
  int threads = 0;
  int datumImage = -1;
  int scaleImage = -1;
  // Only the systematic-model switches and sigmas are used.
  AdjustSettings baseSettings;
  std::vector<Strip> strips;
  bool hasStrips = false;
  bool controlRules = false;
  double controlSigma = 0.001;  // metres
  bool gnssShapeOnly = false;
  bool radialTable = false;

  // Out.
  std::vector<StageRecord> stages;
  double imageSigmaUsed = 1.0;
  Vec3d gnssSigmaUsed{};
  long long readmittedObservations = 0;
  std::vector<std::string> notes;  // Italian, for the report
  std::string error;
};

using AdjustLogFn = std::function<void(const std::string&)>;
using AdjustProgressFn = std::function<void(const std::string& key, int count, int total, const std::string& text)>;

// Adjusts the block in place; false with job.error. Camera held masks are back
// to their values after the radial-table holds when it returns. `cancel` is read
// between the stages ("cancelled").
bool RunBundleAdjustment(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
                         std::vector<GroundPoint>& groundPoints, AdjustmentJob& job, const AdjustLogFn& log,
                         const AdjustProgressFn& progress, const std::atomic<bool>* cancel);

// The rejection bound (pixels) of a robust stage from the robust sigma of its
// first round: stage index 0, max(10, 5 sigma); later stages, max(1.5, 4 sigma).
double RejectionThreshold(int stageIndex, double robustSigma);

// RMS of the residual components (pixels) of the valid tracks' observations in
// oriented images; 0 when none.
double EstimateImageSigma(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          const std::vector<Track>& tracks, int threads = 1);

// Rescales the GNSS sigmas of every class (gnssClass) of at least 3 oriented
// images by the robust spread of their GNSS residuals.
void EstimateGnssClassWeights(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              const AdjustmentJob& job, const AdjustLogFn& log);

// Where the image's GNSS should have measured: the centre, plus the lever arm
// and the strip error when the job models them.
Vec3d PredictedGnssPosition(const AtImage& image, const AtCamera& camera, const AdjustmentJob& job);

// Whether the precise control points (sigmas at most 0.1 m) spread in plan
// enough to fix a turn of the block.
bool ControlPointsSpreadInPlan(const std::vector<GroundPoint>& groundPoints);

}  // namespace lumetra::at
