// Print preview in the editor window: the paper of the print settings at the
// printer's resolution, the print rectangle of the drawing placed on it at the
// print scale and offset, and a watermark. While it shows, the view rectangle
// is in paper pixels (x to the right, y up from the paper's bottom edge).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/print_area.h"
#include "editor/cmd_tool.h"
#include "db/styles.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// The paper in printer pixels.
void PaperPixels(double* pw, double* ph) {
  double w = 0, h = 0;
  CadPrintGetPaperSize(&w, &h);
  const int dpi = vdPrintSettings().dpi;
  *pw = w / 25.4 * dpi;
  *ph = h / 25.4 * dpi;
}

}  // namespace

int vdPrintPreviewFit(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  vdPrintParams& p = vdPrintSettings();
  double pw = 0, ph = 0;
  CadPrintGetPaperSize(&pw, &ph);
  if (!(pw > 0.4) || !(ph > 0.4)) return 0;
  if (p.area_source == 0) {
    // The first fit: the paper page's own rectangle, else the current view;
    // later fits keep what the host or the dialog set.
    CPage* pg = d->GetCurPage();
    const bool paper = vdIsPaperPage(d) && pg;
    const double r[4] = {paper ? 0 : v->view[0], paper ? 0 : v->view[3], paper ? double(pg->m_width) : v->view[2],
                         paper ? double(pg->m_height) : v->view[1]};
    const double rw = r[2] - r[0], rh = r[3] - r[1];
    if (!(rw > 0) || !(rh > 0)) return 0;
    std::copy(r, r + 4, p.rect);
    p.area_source = paper ? 2 : 4;
    p.scale = std::min((pw - 0.4) / rw, (ph - 0.4) / rh);
    p.offset_x = (pw - p.scale * rw) / 2;
    p.offset_y = (ph - p.scale * rh) / 2;
  }
  p.copies = 1;
  vdToolFinish(d, wnd);
  vdPrintPreviewOn(d, wnd);
  return 1;
}

void vdPrintPreviewOn(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->printPreview) return;
  std::copy(v->view, v->view + 4, v->previewSavedView);
  v->previewSavedCursor = v->cursorVisible;
  v->printPreview = 1;
  v->cursorVisible = 0;
  v->previewScale = 1;
  if (HWND w = wnd ? wnd : v->wnd) SetCursor(w, kVdCursorDefault);
  vdZoomExtents(d, wnd);
}

void vdPrintPreviewOff(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (!v->printPreview) return;
  v->printPreview = 0;
  v->cursorVisible = v->previewSavedCursor;
  std::copy(v->previewSavedView, v->previewSavedView + 4, v->view);
  vdMarkStereoViewChanged(d);
  // The system cursor as the settings have it: the arrow, or the engine's cross-hair alone.
  if (HWND w = wnd ? wnd : v->wnd; w && IsWindow(w))
    SetCursor(w, vdNormalCursor());
  vdUpdateScrollBars(d, wnd);
  vdInvalidate(d, wnd);
  // A preview that the print dialog opened goes back to it.
  if (v->printRefresh) {
    v->printRefresh = 0;
    vdStartTool(d, wnd, 901, 0);
  }
}

void vdPreviewPaperSize(double* pw, double* ph) { PaperPixels(pw, ph); }

MPOINT vdPreviewPaperMm(CDwgEdit* d, int x, int y) {
  vdEditView* v = vdViewOf(d);
  double pw = 0, ph = 0;
  PaperPixels(&pw, &ph);
  const double upp = vdUnitsPerPixel(d), dpi = vdPrintSettings().dpi;
  const double px = v->view[0] + x * upp, py = v->view[1] - y * upp;  // paper pixels, y up
  return MPOINT{px / dpi * 25.4, (ph - py) / dpi * 25.4, 0};
}

void vdPaintPreview(CDwgEdit* d, HDC mem, int W, int H) {
  vdEditView* v = vdViewOf(d);
  // The watermark: host text 27155 tiled over the screen size.
  const std::string text = vdLoadString(27155);
  std::string line = text;
  while (line.size() < 399) line += "   " + text;
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, RGB(0xC0, 0xC0, 0xC0));
  SetTextAlign(mem, TA_LEFT | TA_TOP);
  SIZE size{0, 0};
  GetTextExtentPoint32A(mem, line.c_str(), int(line.size()), &size);
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (size.cx > 0 && size.cy > 0)
    for (int y = 5; y < sh; y += size.cy + 5)
      for (int x = 5; x < sw; x += size.cx) TextOutA(mem, x, y, line.c_str(), int(line.size()));
  // The paper, and the page on it, as the print draws it at the preview's zoom.
  double pw = 0, ph = 0;
  PaperPixels(&pw, &ph);
  const double upp = vdUnitsPerPixel(d);
  if (!(upp > 0) || W <= 0 || H <= 0) return;
  const int originX = int(vdClampPixel(std::round(-v->view[0] / upp)));
  const int originY = int(vdClampPixel(std::round((v->view[1] - ph) / upp)));
  HDC paper = vdCreatePageIC(int(std::lround(pw)), int(std::lround(ph)), vdPrintSettings().dpi);
  const double view[4] = {v->view[0], v->view[1], v->view[2], v->view[3]};
  vdPrintOnto(d, paper, mem, originX, originY, 1 / upp);
  std::copy(view, view + 4, v->view);
  DeleteDC(paper);
}
