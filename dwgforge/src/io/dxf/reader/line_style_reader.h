// Line styles built from parts (LSDEFINITION and the five LS*COMPONENT objects): the
// typed pairs of such an object, the take operations its field readers use, and the
// reader of one object. A take removes what it found, so the pairs left at the end
// are those no field holds; the object keeps them for writing back.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "objects/line_style.h"

namespace dwgforge::io::dxf {

// The pair typed by its code's value type, under the given marker.
SemanticProperty semantic_property_from_pair(std::string_view subclass, const DxfPair& pair);

std::optional<DxfTypedValue> take_first_value(std::vector<SemanticProperty>& pairs, std::string_view subclass,
                                              std::int32_t code);
// The values of one code in file order; entries are taken from the front one by one,
// so taking a long list costs no more than its length.
using DxfValueList = std::deque<DxfTypedValue>;
DxfValueList take_all_values(std::vector<SemanticProperty>& pairs, std::string_view subclass, std::int32_t code);
std::optional<DxfTypedValue> pop_front_value(DxfValueList& values);

std::string as_text(std::optional<DxfTypedValue> v);
std::int32_t as_int32(const std::optional<DxfTypedValue>& v);
std::size_t as_count(const std::optional<DxfTypedValue>& v);
bool as_bool(const std::optional<DxfTypedValue>& v);
double as_real(const std::optional<DxfTypedValue>& v, double default_value);
Handle as_handle(const std::optional<DxfTypedValue>& v);
std::array<std::uint8_t, 16> as_bytes16(const std::optional<DxfTypedValue>& v);

LsStrokePattern read_ls_stroke_pattern(std::vector<SemanticProperty>& pairs, std::string_view subclass);

// Whether a record name (any letter case) is one of the six line-style names.
bool is_ls_object_name(std::string_view name);

// One object from its pairs after its code-0 pair (the handle already taken out by
// the caller is given as `handle`).
LsObject read_ls_object(std::string_view name, const std::vector<DxfPair>& pairs, Handle handle);

}  // namespace dwgforge::io::dxf
