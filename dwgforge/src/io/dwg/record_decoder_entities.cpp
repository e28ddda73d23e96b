// Entity records: the common part and its handles, texts, inserts, tables, and
// each entity type to its reader (the families in record_decoder_entity_families.cpp).
#include "io/dwg/record_decoder.h"
#include "io/dwg/stored_records.h"
#include "io/dxf/reader/surface_readers.h"
#include "entities/entity_defaults.h"

namespace dwgforge::io::dwg::decoding {

void RecordDecoder::read_extended_data() {
  for (int guard = 0; guard < 65536 && !r_.failed(); ++guard) {
    const std::int16_t size = r_.read_bitshort();
    if (size == 0) return;
    if (size < 0) {
      r_.fail("Negative DWG extended-data length");
      return;
    }
    // A handle of the main stream has no base: a relative code counts from 0.
    const Handle app = r_.read_handle().absolute(0);
    if (static_cast<std::uint64_t>(size) > r_.remaining() / 8) {
      r_.fail("DWG byte length overflows stream bounds");
      return;
    }
    std::vector<std::uint8_t> bytes(size);
    r_.read_bytes(bytes.data(), bytes.size());
    out_.eed().emplace_back(app, std::move(bytes));
  }
}

std::uint64_t RecordDecoder::remaining_record_bits() const {
  if (r_.failed() || h_.failed()) return 0;
  std::uint64_t limit = data_end_;
  if (at_least(DwgVersion::AC1021)) limit = r_.string_stream_start().value_or(data_end_ > 0 ? data_end_ - 1 : 0);
  if (limit == 0) return r_.remaining();
  const std::uint64_t at = r_.position();
  return std::min(r_.remaining(), limit > at ? limit - at : 0);
}

void RecordDecoder::end_main_data() {
  if (data_end_ == 0 || data_end_ > static_cast<std::uint64_t>(frame_.size) * 8) return;
  r_.set_end_bit(at_least(DwgVersion::AC1021) ? r_.string_stream_start().value_or(data_end_ - 1) : data_end_);
  // The handle stream stands at its start from here, so that the counts of the common
  // data see what it holds.
  h_.seek_bit(data_end_);
}

std::int64_t RecordDecoder::array_count(std::int64_t count) {
  if (r_.failed() || h_.failed()) return 0;
  const std::uint64_t bits = array_count_bits();
  if (count >= 0 && static_cast<std::uint64_t>(count) <= bits) return count;
  r_.fail(array_count_note(count, bits));
  return 0;
}

std::uint64_t RecordDecoder::array_count_bits() const {
  if (r_.failed() || h_.failed()) return 0;
  const std::uint64_t handle_end = static_cast<std::uint64_t>(h_.size()) * 8;
  const std::uint64_t handles = handle_end > h_.position() ? handle_end - h_.position() : 0;
  return remaining_record_bits() + r_.string_stream_remaining() + handles;
}

bool RecordDecoder::read_entity_common(EntityCommon& c) {
  if (r_.read_bit()) {  // graphic data present
    const std::uint64_t bytes = at_least(DwgVersion::AC1024) ? r_.read_bitlonglong()
                                                              : static_cast<std::uint32_t>(r_.read_raw_long());
    const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
    // The drawing lies in the main data: bits of the handle stream cannot hold it.
    if (!items_fit(r_, count, 8, remaining_record_bits())) return false;
    // The entity's own drawing (proxy graphics), kept as it stands for the DXF.
    std::vector<std::uint8_t> graphics(static_cast<std::size_t>(bytes));
    r_.read_bytes(graphics.data(), graphics.size());
    if (!graphics.empty()) c.edit_extras().graphic_data = std::move(graphics);
  }
  if (!r2000_plus()) {
    data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
    // A handle stream said to start past the record fails the record here, before the
    // fields after it are read against an end the record does not have.
    if (data_end_ > static_cast<std::uint64_t>(frame_.size) * 8) {
      r_.fail("DWG stream boundary exceeds record data");
      return false;
    }
    end_main_data();
  }
  out_.entity_mode = r_.read_2bits();
  // Each reactor is a handle of at least one bit in what is left of the record.
  reactors_ = static_cast<std::uint32_t>(array_count(r_.read_bitlong()));
  if (at_least(DwgVersion::AC1018)) xdic_missing_ = r_.read_bit();
  if (at_least(DwgVersion::AC1027)) c.has_ds_data = r_.read_bit();
  if (!r2000_plus()) bylayer_ltype_ = r_.read_bit();
  if (v_ <= DwgVersion::AC1015) nolinks_ = r_.read_bit();
  const EntityColor colour = read_entity_color(r_);
  c.color = colour.color;
  c.transparency = colour.transparency;
  color_book_ = colour.book;
  c.linetype_scale = r_.read_bitdouble();
  if (r2000_plus()) ltype_flags_ = r_.read_2bits();
  // The material and shadow flags stand between the linetype and the plot-style flags.
  if (at_least(DwgVersion::AC1021)) {
    material_flags_ = r_.read_2bits();
    c.material_flags = material_flags_;
    c.shadow_flags = r_.read_byte();
  }
  if (r2000_plus()) {
    plotstyle_flags_ = r_.read_2bits();
    c.plotstyle_flags = plotstyle_flags_;
  }
  if (at_least(DwgVersion::AC1024)) {
    full_vs_ = r_.read_bit();
    face_vs_ = r_.read_bit();
    edge_vs_ = r_.read_bit();
  }
  c.invisible = r_.read_bitshort() != 0;
  if (r2000_plus()) c.line_weight = LineWeight::from_dwg_index(r_.read_byte());
  // A line type by flags: 1 ByBlock, 2 Continuous; 3 names it by handle, 0 is ByLayer.
  if (ltype_flags_ == 1) c.linetype = "ByBlock";
  if (ltype_flags_ == 2) c.linetype = "Continuous";
  c.entity_mode = out_.entity_mode;
  return !r_.failed();
}

void RecordDecoder::read_entity_handles(EntityCommon& c) {
  Handle linetype = kNoHandle;
  if (out_.entity_mode == 0) out_.owner = ref();
  for (std::uint32_t i = 0; i < reactors_ && !h_.failed(); ++i) c.reactors.push_back(ref());
  if (!xdic_missing_) {
    const Handle x = ref();
    if (x != kNoHandle) c.xdictionary_handle = x;
  }
  if (!r2000_plus()) {
    out_.layer = ref();
    if (!bylayer_ltype_) linetype = ref();
  }
  if (v_ <= DwgVersion::AC1015) {
    if (!nolinks_) {
      ref();  // previous entity
      out_.next = ref();
    } else {
      out_.next = handle_next(out_.handle);
    }
  }
  if (at_least(DwgVersion::AC1018) && color_book_) c.edit_extras().color_book_handle = ref();
  if (r2000_plus()) {
    out_.layer = ref();
    if (ltype_flags_ == 3) linetype = ref();
  }
  if (at_least(DwgVersion::AC1021) && material_flags_ == 3) c.edit_extras().material_handle = ref();
  if (r2000_plus() && plotstyle_flags_ == 3) c.edit_extras().plotstyle_handle = ref();
  if (at_least(DwgVersion::AC1024)) {
    if (full_vs_) c.edit_extras().full_visual_style_handle = ref();
    if (face_vs_) c.edit_extras().face_visual_style_handle = ref();
    if (edge_vs_) c.edit_extras().edge_visual_style_handle = ref();
  }
  // A null layer or line type reference names none: the entity keeps no handle for it.
  if (out_.layer != kNoHandle) c.layer_handle = out_.layer;
  if (linetype != kNoHandle) c.linetype_handle = linetype;
  c.owner_handle = out_.owner;
  common_handles_failed_ = common_handles_failed_ || h_.failed();
}

void RecordDecoder::read_text_body(Text& t, std::optional<Vector3>* stored_alignment) {
  double elevation = 0.0;
  Vector2 ins, align;
  bool align_stored = true;
  std::int16_t horizontal = 0, vertical = 0;
  if (!r2000_plus()) {
    elevation = r_.read_bitdouble();
    ins = r_.read_2rd();
    align = r_.read_2rd();
    t.normal = r_.read_3bd();
    t.thickness = r_.read_bitdouble();
    t.oblique_angle = r_.read_bitdouble();
    t.rotation = r_.read_bitdouble();
    t.height = r_.read_bitdouble();
    t.width_factor = r_.read_bitdouble();
    t.value = r_.read_text();
    t.generation_flags = static_cast<std::uint16_t>(r_.read_bitshort());
    horizontal = r_.read_bitshort();
    vertical = r_.read_bitshort();
  } else {
    // A set bit of the data flags leaves its field out, at its default.
    const std::uint8_t df = r_.read_byte();
    if ((df & 0x01) == 0) elevation = r_.read_raw_double();
    ins = r_.read_2rd();
    align_stored = (df & 0x02) == 0;
    if (align_stored) {
      align.x = r_.read_default_double(ins.x);
      align.y = r_.read_default_double(ins.y);
    }
    t.normal = r_.read_extrusion();
    t.thickness = r_.read_thickness();
    if ((df & 0x04) == 0) t.oblique_angle = r_.read_raw_double();
    if ((df & 0x08) == 0) t.rotation = r_.read_raw_double();
    t.height = r_.read_raw_double();
    if ((df & 0x10) == 0) t.width_factor = r_.read_raw_double();
    t.value = r_.read_text();
    if ((df & 0x20) == 0) t.generation_flags = static_cast<std::uint16_t>(r_.read_bitshort());
    if ((df & 0x40) == 0) horizontal = r_.read_bitshort();
    if ((df & 0x80) == 0) vertical = r_.read_bitshort();
  }
  // An alignment out of its range is the default one; the alignment point is there
  // whenever either stored alignment is not 0, in range or not.
  t.horizontal_alignment = horizontal >= 0 && horizontal <= 5 ? static_cast<TextHorizontalAlignment>(horizontal)
                                                              : TextHorizontalAlignment::Left;
  t.vertical_alignment = vertical >= 1 && vertical <= 3 ? static_cast<TextVerticalAlignment>(vertical)
                                                        : TextVerticalAlignment::Baseline;
  t.insertion_point = {ins.x, ins.y, elevation};
  if (horizontal != 0 || vertical != 0) t.alignment_point = Vector3{align.x, align.y, elevation};
  if (stored_alignment != nullptr && align_stored) *stored_alignment = Vector3{align.x, align.y, elevation};
}

bool RecordDecoder::read_insert_placement(Insert& ins, std::int32_t& owned) {
  ins.insert_point = r_.read_3bd();
  if (!r2000_plus()) {
    const Vector3 s = r_.read_3bd();
    ins.x_scale = s.x;
    ins.y_scale = s.y;
    ins.z_scale = s.z;
  } else {
    switch (r_.read_2bits()) {
      case 3: break;
      case 1:
        ins.y_scale = r_.read_default_double(1.0);
        ins.z_scale = r_.read_default_double(1.0);
        break;
      case 2: ins.x_scale = ins.y_scale = ins.z_scale = r_.read_raw_double(); break;
      default:
        ins.x_scale = r_.read_raw_double();
        ins.y_scale = r_.read_default_double(ins.x_scale);
        ins.z_scale = r_.read_default_double(ins.x_scale);
    }
  }
  ins.rotation = r_.read_bitdouble();
  ins.normal = r_.read_3bd();
  const bool has_attributes = r_.read_bit();
  if (at_least(DwgVersion::AC1018) && has_attributes) {
    owned = r_.read_bitlong();
    if (!plausible(owned, 0) || owned > 1000000) owned = 0;
  }
  return has_attributes;
}

std::optional<Entity> RecordDecoder::decode_table(EntityCommon c) {
  // The body of a block reference (the table's anonymous block), then the table.
  Insert ins;
  std::int32_t owned = 0;
  const bool has_attributes = read_insert_placement(ins, owned);
  read_entity_handles(c);
  Table t = default_table(Vector3{}, 3, 3);
  t.common = std::move(c);
  t.insertion_point = ins.insert_point;
  t.normal = ins.normal;
  if (const Handle block = ref(); block != kNoHandle) t.block_record_handle = block;
  if (has_attributes) {
    const std::int32_t links = at_least(DwgVersion::AC1018) ? owned : 2;
    for (std::int32_t i = 0; i < links && !h_.failed(); ++i) ref();
    ref();  // the sequence end
  }
  // Cell list counts the record cannot hold read as 0 with a note; the table is kept.
  std::vector<std::string> notes;
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr, false, &notes};
  read_table_body(body, t);
  for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
  return Entity(std::move(t));
}

std::optional<Entity> RecordDecoder::decode_entity(std::uint16_t type, const std::string& name, EntityCommon c) {
  switch (type) {
    case kPoint: case kLine: case kCircle: case kArc: case kEllipse: case kRay: case kXLine: case kSolid:
    case kTrace: case kFace3D: case kSpline:
      return decode_geometry_entity(type, std::move(c));
    case kText: case kAttrib: case kAttdef: case kMText: case kShape:
      return decode_text_entity(type, std::move(c));
    case kInsert: case kMinsert: case kBlock: case kEndblk: case kSeqend:
      return decode_block_entity(type, std::move(c));
    case kLwPolyline: case kPolyline2D: case kPolyline3D: case kPolylinePface: case kPolylineMesh:
      return decode_polyline_entity(type, std::move(c));
    case kDimOrdinate: case kDimLinear: case kDimAligned: case kDimAng3Pt: case kDimAng2Ln: case kDimRadius:
    case kDimDiameter: case kDimArc: case kDimLargeRadial:
      return decode_dimension_entity(type, std::move(c));
    case kViewport: return decode_viewport(std::move(c));
    case kRegion: case kSolid3D: case kBody: {
      ModelerBody m;
      m.common = std::move(c);
      decode_modeler_body(m);
      // A body that stores no reference point is placed by its modeler data.
      if (m.point_of_reference == Vector3{0.0, 0.0, 0.0}) {
        if (auto p = acis::derived_reference_point(m.acis_data)) m.point_of_reference = *p;
      }
      // A region has no history; a body has one only when it holds no binary data.
      if (type == kRegion || (type == kBody && m.common.has_ds_data)) m.history_handle.reset();
      if (type == kRegion) return Entity(Region{std::move(m)});
      if (type == kBody) return Entity(Body{std::move(m)});
      return Entity(Solid3D{std::move(m)});
    }
    case kLeader: return decode_leader(std::move(c));
    case kOle2Frame: return decode_ole2frame(std::move(c));
    case kOleFrame: return decode_ole_frame(std::move(c));
    case kTolerance: {
      Tolerance t;
      if (!r2000_plus()) {
        t.dwg_unknown_short = static_cast<std::uint16_t>(r_.read_bitshort());
        t.text_height = r_.read_bitdouble();
        t.dimension_gap = r_.read_bitdouble();
      }
      t.insertion_point = r_.read_3bd();
      t.direction = r_.read_3bd();
      t.normal = r_.read_3bd();
      t.text = r_.read_text();
      read_entity_handles(c);
      // The style is known by its handle alone: a handle no style answers leaves no name.
      t.dimension_style_name.clear();
      t.dimension_style_handle = ref();
      return with_common(c, std::move(t));
    }
    case kMLine: return decode_mline(std::move(c));
    case kHatch: return decode_hatch(std::move(c), false);
    case kProxyEntity: return decode_proxy_entity(std::move(c));
    default: break;
  }
  return decode_class_entity(type, name, std::move(c));
}

// Class-numbered entities: the kind from the class name; the body stays undecoded.
std::optional<Entity> RecordDecoder::decode_class_entity(std::uint16_t type, const std::string& name, EntityCommon c) {
  // A drawing view's border, known by its class's runtime name: its version, corners,
  // scale, rotation and centre as raw doubles, then its viewport and scale.
  if (app_class_name_ == "AcDbViewBorder") {
    ViewBorder b;
    b.version = r_.read_bitshort();
    for (double* x : {&b.min.x, &b.min.y, &b.max.x, &b.max.y, &b.scale, &b.rotation_angle, &b.center.x, &b.center.y}) {
      *x = r_.read_raw_double();
    }
    read_entity_handles(c);
    b.active_viewport = ref();
    b.scale_handle = ref();
    return with_common(c, std::move(b));
  }
  if (app_class_name_ == "AcDbSectionSymbol") return decode_section_symbol(std::move(c));
  if (type >= 500 && registered_wrapper_class(app_class_name_)) return decode_registered_wrapper(type, std::move(c));
  if (name == "LWPOLYLINE") return decode_entity(kLwPolyline, "", std::move(c));
  if (view_rep_block_reference(name)) return decode_block_entity(kInsert, std::move(c), true);
  if (name == "HATCH") return decode_hatch(std::move(c), false);
  if (name == "MPOLYGON") return decode_hatch(std::move(c), true);
  if (name == "IMAGE" || name == "WIPEOUT") return decode_raster(std::move(c), name == "WIPEOUT");
  if (name == "MULTILEADER") {
    read_entity_handles(c);
    // Counts the record cannot hold read as 0 with a note; the multileader is kept.
    std::vector<std::string> notes;
    ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr, false, &notes};
    MultiLeader m = read_multileader_body(body);
    for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
    return with_common(c, std::move(m));
  }
  if (name == "ACAD_TABLE") return decode_table(std::move(c));
  if (std::optional<Entity> x = decode_extended(name, c)) return x;
  if (const std::optional<SurfaceKind> kind = surface_kind_of_class(name)) {
    // A surface: its modeler data as a body's, then how it was made.
    ModelerBody m;
    m.common = std::move(c);
    const bool filled = decode_modeler_body(m, true);
    Surface s;
    s.kind = *kind;
    s.common = std::move(m.common);
    s.acis_data = std::move(m.acis_data);
    s.point_of_reference = m.point_of_reference;
    s.wires = std::move(m.wires);
    s.silhouettes = std::move(m.silhouettes);
    s.modeler_format_version = 1;  // not in the record
    std::vector<std::string> notes;
    // Modeler data that fill the main data leave the surface's own fields at their
    // defaults.
    if (filled) {
      s.surface_data = io::dxf::surface_with_kind(s.kind).surface_data;
    } else {
      read_surface_data(r_, s, data_end_, &notes);
    }
    for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
    return Entity(Boxed<Surface>(std::move(s)));
  }
  if (name == "LIGHT") {
    Light l;
    l.class_version = r_.read_bitlong();
    l.name = r_.read_text();
    l.light_type = r_.read_bitlong();
    l.status = r_.read_bit();
    l.light_color = read_cmc();
    l.plot_glyph = r_.read_bit();
    l.intensity = r_.read_bitdouble();
    l.position = r_.read_3bd();
    l.target = r_.read_3bd();
    l.attenuation_type = r_.read_bitlong();
    l.use_attenuation_limits = r_.read_bit();
    l.attenuation_start_limit = r_.read_bitdouble();
    l.attenuation_end_limit = r_.read_bitdouble();
    l.hotspot_angle = r_.read_bitdouble();
    l.falloff_angle = r_.read_bitdouble();
    l.cast_shadows = r_.read_bit();
    l.shadow_type = r_.read_bitlong();
    l.shadow_map_size = r_.read_bitshort();
    l.shadow_map_softness = r_.read_byte();
    // The photometric block stands only in drawings whose lighting units are 2.
    l.photometric_mode = photometric_;
    if (photometric_ && r_.read_bit()) {
      LightPhotometricData p;
      p.has_web_file = r_.read_bit();
      p.web_file = r_.read_text();
      p.physical_intensity_method = r_.read_bitshort();
      p.physical_intensity = r_.read_bitdouble();
      p.illuminance_distance = r_.read_bitdouble();
      p.lamp_color_type = r_.read_bitshort();
      p.lamp_color_temperature = r_.read_bitdouble();
      p.lamp_color_preset = r_.read_bitshort();
      p.web_rotation = r_.read_3bd();
      p.extended_light_shape = r_.read_bitshort();
      p.extended_light_length = r_.read_bitdouble();
      p.extended_light_width = r_.read_bitdouble();
      p.extended_light_radius = r_.read_bitdouble();
      p.web_file_type = r_.read_bitshort();
      p.web_symmetry = r_.read_bitshort();
      p.has_target_grip = r_.read_bitshort();
      p.web_flux = r_.read_bitdouble();
      for (double& a : p.web_angles) a = r_.read_bitdouble();
      p.glyph_display_type = r_.read_bitshort();
      l.photometric_data = Boxed<LightPhotometricData>(std::move(p));
    }
    return with_common(c, std::move(l));
  }
  if (name == "MESH") {
    Mesh m;
    m.version = r_.read_bitshort();
    m.blend_crease = r_.read_bit();
    m.subdivision_level = r_.read_bitlong();
    // Counts the record cannot hold read as 0, with a note; the mesh is kept.
    const std::int64_t vertices = count_kept_or_zero(r_.read_bitlong(), 6);
    m.vertices.reserve(static_cast<std::size_t>(vertices));
    for (std::int64_t i = 0; i < vertices && !r_.failed(); ++i) m.vertices.push_back(r_.read_3bd());
    // The faces: a flat list of corner counts, each followed by its vertex indices.
    // Faces that are too small or point outside the vertex list are dropped; the
    // count of faces and indices kept is bounded.
    std::int32_t n = r_.read_bitlong();
    const auto left = static_cast<std::int64_t>(r_.remaining());
    if (n < 0 || (left - 6) / 2 < n) {
      out_.extras().notes.emplace_back("MESH face count exceeds remaining main data");
      n = 0;
    }
    std::size_t indices = 0;
    for (std::int32_t pos = 0; pos < n && !r_.failed();) {
      const std::int32_t k = r_.read_bitlong();
      const std::int32_t rest = n - pos - 1;
      if (k < 0 || k > rest) {
        for (std::int32_t i = 0; i < rest && !r_.failed(); ++i) r_.read_bitlong();
        break;
      }
      bool keep = k >= 3 && k <= vertices && m.faces.size() < 250000 && indices + static_cast<std::size_t>(k) <= 1000000;
      MeshFace face;
      // A face the data end inside reads its missing corners as 0, as every field past
      // the end reads: a kept face always has its k corners.
      for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t index = r_.read_bitlong();
        if (index < 0 || index >= vertices) keep = false;
        if (keep) face.vertices.push_back(static_cast<std::uint64_t>(index));
      }
      if (keep) {
        indices += face.vertices.size();
        m.faces.push_back(std::move(face));
      }
      pos += 1 + k;
    }
    const std::int64_t edges = count_kept_or_zero(r_.read_bitlong(), 4);
    for (std::int64_t i = 0; i < edges && !r_.failed(); ++i) {
      MeshEdge e;
      e.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.read_bitlong()));
      e.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.read_bitlong()));
      m.edges.push_back(e);
    }
    const std::int64_t creases = count_kept_or_zero(r_.read_bitlong(), 2);
    for (std::int64_t i = 0; i < creases && !r_.failed(); ++i) {
      const double crease = r_.read_bitdouble();
      if (static_cast<std::size_t>(i) < m.edges.size() && crease != 0.0) m.edges[static_cast<std::size_t>(i)].crease = crease;
    }
    m.override_option = r_.read_bitlong();
    return with_common(c, std::move(m));
  }
  if (name == "HELIX") {
    // The body of its spline, then the axis, radius and turns.
    std::optional<Entity> curve = decode_entity(kSpline, "", EntityCommon{});
    if (!curve || curve->get_if<Spline>() == nullptr) return std::nullopt;
    Helix h;
    h.spline = std::move(*curve->get_if<Spline>());
    h.major_version = r_.read_bitlong();
    h.maintenance_version = r_.read_bitlong();
    h.axis_base_point = r_.read_3bd();
    h.start_point = r_.read_3bd();
    h.axis_vector = r_.read_3bd();
    h.radius = r_.read_bitdouble();
    h.turns = r_.read_bitdouble();
    h.turn_height = r_.read_bitdouble();
    h.handedness = r_.read_bit();
    const std::uint8_t constraint = r_.read_byte();
    h.constraint = constraint <= 2 ? static_cast<HelixConstraint>(constraint) : HelixConstraint::TurnHeight;
    return with_common(c, std::move(h));
  }
  if (name == "ARC_DIMENSION") return decode_entity(kDimArc, "", std::move(c));
  if (name == "LARGE_RADIAL_DIMENSION") return decode_entity(kDimLargeRadial, "", std::move(c));
  if (name == "PDFUNDERLAY" || name == "DWFUNDERLAY" || name == "DGNUNDERLAY") {
    Underlay u = default_underlay(name == "DWFUNDERLAY"   ? UnderlayType::Dwf
                                  : name == "DGNUNDERLAY" ? UnderlayType::Dgn
                                                          : UnderlayType::Pdf);
    u.normal = r_.read_3bd();
    u.insertion_point = r_.read_3bd();
    u.rotation = r_.read_bitdouble();
    u.x_scale = r_.read_bitdouble();
    u.y_scale = r_.read_bitdouble();
    u.z_scale = r_.read_bitdouble();
    const std::uint8_t flags = r_.read_byte();
    u.flags.bits = static_cast<decltype(u.flags.bits)>(flags & 0x1F);
    u.clip_inverted = (flags & 16) != 0;
    u.contrast = r_.read_byte();
    u.fade = r_.read_byte();
    // A clip the record cannot hold leaves the underlay unclipped.
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 128);
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) u.clip_boundary_vertices.push_back(r_.read_2rd());
    read_entity_handles(c);
    u.definition_handle = ref();
    return with_common(c, std::move(u));
  }
  UnknownEntity u;
  // A class without a record name, or a fixed code no reader takes, is named by its code.
  u.dxf_name = name.empty() ? stored_fixed_code_name(type) : stored_class_name_;
  u.dwg_type_code = type;
  u.dwg_source_version = v_;
  return with_common(c, std::move(u));
}

}  // namespace dwgforge::io::dwg::decoding
