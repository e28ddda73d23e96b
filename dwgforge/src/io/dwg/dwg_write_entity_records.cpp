// Entity records: the common part and its handles, texts and attributes, hatches,
// viewports, multilines, modeler bodies and surfaces, and the raw copies of records
// read from a file of the same version.
#include "io/dwg/objects_writer.h"

#include "acis/own_sab.h"
#include "io/dwg/legacy_viewport.h"
#include "xdata/hatch_origin.h"

namespace dwgforge::io::dwg::dwg_out {
Handle ObjectsWriter::layer_handle(const std::string& name) const {
  auto it = layers_.find(ascii_upper(current_name(renamed_layers_, name)));
  return it != layers_.end() ? it->second : layer0_;
}
Handle ObjectsWriter::style_handle(const std::string& name) const {
  auto it = styles_.find(ascii_upper(current_name(renamed_styles_, name)));
  return it != styles_.end() ? it->second : standard_style_;
}
// The line type flags of an entity: 0 by layer, 1 by block, 2 continuous, 3 a handle.
// An entity that names one of the three by its record (a handle kept from its file)
// keeps the reference to that record.
Handle ObjectsWriter::ltype_handle(const EntityCommon& c, std::uint8_t& flags) const {
  const std::string name = ascii_upper(current_name(renamed_ltypes_, c.linetype));
  const bool by_record = c.linetype_handle && *c.linetype_handle != kNoHandle;
  auto special = [&](std::uint8_t own, const char* record) -> Handle {
    auto it = ltypes_.find(record);
    if (by_record && it != ltypes_.end() && it->second != kNoHandle) {
      flags = 3;
      return it->second;
    }
    flags = own;
    return 0;
  };
  if (name.empty() || name == "BYLAYER") return special(0, "BYLAYER");
  if (name == "BYBLOCK") return special(1, "BYBLOCK");
  if (name == "CONTINUOUS") return special(2, "CONTINUOUS");
  auto it = ltypes_.find(name);
  if (it == ltypes_.end() && c.linetype_handle && *c.linetype_handle != kNoHandle) {
    // A name the table no longer holds: the record the entity names by handle.
    for (const auto& e : doc_.line_types) {
      if (e.record.handle != *c.linetype_handle) continue;
      it = ltypes_.find(ascii_upper(e.record.name));
      break;
    }
  }
  if (it == ltypes_.end()) {
    flags = 0;
    return 0;
  }
  flags = 3;
  return it->second;
}

void ObjectsWriter::entity_begin(Record& r, const EntityCommon& c, std::uint16_t, Handle, const Links& l) {
  BitWriter& d = r.data;
  d.write_bit(c.extras().graphic_data.has_value());
  if (c.extras().graphic_data) {
    const std::vector<std::uint8_t>& g = *c.extras().graphic_data;
    if (v_ >= DwgVersion::AC1024) {
      d.write_bit_long_long(g.size());
    } else {
      d.write_raw_long(static_cast<std::uint32_t>(g.size()));
    }
    d.write_bytes(g.data(), g.size());
  }
  d.write_2bits(l.mode);
  const EntityLinks links = entity_links(c);
  d.write_bit_long(static_cast<std::int32_t>(links.reactors.size()));
  if (!r2000()) d.write_bit(links.xdictionary == kNoHandle);
  // Data-storage binary data: only the modeler kinds, never written in a chunk, set it.
  if (v_ >= DwgVersion::AC1027) d.write_bit(tl_chunk == nullptr && entity_ds_);
  if (tl_chunk == nullptr) entity_ds_ = false;
  if (r2000()) d.write_bit(links_implied(r.handle, l));
  d.write_en_color(c.color, c.transparency, links.book != kNoHandle);
  d.write_bit_double(c.linetype_scale);
  std::uint8_t lt = 0;
  ltype_handle(c, lt);
  d.write_2bits(lt);
  if (v_ >= DwgVersion::AC1021) {
    d.write_2bits(links.material != kNoHandle ? 3 : c.material_flags == 3 ? 0 : c.material_flags & 3);
    d.write_byte(c.shadow_flags);
  }
  d.write_2bits(links.plot_style != kNoHandle ? 3 : c.plotstyle_flags == 3 ? 0 : c.plotstyle_flags & 3);
  if (v_ >= DwgVersion::AC1024) {
    for (Handle h : links.visual_styles) d.write_bit(h != kNoHandle);
  }
  d.write_bit_short(c.invisible ? 1 : 0);
  d.write_byte(c.line_weight.to_dwg_index());
}

void ObjectsWriter::entity_handles(Record& r, const EntityCommon& c, const Links& l) {
  BitWriter& h = r.handles;
  const EntityLinks links = entity_links(c);
  if (l.mode == 0) h.write_handle(4, l.owner);
  for (Handle reactor : links.reactors) h.write_handle(4, reactor);
  if (r2000() || links.xdictionary != kNoHandle) h.write_handle(3, links.xdictionary);
  if (r2000() && !links_implied(r.handle, l)) {
    h.write_handle(4, l.prev);
    h.write_handle(4, l.next);
  }
  if (links.book != kNoHandle) h.write_handle(5, links.book);
  h.write_handle(5, layer_handle(c.layer));
  std::uint8_t lt = 0;
  const Handle ltype = ltype_handle(c, lt);
  if (lt == 3) h.write_handle(5, ltype);
  if (links.material != kNoHandle) h.write_handle(5, links.material);
  if (links.plot_style != kNoHandle) h.write_handle(5, links.plot_style);
  if (v_ >= DwgVersion::AC1024) {
    for (Handle vs : links.visual_styles) {
      if (vs != kNoHandle) h.write_handle(5, vs);
    }
  }
}

// The references of an entity's common data that name records this file holds; the
// others are left out (a reader would find nothing under them).
ObjectsWriter::EntityLinks ObjectsWriter::entity_links(const EntityCommon& c) const {
  EntityLinks out;
  for (Handle h : c.reactors) {
    if (will_be_written(h)) out.reactors.push_back(h);
  }
  if (c.xdictionary_handle && will_be_written(*c.xdictionary_handle)) out.xdictionary = *c.xdictionary_handle;
  out.book = book_color(c);
  const EntityExtras& extras = c.extras();
  if (v_ >= DwgVersion::AC1021 && c.material_flags == 3 && extras.material_handle &&
      will_be_written(*extras.material_handle)) {
    out.material = *extras.material_handle;
  }
  if (c.plotstyle_flags == 3 && extras.plotstyle_handle && will_be_written(*extras.plotstyle_handle)) {
    out.plot_style = *extras.plotstyle_handle;
  }
  const std::optional<Handle>* styles[3] = {&extras.full_visual_style_handle, &extras.face_visual_style_handle,
                                            &extras.edge_visual_style_handle};
  for (int i = 0; i < 3; ++i) {
    if (*styles[i] && will_be_written(**styles[i])) out.visual_styles[i] = **styles[i];
  }
  return out;
}

void write_text_data(BitWriter& d, const Vector3& ins, const std::optional<Vector3>& align, const Vector3& normal,
                     double thickness, double oblique, double rotation, double height, double width,
                     const std::string& value, std::uint16_t generation, int halign, int valign) {
  // An alignment point at the origin is left out like a missing one: a reader takes
  // (0, 0) for both.
  const bool aligned = align && !(align->x == 0.0 && align->y == 0.0 && align->z == 0.0);
  if (d.version() < DwgVersion::AC1015) {
    // R13 and R14 hold every field, the elevation first.
    d.write_bit_double(ins.z);
    d.write_raw_double(ins.x);
    d.write_raw_double(ins.y);
    d.write_raw_double(aligned ? align->x : 0.0);
    d.write_raw_double(aligned ? align->y : 0.0);
    d.write_extrusion(normal);
    d.write_thickness(thickness);
    d.write_bit_double(oblique);
    d.write_bit_double(rotation);
    d.write_bit_double(height);
    d.write_bit_double(width);
    d.write_text(value);
    d.write_bit_short(static_cast<std::int16_t>(generation));
    d.write_bit_short(static_cast<std::int16_t>(halign));
    d.write_bit_short(static_cast<std::int16_t>(valign));
    return;
  }
  std::uint8_t df = 0;
  if (ins.z == 0.0) df |= 0x01;
  if (!aligned) df |= 0x02;
  if (oblique == 0.0) df |= 0x04;
  if (rotation == 0.0) df |= 0x08;
  if (width == 1.0) df |= 0x10;
  if (generation == 0) df |= 0x20;
  if (halign == 0) df |= 0x40;
  if (valign == 0) df |= 0x80;
  d.write_byte(df);
  if ((df & 0x01) == 0) d.write_raw_double(ins.z);
  d.write_raw_double(ins.x);
  d.write_raw_double(ins.y);
  if (aligned) {
    d.write_default_double(align->x, ins.x);
    d.write_default_double(align->y, ins.y);
  }
  d.write_extrusion(normal);
  d.write_thickness(thickness);
  if ((df & 0x04) == 0) d.write_raw_double(oblique);
  if ((df & 0x08) == 0) d.write_raw_double(rotation);
  d.write_raw_double(height);
  if ((df & 0x10) == 0) d.write_raw_double(width);
  d.write_text(value);
  if ((df & 0x20) == 0) d.write_bit_short(static_cast<std::int16_t>(generation));
  if ((df & 0x40) == 0) d.write_bit_short(static_cast<std::int16_t>(halign));
  if ((df & 0x80) == 0) d.write_bit_short(static_cast<std::int16_t>(valign));
}

std::uint8_t attribute_flags(const AttributeFlags& f) {
  return static_cast<std::uint8_t>((f.invisible ? 1 : 0) | (f.constant ? 2 : 0) | (f.verify ? 4 : 0) |
                                   (f.preset ? 8 : 0) | (f.locked_position ? 0x10 : 0) | (f.annotative ? 0x80 : 0));
}

template <typename Attribute>
void ObjectsWriter::write_attribute_record(std::uint16_t type, const Attribute& a, double width,
                                           const std::string& value, const std::string* prompt, Handle handle,
                                           const Links& l) {
  Record r = begin(type, handle, &a.common.extras().extended_data);
  entity_begin(r, a.common, type, handle, l);
  write_text_data(r.data, a.insertion_point, attribute_alignment(a), a.normal, 0.0, a.oblique_angle, a.rotation, a.height,
                  width, value, static_cast<std::uint16_t>(a.text_generation_flags),
                  static_cast<int>(a.horizontal_alignment), static_cast<int>(a.vertical_alignment));
  if (v_ >= DwgVersion::AC1024) r.data.write_byte(0);  // attribute version
  BitWriter held(v_, page_);
  write_attribute_type(r, a, value, held);
  r.data.write_text(a.tag);
  r.data.write_bit_short(a.field_length);
  r.data.write_byte(attribute_flags(a.flags));
  if (v_ >= DwgVersion::AC1021) r.data.write_bit(a.flags.locked_position || a.lock_position);
  if (prompt != nullptr) {
    if (v_ >= DwgVersion::AC1024) r.data.write_byte(0);  // definition version
    r.data.write_text(*prompt);
  }
  entity_handles(r, a.common, l);
  r.handles.write_handle(5, style_handle(a.text_style));
  const std::uint64_t held_bits = held.position_in_bits();
  r.handles.append_bits(held.bytes(), held_bits);
  finish(r);
}

void ObjectsWriter::write_attribute(const AttributeEntity& a, Handle handle, const Links& l) {
  write_attribute_record(kAttrib, a, a.width_factor, a.value, nullptr, handle, l);
}

// A definition read without a width factor has 0, which stands for the normal width.
void ObjectsWriter::write_attribute_definition(const AttributeDefinition& a, Handle handle, const Links& l) {
  write_attribute_record(kAttdef, a, a.width_factor == 0.0 ? 1.0 : a.width_factor, a.default_value, &a.prompt, handle,
                         l);
}

void ObjectsWriter::write_embedded_text(BitWriter& data, BitWriter& handles, const MText& text) const {
  auto named = [&](const std::unordered_map<std::string, Handle>& table,
                   const std::unordered_map<std::string, std::string>& renamed, const std::string& name) {
    auto it = table.find(ascii_upper(current_name(renamed, name)));
    return it != table.end() ? it->second : kNoHandle;
  };
  write_embedded_mtext(data, handles, text, named(layers_, renamed_layers_, text.common.layer),
                       named(styles_, renamed_styles_, text.style));
}

template <typename Attribute>
void ObjectsWriter::write_attribute_type(Record& r, const Attribute& a, const std::string& value, BitWriter& held) const {
  if (v_ < DwgVersion::AC1032) return;
  if (!a.embedded_mtext && !a.is_multiline) {
    r.data.write_byte(1);  // a single-line attribute
    return;
  }
  const auto flag = static_cast<std::uint8_t>(a.mtext_flag);
  r.data.write_byte(flag >= 3 ? flag : 2);
  write_embedded_text(r.data, held,
                      a.embedded_mtext ? *a.embedded_mtext
                                       : embedded_mtext_default(value, a.insertion_point, a.normal, a.rotation,
                                                                a.height, a.text_style));
  r.data.write_bit_short(0);  // no annotative data
}

// One entity record (with the records it owns); false for a kind not encoded.
// The common data of the records that follow an entity (vertices, SEQEND): its
// layer and colour, the line type ByLayer and everything else at its default; its
// references stay with the entity.
EntityCommon ObjectsWriter::sequence_common(const EntityCommon& c) {
  EntityCommon out;
  out.layer = c.layer;
  out.color = c.color;
  out.linetype = "ByLayer";
  return out;
}

void ObjectsWriter::write_seqend(const EntityCommon& owner_common, Handle owner, Handle seqend) {
  const EntityCommon c = sequence_common(owner_common);
  const Links l{owner, 0, 0, 0};
  Record r = begin(kSeqend, seqend);
  entity_begin(r, c, kSeqend, seqend, l);
  entity_handles(r, c, l);
  finish(r);
}

// A HATCH record: gradient (AC1018 on), pattern name and flags, the boundary paths
// (a polyline form or edges), style and pattern type, the pattern lines of a
// patterned fill, the pixel size when a path is derived, the seed points, and the
// boundary objects' handles. A hatch whose boundary names a record the file does not
// hold is written without associativity and without boundary handles; the handles of
// a hatch that is not associative are written as they are.
void ObjectsWriter::write_hatch(const Hatch& h, Handle handle, const Links& l) {
  const EntityCommon& c = h.common;
  bool boundaries = true;
  for (const BoundaryPath& path : h.paths) {
    for (Handle b : path.boundary_handles) boundaries = boundaries && will_be_written(b);
  }
  // A multi-polygon shares the gradient and the pattern; its loops are polylines only,
  // it has no associativity, style, seeds or boundary objects, and it ends with its
  // fill colour, x direction and a second loop list.
  const bool mp = h.is_mpolygon;
  if (mp) boundaries = false;
  const bool associative = h.is_associative && boundaries;
  const std::uint16_t type = mp ? class_number("MPOLYGON", "AcDbMPolygon", true) : kHatch;
  // A pattern origin held in the "ACAD" data is written from the data as the model
  // holds it (it follows moves and edits), not from the bytes a read kept of it.
  ExtendedData xdata = c.extras().extended_data;
  const AppIdRecord* acad = doc_.app_ids.get("ACAD");
  if (acad != nullptr && hatch_origin::origin_from_acad_xdata(xdata.records)) {
    std::erase_if(xdata.raw_dwg_eed, [&](const auto& block) { return block.first == acad->handle; });
  }
  Record r = begin(type, handle, &xdata);
  entity_begin(r, c, type, handle, l);
  BitWriter& d = r.data;
  auto mpolygon_loops = [&](const std::vector<BoundaryPath>& loops, bool second) {
    std::vector<const PolylineEdge*> polys;
    for (const BoundaryPath& path : loops) {
      const PolylineEdge* poly = path.edges.size() == 1 ? std::get_if<PolylineEdge>(&path.edges[0]) : nullptr;
      if (poly != nullptr) polys.push_back(poly);
    }
    d.write_bit_long(static_cast<std::int32_t>(polys.size()));
    for (const PolylineEdge* poly : polys) {
      d.write_bit(false);
      if (second) d.write_bit(false);
      const bool bulges = std::any_of(poly->vertices.begin(), poly->vertices.end(),
                                      [](const Vector3& v) { return v.z != 0.0; });
      d.write_bit(bulges);
      d.write_bit_long(static_cast<std::int32_t>(poly->vertices.size()));
      for (const Vector3& v : poly->vertices) {
        d.write_raw_double(v.x);
        d.write_raw_double(v.y);
        if (bulges) d.write_bit_double(v.z);
      }
    }
  };
  if (mp) d.write_bit_short(1);
  if (v_ >= DwgVersion::AC1018) {
    const HatchGradientPattern& g = h.gradient_color;
    d.write_bit_long(g.enabled ? 1 : 0);
    d.write_bit_long(g.reserved);
    d.write_bit_double(g.angle);
    d.write_bit_double(g.shift);
    d.write_bit_long(g.is_single_color ? 1 : 0);
    d.write_bit_double(g.color_tint);
    d.write_bit_long(static_cast<std::int32_t>(g.colors.size()));
    for (const GradientColorEntry& entry : g.colors) {
      d.write_bit_double(entry.value);
      d.write_color(entry.color, entry.color_name, entry.book_name);
    }
    d.write_text(g.name);
  }
  d.write_bit_double(h.elevation);
  d.write_3bit_double(h.normal);
  d.write_text(h.pattern.name);
  d.write_bit(h.is_solid);
  if (!mp) d.write_bit(associative);
  if (mp) mpolygon_loops(h.paths, false);
  if (!mp) d.write_bit_long(static_cast<std::int32_t>(h.paths.size()));
  bool derived = false;
  for (const BoundaryPath& path : mp ? std::vector<BoundaryPath>{} : h.paths) {
    const PolylineEdge* poly = path.edges.size() == 1 ? std::get_if<PolylineEdge>(&path.edges[0]) : nullptr;
    // The polyline form holds exactly one polyline; any other path goes by its edges.
    std::uint32_t flags = path.flags.bits;
    flags = poly != nullptr ? (flags | 2u) : (flags & ~2u);
    derived = derived || (flags & 4u) != 0;
    d.write_bit_long(static_cast<std::int32_t>(flags));
    write_boundary_path_geometry(d, path.edges, flags);
    d.write_bit_long(boundaries ? static_cast<std::int32_t>(path.boundary_handles.size()) : 0);
  }
  if (!mp) d.write_bit_short(static_cast<std::int16_t>(h.style));
  d.write_bit_short(static_cast<std::int16_t>(h.pattern_type));
  if (!h.is_solid) {
    d.write_bit_double(h.pattern_angle);
    d.write_bit_double(h.pattern_scale);
    d.write_bit(h.is_double);
    write_hatch_pattern_lines(d, h.pattern.lines);
  }
  if (mp) {
    d.write_color(h.mpolygon_hatch_color);
    d.write_2raw_double(h.mpolygon_x_direction);
    mpolygon_loops(h.mpolygon_invalid_loops, true);
  } else {
    if (derived) d.write_bit_double(h.pixel_size);
    d.write_bit_long(static_cast<std::int32_t>(h.seed_points.size()));
    for (const Vector2& p : h.seed_points) d.write_2raw_double(p);
  }
  entity_handles(r, c, l);
  if (boundaries) {
    for (const BoundaryPath& path : h.paths) {
      for (Handle b : path.boundary_handles) r.handles.write_handle(4, b);
    }
  }
  finish(r);
}

// A VIEWPORT record of AC1015 and later: the view, clipping, snap and grid, status
// bits, UCS, plot and (from AC1021) lighting data, then the frozen layers, clip
// boundary, UCS records and (from AC1021) background, visual style, shade plot and
// sun. References to records the file does not hold are written null (frozen layers
// left out).
void ObjectsWriter::write_viewport(const Viewport& vp, Handle handle, const Links& l) {
  if (v_ < DwgVersion::AC1015) {
    write_legacy_viewport(vp, handle, l);
    return;
  }
  const EntityCommon& c = vp.common;
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  std::vector<Handle> frozen;
  for (Handle h : vp.frozen_layers) {
    if (will_be_written(h)) frozen.push_back(h);
  }
  Record r = begin(kViewport, handle, &c.extras().extended_data);
  entity_begin(r, c, kViewport, handle, l);
  BitWriter& d = r.data;
  d.write_3bit_double(vp.center);
  d.write_bit_double(vp.width);
  d.write_bit_double(vp.height);
  d.write_3bit_double(vp.view_target);
  d.write_3bit_double(vp.view_direction);
  for (double x : {vp.twist_angle, vp.view_height, vp.lens_length, vp.front_clip_z, vp.back_clip_z, vp.snap_angle}) {
    d.write_bit_double(x);
  }
  for (const Vector3* p : {&vp.view_center, &vp.snap_base, &vp.snap_spacing, &vp.grid_spacing}) {
    d.write_raw_double(p->x);
    d.write_raw_double(p->y);
  }
  d.write_bit_short(static_cast<std::int16_t>(vp.circle_sides));
  if (v_ >= DwgVersion::AC1021) {
    const auto major = static_cast<std::int16_t>(vp.grid_major);
    d.write_bit_short(major <= 0 ? 5 : major);
  }
  d.write_bit_long(static_cast<std::int32_t>(frozen.size()));
  const ViewportStatusFlags& f = vp.status;
  const bool bits[] = {f.perspective,    f.front_clipping, f.back_clipping,  f.ucs_follow,    f.front_clip_not_at_eye,
                       f.ucs_icon_visible, f.ucs_icon_at_origin, f.fast_zoom, f.snap_on, f.grid_on,
                       f.isometric_snap, f.hide_plot,      f.iso_pair_top,   f.iso_pair_right, f.locked,
                       f.is_on,          f.non_rectangular_clipping};
  std::uint32_t status = 0;
  for (std::size_t i = 0; i < std::size(bits); ++i) status |= bits[i] ? 1u << i : 0u;
  const GridFlags& g = vp.grid_flags;
  status |= (f.off ? 0x20000u : 0u) | (g.beyond_limits ? 0x40000u : 0u) | (g.adaptive ? 0x80000u : 0u) | (g.subdivision ? 0x100000u : 0u) |
            (g.follow_dynamic ? 0x200000u : 0u);
  d.write_bit_long(static_cast<std::int32_t>(status));
  d.write_text(vp.style_sheet);
  d.write_byte(static_cast<std::uint8_t>(vp.render_mode));
  d.write_bit(vp.ucs_at_origin);
  d.write_bit(vp.ucs_per_viewport);
  d.write_3bit_double(vp.ucs_origin);
  d.write_3bit_double(vp.ucs_x_axis);
  d.write_3bit_double(vp.ucs_y_axis);
  d.write_bit_double(vp.elevation);
  d.write_bit_short(static_cast<std::int16_t>(vp.ucs_ortho_type));
  if (v_ >= DwgVersion::AC1018) d.write_bit_short(static_cast<std::int16_t>(vp.shade_plot_mode));
  if (v_ >= DwgVersion::AC1021) {
    d.write_bit(vp.default_lighting);
    d.write_byte(static_cast<std::uint8_t>(vp.default_lighting_type & 0xFF));
    d.write_bit_double(vp.brightness);
    d.write_bit_double(vp.contrast);
    d.write_color(vp.ambient_color);
  }
  entity_handles(r, c, l);
  for (Handle h : frozen) r.handles.write_handle(v_ >= DwgVersion::AC1018 ? 4 : 5, h);
  r.handles.write_handle(5, kept(vp.clip_boundary_handle));
  if (v_ == DwgVersion::AC1015) r.handles.write_handle(5, 0);
  r.handles.write_handle(5, kept(vp.ucs_handle));
  r.handles.write_handle(5, kept(vp.base_ucs_handle));
  if (v_ >= DwgVersion::AC1021) {
    r.handles.write_handle(4, kept(vp.background_handle));
    r.handles.write_handle(5, kept(vp.visual_style_handle));
    r.handles.write_handle(4, kept(vp.shade_plot_handle));
    r.handles.write_handle(3, kept(vp.sun_handle));
  }
  finish(r);
}

// A VIEWPORT record of R13 and R14: its centre and size and its viewport entity
// header. The view goes in the "ACAD" extended data as the MVIEW group, made again
// from the viewport and put in place of the group the entity holds; bytes kept for
// that application are not written beside it. The drawing's own data stay as they are.
void ObjectsWriter::write_legacy_viewport(const Viewport& vp, Handle handle, const Links& l) {
  const EntityCommon& c = vp.common;
  ExtendedData xdata = c.extras().extended_data;
  legacy_viewport::put_mview_group(xdata, vp, doc_.layers);
  if (const AppIdRecord* acad = doc_.app_ids.get("ACAD")) {
    std::erase_if(xdata.raw_dwg_eed, [&](const auto& block) { return block.first == acad->handle; });
  }
  Record r = begin(kViewport, handle, &xdata);
  entity_begin(r, c, kViewport, handle, l);
  r.data.write_3bit_double(vp.center);
  r.data.write_bit_double(vp.width);
  r.data.write_bit_double(vp.height);
  entity_handles(r, c, l);
  const auto vx = vx_of_viewport_.find(c.handle);
  r.handles.write_handle(5, vx != vx_of_viewport_.end() ? vx->second : kNoHandle);
  finish(r);
}

// An MLINE record: scale, justification, start point and normal, flags, the line
// count, and per vertex its position, direction, miter and the parameters of each
// line. Every vertex writes as many lines as the count says (a missing one empty),
// and no list is longer than its count can say, so a reader stays in step. The style
// is the multiline's own when written, else the written style of its name or of the
// drawing's current multiline style's name, else the current style the header names.
void ObjectsWriter::write_mline(const MLine& m, Handle handle, const Links& l) {
  const EntityCommon& c = m.common;
  Record r = begin(kMLine, handle, &c.extras().extended_data);
  entity_begin(r, c, kMLine, handle, l);
  BitWriter& d = r.data;
  d.write_bit_double(m.scale_factor);
  d.write_byte(static_cast<std::uint8_t>(m.justification));
  d.write_3bit_double(m.start_point);
  d.write_3bit_double(m.normal);
  const std::size_t vertices = std::min<std::size_t>(m.vertices.size(), 32767);
  d.write_bit_short(static_cast<std::int16_t>((m.flags.bits & 0xE) | (vertices > 0 ? 1 : 0)));
  const std::size_t lines = std::min<std::size_t>(
      vertices > 0 ? m.vertices.front().segments.size() : static_cast<std::size_t>(m.style_element_count), 255);
  d.write_byte(static_cast<std::uint8_t>(lines));
  d.write_bit_short(static_cast<std::int16_t>(vertices));
  auto reals = [&](const std::vector<double>& list) {
    const std::size_t n = std::min<std::size_t>(list.size(), 32767);
    d.write_bit_short(static_cast<std::int16_t>(n));
    for (std::size_t i = 0; i < n; ++i) d.write_bit_double(list[i]);
  };
  static const MLineSegment kNoSegment;
  for (std::size_t i = 0; i < vertices; ++i) {
    const MLineVertex& v = m.vertices[i];
    d.write_3bit_double(v.position);
    d.write_3bit_double(v.direction);
    d.write_3bit_double(v.miter);
    for (std::size_t k = 0; k < lines; ++k) {
      const MLineSegment& seg = k < v.segments.size() ? v.segments[k] : kNoSegment;
      reals(seg.parameters);
      reals(seg.area_fill_parameters);
    }
  }
  entity_handles(r, c, l);
  Handle style = m.style_handle && will_be_written(*m.style_handle) ? *m.style_handle : kNoHandle;
  for (const std::string& name : {m.style_name, doc_.header.cmlstyle}) {
    if (style != kNoHandle || name.empty()) continue;
    for (Handle h : doc_objects_) {
      const CadObject* o = doc_.object(h);
      const std::optional<std::string> own = o != nullptr ? mline_style_name(*o) : std::nullopt;
      if (own && ascii_upper(*own) == ascii_upper(name) && (style == kNoHandle || h < style)) style = h;
    }
  }
  // Without a style of its own or of its names, the style the header names current.
  if (style == kNoHandle) style = current_mline_style([this](Handle h) { return will_be_written(h); });
  r.handles.write_handle(5, style);
  finish(r);
}

bool ObjectsWriter::write_modeler_geometry(Record& r, const ModelerBody& m) {
  return io::dwg::write_modeler_geometry(r.data, m, doc_.header.tdupdate, false);
}

void ObjectsWriter::write_held_modeler_geometry(BitWriter& d, const AcisData& a) {
  d.write_bit(a.wireframe_data_present);
  if (a.wireframe_data_present) {
    d.write_bit(false);
    d.write_bit_long(a.wireframe_isolines);
    d.write_bit(a.wireframe_isoline_present);
    if (a.wireframe_isoline_present) d.write_bit_long(0);
    d.write_bit_long(0);
    write_chain_end(d, a);
  }
  d.write_bit_long(0);
  write_acis_revision(d, a.revision);
}

// A surface: its modeler data as a body's (no history reference), then its isoline
// counts and the data of how it was made, under the class of its kind.
void ObjectsWriter::write_surface(const Surface& s, Handle handle, const Links& l) {
  ModelerBody m;
  m.common = s.common;
  m.point_of_reference = s.point_of_reference;
  m.acis_data = s.acis_data;
  m.wires = s.wires;
  m.silhouettes = s.silhouettes;
  const std::uint16_t type = class_number(std::string(surface_class_name(s.kind)), surface_cpp_class_name(s.kind), true);
  write_modeler_body(m, type, handle, l, false, [&](Record& r) { write_surface_data(r.data, s); });
}

void ObjectsWriter::collect_modeler_data(Handle handle, const AcisData& a) {
  std::vector<std::uint8_t> sab;
  if (a.is_binary && !a.sab_data.empty()) {
    sab = acis::sab::normalize_own_sab(a.sab_data);
  } else if (!a.sat_data.empty()) {
    auto parsed = acis::parser::parse_sat(a.sat_data);
    if (auto* document = std::get_if<acis::AcisDocument>(&parsed)) {
      document->retain_geometry_records();  // the data storage holds topology and geometry only
      sab = acis::sab::sab_from_sat_document(doc_.header.tdupdate, *document);
    }
  }
  if (!sab.empty()) {
    entity_ds_ = true;
    ds_records_.push_back({handle, std::move(sab)});
  }
}

// A record kept raw, framed as read: its length, from AC1024 the size of its handle
// stream in bits, its bytes unchanged and the CRC. It takes the handle before any
// encoded record can.
bool ObjectsWriter::write_raw_object(Handle handle, const RawRecord& raw) {
  EntityChunkResult* chunk = tl_chunk;
  if (handle != kNoHandle && (chunk != nullptr ? written_.count(handle) != 0 || !chunk->written.insert(handle).second
                                               : !written_.insert(handle).second)) {
    return false;
  }
  raw_copied_.store(true, std::memory_order_relaxed);
  std::vector<std::uint8_t>& objects = chunk != nullptr ? chunk->bytes : objects_;
  const std::size_t offset = objects.size();
  BitWriter size(v_);
  size.write_modular_short(raw.data.size());
  if (v_ >= DwgVersion::AC1024) size.write_modular_char(raw.handle_bits);
  const auto& sb = size.bytes();
  objects.insert(objects.end(), sb.begin(), sb.end());
  objects.insert(objects.end(), raw.data.begin(), raw.data.end());
  const std::uint16_t crc = crc16_dwg(objects.data() + offset, objects.size() - offset);
  push16(objects, crc);
  if (handle != kNoHandle) {
    (chunk != nullptr ? chunk->handle_entries : map_).emplace_back(handle, static_cast<std::uint32_t>(offset));
  }
  return true;
}

// The records the reader kept raw (DWGFORGE_RAW_ALL), copied before anything else is
// encoded, less those DWGFORGE_RAW_EXCLUDE names and those of another DWG version.
void ObjectsWriter::copy_raw_records() {
  if (!raw_all_requested() || doc_.raw_records.empty()) return;
  for (const auto& [handle, record] : doc_.raw_records) raw_handles_.insert(handle);
  const std::vector<std::string> tokens = raw_exclusion_tokens(std::getenv(kRawExcludeVariable));
  raw_excluded_ = raw_excluded_handles(doc_, v_, tokens);
  // A class record's bytes carry the class number: the file's classes keep the
  // drawing's numbers when those run from 500 without a gap, else such records are
  // encoded from the model like the others.
  std::vector<const ClassDefinition*> own;
  for (const ClassDefinition& c : doc_.classes) own.push_back(&c);
  std::sort(own.begin(), own.end(),
            [](const ClassDefinition* a, const ClassDefinition* b) { return a->class_number < b->class_number; });
  bool numbered = classes_.empty();
  for (std::size_t i = 0; i < own.size() && numbered; ++i) {
    numbered = own[i]->class_number == static_cast<std::int16_t>(500 + i) && !own[i]->dxf_name.empty();
  }
  if (numbered) {
    for (const ClassDefinition* c : own) {
      file_class(c->dxf_name, c->cpp_class_name.c_str(), c->item_class_id == kEntityClassId);
    }
  }
  RawCopyCounts counts;
  for (const auto& [handle, record] : doc_.raw_records) {
    const auto& [type, raw] = record;
    if (!raw || raw->version != v_) {
      ++counts.version_skipped;
      continue;
    }
    // A class record of a drawing whose class numbers this file does not keep is no
    // exclusion: it is encoded, or retyped to the file's class where its writer can.
    if (raw_excluded_.count(handle) != 0 || (type >= 500 && !numbered)) {
      ++counts.excluded;
      continue;
    }
    const bool copied = write_raw_object(handle, *raw);
    ++counts.registered;
    // An entity copied here is written: the blocks that list it write it no more.
    const Entity* e = doc_.entity(handle);
    if (copied && e != nullptr && e->kind() != EntityKind::Block && e->kind() != EntityKind::BlockEnd &&
        e->kind() != EntityKind::Seqend) {
      ++summary_.entities;
    }
    if (v_ < DwgVersion::AC1027) continue;
    if (e != nullptr) {
      if (const auto* m = e->get_if<Solid3D>()) collect_modeler_data(handle, m->acis_data);
      if (const auto* m = e->get_if<Region>()) collect_modeler_data(handle, m->acis_data);
      if (const auto* m = e->get_if<Body>()) collect_modeler_data(handle, m->acis_data);
      if (const auto* m = e->get_if<Boxed<Surface>>(); m != nullptr && m->get() != nullptr) {
        collect_modeler_data(handle, (*m)->acis_data);
      }
    }
  }
  entity_ds_ = false;  // the flag belongs to the next encoded record only
  const std::string line = raw_summary_line(counts, tokens);
  std::fputs(line.c_str(), stderr);
}

// A 3D solid, region or body before AC1027: the modeler data in the record, then the
// material references (SAB data only) and from AC1021 the history reference.
void ObjectsWriter::write_modeler_body(const ModelerBody& m, std::uint16_t type, Handle handle, const Links& l,
                                       bool history, const std::function<void(Record&)>& tail) {
  // From AC1027 the body goes to the data-storage section as SAB (SAT text that does
  // not parse cannot be converted and is left out); the record keeps the wireframe
  // flags and the revision.
  // A record copied raw has given its body already.
  if (v_ >= DwgVersion::AC1027 && written_.count(handle) == 0) collect_modeler_data(handle, m.acis_data);
  Record r = begin(type, handle, &m.common.extras().extended_data);
  entity_begin(r, m.common, type, handle, l);
  if (v_ >= DwgVersion::AC1027) {
    write_held_modeler_geometry(r.data, m.acis_data);
    entity_handles(r, m.common, l);
    if (history) r.handles.write_handle(4, m.history_handle && will_be_written(*m.history_handle) ? *m.history_handle : 0);
    if (tail) tail(r);
    finish(r);
    return;
  }
  // The material references follow the common ones when the data went as SAB, as
  // their count in the bits says.
  const bool binary = write_modeler_geometry(r, m);
  entity_handles(r, m.common, l);
  if (v_ >= DwgVersion::AC1021 && binary) {
    for (const AcisMaterial& mat : m.acis_data.materials) {
      r.handles.write_handle(5, mat.material_handle && will_be_written(*mat.material_handle) ? *mat.material_handle : 0);
    }
  }
  if (history && v_ >= DwgVersion::AC1021) {
    r.handles.write_handle(4, m.history_handle && will_be_written(*m.history_handle) ? *m.history_handle : 0);
  }
  if (tail) tail(r);
  finish(r);
}

}  // namespace dwgforge::io::dwg::dwg_out
