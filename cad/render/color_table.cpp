/*
 * Keeps one process-wide palette of indexed colours and hands out the pens and brushes that draw
 * in them. Callers use the free functions at the end, which forward to a single table built on
 * first use. A pen or brush is made when first asked for and belongs to its entry until the colour
 * changes, so a handle taken earlier goes stale after a recolouring, a load or a reset. Lines
 * waiting in the polyline batch may still need a cached pen, so the batch is flushed before a pen
 * is deleted for a new colour or width.
 */
#include "render/color_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "db/geom.h"
#include "platform/gdi.h"
#include "render/paint_batch.h"
#include "base/atomic_file.h"
#include "base/text.h"

CColorEntry::~CColorEntry() {
  DeleteObject(pen);
  DeleteObject(brush);
}

// The top byte of c is dropped. Waiting lines go out before the delete because they may still use
// this pen; with nothing cached the flush is spared.
void CColorEntry::SetRGB(COLORREF c) {
  rgb = c & 0xFFFFFF;
  if (pen || brush) vdFlushPolylines();
  DeleteObject(pen);
  DeleteObject(brush);
  pen = nullptr;
  brush = nullptr;
}

namespace {

// At most 31 bytes of the name, never ending inside a UTF-8 sequence.
void SetName(CColorEntry& e, const char* n) {
  // The scan stops at the size of the field, so a longer or unterminated n is not read past it.
  // Null gives an empty name.
  const size_t len = n ? lumetra::base::Utf8Fit(std::string_view(n, strnlen(n, sizeof e.name)), sizeof e.name - 1) : 0;
  if (len) std::memcpy(e.name, n, len);
  e.name[len] = 0;
}

// Fully saturated colour of a hue in degrees, channels 0..255.
void Hue(double h, double out[3]) {
  // h must not be negative, or i could index before the table. In each sixth of the circle one
  // channel is full, one empty and one ramps: h = 90 gives seg 1.5, row 1, and so (127.5, 255, 0).
  double seg = h / 60.0;
  int i = int(std::floor(seg)) % 6;
  double f = seg - std::floor(seg);
  double up = 255 * f, down = 255 * (1 - f);
  double t[6][3] = {{255, up, 0}, {down, 255, 0}, {0, 255, up}, {0, down, 255}, {up, 0, 255}, {255, 0, down}};
  for (int k = 0; k < 3; ++k) out[k] = t[i][k];
}

}  // namespace

CColorTable::CColorTable() { SetDefaults(); }

// Resets colours and names but leaves backgroundRef alone. The order matters: computed colours,
// then numbers as names, then the fixed rows, which overwrite both.
void CColorTable::SetDefaults() {
  struct Fixed {
    int index, r, g, b;
    const char* name;
  };
  static const Fixed fixed[] = {
      {0, 0, 0, 0, "Background of Model space"}, {1, 255, 0, 0, "Red"}, {2, 255, 255, 0, "Yellow"},
      {3, 0, 255, 0, "Green"}, {4, 0, 255, 255, "Cyan"}, {5, 0, 0, 255, "Blue"}, {6, 255, 0, 255, "Magenta"},
      {7, 255, 255, 255, "White (contrast to background)"}, {8, 152, 152, 152, "Gray"},
      {9, 192, 192, 192, "Light Gray"}, {247, 255, 255, 255, nullptr}, {248, 0, 0, 0, nullptr},
      {249, 40, 40, 40, nullptr}, {250, 84, 84, 84, nullptr}, {251, 118, 118, 118, nullptr},
      {252, 152, 152, 152, nullptr}, {253, 187, 187, 187, nullptr}, {254, 221, 221, 221, nullptr},
      {255, 244, 244, 244, nullptr}, {256, 255, 255, 255, "Cursor on Model space"},
      {257, 208, 208, 208, "Background of Paper space"}, {258, 255, 255, 255, "Paper sheet"},
      {259, 0, 0, 0, "'White' for Paper space"}, {260, 128, 64, 0, "Cursor on Paper space"},
      {261, 255, 0, 255, "Selected objects"}, {262, 0, 0, 255, "Grips"}, {263, 255, 255, 0, "AutoSnap marker"},
      {264, 192, 192, 210, "Nav. window background"}, {265, 255, 0, 0, "Nav. view rectangle"},
      {266, 192, 192, 192, "Nav. bottom area"}, {267, 0, 0, 0, "Nav. lines"}, {268, 0, 0, 255, "Nav. text"},
      {269, 0, 255, 255, "Area inside hatch"}, {270, 255, 0, 0, "Area boundary"},
      {148, 0, 51, 76, nullptr}, {155, 78, 114, 153, nullptr}, {165, 78, 95, 153, nullptr},
      {189, 37, 38, 76, nullptr}, {208, 37, 0, 76, nullptr}};
  static const double bright[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
  char num[8];
  for (int i = 10; i <= 246; ++i) {
    // The tens choose the hue in steps of 15 degrees, an odd last digit mixes in half white, and
    // the digit's half picks the brightness. Index 23: hue 15 gives (255, 63.75, 0), the tint
    // (255, 159.4, 127.5), times 0.8 and cut to integers (204, 127, 102).
    int g = i / 10, s = i % 10;
    double c[3];
    Hue(15.0 * (g - 1), c);
    for (double& v : c) {
      if (s % 2) v = (v + 255) / 2;
      v *= bright[s / 2];
    }
    entries[i].SetRGB(RGB(unsigned(c[0]), unsigned(c[1]), unsigned(c[2])));
  }
  for (int i = 10; i <= 255; ++i) {
    std::snprintf(num, sizeof num, "%d", i);
    SetName(entries[i], num);
  }
  for (const Fixed& f : fixed) {
    entries[f.index].SetRGB(RGB(f.r, f.g, f.b));
    if (f.name) SetName(entries[f.index], f.name);
  }
}

COLORREF CColorTable::GetRGB(unsigned index) const { return index < kVdColorCount ? entries[index].rgb : 0; }

COLORREF CColorTable::SetRGB(unsigned index, COLORREF rgb) {
  if (index >= kVdColorCount) return 0;
  COLORREF old = entries[index].rgb;
  entries[index].SetRGB(rgb);
  return old;
}

void vdRgbToHsl(double r, double g, double b, double* hue, double* light, double* sat) {
  double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  double L = (mx + mn) / 2;
  *light = L;
  // A grey has no hue, so -1 stands for it; returning here also avoids a division by d = 0.
  if (mx == mn) {
    *sat = 0;
    *hue = -1;
    return;
  }
  double d = mx - mn;
  *sat = L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  // h counts sixths of the circle from red. The shift by 240 degrees makes blue the origin (h = 4
  // gives 0), which does not disturb Seek, since it compares only differences of hue.
  double h;
  if (r == mx) h = (g - b) / d;
  else if (g == mx) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  *hue = vdWrapAngle(60 * h - 240, 0, 360);
}

int CColorTable::Seek(COLORREF rgb) const {
  rgb &= 0xFFFFFF;
  // With a reference set, exact black and white are matched by role before distances are measured:
  // on black, white is 7 and black 248; on another background, black is 7 and the background's own
  // colour 247.
  if (backgroundRef != kVdNoBackgroundRef) {
    if (backgroundRef == 0) {
      if (rgb == 0xFFFFFF) return 7;
      if (rgb == 0) return 248;
    } else {
      if (rgb == 0) return 7;
      if ((rgb & 0xFFFFFF) == (COLORREF(backgroundRef) & 0xFFFFFF)) return 247;
    }
  }
  auto hsl = [](COLORREF c, double* h, double* l, double* s) {
    vdRgbToHsl(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, h, l, s);
    *h /= 360.0;
  };
  double h, l, s;
  hsl(rgb, &h, &l, &s);
  double best = 1e11;
  int bestIndex = 1;
  for (int i = 1; i <= 255; ++i) {
    double hi, li, si;
    hsl(entries[i].rgb, &hi, &li, &si);
    double dh = std::fabs(h - hi);
    // Hue is a circle: 0.95 and 0.05 are 0.1 apart, not 0.9.
    dh = std::fmin(dh, 1 - dh);
    double d = std::fabs(l - li) + dh * dh + std::fabs(s - si);
    // A tie keeps the lower index: in the default palette pure red equals both 1 and 10, and 1 is
    // returned.
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

// An entry caches one pen, so another width replaces it, and alternating widths of one colour
// rebuild it each time. An index out of range uses entry 7.
HGDIOBJ CColorTable::SelectPen(HDC dc, unsigned index, int width) {
  if (index >= kVdColorCount) index = 7;
  CColorEntry& e = entries[index];
  if (!e.pen) {
    e.penWidth = short(width);
    e.pen = CreatePen(PS_SOLID, width, e.rgb);
  } else if (e.penWidth != width) {
    e.penWidth = short(width);
    // The batched lines go out first (they may use the old pen and select it again); then the old pen leaves the
    // context, and only then is it deleted.
    vdFlushPolylines();
    if (dc) SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(e.pen);
    e.pen = CreatePen(PS_SOLID, width, e.rgb);
  }
  return vdSelectObject(dc, e.pen);
}

HBRUSH CColorTable::GetBrush(unsigned index) {
  if (index >= kVdColorCount) index = 7;
  CColorEntry& e = entries[index];
  if (!e.brush) e.brush = CreateSolidBrush(e.rgb);
  return e.brush;
}

// No path resets to the defaults and counts as success; a file that cannot be opened leaves the
// palette as it was.
int CColorTable::Load(const char* path) {
  if (!path || !*path) {
    SetDefaults();
    return 1;
  }
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[310];
  for (int pos = 0; pos < kVdColorCount; ++pos) {
    // After the end of the file the remaining turns do nothing, so entries a short file does not
    // mention keep their values.
    if (!std::fgets(line, sizeof line, f)) continue;
    char* nl = std::strchr(line, '\n');
    if (!nl) {
      // A line longer than the buffer is skipped whole: its rest is no line of its own.
      if (std::strlen(line) == sizeof line - 1)
        for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
        }
      continue;  // too long, or a last line without a line feed
    }
    // A file written on a system whose text mode ends lines with CR LF keeps no CR in the names.
    if (nl > line && nl[-1] == '\r') --nl;
    *nl = 0;
    int idx, r, g, b;
    if (std::sscanf(line, "%d %d %d %d", &idx, &r, &g, &b) != 4) {
      // The line's place in the file decides, not its index: a bad or blank line among the first
      // 257 discards the whole load, a later one is skipped.
      if (pos <= 256) {
        std::fclose(f);
        SetDefaults();
        return 0;
      }
      continue;
    }
    if (idx < 0 || idx >= kVdColorCount) continue;
    // Only the low byte counts: 256 becomes 0 and -1 becomes 255.
    entries[idx].SetRGB(RGB(unsigned(r) & 0xFF, unsigned(g) & 0xFF, unsigned(b) & 0xFF));
    // Four fields of three digits, each with a space, take 16 characters, so the name starts at
    // offset 16. An empty name is saved as exactly 16 characters and reads back empty.
    SetName(entries[idx], std::strlen(line) > 16 ? line + 16 : "");
  }
  std::fclose(f);
  return 1;
}

int CColorTable::Save(const char* path) const {
  if (!path || !*path) return 0;
  lumetra::base::AtomicFile file;
  if (!file.Open(path)) return 0;
  for (int i = 0; i < kVdColorCount; ++i)
    std::fprintf(file.stream(), "%3d %3d %3d %3d %s\n", i, GetRValue(entries[i].rgb), GetGValue(entries[i].rgb),
                 GetBValue(entries[i].rgb), entries[i].name);
  return file.Commit() ? 1 : 0;
}

CColorTable& vdColors() {
  static CColorTable table;
  return table;
}

COLORREF vdGetColorRGB(unsigned index) { return vdColors().GetRGB(index); }
COLORREF vdSetColorRGB(unsigned index, COLORREF rgb) { return vdColors().SetRGB(index, rgb); }
int vdSeekColor(COLORREF rgb) { return vdColors().Seek(rgb); }
// The pointer leads into the table, so a later rename or load changes the text behind it.
const char* vdGetColorName(unsigned index) { return index < kVdColorCount ? vdColors().entries[index].name : nullptr; }
void vdSetColorName(unsigned index, const char* name) {
  if (index < kVdColorCount) SetName(vdColors().entries[index], name);
}
HBRUSH vdGetColorBrush(unsigned index) { return vdColors().GetBrush(index); }
int vdColorOfBrushValue(int32_t value) {
  if (value == 0) return -1;
  const CColorTable& t = vdColors();
  for (int i = 0; i < kVdColorCount; ++i) {
    const HBRUSH b = t.entries[i].brush;
    // Only the low 32 bits are compared: a brush at 0x7F1289ABCDEF matches the value -1985229329,
    // which is 0x89ABCDEF as a signed number.
    if (b && int32_t(uint32_t(reinterpret_cast<uintptr_t>(b))) == value) return i;
  }
  return -1;
}
// Creates nothing: null until SelectPen has made a pen, and null again after a colour change.
HPEN vdGetColorPen(unsigned index) { return index < kVdColorCount ? vdColors().entries[index].pen : nullptr; }
HGDIOBJ vdSelectColorPen(HDC dc, unsigned index, int width) { return vdColors().SelectPen(dc, index, width); }
int vdLoadColors(const char* path) { return vdColors().Load(path); }
int vdSaveColors(const char* path) { return vdColors().Save(path); }
void vdSetColorBackgroundRef(int rgb) { vdColors().backgroundRef = rgb; }
