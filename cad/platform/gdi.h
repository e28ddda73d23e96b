// Drawing contexts and the engine's software raster.
//
// A drawing context (HDC) draws into a target: a window's surface, a memory
// bitmap selected into it, or a print page (a bitmap too). Bitmaps are top-down
// BGRA (one uint32 per pixel, 0xAARRGGBB in a register, alpha 0xFF where drawn).
// The rules are those the engine was written against:
//  - one-pixel cosmetic pens are drawn without their last pixel; a polyline
//    therefore never draws its final point and a two-point line from p to
//    p + (1, 1) sets exactly pixel p;
//  - styled cosmetic pens: dash 18 on / 6 off, dot 3/3, dash-dot 9/6/3/6,
//    dash-dot-dot 9/3/3/3/3/3 pixels, the pattern running on over the segments
//    of one call; gaps take the background colour in OPAQUE mode;
//  - every pixel goes through the binary raster operation (ROP2);
//  - polygons and regions cover the pixels whose centre lies inside, by the
//    alternate (even-odd) or winding rule; hatch brushes are 8 x 8 patterns
//    aligned to device (0, 0); hatch and pattern brushes leave their clear
//    pixels alone in TRANSPARENT mode;
//  - wide pens (width > 1) draw round-capped strokes, each pixel once;
//  - the clip region and the target bounds limit every write; the viewport
//    origin moves logical coordinates to device ones.
// Single-threaded, like the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

struct XFORM {
  float eM11, eM12, eM21, eM22, eDx, eDy;
};

// Sorted, merged horizontal pixel runs [x0, x1) per row: the shape of a region.
struct SpanSet {
  struct Span {
    int y, x0, x1;
  };
  std::vector<Span> spans;
  void Add(int y, int x0, int x1) {
    if (x1 > x0) spans.push_back({y, x0, x1});
  }
  void Normalize();  // sort by row and x, merge overlaps
  RECT Bounds() const;
};

// Pixel runs of a polygon set (points in device pixels; counts per ring). Rows and
// runs beyond kVdScanLimit pixels from the origin are left out (cut at it).
constexpr int kVdScanLimit = 1 << 16;
void vdScanPolygons(const POINT* pts, const int* counts, int rings, int fillMode, SpanSet& out);

struct GdiObject {
  enum Kind { kPen, kBrush, kBitmap, kRegion, kFont } kind;
  bool stock = false;
  int selections = 0;  // device contexts that hold it selected: DeleteObject refuses it meanwhile
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
};
struct GdiPen : GdiObject {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
  GdiPen() : GdiObject(kPen) {}
};
struct GdiBrush : GdiObject {
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  BYTE pattern[8] = {};  // for BS_PATTERN: bit set = background colour, clear = text colour
  GdiBrush() : GdiObject(kBrush) {}
};
struct GdiBitmap : GdiObject {
  int width = 0, height = 0;
  int bitsPerPixel = 32;
  std::vector<std::uint32_t> pixels;  // 32 bpp: top-down BGRA, stride = width
  std::vector<BYTE> mono;             // 1 bpp: rows padded to 16 bits, as given
  GdiBitmap() : GdiObject(kBitmap) {}
};
struct GdiRegion : GdiObject {
  SpanSet shape;
  GdiRegion() : GdiObject(kRegion) {}
};
struct GdiFont : GdiObject {
  int pixelHeight = 13;
  GdiFont() : GdiObject(kFont) {}
};

constexpr std::uint32_t vdPixelFromColor(COLORREF c) {
  return 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF vdColorFromPixel(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

struct DeviceContext {
  HWND window = nullptr;       // the window whose surface is the target, or null
  HBITMAP bitmap = nullptr;    // selected bitmap (memory DCs) or the window surface
  HBITMAP ownBitmap = nullptr; // 1 x 1 default bitmap of a memory DC
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  int rop2 = R2_COPYPEN;
  int bkMode = OPAQUE;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = 0;
  UINT textAlign = TA_LEFT | TA_TOP;
  int polyFillMode = ALTERNATE;
  std::vector<BYTE> clipMask;  // one byte per target pixel when a clip region is selected
  bool hasClip = false;
  POINT viewportOrg{0, 0};
  POINT current{0, 0};
  int graphicsMode = GM_COMPATIBLE;
  XFORM xform{1, 0, 0, 1, 0, 0};
  bool identity = true;
  bool ownsWindowDC = false;
  int styleStep = 0;  // position in the dash pattern of the styled pen
  int dpi = 96;       // pixels per inch of the target, both ways (a print page's resolution)
  int pageW = 0, pageH = 0;  // an information context's page size in pixels (0: the target's)
};

// Context creation.
HDC GetDC(HWND hwnd);  // a context drawing into the window's surface
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);  // memory context with a 1 x 1 bitmap
BOOL DeleteDC(HDC dc);
HDC vdCreateBitmapDC(HBITMAP bitmap);  // a memory context with the bitmap selected

// Objects.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP monoBitmap);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // 32 bpp, black
HBITMAP vdCreateBitmap32(int width, int height, COLORREF fill);
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* pts, const int* counts, int rings, int fillMode);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);  // regions: use SelectClipRgn
HGDIOBJ GetCurrentObject(HDC dc, int kind);
BOOL DeleteObject(HGDIOBJ obj);  // stock objects are never deleted

// State.
int SetROP2(HDC dc, int rop);
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF SetTextColor(HDC dc, COLORREF c);
UINT SetTextAlign(HDC dc, UINT align);
int SetPolyFillMode(HDC dc, int mode);
int SelectClipRgn(HDC dc, HRGN rgn);  // device coordinates; null removes the clip
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
int SetGraphicsMode(HDC dc, int mode);
BOOL SetWorldTransform(HDC dc, const XFORM* xf);
BOOL vdResetTransform(HDC dc);

// Drawing.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD rings);
BOOL Polygon(HDC dc, const POINT* pts, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rc, HBRUSH brush);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL TextOutA(HDC dc, int x, int y, const char* text, int len);  // UTF-8 text
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int len, SIZE* size);

// The target of a context: its pixels, or null.
std::uint32_t* vdTargetPixels(HDC dc, int* width, int* height);
// The target's capabilities: its size in pixels (printable and physical alike,
// no unprintable border), in millimetres at its resolution, and that resolution;
// 0 for other indexes or no context.
int GetDeviceCaps(HDC dc, int index);
void vdSetDeviceDpi(HDC dc, int dpi);
// A context that only answers GetDeviceCaps for a page of width x height pixels
// at dpi (a printer's information context); it draws nothing worth keeping.
HDC vdCreatePageIC(int width, int height, int dpi);
