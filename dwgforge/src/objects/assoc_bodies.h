// Associative action bodies (surfaces, dimensions, multileaders, arrays, view
// representations, centre marks) and array items.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"
#include "objects/assoc_core.h"

namespace dwgforge {

// The head that the surface, general, array and smart centre bodies hold as a member. Its version
// is separate from the body_version beside it.
struct AssocParamBasedActionBody {
  std::int32_t head_version = 0;
  std::int32_t head_value_1 = 0;
  std::vector<Handle> owned_param_handles;
  std::int32_t head_value_2 = 0;
  std::vector<AssocValueParam> value_params;
  std::int32_t head_value_3 = 0;
  Handle head_handle = kNoHandle;

  // A head whose version, first value, handle and both lists are zero or empty is
  // not written to DXF at all.
  bool is_written() const {
    // head_value_2 and head_value_3 are not asked: a head with only head_value_2 = 5 still counts
    // as unwritten. Equality does compare them, so two unwritten heads can differ.
    return head_version != 0 || head_value_1 != 0 || head_handle != kNoHandle || !owned_param_handles.empty() ||
           !value_params.empty();
  }
  bool operator==(const AssocParamBasedActionBody&) const = default;
};

struct AssocSurfacePart {
  std::int32_t surface_version = 0;
  Handle surface_handle = kNoHandle;
  bool surface_flag_1 = false;
  std::int32_t surface_value = 0;
  bool surface_flag_2 = false;
  std::int16_t surface_short = 0;
  bool operator==(const AssocSurfacePart&) const = default;
};

struct AssocSurfaceActionBody {
  std::int32_t body_version = 0;
  AssocParamBasedActionBody head;
  AssocSurfacePart surface;
  std::int32_t path_version = 0;
  // Indexes the marker table in the source, so a new kind needs its row at the same position
  // there.
  std::uint8_t surface_kind = 0;  // 0 plane .. 13 edge fillet
  std::int32_t kind_version = 0;
  std::uint8_t kind_byte = 0;
  bool flag_1 = false, flag_2 = false, flag_3 = false;
  std::int16_t kind_short_1 = 0;
  bool flag_4 = false, flag_5 = false;
  std::int16_t kind_short_2 = 0;
  double kind_real = 0.0;
  // The empty braces zero the coordinates; without them a default-built body would hold
  // indeterminate numbers.
  std::array<double, 2> point_1{};
  std::array<double, 2> point_2{};

  // The subclass marker of the surface kind.
  std::string_view kind_marker() const;
  bool operator==(const AssocSurfaceActionBody&) const = default;
};

struct AssocLeaderEntry {
  Handle handle = kNoHandle;
  std::int32_t index = 0;
  bool operator==(const AssocLeaderEntry&) const = default;
};

// One record serves all six kinds. Nothing here ties the fields that are filled to body_kind, so
// code that changes the kind must see to the fields itself.
struct AssocActionBody {
  AssocParamBasedActionBody head;
  Handle anchor_handle = kNoHandle;
  std::int32_t body_version = 0;
  std::int16_t body_short = 0;
  std::vector<AssocLeaderEntry> leader_entries;
  Handle restore_handle = kNoHandle;
  Handle handle_1 = kNoHandle, handle_2 = kNoHandle, handle_3 = kNoHandle;
  std::int32_t restore_body_version = 0;
  std::int32_t kind_version = 0;
  // Numbered apart from surface_kind: 1 is a multileader here and an extend surface there, so the
  // two must not be exchanged.
  std::uint8_t body_kind = 0;  // 0 restore entity state, 1 multileader, 2 aligned, 3 3-point angular, 4 ordinate, 5 rotated

  // The kind's subclass marker, spelt exactly as the files carry it.
  std::string_view kind_marker() const;
  bool operator==(const AssocActionBody&) const = default;
};

struct AssocDimDependencyBody {
  std::string name;
  std::uint16_t dependency_body_version = 0;
  std::uint16_t dim_base_version = 0;
  std::uint16_t dim_body_version = 0;
  bool operator==(const AssocDimDependencyBody&) const = default;
};

struct AssocArrayItem {
  std::int32_t class_version = 0;
  std::array<std::int32_t, 3> locator{};
  std::int32_t flags = 0;
  // position is a plain vector that exists either way, so this flag alone tells whether the item
  // has one. Equality compares position even when the flag is false, so a leftover value makes two
  // items differ.
  bool has_position = false;
  Vector3 position;
  // An absent override is not the same as one of sixteen zeros, and the two compare unequal.
  std::optional<std::array<double, 16>> transform_override;
  std::optional<Handle> handle_1;
  std::optional<Handle> handle_2;
  // Starts as sixteen zeros, not as the identity, so it must be filled before it can serve as a
  // placement.
  std::array<double, 16> transform{};
  bool operator==(const AssocArrayItem&) const = default;
};

struct AssocArrayParameters {
  std::int32_t params_version = 0;
  std::vector<AssocArrayItem> items;
  std::string name;
  std::int32_t params_value_1 = 0, params_value_2 = 0, params_value_3 = 0;
  bool operator==(const AssocArrayParameters&) const = default;
};

// Holds its items by value, as AssocArrayParameters does; a copy of the body copies every item,
// and changing one list leaves the other alone.
struct AssocArrayActionBody {
  std::int32_t body_version = 0;
  AssocParamBasedActionBody head;
  std::int32_t array_version = 0;
  std::string text_1;
  std::int32_t array_value = 0;
  std::vector<AssocArrayItem> items;
  std::string text_2;
  std::array<double, 16> transform{};
  bool operator==(const AssocArrayActionBody&) const = default;
};

// Wraps a whole array body as a member instead of deriving from it, so the array's fields, its
// head included, are reached through body.
struct AssocArrayModifyActionBody {
  AssocArrayActionBody body;
  std::uint16_t modify_version = 0;
  std::vector<std::array<std::int32_t, 3>> modified_items;
  bool operator==(const AssocArrayModifyActionBody&) const = default;
};

// Carries no parameter head, unlike the surface and array bodies, so is_written has no counterpart
// here.
struct AssocViewRepActionBody {
  std::int32_t body_version = 0;
  std::uint16_t view_version = 0;
  Handle view_rep_handle = kNoHandle;
  std::int32_t view_value = 0;
  double view_real = 0.0;
  bool operator==(const AssocViewRepActionBody&) const = default;
};

// Centre marks and centre lines differ only in the object's DXF name.
struct AssocSmartCenterActionBody {
  std::int32_t body_version = 0;
  AssocParamBasedActionBody head;
  std::int32_t center_version = 0;
  bool operator==(const AssocSmartCenterActionBody&) const = default;
};

}  // namespace dwgforge
