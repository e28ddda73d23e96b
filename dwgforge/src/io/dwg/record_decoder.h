// The decoder of one record of a DWG objects section into the model's entity,
// object or table record, shared by the files that hold its record families
// (record_decoder_*.cpp); internal to the DWG reader.
#pragma once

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
namespace dwgforge::io::dwg::decoding {

// The two point-cloud entity classes, each under either of its class names.
inline bool point_cloud_class(std::string_view name) { return name == "POINTCLOUD" || name == "ACDBPOINTCLOUD"; }
inline bool point_cloud_ex_class(std::string_view name) {
  return name == "POINTCLOUDEX" || name == "ACDBPOINTCLOUDEX";
}

// The entity classes the model keeps as extended entities of their own kind.
inline bool extended_class(std::string_view name) {
  return name == "CAMERA" || name == "SECTIONOBJECT" || name == "ARCALIGNEDTEXT" || name == "RTEXT" ||
         name == "POSITIONMARKER" || name == "GEOPOSITIONMARKER" || name == "COORDINATION_MODEL" ||
         name == "NAVISWORKSMODEL" || point_cloud_class(name) || point_cloud_ex_class(name) ||
         name == "LAYOUTPRINTCONFIG" || name == "FORMAT" || dynamic_block_entity_kind(name).has_value();
}

// Application classes whose entities are kept as registered-class entities: their
// record after the common part is the class's payload. Known by the runtime name.
inline bool registered_wrapper_class(std::string_view app_class_name) {
  return app_class_name == "PtDbWall" || app_class_name == "mcsDbObject" || app_class_name == "mcsDbObjectLevelMark" ||
         app_class_name == "AcDbProxyEntityWrapper" || app_class_name == "mcsDbObjectNotePosition" ||
         app_class_name == "mcsDbObjectRelationMark";
}

// Objects of other applications' classes kept as registered-class objects in the same
// way: their record after the common object data is the class's payload. Known by the
// upper-cased DXF name.
inline bool registered_wrapper_object(std::string_view name) {
  return name == "NPOCOLLECTION" || name == "MCDBCONTAINER2" || name == "XREFPANELOBJECT" ||
         name == "EXACXREFPANELOBJECT" || name == "ACAD_PROXY_OBJECT_WRAPPER" || name == "AEC_REFEDIT_STATUS_TRACKER";
}

// The rest of a record as an application class's payload: its data bits, the first
// bit in the high bit of the first byte, and its references with their kinds.
struct RawClassPayload {
  ProxyPayload payload;
  std::vector<ProxyObjectReference> object_ids;
};

// The class-numbered block references read as inserts; `name` is upper-cased.
inline bool view_rep_block_reference(std::string_view name) {
  return name == "ACIDBLOCKREFERENCE" || name == "ACDBVIEWREPBLOCKREFERENCE";
}

// Class-numbered dimensions, given codes of their own once their class is known.
enum : std::uint16_t { kDimArc = 0xFFEE, kDimLargeRadial = 0xFFED };

// The table records read into their tables beside layers and block headers.
// The control objects of the tables whose records they do not list here, and the
// table codes of no kind (54, 55, 58, 59): of these only the common data is read.
inline bool plain_control_type(std::uint16_t t) {
  return t >= 50 && t <= 68 && (t % 2 == 0 || t == 55 || t == 59);
}

inline bool other_table_type(std::uint16_t t) {
  return t == kStyle || t == kLtype || t == kView || t == kUcs || t == kVport || t == kAppid || t == kDimstyle ||
         t == kVx;
}

using TableRecordValue =
    std::variant<TextStyleRecord, LineTypeRecord, ViewRecord, UcsRecord, VPortRecord, AppIdRecord, DimStyleRecord,
                 VxRecord>;

inline bool fixed_entity_type(std::uint16_t t) {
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
  std::optional<Color> face_color;      // a polyface face's own colour (none: by layer)
  // A polyface vertex's or face's own entity data (colour, line type, line weight...),
  // which the mesh keeps with the vertex or face.
  std::optional<EntityCommon> common;
};

// Table records.
struct DecodedTableRecord {
  std::string name;
  Color color = Color::from_index(7);
  bool off = false;
  std::int16_t flags = 0;
  // Layers: plotted or not, the line weight, and from AC1018 the names of a colour
  // taken from a colour book.
  bool plot = true;
  LineWeight line_weight = LineWeight::default_weight();
  std::optional<std::string> color_name;
  std::optional<std::string> book_name;
  // Layers: the plot style and material references.
  Handle plot_style = kNoHandle;
  Handle material = kNoHandle;
  // Block headers: anonymous, has attributes, external reference, overlay (bits 1, 2, 4, 8).
  Vector3 base_point;
  std::string xref_path;
  // From R2000: the description and the preview; from R2007: the insertion units and
  // whether the block may be exploded and must be scaled uniformly.
  std::string description;
  std::vector<std::uint8_t> preview;
  std::int16_t insert_units = 0;
  bool explodable = true;
  bool scalable = false;
  bool xref_loaded = false;
  std::vector<std::uint8_t> insert_bytes;  // one non-zero byte an insert
  // Block headers from R2000: the number of inserts the record lists (one byte each
  // ahead of the description), then the inserts and the layout from its handle stream.
  std::size_t insert_count = 0;
  std::vector<Handle> inserts;
  Handle layout = kNoHandle;
  // Block headers: their BLOCK entity.
  Handle block_entity = kNoHandle;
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

// What few records have, held apart as the vertex and table fields are.
struct DecodedExtras {
  // What a record that still decoded passed over, for the notifications.
  std::vector<std::string> notes;
  std::optional<Handle> xdictionary;         // of a table record or a table's control object
  std::vector<Handle> reactors;              // of a table record or a table's control object
  std::vector<LinetypeReference> linetypes;  // a multiline style's element line types, named at commit
  // A multi-line attribute's text: the references before its style, then that style.
  std::optional<std::uint32_t> embedded_style_at;
  Handle embedded_style = kNoHandle;
  // A section view style's settings as its leading fields give them, for a style
  // whose full record is not taken.
  std::shared_ptr<const SectionViewStyleSettings> section_view_settings;
  // Why the record did not read; empty when it did.
  std::string failure;
  // The record's bytes as read, kept for raw round trips.
  std::shared_ptr<const RawRecord> raw;
};

// The records an entity or a block control points at, held apart as the vertex fields
// are: most entities of a large drawing own none.
struct DecodedLinks {
  std::vector<Handle> owned;  // vertices or attributes; or first and last under R13-R2000
  Handle block = kNoHandle;   // an insert's block header
  Handle seqend = kNoHandle;
};

// What one record decoded to.
struct Decoded {
  enum class What : std::uint8_t {
    None, Entity, Vertex, Layer, BlockHeader, BlockControl, Object, TableRecord, VxControl
  } what = What::None;
  // The small fields stand together, as every record of the drawing keeps its Decoded
  // until the document is built.
  std::uint16_t type = 0;
  Handle handle = kNoHandle;
  std::shared_ptr<Entity> entity;  // the records are large: only decoded entities take the room
  std::shared_ptr<CadObject> object;  // a non-graphical object (dictionary, xrecord)
  std::shared_ptr<TableRecordValue> table;  // a text style, line type, view, UCS, viewport, ...
  // A record passed over on purpose (a VBA project before R2000): left out with a
  // warning, not counted as a failure.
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
  // The record's head (its handle, extended data, an entity's common data and the
  // bounds of its streams) read whole: a failure after it is one of its own fields.
  bool head_read = false;
  // The record is an entity's, whether or not its entity decoded.
  bool entity_record = false;
  // An object of a class no reader knows: kept as its stored record.
  bool stored_only = false;
  // Resolved at commit time, as the handles at the end.
  std::uint8_t entity_mode = 0;
  // The fields of vertices and of table records, held apart: most records of a large
  // drawing are other entities, and every record keeps its Decoded until the document
  // is built.
  Boxed<DecodedVertex> vertex_fields;
  Boxed<DecodedTableRecord> table_fields;
  Boxed<DecodedExtras> extra_fields;
  Boxed<DecodedLinks> link_fields;
  DecodedVertex& vertex() { return filled_box(vertex_fields); }
  const DecodedVertex& vertex() const { return box_or_defaults(vertex_fields); }
  DecodedTableRecord& table_record() { return filled_box(table_fields); }
  const DecodedTableRecord& table_record() const { return box_or_defaults(table_fields); }
  DecodedExtras& extras() { return filled_box(extra_fields); }
  const DecodedExtras& extras() const { return box_or_defaults(extra_fields); }
  DecodedLinks& links() { return filled_box(link_fields); }
  const DecodedLinks& links() const { return box_or_defaults(link_fields); }
  const std::string& failure() const { return extras().failure; }
  bool failed() const { return !failure().empty(); }
  void set_failure(std::string why) {
    if (!why.empty() || extra_fields) extras().failure = std::move(why);
  }
  const std::shared_ptr<const RawRecord>& raw() const { return extras().raw; }
  void set_raw(std::shared_ptr<const RawRecord> record) {
    if (record || extra_fields) extras().raw = std::move(record);
  }
  // Handles resolved at commit time.
  Handle owner = kNoHandle;
  Handle layer = kNoHandle;
  Handle next = kNoHandle;
  Handle style = kNoHandle;  // a text's text style, a dimension's dimension style, a layer's line type
  // The record's extended data as stored, decoded at the end; most records have none.
  std::vector<RawEedBlock>& eed() { return filled_box(eed_blocks); }
  const std::vector<RawEedBlock>& eed() const { return box_or_defaults(eed_blocks); }
  Boxed<std::vector<RawEedBlock>> eed_blocks;
};

struct Frame {
  std::size_t start = 0;  // first byte after the size
  std::size_t size = 0;
  std::uint64_t handle_stream_bits = 0;
  std::size_t mc_bytes = 0;  // from AC1024: the handle-stream size's own bytes at start
};

// A size word group longer than 64 bits, as against bytes that end too soon.
inline bool modular_overflow(const BitReader& r) {
  return r.first_error() && *r.first_error() == "DWG modular number exceeds 64 bits";
}

// The size words before a record's data: the record's size and, from AC1024, the
// handle stream's size in bits; `start` is the first byte after the size, `size` the
// record's own size as stored. None, with the failure, when the offset lies outside
// the section or the words run out or overflow.
inline std::optional<Frame> record_prefix_at(const std::vector<std::uint8_t>& objects, std::int64_t offset,
                                             DwgVersion version, std::string& failure) {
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
  Frame f{start, 0, 0};
  // From AC1024 the handle stream's size in bits comes first; the record's size counts
  // the bytes after it.
  if (version >= DwgVersion::AC1024) {
    BitReader m(objects.data() + start, objects.size() - start, version);
    f.handle_stream_bits = m.read_modular_char();
    if (m.failed()) {
      failure = modular_overflow(m) ? "DWG record framing integer overflow" : "Truncated DWG record framing";
      return std::nullopt;
    }
    f.mc_bytes = static_cast<std::size_t>(m.position() / 8);
  }
  f.size = static_cast<std::size_t>(size);
  return f;
}

inline std::optional<Frame> frame_at(const std::vector<std::uint8_t>& objects, std::int64_t offset, DwgVersion version,
                              std::string& failure) {
  std::optional<Frame> f = record_prefix_at(objects, offset, version, failure);
  if (!f) return std::nullopt;
  const std::uint64_t size = f->size;
  if (size == 0) {
    failure = "Object record at " + std::to_string(offset) + " has no type prefix";
    return std::nullopt;
  }
  if (size > objects.size() - f->start - f->mc_bytes) {
    failure = "Object record extends past data: offset=" + std::to_string(offset) + ", size=" + std::to_string(size) +
              ", data_len=" + std::to_string(objects.size());
    return std::nullopt;
  }
  if (version >= DwgVersion::AC1024) {
    f->size += f->mc_bytes;
    if (f->handle_stream_bits > size * 8) {
      failure = "Invalid DWG object handle-stream boundary";
      return std::nullopt;
    }
  }
  return f;
}

// The stored type of the record at the offset, read after its size words from the
// first 32 bytes of its data at most (a byte past them reads as 0), as the catalogue
// of the section takes it. None, with the failure, for a record of size 0 or one that
// the section does not hold whole.
inline std::optional<std::uint16_t> read_record_type(const std::vector<std::uint8_t>& objects, std::int64_t offset,
                                                     DwgVersion version, std::string& failure) {
  const std::optional<Frame> f = record_prefix_at(objects, offset, version, failure);
  if (!f) return std::nullopt;
  const std::size_t data = f->start + f->mc_bytes;
  if (f->size == 0 || data > objects.size() || f->size > objects.size() - data) {
    failure = "Object record at " + std::to_string(offset) + " has no type prefix";
    return std::nullopt;
  }
  std::array<std::uint8_t, 32> head{};
  std::copy_n(objects.begin() + static_cast<std::ptrdiff_t>(data), std::min(head.size(), f->size), head.begin());
  BitReader r(head.data(), head.size(), version);
  return r.read_object_type();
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
  // The first failure of the record's streams, the main data (with its texts) before
  // the handles; none while both read.
  std::optional<std::string> stream_failure() const {
    if (r_.failed()) return r_.first_error().value_or("");
    if (h_.failed()) return h_.first_error().value_or("");
    return std::nullopt;
  }
  // The record's type as far as it has been read (0 before it is).
  std::uint16_t record_type() const { return out_.type; }
  // Lights carry their photometric block: the drawing's LIGHTINGUNITS is 2.
  void set_photometric(bool on) { photometric_ = on; }

 private:
  bool at_least(DwgVersion v) const { return v_ >= v; }
  bool r2000_plus() const { return v_ >= DwgVersion::AC1015; }
  // Elements of `count` are at least `bits` each: refuse counts the record cannot hold.
  bool plausible(std::int64_t count, std::uint64_t bits) { return checked_count(r_, count, bits) == count; }
  // Held to the bits left to the end of the record, as a list's items may lie in any
  // of its streams.
  std::int64_t count_kept_or_zero(std::int64_t n, std::uint64_t bits);
  // The main bits left before the main data ends: at the string stream from AC1021
  // (at the flag bit before the handles while none is known), else where the handle
  // stream begins; the main reader's bits while neither is known. None once a stream
  // has failed.
  std::uint64_t remaining_record_bits() const;
  // Ends the main reader where the main data end: at the string stream from AC1021 (at
  // the flag bit before the handles when there is none), else where the handle stream
  // begins. A field read past that fails there instead of taking the bits after it.
  // Nothing while the handle stream's start is unknown or outside the record.
  void end_main_data();
  // What the items of an array can still take, each one bit at least: the main bits
  // above, the unread bits of the string stream and those of the handle stream.
  std::uint64_t array_count_bits() const;
  // A count of items that may lie in any of the record's streams, held to the bits
  // above: a count beyond them (or below 0) fails the record with the count and the
  // bits and gives 0; nothing is added once a stream has failed.
  std::int64_t array_count(std::int64_t count);
  Handle ref() { return h_.read_handle().absolute(out_.handle); }
  void read_extended_data();
  bool read_entity_common(EntityCommon& c);
  void read_object_common();
  void read_entity_handles(EntityCommon& c);

  std::optional<Entity> decode_entity(std::uint16_t type, const std::string& class_name, EntityCommon c);
  // The families decode_entity dispatches the fixed types to, and the class-numbered
  // entities by their class name.
  std::optional<Entity> decode_geometry_entity(std::uint16_t type, EntityCommon c);
  std::optional<Entity> decode_text_entity(std::uint16_t type, EntityCommon c);
  // `view_rep` for a class-numbered block reference of a view representation, which
  // names that representation after its block.
  std::optional<Entity> decode_block_entity(std::uint16_t type, EntityCommon c, bool view_rep = false);
  std::optional<Entity> decode_polyline_entity(std::uint16_t type, EntityCommon c);
  std::optional<Entity> decode_dimension_entity(std::uint16_t type, EntityCommon c);
  std::optional<Entity> decode_class_entity(std::uint16_t type, const std::string& class_name, EntityCommon c);
  template <typename Record>
  static std::optional<Entity> with_common(EntityCommon& c, Record record);
  // A text's body. `stored_alignment`, when given, takes the alignment point as the
  // record holds it (none when its data flags leave it out), whatever the alignments.
  void read_text_body(Text& t, std::optional<Vector3>* stored_alignment = nullptr);
  void decode_table_record(std::uint16_t type);
  void decode_control(std::uint16_t type);
  void read_block_header_tail(DecodedTableRecord& record);
  void decode_other_table_record(std::uint16_t type);
  // The owner, reactors and extension dictionary at the head of an object's handles.
  void read_object_handles(Handle& owner, std::vector<Handle>& reactors, std::optional<Handle>& xdictionary);
  // Those of a table record or control object, into the record's own; false, with its
  // common data failed, when the handle stream does not hold them.
  bool read_table_common_handles();
  void decode_dictionary(bool with_default);
  void decode_dictionary_variable();
  void decode_xrecord();
  // The object kinds kept as the DXF pairs of their record (layouts, groups, ...).
  void decode_kept_object(std::string_view kind);
  void read_parameter_body(DxfPairs& pairs);
  // `read` gives the record, or none when the body holds no record.
  template <typename Read>
  void decode_typed_object(Read read);
  // The same with a place for the notes of the body: a list whose count the record
  // cannot hold reads empty with a note, and the fields after it are read all the same.
  template <typename Read>
  void decode_noted_object(Read read);
  void keep_registered_class_object();
  // An insert's placement, scales, rotation and normal; true when attributes follow,
  // with their count from AC1018.
  bool read_insert_placement(Insert& ins, std::int32_t& owned);
  // The entities an insert with attributes or a polyline owns and its end marker:
  // from AC1018 `owned` references, before it the first and last owned entity.
  void read_owned_entities(std::int32_t owned);
  // A polyline header's links to its vertices: from AC1018 its `owned` vertex
  // references, kept only when the handle stream holds them all (none for a count of 0
  // or past 50,000,000); before, its first and last vertex, kept when both are set.
  // Then its end marker.
  void read_polyline_vertex_links(std::int32_t owned);
  std::optional<Entity> decode_table(EntityCommon c);
  // The class-based kinds kept as extended entities (cameras, section planes, arc-aligned
  // and remote texts, position markers, coordination models, point clouds, layout print
  // configurations, format records); none for other names. Reads the common handles.
  std::optional<Entity> decode_extended(const std::string& name, EntityCommon& c);
  // A parameter or grip entity of a dynamic block is one of a class whose runtime name
  // says so, its kind then by its record name `name` (upper-cased); the angular
  // constraint parameter by its runtime name alone. None for other classes, whatever
  // their record name: those are kept as the records they are.
  std::optional<DynamicBlockKind> class_dynamic_block_kind(const std::string& name) const;
  // A layout's print configuration is an entity of the class of that runtime name.
  bool layout_print_config_class() const { return app_class_name_ == "CAcLayoutPrintConfig"; }
  // A format entity: of the class of that runtime name whatever its record name, or of
  // the record name FORMAT.
  bool format_class(const std::string& name) const { return app_class_name_ == "mcsDbObjectFormat" || name == "FORMAT"; }
  // The entities of the extended kinds, known by their record name `name`, the
  // dynamic-block ones and the print configuration by their class as above.
  bool extended_entity_class(const std::string& name) const;
  std::optional<Entity> decode_leader(EntityCommon c);
  std::optional<Entity> decode_ole2frame(EntityCommon c);
  // The legacy OLE frame (type 43): never refused; a length the record cannot hold
  // leaves it without storage.
  std::optional<Entity> decode_ole_frame(EntityCommon c);
  // An OLE frame's data: its length, then that many bytes; none, with a note, for a
  // length the record cannot hold. The note of an OLE 2 frame counts the length in
  // bytes of the main data, that of the legacy frame as a list.
  std::vector<std::uint8_t> read_ole_frame_data(bool byte_count_note);
  std::optional<Entity> decode_proxy_entity(EntityCommon c);
  // The body of an entity of a class no reader knows, kept as a proxy holds it; the
  // readers stand after the common data and the common handles.
  void keep_proxy_form(UnknownEntity& u);
  std::optional<Entity> decode_registered_wrapper(std::uint16_t type, EntityCommon c);
  // The data bits and references left in the record, read on from where the readers
  // stand; none, with the readers left where they were, when the record also holds
  // texts in its string stream or its streams are cut short.
  std::optional<RawClassPayload> read_raw_class_payload();
  std::optional<Entity> decode_section_symbol(EntityCommon c);
  std::optional<Entity> decode_viewport(EntityCommon c);
  std::optional<Entity> decode_mline(EntityCommon c);
  std::optional<Entity> decode_hatch(EntityCommon c, bool mpolygon);
  Color read_color_value();
  Color read_cmc();
  std::optional<Entity> decode_raster(EntityCommon c, bool wipeout);
  // The modeler data of a 3D solid, region or body, its wireframe, materials and
  // revision; then the common handles and the history reference.
  // `trailing`: a modeler block may follow the wireframe (surfaces); `entity`: the
  // entity handles follow (not in a history node).
  // True when binary modeler data fill the main data, so that no field follows them.
  bool decode_modeler_body(ModelerBody& m, bool trailing = false, bool entity = true);

  BitReader r_;
  BitReader h_;
  DwgVersion v_;
  Frame frame_;
  const ClassTable& classes_;
  // The record's class name as its class table spells it (empty below 500).
  std::string stored_class_name_;
  std::string app_class_name_;  // the class's runtime name, "AcDbViewBorder"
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
  // The handle stream ended before the entity's common references had all read.
  bool common_handles_failed_ = false;
};

// The record with the entity's common part, as the entity it is.
template <typename Record>
std::optional<Entity> RecordDecoder::with_common(EntityCommon& c, Record record) {
  record.common = std::move(c);
  return std::optional<Entity>(Entity(std::move(record)));
}

}  // namespace dwgforge::io::dwg::decoding
