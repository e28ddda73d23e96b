// The figures of the triangulation report, each one SVG text.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/trianor/run.h"

namespace lumetra::at {

struct BarItem {
  std::string label;
  double value = 0;
};

// One tie-point observation's residual: projected minus observed.
struct ImageResidual {
  int image = -1;
  double x = 0, y = 0, dx = 0, dy = 0;
};

std::string BarChart(const std::vector<BarItem>& items, const std::string& xTitle, const std::string& yTitle,
                     const std::string& colour);
std::string HistogramChart(const std::vector<double>& values, double xMax, int bins, const std::string& xTitle,
                           const std::string& yTitle, const std::string& colour, int xDecimals);
std::string RadialDistortionChart(const AtCamera& camera);
// Empty when no valid tie point; `histogram` counts cells by the images that see them (11: 11 or more).
std::string CoverageChart(const AtRun& run, std::array<long, 12>& histogram);
std::string BlockPlanChart(const AtRun& run, double* arrowScale);
std::string CellResidualChart(const AtCamera& camera, const std::vector<ImageResidual>& residuals,
                              const std::vector<AtImage>& images, int cameraIndex, double* largestMean);
std::string ImageSeriesChart(const std::vector<std::vector<double>>& series, const std::vector<std::string>& colours,
                             const std::vector<std::string>& names, const std::string& yTitle, bool symmetric);
std::vector<ImageResidual> CollectImageResiduals(const AtRun& run);

}  // namespace lumetra::at
