// The calibration dialog: the factor between drawing units and real lengths
// that the measuring tools apply, typed or computed from a real length.
#include <cstdio>
#include <string>

#include "dialogs/dlg_calibrate.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"

namespace {

bool Read11(const std::string& text, double* v) { return vdScanValue(text, 11, v); }

}  // namespace

int vdDlgCalibrate(CDwgEdit* d, HWND wnd) {
  double factor = d->dist_factor, measured = d->dist_measured, real = d->dist_true;
  for (;;) {
    vdDlgForm f(1981, vdDlgLabel(3401, "Calibration"));
    f.LeaveParent();
    const std::string shownFactor = vdDlgFixed(factor, 3), shownReal = vdDlgFixed(real, 3);
    f.Text(102, vdDlgLabel(3402, "Calibration factor"), shownFactor);
    f.Label(104, vdDlgLabel(3403, "Measured length: ") + vdDlgFixed(measured, 3));
    // A finished edit of the real length shows the factor it gives at once.
    f.Text(103, vdDlgLabel(3405, "Real length"), shownReal, CAD_DLG_COMMIT);
    f.Button(101, vdDlgLabel(3404, "Measure <"));
    // The host's note beside the lengths, when it gives one.
    if (const std::string note = vdDlgLabel(3406, ""); !note.empty()) f.Label(134, note);
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer == kVdDlgCancel || answer == kVdDlgClosed || answer < 0) return kVdDlgCancel;
    // A real length typed gives the factor real / measured, and so does every
    // finished edit of that field, typed or not; a factor typed wins over the
    // real length at OK. A real length shown and left as it was keeps its
    // digits beyond the three shown.
    double v = 0;
    const bool realTyped = f.TextOf(103) != shownReal;
    if (realTyped && Read11(f.TextOf(103), &v)) real = v;
    if ((realTyped || answer == 103) && measured != 0) factor = real / measured;
    if (answer == 103) continue;
    if (answer == kVdDlgOk && f.TextOf(102) != shownFactor && Read11(f.TextOf(102), &v)) factor = v;
    d->dist_factor = factor, d->dist_measured = measured, d->dist_true = real;
    if (answer == kVdDlgOk) {
      d->dist_measured = 1.0;
      d->dist_true = d->dist_factor;
    }
    return answer;
  }
}
