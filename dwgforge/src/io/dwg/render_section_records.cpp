#include "io/dwg/render_section_records.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "objects/stub_render.h"

namespace dwgforge::io::dwg {
namespace {

using K = StubObjectKind;

struct RecordClass {
  std::string_view dxf_name;
  StubObjectKind kind;
  std::string_view cpp_class;
};

constexpr RecordClass kClasses[] = {
    {"RENDERSETTINGS", K::RenderSettings, "AcDbRenderSettings"},
    {"MENTALRAYRENDERSETTINGS", K::MentalRayRenderSettings, "AcDbMentalRayRenderSettings"},
    {"RAPIDRTRENDERSETTINGS", K::RapidRtRenderSettings, "AcDbRapidRTRenderSettings"},
    {"RENDERENVIRONMENT", K::RenderEnvironment, "AcDbRenderEnvironment"},
    {"RENDERGLOBAL", K::RenderGlobal, "AcDbRenderGlobal"},
    {"RENDERENTRY", K::RenderEntry, "AcDbRenderEntry"},
    {"SECTION_MANAGER", K::SectionManager, "AcDbSectionManager"},
    {"SECTION_SETTINGS", K::SectionSettings, "AcDbSectionSettings"},
};

// A section settings record holds at most this many section types.
constexpr std::int64_t kSectionTypes = 4;

std::uint32_t u32(BitReader& r) { return static_cast<std::uint32_t>(r.read_bitlong()); }
std::uint16_t u16(BitReader& r) { return static_cast<std::uint16_t>(r.read_bitshort()); }

// The part every render-settings kind begins with. The stored class version is the
// one older files write: from AC1027 on the plain and mental ray forms write one
// more, the rapid form one less in AC1027 only.
RenderSettings read_settings_head(ObjectBody& in, bool rapid, bool predefined) {
  BitReader& r = in.data;
  RenderSettings s;
  const std::uint32_t raw = u32(r);
  if (rapid) {
    s.class_version = in.version == DwgVersion::AC1027 ? raw + 1 : raw;
  } else {
    s.class_version = in.version >= DwgVersion::AC1027 ? raw - 1 : raw;
  }
  s.name = r.read_text();
  s.fog_enabled = r.read_bit();
  s.fog_background_enabled = r.read_bit();
  s.backfaces_enabled = r.read_bit();
  s.environment_image_enabled = r.read_bit();
  s.environment_image_file = r.read_text();
  s.description = r.read_text();
  s.display_index = u32(r);
  if (predefined) s.has_predefined = r.read_bit();
  return s;
}

void write_settings_head(BitWriter& d, DwgVersion target, StubObjectKind kind, const RenderSettings& s) {
  d.write_bit_long(static_cast<std::int32_t>(render_settings_written_class_version(kind, s.class_version, target)));
  d.write_text(s.name);
  d.write_bit(s.fog_enabled);
  d.write_bit(s.fog_background_enabled);
  d.write_bit(s.backfaces_enabled);
  d.write_bit(s.environment_image_enabled);
  d.write_text(s.environment_image_file);
  d.write_text(s.description);
  d.write_bit_long(static_cast<std::int32_t>(s.display_index));
  if (kind == K::RenderSettings && target >= DwgVersion::AC1027) d.write_bit(s.has_predefined);
}

MentalRayRenderSettings read_mental_ray(ObjectBody& in) {
  BitReader& r = in.data;
  MentalRayRenderSettings m;
  m.base = read_settings_head(in, false, false);
  m.mr_class_version = u32(r);
  m.sampling_min = u32(r);
  m.sampling_max = u32(r);
  m.sampling_filter_type = u16(r);
  for (double* v : {&m.sampling_filter_width, &m.sampling_filter_height, &m.sampling_contrast_red,
                    &m.sampling_contrast_green, &m.sampling_contrast_blue, &m.sampling_contrast_alpha})
    *v = r.read_bitdouble();
  m.shadow_mode = u16(r);
  m.shadow_maps_enabled = r.read_bit();
  m.ray_tracing_enabled = r.read_bit();
  m.ray_trace_depth_reflection = u32(r);
  m.ray_trace_depth_refraction = u32(r);
  m.ray_trace_depth_max = u32(r);
  m.global_illumination_enabled = r.read_bit();
  m.gi_sample_count = u32(r);
  m.gi_sample_radius_enabled = r.read_bit();
  m.gi_sample_radius = r.read_bitdouble();
  m.gi_photons_per_light = u32(r);
  m.photon_trace_depth_reflection = u32(r);
  m.photon_trace_depth_refraction = u32(r);
  m.photon_trace_depth_max = u32(r);
  m.final_gathering_enabled = r.read_bit();
  m.fg_ray_count = u32(r);
  m.fg_radius_state_min = r.read_bit();
  m.fg_radius_state_max = r.read_bit();
  m.fg_radius_state_pixels = r.read_bit();
  m.fg_sample_radius_min = r.read_bitdouble();
  m.fg_sample_radius_max = r.read_bitdouble();
  m.light_luminance_scale = r.read_bitdouble();
  m.diagnostics_mode = u16(r);
  m.diagnostics_grid_mode = u16(r);
  m.diagnostics_grid_size = r.read_bitdouble();
  m.diagnostics_photon_mode = u16(r);
  m.diagnostics_bsp_mode = u16(r);
  m.export_mi_enabled = r.read_bit();
  m.mr_description = r.read_text();
  m.tile_size = u32(r);
  m.tile_order = u16(r);
  m.memory_limit = u32(r);
  m.diagnostics_samples_mode = r.read_bit();
  m.energy_multiplier = r.read_bitdouble();
  return m;
}

void write_mental_ray(BitWriter& d, DwgVersion target, const MentalRayRenderSettings& m) {
  write_settings_head(d, target, K::MentalRayRenderSettings, m.base);
  auto bl = [&](std::uint32_t v) { d.write_bit_long(static_cast<std::int32_t>(v)); };
  auto bs = [&](std::uint16_t v) { d.write_bit_short(static_cast<std::int16_t>(v)); };
  bl(m.mr_class_version);
  bl(m.sampling_min);
  bl(m.sampling_max);
  bs(m.sampling_filter_type);
  for (double v : {m.sampling_filter_width, m.sampling_filter_height, m.sampling_contrast_red,
                   m.sampling_contrast_green, m.sampling_contrast_blue, m.sampling_contrast_alpha})
    d.write_bit_double(v);
  bs(m.shadow_mode);
  d.write_bit(m.shadow_maps_enabled);
  d.write_bit(m.ray_tracing_enabled);
  bl(m.ray_trace_depth_reflection);
  bl(m.ray_trace_depth_refraction);
  bl(m.ray_trace_depth_max);
  d.write_bit(m.global_illumination_enabled);
  bl(m.gi_sample_count);
  d.write_bit(m.gi_sample_radius_enabled);
  d.write_bit_double(m.gi_sample_radius);
  bl(m.gi_photons_per_light);
  bl(m.photon_trace_depth_reflection);
  bl(m.photon_trace_depth_refraction);
  bl(m.photon_trace_depth_max);
  d.write_bit(m.final_gathering_enabled);
  bl(m.fg_ray_count);
  d.write_bit(m.fg_radius_state_min);
  d.write_bit(m.fg_radius_state_max);
  d.write_bit(m.fg_radius_state_pixels);
  d.write_bit_double(m.fg_sample_radius_min);
  d.write_bit_double(m.fg_sample_radius_max);
  d.write_bit_double(m.light_luminance_scale);
  bs(m.diagnostics_mode);
  bs(m.diagnostics_grid_mode);
  d.write_bit_double(m.diagnostics_grid_size);
  bs(m.diagnostics_photon_mode);
  bs(m.diagnostics_bsp_mode);
  d.write_bit(m.export_mi_enabled);
  d.write_text(m.mr_description);
  bl(m.tile_size);
  bs(m.tile_order);
  bl(m.memory_limit);
  d.write_bit(m.diagnostics_samples_mode);
  d.write_bit_double(m.energy_multiplier);
}

// The rapid form's six values, its filter size and its last flag, which is the
// head's predefined flag.
RapidRtRenderSettings read_rapid(ObjectBody& in) {
  BitReader& r = in.data;
  RapidRtRenderSettings s;
  s.base = read_settings_head(in, true, false);
  for (std::uint32_t* v : {&s.rt_class_version, &s.render_target, &s.render_level, &s.render_time,
                           &s.lighting_model, &s.filter_type})
    *v = u32(r);
  s.filter_width = r.read_bitdouble();
  s.filter_height = r.read_bitdouble();
  s.base.has_predefined = r.read_bit();
  return s;
}

void write_rapid(BitWriter& d, DwgVersion target, const RapidRtRenderSettings& s) {
  write_settings_head(d, target, K::RapidRtRenderSettings, s.base);
  for (std::uint32_t v : {s.rt_class_version, s.render_target, s.render_level, s.render_time, s.lighting_model,
                          s.filter_type})
    d.write_bit_long(static_cast<std::int32_t>(v));
  d.write_bit_double(s.filter_width);
  d.write_bit_double(s.filter_height);
  d.write_bit(s.base.has_predefined);
}

RenderEnvironment read_environment(BitReader& r) {
  RenderEnvironment e;
  e.class_version = u32(r);
  e.fog_enabled = r.read_bit();
  e.fog_background_enabled = r.read_bit();
  e.fog_red = r.read_byte();
  e.fog_green = r.read_byte();
  e.fog_blue = r.read_byte();
  e.fog_density_near = r.read_bitdouble();
  e.fog_density_far = r.read_bitdouble();
  e.fog_distance_near = r.read_bitdouble();
  e.fog_distance_far = r.read_bitdouble();
  e.environment_image_enabled = r.read_bit();
  e.environment_image_file = r.read_text();
  return e;
}

void write_environment(BitWriter& d, const RenderEnvironment& e) {
  d.write_bit_long(static_cast<std::int32_t>(e.class_version));
  d.write_bit(e.fog_enabled);
  d.write_bit(e.fog_background_enabled);
  d.write_byte(e.fog_red);
  d.write_byte(e.fog_green);
  d.write_byte(e.fog_blue);
  for (double v : {e.fog_density_near, e.fog_density_far, e.fog_distance_near, e.fog_distance_far})
    d.write_bit_double(v);
  d.write_bit(e.environment_image_enabled);
  d.write_text(e.environment_image_file);
}

RenderGlobal read_global(BitReader& r) {
  RenderGlobal g;
  g.class_version = u32(r);
  g.procedure = u32(r);
  g.destination = u32(r);
  g.save_enabled = r.read_bit();
  g.save_file = r.read_text();
  g.image_width = u32(r);
  g.image_height = u32(r);
  g.presets_first = r.read_bit();
  g.high_info_level = r.read_bit();
  return g;
}

void write_global(BitWriter& d, const RenderGlobal& g) {
  for (std::uint32_t v : {g.class_version, g.procedure, g.destination}) d.write_bit_long(static_cast<std::int32_t>(v));
  d.write_bit(g.save_enabled);
  d.write_text(g.save_file);
  d.write_bit_long(static_cast<std::int32_t>(g.image_width));
  d.write_bit_long(static_cast<std::int32_t>(g.image_height));
  d.write_bit(g.presets_first);
  d.write_bit(g.high_info_level);
}

// The fourteen date-and-time values of a render entry: its start, then its end.
template <typename Entry>
auto entry_times(Entry& e) {
  return std::array{&e.start_year, &e.start_month, &e.start_day,        &e.start_hour, &e.start_minute,
                    &e.start_second, &e.start_millisecond, &e.end_year,  &e.end_month,  &e.end_day,
                    &e.end_hour,   &e.end_minute, &e.end_second,         &e.end_millisecond};
}

RenderEntry read_entry(BitReader& r) {
  RenderEntry e;
  e.class_version = u32(r);
  e.image_file = r.read_text();
  e.preset_name = r.read_text();
  e.view_name = r.read_text();
  e.width = u32(r);
  e.height = u32(r);
  for (std::uint16_t* v : entry_times(e)) *v = u16(r);
  e.render_time = r.read_bitdouble();
  for (std::uint32_t* v : {&e.memory_amount, &e.material_count, &e.light_count, &e.triangle_count, &e.display_index})
    *v = u32(r);
  return e;
}

void write_entry(BitWriter& d, const RenderEntry& e) {
  d.write_bit_long(static_cast<std::int32_t>(e.class_version));
  d.write_text(e.image_file);
  d.write_text(e.preset_name);
  d.write_text(e.view_name);
  d.write_bit_long(static_cast<std::int32_t>(e.width));
  d.write_bit_long(static_cast<std::int32_t>(e.height));
  for (const std::uint16_t* v : entry_times(e)) d.write_bit_short(static_cast<std::int16_t>(*v));
  d.write_bit_double(e.render_time);
  for (std::uint32_t v : {e.memory_amount, e.material_count, e.light_count, e.triangle_count, e.display_index})
    d.write_bit_long(static_cast<std::int32_t>(v));
}

SectionManager read_section_manager(ObjectBody& in) {
  SectionManager m;
  m.is_live = in.data.read_bit();
  const std::int64_t n = checked_count(in.handles, in.data.read_bitshort(), 8);
  for (std::int64_t i = 0; i < n && !in.handles.failed(); ++i) m.sections.push_back(read_reference(in));
  return m;
}

// The current section type, then up to four types, each with its sources, its
// destination and the settings of each kind of geometry it makes.
SectionSettings read_section_settings(ObjectBody& in) {
  BitReader& r = in.data;
  SectionSettings s;
  s.current_type = u32(r);
  const std::int64_t types = std::min<std::int64_t>(checked_count(r, r.read_bitlong(), 8), kSectionTypes);
  for (std::int64_t t = 0; t < types && !r.failed() && !in.handles.failed(); ++t) {
    SectionTypeSettings type;
    type.section_type = u32(r);
    type.generation = u32(r);
    const std::int64_t sources = checked_count(in.handles, r.read_bitlong(), 8);
    for (std::int64_t i = 0; i < sources && !in.handles.failed(); ++i) type.sources.push_back(read_reference(in));
    type.destination_block = read_reference(in);
    type.destination_file = r.read_text();
    const std::int64_t geometries = checked_count(r, r.read_bitlong(), 16);
    for (std::int64_t g = 0; g < geometries && !r.failed(); ++g) {
      SectionGeometrySettings e;
      e.geometry_type = u32(r);
      e.generation = u32(r);
      e.flags = u32(r);
      e.color = read_cmc(in);
      e.layer = r.read_text();
      e.linetype = r.read_text();
      e.linetype_scale = r.read_bitdouble();
      e.plot_style = r.read_text();
      if (in.version >= DwgVersion::AC1015) e.line_weight = u32(r);
      e.face_transparency = u16(r);
      e.edge_transparency = u16(r);
      e.hatch_pattern_type = u16(r);
      e.hatch_pattern = r.read_text();
      e.hatch_angle = r.read_bitdouble();
      e.hatch_scale = r.read_bitdouble();
      e.hatch_spacing = r.read_bitdouble();
      type.geometry_settings.push_back(std::move(e));
    }
    s.types.push_back(std::move(type));
  }
  return s;
}

void write_section_settings(BitWriter& d, BitWriter& h, DwgVersion target, const SectionSettings& s,
                            const std::function<Handle(Handle)>& kept) {
  d.write_bit_long(static_cast<std::int32_t>(s.current_type));
  const std::size_t types = std::min<std::size_t>(s.types.size(), kSectionTypes);
  d.write_bit_long(static_cast<std::int32_t>(types));
  for (std::size_t t = 0; t < types; ++t) {
    const SectionTypeSettings& type = s.types[t];
    d.write_bit_long(static_cast<std::int32_t>(type.section_type));
    d.write_bit_long(static_cast<std::int32_t>(type.generation));
    d.write_bit_long(static_cast<std::int32_t>(type.sources.size()));
    for (Handle source : type.sources) h.write_handle(5, kept(source));
    h.write_handle(4, kept(type.destination_block));
    d.write_text(type.destination_file);
    d.write_bit_long(static_cast<std::int32_t>(type.geometry_settings.size()));
    for (const SectionGeometrySettings& e : type.geometry_settings) {
      for (std::uint32_t v : {e.geometry_type, e.generation, e.flags}) d.write_bit_long(static_cast<std::int32_t>(v));
      d.write_color(e.color);
      d.write_text(e.layer);
      d.write_text(e.linetype);
      d.write_bit_double(e.linetype_scale);
      d.write_text(e.plot_style);
      if (target >= DwgVersion::AC1015) d.write_bit_long(static_cast<std::int32_t>(e.line_weight));
      for (std::uint16_t v : {e.face_transparency, e.edge_transparency, e.hatch_pattern_type})
        d.write_bit_short(static_cast<std::int16_t>(v));
      d.write_text(e.hatch_pattern);
      d.write_bit_double(e.hatch_angle);
      d.write_bit_double(e.hatch_scale);
      d.write_bit_double(e.hatch_spacing);
    }
  }
}

}  // namespace

std::optional<StubObjectKind> render_section_record_kind(std::string_view dxf_name) {
  for (const RecordClass& c : kClasses) {
    if (c.dxf_name == dxf_name) return c.kind;
  }
  return std::nullopt;
}

std::string_view render_section_record_class(StubObjectKind kind) {
  for (const RecordClass& c : kClasses) {
    if (c.kind == kind) return c.cpp_class;
  }
  return {};
}

StubObject read_render_section_record(ObjectBody& in, StubObjectKind kind) {
  StubObject s;
  s.kind = kind;
  switch (kind) {
    case K::RenderSettings: s.data = read_settings_head(in, false, in.version >= DwgVersion::AC1027); break;
    case K::MentalRayRenderSettings: s.data = read_mental_ray(in); break;
    case K::RapidRtRenderSettings: s.data = read_rapid(in); break;
    case K::RenderEnvironment: s.data = read_environment(in.data); break;
    case K::RenderGlobal: s.data = read_global(in.data); break;
    case K::RenderEntry: s.data = read_entry(in.data); break;
    case K::SectionManager: s.data = read_section_manager(in); break;
    case K::SectionSettings: s.data = read_section_settings(in); break;
    default: break;
  }
  return s;
}

void write_render_section_record_body(BitWriter& d, BitWriter& h, DwgVersion target, const StubObject& s,
                                      const std::function<Handle(Handle)>& kept) {
  if (const auto* r = std::get_if<RenderSettings>(&s.data)) write_settings_head(d, target, K::RenderSettings, *r);
  if (const auto* m = std::get_if<MentalRayRenderSettings>(&s.data)) write_mental_ray(d, target, *m);
  if (const auto* r = std::get_if<RapidRtRenderSettings>(&s.data)) write_rapid(d, target, *r);
  if (const auto* e = std::get_if<RenderEnvironment>(&s.data)) write_environment(d, *e);
  if (const auto* g = std::get_if<RenderGlobal>(&s.data)) write_global(d, *g);
  if (const auto* e = std::get_if<RenderEntry>(&s.data)) write_entry(d, *e);
  if (const auto* m = std::get_if<SectionManager>(&s.data)) {
    d.write_bit(m->is_live);
    d.write_bit_short(static_cast<std::int16_t>(m->sections.size()));
    for (Handle section : m->sections) h.write_handle(5, kept(section));
  }
  if (const auto* st = std::get_if<SectionSettings>(&s.data)) write_section_settings(d, h, target, *st, kept);
}

}  // namespace dwgforge::io::dwg
