// Dictionaries and XRecords: the named containers of the object collection.
// Entry names compare ASCII case-insensitively.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct Dictionary {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::vector<std::pair<std::string, Handle>> entries;  // in stored order
  std::vector<std::string> hard_owned_names;
  std::uint8_t hard_owner_flag = 0;  // DXF 280: every entry is owned hard
  std::int16_t cloning_flag = 1;     // DXF 281: duplicate record cloning

  // Drops every spelling of the name from hard_owned_names, then appends it when set.
  void set_hard_owned(std::string_view name, bool hard);
  static bool is_listed_hard_owned(const std::vector<std::string>& names, std::string_view name);
  // The handle of the first entry of that name.
  static std::optional<Handle> find_entry(const std::vector<std::pair<std::string, Handle>>& entries,
                                          std::string_view name);
  bool operator==(const Dictionary&) const = default;
};

// A dictionary that names one of its entries to be used when a lookup finds none
// (ACDBDICTIONARYWDFLT). Names may repeat; entries keep their stored order.
struct DictionaryWithDefault {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::vector<std::pair<std::string, Handle>> entries;
  Handle default_handle = kNoHandle;  // DXF 340
  std::int16_t cloning = 1;           // DXF 281: duplicate record cloning
  bool hard_owner = false;            // DXF 280
  bool operator==(const DictionaryWithDefault&) const = default;
};

// True for "ACAD_FIELD" in any letter case.
bool is_acad_field_name(std::string_view name);

// One value of an XRecord: its DXF group code and the value of that code's type.
struct XRecordValue {
  enum class Type : std::uint8_t { Text, Real, Integer, Point, Bytes, Handle };
  std::int16_t code = 0;
  Type type = Type::Text;
  std::string text;
  double real = 0.0;
  std::int64_t integer = 0;
  Vector3 point;
  std::vector<std::uint8_t> bytes;
  dwgforge::Handle handle = kNoHandle;

  static XRecordValue of_text(std::int16_t code, std::string text) {
    XRecordValue v;
    v.code = code;
    v.text = std::move(text);
    return v;
  }
  static XRecordValue of_integer(std::int16_t code, std::int64_t value) {
    XRecordValue v;
    v.code = code;
    v.type = Type::Integer;
    v.integer = value;
    return v;
  }
  static XRecordValue of_real(std::int16_t code, double value) {
    XRecordValue v;
    v.code = code;
    v.type = Type::Real;
    v.real = value;
    return v;
  }
  static XRecordValue of_handle(std::int16_t code, dwgforge::Handle value) {
    XRecordValue v;
    v.code = code;
    v.type = Type::Handle;
    v.handle = value;
    return v;
  }
  static XRecordValue of_bytes(std::int16_t code, std::vector<std::uint8_t> bytes) {
    XRecordValue v;
    v.code = code;
    v.type = Type::Bytes;
    v.bytes = std::move(bytes);
    return v;
  }
  bool operator==(const XRecordValue&) const = default;
};

struct XRecord {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::int16_t cloning_flag = 1;
  std::vector<XRecordValue> values;
  // False once an entry came under a group code that has no value type (kept as text).
  bool all_codes_recognised = true;

  // The handles of the entries of codes 330 to 369, in their order, each with its kind
  // of reference.
  enum class Reference : std::uint8_t { SoftOwner = 1, HardOwner = 2, SoftPointer = 3, HardPointer = 4 };
  std::vector<std::pair<Handle, Reference>> references() const;
  // The bytes of the binary entries, joined in their order.
  std::vector<std::uint8_t> binary_data() const;
  bool operator==(const XRecord&) const = default;
};

}  // namespace dwgforge
