// The printed page: the print rectangle of a page placed on the paper at the
// print scale and offset, with line widths in printer pixels, and the stamp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/font_raster.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// Lineweights are printed at 11.8 pixels per millimetre, whatever the printer's resolution.
constexpr double kPrintPixelsPerMm = 11.8;

bool Meets(const MPOINT& mn, const MPOINT& mx, const double w[4]) {
  return mx.x > w[0] && w[2] > mn.x && mx.y > w[3] && w[1] > mn.y;
}

bool Within(const MPOINT& mn, const MPOINT& mx, const double w[4]) {
  return mn.x > w[0] && w[2] > mx.x && mn.y > w[3] && w[1] > mx.y;
}

}  // namespace

std::vector<std::string> vdStampLines(const std::string& text) {
  // The text is taken to its 500th character (UTF-8 lead bytes counted).
  size_t end = 0;
  for (int chars = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && ++chars > 500) break;
  }
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&]() {
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < end && text[i + 1] == 'n') {
      flush();
      ++i;
    } else if (c == '\r' && i + 1 < end && text[i + 1] == '\n') {
      flush();
      ++i;
    } else if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

void CDisplay::DrawStamp(const vdPrintStamp& s, int W, int H, int dpiY) {
  if (!s.enabled || !dc) return;
  int tw = 0, th = 0;
  std::uint32_t* px = vdTargetPixels(dc, &tw, &th);
  const int fh = int(dpiY * double(s.size) / 25.4 + 0.5);
  if (!px || fh <= 0) return;
  std::vector<std::string> lines;
  if (!s.first.empty()) lines.push_back(s.first.substr(0, 255));
  for (std::string& l : vdStampLines(s.second.substr(0, 255))) lines.push_back(std::move(l));
  if (lines.empty()) return;
  // The lines stack from the place away from the edge; on the bottom and right
  // edges the first line stands as many line heights inside as lines follow it.
  const int before = int(lines.size() - 1) * fh;
  enum { kLeft, kCentre, kRight };
  struct Place {
    int x, y, align;
    bool bottom;
  };
  const int pos = s.position >= 0 && s.position < 12 ? s.position : 0;
  const Place places[12] = {
      {2, 2, kLeft, false},           {W / 2, 2, kCentre, false},          {W - 2, 2, kRight, false},
      {2, H - before - 2, kLeft, true}, {W / 2, H - before - 2, kCentre, true}, {W - 2, H - before - 2, kRight, true},
      {2, 2, kRight, false},          {2, H / 2, kCentre, false},          {2, H - 2, kLeft, false},
      {W - before - 2, 2, kRight, true}, {W - before - 2, H / 2, kCentre, true}, {W - before - 2, H - 2, kLeft, true},
  };
  const Place& at = places[pos];
  const bool upwards = pos >= 6;
  const std::uint32_t ink = vdPixelFromColor(s.color);
  const std::string face(s.face, strnlen(s.face, sizeof s.face));
  int x = at.x + dc->viewportOrg.x, y = at.y + dc->viewportOrg.y;
  vdFlushPolylines();
  for (const std::string& line : lines) {
    const vdTextMetrics m = vdMeasureText(line.c_str(), int(line.size()), fh, face.c_str());
    const int u0 = at.align == kLeft ? 0 : at.align == kCentre ? -m.width / 2 : -m.width;
    const int baseline = at.bottom ? -m.descent : m.ascent;
    vdRenderText(line.c_str(), int(line.size()), fh, u0, baseline, [&](int u, int v) {
      const int dx = upwards ? x + v : x + u, dy = upwards ? y - u : y + v;
      if (dx >= 0 && dy >= 0 && dx < tw && dy < th) px[size_t(dy) * size_t(tw) + size_t(dx)] = ink;
    }, false, face.c_str());
    if (upwards) x += fh;
    else y += fh;
  }
}

int CDisplay::PrintPage(HDC pdc, const char*, const double rect[4], int pageId, double offX, double offY,
                        double scale, int scaleLw, const vdPrintStamp* stamp, HDC preview, int originX, int originY,
                        double zoom) {
  if (!pdc || !rect || !(scale > 0)) return 0;
  // The print window: the rectangle and a margin of 0.15 mm on the paper.
  const double m = 0.15 / scale;
  const double win[4] = {rect[0] - m, rect[1] + m, rect[2] + m, rect[3] - m};
  if (!preview || !(zoom > 0)) zoom = 1;
  const int W = int(std::lround(GetDeviceCaps(pdc, HORZRES) * zoom));
  const int H = int(std::lround(GetDeviceCaps(pdc, VERTRES) * zoom));
  const double dpiX = GetDeviceCaps(pdc, LOGPIXELSX) * zoom, dpiY = GetDeviceCaps(pdc, LOGPIXELSY) * zoom;
  if (W <= 0 || H <= 0 || !(dpiX > 0) || !(dpiY > 0)) return 0;
  // The page window in drawing units and the drawing unit per printer pixel.
  const double left = win[0] - offX / scale, top = win[1] + offY / scale;
  const double right = left + (W / dpiX * 25.4) / scale, bottom = top - (H / dpiY * 25.4) / scale;
  const double upp = std::max((top - bottom) / H, (right - left) / W);
  const double page[4] = {left, top, right, bottom};

  const vdWindow5 savedWin = win1;
  const int savedTarget = view.drawTarget, savedHeight = windowHeight;
  const double savedGuard[4] = {guard[0], guard[1], guard[2], guard[3]};
  const double savedMin[3] = {minEnt, minChar, minCharFill};
  HDC savedDc = dc;
  view.drawTarget = 0;
  win1 = vdWindow5{left, left + upp * W, top - upp * H, top, upp};
  windowHeight = H;
  guard[0] = win1.left - 32 * upp;
  guard[1] = win1.top + 32 * upp;
  guard[2] = win1.right + 32 * upp;
  guard[3] = win1.bottom - 32 * upp;
  minEnt = minChar = minCharFill = upp;
  dc = preview ? preview : pdc;
  vdBeginPolylineBatch();

  // The print window in printer pixels, cut to the printable area.
  const POINT a = CoordDispToWin(MPOINT{win[0], win[1], 0}), b = CoordDispToWin(MPOINT{win[2], win[3], 0});
  int cl = std::clamp(int(std::min(a.x, b.x)), 0, W), cr = std::clamp(int(std::max(a.x, b.x)), 0, W);
  int ct = std::clamp(int(std::min(a.y, b.y)), 0, H), cb = std::clamp(int(std::max(a.y, b.y)), 0, H);
  POINT oldOrigin{0, 0};
  if (preview) {
    vdFlushPolylines();
    SetViewportOrgEx(dc, originX, originY, &oldOrigin);
    // The physical sheet, its shadow 7 pixels right and down, the paper and its black border.
    auto edge = [&](double v) { return int(std::clamp(v * zoom, -15000.0, 15000.0)); };
    const int ox = GetDeviceCaps(pdc, PHYSICALOFFSETX), oy = GetDeviceCaps(pdc, PHYSICALOFFSETY);
    const RECT sheet{edge(-ox), edge(-oy), edge(GetDeviceCaps(pdc, PHYSICALWIDTH) - ox),
                     edge(GetDeviceCaps(pdc, PHYSICALHEIGHT) - oy)};
    DrawPaperSheet(sheet);
    // The clip region is in device pixels: moved by the origin, one more on the right and bottom.
    auto dev = [](long v) { return int(std::clamp(v, -32000L, 32000L)); };
    cl = dev(long(cl) + originX), ct = dev(long(ct) + originY);
    cr = dev(long(cr) + originX + 1), cb = dev(long(cb) + originY + 1);
  }
  HRGN clipRgn = CreateRectRgn(cl, ct, cr, cb);
  vdFlushPolylines();
  SelectClipRgn(dc, clipRgn);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE);
  SetPolyFillMode(dc, ALTERNATE);
  const COLORREF saved0 = vdSetColorRGB(0, RGB(255, 255, 255));
  const COLORREF saved7 = vdSetColorRGB(7, RGB(0, 0, 0));
  SetBkColor(dc, vdGetColorRGB(0));

  const double f = scaleLw ? scale * zoom : zoom;
  int penColor = -1, penWidth = -1;
  auto pen = [&](int colorIndex, int lweight) {
    const int idx = monochrome || unsigned(colorIndex) >= unsigned(kVdColorCount) ? 7 : colorIndex;
    const int width = int(std::max(0, lweight) * f * kPrintPixelsPerMm / 100 + 0.5);
    if (idx == penColor && width == penWidth) return;
    penColor = idx;
    penWidth = width;
    vdColors().SelectPen(dc, unsigned(idx), std::max(1, width));
    vdSelectObject(dc, vdColors().GetBrush(unsigned(idx)));
    SetTextColor(dc, vdGetColorRGB(unsigned(idx)));
  };
  primitivesDrawn = 0;
  for (CVdObj* o = layers.head; o; o = o->next) {
    CDispLayer* layer = static_cast<CDispLayer*>(o);
    const bool layerOff = layer->off && !includeHidden;
    for (CDispItem* it = layer->first; it; it = it->next) {
      // What the drawing hides (an invisible entity, an invisible member of a
      // block reference) is left off the paper as it is off the screen.
      if (it->pageId != pageId || it->erased || it->entityHidden) continue;
      if (!it->fixedSize && !Meets(it->emin, it->emax, page)) continue;
      if (layerOff && !it->insert) continue;
      pen(it->color, it->lweight);
      const bool inside = Within(it->emin, it->emax, page);
      for (CDispEntity* p = it->first; p; p = p->next) {
        if (p->invisible) continue;
        if (p->ownProps && p->ownLayer && ((p->ownLayer->off && !includeHidden) || p->ownLayer->hidden)) continue;
        if (p->type != kDispXLine && !Meets(p->emin, p->emax, page)) continue;
        if (p->ownProps) pen(p->color, p->lweight);
        clip = inside ? 0 : 1;
        p->Draw(this, it->entity);
      }
    }
  }
  vdFlushPolylines();
  vdSetColorRGB(0, saved0);
  vdSetColorRGB(7, saved7);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clipRgn);
  if (stamp) DrawStamp(*stamp, W, H, int(dpiY + 0.5));
  if (preview) SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  vdEndPolylineBatch();
  clip = 0;
  dc = savedDc;
  win1 = savedWin;
  windowHeight = savedHeight;
  view.drawTarget = savedTarget;
  std::copy(savedGuard, savedGuard + 4, guard);
  minEnt = savedMin[0];
  minChar = savedMin[1];
  minCharFill = savedMin[2];
  return 1;
}
