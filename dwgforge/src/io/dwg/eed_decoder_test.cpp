// Extended data blocks of DWG records, and the example drawings' extended data
// against their DXF twins (data/dwg/SOURCES.md, item 3).
#include "io/dwg/eed_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<ExtendedDataRecord> decode(const Bytes& b, bool wide = false,
                                         const std::unordered_map<Handle, std::string>& layers = {}) {
  return decode_eed_block(b, "APP", wide, layers);
}

TEST(DwgExtendedData, ItemsOfABlock) {
  // A string in code page 30 (1E 00 read little-endian), "{", a 16-bit integer, a
  // layer by handle, a real, "}".
  const Bytes block{0, 2, 0x1E, 0, 'h', 'i', 2, 0, 70, 0x34, 0x12, 3, 0, 0, 0, 0, 0, 0, 0, 0x10,
                    40, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 2, 1};
  const auto r = decode(block, false, {{0x10, "WALLS"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->values.size(), 6u);
  EXPECT_EQ(r->values[0].text, "hi");
  EXPECT_EQ(r->values[1].text, "{");
  EXPECT_EQ(r->values[2].integer, 0x1234);
  EXPECT_EQ(r->values[3].text, "WALLS");
  EXPECT_EQ(r->values[4].real, 1.0);
  EXPECT_EQ(r->values[5].text, "}");
  // A control byte other than 1 opens; a layer no record names is empty.
  EXPECT_EQ(decode({2, 7})->values[0].text, "{");
  EXPECT_EQ(decode({3, 0, 0, 0, 0, 0, 0, 0, 9})->values[0].text, "");
  // An empty block is a record without values.
  EXPECT_TRUE(decode({})->values.empty());
  // From AC1021 a string is UTF-16.
  const auto wide = decode({0, 2, 0, 'o', 0, 'k', 0}, true);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->values[0].text, "ok");
}

TEST(DwgExtendedData, DamagedBlocksAreKeptRaw) {
  // An unknown code after a valid item, a real one byte short, a wide string cut short.
  EXPECT_FALSE(decode({70, 1, 0, 1}));
  EXPECT_FALSE(decode({40, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(decode({0, 3, 0, 'a', 0}, true));
  // The record's other blocks still decode; the rejected one and the one of an
  // unknown application stay raw.
  const ExtendedData x = decode_extended_data({{0x12, {70, 1, 0}}, {0x12, {99}}, {0x77, {70, 2, 0}}}, false,
                                              {{0x12, "ACAD"}}, {});
  ASSERT_EQ(x.records.size(), 1u);
  EXPECT_EQ(x.records[0].application_name, "ACAD");
  ASSERT_EQ(x.raw_dwg_eed.size(), 2u);
  EXPECT_EQ(x.raw_dwg_eed[1].first, 0x77u);
}

// An entity holds one record per application, the name compared letter for letter:
// a second block of it stays raw, one of a name in other letter case is decoded. A
// table record or object keeps every block, in order.
TEST(DwgExtendedData, EntitiesHoldOneRecordPerApplication) {
  const std::vector<RawEedBlock> blocks = {{0x12, {70, 1, 0}}, {0x12, {70, 2, 0}}, {0x13, {70, 3, 0}}};
  const std::unordered_map<Handle, std::string> apps = {{0x12, "ACAD"}, {0x13, "acad"}};
  const struct {
    bool entity;
    std::vector<std::pair<std::string, std::int16_t>> records;
    std::size_t raw;
  } cases[] = {{true, {{"ACAD", 1}, {"acad", 3}}, 1}, {false, {{"ACAD", 1}, {"ACAD", 2}, {"acad", 3}}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    const ExtendedData x = decode_extended_data(blocks, false, apps, {}, c.entity);
    ASSERT_EQ(x.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(x.records[i].application_name, c.records[i].first);
      ASSERT_EQ(x.records[i].values.size(), 1u);
      EXPECT_EQ(x.records[i].values[0].integer, c.records[i].second);
    }
    ASSERT_EQ(x.raw_dwg_eed.size(), c.raw);
    if (c.raw != 0) EXPECT_EQ(x.raw_dwg_eed[0].second, (std::vector<std::uint8_t>{70, 2, 0}));
  }
}

// Applications of the entities' extended data, counted by entity type.
std::map<std::pair<std::string, std::string>, int> applications(const CadDocument& doc) {
  std::map<std::pair<std::string, std::string>, int> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    for (const ExtendedDataRecord& r : e.common().extras().extended_data.records)
      ++out[{std::string(entity_type_name(e)), r.application_name}];
  }
  return out;
}

TEST(DwgExtendedData, ExampleDrawingsCarryTheExtendedDataOfTheirTwins) {
  for (const char* version : {"2000", "2004", "2007", "2018"}) {
    SCOPED_TRACE(version);
    const auto [read, twin_doc, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(read);
    auto ours = applications(*read);
    ASSERT_TRUE(twin_doc);
    const auto twin = applications(*twin_doc);
    // The 2000 and 2004 drawings keep a polyline's material as an "ACAD" round-trip
    // item that the DXF save turned into the material reference.
    if (std::string(version) == "2000" || std::string(version) == "2004") {
      const std::pair<std::string, std::string> material{"LWPOLYLINE", "ACAD"};
      EXPECT_EQ(ours[material], 1);
      ours.erase(material);
    }
    EXPECT_EQ(ours, twin);
    EXPECT_FALSE(twin.empty());
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
