// Behaviour of the line, point and text entities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/vd_state.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"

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
  // An infinite line keeps a point and a direction: grip 2 is m_p1 minus m_p2, so x is 1 - 2 = -1.
  ASSERT_EQ(1, xl.GetGrip(2, &g, nullptr));
  EXPECT_DOUBLE_EQ(-1, g.x);
  seg.MoveGrip(nullptr, 2, 1, 1, 0);  // alone, the midpoint moves the segment
  EXPECT_DOUBLE_EQ(2, seg.m_p1.x);
  EXPECT_DOUBLE_EQ(3, seg.m_p2.x);
  int all[] = {0, 1, 2};
  // Each end moves by 1 just once, 2 to 3 and 3 to 4; a midpoint counted as well would give 4 and
  // 5.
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
  // Compared by bytes, so a preview that moved the ray and undid it with a rounding error would
  // fail too.
  EXPECT_EQ(0, std::memcmp(&before1, &ray.m_p1, sizeof before1));
  EXPECT_EQ(0, std::memcmp(&before2, &ray.m_p2, sizeof before2));
}

TEST(Point, GripsStylesAndFixing) {
  CDwgEdit d(0);
  // PutStyleID takes no drawing, so the style is found through this global editor.
  g_vdActiveEditor = &d;
  CPntStyle* ps = d.AddPntStyleNamed("S", 0, 1, 0, 2.5, 1);
  CEntPoint p(1, {1, 2, 3});
  EXPECT_EQ(1, p.GetNumGrips());
  p.PutStyleID(static_cast<int32_t>(ps->GetID()));
  EXPECT_EQ(2, p.GetNumGrips());
  EXPECT_FLOAT_EQ(2.5f, p.m_textOff[0]);
  EXPECT_FLOAT_EQ(-2.5f, p.m_textOff[1]);
  // No style has this id, so the offsets taken from the last style stay.
  p.PutStyleID(999);
  EXPECT_FLOAT_EQ(2.5f, p.m_textOff[0]);
  p.PutText("label!");
  EXPECT_EQ(4, p.GetNumGrips());
  p.PutBlockAngle(-M_PI / 2);
  // Negative angles wrap into one positive turn: -pi/2 + 2 pi = 3 pi/2.
  EXPECT_NEAR(3 * M_PI / 2, p.m_blockAngle, 1e-6);
  p.PutFixed(1);
  p.Move(nullptr, 5, 5, 5);
  p.MoveGrip(nullptr, 0, 5, 5, 5);
  EXPECT_DOUBLE_EQ(1, p.m_pt.x);
  MPOINT z{0, 0, 1};
  // Fixing stops moves but not rotation; a null centre turns about the origin, so x goes from 1 to
  // -1.
  p.Rotate(nullptr, nullptr, M_PI, &z);
  EXPECT_NEAR(-1, p.m_pt.x, 1e-12);
  CEntPoint plain(2, {0, 0, 0});
  CVecStream s;
  s.OpenMemory(nullptr, 1);
  plain.Write(&s);
  // 65 bytes come from WriteBase and 24 are the point's three doubles; a field added to either
  // changes the saved layout.
  EXPECT_EQ(65 + 24 + 4, s.GetPosition());
  // The editor is a local of this test, so the global must not outlive it.
  g_vdActiveEditor = nullptr;
}

TEST(Text, AlignmentGripsAndRecord) {
  CDwgEdit d(0);
  g_vdActiveEditor = &d;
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
  // Here "ab" is 4 wide and 2 high, so centring on (10, 10) puts the origin at (10 - 2, 10 - 1).
  t.PutAlign(4);
  EXPECT_DOUBLE_EQ(8, t.m_origin.x);
  EXPECT_DOUBLE_EQ(9, t.m_origin.y);
  // A code that is not accepted leaves the alignment as it was.
  t.PutAlign(9);
  EXPECT_EQ(4, t.m_align);

  t.PutAlign(0);
  MPOINT g1;
  t.GetGrip(1, &g1, nullptr);  // the height grip, 2 above the alignment point
  // Doubling the height halves the width factor, so the text keeps its length: 2 * 1 = 4 * 0.5.
  t.MoveGrip(nullptr, 1, 0, 2, 0);
  EXPECT_DOUBLE_EQ(4, t.m_height);
  EXPECT_DOUBLE_EQ(0.5, t.m_width);
  t.Mirror(nullptr, 0, 0);
  EXPECT_EQ(4, t.m_tflags & 4);
  EXPECT_EQ(0, t.m_tflags & 2);
  g_vdActiveEditor = nullptr;
}

TEST(Text, OlderFramesAndPlacement) {
  vdTextPlacement tp;
  tp.height = 2;
  tp.backward = true;
  MPOINT ins{0, 0, 0};
  MPOINT pts[1] = {{1, 0, 0}};
  int counts[1] = {1};
  vdPlaceTextPoints(tp, &ins, pts, counts, 1, 0.5, nullptr, nullptr);
  // The point is placed from the insertion point before that advances: 0 - 1 * 2 = -2, then the
  // insertion point moves to 0 - 0.5 * 2 = -1.
  EXPECT_DOUBLE_EQ(-2, pts[0].x);
  EXPECT_DOUBLE_EQ(-1, ins.x);
}

}  // namespace
