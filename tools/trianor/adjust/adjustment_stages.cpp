/*
 * Translates between the options and results of a run and the least-squares solve, in both
 * directions. A full adjustment turns the options into a job, runs it, then writes the job's stage
 * records, strips, sigmas and notes back into the same options. Each stage result carries a
 * snapshot of its settings, and a later repeat solve starts from the last of these, so it needs an
 * adjustment to have run before it. The solver for intermediate adjustments bypasses jobs and
 * snapshots and fills its settings from each request.
 */
#include "tools/trianor/adjust/adjustment_stages.h"

#include <memory>

#include "tools/trianor/adjust/adjustment.h"
#include "tools/trianor/adjust/ground_points.h"
#include "tools/trianor/adjust/staged_adjustment.h"
#include "tools/trianor/run.h"

namespace lumetra::at {

namespace {

AdjustmentJob JobOf(const AdjustmentOptions& a) {
  AdjustmentJob job;
  job.imageSigma = a.imageSigmaPx;
  job.selfCalibration = a.selfCalibration;
  job.distortion = a.distortion;
  job.adaptiveWeights = a.adaptiveWeights;
  job.threads = a.threads;
  job.datumImage = a.datumImages[0];
  job.scaleImage = a.datumImages[1];
  AdjustSettings& base = job.baseSettings;
  base.leverArm = a.lever;
  base.imuAttitude = a.imu;
  base.stripDrift = a.stripDrift;
  base.stripOffsetSigma = a.stripOffsetSigma;
  base.stripDriftSigma = a.stripDriftSigma;
  base.rollingShutter = a.rollingShutter;
  base.rsTranslationSigma = a.rsSigmaM;
  base.rsRotationSigma = a.rsSigmaRad;
  job.strips = a.strips;
  // An empty strip list counts as no strips, even with the option set.
  job.hasStrips = a.hasStrips && !a.strips.empty();
  job.controlRules = a.controlRules;
  job.controlSigma = a.controlSigma;
  job.gnssShapeOnly = a.gnssShapeOnly;
  job.radialTable = a.radialTable;
  return job;
}

AdjustStageResult ResultOf(const StageRecord& r, const AdjustmentJob& job) {
  AdjustStageResult s;
  s.name = r.name;
  s.iterations = r.iterationsTotal;
  s.lastIterations = r.report.iterations;
  s.rounds = r.rounds;
  s.converged = r.report.converged;
  s.rmsPx = r.report.rmsPx;
  s.sigma0 = r.report.sigma0;
  s.images = r.report.images;
  s.points = r.report.points;
  s.observations = r.report.observations;
  s.rejected = r.rejectedTotal;
  s.thresholdPx = r.threshold;
  s.robustSigmaPx = r.robustSigma;
  s.seconds = r.report.seconds;
  auto snapshot = std::make_shared<StageSnapshot>();
  snapshot->settings = r.settings;
  // Both pointers refer to lists the snapshot does not own, so they are cleared. Whether strips
  // took part is therefore read from the record, not from the cleared copy.
  snapshot->settings.strips = nullptr;
  snapshot->settings.trackEnabled = nullptr;
  snapshot->hasStrips = r.settings.strips != nullptr;
  // Results are built after the whole run, so every stage with strips gets their final values, not
  // those at its own end.
  if (snapshot->hasStrips) snapshot->strips = job.strips;
  s.snapshot = std::move(snapshot);
  return s;
}

bool Adjust(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
            std::vector<GroundPoint>& groundPoints, AdjustmentOptions& a, const LogFn& log,
            const ProgressFn& progress, CancelFlag cancel) {
  AdjustmentJob job = JobOf(a);
  const bool ok = RunBundleAdjustment(images, cameras, tracks, groundPoints, job, log, progress, cancel);
  a.stages.clear();
  // Runs on failure too, so the stages recorded before it remain readable next to the error.
  for (const StageRecord& r : job.stages) a.stages.push_back(ResultOf(r, job));
  a.adjustedStrips = job.strips;
  a.gnssSigmaUsed = job.gnssSigmaUsed;
  a.imageSigmaUsed = job.imageSigmaUsed;
  a.notes = job.notes;
  a.error = job.error;
  return ok;
}

// One solve of a copy with the settings of the run's last stage.
bool SolveCopy(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
               std::vector<GroundPoint>& groundPoints, const AdjustmentOptions& last, bool controlRules,
               int* iterations, std::string& error) {
  if (last.stages.empty() || !last.stages.back().snapshot) {
    error = "no adjustment to repeat";
    return false;
  }
  const StageSnapshot& snapshot = *last.stages.back().snapshot;
  AdjustSettings settings = snapshot.settings;
  // The solve adjusts strips in place; working on a local copy leaves the snapshot fit for further
  // repeats.
  std::vector<Strip> strips = snapshot.strips;
  if (snapshot.hasStrips) settings.strips = &strips;
  // The caller can switch rigid strips off but not on: a stage solved without them is repeated
  // without them.
  settings.rigidStrips = settings.rigidStrips && controlRules;
  settings.covariance = false;
  AdjustReport report;
  const bool ok = SolveAdjustment(images, cameras, tracks, groundPoints, settings, report);
  // Written on failure as well; a null pointer means the count is not wanted.
  if (iterations) *iterations = report.iterations;
  if (!ok) error = report.message;
  return ok;
}

}  // namespace

BundleSolver MakeBundleSolver() {
  return [](std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
            std::vector<GroundPoint>& groundPoints, const BundleSolveRequest& request, std::string& error) {
    AdjustSettings s;
    s.imageSigma = 1;
    // With a sigma of 1 the residuals stay in pixels, so the Cauchy weight 1 / (1 + (r / 3)^2)
    // halves the pull of a 3 px residual and leaves a 9 px one a tenth.
    s.cauchyScale = 3;
    s.freeMask = request.freeMask;
    s.useGnss = request.useGnss;
    s.datumImage = request.datumImage;
    s.scaleImage = request.scaleImage;
    s.maxIterations = request.maxIterations;
    s.functionTolerance = request.functionTolerance;
    s.trackEnabled = request.trackEnabled;
    s.threads = request.threads;
    // A raised flag ends the solve with false, and "cancelled" then reaches the caller as the
    // error.
    s.cancel = request.cancel;
    AdjustReport report;
    const bool ok = SolveAdjustment(images, cameras, tracks, groundPoints, s, report);
    if (!ok) error = report.message;
    return ok;
  };
}

// Adjust and SolveCopy are local to this source, so other code reaches them through this table.
void AddAdjustmentStages(AtStages& stages) {
  stages.adjust = Adjust;
  stages.solveCopy = SolveCopy;
  stages.computeImageStatistics = ComputeImageResiduals;
  stages.computeGroundPointValues = EvaluateGroundPoints;
  stages.controlRulesTest = ControlPointsSpreadInPlan;
}

}  // namespace lumetra::at
