// Entities: each entity to its record, by family, and the copies of records read
// from a file of the target version.
#include "io/dwg/objects_writer.h"

#include <algorithm>

namespace dwgforge::io::dwg::dwg_out {
// An entity read from a DWG file of the target version goes out as the record that
// was read when its kind allows (`entity_record_copyable`) and nothing this writer
// renumbers is in it: the record keeps its own handle, places the entity where this
// file does (its mode, and the owner of a mode of 0) and names only records this file
// holds. A copy counts no class.
bool ObjectsWriter::copy_stored_entity(const Entity& e, Handle handle, const Links& l) {
  // The tests run from cheap to costly: pointer, version and handle first, then the parsed head,
  // then the list of references. Any failure returns false with nothing written, and write_entity
  // goes on to encode the entity from the model.
  const EntityCommon& c = e.common();
  const std::shared_ptr<const RawRecord>& raw = c.raw_record();
  // The handle must be the one the entity was read with, because the record's bytes carry it. An
  // entity that was given another handle in this file cannot go out as those bytes.
  if (!raw || raw->version != v_ || handle != c.handle || raw_excluded_.count(handle) != 0 ||
      !entity_record_copyable(e, v_)) {
    return false;
  }
  std::string failure;
  // A head that cannot be read is no error here. The text in `failure` is dropped and the entity
  // takes the ordinary path.
  const std::optional<StoredEntityHead> head = read_stored_entity_head(*raw, failure);
  // Types from 500 up are class numbers, which depend on the class list of the file they came
  // from, so the same number could name another class here. The owner is compared for mode 0
  // alone, since the other modes imply the owner and the record does not store it.
  if (!head || head->handle != handle || head->type >= 500 || head->mode != l.mode ||
      (l.mode == 0 && head->owner != l.owner)) {
    return false;
  }
  // One reference to an object this file will not hold is enough to reject the copy, because the
  // bytes go out unchanged and the handle could not be cleared. An entity with no references
  // passes.
  if (!std::all_of(head->references.begin(), head->references.end(), [&](Handle n) { return will_be_written(n); })) {
    return false;
  }
  write_raw_object(handle, *raw);
  return true;
}

// An entity whose record is the common part, then `body`'s data, then the common
// handles.
template <typename Body>
bool ObjectsWriter::simple_entity(const EntityCommon& c, Handle handle, const Links& l, std::uint16_t type,
                                  Body&& body) {
  // The record has a data stream and a handle stream, and a reader takes both by position. The
  // steps must therefore keep this order: header, common data, the kind's own data, common
  // handles.
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  body(r.data);
  entity_handles(r, c, l);
  // The record is closed here, so a kind that has handles of its own after the common ones cannot
  // use this helper. Texts, dimensions, images, leaders and inserts spell out the same steps for
  // that reason.
  finish(r);
  // The constant true becomes the engaged result of the family functions, so they can return this
  // call directly.
  return true;
}

// Points, lines, circles, arcs, ellipses, splines, rays, construction lines,
// solids and traces, 3D faces and helixes.
std::optional<bool> ObjectsWriter::write_geometry_entity(const Entity& e, Handle handle, const Links& l) {
  // The family functions share one protocol. An empty optional means the entity is not of this
  // family and the next one should be tried; true means its record was written; false means the
  // kind was recognised but nothing was written.
  const EntityCommon& c = e.common();
  if (const auto* p = e.get_if<Point>()) {
    return simple_entity(c, handle, l, kPoint, [&](BitWriter& d) {
      d.write_3bit_double(p->location);
      d.write_thickness(p->thickness);
      d.write_extrusion(p->normal);
      d.write_bit_double(p->x_axis_angle);
    });
  }
  if (const auto* ln = e.get_if<Line>()) {
    return simple_entity(c, handle, l, kLine, [&](BitWriter& d) {
      // The bit covers both ends, so one non-zero z brings both z values into the record. A line
      // from (1, 2, 0) to (4, 2, 0) sets the bit and stores x 1 and 4, then y 2 and 2, with no z.
      // The bit must agree with the test further down, or a reader loses its place.
      const bool z_zero = ln->start.z == 0.0 && ln->end.z == 0.0;
      d.write_bit(z_zero);
      d.write_raw_double(ln->start.x);
      // The end is coded against the start, which lets an equal coordinate take almost no room. A
      // reader needs the start value to decode the end, so start and end alternate axis by axis
      // and the start comes first.
      d.write_default_double(ln->end.x, ln->start.x);
      d.write_raw_double(ln->start.y);
      d.write_default_double(ln->end.y, ln->start.y);
      if (!z_zero) {
        d.write_raw_double(ln->start.z);
        d.write_default_double(ln->end.z, ln->start.z);
      }
      d.write_thickness(ln->thickness);
      d.write_extrusion(ln->normal);
    });
  }
  // A circle and an arc share the body; the arc adds its angles.
  auto round = [&](BitWriter& d, const Vector3& center, double radius, double thickness, const Vector3& normal) {
    d.write_3bit_double(center);
    d.write_bit_double(radius);
    d.write_thickness(thickness);
    d.write_extrusion(normal);
  };
  if (const auto* ci = e.get_if<Circle>()) {
    return simple_entity(c, handle, l, kCircle, [&](BitWriter& d) { round(d, ci->center, ci->radius, ci->thickness, ci->normal); });
  }
  if (const auto* a = e.get_if<Arc>()) {
    return simple_entity(c, handle, l, kArc, [&](BitWriter& d) {
      round(d, a->center, a->radius, a->thickness, a->normal);
      d.write_bit_double(a->start_angle);
      d.write_bit_double(a->end_angle);
    });
  }
  if (const auto* el = e.get_if<Ellipse>()) {
    return simple_entity(c, handle, l, kEllipse, [&](BitWriter& d) {
      d.write_3bit_double(el->center);
      d.write_3bit_double(el->major_axis);
      // The normal goes as three plain values here, not through write_extrusion as for lines,
      // circles and arcs. The two encodings differ in length and cannot be exchanged.
      d.write_3bit_double(el->normal);
      d.write_bit_double(el->minor_axis_ratio);
      d.write_bit_double(el->start_parameter);
      d.write_bit_double(el->end_parameter);
    });
  }
  if (const auto* sp = e.get_if<Spline>()) {
    return simple_entity(c, handle, l, kSpline, [&](BitWriter& d) { write_spline_data(d, *sp); });
  }
  if (const auto* ray = e.get_if<Ray>()) {
    return simple_entity(c, handle, l, kRay, [&](BitWriter& d) {
      d.write_3bit_double(ray->base_point);
      d.write_3bit_double(ray->direction);
    });
  }
  if (const auto* xl = e.get_if<XLine>()) {
    return simple_entity(c, handle, l, kXLine, [&](BitWriter& d) {
      d.write_3bit_double(xl->base_point);
      d.write_3bit_double(xl->direction);
    });
  }
  if (const auto* s = e.get_if<Solid>()) {
    // Solids and traces have the same body and differ in the type number alone.
    return simple_entity(c, handle, l, s->is_trace ? kTrace : kSolid, [&](BitWriter& d) {
      d.write_thickness(s->thickness);
      // The corners are stored flat with one elevation, taken from the first corner. The z of the
      // other three corners does not reach the record.
      d.write_bit_double(s->first_corner.z);
      for (const Vector3* p : {&s->first_corner, &s->second_corner, &s->third_corner, &s->fourth_corner}) {
        d.write_2raw_double({p->x, p->y});
      }
      d.write_extrusion(s->normal);
    });
  }
  if (const auto* f = e.get_if<Face3D>()) {
    return simple_entity(c, handle, l, kFace3D, [&](BitWriter& d) {
      const Vector3* corners[] = {&f->first_corner, &f->second_corner, &f->third_corner, &f->fourth_corner};
      const auto invisible = static_cast<std::int16_t>(f->invisible_edges.bits);
      // The flat-face bit says every corner lies at z 0; the first corner's z is then
      // left out.
      const bool flat = std::all_of(std::begin(corners), std::end(corners), [](const Vector3* p) { return p->z == 0.0; });
      // A set bit says no edge is hidden, and the mask at the end of the body is then left out.
      // Both places test the same narrowed value, so the bit and the presence of the mask cannot
      // disagree.
      d.write_bit(invisible == 0);
      d.write_bit(flat);
      d.write_raw_double(corners[0]->x);
      d.write_raw_double(corners[0]->y);
      if (!flat) d.write_raw_double(corners[0]->z);
      // Corners 2 to 4 are coded against the corner before them, not against the first. On a flat
      // face only the first z is dropped; the other three still go out, each as 0 against a
      // default of 0.
      for (int i = 1; i < 4; ++i) {
        d.write_default_double(corners[i]->x, corners[i - 1]->x);
        d.write_default_double(corners[i]->y, corners[i - 1]->y);
        d.write_default_double(corners[i]->z, corners[i - 1]->z);
      }
      if (invisible != 0) d.write_bit_short(invisible);
    });
  }
  // A helix is the body of its spline followed by its axis, radius and turns.
  if (const auto* hx = e.get_if<Helix>()) {
    // A helix has no fixed type number, so its number comes from its class. It must be known
    // before the record begins, because the type is part of the record's opening.
    const std::uint16_t type = class_number("HELIX", "AcDbHelix", true);
    return simple_entity(c, handle, l, type, [&](BitWriter& d) {
      write_spline_data(d, hx->spline);
      d.write_bit_long(hx->major_version);
      d.write_bit_long(hx->maintenance_version);
      d.write_3bit_double(hx->axis_base_point);
      d.write_3bit_double(hx->start_point);
      d.write_3bit_double(hx->axis_vector);
      d.write_bit_double(hx->radius);
      d.write_bit_double(hx->turns);
      d.write_bit_double(hx->turn_height);
      d.write_bit(hx->handedness);
      d.write_byte(static_cast<std::uint8_t>(hx->constraint));
    });
  }
  return std::nullopt;
}

// Dimensions of every kind: the data they share, then each kind's points.
std::optional<bool> ObjectsWriter::write_dimension_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (const auto* dim = e.get_if<Dimension>()) {
    const DimensionBase& b = dim->base();
    // Zero stands for a dimension kind that has no line in the visitor below. The class numbers
    // are asked for inside the visitor, so they are requested just for the kind the dimension
    // really holds.
    std::uint16_t type = 0;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, DimensionOrdinate>) type = kDimOrdinate;
          if constexpr (std::is_same_v<K, DimensionLinear>) type = kDimLinear;
          if constexpr (std::is_same_v<K, DimensionAligned>) type = kDimAligned;
          if constexpr (std::is_same_v<K, DimensionAngular3Pt>) type = kDimAng3Pt;
          if constexpr (std::is_same_v<K, DimensionAngular2Ln>) type = kDimAng2Ln;
          if constexpr (std::is_same_v<K, DimensionRadius>) type = kDimRadius;
          if constexpr (std::is_same_v<K, DimensionDiameter>) type = kDimDiameter;
          if constexpr (std::is_same_v<K, DimensionArc>) type = class_number("ARC_DIMENSION", "AcDbArcDimension", true);
          if constexpr (std::is_same_v<K, DimensionLargeRadial>) {
            type = class_number("LARGE_RADIAL_DIMENSION", "AcDbRadialDimensionLarge", true);
          }
        },
        dim->kind);
    // The refusal comes before begin, so no half-built record is left behind. The engaged false
    // also ends the search in write_entity.
    if (type == 0) return false;
    Record r = begin(type, handle, &c.extras().extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    // The data every dimension shares.
    if (v_ >= DwgVersion::AC1024) d.write_byte(b.version);
    d.write_3bit_double(b.normal);
    // The middle point is split: x and y go raw, and z follows separately as the elevation. The
    // insertion point further down stores x and y with no z of its own.
    d.write_2raw_double({b.text_middle_point.x, b.text_middle_point.y});
    d.write_bit_double(b.text_middle_point.z);
    // Bit 0 set: the text at its default place, as the reader takes it.
    d.write_byte(static_cast<std::uint8_t>((b.dwg_flags_byte & ~1u) | (b.text_user_positioned ? 0 : 1)));
    // A user text that is present wins even when it is empty; `text` is used when no user text is
    // held.
    d.write_text(b.user_text ? *b.user_text : b.text);
    d.write_bit_double(b.text_rotation);
    d.write_bit_double(b.horizontal_direction);
    d.write_3bit_double(b.insertion_scale);
    d.write_bit_double(b.insertion_rotation);
    d.write_bit_short(static_cast<std::int16_t>(b.attachment_point));
    d.write_bit_short(b.line_spacing_style);
    d.write_bit_double(b.line_spacing_factor);
    // An ordinate's value follows from its points, whatever was stored.
    const auto* ordinate = std::get_if<DimensionOrdinate>(&dim->kind);
    d.write_bit_double(ordinate != nullptr ? ordinate->measurement() : b.actual_measurement);
    // These three bits exist from AC1021 on. Writing them to an earlier target would shift all the
    // data behind them.
    if (v_ >= DwgVersion::AC1021) {
      d.write_bit(b.dwg_unknown_bit);
      d.write_bit(b.flip_arrow1);
      d.write_bit(b.flip_arrow2);
    }
    d.write_2raw_double({b.insertion_point.x, b.insertion_point.y});
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, DimensionOrdinate>) {
            d.write_3bit_double(k.definition_point);
            d.write_3bit_double(k.feature_location);
            d.write_3bit_double(k.leader_endpoint);
            d.write_byte(k.is_ordinate_type_x ? 1 : 0);
          } else if constexpr (std::is_same_v<K, DimensionLinear> || std::is_same_v<K, DimensionAligned>) {
            // Linear and aligned dimensions share this body. The rotation comes last and for the
            // linear kind alone, so an aligned body is the linear one without its final value.
            d.write_3bit_double(k.first_point);
            d.write_3bit_double(k.second_point);
            d.write_3bit_double(k.definition_point);
            d.write_bit_double(k.ext_line_rotation);
            if constexpr (std::is_same_v<K, DimensionLinear>) d.write_bit_double(k.rotation);
          } else if constexpr (std::is_same_v<K, DimensionAngular3Pt>) {
            d.write_3bit_double(k.definition_point);
            d.write_3bit_double(k.first_point);
            d.write_3bit_double(k.second_point);
            d.write_3bit_double(k.angle_vertex);
          } else if constexpr (std::is_same_v<K, DimensionAngular2Ln>) {
            // The arc point leads and is stored in 2D, while the definition point closes the body.
            // The other kinds, apart from the radius, begin with their definition point or their
            // first point, so the order here must not be brought into line with theirs.
            d.write_2raw_double({k.dimension_arc.x, k.dimension_arc.y});
            d.write_3bit_double(k.first_point);
            d.write_3bit_double(k.second_point);
            d.write_3bit_double(k.angle_vertex);
            d.write_3bit_double(k.definition_point);
          } else if constexpr (std::is_same_v<K, DimensionRadius>) {
            // The record's first point is the centre, the model's angle vertex.
            d.write_3bit_double(k.angle_vertex);
            d.write_3bit_double(k.definition_point);
            d.write_bit_double(k.leader_length);
          } else if constexpr (std::is_same_v<K, DimensionDiameter>) {
            // The two ends of the diameter in the model's order (DXF 10, then 15).
            d.write_3bit_double(k.definition_point);
            d.write_3bit_double(k.angle_vertex);
            d.write_bit_double(k.leader_length);
          } else if constexpr (std::is_same_v<K, DimensionArc>) {
            // The arc parameters and both leader points are written whatever `is_partial` and
            // `has_leader` say. The two bits describe the values and do not decide whether they
            // are present.
            d.write_3bit_double(k.definition_point);
            d.write_3bit_double(k.first_extension_point);
            d.write_3bit_double(k.second_extension_point);
            d.write_3bit_double(k.center_point);
            d.write_bit(k.is_partial);
            d.write_bit_double(k.arc_start_parameter);
            d.write_bit_double(k.arc_end_parameter);
            d.write_bit(k.has_leader);
            d.write_3bit_double(k.first_leader_point);
            d.write_3bit_double(k.second_leader_point);
          } else if constexpr (std::is_same_v<K, DimensionLargeRadial>) {
            d.write_3bit_double(k.definition_point);
            d.write_3bit_double(k.chord_point);
            d.write_bit_double(k.jog_angle);
            d.write_3bit_double(k.override_center);
            d.write_3bit_double(k.jog_point);
          }
        },
        dim->kind);
    // The style and block handles have no tag that tells them apart, so they must follow the
    // common handles in this order.
    entity_handles(r, c, l);
    auto style = dimstyles_.find(ascii_upper(b.style_name));
    // The name is upper-cased before the lookup, so Iso-25 and ISO-25 ask for the same key. An
    // unknown style falls back to the standard one, whereas a leader in the same position gets
    // handle 0.
    r.handles.write_handle(5, style != dimstyles_.end() ? style->second : standard_dimstyle_);
    auto block = blocks_.find(ascii_upper(b.block_name));
    // A block that is not found goes as 0 and is not left out, which keeps the number of handles
    // constant.
    r.handles.write_handle(5, block != blocks_.end() ? block->second : 0);
    finish(r);
    return true;
  }
  return std::nullopt;
}

// Texts, attribute definitions, multiline texts and shapes.
std::optional<bool> ObjectsWriter::write_text_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (const auto* t = e.get_if<Text>()) {
    // A text needs its style handle after the common handles, so it cannot go through
    // simple_entity.
    Record r = begin(kText, handle, &c.extras().extended_data);
    entity_begin(r, c, kText, handle, l);
    write_text_data(r.data, t->insertion_point, t->alignment_point, t->normal, t->thickness, t->oblique_angle, t->rotation,
                    t->height, t->width_factor, t->value, t->generation_flags,
                    static_cast<int>(t->horizontal_alignment), static_cast<int>(t->vertical_alignment));
    entity_handles(r, c, l);
    r.handles.write_handle(5, style_handle(t->style));
    finish(r);
    return true;
  }
  if (const auto* a = e.get_if<AttributeDefinition>()) {
    write_attribute_definition(*a, handle, l);
    return true;
  }
  if (const auto* m = e.get_if<MText>()) {
    Record r = begin(kMText, handle, &c.extras().extended_data);
    entity_begin(r, c, kMText, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(m->insertion_point);
    d.write_3bit_double(m->normal);
    // The direction read from a file only while the rotation still agrees with it.
    const Vector3 xdir = embedded_mtext_x_direction(*m);
    d.write_3bit_double(xdir);
    d.write_bit_double(m->rectangle_width);
    // The rectangle height is a field from AC1021 on, and a missing height goes as 0.0. Earlier
    // targets have no place for it.
    if (v_ >= DwgVersion::AC1021) d.write_bit_double(m->rectangle_height.value_or(0.0));
    d.write_bit_double(m->height);
    d.write_bit_short(static_cast<std::int16_t>(m->attachment_point));
    d.write_bit_short(static_cast<std::int16_t>(m->drawing_direction));
    d.write_bit_double(m->extents_height);
    d.write_bit_double(m->extents_width);
    d.write_text(m->value);
    d.write_bit_short(static_cast<std::int16_t>(m->line_spacing_style));
    d.write_bit_double(m->line_spacing_factor);
    // No model value feeds this bit. It holds a place in the record and must stay for the fields
    // behind it to line up.
    d.write_bit(false);
    // The flags are written even when they are 0; the scale, colour and transparency depend on
    // them. Bit 1 brings the three fields in for all versions reaching this point, bit 16 from
    // AC1032 on. Flags of 0x10 thus go out alone for AC1027, but are followed by the three fields
    // for AC1032.
    if (!r2000()) {
      d.write_bit_long(m->background_fill_flags);
      if ((m->background_fill_flags & 0x01) != 0 ||
          ((m->background_fill_flags & 0x10) != 0 && v_ >= DwgVersion::AC1032)) {
        d.write_bit_double(m->background_scale);
        d.write_color(m->background_color);
        d.write_bit_long(m->background_transparency);
      }
    }
    // The decision is made once because it shapes both streams: the extra data below and one more
    // handle after the style. The two must agree, or a reader takes the wrong number of handles.
    // An annotative text in AC1032 writes a clear bit and neither of them.
    const bool frame = v_ >= DwgVersion::AC1032 && !m->is_annotative;
    if (v_ >= DwgVersion::AC1032) d.write_bit(frame);
    if (frame) {
      // The text's own frame and columns, as a text that is not annotative.
      d.write_bit_short(4);
      d.write_bit(true);
      // The attachment, direction, insertion point and rectangle repeat values already written
      // above. Both copies read the same members and the same `xdir`, so a change to one should be
      // made to the other.
      d.write_bit_long(static_cast<std::int32_t>(m->attachment_point));
      d.write_3bit_double(xdir);
      d.write_3bit_double(m->insertion_point);
      d.write_bit_double(m->rectangle_width);
      d.write_bit_double(m->rectangle_height.value_or(0.0));
      d.write_bit_double(0.0);
      d.write_bit_double(0.0);
      write_mtext_columns(d, m->column_data);
    }
    entity_handles(r, c, l);
    r.handles.write_handle(5, style_handle(m->style));
    if (frame) r.handles.write_handle(5, 0);  // no registered application
    finish(r);
    return true;
  }
  // A shape refers to its shape file by handle only.
  if (const auto* sh = e.get_if<Shape>()) {
    Record r = begin(kShape, handle, &c.extras().extended_data);
    entity_begin(r, c, kShape, handle, l);
    r.data.write_3bit_double(sh->insertion_point);
    // The order of this list is the order of the fields in the record, so it must not be sorted or
    // regrouped.
    for (double x : {sh->size, sh->rotation, sh->relative_x_scale, sh->oblique_angle, sh->thickness}) {
      r.data.write_bit_double(x);
    }
    r.data.write_bit_short(static_cast<std::int16_t>(sh->shape_number));
    r.data.write_3bit_double(sh->normal);
    entity_handles(r, c, l);
    // A style that is unset, or that this file will not hold, goes as 0 so that no handle points
    // at a missing object.
    r.handles.write_handle(5, sh->style_handle && will_be_written(*sh->style_handle) ? *sh->style_handle : 0);
    finish(r);
    return true;
  }
  return std::nullopt;
}

// Raster images, wipeouts and underlays.
std::optional<bool> ObjectsWriter::write_image_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  // Images and wipeouts share their body: the placement, the pixel size, the display
  // settings and the clip boundary (two corners of a rectangle, else a vertex list),
  // then the definition and its reactor.
  const auto* image = e.get_if<RasterImage>();
  const auto* wipeout = e.get_if<Wipeout>();
  if (image != nullptr || wipeout != nullptr) {
    // Images and wipeouts share a body but not a class, so the type is chosen first. One of the
    // two pointers is certainly set at this point.
    const std::uint16_t type = image != nullptr ? class_number("IMAGE", "AcDbRasterImage", true)
                                                : class_number("WIPEOUT", "AcDbWipeout", true);
    Record r = begin(type, handle, &c.extras().extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    // A rectangle short of its corners takes the unit square about the centre (a
    // wipeout) or zeros (an image).
    auto body = [&](const auto& x, std::uint16_t flags, ClipType clip_type, ClipMode clip_mode,
                    const std::vector<Vector2>& vertices, Vector2 low, Vector2 high) {
      // The lambda is generic because both kinds use the same names for these members. Their clip
      // data is held in different places and therefore comes in as arguments.
      d.write_bit_long(x.class_version);
      d.write_3bit_double(x.insertion_point);
      d.write_3bit_double(x.u_vector);
      d.write_3bit_double(x.v_vector);
      d.write_raw_double(x.size.x);
      d.write_raw_double(x.size.y);
      d.write_bit_short(static_cast<std::int16_t>(flags));
      d.write_bit(x.clipping_enabled);
      d.write_byte(x.brightness);
      d.write_byte(x.contrast);
      d.write_byte(x.fade);
      // The clip mode is a field from AC1024 on, and a set bit means Inside. For earlier targets
      // the mode is not written.
      if (v_ >= DwgVersion::AC1024) d.write_bit(clip_mode == ClipMode::Inside);
      const bool rectangle = clip_type == ClipType::Rectangular;
      d.write_bit_short(static_cast<std::int16_t>(clip_type));
      if (rectangle) {
        // An image's rectangle without both corners is all zeros.
        const bool whole = vertices.size() >= 2;
        // A wipeout with the single vertex (2, 3) writes (2, 3) and (0.5, 0.5), and one with no
        // vertex writes (-0.5, -0.5) and (0.5, 0.5). An image with one vertex writes two zero
        // points. Vertices after the second are not used for a rectangle.
        d.write_2raw_double(whole || (image == nullptr && !vertices.empty()) ? vertices[0] : low);
        d.write_2raw_double(whole ? vertices[1] : high);
      } else {
        // A clip that is not a rectangle carries its vertex count, and an empty boundary is a
        // count of 0. The rectangle form above has no count, so a reader relies on the clip type
        // to tell which follows.
        d.write_bit_long(static_cast<std::int32_t>(vertices.size()));
        for (const Vector2& v : vertices) d.write_2raw_double(v);
      }
      // The handles are written inside the lambda because `x` has its concrete type here. This
      // call must come before the two handles below it.
      entity_handles(r, c, l);
      // An unset handle, or one to an object this file will not hold, becomes 0. Both positions
      // are filled either way, so the reactor cannot be taken for the definition.
      auto kept = [&](const std::optional<Handle>& h) { return h && will_be_written(*h) ? *h : 0; };
      r.handles.write_handle(5, kept(x.definition_handle));
      r.handles.write_handle(5, kept(x.definition_reactor_handle));
    };
    if (image != nullptr) {
      body(*image, static_cast<std::uint16_t>(image->flags.bits), image->clip_boundary.clip_type,
           image->clip_boundary.clip_mode, image->clip_boundary.vertices, {}, {});
    } else {
      body(*wipeout, static_cast<std::uint16_t>(wipeout->flags.bits), wipeout->clip_type, wipeout->clip_mode,
           wipeout->clip_boundary_vertices, {-0.5, -0.5}, {0.5, 0.5});
    }
    finish(r);
    return true;
  }
  // A PDF, DWF or DGN underlay: its placement, display bytes, definition and clip.
  if (const auto* u = e.get_if<Underlay>()) {
    // The rows are indexed by the numeric value of `underlay_type`, so their order must follow
    // that enum.
    static const char* const kNames[3][2] = {{"PDFUNDERLAY", "AcDbPdfReference"},
                                            {"DWFUNDERLAY", "AcDbDwfReference"},
                                            {"DGNUNDERLAY", "AcDbDgnReference"}};
    // Any value above 2 is clamped to the last row and written as a DGN underlay, which keeps the
    // index inside the table.
    const auto kind = std::min<std::size_t>(static_cast<std::size_t>(u->underlay_type), 2);
    const std::uint16_t type = class_number(kNames[kind][0], kNames[kind][1], true);
    Record r = begin(type, handle, &c.extras().extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(u->normal);
    d.write_3bit_double(u->insertion_point);
    d.write_bit_double(u->rotation);
    d.write_bit_double(u->x_scale);
    d.write_bit_double(u->y_scale);
    d.write_bit_double(u->z_scale);
    // Bit 16 is taken from `clip_inverted` and not from the stored flags. Flags of 18 with no
    // inversion go out as 2, and flags of 2 with inversion go out as 18.
    d.write_byte(static_cast<std::uint8_t>((u->flags.bits & ~16u) | (u->clip_inverted ? 16u : 0u)));
    d.write_byte(u->contrast);
    d.write_byte(u->fade);
    d.write_bit_long(static_cast<std::int32_t>(u->clip_boundary_vertices.size()));
    for (const Vector2& v : u->clip_boundary_vertices) d.write_2raw_double(v);
    entity_handles(r, c, l);
    // An underlay whose definition is not written keeps its record and points at nothing.
    r.handles.write_handle(5, will_be_written(u->definition_handle) ? u->definition_handle : 0);
    finish(r);
    return true;
  }
  return std::nullopt;
}

// Lights and subdivision meshes.
std::optional<bool> ObjectsWriter::write_light_or_mesh_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (const auto* lt = e.get_if<Light>()) {
    const std::uint16_t type = class_number("LIGHT", "AcDbLight", true);
    return simple_entity(c, handle, l, type, [&](BitWriter& d) {
      d.write_bit_long(lt->class_version);
      d.write_text(lt->name);
      d.write_bit_long(lt->light_type);
      d.write_bit(lt->status);
      d.write_color(lt->light_color);
      d.write_bit(lt->plot_glyph);
      d.write_bit_double(lt->intensity);
      d.write_3bit_double(lt->position);
      d.write_3bit_double(lt->target);
      d.write_bit_long(lt->attenuation_type);
      d.write_bit(lt->use_attenuation_limits);
      d.write_bit_double(lt->attenuation_start_limit);
      d.write_bit_double(lt->attenuation_end_limit);
      d.write_bit_double(lt->hotspot_angle);
      d.write_bit_double(lt->falloff_angle);
      d.write_bit(lt->cast_shadows);
      d.write_bit_long(lt->shadow_type);
      d.write_bit_short(lt->shadow_map_size);
      d.write_byte(lt->shadow_map_softness);
      // The return leaves the body lambda alone; simple_entity still writes the common handles and
      // closes the record. A light without photometric mode adds nothing here, and one with the
      // mode but no data adds a single clear bit.
      if (!lt->photometric_mode) return;
      const LightPhotometricData* p = lt->photometric_data.get();
      d.write_bit(p != nullptr);
      if (p == nullptr) return;
      d.write_bit(p->has_web_file);
      // The file name goes out even when `has_web_file` is false, so the bit does not change the
      // layout.
      d.write_text(p->web_file);
      d.write_bit_short(p->physical_intensity_method);
      d.write_bit_double(p->physical_intensity);
      d.write_bit_double(p->illuminance_distance);
      d.write_bit_short(p->lamp_color_type);
      d.write_bit_double(p->lamp_color_temperature);
      d.write_bit_short(p->lamp_color_preset);
      d.write_3bit_double(p->web_rotation);
      d.write_bit_short(p->extended_light_shape);
      d.write_bit_double(p->extended_light_length);
      d.write_bit_double(p->extended_light_width);
      d.write_bit_double(p->extended_light_radius);
      d.write_bit_short(p->web_file_type);
      d.write_bit_short(p->web_symmetry);
      d.write_bit_short(p->has_target_grip);
      d.write_bit_double(p->web_flux);
      // No count precedes the angles, so their number is part of the layout and a reader has to
      // know it beforehand.
      for (double a : p->web_angles) d.write_bit_double(a);
      d.write_bit_short(p->glyph_display_type);
    });
  }
  // A subdivision mesh: its vertices, the faces as one flat list of corner counts
  // each followed by its indices, the edges and a crease per edge.
  if (const auto* mesh = e.get_if<Mesh>()) {
    const std::uint16_t type = class_number("MESH", "AcDbSubDMesh", true);
    return simple_entity(c, handle, l, type, [&](BitWriter& d) {
      d.write_bit_short(mesh->version);
      d.write_bit(mesh->blend_crease);
      d.write_bit_long(mesh->subdivision_level);
      d.write_bit_long(static_cast<std::int32_t>(mesh->vertices.size()));
      for (const Vector3& v : mesh->vertices) d.write_3bit_double(v);
      // This counts the entries of the flat list, not the faces, and has to be known before the
      // list begins. A four-sided face and a triangle give (4 + 1) + (3 + 1) = 9 entries: 4 and
      // its four indices, then 3 and its three.
      std::uint32_t flat = 0;
      for (const MeshFace& f : mesh->faces) flat += static_cast<std::uint32_t>(f.vertices.size() + 1);
      d.write_bit_long(static_cast<std::int32_t>(flat));
      for (const MeshFace& f : mesh->faces) {
        d.write_bit_long(static_cast<std::int32_t>(f.vertices.size()));
        // The model holds 64-bit indices and the record 32-bit ones, so each is narrowed here.
        for (std::uint64_t i : f.vertices) d.write_bit_long(static_cast<std::int32_t>(i));
      }
      d.write_bit_long(static_cast<std::int32_t>(mesh->edges.size()));
      for (const MeshEdge& edge : mesh->edges) {
        d.write_bit_long(static_cast<std::int32_t>(edge.start));
        d.write_bit_long(static_cast<std::int32_t>(edge.end));
      }
      // The creases form a second list with a count of its own. An edge without a crease writes
      // 0.0, which keeps the two lists parallel: crease n belongs to edge n.
      d.write_bit_long(static_cast<std::int32_t>(mesh->edges.size()));
      for (const MeshEdge& edge : mesh->edges) d.write_bit_double(edge.crease.value_or(0.0));
      d.write_bit_long(mesh->override_option);
    });
  }
  return std::nullopt;
}

// Leaders.
std::optional<bool> ObjectsWriter::write_leader_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  // A LEADER of AC1015 and later: the path, its plane, the annotation's offsets and
  // (before AC1024) text extents, the hook line and arrow, the annotation and the
  // dimension style of its name.
  if (const auto* ld = e.get_if<Leader>()) {
    Record r = begin(kLeader, handle, &c.extras().extended_data);
    entity_begin(r, c, kLeader, handle, l);
    BitWriter& d = r.data;
    d.write_bit(ld->dwg_unknown_bit1);
    d.write_bit_short(static_cast<std::int16_t>(ld->creation_type));
    d.write_bit_short(static_cast<std::int16_t>(ld->path_type));
    d.write_bit_long(static_cast<std::int32_t>(ld->vertices.size()));
    for (const Vector3& v : ld->vertices) d.write_3bit_double(v);
    const Vector3& o = ld->origin;
    // An origin of exactly (0, 0, 0) is taken as not set, and the first vertex is written in its
    // place. A leader starting at (5, 5, 0) with a zero origin stores (5, 5, 0). With no vertices
    // either, zeros go out.
    const bool origin_set = o.x != 0.0 || o.y != 0.0 || o.z != 0.0 || std::isnan(o.x) || std::isnan(o.y) || std::isnan(o.z);
    d.write_3bit_double(origin_set ? o : ld->vertices.empty() ? Vector3{} : ld->vertices.front());
    d.write_3bit_double(ld->normal);
    d.write_3bit_double(ld->horizontal_direction);
    d.write_3bit_double(ld->block_offset);
    d.write_3bit_double(ld->annotation_offset);
    // The text extents end with AC1024. Later records go straight from the annotation offset to
    // the hook line bit.
    if (v_ < DwgVersion::AC1024) {
      d.write_bit_double(ld->text_height);
      d.write_bit_double(ld->text_width);
    }
    d.write_bit(ld->hookline_direction == HooklineDirection::Same);
    d.write_bit(ld->arrow_enabled);
    d.write_bit_short(static_cast<std::int16_t>(ld->dwg_unknown_short1));
    d.write_bit(ld->dwg_unknown_bit4);
    d.write_bit(ld->dwg_unknown_bit5);
    entity_handles(r, c, l);
    // The annotation handle comes before the style handle, and both are written even when they are
    // 0, since a reader tells them apart by position.
    r.handles.write_handle(5, will_be_written(ld->annotation_handle) ? ld->annotation_handle : 0);
    auto style = dimstyles_.find(ascii_upper(ld->dimension_style));
    r.handles.write_handle(5, style != dimstyles_.end() ? style->second : 0);
    finish(r);
    return true;
  }
  return std::nullopt;
}

// Lightweight polylines, and 2D and 3D polylines with their vertices.
std::optional<bool> ObjectsWriter::write_polyline_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (const auto* p = e.get_if<LwPolyline>()) {
    return simple_entity(c, handle, l, kLwPolyline, [&](BitWriter& d) { write_lwpolyline_body(d, *p, v_, false); });
  }
  // A polyline of no stated kind is a 3D polyline of no curve fit, closed as its
  // flags say; its vertices take new handles.
  if (const auto* p = e.get_if<Polyline>()) {
    // The plain polyline is rebuilt as a 3D one and sent through this same function. Its smooth
    // type is left at the default, and of its flags the closed bit is the only one carried over.
    Polyline3D as3d;
    as3d.common = p->common;
    as3d.flags.closed = (p->flags.bits & 1) != 0;
    for (const Vertex3D& v : p->vertices) {
      Vertex3DPolyline out;
      // The vertices take the layer of the polyline, which the vertex loop further down then uses
      // for their records.
      out.layer = p->common.layer;
      out.position = v.location;
      out.flags = static_cast<std::int32_t>(v.flags.bits);
      as3d.vertices.push_back(std::move(out));
    }
    // The recursion is one level deep, because the new entity holds a Polyline3D and no longer
    // matches this branch. The handle and links are passed on unchanged, so the entity keeps its
    // place in the file.
    return write_polyline_entity(Entity(std::move(as3d)), handle, l);
  }
  const auto* p2 = e.get_if<Polyline2D>();
  const auto* p3 = e.get_if<Polyline3D>();
  if (p2 != nullptr || p3 != nullptr) {
    const std::size_t count = p2 != nullptr ? p2->vertices.size() : p3->vertices.size();
    // All handles are settled before any record is begun. The polyline's record names its vertices
    // and end marker, and the vertex records name their neighbours, so each must be known before
    // the object behind it is written.
    std::vector<Handle> vertices(count);
    for (std::size_t i = 0; i < count; ++i) vertices[i] = take(p3 != nullptr ? p3->vertices[i].handle : p2->vertices[i].handle);
    // The end marker gets a handle even when there are no vertices, since the polyline's record
    // names it and write_seqend runs in both cases. An insert differs: it has no marker without
    // attributes.
    const Handle seqend = take((p2 != nullptr ? p2->seqend_handle : p3->seqend_handle).value_or(kNoHandle));
    Record r = begin(p2 != nullptr ? kPolyline2D : kPolyline3D, handle, &c.extras().extended_data);
    entity_begin(r, c, kPolyline2D, handle, l);
    BitWriter& d = r.data;
    if (p2 != nullptr) {
      d.write_bit_short(static_cast<std::int16_t>(p2->flags.bits));
      d.write_bit_short(static_cast<std::int16_t>(p2->smooth_surface));
      d.write_bit_double(p2->start_width);
      d.write_bit_double(p2->end_width);
      d.write_thickness(p2->thickness);
      d.write_bit_double(p2->elevation);
      d.write_extrusion(p2->normal);
    } else {
      const SmoothSurfaceType fit = p3->smooth_type;
      // Quadratic fits go as 1 and cubic fits as 2. Any other smooth type is written as 0, which
      // is no fit.
      d.write_byte(fit == SmoothSurfaceType::QuadraticBSpline ? 1 : fit == SmoothSurfaceType::CubicBSpline ? 2 : 0);
      d.write_byte(p3->flags.closed ? 1 : 0);
    }
    // The count goes with the full list of handles below. A target for which r2000() holds has
    // neither, and stores the first and last vertex instead.
    if (!r2000()) d.write_bit_long(static_cast<std::int32_t>(count));
    entity_handles(r, c, l);
    // With the ends alone in the record, a reader walks from the first vertex to the last through
    // the links between them. Otherwise the polyline lists its vertices as owned handles in path
    // order. An empty polyline writes two zeros in the first form and nothing in the second.
    if (r2000()) {
      r.handles.write_handle(4, count > 0 ? vertices.front() : 0);
      r.handles.write_handle(4, count > 0 ? vertices.back() : 0);
    } else {
      for (Handle h : vertices) r.handles.write_handle(3, h);
    }
    r.handles.write_handle(3, seqend);
    finish(r);
    for (std::size_t i = 0; i < count; ++i) {
      // The owner is the polyline, with mode 0 because that owner has to be stored. In a path of
      // three vertices A, B and C, B gets A before it and C after it, while A has 0 before it and
      // C has 0 after it.
      Links vl{handle, 0, i > 0 ? vertices[i - 1] : 0, i + 1 < count ? vertices[i + 1] : 0};
      // The vertex starts from common data derived from the polyline. A 3D vertex with a layer of
      // its own then replaces that layer, and an empty layer name keeps the derived one.
      EntityCommon vc = sequence_common(c);
      if (p3 != nullptr && !p3->vertices[i].layer.empty()) vc.layer = p3->vertices[i].layer;
      Record vr = begin(p2 != nullptr ? kVertex2D : kVertex3D, vertices[i]);
      entity_begin(vr, vc, 0, vertices[i], vl);
      if (p2 != nullptr) {
        const Vertex2D& v = p2->vertices[i];
        vr.data.write_byte(static_cast<std::uint8_t>(v.flags.bits));
        vr.data.write_3bit_double(v.location);
        // Equal widths go as one, negated, which is how a reader takes any negative
        // first width: a negative start width beside a different end width goes as its
        // size, so the record stays in step.
        if (v.start_width == v.end_width && v.start_width != 0.0) {
          // Widths of 0.5 and 0.5 go as the single value -0.5, and the sign tells a reader that no
          // second width follows.
          vr.data.write_bit_double(-std::fabs(v.start_width));
        } else {
          // Widths of 0.5 and 1.0 go as two values, and so do 0 and 0, because a zero cannot carry
          // the sign. Widths of -0.5 and 1.0 go as 0.5 and 1.0.
          vr.data.write_bit_double(std::fabs(v.start_width));
          vr.data.write_bit_double(v.end_width);
        }
        vr.data.write_bit_double(v.bulge);
        // The vertex id is a field from AC1024 on and sits between the bulge and the tangent.
        if (v_ >= DwgVersion::AC1024) vr.data.write_bit_long(v.id);
        vr.data.write_bit_double(v.curve_tangent);
      } else {
        const Vertex3DPolyline& v = p3->vertices[i];
        // Bit 32 marks a vertex of a 3D polyline, and it is set whatever the model's flags hold: 8
        // goes out as 40, and 40 stays 40.
        vr.data.write_byte(static_cast<std::uint8_t>(v.flags | 32));
        vr.data.write_3bit_double(v.position);
      }
      entity_handles(vr, vc, vl);
      finish(vr);
    }
    // The end marker follows the last vertex and uses the handle the polyline's record has already
    // named.
    write_seqend(c, handle, seqend);
    return true;
  }
  return std::nullopt;
}

// Block references with their attributes.
std::optional<bool> ObjectsWriter::write_insert_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (const auto* ins = e.get_if<Insert>()) {
    // The block is looked up before any handle is taken or class asked for, so a reference to an
    // unknown block leaves no trace in the file. The false returned here is final for the entity.
    auto block = blocks_.find(ascii_upper(ins->block_name));
    if (block == blocks_.end()) return false;
    // An array, or a reference the file held as one, whatever its counts.
    const bool minsert = ins->row_count > 1 || ins->column_count > 1 || ins->dwg_minsert;
    // A reference of a view representation is a class-numbered insert naming it; an
    // array of one still carries its counts and spacings.
    const bool view_rep = ins->view_rep_handle && will_be_written(*ins->view_rep_handle);
    // The view representation is tested first and decides the type even for an array. The counts
    // and spacings depend on `minsert` and not on the type chosen here.
    const std::uint16_t type = view_rep ? class_number("ACDBVIEWREPBLOCKREFERENCE", "AcDbViewRepBlockReference", true)
                               : minsert ? kMinsert
                                         : kInsert;
    std::vector<Handle> attributes;
    for (const AttributeEntity& a : ins->attributes) {
      // The map is keyed by the address of the attribute object, so an entry is found just when
      // the insert still holds the very object that was registered. A copied insert misses it and
      // takes handles here.
      const auto given = attribute_handles_.find(&a);
      attributes.push_back(given != attribute_handles_.end() ? given->second : take(a.common.handle));
    }
    // Without attributes there is no end marker. The later tests for an empty list must match this
    // one, because `seqend` then holds no handle.
    const Handle seqend = attributes.empty() ? kNoHandle : take(ins->seqend_handle.value_or(kNoHandle));
    Record r = begin(type, handle, &c.extras().extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(ins->insert_point);
    const double x = ins->x_scale, y = ins->y_scale, z = ins->z_scale;
    // The two-bit code shortens common scales: (1, 1, 1) is 3 and stores nothing, (1, 2, 1) is 1
    // and stores y and z against 1, (2, 2, 2) is 2 and stores one value, and (2, 3, 1) is 0 and
    // stores all, y and z against x. Three ones also pass the test for equal scales, so that case
    // must come first.
    if (x == 1.0 && y == 1.0 && z == 1.0) {
      d.write_2bits(3);
    } else if (x == 1.0) {
      d.write_2bits(1);
      d.write_default_double(y, 1.0);
      d.write_default_double(z, 1.0);
    } else if (x == y && x == z) {
      d.write_2bits(2);
      d.write_raw_double(x);
    } else {
      d.write_2bits(0);
      d.write_raw_double(x);
      d.write_default_double(y, x);
      d.write_default_double(z, x);
    }
    d.write_bit_double(ins->rotation);
    d.write_3bit_double(ins->normal);
    d.write_bit(!attributes.empty());
    // The count is written when the record lists all its attributes as handles. With the r2000()
    // form, or with no attributes, the bit above is enough.
    if (!r2000() && !attributes.empty()) d.write_bit_long(static_cast<std::int32_t>(attributes.size()));
    if (minsert) {
      // Columns come before rows, in the counts and in the spacings. A count of 0 is raised to 1,
      // which matters for a reference marked as an array whose counts were never set.
      d.write_bit_short(static_cast<std::int16_t>(std::max<std::uint16_t>(ins->column_count, 1)));
      d.write_bit_short(static_cast<std::int16_t>(std::max<std::uint16_t>(ins->row_count, 1)));
      d.write_bit_double(ins->column_spacing);
      d.write_bit_double(ins->row_spacing);
    }
    entity_handles(r, c, l);
    // The handles are positional: the block, then the view representation if there is one, then
    // the attributes, then the end marker.
    r.handles.write_handle(5, block->second);
    if (view_rep) r.handles.write_handle(4, *ins->view_rep_handle);
    if (!attributes.empty()) {
      // The attributes follow the same two forms as polyline vertices: the first and last one, or
      // the whole list as owned handles.
      if (r2000()) {
        r.handles.write_handle(4, attributes.front());
        r.handles.write_handle(4, attributes.back());
      } else {
        for (Handle h : attributes) r.handles.write_handle(3, h);
      }
      r.handles.write_handle(3, seqend);
    }
    finish(r);
    // The attribute records come after the insert's own record is finished. Each is owned by the
    // insert and linked to its neighbours, which is what a reader follows when the insert names
    // just the two ends.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      Links al{handle, 0, i > 0 ? attributes[i - 1] : 0, i + 1 < attributes.size() ? attributes[i + 1] : 0};
      write_attribute(ins->attributes[i], attributes[i], al);
    }
    if (!attributes.empty()) {
      write_seqend(c, handle, seqend);
    }
    return true;
  }
  return std::nullopt;
}

// Writes one entity by the first way that fits: its stored record, one of the families, then the
// remaining kinds in turn. True means a writer took the entity. False means nothing was written by
// this call, because the entity is in the file already, was refused by its writer, or is of a kind
// with no writer.
bool ObjectsWriter::write_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  // An entity whose record is in the file already (listed twice, or copied whole
  // before the blocks) writes nothing more: no second set of vertices, attributes or
  // end marker under new handles, and it counts once.
  if (handle != kNoHandle) {
    // The handles written so far can be in two places, the writer's own set and the result of the
    // chunk now being worked on, so both are searched. An entity without a handle cannot be
    // recognised as a repeat and skips this test.
    const EntityChunkResult* chunk = tl_chunk;
    if (written_.count(handle) != 0 || (chunk != nullptr && chunk->written.count(handle) != 0)) return false;
  }
  // The copy is tried ahead of the writers below, because it keeps the stored bytes as they are.
  if (copy_stored_entity(e, handle, l)) return true;
  // The families hold disjoint kinds, and none of the kinds written below.
  for (auto family : {&ObjectsWriter::write_geometry_entity, &ObjectsWriter::write_dimension_entity,
                      &ObjectsWriter::write_text_entity, &ObjectsWriter::write_image_entity,
                      &ObjectsWriter::write_light_or_mesh_entity, &ObjectsWriter::write_leader_entity,
                      &ObjectsWriter::write_polyline_entity, &ObjectsWriter::write_insert_entity}) {
    // An engaged result ends the search even when it holds false. An insert of an unknown block is
    // therefore dropped here and does not fall through to the kinds below.
    if (std::optional<bool> written = (this->*family)(e, handle, l)) return *written;
  }
  if (const auto* h = e.get_if<Hatch>()) {
    write_hatch(*h, handle, l);
    return true;
  }
  if (const auto* vp = e.get_if<Viewport>()) {
    write_viewport(*vp, handle, l);
    return true;
  }
  // A tolerance names its dimension style by handle: its own when written, else the
  // record of its style name.
  if (const auto* t = e.get_if<Tolerance>()) {
    Record r = begin(kTolerance, handle, &c.extras().extended_data);
    entity_begin(r, c, kTolerance, handle, l);
    write_tolerance_data(r.data, *t);
    entity_handles(r, c, l);
    // This handle goes after the common handles, and there is exactly one whatever the lookups
    // find; with no style it is written as none.
    Handle style = t->dimension_style_handle && will_be_written(*t->dimension_style_handle) ? *t->dimension_style_handle
                                                                                             : kNoHandle;
    // A style held as none stays none; only a tolerance without one is looked up by name.
    if (style == kNoHandle && t->dimension_style_handle != std::optional<Handle>(kNoHandle)) {
      // A tolerance with no handle field comes here, and so does one whose handle names a style
      // that is not written. One that holds handle 0 keeps it. A name that is not found leaves the
      // style at none.
      auto it = dimstyles_.find(ascii_upper(t->dimension_style_name));
      if (it != dimstyles_.end()) style = it->second;
    }
    r.handles.write_handle(5, style);
    finish(r);
    return true;
  }
  if (const auto* m = e.get_if<MLine>()) {
    write_mline(*m, handle, l);
    return true;
  }
  if (const auto* f = e.get_if<Ole2Frame>()) {
    // A frame in paper space says so by its mode; in model space the mode that would
    // say paper space is not written.
    const std::int16_t mode = f->is_paper_space ? 1 : (f->dwg_mode == 1 ? 0 : f->dwg_mode);
    // A paper space frame passes mode 1. One in model space with a stored mode of 1 passes 0, and
    // with a stored mode of 2 it passes 2.
    write_ole_frame(f->common, static_cast<std::int16_t>(f->ole_object_type), mode, f->object_data(),
                    f->lock_aspect, handle, l);
    return true;
  }
  // The pointer from get_if is dereferenced without a test, so this predicate may accept nothing
  // but an UnknownEntity. The same bond holds between the other `_written` predicates and the
  // types named beside them.
  if (ole_frame_written(e)) {
    write_ole_frame(*e.get_if<UnknownEntity>(), handle, l);
    return true;
  }
  // The result of the stored writer is returned as it is, so false here ends the search and the
  // kinds below are not tried.
  if (stored_entity_written(e)) return write_stored_entity(*e.get_if<UnknownEntity>(), handle);
  if (proxy_entity_written(e)) {
    write_proxy_entity(*e.get_if<ExtendedEntity>(), handle, l);
    return true;
  }
  // This test stands before the two general paths for extended entities, so an OLE frame does not
  // reach them. std::get throws if `data` holds another type, so kind and data must agree.
  if (const auto* x = e.get_if<ExtendedEntity>(); x != nullptr && x->kind() == ExtendedKind::OleFrame) {
    write_legacy_ole_frame(x->common, std::get<OleFrameData>(x->data), handle, l);
    return true;
  }
  // A false result is no refusal here: the entity goes on to the next test and may still be
  // written from its model.
  if (const auto* x = e.get_if<ExtendedEntity>(); x != nullptr && write_stored_extended_entity(*x, handle)) return true;
  if (extended_entity_written(e)) {
    write_extended_entity(*e.get_if<ExtendedEntity>(), handle, l);
    return true;
  }
  // Both mesh kinds go to one writer, which receives the whole entity and has to tell them apart
  // itself.
  if (e.get_if<PolyfaceMesh>() != nullptr || e.get_if<PolygonMesh>() != nullptr) {
    write_mesh_polyline(e, handle, l);
    return true;
  }
  if (const auto* ml = e.get_if<MultiLeader>()) {
    write_multileader(*ml, handle, l);
    return true;
  }
  if (e.get_if<SectionSymbol>() != nullptr || e.get_if<ViewBorder>() != nullptr) {
    write_drawing_view_entity(e, handle, l);
    return true;
  }
  if (const auto* t = e.get_if<Table>()) {
    write_table(*t, handle, l);
    return true;
  }
  if (const auto* so = e.get_if<Solid3D>()) {
    // The last argument asks for the history reference, which a solid gets for all target
    // versions, unlike the two kinds below.
    write_modeler_body(*so, kSolid3D, handle, l, true);
    return true;
  }
  // From AC1027 a region or body has no history reference.
  if (const auto* rg = e.get_if<Region>()) {
    write_modeler_body(*rg, kRegion, handle, l, v_ < DwgVersion::AC1027);
    return true;
  }
  if (const auto* bd = e.get_if<Body>()) {
    write_modeler_body(*bd, kBody, handle, l, v_ < DwgVersion::AC1027);
    return true;
  }
  // The surface is held in a box that can be empty. An empty box skips this branch and ends at the
  // false below, so the dereference here is of a real surface.
  if (const auto* sf = e.get_if<Boxed<Surface>>(); sf != nullptr && sf->get() != nullptr) {
    write_surface(**sf, handle, l);
    return true;
  }
  // A kind that no branch took ends here without an error. The return value is the one sign that
  // the entity is not in the file, so a caller that counts or lists entities has to look at it.
  return false;
}

}  // namespace dwgforge::io::dwg::dwg_out
