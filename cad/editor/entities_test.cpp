// Behaviour of the line, point and text entities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>
#include <string>

#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/entity_preview.h"
#include "db/ent_test_util.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

CDisplay* const kPreview = reinterpret_cast<CDisplay*>(1);  // any non-null display asks for a preview

TEST(Line, GripsByKind) {
  CEntLine seg(1, 0), xl(2, 1), ray(3, 2);
  for (CEntLine* l : {&seg, &xl, &ray}) {
    l->m_p1 = {1, 1, 0};
    l->m_p2 = {2, 0, 0};
  }
  MPOINT g;
  EXPECT_EQ(0, ray.GetGrip(2, &g, nullptr));
  ASSERT_EQ(1, xl.GetGrip(2, &g, nullptr));
  EXPECT_DOUBLE_EQ(-1, g.x);
  seg.MoveGrip(nullptr, 2, 1, 1, 0);  // alone, the midpoint moves the segment
  EXPECT_DOUBLE_EQ(2, seg.m_p1.x);
  EXPECT_DOUBLE_EQ(3, seg.m_p2.x);
  int all[] = {0, 1, 2};
  seg.MoveGrips(nullptr, all, 3, 1, 0, 0);  // in a group the midpoint adds nothing
  EXPECT_DOUBLE_EQ(3, seg.m_p1.x);
  EXPECT_DOUBLE_EQ(4, seg.m_p2.x);
  xl.MoveGrip(nullptr, 0, 5, 5, 0);
  EXPECT_DOUBLE_EQ(2, xl.m_p2.x);  // moved parallel
  MPOINT before1 = ray.m_p1, before2 = ray.m_p2;
  MPOINT c{3, 3, 0}, z{0, 0, 1};
  ray.MoveGrip(kPreview, 1, 1, 2, 3);
  ray.Rotate(kPreview, &c, 1.0, &z);
  ray.Mirror(kPreview, 1, 0);
  EXPECT_EQ(0, std::memcmp(&before1, &ray.m_p1, sizeof before1));
  EXPECT_EQ(0, std::memcmp(&before2, &ray.m_p2, sizeof before2));
}

TEST(Line, PickDistance) {
  CEntLine seg(1, 0), ray(2, 2);
  seg.m_p1 = {0, 0, 0};
  seg.m_p2 = {10, 0, 0};
  ray.m_p1 = {0, 0, 0};
  ray.m_p2 = {1, 0, 0};
  MPOINT n;
  EXPECT_DOUBLE_EQ(3, seg.GetDist({5, 3, 0}, &n));
  EXPECT_DOUBLE_EQ(5, n.x);
  EXPECT_DOUBLE_EQ(5, seg.GetDist({15, 0, 0}, nullptr));
  EXPECT_DOUBLE_EQ(2, ray.GetDist({500, 2, 0}, nullptr));  // far beyond the stored direction
  CEntPoint p(3, {0, 0, 0});
  EXPECT_EQ(kVdNoDistance, p.GetDist({0, 0, 0}, nullptr));
}

TEST(Line, PreviewDrawsTheChangedShapeThenRestores) {
  static MPOINT drawn_end;
  static int drawn = 0;
  drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity* e) {
    ++drawn;
    drawn_end = static_cast<CEntLine*>(e)->m_p2;
  });
  CEntLine seg(1, 0);
  seg.m_p2 = {10, 0, 0};
  seg.MoveGrip(kPreview, 1, 0, 5, 0);
  vdSetPreviewDrawer(nullptr);
  EXPECT_EQ(1, drawn);
  EXPECT_DOUBLE_EQ(5, drawn_end.y);
  EXPECT_DOUBLE_EQ(0, seg.m_p2.y);
}

// A line standing on an extrusion across the mirror's plane turns over with its
// points; a preview leaves points and extrusion as they were.
TEST(Line, MirrorTurnsTheExtrusionOverWithThePoints) {
  const MPOINT plane{0, 0, 1};
  CEntLine seg(1, 0);
  seg.m_p1 = {1, 0, 0};
  seg.m_p2 = {2, 3, 1};
  seg.SetNormal(1, 0, 0);
  vdSetPreviewDrawer([](CDisplay*, CEntity*) {});
  seg.Mirror(kPreview, INFINITY, 0, &plane);  // about x = 0
  vdSetPreviewDrawer(nullptr);
  EXPECT_DOUBLE_EQ(1, seg.Normal().x);
  EXPECT_DOUBLE_EQ(1, seg.m_p1.x);
  seg.Mirror(nullptr, INFINITY, 0, &plane);
  EXPECT_NEAR(-1, seg.m_p1.x, 1e-12);
  EXPECT_NEAR(-2, seg.m_p2.x, 1e-12);
  EXPECT_NEAR(3, seg.m_p2.y, 1e-12);
  EXPECT_NEAR(-1, seg.Normal().x, 1e-12);
  EXPECT_NEAR(0, seg.Normal().y, 1e-12);
  EXPECT_NEAR(0, seg.Normal().z, 1e-12);
  // A line in the plane keeps its extrusion.
  CEntLine flat(2, 0);
  flat.m_p2 = {1, 1, 0};
  flat.Mirror(nullptr, 1, 1, &plane);
  EXPECT_DOUBLE_EQ(1, flat.Normal().z);
}

// A line of each kind along the x axis from the origin, measured in an editor
// whose view shows one model unit per pixel (so the infinite kinds reach 3000).
struct LineInView : ::testing::Test {
  CDwgEdit dwg{0};
  CDisplay* disp = nullptr;
  void SetUp() override {
    vdEngine().active_editor = &dwg;
    disp = vdDisplayOf(&dwg);
    ASSERT_DOUBLE_EQ(3000, disp->DistWinToModel(3000));
  }
  void TearDown() override { vdEngine().active_editor = nullptr; }
  static CEntLine Make(int kind, MPOINT p1, MPOINT p2) {
    CEntLine l(1, kind);
    l.m_p1 = p1;
    l.m_p2 = p2;
    return l;
  }
};

// Picking distances are measured on the screen of the editor's view: in a view
// tilted by 60 degrees about the x axis a model offset of 1 across the line or
// beyond the circle shows as 0.5.
TEST_F(LineInView, PickDistancesAreMeasuredOnTheScreenOfATiltedView) {
  ASSERT_EQ(1, disp->view.SetView(30, kVdPi / 3, 0, 0, 0, 0, 0));
  CEntLine seg = Make(0, {0, 0, 0}, {10, 0, 0});
  MPOINT n;
  EXPECT_NEAR(0.5, seg.GetDist({5, 1, 0}, &n), 1e-9);
  EXPECT_NEAR(5, n.x, 1e-9);
  EXPECT_NEAR(0, n.y, 1e-9) << "the nearest point goes back to the model";
  CEntArc circle(2, 1);
  EXPECT_NEAR(0.5, circle.GetDist({0, 2, 0}, &n), 1e-9);
  EXPECT_NEAR(1, n.y, 1e-9) << "on the circle itself";
  disp->view.SetView(0, 0, 0, 0, 0, 0, 0);
}

TEST_F(LineInView, IntersectSegment) {
  struct Case {
    const char* what;
    int kind;
    double cross_x;  // the segment tested runs from (cross_x, -5) to (cross_x, 5)
    bool hit;
  } cases[] = {
      {"segment crossed inside", 0, 4, true},
      {"segment missed beyond its end", 0, 12, false},
      {"segment touched at its end", 0, 10, true},
      {"construction line behind the base", 1, -2500, true},
      {"construction line beyond the view reach", 1, -3500, false},
      {"ray ahead, past the stored direction", 2, 2500, true},
      {"ray behind its base", 2, -1, false},
  };
  for (const Case& c : cases) {
    CEntLine l = Make(c.kind, {0, 0, 0}, c.kind == 0 ? MPOINT{10, 0, 0} : MPOINT{1, 0, 0});
    MPOINT out{-1, -1, -1};
    EXPECT_EQ(c.hit, l.IntersectSegment({c.cross_x, -5, 0}, {c.cross_x, 5, 0}, &out)) << c.what;
    if (c.hit) {
      EXPECT_NEAR(c.cross_x, out.x, 1e-9) << c.what;
      EXPECT_NEAR(0, out.y, 1e-9) << c.what;
    }
  }
  // The segment misses a parallel segment and one that stops short of it.
  CEntLine seg = Make(0, {0, 0, 0}, {10, 0, 0});
  MPOINT out;
  EXPECT_FALSE(seg.IntersectSegment({0, 1, 0}, {10, 1, 0}, &out));
  EXPECT_FALSE(seg.IntersectSegment({4, 1, 0}, {4, 5, 0}, &out));
  // With no editor the infinite kinds reach 100000.
  vdEngine().active_editor = nullptr;
  CEntLine xl = Make(1, {0, 0, 0}, {1, 0, 0});
  EXPECT_TRUE(xl.IntersectSegment({-3500, -5, 0}, {-3500, 5, 0}, &out));
  EXPECT_FALSE(xl.IntersectSegment({-100001, -5, 0}, {-100001, 5, 0}, &out));
}

TEST_F(LineInView, PerpendicularFoot) {
  struct Case {
    const char* what;
    int kind;
    MPOINT from, foot;
  } cases[] = {
      {"inside the segment", 0, {4, 3, 0}, {4, 0, 2}},
      {"beyond the end", 0, {15, -3, 0}, {15, 0, 7.5}},
      {"behind the start: on the line carried back", 0, {-4, 3, 0}, {-4, 0, -2}},
      {"behind the base of a construction line", 1, {-6, -3, 0}, {-6, 0, -3}},
      {"ray, past the direction vector", 2, {6, 3, 0}, {6, 0, 3}},
  };
  for (const Case& c : cases) {
    CEntLine l = Make(c.kind, {0, 0, 0}, {10, 0, 5});
    if (c.kind == 2) l.m_p2 = {2, 0, 1};
    MPOINT out{};
    int found = -1;
    ASSERT_EQ(1, l.GetPerpPoint(c.from, &out, &found)) << c.what;
    EXPECT_EQ(1, found) << c.what;
    EXPECT_NEAR(c.foot.x, out.x, 1e-9) << c.what;
    EXPECT_NEAR(c.foot.y, out.y, 1e-9) << c.what;
    EXPECT_NEAR(c.foot.z, out.z, 1e-9) << c.what;
  }
  // A line that shows as a point has no foot; the eye target is kept.
  disp->SetTargetCad2d();
  int found = -1;
  MPOINT out{};
  CEntLine dot = Make(0, {3, 3, 0}, {3, 3, 0}), upright = Make(0, {3, 3, 0}, {3, 3, 9});
  EXPECT_EQ(0, dot.GetPerpPoint({5, 5, 0}, &out, &found));
  EXPECT_EQ(0, found);
  EXPECT_EQ(0, upright.GetPerpPoint({5, 5, 0}, &out, &found));
  EXPECT_EQ(3, disp->GetDrawTarget());
  CEntLine seg = Make(0, {0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(1, seg.GetPerpPoint({4, 3, 0}, &out, &found));
  EXPECT_EQ(3, disp->GetDrawTarget());
  // Without an editor there is nothing to measure in.
  vdEngine().active_editor = nullptr;
  EXPECT_EQ(0, seg.GetPerpPoint({4, 3, 0}, &out, &found));
  EXPECT_EQ(0, found);
}

TEST(Line, RubberBandIsXoredOnTheEditorWindow) {
  CDwgEdit d(0);
  HWND wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
  vdViewOf(&d)->wnd = wnd;
  const double r[4] = {0, 100, 100, 0};
  vdViewRect(&d, wnd, r, 0);
  vdEngine().active_editor = &d;
  CEntLine ray(1, 2);  // drawn far past its direction vector
  ray.m_p1 = {10, 50, 0};
  ray.m_p2 = {1, 0, 0};
  auto pixel = [&](int x) {
    HDC dc = GetDC(wnd);
    COLORREF c = GetPixel(dc, x, 50);
    ReleaseDC(wnd, dc);
    return c;
  };
  const COLORREF before = pixel(80), behind = pixel(5);
  ray.DrawRubber(vdDisplayOf(&d));
  EXPECT_NE(before, pixel(80));
  EXPECT_EQ(behind, pixel(5));
  ray.DrawRubber(vdDisplayOf(&d));  // a second band erases the first
  EXPECT_EQ(before, pixel(80));
  vdEngine().active_editor = nullptr;
  vdReleaseView(&d);
  DestroyWindow(wnd);
}

TEST(Point, GripsStylesAndFixing) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CPntStyle* ps = d.AddPntStyleNamed("S", 0, 1, 0, 2.5, 1);
  CEntPoint p(1, {1, 2, 3});
  EXPECT_EQ(1, p.GetNumGrips());
  p.PutStyleID(static_cast<int32_t>(ps->GetID()));
  EXPECT_EQ(2, p.GetNumGrips());
  EXPECT_FLOAT_EQ(2.5f, p.m_textOff[0]);
  EXPECT_FLOAT_EQ(-2.5f, p.m_textOff[1]);
  p.PutStyleID(999);
  EXPECT_FLOAT_EQ(2.5f, p.m_textOff[0]);
  p.PutText("label!");
  EXPECT_EQ(4, p.GetNumGrips());
  p.PutBlockAngle(-M_PI / 2);
  EXPECT_NEAR(3 * M_PI / 2, p.m_blockAngle, 1e-6);
  p.PutFixed(1);
  p.Move(nullptr, 5, 5, 5);
  p.MoveGrip(nullptr, 0, 5, 5, 5);
  EXPECT_DOUBLE_EQ(1, p.m_pt.x);
  MPOINT z{0, 0, 1};
  p.Rotate(nullptr, nullptr, M_PI, &z);
  EXPECT_NEAR(-1, p.m_pt.x, 1e-12);
  CEntPoint plain(2, {0, 0, 0});
  CVecStream s;
  s.OpenMemory(nullptr, 1);
  plain.Write(&s);
  EXPECT_EQ(65 + 24 + 4, s.GetPosition());
  vdEngine().active_editor = nullptr;
}

TEST(Text, AlignmentGripsAndRecord) {
  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CEntText t(1, 0);
  CVecStream s;
  s.OpenMemory(nullptr, 1);
  t.Write(&s);
  EXPECT_EQ(65 + 1 + 48 + 4 + 2 + 32 + 3 + 16 + 4 + 16 + 1 + 24 + 1 + 8 + 24, s.GetPosition());

  t.m_styleId = kVdIdStandard;
  t.m_height = 2;
  t.m_width = 1;
  t.PutTextW(u"ab");
  t.PutPoint({10, 10, 0});
  t.PutAlign(4);
  const CTextStyle* st = d.GetTStyleByID(kVdIdStandard);
  EXPECT_DOUBLE_EQ(10 - (st->GetCharAdvance('a') + st->GetCharAdvance('b')), t.m_origin.x);  // half of 2 x advances
  EXPECT_DOUBLE_EQ(9, t.m_origin.y);
  t.PutAlign(9);
  EXPECT_EQ(4, t.m_align);

  t.PutAlign(0);
  MPOINT g1;
  t.GetGrip(1, &g1, nullptr);  // the height grip, 2 above the alignment point
  t.MoveGrip(nullptr, 1, 0, 2, 0);
  EXPECT_DOUBLE_EQ(4, t.m_height);
  EXPECT_DOUBLE_EQ(0.5, t.m_width);
  t.Mirror(nullptr, 0, 0);
  EXPECT_EQ(4, t.m_tflags & 4);
  EXPECT_EQ(0, t.m_tflags & 2);
  vdEngine().active_editor = nullptr;
}

TEST(Text, PreviewsDrawTheChangedTextThenRestoreIt) {
  static std::vector<MPOINT> drawn;
  drawn.clear();
  vdSetPreviewDrawer([](CDisplay*, CEntity* e) { drawn.push_back(static_cast<CEntText*>(e)->m_origin); });
  CEntText t(1, 0);
  t.m_height = 2;
  t.m_width = 1;
  t.PutPoint({1, 2, 0});
  t.SetModified(0);
  const MPOINT centre{0, 0, 0};
  t.Move(kPreview, 5, 0, 0);
  t.Rotate(kPreview, &centre, kVdPi / 2, nullptr);
  t.Scale(kPreview, &centre, {3, 3, 3});
  t.Mirror(kPreview, 0, 0);
  t.MoveGrip(kPreview, 0, 0, 4, 0);
  vdSetPreviewDrawer(nullptr);
  ASSERT_EQ(5u, drawn.size());
  EXPECT_DOUBLE_EQ(6, drawn[0].x);  // moved
  EXPECT_NEAR(-2, drawn[1].x, 1e-12);  // turned about the centre
  EXPECT_DOUBLE_EQ(3, drawn[2].x);  // scaled
  EXPECT_DOUBLE_EQ(-2, drawn[3].y);  // mirrored in the x axis
  EXPECT_DOUBLE_EQ(6, drawn[4].y);  // the base grip moved
  EXPECT_DOUBLE_EQ(1, t.m_origin.x);
  EXPECT_DOUBLE_EQ(2, t.m_origin.y);
  EXPECT_DOUBLE_EQ(2, t.m_height);
  EXPECT_EQ(0, t.m_tflags);
}

TEST(Text, OlderFramesAndPlacement) {
  vdTextPlacement tp;
  tp.height = 2;
  tp.backward = true;
  MPOINT ins{0, 0, 0};
  MPOINT pts[1] = {{1, 0, 0}};
  int counts[1] = {1};
  vdPlaceTextPoints(tp, &ins, pts, counts, 1, 0.5, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(-2, pts[0].x);
  EXPECT_DOUBLE_EQ(-1, ins.x);
}

TEST(Text, CoordinateAlignmentAndFrameSetters) {
  CEntText t(1, 0);
  t.PutAlignX(3);
  t.PutAlignY(4);
  t.PutAlignZ(5);
  EXPECT_DOUBLE_EQ(3, t.m_origin.x);  // no active editor: the origin follows the point
  EXPECT_DOUBLE_EQ(4, t.m_origin.y);
  EXPECT_DOUBLE_EQ(5, t.m_origin.z);
  t.PutHAlign(2);
  t.PutVAlign(3);
  EXPECT_EQ(8, t.m_align);
  t.PutVAlign(1);  // bottom is not in the table
  EXPECT_EQ(0, t.m_align);
  t.PutAttachment(5);
  t.PutAttachment(12);
  EXPECT_EQ(5, t.m_attach);

  t.SetYAxis(-1, 0, 0);  // Y along -x: X = Y x normal = +y
  MPOINT x = t.GetXAxis();
  EXPECT_NEAR(0, x.x, 1e-12);
  EXPECT_NEAR(1, x.y, 1e-12);
  t.SetXAxisDir({2, 0, 0});
  EXPECT_DOUBLE_EQ(1, t.GetXAxis().x);
  // A reader may leave a file's normal of another length: setting an axis keeps it unit.
  t.StoreNormal({0, 0, 2});
  t.SetXAxis(0, 3, 0);
  EXPECT_DOUBLE_EQ(1, t.Normal().z);
  EXPECT_DOUBLE_EQ(1, t.GetXAxis().y);

  t.PutTextW(u"abcd");
  char16_t buf[3];
  EXPECT_EQ(5, t.GetTextW(buf, 3));
  EXPECT_EQ(std::u16string(u"ab"), std::u16string(buf));
  EXPECT_EQ(5, t.GetTextW(nullptr, 0));
}

// A text on a wall or a slope is edited by its grips as one lying flat: the grips
// are those the user sees, whatever plane the text stands in.
TEST(Text, GripEditsOfTextsOutOfThePlan) {
  for (const MPOINT n : {MPOINT{0, 0, 1}, MPOINT{0, -1, 0}, MPOINT{1, 0, 0}, MPOINT{0.3, -0.5, 0.8}}) {
    for (int grip : {1, 2, 3}) {
      CEntText t(1, 0);
      t.SetNormal(n.x, n.y, n.z);
      t.m_height = 2;
      t.m_width = 1;
      t.PutPoint({10, 20, 30});
      const MPOINT a = t.m_alignPt;
      MPOINT g;
      ASSERT_EQ(1, t.GetGrip(grip, &g, nullptr));
      t.MoveGrip(nullptr, grip, g.x - a.x, g.y - a.y, g.z - a.z);  // twice as far from the point
      const double height = grip == 3 ? 2 : 4, width = grip == 1 ? 0.5 : grip == 2 ? 1 : 2;
      EXPECT_NEAR(height, t.m_height, 1e-9) << n.x << " " << n.y << " " << n.z << " grip " << grip;
      EXPECT_NEAR(width, t.m_width, 1e-9) << n.x << " " << n.y << " " << n.z << " grip " << grip;
      EXPECT_NEAR(10, t.m_alignPt.x, 1e-9);
      EXPECT_NEAR(20, t.m_alignPt.y, 1e-9);
      EXPECT_NEAR(30, t.m_alignPt.z, 1e-9);
    }
  }
  // On a wall facing south the rotation grip turned from east to up stands the
  // baseline upright.
  CEntText t(1, 0);
  t.SetNormal(0, -1, 0);
  t.m_height = 2;
  t.m_width = 1;
  t.PutPoint({10, 20, 30});
  MPOINT g4;
  t.GetGrip(4, &g4, nullptr);
  EXPECT_NEAR(14, g4.x, 1e-9);
  t.MoveGrip(nullptr, 4, -4, 0, 4);
  EXPECT_NEAR(kVdPi / 2, t.m_rotation, 1e-9);
}

// Texts given as UTF-16 are kept whole; only text converted from ANSI is cut.
TEST(Text, LongTextsAreKeptWhole) {
  CEntText t(1, 0);
  const std::u16string longText(40000, u'\u03bb');
  EXPECT_EQ(40000, t.PutTextW(longText.c_str()));
  EXPECT_EQ(longText, t.GetTextW());
  const std::vector<uint8_t> record = WrittenEntity(&t, 200000);
  CEntText back(2, 0);
  ReadWriteEntity(&back, record);
  EXPECT_EQ(longText, back.GetTextW());

  EXPECT_EQ(31999, t.PutText(std::string(40000, 'a').c_str()));
  EXPECT_EQ(32000, t.GetText(nullptr, 0));
}

TEST(Text, FilesBefore649KeepTheIdentityFrame) {
  // A tilted normal: the frame would turn if the reader rebuilt it.
  TestBytes b;
  b.u8(5).u32(7).u32(3).u32(kVdIdStandard).u32(1).i16(5).i16(256).f32(0.5f).pt(1, 0, 0).f32(2.0f).u8(0x10)
      .i16(25).i32(-7).u8(1).u32(kVdIdStandard);
  b.u8(0).pt(1, 2, 0).pt(1, 2, 0).i32(2).u16('A').u16(0).f64(2).f64(0).f64(1).f64(0).u8(0).u8(0).u8(1)
      .f64(0).f64(0).u32(kVdIdStandard).f64(0).f64(0.5).u8(1).f64(0).f64(0).f64(0).u8(0).f64(0);
  CEntText t(0, 0);
  ReadWriteEntity(&t, b.bytes(), 648);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i % 4 == 0 ? 1.0 : 0.0, t.m_frame.m[i]) << i;
  EXPECT_EQ(std::u16string(u"A"), t.GetTextW());
  EXPECT_EQ(0, t.m_valign);  // bottom reads as baseline
}


// The host keeps each layer's description; the entity's row shows that of its layer.
TEST(PropertyRows, LayerDescriptionRowFollowsTheHost) {
  static std::map<std::string, std::string> kept;
  static int writes = 0;
  kept = {{"Roads", "asphalt"}, {"Water", "rivers"}};
  writes = 0;
  vdSetEventFn("LayerDescription", reinterpret_cast<void*>(+[](void*, const char* layer, char* buffer, int set) {
                 if (set) {
                   kept[layer] = buffer;
                   ++writes;
                 } else {
                   std::snprintf(buffer, 2048, "%s", kept[layer].c_str());
                 }
               }));
  RowLog rows;
  vdSetPropSink(&rows);
  CDwgEdit d(0);
  CLayer* roads = d.AddLayerNamed("Roads", 3, kVdIdContinuous, -1);
  CLayer* water = d.AddLayerNamed("Water", 5, kVdIdContinuous, -1);
  d.layers()->SetCurrent(roads);
  CEntLine* l = d.AddLine({0, 0, 0}, {1, 1, 0});
  ASSERT_EQ(roads->GetID(), l->m_layerId);
  l->ShowBaseProps(&d, true);
  EXPECT_EQ("asphalt", rows.txt[214]);

  // Moved to another layer, the row shows that layer's description.
  EXPECT_EQ(1, l->SetBaseProp(&d, 204, std::to_string(water->GetID()).c_str()));
  EXPECT_EQ(water->GetID(), l->m_layerId);
  EXPECT_EQ("rivers", rows.txt[214]);

  // A new text goes to the host and is shown; the same text again asks nothing.
  l->SetModified(0);
  EXPECT_EQ(0, l->SetBaseProp(&d, 214, "lakes"));
  EXPECT_EQ("lakes", kept["Water"]);
  EXPECT_EQ("lakes", rows.txt[214]);
  EXPECT_EQ(1, writes);
  EXPECT_EQ(0, l->SetBaseProp(&d, 214, "lakes"));
  EXPECT_EQ(1, writes);
  EXPECT_FALSE(l->IsModified()) << "the description is the layer's, not the entity's";
  vdSetEventFn("LayerDescription", nullptr);
  vdSetPropSink(nullptr);
}

TEST(PropertyRows, EditsAndRefusals) {
  RowLog rows;
  vdSetPropSink(&rows);
  CDwgEdit d(0);
  CEntLine* l = d.AddLine({0, 0, 2}, {3, 4, 7});
  l->ShowBaseProps(&d, false);
  EXPECT_EQ(2, rows.headers);
  EXPECT_DOUBLE_EQ(5, rows.num[310]);
  EXPECT_EQ(1, l->SetBaseProp(&d, 310, "10"));
  EXPECT_NEAR(6, l->m_p2.x, 1e-12);
  EXPECT_DOUBLE_EQ(2, l->m_p2.z);  // level at the start's height
  for (const char* bad : {"0", "-1"}) {
    EXPECT_EQ(1, l->SetBaseProp(&d, 310, bad));
    EXPECT_NEAR(10, rows.num[310], 1e-12);
  }
  EXPECT_EQ(1, l->SetBaseProp(&d, 206, "0.00005"));
  EXPECT_FLOAT_EQ(1.0f, l->LtScale());
  EXPECT_DOUBLE_EQ(1.0, rows.num[206]);
  EXPECT_EQ(0, l->SetBaseProp(&d, 999, "1"));

  CEntLine* x = d.AddXline({1, 1, 0}, {3, 4, 2});
  EXPECT_EQ(1, x->SetProp(&d, 311, "90"));
  EXPECT_NEAR(0, x->m_p2.x, 1e-9);
  EXPECT_NEAR(5, x->m_p2.y, 1e-9);
  EXPECT_DOUBLE_EQ(0, x->m_p2.z);

  CEntText* t = d.AddText({0, 0, 0}, "abc");
  struct {
    int row;
    const char* in;
    double width;
  } widths[] = {{346, "-3", 3}, {346, "0", 1}, {346, "40", 25}};
  for (auto& c : widths) {
    EXPECT_EQ(1, t->SetProp(&d, c.row, c.in));
    EXPECT_DOUBLE_EQ(c.width, t->m_width) << c.in;
  }
  EXPECT_EQ(1, t->SetProp(&d, 347, "80"));
  EXPECT_DOUBLE_EQ(1.2217304763960308, t->m_oblique);
  EXPECT_EQ(0, t->SetProp(&d, 351, "5"));

  CEntPoint* p = d.AddPoint({1, 2, 3});
  p->ShowProps(&d);
  EXPECT_TRUE(rows.ro[376]);
  CPntStyle* ps = d.AddPntStyleNamed("S", 0, 1, 0, 2, 1);
  vdEngine().active_editor = &d;
  EXPECT_EQ(1, p->SetProp(&d, 374, std::to_string(ps->GetID()).c_str()));
  EXPECT_FALSE(rows.ro[376]);
  EXPECT_EQ(1, p->SetProp(&d, 375, "-90"));
  EXPECT_NEAR(270, rows.num[375], 1e-4);
  vdEngine().active_editor = nullptr;
  vdSetPropSink(nullptr);
}

}  // namespace
