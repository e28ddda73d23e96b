/*
 * Checks which class table rows a document reports as used. Each test fills a document with
 * entities or objects, adds rows to its class table and compares the definitions returned, so name
 * collection and table lookup are tested together. Rows are added in another order than the names
 * are used, or in another letter case, to show that order comes from use and spelling from the
 * row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge {
namespace {

TEST(CadDocumentClasses, DefinitionsInUseInOrderOfFirstUse) {
  CadDocument doc;
  doc.version = DwgVersion::AC1015;
  doc.add_entity(Line{});
  doc.add_entity(BlockEnd{});
  doc.add_entity(Circle{});
  // The table is still empty, and a name without a row is passed over, so using entities alone
  // reports nothing.
  EXPECT_TRUE(doc.class_definitions_in_use().empty());

  ClassDefinition field = ClassDefinition::make("FIELD", "AcDbField");
  doc.classes.add(field);
  doc.classes.add(ClassDefinition::make("endblk", "X"));
  ClassDefinition lower = ClassDefinition::make("circle", "AcDbCircle");
  doc.classes.add(lower);
  auto used = doc.class_definitions_in_use();
  ASSERT_EQ(used.size(), 1u);  // ENDBLK is never looked up; FIELD only from AC1018
  EXPECT_EQ(used[0].dxf_name, "circle");
  // New rows are numbered from 500 in the order added: FIELD 500, endblk 501, circle 502.
  EXPECT_EQ(used[0].class_number, 502);

  doc.version = DwgVersion::AC1018;
  // A second circle must not add a second row.
  doc.add_entity(Circle{});
  used = doc.class_definitions_in_use();
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].dxf_name, "circle");
  EXPECT_EQ(used[1].dxf_name, "FIELD");

  Surface lofted;
  lofted.kind = SurfaceKind::Lofted;
  doc.add_entity(Boxed<Surface>(lofted));
  Insert view_rep;
  view_rep.view_rep_handle = 0x77;
  doc.add_entity(view_rep);
  // SURFACE has a row but is not expected in the result: a lofted surface is looked up under the
  // name of its own kind.
  doc.classes.add(ClassDefinition::make("SURFACE", "AcDbSurface"));
  doc.classes.add(ClassDefinition::make("LOFTEDSURFACE", "AcDbLoftedSurface"));
  doc.classes.add(ClassDefinition::make("ACDBVIEWREPBLOCKREFERENCE", "AcDbViewRepBlockReference"));
  used = doc.class_definitions_in_use();
  ASSERT_EQ(used.size(), 4u);
  EXPECT_EQ(used[1].dxf_name, "LOFTEDSURFACE");
  EXPECT_EQ(used[2].dxf_name, "ACDBVIEWREPBLOCKREFERENCE");
}

TEST(CadDocumentClasses, MpolygonRowFoundOnceInAnyCase) {
  CadDocument doc;
  Hatch mpolygon;
  mpolygon.is_mpolygon = true;
  doc.add_entity(mpolygon);
  doc.add_entity(mpolygon);
  doc.classes.add(ClassDefinition::make("mpolygon", "AcDbMPolygon"));
  const auto used = doc.class_definitions_in_use();
  ASSERT_EQ(used.size(), 1u);
  // The lookup ignores case, while the definition returned keeps the spelling of its row.
  EXPECT_EQ(used[0].dxf_name, "mpolygon");
}

// Entity classes in entity order, then object classes, then the field classes; an
// extended entity is named by its sub-kind, a version the table does not know counts
// as a later one.
TEST(CadDocumentClasses, EntitiesThenObjectsThenFieldClasses) {
  CadDocument doc;
  doc.version = DwgVersion::Unknown;
  doc.set_object(0x90, CadObject(Scale{}));
  ExtendedEntity format;
  format.data = FormatData{};
  ExtendedEntity angular;
  DynamicBlockData node;
  node.kind = DynamicBlockKind::AngularConstraintParameterEntity;
  angular.data = node;
  ExtendedEntity repeat;
  repeat.data = LegacyEntity{LegacyLoad{}};
  doc.add_entity(Block{});
  doc.add_entity(format);
  doc.add_entity(angular);
  doc.add_entity(repeat);
  // BLOCK has a row too, and its absence from the expected list shows that block begin entities
  // are skipped.
  for (const char* name : {"FIELDLIST", "FIELD", "SCALE", "LOAD", "BLOCKANGULARCONSTRAINTPARAMETERENTITY", "FORMAT",
                           "BLOCK"}) {
    doc.classes.add(ClassDefinition::make(name, "X"));
  }
  std::vector<std::string> got;
  for (const ClassDefinition& c : doc.class_definitions_in_use()) got.push_back(c.dxf_name);
  EXPECT_EQ(got, (std::vector<std::string>{"FORMAT", "BLOCKANGULARCONSTRAINTPARAMETERENTITY", "LOAD", "SCALE", "FIELD",
                                           "FIELDLIST"}));

  // Before AC1018 the field classes come only from an object that names them.
  doc.version = DwgVersion::AC1015;
  got.clear();
  for (const ClassDefinition& c : doc.class_definitions_in_use()) got.push_back(c.dxf_name);
  EXPECT_EQ(got.back(), "SCALE");
  doc.set_object(0x91, CadObject(Field{}));
  got.clear();
  for (const ClassDefinition& c : doc.class_definitions_in_use()) got.push_back(c.dxf_name);
  // The four rows from before plus FIELD, now named by the object itself; FIELDLIST stays out
  // because no object names it.
  EXPECT_EQ(got.size(), 5u);
  EXPECT_NE(std::find(got.begin(), got.end(), "FIELD"), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), "FIELDLIST"), got.end());
}

}  // namespace
}  // namespace dwgforge
