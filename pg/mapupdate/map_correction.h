#pragma once
// A map's correction: the height part (the chosen explanation of the height
// differences) and the plan part (a translation or affine transform fitted to
// collimated points), its file correction.json, and its application to the
// vertices of a map in either direction.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/map_drawing.h"

namespace lumetra::mapupdate {

struct HeightCorrection {
  bool valid = false;
  std::string label;
  uint32_t terms = 0;
  std::vector<double> raw;
  double x0 = 0, y0 = 0, halfSize = 1.0, zMean = 0;
  std::string known;
  double predictedSigma = 0;
  double practical = 0;
};

struct PlanPoint {
  std::string id;
  double xMap = 0, yMap = 0, xTrue = 0, yTrue = 0;
  bool check = false;
  double residual = 0;
};

struct PlanCorrection {
  bool valid = false;
  std::string kind;
  std::array<double, 6> a{0, 1, 0, 0, 0, 1};
  double cx = 0, cy = 0;
  double rms = 0, checkRms = 0;
  std::vector<PlanPoint> points;
  std::string note;

  std::array<double, 2> Forward(double x, double y) const;
  std::array<double, 2> Inverse(double x, double y) const;
};

struct MapCorrection {
  std::string map, model, crs;
  HeightCorrection height;
  PlanCorrection plan;
};

bool WriteMapCorrection(const std::string& path, const MapCorrection& c, std::string* error = nullptr);
bool ReadMapCorrection(const std::string& path, MapCorrection& out, std::string* error = nullptr);
std::vector<PlanPoint> ReadPlanPoints(const std::string& path, std::string* error = nullptr);

PlanCorrection FitPlanCorrection(std::vector<PlanPoint> points);
// The coefficients a0 to a5 fitted on the points at `use` about the centre
// (cx, cy): a translation below three points, else affine by least squares.
std::array<double, 6> FitPlanTransform(const std::vector<PlanPoint>& points, const std::vector<size_t>& use,
                                       double cx, double cy);
// Plan distance between the corrected map position of the point and its true one.
double PlanResidual(const PlanCorrection& plan, const PlanPoint& point);
std::string CorrectionLabel(std::string label);
HeightCorrection MakeHeightCorrection(const HeightDiagnosis& d, const std::vector<KnownCause>& known,
                                      double tolerance);
double HeightCorrectionAt(const HeightCorrection& h, double x, double y, double z, double knownValue);

using KnownCauseFunction = std::function<bool(const std::vector<MapPoint>&, std::vector<double>&)>;
bool ApplyMapCorrection(MapDrawing& drawing, const MapCorrection& c, bool toMap, const KnownCauseFunction& known,
                        std::string* error = nullptr);

}  // namespace lumetra::mapupdate
