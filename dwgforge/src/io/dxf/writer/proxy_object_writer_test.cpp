/*
 * Checks the proxy writer at three depths. The data block is written alone into a text PairWriter
 * and compared group by group, in order. Whole objects go through a document write and read, so
 * that writer and reader must agree on the fields. One object read from pairs is then changed, to
 * show the switch from its kept pairs to a record built from the fields. A last check has ezdxf
 * audit the written files, and is skipped where ezdxf is not installed.
 */
#include "io/dxf/writer/proxy_object_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

// Runs the block through a fresh text writer, so the result holds the block's groups and nothing
// of an object head. They come back as "code value" strings without the column padding of the
// file.
std::vector<std::string> proxy_data_groups(DwgVersion version, const ProxyDataBlock& b) {
  PairWriter out(false, std::nullopt, false);
  write_proxy_data(out, version, b);
  return testing::groups_of(out.data());
}

TEST(DxfProxyData, GroupsByOutputVersion) {
  // 12 bits in two bytes: the count goes out as 12, yet both bytes are written whole (310 1234),
  // the four bits past the count included.
  const ProxyPayload data = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0x12, 0x34}, 12, ProxyEncoding::Bits);
  // A text payload that is present but has no bits: it gives no 96 group at formats 0 and 26, but
  // 96 0 at format 27.
  const ProxyPayload none{ProxyEncoding::Bits, 0, {}};
  const ProxyPayload text = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0xAB}, 8, ProxyEncoding::Bits);
  const std::vector<ProxyObjectReference> refs = {
      {0x2A, ProxyReferenceKind::SoftPointer}, {0x2B, ProxyReferenceKind::Undefined},
      {0x2C, ProxyReferenceKind::HardPointer}, {0x2D, ProxyReferenceKind::SoftOwnership},
      {0x2E, ProxyReferenceKind::HardOwnership}};
  struct Case {
    const char* what;
    DwgVersion version;
    std::int32_t format;
    const ProxyPayload* text;
    // Without the closing 94 0, which the loop checks and removes first.
    std::vector<std::string> groups;
  };
  // Text bytes follow the data bytes in the same 310 (1234, then AB), so only the two bit counts
  // tell a reader where the text starts. In the R2018 layout the text count (162) comes before the
  // data count (161).
  const Case cases[] = {
      {"R2004, format 0", DwgVersion::AC1018, 0, &none, {"90 499", "91 500", "95 0", "70 0", "93 12", "310 1234"}},
      {"R2007, format 26", DwgVersion::AC1021, 26, &none, {"90 499", "91 500", "95 26", "70 0", "93 12", "310 1234"}},
      {"R2007, format 27", DwgVersion::AC1021, 27, &none,
       {"90 499", "91 500", "95 27", "70 0", "96 0", "93 12", "310 1234"}},
      {"R2018, format 27", DwgVersion::AC1032, 27, &text,
       {"90 499", "91 500", "71 27", "97 0", "70 0", "162 8", "161 12", "310 1234AB"}},
      // Text bits are counted in any format: without the count they read as data bits.
      {"R14 with text bits", DwgVersion::AC1014, 0, &text, {"90 499", "91 500", "95 0", "70 0", "96 8", "93 12", "310 1234AB"}},
  };
  for (const Case& c : cases) {
    ProxyDataBlock b;
    b.proxy_class = 499;
    b.application_class = 500;
    b.format_version = c.format;
    b.data = &data;
    b.text = c.text;
    std::vector<std::string> groups = proxy_data_groups(c.version, b);
    ASSERT_GE(groups.size(), 1u) << c.what;
    EXPECT_EQ(groups.back(), "94 0") << c.what;
    groups.pop_back();
    EXPECT_EQ(groups, c.groups) << c.what;
  }
  ProxyDataBlock b;
  // Format and maintenance version share group 95, the maintenance version in the high 16 bits: 2
  // * 65536 + 31 = 131103.
  b.format_version = 0x1F;
  b.maintenance_version = 2;
  b.from_dxf = true;
  b.references = &refs;
  // No data or text payload is set in this block, so the 310 groups counted below are the graphics
  // alone: 300 bytes take three of them.
  b.graphics = std::vector<std::uint8_t>(300, 0x11);
  const std::vector<std::string> groups = proxy_data_groups(DwgVersion::AC1024, b);
  const std::vector<std::string> head = {"90 0", "91 0", "95 131103", "70 1", "160 300"};
  EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.begin() + 5), head);
  EXPECT_EQ(std::count_if(groups.begin(), groups.end(), [](const std::string& g) { return g.rfind("310 ", 0) == 0; }), 3);
  // Null payloads still write their counts as 0. References keep their list order, and the
  // undefined one shares 330 with the soft pointer.
  const std::vector<std::string> tail = {"162 0", "161 0", "330 2A", "330 2B", "340 2C", "350 2D", "360 2E", "94 0"};
  EXPECT_EQ(std::vector<std::string>(groups.end() - 8, groups.end()), tail);
  // Empty graphics differ from absent ones: the size group goes out as 92 0 with no 310 after it,
  // while the cases above, without graphics, have no size group.
  b.graphics = std::vector<std::uint8_t>();
  const std::vector<std::string> empty = proxy_data_groups(DwgVersion::AC1018, b);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), "92 0"), 1);
  EXPECT_EQ(std::count_if(empty.begin(), empty.end(), [](const std::string& g) { return g.rfind("310 ", 0) == 0; }), 0);
}

// Holds no kept pairs, so a write has to build the record from these fields. Tests store it under
// 0x2E0, the same as its own handle.
ProxyObject proxy_sample() {
  ProxyObject p;
  p.handle = 0x2E0;
  p.owner_handle = 0xC;
  p.reactors = {0xC};
  p.proxy_id = 499;
  p.class_id = 514;
  p.dwg_version = 27;
  p.maintenance_version = 2;
  // The same two numbers packed as in group 95: 2 in the high half and 27 (0x1B) in the low half.
  // Change the three fields together, or the sample no longer equals what is read back.
  p.version = 0x2001B;
  p.from_dxf = true;
  p.payload = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0x40, 0xA4, 0x09}, 24, ProxyEncoding::Bits);
  p.text_payload = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0xAB, 0xCD}, 16, ProxyEncoding::Bits);
  p.object_ids = {{0x2DF, ProxyReferenceKind::HardPointer}, {0x2E1, ProxyReferenceKind::HardOwnership}};
  return p;
}

// A record made in code (or changed after a read) is written from its fields and
// reads back the same, in text and binary and in every version that has objects.
TEST(DxfProxyObjectWriter, RecordFormReadsBack) {
  for (const DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1015, DwgVersion::AC1021, DwgVersion::AC1024,
                             DwgVersion::AC1032}) {
    for (const bool binary : {false, true}) {
      CadDocument d = testing::read_bytes_ok(testing::objects_text({}));
      d.set_object(0x2E0, proxy_sample());
      const auto again = testing::objects_of<ProxyObject>(testing::write_and_read(d, v, binary));
      ASSERT_EQ(again.size(), 1u);
      ProxyObject p = again.at(0x2E0);
      EXPECT_TRUE(p.raw_dxf_codes.has_value());
      // Reading attaches the pairs it found, which the sample lacks; they are cleared so that the
      // comparison covers the typed fields alone.
      p.raw_dxf_codes.reset();
      const ProxyObject want = proxy_sample();
      EXPECT_EQ(p, want) << dwg_version_code(v) << (binary ? " binary" : " text") << ": class " << p.class_id
                         << " format " << p.version << " bits " << p.payload.bit_count << "/"
                         << p.text_payload.bit_count << " references " << p.object_ids.size() << " reactors "
                         << p.reactors.size();
    }
  }
}

TEST(DxfProxyObjectWriter, KeptPairsWhileCurrentThenTheRecord) {
  // The pairs leave out 95, 70 and 94, which the record form writes, so the two forms can be told
  // apart. The 1001 and 1000 at the end are extended data: they do not come out with the object's
  // kept pairs.
  const testing::Pairs pairs = {{0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"},
                                {90, "499"}, {91, "513"}, {93, "16"}, {310, "4050"}, {1001, "ACAD"}, {1000, "x"}};
  CadDocument d = testing::read_bytes_ok(testing::objects_text(pairs));
  ProxyObject p = testing::objects_of<ProxyObject>(d).at(0x2DF);
  ASSERT_TRUE(proxy_object_kept_pairs_current(p));
  PairWriter kept(false, std::nullopt, false);
  write_proxy_object_dxf(kept, DwgVersion::AC1014, p);
  EXPECT_EQ(testing::groups_of(kept.data()),
            (std::vector<std::string>{"0 ACAD_PROXY_OBJECT", "5 2DF", "330 C", "100 AcDbProxyObject", "90 499",
                                      "91 513", "93 16", "310 4050"}));
  // One changed field is enough: the kept pairs still say 91 513, so they no longer read back to
  // this object.
  p.class_id = 600;
  EXPECT_FALSE(proxy_object_kept_pairs_current(p));
  PairWriter record(false, std::nullopt, false);
  write_proxy_object_dxf(record, DwgVersion::AC1014, p);
  EXPECT_EQ(testing::groups_of(record.data()),
            (std::vector<std::string>{"0 ACAD_PROXY_OBJECT", "5 2DF", "330 C", "100 AcDbProxyObject", "90 499",
                                      "91 600", "95 0", "70 0", "93 16", "310 4050", "94 0"}));
  // The extended data follows the record in the file, whichever form it takes.
  d.set_object(0x2DF, p);
  auto bytes = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const auto all = testing::groups_of(std::get<std::string>(bytes));
  // The kept pairs had no closing 94, so finding one shows that the document writer chose the
  // record form too. The search takes the first 94 0 of the whole file.
  const auto at = std::find(all.begin(), all.end(), "94 0");
  ASSERT_NE(at, all.end());
  EXPECT_EQ(*(at + 1), "1001 ACAD");
  EXPECT_EQ(*(at + 2), "1000 x");
}

TEST(DxfProxyObjectWriter, EzdxfReadsTheRecords) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "ezdxf is not installed";
  CadDocument d = testing::read_bytes_ok(testing::objects_text({}));
  d.set_object(0x2E0, proxy_sample());
  // One version for each way of writing the drawing format: group 95 in R2000, groups 71 and 97 in
  // R2018.
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    // The type list is Python text; its trailing comma makes it a tuple of one name instead of a
    // plain string.
    const testing::EzdxfFindings f = testing::ezdxf_findings(d, v, false, "('ACAD_PROXY_OBJECT',)");
    EXPECT_EQ(f.audit_errors, 0);
    EXPECT_EQ(f.objects, 1);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
