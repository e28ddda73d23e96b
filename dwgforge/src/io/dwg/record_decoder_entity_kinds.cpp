// Entity records: proxies, leaders, multilines, viewports, the class-based kinds
// kept as extended entities, colours, hatches and raster images.
#include "io/dwg/record_decoder.h"
#include "io/dwg/stored_records.h"
#include "io/dwg/legacy_viewport.h"
#include "io/dxf/reader/dxf_pair.h"
#include "entities/entity_defaults.h"

namespace dwgforge::io::dwg::decoding {

namespace {

// The data and text bits and the references of a proxy's body, as the entity keeps them.
void take_proxy_tail(const ProxyRecordBody& b, ProxyEntityData& d) {
  d.payload = ProxyPayload::from_bytes(b.data, static_cast<std::uint32_t>(std::min<std::uint64_t>(b.data_bits, UINT32_MAX)),
                                       ProxyEncoding::Bits);
  d.text_payload = ProxyPayload::from_bytes(
      b.text, static_cast<std::uint32_t>(std::min<std::uint64_t>(b.text_bits, UINT32_MAX)), ProxyEncoding::Bits);
  d.object_ids.clear();
  d.object_ids.reserve(b.references.size());
  for (const auto& [code, h] : b.references) d.object_ids.push_back({h, proxy_reference_kind(code)});
}

}  // namespace

void RecordDecoder::keep_proxy_form(UnknownEntity& u) {
  // Read on copies: the record's readers stay where the common part left them.
  BitReader data = r_;
  BitReader handles = h_;
  ProxyRecordBody b;
  read_proxy_tail(data, handles, v_, data_end_, out_.handle, b);
  if (data.failed() || handles.failed()) return;
  ProxyEntityData d;
  d.proxy_id = kProxyEntity;
  d.class_id = u.dwg_type_code;
  for (const ClassDefinition& c : classes_) {
    if (c.class_number != static_cast<std::int16_t>(u.dwg_type_code)) continue;
    d.dwg_version = c.dwg_version;
    d.maintenance_version = c.maintenance_version;
    break;
  }
  d.version = static_cast<std::int32_t>((static_cast<std::uint32_t>(d.maintenance_version) << 16) |
                                        (static_cast<std::uint32_t>(d.dwg_version) & 0xFFFFu));
  take_proxy_tail(b, d);
  u.proxy_form = std::move(d);
}

// A section symbol of a drawing view: its style, scale and view representation, its
// stored counts and its point records. The ends, ticks and label come from the first
// and the last point. A record count below 0 or above a million leaves a default
// symbol with the common data alone.
std::optional<Entity> RecordDecoder::decode_section_symbol(EntityCommon c) {
  SectionSymbol s;
  s.view_symbol_version = r_.read_bitshort();
  s.symbol_scale = r_.read_bitdouble();
  s.raw_view_symbol_70 = r_.read_bitshort();
  s.version = r_.read_bitshort();
  s.raw_point_count_90 = r_.read_bitlong();
  s.raw_flags_90 = r_.read_bitlong();
  const std::int32_t count = r_.read_bitlong();
  read_entity_handles(c);
  if (count < 0 || static_cast<std::size_t>(count) > kMostSectionSymbolPoints) return with_common(c, SectionSymbol{});
  s.raw_point_record_count = count;
  for (std::int32_t i = 0; i < count && !r_.failed(); ++i) {
    SectionSymbolPoint p;
    p.point = r_.read_3bd();
    p.bulge = r_.read_bitdouble();
    p.label = r_.read_text();
    p.label_offset = r_.read_3bd();
    p.raw_flag_280 = r_.read_byte();
    s.points.push_back(std::move(p));
  }
  s.style_handle = ref();
  s.view_rep_handle = ref();
  take_section_symbol_ends(s);
  return with_common(c, std::move(s));
}

std::optional<RawClassPayload> RecordDecoder::read_raw_class_payload() {
  BitReader data = r_;
  BitReader handles = h_;
  ProxyRecordBody b;
  read_proxy_tail(data, handles, v_, data_end_, out_.handle, b);
  if (data.failed() || handles.failed() || b.text_bits != 0) return std::nullopt;
  r_ = data;
  h_ = handles;
  // A null reference closes a class's list: what follows it is not one of its ids.
  const auto null = std::find_if(b.references.begin(), b.references.end(),
                                 [](const auto& reference) { return reference.second == kNoHandle; });
  b.references.erase(null, b.references.end());
  ProxyEntityData tail;
  take_proxy_tail(b, tail);
  return RawClassPayload{std::move(tail.payload), std::move(tail.object_ids)};
}

// An application's wrapper entity: the rest of its record (the data bits and the
// references) is its class's payload. One that also has texts in the string stream
// is kept whole as an unknown entity instead, so that nothing of it is lost.
std::optional<Entity> RecordDecoder::decode_registered_wrapper(std::uint16_t type, EntityCommon c) {
  read_entity_handles(c);
  std::optional<RawClassPayload> raw = read_raw_class_payload();
  if (!raw) {
    UnknownEntity u;
    u.dxf_name = stored_class_name_.empty() ? stored_fixed_code_name(type) : stored_class_name_;
    u.dwg_type_code = type;
    u.dwg_source_version = v_;
    keep_proxy_form(u);
    return with_common(c, std::move(u));
  }
  RegisteredClassEntityData d;
  d.dxf_name = stored_class_name_.empty() ? app_class_name_ : stored_class_name_;
  d.cpp_class_name = app_class_name_;
  d.payload = std::move(raw->payload);
  d.object_ids = std::move(raw->object_ids);
  ExtendedEntity x;
  x.data = std::move(d);
  x.common = std::move(c);
  return Entity(std::move(x));
}

// A proxy entity: its drawing is the common graphic data; the class data of a
// registered class the model keeps comes back as that class's entity.
std::optional<Entity> RecordDecoder::decode_proxy_entity(EntityCommon c) {
  read_entity_handles(c);
  ProxyRecordBody b = read_proxy_body(r_, h_, v_, data_end_, out_.handle);
  ProxyEntityData d;
  d.proxy_id = kProxyEntity;
  d.class_id = b.class_id;
  d.dxf_subclass = std::move(b.class_name);
  d.dwg_version = static_cast<std::int32_t>(b.dwg_version);
  // Before AC1032 the maintenance version is the high half of one word, a signed number.
  d.maintenance_version = v_ >= DwgVersion::AC1032 ? static_cast<std::int32_t>(b.maintenance_version)
                                                   : static_cast<std::int16_t>(b.maintenance_version & 0xFFFFu);
  d.version = static_cast<std::int32_t>((b.maintenance_version << 16) | (b.dwg_version & 0xFFFFu));
  d.from_dxf = b.from_dxf;
  take_proxy_tail(b, d);
  ExtendedEntity x;
  if (auto registered = registered_class::decode_payload(d.payload)) {
    // The record's references are the object's own ids; the packed record holds none.
    registered->object_ids = std::move(d.object_ids);
    x.data = std::move(*registered);
  } else {
    const std::vector<std::uint8_t> graphics = c.extras().graphic_data.value_or(std::vector<std::uint8_t>{});
    c.edit_extras().graphic_data.reset();
    d.graphics = ProxyPayload::from_bytes(
        graphics, static_cast<std::uint32_t>(std::min<std::uint64_t>(8 * std::uint64_t{graphics.size()}, UINT32_MAX)),
        ProxyEncoding::Bytes);
    x.data = std::move(d);
  }
  x.common = std::move(c);
  return Entity(std::move(x));
}

// A count of items of `bits` each that the record cannot hold is 0, with a note; the
// record goes on.
std::int64_t RecordDecoder::count_kept_or_zero(std::int64_t n, std::uint64_t bits) {
  if (n >= 0 && static_cast<std::uint64_t>(n) <= r_.data_remaining() / bits) return n;
  if (!r_.failed()) out_.extras().notes.push_back(array_count_note(n, r_.data_remaining()));
  return 0;
}

// A length the record cannot hold leaves the frame with empty storage; the frame
// itself is kept.
std::vector<std::uint8_t> RecordDecoder::read_ole_frame_data(bool byte_count_note) {
  std::int64_t n = 0;
  if (byte_count_note) {
    const std::int64_t stated = r_.read_bitlong();
    if (stated >= 0 && static_cast<std::uint64_t>(stated) <= r_.remaining() / 8) {
      n = stated;
    } else if (!r_.failed()) {
      out_.extras().notes.push_back(item_count_note(stated, 8, r_.remaining()));
    }
  } else {
    n = count_kept_or_zero(r_.read_bitlong(), 8);
  }
  if (n == 0) return {};
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
  if (n > 0) r_.read_bytes(data.data(), data.size());
  return data;
}

std::optional<Entity> RecordDecoder::decode_ole_frame(EntityCommon c) {
  OleFrameData d;
  d.flag = r_.read_bitshort();
  d.mode = r2000_plus() ? r_.read_bitshort() : std::int16_t{0};
  const std::vector<std::uint8_t> data = read_ole_frame_data(false);
  read_entity_handles(c);
  d.storage = CompoundFile::from_bytes(data);
  ExtendedEntity x;
  x.common = std::move(c);
  x.data = std::move(d);
  return Entity(std::move(x));
}

// The frame's data is the envelope with the corners it names and the embedded
// object's compound file; an object type other than a link or a static object is an
// embedded one.
std::optional<Entity> RecordDecoder::decode_ole2frame(EntityCommon c) {
  const std::int16_t type = r_.read_bitshort();
  const std::int16_t mode = r2000_plus() ? r_.read_bitshort() : 0;
  const std::vector<std::uint8_t> data = read_ole_frame_data(true);
  const std::uint8_t lock = r2000_plus() ? r_.read_byte() : 0;
  read_entity_handles(c);
  Ole2FramePayload payload = parse_ole2frame_payload(data);
  Ole2Frame f;
  f.common = std::move(c);
  f.ole_object_type = type == 1 ? OleObjectType::Link : type == 3 ? OleObjectType::Static : OleObjectType::Embedded;
  f.dwg_mode = mode;
  f.is_paper_space = mode == 1;
  f.lock_aspect = lock;
  f.upper_left_corner = payload.upper_left_corner;
  f.lower_right_corner = payload.lower_right_corner;
  f.storage = std::move(payload.storage);
  f.envelope = std::move(payload.envelope);
  return Entity(std::move(f));
}

std::optional<Entity> RecordDecoder::decode_leader(EntityCommon c) {
  Leader l = default_leader();
  l.dwg_unknown_bit1 = r_.read_bit();
  const int annotation = r_.read_bitshort();
  l.creation_type = annotation >= 0 && annotation <= 3 ? static_cast<LeaderCreationType>(annotation)
                                                       : LeaderCreationType::WithText;
  l.path_type = r_.read_bitshort() == 1 ? LeaderPathType::Spline : LeaderPathType::StraightLine;
  // A point count the record cannot hold reads no points, with a note; the origin
  // follows.
  const std::int64_t points = count_kept_or_zero(r_.read_bitlong(), 6);
  for (std::int64_t i = 0; i < points && !r_.failed(); ++i) l.vertices.push_back(r_.read_3bd());
  l.origin = r_.read_3bd();
  l.normal = r_.read_3bd();
  l.horizontal_direction = r_.read_3bd();
  l.block_offset = r_.read_3bd();
  if (at_least(DwgVersion::AC1014)) l.annotation_offset = r_.read_3bd();
  if (!r2000_plus()) l.dimension_gap = r_.read_bitdouble();
  if (!at_least(DwgVersion::AC1024)) {
    l.text_height = r_.read_bitdouble();
    l.text_width = r_.read_bitdouble();
  }
  l.hookline_direction = r_.read_bit() ? HooklineDirection::Same : HooklineDirection::Opposite;
  l.arrow_enabled = r_.read_bit();
  const auto arrow = static_cast<std::uint16_t>(r_.read_bitshort());
  if (!r2000_plus()) {
    l.arrowhead_type = arrow;
    l.hookline_enabled = (arrow & 8) != 0;
    l.arrow_size = r_.read_bitdouble();
    l.dwg_unknown_bit2 = r_.read_bit();
    l.dwg_unknown_bit3 = r_.read_bit();
    l.dwg_unknown_short1 = static_cast<std::uint16_t>(r_.read_bitshort());
    l.byblock_color = static_cast<std::uint16_t>(r_.read_bitshort());
  } else {
    l.dwg_unknown_short1 = arrow;
  }
  l.dwg_unknown_bit4 = r_.read_bit();
  l.dwg_unknown_bit5 = r_.read_bit();
  read_entity_handles(c);
  l.annotation_handle = ref();
  out_.style = ref();  // dimension style, named once the styles are known
  l.common = std::move(c);
  return Entity(std::move(l));
}

std::optional<Entity> RecordDecoder::decode_mline(EntityCommon c) {
  MLine m = default_mline();
  m.scale_factor = r_.read_bitdouble();
  const std::uint8_t justification = r_.read_byte();
  m.justification = justification == 0   ? MLineJustification::Top
                    : justification == 2 ? MLineJustification::Bottom
                                         : MLineJustification::Zero;
  m.start_point = r_.read_3bd();
  m.normal = r_.read_3bd();
  m.flags.bits = static_cast<decltype(m.flags.bits)>(r_.read_bitshort() & 0xF);
  const std::uint8_t lines = r_.read_byte();
  m.style_element_count = lines;
  // The counts are signed shorts: a count the record cannot hold, or a negative one,
  // reads nothing, with a note, and the multiline is kept.
  const std::int64_t count = count_kept_or_zero(r_.read_bitshort(), 9 * 2);
  for (std::int64_t i = 0; i < count && !r_.failed(); ++i) {
    MLineVertex v;
    v.position = r_.read_3bd();
    v.direction = r_.read_3bd();
    v.miter = r_.read_3bd();
    for (std::uint8_t k = 0; k < lines && !r_.failed(); ++k) {
      MLineSegment seg;
      const std::int64_t n = count_kept_or_zero(r_.read_bitshort(), 2);
      for (std::int64_t j = 0; j < n; ++j) seg.parameters.push_back(r_.read_bitdouble());
      const std::int64_t f = count_kept_or_zero(r_.read_bitshort(), 2);
      for (std::int64_t j = 0; j < f; ++j) seg.area_fill_parameters.push_back(r_.read_bitdouble());
      v.segments.push_back(std::move(seg));
    }
    m.vertices.push_back(std::move(v));
  }
  read_entity_handles(c);
  const Handle style = ref();
  if (style != kNoHandle) m.style_handle = style;
  m.common = std::move(c);
  return Entity(std::move(m));
}



// R13 and R14 keep only the centre and the size; R2000 adds the view, snap, grid,
// status and UCS, R2004 the shade-plot mode, R2007 the grid-major count and lighting.
std::optional<Entity> RecordDecoder::decode_viewport(EntityCommon c) {
  Viewport v = default_viewport();
  v.center = r_.read_3bd();
  v.width = r_.read_bitdouble();
  v.height = r_.read_bitdouble();
  std::int32_t frozen = 0;
  if (!r2000_plus()) {
    // Every other value of such a body reads as zero.
    v.view_direction = v.snap_spacing = v.grid_spacing = v.ucs_x_axis = v.ucs_y_axis = Vector3{};
    v.lens_length = v.view_height = 0.0;
    v.circle_sides = 0;
    v.status = {};
    v.status.off = true;  // such a body holds no status word
  } else {
    v.view_target = r_.read_3bd();
    v.view_direction = r_.read_3bd();
    v.twist_angle = r_.read_bitdouble();
    v.view_height = r_.read_bitdouble();
    v.lens_length = r_.read_bitdouble();
    v.front_clip_z = r_.read_bitdouble();
    v.back_clip_z = r_.read_bitdouble();
    v.snap_angle = r_.read_bitdouble();
    auto planar = [this] {
      const Vector2 p = r_.read_2rd();
      return Vector3{p.x, p.y, 0.0};
    };
    v.view_center = planar();
    v.snap_base = planar();
    v.snap_spacing = planar();
    v.grid_spacing = planar();
    v.circle_sides = static_cast<std::uint16_t>(r_.read_bitshort());
    if (at_least(DwgVersion::AC1021)) v.grid_major = static_cast<std::uint16_t>(r_.read_bitshort());
    frozen = r_.read_bitlong();
    const auto status = static_cast<std::uint32_t>(r_.read_bitlong());
    v.status = legacy_viewport::status_from_bits(status);
    // The status word also holds the grid's display flags, as the DXF code 90 does.
    v.grid_flags = {(status & 0x40000) != 0, (status & 0x80000) != 0, (status & 0x100000) != 0,
                    (status & 0x200000) != 0};
    v.style_sheet = r_.read_text();
    const std::uint8_t mode = r_.read_byte();
    v.render_mode = mode <= 6 ? static_cast<RenderMode>(mode) : RenderMode::Wireframe2D;
    v.ucs_at_origin = r_.read_bit();
    v.ucs_per_viewport = r_.read_bit();
    v.ucs_origin = r_.read_3bd();
    v.ucs_x_axis = r_.read_3bd();
    v.ucs_y_axis = r_.read_3bd();
    v.elevation = r_.read_bitdouble();
    v.ucs_ortho_type = static_cast<std::uint16_t>(r_.read_bitshort());
    if (at_least(DwgVersion::AC1018)) v.shade_plot_mode = static_cast<std::uint16_t>(r_.read_bitshort());
    if (at_least(DwgVersion::AC1021)) {
      v.default_lighting = r_.read_bit();
      v.default_lighting_type = r_.read_byte();
      v.brightness = r_.read_bitdouble();
      v.contrast = r_.read_bitdouble();
      v.ambient_color = read_cmc();
    }
  }
  read_entity_handles(c);
  v.common = std::move(c);
  // The frozen layer count is taken as read; the list ends where the handle stream
  // does. References past its end, frozen layers or the ones after them, are none:
  // the stream's complaint goes to the notes and the viewport is kept.
  for (std::int32_t i = 0; i < frozen && !h_.failed(); ++i) {
    if (const Handle layer = ref(); layer != kNoHandle) v.frozen_layers.push_back(layer);
  }
  auto optional_ref = [&](Handle& into) {
    if (const Handle h = ref(); h != kNoHandle) into = h;
  };
  if (!r2000_plus()) {
    ref();  // the viewport entity header
  } else {
    optional_ref(v.clip_boundary_handle);
    if (v_ == DwgVersion::AC1015) ref();  // the viewport entity header
    optional_ref(v.ucs_handle);
    optional_ref(v.base_ucs_handle);
    if (at_least(DwgVersion::AC1021)) {
      optional_ref(v.background_handle);
      optional_ref(v.visual_style_handle);
      optional_ref(v.shade_plot_handle);
      optional_ref(v.sun_handle);
    }
  }
  return Entity(std::move(v));
}

std::optional<DynamicBlockKind> RecordDecoder::class_dynamic_block_kind(const std::string& name) const {
  if (app_class_name_ == "AcDbBlockAngularConstraintParameterEntity") {
    return DynamicBlockKind::AngularConstraintParameterEntity;
  }
  const std::optional<DynamicBlockKind> by_class = dynamic_block_entity_kind_of_class(app_class_name_);
  if (!by_class || *by_class == DynamicBlockKind::AngularConstraintParameterEntity) return std::nullopt;
  const std::optional<DynamicBlockKind> kind = dynamic_block_entity_kind(name);
  if (kind == DynamicBlockKind::AngularConstraintParameterEntity) return std::nullopt;
  return kind;
}

bool RecordDecoder::extended_entity_class(const std::string& name) const {
  if (class_dynamic_block_kind(name) || layout_print_config_class() || format_class(name)) return true;
  return extended_class(name) && !dynamic_block_entity_kind(name) && name != "LAYOUTPRINTCONFIG" && name != "FORMAT";
}

std::optional<Entity> RecordDecoder::decode_extended(const std::string& name, EntityCommon& c) {
  if (!extended_entity_class(name)) return std::nullopt;
  const std::optional<DynamicBlockKind> block_kind = class_dynamic_block_kind(name);
  ExtendedEntity x;
  // Lists whose count the record cannot hold read empty, with a note; the entity is
  // kept.
  auto points = [&](std::vector<Vector3>& out) {
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 6);
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) out.push_back(r_.read_3bd());
  };
  auto texts = [&](std::vector<std::string>& out) {
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 2);
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) out.push_back(r_.read_text());
  };
  // A number kept as text: plain decimal notation, nothing around it; anything else
  // is 0.
  auto number = [&] {
    const std::string t = r_.read_text();
    const bool decimal = !t.empty() && t.find_first_of("iInN") == std::string::npos;
    return decimal ? io::dxf::parse_real(t).value_or(0.0) : 0.0;
  };
  if (block_kind) {
    // A parameter or grip entity of a block definition: its common data, and for the
    // angular constraint its parameter.
    read_entity_handles(c);
    DynamicBlockData d;
    d.kind = *block_kind;
    if (d.kind == DynamicBlockKind::AngularConstraintParameterEntity) {
      ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
      d.payload = read_angular_constraint_entity(body);
    }
    x.data = std::move(d);
  } else if (format_class(name)) {
    read_entity_handles(c);
    x.data = FormatData{};
  } else if (layout_print_config_class()) {
    LayoutPrintConfigData d;
    d.class_version = r_.read_bitshort();
    d.flag = r_.read_bitshort();
    read_entity_handles(c);
    x.data = std::move(d);
  } else if (name == "CAMERA") {
    read_entity_handles(c);
    x.data = CameraData{ref()};
  } else if (name == "SECTIONOBJECT") {
    SectionObjectData d;
    d.state = r_.read_bitlong();
    d.flags = r_.read_bitlong();
    d.name = r_.read_text();
    d.vertical_direction = r_.read_3bd();
    d.top_height = r_.read_bitdouble();
    d.bottom_height = r_.read_bitdouble();
    d.indicator_alpha = r_.read_bitshort();
    d.indicator_color = read_cmc();
    points(d.vertices);
    points(d.back_line_vertices);
    read_entity_handles(c);
    d.settings_handle = ref();
    x.data = std::move(d);
  } else if (name == "ARCALIGNEDTEXT") {
    ArcAlignedTextData d;
    d.text_size = number();
    d.x_scale = number();
    d.character_spacing = number();
    d.style_name = r_.read_text();
    d.font_name = r_.read_text();
    d.big_font_name = r_.read_text();
    d.text = r_.read_text();
    d.offset_from_arc = number();
    d.right_offset = number();
    d.left_offset = number();
    d.center = r_.read_3bd();
    d.radius = r_.read_bitdouble();
    d.start_angle = r_.read_bitdouble();
    d.end_angle = r_.read_bitdouble();
    d.normal = r_.read_3bd();
    d.text_color = r_.read_bitlong();
    auto bs = [&] { return r_.read_bitshort(); };
    d.character_set = bs();
    d.pitch_and_family = bs();
    d.is_shx = bs() != 0;
    d.bold = bs() != 0;
    d.italic = bs() != 0;
    d.underlined = bs() != 0;
    d.alignment = bs();
    d.reverse = bs() != 0;
    d.wizard_flag = bs() != 0;
    d.text_position = bs();
    d.text_direction = bs();
    read_entity_handles(c);
    d.arc_handle = ref();
    x.data = std::move(d);
  } else if (name == "RTEXT") {
    RemoteTextData d;
    d.position = r_.read_3bd();
    d.normal = r_.read_3bd();
    d.rotation = r_.read_bitdouble();
    d.height = r_.read_bitdouble();
    d.flags = r_.read_bitshort();
    d.text = r_.read_text();
    read_entity_handles(c);
    d.style_handle = ref();
    x.data = std::move(d);
  } else if (name == "POSITIONMARKER" || name == "GEOPOSITIONMARKER") {
    GeoPositionMarkerData d;
    d.class_version = r_.read_bitlong();
    d.position = r_.read_3bd();
    d.radius = r_.read_bitdouble();
    d.notes = r_.read_text();
    d.landing_gap = r_.read_bitdouble();
    d.mtext_visible = r_.read_bit();
    d.text_alignment = r_.read_byte();
    d.enable_frame_text = r_.read_bit();
    read_entity_handles(c);
    if (d.enable_frame_text) {
      // The frame text's handles follow the record's common ones; its style is named
      // once the text styles are known.
      std::vector<std::string> notes;
      EmbeddedMText text = read_embedded_mtext(r_, &h_, out_.handle, &notes);
      for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
      out_.style = text.style;
      d.embedded_mtext = std::move(text.text);
    }
    x.data = std::move(d);
  } else if (name == "COORDINATION_MODEL" || name == "NAVISWORKSMODEL") {
    CoordinationModelData d;
    d.flags = static_cast<std::uint16_t>(r_.read_bitshort());
    for (double& m : d.transform) m = r_.read_bitdouble();
    d.unit_factor = r_.read_bitdouble();
    read_entity_handles(c);
    d.definition_handle = ref();
    x.data = std::move(d);
  } else if (point_cloud_class(name)) {
    PointCloudData d;
    d.class_version = r_.read_bitshort();
    d.origin = r_.read_3bd();
    d.saved_filename = r_.read_text();
    texts(d.source_files);
    const bool later = at_least(DwgVersion::AC1027) && d.source_files.empty();
    if (d.source_files.empty()) {
      d.extents_min = r_.read_3bd();
      d.extents_max = r_.read_3bd();
      // The point count is eight raw bytes, low first (not a bit-long-long).
      const std::uint64_t low = r_.read_raw_long();
      d.point_count = low | static_cast<std::uint64_t>(r_.read_raw_long()) << 32;
      d.ucs_name = r_.read_text();
      d.ucs_origin = r_.read_3bd();
      d.ucs_x_direction = r_.read_3bd();
      d.ucs_y_direction = r_.read_3bd();
      d.ucs_z_direction = r_.read_3bd();
    }
    if (later) {
      d.show_intensity = r_.read_bit();
      d.intensity_scheme = r_.read_bitshort();
      d.minimum_intensity = r_.read_bitdouble();
      d.maximum_intensity = r_.read_bitdouble();
      d.low_intensity_threshold = r_.read_bitdouble();
      d.high_intensity_threshold = r_.read_bitdouble();
      d.show_clipping = r_.read_bit();
      // A boundary is a flag and its type, then two corners, or for a polygon (a
      // type of one byte) its corner count, which may be 0: 13 bits at least.
      const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 1 + 10 + 2);
      for (std::int64_t i = 0; i < n && !r_.failed(); ++i) {
        PointCloudClip clip;
        clip.inverted = r_.read_bit();
        clip.clip_type = static_cast<std::uint16_t>(r_.read_bitshort());
        const std::int64_t corners = clip.clip_type == 3 ? count_kept_or_zero(r_.read_bitlong(), 128) : 2;
        for (std::int64_t k = 0; k < corners && !r_.failed(); ++k) clip.vertices.push_back(r_.read_2rd());
        if (clip.clip_type == 1) {
          clip.z_min = r_.read_bitdouble();
          clip.z_max = r_.read_bitdouble();
        }
        d.clippings.push_back(std::move(clip));
      }
    }
    read_entity_handles(c);
    if (later) {
      d.definition_handle = ref();
      d.reactor_handle = ref();
    }
    x.data = std::move(d);
  } else if (point_cloud_ex_class(name)) {
    PointCloudExData d;
    d.class_version = r_.read_bitshort();
    for (Vector3* p : {&d.extents_min, &d.extents_max, &d.ucs_origin, &d.ucs_x_direction, &d.ucs_y_direction,
                       &d.ucs_z_direction}) {
      *p = r_.read_3bd();
    }
    d.locked = r_.read_bit();
    d.name = r_.read_text();
    d.show_intensity = r_.read_bit();
    d.show_cropping = r_.read_bit();
    // A crop is its type, two flags, three directions and a count at least.
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 8 + 2 + 18 + 2);
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) {
      PointCloudExCrop crop;
      crop.crop_type = r_.read_byte();
      crop.inside = r_.read_bit();
      crop.inverted = r_.read_bit();
      crop.plane = r_.read_3bd();
      crop.x_direction = r_.read_3bd();
      crop.y_direction = r_.read_3bd();
      points(crop.points);
      d.croppings.push_back(std::move(crop));
    }
    texts(d.hidden_scans);
    const std::int64_t regions = count_kept_or_zero(r_.read_bitlong(), 2);
    for (std::int64_t i = 0; i < regions && !r_.failed(); ++i) d.hidden_regions.push_back(r_.read_bitlong());
    d.stylization_type = r_.read_bitshort();
    d.intensity_color_scheme = r_.read_text();
    d.current_color_scheme = r_.read_text();
    d.classification_color_scheme = r_.read_text();
    d.elevation_min = r_.read_bitdouble();
    d.elevation_max = r_.read_bitdouble();
    d.intensity_min = r_.read_bitlong();
    d.intensity_max = r_.read_bitlong();
    d.intensity_out_of_range_behavior = r_.read_bitshort();
    d.elevation_out_of_range_behavior = r_.read_bitshort();
    d.elevation_apply_to_fixed_range = r_.read_bit();
    d.intensity_as_gradient = r_.read_bit();
    d.elevation_as_gradient = r_.read_bit();
    read_entity_handles(c);
    d.definition_handle = ref();
    d.reactor_handle = ref();
    x.data = std::move(d);
  }
  x.common = std::move(c);
  return Entity(std::move(x));
}

Color RecordDecoder::read_cmc() {
  ObjectBody colour{r_, r_, v_};  // a colour reads no handles
  return dwg::read_cmc(colour);
}

Color RecordDecoder::read_color_value() {
  return cmc_value_color(static_cast<std::uint32_t>(r_.read_bitlong()));
}

std::optional<Entity> RecordDecoder::decode_hatch(EntityCommon c, bool mpolygon) {
  Hatch h = new_hatch();
  h.is_mpolygon = mpolygon;
  if (mpolygon) r_.read_bitshort();
  if (at_least(DwgVersion::AC1018)) {
    HatchGradientPattern& g = h.gradient_color;
    g.enabled = r_.read_bitlong() != 0;
    g.reserved = r_.read_bitlong();
    g.angle = r_.read_bitdouble();
    g.shift = r_.read_bitdouble();
    g.is_single_color = r_.read_bitlong() != 0;
    g.color_tint = r_.read_bitdouble();
    const std::int64_t colors = count_kept_or_zero(r_.read_bitlong(), 8);
    for (std::int64_t i = 0; i < colors && !r_.failed(); ++i) {
      GradientColorEntry e;
      e.value = r_.read_bitdouble();
      r_.read_bitshort();  // the index, kept for older readers
      e.color = read_color_value();
      const std::uint8_t names = r_.read_byte();
      if ((names & 1) != 0) e.color_name = r_.read_text();
      if ((names & 2) != 0) e.book_name = r_.read_text();
      g.colors.push_back(std::move(e));
    }
    g.name = r_.read_text();
  }
  h.elevation = r_.read_bitdouble();
  h.normal = r_.read_3bd();
  h.pattern.name = r_.read_text();
  h.is_solid = r_.read_bit();
  // From 2004 on every record holds the gradient's data; a solid fill that was
  // given a gradient goes to DXF with it.
  const HatchGradientPattern& g = h.gradient_color;
  h.gradient_color.present = g.enabled || !g.name.empty() || !g.colors.empty();
  if (!mpolygon) h.is_associative = r_.read_bit();
  // Counts the record cannot hold read as 0, with a note; the hatch is kept.
  const std::int64_t paths = count_kept_or_zero(r_.read_bitlong(), 4);
  bool pixel_size = false;
  std::vector<std::int32_t> handle_counts;
  // The paths' and pattern's own counts the record cannot hold read as 0 with a note.
  std::vector<std::string> notes;
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr, false, &notes};
  auto polyline_loop = [&](bool extra_bit) {
    BoundaryPath path;
    path.flags.bits = 2;
    r_.read_bit();
    if (extra_bit) r_.read_bit();
    const bool bulges = r_.read_bit();
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 128);
    PolylineEdge poly;
    poly.is_closed = true;
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) {
      const Vector2 p = r_.read_2rd();
      poly.vertices.push_back({p.x, p.y, bulges ? r_.read_bitdouble() : 0.0});
    }
    if (poly.vertices.size() >= 2 && poly.vertices.back().x == poly.vertices.front().x &&
        poly.vertices.back().y == poly.vertices.front().y)
      poly.vertices.pop_back();
    path.edges.emplace_back(std::move(poly));
    return path;
  };
  for (std::int64_t i = 0; i < paths && !r_.failed(); ++i) {
    if (mpolygon) {
      h.paths.push_back(polyline_loop(false));
      handle_counts.push_back(0);
      continue;
    }
    BoundaryPath path;
    path.flags.bits = static_cast<std::uint32_t>(r_.read_bitlong());
    if ((path.flags.bits & 4) != 0) pixel_size = true;
    path.edges = read_boundary_path_geometry(body, path.flags.bits);
    handle_counts.push_back(static_cast<std::int32_t>(count_kept_or_zero(r_.read_bitlong(), 1)));
    h.paths.push_back(std::move(path));
  }
  if (!mpolygon) {
    const int style = r_.read_bitshort();
    h.style = style == 1 ? HatchStyle::Outer : style == 2 ? HatchStyle::Ignore : HatchStyle::Normal;
  }
  const int type = r_.read_bitshort();
  h.pattern_type = type == 0 ? HatchPatternType::UserDefined
                   : type == 2 ? HatchPatternType::Custom
                               : HatchPatternType::Predefined;
  if (!h.is_solid) {
    h.pattern_angle = r_.read_bitdouble();
    h.pattern_scale = r_.read_bitdouble();
    h.is_double = r_.read_bit();
    h.pattern.lines = read_hatch_pattern_lines(body);
  }
  if (mpolygon) {
    h.mpolygon_hatch_color = read_cmc();
    h.mpolygon_x_direction = r_.read_2rd();
    const std::int64_t loops = count_kept_or_zero(r_.read_bitlong(), 4);
    for (std::int64_t i = 0; i < loops && !r_.failed(); ++i) h.mpolygon_invalid_loops.push_back(polyline_loop(true));
  } else {
    if (pixel_size) h.pixel_size = r_.read_bitdouble();
    const std::int64_t seeds = count_kept_or_zero(r_.read_bitlong(), 128);
    for (std::int64_t i = 0; i < seeds && !r_.failed(); ++i) h.seed_points.push_back(r_.read_2rd());
  }
  for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
  read_entity_handles(c);
  for (std::size_t i = 0; i < h.paths.size() && !h_.failed(); ++i) {
    for (std::int32_t k = 0; k < handle_counts[i] && !h_.failed(); ++k) {
      const Handle b = ref();
      if (b != kNoHandle) h.paths[i].boundary_handles.push_back(b);
    }
  }
  h.common = std::move(c);
  return Entity(std::move(h));
}

std::optional<Entity> RecordDecoder::decode_raster(EntityCommon c, bool wipeout) {
  const std::int32_t class_version = r_.read_bitlong();
  const Vector3 insertion = r_.read_3bd();
  const Vector3 u = r_.read_3bd();
  const Vector3 v = r_.read_3bd();
  Vector2 size;
  size.x = r_.read_raw_double();
  size.y = r_.read_raw_double();
  const auto display = static_cast<std::uint16_t>(r_.read_bitshort());
  const bool clipping = r_.read_bit();
  const std::uint8_t brightness = r_.read_byte();
  const std::uint8_t contrast = r_.read_byte();
  const std::uint8_t fade = r_.read_byte();
  const bool clip_inside = at_least(DwgVersion::AC1024) ? r_.read_bit() : false;
  const int boundary = r_.read_bitshort();
  std::vector<Vector2> vertices;
  if (boundary == 1) {
    vertices.push_back(r_.read_2rd());
    vertices.push_back(r_.read_2rd());
  } else {
    // A count the record cannot hold reads no vertex, with a note; the rest of the
    // record still does.
    const std::int64_t n = count_kept_or_zero(r_.read_bitlong(), 128);
    for (std::int64_t i = 0; i < n && !r_.failed(); ++i) vertices.push_back(r_.read_2rd());
  }
  read_entity_handles(c);
  const Handle definition = ref();
  const Handle reactor = ref();
  const ClipType type = boundary == 1 ? ClipType::Rectangular : ClipType::Polygonal;
  const ClipMode mode = clip_inside ? ClipMode::Inside : ClipMode::Outside;
  auto fill = [&](auto& e) {
    e.common = std::move(c);
    e.class_version = class_version;
    e.insertion_point = insertion;
    e.u_vector = u;
    e.v_vector = v;
    e.size = size;
    e.clipping_enabled = clipping;
    e.brightness = brightness;
    e.contrast = contrast;
    e.fade = fade;
    if (definition != kNoHandle) e.definition_handle = definition;
    if (reactor != kNoHandle) e.definition_reactor_handle = reactor;
    // Only the four display bits (show, show unaligned, clip, transparency) are kept.
    e.flags.bits = static_cast<decltype(e.flags.bits)>(display & 0xF);
  };
  if (wipeout) {
    Wipeout w;
    fill(w);
    w.clip_mode = mode;
    w.clip_type = type;
    w.clip_boundary_vertices = std::move(vertices);
    return Entity(std::move(w));
  }
  RasterImage image = default_raster_image(insertion, size.x, size.y);
  fill(image);
  image.clip_boundary.vertices = std::move(vertices);
  image.clip_boundary.clip_type = type;
  image.clip_boundary.clip_mode = mode;
  return Entity(std::move(image));
}

}  // namespace dwgforge::io::dwg::decoding
