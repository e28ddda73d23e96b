#include "objects/context_data.h"

#include <utility>

namespace dwgforge {
namespace {

constexpr std::pair<ContextDataClass, std::string_view> kContextDataNames[] = {
    {ContextDataClass::AnnotationScale, "ACDB_ANNOTSCALEOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::BlockReference, "ACDB_BLKREFOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::Text, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::MText, "ACDB_MTEXTOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::AlignedDimension, "ACDB_ALDIMOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::AngularDimension, "ACDB_ANGDIMOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::DiametricDimension, "ACDB_DMDIMOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::RadialDimension, "ACDB_RADIMOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::LargeRadialDimension, "ACDB_RADIMLGOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::OrdinateDimension, "ACDB_ORDDIMOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::MTextAttribute, "ACDB_MTEXTATTRIBUTEOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::Leader, "ACDB_LEADEROBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::Tolerance, "ACDB_FCFOBJECTCONTEXTDATA_CLASS"},
    {ContextDataClass::HatchScale, "ACDB_HATCHSCALECONTEXTDATA_CLASS"},
    {ContextDataClass::HatchView, "ACDB_HATCHVIEWCONTEXTDATA_CLASS"},
    {ContextDataClass::MultiLeader, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"},
};

}  // namespace

std::string_view context_data_dxf_name(ContextDataClass kind) {
  for (const auto& [k, name] : kContextDataNames)
    if (k == kind) return name;
  return kContextDataNames[0].second;
}

std::optional<ContextDataClass> context_data_class_of(std::string_view name) {
  for (const auto& [k, n] : kContextDataNames)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace dwgforge
