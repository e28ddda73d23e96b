// A solid-history body node read from DXF is written to DWG and comes back whole.
#include <gtest/gtest.h>

#include <string>

#include "io/dwg/record_test_support.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dwg {
namespace {

const SolidHistoryBrep* brep_node(const CadDocument& doc, Handle& handle) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* d = o.get_if<DynamicBlockObject>();
    const auto* node = d != nullptr ? std::get_if<SolidHistoryNode>(&d->data.payload) : nullptr;
    if (const auto* b = node != nullptr ? std::get_if<SolidHistoryBrep>(&node->record) : nullptr) {
      handle = h;
      return b;
    }
  }
  return nullptr;
}

CadDocument through_dxf(const CadDocument& doc) {
  auto bytes = io::dxf::write_dxf_bytes(doc);
  if (bytes.index() != 0) {
    ADD_FAILURE() << format_error(std::get<CadError>(bytes));
    return {};
  }
  return io::dxf::testing::read_bytes_ok(std::get<std::string>(bytes));
}

// libredwg's 2007/ATMOS-DC22S.dwg (shared/data/dwg/SOURCES.md) holds one body node
// (ACSH_BREP_CLASS) whose SAT text, enciphered in its DXF, runs over continued lines:
// DWG -> DXF -> DWG -> DXF keeps the node and the text of the first DXF.
TEST(BrepNodeRoundTrip, BodyNodeOfADxfReachesTheDwg) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2007/ATMOS-DC22S.dwg");
  const auto dwg = testing::read_dwg_file(path);
  ASSERT_TRUE(dwg);
  const CadDocument first = through_dxf(*dwg);
  Handle h = kNoHandle;
  const SolidHistoryBrep* sent = brep_node(first, h);
  ASSERT_NE(sent, nullptr);
  ASSERT_GT(sent->acis_data.sat_data.size(), 10000u);
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    const auto back = testing::dwg_written_and_read(first, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    const CadDocument second = through_dxf(*back);
    Handle h2 = kNoHandle;
    const SolidHistoryBrep* got = brep_node(second, h2);
    ASSERT_NE(got, nullptr) << dwg_version_code(v);
    EXPECT_EQ(h2, h) << dwg_version_code(v);
    EXPECT_EQ(got->acis_data.sat_data, sent->acis_data.sat_data) << dwg_version_code(v);
    EXPECT_EQ(got->head, sent->head) << dwg_version_code(v);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
