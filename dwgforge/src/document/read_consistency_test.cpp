#include "document/read_consistency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/cad_document.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge {
namespace {

std::vector<std::string> app_id_names(const CadDocument& d) {
  std::vector<std::string> out;
  for (const auto& e : d.app_ids) out.push_back(e.record.name);
  return out;
}

TEST(ReadConsistency, AcadAppIdComesFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> names, expected;
  };
  const Case cases[] = {
      {"moved to the front", {"ACAD_PSEXT", "AcAecLayerStandard", "ACAD", "XYZ"},
       {"ACAD", "ACAD_PSEXT", "AcAecLayerStandard", "XYZ"}},
      {"already first in another case", {"acad", "ZZ"}, {"acad", "ZZ"}},
      {"none to move", {"ZZ", "YY"}, {"ZZ", "YY"}},
      {"lower case found by its key", {"ZZ", "Acad"}, {"Acad", "ZZ"}},
      {"empty table", {}, {}},
  };
  for (const Case& c : cases) {
    CadDocument d;
    d.app_ids = {};
    d.app_ids.handle = 0x9;
    Handle h = 0x100;
    for (const std::string& n : c.names) d.app_ids.insert(AppIdRecord{n, h++, 0});
    move_acad_app_id_first(d);
    EXPECT_EQ(app_id_names(d), c.expected) << c.what;
    EXPECT_EQ(d.app_ids.handle, 0x9u) << c.what;
    for (const std::string& n : c.names) EXPECT_NE(d.app_ids.get(n), nullptr) << c.what << " " << n;
  }
}

TEST(ReadConsistency, XRecordsTakeTheirDictionaryNames) {
  CadDocument d;
  XRecord listed, twice, unlisted;
  listed.handle = 0x50;
  twice.handle = 0x51;
  unlisted.handle = 0x52;
  unlisted.name = "kept";
  d.set_object(0x50, listed);
  d.set_object(0x51, twice);
  d.set_object(0x52, unlisted);
  Group group;
  group.handle = 0x53;
  d.set_object(0x53, group);
  Dictionary a, b;
  a.handle = 0x40;
  a.entries = {{"FIRST", 0x50}, {"BETA", 0x51}, {"A_GROUP", 0x53}, {"MISSING", 0x99}};
  b.handle = 0x41;
  b.entries = {{"ALPHA", 0x51}};
  d.set_object(0x40, a);
  d.set_object(0x41, b);
  name_xrecords_from_dictionaries(d);
  EXPECT_EQ(d.object(0x50)->get_if<XRecord>()->name, "FIRST");
  EXPECT_EQ(d.object(0x51)->get_if<XRecord>()->name, "BETA");  // the greater of BETA and ALPHA
  EXPECT_EQ(d.object(0x52)->get_if<XRecord>()->name, "kept");
  EXPECT_NE(d.object(0x53)->get_if<Group>(), nullptr);
}

// A DXF whose APPID table lists ACAD second reads with ACAD first; the xrecord under
// the root dictionary has its entry's name.
TEST(ReadConsistency, RunAfterADxfRead) {
  const std::string bytes =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nAPPID\n5\n9\n70\n2\n"
      "0\nAPPID\n5\n2A\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n2\nMY_APP\n70\n0\n"
      "0\nAPPID\n5\n12\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n2\nACAD\n70\n0\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n3\nMY_DATA\n350\n2B\n"
      "0\nXRECORD\n5\n2B\n330\nC\n100\nAcDbXrecord\n1\nhello\n0\nENDSEC\n0\nEOF\n";
  const CadDocument d = io::dxf::testing::read_bytes_ok(bytes);
  ASSERT_FALSE(d.app_ids.empty());
  EXPECT_EQ(d.app_ids.begin()->record.name, "ACAD");
  EXPECT_NE(d.app_ids.get("MY_APP"), nullptr);
  const CadObject* x = d.object(0x2B);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->get_if<XRecord>(), nullptr);
  EXPECT_EQ(x->get_if<XRecord>()->name, "MY_DATA");
  EXPECT_GT(d.header.handseed, 0x2Bu);
}

}  // namespace
}  // namespace dwgforge
