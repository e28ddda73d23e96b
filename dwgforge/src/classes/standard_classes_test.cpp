/*
 * These tests pin down the class catalogue, the numbering of a new document's table, and the
 * table's lookup and add rules. Catalogue entries, read through standard_classes or
 * standard_class, carry the number 0; numbers from 500 up appear once add_new_document_classes has
 * filled a ClassTable. Tables are locals of the tests that use them, so no state passes between
 * tests and their order does not matter.
 */
#include "classes/standard_classes.h"

#include <gtest/gtest.h>

#include <set>

#include "tables/name_key.h"

namespace dwgforge::classes {
namespace {

TEST(StandardClasses, CatalogueInItsFixedOrder) {
  const std::vector<ClassDefinition> all = standard_classes();
  // A fatal assertion, because front(), back() and the positions indexed below need a list of the
  // full size.
  ASSERT_EQ(all.size(), 260u);
  EXPECT_EQ(all.front().dxf_name, "MESH");
  EXPECT_EQ(all.front().cpp_class_name, "AcDbSubDMesh");
  EXPECT_EQ(all.front().item_class_id, kEntityClassId);
  EXPECT_EQ(all.front().proxy_flags, 4095);
  EXPECT_EQ(all.back().dxf_name, "MLINESTYLE");
  EXPECT_EQ(all.back().item_class_id, kObjectClassId);
  EXPECT_EQ(all.back().proxy_flags, 0);
  std::set<std::string> keys;
  for (const ClassDefinition& c : all) {
    EXPECT_EQ(c.class_number, 0) << c.dxf_name;
    EXPECT_FALSE(c.application_name.empty()) << c.dxf_name;
    // Keys are folded to one letter case, so two entries that differ in case alone would collapse
    // and leave fewer than 260 keys.
    keys.insert(upper_key(c.dxf_name));
  }
  EXPECT_EQ(keys.size(), 260u);  // unique without letter case
  // Kinds, applications and the associative classes' releases.
  struct Case {
    std::size_t position;  // from 1
    const char* dxf_name;
    std::uint16_t item_class_id;
    std::uint16_t proxy_flags;
    const char* application;
    std::int32_t dwg_version, maintenance_version;
  };
  const Case cases[] = {
      {4, "IMAGE", kEntityClassId, 127, "ISM", 0, 0},
      {13, "MULTILEADER", kEntityClassId, 1025, "ACDB_MLEADER_CLASS", 0, 0},
      {44, "ACDBASSOCVALUEDEPENDENCY", kObjectClassId, 1025, "ObjectDBX Classes", 27, 29},
      {48, "ACDBASSOC2DCONSTRAINTGROUP", kObjectClassId, 1025, "ObjectDBX Classes", 27, 45},
      {132, "CSACDOCUMENTOPTIONS", kObjectClassId, 4095, "\"DERU003_CSAPP\"", 0, 0},
      {188, "ACAD_PROXY_ENTITY_WRAPPER", kEntityClassId, 0, "ObjectDBX Classes", 0, 0},
      {202, "mcsDbObject", kEntityClassId, 0, "NanoSPDS", 0, 0},
      {231, "SCALE", kObjectClassId, 1153, "ObjectDBX Classes", 0, 0},
      {248, "Format", kEntityClassId, 0, "NanoSPDS", 0, 0},
  };
  for (const Case& c : cases) {
    const ClassDefinition& d = all[c.position - 1];
    EXPECT_EQ(d.dxf_name, c.dxf_name);
    EXPECT_EQ(d.item_class_id, c.item_class_id) << c.dxf_name;
    EXPECT_EQ(d.proxy_flags, c.proxy_flags) << c.dxf_name;
    EXPECT_EQ(d.application_name, c.application) << c.dxf_name;
    EXPECT_EQ(d.dwg_version, c.dwg_version) << c.dxf_name;
    EXPECT_EQ(d.maintenance_version, c.maintenance_version) << c.dxf_name;
  }
  // rfind with start 0 can match at the beginning only, so this is a prefix test; the rest of the
  // long application name is not compared.
  EXPECT_EQ(all[244].application_name.rfind("AcDbDimAssoc|Product Desc:     AcDim ARX App For Dimension|", 0), 0u);
}

TEST(StandardClasses, NewDocumentTableNumbers) {
  ClassTable table;
  add_new_document_classes(table);
  ASSERT_EQ(table.size(), 260u);
  // The own classes take 500 to 505, so a catalogue entry gets 505 plus its position, less the own
  // classes met before it: MULTILEADER at position 13 gives 518, and MLINESTYLE at 260, with all
  // six passed, gives 505 + 260 - 6 = 759.
  const std::pair<const char*, int> numbers[] = {
      {"ACDBDICTIONARYWDFLT", 500}, {"SCALE", 505},        {"MESH", 506},         {"ACAD_TABLE", 507},
      {"MULTILEADER", 518},         {"TABLESTYLE", 729},   {"MATERIAL", 730},     {"VISUALSTYLE", 731},
      {"MLEADERSTYLE", 732},        {"CELLSTYLEMAP", 733}, {"XRECORD", 736},      {"IMAGEDEF", 750},
      {"DBCOLOR", 752},             {"GROUP", 758},        {"MLINESTYLE", 759}};
  for (const auto& [name, number] : numbers) {
    ASSERT_NE(table.get_by_name(name), nullptr) << name;
    EXPECT_EQ(table.get_by_name(name)->class_number, number) << name;
  }
  // The drawing's own six come first as plain object classes: the catalogue's flags
  // for SCALE do not reach the table.
  EXPECT_EQ(table.get_by_name("scale")->proxy_flags, 0);
  int expected = 500;
  for (const ClassDefinition& c : table) EXPECT_EQ(c.class_number, expected++) << c.dxf_name;
}

TEST(ClassTableRules, LookupsAndAddsWithoutLetterCase) {
  ClassTable table;
  add_new_document_classes(table);
  for (const char* name : {"layout", "Layout", "LAYOUT"}) EXPECT_EQ(table.get_by_name(name)->dxf_name, "LAYOUT");
  for (const char* name : {"mcsDbObject", "MCSDBOBJECT", "mcsdbobject"}) EXPECT_TRUE(table.contains(name)) << name;
  // A second class of a held name only gives its instance count.
  ClassDefinition again = ClassDefinition::make("Layout", "Other");
  // Two fields are changed so that the checks can tell them apart: the count must arrive in the
  // held LAYOUT, the flags and the C++ name must not.
  again.instance_count = 7;
  again.proxy_flags = 99;
  table.add(again);
  EXPECT_EQ(table.size(), 260u);
  const ClassDefinition* held = table.get_by_name("LAYOUT");
  EXPECT_EQ(held->instance_count, 7);
  EXPECT_EQ(held->proxy_flags, 0);
  EXPECT_EQ(held->cpp_class_name, "AcDbLayout");
  EXPECT_EQ(held->class_number, 502);

  ClassTable empty;
  EXPECT_EQ(empty.get_by_name("LAYOUT"), nullptr);
  ClassDefinition numbered = ClassDefinition::make("A", "A");
  numbered.class_number = 612;
  empty.add(numbered);
  empty.add(ClassDefinition::make("B", "B"));
  ClassDefinition negative = ClassDefinition::make("C", "C");
  negative.class_number = -1;
  empty.add(negative);
  // The number 612 is kept and does not move the numbering of the others: B joins a table of one
  // and gets 500 + 1; C, whose negative number is replaced, joins a table of two and gets 500 + 2.
  EXPECT_EQ(empty.get_by_name("a")->class_number, 612);
  EXPECT_EQ(empty.get_by_name("b")->class_number, 501);
  EXPECT_EQ(empty.get_by_name("c")->class_number, 502);
}

}  // namespace
}  // namespace dwgforge::classes

namespace dwgforge::classes {
namespace {

TEST(StandardClasses, LookupOfOneEntry) {
  // The flags 1025 and the upper-case name show that the catalogue's entry came back: a class made
  // from the arguments has flags 0, like WIDGET below.
  const ClassDefinition cell = standard_class("cellstylemap", "AcDbCellStyleMap");
  EXPECT_EQ(cell.dxf_name, "CELLSTYLEMAP");
  EXPECT_EQ(cell.proxy_flags, 1025);
  EXPECT_EQ(cell.class_number, 0);
  const ClassDefinition other = standard_class("WIDGET", "AcDbWidget");
  EXPECT_EQ(other.application_name, "ObjectDBX Classes");
  EXPECT_EQ(other.cpp_class_name, "AcDbWidget");
  EXPECT_EQ(other.proxy_flags, 0);
}

}  // namespace
}  // namespace dwgforge::classes
