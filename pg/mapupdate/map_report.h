#pragma once
// The report of a map diagnosis: report.md, report.html and facts.json in the
// output folder. Study of the map, diagnosis of the height causes with the
// features set aside, the correction and what it is expected to leave.
#include <string>
#include <vector>

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/layer_survey.h"
#include "pg/mapupdate/map_drawing.h"
#include "pg/mapupdate/map_measures.h"

namespace lumetra::mapupdate {

struct ChangedFeature;

struct ReportInput {
  std::string mapPath, modelPath, modelCrs;
  const MapDrawing* drawing = nullptr;
  const LayerSurvey* survey = nullptr;
  SamplingStats stats;
  const std::vector<MapMeasure>* measures = nullptr;
  const std::vector<KnownCause>* knownCauses = nullptr;
  const HeightDiagnosis* diagnosis = nullptr;
  const std::vector<ChangedFeature>* changed = nullptr;
  double cameraHeightM = 0, tieRmsPx = 0, focalMm = 0, focalPx = 0;
};

bool WriteMapUpdateReport(const std::string& folder, const ReportInput& in, std::string* error = nullptr);

}  // namespace lumetra::mapupdate
