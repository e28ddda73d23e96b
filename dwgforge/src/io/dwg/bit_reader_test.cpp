// What the bit reader records when data runs out: a read from the end of the data, a
// read that finds fewer bits than it needs, a byte length no stream can hold; the
// first of them stays, and later reads give zeros.
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dwgforge::io::dwg {
namespace {

TEST(DwgBitReader, FailuresWhenTheDataRunsOut) {
  const std::vector<std::uint8_t> data = {0xAB, 0xCD};
  struct Case {
    const char* what;
    std::uint64_t start;
    std::string first_error;
  };
  const Case cases[] = {
      {"from the end of the data", 16, "Read past the end of DWG data"},
      {"fewer bits than a raw long", 4, "Truncated DWG stream at bit 4: requested 32 bits, 12 remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitReader r(data.data(), data.size(), DwgVersion::AC1015);
    r.seek_bit(c.start);
    EXPECT_EQ(r.read_raw_long(), 0u);
    EXPECT_EQ(r.first_error(), std::optional<std::string>(c.first_error));
    EXPECT_EQ(r.position(), c.start);  // nothing consumed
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
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
