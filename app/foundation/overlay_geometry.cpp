/*
 * Turns lines, discs, rings and short texts into plain lists of 2D points for drawing as
 * triangles. Lines, filled discs and texts give separate triangles, three points each; a ring
 * gives one triangle strip, so the caller must draw it differently. Text is looked up byte by byte
 * in a table of strokes, and a stroke becomes a thick quad. Nothing is kept between calls, and a
 * size that cannot be drawn gives an empty list.
 */
#include "app/foundation/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// One stroke of a glyph, in glyph units: x 0..1 across, y 0 (baseline) .. 1 (top).
struct Stroke {
  float a0, b0, a1, b1;
};

// Points into the constant stroke tables below and owns nothing; a count of 0 draws nothing.
struct Glyph {
  const Stroke* strokes;
  int count;
};

constexpr Stroke kMinus[] = {{0.15f, 0.5f, 0.85f, 0.5f}};
// A short, steep stroke instead of a single point, so it has a direction and a visible height.
constexpr Stroke kPeriod[] = {{0.46f, 0.08f, 0.54f, 0.22f}};
constexpr Stroke k0[] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}};
constexpr Stroke k1[] = {{0.5f, 0, 0.5f, 1}, {0.25f, 0.8f, 0.5f, 1}};
constexpr Stroke k2[] = {{0, 1, 1, 1}, {1, 1, 1, 0.5f}, {1, 0.5f, 0, 0.5f}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}};
constexpr Stroke k3[] = {{0, 1, 1, 1}, {1, 1, 1, 0}, {1, 0, 0, 0}, {0.25f, 0.5f, 1, 0.5f}};
constexpr Stroke k4[] = {{0, 1, 0, 0.5f}, {0, 0.5f, 1, 0.5f}, {1, 1, 1, 0}};
constexpr Stroke k5[] = {{1, 1, 0, 1}, {0, 1, 0, 0.5f}, {0, 0.5f, 1, 0.5f}, {1, 0.5f, 1, 0}, {1, 0, 0, 0}};
constexpr Stroke k6[] = {{1, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0.5f}, {1, 0.5f, 0, 0.5f}};
constexpr Stroke k7[] = {{0, 1, 1, 1}, {1, 1, 0.4f, 0}};
constexpr Stroke k8[] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}, {0, 0.5f, 1, 0.5f}};
constexpr Stroke k9[] = {{1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0.5f}, {0, 0.5f, 1, 0.5f}};
constexpr Stroke kColon[] = {{0.4f, 0.25f, 0.6f, 0.25f}, {0.4f, 0.75f, 0.6f, 0.75f}};
constexpr Stroke kC[] = {{0.85f, 0.82f, 0.55f, 1},
                         {0.55f, 1, 0.18f, 0.82f},
                         {0.18f, 0.82f, 0.18f, 0.18f},
                         {0.18f, 0.18f, 0.55f, 0},
                         {0.55f, 0, 0.85f, 0.18f}};
constexpr Stroke kS[] = {{0.88f, 0.82f, 0.12f, 0.82f},
                         {0.12f, 0.82f, 0.12f, 0.55f},
                         {0.12f, 0.55f, 0.88f, 0.55f},
                         {0.88f, 0.55f, 0.88f, 0.18f},
                         {0.88f, 0.18f, 0.12f, 0.18f}};
constexpr Stroke kU[] = {{0.12f, 1, 0.12f, 0.18f}, {0.12f, 0.18f, 0.88f, 0.18f}, {0.88f, 0.18f, 0.88f, 1}};
constexpr Stroke kV[] = {{0, 1, 0.5f, 0}, {1, 1, 0.5f, 0}};
constexpr Stroke kW[] = {{0, 1, 0.22f, 0}, {0.22f, 0, 0.5f, 0.55f}, {0.5f, 0.55f, 0.78f, 0}, {0.78f, 0, 1, 1}};
constexpr Stroke kX[] = {{0, 0, 1, 1}, {0, 1, 1, 0}};
constexpr Stroke kY[] = {{0, 1, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}};
constexpr Stroke kZ[] = {{0, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 0}};

// The array's length is deduced, so the count follows when a stroke is added. Pass only arrays
// that outlive the Glyph, since it keeps the pointer.
template <size_t N>
constexpr Glyph G(const Stroke (&s)[N]) {
  return {s, static_cast<int>(N)};
}

Glyph GlyphOf(unsigned char c) {
  // Lower case is drawn with the capital shapes.
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case '-': return G(kMinus);
    case '.': return G(kPeriod);
    case '0': return G(k0);
    case '1': return G(k1);
    case '2': return G(k2);
    case '3': return G(k3);
    case '4': return G(k4);
    case '5': return G(k5);
    case '6': return G(k6);
    case '7': return G(k7);
    case '8': return G(k8);
    case '9': return G(k9);
    case ':': return G(kColon);
    case 'C': return G(kC);
    case 'S': return G(kS);
    case 'U': return G(kU);
    case 'V': return G(kV);
    case 'W': return G(kW);
    case 'X': return G(kX);
    case 'Y': return G(kY);
    case 'Z': return G(kZ);
    // Other bytes, such as a space or 'A', draw nothing, yet the pen still moves on. A two-byte
    // UTF-8 character therefore leaves two gaps.
    default: return {nullptr, 0};
  }
}

float Advance(unsigned char c, float size) { return (c == '.' || c == ':' ? 0.45f : 0.92f) * size; }

// Zero, negative and NaN scales become 1, so a negative scale cannot mirror a shape.
float PositiveOrOne(float s) { return s > 0 ? s : 1.0f; }

}  // namespace

std::vector<OverlayPoint> ThickLinePoints(float x0, float y0, float x1, float y1, float width) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Written as negated comparisons so that NaN is refused too. The length limit keeps the division
  // below away from zero.
  if (!(width > 0) || !(length >= 0.0001f)) return {};
  // The line's direction turned by 90 degrees, at half the width. From (0,0) to (10,0) with width
  // 2 it is (0,1), giving corners at y 1 and -1.
  const float nx = -dy / length * width / 2, ny = dx / length * width / 2;
  // Two triangles sharing the diagonal from the start's plus side to the end's minus side.
  return {{x0 + nx, y0 + ny}, {x0 - nx, y0 - ny}, {x1 - nx, y1 - ny},
          {x0 + nx, y0 + ny}, {x1 - nx, y1 - ny}, {x1 + nx, y1 + ny}};
}

std::vector<OverlayPoint> DiscPoints(float cx, float cy, float radius, float lineWidth, bool ring, float sx,
                                     float sy) {
  if (!(radius > 0)) return {};
  sx = PositiveOrOne(sx);
  sy = PositiveOrOne(sy);
  const float r = std::max(radius, 1.0f);
  // The scales act on offsets from the centre, not on the centre itself, and so stretch the ring's
  // line width as well.
  auto at = [&](float px, float py) { return OverlayPoint{cx + sx * px, cy + sy * py}; };
  constexpr int kSteps = 48;
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  std::vector<OverlayPoint> points;
  if (ring) {
    const float h = std::max(lineWidth, 1.0f) / 2;
    const float outer = r + h;
    // Keeps the hole open when the line is wider than the radius allows: radius 1 and line width 4
    // give outer 3 and inner 0.5 instead of -1.
    const float inner = std::max(r - h, 0.5f);
    points.reserve(2 * (kSteps + 1));
    // The last step repeats the first angle to close the strip, hence 49 pairs or 98 points.
    for (int i = 0; i <= kSteps; ++i) {
      const float a = kTwoPi * i / kSteps;
      points.push_back(at(std::cos(a) * outer, std::sin(a) * outer));
      points.push_back(at(std::cos(a) * inner, std::sin(a) * inner));
    }
  } else {
    points.reserve(3 * kSteps);
    for (int i = 0; i < kSteps; ++i) {
      // a1 is computed like the next step's a0, so neighbouring slices share their edge.
      const float a0 = kTwoPi * i / kSteps, a1 = kTwoPi * (i + 1) / kSteps;
      points.push_back(at(0, 0));
      points.push_back(at(std::cos(a0) * r, std::sin(a0) * r));
      points.push_back(at(std::cos(a1) * r, std::sin(a1) * r));
    }
  }
  return points;
}

std::vector<OverlayPoint> StrokeTextPoints(float x, float y, float size, float sx, float sy, float thickness,
                                           const char* text) {
  std::vector<OverlayPoint> points;
  // Sizes up to 1 draw nothing, though StrokeTextAdvance still measures them.
  if (!text || !(size > 1)) return points;
  sx = PositiveOrOne(sx);
  sy = PositiveOrOne(sy);
  const float g = 0.62f * size;
  // Half the stroke width, at least 0.5, so a stroke is never thinner than 1 before scaling.
  const float t = std::max(thickness / 2, 0.5f);
  auto at = [&](float px, float py) { return OverlayPoint{x + sx * px, y + sy * py}; };
  float pen = 0;
  for (const char* c = text; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    const Glyph glyph = GlyphOf(byte);
    for (int i = 0; i < glyph.count; ++i) {
      const Stroke& s = glyph.strokes[i];
      const float p0x = pen + g * s.a0, p0y = size * s.b0;
      const float p1x = pen + g * s.a1, p1y = size * s.b1;
      float dx = p1x - p0x, dy = p1y - p0y;
      const float length = std::sqrt(dx * dx + dy * dy);
      // A stroke too short to have a direction is treated as horizontal, which avoids dividing by
      // zero and leaves a small square.
      if (length < 0.001f) {
        dx = 1;
        dy = 0;
      } else {
        dx /= length;
        dy /= length;
      }
      const float nx = -dy * t, ny = dx * t;
      // Both ends reach out by half the thickness, so strokes that meet at a corner overlap and
      // leave no notch.
      const float sX = p0x - dx * t, sY = p0y - dy * t;
      const float eX = p1x + dx * t, eY = p1y + dy * t;
      points.push_back(at(sX + nx, sY + ny));
      points.push_back(at(sX - nx, sY - ny));
      points.push_back(at(eX + nx, eY + ny));
      points.push_back(at(eX + nx, eY + ny));
      points.push_back(at(sX - nx, sY - ny));
      points.push_back(at(eX - nx, eY - ny));
    }
    // The pen counts unscaled units, as sx is applied in the lambda.
    pen += Advance(byte, size);
  }
  return points;
}

// Includes the gap after the last character: "12" at size 10 measures 18.4, while the 2's centre
// line ends at 15.4.
float StrokeTextAdvance(float size, float sx, const char* text) {
  if (!text || !(size > 0)) return 0;
  float width = 0;
  for (const char* c = text; *c; ++c) width += Advance(static_cast<unsigned char>(*c), size);
  return width * PositiveOrOne(sx);
}
