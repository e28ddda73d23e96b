#pragma once
// How far a height product departs from a reference surface: both brought onto
// one common grid in the product's system, the differences (product minus
// reference) summarised over all cells and per kind of surface (flat, slopes,
// edges), the horizontal shift that fits the two best, and the grid of the
// differences; and the files of one comparison (difference.tif, report.json,
// report.html).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::dense {

struct SurfaceSource {
  std::string path;
  std::string crs;
  bool heightsAboveSea = false;
  std::string label;
};

// North-up; -32767 for no value (a height counts above -32766).
struct SurfaceGrid {
  int32_t cols = 0, rows = 0;
  std::array<double, 6> transform{0, 1, 0, 0, 0, -1};
  std::vector<float> heights;
  std::string crs;
};

struct CompareSettings {
  double cell = 0;
  int32_t shiftRadius = 6;
  double flatGradient = 0.15;
  double edgeStep = 1.5;
  std::vector<std::array<double, 2>> area;
};

struct ErrorStats {
  int64_t cells = 0;
  double mean = 0, median = 0, stddev = 0, rmse = 0, nmad = 0, le68 = 0, le90 = 0, le95 = 0;
  double within05 = 0, within1 = 0, within2 = 0, shape1 = 0, min = 0, max = 0;
};

struct CompareResult {
  std::string productName, referenceName;
  double cell = 0;
  int64_t referenceCells = 0;
  double completeness = 0;
  ErrorStats all, flat, slopes, edges;
  double shiftEast = 0, shiftNorth = 0;
  ErrorStats after;
  double geoidMin = 0, geoidMax = 0;
  std::vector<int64_t> histogramCounts;
  double histogramMin = -5.0, histogramStep = 0.1;
  SurfaceGrid difference;
  std::string notes;
  int32_t gridCols = 0, gridRows = 0;
  bool reprojected = false, systemUnknown = false, shiftAtEdge = false;
};

// fraction 0..1 and a phase text; false asks the work to stop.
using CompareProgress = std::function<bool(double, const char*)>;

bool LoadRaster(const SurfaceSource& source, SurfaceGrid& grid, std::string* error);
bool LoadSurface(const SurfaceSource& source, double cell, SurfaceGrid& grid, const CompareProgress& progress,
                 std::string* error);
bool CompareSurfaces(const SurfaceGrid& product, bool productAboveSea, const SurfaceGrid& reference,
                     bool referenceAboveSea, const CompareSettings& settings, CompareResult& result,
                     const CompareProgress& progress, std::string* error);

ErrorStats ComputeErrorStats(std::vector<float> d);
void FillLinearErrors(ErrorStats& s, const std::vector<float>& d);
double Percentile(std::vector<double> values, double p);
double ParabolaOffset(double a, double b, double c);
std::optional<double> SampleGrid(const SurfaceGrid& g, double x, double y, double radius);

// The statistics table of the comparison report: one column per surface
// class (all, flat, slopes, edges), one row per statistic.
struct ComparisonTable {
  std::ostream& html;
  std::array<const ErrorStats*, 4> columns;
  bool decimalComma = false;  // every report language but English
  // One row: "-" in a column without cells, else the value with its decimals
  // and unit. The label is written as it is (it comes from the report's own texts).
  std::ostream& ComparisonStatRow(const std::string& label, double (*statistic)(const ErrorStats&), int decimals,
                                  const char* unit);
};

// The value in fixed notation with that many decimals; "," for "." when asked.
std::string FormatNumber(double value, int decimals, bool decimalComma);
// The colour scale of the difference picture: three NMAD rounded up to half a
// metre, at least 1 m.
double DifferenceScale(double nmad);
// The histogram of the differences as an SVG element, blue below 0, red above.
std::string HistogramSvg(const CompareResult& result);
// The grid as a picture of at most maxSize pixels a side (one cell per pixel,
// every step-th): white at 0, red from +scale, blue from -scale, grey without
// a value. False when nothing could be written.
bool WriteDifferencePng(const SurfaceGrid& grid, double scale, const std::string& path, int maxSize);

// "difference.tif", "difference.png", "report.json" and "report.html" (in the
// language's own texts) in the folder.
bool WriteComparisonReport(const std::string& folder, const CompareResult& result, const std::string& language,
                           std::string* error);

}  // namespace lumetra::dense
