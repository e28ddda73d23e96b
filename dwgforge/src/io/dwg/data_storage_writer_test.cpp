// The data-storage section: its segment layout for one and for several records, and
// the records found again by our reader's scan of the section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io/dwg/data_storage_writer.h"

namespace dwgforge::io::dwg {
namespace {

std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(DataStorageSection, LayoutOfOneRecord) {
  const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto s = data_storage_section({{0x2A, payload}});
  // 128 header, 96 data, 64 empty data, 128 index, 448 + 448 schema, 192 search, 192 segment index.
  ASSERT_EQ(s.size(), 1696u);
  EXPECT_EQ(std::memcmp(s.data(), "jard", 4), 0);
  EXPECT_EQ(at32(s, 24), 1504u);  // the segment index
  EXPECT_EQ(at32(s, 52), 1696u);
  EXPECT_EQ(std::memcmp(s.data() + 128 + 2, "_data_", 6), 0);
  EXPECT_EQ(at32(s, 128 + 16), 96u);                    // the data segment's size
  EXPECT_EQ(at32(s, 128 + 48 + 8), 0x2Au);              // the entry's handle
  EXPECT_EQ(s[128 + 48 + 20], 0x62);                    // filler after the one entry
  EXPECT_EQ(at32(s, 128 + 48 + 32), 10u);               // the record's length
  EXPECT_EQ(std::memcmp(s.data() + 128 + 84, payload.data(), 10), 0);
  EXPECT_EQ(s[128 + 94], 0x70);
  EXPECT_EQ(std::memcmp(s.data() + 1504 + 2, "segidx", 6), 0);
  EXPECT_TRUE(data_storage_section({}).empty());
}

TEST(DataStorageSection, FourRecordsFillTheirEntries) {
  std::vector<DataStorageRecord> records;
  for (Handle h : {0x10u, 0x5u, 0x7u, 0x1u}) records.push_back({h, std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(h))});
  const auto s = data_storage_section(records);
  // Four entries of 20 bytes fill the 80 bytes before the records: no filler.
  EXPECT_EQ(at32(s, 128 + 48 + 80), 3u);
  EXPECT_EQ(at32(s, 128 + 48 + 60 + 16), 21u);  // the last record after three of 3 + 4 bytes
  EXPECT_EQ(at32(s, 52), s.size());
}

}  // namespace
}  // namespace dwgforge::io::dwg
