#include "io/dwg/object_builder.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/asm_body_param_record.h"
#include "io/dwg/dynamic_block_objects.h"
#include "io/dwg/solid_history_readers.h"
#include "io/dwg/xrecord_codes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "acis/acis.h"
#include "base/parallel_for.h"
#include "base/text.h"
#include "compound_file/ole2frame_payload.h"
#include "document/book_colors.h"
#include "entities/entity.h"
#include "entities/entity_defaults.h"
#include "io/dwg/annotation_records.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/eed_decoder.h"
#include "io/dwg/embedded_mtext.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/multileader_record.h"
#include "io/dwg/polyline_order.h"
#include "io/dwg/table_content_readers.h"
#include "io/dwg/class_data_records.h"
#include "io/dwg/project_storage_records.h"
#include "io/dwg/point_cloud_records.h"
#include "io/dwg/render_section_records.h"
#include "io/dwg/proxy_object_body.h"
#include "io/dwg/proxy_records.h"
#include "objects/registered_class_object.h"
#include "io/dwg/surface_records.h"
#include "io/dwg/table_readers.h"
#include "io/dwg/table_style_readers.h"
#include "io/dwg/underlay_definition_record.h"
#include "io/dwg/section_view_settings.h"
#include "io/dwg/view_style_records.h"
#include "io/dwg/builder_lookups.h"
#include "io/dwg/raw_round_trip.h"
#include "io/dwg/stored_records.h"
#include "io/dxf/reader/dxf_pair.h"
#include "objects/cad_object.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

// The entity classes the model keeps as extended entities of their own kind.
bool extended_class(std::string_view name) {
  return name == "CAMERA" || name == "SECTIONOBJECT" || name == "ARCALIGNEDTEXT" || name == "RTEXT" ||
         name == "POSITIONMARKER" || name == "GEOPOSITIONMARKER" || name == "COORDINATION_MODEL" ||
         name == "NAVISWORKSMODEL" || name == "ACDBPOINTCLOUD" || name == "ACDBPOINTCLOUDEX" ||
         name == "LAYOUTPRINTCONFIG" || name == "FORMAT" || dynamic_block_entity_kind(name).has_value();
}

// Class-numbered dimensions, given codes of their own once their class is known.
enum : std::uint16_t { kDimArc = 0xFFEE, kDimLargeRadial = 0xFFED };

// The table records read into their tables beside layers and block headers.
bool other_table_type(std::uint16_t t) {
  return t == kStyle || t == kLtype || t == kView || t == kUcs || t == kVport || t == kAppid || t == kDimstyle;
}

using TableRecordValue =
    std::variant<TextStyleRecord, LineTypeRecord, ViewRecord, UcsRecord, VPortRecord, AppIdRecord, DimStyleRecord>;

bool fixed_entity_type(std::uint16_t t) {
  return (t >= 1 && t <= 41) || (t >= 43 && t <= 47) || t == kOle2Frame || t == kLwPolyline || t == kHatch ||
         t == kProxyEntity;
}

// Vertices of a polyline, kept apart until their owner takes them.
struct DecodedVertex {
  Vector3 location;
  std::uint8_t flags = 0;
  double start_width = 0.0, end_width = 0.0, bulge = 0.0, tangent = 0.0;
  std::int32_t id = 0;
  std::array<std::int16_t, 4> face{};  // a polyface face's vertex numbers
};

// Table records.
struct DecodedTableRecord {
  std::string name;
  Color color = Color::from_index(7);
  bool off = false;
  std::int16_t flags = 0;
  // Layers: plotted or not, and the line weight.
  bool plot = true;
  LineWeight line_weight = LineWeight::default_weight();
  // Block headers: anonymous, has attributes, external reference, overlay (bits 1, 2, 4, 8).
  Vector3 base_point;
  std::string xref_path;
};

// The record in a box, made when first written; a record without one reads as the
// defaults.
template <typename T>
T& filled_box(Boxed<T>& box) {
  if (!box) box = T{};
  return *box;
}
template <typename T>
const T& box_or_defaults(const Boxed<T>& box) {
  static const T kDefaults{};
  return box ? *box : kDefaults;
}

// What one record decoded to.
struct Decoded {
  enum class What : std::uint8_t {
    None, Entity, Vertex, Layer, BlockHeader, BlockControl, Object, TableRecord
  } what = What::None;
  Handle handle = kNoHandle;
  std::uint16_t type = 0;
  std::shared_ptr<Entity> entity;  // the records are large: only decoded entities take the room
  std::shared_ptr<CadObject> object;  // a non-graphical object (dictionary, xrecord)
  std::shared_ptr<TableRecordValue> table;  // a text style, line type, view, UCS, viewport, ...
  // What a record that still decoded passed over, for the notifications.
  std::vector<std::string> notes;
  // A record of the extended entity or surface classes whose data did not read: left out
  // with a warning, as those classes were before their readers existed.
  bool left_out = false;
  // A body action parameter whose body is held in the data-storage section.
  bool ds_body = false;
  // Why a record that does not frame failed: 1 its offset lies outside the section
  // (its type is not readable), 2 its size or handle-stream size does not fit.
  std::uint8_t unframed = 0;
  // The record's decoder stopped abnormally: the failure text is not a stream's.
  bool panicked = false;
  // The record failed in its common data (head, extended data, reactors and extension
  // dictionary flags), before its own fields.
  bool common_failed = false;
  // The record's bytes as read, kept for raw round trips.
  std::shared_ptr<const RawRecord> raw;
  // An object of a class no reader knows: kept as its stored record.
  bool stored_only = false;
  std::optional<Handle> xdictionary;        // of a table record
  // The fields of vertices and of table records, held apart: most records of a large
  // drawing are other entities, and every record keeps its Decoded until the document
  // is built.
  Boxed<DecodedVertex> vertex_fields;
  Boxed<DecodedTableRecord> table_fields;
  DecodedVertex& vertex() { return filled_box(vertex_fields); }
  const DecodedVertex& vertex() const { return box_or_defaults(vertex_fields); }
  DecodedTableRecord& table_record() { return filled_box(table_fields); }
  const DecodedTableRecord& table_record() const { return box_or_defaults(table_fields); }
  // Handles resolved at commit time.
  std::uint8_t entity_mode = 0;
  Handle owner = kNoHandle;
  Handle layer = kNoHandle;
  Handle next = kNoHandle;
  std::vector<Handle> owned;  // vertices or attributes; or first and last under R13-R2000
  std::vector<LinetypeReference> linetypes;  // a multiline style's element line types, named at commit
  Handle block = kNoHandle;   // an insert's block header
  Handle seqend = kNoHandle;
  Handle style = kNoHandle;  // a text's text style, a dimension's dimension style, a layer's line type
  // A multi-line attribute's text: the references before its style, then that style.
  std::optional<std::uint32_t> embedded_style_at;
  Handle embedded_style = kNoHandle;
  std::string failure;
  std::vector<RawEedBlock> eed;  // the record's extended data as stored, decoded at the end
  // A section view style's settings as its leading fields give them, for a style
  // whose full record is not taken (held apart: few records have them).
  std::shared_ptr<const SectionViewStyleSettings> section_view_settings;
};

struct Frame {
  std::size_t start = 0;  // first byte after the size
  std::size_t size = 0;
  std::uint64_t handle_stream_bits = 0;
  std::size_t mc_bytes = 0;  // from AC1024: the handle-stream size's own bytes at start
};

// A size word group longer than 64 bits, as against bytes that end too soon.
bool modular_overflow(const BitReader& r) {
  return r.first_error() && *r.first_error() == "DWG modular number exceeds 64 bits";
}

std::optional<Frame> frame_at(const std::vector<std::uint8_t>& objects, std::int64_t offset, DwgVersion version,
                              std::string& failure) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= objects.size()) {
    failure = "Object offset " + std::to_string(offset) + " out of range (data len " + std::to_string(objects.size()) +
              ")";
    return std::nullopt;
  }
  BitReader r(objects.data() + offset, objects.size() - static_cast<std::size_t>(offset), version);
  const std::uint64_t size = r.read_modular_short();
  const std::size_t start = static_cast<std::size_t>(offset) + static_cast<std::size_t>(r.position() / 8);
  if (r.failed() || start > objects.size()) {
    failure = modular_overflow(r) ? "DWG record framing integer overflow" : "Truncated DWG record framing";
    return std::nullopt;
  }
  if (size == 0) {
    failure = "Object record at " + std::to_string(offset) + " has no type prefix";
    return std::nullopt;
  }
  if (size > objects.size() - start) {
    failure = "Object record extends past data: offset=" + std::to_string(offset) + ", size=" + std::to_string(size) +
              ", data_len=" + std::to_string(objects.size());
    return std::nullopt;
  }
  Frame f{start, static_cast<std::size_t>(size), 0};
  if (version >= DwgVersion::AC1024) {
    // The size counts the bytes after the handle stream size, which comes first.
    BitReader m(objects.data() + start, objects.size() - start, version);
    f.handle_stream_bits = m.read_modular_char();
    const std::size_t mc_bytes = static_cast<std::size_t>(m.position() / 8);
    if (!m.failed() && f.size <= objects.size() - start - mc_bytes) f.size += mc_bytes;
    f.mc_bytes = mc_bytes;
    if (m.failed()) {
      failure = modular_overflow(m) ? "DWG record framing integer overflow" : "Truncated DWG record framing";
      return std::nullopt;
    }
    if (f.handle_stream_bits > static_cast<std::uint64_t>(f.size) * 8 || f.size > objects.size() - start) {
      failure = "Invalid DWG object handle-stream boundary";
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
    h_.set_code_page(code_page);
    page_ = code_page;
  }

  Decoded run();
  // Lights carry their photometric block: the drawing's LIGHTINGUNITS is 2.
  void set_photometric(bool on) { photometric_ = on; }

 private:
  bool at_least(DwgVersion v) const { return v_ >= v; }
  bool r2000_plus() const { return v_ >= DwgVersion::AC1015; }
  // Elements of `count` are at least `bits` each: refuse counts the record cannot hold.
  bool plausible(std::int64_t count, std::uint64_t bits) { return checked_count(r_, count, bits) == count; }
  Handle ref() { return h_.read_handle().absolute(out_.handle); }
  void read_extended_data();
  bool read_entity_common(EntityCommon& c);
  void read_object_common();
  void read_entity_handles(EntityCommon& c);

  std::optional<Entity> decode_entity(std::uint16_t type, const std::string& class_name, EntityCommon c);
  void read_text_body(Text& t, bool with_style_default);
  void decode_table_record(std::uint16_t type);
  void decode_block_control();
  void decode_other_table_record(std::uint16_t type);
  // The owner, reactors and extension dictionary at the head of an object's handles.
  void read_object_handles(Handle& owner, std::vector<Handle>& reactors, std::optional<Handle>& xdictionary);
  void decode_dictionary(bool with_default);
  void decode_dictionary_variable();
  void decode_xrecord();
  // The object kinds kept as the DXF pairs of their record (layouts, groups, ...).
  void decode_kept_object(std::string_view kind);
  void read_parameter_body(DxfPairs& pairs);
  // `read` gives the record, or none when the body holds no record.
  template <typename Read>
  void decode_typed_object(Read read);
  void keep_registered_class_object();
  // An insert's placement, scales, rotation and normal; true when attributes follow,
  // with their count from AC1018.
  bool read_insert_placement(Insert& ins, std::int32_t& owned);
  std::optional<Entity> decode_table(EntityCommon c);
  // The class-based kinds kept as extended entities (cameras, section planes, arc-aligned
  // and remote texts, position markers, coordination models, point clouds, layout print
  // configurations, format records); none for other names. Reads the common handles.
  std::optional<Entity> decode_extended(const std::string& name, EntityCommon& c);
  std::optional<Entity> decode_leader(EntityCommon c);
  std::optional<Entity> decode_ole2frame(EntityCommon c);
  std::optional<Entity> decode_proxy_entity(EntityCommon c);
  // The body of an entity of a class no reader knows, kept as a proxy holds it; the
  // readers stand after the common data and the common handles.
  void keep_proxy_form(UnknownEntity& u);
  std::optional<Entity> decode_viewport(EntityCommon c);
  std::optional<Entity> decode_mline(EntityCommon c);
  std::optional<Entity> decode_hatch(EntityCommon c, bool mpolygon);
  Color read_color_value(std::int16_t index);
  Color read_cmc();
  std::optional<Entity> decode_raster(EntityCommon c, bool wipeout);
  // The modeler data of a 3D solid, region or body, its wireframe, materials and
  // revision; then the common handles and the history reference.
  // `trailing`: a modeler block may follow the wireframe (surfaces); `entity`: the
  // entity handles follow (not in a history node).
  void decode_modeler_body(ModelerBody& m, bool trailing = false, bool entity = true);
  Wire read_wire();

  BitReader r_;
  BitReader h_;
  DwgVersion v_;
  Frame frame_;
  const ClassTable& classes_;
  Decoded out_;
  io::dxf::code_page::CodePage page_{};
  bool photometric_ = false;
  std::uint64_t data_end_ = 0;
  // Common entity flags that decide which handles follow.
  std::uint32_t reactors_ = 0;
  bool xdic_missing_ = false;
  bool object_ds_ = false;  // an object's data-storage flag (AC1027 on)
  bool nolinks_ = true;
  bool bylayer_ltype_ = true;
  bool color_book_ = false;
  std::uint8_t ltype_flags_ = 0, plotstyle_flags_ = 0, material_flags_ = 0;
  bool full_vs_ = false, face_vs_ = false, edge_vs_ = false;
};

void RecordDecoder::read_extended_data() {
  for (int guard = 0; guard < 65536 && !r_.failed(); ++guard) {
    const std::int16_t size = r_.read_bitshort();
    if (size == 0) return;
    if (size < 0) {
      r_.fail("Negative DWG extended-data length");
      return;
    }
    const Handle app = r_.read_handle().absolute(out_.handle);
    if (static_cast<std::uint64_t>(size) > r_.remaining() / 8) {
      r_.fail("extended data size " + std::to_string(size) + " exceeds the record");
      return;
    }
    std::vector<std::uint8_t> bytes(size);
    r_.read_bytes(bytes.data(), bytes.size());
    out_.eed.emplace_back(app, std::move(bytes));
  }
}

bool RecordDecoder::read_entity_common(EntityCommon& c) {
  if (r_.read_bit()) {  // graphic data present
    const std::uint64_t bytes = at_least(DwgVersion::AC1024) ? r_.read_bitlonglong()
                                                              : static_cast<std::uint32_t>(r_.read_raw_long());
    const auto count = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
    if (!items_fit(r_, count, 8, r_.remaining())) return false;
    // The entity's own drawing (proxy graphics), kept as it stands for the DXF.
    std::vector<std::uint8_t> graphics(static_cast<std::size_t>(bytes));
    r_.read_bytes(graphics.data(), graphics.size());
    if (!graphics.empty()) c.graphic_data = std::move(graphics);
  }
  if (!r2000_plus()) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  out_.entity_mode = r_.read_2bits();
  reactors_ = static_cast<std::uint32_t>(r_.read_bitlong());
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
  c.invisible = (r_.read_bitshort() & 1) != 0;
  if (r2000_plus()) c.line_weight = LineWeight::from_dwg_index(r_.read_byte());
  // A line type by flags: 1 ByBlock, 2 Continuous; 3 names it by handle, 0 is ByLayer.
  if (ltype_flags_ == 1) c.linetype = "ByBlock";
  if (ltype_flags_ == 2) c.linetype = "Continuous";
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
  Table t;
  t.common = std::move(c);
  t.insertion_point = ins.insert_point;
  t.normal = ins.normal;
  if (const Handle block = ref(); block != kNoHandle) t.block_record_handle = block;
  if (has_attributes) {
    const std::int32_t links = at_least(DwgVersion::AC1018) ? owned : 2;
    for (std::int32_t i = 0; i < links && !h_.failed(); ++i) ref();
    ref();  // the sequence end
  }
  t.dwg_unknown_short = 38;
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
  read_table_body(body, t);
  return Entity(std::move(t));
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
      std::uint8_t attribute_type = 1;
      std::optional<MText> embedded;
      if (at_least(DwgVersion::AC1024)) r_.read_byte();  // version
      if (at_least(DwgVersion::AC1032)) {
        attribute_type = r_.read_byte();
        if (attribute_type > 1) {
          // Its handles follow the attribute's style; they are read with the others.
          EmbeddedMText text = read_embedded_mtext(r_, nullptr, out_.handle);
          const std::int16_t annotative = r_.read_bitshort();
          if (annotative > 0) {
            r_.skip_bits(static_cast<std::uint64_t>(annotative) * 8);
            r_.read_bitshort();
          }
          if (r_.failed()) return std::nullopt;
          if (!text.text.value.empty()) t.value = text.text.value;
          out_.embedded_style_at = text.handles_before_style;
          embedded = std::move(text.text);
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
      // What an attribute and its definition take alike: the text body's placing,
      // the flags, and the type byte (2 a multi-line attribute, 4 a constant one).
      auto fill = [&](auto& a) {
        a.tag = tag;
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
        return with(std::move(a));
      }
      if (at_least(DwgVersion::AC1024)) r_.read_byte();
      AttributeDefinition a;
      a.prompt = r_.read_text();
      a.default_value = t.value;
      fill(a);
      return with(std::move(a));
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
      if (at_least(DwgVersion::AC1018)) read_mtext_background_and_columns(r_, m, at_least(DwgVersion::AC1032));
      return with(std::move(m));
    }
    case kInsert:
    case kMinsert: {
      Insert ins;
      std::int32_t owned = 0;
      const bool has_attributes = read_insert_placement(ins, owned);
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
        r_.read_bitshort();  // vertex count
        r_.read_bitshort();  // face count
        PolyfaceMesh p;
        p.flags.bits = 64;
        e = Entity(std::move(p));
      } else {
        PolygonMesh p;
        p.flags.bits = static_cast<decltype(p.flags.bits)>(r_.read_bitshort());
        const std::int16_t curve = r_.read_bitshort();
        if (curve == 5 || curve == 6 || curve == 8) p.smooth_type = static_cast<SmoothSurfaceType>(curve);
        p.m_vertex_count = static_cast<std::uint16_t>(r_.read_bitshort());
        p.n_vertex_count = static_cast<std::uint16_t>(r_.read_bitshort());
        p.m_smooth_density = static_cast<std::uint16_t>(r_.read_bitshort());
        p.n_smooth_density = static_cast<std::uint16_t>(r_.read_bitshort());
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
        // From 2013 on the flags say which form the record holds: fit points with bit
        // 3, unless the knots are parameterised by control points (15).
        s.dwg_flags1 = r_.read_bitlong();
        s.knot_parameterization = r_.read_bitlong();
        scenario = (s.dwg_flags1 & 8) != 0 && s.knot_parameterization != 15 ? 2 : 1;
        s.cv_frame_visible = (s.dwg_flags1 & 2) != 0;
      }
      s.degree = r_.read_bitlong();
      if (scenario != 1) {
        s.flags.closed = (s.dwg_flags1 & 4) != 0;
        s.fit_tolerance = r_.read_bitdouble();
        s.begin_tangent = r_.read_3bd();
        s.end_tangent = r_.read_3bd();
        const std::int32_t n = r_.read_bitlong();
        if (!plausible(n, 6)) return std::nullopt;
        for (std::int32_t i = 0; i < n && !r_.failed(); ++i) s.fit_points.push_back(r_.read_3bd());
        // The record holds the fit points only; the curve's control points and
        // knots follow from them, as the DXF form lists both.
        if (!r_.failed()) derive_control_points_from_fit_points(s);
        // The DXF form of a spline drawn by its fit points says so in its flags
        // (1024 and 32), as CAD programs write it.
        s.dxf_flags = static_cast<std::int16_t>(s.dxf_flags | 1024 | 32);
      } else {
        s.flags.rational = r_.read_bit();
        s.flags.closed = r_.read_bit();
        s.flags.periodic = r_.read_bit();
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
      set_spline_shape_flags(s);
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
    case kDimDiameter: case kDimArc: case kDimLargeRadial: {
      // The data every dimension shares, then the points of its kind.
      DimensionBase b;
      if (at_least(DwgVersion::AC1024)) b.version = r_.read_byte();
      b.normal = r_.read_3bd();
      const Vector2 mid = r_.read_2rd();
      const double elevation = r_.read_bitdouble();
      b.dwg_flags_byte = r_.read_byte();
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
          o.base.actual_measurement = o.measurement();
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
          b.dimension_type = DimensionType::ArcLength;
          b.definition_point = a.definition_point;
          a.base = std::move(b);
          d.kind = std::move(a);
          break;
        }
        case kDimLargeRadial: {
          DimensionLargeRadial l;
          l.definition_point = r_.read_3bd();
          l.chord_point = r_.read_3bd();
          l.jog_angle = r_.read_bitdouble();
          l.override_center = r_.read_3bd();
          l.jog_point = r_.read_3bd();
          b.dimension_type = DimensionType::LargeRadial;
          b.definition_point = l.definition_point;
          l.base = std::move(b);
          d.kind = std::move(l);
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
      out_.block = ref();
      return Entity(std::move(d));
    }
    case kShape: {
      Shape sh;
      sh.insertion_point = r_.read_3bd();
      sh.size = r_.read_bitdouble();
      sh.rotation = r_.read_bitdouble();
      sh.relative_x_scale = r_.read_bitdouble();
      sh.oblique_angle = r_.read_bitdouble();
      sh.thickness = r_.read_bitdouble();
      sh.shape_number = r_.read_bitshort();
      sh.normal = r_.read_3bd();
      read_entity_handles(c);
      sh.style_handle = ref();
      return with(std::move(sh));
    }
    case kViewport: return decode_viewport(std::move(c));
    case kRegion: case kSolid3D: case kBody: {
      ModelerBody m;
      m.common = std::move(c);
      decode_modeler_body(m);
      if (type == kRegion) return Entity(Region{std::move(m)});
      if (type == kBody) return Entity(Body{std::move(m)});
      return Entity(Solid3D{std::move(m)});
    }
    case kLeader: return decode_leader(std::move(c));
    case kOle2Frame: return decode_ole2frame(std::move(c));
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
      t.dimension_style_handle = ref();
      return with(std::move(t));
    }
    case kMLine: return decode_mline(std::move(c));
    case kHatch: return decode_hatch(std::move(c), false);
    case kProxyEntity: return decode_proxy_entity(std::move(c));
    default: break;
  }
  // Class-numbered entities: the kind from the class name; the body stays undecoded.
  if (name == "LWPOLYLINE") return decode_entity(kLwPolyline, "", std::move(c));
  if (name == "HATCH") return decode_hatch(std::move(c), false);
  if (name == "MPOLYGON") return decode_hatch(std::move(c), true);
  if (name == "IMAGE" || name == "WIPEOUT") return decode_raster(std::move(c), name == "WIPEOUT");
  if (name == "MULTILEADER") {
    read_entity_handles(c);
    ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
    return with(read_multileader_body(body));
  }
  if (name == "ACAD_TABLE") return decode_table(std::move(c));
  if (std::optional<Entity> x = decode_extended(name, c)) return x;
  if (const std::optional<SurfaceKind> kind = surface_kind_of_class(name)) {
    // A surface: its modeler data as a body's, then how it was made.
    ModelerBody m;
    m.common = std::move(c);
    decode_modeler_body(m, true);
    Surface s;
    s.kind = *kind;
    s.common = std::move(m.common);
    s.acis_data = std::move(m.acis_data);
    s.point_of_reference = m.point_of_reference;
    s.wires = std::move(m.wires);
    s.silhouettes = std::move(m.silhouettes);
    s.modeler_format_version = 1;  // not in the record
    read_surface_data(r_, s, data_end_);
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
    l.shadow_map_size = static_cast<std::uint16_t>(r_.read_bitshort());
    l.shadow_map_softness = r_.read_byte();
    // The photometric block stands only in drawings whose lighting units are 2.
    l.photometric_mode = photometric_;
    if (photometric_ && r_.read_bit()) {
      LightPhotometricData p;
      p.has_web_file = r_.read_bit();
      p.web_file = r_.read_text();
      p.physical_intensity_method = static_cast<std::uint16_t>(r_.read_bitshort());
      p.physical_intensity = r_.read_bitdouble();
      p.illuminance_distance = r_.read_bitdouble();
      p.lamp_color_type = static_cast<std::uint16_t>(r_.read_bitshort());
      p.lamp_color_temperature = r_.read_bitdouble();
      p.lamp_color_preset = static_cast<std::uint16_t>(r_.read_bitshort());
      p.web_rotation = r_.read_3bd();
      p.extended_light_shape = static_cast<std::uint16_t>(r_.read_bitshort());
      p.extended_light_length = r_.read_bitdouble();
      p.extended_light_width = r_.read_bitdouble();
      p.extended_light_radius = r_.read_bitdouble();
      p.web_file_type = static_cast<std::uint16_t>(r_.read_bitshort());
      p.web_symmetry = static_cast<std::uint16_t>(r_.read_bitshort());
      p.has_target_grip = static_cast<std::uint16_t>(r_.read_bitshort());
      p.web_flux = r_.read_bitdouble();
      for (double& a : p.web_angles) a = r_.read_bitdouble();
      p.glyph_display_type = static_cast<std::uint16_t>(r_.read_bitshort());
      l.photometric_data = Boxed<LightPhotometricData>(std::move(p));
    }
    return with(std::move(l));
  }
  if (name == "MESH") {
    Mesh m;
    m.version = static_cast<std::uint16_t>(r_.read_bitshort());
    m.blend_crease = r_.read_bit();
    m.subdivision_level = r_.read_bitlong();
    const std::int32_t vertices = r_.read_bitlong();
    if (!plausible(vertices, 6)) return std::nullopt;
    m.vertices.reserve(static_cast<std::size_t>(vertices));
    for (std::int32_t i = 0; i < vertices && !r_.failed(); ++i) m.vertices.push_back(r_.read_3bd());
    // The faces: a flat list of corner counts, each followed by its vertex indices.
    // Faces that are too small or point outside the vertex list are dropped; the
    // count of faces and indices kept is bounded.
    std::int32_t n = r_.read_bitlong();
    const auto left = static_cast<std::int64_t>(r_.remaining());
    if (n < 0 || (left - 6) / 2 < n) {
      out_.notes.emplace_back("MESH face count exceeds remaining main data");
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
      for (std::int32_t i = 0; i < k && !r_.failed(); ++i) {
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
    const std::int32_t edges = r_.read_bitlong();
    if (!plausible(edges, 4)) return std::nullopt;
    for (std::int32_t i = 0; i < edges && !r_.failed(); ++i) {
      MeshEdge e;
      e.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.read_bitlong()));
      e.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(r_.read_bitlong()));
      m.edges.push_back(e);
    }
    const std::int32_t creases = r_.read_bitlong();
    if (!plausible(creases, 2)) return std::nullopt;
    for (std::int32_t i = 0; i < creases && !r_.failed(); ++i) {
      const double crease = r_.read_bitdouble();
      if (static_cast<std::size_t>(i) < m.edges.size() && crease != 0.0) m.edges[static_cast<std::size_t>(i)].crease = crease;
    }
    m.override_option = r_.read_bitlong();
    return with(std::move(m));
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
    return with(std::move(h));
  }
  if (name == "ARC_DIMENSION") return decode_entity(kDimArc, "", std::move(c));
  if (name == "LARGE_RADIAL_DIMENSION") return decode_entity(kDimLargeRadial, "", std::move(c));
  if (name == "PDFUNDERLAY" || name == "DWFUNDERLAY" || name == "DGNUNDERLAY") {
    Underlay u;
    u.underlay_type = name == "DWFUNDERLAY"   ? UnderlayType::Dwf
                      : name == "DGNUNDERLAY" ? UnderlayType::Dgn
                                              : UnderlayType::Pdf;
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
    const std::int32_t n = r_.read_bitlong();
    if (!plausible(n, 128)) return std::nullopt;
    for (std::int32_t i = 0; i < n && !r_.failed(); ++i) u.clip_boundary_vertices.push_back(r_.read_2rd());
    read_entity_handles(c);
    u.definition_handle = ref();
    return with(std::move(u));
  }
  UnknownEntity u;
  // A class without a record name, or a fixed code no reader takes, is named by its code.
  u.dxf_name = name.empty() ? "DWG_TYPE_" + std::to_string(type) : name;
  u.dwg_type_code = type;
  u.dwg_source_version = v_;
  return with(std::move(u));
}

namespace {

// The data and text bits and the references of a proxy's body, as the entity keeps them.
void take_proxy_tail(const ProxyRecordBody& b, ProxyEntityData& d) {
  d.payload = ProxyPayload::from_bytes(b.data, static_cast<std::uint32_t>(std::min<std::uint64_t>(b.data_bits, UINT32_MAX)),
                                       ProxyEncoding::Bits);
  d.text_payload = ProxyPayload::from_bytes(
      b.text, static_cast<std::uint32_t>(std::min<std::uint64_t>(b.text_bits, UINT32_MAX)), ProxyEncoding::Bits);
  d.object_ids.clear();
  d.object_ids.reserve(b.references.size());
  for (const auto& [code, h] : b.references) {
    const ProxyReferenceKind kind = code == 2   ? ProxyReferenceKind::SoftOwnership
                                    : code == 3 ? ProxyReferenceKind::HardOwnership
                                    : code == 5 ? ProxyReferenceKind::HardPointer
                                    : code == 4 ? ProxyReferenceKind::SoftPointer
                                                : ProxyReferenceKind::Undefined;
    d.object_ids.push_back({h, kind});
  }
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
  d.maintenance_version = static_cast<std::int32_t>(b.maintenance_version);
  d.version = static_cast<std::int32_t>((b.maintenance_version << 16) | (b.dwg_version & 0xFFFFu));
  d.from_dxf = b.from_dxf;
  take_proxy_tail(b, d);
  ExtendedEntity x;
  if (auto registered = registered_class::decode_payload(d.payload)) {
    x.data = std::move(*registered);
  } else {
    const std::vector<std::uint8_t> graphics = c.graphic_data.value_or(std::vector<std::uint8_t>{});
    c.graphic_data.reset();
    d.graphics = ProxyPayload::from_bytes(
        graphics, static_cast<std::uint32_t>(std::min<std::uint64_t>(8 * std::uint64_t{graphics.size()}, UINT32_MAX)),
        ProxyEncoding::Bytes);
    x.data = std::move(d);
  }
  x.common = std::move(c);
  return Entity(std::move(x));
}

// The frame is kept as the DXF pairs it stands for; its data is the envelope with the
// corners it names and the embedded object's compound file, written again in one
// layout.
std::optional<Entity> RecordDecoder::decode_ole2frame(EntityCommon c) {
  const std::int16_t flags = r_.read_bitshort();
  const std::int16_t mode = r2000_plus() ? r_.read_bitshort() : 0;
  std::int64_t n = r_.read_bitlong();
  // A length the record cannot hold leaves the frame without data.
  if (n < 0 || static_cast<std::uint64_t>(n) > r_.remaining() / 8) n = 0;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
  if (n > 0) r_.read_bytes(data.data(), data.size());
  if (r2000_plus()) r_.read_byte();  // the aspect lock, which DXF does not carry
  read_entity_handles(c);
  const Ole2FramePayload payload = parse_ole2frame_payload(data);
  data = ole2frame_data_bytes(payload);
  UnknownEntity u;
  u.common = std::move(c);
  u.dxf_name = "OLE2FRAME";
  u.dwg_type_code = kOle2Frame;
  u.dwg_source_version = v_;
  std::vector<DxfCodePair> pairs;
  auto point = [&](std::int32_t code, const Vector3& p) {
    pairs.emplace_back(code, dxf_real_text(p.x));
    pairs.emplace_back(code + 10, dxf_real_text(p.y));
    pairs.emplace_back(code + 20, dxf_real_text(p.z));
  };
  pairs.emplace_back(100, "AcDbOle2Frame");
  pairs.emplace_back(70, "2");
  pairs.emplace_back(3, "");
  point(10, payload.upper_left_corner);
  point(11, payload.lower_right_corner);
  pairs.emplace_back(71, std::to_string(flags == 1 || flags == 3 ? flags : 2));
  pairs.emplace_back(72, mode == 1 ? "1" : "0");
  pairs.emplace_back(90, std::to_string(data.size()));
  append_binary_pairs(pairs, 310, data);
  pairs.emplace_back(1, "OLE");
  u.raw_dxf_codes = std::move(pairs);
  return Entity(std::move(u));
}

std::optional<Entity> RecordDecoder::decode_leader(EntityCommon c) {
  Leader l;
  l.arrow_enabled = true;
  l.dimension_style = "Standard";
  l.text_height = 2.5;
  l.horizontal_direction = {1, 0, 0};
  l.dwg_unknown_bit1 = r_.read_bit();
  const int annotation = r_.read_bitshort();
  l.creation_type = annotation >= 0 && annotation <= 3 ? static_cast<LeaderCreationType>(annotation)
                                                       : LeaderCreationType::WithText;
  l.path_type = r_.read_bitshort() == 1 ? LeaderPathType::Spline : LeaderPathType::StraightLine;
  const std::int32_t points = r_.read_bitlong();
  if (!plausible(points, 6)) return std::nullopt;
  for (std::int32_t i = 0; i < points && !r_.failed(); ++i) l.vertices.push_back(r_.read_3bd());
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
  MLine m;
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
  m.style_name = "Standard";
  const std::int16_t count = r_.read_bitshort();
  if (!plausible(count, 9 * 2)) return std::nullopt;
  for (std::int16_t i = 0; i < count && !r_.failed(); ++i) {
    MLineVertex v;
    v.position = r_.read_3bd();
    v.direction = r_.read_3bd();
    v.miter = r_.read_3bd();
    for (std::uint8_t k = 0; k < lines && !r_.failed(); ++k) {
      MLineSegment seg;
      const std::int16_t n = r_.read_bitshort();
      if (!plausible(n, 2)) return std::nullopt;
      for (std::int16_t j = 0; j < n; ++j) seg.parameters.push_back(r_.read_bitdouble());
      const std::int16_t f = r_.read_bitshort();
      if (!plausible(f, 2)) return std::nullopt;
      for (std::int16_t j = 0; j < f; ++j) seg.area_fill_parameters.push_back(r_.read_bitdouble());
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


ViewportStatusFlags viewport_status_flags(std::uint32_t bits) {
  ViewportStatusFlags f;
  auto on = [bits](std::uint32_t mask) { return (bits & mask) != 0; };
  f.non_rectangular_clipping = on(0x10000);
  f.is_on = on(0x8000);
  f.perspective = on(0x1);
  f.front_clipping = on(0x2);
  f.back_clipping = on(0x4);
  f.ucs_follow = on(0x8);
  f.front_clip_not_at_eye = on(0x10);
  f.ucs_icon_visible = on(0x20);
  f.ucs_icon_at_origin = on(0x40);
  f.fast_zoom = on(0x80);
  f.snap_on = on(0x100);
  f.grid_on = on(0x200);
  f.isometric_snap = on(0x400);
  f.hide_plot = on(0x800);
  f.iso_pair_top = on(0x1000);
  f.iso_pair_right = on(0x2000);
  f.locked = on(0x4000);
  f.off = on(0x20000);
  return f;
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
    v.status = viewport_status_flags(status);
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
  // Each frozen layer takes at least one byte of the handle stream.
  if (frozen > 0 && static_cast<std::uint64_t>(frozen) > h_.remaining() / 8) {
    h_.fail("frozen layer count " + std::to_string(frozen) + " exceeds the record");
    return std::nullopt;
  }
  for (std::int32_t i = 0; i < frozen && !h_.failed(); ++i) {
    if (const Handle layer = ref(); layer != kNoHandle) v.frozen_layers.push_back(layer);
  }
  auto optional_ref = [this](Handle& into) {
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

std::optional<Entity> RecordDecoder::decode_extended(const std::string& name, EntityCommon& c) {
  if (!extended_class(name)) return std::nullopt;
  ExtendedEntity x;
  auto points = [&](std::vector<Vector3>& out) {
    const std::int32_t n = r_.read_bitlong();
    if (!plausible(n, 6)) return;
    for (std::int32_t i = 0; i < n && !r_.failed(); ++i) out.push_back(r_.read_3bd());
  };
  auto texts = [&](std::vector<std::string>& out) {
    const std::int32_t n = r_.read_bitlong();
    if (!plausible(n, 2)) return;
    for (std::int32_t i = 0; i < n && !r_.failed(); ++i) out.push_back(r_.read_text());
  };
  auto number = [&] {
    const std::string t = r_.read_text();
    return std::strtod(t.c_str(), nullptr);
  };
  if (name == "CAMERA") {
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
    d.indicator_alpha = static_cast<std::uint16_t>(r_.read_bitshort());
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
    auto bs = [&] { return static_cast<std::uint16_t>(r_.read_bitshort()); };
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
    d.flags = static_cast<std::uint16_t>(r_.read_bitshort());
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
      EmbeddedMText text = read_embedded_mtext(r_, &h_, out_.handle);
      out_.style = text.style;
      d.embedded_mtext = std::move(text.text);
    }
    x.data = std::move(d);
  } else if (const std::optional<DynamicBlockKind> kind = dynamic_block_entity_kind(name)) {
    // A parameter or grip entity of a block definition: its common data, and for the
    // angular constraint its parameter.
    read_entity_handles(c);
    DynamicBlockData d;
    d.kind = *kind;
    if (d.kind == DynamicBlockKind::AngularConstraintParameterEntity) {
      ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
      d.payload = read_angular_constraint_entity(body);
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
  } else if (name == "ACDBPOINTCLOUD") {
    PointCloudData d;
    d.class_version = static_cast<std::uint16_t>(r_.read_bitshort());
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
      d.intensity_scheme = static_cast<std::uint16_t>(r_.read_bitshort());
      d.minimum_intensity = r_.read_bitdouble();
      d.maximum_intensity = r_.read_bitdouble();
      d.low_intensity_threshold = r_.read_bitdouble();
      d.high_intensity_threshold = r_.read_bitdouble();
      d.show_clipping = r_.read_bit();
      // A boundary is a flag, its type and two corners at least.
      const std::int32_t n = r_.read_bitlong();
      if (plausible(n, 3 + 256)) {
        for (std::int32_t i = 0; i < n && !r_.failed(); ++i) {
          PointCloudClip clip;
          clip.inverted = r_.read_bit();
          clip.clip_type = static_cast<std::uint16_t>(r_.read_bitshort());
          std::int32_t corners = 2;
          if (clip.clip_type == 3) {
            corners = r_.read_bitlong();
            if (!plausible(corners, 128)) break;
          }
          for (std::int32_t k = 0; k < corners && !r_.failed(); ++k) clip.vertices.push_back(r_.read_2rd());
          if (clip.clip_type == 1) {
            clip.z_min = r_.read_bitdouble();
            clip.z_max = r_.read_bitdouble();
          }
          d.clippings.push_back(std::move(clip));
        }
      }
    }
    read_entity_handles(c);
    if (later) {
      d.definition_handle = ref();
      d.reactor_handle = ref();
    }
    x.data = std::move(d);
  } else if (name == "ACDBPOINTCLOUDEX") {
    PointCloudExData d;
    d.class_version = static_cast<std::uint16_t>(r_.read_bitshort());
    for (Vector3* p : {&d.extents_min, &d.extents_max, &d.ucs_origin, &d.ucs_x_direction, &d.ucs_y_direction,
                       &d.ucs_z_direction}) {
      *p = r_.read_3bd();
    }
    d.locked = r_.read_bit();
    d.name = r_.read_text();
    d.show_intensity = r_.read_bit();
    d.show_cropping = r_.read_bit();
    // A crop is its type, two flags, three directions and a count at least.
    const std::int32_t n = r_.read_bitlong();
    if (plausible(n, 8 + 2 + 18 + 2)) {
      for (std::int32_t i = 0; i < n && !r_.failed(); ++i) {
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
    }
    texts(d.hidden_scans);
    const std::int32_t regions = r_.read_bitlong();
    if (plausible(regions, 2)) {
      for (std::int32_t i = 0; i < regions && !r_.failed(); ++i) d.hidden_regions.push_back(r_.read_bitlong());
    }
    d.stylization_type = static_cast<std::uint16_t>(r_.read_bitshort());
    d.intensity_color_scheme = r_.read_text();
    d.current_color_scheme = r_.read_text();
    d.classification_color_scheme = r_.read_text();
    d.elevation_min = r_.read_bitdouble();
    d.elevation_max = r_.read_bitdouble();
    d.intensity_min = r_.read_bitlong();
    d.intensity_max = r_.read_bitlong();
    d.intensity_out_of_range_behavior = static_cast<std::uint16_t>(r_.read_bitshort());
    d.elevation_out_of_range_behavior = static_cast<std::uint16_t>(r_.read_bitshort());
    d.elevation_apply_to_fixed_range = r_.read_bit();
    d.intensity_as_gradient = r_.read_bit();
    d.elevation_as_gradient = r_.read_bit();
    read_entity_handles(c);
    d.definition_handle = ref();
    d.reactor_handle = ref();
    x.data = std::move(d);
  } else if (name == "LAYOUTPRINTCONFIG") {
    LayoutPrintConfigData d;
    d.class_version = static_cast<std::uint16_t>(r_.read_bitshort());
    d.flag = static_cast<std::uint16_t>(r_.read_bitshort());
    read_entity_handles(c);
    x.data = std::move(d);
  } else {  // FORMAT
    read_entity_handles(c);
    x.data = FormatData{};
  }
  x.common = std::move(c);
  return Entity(std::move(x));
}

Color RecordDecoder::read_cmc() {
  const std::int16_t index = r_.read_bitshort();
  if (!at_least(DwgVersion::AC1018)) return Color::from_aci(index);
  const Color c = read_color_value(index);
  const std::uint8_t names = r_.read_byte();
  if ((names & 1) != 0) r_.read_text();
  if ((names & 2) != 0) r_.read_text();
  return c;
}

Color RecordDecoder::read_color_value(std::int16_t index) {
  return cmc_value_color(static_cast<std::uint32_t>(r_.read_bitlong()), index);
}

std::optional<Entity> RecordDecoder::decode_hatch(EntityCommon c, bool mpolygon) {
  Hatch h;
  h.is_mpolygon = mpolygon;
  h.pattern.name = "SOLID";
  h.is_solid = true;
  h.pattern_type = HatchPatternType::Predefined;
  if (mpolygon) r_.read_bitshort();
  if (at_least(DwgVersion::AC1018)) {
    HatchGradientPattern& g = h.gradient_color;
    g.enabled = r_.read_bitlong() != 0;
    g.reserved = r_.read_bitlong();
    g.angle = r_.read_bitdouble();
    g.shift = r_.read_bitdouble();
    g.is_single_color = r_.read_bitlong() != 0;
    g.color_tint = r_.read_bitdouble();
    const std::int32_t colors = r_.read_bitlong();
    if (!plausible(colors, 8)) return std::nullopt;
    for (std::int32_t i = 0; i < colors && !r_.failed(); ++i) {
      GradientColorEntry e;
      e.value = r_.read_bitdouble();
      const std::int16_t index = r_.read_bitshort();
      e.color = read_color_value(index);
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
  const std::int32_t paths = r_.read_bitlong();
  if (!plausible(paths, 4)) return std::nullopt;
  bool pixel_size = false;
  std::vector<std::int32_t> handle_counts;
  auto polyline_loop = [&](bool extra_bit) {
    BoundaryPath path;
    path.flags.bits = 2;
    r_.read_bit();
    if (extra_bit) r_.read_bit();
    const bool bulges = r_.read_bit();
    const std::int32_t n = r_.read_bitlong();
    PolylineEdge poly;
    poly.is_closed = true;
    if (!plausible(n, 128)) return path;
    for (std::int32_t i = 0; i < n && !r_.failed(); ++i) {
      const Vector2 p = r_.read_2rd();
      poly.vertices.push_back({p.x, p.y, bulges ? r_.read_bitdouble() : 0.0});
    }
    if (poly.vertices.size() >= 2 && poly.vertices.back().x == poly.vertices.front().x &&
        poly.vertices.back().y == poly.vertices.front().y)
      poly.vertices.pop_back();
    path.edges.emplace_back(std::move(poly));
    return path;
  };
  for (std::int32_t i = 0; i < paths && !r_.failed(); ++i) {
    if (mpolygon) {
      h.paths.push_back(polyline_loop(false));
      handle_counts.push_back(0);
      continue;
    }
    BoundaryPath path;
    path.flags.bits = static_cast<std::uint32_t>(r_.read_bitlong());
    if ((path.flags.bits & 4) != 0) pixel_size = true;
    ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
    path.edges = read_boundary_path_geometry(body, path.flags.bits);
    if (r_.failed()) return std::nullopt;
    const std::int32_t n = r_.read_bitlong();
    if (!plausible(n, 0)) return std::nullopt;
    handle_counts.push_back(n);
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
    ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
    h.pattern.lines = read_hatch_pattern_lines(body);
    if (r_.failed()) return std::nullopt;
  }
  if (mpolygon) {
    const std::int16_t index = r_.read_bitshort();
    h.mpolygon_hatch_color = Color::from_aci(index);
    if (at_least(DwgVersion::AC1018)) {
      const auto rgb = static_cast<std::uint32_t>(r_.read_bitlong());
      h.mpolygon_hatch_color = cmc_value_color(rgb, index);
      const std::uint8_t names = r_.read_byte();
      if ((names & 1) != 0) r_.read_text();
      if ((names & 2) != 0) r_.read_text();
    }
    h.mpolygon_x_direction = r_.read_2rd();
    const std::int32_t loops = r_.read_bitlong();
    if (!plausible(loops, 4)) return std::nullopt;
    for (std::int32_t i = 0; i < loops && !r_.failed(); ++i) h.mpolygon_invalid_loops.push_back(polyline_loop(true));
  } else {
    if (pixel_size) h.pixel_size = r_.read_bitdouble();
    const std::int32_t seeds = r_.read_bitlong();
    if (!plausible(seeds, 128)) return std::nullopt;
    for (std::int32_t i = 0; i < seeds && !r_.failed(); ++i) h.seed_points.push_back(r_.read_2rd());
  }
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
    const std::int32_t n = r_.read_bitlong();
    if (!plausible(n, 128)) return std::nullopt;
    for (std::int32_t i = 0; i < n && !r_.failed(); ++i) vertices.push_back(r_.read_2rd());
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
  };
  if (wipeout) {
    Wipeout w;
    fill(w);
    w.flags.bits = static_cast<decltype(w.flags.bits)>(display & 0xF);
    w.clip_mode = mode;
    w.clip_type = type;
    w.clip_boundary_vertices = std::move(vertices);
    return Entity(std::move(w));
  }
  RasterImage image;
  fill(image);
  image.flags.bits = static_cast<decltype(image.flags.bits)>(display);
  image.clip_boundary.vertices = std::move(vertices);
  image.clip_boundary.clip_type = type;
  image.clip_boundary.clip_mode = mode;
  return Entity(std::move(image));
}

void RecordDecoder::read_object_common() {
  reactors_ = static_cast<std::uint32_t>(r_.read_bitlong());
  if (at_least(DwgVersion::AC1018)) xdic_missing_ = r_.read_bit();
  if (at_least(DwgVersion::AC1027)) object_ds_ = r_.read_bit();
}

void RecordDecoder::decode_table_record(std::uint16_t type) {
  read_object_common();
  if (r_.failed()) {
    out_.common_failed = true;
    return;
  }
  out_.table_record().name = r_.read_text();
  if (at_least(DwgVersion::AC1021)) {
    r_.read_bitshort();  // external reference index, the other flags folded into it
  } else {
    r_.read_bit();       // 64-flag
    r_.read_bitshort();  // external reference index
    r_.read_bit();       // depends on an external reference
  }
  if (type == kLayer) {
    out_.what = Decoded::What::Layer;
    if (!r2000_plus()) {
      const bool frozen = r_.read_bit();
      r_.read_bit();
      r_.read_bit();
      const bool locked = r_.read_bit();
      out_.table_record().flags = static_cast<std::int16_t>((frozen ? 1 : 0) | (locked ? 4 : 0));
    } else {
      const std::int16_t f = r_.read_bitshort();
      out_.table_record().flags = static_cast<std::int16_t>(((f & 1) != 0 ? 1 : 0) | ((f & 4) != 0 ? 2 : 0) | ((f & 8) != 0 ? 4 : 0));
      out_.table_record().off = (f & 2) != 0;
      out_.table_record().plot = (f & 16) != 0;
      out_.table_record().line_weight = LineWeight::from_dwg_index(static_cast<std::uint8_t>((f >> 5) & 0x1F));
    }
    const std::int16_t index = r_.read_bitshort();
    if (index < 0) out_.table_record().off = true;
    out_.table_record().color = Color::from_aci(static_cast<std::int16_t>(index < 0 ? -index : index));
    if (at_least(DwgVersion::AC1018)) {
      const auto rgb = static_cast<std::uint32_t>(r_.read_bitlong());
      const std::uint8_t flags = r_.read_byte();
      if ((flags & 1) != 0) r_.read_text();
      if ((flags & 2) != 0) r_.read_text();
      // From 2004 on the index in front is 0 and the colour is in the value:
      // an index colour in its low byte, a true colour in its low three.
      out_.table_record().color = cmc_value_color(rgb, static_cast<std::int16_t>(index < 0 ? -index : index));
    }
    // The line type stands after the owner, reactors, extension dictionary, external
    // reference block, plot style and material. A handle stream that ends before it
    // leaves the layer's line type as it is.
    BitReader probe = h_;
    auto next = [&] { return probe.read_handle().absolute(out_.handle); };
    next();  // owner
    if (reactors_ <= probe.remaining() / 8) {
      for (std::uint32_t i = 0; i < reactors_ && !probe.failed(); ++i) next();
      if (!xdic_missing_) {
        const Handle x = next();
        if (!probe.failed() && x != kNoHandle) out_.xdictionary = x;
      }
      next();  // external reference block
      if (r2000_plus()) next();  // plot style
      if (at_least(DwgVersion::AC1021)) next();  // material
      const Handle linetype = next();
      if (!probe.failed()) out_.style = linetype;
    }
  } else {
    out_.what = Decoded::What::BlockHeader;
    const bool anonymous = r_.read_bit();
    const bool attributes = r_.read_bit();
    const bool xref = r_.read_bit();
    const bool overlay = r_.read_bit();
    out_.table_record().flags = static_cast<std::int16_t>((anonymous ? 1 : 0) | (attributes ? 2 : 0) | (xref ? 4 : 0) |
                                           (overlay ? 8 : 0));
    if (r2000_plus()) r_.read_bit();  // loaded
    if (at_least(DwgVersion::AC1018) && !xref && !overlay) r_.read_bitlong();  // owned count
    out_.table_record().base_point = r_.read_3bd();
    out_.table_record().xref_path = r_.read_text();
    // A record cut short after its name still names its block.
    if (r_.failed()) {
      out_.table_record().flags = 0;
      out_.table_record().base_point = {};
      out_.table_record().xref_path.clear();
    }
  }
}

void RecordDecoder::decode_block_control() {
  read_object_common();
  const std::int32_t count = r_.read_bitlong();
  out_.what = Decoded::What::BlockControl;
  ref();  // owner
  for (std::uint32_t i = 0; i < reactors_ && !h_.failed(); ++i) ref();
  if (!xdic_missing_) ref();
  // Every entry takes at least one byte of the handle stream.
  if (count < 0 || static_cast<std::uint64_t>(count) > h_.remaining() / 8) return;
  for (std::int32_t i = 0; i < count && !h_.failed(); ++i) out_.owned.push_back(ref());
  out_.block = ref();   // model space
  out_.seqend = ref();  // paper space
}

void RecordDecoder::decode_other_table_record(std::uint16_t type) {
  read_object_common();
  std::vector<Handle> reactors;
  read_object_handles(out_.owner, reactors, out_.xdictionary);
  if (h_.failed()) return;
  ObjectBody in{r_, h_, v_, out_.handle, data_end_, nullptr};
  auto read = [&](auto record, auto reader) {
    reader(record, in);
    record.handle = out_.handle;
    out_.table_record().name = record.name;
    out_.table = std::make_shared<TableRecordValue>(std::move(record));
  };
  switch (type) {
    case kStyle: read(TextStyleRecord{}, tables::read_text_style); break;
    case kLtype: read(LineTypeRecord{}, tables::read_line_type); break;
    case kView: read(ViewRecord{}, tables::read_view); break;
    case kUcs: read(UcsRecord{}, tables::read_ucs); break;
    case kVport: read(VPortRecord{}, tables::read_vport); break;
    case kAppid: read(AppIdRecord{}, tables::read_app_id); break;
    default: read(DimStyleRecord{}, tables::read_dim_style); break;
  }
  out_.what = Decoded::What::TableRecord;
}

void RecordDecoder::read_object_handles(Handle& owner, std::vector<Handle>& reactors,
                                        std::optional<Handle>& xdictionary) {
  owner = ref();
  // Every reactor takes at least one byte of the handle stream.
  if (reactors_ > h_.remaining() / 8) {
    h_.fail("reactor count " + std::to_string(reactors_) + " exceeds the record");
    return;
  }
  for (std::uint32_t i = 0; i < reactors_ && !h_.failed(); ++i) reactors.push_back(ref());
  if (!xdic_missing_) {
    const Handle x = ref();
    if (x != kNoHandle) xdictionary = x;
  }
}

namespace {

// The reactor, extension-dictionary and owner pairs that open an object kept as DXF pairs.
std::vector<std::pair<std::int32_t, std::string>> common_pairs(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  if (!u.reactors.empty()) {
    pairs.emplace_back(102, "{ACAD_REACTORS");
    for (Handle h : u.reactors) pairs.emplace_back(330, handle_hex(h));
    pairs.emplace_back(102, "}");
  }
  if (u.xdictionary_handle) {
    pairs.emplace_back(102, "{ACAD_XDICTIONARY");
    pairs.emplace_back(360, handle_hex(*u.xdictionary_handle));
    pairs.emplace_back(102, "}");
  }
  pairs.emplace_back(330, handle_hex(u.owner_handle));
  return pairs;
}

}  // namespace

void RecordDecoder::decode_dictionary(bool with_default) {
  read_object_common();
  Dictionary d;
  d.handle = out_.handle;
  const std::int32_t count = r_.read_bitlong();
  if (v_ == DwgVersion::AC1014) r_.read_byte();
  if (r2000_plus()) {
    d.cloning_flag = static_cast<std::uint16_t>(r_.read_bitshort());
    d.hard_owner_flag = r_.read_byte();
  }
  read_object_handles(d.owner_handle, d.reactors, d.xdictionary_handle);
  // Each entry has a name (two bytes at least) and a handle (one byte at least).
  if (r_.failed() || h_.failed() || count < 0 || static_cast<std::uint64_t>(count) > h_.remaining() / 8) {
    if (!r_.failed() && !h_.failed()) r_.fail("dictionary entry count " + std::to_string(count) + " exceeds the record");
    return;
  }
  for (std::int32_t i = 0; i < count && !r_.failed() && !h_.failed(); ++i) {
    std::string name = r_.read_text();
    const HandleRef ref_read = h_.read_handle();
    if (h_.failed()) break;
    if (ref_read.code == 3) d.hard_owned_names.push_back(name);
    d.entries.emplace_back(std::move(name), ref_read.absolute(out_.handle));
  }
  out_.what = Decoded::What::Object;
  if (!with_default) {
    out_.object = std::make_shared<CadObject>(std::move(d));
    return;
  }
  // A dictionary with a default entry is kept as the DXF pairs it stands for.
  const Handle fallback = ref();
  UnknownObject u;
  u.handle = d.handle;
  u.owner_handle = d.owner_handle;
  u.xdictionary_handle = d.xdictionary_handle;
  u.reactors = d.reactors;
  u.dxf_name = "ACDBDICTIONARYWDFLT";
  std::vector<std::pair<std::int32_t, std::string>> pairs = common_pairs(u);
  pairs.emplace_back(100, "AcDbDictionary");
  if (d.hard_owner_flag != 0) pairs.emplace_back(280, std::to_string(d.hard_owner_flag));
  pairs.emplace_back(281, std::to_string(d.cloning_flag));
  for (const auto& [name, h] : d.entries) {
    pairs.emplace_back(3, name);
    pairs.emplace_back(Dictionary::is_listed_hard_owned(d.hard_owned_names, name) ? 360 : 350, handle_hex(h));
  }
  pairs.emplace_back(100, "AcDbDictionaryWithDefault");
  pairs.emplace_back(340, handle_hex(fallback));
  u.raw_dxf_codes = std::move(pairs);
  out_.object = std::make_shared<CadObject>(std::move(u));
}

void RecordDecoder::decode_dictionary_variable() {
  read_object_common();
  UnknownObject u;
  u.handle = out_.handle;
  u.dxf_name = "DICTIONARYVAR";
  const std::uint8_t schema = r_.read_byte();
  std::string value = r_.read_text();
  read_object_handles(u.owner_handle, u.reactors, u.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;
  std::vector<std::pair<std::int32_t, std::string>> pairs = common_pairs(u);
  pairs.emplace_back(100, "DictionaryVariables");
  pairs.emplace_back(280, std::to_string(schema));
  pairs.emplace_back(1, std::move(value));
  u.raw_dxf_codes = std::move(pairs);
  out_.what = Decoded::What::Object;
  out_.object = std::make_shared<CadObject>(std::move(u));
}

namespace {

std::string builder_real_text(double v) { return dxf_real_text(v); }

}  // namespace

// An xrecord's values are DXF group codes with typed values in a block of bytes; they
// are kept as the DXF pairs they stand for, so the object is written back whole.
void RecordDecoder::decode_xrecord() {
  read_object_common();
  UnknownObject u;
  u.handle = out_.handle;
  u.dxf_name = "XRECORD";
  const std::int32_t size = r_.read_bitlong();
  if (r_.failed() || !items_fit(r_, size, 8, r_.remaining())) return;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  r_.read_bytes(data.data(), data.size());
  std::uint16_t cloning = 1;
  if (r2000_plus()) cloning = static_cast<std::uint16_t>(r_.read_bitshort());
  read_object_handles(u.owner_handle, u.reactors, u.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;

  std::vector<std::pair<std::int32_t, std::string>> pairs = common_pairs(u);
  pairs.emplace_back(100, "AcDbXrecord");
  pairs.emplace_back(280, std::to_string(cloning));
  const std::size_t first_value = pairs.size();
  std::size_t at = 0;
  const std::size_t n = data.size();
  auto le = [&](std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < bytes; ++k) v |= static_cast<std::uint64_t>(data[at + k]) << (8 * k);
    at += bytes;
    return v;
  };
  auto real = [&]() {
    const std::uint64_t bits = le(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  while (n - at >= 2) {
    const auto code = static_cast<std::uint32_t>(le(2));
    const XValue kind = xvalue_kind(code);
    const auto c = static_cast<std::int32_t>(code);
    std::size_t need = 0;
    switch (kind) {
      case XValue::None: at = n; continue;
      case XValue::Text: need = 2; break;
      case XValue::Real: case XValue::Int64: case XValue::Handle: need = 8; break;
      case XValue::Int16: need = 2; break;
      case XValue::Int32: need = 4; break;
      case XValue::Byte: case XValue::Bool: case XValue::Binary: need = 1; break;
      case XValue::Point: need = 24; break;
    }
    if (n - at < need) break;
    if (kind == XValue::Text) {
      const auto length = static_cast<std::size_t>(le(2));
      std::string text;
      if (at_least(DwgVersion::AC1021)) {
        if ((n - at) / 2 < length) break;
        std::u16string units(length, u'\0');
        for (auto& ch : units) ch = static_cast<char16_t>(le(2));
        while (!units.empty() && units.back() == 0) units.pop_back();
        text = lumetra::base::Utf16ToUtf8(units);
      } else {
        if (n - at < length + 1) break;
        // Each text names its own code page; characters outside it are escapes.
        const io::dxf::code_page::CodePage page = io::dxf::code_page::code_page_from_number(data[at++]);
        std::string bytes(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        text = io::dxf::code_page::decode_unicode_escapes(
            io::dxf::code_page::decode_mbcs_escapes(io::dxf::code_page::decode_bytes(page, bytes).text));
      }
      pairs.emplace_back(c, std::move(text));
    } else if (kind == XValue::Real) {
      pairs.emplace_back(c, builder_real_text(real()));
    } else if (kind == XValue::Point) {
      const double x = real(), y = real(), z = real();
      pairs.emplace_back(c, builder_real_text(x));
      pairs.emplace_back(c + 10, builder_real_text(y));
      pairs.emplace_back(c + 20, builder_real_text(z));
    } else if (kind == XValue::Int16) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int16_t>(le(2))));
    } else if (kind == XValue::Int32) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int32_t>(le(4))));
    } else if (kind == XValue::Int64) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int64_t>(le(8))));
    } else if (kind == XValue::Byte || kind == XValue::Bool) {
      pairs.emplace_back(c, std::to_string(le(1)));
    } else if (kind == XValue::Handle) {
      pairs.emplace_back(c, handle_hex(le(8)));
    } else {
      const auto length = static_cast<std::size_t>(le(1));
      if (n - at < length) break;
      pairs.emplace_back(c, hex_text(std::span(data).subspan(at, length)));
      at += length;
    }
  }
  // Only the pointer and owner items (codes 330 to 369) have references in the handle
  // stream; they take them in order. The other handle items carry their handle in the
  // data. A list cut short, or ended by a null reference, leaves the stored values.
  BitReader refs = h_;
  for (std::size_t i = first_value; i < pairs.size(); ++i) {
    const std::int32_t code = pairs[i].first;
    if (code < 330 || code > 369) continue;
    if (refs.remaining() < 8) break;
    const HandleRef r = refs.read_handle();
    if (refs.failed()) break;
    const Handle h = r.absolute(out_.handle);
    if (h == kNoHandle) break;
    pairs[i].second = handle_hex(h);
  }
  u.raw_dxf_codes = std::move(pairs);
  out_.what = Decoded::What::Object;
  out_.object = std::make_shared<CadObject>(std::move(u));
}

void RecordDecoder::decode_kept_object(std::string_view kind) {
  read_object_common();
  UnknownObject u;
  u.handle = out_.handle;
  u.dxf_name = std::string(kind);
  read_object_handles(u.owner_handle, u.reactors, u.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;
  DxfPairs pairs = common_pairs(u);
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, &out_.linetypes};
  if (kind == "ACSH_BREP_CLASS") {
    // A body node has no DXF form: it is kept in the model.
    std::optional<SolidHistoryNode> node = read_history_brep(body);
    if (!at_least(DwgVersion::AC1021)) {
      // Before AC1021 the node's body is a modeler block as a solid's.
      SolidHistoryBrep brep;
      brep.head.base = read_solid_history_node_base(body);
      brep.head.operation_major = brep.head.base.major;
      brep.head.operation_minor = brep.head.base.minor;
      ModelerBody m;
      decode_modeler_body(m, false, false);
      brep.acis_data = std::move(m.acis_data);
      node = SolidHistoryNode{};
      node->kind = SolidHistoryKind::Brep;
      node->record = std::move(brep);
    }
    if (!node || r_.failed() || h_.failed()) return;
    DynamicBlockObject d;
    d.handle = u.handle;
    d.owner_handle = u.owner_handle;
    d.reactors = u.reactors;
    d.xdictionary_handle = u.xdictionary_handle;
    d.dxf_name = u.dxf_name;
    d.class_name = "AcDbShBrep";
    d.data.kind = DynamicBlockKind::SolidHistoryNode;
    d.data.payload = std::move(*node);
    out_.what = Decoded::What::Object;
    out_.object = std::make_shared<CadObject>(std::move(d));
    return;
  }
  if (kind == "ACDBSECTIONVIEWSTYLE") {
    if (std::optional<SectionViewStyleSettings> s = probe_section_view_style_settings(body)) {
      out_.section_view_settings = std::make_shared<const SectionViewStyleSettings>(*s);
    }
  }
  read_object_body(kind, body, pairs);
  if (kind == kAsmBodyParamKind && !r_.failed() && !h_.failed()) read_parameter_body(pairs);
  if (r_.failed() || h_.failed() || body.not_kept) return;
  u.raw_dxf_codes = std::move(pairs);
  out_.what = Decoded::What::Object;
  out_.object = std::make_shared<CadObject>(std::move(u));
}

// The modeler body of a body action parameter, after its single-dependency head: as a
// solid's, and a binary body (format 2) followed by one more reference, which the
// DXF form does not hold. A body in the data-storage section is joined later.
void RecordDecoder::read_parameter_body(DxfPairs& pairs) {
  ModelerBody m;
  m.common.has_ds_data = object_ds_;
  decode_modeler_body(m, false, false);
  if (!object_ds_ && m.acis_data.version == AcisDataVersion::Version2) (void)h_.read_handle();
  out_.ds_body = object_ds_;
  append_modeler_text_pairs(m.acis_data, pairs);
}

Wire RecordDecoder::read_wire() {
  Wire w;
  const std::uint8_t type = r_.read_byte();
  w.wire_type = type < 5 ? static_cast<WireType>(type) : WireType::Unknown;
  w.selection_marker = r_.read_bitlong();
  const auto c = static_cast<std::uint16_t>(r_.read_bitshort());
  w.color = c == 0 ? Color::by_block() : c == 256 ? Color::by_layer() : Color::from_index(static_cast<std::uint8_t>(c % 256));
  w.acis_index = r_.read_bitlong();
  const std::int32_t points = r_.read_bitlong();
  if (plausible(points, 3)) {
    for (std::int32_t i = 0; i < points && !r_.failed(); ++i) w.points.push_back(r_.read_3bd());
  }
  w.scale = {1, 1, 1};
  w.x_axis = {1, 0, 0};
  w.y_axis = {0, 1, 0};
  w.z_axis = {0, 0, 1};
  w.has_transform = r_.read_bit();
  if (w.has_transform) {
    w.x_axis = r_.read_3bd();
    w.y_axis = r_.read_3bd();
    w.z_axis = r_.read_3bd();
    w.translation = r_.read_3bd();
    w.scale = r_.read_3bd();
    w.has_rotation = r_.read_bit();
    w.has_reflection = r_.read_bit();
    w.has_shear = r_.read_bit();
  }
  return w;
}

void RecordDecoder::decode_modeler_body(ModelerBody& m, bool trailing, bool entity) {
  AcisData& a = m.acis_data;
  const bool ds = m.common.has_ds_data;
  const bool r2013 = at_least(DwgVersion::AC1027);
  const bool empty = r2013 ? !ds : r_.read_bit();
  a.is_binary = ds && r2013;
  std::uint16_t version = 0;
  // The main data ends where the handles begin.
  auto record_bits_left = [&]() -> std::uint64_t { return data_end_ > r_.position() ? data_end_ - r_.position() : 0; };
  if (!ds && !empty) {
    r_.read_bit();
    version = static_cast<std::uint16_t>(r_.read_bitshort());
    if (version == 1) {
      // SAT text in blocks, each byte stored as 0x9F - b above the blank.
      std::string bytes;
      for (;;) {
        const std::int32_t size = r_.read_bitlong();
        if (size == 0 || r_.failed()) break;
        if (!items_fit(r_, size, 8, record_bits_left())) break;
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(size));
        r_.read_bytes(reinterpret_cast<std::uint8_t*>(bytes.data() + at), static_cast<std::size_t>(size));
      }
      for (char& ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x21) ch = static_cast<char>(static_cast<std::uint8_t>(0x9F - b));
      }
      a.sat_data = acis::normalize_sat_text(lumetra::base::SanitizeUtf8(bytes));
      a.is_binary = false;
    } else {
      const std::uint64_t start = r_.position();
      const std::uint64_t available =
          at_least(DwgVersion::AC1021) ? (data_end_ > start + 1 ? data_end_ - start - 1 : 0) / 8 : record_bits_left() / 8;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
      r_.read_bytes(bytes.data(), bytes.size());
      const auto parsed = acis::sab::parse_sab(bytes);
      std::size_t keep = bytes.size();
      if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) keep = std::min(keep, p->end_offset);
      a.is_binary = true;
      a.version = AcisDataVersion::Version2;
      if (at_least(DwgVersion::AC1021) && keep == bytes.size()) {
        // The payload fills the record: nothing of the wireframe follows.
        a.sab_data = std::move(bytes);
        if (entity) read_entity_handles(m.common);
        return;
      }
      bytes.resize(keep);
      a.sab_data = std::move(bytes);
      r_.seek_bit(start + 8 * static_cast<std::uint64_t>(keep));
    }
  }
  a.version = version == 2 ? AcisDataVersion::Version2 : AcisDataVersion::Version1;
  a.wireframe_data_present = r_.read_bit();
  bool empty_after = false;
  if (a.wireframe_data_present) {
    a.wireframe_point_present = r_.read_bit();
    if (a.wireframe_point_present) m.point_of_reference = r_.read_3bd();
    a.wireframe_isolines = r_.read_bitlong();
    a.wireframe_isoline_present = r_.read_bit();
    if (a.wireframe_isoline_present) {
      const std::int32_t count = r_.read_bitlong();
      if (plausible(count, 17)) {
        for (std::int32_t i = 0; i < count && !r_.failed(); ++i) m.wires.push_back(read_wire());
      }
    }
    const std::int32_t silhouettes = r_.read_bitlong();
    if (plausible(silhouettes, 8)) {
      for (std::int32_t i = 0; i < silhouettes && !r_.failed(); ++i) {
        Silhouette s;
        s.viewport_id = r2013 ? static_cast<std::int64_t>(r_.read_bitlonglong()) : r_.read_bitlong();
        s.target = r_.read_3bd();
        s.view_direction = r_.read_3bd();
        s.up_vector = r_.read_3bd();
        s.is_perspective = r_.read_bit();
        s.has_wires = r_.read_bit();
        if (s.has_wires) {
          const std::int32_t count = r_.read_bitlong();
          if (plausible(count, 17)) {
            for (std::int32_t k = 0; k < count && !r_.failed(); ++k) s.wires.push_back(read_wire());
          }
        }
        m.silhouettes.push_back(std::move(s));
      }
    }
    empty_after = r_.read_bit();
    // A clear bit after a surface's wireframe can open one more modeler block (seen
    // in R2018 swept surfaces whose own data is in the data storage); kept as the
    // next block of the chain. Data of no known form are not a block: the record goes
    // on from the bit.
    if (trailing && !empty_after) {
      if (std::optional<AcisData> next = read_profile_modeler_data(r_, data_end_)) a.extra_acis_data = std::move(*next);
    }
  } else if (!r2013) {
    empty_after = r_.read_bit();
  }
  a.acis_empty_bit = empty_after;
  std::vector<std::pair<std::int32_t, std::int32_t>> materials;
  if (at_least(DwgVersion::AC1021)) {
    if (ds || version < 2) {
      r_.read_bitlong();
    } else {
      const std::int32_t count = r_.read_bitlong();
      if (plausible(count, 4)) {
        for (std::int32_t i = 0; i < count && !r_.failed(); ++i) {
          const std::int32_t index = r_.read_bitlong();
          materials.emplace_back(index, r_.read_bitlong());
        }
      }
    }
  }
  if (r2013) {
    AcisRevision& rev = a.revision;
    rev.has_guid = r_.read_bit();
    rev.major = static_cast<std::uint32_t>(r_.read_bitlong());
    rev.minor1 = r_.read_bitshort();
    rev.minor2 = r_.read_bitshort();
    if (record_bits_left() >= 64) {
      for (auto& b : rev.bytes) b = r_.read_byte();
    }
    rev.end_marker = static_cast<std::uint32_t>(r_.read_bitlong());
  }
  if (!entity) return;  // a node of a history: no entity handles follow
  read_entity_handles(m.common);
  // The material references stand after the common handles, then the history.
  for (const auto& [index, absolute] : materials) {
    AcisMaterial mat{index, absolute, std::nullopt};
    if (const Handle h = ref(); h != kNoHandle) mat.material_handle = h;
    a.materials.push_back(mat);
  }
  if (at_least(DwgVersion::AC1021)) {
    BitReader probe = h_;
    const HandleRef history = probe.read_handle();
    if (!probe.failed() && history.value != 0) m.history_handle = history.absolute(out_.handle);
  }
}

// A record read into the model record of its kind (a style, a field, a line style,
// an annotation context), with its common object data.
template <typename Read>
void RecordDecoder::decode_typed_object(Read read) {
  read_object_common();
  Handle owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
  read_object_handles(owner, reactors, xdictionary);
  if (r_.failed() || h_.failed()) return;
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
  auto result = read(body);
  if (r_.failed() || h_.failed()) return;
  auto store = [&](auto& t) {
    t.handle = out_.handle;
    t.owner_handle = owner;
    t.reactors = std::move(reactors);
    t.xdictionary_handle = xdictionary;
    out_.what = Decoded::What::Object;
    out_.object = std::make_shared<CadObject>(std::move(t));
  };
  if constexpr (requires { result.has_value(); }) {
    if (result) store(*result);
  } else {
    store(result);
  }
}

// A proxy object whose data is a registered class's record is that object again, as
// it is on a DXF read.
void RecordDecoder::keep_registered_class_object() {
  const ProxyObject* proxy = out_.object ? out_.object->get_if<ProxyObject>() : nullptr;
  if (proxy == nullptr) return;
  if (std::optional<RegisteredClassObject> registered = registered_class_object_of(*proxy)) {
    out_.object = std::make_shared<CadObject>(std::move(*registered));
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
  const std::uint64_t prefix_end = r_.position();
  out_.handle = r_.read_handle().value;
  read_extended_data();
  if (r_.failed()) {
    out_.failure = *r_.first_error();
    out_.common_failed = true;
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
  std::string_view kept_kind = entity ? std::string_view() : object_kind_name(type, class_name);
  // The VBA project record carries its data from R2000 on; an older one is passed
  // over with a notice.
  if (kept_kind == "VBA_PROJECT" && !r2000_plus()) {
    out_.failure = "a VBA project record before R2000 is not read";
    out_.left_out = true;
    return std::move(out_);
  }
  const std::optional<DynamicBlockKind> block_kind =
      entity || !kept_kind.empty() ? std::nullopt : block_object_class_kind(class_name);
  const bool object = !entity && (block_kind.has_value() || type == kDictionary || type == kXRecord || class_name == "XRECORD" ||
                                  class_name == "ACDBDICTIONARYWDFLT" || class_name == "DICTIONARYVAR" ||
                                  class_name == "TABLESTYLE" || class_name == "FIELD" || class_name == "ACDBFIELD" ||
                                  !kept_kind.empty());
  if (!entity && !object && type != kLayer && type != kBlockHeader && type != kBlockControl &&
      !other_table_type(type)) {
    out_.stored_only = type >= 500;
    return std::move(out_);
  }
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
  if (at_least(DwgVersion::AC1021)) {
    if (!r_.set_string_stream(data_end_)) {
      out_.failure = "Invalid DWG text-stream size";
      return std::move(out_);
    }
    if (const auto start = r_.string_stream_start(); start && *start < prefix_end) {
      out_.failure = "DWG text stream overlaps object prefix";
      return std::move(out_);
    }
  }
  h_.seek_bit(data_end_);
  if (type == kBlockControl) {
    decode_block_control();
  } else if (other_table_type(type)) {
    decode_other_table_record(type);
  } else if (object) {
    if (type == kDictionary || class_name == "ACDBDICTIONARYWDFLT") {
      decode_dictionary(type != kDictionary);
    } else if (class_name == "DICTIONARYVAR") {
      decode_dictionary_variable();
    } else if (class_name == "TABLESTYLE") {
      decode_typed_object(&read_table_style);
    } else if (class_name == "FIELD" || class_name == "ACDBFIELD") {
      decode_typed_object(&read_field);
    } else if (kept_kind == "VISUALSTYLE") {
      decode_typed_object(&read_visual_style);
    } else if (const std::optional<ContextDataClass> c = context_data_class_of(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_context_data_body(b, *c); });
    } else if (kept_kind.starts_with("LS")) {
      decode_typed_object([&](ObjectBody& b) { return read_ls_object_body(b, kept_kind); });
    } else if (block_kind) {
      decode_typed_object([&](ObjectBody& b) { return read_block_object(b, *block_kind, class_name); });
    } else if (kept_kind == "ACAD_PROXY_OBJECT") {
      decode_typed_object(&read_proxy_object_record);
      keep_registered_class_object();
    } else if (const std::optional<StubObjectKind> cloud = point_cloud_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_point_cloud_record(b, *cloud); });
    } else if (const std::optional<StubObjectKind> stub = render_section_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_render_section_record(b, *stub); });
    } else if (const std::optional<StubObjectKind> own = project_storage_record_kind(kept_kind)) {
      const std::span<const std::uint8_t> record(r_.data() + frame_.mc_bytes, frame_.size - frame_.mc_bytes);
      const std::uint64_t main_bits = data_end_ - static_cast<std::uint64_t>(frame_.mc_bytes) * 8;
      decode_typed_object([&](ObjectBody& b) { return read_project_storage_record(b, *own, record, main_bits); });
    } else if (const std::optional<StubObjectKind> data = class_data_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_class_data_record(b, *data); });
    } else if (const std::optional<UnderlayType> underlay = underlay_definition_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_underlay_definition(b, *underlay); });
    } else if (!kept_kind.empty()) {
      decode_kept_object(kept_kind);
    } else {
      decode_xrecord();
    }
  } else if (!entity) {
    decode_table_record(type);
  } else if (type == kVertex2D || type == kVertex3D || type == kVertexMesh || type == kVertexPface) {
    out_.what = Decoded::What::Vertex;
    out_.vertex().flags = r_.read_byte();
    out_.vertex().location = r_.read_3bd();
    if (type == kVertex2D) {
      out_.vertex().start_width = r_.read_bitdouble();
      out_.vertex().end_width = out_.vertex().start_width < 0 ? -out_.vertex().start_width : r_.read_bitdouble();
      if (out_.vertex().start_width < 0) out_.vertex().start_width = -out_.vertex().start_width;
      out_.vertex().bulge = r_.read_bitdouble();
      if (at_least(DwgVersion::AC1024)) out_.vertex().id = r_.read_bitlong();
      out_.vertex().tangent = r_.read_bitdouble();
    }
    read_entity_handles(common);
  } else if (type == kVertexPfaceFace) {
    for (std::int16_t& index : out_.vertex().face) index = r_.read_bitshort();
    read_entity_handles(common);
    out_.what = Decoded::What::Vertex;
  } else {
    const bool handles_inside = type == kInsert || type == kMinsert || (type >= kPolyline2D && type <= kPolyline3D) ||
                                type == kPolylinePface || type == kPolylineMesh || type == kShape ||
                                (type >= kDimOrdinate && type <= kDimDiameter) ||
                                type == kRegion || type == kSolid3D || type == kBody ||
                                type == kLeader || type == kTolerance || type == kMLine || type == kHatch ||
                                type == kOle2Frame || type == kViewport || type == kProxyEntity ||
                                class_name == "HATCH" || class_name == "MPOLYGON" || class_name == "IMAGE" ||
                                class_name == "WIPEOUT" || class_name == "PDFUNDERLAY" ||
                                class_name == "DWFUNDERLAY" || class_name == "DGNUNDERLAY" ||
                                class_name == "ARC_DIMENSION" || class_name == "LARGE_RADIAL_DIMENSION" ||
                                class_name == "ACAD_TABLE" || class_name == "MULTILEADER" ||
                                extended_class(class_name) ||
                                surface_kind_of_class(class_name).has_value();
    std::optional<Entity> e = decode_entity(type, class_name, common);
    if (!handles_inside) {
      EntityCommon& c = e ? e->common() : common;
      read_entity_handles(c);
      if (UnknownEntity* u = e ? e->get_if<UnknownEntity>() : nullptr; u != nullptr && type >= 500) keep_proxy_form(*u);
      if (type == kText || type == kAttrib || type == kAttdef || type == kMText) {
        // The text style follows the common handles; a stream that ends before it
        // leaves the style the entity has.
        BitReader probe = h_;
        const HandleRef style = probe.read_handle();
        if (!probe.failed()) out_.style = style.absolute(out_.handle);
        if (out_.embedded_style_at) {
          for (std::uint32_t i = 0; i < *out_.embedded_style_at && !probe.failed(); ++i) probe.read_handle();
          const HandleRef embedded = probe.read_handle();
          if (!probe.failed()) out_.embedded_style = embedded.absolute(out_.handle);
        }
      }
    }
    if (e) {
      out_.what = Decoded::What::Entity;
      out_.entity = std::make_shared<Entity>(std::move(*e));
    }
  }
  if (r_.failed() || h_.failed()) {
    out_.failure = r_.first_error().value_or(h_.first_error().value_or(""));
    out_.left_out = entity && (extended_class(class_name) || surface_kind_of_class(class_name).has_value());
    out_.what = Decoded::What::None;
    out_.entity.reset();
    out_.object.reset();
    out_.table.reset();
  }
  return std::move(out_);
}

// A multiline style's elements name their line types by table index or handle.
void name_linetypes(CadObject& object, const std::vector<LinetypeReference>& refs, const CadDocument& doc) {
  auto* u = object.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes) return;
  std::vector<std::string> in_order;
  std::vector<std::pair<Handle, std::string>> by_handle;
  for (const auto& e : doc.line_types) {
    in_order.push_back(e.record.name);
    by_handle.emplace_back(e.record.handle, e.record.name);
  }
  for (const LinetypeReference& ref : refs) {
    if (ref.pair < u->raw_dxf_codes->size()) {
      (*u->raw_dxf_codes)[ref.pair].second = linetype_reference_name(ref, in_order, by_handle);
    }
  }
}

// Optional references of the kept objects that name a record the document does not
// hold (a text style or line type of the tables not read, an entity that did not
// decode) are left out, so the written drawing names no missing handle; a sort-table
// entry goes with its entity.
void drop_unheld_references(CadDocument& doc, const std::unordered_map<Handle, const Decoded*>& decoded) {
  auto held = [&](const std::string& text) {
    const Handle h = std::strtoull(text.c_str(), nullptr, 16);
    if (h == kNoHandle) return true;
    auto it = decoded.find(h);
    return it != decoded.end() && it->second->what != Decoded::What::None;
  };
  for (const auto& [h, object] : doc.objects()) {
    const auto* u = object.get_if<UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes) continue;
    std::vector<std::int32_t> optional;
    if (u->dxf_name == "MLEADERSTYLE") optional = {340, 341, 342, 343};
    if (u->dxf_name == "LAYOUT" || u->dxf_name == "PLOTSETTINGS") optional = {331, 332, 333, 345, 346};
    if (u->dxf_name == "GROUP" || u->dxf_name == "SORTENTSTABLE") optional = {340, 331};
    // The view style's references stand by place: one not held is written as none;
    // so do those of the associative records' bodies (actions, parameters and
    // dependencies of kinds not kept).
    const bool associative = u->dxf_name.starts_with("ACDBASSOC") && u->dxf_name != "ACDBASSOCPERSSUBENTMANAGER";
    const bool by_place = u->dxf_name == "ACDBDETAILVIEWSTYLE" || u->dxf_name == "ACDBSECTIONVIEWSTYLE" || associative;
    if (by_place) optional = {340};
    if (associative) optional = {330, 360};
    if (optional.empty()) continue;
    const auto& pairs = *u->raw_dxf_codes;
    std::vector<std::pair<std::int32_t, std::string>> kept;
    bool dropped = false;
    bool in_body = !associative;  // the owner and reactors ahead of the body stay
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const auto& [code, text] = pairs[i];
      if (code == 100) in_body = true;
      if (in_body && std::find(optional.begin(), optional.end(), code) != optional.end() && !held(text)) {
        dropped = true;
        if (by_place) {
          kept.emplace_back(code, "0");
          continue;
        }
        if (u->dxf_name == "SORTENTSTABLE" && i + 1 < pairs.size() && pairs[i + 1].first == 5) ++i;
        continue;
      }
      kept.push_back(pairs[i]);
    }
    if (dropped) doc.object_mut(h)->get_if<UnknownObject>()->raw_dxf_codes = std::move(kept);
  }
}

// Every viewport of a paper space without an id of its own gets the lowest free
// one of its block, counting up from 1; ids below 32767, 0 once they run out.
void number_paper_space_viewports(CadDocument& doc) {
  for (auto& entry : doc.block_records) {
    const std::string& name = entry.record.name;
    if (name.size() < 12 || !eq_ignore_ascii_case(std::string_view(name).substr(0, 12), "*Paper_Space")) continue;
    std::unordered_set<std::int32_t> used;
    for (Handle h : entry.record.entity_handles) {
      const Entity* e = doc.entity(h);
      const Viewport* v = e != nullptr ? e->get_if<Viewport>() : nullptr;
      if (v != nullptr && static_cast<std::int16_t>(v->id) >= 1) used.insert(static_cast<std::int16_t>(v->id));
    }
    std::int32_t next = 1;
    bool exhausted = false;
    for (Handle h : entry.record.entity_handles) {
      Entity* e = doc.entity_mut(h);
      Viewport* v = e != nullptr ? e->get_if<Viewport>() : nullptr;
      if (v == nullptr || v->id != 0 || exhausted) continue;
      std::int32_t c = next;
      while (used.count(c) != 0 && c < 32767) ++c;
      if (c < 32767) {
        v->id = static_cast<std::uint16_t>(c);
        next = c + 1;
      } else {
        v->id = used.count(32767) != 0 ? 0 : 32767;
        exhausted = true;
      }
    }
  }
}

// Up to AC1018 a block record keeps its insertion units in its ACAD extended data:
// "DesignCenter Data", "{", a version and the units. Units the record has already
// stay; the extended data stays too, for writers of those versions.
void block_units_from(CadDocument& doc, Handle block, const ExtendedData& data) {
  BlockRecord* record = nullptr;
  for (auto& entry : doc.block_records) {
    if (entry.record.handle == block) record = &entry.record;
  }
  if (record == nullptr || record->insert_units != 0) return;
  for (const ExtendedDataRecord& r : data.records) {
    const auto& v = r.values;
    if (r.application_name != "ACAD" || v.size() < 4 || v[0].kind != ExtendedDataKind::String ||
        v[0].text != "DesignCenter Data" || v[1].kind != ExtendedDataKind::ControlString ||
        v[2].kind != ExtendedDataKind::Integer16 || v[3].kind != ExtendedDataKind::Integer16)
      continue;
    record->insert_units = static_cast<std::int16_t>(v[3].integer);
    return;
  }
}

// A layer's transparency stands in its extended data under "AcCmTransparency": a
// 32-bit item, 0 opaque, high byte 1 ByBlock, 2 or 3 an alpha in the low byte. Its
// description is the second text under "AcAecLayerStandard".
void layer_extended_properties(CadDocument& doc, const std::vector<Decoded>& decoded, bool wide) {
  auto application = [&](std::string_view name) {
    for (const auto& e : doc.app_ids) {
      if (eq_ignore_ascii_case(e.record.name, name)) return e.record.handle;
    }
    return kNoHandle;
  };
  const Handle app = application("AcCmTransparency");
  const Handle standard = application("AcAecLayerStandard");
  if (app == kNoHandle && standard == kNoHandle) return;
  std::unordered_map<Handle, Transparency> found;
  std::unordered_map<Handle, std::string> descriptions;
  const std::unordered_map<Handle, std::string> no_layers;
  for (const Decoded& d : decoded) {
    if (!d.failure.empty() || d.what != Decoded::What::Layer) continue;
    if (standard != kNoHandle) {
      auto it = std::find_if(d.eed.begin(), d.eed.end(), [&](const RawEedBlock& b) { return b.first == standard; });
      if (it != d.eed.end()) {
        if (auto record = decode_eed_block(it->second, "AcAecLayerStandard", wide, no_layers)) {
          int texts = 0;
          for (const ExtendedDataValue& v : record->values) {
            if (v.kind == ExtendedDataKind::String && ++texts == 2) {
              descriptions[d.handle] = v.text;
              break;
            }
          }
        }
      }
    }
    for (const RawEedBlock& block : d.eed) {
      if (app == kNoHandle) break;
      if (block.first != app) continue;
      const auto& b = block.second;
      if (b.size() >= 5 && b[0] == 71) {
        const std::uint32_t v = static_cast<std::uint32_t>(b[1]) | (static_cast<std::uint32_t>(b[2]) << 8) |
                                (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
        const std::uint32_t kind = v >> 24;
        if (v == 0) {
          found[d.handle] = {TransparencyKind::Explicit, 0};
        } else if (kind == 1) {
          found[d.handle] = {TransparencyKind::ByBlock, 0};
        } else if (kind == 2 || kind == 3) {
          found[d.handle] = {TransparencyKind::Explicit, static_cast<std::uint8_t>(255 - (v & 0xFF))};
        }
      }
      break;
    }
  }
  for (auto& e : doc.layers) {
    if (auto it = found.find(e.record.handle); it != found.end()) e.record.transparency = it->second;
    if (auto it = descriptions.find(e.record.handle); it != descriptions.end()) e.record.description = it->second;
  }
}

}  // namespace

// The LIGHTINGUNITS variable a dictionary names holds "2" (blanks around it aside).
bool lighting_units_are_2(const std::vector<Decoded>& decoded) {
  std::unordered_map<Handle, const UnknownObject*> variables;
  std::vector<Handle> named;
  for (const Decoded& d : decoded) {
    if (!d.failure.empty() || !d.object) continue;
    if (const auto* u = d.object->get_if<UnknownObject>(); u != nullptr && u->dxf_name == "DICTIONARYVAR") {
      variables.emplace(d.handle, u);
    } else if (const auto* dict = d.object->get_if<Dictionary>()) {
      for (const auto& [name, h] : dict->entries) {
        if (eq_ignore_ascii_case(name, "LIGHTINGUNITS")) named.push_back(h);
      }
    }
  }
  for (Handle h : named) {
    auto it = variables.find(h);
    if (it == variables.end() || !it->second->raw_dxf_codes) continue;
    for (const auto& [code, text] : *it->second->raw_dxf_codes) {
      if (code == 1 && io::dxf::str_trim(text) == "2") return true;
    }
  }
  return false;
}

namespace {

// The symbol-table records and their control objects.
bool is_table_type(std::uint16_t type) { return type >= 48 && type <= 71; }

// Records the handle of a table's control object (types 48 to 70, even) for its table
// and in the header; other types change nothing.
void control_handle_of_type(CadDocument& doc, std::uint16_t type, Handle handle) {
  HeaderVariables& h = doc.header;
  auto set = [handle](auto& table, Handle& mirror) { table.handle = mirror = handle; };
  switch (type) {
    case 48: set(doc.block_records, h.block_record_table_handle); break;
    case 50: set(doc.layers, h.layer_table_handle); break;
    case 52: set(doc.text_styles, h.text_style_table_handle); break;
    case 56: set(doc.line_types, h.line_type_table_handle); break;
    case 60: set(doc.views, h.view_table_handle); break;
    case 62: set(doc.ucss, h.ucs_table_handle); break;
    case 64: set(doc.vports, h.vport_table_handle); break;
    case 66: set(doc.app_ids, h.app_id_table_handle); break;
    case 68: set(doc.dim_styles, h.dim_style_table_handle); break;
    case 70: set(doc.vx_table, h.vx_table_handle); break;
    default: break;
  }
}

// A record that did not read, as a notification of kind 3 and a diagnostic: a record
// whose offset lies outside the section has no readable type, one whose frame does
// not fit is not read, one whose data does not decode is invalid.
void report_record_failure(const Decoded& d, Handle h, std::int64_t offset, NotificationLog& log,
                           ReaderDiagnostics& out) {
  const std::string handle = "0x" + handle_hex(h);
  const std::string type = std::to_string(static_cast<std::int16_t>(d.type));
  const std::string failure = d.panicked ? d.failure : "Parse error: " + d.failure;
  std::string message;
  std::string_view code;
  if (d.unframed == 1) {
    code = "record-catalog-failed";
    message = offset < 0 ? "Negative source offset " + std::to_string(offset) + " for handle " + handle
                         : "Could not read record type at handle " + handle;
  } else if (d.unframed == 2) {
    code = "record-read-failed";
    message = is_table_type(d.type) ? "Could not read table record at handle " + handle + ": " + failure
                                    : "Could not read record at handle " + handle + ", type_code=" + type + ": " + failure;
  } else {
    code = "record-decode-failed";
    if (!is_table_type(d.type)) {
      message = "Invalid record at handle " + handle + ", type_code=" + type + ": " + failure;
    } else if (d.common_failed) {
      message = "Invalid table common data at handle " + handle + ": " + failure;
    } else {
      message = "Skipped corrupt table record at handle " + handle + ", type_code=" + type;
    }
  }
  log.push(3, message);
  ReaderDiagnostic diagnostic = ReaderDiagnostic::make(code, kStageRecords, std::move(message));
  if (offset >= 0) diagnostic.offset = static_cast<std::uint64_t>(offset);
  diagnostic.handle = h;
  diagnostic.section = "AcDb:AcDbObjects";
  diagnostic.offset_unit = "object-section-byte";
  if (d.unframed != 1) diagnostic.record_type = type;
  out.push(std::move(diagnostic));
}

}  // namespace

BuildOutcome build_document(const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& handle_map,
                            DwgVersion version, std::uint8_t /*maintenance*/, io::dxf::code_page::CodePage code_page,
                            CadDocument& doc, NotificationLog& log,
                            const std::function<void(std::uint16_t)>& progress) {
  auto report = [&](std::uint16_t thousandths) {
    if (progress) progress(thousandths);
  };
  report(55);
  std::vector<std::pair<Handle, std::int64_t>> records(handle_map.begin(), handle_map.end());
  std::vector<Decoded> decoded(records.size());
  std::vector<std::uint8_t> bad_crc(records.size(), 0);
  bool photometric = false;
  BuildOutcome outcome;
  BuildTimes& times = outcome.times;
  times = BuildTimes::begin();
  const bool raw_all = raw_all_requested();
  // Records of these two classes are always kept raw: their data is written back as read.
  std::unordered_set<std::uint16_t> always_raw;
  for (const ClassDefinition& c : doc.classes) {
    if (c.dxf_name == "DIMASSOC" || c.dxf_name == "ACSH_EXTRUSION_CLASS") {
      always_raw.insert(static_cast<std::uint16_t>(c.class_number));
    }
  }
  auto decode = [&](std::size_t i) {
    std::string failure;
    const auto frame = frame_at(objects, records[i].second, version, failure);
    Decoded& d = decoded[i];
    if (!frame) {
      d.handle = records[i].first;
      d.failure = failure;
      const std::int64_t at = records[i].second;
      d.unframed = at < 0 || static_cast<std::uint64_t>(at) >= objects.size() ? 1 : 2;
      if (d.unframed == 2) {
        // The type, for the report, as far as the rest of the section holds it.
        BitReader r(objects.data() + at, objects.size() - static_cast<std::size_t>(at), version);
        r.read_modular_short();
        if (version >= DwgVersion::AC1024) r.read_modular_char();
        const std::uint16_t type = r.read_object_type();
        if (!r.failed()) d.type = type;
      }
      return;
    }
    const std::size_t end = frame->start + frame->size;
    if (end + 2 <= objects.size()) {
      const auto offset = static_cast<std::size_t>(records[i].second);
      const std::uint16_t stored = static_cast<std::uint16_t>(objects[end] | (objects[end + 1] << 8));
      bad_crc[i] = crc16(objects.data() + offset, end - offset) != stored;
    }
    // A decoder that stops abnormally costs its record only.
    try {
      RecordDecoder decoder(objects, *frame, version, code_page, doc.classes);
      decoder.set_photometric(photometric);
      d = decoder.run();
    } catch (...) {
      d = Decoded{};
      d.handle = records[i].first;
      d.failure = "Record decoder panicked";
      d.panicked = true;
    }
    if (d.handle != records[i].first && d.failure.empty()) {
      d.failure = std::string(d.entity ? "DWG entity" : "DWG object") + " handle disagrees with handle map: record at offset " +
                  std::to_string(records[i].second) + " holds handle " + handle_hex(d.handle) + ", not " +
                  handle_hex(records[i].first);
      d.what = Decoded::What::None;
    }
    // Table records are kept raw also when they fail to decode; other records only
    // when they decoded (or were left out on purpose).
    const bool table = d.type >= 48 && d.type <= 71;
    // The record's bytes between its size fields and its checksum.
    const std::uint8_t* body = objects.data() + frame->start + frame->mc_bytes;
    const std::size_t body_size = frame->size - frame->mc_bytes;
    if ((raw_all || always_raw.count(d.type) != 0 || d.stored_only) && d.handle == records[i].first &&
        (d.failure.empty() || d.left_out || table)) {
      d.raw = stored_record_of(body, body_size, frame->handle_stream_bits, version);
    }
    // An entity of a class no reader knows keeps its record's bytes, to be written back.
    if (UnknownEntity* ue = d.entity && d.failure.empty() ? d.entity->get_if<UnknownEntity>() : nullptr;
        ue != nullptr && ue->dwg_type_code >= 500 && !ue->raw_dxf_codes && !ue->raw_dwg_data) {
      ue->raw_dwg_data.emplace(body, body + body_size);
      ue->dwg_handle_bits = static_cast<std::int64_t>(frame->handle_stream_bits);
    }
    if (d.stored_only && d.raw) {
      // A record whose head does not read stays out, as records of unread kinds do.
      std::string unread;
      std::optional<UnknownObject> kept = unknown_object_of_record(d.raw, doc.classes, unread);
      if (kept) {
        d.what = Decoded::What::Object;
        d.object = std::make_shared<CadObject>(std::move(*kept));
      }
      if (!raw_all) d.raw.reset();
    }
  };
  // Decoded in parallel a share at a time, so that progress can be told between shares.
  times.catalog_ms = ms_since(times.start);
  const auto decode_start = std::chrono::steady_clock::now();
  const std::size_t share = std::max<std::size_t>(records.size() / 16, 4096);
  for (std::size_t first = 0; first < records.size(); first += share) {
    const std::size_t count = std::min(share, records.size() - first);
    lumetra::base::ParallelFor(count, 0, [&](std::size_t k) { decode(first + k); });
    report(static_cast<std::uint16_t>(110 + 760 * (first + count) / records.size()));
  }
  // Lights read again with their photometric block when the drawing's lighting units
  // (its LIGHTINGUNITS variable) are 2.
  if (lighting_units_are_2(decoded)) {
    photometric = true;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      if (decoded[i].entity && decoded[i].entity->get_if<Light>() != nullptr) decode(i);
    }
  }
  times.decode_ms = ms_since(decode_start);
  times.threads = lumetra::base::ResolveThreadCount(0);
  const auto commit_start = std::chrono::steady_clock::now();

  for (std::uint8_t b : bad_crc) outcome.crc_failures += b;
  // The records the document started with (a new document's standard ones) give way
  // to the file's first record of the same name; a later one of that name is kept beside.
  std::unordered_set<Handle> standard_records;
  auto note_standard = [&](const auto& table) {
    for (const auto& e : table) standard_records.insert(e.record.handle);
  };
  note_standard(doc.layers), note_standard(doc.text_styles), note_standard(doc.line_types);
  note_standard(doc.views), note_standard(doc.ucss), note_standard(doc.vports), note_standard(doc.app_ids);
  note_standard(doc.dim_styles);
  auto place = [&](auto& table, auto record) {
    const auto* held = table.get(record.name);
    if (held != nullptr && standard_records.erase(held->handle) != 0) {
      table.insert(std::move(record));
    } else {
      table.insert_unique(std::move(record));
    }
  };
  std::unordered_map<Handle, std::string> layer_names;
  std::unordered_map<Handle, std::string> block_names;
  std::unordered_map<Handle, const Decoded*> by_handle;
  std::vector<const Decoded*> block_headers;
  std::vector<Handle> control_entries;
  std::pair<Handle, Handle> control_spaces{kNoHandle, kNoHandle};
  std::uint64_t skipped_tables = 0, skipped_others = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const Decoded& d = decoded[i];
    if (d.unframed == 0) ++times.records;
    if (d.unframed == 0 && (d.type < 48 || d.type > 71)) ++times.pass2_records;
    if (d.raw) doc.raw_records[d.handle] = {static_cast<std::int16_t>(d.type), d.raw};
    if (d.left_out) {
      log.push(0, "object " + handle_hex(d.handle) + " (type " + std::to_string(d.type) + "): its data did not read (" +
                      d.failure + "): left out");
      continue;
    }
    if (!d.failure.empty()) {
      ++outcome.failed;
      if (d.unframed != 1) ++(is_table_type(d.type) ? skipped_tables : skipped_others);
      report_record_failure(d, records[i].first, records[i].second, log, outcome.diagnostics);
      continue;
    }
    ++outcome.decoded;
    // A control object's own handle is its table's, in the document and in the header:
    // files whose writers numbered them apart from the usual ones keep them.
    control_handle_of_type(doc, d.type, d.handle);
    for (const std::string& note : d.notes) log.push(0, note);
    if (d.ds_body) outcome.ds_bodies.push_back(d.handle);
    by_handle[d.handle] = &d;
    if (d.what == Decoded::What::Layer || d.what == Decoded::What::BlockHeader ||
        (d.what == Decoded::What::TableRecord && d.table)) {
      ++times.tables;
    }
    if (d.what == Decoded::What::Layer) {
      LayerRecord layer;
      layer.name = d.table_record().name;
      layer.handle = d.handle;
      layer.color = d.table_record().color;
      layer.off = d.table_record().off;
      layer.flags = d.table_record().flags;
      layer.plot = d.table_record().plot;
      layer.line_weight = d.table_record().line_weight;
      if (d.xdictionary) doc.xdictionary_map[d.handle] = *d.xdictionary;
      layer_names[d.handle] = d.table_record().name;
      place(doc.layers, std::move(layer));  // a repeated name keeps its record
    } else if (d.what == Decoded::What::BlockHeader) {
      block_headers.push_back(&d);
      block_names[d.handle] = d.table_record().name;
    } else if (d.what == Decoded::What::TableRecord && d.table) {
      if (d.xdictionary) doc.xdictionary_map[d.handle] = *d.xdictionary;
      doc.next_handle = std::max(doc.next_handle, handle_next(d.handle));
      // A repeated name keeps every record beside the first.
      std::visit(
          [&](auto& record) {
            using R = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<R, TextStyleRecord>) place(doc.text_styles, std::move(record));
            if constexpr (std::is_same_v<R, LineTypeRecord>) place(doc.line_types, std::move(record));
            if constexpr (std::is_same_v<R, ViewRecord>) place(doc.views, std::move(record));
            if constexpr (std::is_same_v<R, UcsRecord>) place(doc.ucss, std::move(record));
            if constexpr (std::is_same_v<R, VPortRecord>) place(doc.vports, std::move(record));
            if constexpr (std::is_same_v<R, AppIdRecord>) place(doc.app_ids, std::move(record));
            if constexpr (std::is_same_v<R, DimStyleRecord>) place(doc.dim_styles, std::move(record));
          },
          *d.table);
    } else if (d.what == Decoded::What::BlockControl) {
      control_entries = d.owned;
      control_spaces = {d.block, d.seqend};
    } else if (d.what == Decoded::What::Object && d.object) {
      std::optional<Handle> xdictionary;
      if (const auto* dict = d.object->get_if<Dictionary>()) xdictionary = dict->xdictionary_handle;
      if (const auto* u = d.object->get_if<UnknownObject>()) xdictionary = u->xdictionary_handle;
      if (const auto* t = d.object->get_if<TableStyle>()) xdictionary = t->xdictionary_handle;
      if (const auto* v = d.object->get_if<VisualStyle>()) xdictionary = v->xdictionary_handle;
      if (const auto* p = d.object->get_if<ProxyObject>()) xdictionary = p->xdictionary_handle;
      if (const auto* rc = d.object->get_if<RegisteredClassObject>()) xdictionary = rc->xdictionary_handle;
      if (const auto* s = d.object->get_if<StubObject>()) xdictionary = s->xdictionary_handle;
      if (xdictionary) doc.xdictionary_map[d.handle] = *xdictionary;
      if (!d.linetypes.empty()) name_linetypes(*d.object, d.linetypes, doc);
      if (auto* block = d.object->get_if<DynamicBlockObject>()) {
        if (auto* v = std::get_if<BlockVisibilityParameter>(&block->data.payload)) {
          v->handle = block->handle;
          v->owner = block->owner_handle;
          doc.visibility_parameters[d.handle] = *v;
        }
      }
      // A section view style that decoded gives the document's section view settings;
      // the leading fields of one whose record the style reader refuses fill them
      // while none are set.
      if (const auto* u = d.object->get_if<UnknownObject>(); u != nullptr && u->dxf_name == "ACDBSECTIONVIEWSTYLE") {
        const std::optional<StubObject> style = view_style_of_pairs(*u);
        if (const auto* sv = style ? std::get_if<SectionViewStyle>(&style->data) : nullptr) {
          outcome.section_view_settings = section_view_style_settings(*sv);
        } else if (!outcome.section_view_settings && d.section_view_settings) {
          outcome.section_view_settings = *d.section_view_settings;
        }
      }
      doc.next_handle = std::max(doc.next_handle, handle_next(d.handle));
      doc.set_object(d.handle, std::move(*d.object));
    }
  }
  // What refers to a numbered copy of a layer ("WALLS @ 12") names its base layer,
  // when the drawing has one; the copy's own record keeps its name.
  for (auto& [handle, name] : layer_names) {
    if (std::optional<std::string> base = names::strip_numbered_suffix(name); base && doc.layers.get(*base) != nullptr) {
      name = std::move(*base);
    }
  }
  // Names of the text styles, line types and dimension styles the records refer to
  // by handle; a handle no record holds leaves the name as it is.
  std::unordered_map<Handle, std::string> style_names, linetype_names, dimstyle_names;
  for (const auto& e : doc.text_styles) style_names[e.record.handle] = e.record.name;
  for (const auto& e : doc.line_types) linetype_names[e.record.handle] = e.record.name;
  for (const auto& e : doc.dim_styles) dimstyle_names[e.record.handle] = e.record.name;
  auto name_from = [](const std::unordered_map<Handle, std::string>& names, Handle h, std::string& name) {
    if (h == kNoHandle) return;
    auto it = names.find(h);
    if (it != names.end()) name = it->second;
  };
  for (auto& e : doc.dim_styles) name_from(style_names, e.record.dimtxsty, e.record.text_style_name);
  for (const Decoded& d : decoded) {
    if (!d.failure.empty() || d.what != Decoded::What::Object) continue;
    CadObject* o = doc.object_mut(d.handle);
    TableStyle* t = o != nullptr ? o->get_if<TableStyle>() : nullptr;
    if (t == nullptr) continue;
    for (TableRowStyle* row : {&t->data_row, &t->header_row, &t->title_row}) {
      if (row->text_style_handle) name_from(style_names, *row->text_style_handle, row->text_style_name);
    }
  }
  {
    std::unordered_map<Handle, Handle> layer_linetypes;
    for (const Decoded& d : decoded) {
      if (d.failure.empty() && d.what == Decoded::What::Layer && d.style != kNoHandle) layer_linetypes[d.handle] = d.style;
    }
    for (auto& e : doc.layers) {
      auto it = layer_linetypes.find(e.record.handle);
      if (it != layer_linetypes.end()) name_from(linetype_names, it->second, e.record.linetype);
    }
  }
  report(875);
  // Block names: anonymous records often hold only "*U" or "*D"; their BLOCK entity
  // may carry the full name, else they are numbered by their place in the block
  // table; names still repeated get a counter so each record keeps its own name.
  {
    std::unordered_map<Handle, const std::string*> block_entity_names;
    for (const Decoded& d : decoded) {
      if (d.failure.empty() && d.what == Decoded::What::Entity && d.entity) {
        if (const auto* b = d.entity->get_if<Block>()) block_entity_names[d.owner] = &b->name;
      }
    }
    for (const Decoded* d : block_headers) {
      const std::string& name = block_names[d->handle];
      if (name.empty() || name[0] != '*') continue;
      auto it = block_entity_names.find(d->handle);
      if (it == block_entity_names.end()) continue;
      const std::string& full = *it->second;
      const std::size_t m = name.size();
      if (m >= full.size() || !eq_ignore_ascii_case(std::string_view(full).substr(0, m), name)) continue;
      if (!std::all_of(full.begin() + static_cast<std::ptrdiff_t>(m), full.end(),
                       [](char ch) { return ch >= '0' && ch <= '9'; }))
        continue;
      block_names[d->handle] = full;
    }
    std::size_t counter = 0;
    std::unordered_map<Handle, std::string> numbered;
    for (Handle h : control_entries) {
      auto it = block_names.find(h);
      if (it == block_names.end()) continue;
      if (it->second.size() == 2 && it->second[0] == '*') numbered[h] = it->second + std::to_string(counter);
      ++counter;
    }
    for (const auto& [h, name] : numbered) block_names[h] = name;
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, std::vector<const Decoded*>> groups;
    std::vector<std::string> group_order;
    for (const Decoded* d : block_headers) {
      std::string key = upper_key(block_names[d->handle]);
      used.insert(key);
      auto& members = groups[key];
      if (members.empty()) group_order.push_back(key);
      members.push_back(d);
    }
    for (const std::string& key : group_order) {
      auto& members = groups[key];
      if (members.size() < 2) continue;
      std::size_t keep = 0;
      Handle space = key == "*MODEL_SPACE" ? doc.header.model_space_block_handle
                     : key == "*PAPER_SPACE" ? doc.header.paper_space_block_handle
                                             : kNoHandle;
      if (space == kNoHandle && key == "*MODEL_SPACE") space = control_spaces.first;
      if (space == kNoHandle && key == "*PAPER_SPACE") space = control_spaces.second;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (space != kNoHandle && members[i]->handle == space) keep = i;
      }
      std::size_t k = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i == keep) continue;
        std::string& name = block_names[members[i]->handle];
        std::string candidate;
        do {
          candidate = name + std::to_string(k++);
        } while (used.count(upper_key(candidate)) != 0);
        used.insert(upper_key(candidate));
        name = candidate;
      }
    }
    for (const Decoded* d : block_headers) {
      BlockRecord block;
      block.name = block_names[d->handle];
      block.handle = d->handle;
      block.is_anonymous = (d->table_record().flags & 1) != 0;
      block.has_attributes = (d->table_record().flags & 2) != 0;
      block.is_xref = (d->table_record().flags & 4) != 0;
      block.is_xref_overlay = (d->table_record().flags & 8) != 0;
      block.base_point = d->table_record().base_point;
      block.xref_path = d->table_record().xref_path;
      doc.block_records.insert(std::move(block));
    }
  }
  times.pass1_ms = ms_since(commit_start);
  times.blocks = doc.block_records.size();
  const BlockRecord* model = doc.block_records.get("*Model_Space");
  const BlockRecord* paper = doc.block_records.get("*Paper_Space");
  // Without its record a space keeps the header's handle: the read gives the record
  // again afterwards, with what it owns.
  const Handle model_handle = model != nullptr ? model->handle : doc.header.model_space_block_handle;
  const Handle paper_handle = paper != nullptr ? paper->handle : doc.header.paper_space_block_handle;
  std::unordered_map<Handle, BlockRecord*> blocks;
  for (auto& entry : doc.block_records) blocks[entry.record.handle] = &entry.record;

  // The vertices of a polyline or the attributes of an insert: its owned list, or
  // from the first to the last along the next links (bounded by the number of
  // records, so a loop ends).
  auto owned_of = [&](const Decoded& owner, bool attributes) {
    std::vector<const Decoded*> out;
    auto vertex = [&](Handle h) -> const Decoded* {
      auto it = by_handle.find(h);
      if (it == by_handle.end()) return nullptr;
      const Decoded* r = it->second;
      if (!attributes) return r->what == Decoded::What::Vertex ? r : nullptr;
      return r->what == Decoded::What::Entity && r->entity && r->entity->get_if<AttributeEntity>() ? r : nullptr;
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
  auto vertices_of = [&](const Decoded& owner) { return owned_of(owner, false); };

  // R13 to R2000: each polyline's vertex records against its chain, reported in one
  // notification (the converter reads it back).
  const auto post_start = std::chrono::steady_clock::now();
  if (version < DwgVersion::AC1018) {
    std::unordered_map<Handle, std::vector<Handle>> vertex_records;
    for (const Decoded& d : decoded) {
      if (d.what == Decoded::What::Vertex) vertex_records[d.owner].push_back(d.handle);
    }
    auto next_of = [&](Handle h) -> std::optional<Handle> {
      auto it = by_handle.find(h);
      if (it == by_handle.end()) return std::nullopt;
      return it->second->next;
    };
    PolylineOrderTally tally;
    for (const Decoded& d : decoded) {
      if (d.what != Decoded::What::Entity || !d.entity) continue;
      const Entity& e = *d.entity;
      if (!e.get_if<Polyline2D>() && !e.get_if<Polyline3D>() && !e.get_if<PolyfaceMesh>() && !e.get_if<PolygonMesh>())
        continue;
      auto records = vertex_records.find(d.handle);
      const std::vector<Handle> none;
      tally.add(d.handle, d.owned.size() < 2 ? PolylineOrderVerdict::NoChain
                                             : polyline_order_verdict(records != vertex_records.end() ? records->second : none,
                                                                      d.owned[0], d.owned[1], next_of));
    }
    log.push(2, polyline_order_notification(tally));
  }
  times.post_ms = ms_since(post_start);
  const auto ownership_start = std::chrono::steady_clock::now();
  // Raw round trips: what each vertex, attribute and sequence end belongs to.
  auto own = [&](Handle owned, Handle owner) {
    if (raw_all && owned != kNoHandle) doc.raw_owners[owned] = owner;
  };

  for (Decoded& d : decoded) {
    if (d.what != Decoded::What::Entity || !d.entity) continue;
    Entity& e = *d.entity;
    EntityCommon& c = e.common();
    auto layer = layer_names.find(d.layer);
    if (layer != layer_names.end()) c.layer = layer->second;
    if (c.linetype_handle) name_from(linetype_names, *c.linetype_handle, c.linetype);
    if (auto* t = e.get_if<Text>()) name_from(style_names, d.style, t->style);
    if (auto* t = e.get_if<MText>()) name_from(style_names, d.style, t->style);
    if (auto* t = e.get_if<AttributeDefinition>()) {
      name_from(style_names, d.style, t->text_style);
      if (t->embedded_mtext) name_from(style_names, d.embedded_style, t->embedded_mtext->style);
    }
    if (auto* t = e.get_if<AttributeEntity>()) {
      name_from(style_names, d.style, t->text_style);
      if (t->embedded_mtext) name_from(style_names, d.embedded_style, t->embedded_mtext->style);
    }
    if (auto* l = e.get_if<Leader>()) name_from(dimstyle_names, d.style, l->dimension_style);
    if (auto* t = e.get_if<Tolerance>(); t && t->dimension_style_handle) {
      name_from(dimstyle_names, *t->dimension_style_handle, t->dimension_style_name);
    }
    if (auto* sh = e.get_if<Shape>(); sh && sh->style_handle) name_from(style_names, *sh->style_handle, sh->style_name);
    if (auto* x = e.get_if<ExtendedEntity>()) {
      if (auto* rt = std::get_if<RemoteTextData>(&x->data); rt && rt->style_handle != kNoHandle) {
        name_from(style_names, rt->style_handle, rt->style_name);
      }
      if (auto* m = std::get_if<GeoPositionMarkerData>(&x->data); m && m->embedded_mtext) {
        name_from(style_names, d.style, m->embedded_mtext->style);
      }
    }
    if (d.entity_mode == 2) {
      c.owner_handle = model_handle;
    } else if (d.entity_mode == 1) {
      c.owner_handle = paper_handle;
    }
    if (auto* ins = e.get_if<Insert>()) {
      auto name = block_names.find(d.block);
      if (name != block_names.end()) ins->block_name = name->second;
      if (d.seqend != kNoHandle) ins->seqend_handle = d.seqend;
      // The insert's attributes travel with it, each named by its own layer and style.
      for (const Decoded* a : owned_of(d, true)) {
        AttributeEntity attribute = *a->entity->get_if<AttributeEntity>();
        auto attribute_layer = layer_names.find(a->layer);
        if (attribute_layer != layer_names.end()) attribute.common.layer = attribute_layer->second;
        if (attribute.common.linetype_handle) name_from(linetype_names, *attribute.common.linetype_handle, attribute.common.linetype);
        name_from(style_names, a->style, attribute.text_style);
        if (attribute.embedded_mtext) name_from(style_names, a->embedded_style, attribute.embedded_mtext->style);
        attribute.common.owner_handle = c.handle;
        own(a->handle, d.handle);
        ins->attributes.push_back(std::move(attribute));
      }
    } else if (auto* dim = e.get_if<Dimension>()) {
      auto name = block_names.find(d.block);
      if (d.block != kNoHandle && name != block_names.end()) dim->base().block_name = name->second;
      name_from(dimstyle_names, d.style, dim->base().style_name);
    } else if (auto* p2 = e.get_if<Polyline2D>()) {
      for (const Decoded* v : vertices_of(d)) {
        Vertex2D vx;
        vx.location = v->vertex().location;
        vx.flags.bits = v->vertex().flags;
        vx.start_width = v->vertex().start_width;
        vx.end_width = v->vertex().end_width;
        vx.bulge = v->vertex().bulge;
        vx.curve_tangent = v->vertex().tangent;
        vx.id = v->vertex().id;
        vx.handle = v->handle;
        p2->vertices.push_back(vx);
      }
      if (d.seqend != kNoHandle) p2->seqend_handle = d.seqend;
    } else if (auto* p3 = e.get_if<Polyline3D>()) {
      for (const Decoded* v : vertices_of(d)) {
        Vertex3DPolyline vx;
        vx.handle = v->handle;
        vx.position = v->vertex().location;
        vx.flags = v->vertex().flags;
        auto vl = layer_names.find(v->layer);
        vx.layer = vl != layer_names.end() ? vl->second : c.layer;
        p3->vertices.push_back(vx);
      }
      if (d.seqend != kNoHandle) p3->seqend_handle = d.seqend;
    } else if (auto* pf = e.get_if<PolyfaceMesh>()) {
      for (const Decoded* v : vertices_of(d)) {
        if (v->type == kVertexPface) {
          PolyfaceVertex vx;
          vx.common.handle = v->handle;
          vx.location = v->vertex().location;
          vx.flags.bits = static_cast<decltype(vx.flags.bits)>(v->vertex().flags);
          pf->vertices.push_back(vx);
        } else if (v->type == kVertexPfaceFace) {
          PolyfaceFace f;
          f.common.handle = v->handle;
          f.index1 = v->vertex().face[0];
          f.index2 = v->vertex().face[1];
          f.index3 = v->vertex().face[2];
          f.index4 = v->vertex().face[3];
          pf->faces.push_back(f);
        }
      }
      if (d.seqend != kNoHandle) pf->seqend_handle = d.seqend;
    } else if (auto* pm = e.get_if<PolygonMesh>()) {
      for (const Decoded* v : vertices_of(d)) {
        if (v->type != kVertexMesh) continue;
        PolygonMeshVertex vx;
        vx.common.handle = v->handle;
        vx.location = v->vertex().location;
        vx.flags = v->vertex().flags;
        pm->vertices.push_back(vx);
      }
      if (d.seqend != kNoHandle) pm->seqend_handle = d.seqend;
    } else if (auto* b = e.get_if<Block>()) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) {
        owner->second->block_entity_handle = c.handle;
        b->name = owner->second->name;
      }
    } else if (e.kind() == EntityKind::BlockEnd) {
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) owner->second->block_end_handle = c.handle;
    }
    const EntityKind kind = e.kind();
    if (kind != EntityKind::Block && kind != EntityKind::BlockEnd && kind != EntityKind::AttributeEntity &&
        kind != EntityKind::Seqend) {
      // An entity owned by anything but a block record lands in model space (a paper
      // space one without owner on the paper space).
      if (blocks.count(c.owner_handle) == 0 && model_handle != kNoHandle) {
        c.owner_handle = c.owner_handle == kNoHandle && d.entity_mode == 1 && paper_handle != kNoHandle ? paper_handle
                                                                                                       : model_handle;
      }
      auto owner = blocks.find(c.owner_handle);
      if (owner != blocks.end()) {
        owner->second->entity_handles.push_back(c.handle);
        ++times.owner_links;
      }
    }
    if (raw_all) {
      if (d.seqend != kNoHandle) own(d.seqend, d.handle);
      if (e.get_if<Polyline2D>() || e.get_if<Polyline3D>() || e.get_if<PolyfaceMesh>() || e.get_if<PolygonMesh>()) {
        for (const Decoded* v : vertices_of(d)) own(v->handle, d.handle);
      }
    }
    doc.next_handle = std::max(doc.next_handle, handle_next(c.handle));
    if (kind == EntityKind::Seqend || kind == EntityKind::AttributeEntity) continue;
    doc.add_entity(std::move(d.entity));
    ++times.entities;
  }
  drop_unheld_references(doc, by_handle);
  // Entities naming a colour-book colour point at its DBCOLOR record and take its colour.
  link_entity_book_colors(doc);
  number_paper_space_viewports(doc);
  times.ownership_ms = ms_since(ownership_start);
  times.commit_ms = times.ownership_ms;
  times.pass2_ms = times.decode_ms + times.commit_ms;
  const auto eed_start = std::chrono::steady_clock::now();
  // Extended data, now that the application ids and layers are known: an entity's
  // with the entity, every other record's in the document's map.
  std::unordered_map<Handle, std::string> application_names;
  for (const auto& e : doc.app_ids) application_names[e.record.handle] = e.record.name;
  layer_extended_properties(doc, decoded, version >= DwgVersion::AC1021);
  for (const Decoded& d : decoded) {
    if (!d.failure.empty() || d.eed.empty()) continue;
    ExtendedData x = decode_extended_data(d.eed, version >= DwgVersion::AC1021, application_names, layer_names);
    Entity* e = d.what == Decoded::What::Entity ? doc.entity_mut(d.handle) : nullptr;
    if (e != nullptr) {
      e->common().extended_data = std::move(x);
    } else if (d.what != Decoded::What::Entity) {
      if (d.what == Decoded::What::BlockHeader && version <= DwgVersion::AC1018) block_units_from(doc, d.handle, x);
      doc.extended_data[d.handle] = std::move(x);
    }
  }
  times.eed_ms = ms_since(eed_start);
  // The records skipped, when there are any: those whose type did not read count in the
  // total only.
  if (outcome.failed != 0) {
    const std::uint64_t total = handle_map.size();
    log.push(2, "DWG build summary: " + std::to_string(total - std::min<std::uint64_t>(total, outcome.failed)) +
                    " of " + std::to_string(total) + " handles processed, " + std::to_string(outcome.failed) +
                    " records skipped (" + std::to_string(skipped_tables) + " table, " +
                    std::to_string(skipped_others) + " entity/object)");
  }
  report(925);
  return outcome;
}

}  // namespace dwgforge::io::dwg

