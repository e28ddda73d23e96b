// Entity kinds: extended entities, point clouds, angular constraints, embedded
// entities, surfaces, splines, dimensions, hatches, release 12 dimensions and
// multiline texts.
#include "io/dxf/writer/record_writer.h"

#include "entities/transform/transform_rules.h"
#include "io/loft_surface_curves.h"

namespace dwgforge::io::dxf::dxf_out {

// Turns drawing entities into DXF group pairs, sent in file order through the shared writer "out".
// Control starts in entities_of, which walks one block record and passes its entities to written;
// that method writes them through entity or counts them as left out. The other methods here write
// whole records or the bodies of single kinds, and share helpers such as matrix, embedded_entity
// and written_boundary. Order matters throughout, because many group codes repeat within a record
// and only their position tells them apart. The target version decides which groups go out and in
// what form. extended_entity returns false before anything is written when the kind has no record.
bool Writer::extended_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner) {
  const ExtendedEntityData& data = x.data;
  // A Format entity that kept its pairs is replayed as read. This runs before
  // extended_kind_written and entity_head, so neither the handle nor the owner passed in is
  // written; whatever the kept pairs hold stands.
  if (const auto* f = std::get_if<FormatData>(&data); f != nullptr && f->raw_dxf_codes) {
    out.text(0, "Format");
    for (const auto& [code, text] : *f->raw_dxf_codes) out.raw(code, text);
    return true;
  }
  if (!extended_kind_written(x)) return false;
  entity_head(extended_name(x), c, h, owner);
  if (const auto* d = std::get_if<CameraData>(&data)) {
    out.text(100, "AcDbCamera");
    out.handle(340, d->view_handle);
  } else if (const auto* d = std::get_if<SectionObjectData>(&data)) {
    out.text(100, "AcDbSection");
    out.integer(90, d->state);
    out.integer(91, d->flags);
    out.text(1, d->name);
    out.point(10, d->vertical_direction);
    out.real(40, d->top_height);
    out.real(41, d->bottom_height);
    out.integer(70, d->indicator_alpha);
    out.integer(62, d->indicator_color.to_aci());
    // Each vertex list is led by its count, written even when zero. Three vertices and no back
    // line give 92 = 3, three points under 11, then 93 = 0.
    out.integer(92, static_cast<std::int64_t>(d->vertices.size()));
    for (const Vector3& v : d->vertices) out.point(11, v);
    out.integer(93, static_cast<std::int64_t>(d->back_line_vertices.size()));
    for (const Vector3& v : d->back_line_vertices) out.point(12, v);
    out.handle(360, d->settings_handle);
  } else if (const auto* d = std::get_if<ArcAlignedTextData>(&data)) {
    out.text(100, "AcDbArcAlignedText");
    out.text(1, d->text);
    out.text(2, d->font_name);
    out.text(3, d->big_font_name);
    out.text(7, d->style_name);
    out.point(10, d->center);
    out.real(40, d->radius);
    out.real(41, d->x_scale);
    out.real(42, d->text_size);
    out.real(43, d->character_spacing);
    out.real(44, d->offset_from_arc);
    out.real(45, d->right_offset);
    out.real(46, d->left_offset);
    // The angles are stored in radians and go out in degrees, so a start angle of pi/2 is written
    // as 90.
    out.real(50, d->start_angle * kToDegrees);
    out.real(51, d->end_angle * kToDegrees);
    out.integer(70, d->reverse ? 1 : 0);
    out.integer(71, d->text_direction);
    out.integer(72, d->alignment);
    out.integer(73, d->text_position);
    out.integer(74, d->bold ? 1 : 0);
    out.integer(75, d->italic ? 1 : 0);
    out.integer(76, d->underlined ? 1 : 0);
    out.integer(77, d->character_set);
    out.integer(78, d->pitch_and_family);
    out.integer(79, d->is_shx ? 1 : 0);
    out.integer(90, d->text_color);
    out.point(210, d->normal);
    out.i16(280, d->wizard_flag ? 1 : 0);  // in the boolean form
    out.handle(330, d->arc_handle);
  } else if (const auto* d = std::get_if<RemoteTextData>(&data)) {
    out.text(100, "RText");
    out.point(10, d->position);
    out.point(210, d->normal);
    out.real(50, d->rotation);
    out.real(40, d->height);
    out.text(7, d->style_name);
    out.integer(70, d->flags);
    out.text(1, d->text);
  } else if (const auto* d = std::get_if<GeoPositionMarkerData>(&data)) {
    out.text(100, "AcDbGeoPositionMarker");
    out.i32(90, d->class_version);
    out.point(10, d->position);
    // Codes 40 and 290 each come twice in this subclass: radius then landing gap, text visibility
    // then frame flag. Only their order separates them, so these lines must not be rearranged.
    out.real(40, d->radius);
    out.text(1, d->notes);
    out.real(40, d->landing_gap);
    out.boolean(290, d->mtext_visible);
    out.u8(280, d->text_alignment);
    out.boolean(290, d->enable_frame_text);
    // The embedded text reuses 10, 40 and 1, which the marker has already used for its own data.
    // The subclass marker in front of them is what starts a new meaning for those codes.
    if (const std::optional<MText>& t = d->embedded_mtext) {
      out.text(100, "AcDbMTextObjectEmbedded");
      out.point(10, t->insertion_point);
      out.point(210, t->normal);
      out.real(40, t->height);
      out.real(41, t->rectangle_width);
      out.text(1, t->value);
      out.text(7, t->style);
    }
  } else if (const auto* d = std::get_if<PointCloudData>(&data)) {
    point_cloud(*d);
  } else if (const auto* d = std::get_if<PointCloudExData>(&data)) {
    point_cloud_ex(*d);
  } else if (const auto* d = std::get_if<DynamicBlockData>(&data)) {
    // A parameter or grip entity: its own pairs as read, else its marker; a node of
    // any other kind (a "DYNAMICBLOCKENTITY") has nothing after the common data.
    if (const auto* a = std::get_if<BlockAngularConstraintParameterEntity>(&d->payload)) {
      angular_constraint_entity(*a);
    } else if (const auto* kept = std::get_if<DynamicBlockNoData>(&d->payload); kept && kept->raw_dxf_codes) {
      for (const auto& [code, text] : *kept->raw_dxf_codes) out.raw(code, text);
    } else if (!d->entity_subclass().empty()) {
      out.text(100, d->entity_subclass());
    }
  } else if (const auto* d = std::get_if<CoordinationModelData>(&data)) {
    out.text(100, "AcDbNavisworksModel");
    out.integer(70, d->flags);
    out.handle(340, d->definition_handle);
    // The transform goes out in the order it is stored, not through matrix(), which reorders its
    // elements. The unit factor shares code 40 and is known only by coming after the last
    // transform value.
    for (double v : d->transform) out.real(40, v);
    out.real(40, d->unit_factor);
  } else if (const auto* d = std::get_if<OleFrameData>(&data)) {
    out.text(100, "AcDbOleFrame");
    out.i16(70, d->flag);
    out.i16(71, d->mode);
    // The compound file is built in memory first because its byte length has to precede the data.
    // Empty storage gives a length of 0 and no 310 group.
    const std::vector<std::uint8_t> storage = CompoundFile::to_bytes(d->storage);
    out.i32(90, static_cast<std::int64_t>(storage.size()));
    if (!storage.empty()) out.bytes(310, storage);
  } else if (const auto* d = std::get_if<LayoutPrintConfigData>(&data)) {
    out.text(100, "CAcLayoutPrintConfig");
    out.integer(93, d->flag);
  } else if (std::holds_alternative<FormatData>(data)) {
    // Only a Format entity without kept pairs gets this far, since one with them has returned at
    // the top. It is written as the common head and a bare marker.
    out.text(100, "mcsDbObjectFormat");
  } else if (const auto* d = std::get_if<LegacyEntity>(&data)) {
    // Each of these old kinds adds a few groups with no subclass marker. A kind not tested here
    // gets nothing after its common head.
    if (const auto* r = std::get_if<LegacyEndRepeat>(d)) {
      out.integer(70, r->columns);
      out.integer(71, r->rows);
      out.real(40, r->column_spacing);
      out.real(41, r->row_spacing);
    } else if (const auto* l = std::get_if<LegacyLoad>(d)) {
      out.text(1, l->filename);
    } else if (const auto* j = std::get_if<LegacyJump>(d)) {
      out.integer(90, j->address);
    }
  }
  return true;
}

// The source file count leads the names, so both must come from the same list. The point count
// depends on the output form: 3,000,000,000 points are written in full to text DXF, but as
// 2147483647 to binary DXF.
void Writer::point_cloud(const PointCloudData& d) {
  out.text(100, "AcDbPointCloud");
  out.i16(70, d.class_version);
  out.point(10, d.origin);
  out.text(1, d.saved_filename);
  out.i32(90, static_cast<std::int64_t>(d.source_files.size()));
  for (const std::string& f : d.source_files) out.text(2, f);
  out.point(11, d.extents_min);
  out.point(12, d.extents_max);
  // Text DXF keeps the whole count, unaligned; binary DXF has only the 32-bit form
  // of the code, where the count is capped.
  if (!out.binary()) out.raw(92, std::to_string(d.point_count));
  else out.i32(92, d.point_count <= INT32_MAX ? static_cast<std::int64_t>(d.point_count) : INT32_MAX);
  out.text(3, d.ucs_name);
  out.point(13, d.ucs_origin);
  out.point(210, d.ucs_x_direction);
  out.point(211, d.ucs_y_direction);
  out.point(212, d.ucs_z_direction);
  out.handle(330, d.definition_handle);
  out.handle(360, d.reactor_handle);
  out.boolean(290, d.show_intensity);
  out.i16(71, d.intensity_scheme);
  out.real(40, d.minimum_intensity);
  out.real(41, d.maximum_intensity);
  out.real(42, d.low_intensity_threshold);
  out.real(43, d.high_intensity_threshold);
}

// Code 1 carries the name, three colour scheme names and the hidden scans, and code 71 carries
// both the stylization and the intensity range behaviour. A reader can tell them apart only by
// sequence, so a new group has to be placed with care.
void Writer::point_cloud_ex(const PointCloudExData& d) {
  out.text(100, "AcDbPointCloudEx");
  out.i16(70, d.class_version);
  out.point(10, d.extents_min);
  out.point(11, d.extents_max);
  out.point(12, d.ucs_origin);
  out.point(210, d.ucs_x_direction);
  out.point(211, d.ucs_y_direction);
  out.point(212, d.ucs_z_direction);
  out.boolean(290, d.locked);
  out.handle(340, d.definition_handle);
  out.handle(360, d.reactor_handle);
  out.text(1, d.name);
  out.boolean(291, d.show_intensity);
  out.i16(71, d.stylization_type);
  out.text(1, d.intensity_color_scheme);
  out.text(1, d.current_color_scheme);
  out.text(1, d.classification_color_scheme);
  out.real(40, d.elevation_min);
  out.real(41, d.elevation_max);
  out.i32(90, d.intensity_min);
  out.i32(91, d.intensity_max);
  out.i16(71, d.intensity_out_of_range_behavior);
  out.i16(72, d.elevation_out_of_range_behavior);
  out.boolean(292, d.elevation_apply_to_fixed_range);
  out.boolean(293, d.intensity_as_gradient);
  out.boolean(294, d.elevation_as_gradient);
  out.boolean(295, d.show_cropping);
  out.i32(92, static_cast<std::int64_t>(d.croppings.size()));
  // Within one crop, 13 is first the plane and then each outline point, with the 93 count between
  // them. Codes 290 and 213 are also written twice, inside before inverted and x direction before
  // y direction.
  for (const PointCloudExCrop& crop : d.croppings) {
    out.i16(280, crop.crop_type);
    out.boolean(290, crop.inside);
    out.boolean(290, crop.inverted);
    out.point(13, crop.plane);
    out.point(213, crop.x_direction);
    out.point(213, crop.y_direction);
    out.i32(93, static_cast<std::int64_t>(crop.points.size()));
    for (const Vector3& v : crop.points) out.point(13, v);
  }
  out.i32(93, static_cast<std::int64_t>(d.hidden_scans.size()));
  for (const std::string& scan : d.hidden_scans) out.text(1, scan);
  // Code 93 serves here both as the count and as the values. Hidden regions 5 and 9 give 93 = 2,
  // 93 = 5, 93 = 9. The count is written for an empty list too, which keeps the sequence readable.
  out.i32(93, static_cast<std::int64_t>(d.hidden_regions.size()));
  for (std::int32_t region : d.hidden_regions) out.i32(93, region);
}

void Writer::angular_constraint_entity(const BlockAngularConstraintParameterEntity& d) {
  // The shared constraint part has to come first, as the marker on the next line opens the groups
  // that belong to this kind alone.
  write_constraint_parameter(out, d.constraint);
  out.text(100, "AcDbBlockAngularConstraintParameterEntity");
  out.point(1011, d.center_point);
  out.point(1012, d.label_point);
  out.text(305, d.expression_name);
  out.text(306, d.expression_description);
  out.real(140, d.angle);
  flag(280, d.orientation_on_both_grips);
  write_value_set(out, d.value_set, 307, 96, 128, 175);
}

// Writes sixteen values under one code, stepping through the array by fours: elements 0, 4, 8, 12,
// then 1, 5, 9, 13, and so on. For k = 6 the index is 4 * 2 + 1 = 9. A matrix stored row by row
// thus goes out column by column.
void Writer::matrix(std::int32_t code, const Matrix16& m) {
  for (int k = 0; k < 16; ++k) out.real(code, m[static_cast<std::size_t>(4 * (k % 4) + k / 4)]);
}

// Writes a curve or body held inside a surface in one of four forms: a body as text lines, an
// unknown entity as its kept bits, a decoded curve as freshly encoded bits, or a pair of zeros.
// Something is written in every case, so a caller that wants no groups for a missing entity must
// test for it first.
void Writer::embedded_entity(std::int32_t code, const std::optional<EmbeddedEntity>& e, std::int32_t absent_code,
                             bool exact) {
  if (e) {
    if (const auto* body = std::get_if<EmbeddedBody>(&*e)) {
      out.integer(code, body->type_code);
      out.integer(70, 1);
      sat_lines(body->acis_data);
      return;
    }
    if (const auto* u = std::get_if<EmbeddedUnknown>(&*e)) {
      out.integer(code, u->type_code);
      // The stored bit count is used only if it is nonzero and fits the bytes held. With 10 bytes,
      // a count of 75 is kept, while 0 or 90 is replaced by 80. The announced size therefore never
      // exceeds the data that follows.
      const std::uint64_t bits = u->bit_count != 0 && u->bit_count <= u->bytes.size() * 8 ? u->bit_count : u->bytes.size() * 8;
      out.integer(90, static_cast<std::int64_t>(bits));
      if (!u->bytes.empty()) out.bytes(310, u->bytes);
      return;
    }
    // A decoded curve: its bits as a DWG record of this version holds them, sized
    // in whole bytes as drawings size them unless the exact count is asked for.
    const io::dwg::EncodedEmbeddedEntity x = io::dwg::write_embedded_entity(*e, version);
    // A curve that encodes to no bits falls through to the zero pair below. Otherwise, 75 bits
    // held in 10 bytes are announced as 75 when exact is set and as 80 when it is not.
    if (x.bit_count != 0) {
      out.integer(code, x.type_code);
      out.integer(90, static_cast<std::int64_t>(exact ? x.bit_count : x.bytes.size() * 8));
      out.bytes(310, x.bytes);
      return;
    }
  }
  // Reached with no entity or with a curve that could not be encoded. absent_code is a parameter
  // because the second zero does not go under the same code in every place.
  out.integer(code, 0);
  out.integer(absent_code, 0);
}

// Shared by the extruded and the swept surface, each of which writes its own marker and its
// matrices under 40 and 41 first. Angles go out as stored, without the conversion to degrees that
// dimension() makes. The two matrices sit among the scalars, so their place in the sequence
// counts.
void Writer::sweep_options(const SurfaceSweepOptions& o) {
  out.real(42, o.draft_angle);
  out.real(43, o.draft_start_distance);
  out.real(44, o.draft_end_distance);
  out.real(45, o.twist_angle);
  out.real(48, o.scale_factor);
  out.real(49, o.align_angle);
  matrix(46, o.sweep_entity_transform);
  matrix(47, o.path_entity_transform);
  out.boolean(290, o.is_solid);
  out.integer(70, o.sweep_alignment_flags);
  out.integer(71, o.path_flags);
  out.boolean(292, o.align_start);
  out.boolean(293, o.bank);
  out.boolean(294, o.base_point_set);
  out.boolean(295, o.sweep_entity_transform_computed);
  out.boolean(296, o.path_entity_transform_computed);
  out.point(11, o.reference_vector);
}

// Where the modeler data goes depends on the version. From AC1027 it is handed to
// collect_modeler_data with the entity's handle, and the record holds only a short reference part;
// older versions get it inline as encoded lines. The surface kind then adds its own subclass after
// the isoline counts.
void Writer::surface(const Surface& e, Handle h) {
  out.text(100, "AcDbModelerGeometry");
  if (at_least(version, DwgVersion::AC1027)) {
    out.boolean(290, false);
    out.text(2, "{00000000-0000-0000-0000-000000000000}");
    collect_modeler_data(e.acis_data, h);
  } else {
    out.integer(70, 1);  // the text lines below are encoded, as format 1 has them
    sat_lines(e.acis_data);
  }
  out.text(100, "AcDbSurface");
  out.integer(71, e.u_isolines);
  out.integer(72, e.v_isolines);
  if (const auto* d = std::get_if<ExtrudedSurfaceData>(&e.surface_data)) {
    out.text(100, "AcDbExtrudedSurface");
    embedded_entity(90, d->sweep_entity);
    out.point(10, d->sweep_vector);
    matrix(40, d->sweep_transform);
    sweep_options(d->options);
  } else if (const auto* d = std::get_if<LoftedSurfaceData>(&e.surface_data)) {
    out.text(100, "AcDbLoftedSurface");
    matrix(40, d->loft_transform);
    // The curves the surface holds, else copies of the drawing's curves its handles
    // name (a list only when every handle names one).
    auto gathered = [&](const std::vector<EmbeddedEntity>& stored, const std::vector<Handle>& handles) {
      // Stored curves win outright: the handles are looked at only when there are none, and the
      // two sources are never mixed.
      if (!stored.empty()) return stored;
      std::vector<EmbeddedEntity> copies;
      for (Handle x : handles) {
        std::optional<EmbeddedEntity> c = io::embedded_curve_of_entity(doc, x);
        // One handle that yields no curve discards the copies already made. A loft over four
        // sections is thus written with four embedded curves or none, not with three that would
        // describe another shape.
        if (!c) return std::vector<EmbeddedEntity>();
        copies.push_back(std::move(*c));
      }
      return copies;
    };
    // Sections, guides and path are told apart by the code of their type: 90, 91 and 92. All three
    // ask for exact bit counts, unlike the extruded, revolved and swept surfaces.
    for (const auto& x : gathered(d->cross_section_entities, d->cross_sections)) embedded_entity(90, x, 90, true);
    for (const auto& x : gathered(d->guide_entities, d->guide_curves)) embedded_entity(91, x, 90, true);
    // The stored path comes first, then a copy of the curve the handle names, then nothing. With
    // no path no group is written at all, where an extruded surface without a sweep entity still
    // gets its zero pair.
    const std::optional<EmbeddedEntity> path =
        d->path_entity ? d->path_entity : d->path_curve ? io::embedded_curve_of_entity(doc, *d->path_curve) : std::nullopt;
    if (path) embedded_entity(92, path, 90, true);
    out.integer(70, d->plane_normal_lofting_type);
    out.real(41, d->start_draft_angle);
    out.real(42, d->end_draft_angle);
    out.real(43, d->start_draft_magnitude);
    out.real(44, d->end_draft_magnitude);
    out.boolean(290, d->arc_length_parameterization);
    out.boolean(291, d->no_twist);
    out.boolean(292, d->align_direction);
    out.boolean(293, d->simple_surfaces);
    out.boolean(294, d->closed_surfaces);
    out.boolean(295, d->solid);
    out.boolean(296, d->ruled_surface);
    out.boolean(297, d->virtual_guide);
    // The curves the loft was made from, by handle: the cross sections, then the
    // path, then the guides (which only a path in front of them tells apart).
    if (d->path_curve || d->guide_curves.empty()) {
      // Sections and guides both use 310, so the 350 of the path is the only divider. Two
      // sections, a path and one guide give 310, 310, 350, 310. With guides but no path the whole
      // list is left out, sections included.
      for (Handle x : d->cross_sections) out.raw(310, handle_hex(x));
      if (d->path_curve) out.handle(350, *d->path_curve);
      for (Handle x : d->guide_curves) out.raw(310, handle_hex(x));
    }
  } else if (const auto* d = std::get_if<RevolvedSurfaceData>(&e.surface_data)) {
    out.text(100, "AcDbRevolvedSurface");
    // With no entity to embed, the class version and entity id that were read fill the two 90
    // groups, so the record keeps its leading pair.
    if (d->revolve_entity) {
      embedded_entity(90, d->revolve_entity);
    } else {
      out.integer(90, d->class_version);
      out.integer(90, d->entity_id);
    }
    out.point(10, d->axis_point);
    out.point(11, d->axis_vector);
    out.real(40, d->revolve_angle);
    out.real(41, d->start_angle);
    matrix(42, d->entity_transform);
    out.real(43, d->draft_angle);
    out.real(44, d->draft_start_distance);
    out.real(45, d->draft_end_distance);
    out.real(46, d->twist_angle);
    out.boolean(290, d->solid);
    out.boolean(291, d->close_to_axis);
  } else if (const auto* d = std::get_if<SweptSurfaceData>(&e.surface_data)) {
    out.text(100, "AcDbSweptSurface");
    // The profile goes under 90 and the path under 91. Either one may be missing, and then its
    // zero pair holds its place.
    embedded_entity(90, d->sweep_entity);
    embedded_entity(91, d->path_entity);
    matrix(40, d->sweep_transform);
    matrix(41, d->path_transform);
    sweep_options(d->options);
  } else if (const auto* d = std::get_if<PlaneSurfaceData>(&e.surface_data)) {
    // The class version is the plane's only data: kept so that nothing read is lost.
    out.text(100, "AcDbPlaneSurface");
    out.integer(90, d->class_version);
  } else if (const auto* d = std::get_if<NurbSurfaceData>(&e.surface_data)) {
    out.text(100, "AcDbNurbSurface");
    out.integer(170, d->short_170);
    out.boolean(290, d->cv_hull_display);
    out.point(10, d->u_vector1);
    out.point(11, d->v_vector1);
    out.point(12, d->u_vector2);
    out.point(13, d->v_vector2);
  }
}

// Writes the spline after its common head. Flags, degree and counts precede the data, so the knots
// have to be settled before the first count is written.
void Writer::spline_body(const Spline& e) {
  out.text(100, "AcDbSpline");
  normal(e.normal);
  const SplineFlags& f = e.flags;
  // The five low bits are rebuilt from the decoded flags, and higher bits of the stored value are
  // kept. A closed, rational, planar spline with stored flags 1032 keeps 1024 and adds 1 + 4 + 8,
  // giving 1037. Bit 32 can be added from the DWG flags but is not cleared here.
  const int flags = (e.dxf_flags & ~0x1F) | (f.closed ? 1 : 0) | (f.periodic ? 2 : 0) | (f.rational ? 4 : 0) |
                    (f.planar ? 8 : 0) | (f.linear ? 16 : 0) | ((e.dwg_flags1 & 1) != 0 ? 32 : 0);
  // A spline from a drawing that kept no knots gets the clamped uniform ones.
  std::int32_t degree = e.degree;
  const std::vector<double>* knots = &e.knots;
  std::vector<double> made;
  if (e.knots.empty() && !e.control_points.empty()) {
    // The degree is taken back together with the knots because the two must agree: a clamped cubic
    // over 4 control points needs 4 + 3 + 1 = 8 knots. "made" is declared outside this block so
    // that the pointer to it stays valid until the knots are written.
    std::tie(degree, made) = clamped_uniform_knots(e.degree, e.control_points.size());
    knots = &made;
  }
  out.i16(70, flags);
  out.i16(71, degree);
  out.i16(72, static_cast<std::int64_t>(knots->size()));
  out.i16(73, static_cast<std::int64_t>(e.control_points.size()));
  out.i16(74, static_cast<std::int64_t>(e.fit_points.size()));
  out.real(42, e.knot_tolerance);
  out.real(43, e.control_tolerance);
  out.real(44, e.fit_tolerance);
  // A zero vector stands for no tangent, so its group is omitted instead of giving the spline a
  // direction of no length.
  if (!same_vector(e.begin_tangent, Vector3{})) out.point(12, e.begin_tangent);
  if (!same_vector(e.end_tangent, Vector3{})) out.point(13, e.end_tangent);
  for (double k : *knots) out.real(40, k);
  // A rational spline's control point is followed by its weight (1 where none was
  // kept); any other spline writes no weights.
  for (std::size_t i = 0; i < e.control_points.size(); ++i) {
    out.point(10, e.control_points[i]);
    if (f.rational) out.real(41, i < e.weights.size() ? e.weights[i] : 1.0);
  }
  for (const Vector3& p : e.fit_points) out.point(11, p);
}

// Writes a whole dimension record: the head, the groups shared by all kinds, then the subclass of
// the one kind held. Angles are converted to degrees on the way out, and several values equal to
// their default are omitted.
void Writer::dimension(const Dimension& d, const EntityCommon& c, Handle h, Handle owner) {
  const DimensionBase& b = d.base();
  const std::size_t kind = d.kind.index();
  // Indexed by the position of the alternative in d.kind, as are the tests for 7 and 8 on the next
  // line. Reordering or adding alternatives means changing both. Positions 5 and 7 share type 5;
  // the record name ARC_DIMENSION tells the second from the first.
  static constexpr int kType[] = {1, 0, 4, 3, 2, 5, 6, 5, 9};
  entity_head(kind == 7 ? "ARC_DIMENSION" : kind == 8 ? "LARGE_RADIAL_DIMENSION" : "DIMENSION", c, h, owner);
  out.text(100, "AcDbDimension");
  if (!b.block_name.empty()) out.text(2, b.block_name);
  // Point 10 is the kind's definition point, for a radius dimension its centre.
  out.point(10, std::visit(
                    [](const auto& k) {
                      if constexpr (std::is_same_v<std::decay_t<decltype(k)>, DimensionRadius>) return k.angle_vertex;
                      else return k.definition_point;
                    },
                    d.kind));
  out.point(11, b.text_middle_point);
  if (!same_vector(b.insertion_point, Vector3{})) out.point(12, b.insertion_point);
  // Flag bits are laid over the kind's number. Bit 32 goes with the block name written above. An
  // x-type ordinate with a block gives 6 + 32 + 64 = 102, and with text placed by the user 230.
  int type = kType[kind] | (b.text_user_positioned ? 128 : 0) | (b.block_name.empty() ? 0 : 32);
  const auto* ordinate = std::get_if<DimensionOrdinate>(&d.kind);
  if (ordinate != nullptr && ordinate->is_ordinate_type_x) type |= 64;
  out.i16(70, type);
  // An ordinate's value follows from its points, whatever was stored.
  out.real(42, ordinate != nullptr ? ordinate->measurement() : b.actual_measurement);
  out.real(53, b.text_rotation * kToDegrees);
  if (std::abs(b.horizontal_direction) > 1e-12) out.real(51, b.horizontal_direction * kToDegrees);
  out.i16(71, static_cast<int>(b.attachment_point));
  out.i16(72, b.line_spacing_style);
  out.text(3, b.style_name);
  // A text the user gave stands, even an empty one; else the measured text.
  if (b.user_text) out.text(1, *b.user_text);
  else if (!b.text.empty()) out.text(1, b.text);
  // A factor of 1 is the default and is left out; the tolerance keeps rounding noise from
  // producing a group.
  if (std::abs(b.line_spacing_factor - 1.0) > 1e-10) out.real(41, b.line_spacing_factor);
  // A normal within 1e-12 of the z axis is the default one.
  if (std::abs(b.normal.x) > 1e-12 || std::abs(b.normal.y) > 1e-12 || std::abs(b.normal.z - 1.0) > 1e-12)
    out.point(210, b.normal);
  // The branches pick the subclass by type, and the last one takes whatever alternative is left,
  // which is the large radial kind. A new kind needs its own branch ahead of that one.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, DimensionLinear>) {
          out.text(100, "AcDbAlignedDimension");
          out.point(13, k.first_point);
          out.point(14, k.second_point);
          out.real(50, k.rotation * kToDegrees);
          if (std::abs(k.ext_line_rotation) > 1e-12) out.real(52, k.ext_line_rotation * kToDegrees);
          // The rotated marker closes the record with no groups after it. The points and the
          // rotation belong to the aligned part above.
          out.text(100, "AcDbRotatedDimension");
        } else if constexpr (std::is_same_v<K, DimensionAligned>) {
          out.text(100, "AcDbAlignedDimension");
          out.point(13, k.first_point);
          out.point(14, k.second_point);
          if (std::abs(k.ext_line_rotation) > 1e-12) out.real(52, k.ext_line_rotation * kToDegrees);
        } else if constexpr (std::is_same_v<K, DimensionAngular2Ln>) {
          out.text(100, "AcDb2LineAngularDimension");
          out.point(13, k.first_point);
          out.point(14, k.second_point);
          out.point(15, k.angle_vertex);
          out.point(16, k.dimension_arc);
        } else if constexpr (std::is_same_v<K, DimensionAngular3Pt>) {
          out.text(100, "AcDb3PointAngularDimension");
          out.point(13, k.first_point);
          out.point(14, k.second_point);
          out.point(15, k.angle_vertex);
        } else if constexpr (std::is_same_v<K, DimensionDiameter>) {
          out.text(100, "AcDbDiametricDimension");
          out.point(15, k.angle_vertex);
          out.real(40, k.leader_length);
        } else if constexpr (std::is_same_v<K, DimensionRadius>) {
          out.text(100, "AcDbRadialDimension");
          // The radius kind swaps its points: angle_vertex has already gone out as point 10, so
          // the definition point takes 15. The diameter kind above does not swap, and the two
          // branches should not be merged.
          out.point(15, k.definition_point);
          out.real(40, k.leader_length);
        } else if constexpr (std::is_same_v<K, DimensionOrdinate>) {
          out.text(100, "AcDbOrdinateDimension");
          out.point(13, k.feature_location);
          out.point(14, k.leader_endpoint);
        } else if constexpr (std::is_same_v<K, DimensionArc>) {
          out.text(100, "AcDbArcDimension");
          out.point(13, k.first_extension_point);
          out.point(14, k.second_extension_point);
          out.point(15, k.center_point);
          // Codes 70 and 71 were used above for the type and the attachment point. After this
          // subclass marker they mean the partial and leader flags.
          out.i16(70, k.is_partial ? 1 : 0);
          out.real(40, k.arc_start_parameter);
          out.real(41, k.arc_end_parameter);
          out.i16(71, k.has_leader ? 1 : 0);
          out.point(16, k.first_leader_point);
          out.point(17, k.second_leader_point);
        } else {
          out.text(100, "AcDbRadialDimensionLarge");
          out.point(13, k.jog_point);
          out.point(14, k.override_center);
          out.point(15, k.chord_point);
          out.real(40, k.jog_angle);
        }
      },
      d.kind);
}

// Returns the boundary handles a path may still name, in their stored order. boundary_path takes
// both the count and the list from here, and hatch_body decides associativity by it, so all of
// them follow the same filter.
std::vector<Handle> Writer::written_boundary(const BoundaryPath& path) const {
  std::vector<Handle> kept;
  for (Handle bh : path.boundary_handles) {
    if (left_out(bh)) continue;
    // An empty known_handles switches this test off, null handles included. Once it has entries, a
    // handle must be among them, so the hatch does not point at an object the set lacks.
    if (!known_handles.empty() && (bh == kNoHandle || known_handles.count(bh) == 0)) continue;
    kept.push_back(bh);
  }
  return kept;
}

void Writer::boundary_path(const BoundaryPath& path) {
  out.i32(92, static_cast<std::int64_t>(path.flags.bits));
  const PolylineEdge* poly = nullptr;
  // The polyline form needs both the flag (bit 2) and a single edge that really is a polyline. If
  // either fails, poly stays null and the path is written as an edge list.
  if ((path.flags.bits & 2) != 0 && path.edges.size() == 1) poly = std::get_if<PolylineEdge>(&path.edges.front());
  if (poly != nullptr) {
    write_hatch_edge(out, version, path.edges.front());
  } else {
    std::int64_t count = 0;
    // The count must equal the number of edges written below, so polylines are left out of both.
    // Three lines and a polyline give 93 = 3.
    for (const BoundaryEdge& edge : path.edges) count += std::holds_alternative<PolylineEdge>(edge) ? 0 : 1;
    out.i32(93, count);
    // A polyline among other edges has no form of its own in the file.
    for (const BoundaryEdge& edge : path.edges)
      if (!std::holds_alternative<PolylineEdge>(edge)) write_hatch_edge(out, version, edge);
  }
  const std::vector<Handle> boundary = written_boundary(path);
  out.i32(97, static_cast<std::int64_t>(boundary.size()));
  for (Handle bh : boundary) out.handle(330, bh);
}

// Writes a hatch or a polygon fill, which share most groups but give 70 and 71 different meanings.
// Paths come before the pattern, and the gradient groups end the body.
void Writer::hatch_body(const Hatch& e) {
  const bool mpolygon = e.is_mpolygon;
  out.text(100, mpolygon ? "AcDbMPolygon" : "AcDbHatch");
  if (mpolygon) out.i16(75, static_cast<int>(e.style));
  // Only z carries information here: it is the elevation of the hatch plane, and x and y are
  // always 0.
  out.point(10, Vector3{0, 0, e.elevation});
  out.point(210, e.normal);
  out.text(2, e.pattern.name);
  if (mpolygon) {
    // A polygon fill's 70 is its version (1) and its 71 the solid-fill flag, as
    // AutoCAD and other readers take them; the format has no associativity group.
    out.i16(70, 1);
    out.i16(71, e.is_solid ? 1 : 0);
  } else {
    out.i16(70, e.is_solid ? 1 : 0);
    // A hatch is associative only while some path still names a boundary object.
    const bool associative = e.is_associative && std::any_of(e.paths.begin(), e.paths.end(), [&](const BoundaryPath& path) {
                               return !written_boundary(path).empty();
                             });
    out.i16(71, associative ? 1 : 0);
  }
  out.i32(91, static_cast<std::int64_t>(e.paths.size()));
  for (const BoundaryPath& path : e.paths) boundary_path(path);
  out.i16(75, static_cast<int>(e.style));
  out.i16(76, static_cast<int>(e.pattern_type));
  // A solid fill has no angle, scale, double flag or pattern lines, so the whole group is skipped.
  if (!e.is_solid) {
    out.real(52, e.pattern_angle * kToDegrees);
    out.real(41, e.pattern_scale);
    out.i16(77, e.is_double ? 1 : 0);
    write_hatch_pattern_lines(out, e.pattern.lines);
  }
  if (mpolygon) {
    out.i16(62, e.mpolygon_hatch_color.to_aci());
    out.point2(11, e.mpolygon_x_direction);
    out.i32(99, 0);
  } else {
    // The pixel size goes with a path the hatch drew from its objects (flag 4).
    if (std::any_of(e.paths.begin(), e.paths.end(), [](const BoundaryPath& p) { return (p.flags.bits & 4) != 0; }))
      out.real(47, e.pixel_size);
    out.i32(98, static_cast<std::int64_t>(e.seed_points.size()));
    for (const Vector2& p : e.seed_points) out.point2(10, p);
  }
  const HatchGradientPattern& g = e.gradient_color;
  // A gradient carries its groups, and so does a solid fill (450 = 0) that
  // was given them: it keeps the gradient it had.
  if ((g.enabled || g.present) && at_least(version, DwgVersion::AC1018)) {
    // For a gradient that is present but not enabled this writes 0, and the remaining groups still
    // follow. Before AC1018 none of them are written, so only the solid or pattern fill above
    // remains.
    out.i32(450, g.enabled ? 1 : 0);
    out.i32(451, g.reserved);
    out.real(460, g.angle);
    out.real(461, g.shift);
    out.i32(452, g.is_single_color ? 1 : 0);
    out.real(462, g.color_tint);
    out.i32(453, static_cast<std::int64_t>(g.colors.size()));
    // Each colour by its number, a true colour with its value too.
    for (const GradientColorEntry& entry : g.colors) {
      out.real(463, entry.value);
      out.i16(63, entry.color.to_aci());
      if (entry.color.kind == ColorKind::Rgb) out.i32(421, entry.color.true_color_value());
    }
    out.text(470, g.name);
  }
}

// Tells whether raw pairs already carry subclass markers of their own. AcDbEntity alone does not
// count, and an empty list gives false.
bool Writer::has_subclass_markers(const std::vector<DxfCodePair>& pairs) {
  for (const auto& [code, text] : pairs) {
    if (code == 100 && text != "AcDbEntity") return true;
  }
  return false;
}

// Rebuilds a release 12 dimension with subclass markers by passing over the same pairs several
// times: first the shared groups, then those of the kind, then for a rotated dimension its angles.
// Within each pass the pairs keep their order.
void Writer::r12_dimension(const std::vector<DxfCodePair>& pairs) {
  int type = 0;
  for (const auto& [code, text] : pairs) {
    // Masking with 7 drops the flag bits, so 161 (128 + 32 + 1) becomes 1. It also keeps the value
    // inside the table of eight names. A missing or unreadable 70 gives type 0, and the last 70
    // wins if there are several.
    if (code == 70) type = static_cast<int>(parse_decimal(str_trim(text), 16).value_or(0)) & 7;
  }
  static constexpr const char* kSubclass[] = {"AcDbAlignedDimension", "AcDbAlignedDimension",
                                              "AcDb2LineAngularDimension", "AcDbDiametricDimension",
                                              "AcDbRadialDimension", "AcDb3PointAngularDimension",
                                              "AcDbOrdinateDimension", "AcDbAlignedDimension"};
  // Picks the codes that belong to the kind's subclass. A point spans three codes, such as 13, 23
  // and 33, which have to be listed together or its coordinates would end up under different
  // markers.
  auto own = [&](int code) {
    switch (type) {
      case 0: case 1: return code == 13 || code == 23 || code == 33 || code == 14 || code == 24 || code == 34 ||
                             code == 50 || code == 52;
      case 2: case 5: return (code >= 13 && code <= 16) || (code >= 23 && code <= 26) || (code >= 33 && code <= 36);
      case 3: case 4: return code == 15 || code == 25 || code == 35 || code == 40;
      default: return code == 13 || code == 23 || code == 33 || code == 14 || code == 24 || code == 34;
    }
  };
  out.text(100, "AcDbDimension");
  for (const auto& [code, text] : pairs) {
    // A kept AcDbEntity marker is dropped, as copying it here would place it after AcDbDimension.
    if (!own(code) && !(code == 100 && text == "AcDbEntity")) out.raw(code, text);
  }
  out.text(100, kSubclass[type]);
  for (const auto& [code, text] : pairs) {
    // For a rotated dimension 50 and 52 are held back until its second marker below. An aligned
    // one (type 1) has no such marker and writes them here.
    if (own(code) && !(type == 0 && (code == 50 || code == 52))) out.raw(code, text);
  }
  if (type == 0) {
    out.text(100, "AcDbRotatedDimension");
    for (const auto& [code, text] : pairs) {
      if (code == 50 || code == 52) out.raw(code, text);
    }
  }
}

// The direction is always written (the one the rotation gives when none is stored);
// the background (from R2004) only with its fill flags; the normal ends the record,
// or opens the embedded object of an R2018 record with columns.
void Writer::mtext_body(const MText& e) {
  out.text(100, "AcDbMText");
  out.point(10, e.insertion_point);
  out.real(40, e.height);
  out.real(41, e.rectangle_width);
  out.i16(71, static_cast<int>(e.attachment_point));
  out.i16(72, static_cast<int>(e.drawing_direction));
  text_chunks(e.value);
  out.text(7, e.style);
  // The direction is in world coordinates: a rotation turns on the normal's own axes.
  Vector3 x_direction{std::cos(e.rotation), std::sin(e.rotation), 0.0};
  // The z axis needs no conversion, and a zero normal gives no axes to turn on; both keep the
  // plain direction. A rotation of pi/2 then gives (0, 1, 0).
  if (!same_vector(e.normal, kZAxis) && Dot(e.normal, e.normal) > 0.0) {
    const entities::OcsAxes axes = entities::arbitrary_axis(e.normal);
    x_direction = std::cos(e.rotation) * axes.x + std::sin(e.rotation) * axes.y;
  }
  // A stored direction takes precedence, even if the rotation would give another one.
  out.point(11, e.dwg_x_direction ? *e.dwg_x_direction : x_direction);
  if (e.extents_width > 0) out.real(42, e.extents_width);
  if (e.extents_height > 0) out.real(43, e.extents_height);
  out.i16(73, static_cast<int>(e.line_spacing_style));
  out.real(44, e.line_spacing_factor);
  if (e.rectangle_height) out.real(46, *e.rectangle_height);
  if (at_least(version, DwgVersion::AC1018) && e.background_fill_flags != 0) {
    out.i32(90, e.background_fill_flags);
    out.real(45, e.background_scale);
    if (e.background_color.kind == ColorKind::Rgb) out.i32(421, e.background_color.true_color_value());
    else out.i16(63, e.background_color.to_aci());
    if (e.background_transparency != 0) out.i32(441, e.background_transparency);
  }
  const MTextColumnData& col = e.column_data;
  if (col.column_type == 0 || !at_least(version, DwgVersion::AC1018)) {
    normal(e.normal);
    return;
  }
  // The heights are listed for columns of their own height; the count is then theirs.
  const bool listed = col.column_type == 2 && !col.auto_height;
  // The count goes into a 16-bit group, hence the cap: 40000 heights give 32767, and a negative
  // column count gives 0.
  const std::int64_t count =
      listed ? std::min<std::int64_t>(static_cast<std::int64_t>(col.heights.size()), 32767)
             : std::clamp<std::int64_t>(col.column_count, 0, 32767);
  if (at_least(version, DwgVersion::AC1032)) {
    // From R2018 the columns go into the embedded object that ends the record.
    normal(e.normal);
    out.text(101, "Embedded Object");
    out.i16(70, static_cast<int>(e.attachment_point));
    // Points 10 and 11 trade places against the main record: here 10 is the direction and 11 the
    // insertion point.
    out.point(10, Vector3{std::cos(e.rotation), std::sin(e.rotation), 0.0});
    out.point(11, e.insertion_point);
    out.real(40, e.rectangle_width);
    // The main record omits an unset height, but the embedded object always has this group, with 0
    // for none.
    out.real(41, e.rectangle_height.value_or(0.0));
    out.real(42, e.extents_width);
    out.real(43, e.extents_height);
    out.i16(71, col.column_type);
    out.i16(72, count);
    out.real(44, col.width);
    out.real(45, col.gutter);
    out.i16(73, col.auto_height ? 1 : 0);
    out.i16(74, col.flow_reversed ? 1 : 0);
    if (listed) {
      for (double h : col.heights) out.real(46, h);
    }
    return;
  }
  out.i16(75, col.column_type);
  out.i16(76, count);
  out.i16(78, col.flow_reversed ? 1 : 0);
  out.i16(79, col.auto_height ? 1 : 0);
  out.real(48, col.width);
  out.real(49, col.gutter);
  if (listed) {
    // Stopping at count keeps the number of 50 groups equal to the 76 written above, even when the
    // list was longer than the cap.
    for (std::size_t i = 0; i < col.heights.size() && static_cast<std::int64_t>(i) < count; ++i) {
      out.real(50, col.heights[i]);
    }
  }
  normal(e.normal);
}

// Gives a number to each viewport that has none (id 0), filling the gaps between the stored ones.
// With 1 and 3 taken, two unnumbered viewports get 2 and 4. The results go into viewport_ids by
// handle, and the drawing itself is not changed.
void Writer::number_viewports(const BlockRecord& rec) {
  std::vector<const Entity*> listed;
  for (Handle h : rec.entity_handles) {
    if (const Entity* e = doc.entity(h)) listed.push_back(e);
  }
  if (auto it = unlisted.find(rec.handle); it != unlisted.end()) listed.insert(listed.end(), it->second.begin(), it->second.end());
  std::unordered_set<std::uint32_t> used;
  for (const Entity* e : listed) {
    // All stored ids are collected before any is given out, since a viewport later in the list may
    // already hold the next free number.
    if (const Viewport* v = e->get_if<Viewport>(); v != nullptr && v->id >= 1) used.insert(v->id);
  }
  std::uint32_t next_id = 1;
  for (const Entity* e : listed) {
    const Viewport* v = e->get_if<Viewport>();
    if (v == nullptr || v->id != 0 || v->common.handle == kNoHandle) continue;
    while (next_id <= 32767 && used.count(next_id) != 0) ++next_id;
    // The increment keeps two viewports from getting the same number. Past 32767 there is nothing
    // left to give, and the viewport is recorded with 0.
    viewport_ids[v->common.handle] = next_id <= 32767 ? static_cast<std::uint16_t>(next_id++) : 0;
  }
}

// Writes what a block record owns: first the entities its handle list names, in that order, then
// those kept for it in unlisted. Viewport numbering has to be finished before the loop, because a
// number depends on all viewports of the record.
void Writer::entities_of(const BlockRecord& rec) {
  // Only the active layout's viewports carry numbers: those of the other layouts keep
  // 0, as the drawing program writes them.
  if (rec.handle == paper && paper != kNoHandle) number_viewports(rec);
  for (Handle h : rec.entity_handles) {
    const Entity* e = doc.entity(h);
    // A handle that resolves to no entity is passed over without being counted as skipped.
    if (e == nullptr) continue;
    const EntityKind k = e->kind();
    // Block, BlockEnd and Seqend frame other records and are not content, so they are left out
    // before written() could count them.
    if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend) continue;
    written(*e, rec);
  }
  if (auto it = unlisted.find(rec.handle); it != unlisted.end()) {
    for (const Entity* e : it->second) written(*e, rec);
  }
}

// Writes one entity or accounts for its absence. Both tallies are optional, and only entities of
// model space are counted, by record name.
void Writer::written(const Entity& e, const BlockRecord& rec) {
  // An entity whose handle is in joined_columns gets no record of its own and is tallied as
  // joined, not skipped. An entity without a handle cannot be matched and goes on to be written.
  if (e.handle() != kNoHandle && joined_columns.count(e.handle()) != 0) {
    if (joined != nullptr && rec.handle == model) ++(*joined)[std::string(dxf_record_name(e))];
    return;
  }
  // The call to entity() must stay the first operand: it does the writing, and behind the null
  // test nothing would be written when no tally is wanted.
  if (!entity(e, rec.handle) && skipped != nullptr && rec.handle == model) ++(*skipped)[std::string(dxf_record_name(e))];
}

}  // namespace dwgforge::io::dxf::dxf_out
