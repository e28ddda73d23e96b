/*
 * Checks equality and merging of extended data, then reading and writing a hatch's origin point in
 * the same records. The merge and set tests run tables of lists before and after, compared whole,
 * so that a lost or moved value fails its case. The origin helper puts another application's point
 * ahead of the record under test, so a lookup that ignored the name would give (9, 9).
 */
#include "xdata/extended_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "xdata/hatch_origin.h"

namespace dwgforge {
namespace {

using KindExtendedData = ExtendedDataKind;

ExtendedDataValue open() { return ExtendedDataValue::string(KindExtendedData::ControlString, "{"); }
ExtendedDataValue close() { return ExtendedDataValue::string(KindExtendedData::ControlString, "}"); }
// The default z of 0 matches what the setter stores, so pt(7, 8) can stand for a stored origin.
ExtendedDataValue pt(double x, double y, double z = 0) { return ExtendedDataValue::vector(KindExtendedData::Point3D, {x, y, z}); }

TEST(ExtendedData, EqualityByTagThenPayload) {
  // Both keep 1.5 in the same field; only the kind sets them apart.
  EXPECT_NE(ExtendedDataValue::number(KindExtendedData::Real, 1.5), ExtendedDataValue::number(KindExtendedData::Distance, 1.5));
  EXPECT_EQ(ExtendedDataValue::number(KindExtendedData::Real, 0.0), ExtendedDataValue::number(KindExtendedData::Real, -0.0));
  const auto nan = ExtendedDataValue::number(KindExtendedData::Real, std::nan(""));
  // Payloads compare as plain doubles with no shortcut for the same object, so a NaN value differs
  // from itself.
  EXPECT_NE(nan, nan);
  EXPECT_NE(ExtendedDataValue::int16(1), ExtendedDataValue::int32(1));
  ExtendedData a, b;
  a.records = {{"A", {ExtendedDataValue::int16(1)}}, {"B", {}}};
  b.records = {{"B", {}}, {"A", {ExtendedDataValue::int16(1)}}};
  EXPECT_NE(a, b);  // order matters
  ExtendedData c, d;
  // The records of both are empty; one raw block, even without bytes, is enough to make them
  // differ.
  d.raw_dwg_eed.push_back({5, {}});
  EXPECT_NE(c, d);
}

// An application's record merged in: updated in place of its group or its values of
// the same kind, moved to the end; names differ by case as applications do.
TEST(ExtendedData, MergeRecordUpdatesTheApplicationsData) {
  using V = ExtendedDataValue;
  // Names the groups in the cases below, but only where "{" follows it; elsewhere it is a plain
  // string.
  const V x = V::string(KindExtendedData::String, "X");
  auto real = [](double r) { return V::number(KindExtendedData::Real, r); };
  struct Case {
    const char* what;
    std::vector<ExtendedDataRecord> records;
    ExtendedDataRecord merged;
    std::vector<ExtendedDataRecord> expected;
  };
  // In the nested case the depth reaches 2, so the first "}" only lowers it to 1 and the second
  // ends the range to erase; stopping at the first would leave a stray "}" behind. In the unclosed
  // case the depth stays at 1 to the end, so the old values remain and the whole group is added
  // after them.
  const Case cases[] = {
      {"a new application is added at the end", {{"A", {V::int16(1)}}}, {"B", {V::int16(2)}},
       {{"A", {V::int16(1)}}, {"B", {V::int16(2)}}}},
      {"the application's record moves to the end", {{"A", {}}, {"B", {V::int16(1)}}, {"C", {}}}, {"B", {V::int16(2)}},
       {{"A", {}}, {"C", {}}, {"B", {V::int16(2)}}}},
      {"a group is replaced in place", {{"A", {x, open(), real(1), close(), V::int16(5)}}},
       {"A", {x, open(), real(2), close()}}, {{"A", {x, open(), real(2), close(), V::int16(5)}}}},
      {"a nested group goes with its group", {{"A", {x, open(), open(), real(1), close(), close(), V::int16(5)}}},
       {"A", {x, open(), real(2), close()}}, {{"A", {x, open(), real(2), close(), V::int16(5)}}}},
      {"a group never closed is added after", {{"A", {x, open(), real(1)}}}, {"A", {x, open(), real(2), close()}},
       {{"A", {x, open(), real(1), x, open(), real(2), close()}}}},
      {"a group named last is added after", {{"A", {real(1), x}}}, {"A", {x, open(), close()}},
       {{"A", {real(1), x, x, open(), close()}}}},
      {"a value equal to the name that opens no group stays",
       {{"A", {x, V::int16(4), x, open(), real(1), close()}}}, {"A", {x, open(), real(2), close()}},
       {{"A", {x, V::int16(4), x, open(), real(2), close()}}}},
      {"values overwrite the next of their kind", {{"A", {V::int16(1), real(2), V::int16(3)}}},
       {"A", {V::int16(7), V::int16(8), V::int16(9)}}, {{"A", {V::int16(7), real(2), V::int16(8), V::int16(9)}}}},
      {"names differ by case", {{"acad", {V::int16(1)}}}, {"ACAD", {V::int16(2)}},
       {{"acad", {V::int16(1)}}, {"ACAD", {V::int16(2)}}}},
  };
  for (const Case& c : cases) {
    // merge_record edits the list in place, so each case works on a copy of its constant input.
    std::vector<ExtendedDataRecord> records = c.records;
    xdata::merge_record(records, c.merged);
    EXPECT_EQ(records, c.expected) << c.what;
  }
}

std::optional<Vector2> origin(std::vector<ExtendedDataValue> values, std::string app = "ACAD") {
  return hatch_origin::origin_from_acad_xdata({{"OTHER", {pt(9, 9)}}, {std::move(app), std::move(values)}});
}

TEST(HatchOrigin, FirstDepthZeroPointOfTheFirstAcadRecord) {
  const double inf = std::numeric_limits<double>::infinity();
  // The point inside the group is passed over, and the z of the one found is dropped.
  EXPECT_EQ(origin({open(), pt(1, 2, 3), close(), pt(4, 5, 6)}), (Vector2{4, 5}));
  // Closes with nothing open leave the depth at 0, so the point still counts.
  EXPECT_EQ(origin({close(), close(), pt(1, 2)}), (Vector2{1, 2}));
  // Two opens and one close leave the depth at 1, so the point is still inside a group.
  EXPECT_FALSE(origin({open(), open(), close(), pt(1, 2)}));
  // A non-finite first point ends the search; the finite one after it is not tried.
  EXPECT_FALSE(origin({pt(std::nan(""), 2), pt(1, 2)}));
  EXPECT_FALSE(origin({pt(1, inf)}));
  EXPECT_EQ(origin({pt(1, 2, std::nan(""))}), (Vector2{1, 2}));
  // Position3D shares the payload field of Point3D, but the kind must match too.
  EXPECT_FALSE(origin({ExtendedDataValue::vector(KindExtendedData::Position3D, {1, 2, 3})}));
  // Only a text of exactly one brace changes the depth; "{}" is ignored.
  EXPECT_EQ(origin({ExtendedDataValue::string(KindExtendedData::ControlString, "{}"), pt(7, 8)}), (Vector2{7, 8}));
  EXPECT_FALSE(origin({pt(1, 2)}, "acad"));
  EXPECT_FALSE(origin({pt(1, 2)}, "ACAD "));
  // The first "ACAD" record decides even when empty, so the point in the second is not looked at.
  EXPECT_FALSE(hatch_origin::origin_from_acad_xdata({{"ACAD", {}}, {"ACAD", {pt(1, 2)}}}));
}

TEST(HatchOrigin, SetWritesTheSamePlace) {
  ExtendedData data;
  EXPECT_FALSE(hatch_origin::set_origin_in_acad_xdata(data, std::nan(""), 0));
  // A refused call must not leave an empty "ACAD" record behind.
  EXPECT_TRUE(data.records.empty());
  ASSERT_TRUE(hatch_origin::set_origin_in_acad_xdata(data, 1, 2));
  ASSERT_EQ(data.records.size(), 1u);
  // The group moves the origin from index 0 to 3. The second call must skip (5, 5) and replace (1,
  // 2), which keeps the count at 3 + 1 = 4.
  data.records[0].values.insert(data.records[0].values.begin(), {open(), pt(5, 5), close()});
  ASSERT_TRUE(hatch_origin::set_origin_in_acad_xdata(data, 3, 4));
  EXPECT_EQ(data.records[0].values.size(), 4u);
  EXPECT_EQ(data.records[0].values[1], pt(5, 5));
  EXPECT_EQ(hatch_origin::origin_from_acad_xdata(data.records), (Vector2{3, 4}));
}

// Storing (7, 8): which point is replaced, where a point or a record is added, and
// that every other record and value keeps its place.
TEST(HatchOrigin, SetReplacesOnlyTheOriginPoint) {
  const ExtendedDataValue mark = ExtendedDataValue::int16(5);
  struct Case {
    const char* what;
    std::vector<ExtendedDataRecord> records, expected;
  };
  // The stray-close case starts with a z of 5 and expects 0, because the whole point is replaced,
  // not just its x and y. The last case has a usable point in the second "ACAD" record, yet the
  // new one goes to the first.
  const std::vector<Case> cases = {
      {"grouped point kept, later depth-0 point replaced",
       {{"ACAD", {open(), pt(1, 1), close(), pt(2, 2), pt(3, 3)}}},
       {{"ACAD", {open(), pt(1, 1), close(), pt(7, 8), pt(3, 3)}}}},
      {"an unbalanced close leaves the depth at 0",
       {{"ACAD", {close(), pt(1, 1, 5)}}},
       {{"ACAD", {close(), pt(7, 8)}}}},
      {"no depth-0 point: appended to the ACAD record",
       {{"ACAD", {open(), pt(1, 1), close(), mark}}},
       {{"ACAD", {open(), pt(1, 1), close(), mark, pt(7, 8)}}}},
      {"lower-case name is another application",
       {{"acad", {pt(1, 1)}}, {"OTHER", {mark}}},
       {{"acad", {pt(1, 1)}}, {"OTHER", {mark}}, {"ACAD", {pt(7, 8)}}}},
      {"only the first ACAD record",
       {{"OTHER", {pt(1, 1)}}, {"ACAD", {mark}}, {"ACAD", {pt(2, 2)}}},
       {{"OTHER", {pt(1, 1)}}, {"ACAD", {mark, pt(7, 8)}}, {"ACAD", {pt(2, 2)}}}},
  };
  for (const Case& c : cases) {
    ExtendedData data;
    data.records = c.records;
    EXPECT_TRUE(hatch_origin::set_origin_in_acad_xdata(data, 7, 8)) << c.what;
    EXPECT_EQ(data.records, c.expected) << c.what;
  }
  const double inf = std::numeric_limits<double>::infinity();
  // One coordinate of each pair is finite, so x and y must each be checked by themselves.
  for (const auto& [x, y] : {std::pair{inf, 0.0}, std::pair{0.0, -inf}, std::pair{std::nan(""), 0.0}}) {
    ExtendedData data;
    data.records = {{"ACAD", {pt(1, 1)}}};
    EXPECT_FALSE(hatch_origin::set_origin_in_acad_xdata(data, x, y));
    // The point already held must survive the refusal.
    EXPECT_EQ(data.records, (std::vector<ExtendedDataRecord>{{"ACAD", {pt(1, 1)}}}));
  }
}

}  // namespace
}  // namespace dwgforge
