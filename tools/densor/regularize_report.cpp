/*
 * Copies the figures of the regularised surface and of the cloud snap into the dense report, then
 * builds the JSON from the report alone. Both Keep functions should therefore have run before
 * RegularizeReportJson is called.
 */
#include "tools/densor/regularize_report.h"

namespace lumetra::dense {

void KeepRegularisation(DenseReport& report, const RegularizedSurface& s) {
  report.regularizeRan = true;
  report.dsmNoise = s.noise;
  report.planeLimit = s.threshold;
  // Windows 0 to 2 hold the plane cells from large to small and window 3 the median cells; the
  // JSON keeps that order.
  report.cellsLargePlanes = s.cellsByWindow[0];
  report.cellsMediumPlanes = s.cellsByWindow[1];
  report.cellsSmallPlanes = s.cellsByWindow[2];
  report.regularizeValidCells = s.validCells;
  report.medianShare = s.validCells > 0 ? static_cast<double>(s.cellsByWindow[3]) / s.validCells : 0.0;
  report.regularizeMedianCells = s.cellsByWindow[3];
}

void KeepCloudSnap(DenseReport& report, const CloudSnapStats& snap) {
  // The one field that is added to instead of set, so a second call with the same snap would count
  // its change twice: 4 synthetic and 2 removed add 2 points each time.
  report.points += snap.synthetic - snap.removed;
  report.cloudDispersion = snap.pointNoise;
  report.cloudTolerance = snap.tolerance;
  report.pointsOnSurfaces = snap.snapped;
  report.facadePoints = snap.facade;
  report.fogRemoved = snap.removed;
  report.surfaceAdded = snap.synthetic;
  report.cloudSnapPoints = snap.points;
}

nlohmann::json RegularizeReportJson(const DenseReport& r) {
  // Dividing by 1 for an empty model avoids 0 / 0, a NaN that the JSON library would write as
  // null.
  const double n = r.regularizeValidCells < 1 ? 1.0 : static_cast<double>(r.regularizeValidCells);
  nlohmann::json j = {{"noise", r.dsmNoise},
                      {"threshold", r.planeLimit},
                      {"planeFraction", {r.cellsLargePlanes / n, r.cellsMediumPlanes / n, r.cellsSmallPlanes / n}},
                      {"medianFraction", r.regularizeMedianCells / n}};
  j["cloud"] = {{"points", r.cloudSnapPoints},   {"snapped", r.pointsOnSurfaces},
                {"facade", r.facadePoints},      {"removed", r.fogRemoved},
                {"synthetic", r.surfaceAdded},   {"pointNoise", r.cloudDispersion},
                {"tolerance", r.cloudTolerance}};
  return j;
}

std::string ReportJsonText(const nlohmann::json& report) {
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumetra::dense
