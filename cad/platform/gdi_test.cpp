#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 32 x 16 black memory context with a one-pixel white pen.
struct Canvas {
  HBITMAP bm = vdCreateBitmap32(32, 16, 0);
  HDC dc = vdCreateBitmapDC(bm);
  HPEN pen = nullptr;
  Canvas() { Pen(PS_SOLID, 1, RGB(255, 255, 255)); }
  ~Canvas() {
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteObject(pen);
  }
  void Pen(int style, int width, COLORREF c) {
    HPEN p = CreatePen(style, width, c);
    SelectObject(dc, p);
    DeleteObject(pen);
    pen = p;
  }
  bool Lit(int x, int y) const { return (bm->pixels[size_t(y) * 32 + x] & 0xFFFFFF) != 0; }
  COLORREF At(int x, int y) const { return vdColorFromPixel(bm->pixels[size_t(y) * 32 + x]); }
  int Count() const {
    int n = 0;
    for (auto p : bm->pixels) n += (p & 0xFFFFFF) != 0;
    return n;
  }
  std::string Row(int y, int x0, int x1) const {
    std::string s;
    for (int x = x0; x < x1; ++x) s += Lit(x, y) ? '#' : '.';
    return s;
  }
};

TEST(GdiRaster, CosmeticLinesLeaveOutTheirLastPixel) {
  struct Case {
    POINT a, b;
    int count;
    POINT lastOn, firstOff;
  } cases[] = {
      {{2, 3}, {7, 3}, 5, {6, 3}, {7, 3}},     // horizontal
      {{4, 1}, {4, 6}, 5, {4, 5}, {4, 6}},     // vertical
      {{1, 1}, {5, 5}, 4, {4, 4}, {5, 5}},     // diagonal
      {{9, 9}, {3, 9}, 6, {4, 9}, {3, 9}},     // right to left
      {{5, 5}, {5, 5}, 0, {-1, -1}, {5, 5}},   // zero length draws nothing
      {{10, 2}, {11, 3}, 1, {10, 2}, {11, 3}}, // the engine's one-pixel dot
  };
  for (const Case& c : cases) {
    Canvas cv;
    POINT p[2] = {c.a, c.b};
    Polyline(cv.dc, p, 2);
    EXPECT_EQ(cv.Count(), c.count) << c.a.x << "," << c.a.y;
    if (c.lastOn.x >= 0) {
      EXPECT_TRUE(cv.Lit(c.lastOn.x, c.lastOn.y));
    }
    EXPECT_FALSE(cv.Lit(c.firstOff.x, c.firstOff.y));
  }
}

TEST(GdiRaster, PolylineDrawsEachVertexOnceAndNotItsEnd) {
  Canvas cv;
  POINT p[3] = {{1, 1}, {6, 1}, {6, 6}};
  Polyline(cv.dc, p, 3);
  EXPECT_EQ(cv.Count(), 10);
  EXPECT_TRUE(cv.Lit(6, 1));
  EXPECT_FALSE(cv.Lit(6, 6));
}

TEST(GdiRaster, StyledPensFollowTheirPatternAcrossSegments) {
  struct Case {
    int style;
    std::string row;  // first 30 pixels of a horizontal line
  } cases[] = {
      {PS_DOT, "###...###...###...###...###..."},
      {PS_DASH, "##################......######"},
      {PS_DASHDOT, "#########......###......######"},
  };
  for (const Case& c : cases) {
    Canvas cv;
    cv.Pen(c.style, 1, RGB(255, 255, 255));
    SetBkMode(cv.dc, TRANSPARENT);
    POINT p[3] = {{0, 2}, {10, 2}, {31, 2}};  // the pattern runs on over the vertex
    Polyline(cv.dc, p, 3);
    EXPECT_EQ(cv.Row(2, 0, 30), c.row) << c.style;
  }
  // OPAQUE mode paints the gaps in the background colour.
  Canvas cv;
  cv.Pen(PS_DOT, 1, RGB(255, 0, 0));
  SetBkMode(cv.dc, OPAQUE);
  SetBkColor(cv.dc, RGB(0, 0, 255));
  POINT p[2] = {{0, 0}, {6, 0}};
  Polyline(cv.dc, p, 2);
  EXPECT_EQ(cv.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(cv.At(3, 0), RGB(0, 0, 255));
}

TEST(GdiRaster, XorRubberBandDrawnTwiceRestoresTheImage) {
  Canvas cv;
  cv.Pen(PS_SOLID, 1, RGB(255, 255, 255));
  POINT bg[2] = {{0, 5}, {32, 5}};
  cv.Pen(PS_SOLID, 1, RGB(0, 128, 0));
  Polyline(cv.dc, bg, 2);
  auto before = cv.bm->pixels;
  cv.Pen(PS_SOLID, 1, RGB(255, 255, 255));
  SetROP2(cv.dc, R2_XORPEN);
  POINT band[5] = {{3, 2}, {20, 2}, {20, 9}, {3, 9}, {3, 2}};
  Polyline(cv.dc, band, 5);
  EXPECT_EQ(cv.At(10, 2), RGB(255, 255, 255));
  EXPECT_EQ(cv.At(3, 5), RGB(255, 127, 255));  // crosses the green line
  Polyline(cv.dc, band, 5);
  EXPECT_EQ(cv.bm->pixels, before);
}

TEST(GdiRaster, AlternateFillLeavesTheInnerRingEmpty) {
  Canvas cv;
  POINT pts[8] = {{2, 2}, {14, 2}, {14, 14}, {2, 14}, {5, 5}, {11, 5}, {11, 11}, {5, 11}};
  int counts[2] = {4, 4};
  HRGN alt = CreatePolyPolygonRgn(pts, counts, 2, ALTERNATE);
  HBRUSH b = CreateSolidBrush(RGB(255, 255, 255));
  FillRgn(cv.dc, alt, b);
  EXPECT_TRUE(cv.Lit(3, 3));
  EXPECT_FALSE(cv.Lit(8, 8));      // inside the hole
  EXPECT_FALSE(cv.Lit(14, 8));     // right edge excluded (pixel centres)
  EXPECT_TRUE(cv.Lit(13, 13));
  EXPECT_EQ(cv.Count(), 12 * 12 - 6 * 6);
  HRGN wind = CreatePolyPolygonRgn(pts, counts, 2, WINDING);
  FillRgn(cv.dc, wind, b);
  EXPECT_TRUE(cv.Lit(8, 8));       // same direction rings: winding fills the hole
  DeleteObject(alt);
  DeleteObject(wind);
  DeleteObject(b);
}

TEST(GdiRaster, HugePolygonsScanOnlyRowsNearTheSurface) {
  // A polygon a billion pixels across (a fill seen from very close by): the rows
  // and runs kept stop at the scan limit, and the canvas inside is filled whole.
  Canvas cv;
  const LONG far = 1000000000;
  POINT pts[4] = {{-far, -far}, {far, -far}, {far, far}, {-far, far}};
  SpanSet s;
  int n = 4;
  vdScanPolygons(pts, &n, 1, ALTERNATE, s);
  ASSERT_FALSE(s.spans.empty());
  EXPECT_LE(s.spans.size(), size_t(2 * kVdScanLimit + 2));
  const RECT b = s.Bounds();
  EXPECT_GE(b.left, -kVdScanLimit);
  EXPECT_LE(b.right, kVdScanLimit);
  HRGN rgn = CreatePolygonRgn(pts, 4, ALTERNATE);
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  FillRgn(cv.dc, rgn, brush);
  EXPECT_EQ(cv.Count(), 32 * 16);
  DeleteObject(rgn);
  DeleteObject(brush);
}

TEST(GdiRaster, HatchAndPatternBrushesAreEightByEight) {
  Canvas cv;
  SetBkMode(cv.dc, TRANSPARENT);
  HBRUSH h = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 255));
  RECT r{0, 0, 16, 16};
  HRGN rg = CreateRectRgn(0, 0, 16, 16);
  FillRgn(cv.dc, rg, h);
  EXPECT_EQ(cv.At(3, 3), RGB(255, 0, 255));
  EXPECT_EQ(cv.At(11, 11), RGB(255, 0, 255));  // repeats every 8
  EXPECT_EQ(cv.At(3, 5), RGB(0, 0, 0));        // clear pixels untouched when transparent
  EXPECT_EQ(cv.At(3, 5 + 8), RGB(0, 0, 0));
  const BYTE bits[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH checker = CreatePatternBrush(mono);
  SetTextColor(cv.dc, RGB(0, 255, 0));
  FillRect(cv.dc, &r, checker);
  int green = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) green += cv.At(x, y) == RGB(0, 255, 0);
  EXPECT_EQ(green, 128);  // every other pixel
  DeleteObject(h);
  DeleteObject(rg);
  DeleteObject(checker);
  DeleteObject(mono);
}

TEST(GdiRaster, ClipRegionAndViewportOriginLimitDrawing) {
  Canvas cv;
  HRGN clip = CreateRectRgn(4, 0, 10, 16);
  SelectClipRgn(cv.dc, clip);
  POINT p[2] = {{0, 3}, {20, 3}};
  Polyline(cv.dc, p, 2);
  EXPECT_EQ(cv.Row(3, 0, 12), "....######..");
  SelectClipRgn(cv.dc, nullptr);
  SetViewportOrgEx(cv.dc, 5, 5, nullptr);
  SetPixel(cv.dc, 1, 1, RGB(1, 2, 3));
  EXPECT_EQ(cv.At(6, 6), RGB(1, 2, 3));
  // Lines far outside the target are cut, not walked.
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  POINT far[2] = {{-2000000000, 8}, {2000000000, 8}};
  Polyline(cv.dc, far, 2);
  EXPECT_EQ(cv.Row(8, 0, 32), std::string(32, '#'));
  DeleteObject(clip);
}

TEST(GdiRaster, WidePenAndEllipseCoverTheirShape) {
  Canvas cv;
  cv.Pen(PS_SOLID, 3, RGB(255, 255, 255));
  POINT p[2] = {{5, 8}, {20, 8}};
  Polyline(cv.dc, p, 2);
  EXPECT_TRUE(cv.Lit(12, 7));
  EXPECT_TRUE(cv.Lit(12, 9));
  EXPECT_FALSE(cv.Lit(12, 11));
  Canvas e;
  HBRUSH b = CreateSolidBrush(RGB(255, 255, 255));
  SelectObject(e.dc, b);
  Ellipse(e.dc, 2, 2, 12, 12);
  EXPECT_TRUE(e.Lit(7, 7));
  EXPECT_FALSE(e.Lit(2, 2));
  EXPECT_FALSE(e.Lit(12, 7));
  DeleteObject(b);
}

}  // namespace

// As on Windows, an object selected into a context is not deleted: the context would otherwise draw with freed
// memory. Once it leaves the context (another object selected, the context deleted) it may be deleted.
TEST(GdiObjects, DeleteObjectRefusesWhatAContextStillHolds) {
  HBITMAP bm = vdCreateBitmap32(4, 4, 0);
  HDC dc = vdCreateBitmapDC(nullptr);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  const HGDIOBJ objects[] = {pen, brush, bm};
  for (HGDIOBJ obj : objects) SelectObject(dc, obj);
  for (HGDIOBJ obj : objects) EXPECT_EQ(DeleteObject(obj), 0) << obj->kind;
  EXPECT_EQ(GetCurrentObject(dc, GdiObject::kPen), pen);
  EXPECT_EQ(static_cast<HPEN>(GetCurrentObject(dc, GdiObject::kPen))->width, 3);

  // Selected into two contexts, the pen stays until both let go.
  HDC second = vdCreateBitmapDC(nullptr);
  SelectObject(second, pen);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  EXPECT_EQ(DeleteObject(pen), 0);
  EXPECT_EQ(DeleteDC(second), 1);
  EXPECT_EQ(DeleteObject(pen), 1);

  // Deleting the context lets go of its brush and bitmap.
  EXPECT_EQ(DeleteDC(dc), 1);
  EXPECT_EQ(DeleteObject(brush), 1);
  EXPECT_EQ(DeleteObject(bm), 1);

  // A context made on a bitmap holds it from the start.
  HBITMAP target = vdCreateBitmap32(2, 2, 0);
  HDC on = vdCreateBitmapDC(target);
  EXPECT_EQ(DeleteObject(target), 0);
  DeleteDC(on);
  EXPECT_EQ(DeleteObject(target), 1);
}
