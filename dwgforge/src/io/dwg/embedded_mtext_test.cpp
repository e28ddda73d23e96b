#include "io/dwg/embedded_mtext.h"

#include <gtest/gtest.h>

#include "io/dwg/record_streams_test_support.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace dwgforge::io::dwg {
namespace {

using testing::SplitStreams;

struct Written {
  std::uint64_t data_bits = 0, handle_bits = 0;
  std::shared_ptr<SplitStreams> streams;
};

Written written(const MText& m, DwgVersion v, Handle layer = 0x10, Handle style = 0x11) {
  auto s = std::make_shared<SplitStreams>(v);
  write_embedded_mtext(s->data, s->handles, m, layer, style);
  s->read();
  return {s->data_bits, s->handle_bits, s};
}

EmbeddedMText read(const Written& w, DwgVersion, std::uint64_t* data_bits_read = nullptr) {
  BitReader& r = *w.streams->d;
  BitReader& h = *w.streams->h;
  EmbeddedMText out = read_embedded_mtext(r, &h, 0);
  EXPECT_FALSE(r.failed()) << r.first_error().value_or("");
  EXPECT_FALSE(h.failed()) << h.first_error().value_or("");
  if (data_bits_read != nullptr) *data_bits_read = r.position();
  return out;
}

MText full_text() {
  MText m;
  m.value = "North gate\\Pline two";
  m.insertion_point = {10, 20, 0};
  m.height = 2.5;
  m.rectangle_width = 30;
  m.rectangle_height = 12;
  m.rotation = std::numbers::pi / 2;
  m.dwg_x_direction = Vector3{0, 1, 0};
  m.attachment_point = AttachmentPoint::MiddleCenter;
  m.drawing_direction = DrawingDirection::ByStyle;
  m.line_spacing_style = LineSpacingStyle::Exactly;
  m.line_spacing_factor = 1.25;
  m.background_fill_flags = 1;
  m.background_scale = 1.75;
  m.background_color = Color::from_aci(3);
  m.background_transparency = 7;
  m.extents_width = 28;
  m.extents_height = 11;
  m.column_data.column_type = 2;
  m.column_data.width = 9;
  m.column_data.gutter = 1.5;
  m.column_data.flow_reversed = true;
  m.column_data.heights = {4, 5, 6};
  m.column_data.column_count = 3;
  return m;
}

// A text written and read again comes back the same, on layer "0" (the embedded
// header carries no layer of its own for the reader), with its style handle, in every
// version's colour and text encodings; the handles are the owner, layer, style and
// application, in that order.
TEST(EmbeddedMText, ReadsBackWhatIsWritten) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    MText m = full_text();
    m.common.color = Color::rgb(1, 2, 3);
    m.common.layer = "Notes";
    const Written s = written(m, v);
    std::uint64_t bits = 0;
    const EmbeddedMText back = read(s, v, &bits);
    EXPECT_EQ(bits, s.data_bits) << dwg_version_code(v);
    EXPECT_EQ(back.style, 0x11u);
    MText want = full_text();
    want.rotation = std::atan2(1.0, 0.0);
    EXPECT_EQ(back.text, want) << dwg_version_code(v);
    BitReader h(s.streams->handle_bytes.data(), s.streams->handle_bytes.size(), v);
    EXPECT_EQ(h.read_handle().value, 0u);
    EXPECT_EQ(h.read_handle().value, 0x10u);
    EXPECT_EQ(h.read_handle().value, 0x11u);
    EXPECT_EQ(h.read_handle().value, 0u);
    EXPECT_EQ(h.position(), s.handle_bits);
  }
}

// The X axis is the stored one only when its angle is the rotation.
TEST(EmbeddedMText, XDirectionFollowsTheRotation) {
  MText m;
  m.dwg_x_direction = Vector3{0, 1, 0};
  m.rotation = std::atan2(1.0, 0.0);
  EXPECT_EQ(embedded_mtext_x_direction(m), (Vector3{0, 1, 0}));
  m.rotation = 0;
  EXPECT_EQ(embedded_mtext_x_direction(m), (Vector3{1, 0, 0}));
  m.dwg_x_direction.reset();
  m.rotation = std::numbers::pi;
  EXPECT_NEAR(embedded_mtext_x_direction(m).x, -1.0, 1e-15);
}

// The defaults of a text given only by its value and place; an annotative text ends
// with its bit after the background data; background flags 16 bring the background
// fields only in R2018; automatic column heights are not listed.
TEST(EmbeddedMText, DefaultsAnnotativeBackgroundAndColumns) {
  const MText d = embedded_mtext_default("pin 4", {1, 2, 3}, {0, 0, 1}, 0.0, 1.5, "STANDARD");
  EXPECT_EQ(d.common.layer, "0");
  EXPECT_EQ(d.rectangle_width, 10.0);
  EXPECT_EQ(d.attachment_point, AttachmentPoint::TopLeft);
  EXPECT_EQ(d.height, 1.5);
  EXPECT_EQ(d.style, "STANDARD");

  MText annotative = d;
  annotative.is_annotative = true;
  annotative.column_data.column_type = 1;
  const Written a = written(annotative, DwgVersion::AC1032);
  const Written plain = written(d, DwgVersion::AC1032);
  EXPECT_LT(a.data_bits, plain.data_bits);
  EXPECT_EQ(a.handle_bits + 8, plain.handle_bits);  // no application handle
  EXPECT_TRUE(read(a, DwgVersion::AC1032).text.is_annotative);

  MText shaded = d;
  shaded.background_fill_flags = 16;
  shaded.background_scale = 2;
  EXPECT_EQ(written(d, DwgVersion::AC1032).data_bits, written(d, DwgVersion::AC1027).data_bits);
  EXPECT_GT(written(shaded, DwgVersion::AC1032).data_bits, written(shaded, DwgVersion::AC1027).data_bits);
  EXPECT_EQ(read(written(shaded, DwgVersion::AC1027), DwgVersion::AC1027).text.background_scale, 1.5);
  EXPECT_EQ(read(written(shaded, DwgVersion::AC1032), DwgVersion::AC1032).text.background_scale, 2.0);

  MText automatic = d;
  automatic.column_data.column_type = 2;
  automatic.column_data.auto_height = true;
  automatic.column_data.column_count = 4;
  automatic.column_data.heights = {1, 2, 3};
  const EmbeddedMText back = read(written(automatic, DwgVersion::AC1024), DwgVersion::AC1024);
  EXPECT_EQ(back.text.column_data.column_count, 4);
  EXPECT_TRUE(back.text.column_data.heights.empty());
}

// A column count the record cannot hold reads as none, with nothing allocated for it,
// and the text reads on.
TEST(EmbeddedMText, ImpossibleColumnCountReadsAsNone) {
  MText m;
  m.column_data.column_type = 1;
  m.column_data.column_count = 0x7FFFFFFF;
  const Written s = written(m, DwgVersion::AC1024);
  BitReader& r = *s.streams->d;
  const EmbeddedMText back = read_embedded_mtext(r, &*s.streams->h, 0);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(back.text.column_data.column_count, 0);
  EXPECT_TRUE(back.text.column_data.heights.empty());
}

// With a place for notes, a reactor count and a column count past the record each read
// as none with a note, and the text after them reads as written.
TEST(EmbeddedMText, CountsPastTheRecordAreNotedAndTheTextReadsOn) {
  MText m = full_text();
  m.column_data.column_type = 1;
  m.column_data.column_count = 0x7FFFFFFF;
  // A version whose texts stand in the data stream, so that the bits copy whole.
  const Written s = written(m, DwgVersion::AC1018);
  // The same record with its reactor count (0, two bits after the entity mode) made
  // larger than the record.
  BitReader& src = *s.streams->d;
  src.read_2bits();
  ASSERT_EQ(src.read_bitlong(), 0);
  BitWriter w(DwgVersion::AC1018);
  w.write_2bits(0);
  w.write_bit_long(5000000);
  while (src.position() < s.data_bits) w.write_bit(src.read_bit());
  const std::vector<std::uint8_t> bytes = w.take();
  BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1018);
  std::vector<std::string> notes;
  const EmbeddedMText back = read_embedded_mtext(r, &*s.streams->h, 0, &notes);
  EXPECT_FALSE(r.failed()) << r.first_error().value_or("");
  EXPECT_EQ(back.text.value, m.value);
  EXPECT_EQ(back.text.height, 2.5);
  EXPECT_EQ(back.text.column_data.column_count, 0);
  EXPECT_EQ(back.text.column_data.width, m.column_data.width);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count 5000000:", 0), 0u) << notes[0];
  EXPECT_EQ(notes[1].rfind("Invalid DWG array count 2147483647:", 0), 0u) << notes[1];
}

// An R2018 text's columns: type 2 with three heights listed reads them; type 1 lists
// none whatever its count; a count needs one bit per column of what is left of the
// record (a count of single-bit columns that two bits each would overrun is kept); a
// count past the record is 0 with a note, no heights, and the flags after it still read.
TEST(EmbeddedMText, ColumnHeightsAndACountPastTheRecord) {
  struct Case {
    std::int16_t type;
    std::int32_t count;
    std::int32_t kept;
    std::vector<double> heights;
  };
  for (const Case& c : {Case{2, 3, 3, {4.0, 5.0, 6.0}}, Case{1, 3, 3, {}}, Case{1, 40, 40, {}},
                        Case{2, 5000000, 0, {}}}) {
    SCOPED_TRACE(c.count);
    BitWriter w(DwgVersion::AC1032);
    w.write_bit_long(0);  // background flags
    w.write_bit(true);    // not annotative
    w.write_bit_short(0);
    w.write_bit(false);
    w.write_bit_long(1);
    w.write_3bit_double({1, 0, 0});
    w.write_3bit_double({0, 0, 0});
    for (int i = 0; i < 4; ++i) w.write_bit_double(0.0);
    w.write_bit_short(c.type);
    w.write_bit_long(c.count);
    w.write_bit_double(20.0);
    w.write_bit_double(1.0);
    w.write_bit(false);  // auto height
    w.write_bit(true);   // flow reversed
    if (c.type == 2 && c.count == 3) {
      for (double h : {4.0, 5.0, 6.0}) w.write_bit_double(h);
    }
    const std::vector<std::uint8_t> bytes = w.take();
    BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1032);
    MText m;
    std::vector<std::string> notes;
    EXPECT_TRUE(read_mtext_background_and_columns(r, m, true, &notes));
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(m.is_annotative);
    EXPECT_EQ(m.column_data.column_type, c.type);
    EXPECT_EQ(m.column_data.width, 20.0);
    EXPECT_TRUE(m.column_data.flow_reversed);
    EXPECT_EQ(m.column_data.column_count, c.kept);
    EXPECT_EQ(m.column_data.heights, c.heights);
    if (c.kept == c.count) {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].rfind("Invalid DWG array count 5000000", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
