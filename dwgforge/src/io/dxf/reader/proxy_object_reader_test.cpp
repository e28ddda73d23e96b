/*
 * Checks the proxy object reader at three levels: single records read from a short text, a small
 * drawing written back and read again as text and binary, and example drawings from shared files.
 * The single-record tests go through `read_proxy_one`, which also checks that the reader stops at
 * the right pair. The drawing tests compare whole records before and after the round trip.
 */
#include "io/dxf/reader/proxy_object_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// Ends the text with a code-0 pair of its own, so that the record is closed by a following one. A
// failed read is reported and yields an empty record, which lets the calling test run on.
ProxyObject read_proxy_one(const Pairs& pairs) {
  std::string bytes;
  for (const auto& [c, v] : pairs) bytes += std::to_string(c) + "\n" + v + "\n";
  bytes += "0\nENDSEC\n";
  const auto reader = make_text_reader(bytes);
  auto read = read_proxy_object(*reader);
  EXPECT_TRUE(std::holds_alternative<ProxyObject>(read));
  // The next record's pair is handed back.
  const PairRead next = reader->read_pair();
  EXPECT_TRUE(next.pair && next.pair->is(0, "ENDSEC"));
  return std::holds_alternative<ProxyObject>(read) ? std::get<ProxyObject>(read) : ProxyObject{};
}

// Joins the records of a payload again, so that a test can compare bytes without regard to where
// they were cut.
std::vector<std::uint8_t> proxy_bytes_of(const ProxyPayload& p) {
  std::vector<std::uint8_t> out;
  for (const ProxyPayloadRecord& r : p.records) out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

TEST(DxfProxyObjectReader, DataAndTextBitsSplitTheChunks) {
  struct Case {
    const char* what;
    Pairs counts;
    std::vector<std::uint8_t> data, text;
    // The bit counts expected are the ones declared, not the ones the bytes could fill: in the
    // nine-bit case the data keeps 16 bits though one byte is left for it.
    std::uint32_t data_bits, text_bits;
  };
  const Case cases[] = {
      {"no text bits", {{93, "24"}}, {1, 2, 3}, {}, 24, 0},
      {"eight text bits", {{93, "16"}, {96, "8"}}, {1, 2}, {3}, 16, 8},
      {"nine text bits take two bytes", {{93, "16"}, {96, "9"}}, {1}, {2, 3}, 16, 9},
      {"64-bit counts", {{161, "16"}, {162, "8"}}, {1, 2}, {3}, 16, 8},
      {"a count that is no number", {{93, "x"}}, {1, 2, 3}, {}, 0, 0},
      {"a negative count", {{93, "-5"}}, {1, 2, 3}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Three bytes in two chunks, the second padded with blanks. The counts are added after the
    // chunks, so the split cannot be made while the data is read.
    Pairs pairs = {{5, "2DF"}, {100, "AcDbProxyObject"}, {310, "0102"}, {310, " 03 "}};
    pairs.insert(pairs.end(), c.counts.begin(), c.counts.end());
    const ProxyObject p = read_proxy_one(pairs);
    EXPECT_EQ(proxy_bytes_of(p.payload), c.data) << c.what;
    EXPECT_EQ(proxy_bytes_of(p.text_payload), c.text) << c.what;
    EXPECT_EQ(p.payload.bit_count, c.data_bits) << c.what;
    EXPECT_EQ(p.text_payload.bit_count, c.text_bits) << c.what;
    EXPECT_EQ(p.payload.encoding, ProxyEncoding::Bits) << c.what;
    EXPECT_EQ(p.text_payload.encoding, ProxyEncoding::Bits) << c.what;
  }
  // Here the count comes before the data. Without text bits the text payload has no records at
  // all, not one empty record.
  EXPECT_TRUE(read_proxy_one({{93, "24"}, {310, "010203"}}).text_payload.records.empty());
  // Stray characters lose only their pieces; a last single character is ignored.
  EXPECT_EQ(proxy_bytes_of(read_proxy_one({{310, "0G12"}}).payload), (std::vector<std::uint8_t>{0x12}));
  EXPECT_EQ(proxy_bytes_of(read_proxy_one({{310, "ab1"}}).payload), (std::vector<std::uint8_t>{0xAB}));
}

TEST(DxfProxyObjectReader, LongDataIsCutIntoRecordsOf127Bytes) {
  const std::string hex(600, 'A');  // 300 bytes
  // 300 bytes are cut into 127 + 127 + 46. With 2400 bits declared the records hold 127 * 8 =
  // 1016, 1016 and 46 * 8 = 368; with 100 declared the first takes all of them and the others 0,
  // yet no bytes are dropped.
  for (const auto& [bits, counts] : std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{
           {"2400", {1016, 1016, 368}}, {"100", {100, 0, 0}}}) {
    // Two chunks of 127 and 173 bytes: the cuts follow the joined bytes, not the chunks.
    const ProxyObject p = read_proxy_one({{93, bits}, {310, hex.substr(0, 254)}, {310, hex.substr(254)}});
    ASSERT_EQ(p.payload.records.size(), 3u) << bits;
    EXPECT_EQ(p.payload.records[0].data.size(), 127u);
    EXPECT_EQ(p.payload.records[2].data.size(), 46u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.payload.records[i].bit_count, counts[i]) << bits << " " << i;
  }
  const ProxyObject p = read_proxy_one({{93, "2400"}, {310, hex}});
  // Offsets count bits from the start of the payload: 127 * 8, then twice that.
  EXPECT_EQ(p.payload.records[1].bit_offset, 1016u);
  EXPECT_EQ(p.payload.records[2].bit_offset, 2032u);
}

TEST(DxfProxyObjectReader, NumbersAndDrawingFormat) {
  const ProxyObject a = read_proxy_one({{90, "499"}, {91, "513"}, {95, "65561"}, {70, "2"}});
  EXPECT_EQ(a.proxy_id, 499);
  EXPECT_EQ(a.class_id, 513);
  // 65561 is 0x10019: the low half 0x19 is the drawing version, the high half 1 the maintenance
  // version.
  EXPECT_EQ(a.version, 0x10019);
  EXPECT_EQ(a.dwg_version, 0x19);
  EXPECT_EQ(a.maintenance_version, 1);
  EXPECT_TRUE(a.from_dxf);
  const ProxyObject b = read_proxy_one({{95, "65561"}, {71, "27"}, {97, "3"}, {70, "65536"}});
  // Codes 71 and 97 replace what 95 said: 27 is 0x1B, and 3 goes to the high half.
  EXPECT_EQ(b.version, 0x3001B);
  // 65536 does not fit 16 bits, so it falls back to 0 and reads as false.
  EXPECT_FALSE(b.from_dxf);
  const ProxyObject c = read_proxy_one({{90, "many"}, {91, "99999999999"}});
  // A text and a number beyond 32 bits both end as 499, while a code that never came leaves 0, as
  // the last check shows.
  EXPECT_EQ(c.proxy_id, 499);
  EXPECT_EQ(c.class_id, 499);
  EXPECT_EQ(read_proxy_one({{91, "1"}}).proxy_id, 0);
}

TEST(DxfProxyObjectReader, HeadGroupsAndReferences) {
  const ProxyObject p = read_proxy_one({{5, "zz"},
                                  {5, "2B8"},
                                  {5, "2B9"},
                                  {102, "{ACAD_REACTORS"},
                                  {330, "2B7"},
                                  {102, "}"},
                                  {102, "{ACAD_XDICTIONARY"},
                                  {360, "2C0"},
                                  {102, "}"},
                                  {330, "A1"},
                                  {330, "B2"},
                                  {340, "C3"},
                                  {350, "D4"},
                                  {360, "E5"},
                                  {102, "{BLKREFS"},
                                  {340, "F6"},
                                  {330, "F7"},
                                  {102, "}"},
                                  {1001, "ACAD"},
                                  {1000, "kept with the pairs"}});
  EXPECT_EQ(p.handle, 0x2B8u);  // the first handle that parses; later ones are dropped
  EXPECT_EQ(p.reactors, std::vector<Handle>{0x2B7});
  EXPECT_EQ(p.xdictionary_handle, std::optional<Handle>(0x2C0));
  // The 330 inside the reactors group came earlier but does not count; the first one outside a
  // group does.
  EXPECT_EQ(p.owner_handle, 0xA1u);
  const std::vector<ProxyObjectReference> ids = {{0xB2, ProxyReferenceKind::SoftPointer},
                                                 {0xC3, ProxyReferenceKind::HardPointer},
                                                 {0xD4, ProxyReferenceKind::SoftOwnership},
                                                 {0xE5, ProxyReferenceKind::HardOwnership}};
  // B2 is the second 330 outside a group and so a reference. F6 and F7 are absent because they sit
  // in a group the reader does not act on.
  EXPECT_EQ(p.object_ids, ids);
  EXPECT_TRUE(p.dxf_subclass.empty());
  // Every pair but the first code 5 and the extended data is kept.
  ASSERT_TRUE(p.raw_dxf_codes.has_value());
  // Twenty pairs less the first code 5 and the two of extended data.
  EXPECT_EQ(p.raw_dxf_codes->size(), 17u);
  // `zz` was the first code 5 and is gone, so the pair that gave the handle leads the list.
  EXPECT_EQ(p.raw_dxf_codes->front(), (std::pair<std::int32_t, std::string>{5, "2B8"}));
}

// A drawing of three proxy objects, one with text bits and extended data.
const Pairs kProxyRecords = {
    {0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
    {100, "AcDbProxyObject"}, {90, "499"}, {91, "513"}, {93, "40"}, {310, "4050390240"},
    {0, "ACAD_PROXY_OBJECT"}, {5, "2E0"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "514"},
    {162, "16"}, {161, "24"}, {310, "40A409ABCD"}, {340, "2DF"}, {360, "2E1"}, {94, "0"}, {71, "27"}, {97, "2"},
    {70, "1"}, {1001, "ACAD"}, {1000, "note"},
    {0, "ACAD_PROXY_OBJECT"}, {330, "C"}, {100, "AcDbProxyObject"}, {91, "515"},
};

TEST(DxfProxyObjectReader, ReadInTheDocumentAndWrittenBackLossless) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(kProxyRecords));
  const auto read = testing::objects_of<ProxyObject>(d);
  ASSERT_EQ(read.size(), 3u);
  const ProxyObject& second = read.at(0x2E0);
  EXPECT_EQ(second.version, 0x2001B);
  // The 16 text bits are the last two of the five bytes, though 162 came before 161.
  EXPECT_EQ(proxy_bytes_of(second.text_payload), (std::vector<std::uint8_t>{0xAB, 0xCD}));
  // The record without a handle is given a fresh one.
  EXPECT_EQ(std::count_if(read.begin(), read.end(), [](const auto& e) { return e.second.class_id == 515; }), 1);
  EXPECT_EQ(d.object(0x2DF)->record_name(), "ACAD_PROXY_OBJECT");
  // The extended data is the document's, as for every object.
  ASSERT_EQ(d.extended_data.count(0x2E0), 1u);
  EXPECT_EQ(d.extended_data.at(0x2E0).records.at(0).application_name, "ACAD");
  for (const DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const CadDocument again = testing::write_and_read(d, v, false);
    EXPECT_EQ(testing::objects_of<ProxyObject>(again), read);
    EXPECT_EQ(again.extended_data.count(0x2E0), 1u);
    // Binary spells numbers as numbers: the values stay, the texts may not.
    const auto binary = testing::objects_of<ProxyObject>(testing::write_and_read(d, v, true));
    ASSERT_EQ(binary.size(), read.size());
    for (const auto& [h, p] : read) {
      ProxyObject b = binary.at(h);
      // Taken over from the text read, so that the comparison covers the other fields.
      b.raw_dxf_codes = p.raw_dxf_codes;
      EXPECT_EQ(b, p) << h;
    }
  }
}

// The example drawing of LibreDWG as R13 and R14 text (libredwg/example_r13.dxf,
// example_r14.dxf) and ezdxf's binary R13/R14 examples (ezdxf/bin_dxf_r13.dxf,
// bin_dxf_r14.dxf): the proxy counts are the ones ezdxf 0.18 reports for the files
// (69, 68, 49, 49); object 2DF of example_r14 as the file spells it (class 513, 497
// data bits in 63 bytes).
TEST(DxfProxyObjectReader, SharedExampleDrawings) {
  const std::pair<const char*, std::size_t> files[] = {{"data/dxf/libredwg/example_r13.dxf", 69},
                                                       {"data/dxf/libredwg/example_r14.dxf", 68},
                                                       {"data/dxf/ezdxf/bin_dxf_r13.dxf", 49},
                                                       {"data/dxf/ezdxf/bin_dxf_r14.dxf", 49}};
  for (const auto& [name, count] : files) {
    const auto path = lumetra::testing::SharedFile(name);
    // Skips the whole test, so one missing file also leaves out those after it.
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << name;
    // Two of the files are binary DXF, so no byte may be translated on reading.
    std::ifstream in(path, std::ios::binary);
    const CadDocument d = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto proxies = testing::objects_of<ProxyObject>(d);
    EXPECT_EQ(proxies.size(), count) << name;
    if (std::string(name).find("example_r14") != std::string::npos) {
      const ProxyObject& p = proxies.at(0x2DF);
      EXPECT_EQ(p.class_id, 513);
      EXPECT_EQ(p.payload.bit_count, 497u);
      // 497 bits round up to 63 bytes, with 7 bits unused.
      EXPECT_EQ(proxy_bytes_of(p.payload).size(), 63u);
      EXPECT_EQ(p.owner_handle, 0xCu);
    }
    // Written as text in the drawing's own version, the binary examples included.
    EXPECT_EQ(testing::objects_of<ProxyObject>(testing::write_and_read(d, d.version, false)), proxies) << name;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
