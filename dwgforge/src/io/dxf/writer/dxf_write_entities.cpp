// Entities: the common groups and heads, vertices and sequence ends, and each entity
// by family.
#include "io/dxf/writer/record_writer.h"

namespace dwgforge::io::dxf::dxf_out {


// Gives a sub-record such as a vertex or sequence end its handle. The stored one is kept only if
// it is not null, belongs to no entity or listed object, and was not handed out here before. The
// insert comes last because it both tests and claims the handle: of two vertices stored with the
// same handle, the first keeps it and the second gets a fresh one.
Handle Writer::sub(Handle h) {
  if (h == kNoHandle || doc.entity(h) != nullptr || object_handles.count(h) != 0 || !sub_handles.insert(h).second)
    return fresh();
  return h;
}

// Looks the name up in the drawing's line type table. A missing record gives kNoHandle, so a
// caller must be ready for a null handle.
Handle Writer::line_type_handle(std::string_view name) const {
  const auto* record = doc.line_types.get(name);
  return record != nullptr ? record->handle : kNoHandle;
}

// The leader's own line type wins unless it is absent or null, or unless it is ByBlock and the
// caller asked to skip that. Everything else falls back to ByLayer, which is itself kNoHandle when
// the table has no such record. A drawing without ByBlock cannot cause a false match, because the
// own handle is already known not to be null here.
Handle Writer::leader_line_type(const std::optional<Handle>& own, bool skip_by_block) const {
  if (own && *own != kNoHandle && !(skip_by_block && *own == line_type_handle("ByBlock"))) return *own;
  return line_type_handle("ByLayer");
}

// Group 1001 opens each application's record and its values follow in stored order. That order
// carries meaning, since control strings bracket the values between them. Extended data closes a
// DXF record, so callers write it after the record's own groups and before any following vertex or
// attribute record.
void Writer::write_extended_data(const ExtendedData& data) {
  for (const ExtendedDataRecord& rec : data.records) {
    out.text(1001, rec.application_name);
    for (const ExtendedDataValue& v : rec.values) {
      switch (v.kind) {
        case ExtendedDataKind::String: out.text(1000, v.text); break;
        case ExtendedDataKind::ControlString: out.text(1002, v.text); break;
        case ExtendedDataKind::LayerName: out.text(1003, v.text); break;
        // One value is one pair, however long: split, it would read back as several.
        case ExtendedDataKind::BinaryData: out.bytes(1004, v.bytes, SIZE_MAX); break;
        case ExtendedDataKind::Handle: out.handle(1005, v.handle); break;
        case ExtendedDataKind::Point3D: out.point(1010, v.point); break;
        case ExtendedDataKind::Position3D: out.point(1011, v.point); break;
        case ExtendedDataKind::Displacement3D: out.point(1012, v.point); break;
        case ExtendedDataKind::Direction3D: out.point(1013, v.point); break;
        case ExtendedDataKind::Real: out.real(1040, v.real); break;
        case ExtendedDataKind::Distance: out.real(1041, v.real); break;
        case ExtendedDataKind::ScaleFactor: out.real(1042, v.real); break;
        case ExtendedDataKind::Integer16: out.i16(1070, v.integer); break;
        case ExtendedDataKind::Integer32: out.i32(1071, v.integer); break;
      }
    }
  }
}

// Builds the extended data of a lofted surface on a copy, leaving the stored data alone. The old
// reference record is removed first, so the list follows the surface's present curves and is not
// written beside a stale one. When the surface names no curves, the result has no new record.
ExtendedData Writer::loft_references(const Surface& s, const ExtendedData& stored) const {
  ExtendedData data = stored;
  auto& records = data.records;
  const auto old = std::find_if(records.begin(), records.end(), [](const ExtendedDataRecord& r) {
    return r.application_name == kLoftReferencesApplication;
  });
  if (old != records.end()) records.erase(old);
  if (!names_loft_curves(s)) return data;
  // std::get throws when the surface holds another kind of data, so this line relies on lofted
  // data being present. The call in body_or_class_entity is made only after that check.
  const auto& d = std::get<LoftedSurfaceData>(s.surface_data);
  using V = ExtendedDataValue;
  // A leading 1 and three counts come before one flat run of handles, and only the counts tell
  // where each group ends. Two cross sections, one guide curve and no path give 1, 2, 1, 0 and
  // then three handles: sections first, then the guide.
  ExtendedDataRecord r{kLoftReferencesApplication,
                       {V::int16(1), V::int32(static_cast<std::int32_t>(d.cross_sections.size())),
                        V::int32(static_cast<std::int32_t>(d.guide_curves.size())), V::int32(d.path_curve ? 1 : 0)}};
  for (Handle x : d.cross_sections) r.values.push_back(V::of_handle(x));
  for (Handle x : d.guide_curves) r.values.push_back(V::of_handle(x));
  if (d.path_curve) r.values.push_back(V::of_handle(*d.path_curve));
  records.push_back(std::move(r));
  return data;
}

// Writes the reactors and the extension dictionary as two bracketed 102 groups. The flag
// dictionary_first only swaps their order; entity_head asks for the dictionary first and for known
// handles only.
void Writer::groups(const std::vector<Handle>& reactors, std::optional<Handle> xdict, bool only_known,
                    bool dictionary_first) {
  // Filtered, only the reactors and the dictionary that the file holds: a reference to
  // a record that is not written would name nothing.
  auto kept = [&](Handle h) { return only_known ? known(h) : true; };
  auto reactor_group = [&] {
    // Tested before the opening bracket goes out, so a list whose reactors are all filtered away,
    // or an empty list, leaves no empty group in the file.
    if (!std::any_of(reactors.begin(), reactors.end(), kept)) return;
    out.text(102, "{ACAD_REACTORS");
    for (Handle h : reactors) {
      if (kept(h)) out.handle(330, h);
    }
    out.text(102, "}");
  };
  auto dictionary_group = [&] {
    // An absent dictionary, a null handle and a filtered one are all treated alike: the whole
    // group is left out, brackets included.
    if (!xdict || *xdict == kNoHandle || !kept(*xdict)) return;
    out.text(102, "{ACAD_XDICTIONARY");
    out.handle(360, *xdict);
    out.text(102, "}");
  };
  if (dictionary_first) dictionary_group();
  reactor_group();
  if (!dictionary_first) dictionary_group();
}

// Returns a copy, empty when the drawing lists no reactors for the handle, so callers need no
// separate test for a missing entry.
std::vector<Handle> Writer::reactors_of(Handle h) const {
  auto it = doc.reactors.find(h);
  return it == doc.reactors.end() ? std::vector<Handle>{} : it->second;
}

// Writes the extended data stored for a record, with the given fields merged into it. The stored
// data is copied before merging, so writing never changes the document. Without fields the stored
// data goes out directly, and with neither there is no output.
void Writer::record_xdata(Handle h, const std::vector<ExtendedDataRecord>& fields, std::size_t leading) {
  auto it = doc.extended_data.find(h);
  if (fields.empty()) {
    if (it != doc.extended_data.end()) write_extended_data(it->second);
    return;
  }
  ExtendedData data = it != doc.extended_data.end() ? it->second : ExtendedData{};
  for (const ExtendedDataRecord& f : fields) xdata::merge_record(data.records, f);
  // Each merged record sits at the end now, in the fields' order: the leading ones move
  // to the front.
  leading = std::min(leading, fields.size());
  // The limit set above keeps the rotation inside the list when a caller asks for more leading
  // records than there are fields.
  if (leading != 0) {
    const auto from = data.records.end() - static_cast<std::ptrdiff_t>(fields.size());
    // With stored records A, B and fields X, Y, merging leaves A, B, X, Y. For one leading record,
    // from points at X and the rotation gives X, A, B, Y. This relies on every field having left
    // exactly one record at the end of the list.
    std::rotate(data.records.begin(), from, from + static_cast<std::ptrdiff_t>(leading));
  }
  write_extended_data(data);
}

// A colour by layer is the default and writes nothing. A true colour writes its nearest index
// first and then the full value, under 421 when the index code is 63 and under 420 otherwise.
void Writer::color(const Color& c, std::int32_t aci_code) {
  if (c.kind == ColorKind::ByLayer) return;
  out.i16(aci_code, c.to_aci());
  if (c.kind == ColorKind::Rgb) out.i32(aci_code == 63 ? 421 : 420, c.true_color_value());
}

// A polyface face's own colour: by layer 256, none 257, by block 0, an index,
// or a true colour as 420 alone (its nearest index before R2004, which has no 420).
void Writer::face_color(const Color& c) {
  // A true colour returns early so that no index 62 is written beside it; other kinds of colour,
  // and older versions, reach the index below.
  if (c.kind == ColorKind::Rgb && at_least(version, DwgVersion::AC1018)) {
    out.i32(420, c.true_color_value());
    return;
  }
  out.i16(62, c.to_aci());
}

Handle Writer::written_owner(Handle owner) const {
  // An owner the file does not hold would name nothing: the entity goes to the model
  // space. Handles given out while writing are the writer's own and always held.
  if (owner == kNoHandle || known_handles.empty() || known_handles.count(owner) != 0) return owner;
  // Handles from fresh_from upward are accepted even though known_handles need not list them. With
  // no model space to fall back on, the owner is written unchanged.
  if (owner >= fresh_from || model == kNoHandle) return owner;
  return model;
}

// Writes the start that entities share, up to but not including their own subclass marker. The
// order is fixed: handle, owner and bracketed groups come before the AcDbEntity marker, and the
// common properties after it. Properties at their default are mostly left out, so a caller can go
// straight on with its own 100 group.
void Writer::entity_head(std::string_view type, const EntityCommon& c, Handle handle, Handle owner) {
  out.text(0, type);
  out.handle(5, handle);
  out.handle(330, written_owner(owner));
  groups(c.reactors, c.xdictionary_handle, true, true);
  out.text(100, "AcDbEntity");
  // Paper space can be known from the section being written, from the owner, or from the entity's
  // own mode. The test that paper is not null keeps an entity with a null owner from matching a
  // drawing that has no paper space.
  if (in_paper_space || (owner == paper && paper != kNoHandle) || c.entity_mode == std::optional<std::uint8_t>(1))
    out.i16(67, 1);
  // An entity without a layer name goes on layer "0", since this group is always written.
  out.text(8, c.layer.empty() ? std::string_view("0") : std::string_view(c.layer));
  // The entity's own drawing for readers that do not know its kind: its size
  // (64-bit from R2010), also when it is empty, then the bytes in chunks.
  if (const auto& graphic = c.extras().graphic_data) {
    // The size must match the bytes that follow. Only its group code and width depend on the
    // version; the data itself is the same in both cases.
    if (at_least(version, DwgVersion::AC1024)) {
      out.i64(160, static_cast<std::int64_t>(graphic->size()));
    } else {
      out.i32(92, static_cast<std::int64_t>(graphic->size()));
    }
    if (!graphic->empty()) out.bytes(310, *graphic);
  }
  if (!c.linetype.empty() && c.linetype != "ByLayer") out.text(6, c.linetype);
  // True colour from R2004; an older file has the nearest palette index only.
  if (c.color.kind != ColorKind::ByLayer) out.i16(62, c.color.to_aci());
  if (c.color.kind == ColorKind::Rgb && at_least(version, DwgVersion::AC1018)) out.i32(420, c.color.true_color_value());
  if (c.extras().color_name && at_least(version, DwgVersion::AC1018)) out.text(430, *c.extras().color_name);
  // A scale within 1e-12 of 1.0 counts as the default, so rounding noise from an earlier
  // conversion does not add a group to the entity.
  if (std::abs(c.linetype_scale - 1.0) > 1e-12) out.real(48, c.linetype_scale);
  if (c.line_weight.kind != LineWeightKind::ByLayer && at_least(version, DwgVersion::AC1015))
    out.i16(370, line_weight_value(c.line_weight));
  if (c.invisible) out.i16(60, 1);
  if (c.transparency.kind != TransparencyKind::ByLayer && at_least(version, DwgVersion::AC1018)) {
    // The top byte tells the kind, 1 for by block and 2 for an explicit value, and the low byte
    // holds opacity, the reverse of the stored transparency. A value of 0 gives 0x020000FF, fully
    // opaque, and 127 gives 0x02000080. The value has to lie in 0 to 255, or the subtraction would
    // spill into the upper bytes.
    const std::uint32_t v = c.transparency.kind == TransparencyKind::ByBlock
                                ? 0x01000000u
                                : 0x02000000u | static_cast<std::uint32_t>(255 - c.transparency.value);
    out.i32(440, static_cast<std::int32_t>(v));
  }
  if (at_least(version, DwgVersion::AC1024)) {
    const EntityExtras& extras = c.extras();
    // The full, face and edge styles share one group code and go out in that order. Each is
    // written only if the file holds it, so no entity points at a missing style.
    for (const auto& style :
         {extras.full_visual_style_handle, extras.face_visual_style_handle, extras.edge_visual_style_handle}) {
      if (style && known(*style)) out.handle(348, *style);
    }
  }
}

// The default extrusion direction, the positive Z axis, is left out. Entities that must state
// their normal in any case write group 210 themselves instead of calling this.
void Writer::normal(const Vector3& n) {
  if (!same_vector(n, Vector3{0, 0, 1})) out.point(210, n);
}

// Writes the body of a single-line text. Angles are kept in radians and written in degrees, and
// values at their default are skipped.
void Writer::text_like(const Text& e) {
  out.text(100, "AcDbText");
  if (e.thickness != 0) out.real(39, e.thickness);
  out.point(10, e.insertion_point);
  out.real(40, e.height);
  out.text(1, e.value);
  if (e.rotation != 0) out.real(50, e.rotation * kToDegrees);
  if (e.width_factor != 1.0) out.real(41, e.width_factor);
  if (e.oblique_angle != 0) out.real(51, e.oblique_angle * kToDegrees);
  out.text(7, e.style);
  if (e.generation_flags != 0) out.i16(71, e.generation_flags);
  out.i16(72, static_cast<int>(e.horizontal_alignment));
  if (e.alignment_point) out.point(11, *e.alignment_point);
  normal(e.normal);
  // The marker is repeated on purpose: in this record the vertical alignment stands in a second
  // AcDbText section, apart from the horizontal one above.
  out.text(100, "AcDbText");
  out.i16(73, static_cast<int>(e.vertical_alignment));
}

// Packs the flags into one number by adding their bits: a constant, preset attribute gives 2 + 8 =
// 10. The same value serves both the attribute and its definition.
int Writer::attribute_flags(const AttributeFlags& f) {
  return (f.invisible ? 1 : 0) | (f.constant ? 2 : 0) | (f.verify ? 4 : 0) | (f.preset ? 8 : 0) |
         (f.locked_position ? 16 : 0) | (f.annotative ? 128 : 0);
}

// Turns line breaks into the MText paragraph code \P. CR, LF and the pair CR LF each count as one
// break. Text without breaks is returned as it is after a single scan.
std::string with_paragraph_breaks(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  // A lone break grows from one byte to two, so the spare 8 bytes cover eight of them. More breaks
  // only cause a reallocation.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\\P";
      // Steps over the LF of a CR LF pair, which would otherwise give a second, empty paragraph.
      // CR LF followed by another LF still gives two breaks, as it should.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Breaks are replaced before the text is cut, since a replacement can lengthen it and a raw line
// break inside a value would end the DXF line early.
void Writer::text_chunks(std::string_view text) { chunked_text(with_paragraph_breaks(text), 3); }

// Writes a multi-line text inside another record, opened by group 101 in place of a subclass
// marker. The group codes repeat ones the host record has already used, so the marker must come
// first and nothing of the host's own body may follow.
void Writer::embedded_mtext_body(const MText& m) {
  out.text(101, "Embedded Object");
  out.point(10, m.insertion_point);
  out.real(40, m.height);
  out.real(41, m.rectangle_width);
  out.real(46, m.rectangle_height.value_or(0.0));
  out.i16(71, static_cast<int>(m.attachment_point));
  out.i16(72, static_cast<int>(m.drawing_direction));
  text_chunks(m.value);
  out.text(7, m.style);
  normal(m.normal);
  if (m.rotation != 0) {
    // The stored direction when it says the same angle, else the one the angle gives.
    const bool stored = m.dwg_x_direction && std::atan2(m.dwg_x_direction->y, m.dwg_x_direction->x) == m.rotation;
    // The stored vector is used only on an exact match of the angle, which keeps its length and
    // digits unchanged. For a quarter turn stored as (0, 2, 0) that vector goes out again, while
    // cosine and sine would give a tiny nonzero x and a y of 1.
    out.point(11, stored ? *m.dwg_x_direction : Vector3{std::cos(m.rotation), std::sin(m.rotation), 0.0});
  }
  // The extents are written only when they are above zero; a text without measured extents leaves
  // both groups out.
  if (m.extents_width > 0) out.real(42, m.extents_width);
  if (m.extents_height > 0) out.real(43, m.extents_height);
  if (m.rotation != 0) out.real(50, m.rotation * kToDegrees);
  out.i16(73, static_cast<int>(m.line_spacing_style));
  out.real(44, m.line_spacing_factor);
}

// The attribute's own extended data ends the record, after the embedded text of a
// multi-line one; the entity writer adds none after it.
void Writer::attrib(const AttributeEntity& a, Handle owner) {
  // An attribute without a stored handle gets a fresh one. The owner passed in is the insert's
  // handle when the attribute belongs to an insert.
  const Handle h = a.common.handle != kNoHandle ? a.common.handle : fresh();
  entity_head("ATTRIB", a.common, h, owner);
  attribute_text(a, a.value);
  out.text(100, "AcDbAttribute");
  if (at_least(version, DwgVersion::AC1027)) out.u8(280, 0);  // the record's version
  out.text(2, a.tag);
  out.i16(70, attribute_flags(a.flags));
  out.i16(73, a.field_length);
  out.i16(74, static_cast<int>(a.vertical_alignment));
  // Group 280 can occur twice in this section, and position tells the two apart: the record's
  // version first, then the position lock. In versions from AC1021 up to but not including AC1027
  // the lock is the only one.
  if (at_least(version, DwgVersion::AC1021)) out.u8(280, a.lock_position ? 1 : 0);
  if (multiline_attribute(a)) embedded_attribute_text(2, a, a.value);
  write_extended_data(a.common.extras().extended_data);
}

// Closes a run of vertices or attributes. A missing, null or already used handle is replaced by
// sub, and the layer comes from the entity that owns the run.
void Writer::seqend(const EntityCommon& c, std::optional<Handle> handle, Handle owner) {
  out.text(0, "SEQEND");
  out.handle(5, sub(handle.value_or(kNoHandle)));
  out.handle(330, owner);
  out.text(100, "AcDbEntity");
  if (in_paper_space) out.i16(67, 1);
  out.text(8, c.layer.empty() ? std::string_view("0") : std::string_view(c.layer));
}

// Writes the start of a vertex record, up to its specific subclass marker, after which the caller
// adds location and flags. The colour pointer may be null, in which case no colour is written. A
// true colour goes out as its nearest index only.
void Writer::vertex_head(std::string_view layer, Handle h, Handle owner, std::string_view subclass,
                         const Color* colour) {
  out.text(0, "VERTEX");
  out.handle(5, sub(h));
  out.handle(330, owner);
  out.text(100, "AcDbEntity");
  if (owner == paper && paper != kNoHandle) out.i16(67, 1);
  out.text(8, layer.empty() ? std::string_view("0") : layer);
  if (colour && colour->kind != ColorKind::ByLayer) out.i16(62, colour->to_aci());
  out.text(100, "AcDbVertex");
  out.text(100, subclass);
}

// Every vertex gives its widths and bulge, also at 0.
void Writer::lwpolyline(const LwPolyline& e, const EntityCommon& c, Handle h, Handle owner) {
  entity_head("LWPOLYLINE", c, h, owner);
  out.text(100, "AcDbPolyline");
  // The count comes before the vertices and must equal the number of 10 groups below, because each
  // vertex starts at its own group 10.
  out.i32(90, static_cast<std::int64_t>(e.vertices.size()));
  // Bit 1 closes the polyline and bit 128 runs the line type pattern on through the vertices; a
  // closed one with both gives 129.
  out.i16(70, (e.is_closed ? 1 : 0) | (e.plinegen ? 128 : 0));
  out.real(38, e.elevation);
  if (e.thickness != 0) out.real(39, e.thickness);
  if (e.constant_width != 0) out.real(43, e.constant_width);
  for (const LwVertex& v : e.vertices) {
    out.point2(10, v.location);
    out.real(40, v.start_width);
    out.real(41, v.end_width);
    out.real(42, v.bulge);
    if (v.vertex_id != 0 && at_least(version, DwgVersion::AC1024)) out.i32(91, v.vertex_id);
  }
  normal(e.normal);
}

// Starts an old-style polyline, whose vertices are separate records. Callers add their remaining
// groups, then the extended data, then the vertices and finally the sequence end. Extended data
// written after the first vertex would belong to that vertex.
void Writer::polyline_head(const EntityCommon& c, Handle h, Handle owner, std::string_view subclass, double elevation,
                   int flags) {
  entity_head("POLYLINE", c, h, owner);
  out.text(100, subclass);
  // Group 66 announces that vertex records follow. The point after it is no location: only its z
  // is used, to carry the elevation.
  out.i16(66, 1);
  out.point(10, Vector3{0, 0, elevation});
  out.i16(70, flags);
}

bool Writer::entity(const Entity& entity, Handle owner) {
  const EntityCommon& c = entity.common();
  // The handle is settled once, before any family runs, because vertices, attributes and sequence
  // ends name it as their owner.
  const Handle h = c.handle != kNoHandle ? c.handle : fresh();
  // Each family writes the entities of its kinds and tells whether they went out.
  for (auto family : {&Writer::geometry_entity, &Writer::text_or_insert_entity, &Writer::polyline_or_curve_entity,
                      &Writer::annotation_entity, &Writer::placed_entity, &Writer::body_or_class_entity}) {
    // An empty result means the kind belongs to another family and the search goes on. A value of
    // false means the family knew the entity but did not write it, and that ends the search too.
    if (std::optional<bool> written = (this->*family)(entity, c, h, owner)) return *written;
  }
  return false;
}

// Handles the simple shapes, one branch per kind. The branches write only their own groups; the
// extended data follows once at the end, for whichever branch ran.
std::optional<bool> Writer::geometry_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  if (const auto* e = entity.get_if<Line>()) {
    entity_head("LINE", c, h, owner);
    out.text(100, "AcDbLine");
    out.point(10, e->start);
    out.point(11, e->end);
    if (e->thickness != 0) out.real(39, e->thickness);
    normal(e->normal);
  } else if (const auto* e = entity.get_if<Point>()) {
    entity_head("POINT", c, h, owner);
    out.text(100, "AcDbPoint");
    out.point(10, e->location);
    if (e->thickness != 0) out.real(39, e->thickness);
    normal(e->normal);
    if (e->x_axis_angle != 0) out.real(50, e->x_axis_angle);
  } else if (const auto* e = entity.get_if<Circle>()) {
    entity_head("CIRCLE", c, h, owner);
    out.text(100, "AcDbCircle");
    out.point(10, e->center);
    out.real(40, e->radius);
    if (e->thickness != 0) out.real(39, e->thickness);
    normal(e->normal);
  } else if (const auto* e = entity.get_if<Arc>()) {
    entity_head("ARC", c, h, owner);
    // An arc is written as a circle with an arc section added, so centre and radius stand under
    // the circle's marker and only the two angles under its own.
    out.text(100, "AcDbCircle");
    out.point(10, e->center);
    out.real(40, e->radius);
    if (e->thickness != 0) out.real(39, e->thickness);
    normal(e->normal);
    out.text(100, "AcDbArc");
    out.real(50, e->start_angle * kToDegrees);
    out.real(51, e->end_angle * kToDegrees);
  } else if (const auto* e = entity.get_if<Ellipse>()) {
    entity_head("ELLIPSE", c, h, owner);
    out.text(100, "AcDbEllipse");
    out.point(10, e->center);
    out.point(11, e->major_axis);
    out.real(40, e->minor_axis_ratio);
    normal(e->normal);
    // These are parameters along the ellipse, in radians in DXF too, so they are not converted to
    // degrees as the angles of an arc are.
    out.real(41, e->start_parameter);
    out.real(42, e->end_parameter);
  } else if (const auto* e = entity.get_if<XLine>()) {
    entity_head("XLINE", c, h, owner);
    out.text(100, "AcDbXline");
    out.point(10, e->base_point);
    out.point(11, e->direction);
  } else if (const auto* e = entity.get_if<Ray>()) {
    entity_head("RAY", c, h, owner);
    out.text(100, "AcDbRay");
    out.point(10, e->base_point);
    out.point(11, e->direction);
  } else if (const auto* e = entity.get_if<Solid>()) {
    // Solids and traces differ only in the record name; the subclass marker and the body are the
    // same for both.
    entity_head(e->is_trace ? "TRACE" : "SOLID", c, h, owner);
    out.text(100, "AcDbTrace");
    out.point(10, e->first_corner);
    out.point(11, e->second_corner);
    out.point(12, e->third_corner);
    out.point(13, e->fourth_corner);
    if (e->thickness != 0) out.real(39, e->thickness);
    normal(e->normal);
  } else if (const auto* e = entity.get_if<Face3D>()) {
    entity_head("3DFACE", c, h, owner);
    out.text(100, "AcDbFace");
    out.point(10, e->first_corner);
    out.point(11, e->second_corner);
    out.point(12, e->third_corner);
    out.point(13, e->fourth_corner);
    // Only the four edge bits are the face's.
    if (e->invisible_edges.bits != 0) out.i16(70, e->invisible_edges.bits & 15);
  } else if (const auto* e = entity.get_if<LwPolyline>()) {
    lwpolyline(*e, c, h, owner);
  } else {
    return std::nullopt;
  }
  write_extended_data(c.extras().extended_data);
  return true;
}

// Handles texts, attribute definitions, attributes and inserts. Attributes and inserts return
// early because they place their extended data themselves; the others share the write at the end.
std::optional<bool> Writer::text_or_insert_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  if (const auto* e = entity.get_if<Text>()) {
    entity_head("TEXT", c, h, owner);
    text_like(*e);
  } else if (const auto* e = entity.get_if<MText>()) {
    entity_head("MTEXT", c, h, owner);
    mtext_body(*e);
  } else if (const auto* e = entity.get_if<AttributeDefinition>()) {
    entity_head("ATTDEF", c, h, owner);
    // A definition has no value of its own, so its default value fills the text section that an
    // attribute fills with its actual value.
    attribute_text(*e, e->default_value);
    out.text(100, "AcDbAttributeDefinition");
    if (at_least(version, DwgVersion::AC1024)) out.u8(280, 0);  // the record's version
    out.text(3, e->prompt);
    out.text(2, e->tag);
    out.i16(70, attribute_flags(e->flags));
    out.i16(73, e->field_length);
    out.i16(74, static_cast<int>(e->vertical_alignment));
    if (at_least(version, DwgVersion::AC1021)) out.u8(280, e->lock_position ? 1 : 0);
    if (multiline_attribute(*e)) embedded_attribute_text(4, *e, e->default_value);
  } else if (const auto* e = entity.get_if<AttributeEntity>()) {
    // attrib ends with the extended data, so returning here keeps it from being written a second
    // time.
    attrib(*e, owner);
    return true;
  } else if (const auto* e = entity.get_if<Insert>()) {
    // A model-documentation view's reference names its view representation.
    entity_head(e->view_rep_handle ? "ACDBVIEWREPBLOCKREFERENCE" : "INSERT", c, h, owner);
    // An insert stored as an array stays one even at one row and one column. The row and column
    // groups below are still left out at 1, so such an insert differs only in its marker.
    const bool multiple = e->column_count > 1 || e->row_count > 1 || e->dwg_minsert;
    out.text(100, multiple ? "AcDbMInsertBlock" : "AcDbBlockReference");
    // Tells a reader to expect attribute records up to a sequence end, so it has to agree with the
    // loop and the closing record below.
    if (!e->attributes.empty()) out.i16(66, 1);
    out.text(2, e->block_name);
    out.point(10, e->insert_point);
    if (e->x_scale != 1.0) out.real(41, e->x_scale);
    if (e->y_scale != 1.0) out.real(42, e->y_scale);
    if (e->z_scale != 1.0) out.real(43, e->z_scale);
    if (e->rotation != 0) out.real(50, e->rotation * kToDegrees);
    if (e->column_count > 1) out.i16(70, e->column_count);
    if (e->row_count > 1) out.i16(71, e->row_count);
    if (e->column_spacing != 0) out.real(44, e->column_spacing);
    if (e->row_spacing != 0) out.real(45, e->row_spacing);
    normal(e->normal);
    if (e->view_rep_handle) {
      out.text(100, "AcDbViewRepBlockReference");
      out.handle(330, *e->view_rep_handle);
    }
    // Must come before the attributes: each of them starts a new record, and extended data after
    // them would no longer belong to the insert.
    write_extended_data(c.extras().extended_data);
    if (!e->attributes.empty()) {
      for (const AttributeEntity& a : e->attributes) attrib(a, h);
      // The closing record is new on every write: its stored handle is not reserved.
      seqend(c, std::nullopt, h);
    }
    return true;
  } else {
    return std::nullopt;
  }
  write_extended_data(c.extras().extended_data);
  return true;
}

// Handles polylines, meshes, splines and helices. Kinds with separate vertex records write their
// extended data before the vertices and return early; lightweight polylines, splines and helices
// are single records and reach the common write at the end.
std::optional<bool> Writer::polyline_or_curve_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  // A mesh's vertex or face on its own layer; one left on the default layer "0" (as a
  // vertex made without a layer is) goes on the polyline's.
  auto own_layer = [&](const EntityCommon& part) {
    const std::string_view own(part.layer);
    // On a polyline of layer "Walls", a vertex on "0" goes to "Walls" and one on "Doors" stays on
    // "Doors". If the polyline has no layer either, the result is "0".
    const std::string_view layer = !own.empty() && own != "0" ? own : std::string_view(c.layer);
    return layer.empty() ? std::string_view("0") : layer;
  };
  if (const auto* e = entity.get_if<Polyline>()) {
    // A polyline of no stated kind is a 3D polyline, closed as its flags say; its
    // vertices and end marker take new handles.
    polyline_head(c, h, owner, "AcDb3dPolyline", 0.0, (e->flags.bits & 1) | 8);
    write_extended_data(c.extras().extended_data);
    for (const Vertex3D& v : e->vertices) {
      vertex_head(c.layer, kNoHandle, h, "AcDb3dPolylineVertex", &c.color);
      out.point(10, v.location);
      // Bit 32 marks the vertex as one of a 3D polyline, matching bit 8 in the flags of the
      // polyline itself.
      out.i16(70, 32);
    }
    seqend(c, std::nullopt, h);
    return true;
  }
  if (const auto* e = entity.get_if<Polyline2D>(); e != nullptr && written_as_lightweight(*e, version)) {
    // A vertex without widths of its own takes the polyline's.
    LwPolyline lw;
    // Only the closed bit and the line type bit have a place in the lightweight form, so the other
    // flag bits are not carried over.
    lw.is_closed = (e->flags.bits & 1) != 0;
    lw.plinegen = (e->flags.bits & 128) != 0;
    lw.elevation = e->elevation;
    lw.thickness = e->thickness;
    lw.normal = e->normal;
    // A zero width counts as not set: with a polyline start width of 0.5, a vertex of 0 gets 0.5
    // and one of 0.2 keeps 0.2. The z of each location is dropped, since the elevation holds it
    // for the whole polyline.
    for (const Vertex2D& v : e->vertices)
      lw.vertices.push_back({{v.location.x, v.location.y}, v.bulge, v.start_width != 0 ? v.start_width : e->start_width,
                             v.end_width != 0 ? v.end_width : e->end_width, v.id});
    // Only the head and the body are written here; the extended data follows at the end of the
    // method.
    lwpolyline(lw, c, h, owner);
  } else if (const auto* e = entity.get_if<Polyline2D>()) {
    // The mask clears bits 8, 16 and 64, which mark a 3D polyline, a polygon mesh and a polyface
    // mesh. Left in, they would make readers take this for another kind. Flags of 137 (128 + 8 +
    // 1) go out as 129.
    polyline_head(c, h, owner, "AcDb2dPolyline", e->elevation, e->flags.bits & ~0x58);
    if (e->thickness != 0) out.real(39, e->thickness);
    if (e->start_width != 0) out.real(40, e->start_width);
    if (e->end_width != 0) out.real(41, e->end_width);
    if (e->smooth_surface != SmoothSurfaceType::None) out.i16(75, static_cast<int>(e->smooth_surface));
    normal(e->normal);
    write_extended_data(c.extras().extended_data);
    for (const Vertex2D& v : e->vertices) {
      // The stored vertex handle is passed on, so a vertex keeps its identity from one write to
      // the next unless the handle is taken.
      vertex_head(c.layer, v.handle, h, "AcDb2dVertex", &c.color);
      out.point(10, v.location);
      // A vertex that takes the polyline's widths is written without its own.
      if (v.start_width != e->start_width) out.real(40, v.start_width);
      if (v.end_width != e->end_width) out.real(41, v.end_width);
      if (v.bulge != 0) out.real(42, v.bulge);
      out.i16(70, v.flags.bits);
      out.real(50, v.curve_tangent * kToDegrees);
      if (v.id != 0 && at_least(version, DwgVersion::AC1024)) out.i32(91, v.id);
    }
    seqend(c, e->seqend_handle, h);
    return true;
  } else if (const auto* e = entity.get_if<Polyline3D>()) {
    // The flags are put together from separate fields, with bit 8 always set. A closed polyline
    // with a continuous line type gives 8 + 1 + 128 = 137.
    const int flags = 8 | (e->flags.closed ? 1 : 0) | (e->flags.spline_fit ? 4 : 0) |
                      (e->flags.mesh_closed_n ? 32 : 0) | (e->flags.linetype_continuous ? 128 : 0);
    polyline_head(c, h, owner, "AcDb3dPolyline", e->elevation, flags);
    if (e->smooth_type != SmoothSurfaceType::None) out.i16(75, static_cast<int>(e->smooth_type));
    normal(e->normal);
    write_extended_data(c.extras().extended_data);
    for (const Vertex3DPolyline& v : e->vertices) {
      // Only an empty vertex layer takes the polyline's here. Unlike in the meshes below, a vertex
      // on layer "0" stays there.
      vertex_head(v.layer.empty() ? std::string_view(c.layer) : std::string_view(v.layer), v.handle, h,
                  "AcDb3dPolylineVertex", &c.color);
      out.point(10, v.position);
      out.i16(70, v.flags | 32);
    }
    seqend(c, e->seqend_handle, h);
    return true;
  } else if (const auto* e = entity.get_if<PolyfaceMesh>()) {
    polyline_head(c, h, owner, "AcDbPolyFaceMesh", e->elevation, e->flags.bits | 64);
    // Vertices and faces are both VERTEX records, counted apart here. All the vertices go out
    // before the first face, because a face refers to them by their position in the list.
    out.i16(71, static_cast<std::int64_t>(e->vertices.size()));
    out.i16(72, static_cast<std::int64_t>(e->faces.size()));
    normal(e->normal);
    write_extended_data(c.extras().extended_data);
    for (const PolyfaceVertex& v : e->vertices) {
      vertex_head(own_layer(v.common), v.common.handle, h, "AcDbPolyFaceMeshVertex");
      out.point(10, v.location);
      // The two bits 128 and 64 together mark a vertex that holds a location; a face record is
      // given 128 without the 64.
      out.i16(70, v.flags.bits | 192);
    }
    for (const PolyfaceFace& f : e->faces) {
      // A face is written out by hand because it differs from what vertex_head gives: it has a
      // colour of its own, with the true colour rule of face_color, and its marker is
      // AcDbFaceRecord with no AcDbVertex before it.
      out.text(0, "VERTEX");
      out.handle(5, sub(f.common.handle));
      out.handle(330, h);
      out.text(100, "AcDbEntity");
      if (h == paper && paper != kNoHandle) out.i16(67, 1);
      out.text(8, own_layer(f.common));
      if (f.color) face_color(*f.color);
      out.text(100, "AcDbFaceRecord");
      out.point(10, Vector3{});
      out.i16(70, f.flags.bits | 128);
      out.i16(71, f.index1);
      out.i16(72, f.index2);
      out.i16(73, f.index3);
      // A triangle has 0 as its fourth index and leaves the group out.
      if (f.index4 != 0) out.i16(74, f.index4);
    }
    seqend(c, e->seqend_handle, h);
    return true;
  } else if (const auto* e = entity.get_if<PolygonMesh>()) {
    polyline_head(c, h, owner, "AcDbPolygonMesh", e->elevation, e->flags.bits | 16);
    // The vertex records carry no grid position, so these two sizes are what lets a reader arrange
    // them. The vertices must therefore stay in their stored order.
    out.i16(71, e->m_vertex_count);
    out.i16(72, e->n_vertex_count);
    out.i16(73, e->m_smooth_density);
    out.i16(74, e->n_smooth_density);
    out.i16(75, static_cast<int>(e->smooth_type));
    normal(e->normal);
    write_extended_data(c.extras().extended_data);
    for (const PolygonMeshVertex& v : e->vertices) {
      vertex_head(own_layer(v.common), v.common.handle, h, "AcDbPolygonMeshVertex", &c.color);
      out.point(10, v.location);
      out.i16(70, v.flags | 64);
    }
    seqend(c, e->seqend_handle, h);
    return true;
  } else if (const auto* e = entity.get_if<Spline>()) {
    entity_head("SPLINE", c, h, owner);
    spline_body(*e);
  } else if (const auto* e = entity.get_if<Helix>()) {
    // A helix is a helix in every version: written as its spline alone, a drawing
    // saved in an earlier version would come back with the axis, radius and turns lost.
    entity_head("HELIX", c, h, owner);
    // The spline section comes first and the helix section after it. Both use codes such as 40 and
    // 41, and only the subclass marker between them keeps their meanings apart.
    spline_body(e->spline);
    out.text(100, "AcDbHelix");
    out.i32(90, e->major_version);
    out.i32(91, e->maintenance_version);
    out.point(10, e->axis_base_point);
    out.point(11, e->start_point);
    out.point(12, e->axis_vector);
    out.real(40, e->radius);
    out.real(41, e->turns);
    out.real(42, e->turn_height);
    out.boolean(290, e->handedness);
    out.u8(280, static_cast<int>(e->constraint));
  } else {
    return std::nullopt;
  }
  write_extended_data(c.extras().extended_data);
  return true;
}

// Handles dimensions, hatches, leaders, multilines, shapes, viewports and images. All of them are
// single records, so one write of the extended data at the end serves every branch.
std::optional<bool> Writer::annotation_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  if (const auto* e = entity.get_if<Dimension>()) {
    dimension(*e, c, h, owner);
  } else if (const auto* e = entity.get_if<Hatch>()) {
    entity_head(e->is_mpolygon ? "MPOLYGON" : "HATCH", c, h, owner);
    hatch_body(*e);
  } else if (const auto* e = entity.get_if<Leader>()) {
    entity_head("LEADER", c, h, owner);
    out.text(100, "AcDbLeader");
    out.text(3, e->dimension_style);
    out.i16(71, e->arrow_enabled ? 1 : 0);
    out.i16(72, static_cast<int>(e->path_type));
    out.i16(73, static_cast<int>(e->creation_type));
    out.i16(74, static_cast<int>(e->hookline_direction));
    out.i16(75, e->hookline_enabled ? 1 : 0);
    out.real(40, e->text_height);
    out.real(41, e->text_width);
    // The count has to match the run of 10 groups that follows directly.
    out.i16(76, static_cast<std::int64_t>(e->vertices.size()));
    for (const Vector3& v : e->vertices) out.point(10, v);
    out.point(210, e->normal);
    out.point(211, e->horizontal_direction);
    out.point(212, e->block_offset);
    out.point(213, e->annotation_offset);
    // A leader without an annotation leaves the group out instead of writing a null handle.
    if (e->annotation_handle != kNoHandle) out.handle(340, e->annotation_handle);
    // The override is an index colour; a true colour has no such group.
    if (e->override_color.kind != ColorKind::Rgb) out.i16(77, e->override_color.to_aci());
  } else if (const auto* e = entity.get_if<MLine>()) {
    entity_head("MLINE", c, h, owner);
    out.text(100, "AcDbMline");
    out.text(2, e->style_name);
    // The style's handle is always written, as a null handle when it is not known; the name above
    // still tells the style.
    out.handle(340, e->style_handle.value_or(kNoHandle));
    out.real(40, e->scale_factor);
    out.i16(70, static_cast<int>(e->justification));
    // Bit 1 says that the multiline has vertices; the closed and cap bits are its own.
    out.i16(71, (e->flags.bits & 14) | (e->vertices.empty() ? 0 : 1));
    out.i16(72, static_cast<std::int64_t>(e->vertices.size()));
    // This is also the number of segments a reader expects at each vertex, as no count is written
    // per vertex. Every vertex must therefore hold that many segments.
    out.i16(73, static_cast<std::int64_t>(e->style_element_count));
    out.point(10, e->start_point);
    out.point(210, e->normal);
    for (const MLineVertex& v : e->vertices) {
      out.point(11, v.position);
      out.point(12, v.direction);
      out.point(13, v.miter);
      for (const MLineSegment& seg : v.segments) {
        // Each list is preceded by its own length, written also when it is 0, because the lists
        // differ in length from segment to segment and have no other end mark.
        out.i16(74, static_cast<std::int64_t>(seg.parameters.size()));
        for (double x : seg.parameters) out.real(41, x);
        out.i16(75, static_cast<std::int64_t>(seg.area_fill_parameters.size()));
        for (double x : seg.area_fill_parameters) out.real(42, x);
      }
    }
  } else if (const auto* e = entity.get_if<Shape>()) {
    entity_head("SHAPE", c, h, owner);
    out.text(100, "AcDbShape");
    // Values within 1e-10 of their default are left to it.
    constexpr double kNear = 1e-10;
    if (std::abs(e->thickness) > kNear) out.real(39, e->thickness);
    out.point(10, e->insertion_point);
    out.real(40, e->size);
    out.text(2, e->shape_name);
    if (std::abs(e->rotation) > kNear) out.real(50, e->rotation * kToDegrees);
    // Against 1.0 the bounds are compared, not the difference, which rounding widens.
    const auto off_one = [](double v) { return v < 1.0 - kNear || v > 1.0 + kNear; };
    if (off_one(e->relative_x_scale)) out.real(41, e->relative_x_scale);
    if (std::abs(e->oblique_angle) > kNear) out.real(51, e->oblique_angle * kToDegrees);
    // The normal is written whole as soon as one coordinate is off the default (0, 0, 1).
    if (std::abs(e->normal.x) > kNear || std::abs(e->normal.y) > kNear || off_one(e->normal.z))
      out.point(210, e->normal);
  } else if (const auto* e = entity.get_if<Viewport>()) {
    entity_head("VIEWPORT", c, h, owner);
    viewport_body(*e);
  } else if (const auto* e = entity.get_if<RasterImage>()) {
    entity_head("IMAGE", c, h, owner);
    // Images and wipeouts share one body. They store the clip differently, an image in a boundary
    // object and a wipeout in its own fields, so it is passed in piece by piece; the last argument
    // tells a wipeout from an image.
    raster_body(*e, e->clip_boundary.clip_mode, e->clip_boundary.clip_type, e->clip_boundary.vertices, false);
  } else if (const auto* e = entity.get_if<Wipeout>()) {
    entity_head("WIPEOUT", c, h, owner);
    raster_body(*e, e->clip_mode, e->clip_type, e->clip_boundary_vertices, true);
  } else {
    return std::nullopt;
  }
  write_extended_data(c.extras().extended_data);
  return true;
}

// Handles lights, meshes, underlays, view symbols and borders, OLE frames and tolerances. Several
// of these records reuse a group code for different values, so the order of the writes is part of
// the format and must not change.
std::optional<bool> Writer::placed_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  if (const auto* e = entity.get_if<Light>()) {
    entity_head("LIGHT", c, h, owner);
    out.text(100, "AcDbLight");
    out.i32(90, e->class_version);
    out.text(1, e->name);
    out.i16(70, e->light_type);
    out.boolean(290, e->status);
    // The colour number always goes out (256 for a light by layer), its true colour beside it.
    out.i16(63, e->light_color.to_aci());
    if (e->light_color.kind == ColorKind::Rgb) out.i32(421, e->light_color.true_color_value());
    out.boolean(291, e->plot_glyph);
    out.real(40, e->intensity);
    out.point(10, e->position);
    out.point(11, e->target);
    out.i16(72, e->attenuation_type);
    out.boolean(292, e->use_attenuation_limits);
    out.real(41, e->attenuation_start_limit);
    out.real(42, e->attenuation_end_limit);
    out.real(50, e->hotspot_angle * kToDegrees);
    out.real(51, e->falloff_angle * kToDegrees);
    out.boolean(293, e->cast_shadows);
    out.i16(73, e->shadow_type);
    out.i32(91, e->shadow_map_size);
    out.i16(280, e->shadow_map_softness);
    // The photometric part exists only in this mode. Group 295 then says whether its data follows:
    // without data it is false and nothing else is written.
    if (e->photometric_mode) {
      const LightPhotometricData* data = e->photometric_data.get();
      out.boolean(295, data != nullptr);
      if (data != nullptr) {
        // The codes from here on repeat ones used above, such as 290, 70 and 40. Only their place
        // after group 295 gives them their new meaning.
        out.boolean(290, data->has_web_file);
        out.text(300, data->web_file);
        out.i16(70, data->physical_intensity_method);
        out.real(40, data->physical_intensity);
        out.real(41, data->illuminance_distance);
        out.i16(71, data->lamp_color_type);
        out.real(42, data->lamp_color_temperature);
        out.i16(72, data->lamp_color_preset);
        out.point(43, data->web_rotation);
        out.i16(73, data->extended_light_shape);
        out.real(46, data->extended_light_length);
        out.real(47, data->extended_light_width);
        out.real(48, data->extended_light_radius);
        out.i16(74, data->web_file_type);
        out.i16(75, data->web_symmetry);
        out.i16(76, data->has_target_grip);
        out.real(49, data->web_flux);
        // Each angle gets a code of its own, counted up from 50: the first three go out under 50,
        // 51 and 52.
        for (std::size_t i = 0; i < data->web_angles.size(); ++i)
          out.real(50 + static_cast<std::int32_t>(i), data->web_angles[i]);
        out.i16(77, data->glyph_display_type);
      }
    }
  } else if (const auto* e = entity.get_if<Mesh>()) {
    entity_head("MESH", c, h, owner);
    out.text(100, "AcDbSubDMesh");
    out.i16(71, e->version);
    out.i16(72, e->blend_crease ? 1 : 0);
    out.i32(91, e->subdivision_level);
    out.i32(92, static_cast<std::int64_t>(e->vertices.size()));
    for (const Vector3& v : e->vertices) out.point(10, v);
    std::int64_t entries = 0;
    // The total counts list entries, not faces: each face adds one for its length and one for each
    // of its indices. A quad and a triangle give 5 + 4 = 9.
    for (const MeshFace& f : e->faces) entries += 1 + static_cast<std::int64_t>(f.vertices.size());
    out.i32(93, entries);
    for (const MeshFace& f : e->faces) {
      // Lengths and indices share code 90, so a reader can find the next face only by counting off
      // the length given here.
      out.i32(90, static_cast<std::int64_t>(f.vertices.size()));
      for (std::uint64_t v : f.vertices) out.i32(90, static_cast<std::int64_t>(v));
    }
    out.i32(94, static_cast<std::int64_t>(e->edges.size()));
    for (const MeshEdge& edge : e->edges) {
      out.i32(90, static_cast<std::int64_t>(edge.start));
      out.i32(90, static_cast<std::int64_t>(edge.end));
    }
    // There is one crease for each edge, in the order of the edges, so the edge count is repeated.
    // An edge without a crease writes 0 to keep the two lists in step.
    out.i32(95, static_cast<std::int64_t>(e->edges.size()));
    for (const MeshEdge& edge : e->edges) out.real(140, edge.crease.value_or(0.0));
    out.i32(90, 0);
  } else if (const auto* e = entity.get_if<Underlay>()) {
    // Any type other than DWF and DGN is written as a PDF underlay. The definition named below
    // should be of the same type.
    entity_head(e->underlay_type == UnderlayType::Dwf   ? "DWFUNDERLAY"
                : e->underlay_type == UnderlayType::Dgn ? "DGNUNDERLAY"
                                                        : "PDFUNDERLAY",
                c, h, owner);
    out.text(100, "AcDbUnderlayReference");
    out.handle(340, e->definition_handle);
    out.point(10, e->insertion_point);
    out.real(41, e->x_scale);
    out.real(42, e->y_scale);
    out.real(43, e->z_scale);
    out.real(50, e->rotation * kToDegrees);
    out.point(210, e->normal);
    // Bit 16 of the flags is the inverted clip, which the model keeps on its own.
    out.u8(280, (e->flags.bits & ~16u & 0xFFu) | (e->clip_inverted ? 16u : 0u));
    // The flags above are cut to one byte and their bit 16 is replaced by the separate clip field:
    // flags of 18 with the clip not inverted go out as 2.
    out.u8(281, e->contrast);
    out.u8(282, e->fade);
    for (const Vector2& v : e->clip_boundary_vertices) out.point2(11, v);
  } else if (const auto* e = entity.get_if<SectionSymbol>()) {
    entity_head("SECTIONLINE", c, h, owner);
    out.text(100, "AcDbViewSymbol");
    // Groups 70 and 90 occur several times in this record with different meanings, told apart by
    // order and by the marker between the two sections.
    out.integer(70, e->view_symbol_version);
    out.handle(340, e->style_handle);
    out.real(40, e->symbol_scale);
    out.handle(330, e->view_rep_handle);
    out.integer(70, e->raw_view_symbol_70);
    out.text(100, "AcDbSectionSymbol");
    out.integer(70, e->version);
    // These numbers go out as they are stored and are not worked out from the list of points. Code
    // that adds or removes points has to bring them up to date itself.
    out.integer(90, e->raw_point_count_90);
    out.integer(90, e->raw_flags_90);
    out.integer(90, e->raw_point_record_count);
    for (const SectionSymbolPoint& p : e->points) {
      out.point(10, p.point);
      out.real(40, p.bulge);
      out.text(1, p.label);
      out.point(11, p.label_offset);
      out.i16(280, p.raw_flag_280);
    }
  } else if (const auto* e = entity.get_if<ViewBorder>()) {
    entity_head("DRAWINGVIEW", c, h, owner);
    out.text(100, "AcDbViewBorder");
    out.integer(70, e->version);
    // The two corners share code 10, and the scale, rotation and both centre coordinates share
    // code 40. Readers take them by position, minimum before maximum.
    out.point2(10, e->min);
    out.point2(10, e->max);
    out.handle(330, e->active_viewport);
    out.real(40, e->scale);
    out.real(40, e->rotation_angle);
    out.real(40, e->center.x);
    out.real(40, e->center.y);
    out.handle(340, e->scale_handle);
  } else if (const auto* e = entity.get_if<Ole2Frame>()) {
    entity_head("OLE2FRAME", c, h, owner);
    out.text(100, "AcDbOle2Frame");
    out.i16(70, e->version);
    if (!e->source_application.empty()) out.text(3, e->source_application);
    out.point(10, e->upper_left_corner);
    out.point(11, e->lower_right_corner);
    out.i16(71, static_cast<std::int16_t>(e->ole_object_type));
    out.i16(72, e->is_paper_space ? 1 : 0);
    out.i16(73, e->lock_aspect);
    // The bytes are fetched once, so the length in group 90 and the data in 310 come from the same
    // copy. An empty object writes neither.
    const std::vector<std::uint8_t> data = e->object_data();
    if (!data.empty()) {
      out.i32(90, static_cast<std::int64_t>(data.size()));
      out.bytes(310, data);
    }
    // Ends the object's groups, also when there was no data to write.
    out.text(1, "OLE");
  } else if (const auto* e = entity.get_if<Tolerance>()) {
    entity_head("TOLERANCE", c, h, owner);
    out.text(100, "AcDbFcf");
    // A tolerance must name a dimension style, so an empty name becomes "Standard".
    out.text(3, e->dimension_style_name.empty() ? std::string_view("Standard") : std::string_view(e->dimension_style_name));
    out.point(10, e->insertion_point);
    out.point(210, e->normal);
    out.point(11, e->direction);
    out.text(1, e->text);
  } else {
    return std::nullopt;
  }
  write_extended_data(c.extras().extended_data);
  return true;
}

// The last family: what it does not know returns false, not an empty result. The order of the
// tests counts. Proxies and registered classes go first, then the other extended entities, whose
// test is itself the call that writes them, which is why that branch is empty. Such a writer must
// decline before it writes anything, or half a record would stay in the file.
std::optional<bool> Writer::body_or_class_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
  if (const auto* e = entity.get_if<Solid3D>()) {
    entity_head("3DSOLID", c, h, owner);
    modeler_body(*e, h);
    if (at_least(version, DwgVersion::AC1021)) {
      out.text(100, "AcDb3dSolid");
      // The history handle is written even when there is none, as a null handle, because its
      // section is always present from this version on.
      out.handle(350, e->history_handle.value_or(kNoHandle));
    }
  } else if (const auto* e = entity.get_if<Boxed<Surface>>()) {
    entity_head(surface_class_name((*e)->kind), c, h, owner);
    surface(**e, h);
    // A lofted surface needs its curve references rebuilt, so its extended data is written here.
    // The early return keeps the stored data from following at the end as well.
    if (std::holds_alternative<LoftedSurfaceData>((*e)->surface_data)) {
      write_extended_data(loft_references(**e, c.extras().extended_data));
      return true;
    }
  } else if (const auto* e = entity.get_if<Region>()) {
    entity_head("REGION", c, h, owner);
    modeler_body(*e, h);
  } else if (const auto* e = entity.get_if<Body>()) {
    entity_head("BODY", c, h, owner);
    modeler_body(*e, h);
  } else if (const auto* e = entity.get_if<MultiLeader>()) {
    entity_head("MULTILEADER", c, h, owner);
    multileader(*e);
  } else if (const auto* e = entity.get_if<Table>()) {
    // An empty table in place of the drawing's would be wrong: it is named as skipped.
    if (has_no_dxf_body(entity)) return false;
    entity_head("ACAD_TABLE", c, h, owner);
    acad_table(*e);
  } else if (const auto* x = entity.get_if<ExtendedEntity>();
             x != nullptr && (x->kind() == ExtendedKind::Proxy || x->kind() == ExtendedKind::RegisteredClass)) {
    proxy_entity(*x, c, h, owner);
  } else if (const auto* x = entity.get_if<ExtendedEntity>(); x != nullptr && extended_entity(*x, c, h, owner)) {
  } else if (const auto* e = entity.get_if<UnknownEntity>(); e != nullptr && !e->raw_dxf_codes && e->proxy_form) {
    // Reached only when there are no raw groups to give back but a proxy form exists. Raw groups,
    // when present, take precedence.
    unknown_as_proxy(*e, c, h, owner);
  } else if (const auto* e = entity.get_if<UnknownEntity>()) {
    // A bare head would be a record other readers cannot load.
    if (has_no_dxf_body(entity)) return false;
    entity_head(e->dxf_name, c, h, owner);
    // A dimension whose raw groups have no subclass markers comes from the older layout, so its
    // groups go through a writer of their own and are not copied as they stand.
    if (e->raw_dxf_codes && e->dxf_name == "DIMENSION" && !has_subclass_markers(*e->raw_dxf_codes)) {
      r12_dimension(*e->raw_dxf_codes);
    } else if (e->raw_dxf_codes) {
      // Only the first such marker is dropped; a later one, should the raw groups hold it, is
      // copied like any other group.
      bool skip_entity_marker = true;
      for (const auto& [code, text] : *e->raw_dxf_codes) {
        // The head above already wrote the common subclass marker.
        if (skip_entity_marker && code == 100 && text == "AcDbEntity") {
          skip_entity_marker = false;
          continue;
        }
        // Code and text go out as they were kept, in the same order, since nothing is known here
        // about what they mean.
        out.raw(code, text);
      }
    }
  } else {
    return false;
  }
  // Reached by every branch that wrote its entity without returning early, proxies and unknown
  // entities included, so those writers must leave the extended data to this line.
  write_extended_data(c.extras().extended_data);
  return true;
}

}  // namespace dwgforge::io::dxf::dxf_out
