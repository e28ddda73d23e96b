#pragma once
// The worker side of the map update: the diagnosis of an existing map (DXF)
// against a new surface model (GeoTIFF), with its report, correction file and
// table of measures; and the application of a correction to a drawing.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "pg/mapupdate/geoid_causes.h"
#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/layer_survey.h"
#include "pg/mapupdate/map_correction.h"
#include "pg/mapupdate/map_measures.h"

namespace lumetra::mapupdate {

enum JobPhase : int32_t { ReadMap = 0, ReadModel = 1, Measure = 2, Geoid = 3, Diagnose = 4, Report = 5, Apply = 6,
                          Verify = 7 };

enum JobStatus : int32_t {
  Ok = 0,
  Cancelled = 1,
  MapUnreadable = 2,
  ModelUnreadable = 3,
  TooFewMeasures = 4,
  CorrectionUnreadable = 5,
  CorrectionNotComputable = 6,
  WriteFailed = 7,
};

using PipelineProgress = std::function<void(JobPhase, int, int)>;

struct DiagnoseInput {
  std::string mapPath, dsmPath, crs, outDir, mapOriginalPath;
  double cameraHeightM = 0, focalMm = 0, focalPx = 0, tieRmsPx = 0;
  std::vector<GeoidGrid> geoidGrids;  // named grids whose differences are offered as causes
  bool useEgm2008 = false;
  bool allowLocalDeformation = false;
  std::string language = "en";
  PipelineProgress progress;
  const std::atomic<bool>* cancel = nullptr;
};

// A feature of the map whose measures the diagnosis set aside: the map there
// no longer matches the ground (a changed area, or a feature drawn wrong).
struct ChangedFeature {
  int feature = 0;  // 1-based, as in the measures
  std::string layer;
  int measures = 0;
  double medianDz = 0;
  double x = 0, y = 0;  // first outlying measure
};

struct DiagnoseResult {
  JobStatus status = Ok;
  std::string error;
  std::string reportHtmlPath, reportMdPath, correctionPath, factsPath;
  LayerSurvey layers;
  SamplingStats sampling;
  std::string heightText, chosenLabel, planText;
  bool planShiftSignificant = false;
  double beforeTypical = 0, afterPlanTypical = 0, mapPrecision = 0;
  bool systematicErrors = false;
  int outliers = 0;
  std::vector<ChangedFeature> changedFeatures;
};

struct ApplyInput {
  std::string correctionPath, drawingPath, outputPath;
  bool toTrueSystem = true;
  std::string pointsPath, checkDsmPath, outDir;
  std::string language = "en";
  PipelineProgress progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct ApplyResult {
  JobStatus status = Ok;
  std::string error;
  std::string reportPath;
  int written = 0;
  bool checked = false, confirmed = false;
  double correctionLeft = 0, residual = 0, predictedResidual = 0, predictedBound = 0;
  std::string planNote;
};

DiagnoseResult RunDiagnose(const DiagnoseInput& in);

// Takes the budget figures of a diagnosis from its facts file into r. A file
// or budget that is absent leaves r as it is; a member of the wrong type keeps
// its default, the others are still read, and the answer is false with the
// first such member named in *error.
bool ReadFactsBudget(const std::string& path, DiagnoseResult& r, std::string* error);
ApplyResult RunApply(const ApplyInput& in);

// The value with exactly that many decimals and the report language's
// separator; a value that rounds to zero keeps its sign.
std::string FormatFixed(double value, int decimals);
// One line on the plan part of a correction: its kind, the points it was
// fitted from and the check points, each with its misfit.
std::string PlanSummaryText(const PlanCorrection& plan);

}  // namespace lumetra::mapupdate
