/*
 * Reads and writes the bodies of eight kinds of render and section objects through one description
 * of each layout. A `fields` overload lists a record's values in file order; given a `Take` it
 * fills the record, given a `Put` it writes it out, so the two directions cannot drift apart. The
 * reader picks the overload from the kind it is passed, the writer from the type held in the
 * object's data. The version passed along decides which values are present and how the class
 * version is shifted. Stream failures are left for the caller to test.
 */
#include "io/dwg/render_section_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "io/dwg/record_fields.h"
#include "objects/stub_render.h"

namespace dwgforge::io::dwg {
namespace {

using K = StubObjectKind;

struct RecordClass {
  std::string_view dxf_name;
  StubObjectKind kind;
  std::string_view cpp_class;
};

// Searched in both directions, by name and by kind, so names and kinds must both stay unique. A
// new kind needs a row here, a `fields` overload and a case in the reader's switch; without the
// overload the writer puts out nothing for it.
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

// Each record's layout is written once, in the field steps of record_fields.h, and
// serves both the writer and the reader; `v` is the version written or read.

// The part every render-settings kind begins with. The stored class version is the
// one older files write: from AC1027 on the plain and mental ray forms write one
// more, the rapid form one less in AC1027 only. The plain form's predefined flag
// stands from AC1027 on.
template <typename Io, typename S>
void settings_head(Io& io, S& s, StubObjectKind kind, DwgVersion v) {
  // Undoes the shift so that the record holds the same number whatever the version. A plain form
  // with 3 in an AC1027 file is stored as 2; a rapid form with 1 in an AC1027 file is also stored
  // as 2, while in AC1032 its 2 stays 2.
  if constexpr (Io::kReading) {
    std::uint32_t raw = 0;
    io.bl(raw);
    if (kind == K::RapidRtRenderSettings) {
      s.class_version = v == DwgVersion::AC1027 ? raw + 1 : raw;
    } else {
      s.class_version = v >= DwgVersion::AC1027 ? raw - 1 : raw;
    }
  } else {
    // Must remain the exact inverse of the reading branch above; a change to one side alone would
    // alter the class version on a round trip.
    io.bl(render_settings_written_class_version(kind, s.class_version, v));
  }
  io.text(s.name);
  io.bit(s.fog_enabled);
  io.bit(s.fog_background_enabled);
  io.bit(s.backfaces_enabled);
  io.bit(s.environment_image_enabled);
  io.text(s.environment_image_file);
  io.text(s.description);
  io.bl(s.display_index);
  // In older versions a read leaves the flag at its default and a write drops it. The rapid form
  // stores the same member at the end of its own body instead, and the mental ray form does not
  // store it.
  if (kind == K::RenderSettings && v >= DwgVersion::AC1027) io.bit(s.has_predefined);
}

template <typename Io>
void fields(Io& io, Of<Io, RenderSettings> s, DwgVersion v) {
  settings_head(io, s, K::RenderSettings, v);
}

template <typename Io>
void fields(Io& io, Of<Io, MentalRayRenderSettings> m, DwgVersion v) {
  settings_head(io, m.base, K::MentalRayRenderSettings, v);
  io.bl(m.mr_class_version);
  io.bl(m.sampling_min);
  io.bl(m.sampling_max);
  io.bs(m.sampling_filter_type);
  // Pointers let one loop serve both directions, reading into the members or writing from them.
  // Their order is the file order, so it must not be rearranged.
  for (auto* x : {&m.sampling_filter_width, &m.sampling_filter_height, &m.sampling_contrast_red,
                  &m.sampling_contrast_green, &m.sampling_contrast_blue, &m.sampling_contrast_alpha})
    io.bd(*x);
  io.bs(m.shadow_mode);
  io.bit(m.shadow_maps_enabled);
  io.bit(m.ray_tracing_enabled);
  io.bl(m.ray_trace_depth_reflection);
  io.bl(m.ray_trace_depth_refraction);
  io.bl(m.ray_trace_depth_max);
  io.bit(m.global_illumination_enabled);
  io.bl(m.gi_sample_count);
  io.bit(m.gi_sample_radius_enabled);
  io.bd(m.gi_sample_radius);
  io.bl(m.gi_photons_per_light);
  io.bl(m.photon_trace_depth_reflection);
  io.bl(m.photon_trace_depth_refraction);
  io.bl(m.photon_trace_depth_max);
  io.bit(m.final_gathering_enabled);
  io.bl(m.fg_ray_count);
  io.bit(m.fg_radius_state_min);
  io.bit(m.fg_radius_state_max);
  io.bit(m.fg_radius_state_pixels);
  io.bd(m.fg_sample_radius_min);
  io.bd(m.fg_sample_radius_max);
  io.bd(m.light_luminance_scale);
  io.bs(m.diagnostics_mode);
  io.bs(m.diagnostics_grid_mode);
  io.bd(m.diagnostics_grid_size);
  io.bs(m.diagnostics_photon_mode);
  io.bs(m.diagnostics_bsp_mode);
  io.bit(m.export_mi_enabled);
  io.text(m.mr_description);
  io.bl(m.tile_size);
  io.bs(m.tile_order);
  io.bl(m.memory_limit);
  io.bit(m.diagnostics_samples_mode);
  io.bd(m.energy_multiplier);
}

// The rapid form's six values, its filter size and its last flag, which is the
// head's predefined flag.
template <typename Io>
void fields(Io& io, Of<Io, RapidRtRenderSettings> s, DwgVersion v) {
  settings_head(io, s.base, K::RapidRtRenderSettings, v);
  for (auto* x : {&s.rt_class_version, &s.render_target, &s.render_level, &s.render_time, &s.lighting_model,
                  &s.filter_type})
    io.bl(*x);
  io.bd(s.filter_width);
  io.bd(s.filter_height);
  // Stands in the body whatever the version, unlike the plain form's flag, which is why the head
  // leaves it out for this kind.
  io.bit(s.base.has_predefined);
}

template <typename Io>
void fields(Io& io, Of<Io, RenderEnvironment> e, DwgVersion) {
  // The version parameter has no name because this layout is the same for each version.
  io.bl(e.class_version);
  io.bit(e.fog_enabled);
  io.bit(e.fog_background_enabled);
  io.byte(e.fog_red);
  io.byte(e.fog_green);
  io.byte(e.fog_blue);
  for (auto* x : {&e.fog_density_near, &e.fog_density_far, &e.fog_distance_near, &e.fog_distance_far}) io.bd(*x);
  io.bit(e.environment_image_enabled);
  io.text(e.environment_image_file);
}

template <typename Io>
void fields(Io& io, Of<Io, RenderGlobal> g, DwgVersion) {
  for (auto* x : {&g.class_version, &g.procedure, &g.destination}) io.bl(*x);
  io.bit(g.save_enabled);
  io.text(g.save_file);
  io.bl(g.image_width);
  io.bl(g.image_height);
  io.bit(g.presets_first);
  io.bit(g.high_info_level);
}

// The fourteen date-and-time values of a render entry: its start, then its end.
template <typename Entry>
auto entry_times(Entry& e) {
  // The pointers follow the constness of `Entry`, so the caller can write from a constant record
  // and read into a fresh one. They must share one type for the array to be deduced.
  return std::array{&e.start_year, &e.start_month, &e.start_day,        &e.start_hour, &e.start_minute,
                    &e.start_second, &e.start_millisecond, &e.end_year,  &e.end_month,  &e.end_day,
                    &e.end_hour,   &e.end_minute, &e.end_second,         &e.end_millisecond};
}

template <typename Io>
void fields(Io& io, Of<Io, RenderEntry> e, DwgVersion) {
  io.bl(e.class_version);
  io.text(e.image_file);
  io.text(e.preset_name);
  io.text(e.view_name);
  io.bl(e.width);
  io.bl(e.height);
  for (auto* x : entry_times(e)) io.bs(*x);
  io.bd(e.render_time);
  for (auto* x : {&e.memory_amount, &e.material_count, &e.light_count, &e.triangle_count, &e.display_index})
    io.bl(*x);
}

template <typename Io>
void fields(Io& io, Of<Io, SectionManager> m, DwgVersion) {
  io.bit(m.is_live);
  list(io, m.sections, Entries{8, true, true}, [](auto& io, auto& h) { io.reference(5, h); });
}

// The current section type, then up to four types, each with its sources, its
// destination and the settings of each kind of geometry it makes.
template <typename Io>
void fields(Io& io, Of<Io, SectionSettings> s, DwgVersion v) {
  io.bl(s.current_type);
  constexpr Entries types{.bits = 8, .both_streams = true, .most = kSectionTypes};
  // On writing, the count is cut before it goes out: six types give a count of 4, and four entries
  // follow. On reading, the fresh record's list is empty, so the count has to come from the
  // stream.
  const std::int64_t count =
      list_count(io, std::min<std::size_t>(s.types.size(), static_cast<std::size_t>(kSectionTypes)), types);
  // The lambdas take their entries as `auto&`, so they accept constant entries when writing and
  // changeable ones when reading. The version is captured for the line weight further in.
  list_entries(io, s.types, count, types, [v](auto& io, auto& type) {
    io.bl(type.section_type);
    io.bl(type.generation);
    list(io, type.sources, kReferences, [](auto& io, auto& h) { io.reference(5, h); });
    io.reference(4, type.destination_block);
    io.text(type.destination_file);
    list(io, type.geometry_settings, Entries{16}, [v](auto& io, auto& e) {
      io.bl(e.geometry_type);
      io.bl(e.generation);
      io.bl(e.flags);
      io.color(e.color);
      io.text(e.layer);
      io.text(e.linetype);
      io.bd(e.linetype_scale);
      io.text(e.plot_style);
      // Before AC1015 the value has no place in the body, so reading leaves the default and
      // writing loses what the record holds. Testing it in the shared layout keeps the values
      // after it aligned both ways.
      if (v >= DwgVersion::AC1015) io.bl(e.line_weight);
      io.bs(e.face_transparency);
      io.bs(e.edge_transparency);
      io.bs(e.hatch_pattern_type);
      io.text(e.hatch_pattern);
      io.bd(e.hatch_angle);
      io.bd(e.hatch_scale);
      io.bd(e.hatch_spacing);
    });
  });
}

// The record of type T, read.
template <typename T>
void take(Take& io, StubObject& s) {
  // Value-initialised, so members that this version's body does not carry have defined contents.
  // The record is stored even when a stream has failed, which is why the caller must check the
  // streams before relying on it.
  T v{};
  fields(io, v, io.in.version);
  s.data = std::move(v);
}

}  // namespace

std::optional<StubObjectKind> render_section_record_kind(std::string_view dxf_name) {
  for (const RecordClass& c : kClasses) {
    // The match is exact, including case.
    if (c.dxf_name == dxf_name) return c.kind;
  }
  return std::nullopt;
}

std::string_view render_section_record_class(StubObjectKind kind) {
  for (const RecordClass& c : kClasses) {
    if (c.kind == kind) return c.cpp_class;
  }
  // Callers can use an empty result as the test that a kind does not belong to this group.
  return {};
}

StubObject read_render_section_record(ObjectBody& in, StubObjectKind kind) {
  StubObject s;
  s.kind = kind;
  Take io{in};
  switch (kind) {
    case K::RenderSettings: take<RenderSettings>(io, s); break;
    case K::MentalRayRenderSettings: take<MentalRayRenderSettings>(io, s); break;
    case K::RapidRtRenderSettings: take<RapidRtRenderSettings>(io, s); break;
    case K::RenderEnvironment: take<RenderEnvironment>(io, s); break;
    case K::RenderGlobal: take<RenderGlobal>(io, s); break;
    case K::RenderEntry: take<RenderEntry>(io, s); break;
    case K::SectionManager: take<SectionManager>(io, s); break;
    case K::SectionSettings: take<SectionSettings>(io, s); break;
    // Another kind comes back with its kind set, its data as constructed and nothing taken from
    // the streams.
    default: break;
  }
  return s;
}

void write_render_section_record_body(BitWriter& d, BitWriter& h, DwgVersion target, const StubObject& s,
                                      const std::function<Handle(Handle)>& kept) {
  BodyStreams out{d, h, kept};
  Put io{out};
  // The type held in `data` alone chooses the layout; `kind` is not consulted, so the two must
  // agree. For a type without a `fields` overload the `requires` test fails and no bits are
  // written.
  std::visit(
      [&io, target](const auto& x) {
        if constexpr (requires { fields(io, x, target); }) fields(io, x, target);
      },
      s.data);
}

}  // namespace dwgforge::io::dwg
