// The VBA project storage, the document options of an add-on application and the
// spatial index: their bodies, a hostile storage size, and drawings that keep them
// through DWG and DXF.
#include "io/dwg/project_storage_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compound_file/compound_file.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/sample_records_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/dictionary.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

StubObject stub(StubObjectKind kind, StubObjectData data) {
  StubObject s;
  s.kind = kind;
  s.data = std::move(data);
  return s;
}

TEST(DwgProjectStorageRecords, BodiesReadBackAndHostileSizesFail) {
  const StructuredStoragePayload payload = testing::project_payload();
  ASSERT_TRUE(payload.compound_file);
  ASSERT_FALSE(payload.leading_records.empty());
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    testing::SplitStreams streams(v);
    write_project_storage_record_body(streams.data, stub(StubObjectKind::VbaProject, VbaProject{payload}),
                                      [](Handle h) { return h; });
    streams.read();
    ObjectBody in{*streams.d, *streams.h, v, 0x40};
    const StubObject back = read_project_storage_record(in, StubObjectKind::VbaProject, {}, 0);
    EXPECT_FALSE(streams.d->failed()) << dwg_version_code(v);
    EXPECT_EQ(streams.d->position(), streams.data_bits) << dwg_version_code(v);
    EXPECT_EQ(std::get<VbaProject>(back.data).payload, payload) << dwg_version_code(v);
  }
  // A storage size beyond the record fails it before anything is allocated; one that
  // holds no compound file is kept as its bytes.
  for (const auto& [count, bytes, fails] : std::vector<std::tuple<std::int32_t, Bytes, bool>>{
           {1 << 30, Bytes{1, 2, 3}, true}, {-5, Bytes{}, true}, {3, Bytes{9, 8, 7}, false}}) {
    testing::SplitStreams streams(DwgVersion::AC1018);
    streams.data.write_bit_long(count);
    if (!bytes.empty()) streams.data.write_bytes(bytes.data(), bytes.size());
    streams.read();
    ObjectBody in{*streams.d, *streams.h, DwgVersion::AC1018, 0x40};
    const StubObject back = read_project_storage_record(in, StubObjectKind::VbaProject, {}, 0);
    EXPECT_EQ(streams.d->failed(), fails) << count;
    if (!fails) {
      const StructuredStoragePayload& kept = std::get<VbaProject>(back.data).payload;
      EXPECT_FALSE(kept.compound_file);
      EXPECT_EQ(concat_binary_records(kept.leading_records), bytes);
    }
  }
  // The spatial index: its two time values, six reals, the indexed objects on the
  // data stream and the closing code.
  SpatialIndex index{2459000, 43200000, {1, 2, 3, 4, 5, 6}, {0x21, 0x22}};
  testing::SplitStreams streams(DwgVersion::AC1018);
  write_project_storage_record_body(streams.data, stub(StubObjectKind::SpatialIndex, index),
                                    [](Handle h) { return h == 0x22 ? kNoHandle : h; });
  streams.read();
  BitReader& r = *streams.d;
  EXPECT_EQ(static_cast<std::uint32_t>(r.read_bitlong()), index.julian_day);
  EXPECT_EQ(static_cast<std::uint32_t>(r.read_bitlong()), index.milliseconds);
  for (double v : index.values) EXPECT_EQ(r.read_bitdouble(), v);
  EXPECT_EQ(r.read_bitlong(), 2);
  EXPECT_EQ(r.read_handle().value, 0x21u);
  EXPECT_EQ(r.read_handle().value, 0u);  // not written: no reference
  EXPECT_EQ(r.read_2bits(), 2);
  EXPECT_EQ(r.position(), streams.data_bits);
  EXPECT_EQ(streams.handles.position_in_bits(), 0u);
}

// A DXF project's chunks: complete digit pairs only (a last single digit dropped, a
// pair holding a blank skipped), joined in order; none gives an empty storage.
TEST(DwgProjectStorageRecords, DxfChunksGiveTheStorageBytes) {
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
                           "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n";
  const std::string tail = "0\nENDSEC\n0\nEOF\n";
  const CadDocument d = io::dxf::testing::read_bytes_ok(
      head + "0\nVBA_PROJECT\n5\n90\n330\nC\n100\nAcDbVbaProject\n90\n4\n310\n414\n310\n42 43\n310\n4445\n" +
      "0\nVBA_PROJECT\n5\n91\n330\nC\n100\nAcDbVbaProject\n90\n0\n" + tail);
  const CadObject* o = d.object(0x90);
  const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
  ASSERT_NE(st, nullptr);
  const StructuredStoragePayload& p = std::get<VbaProject>(st->data).payload;
  EXPECT_FALSE(p.compound_file);
  EXPECT_EQ(concat_binary_records(p.leading_records), (Bytes{0x41, 0x42, 0x44, 0x45}));
  const CadObject* empty = d.object(0x91);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(std::get<VbaProject>(empty->get_if<StubObject>()->data).payload, StructuredStoragePayload{});
}

// An R14 file's VBA project record carries nothing this reader takes: it is passed
// over with a notice, not silently.
TEST(DwgProjectStorageRecords, AnR14ProjectIsLeftOutWithANotice) {
  const DwgVersion v = DwgVersion::AC1014;
  BitWriter w(v);
  w.write_object_type(81);
  w.write_handle(0, 0x40);
  w.write_bit_short(0);  // no extended data
  w.write_raw_long(0);
  std::vector<std::uint8_t> record = w.take();
  BitWriter framed(v);
  framed.write_modular_short(record.size());
  framed.write_bytes(record.data(), record.size());
  framed.write_raw_short(0);
  CadDocument doc = new_default_document();
  NotificationLog log;
  build_document(framed.take(), {{Handle{0x40}, 0}}, v, 0, {}, doc, log);
  EXPECT_EQ(doc.object(0x40), nullptr);
  bool told = false;
  for (const auto& n : log.entries()) told = told || n.message.find("VBA project") != std::string::npos;
  EXPECT_TRUE(told);
}

// A drawing (libredwg's example_2018.dwg) given a VBA project and a spatial index: a
// DWG of 2018 and of 2000 keeps the project's storage, and the DXF written from it
// reads back with the same storage; the index goes out as a record of its class.
TEST(DwgProjectStorageRecords, DrawingKeepsItsProjectThroughDwgAndDxf) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/example_2018.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  const Handle root = testing::root_dictionary(*doc);
  ASSERT_NE(root, kNoHandle);
  const std::vector<StubObject> added = testing::add_sample_project(*doc);
  ASSERT_EQ(added.size(), 2u);
  const StubObject& project = added[0];
  const StubObject& index = added[1];
  for (DwgVersion v : {DwgVersion::AC1032, DwgVersion::AC1015}) {
    const std::string what(dwg_version_code(v));
    std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << what;
    const CadObject* o = back->object(project.handle);
    const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
    ASSERT_NE(st, nullptr) << what;
    EXPECT_EQ(st->kind, StubObjectKind::VbaProject);
    EXPECT_EQ(st->data, project.data) << what;
    EXPECT_EQ(st->owner_handle, root) << what;
    // The reader keeps a spatial index as its record, under its class.
    const CadObject* i = back->object(index.handle);
    const auto* kept = i != nullptr ? i->get_if<UnknownObject>() : nullptr;
    ASSERT_NE(kept, nullptr) << what;
    EXPECT_EQ(kept->dxf_name, "SPATIAL_INDEX") << what;

    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto dxf = io::dxf::write_dxf_bytes(*back, options);
    ASSERT_EQ(dxf.index(), 0u) << what;
    const std::string& text = std::get<std::string>(dxf);
    EXPECT_NE(text.find("  0\r\nVBA_PROJECT\r\n  5\r\n" + handle_hex(project.handle) + "\r\n"), std::string::npos) << what;
    const CadDocument again = io::dxf::testing::read_bytes_ok(text);
    const CadObject* a = again.object(project.handle);
    const auto* sa = a != nullptr ? a->get_if<StubObject>() : nullptr;
    ASSERT_NE(sa, nullptr) << what;
    EXPECT_EQ(std::get<VbaProject>(sa->data).payload, std::get<VbaProject>(project.data).payload) << what;
  }
}

// A drawing's document options (libredwg's 2000/PolyLine2D.dwg holds one): typed with
// its class version and its record; a DWG of the same version carries the record as
// it was, one of another version and the DXF file its class version and head.
TEST(DwgProjectStorageRecords, DocumentOptionsKeepTheirRecord) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/2000/PolyLine2D.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(file);
  ASSERT_TRUE(doc);
  const StubObject* options = nullptr;
  for (const auto& [h, o] : doc->objects()) {
    if (const auto* st = o.get_if<StubObject>(); st != nullptr && st->kind == StubObjectKind::DocumentOptions) {
      options = st;
    }
  }
  ASSERT_NE(options, nullptr);
  const auto& data = std::get<DocumentOptions>(options->data);
  ASSERT_TRUE(data.raw_data);
  EXPECT_EQ(data.raw_version, DwgVersion::AC1015);
  EXPECT_GT(data.raw_bit_count, 0u);
  EXPECT_LE(data.raw_bit_count, data.raw_data->size() * 8);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    const std::string what(dwg_version_code(v));
    std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << what;
    const CadObject* o = back->object(options->handle);
    const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
    ASSERT_NE(st, nullptr) << what;
    const auto& again = std::get<DocumentOptions>(st->data);
    EXPECT_EQ(again.class_version, data.class_version) << what;
    EXPECT_EQ(st->owner_handle, options->owner_handle) << what;
    if (v >= DwgVersion::AC1018) {
      // The class section counts the one record of its class.
      const ClassDefinition* c = back->classes.get_by_name("CSACDOCUMENTOPTIONS");
      ASSERT_NE(c, nullptr) << what;
      EXPECT_EQ(c->instance_count, 1) << what;
    }
    if (v == DwgVersion::AC1015) {
      ASSERT_TRUE(again.raw_data);
      // The record as read, but for its class number.
      EXPECT_EQ(again.raw_data->size(), data.raw_data->size());
      EXPECT_EQ(again.raw_bit_count, data.raw_bit_count);
    }
  }
  // With every record copied as read but those of its class, the options are
  // encoded from their class version, not copied as their record.
  {
    setenv("DWGFORGE_RAW_ALL", "1", 1);
    std::optional<CadDocument> raw = testing::read_dwg_file(file);
    setenv("DWGFORGE_RAW_EXCLUDE", "CSACDOCUMENTOPTIONS", 1);
    std::optional<CadDocument> back = raw ? testing::dwg_written_and_read(*raw, DwgVersion::AC1015) : std::nullopt;
    unsetenv("DWGFORGE_RAW_EXCLUDE");
    unsetenv("DWGFORGE_RAW_ALL");
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->raw_records.count(options->handle), 1u);
    ASSERT_TRUE(back);
    const CadObject* o = back->object(options->handle);
    const auto* st = o != nullptr ? o->get_if<StubObject>() : nullptr;
    ASSERT_NE(st, nullptr);
    const auto& encoded = std::get<DocumentOptions>(st->data);
    EXPECT_EQ(encoded.class_version, data.class_version);
    ASSERT_TRUE(encoded.raw_data);
    EXPECT_NE(*encoded.raw_data, *data.raw_data);
  }
  io::dxf::DxfWriteOptions dxf_options;
  dxf_options.leave_out_unwritten = true;
  auto dxf = io::dxf::write_dxf_bytes(*doc, dxf_options);
  ASSERT_EQ(dxf.index(), 0u);
  const std::string& text = std::get<std::string>(dxf);
  const std::size_t at = text.find("  0\r\nCSACDOCUMENTOPTIONS\r\n  5\r\n" + handle_hex(options->handle) + "\r\n");
  ASSERT_NE(at, std::string::npos);
  // Its head only: no subclass marker before the next record.
  const std::size_t next = text.find("  0\r\n", at + 4);
  EXPECT_EQ(text.substr(at, next - at).find("100\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dwgforge::io::dwg
