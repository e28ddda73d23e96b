// One DXF group pair (group code and value) with the number its group code calls
// for, and the small parsers every DXF reader shares: value types of group codes,
// hexadecimal handles and the coordinate codes of points.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/handle.h"

namespace dwgforge::io::dxf {

// The published value type of a group code.
enum class GroupValueType : std::uint8_t {
  Unknown = 0, Text = 1, Boolean = 2, Byte = 3, Int16 = 4, Int32 = 5, Int64 = 6, Real = 7, Binary = 9, Handle = 10,
};

GroupValueType group_code_value_type(std::int32_t code);

enum class DxfValueKind : std::uint8_t { Text = 0, Integer = 1, Real = 2, Bool = 3 };

struct DxfPair {
  std::int32_t code = 0;
  std::int32_t code_kind = -9999;  // known_group_code of the code
  std::string text;  // decoded, never trimmed
  DxfValueKind kind = DxfValueKind::Text;
  std::int64_t integer = 0;  // Integer only
  double real = 0.0;         // Real only
  bool boolean = false;      // Bool only

  bool is(std::int32_t c, std::string_view t) const { return code == c && text == t; }
  // An Integer that fits signed 16 bits, or a Bool as 0 or 1.
  std::optional<std::int16_t> as_i16() const;
  // An Integer that fits signed 32 bits, or a Bool as 0 or 1.
  std::optional<std::int32_t> as_i32() const;
  // A Real value only.
  std::optional<double> as_real() const;
};

// Builds the pair and attaches the number the code's value type calls for; a text
// that does not parse leaves the pair text-only. Never fails.
DxfPair parse_group_value(std::int32_t code, std::string text);

// Trimmed text, one optional leading "+", then hexadecimal digits that fit 64 bits.
std::optional<Handle> parse_handle_text(std::string_view text);
// The same without trimming: surrounding white space fails.
std::optional<Handle> parse_handle_exact(std::string_view text);

// 0 x, 1 y, 2 z for the coordinate codes; none for the others.
std::optional<int> coordinate_axis_of_code(std::int32_t code);
// Which point of a record a coordinate code belongs to (10/20/30 -> 0 ... 1013 -> 103).
std::optional<unsigned> point_index_of_code(std::int32_t code);

// Text without Unicode white space at both ends.
std::string_view str_trim(std::string_view text);

// A value line's caret notation undone, as the writers make it (caret_escaped): "^J"
// line feed, "^M" carriage return, "^I" tab, "^ " a caret.
std::string caret_unescaped(std::string text);

// A signed decimal ("+"/"-" then digits only) that fits the bit width.
std::optional<std::int64_t> parse_decimal(std::string_view text, int bits);
// A whole decimal real ("1.5", "-2e3", "inf", "NaN"); none otherwise.
std::optional<double> parse_real(std::string_view text);

// A value text as a real, 0 when it is none; as a handle, kNoHandle when it is none.
inline double real_text_or_zero(std::string_view t) { return parse_real(str_trim(t)).value_or(0.0); }
inline Handle handle_text_or_none(std::string_view t) { return parse_handle_text(str_trim(t)).value_or(kNoHandle); }

// The shortest decimal that reads back to the same double: "0.0", "1.0", "1e16",
// "1.5e-7", "NaN", "inf", "-inf".
std::string format_real(double value);

}  // namespace dwgforge::io::dxf
