#pragma once
// Point symbols: the geometry record, the nine built-in studio symbols, the
// one-line geometry text that catalogues store, and normalisation of a
// block's drawing into symbol units (a size-1 symbol fills -0.5..0.5).
#include <optional>
#include <string>
#include <vector>

namespace alventokits::dressing {

struct SymbolSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct SymbolCircle {
  double cx = 0, cy = 0, r = 0;
};

struct SymbolGeometry {
  std::vector<SymbolSegment> segments;
  std::vector<SymbolCircle> circles;
  bool Empty() const { return segments.empty() && circles.empty(); }
};

// A named geometry; blocks read from drawings travel in this form.
struct StudioBlock {
  std::string name;
  SymbolGeometry geometry;
};

// Built-in symbol ids: 0 dot (no symbol block), 1 cross, 2 x, 3 circle,
// 4 circle_cross, 5 circle_x, 6 square, 7 square_x, 8 triangle.
enum StudioSymbol : int {
  kDot = 0, kCross, kX, kCircle, kCircleCross, kCircleX, kSquare, kSquareX, kTriangle
};

// The nine ids in the order editors list them.
const std::vector<int>& StudioSymbols();
// Name of an id; an id outside the table gives "circle_x".
std::string StudioSymbolName(int id);
// Id of a name: ASCII case ignored, "-" and " " read as "_", "plus" is cross.
std::optional<int> FindStudioSymbol(const std::string& name);
// Geometry of a built-in symbol; dot and ids outside 1..8 give an empty one.
SymbolGeometry StudioSymbolGeometry(int id);

// "L x1 y1 x2 y2;...;C cx cy r", numbers as "%.6g", tiny values as 0.
std::string FormatSymbolGeometry(const SymbolGeometry& geometry);
// Reads a geometry text; on failure `out` is untouched and `error` says why.
bool ParseSymbolGeometry(const std::string& text, SymbolGeometry& out, std::string& error);
// Scales about the origin so the farthest extent is 0.5; `extent` is the
// original full size. Fails (writing nothing) for a degenerate geometry.
bool NormalizeSymbolGeometry(const SymbolGeometry& geometry, SymbolGeometry& out, double& extent);
// Appends chords of an arc (angles in degrees, at most 15 degrees each, at least 2).
void AppendArcChords(std::vector<SymbolSegment>& segments, double cx, double cy, double r,
                     double startDeg, double sweepDeg);

}  // namespace alventokits::dressing
