// The pieces a DWG file keeps outside its objects: the drawing properties section
// and the preview block, on hand-made bytes; and the real drawings' thumbnails.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/preview.h"
#include "io/dwg/summary_info.h"
#include "tests/support/shared_data.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a two-byte length, low byte first, then exactly `n` bytes. An `n` above the string's size
// pads with NULs, which is how a stored text with trailing NULs is made.
void text8(Bytes& b, const std::string& s, std::size_t n) {
  b.push_back(static_cast<std::uint8_t>(n));
  b.push_back(static_cast<std::uint8_t>(n >> 8));
  for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
void text8(Bytes& b, const std::string& s) { text8(b, s, s.size()); }
void text16(Bytes& b, const std::u16string& s) {
  b.push_back(static_cast<std::uint8_t>(s.size()));
  b.push_back(static_cast<std::uint8_t>(s.size() >> 8));
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

const auto kAnsi = io::dxf::code_page::code_page_from_number(30);

TEST(SummaryInfo, TextsTimesAndCustomProperties) {
  Bytes b;
  text8(b, "Site plan");
  text8(b, "AB", 4);  // trailing NULs dropped
  // These six complete the eight leading texts; i == 3 is the sixth of them, the one expected back
  // as last_saved_by.
  for (int i = 0; i < 6; ++i) text8(b, i == 3 ? "surveyor" : "");
  // The filler is not zero, so a reader that failed to skip all 24 bytes would take a wrong pair
  // count from it.
  b.insert(b.end(), 24, 0xEE);  // times, skipped
  // The count promises three pairs, but the second is empty, so "After" must not appear in the
  // result.
  b.push_back(3);
  b.push_back(0);
  text8(b, "Job");
  text8(b, "42");
  text8(b, "");
  text8(b, "");
  text8(b, "After");
  text8(b, "end");
  const SummaryInfo s = read_summary_info(b, false, kAnsi);
  EXPECT_EQ(s.title, "Site plan");
  EXPECT_EQ(s.subject, "AB");
  EXPECT_EQ(s.last_saved_by, "surveyor");
  ASSERT_EQ(s.custom_properties.size(), 1u);  // the empty pair ends the list
  EXPECT_EQ(s.custom_properties[0], (std::pair<std::string, std::string>("Job", "42")));

  EXPECT_EQ(read_summary_info({}, false, kAnsi), SummaryInfo{});
  // Ends after the texts with fewer than 24 more bytes: the count comes from them.
  Bytes shortened;
  // Eight empty texts take 16 bytes; the count and the one pair after them take 8, too few for the
  // block of times.
  for (int i = 0; i < 8; ++i) text8(shortened, "");
  shortened.push_back(1);
  shortened.push_back(0);
  text8(shortened, "K");
  text8(shortened, "V");
  EXPECT_EQ(read_summary_info(shortened, false, kAnsi).custom_properties.size(), 1u);
}

TEST(SummaryInfo, Utf16AndLimits) {
  Bytes b;
  text16(b, u"Plan \u00e9t\u00e9");
  for (int i = 0; i < 7; ++i) text16(b, u"");
  b.insert(b.end(), 24, 0);
  // Low byte first: 0x012C is 300, more than the 256 pairs the reader is expected to keep.
  b.push_back(0x2C);  // 300 pairs
  b.push_back(0x01);
  for (int i = 0; i < 300; ++i) {
    text16(b, u"n");
    text16(b, u"v");
  }
  const SummaryInfo s = read_summary_info(b, true, kAnsi);
  EXPECT_EQ(s.title, "Plan \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s.custom_properties.size(), 256u);

  // A length past the end takes the even number of bytes that remain.
  Bytes cut = {10, 0, 'A', 0, 'B', 0, 'C'};
  // The length asks for more than the five bytes left after it. Four of them make whole UTF-16
  // units, so the text is "AB" and the position moves to 2 + 4 = 6.
  std::size_t at = 0;
  EXPECT_EQ(read_summary_text(cut, at, true, kAnsi), "AB");
  EXPECT_EQ(at, 6u);
  // One byte is left, too little for a length: the text is empty and the position goes to the end,
  // so repeated reads cannot stall.
  EXPECT_EQ(read_summary_text(cut, at, true, kAnsi), "");
  EXPECT_EQ(at, cut.size());
}

// Builds a block from (code, file address, size) entries. `count` is written as given, apart from
// the number of entries, so a test can claim more than there are; `total` only lengthens the
// block.
Bytes preview_block(const std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>>& entries,
                    std::size_t count, std::size_t total) {
  Bytes b(kPreviewSentinel, kPreviewSentinel + 16);
  b.resize(20, 0);
  b.push_back(static_cast<std::uint8_t>(count));
  for (const auto& [code, start, size] : entries) {
    b.push_back(code);
    for (std::uint32_t v : {start, size}) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  if (b.size() < total) b.resize(total, 0);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // From offset 60 on each byte holds its own offset, so copied bytes show where they came from.
    // The entries must end before that: they start at 21 and take nine bytes each, so four fit.
    if (i >= 60) b[i] = static_cast<std::uint8_t>(i);
  }
  return b;
}

TEST(PreviewImage, EntrySelection) {
  // Addresses in the entries are file offsets, so with this base 1070 means offset 70 in the
  // block.
  const std::uint64_t base = 1000;
  struct Case {
    const char* what;
    Bytes block;
    std::optional<PreviewFormat> format;
    std::size_t from = 0, size = 0;
  };
  // In the third case the second entry is valid, yet the first one's address of 10 lies below the
  // base and stops the search. In the fourth, 90 + 40 passes the 100 bytes, so the PNG is taken.
  // The fifth block is 21 + 2 * 9 = 39 bytes long, so a count of 5 must not lead to a third entry.
  const Case cases[] = {
      {"header entry then PNG", preview_block({{1, 1060, 10}, {6, 1070, 8}}, 2, 100), PreviewFormat::Png, 70, 8},
      {"empty BMP passed over for WMF", preview_block({{2, 1060, 0}, {3, 1064, 4}}, 2, 100), PreviewFormat::Wmf, 64, 4},
      {"start before the block ends the search", preview_block({{2, 10, 4}, {2, 1064, 4}}, 2, 100), std::nullopt},
      {"data past the block passed over", preview_block({{2, 1090, 40}, {6, 1060, 4}}, 2, 100), PreviewFormat::Png, 60,
       4},
      {"count above the entries that fit", preview_block({{1, 1060, 4}, {1, 1060, 4}}, 5, 39), std::nullopt},
      {"no sentinel", Bytes(100, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto image = read_preview_image(c.block, base);
    // Fatal on a mismatch, because the format is dereferenced below whenever an image came back.
    ASSERT_EQ(image.has_value(), c.format.has_value()) << c.what;
    if (!image) continue;
    EXPECT_EQ(image->format, *c.format) << c.what;
    EXPECT_EQ(image->bytes, Bytes(c.block.begin() + c.from, c.block.begin() + c.from + c.size)) << c.what;
  }
}

// The thumbnails of real drawings are whole pictures: a BMP's "BM"-less DIB header
// (40 bytes) or a PNG signature.
TEST(PreviewImage, RealDrawingsCarryTheirThumbnail) {
  for (const char* name : {"data/dwg/libredwg/example_2000.dwg", "data/dwg/libredwg/example_2018.dwg"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    const std::optional<CadDocument> read = testing::read_dwg_file(path);
    ASSERT_TRUE(read) << name;
    const auto& preview = read->preview;
    ASSERT_TRUE(preview.has_value()) << name;
    // Stops the test before the first bytes are indexed on a picture that is too short.
    ASSERT_GT(preview->bytes.size(), 40u) << name;
    if (preview->format == PreviewFormat::Png) {
      // A PNG signature has 'P' as its second byte, after 0x89.
      EXPECT_EQ(preview->bytes[1], 'P') << name;
    } else {
      EXPECT_EQ(preview->bytes[0], 40) << name;  // BITMAPINFOHEADER size
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
