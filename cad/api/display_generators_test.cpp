#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/api_common.h"
#include "db/events.h"
#include "db/geom.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_mline.h"
#include "db/styles.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_insert.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/ent_face.h"
#include "db/entity.h"
#include "db/entity_preview.h"
#include "db/xref.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/test_bytes.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "render/vcf_file.h"
#include "render/vector_font.h"

namespace {

// An editor whose plan view shows model 0..100 in a 101 x 101 window.
struct ShownEditor {
  CDwgEdit d{0};
  HWND wnd = nullptr;
  ShownEditor() {
    wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 101, 101, nullptr, nullptr);
    vdViewOf(&d)->wnd = wnd;
    const double r[4] = {0, 100, 100, 0};
    vdViewRect(&d, wnd, r, 0);
    vdRegen(&d, nullptr, true);
  }
  ~ShownEditor() {
    vdReleaseView(&d);
    DestroyWindow(wnd);
  }
  std::vector<uint32_t> Pixels() const {
    int w = 0, h = 0;
    RECT dirty;
    const uint32_t* p = vdWindowPixels(wnd, &w, &h, &dirty);
    return std::vector<uint32_t>(p, p + w * h);
  }
  int Changed(const std::vector<uint32_t>& before) const {
    std::vector<uint32_t> now = Pixels();
    int n = 0;
    for (size_t i = 0; i < now.size(); ++i) n += now[i] != before[i];
    return n;
  }
};

TEST(EntityPreview, DrawsXorRubberLinesOnThePlanViewAndLeavesTheEntityAsItWas) {
  ShownEditor ed;
  CEntLine* line = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  vdRegen(&ed.d, nullptr, false);
  CDispItem* record = static_cast<CDispItem*>(line->m_disp);
  const int primitives = vdDisplayOf(&ed.d)->CountPrimitives();
  line->SetModified(1);  // an update still pending
  const std::vector<uint32_t> before = ed.Pixels();

  line->Move(vdDisplayOf(&ed.d), 0, 20, 0);  // a preview of the move
  EXPECT_GT(ed.Changed(before), 60) << "the moved line is drawn as a band about 80 pixels long";
  EXPECT_DOUBLE_EQ(line->m_p1.y, 50);
  EXPECT_EQ(line->m_disp, record);
  EXPECT_EQ(vdDisplayOf(&ed.d)->CountPrimitives(), primitives) << "a preview makes no records";
  EXPECT_TRUE(line->IsModified()) << "the pending update survives the preview";

  line->Move(vdDisplayOf(&ed.d), 0, 20, 0);  // the same band again erases it
  EXPECT_EQ(ed.Changed(before), 0);
}

// The preview of a ray or construction line is its rubber band, far out across the
// view, not the short stretch up to its stored direction.
TEST(EntityPreview, RaysAndConstructionLinesReachAcrossTheView) {
  ShownEditor ed;
  vdEngine().active_editor = &ed.d;
  CEntLine* ray = ed.d.AddRay({30, 50, 0}, {1, 0, 0});
  CEntLine* xline = ed.d.GetCurLayer()->NewLine(ed.d.NextEntityID(), 1);
  xline->m_p1 = {50, 20, 0};
  xline->m_p2 = {0, 1, 0};
  const std::vector<uint32_t> before = ed.Pixels();
  auto changed = [&](int x, int y) { return ed.Pixels()[size_t(y * 101 + x)] != before[size_t(y * 101 + x)]; };
  ray->Move(vdDisplayOf(&ed.d), 0, 20, 0);  // the band runs along model y = 70
  EXPECT_TRUE(changed(90, 30)) << "far past the direction vector";
  EXPECT_FALSE(changed(10, 30)) << "a ray has nothing behind its base";
  ray->Move(vdDisplayOf(&ed.d), 0, 20, 0);  // the same band erases it
  xline->Move(vdDisplayOf(&ed.d), 20, 0, 0);  // along model x = 70, both ways
  EXPECT_TRUE(changed(70, 5));
  EXPECT_TRUE(changed(70, 95));
  xline->Move(vdDisplayOf(&ed.d), 20, 0, 0);
  EXPECT_EQ(ed.Changed(before), 0);
  EXPECT_DOUBLE_EQ(ray->m_p1.y, 50);
  vdEngine().active_editor = nullptr;
}

// A leader's preview is drawn as a new leader would be, with the drawing's current
// dimension style: a leader whose own style the drawing no longer has still shows
// its band while it is moved, and keeps its style and vertices.
TEST(EntityPreview, LeaderBandTakesTheCurrentDimensionStyle) {
  ShownEditor ed;
  ASSERT_TRUE(ed.d.GetCurDimStyle());
  const MPOINT path[3] = {{20, 20, 0}, {40, 40, 0}, {60, 40, 0}};
  CEntLeader* leader = ed.d.GetCurLayer()->NewLeader(ed.d.NextEntityID(), path, 3, "A");
  leader->PutDimStyleID(987654);
  const std::vector<uint32_t> before = ed.Pixels();
  leader->Move(vdDisplayOf(&ed.d), 0, 10, 0);
  EXPECT_GT(ed.Changed(before), 30) << "the band of a path about 48 pixels long";
  EXPECT_EQ(leader->m_styleId, 987654);
  EXPECT_DOUBLE_EQ(leader->m_verts[0].y, 20);
  leader->Move(vdDisplayOf(&ed.d), 0, 10, 0);  // the same band erases it
  EXPECT_EQ(ed.Changed(before), 0);
}

TEST(EntityPreview, IgnoresADrawingContextNoEditorOwns) {
  ShownEditor ed;
  CEntLine* line = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  const std::vector<uint32_t> before = ed.Pixels();
  static int marker;
  line->Move(reinterpret_cast<CDisplay*>(&marker), 0, 20, 0);
  EXPECT_EQ(ed.Changed(before), 0);
  EXPECT_DOUBLE_EQ(line->m_p1.y, 50);
}

// The default point marker: the symbol of the low four bits first, then the
// circle, square and triangle of the flags set, each a path of its own.
TEST(PointMarker, PathsFollowTheFlagsInTheirOrder) {
  const struct {
    int flags;
    std::vector<int> counts;
  } cases[] = {{0, {}},  {1, {}},       {2, {2, 2}},           {3, {2, 2}},  {4, {2}},
               {5, {}},  {2 + 32, {2, 2, 17}}, {64, {5}},      {128, {4}},   {4 + 32 + 64 + 128, {2, 17, 5, 4}}};
  for (const auto& c : cases) {
    std::vector<MPOINT> pts;
    std::vector<int> counts;
    vdBuildPointMarker(c.flags, &pts, &counts);
    EXPECT_EQ(c.counts, counts) << c.flags;
    size_t total = 0;
    for (int n : counts) total += size_t(n);
    EXPECT_EQ(total, pts.size()) << c.flags;
  }
  // A plus in a circle: the arms reach 1, the circle has radius 0.5 from its top
  // round to its top again, clockwise in steps of 22.5 degrees.
  std::vector<MPOINT> pts;
  std::vector<int> counts;
  vdBuildPointMarker(2 + 32, &pts, &counts);
  ASSERT_EQ(21u, pts.size());
  EXPECT_DOUBLE_EQ(-1, pts[0].x);
  EXPECT_DOUBLE_EQ(1, pts[1].x);
  EXPECT_DOUBLE_EQ(-1, pts[2].y);
  EXPECT_DOUBLE_EQ(1, pts[3].y);
  for (int i = 0; i <= 16; ++i) {
    const double t = i * 22.5 * kVdPi / 180;
    const MPOINT& p = pts[size_t(4 + i)];
    EXPECT_NEAR(0.5 * std::sin(t), p.x, 5e-6) << i;
    EXPECT_NEAR(0.5 * std::cos(t), p.y, 5e-6) << i;
  }
  // The cross of flag 3 runs along the diagonals at unit length.
  vdBuildPointMarker(3, &pts, &counts);
  ASSERT_EQ(4u, pts.size());
  for (const MPOINT& p : pts) EXPECT_NEAR(1, std::hypot(p.x, p.y), 1e-5);
  EXPECT_NEAR(pts[1].x, pts[1].y, 1e-12) << "first arm from lower left to upper right";
}

TEST(DirectGeneration, ConstructionLineDrawsOnlyItsStoredSegment) {
  ShownEditor ed;
  CEntLine* ray = ed.d.AddRay({50, 50, 0}, {20, 0, 0});
  const std::vector<uint32_t> before = ed.Pixels();
  {
    vdDirectScope direct(ed.wnd);
    vdRegenEntity(&ed.d, vdDisplayOf(&ed.d), ray);
  }
  std::vector<uint32_t> now = ed.Pixels();
  auto at = [&](int x, int y) { return now[size_t(y * 101 + x)] != before[size_t(y * 101 + x)]; };
  EXPECT_TRUE(at(60, 50));
  EXPECT_FALSE(at(80, 50)) << "beyond base + direction";
  EXPECT_FALSE(at(40, 50)) << "behind the base";
}

// Boundary path data of one edge loop: a full circle as an arc record and a
// degree-1 spline, then the loop's empty reference list.
std::vector<uint8_t> OldPaths() {
  TestBytes b;
  b.u32(0).i32(2);
  b.u8(2).f64(5).f64(5).f64(3).f64(2).f64(2).f64(0).f64(0).f64(0).f64(0);
  b.u8(4).i32(1).i16(0).i16(0).i32(4).i32(2).f64(0).f64(0).f64(1).f64(1).f64(10).f64(0).f64(20).f64(0);
  b.i32(0);
  return b.bytes();
}

TEST(HatchLoops, ArcRecordsAndSplineEdgesAreFlattenedInThePlane) {
  CEntHatch h(1);
  h.m_oldPath = OldPaths();
  std::vector<MPOINT> pts;
  std::vector<int32_t> sizes;
  ASSERT_EQ(1, h.ConvertOldPaths(&pts, &sizes));
  ASSERT_EQ(1u, sizes.size());
  ASSERT_EQ(size_t(sizes[0]), pts.size());
  size_t onCircle = 0;
  for (const MPOINT& p : pts) {
    EXPECT_EQ(0, p.z);
    if (std::fabs(std::hypot(p.x - 5, p.y - 5) - 2) < 1e-9) ++onCircle;
  }
  EXPECT_GT(onCircle, 16u);
  EXPECT_DOUBLE_EQ(pts.back().x, 20) << "the spline ends on its last control point";
  EXPECT_DOUBLE_EQ(pts[onCircle].x, 10) << "and starts on its first";
}

// The curve quality setting, put back when a test ends.
struct CurveQuality {
  int saved = vdGlobalSettings().curve_quality;
  explicit CurveQuality(int q) { vdGlobalSettings().curve_quality = q; }
  ~CurveQuality() { vdGlobalSettings().curve_quality = saved; }
};

// An arc edge of an old boundary is flattened at the curve quality setting,
// halved above 9 (segments per quarter turn), up to the finest setting; the
// loops after it follow in full.
TEST(HatchLoops, ArcEdgesFollowTheCurveQualitySetting) {
  TestBytes b;
  b.u32(0).i32(1);  // an edge loop: a full circle of radius 2 about (5, 5)
  b.u8(2).f64(5).f64(5).f64(0).f64(2).f64(2).f64(0).f64(0).f64(0).f64(0);
  b.i32(0);
  b.u32(2).i16(0).i16(1).i32(4);  // a closed square, no bulges
  for (double v : {20.0, 20.0, 30.0, 20.0, 30.0, 30.0, 20.0, 30.0}) b.f64(v);
  b.i32(0);
  const struct {
    int setting;
    size_t circlePoints;
  } cases[] = {{8, 33}, {16, 33}, {20, 41}, {200, 401}};
  for (const auto& c : cases) {
    CurveQuality q(c.setting);
    CEntHatch h(1);
    h.m_oldPath = b.bytes();
    std::vector<MPOINT> pts;
    std::vector<int32_t> sizes;
    ASSERT_EQ(1, h.ConvertOldPaths(&pts, &sizes)) << c.setting;
    ASSERT_EQ(sizes, (std::vector<int32_t>{int32_t(c.circlePoints), 5})) << "quality setting " << c.setting;
    double widest = 0;
    for (size_t i = 0; i < c.circlePoints; ++i) {
      EXPECT_NEAR(std::hypot(pts[i].x - 5, pts[i].y - 5), 2, 1e-9);
      if (i) widest = std::max(widest, std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
    }
    EXPECT_NEAR(pts[c.circlePoints - 1].x, pts[0].x, 1e-9) << "the whole turn, closed";
    EXPECT_NEAR(pts[c.circlePoints - 1].y, pts[0].y, 1e-9);
    const double chord = 2 * 2 * std::sin(kVdPi / double(c.circlePoints - 1));
    EXPECT_NEAR(widest, chord, 1e-9) << "even steps round the circle";
    EXPECT_DOUBLE_EQ(pts[c.circlePoints + 2].x, 30);
    EXPECT_DOUBLE_EQ(pts[c.circlePoints + 3].y, 30);
  }
}

TEST(HatchLoops, RegenerationRebuildsTheLoopsOfHatchesFromOldFiles) {
  ShownEditor ed;
  CEntHatch* shown = ed.d.GetCurLayer()->NewHatch(ed.d.NextEntityID());
  CEntHatch* erased = ed.d.GetCurLayer()->NewHatch(ed.d.NextEntityID());
  for (CEntHatch* h : {shown, erased}) {
    h->m_oldPath = OldPaths();
    h->GetOldPathsCentre();
  }
  erased->Erase();
  ed.d.hatch_regen = 1;
  vdRegen(&ed.d, nullptr, true);
  EXPECT_EQ(0, ed.d.hatch_regen);
  for (CEntHatch* h : {shown, erased}) {
    EXPECT_FALSE(h->HasOldPaths());
    EXPECT_EQ(1u, h->m_loops.size());
  }
  ASSERT_NE(shown->m_disp, nullptr);
  EXPECT_GT(vdDisplayOf(&ed.d)->CountPrimitives(), 0);
}

// The primitives of an entity's record.
std::vector<const CDispEntity*> Primitives(const CEntity* e) {
  std::vector<const CDispEntity*> out;
  if (auto* it = static_cast<const CDispItem*>(e->m_disp))
    for (const CDispEntity* q = it->first; q; q = q->next) out.push_back(q);
  return out;
}

CEntInsBlock* Insert(CDwgEdit& d, CBlock* b, MPOINT at) {
  vdInsertParams p;
  p.block_id = b->GetID();
  p.point = at;
  return d.AddInsBlock(p);
}

TEST(BlockReferences, MembersResolveByLayerAndByBlockAgainstTheReference) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* b = d.AddBlockNamed("b", MPOINT{0, 0, 0});
  CEntLine* byLayer = d.AddLine({0, 0, 0}, {1, 0, 0});  // on the standard layer
  CEntLine* byBlock = d.AddLine({0, 1, 0}, {1, 1, 0});
  byLayer->PutColor(256);
  byBlock->PutColor(0);
  byBlock->PutLineweight(-2);
  b->AddEntity(byLayer);
  b->AddEntity(byBlock);
  CLayer* a = d.AddLayerNamed("A", 3, kVdIdContinuous, 50);
  d.layers()->SetCurrent(a);
  CEntInsBlock* ins = Insert(d, b, {10, 20, 0});
  ins->PutColor(5);
  ins->PutLineweight(70);
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(ins);
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0]->color, 3) << "the standard layer gives way to the reference's layer A";
  EXPECT_DOUBLE_EQ(prims[0]->emin.x, 10);
  EXPECT_EQ(prims[1]->color, 5);
  EXPECT_EQ(prims[1]->lweight, 70);
  // Dragged, each member's band is drawn in the member's own colour.
  std::vector<std::vector<MPOINT>> runs;
  std::vector<int> colours;
  {
    vdCaptureScope capture(&runs, &colours);
    ins->Move(vdDisplayOf(&d), 5, 0, 0);
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_DOUBLE_EQ(runs[0][0].x, 15);
  EXPECT_EQ(colours, (std::vector<int>{3, 5})) << "by layer the reference's layer A, by block the reference's";
}

// A hidden member of a block is drawn in no reference of it, nor is anything a
// hidden nested reference holds; the members and entities after it show.
TEST(BlockReferences, HiddenMembersStayHiddenInEveryReference) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* inner = d.AddBlockNamed("inner", MPOINT{0, 0, 0});
  inner->AddEntity(d.AddLine({0, 20, 0}, {30, 20, 0}));
  CBlock* b = d.AddBlockNamed("b", MPOINT{0, 0, 0});
  CEntLine* hidden = d.AddLine({0, 10, 0}, {30, 10, 0});
  hidden->PutHidden(1);
  b->AddEntity(hidden);
  CEntInsBlock* nested = Insert(d, inner, {0, 0, 0});
  nested->PutHidden(1);
  b->AddEntity(nested);
  b->AddEntity(d.AddLine({0, 0, 0}, {30, 0, 0}));
  CEntInsBlock* ins = Insert(d, b, {10, 20, 0});
  CEntLine* after = d.AddLine({10, 80, 0}, {40, 80, 0});
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(ins);
  ASSERT_EQ(prims.size(), 3u);
  EXPECT_EQ(prims[0]->invisible, 1) << "the hidden line";
  EXPECT_EQ(prims[1]->invisible, 1) << "the line of the hidden nested reference";
  EXPECT_EQ(prims[2]->invisible, 0) << "the shown line";
  ASSERT_EQ(Primitives(after).size(), 1u);
  EXPECT_EQ(Primitives(after)[0]->invisible, 0);

  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  const RECT client{0, 0, 101, 101};
  vdPaintView(&d, ed.wnd, 0, dc, &client);
  auto litRow = [&](double y) {
    const POINT w = vdDisplayOf(&d)->CoordModelToWin(MPOINT{25, y, 0});
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int x = 0; x < 101; ++x) n += (bm->pixels[size_t(w.y + dy) * 101 + size_t(x)] & 0xFFFFFF) != 0;
    return n;
  };
  EXPECT_GE(litRow(20), 25) << "the shown member";
  EXPECT_EQ(litRow(30), 0) << "the hidden member";
  EXPECT_EQ(litRow(40), 0) << "the hidden nested reference";
  EXPECT_GE(litRow(80), 25) << "the line after the reference";
  DeleteDC(dc);
  DeleteObject(bm);
}

// What a reference shows when regenerated with entity information texts on: the
// text of its one label, or "" when it shows something else.
std::string LabelWithInformationTexts(CDwgEdit& d, const CEntity* ins) {
  int& labels = vdGlobalSettings().params29[34 - 29];
  labels = 1;
  vdRegen(&d, nullptr, true);
  labels = 0;
  const auto prims = Primitives(ins);
  if (prims.size() != 1 || prims[0]->type != kDispNull) return "";
  return static_cast<const CDispNull*>(prims[0])->text;
}

TEST(BlockReferences, AnEmptyBlockShowsAnXMarkOrItsLabel) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* b = d.AddBlockNamed("Empty", MPOINT{0, 0, 0});
  CEntInsBlock* ins = Insert(d, b, {10, 10, 0});
  int& labels = vdGlobalSettings().params29[34 - 29];
  labels = 0;
  vdRegen(&d, nullptr, true);
  auto prims = Primitives(ins);
  ASSERT_EQ(prims.size(), 2u);
  for (const CDispEntity* q : prims) EXPECT_NEAR(q->emax.x - q->emin.x, 0.5 * std::sqrt(0.5), 1e-9);
  EXPECT_EQ(LabelWithInformationTexts(d, ins), "BLOCK: Empty");
}

// An external reference whose file is not there draws nothing of it: an X mark
// at its insertion point, or, with entity information texts on, its name.
TEST(BlockReferences, AnUnloadedExternalReferenceShowsAnXMarkOrItsName) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  const std::string missing = ::testing::TempDir() + "no such folder/site.plan.dwg";
  auto* ins = static_cast<CEntInsBlock*>(
      vdEntity(CadAddXref(vdToHandle(&d), missing.c_str(), 10, 10, 0, 1, 0)));
  ASSERT_NE(ins, nullptr);
  ASSERT_NE(ins->GetXrefID(), 0u);
  int& labels = vdGlobalSettings().params29[34 - 29];
  labels = 0;
  vdRegen(&d, nullptr, true);
  ASSERT_EQ(Primitives(ins).size(), 2u) << "the two strokes of the X";
  EXPECT_EQ(LabelWithInformationTexts(d, ins), "XREF: site.plan");
}

TEST(BlockReferences, AZeroAttributeShowsTheReferenceHeight) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* b = d.AddBlockNamed("spot", MPOINT{0, 0, 0});
  b->AddEntity(d.AddLine({0, 0, 0}, {1, 0, 0}));
  CEntInsBlock* ins = Insert(d, b, {10, 10, 12.3456});
  auto glyphs = [&](const char16_t* value) {
    CEntAttrib* a = ins->Attribs().head ? static_cast<CEntAttrib*>(ins->Attribs().head)
                                        : ins->AddAttrib(d.NextEntityID(), nullptr);
    a->PutValueW(value);
    a->PutPoint({10, 12, 12.3456});
    a->PutHeight(1);
    vdRegen(&d, nullptr, true);
    int n = 0;
    for (const CDispEntity* q : Primitives(ins)) n += q->type == kDispPolyPolyline || q->type == kDispPolygon ||
                                                      q->type == kDispPolyPolygon;
    return n;
  };
  EXPECT_EQ(glyphs(u"0.0"), 6) << "12.346";
  EXPECT_EQ(glyphs(u"0"), 6);
  EXPECT_EQ(glyphs(u""), 6);
  EXPECT_EQ(glyphs(u"42"), 2);
  static_cast<CEntAttrib*>(ins->Attribs().head)->PutMode(1);  // invisible
  EXPECT_EQ(glyphs(u"42"), 0) << "the normal mode hides invisible attributes";
  vdSetAttribMode(&d, 2);
  EXPECT_EQ(glyphs(u"42"), 2) << "mode 2 shows them all";
  vdSetAttribMode(&d, 3);
  EXPECT_EQ(vdGetAttribMode(&d), 2) << "other values are ignored";
  vdSetAttribMode(&d, 0);
  EXPECT_EQ(glyphs(u"42"), 0);
}

TEST(DimensionText, IsDrawnOnTheLineCutOutOfItOrAboveItOnAnUnderline) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  const MPOINT pts[3] = {{0, 0, 0}, {40, 0, 0}, {0, 10, 0}};
  CEntDim* dim = d.GetCurLayer()->NewDim(d.NextEntityID(), kDimRotated, pts, 0, -1, false);
  dim->PutStyleID(kVdIdStandard);
  CDimStyle* st = d.GetDimStyleByID(kVdIdStandard);
  st->PutTextAbove(false);
  const MPOINT t = dim->m_p[5];
  ASSERT_NEAR(t.y, 10, 1e-9) << "the text point lies on the dimension line";
  // Straight pieces at the height of the line through the text's x, glyphs, and closed frames.
  struct Count {
    int crossing = 0, glyphs = 0, frames = 0;
    double underline_y = 0;
  };
  auto count = [&] {
    vdRegen(&d, nullptr, true);
    Count c;
    for (const CDispEntity* q : Primitives(dim)) {
      if (q->type == kDispPolyPolyline || q->type == kDispPolyPolygon) ++c.glyphs;
      if (q->type != kDispPolyline && q->type != kDispLine) continue;
      if (q->emin.y == q->emax.y && q->emin.x < t.x && q->emax.x > t.x && std::fabs(q->emin.y - t.y) < 1) {
        ++c.crossing;
        if (q->emin.y > t.y) c.underline_y = q->emin.y;
      }
      c.frames += q->emax.y > t.y && q->emin.y < t.y && q->emin.x < t.x && q->emax.x > t.x;
    }
    return c;
  };
  Count on = count();
  EXPECT_GE(on.glyphs, 2) << "the measured value is drawn";
  EXPECT_EQ(on.crossing, 0) << "no dimension line runs through the text";
  st->PutTextGap(-std::fabs(st->TextGap()));
  EXPECT_EQ(count().frames, 1) << "a negative gap frames the text";
  st->PutTextGap(std::fabs(st->TextGap()));
  st->PutTextAbove(true);
  Count above = count();
  EXPECT_EQ(above.crossing, 2) << "the whole dimension line and the text's underline";
  EXPECT_GT(above.underline_y, t.y);
  EXPECT_LT(above.underline_y, t.y + 1e-3) << "the underline rests on the line";
  st->PutColor(1, 3);
  vdRegen(&d, nullptr, true);
  int lines = 0;
  for (const CDispEntity* q : Primitives(dim))
    if (q->type == kDispPolyline && q->emin.y == q->emax.y && std::fabs(q->emin.y - t.y) < 1e-9) {
      EXPECT_EQ(q->color, 3) << "the dimension line in the style's colour";
      ++lines;
    }
  EXPECT_EQ(lines, 1);
}

TEST(TextGeneration, ASpaceMakesARecordOfItsBox) {
  ShownEditor ed;
  CEntText* t = ed.d.AddText({10, 10, 0}, "A B");
  vdRegen(&ed.d, nullptr, true);
  std::vector<const CDispEntity*> glyphs;
  for (const CDispEntity* q : Primitives(t))
    if (q->type == kDispPolyPolyline || q->type == kDispPolyPolygon) glyphs.push_back(q);
  ASSERT_EQ(glyphs.size(), 3u);
  const CDispEntity* space = glyphs[1];
  EXPECT_EQ(space->type, kDispPolyPolyline);
  EXPECT_GT(space->emax.x, space->emin.x) << "the box gives the space its extents";
  EXPECT_GE(space->emin.x, glyphs[0]->emin.x);
  EXPECT_LE(space->emax.x, glyphs[2]->emax.x);
}

// A shape is its glyph placed by the shape's own size and width factor (0 placed
// as 1); a shape whose text style is gone has no font and draws nothing.
TEST(ShapeGeneration, PlacesItsGlyphByItsOwnFactorsAndNeedsItsTextStyle) {
  // A font of its own whose shape 'H' is two strokes, one unit wide and high.
  std::vector<vdVcfGlyph> g(1);
  g[0].code = 'H';
  g[0].advance = g[0].height = 1000;
  g[0].contours = {{{0, 0, true}, {0, 1000, true}}, {{1000, 0, true}, {1000, 1000, true}}};
  auto image = std::make_shared<const std::vector<uint8_t>>(vdWriteVcf("shapes", 1000, false, 1, g));
  vdFontList().AddImage(image, "shapes.vcf");
  ShownEditor ed;
  CLayer* l = ed.d.GetCurLayer();
  ASSERT_NE(l, nullptr);
  CTextStyle* st = ed.d.AddTStyleNamed("Shapes", "shapes.vcf", 1, 1);
  ASSERT_NE(st, nullptr);
  auto shape = [&](double x, double width, uint32_t style) {
    CEntShape* s = l->NewShape(ed.d.NextEntityID());
    s->m_point = {x, 10, 0};
    s->m_shape = 'H';
    s->m_size = 10;
    s->m_width = width;
    s->m_styleId = int32_t(style);
    return s;
  };
  CEntShape* plain = shape(10, 1, st->GetID());
  CEntShape* zero = shape(40, 0, st->GetID());
  CEntShape* orphan = shape(70, 1, 12345);
  vdRegen(&ed.d, nullptr, true);
  auto extents = [](const CEntity* e, MPOINT* mn, MPOINT* mx) {
    bool any = false;
    for (const CDispEntity* q : Primitives(e)) {
      if (!any) *mn = q->emin, *mx = q->emax;
      mn->x = std::min(mn->x, q->emin.x), mn->y = std::min(mn->y, q->emin.y);
      mx->x = std::max(mx->x, q->emax.x), mx->y = std::max(mx->y, q->emax.y);
      any = true;
    }
    return any;
  };
  MPOINT a0, a1, b0, b1;
  ASSERT_TRUE(extents(plain, &a0, &a1));
  ASSERT_TRUE(extents(zero, &b0, &b1));
  EXPECT_NEAR(a1.x - a0.x, 10, 1e-6) << "the glyph is as wide as its size";
  EXPECT_NEAR(b1.x - b0.x, a1.x - a0.x, 1e-6) << "width factor 0 is placed as 1";
  EXPECT_NEAR(b0.x - a0.x, 30, 1e-6);
  EXPECT_NEAR(b1.y - b0.y, a1.y - a0.y, 1e-6);
  EXPECT_TRUE(Primitives(orphan).empty()) << "no text style, no font: nothing is drawn";
}

TEST(ArcGeneration, AFilledCircleOrPolylineWithBorderIsAFillAndAnOutlineInTheSecondColour) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntArc* c = d.GetCurLayer()->NewArc(d.NextEntityID(), 0);
  c->PutCenter({50, 50, 0});
  c->PutRadius(10);
  const vdVertex v[3] = {{10, 10, 0}, {30, 10, 0}, {30, 40, 0}};
  CEntPolyline* pl = d.AddPolyline(v, 3, 2);
  ASSERT_NE(pl, nullptr);
  pl->PutClosed(1);
  struct Case {
    uint8_t flags;
    std::vector<int> types, colors;
  } cases[] = {
      {0, {kDispPolyline}, {3}},
      {kEfFilled, {kDispPolygon}, {3}},
      {kEfFilled | kEfBorder, {kDispPolygon, kDispPolyline}, {3, 5}},
  };
  for (CEntity* e : {static_cast<CEntity*>(c), static_cast<CEntity*>(pl)}) {
    e->PutColor(3);
    e->m_bordColor = 5;
    for (const Case& k : cases) {
      e->m_flags = std::uint8_t((e->m_flags & ~(kEfFilled | kEfBorder)) | k.flags);
      vdRegen(&d, nullptr, true);
      std::vector<int> types, colors;
      for (const CDispEntity* q : Primitives(e)) {
        types.push_back(q->type);
        colors.push_back(q->color);
        EXPECT_NEAR(q->emax.x - q->emin.x, 20, 1e-6);
      }
      EXPECT_EQ(types, k.types) << "type " << e->GetType() << " flags " << int(k.flags);
      EXPECT_EQ(colors, k.colors) << "type " << e->GetType() << " flags " << int(k.flags);
    }
  }
}

// A circle (kind 1) or arc (kind 2) of the editor's shown page.
CEntArc* ArcOn(ShownEditor& ed, int kind, MPOINT centre, double radius) {
  CEntArc* a = ed.d.GetCurLayer()->NewArc(ed.d.NextEntityID(), kind);
  a->PutCenter(centre);
  a->PutRadius(radius);
  a->m_pageId = ed.d.cur_page_id;
  return a;
}

// An arc closed to its centre (a pie) is its area and its outline in the
// second colour, filled or not; its rubber band, as that of every arc, is the
// curve once (drawn twice the XOR lines would rub each other out).
TEST(ArcGeneration, APieIsItsAreaAndOutlineAndEveryRubberBandTheCurveOnce) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntArc* pie = ArcOn(ed, 2, {50, 50, 0}, 10);
  pie->PutAngle(kVdPi / 2);
  pie->PutColor(3);
  pie->m_bordColor = 5;
  CEntArc* circle = ArcOn(ed, 1, {20, 20, 0}, 5);
  for (uint8_t sector : {uint8_t(0), uint8_t(1)}) {
    pie->m_sector = sector;
    for (uint8_t flags : {uint8_t(0), uint8_t(kEfFilled), uint8_t(kEfFilled | kEfBorder)}) {
      pie->m_flags = std::uint8_t((pie->m_flags & ~(kEfFilled | kEfBorder)) | flags);
      circle->m_flags = pie->m_flags;
      vdRegen(&d, nullptr, true);
      std::vector<int> types, colors;
      for (const CDispEntity* q : Primitives(pie)) {
        types.push_back(q->type);
        colors.push_back(q->color);
      }
      if (sector || flags == (kEfFilled | kEfBorder)) {
        EXPECT_EQ(types, (std::vector<int>{kDispPolygon, kDispPolyline})) << int(sector) << " " << int(flags);
        EXPECT_EQ(colors, (std::vector<int>{3, 5})) << int(sector) << " " << int(flags);
      } else {
        EXPECT_EQ(types.size(), 1u) << int(sector) << " " << int(flags);
      }
      for (CEntArc* a : {pie, circle}) {
        std::vector<std::vector<MPOINT>> runs;
        {
          vdCaptureScope capture(&runs);
          vdRegenEntity(&d, vdDisplayOf(&d), a);
        }
        EXPECT_EQ(runs.size(), 1u) << "kind " << a->m_kind << " sector " << int(sector) << " flags " << int(flags);
      }
    }
  }
}

// A rubber band of an arc is flattened at the fixed quality of the edits' previews,
// whatever the drawing's curve quality; its lasting record follows the setting.
TEST(ArcGeneration, RubberBandsAreFlattenedAtTheirOwnQuality) {
  ShownEditor ed;
  CEntArc* c = ArcOn(ed, 1, {50, 50, 0}, 10);
  for (int quality : {4, 16, 40}) {
    CurveQuality q(quality);
    std::vector<std::vector<MPOINT>> runs;
    {
      vdCaptureScope capture(&runs);
      vdRegenEntity(&ed.d, vdDisplayOf(&ed.d), c);
    }
    ASSERT_EQ(runs.size(), 1u) << quality;
    EXPECT_EQ(runs[0].size(), 61u) << "60 segments of a full circle at quality 15, setting " << quality;
    for (const MPOINT& p : runs[0]) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 10, 1e-9);
    // A preview of a move draws that band too: one run, moved.
    std::vector<std::vector<MPOINT>> moved;
    {
      vdCaptureScope capture(&moved);
      c->Move(vdDisplayOf(&ed.d), 5, 0, 0);
    }
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].size(), 61u);
    EXPECT_NEAR(moved[0][0].x, 65, 1e-9);
    EXPECT_DOUBLE_EQ(c->m_center.x, 50) << "the preview leaves the circle";
  }
}

// The rubber band of a filled polyline is its outline once, with or without a
// border: no fill, and no second outline that would draw over the first.
TEST(PolylineGeneration, AFilledPolylinesRubberBandIsItsOutlineOnce) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  const vdVertex v[3] = {{10, 10, 0}, {30, 10, 0}, {30, 40, 0}};
  CEntPolyline* pl = d.AddPolyline(v, 3, 2);
  ASSERT_NE(pl, nullptr);
  pl->PutClosed(1);
  for (uint8_t flags : {uint8_t(0), uint8_t(kEfFilled), uint8_t(kEfFilled | kEfBorder)}) {
    pl->m_flags = std::uint8_t((pl->m_flags & ~(kEfFilled | kEfBorder)) | flags);
    std::vector<std::vector<MPOINT>> runs;
    {
      vdCaptureScope capture(&runs);
      pl->Move(vdDisplayOf(&d), 5, 0, 0);
    }
    ASSERT_EQ(runs.size(), 1u) << int(flags);
    ASSERT_GE(runs[0].size(), 4u) << int(flags);
    EXPECT_DOUBLE_EQ(runs[0].front().x, 15);
    EXPECT_DOUBLE_EQ(runs[0].back().x, 15) << "closed back to its first point";
    EXPECT_DOUBLE_EQ(runs[0][2].y, 40);
  }
}

TEST(MultilineGeneration, ElementsCapsAndJointsFollowTheStyle) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CMlineStyle* st = d.AddMlineStyleNamed("Road");
  ASSERT_NE(st, nullptr);
  st->m_elems[0].color = 1;
  st->m_elems[1].color = 2;
  CEntMline* m = d.GetCurLayer()->NewMline(d.NextEntityID());
  const MPOINT pts[3] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
  m->SetVertices(pts, 3);
  m->PutStyleID(int32_t(st->GetID()));
  m->PutJust(1);
  auto lines = [&](uint16_t mode) {
    st->m_drawMode = mode;
    vdRegen(&d, nullptr, true);
    return Primitives(m);
  };
  auto plain = lines(0);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0]->color, 1);
  EXPECT_EQ(plain[1]->color, 2);
  EXPECT_NEAR(plain[0]->emin.y, 11, 1e-9) << "the first element 1 unit left of the path";
  EXPECT_NEAR(plain[1]->emin.y, 9, 1e-9);
  auto capped = lines(16 | 256);
  ASSERT_EQ(capped.size(), 4u);
  EXPECT_NEAR(capped[2]->emin.x, 10, 1e-9) << "start cap across the width";
  EXPECT_NEAR(capped[2]->emax.y - capped[2]->emin.y, 2, 1e-9);
  EXPECT_EQ(capped[2]->color, 1);
  auto rounded = lines(64);
  ASSERT_EQ(rounded.size(), 3u);
  EXPECT_NEAR(rounded[2]->emin.x, 9, 1e-9) << "the round cap bulges away from the line";
  EXPECT_EQ(lines(2).size(), 5u) << "a joint at each of the three vertices";
  m->PutClosed(1);
  EXPECT_EQ(lines(2).size(), 6u) << "and a closed multiline's again where it closes";
}

// An element whose linetype is found nowhere (by block, in a drawing that has lost
// its continuous linetype) takes the table's first linetype, as entities do,
// instead of the one the entity before it left current.
TEST(MultilineGeneration, AnElementWithoutLinetypeTakesTheTablesFirst) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CMlineStyle* st = d.AddMlineStyleNamed("Fence");
  ASSERT_NE(st, nullptr);
  CLinetype* byBlock = d.GetLinetypeByBlock();
  ASSERT_NE(byBlock, nullptr);
  st->m_elems[0].ltype_id = byBlock->GetID();
  st->m_elems[1].ltype_id = byBlock->GetID();
  CLinetype* dashed = d.AddLinetype(0);
  dashed->PutName("DASHED");
  ASSERT_EQ(dashed->PutData("A,.5,-.25"), 1);
  CLinetype* continuous = d.GetLinetypeContinuous();
  ASSERT_NE(continuous, nullptr);
  continuous->m_kind = 0;  // the drawing keeps no continuous linetype
  ASSERT_EQ(d.GetLinetypeContinuous(), nullptr);
  CEntMline* m = d.GetCurLayer()->NewMline(d.NextEntityID());
  const MPOINT pts[2] = {{10, 10, 0}, {50, 10, 0}};
  m->SetVertices(pts, 2);
  m->PutStyleID(int32_t(st->GetID()));
  m->m_ltypeId = dashed->GetID();
  vdRegen(&d, nullptr, true);
  const auto elements = Primitives(m);
  ASSERT_EQ(elements.size(), 2u);
  const uint32_t first = d.linetypes()->First()->GetID();
  ASSERT_NE(first, dashed->GetID());
  for (const CDispEntity* q : elements) {
    const auto* pl = dynamic_cast<const CDispPolyline*>(q);
    ASSERT_NE(pl, nullptr);
    ASSERT_NE(pl->ltype, nullptr);
    EXPECT_EQ(pl->ltype->GetID(), first);
  }
}

// A multiline drawn in a vertical plane keeps its elements in that plane, each
// its offset away from the path across it.
TEST(MultilineGeneration, ElementsLieInTheMultilinesOwnPlane) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CMlineStyle* st = d.AddMlineStyleNamed("Wall");
  ASSERT_NE(st, nullptr);
  st->m_drawMode = 16 | 256 | 64;  // line caps at both ends, a round one at the start too
  CEntMline* m = d.GetCurLayer()->NewMline(d.NextEntityID());
  const MPOINT pts[2] = {{5, 10, 10}, {5, 50, 10}};  // along y in the plane x = 5
  m->SetVertices(pts, 2);
  m->PutStyleID(int32_t(st->GetID()));
  m->PutJust(1);
  m->SetNormal(1, 0, 0);
  std::vector<std::vector<MPOINT>> runs;
  {
    vdCaptureScope capture(&runs);
    vdRegenEntity(&d, vdDisplayOf(&d), m);
  }
  ASSERT_EQ(runs.size(), size_t(st->m_count) + 3);
  for (const auto& run : runs)
    for (const MPOINT& q : run) EXPECT_NEAR(q.x, 5, 1e-9) << q.y << " " << q.z;
  for (int k = 0; k < st->m_count; ++k) {
    ASSERT_EQ(runs[size_t(k)].size(), 2u);
    for (const MPOINT& q : runs[size_t(k)]) EXPECT_NEAR(std::fabs(q.z - 10), std::fabs(st->m_elems[k].offset), 1e-9);
  }
  for (const MPOINT& q : runs.back()) EXPECT_LE(q.y, 10 + 1e-9) << "the round cap bulges away from the line";
}

// A sharp corner of a multiline keeps within the miter limit as the offset tools
// and the exploded multiline do: the outer element's corner lies the limit times
// its offset out along the bisector.
TEST(MultilineGeneration, ASharpCornerKeepsWithinTheMiterLimit) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CMlineStyle* st = d.AddMlineStyleNamed("Road");
  ASSERT_NE(st, nullptr);
  CEntMline* m = d.GetCurLayer()->NewMline(d.NextEntityID());
  const MPOINT pts[3] = {{10, 50, 0}, {50, 50, 0}, {10, 52, 0}};  // a turn back of about 177 degrees
  m->SetVertices(pts, 3);
  m->PutStyleID(int32_t(st->GetID()));
  m->PutJust(1);
  const double before = CadGetMiterLimit();
  const double cases[][2] = {{3, 50 + 3 * 0.99969}, {10, 50 + 10 * 0.99969}};
  for (const auto& c : cases) {
    CadSetMiterLimit(c[0]);
    vdRegen(&d, nullptr, true);
    double far = 0;
    for (const CDispEntity* q : Primitives(m)) far = std::max(far, q->emax.x);
    EXPECT_NEAR(far, c[1], 0.01) << "miter limit " << c[0];
  }
  CadSetMiterLimit(before);
}

// Records and page extents of a preview display.
struct Preview {
  CDisplay* disp = CDisplay::Create();
  ~Preview() { CDisplay::Destroy(disp); }
  std::vector<const CDispItem*> Records() const {
    std::vector<const CDispItem*> out;
    for (const CVdObj* o = disp->layers.head; o; o = o->next)
      for (const CDispItem* it = static_cast<const CDispLayer*>(o)->first; it; it = it->next) out.push_back(it);
    return out;
  }
};

TEST(Previews, BlockMembersAndBaseMarksOnPageNone) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CBlock* b = d.AddBlockNamed("b", MPOINT{5, 5, 0});
  CEntLine* member = d.AddLine({0, 0, 0}, {10, 0, 0});
  b->AddEntity(member);
  void* own = member->m_disp;
  Preview pv;
  vdRegenBlockPreview(&d, b, true, pv.disp);
  const auto recs = pv.Records();
  ASSERT_EQ(recs.size(), 3u) << "the member, the plus and the square";
  EXPECT_EQ(recs[0]->entity, member);
  EXPECT_EQ(recs[0]->pageId, 1);
  EXPECT_EQ(member->m_disp, own) << "the member keeps its own record";
  EXPECT_EQ(recs[1]->color, 1);
  EXPECT_EQ(recs[2]->color, 7);
  vdRegenBlockPreview(&d, b, false, pv.disp);
  EXPECT_EQ(pv.Records().size(), 1u) << "a new preview replaces the old one";
}

TEST(Previews, StylesGetSampleDrawings) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  Preview pv;
  vdRegenDimStylePreview(&d, d.GetDimStyleByID(kVdIdStandard), pv.disp);
  const auto dims = pv.Records();
  ASSERT_EQ(dims.size(), 7u) << "outline, circle and five dimensions";
  for (const CDispItem* it : dims) EXPECT_NE(it->first, nullptr);
  EXPECT_EQ(dims[0]->color, 42);
  EXPECT_EQ(dims[6]->color, 7);

  CMlineStyle* ms = d.AddMlineStyleNamed("Road");
  vdRegenMlineStylePreview(&d, ms, pv.disp);
  ASSERT_EQ(pv.Records().size(), 1u);
  EXPECT_NEAR(pv.Records()[0]->emax.x, 8, 1e-9) << "three vertices 2w apart, w the style's width 2";

  // Without a style, two points of the drawing's point display at (10, 10) and (-10, -10).
  vdRegenPointStylePreview(&d, nullptr, pv.disp);
  const auto points = pv.Records();
  ASSERT_EQ(points.size(), 2u);
  for (const CDispItem* it : points) EXPECT_EQ(it->entity ? it->entity->GetType() : -1, kEntPoint);
  EXPECT_NEAR(std::min(points[0]->emin.x, points[1]->emin.x), -10, 1e-6);
  EXPECT_NEAR(std::max(points[0]->emax.x, points[1]->emax.x), 10, 1e-6);
}

TEST(Previews, TheSelectionListGetsARecordPerEntity) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntLine* a = d.AddLine({0, 0, 0}, {1, 0, 0});
  d.AddLine({0, 1, 0}, {1, 1, 0});
  CEntLine* c = d.AddLine({0, 2, 0}, {1, 2, 0});
  vdCmdOf(&d)->selection = {a, c};
  Preview pv;
  vdRegenEntityList(&d, pv.disp);
  const auto recs = pv.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]->entity, a);
  EXPECT_EQ(recs[1]->entity, c);
}

int g_imageArgs[9];
void OnDrawImage(CadDwg, CadHdc, int l, int t, int r, int b, int number, int x, int y, int w, int h) {
  const int a[9] = {l, t, r, b, number, x, y, w, h};
  std::copy(a, a + 9, g_imageArgs);
  CadSetReturnInt(1);
}

// The image's draw callback as a paint calls it, first with the host's
// DrawImage event set (its arguments land in g_imageArgs), then without it.
std::pair<int, int> OfferToHost(CDwgEdit& d, CEntImage* img) {
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(img);
  if (prims.size() != 1 || !static_cast<const CDispImage*>(prims[0])->fn) {
    ADD_FAILURE() << "the image has no drawable primitive";
    return {-1, -1};
  }
  auto* p = static_cast<const CDispImage*>(prims[0]);
  HDC dc = CreateCompatibleDC(nullptr);
  CadOnEventDrawImage(OnDrawImage);
  const int hosted = p->fn(img, dc, nullptr, nullptr, nullptr, 0, 0);
  CadOnEventDrawImage(nullptr);
  const int alone = p->fn(img, dc, nullptr, nullptr, nullptr, 0, 0);
  DeleteDC(dc);
  return {hosted, alone};
}

TEST(ImageGeneration, HostDrawnImagesAreOfferedToTheHostAtTheirPixels) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  // 20 x 10 pixels of 1 unit at (10, 20): window pixels 10..30 across, 70..80 down.
  CEntImage* img = vdAddImagePlace(&d, 12, 20, 10, {10, 20, 0}, 1, 1, 0, {0, 0, 1}, {1, 0, 0});
  ASSERT_NE(img, nullptr);
  const auto [hosted, alone] = OfferToHost(d, img);
  EXPECT_EQ(hosted, 0) << "the host drew it";
  EXPECT_EQ(alone, 1) << "no host: the frame stands in";
  EXPECT_EQ(g_imageArgs[4], 12);
  EXPECT_NEAR(g_imageArgs[5], 10, 1);
  EXPECT_NEAR(g_imageArgs[6], 70, 1);
  EXPECT_NEAR(g_imageArgs[7], 20, 1);
  EXPECT_NEAR(g_imageArgs[8], 10, 1);
}

// An image of 19.6 x 10.2 pixels drawn at its pixel size (no scale) at a point.
CEntImage* PointSizeImage(CDwgEdit& d, const MPOINT& at) {
  CEntImage* img = vdAddImagePlace(&d, 7, 19.6, 10.2, at, 0, 0, 0, {0, 0, 1}, {1, 0, 0});
  return img && img->IsUnscaled() ? img : nullptr;
}

// A point-size image has no extent in the drawing: an edit previews it as its
// box of whole pixels on the screen, centred on where the edit takes it.
TEST(ImageGeneration, PointSizeImagesPreviewAsTheirPixelBox) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntImage* img = PointSizeImage(d, {40, 50, 0});
  ASSERT_NE(img, nullptr);
  const double unit = vdDisplayOf(&d)->DistWinToModel(1000) / 1000;  // model length of a pixel
  std::vector<std::vector<MPOINT>> runs;
  {
    vdCaptureScope capture(&runs);
    img->Move(vdDisplayOf(&d), 5, 0, 0);
  }
  EXPECT_DOUBLE_EQ(40, img->m_ins.x) << "the preview leaves the image";
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 5u);
  double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
  for (const MPOINT& p : runs[0]) {
    lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
    lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
  }
  EXPECT_NEAR(45, (lo_x + hi_x) / 2, 1e-6);
  EXPECT_NEAR(50, (lo_y + hi_y) / 2, 1e-6);
  EXPECT_NEAR(20 * unit, hi_x - lo_x, 1e-6);
  EXPECT_NEAR(10 * unit, hi_y - lo_y, 1e-6);
  EXPECT_NEAR(runs[0].front().x, runs[0].back().x, 1e-9) << "closed";
}

// A point-size image is offered to the host from its position moved left by
// half its width and down by half its height, at its size in whole pixels.
TEST(ImageGeneration, APointSizeImageIsOfferedLeftAndDownByHalfItsSize) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntImage* img = PointSizeImage(d, {40, 50, 0});  // window pixel (40, 50)
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(OfferToHost(d, img).first, 0) << "the host drew it";
  EXPECT_EQ(g_imageArgs[4], 7);
  EXPECT_NEAR(g_imageArgs[5], 40 - 10, 1);
  EXPECT_NEAR(g_imageArgs[6], 50 + 5, 1);
  EXPECT_EQ(g_imageArgs[7], 20);
  EXPECT_EQ(g_imageArgs[8], 10);
}

// Inside a block reference a point-size image moves with the reference but
// keeps its size in pixels: only its position is transformed.
TEST(ImageGeneration, APointSizeImageInABlockKeepsItsPixelSize) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntImage* img = PointSizeImage(d, {0, 0, 0});
  ASSERT_NE(img, nullptr);
  CBlock* b = d.AddBlockNamed("Pic", MPOINT{0, 0, 0});
  b->AddEntity(img);
  CEntInsBlock* ins = Insert(d, b, {30, 40, 0});
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(ins);
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0]->type, kDispImage);
  const auto* p = static_cast<const CDispImage*>(prims[0]);
  EXPECT_EQ(p->halfW, 10);
  EXPECT_EQ(p->halfH, 5);
  const MPOINT at = vdDisplayOf(&d)->CoordDispToModel(p->outline[0].x, p->outline[0].y, 0);
  EXPECT_NEAR(at.x, 30, 1e-6);
  EXPECT_NEAR(at.y, 40, 1e-6);
}

// A host-drawn image inside a block reference is offered to the host as
// itself: the paint hands the image draw the member, not the reference that
// the display record stands for.
TEST(ImageGeneration, AHostDrawnImageInABlockIsOfferedToTheHostAsItself) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntImage* img = vdAddImagePlace(&d, 12, 20, 10, {0, 0, 0}, 1, 1, 0, {0, 0, 1}, {1, 0, 0});
  ASSERT_NE(img, nullptr);
  CBlock* b = d.AddBlockNamed("Pic", MPOINT{0, 0, 0});
  b->AddEntity(img);
  CEntLine* line = d.AddLine({0, 0, 0}, {5, 0, 0});
  b->AddEntity(line);
  CEntInsBlock* ins = Insert(d, b, {10, 20, 0});
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(ins);
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0]->owner, img) << "the image primitive names the member it was made for";
  EXPECT_EQ(prims[1]->owner, ins) << "a builder without an entity of its own names the record's";

  std::fill(g_imageArgs, g_imageArgs + 9, -1);
  CadOnEventDrawImage(OnDrawImage);
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  const RECT client{0, 0, 101, 101};
  vdPaintView(&d, ed.wnd, 0, dc, &client);
  CadOnEventDrawImage(nullptr);
  DeleteDC(dc);
  DeleteObject(bm);
  EXPECT_EQ(g_imageArgs[4], 12) << "the host is asked for the member's picture";
  EXPECT_NEAR(g_imageArgs[5], 10, 1);
  EXPECT_NEAR(g_imageArgs[6], 70, 1);
}

TEST(Regeneration, WhileOrbitingOnlyASampleIsGeneratedAndOffLayersAreLeftOut) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  for (int i = 0; i < 10000; ++i) d.AddPoint({double(i % 100), double(i / 100), 0});
  CLayer* off = d.AddLayerNamed("Off", 1, kVdIdContinuous, -1);
  off->m_flags |= kLayOff;
  d.layers()->SetCurrent(off);
  CEntLine* hidden = d.AddLine({0, 0, 0}, {1, 1, 0});
  auto records = [&] {
    int n = 0;
    for (CEntity* e = d.GetFirstEntity(); e; e = d.GetNextEntity()) n += e->m_disp != nullptr;
    return n;
  };
  vdRegen(&d, nullptr, true);
  EXPECT_EQ(records(), 10001) << "an off layer is regenerated too";
  ASSERT_NE(hidden->m_disp, nullptr);
  vdViewOf(&d)->orbiting = 1;
  vdRegen(&d, nullptr, true);
  vdViewOf(&d)->orbiting = 0;
  EXPECT_EQ(records(), 200 + 9800 / 50) << "the first 200, then every 50th (10000 / 200)";
  EXPECT_EQ(hidden->m_disp, nullptr) << "a left-out layer keeps no pointer to a freed record";
}

TEST(Regeneration, AClipRectangleKeepsEntitiesThatTouchIt) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntLine* inside = d.AddLine({1, 1, 0}, {2, 2, 0});
  CEntLine* touching = d.AddLine({10, 0, 0}, {12, 0, 0});
  CEntLine* outside = d.AddLine({10.5, 5, 0}, {12, 6, 0});
  const double clip[4] = {0, 10, 0, 10};
  vdRegen(&d, nullptr, true, clip);
  EXPECT_NE(inside->m_disp, nullptr);
  EXPECT_NE(touching->m_disp, nullptr);
  EXPECT_EQ(outside->m_disp, nullptr);
}

TEST(BlockReferences, AnExternalDrawingsEntitiesResolveInTheirOwnDrawing) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumetra_xref_gen_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "roads.vec").string();
  {
    CDwgEdit src(0);
    vdEngine().active_editor = &src;
    CLayer* roads = src.AddLayerNamed("Roads", 3, kVdIdContinuous, 35);
    src.layers()->SetCurrent(roads);
    src.AddLine({0, 0, 0}, {5, 0, 0})->PutColor(256);
    CLayer* hidden = src.AddLayerNamed("Hidden", 1, kVdIdContinuous, 35);
    src.layers()->SetCurrent(hidden);
    src.AddLine({0, 0, 0}, {50, 0, 0});
    hidden->m_flags |= kLayOff;
    ASSERT_EQ(1, src.FileSaveAs(path.c_str()));
  }
  {
    ShownEditor ed;
    vdEngine().active_editor = &ed.d;
    CEntInsBlock* ins = ed.d.GetCurLayer()->NewInsBlock(ed.d.NextEntityID());
    CXref* x = vdFindOrCreateXref(0, path.c_str());
    ins->PutXrefID(x->GetID(), false);
    ASSERT_EQ(1, x->Load());
    ins->PutPoint({10, 10, 0});
    vdRegen(&ed.d, nullptr, true);
    const auto prims = Primitives(ins);
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0]->color, 3) << "by layer: the layer of the referenced drawing; its layer that is off shows nothing";
    EXPECT_EQ(prims[0]->lweight, 35);
    EXPECT_DOUBLE_EQ(prims[0]->emax.x, 15);
  }
  fs::remove_all(dir);
}

// A linear dimension from (10, 20) to (90, 20) with its line at y = 40, drawn
// with the standard style: text horizontal on the line, arrows of size 5.
struct DimScene {
  ShownEditor ed;
  CDimStyle* st = nullptr;
  explicit DimScene(double arrow = 5) {
    st = ed.d.GetDimStyleByID(kVdIdStandard);
    st->PutTextAbove(false);
    st->PutTextHorizontal(true);
    st->PutSizeFactor(1);
    st->PutArrowSize(arrow);
  }
  CEntDim* Linear(MPOINT a, MPOINT b, MPOINT line) {
    CEntDim* e = ed.d.GetCurLayer()->NewDimLinear(ed.d.NextEntityID(), a, b, line, 0);
    e->PutStyleID(kVdIdStandard);
    return e;
  }
  void Arrows(uint32_t kind) {
    for (int role = 4; role <= 6; ++role) st->PutArrow(role, kind);
  }
};

// Outlines of polylines and polygons that lie within r of p.
std::vector<const CDispEntity*> PathsNear(const CEntity* e, MPOINT p, double r) {
  std::vector<const CDispEntity*> out;
  for (const CDispEntity* q : Primitives(e))
    if ((q->type == kDispPolyline || q->type == kDispPolygon) && q->emin.x >= p.x - r && q->emax.x <= p.x + r &&
        q->emin.y >= p.y - r && q->emax.y <= p.y + r)
      out.push_back(q);
  return out;
}

std::vector<const CDispEntity*> FillsNear(const CEntity* e, MPOINT p, double r) {
  std::vector<const CDispEntity*> out;
  for (const CDispEntity* q : PathsNear(e, p, r))
    if (q->type == kDispPolygon) out.push_back(q);
  return out;
}

TEST(DimensionArrows, EveryKindHasItsShapeAtBothEndsAndUnknownKindsAreTheFilledTriangle) {
  DimScene s;
  CEntDim* dim = s.Linear({10, 20, 0}, {90, 20, 0}, {50, 40, 0});
  const struct {
    uint32_t kind;
    int points;
    bool filled;
  } kinds[] = {{0, 4, true},   {1, 4, false},  {2, 4, false},  {3, 17, true},  {4, 5, true},   {5, 2, false},
               {6, 3, false},  {7, 17, false}, {8, 34, false}, {9, 3, false},  {10, 3, false}, {11, 17, true},
               {12, 17, false}, {13, 17, false}, {14, 5, false}, {15, 5, true}, {16, 4, false}, {17, 4, true},
               {18, 9, false}, {19, 0, false}, {25, 4, true}};
  for (const auto& k : kinds) {
    s.Arrows(k.kind);
    vdRegen(&s.ed.d, nullptr, true);
    for (const MPOINT tip : {MPOINT{10, 40, 0}, MPOINT{90, 40, 0}}) {
      const auto near = PathsNear(dim, tip, 5.5);
      ASSERT_EQ(near.size(), k.points ? 1u : 0u) << "kind " << k.kind << " at x " << tip.x;
      if (!k.points) continue;
      EXPECT_EQ(near[0]->type, k.filled ? kDispPolygon : kDispPolyline) << "kind " << k.kind;
      EXPECT_EQ(near[0]->GetNumPoints(0), k.points) << "kind " << k.kind;
    }
  }
  // The open arrow's tail runs along the line, inward from each tip.
  s.Arrows(6);
  vdRegen(&s.ed.d, nullptr, true);
  const CDispEntity* first = PathsNear(dim, {10, 40, 0}, 5.5).at(0);
  const CDispEntity* second = PathsNear(dim, {90, 40, 0}, 5.5).at(0);
  EXPECT_NEAR(first->emin.x, 10, 1e-9);
  EXPECT_NEAR(first->emax.x, 15, 1e-9);
  EXPECT_NEAR(first->emax.y - first->emin.y, 2 * 0.1667 * 5, 1e-9);
  EXPECT_NEAR(second->emin.x, 85, 1e-9);
  EXPECT_NEAR(second->emax.x, 90, 1e-9);
  // Each role takes its own kind.
  s.st->PutArrow(4, 3);
  s.st->PutArrow(5, 19);
  vdRegen(&s.ed.d, nullptr, true);
  EXPECT_EQ(PathsNear(dim, {10, 40, 0}, 5.5).at(0)->GetNumPoints(0), 17);
  EXPECT_TRUE(PathsNear(dim, {90, 40, 0}, 5.5).empty());
}

TEST(DimensionArrows, FilledAndBlankShapesOnTheBitmap) {
  DimScene s(10);
  s.Linear({10, 20, 0}, {90, 20, 0}, {50, 40, 0});
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  const RECT client{0, 0, 101, 101};
  // Lit pixels at model points, by the window mapping of the plan view.
  auto lit = [&](std::initializer_list<MPOINT> pts) {
    vdRegen(&s.ed.d, nullptr, true);
    std::fill(bm->pixels.begin(), bm->pixels.end(), 0u);
    vdPaintView(&s.ed.d, s.ed.wnd, 0, dc, &client);
    std::vector<bool> out;
    for (const MPOINT& p : pts) {
      const POINT w = vdDisplayOf(&s.ed.d)->CoordModelToWin(p);
      bool any = false;  // the pixel or a neighbour, for rounding of the mapping
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = w.x + dx, y = w.y + dy;
          if (x >= 0 && y >= 0 && x < 101 && y < 101) any |= (bm->pixels[size_t(y) * 101 + size_t(x)] & 0xFFFFFF) != 0;
        }
      out.push_back(any);
    }
    return out;
  };
  // The first arrow's tip is at (10, 40): inside a dot of radius 5 and on its rim.
  s.Arrows(3);
  EXPECT_EQ(lit({{7, 42.5, 0}, {5, 40, 0}}), (std::vector<bool>{true, true})) << "a filled dot";
  s.Arrows(12);
  EXPECT_EQ(lit({{7, 42.5, 0}, {5, 40, 0}}), (std::vector<bool>{false, true})) << "a blank dot";
  s.Arrows(19);
  EXPECT_EQ(lit({{7, 42.5, 0}, {5, 40, 0}}), (std::vector<bool>{false, false})) << "no arrowhead";
  s.Arrows(15);
  EXPECT_EQ(lit({{6.5, 43.5, 0}}), (std::vector<bool>{true})) << "a filled box";
  DeleteDC(dc);
  DeleteObject(bm);
}

TEST(DimensionLines, ShortLinesTurnTheArrowsOutsideAndExtensionLinesKeepTheirOffsets) {
  DimScene s(2.5);
  s.Arrows(0);
  s.st->PutTextHeight(1);
  CEntDim* dim = s.Linear({40, 20, 0}, {46, 20, 0}, {43, 30, 0});
  dim->m_p[5] = {43, 60, 0};  // the text well away from the line
  vdRegen(&s.ed.d, nullptr, true);
  double lo = 1e9, hi = -1e9;
  int points = 0, extensions = 0;
  for (const CDispEntity* q : Primitives(dim)) {
    if (q->type == kDispPolyline && q->emin.y == 30 && q->emax.y == 30 && q->emax.x - q->emin.x > 5) {
      lo = std::min(lo, q->emin.x);
      hi = std::max(hi, q->emax.x);
    }
    if (q->type == kDispPoint) {
      ++points;
      EXPECT_DOUBLE_EQ(q->emin.y, 20) << "point records at the origins";
    }
    if (q->type != kDispPoint && q->emin.x == q->emax.x && (q->emin.x == 40 || q->emin.x == 46)) {
      ++extensions;
      EXPECT_EQ(q->type, kDispLine) << "an extension line is a line record";
      EXPECT_DOUBLE_EQ(q->emin.y, 20 + s.st->ExtOffset()) << "the extension line starts off the origin";
      EXPECT_DOUBLE_EQ(q->emax.y, 30 + s.st->ExtBeyond()) << "and ends beyond the dimension line";
    }
  }
  EXPECT_EQ(points, 2);
  EXPECT_EQ(extensions, 2);
  EXPECT_DOUBLE_EQ(lo, 35) << "2 arrow sizes beyond the first end";
  EXPECT_DOUBLE_EQ(hi, 51) << "2 arrow sizes beyond the second end";
  // The arrows stay at the ends and point in from outside.
  const auto first = PathsNear(dim, {40, 30, 0}, 2.6);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NEAR(first[0]->emin.x, 37.5, 1e-9);
  EXPECT_NEAR(first[0]->emax.x, 40, 1e-9);
  const auto second = PathsNear(dim, {46, 30, 0}, 2.6);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NEAR(second[0]->emin.x, 46, 1e-9);

  // A line wholly inside the text box: no line and no arrows.
  s.st->PutTextHeight(20);
  dim->m_p[5] = {43, 30, 0};
  vdRegen(&s.ed.d, nullptr, true);
  for (const CDispEntity* q : Primitives(dim)) {
    EXPECT_NE(q->type, kDispPolygon) << "no arrowhead";
    EXPECT_FALSE(q->type == kDispPolyline && q->emin.y == 30 && q->emax.y == 30) << "no piece of the line";
  }
}

TEST(DimensionLines, AShortAngularArcGetsItsArrowsOnTangentsOutside) {
  DimScene s(2.5);
  s.Arrows(0);
  const double a10 = 10 * kVdPi / 180, a5 = a10 / 2;
  CEntDim* dim = s.ed.d.GetCurLayer()->NewDimAngular3P(s.ed.d.NextEntityID(), {60, 50, 0},
                                                       {50 + 10 * std::cos(a10), 50 + 10 * std::sin(a10), 0},
                                                       {50, 50, 0}, {50 + 10 * std::cos(a5), 50 + 10 * std::sin(a5), 0});
  dim->PutStyleID(kVdIdStandard);
  dim->m_p[5] = {20, 90, 0};
  vdRegen(&s.ed.d, nullptr, true);
  int arrows = 0;
  bool down = false;
  for (const CDispEntity* q : Primitives(dim)) {
    arrows += q->type == kDispPolygon;
    // The piece on the tangent at (60, 50), 1.9 arrow sizes down from the arc's start.
    if (q->type == kDispPolyline && std::fabs(q->emin.x - 60) < 1e-6 && std::fabs(q->emax.x - 60) < 1e-6 &&
        std::fabs(q->emax.y - 50) < 1e-6 && std::fabs(q->emin.y - (50 - 1.9 * 2.5)) < 1e-6)
      down = true;
  }
  EXPECT_EQ(arrows, 2);
  EXPECT_TRUE(down);
  const auto start = FillsNear(dim, {60, 48.7, 0}, 1.4);
  ASSERT_EQ(start.size(), 1u) << "the arrow at the start, its tail below the tip";
  EXPECT_NEAR(start[0]->emax.y, 50, 1e-6);

  // A wide arc has its arrows on the arc itself.
  CEntDim* wide = s.ed.d.GetCurLayer()->NewDimAngular3P(s.ed.d.NextEntityID(), {80, 50, 0}, {50, 80, 0}, {50, 50, 0},
                                                        {50 + 30 * std::cos(0.7), 50 + 30 * std::sin(0.7), 0});
  wide->PutStyleID(kVdIdStandard);
  wide->m_p[5] = {20, 10, 0};
  vdRegen(&s.ed.d, nullptr, true);
  EXPECT_EQ(FillsNear(wide, {80, 51.25, 0}, 1.3).size(), 1u);
  EXPECT_EQ(FillsNear(wide, {51.25, 80, 0}, 1.3).size(), 1u);
}

// An arc's handles stand off the curve by three grip sizes measured in the mono
// view, also while an eye of the stereo display is the drawing target.
TEST(ArcGrips, HandlesAreMeasuredInTheMonoView) {
  ShownEditor ed;
  vdEngine().active_editor = &ed.d;
  CEntArc* arc = ArcOn(ed, 2, {50, 50, 0}, 10);
  arc->PutAngle(kVdPi / 2);
  CDisplay* disp = vdDisplayOf(&ed.d);
  MPOINT mono, eye;
  ASSERT_EQ(1, arc->GetGrip(3, &mono, nullptr));
  disp->view.project = [](void*, int, double x, double y, double, double* ox, double* oy) {
    *ox = 4 * x;
    *oy = 4 * y;
    return 1;
  };
  disp->view.unproject = [](void*, int, double x, double y, double z, double* ox, double* oy, double* oz) {
    *ox = x / 4;
    *oy = y / 4;
    *oz = z;
    return 1;
  };
  disp->SetLeftEyeScale(0.25);
  disp->SetTargetLeftEye();
  ASSERT_EQ(1, arc->GetGrip(3, &eye, nullptr));
  EXPECT_EQ(disp->GetDrawTarget(), 1) << "the target is put back";
  disp->SetTargetWindow();
  disp->view.project = nullptr;
  disp->view.unproject = nullptr;
  vdEngine().active_editor = nullptr;
  EXPECT_GT(mono.x, 60);
  EXPECT_NEAR(eye.x, mono.x, 1e-9);
  EXPECT_NEAR(eye.y, mono.y, 1e-9);
}

// Dragging the circle point of a diameter or radius dimension onto a circle of the
// drawing snaps it to that circle: the editor picks what lies under the point.
TEST(DimensionEditing, TheCirclePointSnapsToTheCircleUnderIt) {
  ShownEditor ed;
  vdEngine().active_editor = &ed.d;
  ArcOn(ed, 1, {50, 50, 0}, 20);
  vdRegen(&ed.d, nullptr, true);
  CEntDim* dia = ed.d.GetCurLayer()->NewDimDiameter(ed.d.NextEntityID(), {10, 10, 0}, {13, 14, 0}, {5, 5, 0});
  CEntDim* rad = ed.d.GetCurLayer()->NewDimRadius(ed.d.NextEntityID(), {10, 10, 0}, {13, 14, 0}, {5, 5, 0});
  const double a = 0.6;  // a point of the circle, dragged to just inside it
  const MPOINT near{50 + 19.6 * std::cos(a), 50 + 19.6 * std::sin(a), 0};
  for (CEntDim* d : {dia, rad}) {
    const MPOINT p4 = d->m_p[4];
    d->MoveGrip(nullptr, 0, near.x - p4.x, near.y - p4.y, 0);
  }
  vdEngine().active_editor = nullptr;
  EXPECT_NEAR(dia->m_value, 40, 1e-9) << "the circle's diameter";
  EXPECT_NEAR(dia->m_p[4].x, 50 + 20 * std::cos(a), 1e-9);
  EXPECT_NEAR(dia->m_p[4].y, 50 + 20 * std::sin(a), 1e-9);
  EXPECT_NEAR(dia->m_p[6].x, 50 - 20 * std::cos(a), 1e-9) << "the opposite end of the diameter";
  EXPECT_NEAR(rad->m_value, 20, 1e-9);
  EXPECT_NEAR(rad->m_p[6].x, 50, 1e-9) << "the circle's centre";
  EXPECT_NEAR(rad->m_p[6].y, 50, 1e-9);
  // Away from every circle the point just moves.
  const MPOINT p4 = rad->m_p[4];
  vdEngine().active_editor = &ed.d;
  rad->MoveGrip(nullptr, 0, 5 - p4.x, 95 - p4.y, 0);
  vdEngine().active_editor = nullptr;
  EXPECT_NEAR(rad->m_p[4].x, 5, 1e-9);
  EXPECT_NEAR(rad->m_p[6].x, 50, 1e-9);
}

// The dimension arc of an angular dimension follows the curve quality setting.
TEST(DimensionLines, TheAngularArcFollowsTheCurveQualitySetting) {
  DimScene s(2.5);
  CEntDim* dim = s.ed.d.GetCurLayer()->NewDimAngular3P(s.ed.d.NextEntityID(), {80, 50, 0}, {50, 80, 0}, {50, 50, 0},
                                                       {50 + 30 * std::cos(0.7), 50 + 30 * std::sin(0.7), 0});
  dim->PutStyleID(kVdIdStandard);
  dim->m_p[5] = {20, 10, 0};
  auto pieces = [&](int quality) {
    CurveQuality q(quality);
    vdRegen(&s.ed.d, nullptr, true);
    int n = 0;
    for (const CDispEntity* e : Primitives(dim)) {
      // Pieces of the arc lie at 30 from the vertex.
      const double r = std::hypot((e->emin.x + e->emax.x) / 2 - 50, (e->emin.y + e->emax.y) / 2 - 50);
      n += e->type == kDispPolyline && r > 29 && r < 30.01;
    }
    return n;
  };
  const int coarse = pieces(4), fine = pieces(40);
  EXPECT_GE(coarse, 2);
  EXPECT_GT(fine, 4 * coarse) << "ten times the quality gives many more pieces of the quarter arc";
}

TEST(DimensionLines, RadiusAndDiameterRunFromTheTextThroughTheBend) {
  DimScene s(2.5);
  s.Arrows(0);
  const double c45 = std::cos(kVdPi / 4);
  const MPOINT centre{50, 50, 0}, on{50 + 10 * c45, 50 + 10 * c45, 0}, text{80, 70, 0};
  CEntDim* radius = s.ed.d.GetCurLayer()->NewDimRadius(s.ed.d.NextEntityID(), centre, on, text);
  radius->PutStyleID(kVdIdStandard);
  vdRegen(&s.ed.d, nullptr, true);
  bool bend = false, to_circle = false;
  for (const CDispEntity* q : Primitives(radius)) {
    if (q->type != kDispPolyline) continue;
    EXPECT_GT(q->emin.x, on.x - 1e-6) << "nothing runs inside the circle toward the centre";
    bend |= std::fabs(q->emin.x - 70) < 1e-6 && std::fabs(q->emin.y - 70) < 1e-6 && q->emax.y == 70;
    to_circle |= std::fabs(q->emin.x - on.x) < 1e-6 && std::fabs(q->emax.x - 70) < 1e-6;
  }
  EXPECT_TRUE(bend) << "the horizontal piece from the text to the bend";
  EXPECT_TRUE(to_circle) << "the piece from the bend to the circle";
  const auto arrow = PathsNear(radius, {on.x + 1, on.y + 1, 0}, 1.9);
  ASSERT_EQ(arrow.size(), 1u) << "the arrow on the circle, its tail outside";
  EXPECT_NEAR(arrow[0]->emin.x, on.x, 0.6);

  CEntDim* diameter = s.ed.d.GetCurLayer()->NewDimDiameter(s.ed.d.NextEntityID(), centre, on, text);
  diameter->PutStyleID(kVdIdStandard);
  vdRegen(&s.ed.d, nullptr, true);
  const MPOINT far_end{50 - 10 * c45, 50 - 10 * c45, 0};
  double lowest = 1e9;
  int arrows = 0;
  for (const CDispEntity* q : Primitives(diameter)) {
    if (q->type == kDispPolyline) lowest = std::min(lowest, q->emin.x);
    arrows += q->type == kDispPolygon;
  }
  EXPECT_EQ(arrows, 2);
  EXPECT_NEAR(lowest, far_end.x - 2 * 2.5 * c45, 1e-6) << "2 arrow sizes beyond the far point";
  EXPECT_EQ(PathsNear(diameter, {far_end.x + 1, far_end.y + 1, 0}, 1.9).size(), 1u) << "the arrow at the far point";
}

TEST(DimensionBlocks, ADimensionWithABlockDrawsTheBlockAloneAndNotInsideItself) {
  DimScene s;
  CDwgEdit& d = s.ed.d;
  CBlock* b = d.AddBlockNamed("*D1", MPOINT{0, 0, 0});
  CEntLine* member = d.AddLine({0, 0, 0}, {10, 0, 0});
  b->AddEntity(member);
  CEntDim* dim = s.Linear({10, 20, 0}, {90, 20, 0}, {50, 40, 0});
  dim->m_blockId = b->GetID();
  dim->m_p[0] = {30, 30, 0};
  dim->m_blockScale = 2;
  dim->m_blockRotation = kVdPi / 2;
  // The block also holds a dimension drawn with itself.
  CEntDim* inner = s.Linear({0, 0, 0}, {5, 0, 0}, {0, 5, 0});
  inner->m_blockId = b->GetID();
  b->AddEntity(inner);
  vdRegen(&d, nullptr, true);
  int lines = 0;
  for (const CDispEntity* q : Primitives(dim)) {
    ASSERT_EQ(q->type, kDispPolyline) << "neither text nor arrows of its own";
    EXPECT_NEAR(q->emin.x, 30, 1e-9);
    EXPECT_NEAR(q->emax.x, 30, 1e-9);
    EXPECT_NEAR(q->emax.y - q->emin.y, 20, 1e-9) << "turned a quarter and twice as long";
    ++lines;
  }
  EXPECT_EQ(lines, 1) << "the member; the inner dimension does not draw its own block again";
}

TEST(DimensionLines, LeadersCarryTheLeaderArrowAndOrdinatesTheirTextWidth) {
  DimScene s(2.5);
  CDwgEdit& d = s.ed.d;
  s.Arrows(19);
  s.st->PutArrow(6, 3);
  const MPOINT path[3] = {{20, 20, 0}, {40, 40, 0}, {60, 40, 0}};
  CEntLeader* leader = d.GetCurLayer()->NewLeader(d.NextEntityID(), path, 3, "A");
  leader->PutDimStyleID(kVdIdStandard);
  vdRegen(&d, nullptr, true);
  const auto dot = FillsNear(leader, {20, 20, 0}, 1.3);
  ASSERT_EQ(dot.size(), 1u) << "the leader's kind at the first vertex";
  EXPECT_EQ(dot[0]->GetNumPoints(0), 17);
  int fills = 0;
  for (const CDispEntity* q : Primitives(leader)) fills += q->type == kDispPolygon;
  EXPECT_EQ(fills, 1) << "no arrow elsewhere";

  // An ordinate whose leader runs along x: it leaves the feature by the extension
  // offset and, with the text above, runs on by the text's width.
  CEntDim* ord = d.GetCurLayer()->NewDimOrdinate(d.NextEntityID(), {10, 20, 0}, {50, 23, 0}, 1);
  ord->PutStyleID(kVdIdStandard);
  auto leader_end = [&](double* text_length) {
    vdRegen(&d, nullptr, true);
    double end = -1e9, lo = 1e9, hi = -1e9;
    for (const CDispEntity* q : Primitives(ord)) {
      if (q->type == kDispPolyline) {
        EXPECT_NEAR(q->emin.x, 10 + s.st->ExtOffset(), 1e-9);
        end = std::max(end, q->emax.x);
      }
      if (q->type == kDispPolyPolygon || q->type == kDispPolyPolyline) {
        lo = std::min(lo, q->emin.y);
        hi = std::max(hi, q->emax.y);
      }
    }
    *text_length = hi - lo;  // the text stands upright beside the end
    return end;
  };
  double text_length = 0;
  EXPECT_DOUBLE_EQ(leader_end(&text_length), 50) << "the leader ends at its end point";
  s.st->PutTextAbove(true);
  const double run_on = leader_end(&text_length) - 50;
  EXPECT_GT(text_length, 1);
  EXPECT_NEAR(run_on - text_length, 2 * s.st->TextGap(), 1) << "the text's width and its gaps";
}

TEST(DimensionLines, APreviewDrawsRubberLinesAndMakesNoRecords) {
  DimScene s(2.5);
  s.Arrows(8);
  CEntDim* dim = s.Linear({10, 20, 0}, {90, 20, 0}, {50, 40, 0});
  vdRegen(&s.ed.d, nullptr, true);
  CDisplay* disp = vdDisplayOf(&s.ed.d);
  const int primitives = disp->CountPrimitives();
  const std::vector<uint32_t> before = s.ed.Pixels();
  dim->Move(disp, 0, 10, 0);
  EXPECT_GT(s.ed.Changed(before), 100) << "lines, arrows and text drawn at once";
  EXPECT_EQ(disp->CountPrimitives(), primitives);
  dim->Move(disp, 0, 10, 0);
  EXPECT_EQ(s.ed.Changed(before), 0) << "the same drawing again takes it away";
}

TEST(DimensionLines, AlignedTextTurnsToReadUpright) {
  DimScene s(2.5);
  s.st->PutTextHorizontal(false);
  const MPOINT a{70, 30, 0}, b{70 + 40 * std::cos(3.0), 30 + 40 * std::sin(3.0), 0};
  CEntDim* dim = s.ed.d.GetCurLayer()->NewDimAligned(s.ed.d.NextEntityID(), a, b, {50, 40, 0});
  dim->PutStyleID(kVdIdStandard);
  ASSERT_NEAR(dim->m_direction, 3.0, 1e-9);
  vdRegen(&s.ed.d, nullptr, true);
  std::vector<double> centres;
  for (const CDispEntity* q : Primitives(dim))
    if (q->type == kDispPolyPolygon || q->type == kDispPolyPolyline) centres.push_back(q->emin.x + q->emax.x);
  ASSERT_GE(centres.size(), 2u);
  EXPECT_LT(centres.front(), centres.back()) << "drawn at 3.0 - pi: the characters run to the right";
}


TEST(PolylineGeneration, APolygonMeshIsItsRowsAndColumns) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  std::vector<vdVertex> v;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) v.push_back({10.0 + 10 * c, 10.0 + 10 * r, double(r + c)});
  CEntPolyline* mesh = d.AddPolyline(v.data(), int(v.size()), 2);
  ASSERT_NE(mesh, nullptr);
  mesh->m_subtype = 3;
  mesh->EditExtra().mesh_m = 3;
  mesh->EditExtra().mesh_n = 4;
  vdRegen(&d, nullptr, true);
  std::vector<int> points;
  for (const CDispEntity* q : Primitives(mesh)) {
    EXPECT_EQ(q->type, kDispPolyline);
    points.push_back(q->GetNumPoints(0));
  }
  EXPECT_EQ(points, (std::vector<int>{4, 4, 4, 3, 3, 3, 3}));
  // Counts naming more vertices than are stored: the one whole row, and columns
  // of three whose missing vertices lie at the origin.
  mesh->SetVertices(v.data(), 6, false);
  mesh->m_subtype = 3;
  mesh->EditExtra().mesh_m = 3;
  mesh->EditExtra().mesh_n = 4;
  vdRegen(&d, nullptr, true);
  points.clear();
  std::vector<MPOINT> ends;
  for (const CDispEntity* q : Primitives(mesh)) {
    points.push_back(q->GetNumPoints(0));
    MPOINT last{};
    if (q->GetNumPoints(0) == 3 && q->GetPoint(2, &last)) ends.push_back(last);
  }
  EXPECT_EQ(points, (std::vector<int>{4, 3, 3, 3, 3}));
  ASSERT_EQ(ends.size(), 4u);
  for (const MPOINT& p : ends) {  // all four at the one point the missing vertices take
    EXPECT_EQ(p.x, ends[0].x);
    EXPECT_EQ(p.y, ends[0].y);
  }
  // Far more vertices than are stored.
  mesh->EditExtra().mesh_m = 1 << 30;
  mesh->EditExtra().mesh_n = 1 << 30;
  vdRegen(&d, nullptr, true);
  EXPECT_LE(Primitives(mesh).size(), v.size() + 1);
}

TEST(PolylineGeneration, APolyfaceDrawsItsVisibleEdgesAndShadesFilledFacesByFacing) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  const vdVertex v[6] = {{10, 10, 0}, {40, 10, 0}, {40, 40, 0}, {50, 50, 0}, {80, 50, 0}, {80, 50, 30}};
  vdFace faces[2];
  faces[0].count = 3;  // in the plan plane, its edge from the second to the third vertex hidden
  faces[0].idx[0] = 1, faces[0].idx[1] = -2, faces[0].idx[2] = 3;
  faces[1].count = 3;  // upright, seen from the light almost edge-on
  faces[1].idx[0] = 4, faces[1].idx[1] = 5, faces[1].idx[2] = 6;
  CEntPolyline* pf = d.AddPolyface(faces, 2, v, 6);
  ASSERT_NE(pf, nullptr);
  pf->PutColor(11);
  vdRegen(&d, nullptr, true);
  int lines = 0, polygons = 0;
  for (const CDispEntity* q : Primitives(pf)) {
    lines += q->type == kDispLine ? 1 : 0;
    polygons += q->type == kDispPolygon ? 1 : 0;
    // The hidden edge would run along x = 40 from y 10 to 40.
    if (q->type == kDispLine) EXPECT_FALSE(q->emin.x == 40 && q->emax.x == 40);
  }
  EXPECT_EQ(lines, 5);  // every visible edge a line record of its own
  EXPECT_EQ(polygons, 0);  // not filled: edges only
  pf->m_flags |= kEfFilled;
  vdRegen(&d, nullptr, true);
  std::vector<int> colors;
  for (const CDispEntity* q : Primitives(pf))
    if (q->type == kDispPolygon) colors.push_back(q->color);
  std::sort(colors.begin(), colors.end());
  // Facing up: light 0.79 / 0.99454, kept; facing y: 0.25 / 0.99454, two steps darker.
  EXPECT_EQ(colors, (std::vector<int>{11, 15}));
}

TEST(ViewportGeneration, TheFrameCarriesOneDiagonal) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  CEntVport* vp = d.GetCurLayer()->NewVport(d.NextEntityID());
  vp->m_center = MPOINT{50, 50, 0};
  vp->m_width = 40;
  vp->m_height = 20;
  vdRegen(&d, nullptr, true);
  const auto prims = Primitives(vp);
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0]->GetNumPoints(0), 6);
  MPOINT last{}, first{};
  ASSERT_TRUE(prims[0]->GetPoint(0, &first));
  ASSERT_TRUE(prims[0]->GetPoint(5, &last));
  EXPECT_LT(first.x, last.x);  // bottom left to top right
  EXPECT_LT(first.y, last.y);
}


TEST(PolylineGeneration, WideSegmentCornersMiterUpToTheLimit) {
  const double saved = CadGetMiterLimit();
  CadSetMiterLimit(2);
  const float w2[2] = {2, 2}, grows[2] = {1, 2};
  const MPOINT a{10, 0, 0}, b{10, 10, 0};
  struct Case {
    const char* what;
    MPOINT prev;
    const float* wa;
    MPOINT left;  // the corner on the left of a to b at the start
  } cases[] = {
      {"right angle: stretched by 1.414, within the limit", {0, 0, 0}, w2, {9, 1, 0}},
      {"straight on: the plain normal", {10, -10, 0}, w2, {9, 0, 0}},
      {"a 10 degree spike: a stretch of 11.47, the plain normal", {10 + 10 * std::sin(0.1745329), 10 * std::cos(0.1745329), 0}, w2, {9, 0, 0}},
      {"the width changes at the corner: the plain normal", {0, 0, 0}, grows, {9, 0, 0}},
  };
  for (const Case& c : cases) {
    MPOINT q[4];
    vdWideSegmentQuad(&c.prev, a, b, nullptr, c.wa, w2, q);
    EXPECT_NEAR(q[1].x, c.left.x, 1e-9) << c.what;
    EXPECT_NEAR(q[1].y, c.left.y, 1e-9) << c.what;
    EXPECT_NEAR(q[0].x, 2 * a.x - c.left.x, 1e-9) << c.what;  // the other side, mirrored through a
    EXPECT_NEAR(q[2].x, 9, 1e-9) << c.what;                    // no next point: the end's normal
    EXPECT_NEAR(q[3].x, 11, 1e-9) << c.what;
  }
  CadSetMiterLimit(saved);
}

// A vertex flagged 1 lifts the pen before it: the record keeps the flag of
// every point, the fit curves' points none.
TEST(PolylineGeneration, VertexFlagsReachThePolylineRecord) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  vdVertex v[4] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {90, 50, 0}};
  v[2].flag = 1;
  CEntPolyline* pl = d.AddPolyline(v, 4, 2);
  ASSERT_NE(pl, nullptr);
  vdRegen(&d, nullptr, true);
  auto flagsOf = [&](CEntPolyline* e) {
    std::vector<int> f;
    for (const CDispEntity* q : Primitives(e))
      if (auto* r = dynamic_cast<const CDispPolyline*>(q))
        for (int i = 0; i < r->GetNumPoints(0); ++i) f.push_back(r->Flag(i));
    return f;
  };
  EXPECT_EQ(flagsOf(pl), (std::vector<int>{0, 0, 1, 0}));
  pl->m_fit = 6;  // a cubic fit curve through the same vertices
  vdRegen(&d, nullptr, true);
  const std::vector<int> curve = flagsOf(pl);
  EXPECT_GT(curve.size(), 4u);
  EXPECT_EQ(std::count(curve.begin(), curve.end(), 0), int(curve.size()));
}

// The polyline record carries the closed flag only for a constant width.
TEST(PolylineGeneration, OnlyAConstantWidthRecordIsMarkedClosed) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  vdVertex v[3] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
  struct Case {
    int closed, constant, mode;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    CEntPolyline* pl = d.AddPolyline(v, 3, 2);
    ASSERT_NE(pl, nullptr);
    pl->m_closed = std::uint8_t(c.closed);
    pl->m_constFlag = std::uint8_t(c.constant);
    vdRegen(&d, nullptr, true);
    const auto prims = Primitives(pl);
    ASSERT_EQ(prims.size(), 1u);
    ASSERT_EQ(prims[0]->type, kDispPolyline);
    EXPECT_EQ(prims[0]->mode, c.mode) << "closed " << c.closed << ", constant width " << c.constant;
  }
}

TEST(PolylineGeneration, AVaryingWidthPolylineIsOneQuadPerSegment) {
  ShownEditor ed;
  CDwgEdit& d = ed.d;
  vdVertex v[3] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
  v[0].start_width = 2, v[0].end_width = 4;
  v[1].start_width = 4, v[1].end_width = 4;
  for (const bool closed : {false, true}) {
    for (const int count : {2, 3}) {
      CEntPolyline* pl = d.AddPolyline(v, count, 2);
      ASSERT_NE(pl, nullptr);
      pl->PutClosed(closed ? 1 : 0);
      pl->PutVaryingWidthFlag(1);
      vdRegen(&d, nullptr, true);
      int quads = 0;
      for (const CDispEntity* q : Primitives(pl)) quads += q->type == kDispQuad ? 1 : 0;
      // Two points closed flatten to three: too few for a closed outline.
      const int expected = closed ? (count == 3 ? 3 : 0) : count - 1;
      EXPECT_EQ(quads, expected) << "closed " << closed << " vertices " << count;
      pl->m_flags |= kEfDeleted;
    }
  }
}

}  // namespace

namespace {

// The filled faces of a polyface mesh are drawn see-through while faces are
// transparent (the setting), solid otherwise.
TEST(PolyfaceDisplay, TransparentFacesMakeSeeThroughPolygons) {
  for (int transparent : {0, 1}) {
    ShownEditor ed;
    CadSetFacesTransparent(transparent);
    CadClearVertices();
    for (MPOINT v : {MPOINT{10, 10, 0}, MPOINT{90, 10, 0}, MPOINT{90, 90, 0}, MPOINT{10, 90, 0}})
      CadAddVertex(v.x, v.y, v.z, 0);
    CadClearFaces();
    CadAddFace(1, 2, 3, 4, 4);  // four vertices
    CEntity* mesh = vdEntity(CadAddPolyface(vdToHandle(&ed.d)));
    ASSERT_TRUE(mesh);
    mesh->m_flags |= kEfFilled;
    vdRegen(&ed.d, nullptr, true);
    int polygons = 0, seeThrough = 0;
    for (const CDispEntity* q = static_cast<CDispItem*>(mesh->m_disp)->first; q; q = q->next)
      if (auto* p = dynamic_cast<const CDispPolygon*>(q)) {
        ++polygons;
        seeThrough += p->pattern != 0;
      }
    EXPECT_EQ(polygons, 1) << transparent;
    EXPECT_EQ(seeThrough, transparent) << transparent;
    CadSetFacesTransparent(0);
  }
}

// While the mouse orbits the view, the step between the entities generated
// after the first 200 counts every entity of the drawing, erased ones too.
TEST(RegenerationWhileOrbiting, TheSampleStepCountsErasedEntities) {
  ShownEditor ed;
  for (int i = 0; i < 200; ++i) ed.d.AddLine({0, double(i), 0}, {1, double(i), 0})->Erase();
  std::vector<CEntLine*> live;
  for (int i = 0; i < 400; ++i) live.push_back(ed.d.AddLine({2, double(i), 0}, {3, double(i), 0}));
  vdViewOf(&ed.d)->orbiting = 1;
  vdRegen(&ed.d, nullptr, true);
  vdViewOf(&ed.d)->orbiting = 0;
  int drawn = 0;
  for (CEntLine* l : live) drawn += l->m_disp != nullptr;
  EXPECT_EQ(drawn, 400 / 3);  // 600 entities: every third after the first 200 walked
}

}  // namespace
