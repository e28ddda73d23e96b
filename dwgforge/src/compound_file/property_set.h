// Property-set streams of compound storage: sets of identified, typed values. The
// values keep what was read (an ANSI string keeps its original text and bytes) so
// an unchanged value is written back as it came.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace dwgforge
