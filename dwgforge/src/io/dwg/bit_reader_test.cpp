// What the bit reader records when data runs out (a read that finds fewer bits than
// it needs, a byte length no stream can hold; the first of them stays, and later reads
// give zeros), and the values its codes give: texts, bit doubles, handles, colours.
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

namespace dwgforge::io::dwg {
namespace {

TEST(DwgBitReader, FailuresWhenTheDataRunsOut) {
  const std::vector<std::uint8_t> data = {0xAB, 0xCD};
  // A raw long is four bytes read in turn: the bytes before the cut stay in the
  // value, the failure names the byte that did not fit, and nothing of it is consumed.
  struct Case {
    const char* what;
    std::uint64_t start;
    std::uint32_t value;
    std::uint64_t end;
    std::string first_error;
  };
  const Case cases[] = {
      {"from the end of the data", 16, 0, 16, "Truncated DWG stream at bit 16: requested 8 bits, 0 remain"},
      {"fewer bits than a raw long", 4, 0xBC, 12, "Truncated DWG stream at bit 12: requested 8 bits, 4 remain"},
      {"a whole byte, then the end", 0, 0xCDAB, 16, "Truncated DWG stream at bit 16: requested 8 bits, 0 remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitReader r(data.data(), data.size(), DwgVersion::AC1015);
    r.seek_bit(c.start);
    EXPECT_EQ(r.read_raw_long(), c.value);
    EXPECT_EQ(r.first_error(), std::optional<std::string>(c.first_error));
    EXPECT_EQ(r.position(), c.end);
    // A failed reader has no bits left, so a loop over what remains ends there.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.read_bit(), false);
    EXPECT_EQ(r.first_error(), std::optional<std::string>(c.first_error));
  }
  // A length whose bits overflow a 64-bit count is refused before anything is read.
  BitReader r(data.data(), data.size(), DwgVersion::AC1015);
  std::uint8_t out = 0x55;
  r.read_bytes(&out, std::size_t{1} << 62);
  EXPECT_EQ(r.first_error(), std::optional<std::string>("DWG byte length overflows stream bounds"));
  EXPECT_EQ(out, 0x55);
}

// The string stream of a record is found back from the size word and flag bit
// that end its data: 40 bits of data, the size, the flag.
TEST(DwgBitReader, StringStreamSizeMustFitBeforeItsSizeWord) {
  struct Case {
    bool flag;
    std::uint16_t size;
    bool valid;
    std::optional<std::uint64_t> start;
  } cases[] = {{true, 24, true, 16}, {true, 40, true, 0}, {true, 41, false, std::nullopt},
               {true, 0x7FFF, false, std::nullopt}, {false, 41, true, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BitWriter w(DwgVersion::AC1021);
    for (int i = 0; i < 5; ++i) w.write_byte(0);
    w.write_raw_short(c.size);
    w.write_bit(c.flag);
    const std::uint64_t end = 40 + 16 + 1;
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1021);
    EXPECT_EQ(r.set_string_stream(end), c.valid);
    EXPECT_EQ(r.string_stream_start(), c.start);
    EXPECT_FALSE(r.failed());
    // The same flag past the end bit stands outside the data the reader may read.
    BitReader narrowed(data.data(), data.size(), DwgVersion::AC1021);
    narrowed.set_end_bit(end - 1);
    EXPECT_FALSE(narrowed.set_string_stream(end));
    EXPECT_FALSE(narrowed.string_stream_start());
  }
  // A size word with bit 15 set takes 15 more bits of size from the word 16 bits
  // before it: low 0x8010 and high 1 give 16 + 2^15 bits, which begin after the one
  // byte of main data.
  BitWriter w(DwgVersion::AC1021);
  w.write_byte(0);
  w.write_bit(true);
  for (int i = 0; i < 7; ++i) w.write_bit(false);
  for (int i = 0; i < 4097; ++i) w.write_byte(0);
  w.write_raw_short(1);
  w.write_raw_short(0x8010);
  w.write_bit(true);
  const std::vector<std::uint8_t> data = w.take();
  BitReader r(data.data(), data.size(), DwgVersion::AC1021);
  ASSERT_TRUE(r.set_string_stream(8 + 0x8010 + 32 + 1));
  EXPECT_EQ(r.string_stream_start(), std::optional<std::uint64_t>(8));
  EXPECT_EQ(r.string_stream_remaining(), 0x8010u);
  EXPECT_TRUE(r.read_text_stream_bit());
  EXPECT_FALSE(r.failed());
}


// Bytes of the given bits, most significant first, padded with zero bits.
std::vector<std::uint8_t> bits(std::string_view pattern) {
  std::vector<std::uint8_t> out((pattern.size() + 7) / 8, 0);
  std::size_t i = 0;
  for (const char c : pattern) {
    if (c == ' ') continue;
    if (c == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    ++i;
  }
  out.resize((i + 7) / 8);
  return out;
}

TEST(DwgBitReader, TextsDropEveryNulAndResolveEscapes) {
  struct Case {
    const char* what;
    DwgVersion version;
    std::vector<std::uint8_t> data;
    std::string text;
    std::uint64_t position;  // where the reader stands after the text
    std::uint64_t stream_end = 0;  // from AC1021: the bit after the string-stream flag
  };
  auto text8 = [](std::initializer_list<std::uint8_t> bytes) {
    BitWriter w(DwgVersion::AC1015);
    w.write_bit_short(static_cast<std::int16_t>(bytes.size()));
    for (const std::uint8_t b : bytes) w.write_byte(b);
    return w.take();
  };
  // A UTF-16 text in the string stream of a record: the text, the stream's size in
  // bits, the flag bit that announces the stream.
  auto text16 = [](std::u16string_view units) {
    BitWriter w(DwgVersion::AC1021);
    w.write_bit_short(static_cast<std::int16_t>(units.size()));
    for (const char16_t u : units) w.write_raw_short(u);
    const auto bits = static_cast<std::uint16_t>(10 + 16 * units.size());
    w.write_raw_short(bits);
    w.write_bit(true);
    return w.take();
  };
  const Case cases[] = {
      {"a NUL between letters", DwgVersion::AC1015, text8({0x41, 0x00, 0x42}), "AB", 10 + 24},
      {"a unicode escape", DwgVersion::AC1015, text8({'\\', 'U', '+', '0', '0', '4', '1'}), "A", 10 + 56},
      {"length code 2", DwgVersion::AC1015, bits("10"), "", 2},
      {"length 0", DwgVersion::AC1015, bits("01 00000000"), "", 10},
      // A negative length (code 0, bit 15 set) is the empty text; nothing more is read.
      {"negative length", DwgVersion::AC1015, bits("00 00000001 10000000 01000001"), "", 18},
      {"UTF-16 with a NUL between letters", DwgVersion::AC1021, text16(std::u16string_view(u"A\0B", 3)), "AB", 0, 10 + 48 + 17},
      {"UTF-16 with an escape", DwgVersion::AC1021, text16(u"\\U+0042"), "B", 0, 10 + 112 + 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitReader r(c.data.data(), c.data.size(), c.version);
    if (c.stream_end != 0) ASSERT_TRUE(r.set_string_stream(c.stream_end));
    EXPECT_EQ(r.read_text(), c.text);

    EXPECT_EQ(r.first_error(), std::nullopt);
    EXPECT_EQ(r.position(), c.position);
  }
}

// A bit of the string stream is read where the next text stands, and the text after
// it follows the bit: a stream of the bit 1 and an empty text (BS code 2).
TEST(DwgBitReader, BitsOfTheStringStream) {
  BitWriter w(DwgVersion::AC1021);
  w.write_bit(true);
  w.write_2bits(2);
  w.write_raw_short(3);  // the stream's size in bits
  w.write_bit(true);     // a string stream is present
  const std::vector<std::uint8_t> data = w.take();
  BitReader r(data.data(), data.size(), DwgVersion::AC1021);
  ASSERT_TRUE(r.set_string_stream(3 + 16 + 1));
  EXPECT_TRUE(r.read_text_stream_bit());
  EXPECT_EQ(r.read_text(), "");
  EXPECT_EQ(r.position(), 0u);
  EXPECT_EQ(r.first_error(), std::nullopt);
}

TEST(DwgBitReader, ValueCodes) {
  {
    // BS code 3 is 256, BL code 3 is 0, BD codes 2 and 3 are 0.0 with no error.
    const auto data = bits("11 11 10 11 01");
    BitReader r(data.data(), data.size(), DwgVersion::AC1018);
    EXPECT_EQ(r.read_bitshort(), 256);
    EXPECT_EQ(r.read_bitlong(), 0);
    EXPECT_EQ(r.read_bitdouble(), 0.0);
    EXPECT_EQ(r.read_bitdouble(), 0.0);
    EXPECT_EQ(r.read_bitdouble(), 1.0);
    EXPECT_EQ(r.first_error(), std::nullopt);
  }
  {
    // DD code 2 over 1.0 with 01 02 03 04 05 06: bytes 5-6 first, then bytes 1-4.
    const auto data = bits("10 00000001 00000010 00000011 00000100 00000101 00000110");
    BitReader r(data.data(), data.size(), DwgVersion::AC1018);
    const double d = r.read_default_double(1.0);
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, &d, 8);
    EXPECT_EQ(pattern, 0x3FF0020106050403u);
  }
  {
    // A bit double cut after three of its eight bytes keeps them; the fourth byte is
    // the one that did not fit. The same cut in a default double's bytes 1-4 keeps
    // the default's high bytes.
    const auto data = bits("00 00010001 00100010 00110011");
    BitReader r(data.data(), data.size(), DwgVersion::AC1018);
    const double d = r.read_bitdouble();
    std::uint64_t pattern = 0;
    std::memcpy(&pattern, &d, 8);
    EXPECT_EQ(pattern, 0x332211u);
    EXPECT_EQ(r.first_error(), std::optional<std::string>("Truncated DWG stream at bit 26: requested 8 bits, 6 remain"));
    const auto dd_data = bits("01 00010001 00100010");
    BitReader dd(dd_data.data(), dd_data.size(), DwgVersion::AC1018);
    const double v = dd.read_default_double(1.0);
    std::memcpy(&pattern, &v, 8);
    EXPECT_EQ(pattern, 0x3FF0000000002211u);
    EXPECT_EQ(dd.first_error(), std::optional<std::string>("Truncated DWG stream at bit 18: requested 8 bits, 6 remain"));
  }
  {
    // An object type from AC1024: code 1 adds 0x1F0 to its byte.
    const auto data = bits("01 00000010");
    BitReader r(data.data(), data.size(), DwgVersion::AC1024);
    EXPECT_EQ(r.read_object_type(), 0x1F2);
  }
}

// The object type opens every record: a bit short up to AC1021, from AC1024 a
// selector with a byte (the code, or the code less 496 for 496 to 751) or, for every
// other code, two bytes low first. Each reads back as the code.
TEST(DwgBitReader, ObjectTypeCodesByVersion) {
  const struct {
    DwgVersion version;
    std::uint16_t type;
    const char* pattern;
  } cases[] = {
      {DwgVersion::AC1018, 79, "01 01001111"},
      {DwgVersion::AC1021, 752, "00 11110000 00000010"},
      {DwgVersion::AC1024, 79, "00 01001111"},
      {DwgVersion::AC1024, 255, "00 11111111"},
      {DwgVersion::AC1024, 256, "10 00000000 00000001"},
      {DwgVersion::AC1024, 495, "10 11101111 00000001"},
      {DwgVersion::AC1024, 499, "01 00000011"},
      {DwgVersion::AC1027, 500, "01 00000100"},
      {DwgVersion::AC1032, 751, "01 11111111"},
      {DwgVersion::AC1032, 752, "10 11110000 00000010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::string(dwg_version_code(c.version)));
    BitWriter w(c.version);
    w.write_object_type(c.type);
    const std::vector<std::uint8_t> data = w.take();
    EXPECT_EQ(data, bits(c.pattern));
    BitReader r(data.data(), data.size(), c.version);
    EXPECT_EQ(r.read_object_type(), c.type);
    EXPECT_FALSE(r.failed());
  }
}

TEST(DwgBitReader, SeeksAndShortCopies) {
  const std::vector<std::uint8_t> data = {0xAB, 0xCD, 0xEF};
  BitReader r(data.data(), data.size(), DwgVersion::AC1018);
  EXPECT_FALSE(r.read_text_stream_bit());  // no string stream: 0, nothing read
  EXPECT_EQ(r.position(), 0u);
  r.set_end_bit(8);
  r.seek_bit(24);  // the end bit limits reads, not seeks
  EXPECT_EQ(r.first_error(), std::nullopt);
  EXPECT_EQ(r.position(), 24u);
  r.seek_bit(25);
  EXPECT_EQ(r.first_error(), std::optional<std::string>("DWG bit seek exceeds input data"));
  EXPECT_EQ(r.position(), 24u);

  BitReader c(data.data(), data.size(), DwgVersion::AC1018);
  c.seek_bit(16);
  std::uint8_t out[2] = {0x55, 0x55};
  c.read_bytes(out, 2);
  EXPECT_EQ(c.first_error(), std::optional<std::string>("Truncated DWG stream at bit 16: requested 16 bits, 8 remain"));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(c.position(), 16u);
  EXPECT_FALSE(c.read_bit());
  EXPECT_EQ(c.first_error(), std::optional<std::string>("Truncated DWG stream at bit 16: requested 16 bits, 8 remain"));
}

TEST(DwgBitReader, HandleReferenceCodes) {
  struct Case {
    std::vector<std::uint8_t> data;
    Handle value;
    std::uint64_t consumed;
  };
  const Handle own = 0x2A;
  const Case cases[] = {
      {{0x60}, 0x2B, 8},        {{0x80}, 0x29, 8},        {{0xA1, 0x05}, 0x2F, 16},
      {{0xC1, 0x05}, 0x25, 16}, {{0x70, 0xFF}, 0, 8},     {{0x71, 0xFF}, 0, 8},
      {{0x91, 0xFF}, 0, 8},     {{0x52, 0x01, 0x02}, 0x102, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.data[0]));
    BitReader r(c.data.data(), c.data.size(), DwgVersion::AC1018);
    EXPECT_EQ(r.read_handle().absolute(own), c.value);
    EXPECT_EQ(r.position(), c.consumed);
    EXPECT_EQ(r.first_error(), std::nullopt);
  }
  const std::vector<std::uint8_t> long_handle = {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  BitReader r(long_handle.data(), long_handle.size(), DwgVersion::AC1018);
  EXPECT_EQ(r.read_handle().value, 0u);
  EXPECT_EQ(r.first_error(), std::optional<std::string>("DWG handle exceeds 64 bits"));
  EXPECT_EQ(r.position(), 8u);
}

TEST(DwgBitReader, ColourValuesFromAc1018) {
  struct Case {
    std::uint32_t value;
    Color color;
  };
  const Case cases[] = {
      {0xC0000000u, Color::by_layer()},       {0xC8000000u, Color::none()},
      {0xC3000005u, Color::from_index(5)},    {0xC1000005u, Color::from_index(5)},
      {0xC3000000u, Color::by_block()},       {0xC2102030u, Color::rgb(0x10, 0x20, 0x30)},
      {0x00FF0000u, Color::rgb(0xFF, 0, 0)},  {0xC0000001u, Color::rgb(0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cmc_value_color(c.value), c.color);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
