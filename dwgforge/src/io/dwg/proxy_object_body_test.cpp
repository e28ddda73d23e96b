// Proxy objects read from DXF into their record go out as DWG with their class, data
// bits, text bits and references; a bit count larger than the data is cut to it.
#include "io/dwg/proxy_object_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgProxyObjectBody, BitCountsAreCutToTheDataHeld) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits;
    std::uint64_t held;
  };
  const Case cases[] = {
      {"count within the data", {0xAB, 0xCD}, 12, 12},
      {"count of the whole data", {0xAB, 0xCD}, 16, 16},
      {"hostile count", {0xAB, 0xCD, 0xEF}, 0xFFFFFFFFu, 24},
      {"no data", {}, 100, 0},
  };
  for (const Case& c : cases) {
    const HeldProxyBits h = held_proxy_bits(ProxyPayload::from_bytes(c.bytes, c.bits, ProxyEncoding::Bits));
    EXPECT_EQ(h.bits, c.held) << c.what;
    EXPECT_EQ(h.bytes.size(), (c.held + 7) / 8) << c.what;
  }
  EXPECT_EQ(proxy_handle_code(ProxyReferenceKind::HardPointer), 5);
  EXPECT_EQ(proxy_handle_code(ProxyReferenceKind::Undefined), 0);
}

// Per proxy object of the DWG read: its pairs from 91 on, 94 and the format left out.
std::map<Handle, std::vector<std::pair<std::int32_t, std::string>>> proxy_pairs(const CadDocument& d) {
  std::map<Handle, std::vector<std::pair<std::int32_t, std::string>>> out;
  for (const auto& [h, o] : d.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || u->dxf_name != "ACAD_PROXY_OBJECT" || !u->raw_dxf_codes) continue;
    bool body = false;
    for (const auto& [code, text] : *u->raw_dxf_codes) {
      if (code == 91) body = true;
      if (body && code != 94 && code != 95 && code != 70) out[h].emplace_back(code, text);
    }
  }
  return out;
}

TEST(DwgProxyObjectBody, ProxyObjectsReadFromDxfComeBackFromDwg) {
  const io::dxf::testing::Pairs objects = {
      {0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "513"},
      {93, "20"}, {310, "4050390240"}, {340, "C"},
      {0, "ACAD_PROXY_OBJECT"}, {5, "2E0"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "514"},
      {93, "4294967295"}, {310, "ABCDEF"}};
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(objects));
  ASSERT_EQ(io::dxf::testing::objects_of<ProxyObject>(doc).size(), 2u);
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    doc.version = v;
    auto written = write_dwg_document(doc, nullptr);
    ASSERT_EQ(written.index(), 0u) << what;
    DwgReader reader;
    reader.data = std::get<0>(written);
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u) << what;
    const auto pairs = proxy_pairs(std::get<0>(back).first);
    ASSERT_EQ(pairs.size(), 2u) << what;
    const std::vector<std::pair<std::int32_t, std::string>> first = {
        {91, "513"}, {93, "20"}, {310, "405030"}, {340, "C"}};
    EXPECT_EQ(pairs.at(0x2DF), first) << what;  // a DWG record holds the 20 bits only
    const std::vector<std::pair<std::int32_t, std::string>> hostile = {{91, "514"}, {93, "24"}, {310, "ABCDEF"}};
    EXPECT_EQ(pairs.at(0x2E0), hostile) << what;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
