// The document's DXF class definitions, keyed by the DXF name upper-cased, in
// insertion order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dwgforge {

inline constexpr std::uint16_t kEntityClassId = 0x1F2;
inline constexpr std::uint16_t kObjectClassId = 0x1F3;

struct ClassDefinition {
  std::int16_t class_number = 0;  // the DWG type code of its objects, 500 and up
  std::uint16_t proxy_flags = 0;
  std::string application_name;
  std::string cpp_class_name;  // the runtime class name ("AcDbPlaceHolder")
  std::string dxf_name;        // "ACDBPLACEHOLDER"
  bool was_a_proxy = false;
  std::uint16_t item_class_id = kObjectClassId;
  std::int32_t instance_count = 0;
  std::int32_t dwg_version = 0;
  std::int32_t maintenance_version = 0;
  std::int32_t unknown_1 = 0;
  std::int32_t unknown_2 = 0;

  // A new object class of the given names, application "ObjectDBX Classes".
  static ClassDefinition make(std::string dxf_name, std::string cpp_class_name);
  bool operator==(const ClassDefinition&) const = default;
};

class ClassTable {
 public:
  std::size_t size() const { return rows_.size(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

  // The row whose DXF name upper-cased equals the name upper-cased, or nullptr.
  const ClassDefinition* get_by_name(std::string_view dxf_name) const;
  ClassDefinition* get_by_name(std::string_view dxf_name);
  bool contains(std::string_view dxf_name) const { return get_by_name(dxf_name) != nullptr; }

  // Adds the class under its upper-cased name. A new class whose number is below 500
  // gets 500 plus the number of classes already held; for a name already present only
  // the instance count is taken over, and the held class keeps its names, flags and
  // number.
  void add(ClassDefinition definition);
  // Appends the class as a file lists it: a name already held keeps its row, and the
  // name now finds the new one. Every class number a file gives stays resolvable.
  void push(ClassDefinition definition);

  bool operator==(const ClassTable& o) const { return rows_ == o.rows_; }

 private:
  std::vector<ClassDefinition> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace dwgforge
