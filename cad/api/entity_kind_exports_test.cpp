#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "api/api_common.h"
#include "drafcore.h"
#include "db/ent_hatch.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/disp_list.h"
#include "render/display.h"
#include "api/entity_cast.h"

namespace {

struct KindDwg {
  KindDwg() : d(CadCreate(0)) { CadSetAngleUnit(0); }
  ~KindDwg() { CadDelete(d); }
  CadEnt Square() {
    CadClearVertices();
    CadAddVertex(0, 0, 0, 0);
    CadAddVertex(1, 0, 0, 0);
    CadAddVertex(1, 1, 0, 0);
    CadAddVertex(0, 1, 0, 0);
    return CadAddPolyline(d, 0, 1);
  }
  CadDwg d;
};

TEST(PolylineExports, ContainmentLengthAreaAndVertexEdits) {
  KindDwg w;
  CadEnt p = w.Square();
  ASSERT_NE(p, nullptr);
  struct { double x, y; int in; } cases[] = {{0.5, 0.5, 1}, {0, 0.5, 0}, {2, 0.5, 0}};
  for (auto c : cases) EXPECT_EQ(CadPlineContainPoint(p, c.x, c.y, nullptr), c.in) << c.x;
  const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {10, 0, 0};
  EXPECT_EQ(CadPlineContainPointA(p, -9.5, 0.5, origin, rot), 1);
  EXPECT_DOUBLE_EQ(CadPlineGetLength(p), 4);
  EXPECT_DOUBLE_EQ(CadPlineGetArea(p), 1);

  double x = 9, y = 9, z = 9;
  int flag = 9;
  CadPlineGetVer(p, 4, &x, &y, &z, &flag);
  EXPECT_EQ(x + y + z + flag, 0);

  CadPlinePutPrm(p, 1, 0.005);
  EXPECT_EQ(CadPlineGetPrm(p, 1), 0);
  CadPlinePutPrm(p, 1, 0.5);
  CadPlinePutPrm(p, 1, 2000);
  EXPECT_EQ(CadPlineGetPrm(p, 1), 0.5);
  CadPlinePutVer(p, 1, 2, 0, 0, 7);
  CadPlineGetVer(p, 1, &x, &y, &z, &flag);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(CadPlineGetPrm(p, 1), 0.5);  // bulge kept

  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(2, 0, 0, 0);
  CadEnt open = CadAddPolyline(w.d, 0, 0);
  EXPECT_EQ(CadPlineDeleteVer(open, 0), 0);
  EXPECT_EQ(CadPlineInsertVer(open, 1), 1);
  EXPECT_EQ(CadPlineGetNumVers(open), 3);
  EXPECT_DOUBLE_EQ(CadPlineGetX(open, 2), 3);
}

// Containment tests the outline flattened at the curve quality setting: a point
// just inside a bulge's arc is inside the fine outline, outside a coarse one.
TEST(PolylineExports, ContainmentFollowsTheCurveQuality) {
  KindDwg w;
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(2, 0, 0, 0);
  CadEnt p = CadAddPolyline(w.d, 0, 1);
  ASSERT_NE(p, nullptr);
  CadPlinePutPrm(p, 0, 1);  // a half circle about (1, 0) of radius 1
  CadPlinePutPrm(p, 1, 1);  // and back: the whole circle
  const int saved = CadGetCurveQuality();
  // At 0.99 of the radius, halfway between two points of the half circle's eight
  // steps at quality 3 (the chord there is 0.981 off the centre).
  const double a = 1.5 * 3.141592653589793 - 3.141592653589793 / 16;
  const double x = 1 + 0.99 * std::cos(a), y = 0.99 * std::sin(a);
  CadSetCurveQuality(200);
  EXPECT_EQ(CadPlineContainPoint(p, x, y, nullptr), 1);
  CadSetCurveQuality(3);
  EXPECT_EQ(CadPlineContainPoint(p, x, y, nullptr), 0);
  CadSetCurveQuality(saved);
}

// A polyline made with a width has that width at every vertex, and its fit kind
// goes through the fit setter: a kind the polylines do not know becomes 0.
TEST(PolylineExports, CreationWidthAndFitKind) {
  KindDwg w;
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(4, 0, 0, 0);
  CadAddVertex(4, 3, 0, 0);
  CadEnt p = CadAddPolylineW(w.d, 0, 0, 0.25);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(CadPlineGetWidth(p), 0.25);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(CadPlineGetStartW(p, i), 0.25) << i;
    EXPECT_DOUBLE_EQ(CadPlineGetEndW(p, i), 0.25) << i;
  }
  struct { int given, kept; } fits[] = {{6, 6}, {8, 8}, {3, 0}, {-1, 0}};
  for (auto f : fits) EXPECT_EQ(CadPlineGetFit(CadAddPolyline(w.d, f.given, 0)), f.kept) << f.given;
}

// The creator's kinds are those CadDimGetType reports, the two angular ones too.
TEST(DimensionExports, KindsOfTheCreatorAndTheTypesAndPointsRoundTrip) {
  KindDwg w;
  CadAddDimPoint(0, 0, 0, 0);
  CadAddDimPoint(1, 10, 0, 0);
  CadAddDimPoint(2, 5, 5, 0);
  CadAddDimPoint(3, 0, 10, 0);
  CadAddDimPoint(4, 5, 5, 0);
  EXPECT_EQ(CadAddDim(w.d, 10), nullptr);
  const struct {
    int kind, type;
  } kinds[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
  for (const auto& k : kinds) {
    CadEnt e = CadAddDim(w.d, k.kind);
    ASSERT_NE(e, nullptr) << k.kind;
    EXPECT_EQ(CadDimGetType(e), k.type) << k.kind;
  }
  CadEnt e = CadAddDim(w.d, 1);
  EXPECT_NEAR(CadDimGetValue(e), 10, 1e-9);
  CadDimPutPoint(e, 1, 20, 0, 0);
  double x = 0;
  CadDimGetPoint(e, 1, &x, nullptr, nullptr);
  EXPECT_EQ(x, 20);
  EXPECT_NEAR(CadDimGetValue(e), 20, 1e-9);
  char text[64];
  CadDimPutText(e, "0123456789012345678901234567890123456789");
  EXPECT_EQ(std::string(CadDimGetText(e, text)).size(), 31u);
}

TEST(HatchLeaderImageExports, CreationAndRangedSetters) {
  KindDwg w;
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(4, 0, 0, 0);
  CadAddVertex(4, 4, 0, 0);
  CadAddVertex(0, 4, 0, 0);
  CadEnt h = CadAddHatch(w.d, "", "", 7, 45);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CadHatchGetScale(h), 1);  // no pattern: the given scale is ignored
  EXPECT_EQ(reinterpret_cast<CEntHatch*>(h)->m_first, 0) << "the hatch command clears the first flag";
  CadHatchPutScale(h, 0);
  EXPECT_EQ(CadHatchGetScale(h), 1);
  CadHatchPutScale(h, 500);
  EXPECT_EQ(CadHatchGetScale(h), 500);
  CadHatchPutAngle(h, 7);
  EXPECT_EQ(CadHatchGetAngle(h), 0);
  // A line and its duplicate give one boundary.
  CadEnt line = CadAddLine(w.d, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(CadAddHatchPath(w.d, line), 1);
  // Vertices the host left in the shared buffer are dropped by every outline
  // given, the refused duplicate included: they would make a boundary of their own.
  for (int i = 0; i < 4; ++i) CadAddVertex(i, i * i, 0, 0);
  EXPECT_EQ(CadAddHatchPath(w.d, line), 0);
  EXPECT_EQ(nullptr, CadAddPolyline(w.d, 0, 0)) << "no vertices are left for a polyline";

  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(5, 5, 0, 0);
  CadEnt l = CadAddLeader(w.d, "note");
  ASSERT_NE(l, nullptr);
  char buf[128];
  EXPECT_EQ(CadLeaderGetText(l, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "note");
  // Without a buffer the caller is told the size it needs, whatever size it names.
  EXPECT_EQ(CadLeaderGetText(l, nullptr, 0), 5);
  EXPECT_EQ(CadLeaderGetText(l, nullptr, 16), 5);
  double x = 0;
  EXPECT_EQ(CadLeaderGetVer(l, 1, &x, nullptr, nullptr), 5);
  EXPECT_EQ(CadLeaderGetVer(l, 2, nullptr, nullptr, nullptr), 0);
  // The multiline's vertex setter sets a leader's vertex too; an index past the end changes nothing.
  CadMlinePutVer(l, 1, 7, 8, 9);
  CadMlinePutVer(l, 2, 1, 1, 1);
  double vy = 0, vz = 0;
  EXPECT_EQ(CadLeaderGetVer(l, 1, &x, &vy, &vz), 7);
  EXPECT_EQ(std::make_pair(vy, vz), std::make_pair(8.0, 9.0));
  EXPECT_EQ(CadLeaderGetNumVers(l), 2);
  // In a UCS standing on the XZ plane the leader lies in that plane, as the leader tool makes it.
  CadSetCurUCS(w.d, CadAddUCS_Axes(w.d, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "front"));
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(5, 0, 5, 0);
  CadEnt front = CadAddLeader(w.d, "front");
  ASSERT_NE(front, nullptr);
  double nx = 9, ny = 9, nz = 9;
  CadEntityGetNormal(front, &nx, &ny, &nz);
  EXPECT_NEAR(nx, 0, 1e-12);
  EXPECT_NEAR(ny, -1, 1e-12);
  EXPECT_NEAR(nz, 0, 1e-12);

  CadEnt im = CadAddImagePlace(w.d, 3, 100, 50, 1, 2, 3, 2, 4, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  ASSERT_NE(im, nullptr);
  EXPECT_DOUBLE_EQ(CadImageGetScaleX(im), 2);
  EXPECT_DOUBLE_EQ(CadImageGetScaleY(im), 4);
  CadEnt unscaled = CadAddImagePlace(w.d, 3, 100, 50, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(CadImageGetScaleX(unscaled), 1);
  CadImagePutScale(unscaled, -1);
  EXPECT_EQ(CadImageGetScaleX(unscaled), 1);
  double y = 0;
  CadImageGetPoint(im, nullptr, &y, nullptr);
  EXPECT_EQ(y, 2);
  CadImageGetPoint(nullptr, &y, nullptr, nullptr);
  EXPECT_EQ(y, 0);
}

// Placing an image with regeneration builds the image into the display and
// leaves the records of the entities already there as they are: a host that
// places many images does not rebuild the whole drawing for each.
TEST(HatchLeaderImageExports, PlacingAnImageRegeneratesOnlyTheImage) {
  KindDwg w;
  CadEnt line = CadAddLine(w.d, 0, 0, 0, 10, 10, 0);
  ASSERT_NE(line, nullptr);
  CadRegen(w.d);
  CDisplay* disp = vdViewOf(vdDwg(w.d))->disp;
  auto record = [&](CadEnt e) -> CDispItem* {
    const CEntity* ent = vdEntityAs<CEntity>(e);
    for (CVdObj* o = disp->layers.head; o; o = o->next)
      for (CDispItem* it = static_cast<CDispLayer*>(o)->first; it; it = it->next)
        if (it->entity == ent && !it->erased) return it;
    return nullptr;
  };
  CDispItem* before = record(line);
  ASSERT_NE(before, nullptr);
  before->color = 99;  // a record rebuilt since would have the line's colour again
  CadEnt im = CadAddImagePlace(w.d, 3, 100, 50, 20, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0);
  ASSERT_NE(im, nullptr);
  EXPECT_NE(record(im), nullptr) << "the image is in the display";
  CDispItem* after = record(line);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->color, 99) << "the line's record was rebuilt";
}

}  // namespace

#include "db/ent_hatch.h"
#include "db/ent_insert.h"
#include "db/table.h"

namespace {

// What the engraving reported: the first call of the line phase.
struct EngraveSeen {
  static inline int phase = -1;
  static inline double percent = -1, x1 = 0;
  static void On(CadDwg, int ph, double pc, double a, double, double, double) {
    if (ph == 1 && phase != 1) phase = ph, percent = pc, x1 = a;
  }
};

TEST(HatchLeaderImageExports, OutlinesLieAtTheLastOnesElevationAndEngravingStartsWithItsHeight) {
  KindDwg w;
  const CadPoint3 up{0, 0, 1};
  CadEnt low = CadAddCircle(w.d, 0, 0, 0, 10, up), high = CadAddCircle(w.d, 0, 0, 5, 4, up);
  ASSERT_EQ(CadAddHatchPath(w.d, low), 1);
  ASSERT_EQ(CadAddHatchPath(w.d, high), 1);
  EXPECT_DOUBLE_EQ(CadGetDispZ(w.d), 5) << "points picked next lie at the outline's elevation";
  auto* h = reinterpret_cast<CEntHatch*>(CadAddHatch(w.d, "", "", 1, 0));
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(h->m_verts.empty());
  for (const MPOINT& p : h->m_verts) EXPECT_NEAR(p.z, 5, 1e-9);

  CadOnEventEngrave(&EngraveSeen::On);
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(10, 0, 0, 0);
  CadAddVertex(10, 4, 0, 0);
  CadAddVertex(0, 4, 0, 0);
  CadEnt square = CadAddPolyline(w.d, 0, 1);
  CadSelectEntity(w.d, square, 1);
  EXPECT_EQ(CadEngrave(w.d, 1, "", 1, 0), 3);  // lines at y = 1, 2, 3
  EXPECT_EQ(EngraveSeen::phase, 1);
  EXPECT_EQ(EngraveSeen::percent, 0);
  EXPECT_DOUBLE_EQ(EngraveSeen::x1, 4);  // the height to fill
  CadOnEventEngrave(nullptr);
}

TEST(InsertExports, AnglesScalesAndUnboundReferenceDefaults) {
  CadSetAngleUnit(0);
  CEntInsBlock ins(1);
  CadEnt e = vdToHandle(static_cast<CEntity*>(&ins));
  CadInsBlockPutAngle(e, -90);
  EXPECT_NEAR(CadInsBlockGetAngle(e), 270, 1e-9);
  CadInsBlockPutScaleX(e, -2);
  EXPECT_EQ(CadInsBlockGetScaleX(e), -2);
  CadInsBlockPutScale(e, -2);
  EXPECT_EQ(CadInsBlockGetScaleY(e), 1);
  EXPECT_EQ(CadXrefGetScale(e), 1.0);
  double x = 5;
  CadXrefGetPoint(e, &x, nullptr, nullptr);
  EXPECT_EQ(x, 0);
}

TEST(BlockExports, MembersAndBasePoint) {
  CadDwg d = CadCreate(0);
  CadBlock b = CadAddBlock(d, "Tree", 1, 2, 3);
  ASSERT_NE(b, nullptr);
  CadEnt line = CadAddLine(d, 0, 0, 0, 1, 0, 0);
  CadBlockAddEntity(b, line);
  EXPECT_EQ(CadBlockCountEntities(b), 1);
  EXPECT_EQ(CadBlockGetNextPtr(b, CadBlockGetFirstPtr(b)), nullptr);
  CadBlockPutBaseY(b, 7);
  EXPECT_EQ(CadBlockGetBaseY(b), 7);
  EXPECT_EQ(CadBlockGetBaseZ(b), 3);
  CadBlockClear(b);
  EXPECT_EQ(CadBlockCountEntities(b), 0);
  CadDelete(d);
}

// A pick at a window pixel takes what lies within the pick box; with global
// parameter 35 on, a pick inside a closed outline takes the outline too.
TEST(EntityLookups, PicksUnderAPixelAndInsideOutlines) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 200);
  CadPutWindow(d, wnd);
  CadClearVertices();
  for (auto [x, y] : {std::pair{10.0, 10.0}, {90.0, 10.0}, {90.0, 90.0}, {10.0, 90.0}}) CadAddVertex(x, y, 0, 0);
  CadEnt square = CadAddPolyline(d, 0, 1);
  CadEnt line = CadAddLine(d, 40, 95, 0, 60, 95, 0);
  CadRegen(d);
  CadViewRect(d, wnd, 0, 0, 100, 100);
  auto pixel = [&](double x, double y) {
    int wx = 0, wy = 0;
    CadCoordModelToWin(d, x, y, 0, &wx, &wy);
    return std::pair{wx, wy};
  };
  const int param35 = CadGetParam(35);
  CadSetParam(35, 0);
  auto [cx, cy] = pixel(50, 50);
  EXPECT_EQ(CadGetEntityByPoint(d, cx, cy), nullptr);
  auto [ex, ey] = pixel(90, 50);
  EXPECT_EQ(CadGetEntityByPoint(d, ex, ey), square) << "on its edge";
  auto [lx, ly] = pixel(50, 95);
  EXPECT_EQ(CadGetEntityByPoint(d, lx, ly), line);
  EXPECT_EQ(CadGetEntityByPointIn(d, 50, 50), square);
  EXPECT_EQ(CadGetEntityByPointIn(d, 50, 95), nullptr);
  CadSetParam(35, 1);
  EXPECT_EQ(CadGetEntityByPoint(d, cx, cy), square);
  EXPECT_EQ(CadGetEntityByPoint(d, lx, ly), line) << "what the pick box holds comes first";
  CadSetCursorPmod(d, CadPoint3{50, 50, 0});
  EXPECT_EQ(CadGetEntityByCursor(d), square);
  CadSetParam(35, param35);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

}  // namespace


namespace {

// The lines the engraving reported, as (x1, y1, x2, y2); the first report of
// the phase (the height in x1) and the last (all zero) are left out.
struct EngraveLines {
  static inline std::vector<std::array<double, 4>> seen;
  static void On(CadDwg, int ph, double, double a, double b, double c, double e) {
    if (ph == 1 && (b != 0 || e != 0)) seen.push_back({a, b, c, e});
  }
};

TEST(HatchLeaderImageExports, SidesDrawnAsLinesJoinIntoOneLoopAndEngraveAsOneFigure) {
  KindDwg w;
  CadClearVertices();
  // A 10 x 10 square drawn as four lines, out of order, two of them backwards,
  // the last one given lying higher than the others.
  CadEnt sides[] = {CadAddLine(w.d, 10, 10, 0, 10, 0, 0), CadAddLine(w.d, 0, 0, 0, 10, 0, 0),
                    CadAddLine(w.d, 0, 10, 0, 10, 10, 0), CadAddLine(w.d, 0, 0, 3, 0, 10, 3)};
  for (CadEnt s : sides) ASSERT_EQ(CadAddHatchPath(w.d, s), 1);
  auto* h = reinterpret_cast<CEntHatch*>(CadAddHatch(w.d, "", "", 1, 0));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->m_loops, std::vector<int32_t>{5}) << "one closed loop, its first point repeated";
  EXPECT_NEAR(h->m_verts.front().x, h->m_verts.back().x, 1e-12);
  EXPECT_NEAR(h->m_verts.front().y, h->m_verts.back().y, 1e-12);
  for (const MPOINT& p : h->m_verts) EXPECT_NEAR(p.z, 3, 1e-12) << "at the last outline's elevation";
  char name[64] = {};
  CadHatchGetName(reinterpret_cast<CadEnt>(h), name);
  EXPECT_STREQ(name, " Solid");
  EXPECT_EQ(CadAddHatch(w.d, "", "", 1, 0), nullptr) << "the boundaries went into the hatch";

  // Engraving the four sides fills the square: lines at y = 1 .. 9 from x 0 to 10.
  EngraveLines::seen.clear();
  CadOnEventEngrave(&EngraveLines::On);
  for (CadEnt s : sides) CadSelectEntity(w.d, s, 1);
  EXPECT_EQ(CadEngrave(w.d, 1, "", 1, 0), 9);
  CadOnEventEngrave(nullptr);
  ASSERT_EQ(EngraveLines::seen.size(), 9u);
  for (const auto& l : EngraveLines::seen) {
    EXPECT_NEAR(std::min(l[0], l[2]), 0, 1e-9);
    EXPECT_NEAR(std::max(l[0], l[2]), 10, 1e-9);
  }
  // Into a block, the lines are made as the line command makes them: the next
  // command goes on from the end of the last one.
  EngraveLines::seen.clear();
  CadOnEventEngrave(&EngraveLines::On);
  EXPECT_EQ(CadEngrave(w.d, 1, "*", 1, 0), 9);
  CadOnEventEngrave(nullptr);
  ASSERT_FALSE(EngraveLines::seen.empty());
  const MPOINT last = vdDwg(w.d)->last_point;
  EXPECT_DOUBLE_EQ(last.x, EngraveLines::seen.back()[2]);
  EXPECT_DOUBLE_EQ(last.y, EngraveLines::seen.back()[3]);
}

TEST(HatchLeaderImageExports, HostVerticesAreOneMoreBoundaryAndAreUsedOnce) {
  KindDwg w;
  CadClearVertices();
  CadEnt ring = CadAddCircle(w.d, 5, 5, 0, 2, CadPoint3{0, 0, 1});
  ASSERT_EQ(CadAddHatchPath(w.d, ring), 1);
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}) CadAddVertex(x, y, 0, 0);
  auto* h = reinterpret_cast<CEntHatch*>(CadAddHatch(w.d, "", "", 1, 0));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->m_loops.size(), 2u) << "the circle and the host's square";
  EXPECT_EQ(h->m_loops[1], 5);
  EXPECT_EQ(CadAddHatch(w.d, "", "", 1, 0), nullptr) << "the vertices made the first hatch only";
}

}  // namespace

namespace {

// Closed square outline from (x0, y0) with side a, as a polyline.
CadEnt SquareAt(CadDwg d, double x0, double y0, double a) {
  CadClearVertices();
  CadAddVertex(x0, y0, 0, 0);
  CadAddVertex(x0 + a, y0, 0, 0);
  CadAddVertex(x0 + a, y0 + a, 0, 0);
  CadAddVertex(x0, y0 + a, 0, 0);
  return CadAddPolyline(d, 0, 1);
}

std::vector<std::array<double, 4>> EngraveSelected(CadDwg d, const std::vector<CadEnt>& ents, const char* block,
                                                   double spacing, double angle, int* count) {
  CadSelClear(d);
  for (CadEnt e : ents) CadSelectEntity(d, e, 1);
  EngraveLines::seen.clear();
  CadOnEventEngrave(&EngraveLines::On);
  *count = CadEngrave(d, 1, block, spacing, angle);
  CadOnEventEngrave(nullptr);
  return EngraveLines::seen;
}

TEST(HatchLeaderImageExports, EngravingTurnsWithTheAngleAndFillsNeighboursThatShareASide) {
  KindDwg w;
  CadEnt square = SquareAt(w.d, 0, 0, 10);
  int n = 0;
  // A quarter turn (the API's angles are in degrees here): vertical lines at
  // x = 1 .. 9 from y 0 to 10.
  auto lines = EngraveSelected(w.d, {square}, "", 1, 90, &n);
  EXPECT_EQ(n, 9);
  ASSERT_EQ(lines.size(), 9u);
  for (const auto& l : lines) {
    EXPECT_NEAR(l[0], l[2], 1e-9);
    EXPECT_NEAR(std::min(l[1], l[3]), 0, 1e-9);
    EXPECT_NEAR(std::max(l[1], l[3]), 10, 1e-9);
  }
  // The diamond meets the scan line y = 5 at its side corners: one line across.
  CadClearVertices();
  for (auto [x, y] : {std::pair{5, 0}, {10, 5}, {5, 10}, {0, 5}}) CadAddVertex(x, y, 0, 0);
  CadEnt diamond = CadAddPolyline(w.d, 0, 1);
  lines = EngraveSelected(w.d, {diamond}, "", 5, 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(std::min(lines[0][0], lines[0][2]), 0, 1e-9);
  EXPECT_NEAR(std::max(lines[0][0], lines[0][2]), 10, 1e-9);
  // Two squares side by side share the side x = 10: both are filled, each line
  // crossing the shared side twice.
  CadEnt right = SquareAt(w.d, 10, 0, 10);
  lines = EngraveSelected(w.d, {square, right}, "", 1, 0, &n);
  EXPECT_EQ(n, 18);
  double filled = 0;
  for (const auto& l : lines) filled += std::fabs(l[2] - l[0]);
  EXPECT_NEAR(filled, 9 * 20, 1e-9);
  // A V whose inner corner touches the scan line y = 5: the line runs in the two arms only.
  CadClearVertices();
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}) CadAddVertex(x, y, 0, 0);
  CadEnt notch = CadAddPolyline(w.d, 0, 1);
  lines = EngraveSelected(w.d, {notch}, "", 5, 0, &n);
  ASSERT_EQ(n, 2);
  filled = 0;
  for (const auto& l : lines) filled += std::fabs(l[2] - l[0]);
  EXPECT_NEAR(filled, 10, 1e-9);
}

TEST(HatchLeaderImageExports, OutlinesOutOfThePlaneOfTheUcsAreRefusedWithAWarning) {
  KindDwg w;
  CadEnt ring = CadAddCircle(w.d, 0, 0, 0, 3, CadPoint3{0, 0, 1});
  // In the plane of the world the circle alone is one loop.
  ASSERT_EQ(CadAddHatchPath(w.d, ring), 1);
  auto* h = reinterpret_cast<CEntHatch*>(CadAddHatch(w.d, "", "", 1, 0));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->m_loops.size(), 1u);
  // A UCS standing on the XZ plane: the circle in the XY plane is not in it.
  CadSetCurUCS(w.d, CadAddUCS_Axes(w.d, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "front"));
  EXPECT_EQ(CadAddHatchPath(w.d, ring), 1) << "answered as taken, after the warning";
  EXPECT_EQ(CadAddHatch(w.d, "", "", 1, 0), nullptr) << "nothing was collected";
}

TEST(HatchLeaderImageExports, EngravingBlocksTakeTheFirstFreeNumber) {
  KindDwg w;
  CDwgEdit* d = vdDwg(w.d);
  ASSERT_NE(d->AddBlockNamed("*H1", MPOINT{}), nullptr);
  ASSERT_NE(d->AddBlockNamed("*h2", MPOINT{}), nullptr);
  CadEnt square = SquareAt(w.d, 0, 0, 10);
  // The pattern counts by its first 25 letters, in any case.
  ASSERT_EQ(CadAddHatchPath(w.d, square), 1);
  EXPECT_EQ(CadAddHatch(w.d, "engrave.pat", "engrave, horizontal lines 2 mm", 1, 0), nullptr);
  EXPECT_NE(d->blocks()->GetByName("*H3"), nullptr);
  EXPECT_EQ(CadAddHatch(w.d, "", "", 1, 0), nullptr) << "the boundary went into the engraving";
  // A block name in use, and "*" when every number is taken, engrave nothing.
  int n = -1;
  EngraveSelected(w.d, {square}, "*H3", 1, 0, &n);
  EXPECT_EQ(n, 0);
  for (int k = 4; k <= 999; ++k) ASSERT_NE(d->AddBlockNamed(("*H" + std::to_string(k)).c_str(), MPOINT{}), nullptr);
  auto lines = EngraveSelected(w.d, {square}, "*", 1, 0, &n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
