// Conversions between model, display, eye display and pixel space.
#include <algorithm>
#include <cmath>

#include "render/display.h"

MPOINT CDisplay::CoordModelToDisp(const MPOINT& p) const { return view.ModelToCurrentEye(p); }

MPOINT CDisplay::CoordDispToModel(double x, double y, int planeStep) const {
  return view.DisplayToModel(x, y, view.currentZ, planeStep != 0);
}

POINT CDisplay::CoordDispToWin(const MPOINT& p) const {
  const int t = view.drawTarget;
  if (t == 0 || t == 4) {
    double x = p.x;
    if (parallaxInWin1 && view.eyeSign != 0 && view.stereoBase != 0) x += view.EyeShift(p.z, view.eyeSign);
    return POINT{LONG(vdClampPixel((x - win1.left) / win1.scale + 0.5)), LONG(vdClampPixel((win1.top - p.y) / win1.scale + 0.5))};
  }
  if (t == 3)
    return POINT{LONG(vdClampPixel((p.x - win2.left) / win2.scale + 0.5)), LONG(vdClampPixel((win2.top - p.y) / win2.scale + 0.5))};
  if (view.project) {
    const bool right = t == 2;
    const MPOINT& o = right ? rightOrigin : leftOrigin;
    const double s = right ? rightScale : leftScale;
    const RECT& r = right ? rightRect : leftRect;
    double fx = (r.left + r.right) / 2.0 + (p.x - o.x) / s;
    double fy = (r.top + r.bottom) / 2.0 + (p.y - o.y) / s;
    // Converting a double beyond the range of LONG is undefined, so the value is limited first and
    // NaN becomes 0. Floor of the value plus 0.5 rounds alike on both sides of zero.
    fx = std::isnan(fx) ? 0 : std::clamp(fx, -1e9, 1e9);
    fy = std::isnan(fy) ? 0 : std::clamp(fy, -1e9, 1e9);
    return POINT{LONG(std::floor(fx + 0.5)), LONG(std::floor(fy + 0.5))};
  }
  return POINT{LONG(vdClampPixel((p.x - win1.left) / win1.scale + 0.5)), LONG(vdClampPixel((win1.top - p.y) / win1.scale + 0.5))};
}

// In an eye rectangle this reverses CoordDispToWin: from 0 to 800 with scale 2 and origin 1000,
// pixel 500 gives (500 - 400) * 2 + 1000 = 1200. y is not flipped there, unlike in the win1
// branch.
MPOINT CDisplay::CoordWinToDisp(POINT p) const {
  const int t = view.drawTarget;
  if (view.project && t != 0 && t != 3 && t != 4) {
    const bool right = t == 2;
    const MPOINT& o = right ? rightOrigin : leftOrigin;
    const double s = right ? rightScale : leftScale;
    const RECT& r = right ? rightRect : leftRect;
    return MPOINT{(p.x - (r.left + r.right) / 2.0) * s + o.x, (p.y - (r.top + r.bottom) / 2.0) * s + o.y, 0};
  }
  return MPOINT{p.x * win1.scale + win1.left, win1.top - p.y * win1.scale, 0};
}

// An eye image of the host's photographs has the host's image coordinates as
// its display: pixels go back into the model through the host's unprojection,
// at the display plane.
MPOINT CDisplay::CoordWinToModel(POINT p, int planeStep) const {
  MPOINT d = CoordWinToDisp(p);
  // planeStep has no effect on this path.
  if (HostEyeInUse()) return view.HostEyeUnproject(view.drawTarget == 2 ? 1 : 0, d.x, d.y, view.currentZ);
  return view.DisplayToModel(d.x, d.y, view.currentZ, planeStep != 0);
}

// For an eye image of the host's photographs the model point goes through the
// host's projection of that eye, as everything drawn into it does.
POINT CDisplay::CoordModelToWin(const MPOINT& p) const {
  return CoordDispToWin(HostEyeInUse() ? EyePoint(p) : CoordModelToDisp(p));
}

MPOINT CDisplay::LeftEyeDispToModel(double x, double y, double h) const {
  if (view.project) return view.HostEyeUnproject(0, x, y, h);
  // Without the host's projection the position is found at view.currentZ and h is merely written
  // into z, so h does not move x and y.
  MPOINT m = view.DisplayToModel(x, y, view.currentZ, true);
  m.z = h;
  return m;
}

MPOINT CDisplay::RightEyeDispToModel(double x, double y, double h) const {
  if (view.project) return view.HostEyeUnproject(1, x, y, h);
  MPOINT m = view.DisplayToModel(x, y, view.currentZ, true);
  m.z = h;
  return m;
}

// Targets 1 and 2 have scales of their own only with view.project set; otherwise they share that
// of win1, as in CoordDispToWin.
double CDisplay::DistWinToDisp(int n) const {
  switch (view.drawTarget) {
    case 0:
    case 3: return n * win1.scale;
    case 4: return n * win2.scale;
    case 1: return n * (view.project ? leftScale : win1.scale);
    case 2: return n * (view.project ? rightScale : win1.scale);
    default: return 0;
  }
}

double vdDistWinToDisp(const CDisplay* d, int n) { return d ? d->DistWinToDisp(n) : 0; }

int CDisplay::DistDispToWin(double d) const {
  double s;
  switch (view.drawTarget) {
    case 0:
    case 3: s = win1.scale; break;
    case 4: s = win2.scale; break;
    case 1: s = view.project ? leftScale : win1.scale; break;
    case 2: s = view.project ? rightScale : win1.scale; break;
    default: return 0;
  }
  return s != 0 ? int(vdClampPixel(d / s + 0.5)) : 0;
}

// Measures a step along the display's x axis and counts only the model's x and y, so a difference
// in z does not add to the length.
double CDisplay::DistDispToModel(double d) const {
  MPOINT a = view.DisplayToModel(0, 0, view.currentZ, true), b = view.DisplayToModel(d, 0, view.currentZ, true);
  return std::hypot(b.x - a.x, b.y - a.y);
}

// Measures a step along the UCS x axis as the current view shows it, so the result shrinks as that
// axis turns towards the viewer.
double CDisplay::DistModelToDisp(double d) const {
  MPOINT a = view.ModelToCurrentEye(view.UcsToWorld(MPOINT{0, 0, view.currentZ}));
  MPOINT b = view.ModelToCurrentEye(view.UcsToWorld(MPOINT{d, 0, view.currentZ}));
  return std::hypot(b.x - a.x, b.y - a.y);
}

double CDisplay::DistWinToModel(int n) const {
  double m = DistWinToDisp(n);
  int t = view.drawTarget;
  return (t == 0 || t == 3 || t == 4) ? m : DistDispToModel(m);
}

int CDisplay::DistModelToWin(double d) const { return DistDispToWin(DistModelToDisp(d)); }

// Copies view.R, not view.ucs, into one static array that all displays share. The next call
// overwrites it, so a caller that keeps the values must copy them.
const double* CDisplay::GetUCS() const {
  static double record[9];
  std::copy(view.R, view.R + 9, record);
  return record;
}

// The record is both input and output: after SetView it receives the direction and angles the view
// ended up with. A null record or a type above 30 changes nothing.
void CDisplay::ApplyView3D(vdView3DRecord* r) {
  if (!r || r->type > 30) return;
  view.SetView(r->type, r->angles[0], r->angles[1], r->angles[2], r->target.x, r->target.y, r->target.z);
  r->direction = view.direction;
  std::copy(view.angles, view.angles + 3, r->angles);
}

void CDisplay::SetStereoView(long long a, long long b, const MPOINT& p) {
  view.stereoView[0] = a;
  view.stereoView[1] = b;
  if (view.project) {
    leftOrigin = view.HostEyeProject(0, p);
    rightOrigin = view.HostEyeProject(1, p);
    return;
  }
  MPOINT d = view.ModelToDisplay(p.x, p.y, p.z);
  // Each eye gets half the parallax, in opposite directions. A point 20 above the zero-parallax
  // height with a stereo base of 0.1 gives a shift of 1, so the origins lie 2 apart.
  double shift = (d.z - view.zeroParallaxZ) * view.stereoBase * 0.5;
  leftOrigin = MPOINT{d.x + shift, d.y, d.z};
  rightOrigin = MPOINT{d.x - shift, d.y, d.z};
}

// Any target but 1 is treated as the right eye, so callers that can run for other targets test for
// 1 and 2 first.
MPOINT CDisplay::EyePoint(const MPOINT& m) const {
  return view.drawTarget == 1 ? view.ModelToLeftEye(m) : view.ModelToRightEye(m);
}
