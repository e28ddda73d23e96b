// The process-wide palette: 271 indexed colours (0..255 drawing colours,
// 256..270 interface colours), each with a name and a cached pen and solid
// brush created on first use. Palette files are text, one entry a line:
// "%3d %3d %3d %3d %s\n" (index, red, green, blue, name from column 17).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

constexpr int kVdColorCount = 271;
constexpr int kVdNoBackgroundRef = 1234567;

struct CColorEntry {
  COLORREF rgb = 0;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  short penWidth = 0;
  char name[32] = {};
  CColorEntry() = default;
  ~CColorEntry();
  CColorEntry(const CColorEntry&) = delete;
  CColorEntry& operator=(const CColorEntry&) = delete;
  void SetRGB(COLORREF c);  // drops the cached pen and brush
};

class CColorTable {
 public:
  CColorTable();
  void SetDefaults();
  COLORREF GetRGB(unsigned index) const;          // 0 above 270
  COLORREF SetRGB(unsigned index, COLORREF rgb);  // previous; 0 and no change above 270
  int Seek(COLORREF rgb) const;                   // nearest drawing colour 1..255
  HGDIOBJ SelectPen(HDC dc, unsigned index, int width);  // previously selected pen
  HBRUSH GetBrush(unsigned index);
  int Load(const char* path);  // 1, or 0 (palette reset when a line of 0..256 is bad)
  int Save(const char* path) const;

  CColorEntry entries[kVdColorCount];
  int backgroundRef = kVdNoBackgroundRef;
};

CColorTable& vdColors();
COLORREF vdGetColorRGB(unsigned index);
COLORREF vdSetColorRGB(unsigned index, COLORREF rgb);
int vdSeekColor(COLORREF rgb);
const char* vdGetColorName(unsigned index);
void vdSetColorName(unsigned index, const char* name);
inline int vdGetColorCount() { return kVdColorCount; }
HBRUSH vdGetColorBrush(unsigned index);
// The entry whose cached brush a host passed as a 32-bit number (the brush's
// address cut to 32 bits and sign-extended), or -1 when no cached brush has it.
int vdColorOfBrushValue(int32_t value);
HPEN vdGetColorPen(unsigned index);
HGDIOBJ vdSelectColorPen(HDC dc, unsigned index, int width);
int vdLoadColors(const char* path);
int vdSaveColors(const char* path);
void vdSetColorBackgroundRef(int rgb);
void vdRgbToHsl(double r, double g, double b, double* hue, double* light, double* sat);
