// Clipping of segments and outlines to the guard window, with the corners of
// the window that a closed outline winds around inserted.
#include <algorithm>
#include <cmath>

#include "render/display.h"
#include "render/render_context.h"

MPOINT* vdClipBuffer();
std::uint8_t* vdClipKindsMutable();
std::uint8_t* vdClipFlagsMutable();
std::uint8_t* vdClipBreaksMutable();

// Clears the record that TrackCorners builds up. ClipPolygon calls it before it starts and again
// after each flush, so corners of one outline cannot leak into the next.
void vdResetCorners() { vdRender().corners = vdClipCorners{}; }

namespace {

// Moves a point beyond a horizontal border onto it (x on the line through a, b).
MPOINT OnY(const MPOINT& a, const MPOINT& b, double y) {
  // The two y values must differ. The callers see to it: they come here only with one end strictly
  // beyond the border and the other not.
  double t = (y - a.y) / (b.y - a.y);
  return MPOINT{a.x + t * (b.x - a.x), y, a.z};
}
MPOINT OnX(const MPOINT& a, const MPOINT& b, double x) {
  double t = (x - a.x) / (b.x - a.x);
  return MPOINT{x, a.y + t * (b.y - a.y), a.z};
}

}  // namespace

// Returns 0 for no visible part, 1 for both ends inside, 2 when only a was moved, 3 when only b
// was moved and 4 when both were. Points on the border count as inside. Only x and y are written
// to the results; z is the caller's to set.
int CDisplay::ClipSegment(const MPOINT& a, const MPOINT& b, MPOINT* oa, MPOINT* ob) const {
  const double L = guard[0], T = guard[1], R = guard[2], B = guard[3];
  if ((a.x < L && b.x < L) || (a.x > R && b.x > R) || (a.y > T && b.y > T) || (a.y < B && b.y < B)) return 0;
  auto in = [&](const MPOINT& p) { return p.x >= L && p.x <= R && p.y >= B && p.y <= T; };
  bool ia = in(a), ib = in(b);
  oa->x = a.x; oa->y = a.y;
  ob->x = b.x; ob->y = b.y;
  auto moveOut = [&](const MPOINT& inside, MPOINT p) {
    if (p.y > T) p = OnY(inside, p, T);
    else if (p.y < B) p = OnY(inside, p, B);
    if (p.x < L) p = OnX(inside, p, L);
    else if (p.x > R) p = OnX(inside, p, R);
    return p;
  };
  if (ia && ib) return 1;
  if (ia) {
    MPOINT p = moveOut(a, b);
    ob->x = p.x; ob->y = p.y;
    return 3;
  }
  if (ib) {
    MPOINT p = moveOut(b, a);
    oa->x = p.x; oa->y = p.y;
    return 2;
  }
  MPOINT p = a, q = b;
  // Both ends are outside but may still cross. With a window of 0 to 10 both ways, (-5,2) to
  // (15,12) becomes (0,4.5) at the left border, then (10,9.5) at the right one, and code 4
  // follows.
  for (double X : {L, R}) {
    bool pOut = X == L ? p.x < L : p.x > R, qOut = X == L ? q.x < L : q.x > R;
    if (pOut && !qOut) p = OnX(p, q, X);
    else if (qOut && !pOut) q = OnX(q, p, X);
    if ((p.y > T && q.y > T) || (p.y < B && q.y < B)) return 0;
  }
  for (double Y : {T, B}) {
    bool pOut = Y == T ? p.y > T : p.y < B, qOut = Y == T ? q.y > T : q.y < B;
    if (pOut && !qOut) p = OnY(p, q, Y);
    else if (qOut && !pOut) q = OnY(q, p, Y);
    if ((p.x > R && q.x > R) || (p.x < L && q.x < L)) return 0;
  }
  if (!in(p) || !in(q)) return 0;
  oa->x = p.x; oa->y = p.y;
  ob->x = q.x; ob->y = q.y;
  return 4;
}

// Each corner has two half-lines that prolong the window's borders past it. A path that rounds the
// corner outside the window crosses both, so the crossings tell which corners belong in the
// clipped outline.
void CDisplay::TrackCorners(const MPOINT& p, const MPOINT& q) {
  const double L = guard[0], T = guard[1], R = guard[2], B = guard[3];
  struct Ext {
    bool vertical;
    double at;     // the line x = at or y = at
    bool beyondHi; // above T / right of R
    int corner;
  };
  // corner ids: 1 left-bottom, 2 left-top, 3 right-top, 4 right-bottom
  const Ext ext[8] = {{true, L, true, 2}, {true, L, false, 1}, {true, R, true, 3}, {true, R, false, 4},
                      {false, B, false, 1}, {false, B, true, 4}, {false, T, false, 2}, {false, T, true, 3}};
  bool hit[8];
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    const Ext& e = ext[i];
    hit[i] = false;
    double a0 = e.vertical ? p.x : p.y, a1 = e.vertical ? q.x : q.y;
    if ((a0 - e.at) * (a1 - e.at) > 0 || a0 == a1) continue;
    double t = (e.at - a0) / (a1 - a0);
    double o = e.vertical ? p.y + t * (q.y - p.y) : p.x + t * (q.x - p.x);
    if (e.vertical) hit[i] = e.beyondHi ? o > T : o < B;
    else hit[i] = e.beyondHi ? o > R : o < L;
    count += hit[i];
  }
  if (count == 0) return;
  // The loop below handles hits in table order, not in order along the segment. Halving a segment
  // with three or more hits keeps the corners in path order.
  if (count >= 3) {
    MPOINT m{(p.x + q.x) / 2, (p.y + q.y) / 2, p.z};
    TrackCorners(p, m);
    TrackCorners(m, q);
    return;
  }
  vdClipCorners& tr = vdRender().corners;
  for (int i = 0; i < 8; ++i) {
    if (!hit[i]) continue;
    int c = ext[i].corner;
    // Crossing the same half-line twice cancels out. With both bits set the corner is passed: from
    // (-5,5) to (5,20) the path crosses x=0 at 12.5 and y=10 at about -1.7, which adds corner
    // (0,10). Rounding the corner last listed once more takes it off again, as the path went back.
    tr.bits[c] ^= ext[i].vertical ? 1 : 2;
    if (tr.bits[c] == 3) {
      tr.bits[c] = 0;
      if (tr.n > 0 && tr.list[tr.n - 1].id == c) {
        --tr.n;
      } else if (tr.n < 32) {
        MPOINT cp{c <= 2 ? L : R, (c == 2 || c == 3) ? T : B, 0};
        tr.list[tr.n++] = vdClipCorners::Corner{cp, c};
      }
    }
  }
}

// The result lies in the shared clip buffer, so callers use it up before they clip again. No
// segment is made from the last point back to the first, so a closed outline has to repeat its
// first point. Kinds are 0 for a vertex, 1 for a border point and 2 for a corner.
MPOINT* CDisplay::ClipPolygon(const MPOINT* pts, const std::uint8_t* flags, int count, int* outCount, bool closed) {
  MPOINT* out = vdClipBuffer();
  std::uint8_t* kinds = vdClipKindsMutable();
  std::uint8_t* oflags = vdClipFlagsMutable();
  std::uint8_t* breaks = vdClipBreaksMutable();
  clipEmpty = 0;
  vdResetCorners();
  int n = 0;
  auto add = [&](const MPOINT& p, std::uint8_t kind, std::uint8_t flag) {
    if (n >= kVdClipCapacity) return;
    out[n] = p;
    breaks[n] = 0;
    kinds[n] = kind;
    oflags[n] = flag;
    ++n;
  };
  auto flagOf = [&](int i) -> std::uint8_t { return flags ? flags[i] : 0; };
  // The corners the outline went round since the last flush, as kind-2 points.
  auto vdFlushCorners = [&]() {
    const vdClipCorners& tr = vdRender().corners;
    for (int i = 0; i < tr.n && i < 4; ++i) add(tr.list[i].p, 2, 0);
    vdResetCorners();
  };
  // Corners passed before the first entry cannot be placed yet, as there is no output. The second
  // walk below goes over that leading stretch again and ends at the first entry.
  bool startedOutside = false;
  int firstEntry = -1;
  auto walk = [&](int from, int to) {
    for (int j = from; j < to && n < kVdClipProduced + 1; ++j) {
      MPOINT a, b;
      int code = ClipSegment(pts[j - 1], pts[j], &a, &b);
      a.z = pts[j - 1].z;
      b.z = pts[j].z;
      switch (code) {
        case 0:
          if (closed && n > 0) TrackCorners(pts[j - 1], pts[j]);
          break;
        case 1:
          if (n == 0) add(pts[j - 1], 0, flagOf(j - 1));
          add(pts[j], 0, flagOf(j));
          break;
        case 2:
        case 4:
          if (n == 0) {
            if (firstEntry < 0) {
              startedOutside = true;
              firstEntry = j;
            }
          } else if (closed) {
            TrackCorners(pts[j - 1], a);
            vdFlushCorners();
          }
          if (code == 2) {
            add(a, 1, flagOf(j));
            add(pts[j], 0, flagOf(j));
          } else {
            add(a, 1, flagOf(j - 1));
            add(b, 1, flagOf(j));
            if (n > 0 && !closed) breaks[n - 1] = 1;
            if (closed) TrackCorners(b, pts[j]);
          }
          break;
        case 3:
          if (n == 0) add(pts[j - 1], 0, flagOf(j - 1));
          add(b, 1, flagOf(j));
          if (n > 0 && !closed) breaks[n - 1] = 1;
          if (closed) TrackCorners(b, pts[j]);
          break;
      }
    }
  };
  walk(1, count);
  if (startedOutside && closed && firstEntry > 0) walk(1, std::min(firstEntry + 1, count));
  if (n > 0) {
    if (closed && startedOutside) vdFlushCorners();
    if (closed && kinds[n - 1] != 0) add(out[0], kinds[0], oflags[0]);
  } else {
    // No edge touches the window, so its centre answers for all of it: inside the outline, the
    // result is the whole window as five points. clipEmpty is set in that case too, so callers
    // with closed outlines must go by the count.
    clipEmpty = 1;
    double cx = (guard[0] + guard[2]) / 2, cy = (guard[1] + guard[3]) / 2;
    if (closed && vdPointInOutline(pts, count, cx, cy) != 0) {
      const double L = guard[0], T = guard[1], R = guard[2], B = guard[3];
      add(MPOINT{L, T, 0}, 2, 0);
      add(MPOINT{R, T, 0}, 2, 0);
      add(MPOINT{R, B, 0}, 2, 0);
      add(MPOINT{L, B, 0}, 2, 0);
      add(MPOINT{L, T, 0}, 2, 0);
    }
  }
  if (!flags) std::fill(oflags, oflags + n, 0);
  *outCount = n;
  return out;
}
