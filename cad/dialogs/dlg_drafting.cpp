// The drafting settings sheet: polar tracking and object snap of one drawing.
// Both pages edit a working copy of the drawing's snap settings, which replaces
// them only on OK.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "commands/tool_dialogs.h"
#include "dialogs/dlg_drafting.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"

namespace {

// The text typed for a new additional angle: a buffer of 30 bytes, kept for
// the next new angle.
constexpr int kNewAngleChars = 30;
static_assert(sizeof EngineContext::polar_last_angle >= kNewAngleChars, "the kept text holds the typed one");

const char* const kIncrements[8] = {"90", "45", "30", "22.5", "18", "15", "10", "5"};

struct SnapBox {
  int id, bit, text;
  const char* fallback;
  int marker;  // the field of the mode's marker
};
const SnapBox kSnapBoxes[] = {
    {102, 2, 3236, "Endpoint", 131},      {103, 4, 3237, "Midpoint", 132},      {104, 8, 3238, "Centre", 133},
    {105, 1, 3239, "Point", 134},         {106, 32, 3240, "Intersection", 135}, {107, 16, 3241, "Nearest", 140},
    {108, 256, 3242, "Grips", 141},       {109, 64, 3243, "Perpendicular", 136}, {110, 128, 3244, "Tangent", 137},
    {111, 512, 3245, "Quadrant", 138},    {112, 1024, 3246, "Insertion", 139},
};

// The marker of a snap mode as the drawing shows it, in black on the button
// face, centred, its half size (side - 8) / 2.
std::vector<uint32_t> SnapMarkerPicture(CDwgEdit* d, int mode) {
  HBITMAP bitmap = vdCreateBitmap32(kVdSnapMarkerSide, kVdSnapMarkerSide, RGB(240, 240, 240));
  HDC dc = vdCreateBitmapDC(bitmap);
  vdDrawSnapMarker(d, dc, POINT{kVdSnapMarkerSide / 2, kVdSnapMarkerSide / 2}, mode, (kVdSnapMarkerSide - 8) / 2, 0,
                   true);
  std::vector<uint32_t> pixels = vdDlgPixelsOf(dc, kVdSnapMarkerSide, kVdSnapMarkerSide);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

void FillPolar(vdDlgForm& f, const vdDrawingSettings& w) {
  f.Check(101, vdDlgLabel(3271, "Polar tracking on"), w.polar_on != 0);
  f.Separator(vdDlgLabel(3272, "Polar angle settings"));
  f.Choice(104, vdDlgLabel(3273, "Increment angle"), std::vector<std::string>(kIncrements, kIncrements + 8),
           w.polar_inc >= 0 && w.polar_inc <= 7 ? w.polar_inc : 0);
  f.Check(105, vdDlgLabel(3274, "Additional angles"), w.polar_add_on != 0).flags |= CAD_DLG_NOTIFY;
  std::vector<std::string> angles;
  for (double a : w.polar_angles) angles.push_back(vdFormatValue(a));
  const int ro = w.polar_add_on ? 0 : CAD_DLG_READONLY;
  f.List(106, "", angles, angles.empty() ? -1 : 0).flags |= ro;
  f.Button(107, vdDlgLabel(3004, "New"), ro);
  f.Button(108, vdDlgLabel(3005, "Delete"), CAD_DLG_SAME_LINE | ro);
  f.Separator(vdDlgLabel(3277, "Polar angle measurement"));
  f.Choice(112, "", {vdDlgLabel(3278, "Absolute"), vdDlgLabel(3279, "Relative to the last segment")},
           w.polar_rel ? 1 : 0);
  f.Separator(vdDlgLabel(3280, "Polar distance"));
  f.Check(116, vdDlgLabel(3281, "Polar distance on"), w.polar_dist_on != 0).flags |= CAD_DLG_NOTIFY;
  f.Number(115, vdDlgLabel(3280, "Distance"), w.polar_dist, w.polar_dist_on ? 0 : CAD_DLG_READONLY);
}

void SavePolar(const vdDlgForm& f, vdDrawingSettings& w) {
  w.polar_on = f.ValueOf(101) ? 1 : 0;
  const int inc = f.ValueOf(104, w.polar_inc);
  if (inc >= 0 && inc <= 7) w.polar_inc = inc;
  w.polar_add_on = f.ValueOf(105) ? 1 : 0;
  w.polar_rel = f.ValueOf(112) == 1 ? 1 : 0;
  w.polar_dist_on = f.ValueOf(116) ? 1 : 0;
  // The distance is taken only when its text was edited, so that the rounding
  // of the shown text never replaces the drawing's value. A distance that does
  // not read, or that the drawing file's single precision cannot hold, is 0;
  // it is kept as its absolute value, at the precision the file holds it.
  if (f.Edited(115, vdFormatValue(w.polar_dist))) {
    double v = 0;
    if (!vdScanValue(f.TextOf(115), 11, &v) || std::fabs(v) > FLT_MAX) v = 0;
    w.polar_dist = double(std::fabs(float(v)));
  }
}

void FillSnap(vdDlgForm& f, CDwgEdit* d, const vdDrawingSettings& w) {
  f.Check(101, vdDlgLabel(3231, "Object snap on"), w.snap_on != 0);
  f.Separator(vdDlgLabel(3235, "Object snap modes"));
  for (size_t i = 0; i < std::size(kSnapBoxes); ++i) {
    const SnapBox& b = kSnapBoxes[i];
    f.Picture(b.marker, SnapMarkerPicture(d, b.bit), kVdSnapMarkerSide, kVdSnapMarkerSide,
              i % 2 ? CAD_DLG_SAME_LINE : 0);
    f.Check(b.id, vdDlgLabel(b.text, b.fallback), (w.snap_mode & b.bit) != 0, CAD_DLG_SAME_LINE);
  }
  // The marker of the mode 2048, which has no box of its own.
  f.Picture(142, SnapMarkerPicture(d, 2048), kVdSnapMarkerSide, kVdSnapMarkerSide, CAD_DLG_SAME_LINE);
  f.Separator();
  f.Button(121, vdDlgLabel(3252, "Clear all"));
  f.Button(122, vdDlgLabel(3251, "Select all"), CAD_DLG_SAME_LINE);
}

void SaveSnap(const vdDlgForm& f, vdDrawingSettings& w) {
  w.snap_on = f.ValueOf(101) ? 1 : 0;
  for (const SnapBox& b : kSnapBoxes) {
    if (f.ValueOf(b.id)) w.snap_mode |= b.bit;
    else w.snap_mode &= ~b.bit;
  }
}

}  // namespace

int vdPolarAddAngle(CDwgEdit* d, vdDrawingSettings& w, double degrees) {
  if (!(degrees >= 0 && degrees <= 360)) {  // an undefined angle ("nan") is outside too
    vdDlgWarn(d, vdDlgLabel(29009, "The angle must lie between 0 and 360 degrees."));
    return 0;
  }
  if (w.polar_angles.size() >= 60) {
    vdDlgWarn(d, vdDlgLabel(29008, "There are 60 additional angles already."));
    return 0;
  }
  const double stored = double(float(degrees));
  if (std::find(w.polar_angles.begin(), w.polar_angles.end(), stored) != w.polar_angles.end()) {
    vdDlgWarn(d, vdDlgLabel(29007, "This angle is in the list already."));
    return 0;
  }
  w.polar_angles.insert(std::upper_bound(w.polar_angles.begin(), w.polar_angles.end(), stored), stored);
  return 1;
}

std::vector<double> vdPolarTrackingAngles(const vdDrawingSettings& w) { return vdPolarTrackingList(w); }

int vdDlgDraftSettings(CDwgEdit* d, HWND wnd, int page) {
  if (page >= 0) vdEngine().drafting_page = page - 1;
  int current = vdEngine().drafting_page == 1 ? 1 : 0;
  vdDrawingSettings work = *vdDrawingState(d);
  int result = kVdDlgCancel;
  POINT place = kVdDlgSheetPlace;
  for (;;) {
    vdEngine().drafting_page = current;
    vdDlgForm f(current == 0 ? 1985 : 1984, vdDlgLabel(29001, "Drafting Settings"));
    f.PlaceAt(place);
    vdDlgSheetTabs(f, {vdDlgLabel(29004, "Polar Tracking"), vdDlgLabel(29003, "Object Snap")}, current);
    if (current == 0) FillPolar(f, work);
    else FillSnap(f, d, work);
    const int answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer < 0 || answer == kVdDlgClosed || answer == kVdDlgCancel) break;
    if (current == 0) SavePolar(f, work);
    else SaveSnap(f, work);
    if (answer == kVdDlgOk) {
      result = kVdDlgOk;
      break;
    }
    if (answer == kVdDlgPageField) {
      const int next = f.ValueOf(kVdDlgPageField, current);
      if (next == 0 || next == 1) current = next;
    } else if (current == 0 && answer == 107) {
      if (vdDlgInputString(d, wnd, vdDlgLabel(29005, "New Angle").c_str(),
                           vdDlgLabel(29006, "Additional angle (degrees)").c_str(), vdEngine().polar_last_angle,
                           kNewAngleChars))
        vdPolarAddAngle(d, work, std::strtod(vdEngine().polar_last_angle, nullptr));
    } else if (current == 0 && answer == 108) {
      const int row = f.ValueOf(106, -1);
      if (row >= 0 && row < int(work.polar_angles.size())) work.polar_angles.erase(work.polar_angles.begin() + row);
    } else if (current == 1 && (answer == 121 || answer == 122)) {
      work.snap_mode = answer == 121 ? 0 : 2047;
    }
  }
  if (result == kVdDlgOk) {
    *vdDrawingState(d) = work;
    d->modified = 1;
    vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  }
  return result;
}
