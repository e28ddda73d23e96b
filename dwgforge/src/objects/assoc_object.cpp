/*
 * Brings the spellings an associative object can be named by to one form and looks that form up to
 * find the object's kind, sub-kind and class name. A name first passes through assoc_dxf_name,
 * which settles case, prefix and irregular names; row_for_name then searches kNames for an exact
 * match, and the two public lookups each return part of the row found. The table is constant and
 * the lookups keep no state, so they can be called in any order. A name without a row gives an
 * empty optional, not an error.
 */
#include "objects/assoc_object.h"

#include "tables/name_key.h"

namespace dwgforge {

// Takes the same type and variant names as DWGFORGE_OUT_OF_LINE_VARIANT in the header, so a rename
// has to reach both.
DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(AssocObjectData, AssocObjectVariant)

namespace classes {

// Applying this to its own result changes nothing, so callers may pass a raw class name or an
// already normalised one. Names that no rule matches come back upper-cased only:
// "AcDbCenterMarkActionBody" keeps its prefix as "ACDBCENTERMARKACTIONBODY".
std::string assoc_dxf_name(std::string_view class_name) {
  std::string name = ascii_upper(class_name);
  // These two do not begin with "ACDBASSOC", so the prefix rule below would leave them as they
  // are, and the second also changes its wording. Both need an exact match.
  if (name == "ACDBDIMASSOC") return "DIMASSOC";
  if (name == "ACDBPERSSUBENTMANAGER") return "PERSUBENTMGR";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. "ACDBASSOCNETWORK" loses "ACDB" and becomes "ASSOCNETWORK".
  if (name.rfind("ACDBASSOC", 0) == 0) name.erase(0, 4);
  // Has to follow the prefix rule: "ACDBASSOCALIGNEDIMACTIONBODY" has only just become the
  // spelling compared here. Tested earlier, the prefixed form would keep its single D and find no
  // row.
  if (name == "ASSOCALIGNEDIMACTIONBODY") return "ASSOCALIGNEDDIMACTIONBODY";
  return name;
}

}  // namespace classes

namespace {

// One known name. The views point at string literals, so they stay valid for the whole run of the
// program.
struct NameRow {
  std::string_view name;
  AssocKind kind;
  std::int32_t sub_kind;
  std::string_view class_name;
};

// Each name must be written exactly as assoc_dxf_name returns it, in upper case and without "ACDB"
// before "ASSOC", or the search can't reach its row. The centre mark and centre line rows keep
// "ACDB" because normalising leaves it there. Rows that share a kind differ by sub_kind, and those
// numbers are also what records such as AssocViewActionParam store, so they can't be renumbered
// here alone. The class name is stored, not derived, since its letter case can't be recovered from
// the upper-case name.
constexpr NameRow kNames[] = {
    {"ASSOCDEPENDENCY", AssocKind::Dependency, 0, "AcDbAssocDependency"},
    {"ASSOCVALUEDEPENDENCY", AssocKind::ValueDependency, 0, "AcDbAssocValueDependency"},
    {"ASSOCGEOMDEPENDENCY", AssocKind::GeomDependency, 0, "AcDbAssocGeomDependency"},
    {"ASSOCPLANESURFACEACTIONBODY", AssocKind::SurfaceActionBody, 0, "AcDbAssocPlaneSurfaceActionBody"},
    {"ASSOCEXTENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 1, "AcDbAssocExtendSurfaceActionBody"},
    {"ASSOCEXTRUDEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 2, "AcDbAssocExtrudedSurfaceActionBody"},
    {"ASSOCLOFTEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 3, "AcDbAssocLoftedSurfaceActionBody"},
    {"ASSOCNETWORKSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 4, "AcDbAssocNetworkSurfaceActionBody"},
    {"ASSOCOFFSETSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 5, "AcDbAssocOffsetSurfaceActionBody"},
    {"ASSOCREVOLVEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 6, "AcDbAssocRevolvedSurfaceActionBody"},
    {"ASSOCTRIMSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 7, "AcDbAssocTrimSurfaceActionBody"},
    {"ASSOCBLENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 8, "AcDbAssocBlendSurfaceActionBody"},
    {"ASSOCPATCHSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 9, "AcDbAssocPatchSurfaceActionBody"},
    {"ASSOCFILLETSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 10, "AcDbAssocFilletSurfaceActionBody"},
    {"ASSOCSWEPTSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 11, "AcDbAssocSweptSurfaceActionBody"},
    {"ASSOCEDGECHAMFERACTIONBODY", AssocKind::SurfaceActionBody, 12, "AcDbAssocEdgeChamferActionBody"},
    {"ASSOCEDGEFILLETACTIONBODY", AssocKind::SurfaceActionBody, 13, "AcDbAssocEdgeFilletActionBody"},
    {"ASSOCACTION", AssocKind::Action, 0, "AcDbAssocAction"},
    {"ASSOCNETWORK", AssocKind::Network, 0, "AcDbAssocNetwork"},
    {"ASSOCRESTOREENTITYSTATEACTIONBODY", AssocKind::ActionBody, 0, "AcDbAssocRestoreEntityStateActionBody"},
    {"ASSOCMLEADERACTIONBODY", AssocKind::ActionBody, 1, "AcDbAssocMLeaderActionBody"},
    {"ASSOCALIGNEDDIMACTIONBODY", AssocKind::ActionBody, 2, "AcDbAssocAlignedDimActionBody"},
    {"ASSOC3POINTANGULARDIMACTIONBODY", AssocKind::ActionBody, 3, "AcDbAssoc3PointAngularDimActionBody"},
    {"ASSOCORDINATEDIMACTIONBODY", AssocKind::ActionBody, 4, "AcDbAssocOrdinateDimActionBody"},
    {"ASSOCROTATEDDIMACTIONBODY", AssocKind::ActionBody, 5, "AcDbAssocRotatedDimActionBody"},
    {"ASSOCPERSSUBENTMANAGER", AssocKind::PersSubentManager, 0, "AcDbAssocPersSubentManager"},
    {"ASSOCEDGEACTIONPARAM", AssocKind::EdgeActionParam, 0, "AcDbAssocEdgeActionParam"},
    {"ASSOC2DCONSTRAINTGROUP", AssocKind::ConstraintGroup, 0, "AcDbAssoc2dConstraintGroup"},
    {"ASSOCVARIABLE", AssocKind::Variable, 0, "AcDbAssocVariable"},
    {"ASSOCACTIONPARAM", AssocKind::ActionParam, 0, "AcDbAssocActionParam"},
    {"ASSOCCOMPOUNDACTIONPARAM", AssocKind::CompoundActionParam, 0, "AcDbAssocCompoundActionParam"},
    {"ASSOCOSNAPPOINTREFACTIONPARAM", AssocKind::OsnapPointRefActionParam, 0, "AcDbAssocOsnapPointRefActionParam"},
    {"ASSOCPOINTREFACTIONPARAM", AssocKind::PointRefActionParam, 0, "AcDbAssocPointRefActionParam"},
    {"ASSOCOBJECTACTIONPARAM", AssocKind::ObjectActionParam, 0, "AcDbAssocObjectActionParam"},
    {"ASSOCPATHACTIONPARAM", AssocKind::PathActionParam, 0, "AcDbAssocPathActionParam"},
    {"ASSOCDIMDEPENDENCYBODY", AssocKind::DimDependencyBody, 0, "AcDbAssocDimDependencyBody"},
    {"ASSOCFACEACTIONPARAM", AssocKind::FaceActionParam, 0, "AcDbAssocFaceActionParam"},
    {"ASSOCVERTEXACTIONPARAM", AssocKind::VertexActionParam, 0, "AcDbAssocVertexActionParam"},
    {"ASSOCASMBODYACTIONPARAM", AssocKind::AsmBodyActionParam, 0, "AcDbAssocAsmbodyActionParam"},
    {"ASSOCARRAYMODIFYPARAMETERS", AssocKind::ArrayParameters, 0, "AcDbAssocArrayModifyParameters"},
    {"ASSOCARRAYPATHPARAMETERS", AssocKind::ArrayParameters, 1, "AcDbAssocArrayPathParameters"},
    {"ASSOCARRAYPOLARPARAMETERS", AssocKind::ArrayParameters, 2, "AcDbAssocArrayPolarParameters"},
    {"ASSOCARRAYRECTANGULARPARAMETERS", AssocKind::ArrayParameters, 3, "AcDbAssocArrayRectangularParameters"},
    {"ASSOCARRAYACTIONBODY", AssocKind::ArrayActionBody, 0, "AcDbAssocArrayActionBody"},
    {"ASSOCARRAYMODIFYACTIONBODY", AssocKind::ArrayModifyActionBody, 0, "AcDbAssocArrayModifyActionBody"},
    {"DIMASSOC", AssocKind::DimAssoc, 0, "AcDbDimAssoc"},
    {"PERSUBENTMGR", AssocKind::SubentManager, 0, "AcDbPersSubentManager"},
    {"ASSOCVIEWREPACTIONBODY", AssocKind::ViewRepActionBody, 0, "AcDbAssocViewRepActionBody"},
    {"ASSOCVIEWBORDERACTIONPARAM", AssocKind::ViewActionParam, 0, "AcDbAssocViewBorderActionParam"},
    {"ASSOCVIEWREPACTIONPARAM", AssocKind::ViewActionParam, 1, "AcDbAssocViewRepActionParam"},
    {"ASSOCVIEWSYMBOLACTIONPARAM", AssocKind::ViewActionParam, 2, "AcDbAssocViewSymbolActionParam"},
    {"ASSOCVIEWSTYLEACTIONPARAM", AssocKind::ViewActionParam, 3, "AcDbAssocViewStyleActionParam"},
    {"ASSOCVIEWREPHATCHMANAGER", AssocKind::ViewRepHatchManager, 0, "AcDbAssocViewRepHatchManager"},
    {"ASSOCVIEWREPHATCHACTIONPARAM", AssocKind::ViewRepHatchActionParam, 0, "AcDbAssocViewRepHatchActionParam"},
    {"ASSOCVIEWLABELACTIONPARAM", AssocKind::ViewLabelActionParam, 0, "AcDbAssocViewLabelActionParam"},
    {"ACDBCENTERMARKACTIONBODY", AssocKind::SmartCenterActionBody, 0, "AcDbCenterMarkActionBody"},
    {"ACDBCENTERLINEACTIONBODY", AssocKind::SmartCenterActionBody, 1, "AcDbCenterLineActionBody"},
};

// The pointer leads into the constant table and never needs releasing; null means the name is not
// an associative one, as with "LINE".
const NameRow* row_for_name(std::string_view dxf_name) {
  const std::string name = classes::assoc_dxf_name(dxf_name);
  for (const NameRow& row : kNames) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

namespace classes {
std::optional<std::string_view> assoc_class_name(std::string_view dxf_name) {
  const NameRow* row = row_for_name(dxf_name);
  if (row == nullptr) return std::nullopt;
  // The view refers to the table's literal, not to dxf_name, so it outlives the caller's string.
  return row->class_name;
}
}  // namespace classes

// "AssocLoftedSurfaceActionBody" becomes "ASSOCLOFTEDSURFACEACTIONBODY" and gives
// SurfaceActionBody with sub-kind 3. An unknown name gives no selection, which differs from a
// selection of AssocKind::Empty. The kind must not be used as an index into AssocObjectVariant:
// Action is 5 in the enumeration but alternative 4 in the variant.
std::optional<AssocSelection> assoc_variant_for_name(std::string_view dxf_name) {
  const NameRow* row = row_for_name(dxf_name);
  if (row == nullptr) return std::nullopt;
  return AssocSelection{row->kind, row->sub_kind};
}

}  // namespace dwgforge
