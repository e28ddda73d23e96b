// Entity records by family: points, lines, circles, arcs, ellipses, rays and
// construction lines, solids, 3D faces and splines; texts, attributes, multiline
// texts and shapes; block references and delimiters; polylines; dimensions.
#include "io/dwg/record_decoder.h"

#include <cmath>

#include "entities/entity_defaults.h"
#include "io/dwg/embedded_entity_reader.h"

namespace dwgforge::io::dwg::decoding {

// Points, lines, circles, arcs, ellipses, rays, construction lines, solids and
// traces, 3D faces and splines.
std::optional<Entity> RecordDecoder::decode_geometry_entity(std::uint16_t type, EntityCommon c) {
  switch (type) {
    case kPoint: {
      Point p;
      p.location = r_.read_3bd();
      p.thickness = r_.read_thickness();
      p.normal = r_.read_extrusion();
      p.x_axis_angle = r_.read_bitdouble();
      return with_common(c, std::move(p));
    }
    case kLine: {
      Line l;
      if (!r2000_plus()) {
        l.start = r_.read_3bd();
        l.end = r_.read_3bd();
      } else {
        const bool z_zero = r_.read_bit();
        l.start.x = r_.read_raw_double();
        l.end.x = r_.read_default_double(l.start.x);
        l.start.y = r_.read_raw_double();
        l.end.y = r_.read_default_double(l.start.y);
        if (!z_zero) {
          l.start.z = r_.read_raw_double();
          l.end.z = r_.read_default_double(l.start.z);
        }
      }
      l.thickness = r_.read_thickness();
      l.normal = r_.read_extrusion();
      return with_common(c, std::move(l));
    }
    case kCircle: {
      Circle ci;
      ci.center = r_.read_3bd();
      ci.radius = r_.read_bitdouble();
      ci.thickness = r_.read_thickness();
      ci.normal = r_.read_extrusion();
      return with_common(c, std::move(ci));
    }
    case kArc: {
      Arc a;
      a.center = r_.read_3bd();
      a.radius = r_.read_bitdouble();
      a.thickness = r_.read_thickness();
      a.normal = r_.read_extrusion();
      a.start_angle = r_.read_bitdouble();
      a.end_angle = r_.read_bitdouble();
      return with_common(c, std::move(a));
    }
    case kEllipse: {
      Ellipse e;
      e.center = r_.read_3bd();
      e.major_axis = r_.read_3bd();
      e.normal = r_.read_3bd();
      e.minor_axis_ratio = r_.read_bitdouble();
      e.start_parameter = r_.read_bitdouble();
      e.end_parameter = r_.read_bitdouble();
      return with_common(c, std::move(e));
    }
    case kRay:
    case kXLine: {
      const Vector3 base = r_.read_3bd();
      const Vector3 direction = r_.read_3bd();
      if (type == kRay) return with_common(c, Ray::make(base, direction));
      return with_common(c, XLine::make(base, direction));
    }
    case kSolid:
    case kTrace: {
      Solid s;
      s.thickness = r_.read_thickness();
      const double elevation = r_.read_bitdouble();
      Vector3* corners[] = {&s.first_corner, &s.second_corner, &s.third_corner, &s.fourth_corner};
      for (Vector3* p : corners) {
        const Vector2 v = r_.read_2rd();
        *p = {v.x, v.y, elevation};
      }
      s.normal = r_.read_extrusion();
      s.is_trace = type == kTrace;
      return with_common(c, std::move(s));
    }
    case kFace3D: {
      Face3D f;
      Vector3* corners[] = {&f.first_corner, &f.second_corner, &f.third_corner, &f.fourth_corner};
      std::int16_t invisible = 0;
      if (!r2000_plus()) {
        for (Vector3* p : corners) *p = r_.read_3bd();
        invisible = r_.read_bitshort();
      } else {
        const bool no_flags = r_.read_bit();
        const bool z_zero = r_.read_bit();
        Vector3 p0;
        p0.x = r_.read_raw_double();
        p0.y = r_.read_raw_double();
        p0.z = z_zero ? 0.0 : r_.read_raw_double();
        *corners[0] = p0;
        for (int i = 1; i < 4; ++i) {
          const Vector3 prev = *corners[i - 1];
          corners[i]->x = r_.read_default_double(prev.x);
          corners[i]->y = r_.read_default_double(prev.y);
          corners[i]->z = r_.read_default_double(prev.z);
        }
        if (!no_flags) invisible = r_.read_bitshort();
      }
      // The edge flags are the low byte of the stored short.
      f.invisible_edges.bits = static_cast<decltype(f.invisible_edges.bits)>(invisible & 0xFF);
      return with_common(c, std::move(f));
    }
    case kSpline: {
      Spline s = read_spline_body(r_);
      if (r_.failed()) return std::nullopt;
      if (s.dwg_scenario != 1) {
        // The record holds the fit points only; the curve's control points and
        // knots follow from them, as the DXF form lists both.
        derive_control_points_from_fit_points(s);
        // The DXF form of a spline drawn by its fit points says so in its flags
        // (1024 and 32), as CAD programs write it.
        s.dxf_flags = static_cast<std::int16_t>(s.dxf_flags | 1024 | 32);
      }
      set_spline_shape_flags(s);
      return with_common(c, std::move(s));
    }
    default: break;
  }
  return std::nullopt;
}

// Texts, attributes and their definitions, multiline texts and shapes.
std::optional<Entity> RecordDecoder::decode_text_entity(std::uint16_t type, EntityCommon c) {
  switch (type) {
    case kText: {
      Text t;
      read_text_body(t);
      return with_common(c, std::move(t));
    }
    case kAttrib:
    case kAttdef: {
      Text t;
      // An attribute keeps the alignment point its record holds, also where its
      // alignments leave it unused: files carry it, and so do the DXF forms of them.
      std::optional<Vector3> stored_alignment;
      read_text_body(t, &stored_alignment);
      std::uint8_t attribute_type = 1;
      std::optional<MText> embedded;
      if (at_least(DwgVersion::AC1024)) r_.read_byte();  // version
      if (at_least(DwgVersion::AC1032)) {
        attribute_type = r_.read_byte();
        if (attribute_type > 1) {
          // Its handles follow the attribute's style; they are read with the others.
          std::vector<std::string> notes;
          EmbeddedMText text = read_embedded_mtext(r_, nullptr, out_.handle, &notes);
          for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
          const std::int16_t annotative = r_.read_bitshort();
          if (annotative > 0) {
            r_.skip_bits(static_cast<std::uint64_t>(annotative) * 8);
            r_.read_bitshort();
          }
          if (!text.text.value.empty()) t.value = text.text.value;
          out_.extras().embedded_style_at = text.handles_before_style;
          embedded = std::move(text.text);
        }
      }
      const std::string tag = r_.read_text();
      const std::int16_t field_length = r_.read_bitshort();
      const std::uint8_t flags = r_.read_byte();
      const bool locked = at_least(DwgVersion::AC1021) ? r_.read_bit() : false;
      AttributeFlags af;
      af.invisible = (flags & 1) != 0;
      af.constant = (flags & 2) != 0;
      af.verify = (flags & 4) != 0;
      af.preset = (flags & 8) != 0;
      af.locked_position = (flags & 0x10) != 0;
      af.annotative = flags > 127;
      // What an attribute and its definition take alike: the text body's placing,
      // the flags, and the type byte (2 a multi-line attribute, 4 a constant one).
      auto fill = [&](auto& a) {
        a.tag = tag;
        a.insertion_point = t.insertion_point;
        a.alignment_point = stored_alignment.value_or(t.alignment_point.value_or(Vector3{}));
        a.height = t.height;
        a.rotation = t.rotation;
        a.width_factor = t.width_factor;
        a.oblique_angle = t.oblique_angle;
        a.text_generation_flags = t.generation_flags;
        a.horizontal_alignment = t.horizontal_alignment;
        a.vertical_alignment = t.vertical_alignment;
        a.flags = af;
        a.field_length = field_length;
        a.normal = t.normal;
        a.lock_position = locked;
        if (attribute_type < 2) return;
        a.is_multiline = true;
        a.mtext_flag = attribute_type == 4 ? AttributeMTextFlag::ConstantMultiLine
                                            : attribute_type == 2 ? AttributeMTextFlag::MultiLine
                                                                  : AttributeMTextFlag::SingleLine;
        if (embedded) a.embedded_mtext = Boxed<MText>(std::move(*embedded));
      };
      if (type == kAttrib) {
        AttributeEntity a;
        a.value = t.value;
        fill(a);
        a.line_count = attribute_line_count(a.value);
        return with_common(c, std::move(a));
      }
      if (at_least(DwgVersion::AC1024)) r_.read_byte();
      std::string prompt = r_.read_text();
      AttributeDefinition a = default_attribute_definition(tag, std::move(prompt), t.value);
      fill(a);
      a.line_count = attribute_line_count(a.default_value);
      return with_common(c, std::move(a));
    }
    case kMText: {
      MText m;
      m.insertion_point = r_.read_3bd();
      m.normal = r_.read_3bd();
      const Vector3 x_direction = r_.read_3bd();
      m.dwg_x_direction = x_direction;
      m.rotation = std::atan2(x_direction.y, x_direction.x);
      m.rectangle_width = r_.read_bitdouble();
      if (at_least(DwgVersion::AC1021)) {
        if (const double height = r_.read_bitdouble(); height != 0.0) m.rectangle_height = height;
      }
      m.height = r_.read_bitdouble();
      const int attachment = r_.read_bitshort();
      if (attachment >= 1 && attachment <= 9) m.attachment_point = static_cast<AttachmentPoint>(attachment);
      const int direction = r_.read_bitshort();
      if (direction == 3 || direction == 5) m.drawing_direction = static_cast<DrawingDirection>(direction);
      m.extents_height = r_.read_bitdouble();
      m.extents_width = r_.read_bitdouble();
      m.value = r_.read_text();
      if (r2000_plus()) {
        if (r_.read_bitshort() == 2) m.line_spacing_style = LineSpacingStyle::Exactly;
        m.line_spacing_factor = r_.read_bitdouble();
        r_.read_bit();
      }
      // The frame's registered application, on the handle stream after the style,
      // is not kept.
      if (at_least(DwgVersion::AC1018)) {
        std::vector<std::string> notes;
        read_mtext_background_and_columns(r_, m, at_least(DwgVersion::AC1032), &notes);
        for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
      }
      return with_common(c, std::move(m));
    }
    case kShape: {
      Shape sh;
      sh.insertion_point = r_.read_3bd();
      sh.size = r_.read_bitdouble();
      sh.rotation = r_.read_bitdouble();
      sh.relative_x_scale = r_.read_bitdouble();
      sh.oblique_angle = r_.read_bitdouble();
      sh.thickness = r_.read_bitdouble();
      sh.shape_number = static_cast<std::uint16_t>(r_.read_bitshort());
      sh.normal = r_.read_3bd();
      read_entity_handles(c);
      sh.style_handle = ref();
      return with_common(c, std::move(sh));
    }
    default: break;
  }
  return std::nullopt;
}

// Block references and the block delimiters.
std::optional<Entity> RecordDecoder::decode_block_entity(std::uint16_t type, EntityCommon c, bool view_rep) {
  switch (type) {
    case kInsert:
    case kMinsert: {
      Insert ins;
      std::int32_t owned = 0;
      const bool has_attributes = read_insert_placement(ins, owned);
      // A factor of no size is kept as the smallest one, as a transform leaves it.
      for (double* f : {&ins.x_scale, &ins.y_scale, &ins.z_scale}) {
        if (std::fabs(*f) < 1e-12) *f = 1e-12;
      }
      if (type == kMinsert) {
        ins.dwg_minsert = true;
        ins.column_count = static_cast<std::uint16_t>(r_.read_bitshort());
        ins.row_count = static_cast<std::uint16_t>(r_.read_bitshort());
        ins.column_spacing = r_.read_bitdouble();
        ins.row_spacing = r_.read_bitdouble();
      }
      read_entity_handles(c);
      out_.links().block = ref();
      if (view_rep && type == kInsert) {
        if (const Handle rep = ref(); rep != kNoHandle) ins.view_rep_handle = rep;
      }
      if (has_attributes) read_owned_entities(owned);
      return with_common(c, std::move(ins));
    }
    case kBlock: {
      Block b;
      b.name = r_.read_text();
      return with_common(c, std::move(b));
    }
    case kEndblk: return with_common(c, BlockEnd{});
    case kSeqend: return with_common(c, Seqend{});
    default: break;
  }
  return std::nullopt;
}

void RecordDecoder::read_owned_entities(std::int32_t owned) {
  if (at_least(DwgVersion::AC1018)) {
    for (std::int32_t i = 0; i < owned && !h_.failed(); ++i) out_.links().owned.push_back(ref());
  } else {
    out_.links().owned.push_back(ref());
    out_.links().owned.push_back(ref());
  }
  out_.links().seqend = ref();
}

void RecordDecoder::read_polyline_vertex_links(std::int32_t owned) {
  // Read on a copy, taken back only when it held what it read: a header whose handle
  // stream ends early keeps none of the links it would have read.
  BitReader probe = h_;
  auto next = [&] { return probe.read_handle().absolute(out_.handle); };
  // The end marker's reference follows the vertices'.
  auto seqend = [&] {
    const Handle h = next();
    if (!probe.failed()) out_.links().seqend = h;
  };
  if (at_least(DwgVersion::AC1018)) {
    if (owned < 0 || owned > 50000000) return;  // damage: where the marker stands is unknown
    std::vector<Handle> vertices;
    for (std::int32_t i = 0; i < owned; ++i) {
      if (probe.remaining() < 8) return;
      vertices.push_back(next());
    }
    if (probe.failed()) return;
    if (!vertices.empty()) out_.links().owned = std::move(vertices);
  } else {
    if (probe.remaining() < 16) return;
    const Handle first = next();
    const Handle last = next();
    if (probe.failed()) return;
    if (first != kNoHandle && last != kNoHandle) out_.links().owned = {first, last};
  }
  const BitReader links = probe;
  seqend();
  h_ = probe.failed() ? links : probe;
}

// Lightweight polylines, and 2D, 3D, polyface and mesh polylines.
std::optional<Entity> RecordDecoder::decode_polyline_entity(std::uint16_t type, EntityCommon c) {
  switch (type) {
    case kLwPolyline: {
      LwPolyline p = read_lwpolyline_body(r_, false);
      return with_common(c, std::move(p));
    }
    case kPolyline2D:
    case kPolyline3D:
    case kPolylinePface:
    case kPolylineMesh: {
      std::optional<Entity> e;
      if (type == kPolyline2D) {
        Polyline2D p;
        p.flags.bits = static_cast<decltype(p.flags.bits)>(r_.read_bitshort());
        // The curve type: 5, 6 and 8 name the smoothing of a fitted polyline; any
        // other value is none.
        const std::int16_t curve = r_.read_bitshort();
        if (curve == 5 || curve == 6 || curve == 8) p.smooth_surface = static_cast<SmoothSurfaceType>(curve);
        p.start_width = r_.read_bitdouble();
        p.end_width = r_.read_bitdouble();
        p.thickness = r_.read_thickness();
        p.elevation = r_.read_bitdouble();
        p.normal = r_.read_extrusion();
        e = Entity(std::move(p));
      } else if (type == kPolyline3D) {
        Polyline3D p;
        // The curve-fit byte: 1 a quadratic, 2 a cubic B-spline fit, any other value a
        // fit of no kind the smoothing codes name.
        const std::uint8_t curve = r_.read_byte();
        p.flags.spline_fit = curve != 0;
        p.smooth_type = curve == 1   ? SmoothSurfaceType::QuadraticBSpline
                        : curve == 2 ? SmoothSurfaceType::CubicBSpline
                                     : SmoothSurfaceType::None;
        const std::uint8_t closed = r_.read_byte();
        p.flags.closed = (closed & 1) != 0;
        p.flags.is_3d = true;
        e = Entity(std::move(p));
      } else if (type == kPolylinePface) {
        r_.read_bitshort();  // vertex count
        r_.read_bitshort();  // face count
        PolyfaceMesh p;
        p.flags.bits = 64;
        e = Entity(std::move(p));
      } else {
        PolygonMesh p = default_polygon_mesh();
        // Without the 3D polyline (8) and polyface (64) bits, which name other kinds.
        p.flags.bits = static_cast<decltype(p.flags.bits)>(r_.read_bitshort() & 0xB7);
        const std::int16_t curve = r_.read_bitshort();
        if (curve == 5 || curve == 6 || curve == 8) p.smooth_type = static_cast<SmoothSurfaceType>(curve);
        p.m_vertex_count = static_cast<std::uint16_t>(r_.read_bitshort());
        p.n_vertex_count = static_cast<std::uint16_t>(r_.read_bitshort());
        p.m_smooth_density = static_cast<std::uint16_t>(r_.read_bitshort());
        p.n_smooth_density = static_cast<std::uint16_t>(r_.read_bitshort());
        e = Entity(std::move(p));
      }
      std::int32_t owned = 0;
      if (at_least(DwgVersion::AC1018)) owned = r_.read_bitlong();
      read_entity_handles(c);
      read_polyline_vertex_links(owned);
      e->common() = std::move(c);
      return e;
    }
    default: break;
  }
  return std::nullopt;
}

// Dimensions of every kind: the data they share, then each kind's points.
std::optional<Entity> RecordDecoder::decode_dimension_entity(std::uint16_t type, EntityCommon c) {
  switch (type) {
    case kDimOrdinate: case kDimLinear: case kDimAligned: case kDimAng3Pt: case kDimAng2Ln: case kDimRadius:
    case kDimDiameter: case kDimArc: case kDimLargeRadial: {
      // The data every dimension shares, then the points of its kind.
      DimensionBase b;
      if (at_least(DwgVersion::AC1024)) b.version = r_.read_byte();
      b.normal = r_.read_3bd();
      const Vector2 mid = r_.read_2rd();
      const double elevation = r_.read_bitdouble();
      b.dwg_flags_byte = r_.read_byte();
      // Bit 0 set: the text stands at its default place (group 70 without 128).
      b.text_user_positioned = (b.dwg_flags_byte & 1) == 0;
      // The text the user gave ("<>" stands for the measurement) is the dimension's text.
      b.text = r_.read_text();
      b.text_rotation = r_.read_bitdouble();
      b.horizontal_direction = r_.read_bitdouble();
      b.insertion_scale = r_.read_3bd();
      b.insertion_rotation = r_.read_bitdouble();
      if (r2000_plus()) {
        const int attachment = r_.read_bitshort();
        if (attachment >= 1 && attachment <= 9) b.attachment_point = static_cast<AttachmentPoint>(attachment);
        b.line_spacing_style = r_.read_bitshort();
        b.line_spacing_factor = r_.read_bitdouble();
        b.actual_measurement = r_.read_bitdouble();
      }
      if (at_least(DwgVersion::AC1021)) {
        b.dwg_unknown_bit = r_.read_bit();
        b.flip_arrow1 = r_.read_bit();
        b.flip_arrow2 = r_.read_bit();
      }
      const Vector2 ins = r_.read_2rd();
      // The elevation is the text's; the 12 point of the record is a plain 2D point.
      b.text_middle_point = {mid.x, mid.y, elevation};
      b.insertion_point = {ins.x, ins.y, 0.0};
      b.common = std::move(c);
      Dimension d;
      // The kind's record becomes the dimension, of its type, at its definition point.
      auto place = [&](auto& kind, DimensionType dimension_type) -> auto& {
        using Kind = std::decay_t<decltype(kind)>;
        b.dimension_type = dimension_type;
        b.definition_point = kind.definition_point;
        kind.base = std::move(b);
        d.kind = std::move(kind);
        return std::get<Kind>(d.kind);
      };
      switch (type) {
        case kDimOrdinate: {
          DimensionOrdinate o;
          o.definition_point = r_.read_3bd();
          o.feature_location = r_.read_3bd();
          o.leader_endpoint = r_.read_3bd();
          o.is_ordinate_type_x = r_.read_byte() == 1;  // any other value is a Y ordinate
          DimensionOrdinate& placed = place(o, DimensionType::Ordinate);
          placed.base.actual_measurement = placed.measurement();
          break;
        }
        case kDimLinear:
        case kDimAligned: {
          const Vector3 p13 = r_.read_3bd();
          const Vector3 p14 = r_.read_3bd();
          const Vector3 p10 = r_.read_3bd();
          const double ext_rotation = r_.read_bitdouble();
          if (type == kDimLinear) {
            DimensionLinear l;
            l.first_point = p13;
            l.second_point = p14;
            l.definition_point = p10;
            l.ext_line_rotation = ext_rotation;
            l.rotation = r_.read_bitdouble();
            // Before R2000 the record holds no measurement, and the dimension keeps none.
            place(l, DimensionType::Linear);
          } else {
            DimensionAligned a;
            a.first_point = p13;
            a.second_point = p14;
            a.definition_point = p10;
            a.ext_line_rotation = ext_rotation;
            DimensionAligned& placed = place(a, DimensionType::Aligned);
            // Before R2000 the record holds no measurement: an aligned dimension
            // measures the distance of its two points.
            if (!r2000_plus()) placed.base.actual_measurement = d.measurement();
          }
          break;
        }
        case kDimAng3Pt: {
          DimensionAngular3Pt a;
          a.definition_point = r_.read_3bd();
          a.first_point = r_.read_3bd();
          a.second_point = r_.read_3bd();
          a.angle_vertex = r_.read_3bd();
          place(a, DimensionType::Angular3Point);
          break;
        }
        case kDimAng2Ln: {
          DimensionAngular2Ln a;
          const Vector2 arc = r_.read_2rd();
          a.dimension_arc = {arc.x, arc.y, 0.0};  // two raw doubles, in the plane
          a.first_point = r_.read_3bd();
          a.second_point = r_.read_3bd();
          a.angle_vertex = r_.read_3bd();
          a.definition_point = r_.read_3bd();
          place(a, DimensionType::Angular);
          break;
        }
        case kDimArc: {
          DimensionArc a;
          a.definition_point = r_.read_3bd();
          a.first_extension_point = r_.read_3bd();
          a.second_extension_point = r_.read_3bd();
          a.center_point = r_.read_3bd();
          a.is_partial = r_.read_bit();
          a.arc_start_parameter = r_.read_bitdouble();
          a.arc_end_parameter = r_.read_bitdouble();
          a.has_leader = r_.read_bit();
          a.first_leader_point = r_.read_3bd();
          a.second_leader_point = r_.read_3bd();
          place(a, DimensionType::ArcLength);
          break;
        }
        case kDimLargeRadial: {
          DimensionLargeRadial l;
          l.definition_point = r_.read_3bd();
          l.chord_point = r_.read_3bd();
          l.jog_angle = r_.read_bitdouble();
          l.override_center = r_.read_3bd();
          l.jog_point = r_.read_3bd();
          place(l, DimensionType::LargeRadial);
          break;
        }
        default: {
          const Vector3 p10 = r_.read_3bd();
          const Vector3 p15 = r_.read_3bd();
          const double leader = r_.read_bitdouble();
          b.definition_point = p10;
          if (type == kDimRadius) {
            // The record's first point is the centre, which a radius holds as its
            // angle vertex; its definition point is the point on the curve.
            DimensionRadius rd{std::move(b), p15, p10, leader};
            rd.base.dimension_type = DimensionType::Radius;
            d.kind = std::move(rd);
          } else {
            DimensionDiameter dd{std::move(b), p10, p15, leader};
            dd.base.dimension_type = DimensionType::Diameter;
            d.kind = std::move(dd);
          }
        }
      }
      // After the common handles: the dimension style, then the block that holds
      // the dimension's drawn geometry (named when the blocks are known).
      read_entity_handles(d.base().common);
      out_.style = ref();
      out_.links().block = ref();
      return Entity(std::move(d));
    }
    default: break;
  }
  return std::nullopt;
}

}  // namespace dwgforge::io::dwg::decoding
