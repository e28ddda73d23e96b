/*
 * Checks the stub records through their defaulted equality and the small rules that writers depend
 * on. A test usually starts from StubObject::make, reaches the kind's fields with std::get on
 * data, changes one thing in a copy and expects the two to differ. No test reads or writes a
 * drawing file; the writer rules are called directly with a target version. The tests share no
 * state, so their order does not matter.
 */
#include "objects/stub_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "objects/cad_object.h"

namespace dwgforge {
namespace {

// Each step changes one thing after b has been reset from a, so a failing line points to the
// member that equality missed. Lists compare in order: reactors {1, 2} and {2, 1} hold the same
// handles and still differ.
TEST(StubRecords, EqualityIsFieldWise) {
  StubObject a = *StubObject::make(StubObjectKind::LayerFilter);
  a.reactors = {1, 2};
  StubObject b = a;
  EXPECT_EQ(a, b);
  b.reactors = {2, 1};
  EXPECT_NE(a, b);
  b = a;
  b.xdictionary_handle = 5;
  EXPECT_NE(a, b);
  std::get<LayerFilter>(a.data).layer_names = {"A", "B"};
  b = a;
  std::get<LayerFilter>(b.data).layer_names = {"B", "A"};
  EXPECT_NE(a, b);

  // NaN is unequal to itself and the defaulted comparison goes down to each double, so a record
  // with one NaN does not even equal itself. Code that looks for changes by comparing records will
  // report such a record every time.
  StubObject index = *StubObject::make(StubObjectKind::SpatialIndex);
  std::get<SpatialIndex>(index.data).values[2] = std::nan("");
  EXPECT_NE(index, index);

  // These two kinds have records without fields, so only the common object data and the kind are
  // left to compare.
  EXPECT_EQ(*StubObject::make(StubObjectKind::Empty), *StubObject::make(StubObjectKind::Empty));
  EXPECT_EQ(*StubObject::make(StubObjectKind::ViewRepOrientationDef),
            *StubObject::make(StubObjectKind::ViewRepOrientationDef));
  // Kinds that share a record are still different kinds.
  EXPECT_NE(*StubObject::make(StubObjectKind::PointCloudDefReactor),
            *StubObject::make(StubObjectKind::PointCloudDefReactorEx));
  // A project without a parsed compound file still tells its records apart.
  StubObject project = *StubObject::make(StubObjectKind::VbaProject), other = project;
  std::get<VbaProject>(project.data).payload.trailing_records = binary_records_from_bytes(std::vector<std::uint8_t>{7});
  EXPECT_NE(project, other);
  // The same byte is converted a second time instead of copying the first result, which shows that
  // the records compare by content.
  std::get<VbaProject>(other.data).payload.trailing_records = binary_records_from_bytes(std::vector<std::uint8_t>{7});
  EXPECT_EQ(project, other);
}

// The handle and the class name have to come through the CadObject wrapper. The name follows from
// the kind, since the test sets no name, and the Empty kind yields an empty list.
TEST(StubRecords, HeldAsDocumentObjectsWithTheirClassName) {
  StubObject s = *StubObject::make(StubObjectKind::SectionManager);
  s.handle = 0x20;
  const CadObject object(s);
  EXPECT_EQ(object.handle(), 0x20u);
  EXPECT_EQ(object.dxf_name(), (std::vector<std::string>{"SECTION_MANAGER"}));
  EXPECT_TRUE(CadObject(*StubObject::make(StubObjectKind::Empty)).dxf_name().empty());
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(StubRender, RecordsAndWrittenClassVersion) {
  StubObject study = *StubObject::make(StubObjectKind::SunStudy);
  // Any value but 0 means no sheet set, so the name set below is one that a writer leaves out.
  std::get<SunStudy>(study.data).output_type = 1;
  std::get<SunStudy>(study.data).sheet_set_name = "kept";
  StubObject other = study;
  std::get<SunStudy>(other.data).sheet_set_name = "";
  EXPECT_NE(study, other);  // unwritten fields still compare

  StubObject fog = *StubObject::make(StubObjectKind::RenderEnvironment);
  StubObject bluer = fog;
  std::get<RenderEnvironment>(bluer.data).fog_blue = 1;
  EXPECT_NE(fog, bluer);

  using K = StubObjectKind;
  // The stored version is 2 in all five calls, so the results show the shift alone: 2 and 3 around
  // AC1027 for the plain kind, and 1 then 2 for RAPIDRTRENDERSETTINGS, whose shift ends after
  // AC1027.
  EXPECT_EQ(render_settings_written_class_version(K::RenderSettings, 2, DwgVersion::AC1024), 2u);
  EXPECT_EQ(render_settings_written_class_version(K::RenderSettings, 2, DwgVersion::AC1032), 3u);
  EXPECT_EQ(render_settings_written_class_version(K::MentalRayRenderSettings, 2, DwgVersion::AC1027), 3u);
  EXPECT_EQ(render_settings_written_class_version(K::RapidRtRenderSettings, 2, DwgVersion::AC1027), 1u);
  EXPECT_EQ(render_settings_written_class_version(K::RapidRtRenderSettings, 2, DwgVersion::AC1032), 2u);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(StubData, DataTablesAndPointClouds) {
  DataTable t;
  DataTableColumn text_column;
  text_column.value_type = 3;
  DataTableCell cell;
  cell.text = "a";
  cell.integer = 7;  // kept beside the text, and compared
  text_column.cells = {cell};
  t.columns = {text_column};
  EXPECT_TRUE(t.is_writable());
  DataTable other = t;
  other.columns[0].cells[0].integer = 8;
  EXPECT_NE(t, other);
  // Writability depends on the cells as well as the column type: a column of type 9 passes while
  // it has no cells and fails once it holds one, even a default cell. Type 12 below fails with no
  // cells at all.
  DataTableColumn empty_wide;
  empty_wide.value_type = 9;
  t.columns.push_back(empty_wide);
  EXPECT_TRUE(t.is_writable());
  t.columns.back().cells.push_back({});
  EXPECT_FALSE(t.is_writable());
  t.columns.back() = DataTableColumn{12, "", {}};
  EXPECT_FALSE(t.is_writable());

  StubObject def = *StubObject::make(StubObjectKind::PointCloudDef);
  // The count needs 33 bits. Cut to 32 bits anywhere on the way through the copy, 0x100000005
  // would come back as 5.
  std::get<PointCloudDef>(def.data).point_count = 0x100000005ull;
  EXPECT_EQ(std::get<PointCloudDef>(StubObject(def).data).point_count, 0x100000005ull);
  EXPECT_NE(def, *StubObject::make(StubObjectKind::PointCloudDefEx));
  EXPECT_EQ(*StubObject::make(StubObjectKind::PointCloudDefReactor),
            *StubObject::make(StubObjectKind::PointCloudDefReactor));
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(StubViews, ViewStylesDocumentOptionsAndViewReps) {
  DetailViewStyle style;
  style.base.description = "desc";
  EXPECT_EQ(style.base.display_name_to_write(), "desc");
  style.base.display_name = "shown";
  EXPECT_EQ(style.base.display_name_to_write(), "shown");

  DocumentOptions options;
  // Without raw data there is nothing to re-emit for any target. Data with no known version is
  // accepted for every target, and once the version is known only that same version passes.
  EXPECT_FALSE(options.can_reemit_raw(DwgVersion::AC1032));
  options.raw_data = std::vector<std::uint8_t>{1};
  EXPECT_TRUE(options.can_reemit_raw(DwgVersion::AC1027));
  options.raw_version = DwgVersion::AC1032;
  EXPECT_FALSE(options.can_reemit_raw(DwgVersion::AC1027));
  EXPECT_TRUE(options.can_reemit_raw(DwgVersion::AC1032));

  ViewRep a;
  ViewRepGeometry line;
  line.curve = ViewRepCurveLine{1, {0, 0, 0}, {1, 0, 0}};
  ViewRepGeometry arc;
  arc.curve = ViewRepCurveArc{};
  a.geometry = {line, arc};
  ViewRep b = a;
  // The line and the arc trade places, so both lists hold equal entries and only their order
  // differs.
  std::swap(b.geometry[0], b.geometry[1]);
  EXPECT_NE(a, b);
  EXPECT_TRUE(StubObject::make(StubObjectKind::ViewRep).has_value());
}

}  // namespace
}  // namespace dwgforge
