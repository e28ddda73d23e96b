// Entity records: multileaders and their contexts, tables, polygon meshes, OLE
// frames, splines, and the extended and proxy entities.
#include "io/dwg/objects_writer.h"

#include <span>

namespace dwgforge::io::dwg::dwg_out {
// The annotation context a multileader entity holds.
void ObjectsWriter::write_mleader_context(Record& r, const MultiLeaderAnnotContext& c) {
  BlockRecordStreams out = record_streams(r);
  write_multileader_context(out, c, true);
}

// A line style built from parts: a definition or one of its components.
void ObjectsWriter::write_ls_object(const LsObject& o) {
  const std::optional<LsClassName> cls = ls_object_class(o);
  if (!cls) return;
  Record r = begin(class_number(std::string(cls->dxf_name), std::string(cls->cpp_name).c_str()), o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  BlockRecordStreams out = record_streams(r);
  write_ls_object_body(out, o);
  finish(r);
}

// An annotation context of a hatch (at a scale or in a view) or of a multileader.
void ObjectsWriter::write_context_data(const ContextData& c) {
  const std::string name(context_data_dxf_name(c.kind));
  Record r = begin(class_number(name, std::string(context_data_cpp_class(c.kind)).c_str()), c.handle);
  object_header(r, c.owner_handle, c.reactors, c.xdictionary_handle);
  BlockRecordStreams out = record_streams(r);
  write_context_data_body(out, c);
  finish(r);
}

// A multileader: its context, then the properties its style may override.
void ObjectsWriter::write_multileader(const MultiLeader& m, Handle handle, const Links& l) {
  const EntityCommon& c = m.common;
  const std::uint16_t type = class_number("MULTILEADER", "AcDbMLeader", true);
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  entity_handles(r, c, l);
  BitWriter& d = r.data;
  BitWriter& h = r.handles;
  auto href = [&](const std::optional<Handle>& x) { return x && will_be_written(*x) ? *x : kNoHandle; };
  const bool r2010 = v_ >= DwgVersion::AC1024;
  if (r2010) d.write_bit_short(static_cast<std::int16_t>(m.dwg_version));
  write_mleader_context(r, m.context);
  h.write_handle(5, href(m.style_handle));
  d.write_bit_long(static_cast<std::int32_t>(m.property_override_flags.bits));
  d.write_bit_short(static_cast<std::int16_t>(m.path_type));
  d.write_color(m.line_color);
  const Handle ltype = href(m.line_type_handle);
  auto bylayer = ltypes_.find("BYLAYER");
  h.write_handle(5, ltype != kNoHandle ? ltype : bylayer != ltypes_.end() ? bylayer->second : kNoHandle);
  d.write_bit_long(m.line_weight.to_code());
  d.write_bit(m.enable_landing);
  d.write_bit(m.enable_dogleg);
  d.write_bit_double(m.dogleg_length);
  h.write_handle(5, href(m.arrowhead_handle));
  d.write_bit_double(m.arrowhead_size);
  d.write_bit_short(static_cast<std::int16_t>(m.content_type));
  h.write_handle(5, href(m.text_style_handle));
  d.write_bit_short(static_cast<std::int16_t>(m.text_left_attachment));
  d.write_bit_short(static_cast<std::int16_t>(m.text_right_attachment));
  d.write_bit_short(static_cast<std::int16_t>(m.text_angle_type));
  d.write_bit_short(static_cast<std::int16_t>(m.text_alignment));
  d.write_color(m.text_color);
  d.write_bit(m.text_frame);
  h.write_handle(5, href(m.block_content_handle));
  d.write_color(m.block_content_color);
  d.write_3bit_double(m.block_scale);
  d.write_bit_double(m.block_rotation);
  d.write_bit_short(static_cast<std::int16_t>(m.block_connection_type));
  d.write_bit(m.enable_annotation_scale);
  if (!r2010) {
    d.write_bit_long(static_cast<std::int32_t>(m.arrowhead_overrides.size()));
    for (const MultiLeaderArrowheadOverride& o : m.arrowhead_overrides) {
      d.write_bit(o.is_default);
      h.write_handle(5, href(o.arrowhead_handle));
    }
  }
  d.write_bit_long(static_cast<std::int32_t>(m.block_attributes.size()));
  for (const BlockAttribute& a : m.block_attributes) {
    h.write_handle(5, href(a.attribute_definition_handle));
    d.write_text(a.text);
    d.write_bit_short(a.index);
    d.write_bit_double(a.width);
  }
  d.write_bit(m.text_direction_negative);
  d.write_bit_short(static_cast<std::int16_t>(m.text_align_in_ipe));
  d.write_bit_short(static_cast<std::int16_t>(m.text_attachment_point));
  d.write_bit_double(m.scale_factor);
  if (r2010) {
    d.write_bit_short(static_cast<std::int16_t>(m.text_attachment_direction));
    d.write_bit_short(static_cast<std::int16_t>(m.text_bottom_attachment));
    d.write_bit_short(static_cast<std::int16_t>(m.text_top_attachment));
  }
  if (v_ >= DwgVersion::AC1027) d.write_bit(m.extend_leader_to_text);
  finish(r);
}

// The entities of a drawing view: a section symbol (its style, scale and view
// representation, its stored counts as they are but the count of the point records
// it holds, then those records) or
// a view border (its corners, scale, rotation and centre as raw doubles, then its
// viewport and scale).
void ObjectsWriter::write_drawing_view_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  const auto* s = e.get_if<SectionSymbol>();
  const auto* v = e.get_if<ViewBorder>();
  const std::uint16_t type = s != nullptr ? class_number("SECTIONLINE", "AcDbSectionSymbol", true)
                                          : class_number("DRAWINGVIEW", "AcDbViewBorder", true);
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  BitWriter& d = r.data;
  std::pair<std::uint8_t, Handle> refs[2];
  if (s != nullptr) {
    d.write_bit_short(s->view_symbol_version);
    d.write_bit_double(s->symbol_scale);
    d.write_bit_short(s->raw_view_symbol_70);
    d.write_bit_short(s->version);
    d.write_bit_long(s->raw_point_count_90);
    d.write_bit_long(s->raw_flags_90);
    // The record count says how many point records follow: the points it holds.
    const std::size_t points = std::min<std::size_t>(s->points.size(), kMostSectionSymbolPoints);
    d.write_bit_long(static_cast<std::int32_t>(points));
    for (const SectionSymbolPoint& p : std::span(s->points).first(points)) {
      d.write_3bit_double(p.point);
      d.write_bit_double(p.bulge);
      d.write_text(p.label);
      d.write_3bit_double(p.label_offset);
      d.write_byte(p.raw_flag_280);
    }
    refs[0] = {5, kept(s->style_handle)};
    refs[1] = {4, kept(s->view_rep_handle)};
  } else {
    d.write_bit_short(v->version);
    for (double x : {v->min.x, v->min.y, v->max.x, v->max.y, v->scale, v->rotation_angle, v->center.x, v->center.y}) {
      d.write_raw_double(x);
    }
    refs[0] = {4, kept(v->active_viewport)};
    refs[1] = {5, kept(v->scale_handle)};
  }
  entity_handles(r, c, l);
  for (const auto& [code, h] : refs) r.handles.write_handle(code, h);
  finish(r);
}

// A table: a reference to the block that shows it (unit scale, no rotation, no
// attributes), then its grid, or from AC1024 its table content and break data.
// References to records the file does not hold are written as none.
void ObjectsWriter::write_table(const Table& t, Handle handle, const Links& l) {
  const EntityCommon& c = t.common;
  const std::uint16_t type = class_number("ACAD_TABLE", "AcDbTable", true);
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  BitWriter& d = r.data;
  d.write_3bit_double(t.insertion_point);
  d.write_2bits(3);
  d.write_bit_double(0.0);
  d.write_3bit_double(t.normal);
  d.write_bit(false);
  entity_handles(r, c, l);
  Handle block = kNoHandle;
  if (t.block_record_handle && will_be_written(*t.block_record_handle)) {
    block = *t.block_record_handle;
  } else if (!t.block_name.empty()) {
    if (auto it = blocks_.find(ascii_upper(t.block_name)); it != blocks_.end()) block = it->second;
  }
  r.handles.write_handle(5, block);
  TableRecordStreams streams = table_streams(r);
  write_table_body(streams, t);
  finish(r);
}

// A polyface mesh (its vertices, then its faces) or a polygon mesh (its vertices),
// each sub-record linked to its neighbours and owned by the mesh, closed by a SEQEND.
// Polyface vertices and faces keep their own common data; a polygon mesh's vertices
// take the mesh's layer and colour.
void ObjectsWriter::write_mesh_polyline(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  const auto* pf = e.get_if<PolyfaceMesh>();
  const auto* pm = e.get_if<PolygonMesh>();
  struct Sub {
    Handle handle;
    EntityCommon common;
    std::uint16_t type;
  };
  std::vector<Sub> subs;
  if (pf != nullptr) {
    for (const PolyfaceVertex& v : pf->vertices) subs.push_back({take(v.common.handle), v.common, kVertexPface});
    for (const PolyfaceFace& f : pf->faces) {
      // A face's own colour, as a DXF file gives it, is the colour of its record.
      EntityCommon face = f.common;
      if (f.color && face.color == Color::by_layer()) face.color = *f.color;
      subs.push_back({take(f.common.handle), std::move(face), kVertexPfaceFace});
    }
  } else {
    for (const PolygonMeshVertex& v : pm->vertices) subs.push_back({take(v.common.handle), sequence_common(c), kVertexMesh});
  }
  const Handle seqend = take((pf != nullptr ? pf->seqend_handle : pm->seqend_handle).value_or(kNoHandle));
  const std::uint16_t type = pf != nullptr ? kPolylinePface : kPolylineMesh;
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  BitWriter& d = r.data;
  if (pf != nullptr) {
    d.write_bit_short(static_cast<std::int16_t>(pf->vertices.size()));
    d.write_bit_short(static_cast<std::int16_t>(pf->faces.size()));
  } else {
    d.write_bit_short(static_cast<std::int16_t>(pm->flags.bits));
    d.write_bit_short(static_cast<std::int16_t>(pm->smooth_type));
    d.write_bit_short(static_cast<std::int16_t>(pm->m_vertex_count));
    d.write_bit_short(static_cast<std::int16_t>(pm->n_vertex_count));
    d.write_bit_short(static_cast<std::int16_t>(pm->m_smooth_density));
    d.write_bit_short(static_cast<std::int16_t>(pm->n_smooth_density));
  }
  if (!r2000()) d.write_bit_long(static_cast<std::int32_t>(subs.size()));
  entity_handles(r, c, l);
  if (r2000()) {
    r.handles.write_handle(4, subs.empty() ? 0 : subs.front().handle);
    r.handles.write_handle(4, subs.empty() ? 0 : subs.back().handle);
  } else {
    for (const Sub& sub : subs) r.handles.write_handle(3, sub.handle);
  }
  r.handles.write_handle(3, seqend);
  finish(r);
  const std::size_t vertex_count = pf != nullptr ? pf->vertices.size() : pm->vertices.size();
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Sub& sub = subs[i];
    EntityCommon vc = sub.common;
    if (vc.layer.empty()) vc.layer = c.layer;
    const Links vl{handle, 0, i > 0 ? subs[i - 1].handle : 0, i + 1 < subs.size() ? subs[i + 1].handle : 0};
    Record vr = begin(sub.type, sub.handle, &vc.extras().extended_data);
    entity_begin(vr, vc, sub.type, sub.handle, vl);
    if (i < vertex_count) {
      const Vector3& at = pf != nullptr ? pf->vertices[i].location : pm->vertices[i].location;
      const auto flags = pf != nullptr ? static_cast<std::uint8_t>(pf->vertices[i].flags.bits)
                                       : static_cast<std::uint8_t>(pm->vertices[i].flags);
      vr.data.write_byte(flags);
      vr.data.write_3bit_double(at);
    } else {
      const PolyfaceFace& f = pf->faces[i - vertex_count];
      for (std::int16_t index : {f.index1, f.index2, f.index3, f.index4}) vr.data.write_bit_short(index);
    }
    entity_handles(vr, vc, vl);
    finish(vr);
  }
  write_seqend(c, handle, seqend);
}

// An OLE frame, from its record or kept as the DXF pairs it stands for: its object
// type, space, and data (the envelope's corners made from the frame's own), then the
// aspect lock.
bool ole_frame_written(const Entity& e) {
  if (e.get_if<Ole2Frame>() != nullptr) return true;
  const auto* u = e.get_if<UnknownEntity>();
  return u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "OLE2FRAME";
}

void ObjectsWriter::write_ole_frame(const UnknownEntity& u, Handle handle, const Links& l) {
  std::int16_t object_type = 2, mode = 0;
  std::vector<std::uint8_t> data;
  Vector3 corners[2] = {{1, 1, 0}, {0, 0, 0}};
  bool cornered = false;
  for (const auto& [code, text] : *u.raw_dxf_codes) {
    const std::string_view t = io::dxf::str_trim(text);
    if (code == 71) object_type = static_cast<std::int16_t>(std::strtol(std::string(t).c_str(), nullptr, 10));
    if (code == 72) mode = std::strtol(std::string(t).c_str(), nullptr, 10) == 1 ? 1 : 0;
    if (code == 310) io::dxf::append_hex_bytes(t, data);
    if (code >= 10 && code <= 31 && code % 10 <= 1) {
      const double x = std::strtod(std::string(t).c_str(), nullptr);
      double* at[] = {&corners[code % 10].x, &corners[code % 10].y, &corners[code % 10].z};
      *at[(code / 10) - 1] = x;
      cornered = true;
    }
  }
  if (cornered) {
    Ole2FramePayload payload = parse_ole2frame_payload(data);
    payload.upper_left_corner = corners[0];
    payload.lower_right_corner = corners[1];
    data = ole2frame_data_bytes(payload);
  }
  write_ole_frame(u.common, object_type, mode, data, 0, handle, l);
}

void ObjectsWriter::write_ole_frame(const EntityCommon& c, std::int16_t object_type, std::int16_t mode,
                                    const std::vector<std::uint8_t>& data, std::uint8_t lock_aspect, Handle handle,
                                    const Links& l) {
  Record r = begin(kOle2Frame, handle, &c.extras().extended_data);
  entity_begin(r, c, kOle2Frame, handle, l);
  write_ole_frame_data(r.data, object_type, mode, data, lock_aspect);
  entity_handles(r, c, l);
  finish(r);
}

void write_ole_frame_data(BitWriter& d, std::int16_t object_type, std::int16_t mode,
                          const std::vector<std::uint8_t>& data, std::uint8_t lock_aspect) {
  const bool r2000_on = d.version() >= DwgVersion::AC1015;
  d.write_bit_short(object_type);
  if (r2000_on) d.write_bit_short(mode);
  d.write_bit_long(static_cast<std::int32_t>(data.size()));
  d.write_bytes(data.data(), data.size());
  if (r2000_on) d.write_byte(lock_aspect);
}

void write_tolerance_data(BitWriter& d, const Tolerance& t) {
  if (d.version() < DwgVersion::AC1015) {
    d.write_bit_short(static_cast<std::int16_t>(t.dwg_unknown_short));
    d.write_bit_double(t.text_height);
    d.write_bit_double(t.dimension_gap);
  }
  d.write_3bit_double(t.insertion_point);
  d.write_3bit_double(t.direction);
  d.write_3bit_double(t.normal);
  d.write_text(t.text);
}

void ObjectsWriter::write_legacy_ole_frame(const EntityCommon& c, const OleFrameData& f, Handle handle,
                                           const Links& l) {
  Record r = begin(kOleFrame, handle, &c.extras().extended_data);
  entity_begin(r, c, kOleFrame, handle, l);
  BitWriter& d = r.data;
  const std::vector<std::uint8_t> data = CompoundFile::to_bytes(f.storage);
  d.write_bit_short(static_cast<std::int16_t>(f.flag));
  d.write_bit_short(static_cast<std::int16_t>(f.mode));
  d.write_bit_long(static_cast<std::int32_t>(data.size()));
  d.write_bytes(data.data(), data.size());
  entity_handles(r, c, l);
  finish(r);
}

// A spline's body: control points when there are any (knots made when missing), else
// fit points; a helix carries the same body before its own fields.
void ObjectsWriter::write_spline_data(BitWriter& d, const Spline& s) {
  // A spline whose control points and knots are the ones its fit points give
  // (to a billionth of its size, the rounding of the program that wrote them) is
  // held by the fit points, as CAD programs keep such a spline: the reading turns
  // them into the same control points again and both survive. Any other keeps
  // its control points, the curve itself, as a record holds one form only.
  // From AC1027 on knots parameterised by the control points (15) name the control
  // form whatever the flags say, so such a spline is written by its control points,
  // made from its fit points when it holds none.
  const bool by_control_points = v_ >= DwgVersion::AC1027 && s.knot_parameterization == 15;
  bool control = !s.control_points.empty() || s.fit_points.empty() || by_control_points;
  Spline made;
  if (by_control_points && s.control_points.empty() && !s.fit_points.empty()) {
    made = s;
    made.knots.clear();
    if (!derive_control_points_from_fit_points(made)) made.control_points.clear();
    made.weights.clear();
  }
  const Spline& body = made.control_points.empty() ? s : made;
  if (control && !s.fit_points.empty() && !by_control_points) {
    Spline derived = s;
    derived.control_points.clear();
    derived.knots.clear();
    const bool unweighted = std::all_of(s.weights.begin(), s.weights.end(), [](double w) { return w == 1.0; });
    auto same_knots = [&] {
      if (derived.knots.size() != s.knots.size()) return false;
      const double tol = 1e-9 * std::max(1.0, std::fabs(s.knots.empty() ? 0.0 : s.knots.back()));
      for (std::size_t i = 0; i < s.knots.size(); ++i)
        if (!(std::fabs(derived.knots[i] - s.knots[i]) <= tol)) return false;
      return true;
    };
    control = !(unweighted && !s.flags.rational && derive_control_points_from_fit_points(derived) &&
                same_points_within(derived.control_points, s.control_points) && same_knots());
  }
  std::int32_t degree = body.degree;
  std::vector<double> knots = body.knots;
  if (control && knots.empty() && body.control_points.size() >= 2) {
    std::tie(degree, knots) = clamped_uniform_knots(body.degree, body.control_points.size());
  }
  d.write_bit_long(control ? 1 : 2);
  if (v_ >= DwgVersion::AC1027) {
    // From AC1027 on flags name the form: bits 0 and 3 set for fit points; the
    // control form keeps the drawing's bit 0 and clears bit 3.
    const std::int32_t frame = s.cv_frame_visible ? 2 : 0;
    std::int32_t f = 0;
    if (control) {
      f = (s.dwg_flags1 & ~0x0A) | frame;
    } else {
      f = (s.dwg_flags1 & ~0x02) | frame;
      f = s.flags.closed ? (f | 0x0D) : ((f & ~0x0D) | 0x09);
    }
    d.write_bit_long(f);
    d.write_bit_long(s.knot_parameterization);
  }
  d.write_bit_long(degree);
  if (!control) {
    d.write_bit_double(s.fit_tolerance);
    d.write_3bit_double(s.begin_tangent);
    d.write_3bit_double(s.end_tangent);
    d.write_bit_long(static_cast<std::int32_t>(s.fit_points.size()));
    for (const Vector3& p : s.fit_points) d.write_3bit_double(p);
    return;
  }
  // The rational flag stands as the spline has it; the weights follow whenever it
  // has any, and a weight list shorter than the points gives the rest 1.0.
  const bool weighted = !s.weights.empty();
  d.write_bit(s.flags.rational);
  d.write_bit(s.flags.closed);
  d.write_bit(s.flags.periodic);
  d.write_bit_double(s.knot_tolerance);
  d.write_bit_double(s.control_tolerance);
  d.write_bit_long(static_cast<std::int32_t>(knots.size()));
  d.write_bit_long(static_cast<std::int32_t>(body.control_points.size()));
  d.write_bit(weighted);
  for (double k : knots) d.write_bit_double(k);
  for (std::size_t i = 0; i < body.control_points.size(); ++i) {
    d.write_3bit_double(body.control_points[i]);
    if (weighted) d.write_bit_double(i < s.weights.size() ? s.weights[i] : 1.0);
  }
}

// Proxy entities, and entities of registered classes with properties, which go out
// as proxies whose data holds the whole record.
// The class-based kinds the model boxes as extended entities, written from their own
// record, with the parameter and grip entities of dynamic blocks.
bool extended_entity_written(const Entity& e) {
  const auto* x = e.get_if<ExtendedEntity>();
  if (x == nullptr) return false;
  if (const auto* d = std::get_if<DynamicBlockData>(&x->data)) return !d->entity_subclass().empty();
  return std::holds_alternative<GeoPositionMarkerData>(x->data) || std::holds_alternative<CameraData>(x->data) || std::holds_alternative<SectionObjectData>(x->data) ||
         std::holds_alternative<ArcAlignedTextData>(x->data) || std::holds_alternative<RemoteTextData>(x->data) ||
         std::holds_alternative<CoordinationModelData>(x->data) || std::holds_alternative<PointCloudData>(x->data) ||
         std::holds_alternative<PointCloudExData>(x->data) || std::holds_alternative<LayoutPrintConfigData>(x->data) ||
         std::holds_alternative<FormatData>(x->data) || std::holds_alternative<OleFrameData>(x->data);
}

// A number an arc-aligned text stores as text: the shortest form that reads back as
// the same double, without exponent, and without a point for whole numbers.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) != v) continue;
    if (std::strchr(buffer, 'e') == nullptr) return buffer;
    break;
  }
  // Very large or very small: the fewest decimals that read back the same.
  for (int decimals = 0;; ++decimals) {
    std::string t(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, v)) + 1, '\0');
    std::snprintf(t.data(), t.size(), "%.*f", decimals, v);
    t.pop_back();
    if (std::strtod(t.c_str(), nullptr) == v || decimals >= 1100) return t;
  }
}

bool proxy_entity_written(const Entity& e) {
  const auto* x = e.get_if<ExtendedEntity>();
  if (x == nullptr) return false;
  if (std::holds_alternative<ProxyEntityData>(x->data)) return true;
  return std::holds_alternative<RegisteredClassEntityData>(x->data);
}

// A proxy's class id names the drawing's class of that number, read as a signed 16-bit
// number as class numbers are.
std::int32_t ObjectsWriter::proxy_class(std::int32_t class_id, bool entity, std::string* name) {
  for (const ClassDefinition& c : doc_.classes) {
    if (c.class_number != static_cast<std::int16_t>(class_id) || c.dxf_name.empty()) continue;
    if (name != nullptr && name->empty()) *name = c.dxf_name;
    return file_class(c.dxf_name, c.cpp_class_name.c_str(), entity).class_number;
  }
  return class_id;
}

// A reference to a record the file does not hold names none, in its place.
std::vector<std::pair<std::uint8_t, Handle>> ObjectsWriter::proxy_references(
    std::vector<std::pair<std::uint8_t, Handle>> refs) const {
  for (auto& [code, h] : refs) {
    if (!will_be_written(h)) h = kNoHandle;
  }
  return refs;
}

// Cameras, section planes, arc-aligned and remote texts, position markers (with their
// frame text), coordination models, point clouds, layout print configurations and
// format records, each under its class.
void ObjectsWriter::write_extended_entity(const ExtendedEntity& x, Handle handle, const Links& l) {
  const EntityCommon& c = x.common;
  auto held = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  auto record = [&](const char* dxf_name, const char* cpp_name, auto&& body, auto&& handles) {
    const std::uint16_t type = class_number(dxf_name, cpp_name, true);
    Record r = begin(type, handle, &c.extras().extended_data);
    entity_begin(r, c, type, handle, l);
    body(r.data);
    entity_handles(r, c, l);
    handles(r.handles);
    finish(r);
  };
  auto none = [](BitWriter&) {};
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CameraData>) {
          record("CAMERA", "AcDbCamera", none, [&](BitWriter& h) { h.write_handle(5, held(v.view_handle)); });
        } else if constexpr (std::is_same_v<T, SectionObjectData>) {
          record("SECTIONOBJECT", "AcDbSection", [&](BitWriter& d) {
            d.write_bit_long(v.state);
            d.write_bit_long(v.flags);
            d.write_text(v.name);
            d.write_3bit_double(v.vertical_direction);
            d.write_bit_double(v.top_height);
            d.write_bit_double(v.bottom_height);
            d.write_bit_short(static_cast<std::int16_t>(v.indicator_alpha));
            d.write_color(v.indicator_color);
            for (const auto* list : {&v.vertices, &v.back_line_vertices}) {
              d.write_bit_long(static_cast<std::int32_t>(list->size()));
              for (const Vector3& p : *list) d.write_3bit_double(p);
            }
          }, [&](BitWriter& h) { h.write_handle(5, held(v.settings_handle)); });
        } else if constexpr (std::is_same_v<T, ArcAlignedTextData>) {
          record("ARCALIGNEDTEXT", "AcDbArcAlignedText", [&](BitWriter& d) {
            d.write_text(number_text(v.text_size));
            d.write_text(number_text(v.x_scale));
            d.write_text(number_text(v.character_spacing));
            d.write_text(v.style_name);
            d.write_text(v.font_name);
            d.write_text(v.big_font_name);
            d.write_text(v.text);
            d.write_text(number_text(v.offset_from_arc));
            d.write_text(number_text(v.right_offset));
            d.write_text(number_text(v.left_offset));
            d.write_3bit_double(v.center);
            d.write_bit_double(v.radius);
            d.write_bit_double(v.start_angle);
            d.write_bit_double(v.end_angle);
            d.write_3bit_double(v.normal);
            d.write_bit_long(v.text_color);
            for (int n : {int(v.character_set), int(v.pitch_and_family), int(v.is_shx), int(v.bold), int(v.italic),
                          int(v.underlined), int(v.alignment), int(v.reverse), int(v.wizard_flag), int(v.text_position),
                          int(v.text_direction)}) {
              d.write_bit_short(static_cast<std::int16_t>(n));
            }
          }, [&](BitWriter& h) { h.write_handle(5, held(v.arc_handle)); });
        } else if constexpr (std::is_same_v<T, RemoteTextData>) {
          record("RTEXT", "RText", [&](BitWriter& d) {
            d.write_3bit_double(v.position);
            d.write_3bit_double(v.normal);
            d.write_bit_double(v.rotation);
            d.write_bit_double(v.height);
            d.write_bit_short(static_cast<std::int16_t>(v.flags));
            d.write_text(v.text);
          }, [&](BitWriter& h) {
            Handle style = held(v.style_handle);
            if (style == kNoHandle && !v.style_name.empty()) {
              auto it = styles_.find(ascii_upper(current_name(renamed_styles_, v.style_name)));
              if (it != styles_.end()) style = it->second;
            }
            h.write_handle(5, style);
          });
        } else if constexpr (std::is_same_v<T, GeoPositionMarkerData>) {
          // The frame text follows the marker's own fields, its handles after the
          // record's common ones.
          const std::uint16_t type = class_number("POSITIONMARKER", "AcDbGeoPositionMarker", true);
          Record r = begin(type, handle, &c.extras().extended_data);
          entity_begin(r, c, type, handle, l);
          BitWriter& d = r.data;
          d.write_bit_long(v.class_version);
          d.write_3bit_double(v.position);
          d.write_bit_double(v.radius);
          d.write_text(v.notes);
          d.write_bit_double(v.landing_gap);
          d.write_bit(v.mtext_visible);
          d.write_byte(v.text_alignment);
          d.write_bit(v.enable_frame_text);
          entity_handles(r, c, l);
          if (v.enable_frame_text) {
            const MText text = v.embedded_mtext ? *v.embedded_mtext
                                                : embedded_mtext_default(v.notes, v.position, kZAxis, 0.0, v.radius,
                                                                         "STANDARD");
            write_embedded_text(r.data, r.handles, text);
          }
          finish(r);
        } else if constexpr (std::is_same_v<T, CoordinationModelData>) {
          record("COORDINATION_MODEL", "AcDbNavisworksModel", [&](BitWriter& d) {
            d.write_bit_short(static_cast<std::int16_t>(v.flags));
            for (double m : v.transform) d.write_bit_double(m);
            d.write_bit_double(v.unit_factor);
          }, [&](BitWriter& h) { h.write_handle(2, held(v.definition_handle)); });
        } else if constexpr (std::is_same_v<T, PointCloudData>) {
          const bool later = v_ >= DwgVersion::AC1027 && v.source_files.empty();
          record("ACDBPOINTCLOUD", "AcDbPointCloud", [&](BitWriter& d) {
            d.write_bit_short(static_cast<std::int16_t>(v.class_version));
            d.write_3bit_double(v.origin);
            d.write_text(v.saved_filename);
            d.write_bit_long(static_cast<std::int32_t>(v.source_files.size()));
            for (const std::string& f : v.source_files) d.write_text(f);
            if (!v.source_files.empty()) return;
            d.write_3bit_double(v.extents_min);
            d.write_3bit_double(v.extents_max);
            // Eight raw bytes, low first, as drawings hold it.
            d.write_raw_long(static_cast<std::uint32_t>(v.point_count));
            d.write_raw_long(static_cast<std::uint32_t>(v.point_count >> 32));
            d.write_text(v.ucs_name);
            for (const Vector3& p : {v.ucs_origin, v.ucs_x_direction, v.ucs_y_direction, v.ucs_z_direction}) {
              d.write_3bit_double(p);
            }
            if (!later) return;
            d.write_bit(v.show_intensity);
            d.write_bit_short(static_cast<std::int16_t>(v.intensity_scheme));
            for (double n : {v.minimum_intensity, v.maximum_intensity, v.low_intensity_threshold,
                             v.high_intensity_threshold}) {
              d.write_bit_double(n);
            }
            d.write_bit(v.show_clipping);
            d.write_bit_long(static_cast<std::int32_t>(v.clippings.size()));
            for (const PointCloudClip& clip : v.clippings) {
              d.write_bit(clip.inverted);
              d.write_bit_short(static_cast<std::int16_t>(clip.clip_type));
              // Only a polygon counts its vertices; the other boundaries are two corners.
              std::vector<Vector2> corners = clip.vertices;
              if (clip.clip_type == 3) {
                d.write_bit_long(static_cast<std::int32_t>(corners.size()));
              } else {
                corners.resize(2);
              }
              for (const Vector2& p : corners) d.write_2raw_double(p);
              if (clip.clip_type == 1) {
                d.write_bit_double(clip.z_min);
                d.write_bit_double(clip.z_max);
              }
            }
          }, [&](BitWriter& h) {
            if (!later) return;
            h.write_handle(5, held(v.definition_handle));
            h.write_handle(3, held(v.reactor_handle));
          });
        } else if constexpr (std::is_same_v<T, PointCloudExData>) {
          record("ACDBPOINTCLOUDEX", "AcDbPointCloudEx", [&](BitWriter& d) {
            d.write_bit_short(static_cast<std::int16_t>(v.class_version));
            for (const Vector3& p : {v.extents_min, v.extents_max, v.ucs_origin, v.ucs_x_direction, v.ucs_y_direction,
                                     v.ucs_z_direction}) {
              d.write_3bit_double(p);
            }
            d.write_bit(v.locked);
            d.write_text(v.name);
            d.write_bit(v.show_intensity);
            d.write_bit(v.show_cropping);
            d.write_bit_long(static_cast<std::int32_t>(v.croppings.size()));
            for (const PointCloudExCrop& crop : v.croppings) {
              d.write_byte(static_cast<std::uint8_t>(crop.crop_type));
              d.write_bit(crop.inside);
              d.write_bit(crop.inverted);
              d.write_3bit_double(crop.plane);
              d.write_3bit_double(crop.x_direction);
              d.write_3bit_double(crop.y_direction);
              d.write_bit_long(static_cast<std::int32_t>(crop.points.size()));
              for (const Vector3& p : crop.points) d.write_3bit_double(p);
            }
            d.write_bit_long(static_cast<std::int32_t>(v.hidden_scans.size()));
            for (const std::string& t : v.hidden_scans) d.write_text(t);
            d.write_bit_long(static_cast<std::int32_t>(v.hidden_regions.size()));
            for (std::int32_t n : v.hidden_regions) d.write_bit_long(n);
            d.write_bit_short(static_cast<std::int16_t>(v.stylization_type));
            d.write_text(v.intensity_color_scheme);
            d.write_text(v.current_color_scheme);
            d.write_text(v.classification_color_scheme);
            d.write_bit_double(v.elevation_min);
            d.write_bit_double(v.elevation_max);
            d.write_bit_long(v.intensity_min);
            d.write_bit_long(v.intensity_max);
            d.write_bit_short(static_cast<std::int16_t>(v.intensity_out_of_range_behavior));
            d.write_bit_short(static_cast<std::int16_t>(v.elevation_out_of_range_behavior));
            d.write_bit(v.elevation_apply_to_fixed_range);
            d.write_bit(v.intensity_as_gradient);
            d.write_bit(v.elevation_as_gradient);
          }, [&](BitWriter& h) {
            h.write_handle(5, held(v.definition_handle));
            h.write_handle(3, held(v.reactor_handle));
          });
        } else if constexpr (std::is_same_v<T, LayoutPrintConfigData>) {
          record("LAYOUTPRINTCONFIG", "CAcLayoutPrintConfig", [&](BitWriter& d) {
            d.write_bit_short(static_cast<std::int16_t>(v.class_version));
            d.write_bit_short(static_cast<std::int16_t>(v.flag));
          }, [](BitWriter&) {});
        } else if constexpr (std::is_same_v<T, FormatData>) {
          record("FORMAT", "AcDbFormat", none, [](BitWriter&) {});
        } else if constexpr (std::is_same_v<T, DynamicBlockData>) {
          // The parameter and grip entities of a block definition: the common data
          // only, but for the angular constraint, whose parameter follows.
          if (v.entity_subclass().empty()) return;
          const std::uint16_t type =
              class_number(std::string(v.entity_dxf_name()), std::string(v.entity_subclass()).c_str(), true);
          Record r = begin(type, handle, &c.extras().extended_data);
          entity_begin(r, c, type, handle, l);
          entity_handles(r, c, l);
          if (v.kind == DynamicBlockKind::AngularConstraintParameterEntity) {
            const auto* a = std::get_if<BlockAngularConstraintParameterEntity>(&v.payload);
            BlockRecordStreams out{r.data, r.handles, held};
            write_angular_constraint_entity(out, a != nullptr ? *a : BlockAngularConstraintParameterEntity{});
          }
          finish(r);
        }
      },
      x.data);
}

// The drawing of a proxy entity is its common graphic data.
void ObjectsWriter::write_proxy_entity(const ExtendedEntity& x, Handle handle, const Links& l) {
  EntityCommon c = x.common;
  ProxyRecordBody b;
  ProxyPayload payload, text;
  std::vector<ProxyObjectReference> ids;
  std::optional<std::uint16_t> own_class;  // a registered class written as its own record
  if (const auto* p = std::get_if<ProxyEntityData>(&x.data)) {
    if (p->graphics.bit_count != 0 || !c.extras().graphic_data) {
      c.edit_extras().graphic_data = held_proxy_bits(p->graphics).bytes;
    }
    b.class_name = p->dxf_subclass;
    b.class_id = proxy_class(p->class_id, true, &b.class_name);
    b.dwg_version = static_cast<std::uint32_t>(p->dwg_version);
    b.maintenance_version = static_cast<std::uint32_t>(p->maintenance_version);
    b.from_dxf = p->from_dxf;
    payload = p->payload;
    text = p->text_payload;
    ids = p->object_ids;
  } else {
    const auto& r = std::get<RegisteredClassEntityData>(x.data);
    ids = r.object_ids;
    if (r.properties.empty()) {
      // Nothing but its payload: a record of its own class, holding the payload's
      // bits and its references after the common data.
      own_class = class_number(r.dxf_name, r.cpp_class_name.c_str(), true);
      payload = r.payload;
    } else {
      b.class_id = kProxyEntity;
      b.class_name = r.dxf_name;
      b.from_dxf = true;
      payload = registered_class::encode_payload(r.dxf_name, r.cpp_class_name, r.properties, r.payload);
    }
  }
  HeldProxyBits data = held_proxy_bits(payload), tail = held_proxy_bits(text);
  b.data = std::move(data.bytes);
  b.data_bits = data.bits;
  b.text = std::move(tail.bytes);
  b.text_bits = tail.bits;
  for (const ProxyObjectReference& id : ids) b.references.emplace_back(proxy_handle_code(id.kind), id.handle);
  b.references = proxy_references(std::move(b.references));
  const std::uint16_t type = own_class ? *own_class : static_cast<std::uint16_t>(kProxyEntity);
  Record r = begin(type, handle, &c.extras().extended_data);
  entity_begin(r, c, type, handle, l);
  entity_handles(r, c, l);
  BitWriter& text_stream = r.text ? *r.text : r.data;
  if (own_class) {
    write_proxy_tail(r.data, text_stream, r.handles, v_, b);
  } else {
    write_proxy_body(r.data, text_stream, r.handles, v_, b);
  }
  finish(r);
}

}  // namespace dwgforge::io::dwg::dwg_out
