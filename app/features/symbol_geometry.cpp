/*
 * Builds, writes, reads and rescales small line-and-circle symbols centred on the origin.
 * StudioSymbolGeometry assembles the built-in shapes from shared stroke helpers.
 * FormatSymbolGeometry turns a geometry into one line of text, and ParseSymbolGeometry reads that
 * text back. NormalizeSymbolGeometry brings a drawing of another size to the half-unit reach of
 * the built-ins, and AppendArcChords supplies straight pieces for arcs, since the record holds
 * only segments and circles. The functions keep no state between calls apart from constant tables.
 */
#include "app/features/symbol_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace alventokits::dressing {
namespace {

const char* const kNames[] = {"dot",      "cross",  "x",        "circle",  "circle_cross",
                              "circle_x", "square", "square_x", "triangle"};

// 0.5 * cos 45°. A stroke end at (kH, kH) lies 0.5 from the origin, so the strokes of AddX end on
// the circle of radius 0.5 that circle_x adds.
constexpr double kH = 0.3535533905932738;
// 0.5 * cos 30°. With y = -0.25 it puts the lower triangle corners 0.5 from the origin, as far as
// the top corner at (0, 0.5).
constexpr double kS = 0.4330127018922193;

void AddCross(SymbolGeometry& g) {
  g.segments.push_back({-0.5, 0, 0.5, 0});
  g.segments.push_back({0, -0.5, 0, 0.5});
}
void AddX(SymbolGeometry& g) {
  g.segments.push_back({-kH, -kH, kH, kH});
  g.segments.push_back({-kH, kH, kH, -kH});
}
void AddSquare(SymbolGeometry& g) {
  g.segments.push_back({-0.5, -0.5, 0.5, -0.5});
  g.segments.push_back({0.5, -0.5, 0.5, 0.5});
  g.segments.push_back({0.5, 0.5, -0.5, 0.5});
  g.segments.push_back({-0.5, 0.5, -0.5, -0.5});
}

std::string Num(double v) {
  // Values that would round to zero at six decimals become a plain "0", so -1e-9 does not appear
  // as "-1e-09". The negated comparison is also true for NaN, and the isnan test sends NaN on to
  // snprintf.
  if (!(std::fabs(v) >= 5e-7) && !std::isnan(v)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

const std::vector<int>& StudioSymbols() {
  static const std::vector<int> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  return ids;
}

std::string StudioSymbolName(int id) {
  // Also guards the index into kNames, which has entries for 0 to 8 only.
  if (id < 0 || id > 8) return "circle_x";
  return kNames[id];
}

std::optional<int> FindStudioSymbol(const std::string& name) {
  std::string n = name;
  for (char& c : n) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-' || c == ' ') c = '_';
  }
  // An alias outside kNames, so it has to be tested before the table search.
  if (n == "plus") return kCross;
  for (int i = 0; i < 9; ++i)
    if (n == kNames[i]) return i;
  return std::nullopt;
}

SymbolGeometry StudioSymbolGeometry(int id) {
  SymbolGeometry g;
  switch (id) {
    case kCross: AddCross(g); break;
    case kX: AddX(g); break;
    case kCircle: g.circles.push_back({0, 0, 0.5}); break;
    case kCircleCross: AddCross(g); g.circles.push_back({0, 0, 0.5}); break;
    case kCircleX: AddX(g); g.circles.push_back({0, 0, 0.5}); break;
    case kSquare: AddSquare(g); break;
    // The diagonals run to the corners at 0.5; strokes from AddX would stop at about 0.354, short
    // of them.
    case kSquareX:
      AddSquare(g);
      g.segments.push_back({-0.5, -0.5, 0.5, 0.5});
      g.segments.push_back({-0.5, 0.5, 0.5, -0.5});
      break;
    case kTriangle:
      g.segments.push_back({0, 0.5, -kS, -0.25});
      g.segments.push_back({-kS, -0.25, kS, -0.25});
      g.segments.push_back({kS, -0.25, 0, 0.5});
      break;
    default: break;
  }
  return g;
}

std::string FormatSymbolGeometry(const SymbolGeometry& g) {
  std::string out;
  auto sep = [&] {
    // Runs before each item, so the first gets no separator and the text never ends in ';'.
    if (!out.empty()) out += ';';
  };
  for (const auto& s : g.segments) {
    sep();
    out += "L " + Num(s.x1) + " " + Num(s.y1) + " " + Num(s.x2) + " " + Num(s.y2);
  }
  for (const auto& c : g.circles) {
    sep();
    out += "C " + Num(c.cx) + " " + Num(c.cy) + " " + Num(c.r);
  }
  return out;
}

bool ParseSymbolGeometry(const std::string& text, SymbolGeometry& out, std::string& error) {
  error.clear();
  if (text.empty()) {
    error = "geometry is empty";
    return false;
  }
  // Items collect in a local record, so an error in a late item cannot leave half a geometry in
  // the caller's object.
  SymbolGeometry read;
  size_t start = 0;
  // Blank pieces advance the number too: in ";X 1" the faulty piece is reported as item 2.
  for (int item = 1;; ++item) {
    size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::istringstream in(piece);
    // Keeps '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    std::string word;
    if (in >> word) {
      const std::string n = std::to_string(item);
      if (word == "L" || word == "l") {
        SymbolSegment s;
        // Only the first four numbers are read; further text in the piece is ignored.
        if (!(in >> s.x1 >> s.y1 >> s.x2 >> s.y2)) {
          error = "geometry item " + n + ": a segment needs four numbers";
          return false;
        }
        read.segments.push_back(s);
      } else if (word == "C" || word == "c") {
        SymbolCircle c;
        if (!(in >> c.cx >> c.cy >> c.r) || !(c.r > 0)) {
          error = "geometry item " + n + ": a circle needs a centre and a radius above 0";
          return false;
        }
        read.circles.push_back(c);
      } else {
        error = "geometry item " + n + ": unknown kind " + word + " (L or C)";
        return false;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (read.Empty()) {
    error = "geometry is empty";
    return false;
  }
  out = std::move(read);
  return true;
}

bool NormalizeSymbolGeometry(const SymbolGeometry& g, SymbolGeometry& out, double& extent) {
  // b is the farthest reach from the origin along either axis, not half the drawing's width. A
  // circle at (1, 0) with radius 1 reaches 2, so k = 0.25, the radius becomes 0.25 and extent is
  // 4.
  double b = 0;
  for (const auto& s : g.segments)
    for (double v : {s.x1, s.y1, s.x2, s.y2}) b = std::max(b, std::fabs(v));
  for (const auto& c : g.circles) {
    b = std::max(b, std::fabs(c.cx) + c.r);
    b = std::max(b, std::fabs(c.cy) + c.r);
  }
  // NaN compares false everywhere, so test finiteness of every input as well.
  bool finite = std::isfinite(b);
  for (const auto& s : g.segments)
    finite = finite && std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2);
  for (const auto& c : g.circles)
    finite = finite && std::isfinite(c.cx) && std::isfinite(c.cy) && std::isfinite(c.r);
  // The lower bound keeps the division below away from zero, for instance when every segment is a
  // point at the origin.
  if (!finite || !(b > 1e-12)) return false;
  const double k = 1.0 / (2 * b);
  // Scaling a copy lets the caller pass the same object as g and out.
  SymbolGeometry n = g;
  for (auto& s : n.segments) {
    s.x1 *= k; s.y1 *= k; s.x2 *= k; s.y2 *= k;
  }
  for (auto& c : n.circles) {
    c.cx *= k; c.cy *= k; c.r *= k;
  }
  out = std::move(n);
  extent = 2 * b;
  return true;
}

void AppendArcChords(std::vector<SymbolSegment>& segments, double cx, double cy, double r,
                     double start, double sweep) {
  if (!(r > 0) || sweep == 0 || !std::isfinite(sweep)) return;
  // Turns beyond the first draw nothing new: a sweep of a hostile file is
  // kept to one turn, so its chords stay a handful.
  sweep = std::clamp(sweep, -360.0, 360.0);
  // 360 degrees gives 24 chords, -90 gives 6, and 10 gives 1, raised to 2. The clamp has to come
  // first, because converting a huge quotient to int is undefined.
  int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / 15.0)));
  const double deg = M_PI / 180.0;
  auto at = [&](int i, double& x, double& y) {
    // Each angle is computed from start, not added up, so a chord begins exactly where the
    // previous one ended. A negative sweep runs clockwise.
    const double a = (start + i * sweep / n) * deg;
    x = cx + r * std::cos(a);
    y = cy + r * std::sin(a);
  };
  for (int i = 1; i <= n; ++i) {
    SymbolSegment s;
    at(i - 1, s.x1, s.y1);
    at(i, s.x2, s.y2);
    segments.push_back(s);
  }
}

}  // namespace alventokits::dressing
