// A drawing read from DWG whose named-object dictionary is gone gets a root again:
// an owner-less dictionary when there is one, else a new root holding the standard
// dictionaries and the orphans of the lost root under names from what they hold.
#include "io/dwg/root_dictionary_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

Dictionary dictionary(Handle h, Handle owner, std::vector<std::pair<std::string, Handle>> entries) {
  Dictionary d;
  d.handle = h;
  d.owner_handle = owner;
  d.reactors = {owner};
  d.entries = std::move(entries);
  return d;
}

TEST(DwgRootDictionaryRepair, NewRootFromTheStandardAndOrphanedDictionaries) {
  CadDocument doc;
  doc.header.handseed = 0x100;
  doc.header.named_objects_dictionary_handle = 0xC;  // names nothing
  doc.header.group_dictionary_handle = 0xD;
  doc.header.layout_dictionary_handle = 0x1A;
  doc.set_object(0xD, CadObject(dictionary(0xD, 0xC, {})));
  doc.set_object(0x1A, CadObject(dictionary(0x1A, 0xC, {})));
  Scale scale;
  scale.handle = 0x40;
  scale.name = "1:1";
  doc.set_object(0x40, CadObject(scale));
  doc.set_object(0x30, CadObject(dictionary(0x30, 0xC, {{"A0", 0x40}})));
  doc.set_object(0x31, CadObject(dictionary(0x31, 0xC, {{"x", 0x999}})));
  doc.set_object(0x32, CadObject(dictionary(0x32, 0xC, {{"CANNOSCALE", 0x998}})));
  ASSERT_TRUE(repair_named_object_dictionary(doc));
  const Handle n = doc.header.named_objects_dictionary_handle;
  EXPECT_EQ(n, 0x100u);
  EXPECT_EQ(doc.header.handseed, 0x101u);
  const auto* root = doc.object(n)->get_if<Dictionary>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->owner_handle, kNoHandle);
  EXPECT_EQ(root->cloning_flag, 1);
  const std::vector<std::pair<std::string, Handle>> want = {{"ACAD_GROUP", 0xD},
                                                             {"ACAD_LAYOUT", 0x1A},
                                                             {"ACAD_SCALELIST", 0x30},
                                                             {"RECOVERED_31", 0x31},
                                                             {"AcDbVariableDictionary", 0x32}};
  EXPECT_EQ(root->entries, want);
  for (Handle h : {0xD, 0x1A, 0x30, 0x31, 0x32}) {
    const auto* d = doc.object(h)->get_if<Dictionary>();
    EXPECT_EQ(d->owner_handle, n) << h;
    EXPECT_EQ(d->reactors, std::vector<Handle>{n}) << h;
  }
  // A second pass finds the root in place.
  EXPECT_FALSE(repair_named_object_dictionary(doc));
}

TEST(DwgRootDictionaryRepair, OwnerlessDictionaryTakesThePlace) {
  CadDocument doc;
  doc.header.named_objects_dictionary_handle = 0xC;
  doc.set_object(0x20, CadObject(dictionary(0x20, kNoHandle, {{"a", 1}})));
  doc.set_object(0x21, CadObject(dictionary(0x21, kNoHandle, {{"a", 1}})));
  doc.set_object(0x22, CadObject(dictionary(0x22, 0x21, {{"a", 1}, {"b", 2}})));
  ASSERT_TRUE(repair_named_object_dictionary(doc));
  EXPECT_EQ(doc.header.named_objects_dictionary_handle, 0x21u);  // most entries, then the larger handle
}

// LibreDWG's example_2000.dwg (data/dwg/SOURCES.md, item 3) read with its root
// dictionary taken away: the rebuilt root lists the standard dictionaries again and
// the drawing still converts.
TEST(DwgRootDictionaryRepair, CorpusDrawingWithoutItsRoot) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2000.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(dwg);
  ASSERT_TRUE(doc);
  const Handle root = doc->header.named_objects_dictionary_handle;
  const auto* before = doc->object(root)->get_if<Dictionary>();
  ASSERT_NE(before, nullptr);
  const std::vector<std::pair<std::string, Handle>> entries = before->entries;
  doc->take_object(root);
  ASSERT_TRUE(repair_named_object_dictionary(*doc));
  const auto* after = doc->object(doc->header.named_objects_dictionary_handle)->get_if<Dictionary>();
  ASSERT_NE(after, nullptr);
  for (const char* name : {"ACAD_GROUP", "ACAD_LAYOUT", "ACAD_MLINESTYLE", "ACAD_PLOTSETTINGS"}) {
    EXPECT_EQ(Dictionary::find_entry(after->entries, name), Dictionary::find_entry(entries, name)) << name;
  }
  EXPECT_TRUE(testing::dwg_written_and_read(*doc, DwgVersion::AC1018));
}

// The same drawing whose root dictionary record does not read (its size prefix
// damaged), read fail-safe: the standard objects a read starts from do not stand in
// for the lost root; the root is rebuilt from the file's own dictionaries, so every
// dictionary the intact root lists hangs from it again under the same handle.
TEST(DwgRootDictionaryRepair, CorpusDrawingWhoseRootRecordDoesNotRead) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2000.dwg");
  std::ifstream in(dwg, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::optional<CadDocument> intact = testing::read_dwg_file(dwg);
  ASSERT_TRUE(intact);
  const Handle root = intact->header.named_objects_dictionary_handle;
  const std::vector<std::pair<std::string, Handle>> entries = intact->object(root)->get_if<Dictionary>()->entries;
  // R2000: the object map is the third section locator (number, address, size from
  // byte 0x19); its offsets are file offsets.
  ASSERT_GT(bytes.size(), 0x19u + 3 * 9);
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
  };
  const std::size_t map_at = le32(0x19 + 2 * 9 + 1), map_size = le32(0x19 + 2 * 9 + 5);
  ASSERT_LE(map_at + map_size, bytes.size());
  const std::vector<std::uint8_t> map_bytes(bytes.begin() + static_cast<std::ptrdiff_t>(map_at),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(map_at + map_size));
  const std::map<Handle, std::int64_t> map = read_handle_map(map_bytes, nullptr);
  ASSERT_EQ(map.count(root), 1u);
  const auto at = static_cast<std::size_t>(map.at(root));
  bytes[at] = bytes[at + 1] = 0xFF;  // a size far past the end of the file

  DwgReader reader;
  reader.failsafe = true;
  reader.data = std::move(bytes);
  auto read = read_dwg_document(reader);
  auto* done = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&read);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->second.records_failed, 1u);
  CadDocument& doc = done->first;
  const Handle rebuilt = doc.header.named_objects_dictionary_handle;
  const auto* after = doc.object(rebuilt) != nullptr ? doc.object(rebuilt)->get_if<Dictionary>() : nullptr;
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->owner_handle, kNoHandle);
  for (const char* name : {"ACAD_GROUP", "ACAD_LAYOUT", "ACAD_MLINESTYLE", "ACAD_PLOTSETTINGS", "ACAD_PLOTSTYLENAME"}) {
    EXPECT_EQ(Dictionary::find_entry(after->entries, name), Dictionary::find_entry(entries, name)) << name;
  }
  // Every dictionary of the lost root hangs from the new one (its XRECORDs and other
  // objects had no reactor to tell where they hung).
  for (const auto& [name, h] : entries) {
    const std::string_view kind = doc.object(h) != nullptr ? doc.object(h)->record_name() : "";
    if (kind != "DICTIONARY" && kind != "ACDBDICTIONARYWDFLT") continue;
    const bool listed = std::any_of(after->entries.begin(), after->entries.end(), [h](const auto& e) { return e.second == h; });
    EXPECT_TRUE(listed) << name;
    EXPECT_EQ(doc.object(h)->owner_handle(), rebuilt) << name;
  }
  EXPECT_TRUE(testing::dwg_written_and_read(doc, DwgVersion::AC1018));
}

}  // namespace
}  // namespace dwgforge::io::dwg
