#include "api/print_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_common.h"
#include "db/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// The paper in the present orientation, millimetres.
void PaperSize(double* w, double* h) {
  const vdPrintParams& p = vdPrintSettings();
  const double a = std::min(p.paper_w, p.paper_h), b = std::max(p.paper_w, p.paper_h);
  *w = p.orient == 2 ? b : a;
  *h = p.orient == 2 ? a : b;
}

}  // namespace

extern "C" {

// Prints the current page's print rectangle (or the page's extents) fitted to the
// paper at the print resolution. With a device context the page is drawn into it;
// otherwise the host names a PDF file (cancel: 0).
CAD_API int CadPrint(CadDwg h, int stamp, CadHdc dc) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdPrintParams& p = vdPrintSettings();
  p.stamp = stamp ? 1 : 0;
  vdPrintPreviewOff(d, nullptr);  // printing ends a preview
  double r[4] = {p.rect[0], p.rect[1], p.rect[2], p.rect[3]};
  if (!(r[2] > r[0] && r[3] > r[1])) {
    double e[4];
    vdDisplayOf(d)->GetExtents(int(d->cur_page_id), e);
    std::copy(e, e + 4, r);
    if (!(r[2] > r[0] && r[3] > r[1])) return 0;
  }
  if (dc) {
    int w = 0, hh = 0;
    if (!vdTargetPixels(vdDc(dc), &w, &hh)) return 0;
    std::vector<uint32_t> px;
    if (!vdRenderArea(d, r, w, hh, &px)) return 0;
    std::memcpy(vdTargetPixels(vdDc(dc), &w, &hh), px.data(), px.size() * 4);
    return 1;
  }
  char path[1024] = {};
  if (!vdHostSaveFile(d->main_window, "Print to file", "PDF files|*.pdf", "", path, sizeof path)) return 0;
  double pw, ph;
  PaperSize(&pw, &ph);
  const double fit = std::min(pw / (r[2] - r[0]), ph / (r[3] - r[1]));  // mm per drawing unit
  const int w = std::max(1, int((r[2] - r[0]) * fit / 25.4 * p.dpi));
  const int hh = std::max(1, int((r[3] - r[1]) * fit / 25.4 * p.dpi));
  std::vector<uint32_t> px;
  if (!vdRenderArea(d, r, w, hh, &px)) return 0;
  if (p.monochrome) {
    for (uint32_t& c : px) {
      const uint32_t bg = vdGetColorRGB(0);
      const uint32_t bgra_bg = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
      c = (c & 0xFFFFFF) == bgra_bg ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return vdWritePdfPage(path, px.data(), w, hh, w * 25.4 / p.dpi, hh * 25.4 / p.dpi) ? 1 : 0;
}

// Printer set-up has no host service on this platform: the request is logged and
// answered as cancelled.
CAD_API int CadPrintSetup(CadHwnd) {
  vdHostLog("print setup requested: answered cancel");
  return 0;
}

CAD_API void CadPrintPutColor(int color) { vdPrintSettings().monochrome = color ? 0 : 1; }
CAD_API int CadPrintGetColor(void) { return vdPrintSettings().monochrome ? 0 : 1; }
CAD_API void CadPrintPutCopies(int n) { vdPrintSettings().copies = n; }
CAD_API int CadPrintGetCopies(void) { return vdPrintSettings().copies; }
CAD_API void CadPrintPutOffset(double x, double y) {
  vdPrintSettings().offset_x = x;
  vdPrintSettings().offset_y = y;
}
CAD_API void CadPrintGetOffset(double* x, double* y) {
  if (x) *x = vdPrintSettings().offset_x;
  if (y) *y = vdPrintSettings().offset_y;
}
CAD_API void CadPrintPutRect(double xmin, double ymin, double xmax, double ymax) {
  double* r = vdPrintSettings().rect;
  r[0] = xmin;
  r[1] = ymin;
  r[2] = xmax;
  r[3] = ymax;
}
CAD_API void CadPrintGetRect(double* xmin, double* ymin, double* xmax, double* ymax) {
  const double* r = vdPrintSettings().rect;
  if (xmin) *xmin = r[0];
  if (ymin) *ymin = r[1];
  if (xmax) *xmax = r[2];
  if (ymax) *ymax = r[3];
}
CAD_API double CadPrintPutScale(double s) { return vdPrintSettings().scale = s; }
CAD_API double CadPrintGetScale(void) { return vdPrintSettings().scale; }
CAD_API void CadPrintPutScaleLW(int on) { vdPrintSettings().scale_lw = on ? 1 : 0; }
CAD_API int CadPrintGetScaleLW(void) { return vdPrintSettings().scale_lw; }
CAD_API void CadPrintPutStampColor(int c) { vdPrintSettings().stamp_color = c; }
CAD_API int CadPrintGetStampColor(void) { return vdPrintSettings().stamp_color; }
CAD_API void CadPrintPutStampPos(int p) { vdPrintSettings().stamp_pos = p; }
CAD_API int CadPrintGetStampPos(void) { return vdPrintSettings().stamp_pos; }
CAD_API double CadPrintPutStampSize(double s) { return vdPrintSettings().stamp_size = float(s); }
CAD_API double CadPrintGetStampSize(void) { return vdPrintSettings().stamp_size; }
CAD_API void CadPrintPutStampText(const char* a, const char* b) {
  const char* t[2] = {a, b};
  for (int i = 0; i < 2; ++i) vdPrintSettings().stamp_text[i] = std::string(t[i] ? t[i] : "").substr(0, 255);
}
// Each buffer holds at least 512 bytes; at most 256 are written.
CAD_API int CadPrintGetStampTextSized(int line, char* buffer, int capacity) {
  if (line < 0 || line > 1) return vdCopyOut("", buffer, capacity);
  return vdCopyOut(vdPrintSettings().stamp_text[line], buffer, capacity);
}
CAD_API void CadPrintGetStampText(char* a, char* b) {
  char* t[2] = {a, b};
  for (int i = 0; i < 2; ++i)
    if (t[i]) std::snprintf(t[i], 256, "%s", vdPrintSettings().stamp_text[i].c_str());
}
CAD_API void CadPrintPutOrient(int o) {
  if (o == 1 || o == 2) vdPrintSettings().orient = o;
}
CAD_API int CadPrintGetOrient(void) { return vdPrintSettings().orient; }
CAD_API double CadPrintGetPaperW(void) {
  double w, h;
  PaperSize(&w, &h);
  return w;
}
CAD_API double CadPrintGetPaperH(void) {
  double w, h;
  PaperSize(&w, &h);
  return h;
}
CAD_API double CadPrintGetPaperSize(double* w, double* h) {
  double pw, ph;
  PaperSize(&pw, &ph);
  if (w) *w = pw;
  if (h) *h = ph;
  return pw;
}

// Renders the model rectangle at factor pixels per drawing unit and writes a BMP;
// the host's SaveDib event may save it instead.
CAD_API int CadRasterize(CadDwg h, const char* path, double xmin, double ymin, double xmax, double ymax,
                         double factor) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !path || !*path || !d->main_window || !(xmax > xmin && ymax > ymin && factor > 0)) return 0;
  const double w = (xmax - xmin) * factor, hh = (ymax - ymin) * factor;
  if (w < 1 || hh < 1 || w > 32768 || hh > 32768) return 0;
  const double r[4] = {xmin, ymin, xmax, ymax};
  std::vector<uint32_t> px;
  if (!vdRenderArea(d, r, int(w), int(hh), &px)) return 0;
  return vdWriteBmp(path, px.data(), int(w), int(hh), d) ? 1 : 0;
}

}  // extern "C"
