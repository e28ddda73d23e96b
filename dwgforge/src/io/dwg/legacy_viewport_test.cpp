#include "io/dwg/legacy_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/dwg/record_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using MviewKind = ExtendedDataKind;
using MviewValue = ExtendedDataValue;

// An MVIEW group as R14 writes it: version, view, snap, grid, then the frozen layers.
std::vector<MviewValue> mview(std::int16_t version, std::int16_t view_mode, std::vector<std::string> frozen) {
  std::vector<MviewValue> g = {MviewValue::string(MviewKind::String, "MVIEW"), MviewValue::string(MviewKind::ControlString, "{"), MviewValue::int16(version),
                      MviewValue::vector(MviewKind::Point3D, {1, 2, 3}), MviewValue::vector(MviewKind::Point3D, {0, 0, 1}),
                      MviewValue::number(MviewKind::Real, 90.0), MviewValue::number(MviewKind::Real, 228.5), MviewValue::number(MviewKind::Real, 133.0),
                      MviewValue::number(MviewKind::Real, 101.5), MviewValue::number(MviewKind::Real, 50.0), MviewValue::number(MviewKind::Real, 0.5),
                      MviewValue::number(MviewKind::Real, 0.25), MviewValue::int16(view_mode), MviewValue::int16(1000), MviewValue::int16(1), MviewValue::int16(3),
                      MviewValue::int16(1), MviewValue::int16(0), MviewValue::int16(1), MviewValue::int16(2), MviewValue::number(MviewKind::Real, 45.0),
                      MviewValue::number(MviewKind::Real, 4.0), MviewValue::number(MviewKind::Real, 5.0), MviewValue::number(MviewKind::Real, 10.0),
                      MviewValue::number(MviewKind::Real, 11.0), MviewValue::number(MviewKind::Real, 12.0), MviewValue::number(MviewKind::Real, 13.0),
                      MviewValue::int16(1), MviewValue::string(MviewKind::ControlString, "{")};
  for (const std::string& name : frozen) g.push_back(MviewValue::string(MviewKind::LayerName, name));
  g.push_back(MviewValue::string(MviewKind::ControlString, "}"));
  g.push_back(MviewValue::string(MviewKind::ControlString, "}"));
  return g;
}

Viewport converted(const std::vector<ExtendedDataRecord>& records, bool* taken = nullptr) {
  Viewport v;
  v.status.off = true;
  ExtendedData data;
  data.records = records;
  const std::unordered_map<std::string, Handle> layers = {{"WALLS", 0x2A}, {"DOORS", 0x2B}};
  const bool t = legacy_viewport::take_mview_group(v, data, layers);
  if (taken != nullptr) *taken = t;
  return v;
}

TEST(LegacyViewport, MviewGroupGivesTheViewSnapGridAndFrozenLayers) {
  bool taken = false;
  const Viewport v = converted({{"ACAD", mview(16, 1, {"walls", "Missing", "DOORS"})}}, &taken);
  ASSERT_TRUE(taken);
  EXPECT_EQ(v.view_target, (Vector3{1, 2, 3}));
  EXPECT_EQ(v.view_direction, (Vector3{0, 0, 1}));
  EXPECT_DOUBLE_EQ(v.view_height, 228.5);
  EXPECT_EQ(v.view_center, (Vector3{133.0, 101.5, 0}));
  EXPECT_DOUBLE_EQ(v.lens_length, 50.0);
  EXPECT_DOUBLE_EQ(v.front_clip_z, 0.5);
  EXPECT_DOUBLE_EQ(v.back_clip_z, 0.25);
  EXPECT_NEAR(v.twist_angle, 3.141592653589793 / 2, 1e-12);
  EXPECT_NEAR(v.snap_angle, 3.141592653589793 / 4, 1e-12);
  EXPECT_EQ(v.circle_sides, 1000);
  EXPECT_TRUE(v.ucs_icon_visible);
  EXPECT_TRUE(v.ucs_at_origin);
  EXPECT_EQ(v.snap_base, (Vector3{4, 5, 0}));
  EXPECT_EQ(v.snap_spacing, (Vector3{10, 11, 0}));
  EXPECT_EQ(v.grid_spacing, (Vector3{12, 13, 0}));
  // View mode 1 is the perspective bit; the group always switches the viewport on.
  EXPECT_TRUE(v.status.perspective);
  EXPECT_TRUE(v.status.is_on);
  EXPECT_FALSE(v.status.off);
  EXPECT_FALSE(v.status.non_rectangular_clipping);
  EXPECT_FALSE(v.status.front_clipping);
  EXPECT_TRUE(v.status.fast_zoom);
  EXPECT_TRUE(v.status.snap_on);
  EXPECT_FALSE(v.status.grid_on);
  EXPECT_TRUE(v.status.isometric_snap);
  EXPECT_FALSE(v.status.iso_pair_top);
  EXPECT_TRUE(v.status.iso_pair_right);
  EXPECT_TRUE(v.status.hide_plot);
  EXPECT_EQ(v.frozen_layers, (std::vector<Handle>{0x2A, 0x2B}));
}

TEST(LegacyViewport, OnlyAWholeGroupOfVersion16InTheFirstAcadRecordIsTaken) {
  struct Case {
    const char* what;
    std::vector<ExtendedDataRecord> records;
    bool taken;
  };
  std::vector<MviewValue> no_group = {MviewValue::string(MviewKind::String, "OTHER")};
  std::vector<MviewValue> cut = mview(16, 0, {});
  cut.pop_back();  // no closing brace
  std::vector<MviewValue> cut_then_whole = cut;
  for (const MviewValue& v : mview(16, 0, {})) cut_then_whole.push_back(v);
  std::vector<MviewValue> wrong_kind = mview(16, 0, {});
  wrong_kind[6] = MviewValue::int16(5);  // view height not a real
  const Case cases[] = {
      {"no frozen layers: 30 values", {{"ACAD", mview(16, 0, {})}}, true},
      {"application name in other letters", {{"AcAd", mview(16, 0, {})}}, true},
      {"version 15", {{"ACAD", mview(15, 0, {})}}, false},
      {"group not closed", {{"ACAD", cut}}, false},
      {"a group not closed, then a whole one", {{"ACAD", cut_then_whole}}, true},
      {"a value of another kind", {{"ACAD", wrong_kind}}, false},
      {"first ACAD record has no group", {{"ACAD", no_group}, {"ACAD", mview(16, 0, {})}}, false},
      {"other application first", {{"OTHER", no_group}, {"ACAD", mview(16, 0, {})}}, true},
      {"no ACAD record", {{"ACADX", mview(16, 0, {})}}, false},
  };
  for (const Case& c : cases) {
    bool taken = false;
    const Viewport v = converted(c.records, &taken);
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_EQ(v.view_height, c.taken ? 228.5 : 0.0) << c.what;
  }
  // A negative view mode also marks a clipping boundary.
  EXPECT_TRUE(converted({{"ACAD", mview(16, -1, {})}}).status.non_rectangular_clipping);
}

TEST(LegacyViewport, HeaderTableGivesNumberAndOnFlag) {
  SymbolTable<VxRecord> table;
  table.insert_keeping_duplicates(VxRecord{"", 0x60, 0, 0x90, true});
  table.insert_keeping_duplicates(VxRecord{"", 0x61, 0, 0x91, false});
  table.insert_keeping_duplicates(VxRecord{"", 0x62, 0, 0x92, true});
  // 0x70 names no record; 0x62 is listed before 0x60.
  const auto places = legacy_viewport::header_places({0x62, 0x70, 0x60, 0x61}, table);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places.at(0x92).number, 0);
  EXPECT_EQ(places.at(0x90).number, 2);
  EXPECT_EQ(places.at(0x91).number, 3);
  Viewport v;
  legacy_viewport::finish(v, 0x91, places, {});
  EXPECT_EQ(v.id, 3);
  EXPECT_FALSE(v.status.is_on);
  Viewport w;
  legacy_viewport::finish(w, 0x92, places, {});
  EXPECT_EQ(w.id, 0);
  EXPECT_TRUE(w.status.is_on);
}

// libredwg's R13 and R14 example drawings and their DXF exports (data/dwg/SOURCES.md):
// the paper-space viewport 0x88 of both stands in the DXF with these values.
TEST(LegacyViewport, RealR13AndR14ViewportsTakeTheirView) {
  for (const char* name : {"example_r13", "example_r14"}) {
    LUMETRA_REQUIRE_SHARED(file, std::string("data/dwg/libredwg/") + name + ".dwg");
    const std::optional<CadDocument> doc = testing::read_dwg_file(file);
    ASSERT_TRUE(doc) << name;
    const Entity* e = doc->entity(0x88);
    ASSERT_NE(e, nullptr) << name;
    const Viewport* v = e->get_if<Viewport>();
    ASSERT_NE(v, nullptr) << name;
    EXPECT_NEAR(v->view_height, 228.4221935424805, 1e-9) << name;
    EXPECT_NEAR(v->view_center.x, 133.3499908447266, 1e-9) << name;
    EXPECT_NEAR(v->view_center.y, 101.5999970436096, 1e-9) << name;
    EXPECT_EQ(v->view_direction, (Vector3{0, 0, 1})) << name;
    EXPECT_DOUBLE_EQ(v->lens_length, 50.0) << name;
    EXPECT_EQ(v->circle_sides, 1000) << name;
    EXPECT_EQ(v->grid_spacing, (Vector3{10, 10, 0})) << name;
    EXPECT_EQ(v->snap_spacing, (Vector3{10, 10, 0})) << name;
    EXPECT_TRUE(v->status.is_on) << name;
    EXPECT_EQ(v->id, 1) << name;
    // Its viewport entity header is in the header table.
    bool listed = false;
    for (const auto& e : doc->vx_table) listed = listed || (e.record.viewport_entity_handle == 0x88 && e.record.on);
    EXPECT_TRUE(listed) << name;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
