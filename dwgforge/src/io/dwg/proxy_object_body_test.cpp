// Proxy objects read from DXF into their record go out as DWG with their class, data
// bits, text bits and references; a bit count larger than the data is cut to it.
#include "io/dwg/proxy_object_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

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

// A proxy record read into the model's proxy object: its class id, its class name
// from AC1018 on, one BL of drawing format before AC1032 and two from it, the flag,
// the data bits (the last byte padded with zeros) and the references, a relative
// one resolved against the record's handle and of no kind.
TEST(DwgProxyObjectBody, RecordsReadIntoTheProxyObject) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    if (v < DwgVersion::AC1032) {
      // A drawing format with its top bit set gives a negative maintenance half.
      BitWriter f(v);
      f.write_bit_long(512);
      if (v == DwgVersion::AC1018) f.write_text("");
      f.write_bit_long(static_cast<std::int32_t>(0xFFFF0015u));
      f.write_bit(false);
      const std::uint64_t end = f.position_in_bits();
      std::vector<std::uint8_t> fd = f.take(), none(1, 0);
      BitReader fr(fd.data(), fd.size(), v), fh(none.data(), 0, v);
      ObjectBody format_body{fr, fh, v, 0x100, end};
      const ProxyObject signed_format = read_proxy_object_record(format_body);
      EXPECT_EQ(signed_format.dwg_version, 21);
      EXPECT_EQ(signed_format.maintenance_version, -1);
      EXPECT_EQ(static_cast<std::uint32_t>(signed_format.version), 0xFFFF0015u);
    }
    BitWriter w(v), h(v);
    w.write_bit_long(512);
    if (v == DwgVersion::AC1018) w.write_text("WIDGET");  // AC1021 on: in the string stream
    if (v >= DwgVersion::AC1032) {
      w.write_bit_long(32);
      w.write_bit_long(3);
    } else {
      w.write_bit_long((1 << 16) | 21);
    }
    w.write_bit(true);
    for (int i = 0; i < 13; ++i) w.write_bit(true);
    h.write_handle(3, 0x77);
    h.write_handle(8, 0);  // relative: the record's handle less one
    h.write_handle(5, 0);  // a null reference is kept
    const std::uint64_t data_end = w.position_in_bits();
    std::vector<std::uint8_t> d = w.take(), hb = h.take();
    BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
    ObjectBody body{r, hr, v, 0x100, data_end};
    const ProxyObject p = read_proxy_object_record(body);
    ASSERT_FALSE(r.failed() || hr.failed());
    EXPECT_EQ(p.proxy_id, 499);
    EXPECT_EQ(p.class_id, 512);
    EXPECT_EQ(p.dxf_subclass, v == DwgVersion::AC1018 ? "WIDGET" : "");
    EXPECT_EQ(p.dwg_version, v >= DwgVersion::AC1032 ? 32 : 21);
    EXPECT_EQ(p.maintenance_version, v >= DwgVersion::AC1032 ? 3 : 1);
    EXPECT_EQ(p.version, v >= DwgVersion::AC1032 ? (3 << 16) | 32 : (1 << 16) | 21);
    EXPECT_TRUE(p.from_dxf);
    EXPECT_EQ(p.payload.bit_count, 13u);
    EXPECT_EQ(ProxyPayload::to_bytes(p.payload), (std::vector<std::uint8_t>{0xFF, 0xF8}));
    EXPECT_EQ(p.text_payload.bit_count, 0u);
    const std::vector<ProxyObjectReference> refs = {{0x77, ProxyReferenceKind::HardOwnership},
                                                    {0xFF, ProxyReferenceKind::Undefined},
                                                    {kNoHandle, ProxyReferenceKind::HardPointer}};
    EXPECT_EQ(p.object_ids, refs);
  }
  EXPECT_EQ(proxy_reference_kind(2), ProxyReferenceKind::SoftOwnership);
  EXPECT_EQ(proxy_reference_kind(1), ProxyReferenceKind::Undefined);
}

// Per proxy object of the DWG read: its class id, data bits and references.
struct ReadProxy {
  std::int32_t class_id = 0;
  std::uint32_t bits = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<ProxyObjectReference> refs;
  bool operator==(const ReadProxy&) const = default;
};
std::map<Handle, ReadProxy> read_proxies(const CadDocument& d) {
  std::map<Handle, ReadProxy> out;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* p = o.get_if<ProxyObject>()) {
      out[h] = {p->class_id, p->payload.bit_count, ProxyPayload::to_bytes(p->payload), p->object_ids};
    }
  }
  return out;
}

TEST(DwgProxyObjectBody, ProxyObjectsReadFromDxfComeBackFromDwg) {
  const io::dxf::testing::Pairs objects = {
      {0, "ACAD_PROXY_OBJECT"}, {5, "2DF"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "813"},
      {93, "20"}, {310, "4050390240"}, {340, "C"},
      {0, "ACAD_PROXY_OBJECT"}, {5, "2E0"}, {330, "C"}, {100, "AcDbProxyObject"}, {90, "499"}, {91, "814"},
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
    const auto proxies = read_proxies(std::get<0>(back).first);
    ASSERT_EQ(proxies.size(), 2u) << what;
    // A DWG record holds the 20 bits only; the class has no row in the drawing (whose
    // standard classes are numbered 500 to 759) and keeps its number.
    const ReadProxy first{813, 20, {0x40, 0x50, 0x30}, {{0x0C, ProxyReferenceKind::HardPointer}}};
    EXPECT_EQ(proxies.at(0x2DF), first) << what;
    const ReadProxy hostile{814, 24, {0xAB, 0xCD, 0xEF}, {}};
    EXPECT_EQ(proxies.at(0x2E0), hostile) << what;
  }
}

// A proxy object without a class name of its own is written with the name of the
// drawing's class its class id names, the id taken as a 16-bit class number; one
// naming no class has an empty name.
TEST(DwgProxyObjectBody, ClassNameTakenFromTheClassTable) {
  CadDocument doc = testing::drawing_with_class_500("WIDGET", "AcDbWidget");
  const std::pair<Handle, std::int32_t> proxies[] = {{0x2D0, 500}, {0x2D1, 0x10000 + 500}, {0x2D2, 813}};
  for (const auto& [h, id] : proxies) {
    ProxyObject p;
    p.handle = h;
    p.owner_handle = doc.header.named_objects_dictionary_handle;
    p.class_id = id;
    doc.set_object(h, CadObject(p));
  }
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    const CadDocument& again = *back;
    for (const auto& [h, want] : {std::pair<Handle, const char*>{0x2D0, "WIDGET"}, {0x2D1, "WIDGET"}, {0x2D2, ""}}) {
      const CadObject* o = again.object(h);
      const auto* p = o != nullptr ? o->get_if<ProxyObject>() : nullptr;
      ASSERT_NE(p, nullptr) << what << " " << handle_hex(h);
      EXPECT_EQ(p->dxf_subclass, want) << what << " " << handle_hex(h);
    }
  }
}

// The five proxy objects of libredwg's 2018/Constraints.dwg (shared/data/dwg/SOURCES.md)
// read as proxy objects with their class names, data and text bits and references,
// and come back the same from a DWG of 2018 written from the drawing's DXF.
TEST(DwgProxyObjectBody, CorpusProxiesSurviveDxfToDwg) {
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/libredwg/2018/Constraints.dwg");
  std::optional<CadDocument> dwg = testing::read_dwg_file(file);
  ASSERT_TRUE(dwg.has_value());
  std::map<Handle, ProxyObject> read;
  for (const auto& [h, o] : dwg->objects()) {
    if (const auto* p = o.get_if<ProxyObject>()) read[h] = *p;
    if (const auto* u = o.get_if<UnknownObject>()) EXPECT_NE(u->dxf_name, "ACAD_PROXY_OBJECT");
  }
  ASSERT_EQ(read.size(), 5u);
  const ProxyObject& first = read.at(0x3E0);
  EXPECT_EQ(first.payload.bit_count, 332u);
  EXPECT_EQ(first.text_payload.bit_count, 516u);
  EXPECT_EQ(first.version, 8192031);
  EXPECT_TRUE(first.from_dxf);
  EXPECT_FALSE(first.dxf_subclass.empty());
  auto text = io::dxf::write_dxf_bytes(*dwg, {});
  ASSERT_EQ(text.index(), 0u);
  CadDocument dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
  dxf.version = DwgVersion::AC1032;
  auto bytes = write_dwg_document(dxf, nullptr);
  ASSERT_EQ(bytes.index(), 0u);
  DwgReader reader;
  reader.data = std::get<std::vector<std::uint8_t>>(bytes);
  auto back = read_dwg_document(reader);
  ASSERT_EQ(back.index(), 0u);
  for (const auto& [h, p] : read) {
    const CadObject* o = std::get<0>(back).first.object(h);
    const auto* q = o != nullptr ? o->get_if<ProxyObject>() : nullptr;
    ASSERT_NE(q, nullptr) << handle_hex(h);
    EXPECT_EQ(ProxyPayload::to_bytes(q->payload), ProxyPayload::to_bytes(p.payload)) << handle_hex(h);
    EXPECT_EQ(q->payload.bit_count, p.payload.bit_count) << handle_hex(h);
    EXPECT_EQ(ProxyPayload::to_bytes(q->text_payload), ProxyPayload::to_bytes(p.text_payload)) << handle_hex(h);
    EXPECT_EQ(q->object_ids, p.object_ids) << handle_hex(h);
    EXPECT_EQ(q->owner_handle, p.owner_handle) << handle_hex(h);
    EXPECT_EQ(q->version, p.version) << handle_hex(h);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
