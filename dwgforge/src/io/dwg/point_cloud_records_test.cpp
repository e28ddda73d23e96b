// Point-cloud definitions and their reactors: the record body in each version, and
// LibreCAD's dynblock_r2018.dwg taken through DXF and back to DWG.
#include "io/dwg/point_cloud_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using testing::SplitStreams;

StubObject definition() {
  StubObject s = *StubObject::make(StubObjectKind::PointCloudDef);
  PointCloudDef d;
  d.class_version = 1;
  d.source_file = ".\\scan.pcg";
  d.is_loaded = true;
  d.point_count = 0x8000000000000001ull;  // both halves of the count
  d.extents_min = {-1.5, 2, 3};
  d.extents_max = {10, 20.25, 30};
  s.data = d;
  return s;
}

// The body reads back whole, with every bit consumed; the count's eight raw bytes
// go low half first.
TEST(DwgPointCloudRecords, BodiesReadBackInEveryVersion) {
  StubObject reactor = *StubObject::make(StubObjectKind::PointCloudDefReactorEx);
  reactor.data = PointCloudDefReactor{3};
  StubObject ex = definition();
  ex.kind = StubObjectKind::PointCloudDefEx;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (const StubObject& s : {definition(), ex, reactor}) {
      SplitStreams streams(v);
      write_point_cloud_record_body(streams.data, s);
      streams.read();
      ObjectBody in{*streams.d, *streams.h, v};
      const StubObject back = read_point_cloud_record(in, s.kind);
      const std::string what = std::string(dwg_version_code(v)) + " " + std::string(point_cloud_record_class(s.kind));
      EXPECT_FALSE(streams.d->failed()) << what;
      EXPECT_EQ(streams.d->position(), streams.data_bits) << what;
      EXPECT_EQ(back.kind, s.kind) << what;
      EXPECT_EQ(back.data, s.data) << what;
    }
  }
  EXPECT_EQ(point_cloud_record_kind("ACDBPOINTCLOUDDEF_REACTOR"), StubObjectKind::PointCloudDefReactor);
  EXPECT_FALSE(point_cloud_record_kind("ACDBPOINTCLOUDCOLORMAP").has_value());
  // A body cut inside the count fails the stream rather than reading past it, and
  // keeps the count's bytes it still holds.
  struct Cut {
    std::vector<std::uint8_t> count_bytes;
    std::uint64_t count;
  };
  for (const Cut& c : {Cut{{7, 0, 0, 0}, 7}, Cut{{1, 0, 0, 0, 0x80}, 0x8000000001ull}, Cut{{0x2A}, 0x2A}}) {
    SplitStreams cut(DwgVersion::AC1018);
    cut.data.write_bit_long(1);
    cut.data.write_text("x");
    cut.data.write_bit(false);
    for (std::uint8_t b : c.count_bytes) cut.data.write_byte(b);
    cut.read();
    ObjectBody in{*cut.d, *cut.h, DwgVersion::AC1018};
    const StubObject back = read_point_cloud_record(in, StubObjectKind::PointCloudDef);
    const std::string what = std::to_string(c.count_bytes.size()) + " bytes";
    EXPECT_TRUE(cut.d->failed()) << what;
    EXPECT_EQ(back.kind, StubObjectKind::PointCloudDef) << what;
    const auto* d = std::get_if<PointCloudDef>(&back.data);
    ASSERT_NE(d, nullptr) << what;
    EXPECT_EQ(d->point_count, c.count) << what;
    EXPECT_EQ(d->extents_max, Vector3{}) << what;
  }
}

// The one point cloud of dynblock_r2018.dwg (shared/data/dwg/SOURCES.md) names
// ".\mustang.pcg" of 1261679 points through its definition 63F, whose reactor is 641:
// both were left out of a DWG written from the drawing's DXF before.
TEST(DwgPointCloudRecords, CorpusDefinitionSurvivesDxfToDwg) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/librecad/dynblock_r2018.dwg");
  std::optional<CadDocument> dwg = testing::read_dwg_file(file);
  ASSERT_TRUE(dwg.has_value());
  auto check = [](const CadDocument& doc, const std::string& what) {
    const CadObject* def = doc.object(0x63F);
    const auto* s = def != nullptr ? def->get_if<StubObject>() : nullptr;
    ASSERT_NE(s, nullptr) << what;
    EXPECT_EQ(s->kind, StubObjectKind::PointCloudDef) << what;
    const auto* d = std::get_if<PointCloudDef>(&s->data);
    ASSERT_NE(d, nullptr) << what;
    EXPECT_EQ(d->source_file, ".\\mustang.pcg") << what;
    EXPECT_EQ(d->point_count, 1261679u) << what;
    EXPECT_NEAR(d->extents_min.x, 4.660897, 1e-6) << what;
    EXPECT_NEAR(d->extents_max.y, 9.469510, 1e-6) << what;
    EXPECT_EQ(s->owner_handle, 0x640u) << what;
    const CadObject* reactor = doc.object(0x641);
    const auto* r = reactor != nullptr ? reactor->get_if<StubObject>() : nullptr;
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->kind, StubObjectKind::PointCloudDefReactor) << what;
    EXPECT_EQ(r->owner_handle, 0x63Eu) << what;
  };
  check(*dwg, "DWG read");
  auto text = io::dxf::write_dxf_bytes(*dwg, {});
  ASSERT_EQ(text.index(), 0u);
  CadDocument dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
  check(dxf, "DXF read");
  // Its entities carry book colours, which R2000 cannot hold: that version refuses.
  dxf.version = DwgVersion::AC1015;
  const auto r2000 = write_dwg_document(dxf, nullptr);
  ASSERT_EQ(r2000.index(), 1u);
  EXPECT_NE(std::get<CadError>(r2000).text.find("requires DWG R2004 or later"), std::string::npos);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    dxf.version = v;
    DwgWriteSummary summary;
    auto bytes = write_dwg_document(dxf, &summary);
    ASSERT_EQ(bytes.index(), 0u) << dwg_version_code(v);
    for (const DwgLeftOut& l : summary.left_out) EXPECT_NE(l.kind.rfind("ACDBPOINTCLOUDDEF", 0), 0u) << l.kind;
    DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(bytes);
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    check(std::get<0>(back).first, std::string(dwg_version_code(v)));
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
