/*
 * Maps auxiliary kinds to record names and back, and gives each kind data of the right type. The
 * switch in new_auxiliary decides that type, and the two functions after it rely on it.
 */
#include "objects/auxiliary_object.h"

#include <string>
#include <utility>

#include "tables/name_key.h"

namespace dwgforge {
namespace {

// Names must be in upper case, as auxiliary_kind_of upper-cases its input before comparing.
constexpr std::pair<std::string_view, AuxiliaryKind> kAuxiliaryNames[] = {
    {"DUMMY", AuxiliaryKind::Dummy},
    {"INDEX", AuxiliaryKind::Index},
    {"IDBUFFER", AuxiliaryKind::IdBuffer},
    {"BREAKDATA", AuxiliaryKind::BreakData},
    {"ACDSRECORD", AuxiliaryKind::AcdsRecord},
    {"ACDSSCHEMA", AuxiliaryKind::AcdsSchema},
    {"OBJECT_PTR", AuxiliaryKind::ObjectPtr},
    {"LAYER_INDEX", AuxiliaryKind::LayerIndex},
    {"CELLSTYLEMAP", AuxiliaryKind::CellStyleMap},
    {"BREAKPOINTREF", AuxiliaryKind::BreakPointRef},
    {"LONG_TRANSACTION", AuxiliaryKind::LongTransaction},
    {"PARTIAL_VIEWING_FILTER", AuxiliaryKind::PartialViewingFilter},
    {"TABLEGEOMETRY", AuxiliaryKind::TableGeometry},
};

}  // namespace

std::string_view auxiliary_dxf_name(AuxiliaryKind kind) {
  for (const auto& [name, k] : kAuxiliaryNames)
    if (k == kind) return name;
  // Reached only by a value outside the enumeration, since each kind has a row.
  return "DUMMY";
}

std::optional<AuxiliaryKind> auxiliary_kind_of(std::string_view name) {
  const std::string upper = ascii_upper(name);
  for (const auto& [n, k] : kAuxiliaryNames)
    if (n == upper) return k;
  return std::nullopt;
}

Auxiliary new_auxiliary(AuxiliaryKind kind) {
  Auxiliary a;
  a.kind = kind;
  switch (kind) {
    case AuxiliaryKind::Index: a.data = IndexData{}; break;
    case AuxiliaryKind::IdBuffer: a.data = IdBufferData{}; break;
    case AuxiliaryKind::LayerIndex: a.data = LayerIndexData{}; break;
    case AuxiliaryKind::BreakData: a.data = BreakData{}; break;
    case AuxiliaryKind::CellStyleMap: a.data = CellStyleMapData{}; break;
    case AuxiliaryKind::TableGeometry: a.data = TableGeometryData{}; break;
    // Marker kinds keep the variant's first alternative, std::monostate.
    default: break;
  }
  return a;
}

// Only the types are compared, never the contents.
bool auxiliary_data_fits(const Auxiliary& a) { return a.data.index() == new_auxiliary(a.kind).data.index(); }

Auxiliary with_kind_data(Auxiliary a) {
  // Data of a wrong type is discarded: a LayerIndex record holding IndexData ends up with an empty
  // LayerIndexData.
  if (!auxiliary_data_fits(a)) a.data = new_auxiliary(a.kind).data;
  return a;
}

}  // namespace dwgforge
