#include "api/print_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_common.h"
#include "db/events.h"
#include "db/text_convert.h"
#include "editor/cmd_tool.h"
#include "editor/dwg_edit.h"
#include "dialogs/dlg_print.h"
#include "dialogs/print_files.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

extern "C" {

// Prints the current page with the print settings: into the device context
// when one is given; otherwise to the printer when the print dialog chose the
// spooler (each copy a print job of its own), else as a PDF page of the paper
// into the file that the host names (cancel: 0). A preview ends; success is
// told in a message box.
CAD_API int CadPrint(CadDwg h, int stamp, CadHdc dc) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdPrintParams& p = vdPrintSettings();
  p.stamp.enabled = stamp ? 1 : 0;
  // Printing ends a preview; one that the print dialog opened goes back to it
  // once the page is out.
  vdEditView* v = vdViewOf(d);
  const int refresh = v->printRefresh;
  v->printRefresh = 0;
  vdPrintPreviewOff(d, nullptr);
  int done = 0;
  if (dc) {
    done = vdPrintOnto(d, vdDc(dc));
  } else if (const vdPrintJob& job = vdPrintJobSettings(); job.to_printer) {
    std::string pdf, why;
    done = vdSpoolTempPdf(&pdf) && vdPrintPageToPdf(d, pdf) && vdSpoolPdf(pdf, job.queue, p.copies, &why, vdPrintDocumentName(d));
    vdSpoolDone(pdf);
    if (!done && !why.empty()) vdHostLog("the printer did not take the print: %s", why.c_str());
  } else {
    char path[1024] = {};
    done = vdHostSaveFile(d->main_window, "Print to file", "PDF files|*.pdf", "", path, sizeof path) &&
           vdPrintPageToPdf(d, path);
  }
  if (refresh) vdStartTool(d, v->wnd, 901, 0);
  return done ? vdPrintDone(d) : 0;
}
// The printer set-up dialog over the window; 0 without one.
CAD_API int CadPrintSetup(CadHwnd wnd) { return vdPrintSetupDialog(vdWnd(wnd)); }

// Colour, copies, scale and lineweights are the print dialog's settings too:
// what is put here is what the dialog shows when it opens next.
CAD_API void CadPrintPutColor(int color) {
  vdPrintSettings().monochrome = vdPrintJobSettings().monochrome = color ? 0 : 1;
}
CAD_API int CadPrintGetColor(void) { return vdPrintSettings().monochrome ? 0 : 1; }
CAD_API void CadPrintPutCopies(int n) {
  vdPrintSettings().copies = n;
  if (n >= 1 && n <= kVdMaxCopies) vdPrintJobSettings().copies = n;
}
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
CAD_API double CadPrintPutScale(double s) {
  vdPrintJobTakeScale(vdPrintJobSettings(), s);
  return vdPrintSettings().scale = s;
}
CAD_API double CadPrintGetScale(void) { return vdPrintSettings().scale; }
CAD_API void CadPrintPutScaleLW(int on) { vdPrintSettings().scale_lw = vdPrintJobSettings().scale_lw = on ? 1 : 0; }
CAD_API int CadPrintGetScaleLW(void) { return vdPrintSettings().scale_lw; }
CAD_API void CadPrintPutStampColor(int c) { vdPrintSettings().stamp.color = COLORREF(c); }
CAD_API int CadPrintGetStampColor(void) { return int(vdPrintSettings().stamp.color); }
CAD_API void CadPrintPutStampPos(int p) { vdPrintSettings().stamp.position = p; }
CAD_API int CadPrintGetStampPos(void) { return vdPrintSettings().stamp.position; }
CAD_API double CadPrintPutStampSize(double s) { return vdPrintSettings().stamp.size = float(s); }
CAD_API double CadPrintGetStampSize(void) { return vdPrintSettings().stamp.size; }
CAD_API void CadPrintPutStampText(const char* a, const char* b) {
  vdPrintStamp& s = vdPrintSettings().stamp;
  // 255 bytes each, never ending inside a character.
  const auto cut = [](const char* t) {
    std::string text = t ? t : "";
    text.resize(vdtext::Utf8Prefix(text, 255));
    return text;
  };
  s.first = cut(a);
  s.second = cut(b);
}
// Each buffer holds at least 512 bytes; at most 256 are written.
CAD_API int CadPrintGetStampTextSized(int line, char* buffer, int capacity) {
  if (line < 0 || line > 1) return vdCopyOut("", buffer, capacity);
  const vdPrintStamp& s = vdPrintSettings().stamp;
  return vdCopyOut(line == 0 ? s.first : s.second, buffer, capacity);
}
CAD_API void CadPrintGetStampText(char* a, char* b) {
  const vdPrintStamp& s = vdPrintSettings().stamp;
  if (a) std::snprintf(a, 256, "%s", s.first.c_str());
  if (b) std::snprintf(b, 256, "%s", s.second.c_str());
}
CAD_API void CadPrintPutOrient(int o) {
  if (o == 1 || o == 2) vdPrintSettings().orient = o;
}
CAD_API int CadPrintGetOrient(void) { return vdPrintSettings().orient; }
CAD_API double CadPrintGetPaperW(void) {
  double w, h;
  vdPrintPaperSize(&w, &h);
  return w;
}
CAD_API double CadPrintGetPaperH(void) {
  double w, h;
  vdPrintPaperSize(&w, &h);
  return h;
}
CAD_API double CadPrintGetPaperSize(double* w, double* h) {
  double pw, ph;
  vdPrintPaperSize(&pw, &ph);
  if (w) *w = pw;
  if (h) *h = ph;
  return pw;
}

// Renders the model rectangle at factor pixels per drawing unit and writes a BMP;
// the host's SaveDib event may save it instead.
CAD_API int CadRasterize(CadDwg h, const char* path, double xmin, double ymin, double xmax, double ymax,
                         double factor) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !path || !*path || !d->main_window) return 0;
  const double r[4] = {xmin, ymin, xmax, ymax};
  return vdRasterizeToBitmap(d, r, factor, [&](int w, int hh, int, const uint32_t* px, int ppm) {
    return vdWriteBmp(path, px, w, hh, d, ppm) ? 1 : 0;
  });
}

}  // extern "C"
