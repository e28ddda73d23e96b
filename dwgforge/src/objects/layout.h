// Plot settings (a named page setup) and layouts: a named sheet (or the model) tied to
// the block record of its space, carrying a full set of plot settings of its own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"
#include "objects/object_records.h"

namespace dwgforge {

// The page setup body shared by a PLOTSETTINGS object and every layout. Margins are
// the unprintable margins in millimetres; the window and origins are in paper units.
struct PlotSettingsData {
  std::string page_setup_name;
  std::string printer_name;  // printer or plot configuration
  std::string paper_size;
  std::string plot_view_name;
  std::string style_sheet;  // current plot style table
  double margin_left = 0.0, margin_bottom = 0.0, margin_right = 0.0, margin_top = 0.0;
  double paper_width = 0.0, paper_height = 0.0;
  double origin_x = 0.0, origin_y = 0.0;
  double window_min_x = 0.0, window_min_y = 0.0, window_max_x = 0.0, window_max_y = 0.0;
  double real_world_units = 1.0;  // custom scale numerator
  double drawing_units = 1.0;     // custom scale denominator
  double scale_factor = 1.0;      // of the standard scale
  double image_origin_x = 0.0, image_origin_y = 0.0;
  PlotLayoutFlags flags;
  std::int16_t paper_units = 0;
  std::int16_t rotation = 0;
  std::int16_t plot_type = 5;
  std::int16_t standard_scale_type = 0;
  std::int16_t shade_plot_mode = 0;
  std::int16_t shade_plot_resolution = 0;
  std::int16_t shade_plot_dpi = 300;
  Handle shade_plot_handle = kNoHandle;
  bool operator==(const PlotSettingsData&) const = default;
};

struct PlotSettings : PlotSettingsData {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  bool operator==(const PlotSettings&) const = default;
};

struct Layout : PlotSettingsData {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::uint16_t tab_order = 0;
  std::int16_t layout_flags = 0;
  Handle block_record_handle = kNoHandle;  // the block record of its space
  Vector2 limits_min{}, limits_max{};
  Vector3 insertion_base{};
  Vector3 extents_min{}, extents_max{};
  double elevation = 0.0;
  Vector3 ucs_origin{};
  Vector3 ucs_x_axis{1, 0, 0}, ucs_y_axis{0, 1, 0};
  std::int16_t ucs_ortho_type = 0;
  Handle viewport_handle = kNoHandle;  // the last active viewport
  std::vector<Handle> viewport_handles;  // the viewports of its block, in block order
  Handle ucs_handle = kNoHandle;
  Handle base_ucs_handle = kNoHandle;
  // The plot-settings part as a DXF read found it, pair for pair: written back in
  // place of the fields so that nothing of it is lost. Absent for layouts made here.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_plot_codes;
  bool operator==(const Layout&) const = default;
};

}  // namespace dwgforge
