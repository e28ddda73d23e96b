#include "io/dwg/raw_round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/stored_records.h"
#include "objects/assoc_object.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

TEST(RawRoundTrip, ExclusionTokens) {
  struct Case {
    const char* value;
    std::vector<std::string> tokens;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {" entities ,   ,498", {"ENTITIES", "498"}},
      {"wipeoutvariables,\u00A0Tables\u3000,tables", {"WIPEOUTVARIABLES", "TABLES", "TABLES"}},
      {"objects,\xff", {}},  // not UTF-8: no tokens at all
  };
  for (const Case& c : cases) EXPECT_EQ(raw_exclusion_tokens(c.value), c.tokens) << (c.value ? c.value : "(unset)");
}

TEST(RawRoundTrip, CategoriesByTypeCode) {
  ClassTable classes;
  ClassDefinition entity = ClassDefinition::make("WIPEOUT", "AcDbWipeout");
  entity.class_number = 500;
  entity.item_class_id = kEntityClassId;
  classes.add(entity);
  ClassDefinition object = ClassDefinition::make("WIPEOUTVARIABLES", "AcDbWipeoutVariables");
  object.class_number = 501;
  classes.add(object);
  struct Case {
    std::int16_t type;
    const char* category;
  } cases[] = {{48, "TABLES"},   {71, "TABLES"},   {1, "ENTITIES"},  {41, "ENTITIES"}, {42, "OBJECTS"},
               {47, "ENTITIES"}, {74, "ENTITIES"}, {75, "OBJECTS"},  {498, "ENTITIES"}, {499, "OBJECTS"},
               {-1, "ENTITIES"}, {-28, "ENTITIES"}, {-29, "OBJECTS"}, {0, "OBJECTS"},    {500, "ENTITIES"},
               {501, "OBJECTS"}, {777, "OBJECTS"}};
  for (const Case& c : cases) EXPECT_EQ(raw_record_category(c.type, classes), c.category) << c.type;
}

TEST(RawRoundTrip, ExclusionsFollowTheOwnerLinks) {
  CadDocument doc;
  ClassDefinition wv = ClassDefinition::make("WIPEOUTVARIABLES", "AcDbWipeoutVariables");
  wv.class_number = 500;
  doc.classes.add(wv);
  auto raw = [](DwgVersion v) {
    auto r = std::make_shared<RawRecord>();
    r->data = {1, 2, 3};
    r->version = v;
    return std::shared_ptr<const RawRecord>(r);
  };
  doc.raw_records[0x20] = {15, raw(DwgVersion::AC1032)};   // polyline (ENTITIES)
  doc.raw_records[0x21] = {10, raw(DwgVersion::AC1032)};   // vertex it owns
  doc.raw_records[0x22] = {42, raw(DwgVersion::AC1032)};   // dictionary (OBJECTS)
  doc.raw_records[0x23] = {500, raw(DwgVersion::AC1032)};  // WIPEOUTVARIABLES
  doc.raw_records[0x24] = {42, raw(DwgVersion::AC1018)};   // another version: never named
  doc.raw_owners[0x21] = 0x20;
  struct Case {
    const char* exclude;
    std::unordered_set<Handle> excluded;
  } cases[] = {
      {"", {}},
      {"10", {0x20, 0x21}},  // the vertex, and through its link its polyline
      {"entities", {0x20, 0x21}},
      {"wipeoutvariables", {0x23}},
      {"objects", {0x22, 0x23}},
      {"42, 15", {0x20, 0x21, 0x22}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_excluded_handles(doc, DwgVersion::AC1032, raw_exclusion_tokens(c.exclude)), c.excluded) << c.exclude;
  }
}

TEST(RawRoundTrip, SummaryLine) {
  EXPECT_EQ(raw_summary_line({0, 0, 7}, {}), "[dwgforge raw-all] registered=0 excluded=0 version-skipped=7 exclude=[]\n");
  EXPECT_EQ(raw_summary_line({3, 2, 0}, {"ENTITIES", "A\"B"}),
            "[dwgforge raw-all] registered=3 excluded=2 version-skipped=0 exclude=[\"ENTITIES\", \"A\\\"B\"]\n");
  // Characters that do not print, and combining marks, are written as their code
  // points, as the debug form of a text list writes them; printable ones, the space
  // and single quotes as they are.
  struct Case {
    const char* token;
    const char* shown;
  };
  const Case cases[] = {
      {"E\xCC\x81", "\"E\\u{301}\""},            // a combining acute accent
      {"A\xC2\xA0" "B", "\"A\\u{a0}B\""},        // a no-break space inside the token
      {"A\xC2\xAD" "B", "\"A\\u{ad}B\""},        // a soft hyphen
      {"A\xC2\x85", "\"A\\u{85}\""},             // a C1 control
      {"\xE2\x80\x8B" "X", "\"\\u{200b}X\""},   // a zero-width space
      {"A\tB\x7F", "\"A\\tB\\u{7f}\""},
      {"\xC3\x89" "B\xC3\x88NE O'K", "\"\xC3\x89" "B\xC3\x88NE O'K\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_summary_line({0, 0, 0}, {c.token}),
              std::string("[dwgforge raw-all] registered=0 excluded=0 version-skipped=0 exclude=[") + c.shown + "]\n")
        << c.token;
  }
}

std::pair<CadDocument, DwgReadSummary> read_raw_bytes(const std::vector<std::uint8_t>& bytes) {
  DwgReader reader;
  reader.data = bytes;
  auto read = read_dwg_document(reader);
  if (auto* e = std::get_if<CadError>(&read)) ADD_FAILURE() << format_error(*e);
  return read.index() == 0 ? std::move(std::get<0>(read)) : std::pair<CadDocument, DwgReadSummary>{};
}

std::size_t model_entities(const CadDocument& doc) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const EntityKind k = doc.entity_at(i).kind();
    n += k != EntityKind::Block && k != EntityKind::BlockEnd;
  }
  return n;
}

// Without the mode, the associative objects of a drawing with dynamic blocks and
// constraints (data/dwg/SOURCES.md) go back into a file of its own version as the
// records read, under the written file's class numbers; one whose owner changed is
// encoded anew and names its new owner.
TEST(RawRoundTrip, UnchangedAssociativeObjectsGoBackAsRead) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/2018/Dynblocks.dwg");
  if (path.empty()) GTEST_SKIP() << "shared drawing not found";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  unsetenv(kRawAllVariable);
  CadDocument doc = read_raw_bytes(bytes).first;
  std::vector<Handle> assoc;
  for (const auto& [h, o] : doc.objects()) {
    const UnknownObject* u = o.get_if<UnknownObject>();
    if (u != nullptr && assoc_variant_for_name(u->dxf_name) && doc.raw_records.count(h) != 0) assoc.push_back(h);
  }
  ASSERT_GE(assoc.size(), 2u);
  std::sort(assoc.begin(), assoc.end());
  const Handle changed = assoc.front();
  const Handle new_owner = assoc.back();
  UnknownObject moved = *doc.object(changed)->get_if<UnknownObject>();
  moved.owner_handle = new_owner;
  doc.set_object(changed, CadObject(moved));
  doc.version = doc.source_version;
  auto written = write_dwg_document(doc);
  ASSERT_EQ(written.index(), 0u) << format_error(std::get<CadError>(written));
  auto [back, summary] = read_raw_bytes(std::get<0>(written));
  EXPECT_EQ(summary.records_failed, 0u);
  std::size_t same = 0;
  for (Handle h : assoc) {
    const auto was = doc.raw_records.find(h);
    const auto now = back.raw_records.find(h);
    ASSERT_NE(now, back.raw_records.end()) << handle_hex(h);
    const auto retyped = retyped_stored_record(*was->second.second, static_cast<std::uint16_t>(now->second.first));
    ASSERT_TRUE(retyped) << handle_hex(h);
    if (*retyped == now->second.second->data) ++same;
  }
  EXPECT_EQ(same, assoc.size() - 1);
  const CadObject* got = back.object(changed);
  ASSERT_NE(got, nullptr);
  ASSERT_NE(got->get_if<UnknownObject>(), nullptr);
  EXPECT_EQ(got->get_if<UnknownObject>()->owner_handle, new_owner);
}

// DWG to DWG of the same version with the mode on (the libredwg example drawings and
// drawings with dynamic blocks and constraints, data/dwg/SOURCES.md): every record comes back byte for byte, the drawing reads
// back whole; excluding the entities has them encoded from the model instead; a
// target of another version copies nothing.
TEST(RawRoundTrip, DwgToDwgKeepsEveryRecordAsRead) {
  for (const char* name : {"libredwg/example_2000", "libredwg/example_2004", "libredwg/example_2010",
                           "libredwg/example_2018", "libredwg/2018/Dynblocks", "libredwg/2018/Constraints",
                           "librecad/dynblock_r2018"}) {
    SCOPED_TRACE(name);
    const auto path = lumetra::testing::SharedFile(std::string("data/dwg/") + name + ".dwg");
    if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // Without the mode only the records of the two classes written back as read, and
    // those of the dynamic-block and associative objects (written back as read while
    // unchanged), are kept.
    unsetenv(kRawAllVariable);
    const CadDocument plain = read_raw_bytes(bytes).first;
    EXPECT_TRUE(plain.raw_owners.empty());
    for (const auto& [h, record] : plain.raw_records) {
      std::string name;
      for (const ClassDefinition& c : plain.classes) {
        if (c.class_number == record.first) name = c.dxf_name;
      }
      const CadObject* o = plain.object(h);
      const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      EXPECT_TRUE(name == "DIMASSOC" || name == "ACSH_EXTRUSION_CLASS" ||
                  (o != nullptr && o->get_if<DynamicBlockObject>() != nullptr) ||
                  (u != nullptr && assoc_variant_for_name(u->dxf_name)))
          << handle_hex(h) << " " << name;
    }

    setenv(kRawAllVariable, "", 1);
    unsetenv(kRawExcludeVariable);
    auto [doc, summary] = read_raw_bytes(bytes);
    ASSERT_FALSE(doc.raw_records.empty());
    EXPECT_GE(doc.raw_records.size(), summary.records_decoded);
    doc.version = doc.source_version;

    ::testing::internal::CaptureStderr();
    auto written = write_dwg_document(doc);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(written.index(), 0u) << format_error(std::get<CadError>(written));
    EXPECT_NE(err.find("[dwgforge raw-all] registered=" + std::to_string(doc.raw_records.size()) +
                       " excluded=0 version-skipped=0 exclude=[]\n"),
              std::string::npos)
        << err;
    auto [back, back_summary] = read_raw_bytes(std::get<0>(written));
    EXPECT_EQ(back_summary.records_failed, 0u);
    EXPECT_EQ(back_summary.checksum_failures, 0u);
    EXPECT_EQ(model_entities(back), model_entities(doc));
    std::size_t same = 0;
    for (const auto& [h, record] : doc.raw_records) {
      auto it = back.raw_records.find(h);
      if (it != back.raw_records.end() && it->second.first == record.first && *it->second.second == *record.second) {
        ++same;
      }
    }
    EXPECT_EQ(same, doc.raw_records.size());

    setenv(kRawExcludeVariable, "entities", 1);
    ::testing::internal::CaptureStderr();
    auto encoded = write_dwg_document(doc);
    const std::string err2 = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(encoded.index(), 0u);
    EXPECT_EQ(err2.find(" excluded=0 "), std::string::npos) << err2;
    EXPECT_NE(err2.find("exclude=[\"ENTITIES\"]"), std::string::npos) << err2;
    auto [mixed, mixed_summary] = read_raw_bytes(std::get<0>(encoded));
    EXPECT_EQ(mixed_summary.records_failed, 0u);
    EXPECT_EQ(model_entities(mixed), model_entities(doc));

    unsetenv(kRawExcludeVariable);
    doc.version = doc.source_version == DwgVersion::AC1032 ? DwgVersion::AC1018 : DwgVersion::AC1032;
    ::testing::internal::CaptureStderr();
    auto other = write_dwg_document(doc);
    const std::string err3 = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(other.index(), 0u);
    EXPECT_NE(err3.find("registered=0 excluded=0 version-skipped=" + std::to_string(doc.raw_records.size()) +
                        " exclude=[]"),
              std::string::npos)
        << err3;
    unsetenv(kRawAllVariable);
  }
}

// With the mode on, a vertex and a sequence end belong, for writing back, to the
// owner their own records name, also when that owner is no polyline the drawing
// holds; with it off the read notes no owners.
TEST(RawRoundTrip, VerticesAndSequenceEndsBelongToTheOwnerTheirRecordsName) {
  const auto vertex = [](BitWriter& w) {
    w.write_byte(32);
    w.write_3bit_double({1, 2, 3});
  };
  const auto nothing = [](BitWriter&) {};
  for (const bool raw_all : {true, false}) {
    SCOPED_TRACE(raw_all ? "raw" : "plain");
    if (raw_all) setenv(kRawAllVariable, "", 1);
    const CadDocument doc = testing::r2000_records_drawing({
        {0x30, testing::r2000_entity_record_at(0x30, 0x1F, 11, vertex)},
        {0x31, testing::r2000_entity_record_at(0x31, 0x1F, 6, nothing)},
    });
    unsetenv(kRawAllVariable);
    if (!raw_all) {
      EXPECT_TRUE(doc.raw_owners.empty());
      continue;
    }
    ASSERT_EQ(doc.raw_owners.count(0x30), 1u);
    EXPECT_EQ(doc.raw_owners.at(0x30), 0x1Fu);
    ASSERT_EQ(doc.raw_owners.count(0x31), 1u);
    EXPECT_EQ(doc.raw_owners.at(0x31), 0x1Fu);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
