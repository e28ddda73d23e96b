// Stub object kinds of lighting and rendering: sun, render settings, environments,
// render entries and sun studies.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/color.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/vector.h"
#include "objects/stub_objects.h"

namespace dwgforge {

// Holds only the kind's own fields; handle, owner and reactors belong to the StubObject around it.
// A member added here joins the defaulted equality by itself, but readers and writers have to be
// taught about it.
struct Sun {
  std::uint32_t class_version = 0;
  bool is_on = false;
  Color color;
  double intensity = 0.0;
  bool has_shadow = false;
  // Day and time of day are two integers, the same split as in SunStudyDate. Nothing here carries
  // milliseconds past 86400000, a full day, over into the day.
  std::uint32_t julian_day = 0;
  std::uint32_t milliseconds = 0;
  bool daylight_saving = false;
  std::uint32_t shadow_type = 0;
  std::uint16_t shadow_map_size = 0;
  std::uint8_t shadow_softness = 0;
  bool operator==(const Sun&) const = default;
};

// The record's field names are the drawing model's; DXF files describe the four
// flags as materials, texture sampling, back faces and shadows, and the file as the
// preview image.
struct RenderSettings {
  // Keep the number from the file here and leave the shift to
  // render_settings_written_class_version. Storing a shifted value would shift it twice: a 2
  // written as 3 for AC1032 would go out as 4 the next time.
  std::uint32_t class_version = 0;  // as read
  std::string name;
  bool fog_enabled = false;
  bool fog_background_enabled = false;
  bool backfaces_enabled = false;
  // Taken in the order given above, this is the flag that DXF files call shadows, and the file
  // name below is their preview image.
  bool environment_image_enabled = false;
  std::string environment_image_file;
  std::string description;
  std::uint32_t display_index = 0;
  // Code that handles the common fields for several kinds must treat this one apart, because
  // RapidRtRenderSettings puts it after its own fields.
  bool has_predefined = false;
  bool operator==(const RenderSettings&) const = default;
};

// The common fields are a member and not a base class, so this is a separate alternative of the
// variant: asking for RenderSettings does not find it, and the name is reached as base.name. The
// version in base is the one that shifts with the target; mr_class_version is a second, separate
// number.
struct MentalRayRenderSettings {
  RenderSettings base;
  std::uint32_t mr_class_version = 0;
  std::uint32_t sampling_min = 0, sampling_max = 0;
  std::uint16_t sampling_filter_type = 0;
  double sampling_filter_width = 0.0, sampling_filter_height = 0.0;
  double sampling_contrast_red = 0.0, sampling_contrast_green = 0.0, sampling_contrast_blue = 0.0,
         sampling_contrast_alpha = 0.0;
  std::uint16_t shadow_mode = 0;
  bool shadow_maps_enabled = false;
  bool ray_tracing_enabled = false;
  std::uint32_t ray_trace_depth_reflection = 0, ray_trace_depth_refraction = 0, ray_trace_depth_max = 0;
  bool global_illumination_enabled = false;
  std::uint32_t gi_sample_count = 0;
  // Switching the flag off does not clear the radius, so a radius of 2.5 stays in the record and
  // still counts in comparisons.
  bool gi_sample_radius_enabled = false;
  double gi_sample_radius = 0.0;
  std::uint32_t gi_photons_per_light = 0;
  std::uint32_t photon_trace_depth_reflection = 0, photon_trace_depth_refraction = 0, photon_trace_depth_max = 0;
  bool final_gathering_enabled = false;
  std::uint32_t fg_ray_count = 0;
  bool fg_radius_state_min = false, fg_radius_state_max = false, fg_radius_state_pixels = false;
  double fg_sample_radius_min = 0.0, fg_sample_radius_max = 0.0;
  double light_luminance_scale = 0.0;
  std::uint16_t diagnostics_mode = 0, diagnostics_grid_mode = 0;
  double diagnostics_grid_size = 0.0;
  std::uint16_t diagnostics_photon_mode = 0, diagnostics_bsp_mode = 0;
  bool export_mi_enabled = false;
  // Separate from base.description; both are kept, and neither stands in for the other.
  std::string mr_description;  // DXF: the statistics file
  std::uint32_t tile_size = 0;
  std::uint16_t tile_order = 0;
  std::uint32_t memory_limit = 0;
  // Going by its DXF meaning, this flag belongs with energy_multiplier below and not with the
  // diagnostics fields above.
  bool diagnostics_samples_mode = false;  // DXF: energy multiplier used
  double energy_multiplier = 0.0;
  bool operator==(const MentalRayRenderSettings&) const = default;
};

// The base's has_predefined is written last for this kind.
struct RapidRtRenderSettings {
  RenderSettings base;
  std::uint32_t rt_class_version = 0, render_target = 0, render_level = 0, render_time = 0, lighting_model = 0,
                filter_type = 0;
  double filter_width = 0.0, filter_height = 0.0;
  bool operator==(const RapidRtRenderSettings&) const = default;
};

// The class version a writer stores for a render-settings kind: RENDERSETTINGS and
// MENTALRAYRENDERSETTINGS add one from AC1027 on, RAPIDRTRENDERSETTINGS takes one off
// for AC1027 only.
std::uint32_t render_settings_written_class_version(StubObjectKind kind, std::uint32_t stored, DwgVersion target);

struct RapidRtRenderEnvironment {
  std::uint32_t class_version = 0;
  bool enabled = false;
  std::string image_name;
  double rotation = 0.0;
  bool display_image = false;
  // Only the handle is held, so the object must be looked up in the drawing; kNoHandle means none
  // is set.
  Handle background = kNoHandle;
  bool operator==(const RapidRtRenderEnvironment&) const = default;
};

struct ImageBackground {
  std::uint32_t class_version = 0;
  std::string file_name;
  // The three flags are independent and nothing here rules out a combination, such as fitting to
  // the screen and tiling at once.
  bool fit_to_screen = false, keep_aspect_ratio = false, use_tiling = false;
  Vector2 offset;
  Vector2 scale;
  bool operator==(const ImageBackground&) const = default;
};

struct RenderEntry {
  std::uint32_t class_version = 0;
  std::string image_file, preset_name, view_name;
  std::uint32_t width = 0, height = 0;
  // Start and end are kept as calendar parts, unlike the day number in Sun. A fresh record has
  // month 0 and day 0, which is no real date, so check before converting.
  std::uint16_t start_year = 0, start_month = 0, start_day = 0, start_hour = 0, start_minute = 0, start_second = 0,
                start_millisecond = 0;
  std::uint16_t end_year = 0, end_month = 0, end_day = 0, end_hour = 0, end_minute = 0, end_second = 0,
                end_millisecond = 0;
  // Stored on its own and not derived from start and end, so changing those leaves it as it was.
  double render_time = 0.0;
  std::uint32_t memory_amount = 0, material_count = 0, light_count = 0, triangle_count = 0, display_index = 0;
  bool operator==(const RenderEntry&) const = default;
};

struct RenderEnvironment {
  std::uint32_t class_version = 0;
  bool fog_enabled = false, fog_background_enabled = false;
  // One byte for each channel, 0 to 255, and not the Color type that Sun uses.
  std::uint8_t fog_red = 0, fog_green = 0, fog_blue = 0;
  double fog_density_near = 0.0, fog_density_far = 0.0, fog_distance_near = 0.0, fog_distance_far = 0.0;
  bool environment_image_enabled = false;
  std::string environment_image_file;
  bool operator==(const RenderEnvironment&) const = default;
};

struct RenderGlobal {
  std::uint32_t class_version = 0, procedure = 0, destination = 0;
  // The file name below stays in the record when this is false.
  bool save_enabled = false;
  std::string save_file;
  std::uint32_t image_width = 0, image_height = 0;
  bool presets_first = false, high_info_level = false;
  bool operator==(const RenderGlobal&) const = default;
};

struct SunStudyDate {
  std::uint32_t julian_day = 0;
  std::uint32_t milliseconds = 0;
  bool operator==(const SunStudyDate&) const = default;
};

// Every field is kept whatever output_type and select_range_of_dates say; the
// writer leaves the conditional ones out of the stream.
struct SunStudy {
  std::uint32_t class_version = 0;
  std::string setup_name;
  std::string description;
  std::uint32_t output_type = 0;  // 0: output to a sheet set
  bool use_subset = false;
  // Both sheet names matter only while output_type is 0. With 1 they are left out of the stream,
  // so a name set here is gone after writing and reading back.
  std::string sheet_set_name;
  std::string sheet_subset_name;
  bool select_dates_from_calendar = false;
  std::vector<SunStudyDate> dates;
  bool select_range_of_dates = false;
  std::uint32_t range_start_time = 0, range_end_time = 0, range_interval = 0;
  // The length is not fixed here, so check it before indexing by hour. std::vector<bool> packs its
  // elements: hours[i] is a proxy and not a bool&, so a reader that fills a bool by reference
  // needs a local variable first.
  std::vector<bool> hours;
  std::uint32_t shade_plot_type = 0, step_count = 0, row_count = 0, column_count = 0;
  double spacing = 0.0;
  bool lock_viewports = false, label_viewports = false;
  Handle page_setup_wizard = kNoHandle;
  Handle view = kNoHandle;
  Handle visual_style = kNoHandle;
  Handle text_style = kNoHandle;
  bool operator==(const SunStudy&) const = default;
};

}  // namespace dwgforge
