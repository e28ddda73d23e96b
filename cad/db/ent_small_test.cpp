// 3D faces, solids, shapes, viewports, points, multilines and host-defined entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "db/events.h"
#include "db/ent_custom.h"
#include "db/ent_face.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_test_util.h"
#include "db/entity_preview.h"

namespace {

// Expects the entity to refuse the record. The type byte is read off first because Read starts
// behind it.
void ReadFails(CEntity* e, const std::vector<uint8_t>& in) {
  CVecStream r;
  r.OpenMemory(const_cast<uint8_t*>(in.data()), int32_t(in.size()));
  uint8_t t;
  r.ReadU8(&t);
  EXPECT_EQ(0, e->Read(&r, nullptr));
}

TEST(Face3DEntity, RecordsEdgesAndPreview) {
  TestBytes b;
  // The flags value 5 is binary 101, so edges 0 and 2 are hidden and edge 1 is visible, as checked
  // below.
  EntityBase(b, kEntFace3D, 4).u16(5).u8(3).pt(0, 0, 0).pt(1, 0, 0).pt(1, 1, 1);
  CEntFace3D f(0);
  // The unused fourth slot is filled beforehand; otherwise the later check for 0 could pass
  // without the read having cleared it.
  f.m_pts[3] = {9, 9, 9};
  EXPECT_EQ(b.bytes(), ReadWriteEntity(&f, b.bytes()));
  EXPECT_EQ(3, f.m_count);
  EXPECT_EQ(0, f.m_pts[3].x) << "the fourth slot is cleared by the read";
  EXPECT_FALSE(f.IsEdgeVisible(0));
  EXPECT_TRUE(f.IsEdgeVisible(1));
  EXPECT_FALSE(f.IsEdgeVisible(2));
  EXPECT_FALSE(f.IsEdgeVisible(4));
  MPOINT a, c;
  ASSERT_TRUE(f.GetEdge(2, &a, &c));
  EXPECT_EQ(0, c.x) << "a three-vertex face closes back to vertex 0";
  EXPECT_FALSE(f.GetEdge(3, &a, &c));

  MPOINT before[4];
  std::memcpy(before, f.m_pts, sizeof before);
  f.Move(PreviewDisplay(), 1, 2, 3);
  EXPECT_EQ(0, std::memcmp(before, f.m_pts, sizeof before));

  TestBytes five;
  EntityBase(five, kEntFace3D, 4).u16(0).u8(5);
  // All five points are really in the record, so the refusal comes from the count, not from
  // running out of data.
  for (int i = 0; i < 5; ++i) five.pt(i, 0, 0);
  CEntFace3D g(0);
  ReadFails(&g, five.bytes());
}

TEST(SmallEntities, RecordSizesAndEdits) {
  TestBytes solid;
  EntityBase(solid, kEntSolid, 1).u8(7).pt(0, 0, 0).pt(2, 3, 4).pt(1, 1, 1).pt(5, 5, 5);
  // 65 bytes of common entity data, one flag byte and four points of three 8-byte doubles, 96 in
  // all.
  ASSERT_EQ(65u + 1 + 96, solid.size());
  CEntSolid s(0, 0);
  EXPECT_EQ(solid.bytes(), ReadWriteEntity(&s, solid.bytes()));
  EXPECT_EQ(7, s.m_flag);
  MPOINT base{1, 1, 0};
  // About the base (1, 1) the point (2, 3, 4) goes to (2 - 1) * 2 + 1 = 3 and (3 - 1) * 2 + 1 = 5;
  // the z factor of 1 keeps 4.
  s.Scale(nullptr, &base, {2, 2, 1});
  EXPECT_DOUBLE_EQ(3, s.m_pts[1].x);
  EXPECT_DOUBLE_EQ(5, s.m_pts[1].y);
  EXPECT_DOUBLE_EQ(4, s.m_pts[1].z);

  TestBytes vport;
  EntityBase(vport, kEntVport, 2).pt(10, 20, 5).f64(4).f64(2);
  ASSERT_EQ(65u + 40, vport.size());
  CEntVport v(0);
  EXPECT_EQ(vport.bytes(), ReadWriteEntity(&v, vport.bytes()));
  MPOINT mn, mx;
  // The centre (10, 20) with width 4 and height 2 reaches from 8 to 12 in x and from 19 to 21 in
  // y.
  ASSERT_EQ(1, v.GetExtents(nullptr, &mn, &mx));
  EXPECT_DOUBLE_EQ(8, mn.x);
  EXPECT_DOUBLE_EQ(19, mn.y);
  EXPECT_DOUBLE_EQ(5, mn.z);
  EXPECT_DOUBLE_EQ(12, mx.x);
  EXPECT_DOUBLE_EQ(21, mx.y);
  EXPECT_DOUBLE_EQ(0, mx.z);
  // A grip preview draws the rectangle for any index and keeps the centre.
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  v.MoveGrip(PreviewDisplay(), 0, 1, 1, 0);
  v.MoveGrip(PreviewDisplay(), 3, 1, 1, 0);
  // The drawer is global to the process, so it is taken out again before other tests run.
  vdSetPreviewDrawer(nullptr);
  EXPECT_EQ(2, drawn);
  EXPECT_DOUBLE_EQ(10, v.m_center.x);
  v.MoveGrip(nullptr, 0, 1, 1, 0);
  EXPECT_DOUBLE_EQ(11, v.m_center.x);

  TestBytes shape;
  EntityBase(shape, kEntShape, 3).pt(1, 2, 3).u16(65).f64(2).f64(0).f64(0).f64(0).i32(12345);
  // The 62 bytes are a point (24), a 16-bit code (2), four doubles (32) and a 32-bit integer (4).
  ASSERT_EQ(65u + 62, shape.size());
  CEntShape sh(0);
  EXPECT_EQ(shape.bytes(), ReadWriteEntity(&sh, shape.bytes()));
  sh.Move(PreviewDisplay(), 5, 5, 5);
  EXPECT_DOUBLE_EQ(1, sh.m_point.x);
  MPOINT glyph[1] = {{1, 0, 0}};
  int counts[1] = {1};
  MPOINT box[5];
  sh.PlaceGlyph(glyph, counts, 1, 1, box);
  EXPECT_DOUBLE_EQ(1 + 2, glyph[0].x) << "width factor 0 places as 1";
}

// Every edit given a display draws the changed point once and puts it back; a fixed
// point does not move, yet its rotation, scaling and mirroring take it along.
TEST(PointEntity, PreviewsDrawTheChangedPointAndRestoreIt) {
  // The drawer is a plain function pointer and its lambda can capture nothing, so what it sees is
  // kept in static variables.
  static int drawn = 0;
  static MPOINT seen{};
  vdSetPreviewDrawer([](CDisplay*, CEntity* e) {
    ++drawn;
    seen = static_cast<CEntPoint*>(e)->m_pt;
  });
  CEntPoint p(1, MPOINT{2, 0, 0});
  struct Case {
    const char* edit;
    void (*run)(CEntPoint*, CDisplay*);
    MPOINT drawn_at;
  } const cases[] = {
      {"move", [](CEntPoint* e, CDisplay* d) { e->Move(d, 1, 1, 0); }, {3, 1, 0}},
      {"grip", [](CEntPoint* e, CDisplay* d) { e->MoveGrip(d, 0, 0, 5, 0); }, {2, 5, 0}},
      {"rotate", [](CEntPoint* e, CDisplay* d) {
         const MPOINT c{0, 0, 0}, ax{0, 0, 1};
         // A quarter turn about the origin takes (2, 0) to (0, 2). The mirror case uses the line y
         // = 1, which takes it to (2, 2).
         e->Rotate(d, &c, M_PI / 2, &ax);
       }, {0, 2, 0}},
      {"scale", [](CEntPoint* e, CDisplay* d) { e->Scale(d, nullptr, MPOINT{2, 2, 2}); }, {4, 0, 0}},
      {"mirror", [](CEntPoint* e, CDisplay* d) { e->Mirror(d, 0, 1); }, {2, 2, 0}},
  };
  // All cases run on the same point, so an edit that failed to restore it would also upset the
  // cases after it.
  for (const Case& c : cases) {
    drawn = 0;
    c.run(&p, PreviewDisplay());
    EXPECT_EQ(1, drawn) << c.edit;
    EXPECT_NEAR(c.drawn_at.x, seen.x, 1e-9) << c.edit;
    EXPECT_NEAR(c.drawn_at.y, seen.y, 1e-9) << c.edit;
    EXPECT_DOUBLE_EQ(2, p.m_pt.x) << c.edit << ": restored";
    EXPECT_DOUBLE_EQ(0, p.m_pt.y) << c.edit << ": restored";
  }
  p.PutFixed(1);
  drawn = 0;
  // The preview is drawn even though the point does not move.
  p.Move(PreviewDisplay(), 1, 1, 0);
  EXPECT_EQ(1, drawn);
  EXPECT_DOUBLE_EQ(2, seen.x) << "a fixed point stays where it is";
  p.Move(nullptr, 1, 1, 0);
  EXPECT_DOUBLE_EQ(2, p.m_pt.x);
  const MPOINT c{0, 0, 0}, ax{0, 0, 1};
  p.Rotate(nullptr, &c, M_PI, &ax);
  EXPECT_NEAR(-2, p.m_pt.x, 1e-9) << "rotation takes a fixed point along";
  vdSetPreviewDrawer(nullptr);
}

// The grips a point offers grow with its style and label; dragging the handles
// turns the symbol and the label and moves the label's place.
TEST(PointEntity, GripsFollowTheStyleAndTheLabel) {
  CEntPoint p(1, MPOINT{2, 0, 0});
  EXPECT_EQ(1, p.GetNumGrips());
  p.PutStyleID(3);  // no editor holds the style: the offsets stay
  EXPECT_EQ(2, p.GetNumGrips());
  EXPECT_FLOAT_EQ(1, p.m_textOff[0]);
  p.PutText("P7");
  EXPECT_EQ(4, p.GetNumGrips());
  p.PutBlockAngle(M_PI / 2);
  MPOINT g[4];
  p.GetGrips(g);
  // In order: the point, the symbol handle 1.5 away in the direction of the block angle, the label
  // at offset (1, 1), and the label's handle 2 to its right.
  const MPOINT want[4] = {{2, 0, 0}, {2, 1.5, 0}, {3, 1, 0}, {5, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(want[i].x, g[i].x, 1e-6) << "grip " << i;
    EXPECT_NEAR(want[i].y, g[i].y, 1e-6) << "grip " << i;
  }
  MPOINT at;
  int kind = -1;
  // Four grips have the indices 0 to 3, so 4 is refused. Of the others, the point itself reports
  // kind 1 and the label handle kind 0.
  EXPECT_EQ(0, p.GetGrip(4, &at, &kind));
  ASSERT_EQ(1, p.GetGrip(0, &at, &kind));
  EXPECT_EQ(1, kind);
  ASSERT_EQ(1, p.GetGrip(3, &at, &kind));
  EXPECT_EQ(0, kind);

  // From (2, 1.5) the handle goes to (0.5, 0), directly left of the point at (2, 0), which makes
  // the angle half a turn.
  p.MoveGrip(nullptr, 1, -1.5, -1.5, 0);  // the handle to the point's left
  EXPECT_NEAR(M_PI, p.m_blockAngle, 1e-6);
  p.MoveGrip(nullptr, 2, 1, 1, 0);  // the label to (4, 2)
  EXPECT_FLOAT_EQ(2, p.m_textOff[0]);
  EXPECT_FLOAT_EQ(2, p.m_textOff[1]);
  // The handle ends at (4, 4), straight above the label at (4, 2), hence a quarter turn.
  p.MoveGrip(nullptr, 3, -2, 2, 0);  // the label handle from (6, 2) above the label
  EXPECT_NEAR(M_PI / 2, p.m_textAngle, 1e-6);
  EXPECT_DOUBLE_EQ(2, p.m_pt.x) << "the handles leave the point in place";
}

// The label handed into a caller's buffer: the size asked with a count of 0,
// a short buffer cut and terminated, a pair of surrogates never split, and no
// label answered with 0 and an empty text.
TEST(PointEntity, TheLabelGoesIntoACallersBufferOfAGivenCount) {
  CEntPoint p(1, MPOINT{});
  char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(0, p.GetLabelW(buffer, 8)) << "no label";
  EXPECT_EQ(u'\0', buffer[0]);
  EXPECT_EQ(0, p.GetLabelW(nullptr, 0));
  p.PutStyleID(1);
  p.PutTextW(u"Pietra");
  struct Case {
    int count;
    int result;
    // The size includes the terminator: "Pietra" needs 7. A count of 4 leaves room for three
    // letters and the terminator, and a count of 1 for the terminator alone.
    std::u16string copied;
  } const cases[] = {{0, 7, u"xx"}, {-3, 7, u"xx"}, {4, 4, u"Pie"}, {1, 1, u""}, {7, 7, u"Pietra"}, {8, 7, u"Pietra"}};
  for (const Case& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_EQ(c.result, p.GetLabelW(buffer, c.count)) << c.count;
    // With a count of 0 or less nothing is written, not even a terminator, so two units are read
    // by length instead of searching for the end.
    const std::u16string got = c.count > 0 ? std::u16string(buffer) : std::u16string(buffer, 2);
    EXPECT_EQ(c.copied, got) << c.count;
  }
  EXPECT_EQ(7, p.GetLabelW(nullptr, 8)) << "no buffer: the size";
  p.PutTextW(u"ab\U0001F600");  // a character outside the basic plane: two units
  // A third unit would fit in front of the terminator, but it would be half of the pair, so the
  // result is "ab" and its terminator. With 5 units the whole pair fits.
  EXPECT_EQ(3, p.GetLabelW(buffer, 4)) << "the pair is left out whole";
  EXPECT_EQ(std::u16string(u"ab"), std::u16string(buffer));
  EXPECT_EQ(5, p.GetLabelW(buffer, 5));
  EXPECT_EQ(std::u16string(u"ab\U0001F600"), std::u16string(buffer));
}

TEST(MlineEntity, RecordSettersAndVertexEdits) {
  TestBytes b;
  EntityBase(b, kEntMline, 8).f64(2).i16(0).i16(2).i16(9).zeros(8).f64(1.5).zeros(8).i32(77).u32(2).pt(0, 0, 1)
      .pt(4, 0, 2);
  CEntMline m(0);
  EXPECT_EQ(b.bytes(), ReadWriteEntity(&m, b.bytes()));
  EXPECT_TRUE(m.IsClosed());

  // The new vertex is halfway in x but takes its z from the vertex before it: 1, not 1.5.
  ASSERT_EQ(1, m.InsertVer(0));
  EXPECT_DOUBLE_EQ(2, m.Vertices()[1].x);
  EXPECT_DOUBLE_EQ(1, m.Vertices()[1].z);
  CEntMline e(1);
  MPOINT two[2] = {{0, 0, 1}, {4, 0, 2}};
  e.SetVertices(two, 2);
  // After the last vertex the chord is extended by half its length: 4 + (4 - 0) / 2 = 6, with z
  // copied from the last vertex.
  ASSERT_EQ(1, e.InsertVer(1));
  EXPECT_DOUBLE_EQ(6, e.Vertices()[2].x);
  EXPECT_DOUBLE_EQ(2, e.Vertices()[2].z);
  CEntMline d(2);
  d.SetVertices(two, 2);
  // A multiline of two vertices cannot lose one.
  EXPECT_EQ(0, d.DeleteVer(0));

  // Both values lie outside the accepted range and leave the scale at 1; the limits themselves,
  // tried next, are accepted.
  for (double bad : {0.00005, 20000.0}) {
    e.PutScale(bad);
    EXPECT_DOUBLE_EQ(1, e.m_scale);
  }
  e.PutScale(1e-4);
  EXPECT_DOUBLE_EQ(1e-4, e.m_scale);
  e.PutScale(10000);
  EXPECT_DOUBLE_EQ(10000, e.m_scale);

  e.PutNumVers(5000);
  // The count is cut to the limit of 3000, and a list that is already full takes no further
  // vertex.
  EXPECT_EQ(3000u, e.GetNumVers());
  EXPECT_EQ(0, e.InsertVer(0));

  MPOINT sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  CEntMline q(3);
  q.SetVertices(sq, 4);
  // An open unit square has three sides; closing it adds the fourth.
  EXPECT_DOUBLE_EQ(3, q.GetLength());
  q.PutClosed(1);
  EXPECT_DOUBLE_EQ(4, q.GetLength());
  int idx[3] = {0, 1, 2};
  q.MoveGrips(PreviewDisplay(), idx, 3, 5, 5, 0);
  EXPECT_DOUBLE_EQ(1, q.Vertices()[1].x);

  // A vertex count larger than the record is refused before anything is allocated.
  TestBytes huge;
  EntityBase(huge, kEntMline, 8).f64(1).i16(0).i16(0).i16(0).zeros(24).i32(0).u32(0x7FFFFFFF);
  CEntMline h(0);
  ReadFails(&h, huge.bytes());
}

void HostMove(void*, void* ent, double dx, double, double) {
  // The block grows from three bytes to seven, so a preview has to restore its length as well as
  // its content.
  std::vector<uint8_t> grown(7, uint8_t(dx));
  static_cast<CEntCustom*>(ent)->PutData(grown.data(), uint32_t(grown.size()));
}
int g_lastRow = -1;
void HostPutProp(void*, void*, int row, const char*) { g_lastRow = row; }

TEST(CustomEntity, BytesCopiesPreviewsAndRows) {
  TestBytes b;
  EntityBase(b, kEntCustom, 9).i32(42).u32(3).u8(1).u8(2).u8(3);
  CEntCustom c(0, 0, nullptr);
  EXPECT_EQ(b.bytes(), ReadWriteEntity(&c, b.bytes()));
  EXPECT_EQ(42, c.GetCustomType());
  TestBytes empty;
  EntityBase(empty, kEntCustom, 9).i32(1).u32(0);
  CEntCustom z(0, 0, nullptr);
  EXPECT_EQ(empty.bytes(), ReadWriteEntity(&z, empty.bytes()));

  CEntCustom copy(5, c);
  uint8_t other[2] = {9, 9};
  copy.PutData(other, 2);
  // The copy was given two other bytes; the original still has its three, so the two do not share
  // a block.
  EXPECT_EQ(3u, c.GetData().size());

  MPOINT g;
  // No host function for grips is registered, so the entity offers none.
  EXPECT_EQ(0, c.GetNumGrips());
  EXPECT_EQ(0, c.GetGrip(0, &g, nullptr));

  vdSetEventFn("CEntMove", reinterpret_cast<void*>(&HostMove));
  vdSetEventFn("CEntPutProp", reinterpret_cast<void*>(&HostPutProp));
  const std::vector<uint8_t> before = c.GetData();
  c.Move(PreviewDisplay(), 4, 0, 0);
  EXPECT_EQ(before, c.GetData()) << "a preview puts back the former block";
  c.Move(nullptr, 4, 0, 0);
  EXPECT_EQ(7u, c.GetData().size());
  // The three id ranges lead to the same host row, here 5. The recorded row is reset each time so
  // that an id that never reaches the host is noticed.
  for (int id : {10005, 20005, 30005}) {
    g_lastRow = -1;
    EXPECT_EQ(1, c.SetProp(nullptr, id, "x"));
    EXPECT_EQ(5, g_lastRow);
  }
  // Registered functions stay in force after the test, so they are removed here.
  vdSetEventFn("CEntMove", nullptr);
  vdSetEventFn("CEntPutProp", nullptr);
}

// The host hands its text over through the engine's return string, not through a return value.
void HostName(void*, void*) { vdSetReturnStr("Survey marker"); }

TEST(CustomEntity, TheTypeNameIsTheHostsName) {
  // The properties window titles a selected entity with its type name: a custom
  // entity is named by the host.
  CEntCustom c(0, 0, nullptr);
  // The buffer starts with a text of its own, so a call that writes nothing fails the first
  // comparison.
  char name[320] = "unchanged";
  vdSetEventFn("CEntGetName", reinterpret_cast<void*>(&HostName));
  c.GetTypeName(name);
  vdSetEventFn("CEntGetName", nullptr);
  EXPECT_STREQ("Survey marker", name);
  c.GetTypeName(name);
  EXPECT_STRNE("", name) << "without a host name the engine's own text for custom entities";
}

}  // namespace
