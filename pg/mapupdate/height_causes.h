#pragma once
// Why the map's heights differ from the surface model: the cause terms
// (constant, tilt, height-proportional, dome, local deformation, contour
// generalisation), the robust fit they share, and the search that ranks every
// combination with and without the known height-datum causes and picks the
// simplest explanation that is as good as the best.
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/median.h"
#include "pg/mapupdate/map_measures.h"

namespace lumetra::mapupdate {

enum CauseTerms : uint32_t {
  Constant = 1,
  Tilt = 2,
  Focal = 4,
  Dome = 8,
  LocalDeformation = 16,
  Generalisation = 32,
};

struct ModelFrame {
  double x0 = 0, y0 = 0, halfSize = 1, zMean = 0;
};

struct CauseFit {
  std::vector<double> coefficients;
  Eigen::MatrixXd covariance;
  std::vector<double> residuals;
  std::vector<double> weights;
  double cost = 0;
  double weightSum = 0;
  bool ok = false;
};

struct TermValue {
  std::string name;
  double value = 0;
  double sigma = 0;
};

int TermCount(uint32_t terms);
void TermRow(const ModelFrame& frame, uint32_t terms, double x, double y, double mapZ, double curv, double* row);
CauseFit FitCauses(const std::vector<MapMeasure>& measures, const std::vector<size_t>& indexes,
                   const std::vector<double>& sigmas, const std::vector<double>* knownValues, uint32_t terms,
                   const ModelFrame& frame, int planColumns, const std::vector<double>* target);
std::vector<TermValue> DescribeTerms(const CauseFit& fit, uint32_t terms, const ModelFrame& frame,
                                     const std::vector<MapMeasure>& measures, const std::vector<size_t>& indexes);
std::string TermsLabel(uint32_t terms);
double EvaluateHeightModel(const ModelFrame& frame, uint32_t terms, const std::vector<double>& raw, bool hasKnown,
                           double x, double y, double mapZ, double knownValue);
using base::UpperMedian;
using base::RobustSigma;
double TukeyWeight(double u);

struct KnownCause {
  std::string name;
  std::vector<double> values;
};

struct CauseCandidate {
  std::string label;
  int knownIndex = -1;
  uint32_t terms = 0;
  int params = 0;
  double criterion = 1e300;
  double residualSigma = 0;
  int used = 0;
  bool valid = false;
  std::vector<TermValue> termValues;
  std::vector<double> raw;
};

struct CauseSearchOptions {
  std::array<double, 3> sigmaByClass{1.0, 0.5, 0.5};
  double sigmaPlan = 1.0;
  double checkFraction = 0.2;
  double tolerance = 0;
  bool allowLocalDeformation = false;
  std::function<void(int, int)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

// The plan shift estimated in one quarter of the block.
struct QuadrantShift {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double dx = 0, dy = 0;
  double sigmaMax = 0, sigmaMin = 0;
  int count = 0;
};

struct HeightDiagnosis {
  std::string error;
  std::vector<CauseCandidate> candidates;
  int chosen = -1;
  std::vector<double> residuals;
  std::vector<uint8_t> outliers;
  std::array<double, 3> classSigma{0, 0, 0};
  std::array<int, 3> classCount{0, 0, 0};
  double spreadBefore = 0, medianBefore = 0;
  double tolerance = 0;
  bool withinTolerance = false;
  double moranI = 0, moranZ = 0;
  bool residualStructure = false;
  double checkBefore = 0, checkAfter = 0;
  int checkCount = 0;
  bool planEstimated = false;
  double shiftX = 0, shiftY = 0;
  double shiftSigmaMax = 0, shiftSigmaMin = 0, shiftSigmaAngle = 0;
  bool flatTerrain = false;
  double medianSlope = 0;
  bool shiftSignificant = false;
  std::vector<QuadrantShift> quadrants;
  std::string planText;
  std::string heightText;
  double x0 = 0, y0 = 0, halfSize = 1, zMean = 0;
};

// The class whose precision stands for the map: contours when there are enough.
int ReferenceClass(const std::array<int, 3>& classCount);

HeightDiagnosis DiagnoseHeights(const std::vector<MapMeasure>& measures, const std::vector<KnownCause>& known,
                                const CauseSearchOptions& options);
const char* PointClassName(int cls);

// Moran's I of cell values over the given pairs of neighbouring cells.
double MoranIndex(const std::vector<double>& values, const std::vector<std::pair<size_t, size_t>>& pairs);
struct ShiftEllipse {
  double sigmaMax = 0, sigmaMin = 0, angleDeg = 0;
};
// Semi-axes and direction (degrees counter-clockwise from east) of a 2 x 2 covariance.
ShiftEllipse ErrorEllipse(const Eigen::Matrix2d& c);
// One of eight Italian compass names for a direction counter-clockwise from east.
const char* ShiftDirectionName(double angleDeg);
// Whether the residuals keep a spatial pattern (Moran's I on a 12 x 12 grid with
// a permutation test) and how far the drawing is displaced in plan, for the
// whole block and each quarter; fills the fields of the diagnosis.
void ResidualStructureAndPlanShift(const std::vector<MapMeasure>& measures, const std::vector<double>& sigmas,
                                   const std::vector<double>* knownValues, uint32_t terms, const ModelFrame& frame,
                                   double sigmaPlan, HeightDiagnosis& d);
// The Italian sentence on the plan shift from its test figures; sets flatTerrain
// and shiftSignificant from the diagnosis's slope and ellipse.
void PlanShiftVerdict(HeightDiagnosis& d, double chi2, double magnitude, double sigmaPlan);

}  // namespace lumetra::mapupdate
