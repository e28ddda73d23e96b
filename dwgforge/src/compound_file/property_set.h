// Property-set streams of compound storage: sets of identified, typed values. The
// values keep what was read (an ANSI string keeps its original text and bytes) so
// an unchanged value is written back as it came.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/out_of_line_record.h"

namespace dwgforge {

using ClassId = std::array<std::uint8_t, 16>;

struct CompoundDictionaryEntry {
  std::uint32_t property_id = 0;
  std::string name;
  bool operator==(const CompoundDictionaryEntry&) const = default;
};

// Tagged in this order: Empty, Null, I16, I32, I64, U16, U32, U64, F32, F64, Bool,
// AnsiString, UnicodeString, FileTime, ClassId, Blob, Clipboard, Dictionary, Vector,
// Unsupported. Only the fields of the value's kind are meaningful.
struct CompoundPropertyValue {
  enum class Kind : std::uint8_t {
    Empty, Null, I16, I32, I64, U16, U32, U64, F32, F64, Bool, AnsiString, UnicodeString, FileTime, ClassId, Blob,
    Clipboard, Dictionary, Vector, Unsupported,
  };
  Kind kind = Kind::Empty;
  std::int64_t signed_value = 0;     // I16, I32, I64
  std::uint64_t unsigned_value = 0;  // U16, U32, U64, FileTime; Clipboard format; Unsupported variant type
  float f32 = 0.0f;
  double f64 = 0.0;
  bool boolean = false;
  std::string text;  // AnsiString value, UnicodeString
  std::uint16_t code_page = 0;
  std::string original_value;  // AnsiString as first read
  std::uint16_t original_code_page = 0;
  std::vector<std::uint8_t> bytes;  // AnsiString encoded, Blob, Clipboard data, Unsupported records
  dwgforge::ClassId class_id{};
  std::vector<CompoundDictionaryEntry> dictionary;
  std::uint16_t element_type = 0;              // Vector
  std::vector<CompoundPropertyValue> values;   // Vector elements, to any depth

  // Tags first, then the fields of that kind; floats by value.

  // Copies, moves and destruction are defined once, in property_set.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(CompoundPropertyValue);
  bool operator==(const CompoundPropertyValue& o) const;
};

struct CompoundProperty {
  std::uint32_t id = 0;
  CompoundPropertyValue value;
  bool operator==(const CompoundProperty&) const = default;
};

struct CompoundPropertySet {
  ClassId format_id{};
  std::vector<CompoundProperty> properties;
  bool operator==(const CompoundPropertySet&) const = default;
};

struct CompoundPropertySetStream {
  std::uint16_t version = 0;
  std::uint32_t system_identifier = 0;
  ClassId class_id{};
  std::vector<CompoundPropertySet> sets;
  bool operator==(const CompoundPropertySetStream&) const = default;
};

namespace property_set {

// A property set stream; none when its header, sections or property offsets do not
// hold together.
std::optional<CompoundPropertySetStream> parse_property_set_stream(std::span<const std::uint8_t> bytes);
// Sections rebuilt from the values: properties in list order, each value at the next
// multiple of 4; unchanged texts keep their bytes.
std::vector<std::uint8_t> write_property_set_stream(const CompoundPropertySetStream& stream);

// A value from its type code and bytes; too few bytes or an unknown type keep the
// bytes as an unsupported value.
CompoundPropertyValue parse_typed_property(std::span<const std::uint8_t> bytes);
// The value of a type and the number of bytes it takes in a vector.
std::pair<CompoundPropertyValue, std::uint64_t> parse_scalar_property(std::uint32_t type,
                                                                      std::span<const std::uint8_t> bytes);
CompoundPropertyValue parse_property_dictionary(std::span<const std::uint8_t> bytes);

std::optional<std::uint16_t> property_code_page(const CompoundPropertyValue& value);
void apply_property_code_page(CompoundPropertyValue& value, std::uint16_t code_page);
std::string decode_property_text(std::span<const std::uint8_t> bytes, std::uint16_t code_page);
// The type code a value is written with and its bytes after the type.
std::pair<std::uint32_t, std::vector<std::uint8_t>> encode_property_value(const CompoundPropertyValue& value);

}  // namespace property_set
}  // namespace dwgforge
