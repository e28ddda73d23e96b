#pragma once
// The report of a map diagnosis: report.html, report.md with its plates as PNG
// files beside it, and facts.json (every figure the report computed) in the
// output folder. A summary, the study of the map and its measures, the
// diagnosis of the height causes, the solutions with the predicted result, and
// what remains to be done.
#include <string>
#include <vector>

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/layer_survey.h"
#include "pg/mapupdate/map_drawing.h"
#include "pg/mapupdate/map_measures.h"

namespace lumetra::mapupdate {

struct ReportInput {
  std::string mapPath, modelPath, modelCrs;
  const MapDrawing* drawing = nullptr;
  const LayerSurvey* survey = nullptr;
  SamplingStats stats;
  const std::vector<MapMeasure>* measures = nullptr;
  const std::vector<KnownCause>* knownCauses = nullptr;
  const HeightDiagnosis* diagnosis = nullptr;
  double cameraHeightM = 0, tieRmsPx = 0, focalMm = 0, focalPx = 0;
};

// The caller keeps everything the input points to alive during the call. False
// with "rapporto: dati mancanti" and nothing written when drawing, survey,
// measures or diagnosis is missing. Every file is attempted; when one could not
// be written (a full disk, a folder refused), false with "non scrivibile:
// <path> (<cause>)" for the first of them, the others left as written.
// Otherwise true. The folder must exist.
bool WriteMapUpdateReport(const std::string& folder, const ReportInput& in, std::string* error = nullptr);

}  // namespace lumetra::mapupdate
