#pragma once
// The charts of the map-update report, written as SVG with fixed pixel
// layouts: a density scatter of one value against another, a plan picture of
// a value per measure (or of where measures were set aside), the histogram of
// the differences before and after against the map's tolerance, and the
// diverging colour scale. The raster pictures go into the SVG as PNG data and
// beside the Markdown report as PNG files. With the small statistics that size
// the charts.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/map_measures.h"
#include "pg/mapupdate/report_language.h"

namespace lumetra::mapupdate {

struct RgbaImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows from the top, red, green, blue, alpha
};

// PNG file bytes: signature, IHDR, one IDAT (zlib level 6), IEND.
std::vector<uint8_t> EncodePngRgba(const RgbaImage& image);
void WritePngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);
void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value);

struct ReportFigure {
  std::string svg;
  std::vector<uint8_t> png;
  std::string fileName;  // set when the figure becomes a plate of the report
  std::string caption;
};

// Takes a measure index; true with the value when the measure is drawn.
using ValueSource = std::function<bool(uint64_t index, double* value)>;


ReportFigure DensityScatterChart(const std::vector<double>& xs, const std::vector<double>& ys, double xMin,
                                 double xMax, double yMin, double yMax, const std::string& xLabel,
                                 const std::string& yLabel, bool drawLine, double lineIntercept, double lineSlope,
                                 const std::string& lineLabel, bool drawMedians);
// box: lowest x, lowest y, highest x, highest y.
ReportFigure PlanValueMap(const std::vector<MapMeasure>& measures, const std::array<double, 4>& box,
                          const ValueSource& source, double range, const std::string& unit, bool coverageMode);
std::string ToleranceChart(const std::vector<double>& before, const std::vector<double>& after, double halfRange,
                           double tolerance, const std::string& beforeLegend, const std::string& afterLegend);
// Arrows of the plan shift of each quarter with 30 measures or more, to scale
// among them; box: lowest x, lowest y, highest x, highest y.
std::string QuadrantShiftChart(const HeightDiagnosis& diagnosis, const std::array<double, 4>& box);
std::string DivergingLegend(int x0, int y0, int width, double range, const std::string& unit);

double PercentileOf(std::vector<double> values, double q);
double RobustSigmaAboutZero(std::vector<double> values);
double NiceHalfRange(std::vector<double> values);
double PercentWithinTwoTolerances(bool usePlan, const std::vector<double>& withPlan,
                                  const std::vector<double>& heightsOnly, double tolerance);
std::vector<double> HistogramShares(const std::vector<double>& values, double range);

}  // namespace lumetra::mapupdate
