// What the bit reader records when data runs out: a read from the end of the data, a
// read that finds fewer bits than it needs, a byte length no stream can hold; the
// first of them stays, and later reads give zeros.
#include "io/dwg/bit_reader.h"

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

}  // namespace
}  // namespace dwgforge::io::dwg
