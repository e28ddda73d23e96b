/*
 * Checks leader entities from their stored bytes to their drawn path. The record tests feed
 * hand-built bytes to the leader and compare what it reads, or writes back, with them. The edit
 * tests change vertices, grips and text in memory, and the path test compares a straight leader
 * with a splined one. The file version and the preview drawer are global to the process, so the
 * tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ent_leader.h"
#include "db/entity_fixture.h"
#include "db/entity_preview.h"
#include "db/layer.h"

namespace {

TEST(LeaderRecord, CurrentFormRoundTrip) {
  TestBytes b;
  EntityBase(b, kEntLeader, 50);
  // The text is stored as a count, here 3, and that many 16-bit units; the vertex count 2 and the
  // two points follow.
  b.u8(1).i32(7).u32(3).u16('a').u16(0x20AC).u16('z').u32(2).pt(0, 0, 0).pt(5, 5, 1);
  CEntLeader l(0);
  EXPECT_EQ(b.bytes(), EntityReadWrite(&l, b.bytes()));
  EXPECT_EQ(u"a\u20ACz", l.GetTextW());
  char ansi[8];
  l.GetText(ansi, sizeof ansi);
  EXPECT_EQ(std::string("a€z"), ansi);
}

TEST(LeaderRecord, OldFormHasNoTextAndLongTextsFail) {
  TestBytes b;
  b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).i16(-1).i32(0);
  b.u8(0).u8(1).u8(2).u8(3).i16(4).i16(5);
  for (int i = 0; i < 11; ++i) b.f64(i);
  b.i32(9).i32(12).u32(2).pt(1, 1, 0).pt(2, 2, 0);
  // Read takes the layout from this global version, not from the record, so it must be set before
  // the call.
  vdEngine().file_version = 624;
  CEntLeader l(0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  ASSERT_EQ(1, l.Read(&s, nullptr));
  vdEngine().file_version = kVdCurrentVersion;
  // Ending exactly at the last byte shows that the old layout is consumed whole, so a record after
  // it would start at the right place.
  EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition());
  EXPECT_EQ(12, l.m_styleId);
  EXPECT_TRUE(l.GetTextW().empty());
  TestBytes longer;
  EntityBase(longer, kEntLeader, 50);
  // A stored count of 100 is one more than the 99 characters a leader keeps, and Read refuses the
  // record.
  longer.u8(0).i32(7).u32(100);
  for (int i = 0; i < 100; ++i) longer.u16('x');
  longer.u32(0);
  CEntLeader l2(0);
  CVecStream s2;
  s2.OpenMemory(const_cast<uint8_t*>(longer.bytes().data()) + 1, static_cast<int32_t>(longer.size()) - 1);
  EXPECT_EQ(0, l2.Read(&s2, nullptr));
}

TEST(LeaderEdit, VerticesAndText) {
  CLayer layer(1, nullptr);
  MPOINT one{5, 5, 0};
  std::string long_text(150, 'q');
  CEntLeader* l = layer.NewLeader(3, &one, 1, long_text.c_str());
  ASSERT_EQ(2, l->GetNumGrips());
  // A leader needs two vertices, so the missing second one is made from the first at an offset of
  // one: (5,5) gives (6,6).
  EXPECT_EQ(6, l->m_verts[1].x);
  EXPECT_EQ(6, l->m_verts[1].y);
  EXPECT_EQ(99u, l->GetTextW().size());
  // Without a buffer GetText returns the size needed: 99 characters and the terminator.
  EXPECT_EQ(100, l->GetText(nullptr, 0));
  EXPECT_EQ(0, l->PutNumVers(1));
  EXPECT_EQ(2u, l->m_verts.size());
  EXPECT_EQ(5, l->m_verts[0].x);
  l->PutVer(7, {1, 1, 1});  // ignored
  MPOINT g;
  EXPECT_EQ(0, l->GetGrip(2, &g, nullptr));
  int idx[3] = {1, 1, 9};
  l->MoveGrips(nullptr, idx, 3, 1, 0, 0);  // repeated indices add again
  // The vertex starts at 6 and is moved once for each of its two entries, giving 8; index 9 is out
  // of range and is skipped.
  EXPECT_EQ(8, l->m_verts[1].x);
}

TEST(LeaderEdit, PreviewLeavesVerticesBitForBit) {
  // Static, so that the lambda can count without a capture and still convert to a plain function
  // pointer.
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  CEntLeader l(1);
  MPOINT pts[3] = {{0.1, 0.2, 0.3}, {1.7, 2.9, 0}, {3.3, 1.1, 0}};
  l.PutVertices(pts, 3);
  std::vector<MPOINT> before = l.m_verts;
  // The drawer ignores its arguments, so any non-null pointer can stand for a display and select
  // preview.
  auto* disp = reinterpret_cast<CDisplay*>(&l);
  l.Move(disp, 0.1, 0.1, 0.1);
  l.Rotate(disp, nullptr, 0.3, nullptr);
  l.Mirror(disp, 2, 1);
  l.Scale(disp, &pts[1], {3, 3, 3});
  EXPECT_EQ(4, drawn);
  for (size_t i = 0; i < before.size(); ++i) {
    // Exact comparison is intended: adding 0.1 and subtracting it again could change the last
    // bits, so a preview has to restore saved vertices.
    EXPECT_EQ(before[i].x, l.m_verts[i].x);
    EXPECT_EQ(before[i].y, l.m_verts[i].y);
  }
  vdSetPreviewDrawer(nullptr);
}

TEST(LeaderPath, SplineRunsFromFirstToLastVertex) {
  CEntLeader l(1);
  MPOINT pts[3] = {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}};
  l.PutVertices(pts, 3);
  std::vector<MPOINT> out(1000);
  int n = 0;
  l.GetPathPoints(16, out.data(), &n, 1000);
  ASSERT_EQ(3, n);
  l.m_spline = 1;
  l.GetPathPoints(16, out.data(), &n, 1000);
  ASSERT_GT(n, 10);
  EXPECT_NEAR(0, out[0].x, 1e-4);
  EXPECT_NEAR(10, out[static_cast<size_t>(n) - 1].x, 1e-4);
  EXPECT_NEAR(0, out[static_cast<size_t>(n) - 1].y, 1e-4);
  // The last segment runs from (5,5) to (10,0), which is -45 degrees, reported as 315 degrees or
  // 7π/4.
  EXPECT_NEAR(7 * 3.141592653589793 / 4, l.GetTextAngle(), 1e-12);
}

}  // namespace
