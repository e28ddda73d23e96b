/*
 * Writes the body groups of the stub objects, the many small kinds whose data is held in one
 * variant. write_stub_body picks a branch by the record type the variant holds and passes what it
 * doesn't know to write_render_body, which writes nothing if no type matches there either. The
 * kind matters in the body just for the render settings, and the version for these and the two
 * view styles. Codes such as 90 and 290 repeat within a body and are told apart by position, so
 * the order of the calls is part of the format. stub_layout_same has to follow the version tests
 * made in the writers.
 */
#include "io/dxf/writer/stub_writer.h"

#include <algorithm>
#include <cstdint>

#include "compound_file/compound_file.h"

namespace dwgforge::io::dxf {
namespace {

using K = StubObjectKind;

// Compares the enumerators as integers, so it relies on DwgVersion being declared from the oldest
// version to the newest.
bool version_at_least(DwgVersion v, DwgVersion floor) { return static_cast<int>(v) >= static_cast<int>(floor); }

// A byte's value (codes 280 to 289): not aligned in a text file, in the width of its
// code in a binary one.
void byte_value(PairWriter& out, std::int32_t code, std::uint8_t v) { out.u8(code, v); }

// The part the three render-settings kinds share, its class version as each kind
// stores it for the output version.
void render_settings_common(PairWriter& out, DwgVersion version, StubObjectKind kind, const RenderSettings& r) {
  // The stored class version doesn't go out as it is: the helper picks the number from the kind
  // and the output version. This alone can make the groups of a mental ray or RapidRT object
  // differ between versions.
  out.i32(90, render_settings_written_class_version(kind, r.class_version, version));
  out.text(1, r.name);
  out.boolean(290, r.fog_enabled);
  out.boolean(290, r.fog_background_enabled);
  out.boolean(290, r.backfaces_enabled);
  out.boolean(290, r.environment_image_enabled);
  out.text(1, r.environment_image_file);
  out.text(1, r.description);
  out.i32(90, r.display_index);
  // The plain kind writes this flag here, from AC1027 on. The RapidRT kind writes it after its own
  // groups instead, in every version, and the mental ray kind doesn't write it.
  if (kind == StubObjectKind::RenderSettings && version_at_least(version, DwgVersion::AC1027)) out.boolean(290, r.has_predefined);
}

// The sun, sun study, light list, render and background kinds.
void write_render_body(PairWriter& out, DwgVersion version, StubObjectKind kind, const StubObjectData& data) {
  if (const auto* s = std::get_if<Sun>(&data)) {
    out.i32(90, s->class_version);
    out.boolean(290, s->is_on);
    // The index is written for any colour, and an RGB colour adds its true value under 421. A
    // reader that knows just the index still gets a colour.
    out.i16(63, s->color.to_aci());
    if (s->color.kind == ColorKind::Rgb) out.i32(421, s->color.true_color_value());
    out.real(40, s->intensity);
    out.boolean(291, s->has_shadow);
    out.i32(91, s->julian_day);
    out.i32(92, s->milliseconds);
    out.boolean(292, s->daylight_saving);
    out.i32(70, s->shadow_type);
    out.i16(71, s->shadow_map_size);
    byte_value(out, 280, s->shadow_softness);
  } else if (const auto* t = std::get_if<SunStudy>(&data)) {
    out.i32(90, t->class_version);
    out.text(1, t->setup_name);
    out.text(2, t->description);
    out.i32(70, t->output_type);
    // The three subset groups exist for output type 0 alone, so the 70 group before them decides
    // how the following groups are to be read.
    if (t->output_type == 0) {
      out.boolean(290, t->use_subset);
      out.text(3, t->sheet_set_name);
      out.text(4, t->sheet_subset_name);
    }
    out.boolean(291, t->select_dates_from_calendar);
    // The count is of dates, not of groups: two dates give 91 with 2, then four 90 groups, day and
    // milliseconds in turn. The hours further down use 91 for their count too.
    out.i32(91, static_cast<std::int64_t>(t->dates.size()));
    for (const SunStudyDate& d : t->dates) {
      out.i32(90, d.julian_day);
      out.i32(90, d.milliseconds);
    }
    out.boolean(292, t->select_range_of_dates);
    // The flag under 292 goes out either way; the three range groups follow it just when it is
    // true.
    if (t->select_range_of_dates) {
      out.i32(93, t->range_start_time);
      out.i32(94, t->range_end_time);
      out.i32(95, t->range_interval);
    }
    out.i32(91, static_cast<std::int64_t>(t->hours.size()));
    for (bool h : t->hours) out.boolean(290, h);
    out.i32(74, t->shade_plot_type);
    out.i32(75, t->step_count);
    out.i32(76, t->row_count);
    out.i32(77, t->column_count);
    out.real(40, t->spacing);
    out.boolean(293, t->lock_viewports);
    out.boolean(294, t->label_viewports);
    out.handle(340, t->page_setup_wizard);
    out.handle(341, t->view);
    out.handle(342, t->visual_style);
    out.handle(343, t->text_style);
  } else if (const auto* l = std::get_if<LightList>(&data)) {
    out.i32(90, l->class_version);
    // The second 90 in a row: the first is the class version, this one the number of lights.
    out.i32(90, static_cast<std::int64_t>(l->lights.size()));
    for (const LightListEntry& e : l->lights) {
      out.handle(5, e.light);
      out.text(1, e.name);
    }
  } else if (const auto* r = std::get_if<RenderSettings>(&data)) {
    render_settings_common(out, version, kind, *r);
  } else if (const auto* m = std::get_if<MentalRayRenderSettings>(&data)) {
    // The shared part has to come first, under the marker all three render-settings kinds have in
    // common; the 100 group then opens the part that belongs to this kind.
    render_settings_common(out, version, kind, m->base);
    out.text(100, "AcDbMentalRayRenderSettings");
    out.i32(90, m->mr_class_version);
    out.i32(90, m->sampling_min);
    out.i32(90, m->sampling_max);
    out.i16(70, m->sampling_filter_type);
    // Six values under one code, so their place in this list is their sole identity: filter width
    // and height, then the contrast as red, green, blue and alpha.
    for (double v : {m->sampling_filter_width, m->sampling_filter_height, m->sampling_contrast_red,
                     m->sampling_contrast_green, m->sampling_contrast_blue, m->sampling_contrast_alpha})
      out.real(40, v);
    out.i16(70, m->shadow_mode);
    out.boolean(290, m->shadow_maps_enabled);
    out.boolean(290, m->ray_tracing_enabled);
    out.i32(90, m->ray_trace_depth_reflection);
    out.i32(90, m->ray_trace_depth_refraction);
    out.i32(90, m->ray_trace_depth_max);
    out.boolean(290, m->global_illumination_enabled);
    out.i32(90, m->gi_sample_count);
    out.boolean(290, m->gi_sample_radius_enabled);
    out.real(40, m->gi_sample_radius);
    out.i32(90, m->gi_photons_per_light);
    out.i32(90, m->photon_trace_depth_reflection);
    out.i32(90, m->photon_trace_depth_refraction);
    out.i32(90, m->photon_trace_depth_max);
    out.boolean(290, m->final_gathering_enabled);
    out.i32(90, m->fg_ray_count);
    // Three flags in a row under 290, in the order min, max, pixels; the two radii after them are
    // min, then max.
    out.boolean(290, m->fg_radius_state_min);
    out.boolean(290, m->fg_radius_state_max);
    out.boolean(290, m->fg_radius_state_pixels);
    out.real(40, m->fg_sample_radius_min);
    out.real(40, m->fg_sample_radius_max);
    out.real(40, m->light_luminance_scale);
    out.i16(70, m->diagnostics_mode);
    out.i16(70, m->diagnostics_grid_mode);
    out.real(40, m->diagnostics_grid_size);
    out.i16(70, m->diagnostics_photon_mode);
    out.i16(70, m->diagnostics_bsp_mode);
    out.boolean(290, m->export_mi_enabled);
    out.text(1, m->mr_description);
    out.i32(90, m->tile_size);
    out.i16(70, m->tile_order);
    out.i32(90, m->memory_limit);
    out.boolean(290, m->diagnostics_samples_mode);
    out.real(40, m->energy_multiplier);
  } else if (const auto* rt = std::get_if<RapidRtRenderSettings>(&data)) {
    render_settings_common(out, version, kind, rt->base);
    out.text(100, "AcDbRapidRTRenderSettings");
    out.i32(90, rt->rt_class_version);
    out.i32(70, rt->render_target);
    out.i32(90, rt->render_level);
    out.i32(90, rt->render_time);
    out.i32(70, rt->lighting_model);
    out.i32(70, rt->filter_type);
    out.real(40, rt->filter_width);
    out.real(40, rt->filter_height);
    // Taken from the shared base record but written last, since render_settings_common leaves it
    // out for this kind.
    out.boolean(290, rt->base.has_predefined);
  } else if (const auto* e = std::get_if<RenderEnvironment>(&data)) {
    out.i32(90, e->class_version);
    out.boolean(290, e->fog_enabled);
    out.boolean(290, e->fog_background_enabled);
    // Three groups with the same code, in the order red, green, blue.
    byte_value(out, 280, e->fog_red);
    byte_value(out, 280, e->fog_green);
    byte_value(out, 280, e->fog_blue);
    for (double v : {e->fog_density_near, e->fog_density_far, e->fog_distance_near, e->fog_distance_far}) out.real(40, v);
    out.boolean(290, e->environment_image_enabled);
    out.text(1, e->environment_image_file);
  } else if (const auto* g = std::get_if<RenderGlobal>(&data)) {
    out.i32(90, g->class_version);
    out.i32(90, g->procedure);
    out.i32(90, g->destination);
    out.boolean(290, g->save_enabled);
    out.text(1, g->save_file);
    out.i32(90, g->image_width);
    out.i32(90, g->image_height);
    out.boolean(290, g->presets_first);
    out.boolean(290, g->high_info_level);
  } else if (const auto* en = std::get_if<RenderEntry>(&data)) {
    out.i32(90, en->class_version);
    out.text(1, en->image_file);
    out.text(1, en->preset_name);
    out.text(1, en->view_name);
    out.i32(90, en->width);
    out.i32(90, en->height);
    // Fourteen 16-bit values under code 70: seven for the start, from year to millisecond, then
    // seven for the end in the same order.
    for (std::uint16_t v : {en->start_year, en->start_month, en->start_day, en->start_hour, en->start_minute,
                            en->start_second, en->start_millisecond, en->end_year, en->end_month, en->end_day,
                            en->end_hour, en->end_minute, en->end_second, en->end_millisecond})
      out.i16(70, v);
    out.real(40, en->render_time);
    for (std::uint32_t v : {en->memory_amount, en->material_count, en->light_count, en->triangle_count, en->display_index})
      out.i32(90, v);
  } else if (const auto* b = std::get_if<GradientBackground>(&data)) {
    out.i32(90, b->class_version);
    // The top colour shares code 90 with the class version just before it; the middle and bottom
    // colours go on with 91 and 92.
    out.i32(90, b->top_color);
    out.i32(91, b->middle_color);
    out.i32(92, b->bottom_color);
    out.real(140, b->horizon);
    out.real(141, b->height);
    out.real(142, b->rotation);
  } else if (const auto* gp = std::get_if<GroundPlaneBackground>(&data)) {
    out.i32(90, gp->class_version);
    // The six colours take codes 90 to 95 by their place in the list: sky zenith 90, sky horizon
    // 91, and so on to near 94 and far 95. A colour moved or put in between shifts the codes after
    // it. The first one repeats the 90 of the class version.
    std::int32_t code = 90;
    for (std::uint32_t c : {gp->sky_zenith_color, gp->sky_horizon_color, gp->underground_horizon_color,
                            gp->underground_azimuth_color, gp->near_color, gp->far_color})
      out.i32(code++, c);
  } else if (const auto* ibl = std::get_if<RapidRtRenderEnvironment>(&data)) {
    out.i32(90, ibl->class_version);
    out.boolean(290, ibl->enabled);
    out.text(1, ibl->image_name);
    out.real(40, ibl->rotation);
    out.boolean(290, ibl->display_image);
    out.handle(340, ibl->background);
  } else if (const auto* im = std::get_if<ImageBackground>(&data)) {
    out.i32(90, im->class_version);
    out.text(300, im->file_name);
    out.boolean(290, im->fit_to_screen);
    out.boolean(291, im->keep_aspect_ratio);
    out.boolean(292, im->use_tiling);
    out.real(140, im->offset.x);
    out.real(141, im->offset.y);
    out.real(142, im->scale.x);
    out.real(143, im->scale.y);
  } else if (const auto* sky = std::get_if<SkylightBackground>(&data)) {
    out.i32(90, sky->class_version);
    out.handle(340, sky->sun);
  } else if (const auto* solid = std::get_if<SolidBackground>(&data)) {
    out.i32(90, solid->class_version);
    out.i32(90, solid->color);
  }
}

// Writes the index form alone, with no 421 group for an RGB colour as the sun has. The section
// settings and both view styles use it.
void color_index(PairWriter& out, std::int32_t code, const Color& c) { out.i16(code, c.to_aci()); }

// Writes no count, and nothing at all for an empty list; the callers put their own count in front.
void handles(PairWriter& out, std::int32_t code, const std::vector<Handle>& list) {
  for (Handle h : list) out.handle(code, h);
}

// A zero is written like any other count, so a reader finds the group for an empty list too.
void count(PairWriter& out, std::int32_t code, std::size_t n) { out.i32(code, static_cast<std::int64_t>(n)); }

void point_cloud_definition(PairWriter& out, const PointCloudDef& d) {
  out.i32(90, d.class_version);
  out.text(1, d.source_file);
  out.integer(280, d.is_loaded ? 1 : 0);
  // The number of points goes out as a 64-bit value, unlike the list counts, which use 32-bit
  // groups.
  out.i64(160, static_cast<std::int64_t>(d.point_count));
  out.real(10, d.extents_min.x);
  out.real(20, d.extents_min.y);
  out.real(30, d.extents_min.z);
  out.point(11, d.extents_max);
}

// Two levels of lists, both counted under 90: the ramps, then the entries of each ramp. The name
// and the label share code 1 and are told apart by the entries between them. A ramp with no
// entries gives its name, its version, 90 with 0 and its label.
void color_schemes(PairWriter& out, const std::vector<PointCloudColorRamp>& ramps) {
  count(out, 90, ramps.size());
  for (const PointCloudColorRamp& r : ramps) {
    out.text(1, r.name);
    out.i16(70, r.ramp_version);
    count(out, 90, r.entries.size());
    for (const PointCloudColorRampEntry& e : r.entries) {
      out.i32(91, e.color);
      out.boolean(290, e.visible);
    }
    out.text(1, r.label);
  }
}

// Nests geometry settings in type settings. Both levels have a count before the list and a pair of
// marker texts around each item, the closing one under code 3, and both are written even when the
// lists inside are empty.
void section_settings(PairWriter& out, const SectionSettings& s) {
  out.i32(90, s.current_type);
  count(out, 91, s.types.size());
  for (const SectionTypeSettings& t : s.types) {
    out.text(1, "SectionTypeSettings");
    out.i32(90, t.section_type);
    out.i32(91, t.generation);
    // The count of sources has to come right before their handles, as the 331 and 1 groups that
    // follow belong to the destination.
    count(out, 92, t.sources.size());
    handles(out, 330, t.sources);
    out.handle(331, t.destination_block);
    out.text(1, t.destination_file);
    count(out, 93, t.geometry_settings.size());
    for (const SectionGeometrySettings& g : t.geometry_settings) {
      out.text(2, "SectionGeometrySettings");
      out.i32(90, g.geometry_type);
      out.i32(91, g.generation);
      out.i32(92, g.flags);
      color_index(out, 62, g.color);
      out.text(8, g.layer);
      out.text(6, g.linetype);
      out.real(40, g.linetype_scale);
      out.text(1, g.plot_style);
      out.integer(370, g.line_weight);  // 16 bits in binary files, as the code takes
      out.i16(70, g.face_transparency);
      out.i16(71, g.edge_transparency);
      out.i16(72, g.hatch_pattern_type);
      // Code 2 again, the same as for the opening marker of this item; the hatch groups before it
      // show which of the two is meant.
      out.text(2, g.hatch_pattern);
      out.real(41, g.hatch_angle);
      out.real(42, g.hatch_scale);
      out.real(43, g.hatch_spacing);
      out.text(3, "SectionGeometrySettingsEnd");
    }
    out.text(3, "SectionTypeSettingsEnd");
  }
}

// Goes column by column, not row by row: with two columns and three rows, the first column's type
// and name come before its three cells, then the second column's type, name and cells.
void data_table(PairWriter& out, const DataTable& t) {
  out.i16(70, t.flags);
  count(out, 90, t.columns.size());
  // The cells have no count of their own, so this is what tells a reader where a column ends. Each
  // column needs to hold exactly this many cells.
  out.i32(91, static_cast<std::int32_t>(t.row_count));
  out.text(1, t.name);
  for (const DataTableColumn& c : t.columns) {
    out.i32(92, c.value_type);
    out.text(2, c.name);
    for (const DataTableCell& cell : c.cells) {
      // The type belongs to the column, so its cells all use the same code. Types 1 to 4 are
      // integer, real, text and point; any other value writes the cell's handle.
      switch (c.value_type) {
        case 1: out.i32(93, cell.integer); break;
        case 2: out.real(40, cell.real); break;
        case 3: out.text(3, cell.text); break;
        case 4:
          out.real(10, cell.point.x);
          out.real(20, cell.point.y);
          out.real(30, cell.point.z);
          break;
        default: out.handle(331, cell.handle); break;
      }
    }
  }
}

void data_link(PairWriter& out, const DataLink& l) {
  out.text(1, l.data_adapter);
  out.text(300, l.description);
  out.text(301, l.tooltip);
  out.text(302, l.connection_string);
  out.i32(90, l.option);
  out.i32(91, l.update_option);
  out.i32(92, l.link_value1);
  // The codes follow the order of the list: year 170, month 171, day 172, up to millisecond 176
  // and the path option 177.
  std::int32_t code = 170;
  for (std::uint16_t v : {l.update_year, l.update_month, l.update_day, l.update_hour, l.update_minute,
                          l.update_second, l.update_millisecond, l.path_option})
    out.i16(code++, v);
  out.i32(93, l.link_value2);
  out.text(304, l.update_status);
  // The count stands before the two opening texts. With no custom data it is 0, and the
  // DATAMAP_BEGIN and DATAMAP_END texts are still written, one right after the other.
  count(out, 94, l.custom_data.size());
  out.text(305, "CUSTOMDATA");
  out.text(1, "DATAMAP_BEGIN");
  for (const auto& [h, text] : l.custom_data) {
    out.handle(330, h);
    // Code 304 was used for the update status above; between the DATAMAP texts it carries the text
    // that goes with the handle before it.
    out.text(304, text);
  }
  out.text(309, "DATAMAP_END");
  out.handle(360, l.data_owner);
}

// The part both model-documentation view styles start with; the display name and the
// flags word exist from AC1032.
void view_style_base(PairWriter& out, DwgVersion version, const ViewStyleBase& b) {
  out.i16(70, b.base_class_version);
  out.text(3, b.description);
  out.boolean(290, b.modified_for_recompute);
  // stub_layout_same names AC1032 as the floor for both view styles because of this test. If the
  // floor changes here, it has to change there as well.
  if (version_at_least(version, DwgVersion::AC1032)) {
    out.text(300, b.display_name_to_write());
    out.i32(90, b.view_style_flags);
  }
}

// The shared part goes first, still under the head marker, and the 100 group then starts the
// style's own part. Within that, the 71 groups number five sections from 0 to 4. They are
// constants, not data, and split up a long run in which 340, 62, 40 and 90 come again and again.
void detail_view_style(PairWriter& out, DwgVersion version, const DetailViewStyle& d) {
  view_style_base(out, version, d.base);
  out.text(100, "AcDbDetailViewStyle");
  out.i16(70, d.class_version);
  out.i16(71, 0);
  out.i32(90, d.flags);
  // Section 1 holds the identifier and then the arrow, both as handle, colour and size, so that
  // only the order separates them.
  out.i16(71, 1);
  out.handle(340, d.identifier_style);
  color_index(out, 62, d.identifier_color);
  out.real(40, d.identifier_height);
  out.handle(340, d.arrow_symbol);
  color_index(out, 62, d.arrow_symbol_color);
  out.real(40, d.arrow_symbol_size);
  out.text(300, d.identifier_exclude_characters);
  out.real(40, d.identifier_offset);
  byte_value(out, 280, d.identifier_placement);
  out.i16(71, 2);
  out.handle(340, d.boundary_linetype);
  out.i32(90, d.boundary_line_weight);
  color_index(out, 62, d.boundary_line_color);
  out.i16(71, 3);
  out.handle(340, d.view_label_text_style);
  color_index(out, 62, d.view_label_text_color);
  out.real(40, d.view_label_text_height);
  out.i32(90, d.view_label_attachment);
  out.real(40, d.view_label_offset);
  out.i32(90, d.view_label_alignment);
  out.text(300, d.view_label_pattern);
  // Section 4 has two lines with the same three groups, the connection line before the border, and
  // ends with the model edge byte.
  out.i16(71, 4);
  out.handle(340, d.connection_linetype);
  out.i32(90, d.connection_line_weight);
  color_index(out, 62, d.connection_line_color);
  out.handle(340, d.border_linetype);
  out.i32(90, d.border_line_weight);
  color_index(out, 62, d.border_line_color);
  byte_value(out, 280, d.model_edge);
}

// Built like the detail style, with the same five numbered sections, but with other contents:
// section 1 has two arrow symbols, section 2 a plane line and a bend line, and section 4 the
// hatch. The two functions can't stand in for each other.
void section_view_style(PairWriter& out, DwgVersion version, const SectionViewStyle& s) {
  view_style_base(out, version, s.base);
  out.text(100, "AcDbSectionViewStyle");
  out.i16(70, s.class_version);
  out.i16(71, 0);
  out.i32(90, s.flags);
  out.i16(71, 1);
  out.handle(340, s.identifier_style);
  color_index(out, 62, s.identifier_color);
  out.real(40, s.identifier_height);
  out.handle(340, s.arrow_start_symbol);
  out.handle(340, s.arrow_end_symbol);
  color_index(out, 62, s.arrow_symbol_color);
  out.real(40, s.arrow_symbol_size);
  out.text(300, s.identifier_exclude_characters);
  out.real(40, s.arrow_symbol_extension_length);
  out.i32(90, s.identifier_position);
  out.real(40, s.identifier_offset);
  out.i32(90, s.arrow_position);
  out.i16(71, 2);
  out.handle(340, s.plane_linetype);
  out.i32(90, s.plane_line_weight);
  color_index(out, 62, s.plane_line_color);
  out.handle(340, s.bend_linetype);
  out.i32(90, s.bend_line_weight);
  color_index(out, 62, s.bend_line_color);
  out.real(40, s.bend_line_length);
  out.real(40, s.end_line_overshoot);
  out.real(40, s.end_line_length);
  out.i16(71, 3);
  out.handle(340, s.view_label_text_style);
  color_index(out, 62, s.view_label_text_color);
  out.real(40, s.view_label_text_height);
  out.i32(90, s.view_label_attachment);
  out.real(40, s.view_label_offset);
  out.i32(90, s.view_label_alignment);
  out.text(300, s.view_label_pattern);
  out.i16(71, 4);
  color_index(out, 62, s.hatch_color);
  color_index(out, 62, s.hatch_background_color);
  out.text(300, s.hatch_pattern);
  out.real(40, s.hatch_scale);
  out.i32(90, s.hatch_transparency);
  out.boolean(290, s.hatch_flag1);
  out.boolean(290, s.hatch_flag2);
  // The angles close the body with a count under 90 and then a 40 group each; with no angles the
  // count of 0 is the last group.
  count(out, 90, s.hatch_angles.size());
  for (double a : s.hatch_angles) out.real(40, a);
}

// Eight code-280 groups, the lowest byte first.
void byte_block(PairWriter& out, std::uint64_t v) {
  // Shifts by 0, 8, up to 56 bits and keeps the low byte each time: 0x0102 gives 2, then 1, then
  // six zeros.
  for (int i = 0; i < 8; ++i) byte_value(out, 280, static_cast<std::uint8_t>(v >> (8 * i)));
}

// Each shape opens with a 90 group whose value is stored in the record, not worked out from the
// alternative held. Code that changes a curve to another shape has to set a matching value too.
void view_rep_curve(PairWriter& out, const ViewRepCurve& curve) {
  if (const auto* l = std::get_if<ViewRepCurveLine>(&curve)) {
    out.i32(90, l->value);
    out.point(10, l->start);
    out.point(10, l->end);
  } else if (const auto* a = std::get_if<ViewRepCurveArc>(&curve)) {
    out.i32(90, a->value);
    out.point(10, a->point1);
    out.point(10, a->point2);
    out.point(10, a->point3);
    for (double v : {a->real1, a->real2, a->real3, a->real4}) out.real(40, v);
  } else if (const auto* c = std::get_if<ViewRepCurveSpline>(&curve)) {
    out.i32(90, c->value);
    out.i16(70, c->flag1 ? 1 : 0);
    out.i16(70, c->flag2 ? 1 : 0);
    out.i32(90, c->short_value);
    out.real(40, c->real);
    // Each list comes after its own header values. The headers are written as stored and no size
    // is taken from the lists, so changing the number of knots, weights or control points doesn't
    // change what the headers say.
    for (std::uint32_t v : c->knot_header) out.i32(90, v);
    for (double v : c->knots) out.real(40, v);
    for (std::uint32_t v : c->weight_header) out.i32(90, v);
    for (double v : c->weights) out.real(40, v);
    for (std::uint32_t v : c->control_point_header) out.i32(90, v);
    for (const Vector3& p : c->control_points) out.point(10, p);
  } else {
    // std::get throws if the curve holds yet another alternative, so a new shape needs its own
    // branch before this one.
    out.i32(90, std::get<ViewRepCurveNone>(curve).value);
  }
}

// A long run of groups with few codes, nearly all written whatever their value. The exceptions are
// owned_c and the section, which leave no trace when absent. A group added, dropped or moved
// shifts the meaning of the ones after it.
void view_rep(PairWriter& out, const ViewRep& v) {
  for (std::uint32_t x : v.header_values) out.i32(90, x);
  out.text(1, v.name);
  out.i32(90, v.value_a);
  out.i32(90, v.value_b);
  out.text(1, v.source_name);
  out.i64(160, static_cast<std::int64_t>(v.wide_a));
  out.boolean(290, v.flag_a);
  out.i32(90, v.value_c);
  out.i64(160, static_cast<std::int64_t>(v.wide_b));
  out.i32(90, v.value_d);
  out.i16(70, v.short_a);
  out.i16(70, v.short_b);
  // The eight bytes and the single byte after them make nine 280 groups in a row; the ninth is
  // byte_a.
  byte_block(out, v.raw_value);
  byte_value(out, 280, v.byte_a);
  for (double x : v.transform) out.real(40, x);
  out.i32(90, v.value_e);
  out.i64(160, static_cast<std::int64_t>(v.wide_c));
  out.i32(90, v.value_f);
  out.i32(90, v.value_g);
  count(out, 90, v.geometry.size());
  for (const ViewRepGeometry& g : v.geometry) {
    out.i32(90, g.value_a);
    out.i32(90, g.value_b);
    // The sources of one geometry are counted under 90, and each gives two groups, a handle and
    // its flag. The geometry's other 90 groups stand around them.
    count(out, 90, g.sources.size());
    for (const auto& [h, flag] : g.sources) {
      out.handle(330, h);
      out.boolean(290, flag);
    }
    out.i32(90, g.value_c);
    out.boolean(290, g.flag_a);
    view_rep_curve(out, g.curve);
    out.boolean(290, g.flag_b);
  }
  out.handle(330, v.reference_a);
  out.handle(330, v.reference_b);
  out.handle(340, v.reference_c);
  out.handle(360, v.owned_a);
  out.handle(360, v.owned_b);
  out.handle(330, v.reference_d);
  out.handle(330, v.reference_e);
  // Two separate reals are put out as one 2D point, real_a as x under 10 and real_b as y under 20.
  out.point2(10, Vector2{v.real_a, v.real_b});
  out.real(40, v.real_c);
  out.handle(340, v.reference_f);
  out.boolean(290, v.flag_b);
  out.i16(70, v.short_c);
  out.handle(330, v.reference_g);
  out.handle(330, v.reference_h);
  count(out, 90, v.handle_sets.size());
  for (const ViewRepHandleSet& set : v.handle_sets) {
    out.text(1, set.name);
    // The group holds the number of handles less one: three handles give 2, one gives 0. An empty
    // set is handled apart so that it gives 0 and not -1.
    out.i16(70, set.handles.empty() ? 0 : static_cast<std::int64_t>(set.handles.size()) - 1);
    handles(out, 330, set.handles);
  }
  out.i32(90, v.value_h);
  // Left out altogether when it has no value; no null handle takes its place, unlike the plain
  // handles of this record, which are always written.
  if (v.owned_c) out.handle(360, *v.owned_c);
  out.boolean(290, v.flag_c);
  out.handle(330, v.reference_i);
  out.i32(90, v.value_i);
  out.i32(90, v.value_j);
  out.i64(160, static_cast<std::int64_t>(v.wide_d));
  out.i32(90, v.value_k);
  out.i32(90, v.value_l);
  out.i64(160, static_cast<std::int64_t>(v.wide_e));
  out.boolean(290, v.flag_d);
  // No flag says whether the section is there: after the 290 group before it comes either the
  // section's name under 1 or the closing 340 handle.
  if (v.section) {
    out.text(1, v.section->name);
    out.i32(90, v.section->value);
    count(out, 91, v.section->entries.size());
    for (const ViewRepSectionEntry& e : v.section->entries) {
      byte_value(out, 281, e.byte_a);
      byte_value(out, 280, e.byte_b);
      out.handle(332, e.reference);
    }
  }
  out.handle(340, v.reference_j);
}

void model_space_source(PairWriter& out, const ViewRepModelSpaceSource& s) {
  // The second marker of this kind. stub_head_marker gives AcDbViewRepSource, and no group of this
  // body belongs to that part.
  out.text(100, "AcDbViewRepModelSpaceSource");
  out.boolean(290, s.flag);
  for (std::uint32_t x : s.values) out.i32(90, x);
  for (double x : s.transform) out.real(40, x);
  out.i32(90, s.value_a);
  out.i32(90, s.value_b);
  out.handle(5, s.reference);
  out.i32(90, s.value_c);
  out.i16(70, s.short_a);
  out.i16(70, s.short_b);
  byte_block(out, s.raw_value);
  out.handle(330, s.pointer_a);
  out.handle(330, s.pointer_b);
  // One 64-bit value as two 32-bit groups, the low half first: 0x0000000100000002 goes out as 2,
  // then 1. The wide values of a ViewRep go out whole under 160.
  out.i32(90, static_cast<std::uint32_t>(s.wide_value));
  out.i32(90, static_cast<std::uint32_t>(s.wide_value >> 32));
  out.handle(350, s.owner);
}

}  // namespace

// Tells whether an object of this kind gets the same groups in both versions. A kind whose writer
// tests the version needs a case here, or the default would report its layouts as equal.
bool stub_layout_same(StubObjectKind kind, DwgVersion a, DwgVersion b) {
  // An unknown version on either side counts as the same layout.
  if (a == DwgVersion::Unknown || b == DwgVersion::Unknown) return true;
  // True if both versions lie on the same side of the floor. For a view style, AC1018 and AC1027
  // are both below AC1032 and match, while AC1027 and AC1032 don't.
  auto from = [&](DwgVersion floor) { return version_at_least(a, floor) == version_at_least(b, floor); };
  switch (kind) {
    case K::RenderSettings: case K::MentalRayRenderSettings: return from(DwgVersion::AC1027);
    // AC1027 stands alone for this kind: AC1018 and AC1032 count as the same, but either of them
    // differs from AC1027.
    case K::RapidRtRenderSettings: return (a == DwgVersion::AC1027) == (b == DwgVersion::AC1027);
    case K::DetailViewStyle: case K::SectionViewStyle: return from(DwgVersion::AC1032);
    default: return true;
  }
}

// Gives the first subclass marker of a kind. For kinds in two parts this is the marker of the base
// part, and the body writer adds the second one itself, as for the spatial index, the render
// settings and the view styles.
std::optional<std::string_view> stub_head_marker(StubObjectKind kind) {
  switch (kind) {
    case K::SpatialIndex: return "AcDbIndex";
    case K::LayerFilter: return "AcDbLayerFilter";
    case K::PartialViewingIndex: return "OdDbPartialViewingIndex";
    case K::SectionManager: return "AcDbSectionManager";
    case K::SectionSettings: return "AcDbSectionSettings";
    case K::LightList: return "AcDbLightList";
    case K::Sun: return "AcDbSun";
    case K::SunStudy: return "AcDbSunStudy";
    case K::RenderSettings: case K::MentalRayRenderSettings: case K::RapidRtRenderSettings: return "AcDbRenderSettings";
    case K::GradientBackground: return "AcDbGradientBackground";
    case K::GroundPlaneBackground: return "AcDbGroundPlaneBackground";
    case K::RapidRtRenderEnvironment: return "AcDbIBLBackground";
    case K::ImageBackground: return "AcDbImageBackground";
    case K::SkylightBackground: return "AcDbSkyBackground";
    case K::SolidBackground: return "AcDbSolidBackground";
    case K::RenderEntry: return "AcDbRenderEntry";
    case K::RenderEnvironment: return "AcDbRenderEnvironment";
    case K::RenderGlobal: return "AcDbRenderGlobal";
    case K::MotionPath: return "AcDbMotionPath";
    case K::CurvePath: return "AcDbCurvePath";
    case K::PointPath: return "AcDbPointPath";
    case K::TvDeviceProperties: return "AcDbTvDeviceProperties";
    case K::PointCloudDef: return "AcDbPointCloudDef";
    case K::PointCloudDefEx: return "AcDbPointCloudDefEx";
    case K::PointCloudDefReactor: return "AcDbPointCloudDefReactor";
    case K::PointCloudDefReactorEx: return "AcDbPointCloudDefReactorEx";
    case K::PointCloudColorMap: return "AcDbPointCloudColorMap";
    case K::NavisworksModelDef: return "AcDbNavisworksModelDef";
    case K::ContextDataManager: return "AcDbContextDataManager";
    case K::DataTable: return "AcDbDataTable";
    case K::DataLink: return "AcDbDataLink";
    case K::PersSubentManager: return "AcDbPersSubentManager";
    case K::GeoMapImage: return "AcDbGeomapImage";
    // Both styles start with the shared part, so they share this marker; their own names follow in
    // the body.
    case K::DetailViewStyle: case K::SectionViewStyle: return "AcDbModelDocViewStyle";
    case K::AcmeCommandHistory: return "AcMeCommandHistory";
    case K::AcmeScope: return "AcMeScope";
    case K::AcmeStateMgr: return "AcMeStateMgr";
    case K::DocumentOptions: return "";
    case K::ViewRepSourceMgr: return "AcDbViewRepSourceMgr";
    case K::ViewRepStandard: return "AcDbViewRepStandard";
    case K::ViewRepOrientationDef: return "AcDbViewRepOrientationDef";
    case K::ViewRepOrientation: return "AcDbViewRepOrientation";
    // The marker says cut where the kind says section; the body then adds
    // AcDbViewRepSectionDefinition as the second marker.
    case K::ViewRepSectionDefinition: return "AcDbViewRepCutDefinition";
    case K::SyModelSpaceViewSelSet: return "AcDbViewRepModelSpaceViewSelSet";
    case K::ViewRep: return "AcDbViewRep";
    case K::ViewRepModelSpaceSource: return "AcDbViewRepSource";
    case K::VbaProject: return "AcDbVbaProject";
    case K::Empty: break;
  }
  // Reached for Empty, which has no marker, and for a value outside the enumerators. The switch
  // has no default, so a compiler can warn when a new kind is left out.
  return std::nullopt;
}

void write_stub_body(PairWriter& out, DwgVersion version, StubObjectKind kind, const StubObjectData& data) {
  if (const auto* project = std::get_if<VbaProject>(&data)) {
    // The project is turned into the bytes of a compound file first, because their number has to
    // go out before them. With no bytes, 90 with 0 is written and no 310 group.
    const std::vector<std::uint8_t> bytes = CompoundFile::to_bytes(project->payload);
    out.i32(90, static_cast<std::int64_t>(bytes.size()));
    if (!bytes.empty()) out.bytes(310, bytes);
  } else if (const auto* x = std::get_if<SpatialIndex>(&data)) {
    // The day and the time become one real, as a day has 86400000 milliseconds: day 2460000 with
    // 43200000 milliseconds gives 2460000.5. The divisor is a double, so the fraction isn't cut
    // off. Both parts are taken as signed 32-bit values.
    out.real(40, static_cast<std::int32_t>(x->julian_day) +
                     static_cast<std::int32_t>(x->milliseconds) / 86400000.0);
    // Comes after the date, which belongs to the AcDbIndex part; no groups follow under this
    // marker.
    out.text(100, "AcDbSpatialIndex");
  } else if (const auto* f = std::get_if<LayerFilter>(&data)) {
    count(out, 90, f->layer_names.size());
    for (const std::string& n : f->layer_names) out.text(8, n);
  } else if (const auto* p = std::get_if<PartialViewingIndex>(&data)) {
    count(out, 90, p->entries.size());
    // This flag stands between the count and the entries, so the entries don't start right after
    // their count.
    out.boolean(290, p->has_entities);
    for (const PartialViewingEntry& e : p->entries) {
      out.point(10, e.extents_min);
      out.point(11, e.extents_max);
      out.handle(330, e.object);
    }
  } else if (const auto* m = std::get_if<SectionManager>(&data)) {
    out.i16(70, m->is_live ? 1 : 0);
    count(out, 90, m->sections.size());
    handles(out, 330, m->sections);
  } else if (const auto* s = std::get_if<SectionSettings>(&data)) {
    section_settings(out, *s);
  } else if (const auto* mp = std::get_if<MotionPath>(&data)) {
    out.i32(90, mp->class_version);
    out.handle(340, mp->camera_path);
    out.handle(340, mp->target_path);
    out.handle(340, mp->view_table);
    // Both frame values are taken as signed 16-bit numbers before they go out on a 32-bit code:
    // 0xFFFF is written as -1, not 65535.
    out.i32(90, static_cast<std::int16_t>(mp->frame_count));
    out.i32(90, static_cast<std::int16_t>(mp->frame_rate));
    out.boolean(290, mp->corner_deceleration);
  } else if (const auto* cp = std::get_if<CurvePath>(&data)) {
    out.i32(90, cp->class_version);
    out.handle(340, cp->curve);
  } else if (const auto* pp = std::get_if<PointPath>(&data)) {
    // A 16-bit value on a 32-bit code: sign-extended, so that -1 reads back as -1.
    out.i32(90, static_cast<std::int16_t>(pp->class_version));
    out.point(10, pp->point);
  } else if (const auto* d = std::get_if<TvDeviceProperties>(&data)) {
    out.i32(90, d->flags);
    out.i16(70, d->max_regen_threads);
    out.i32(91, d->use_lut_palette);
    out.i64(160, static_cast<std::int64_t>(d->wide_value1));
    out.i64(161, static_cast<std::int64_t>(d->wide_value2));
    out.i64(162, static_cast<std::int64_t>(d->wide_value3));
    out.i32(92, d->blending_mode);
    out.real(40, d->real_value1);
    out.real(41, d->real_value2);
  } else if (const auto* r = std::get_if<PointCloudDefReactor>(&data)) {
    // The branch goes by the record type, so kinds that share this record get the same body and
    // differ just in their head marker.
    out.i32(90, r->class_version);
  } else if (const auto* pc = std::get_if<PointCloudDef>(&data)) {
    point_cloud_definition(out, *pc);
  } else if (const auto* cm = std::get_if<PointCloudColorMap>(&data)) {
    out.i16(70, cm->class_version);
    out.text(1, cm->intensity_scheme);
    out.text(1, cm->elevation_scheme);
    out.text(1, cm->classification_scheme);
    // Two lists of the same form, one after the other. Nothing in the groups names them, so the
    // first is the colour ramps and the second the classification ramps by order alone.
    color_schemes(out, cm->color_ramps);
    color_schemes(out, cm->classification_ramps);
  } else if (const auto* n = std::get_if<NavisworksModelDef>(&data)) {
    out.i16(70, n->flags);
    out.text(1, n->path);
    out.boolean(290, n->is_loaded);
    out.point(10, n->extents_min);
    out.point(11, n->extents_max);
    out.boolean(290, n->host_drawing_visible);
  } else if (const auto* c = std::get_if<ContextDataManager>(&data)) {
    out.handle(340, c->context_object);
    count(out, 90, c->sub_managers.size());
    for (const ContextSubManager& sub : c->sub_managers) {
      out.handle(340, sub.handle);
      // The inner count uses 91 and the outer one 90. A sub-manager without entries still gives
      // its handle and a count of 0.
      count(out, 91, sub.entries.size());
      for (const ContextSubManagerEntry& e : sub.entries) {
        out.handle(350, e.item);
        out.text(3, e.name);
      }
    }
  } else if (const auto* ps = std::get_if<PersSubentManager>(&data)) {
    out.i32(90, ps->class_version);
    for (std::uint32_t v : ps->values) out.i32(90, v);
    // Two lists, each with its own count under the same code as its values: steps 5 and 6 with no
    // ids give 90 with 2, 5, 6 and then 0.
    for (const std::vector<std::uint32_t>* list : {&ps->steps, &ps->sub_entity_ids}) {
      count(out, 90, list->size());
      for (std::uint32_t v : *list) out.i32(90, v);
    }
  } else if (const auto* g = std::get_if<GeoMapImage>(&data)) {
    out.i32(90, g->class_version);
    out.point(10, g->position);
    // The two size values go out as a 2D point, the first as x under 13 and the second as y under
    // 23.
    out.point2(13, Vector2{g->size[0], g->size[1]});
    out.i16(70, g->display_properties);
    out.integer(280, g->clipping ? 1 : 0);
    byte_value(out, 281, g->brightness);
    byte_value(out, 282, g->contrast);
    byte_value(out, 283, g->fade);
  } else if (const auto* t = std::get_if<DataTable>(&data)) {
    data_table(out, *t);
  } else if (const auto* l = std::get_if<DataLink>(&data)) {
    data_link(out, *l);
  } else if (const auto* dv = std::get_if<DetailViewStyle>(&data)) {
    detail_view_style(out, version, *dv);
  } else if (const auto* sv = std::get_if<SectionViewStyle>(&data)) {
    section_view_style(out, version, *sv);
  } else if (const auto* sm = std::get_if<ViewRepSourceManager>(&data)) {
    out.boolean(290, sm->flag);
    out.handle(350, sm->source);
    out.i32(90, sm->value);
  } else if (const auto* st = std::get_if<ViewRepStandard>(&data)) {
    // The values go out in their stored order and without a count.
    for (std::uint32_t v : st->values) out.i32(90, v);
  } else if (const auto* o = std::get_if<ViewRepOrientation>(&data)) {
    // Both points use code 10, so the first one written is point1; the normal has a code of its
    // own.
    out.point(10, o->point1);
    out.point(10, o->point2);
    out.point(210, o->normal);
  } else if (const auto* sd = std::get_if<ViewRepSectionDefinition>(&data)) {
    out.text(100, "AcDbViewRepSectionDefinition");
    out.i32(90, sd->value1);
    out.real(40, sd->real);
    out.i32(90, sd->value2);
    out.i32(90, sd->value3);
  } else if (const auto* ss = std::get_if<ModelSpaceViewSelectionSet>(&data)) {
    out.i32(90, ss->class_version);
    count(out, 90, ss->entities.size());
    handles(out, 330, ss->entities);
  } else if (const auto* vr = std::get_if<ViewRep>(&data)) {
    view_rep(out, *vr);
  } else if (const auto* ms = std::get_if<ViewRepModelSpaceSource>(&data)) {
    model_space_source(out, *ms);
  } else {
    // The one branch that passes the kind on, as the render settings need it besides the record
    // type. A record type that neither chain knows writes nothing and raises no error, so a new
    // one needs a branch in one of the two.
    write_render_body(out, version, kind, data);
  }
}

}  // namespace dwgforge::io::dxf
