// Records shared by the associative objects: typed values, value parameters,
// dependencies, actions, networks, variables and sub-entity managers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

struct AssocNone {
  bool operator==(const AssocNone&) const = default;
};

// A typed value; `code` 0 means the type's default group code (40 real, 90 int32,
// 70 int16, 280 int8, 1 text, 330 handle).
struct AssocValue {
  std::variant<AssocNone, double, std::int32_t, std::int16_t, std::uint8_t, std::string, Handle> value;
  std::int16_t code = 0;

  // The DXF group code the value is written with.
  std::int16_t dxf_code() const;
  bool operator==(const AssocValue&) const = default;
};

struct AssocValueEntry {
  AssocValue value;
  Handle handle = kNoHandle;
  bool operator==(const AssocValueEntry&) const = default;
};

struct AssocValueParam {
  std::int32_t class_version = 0;
  std::string name;
  std::int32_t flags = 0;
  std::vector<AssocValueEntry> values;
  Handle handle = kNoHandle;
  bool operator==(const AssocValueParam&) const = default;
};

struct AssocDependencyRef {
  Handle handle = kNoHandle;
  bool is_owned = false;  // written with 360 when owned, else 330
  bool operator==(const AssocDependencyRef&) const = default;
};

struct AssocDependency {
  std::uint16_t class_version = 0;
  std::int32_t status = 0;
  bool flag_1 = false, flag_2 = false, flag_3 = false, flag_4 = false;
  std::int32_t order = 0;
  Handle dependent_on_handle = kNoHandle;
  std::optional<std::string> name;
  Handle handle_2 = kNoHandle;
  Handle handle_3 = kNoHandle;
  Handle body_handle = kNoHandle;
  std::int32_t trailing_value = 0;
  bool operator==(const AssocDependency&) const = default;
};

struct AssocValueDependency {
  AssocDependency dependency;
  std::int32_t value_version = 0;
  std::string value_name;
  AssocValue value;
  bool operator==(const AssocValueDependency&) const = default;
};

struct AssocGeomDependency {
  AssocDependency dependency;
  std::uint16_t geom_version = 0;
  bool geom_flag = false;
  std::string subent_class_name;
  std::int32_t subent_kind = 0;  // 1 single edge, 5 body-based entity
  std::vector<std::int32_t> subent_ids;
  bool flag_after_ids = false;
  bool extra_flag = false;

  // The class name written: the stored one, else the one its kind implies.
  std::string_view subent_class_name_to_write() const;
  bool operator==(const AssocGeomDependency&) const = default;
};

struct AssocAction {
  std::uint16_t class_version = 0;  // 2 or more writes the two lists after the dependencies
  std::int32_t status = 0;
  Handle owning_network_handle = kNoHandle;
  Handle action_body_handle = kNoHandle;
  std::int32_t action_index = 0;
  std::int32_t max_dependency_index = 0;
  std::vector<AssocDependencyRef> dependencies;
  std::vector<Handle> owned_param_handles;
  std::vector<AssocValueParam> value_params;
  bool operator==(const AssocAction&) const = default;
};

struct AssocNetwork {
  AssocAction action;
  std::uint16_t network_version = 0;
  std::int32_t network_status = 0;
  std::vector<AssocDependencyRef> actions;
  std::vector<Handle> evaluation_handles;
  bool operator==(const AssocNetwork&) const = default;
};

struct AssocVariable {
  AssocAction action;
  std::int32_t variable_version = 0;
  std::string name;
  std::string expression;
  std::string evaluator_id;
  std::string description;
  AssocValue value;
  bool has_extra_text = false;
  std::string extra_text;
  bool extra_flag = false;
  std::int32_t extra_value = 0;
  Handle extra_handle = kNoHandle;
  bool operator==(const AssocVariable&) const = default;
};

struct AssocPersSubentManager {
  std::int32_t class_version = 0, value_1 = 0, value_2 = 0, value_3 = 0;
  std::vector<std::int32_t> values;
  bool flag = false;
  bool operator==(const AssocPersSubentManager&) const = default;
};

struct PersSubentManagerData {
  std::int32_t value_1 = 0, value_2 = 0, value_3 = 0, value_4 = 0, value_5 = 0;
  std::vector<std::int32_t> values;
  bool operator==(const PersSubentManagerData&) const = default;
};

}  // namespace dwgforge
