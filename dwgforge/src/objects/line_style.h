// Line styles built from parts: a definition object and its components (symbol,
// compound, stroke pattern, point, internal), each with the pairs of its record that
// no field holds, kept typed and in file order for writing back.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "classes/registered_class.h"
#include "model/handle.h"

namespace dwgforge {

// A pair's value typed by its group code's value type, and one kept pair.
using DxfTypedValue = SemanticValue;

struct LsStroke {
  double real_43 = 0.0, real_44 = 0.0, real_45 = 0.0;
  std::int32_t value_94 = 0, value_95 = 0;
  bool flag_292 = false, flag_293 = false, flag_294 = false, flag_295 = false, flag_296 = false;
  bool operator==(const LsStroke&) const = default;
};

struct LsStrokePattern {
  std::vector<LsStroke> strokes;
  double real_41 = 0.0, real_42 = 0.0;
  std::int32_t value_92 = 0;
  bool flag_290 = false, flag_291 = false;
  std::uint8_t value_281 = 0;  // 0 to 3
  bool operator==(const LsStrokePattern&) const = default;
};

struct LsDefinition {
  std::string text_1;
  std::int32_t value_90 = 0, value_91 = 0;
  std::array<std::uint8_t, 16> bytes_310{};
  bool flag_290 = false;
  double real_40 = 0.0, real_41 = 0.0;
  std::int32_t value_92 = 0;
  bool flag_291 = false, flag_292 = false, flag_293 = false, flag_294 = false;
  Handle handle_340 = kNoHandle;
  bool operator==(const LsDefinition&) const = default;
};

enum class LsComponentKind : std::uint8_t { Symbol = 0, Compound = 1, StrokePattern = 2, Point = 3, Internal = 4 };

struct LsSymbolData {
  double real_41 = 1.0, real_42 = 1.0;
  Handle handle_340 = kNoHandle;
  bool flag_290 = false, flag_291 = false;
  bool operator==(const LsSymbolData&) const = default;
};

struct LsCompoundEntry {
  Handle handle_340 = kNoHandle;
  double real_41 = 0.0;
  bool operator==(const LsCompoundEntry&) const = default;
};
struct LsCompoundData {
  std::vector<LsCompoundEntry> entries;
  bool operator==(const LsCompoundData&) const = default;
};

struct LsStrokePatternData {
  LsStrokePattern pattern;
  bool operator==(const LsStrokePatternData&) const = default;
};

struct LsPointSymbol {
  Handle handle_341 = kNoHandle;
  double real_41 = 0.0, real_42 = 0.0, real_43 = 0.0;
  std::int32_t value_92 = 0, value_94 = 0, value_95 = 0, value_96 = 0;
  bool flag_290 = false, flag_291 = false, flag_292 = false, flag_293 = false, flag_294 = false, flag_295 = false;
  bool operator==(const LsPointSymbol&) const = default;
};
struct LsPointData {
  std::vector<LsPointSymbol> symbols;
  Handle handle_340 = kNoHandle;
  bool operator==(const LsPointData&) const = default;
};

struct LsInternalData {
  LsStrokePattern pattern;
  std::int32_t value_96 = 0, value_97 = 0, value_98 = 0;
  bool flag_297 = false;
  bool operator==(const LsInternalData&) const = default;
};

// The variant always matches the kind.
using LsComponentData = std::variant<LsSymbolData, LsCompoundData, LsStrokePatternData, LsPointData, LsInternalData>;

struct LsComponent {
  LsComponentKind kind = LsComponentKind::Symbol;
  std::string text_1;
  std::int32_t value_90 = 0;
  std::array<std::uint8_t, 16> bytes_310{};
  double real_40 = 1.0;
  std::uint8_t value_280 = 0;
  LsComponentData data;
  bool operator==(const LsComponent&) const = default;
};

// An object of another line-style name: nothing taken, every pair kept.
struct LsUnrecognised {
  std::string dxf_name;
  bool operator==(const LsUnrecognised&) const = default;
};

using LsObjectBody = std::variant<LsDefinition, LsComponent, LsUnrecognised>;

struct LsObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  LsObjectBody body;
  std::vector<SemanticProperty> remaining_pairs;
  bool operator==(const LsObject&) const = default;

  // "LSDEFINITION", the component kind's name, or the stored name.
  std::string_view dxf_name() const;
};

// What a DWG read notes of a line style beside its object, by the object's handle: a
// definition with the component it begins from, and a component with its lengths.
struct LsDefinitionSummary {
  std::string name;
  Handle handle = kNoHandle;
  Handle component_handle = kNoHandle;
  bool operator==(const LsDefinitionSummary&) const = default;
};
struct LsComponentSummary {
  std::vector<double> lengths;
  std::string name;
  Handle handle = kNoHandle;
  LsComponentKind kind = LsComponentKind::Symbol;
  bool operator==(const LsComponentSummary&) const = default;
};

// The summaries of a line-style object read under `handle`; none for another body.
std::optional<LsDefinitionSummary> ls_definition_summary(const LsObject& o, Handle handle);
std::optional<LsComponentSummary> ls_component_summary(const LsObject& o, Handle handle);
// A component's lengths, by its type number: the first value of type 1, the offsets of
// a compound's parts (type 2), the scale and then each entry's first value for type 4,
// and none for types 3 and 6.
std::vector<double> ls_component_lengths(const LsComponent& c);

// The record name and subclass marker of a component kind.
std::string_view ls_component_dxf_name(LsComponentKind kind);
std::string_view ls_component_subclass(LsComponentKind kind);
// The type number a component's code 91 carries (1, 2, 3, 4, 6).
std::int32_t ls_component_type_number(LsComponentKind kind);
// The kind of a type number; none for a number of no component (0, 5, above 6).
std::optional<LsComponentKind> ls_component_kind_of_type(std::int32_t type);

}  // namespace dwgforge
