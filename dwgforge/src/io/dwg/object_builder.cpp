#include "io/dwg/object_builder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel_for.h"
#include "entities/entity.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/dwg_checksums.h"

namespace dwgforge::io::dwg {
namespace {

// Fixed type codes of the records this builder reads.
enum : std::uint16_t {
  kText = 1, kAttrib = 2, kAttdef = 3, kBlock = 4, kEndblk = 5, kSeqend = 6, kInsert = 7, kMinsert = 8,
  kVertex2D = 10, kVertex3D = 11, kVertexMesh = 12, kVertexPface = 13, kVertexPfaceFace = 14, kPolyline2D = 15,
  kPolyline3D = 16, kArc = 17, kCircle = 18, kLine = 19, kDimOrdinate = 20, kDimLinear = 21, kDimAligned = 22,
  kDimAng3Pt = 23, kDimAng2Ln = 24, kDimRadius = 25, kDimDiameter = 26, kPoint = 27, kFace3D = 28,
  kPolylinePface = 29, kPolylineMesh = 30, kSolid = 31, kTrace = 32, kShape = 33, kViewport = 34, kEllipse = 35,
  kSpline = 36, kRegion = 37, kSolid3D = 38, kBody = 39, kRay = 40, kXLine = 41, kOleFrame = 43, kMText = 44,
  kLeader = 45, kTolerance = 46, kMLine = 47, kBlockHeader = 49, kLayer = 51, kOle2Frame = 74, kLwPolyline = 77,
  kHatch = 78,
};

bool fixed_entity_type(std::uint16_t t) {
  return (t >= 1 && t <= 41) || (t >= 43 && t <= 47) || t == kOle2Frame || t == kLwPolyline || t == kHatch;
}

// What one record decoded to.
struct Decoded {
  enum class What : std::uint8_t { None, Entity, Vertex, Layer, BlockHeader } what = What::None;
  Handle handle = kNoHandle;
  std::uint16_t type = 0;
  std::shared_ptr<Entity> entity;  // the records are large: only decoded entities take the room
  // Vertices of a polyline, kept apart until their owner takes them.
  Vector3 vertex_location;
  std::uint8_t vertex_flags = 0;
  double start_width = 0.0, end_width = 0.0, bulge = 0.0, tangent = 0.0;
  std::int32_t vertex_id = 0;
  // Handles resolved at commit time.
  std::uint8_t entity_mode = 0;
  Handle owner = kNoHandle;
  Handle layer = kNoHandle;
  Handle next = kNoHandle;
  std::vector<Handle> owned;  // vertices or attributes; or first and last under R13-R2000
  Handle block = kNoHandle;   // an insert's block header
  Handle seqend = kNoHandle;
  // Table records.
  std::string name;
  Color color = Color::from_index(7);
  bool off = false;
  std::int16_t flags = 0;
  std::string failure;
};

struct Frame {
  std::size_t start = 0;  // first byte after the size
  std::size_t size = 0;
  std::uint64_t handle_stream_bits = 0;
};

std::optional<Frame> frame_at(const std::vector<std::uint8_t>& objects, std::int64_t offset, DwgVersion version,
                              std::string& failure) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= objects.size()) {
    failure = "record offset " + std::to_string(offset) + " lies outside the objects section";
    return std::nullopt;
  }
  BitReader r(objects.data() + offset, objects.size() - static_cast<std::size_t>(offset), version);
  const std::uint64_t size = r.read_modular_short();
  const std::size_t start = static_cast<std::size_t>(offset) + static_cast<std::size_t>(r.position() / 8);
  if (r.failed() || size == 0 || size > objects.size() - start) {
    failure = "record size " + std::to_string(size) + " at offset " + std::to_string(offset) +
              " runs past the objects section";
    return std::nullopt;
  }
  Frame f{start, static_cast<std::size_t>(size), 0};
  if (version >= DwgVersion::AC1024) {
    // The size counts the bytes after the handle stream size, which comes first.
    BitReader m(objects.data() + start, objects.size() - start, version);
    f.handle_stream_bits = m.read_modular_char();
    const std::size_t mc_bytes = static_cast<std::size_t>(m.position() / 8);
    if (!m.failed() && f.size <= objects.size() - start - mc_bytes) f.size += mc_bytes;
    if (m.failed() || f.handle_stream_bits > static_cast<std::uint64_t>(f.size) * 8 ||
        f.size > objects.size() - start) {
      failure = "handle stream size of the record at offset " + std::to_string(offset) + " exceeds the record";
      return std::nullopt;
    }
  }
  return f;
}

class RecordDecoder {
 public:
  RecordDecoder(const std::vector<std::uint8_t>& objects, const Frame& frame, DwgVersion version,
                io::dxf::code_page::CodePage code_page, const ClassTable& classes)
      : r_(objects.data() + frame.start, frame.size, version),
        h_(objects.data() + frame.start, frame.size, version),
        v_(version),
        frame_(frame),
        classes_(classes) {
    r_.set_code_page(code_page);
  }

  Decoded run();

 private:
  bool at_least(DwgVersion v) const { return v_ >= v; }
  bool r2000_plus() const { return v_ >= DwgVersion::AC1015; }
  // Elements of `count` are at least `bits` each: refuse counts the record cannot hold.
  bool plausible(std::int64_t count, std::uint64_t bits) {
    if (count < 0 || static_cast<std::uint64_t>(count) > r_.remaining() / std::max<std::uint64_t>(bits, 1)) {
      r_.fail("element count " + std::to_string(count) + " exceeds the record");
      return false;
    }
    return true;
  }
  Handle ref() { return h_.read_handle().absolute(out_.handle); }
  void skip_extended_data();
  bool read_entity_common(EntityCommon& c);
  void read_object_common();
  void read_entity_handles(EntityCommon& c);

  std::optional<Entity> decode_entity(std::uint16_t type, const std::string& class_name, EntityCommon c);
  void read_text_body(Text& t, bool with_style_default);
  void decode_table_record(std::uint16_t type);

  BitReader r_;
  BitReader h_;
  DwgVersion v_;
  Frame frame_;
  const ClassTable& classes_;
  Decoded out_;
  std::uint64_t data_end_ = 0;
  // Common entity flags that decide which handles follow.
  std::uint32_t reactors_ = 0;
  bool xdic_missing_ = false;
  bool nolinks_ = true;
  bool bylayer_ltype_ = true;
  bool color_book_ = false;
  std::uint8_t ltype_flags_ = 0, plotstyle_flags_ = 0, material_flags_ = 0;
  bool full_vs_ = false, face_vs_ = false, edge_vs_ = false;
};

void RecordDecoder::skip_extended_data() {
  for (int guard = 0; guard < 65536 && !r_.failed(); ++guard) {
    const auto size = static_cast<std::uint16_t>(r_.read_bitshort());
    if (size == 0) return;
    r_.read_handle();
    r_.skip_bits(static_cast<std::uint64_t>(size) * 8);
  }
}

bool RecordDecoder::read_entity_common(EntityCommon& c) {
  if (r_.read_bit()) {  // graphic data present
    const std::uint64_t bytes = at_least(DwgVersion::AC1024) ? r_.read_bitlonglong()
                                                              : static_cast<std::uint32_t>(r_.read_raw_long());
    if (bytes > r_.remaining() / 8) {
      r_.fail("graphic data size " + std::to_string(bytes) + " exceeds the record");
      return false;
    }
    r_.skip_bits(bytes * 8);
  }
  if (!r2000_plus()) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  out_.entity_mode = r_.read_2bits();
  reactors_ = static_cast<std::uint32_t>(r_.read_bitlong());
  if (at_least(DwgVersion::AC1018)) xdic_missing_ = r_.read_bit();
  if (at_least(DwgVersion::AC1027)) c.has_ds_data = r_.read_bit();
  if (!r2000_plus()) bylayer_ltype_ = r_.read_bit();
  if (v_ <= DwgVersion::AC1015) nolinks_ = r_.read_bit();
  if (at_least(DwgVersion::AC1018)) {
    const auto raw = static_cast<std::uint16_t>(r_.read_bitshort());
    c.color = Color::from_aci(static_cast<std::int16_t>(raw & 0x1FF));
    if ((raw & 0x8000) != 0) {
      const auto rgb = static_cast<std::uint32_t>(r_.read_bitlong());
      if ((rgb >> 24) == 0xC2) c.color = Color::rgb(static_cast<std::uint8_t>(rgb >> 16),
                                                    static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
    }
    if ((raw & 0x2000) != 0) r_.read_bitlong();  // transparency
    color_book_ = (raw & 0x4000) != 0;
  } else {
    c.color = Color::from_aci(r_.read_bitshort());
  }
  c.linetype_scale = r_.read_bitdouble();
  if (r2000_plus()) {
    ltype_flags_ = r_.read_2bits();
    plotstyle_flags_ = r_.read_2bits();
    c.plotstyle_flags = plotstyle_flags_;
  }
  if (at_least(DwgVersion::AC1021)) {
    material_flags_ = r_.read_2bits();
    c.material_flags = material_flags_;
    c.shadow_flags = r_.read_byte();
  }
  if (at_least(DwgVersion::AC1024)) {
    full_vs_ = r_.read_bit();
    face_vs_ = r_.read_bit();
    edge_vs_ = r_.read_bit();
  }
  c.invisible = (r_.read_bitshort() & 1) != 0;
  if (r2000_plus()) r_.read_byte();  // line weight
  c.entity_mode = out_.entity_mode;
  return !r_.failed();
}

void RecordDecoder::read_entity_handles(EntityCommon& c) {
  if (out_.entity_mode == 0) out_.owner = ref();
  for (std::uint32_t i = 0; i < reactors_ && !h_.failed(); ++i) c.reactors.push_back(ref());
  if (!xdic_missing_) {
    const Handle x = ref();
    if (x != kNoHandle) c.xdictionary_handle = x;
  }
  if (!r2000_plus()) {
    out_.layer = ref();
    if (!bylayer_ltype_) c.linetype_handle = ref();
  }
  if (v_ <= DwgVersion::AC1015) {
    if (!nolinks_) {
      ref();  // previous entity
      out_.next = ref();
    } else {
      out_.next = out_.handle + 1;
    }
  }
  if (at_least(DwgVersion::AC1018) && color_book_) c.color_book_handle = ref();
  if (r2000_plus()) {
    out_.layer = ref();
    if (ltype_flags_ == 3) c.linetype_handle = ref();
  }
  if (at_least(DwgVersion::AC1021) && material_flags_ == 3) c.material_handle = ref();
  if (r2000_plus() && plotstyle_flags_ == 3) c.plotstyle_handle = ref();
  if (at_least(DwgVersion::AC1024)) {
    if (full_vs_) c.full_visual_style_handle = ref();
    if (face_vs_) c.face_visual_style_handle = ref();
    if (edge_vs_) c.edge_visual_style_handle = ref();
  }
  c.layer_handle = out_.layer;
  c.owner_handle = out_.owner;
}

void RecordDecoder::read_text_body(Text& t, bool /*with_style_default*/) {
  if (!r2000_plus()) {
    const double elevation = r_.read_bitdouble();
    const Vector2 ins = r_.read_2rd();
    const Vector2 align = r_.read_2rd();
    t.normal = r_.read_3bd();
    t.thickness = r_.read_bitdouble();
    t.oblique_angle = r_.read_bitdouble();
    t.rotation = r_.read_bitdouble();
    t.height = r_.read_bitdouble();
    t.width_factor = r_.read_bitdouble();
    t.value = r_.read_text();
    t.generation_flags = static_cast<std::uint16_t>(r_.read_bitshort());
    t.horizontal_alignment = static_cast<TextHorizontalAlignment>(std::min<int>(r_.read_bitshort() & 0xFF, 5));
    t.vertical_alignment = static_cast<TextVerticalAlignment>(std::min<int>(r_.read_bitshort() & 0xFF, 3));
    t.insertion_point = {ins.x, ins.y, elevation};
    t.alignment_point = Vector3{align.x, align.y, elevation};
    return;
  }
  const std::uint8_t df = r_.read_byte();
  const double elevation = (df & 0x01) == 0 ? r_.read_raw_double() : 0.0;
  const Vector2 ins = r_.read_2rd();
  if ((df & 0x02) == 0) {
    const double ax = r_.read_default_double(ins.x);
    const double ay = r_.read_default_double(ins.y);
    t.alignment_point = Vector3{ax, ay, elevation};
  }
  t.normal = r_.read_extrusion();
  t.thickness = r_.read_thickness();
  if ((df & 0x04) == 0) t.oblique_angle = r_.read_raw_double();
  if ((df & 0x08) == 0) t.rotation = r_.read_raw_double();
  t.height = r_.read_raw_double();
  if ((df & 0x10) == 0) t.width_factor = r_.read_raw_double();
  t.value = r_.read_text();
  if ((df & 0x20) == 0) t.generation_flags = static_cast<std::uint16_t>(r_.read_bitshort());
  if ((df & 0x40) == 0) {
    t.horizontal_alignment = static_cast<TextHorizontalAlignment>(std::min<int>(r_.read_bitshort() & 0xFF, 5));
  }
  if ((df & 0x80) == 0) {
    t.vertical_alignment = static_cast<TextVerticalAlignment>(std::min<int>(r_.read_bitshort() & 0xFF, 3));
  }
  t.insertion_point = {ins.x, ins.y, elevation};
}

std::optional<Entity> RecordDecoder::decode_entity(std::uint16_t type, const std::string& name, EntityCommon c) {
  auto with = [&](auto record) {
    record.common = std::move(c);
    return std::optional<Entity>(Entity(std::move(record)));
  };
  switch (type) {
    case kPoint: {
      Point p;
      p.location = r_.read_3bd();
      p.thickness = r_.read_thickness();
      p.normal = r_.read_extrusion();
      p.x_axis_angle = r_.read_bitdouble();
      return with(std::move(p));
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
      return with(std::move(l));
    }
    case kCircle: {
      Circle ci;
      ci.center = r_.read_3bd();
      ci.radius = r_.read_bitdouble();
      ci.thickness = r_.read_thickness();
      ci.normal = r_.read_extrusion();
      return with(std::move(ci));
    }
    case kArc: {
      Arc a;
      a.center = r_.read_3bd();
      a.radius = r_.read_bitdouble();
      a.thickness = r_.read_thickness();
      a.normal = r_.read_extrusion();
      a.start_angle = r_.read_bitdouble();
      a.end_angle = r_.read_bitdouble();
      return with(std::move(a));
    }
    case kEllipse: {
      Ellipse e;
      e.center = r_.read_3bd();
      e.major_axis = r_.read_3bd();
      e.normal = r_.read_3bd();
      e.minor_axis_ratio = r_.read_bitdouble();
      e.start_parameter = r_.read_bitdouble();
      e.end_parameter = r_.read_bitdouble();
      return with(std::move(e));
    }
    case kRay:
    case kXLine: {
      const Vector3 base = r_.read_3bd();
      const Vector3 direction = r_.read_3bd();
      if (type == kRay) return with(Ray::make(base, direction));
      return with(XLine::make(base, direction));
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
      return with(std::move(s));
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
      f.invisible_edges.bits = static_cast<decltype(f.invisible_edges.bits)>(invisible);
      return with(std::move(f));
    }
    case kText: {
      Text t;
      read_text_body(t, true);
      return with(std::move(t));
    }
    case kAttrib:
    case kAttdef: {
      Text t;
      read_text_body(t, false);
      if (at_least(DwgVersion::AC1024)) r_.read_byte();  // version
      if (at_least(DwgVersion::AC1032)) {
        const std::uint8_t kind = r_.read_byte();
        if (kind > 1) {
          r_.fail("multi-line attributes are not decoded");
          return std::nullopt;
        }
      }
      const std::string tag = r_.read_text();
      const auto field_length = static_cast<std::uint16_t>(r_.read_bitshort());
      const std::uint8_t flags = r_.read_byte();
      const bool locked = at_least(DwgVersion::AC1021) ? r_.read_bit() : false;
      AttributeFlags af;
      af.invisible = (flags & 1) != 0;
      af.constant = (flags & 2) != 0;
      af.verify = (flags & 4) != 0;
      af.preset = (flags & 8) != 0;
      af.locked_position = locked;
      if (type == kAttrib) {
        AttributeEntity a;
        a.tag = tag;
        a.value = t.value;
        return with(std::move(a));
      }
      if (at_least(DwgVersion::AC1024)) r_.read_byte();
      AttributeDefinition a;
      a.tag = tag;
      a.prompt = r_.read_text();
      a.default_value = t.value;
      a.insertion_point = t.insertion_point;
      a.alignment_point = t.alignment_point.value_or(Vector3{});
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
      return with(std::move(a));
    }
    case kMText: {
      MText m;
      m.insertion_point = r_.read_3bd();
      m.normal = r_.read_3bd();
      m.dwg_x_direction = r_.read_3bd();
      m.rectangle_width = r_.read_bitdouble();
      if (at_least(DwgVersion::AC1021)) m.rectangle_height = r_.read_bitdouble();
      m.height = r_.read_bitdouble();
      const int attachment = r_.read_bitshort();
      if (attachment >= 1 && attachment <= 9) m.attachment_point = static_cast<AttachmentPoint>(attachment);
      r_.read_bitshort();  // drawing direction
      r_.read_bitdouble();
      r_.read_bitdouble();
      m.value = r_.read_text();
      if (r2000_plus()) {
        r_.read_bitshort();
        m.line_spacing_factor = r_.read_bitdouble();
        r_.read_bit();
      }
      return with(std::move(m));
    }
    case kInsert:
    case kMinsert: {
      Insert ins;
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
      std::int32_t owned = 0;
      if (at_least(DwgVersion::AC1018) && has_attributes) {
        owned = r_.read_bitlong();
        if (!plausible(owned, 0) || owned > 1000000) owned = 0;
      }
      if (type == kMinsert) {
        ins.dwg_minsert = true;
        ins.column_count = static_cast<std::uint16_t>(r_.read_bitshort());
        ins.row_count = static_cast<std::uint16_t>(r_.read_bitshort());
        ins.column_spacing = r_.read_bitdouble();
        ins.row_spacing = r_.read_bitdouble();
      }
      read_entity_handles(c);
      out_.block = ref();
      if (has_attributes) {
        if (at_least(DwgVersion::AC1018)) {
          for (std::int32_t i = 0; i < owned && !h_.failed(); ++i) out_.owned.push_back(ref());
        } else {
          out_.owned.push_back(ref());
          out_.owned.push_back(ref());
        }
        out_.seqend = ref();
      }
      return with(std::move(ins));
    }
    case kLwPolyline: {
      LwPolyline p;
      const std::uint16_t flags = static_cast<std::uint16_t>(r_.read_bitshort());
      if ((flags & 4) != 0) p.constant_width = r_.read_bitdouble();
      if ((flags & 8) != 0) p.elevation = r_.read_bitdouble();
      if ((flags & 2) != 0) p.thickness = r_.read_bitdouble();
      if ((flags & 1) != 0) p.normal = r_.read_3bd();
      const std::int32_t points = r_.read_bitlong();
      const std::int32_t bulges = (flags & 16) != 0 ? r_.read_bitlong() : 0;
      const std::int32_t ids = at_least(DwgVersion::AC1024) && (flags & 1024) != 0 ? r_.read_bitlong() : 0;
      const std::int32_t widths = (flags & 32) != 0 ? r_.read_bitlong() : 0;
      if (!plausible(points, 4) || !plausible(bulges, 2) || !plausible(ids, 2) || !plausible(widths, 4)) {
        return std::nullopt;
      }
      p.is_closed = (flags & 512) != 0;
      p.plinegen = (flags & 256) != 0;
      p.vertices.resize(static_cast<std::size_t>(points));
      for (std::int32_t i = 0; i < points && !r_.failed(); ++i) {
        Vector2& v = p.vertices[static_cast<std::size_t>(i)].location;
        if (!r2000_plus() || i == 0) {
          v = r_.read_2rd();
        } else {
          const Vector2 prev = p.vertices[static_cast<std::size_t>(i - 1)].location;
          v.x = r_.read_default_double(prev.x);
          v.y = r_.read_default_double(prev.y);
        }
      }
      for (std::int32_t i = 0; i < bulges; ++i) {
        const double b = r_.read_bitdouble();
        if (i < points) p.vertices[static_cast<std::size_t>(i)].bulge = b;
      }
      for (std::int32_t i = 0; i < ids; ++i) {
        const std::int32_t id = r_.read_bitlong();
        if (i < points) p.vertices[static_cast<std::size_t>(i)].vertex_id = id;
      }
      for (std::int32_t i = 0; i < widths; ++i) {
        const double s = r_.read_bitdouble();
        const double e = r_.read_bitdouble();
        if (i < points) {
          p.vertices[static_cast<std::size_t>(i)].start_width = s;
          p.vertices[static_cast<std::size_t>(i)].end_width = e;
        }
      }
      return with(std::move(p));
    }
    case kPolyline2D:
    case kPolyline3D:
    case kPolylinePface:
    case kPolylineMesh: {
      std::optional<Entity> e;
      if (type == kPolyline2D) {
        Polyline2D p;
        p.flags.bits = static_cast<decltype(p.flags.bits)>(r_.read_bitshort());
        r_.read_bitshort();  // curve type
        p.start_width = r_.read_bitdouble();
        p.end_width = r_.read_bitdouble();
        p.thickness = r_.read_thickness();
        p.elevation = r_.read_bitdouble();
        p.normal = r_.read_extrusion();
        e = Entity(std::move(p));
      } else if (type == kPolyline3D) {
        Polyline3D p;
        r_.read_byte();
        const std::uint8_t closed = r_.read_byte();
        p.flags.closed = (closed & 1) != 0;
        p.flags.is_3d = true;
        e = Entity(std::move(p));
      } else if (type == kPolylinePface) {
        r_.read_bitshort();
        r_.read_bitshort();
        e = Entity(PolyfaceMesh{});
      } else {
        PolygonMesh p;
        for (int i = 0; i < 6; ++i) r_.read_bitshort();
        e = Entity(std::move(p));
      }
      std::int32_t owned = 0;
      if (at_least(DwgVersion::AC1018)) {
        owned = r_.read_bitlong();
        if (owned < 0 || owned > 10000000) owned = 0;
      }
      read_entity_handles(c);
      if (at_least(DwgVersion::AC1018)) {
        for (std::int32_t i = 0; i < owned && !h_.failed(); ++i) out_.owned.push_back(ref());
      } else {
        out_.owned.push_back(ref());
        out_.owned.push_back(ref());
      }
      out_.seqend = ref();
      e->common() = std::move(c);
      return e;
    }
    case kSpline: {
      Spline s;
      std::int32_t scenario = r_.read_bitlong();
      s.dwg_scenario = scenario;
      if (at_least(DwgVersion::AC1027)) {
        s.dwg_flags1 = r_.read_bitlong();
        s.knot_parameterization = r_.read_bitlong();
      }
      s.degree = r_.read_bitlong();
      if (at_least(DwgVersion::AC1027)) {
        // From 2013 on the flags say which form the record holds.
        if ((s.dwg_flags1 & 1) != 0) scenario = 2;
        if (s.knot_parameterization == 15) scenario = 1;
      }
      if (scenario == 2) {
        s.fit_tolerance = r_.read_bitdouble();
        s.begin_tangent = r_.read_3bd();
        s.end_tangent = r_.read_3bd();
        const std::int32_t n = r_.read_bitlong();
        if (!plausible(n, 6)) return std::nullopt;
        for (std::int32_t i = 0; i < n && !r_.failed(); ++i) s.fit_points.push_back(r_.read_3bd());
      } else {
        r_.read_bit();
        r_.read_bit();
        r_.read_bit();
        s.knot_tolerance = r_.read_bitdouble();
        s.control_tolerance = r_.read_bitdouble();
        const std::int32_t knots = r_.read_bitlong();
        const std::int32_t points = r_.read_bitlong();
        const bool weighted = r_.read_bit();
        if (!plausible(knots, 2) || !plausible(points, 6)) return std::nullopt;
        for (std::int32_t i = 0; i < knots && !r_.failed(); ++i) s.knots.push_back(r_.read_bitdouble());
        for (std::int32_t i = 0; i < points && !r_.failed(); ++i) {
          s.control_points.push_back(r_.read_3bd());
          if (weighted) s.weights.push_back(r_.read_bitdouble());
        }
      }
      return with(std::move(s));
    }
    case kBlock: {
      Block b;
      b.name = r_.read_text();
      return with(std::move(b));
    }
    case kEndblk: return with(BlockEnd{});
    case kSeqend: return with(Seqend{});
    case kDimOrdinate: case kDimLinear: case kDimAligned: case kDimAng3Pt: case kDimAng2Ln: case kDimRadius:
    case kDimDiameter: {
      // The data every dimension shares, then the points of its kind.
      DimensionBase b;
      if (at_least(DwgVersion::AC1024)) b.version = r_.read_byte();
      b.normal = r_.read_3bd();
      const Vector2 mid = r_.read_2rd();
      const double elevation = r_.read_bitdouble();
      b.dwg_flags_byte = r_.read_byte();
      b.text_user_positioned = (b.dwg_flags_byte & 1) == 0;
      const std::string user_text = r_.read_text();
      if (!user_text.empty()) b.user_text = user_text;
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
      b.text_middle_point = {mid.x, mid.y, elevation};
      b.insertion_point = {ins.x, ins.y, elevation};
      b.common = std::move(c);
      Dimension d;
      switch (type) {
        case kDimOrdinate: {
          DimensionOrdinate o;
          o.definition_point = r_.read_3bd();
          o.feature_location = r_.read_3bd();
          o.leader_endpoint = r_.read_3bd();
          o.is_ordinate_type_x = (r_.read_byte() & 1) != 0;
          b.dimension_type = DimensionType::Ordinate;
          b.definition_point = o.definition_point;
          o.base = std::move(b);
          d.kind = std::move(o);
          break;
        }
        case kDimLinear:
        case kDimAligned: {
          const Vector3 p13 = r_.read_3bd();
          const Vector3 p14 = r_.read_3bd();
          const Vector3 p10 = r_.read_3bd();
          const double ext_rotation = r_.read_bitdouble();
          b.definition_point = p10;
          if (type == kDimLinear) {
            DimensionLinear l;
            l.first_point = p13;
            l.second_point = p14;
            l.definition_point = p10;
            l.ext_line_rotation = ext_rotation;
            l.rotation = r_.read_bitdouble();
            b.dimension_type = DimensionType::Linear;
            l.base = std::move(b);
            d.kind = std::move(l);
          } else {
            DimensionAligned a;
            a.first_point = p13;
            a.second_point = p14;
            a.definition_point = p10;
            a.ext_line_rotation = ext_rotation;
            b.dimension_type = DimensionType::Aligned;
            a.base = std::move(b);
            d.kind = std::move(a);
          }
          break;
        }
        case kDimAng3Pt: {
          DimensionAngular3Pt a;
          a.definition_point = r_.read_3bd();
          a.first_point = r_.read_3bd();
          a.second_point = r_.read_3bd();
          a.angle_vertex = r_.read_3bd();
          b.dimension_type = DimensionType::Angular3Point;
          b.definition_point = a.definition_point;
          a.base = std::move(b);
          d.kind = std::move(a);
          break;
        }
        case kDimAng2Ln: {
          DimensionAngular2Ln a;
          const Vector2 arc = r_.read_2rd();
          a.dimension_arc = {arc.x, arc.y, elevation};
          a.first_point = r_.read_3bd();
          a.second_point = r_.read_3bd();
          a.angle_vertex = r_.read_3bd();
          a.definition_point = r_.read_3bd();
          b.dimension_type = DimensionType::Angular;
          b.definition_point = a.definition_point;
          a.base = std::move(b);
          d.kind = std::move(a);
          break;
        }
        default: {
          const Vector3 p10 = r_.read_3bd();
          const Vector3 p15 = r_.read_3bd();
          const double leader = r_.read_bitdouble();
          b.definition_point = p10;
          if (type == kDimRadius) {
            DimensionRadius rd{std::move(b), p10, p15, leader};
            rd.base.dimension_type = DimensionType::Radius;
            d.kind = std::move(rd);
          } else {
            DimensionDiameter dd{std::move(b), p10, p15, leader};
            dd.base.dimension_type = DimensionType::Diameter;
            d.kind = std::move(dd);
          }
        }
      }
      return Entity(std::move(d));
    }
    case kShape: return with(Shape{});
    case kViewport: return with(Viewport{});
    case kRegion: return with(Region{});
    case kSolid3D: return with(Solid3D{});
    case kBody: return with(Body{});
    case kLeader: return with(Leader{});
    case kTolerance: return with(Tolerance{});
    case kMLine: return with(MLine{});
    case kHatch: return with(Hatch{});
    default: break;
  }
  // Class-numbered entities: the kind from the class name; the body stays undecoded.
  if (name == "LWPOLYLINE") return decode_entity(kLwPolyline, "", std::move(c));
  if (name == "HATCH") return with(Hatch{});
  if (name == "IMAGE") return with(RasterImage{});
  if (name == "WIPEOUT") return with(Wipeout{});
  if (name == "MULTILEADER") return with(MultiLeader{});
  if (name == "ACAD_TABLE") return with(Table{});
  if (name == "LIGHT") return with(Light{});
  if (name == "MESH") return with(Mesh{});
  if (name == "HELIX") return with(Helix{});
  if (name == "ARC_DIMENSION" || name == "LARGE_RADIAL_DIMENSION") {
    Dimension d;
    if (name == "ARC_DIMENSION") {
      d.kind = DimensionArc{};
    } else {
      d.kind = DimensionLargeRadial{};
    }
    d.base().common = std::move(c);
    return Entity(std::move(d));
  }
  if (name == "PDFUNDERLAY" || name == "DWFUNDERLAY" || name == "DGNUNDERLAY") return with(Underlay{});
  UnknownEntity u;
  u.dxf_name = name;
  u.dwg_type_code = type;
  u.dwg_source_version = v_;
  return with(std::move(u));
}

void RecordDecoder::read_object_common() {
  reactors_ = static_cast<std::uint32_t>(r_.read_bitlong());
  if (at_least(DwgVersion::AC1018)) xdic_missing_ = r_.read_bit();
  if (at_least(DwgVersion::AC1027)) r_.read_bit();
}

void RecordDecoder::decode_table_record(std::uint16_t type) {
  read_object_common();
  out_.name = r_.read_text();
  r_.read_bit();        // 64-flag
  r_.read_bitshort();   // external reference index
  r_.read_bit();        // depends on an external reference
  if (type == kLayer) {
    out_.what = Decoded::What::Layer;
    if (!r2000_plus()) {
      const bool frozen = r_.read_bit();
      r_.read_bit();
      r_.read_bit();
      const bool locked = r_.read_bit();
      out_.flags = static_cast<std::int16_t>((frozen ? 1 : 0) | (locked ? 4 : 0));
    } else {
      const std::int16_t f = r_.read_bitshort();
      out_.flags = static_cast<std::int16_t>(((f & 1) != 0 ? 1 : 0) | ((f & 4) != 0 ? 2 : 0) | ((f & 8) != 0 ? 4 : 0));
      out_.off = (f & 2) != 0;
    }
    const std::int16_t index = r_.read_bitshort();
    if (index < 0) out_.off = true;
    out_.color = Color::from_aci(static_cast<std::int16_t>(index < 0 ? -index : index));
    if (at_least(DwgVersion::AC1018)) {
      const auto rgb = static_cast<std::uint32_t>(r_.read_bitlong());
      const std::uint8_t flags = r_.read_byte();
      if ((flags & 1) != 0) r_.read_text();
      if ((flags & 2) != 0) r_.read_text();
      if ((rgb >> 24) == 0xC2) out_.color = Color::rgb(static_cast<std::uint8_t>(rgb >> 16),
                                                       static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
    }
  } else {
    out_.what = Decoded::What::BlockHeader;
  }
}

Decoded RecordDecoder::run() {
  const std::uint64_t total_bits = static_cast<std::uint64_t>(frame_.size) * 8;
  if (at_least(DwgVersion::AC1024)) {
    r_.read_modular_char();
    data_end_ = total_bits - frame_.handle_stream_bits;
  }
  out_.type = r_.read_object_type();
  if (r2000_plus() && !at_least(DwgVersion::AC1024)) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  out_.handle = r_.read_handle().value;
  skip_extended_data();
  if (r_.failed()) {
    out_.failure = *r_.first_error();
    return std::move(out_);
  }
  const std::uint16_t type = out_.type;
  std::string class_name;
  bool entity = fixed_entity_type(type);
  if (type >= 500) {
    for (const auto& c : classes_) {
      if (c.class_number == static_cast<std::int16_t>(type)) {
        class_name = c.dxf_name;
        entity = c.item_class_id == 0x1F2;
        break;
      }
    }
  }
  if (!entity && type != kLayer && type != kBlockHeader) return std::move(out_);
  EntityCommon common;
  common.handle = out_.handle;
  if (entity && !read_entity_common(common)) {
    out_.failure = r_.first_error().value_or("entity data cut short");
    return std::move(out_);
  }
  if (!entity && !r2000_plus()) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  if (data_end_ == 0 || data_end_ > total_bits) {
    out_.failure = "data size of record " + handle_hex(out_.handle) + " exceeds the record";
    return std::move(out_);
  }
  if (at_least(DwgVersion::AC1021)) r_.set_string_stream(data_end_);
  h_.seek_bit(data_end_);
  if (!entity) {
    decode_table_record(type);
  } else if (type == kVertex2D || type == kVertex3D || type == kVertexMesh || type == kVertexPface) {
    out_.what = Decoded::What::Vertex;
    out_.vertex_flags = r_.read_byte();
    out_.vertex_location = r_.read_3bd();
    if (type == kVertex2D) {
      out_.start_width = r_.read_bitdouble();
      out_.end_width = out_.start_width < 0 ? -out_.start_width : r_.read_bitdouble();
      if (out_.start_width < 0) out_.start_width = -out_.start_width;
      out_.bulge = r_.read_bitdouble();
      if (at_least(DwgVersion::AC1024)) out_.vertex_id = r_.read_bitlong();
      out_.tangent = r_.read_bitdouble();
    }
    read_entity_handles(common);
  } else if (type == kVertexPfaceFace) {
    read_entity_handles(common);
    out_.what = Decoded::What::Vertex;
  } else {
    const bool handles_inside = type == kInsert || type == kMinsert || (type >= kPolyline2D && type <= kPolyline3D) ||
                                type == kPolylinePface || type == kPolylineMesh;
    std::optional<Entity> e = decode_entity(type, class_name, common);
    if (!handles_inside) {
      EntityCommon& c = e ? e->common() : common;
      read_entity_handles(c);
    }
    if (e) {
      out_.what = Decoded::What::Entity;
      out_.entity = std::make_shared<Entity>(std::move(*e));
    }
  }
  if (r_.failed() || h_.failed()) {
    out_.failure = r_.first_error().value_or(h_.first_error().value_or(""));
    out_.what = Decoded::What::None;
    out_.entity.reset();
  }
  return std::move(out_);
}

}  // namespace

BuildOutcome build_document(const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& handle_map,
                            DwgVersion version, std::uint8_t /*maintenance*/, io::dxf::code_page::CodePage code_page,
                            CadDocument& doc, NotificationLog& log) {
  std::vector<std::pair<Handle, std::int64_t>> records(handle_map.begin(), handle_map.end());
  std::vector<Decoded> decoded(records.size());
  std::vector<std::uint8_t> bad_crc(records.size(), 0);
  lumetra::base::ParallelFor(records.size(), 0, [&](std::size_t i) {
    std::string failure;
    const auto frame = frame_at(objects, records[i].second, version, failure);
    Decoded& d = decoded[i];
    if (!frame) {
      d.handle = records[i].first;
      d.failure = failure;
      return;
    }
    const std::size_t end = frame->start + frame->size;
    if (end + 2 <= objects.size()) {
      const auto offset = static_cast<std::size_t>(records[i].second);
      const std::uint16_t stored = static_cast<std::uint16_t>(objects[end] | (objects[end + 1] << 8));
      bad_crc[i] = crc16(objects.data() + offset, end - offset) != stored;
    }
    RecordDecoder decoder(objects, *frame, version, code_page, doc.classes);
    d = decoder.run();
    if (d.handle != records[i].first && d.failure.empty()) {
      d.failure = "record at offset " + std::to_string(records[i].second) + " holds handle " + handle_hex(d.handle) +
                  ", not " + handle_hex(records[i].first);
      d.what = Decoded::What::None;
    }
  });

  BuildOutcome outcome;
  for (std::uint8_t b : bad_crc) outcome.crc_failures += b;
  std::unordered_map<Handle, std::string> layer_names;
  std::unordered_map<Handle, std::string> block_names;
  std::unordered_map<Handle, const Decoded*> by_handle;
  for (const Decoded& d : decoded) {
    if (!d.failure.empty()) {
      ++outcome.failed;
      log.push(3, "object " + handle_hex(d.handle) + " (type " + std::to_string(d.type) + "): " + d.failure);
      continue;
    }
    ++outcome.decoded;
    by_handle[d.handle] = &d;
    if (d.what == Decoded::What::Layer) {
      LayerRecord layer;
      layer.name = d.name;
      layer.handle = d.handle;
      layer.color = d.color;
      layer.off = d.off;
      layer.flags = d.flags;
      layer_names[d.handle] = d.name;
      doc.layers.insert(std::move(layer));
    } else if (d.what == Decoded::What::BlockHeader) {
      BlockRecord block;
      block.name = d.name;
      block.handle = d.handle;
      block_names[d.handle] = d.name;
      doc.block_records.insert(std::move(block));
    }
  }
  const BlockRecord* model = doc.block_records.get("*Model_Space");
  const BlockRecord* paper = doc.block_records.get("*Paper_Space");
  const Handle model_handle = model != nullptr ? model->handle : kNoHandle;
  const Handle paper_handle = paper != nullptr ? paper->handle : kNoHandle;
  std::unordered_map<Handle, BlockRecord*> blocks;
  for (auto& entry : doc.block_records) blocks[entry.record.handle] = &entry.record;

  // The vertices of a polyline: its owned list, or from the first to the last along
  // the next links (bounded by the number of records, so a loop ends).
  auto vertices_of = [&](const Decoded& owner) {
    std::vector<const Decoded*> out;
    auto vertex = [&](Handle h) -> const Decoded* {
      auto it = by_handle.find(h);
      return it != by_handle.end() && it->second->what == Decoded::What::Vertex ? it->second : nullptr;
    };
    if (version >= DwgVersion::AC1018) {
      for (Handle h : owner.owned) {
        if (const Decoded* v = vertex(h)) out.push_back(v);
      }
      return out;
    }
    if (owner.owned.size() < 2) return out;
    Handle h = owner.owned[0];
    const Handle last = owner.owned[1];
    for (std::size_t guard = 0; guard <= by_handle.size(); ++guard) {
      const Decoded* v = vertex(h);
      if (v == nullptr) break;
      out.push_back(v);
      if (h == last) break;
      h = v->next;
    }
    return out;
  };

  for (Decoded& d : decoded) {
    if (d.what != Decoded::What::Entity || !d.entity) continue;
    Entity& e = *d.entity;
    EntityCommon& c = e.common();
    auto layer = layer_names.find(d.layer);
    if (layer != layer_names.end()) c.layer = layer->second;
    if (d.entity_mode == 2) {
      c.owner_handle = model_handle;
    } else if (d.entity_mode == 1) {
      c.owner_handle = paper_handle;
    }
    if (auto* ins = e.get_if<Insert>()) {
      auto name = block_names.find(d.block);
      if (name != block_names.end()) ins->block_name = name->second;
      if (d.seqend != kNoHandle) ins->seqend_handle = d.seqend;
    } else if (auto* p2 = e.get_if<Polyline2D>()) {
      for (const Decoded* v : vertices_of(d)) {
        Vertex2D vx;
        vx.location = v->vertex_location;
        vx.flags.bits = v->vertex_flags;
        vx.start_width = v->start_width;
        vx.end_width = v->end_width;
        vx.bulge = v->bulge;
        vx.curve_tangent = v->tangent;
        vx.id = v->vertex_id;
        p2->vertices.push_back(vx);
      }
    } else if (auto* p3 = e.get_if<Polyline3D>()) {
      for (const Decoded* v : vertices_of(d)) {
        Vertex3DPolyline vx;
        vx.handle = v->handle;
        vx.position = v->vertex_location;
        vx.flags = v->vertex_flags;
        auto vl = layer_names.find(v->layer);
        vx.layer = vl != layer_names.end() ? vl->second : c.layer;
        p3->vertices.push_back(vx);
      }
    } else if (auto* b = e.get_if<Block>()) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) owner->second->block_entity_handle = c.handle;
      (void)b;
    } else if (e.kind() == EntityKind::BlockEnd) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) owner->second->block_end_handle = c.handle;
    }
    const EntityKind kind = e.kind();
    if (kind != EntityKind::Block && kind != EntityKind::BlockEnd && kind != EntityKind::AttributeEntity &&
        kind != EntityKind::Seqend) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) owner->second->entity_handles.push_back(c.handle);
    }
    doc.next_handle = std::max(doc.next_handle, handle_next(c.handle));
    if (kind == EntityKind::Seqend || kind == EntityKind::AttributeEntity) continue;
    doc.add_entity(std::move(d.entity));
  }
  return outcome;
}

}  // namespace dwgforge::io::dwg
