#pragma once
// Contour lines of a ground model: the tracer (marching squares between cell
// centres, chained into polylines, thinned without letting neighbouring levels
// cross), the Gaussian smoothing that runs before it, the cut to an area
// polygon, the gaps left for the elevation labels, and the starting values the
// contour panel proposes for a terrain.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::terrain {

using XY = std::array<double, 2>;
using XYZ = std::array<double, 3>;

struct ContourLine {
  double level = 0;
  bool index = false;
  bool closed = false;  // the last vertex repeats the first
  double length = 0;    // plan length, metres
  std::vector<XY> points;
};

struct ContourClipBox {
  bool on = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct ContourTraceParams {
  double interval = 1.0;
  int indexEvery = 5;
  double base = 0;
  double minLength = 5.0;
  double minClosedArea = 4.0;
  double crossingGuardFraction = 0.3;  // of interval / slope
  double crossingGuardMax = 0.25;      // metres
  double weed = 0.15;
  bool drawOnExtrapolated = false;
  ContourClipBox clip;
  std::function<void(float fraction, const char* stage)> progress;
  const std::atomic<bool>* stop = nullptr;
};

struct ContourTraceStats {
  int levels = 0;
  size_t fragments = 0;
  size_t lines = 0;
  size_t indexLines = 0;
  size_t vertices = 0;
  double totalLength = 0;
  size_t skippedExtrapolated = 0;
  double traceMs = 0;
  double finishMs = 0;
};

// Clears the outputs; false with the reason on an unusable raster, an interval
// not above zero, or a stop request ("cancelled").
bool TraceContours(const GroundDtmRaster& raster, const ContourTraceParams& params, std::vector<ContourLine>& lines,
                   ContourTraceStats& stats, std::string& error);

// Gaussian filter that skips empty cells and never fills them; an unchanged
// copy for sigma <= 0 or below a third of the cell.
GroundDtmRaster SmoothTerrain(const GroundDtmRaster& raster, double sigma, const std::atomic<bool>* cancel);

// Keeps the runs of vertices inside the polygon (even-odd), as open lines.
void ClipContoursToPolygon(std::vector<ContourLine>& lines, const std::vector<XY>& polygon);

struct LabelPlacement {
  std::vector<std::vector<XYZ>> pieces;
  bool closed = false;
  std::vector<XYZ> labels;
  double textWidth = 0;
};

LabelPlacement PlaceContourLabels(const std::vector<XYZ>& vertices, bool closed, size_t textLength,
                                  double labelHeight, double labelSpacing);
XYZ PointAtDistance(const std::vector<XYZ>& vertices, const std::vector<double>& cumulative, double t);

double ProposeContourInterval(const GroundDtmRaster& raster);
int ProposeIndexEvery(double interval);
double ProposeLabelHeight(const GroundDtmRaster& raster);
double ProposeSmoothing(const GroundDtmRaster& raster);
int LabelDecimals(double interval);
int PercentCellsWithHeight(const GroundDtmRaster& raster);

}  // namespace lumetra::terrain
