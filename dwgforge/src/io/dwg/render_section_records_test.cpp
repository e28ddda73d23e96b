// Render settings, render environment, global render options, render entries and the
// section manager and settings: each body read back in each version, the class
// version rules of the render-settings forms, and two corpus drawings taken through
// DXF and back to DWG.
#include "io/dwg/render_section_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/stub_render.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using testing::SplitStreams;
using K = StubObjectKind;

// Stands in for the writer's handle mapping and keeps handles as they are, so references can be
// compared directly after a round trip.
Handle same(Handle h) { return h; }

// The class version is 2 so that a shift either way, to 3 or to 1, shows up in the file. The flag
// is the caller's choice because not every form and version stores it.
RenderSettings head(bool predefined) {
  RenderSettings s;
  s.class_version = 2;
  s.name = "Medium";
  s.fog_enabled = true;
  s.backfaces_enabled = true;
  s.environment_image_file = "sky.png";
  s.description = "one pass";
  s.display_index = 3;
  s.has_predefined = predefined;
  return s;
}

// One filled record for each of the eight kinds. Values that a version's body has no room for are
// left at what the reader will give back, so the whole record can be compared after a round trip.
std::vector<StubObject> samples(DwgVersion v) {
  std::vector<StubObject> out;
  auto add = [&](K kind, StubObjectData data) {
    StubObject s = *StubObject::make(kind);
    s.data = std::move(data);
    out.push_back(std::move(s));
  };
  // Before AC1027 the body has no predefined flag, so a true one would read back as false and fail
  // the comparison.
  add(K::RenderSettings, head(v >= DwgVersion::AC1027));
  MentalRayRenderSettings m;
  // The mental ray body does not carry the flag in any version, so it has to be false here.
  m.base = head(false);
  m.mr_class_version = 2;
  // Converts to 4294967294, which checks that a long with its top bit set keeps its full 32 bits.
  m.sampling_min = static_cast<std::uint32_t>(-2);
  m.sampling_max = 1;
  m.sampling_filter_type = 1;
  m.sampling_filter_width = 2.5;
  m.sampling_contrast_alpha = 0.05;
  m.ray_tracing_enabled = true;
  m.ray_trace_depth_max = 5;
  m.gi_sample_radius = 1.25;
  m.photon_trace_depth_max = 7;
  m.fg_radius_state_pixels = true;
  m.fg_sample_radius_max = 1.5;
  m.light_luminance_scale = 1500;
  m.diagnostics_bsp_mode = 1;
  m.mr_description = "scene.mi";
  m.tile_size = 32;
  m.tile_order = 2;
  m.memory_limit = 1048;
  m.diagnostics_samples_mode = true;
  m.energy_multiplier = 0.75;
  add(K::MentalRayRenderSettings, m);
  RapidRtRenderSettings r;
  // The rapid form writes this flag as its last bit in each version, so it can be true throughout.
  r.base = head(true);
  r.rt_class_version = 1;
  r.render_target = 2;
  r.render_level = 5;
  r.render_time = 720;
  r.lighting_model = 1;
  r.filter_type = 3;
  r.filter_width = 3;
  r.filter_height = 2;
  add(K::RapidRtRenderSettings, r);
  RenderEnvironment e;
  e.class_version = 1;
  e.fog_background_enabled = true;
  // Red and blue differ and green stays at its default, so swapped colour bytes would be noticed.
  e.fog_red = 200;
  e.fog_blue = 17;
  e.fog_density_far = 100;
  e.fog_distance_near = 0.5;
  e.environment_image_enabled = true;
  e.environment_image_file = "env.jpg";
  add(K::RenderEnvironment, e);
  RenderGlobal g;
  g.class_version = 2;
  g.procedure = 1;
  g.destination = 1;
  g.save_enabled = true;
  g.save_file = "out.png";
  g.image_width = 1920;
  g.image_height = 1080;
  g.high_info_level = true;
  add(K::RenderGlobal, g);
  RenderEntry n;
  n.class_version = 1;
  n.image_file = "r1.png";
  n.preset_name = "Draft";
  n.view_name = "Front";
  n.width = 640;
  n.height = 480;
  // Sets only the first and the last of the fourteen times, so a missing or misplaced one in
  // between moves a value and shows.
  n.start_year = 2007;
  n.end_millisecond = 999;
  n.render_time = 12.5;
  n.light_count = 4;
  n.display_index = 6;
  add(K::RenderEntry, n);
  SectionManager sm;
  sm.is_live = true;
  sm.sections = {0x2A, 0x2B};
  add(K::SectionManager, sm);
  SectionSettings ss;
  ss.current_type = 2;
  SectionTypeSettings t;
  t.section_type = 2;
  t.generation = 5;
  t.sources = {0x40};
  t.destination_block = 0x41;
  t.destination_file = "cut.dwg";
  SectionGeometrySettings geo;
  geo.geometry_type = 1;
  geo.generation = 2;
  geo.flags = 3;
  geo.color = Color::from_aci(5);
  geo.layer = "CUT";
  geo.linetype = "HIDDEN";
  geo.linetype_scale = 2;
  geo.plot_style = "Normal";
  // An AC1014 body has no line weight, so a 25 would not come back there.
  geo.line_weight = v >= DwgVersion::AC1015 ? 25 : 0;
  geo.face_transparency = 10;
  geo.hatch_pattern_type = 1;
  geo.hatch_pattern = "ANSI31";
  geo.hatch_angle = 0.5;
  geo.hatch_spacing = 1.5;
  geo.hatch_scale = 2.5;
  // Two entries, so the second reads correctly only if the first is consumed to its exact end.
  t.geometry_settings = {geo, geo};
  ss.types = {t};
  add(K::SectionSettings, ss);
  return out;
}

// Every body reads back to the record written, with every bit of it consumed.
TEST(DwgRenderSectionRecords, BodiesReadBackInEveryVersion) {
  // The versions fall on both sides of the layout's thresholds: AC1014 lies below the line
  // weight's AC1015, AC1024 below the shift and flag of AC1027, and AC1032 past the one version
  // where the rapid form is shifted.
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1027,
                       DwgVersion::AC1032}) {
    for (const StubObject& s : samples(v)) {
      const std::string what = std::string(dwg_version_code(v)) + " " + std::string(render_section_record_class(s.kind));
      SplitStreams streams(v);
      write_render_section_record_body(streams.data, streams.handles, v, s, same);
      // Comes after the writing and before the first use of `d` and `h`, which read what the two
      // writers have gathered.
      streams.read();
      ObjectBody in{*streams.d, *streams.h, v};
      const StubObject back = read_render_section_record(in, s.kind);
      EXPECT_FALSE(streams.d->failed() || streams.h->failed()) << what;
      // Comparing records cannot reveal bits left over at the end of the body; the position can.
      EXPECT_EQ(streams.d->position(), streams.data_bits) << what;
      // Only the data is compared, as the body reader does not fill the object's head.
      EXPECT_EQ(back.data, s.data) << what;
    }
  }
  EXPECT_EQ(render_section_record_kind("SECTION_SETTINGS"), K::SectionSettings);
  EXPECT_FALSE(render_section_record_kind("SUN").has_value());
}

// The stored class version against the one in the file: the plain form one higher
// from AC1027 on, with its predefined flag only there; the rapid form one lower in
// AC1027 only. A section settings record with more types than four keeps four, and
// a count beyond the record fails the stream.
TEST(DwgRenderSectionRecords, ClassVersionsAndLimits) {
  // `in_file` is the number expected in the raw body, `stored` the one expected in the record
  // after reading. The samples start from 2, so `stored` is 2 throughout and only `in_file` moves.
  struct Case {
    K kind;
    DwgVersion version;
    std::int32_t in_file;
    std::uint32_t stored;
  };
  // In AC1027 the plain form writes 2 + 1 = 3 and the rapid form 2 - 1 = 1. In AC1032 the mental
  // ray form still writes 3, while the rapid form is back to 2.
  for (const Case& c : {Case{K::RenderSettings, DwgVersion::AC1024, 2, 2}, Case{K::RenderSettings, DwgVersion::AC1027, 3, 2},
                        Case{K::MentalRayRenderSettings, DwgVersion::AC1032, 3, 2},
                        Case{K::RapidRtRenderSettings, DwgVersion::AC1027, 1, 2},
                        Case{K::RapidRtRenderSettings, DwgVersion::AC1032, 2, 2}}) {
    const std::string what = std::string(dwg_version_code(c.version)) + " " + std::string(render_section_record_class(c.kind));
    StubObject s;
    for (StubObject& x : samples(c.version)) {
      if (x.kind == c.kind) s = x;
    }
    SplitStreams streams(c.version);
    write_render_section_record_body(streams.data, streams.handles, c.version, s, same);
    streams.read();
    // The class version is the first value of these bodies, so one raw read reaches it. That read
    // moves the stream on, which is why the full read below uses a second pair.
    EXPECT_EQ(streams.d->read_bitlong(), c.in_file) << what;
    SplitStreams again(c.version);
    write_render_section_record_body(again.data, again.handles, c.version, s, same);
    again.read();
    ObjectBody in{*again.d, *again.h, c.version};
    const StubObject back = read_render_section_record(in, c.kind);
    // The plain form is itself the common head, while the other two hold it in `base`; whichever
    // type came back, the pointer ends at the head.
    const RenderSettings* base = std::get_if<RenderSettings>(&back.data);
    if (const auto* m = std::get_if<MentalRayRenderSettings>(&back.data)) base = &m->base;
    if (const auto* r = std::get_if<RapidRtRenderSettings>(&back.data)) base = &r->base;
    ASSERT_NE(base, nullptr) << what;
    EXPECT_EQ(base->class_version, c.stored) << what;
  }

  const DwgVersion v = DwgVersion::AC1018;
  // Written by hand because the record writer would cut the list to four itself. The body has 1 as
  // its current type and announces six types.
  SplitStreams many(v);
  many.data.write_bit_long(1);
  many.data.write_bit_long(6);
  // Each entry is as short as the layout allows: its type, a generation of 0, no sources, a null
  // destination, an empty file name and no geometry settings. The destination goes into the handle
  // stream, the rest into the data stream.
  for (int i = 0; i < 6; ++i) {
    many.data.write_bit_long(i);
    many.data.write_bit_long(0);
    many.data.write_bit_long(0);
    many.handles.write_handle(4, 0);
    many.data.write_text("");
    many.data.write_bit_long(0);
  }
  many.read();
  ObjectBody in{*many.d, *many.h, v};
  const StubObject read = read_render_section_record(in, K::SectionSettings);
  const auto* settings = std::get_if<SectionSettings>(&read.data);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->types.size(), 4u);
  // The entries are numbered from 0, so a 3 in the fourth place shows that the first four were
  // kept, in order, and that each was read to its proper end.
  EXPECT_EQ(settings->types[3].section_type, 3u);

  // The live flag is followed by a count of 5000 with no section handles behind it.
  SplitStreams cut(v);
  cut.data.write_bit(false);
  cut.data.write_bit_short(5000);
  cut.read();
  ObjectBody short_body{*cut.d, *cut.h, v};
  // The returned record is ignored, since a damaged body is reported through the streams alone.
  read_render_section_record(short_body, K::SectionManager);
  EXPECT_TRUE(cut.d->failed() || cut.h->failed());
}

// A section manager's count has 16 bits: a longer list goes out cut at 32767 sections,
// with the count saying so, and reads back whole as far as it goes.
TEST(DwgRenderSectionRecords, SectionManagerCountHoldsItsSections) {
  const DwgVersion v = DwgVersion::AC1032;
  StubObject s;
  s.kind = K::SectionManager;
  SectionManager m;
  m.is_live = true;
  // Makes one section more than the count can state. Numbering the handles from 1 makes each equal
  // to its place in the list, so the last one kept must be 32767.
  for (Handle h = 1; h <= 32768; ++h) m.sections.push_back(h);
  s.data = m;
  SplitStreams streams(v);
  write_render_section_record_body(streams.data, streams.handles, v, s, same);
  streams.read();
  ObjectBody in{*streams.d, *streams.h, v};
  const StubObject back = read_render_section_record(in, K::SectionManager);
  EXPECT_FALSE(streams.d->failed() || streams.h->failed());
  // Reaching the end of the handle stream shows that the section cut from the count was not
  // written as a handle either. A stray handle would leave bits unread here.
  EXPECT_EQ(streams.h->position(), streams.handle_bits);
  const auto* read = std::get_if<SectionManager>(&back.data);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->sections.size(), 32767u);
  EXPECT_EQ(read->sections.back(), Handle{32767});
}

// The live section of LiveSection1.dwg (shared/data/dwg/SOURCES.md) against its
// companion DXF, saved from the same drawing: each kind of geometry keeps the colour,
// layer, linetype scale, weight and hatch of the DXF (the ANGLE hatch at scale 21).
TEST(DwgRenderSectionRecords, SectionSettingsMatchTheCompanionDxf) {
  LUMETRA_REQUIRE_SHARED(dwg_file, "data/dwg/libredwg/2018/LiveSection1.dwg");
  LUMETRA_REQUIRE_SHARED(dxf_file, "data/dwg/libredwg/2018/LiveSection1.dxf");
  const std::optional<CadDocument> dwg = testing::read_dwg_file(dwg_file);
  const std::optional<CadDocument> dxf = io::dxf::testing::read_corpus_dxf(dxf_file);
  ASSERT_TRUE(dwg.has_value() && dxf.has_value());
  // Gives the first section settings found. A drawing without them gives an empty record, so the
  // check below that the DXF has types is needed; otherwise two empty results would pass as equal.
  auto settings = [](const CadDocument& doc) {
    for (const auto& [h, o] : doc.objects()) {
      const auto* s = o.get_if<StubObject>();
      if (s != nullptr && std::holds_alternative<SectionSettings>(s->data)) return std::get<SectionSettings>(s->data);
    }
    return SectionSettings{};
  };
  const SectionSettings from_dwg = settings(*dwg), from_dxf = settings(*dxf);
  ASSERT_EQ(from_dwg.types.size(), from_dxf.types.size());
  ASSERT_FALSE(from_dxf.types.empty());
  bool angle_pattern = false;
  for (std::size_t t = 0; t < from_dxf.types.size(); ++t) {
    const auto& a = from_dwg.types[t].geometry_settings;
    const auto& b = from_dxf.types[t].geometry_settings;
    // Stops the test on a difference, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t g = 0; g < b.size(); ++g) {
      SCOPED_TRACE(std::to_string(t) + "/" + std::to_string(g));
      EXPECT_EQ(a[g].layer, b[g].layer);
      EXPECT_DOUBLE_EQ(a[g].linetype_scale, b[g].linetype_scale);
      EXPECT_EQ(a[g].hatch_pattern, b[g].hatch_pattern);
      EXPECT_DOUBLE_EQ(a[g].hatch_angle, b[g].hatch_angle);
      EXPECT_DOUBLE_EQ(a[g].hatch_scale, b[g].hatch_scale);
      EXPECT_DOUBLE_EQ(a[g].hatch_spacing, b[g].hatch_spacing);
      // Noted from the DXF side, so the final check proves that the comparison met the one pattern
      // it is meant to cover, rather than only entries with default values.
      angle_pattern = angle_pattern || (b[g].hatch_pattern == "ANGLE" && b[g].hatch_scale == 21.0);
    }
  }
  EXPECT_TRUE(angle_pattern);
}

// The render and section records of two libredwg drawings (shared/data/dwg/SOURCES.md):
// ATMOS-DC22S.dwg (R2007) with its mental ray settings, global options and render
// history, LiveSection1.dwg (R2018) with its live section's manager and settings. Each
// is read as its typed record and comes back the same through DXF and DWG.
TEST(DwgRenderSectionRecords, CorpusRecordsSurviveDxfAndDwg) {
  for (const char* name : {"data/dwg/libredwg/2007/ATMOS-DC22S.dwg", "data/dwg/libredwg/2018/LiveSection1.dwg"}) {
    SCOPED_TRACE(name);
    LUMETRA_REQUIRE_SHARED(file, name);
    std::optional<CadDocument> dwg = testing::read_dwg_file(file);
    ASSERT_TRUE(dwg.has_value());
    // Keeps the objects whose kind has a class name here, which relies on other kinds giving an
    // empty one. Keying by handle lets the records be matched after each conversion, whatever
    // order the document lists them in.
    auto records = [](const CadDocument& doc) {
      std::map<Handle, StubObject> out;
      for (const auto& [h, o] : doc.objects()) {
        const auto* s = o.get_if<StubObject>();
        if (s != nullptr && !render_section_record_class(s->kind).empty()) out[h] = *s;
      }
      return out;
    };
    const std::map<Handle, StubObject> read = records(*dwg);
    std::map<K, int> kinds;
    // A kind that never occurs is counted as 0 when it is looked up below, so its check fails with
    // a plain message.
    for (const auto& [h, s] : read) ++kinds[s.kind];
    if (std::string(name).find("ATMOS") != std::string::npos) {
      EXPECT_GT(kinds[K::MentalRayRenderSettings], 0);
      EXPECT_GT(kinds[K::RenderGlobal], 0);
      EXPECT_GT(kinds[K::RenderEntry], 0);
    } else {
      EXPECT_EQ(kinds[K::SectionManager], 1);
      EXPECT_EQ(kinds[K::SectionSettings], 1);
    }
    auto text = io::dxf::write_dxf_bytes(*dwg, {});
    // The first alternative of the result is the written text; the `std::get` below depends on it.
    ASSERT_EQ(text.index(), 0u);
    CadDocument dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
    // Both versions are written from the document read back from DXF, so a value lost in either
    // format shows up against the first DWG read.
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(dwg_version_code(v));
      const std::optional<CadDocument> back = testing::dwg_written_and_read(dxf, v);
      ASSERT_TRUE(back.has_value());
      const std::map<Handle, StubObject> again = records(*back);
      // With equal counts and each original handle found below, the second set can have no extra
      // records.
      ASSERT_EQ(again.size(), read.size());
      for (const auto& [h, s] : read) {
        ASSERT_EQ(again.count(h), 1u) << std::hex << h;
        EXPECT_EQ(again.at(h).data, s.data) << std::hex << h;
        // The owner is not part of `data`, so it needs its own comparison.
        EXPECT_EQ(again.at(h).owner_handle, s.owner_handle) << std::hex << h;
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
