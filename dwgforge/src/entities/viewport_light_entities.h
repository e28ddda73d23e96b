// Paper-space viewports and lights.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "model/boxed.h"
#include "model/vector.h"

namespace dwgforge {

// Both is_on and off start false, so neither can be derived by negating the other.
struct ViewportStatusFlags {
  bool non_rectangular_clipping = false, is_on = false, perspective = false, front_clipping = false,
       back_clipping = false, ucs_follow = false, front_clip_not_at_eye = false, ucs_icon_visible = false,
       ucs_icon_at_origin = false, fast_zoom = false, snap_on = false, grid_on = false, isometric_snap = false,
       hide_plot = false, iso_pair_top = false, iso_pair_right = false, locked = false;
  // The viewport is switched off (DXF 131072). A viewport of a layout that is not the
  // current one has stacking order 0 without being off.
  bool off = false;
  bool operator==(const ViewportStatusFlags&) const = default;
};

struct GridFlags {
  bool beyond_limits = false, adaptive = false, subdivision = false, follow_dynamic = false;
  bool operator==(const GridFlags&) const = default;
};

// The numbers are those of the DXF render mode, so the names can be reordered but not renumbered.
// The fixed underlying type lets a cast value from 7 to 255 be held too, so a switch needs a path
// for it.
enum class RenderMode : std::uint8_t {
  Wireframe2D = 0, Wireframe3D = 1, HiddenLine = 2, FlatShaded = 3, GouraudShaded = 4, FlatShadedWithEdges = 5,
  GouraudShadedWithEdges = 6,
};

// Handles name other objects by number and own nothing; kNoHandle stands for none. Equality is
// exact and takes in each field, new ones included, so a NaN in one of the doubles makes a
// viewport unequal to itself.
struct Viewport {
  EntityCommon common;
  Vector3 center;
  double width = 0.0, height = 0.0;
  ViewportStatusFlags status;
  std::uint16_t id = 0;
  // Empty means that no value is held, which differs from a held 0, in comparisons too.
  std::optional<std::uint16_t> dxf_status;
  bool off_screen = false;
  Vector3 view_center, snap_base, snap_spacing, grid_spacing, view_direction, view_target;
  double lens_length = 0.0, front_clip_z = 0.0, back_clip_z = 0.0, view_height = 0.0, snap_angle = 0.0,
         twist_angle = 0.0;
  std::uint16_t circle_sides = 0;
  // Order and repeats count in the equality: the same layers listed in another order make the
  // viewports differ.
  std::vector<Handle> frozen_layers;
  Handle clip_boundary_handle = kNoHandle;
  RenderMode render_mode = RenderMode::Wireframe2D;
  std::string style_sheet;
  // The status flags have a ucs_icon_visible of their own; nothing here ties the two together, so
  // code that changes one must decide about the other.
  bool ucs_at_origin = false, ucs_per_viewport = false, ucs_icon_visible = false;
  Vector3 ucs_origin, ucs_x_axis, ucs_y_axis;
  Handle ucs_handle = kNoHandle, base_ucs_handle = kNoHandle;
  std::uint16_t ucs_ortho_type = 0;
  double elevation = 0.0;
  std::uint16_t shade_plot_mode = 0;
  GridFlags grid_flags;
  std::uint16_t grid_major = 0;
  Handle background_handle = kNoHandle, shade_plot_handle = kNoHandle, visual_style_handle = kNoHandle,
         sun_handle = kNoHandle;
  bool default_lighting = false;
  std::uint16_t default_lighting_type = 0;
  double brightness = 0.0, contrast = 0.0;
  Color ambient_color;
  double custom_scale = 0.0;
  bool operator==(const Viewport&) const = default;
};

struct LightPhotometricData {
  // Independent of web_file: clearing the string does not reset the flag.
  bool has_web_file = false;
  std::string web_file;
  std::int16_t physical_intensity_method = 0;
  double physical_intensity = 0.0, illuminance_distance = 0.0;
  std::int16_t lamp_color_type = 0;
  double lamp_color_temperature = 0.0;
  std::int16_t lamp_color_preset = 0;
  Vector3 web_rotation;
  std::int16_t extended_light_shape = 0;
  double extended_light_length = 0.0, extended_light_width = 0.0, extended_light_radius = 0.0;
  std::int16_t web_file_type = 0, web_symmetry = 0, has_target_grip = 0;
  double web_flux = 0.0;
  // The braces zero the five values; without them a default-initialised object would hold
  // indeterminate ones.
  std::array<double, 5> web_angles{};
  std::int16_t glyph_display_type = 0;
  bool operator==(const LightPhotometricData&) const = default;
};

struct Light {
  EntityCommon common;
  std::string name;
  std::int32_t class_version = 0;
  std::int32_t light_type = 0;
  Vector3 position, target;
  bool status = false;
  Color light_color;
  bool plot_glyph = false;
  double intensity = 0.0;
  std::int32_t attenuation_type = 0;
  bool use_attenuation_limits = false;
  // Both limits hold a number whatever use_attenuation_limits says, so 0.0 alone does not show
  // that a limit is absent.
  double attenuation_start_limit = 0.0, attenuation_end_limit = 0.0;
  double hotspot_angle = 0.0, falloff_angle = 0.0;
  bool cast_shadows = false;
  std::int32_t shadow_type = 0;
  std::int16_t shadow_map_size = 0;
  std::uint8_t shadow_map_softness = 0;
  // Stored apart from photometric_data, and nothing here keeps the two in step.
  bool photometric_mode = false;
  Boxed<LightPhotometricData> photometric_data;
  bool operator==(const Light&) const = default;
};

}  // namespace dwgforge
