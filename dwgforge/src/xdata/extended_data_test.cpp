#include "xdata/extended_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xdata/hatch_origin.h"

namespace dwgforge {
namespace {

using KindExtendedData = ExtendedDataKind;

ExtendedDataValue open() { return ExtendedDataValue::string(KindExtendedData::ControlString, "{"); }
ExtendedDataValue close() { return ExtendedDataValue::string(KindExtendedData::ControlString, "}"); }
ExtendedDataValue pt(double x, double y, double z = 0) { return ExtendedDataValue::vector(KindExtendedData::Point3D, {x, y, z}); }

TEST(ExtendedData, EqualityByTagThenPayload) {
  EXPECT_NE(ExtendedDataValue::number(KindExtendedData::Real, 1.5), ExtendedDataValue::number(KindExtendedData::Distance, 1.5));
  EXPECT_EQ(ExtendedDataValue::number(KindExtendedData::Real, 0.0), ExtendedDataValue::number(KindExtendedData::Real, -0.0));
  const auto nan = ExtendedDataValue::number(KindExtendedData::Real, std::nan(""));
  EXPECT_NE(nan, nan);
  EXPECT_NE(ExtendedDataValue::int16(1), ExtendedDataValue::int32(1));
  ExtendedData a, b;
  a.records = {{"A", {ExtendedDataValue::int16(1)}}, {"B", {}}};
  b.records = {{"B", {}}, {"A", {ExtendedDataValue::int16(1)}}};
  EXPECT_NE(a, b);  // order matters
  ExtendedData c, d;
  d.raw_dwg_eed.push_back({5, {}});
  EXPECT_NE(c, d);
}

std::optional<Vector2> origin(std::vector<ExtendedDataValue> values, std::string app = "ACAD") {
  return hatch_origin::origin_from_acad_xdata({{"OTHER", {pt(9, 9)}}, {std::move(app), std::move(values)}});
}

TEST(HatchOrigin, FirstDepthZeroPointOfTheFirstAcadRecord) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(origin({open(), pt(1, 2, 3), close(), pt(4, 5, 6)}), (Vector2{4, 5}));
  EXPECT_EQ(origin({close(), close(), pt(1, 2)}), (Vector2{1, 2}));
  EXPECT_FALSE(origin({open(), open(), close(), pt(1, 2)}));
  EXPECT_FALSE(origin({pt(std::nan(""), 2), pt(1, 2)}));
  EXPECT_FALSE(origin({pt(1, inf)}));
  EXPECT_EQ(origin({pt(1, 2, std::nan(""))}), (Vector2{1, 2}));
  EXPECT_FALSE(origin({ExtendedDataValue::vector(KindExtendedData::Position3D, {1, 2, 3})}));
  EXPECT_EQ(origin({ExtendedDataValue::string(KindExtendedData::ControlString, "{}"), pt(7, 8)}), (Vector2{7, 8}));
  EXPECT_FALSE(origin({pt(1, 2)}, "acad"));
  EXPECT_FALSE(origin({pt(1, 2)}, "ACAD "));
  EXPECT_FALSE(hatch_origin::origin_from_acad_xdata({{"ACAD", {}}, {"ACAD", {pt(1, 2)}}}));
}

TEST(HatchOrigin, SetWritesTheSamePlace) {
  ExtendedData data;
  EXPECT_FALSE(hatch_origin::set_origin_in_acad_xdata(data, std::nan(""), 0));
  EXPECT_TRUE(data.records.empty());
  ASSERT_TRUE(hatch_origin::set_origin_in_acad_xdata(data, 1, 2));
  ASSERT_EQ(data.records.size(), 1u);
  data.records[0].values.insert(data.records[0].values.begin(), {open(), pt(5, 5), close()});
  ASSERT_TRUE(hatch_origin::set_origin_in_acad_xdata(data, 3, 4));
  EXPECT_EQ(data.records[0].values.size(), 4u);
  EXPECT_EQ(data.records[0].values[1], pt(5, 5));
  EXPECT_EQ(hatch_origin::origin_from_acad_xdata(data.records), (Vector2{3, 4}));
}

}  // namespace
}  // namespace dwgforge
