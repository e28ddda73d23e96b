// Proxy entities and proxy objects written as DWG come back from our reader with
// their class, drawing, data bits, text bits and references, in every version.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "document/notification_log.h"
#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/proxy_object_body.h"
#include "io/dwg/proxy_records.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first `bits` bits of the bytes, one character each.
std::string bit_text(const Bytes& bytes, std::uint64_t bits) {
  std::string out;
  for (std::uint64_t i = 0; i < bits; ++i) {
    const std::size_t at = static_cast<std::size_t>(i / 8);
    out += at < bytes.size() && (bytes[at] & (0x80u >> (i % 8))) != 0 ? '1' : '0';
  }
  return out;
}

// A drawing that registers the entity class WIDGETENTITY as number 530.
CadDocument widget_drawing() {
  CadDocument doc;
  ClassDefinition cls = ClassDefinition::make("WIDGETENTITY", "AcDbWidget");
  cls.class_number = 530;
  cls.item_class_id = kEntityClassId;
  doc.classes.add(cls);
  return doc;
}

// A proxy of a class numbered 530 in the drawing, with data and text bits that end
// inside a byte, a reference to a line and one to a record the file does not hold.
// Before AC1021 the text bits follow the data bits in the one stream, so they come
// back as part of the data; the class id comes back as the file numbers the class.
TEST(DwgProxyRecords, ProxyEntityComesBackInEveryVersion) {
  CadDocument doc = widget_drawing();
  Line line;
  line.common.handle = 0x60;
  line.end = {1, 0, 0};
  testing::add_to_model_space(doc, Entity(line));
  ExtendedEntity x;
  x.common.handle = 0x61;
  x.common.layer = "proxies";
  ProxyEntityData d;
  d.proxy_id = 498;
  d.class_id = 530;
  d.dwg_version = 0x1F;
  d.maintenance_version = 2;
  d.from_dxf = true;
  const Bytes drawing = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  d.graphics = ProxyPayload::from_bytes(drawing, 80, ProxyEncoding::Bytes);
  const Bytes data = {0xA5, 0xF0};
  const Bytes text = {0x3C, 0x90};
  d.payload = ProxyPayload::from_bytes(data, 13, ProxyEncoding::Bits);
  d.text_payload = ProxyPayload::from_bytes(text, 12, ProxyEncoding::Bits);
  d.object_ids = {{0x60, ProxyReferenceKind::HardPointer}, {0x7777, ProxyReferenceKind::SoftOwnership}};
  x.data = d;
  testing::add_to_model_space(doc, Entity(x));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    DwgWriteSummary summary;
    auto back = testing::dwg_written_and_read_checked(doc, v, &summary);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(summary.left_out.empty()) << what;
    const Entity* e = back->entity(0x61);
    const auto* got = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    ASSERT_NE(got, nullptr) << what;
    const auto* p = std::get_if<ProxyEntityData>(&got->data);
    ASSERT_NE(p, nullptr) << what;
    EXPECT_EQ(got->common.layer, "proxies") << what;
    EXPECT_FALSE(got->common.extras().graphic_data.has_value()) << what;
    EXPECT_EQ(ProxyPayload::to_bytes(p->graphics), drawing) << what;
    const ClassDefinition* file_class = back->classes.get_by_name("WIDGETENTITY");
    ASSERT_NE(file_class, nullptr) << what;
    EXPECT_EQ(p->class_id, file_class->class_number) << what;
    EXPECT_EQ(p->dxf_subclass, v >= DwgVersion::AC1018 ? "WIDGETENTITY" : "") << what;
    EXPECT_EQ(p->dwg_version, 0x1F) << what;
    EXPECT_EQ(p->maintenance_version, 2) << what;
    EXPECT_TRUE(p->from_dxf) << what;
    const std::string data_bits = bit_text(data, 13), text_bits = bit_text(text, 12);
    const std::string got_data = bit_text(ProxyPayload::to_bytes(p->payload), p->payload.bit_count);
    const std::string got_text = bit_text(ProxyPayload::to_bytes(p->text_payload), p->text_payload.bit_count);
    if (v >= DwgVersion::AC1021) {
      EXPECT_EQ(got_data, data_bits) << what;
      EXPECT_EQ(got_text, text_bits) << what;
    } else {
      EXPECT_EQ(got_data, data_bits + text_bits) << what;
      EXPECT_EQ(got_text, "") << what;
    }
    ASSERT_EQ(p->object_ids.size(), 2u) << what;
    EXPECT_EQ(p->object_ids[0].handle, 0x60u) << what;
    EXPECT_EQ(p->object_ids[0].kind, ProxyReferenceKind::HardPointer) << what;
    EXPECT_EQ(p->object_ids[1].handle, kNoHandle) << what;  // the file does not hold 7777
    EXPECT_EQ(p->object_ids[1].kind, ProxyReferenceKind::SoftOwnership) << what;
  }
}

// A proxy's references run to the last one the handle stream holds whole: a null
// reference among them is kept, one by offset is of no kind, and 7 spare bits at the
// end read nothing.
TEST(DwgProxyRecords, ProxyReferencesKeepNullsAndOffsetsOfNoKind) {
  BitWriter w(DwgVersion::AC1015);
  w.write_handle(3, 0x10);
  w.write_handle(4, 0);
  w.write_handle(5, 0x20);
  w.write_relative_handle(0x40, 0x41);
  const std::uint64_t spare_from = w.position_in_bits();
  for (int i = 0; i < 7; ++i) w.write_bit(false);  // a null reference, were there 8
  const Bytes handles = w.take();
  BitReader data(nullptr, 0, DwgVersion::AC1015);
  BitReader h(handles.data(), handles.size(), DwgVersion::AC1015);
  h.set_end_bit(spare_from + 7);
  ProxyRecordBody b;
  read_proxy_tail(data, h, DwgVersion::AC1015, 0, Handle{0x40}, b);
  ASSERT_EQ(b.references.size(), 4u);
  const std::vector<std::pair<Handle, ProxyReferenceKind>> want = {
      {Handle{0x10}, ProxyReferenceKind::HardOwnership},
      {Handle{0}, ProxyReferenceKind::SoftPointer},
      {Handle{0x20}, ProxyReferenceKind::HardPointer},
      {Handle{0x41}, ProxyReferenceKind::Undefined}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b.references[i].second, want[i].first) << i;
    EXPECT_EQ(proxy_reference_kind(b.references[i].first), want[i].second) << i;
  }
}

// A reference whose bytes the handle stream no longer holds ends the list without
// failing the stream, so the proxy keeps the references before it.
TEST(DwgProxyRecords, ProxyReferenceCutShortEndsTheListOnly) {
  BitWriter w(DwgVersion::AC1015);
  w.write_handle(3, 0x10);
  w.write_handle(5, 0x2345);
  const Bytes whole = w.take();
  const Bytes cut(whole.begin(), whole.end() - 1);  // the last reference lacks a byte
  BitReader data(nullptr, 0, DwgVersion::AC1015);
  BitReader h(cut.data(), cut.size(), DwgVersion::AC1015);
  ProxyRecordBody b;
  read_proxy_tail(data, h, DwgVersion::AC1015, 0, Handle{0x40}, b);
  EXPECT_FALSE(h.failed());
  ASSERT_EQ(b.references.size(), 1u);
  EXPECT_EQ(b.references[0].second, Handle{0x10});
}

// An AC1021 proxy whose main data end inside its version word still keeps the bits its
// string stream holds after the class name, as they stand, not zeros.
TEST(DwgProxyRecords, ProxyTextBitsSurviveItsDataRunningOut) {
  const DwgVersion v = DwgVersion::AC1021;
  testing::SplitStreams s(v);
  s.data.write_bit_long(530);
  s.data.write_text("WIDGET");  // the class name, in the string stream
  s.data.write_text("ab");      // the class's own text, after it
  s.read();
  ASSERT_TRUE(s.d->string_stream_start());
  const std::uint64_t main_end = *s.d->string_stream_start();
  s.d->set_end_bit(main_end);
  ProxyRecordBody b = read_proxy_body(*s.d, *s.h, v, main_end, Handle{0x40});
  EXPECT_TRUE(s.d->failed());
  EXPECT_EQ(b.class_id, 530);
  EXPECT_EQ(b.class_name, "WIDGET");
  EXPECT_EQ(b.data_bits, 0u);
  BitWriter own(v);
  own.write_text("ab");
  const std::uint64_t own_bits = own.position_in_bits();
  ASSERT_EQ(b.text_bits, own_bits);
  EXPECT_EQ(bit_text(b.text, b.text_bits), bit_text(own.bytes(), own_bits));
}

// Before AC1032 the maintenance version is the high half of the version word and a
// signed number; from AC1032 it is a word of its own.
TEST(DwgProxyRecords, ProxyEntityMaintenanceVersionIsSigned) {
  CadDocument doc = widget_drawing();
  ExtendedEntity x;
  x.common.handle = 0x61;
  ProxyEntityData d;
  d.proxy_id = 498;
  d.class_id = 530;
  d.dwg_version = 16;
  d.maintenance_version = -1;
  x.data = d;
  testing::add_to_model_space(doc, Entity(x));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = testing::dwg_written_and_read_checked(doc, v);
    ASSERT_TRUE(back) << what;
    const Entity* e = back->entity(0x61);
    const auto* got = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    const auto* p = got != nullptr ? std::get_if<ProxyEntityData>(&got->data) : nullptr;
    ASSERT_NE(p, nullptr) << what;
    EXPECT_EQ(p->dwg_version, 16) << what;
    EXPECT_EQ(p->maintenance_version, -1) << what;
    EXPECT_EQ(static_cast<std::uint32_t>(p->version), 0xFFFF0010u) << what;
  }
}

// A proxy entity and a legacy OLE frame of an R14 record hold no from-DXF bit and no
// mode, those of R2000 do: the version word, the class data bits after it and the
// references land the same in both, and the frame's data without a compound file stays
// as leading bytes.
TEST(DwgProxyRecords, ProxyAndOleFrameRecordsOfR14AndR2000) {
  const std::vector<bool> data_bits = {true, false, true, true, false, false, true, true, true, false, true, false, true};
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1015}) {
    const std::string what(dwg_version_code(v));
    const bool r2000 = v >= DwgVersion::AC1015;
    auto read = [&](std::uint16_t type, const std::function<void(BitWriter&)>& body, const std::vector<Handle>& refs) {
      const Bytes record = r2000 ? testing::r2000_entity_record(type, body, refs) : testing::r14_entity_record(v, type, body, refs);
      CadDocument doc = new_default_document();
      NotificationLog log;
      build_document(record, {{Handle{0x2A}, 0}}, v, 0, {}, doc, log);
      const Entity* e = doc.entity(Handle{0x2A});
      const auto* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
      return x != nullptr ? std::optional<ExtendedEntityData>(x->data) : std::nullopt;
    };
    const std::optional<ExtendedEntityData> proxy = read(
        kProxyEntity,
        [&](BitWriter& w) {
          w.write_bit_long(530);
          w.write_bit_long(3 * 65536 + 16);
          if (r2000) w.write_bit(true);
          for (bool b : data_bits) w.write_bit(b);
        },
        {Handle{0x60}, Handle{0}, Handle{0x61}});
    ASSERT_TRUE(proxy) << what;
    const auto* p = std::get_if<ProxyEntityData>(&*proxy);
    ASSERT_NE(p, nullptr) << what;
    EXPECT_EQ(p->class_id, 530) << what;
    EXPECT_EQ(p->version, 3 * 65536 + 16) << what;
    EXPECT_EQ(p->dwg_version, 16) << what;
    EXPECT_EQ(p->maintenance_version, 3) << what;
    EXPECT_EQ(p->from_dxf, r2000) << what;
    EXPECT_EQ(p->dxf_subclass, "") << what;
    ASSERT_EQ(p->payload.bit_count, 13u) << what;
    const Bytes held = ProxyPayload::to_bytes(p->payload);
    ASSERT_EQ(held.size(), 2u) << what;
    EXPECT_EQ(bit_text(held, 16), "1011001110101000") << what;
    const std::vector<ProxyObjectReference> want = {{Handle{0x60}, ProxyReferenceKind::HardPointer},
                                                    {Handle{0}, ProxyReferenceKind::HardPointer},
                                                    {Handle{0x61}, ProxyReferenceKind::HardPointer}};
    EXPECT_EQ(p->object_ids, want) << what;

    const std::optional<ExtendedEntityData> frame = read(
        kOleFrame,
        [&](BitWriter& w) {
          w.write_bit_short(5);
          if (r2000) w.write_bit_short(1);
          w.write_bit_long(3);
          const std::uint8_t bytes[] = {7, 8, 9};
          w.write_bytes(bytes, 3);
        },
        {});
    ASSERT_TRUE(frame) << what;
    const auto* f = std::get_if<OleFrameData>(&*frame);
    ASSERT_NE(f, nullptr) << what;
    EXPECT_EQ(f->flag, 5) << what;
    EXPECT_EQ(f->mode, r2000 ? 1 : 0) << what;
    EXPECT_FALSE(f->storage.compound_file.has_value()) << what;
    EXPECT_EQ(f->storage.leading_records, binary_records_from_bytes(Bytes{7, 8, 9})) << what;
  }
}

// A legacy OLE frame whose record ends after its flags, and a proxy entity whose record
// ends after its class id, stay in the drawing with what they hold (the frame with no
// mode and empty storage, the proxy with no data bits and its references); the cut is
// noted, and neither is reported as an invalid record.
TEST(DwgProxyRecords, OleFrameAndProxyCutShortAreKept) {
  auto read = [](std::uint16_t type, const std::function<void(BitWriter&)>& body, const std::vector<Handle>& refs,
                 NotificationLog& log) {
    CadDocument doc = new_default_document();
    const BuildOutcome out =
        build_document(testing::r2000_entity_record(type, body, refs), {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {},
                       doc, log);
    EXPECT_EQ(out.failed, 0u);
    const Entity* e = doc.entity(Handle{0x2A});
    const auto* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    return x != nullptr ? std::optional<ExtendedEntityData>(x->data) : std::nullopt;
  };
  {
    SCOPED_TRACE("OLE frame");
    NotificationLog log;
    const auto frame = read(kOleFrame, [](BitWriter& w) { w.write_bit_short(5); }, {}, log);
    ASSERT_TRUE(frame);
    const auto* f = std::get_if<OleFrameData>(&*frame);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flag, 5);
    EXPECT_EQ(f->mode, 0);
    EXPECT_FALSE(f->storage.compound_file.has_value());
    EXPECT_TRUE(f->storage.leading_records.empty());
    EXPECT_TRUE(testing::log_tells(log, "Truncated DWG stream") || testing::log_tells(log, "Read past the end"));
  }
  {
    SCOPED_TRACE("proxy entity");
    NotificationLog log;
    const auto proxy = read(kProxyEntity, [](BitWriter& w) { w.write_bit_long(530); }, {Handle{0x60}}, log);
    ASSERT_TRUE(proxy);
    const auto* p = std::get_if<ProxyEntityData>(&*proxy);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->class_id, 530);
    EXPECT_EQ(p->payload.bit_count, 0u);
    const std::vector<ProxyObjectReference> want = {{Handle{0x60}, ProxyReferenceKind::HardPointer}};
    EXPECT_EQ(p->object_ids, want);
    EXPECT_TRUE(testing::log_tells(log, "Truncated DWG stream") || testing::log_tells(log, "Read past the end"));
  }
}

// The proxy objects of libredwg's example_r13.dxf (shared/data/dxf/SOURCES.md) keep
// their data bits, their chunks, their references and their extended data in every
// version; they were left out of the file before.
TEST(DwgProxyRecords, ProxyObjectsOfTheCorpusKeepTheirData) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_r13.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  CadDocument doc = std::move(*read);
  // Per proxy object: its data bits and text bits one after the other (a record
  // before AC1021 holds them as one run) and its references.
  struct Held {
    std::string bits;
    std::vector<ProxyObjectReference> refs;
    bool operator==(const Held&) const = default;
  };
  auto proxies = [](const CadDocument& d) {
    std::map<Handle, Held> out;
    for (const auto& [h, o] : d.objects()) {
      if (const auto* p = o.get_if<ProxyObject>()) {
        out[h] = {bit_text(ProxyPayload::to_bytes(p->payload), p->payload.bit_count) +
                      bit_text(ProxyPayload::to_bytes(p->text_payload), p->text_payload.bit_count),
                  p->object_ids};
      }
    }
    return out;
  };
  const auto source = proxies(doc);
  ASSERT_EQ(source.size(), 69u);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    DwgWriteSummary summary;
    auto back = testing::dwg_written_and_read_checked(doc, v, &summary);
    ASSERT_TRUE(back) << what;
    EXPECT_EQ(summary.skipped_objects.count("ACAD_PROXY_OBJECT"), 0u) << what;
    // A reference to a record the file does not hold names none. A polyline's vertex
    // the file gave a handle is held (the dimension association 42F names one).
    std::set<Handle> held;
    auto hold = [&](const auto& table) {
      for (const auto& e : table) held.insert(e.record.handle);
    };
    hold(back->layers), hold(back->text_styles), hold(back->line_types), hold(back->block_records);
    hold(back->dim_styles), hold(back->app_ids), hold(back->views), hold(back->ucss), hold(back->vports);
    for (std::size_t i = 0; i < back->entity_count(); ++i) {
      if (const auto* p = back->entity_at(i).get_if<Polyline3D>())
        for (const auto& vertex : p->vertices) held.insert(vertex.handle);
      if (const auto* p = back->entity_at(i).get_if<Polyline2D>())
        for (const auto& vertex : p->vertices) held.insert(vertex.handle);
    }
    const auto again = proxies(*back);
    // A proxy a version has no place for leaves with the style dictionary listing it
    // (the multileader styles before AC1021).
    CadDocument kept = doc;
    prune_style_dictionaries(kept, v);
    std::size_t cleared = 0;
    for (auto [h, proxy] : source) {
      if (kept.object(h) == nullptr) {
        EXPECT_EQ(again.count(h), 0u) << what << " " << handle_hex(h);
        continue;
      }
      for (ProxyObjectReference& ref : proxy.refs) {
        const Handle target = ref.handle;
        if (target != kNoHandle && back->object(target) == nullptr && back->entity(target) == nullptr &&
            held.count(target) == 0) {
          ref.handle = kNoHandle;
          ++cleared;
        }
      }
      auto it = again.find(h);
      ASSERT_NE(it, again.end()) << what << " " << handle_hex(h);
      EXPECT_EQ(it->second, proxy) << what << " " << handle_hex(h);
    }
    EXPECT_LE(cleared, 1u) << what;  // the material up to AC1018
    // The extended data the DXF read left among the pairs travels with the object.
    auto x = back->extended_data.find(0x2DF);
    ASSERT_NE(x, back->extended_data.end()) << what;
    ASSERT_EQ(x->second.records.size(), 1u) << what;
    EXPECT_EQ(x->second.records[0].application_name, "ACAD") << what;
    ASSERT_EQ(x->second.records[0].values.size(), 4u) << what;
    EXPECT_EQ(x->second.records[0].values[0].text, "AcadProxyRoundTripData") << what;
    EXPECT_EQ(x->second.records[0].values[2].integer, 983063) << what;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
