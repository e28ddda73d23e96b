#include "objects/assoc_object.h"

#include "tables/name_key.h"

namespace dwgforge {
namespace classes {

std::string assoc_dxf_name(std::string_view class_name) {
  std::string name = ascii_upper(class_name);
  if (name == "ACDBDIMASSOC") return "DIMASSOC";
  if (name == "ACDBPERSSUBENTMANAGER") return "PERSUBENTMGR";
  if (name == "ASSOCALIGNEDIMACTIONBODY") return "ASSOCALIGNEDDIMACTIONBODY";
  if (name.rfind("ACDBASSOC", 0) == 0) return name.substr(4);
  return name;
}

}  // namespace classes

namespace {

struct NameRow {
  std::string_view name;
  AssocKind kind;
  std::int32_t sub_kind;
};

constexpr NameRow kNames[] = {
    {"ASSOCDEPENDENCY", AssocKind::Dependency, 0},
    {"ASSOCVALUEDEPENDENCY", AssocKind::ValueDependency, 0},
    {"ASSOCGEOMDEPENDENCY", AssocKind::GeomDependency, 0},
    {"ASSOCPLANESURFACEACTIONBODY", AssocKind::SurfaceActionBody, 0},
    {"ASSOCEXTENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 1},
    {"ASSOCEXTRUDEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 2},
    {"ASSOCLOFTEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 3},
    {"ASSOCNETWORKSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 4},
    {"ASSOCOFFSETSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 5},
    {"ASSOCREVOLVEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 6},
    {"ASSOCTRIMSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 7},
    {"ASSOCBLENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 8},
    {"ASSOCPATCHSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 9},
    {"ASSOCFILLETSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 10},
    {"ASSOCSWEPTSURFACEACTIONBODY", AssocKind::SurfaceActionBody, 11},
    {"ASSOCEDGECHAMFERACTIONBODY", AssocKind::SurfaceActionBody, 12},
    {"ASSOCEDGEFILLETACTIONBODY", AssocKind::SurfaceActionBody, 13},
    {"ASSOCACTION", AssocKind::Action, 0},
    {"ASSOCNETWORK", AssocKind::Network, 0},
    {"ASSOCRESTOREENTITYSTATEACTIONBODY", AssocKind::ActionBody, 0},
    {"ASSOCMLEADERACTIONBODY", AssocKind::ActionBody, 1},
    {"ASSOCALIGNEDDIMACTIONBODY", AssocKind::ActionBody, 2},
    {"ASSOC3POINTANGULARDIMACTIONBODY", AssocKind::ActionBody, 3},
    {"ASSOCORDINATEDIMACTIONBODY", AssocKind::ActionBody, 4},
    {"ASSOCROTATEDDIMACTIONBODY", AssocKind::ActionBody, 5},
    {"ASSOCPERSSUBENTMANAGER", AssocKind::PersSubentManager, 0},
    {"ASSOCEDGEACTIONPARAM", AssocKind::EdgeActionParam, 0},
    {"ASSOC2DCONSTRAINTGROUP", AssocKind::ConstraintGroup, 0},
    {"ASSOCVARIABLE", AssocKind::Variable, 0},
    {"ASSOCACTIONPARAM", AssocKind::ActionParam, 0},
    {"ASSOCCOMPOUNDACTIONPARAM", AssocKind::CompoundActionParam, 0},
    {"ASSOCOSNAPPOINTREFACTIONPARAM", AssocKind::OsnapPointRefActionParam, 0},
    {"ASSOCPOINTREFACTIONPARAM", AssocKind::PointRefActionParam, 0},
    {"ASSOCOBJECTACTIONPARAM", AssocKind::ObjectActionParam, 0},
    {"ASSOCPATHACTIONPARAM", AssocKind::PathActionParam, 0},
    {"ASSOCDIMDEPENDENCYBODY", AssocKind::DimDependencyBody, 0},
    {"ASSOCFACEACTIONPARAM", AssocKind::FaceActionParam, 0},
    {"ASSOCVERTEXACTIONPARAM", AssocKind::VertexActionParam, 0},
    {"ASSOCASMBODYACTIONPARAM", AssocKind::AsmBodyActionParam, 0},
    {"ASSOCARRAYMODIFYPARAMETERS", AssocKind::ArrayParameters, 0},
    {"ASSOCARRAYPATHPARAMETERS", AssocKind::ArrayParameters, 1},
    {"ASSOCARRAYPOLARPARAMETERS", AssocKind::ArrayParameters, 2},
    {"ASSOCARRAYRECTANGULARPARAMETERS", AssocKind::ArrayParameters, 3},
    {"ASSOCARRAYACTIONBODY", AssocKind::ArrayActionBody, 0},
    {"ASSOCARRAYMODIFYACTIONBODY", AssocKind::ArrayModifyActionBody, 0},
    {"DIMASSOC", AssocKind::DimAssoc, 0},
    {"PERSUBENTMGR", AssocKind::SubentManager, 0},
    {"ASSOCVIEWREPACTIONBODY", AssocKind::ViewRepActionBody, 0},
    {"ASSOCVIEWBORDERACTIONPARAM", AssocKind::ViewActionParam, 0},
    {"ASSOCVIEWSYMBOLACTIONPARAM", AssocKind::ViewActionParam, 1},
    {"ASSOCVIEWREPACTIONPARAM", AssocKind::ViewActionParam, 2},
    {"ASSOCVIEWSTYLEACTIONPARAM", AssocKind::ViewActionParam, 3},
    {"ASSOCVIEWREPHATCHMANAGER", AssocKind::ViewRepHatchManager, 0},
    {"ASSOCVIEWREPHATCHACTIONPARAM", AssocKind::ViewRepHatchActionParam, 0},
    {"ASSOCVIEWLABELACTIONPARAM", AssocKind::ViewLabelActionParam, 0},
    {"ACDBCENTERMARKACTIONBODY", AssocKind::SmartCenterActionBody, 0},
    {"ACDBCENTERLINEACTIONBODY", AssocKind::SmartCenterActionBody, 1},
};

}  // namespace

std::optional<AssocSelection> assoc_variant_for_name(std::string_view dxf_name) {
  const std::string name = classes::assoc_dxf_name(dxf_name);
  for (const NameRow& row : kNames) {
    if (row.name == name) return AssocSelection{row.kind, row.sub_kind};
  }
  return std::nullopt;
}

}  // namespace dwgforge
