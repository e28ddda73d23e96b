/*
 * Builds entities with usable starting values, and counts the lines of an attribute's text. Each
 * builder starts from the type's own member defaults and overwrites selected fields, so anything
 * not assigned here keeps what the type gives it. Results are returned by value and share no
 * state, leaving the caller to fill in the geometry.
 */
#include "entities/entity_defaults.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace dwgforge {

PolygonMesh default_polygon_mesh() {
  PolygonMesh m;
  m.flags.bits = 16;
  m.smooth_type = static_cast<SmoothSurfaceType>(0);
  m.normal = {0, 0, 1};
  return m;
}

Leader default_leader() {
  Leader l;
  l.dimension_style = "Standard";
  l.text_height = 2.5;
  l.normal = {0, 0, 1};
  l.horizontal_direction = {1, 0, 0};
  l.override_color = Color::by_layer();
  l.arrow_enabled = true;
  l.path_type = static_cast<LeaderPathType>(0);
  l.hookline_direction = static_cast<HooklineDirection>(0);
  l.creation_type = static_cast<LeaderCreationType>(0);
  return l;
}

Underlay default_underlay(UnderlayType type) {
  Underlay u;
  u.underlay_type = type;
  u.normal = {0, 0, 1};
  u.flags.bits = 2;
  u.contrast = 100;
  u.fade = 0;
  return u;
}

MLine default_mline() {
  MLine m;
  m.flags.bits = 1;
  m.justification = MLineJustification::Zero;
  m.style_name = "Standard";
  m.style_element_count = 2;
  return m;
}

RasterImage default_raster_image(const Vector3& insertion_point, double width, double height) {
  RasterImage e;
  e.insertion_point = insertion_point;
  e.u_vector = {1, 0, 0};
  e.v_vector = {0, 1, 0};
  e.size = {width, height};
  e.flags.bits = 5;
  e.brightness = 50;
  e.contrast = 50;
  e.clip_boundary.clip_type = ClipType::Rectangular;
  // Two opposite corners are enough for a rectangle. The half-unit shift puts whole coordinates at
  // pixel centres while keeping the full size: 640 by 480 runs from (-0.5, -0.5) to (639.5,
  // 479.5).
  e.clip_boundary.vertices = {{-0.5, -0.5}, {width - 0.5, height - 0.5}};
  return e;
}

Viewport default_viewport() {
  Viewport v;
  v.width = 297.0;
  v.height = 210.0;
  v.snap_spacing = {10, 10, 0};
  v.grid_spacing = {10, 10, 0};
  v.view_direction = {0, 0, 1};
  v.lens_length = 50.0;
  // Equal to the height above, so the view is shown at 210 / 210 = 1, in step with custom_scale.
  v.view_height = 210.0;
  v.ucs_x_axis = {1, 0, 0};
  v.ucs_y_axis = {0, 1, 0};
  v.custom_scale = 1.0;
  v.status.is_on = true;  // the status word 256
  v.circle_sides = 1000;
  v.grid_major = 5;
  v.default_lighting_type = 1;
  v.dxf_status = 0;
  v.render_mode = static_cast<RenderMode>(0);
  v.ambient_color = Color::by_block();
  v.ucs_icon_visible = true;
  v.default_lighting = true;
  return v;
}

// The texts are taken by value and moved into place, so a caller passing temporaries avoids a
// copy.
AttributeDefinition default_attribute_definition(std::string tag, std::string prompt, std::string default_value) {
  AttributeDefinition d;
  d.tag = std::move(tag);
  d.prompt = std::move(prompt);
  d.default_value = std::move(default_value);
  d.text_style = "Standard";
  d.height = 2.5;
  d.width_factor = 1.0;
  return d;
}

// Counts one line plus one for each \P break, so empty text gives 1 and "A\PB\PC" gives 3.
std::int16_t attribute_line_count(std::string_view text) {
  std::int64_t n = 1;
  for (std::size_t at = text.find("\\P"); at != std::string_view::npos; at = text.find("\\P", at + 2)) ++n;
  // Capped at 32767 before narrowing, since a larger count would not fit the 16-bit result.
  return static_cast<std::int16_t>(std::min<std::int64_t>(n, INT16_MAX));
}

}  // namespace dwgforge
