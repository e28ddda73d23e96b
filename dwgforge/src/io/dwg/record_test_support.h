// Test support: a drawing of one R2000 entity record made by hand, read through the
// object builder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "document/cad_document.h"
#include "document/default_document.h"
#include "document/notification_log.h"
#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/table_content_readers.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "objects/cad_object.h"
#include "objects/dictionary.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg::testing {

// The document of a DWG file read whole; none when the reader refuses it.
inline std::optional<CadDocument> read_dwg_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  DwgReader reader;
  reader.data.assign(std::istreambuf_iterator<char>(in), {});
  auto read = read_dwg_document(reader);
  auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&read);
  if (!done) return std::nullopt;
  return std::move(done->first);
}

// The example drawing of a version (data/dwg/SOURCES.md, item 3) read from its DWG
// file and from its DXF twin; a side is none when our reader refuses it, and `found`
// says whether the shared files are there at all.
struct Twins {
  std::optional<CadDocument> dwg, dxf;
  bool found = false;
};
inline Twins example_twins(const std::string& version) {
  const auto dwg = lumetra::testing::SharedFile("data/dwg/libredwg/example_" + version + ".dwg");
  const auto dxf = lumetra::testing::SharedFile("data/dxf/libredwg/example_" + version + ".dxf");
  if (dwg.empty() || dxf.empty()) return {};
  return {read_dwg_file(dwg), io::dxf::testing::read_corpus_dxf(dxf), true};
}

// The document written as DWG of `version` and read again; none when either fails.
inline std::optional<CadDocument> dwg_written_and_read(CadDocument doc, DwgVersion version) {
  doc.version = version;
  auto written = write_dwg_document(doc, nullptr);
  auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written);
  if (!bytes) return std::nullopt;
  DwgReader reader;
  reader.data = std::move(*bytes);
  auto read = read_dwg_document(reader);
  auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&read);
  if (!done) return std::nullopt;
  return std::move(done->first);
}

// The document written as DWG of `v` and read again, with a test failure when either
// fails or the read finds failed records or checksums; none when either fails.
// `summary`, when given, takes the writer's summary.
inline std::optional<CadDocument> dwg_written_and_read_checked(CadDocument& doc, DwgVersion v,
                                                               DwgWriteSummary* summary = nullptr) {
  doc.version = v;
  auto written = write_dwg_document(doc, summary);
  if (auto* e = std::get_if<CadError>(&written)) {
    ADD_FAILURE() << dwg_version_code(v) << ": " << format_error(*e);
    return std::nullopt;
  }
  DwgReader reader;
  reader.data = std::get<std::vector<std::uint8_t>>(written);
  auto back = read_dwg_document(reader);
  auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&back);
  if (!done) {
    ADD_FAILURE() << dwg_version_code(v) << ": not read back";
    return std::nullopt;
  }
  EXPECT_EQ(done->second.records_failed, 0u) << dwg_version_code(v);
  EXPECT_EQ(done->second.checksum_failures, 0u) << dwg_version_code(v);
  return std::move(done->first);
}

// A new empty dictionary under the drawing's root dictionary (its first dictionary
// without an owner), entered there under `key`; none when the drawing has no root.
// The drawing's root dictionary: its first dictionary without an owner.
inline Handle root_dictionary(const CadDocument& doc) {
  Handle root = kNoHandle;
  for (const auto& [h, o] : doc.objects()) {
    const auto* d = o.get_if<Dictionary>();
    if (d != nullptr && d->owner_handle == kNoHandle && (root == kNoHandle || h < root)) root = h;
  }
  return root;
}

inline std::optional<Handle> add_test_dictionary(CadDocument& doc, const std::string& key) {
  const Handle root = root_dictionary(doc);
  if (root == kNoHandle) return std::nullopt;
  Dictionary own;
  own.handle = doc.allocate_handle();
  own.owner_handle = root;
  doc.set_object(own.handle, CadObject(own));
  doc.object_mut(root)->get_if<Dictionary>()->entries.emplace_back(key, own.handle);
  return own.handle;
}

// The versions the DWG writer writes.
inline constexpr DwgVersion kWrittenVersions[] = {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021,
                                                  DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032};

// The entity added to the drawing and listed by its model space (made when missing).
inline void add_to_model_space(CadDocument& doc, Entity e) {
  BlockRecord model;
  if (const BlockRecord* m = doc.block_records.get("*Model_Space")) {
    model = *m;
  } else {
    model.name = "*Model_Space";
  }
  model.entity_handles.push_back(e.common().handle);
  doc.block_records.insert(model);
  doc.add_entity(std::move(e));
}

// A drawing of one line (handle 40) in model space.
inline CadDocument one_line() {
  CadDocument doc;
  Line line;
  line.common.handle = 0x40;
  add_to_model_space(doc, Entity(line));
  return doc;
}

// A table content of one cell holding a text value content and one custom data item,
// "k" with the whole number 7.
inline TableContentData one_cell_with_values(const std::string& text) {
  TableContentData content;
  content.columns.resize(1);
  content.rows.resize(1);
  TableCell& cell = content.rows[0].cells.emplace_back();
  TableCustomData item;
  item.name = "k";
  item.value.value_type = CellValueType::Long;
  item.value.numeric_value = 7;
  cell.custom_data_items.push_back(item);
  CellContent& c = cell.contents.emplace_back();
  c.content_type = CellContentType::Value;
  c.value.value_type = CellValueType::String;
  c.value.text = text;
  return content;
}

// An object as a DWG read keeps it: its owner's pair, then the body pairs.
inline UnknownObject object_of_pairs(Handle h, Handle owner, const std::string& name,
                                     const std::vector<std::pair<std::int32_t, std::string>>& body) {
  UnknownObject u;
  u.handle = h;
  u.owner_handle = owner;
  u.dxf_name = name;
  u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{330, handle_hex(owner)}};
  u.raw_dxf_codes->insert(u.raw_dxf_codes->end(), body.begin(), body.end());
  return u;
}

// The body pairs of an object read back (from its first subclass marker on).
inline std::vector<std::pair<std::int32_t, std::string>> body_of(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  bool body = false;
  for (const auto& p : *u.raw_dxf_codes) {
    body = body || p.first == 100;
    if (body) out.push_back(p);
  }
  return out;
}

// A multileader context as a DWG read gives it back: a context without text or
// without block contents stores none of their fields, and those read as the reader's
// defaults; before R2010 (`r2010` false) it stores no top and bottom attachment.
inline MultiLeaderAnnotContext context_as_read(MultiLeaderAnnotContext c, bool r2010) {
  if (!c.has_text_contents) {
    c.text_normal = {};
    c.text_direction = {1, 0, 0};
    c.text_color = c.background_fill_color = Color::by_layer();
    c.text_attachment_point = TextAttachmentPoint::Center;
    c.background_scale_factor = 1.5;
  }
  if (!c.has_block_contents) {
    c.block_content_color = Color::by_block();
    c.transform_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  }
  if (!r2010) c.text_top_attachment = c.text_bottom_attachment = TextAttachment::CenterOfText;
  return c;
}

// The record `w` holds, its data size in bits (`data_bits`) written at `size_at`,
// framed: its size in front and a CRC (not set) behind.
inline std::vector<std::uint8_t> framed_record(BitWriter& w, std::uint64_t size_at, std::uint64_t data_bits,
                                               DwgVersion v) {
  const std::uint64_t end = w.position_in_bits();
  w.set_position_in_bits(size_at);
  w.write_raw_long(static_cast<std::uint32_t>(data_bits));
  w.set_position_in_bits(end);
  std::vector<std::uint8_t> record = w.take();
  BitWriter framed(v);
  framed.write_modular_short(record.size());
  framed.write_bytes(record.data(), record.size());
  framed.write_raw_short(0);  // CRC, not checked here
  return framed.take();
}

// A new drawing whose class table holds the one class `dxf_name` (`cpp_name`) under
// class number 500.
inline CadDocument drawing_with_class_500(const std::string& dxf_name, const std::string& cpp_name) {
  CadDocument doc = new_default_document();
  ClassDefinition c = ClassDefinition::make(dxf_name, cpp_name);
  c.class_number = 500;
  doc.classes = ClassTable{};
  doc.classes.add(c);
  return doc;
}

// The framed R2000 record of an object of `type` (a fixed type or a class number)
// under `handle`, owned by `owner`: `data` writes its data after the common part
// (with `reactors`), `handles` its handles after owner, reactors and extension
// dictionary (0x5A when `xdictionary` is set). Its CRC is not set.
inline std::vector<std::uint8_t> r2000_object_record(std::uint16_t type, Handle handle, Handle owner,
                                                     const std::vector<Handle>& reactors, bool xdictionary,
                                                     const std::function<void(BitWriter&)>& data,
                                                     const std::function<void(BitWriter&)>& handles) {
  BitWriter w(DwgVersion::AC1015);
  w.write_object_type(type);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);
  w.write_handle(0, handle);
  w.write_bit_short(0);  // no extended data
  w.write_bit_long(static_cast<std::int32_t>(reactors.size()));
  data(w);
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(4, owner);
  for (Handle r : reactors) w.write_handle(4, r);
  w.write_handle(3, xdictionary ? 0x5A : 0);
  handles(w);
  return framed_record(w, size_at, data_bits, DwgVersion::AC1015);
}

// A drawing of the one class `dxf_name` (`cpp_name`) under number 500, with one R2000
// object of it at 0x2A owned by 0x0C, its data written by `data`, read through the
// object builder into `doc`, its notifications into `log`.
inline BuildOutcome read_class_500_object(const std::string& dxf_name, const std::string& cpp_name,
                                          const std::function<void(BitWriter&)>& data, CadDocument& doc,
                                          NotificationLog& log) {
  doc = drawing_with_class_500(dxf_name, cpp_name);
  return build_document(r2000_object_record(500, 0x2A, 0x0C, {}, false, data, [](BitWriter&) {}),
                        {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
}

// Whether the log holds a notification that starts with `start`.
inline bool log_tells(const NotificationLog& log, std::string_view start) {
  for (const auto& n : log.entries()) {
    if (n.message.starts_with(start)) return true;
  }
  return false;
}

// The type and common data of an R2000 entity record at `handle`, owned by `owner`
// (in model space when none), with its previous and next entity when `links` names
// them; the data size in bits is left for framed_record at the position returned.
inline std::uint64_t write_r2000_entity_head(BitWriter& w, Handle handle, Handle owner, std::uint16_t type,
                                             bool links) {
  w.write_object_type(type);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);  // the data size in bits, set below
  w.write_handle(0, handle);
  w.write_bit_short(0);  // no extended data
  w.write_bit(false);    // no graphic data
  w.write_2bits(owner != kNoHandle ? 0 : 2);  // owned, or in model space
  w.write_bit_long(0);   // reactors
  w.write_bit(!links);   // no links
  w.write_bit_short(7);
  w.write_bit_double(1.0);
  w.write_2bits(0);
  w.write_2bits(0);
  w.write_bit_short(0);
  w.write_byte(29);
  return size_at;
}

// The framed R2000 record of an entity of `type` at `handle` with its body written by
// `body`, its handles (the owner when `owner` is set, else in model space; no reactors,
// no extension dictionary, layer 0x10) after it, then `more_handles` (code 5 each); its
// CRC is not set. With `links` (previous, next) the record names its neighbours in its
// block's chain; without, it names none.
inline std::vector<std::uint8_t> r2000_entity_record_at(Handle handle, Handle owner, std::uint16_t type,
                                                        const std::function<void(BitWriter&)>& body,
                                                        const std::vector<Handle>& more_handles = {},
                                                        std::optional<std::pair<Handle, Handle>> links = {}) {
  const DwgVersion v = DwgVersion::AC1015;
  BitWriter w(v);
  const std::uint64_t size_at = write_r2000_entity_head(w, handle, owner, type, links.has_value());
  body(w);
  const std::uint64_t data_bits = w.position_in_bits();
  if (owner != kNoHandle) w.write_handle(4, owner);
  w.write_handle(3, 0);     // extension dictionary
  if (links) {
    w.write_handle(4, links->first);
    w.write_handle(4, links->second);
  }
  w.write_handle(5, 0x10);  // layer
  for (const Handle h : more_handles) w.write_handle(5, h);
  return framed_record(w, size_at, data_bits, v);
}

// The common data of an R13 or R14 entity of `type` at 0x2A in model space (line type
// by layer, no links) up to its body, with that many reactors; gives where the data
// size stands: before R2000 after the graphics bit.
inline std::uint64_t write_r14_entity_head(BitWriter& w, std::uint16_t type, std::int32_t reactors = 0) {
  w.write_object_type(type);
  w.write_handle(0, Handle{0x2A});
  w.write_bit_short(0);  // no extended data
  w.write_bit(false);    // no graphic data
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);
  w.write_2bits(2);       // in model space
  w.write_bit_long(reactors);
  w.write_bit(true);      // line type by layer
  w.write_bit(true);      // no links
  w.write_bit_short(7);   // colour
  w.write_bit_double(1.0);
  w.write_bit_short(0);   // visible
  return size_at;
}

// The framed R13 or R14 record of an entity of `type` at 0x2A in model space: that
// common data, its body, then its handles (no extension dictionary, layer 0x10) and
// `more_handles`.
inline std::vector<std::uint8_t> r14_entity_record(DwgVersion v, std::uint16_t type,
                                                   const std::function<void(BitWriter&)>& body,
                                                   const std::vector<Handle>& more_handles) {
  BitWriter w(v);
  const std::uint64_t size_at = write_r14_entity_head(w, type);
  body(w);
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(3, 0);     // extension dictionary
  w.write_handle(5, 0x10);  // layer
  for (const Handle h : more_handles) w.write_handle(5, h);
  return framed_record(w, size_at, data_bits, v);
}

// The R2000 text body of a text, attribute or definition at (x, y) of that height and
// value, every optional field left out (data flags 0xFF): no elevation, alignment
// point, angles, width, generation or alignments.
inline void write_r2000_plain_text_body(BitWriter& w, Vector2 at, double height, std::string_view value) {
  w.write_byte(0xFF);
  w.write_2raw_double(at);
  w.write_extrusion({0, 0, 1});
  w.write_thickness(0.0);
  w.write_raw_double(height);
  w.write_text(value);
}

// That record at handle 0x2A in model space.
inline std::vector<std::uint8_t> r2000_entity_record(std::uint16_t type, const std::function<void(BitWriter&)>& body,
                                                     const std::vector<Handle>& more_handles = {}) {
  return r2000_entity_record_at(Handle{0x2A}, kNoHandle, type, body, more_handles);
}

// That record read by the builder into a new drawing; none when it decodes nothing.
inline std::optional<CadDocument> r2000_entity_drawing(std::uint16_t type,
                                                       const std::function<void(BitWriter&)>& body,
                                                       const std::vector<Handle>& more_handles = {}) {
  CadDocument doc = new_default_document();
  NotificationLog log;
  const auto outcome = build_document(r2000_entity_record(type, body, more_handles), {{Handle{0x2A}, 0}},
                                      DwgVersion::AC1015, 0, {},
                                      doc, log);
  if (outcome.decoded == 0 || doc.entity(Handle{0x2A}) == nullptr) return std::nullopt;
  return doc;
}

// Framed R2000 records, each at its handle, one after the other in the object data,
// read by the builder into a new drawing.
inline CadDocument r2000_records_drawing(const std::vector<std::pair<Handle, std::vector<std::uint8_t>>>& records) {
  std::vector<std::uint8_t> bytes;
  std::map<Handle, std::int64_t> map;
  for (const auto& [h, record] : records) {
    map.emplace(h, static_cast<std::int64_t>(bytes.size()));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  CadDocument doc = new_default_document();
  NotificationLog log;
  build_document(bytes, map, DwgVersion::AC1015, 0, {}, doc, log);
  return doc;
}

// The table geometry of a drawing as the pairs of its DXF body, from its subclass
// marker on, whether the drawing holds it as a record (a DXF read) or as the pairs the
// DWG reader keeps; empty when it holds none.
inline std::vector<std::pair<std::int32_t, std::string>> table_geometry_body(const CadDocument& d) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  for (const auto& [h, o] : d.objects()) {
    std::optional<Auxiliary> a;
    if (const auto* u = o.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "TABLEGEOMETRY" && u->raw_dxf_codes)
      a = io::dxf::auxiliary_of_pairs(AuxiliaryKind::TableGeometry, *u->raw_dxf_codes);
    if (const auto* r = o.get_if<Auxiliary>(); r != nullptr && r->kind == AuxiliaryKind::TableGeometry) a = *r;
    const auto* g = a ? std::get_if<TableGeometryData>(&a->data) : nullptr;
    if (g == nullptr) continue;
    pairs.clear();
    auto real = [&](std::int32_t code, double v) { pairs.emplace_back(code, dxf_real_text(v)); };
    auto integer = [&](std::int32_t code, std::int64_t v) { pairs.emplace_back(code, std::to_string(v)); };
    auto point = [&](std::int32_t code, const Vector3& p) { real(code, p.x), real(code + 10, p.y), real(code + 20, p.z); };
    pairs.emplace_back(100, "AcDbTableGeometry");
    integer(90, g->row_count);
    integer(91, g->column_count);
    integer(92, static_cast<std::int64_t>(g->cells.size()));
    for (const TableGeometryCell& c : g->cells) {
      integer(93, c.flags);
      real(40, c.width);
      real(41, c.height);
      pairs.emplace_back(330, handle_hex(c.geometry_handle));
      integer(94, static_cast<std::int64_t>(c.contents.size()));
      for (const CellContentGeometry& k : c.contents) {
        point(10, k.distance_to_top_left);
        point(11, k.distance_to_center);
        real(43, k.width), real(44, k.height), real(45, k.outer_width), real(46, k.outer_height);
        integer(95, k.flags);
      }
    }
  }
  return pairs;
}

}  // namespace dwgforge::io::dwg::testing
