// The section view settings of a drawing: picked out of a section view style record
// written field by field (with and without the 2018 head, texts among the values and
// in a string stream, a colour with a colour name), the same as the style reader's
// record gives; unsound values; and the settings of whole reads, from a real drawing
// against its DXF twin and from a style whose record the style reader refuses.
#include "io/dwg/section_view_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "document/default_document.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/view_style_records.h"

namespace dwgforge::io::dwg {
namespace {

struct StyleValues {
  double identifier_height = 2.5, arrow_size = 3.5, extension = 1.25, bend_length = 4.0, end_length = 5.5;
  double identifier_offset = 6.25, overshoot = 7.75;
  std::uint32_t flags = 2 | 8 | 64;
  std::uint32_t identifier_position = 3, arrow_position = 4;
  Handle start = 0x51, end = 0x52;
};

// A colour with its colour name, as a file of AC1018 on may hold one.
void named_color(BitWriter& d) {
  if (d.version() < DwgVersion::AC1018) {
    d.write_bit_short(1);
    return;
  }
  d.write_bit_short(0);
  d.write_bit_long(static_cast<std::int32_t>(0xC2FF0000u));
  d.write_byte(1);
  d.write_text("Red");
}

// A section view style record's body as files hold it; gives the data bit after the
// end line overshoot, where the settings end.
std::uint64_t write_style(testing::SplitStreams& s, const StyleValues& x) {
  BitWriter& d = s.data;
  BitWriter& h = s.handles;
  d.write_bit_short(0);
  d.write_text("Imperial");
  d.write_bit(false);
  if (s.version >= DwgVersion::AC1032) {
    d.write_text("Imperial 24");
    d.write_bit_long(1);
  }
  d.write_bit_short(1);
  d.write_bit_long(static_cast<std::int32_t>(x.flags));
  h.write_handle(5, 0x50);  // identifier text style
  named_color(d);
  d.write_bit_double(x.identifier_height);
  h.write_handle(5, x.start);
  h.write_handle(5, x.end);
  d.write_color(Color::from_index(3));
  d.write_bit_double(x.arrow_size);
  d.write_text("I, O, Q");
  d.write_bit_double(x.extension);
  for (int line = 0; line < 2; ++line) {
    h.write_handle(5, 0x53);
    d.write_bit_long(25);
    d.write_color(Color::from_index(1));
  }
  d.write_bit_double(x.bend_length);
  d.write_bit_double(x.end_length);
  h.write_handle(5, 0x50);  // view label text style
  named_color(d);
  d.write_bit_double(0.25);
  d.write_bit_long(1);
  d.write_bit_double(0.75);
  d.write_bit_long(2);
  d.write_text("%<\\AcVar ViewType>% %<\\AcVar ViewDetailId>%");
  d.write_color(Color::from_index(8));
  d.write_color(Color::from_index(0));
  d.write_text("ANSI31");
  d.write_bit_double(1.0);
  d.write_bit_long(50);
  d.write_bit(true);
  d.write_bit(false);
  d.write_bit_long(static_cast<std::int32_t>(x.identifier_position));
  d.write_bit_double(x.identifier_offset);
  d.write_bit_long(static_cast<std::int32_t>(x.arrow_position));
  d.write_bit_double(x.overshoot);
  const std::uint64_t end = d.position_in_bits();
  d.write_bit_long(2);  // hatch angles
  d.write_bit_double(0.0);
  d.write_bit_double(1.5707963267948966);
  return end;
}

SectionViewStyleSettings expected(const StyleValues& x) {
  SectionViewStyleSettings s;
  s.value_1 = x.identifier_height;
  s.value_2 = x.arrow_size;
  s.value_3 = x.extension;
  s.value_4 = x.end_length;
  s.value_5 = x.identifier_offset;
  s.value_6 = x.overshoot;
  s.handle_1 = x.start;
  s.handle_2 = x.end;
  s.number_1 = x.identifier_position;
  s.number_2 = x.arrow_position;
  s.flag_bit_1 = (x.flags & 2) != 0;
  s.flag_bit_3 = (x.flags & 8) != 0;
  s.flag_bit_5 = (x.flags & 32) != 0;
  s.handles_absent = x.start == kNoHandle && x.end == kNoHandle;
  return s;
}

// In each version the settings read where the fields stand (the 2018 head's display
// name and flags only in AC1032) and end at the overshoot; the style reader's record
// of the same bytes gives the same settings.
TEST(DwgSectionViewSettings, PickedOutOfTheRecordInEachVersion) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    const StyleValues x;
    testing::SplitStreams s(v);
    const std::uint64_t end = write_style(s, x);
    s.read();
    BitReader data = *s.d, handles = *s.h;
    ObjectBody in{*s.d, *s.h, v, 0x40};
    const std::optional<SectionViewStyleSettings> got = read_section_view_style_settings(in, v == DwgVersion::AC1032);
    ASSERT_TRUE(got) << what;
    EXPECT_FALSE(s.d->failed() || s.h->failed()) << what;
    EXPECT_EQ(s.d->position(), end) << what;
    EXPECT_EQ(*got, expected(x)) << what;

    ObjectBody again{data, handles, v, 0x40};
    EXPECT_EQ(probe_section_view_style_settings(again), got) << what;
    EXPECT_EQ(data.position(), 0u) << what;  // the probe leaves the streams where they are
    DxfPairs pairs;
    read_object_body("ACDBSECTIONVIEWSTYLE", again, pairs);
    ASSERT_FALSE(data.failed()) << what;
    UnknownObject u = testing::object_of_pairs(0x40, 0x30, "ACDBSECTIONVIEWSTYLE", pairs);
    const std::optional<StubObject> style = view_style_of_pairs(u);
    ASSERT_TRUE(style && std::holds_alternative<SectionViewStyle>(style->data)) << what;
    EXPECT_EQ(section_view_style_settings(std::get<SectionViewStyle>(style->data)), *got) << what;
  }
}

// Values the settings cannot use: a leading real not finite gives none, a later one
// reads as 0; two null symbols are marked absent; a record cut short gives no probe.
TEST(DwgSectionViewSettings, UnsoundValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    StyleValues values;
    bool given;
  };
  StyleValues bad_arrow, bad_offset, no_symbols;
  bad_arrow.arrow_size = nan;
  bad_offset.identifier_offset = inf;
  bad_offset.overshoot = -inf;
  no_symbols.start = no_symbols.end = kNoHandle;
  for (const Case& c : {Case{"nan arrow size", bad_arrow, false}, Case{"infinite offset", bad_offset, true},
                        Case{"no symbols", no_symbols, true}}) {
    testing::SplitStreams s(DwgVersion::AC1032);
    write_style(s, c.values);
    s.read();
    ObjectBody in{*s.d, *s.h, DwgVersion::AC1032, 0x40};
    const std::optional<SectionViewStyleSettings> got = read_section_view_style_settings(in, true);
    ASSERT_EQ(got.has_value(), c.given) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->value_5, std::isfinite(c.values.identifier_offset) ? c.values.identifier_offset : 0.0) << c.what;
    EXPECT_EQ(got->value_6, std::isfinite(c.values.overshoot) ? c.values.overshoot : 0.0) << c.what;
    EXPECT_EQ(got->handles_absent, c.values.start == kNoHandle) << c.what;
  }
  testing::SplitStreams whole(DwgVersion::AC1018);
  write_style(whole, StyleValues{});
  whole.read();
  BitReader cut(whole.data_bytes.data(), whole.data_bytes.size() / 2, DwgVersion::AC1018);
  ObjectBody in{cut, *whole.h, DwgVersion::AC1018, 0x40};
  EXPECT_FALSE(probe_section_view_style_settings(in).has_value());
}

// The settings of a DWG read and its summary.
std::optional<SectionViewStyleSettings> read_settings(std::vector<std::uint8_t> bytes) {
  DwgReader reader;
  reader.data = std::move(bytes);
  auto read = read_dwg_document(reader);
  auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&read);
  if (done == nullptr) {
    ADD_FAILURE() << "the DWG does not read";
    return std::nullopt;
  }
  // The document holds the same settings as the summary.
  EXPECT_EQ(done->first.section_view_settings, done->second.section_view_settings);
  return done->second.section_view_settings;
}

std::optional<SectionViewStyle> section_style_of(const CadDocument& doc, Handle* handle = nullptr) {
  for (const auto& [h, o] : doc.objects()) {
    std::optional<StubObject> st;
    if (const auto* u = o.get_if<UnknownObject>()) st = view_style_of_pairs(*u);
    if (const auto* s = o.get_if<StubObject>()) st = *s;
    if (st && std::holds_alternative<SectionViewStyle>(st->data)) {
      if (handle != nullptr) *handle = h;
      return std::get<SectionViewStyle>(st->data);
    }
  }
  return std::nullopt;
}

// libredwg's example_2018.dwg gives the settings its DXF twin's section view style
// holds (data/dwg/SOURCES.md, item 3: the twin written from the same drawing); a style
// whose exclusion text holds a line break, which the style reader's record cannot
// carry, still gives them from its leading fields.
TEST(DwgSectionViewSettings, GivenByTheDrawingsStyle) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2018.dwg");
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/libredwg/example_2018.dxf");
  std::ifstream in(dwg, std::ios::binary);
  const std::optional<SectionViewStyleSettings> settings =
      read_settings(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  const std::optional<CadDocument> twin = io::dxf::testing::read_corpus_dxf(dxf);
  ASSERT_TRUE(twin);
  const std::optional<SectionViewStyle> twin_style = section_style_of(*twin);
  ASSERT_TRUE(twin_style);
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, section_view_style_settings(*twin_style));

  std::optional<CadDocument> doc = testing::read_dwg_file(dwg);
  ASSERT_TRUE(doc);
  Handle h = kNoHandle;
  std::optional<SectionViewStyle> style = section_style_of(*doc, &h);
  ASSERT_TRUE(style);
  style->identifier_exclude_characters = "I, O\nQ";
  style->arrow_position = 7;
  StubObject st;
  st.kind = StubObjectKind::SectionViewStyle;
  st.data = *style;
  st.handle = h;
  st.owner_handle = doc->object(h)->get_if<UnknownObject>()->owner_handle;
  doc->set_object(h, CadObject(st));
  for (DwgVersion v : {DwgVersion::AC1032, DwgVersion::AC1027}) {
    doc->version = v;
    auto written = write_dwg_document(*doc, nullptr);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written);
    ASSERT_NE(bytes, nullptr);
    const std::optional<SectionViewStyleSettings> raw = read_settings(std::move(*bytes));
    ASSERT_TRUE(raw) << dwg_version_code(v);
    EXPECT_EQ(*raw, section_view_style_settings(*style)) << dwg_version_code(v);
  }
}

// Two section view styles of one drawing: the settings are those of the first share
// of 512 records after the tables that holds a style, the later style of that share
// replacing the earlier one's.
TEST(DwgSectionViewSettings, FirstShareOfRecordsHoldingAStyleGivesThem) {
  auto add_style = [](CadDocument& doc, double height) {
    SectionViewStyle style;
    style.identifier_height = height;
    style.arrow_symbol_size = 3.5;
    style.arrow_symbol_extension_length = 1.25;
    StubObject st;
    st.kind = StubObjectKind::SectionViewStyle;
    st.data = style;
    st.handle = doc.allocate_handle();
    st.owner_handle = doc.header.named_objects_dictionary_handle;
    doc.set_object(st.handle, CadObject(st));
    return section_view_style_settings(style);
  };
  for (const int lines_between : {0, 600}) {
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1032;
    const SectionViewStyleSettings first = add_style(doc, 2.5);
    for (int i = 0; i < lines_between; ++i) {
      Line line;
      line.common.handle = doc.allocate_handle();
      line.end = {static_cast<double>(i), 1, 0};
      testing::add_to_model_space(doc, Entity(line));
    }
    const SectionViewStyleSettings second = add_style(doc, 4.0);
    auto written = write_dwg_document(doc, nullptr);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written);
    ASSERT_NE(bytes, nullptr);
    const std::optional<SectionViewStyleSettings> got = read_settings(std::move(*bytes));
    ASSERT_TRUE(got) << lines_between;
    EXPECT_EQ(*got, lines_between == 0 ? second : first) << lines_between;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
