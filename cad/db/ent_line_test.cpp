// Lines of the three kinds: grips and their moves, edits kept or previewed,
// the property rows read back, and a record cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "db/ent_line.h"
#include "db/ent_test_util.h"
#include "db/geom.h"

namespace {

// For kinds 1 and 2 the second point is a direction from the base point, not a place, and the
// expected values below rest on that. The fields are set directly, not through PutPoint1 and
// PutPoint2.
CEntLine MakeLine(int kind, MPOINT p1, MPOINT p2) {
  CEntLine l(1, kind);
  l.m_p1 = p1;
  l.m_p2 = p2;
  return l;
}

void ExpectPoint(const MPOINT& got, const MPOINT& want, const char* what) {
  EXPECT_DOUBLE_EQ(got.x, want.x) << what;
  EXPECT_DOUBLE_EQ(got.y, want.y) << what;
  EXPECT_DOUBLE_EQ(got.z, want.z) << what;
}

// A segment offers both ends and the midpoint, a construction line its base and one grip on either
// side along the direction; a ray lacks the grip behind its base.
TEST(LineEntity, GripsOfEachKind) {
  CEntLine seg = MakeLine(0, {0, 0, 0}, {4, 2, 6});
  CEntLine xl = MakeLine(1, {1, 1, 0}, {2, 0, 1});
  CEntLine ray = MakeLine(2, {1, 1, 0}, {2, 0, 1});
  EXPECT_EQ(seg.GetNumGrips(), 3);
  EXPECT_EQ(xl.GetNumGrips(), 3);
  EXPECT_EQ(ray.GetNumGrips(), 2);
  MPOINT g{};
  int flag = 0;
  ASSERT_TRUE(seg.GetGrip(2, &g, &flag));
  EXPECT_EQ(flag, 1);
  ExpectPoint(g, {2, 1, 3}, "segment midpoint, z included");
  ASSERT_TRUE(xl.GetGrip(1, &g, nullptr));
  ExpectPoint(g, {3, 1, 1}, "construction line: base plus direction");
  ASSERT_TRUE(xl.GetGrip(2, &g, nullptr));
  ExpectPoint(g, {-1, 1, -1}, "construction line: base minus direction");
  // Filled with values none of these grips has, so that a write by the refused call would show.
  g = {9, 9, 9};
  EXPECT_FALSE(ray.GetGrip(2, &g, nullptr));
  ExpectPoint(g, {9, 9, 9}, "a refused grip writes nothing");
  EXPECT_FALSE(seg.GetGrip(-1, &g, nullptr));
}

TEST(LineEntity, GripMovesSingleAndMany) {
  // Each row starts from (0,0,0) and (4,0,0) and shifts its grips by (1,2,0). Grip 2 of a
  // construction line lies opposite the direction, so the shift is taken off: (4-1, 0-2) gives
  // (3,-2).
  const struct {
    const char* name;
    int kind;
    std::vector<int> grips;
    MPOINT p1, p2;
  } cases[] = {
      {"segment midpoint alone moves the segment", 0, {2}, {1, 2, 0}, {5, 2, 0}},
      {"segment end grips and midpoint move each end once", 0, {0, 1, 2}, {1, 2, 0}, {5, 2, 0}},
      {"segment midpoint in a many-grip move does nothing", 0, {2, 2}, {0, 0, 0}, {4, 0, 0}},
      {"construction line base moves it parallel", 1, {0}, {1, 2, 0}, {4, 0, 0}},
      {"construction line grip 1 turns the direction", 1, {1}, {0, 0, 0}, {5, 2, 0}},
      {"construction line grip 2 turns the direction the other way", 1, {2}, {0, 0, 0}, {3, -2, 0}},
      {"ray grip 2 does not exist", 2, {2}, {0, 0, 0}, {4, 0, 0}},
  };
  for (const auto& c : cases) {
    CEntLine l = MakeLine(c.kind, {0, 0, 0}, {4, 0, 0});
    // One index goes through MoveGrip and several through MoveGrips, since the two treat a
    // segment's midpoint differently: alone it moves both ends, in a list it adds nothing.
    if (c.grips.size() == 1) l.MoveGrip(nullptr, c.grips[0], 1, 2, 0);
    else l.MoveGrips(nullptr, c.grips.data(), int(c.grips.size()), 1, 2, 0);
    ExpectPoint(l.m_p1, c.p1, c.name);
    ExpectPoint(l.m_p2, c.p2, c.name);
  }
}

// The base goes from (1,1,1) to (6,6,6) by the move and to (12,12,12) by doubling about the
// origin, while the direction stays (0,3,0).
TEST(LineEntity, InfiniteKindsKeepTheirDirectionWhenMovedOrScaled) {
  CEntLine ray = MakeLine(2, {1, 1, 1}, {0, 3, 0});
  ray.Move(nullptr, 5, 5, 5);
  ExpectPoint(ray.m_p2, {0, 3, 0}, "move");
  const MPOINT base{0, 0, 0};
  ray.Scale(nullptr, &base, MPOINT{2, 2, 2});
  ExpectPoint(ray.m_p1, {12, 12, 12}, "scale");
  ExpectPoint(ray.m_p2, {0, 3, 0}, "scale");
  CEntLine xl = MakeLine(1, {1, 0, 0}, {1, 0, 0});
  xl.Rotate(nullptr, &base, kVdPi / 2, nullptr);
  EXPECT_NEAR(xl.m_p1.y, 1, 1e-12);
  EXPECT_NEAR(xl.m_p2.x, 0, 1e-12);
  EXPECT_NEAR(xl.m_p2.y, 1, 1e-12) << "the direction turns with the line";
}

// Three kinds times six edits give 18 previews. The coordinates have no exact binary form, so a
// preview undone by reverse arithmetic, not from a saved copy, could leave a last-bit difference
// that memcmp sees.
TEST(LineEntity, EveryPreviewLeavesTheLineBitForBit) {
  // Static so that the drawer lambda can count without a capture, and reset because a static
  // outlives one run of the test.
  static int drawn = 0;
  drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  const MPOINT base{1, 1, 0};
  const int many[] = {0, 1, 2};
  const std::function<void(CEntLine&)> edits[] = {
      [](CEntLine& l) { l.MoveGrip(PreviewDisplay(), 1, 1, 2, 3); },
      [&](CEntLine& l) { l.MoveGrips(PreviewDisplay(), many, 3, 1, 2, 3); },
      [](CEntLine& l) { l.Move(PreviewDisplay(), 1, 2, 3); },
      [&](CEntLine& l) { l.Rotate(PreviewDisplay(), &base, 0.7, nullptr); },
      [&](CEntLine& l) { l.Scale(PreviewDisplay(), &base, MPOINT{2, 3, 4}); },
      [](CEntLine& l) { l.Mirror(PreviewDisplay(), 0.5, 1.0); },
  };
  int expected = 0;
  for (int kind = 0; kind <= 2; ++kind) {
    for (const auto& edit : edits) {
      CEntLine l = MakeLine(kind, {0.1, 0.2, 0.3}, {4.7, -2.9, 1.3});
      double before[6];
      std::memcpy(before, &l.m_p1, sizeof(MPOINT));
      std::memcpy(before + 3, &l.m_p2, sizeof(MPOINT));
      edit(l);
      ++expected;
      EXPECT_EQ(0, std::memcmp(before, &l.m_p1, sizeof(MPOINT))) << "kind " << kind;
      EXPECT_EQ(0, std::memcmp(before + 3, &l.m_p2, sizeof(MPOINT))) << "kind " << kind;
    }
  }
  EXPECT_EQ(drawn, expected) << "each preview is drawn";
  vdSetPreviewDrawer(nullptr);
}

// The plan vector (3,4) has length 5; asking for 10 doubles it to (6,8), which puts the end at
// (7,9).
TEST(LineEntity, PlanLengthAndAngleRowsReadBack) {
  RowLog rows;
  vdSetPropSink(&rows);
  CEntLine seg = MakeLine(0, {1, 1, 2}, {4, 5, 9});  // plan length 5, sloping
  EXPECT_EQ(seg.SetProp(nullptr, 310, "10"), 1);
  EXPECT_NEAR(seg.m_p2.x, 7, 1e-12);
  EXPECT_NEAR(seg.m_p2.y, 9, 1e-12);
  EXPECT_DOUBLE_EQ(seg.m_p2.z, 2) << "level at the start's height";
  EXPECT_NEAR(rows.num[310], 10, 1e-12);
  for (const char* refused : {"0", "-1"}) {
    const MPOINT p2 = seg.m_p2;
    // A marker in the row: it is gone afterwards if the refused edit wrote the stored value back.
    rows.num[305] = -99;
    EXPECT_EQ(seg.SetProp(nullptr, 310, refused), 1);
    ExpectPoint(seg.m_p2, p2, refused);
    EXPECT_DOUBLE_EQ(rows.num[305], p2.y) << "the stored value goes back into the row";
  }
  const MPOINT before = seg.m_p2;
  EXPECT_EQ(seg.SetProp(nullptr, 311, "400"), 1);
  ExpectPoint(seg.m_p2, before, "an angle beyond a full turn is refused");
  EXPECT_EQ(seg.SetProp(nullptr, 312, "1"), 0);

  // The direction (3,4) has plan length 5, so at 90 degrees it becomes (0,5).
  CEntLine xl = MakeLine(1, {10, 10, 5}, {3, 4, 7});
  EXPECT_EQ(xl.SetProp(nullptr, 311, "90"), 1);
  EXPECT_NEAR(xl.m_p2.x, 0, 1e-12);
  EXPECT_NEAR(xl.m_p2.y, 5, 1e-12) << "the direction keeps its plan length";
  EXPECT_DOUBLE_EQ(xl.m_p2.z, 0) << "and becomes horizontal";
  ExpectPoint(xl.m_p1, {10, 10, 5}, "the base point stays");
  EXPECT_NEAR(rows.num[311], 90, 1e-9);
  // The log is a local variable, so the sink has to be unset before the test returns.
  vdSetPropSink(nullptr);
}

// The record lacks the last byte of its final coordinate, so the failure has to come from the very
// last read.
TEST(LineEntity, ARecordCutShortIsRefused) {
  TestBytes b;
  EntityBase(b, kEntLine, 4).u8(2).pt(1, 2, 3).pt(4, 5, 6);
  std::vector<uint8_t> bytes = b.bytes();
  bytes.resize(bytes.size() - 1);
  CVecStream r;
  r.OpenMemory(bytes.data(), int32_t(bytes.size()));
  uint8_t type = 0;
  // The type byte stands before the part that Read takes, so it is consumed here first.
  r.ReadU8(&type);
  CEntLine l(0, 0);
  EXPECT_EQ(0, l.Read(&r, nullptr));
}

}  // namespace
