/*
 * Turns the current page of a drawing into pixels or a printed sheet, both through the drawing's
 * CDisplay. The raster path runs from vdRasterizeToBitmap, which sizes the image, through
 * vdRenderArea, which draws into a memory bitmap and copies the pixels out, to the caller's
 * writer. The print path, vdPrintOnto, takes the shared settings and hands PrintPage a rectangle,
 * offsets and a scale. Both refresh the display lists before drawing and afterwards put back the
 * display state they changed.
 */
#include "editor/print_area.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "db/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

vdPrintParams& vdPrintSettings() {
  static vdPrintParams p;
  return p;
}

void vdPrintPaperSize(double* w, double* h) {
  const vdPrintParams& p = vdPrintSettings();
  // Sorting the sides first makes a paper stored as 297 x 210 still come out as 210 x 297 in
  // portrait.
  const double a = std::min(p.paper_w, p.paper_h), b = std::max(p.paper_w, p.paper_h);
  *w = p.orient == 2 ? b : a;
  *h = p.orient == 2 ? a : b;
}

bool vdRenderArea(CDwgEdit* d, const double rect[4], int width, int height, std::vector<uint32_t>* pixels) {
  CDisplay* disp = d ? vdDisplayOf(d) : nullptr;
  if (!disp || width <= 0 || height <= 0 || width > kVdScanLimit || height > kVdScanLimit) return false;
  vdEnsureDisplayLists(d);
  HBITMAP bm = vdCreateBitmap32(width, height, vdGetColorRGB(0));
  HDC dc = bm ? vdCreateBitmapDC(bm) : nullptr;
  if (!dc) {
    DeleteObject(bm);
    return false;
  }
  RECT client{0, 0, width, height};
  const double view[4] = {rect[0], rect[3], rect[2], rect[1]};  // left, top, right, bottom
  HDC saved = disp->GetDC();
  // The window the editor paints keeps its view (keep-view on).
  disp->DrawPage(dc, &client, view, int(d->cur_page_id), 0, nullptr, nullptr, 0, 1, 1, nullptr);
  int w = 0, h = 0;
  const uint32_t* px = vdTargetPixels(dc, &w, &h);
  if (px) pixels->assign(px, px + size_t(w) * size_t(h));
  // The display must not keep the temporary context once it is deleted; the pixels are copied out
  // before that too, as they belong to the bitmap.
  disp->dc = saved;
  DeleteDC(dc);
  DeleteObject(bm);
  return px && w == width && h == height;
}

int vdPrintOnto(CDwgEdit* d, HDC page, HDC preview, int originX, int originY, double zoom) {
  CDisplay* disp = d ? vdDisplayOf(d) : nullptr;
  if (!disp || !page) return 0;
  vdEnsureDisplayLists(d);
  const vdPrintParams& p = vdPrintSettings();
  double rect[4] = {p.rect[0], p.rect[3], p.rect[2], p.rect[1]};  // left, top, right, bottom
  double scale = p.scale, offX = p.offset_x, offY = p.offset_y;
  // Written negated so that a NaN side also falls back to the extents; the scale and offsets of
  // the settings are then replaced as well.
  if (!(rect[2] > rect[0] && rect[1] > rect[3])) {
    // No print rectangle: the page's extents, centred on the paper.
    double e[4];  // left, top, right, bottom
    disp->GetExtents(int(d->cur_page_id), e);
    std::copy(e, e + 4, rect);
    const double rw = rect[2] - rect[0], rh = rect[1] - rect[3];
    const double pw = GetDeviceCaps(page, HORZRES) * 25.4 / std::max(1, GetDeviceCaps(page, LOGPIXELSX));
    const double ph = GetDeviceCaps(page, VERTRES) * 25.4 / std::max(1, GetDeviceCaps(page, LOGPIXELSY));
    if (!(rw > 0) || !(rh > 0) || !(pw > 0.4) || !(ph > 0.4)) return 0;
    // The tighter side decides: extents of 100 x 50 on 210 x 297 mm give min(2.096, 5.932) =
    // 2.096, with offsets 0.2 and 96.1.
    scale = std::min((pw - 0.4) / rw, (ph - 0.4) / rh);
    offX = (pw - scale * rw) / 2;
    offY = (ph - scale * rh) / 2;
  }
  const int colour = disp->SetMonochrome(p.monochrome);
  const std::string document = vdPrintDocumentName(d);
  int done = 0;
  {
    const vdHostFillScope fills(d);
    done = disp->PrintPage(page, document.c_str(), rect, int(d->cur_page_id), offX, offY, scale, p.scale_lw,
                           p.stamp.enabled ? &p.stamp : nullptr, preview, originX, originY, zoom);
  }
  disp->SetMonochrome(colour);
  return done;
}

std::string vdPrintDocumentName(CDwgEdit* d) {
  return d ? std::filesystem::path(d->GetFileName()).stem().string() : std::string();
}

// The success box belongs to no window.
int vdPrintDone(CDwgEdit*) {
  vdMessageBox(nullptr, "Document has been sent to printer successfully.", vdMessageTitle(), kMbOk | kMbIconInfo);
  return 1;
}

int vdRasterizeToBitmap(CDwgEdit* d, const double rect[4], double factor, const vdImageWriterFn& write) {
  if (!d || !write || !(factor > 0)) return 0;
  const double w = std::floor((rect[2] - rect[0]) * factor), h = std::floor((rect[3] - rect[1]) * factor);
  // Rows of 24-bit pixels are padded to 4 bytes, so 5 pixels take 16 bytes, not 15. Reckoning in
  // doubles keeps a huge area from overflowing before it is refused.
  if (!(w >= 2) || !(h >= 2) || std::ceil(w * 3 / 4) * 4 * h + 2048 > 2e9) return 0;
  try {
    std::vector<uint32_t> px;
    if (!vdRenderArea(d, rect, int(w), int(h), &px)) return 0;
    return write(int(w), int(h), 24, px.data(), int(factor / 1000));
  } catch (const std::bad_alloc&) {
    return 0;  // a bitmap this large does not fit in memory
  }
}
