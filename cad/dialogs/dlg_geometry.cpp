// The dialogs over geometric values: a polyline's vertices, the regular
// polygon's parameters and the 3D view direction.
#include "dialogs/dlg_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tool_dialogs.h"
#include "db/ent_polyline.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/grips.h"
#include "platform/gdi.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Normalized(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

int32_t OnCurveOf(const vdVertex& v) {
  uint64_t bits;
  std::memcpy(&bits, &v.bulge, sizeof bits);
  return static_cast<int32_t>(bits & 0xFFFFFFFFu);
}

// The values of one vertex as the dialog shows and edits them.
struct VertexValues {
  MPOINT p{};
  double start_w = 0, end_w = 0, bulge = 0, radius = 0;
  int flag = 0, on_curve = 0;
  vdHandle handle{};
};

VertexValues Read(const CEntPolyline* pl, int i) {
  const vdVertex& v = pl->Vertices()[size_t(i)];
  VertexValues out;
  out.p = MPOINT{v.x, v.y, v.z};
  out.start_w = v.start_width;
  out.end_w = v.end_width;
  out.flag = v.flag ? 1 : 0;
  if (pl->m_fit == 0) out.bulge = v.bulge;
  if (pl->m_fit == 201) out.radius = v.bulge;
  if (pl->m_fit == 202) out.on_curve = OnCurveOf(v) ? 1 : 0;
  if (pl->m_fit == 8 && size_t(i) < pl->Extra().handles.size()) out.handle = pl->Extra().handles[size_t(i)];
  return out;
}

void Write(CEntPolyline* pl, int i, const VertexValues& v) {
  pl->PutVerPoint(i, v.p);
  pl->PutStartW(i, v.start_w);
  pl->PutEndW(i, v.end_w);
  pl->PutVerFlag(i, v.flag);
  if (pl->m_fit == 0) pl->PutPrm(i, v.bulge);
  if (pl->m_fit == 201) pl->PutVerRadius(i, v.radius);
  if (pl->m_fit == 202) pl->PutVerOnCurve(i, v.on_curve);
  if (pl->m_fit == 8) pl->PutHandle(i, v.handle);
  pl->SetModified(1);
}

// The number a field's text starts with, as the engine's other dialogs read a
// typed value ("0.5 m" is 0.5); a field that does not read keeps the value. With
// a count, the decimals past that many characters are dropped, never the digits
// before the decimal mark.
void ReadNumber(const vdDlgForm& f, int id, double* v, size_t max_chars = std::string::npos) {
  double x = 0;
  if (vdScanTypedValue(f.TextOf(id), max_chars, &x)) *v = x;
}
void ReadFloat(const vdDlgForm& f, int id, float* v) {
  double x = *v;
  ReadNumber(f, id, &x);
  *v = float(x);
}

}  // namespace

// ---- vertices

int vdEditPolylineVertex(CDwgEdit* d, HWND wnd, CEntPolyline* pl, int index) {
  if (!pl || pl->GetNumVers() < 1 || !vdGetDialogProvider()) return 0;
  const int count = pl->GetNumVers();
  if (index < 0 || index >= count) index = 0;
  // Opened centred on the mouse pointer; while stepping it stays where it is left.
  POINT place{CAD_DLG_AT_POINTER, 0};
  // The shown vertex is marked in the drawing until the dialog ends.
  auto mark = [d, wnd](const MPOINT* at) {
    if (!d) return;
    vdEditView* view = vdViewOf(d);
    view->hasMark = at ? 1 : 0;
    if (at) view->mark = *at;
    vdInvalidate(d, wnd ? wnd : view->wnd);
  };
  for (;;) {
    VertexValues v = Read(pl, index);
    const std::string caption = vdDlgFill(vdDlgFill(vdDlgLabel(3601, "Vertex %d of %d"), index + 1), count);
    if (d) vdCenterOnPoint(d, v.p);
    mark(&v.p);
    vdDlgForm f(kVdDlgVertex, caption);
    f.PlaceAt(place);
    f.Text(102, "X", vdDlgFixed(v.p.x, 4));
    f.Text(103, "Y", vdDlgFixed(v.p.y, 4));
    f.Text(104, "Z", vdDlgFixed(v.p.z, 4));
    f.Text(107, vdDlgLabel(3607, "Start width"), vdDlgFixed(v.start_w, 4));
    f.Text(108, vdDlgLabel(3608, "End width"), vdDlgFixed(v.end_w, 4));
    f.Check(110, vdDlgLabel(3614, "Vertex flag"), v.flag != 0);
    const int fit = pl->m_fit;
    f.Text(105, vdDlgLabel(3606, "Bulge"), vdDlgFixed(v.bulge, 4), fit == 0 ? 0 : CAD_DLG_READONLY);
    f.Text(106, vdDlgLabel(3603, "Radius"), vdDlgFixed(v.radius, 4), fit == 201 ? 0 : CAD_DLG_READONLY);
    f.Check(109, vdDlgLabel(3604, "On the curve"), v.on_curve != 0, fit == 202 ? 0 : CAD_DLG_READONLY);
    if (fit == 8) {
      f.Separator(vdDlgLabel(3609, "Tangents"));
      f.Text(151, vdDlgLabel(3611, "Angle in"), vdFormatValue(v.handle.in_angle * (180 / kPi)));
      f.Text(152, vdDlgLabel(3610, "Length in"), vdFormatValue(v.handle.in_length));
      f.Text(153, vdDlgLabel(3612, "Angle out"), vdFormatValue(v.handle.out_angle * (180 / kPi)));
      f.Text(154, vdDlgLabel(3613, "Length out"), vdFormatValue(v.handle.out_length));
    }
    f.Button(165, vdDlgLabel(3615, "< Previous"));
    f.Button(166, vdDlgLabel(3616, "Next >"), CAD_DLG_SAME_LINE);
    f.Button(167, vdDlgLabel(3617, "Apply"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer == 165) {  // edits of the shown vertex are dropped
      index = index == 0 ? count - 1 : index - 1;
      continue;
    }
    if (answer == 166) {
      index = index == count - 1 ? 0 : index + 1;
      continue;
    }
    if (answer != kVdDlgOk && answer != 167) {
      mark(nullptr);
      return 0;
    }
    // The kind's value and the bulge read at most 11 characters, the point 12.
    ReadNumber(f, 106, &v.radius, 11);
    ReadNumber(f, 105, &v.bulge, 11);
    ReadNumber(f, 102, &v.p.x, 12);
    ReadNumber(f, 103, &v.p.y, 12);
    ReadNumber(f, 104, &v.p.z, 12);
    double w = v.start_w;
    ReadNumber(f, 107, &w);
    v.start_w = w;
    w = v.end_w;
    ReadNumber(f, 108, &w);
    v.end_w = w;
    v.flag = f.ValueOf(110) ? 1 : 0;
    v.on_curve = f.ValueOf(109) ? 1 : 0;
    if (fit == 8) {
      float a = float(v.handle.in_angle * (180 / kPi)), b = float(v.handle.out_angle * (180 / kPi));
      ReadFloat(f, 151, &a);
      ReadFloat(f, 152, &v.handle.in_length);
      ReadFloat(f, 153, &b);
      ReadFloat(f, 154, &v.handle.out_length);
      v.handle.in_angle = float(Normalized(a * kPi / 180));
      v.handle.out_angle = float(Normalized(b * kPi / 180));
    }
    Write(pl, index, v);
    if (answer == kVdDlgOk) mark(nullptr);
    if (d) {
      vdRegenGrips(d);  // the grips of a selected polyline follow the moved vertex
      vdDlgChanged(d, wnd);
    }
    if (answer == kVdDlgOk) return 1;
  }
}

// ---- the regular polygon

int vdAskPolygon(CDwgEdit* d, HWND wnd, vdPolygonParams* p) {
  if (!p) return kVdDlgCancel;
  // The texts of the edits as typed: a tick that opens or closes a field leaves
  // what was typed in the others; they are read only with OK. The record holds
  // the angle in degrees while the dialog is open.
  std::string sides = std::to_string(p->sides), cx = vdDlgFixed(p->centre.x, 4), cy = vdDlgFixed(p->centre.y, 4),
              cz = vdDlgFixed(p->centre.z, 4), radius = vdDlgFixed(p->radius, 4), angle = vdDlgFixed(p->start_angle, 4);
  for (;;) {
    vdDlgForm f(kVdDlgPolygon, vdDlgLabel(3701, "Polygon"));
    f.Text(101, vdDlgLabel(3702, "Sides"), sides);
    f.Choice(102, vdDlgLabel(3705, "Radius of"), {vdDlgLabel(3703, "Inscribed circle"), vdDlgLabel(3704, "Circumscribed circle")},
             p->inscribed ? 0 : 1);
    f.Check(104, vdDlgLabel(3706, "Pick the centre"), !p->flag, CAD_DLG_NOTIFY);
    const int centre = p->flag ? 0 : CAD_DLG_READONLY;
    f.Text(105, "X", cx, centre);
    f.Text(106, "Y", cy, centre);
    f.Text(107, "Z", cz, centre);
    f.Check(108, vdDlgLabel(3706, "Pick the radius"), !p->radius_fixed, CAD_DLG_NOTIFY);
    f.Text(109, vdDlgLabel(3709, "Radius"), radius, p->radius_fixed ? 0 : CAD_DLG_READONLY);
    f.Check(110, vdDlgLabel(3706, "Pick the angle"), !p->angle_fixed, CAD_DLG_NOTIFY);
    f.Text(111, vdDlgLabel(3712, "Angle (degrees)"), angle, p->angle_fixed ? 0 : CAD_DLG_READONLY);
    const int answer = vdDlgAsk(d, wnd, f);
    p->inscribed = f.ValueOf(102, p->inscribed ? 0 : 1) == 0 ? 1 : 0;
    if (answer == 104 || answer == 108 || answer == 110) {
      p->flag = f.ValueOf(104) ? 0 : 1;
      p->radius_fixed = f.ValueOf(108) ? 0 : 1;
      p->angle_fixed = f.ValueOf(110) ? 0 : 1;
      sides = f.TextOf(101), cx = f.TextOf(105), cy = f.TextOf(106), cz = f.TextOf(107);
      radius = f.TextOf(109), angle = f.TextOf(111);
      continue;
    }
    if (answer != kVdDlgOk) return answer;
    p->flag = f.ValueOf(104) ? 0 : 1;
    p->radius_fixed = f.ValueOf(108) ? 0 : 1;
    p->angle_fixed = f.ValueOf(110) ? 0 : 1;
    const int n = std::atoi(f.TextOf(101).substr(0, 5).c_str());
    if (n >= 3 && n <= 60) p->sides = uint32_t(n);
    ReadNumber(f, 105, &p->centre.x);
    ReadNumber(f, 106, &p->centre.y);
    ReadNumber(f, 107, &p->centre.z);
    double r = 0;
    if (vdParseValue(f.TextOf(109), &r) && r >= 1e-4) p->radius = r;
    double a = 0;
    p->start_angle = vdParseValue(f.TextOf(111), &a) ? a : 0;
    return answer;
  }
}

// ---- the view direction

namespace {

// A preset button: its id, the host's text of its name, the fallback name and
// the two angles it sets.
struct Preset {
  int id, text;
  const char* name;
  double h, v;
};
constexpr double kIso = 35.264389185978054;
constexpr Preset kPresets[] = {{104, 5805, "Top", 270, 90},           {109, 5806, "Bottom", 270, -90},
                               {110, 5808, "Left", 180, 0},           {111, 5809, "Right", 0, 0},
                               {112, 5810, "Front", 270, 0},          {113, 5807, "Back", 90, 0},
                               {105, 5813, "South-west", 225, kIso}, {106, 5814, "South-east", 315, kIso},
                               {107, 5812, "North-east", 45, kIso},  {108, 5811, "North-west", 135, kIso}};

bool Level(double v) { return v > -89.9 && v < 89.9; }

// A white line of 30 pixels from a dial's centre at an angle in degrees.
void DialLine(HDC dc, POINT c, double degrees) {
  const double a = degrees * kPi / 180;
  MoveToEx(dc, c.x, c.y, nullptr);
  LineTo(dc, c.x + int(std::trunc(30 * std::cos(a))), c.y - int(std::trunc(30 * std::sin(a))));
}

std::vector<uint32_t> DialPicture(double h, double v) {
  constexpr int w = kVdViewPointPictureWidth, ht = kVdViewPointPictureHeight;
  HBITMAP bitmap = vdCreateBitmap32(w, ht, RGB(0, 64, 96));
  HDC dc = vdCreateBitmapDC(bitmap);
  HPEN rim = CreatePen(PS_SOLID, 1, RGB(128, 160, 192));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, rim);
  // The dials: a circle about the horizontal one's centre, a half circle (-90 to
  // 90 degrees) about the vertical one's.
  for (const bool vertical : {false, true}) {
    const POINT c = vdViewPointDialCentre(vertical);
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
      const double a = vertical ? -kPi / 2 + kPi * i / steps : 2 * kPi * i / steps;
      const int x = c.x + int(std::lround(34 * std::cos(a))), y = c.y - int(std::lround(34 * std::sin(a)));
      if (i == 0) MoveToEx(dc, x, y, nullptr);
      else LineTo(dc, x, y);
    }
  }
  SelectObject(dc, white);
  DialLine(dc, vdViewPointDialCentre(true), Level(v) ? v : v < 0 ? -90.0 : 90.0);
  if (Level(v)) DialLine(dc, vdViewPointDialCentre(false), h);
  SelectObject(dc, old);
  DeleteObject(white);
  DeleteObject(rim);
  std::vector<uint32_t> pixels = vdDlgPixelsOf(dc, w, ht);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

// The angles a click on the picture picks; false when it hits neither dial.
bool DialClick(int x, int y, double* h, double* v) {
  const POINT hc = vdViewPointDialCentre(false), vc = vdViewPointDialCentre(true);
  const int hx = x - hc.x, hy = hc.y - y, vx = x - vc.x, vy = vc.y - y;
  if (std::abs(hx) < 60 && std::abs(hy) < 60) {
    double a = std::atan2(double(hy), double(hx)) * 180 / kPi;
    if (a < 0) a += 360;
    *h = std::round(a);
    if (*h >= 360) *h -= 360;
    return true;
  }
  if (vx >= 1 && vx <= 60 && std::abs(vy) < 60) {
    *v = std::round(std::atan2(double(vy), double(vx)) * 180 / kPi);  // half away from zero
    return true;
  }
  return false;
}

}  // namespace

POINT vdViewPointDialCentre(bool vertical) {
  const double x = (vertical ? 0.595 : 0.267) * kVdViewPointPictureWidth + 0.5;
  return POINT{LONG(x), LONG(0.49 * kVdViewPointPictureHeight + 0.5)};
}

int vdViewPointDialog(CDwgEdit* d, HWND wnd) {
  if (!d || !vdGetDialogProvider()) return 0;
  vdEditView* view = vdViewOf(d);
  // The view of the opening, for Cancel.
  double saved_rect[4], saved_angles[3];
  std::memcpy(saved_rect, view->view, sizeof saved_rect);
  std::memcpy(saved_angles, view->viewAngles, sizeof saved_angles);
  const MPOINT saved_target = view->viewTarget;
  // The drawing's own picture under the dialog, without the cursor and rubber band.
  vdRestoreScreen(d, wnd);
  double h = 0, v = 0;
  vdViewGetAngleHV(d, &h, &v);
  // At the opening only a view exactly along the vertical hides the horizontal
  // angle; a steep view keeps it shown, so that OK leaves that view as it is.
  bool hide_h = v == kPi / 2;
  h *= 180 / kPi;
  v *= 180 / kPi;
  double applied_h = h, applied_v = v;
  const auto apply = [&] {
    if (h == applied_h && v == applied_v) return;
    vdViewPutAnglesHV(d, wnd, h * kPi / 180, v * kPi / 180);
    applied_h = h;
    applied_v = v;
  };
  for (bool opening = true;; opening = false) {
    const bool level = Level(v);
    if (!opening) hide_h = !level;
    vdDlgForm f(kVdDlgViewPoint, vdDlgLabel(5801, "View point"));
    f.Picture(103, DialPicture(h, v), kVdViewPointPictureWidth, kVdViewPointPictureHeight, CAD_DLG_NOTIFY);
    f.Text(101, vdDlgLabel(5802, "Horizontal angle"), hide_h ? "-" : vdDlgFixed(h, 3), CAD_DLG_COMMIT);
    f.Text(102, vdDlgLabel(5803, "Vertical angle"), vdDlgFixed(v, 3), CAD_DLG_SAME_LINE | CAD_DLG_COMMIT);
    f.Separator(vdDlgLabel(5804, "Standard views"));
    for (size_t i = 0; i < sizeof kPresets / sizeof kPresets[0]; ++i)
      f.Button(kPresets[i].id, vdDlgLabel(kPresets[i].text, kPresets[i].name), (i % 5) ? CAD_DLG_SAME_LINE : 0);
    f.Button(114, vdDlgLabel(5815, "Apply"));
    const int answer = vdDlgAsk(d, wnd, f);
    bool preset = false;
    for (const Preset& p : kPresets)
      if (answer == p.id) {
        h = p.h;
        v = p.v;
        preset = true;
      }
    if (preset) {
      apply();
      continue;
    }
    if (answer == 103) {
      // A click picks a dial's angle; the view changes only when it is applied.
      int x = 0, y = 0;
      double nh = h, nv = v;
      if (std::sscanf(f.TextOf(103).c_str(), "click %d %d", &x, &y) == 2 && DialClick(x, y, &nh, &nv) &&
          (std::fabs(nh - h) > 1 || std::fabs(nv - v) > 1))
        h = nh, v = nv;
      continue;
    }
    if (answer == 101 || answer == 102) {
      // A typed angle is shown on its dial.
      double x = 0;
      if (answer == 101 && level && vdParseValue(f.TextOf(101), &x)) h = x;
      if (answer == 102 && vdParseValue(f.TextOf(102), &x)) v = std::clamp(x, -90.0, 90.0);
      continue;
    }
    if (answer == kVdDlgOk || answer == 114) {
      const std::string ht = f.TextOf(101);
      double x = 0;
      if (ht == "-") h = 270;
      else if (vdParseValue(ht, &x)) h = x;
      if (vdParseValue(f.TextOf(102), &x)) v = x < -90 ? -90 : x > 90 ? 90 : x;
      apply();
      if (answer == kVdDlgOk) return 1;
      continue;
    }
    // Cancel or closed: the view of the opening comes back.
    if (std::memcmp(saved_rect, view->view, sizeof saved_rect) != 0 ||
        std::memcmp(saved_angles, view->viewAngles, sizeof saved_angles) != 0) {
      vdViewPutAngles(d, wnd, saved_angles[0], saved_angles[1], saved_angles[2], saved_target);
      vdViewRect(d, wnd, saved_rect, 1);
    }
    return 0;
  }
}
