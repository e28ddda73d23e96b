/*
 * Checks the case-insensitive name rules of dictionaries, then defaults and name tables of
 * neighbouring records: scales, dimension styles and stub objects. Each test builds its own values
 * and shares nothing with the others.
 */
#include "objects/dictionary.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

TEST(Dictionary, HardOwnedNames) {
  Dictionary d;
  d.hard_owned_names = {"ACAD_XYZ", "Other"};
  // The new spelling replaces the old one and lands behind "Other", so the order of the list
  // changes as well.
  d.set_hard_owned("acad_xyz", true);
  EXPECT_EQ(d.hard_owned_names, (std::vector<std::string>{"Other", "acad_xyz"}));
  d.set_hard_owned("Acad_Xyz", false);
  EXPECT_EQ(d.hard_owned_names, (std::vector<std::string>{"Other"}));
  EXPECT_TRUE(Dictionary::is_listed_hard_owned(d.hard_owned_names, "OTHER"));
  // A listed name must match over its whole length; "Others" is not found through its prefix
  // "Other".
  EXPECT_FALSE(Dictionary::is_listed_hard_owned(d.hard_owned_names, "Others"));
}

TEST(Dictionary, FindEntryTakesTheFirstCaseInsensitiveMatch) {
  // Both entries match "name", so the result shows that stored order decides.
  const std::vector<std::pair<std::string, Handle>> entries = {{"Name", 1}, {"NAME", 2}};
  EXPECT_EQ(Dictionary::find_entry(entries, "name"), Handle{1});
  EXPECT_FALSE(Dictionary::find_entry(entries, "nam").has_value());
}

TEST(Dictionary, AcadFieldName) {
  EXPECT_TRUE(is_acad_field_name("acad_field"));
  EXPECT_TRUE(is_acad_field_name("Acad_Field"));
  EXPECT_FALSE(is_acad_field_name("ACAD_FIELDS"));
  EXPECT_FALSE(is_acad_field_name(""));
}

}  // namespace
}  // namespace dwgforge

#include "objects/scale.h"
#include "tables/table_records.h"

namespace dwgforge {
namespace {

TEST(Scale, UnitScaleWithinTolerance) {
  // The two cases bracket the tolerance: a difference of 1e-11 still counts as unit scale, one of
  // 0.001 does not, and the name "1:1000" plays no part in the expected result.
  EXPECT_TRUE(Scale::make("1:1", 1.0, 1.0 + 1e-11).is_unit_scale);
  EXPECT_FALSE(Scale::make("1:1000", 1.0, 1.001).is_unit_scale);
  EXPECT_EQ(Scale::make("x", 1, 2).dwg_unknown_1, 0u);
}

TEST(DimStyle, StandardDefaults) {
  const DimStyleRecord d = DimStyleRecord::standard();
  EXPECT_EQ(d.name, "Standard");
  EXPECT_EQ(d.dimpost, "<>");
  EXPECT_EQ(d.dimasz, 0.18);
  EXPECT_EQ(d.dimaltf, 25.4);
  EXPECT_EQ(d.dimdsep, 46);
  EXPECT_EQ(d.dimatfit, 3);
  EXPECT_EQ(d.dimlwd, -2);
  EXPECT_EQ(d.dimtfill, 0);
}

}  // namespace
}  // namespace dwgforge

#include "objects/stub_objects.h"

namespace dwgforge {
namespace {

TEST(StubObjects, DxfNames) {
  EXPECT_EQ(stub_objects::stub_dxf_name(StubObjectKind::Empty), "");
  EXPECT_EQ(stub_objects::stub_dxf_name(StubObjectKind::VbaProject), "VBA_PROJECT");
  EXPECT_EQ(stub_objects::stub_dxf_name(StubObjectKind::ViewRepModelSpaceSource), "ACDBVIEWREPMODELSPACESOURCE");
  EXPECT_EQ(stub_objects::stub_dxf_name(StubObjectKind::PointCloudDefEx), "ACDBPOINTCLOUDDEF_EX");
  // Starts at 1 because Empty has the empty name, which resolves to no kind. Every other kind must
  // survive the trip to its name and back, so a name shared by two kinds would fail here.
  for (int i = 1; i < kStubObjectKindCount; ++i) {
    StubObjectKind k{};
    ASSERT_TRUE(stub_objects::stub_kind_from_name(stub_objects::stub_dxf_name(StubObjectKind(i)), k));
    EXPECT_EQ(static_cast<int>(k), i);
  }
  StubObjectKind k{};
  EXPECT_FALSE(stub_objects::stub_kind_from_name("sun", k));
  EXPECT_FALSE(stub_objects::stub_kind_from_name("", k));
}

}  // namespace
}  // namespace dwgforge
