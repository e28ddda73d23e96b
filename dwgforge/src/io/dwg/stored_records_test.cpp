#include "io/dwg/stored_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/dwg/bit_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/dictionary.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Made {
  Handle owner = 0x0C;
  std::vector<Handle> reactors;
  std::vector<Handle> references;  // after the head's handles
  bool entity = false;  // the head of an AC1018 entity in model space, on layer 0x10
  // The object's own data; none: one long.
  std::function<void(BitWriter&)> body;
};

// An object record of class number `type` as a file of `v` (AC1015 on) stores it: no
// extended data, no extension dictionary, one long of its own data. An entity's (of
// AC1018 only) has no graphics, ByLayer colour and line type and no reactors instead.
RawRecord made_record(DwgVersion v, std::uint16_t type, Handle handle, const Made& m) {
  BitWriter main(v);
  main.write_handle(0, handle);
  main.write_bit_short(0);  // no extended data
  if (m.entity) {
    main.write_bit(false);        // no graphic data
    main.write_2bits(2);          // model space
    main.write_bit_long(0);       // reactors
    main.write_bit(true);         // no extension dictionary
    main.write_bit_short(0x100);  // ByLayer
    main.write_bit_double(1.0);
    main.write_2bits(0);  // line type ByLayer
    main.write_2bits(0);  // plot style ByLayer
    main.write_bit_short(0);
    main.write_byte(29);
  } else {
    main.write_bit_long(static_cast<std::int32_t>(m.reactors.size()));
    if (v >= DwgVersion::AC1018) main.write_bit(true);  // no extension dictionary
    if (v >= DwgVersion::AC1027) main.write_bit(false);
  }
  if (m.body) {
    m.body(main);
  } else {
    main.write_bit_long(7);
  }
  // From R2007 the data end with the string stream's flag: none here.
  if (v >= DwgVersion::AC1021) main.write_bit(false);
  const std::uint64_t main_bits = main.position_in_bits();
  BitWriter handles(v);
  if (m.entity) {
    handles.write_handle(5, 0x10);
  } else {
    handles.write_handle(4, m.owner);
  }
  for (Handle h : m.reactors) handles.write_handle(4, h);
  if (v < DwgVersion::AC1018 && !m.entity) handles.write_handle(3, 0);
  for (Handle h : m.references) handles.write_handle(5, h);
  const std::uint64_t handle_bits = handles.position_in_bits();
  BitWriter w(v);
  w.write_object_type(type);
  const std::uint64_t type_bits = w.position_in_bits();
  const bool sized = v >= DwgVersion::AC1015 && v < DwgVersion::AC1024;
  if (sized) w.write_raw_long(static_cast<std::uint32_t>(type_bits + 32 + main_bits));
  w.append_bits(main.bytes(), main_bits);
  w.append_bits(handles.bytes(), handle_bits);
  RawRecord raw;
  raw.data = w.take();
  raw.handle_bits = raw.data.size() * 8 - (sized ? type_bits + 32 : type_bits) - main_bits;
  raw.version = v;
  return raw;
}

// The head of a record reads back as made, for the layouts before and after the
// record kept its handle-stream size outside; a new class number takes the type's
// place and nothing else moves, unless it needs more bits; every cut-short copy of
// the bytes is refused or read within them.
TEST(StoredRecords, HeadsReadAndTypesChangeInPlace) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    Made m;
    m.reactors = {0x0C};
    m.references = {0x40, 0, 0x41};
    const RawRecord raw = made_record(v, 510, 0x70, m);
    std::string failure;
    const auto head = read_stored_record_head(raw, failure);
    ASSERT_TRUE(head) << failure;
    EXPECT_EQ(head->type, 510);
    EXPECT_EQ(head->handle, 0x70u);
    EXPECT_EQ(head->owner, 0x0Cu);
    EXPECT_EQ(head->reactors, std::vector<Handle>{0x0C});
    EXPECT_FALSE(head->xdictionary);
    EXPECT_EQ(head->references, (std::vector<Handle>{0x40, 0x41}));

    const auto retyped = retyped_stored_record(raw, 523);
    ASSERT_TRUE(retyped);
    RawRecord again = raw;
    again.data = *retyped;
    const auto head2 = read_stored_record_head(again, failure);
    ASSERT_TRUE(head2);
    EXPECT_EQ(head2->type, 523);
    EXPECT_EQ(head2->references, head->references);
    EXPECT_EQ(retyped_stored_record(again, 510), raw.data);
    // From AC1024 a number past 751 takes 18 bits, not 10.
    EXPECT_EQ(retyped_stored_record(raw, 800).has_value(), v < DwgVersion::AC1024);

    for (std::size_t n = 0; n < raw.data.size(); ++n) {
      RawRecord cut = raw;
      cut.data.resize(n);
      cut.handle_bits = std::min<std::uint64_t>(raw.handle_bits, n * 8);
      (void)read_stored_record_head(cut, failure);
    }
    RawRecord huge = raw;
    huge.handle_bits = raw.data.size() * 8 + 1;
    if (v >= DwgVersion::AC1024) EXPECT_FALSE(read_stored_record_head(huge, failure));
  }
}

// The drawing `doc` built from the one record `raw` (at 0x70) of a file of `v`, framed
// as the file frames it: its size, from AC1024 its handle bits, then a CRC (not set).
BuildOutcome build_one_record(const RawRecord& raw, DwgVersion v, CadDocument& doc, NotificationLog& log) {
  BitWriter framed(v);
  framed.write_modular_short(raw.data.size());
  if (v >= DwgVersion::AC1024) framed.write_modular_char(raw.handle_bits);
  framed.write_bytes(raw.data.data(), raw.data.size());
  framed.write_raw_short(0);
  return build_document(framed.take(), {{Handle{0x70}, 0}}, v, 0, io::dxf::code_page::CodePage{}, doc, log);
}

void add_class(CadDocument& doc, const char* name, std::int16_t number, bool entity) {
  ClassDefinition c = ClassDefinition::make(name, "TchRecord");
  c.class_number = number;
  if (entity) c.item_class_id = kEntityClassId;
  doc.classes.add(c);
}

// A drawing with one line and one object of a class no reader knows, under the root
// dictionary.
CadDocument drawing_with_stored_object(DwgVersion v, const Made& m) {
  CadDocument doc = testing::one_line();
  doc.header.named_objects_dictionary_handle = 0x0C;
  Dictionary root;
  root.handle = 0x0C;
  root.entries = {{"WIDGETS", 0x70}};
  doc.set_object(root.handle, CadObject(root));
  add_class(doc, "TCH_WIDGET", 510, false);
  std::string failure;
  std::optional<UnknownObject> u =
      unknown_object_of_record(std::make_shared<RawRecord>(made_record(v, 510, 0x70, m)), doc.classes, failure);
  EXPECT_TRUE(u) << failure;
  if (u) doc.set_object(0x70, CadObject(*u));
  return doc;
}

// An object whose class names no reader, whose class the drawing does not list, or
// whose reader declines its data (a line style component of no known type, a context
// of a class no context layout has) is kept as an unknown object of its stored
// record, named as its class is spelled; a class name in any letter case reaches its
// reader. A context of a class no layout takes names its annotation scale by the
// first reference after its head.
TEST(StoredRecords, ObjectsNoReaderTakesAreKeptAsStoredRecords) {
  const auto ls_component_of_no_type = [](BitWriter& w) {
    w.write_text("");
    w.write_bit_long(0);
    w.write_bit_long(9999);  // no component has this type
  };
  // The base context class: its head (version, default flag) and data of a layout no
  // reader knows, which only the stored record keeps.
  const auto context_head_and_more = [](BitWriter& w) {
    w.write_bit_short(4);
    w.write_bit(true);
    w.write_bit_long(77);
    w.write_bit_double(2.5);
  };
  const auto ls_definition = [](BitWriter& w) {
    w.write_text("");
    w.write_bit_long(0);
    w.write_bit_long(0);
    for (int i = 0; i < 16; ++i) w.write_byte(0);
    w.write_bit(false);
    w.write_bit_double(0.0);
    w.write_bit_double(0.0);
    w.write_bit_long(0);
    for (int i = 0; i < 4; ++i) w.write_bit(false);
  };
  struct Case {
    const char* class_name;  // null: the drawing lists no class 517
    std::function<void(BitWriter&)> body;
    const char* unknown_name;  // null: read by its reader
    Handle scale;              // the context scale registered for it; 0: none
  } cases[] = {
      {"TCH_WIDGET", nullptr, "TCH_WIDGET", 0},
      {nullptr, nullptr, "DWG_OBJ_517", 0},
      {"ACDB_FOOOBJECTCONTEXTDATA_CLASS", nullptr, "ACDB_FOOOBJECTCONTEXTDATA_CLASS", 0x40},
      {"acdb_fooobjectcontextdata_class", nullptr, "acdb_fooobjectcontextdata_class", 0x40},
      {"ACDB_BARCONTEXTDATA_CLASS", nullptr, "ACDB_BARCONTEXTDATA_CLASS", 0},
      {"ACDB_OBJECTCONTEXTDATA_CLASS", context_head_and_more, "ACDB_OBJECTCONTEXTDATA_CLASS", 0x40},
      {"LsSymbolComponent", ls_component_of_no_type, "LsSymbolComponent", 0},
      {"lsdefinition", ls_definition, nullptr, 0},
  };
  const DwgVersion v = DwgVersion::AC1018;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name != nullptr ? c.class_name : "no class");
    CadDocument doc;
    if (c.class_name != nullptr) add_class(doc, c.class_name, 517, false);
    Made m;
    m.body = c.body;
    m.references = {0x40};
    const RawRecord raw = made_record(v, 517, 0x70, m);
    NotificationLog log;
    const BuildOutcome out = build_one_record(raw, v, doc, log);
    EXPECT_EQ(out.failed, 0u);
    const CadObject* o = doc.object(0x70);
    ASSERT_NE(o, nullptr);
    const auto* u = o->get_if<UnknownObject>();
    if (c.unknown_name == nullptr) {
      EXPECT_EQ(u, nullptr);
      continue;
    }
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->dxf_name, c.unknown_name);
    EXPECT_EQ(u->owner_handle, 0x0Cu);
    ASSERT_TRUE(u->stored_record);
    EXPECT_EQ(u->stored_record->data, raw.data);
    const auto scale = doc.context_data_scales.find(0x70);
    EXPECT_EQ(scale != doc.context_data_scales.end() ? scale->second : kNoHandle, c.scale);
  }
}

// A solid-history body node of R2010 whose modeler text names a block larger than the
// record holds stays in the drawing as its stored record, and the load log says why.
TEST(StoredRecords, BodyNodeWhoseModelerTextDoesNotReadIsKeptAsStored) {
  const DwgVersion v = DwgVersion::AC1024;
  CadDocument doc;
  add_class(doc, "ACSH_BREP_CLASS", 517, false);
  Made m;
  m.references = {0};  // the node's material
  m.body = [](BitWriter& w) {
    for (std::int32_t n : {3, 25, 104}) w.write_bit_long(n);  // parent id, major, minor
    w.write_bit_short(0);                                      // no value
    w.write_bit_long(17);                                      // node id
    w.write_bit_long(33);
    w.write_bit_long(7);
    for (int i = 0; i < 16; ++i) w.write_bit_double(i % 5 == 0 ? 1.0 : 0.0);
    w.write_bit_short(0);  // colour: index, value, no names
    w.write_bit_long(0);
    w.write_byte(0);
    w.write_bit_long(2);     // step id
    w.write_bit(false);      // modeler data follow
    w.write_bit(false);
    w.write_bit_short(1);    // SAT text in blocks
    w.write_bit_long(100000);  // a block far larger than the record
    w.write_byte(0x41);
  };
  const RawRecord raw = made_record(v, 517, 0x70, m);
  NotificationLog log;
  EXPECT_EQ(build_one_record(raw, v, doc, log).failed, 0u);
  const CadObject* o = doc.object(0x70);
  const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "ACSH_BREP_CLASS");
  ASSERT_TRUE(u->stored_record);
  EXPECT_EQ(u->stored_record->data, raw.data);
  EXPECT_TRUE(testing::log_tells(log, "Solid-history body node 70"));
}

// The writer sends a stored record back into a file of its own version, under the
// class number the file gives its class; into another version it refuses the write;
// when it names a record the file does not hold, it is left out with the reason, and
// the dictionary that listed it lists it no more.
TEST(StoredRecords, WrittenBackIntoTheirOwnVersionOnly) {
  struct Case {
    DwgVersion read, written;
    std::vector<Handle> references;
    const char* reason;  // empty: written
  };
  const Case cases[] = {
      {DwgVersion::AC1018, DwgVersion::AC1018, {0x40}, ""},
      {DwgVersion::AC1032, DwgVersion::AC1032, {0x40, 0x0C}, ""},
      {DwgVersion::AC1015, DwgVersion::AC1015, {}, ""},
      {DwgVersion::AC1032, DwgVersion::AC1032, {0x99}, "names 99, which the written file does not hold"},
  };
  // A record of another version, or any into an R12 file, refuses the whole write.
  for (const auto& [read, written] : {std::pair{DwgVersion::AC1018, DwgVersion::AC1032},
                                      std::pair{DwgVersion::AC1015, DwgVersion::AC1018},
                                      std::pair{DwgVersion::AC1018, DwgVersion::AC1009}}) {
    CadDocument doc = drawing_with_stored_object(read, Made{});
    doc.version = written;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 1u) << dwg_version_code(written);
    EXPECT_EQ(std::get<CadError>(out).kind, CadErrorKind::NotImplemented);
    EXPECT_EQ(std::get<CadError>(out).text, "Cannot encode custom object TCH_WIDGET at handle 70 as DWG " +
                                                std::string(dwg_version_code(written)) +
                                                ": compatible raw DWG data is required");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(dwg_version_code(c.read)) + " as " + std::string(dwg_version_code(c.written)));
    Made m;
    m.references = c.references;
    CadDocument doc = drawing_with_stored_object(c.read, m);
    doc.version = c.written;
    DwgWriteSummary summary;
    auto out = write_dwg_document(doc, &summary);
    ASSERT_EQ(out.index(), 0u);
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u) << std::get<CadError>(read).text;
    const auto& [back, read_summary] = std::get<0>(read);
    EXPECT_EQ(read_summary.checksum_failures, 0u);
    EXPECT_EQ(read_summary.records_failed, 0u);
    const CadObject* root = back.object(0x0C);
    ASSERT_NE(root, nullptr);
    const Dictionary* d = root->get_if<Dictionary>();
    ASSERT_NE(d, nullptr);
    const bool listed = std::any_of(d->entries.begin(), d->entries.end(), [](const auto& e) { return e.second == 0x70; });
    const CadObject* o = back.object(0x70);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(summary.left_out.empty());
      ASSERT_NE(o, nullptr);
      const auto* u = o->get_if<UnknownObject>();
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->dxf_name, "TCH_WIDGET");
      EXPECT_EQ(u->owner_handle, 0x0Cu);
      ASSERT_TRUE(u->stored_record);
      const ClassDefinition* written = back.classes.get_by_name("TCH_WIDGET");
      ASSERT_NE(written, nullptr);
      if (c.written >= DwgVersion::AC1018) EXPECT_GT(written->instance_count, 0);  // counted from AC1018
      // Byte for byte the record read, but for the class number.
      const auto* before = doc.object(0x70)->get_if<UnknownObject>();
      EXPECT_EQ(retyped_stored_record(*u->stored_record, 510), before->stored_record->data);
      EXPECT_TRUE(listed);
    } else {
      EXPECT_EQ(o, nullptr);
      ASSERT_EQ(summary.left_out.size(), 1u);
      EXPECT_EQ(summary.left_out[0].handle, 0x70u);
      EXPECT_EQ(summary.left_out[0].kind, "TCH_WIDGET");
      EXPECT_NE(summary.left_out[0].reason.find(c.reason), std::string::npos) << summary.left_out[0].reason;
      EXPECT_FALSE(listed);
    }
  }
}

// An entity kept as its stored record goes into a file of its own version only; one
// whose record names a record the file does not hold is left out, with the reason.
TEST(StoredRecords, EntitiesNamingMissingRecordsAreLeftOut) {
  CadDocument doc = testing::one_line();
  add_class(doc, "TCH_THING", 511, true);
  UnknownEntity u;
  u.common.handle = 0x41;
  u.common.xdictionary_handle = 0x99;
  u.dxf_name = "TCH_THING";
  u.dwg_type_code = 511;
  const RawRecord raw = made_record(DwgVersion::AC1018, 511, 0x41, Made{});
  u.raw_dwg_data = raw.data;
  u.dwg_handle_bits = static_cast<std::int64_t>(raw.handle_bits);
  u.dwg_source_version = raw.version;
  doc.add_entity(Entity(u));
  BlockRecord model = *doc.block_records.get("*Model_Space");
  model.entity_handles.push_back(0x41);
  doc.block_records.insert(model);
  doc.version = DwgVersion::AC1018;
  DwgWriteSummary summary;
  ASSERT_EQ(write_dwg_document(doc, &summary).index(), 0u);
  ASSERT_EQ(summary.left_out.size(), 1u);
  EXPECT_TRUE(summary.left_out[0].entity);
  EXPECT_EQ(summary.left_out[0].handle, 0x41u);
  EXPECT_EQ(summary.left_out[0].reason, "its stored record names 99, which the written file does not hold");
  doc.version = DwgVersion::AC1032;
  const auto other = write_dwg_document(doc);
  ASSERT_EQ(other.index(), 1u);
  EXPECT_NE(std::get<CadError>(other).text.find("compatible raw DWG data is required"), std::string::npos);
}

// A record of type 9, a fixed code no reader takes, is an entity named by its code
// that keeps its record's bytes: read from an R2000 file, and written back byte for
// byte under its own code (no class) into a file of its version.
TEST(StoredRecords, EntityOfAFixedCodeNoReaderTakesKeepsItsBytes) {
  const Bytes record = testing::r2000_entity_record(9, [](BitWriter& w) { w.write_bit_long(7); });
  const std::optional<CadDocument> read = testing::r2000_entity_drawing(9, [](BitWriter& w) { w.write_bit_long(7); });
  ASSERT_TRUE(read);
  const auto* kept = read->entity(0x2A)->get_if<UnknownEntity>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->dxf_name, "DWG_TYPE_9");
  ASSERT_TRUE(kept->raw_dwg_data);
  // The record between its size (a modular short, two bytes) and its CRC.
  EXPECT_EQ(*kept->raw_dwg_data, Bytes(record.begin() + 2, record.end() - 2));

  CadDocument doc = testing::one_line();
  UnknownEntity u;
  u.common.handle = 0x41;
  u.dxf_name = "DWG_TYPE_9";
  u.dwg_type_code = 9;
  Made m;
  m.entity = true;
  const RawRecord raw = made_record(DwgVersion::AC1018, 9, 0x41, m);
  u.raw_dwg_data = raw.data;
  u.dwg_handle_bits = static_cast<std::int64_t>(raw.handle_bits);
  u.dwg_source_version = raw.version;
  testing::add_to_model_space(doc, Entity(u));
  const std::optional<CadDocument> back = testing::dwg_written_and_read_checked(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  const Entity* e = back->entity(0x41);
  ASSERT_NE(e, nullptr);
  const auto* again = e->get_if<UnknownEntity>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dxf_name, "DWG_TYPE_9");
  ASSERT_TRUE(again->raw_dwg_data);
  EXPECT_EQ(*again->raw_dwg_data, raw.data);
  EXPECT_EQ(back->classes.get_by_name("DWG_TYPE_9"), nullptr);
  // Another version has no use for the record: the write is refused, as for a class's.
  doc.version = DwgVersion::AC1032;
  const auto other = write_dwg_document(doc);
  ASSERT_EQ(other.index(), 1u);
  EXPECT_NE(std::get<CadError>(other).text.find("compatible raw DWG data is required"), std::string::npos);
}

// An entity of a kind the DXF reader does not know holds no DWG record: from R2000 on
// it is left out and named, the rest written; only the R12 file refuses it, as every
// custom entity.
TEST(StoredRecords, EntitiesReadFromDxfWithoutARecordAreLeftOut) {
  CadDocument doc = testing::one_line();
  UnknownEntity u;
  u.common.handle = 0x85;
  u.dxf_name = "ENDBLK";
  testing::add_to_model_space(doc, Entity(u));
  UnknownEntity paired;
  paired.common.handle = 0x86;
  paired.dxf_name = "ACME_THING";
  paired.raw_dxf_codes = std::vector<DxfCodePair>{{10, "1.0"}};
  testing::add_to_model_space(doc, Entity(paired));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    doc.version = v;
    DwgWriteSummary summary;
    auto out = write_dwg_document(doc, &summary);
    ASSERT_EQ(out.index(), 0u) << std::get<CadError>(out).text;
    ASSERT_EQ(summary.left_out.size(), 2u);
    EXPECT_TRUE(summary.left_out[0].entity);
    EXPECT_EQ(summary.left_out[0].kind, "ENDBLK");
    EXPECT_EQ(summary.left_out[0].handle, 0x85u);
    EXPECT_EQ(summary.left_out[1].kind, "ACME_THING");
    EXPECT_EQ(summary.left_out[1].handle, 0x86u);
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u);
    const CadDocument& back = std::get<0>(read).first;
    ASSERT_NE(back.entity(0x40), nullptr);
    EXPECT_NE(back.entity(0x40)->get_if<Line>(), nullptr);
    EXPECT_EQ(back.entity(0x85), nullptr);
    EXPECT_EQ(back.entity(0x86), nullptr);
  }
  doc.version = DwgVersion::AC1009;
  const auto r12 = write_dwg_document(doc);
  ASSERT_EQ(r12.index(), 1u);
  EXPECT_EQ(std::get<CadError>(r12).text,
            "Cannot encode custom entity ENDBLK at handle 85 as DWG AC1009: compatible raw DWG data is required");
}

// A DXF file has no form for a stored record: the object is not written, nor (for a
// drawing read from DWG) the entry naming it; its class row stays, with no instances.
TEST(StoredRecords, NotWrittenToDxf) {
  CadDocument doc = drawing_with_stored_object(DwgVersion::AC1032, Made{});
  doc.version = DwgVersion::AC1032;
  io::dxf::DxfWriteOptions options;
  options.leave_out_unwritten = true;
  auto out = io::dxf::write_dxf_bytes(doc, options);
  ASSERT_EQ(out.index(), 0u);
  const std::string& text = std::get<std::string>(out);
  EXPECT_EQ(text.find("  0\r\nTCH_WIDGET\r\n"), std::string::npos);
  EXPECT_NE(text.find("  1\r\nTCH_WIDGET\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nWIDGETS\r\n"), std::string::npos);
}

// The drawings other programs wrote (shared/data/dwg): every object and entity of a
// class no reader knows (in libredwg's gh109_1.dwg the TCH_ entities and objects of an
// architectural add-on) comes back from a DWG of the drawing's own version with its
// class and its bytes, unless the writer names it as left out; the file passes the
// reader's checks.
TEST(StoredRecords, CorpusObjectsOfUnknownClassesSurviveDwgToDwg) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t kept = 0, kept_entities = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg" || file.file_size() > 4'000'000) continue;
    std::optional<CadDocument> doc = testing::read_dwg_file(file.path());
    if (!doc || !dwg_version_written(doc->version)) continue;
    std::map<Handle, std::string> stored;
    for (const auto& [h, o] : doc->objects()) {
      const auto* u = o.get_if<UnknownObject>();
      if (u != nullptr && u->stored_record) stored[h] = u->dxf_name;
    }
    std::map<Handle, std::string> entities;
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const auto* u = doc->entity_at(i).get_if<UnknownEntity>();
      if (u != nullptr && u->raw_dwg_data) entities[u->common.handle] = u->dxf_name;
    }
    if (stored.empty() && entities.empty()) continue;
    const std::string what = file.path().filename().string();
    DwgWriteSummary summary;
    auto out = write_dwg_document(*doc, &summary);
    if (const auto* e = std::get_if<CadError>(&out)) {
      // Only what the version cannot hold is refused.
      EXPECT_EQ(e->kind, CadErrorKind::NotImplemented) << what << ": " << format_error(*e);
      continue;
    }
    DwgReader reader;
    reader.data = std::get<Bytes>(out);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u) << what;
    const auto& [back, read_summary] = std::get<0>(read);
    EXPECT_EQ(read_summary.checksum_failures, 0u) << what;
    EXPECT_EQ(read_summary.records_failed, 0u) << what;
    std::map<Handle, std::string> left_out;
    for (const DwgLeftOut& l : summary.left_out) left_out[l.handle] = l.reason;
    for (const auto& [h, name] : stored) {
      const CadObject* o = back.object(h);
      const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      if (left_out.count(h) != 0) {
        EXPECT_EQ(u, nullptr) << what << " " << handle_hex(h);
        continue;
      }
      ASSERT_NE(u, nullptr) << what << " " << name << " " << handle_hex(h);
      EXPECT_EQ(u->dxf_name, name) << what;
      ASSERT_TRUE(u->stored_record);
      const auto* before = doc->object(h)->get_if<UnknownObject>();
      const ClassDefinition* c = doc->classes.get_by_name(name);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(retyped_stored_record(*u->stored_record, static_cast<std::uint16_t>(c->class_number)),
                before->stored_record->data)
          << what << " " << handle_hex(h);
      ++kept;
    }
    for (const auto& [h, name] : entities) {
      const Entity* e = back.entity(h);
      const auto* u = e != nullptr ? e->get_if<UnknownEntity>() : nullptr;
      ASSERT_NE(u, nullptr) << what << " " << name << " " << handle_hex(h);
      EXPECT_EQ(u->dxf_name, name) << what;
      const auto* before = doc->entity(h)->get_if<UnknownEntity>();
      const ClassDefinition* c = doc->classes.get_by_name(name);
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(u->raw_dwg_data && u->dwg_source_version);
      const RawRecord raw{*u->raw_dwg_data, static_cast<std::uint64_t>(u->dwg_handle_bits), *u->dwg_source_version};
      EXPECT_EQ(retyped_stored_record(raw, static_cast<std::uint16_t>(c->class_number)), *before->raw_dwg_data)
          << what << " " << handle_hex(h);
      ++kept_entities;
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(kept_entities, 0u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
