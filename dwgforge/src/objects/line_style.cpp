#include "objects/line_style.h"

namespace dwgforge {
namespace {

struct LsKindRow {
  std::string_view name;
  std::string_view subclass;
  std::int32_t type_number;
};

constexpr LsKindRow kLsKinds[] = {
    {"LSSYMBOLCOMPONENT", "AcDbLSSymbolComponent", 1},
    {"LSCOMPOUNDCOMPONENT", "AcDbLSCompoundComponent", 2},
    {"LSSTROKEPATTERNCOMPONENT", "AcDbLSStrokePatternComponent", 3},
    {"LSPOINTCOMPONENT", "AcDbLSPointComponent", 4},
    {"LSINTERNALCOMPONENT", "AcDbLSInternalComponent", 6},
};

const LsKindRow& ls_row(LsComponentKind kind) { return kLsKinds[static_cast<std::size_t>(kind) % std::size(kLsKinds)]; }

}  // namespace

std::string_view ls_component_dxf_name(LsComponentKind kind) { return ls_row(kind).name; }
std::string_view ls_component_subclass(LsComponentKind kind) { return ls_row(kind).subclass; }
std::int32_t ls_component_type_number(LsComponentKind kind) { return ls_row(kind).type_number; }

std::optional<LsComponentKind> ls_component_kind_of_type(std::int32_t type) {
  for (std::size_t i = 0; i < std::size(kLsKinds); ++i) {
    if (kLsKinds[i].type_number == type) return static_cast<LsComponentKind>(i);
  }
  return std::nullopt;
}

std::string_view LsObject::dxf_name() const {
  if (std::holds_alternative<LsDefinition>(body)) return "LSDEFINITION";
  if (const auto* c = std::get_if<LsComponent>(&body)) return ls_component_dxf_name(c->kind);
  return std::get<LsUnrecognised>(body).dxf_name;
}

}  // namespace dwgforge
