// Objects of the associative framework: one record with the class names, the
// version of the file it came from and the class data as a tagged union whose
// variant the (normalised) DXF class name selects.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/out_of_line_variant.h"
#include "objects/assoc_bodies.h"
#include "objects/assoc_constraints.h"
#include "objects/assoc_core.h"
#include "objects/assoc_params.h"

namespace dwgforge {

// The 33 variants, numbered as in the union.
enum class AssocKind : std::uint8_t {
  Empty, Dependency, ValueDependency, GeomDependency, SurfaceActionBody, Action, Network, ActionBody,
  PersSubentManager, EdgeActionParam, ConstraintGroup, Variable, ActionParam, CompoundActionParam,
  OsnapPointRefActionParam, PointRefActionParam, ObjectActionParam, PathActionParam, DimDependencyBody,
  FaceActionParam, VertexActionParam, AsmBodyActionParam, ArrayParameters, ArrayActionBody, ArrayModifyActionBody,
  DimAssoc, SubentManager, ViewRepActionBody, ViewActionParam, ViewRepHatchManager, ViewRepHatchActionParam,
  ViewLabelActionParam, SmartCenterActionBody,
};

struct AssocSelection {
  AssocKind kind = AssocKind::Empty;
  std::int32_t sub_kind = 0;  // surface kind, body kind or view parameter kind where one variant serves several names
  bool operator==(const AssocSelection&) const = default;
};

namespace classes {
// Upper-cased, with "ACDBDIMASSOC" -> "DIMASSOC", "ACDBPERSSUBENTMANAGER" ->
// "PERSUBENTMGR", "ASSOCALIGNEDIMACTIONBODY" -> "ASSOCALIGNEDDIMACTIONBODY" and any
// other "ACDBASSOC..." name without its first four letters.
std::string assoc_dxf_name(std::string_view class_name);
// The class name of an associative object name ("DIMASSOC" -> "AcDbDimAssoc",
// "ACDBASSOCNETWORK" -> "AcDbAssocNetwork", ...); none for other names.
std::optional<std::string_view> assoc_class_name(std::string_view dxf_name);
}  // namespace classes

// The variant a DXF name selects (after normalising it), or none.
std::optional<AssocSelection> assoc_variant_for_name(std::string_view dxf_name);

// The class data. Its variant order differs from the file numbering, which
// AssocObject::kind keeps.
// Kinds sharing a record (CompoundActionParam and PointRefActionParam) are told apart
// by AssocObject::kind.
using AssocObjectVariant =
    std::variant<AssocNone, AssocDependency, AssocValueDependency, AssocGeomDependency, AssocAction, AssocNetwork,
                 AssocPersSubentManager, AssocVariable, PersSubentManagerData, AssocActionParam,
                 AssocCompoundActionParam, AssocEdgeActionParam, AssocOsnapPointRefActionParam,
                 AssocObjectActionParam, AssocPathActionParam, AssocFaceActionParam, AssocVertexActionParam,
                 AssocAsmBodyActionParam, AssocViewActionParam, AssocViewRepHatchActionParam,
                 AssocViewLabelActionParam, AssocViewRepHatchManager, DimAssociation, AssocSurfaceActionBody,
                 AssocActionBody, AssocDimDependencyBody, AssocArrayParameters, AssocArrayActionBody,
                 AssocArrayModifyActionBody, AssocViewRepActionBody, AssocSmartCenterActionBody,
                 AssocConstraintGroup>;
DWGFORGE_OUT_OF_LINE_VARIANT(AssocObjectData, AssocObjectVariant);

struct AssocObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  std::string dxf_name;
  std::string class_name;
  AssocKind kind = AssocKind::Empty;  // names the variant of data
  AssocObjectData data;
  DwgVersion source_version = DwgVersion::Unknown;
  // A record read from DXF keeps every pair but its name and first handle, in file
  // order, and is written back from them; the data above is what the pairs say.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const AssocObject&) const = default;
};

}  // namespace dwgforge
