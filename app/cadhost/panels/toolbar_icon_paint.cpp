// The drawings of the toolbar icons, in fractions of the icon size around its
// centre; screen y grows downward.
#include <cmath>
#include <initializer_list>

#include "app/cadhost/panels/toolbar_icons.h"

namespace {

// Stroke widths are pixels and reach the canvas unscaled, so a line stays 1.8 px thick whether the
// icon is drawn at 24 or at 100 px.
constexpr float kWidth = 1.8f;
// A radius in pixels like the widths, so dots do not grow with the icon; a drawing that wants a
// growing dot multiplies by the size itself, as icon 9 does.
constexpr float kDot = 1.8f;
constexpr float kPi = 3.14159265358979f;

struct Pt {
  float x, y;
};

// One icon being painted: fractions in, pixels out.
class Painter {
 public:
  Painter(IconCanvas& c, float cx, float cy, float s) : c_(c), cx_(cx), cy_(cy), s_(s) {}

  // Fraction to pixel: with the centre at 100 and a size of 24, f = -0.34 gives 100 - 8.16 =
  // 91.84.
  float X(float f) const { return cx_ + f * s_; }
  float Y(float f) const { return cy_ + f * s_; }

  void L(float x0, float y0, float x1, float y1, float w = kWidth) { c_.Line(X(x0), Y(y0), X(x1), Y(y1), w); }
  void L(Pt a, Pt b, float w = kWidth) { L(a.x, a.y, b.x, b.y, w); }
  // Converts the points into a local array of 16 xy pairs and passes them on as one polyline;
  // points after the sixteenth are dropped. The longest list here, the folder's, has 8.
  void Chain(std::initializer_list<Pt> pts, bool closed = false, float w = kWidth) {
    float xy[32];
    int n = 0;
    for (const Pt& p : pts) {
      if (n >= 16) break;
      xy[2 * n] = X(p.x);
      xy[2 * n + 1] = Y(p.y);
      ++n;
    }
    c_.Chain(xy, n, closed, w);
  }
  void Rect(float x0, float y0, float x1, float y1, float w = kWidth) {
    Chain({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, w);
  }
  // Takes the radius as a fraction of the size, while RingPx takes pixels; mixing them up changes
  // the radius by the factor s_.
  void Ring(float x, float y, float r, float w = kWidth) { c_.Ring(X(x), Y(y), r * s_, w); }
  void RingPx(float x, float y, float rpx, float w = kWidth) { c_.Ring(X(x), Y(y), rpx, w); }
  void Dot(float x, float y, float rpx = kDot) { c_.Dot(X(x), Y(y), rpx); }
  void Dot(Pt p, float rpx = kDot) { Dot(p.x, p.y, rpx); }
  void Arc(float x, float y, float r, float a0, float a1, float w = kWidth) { c_.Arc(X(x), Y(y), r * s_, a0, a1, w); }
  // The point at an angle on a circle, still in fractions. As y grows downward, positive angles
  // turn clockwise: On(0, 0, 0.3, 27) is about (0.267, 0.136), right of and below the centre.
  // Static, because the arc constants need it without a painter.
  static Pt On(float x, float y, float r, float deg) {
    const float a = deg * kPi / 180;
    return {x + r * std::cos(a), y + r * std::sin(a)};
  }
  // A line with a head at its end.
  void Arrow(float x0, float y0, float x1, float y1, float w = kWidth) {
    L(x0, y0, x1, y1, w);
    const float dx = (x1 - x0) * s_, dy = (y1 - y0) * s_;
    const float len = std::hypot(dx, dy);
    // With both ends on one point, or a size of 0, there is no direction to divide out; the line
    // has been sent already and the head is left off.
    if (len <= 0) return;
    // The 3 px minimum keeps heads readable on small icons: a size of 24 gives 2.88 and so 3, a
    // size of 100 gives 12.
    const float head = std::fmax(3.0f, 0.12f * s_);
    const float ux = dx / len, uy = dy / len;
    const float ex = X(x1), ey = Y(y1);
    for (const float side : {1.0f, -1.0f}) {
      const float c = std::cos(0.5f), sn = std::sin(0.5f) * side;
      // Turns the unit direction by 0.5 rad (about 29 degrees) to either side and reverses it, so
      // both strokes run back from the tip. For a shaft pointing right they go to about (-0.88,
      // -0.48) and (-0.88, 0.48) times the head length.
      const float hx = -(ux * c - uy * sn), hy = -(uy * c + ux * sn);
      c_.Line(ex, ey, ex + hx * head, ey + hy * head, w);
    }
  }
  void Arrow(Pt a, Pt b, float w = kWidth) { Arrow(a.x, a.y, b.x, b.y, w); }
  // Takes three points for a quadratic curve or four for a cubic one; p has room for exactly four
  // pairs, so a longer list must not be passed.
  void Curve(std::initializer_list<Pt> pts, float w = kWidth) {
    float p[8] = {};
    int i = 0;
    for (const Pt& q : pts) {
      p[i++] = X(q.x);
      p[i++] = Y(q.y);
    }
    // i counts the floats written: 8 after four points, 6 after three, when p[6] and p[7] stay
    // zero and the curve is passed on as quadratic.
    c_.Curve(p, i == 8, w);
  }
  // The corners must follow the outline in turn; swapping two neighbours would fold the shape into
  // a bow tie.
  void Quad(Pt a, Pt b, Pt c, Pt d) {
    const float xy[8] = {X(a.x), Y(a.y), X(b.x), Y(b.y), X(c.x), Y(c.y), X(d.x), Y(d.y)};
    c_.FilledQuad(xy);
  }
  IconCanvas& canvas() { return c_; }
  float size() const { return s_; }

 private:
  IconCanvas& c_;
  float cx_, cy_, s_;
};

// The arc icons share one arc: radius 0.3 from -153 to 27 degrees.
constexpr float kBaseR = 0.3f;
// Start and end are 180 degrees apart, so they are opposite points, about (-0.267, -0.136) and
// (0.267, 0.136), and the arc between them is a half circle passing over the top.
const Pt kArcStart = Painter::On(0, 0, kBaseR, -153);
const Pt kArcEnd = Painter::On(0, 0, kBaseR, 27);

// Repeats the angles of kArcStart and kArcEnd; change them together, or the dots and lines set at
// those points leave the ends of the arc.
void BaseArc(Painter& p) { p.Arc(0, 0, kBaseR, -153, 27); }

void Folder(Painter& p, float ox, float k) {
  auto q = [&](float x, float y) { return Pt{ox + x * k, y * k}; };
  p.Chain({q(-0.24f, -0.1f), q(-0.08f, -0.1f), q(-0.04f, -0.2f), q(0.13f, -0.2f), q(0.13f, -0.1f), q(0.24f, -0.1f),
           q(0.24f, 0.16f), q(-0.24f, 0.16f)},
          true, 1.4f);
}

// hw and hh are half the width and height, and fold is the side of the corner cut off at the top
// right.
void Page(Painter& p, float hw, float hh, float fold, int lines) {
  p.Chain({{-hw, -hh}, {hw - fold, -hh}, {hw, -hh + fold}, {hw, hh}, {-hw, hh}}, true, 1.4f);
  // Only the two inner edges of the fold: its slanted side is already part of the outline.
  p.Chain({{hw - fold, -hh}, {hw - fold, -hh + fold}, {hw, -hh + fold}}, false, 1.2f);
  for (int i = 0; i < lines; ++i) {
    // The first row lies 0.1 below the fold and the others follow 0.1 apart. Icon 89 gets -0.28 +
    // 0.1 + 0.1 = -0.08, then 0.02 and 0.12, above the lower edge at 0.28. The count is not
    // checked against the height, so a caller must choose one that fits.
    const float y = -hh + fold + 0.1f + 0.1f * static_cast<float>(i);
    p.L(-hw + 0.07f, y, hw - 0.07f, y, 1.2f);
  }
}

// Both long lines rise 0.18 over a run of 0.48, which is what keeps them parallel; moving one end
// means moving its counterpart too. The short stroke spans the space between them almost at a
// right angle.
void Parallel(Painter& p) {
  p.L(-0.28f, -0.02f, 0.2f, -0.2f);
  p.L(-0.2f, 0.18f, 0.28f, 0);
  p.L(-0.04f, -0.1f, 0.02f, 0.08f, 1.2f);
}

// The icons numbered 1 to 24 (and 77); false for any other number.
bool PaintIcons1To24(Painter& p, IconCanvas& canvas, float s, int icon) {
  const Pt centre{0, 0};
  switch (icon) {
    case 1: p.L(-0.34f, 0.34f, 0.34f, -0.34f); break;
    case 2:
      p.Chain({{-0.34f, 0.187f}, {-0.034f, -0.051f}, {0.187f, -0.34f}});
      p.Dot(-0.34f, 0.187f);
      p.Dot(0.187f, -0.34f);
      break;
    case 3: p.Rect(-0.3f, -0.195f, 0.3f, 0.195f); break;
    case 4: p.Chain({{-0.225f, -0.045f}, {0.045f, -0.225f}, {0.225f, 0.045f}, {-0.045f, 0.225f}}, true); break;
    case 5: p.Ring(0, 0, 0.3f); break;
    case 6: BaseArc(p); break;
    case 7: p.Curve({{-0.3f, 0.05f}, {-0.28f, 0.18f}, {0.1f, -0.28f}, {0.3f, 0.05f}}); break;
    case 8: {
      float xy[48];
      // An ellipse with half axes 0.34 and 0.2, as 24 points 15 degrees apart. It goes straight to
      // the canvas because Painter::Chain stops at 16 points, and 24 is also the most that
      // DrawListCanvas::Chain keeps. The last point is at 345 degrees; closing the chain adds the
      // final edge.
      for (int i = 0; i < 24; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 24;
        xy[2 * i] = p.X(0.34f * std::cos(a));
        xy[2 * i + 1] = p.Y(0.2f * std::sin(a));
      }
      canvas.Chain(xy, 24, true, kWidth);
      break;
    }
    case 9:
    case 77:
      p.Ring(0, 0, 0.12f, 1.6f);
      // Dot takes pixels, so the factor s makes this one grow with its ring: 1.584 px at a size of
      // 24.
      p.Dot(0, 0, 0.066f * s);
      break;
    case 10:
      p.Ring(0, 0, 0.3f);
      p.Dot(0, 0, 2);
      p.L(0, 0, 0.3f, 0);
      break;
    case 11:
      p.Ring(0, 0, 0.3f);
      p.Dot(0, 0, 2);
      p.L(-0.3f, 0, 0.3f, 0);
      break;
    case 12:
      p.Ring(0, 0, 0.3f);
      // The two dots are opposite each other, about 0.248 from the centre, so they sit just inside
      // the 0.3 ring and not on it.
      p.Dot(-0.225f, 0.105f);
      p.Dot(0.225f, -0.105f);
      break;
    case 13:
      p.Ring(0, 0, 0.3f);
      p.Dot(-0.195f, 0.135f, 1.6f);
      p.Dot(0.045f, -0.225f, 1.6f);
      p.Dot(0.225f, 0.105f, 1.6f);
      break;
    // IconForCommand reaches icons 14 to 24 by adding an offset, so this run must stay without
    // gaps. A test also reads the calls of icon 14 in order: the arc, then the start dot, then the
    // end dot.
    case 14:
      BaseArc(p);
      p.Dot(kArcStart);
      p.Dot(kArcEnd);
      p.Dot(-0.045f, 0.045f);
      break;
    case 15:
      BaseArc(p);
      p.Dot(kArcStart);
      p.Dot(centre);
      p.Dot(kArcEnd);
      break;
    // 16 and 22 share a drawing, as do 17 and 23; both numbers are kept because each belongs to a
    // different command of the consecutive range.
    case 16:
    case 22:
      BaseArc(p);
      p.Dot(kArcStart);
      p.Dot(centre);
      p.L(0, 0, 0.165f, -0.045f, 1.4f);
      break;
    case 17:
    case 23:
      BaseArc(p);
      p.Dot(kArcStart);
      p.Dot(kArcEnd);
      p.L(kArcStart, {-0.06f, -0.255f}, 1.4f);
      break;
    case 18:
      BaseArc(p);
      p.Dot(kArcStart);
      p.Dot(kArcEnd);
      p.Ring(0.045f, -0.015f, 0.066f, 1.4f);
      break;
    // The same picture as icon 15: only the order of the dots differs, and they do not overlap at
    // usual sizes.
    case 19:
      BaseArc(p);
      p.Dot(centre);
      p.Dot(kArcStart);
      p.Dot(kArcEnd);
      break;
    case 20:
      BaseArc(p);
      p.Dot(centre);
      p.Dot(kArcStart);
      p.L(0, 0, 0.21f, -0.06f, 1.4f);
      break;
    case 21:
      BaseArc(p);
      p.Dot(centre);
      p.Dot(kArcStart);
      p.L(kArcStart, {0.225f, -0.03f}, 1.4f);
      break;
    case 24:
      BaseArc(p);
      p.L(kArcStart, {0.225f, -0.045f});
      break;
    default: return false;
  }
  return true;
}

// The icons numbered 25 to 44 (and 68); false for any other number.
bool PaintIcons25To44(Painter& p, IconCanvas& canvas, float s, int icon) {
  switch (icon) {
    case 25:
      p.Arrow(-0.18f, 0, 0.22f, 0);
      p.Arrow(0, 0.18f, 0, -0.22f);
      break;
    case 26: {
      p.Rect(-0.18f, -0.18f, 0.18f, 0.18f, 1.6f);
      // Converts a fixed 5 px offset to a fraction, about 0.208 at a size of 24, so the second
      // square sits 5 px up and to the right at any size. Below about 14 px the squares, 0.36
      // wide, no longer overlap. The size must not be 0.
      const float d = 5 / s;
      p.Rect(-0.18f + d, -0.18f - d, 0.18f + d, 0.18f - d, 1.6f);
      break;
    }
    case 27:
      // The arc runs clockwise through the bottom and leaves 126 degrees open at the top. The
      // arrow is a straight upward chord from 27 to -27 degrees, so its head lands on the arc's
      // right-hand end.
      p.Arc(0, 0, 0.24f, -27, 207);
      p.Arrow(Painter::On(0, 0, 0.24f, 27), Painter::On(0, 0, 0.24f, -27), 1.6f);
      break;
    case 28:
      p.L(0.16f, -0.16f, -0.16f, 0.16f);
      // The shafts retrace the diagonal; starting them at 0.056 from the centre only gives each
      // head its direction.
      p.Arrow(0.056f, -0.056f, 0.16f, -0.16f, 1.6f);
      p.Arrow(-0.056f, 0.056f, -0.16f, 0.16f, 1.6f);
      break;
    case 29:
      p.L(0, 0.3f, 0, -0.3f, 1.4f);
      p.Chain({{-0.22f, -0.05f}, {-0.04f, -0.05f}, {-0.04f, 0.12f}}, true);
      // The first triangle with both signs flipped, which is a half turn about the centre and not
      // a mirror image across the vertical line.
      p.Chain({{0.22f, 0.05f}, {0.04f, 0.05f}, {0.04f, -0.12f}}, true);
      break;
    case 30:
      p.Arc(-0.08f, 0, 0.22f, 27, 189);
      p.Arc(0.1f, 0, 0.22f, -153, 9);
      break;
    case 31:
      p.L(-0.28f, 0, 0.28f, 0);
      p.L(-0.05f, -0.22f, 0.12f, 0.22f, 2);
      break;
    case 32:
      p.L(-0.28f, 0, 0.1f, 0);
      p.Arrow(0.05f, 0, 0.28f, 0);
      break;
    case 33:
      p.Chain({{-0.24f, 0.1f}, {-0.02f, 0.1f}, {-0.02f, -0.18f}});
      // Centred on the chain's corner: the quarter circle starts on the upright leg at y = -0.06
      // and ends at x = 0.14, level with the other leg but on its far side.
      p.Arc(-0.02f, 0.1f, 0.16f, -90, 0);
      break;
    case 34:
      p.Rect(-0.18f, -0.16f, 0.1f, 0.16f, 1.6f);
      p.Arrow(0.08f, 0, 0.28f, 0);
      break;
    case 35: p.Chain({{-0.24f, 0.08f}, {0, -0.12f}, {0.24f, 0.08f}}); break;
    case 36:
      p.Dot(0, 0, 2.2f);
      for (int k = 0; k < 6; ++k) {
        const float a = 60.0f * static_cast<float>(k);
        p.Arrow(Painter::On(0, 0, 0.08f, a), Painter::On(0, 0, 0.24f, a), 1.4f);
      }
      break;
    case 37:
    case 68:
      p.L(-0.18f, -0.18f, 0.18f, 0.18f, 2);
      p.L(-0.18f, 0.18f, 0.18f, -0.18f, 2);
      break;
    case 38:
      p.Chain({{-0.22f, 0.2f}, {0.26f, 0.2f}, {-0.22f, -0.24f}}, true);
      // Marks the right angle with a 0.11 square. Two sides are enough, as the triangle's own legs
      // form the others.
      p.Chain({{-0.22f, 0.09f}, {-0.11f, 0.09f}, {-0.11f, 0.2f}}, false, 1.2f);
      break;
    case 39: {
      p.Chain({{-0.26f, 0.14f}, {0, -0.16f}, {0.26f, 0.14f}}, false, 1.4f);
      p.Dot(-0.26f, 0.14f);
      p.Dot(0.26f, 0.14f);
      p.RingPx(0, -0.16f, 3.2f, 1.4f);
      const float x = p.X(0), y = p.Y(-0.16f);
      // The plus is offset in pixels, so it bypasses the painter's fractions. Its 2 px arms stay
      // inside the 3.2 px ring at any icon size.
      canvas.Line(x - 2, y, x + 2, y, 1.2f);
      canvas.Line(x, y - 2, x, y + 2, 1.2f);
      break;
    }
    case 40: {
      p.Chain({{-0.22f, 0.18f}, {-0.22f, -0.18f}, {0.22f, -0.18f}, {0.22f, 0.18f}});
      // The dashes replace the open bottom side. Each is 0.0792 long with gaps of 0.1012, so the
      // third ends at -0.22 + 2 * 0.1804 + 0.0792 = 0.22, exactly on the corner. side must match
      // the chain's width.
      const float side = 0.44f, dash = 0.18f * side, gap = (side - 3 * dash) / 2;
      for (int k = 0; k < 3; ++k) {
        const float x0 = -0.22f + static_cast<float>(k) * (dash + gap);
        p.L(x0, 0.18f, x0 + dash, 0.18f, 1.6f);
      }
      break;
    }
    case 41:
      p.L(-0.3f, 0, -0.08f, 0);
      p.L(0.08f, 0, 0.3f, 0);
      p.L(-0.08f, -0.1f, -0.08f, 0.1f, 1.4f);
      p.L(0.08f, -0.1f, 0.08f, 0.1f, 1.4f);
      break;
    case 42:
      p.Arrow(-0.24f, -0.1f, 0.28f, -0.1f, 1.6f);
      p.Arrow(0.24f, 0.12f, -0.28f, 0.12f, 1.6f);
      break;
    case 43:
      p.L(-0.3f, 0.06f, 0.3f, 0.06f);
      for (const float x : {-0.3f, -0.1f, 0.1f, 0.3f}) p.L(x, 0.06f, x, -0.08f, 1.4f);
      break;
    case 44:
      // From 198 to 342 degrees the arc passes 270, which is up on screen: a shallow arch with its
      // top at y = 0.1 - 0.2 = -0.1. The second is the same arch 0.2 lower.
      p.Arc(-0.06f, 0.1f, 0.2f, 198, 342);
      p.Arc(-0.06f, 0.3f, 0.2f, 198, 342);
      p.Arrow(0.24f, 0.1f, 0.24f, -0.24f, 1.4f);
      break;
    default: return false;
  }
  return true;
}

// The icons numbered 45 to 70 (and 100); false for any other number.
bool PaintIcons45To70(Painter& p, int icon) {
  switch (icon) {
    case 45: Parallel(p); break;
    case 46:
      Parallel(p);
      p.Ring(-0.16f, -0.26f, 0.06f, 1.2f);
      p.Ring(-0.02f, -0.26f, 0.06f, 1.2f);
      break;
    case 47:
      p.L(-0.3f, 0, 0.3f, 0);
      p.Chain({{-0.3f, 0.2f}, {-0.1f, 0.1f}, {0.1f, 0.24f}, {0.3f, 0.12f}}, false, 1);
      // The head is built from plain lines, so it opens at 45 degrees to each side and scales
      // fully with the size, without the 3 px minimum of Arrow.
      p.L(0.12f, -0.28f, 0.12f, -0.04f, 1.2f);
      p.L(0.12f, -0.04f, 0.06f, -0.1f, 1.2f);
      p.L(0.12f, -0.04f, 0.18f, -0.1f, 1.2f);
      break;
    case 48:
      p.L(-0.3f, -0.24f, 0.3f, -0.24f, 1);
      p.Chain({{-0.3f, 0.18f}, {-0.14f, 0.04f}, {0.02f, 0.14f}, {0.16f, 0}, {0.3f, 0.1f}}, false, 2);
      p.Arrow(0, -0.2f, 0, 0.02f, 1.2f);
      break;
    case 49:
      p.L(-0.28f, 0.2f, 0.28f, -0.16f);
      p.Dot(-0.28f, 0.2f, 2.4f);
      p.Dot(0.28f, -0.16f, 2.4f);
      // Pixel radii here keep the hollow points in proportion to the solid 2.4 px dots at any
      // size.
      p.RingPx(-0.08f, -0.12f, 2, 1.2f);
      p.RingPx(0.1f, 0.14f, 2, 1.2f);
      break;
    case 50:
      p.L(-0.3f, -0.2f, 0.3f, -0.2f, 1);
      p.L(-0.3f, 0, 0.3f, 0, 2.2f);
      p.L(-0.3f, 0.2f, 0.3f, 0.2f, 1);
      break;
    case 51:
      p.Dot(0, -0.3f, 2.4f);
      p.Arrow(0, -0.22f, 0, 0.06f, 1.2f);
      p.L(-0.3f, -0.06f, -0.1f, -0.06f, 1);
      p.L(0.3f, -0.06f, 0.1f, -0.06f, 1);
      p.Chain({{-0.3f, 0.24f}, {-0.12f, 0.12f}, {0.04f, 0.2f}, {0.18f, 0.1f}, {0.3f, 0.18f}}, false, 2);
      break;
    case 52:
      p.L(-0.3f, 0.18f, 0.3f, -0.14f, 1.4f);
      for (int k = 0; k < 6; ++k) {
        const float t = static_cast<float>(k) / 5;
        // Steps along the line above from its start, so 0.6 and 0.32 must remain its extents: k =
        // 2 gives t = 0.4 and the point (-0.06, 0.052). The two end dots are larger.
        p.Dot(-0.3f + 0.6f * t, 0.18f - 0.32f * t, (k == 0 || k == 5) ? 2.4f : 1.6f);
      }
      break;
    case 53:
      p.Chain({{-0.3f, 0.2f}, {0, -0.22f}, {0.3f, 0.2f}}, false, 0.9f);
      // The same three points as the chain, now as control points: the curve meets the chain at
      // both ends, but at its middle it only reaches y = 0.05 - 0.11 + 0.05 = -0.01, well short of
      // the corner at -0.22.
      p.Curve({{-0.3f, 0.2f}, {0, -0.22f}, {0.3f, 0.2f}}, 2);
      break;
    case 54:
      p.Chain({{-0.3f, 0.1f}, {-0.18f, 0.02f}, {-0.06f, 0.12f}, {0.06f, -0.02f}, {0.18f, 0.06f}, {0.3f, -0.06f}},
              false, 0.9f);
      p.L(-0.3f, -0.1f, 0.3f, -0.26f, 2);
      p.Dot(-0.3f, -0.1f, 2);
      p.Dot(0.3f, -0.26f, 2);
      break;
    case 55:
      p.L(-0.3f, 0.12f, 0.3f, 0.12f, 1.4f);
      p.Dot(-0.04f, 0.12f, 2.6f);
      p.Ring(0.06f, 0.02f, 0.09f, 1.2f);
      p.L(-0.06f, -0.2f, 0.2f, 0.02f, 1.4f);
      break;
    case 56:
      p.L(-0.3f, 0.04f, 0, 0.04f, 2);
      for (int k = 0; k < 3; ++k) {
        // Continues the solid half as dashes of 0.05 with equal gaps, from 0.04, 0.14 and 0.24.
        const float x0 = 0.04f + 0.1f * static_cast<float>(k);
        p.L(x0, 0.04f, x0 + 0.05f, 0.04f, 2);
      }
      p.L(0, -0.16f, 0.3f, -0.16f, 1);
      p.L(0, -0.22f, 0, -0.1f, 1);
      p.L(0.3f, -0.22f, 0.3f, -0.1f, 1);
      break;
    case 57:
      p.L(-0.3f, 0, -0.06f, 0);
      p.L(0.06f, 0, 0.3f, 0);
      p.L(0, -0.3f, 0, -0.06f);
      p.L(0, 0.06f, 0, 0.3f);
      p.Dot(0, 0);
      break;
    case 58:
      p.Rect(-0.18f, -0.2f, 0.18f, 0.2f, 1.2f);
      p.L(-0.18f, -0.08f, 0.18f, 0.04f, 2);
      p.L(-0.18f, 0.1f, 0.18f, -0.12f, 2);
      // This stroke and the next extend the first slanted line beyond the frame: with its slope of
      // 1/3 it would pass y = -0.1 at x = -0.24 and 0.06 at x = 0.24.
      p.L(-0.32f, -0.13f, -0.24f, -0.1f, 0.8f);
      p.L(0.24f, 0.06f, 0.32f, 0.09f, 0.8f);
      break;
    case 59:
      p.L(-0.3f, 0.12f, -0.14f, 0.12f, 2);
      p.L(0.14f, 0.12f, 0.3f, 0.12f, 2);
      p.L(-0.14f, 0.12f, 0.14f, 0.12f, 0.8f);
      p.Chain({{-0.14f, 0.12f}, {-0.08f, -0.16f}, {0.08f, -0.16f}, {0.14f, 0.12f}}, false, 2);
      break;
    case 60:
      p.L(-0.26f, 0.1f, 0.26f, 0.1f);
      p.L(-0.26f, 0.18f, -0.26f, -0.12f, 1.4f);
      p.L(0.26f, 0.18f, 0.26f, -0.12f, 1.4f);
      // Drawn from the outside in, so the heads lie at x = -0.1 and 0.1; a test looks for the four
      // head strokes that start there.
      p.Arrow(-0.22f, -0.02f, -0.1f, -0.02f, 1.4f);
      p.Arrow(0.22f, -0.02f, 0.1f, -0.02f, 1.4f);
      break;
    case 61:
      p.L(-0.24f, 0.14f, 0.2f, -0.16f);
      p.L(-0.24f, 0.02f, 0.2f, -0.28f, 1.4f);
      break;
    case 62:
      p.Ring(0, 0, 0.22f);
      p.L(0, 0, 0.22f, -0.04f);
      p.Arrow(0.08f, -0.02f, 0.22f, -0.04f, 1.4f);
      break;
    case 63:
      p.Ring(0, 0, 0.22f);
      p.L(-0.22f, 0, 0.22f, 0);
      p.Arrow(-0.1f, 0, -0.22f, 0, 1.4f);
      p.Arrow(0.1f, 0, 0.22f, 0, 1.4f);
      break;
    case 64:
      p.L(-0.24f, 0.16f, 0, 0);
      p.L(0.24f, 0.16f, 0, 0);
      p.Arc(0, 0, 0.16f, 0, 99, 1.4f);
      break;
    case 65:
      p.L(-0.28f, -0.26f, -0.28f, 0.26f, 1.2f);
      p.Dot(-0.1f, 0.22f, 2);
      p.Chain({{-0.1f, 0.22f}, {-0.1f, 0}, {0.04f, -0.14f}}, false, 1.4f);
      p.L(0.04f, -0.14f, 0.28f, -0.14f, 2.4f);
      break;
    case 66:
      p.L(0.26f, -0.26f, 0.02f, -0.02f, 2);
      p.Quad({0.06f, -0.06f}, {-0.06f, 0.06f}, {-0.2f, -0.04f}, {-0.04f, -0.2f});
      p.L(-0.28f, 0.26f, 0.06f, 0.26f, 2.2f);
      break;
    case 67:
    case 100: p.Chain({{-0.16f, 0}, {-0.02f, 0.14f}, {0.2f, -0.14f}}, false, 2.2f); break;
    case 69:
      p.Arc(0, 0, 0.2f, 45, 243);
      p.Arrow(Painter::On(0, 0, 0.2f, 99), Painter::On(0, 0, 0.2f, 45), 1.6f);
      break;
    case 70:
      // Icon 69 turned by half a circle: each angle is 180 less, 45 becoming -135 and 99 becoming
      // -81. A change to one needs the same change in the other.
      p.Arc(0, 0, 0.2f, -135, 63);
      p.Arrow(Painter::On(0, 0, 0.2f, -81), Painter::On(0, 0, 0.2f, -135), 1.6f);
      break;
    default: return false;
  }
  return true;
}

// The icons numbered 71 to 102; false for any other number.
bool PaintIcons71To102(Painter& p, IconCanvas& canvas, float s, int icon) {
  switch (icon) {
    case 71:
      p.L(-0.2f, 0.16f, 0.2f, 0.16f);
      for (const float x : {-0.15f, -0.05f, 0.05f, 0.15f}) p.L(x, 0.16f, x, -0.18f, 1.4f);
      break;
    case 72:
      p.L(-0.22f, 0.1f, 0.18f, -0.14f);
      p.Dot(0.18f, -0.14f, 2.4f);
      break;
    case 73:
      p.L(-0.24f, 0.08f, 0.24f, -0.08f);
      p.Dot(0, 0, 2.4f);
      break;
    case 74:
      p.Ring(0, 0, 0.22f);
      p.Dot(0, 0, 2.2f);
      break;
    case 75:
      p.L(-0.22f, 0, 0.22f, 0);
      p.L(0, -0.1f, 0, 0.1f);
      p.Dot(0, 0, 2.4f);
      break;
    case 76:
      p.Arc(0, 0, 0.24f, 18, 171);
      p.Dot(0.08f, 0.1f, 2.2f);
      break;
    case 78:
      p.L(-0.2f, 0.14f, 0.2f, 0.14f);
      p.L(-0.04f, -0.18f, -0.04f, 0.14f);
      p.Dot(-0.04f, 0.14f, 2);
      break;
    case 79:
      p.Ring(-0.08f, 0.06f, 0.16f);
      p.L(0.08f, -0.2f, 0.22f, 0.18f);
      break;
    case 80:
      for (int k = 0; k < 5; ++k) {
        // Raises every second dot by 3 px at any size. At 24 px the lift is 0.125, so those dots
        // go from y = 0.06 to -0.065; it is subtracted because up is negative.
        const float lift = (k % 2 == 1) ? 3 / s : 0;
        p.Dot(-0.2f + 0.1f * static_cast<float>(k), 0.06f - lift);
      }
      p.L(-0.1f, -0.16f, 0.1f, -0.16f, 1.4f);
      break;
    case 81:
      for (int k = 0; k < 12; ++k) {
        const float a = 30.0f * static_cast<float>(k);
        // With steps of 30 degrees, 3 * a advances by 90, so the radius repeats 0.1, 0.16, 0.1,
        // 0.04 and the dots outline three lobes.
        const float r = 0.1f + 0.06f * std::sin(3 * a * kPi / 180);
        p.Dot(Painter::On(0, 0, r, a), 1.6f);
      }
      break;
    case 82:
      p.L(-0.22f, 0.12f, 0.18f, -0.14f);
      p.Ring(-0.04f, -0.02f, 0.12f, 1.4f);
      break;
    case 83:
      p.Dot(-0.18f, 0.1f, 2.4f);
      p.Dot(0, -0.16f, 2.4f);
      p.Dot(0.18f, 0.1f, 2.4f);
      p.L(0, -0.16f, -0.18f, 0.1f, 1.4f);
      p.L(0, -0.16f, 0.18f, 0.1f, 1.4f);
      break;
    case 84:
      // The letter's scale applies to the current font size and not to s; only its position
      // follows the icon.
      canvas.Letter(p.X(-0.14f), p.Y(-0.18f), 0.85f, "Z");
      p.L(-0.18f, 0.14f, 0.18f, 0.14f, 1.4f);
      break;
    case 85:
      p.Ring(-0.1f, 0, 0.14f, 1.6f);
      p.Ring(0.1f, 0, 0.14f, 1.6f);
      break;
    case 86:
      p.Rect(-0.22f, -0.16f, 0.22f, 0.16f, 1.4f);
      p.L(0, -0.16f, 0, 0.16f, 1.2f);
      break;
    case 87:
      p.Arrow(0, 0.1f, 0, -0.2f, 1.6f);
      p.L(-0.16f, 0.14f, 0.16f, 0.14f, 1.4f);
      break;
    case 88:
      p.Rect(-0.22f, -0.16f, 0.22f, 0.16f, 1.4f);
      p.Chain({{-0.2f, 0.1f}, {-0.02f, -0.06f}, {0.2f, 0.1f}}, false, 1.4f);
      p.Dot(0.12f, -0.08f);
      break;
    case 89: Page(p, 0.22f, 0.28f, 0.1f, 3); break;
    case 90: Folder(p, 0, 1); break;
    case 91: {
      const float dash = 0.07f, gap = 0.045f;
      auto dashed = [&](float x0, float y0, float x1, float y1) {
        const float len = std::hypot(x1 - x0, y1 - y0);
        // Steps by one dash and one gap, 0.115, and cuts the last dash at the end of the side. A
        // side of 0.44 gets four dashes, the last from 0.345 to 0.415; a side of 0.32 gets three.
        for (float t = 0; t < len; t += dash + gap) {
          const float e = std::fmin(t + dash, len);
          p.L(x0 + (x1 - x0) * t / len, y0 + (y1 - y0) * t / len, x0 + (x1 - x0) * e / len,
              y0 + (y1 - y0) * e / len, 1.5f);
        }
      };
      dashed(-0.22f, -0.16f, 0.22f, -0.16f);
      dashed(0.22f, -0.16f, 0.22f, 0.16f);
      dashed(0.22f, 0.16f, -0.22f, 0.16f);
      dashed(-0.22f, 0.16f, -0.22f, -0.16f);
      break;
    }
    case 92:
      p.Chain({{-0.24f, 0.12f}, {-0.08f, -0.06f}, {0.02f, 0.02f}, {0.14f, -0.18f}, {0.24f, 0.04f}}, false, 1.5f);
      p.L(-0.24f, 0.18f, 0.24f, 0.18f, 1.3f);
      break;
    case 93:
      p.Chain({{-0.2f, -0.14f}, {0.08f, -0.14f}, {0.2f, -0.04f}}, false, 1.4f);
      p.L(-0.2f, 0, 0.2f, 0, 1.4f);
      p.Chain({{-0.2f, 0.14f}, {-0.02f, 0.14f}, {0.2f, 0.04f}}, false, 1.4f);
      break;
    case 94:
      for (const float x : {-0.16f, 0.02f}) {
        for (const float y : {-0.16f, 0.02f}) p.Rect(x, y, x + 0.14f, y + 0.14f, 1.3f);
      }
      break;
    case 95:
      Folder(p, -0.04f, 0.88f);
      p.Rect(0.06f, -0.06f, 0.22f, 0.14f, 1.3f);
      break;
    case 96: Page(p, 0.2f, 0.26f, 0.08f, 1); break;
    case 97:
      for (int k = 0; k < 3; ++k) {
        // Shifts of -0.04, 0 and 0.04 on both axes stack three outlines from upper left to lower
        // right; nothing is filled, so the hidden edges show too.
        const float d = 0.04f * static_cast<float>(k - 1);
        p.Rect(-0.18f + d, -0.22f + d, 0.18f + d, 0.22f + d, 1.3f);
      }
      break;
    case 98:
      p.Rect(-0.2f, -0.26f, 0.2f, 0.26f, 1.4f);
      p.Rect(0.03f, 0.091f, 0.2f, 0.26f, 1.2f);
      p.L(-0.11f, -0.091f, 0.07f, -0.091f, 1.2f);
      break;
    case 99:
      p.Ring(0, 0, 0.16f, 1.6f);
      p.L(-0.24f, 0, 0.24f, 0, 1.4f);
      p.L(0, -0.24f, 0, 0.24f, 1.4f);
      break;
    case 101:
      p.Rect(-0.18f, -0.14f, 0.18f, 0.14f, 1.4f);
      p.L(-0.1f, -0.06f, 0.1f, 0.06f, 1.8f);
      break;
    case 102:
      canvas.RoundRect(p.X(-0.2f), p.Y(0.02f), p.X(0.2f), p.Y(0.3f), 1.5f, kWidth);
      // The centre lies on the box's top edge and the angles pass 270, so this half circle stands
      // on the box. The box's rounding of 1.5 is in pixels.
      p.Arc(0, 0.02f, 0.16f, 180, 360);
      p.Dot(0, 0.16f);
      break;

    default: return false;
  }
  return true;
}

}  // namespace

void PaintToolbarIcon(IconCanvas& canvas, float cx, float cy, float s, int icon) {
  Painter p(canvas, cx, cy, s);
  // Each painter returns false without drawing when it does not know the number, and || stops at
  // the first that does. A number must therefore appear in one switch only: a second drawing in a
  // later group would not be reached. If all four return false, nothing is painted.
  PaintIcons1To24(p, canvas, s, icon) || PaintIcons25To44(p, canvas, s, icon) || PaintIcons45To70(p, icon) ||
      PaintIcons71To102(p, canvas, s, icon);
}
