// A layout: a named sheet (or the model) tied to the block record of its space,
// with the plot settings that matter to the readers and writers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct Layout {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::uint16_t tab_order = 0;
  std::int16_t layout_flags = 0;
  Handle block_record_handle = kNoHandle;  // the block record of its space
  Vector2 limits_min{}, limits_max{};
  Vector3 extents_min{}, extents_max{};
  Vector3 ucs_x_axis{1, 0, 0}, ucs_y_axis{0, 1, 0};
  std::int16_t plot_type = 5;
  std::int16_t shade_plot_dpi = 300;
  double real_world_units = 1.0, drawing_units = 1.0, scale_factor = 1.0;
  bool operator==(const Layout&) const = default;
};

}  // namespace dwgforge
