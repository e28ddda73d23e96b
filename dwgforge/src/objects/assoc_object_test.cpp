/*
 * Pins down the name lookup, the equality and the derived write values of the associative records.
 * The cases fall into three groups: names and the object record, action parameters, and bodies
 * with constraint groups. Much of the equality checking changes one field of a copy and expects a
 * difference, so a field dropped from a comparison shows up. Others use a NaN, which is unequal to
 * itself, to show that real values are compared by floating-point rules at any depth.
 */
#include "objects/assoc_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "tables/name_key.h"

namespace dwgforge {
namespace {

// Checks normalising by itself first, then through the lookup, so a failure in the second half
// alone points at the name table.
TEST(AssocObject, NamesNormaliseAndSelectVariants) {
  EXPECT_EQ(classes::assoc_dxf_name("AcDbAssocAction"), "ASSOCACTION");
  EXPECT_EQ(classes::assoc_dxf_name("AcDbDimAssoc"), "DIMASSOC");
  EXPECT_EQ(classes::assoc_dxf_name("AcDbPersSubentManager"), "PERSUBENTMGR");
  EXPECT_EQ(classes::assoc_dxf_name("ASSOCALIGNEDIMACTIONBODY"), "ASSOCALIGNEDDIMACTIONBODY");
  // Needs both rules in turn: the prefix goes first, then the missing D is put in.
  EXPECT_EQ(classes::assoc_dxf_name("ACDBASSOCALIGNEDIMACTIONBODY"), "ASSOCALIGNEDDIMACTIONBODY");
  EXPECT_EQ(classes::assoc_dxf_name("AcDbCenterMarkActionBody"), "ACDBCENTERMARKACTIONBODY");

  EXPECT_EQ(assoc_variant_for_name("ACDBASSOCNETWORK"), (AssocSelection{AssocKind::Network, 0}));
  EXPECT_EQ(assoc_variant_for_name("AssocLoftedSurfaceActionBody"), (AssocSelection{AssocKind::SurfaceActionBody, 3}));
  EXPECT_EQ(assoc_variant_for_name("ASSOCALIGNEDIMACTIONBODY"), (AssocSelection{AssocKind::ActionBody, 2}));
  EXPECT_EQ(assoc_variant_for_name("AcDbCenterLineActionBody"), (AssocSelection{AssocKind::SmartCenterActionBody, 1}));
  // The last enumerator, so adding or removing a kind before it shifts this number and fails here.
  EXPECT_EQ(static_cast<int>(AssocKind::SmartCenterActionBody), 32);
  EXPECT_FALSE(assoc_variant_for_name("LINE").has_value());
}

// The prefixed, bare, lower-case and irregular spellings must all lead to the one class name,
// whose mixed case comes from the table.
TEST(AssocObject, ClassNamesOfEverySpelling) {
  const std::pair<std::string_view, std::string_view> named[] = {
      {"AcDbDimAssoc", "AcDbDimAssoc"},
      {"dimassoc", "AcDbDimAssoc"},
      {"PERSUBENTMGR", "AcDbPersSubentManager"},
      {"AcDbPersSubentManager", "AcDbPersSubentManager"},
      {"ASSOCPERSSUBENTMANAGER", "AcDbAssocPersSubentManager"},
      {"acdbassocaction", "AcDbAssocAction"},
      {"ASSOCALIGNEDIMACTIONBODY", "AcDbAssocAlignedDimActionBody"},
      {"ACDBASSOCORDINATEDIMACTIONBODY", "AcDbAssocOrdinateDimActionBody"},
      {"ACDBCENTERMARKACTIONBODY", "AcDbCenterMarkActionBody"},
  };
  for (const auto& [name, cls] : named) EXPECT_EQ(classes::assoc_class_name(name), cls) << name;
  // Near misses: the centre mark name exists only with "ACDB", "AcDbAssocActionBody" normalises to
  // "ASSOCACTIONBODY", which has no row, and a bare prefix or an empty name must not match either.
  for (std::string_view none : {"ASSOCCENTERMARKACTIONBODY", "AcDbAssocActionBody", "ACDBASSOC", "ASSOC", ""})
    EXPECT_FALSE(classes::assoc_class_name(none).has_value()) << none;

  // The view parameters' kinds follow border, view representation, symbol, style.
  const std::pair<std::string_view, int> views[] = {{"ASSOCVIEWBORDERACTIONPARAM", 0},
                                                     {"ASSOCVIEWREPACTIONPARAM", 1},
                                                     {"ACDBASSOCVIEWSYMBOLACTIONPARAM", 2},
                                                     {"ASSOCVIEWSTYLEACTIONPARAM", 3}};
  for (const auto& [name, kind] : views) {
    EXPECT_EQ(assoc_variant_for_name(name), (AssocSelection{AssocKind::ViewActionParam, kind})) << name;
    AssocViewActionParam v;
    v.view_param_kind = static_cast<std::uint8_t>(kind);
    // Ties two separate lists together: the sub-kind from the name table and the switch in
    // subclass_marker must number the view parameters alike. Kind 2 gives a marker that
    // upper-cases to "ACDBASSOCVIEWSYMBOLACTIONPARAM".
    EXPECT_EQ(ascii_upper(v.subclass_marker()), "ACDB" + classes::assoc_dxf_name(name)) << name;
  }
}

TEST(AssocObject, EqualityAndValueCodes) {
  AssocObject a;
  a.kind = AssocKind::Variable;
  AssocVariable v;
  v.value.value = 1.5;
  a.data = v;
  a.source_version = DwgVersion::AC1027;
  AssocObject b = a;
  EXPECT_EQ(a, b);
  b.source_version = DwgVersion::AC1032;
  EXPECT_NE(a, b);
  // Restores the version as well, so that the reactors are the only difference left.
  b = a;
  b.reactors = {1};
  EXPECT_NE(a, b);
  // The NaN lies three levels down, in the value of a variable inside the object's data, and still
  // makes the object unequal to itself.
  std::get<AssocVariable>(a.data).value.value = std::nan("");
  EXPECT_NE(a, a);

  AssocValue text;
  text.value = std::string("x");
  EXPECT_EQ(text.dxf_code(), 1);
  // A stored code other than 0 wins over the default 1 for text.
  text.code = 7;
  EXPECT_EQ(text.dxf_code(), 7);
  AssocValue real;
  real.value = 2.0;
  EXPECT_EQ(real.dxf_code(), 40);

  AssocGeomDependency geom;
  geom.subent_kind = 5;
  EXPECT_EQ(geom.subent_class_name_to_write(), "AcDbAssocAsmBasedEntityPersSubentId");
  geom.subent_kind = 1;
  // 31 is the length of "AcDbAssocSingleEdgePersSubentId", the name implied by kind 1 while no
  // name is stored.
  EXPECT_EQ(geom.subent_class_name_to_write().size(), 31u);

  AssocAction old_action;
  old_action.class_version = 1;
  old_action.owned_param_handles = {4};
  AssocAction without = old_action;
  without.owned_param_handles.clear();
  EXPECT_NE(old_action, without);  // unwritten lists still compare
  EXPECT_EQ(AssocObject{}, AssocObject{});
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(AssocParams, SharedRecordsAndKeptFields) {
  AssocObject compound;
  compound.kind = AssocKind::CompoundActionParam;
  compound.data = AssocCompoundActionParam{};
  AssocObject point_ref = compound;
  point_ref.kind = AssocKind::PointRefActionParam;
  // Both objects hold equal data of the same type, so only the kind keeps them apart.
  EXPECT_NE(compound, point_ref);

  OsnapPointRef ref;
  ref.osnap_type = 5;
  ref.intersect_handles = {1, 2};
  // Type 5 is neither 6 nor 11, so the handles are not written, yet the next check shows that they
  // still count in equality.
  EXPECT_FALSE(ref.writes_intersection());
  OsnapPointRef without = ref;
  without.intersect_handles.clear();
  EXPECT_NE(ref, without);
  ref.osnap_type = 11;
  EXPECT_TRUE(ref.writes_intersection());

  AssocEdgeActionParam edge;
  edge.geometry = {EdgeGeometryValue(Vector3{std::nan(""), 0, 0})};
  EXPECT_NE(edge, edge);
  AssocViewActionParam view;
  view.view_param_kind = 2;
  EXPECT_EQ(view.subclass_marker(), "AcDbAssocViewSymbolActionParam");

  DimAssociation dim;
  dim.point_refs[3].push_back(OsnapPointRef{});
  DimAssociation copy = dim;
  copy.point_refs[3][0].point.x = 1;
  // The copy owns its own point lists, so moving its point leaves the original at 0.
  EXPECT_EQ(dim.point_refs[3][0].point.x, 0);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(AssocBodies, BodiesArraysAndConstraintGroups) {
  AssocSurfaceActionBody plane, lofted;
  lofted.surface_kind = 3;
  EXPECT_NE(plane, lofted);
  EXPECT_EQ(lofted.kind_marker(), "AcDbAssocLoftedSurfaceActionBody");
  AssocActionBody ordinate;
  ordinate.body_kind = 4;
  // This marker is not the class name in the name table, which reads
  // "AcDbAssocOrdinateDimActionBody"; the two spellings must not be merged.
  EXPECT_EQ(ordinate.kind_marker(), "AssocOrdinatedDimActionBody");
  EXPECT_FALSE(AssocParamBasedActionBody{}.is_written());

  AssocArrayItem with_override, without;
  with_override.transform_override = std::array<double, 16>{};
  // An override of sixteen zeros is still an override and differs from having none.
  EXPECT_NE(with_override, without);
  AssocArrayActionBody array;
  array.items = {without};
  array.items[0].transform[5] = std::nan("");
  EXPECT_NE(array, array);

  EXPECT_EQ(constraint_node_kind_for_name("AcConstrainedDatumLine"), ConstraintNodeKind::ConstrainedLine);
  EXPECT_EQ(constraint_node_kind_for_name("AcHorizontalConstraint"), ConstraintNodeKind::DirectionConstraint);
  // An unknown name maps to a kind of its own instead of failing.
  EXPECT_EQ(constraint_node_kind_for_name("Something"), ConstraintNodeKind::UnknownNode);
  AssocConstraintNode a{1, 0, 0, {2}, "AcParallelConstraint", ConstraintNodeKind::DirectionConstraint,
                        ConstraintDirection{}};
  AssocConstraintNode b = a;
  // std::get throws if the node holds another alternative. The check below relies on a fresh
  // ConstraintDirection not having 0 here already.
  std::get<ConstraintDirection>(b.data).datum_value = 0;
  EXPECT_NE(a, b);
  AssocConstraintGroup g1, g2;
  g1.nodes = {a, b};
  g2.nodes = {b, a};
  // The same nodes in another order make a different group.
  EXPECT_NE(g1, g2);
}

}  // namespace
}  // namespace dwgforge
