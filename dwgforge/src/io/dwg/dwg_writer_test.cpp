// The DWG writer: its bit codes and check values on small cases, the page
// compressor against the reader's decompressor, and every DXF drawing of the shared
// data written in each DWG version and read back through the DWG reader.
//
// Sections, in order:
//   - bit writer codes, checks, compression and the AC1021 container
//   - corpus drawings written and read back
//   - damage noticed by the reader
//   - extended data, references, dictionaries and round-trip records
//   - classes, hatches, viewports, tolerances, shapes and leaders
//   - extended entities, surfaces, attributes, multilines and dimensions
//   - named colours, the header, renamed layers, records left out
//   - fields, drawing properties and thumbnails
//   - versions refused, polyline sequences and their vertices
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "classes/standard_classes.h"
#include "document/default_document.h"
#include "document/handle_walk.h"
#include "entities/entity.h"
#include "entities/entity_defaults.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/compression.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/objects_writer.h"
#include "io/dwg/ac21_container.h"
#include "io/dwg/ac21_container_writer.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/embedded_mtext.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/code_page.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/surface_readers.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tables/name_key.h"
#include "tests/support/shared_data.h"
#include "xdata/hatch_origin.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bits_of(const std::function<void(BitWriter&)>& write, DwgVersion v = DwgVersion::AC1015) {
  BitWriter w(v);
  write(w);
  return w.take();
}

TEST(DwgBitWriter, Codes) {
  struct Case {
    const char* what;
    void (*write)(BitWriter&);
    Bytes expected;
  };
  const Case cases[] = {
      {"BS 256 is code 3 alone", [](BitWriter& w) { w.write_bit_short(256); }, {0xC0}},
      {"BS 255 is code 1 and a byte", [](BitWriter& w) { w.write_bit_short(255); }, {0x7F, 0xC0}},
      {"BS -1 is code 0 and FF FF", [](BitWriter& w) { w.write_bit_short(-1); }, {0x3F, 0xFF, 0xC0}},
      {"BL 256 takes four bytes", [](BitWriter& w) { w.write_bit_long(256); }, {0x00, 0x00, 0x40, 0x00, 0x00}},
      {"BL -1 is code 0 and FF FF FF FF", [](BitWriter& w) { w.write_bit_long(-1); },
       {0x3F, 0xFF, 0xFF, 0xFF, 0xC0}},
      {"BD -0.0 is code 2", [](BitWriter& w) { w.write_bit_double(-0.0); }, {0x80}},
      {"BD NaN is code 0 and its 8 bytes",
       [](BitWriter& w) { w.write_bit_double(std::numeric_limits<double>::quiet_NaN()); },
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x1F, 0xC0}},
      {"BB keeps the low two bits", [](BitWriter& w) { w.write_2bits(6); }, {0x80}},
      {"H 5:0x1234", [](BitWriter& w) { w.write_handle(5, 0x1234); }, {0x52, 0x12, 0x34}},
      {"H 5:0", [](BitWriter& w) { w.write_handle(5, 0); }, {0x50}},
      {"H keeps the low nibble of its code", [](BitWriter& w) { w.write_handle(0x13, 1); }, {0x31, 0x01}},
      {"BLL 0x1234", [](BitWriter& w) { w.write_bit_long_long(0x1234); }, {0x46, 0x82, 0x40}},
      {"BLL of eight bytes keeps its seven low ones", [](BitWriter& w) { w.write_bit_long_long(0xFF00000000000001); },
       {0x20, 0x20}},
      {"empty text is BS 0", [](BitWriter& w) { w.write_text(""); }, {0x80}},
      {"two bits at offset 7", [](BitWriter& w) {
         for (int i = 0; i < 7; ++i) w.write_bit(true);
         w.write_2bits(3);
       }, {0xFF, 0x80}},
      {"MS 0x8000 takes two words", [](BitWriter& w) { w.write_modular_short(0x8000); }, {0x00, 0x80, 0x01, 0x00}},
      {"DD equal to its default is BB 0", [](BitWriter& w) { w.write_default_double(1.0, 1.0); }, {0x00}},
      {"DD -0.0 against 0.0 is BB 0", [](BitWriter& w) { w.write_default_double(-0.0, 0.0); }, {0x00}},
      {"DD 1.5 against 1.0 is BB 3 and 8 bytes", [](BitWriter& w) { w.write_default_double(1.5, 1.0); },
       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x0F, 0xC0}},
      {"DD differing in its low bytes is BB 1 and 4 bytes",
       [](BitWriter& w) { w.write_default_double(1.0 + 0x1p-40, 1.0); }, {0x40, 0x04, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(bits_of(c.write), c.expected) << c.what;
  // The object type: a BS before AC1024, then a selector and a byte or a raw short.
  const struct {
    DwgVersion version;
    std::uint16_t type;
    Bytes expected;
  } types[] = {
      {DwgVersion::AC1018, 79, {0x53, 0xC0}}, {DwgVersion::AC1024, 79, {0x13, 0xC0}},
      {DwgVersion::AC1024, 499, {0x40, 0xC0}}, {DwgVersion::AC1024, 500, {0x41, 0x00}},
      {DwgVersion::AC1024, 751, {0x7F, 0xC0}}, {DwgVersion::AC1024, 752, {0xBC, 0x00, 0x80}},
      {DwgVersion::AC1024, 256, {0x80, 0x00, 0x40}},
  };
  for (const auto& t : types) {
    EXPECT_EQ(bits_of([&](BitWriter& w) { w.write_object_type(t.type); }, t.version), t.expected)
        << dwg_version_code(t.version) << " type " << t.type;
  }
  // From AC1021 texts are UTF-16 units.
  EXPECT_EQ(bits_of([](BitWriter& w) { w.write_text("abc"); }, DwgVersion::AC1021),
            (Bytes{0x40, 0xD8, 0x40, 0x18, 0x80, 0x18, 0xC0, 0x00}));
  // From AC1018 a colour is BS 0, its colour value as a BL and a zero byte (no names).
  const struct {
    Color color;
    Bytes expected;
  } colours[] = {
      {Color::by_layer(), {0x80, 0x00, 0x00, 0x0C, 0x00, 0x00}},
      {Color::by_block(), {0x80, 0x00, 0x00, 0x0C, 0x10, 0x00}},
      {Color::rgb(1, 2, 3), {0x80, 0x30, 0x20, 0x1C, 0x20, 0x00}},
      {Color::from_index(5), {0x80, 0x50, 0x00, 0x0C, 0x30, 0x00}},
      {Color::none(), {0x80, 0x00, 0x00, 0x0C, 0x80, 0x00}},
  };
  for (const auto& c : colours) {
    EXPECT_EQ(bits_of([&](BitWriter& w) { w.write_color(c.color); }, DwgVersion::AC1018), c.expected)
        << std::hex << color_value(c.color);
  }
}

TEST(DwgBitWriter, PatchKeepsTheBitsAround) {
  BitWriter w(DwgVersion::AC1015);
  w.write_bit(true);
  w.write_bit(false);
  w.write_bit(true);
  const std::uint64_t at = w.position_in_bits();
  w.write_raw_long(0);
  w.write_bit(true);
  w.write_bit(true);
  const std::uint64_t end = w.position_in_bits();
  w.set_position_in_bits(at);
  w.write_raw_long(0xA1B2C3D4u);
  w.set_position_in_bits(end);
  BitReader r(w.bytes().data(), w.bytes().size(), DwgVersion::AC1015);
  EXPECT_TRUE(r.read_bit());
  EXPECT_FALSE(r.read_bit());
  EXPECT_TRUE(r.read_bit());
  EXPECT_EQ(r.read_raw_long(), 0xA1B2C3D4u);
  EXPECT_TRUE(r.read_bit());
  EXPECT_TRUE(r.read_bit());

  // A byte written from the middle of a byte keeps the bits before it there, and the
  // flush that ends it keeps the low bits of the byte it ends in.
  BitWriter inside(DwgVersion::AC1015);
  for (int i = 0; i < 4; ++i) inside.write_byte(0xFF);
  inside.set_position_in_bits(4);
  inside.write_byte(0x00);
  inside.flush();
  EXPECT_EQ(inside.position_in_bits(), 16u);
  EXPECT_EQ(inside.take(), (Bytes{0xF0, 0x0F, 0xFF, 0xFF}));
  // A move past the end fills the bytes up to the new position with zeros.
  BitWriter ahead(DwgVersion::AC1015);
  ahead.write_byte(0xAB);
  ahead.set_position_in_bits(8 * 4 + 3);
  EXPECT_EQ(ahead.position_in_bits(), 35u);
  ahead.write_bit(true);
  EXPECT_EQ(ahead.take(), (Bytes{0xAB, 0x00, 0x00, 0x00, 0x10}));
}

TEST(DwgBitWriter, ValuesReadBack) {
  BitWriter w(DwgVersion::AC1015);
  const double values[] = {0.0, 1.0, -2.5, 1e300, 123456.789};
  for (double v : values) w.write_bit_double(v);
  for (double v : values) w.write_default_double(v, 123456.0);
  w.write_extrusion({0, 0, 1});
  w.write_extrusion({0, 1, 0});
  w.write_modular_char(300);
  w.write_text("Layer Ä");
  BitReader r(w.bytes().data(), w.bytes().size(), DwgVersion::AC1015);
  r.set_code_page(io::dxf::code_page::code_page_from_number(30));
  for (double v : values) EXPECT_EQ(r.read_bitdouble(), v);
  for (double v : values) EXPECT_EQ(r.read_default_double(123456.0), v);
  EXPECT_EQ(r.read_extrusion().z, 1.0);
  EXPECT_EQ(r.read_extrusion().y, 1.0);
  EXPECT_EQ(r.read_modular_char(), 300u);
  EXPECT_EQ(r.read_text(), "Layer Ä");
  EXPECT_FALSE(r.failed());
}

// A single-line text's placement: from AC1015 a flag byte leaves out the fields at
// their defaults (an alignment point at the origin too), R13 and R14 hold every field.
TEST(DwgBitWriter, TextDataByVersion) {
  const auto write = [](const std::optional<Vector3>& align, BitWriter& w) {
    dwg_out::write_text_data(w, {1, 2, 0}, align, {0, 0, 1}, 0.0, 0.0, 0.0, 2.5, 1.0, "A", 0, 0, 0);
  };
  {
    BitWriter w(DwgVersion::AC1018);
    write(Vector3{0, 0, 0}, w);
    const std::uint64_t bits = w.position_in_bits();
    BitReader r(w.bytes().data(), w.bytes().size(), DwgVersion::AC1018);
    EXPECT_EQ(r.read_byte(), 0xFF);
    EXPECT_EQ(r.read_raw_double(), 1.0);
    EXPECT_EQ(r.read_raw_double(), 2.0);
    EXPECT_TRUE(r.read_bit());  // extrusion (0, 0, 1)
    EXPECT_TRUE(r.read_bit());  // thickness 0
    EXPECT_EQ(r.read_raw_double(), 2.5);
    EXPECT_EQ(r.read_text(), "A");
    EXPECT_EQ(r.position(), bits);
  }
  {
    BitWriter w(DwgVersion::AC1018);
    write(Vector3{0, 0, 5}, w);
    BitReader r(w.bytes().data(), w.bytes().size(), DwgVersion::AC1018);
    EXPECT_EQ(r.read_byte(), 0xFD);  // the alignment point is written
    r.read_raw_double();
    r.read_raw_double();
    EXPECT_EQ(r.read_default_double(1.0), 0.0);
    EXPECT_EQ(r.read_default_double(2.0), 0.0);
  }
  BitWriter w(DwgVersion::AC1014);
  dwg_out::write_text_data(w, {1, 2, 3}, Vector3{4, 5, 0}, {0, 0, 1}, 0.0, 0.25, 0.5, 2.5, 1.0, "A", 2, 1, 3);
  const std::uint64_t bits = w.position_in_bits();
  BitReader r(w.bytes().data(), w.bytes().size(), DwgVersion::AC1014);
  EXPECT_EQ(r.read_bitdouble(), 3.0);  // elevation
  EXPECT_EQ(r.read_raw_double(), 1.0);
  EXPECT_EQ(r.read_raw_double(), 2.0);
  EXPECT_EQ(r.read_raw_double(), 4.0);
  EXPECT_EQ(r.read_raw_double(), 5.0);
  EXPECT_EQ(r.read_3bd().z, 1.0);      // extrusion, always three doubles
  EXPECT_EQ(r.read_bitdouble(), 0.0);  // thickness, always a double
  EXPECT_EQ(r.read_bitdouble(), 0.25);
  EXPECT_EQ(r.read_bitdouble(), 0.5);
  EXPECT_EQ(r.read_bitdouble(), 2.5);
  EXPECT_EQ(r.read_bitdouble(), 1.0);
  EXPECT_EQ(r.read_text(), "A");
  EXPECT_EQ(r.read_bitshort(), 2);
  EXPECT_EQ(r.read_bitshort(), 1);
  EXPECT_EQ(r.read_bitshort(), 3);
  EXPECT_EQ(r.position(), bits);
  EXPECT_FALSE(r.failed());
}

// R13 and R14 tolerances lead with their short, text height and gap, and R13 and R14
// OLE frames hold no mode and no aspect lock; from AC1015 the reverse. The reader of
// each version takes every field back and ends where the writer did.
TEST(DwgBitWriter, ToleranceAndOleFrameDataByVersion) {
  Tolerance t;
  t.insertion_point = {1, 2, 3};
  t.direction = {0, 1, 0};
  t.text = "{\\Fgdt;j}%%v0.5";
  t.text_height = 2.5;
  t.dimension_gap = 0.625;
  t.dwg_unknown_short = 7;
  const std::vector<std::uint8_t> ole = {1, 2, 3, 4, 5};
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1015}) {
    const std::string what(dwg_version_code(v));
    const bool r14 = v == DwgVersion::AC1014;
    BitWriter w(v);
    dwg_out::write_tolerance_data(w, t);
    dwg_out::write_ole_frame_data(w, 1, 2, ole, 1);
    const std::uint64_t bits = w.position_in_bits();
    BitReader r(w.bytes().data(), w.bytes().size(), v);
    if (r14) {
      EXPECT_EQ(r.read_bitshort(), 7) << what;
      EXPECT_EQ(r.read_bitdouble(), 2.5) << what;
      EXPECT_EQ(r.read_bitdouble(), 0.625) << what;
    }
    EXPECT_EQ(r.read_3bd(), t.insertion_point) << what;
    EXPECT_EQ(r.read_3bd(), t.direction) << what;
    EXPECT_EQ(r.read_3bd(), t.normal) << what;
    EXPECT_EQ(r.read_text(), t.text) << what;
    EXPECT_EQ(r.read_bitshort(), 1) << what;
    if (!r14) EXPECT_EQ(r.read_bitshort(), 2) << what;
    ASSERT_EQ(r.read_bitlong(), 5) << what;
    std::vector<std::uint8_t> data(5);
    r.read_bytes(data.data(), data.size());
    EXPECT_EQ(data, ole) << what;
    if (!r14) EXPECT_EQ(r.read_byte(), 1) << what;
    EXPECT_EQ(r.position(), bits) << what;
    EXPECT_FALSE(r.failed()) << what;
  }
}

// A text longer than its count can say is cut at 32,767 UTF-16 units, never between
// the two halves of a character.
TEST(DwgBitWriter, LongTextCutWholeCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::int16_t count;
  };
  const Case cases[] = {
      {"fits", std::string(0x7FFF, 'a'), 0x7FFF},
      {"one unit over", std::string(0x8000, 'a'), 0x7FFF},
      {"a pair across the limit", std::string(0x7FFE, 'a') + "\xF0\x9F\x98\x80", 0x7FFE},
      {"a pair just inside", std::string(0x7FFD, 'a') + "\xF0\x9F\x98\x80b", 0x7FFF},
  };
  for (const Case& c : cases) {
    const Bytes bytes = bits_of([&](BitWriter& w) { w.write_text(c.text); }, DwgVersion::AC1021);
    BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1021);
    const std::int16_t count = r.read_bitshort();
    EXPECT_EQ(count, c.count) << c.what;
    std::uint16_t last = 0;
    for (std::int16_t i = 0; i < count; ++i) last = r.read_raw_short();
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << c.what;
    EXPECT_FALSE(r.failed()) << c.what;
  }
}

// Before AC1021 a text longer than its count can say is cut at 32,767 bytes of its
// code page, never inside a double-byte character or a "\U+" escape.
TEST(DwgBitWriter, LongCodePageTextCutWholeCharacters) {
  namespace cp = io::dxf::code_page;
  struct Case {
    const char* what;
    const char* page;
    std::string text;
    std::string read_back;
  };
  const Case cases[] = {
      {"fits", "ANSI_1252", std::string(0x7FFF, 'a'), std::string(0x7FFF, 'a')},
      {"an escape across the limit", "ANSI_1252", std::string(0x7FFC, 'a') + "\xE4\xB8\xAD", std::string(0x7FFC, 'a')},
      {"an escape just inside", "ANSI_1252", std::string(0x7FF8, 'a') + "\xE4\xB8\xAD" + "bb",
       std::string(0x7FF8, 'a') + "\xE4\xB8\xAD"},
      {"a double-byte character across the limit", "ANSI_932", std::string(0x7FFE, 'a') + "\xE6\x97\xA5",
       std::string(0x7FFE, 'a')},
  };
  for (const Case& c : cases) {
    const std::optional<cp::CodePage> page = cp::code_page_from_name(c.page);
    ASSERT_TRUE(page.has_value()) << c.page;
    BitWriter w(DwgVersion::AC1018, *page);
    w.write_text(c.text);
    const Bytes bytes = w.take();
    BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1018);
    r.set_code_page(*page);
    EXPECT_EQ(r.read_text(), c.read_back) << c.what;
    EXPECT_FALSE(r.failed()) << c.what;
  }
}

// An entity's colour word, colour value and transparency, as the common entity data
// holds them: the index alone before AC1018.
TEST(DwgBitWriter, EntityColourForms) {
  const Transparency by_layer{}, by_block{TransparencyKind::ByBlock, 0}, level64{TransparencyKind::Explicit, 64};
  struct Case {
    DwgVersion v;
    Color color;
    Transparency t;
    bool book;
    std::vector<std::uint32_t> expected;  // the word (as 16 bits), then the longs that follow
  } cases[] = {
      {DwgVersion::AC1018, Color::rgb(1, 2, 3), by_layer, false, {0x8000, 0xC2010203}},
      {DwgVersion::AC1021, Color::from_index(5), level64, false, {0x2005, 0x020000BF}},
      {DwgVersion::AC1018, Color::by_block(), by_block, false, {0x2000, 0x01000000}},
      {DwgVersion::AC1018, Color::by_layer(), by_layer, false, {0x0100}},
      {DwgVersion::AC1024, Color::none(), by_layer, true, {0xC101}},
      {DwgVersion::AC1024, Color::from_index(30), by_layer, true, {0xC01E}},
      // A book colour keeps the nearest index; an exact palette colour takes the lowest.
      {DwgVersion::AC1032, Color::rgb(255, 0, 0), by_block, true, {0xE001, 0x01000000}},
      {DwgVersion::AC1015, Color::rgb(254, 0, 0), level64, true, {1}},
  };
  for (const Case& c : cases) {
    BitWriter w(c.v);
    w.write_en_color(c.color, c.t, c.book);
    w.write_bit_short(0x1234);  // what follows starts where the colour ends
    BitReader r(w.bytes().data(), w.bytes().size(), c.v);
    EXPECT_EQ(static_cast<std::uint16_t>(r.read_bitshort()), c.expected[0]) << dwg_version_code(c.v);
    for (std::size_t i = 1; i < c.expected.size(); ++i) {
      EXPECT_EQ(static_cast<std::uint32_t>(r.read_bitlong()), c.expected[i]) << dwg_version_code(c.v);
    }
    EXPECT_EQ(r.read_bitshort(), 0x1234) << dwg_version_code(c.v);
  }
}

TEST(DwgChecks, PublishedValues) {
  const Bytes zeros(4, 0);
  EXPECT_EQ(crc16_dwg(zeros.data(), zeros.size()), 0xC03D);  // empty classes data
  const Bytes page = {0x00, 0x02};
  EXPECT_EQ(crc16_dwg(page.data(), page.size()), 0x01D0);  // the closing page of the object map
  const Bytes abc = {'a', 'b', 'c'};
  EXPECT_EQ(crc32_ieee(abc.data(), abc.size()), 0x352441C2u);
  EXPECT_EQ(page_checksum(0, abc.data(), abc.size()), ((97u + 195u + 294u) << 16) | 294u);
}

// The envelope of the header and classes sections: the sentinel, the data size, a
// zero word from AC1024 on (the maintenance versions written there are 4 or more), the
// data, the CRC of size, word and data low byte first, the end sentinel and from
// AC1018 on eight zero bytes. Empty AC1015 data give the four zero bytes and 3D C0.
TEST(DwgSections, SectionEnvelopeByVersion) {
  constexpr std::uint8_t kStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                       0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
  constexpr std::uint8_t kEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                     0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
  struct Case {
    DwgVersion v;
    bool zero_word, tail;
  };
  for (const Case c : {Case{DwgVersion::AC1015, false, false}, Case{DwgVersion::AC1018, false, true},
                       Case{DwgVersion::AC1021, false, true}, Case{DwgVersion::AC1024, true, true},
                       Case{DwgVersion::AC1027, true, true}, Case{DwgVersion::AC1032, true, true}}) {
    SCOPED_TRACE(dwg_version_code(c.v));
    const Bytes s = dwg_out::classes_section(c.v, {}, dwg_out::CodePage{});
    ASSERT_GE(s.size(), 38u);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 16), Bytes(kStart, kStart + 16));
    std::uint32_t n = 0;
    std::memcpy(&n, s.data() + 16, 4);
    const std::size_t word = c.zero_word ? 4 : 0;
    ASSERT_EQ(s.size(), 16 + 4 + word + n + 2 + 16 + (c.tail ? 8u : 0u));
    if (c.zero_word) EXPECT_EQ(Bytes(s.begin() + 20, s.begin() + 24), Bytes(4, 0));
    const std::size_t crc_at = 20 + word + n;
    const std::uint16_t crc = crc16_dwg(s.data() + 16, 4 + word + n);
    EXPECT_EQ(s[crc_at], crc & 0xFF);
    EXPECT_EQ(s[crc_at + 1], crc >> 8);
    EXPECT_EQ(Bytes(s.begin() + crc_at + 2, s.begin() + crc_at + 18), Bytes(kEnd, kEnd + 16));
    EXPECT_EQ(Bytes(s.begin() + crc_at + 18, s.end()), Bytes(c.tail ? 8 : 0, 0));
    if (c.v == DwgVersion::AC1015) {
      EXPECT_EQ(Bytes(s.begin() + 16, s.begin() + 22), (Bytes{0, 0, 0, 0, 0x3D, 0xC0}));
    }
  }
}

// The object map: unsorted entries go out in handle order as steps from the previous
// entry of the page, an empty page closes it; the classes envelope of AC1018 starts
// its data with the largest class number (0 for none).
TEST(DwgSections, ObjectMapAndClassesBytes) {
  const Bytes empty_map = dwg_out::write_handle_map_section({}, 0);
  EXPECT_EQ(empty_map, (Bytes{0x00, 0x02, 0x01, 0xD0, 0x00, 0x02, 0x01, 0xD0}));
  const Bytes map = dwg_out::write_handle_map_section({{0x5, 40}, {0x1, 0}, {0x2, 100}}, 0);
  EXPECT_EQ(map, (Bytes{0x00, 0x09, 0x01, 0x00, 0x01, 0xE4, 0x00, 0x03, 0x7C, 0x4E, 0x8B, 0x00, 0x02, 0x01, 0xD0}));
  // Offsets are 32-bit: a step down past 2 GiB is one of 32 bits, not of 33.
  const Bytes far = dwg_out::write_handle_map_section({{0x1, 0x10}, {0x2, 0xFFFFFFF0u}}, 0);
  EXPECT_EQ(Bytes(far.begin() + 2, far.begin() + 6), (Bytes{0x01, 0x10, 0x01, 0x60}));
  // A long map: pages of at most 2032 bytes, each restarting from zero.
  std::vector<std::pair<Handle, std::uint32_t>> many;
  for (std::uint32_t i = 0; i < 3000; ++i) many.emplace_back(0x100 + i * 300, i * 70000);
  const Bytes pages = dwg_out::write_handle_map_section(many, 0);
  std::size_t at = 0, count = 0, size = 0;
  do {
    size = (std::size_t{pages[at]} << 8) | pages[at + 1];
    EXPECT_LE(size, 2032u);
    EXPECT_EQ(crc16_dwg(pages.data() + at, size), (std::uint16_t{pages[at + size]} << 8) | pages[at + size + 1]);
    at += size + 2;
    ++count;
  } while (size > 2 && at < pages.size());
  EXPECT_EQ(at, pages.size());
  EXPECT_GT(count, 2u);

  auto classes_data = [](const std::vector<ClassDefinition>& classes) {
    const Bytes section = dwg_out::classes_section(DwgVersion::AC1018, classes, dwg_out::CodePage{});
    std::uint32_t n = 0;
    std::memcpy(&n, section.data() + 16, 4);
    return Bytes(section.begin() + 20, section.begin() + 20 + n);
  };
  const Bytes no_classes = classes_data({});
  BitReader none(no_classes.data(), no_classes.size(), DwgVersion::AC1018);
  EXPECT_EQ(none.read_bitshort(), 0);
  std::vector<ClassDefinition> three;
  for (std::int16_t number : {500, 520, 510}) {
    three.push_back(ClassDefinition::make("C" + std::to_string(number), "AcDbC"));
    three.back().class_number = number;
  }
  const Bytes data = classes_data(three);
  BitReader largest(data.data(), data.size(), DwgVersion::AC1018);
  EXPECT_EQ(largest.read_bitshort(), 520);
}

TEST(DwgCompression, RoundTrips) {
  std::mt19937 rng(7);
  std::vector<Bytes> inputs;
  inputs.push_back(Bytes(0x7400, 0));
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<std::uint8_t>("LINE 0 10 20 30\n"[i % 16]));
  inputs.push_back(text);
  Bytes noise(5000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.push_back(noise);
  Bytes mixed = noise;
  mixed.insert(mixed.end(), 40000, 7);  // a long copy
  mixed.insert(mixed.end(), noise.begin(), noise.begin() + 2);  // a short literal tail
  inputs.push_back(mixed);
  inputs.push_back(Bytes{1, 2});
  std::vector<std::int32_t> table(kAc18HashSlots);
  for (const Bytes& in : inputs) {
    const Bytes packed = compress_ac18(table.data(), in.data(), in.size());
    Bytes back = decompress_ac18(packed.data(), packed.size(), std::max<std::size_t>(in.size(), 4));
    back.resize(in.size());
    EXPECT_EQ(back, in) << "input of " << in.size() << " bytes";
    if (in.size() == 0x7400) EXPECT_LT(packed.size(), 200u);
  }
}

// The parity of the two codes of the 2007 container, from their generator polynomials.
TEST(DwgAc21, ReedSolomonParity) {
  struct Case {
    std::size_t k;
    unsigned polynomial;
    bool first;  // the single 1 byte first, else last
    Bytes parity;
  };
  const Case cases[] = {
      {239, 0x169, false, {0x90, 0x8A, 0xB8, 0xBB, 0xFE, 0xB1, 0x41, 0x6C, 0xAB, 0x53, 0x28, 0x3B, 0xE5, 0x23, 0xE3, 0x13}},
      {239, 0x169, true, {0x6A, 0xE3, 0x63, 0x1F, 0xA1, 0x24, 0x9E, 0x44, 0x13, 0x1E, 0x2F, 0xFC, 0xFD, 0xCE, 0xA9, 0xDB}},
      {251, 0x11D, false, {0xBC, 0x58, 0x61, 0xE9}},
      {251, 0x11D, true, {0x74, 0xE7, 0xD8, 0x1E}},
  };
  for (const Case& c : cases) {
    Bytes data(c.k, 0);
    data[c.first ? 0 : c.k - 1] = 1;
    const Bytes coded = rs_encode_interleaved(data.data(), data.size(), 1, c.k, c.polynomial);
    ASSERT_EQ(coded.size(), 255u);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(c.k)), data);
    EXPECT_EQ(Bytes(coded.begin() + static_cast<std::ptrdiff_t>(c.k), coded.end()), c.parity) << c.k << c.first;
  }
  // Three code words interleaved byte by byte.
  Bytes header(717);
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Bytes block = rs_encode_interleaved(header.data(), header.size(), 3, 239, 0x169);
  ASSERT_EQ(block.size(), 765u);
  EXPECT_EQ(block[0], header[0]);
  EXPECT_EQ(block[1], header[239]);
  EXPECT_EQ(block[2], header[478]);
  EXPECT_EQ(block[3], header[1]);
}

// The published figures of the 2007 container's 64-bit checks and their count seed,
// the check of its header data, and the standard check values of the CRC-32 and of
// the 16-bit CRC (CRC-16/ARC from seed 0) over the nine digits.
TEST(DwgAc21, CheckValues) {
  const Bytes zeros(64, 0);
  EXPECT_EQ(crc64_normal(0, zeros.data(), zeros.size()), 0x40240C68A55E2A7Bull);
  EXPECT_EQ(crc64_reflected(0, zeros.data(), zeros.size()), 0xD0383B3C00AB112Cull);
  EXPECT_EQ(ac21_count_seed(0), 0x1E278E7A00269EC3ull);
  EXPECT_EQ(ac21_count_seed(16), 0xBDEE0F0A005ADE93ull);
  // An empty page's check is NOT the seed of 0: over nothing the register keeps NOT seed.
  EXPECT_EQ(crc64_reflected(ac21_count_seed(0), zeros.data(), 0), 0xE1D87185FFD9613Cull);
  EXPECT_EQ(crc64_normal(0x1234, zeros.data(), 0), 0x1234u);

  Bytes header(0x118, 0);
  EXPECT_EQ(ac21_header_data_crc(header.data(), 0x110), 0x492F24322C394CABull);
  // The field itself and the bytes after the data are not read.
  for (std::size_t i = 0x108; i < header.size(); ++i) header[i] = 0xA5;
  EXPECT_EQ(ac21_header_data_crc(header.data(), header.size()), 0x492F24322C394CABull);
  EXPECT_FALSE(ac21_header_data_crc(header.data(), 0x10F));

  const std::string digits = "123456789";
  const auto* d = reinterpret_cast<const std::uint8_t*>(digits.data());
  EXPECT_EQ(crc32_ieee(d, digits.size()), 0xCBF43926u);
  EXPECT_EQ(crc16_dwg(d, digits.size(), 0), 0xBB3D);

  Bytes eleven(11), five(5);
  for (std::size_t i = 0; i < eleven.size(); ++i) eleven[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < five.size(); ++i) five[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(checksum_byte_order(eleven.data(), eleven.size()), (Bytes{6, 7, 4, 5, 2, 3, 0, 1, 8, 9, 10}));
  EXPECT_EQ(checksum_byte_order(five.data(), five.size()), (Bytes{2, 3, 0, 1, 4}));
}

// --- whole drawings -----------------------------------------------------------

constexpr DwgVersion kWritten_dwg_writer[] = {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1027,
                                   DwgVersion::AC1032};

std::string key_point(const Entity& e) {
  char buf[160];
  auto fmt = [&](const Vector3& p) {
    std::snprintf(buf, sizeof buf, "%.9g,%.9g,%.9g", p.x, p.y, p.z);
    return std::string(buf);
  };
  if (const auto* x = e.get_if<Line>()) return fmt(x->start) + " " + fmt(x->end);
  if (const auto* x = e.get_if<Circle>()) return fmt(x->center) + " r" + std::to_string(x->radius);
  if (const auto* x = e.get_if<Arc>()) return fmt(x->center) + " r" + std::to_string(x->radius);
  if (const auto* x = e.get_if<Point>()) return fmt(x->location);
  if (const auto* x = e.get_if<Ellipse>()) return fmt(x->center) + " " + fmt(x->major_axis);
  if (const auto* x = e.get_if<Text>()) return fmt(x->insertion_point) + " " + x->value;
  if (const auto* x = e.get_if<MText>()) return fmt(x->insertion_point) + " " + x->value;
  if (const auto* x = e.get_if<Insert>()) return fmt(x->insert_point) + " " + x->block_name;
  if (const auto* x = e.get_if<Face3D>()) return fmt(x->first_corner) + " " + fmt(x->third_corner);
  if (const auto* x = e.get_if<Solid>()) return fmt(x->first_corner) + " " + fmt(x->third_corner);
  if (const auto* x = e.get_if<LwPolyline>()) {
    std::string s = std::to_string(x->vertices.size());
    for (const auto& v : x->vertices) s += " " + fmt({v.location.x, v.location.y, x->elevation});
    return s;
  }
  if (const auto* x = e.get_if<Polyline2D>()) {
    std::string s = std::to_string(x->vertices.size());
    for (const auto& v : x->vertices) s += " " + fmt(v.location);
    return s;
  }
  if (const auto* x = e.get_if<Polyline3D>()) {
    std::string s = std::to_string(x->vertices.size());
    for (const auto& v : x->vertices) s += " " + fmt(v.position);
    return s;
  }
  if (const auto* x = e.get_if<AttributeDefinition>()) return fmt(x->insertion_point) + " " + x->tag;
  if (const auto* x = e.get_if<Dimension>()) {
    if (const auto* r = std::get_if<DimensionRadius>(&x->kind)) {
      return fmt(r->angle_vertex) + " " + fmt(r->definition_point) + " " + fmt(x->base().text_middle_point) + " " +
             std::to_string(x->kind.index());
    }
    return fmt(x->base().definition_point) + " " + fmt(x->base().text_middle_point) + " " +
           std::to_string(x->kind.index());
  }
  if (const auto* x = e.get_if<Spline>()) {
    // A DWG spline of these versions holds either its control points (with
    // knots, made when the source had none) or its fit points, not both. Held
    // by its fit points, the control points come back computed again: the same
    // to a billionth of the spline's size, not to the last bit.
    std::string s = std::to_string(x->degree);
    if (x->control_points.empty()) {
      for (const auto& p : x->fit_points) s += " " + fmt(p);
      return s;
    }
    double extent = 1.0;
    for (const auto& p : x->control_points) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const double q = 1e-9 * extent;
    for (const auto& p : x->control_points)
      s += " " + std::to_string(std::llround(p.x / q)) + "," + std::to_string(std::llround(p.y / q)) + "," +
           std::to_string(std::llround(p.z / q));
    return s;
  }
  return "";
}

// Per block: handle -> kind, layer and the main coordinates of each entity it owns.
// Anonymous blocks other than the two spaces go by the first handle they own (by
// their record's handle when empty): a bare "*D" of an old drawing is numbered when
// a DWG is read, and a record whose handle an entity of the source also has is
// written under a fresh one.
std::map<std::string, std::map<Handle, std::string>> contents(const CadDocument& doc) {
  std::map<std::string, std::map<Handle, std::string>> out;
  for (const auto& entry : doc.block_records) {
    const std::string& name = entry.record.name;
    const bool space = ascii_upper(name) == "*MODEL_SPACE" || ascii_upper(name) == "*PAPER_SPACE";
    const std::vector<Handle>& owned = entry.record.entity_handles;
    const std::string anonymous = owned.empty() ? "anonymous record " + std::to_string(entry.record.handle)
                                                : "anonymous from " + std::to_string(*std::min_element(owned.begin(), owned.end()));
    const std::string key = !space && !name.empty() && name[0] == '*' ? anonymous : name;
    auto& list = out[key];
    for (Handle h : entry.record.entity_handles) {
      const Entity* e = doc.entity(h);
      if (e == nullptr || e->kind() == EntityKind::Block || e->kind() == EntityKind::BlockEnd) continue;
      list[h] = std::to_string(static_cast<int>(e->kind())) + " " + e->common().layer + " " + key_point(*e);
    }
  }
  return out;
}

std::variant<std::pair<CadDocument, DwgReadSummary>, CadError> read_back(const Bytes& bytes) {
  DwgReader reader;
  reader.data = bytes;
  return read_dwg_document(reader);
}

TEST(DwgWriter, EveryCorpusDrawingReadsBackTheSame) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  std::size_t written = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(file.path());
    if (!read) continue;
    CadDocument doc = std::move(*read);
    // The version leaves the entities as they are: their account is taken once.
    const auto expected = contents(doc);
    for (DwgVersion v : kWritten_dwg_writer) {
      doc.version = v;
      DwgWriteSummary summary;
      auto out = write_dwg_document(doc, &summary);
      if (auto* e = std::get_if<CadError>(&out)) {
        // Only what the version cannot hold is refused.
        EXPECT_EQ(e->kind, CadErrorKind::NotImplemented) << file.path() << ": " << format_error(*e);
        continue;
      }
      const std::string what = file.path().filename().string() + " as " + std::string(dwg_version_code(v));
      auto back = read_back(std::get<Bytes>(out));
      ASSERT_EQ(back.index(), 0u) << what;
      const auto& [again, read_summary] = std::get<0>(back);
      EXPECT_EQ(read_summary.checksum_failures, 0u) << what;
      EXPECT_EQ(read_summary.records_failed, 0u) << what;
      auto got = contents(again);
      if (summary.skipped.empty()) {
        EXPECT_EQ(got.size(), expected.size()) << what;
        for (const auto& [block, entities] : expected) {
          const auto& other = got[block];
          for (const auto& [handle, text] : entities) {
            const auto found = other.find(handle);
            EXPECT_TRUE(found != other.end() && found->second == text)
                << what << " block " << block << " handle " << handle << ": " << text << " came back as "
                << (found == other.end() ? std::string("nothing") : found->second);
          }
          EXPECT_EQ(other.size(), entities.size()) << what << " block " << block;
        }
      }
      for (const auto& entry : doc.layers) EXPECT_TRUE(again.layers.has_name(entry.record.name)) << what;
      ++written;
    }
  }
  EXPECT_GT(written, 50u);
}

// The reader's checks hold on the drawings other programs wrote (shared/data/dwg).
TEST(DwgChecks, CorpusDrawingsPassTheReadersChecks) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t read = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg") continue;
    std::ifstream in(file.path(), std::ios::binary);
    auto back = read_back(Bytes(std::istreambuf_iterator<char>(in), {}));
    if (back.index() != 0) continue;  // versions not read, damaged samples
    EXPECT_EQ(std::get<0>(back).second.checksum_failures, 0u) << file.path();
    ++read;
  }
  EXPECT_GT(read, 10u);
}

// The drawings other programs wrote (shared/data/dwg), read and written again in
// both versions, read back the same.
TEST(DwgWriter, CorpusDwgDrawingsWriteBackTheSame) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t written = 0;
  std::map<std::string, std::size_t> kinds_written;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    // The largest drawings are the write benchmark's (bench/dwgforge).
    if (file.path().extension() != ".dwg" || file.file_size() > 1'000'000) continue;
    std::ifstream in(file.path(), std::ios::binary);
    auto read = read_back(Bytes(std::istreambuf_iterator<char>(in), {}));
    if (read.index() != 0) continue;
    CadDocument doc = std::move(std::get<0>(read).first);
    const auto source = contents(doc);  // the same for every version written
    for (DwgVersion v : kWritten_dwg_writer) {
      doc.version = v;
      DwgWriteSummary summary;
      auto out = write_dwg_document(doc, &summary);
      if (out.index() != 0) continue;  // kept-whole entities without DWG data of the version
      const std::string what = file.path().filename().string() + " as " + std::string(dwg_version_code(v));
      auto back = read_back(std::get<Bytes>(out));
      ASSERT_EQ(back.index(), 0u) << what;
      EXPECT_EQ(std::get<0>(back).second.checksum_failures, 0u) << what;
      if (summary.skipped.empty()) {
        // Before AC1021 a text keeps a character outside the code page as its \U+
        // escape, which reads back as the character: both sides compare decoded.
        auto decoded = [&](std::map<std::string, std::map<Handle, std::string>> c) {
          if (v >= DwgVersion::AC1021) return c;
          for (auto& [block, entities] : c)
            for (auto& [handle, text] : entities) text = io::dxf::code_page::decode_unicode_escapes(text);
          return c;
        };
        EXPECT_EQ(decoded(contents(std::get<0>(back).first)), decoded(source)) << what;
      }
      for (std::size_t i = 0; i < doc.entity_count(); ++i) {
        const EntityKind k = doc.entity_at(i).kind();
        if (k == EntityKind::Dimension) ++kinds_written["Dimension"];
        if (k == EntityKind::Spline) ++kinds_written["Spline"];
      }
      ++written;
    }
  }
  EXPECT_GT(written, 20u);
  EXPECT_GT(kinds_written["Dimension"], 0u);
  EXPECT_GT(kinds_written["Spline"], 0u);
}

TEST(DwgWriter, ReaderNoticesDamage) {
  CadDocument doc;
  doc.version = DwgVersion::AC1015;
  Line line;
  line.common.handle = 0x40;
  line.end = {10, 0, 0};
  doc.add_entity(Entity(line));
  BlockRecord model;
  model.name = "*Model_Space";
  model.handle = 0x1F;
  model.entity_handles.push_back(0x40);
  doc.block_records.insert(model);
  for (DwgVersion v : kWritten_dwg_writer) {
    doc.version = v;
    auto out = write_dwg_document(doc);
    ASSERT_TRUE(std::holds_alternative<Bytes>(out));
    Bytes bytes = std::get<Bytes>(out);
    auto clean = read_back(bytes);
    ASSERT_EQ(clean.index(), 0u);
    EXPECT_EQ(std::get<0>(clean).second.checksum_failures, 0u);
    EXPECT_NE(std::get<0>(clean).first.entity(0x40), nullptr);
    // One bit flipped in the middle of the data pages (or sections) is caught.
    // (For the paged container: inside the page of the objects, the ninth section.)
    std::size_t at = bytes.size() / 2;
    if (v == DwgVersion::AC1021) {
      // The 2007 container: the 41st data byte of the objects page, through its interleaving.
      DwgReader reader;
      reader.data = bytes;
      DwgFileHeader header;
      ASSERT_FALSE(read_ac21_file_header(reader, header).has_value());
      for (const SectionDescriptor& s : header.sections) {
        if (s.name != "AcDb:AcDbObjects") continue;
        ASSERT_FALSE(s.pages.empty());
        const std::uint64_t blocks = ((s.pages[0].compressed_size + 7) / 8 * 8 + 250) / 251;
        at = static_cast<std::size_t>(0x480 + header.pages.at(static_cast<std::uint32_t>(s.pages[0].page_number)).offset +
                                      40 * blocks);
      }
    } else if (v >= DwgVersion::AC1018) {
      auto le32 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                                          (static_cast<std::uint32_t>(bytes[i + 3]) << 24));
      };
      for (std::size_t page = 0x100; page + 32 < bytes.size();) {
        const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(page);
        ASSERT_EQ(le32(page) ^ mask, 0x4163043Bu);
        if ((le32(page + 4) ^ mask) == 8) {
          at = page + 34;
          break;
        }
        page += le32(page + 12) ^ mask;
      }
    }
    bytes[at] ^= 0x10;
    auto damaged = read_back(bytes);
    if (auto* r = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&damaged)) {
      EXPECT_GT(r->second.checksum_failures + r->second.records_failed, 0u) << dwg_version_code(v);
    }
  }
}

// Whether the bytes hold `items` starting at any bit (an R2000 file's objects are
// stored plainly).
bool holds_at_some_bit(const Bytes& bytes, const std::string& items) {
  for (int shift = 0; shift < 8; ++shift) {
    std::string shifted;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      shifted.push_back(static_cast<char>((bytes[i] << shift) | (shift == 0 ? 0 : bytes[i + 1] >> (8 - shift))));
    }
    if (shifted.find(items) != std::string::npos) return true;
  }
  return false;
}

// The drawing written as a DWG file of that version; no bytes when the writer refuses.
Bytes written_as(CadDocument& doc, DwgVersion v) {
  doc.version = v;
  auto out = write_dwg_document(doc);
  EXPECT_EQ(out.index(), 0u) << dwg_version_code(v);
  return out.index() == 0 ? std::get<Bytes>(std::move(out)) : Bytes{};
}

// A drawing of one line (handle 0x40) in model space with these extended data values
// of the application "SURVEY", which the table does not hold: the writer adds it.
CadDocument line_with_extended_data(std::vector<ExtendedDataValue> values) {
  CadDocument doc;
  Line line;
  line.common.handle = 0x40;
  line.end = {3, 4, 0};
  ExtendedDataRecord rec;
  rec.application_name = "SURVEY";
  rec.values = std::move(values);
  line.common.edit_extras().extended_data.records.push_back(rec);
  testing::add_to_model_space(doc, Entity(line));
  return doc;
}

TEST(DwgWriter, ExtendedDataTravelsWithTheEntity) {
  CadDocument doc = line_with_extended_data(
      {ExtendedDataValue::string(ExtendedDataKind::ControlString, "{"),
       ExtendedDataValue::string(ExtendedDataKind::String, "pole 17"), ExtendedDataValue::int16(-3),
       ExtendedDataValue::vector(ExtendedDataKind::Position3D, {1, 2, 3}),
       ExtendedDataValue::string(ExtendedDataKind::ControlString, "}")});
  for (DwgVersion v : kWritten_dwg_writer) {
    doc.version = v;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u);
    const Bytes& bytes = std::get<Bytes>(out);
    auto back = read_back(bytes);
    ASSERT_EQ(back.index(), 0u);
    const auto& [again, summary] = std::get<0>(back);
    EXPECT_EQ(summary.records_failed, 0u);
    const Entity* e = again.entity(0x40);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->get_if<Line>()->end.y, 4.0);
    if (v == DwgVersion::AC1015) {
      // Stored plainly, at some bit offset: the items are in the file (string with its
      // length and code page, a zero byte then the number, the 16-bit integer, the
      // position's type byte).
      EXPECT_TRUE(holds_at_some_bit(bytes, std::string("\x00\x07\x00\x1epole 17\x46\xfd\xff\x0b", 15)));
    }
  }
}

// Binary items hold at most 255 bytes: a longer value is cut into several items, and
// an empty one gives none. A layer name the table lacks keeps its place as a null
// handle, so the items that follow stay where readers look for them.
TEST(DwgWriter, ExtendedDataBinaryChunksAndUnknownLayers) {
  std::vector<std::uint8_t> long_value(600);
  for (std::size_t i = 0; i < long_value.size(); ++i) long_value[i] = static_cast<std::uint8_t>(i * 7);
  CadDocument doc = line_with_extended_data(
      {ExtendedDataValue::binary(long_value), ExtendedDataValue::binary({}),
       ExtendedDataValue::string(ExtendedDataKind::LayerName, "NOWHERE"), ExtendedDataValue::int16(9)});
  for (DwgVersion v : kWritten_dwg_writer) {
    const Bytes bytes = written_as(doc, v);
    ASSERT_FALSE(bytes.empty()) << dwg_version_code(v);
    if (v == DwgVersion::AC1015) {
      // 255 + 255 + 90 bytes, then the null layer handle and the number.
      std::string tail("\x04\x5a", 2);
      for (std::size_t i = 510; i < 600; ++i) tail.push_back(static_cast<char>(long_value[i]));
      tail += std::string("\x03\0\0\0\0\0\0\0\0\x46\x09\x00", 12);
      EXPECT_TRUE(holds_at_some_bit(bytes, tail));
    }
    auto back = read_back(bytes);
    ASSERT_EQ(back.index(), 0u);
    const Entity* e = std::get<0>(back).first.entity(0x40);
    ASSERT_NE(e, nullptr);
    const ExtendedData& x = e->common().extras().extended_data;
    ASSERT_EQ(x.records.size(), 1u) << dwg_version_code(v);
    const auto& values = x.records[0].values;
    ASSERT_EQ(values.size(), 5u) << dwg_version_code(v);
    std::vector<std::uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(values[i].kind, ExtendedDataKind::BinaryData);
      joined.insert(joined.end(), values[i].bytes.begin(), values[i].bytes.end());
    }
    EXPECT_EQ(values[0].bytes.size(), 255u);
    EXPECT_EQ(joined, long_value);
    EXPECT_EQ(values[4].kind, ExtendedDataKind::Integer16);
    EXPECT_EQ(values[4].integer, 9);
  }
}

// A layer name in the extended data finds its layer in any letter case, accented
// letters too, and reads back as the layer's own name.
TEST(DwgWriter, ExtendedDataLayerNamesMatchInAnyCase) {
  CadDocument doc = line_with_extended_data(
      {ExtendedDataValue::string(ExtendedDataKind::LayerName, "ébène"),
       ExtendedDataValue::string(ExtendedDataKind::LayerName, "mur")});
  for (const char* name : {"Ébène", "MUR"}) {
    LayerRecord l;
    l.name = name;
    l.handle = doc.allocate_handle();
    ASSERT_FALSE(doc.layers.add(l).has_value());
  }
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = read_back(written_as(doc, v));
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const Entity* e = std::get<0>(back).first.entity(0x40);
    ASSERT_NE(e, nullptr) << dwg_version_code(v);
    const ExtendedData& x = e->common().extras().extended_data;
    ASSERT_EQ(x.records.size(), 1u) << dwg_version_code(v);
    const auto& values = x.records[0].values;
    ASSERT_EQ(values.size(), 2u) << dwg_version_code(v);
    EXPECT_EQ(values[0].kind, ExtendedDataKind::LayerName) << dwg_version_code(v);
    EXPECT_EQ(values[0].text, "Ébène") << dwg_version_code(v);
    EXPECT_EQ(values[1].text, "MUR") << dwg_version_code(v);
  }
}

// A layer that comes from an external reference keeps its flag 16 through a written
// file of every release, where it is the third common bit up to AC1018 and the index
// of 256 from AC1021; a layer of the drawing's own stays without it. A colour taken
// from a colour book keeps its colour and book names from AC1018, where the colour
// stores them.
TEST(DwgWriter, LayerFlagsAndColourNamesTravelThroughAFile) {
  CadDocument doc = new_default_document();
  for (const auto& [name, flags] : {std::pair<const char*, std::int16_t>{"SITE|WALLS", 16 | 4}, {"Own", 1}}) {
    LayerRecord l;
    l.name = name;
    l.handle = doc.allocate_handle();
    l.flags = flags;
    if (flags == 1) {
      l.color = Color::rgb(0xCC, 0x33, 0x00);
      l.color_name = "RAL 2001";
      l.book_name = "RAL CLASSIC";
    }
    ASSERT_FALSE(doc.layers.add(l).has_value());
  }
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = read_back(written_as(doc, v));
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const CadDocument& again = std::get<0>(back).first;
    const LayerRecord* xref = again.layers.get("SITE|WALLS");
    const LayerRecord* own = again.layers.get("Own");
    ASSERT_NE(xref, nullptr) << dwg_version_code(v);
    ASSERT_NE(own, nullptr) << dwg_version_code(v);
    EXPECT_EQ(xref->flags, 16 | 4) << dwg_version_code(v);
    EXPECT_EQ(own->flags, 1) << dwg_version_code(v);
    const bool names = v >= DwgVersion::AC1018;
    EXPECT_EQ(own->color_name, names ? std::optional<std::string>("RAL 2001") : std::nullopt) << dwg_version_code(v);
    EXPECT_EQ(own->book_name, names ? std::optional<std::string>("RAL CLASSIC") : std::nullopt) << dwg_version_code(v);
    EXPECT_EQ(xref->color_name, std::nullopt) << dwg_version_code(v);
  }
}

// Layer transparency and description, and a text style's annotative mark and TrueType
// font, have no field in their DWG records: they go out as extended data of their
// applications and read back as the properties they were. An opaque layer without a
// description and a style whose family is blank carry none of it.
TEST(DwgWriter, TableRecordPropertiesTravelAsExtendedData) {
  CadDocument doc = new_default_document();
  struct LayerCase {
    const char* name;
    Transparency transparency;
    const char* description;
  };
  const LayerCase layers[] = {{"ByBlockLayer", {TransparencyKind::ByBlock, 0}, ""},
                              {"HalfSeen", {TransparencyKind::Explicit, 128}, ""},
                              {"Described", {TransparencyKind::Explicit, 0}, "B\xc3\xb6schung"},
                              {"Plain", {TransparencyKind::Explicit, 0}, ""}};
  for (const LayerCase& c : layers) {
    LayerRecord l;
    l.name = c.name;
    l.handle = doc.allocate_handle();
    l.transparency = c.transparency;
    l.description = c.description;
    ASSERT_FALSE(doc.layers.add(l).has_value());
  }
  TextStyleRecord notes;
  notes.name = "Notes";
  notes.handle = doc.allocate_handle();
  notes.annotative = true;
  notes.font_file = "arial.ttf";
  notes.font_family = " Arial ";
  notes.font_style_flags = 0x3000022;
  TextStyleRecord blank = notes;
  blank.name = "Blank";
  blank.handle = doc.allocate_handle();
  blank.annotative = false;
  blank.font_family = " \xc2\xa0 ";
  ASSERT_FALSE(doc.text_styles.add(notes).has_value());
  ASSERT_FALSE(doc.text_styles.add(blank).has_value());
  for (DwgVersion v : kWritten_dwg_writer) {
    const Bytes bytes = written_as(doc, v);
    ASSERT_FALSE(bytes.empty()) << dwg_version_code(v);
    if (v == DwgVersion::AC1015) {
      // The description's two texts in the drawing's code page (1252, number 30), in
      // the objects an R2000 file stores plainly.
      EXPECT_TRUE(holds_at_some_bit(bytes, std::string("\x00\x00\x00\x1e\x00\x08\x00\x1e" "B\xf6schung", 16)));

    }
    auto back = read_back(bytes);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const CadDocument& again = std::get<0>(back).first;
    for (const LayerCase& c : layers) {
      const LayerRecord* l = again.layers.get(c.name);
      ASSERT_NE(l, nullptr) << c.name;
      EXPECT_EQ(l->transparency, c.transparency) << c.name << " " << dwg_version_code(v);
      EXPECT_EQ(l->description, c.description) << c.name << " " << dwg_version_code(v);
      const auto x = again.extended_data.find(l->handle);
      const bool carries = x != again.extended_data.end() && !x->second.records.empty();
      EXPECT_EQ(carries, std::string_view(c.name) != "Plain") << c.name << " " << dwg_version_code(v);
    }
    const TextStyleRecord* n = again.text_styles.get("Notes");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->annotative) << dwg_version_code(v);
    EXPECT_EQ(n->font_family, "Arial") << dwg_version_code(v);
    EXPECT_EQ(n->font_style_flags, 0x3000022) << dwg_version_code(v);
    const TextStyleRecord* b = again.text_styles.get("Blank");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->annotative);
    EXPECT_EQ(b->font_family, "");
    EXPECT_EQ(again.extended_data.count(b->handle), 0u) << dwg_version_code(v);
  }
}

// A layer's transparency and description come from the file's own "AcCmTransparency"
// and "AcAecLayerStandard" applications. A drawing without them that gives their
// standard handles to applications of its own keeps those applications' data as they
// are: a 32-bit item and two texts under them are no transparency and no description.
TEST(DwgWriter, LayerPropertiesOnlyUnderTheFilesOwnApplications) {
  CadDocument doc = new_default_document();
  std::vector<std::pair<std::string, Handle>> apps;
  for (const char* standard : {"AcCmTransparency", "AcAecLayerStandard"}) {
    std::optional<AppIdRecord> taken = doc.app_ids.take_entry_by_name(standard);
    ASSERT_TRUE(taken.has_value()) << standard;
    AppIdRecord own;
    own.name = std::string("SURVEY_") + (apps.empty() ? "LEVEL" : "NOTE");
    own.handle = taken->handle;
    apps.emplace_back(own.name, own.handle);
    ASSERT_FALSE(doc.app_ids.add(own).has_value());
  }
  LayerRecord walls;
  walls.name = "Walls";
  walls.handle = doc.allocate_handle();
  ASSERT_FALSE(doc.layers.add(walls).has_value());
  using V = ExtendedDataValue;
  doc.extended_data[walls.handle].records = {
      {apps[0].first, {V::int32(0x020000B2)}},
      {apps[1].first, {V::string(ExtendedDataKind::String, "a"), V::string(ExtendedDataKind::String, "b")}}};
  for (DwgVersion v : kWritten_dwg_writer) {
    const Bytes bytes = written_as(doc, v);
    ASSERT_FALSE(bytes.empty()) << dwg_version_code(v);
    auto back = read_back(bytes);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const CadDocument& again = std::get<0>(back).first;
    const LayerRecord* l = again.layers.get("Walls");
    ASSERT_NE(l, nullptr) << dwg_version_code(v);
    EXPECT_EQ(l->transparency, (Transparency{TransparencyKind::Explicit, 0})) << dwg_version_code(v);
    EXPECT_EQ(l->description, "") << dwg_version_code(v);
    const auto x = again.extended_data.find(l->handle);
    ASSERT_NE(x, again.extended_data.end()) << dwg_version_code(v);
    std::vector<std::string> names;
    for (const ExtendedDataRecord& r : x->second.records) names.push_back(r.application_name);
    EXPECT_EQ(names, (std::vector<std::string>{apps[0].first, apps[1].first})) << dwg_version_code(v);
  }
}

using testing::one_line;

// The document written as DWG of `v` and read back by our reader, with no record
// failed; empty, with a test failure, otherwise.
struct WrittenBack {
  Bytes bytes;
  CadDocument doc;
};
std::optional<WrittenBack> write_and_read_back(CadDocument& doc, DwgVersion v) {
  doc.version = v;
  auto out = write_dwg_document(doc);
  if (out.index() != 0) {
    ADD_FAILURE() << dwg_version_code(v) << ": " << format_error(std::get<CadError>(out));
    return std::nullopt;
  }
  auto back = read_back(std::get<Bytes>(out));
  if (back.index() != 0) {
    ADD_FAILURE() << dwg_version_code(v) << ": not read back";
    return std::nullopt;
  }
  EXPECT_EQ(std::get<0>(back).second.records_failed, 0u) << dwg_version_code(v);
  return WrittenBack{std::move(std::get<Bytes>(out)), std::move(std::get<0>(back).first)};
}

// Blocks of extended data a read kept as bytes (their items not understood) go back
// when the file written keeps its texts in the form of the file read: before AC1021
// for a drawing read from AC1018, not from AC1021 on. They go first, and a record of
// the same application is not written twice.
TEST(DwgWriter, KeptExtendedDataBlocksStayOnTheirSideOfAc1021) {
  CadDocument doc;
  AppIdRecord app;
  app.name = "KEPT";
  app.handle = 0x63;
  doc.app_ids.insert(app);
  Line line;
  line.common.handle = 0x40;
  line.end = {3, 4, 0};
  ExtendedData& x = line.common.edit_extras().extended_data;
  x.records.push_back({"KEPT", {ExtendedDataValue::int16(5)}});
  x.raw_dwg_eed.push_back({0x63, {99, 7}});
  testing::add_to_model_space(doc, Entity(line));
  doc.source_version = DwgVersion::AC1018;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const Entity* e = back->doc.entity(0x40);
    ASSERT_NE(e, nullptr);
    const ExtendedData& got = e->common().extras().extended_data;
    const AppIdRecord* kept = back->doc.app_ids.get("KEPT");
    ASSERT_NE(kept, nullptr);
    if (v < DwgVersion::AC1021) {
      ASSERT_EQ(got.raw_dwg_eed.size(), 1u);
      EXPECT_EQ(got.raw_dwg_eed[0].first, kept->handle);
      EXPECT_EQ(got.raw_dwg_eed[0].second, (std::vector<std::uint8_t>{99, 7}));
      EXPECT_TRUE(got.records.empty());
    } else {
      EXPECT_TRUE(got.raw_dwg_eed.empty());
      ASSERT_EQ(got.records.size(), 1u);
      EXPECT_EQ(got.records[0].application_name, "KEPT");
    }
  }
}

// Extended data finds its application as the APPID table does, by the full Unicode
// upper case: an accented name spelt in another letter case is the table's record,
// for an entity (no second APPID is made) and for a table record (its data is kept).
TEST(DwgWriter, ExtendedDataFindsItsApplicationInAnyLetterCase) {
  CadDocument doc = testing::one_line();
  AppIdRecord app;
  app.name = "CAF\u00c9";  // CAFÉ
  app.handle = 0x63;
  doc.app_ids.insert(app);
  doc.entity_mut(0x40)->common().edit_extras().extended_data.records.push_back(
      {"caf\u00e9", {ExtendedDataValue::int16(5)}});
  TextStyleRecord style;
  style.name = "Labels";
  style.handle = 0x60;
  style.font_file = "txt";
  doc.text_styles.insert(style);
  doc.extended_data[0x60].records.push_back(
      {"Caf\u00e9", {ExtendedDataValue::string(ExtendedDataKind::String, "style note")}});
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    std::size_t cafe = 0;
    for (const auto& e : back->doc.app_ids) cafe += upper_key(e.record.name) == "CAF\u00c9" ? 1 : 0;
    EXPECT_EQ(cafe, 1u);
    const Entity* line = back->doc.entity(0x40);
    ASSERT_NE(line, nullptr);
    const ExtendedData& on_line = line->common().extras().extended_data;
    ASSERT_EQ(on_line.records.size(), 1u);
    EXPECT_EQ(upper_key(on_line.records[0].application_name), "CAF\u00c9");
    ASSERT_EQ(on_line.records[0].values.size(), 1u);
    EXPECT_EQ(on_line.records[0].values[0].integer, 5);
    const TextStyleRecord* labels = back->doc.text_styles.get("Labels");
    ASSERT_NE(labels, nullptr);
    const auto kept = back->doc.extended_data.find(labels->handle);
    ASSERT_NE(kept, back->doc.extended_data.end());
    ASSERT_EQ(kept->second.records.size(), 1u);
    ASSERT_EQ(kept->second.records[0].values.size(), 1u);
    EXPECT_EQ(kept->second.records[0].values[0].text, "style note");
  }
}

// An entity's reactors, extension dictionary, material and visual style come back
// when the records they name are written; a reference to a record the file does not
// hold is left out.
TEST(DwgWriter, EntityReferencesTravelWithTheEntity) {
  CadDocument doc = one_line();
  auto dictionary = [&](Handle h, Handle owner) {
    Dictionary d;
    d.handle = h;
    d.owner_handle = owner;
    doc.set_object(h, CadObject(d));
  };
  dictionary(0x50, 0x40);  // the line's extension dictionary
  dictionary(0x51, 0);     // a reactor
  EntityCommon& c = doc.entity_mut(0x40)->common();
  c.xdictionary_handle = 0x50;
  c.reactors = {0x51, 0x99};  // 0x99 names nothing
  c.plotstyle_flags = 3;      // by a handle the drawing does not hold: by layer
  c.edit_extras().plotstyle_handle = 0x98;
  c.shadow_flags = 2;
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const CadDocument& again = back->doc;
    const Entity* line = again.entity(0x40);
    ASSERT_NE(line, nullptr) << dwg_version_code(v);
    EXPECT_EQ(line->common().xdictionary_handle, std::optional<Handle>(0x50)) << dwg_version_code(v);
    EXPECT_EQ(line->common().reactors, std::vector<Handle>{0x51}) << dwg_version_code(v);
    EXPECT_EQ(line->common().plotstyle_flags, 0) << dwg_version_code(v);
    EXPECT_NE(again.object(0x50), nullptr) << dwg_version_code(v);
  }
}

// Table records and objects keep the extended data, reactors and extension
// dictionaries the document holds for them.
TEST(DwgWriter, RecordsKeepTheirExtendedDataAndDictionaries) {
  CadDocument doc = one_line();
  TextStyleRecord style;
  style.name = "Labels";
  style.handle = 0x60;
  style.font_file = "txt";
  doc.text_styles.insert(style);
  Dictionary xdic;
  xdic.handle = 0x61;
  xdic.owner_handle = 0x60;
  doc.set_object(xdic.handle, CadObject(xdic));
  doc.xdictionary_map[0x60] = 0x61;
  Dictionary reactor;
  reactor.handle = 0x62;
  doc.set_object(reactor.handle, CadObject(reactor));
  doc.reactors[0x60] = {0x62, 0x99};  // 0x99 names nothing
  AppIdRecord app;
  app.name = "SURVEY";
  app.handle = 0x63;
  doc.app_ids.insert(app);
  auto xdata = [](const char* text) {
    ExtendedData x;
    x.records.push_back({"SURVEY", {ExtendedDataValue::string(ExtendedDataKind::String, text)}});
    return x;
  };
  doc.extended_data[0x60] = xdata("style note");
  doc.extended_data[0x62] = xdata("dictionary note");
  // A field's extended data is written and read back, decoded under its application.
  Field field;
  field.handle = 0x64;
  field.owner_handle = 0x62;
  field.evaluator_id = "AcField";
  doc.set_object(field.handle, CadObject(field));
  doc.extended_data[0x64] = xdata("field note");
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const CadDocument& again = back->doc;
    ASSERT_TRUE(again.text_styles.has_name("Labels")) << dwg_version_code(v);
    EXPECT_EQ(again.xdictionary_of(0x60), std::optional<Handle>(0x61)) << dwg_version_code(v);
    if (v == DwgVersion::AC1015) {
      // The texts with their length and code page (our reader skips extended data).
      EXPECT_TRUE(holds_at_some_bit(back->bytes, std::string("\x00\x0a\x00\x1estyle note", 14)));
      EXPECT_TRUE(holds_at_some_bit(back->bytes, std::string("\x00\x0f\x00\x1e" "dictionary note", 19)));
      EXPECT_NE(again.object(0x62), nullptr);
      EXPECT_TRUE(holds_at_some_bit(back->bytes, std::string("\x00\x0a\x00\x1e" "field note", 14)));
    }
    EXPECT_EQ(again.extended_data.count(0x62), 1u) << dwg_version_code(v);
    ASSERT_NE(again.object(0x64), nullptr) << dwg_version_code(v);
    ASSERT_EQ(again.extended_data.count(0x64), 1u) << dwg_version_code(v);
    EXPECT_EQ(again.extended_data.at(0x64).records, xdata("field note").records) << dwg_version_code(v);
    EXPECT_TRUE(again.extended_data.at(0x64).raw_dwg_eed.empty()) << dwg_version_code(v);
  }
}

// From AC1024 on, the round-trip record of a table style that has cell styles, or of
// a visual style with the later property list, is left out (the style holds the same
// itself); a visual style's extension dictionary goes with it when it is left empty,
// a table style's stays. A record marked otherwise, and every record before AC1024,
// stays.
TEST(DwgWriter, RoundTripRecordsOfStylesLeftOutFromAc1024) {
  CadDocument doc = one_line();
  auto xrecord = [&](Handle h, Handle owner, std::vector<std::string> marks) {
    XRecord x;
    x.handle = h;
    x.owner_handle = owner;
    for (const std::string& m : marks) {
      XRecordValue v;
      v.code = 102;
      v.text = m;
      x.values.push_back(v);
    }
    XRecordValue n;
    n.code = 70;
    n.type = XRecordValue::Type::Integer;
    n.integer = 1;
    x.values.push_back(n);
    doc.set_object(h, CadObject(x));
  };
  auto xdictionary = [&](Handle h, Handle owner, std::vector<std::pair<std::string, Handle>> entries) {
    Dictionary d;
    d.handle = h;
    d.owner_handle = owner;
    d.entries = std::move(entries);
    doc.set_object(h, CadObject(d));
    doc.xdictionary_map[owner] = h;
  };
  // A table style with a cell style: its round-trip record goes, another stays.
  TableStyle table("Schedule");
  table.handle = 0x70;
  table.xdictionary_handle = 0x71;
  table.cell_styles.push_back({});
  doc.set_object(table.handle, CadObject(table));
  xdictionary(0x71, 0x70, {{"ACAD_XREC_ROUNDTRIP", 0x72}, {"NOTES", 0x73}});
  xrecord(0x72, 0x71, {"ACAD_ROUNDTRIP_PRE2007_TABLESTYLE_X", ""});
  xrecord(0x73, 0x71, {"ACAD_ROUNDTRIP_PRE2007_TABLESTYLE_Y"});
  // Visual styles with 58 properties: one whose dictionary holds only its round-trip
  // record, one whose record carries a mark of another kind.
  auto visual_style = [&](Handle h, Handle xdic) {
    UnknownObject u;
    u.handle = h;
    u.xdictionary_handle = xdic;
    u.dxf_name = "VISUALSTYLE";
    std::vector<std::pair<std::int32_t, std::string>> pairs = {
        {100, "AcDbVisualStyle"}, {2, "Shaded"}, {70, "4"}, {177, "0"}, {291, "0"}, {70, "58"}};
    for (int k = 0; k < 58; ++k) {
      pairs.emplace_back(90, "0");
      pairs.emplace_back(176, "1");
    }
    u.raw_dxf_codes = std::move(pairs);
    doc.set_object(h, CadObject(u));
  };
  visual_style(0x80, 0x81);
  xdictionary(0x81, 0x80, {{"ACAD_XREC_ROUNDTRIP", 0x82}});
  xrecord(0x82, 0x81, {"RTVSPost2010Prop28", "RTVSPost2010PropOp28"});
  visual_style(0x90, 0x91);
  xdictionary(0x91, 0x90, {{"ACAD_XREC_ROUNDTRIP", 0x92}});
  xrecord(0x92, 0x91, {"RTVSPost2010Prop28", "SomethingElse"});
  for (DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const CadDocument& again = back->doc;
    const bool later = v >= DwgVersion::AC1024;
    const std::string what(dwg_version_code(v));
    EXPECT_EQ(again.object(0x72) == nullptr, later) << what;
    EXPECT_NE(again.object(0x73), nullptr) << what;
    ASSERT_NE(again.object(0x71), nullptr) << what;
    // AC1021 also files the style's cell styles in a cell style map.
    EXPECT_EQ(again.object(0x71)->get_if<Dictionary>()->entries.size(), later ? 1u : 3u) << what;
    EXPECT_EQ(again.object(0x82) == nullptr, later) << what;
    EXPECT_EQ(again.object(0x81) == nullptr, later) << what;
    ASSERT_NE(again.object(0x80), nullptr) << what;
    EXPECT_EQ(again.xdictionary_of(0x80).has_value(), !later) << what;
    EXPECT_NE(again.object(0x92), nullptr) << what;
    EXPECT_EQ(again.xdictionary_of(0x90), std::optional<Handle>(0x91)) << what;
  }
}

// A 2007 drawing's data-storage section, kept from the drawing it was read from,
// is written back with it and reads back byte for byte.
TEST(DwgWriter, DataStorageSectionOfA2007DrawingIsWrittenBack) {
  CadDocument doc = one_line();
  const std::vector<std::uint8_t> stored(3000, 0x5A);
  doc.stored_data_storage = CadDocument::StoredDataStorage{std::make_shared<const std::vector<std::uint8_t>>(stored),
                                                           DwgVersion::AC1021, {}};
  auto back = write_and_read_back(doc, DwgVersion::AC1021);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->doc.stored_data_storage.has_value());
  EXPECT_EQ(*back->doc.stored_data_storage->bytes, stored);
}

// The table style the document holds under the handle, or none.
const TableStyle* table_style_at(const CadDocument& doc, Handle h) {
  const CadObject* o = doc.object(h);
  return o != nullptr ? o->get_if<TableStyle>() : nullptr;
}

// A table style's named cell styles and row values travel through AC1015 to AC1021
// in its round-trip records and come back on reading; from AC1024 the style holds
// them itself and no map is written.
TEST(DwgWriter, TableStyleCellStylesTravelThroughOlderVersions) {
  CadDocument doc = one_line();
  TableStyle table("Schedule");
  table.handle = 0x70;
  for (const auto& [id, name] : std::vector<std::pair<std::uint32_t, std::string>>{{1, "_TITLE"}, {9, "Notes"}}) {
    TableStyleCellStyle c;
    c.style_id = static_cast<std::int32_t>(id);
    c.style_class = 2;
    c.name = name;
    table.cell_styles.push_back({id, c});
  }
  table.data_row.format_string = "%lu2";
  doc.set_object(table.handle, CadObject(table));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const TableStyle* t = table_style_at(back->doc, 0x70);
    ASSERT_NE(t, nullptr) << what;
    ASSERT_EQ(t->cell_styles.size(), 2u) << what;
    EXPECT_EQ(t->cell_styles[1].id, 9u) << what;
    EXPECT_EQ(t->cell_styles[1].style.name, "Notes") << what;
    if (v <= DwgVersion::AC1021) EXPECT_EQ(t->data_row.format_string, "%lu2") << what;
    std::size_t maps = 0;
    for (const auto& [h, other] : back->doc.objects()) {
      if (const auto* u = other.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "CELLSTYLEMAP") ++maps;
    }
    EXPECT_EQ(maps, v <= DwgVersion::AC1021 ? 1u : 0u) << what;
  }
}

// The cell styles of a table style point at a text style the drawing holds: a
// style that names a missing one, or none, is given "Standard"; the table's own
// cell style keeps a handle of 0.
TEST(DwgWriter, TableStyleCellStylesPointAtHeldTextStyles) {
  CadDocument doc = one_line();
  for (const auto& [name, handle] : std::vector<std::pair<std::string, Handle>>{{"Notes", 0x60}, {"Standard", 0x61}}) {
    TextStyleRecord style;
    style.name = name;
    style.handle = handle;
    style.font_file = "txt";
    doc.text_styles.insert(style);
  }
  TableStyle table("Schedule");
  table.handle = 0x70;
  auto cell = [](std::int32_t id, Handle text_style) {
    TableStyleCellStyle c;
    c.data_flags = 1;  // the content format is written
    c.style_id = id;
    c.style_class = 2;
    c.name = "S" + std::to_string(id);
    c.content_format.text_style_handle = text_style;
    return c;
  };
  table.table_cell_style = cell(4, kNoHandle);
  const std::vector<std::pair<Handle, Handle>> cases = {
      {0x60, 0x60},   // an existing style other than Standard
      {0x999, 0x61},  // dangling
      {kNoHandle, 0x61},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    table.cell_styles.push_back({static_cast<std::uint32_t>(i + 1), cell(static_cast<std::int32_t>(i + 1), cases[i].first)});
  }
  doc.set_object(table.handle, CadObject(table));
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const TableStyle* t = table_style_at(back->doc, 0x70);
    ASSERT_NE(t, nullptr) << what;
    ASSERT_TRUE(t->table_cell_style.has_value()) << what;
    EXPECT_EQ(t->table_cell_style->content_format.text_style_handle, kNoHandle) << what;
    ASSERT_EQ(t->cell_styles.size(), cases.size()) << what;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(t->cell_styles[i].style.content_format.text_style_handle, cases[i].second)
          << what << " cell style " << i;
    }
  }
  // The document itself keeps what it holds.
  EXPECT_EQ(table_style_at(doc, 0x70)->cell_styles[1].style.content_format.text_style_handle, 0x999u);
}

// A drawing without a multiline style is written with the standard one, listed as
// "Standard" in the multiline-style dictionary and named by the header; a drawing
// with one keeps it and gets no second.
// The multiline styles of a drawing by handle, each with the pairs it is kept as
// (none for a typed one): a read keeps them so.
std::vector<std::pair<Handle, const UnknownObject*>> multiline_styles_of(const CadDocument& doc) {
  std::vector<std::pair<Handle, const UnknownObject*>> out;
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (o.get_if<MLineStyle>() != nullptr || (u != nullptr && u->dxf_name == "MLINESTYLE")) out.emplace_back(h, u);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DwgWriter, StandardMultilineStyleMadeWhenMissing) {
  using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
  const auto styles_of = multiline_styles_of;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    CadDocument without = one_line();
    auto back = write_and_read_back(without, v);
    ASSERT_TRUE(back) << what;
    const auto styles = styles_of(back->doc);
    ASSERT_EQ(styles.size(), 1u) << what;
    const auto& [handle, kept] = styles.front();
    ASSERT_TRUE(kept != nullptr && kept->raw_dxf_codes) << what;
    Pairs body;
    for (const auto& [code, text] : *kept->raw_dxf_codes) {
      // Line types by name, letter case aside (an index names ByLayer before AC1032).
      if (code != 330 && code != 100 && code != 102) body.emplace_back(code, code == 6 ? ascii_upper(text) : text);
    }
    EXPECT_EQ(body, (Pairs{{2, "Standard"}, {70, "0"}, {3, ""}, {62, "256"}, {51, "90"}, {52, "90"}, {71, "2"},
                           {49, "0.5"}, {62, "256"}, {6, "BYLAYER"}, {49, "-0.5"}, {62, "256"}, {6, "BYLAYER"}}))
        << what;
    EXPECT_EQ(back->doc.header.current_mlstyle_handle, handle) << what;
    const CadObject* root = back->doc.object(back->doc.header.named_objects_dictionary_handle);
    ASSERT_NE(root, nullptr) << what;
    const auto dict = Dictionary::find_entry(root->get_if<Dictionary>()->entries, "ACAD_MLINESTYLE");
    ASSERT_TRUE(dict.has_value()) << what;
    const CadObject* styles_dict = back->doc.object(*dict);
    ASSERT_NE(styles_dict, nullptr) << what;
    EXPECT_EQ(Dictionary::find_entry(styles_dict->get_if<Dictionary>()->entries, "Standard"), std::optional<Handle>(handle))
        << what;
    EXPECT_EQ(kept->owner_handle, *dict) << what;

    CadDocument with = new_default_document();
    auto again = write_and_read_back(with, v);
    ASSERT_TRUE(again) << what;
    EXPECT_EQ(styles_of(again->doc).size(), styles_of(with).size()) << what;
  }
}

// A drawing read from DWG keeps its multiline styles as the pairs they were read
// with; written again, its header still names the current style: the one it named,
// else the "Standard" entry of the styles' dictionary, else the first style of that
// name by handle.
TEST(DwgWriter, CurrentMultilineStyleOfAReadDrawingKept) {
  auto kept_styles = [](const CadDocument& doc) {
    std::vector<Handle> out;
    for (const auto& [h, kept] : multiline_styles_of(doc)) {
      if (kept != nullptr && kept->raw_dxf_codes) out.push_back(h);
    }
    return out;
  };
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    CadDocument drawing = one_line();
    auto read = write_and_read_back(drawing, v);
    ASSERT_TRUE(read) << what;
    CadDocument doc = std::move(read->doc);
    const std::vector<Handle> styles = kept_styles(doc);
    ASSERT_EQ(styles.size(), 1u) << what;
    const Handle standard = styles.front();
    ASSERT_EQ(doc.header.current_mlstyle_handle, standard) << what;

    // Named by the header.
    auto again = write_and_read_back(doc, v);
    ASSERT_TRUE(again) << what;
    EXPECT_EQ(kept_styles(again->doc), styles) << what;
    EXPECT_EQ(again->doc.header.current_mlstyle_handle, standard) << what;

    // Named by no one: the dictionary's "Standard" entry.
    doc.header.current_mlstyle_handle = 0x7777;
    doc.header.cmlstyle.clear();
    again = write_and_read_back(doc, v);
    ASSERT_TRUE(again) << what;
    EXPECT_EQ(again->doc.header.current_mlstyle_handle, standard) << what;

    // Nor listed: the style named "Standard" itself.
    std::vector<Handle> all;
    for (const auto& [h, o] : doc.objects()) all.push_back(h);
    for (Handle h : all) {
      if (auto* d = doc.object_mut(h)->get_if<Dictionary>()) {
        std::erase_if(d->entries, [&](const auto& e) { return e.second == standard; });
      }
    }
    again = write_and_read_back(doc, v);
    ASSERT_TRUE(again) << what;
    EXPECT_EQ(again->doc.header.current_mlstyle_handle, standard) << what;
  }
}

// From AC1018 on the classes section always lists the field classes, after the
// classes of the records written.
TEST(DwgWriter, FieldClassesListedFromAc1018) {
  CadDocument doc = one_line();
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const bool listed = v >= DwgVersion::AC1018;
    const ClassDefinition* field = back->doc.classes.get_by_name("FIELD");
    const ClassDefinition* list = back->doc.classes.get_by_name("FIELDLIST");
    EXPECT_EQ(field != nullptr, listed) << dwg_version_code(v);
    EXPECT_EQ(list != nullptr, listed) << dwg_version_code(v);
    if (field != nullptr && list != nullptr) {
      EXPECT_EQ(field->cpp_class_name, "AcDbField");
      EXPECT_EQ(list->class_number, field->class_number + 1);
      EXPECT_EQ(field->instance_count, 0u);
    }
  }
}

// A class the drawing registers but no written record uses stays in the file, with no
// instances, after the classes of the records written (written in the drawing's own
// version: to an older one, only standard classes stay unused).
TEST(DwgWriter, UnusedDocumentClassesKept) {
  CadDocument doc = one_line();
  ClassDefinition swept = ClassDefinition::make("ACDBASSOCSWEPTSURFACEACTIONBODY", "AcDbAssocSweptSurfaceActionBody");
  swept.instance_count = 1;
  swept.proxy_flags = 1025;
  doc.classes.add(swept);
  for (DwgVersion v : kWritten_dwg_writer) {
    if (v == DwgVersion::AC1009) continue;
    doc.source_version = v;
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const ClassDefinition* c = back->doc.classes.get_by_name("ACDBASSOCSWEPTSURFACEACTIONBODY");
    ASSERT_NE(c, nullptr) << dwg_version_code(v);
    EXPECT_EQ(c->cpp_class_name, "AcDbAssocSweptSurfaceActionBody");
    EXPECT_EQ(c->proxy_flags, 1025);
    EXPECT_GE(c->class_number, 500);
    if (v >= DwgVersion::AC1018) {
      EXPECT_EQ(c->instance_count, 0);
    }
  }
}

// A hatch's pattern origin in its "ACAD" data is written from the data the model
// holds (moved with the hatch), not from the bytes a read kept of the old data; the
// blocks of other applications stay as they were kept.
TEST(DwgWriter, HatchOriginWrittenFromTheModelsData) {
  CadDocument doc = one_line();
  for (const auto& [name, handle] : {std::pair<const char*, Handle>{"ACAD", 0x62}, {"KEPT", 0x63}}) {
    AppIdRecord app;
    app.name = name;
    app.handle = handle;
    doc.app_ids.insert(app);
  }
  auto point_bytes = [](double x, double y) {
    std::vector<std::uint8_t> out = {10};
    for (double c : {x, y, 0.0}) {
      std::uint8_t b[8];
      std::memcpy(b, &c, 8);
      out.insert(out.end(), b, b + 8);
    }
    return out;
  };
  Hatch h;
  h.common.handle = 0x41;
  h.pattern.name = "SOLID";
  BoundaryPath outer;
  outer.flags.bits = 1 | 2;
  outer.edges.push_back(PolylineEdge{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true});
  h.paths = {outer};
  ExtendedData& x = h.common.edit_extras().extended_data;
  x.records.push_back({"ACAD", {ExtendedDataValue::vector(ExtendedDataKind::Point3D, {1.5, 2.5, 0})}});
  x.raw_dwg_eed.push_back({0x62, point_bytes(7, 8)});  // the origin before the hatch moved
  x.raw_dwg_eed.push_back({0x63, {99, 7}});
  testing::add_to_model_space(doc, Entity(h));
  doc.source_version = DwgVersion::AC1018;
  auto back = write_and_read_back(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  const Entity* e = back->doc.entity(0x41);
  ASSERT_TRUE(e != nullptr && e->get_if<Hatch>() != nullptr);
  const ExtendedData& got = e->common().extras().extended_data;
  EXPECT_EQ(hatch_origin::origin_from_acad_xdata(got.records), (Vector2{1.5, 2.5}));
  const AppIdRecord* kept = back->doc.app_ids.get("KEPT");
  ASSERT_NE(kept, nullptr);
  const bool kept_block = std::any_of(got.raw_dwg_eed.begin(), got.raw_dwg_eed.end(), [&](const auto& b) {
    return b.first == kept->handle && b.second == std::vector<std::uint8_t>{99, 7};
  });
  EXPECT_TRUE(kept_block);
}

// Hatches come back with their paths (polyline form and edges of each kind), pattern,
// gradient (from AC1018), seed points and boundary objects; one whose boundary names a
// record the file does not hold loses its associativity and its boundary handles.
TEST(DwgWriter, HatchesReadBackTheSame) {
  CadDocument doc = one_line();
  Hatch patterned;
  patterned.common.handle = 0x41;
  patterned.elevation = 2.5;
  patterned.pattern.name = "ANSI31";
  patterned.pattern_type = HatchPatternType::Predefined;
  patterned.pattern_angle = 0.5;
  patterned.pattern_scale = 2.0;
  patterned.is_double = true;
  patterned.style = HatchStyle::Outer;
  patterned.pattern.lines.push_back({0.785, {1, 2}, {-0.1, 0.1}, {0.5, -0.25}});
  patterned.is_associative = true;
  BoundaryPath outer;
  outer.flags.bits = 1 | 2;
  outer.edges.push_back(PolylineEdge{{{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}}, true});
  outer.boundary_handles = {0x40};
  BoundaryPath edges;
  edges.flags.bits = 4 | 16;  // derived: the pixel size is kept
  edges.edges.push_back(LineEdge{{1, 1}, {2, 1}});
  edges.edges.push_back(CircularArcEdge{{2, 2}, 1.0, 0.0, 1.5, true});
  edges.edges.push_back(EllipticArcEdge{{3, 3}, {2, 0}, 0.5, 0.0, 3.0, false});
  SplineEdge spline;
  spline.degree = 3;
  spline.rational = true;
  spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  spline.control_points = {{0, 0, 1}, {1, 2, 0.5}, {2, 2, 1}, {3, 0, 1}};
  edges.edges.push_back(spline);
  patterned.paths = {outer, edges};
  patterned.pixel_size = 0.25;
  patterned.seed_points = {{5, 5}, {2, 3}};
  patterned.gradient_color.enabled = true;
  patterned.gradient_color.angle = 0.3;
  patterned.gradient_color.name = "LINEAR";
  patterned.gradient_color.colors = {{0.0, Color::from_index(5), std::nullopt, std::nullopt},
                                     {1.0, Color::rgb(10, 20, 30), std::nullopt, std::nullopt}};
  doc.add_entity(Entity(patterned));
  Hatch released;  // its boundary is not in the drawing
  released.common.handle = 0x42;
  released.pattern.name = "SOLID";
  released.is_solid = true;
  released.is_associative = true;
  BoundaryPath lost;
  lost.flags.bits = 2;
  lost.edges.push_back(PolylineEdge{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true});
  lost.boundary_handles = {0x77};
  released.paths = {lost};
  doc.add_entity(Entity(released));
  Hatch loose = released;  // not associative, yet naming its boundary
  loose.common.handle = 0x43;
  loose.is_associative = false;
  loose.paths[0].boundary_handles = {0x40};
  doc.add_entity(Entity(loose));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x41, 0x42, 0x43};
  doc.block_records.insert(model);
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const std::string what(dwg_version_code(v));
    const Entity* e = back->doc.entity(0x41);
    ASSERT_TRUE(e != nullptr && e->get_if<Hatch>() != nullptr) << what;
    Hatch expected = patterned, got = *e->get_if<Hatch>();
    if (v < DwgVersion::AC1018) expected.gradient_color = {};
    expected.common = got.common = {};
    EXPECT_EQ(got.paths, expected.paths) << what;
    EXPECT_EQ(got.pattern, expected.pattern) << what;
    EXPECT_EQ(got.gradient_color, expected.gradient_color) << what;
    EXPECT_EQ(got, expected) << what;
    const Entity* r = back->doc.entity(0x42);
    ASSERT_TRUE(r != nullptr && r->get_if<Hatch>() != nullptr) << what;
    EXPECT_FALSE(r->get_if<Hatch>()->is_associative) << what;
    EXPECT_TRUE(r->get_if<Hatch>()->paths.at(0).boundary_handles.empty()) << what;
    EXPECT_EQ(r->get_if<Hatch>()->paths.at(0).edges, lost.edges) << what;
    const Entity* n = back->doc.entity(0x43);
    ASSERT_TRUE(n != nullptr && n->get_if<Hatch>() != nullptr) << what;
    EXPECT_FALSE(n->get_if<Hatch>()->is_associative) << what;
    EXPECT_EQ(n->get_if<Hatch>()->paths.at(0).boundary_handles, (std::vector<Handle>{0x40})) << what;
  }
}

// From R2004 a gradient colour is written as a true colour: the index word 0, then
// the colour value (0xC3000005 for index 5), not the index itself.
TEST(DwgWriter, HatchGradientColourHasAZeroIndexWord) {
  CadDocument doc = one_line();
  Hatch h;
  h.common.handle = 0x41;
  h.pattern.name = "SOLID";
  h.is_solid = true;
  BoundaryPath path;
  path.flags.bits = 2;
  path.edges.push_back(PolylineEdge{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true});
  h.paths = {path};
  h.gradient_color.enabled = true;
  h.gradient_color.colors = {{0.0, Color::from_index(5), std::nullopt, std::nullopt}};
  doc.add_entity(Entity(h));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x41};
  doc.block_records.insert(model);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    doc.version = v;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u);
    setenv("DWGFORGE_RAW_ALL", "1", 1);
    auto back = read_back(std::get<Bytes>(out));
    unsetenv("DWGFORGE_RAW_ALL");
    ASSERT_EQ(back.index(), 0u);
    const auto& raw = std::get<0>(back).first.raw_records;
    ASSERT_EQ(raw.count(0x41), 1u);
    ASSERT_TRUE(raw.at(0x41).second);
    const Bytes& data = raw.at(0x41).second->data;
    // The colour value is a bit long (code 00 and 32 bits); the two bits before it
    // are the index word: code 10 says 0.
    std::vector<std::size_t> before;
    for (std::size_t at = 2; at + 34 <= 8 * data.size(); ++at) {
      BitReader r(data.data(), data.size(), v);
      for (std::size_t i = 0; i + 2 < at; ++i) r.read_bit();
      const std::uint8_t index_code = r.read_2bits();
      if (r.read_bitlong() == static_cast<std::int32_t>(0xC3000005u)) before.push_back(index_code);
    }
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), 2u);
  }
}

// A paper-space viewport is written with its view: it comes back in every version
// (our reader keeps its kind and place only), and at AC1015, where records are stored
// plainly, its view centre, snap base, snap spacing and grid spacing are in the file
// as the eight raw doubles they are.
TEST(DwgWriter, ViewportsWrittenWithTheirView) {
  CadDocument doc = one_line();
  BlockRecord paper;
  paper.name = "*Paper_Space";
  Viewport vp;
  vp.common.handle = 0x48;
  vp.center = {5, 4, 0};
  vp.width = 10;
  vp.height = 8;
  vp.view_center = {101.25, 202.5, 0};
  vp.snap_base = {1.5, 2.5, 0};
  vp.snap_spacing = {0.75, 0.625, 0};
  vp.grid_spacing = {12.5, 25.25, 0};
  vp.view_direction = {0, 0, 1};
  vp.status.is_on = true;
  vp.status.locked = true;
  vp.frozen_layers = {0x99};  // no such layer: left out
  vp.grid_major = 0;
  doc.add_entity(Entity(vp));
  paper.entity_handles.push_back(0x48);
  doc.block_records.insert(paper);
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const Entity* e = back->doc.entity(0x48);
    EXPECT_TRUE(e != nullptr && e->get_if<Viewport>() != nullptr) << dwg_version_code(v);
    if (v == DwgVersion::AC1015) {
      std::string raw;
      for (double x : {101.25, 202.5, 1.5, 2.5, 0.75, 0.625, 12.5, 25.25}) {
        raw.append(reinterpret_cast<const char*>(&x), sizeof x);
      }
      EXPECT_TRUE(holds_at_some_bit(back->bytes, raw));
    }
  }
}

// A paper-space viewport's record holds what its version holds, each value in its
// place: the grid-major count (5 for none or a negative one) and the lighting from
// AC1021, the shade-plot mode from AC1018, the extra reference of AC1015 before the
// UCS records; a version without a value reads its default back.
TEST(DwgWriter, ViewportRecordFieldsOfEachVersion) {
  CadDocument doc = one_line();
  for (const auto& [name, h] : {std::pair{"Walls", Handle{0x70}}, std::pair{"Doors", Handle{0x71}}}) {
    LayerRecord l;
    l.name = name;
    l.handle = h;
    doc.layers.insert(l);
  }
  for (const auto& [name, h] : {std::pair{"Site", Handle{0x72}}, std::pair{"Base", Handle{0x73}}}) {
    UcsRecord u;
    u.name = name;
    u.handle = h;
    doc.ucss.insert(u);
  }
  BlockRecord paper;
  paper.name = "*Paper_Space";
  const std::uint16_t majors[] = {0, static_cast<std::uint16_t>(-3), 10};
  Handle at = 0x48;
  for (std::uint16_t major : majors) {
    Viewport vp = default_viewport();
    vp.common.handle = at;
    vp.center = {5, 4, 0};
    vp.twist_angle = 0.5;
    vp.grid_major = major;
    vp.status = {};
    vp.status.perspective = vp.status.back_clipping = vp.status.locked = vp.status.is_on = true;
    vp.shade_plot_mode = 2;
    vp.default_lighting = false;
    vp.default_lighting_type = 2;
    vp.brightness = 0.25;
    vp.contrast = 0.5;
    vp.ambient_color = Color::from_index(3);
    vp.frozen_layers = {0x71, 0x70};
    vp.clip_boundary_handle = 0x40;
    vp.ucs_handle = 0x72;
    vp.base_ucs_handle = 0x73;
    doc.add_entity(Entity(vp));
    paper.entity_handles.push_back(at++);
  }
  doc.block_records.insert(paper);
  for (DwgVersion v : kWritten_dwg_writer) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const Viewport defaults = default_viewport();
    const bool ac1021 = v >= DwgVersion::AC1021;
    const std::uint16_t want_majors[] = {5, 5, 10};
    for (std::size_t i = 0; i < std::size(majors); ++i) {
      SCOPED_TRACE(what + " viewport " + std::to_string(i));
      const Entity* e = back->doc.entity(Handle{0x48 + i});
      const Viewport* vp = e != nullptr ? e->get_if<Viewport>() : nullptr;
      ASSERT_NE(vp, nullptr);
      EXPECT_DOUBLE_EQ(vp->twist_angle, 0.5);
      EXPECT_EQ(vp->grid_major, ac1021 ? want_majors[i] : defaults.grid_major);
      EXPECT_TRUE(vp->status.perspective && vp->status.back_clipping && vp->status.locked && vp->status.is_on);
      EXPECT_FALSE(vp->status.front_clipping || vp->status.ucs_follow || vp->status.snap_on || vp->status.fast_zoom);
      EXPECT_EQ(vp->shade_plot_mode, v >= DwgVersion::AC1018 ? 2 : defaults.shade_plot_mode);
      EXPECT_EQ(vp->default_lighting, ac1021 ? false : defaults.default_lighting);
      EXPECT_EQ(vp->default_lighting_type, ac1021 ? 2 : defaults.default_lighting_type);
      EXPECT_EQ(vp->brightness, ac1021 ? 0.25 : defaults.brightness);
      EXPECT_EQ(vp->contrast, ac1021 ? 0.5 : defaults.contrast);
      EXPECT_EQ(vp->ambient_color, ac1021 ? Color::from_index(3) : defaults.ambient_color);
      EXPECT_EQ(vp->frozen_layers, (std::vector<Handle>{0x71, 0x70}));
      EXPECT_EQ(vp->clip_boundary_handle, Handle{0x40});
      EXPECT_EQ(vp->ucs_handle, Handle{0x72});
      EXPECT_EQ(vp->base_ucs_handle, Handle{0x73});
    }
  }
}

// The viewport entity headers of a drawing go into an AC1015 file in table order,
// each with its viewport and on flag, and are listed by their table; later versions
// have no such table and hold none.
TEST(DwgWriter, ViewportEntityHeadersWrittenUpToAc1015) {
  CadDocument doc = one_line();
  BlockRecord paper;
  paper.name = "*Paper_Space";
  for (Handle h : {Handle{0x48}, Handle{0x49}}) {
    Viewport vp;
    vp.common.handle = h;
    vp.center = {5, 4, 0};
    vp.width = 10;
    vp.height = 8;
    vp.view_direction = {0, 0, 1};
    vp.status.is_on = h == 0x48;
    doc.add_entity(Entity(vp));
    paper.entity_handles.push_back(h);
  }
  doc.block_records.insert(paper);
  const struct { const char* name; Handle handle, viewport; bool on; } kHeaders[] = {
      {"", 0x70, 0, false}, {"1", 0x71, 0x48, true}, {"VX2", 0x72, 0x49, false}};
  for (const auto& k : kHeaders) {
    VxRecord x;
    x.name = k.name;
    x.handle = k.handle;
    x.viewport_entity_handle = k.viewport;
    x.on = k.on;
    ASSERT_FALSE(doc.vx_table.add(x).has_value());
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    std::vector<VxRecord> read;
    for (const auto& e : back->doc.vx_table) read.push_back(e.record);
    if (v != DwgVersion::AC1015) {
      EXPECT_TRUE(read.empty());
      continue;
    }
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].name, kHeaders[i].name);
      EXPECT_EQ(read[i].handle, kHeaders[i].handle);
      EXPECT_EQ(read[i].viewport_entity_handle, kHeaders[i].viewport);
      EXPECT_EQ(read[i].on, kHeaders[i].on);
    }
  }
}

// The viewport entity headers come back in the order their control object lists
// them, not in the order of their handles.
TEST(DwgWriter, ViewportEntityHeadersKeepTheirControlsOrder) {
  CadDocument doc = one_line();
  const Handle kOrder[] = {0x72, 0x70, 0x71};
  for (Handle h : kOrder) {
    VxRecord x;
    x.name = "VX" + std::to_string(h);
    x.handle = h;
    ASSERT_FALSE(doc.vx_table.add(x).has_value());
  }
  auto back = write_and_read_back(doc, DwgVersion::AC1015);
  ASSERT_TRUE(back);
  std::vector<Handle> read;
  for (const auto& e : back->doc.vx_table) read.push_back(e.record.handle);
  EXPECT_EQ(read, (std::vector<Handle>(std::begin(kOrder), std::end(kOrder))));
  for (const auto& e : back->doc.vx_table) EXPECT_EQ(e.key, ascii_upper(e.record.name));
}

// Tolerances, shapes and leaders come back with their geometry, text and style
// references.
TEST(DwgWriter, TolerancesShapesAndLeadersReadBackTheSame) {
  CadDocument doc = one_line();
  DimStyleRecord dims;
  dims.name = "Frames";
  dims.handle = 0x65;
  doc.dim_styles.insert(dims);
  TextStyleRecord shapes;
  shapes.name = "Symbols";
  shapes.handle = 0x66;
  shapes.flags = 1;
  shapes.font_file = "ltypeshp.shx";
  doc.text_styles.insert(shapes);
  Tolerance t;
  t.common.handle = 0x43;
  t.insertion_point = {1, 2, 3};
  t.direction = {0, 1, 0};
  t.text = "{\\Fgdt;j}%%v0.5";
  t.dimension_style_name = "frames";  // by name: no handle of its own
  doc.add_entity(Entity(t));
  Tolerance none = t;  // a style held as none stays none
  none.common.handle = 0x47;
  none.dimension_style_handle = kNoHandle;
  doc.add_entity(Entity(none));
  Tolerance unnamed = t;  // a style name no record has
  unnamed.common.handle = 0x48;
  unnamed.dimension_style_name = "Missing";
  doc.add_entity(Entity(unnamed));
  Shape sh;
  sh.common.handle = 0x44;
  sh.insertion_point = {4, 5, 0};
  sh.size = 2.5;
  sh.rotation = 0.25;
  sh.relative_x_scale = 0.8;
  sh.oblique_angle = 0.1;
  sh.thickness = 1.5;
  sh.shape_number = 135;
  sh.style_handle = 0x66;
  doc.add_entity(Entity(sh));
  Shape by_name = sh;  // a shape file is never looked up by its style name
  by_name.common.handle = 0x49;
  by_name.style_handle.reset();
  by_name.style_name = "Symbols";
  by_name.shape_number = 40000;  // a big-font number, above the signed 16-bit range
  doc.add_entity(Entity(by_name));
  Leader ld;
  ld.common.handle = 0x46;
  ld.vertices = {{0, 0, 0}, {2, 2, 0}, {4, 2, 0}};
  ld.creation_type = LeaderCreationType::NoAnnotation;
  ld.path_type = LeaderPathType::Spline;
  ld.horizontal_direction = {1, 0, 0};
  ld.block_offset = {0.5, 0.25, 0};
  ld.annotation_offset = {1, 2, 0};
  ld.hookline_direction = HooklineDirection::Same;
  ld.arrow_enabled = true;
  ld.text_height = 3.5;
  ld.text_width = 12;
  ld.dimension_style = "Frames";
  ld.annotation_handle = 0x44;
  doc.add_entity(Entity(ld));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x43, 0x47, 0x48, 0x44, 0x49, 0x46};
  doc.block_records.insert(model);
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const std::string what(dwg_version_code(v));
    const Entity* ne = back->doc.entity(0x47);
    ASSERT_TRUE(ne != nullptr && ne->get_if<Tolerance>() != nullptr) << what;
    EXPECT_EQ(ne->get_if<Tolerance>()->dimension_style_handle.value_or(kNoHandle), kNoHandle) << what;
    const Entity* ue = back->doc.entity(0x48);
    ASSERT_TRUE(ue != nullptr && ue->get_if<Tolerance>() != nullptr) << what;
    EXPECT_EQ(ue->get_if<Tolerance>()->dimension_style_handle.value_or(kNoHandle), kNoHandle) << what;
    const Entity* be = back->doc.entity(0x49);
    ASSERT_TRUE(be != nullptr && be->get_if<Shape>() != nullptr) << what;
    EXPECT_EQ(be->get_if<Shape>()->style_handle.value_or(kNoHandle), kNoHandle) << what;
    EXPECT_EQ(be->get_if<Shape>()->shape_number, 40000) << what;
    const Entity* te = back->doc.entity(0x43);
    ASSERT_TRUE(te != nullptr && te->get_if<Tolerance>() != nullptr) << what;
    const Tolerance& got = *te->get_if<Tolerance>();
    EXPECT_EQ(got.insertion_point, t.insertion_point) << what;
    EXPECT_EQ(got.direction, t.direction) << what;
    EXPECT_EQ(got.text, t.text) << what;
    EXPECT_EQ(got.dimension_style_handle, std::optional<Handle>(0x65)) << what;
    const Entity* se = back->doc.entity(0x44);
    ASSERT_TRUE(se != nullptr && se->get_if<Shape>() != nullptr) << what;
    Shape expected = sh, shape = *se->get_if<Shape>();
    expected.common = shape.common = {};
    expected.shape_name = shape.shape_name;
    expected.style_name = shape.style_name;
    EXPECT_EQ(shape, expected) << what;
    const Entity* le = back->doc.entity(0x46);
    ASSERT_TRUE(le != nullptr && le->get_if<Leader>() != nullptr) << what;
    Leader leader = *le->get_if<Leader>(), wanted = ld;
    leader.common = wanted.common = {};
    wanted.origin = ld.vertices.front();  // an unset origin is the first vertex
    if (v >= DwgVersion::AC1024) {
      wanted.text_height = leader.text_height;  // not in the record from AC1024
      wanted.text_width = leader.text_width;
    }
    EXPECT_EQ(leader, wanted) << what;
  }
}

// A leader's origin is its own when any coordinate differs from zero, however little
// (or is not a number); a zero origin is the first vertex, and with no vertices zero.
TEST(DwgWriter, LeaderOriginUnsetIsTheFirstVertex) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Vector3> three = {{7, 8, 9}, {2, 2, 0}, {4, 2, 0}};
  const struct Case {
    Handle handle;
    Vector3 origin;
    std::vector<Vector3> vertices;
    Vector3 written;
  } cases[] = {{0x50, {0, 0, 0}, three, {7, 8, 9}},
               {0x51, {0, 0, 1e-9}, three, {0, 0, 1e-9}},
               {0x52, {0, 0, 0}, {}, {0, 0, 0}},
               {0x53, {0, nan, 0}, three, {0, nan, 0}}};
  CadDocument doc = one_line();
  BlockRecord model = *doc.block_records.get("*Model_Space");
  for (const Case& c : cases) {
    Leader ld;
    ld.common.handle = c.handle;
    ld.origin = c.origin;
    ld.vertices = c.vertices;
    doc.add_entity(Entity(ld));
    model.entity_handles.push_back(c.handle);
  }
  doc.block_records.insert(model);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    for (const Case& c : cases) {
      const std::string what = std::string(dwg_version_code(v)) + " leader " + std::to_string(c.handle);
      const Entity* e = back->doc.entity(c.handle);
      ASSERT_TRUE(e != nullptr && e->get_if<Leader>() != nullptr) << what;
      const Leader& got = *e->get_if<Leader>();
      EXPECT_EQ(got.vertices, c.vertices) << what;
      EXPECT_EQ(got.origin.x, c.written.x) << what;
      EXPECT_EQ(std::isnan(got.origin.y), std::isnan(c.written.y)) << what;
      if (!std::isnan(c.written.y)) EXPECT_EQ(got.origin.y, c.written.y) << what;
      EXPECT_EQ(got.origin.z, c.written.z) << what;
    }
  }
}

// Extended entities of the given kinds in model space, their handles from the first on.
void add_extended_entities(CadDocument& doc, const std::vector<ExtendedEntityData>& kinds, Handle first) {
  BlockRecord space = *doc.block_records.get("*Model_Space");
  for (const ExtendedEntityData& data : kinds) {
    ExtendedEntity x;
    x.common.handle = first;
    x.data = data;
    doc.add_entity(Entity(x));
    space.entity_handles.push_back(first++);
  }
  doc.block_records.insert(space);
}

// The class-based kinds the model keeps as extended entities come back the same in
// every version: a camera, a section plane, an arc-aligned text (numbers stored as
// text), a remote text, position markers without and with frame text (their own text
// or the one made from the notes, named by style), a coordination model,
// both point clouds (the one naming source files ends after them; a clipping that is
// not a polygon keeps its two corners), a layout print configuration and dynamic-block
// parameter and grip entities. References
// to records the file does not hold come back as none.
TEST(DwgWriter, ExtendedEntitiesReadBackTheSame) {
  CadDocument doc = one_line();
  TextStyleRecord style;
  style.name = "Labels";
  style.handle = 0x66;
  doc.text_styles.insert(style);
  std::vector<ExtendedEntityData> kinds;
  kinds.push_back(CameraData{0x99});
  SectionObjectData section;
  section.state = 2;
  section.flags = 5;
  section.name = "A-A";
  section.vertical_direction = {0, 0, 1};
  section.top_height = 10.5;
  section.bottom_height = -2;
  section.indicator_alpha = 70;
  section.indicator_color = Color::from_index(3);
  section.vertices = {{0, 0, 0}, {10, 0, 0}};
  section.back_line_vertices = {{0, 5, 0}};
  kinds.push_back(section);
  ArcAlignedTextData arc;
  arc.text = "ALONG THE ARC";
  arc.style_name = "Labels";
  arc.font_name = "txt";
  arc.center = {5, 5, 0};
  arc.radius = 4;
  arc.x_scale = 1;
  arc.text_size = 2.5;
  arc.character_spacing = 0.1;
  arc.offset_from_arc = 0.25;
  arc.start_angle = 0.5;
  arc.end_angle = 2.5;
  arc.alignment = 2;
  arc.bold = true;
  arc.text_color = 5;
  arc.wizard_flag = true;
  kinds.push_back(arc);
  RemoteTextData remote;
  remote.position = {1, 2, 0};
  remote.rotation = 0.5;
  remote.height = 2.5;
  remote.style_name = "labels";  // by name
  remote.flags = 2;
  remote.text = "$(getvar,dwgname)";
  kinds.push_back(remote);
  GeoPositionMarkerData marker;
  marker.class_version = 1;
  marker.position = {7, 8, 9};
  marker.radius = 1.5;
  marker.notes = "survey pin";
  marker.landing_gap = 0.25;
  marker.mtext_visible = true;
  marker.text_alignment = 2;
  kinds.push_back(marker);
  GeoPositionMarkerData framed = marker;
  framed.enable_frame_text = true;
  MText frame = embedded_mtext_default("W-1", {7, 8, 9}, {0, 0, 1}, 0.0, 1.5, "Labels");
  frame.rectangle_height = 3;
  frame.column_data.column_type = 1;
  frame.column_data.column_count = 2;
  frame.column_data.width = 4;
  framed.embedded_mtext = frame;
  kinds.push_back(framed);
  GeoPositionMarkerData noted = marker;
  noted.enable_frame_text = true;
  kinds.push_back(noted);
  CoordinationModelData model;
  model.flags = 1;
  for (std::size_t k = 0; k < 16; ++k) model.transform[k] = k % 5 == 0 ? 1.0 : 0.0;
  model.transform[3] = 100;
  model.unit_factor = 0.001;
  kinds.push_back(model);
  PointCloudData cloud;
  cloud.class_version = 1;
  cloud.origin = {1, 1, 0};
  cloud.saved_filename = "scan.pcg";
  cloud.extents_min = {0, 0, 0};
  cloud.extents_max = {10, 10, 5};
  cloud.point_count = 5000000000ull;
  cloud.ucs_name = "World";
  cloud.show_intensity = true;
  cloud.intensity_scheme = 2;
  cloud.maximum_intensity = 255;
  cloud.show_clipping = true;
  cloud.clippings.push_back({true, 1, {{0, 0}, {5, 5}}, -1, 4});
  cloud.clippings.push_back({false, 3, {{0, 0}, {5, 0}, {5, 5}}, 0, 0});
  kinds.push_back(cloud);
  PointCloudData named = cloud;
  named.source_files = {"a.pcg", "b.pcg"};
  kinds.push_back(named);
  PointCloudExData ex;
  ex.class_version = 1;
  ex.extents_max = {4, 4, 4};
  ex.locked = true;
  ex.name = "Scan 1";
  ex.show_cropping = true;
  PointCloudExCrop crop;
  crop.crop_type = 1;
  crop.inside = true;
  crop.points = {{0, 0, 0}, {1, 1, 0}};
  ex.croppings.push_back(crop);
  ex.hidden_scans = {"scan-2"};
  ex.hidden_regions = {3, 4};
  ex.stylization_type = 2;
  ex.current_color_scheme = "Rainbow";
  ex.elevation_max = 12;
  ex.intensity_max = 255;
  ex.intensity_as_gradient = true;
  kinds.push_back(ex);
  LayoutPrintConfigData print;
  print.class_version = 2;
  print.flag = 1;
  kinds.push_back(print);
  // Parameter and grip entities of a dynamic block: a grip, whose DXF pairs its DWG
  // record does not hold, and the angular constraint with its parameter.
  DynamicBlockData grip;
  grip.kind = DynamicBlockKind::LinearGripEntity;
  grip.payload = DynamicBlockNoData{std::vector<std::pair<std::int32_t, std::string>>{{1010, "0.0"}}};
  kinds.push_back(grip);
  DynamicBlockData angular;
  angular.kind = DynamicBlockKind::AngularConstraintParameterEntity;
  BlockAngularConstraintParameterEntity a;
  a.constraint.parameter.parameter.element.name = "Angular1";
  a.constraint.parameter.parameter.element.eval = {0, 25, 104, 1, std::string("d1"), 9};
  a.constraint.parameter.definition_end_point = {4, 0, 0};
  a.constraint.parameter.properties[1].connections = {{3, "Angle"}};
  a.constraint.dependency = 0x98;  // not in the file
  a.center_point = {1, 1, 0};
  a.expression_name = "ang1";
  a.angle = 0.5;
  a.value_set.values = {0.25, 0.5};
  angular.payload = a;
  kinds.push_back(angular);
  add_extended_entities(doc, kinds, 0x70);
  for (DwgVersion v : testing::kWrittenVersions) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const std::string what(dwg_version_code(v));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const Entity* e = back->doc.entity(0x70 + k);
      ASSERT_NE(e, nullptr) << what << " kind " << k;
      const auto* x = e->get_if<ExtendedEntity>();
      ASSERT_NE(x, nullptr) << what << " kind " << k;
      ExtendedEntityData want = kinds[k];
      if (auto* c = std::get_if<CameraData>(&want)) c->view_handle = 0;  // the view is not held
      if (auto* r = std::get_if<RemoteTextData>(&want)) {
        r->style_handle = 0x66;
        r->style_name = "Labels";  // named from the style the record refers to
      }
      if (auto* d = std::get_if<DynamicBlockData>(&want)) {
        if (d->kind == DynamicBlockKind::LinearGripEntity) d->payload = DynamicBlockNoData{};
        if (auto* p = std::get_if<BlockAngularConstraintParameterEntity>(&d->payload)) p->constraint.dependency = 0;
      }
      if (auto* m = std::get_if<GeoPositionMarkerData>(&want); m && m->enable_frame_text) {
        if (!m->embedded_mtext) {
          m->embedded_mtext = embedded_mtext_default(m->notes, m->position, kZAxis, 0.0, m->radius, "Standard");
        }
        m->embedded_mtext->dwg_x_direction = Vector3{1, 0, 0};
      }
      if (auto* p = std::get_if<PointCloudData>(&want)) {
        if (!p->source_files.empty()) {
          const PointCloudData bare;
          PointCloudData kept = bare;
          kept.class_version = p->class_version;
          kept.origin = p->origin;
          kept.saved_filename = p->saved_filename;
          kept.source_files = p->source_files;
          *p = kept;
        } else if (v < DwgVersion::AC1027) {
          p->show_intensity = false;
          p->intensity_scheme = 0;
          p->maximum_intensity = 0;
          p->show_clipping = false;
          p->clippings.clear();
        }
      }
      // The print settings come back with their record's bytes, as read.
      if (auto* p = std::get_if<LayoutPrintConfigData>(&want)) {
        const auto& got = std::get<LayoutPrintConfigData>(x->data);
        EXPECT_TRUE(got.raw_dwg_data && !got.raw_dwg_data->empty()) << what;
        EXPECT_EQ(got.raw_dwg_version, v) << what;
        p->raw_dwg_data = got.raw_dwg_data;
        p->raw_dwg_handle_bits = got.raw_dwg_handle_bits;
        p->raw_dwg_version = v;
      }
      EXPECT_TRUE(x->data == want) << what << " kind " << k;
    }
  }
}

// A point cloud's polygon clips of one corner, or none, are shorter than two corners:
// a record of several of them keeps them all.
TEST(DwgWriter, PointCloudShortPolygonClipsReadBack) {
  CadDocument doc = new_default_document();
  PointCloudData cloud;
  cloud.saved_filename = "scan.pcg";
  cloud.show_clipping = true;
  for (int k = 0; k < 6; ++k) cloud.clippings.push_back({k % 2 == 0, 3, {}, 0, 0});
  cloud.clippings[1].vertices = {{2, 3}};
  add_extended_entities(doc, {cloud}, 0x70);
  for (DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const Entity* e = back->doc.entity(0x70);
    ASSERT_NE(e, nullptr) << what;
    const auto* x = e->get_if<ExtendedEntity>();
    ASSERT_NE(x, nullptr) << what;
    const auto* got = std::get_if<PointCloudData>(&x->data);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->clippings, cloud.clippings) << what;
  }
}

// An arc-aligned text holds six of its numbers as text: the shortest decimal form that
// reads back as the same double, never with an exponent, whole numbers without a point.
TEST(DwgWriter, ArcAlignedTextNumbersAsText) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.5, "2.5"}, {3.0, "3"}, {2.0, "2"}, {0.25, "0.25"}, {-1.5, "-1.5"}, {0.1, "0.1"}, {0.0, "0"},
      {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}, {1.0 / 3.0, "0.3333333333333333"},
      {std::nan(""), "NaN"}, {inf, "inf"}, {-inf, "-inf"},
  };
  for (const auto& c : cases) {
    const std::string t = dwg_out::number_text(c.value);
    EXPECT_EQ(t, c.text) << c.value;
    if (std::isfinite(c.value)) EXPECT_EQ(std::strtod(t.c_str(), nullptr), c.value) << t;
  }
}

// An R12 repeat, end-repeat, load or jump entity has no DWG record: the file holds
// none of them and reads back with the rest. A remote text whose style is neither
// referenced nor named by a style of the drawing refers to none.
TEST(DwgWriter, LegacyEntitiesWriteNoRecord) {
  CadDocument doc = one_line();
  std::vector<ExtendedEntityData> kinds = {LegacyEntity{LegacyRepeat{}}, LegacyEntity{LegacyEndRepeat{2, 3, 1.5, 2.5}},
                                           LegacyEntity{LegacyLoad{"shapes.shx"}}, LegacyEntity{LegacyJump{64}}};
  RemoteTextData remote;
  remote.style_name = "NoSuchStyle";
  remote.text = "$(getvar,dwgname)";
  kinds.push_back(remote);
  add_extended_entities(doc, kinds, 0x70);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    for (Handle k = 0x70; k < 0x74; ++k) EXPECT_EQ(back->doc.entity(k), nullptr) << what << " " << k;
    const Entity* e = back->doc.entity(0x74);
    const auto* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    const auto* r = x != nullptr ? std::get_if<RemoteTextData>(&x->data) : nullptr;
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->style_handle, kNoHandle) << what;
    EXPECT_EQ(r->text, remote.text) << what;
    const auto& held = back->doc.block_records.get("*Model_Space")->entity_handles;
    EXPECT_EQ(std::count(held.begin(), held.end(), Handle{0x74}), 1) << what;
    for (Handle k = 0x70; k < 0x74; ++k) EXPECT_EQ(std::count(held.begin(), held.end(), k), 0) << what;
  }
}

// A layout's print settings read from a DWG file go back into a file of that version as
// the record they were read from, which is what the file said whatever the model says
// now; into another version, and before AC1018 (where a record links its entity to its
// neighbours), they are encoded from the model.
TEST(DwgWriter, StoredPrintSettingsGoBackIntoTheirOwnVersion) {
  CadDocument doc = one_line();
  LayoutPrintConfigData print;
  print.class_version = 2;
  print.flag = 1;
  ExtendedEntity x;
  x.common.handle = 0x70;
  x.data = print;
  doc.add_entity(Entity(x));
  BlockRecord space = *doc.block_records.get("*Model_Space");
  space.entity_handles.push_back(0x70);
  doc.block_records.insert(space);
  auto flag_of = [](const CadDocument& d) {
    const Entity* e = d.entity(0x70);
    const auto* back = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    const auto* p = back != nullptr ? std::get_if<LayoutPrintConfigData>(&back->data) : nullptr;
    return p != nullptr ? p->flag : std::int16_t{-1};
  };
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto first = write_and_read_back(doc, v);
    ASSERT_TRUE(first) << what;
    CadDocument read = std::move(first->doc);
    auto& kept = std::get<LayoutPrintConfigData>(read.entity_mut(0x70)->get_if<ExtendedEntity>()->data);
    ASSERT_TRUE(kept.raw_dwg_data) << what;
    kept.flag = 7;
    auto same = write_and_read_back(read, v);
    ASSERT_TRUE(same) << what;
    EXPECT_EQ(flag_of(same->doc), v >= DwgVersion::AC1018 ? 1 : 7) << what;
    auto other = write_and_read_back(read, v == DwgVersion::AC1032 ? DwgVersion::AC1027 : DwgVersion::AC1032);
    ASSERT_TRUE(other) << what;
    EXPECT_EQ(flag_of(other->doc), 7) << what;
  }
}

// Surfaces of every kind come back under their class with their isoline counts and
// construction data, in every version; one carries the ACIS body of the 3D solid of
// libredwg's example_2000.dxf (shared/data/dxf/SOURCES.md), which comes back as a body
// too (inline before R2013, from the data-storage section from R2013).
TEST(DwgWriter, SurfacesReadBackTheSame) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2000.dxf");
  const std::optional<CadDocument> source = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(source);
  std::optional<AcisData> acis;
  for (std::size_t i = 0; i < source->entity_count() && !acis; ++i) {
    if (const auto* so = source->entity_at(i).get_if<Solid3D>()) acis = so->acis_data;
  }
  ASSERT_TRUE(acis && !acis->sat_data.empty());
  CadDocument doc = one_line();
  BlockRecord space = *doc.block_records.get("*Model_Space");
  std::vector<Surface> surfaces;
  for (SurfaceKind k : {SurfaceKind::Generic, SurfaceKind::Plane, SurfaceKind::Extruded, SurfaceKind::Lofted,
                        SurfaceKind::Revolved, SurfaceKind::Swept, SurfaceKind::Nurb}) {
    Surface s = io::dxf::surface_with_kind(k);
    s.common.handle = 0x90 + static_cast<Handle>(k);
    s.u_isolines = 3 + static_cast<std::int16_t>(k);
    if (auto* x = std::get_if<ExtrudedSurfaceData>(&s.surface_data)) {
      x->sweep_vector = {0, 0, 5};
      EmbeddedUnknown line;
      line.type_code = 19;
      line.bit_count = 37;
      line.bytes = {0x12, 0x34, 0x56, 0x78, 0x98};
      x->sweep_entity = line;
    }
    if (auto* r = std::get_if<RevolvedSurfaceData>(&s.surface_data)) r->revolve_angle = 1.25;
    if (k == SurfaceKind::Plane) s.acis_data = *acis;
    surfaces.push_back(s);
    doc.add_entity(Entity(Boxed<Surface>(s)));
    space.entity_handles.push_back(s.common.handle);
  }
  doc.block_records.insert(space);
  for (DwgVersion v : testing::kWrittenVersions) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    for (const Surface& s : surfaces) {
      const Entity* e = back->doc.entity(s.common.handle);
      ASSERT_NE(e, nullptr) << dwg_version_code(v) << " " << surface_class_name(s.kind);
      const auto* got = e->get_if<Boxed<Surface>>();
      ASSERT_TRUE(got != nullptr && got->get() != nullptr) << dwg_version_code(v);
      const Surface& g = **got;
      EXPECT_EQ(g.kind, s.kind) << dwg_version_code(v);
      EXPECT_EQ(g.u_isolines, s.u_isolines) << dwg_version_code(v);
      Surface want = s;
      if (s.kind == SurfaceKind::Nurb && v < DwgVersion::AC1027) want.surface_data = NurbSurfaceData{};
      EXPECT_EQ(g.surface_data, want.surface_data) << dwg_version_code(v) << " " << surface_class_name(s.kind);
      const bool body = !g.acis_data.sat_data.empty() || !g.acis_data.sab_data.empty();
      EXPECT_EQ(body, s.kind == SurfaceKind::Plane) << dwg_version_code(v) << " " << surface_class_name(s.kind);
    }
  }
}

// A surface whose modeler data is followed by one more block (R2018 swept surfaces
// hold one while their own data is in the data storage) keeps that block, binary or
// text, in every version, also where the record keeps only the wireframe's flags.
TEST(DwgWriter, SurfaceKeepsTheNextModelerBlockOfItsChain) {
  const std::string sat = "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @0 \n1 9.9999999999999995e-007 1e-010\n"
                          "body $-1 -1 $-1 $-1 $-1 $-1 #\nEnd-of-ACIS-data\n";
  const auto parsed = acis::parser::parse_sat(sat);
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
  AcisData binary;
  binary.is_binary = true;
  binary.version = AcisDataVersion::Version2;
  binary.sab_data = acis::sab::write_sab(std::get<acis::AcisDocument>(parsed));
  // Before R2013 a surface whose own data is empty may have no wireframe at all: the
  // next block still follows the bit that ends the chain.
  for (const auto [text, wireframe] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
    CadDocument doc = one_line();
    BlockRecord space = *doc.block_records.get("*Model_Space");
    Surface s = io::dxf::surface_with_kind(SurfaceKind::Swept);
    s.common.handle = 0x9A;
    if (wireframe) {
      s.acis_data.wireframe_data_present = true;
      s.acis_data.wireframe_isolines = 4;
      s.point_of_reference = {1, 2, 3};
    }
    AcisData next = binary;
    if (text) {
      next = AcisData{};
      next.sat_data = sat;
    }
    s.acis_data.extra_acis_data = next;
    doc.add_entity(Entity(Boxed<Surface>(s)));
    space.entity_handles.push_back(s.common.handle);
    doc.block_records.insert(space);
    for (DwgVersion v : testing::kWrittenVersions) {
      if (v < DwgVersion::AC1015 || (!wireframe && v >= DwgVersion::AC1027)) continue;
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (text ? " text" : " binary") +
                   (wireframe ? "" : " without wireframe"));
      auto back = write_and_read_back(doc, v);
      ASSERT_TRUE(back);
      const Entity* e = back->doc.entity(s.common.handle);
      ASSERT_NE(e, nullptr);
      const auto* got = e->get_if<Boxed<Surface>>();
      ASSERT_TRUE(got != nullptr && got->get() != nullptr);
      const AcisData* kept = (*got)->acis_data.extra_acis_data.get();
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->is_binary, !text);
      if (text) {
        EXPECT_EQ(acis::normalize_sat_text(kept->sat_data), acis::normalize_sat_text(sat));
      } else {
        EXPECT_EQ(kept->sab_data, binary.sab_data);
      }
    }
  }
}

// From R2018 a multi-line attribute definition carries its whole text: its own, or one
// made from the definition's value, place and style; the type byte tells a constant
// one. Before R2018 the same definitions are single-line ones.
TEST(DwgWriter, MultilineAttributesCarryTheirText) {
  CadDocument doc = one_line();
  TextStyleRecord style;
  style.name = "Labels";
  style.handle = 0x66;
  doc.text_styles.insert(style);
  BlockRecord space = *doc.block_records.get("*Model_Space");
  auto definition = [&](Handle h, const char* tag) {
    AttributeDefinition a;
    a.common.handle = h;
    a.tag = tag;
    a.default_value = "first\\Psecond";
    a.insertion_point = {2, 3, 0};
    a.height = 1.5;
    a.text_style = "Standard";
    space.entity_handles.push_back(h);
    return a;
  };
  AttributeDefinition own = definition(0x80, "OWN");
  own.is_multiline = true;
  own.mtext_flag = AttributeMTextFlag::MultiLine;
  MText text = embedded_mtext_default("first\\Psecond", {2, 3, 0}, {0, 0, 1}, 0.0, 1.5, "Labels");
  text.rectangle_width = 20;
  own.embedded_mtext = Boxed<MText>(text);
  AttributeDefinition made = definition(0x81, "MADE");
  made.is_multiline = true;
  made.mtext_flag = AttributeMTextFlag::ConstantMultiLine;
  AttributeDefinition single = definition(0x82, "SINGLE");
  for (const AttributeDefinition& a : {own, made, single}) doc.add_entity(Entity(a));
  doc.block_records.insert(space);
  for (DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const bool multiline = v == DwgVersion::AC1032;
    for (const AttributeDefinition& a : {own, made, single}) {
      const Entity* e = back->doc.entity(a.common.handle);
      ASSERT_TRUE(e != nullptr && e->get_if<AttributeDefinition>() != nullptr) << a.tag;
      const AttributeDefinition& got = *e->get_if<AttributeDefinition>();
      EXPECT_EQ(got.tag, a.tag);
      EXPECT_EQ(got.default_value, a.default_value);
      const bool carries = multiline && a.is_multiline;
      EXPECT_EQ(got.is_multiline, carries) << a.tag << " " << dwg_version_code(v);
      EXPECT_EQ(got.mtext_flag, carries ? a.mtext_flag : AttributeMTextFlag::SingleLine) << a.tag;
      ASSERT_EQ(static_cast<bool>(got.embedded_mtext), carries) << a.tag << " " << dwg_version_code(v);
      if (!carries) continue;
      MText want = a.embedded_mtext ? *a.embedded_mtext
                                    : embedded_mtext_default(a.default_value, a.insertion_point, a.normal, a.rotation,
                                                             a.height, "Standard");
      want.dwg_x_direction = Vector3{1, 0, 0};
      EXPECT_EQ(*got.embedded_mtext, want) << a.tag;
    }
  }
}

// Multilines come back with their vertices and line parameters and with the style
// of their name; a vertex with fewer lines than the first is filled with empty ones,
// so the record stays readable.
TEST(DwgWriter, MultilinesReadBackTheSame) {
  CadDocument doc = one_line();
  MLineStyle style;
  style.handle = 0x67;
  style.name = "Walls";
  doc.set_object(style.handle, CadObject(style));
  MLine m;
  m.common.handle = 0x45;
  m.style_name = "WALLS";  // by name: no handle of its own
  m.justification = MLineJustification::Bottom;
  m.scale_factor = 2.0;
  m.start_point = {1, 1, 0};
  m.flags.bits = 2;  // closed; the vertices bit is the writer's
  MLineVertex a{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {{{0.0, 0.5}, {}}, {{-0.5}, {0.25}}}};
  MLineVertex b{{5, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {{{0.0, 4.0}, {}}}};
  m.vertices = {a, b};
  doc.add_entity(Entity(m));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x45};
  doc.block_records.insert(model);
  MLine expected = m;
  expected.flags.bits = 3;
  expected.vertices[1].segments.push_back({});
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const std::string what(dwg_version_code(v));
    const Entity* e = back->doc.entity(0x45);
    ASSERT_TRUE(e != nullptr && e->get_if<MLine>() != nullptr) << what;
    const MLine& got = *e->get_if<MLine>();
    EXPECT_EQ(got.style_handle, std::optional<Handle>(0x67)) << what;
    EXPECT_EQ(got.vertices, expected.vertices) << what;
    EXPECT_EQ(got.flags.bits, expected.flags.bits) << what;
    EXPECT_EQ(got.justification, expected.justification) << what;
    EXPECT_EQ(got.scale_factor, 2.0) << what;
    EXPECT_EQ(got.start_point, expected.start_point) << what;
  }
}

// A multiline that names no style of the drawing, by handle or by name, refers to the
// current style the header names: the drawing's own, or the standard one the writer
// makes for a drawing without any. A multiline style is never a null reference.
TEST(DwgWriter, MultilineWithoutItsStyleTakesTheCurrentOne) {
  auto drawing = [](bool with_style) {
    CadDocument doc = one_line();
    if (with_style) {
      MLineStyle style;
      style.handle = 0x67;
      style.name = "Walls";
      doc.set_object(style.handle, CadObject(style));
    }
    doc.header.current_mlstyle_handle = with_style ? 0x67 : kNoHandle;
    doc.header.cmlstyle.clear();
    MLine m;
    m.common.handle = 0x45;
    m.style_name = "Gone";  // no style of the drawing has this name
    m.vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{{0.0}, {}}}}, {{4, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{{0.0}, {}}}}};
    doc.add_entity(Entity(m));
    BlockRecord model = *doc.block_records.get("*Model_Space");
    model.entity_handles = {0x40, 0x45};
    doc.block_records.insert(model);
    return doc;
  };
  for (bool with_style : {true, false}) {
    CadDocument doc = drawing(with_style);
    for (DwgVersion v : kWritten_dwg_writer) {
      const std::string what = std::string(dwg_version_code(v)) + (with_style ? " own" : " made");
      auto back = write_and_read_back(doc, v);
      ASSERT_TRUE(back) << what;
      const Entity* e = back->doc.entity(0x45);
      ASSERT_TRUE(e != nullptr && e->get_if<MLine>() != nullptr) << what;
      const std::optional<Handle> style = e->get_if<MLine>()->style_handle;
      ASSERT_TRUE(style && *style != kNoHandle) << what;
      EXPECT_EQ(*style, back->doc.header.current_mlstyle_handle) << what;
      if (with_style) EXPECT_EQ(*style, 0x67u) << what;
    }
  }
}

// A diameter dimension keeps its two chord points in their order (the first is DXF
// 10); they were written swapped.
TEST(DwgWriter, DiameterDimensionsKeepTheirPoints) {
  CadDocument doc = one_line();
  DimensionDiameter dia;
  dia.base.common.handle = 0x47;
  dia.base.dimension_type = DimensionType::Diameter;
  dia.definition_point = {11.8, 60.2, 0};
  dia.base.definition_point = dia.definition_point;
  dia.angle_vertex = {31.0, 55.4, 0};
  dia.leader_length = 2.0;
  doc.add_entity(Entity(Dimension{dia}));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x47};
  doc.block_records.insert(model);
  for (DwgVersion v : kWritten_dwg_writer) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const Entity* d = back->doc.entity(0x47);
    ASSERT_TRUE(d != nullptr && d->get_if<Dimension>() != nullptr) << dwg_version_code(v);
    const auto* got = std::get_if<DimensionDiameter>(&d->get_if<Dimension>()->kind);
    ASSERT_NE(got, nullptr) << dwg_version_code(v);
    EXPECT_EQ(got->definition_point, dia.definition_point) << dwg_version_code(v);
    EXPECT_EQ(got->angle_vertex, dia.angle_vertex) << dwg_version_code(v);
  }
}

// Named colours become colour-book records (DBCOLOR) from AC1018 on: one for each name
// and colour, the drawing's own when it has one; an attribute gets its own reference.
TEST(DwgWriter, NamedColoursBecomeColourBookRecords) {
  CadDocument doc;
  doc.version = DwgVersion::AC1018;
  BlockRecord model;
  model.name = "*Model_Space";
  DbColor own;  // the drawing's record of "RAL$RAL 1000"
  own.handle = 0x90;
  own.book_name = "RAL";
  own.color_name = "RAL 1000";
  own.color = Color::rgb(190, 189, 127);
  doc.set_object(own.handle, CadObject(own));
  auto line = [&](Handle h, const char* name, Color color) {
    Line l;
    l.common.handle = h;
    l.common.color = color;
    l.common.edit_extras().color_name = name;
    doc.add_entity(Entity(l));
    model.entity_handles.push_back(h);
  };
  line(0x40, "PANTONE$123 C", Color::rgb(255, 199, 44));
  line(0x41, "PANTONE$123 C", Color::rgb(255, 199, 44));  // shares the first one's record
  line(0x42, "PANTONE$123 C", Color::rgb(1, 2, 3));       // another colour: its own record
  line(0x43, "Sand", Color::rgb(200, 180, 150));         // no book
  line(0x44, "RAL$RAL 1000", Color::rgb(190, 189, 127));  // the drawing's record
  BlockRecord tag;
  tag.name = "TAG";
  doc.block_records.insert(tag);
  Insert ins;
  ins.common.handle = 0x45;
  ins.block_name = "TAG";
  AttributeEntity a;
  a.common.handle = 0x46;
  a.common.color = Color::rgb(10, 20, 30);
  a.common.edit_extras().color_name = "Sea";
  a.tag = "T";
  ins.attributes.push_back(a);
  doc.add_entity(Entity(ins));
  model.entity_handles.push_back(0x45);
  doc.block_records.insert(model);

  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back);
    const CadDocument& again = back->doc;
    auto book_of = [&](Handle h) -> std::pair<Handle, std::string> {
      const Entity* e = again.entity(h);
      if (e == nullptr) return {0, "no entity"};
      const auto& c = e->common();
      if (!c.extras().color_book_handle) return {0, "no book"};
      const CadObject* o = again.object(*c.extras().color_book_handle);
      const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      if (u == nullptr || u->dxf_name != "DBCOLOR" || !u->raw_dxf_codes) return {*c.extras().color_book_handle, "not a colour"};
      std::string name;
      for (const auto& [code, text] : *u->raw_dxf_codes) {
        if (code == 430) name = text;
      }
      return {*c.extras().color_book_handle, name};
    };
    const auto first = book_of(0x40), second = book_of(0x41), third = book_of(0x42), sand = book_of(0x43);
    EXPECT_EQ(first.second, "PANTONE$123 C") << dwg_version_code(v);
    EXPECT_EQ(second.first, first.first);
    EXPECT_EQ(third.second, "PANTONE$123 C");
    EXPECT_NE(third.first, first.first);
    EXPECT_EQ(sand.second, "$Sand");
    EXPECT_EQ(book_of(0x44).first, 0x90u);
    // Our reader does not attach attributes to their inserts yet: the attribute's
    // record is counted (the two PANTONE colours, Sand, Sea and the drawing's own).
    std::size_t colours = 0;
    for (const auto& [h, o] : again.objects()) {
      if (const auto* u = o.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "DBCOLOR") ++colours;
    }
    EXPECT_EQ(colours, 5u) << dwg_version_code(v);
    EXPECT_EQ(book_of(0x45).second, "no book");
    // The entity's colour is written as its nearest index; the read links it to its
    // colour-book record and takes the record's colour again.
    EXPECT_EQ(again.entity(0x40)->common().color, Color::rgb(255, 199, 44));
  }
  // Before AC1018 the version cannot hold them.
  doc.version = DwgVersion::AC1015;
  EXPECT_EQ(write_dwg_document(doc).index(), 1u);
}

// The header variables of a 2007 file: their texts in the string stream, in order,
// and their handle references after it, starting with the current layer.
TEST(DwgWriter, HeaderKeepsItsTextsAndHandlesApart) {
  CadDocument doc = one_line();
  doc.version = DwgVersion::AC1021;
  doc.header.menu = "acad";
  doc.header.dimpost = "<> mm";
  auto out = write_dwg_document(doc);
  ASSERT_EQ(out.index(), 0u);
  DwgReader reader;
  reader.data = std::get<Bytes>(out);
  DwgFileHeader header;
  ASSERT_FALSE(read_ac21_file_header(reader, header).has_value());
  const SectionDescriptor* section = nullptr;
  for (const SectionDescriptor& s : header.sections) {
    if (s.name == "AcDb:Header") section = &s;
  }
  ASSERT_NE(section, nullptr);
  auto bytes = read_ac21_section(reader, *section, header);
  ASSERT_EQ(bytes.index(), 0u);
  const Bytes& h = std::get<Bytes>(bytes);
  ASSERT_GT(h.size(), 16u + 4 + 2 + 16);
  const std::uint32_t size = h[16] | (h[17] << 8) | (h[18] << 16) | (static_cast<std::uint32_t>(h[19]) << 24);
  ASSERT_LE(16u + 4 + size + 2, h.size());
  EXPECT_EQ(crc16_dwg(h.data() + 16, 4 + size), static_cast<std::uint16_t>(h[20 + size] | (h[21 + size] << 8)));
  BitReader r(h.data() + 20, size, DwgVersion::AC1021);
  const std::uint32_t bits = r.read_raw_long();
  r.set_string_stream(bits);
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back(r.read_text());
  EXPECT_EQ(texts, (std::vector<std::string>{"m", "", "", "", "acad", "<> mm", "", "", ""}));
  BitReader handles(h.data() + 20, size, DwgVersion::AC1021);
  handles.seek_bit(bits);
  const HandleRef clayer = handles.read_handle();
  EXPECT_EQ(clayer.code, 5);
  EXPECT_NE(clayer.value, 0u);
}

// Views, UCSs and viewports are written with their content: a viewport's width is
// its height times its aspect ratio.
TEST(DwgWriter, ViewportRecordsCarryTheirView) {
  CadDocument doc = one_line();
  VPortRecord active;
  active.name = "*Active";
  active.handle = 0x29;
  active.view_height = 10.0;
  active.aspect_ratio = 1.5;
  active.view_center = {3, 4};
  doc.vports.insert(active);
  ViewRecord view;
  view.name = "North";
  view.handle = 0x2A;
  doc.views.insert(view);
  UcsRecord ucs;
  ucs.name = "Site";
  ucs.handle = 0x2B;
  ucs.origin = {100, 200, 0};
  doc.ucss.insert(ucs);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1021}) {
    doc.version = v;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u);
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    DwgFileHeader header;
    std::variant<Bytes, CadError> objects, handles;
    if (v == DwgVersion::AC1021) {
      ASSERT_FALSE(read_ac21_file_header(reader, header).has_value());
      for (const SectionDescriptor& s : header.sections) {
        if (s.name == "AcDb:AcDbObjects") objects = read_ac21_section(reader, s, header);
        if (s.name == "AcDb:Handles") handles = read_ac21_section(reader, s, header);
      }
    } else {
      ASSERT_FALSE(read_r2000_file_header(reader, header).has_value());
      objects = read_section_bytes(reader, "AcDb:AcDbObjects", header);
      handles = read_section_bytes(reader, "AcDb:Handles", header);
    }
    ASSERT_EQ(objects.index(), 0u);
    ASSERT_EQ(handles.index(), 0u);
    const auto map = read_handle_map(std::get<Bytes>(handles), nullptr);
    for (Handle h : {Handle{0x29}, Handle{0x2A}, Handle{0x2B}}) EXPECT_EQ(map.count(h), 1u) << h;
    const Bytes& o = std::get<Bytes>(objects);
    const auto offset = static_cast<std::size_t>(map.at(0x29) - header.objects_start);
    BitReader r(o.data() + offset, o.size() - offset, v);
    r.read_modular_short();
    EXPECT_EQ(r.read_bitshort(), 65);
    const std::uint32_t data_end = r.read_raw_long();
    EXPECT_EQ(r.read_handle().value, 0x29u);
    EXPECT_EQ(r.read_bitshort(), 0);  // no extended data
    EXPECT_EQ(r.read_bitlong(), 0);   // no reactors
    if (v >= DwgVersion::AC1018) r.read_bit();  // no extension dictionary
    if (v == DwgVersion::AC1021) {
      BitReader texts(o.data() + offset + 2, o.size() - offset - 2, v);
      texts.set_string_stream(data_end);
      EXPECT_EQ(texts.read_text(), "*Active");
      r.read_bitshort();
    } else {
      EXPECT_EQ(r.read_text(), "*Active");
      r.read_bit();
      r.read_bitshort();
      r.read_bit();
    }
    EXPECT_EQ(r.read_bitdouble(), 10.0) << dwg_version_code(v);
    EXPECT_EQ(r.read_bitdouble(), 15.0) << dwg_version_code(v);
  }
}

// A view with an associated UCS and a viewport read back with their UCS references
// in place (a view's base then named one, a viewport's named then base one), and a
// viewport's grid flags and major lines from AC1021 on.
TEST(DwgWriter, ViewAndViewportRecordsKeepTheirUcsReferences) {
  CadDocument doc = one_line();
  for (const auto& [name, handle] : {std::pair<const char*, Handle>{"Base", 0x2B}, {"Named", 0x2C}}) {
    UcsRecord ucs;
    ucs.name = name;
    ucs.handle = handle;
    ucs.origin = {handle == 0x2B ? 1.0 : 2.0, 0, 0};
    ucs.elevation = 3.5;
    doc.ucss.insert(ucs);
  }
  ViewRecord view;
  view.name = "North";
  view.handle = 0x2A;
  view.height = 20.0;
  view.width = 30.0;
  view.flag_72 = true;
  view.ucs_origin = {5, 6, 7};
  view.elevation = 2.0;
  view.handle_346 = 0x2B;  // base
  view.handle_345 = 0x2C;  // named
  view.flag_73 = true;
  doc.views.insert(view);
  VPortRecord active;
  active.name = "*Active";
  active.handle = 0x29;
  active.view_height = 10.0;
  active.aspect_ratio = 1.5;
  active.named_ucs_handle = 0x2C;
  active.base_ucs_handle = 0x2B;
  active.grid_flags = 2;
  active.grid_major = 7;
  doc.vports.insert(active);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    doc.version = v;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u) << what;
    auto back = read_back(std::get<Bytes>(out));
    ASSERT_EQ(back.index(), 0u) << what;
    const CadDocument& again = std::get<0>(back).first;
    EXPECT_EQ(std::get<0>(back).second.records_failed, 0u) << what;
    auto ucs_name = [&](Handle h) -> std::string {
      for (const auto& entry : again.ucss) {
        if (entry.record.handle == h) return entry.record.name;
      }
      return "(none)";
    };
    const ViewRecord* v2 = again.views.get("North");
    ASSERT_NE(v2, nullptr) << what;
    EXPECT_EQ(v2->width, 30.0) << what;
    EXPECT_TRUE(v2->flag_72) << what;
    EXPECT_EQ(v2->ucs_origin, (Vector3{5, 6, 7})) << what;
    EXPECT_EQ(v2->elevation, 2.0) << what;
    EXPECT_EQ(ucs_name(v2->handle_346), "Base") << what;
    EXPECT_EQ(ucs_name(v2->handle_345), "Named") << what;
    EXPECT_EQ(v2->flag_73, v >= DwgVersion::AC1021) << what;
    const UcsRecord* base = again.ucss.get("Base");
    ASSERT_NE(base, nullptr) << what;
    EXPECT_EQ(base->origin, (Vector3{1, 0, 0})) << what;
    EXPECT_EQ(base->elevation, 3.5) << what;
    const VPortRecord* vp = again.vports.get("*Active");
    ASSERT_NE(vp, nullptr) << what;
    EXPECT_EQ(vp->aspect_ratio, 1.5) << what;
    EXPECT_EQ(ucs_name(vp->named_ucs_handle), "Named") << what;
    EXPECT_EQ(ucs_name(vp->base_ucs_handle), "Base") << what;
    if (v >= DwgVersion::AC1021) {
      EXPECT_EQ(vp->grid_flags, 2) << what;
      EXPECT_EQ(vp->grid_major, 7) << what;
    }
  }
}

// A layer renamed in place keeps the entities that name it the old way: they come
// back on the new name, and no layer of the old name is made.
TEST(DwgWriter, RenamedLayerKeepsItsEntities) {
  CadDocument doc = one_line();
  doc.version = DwgVersion::AC1018;
  LayerRecord walls;
  walls.name = "Walls";
  walls.handle = 0x30;
  doc.layers.insert(walls);
  doc.layers.get("Walls")->name = "Structure";
  doc.entity_mut(0x40)->common().layer = "walls";
  doc.header.clayer = "Walls";
  auto out = write_dwg_document(doc);
  ASSERT_EQ(out.index(), 0u);
  auto back = read_back(std::get<Bytes>(out));
  ASSERT_EQ(back.index(), 0u);
  const CadDocument& again = std::get<0>(back).first;
  ASSERT_NE(again.entity(0x40), nullptr);
  EXPECT_EQ(again.entity(0x40)->common().layer, "Structure");
  EXPECT_TRUE(again.layers.has_name("Structure"));
  EXPECT_FALSE(again.layers.has_name("Walls"));
}

// Every record the file does not hold is named in the summary with its kind, its
// handle and why, and counted by kind; the rest of the drawing is written.
TEST(DwgWriter, RecordsLeftOutAreNamedWithTheirHandles) {
  CadDocument doc = one_line();
  Insert orphan;  // of a block the drawing does not hold
  orphan.common.handle = 0x50;
  orphan.block_name = "Missing";
  doc.add_entity(Entity(orphan));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles.push_back(0x50);
  doc.block_records.insert(model);
  Line loose;
  loose.common.handle = 0x51;
  doc.add_entity(Entity(loose));
  UnknownObject widget;
  widget.handle = 0x60;
  widget.dxf_name = "WIDGETOBJECT";
  widget.raw_dxf_codes = std::vector<DxfCodePair>{{100, "AcDbWidget"}, {90, "7"}};
  doc.set_object(0x60, CadObject(widget));
  UnknownObject bare;
  bare.handle = 0x61;
  bare.dxf_name = "SCALE";
  doc.set_object(0x61, CadObject(bare));
  auto back = write_and_read_back(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  DwgWriteSummary summary;
  ASSERT_EQ(write_dwg_document(doc, &summary).index(), 0u);
  std::map<Handle, DwgLeftOut> named;
  for (const DwgLeftOut& l : summary.left_out) named[l.handle] = l;
  ASSERT_EQ(named.size(), 4u);
  EXPECT_TRUE(named[0x50].entity);
  EXPECT_EQ(named[0x50].kind, "INSERT");
  EXPECT_EQ(named[0x50].reason, "its block is not in the drawing");
  EXPECT_TRUE(named[0x51].entity);
  EXPECT_EQ(named[0x51].reason, "no block lists it");
  EXPECT_FALSE(named[0x60].entity);
  EXPECT_EQ(named[0x60].kind, "WIDGETOBJECT");
  EXPECT_EQ(named[0x61].kind, "SCALE");
  EXPECT_NE(named[0x61].reason.find("without its DXF pairs"), std::string::npos);
  EXPECT_EQ(summary.skipped, (std::map<std::string, std::uint64_t>{{"Insert", 1}, {"Line", 1}}));
  EXPECT_EQ(summary.skipped_objects, (std::map<std::string, std::uint64_t>{{"SCALE", 1}, {"WIDGETOBJECT", 1}}));
  EXPECT_NE(back->doc.entity(0x40), nullptr);
  EXPECT_EQ(back->doc.entity(0x50), nullptr);
  EXPECT_EQ(back->doc.object(0x60), nullptr);
}

// A field list lists the fields the file holds and drops the others; its flag and
// order stay. From the record and from the pairs a DXF read kept.
TEST(DwgWriter, FieldListsListTheFieldsTheFileHolds) {
  for (bool as_pairs : {false, true}) {
    CadDocument doc = one_line();
    XRecord held;
    held.handle = 0x80;
    doc.set_object(held.handle, CadObject(held));
    FieldList list;
    list.handle = 0x81;
    list.owner_handle = doc.header.named_objects_dictionary_handle;
    list.fields = {0x99, 0x80};  // 0x99 names nothing
    list.flag = true;
    if (as_pairs) {
      UnknownObject u;
      u.handle = list.handle;
      u.owner_handle = list.owner_handle;
      u.dxf_name = "FIELDLIST";
      u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
          {100, "AcDbIdSet"}, {290, "1"}, {90, "2"}, {330, "99"}, {330, "80"}, {100, "AcDbFieldList"}};
      doc.set_object(u.handle, CadObject(u));
    } else {
      doc.set_object(list.handle, CadObject(list));
    }
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      auto back = write_and_read_back(doc, v);
      ASSERT_TRUE(back);
      const CadObject* o = back->doc.object(0x81);
      ASSERT_NE(o, nullptr) << dwg_version_code(v);
      const auto* u = o->get_if<UnknownObject>();
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->dxf_name, "FIELDLIST");
      ASSERT_TRUE(u->raw_dxf_codes);
      std::vector<std::pair<std::int32_t, std::string>> body;  // after the owner part
      bool in_body = false;
      for (const auto& p : *u->raw_dxf_codes) {
        in_body = in_body || p.first == 100;
        if (in_body && (p.first == 90 || p.first == 330)) body.push_back(p);
      }
      EXPECT_EQ(body, (std::vector<std::pair<std::int32_t, std::string>>{{90, "1"}, {330, "80"}}))
          << dwg_version_code(v) << (as_pairs ? " from pairs" : "");
    }
  }
}

// The faces of a polyface mesh keep their own colours through a DWG: GDAL's 3d.dxf
// (shared/data/dxf/SOURCES.md) colours the six faces of its mesh AAAA 1 to 6, as
// ezdxf reads them.
TEST(DwgWriter, PolyfaceFacesKeepTheirColours) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/gdal/3d.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(*read, v);
    ASSERT_TRUE(back) << what;
    const Entity* mesh = back->doc.entity(0xAAAA);
    ASSERT_NE(mesh, nullptr) << what;
    const PolyfaceMesh* pf = mesh->get_if<PolyfaceMesh>();
    ASSERT_NE(pf, nullptr) << what;
    ASSERT_EQ(pf->faces.size(), 6u) << what;
    for (std::size_t i = 0; i < pf->faces.size(); ++i) {
      EXPECT_EQ(pf->faces[i].color, std::optional<Color>(Color::from_index(static_cast<std::uint8_t>(i + 1))))
          << what << " face " << i;
    }
  }
}

// A field comes back whole in every version: its code, state, value and keyed values,
// its children (the one the file does not hold as none) and the objects it names; the
// format text up to AC1018 in the record, from AC1021 in the value. So do the fields of
// ezdxf's uncommon.dxf and mtext_complex_inline_codes.dxf (shared/data/dxf/SOURCES.md).
TEST(DwgWriter, FieldsTravelWithTheirValues) {
  CadDocument doc = one_line();
  // As a drawing's seed, above every handle it names: records the write makes take
  // handles from there, so 0x99 stays a reference to nothing.
  doc.header.handseed = 0x100;
  Field child;
  child.handle = 0x91;
  child.owner_handle = 0x90;
  child.evaluator_id = "_text";
  child.field_code = "\\AcVar Date";
  doc.set_object(child.handle, CadObject(child));
  Field f;
  f.handle = 0x90;
  f.owner_handle = doc.header.named_objects_dictionary_handle;
  f.evaluator_id = "AcField";
  f.field_code = "%<\\_FldIdx 0>%";
  f.format = "%lu2";
  f.child_handles = {0x91, 0x99};  // 0x99 names nothing
  f.object_handles = {0x40};
  f.evaluation_option_flags = 1;
  f.filing_option_flags = 2;
  f.field_state_flags = 4;
  f.evaluation_status = 1;
  f.evaluation_error_message = "none";
  f.value.value_type = CellValueType::Double;
  f.value.raw_type_code = 2;
  f.value.numeric_value = 12.5;
  CellValue text;
  text.value_type = CellValueType::String;
  text.raw_type_code = 4;
  text.text = "ACFD_FIELDTEXT_CHECKSUM";
  f.data = {{"ACFD_FIELD_VALUE", text}};
  f.value_string = "12.5";
  f.value_string_length = 4;
  // The headers of a field and of a field list name no reactors and no extension
  // dictionary, even when the records held some; those dictionaries are still written.
  Dictionary x;
  x.handle = 0x92;
  x.owner_handle = 0x90;
  doc.set_object(x.handle, CadObject(x));
  f.xdictionary_handle = 0x92;
  f.reactors = {0x92};
  doc.set_object(f.handle, CadObject(f));
  FieldList list;
  list.handle = 0x94;
  list.owner_handle = doc.header.named_objects_dictionary_handle;
  list.fields = {0x90};
  list.xdictionary_handle = 0x93;
  list.reactors = {0x93};
  doc.set_object(list.handle, CadObject(list));
  x.handle = 0x93;
  x.owner_handle = 0x94;
  doc.set_object(x.handle, CadObject(x));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const CadObject* o = back->doc.object(0x90);
    ASSERT_NE(o, nullptr) << what;
    const Field* got = o->get_if<Field>();
    ASSERT_NE(got, nullptr) << what;
    EXPECT_FALSE(got->xdictionary_handle) << what;
    EXPECT_TRUE(got->reactors.empty()) << what;
    EXPECT_NE(back->doc.object(0x92), nullptr) << what;
    const CadObject* l = back->doc.object(0x94);
    ASSERT_NE(l, nullptr) << what;
    EXPECT_FALSE(l->own_xdictionary()) << what;
    EXPECT_TRUE(l->get_if<UnknownObject>() != nullptr && l->get_if<UnknownObject>()->reactors.empty()) << what;
    EXPECT_EQ(got->field_code, f.field_code) << what;
    EXPECT_EQ(got->format, v <= DwgVersion::AC1018 ? "%lu2" : "") << what;
    EXPECT_EQ(got->value.format, v <= DwgVersion::AC1018 ? "" : "%lu2") << what;
    EXPECT_EQ(got->child_handles, (std::vector<Handle>{0x91, 0})) << what;
    EXPECT_EQ(got->object_handles, std::vector<Handle>{0x40}) << what;
    EXPECT_EQ(got->field_state_flags, 4) << what;
    EXPECT_EQ(got->evaluation_error_message, "none") << what;
    EXPECT_EQ(got->value.numeric_value, 12.5) << what;
    ASSERT_EQ(got->data.size(), 1u) << what;
    EXPECT_EQ(got->data[0].first, "ACFD_FIELD_VALUE") << what;
    EXPECT_EQ(got->data[0].second.text, "ACFD_FIELDTEXT_CHECKSUM") << what;
    EXPECT_EQ(got->value_string, "12.5") << what;
    ASSERT_NE(back->doc.object(0x91), nullptr) << what;
    EXPECT_EQ(back->doc.object(0x91)->get_if<Field>()->field_code, child.field_code) << what;
  }
  for (const char* name : {"data/dxf/ezdxf/uncommon.dxf", "data/dxf/ezdxf/mtext_complex_inline_codes.dxf"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(read) << name;
    std::size_t fields = 0;
    for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      auto back = write_and_read_back(*read, v);
      ASSERT_TRUE(back) << name;
      for (const auto& [h, o] : read->objects()) {
        const Field* want = o.get_if<Field>();
        if (want == nullptr) continue;
        const CadObject* other = back->doc.object(h);
        const Field* got = other != nullptr ? other->get_if<Field>() : nullptr;
        ASSERT_NE(got, nullptr) << name << " " << handle_hex(h);
        EXPECT_EQ(got->evaluator_id, want->evaluator_id) << name;
        EXPECT_EQ(got->field_code, want->field_code) << name;
        EXPECT_EQ(got->child_handles.size(), want->child_handles.size()) << name;
        EXPECT_EQ(got->value_string, want->value_string) << name;
        EXPECT_EQ(got->format.empty() ? got->value.format : got->format,
                  want->format.empty() ? want->value.format : want->format)
            << name;
        EXPECT_EQ(got->data.size(), want->data.size()) << name;
        ++fields;
      }
    }
    EXPECT_GT(fields, 0u) << name;
  }
}

// The fields of LibreCAD's dynblock_r2018.dwg (shared/data/dwg/SOURCES.md) keep their
// format through our DXF (where it is the record's, group 4) and our DWG in every
// version: from AC1021 on it travels in the value.
TEST(DwgWriter, FieldFormatsSurviveDxfAndDwg) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/librecad/dynblock_r2018.dwg");
  const std::optional<CadDocument> dwg = testing::read_dwg_file(path);
  ASSERT_TRUE(dwg);
  auto format_of = [](const Field& f) { return f.format.empty() ? f.value.format : f.format; };
  std::map<Handle, std::string> formats;
  for (const auto& [h, o] : dwg->objects()) {
    if (const Field* f = o.get_if<Field>()) formats[h] = format_of(*f);
  }
  ASSERT_EQ(formats.count(0x571), 1u);
  EXPECT_EQ(formats.at(0x571), "%lu6");
  auto text = io::dxf::write_dxf_bytes(*dwg);
  ASSERT_EQ(text.index(), 0u);
  CadDocument dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(dxf, v);
    ASSERT_TRUE(back) << what;
    for (const auto& [h, format] : formats) {
      const CadObject* o = back->doc.object(h);
      const Field* got = o != nullptr ? o->get_if<Field>() : nullptr;
      ASSERT_NE(got, nullptr) << what << " " << handle_hex(h);
      EXPECT_EQ(format_of(*got), format) << what << " " << handle_hex(h);
    }
  }
}

// The drawing properties travel in the summary section of the paged containers, in
// the code page before AC1021 and as UTF-16 from AC1021; a custom property without
// name and value is left out.
TEST(DwgWriter, DrawingPropertiesTravelWithTheDrawing) {
  CadDocument doc = one_line();
  doc.summary_info.title = "Orthophoto sheet 12";
  doc.summary_info.author = "J. Müller";
  doc.summary_info.comments = "Survey of 2026";
  doc.summary_info.hyperlink_base = "https://example.org/maps/";
  doc.summary_info.custom_properties = {{"Project", "Lake shore"}, {"", ""}, {"Checked", ""}};
  SummaryInfo expected = doc.summary_info;
  expected.custom_properties = {{"Project", "Lake shore"}, {"Checked", ""}};
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    EXPECT_EQ(back->doc.summary_info, expected) << dwg_version_code(v);
  }
}

// The drawing's thumbnail is written in the preview block and read back as it was:
// hand-made PNG, WMF and BMP pictures, and the thumbnails of libredwg's example_2000
// and example_2018 (shared/data/dwg/SOURCES.md). An AC1021 file's preview section is
// also checked whole: its picture stands last, before the end sentinel.
TEST(DwgWriter, ThumbnailTravelsWithTheDrawing) {
  std::vector<std::pair<std::string, PreviewImage>> cases;
  Bytes png(100);
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 7);
  cases.push_back({"png", {PreviewFormat::Png, png}});
  cases.push_back({"wmf", {PreviewFormat::Wmf, Bytes{1, 2, 3}}});
  cases.push_back({"bmp", {PreviewFormat::Bmp, Bytes(300, 0x5A)}});
  for (const char* name : {"data/dwg/libredwg/example_2000.dwg", "data/dwg/libredwg/example_2018.dwg"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    std::ifstream in(path, std::ios::binary);
    auto read = read_back(Bytes(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(read.index(), 0u) << name;
    const auto& preview = std::get<0>(read).first.preview;
    ASSERT_TRUE(preview) << name;
    cases.push_back({name, *preview});
  }
  for (const auto& [what, image] : cases) {
    CadDocument doc = one_line();
    doc.preview = image;
    for (DwgVersion v : testing::kWrittenVersions) {
      auto back = write_and_read_back(doc, v);
      ASSERT_TRUE(back) << what;
      ASSERT_TRUE(back->doc.preview) << what << " " << dwg_version_code(v);
      EXPECT_EQ(*back->doc.preview, image) << what << " " << dwg_version_code(v);
      if (v == DwgVersion::AC1021) {
        doc.version = v;
        auto written = write_dwg_document(doc, nullptr);
        ASSERT_EQ(written.index(), 0u);
        DwgReader reader;
        reader.data = std::get<Bytes>(written);
        DwgFileHeader header;
        ASSERT_FALSE(read_ac21_file_header(reader, header));
        auto section = read_section_bytes(reader, "AcDb:Preview", header);
        ASSERT_EQ(section.index(), 0u) << what;
        const Bytes& block = std::get<Bytes>(section);
        const std::size_t extra = image.format == PreviewFormat::Bmp ? 135 : 46;
        ASSERT_EQ(block.size(), image.bytes.size() + extra) << what;
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), block.end() - 16 - image.bytes.size())) << what;
      }
    }
  }
}

TEST(DwgWriter, RefusesWhatTheVersionCannotHold) {
  CadDocument doc;
  UnknownEntity u;
  u.common.handle = 0x2F;
  u.dxf_name = "ACME_THING";
  u.dwg_source_version = DwgVersion::AC1018;  // kept from a DWG file, its record lost
  doc.add_entity(Entity(u));
  doc.version = DwgVersion::AC1018;
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<CadError>(out));
  EXPECT_EQ(std::get<CadError>(out).text,
            "Cannot encode custom entity ACME_THING at handle 2F as DWG AC1018: compatible raw DWG data is required");
  // A document of no version names its target "Unknown".
  doc.version = DwgVersion::Unknown;
  out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<CadError>(out));
  EXPECT_EQ(std::get<CadError>(out).text,
            "Cannot encode custom entity ACME_THING at handle 2F as DWG Unknown: compatible raw DWG data is required");
  CadDocument named;
  Line line;
  line.common.handle = 0x2F;
  line.common.edit_extras().color_name = "BOOK$RED";
  named.add_entity(Entity(line));
  named.version = DwgVersion::AC1015;
  out = write_dwg_document(named);
  ASSERT_TRUE(std::holds_alternative<CadError>(out));
  EXPECT_EQ(std::get<CadError>(out).text, "Named color on entity 2F requires DWG R2004 or later");
  // A document of no version is checked as one below R2004 before its version is
  // refused: the named colour is what it reports.
  named.version = DwgVersion::Unknown;
  out = write_dwg_document(named);
  ASSERT_TRUE(std::holds_alternative<CadError>(out));
  EXPECT_EQ(std::get<CadError>(out).kind, CadErrorKind::NotImplemented);
  EXPECT_EQ(std::get<CadError>(out).text, "Named color on entity 2F requires DWG R2004 or later");
  CadDocument plain = testing::one_line();
  plain.version = DwgVersion::Unknown;
  out = write_dwg_document(plain);
  ASSERT_TRUE(std::holds_alternative<CadError>(out));
  EXPECT_EQ(std::get<CadError>(out).kind, CadErrorKind::UnsupportedVersion);
  EXPECT_EQ(format_error(std::get<CadError>(out)), "Unsupported CAD version: \"Unknown version\"");
}

// Before R2004 an insert's attributes are checked before the insert: of an insert
// and its attribute that both carry a colour of a colour book (by name or by its
// record), the attribute is the one reported, in R12 as in R2000.
TEST(DwgWriter, AttributeColourIsReportedBeforeItsInsert) {
  CadDocument doc;
  Insert insert;
  insert.common.handle = 0x30;
  insert.block_name = "B";
  insert.common.edit_extras().color_name = "BOOK$RED";
  AttributeEntity attribute;
  attribute.common.handle = 0x3A;
  attribute.common.edit_extras().color_book_handle = 0x90;
  insert.attributes.push_back(attribute);
  doc.add_entity(Entity(insert));
  for (DwgVersion v : {DwgVersion::AC1009, DwgVersion::AC1015}) {
    doc.version = v;
    const auto out = write_dwg_document(doc);
    ASSERT_TRUE(std::holds_alternative<CadError>(out)) << dwg_version_code(v);
    EXPECT_EQ(std::get<CadError>(out).kind, CadErrorKind::NotImplemented);
    EXPECT_EQ(std::get<CadError>(out).text, "Named color on attribute 3A requires DWG R2004 or later")
        << dwg_version_code(v);
  }
}

// The target's checks go entity by entity in document order: whichever of a named
// colour and a kept entity the target cannot take comes first is what is reported.
// The markers of a block definition are no entities of the drawing and are not
// checked.
TEST(DwgWriter, TargetChecksGoEntityByEntity) {
  UnknownEntity kept;
  kept.common.handle = 0x20;
  kept.dxf_name = "ACME_THING";
  kept.dwg_source_version = DwgVersion::AC1018;  // kept from a DWG file, its record lost
  Line named;
  named.common.handle = 0x2F;
  named.common.edit_extras().color_name = "BOOK$RED";
  const std::string kept_text =
      "Cannot encode custom entity ACME_THING at handle 20 as DWG AC1015: compatible raw DWG data is required";
  const std::string named_text = "Named color on entity 2F requires DWG R2004 or later";
  for (bool kept_first : {true, false}) {
    CadDocument doc;
    if (kept_first) doc.add_entity(Entity(kept));
    doc.add_entity(Entity(named));
    if (!kept_first) doc.add_entity(Entity(kept));
    doc.version = DwgVersion::AC1015;
    const auto out = write_dwg_document(doc);
    ASSERT_TRUE(std::holds_alternative<CadError>(out));
    EXPECT_EQ(std::get<CadError>(out).text, kept_first ? kept_text : named_text);
  }
  CadDocument doc = testing::one_line();
  Block marker;
  marker.common.handle = 0x50;
  marker.name = "MARKED";
  marker.common.edit_extras().color_name = "BOOK$RED";
  doc.add_entity(Entity(marker));
  doc.version = DwgVersion::AC1015;
  const auto out = write_dwg_document(doc);
  EXPECT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
}

// PERF, even empty, prints the objects line of each file layout and then the total
// line with the target and the document's own counts (its entities less the block
// markers, its objects); the R12 road prints neither, and without PERF nothing shows.
TEST(DwgWriter, PerfLinesNameTheLayoutAndTheDocumentsCounts) {
  CadDocument doc = testing::one_line();
  Line second;
  second.common.handle = 0x41;
  testing::add_to_model_space(doc, Entity(second));
  const std::string objects = std::to_string(doc.objects().size());
  struct Case {
    DwgVersion v;
    const char* format;  // none: no line at all
  };
  for (bool perf : {true, false}) {
    if (perf) {
      setenv("PERF", "", 1);
    } else {
      unsetenv("PERF");
    }
    for (const Case& c : {Case{DwgVersion::AC1015, "ac15"}, Case{DwgVersion::AC1018, "ac18"},
                          Case{DwgVersion::AC1021, "ac21"}, Case{DwgVersion::AC1032, "ac18"},
                          Case{DwgVersion::AC1009, nullptr}}) {
      SCOPED_TRACE(std::string(dwg_version_code(c.v)) + (perf ? " with PERF" : ""));
      doc.version = c.v;
      ::testing::internal::CaptureStderr();
      const auto out = write_dwg_document(doc);
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(out.index(), 0u);
      if (!perf || c.format == nullptr) {
        EXPECT_EQ(err.find("[perf] dwg-write"), std::string::npos) << err;
        continue;
      }
      const std::size_t first = err.find("[perf] dwg-write objects=");
      ASSERT_NE(first, std::string::npos) << err;
      EXPECT_NE(err.find(std::string(" format=") + c.format + "\n", first), std::string::npos) << err;
      const std::size_t total = err.find("[perf] dwg-write total=");
      ASSERT_NE(total, std::string::npos) << err;
      EXPECT_GT(total, first);
      const std::string tail = std::string("ms version=") + std::string(dwg_version_code(c.v)) +
                               " entities=2 objects=" + objects + "\n";
      EXPECT_NE(err.find(tail, total), std::string::npos) << err;
    }
  }
  unsetenv("PERF");
}

// A text style whose last height was never set (0, negative or not a number) is
// written with 2.5, one with a height keeps it; a line type's alignment is always "A".
TEST(DwgWriter, StyleHeightsAndLineTypeAlignmentAsTheFormatHasThem) {
  const double heights[][2] = {{0.0, 2.5}, {-1.0, 2.5}, {std::nan(""), 2.5}, {1.0, 1.0}, {7.25, 7.25}};
  CadDocument doc = testing::one_line();
  Handle next = 0x60;
  for (const auto& h : heights) {
    TextStyleRecord t;
    t.name = "S" + std::to_string(next);
    t.handle = next++;
    t.last_height = h[0];
    doc.text_styles.insert(t);
  }
  LineTypeRecord dashed;
  dashed.name = "Dashed";
  dashed.handle = 0x70;
  dashed.alignment = 0;
  doc.line_types.insert(dashed);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back);
    next = 0x60;
    for (const auto& h : heights) {
      const TextStyleRecord* t = back->text_styles.get("S" + std::to_string(next++));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->last_height, h[1]) << h[0];
    }
    const LineTypeRecord* lt = back->line_types.get("Dashed");
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->alignment, 65);
  }
}

// Before AC1021 the styles a version has no records for leave with their named
// dictionary: table styles before AC1018, multileader styles before AC1021 unless an
// AC1018 drawing has their class. An entry spelled otherwise than exactly stays.
TEST(DwgWriter, OlderTargetsDropTheStylesTheyHaveNoRecordsFor) {
  CadDocument doc = testing::one_line();
  doc.header.named_objects_dictionary_handle = 0x0C;
  Dictionary root;
  root.handle = 0x0C;
  root.entries = {{"ACAD_TABLESTYLE", 0x80}, {"ACAD_MLEADERSTYLE", 0x82}, {"acad_tablestyle", 0x84}};
  doc.set_object(root.handle, CadObject(root));
  auto dictionary = [&](Handle h, Handle listed) {
    Dictionary d;
    d.handle = h;
    d.owner_handle = 0x0C;
    d.entries = {{"Standard", listed}};
    doc.set_object(h, CadObject(d));
  };
  dictionary(0x80, 0x81);
  dictionary(0x82, 0x83);
  dictionary(0x84, 0x85);
  for (Handle h : {Handle{0x81}, Handle{0x85}}) {
    TableStyle t;
    t.handle = h;
    t.owner_handle = h - 1;
    doc.set_object(h, CadObject(t));
  }
  MultiLeaderStyle m;
  m.handle = 0x83;
  m.owner_handle = 0x82;
  doc.set_object(m.handle, CadObject(m));
  struct Case {
    DwgVersion v;
    bool mleader_class, tables_kept, mleaders_kept;
  };
  for (const Case& c : {Case{DwgVersion::AC1015, true, false, false}, Case{DwgVersion::AC1018, false, true, false},
                        Case{DwgVersion::AC1018, true, true, true}, Case{DwgVersion::AC1021, false, true, true},
                        Case{DwgVersion::AC1032, false, true, true}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.v)) + (c.mleader_class ? " with the class" : ""));
    CadDocument d = doc;
    if (c.mleader_class) d.classes.add(classes::standard_class("MLEADERSTYLE", "AcDbMLeaderStyle"));
    d.version = c.v;
    auto out = write_dwg_document(d);
    ASSERT_EQ(out.index(), 0u);
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u);
    const CadDocument& back = std::get<0>(read).first;
    EXPECT_EQ(back.object(0x80) != nullptr && back.object(0x81) != nullptr, c.tables_kept);
    EXPECT_EQ(back.object(0x80) == nullptr && back.object(0x81) == nullptr, !c.tables_kept);
    EXPECT_EQ(back.object(0x82) != nullptr && back.object(0x83) != nullptr, c.mleaders_kept);
    EXPECT_EQ(back.object(0x82) == nullptr && back.object(0x83) == nullptr, !c.mleaders_kept);
    EXPECT_NE(back.object(0x84), nullptr);
    EXPECT_NE(back.object(0x85), nullptr);
    // The caller's drawing keeps them all.
    EXPECT_NE(d.object(0x81), nullptr);
    EXPECT_NE(d.object(0x83), nullptr);
  }
}

// The handles of a polyline's vertices, faces and end marker, by the polyline's own.
std::map<Handle, std::vector<Handle>> sequence_handles(const CadDocument& doc) {
  std::map<Handle, std::vector<Handle>> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    std::vector<Handle>& list = out[e.handle()];
    auto end = [&list](const std::optional<Handle>& h) { list.push_back(h.value_or(kNoHandle)); };
    if (const auto* x = e.get_if<Polyline2D>()) {
      for (const auto& v : x->vertices) list.push_back(v.handle);
      end(x->seqend_handle);
    } else if (const auto* x = e.get_if<Polyline3D>()) {
      for (const auto& v : x->vertices) list.push_back(v.handle);
      end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : x->vertices) list.push_back(v.common.handle);
      for (const auto& f : x->faces) list.push_back(f.common.handle);
      end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolygonMesh>()) {
      for (const auto& v : x->vertices) list.push_back(v.common.handle);
      end(x->seqend_handle);
    }
    if (list.empty()) out.erase(e.handle());
  }
  return out;
}

// A polyline's vertices, faces and end marker keep the handles the file gave them,
// DXF to DWG of each version and DWG to DXF to DWG: GDAL's 3d.dxf (polyface meshes),
// example_2000.dwg (2D polylines) and PolyLine3D.dwg of the libredwg samples.
TEST(DwgWriter, PolylineSequencesKeepTheirHandles) {
  LUMETRA_REQUIRE_SHARED(dxf_path, "data/dxf/gdal/3d.dxf");
  std::optional<CadDocument> dxf = io::dxf::testing::read_corpus_dxf(dxf_path);
  ASSERT_TRUE(dxf);
  std::vector<std::pair<std::string, CadDocument>> cases;
  cases.push_back({"3d.dxf", std::move(*dxf)});
  for (const char* name : {"data/dwg/libredwg/example_2000.dwg", "data/dwg/libredwg/2000/PolyLine3D.dwg"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    std::ifstream in(path, std::ios::binary);
    auto read = read_back(Bytes(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(read.index(), 0u) << name;
    cases.push_back({name, io::dxf::testing::write_and_read(std::get<0>(read).first, DwgVersion::AC1018, false)});
  }
  for (auto& [name, doc] : cases) {
    const auto expected = sequence_handles(doc);
    std::size_t held = 0;
    for (const auto& [owner, subs] : expected)
      held += static_cast<std::size_t>(std::count_if(subs.begin(), subs.end(), [](Handle h) { return h != kNoHandle; }));
    EXPECT_GT(held, 0u) << name << ": the file's vertices come with their handles";
    for (DwgVersion v : kWritten_dwg_writer) {
      doc.version = v;
      auto out = write_dwg_document(doc, nullptr);
      ASSERT_EQ(out.index(), 0u) << name;
      auto back = read_back(std::get<Bytes>(out));
      ASSERT_EQ(back.index(), 0u) << name;
      EXPECT_EQ(sequence_handles(std::get<0>(back).first), expected) << name << " as " << dwg_version_code(v);
    }
    // The DXF writer keeps them too.
    EXPECT_EQ(sequence_handles(io::dxf::testing::write_and_read(doc, DwgVersion::AC1015, false)), expected) << name;
  }
}

// A vertex handle another record already holds is not written twice.
TEST(DwgWriter, VertexHandleHeldElsewhereIsReplaced) {
  CadDocument doc;
  doc.version = DwgVersion::AC1018;
  Line line;
  line.common.handle = 0x40;
  doc.add_entity(Entity(line));
  Polyline2D p;
  p.common.handle = 0x41;
  p.vertices.resize(2);
  p.vertices[0].handle = 0x40;  // the line's
  p.vertices[1].handle = 0x50;
  p.seqend_handle = 0x50;       // the second vertex's
  doc.add_entity(Entity(p));
  BlockRecord model;
  model.name = "*Model_Space";
  model.handle = 0x1F;
  model.entity_handles = {0x40, 0x41};
  doc.block_records.insert(model);
  for (DwgVersion v : kWritten_dwg_writer) {
    doc.version = v;
    auto out = write_dwg_document(doc, nullptr);
    ASSERT_EQ(out.index(), 0u);
    auto back = read_back(std::get<Bytes>(out));
    ASSERT_EQ(back.index(), 0u);
    const CadDocument& again = std::get<0>(back).first;
    ASSERT_NE(again.entity(0x40), nullptr);
    EXPECT_EQ(again.entity(0x40)->kind(), EntityKind::Line);
    const auto subs = sequence_handles(again);
    ASSERT_EQ(subs.count(0x41), 1u);
    const std::vector<Handle>& got = subs.at(0x41);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0], 0x40u);
    EXPECT_EQ(got[1], 0x50u);
    EXPECT_NE(got[2], 0x50u);
    EXPECT_NE(got[0], got[2]);
  }
  // A plain 2D polyline is written lightweight from R2000 on: R14 keeps its vertices.
  const auto dxf = sequence_handles(io::dxf::testing::write_and_read(doc, DwgVersion::AC1014, false));
  ASSERT_EQ(dxf.count(0x41), 1u);
  EXPECT_NE(dxf.at(0x41)[0], 0x40u);
  EXPECT_EQ(dxf.at(0x41)[1], 0x50u);
  EXPECT_NE(dxf.at(0x41)[2], 0x50u);
}

// Vertices on a layer the file's table lacks keep it: dxf-parser's polylines.dxf has
// no tables and puts its 3D polylines' vertices on MY3DLAYER.
TEST(DwgWriter, VertexLayersOutsideTheTableAreMade) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/dxf-parser/polylines.dxf");
  std::optional<CadDocument> doc = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(doc);
  auto vertex_layers = [](const CadDocument& d) {
    std::map<std::string, std::size_t> out;
    for (std::size_t i = 0; i < d.entity_count(); ++i)
      if (const auto* p = d.entity_at(i).get_if<Polyline3D>())
        for (const auto& v : p->vertices) ++out[v.layer.empty() ? p->common.layer.str() : v.layer];
    return out;
  };
  const auto expected = vertex_layers(*doc);
  ASSERT_EQ(expected.count("MY3DLAYER"), 1u);
  for (DwgVersion v : kWritten_dwg_writer) {
    doc->version = v;
    auto out = write_dwg_document(*doc, nullptr);
    ASSERT_EQ(out.index(), 0u);
    auto back = read_back(std::get<Bytes>(out));
    ASSERT_EQ(back.index(), 0u);
    EXPECT_EQ(vertex_layers(std::get<0>(back).first), expected) << dwg_version_code(v);
    EXPECT_TRUE(std::get<0>(back).first.layers.has_name("MY3DLAYER")) << dwg_version_code(v);
  }
}

// A multiline text turned after it was read is written along its new rotation, not
// along the direction its file gave.
TEST(DwgWriter, TurnedMultilineTextKeepsItsRotation) {
  CadDocument doc = one_line();
  MText text;
  text.common.handle = 0x50;
  text.value = "turned";
  text.insertion_point = {1, 2, 0};
  text.dwg_x_direction = Vector3{1, 0, 0};
  text.rotation = std::acos(-1.0) / 2;
  doc.add_entity(Entity(text));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles.push_back(0x50);
  doc.block_records.insert(model);
  auto back = write_and_read_back(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  const Entity* e = back->doc.entity(0x50);
  ASSERT_NE(e, nullptr);
  const MText* got = e->get_if<MText>();
  ASSERT_NE(got, nullptr);
  EXPECT_NEAR(got->rotation, text.rotation, 1e-12);
  ASSERT_TRUE(got->dwg_x_direction.has_value());
  EXPECT_NEAR(got->dwg_x_direction->x, 0.0, 1e-12);
  EXPECT_NEAR(got->dwg_x_direction->y, 1.0, 1e-12);
}

// The header's references to records: each names a record the file holds (the UCSs
// by their names). A current multiline style the drawing lacks falls back to the "Standard" entry of the
// multiline-style dictionary, a current material the file does not hold to none; the
// dimension text style and line types and the standard dictionaries go out as held.
TEST(DwgWriter, HeaderReferencesNameRecordsTheFileHolds) {
  CadDocument doc = new_default_document();
  TextStyleRecord dims;
  dims.name = "Dims";
  dims.handle = doc.allocate_handle();
  ASSERT_FALSE(doc.text_styles.add(dims).has_value());
  HeaderVariables& h = doc.header;
  h.dim_text_style_handle = dims.handle;
  h.dim_ext1_linetype_handle = h.continuous_linetype_handle;
  const Handle standard_ml = h.current_mlstyle_handle;
  ASSERT_NE(standard_ml, kNoHandle);
  h.current_mlstyle_handle = 0x7777;
  h.current_material_handle = 0x7778;
  UcsRecord site;
  site.name = "Site";
  site.handle = doc.allocate_handle();
  doc.ucss.insert(site);
  h.ucsname = "SITE";       // names compare as table names do
  h.pucsname = "Missing";   // a UCS the drawing lacks is none
  const HeaderVariables held = h;
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    const HeaderVariables& got = back->header;
    EXPECT_EQ(got.current_mlstyle_handle, standard_ml) << what;
    EXPECT_EQ(got.dim_text_style_handle, dims.handle) << what;
    EXPECT_EQ(got.ucsname, "Site") << what;
    EXPECT_EQ(got.pucsname, "") << what;
    EXPECT_EQ(got.group_dictionary_handle, held.group_dictionary_handle) << what;
    EXPECT_EQ(got.mlinestyle_dictionary_handle, held.mlinestyle_dictionary_handle) << what;
    EXPECT_EQ(got.layout_dictionary_handle, held.layout_dictionary_handle) << what;
    EXPECT_EQ(got.plot_settings_dictionary_handle, held.plot_settings_dictionary_handle) << what;
    // The plot style names are a dictionary with a default, named all the same.
    ASSERT_NE(held.plot_styles_dictionary_handle, kNoHandle);
    EXPECT_EQ(got.plot_styles_dictionary_handle, held.plot_styles_dictionary_handle) << what;
    if (v >= DwgVersion::AC1018) {
      EXPECT_EQ(got.materials_dictionary_handle, held.materials_dictionary_handle) << what;
      EXPECT_EQ(got.colors_dictionary_handle, held.colors_dictionary_handle) << what;
    }
    if (v >= DwgVersion::AC1021) {
      EXPECT_EQ(got.visual_styles_dictionary_handle, held.visual_styles_dictionary_handle) << what;
      EXPECT_EQ(got.dim_linetype_handle, held.byblock_linetype_handle) << what;
      EXPECT_EQ(got.dim_ext1_linetype_handle, held.continuous_linetype_handle) << what;
      EXPECT_EQ(got.current_material_handle, kNoHandle) << what;
    }
  }
}

// A table's control object keeps the table's own handle, whatever the header's copy
// of it says; the header's copy stands in only for a table without a handle.
TEST(DwgWriter, ControlObjectsKeepTheirTablesHandles) {
  CadDocument doc = new_default_document();
  const Handle layers = doc.layers.handle, styles = doc.text_styles.handle;
  ASSERT_NE(layers, kNoHandle);
  const Handle free = doc.allocate_handle();
  doc.header.layer_table_handle = free;  // stale: the table says otherwise
  doc.text_styles.handle = kNoHandle;
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_EQ(back->layers.handle, layers) << what;
    EXPECT_EQ(back->header.layer_table_handle, layers) << what;
    EXPECT_EQ(back->text_styles.handle, styles) << what;
  }
}

// The header names the UCS records of the orthographic views, and for AC1015 the
// current viewport, by the handles the file gives them.
TEST(DwgWriter, HeaderNamesOrthographicUcsAndCurrentViewport) {
  CadDocument doc = new_default_document();
  UcsRecord top, front;
  top.name = "Top";
  top.handle = doc.allocate_handle();
  front.name = "Front";
  front.handle = doc.allocate_handle();
  doc.ucss.insert(top);
  doc.ucss.insert(front);
  BlockRecord paper = *doc.block_records.get("*Paper_Space");
  Viewport vp;
  vp.common.handle = doc.allocate_handle();
  vp.width = 10;
  vp.height = 5;
  paper.entity_handles.push_back(vp.common.handle);
  doc.add_entity(Entity(vp));
  doc.block_records.insert(paper);
  doc.header.ucs_ortho_ref_handle = top.handle;
  doc.header.pucs_ortho_ref_handle = front.handle;
  doc.header.current_viewport_handle = vp.common.handle;
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_EQ(back->header.ucs_ortho_ref_handle, top.handle) << what;
    EXPECT_EQ(back->header.pucs_ortho_ref_handle, front.handle) << what;
    if (v == DwgVersion::AC1015) EXPECT_EQ(back->header.current_viewport_handle, vp.common.handle) << what;
  }
  // A reference to a record the file does not hold is none.
  doc.header.ucs_ortho_ref_handle = 0x7FFF0;
  auto back = testing::dwg_written_and_read_checked(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->header.ucs_ortho_ref_handle, kNoHandle);
}

// A record's data, texts and references joined: before AC1021 the references follow
// the data at the bit the size names; from AC1021 the texts close with their size in
// one or two words and a flag bit. The references go in as whole bytes, the zero bits
// that completed their last byte included, so a reader that counts the reference size
// from the record's end finds all of it.
TEST(DwgWriter, RecordStreamsJoined) {
  struct Case {
    const char* what;
    DwgVersion version;
    std::uint64_t text_bits;
    std::uint64_t size;          // the 32-bit size in bits at the start
    std::vector<std::uint16_t> words;  // the size words after the texts
    unsigned handle_bits = 8;          // the first bits of 0xA7
    bool size_field = true;            // a record of AC1024 on, or a section before AC1021, has none
  };
  // Three data bits after the size, then the texts, then the references.
  const Case cases[] = {
      {"R2004: references at bit M", DwgVersion::AC1018, 0, 35, {}},
      {"R2004: four reference bits fill their byte", DwgVersion::AC1018, 0, 35, {}, 4},
      {"R2007 without texts", DwgVersion::AC1021, 0, 36, {}},
      {"R2007 without texts, four reference bits", DwgVersion::AC1021, 0, 36, {}, 4},
      {"R2007 with 20 text bits", DwgVersion::AC1021, 20, 35 + 20 + 17, {20}},
      {"R2007 with 0x8000 text bits", DwgVersion::AC1021, 0x8000, 35 + 0x8000 + 33, {0x0001, 0x8000}},
      {"R2010 without size or texts: references after the flag bit", DwgVersion::AC1024, 0, 0, {}, 8, false},
      {"R2004 section without size: references at the next byte", DwgVersion::AC1018, 0, 0, {}, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter main(c.version), text(c.version), handles(c.version);
    std::optional<std::uint64_t> size_at;
    if (c.size_field) {
      size_at = main.position_in_bits();
      main.write_raw_long(0);
    }
    for (bool b : {true, false, true}) main.write_bit(b);
    for (std::uint64_t i = 0; i < c.text_bits; ++i) text.write_bit(i % 3 == 0);
    for (unsigned i = 0; i < c.handle_bits; ++i) handles.write_bit((0xA7u & (0x80u >> i)) != 0);
    std::uint64_t handle_start = 0;
    const bool separate = c.version >= DwgVersion::AC1021;
    const std::vector<std::uint8_t> bytes = dwg_out::join_streams(main, separate ? &text : nullptr, handles, size_at, handle_start);
    BitReader r(bytes.data(), bytes.size(), c.version);
    if (c.size_field) EXPECT_EQ(r.read_raw_long(), c.size);
    EXPECT_TRUE(r.read_bit());
    EXPECT_FALSE(r.read_bit());
    EXPECT_TRUE(r.read_bit());
    for (std::uint64_t i = 0; i < c.text_bits; ++i) ASSERT_EQ(r.read_bit(), i % 3 == 0) << i;
    for (std::uint16_t w : c.words) EXPECT_EQ(r.read_raw_short(), w);
    if (separate) EXPECT_EQ(r.read_bit(), c.text_bits > 0);
    // Without a size field or a string stream the data ends on its byte, zero bits after it.
    if (!separate && !c.size_field) {
      EXPECT_EQ(handle_start, 8u);
      while (r.position() < 8) EXPECT_FALSE(r.read_bit());
    }
    EXPECT_EQ(handle_start, r.position());
    for (unsigned i = 0; i < c.handle_bits; ++i) EXPECT_EQ(r.read_bit(), (0xA7u & (0x80u >> i)) != 0) << i;
    EXPECT_EQ(bytes.size(), (handle_start + 8 * ((c.handle_bits + 7) / 8) + 7) / 8);
    // The spare bits after the references are zero.
    while (r.position() < 8 * bytes.size()) EXPECT_FALSE(r.read_bit());
  }
}

// A section symbol and a view border go out as records of their classes: the section
// symbol's stored counts and every point it holds, the border's values as
// raw doubles; a reference to a record the file does not hold is none. Both read
// back as they were written, the symbol's record count that of its points.
TEST(DwgWriter, SectionSymbolsAndViewBordersAreWritten) {
  CadDocument doc = one_line();
  SectionSymbol ss;
  ss.common.handle = 0x48;
  ss.view_symbol_version = 3;
  ss.style_handle = 0x40;
  ss.symbol_scale = 2.0;
  ss.view_rep_handle = 0x7777;
  ss.raw_view_symbol_70 = 1;
  ss.version = 2;
  ss.raw_point_count_90 = 2;
  ss.raw_flags_90 = 6;
  ss.raw_point_record_count = 5;  // not what the list holds: kept as stored
  ss.points = {{{1, 2, 0}, 0.0, "A", {0.5, 0, 0}, 1}, {{3, 4, 0}, 0.25, "B", {}, 0}};
  doc.add_entity(Entity(ss));
  ViewBorder vb;
  vb.common.handle = 0x49;
  vb.version = 1;
  vb.min = {1, 2};
  vb.max = {3, 4};
  vb.center = {2, 3};
  vb.scale = 0.5;
  vb.rotation_angle = 0.125;
  vb.active_viewport = 0x40;
  doc.add_entity(Entity(vb));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, 0x48, 0x49};
  doc.block_records.insert(model);
  // Texts are inline in the data before AC1021.
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    const std::string what(dwg_version_code(v));
    doc.version = v;
    DwgWriteSummary summary;
    auto out = write_dwg_document(doc, &summary);
    ASSERT_EQ(out.index(), 0u) << what;
    EXPECT_TRUE(summary.left_out.empty()) << what;
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    const Entity* symbol = back->doc.entity(0x48);
    ASSERT_NE(symbol, nullptr) << what;
    const SectionSymbol* s = symbol->get_if<SectionSymbol>();
    ASSERT_NE(s, nullptr) << what;
    EXPECT_EQ(s->view_symbol_version, 3) << what;
    EXPECT_EQ(s->symbol_scale, 2.0) << what;
    EXPECT_EQ(s->raw_view_symbol_70, 1) << what;
    EXPECT_EQ(s->version, 2) << what;
    EXPECT_EQ(s->raw_point_count_90, 2) << what;
    EXPECT_EQ(s->raw_flags_90, 6) << what;
    // The record count is that of the points written, whatever the symbol said.
    EXPECT_EQ(s->raw_point_record_count, 2) << what;
    EXPECT_EQ(s->points, ss.points) << what;
    EXPECT_EQ(s->style_handle, 0x40u) << what;
    EXPECT_EQ(s->view_rep_handle, kNoHandle) << what;
    // The ends, ticks and label of the first and the last point.
    EXPECT_EQ(s->end_a, (std::array<double, 2>{1, 2})) << what;
    EXPECT_EQ(s->end_b, (std::array<double, 2>{3, 4})) << what;
    EXPECT_EQ(s->tick_a, 0.0) << what;
    EXPECT_EQ(s->label, "A") << what;

    const Entity* border = back->doc.entity(0x49);
    ASSERT_NE(border, nullptr) << what;
    const ViewBorder* b = border->get_if<ViewBorder>();
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(b->version, 1) << what;
    EXPECT_EQ(b->min, vb.min) << what;
    EXPECT_EQ(b->max, vb.max) << what;
    EXPECT_EQ(b->center, vb.center) << what;
    EXPECT_EQ(b->scale, 0.5) << what;
    EXPECT_EQ(b->rotation_angle, 0.125) << what;
    EXPECT_EQ(b->active_viewport, 0x40u) << what;
    EXPECT_EQ(b->scale_handle, kNoHandle) << what;
  }
}

// The spline `sp` (handle 0x4A) written beside a line as DWG of `v` and read back.
std::optional<Spline> spline_written_and_read(const Spline& sp, DwgVersion v) {
  CadDocument doc = one_line();
  doc.add_entity(Entity(sp));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles = {0x40, sp.common.handle};
  doc.block_records.insert(model);
  auto back = write_and_read_back(doc, v);
  const Entity* e = back ? back->doc.entity(sp.common.handle) : nullptr;
  if (e == nullptr || e->get_if<Spline>() == nullptr) return std::nullopt;
  return *e->get_if<Spline>();
}

// A spline's control points: knots made when it has none (the degree held to what
// the points allow), and a weight list shorter than the points gives the rest 1.0.
TEST(DwgWriter, SplineKnotsAndWeightsMadeWhereMissing) {
  Spline sp;
  sp.common.handle = 0x4A;
  sp.degree = 5;
  sp.flags.rational = true;
  sp.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  sp.weights = {2.0, 0.5};
  for (DwgVersion v : kWritten_dwg_writer) {
    const std::string what(dwg_version_code(v));
    const std::optional<Spline> back = spline_written_and_read(sp, v);
    ASSERT_TRUE(back) << what;
    const Spline& got = *back;
    EXPECT_EQ(got.degree, 2) << what;
    EXPECT_EQ(got.knots, (std::vector<double>{0, 0, 0, 1, 1, 1})) << what;
    EXPECT_EQ(got.control_points, sp.control_points) << what;
    EXPECT_EQ(got.weights, (std::vector<double>{2.0, 0.5, 1.0})) << what;
    EXPECT_TRUE(got.flags.rational) << what;
  }
  // Weights do not make a spline rational: the flag is written as it stands.
  Spline plain = sp;
  plain.flags.rational = false;
  for (DwgVersion v : kWritten_dwg_writer) {
    const std::optional<Spline> back = spline_written_and_read(plain, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    EXPECT_FALSE(back->flags.rational) << dwg_version_code(v);
    EXPECT_EQ(back->weights, (std::vector<double>{2.0, 0.5, 1.0})) << dwg_version_code(v);
  }
}

// A fit-point spline goes out as scenario 2; from AC1027 on its flags name the fit
// form, 0x0D when closed and 0x09 when open, and before AC1027 no flags are written.
TEST(DwgWriter, FitPointSplineScenarioAndFlags) {
  for (bool closed : {true, false}) {
    Spline sp;
    sp.common.handle = 0x4A;
    sp.degree = 3;
    sp.flags.closed = closed;
    sp.fit_points = {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 0}};
    for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027}) {
      const std::string what = std::string(dwg_version_code(v)) + (closed ? " closed" : " open");
      const std::optional<Spline> back = spline_written_and_read(sp, v);
      ASSERT_TRUE(back) << what;
      EXPECT_EQ(back->dwg_scenario, 2) << what;
      EXPECT_EQ(back->fit_points, sp.fit_points) << what;
      if (v == DwgVersion::AC1027) EXPECT_EQ(back->dwg_flags1, closed ? 0x0D : 0x09) << what;
      else EXPECT_EQ(back->dwg_flags1, 0) << what;
    }
  }
}

// From AC1027 on knots parameterised by control points (15) name the control form: a
// spline holding only fit points goes out by the control points they give, and the
// control form keeps the drawing's flag bit 0 (read back, not dropped).
TEST(DwgWriter, SplineOfControlPointKnotsWritesItsControlPoints) {
  Spline sp;
  sp.common.handle = 0x4A;
  sp.degree = 3;
  sp.knot_parameterization = 15;
  sp.dwg_flags1 = 1;
  sp.fit_points = {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 0}};
  Spline expected = sp;
  ASSERT_TRUE(derive_control_points_from_fit_points(expected));
  for (DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    const std::optional<Spline> back = spline_written_and_read(sp, v);
    ASSERT_TRUE(back) << what;
    const Spline& got = *back;
    EXPECT_EQ(got.dwg_scenario, 1) << what;
    EXPECT_EQ(got.knot_parameterization, 15) << what;
    EXPECT_EQ(got.dwg_flags1 & 0x0B, 1) << what;
    ASSERT_EQ(got.control_points.size(), expected.control_points.size()) << what;
    for (std::size_t i = 0; i < got.control_points.size(); ++i)
      EXPECT_NEAR(lumetra::base::Length(got.control_points[i] - expected.control_points[i]), 0.0, 1e-9) << what << " " << i;
    EXPECT_EQ(got.knots.size(), expected.knots.size()) << what;
  }
}

// Before AC1021 a block record's insertion units go in its ACAD extended data: merged
// into the record the drawing holds for ACAD (spelt in any case), whose other values
// stay, and read back from there. A record that carries the design-centre data has
// its units written there again, units 0 included: a change of the units to none
// reaches the file, where the group would otherwise give the former units back.
TEST(DwgWriter, BlockUnitsMergeIntoTheDrawingsAcadData) {
  using V = ExtendedDataValue;
  auto with_group = [](std::vector<V> values, std::int16_t units) {
    for (const V& v : design_center_data(units)) values.push_back(v);
    return values;
  };
  struct Case {
    const char* what;
    std::int16_t units;
    ExtendedDataRecord acad;
    std::vector<V> expected;
  };
  const Case cases[] = {
      {"units merged", 4, {"acad", {V::string(ExtendedDataKind::String, "keep"), V::int16(7)}},
       with_group({V::string(ExtendedDataKind::String, "keep"), V::int16(7)}, 4)},
      {"units cleared", 0, {"ACAD", with_group({V::string(ExtendedDataKind::String, "keep")}, 4)},
       with_group({V::string(ExtendedDataKind::String, "keep")}, 0)},
  };
  for (const Case& c : cases) {
    CadDocument doc = new_default_document();
    BlockRecord model = *doc.block_records.get("*Model_Space");
    ASSERT_NE(model.handle, kNoHandle);
    model.insert_units = c.units;
    doc.block_records.insert(model);
    doc.extended_data[model.handle].records = {c.acad};
    for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
      const std::string what = std::string(c.what) + " " + std::string(dwg_version_code(v));
      auto back = write_and_read_back(doc, v);
      ASSERT_TRUE(back) << what;
      const BlockRecord* read = back->doc.block_records.get("*Model_Space");
      ASSERT_NE(read, nullptr) << what;
      EXPECT_EQ(read->insert_units, c.units) << what;
      const auto it = back->doc.extended_data.find(read->handle);
      ASSERT_NE(it, back->doc.extended_data.end()) << what;
      ASSERT_EQ(it->second.records.size(), 1u) << what;
      EXPECT_EQ(it->second.records[0].values, c.expected) << what;
    }
  }
}

// Table records without a handle get consecutive ones from the larger of the counter
// and the seed, table by table (layers before block records), and keep them in the
// file; the file's seed ends above them. The caller's drawing is not changed.
TEST(DwgWriter, HandlelessTableRecordsTakeHandlesAboveTheSeed) {
  CadDocument doc = new_default_document();
  EXPECT_FALSE(has_handleless_table_record(doc));
  doc.next_handle = 0x40;
  doc.header.handseed = 0x45;
  for (const char* name : {"ROADS", "RIVERS"}) {
    LayerRecord layer;
    layer.name = name;
    doc.layers.insert(layer);
  }
  BlockRecord tree;
  tree.name = "TREE";
  doc.block_records.insert(tree);
  ASSERT_TRUE(has_handleless_table_record(doc));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read_back(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_EQ(back->doc.layers.get("ROADS")->handle, Handle{0x45}) << what;
    EXPECT_EQ(back->doc.layers.get("RIVERS")->handle, Handle{0x46}) << what;
    EXPECT_EQ(back->doc.block_records.get("TREE")->handle, Handle{0x47}) << what;
    EXPECT_GE(back->doc.header.handseed, Handle{0x48}) << what;
  }
  EXPECT_EQ(doc.layers.get("ROADS")->handle, kNoHandle);
  // A handle in use above the seed is never given out again.
  CadDocument stale = doc;
  stale.header.handseed = 0x30;
  stale.next_handle = 0x30;
  std::set<Handle> held;
  for_each_handle(stale, [&](Handle h) { held.insert(h); });
  assign_table_record_handles(stale);
  std::set<Handle> given;
  for (Handle h : {stale.layers.get("ROADS")->handle, stale.layers.get("RIVERS")->handle,
                   stale.block_records.get("TREE")->handle}) {
    EXPECT_EQ(held.count(h), 0u) << std::hex << h;
    EXPECT_TRUE(given.insert(h).second) << std::hex << h;
  }
}

// Line types are written in table order, ByBlock, ByLayer and Continuous wherever the
// table holds them.
TEST(DwgWriter, LineTypesAreWrittenInTableOrder) {
  const std::vector<std::pair<const char*, Handle>> table{
      {"Dashed", 0x930}, {"Continuous", 0x931}, {"ByBlock", 0x932}, {"Center", 0x933}, {"ByLayer", 0x934}};
  CadDocument doc = new_default_document();
  doc.line_types = SymbolTable<LineTypeRecord>{};
  for (const auto& [name, handle] : table) {
    LineTypeRecord lt;
    lt.name = name;
    lt.handle = handle;
    doc.line_types.insert(lt);
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    doc.version = v;
    DwgWriteSummary summary;
    dwg_out::ObjectsWriter w(doc, v, dwg_out::CodePage{}, summary);
    w.run();
    std::vector<std::size_t> places;
    for (const auto& [name, handle] : table) {
      const auto at = std::find_if(w.map_.begin(), w.map_.end(), [h = handle](const auto& e) { return e.first == h; });
      ASSERT_NE(at, w.map_.end()) << name;
      places.push_back(static_cast<std::size_t>(at - w.map_.begin()));
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << ::testing::PrintToString(places);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
