/*
 * Maps line-style component kinds to names, subclass markers and type numbers through one table,
 * and draws summaries from an object's body. Each summary function returns nothing when the body
 * holds another alternative.
 */
#include "objects/line_style.h"

namespace dwgforge {
namespace {

struct LsKindRow {
  std::string_view name;
  std::string_view subclass;
  std::int32_t type_number;
};

// Rows stand in the order of the LsComponentKind enumerators, because lookups index by the
// enumerator's value. The type number is not that index: Internal is row 4 but type 6.
constexpr LsKindRow kLsKinds[] = {
    {"LSSYMBOLCOMPONENT", "AcDbLSSymbolComponent", 1},
    {"LSCOMPOUNDCOMPONENT", "AcDbLSCompoundComponent", 2},
    {"LSSTROKEPATTERNCOMPONENT", "AcDbLSStrokePatternComponent", 3},
    {"LSPOINTCOMPONENT", "AcDbLSPointComponent", 4},
    {"LSINTERNALCOMPONENT", "AcDbLSInternalComponent", 6},
};

// The remainder keeps the index inside the table for any enumerator value.
const LsKindRow& ls_row(LsComponentKind kind) { return kLsKinds[static_cast<std::size_t>(kind) % std::size(kLsKinds)]; }

}  // namespace

std::string_view ls_component_dxf_name(LsComponentKind kind) { return ls_row(kind).name; }
std::string_view ls_component_subclass(LsComponentKind kind) { return ls_row(kind).subclass; }
std::int32_t ls_component_type_number(LsComponentKind kind) { return ls_row(kind).type_number; }

std::optional<LsComponentKind> ls_component_kind_of_type(std::int32_t type) {
  // Type 6 matches at i = 4, which casts back to Internal; type 5 matches no row.
  for (std::size_t i = 0; i < std::size(kLsKinds); ++i) {
    if (kLsKinds[i].type_number == type) return static_cast<LsComponentKind>(i);
  }
  return std::nullopt;
}

std::vector<double> ls_component_lengths(const LsComponent& c) {
  std::vector<double> lengths;
  // The alternative held decides the branch, not c.kind; stroke patterns and internal components
  // fall through with an empty list.
  if (const auto* s = std::get_if<LsSymbolData>(&c.data)) {
    lengths.push_back(s->real_41);
  } else if (const auto* compound = std::get_if<LsCompoundData>(&c.data)) {
    for (const LsCompoundEntry& e : compound->entries) lengths.push_back(e.real_41);
  } else if (const auto* p = std::get_if<LsPointData>(&c.data)) {
    lengths.push_back(c.real_40);
    for (const LsPointSymbol& e : p->symbols) lengths.push_back(e.real_41);
  }
  return lengths;
}

std::optional<LsDefinitionSummary> ls_definition_summary(const LsObject& o, Handle handle) {
  const auto* d = std::get_if<LsDefinition>(&o.body);
  if (d == nullptr) return std::nullopt;
  return LsDefinitionSummary{d->text_1, handle, d->handle_340};
}

std::optional<LsComponentSummary> ls_component_summary(const LsObject& o, Handle handle) {
  const auto* c = std::get_if<LsComponent>(&o.body);
  if (c == nullptr) return std::nullopt;
  return LsComponentSummary{ls_component_lengths(*c), c->text_1, handle, c->kind};
}

std::string_view LsObject::dxf_name() const {
  if (std::holds_alternative<LsDefinition>(body)) return "LSDEFINITION";
  if (const auto* c = std::get_if<LsComponent>(&body)) return ls_component_dxf_name(c->kind);
  // The view points into the string stored in body, so it must not outlive this object or a change
  // of body.
  return std::get<LsUnrecognised>(body).dxf_name;
}

}  // namespace dwgforge
