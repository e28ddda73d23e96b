// The annotation contexts of texts, multiline texts, block references, dimensions,
// multiline attributes, leaders and feature control frames: each kind written as DWG
// and read back the same in every written version, the record layout bit for bit
// where the order is easy to get wrong, and damaged counts refused.
#include "io/dwg/context_data_records.h"

#include <gtest/gtest.h>

#include "io/dwg/annotation_records.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

ContextData simple_context_head(Handle h, ContextDataClass kind) {
  ContextData c;
  c.handle = h;
  c.owner_handle = 0xC;
  c.kind = kind;
  c.version = 3;
  c.is_default = h % 2 == 1;
  c.scale_handle = 0xC;
  return c;
}

MTextContext sample_mtext_context(std::int32_t column_type, bool auto_height, std::vector<double> heights) {
  MTextContext m;
  m.attachment = 5;
  m.insertion_point = {1, 2, 3};
  m.direction = {0, 1, 0};
  m.value_40 = 2.5;
  m.value_41 = 10;
  m.value_42 = 7.25;
  m.value_43 = 3.5;
  m.column_type = column_type;
  if (column_type == 0) return m;
  MTextContextColumns& k = m.columns.emplace();
  k.count = static_cast<std::int32_t>(heights.empty() ? 2 : heights.size());
  k.width = 4.5;
  k.gutter = 0.75;
  k.auto_height = auto_height;
  k.flow_reversed = true;
  k.heights = std::move(heights);
  return m;
}

DimensionContext sample_dimension_context(bool second_point) {
  DimensionContext d;
  d.block_handle = 0xC;
  d.flag_293 = d.flag_298 = d.flag_70 = d.flag_297 = true;
  d.text_point = {12.5, -3};
  d.value_140 = 0.25;
  d.value_280 = 7;
  d.point_a = {1, 2, 3};
  if (second_point) d.point_b = {4, 5, 6};
  return d;
}

MTextAttributeContext sample_attribute_context(bool embedded) {
  MTextAttributeContext a;
  a.text = {4, 180.0, {1, 2}, {3, 4}};  // degrees
  a.is_multiline = embedded;
  if (embedded) {
    a.embedded = EmbeddedMTextContext{2, true, 0xC, sample_mtext_context(2, false, {1.5, 2.5})};
    a.embedded->owner_handle = 0xC;
    a.embedded->reactors = {0xC};
    a.embedded->xdictionary_handle = 0xC;
  }
  return a;
}

// One context of each kind, the multiline text in each column form.
std::vector<ContextData> simple_contexts() {
  std::vector<ContextData> out;
  Handle next = 0x300;
  auto add = [&](ContextDataClass kind, auto part) {
    ContextData c = simple_context_head(next++, kind);
    c.part = std::move(part);
    out.push_back(std::move(c));
  };
  add(ContextDataClass::AnnotationScale, std::monostate{});
  add(ContextDataClass::Generic, std::monostate{});
  add(ContextDataClass::BlockReference, BlockReferenceContext{0.5, {10, 20, 30}, {2, 2, 1}});
  add(ContextDataClass::Text, TextContext{2, 0.75, {5, 6}, {7, 8}});
  add(ContextDataClass::MText, sample_mtext_context(0, false, {}));
  add(ContextDataClass::MText, sample_mtext_context(1, false, {}));
  add(ContextDataClass::MText, sample_mtext_context(2, true, {}));
  add(ContextDataClass::MText, sample_mtext_context(2, false, {3.0, 4.0, 5.5}));
  for (ContextDataClass kind : {ContextDataClass::AlignedDimension, ContextDataClass::AngularDimension,
                                ContextDataClass::RadialDimension}) {
    add(kind, sample_dimension_context(false));
  }
  for (ContextDataClass kind : {ContextDataClass::DiametricDimension, ContextDataClass::LargeRadialDimension,
                                ContextDataClass::OrdinateDimension}) {
    add(kind, sample_dimension_context(true));
  }
  add(ContextDataClass::MTextAttribute, sample_attribute_context(false));
  add(ContextDataClass::MTextAttribute, sample_attribute_context(true));
  add(ContextDataClass::Leader, LeaderContext{{{0, 0, 0}, {5, 5, 0}, {9, 5, 0}}, {1, 0, 0}, true, {0.5, 0, 0}, {0, 1, 0}});
  add(ContextDataClass::Leader, LeaderContext{});
  add(ContextDataClass::Tolerance, ToleranceContext{{3, 4, 0}, {0, 1, 0}});
  return out;
}

TEST(DwgContextDataRecords, EveryKindComesBackTheSame) {
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text({}));
  std::map<Handle, ContextData> want;
  for (const ContextData& c : simple_contexts()) {
    ASSERT_TRUE(context_data_written(c));
    doc.set_object(c.handle, CadObject(c));
    want[c.handle] = c;
  }
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    EXPECT_EQ(io::dxf::testing::objects_of<ContextData>(*back), want);
  }
}

struct WrittenContextBody {
  std::vector<std::uint8_t> data, handles;
};

WrittenContextBody context_body_of(const ContextData& c, DwgVersion v) {
  BitWriter d(v), h(v);
  BlockRecordStreams out{d, h, [](Handle x) { return x; }};
  write_simple_context_body(out, c);
  return {d.take(), h.take()};
}

// The dimension record puts the text point before flag 294 (the DXF form has them the
// other way round) and a byte for 280; an ordinate dimension has two points, an
// angular one one; the block follows the scale on the handle stream.
TEST(DwgContextDataRecords, DimensionLayout) {
  const DwgVersion v = DwgVersion::AC1018;
  for (const auto& [kind, points] : {std::pair{ContextDataClass::OrdinateDimension, 2},
                                     std::pair{ContextDataClass::AngularDimension, 1}}) {
    ContextData c = simple_context_head(0x40, kind);
    c.part = sample_dimension_context(true);
    const WrittenContextBody w = context_body_of(c, v);
    BitReader r(w.data.data(), w.data.size(), v);
    EXPECT_EQ(r.read_2rd(), (Vector2{12.5, -3}));
    EXPECT_FALSE(r.read_bit());  // 294
    EXPECT_EQ(r.read_bitdouble(), 0.25);
    for (bool f : {true, true, false, true, false, false}) EXPECT_EQ(r.read_bit(), f);  // 293 298 291 70 292 71
    EXPECT_EQ(r.read_byte(), 7);
    for (bool f : {false, false, true}) EXPECT_EQ(r.read_bit(), f);  // 295 296 297
    EXPECT_EQ(r.read_3bd(), (Vector3{1, 2, 3}));
    if (points == 2) EXPECT_EQ(r.read_3bd(), (Vector3{4, 5, 6}));
    EXPECT_FALSE(r.failed());
    EXPECT_LT(r.remaining(), 8u);  // padding only
    BitReader h(w.handles.data(), w.handles.size(), v);
    EXPECT_EQ(h.read_handle().absolute(0x40), 0xCu);
  }
}

// The embedded multiline text of an attribute is a small object record: its reactor
// count, no-dictionary bit and, from AC1027 on, the data-storage bit; its owner, its
// reactors, its extension dictionary and its scale on the handle stream. The rotation
// goes out in radians. The column heights follow with no count of their own.
TEST(DwgContextDataRecords, AttributeLayout) {
  ContextData c = simple_context_head(0x41, ContextDataClass::MTextAttribute);
  MTextAttributeContext a = sample_attribute_context(true);
  a.embedded->owner_handle = 0x50;
  a.embedded->reactors = {0x51, 0x52};
  a.embedded->xdictionary_handle = 0x53;
  a.embedded->has_ds_data = true;
  struct Case {
    DwgVersion version;
    bool with_dictionary;
  };
  for (const Case k : {Case{DwgVersion::AC1024, true}, Case{DwgVersion::AC1027, true}, Case{DwgVersion::AC1032, false}}) {
    const DwgVersion v = k.version;
    SCOPED_TRACE(std::string(dwg_version_code(v)) + (k.with_dictionary ? " with" : " without") + " dictionary");
    if (!k.with_dictionary) a.embedded->xdictionary_handle.reset();
    c.part = a;
    const WrittenContextBody w = context_body_of(c, v);
    BitReader r(w.data.data(), w.data.size(), v);
    EXPECT_EQ(r.read_bitshort(), 4);
    EXPECT_NEAR(r.read_bitdouble(), 3.141592653589793, 1e-15);
    EXPECT_EQ(r.read_2rd(), (Vector2{1, 2}));
    EXPECT_EQ(r.read_2rd(), (Vector2{3, 4}));
    EXPECT_TRUE(r.read_bit());       // embedded
    EXPECT_EQ(r.read_bitlong(), 2);  // reactors
    EXPECT_EQ(r.read_bit(), !k.with_dictionary);  // no dictionary
    if (v >= DwgVersion::AC1027) EXPECT_TRUE(r.read_bit());  // data-storage data
    EXPECT_EQ(r.read_bitshort(), 2);
    EXPECT_TRUE(r.read_bit());
    EXPECT_EQ(r.read_bitlong(), 5);
    r.read_3bd();
    r.read_3bd();
    for (int i = 0; i < 4; ++i) r.read_bitdouble();
    EXPECT_EQ(r.read_bitlong(), 2);  // column type
    EXPECT_EQ(r.read_bitlong(), 2);  // column count
    r.read_bitdouble();
    r.read_bitdouble();
    EXPECT_FALSE(r.read_bit());  // auto height
    EXPECT_TRUE(r.read_bit());
    EXPECT_EQ(r.read_bitdouble(), 1.5);
    EXPECT_EQ(r.read_bitdouble(), 2.5);
    EXPECT_FALSE(r.failed());
    EXPECT_LT(r.remaining(), 8u);
    BitReader h(w.handles.data(), w.handles.size(), v);
    std::vector<Handle> handles;
    while (!h.failed() && h.remaining() >= 8) {
      const auto ref = h.read_handle();
      if (!h.failed()) handles.push_back(ref.absolute(0x41));
    }
    std::vector<Handle> expected{0x50, 0x51, 0x52};  // owner, reactors
    if (k.with_dictionary) expected.push_back(0x53);
    expected.push_back(0xC);  // scale
    EXPECT_EQ(handles, expected);
    // Read back, the embedded context is whole; its data-storage bit only where the
    // version holds it.
    BitReader rd(w.data.data(), w.data.size(), v), rh(w.handles.data(), w.handles.size(), v);
    ObjectBody body{rd, rh, v, 0x41};
    ContextData back;
    back.kind = ContextDataClass::MTextAttribute;
    ASSERT_TRUE(read_simple_context_body(body, back));
    const auto* got = std::get_if<MTextAttributeContext>(&back.part);
    ASSERT_TRUE(got != nullptr && got->embedded);
    MTextAttributeContext want = a;
    want.embedded->has_ds_data = v >= DwgVersion::AC1027;
    EXPECT_EQ(*got, want);
  }
}

// A column count out of step with the heights held goes out as the number of
// heights, so that the record reads back whole.
TEST(DwgContextDataRecords, ColumnCountFollowsTheHeights) {
  ContextData c = simple_context_head(0x42, ContextDataClass::MText);
  MTextContext m = sample_mtext_context(2, false, {1.0});
  m.columns->count = 1000000;
  c.part = m;
  const WrittenContextBody w = context_body_of(c, DwgVersion::AC1018);
  BitReader data(w.data.data(), w.data.size(), DwgVersion::AC1018);
  BitReader handles(w.handles.data(), w.handles.size(), DwgVersion::AC1018);
  ObjectBody body{data, handles, DwgVersion::AC1018, 0x42};
  ContextData back;
  back.kind = ContextDataClass::MText;
  ASSERT_TRUE(read_simple_context_body(body, back));
  EXPECT_FALSE(data.failed());
  const auto& k = *std::get<MTextContext>(back.part).columns;
  EXPECT_EQ(k.count, 1);
  EXPECT_EQ(k.heights, std::vector<double>{1.0});
}

// Counts of points and column heights the record cannot hold fail the stream rather
// than being allocated.
TEST(DwgContextDataRecords, DamagedCountsFailTheRecord) {
  struct Case {
    ContextDataClass kind;
    std::function<void(BitWriter&)> body;
  };
  const Case cases[] = {
      {ContextDataClass::Leader, [](BitWriter& w) { w.write_bit_long(1 << 30); }},
      {ContextDataClass::MText,
       [](BitWriter& w) {
         w.write_bit_long(1);
         for (int i = 0; i < 10; ++i) w.write_bit_double(0);
         w.write_bit_long(2);        // column type
         w.write_bit_long(1 << 30);  // column count
         w.write_bit_double(0);
         w.write_bit_double(0);
         w.write_bit(false);
         w.write_bit(false);
       }},
      {ContextDataClass::MTextAttribute,
       [](BitWriter& w) {
         w.write_bit_short(0);
         w.write_bit_double(0);
         for (int i = 0; i < 4; ++i) w.write_raw_double(0);
         w.write_bit(true);
         w.write_bit_long(1 << 30);  // reactors of the embedded context
       }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(static_cast<int>(t.kind));
    BitWriter w(DwgVersion::AC1018);
    t.body(w);
    const std::vector<std::uint8_t> bytes = w.take();
    BitReader data(bytes.data(), bytes.size(), DwgVersion::AC1018);
    BitReader handles(bytes.data(), 0, DwgVersion::AC1018);
    ObjectBody body{data, handles, DwgVersion::AC1018};
    ContextData c;
    c.kind = t.kind;
    read_simple_context_body(body, c);
    EXPECT_TRUE(data.failed() || handles.failed());
  }
}

// Where the record's notes are kept, an attribute context whose reactor count its
// handle stream cannot hold has no reactors and says so; its owner and scale are
// read all the same.
TEST(DwgContextDataRecords, AttributeReactorCountPastTheHandlesIsNoted) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_short(0);
  w.write_bit_double(0);
  for (int i = 0; i < 4; ++i) w.write_raw_double(0);
  w.write_bit(true);          // embedded
  w.write_bit_long(1 << 30);  // reactors
  w.write_bit(true);          // no extension dictionary
  w.write_bit_short(2);
  w.write_bit(true);
  w.write_bit_long(5);
  w.write_3bit_double({1, 2, 3});
  w.write_3bit_double({1, 0, 0});
  for (int i = 0; i < 4; ++i) w.write_bit_double(1.5);
  w.write_bit_long(0);  // no columns
  h.write_handle(4, 0x50);
  h.write_handle(5, 0xC);
  const std::vector<std::uint8_t> d = w.take(), hb = h.take();
  BitReader data(d.data(), d.size(), v), handles(hb.data(), hb.size(), v);
  std::vector<std::string> notes;
  ObjectBody body{data, handles, v, 0x41, 0, nullptr, false, &notes};
  ContextData c;
  c.kind = ContextDataClass::MTextAttribute;
  ASSERT_TRUE(read_simple_context_body(body, c));
  EXPECT_FALSE(data.failed());
  EXPECT_FALSE(handles.failed());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count 1073741824", 0), 0u);
  const auto* a = std::get_if<MTextAttributeContext>(&c.part);
  ASSERT_TRUE(a != nullptr && a->embedded);
  EXPECT_TRUE(a->embedded->reactors.empty());
  EXPECT_EQ(a->embedded->owner_handle, Handle{0x50});
  EXPECT_EQ(a->embedded->scale_handle, Handle{0xC});
  EXPECT_EQ(a->embedded->mtext.attachment, 5);
}

// LibreDWG's Leader drawing and its DXF twin (data/dwg/SOURCES.md, item 3: the same
// drawing saved as DXF) hold one leader context; the DWG record reads as the DXF
// twin has it, its scale listed by the document alike, and both come back the same through DWG of each written version.
TEST(DwgContextDataRecords, LeaderContextOfTheTwinDrawings) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/2018/Leader.dwg");
  LUMETRA_REQUIRE_SHARED(dxf, "data/dwg/libredwg/2018/Leader.dxf");
  const std::optional<CadDocument> from_dwg = testing::read_dwg_file(dwg);
  const std::optional<CadDocument> from_dxf = io::dxf::testing::read_corpus_dxf(dxf);
  ASSERT_TRUE(from_dwg && from_dxf);
  const std::map<Handle, ContextData> want = io::dxf::testing::objects_of<ContextData>(*from_dxf);
  ASSERT_EQ(want.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<LeaderContext>(want.begin()->second.part));
  EXPECT_EQ(std::get<LeaderContext>(want.begin()->second.part).vertices.size(), 3u);
  EXPECT_EQ(io::dxf::testing::objects_of<ContextData>(*from_dwg), want);
  // The document lists the context's annotation scale as the twin does.
  ASSERT_EQ(from_dxf->context_data_scales.size(), 1u);
  EXPECT_EQ(from_dwg->context_data_scales, from_dxf->context_data_scales);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*from_dxf, v);
    ASSERT_TRUE(back);
    EXPECT_EQ(io::dxf::testing::objects_of<ContextData>(*back), want);
  }
}

// A hatch context whose pattern line count or dash count reads negative has no lines or
// no dashes, says so in the record's notes as for any count the record cannot hold, and
// reads on: its scale, origin and paths still come. Counts in range hold their entries.
TEST(DwgContextDataRecords, HatchContextNegativeCountsAreNoted) {
  struct Case {
    const char* what;
    std::int16_t lines;
    std::int16_t dashes;
    std::size_t kept_lines;
    std::size_t kept_dashes;
    const char* note;  // none when empty
  };
  const Case cases[] = {
      {"negative line count", -1, 0, 0, 0, "Invalid DWG array count -1: "},
      {"negative dash count", 1, -2, 1, 0, "Invalid DWG array count -2: "},
      {"two dashes", 1, 2, 1, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DwgVersion v = DwgVersion::AC1018;
    BitWriter w(v), h(v);
    w.write_bit_short(3);  // version
    w.write_bit(true);     // default
    h.write_handle(5, 0xC);
    w.write_bit_short(c.lines);
    if (c.lines > 0) {
      for (double x : {0.5, 1.0, 2.0, 3.0, 4.0}) w.write_bit_double(x);
      w.write_bit_short(c.dashes);
      for (int i = 0; i < c.dashes; ++i) w.write_bit_double(0.25 * (i + 1));
    }
    w.write_bit_double(2.5);
    w.write_3bit_double({7, 8, 0});
    w.write_bit_long(1);
    w.write_bit_long(1);  // path flags
    w.write_bit(true);    // its geometry left out
    const std::vector<std::uint8_t> data_bytes = w.take();
    const std::vector<std::uint8_t> handle_bytes = h.take();
    BitReader data(data_bytes.data(), data_bytes.size(), v);
    BitReader handles(handle_bytes.data(), handle_bytes.size(), v);
    std::vector<std::string> notes;
    ObjectBody body{data, handles, v};
    body.notes = &notes;
    const std::optional<ContextData> read = read_context_data_body(body, ContextDataClass::HatchScale);
    ASSERT_TRUE(read);
    const auto* hc = std::get_if<HatchContext>(&read->part);
    ASSERT_NE(hc, nullptr);
    ASSERT_EQ(hc->pattern_lines.size(), c.kept_lines);
    if (c.kept_lines > 0) EXPECT_EQ(hc->pattern_lines[0].dash_lengths.size(), c.kept_dashes);
    EXPECT_EQ(hc->value_40, 2.5);
    EXPECT_EQ(hc->point_10, (Vector3{7, 8, 0}));
    ASSERT_EQ(hc->paths.size(), 1u);
    EXPECT_TRUE(hc->paths[0].geometry_omitted);
    EXPECT_EQ(read->scale_handle, Handle{0xC});
    if (*c.note == '\0') {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].rfind(c.note, 0), 0u) << notes[0];
    }
    EXPECT_FALSE(data.failed());
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
