// A DWG read starts from a new document: the file's records take the place of the
// standard ones of their names, the standard objects the file does not list go, the
// standard records it lacks stay on handles of their own, and its classes keep their
// numbers with the standard classes after them.
#include "io/dwg/starting_document.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/record_test_support.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgStartingDocument, FileRecordsReplaceTheStandardOnes) {
  // libredwg's example drawings of R14 and 2018 (data/dwg/SOURCES.md, item 3) and its
  // 2000/PolyLine2D.dwg.
  for (const char* name : {"example_r14", "example_2018", "2000/PolyLine2D"}) {
    LUMETRA_REQUIRE_SHARED(file, std::string("data/dwg/libredwg/") + name + ".dwg");
    const std::optional<CadDocument> doc = testing::read_dwg_file(file);
    ASSERT_TRUE(doc) << name;
    // One record under each name: none of the standard ones is kept beside the file's.
    std::map<Handle, std::string> owners;
    auto check = [&](const auto& table, const char* what) {
      std::set<std::string> names;
      for (const auto& e : table) {
        EXPECT_TRUE(names.insert(ascii_upper(e.record.name)).second) << name << " " << what << " " << e.record.name;
        EXPECT_TRUE(owners.emplace(e.record.handle, what).second)
            << name << " " << what << " " << e.record.name << " shares " << handle_hex(e.record.handle);
      }
    };
    check(doc->layers, "LAYER");
    check(doc->line_types, "LTYPE");
    check(doc->text_styles, "STYLE");
    check(doc->dim_styles, "DIMSTYLE");
    check(doc->app_ids, "APPID");
    check(doc->block_records, "BLOCK_RECORD");
    for (const auto& [h, o] : doc->objects()) {
      EXPECT_EQ(owners.count(h), 0u) << name << " object " << handle_hex(h) << " shares with " << owners[h];
    }
    // The standard records the file lacks are there, the standard objects it does not
    // list are not.
    for (const char* app : {"ACAD", "AcadAnnotative", "AcCmTransparency", "AcAecLayerStandard"}) {
      EXPECT_NE(doc->app_ids.get(app), nullptr) << name << " " << app;
    }
    const CadDocument fresh = new_default_document();  // held: the loop reads its objects
    for (const auto& [h, o] : fresh.objects()) {
      EXPECT_FALSE(io::dxf::is_untouched_default_object(*doc, h)) << name << " " << handle_hex(h);
    }
    // The file's classes keep their numbers (the records read by them are there); the
    // standard ones follow, every number given once.
    std::set<std::int16_t> numbers;
    for (const ClassDefinition& c : doc->classes) EXPECT_TRUE(numbers.insert(c.class_number).second) << name << " " << c.dxf_name;
    EXPECT_GE(doc->classes.size(), 260u) << name;
    EXPECT_NE(doc->classes.get_by_name("MLINESTYLE"), nullptr) << name;
  }
}

// A file's class numbers with duplicates, gaps and the last number taken: its classes
// stay as they are, and the standard ones still come in, each on a number of its own
// that none of the file's classes has.
TEST(DwgStartingDocument, ClassNumbersWithDuplicatesAndGaps) {
  StartingDocument start;
  CadDocument doc = start_dwg_document(start);
  ASSERT_GT(start.classes.size(), 0u);
  std::set<std::int16_t> file_numbers;
  for (const auto& [number, name] : std::vector<std::pair<std::int16_t, std::string>>{
           {500, "FILE_A"}, {500, "FILE_B"}, {502, "FILE_C"}, {0x7FFF, "FILE_D"}, {0x7FFF, "FILE_E"}}) {
    ClassDefinition c;
    c.class_number = number;
    c.dxf_name = name;
    doc.classes.add(c);
    file_numbers.insert(number);
  }
  settle_starting_document(doc, start, FileRecordHandles{});
  std::set<std::int16_t> given;
  for (const ClassDefinition& c : start.classes) {
    const ClassDefinition* kept = doc.classes.get_by_name(c.dxf_name);
    ASSERT_NE(kept, nullptr) << c.dxf_name;
    EXPECT_GE(kept->class_number, 500) << c.dxf_name;
    EXPECT_EQ(file_numbers.count(kept->class_number), 0u) << c.dxf_name;
    EXPECT_TRUE(given.insert(kept->class_number).second) << c.dxf_name;
  }
  for (const char* name : {"FILE_A", "FILE_B", "FILE_C", "FILE_D", "FILE_E"}) EXPECT_NE(doc.classes.get_by_name(name), nullptr) << name;
}

}  // namespace
}  // namespace dwgforge::io::dwg
