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
  bool isIndex = false;
  bool closed = false;  // the last vertex repeats the first
  double length = 0;    // plan length, metres
  std::vector<XY> points;
};

struct ContourParams {
  double interval = 1.0;
  int indexEvery = 5;
  double base = 0;
  double minLength = 5.0;
  double minArea = 4.0;
  double spacingFraction = 0.3;  // of interval / slope
  double maxShift = 0.25;        // metres
  double simplifyTolerance = 0.15;  // 0 or less: no thinning
  int smoothPasses = 0;  // neighbour averaging over each line, held near the thinned line
  bool drawOnExtrapolated = false;
  // Counts the places where lines of different levels cross (the contours
  // tool turns it off).
  bool checkCrossings = true;
  // Lines no contour segment may cross (break lines); only x and y count.
  std::vector<std::vector<XYZ>> barriers;
  // Cut the lines to this box (metres).
  bool clipToBox = false;
  double boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;
  std::function<void(float fraction, const char* stage)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct ContourStats {
  int levels = 0;
  double minZ = 0, maxZ = 0;  // of the cells taking part
  size_t tracedLines = 0;     // lines after chaining and clipping
  size_t tracedVertices = 0;
  double tracedLength = 0;
  size_t droppedLines = 0;
  size_t keptLines = 0;
  size_t indexLines = 0;
  size_t keptVertices = 0;
  double keptLength = 0;  // metres
  double medianTolerance = 0;
  double maxShiftApplied = 0;  // largest distance of a smoothed vertex from the thinned line
  size_t skippedExtrapolated = 0;  // cells
  size_t skippedSquares = 0;       // a corner without height or extrapolated
  size_t refusedSegments = 0;      // segments that would cross a barrier
  bool cancelled = false;
  size_t crossings = 0;  // between lines of different levels
  std::vector<XY> crossingPoints;                      // the first 32
  std::vector<std::array<double, 2>> crossingLevels;  // the two levels of each
  double traceMs = 0;
  double finishMs = 0;
  double crossingMs = 0;
};

// The proper crossing of segments p1p2 and q1q2: touching, collinear and end
// point contacts do not count. The crossing point goes into at.
bool SegmentsCross(const XY& p1, const XY& p2, const XY& q1, const XY& q2, XY* at);

// Clears the outputs; false with the reason on an unusable raster or an
// interval not above zero. A stop request ends the run early with true,
// stats.cancelled set and the lines finished so far.
bool TraceContours(const GroundDtmRaster& raster, const ContourParams& params, std::vector<ContourLine>& lines,
                   ContourStats& stats, std::string& error);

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
