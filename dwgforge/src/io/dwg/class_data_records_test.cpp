// The small class-data objects (backgrounds, layer filter, camera paths, map image,
// device properties, command-history records, light list, sun study, point-cloud
// colour map, coordination model, partial viewing index, context data manager, data
// link, the small view-representation records): each body in each version, and a
// drawing holding one of each through DWG and DXF.
#include "io/dwg/class_data_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/dictionary.h"
#include "objects/stub_data.h"
#include "objects/stub_render.h"

namespace dwgforge::io::dwg {
namespace {

StubObject stub(StubObjectKind kind, StubObjectData data) {
  StubObject s;
  s.kind = kind;
  s.data = std::move(data);
  return s;
}

// One record of every kind, with values off their defaults; references name 0x1F.
std::vector<StubObject> one_of_each() {
  // These lists fill the records by position, so they follow the order of the members in the
  // structs; a member put in between moves every value after it.
  ImageBackground image{2, "C:\\sky.png", true, false, true, {0.25, -1.5}, {2, 3}};
  GradientBackground gradient{1, 0xC2FF0000, 0xC200FF00, 0xC20000FF, 0.3, 0.7, 1.25};
  GroundPlaneBackground ground{1, 1, 2, 3, 4, 5, 6};
  RapidRtRenderEnvironment ibl{1, true, "studio.hdr", 0.5, true, 0x1F};
  MotionPath motion{1, 0x1F, 0x1F, 0x1F, 30, 24, true};
  GeoMapImage map{1, {1e6, 2e6, 3.5}, {640, 480}, 3, true, 50, 60, 70};
  // The first 64-bit value is 2 to the power 32, so a reader that kept only the low half would
  // give 0.
  TvDeviceProperties device{7, 4, 1, 0x100000000ull, 2, 3, 5, 0.5, 1.5};
  SunStudy study;
  study.class_version = 3;
  study.setup_name = "Study";
  study.output_type = 0;
  study.use_subset = true;
  study.sheet_set_name = "Sheets";
  study.dates = {{2459000, 43200000}, {2459001, 0}};
  // Set so that the optional range values are stored; output_type 0 does the same for the sheet
  // set fields.
  study.select_range_of_dates = true;
  study.range_start_time = 6;
  study.range_end_time = 18;
  study.range_interval = 2;
  study.hours = {true, false, true};
  study.shade_plot_type = 1;
  study.step_count = 4;
  study.spacing = 0.25;
  study.label_viewports = true;
  study.page_setup_wizard = study.view = study.visual_style = study.text_style = 0x1F;
  SunStudy to_file = study;  // no sheet set: its three fields are not stored
  to_file.output_type = 1;
  to_file.use_subset = false;
  to_file.sheet_set_name.clear();
  to_file.select_range_of_dates = false;
  // Zeroed because the range is not stored without its bit: left at 6, 18 and 2 they would come
  // back as 0 and the comparison would fail.
  to_file.range_start_time = to_file.range_end_time = to_file.range_interval = 0;
  // One ramp with two entries, one with none and one with an empty name, so that empty lists and
  // texts are met between filled ones.
  PointCloudColorMap colors{1, "Spectrum", "Red", "Classes",
                            {{"Spectrum", 1, {{0xC2FF0000, true}, {0xC20000FF, false}}, "end"}},
                            {{"Classes", 2, {}, ""}, {"", 0, {{7, true}}, "x"}}};
  NavisworksModelDef model{2, "C:\\site.nwd", true, {-1, -2, -3}, {4, 5, 6}, true};
  PartialViewingIndex index{true, {{{0, 0, 0}, {1, 1, 1}, 0x1F}, {{-5, 2, 0}, {3, 4, 5}, 0x1F}}};
  // The second sub-manager has no entries, so an empty inner list is covered at the end of the
  // outer one.
  ContextDataManager contexts{0x1F, {{0x1F, {{0x1F, "1:1"}, {0x1F, "1:50"}}}, {0x1F, {}}}};
  DataLink link;
  link.data_adapter = "AcExcel";
  link.description = "Prices";
  link.connection_string = "prices.xlsx!Sheet1";
  link.option = 2;
  link.update_option = 1179649;
  link.update_year = 2024;
  link.update_millisecond = 999;
  link.path_option = 1;
  link.link_value2 = 3;
  link.update_status = "ok";
  link.custom_data = {{0x1F, "ACEXCEL_UPDATEOPTIONS"}, {0x1F, ""}};
  link.data_owner = 0x1F;
  ViewRepOrientation orientation{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}};
  ViewRepModelSpaceSource source;
  source.flag = true;
  source.values = {1, 2, 3, 4, 5, 6};
  // Indices 0, 5, 10 and 15, the diagonal, get 1; the others get an eighth of their index, 1
  // giving 0.125 and 14 giving 1.75. The off-diagonal values all differ, so writing and reading
  // them in different orders would show.
  for (std::size_t i = 0; i < 16; ++i) source.transform[i] = i % 5 == 0 ? 1.0 : 0.125 * static_cast<double>(i);
  source.value_a = 7;
  source.reference = source.pointer_a = source.pointer_b = source.owner = 0x1F;
  source.short_b = 3;
  // Eight different bytes, so a byte order that differs between writing and reading cannot pass.
  source.raw_value = 0x0123456789ABCDEFull;
  source.wide_value = 0xFFFFFFFF00000001ull;
  // Two kinds appear twice: the partial viewing index with entries and empty, the sun study with
  // and without its optional fields. The three command-history kinds hold the same type, with
  // versions 1, 2 and 3.
  return {stub(StubObjectKind::ViewRepModelSpaceSource, source),
          stub(StubObjectKind::ViewRepSourceMgr, ViewRepSourceManager{true, 0x1F, 9}),
          stub(StubObjectKind::ViewRepStandard, ViewRepStandard{{1, 2, 3, 4, 5, 6}}),
          stub(StubObjectKind::ViewRepOrientationDef, ViewRepOrientationDef{}),
          stub(StubObjectKind::ViewRepOrientation, orientation),
          stub(StubObjectKind::ViewRepSectionDefinition, ViewRepSectionDefinition{1, 2.5, 3, 4}),
          stub(StubObjectKind::SyModelSpaceViewSelSet, ModelSpaceViewSelectionSet{1, {0x1F, 0x1F}}),
          stub(StubObjectKind::DataLink, link), stub(StubObjectKind::PointCloudColorMap, colors), stub(StubObjectKind::NavisworksModelDef, model),
          stub(StubObjectKind::PartialViewingIndex, index),
          stub(StubObjectKind::PartialViewingIndex, PartialViewingIndex{}),
          stub(StubObjectKind::ContextDataManager, contexts),
          stub(StubObjectKind::SunStudy, study), stub(StubObjectKind::SunStudy, to_file),
          stub(StubObjectKind::LightList, LightList{1, {{0x1F, "Spot 1"}, {0x1F, ""}}}),
          stub(StubObjectKind::SolidBackground, SolidBackground{1, 0xC2102030}),
          stub(StubObjectKind::SkylightBackground, SkylightBackground{1, 0x1F}),
          stub(StubObjectKind::ImageBackground, image),
          stub(StubObjectKind::GradientBackground, gradient),
          stub(StubObjectKind::GroundPlaneBackground, ground),
          stub(StubObjectKind::RapidRtRenderEnvironment, ibl),
          stub(StubObjectKind::LayerFilter, LayerFilter{{"WALLS", "", "Ébauche"}}),
          stub(StubObjectKind::MotionPath, motion),
          stub(StubObjectKind::CurvePath, CurvePath{1, 0x1F}),
          stub(StubObjectKind::PointPath, PointPath{1, {1, -2, 3}}),
          stub(StubObjectKind::GeoMapImage, map),
          stub(StubObjectKind::TvDeviceProperties, device),
          stub(StubObjectKind::AcmeCommandHistory, AcmeClassVersion{1}),
          stub(StubObjectKind::AcmeScope, AcmeClassVersion{2}),
          stub(StubObjectKind::AcmeStateMgr, AcmeClassVersion{3})};
}

// Every body reads back whole, with every bit of it consumed; both names of a kind
// that has two select it; a layer filter whose count the record cannot hold fails the
// stream instead of reading on.
TEST(DwgClassDataRecords, BodiesReadBackInEveryVersion) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (const StubObject& s : one_of_each()) {
      testing::SplitStreams streams(v);
      // The mapping returns each handle as it is, so references must come back as the 0x1F they
      // went in with.
      write_class_data_record_body(streams.data, streams.handles, s, [](Handle h) { return h; });
      streams.read();
      ObjectBody in{*streams.d, *streams.h, v, 0x40};
      const StubObject back = read_class_data_record(in, s.kind);
      const std::string what = std::string(dwg_version_code(v)) + " " + std::string(class_data_record_class(s.kind));
      EXPECT_FALSE(streams.d->failed() || streams.h->failed()) << what;
      // Equal values alone would miss a last field that was skipped while it held its default; the
      // bit position shows it.
      EXPECT_EQ(streams.d->position(), streams.data_bits) << what;
      EXPECT_EQ(back.data, s.data) << what;
    }
  }
  // The second names of two kinds, which lead to the kind although writing goes by the first.
  EXPECT_EQ(class_data_record_kind("IBL_BACKGROUND"), StubObjectKind::RapidRtRenderEnvironment);
  EXPECT_EQ(class_data_record_kind("CURVEPATH"), StubObjectKind::CurvePath);
  EXPECT_EQ(class_data_record_class(StubObjectKind::RapidRtRenderEnvironment), "AcDbIBLBackground");
  // A sun has no row in the table; the last test meets it as an object held in pairs.
  EXPECT_FALSE(class_data_record_kind("SUN").has_value());
  testing::SplitStreams cut(DwgVersion::AC1018);
  // A count of 1000000 followed by a single text: the list is refused from its count.
  cut.data.write_bit_long(1000000);
  cut.data.write_text("only");
  cut.read();
  ObjectBody in{*cut.d, *cut.h, DwgVersion::AC1018, 0x40};
  const StubObject filter = read_class_data_record(in, StubObjectKind::LayerFilter);
  EXPECT_TRUE(cut.d->failed());
  // Even the one text that is there is not kept, which tells a refused count from a list read
  // until the data ran out.
  EXPECT_TRUE(std::get<LayerFilter>(filter.data).layer_names.empty());
}

// A sun study reads at most 10,000 dates; a light list whose count is negative as a signed number reads no lights and still
// gives its record.
TEST(DwgClassDataRecords, SunStudyDateCapAndNegativeLightCount) {
  SunStudy study;
  study.output_type = 1;
  // Three dates past the limit, each derived from its index so that the last one kept can be told:
  // index 9999 gives day 2468999 and 9999000 milliseconds.
  for (std::uint32_t i = 0; i < 10003; ++i) study.dates.push_back({2459000 + i, 1000 * i});
  testing::SplitStreams many(DwgVersion::AC1032);
  write_class_data_record_body(many.data, many.handles, stub(StubObjectKind::SunStudy, study), [](Handle h) { return h; });
  many.read();
  ObjectBody in{*many.d, *many.h, DwgVersion::AC1032, 0x40};
  const StubObject back = read_class_data_record(in, StubObjectKind::SunStudy);
  const auto& dates = std::get<SunStudy>(back.data).dates;
  ASSERT_EQ(dates.size(), 10000u);
  EXPECT_EQ(dates.back(), (SunStudyDate{2459000 + 9999, 9999000}));

  testing::SplitStreams negative(DwgVersion::AC1018);
  negative.data.write_bit_long(1);
  // One whole light follows the count of -1 in both streams, so an empty result comes from the
  // count and not from missing data.
  negative.data.write_bit_long(-1);
  negative.handles.write_handle(5, 0x1F);
  negative.data.write_text("Spot");
  negative.read();
  ObjectBody lights_in{*negative.d, *negative.h, DwgVersion::AC1018, 0x40};
  const StubObject lights = read_class_data_record(lights_in, StubObjectKind::LightList);
  EXPECT_EQ(lights.kind, StubObjectKind::LightList);
  EXPECT_EQ(std::get<LightList>(lights.data).class_version, 1u);
  EXPECT_TRUE(std::get<LightList>(lights.data).lights.empty());
}

// A drawing (libredwg's example_2018.dwg) given one object of each kind under a
// dictionary of its own: a DWG of 2018 and of 2004 keeps them all with their values
// (the references name the drawing's first layer), and a DXF written from that DWG
// holds every record.
TEST(DwgClassDataRecords, DrawingKeepsThemThroughDwgAndDxf) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/example_2018.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  const std::optional<Handle> own = testing::add_test_dictionary(*doc, "LUMETRA_TEST");
  ASSERT_TRUE(own);
  // References have to name a record that gets written to come back unchanged, so the first layer
  // takes the place of the fixed 0x1F.
  const Handle layer = doc->layers.begin()->record.handle;
  std::vector<StubObject> stubs = one_of_each();
  // Changed in place by reference: the same stubs, with their new handles and references, are the
  // expected values later.
  for (StubObject& s : stubs) {
    s.handle = doc->allocate_handle();
    s.owner_handle = *own;
    // Each condition asks whether the record type has the member, so a type without it is compiled
    // past and no kind has to be named.
    std::visit([&](auto& x) {
      if constexpr (requires { x.sun; }) x.sun = layer;
      if constexpr (requires { x.background; }) x.background = layer;
      if constexpr (requires { x.curve; }) x.curve = layer;
      if constexpr (requires { x.camera_path; }) x.camera_path = x.target_path = x.view_table = layer;
      if constexpr (requires { x.page_setup_wizard; }) x.page_setup_wizard = x.view = x.visual_style = x.text_style = layer;
      if constexpr (requires { x.lights; }) for (auto& e : x.lights) e.light = layer;
      // has_entities picks out the partial viewing index, since `entries` is a member name other
      // structs use too.
      if constexpr (requires { x.has_entities; }) for (auto& e : x.entries) e.object = layer;
      if constexpr (requires { x.entities; }) for (auto& h : x.entities) h = layer;
      if constexpr (requires { x.source; }) x.source = layer;
      if constexpr (requires { x.pointer_a; }) x.reference = x.pointer_a = x.pointer_b = x.owner = layer;
      if constexpr (requires { x.custom_data; }) {
        x.data_owner = layer;
        for (auto& e : x.custom_data) e.first = layer;
      }
      if constexpr (requires { x.sub_managers; }) {
        x.context_object = layer;
        for (auto& g : x.sub_managers) {
          g.handle = layer;
          for (auto& e : g.entries) e.item = layer;
        }
      }
    }, s.data);
    // The key is built from the handle, so two objects of one kind do not share an entry.
    doc->object_mut(*own)->get_if<Dictionary>()->entries.emplace_back("E" + handle_hex(s.handle), s.handle);
    doc->set_object(s.handle, CadObject(s));
  }
  // Each version is written from the drawing in memory, not from the file the other version gave.
  for (DwgVersion v : {DwgVersion::AC1032, DwgVersion::AC1018}) {
    const std::string what(dwg_version_code(v));
    std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << what;
    for (const StubObject& s : stubs) {
      // Looked up by the handle given above, so a record that is renumbered on the way counts as
      // missing.
      const CadObject* o = back->object(s.handle);
      const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
      ASSERT_NE(st, nullptr) << what << " " << stub_objects::stub_dxf_name(s.kind);
      EXPECT_EQ(st->kind, s.kind) << what;
      EXPECT_EQ(st->data, s.data) << what << " " << stub_objects::stub_dxf_name(s.kind);
      EXPECT_EQ(st->owner_handle, *own) << what;
    }
    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto dxf = io::dxf::write_dxf_bytes(*back, options);
    ASSERT_EQ(dxf.index(), 0u) << what;
    const std::string& text = std::get<std::string>(dxf);
    for (const StubObject& s : stubs) {
      // Name and handle are matched as one run of lines, the code padded to three columns, so each
      // object is found by itself even when its kind occurs twice.
      const std::string record = "  0\r\n" + std::string(stub_objects::stub_dxf_name(s.kind)) + "\r\n  5\r\n" + handle_hex(s.handle) + "\r\n";
      EXPECT_NE(text.find(record), std::string::npos) << what << " " << record;
    }
  }
}

// Stub records whose data end early, under a class name of any case: each stays in
// the drawing as its kind with the fields read before the cut and zero after it
// (a map image in its typed record, a sun in its pairs), and the load log says where
// its data ended.
TEST(DwgClassDataRecords, RecordsCutShortKeepTheirKind) {
  // One cut body per way of holding the result: `data` writes what there is of the body and
  // `check` looks at the object it became.
  struct Case {
    const char* class_name;
    const char* cpp_name;
    std::function<void(BitWriter&)> data;
    std::function<void(const CadObject&)> check;
  };
  const Case cases[] = {
      {"GeoMapImage", "AcDbGeomapImage",
       [](BitWriter& w) {
         w.write_bit_long(3);  // class version
         w.write_raw_double(12.5);  // the position's x, then nothing
       },
       [](const CadObject& o) {
         const auto* kept = o.get_if<StubObject>();
         ASSERT_NE(kept, nullptr);
         EXPECT_EQ(kept->kind, StubObjectKind::GeoMapImage);
         EXPECT_EQ(kept->owner_handle, Handle{0x0C});
         const auto* image = std::get_if<GeoMapImage>(&kept->data);
         ASSERT_NE(image, nullptr);
         EXPECT_EQ(image->class_version, 3u);
         EXPECT_EQ(image->position.x, 12.5);
         // The last field of the layout, well past the cut, has its zero.
         EXPECT_EQ(image->fade, 0);
       }},
      {"sun", "AcDbSun",
       [](BitWriter& w) {
         w.write_bit_long(2);  // class version
         w.write_bit(true);    // on, then nothing
       },
       [](const CadObject& o) {
         const auto* kept = o.get_if<UnknownObject>();
         ASSERT_NE(kept, nullptr);
         EXPECT_EQ(kept->dxf_name, "SUN");
         EXPECT_EQ(kept->owner_handle, Handle{0x0C});
         ASSERT_TRUE(kept->raw_dxf_codes);
         const auto& pairs = *kept->raw_dxf_codes;
         // Class mark, version and the on bit must stand next to each other in this order; other
         // pairs may come before or after.
         const std::vector<std::pair<std::int32_t, std::string>> head = {{100, "AcDbSun"}, {90, "2"}, {290, "1"}};
         const auto at = std::search(pairs.begin(), pairs.end(), head.begin(), head.end());
         EXPECT_NE(at, pairs.end());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    CadDocument doc;
    NotificationLog log;
    // A cut record is not counted as failed: it is loaded, and the log tells of the cut.
    EXPECT_EQ(testing::read_class_500_object(c.class_name, c.cpp_name, c.data, doc, log).failed, 0u);
    ASSERT_NE(doc.object(0x2A), nullptr);
    c.check(*doc.object(0x2A));
    // The text stops before the bit number, so the test does not fix where the cut was noticed.
    EXPECT_TRUE(testing::log_tells(log, "Truncated DWG stream at bit "));
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
