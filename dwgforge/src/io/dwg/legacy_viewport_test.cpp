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

// The values of a drawing's first "ACAD" record of the viewport, or none.
const std::vector<MviewValue>* acad_values(const ExtendedData& data) {
  for (const ExtendedDataRecord& r : data.records) {
    if (eq_ignore_ascii_case(r.application_name, "ACAD")) return &r.values;
  }
  return nullptr;
}

// Two value lists alike: the same kinds and texts, integers and points, reals to a
// millionth of a degree (the group keeps its angles in degrees).
void expect_same_values(const std::vector<MviewValue>& got, const std::vector<MviewValue>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(what + ", value " + std::to_string(i));
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].integer, want[i].integer);
    EXPECT_NEAR(got[i].real, want[i].real, 1e-6);
    EXPECT_NEAR(lumetra::base::Length(got[i].point - want[i].point), 0.0, 1e-9);
  }
}

// The group made from a viewport: version 16, the angles in degrees, the view mode of
// its status, the UCS icon of its own flags, the isopair, and the names of the frozen
// layers the table holds, in table order.
TEST(LegacyViewport, GroupIsMadeFromTheViewport) {
  SymbolTable<LayerRecord> layers;
  for (const auto& [name, handle] : {std::pair{"0", Handle{0x10}}, std::pair{"Walls", Handle{0x2A}}, std::pair{"Doors", Handle{0x2B}}}) {
    LayerRecord l;
    l.name = name;
    l.handle = handle;
    layers.insert(l);
  }
  Viewport v;
  v.view_target = {1, 2, 3};
  v.view_direction = {0, 0, 1};
  v.twist_angle = 3.141592653589793 / 2;
  v.snap_angle = 3.141592653589793 / 4;
  v.view_height = 228.5;
  v.view_center = {133.0, 101.5, 0};
  v.lens_length = 50.0;
  v.front_clip_z = 0.5;
  v.back_clip_z = 0.25;
  v.circle_sides = 1000;
  v.status.perspective = true;
  v.status.fast_zoom = true;
  v.status.snap_on = true;
  v.status.isometric_snap = true;
  v.status.iso_pair_top = true;
  v.status.iso_pair_right = true;
  v.status.hide_plot = true;
  v.status.ucs_icon_visible = false;  // the group takes the viewport's own flags
  v.ucs_icon_visible = true;
  v.ucs_at_origin = true;
  v.snap_base = {4, 5, 0};
  v.snap_spacing = {10, 11, 0};
  v.grid_spacing = {12, 13, 0};
  v.frozen_layers = {0x2B, 0x99, 0x2A};  // 0x99 names no layer
  ExtendedData data;
  legacy_viewport::put_mview_group(data, v, layers);
  ASSERT_EQ(data.records.size(), 1u);
  EXPECT_EQ(data.records[0].application_name, "ACAD");
  expect_same_values(data.records[0].values, mview(16, 1, {"Walls", "Doors"}), "made");
  // Our reader takes the same view back from it.
  bool taken = false;
  const Viewport back = converted(data.records, &taken);
  ASSERT_TRUE(taken);
  EXPECT_NEAR(back.twist_angle, v.twist_angle, 1e-12);
  EXPECT_EQ(back.view_center, v.view_center);
  EXPECT_EQ(back.frozen_layers, (std::vector<Handle>{0x2A, 0x2B}));
}

// The group goes in place of the first whole MVIEW group of the first "ACAD" record,
// keeping that record's spelling and its other values; a group left open is not
// replaced, and without a whole one the group follows the values.
TEST(LegacyViewport, GroupReplacesTheFirstWholeGroupOfTheAcadRecord) {
  const SymbolTable<LayerRecord> layers;
  Viewport v;
  v.view_height = 42.0;
  const std::vector<MviewValue> made = legacy_viewport::mview_group_of(v, layers);
  const MviewValue before = MviewValue::string(MviewKind::String, "BEFORE");
  const MviewValue after = MviewValue::int16(7);
  std::vector<MviewValue> old_group = mview(16, 0, {"Walls"});
  std::vector<MviewValue> open_group = mview(16, 0, {});
  open_group.pop_back();
  struct Case {
    const char* what;
    std::vector<ExtendedDataRecord> records;
    std::vector<ExtendedDataRecord> want;
  };
  auto join = [](std::initializer_list<std::vector<MviewValue>> parts) {
    std::vector<MviewValue> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"no record", {}, {{"ACAD", made}}},
      {"other application only", {{"OTHER", {before}}}, {{"OTHER", {before}}, {"ACAD", made}}},
      {"earlier group between other values, a second group after",
       {{"acad", join({{before}, old_group, {after}, old_group})}},
       {{"acad", join({{before}, made, {after}, old_group})}}},
      {"group left open", {{"ACAD", join({{before}, open_group})}}, {{"ACAD", join({{before}, open_group, made})}}},
      {"only the first ACAD record", {{"Acad", {before}}, {"ACAD", old_group}},
       {{"Acad", join({{before}, made})}, {"ACAD", old_group}}},
  };
  for (const Case& c : cases) {
    ExtendedData data;
    data.records = c.records;
    legacy_viewport::put_mview_group(data, v, layers);
    ASSERT_EQ(data.records.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(data.records[i].application_name, c.want[i].application_name) << c.what;
      expect_same_values(data.records[i].values, c.want[i].values, c.what);
    }
  }
}

// The group made again from each viewport that libredwg's R14 example drawing holds
// (data/dwg/SOURCES.md) is the group the file holds, value for value.
TEST(LegacyViewport, GroupMadeAgainFromARealR14ViewportIsTheFilesGroup) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/example_r14.dwg");
  const std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  int compared = 0;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    const Viewport* v = doc->entity_at(i).get_if<Viewport>();
    if (v == nullptr) continue;
    const std::vector<MviewValue>* held = acad_values(v->common.extras().extended_data);
    if (held == nullptr || !legacy_viewport::find_mview_group(*held)) continue;
    ExtendedData made = v->common.extras().extended_data;
    legacy_viewport::put_mview_group(made, *v, doc->layers);
    expect_same_values(*acad_values(made), *held, "viewport " + std::to_string(v->common.handle));
    ++compared;
  }
  EXPECT_GT(compared, 0);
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

namespace dwgforge::io::dwg {
namespace {

// The lookup takes "MVIEW" (exact case) followed by "{" up to its matching "}", over
// nested braces; a group left open lets a later whole group be found.
TEST(LegacyViewport, MviewGroupLookup) {
  using Span = std::optional<std::pair<std::size_t, std::size_t>>;
  const MviewValue mv = MviewValue::string(MviewKind::String, "MVIEW");
  const MviewValue lower = MviewValue::string(MviewKind::String, "mview");
  const MviewValue open = MviewValue::string(MviewKind::ControlString, "{");
  const MviewValue close = MviewValue::string(MviewKind::ControlString, "}");
  const MviewValue one = MviewValue::int16(1), two = MviewValue::int16(2);
  const MviewValue text_brace = MviewValue::string(MviewKind::String, "{");
  struct Case {
    const char* what;
    std::vector<MviewValue> values;
    Span want;
  };
  const Case cases[] = {
      {"at the start", {mv, open, one, two, close}, Span{{0, 5}}},
      {"after three values", {one, two, one, mv, open, one, two, close}, Span{{3, 8}}},
      {"nested braces", {mv, open, open, one, close, close}, Span{{0, 6}}},
      {"lower case", {lower, open, one, close}, std::nullopt},
      {"not followed by a brace", {mv, one, open, close}, std::nullopt},
      {"a text brace is no control string", {mv, text_brace, one, close}, std::nullopt},
      {"left open", {mv, open, one}, std::nullopt},
      {"left open, then a whole group", {mv, open, one, mv, open, two, close}, Span{{3, 7}}},
      {"last value", {one, mv}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy_viewport::find_mview_group(c.values), c.want) << c.what;
}

}  // namespace
}  // namespace dwgforge::io::dwg
