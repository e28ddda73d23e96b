// The bitmap export dialog: the image file, the area written (the extents, the
// current view or a picked window) and the resolution; after OK the area is
// rendered and written as a BMP file.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/print_files.h"
#include "editor/print_area.h"
#include "db/engine_context.h"
#include "dialogs/dlg_export.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace {

// The area's rectangle in drawing units: left, top, right, bottom; false for an unknown area.
bool AreaRect(CDwgEdit* d, double r[4]) {
  const auto& s = vdDrawingState(d)->bmp_export;
  CDisplay* disp = vdDisplayOf(d);
  if (s.area == 0 && disp) {
    disp->GetExtents(int(d->cur_page_id), r);  // left, top, right, bottom already
    return true;
  }
  if (s.area == 1 && disp) {
    disp->GetViewRect(r);
    return true;
  }
  if (s.area == 2) {
    std::memcpy(r, s.window, sizeof s.window);
    return true;
  }
  return false;
}

// Reads a resolution typed as pixels per 25.4 units (at most 8 characters);
// a text that does not read, or reads as no finite number, leaves it.
void ReadResolution(CDwgEdit* d, const std::string& text) {
  double v = 0;
  if (vdScanValue(text, 8, &v)) vdDrawingState(d)->bmp_export.resolution = v / 25.4;
}

// A pixel count as the size text shows it, held within the range of its field.
int PixelCount(double units, double resolution) {
  const double n = units * resolution + 0.5;
  if (!(n > INT_MIN)) return INT_MIN;
  return n < double(INT_MAX) ? int(n) : INT_MAX;
}

// The host's size text with the width and the height put in for its first two
// integer fields; the text is the host's, so it is never used as a format.
std::string SizeText(int width, int height) {
  return vdDlgFill(vdDlgFill(vdDlgLabel(3809, "Image size: %d x %d pixels"), width), height);
}

// A chosen name without an extension gets ".bmp".
std::string WithDefaultExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size();
  return has ? path : path + (dot + 1 == path.size() ? "bmp" : ".bmp");
}

}  // namespace

bool vdBitmapSize(CDwgEdit* d, int* width, int* height) {
  double r[4];
  if (!AreaRect(d, r)) return false;
  const double res = vdDrawingState(d)->bmp_export.resolution;
  *width = PixelCount(r[2] - r[0], res);
  *height = PixelCount(r[1] - r[3], res);
  return true;
}

int vdSaveBitmap(CDwgEdit* d) {
  double r[4];
  const auto& s = vdDrawingState(d)->bmp_export;
  if (!AreaRect(d, r) || !s.file[0]) return 0;
  const double rect[4] = {r[0], r[3], r[2], r[1]};  // xmin, ymin, xmax, ymax
  return vdRasterizeToBitmap(d, rect, s.resolution, [&](int w, int h, int, const uint32_t* px, int ppm) {
    return vdWriteBmp(s.file, px, w, h, d, ppm) ? 1 : 0;
  });
}

int vdDlgExportBitmap(CDwgEdit* d, HWND wnd) {
  auto& s = vdDrawingState(d)->bmp_export;
  if (!(s.resolution > 0)) {
    const double pixel = vdDisplayOf(d) ? vdDisplayOf(d)->DistWinToModel(1) : 0;
    s.resolution = pixel > 0 ? 1 / pixel : 1;
  }
  int answer = kVdDlgCancel;
  std::string file = s.file;
  POINT place{-1, -1};  // centred at every opening; kept while it stays open
  for (;;) {
    vdDlgForm f(1905, vdDlgLabel(3801, "Export Bitmap"));
    f.PlaceAt(place);
    f.Text(102, vdDlgLabel(3802, "Image file"), file);
    f.Button(130, "...", CAD_DLG_SAME_LINE);
    f.Separator(vdDlgLabel(3803, "Area"));
    f.Choice(110, "",
             {vdDlgLabel(3804, "Drawing extents"), vdDlgLabel(3805, "Current view"), vdDlgLabel(3806, "Window")},
             s.area >= 0 && s.area <= 2 ? s.area : 0)
        .flags |= CAD_DLG_NOTIFY;
    f.Button(115, vdDlgLabel(3807, "Pick window <"), s.area == 2 ? 0 : CAD_DLG_READONLY);
    f.Separator();
    f.Text(125, vdDlgLabel(3808, "Resolution (pixels per 25.4 units)"), vdFormatValue(s.resolution * 25.4),
           CAD_DLG_COMMIT);
    int w = 0, h = 0;
    f.Label(127, vdBitmapSize(d, &w, &h) ? SizeText(w, h) : std::string());
    answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer < 0 || answer == kVdDlgClosed || answer == kVdDlgCancel) break;
    file = vdDlgCut(f.TextOf(102), 250);
    ReadResolution(d, f.TextOf(125));
    if (answer == kVdDlgOk || answer == 115) {
      std::snprintf(s.file, sizeof s.file, "%s", file.c_str());
      break;
    }
    if (answer == 130) {
      char chosen[256] = {};
      const std::string filter = vdDlgLabel(42, "Bitmap files (*.bmp)|*.bmp");
      if (vdHostSaveFile(wnd, vdDlgLabel(3801, "Export Bitmap").c_str(), filter.c_str(), file.c_str(), chosen,
                         int(sizeof chosen)) &&
          chosen[0]) {
        file = vdDlgCut(WithDefaultExtension(chosen), 250);
        std::snprintf(s.file, sizeof s.file, "%s", file.c_str());
      }
      continue;
    }
    if (answer == 110) {
      const int area = f.ValueOf(110, s.area);
      if (area >= 0 && area <= 2) s.area = area;
      file = s.file;  // a name typed and not confirmed goes back to the stored one
    }
  }
  if (answer == kVdDlgOk && !vdSaveBitmap(d)) vdHostLog("bitmap export to \"%s\" not written", s.file);
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return answer;
}
