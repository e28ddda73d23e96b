#include "editor/print_area.h"

#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "render/display.h"

vdPrintParams& vdPrintSettings() {
  static vdPrintParams p;
  return p;
}

bool vdRenderArea(CDwgEdit* d, const double rect[4], int width, int height, std::vector<uint32_t>* pixels) {
  CDisplay* disp = d ? vdDisplayOf(d) : nullptr;
  if (!disp || width <= 0 || height <= 0 || width > 32768 || height > 32768) return false;
  vdEnsureDisplayLists(d);
  HDC dc = vdCreateBitmapDC(vdCreateBitmap32(width, height, vdGetColorRGB(0)));
  if (!dc) return false;
  RECT client{0, 0, width, height};
  const double view[4] = {rect[0], rect[3], rect[2], rect[1]};  // left, top, right, bottom
  HDC saved = disp->GetDC();
  disp->DrawPage(dc, &client, view, int(d->cur_page_id), 0, nullptr, nullptr, 0, 0, 1, nullptr);
  int w = 0, h = 0;
  const uint32_t* px = vdTargetPixels(dc, &w, &h);
  if (px) pixels->assign(px, px + size_t(w) * size_t(h));
  disp->dc = saved;
  DeleteDC(dc);
  return px && w == width && h == height;
}
