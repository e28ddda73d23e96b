// Sections, in order:
//   - counts and flags
//   - sun, sun studies and light lists
//   - render settings, environments and entries; backgrounds
//   - point cloud definitions and colour maps, Navisworks models, device properties, motion paths, geomap images
//   - spatial and partial viewing indexes, layer filters, section settings
//   - data tables and links, subentity and context data managers
//   - view styles: base, detail and section; view representations and model-space sources
//   - the kind of each record and the stub object read

#include "io/dxf/reader/stub_object_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "compound_file/compound_file.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/raw_object.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

using K = StubObjectKind;

// Reads the flag as a whole number and counts any non-zero value as set, so 1, 2 and -1 all give
// true. The taken value is used up: the next take of the same marker and code gets the value after
// it.
bool take_marked_flag(DxfRawObject& r, std::string_view marker, std::int32_t code) { return r.take_i32(marker, code) != 0; }

// The entries a count announces: none below 1, at most `limit`.
std::size_t counted(std::int32_t count, std::size_t limit) {
  // The test for less than 1 comes before the cast, because a negative count cast to size_t would
  // become a huge number and min would then return the limit. With a limit of 100000, -5 gives 0,
  // 7 gives 7 and 250000 gives 100000.
  return count < 1 ? 0 : std::min(static_cast<std::size_t>(count), limit);
}

// The form for lists whose entries are read from the record. The codes in braces at the call are
// ones the loop after it takes for its entries. The count is usually taken in the argument list,
// so it has left the record before counted_entries looks at it; this matters where the count and
// the entries share a code, as with 90 in the subentity manager.
std::size_t counted(std::int32_t count, std::size_t limit, const DxfRawObject& r, std::string_view m,
                    std::initializer_list<std::int32_t> codes) {
  return counted_entries(count, limit, r, m, codes);
}

// Upper bound for a single list whose length is a number in the file. It holds for each list by
// itself: nested lists, such as colour ramps and their entries, apply it at both levels.
constexpr std::size_t kListLimit = 100000;
// Bound for the dates and, separately, for the hours of a sun study.
constexpr std::size_t kSunStudyLimit = 10000;

// Each field here has a code of its own, so the takes could stand in another order without
// changing the result. That is not so for most readers below, where a code repeats and the order
// of the takes is what tells the fields apart.
Sun read_sun(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbSun";
  Sun s;
  s.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  s.is_on = take_marked_flag(r, m, 290);
  s.color = Color::from_aci(r.take_i16(m, 63));
  // A true colour beside the index is the colour the sun has.
  if (r.has_value(m, 421)) {
    // The index colour from code 63 is set first and replaced only when the text of 421 gives a
    // colour, so a 421 that cannot be used leaves the index colour in place.
    if (auto c = true_color_of(parse_group_value(421, r.take_text(m, 421)))) s.color = *c;
  }
  s.intensity = r.take_real(m, 40);
  s.has_shadow = take_marked_flag(r, m, 291);
  s.julian_day = static_cast<std::uint32_t>(r.take_i32(m, 91));
  s.milliseconds = static_cast<std::uint32_t>(r.take_i32(m, 92));
  s.daylight_saving = take_marked_flag(r, m, 292);
  s.shadow_type = static_cast<std::uint32_t>(r.take_i32(m, 70));
  s.shadow_map_size = static_cast<std::uint16_t>(r.take_i16(m, 71));
  // Keeps the low 8 bits: 300 is stored as 44 and -1 as 255. The other byte fields in these
  // readers are cut the same way.
  s.shadow_softness = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  return s;
}

// Codes 90, 91 and 290 each serve more than one purpose here. The first 90 is the class version
// and the later ones are dates; the first 91 counts the dates and the second counts the hours.
// Moving a take across another of the same code swaps their values.
SunStudy read_sun_study(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbSunStudy";
  SunStudy s;
  s.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  s.setup_name = r.take_text(m, 1);
  s.description = r.take_text(m, 2);
  s.output_type = static_cast<std::uint32_t>(r.take_i32(m, 70));
  // The subset flag and the two sheet set names are taken only for output type 0. The flag shares
  // code 290 with the hours below, so taking it for another output type would use up the first
  // hour's flag and shift the rest by one.
  if (s.output_type == 0) {
    s.use_subset = take_marked_flag(r, m, 290);
    s.sheet_set_name = r.take_text(m, 3);
    s.sheet_subset_name = r.take_text(m, 4);
  }
  s.select_dates_from_calendar = take_marked_flag(r, m, 291);
  // The dates are counted by the first 91 and must be read before the second 91 is taken for the
  // hours.
  const std::size_t dates = counted(r.take_i32(m, 91), kSunStudyLimit, r, m, {90});
  for (std::size_t i = 0; i < dates; ++i) {
    SunStudyDate d;
    // Two 90s make one date, the day first and the time in milliseconds after it. The values
    // 2460000 and 43200000 give that day at twelve hours past its start, since 43200000 is 12 *
    // 3600 * 1000.
    d.julian_day = static_cast<std::uint32_t>(r.take_i32(m, 90));
    d.milliseconds = static_cast<std::uint32_t>(r.take_i32(m, 90));
    s.dates.push_back(d);
  }
  s.select_range_of_dates = take_marked_flag(r, m, 292);
  s.range_start_time = static_cast<std::uint32_t>(r.take_i32(m, 93));
  s.range_end_time = static_cast<std::uint32_t>(r.take_i32(m, 94));
  s.range_interval = static_cast<std::uint32_t>(r.take_i32(m, 95));
  // This is the second 91. Each announced hour then takes one 290, in file order.
  const std::size_t hours = counted(r.take_i32(m, 91), kSunStudyLimit, r, m, {290});
  for (std::size_t i = 0; i < hours; ++i) s.hours.push_back(take_marked_flag(r, m, 290));
  s.shade_plot_type = static_cast<std::uint32_t>(r.take_i32(m, 74));
  s.step_count = static_cast<std::uint32_t>(r.take_i32(m, 75));
  s.row_count = static_cast<std::uint32_t>(r.take_i32(m, 76));
  s.column_count = static_cast<std::uint32_t>(r.take_i32(m, 77));
  s.spacing = r.take_real(m, 40);
  s.lock_viewports = take_marked_flag(r, m, 293);
  s.label_viewports = take_marked_flag(r, m, 294);
  s.page_setup_wizard = r.take_handle(m, 340);
  s.view = r.take_handle(m, 341);
  s.visual_style = r.take_handle(m, 342);
  s.text_style = r.take_handle(m, 343);
  return s;
}

// The light handles are the body's code-5 values after the object's own.
LightList read_light_list(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbLightList";
  LightList l;
  l.class_version = static_cast<std::uint32_t>(r.take_i32(m, 90));
  // The second 90 is the number of lights, the first having gone to the class version. With 90s of
  // 1 and 2, the list has version 1 and two lights, each made of the next code 5 and the next code
  // 1.
  const std::size_t n = counted(r.take_i32(m, 90), kListLimit, r, m, {5, 1});
  for (std::size_t i = 0; i < n; ++i) {
    LightListEntry e;
    e.light = r.take_handle(m, 5);
    e.name = r.take_text(m, 1);
    l.lights.push_back(std::move(e));
  }
  return l;
}

// The part the three render-settings kinds share. The stored class version is the
// file's with a correction by document version: off, one less from R2013; on, one
// more in R2013 only.
RenderSettings read_render_settings_base(DxfRawObject& r, bool read_predefined, bool adjust, DwgVersion version) {
  constexpr std::string_view m = "AcDbRenderSettings";
  const bool from_2013 = version == DwgVersion::AC1027 || version == DwgVersion::AC1032;
  RenderSettings b;
  std::int32_t v = r.take_i32(m, 90);
  // Worked through for a stored 2: without the adjustment AC1027 and AC1032 both give 1; with it
  // AC1027 gives 3 and AC1032 keeps 2. Any other version leaves the 2 as it is, whichever way the
  // adjustment is set. The result goes into an unsigned field, so an unadjusted 0 from R2013 on
  // becomes 4294967295.
  if (!adjust && from_2013) v -= 1;
  if (adjust && version == DwgVersion::AC1027) v += 1;
  b.class_version = static_cast<std::uint32_t>(v);
  b.name = r.take_text(m, 1);
  // The four 290s from here land by position alone. Where a trailing note disagrees with the
  // field's name, the note tells which setting the value is, so code that uses these fields should
  // go by the notes.
  b.fog_enabled = take_marked_flag(r, m, 290);  // materials
  b.fog_background_enabled = take_marked_flag(r, m, 290);  // texture sampling
  b.backfaces_enabled = take_marked_flag(r, m, 290);
  b.environment_image_enabled = take_marked_flag(r, m, 290);  // shadows
  b.environment_image_file = r.take_text(m, 1);  // preview image
  b.description = r.take_text(m, 1);
  b.display_index = static_cast<std::uint32_t>(r.take_i32(m, 90));
  // Has to stay the last 290 taken under this marker. Only the plain render settings ask for it,
  // and only from R2013 on; the Mental Ray reader passes false, and the RapidRT reader takes its
  // flag from its own part instead.
  if (read_predefined) b.has_predefined = take_marked_flag(r, m, 290);
  return b;
}

// Keeps the bit pattern of the signed value, so -1 comes out as 4294967295.
std::uint32_t u32(DxfRawObject& r, std::string_view m, std::int32_t code) {
  return static_cast<std::uint32_t>(r.take_i32(m, code));
}
// The 16-bit counterpart: -1 comes out as 65535.
std::uint16_t u16(DxfRawObject& r, std::string_view m, std::int32_t code) {
  return static_cast<std::uint16_t>(r.take_i16(m, code));
}

// Nearly everything here is told apart by position within four runs of equal codes: 90, 70, 40 and
// 290. Leaving out or moving one take shifts every later field of the same code, with no error to
// show for it, while fields of the other codes stay right. The base part is read under its own
// marker and does not disturb these runs.
MentalRayRenderSettings read_mental_ray(DxfRawObject& r, DwgVersion version) {
  constexpr std::string_view m = "AcDbMentalRayRenderSettings";
  MentalRayRenderSettings s;
  s.base = read_render_settings_base(r, false, false, version);
  s.mr_class_version = u32(r, m, 90);
  s.sampling_min = u32(r, m, 90);
  s.sampling_max = u32(r, m, 90);
  s.sampling_filter_type = u16(r, m, 70);
  // The first two 40s are the filter's width and height, the next four the contrast in the order
  // red, green, blue, alpha. Later 40s go to the sample radius, the final gathering radii and the
  // scales that follow.
  s.sampling_filter_width = r.take_real(m, 40);
  s.sampling_filter_height = r.take_real(m, 40);
  s.sampling_contrast_red = r.take_real(m, 40);
  s.sampling_contrast_green = r.take_real(m, 40);
  s.sampling_contrast_blue = r.take_real(m, 40);
  s.sampling_contrast_alpha = r.take_real(m, 40);
  s.shadow_mode = u16(r, m, 70);
  s.shadow_maps_enabled = take_marked_flag(r, m, 290);
  s.ray_tracing_enabled = take_marked_flag(r, m, 290);
  s.ray_trace_depth_reflection = u32(r, m, 90);
  s.ray_trace_depth_refraction = u32(r, m, 90);
  s.ray_trace_depth_max = u32(r, m, 90);
  s.global_illumination_enabled = take_marked_flag(r, m, 290);
  s.gi_sample_count = u32(r, m, 90);
  s.gi_sample_radius_enabled = take_marked_flag(r, m, 290);
  s.gi_sample_radius = r.take_real(m, 40);
  s.gi_photons_per_light = u32(r, m, 90);
  s.photon_trace_depth_reflection = u32(r, m, 90);
  s.photon_trace_depth_refraction = u32(r, m, 90);
  s.photon_trace_depth_max = u32(r, m, 90);
  s.final_gathering_enabled = take_marked_flag(r, m, 290);
  s.fg_ray_count = u32(r, m, 90);
  // Three 290s in the order minimum, maximum, pixels, and the two radii after them in the order
  // minimum, maximum.
  s.fg_radius_state_min = take_marked_flag(r, m, 290);
  s.fg_radius_state_max = take_marked_flag(r, m, 290);
  s.fg_radius_state_pixels = take_marked_flag(r, m, 290);
  s.fg_sample_radius_min = r.take_real(m, 40);
  s.fg_sample_radius_max = r.take_real(m, 40);
  s.light_luminance_scale = r.take_real(m, 40);
  s.diagnostics_mode = u16(r, m, 70);
  s.diagnostics_grid_mode = u16(r, m, 70);
  s.diagnostics_grid_size = r.take_real(m, 40);
  s.diagnostics_photon_mode = u16(r, m, 70);
  s.diagnostics_bsp_mode = u16(r, m, 70);
  s.export_mi_enabled = take_marked_flag(r, m, 290);
  s.mr_description = r.take_text(m, 1);  // the statistics file
  s.tile_size = u32(r, m, 90);
  s.tile_order = u16(r, m, 70);
  s.memory_limit = u32(r, m, 90);
  s.diagnostics_samples_mode = take_marked_flag(r, m, 290);  // energy multiplier used
  s.energy_multiplier = r.take_real(m, 40);
  return s;
}

RapidRtRenderSettings read_rapid_rt(DxfRawObject& r, DwgVersion version) {
  constexpr std::string_view m = "AcDbRapidRTRenderSettings";
  RapidRtRenderSettings s;
  // The third argument turns on the version correction that adds one in R2013. The second is false
  // because the predefined flag of this kind is not in the shared part.
  s.base = read_render_settings_base(r, false, true, version);
  s.rt_class_version = u32(r, m, 90);
  // Codes 70 in this record are read as 32-bit numbers, unlike in the Mental Ray reader, where
  // they go through u16.
  s.render_target = u32(r, m, 70);
  s.render_level = u32(r, m, 90);
  s.render_time = u32(r, m, 90);
  s.lighting_model = u32(r, m, 70);
  s.filter_type = u32(r, m, 70);
  s.filter_width = r.take_real(m, 40);
  s.filter_height = r.take_real(m, 40);
  // Fills the base field that read_render_settings_base was told to leave alone, from the 290
  // under the RapidRT marker.
  s.base.has_predefined = take_marked_flag(r, m, 290);
  return s;
}

RenderEnvironment read_render_environment(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbRenderEnvironment";
  RenderEnvironment e;
  e.class_version = u32(r, m, 90);
  e.fog_enabled = take_marked_flag(r, m, 290);
  e.fog_background_enabled = take_marked_flag(r, m, 290);
  // Three 280s in the order red, green, blue, each cut to a byte. The four 40s after them are two
  // densities and then two distances, near before far in both.
  e.fog_red = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  e.fog_green = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  e.fog_blue = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  e.fog_density_near = r.take_real(m, 40);
  e.fog_density_far = r.take_real(m, 40);
  e.fog_distance_near = r.take_real(m, 40);
  e.fog_distance_far = r.take_real(m, 40);
  e.environment_image_enabled = take_marked_flag(r, m, 290);
  e.environment_image_file = r.take_text(m, 1);
  return e;
}

RenderGlobal read_render_global(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbRenderGlobal";
  RenderGlobal g;
  g.class_version = u32(r, m, 90);
  g.procedure = u32(r, m, 90);
  g.destination = u32(r, m, 90);
  g.save_enabled = take_marked_flag(r, m, 290);
  g.save_file = r.take_text(m, 1);
  // The fourth and fifth 90. With 90s of 1, 0, 2, 640 and 480, the version is 1, the procedure 0,
  // the destination 2 and the image 640 by 480.
  g.image_width = u32(r, m, 90);
  g.image_height = u32(r, m, 90);
  g.presets_first = take_marked_flag(r, m, 290);
  g.high_info_level = take_marked_flag(r, m, 290);
  return g;
}

RenderEntry read_render_entry(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbRenderEntry";
  RenderEntry e;
  e.class_version = u32(r, m, 90);
  e.image_file = r.take_text(m, 1);
  e.preset_name = r.take_text(m, 1);
  e.view_name = r.take_text(m, 1);
  e.width = u32(r, m, 90);
  e.height = u32(r, m, 90);
  // Fourteen 70s in the order of this list: seven for the start, from year to millisecond, then
  // the same seven for the end. The list is the file's order, so it must not be sorted or
  // regrouped.
  for (std::uint16_t* f : {&e.start_year, &e.start_month, &e.start_day, &e.start_hour, &e.start_minute, &e.start_second,
                           &e.start_millisecond, &e.end_year, &e.end_month, &e.end_day, &e.end_hour, &e.end_minute,
                           &e.end_second, &e.end_millisecond})
    *f = u16(r, m, 70);
  e.render_time = r.take_real(m, 40);
  // The version, width and height have taken the first three 90s, so these five fields get the
  // fourth to the eighth.
  for (std::uint32_t* f : {&e.memory_amount, &e.material_count, &e.light_count, &e.triangle_count, &e.display_index})
    *f = u32(r, m, 90);
  return e;
}

GradientBackground read_gradient_background(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbGradientBackground";
  GradientBackground b;
  b.class_version = u32(r, m, 90);
  // The second 90 holds the top colour. The class version must be taken first, as the two share
  // the code; the middle and bottom colours have codes of their own.
  b.top_color = u32(r, m, 90);
  b.middle_color = u32(r, m, 91);
  b.bottom_color = u32(r, m, 92);
  b.horizon = r.take_real(m, 140);
  b.height = r.take_real(m, 141);
  b.rotation = r.take_real(m, 142);
  return b;
}

GroundPlaneBackground read_ground_plane_background(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbGroundPlaneBackground";
  GroundPlaneBackground b;
  b.class_version = u32(r, m, 90);
  // As with the gradient, the first colour shares code 90 with the version and is the second one
  // taken; the other colours run from 91 to 95.
  b.sky_zenith_color = u32(r, m, 90);
  b.sky_horizon_color = u32(r, m, 91);
  b.underground_horizon_color = u32(r, m, 92);
  b.underground_azimuth_color = u32(r, m, 93);
  b.near_color = u32(r, m, 94);
  b.far_color = u32(r, m, 95);
  return b;
}

ImageBackground read_image_background(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbImageBackground";
  ImageBackground b;
  b.class_version = u32(r, m, 90);
  b.file_name = r.take_text(m, 300);
  b.fit_to_screen = take_marked_flag(r, m, 290);
  b.keep_aspect_ratio = take_marked_flag(r, m, 291);
  b.use_tiling = take_marked_flag(r, m, 292);
  b.offset.x = r.take_real(m, 140);
  b.offset.y = r.take_real(m, 141);
  b.scale.x = r.take_real(m, 142);
  b.scale.y = r.take_real(m, 143);
  return b;
}

// Serves two record names, IBL_BACKGROUND and RAPIDRTRENDERENVIRONMENT, which stub_kind_of_record
// maps to one kind; both are read under this one marker. The first 290 is the enabled flag, the
// second tells whether the image is displayed.
RapidRtRenderEnvironment read_ibl_background(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbIBLBackground";
  RapidRtRenderEnvironment b;
  b.class_version = u32(r, m, 90);
  b.enabled = take_marked_flag(r, m, 290);
  b.image_name = r.take_text(m, 1);
  b.rotation = r.take_real(m, 40);
  b.display_image = take_marked_flag(r, m, 290);
  b.background = r.take_handle(m, 340);
  return b;
}

// The marker comes from the caller because the plain and the Ex definition hold the same fields
// under different markers.
PointCloudDef read_point_cloud_def_base(DxfRawObject& r, std::string_view m) {
  PointCloudDef d;
  d.class_version = u32(r, m, 90);
  d.source_file = r.take_text(m, 1);
  d.is_loaded = take_marked_flag(r, m, 280);
  // Taken as 64 bits, so a cloud of more than 4294967295 points keeps its count.
  d.point_count = static_cast<std::uint64_t>(r.take_i64(m, 160));
  d.extents_min = r.take_point3(m, 10);
  d.extents_max = r.take_point3(m, 11);
  return d;
}

// Called twice in a row by the colour map with the same marker and codes. The first call must use
// up exactly the values of its own ramps, so that the next 90 is the count of the second list.
std::vector<PointCloudColorRamp> read_point_cloud_color_ramps(DxfRawObject& r, std::string_view m) {
  std::vector<PointCloudColorRamp> ramps;
  const std::size_t n = counted(r.take_i32(m, 90), kListLimit, r, m, {1, 70, 90});
  for (std::size_t i = 0; i < n; ++i) {
    PointCloudColorRamp ramp;
    ramp.name = r.take_text(m, 1);
    ramp.ramp_version = u16(r, m, 70);
    // An inner count under the same code as the outer one. For the 90s 2, 3, 1 there are two
    // ramps, the first with three entries and the second with one.
    const std::size_t entries = counted(r.take_i32(m, 90), kListLimit, r, m, {91, 290});
    for (std::size_t k = 0; k < entries; ++k) {
      PointCloudColorRampEntry e;
      e.color = u32(r, m, 91);
      e.visible = take_marked_flag(r, m, 290);
      ramp.entries.push_back(e);
    }
    // The label is the code 1 taken after the entries, while the name was the one before them. The
    // texts A, a, B, b therefore give ramp A labelled a and ramp B labelled b.
    ramp.label = r.take_text(m, 1);
    ramps.push_back(std::move(ramp));
  }
  return ramps;
}

PointCloudColorMap read_point_cloud_color_map(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbPointCloudColorMap";
  PointCloudColorMap c;
  c.class_version = u16(r, m, 70);
  // The version and the three scheme names use codes 70 and 1, which the ramps use too, so they
  // have to be taken before the first ramp list is read.
  c.intensity_scheme = r.take_text(m, 1);
  c.elevation_scheme = r.take_text(m, 1);
  c.classification_scheme = r.take_text(m, 1);
  c.color_ramps = read_point_cloud_color_ramps(r, m);
  c.classification_ramps = read_point_cloud_color_ramps(r, m);
  return c;
}

NavisworksModelDef read_navisworks_model(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbNavisworksModelDef";
  NavisworksModelDef d;
  d.flags = u16(r, m, 70);
  d.path = r.take_text(m, 1);
  d.is_loaded = take_marked_flag(r, m, 290);
  d.extents_min = r.take_point3(m, 10);
  d.extents_max = r.take_point3(m, 11);
  // The second 290; the first one said whether the model is loaded.
  d.host_drawing_visible = take_marked_flag(r, m, 290);
  return d;
}

TvDeviceProperties read_device_properties(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbTvDeviceProperties";
  TvDeviceProperties d;
  d.flags = u32(r, m, 90);
  d.max_regen_threads = u16(r, m, 70);
  d.use_lut_palette = u32(r, m, 91);
  d.wide_value1 = static_cast<std::uint64_t>(r.take_i64(m, 160));
  d.wide_value2 = static_cast<std::uint64_t>(r.take_i64(m, 161));
  d.wide_value3 = static_cast<std::uint64_t>(r.take_i64(m, 162));
  d.blending_mode = u32(r, m, 92);
  d.real_value1 = r.take_real(m, 40);
  d.real_value2 = r.take_real(m, 41);
  return d;
}

MotionPath read_motion_path(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbMotionPath";
  MotionPath p;
  p.class_version = u32(r, m, 90);
  // Three 340s told apart by order: camera path, target path, view table.
  p.camera_path = r.take_handle(m, 340);
  p.target_path = r.take_handle(m, 340);
  p.view_table = r.take_handle(m, 340);
  // The second and third 90, after the class version. Both are narrowed to 16 bits, though the
  // version under the same code is read as 32.
  p.frame_count = u16(r, m, 90);
  p.frame_rate = u16(r, m, 90);
  p.corner_deceleration = take_marked_flag(r, m, 290);
  return p;
}

GeoMapImage read_geomap_image(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbGeomapImage";
  GeoMapImage g;
  g.class_version = u32(r, m, 90);
  g.position = r.take_point3(m, 10);
  const Vector2 size = r.take_point2(m, 13);
  g.size = {size.x, size.y};
  g.display_properties = u16(r, m, 70);
  g.clipping = take_marked_flag(r, m, 280);
  // Brightness, contrast and fade have codes 281, 282 and 283, and each is cut to its low 8 bits.
  g.brightness = static_cast<std::uint8_t>(r.take_i16(m, 281) & 0xFF);
  g.contrast = static_cast<std::uint8_t>(r.take_i16(m, 282) & 0xFF);
  g.fade = static_cast<std::uint8_t>(r.take_i16(m, 283) & 0xFF);
  return g;
}

// A count of code `code` and that many handles of code 330.
std::vector<Handle> counted_handles(DxfRawObject& r, std::string_view m, std::int32_t code) {
  // Only as many 330s are taken as the count allows. Handles of the same code that belong to later
  // fields stay for the caller's next takes, which is how several such lists can follow each other
  // in a section type's data.
  std::vector<Handle> out;
  const std::size_t n = counted(r.take_i32(m, code), kListLimit, r, m, {330});
  for (std::size_t i = 0; i < n; ++i) out.push_back(r.take_handle(m, 330));
  return out;
}

// A real number of days as (day, milliseconds), each saturated to 32 bits.
std::uint32_t saturated_i32(double v) {
  // Converting NaN or a number outside the 32-bit range to an integer is undefined in C++, so NaN
  // becomes 0 and the rest is clamped before the cast. The step through a signed integer keeps
  // negative days as their bit pattern: -1 is stored as 4294967295.
  if (std::isnan(v)) return 0;
  const double c = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
}

SpatialIndex read_spatial_index(DxfRawObject& r) {
  SpatialIndex x;
  // Code 40 occurs under two markers: here it is the time stamp, under AcDbSpatialIndex it holds
  // the index's own values.
  const double v = r.take_real("AcDbIndex", 40);
  // Rounding down keeps the remainder from 0 up even for negative input. 2451545.75 gives day
  // 2451545 and 0.75 * 86400000 = 64800000 milliseconds; -0.25 gives day -1 and the same 64800000.
  // For an infinite value the remainder is NaN, which saturated_i32 turns into 0.
  const double day = std::floor(v);
  x.julian_day = saturated_i32(day);
  x.milliseconds = saturated_i32(std::round((v - day) * 86400000.0));
  for (double& value : x.values) value = r.take_real("AcDbSpatialIndex", 40);
  x.entries = counted_handles(r, "AcDbSpatialIndex", 90);
  return x;
}

LayerFilter read_layer_filter(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbLayerFilter";
  LayerFilter f;
  const std::size_t n = counted(r.take_i32(m, 90), kListLimit, r, m, {8});
  for (std::size_t i = 0; i < n; ++i) f.layer_names.push_back(r.take_text(m, 8));
  return f;
}

PartialViewingIndex read_partial_viewing_index(DxfRawObject& r) {
  constexpr std::string_view m = "OdDbPartialViewingIndex";
  PartialViewingIndex x;
  const std::int32_t count = r.take_i32(m, 90);
  x.has_entities = take_marked_flag(r, m, 290);
  // A point is spread over three codes, so the list names 10, 20, 30 and 11, 21, 31 for the two
  // corners and 330 for the object.
  const std::size_t n = counted(count, kListLimit, r, m, {10, 20, 30, 11, 21, 31, 330});
  for (std::size_t i = 0; i < n; ++i) {
    PartialViewingEntry e;
    e.extents_min = r.take_point3(m, 10);
    e.extents_max = r.take_point3(m, 11);
    e.object = r.take_handle(m, 330);
    x.entries.push_back(e);
  }
  return x;
}

// The first value of (m, code) that is not the setting's own marker text.
std::string take_text_past(DxfRawObject& r, std::string_view m, std::int32_t code, std::string_view marker_text) {
  // Each pass uses up one value, so the loop ends when the record has no more of them. With the
  // texts SectionTypeSettings and out.dwg the first is dropped and out.dwg returned; with the
  // marker text alone the result is empty.
  while (r.has_value(m, code)) {
    std::string t = r.take_text(m, code);
    if (t != marker_text) return t;
  }
  return {};
}

SectionSettings read_section_settings(DxfRawObject& r) {
  // Codes 90, 91 and 92 mean something else at each level: 90 is the current type, then a section
  // type, then a geometry type; 91 is the type count, then a generation; 92 is a source count,
  // then a geometry's flags. The nesting of the loops sorts them out, so each type must be read to
  // its end before the next begins.
  constexpr std::string_view m = "AcDbSectionSettings";
  SectionSettings s;
  s.current_type = u32(r, m, 90);
  // The plain form of counted is used: at most four types, with no look at the values the record
  // still holds.
  const std::size_t types = counted(r.take_i32(m, 91), 4);
  for (std::size_t i = 0; i < types; ++i) {
    SectionTypeSettings t;
    t.section_type = u32(r, m, 90);
    t.generation = u32(r, m, 91);
    t.sources = counted_handles(r, m, 92);
    t.destination_block = r.take_handle(m, 331);
    // The marker text and the file name share code 1, and so does the plot style of each geometry
    // below. The name has to be taken before the geometries, or the first plot style would be
    // handed the marker text.
    t.destination_file = take_text_past(r, m, 1, "SectionTypeSettings");
    const std::size_t geometries =
        counted(r.take_i32(m, 93), kListLimit, r, m, {90, 91, 92, 62, 8, 6, 40, 1, 370, 70, 71, 72, 2, 41, 42, 43});
    for (std::size_t k = 0; k < geometries; ++k) {
      SectionGeometrySettings g;
      g.geometry_type = u32(r, m, 90);
      g.generation = u32(r, m, 91);
      g.flags = u32(r, m, 92);
      // Only the index colour is read for a geometry.
      g.color = Color::from_aci(r.take_i16(m, 62));
      g.layer = r.take_text(m, 8);
      g.linetype = r.take_text(m, 6);
      g.linetype_scale = r.take_real(m, 40);
      g.plot_style = r.take_text(m, 1);
      g.line_weight = u32(r, m, 370);
      g.face_transparency = u16(r, m, 70);
      g.edge_transparency = u16(r, m, 71);
      g.hatch_pattern_type = u16(r, m, 72);
      // Skips the marker text filed under code 2 beside the pattern name, so that the name does
      // not come out as SectionGeometrySettings.
      g.hatch_pattern = take_text_past(r, m, 2, "SectionGeometrySettings");
      g.hatch_angle = r.take_real(m, 41);
      g.hatch_scale = r.take_real(m, 42);
      g.hatch_spacing = r.take_real(m, 43);
      t.geometry_settings.push_back(std::move(g));
    }
    s.types.push_back(std::move(t));
  }
  return s;
}

// A column of a value type outside 1..5 gives none: the record is then kept whole.
// Every column holds one cell a row (up to the list limit); a cell whose value the
// file left out takes the defaults, so that the table keeps its shape and can be
// written again. Such cells are no more than the cell values the record holds, so a
// row count without values makes no cells.
std::optional<DataTable> read_data_table(DxfRawObject& r, std::int32_t& bad_type) {
  constexpr std::string_view m = "AcDbDataTable";
  // The code that holds a cell's value, indexed by value type less one: 1 is an integer in 93, 2 a
  // real in 40, 3 a text in 3, 4 a point in 10, 5 a handle in 331. The switch below must use the
  // same codes, as the number of cells is worked out from this table.
  static constexpr std::int32_t kCellCode[] = {93, 40, 3, 10, 331};
  DataTable t;
  t.flags = u16(r, m, 70);
  const std::int32_t column_count = r.take_i32(m, 90);
  // Kept signed for the loops, where counted turns anything below 1 into no cells; row_count
  // stores the same bits as unsigned.
  const std::int32_t rows = r.take_i32(m, 91);
  t.row_count = static_cast<std::uint32_t>(rows);
  t.name = r.take_text(m, 1);
  std::size_t blank_cells = 0;
  // Adds up the cell values of all five codes before any is taken. The sum is the budget of blank
  // cells for the whole table, drawn down column by column.
  for (std::int32_t code : kCellCode) blank_cells += r.remaining(m, code);
  const std::size_t columns = counted(column_count, kListLimit, r, m, {92, 2});
  for (std::size_t c = 0; c < columns; ++c) {
    DataTableColumn column;
    column.value_type = u32(r, m, 92);
    // Must come before kCellCode is indexed: a type of 0 less one would wrap round and read
    // outside the array. The type is passed out through bad_type so that the caller can name it in
    // its note.
    if (column.value_type < 1 || column.value_type > 5) {
      bad_type = static_cast<std::int32_t>(column.value_type);
      return std::nullopt;
    }
    column.name = r.take_text(m, 2);
    // Counts all values of this code still in the record, including those meant for later columns
    // of the same type.
    const std::size_t held = r.remaining(m, kCellCode[column.value_type - 1]);
    const std::size_t wanted = counted(rows, kListLimit);
    // With three rows, two integer columns and five 93s, the budget is 5. The first column sees 5
    // values, wants 3 and needs no blanks; the second sees 2, gets one blank and also ends with 3
    // cells. With 1000 rows, one column and two values, the budget is 2, so the column stops at 2
    // + 2 = 4 cells rather than 1000.
    const std::size_t blanks = wanted > held ? std::min(wanted - held, blank_cells) : 0;
    blank_cells -= blanks;
    const std::size_t cells = std::min(wanted, held) + blanks;
    // The values the record holds are used first, so the blank cells come at the end of the
    // column.
    for (std::size_t i = 0; i < cells; ++i) {
      DataTableCell cell;
      switch (column.value_type) {
        case 1: cell.integer = u32(r, m, 93); break;
        case 2: cell.real = r.take_real(m, 40); break;
        case 3: cell.text = r.take_text(m, 3); break;
        case 4: cell.point = r.take_point3(m, 10); break;
        // Only type 5 gets here, as the check above has turned away whatever lies outside 1 to 5.
        default: cell.handle = r.take_handle(m, 331); break;
      }
      column.cells.push_back(std::move(cell));
    }
    t.columns.push_back(std::move(column));
  }
  return t;
}

DataLink read_data_link(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbDataLink";
  DataLink l;
  l.data_adapter = r.take_text(m, 1);
  l.description = r.take_text(m, 300);
  l.tooltip = r.take_text(m, 301);
  l.connection_string = r.take_text(m, 302);
  l.option = u32(r, m, 90);
  l.update_option = u32(r, m, 91);
  l.link_value1 = u32(r, m, 92);
  // The eight fields have consecutive codes, counted up in the loop: the year is 170, the
  // millisecond 176 and the path option 177. A field put into the middle of the list would move
  // the codes of those behind it.
  std::int32_t code = 170;
  for (std::uint16_t* f : {&l.update_year, &l.update_month, &l.update_day, &l.update_hour, &l.update_minute,
                           &l.update_second, &l.update_millisecond, &l.path_option})
    *f = u16(r, m, code++);
  l.link_value2 = u32(r, m, 93);
  // The first 304 is the update status. The names of the custom data below use the same code, so
  // this take has to come before them.
  l.update_status = r.take_text(m, 304);
  const std::size_t n = counted(r.take_i32(m, 94), kListLimit, r, m, {330, 304});
  for (std::size_t i = 0; i < n; ++i) {
    const Handle h = r.take_handle(m, 330);
    l.custom_data.emplace_back(h, r.take_text(m, 304));
  }
  l.data_owner = r.take_handle(m, 360);
  return l;
}

PersSubentManager read_pers_subent_manager(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbPersSubentManager";
  PersSubentManager p;
  p.class_version = u32(r, m, 90);
  // All of this record uses code 90, so its layout rests on order alone: the version, the fixed
  // values, then two lists that each begin with their count.
  for (std::uint32_t& v : p.values) v = u32(r, m, 90);
  for (std::vector<std::uint32_t>* list : {&p.steps, &p.sub_entity_ids}) {
    // If the 90s left are 2, 10, 11, 1, 7, the steps are 10 and 11 and the ids hold just 7. Taking
    // one value too many from the first list would make the second start with the wrong count.
    const std::size_t n = counted(r.take_i32(m, 90), kListLimit, r, m, {90});
    for (std::size_t i = 0; i < n; ++i) list->push_back(u32(r, m, 90));
  }
  return p;
}

ContextDataManager read_context_data_manager(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbContextDataManager";
  ContextDataManager c;
  // The first 340 is the context object; the 340s after it each open a sub-manager.
  c.context_object = r.take_handle(m, 340);
  const std::size_t n = counted(r.take_i32(m, 90), kListLimit, r, m, {340, 91});
  for (std::size_t i = 0; i < n; ++i) {
    ContextSubManager sub;
    sub.handle = r.take_handle(m, 340);
    // Each sub-manager brings its own 91, telling how many pairs of 350 and 3 belong to it. With
    // 91s of 2 and 1, the first two pairs go to the first sub-manager and the third to the second.
    const std::size_t entries = counted(r.take_i32(m, 91), kListLimit, r, m, {350, 3});
    for (std::size_t k = 0; k < entries; ++k) {
      ContextSubManagerEntry e;
      e.item = r.take_handle(m, 350);
      e.name = r.take_text(m, 3);
      sub.entries.push_back(std::move(e));
    }
    c.sub_managers.push_back(std::move(sub));
  }
  return c;
}

Color take_color(DxfRawObject& r, std::string_view m) { return Color::from_aci(r.take_i16(m, 62)); }

// Detail and section styles share this part. It is read under its own marker, so its 70, 90, 290
// and 300 do not count among the same codes of the style itself.
ViewStyleBase read_view_style_base(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbModelDocViewStyle";
  ViewStyleBase b;
  b.base_class_version = u16(r, m, 70);
  b.description = r.take_text(m, 3);
  b.modified_for_recompute = take_marked_flag(r, m, 290);
  b.display_name = r.take_text(m, 300);
  b.view_style_flags = u32(r, m, 90);
  return b;
}

// Codes 340, 62, 40, 90 and 300 repeat through the part: the order of the takes below
// decides which value lands in which field.
DetailViewStyle read_detail_view_style(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbDetailViewStyle";
  DetailViewStyle d;
  d.base = read_view_style_base(r);
  d.flags = u32(r, m, 90);
  // Each text or symbol is described by the next 340, 62 and 40 together: style, colour and height
  // for the identifier, then symbol, colour and size for the arrow.
  d.identifier_style = r.take_handle(m, 340);
  d.identifier_color = take_color(r, m);
  d.identifier_height = r.take_real(m, 40);
  d.arrow_symbol = r.take_handle(m, 340);
  d.arrow_symbol_color = take_color(r, m);
  d.arrow_symbol_size = r.take_real(m, 40);
  d.identifier_exclude_characters = r.take_text(m, 300);
  d.identifier_offset = r.take_real(m, 40);
  d.identifier_placement = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  // Lines follow another pattern than texts: linetype in 340, weight in 90, colour in 62. The
  // connection and border lines below repeat it.
  d.boundary_linetype = r.take_handle(m, 340);
  d.boundary_line_weight = u32(r, m, 90);
  d.boundary_line_color = take_color(r, m);
  d.view_label_text_style = r.take_handle(m, 340);
  d.view_label_text_color = take_color(r, m);
  d.view_label_text_height = r.take_real(m, 40);
  d.view_label_attachment = u32(r, m, 90);
  d.view_label_offset = r.take_real(m, 40);
  d.view_label_alignment = u32(r, m, 90);
  d.view_label_pattern = r.take_text(m, 300);
  d.class_version = u16(r, m, 70);
  d.connection_linetype = r.take_handle(m, 340);
  d.connection_line_weight = u32(r, m, 90);
  d.connection_line_color = take_color(r, m);
  d.border_linetype = r.take_handle(m, 340);
  d.border_line_weight = u32(r, m, 90);
  d.border_line_color = take_color(r, m);
  // The second 280; the first was the identifier's placement.
  d.model_edge = static_cast<std::uint8_t>(r.take_i16(m, 280) & 0xFF);
  return d;
}

SectionViewStyle read_section_view_style(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbSectionViewStyle";
  SectionViewStyle s;
  s.base = read_view_style_base(r);
  s.flags = u32(r, m, 90);
  s.identifier_style = r.take_handle(m, 340);
  s.identifier_color = take_color(r, m);
  s.identifier_height = r.take_real(m, 40);
  // Two handles in a row, the start symbol and then the end symbol, with one colour and one size
  // for both. The detail style has a single arrow handle here, so the two readers cannot share
  // this stretch.
  s.arrow_start_symbol = r.take_handle(m, 340);
  s.arrow_end_symbol = r.take_handle(m, 340);
  s.arrow_symbol_color = take_color(r, m);
  s.arrow_symbol_size = r.take_real(m, 40);
  s.identifier_exclude_characters = r.take_text(m, 300);
  s.arrow_symbol_extension_length = r.take_real(m, 40);
  s.identifier_position = u32(r, m, 90);
  s.identifier_offset = r.take_real(m, 40);
  s.arrow_position = u32(r, m, 90);
  s.plane_linetype = r.take_handle(m, 340);
  s.plane_line_weight = u32(r, m, 90);
  s.plane_line_color = take_color(r, m);
  s.bend_linetype = r.take_handle(m, 340);
  s.bend_line_weight = u32(r, m, 90);
  s.bend_line_color = take_color(r, m);
  // Three 40s in a row, in the order bend line length, overshoot and length of the end line. The
  // label's height and offset are the next two.
  s.bend_line_length = r.take_real(m, 40);
  s.end_line_overshoot = r.take_real(m, 40);
  s.end_line_length = r.take_real(m, 40);
  s.view_label_text_style = r.take_handle(m, 340);
  s.view_label_text_color = take_color(r, m);
  s.view_label_text_height = r.take_real(m, 40);
  s.view_label_attachment = u32(r, m, 90);
  s.view_label_offset = r.take_real(m, 40);
  s.view_label_alignment = u32(r, m, 90);
  s.view_label_pattern = r.take_text(m, 300);
  s.hatch_color = take_color(r, m);
  s.hatch_background_color = take_color(r, m);
  s.hatch_pattern = r.take_text(m, 300);
  s.hatch_scale = r.take_real(m, 40);
  s.hatch_transparency = u32(r, m, 90);
  // The count is the 90 after the transparency. By now the 40s of the fixed fields have been
  // taken, so the ones left are the angles; reading the angles any earlier would give them sizes
  // and offsets.
  const std::size_t angles = counted(r.take_i32(m, 90), kListLimit, r, m, {40});
  for (std::size_t i = 0; i < angles; ++i) s.hatch_angles.push_back(r.take_real(m, 40));
  s.class_version = u16(r, m, 70);
  s.hatch_flag1 = take_marked_flag(r, m, 290);
  s.hatch_flag2 = take_marked_flag(r, m, 290);
  return s;
}

// Eight code-280 values, low 8 bits each, as one number least significant first.
std::uint64_t take_byte_block(DxfRawObject& r, std::string_view m) {
  std::uint64_t v = 0;
  // The mask comes before the widening, so a negative value adds only its low byte and no bits
  // above it: -1 counts as 255. The values 1, 2 and six zeros give 1 + 2 * 256 = 513.
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(r.take_i32(m, 280) & 0xFF) << (8 * i);
  return v;
}

std::uint64_t u64(DxfRawObject& r, std::string_view m, std::int32_t code) {
  return static_cast<std::uint64_t>(r.take_i64(m, code));
}

// Takes exactly n values and does no bounding of its own; the spline reader passes an n that
// counted has already limited.
std::vector<double> take_reals(DxfRawObject& r, std::string_view m, std::int32_t code, std::size_t n) {
  std::vector<double> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(r.take_real(m, code));
  return out;
}

// The curve a part of the view holds, chosen by its part type.
ViewRepCurve read_view_rep_curve(DxfRawObject& r, std::string_view m, std::uint32_t type) {
  // Type 11 takes three points and four reals. Each branch must take just what its form holds,
  // because the codes go on in the fields that read_view_rep reads after the curve.
  if (type == 11) {
    ViewRepCurveArc a;
    a.value = type;
    a.point1 = r.take_point3(m, 10);
    a.point2 = r.take_point3(m, 10);
    a.point3 = r.take_point3(m, 10);
    a.real1 = r.take_real(m, 40);
    a.real2 = r.take_real(m, 40);
    a.real3 = r.take_real(m, 40);
    a.real4 = r.take_real(m, 40);
    return a;
  }
  // Two types with the same layout; the stored value still tells them apart.
  if (type == 19 || type == 23) {
    ViewRepCurveLine l;
    l.value = type;
    l.start = r.take_point3(m, 10);
    l.end = r.take_point3(m, 10);
    return l;
  }
  if (type == 42) {
    ViewRepCurveSpline c;
    c.value = type;
    // The spline's flags are in code 70, not 290, so they do not touch the 290s of the surrounding
    // part.
    c.flag1 = take_marked_flag(r, m, 70);
    c.flag2 = take_marked_flag(r, m, 70);
    // Read as 32 bits and cut to 16, so 65537 is stored as 1.
    c.short_value = static_cast<std::uint16_t>(r.take_i32(m, 90));
    c.real = r.take_real(m, 40);
    // Takes the three 90s that stand before a list and stores them as they are. The first is also
    // the list's length, which is returned after bounding; the stored header keeps the unbounded
    // number.
    auto header = [&](std::array<std::uint32_t, 3>& h, std::initializer_list<std::int32_t> codes) {
      for (std::uint32_t& v : h) v = u32(r, m, 90);
      return counted(static_cast<std::int32_t>(h[0]), kListLimit, r, m, codes);
    };
    // header runs before take_reals starts, since it is one of its arguments. Knots and weights
    // share code 40, so the knots must be taken first: for header counts of 8 and 4, the next
    // eight 40s are knots and the four after them weights.
    c.knots = take_reals(r, m, 40, header(c.knot_header, {40}));
    c.weights = take_reals(r, m, 40, header(c.weight_header, {40}));
    const std::size_t points = header(c.control_point_header, {10, 20, 30});
    for (std::size_t i = 0; i < points; ++i) c.control_points.push_back(r.take_point3(m, 10));
    return c;
  }
  // For any other type no value is taken, and only the type number is kept.
  return ViewRepCurveNone{type};
}

// Codes 90, 40, 290 and 330 are spread over the whole record, through the parts, the handle groups
// and the section. The takes follow the record's order from start to end, and a reader added for a
// new field must go in at the field's own place.
ViewRep read_view_rep(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbViewRep";
  ViewRep v;
  for (std::uint32_t& x : v.header_values) x = u32(r, m, 90);
  v.name = r.take_text(m, 1);
  v.value_a = u32(r, m, 90);
  v.value_b = u32(r, m, 90);
  v.source_name = r.take_text(m, 1);
  v.wide_a = u64(r, m, 160);
  v.flag_a = take_marked_flag(r, m, 290);
  v.value_c = u32(r, m, 90);
  v.wide_b = u64(r, m, 160);
  v.value_d = u32(r, m, 90);
  v.short_a = u16(r, m, 70);
  v.short_b = u16(r, m, 70);
  // The first eight 280s make this number and the ninth is byte_a below, so the two lines cannot
  // change places.
  v.raw_value = take_byte_block(r, m);
  v.byte_a = static_cast<std::uint8_t>(r.take_i32(m, 280) & 0xFF);
  // Takes the transform's 40s before the parts are read, as the curves take their reals from the
  // same code.
  for (double& x : v.transform) x = r.take_real(m, 40);
  v.value_e = u32(r, m, 90);
  v.wide_c = u64(r, m, 160);
  v.value_f = u32(r, m, 90);
  v.value_g = u32(r, m, 90);
  const std::size_t parts = counted(r.take_i32(m, 90), kListLimit, r, m, {90, 290, 330, 10, 20, 30, 40, 70});
  for (std::size_t i = 0; i < parts; ++i) {
    ViewRepGeometry g;
    g.value_a = u32(r, m, 90);
    g.value_b = u32(r, m, 90);
    // The third 90 of a part counts its sources, each a 330 with a 290. The next 90 after them is
    // value_c, and the one after that the curve's type.
    const std::size_t members = counted(r.take_i32(m, 90), kListLimit, r, m, {330, 290});
    for (std::size_t k = 0; k < members; ++k) {
      const Handle h = r.take_handle(m, 330);
      g.sources.emplace_back(h, take_marked_flag(r, m, 290));
    }
    g.value_c = u32(r, m, 90);
    g.flag_a = take_marked_flag(r, m, 290);
    // The curve's type is taken as an argument, hence before anything of the curve itself. flag_b
    // comes after the curve, as the second 290 that follows the sources.
    g.curve = read_view_rep_curve(r, m, u32(r, m, 90));
    g.flag_b = take_marked_flag(r, m, 290);
    v.geometry.push_back(std::move(g));
  }
  // The sources of the parts are 330s as well, so these references can be taken only after the
  // loop over the parts. The 340s and 360s between them are separate runs and do not affect which
  // 330 comes next.
  v.reference_a = r.take_handle(m, 330);
  v.reference_b = r.take_handle(m, 330);
  v.reference_c = r.take_handle(m, 340);
  v.owned_a = r.take_handle(m, 360);
  v.owned_b = r.take_handle(m, 360);
  v.reference_d = r.take_handle(m, 330);
  v.reference_e = r.take_handle(m, 330);
  // A 10 here comes after the points of all curves, and the 40 below it after all their reals.
  const Vector2 p = r.take_point2(m, 10);
  v.real_a = p.x;
  v.real_b = p.y;
  v.real_c = r.take_real(m, 40);
  v.reference_f = r.take_handle(m, 340);
  v.flag_b = take_marked_flag(r, m, 290);
  v.short_c = u16(r, m, 70);
  v.reference_g = r.take_handle(m, 330);
  v.reference_h = r.take_handle(m, 330);
  const std::size_t groups = counted(r.take_i32(m, 90), kListLimit, r, m, {1, 70, 330});
  for (std::size_t i = 0; i < groups; ++i) {
    ViewRepHandleSet set;
    set.name = r.take_text(m, 1);
    // One handle more than the value says, so a group always has one.
    const std::int16_t n = r.take_i16(m, 70);
    // A value of 2 means three handles, as long as the record holds that many: with five 330s left
    // the group gets 3, with one left it gets 1. A negative value counts as 0 and gives one
    // handle. The inner max keeps the count at one even when no 330 is left.
    const std::size_t count = std::min(static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, 10000)) + 1,
                                       std::max<std::size_t>(1, r.remaining(m, 330)));
    for (std::size_t k = 0; k < count; ++k) set.handles.push_back(r.take_handle(m, 330));
    v.handle_sets.push_back(std::move(set));
  }
  v.value_h = u32(r, m, 90);
  // The owned handle is read only when the value before it is not zero; otherwise owned_c keeps
  // its default.
  if (v.value_h != 0) v.owned_c = r.take_handle(m, 360);
  v.flag_c = take_marked_flag(r, m, 290);
  v.reference_i = r.take_handle(m, 330);
  v.value_i = u32(r, m, 90);
  v.value_j = u32(r, m, 90);
  v.wide_d = u64(r, m, 160);
  v.value_k = u32(r, m, 90);
  v.value_l = u32(r, m, 90);
  v.wide_e = u64(r, m, 160);
  v.flag_d = take_marked_flag(r, m, 290);
  // The section's name, value and entries are taken only when the flag is set; otherwise v.section
  // stays empty. Its 280s come after the nine taken near the start of the record.
  if (v.flag_d) {
    ViewRepSection section;
    section.name = r.take_text(m, 1);
    section.value = u32(r, m, 90);
    const std::size_t entries = counted(r.take_i32(m, 91), kListLimit, r, m, {281, 280, 332});
    for (std::size_t i = 0; i < entries; ++i) {
      ViewRepSectionEntry e;
      e.byte_a = static_cast<std::uint8_t>(r.take_i32(m, 281) & 0xFF);
      e.byte_b = static_cast<std::uint8_t>(r.take_i32(m, 280) & 0xFF);
      e.reference = r.take_handle(m, 332);
      section.entries.push_back(e);
    }
    v.section = std::move(section);
  }
  // The third 340, after reference_c and reference_f.
  v.reference_j = r.take_handle(m, 340);
  return v;
}

ViewRepModelSpaceSource read_model_space_source(DxfRawObject& r) {
  constexpr std::string_view m = "AcDbViewRepModelSpaceSource";
  ViewRepModelSpaceSource s;
  s.flag = take_marked_flag(r, m, 290);
  for (std::uint32_t& x : s.values) x = u32(r, m, 90);
  for (double& x : s.transform) x = r.take_real(m, 40);
  s.value_a = u32(r, m, 90);
  s.value_b = u32(r, m, 90);
  s.reference = r.take_handle(m, 5);  // the body's first 5; the object's own was taken apart
  s.value_c = u32(r, m, 90);
  s.short_a = u16(r, m, 70);
  s.short_b = u16(r, m, 70);
  s.raw_value = take_byte_block(r, m);
  s.pointer_a = r.take_handle(m, 330);
  s.pointer_b = r.take_handle(m, 330);
  // Two 90s make one 64-bit number, low half first: 5 and then 1 give 5 + 4294967296 = 4294967301.
  // The low half is taken in a statement of its own because C++ does not fix which side of the |
  // is evaluated first. Going through u32 keeps a negative low half from filling the upper bits.
  const std::uint64_t low = u32(r, m, 90);
  s.wide_value = low | (static_cast<std::uint64_t>(u32(r, m, 90)) << 32);
  s.owner = r.take_handle(m, 350);
  return s;
}

}  // namespace

// Looks the name up by exact comparison, upper and lower case being different. Several names can
// lead to one kind, for instance with and without the ACDB prefix, so the kind alone does not tell
// which name the file used. A name that is not in the table gives none.
std::optional<StubObjectKind> stub_kind_of_record(std::string_view name) {
  static constexpr std::pair<std::string_view, StubObjectKind> kNames[] = {
      {"SUN", K::Sun}, {"SUNSTUDY", K::SunStudy}, {"LIGHTLIST", K::LightList},
      {"RENDERSETTINGS", K::RenderSettings}, {"MENTALRAYRENDERSETTINGS", K::MentalRayRenderSettings},
      {"RAPIDRTRENDERSETTINGS", K::RapidRtRenderSettings}, {"RENDERENVIRONMENT", K::RenderEnvironment},
      {"RENDERGLOBAL", K::RenderGlobal}, {"RENDERENTRY", K::RenderEntry},
      {"GRADIENT_BACKGROUND", K::GradientBackground}, {"GROUND_PLANE_BACKGROUND", K::GroundPlaneBackground},
      {"IMAGE_BACKGROUND", K::ImageBackground}, {"SKYLIGHT_BACKGROUND", K::SkylightBackground},
      {"SOLID_BACKGROUND", K::SolidBackground}, {"IBL_BACKGROUND", K::RapidRtRenderEnvironment},
      {"RAPIDRTRENDERENVIRONMENT", K::RapidRtRenderEnvironment}, {"MOTIONPATH", K::MotionPath},
      {"ACDBMOTIONPATH", K::MotionPath}, {"CURVEPATH", K::CurvePath}, {"ACDBCURVEPATH", K::CurvePath},
      {"POINTPATH", K::PointPath}, {"ACDBPOINTPATH", K::PointPath}, {"TVDEVICEPROPERTIES", K::TvDeviceProperties},
      {"POINTCLOUDDEF", K::PointCloudDef}, {"ACDBPOINTCLOUDDEF", K::PointCloudDef},
      {"POINTCLOUDDEFEX", K::PointCloudDefEx}, {"ACDBPOINTCLOUDDEFEX", K::PointCloudDefEx},
      {"ACDBPOINTCLOUDDEF_EX", K::PointCloudDefEx}, {"POINTCLOUDDEF_REACTOR", K::PointCloudDefReactor},
      {"ACDBPOINTCLOUDDEF_REACTOR", K::PointCloudDefReactor},
      {"POINTCLOUDDEF_REACTOR_EX", K::PointCloudDefReactorEx},
      {"ACDBPOINTCLOUDDEF_REACTOR_EX", K::PointCloudDefReactorEx},
      {"POINTCLOUDCOLORMAP", K::PointCloudColorMap}, {"ACDBPOINTCLOUDCOLORMAP", K::PointCloudColorMap},
      {"NAVISWORKSMODELDEF", K::NavisworksModelDef}, {"COORDINATION_MODEL_DEFINITION", K::NavisworksModelDef},
      {"GEOMAPIMAGE", K::GeoMapImage}, {"SPATIAL_INDEX", K::SpatialIndex}, {"LAYERFILTER", K::LayerFilter},
      {"PARTIAL_VIEWING_INDEX", K::PartialViewingIndex}, {"VBA_PROJECT", K::VbaProject},
      {"SECTION_MANAGER", K::SectionManager}, {"SECTION_SETTINGS", K::SectionSettings},
      {"DATATABLE", K::DataTable}, {"ACDBDATATABLE", K::DataTable}, {"DATALINK", K::DataLink},
      {"ACDBPERSSUBENTMANAGER", K::PersSubentManager}, {"CONTEXTDATAMANAGER", K::ContextDataManager},
      {"DETAILVIEWSTYLE", K::DetailViewStyle}, {"ACDBDETAILVIEWSTYLE", K::DetailViewStyle},
      {"SECTIONVIEWSTYLE", K::SectionViewStyle}, {"ACDBSECTIONVIEWSTYLE", K::SectionViewStyle},
      {"ACDBVIEWREP", K::ViewRep}, {"ACDBVIEWREPMODELSPACESOURCE", K::ViewRepModelSpaceSource},
      {"ACDBVIEWREPSOURCEMGR", K::ViewRepSourceMgr}, {"ACDBVIEWREPSTANDARD", K::ViewRepStandard},
      {"ACDBVIEWREPORIENTATION", K::ViewRepOrientation},
      {"ACDBVIEWREPSECTIONDEFINITION", K::ViewRepSectionDefinition},
      {"ACDBSYMODELSPACEVIEWSELSET", K::SyModelSpaceViewSelSet},
      {"ACDBVIEWREPORIENTATIONDEF", K::ViewRepOrientationDef}, {"ACMECOMMANDHISTORY", K::AcmeCommandHistory},
      {"ACMESCOPE", K::AcmeScope}, {"ACMESTATEMGR", K::AcmeStateMgr}, {"CSACDOCUMENTOPTIONS", K::DocumentOptions},
  };
  for (const auto& [n, k] : kNames)
    if (n == name) return k;
  return std::nullopt;
}

// Also true for kinds that read_stub_object leaves to its default branch, such as AcmeScope and
// DocumentOptions, as they have no fields to read. The list is kept by hand: a kind that gets a
// case in read_stub_object has to be added here, or it is reported as not read.
bool stub_fields_read(StubObjectKind kind) {
  switch (kind) {
    case K::Sun: case K::SunStudy: case K::LightList: case K::PointCloudDefReactor: case K::PointCloudDefReactorEx:
    case K::AcmeCommandHistory: case K::AcmeScope: case K::AcmeStateMgr: case K::DocumentOptions:
    case K::ViewRepOrientationDef: case K::RenderSettings: case K::MentalRayRenderSettings:
    case K::RapidRtRenderSettings: case K::RenderEnvironment: case K::RenderGlobal: case K::RenderEntry:
    case K::GradientBackground: case K::GroundPlaneBackground: case K::ImageBackground: case K::SkylightBackground:
    case K::SolidBackground: case K::RapidRtRenderEnvironment: case K::PointCloudDef: case K::PointCloudDefEx:
    case K::PointCloudColorMap: case K::NavisworksModelDef: case K::TvDeviceProperties: case K::MotionPath:
    case K::CurvePath: case K::PointPath: case K::GeoMapImage: case K::SpatialIndex: case K::LayerFilter:
    case K::PartialViewingIndex: case K::SectionManager: case K::SectionSettings: case K::DataTable:
    case K::DataLink: case K::PersSubentManager: case K::ContextDataManager: case K::DetailViewStyle:
    case K::SectionViewStyle: case K::ViewRep: case K::ViewRepModelSpaceSource: case K::ViewRepSourceMgr:
    case K::ViewRepStandard: case K::ViewRepOrientation: case K::ViewRepSectionDefinition:
    case K::SyModelSpaceViewSelSet: case K::VbaProject:
      return true;
    default:
      return false;
  }
}

// Gathers the record first, then fills the payload by kind. An error comes back only when
// gathering fails. An UnknownObject comes back only for a data table with a column type that
// cannot be read, and only then is the note written, if the caller gave one. In all other cases
// the result is a StubObject.
std::variant<StubObject, UnknownObject, CadError> read_stub_object(DxfStreamReader& reader, StubObjectKind kind,
                                                                  DwgVersion version, std::string* note) {
  auto gathered = read_raw_object(reader, true);
  if (auto* e = std::get_if<CadError>(&gathered)) return *e;
  GatheredObject& g = std::get<GatheredObject>(gathered);
  // When make gives nothing for the kind, an empty stub is used; the kind is then set in either
  // case.
  StubObject s = StubObject::make(kind).value_or(StubObject{});
  s.kind = kind;
  s.handle = g.header.handle;
  s.owner_handle = g.header.owner.value_or(kNoHandle);
  s.reactors = std::move(g.header.reactors);
  s.xdictionary_handle = g.header.xdictionary;
  // The takes work on the gathered record, while the pairs are a separate member of g. They can
  // therefore still be handed on in full at the end, after the fields have been read.
  DxfRawObject& r = g.record;
  switch (kind) {
    case K::Sun: s.data = read_sun(r); break;
    case K::SunStudy: s.data = read_sun_study(r); break;
    case K::LightList: s.data = read_light_list(r); break;
    case K::PointCloudDefReactor:
      s.data = PointCloudDefReactor{static_cast<std::uint32_t>(r.take_i32("AcDbPointCloudDefReactor", 90))};
      break;
    case K::PointCloudDefReactorEx:
      // Both reactor kinds share one payload type and differ only in the marker, so it is s.kind
      // that tells them apart.
      s.data = PointCloudDefReactor{static_cast<std::uint32_t>(r.take_i32("AcDbPointCloudDefReactorEx", 90))};
      break;
    case K::RenderSettings:
      // The predefined flag is asked for only from R2013 on. For older versions, and for an
      // unknown one, that 290 is not taken.
      s.data = read_render_settings_base(r, version == DwgVersion::AC1027 || version == DwgVersion::AC1032, false, version);
      break;
    case K::MentalRayRenderSettings: s.data = read_mental_ray(r, version); break;
    case K::RapidRtRenderSettings: s.data = read_rapid_rt(r, version); break;
    case K::RenderEnvironment: s.data = read_render_environment(r); break;
    case K::RenderGlobal: s.data = read_render_global(r); break;
    case K::RenderEntry: s.data = read_render_entry(r); break;
    case K::GradientBackground: s.data = read_gradient_background(r); break;
    case K::GroundPlaneBackground: s.data = read_ground_plane_background(r); break;
    case K::ImageBackground: s.data = read_image_background(r); break;
    case K::SkylightBackground:
      s.data = SkylightBackground{u32(r, "AcDbSkyBackground", 90), r.take_handle("AcDbSkyBackground", 340)};
      break;
    case K::SolidBackground: {
      SolidBackground b;
      b.class_version = u32(r, "AcDbSolidBackground", 90);
      // The second 90, after the class version.
      b.color = u32(r, "AcDbSolidBackground", 90);
      s.data = b;
      break;
    }
    case K::RapidRtRenderEnvironment: s.data = read_ibl_background(r); break;
    case K::PointCloudDef: s.data = read_point_cloud_def_base(r, "AcDbPointCloudDef"); break;
    case K::PointCloudDefEx: s.data = read_point_cloud_def_base(r, "AcDbPointCloudDefEx"); break;
    case K::PointCloudColorMap: s.data = read_point_cloud_color_map(r); break;
    case K::NavisworksModelDef: s.data = read_navisworks_model(r); break;
    case K::TvDeviceProperties: s.data = read_device_properties(r); break;
    case K::MotionPath: s.data = read_motion_path(r); break;
    case K::CurvePath: {
      CurvePath p;
      p.class_version = u32(r, "AcDbCurvePath", 90);
      p.curve = r.take_handle("AcDbCurvePath", 340);
      s.data = p;
      break;
    }
    case K::PointPath: {
      PointPath p;
      p.class_version = u16(r, "AcDbPointPath", 90);
      p.point = r.take_point3("AcDbPointPath", 10);
      s.data = p;
      break;
    }
    case K::GeoMapImage: s.data = read_geomap_image(r); break;
    case K::SpatialIndex: s.data = read_spatial_index(r); break;
    case K::VbaProject: {
      // The storage's bytes from every chunk in turn; parsed, never run.
      std::vector<std::uint8_t> bytes;
      // The chunks are joined into one buffer before parsing, since the storage is cut into chunks
      // by length and not by content: 0A0B and 0C0D become the four bytes 0A 0B 0C 0D.
      for (const std::string& chunk : r.take_binary_chunks("AcDbVbaProject")) append_hex_bytes(chunk, bytes);
      s.data = VbaProject{CompoundFile::from_bytes(bytes)};
      break;
    }
    case K::LayerFilter: s.data = read_layer_filter(r); break;
    case K::PartialViewingIndex: s.data = read_partial_viewing_index(r); break;
    case K::SectionManager: {
      SectionManager m;
      m.is_live = take_marked_flag(r, "AcDbSectionManager", 70);
      m.sections = counted_handles(r, "AcDbSectionManager", 90);
      s.data = std::move(m);
      break;
    }
    case K::SectionSettings: s.data = read_section_settings(r); break;
    case K::DataTable: {
      std::int32_t bad_type = 0;
      auto table = read_data_table(r, bad_type);
      // A table that cannot be decoded becomes an unknown object with the same header data and all
      // the pairs as gathered, those already taken for the failed decoding included.
      if (!table) {
        if (note != nullptr) *note = "DATATABLE cell type " + std::to_string(bad_type) + " not supported, kept as read";
        UnknownObject u;
        u.handle = s.handle;
        u.owner_handle = s.owner_handle;
        u.reactors = std::move(s.reactors);
        u.xdictionary_handle = s.xdictionary_handle;
        // The name is worked out from the kind, not carried over from the record, because this
        // function is given only the kind.
        u.dxf_name = std::string(stub_objects::stub_dxf_name(kind));
        u.raw_dxf_codes = std::move(g.pairs);
        return u;
      }
      s.data = std::move(*table);
      break;
    }
    case K::DataLink: s.data = read_data_link(r); break;
    case K::PersSubentManager: s.data = read_pers_subent_manager(r); break;
    case K::ContextDataManager: s.data = read_context_data_manager(r); break;
    case K::DetailViewStyle: s.data = read_detail_view_style(r); break;
    case K::SectionViewStyle: s.data = read_section_view_style(r); break;
    case K::ViewRep: s.data = read_view_rep(r); break;
    case K::ViewRepModelSpaceSource: s.data = read_model_space_source(r); break;
    case K::ViewRepSourceMgr: {
      constexpr std::string_view m = "AcDbViewRepSourceMgr";
      ViewRepSourceManager v;
      v.flag = take_marked_flag(r, m, 290);
      v.source = r.take_handle(m, 350);
      v.value = u32(r, m, 90);
      s.data = v;
      break;
    }
    case K::ViewRepStandard: {
      ViewRepStandard v;
      // Fills the whole array from successive 90s; its size in the model decides how many are
      // taken.
      for (std::uint32_t& x : v.values) x = u32(r, "AcDbViewRepStandard", 90);
      s.data = v;
      break;
    }
    case K::ViewRepOrientation: {
      constexpr std::string_view m = "AcDbViewRepOrientation";
      ViewRepOrientation v;
      v.point1 = r.take_point3(m, 10);
      v.point2 = r.take_point3(m, 10);
      v.normal = r.take_point3(m, 210);
      s.data = v;
      break;
    }
    case K::ViewRepSectionDefinition: {
      constexpr std::string_view m = "AcDbViewRepSectionDefinition";
      ViewRepSectionDefinition v;
      // Three 90s in the order value1, value2, value3. The real has a code of its own, so its
      // place among them does not matter.
      v.value1 = u32(r, m, 90);
      v.real = r.take_real(m, 40);
      v.value2 = u32(r, m, 90);
      v.value3 = u32(r, m, 90);
      s.data = v;
      break;
    }
    case K::SyModelSpaceViewSelSet: {
      // The marker differs from the record's name, ACDBSYMODELSPACEVIEWSELSET, so it cannot be
      // derived from it.
      constexpr std::string_view m = "AcDbViewRepModelSpaceViewSelSet";
      ModelSpaceViewSelectionSet v;
      v.class_version = u32(r, m, 90);
      // The class version must be taken first: its code 90 is also the code of the count that
      // counted_handles takes next.
      v.entities = counted_handles(r, m, 90);
      s.data = std::move(v);
      break;
    }
    default: break;  // the kinds without fields of their own
  }
  // The pairs are moved out last, as the data table's fallback above needs them too. They stay
  // beside the decoded fields, together with the version the record was read for.
  s.raw_dxf_codes = std::move(g.pairs);
  s.source_version = version;
  return s;
}

}  // namespace dwgforge::io::dxf
