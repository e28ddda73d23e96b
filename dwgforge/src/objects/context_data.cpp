/*
 * Translates between context-data kinds and their two names through one constant table. The
 * kind-to-name lookups and the reverse lookup scan the same rows, so a row serves both directions.
 * They differ on a miss: a kind without a row gets the first row's name, while an unmatched name
 * gives an empty optional. The final test looks at the name's text instead of the table and so
 * accepts more names than the reverse lookup.
 */
#include "objects/context_data.h"

#include <utility>

namespace dwgforge {
namespace {

// The views point at string literals, so names returned from the table stay valid for the whole
// run.
struct ContextDataNames {
  ContextDataClass kind;
  std::string_view dxf_name, cpp_name;
};

// Rows are found by their kind field, not by position, so order matters only for the first row,
// which is the fallback. A new enumerator needs its own row, or it would be given the annotation
// scale names.
constexpr ContextDataNames kContextDataNames[] = {
    {ContextDataClass::AnnotationScale, "ACDB_ANNOTSCALEOBJECTCONTEXTDATA_CLASS",
     "AcDbAnnotScaleObjectContextData"},
    {ContextDataClass::BlockReference, "ACDB_BLKREFOBJECTCONTEXTDATA_CLASS",
     "AcDbBlkrefObjectContextData"},
    {ContextDataClass::Text, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS",
     "AcDbTextObjectContextData"},
    {ContextDataClass::MText, "ACDB_MTEXTOBJECTCONTEXTDATA_CLASS",
     "AcDbMTextObjectContextData"},
    {ContextDataClass::AlignedDimension, "ACDB_ALDIMOBJECTCONTEXTDATA_CLASS",
     "AcDbAlignedDimensionObjectContextData"},
    {ContextDataClass::AngularDimension, "ACDB_ANGDIMOBJECTCONTEXTDATA_CLASS",
     "AcDbAngularDimensionObjectContextData"},
    {ContextDataClass::DiametricDimension, "ACDB_DMDIMOBJECTCONTEXTDATA_CLASS",
     "AcDbDiametricDimensionObjectContextData"},
    {ContextDataClass::RadialDimension, "ACDB_RADIMOBJECTCONTEXTDATA_CLASS",
     "AcDbRadialDimensionObjectContextData"},
    {ContextDataClass::LargeRadialDimension, "ACDB_RADIMLGOBJECTCONTEXTDATA_CLASS",
     "AcDbRadialDimensionLargeObjectContextData"},
    {ContextDataClass::OrdinateDimension, "ACDB_ORDDIMOBJECTCONTEXTDATA_CLASS",
     "AcDbOrdinateDimensionObjectContextData"},
    {ContextDataClass::MTextAttribute, "ACDB_MTEXTATTRIBUTEOBJECTCONTEXTDATA_CLASS",
     "AcDbMTextAttributeObjectContextData"},
    {ContextDataClass::Leader, "ACDB_LEADEROBJECTCONTEXTDATA_CLASS",
     "AcDbLeaderObjectContextData"},
    {ContextDataClass::Tolerance, "ACDB_FCFOBJECTCONTEXTDATA_CLASS",
     "AcDbFcfObjectContextData"},
    {ContextDataClass::HatchScale, "ACDB_HATCHSCALECONTEXTDATA_CLASS",
     "AcDbHatchScaleContextData"},
    {ContextDataClass::HatchView, "ACDB_HATCHVIEWCONTEXTDATA_CLASS",
     "AcDbHatchViewContextData"},
    {ContextDataClass::MultiLeader, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS",
     "AcDbMLeaderObjectContextData"},
    {ContextDataClass::Generic, "ACDB_OBJECTCONTEXTDATA_CLASS", "AcDbObjectContextData"},
};

}  // namespace

std::string_view context_data_dxf_name(ContextDataClass kind) {
  for (const auto& [k, name, cpp] : kContextDataNames)
    if (k == kind) return name;
  return kContextDataNames[0].dxf_name;
}

std::string_view context_data_cpp_name(ContextDataClass kind) {
  for (const auto& [k, name, cpp] : kContextDataNames)
    if (k == kind) return cpp;
  return kContextDataNames[0].cpp_name;
}

// Takes the record name, not the C++ class name: "AcDbTextObjectContextData" gives no result.
std::optional<ContextDataClass> context_data_class_of(std::string_view name) {
  for (const auto& [k, n, cpp] : kContextDataNames)
    if (n == name) return k;
  return std::nullopt;
}

// The hatch names need their own comparisons because they contain "CONTEXTDATA" without "OBJECT"
// before it. A true result does not promise a kind: "X_OBJECTCONTEXTDATA" passes here, yet
// context_data_class_of returns nothing for it.
bool is_context_data_class_name(std::string_view name) {
  return name.find("OBJECTCONTEXTDATA") != std::string_view::npos || name == "ACDB_HATCHSCALECONTEXTDATA_CLASS" ||
         name == "ACDB_HATCHVIEWCONTEXTDATA_CLASS";
}

}  // namespace dwgforge
