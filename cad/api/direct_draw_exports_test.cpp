#include <gtest/gtest.h>

#include <cmath>

#include "api/direct_draw.h"
#include "db/block.h"
#include "db/ent_hatch.h"
#include "db/layer.h"
#include "db/events.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "render/display.h"

namespace {

int VertexCount(CDisplay* d) { return int(d->vertices.GetCount()); }

// A 101 x 101 bitmap that a drawing context paints into, one display unit a
// pixel (model 0..100, pixel y = 100 - model y), with a white pen selected as
// a host's paint would have it.
struct WhitePenBitmap {
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  explicit WhitePenBitmap(CDisplay* disp) {
    const RECT client{0, 0, 100, 100};
    const double view[4] = {0, 100, 100, 0};
    disp->SetTargetWindow();
    disp->SetView(dc, &client, view);
  }
  ~WhitePenBitmap() {
    SelectObject(dc, old);
    DeleteObject(pen);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  bool Lit(int x, int y) const { return (bm->pixels[size_t(y) * 101 + x] & 0xFFFFFF) != 0; }
};

TEST(DirectDrawExports, NothingOutsideACallbackAndArcGeneration) {
  CadDrawAddVertex(0, 0, 0);
  EXPECT_EQ(CadDrawGetDC(), nullptr);
  EXPECT_EQ(CadDrawGenCircle(0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 0);

  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  ASSERT_NE(disp, nullptr);
  vdPublishDisplay(disp, 1);
  CadDrawSet(0, 0);
  EXPECT_EQ(CadDrawGenCircle(0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 17);
  EXPECT_EQ(VertexCount(disp), 17);
  EXPECT_EQ(CadDrawGenArc(0, 0, 0, 0, 0, 1, 4, CadPoint3{0, 0, 1}), 0);
  CadDrawSet(0, 0);
  const double n[3] = {0, 0, 1};
  int count = CadDrawGenArcA(0, 0, 0, 2, 0, M_PI / 2, 4, n);
  ASSERT_GT(count, 1);
  auto* last = static_cast<CVertex*>(disp->vertices.head);
  while (last->next) last = static_cast<CVertex*>(last->next);
  EXPECT_NEAR(last->x, 0, 1e-9);
  EXPECT_NEAR(last->y, 2, 1e-9);
  CadDrawSet(1, 0);  // keep: the next clear leaves the list
  CadDrawSet(0, 0);
  EXPECT_EQ(VertexCount(disp), count);
  CadDrawSet(0, 0);
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

// The start of a directly drawn text for each kind of alignment, and turned.
TEST(DirectDrawExports, TextAlignmentMovesTheStartPoint) {
  struct Case {
    int align;
    double angle, x, y;
  } cases[] = {{0, 0, 10, 20}, {1, 0, 8, 20}, {2, 0, 6, 20}, {4, 0, 8, 19.5}, {8, 0, 6, 19},
               {9, 0, 10, 20},  // no such code: left on the base line
               {2, M_PI / 2, 10, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    const MPOINT at = vdAlignedTextOrigin(MPOINT{10, 20, 3}, c.align, 4, 1, c.angle);
    EXPECT_NEAR(at.x, c.x, 1e-12);
    EXPECT_NEAR(at.y, c.y, 1e-12);
    EXPECT_EQ(at.z, 3);
  }
  CadDwg h = CadCreate(0);
  CadDrawText(h, "A", 0, 0, 0);  // outside a callback: nothing, and no fault
  CadDelete(h);
}

}  // namespace

namespace {

// A point drawn inside a paint shows the point style's figure of its flags, and
// one built during regeneration keeps it.
TEST(DirectDrawExports, PointsCarryTheFigureOfTheirFlags) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  ASSERT_NE(disp, nullptr);
  WhitePenBitmap paper(disp);
  vdPublishDisplay(disp, 1);
  disp->clip = 0;
  CadDrawPoint(50, 50, 0, 2, 3);  // a plus, 3 display units each way
  vdFlushPolylines();
  auto lit = [&](int x, int y) { return paper.Lit(x, y); };
  EXPECT_TRUE(lit(48, 50));
  EXPECT_TRUE(lit(50, 52));
  EXPECT_FALSE(lit(50, 50 - 5));
  EXPECT_EQ(disp->clip, 0);  // on for the call only

  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  vdPublishDisplay(disp, 0);
  CadDrawPoint(10, 10, 0, 34, 2);  // a plus and a circle
  const auto* point = static_cast<const CDispPoint*>(disp->CurrentItem()->first);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->counts, (std::vector<int>{2, 2, 17}));
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

}  // namespace

namespace {

// A custom entity takes its look from the host: a line drawn while its display
// record is built spans the record and can be picked there.
TEST(DirectDrawExports, ACustomEntityIsWhatTheHostDrawsIntoItsRecord) {
  CadDwg h = CadCreate(0);
  CadOnEventCEntDisplay([](CadDwg, CadEnt, int, CadDispList) { CadDrawLine(2, 3, 0, 12, 3, 0); });
  CadEnt e = CadAddCustom(h, 7, "x", 1);
  ASSERT_NE(e, nullptr);
  CadRegen(h);
  EXPECT_EQ(CadEntityGetLeft(e), 2);
  EXPECT_EQ(CadEntityGetRight(e), 12);
  EXPECT_EQ(CadEntityGetBottom(e), 3);
  EXPECT_EQ(CadDrawGetDC(), nullptr);  // published for the callback only
  CadOnEventCEntDisplay(nullptr);
  CadDelete(h);
}

// The same triangle drawn by a host command: filled from a click, its outline
// only while the mouse moves (the rubber band); the host's pen draws the edges.
TEST(DirectDrawExports, ARubberBandPolygonShowsOnlyItsOutline) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  const RECT client{0, 0, 100, 100};
  const double view[4] = {0, 100, 100, 0};
  disp->SetTargetWindow();
  disp->SetView(dc, &client, view);
  auto triangle = [] {
    CadDrawSet(0, 0);
    CadDrawSet(3, 1);  // the colour of built primitives: a fill drawn at once keeps colour 7
    CadDrawAddVertex(10, 10, 0);
    CadDrawAddVertex(90, 10, 0);
    CadDrawAddVertex(50, 90, 0);
    CadDrawPolygon();
    vdFlushPolylines();
  };
  static void (*draw)() = nullptr;
  draw = triangle;
  ASSERT_EQ(CadAddCmd(h, 11001, "TRI", "", nullptr, 0), 1);
  CadOnEventCCmdStart([](CadDwg dwg, int id) { CadCmdPutStep(dwg, id, 1); });
  CadOnEventCCmdMouseMove([](CadDwg, int, double, double, double) { draw(); });
  CadOnEventCCmdLBDown([](CadDwg, int, double, double, double, int, int) { draw(); });
  CadExecute(h, nullptr, 11001);
  ASSERT_EQ(CadToolGetActive(h), 11001);
  auto lit = [&](int x, int y) { return (bm->pixels[size_t(y) * 101 + x] & 0xFFFFFF) != 0; };
  const int win[2] = {50, 50};
  const double at[3] = {50, 50, 0};
  CadToolOnMouseMove(h, win, at, at);
  EXPECT_TRUE(lit(50, 90));   // the bottom edge (y grows downwards in the window)
  EXPECT_FALSE(lit(50, 60));  // inside: not filled
  CadToolOnLButtonDown(h, win, at, at);
  const COLORREF seven = vdGetColorRGB(7);
  EXPECT_EQ(bm->pixels[60 * 101 + 50] & 0xFFFFFF, ((seven & 0xFF) << 16) | (seven & 0xFF00) | ((seven >> 16) & 0xFF));

  // A poly-polygon without rings makes nothing and still releases the list.
  vdPublishDisplay(disp, 1);
  CadDrawAddVertex(1, 1, 0);
  CadDrawPolyPolygon(nullptr, 0);
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  CadOnEventCCmdStart(nullptr);
  CadOnEventCCmdMouseMove(nullptr);
  CadOnEventCCmdLBDown(nullptr);
  CadExecute(h, nullptr, 911);
  SelectObject(dc, old);
  DeleteObject(pen);
  DeleteDC(dc);
  DeleteObject(bm);
  CadDelete(h);
}

// A Paint callback draws with the pen of colour 7 unless the host selects its own.
TEST(DirectDrawExports, PaintDrawsWithThePenOfColourSeven) {
  CadDwg d = CadCreate(0);
  CadHwnd w = CadWndCreate(d, nullptr, 0, 0, 0, 100, 100);
  CadViewRect(d, w, 0, 0, 99, 99);
  CadOnEventPaint([](CadDwg, CadHdc, int, int, int, double, double, double, double, double) {
    CadDrawLine(10, 50, 0, 90, 50, 0);
  });
  CadWinPaint(d, w);
  int width = 0, height = 0, n = 0;
  const uint32_t* px = CadPlatWindowPixels(w, &width, &height, nullptr);
  const uint32_t seven = vdGetColorRGB(7);
  const uint32_t rgb = ((seven & 0xFF) << 16) | (seven & 0xFF00) | ((seven >> 16) & 0xFF);
  for (int i = 0; i < width * height; ++i) n += (px[i] & 0xFFFFFF) == rgb;
  EXPECT_GE(n, 70);
  CadOnEventPaint(nullptr);
  CadDelete(d);
  DestroyWindow(vdWnd(w));
}

}  // namespace

namespace {

// A drawing whose blocks the host draws; nothing stays published at its end.
struct HostDrawing {
  CadDwg h = CadCreate(0);
  CDwgEdit* dwg = vdDwg(h);
  CDisplay* disp = dwg->display;
  ~HostDrawing() {
    vdPublishDisplay(nullptr, 0);
    CadDelete(h);
  }
};

// A block drawn by the host inside its paint is drawn at once onto the window
// with the host's pen and adds nothing to the display record; while a record is
// built the block's members become its primitives.
TEST(DirectDrawExports, ABlockIsDrawnAtOnceInAPaintAndBuiltDuringRegeneration) {
  HostDrawing host;
  CadDwg h = host.h;
  CDwgEdit* dwg = host.dwg;
  CDisplay* disp = host.disp;
  ASSERT_NE(disp, nullptr);
  CBlock* bar = dwg->AddBlockNamed("Bar", {0, 0, 0});
  dwg->SetEditBlock(bar);
  dwg->AddLine({0, 0, 0}, {40, 0, 0});
  dwg->SetEditBlock(nullptr);
  bar->CalcExtents(dwg);
  WhitePenBitmap paper(disp);
  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  auto lit = [&](int x, int y) { return paper.Lit(x, y); };

  vdPublishDisplay(disp, 1);  // a paint
  CadDrawBlock(h, vdRecordHandle<CadBlock>(bar), 10, 30, 0, 1, 1, 1, M_PI / 2);
  vdFlushPolylines();
  // The bar turned upright at (10, 30): pixel column 10 from y 30 to 70 (rows 70 to 30).
  EXPECT_TRUE(lit(10, 50));
  EXPECT_TRUE(lit(10, 65));
  EXPECT_FALSE(lit(30, 70)) << "not where the unturned bar would lie";
  EXPECT_EQ(disp->CurrentItem()->first, nullptr) << "a paint adds no primitive";
  EXPECT_EQ(VertexCount(disp), 0);

  vdPublishDisplay(disp, 0);  // a record being built
  CadDrawBlock(h, vdRecordHandle<CadBlock>(bar), 10, 30, 0, 0, 2, 1, 0);  // x scale 0 is taken as 1
  const auto* line = static_cast<const CDispPolyline*>(disp->CurrentItem()->first);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->pts.Count(), 2);
}

// A circle of a block the host draws inside its paint is flattened at the
// curve quality, as finely as the record regeneration builds from it.
TEST(DirectDrawExports, ABlocksCircleIsDrawnInAPaintAtTheCurveQuality) {
  HostDrawing host;
  CDwgEdit* dwg = host.dwg;
  CDisplay* disp = host.disp;
  ASSERT_NE(disp, nullptr);
  CBlock* ring = dwg->AddBlockNamed("Ring", {0, 0, 0});
  dwg->SetEditBlock(ring);
  ASSERT_NE(CadAddCircle(host.h, 0, 0, 0, 45, CadPoint3{0, 0, 1}), nullptr);
  dwg->SetEditBlock(nullptr);
  ring->CalcExtents(dwg);
  WhitePenBitmap paper(disp);
  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  vdPublishDisplay(disp, 0);  // a record being built
  CadDrawBlock(host.h, vdRecordHandle<CadBlock>(ring), 50, 50, 0, 1, 1, 1, 0);
  const auto* built = static_cast<const CDispPolyline*>(disp->CurrentItem()->first);
  ASSERT_NE(built, nullptr);
  const int points = built->pts.Count();
  ASSERT_GT(points, 61) << "finer than the previews' quality 15";

  vdPublishDisplay(disp, 1);  // a paint: the same points, each on a pixel of its own
  const int before = disp->primitivesDrawn;
  CadDrawBlock(host.h, vdRecordHandle<CadBlock>(ring), 50, 50, 0, 1, 1, 1, 0);
  vdFlushPolylines();
  EXPECT_EQ(disp->primitivesDrawn - before, points);
  EXPECT_TRUE(paper.Lit(95, 50));
}

// A solid hatch of a block the host draws inside its paint is filled there.
TEST(DirectDrawExports, ABlocksSolidHatchIsFilledInAPaint) {
  HostDrawing host;
  CDwgEdit* dwg = host.dwg;
  ASSERT_NE(host.disp, nullptr);
  CBlock* tile = dwg->AddBlockNamed("Tile", {0, 0, 0});
  CEntHatch* fill = dwg->GetCurLayer()->NewHatch(dwg->NextEntityID());
  const MPOINT square[5] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 0, 0}};
  const int32_t sizes[1] = {5};
  fill->SetBoundary(square, sizes, 1);
  fill->PutPattern(nullptr, nullptr);
  ASSERT_TRUE(fill->m_solid);
  tile->AddEntity(fill);
  tile->CalcExtents(dwg);
  WhitePenBitmap paper(host.disp);
  vdPublishDisplay(host.disp, 1);
  CadDrawBlock(host.h, vdRecordHandle<CadBlock>(tile), 40, 40, 0, 1, 1, 1, 0);
  vdFlushPolylines();
  EXPECT_TRUE(paper.Lit(50, 50)) << "inside the square at (40..60, 40..60)";
  EXPECT_FALSE(paper.Lit(70, 50));
  EXPECT_EQ(VertexCount(host.disp), 0);
}

// The fill brush override takes a brush of the colour table (CadGetBrush)
// passed as a 32-bit number: a paint fills the host's polygons with it.
TEST(DirectDrawExports, AFillBrushOverrideFillsWithTheColourTablesBrush) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  WhitePenBitmap paper(disp);
  auto triangle = [] {
    CadDrawSet(0, 0);
    CadDrawAddVertex(10, 10, 0);
    CadDrawAddVertex(90, 10, 0);
    CadDrawAddVertex(50, 90, 0);
    CadDrawPolygon();
    vdFlushPolylines();
  };
  auto inside = [&] { return paper.bm->pixels[60 * 101 + 50] & 0xFFFFFF; };
  auto bgr = [](COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  vdPublishDisplay(disp, 1);
  CadDrawSet(2, int(reinterpret_cast<intptr_t>(CadGetBrush(1))));
  triangle();
  EXPECT_EQ(inside(), bgr(vdGetColorRGB(1)));
  CadDrawSet(2, 0x12345678);  // no brush of the engine's: the override goes
  triangle();
  EXPECT_EQ(inside(), bgr(vdGetColorRGB(7)));
  CadDrawSet(2, int(reinterpret_cast<intptr_t>(CadGetBrush(3))));
  const COLORREF was = CadSetColor(3, RGB(10, 200, 30));  // the cached brush is made again
  triangle();
  EXPECT_EQ(inside(), bgr(RGB(10, 200, 30)));
  CadSetColor(3, was);
  CadDrawSet(2, 0);
  triangle();
  EXPECT_EQ(inside(), bgr(vdGetColorRGB(7)));

  // Two vertices are too few for a filled polygon: nothing is drawn and the
  // list is released.
  std::fill(paper.bm->pixels.begin(), paper.bm->pixels.end(), 0u);
  CadDrawAddVertex(10, 50, 0);
  CadDrawAddVertex(90, 50, 0);
  CadDrawPolygon();
  vdFlushPolylines();
  EXPECT_FALSE(paper.Lit(50, 50));
  EXPECT_EQ(VertexCount(disp), 0);
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

// A custom entity's text drawn by the host: the width of what it shows.
double DrawnTextWidth(const std::string& text) {
  static std::string shown;
  shown = text;
  CadDwg h = CadCreate(0);
  CadOnEventCEntDisplay([](CadDwg dwg, CadEnt, int, CadDispList) { CadDrawText(dwg, shown.c_str(), 0, 0, 0); });
  CadEnt e = CadAddCustom(h, 7, "x", 1);
  CadRegen(h);
  const double width = e ? CadEntityGetRight(e) - CadEntityGetLeft(e) : -1;
  CadOnEventCEntDisplay(nullptr);
  CadDelete(h);
  return width;
}

// The 8-bit text of an older caller (Windows-1252) shows the same letters as
// its UTF-8 form; a text is drawn up to 510 characters.
TEST(DirectDrawExports, ATextOfAnOlderCallerShowsItsAccentedLetters) {
  const double utf8 = DrawnTextWidth("Perch\xc3\xa8 citt\xc3\xa0");
  ASSERT_GT(utf8, 0);
  EXPECT_NEAR(DrawnTextWidth("Perch\xe8 citt\xe0"), utf8, 1e-9);
  EXPECT_NEAR(DrawnTextWidth(std::string(600, 'W')), DrawnTextWidth(std::string(510, 'W')), 1e-9);
  EXPECT_LT(DrawnTextWidth(std::string(509, 'W')), DrawnTextWidth(std::string(510, 'W')));
}

// Run lengths that do not divide the list (a negative one balancing a run
// longer than the list) make nothing, drawn or built, and release the list.
TEST(DirectDrawExports, RunsThatDoNotDivideTheListMakeNothing) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  WhitePenBitmap paper(disp);
  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  const int runs[2] = {5, -3};
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    vdPublishDisplay(disp, mode);
    CadDrawAddVertex(10, 50, 0);
    CadDrawAddVertex(90, 50, 0);
    CadDrawPolyPolyline(runs, 2);
    EXPECT_EQ(VertexCount(disp), 0);
    CadDrawAddVertex(10, 10, 0);
    CadDrawAddVertex(90, 10, 0);
    CadDrawPolyPolygon(runs, 2);
    EXPECT_EQ(VertexCount(disp), 0);
    vdFlushPolylines();
  }
  for (const CDispEntity* p = disp->CurrentItem()->first; p; p = p->next) {
    const auto* paths = static_cast<const CDispPaths*>(p);
    EXPECT_EQ(paths->pts.Count(), 0) << "a primitive with runs past its points";
  }
  EXPECT_FALSE(paper.Lit(50, 50));
  EXPECT_FALSE(paper.Lit(50, 90));
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

// Built with the keep switch set, a line runs on from the vertices already
// collected, and the list is released after it; the draw colour of type 3
// falls back to 7 outside 1..255 and colours what is built next.
TEST(DirectDrawExports, KeptVerticesRunIntoTheLineAndTheDrawColourIsChecked) {
  CadDwg h = CadCreate(0);
  CDisplay* disp = vdDwg(h)->display;
  disp->AddPage(1, "Model", 0, 0);
  disp->AddLayer(1, 7, 0, 0, 1, 1);
  disp->BeginItem(1, nullptr, 7, 0, 0, 0);
  vdPublishDisplay(disp, 0);
  CadDrawAddVertex(0, 0, 0);
  CadDrawAddVertex(0, 10, 0);
  CadDrawSet(1, 0);
  CadDrawLine(10, 10, 0, 10, 0, 0);
  EXPECT_EQ(VertexCount(disp), 0);
  const CDispEntity* first = disp->CurrentItem()->first;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(static_cast<const CDispPaths*>(first)->pts.Count(), 4);

  const struct {
    int value, colour;
  } colours[] = {{0, 7}, {300, 7}, {-1, 7}, {255, 255}, {1, 1}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.value);
    CadDrawSet(3, c.value);
    EXPECT_EQ(disp->drawColor, c.colour);
  }
  CadDrawAddVertex(5, 5, 0);
  CadDrawSet(4, 9);  // no such setting: nothing changes
  EXPECT_EQ(disp->drawColor, 1);
  EXPECT_EQ(VertexCount(disp), 1);
  CadDrawSet(3, 255);
  CadDrawLine(0, 0, 0, 10, 10, 0);
  const CDispEntity* last = first;
  while (last->next) last = last->next;
  EXPECT_NE(last, first);
  EXPECT_EQ(last->color, 255);
  vdPublishDisplay(nullptr, 0);
  CadDelete(h);
}

}  // namespace
