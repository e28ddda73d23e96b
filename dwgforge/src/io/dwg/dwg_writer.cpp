#include "io/dwg/dwg_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "acis/acis.h"
#include "classes/class_table.h"
#include "classes/standard_classes.h"
#include "compound_file/ole2frame_payload.h"
#include "document/book_colors.h"
#include "document/handle_repair.h"
#include "document/model_extents.h"
#include "entities/entity.h"
#include "io/dwg/ac18_container_writer.h"
#include "io/dwg/ac21_container_writer.h"
#include "io/dwg/raw_round_trip.h"
#include "io/dwg/action_body_records.h"
#include "io/dwg/annotation_records.h"
#include "io/dwg/asm_body_param_record.h"
#include "io/dwg/assoc_param_records.h"
#include "io/dwg/assoc_value_records.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/data_storage_writer.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dynamic_block_objects.h"
#include "io/dwg/class_data_records.h"
#include "io/dwg/point_cloud_records.h"
#include "io/dwg/render_section_records.h"
#include "io/dwg/dynamic_block_records.h"
#include "io/dwg/surface_records.h"
#include "io/dwg/embedded_mtext.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/preview.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dwg/table_content_readers.h"
#include "io/dwg/table_content_writers.h"
#include "io/dwg/write_repairs.h"
#include "io/dwg/project_storage_records.h"
#include "io/dwg/stored_records.h"
#include "io/dwg/view_style_records.h"
#include "io/dwg/written_classes.h"
#include "base/parallel_for.h"
#include "io/dwg/proxy_object_body.h"
#include "io/loft_surface_curves.h"
#include "io/dwg/proxy_records.h"
#include "io/dwg/r12/r12_writer.h"
#include "io/dwg/material_records.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dwg/xrecord_codes.h"
#include "tables/name_key.h"
#include "io/dxf/code_page.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/material_reader.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "base/text.h"

namespace dwgforge::io::dwg {
namespace {

using io::dxf::code_page::CodePage;

constexpr std::uint8_t kHeaderStart[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                           0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr std::uint8_t kHeaderEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                         0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
constexpr std::uint8_t kClassesStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr std::uint8_t kClassesEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                          0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
constexpr std::uint8_t kFileHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                             0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};

void push16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void push32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void push64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::pair<std::int32_t, std::int32_t> split_date(double date) {
  const std::int32_t day = saturate_int32(std::trunc(date));
  return {day, saturate_int32((date - std::trunc(date)) * 86400000.0)};
}

std::uint16_t version_number(DwgVersion v) {
  switch (v) {
    case DwgVersion::AC1012: return 19;
    case DwgVersion::AC1014: return 21;
    case DwgVersion::AC1015: return 23;
    case DwgVersion::AC1018: return 25;
    case DwgVersion::AC1021: return 27;
    case DwgVersion::AC1024: return 29;
    case DwgVersion::AC1027: return 31;
    default: return 33;
  }
}

// Joins the data, the texts and the handle references of a record (or of the header
// and classes sections) into its bytes. Before AC1021 the texts are inside the data;
// from AC1021 on they follow it as a string stream closed by its size in one to
// three words and a flag bit. `size_at` is where a 32-bit size in bits waits to be
// filled; `handle_start` receives the bit where the handle references begin.
std::vector<std::uint8_t> join_streams(BitWriter& main, BitWriter* text, BitWriter& handles,
                                       std::optional<std::uint64_t> size_at, std::uint64_t& handle_start) {
  const std::uint64_t m = main.position_in_bits();
  auto fill_size = [&](std::uint64_t bits) {
    main.set_position_in_bits(*size_at);
    main.write_raw_long(static_cast<std::uint32_t>(bits));
    main.set_position_in_bits(m);
  };
  if (text != nullptr) {
    const std::uint64_t s = text->position_in_bits();
    if (size_at) {
      fill_size(s == 0 ? m + 1 : m + s + (s < 0x8000 ? 17 : s < 0x40000000 ? 33 : 49));
    }
    if (s > 0) {
      main.append_bits(text->bytes(), s);
      if (s > 0x3FFFFFFF) {
        main.write_raw_short(static_cast<std::uint16_t>(s >> 30));
        main.write_raw_short(static_cast<std::uint16_t>(((s >> 15) & 0x7FFF) | 0x8000));
        main.write_raw_short(static_cast<std::uint16_t>((s & 0x7FFF) | 0x8000));
      } else if (s >= 0x8000) {
        main.write_raw_short(static_cast<std::uint16_t>(s >> 15));
        main.write_raw_short(static_cast<std::uint16_t>((s & 0x7FFF) | 0x8000));
      } else {
        main.write_raw_short(static_cast<std::uint16_t>(s));
      }
      main.write_bit(true);
    } else {
      main.write_bit(false);
    }
  } else if (size_at) {
    fill_size(m);
  } else {
    main.flush();
  }
  handle_start = main.position_in_bits();
  main.append_bits(handles.bytes(), handles.position_in_bits());
  return main.take();
}

// One record being encoded: its data, its texts (a stream of their own from AC1021
// on) and its handle references.
struct Record {
  Record(DwgVersion v, CodePage page) : data(v, page), handles(v, page) {
    if (v >= DwgVersion::AC1021) {
      text = std::make_unique<BitWriter>(v, page);
      data.set_text_stream(text.get());
    }
  }
  BitWriter data;
  std::unique_ptr<BitWriter> text;
  BitWriter handles;
  std::optional<std::uint64_t> size_at;
  Handle handle = kNoHandle;
};

// What one chunk of a long run of simple entities wrote, on a worker thread, before
// it is merged into the writer in chunk order: the framed records, their offsets in
// those bytes, the handles written, the records counted per file class (by their
// place in the writer's class list) and the entities written. A chunk that needs a
// class the writer does not list yet is written again on the calling thread, where
// the class takes the number a serial write would give it.
struct EntityChunkResult {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<Handle, std::uint32_t>> handle_entries;
  std::unordered_set<Handle> written;
  std::map<std::size_t, std::uint32_t> class_counts;
  std::uint64_t entities = 0;
  bool needs_calling_thread = false;
};

// The chunk the current thread writes into, when it writes one.
thread_local EntityChunkResult* tl_chunk = nullptr;

std::atomic<bool> g_entity_runs_chunked{true};
std::atomic<unsigned> g_entity_run_threads{0};

class ObjectsWriter {
 public:
  ObjectsWriter(const CadDocument& doc, DwgVersion version, CodePage page, DwgWriteSummary& summary)
      : doc_(doc), v_(version), page_(page), summary_(summary) {
    if (version >= DwgVersion::AC1018) push32(objects_, 0x0DCA);
  }

  void run();
  // The document's classes that no written record used, after the used ones: listed
  // with no instances, so that a class the drawing registers is not lost on the way.
  void keep_unused_classes();

  std::vector<std::uint8_t> objects_;
  std::vector<std::pair<Handle, std::uint32_t>> map_;
  // From AC1027: the ACIS bodies of the solids, regions and bodies, for the data-storage section.
  std::vector<DataStorageRecord> ds_records_;
  // Header references.
  Handle model_ = 0, paper_ = 0, nod_ = 0, group_dict_ = 0, mlstyle_dict_ = 0;
  Handle layouts_dict_ = 0, plot_settings_dict_ = 0, plot_styles_dict_ = 0;
  // The classes of the records written, numbered from 500 in order of first use.
  std::vector<ClassDefinition> classes_;
  Handle layer0_ = 0, standard_style_ = 0, standard_dimstyle_ = 0, bylayer_ = 0, byblock_ = 0, continuous_ = 0;
  Handle cdimstyle_ = 0;  // the current dimension style: the header's, else Standard
  Handle clayer_ = 0, ctextstyle_ = 0, celtype_ = 0;
  Handle controls_[10] = {};  // block, layer, style, ltype, view, ucs, vport, appid, dimstyle, vx
  Handle seed_ = 0;

 private:
  bool r2000() const { return v_ <= DwgVersion::AC1015; }
  Handle take(Handle wanted);
  Handle fresh();
  Record begin(std::uint16_t type, Handle handle, const ExtendedData* xdata = nullptr);
  void write_extended_data(BitWriter& d, const ExtendedData& xdata);
  void begin_object(Record& r, Handle owner, std::uint16_t type, Handle handle);
  void finish(Record& r);
  void table_entry(Record& r, const std::string& name, std::int16_t flags);
  void control(std::uint16_t type, Handle handle, const std::vector<Handle>& entries,
               const std::vector<Handle>& extra);
  void dictionary(Handle handle, Handle owner, const std::vector<std::pair<std::string, Handle>>& items);

  // The document's own objects.
  void reserve_document_objects();
  // Objects kept as stored records: left out when they name a record the file will
  // not hold, or when their class number does not fit their bytes.
  void settle_stored_objects();
  void write_stored_object(const UnknownObject& u);
  // An entity of a class no reader knows, written back from its stored record.
  bool stored_entity_written(const Entity& e) const;
  bool write_stored_entity(const UnknownEntity& u, Handle handle);
  std::unordered_map<Handle, std::string> stored_entities_refused_;  // why each is left out
  void leave_out_round_trip_records(const std::vector<Handle>& handles);
  // Names an object the file will not hold in the summary.
  void left_out(const CadObject& o, Handle h, const char* reason);
  bool will_be_written(Handle h) const {
    return h != kNoHandle && used_.count(h) != 0 && left_out_objects_.count(h) == 0 &&
           left_out_entities_.count(h) == 0;
  }
  // `relative_owner`: the owner as a step from the record's own handle (codes 6, 8,
  // 0xA, 0xC), as a view representation stores it; else a soft pointer.
  void object_header(Record& r, Handle owner, const std::vector<Handle>& reactors, std::optional<Handle> xdic,
                     bool held_data = false, bool relative_owner = false);
  void write_document_objects();
  void write_object(const CadObject& object);
  void write_dictionary(const Dictionary& d);
  void write_layout(const struct PageSetup& l, bool sheet);
  void write_mline_style(const MLineStyle& s);
  void write_group(const Group& g);
  void write_dictionary_with_default(const DictionaryWithDefault& d);
  void write_dictionary_variable(const DictionaryVariable& v);
  void write_mleader_style(const MultiLeaderStyle& m);
  void write_table_style(const TableStyle& t);
  void write_cell_style(Record& r, const TableStyleCellStyle& s);
  void write_legacy_row_style(Record& r, const TableRowStyle& row);
  Handle row_text_style(const TableRowStyle& row) const;
  std::uint16_t class_number(const std::string& dxf_name, const char* cpp_name, bool entity = false);
  ClassDefinition& file_class(const std::string& dxf_name, const char* cpp_name, bool entity = false);
  void write_placeholder(const PlaceHolder& p);
  void write_field(const Field& f);
  void write_table_content_object(const UnknownObject& u);
  TableRecordStreams table_streams(struct Record& r);
  void write_field_list(const FieldList& f);
  void write_table_geometry(const Auxiliary& a);
  void write_xrecord(const XRecord& x);
  void write_image_definition(const ImageDefinition& d);
  void write_image_reactor(const ImageDefinitionReactor& d);
  void write_raster_variables(const RasterVariables& v);
  void write_wipeout_variables(const WipeoutVariables& v);
  void write_underlay_definition(const UnderlayDefinition& u);
  void write_sort_table(const SortEntitiesTable& s);
  void write_scale(const Scale& s);
  void write_sun(const struct SunRecord& s);
  void write_view_style(const StubObject& st);
  void write_project_storage_object(const StubObject& st);
  void write_solid_history_record(const DynamicBlockObject& o);
  void write_block_object_record(const DynamicBlockObject& o);
  void write_db_color(const DbColor& c);
  void write_visual_style(const struct VisualStyleRecord& record);
  void write_material(const struct MaterialRecord& m);
  void write_procedural_texture(BitWriter& d, const MaterialProcedure& t, unsigned depth);
  void write_spatial_filter(const struct SpatialFilterRecord& f);
  void write_geodata(const struct GeoDataRecord& g);
  std::unordered_set<Handle> doc_objects_;
  // The extended data of objects a DXF read kept as pairs, which hold it.
  std::unordered_map<Handle, ExtendedData> pair_xdata_;
  // Whether the entity being begun has its ACIS body in the data-storage section.
  bool entity_ds_ = false;
  // Handles of the document's objects not written: held so that no fresh handle reuses them.
  std::unordered_set<Handle> left_out_objects_;
  // Handles of entities of kinds not encoded.
  std::unordered_set<Handle> left_out_entities_;
  bool encoded(const Entity& e) const;
  std::deque<Handle> pending_;
  // Entries added to the document's own named-object dictionary for the two the
  // header needs and the drawing lacks.
  std::vector<std::pair<std::string, Handle>> nod_extra_;

  // Entities.
  struct Links {
    Handle owner = 0;  // mode 0 owner
    std::uint8_t mode = 0;
    Handle prev = 0, next = 0;
  };
  void entity_begin(Record& r, const EntityCommon& c, std::uint16_t type, Handle handle, const Links& l);
  void entity_handles(Record& r, const EntityCommon& c, const Links& l);
  struct EntityLinks {
    std::vector<Handle> reactors;
    Handle xdictionary = kNoHandle, book = kNoHandle, material = kNoHandle, plot_style = kNoHandle;
    Handle visual_styles[3] = {kNoHandle, kNoHandle, kNoHandle};
  };
  EntityLinks entity_links(const EntityCommon& c) const;
  static EntityCommon sequence_common(const EntityCommon& c);
  void write_seqend(const EntityCommon& owner_common, Handle owner, Handle seqend);
  // Named colours: each entity's colour name and colour to the colour-book record
  // (DBCOLOR) it refers to, from AC1018 on; records the drawing lacks are made.
  void write_named_colors();
  Handle book_color(const EntityCommon& c) const;
  std::map<std::pair<std::string, std::uint32_t>, Handle> book_colors_;
  std::unordered_map<Handle, std::pair<std::string, std::uint32_t>> book_color_keys_;
  bool write_entity(const Entity& e, Handle handle, const Links& l);
  bool copy_stored_entity(const Entity& e, Handle handle);
  // The owned entities of one block: compound ones alone, runs of 1024 simple ones
  // or more (from AC1018) in chunks on the worker threads, merged in chunk order.
  void write_block_entities(const std::vector<std::pair<const Entity*, Handle>>& written, const Links& base);
  void write_entities_one_by_one(const std::vector<std::pair<const Entity*, Handle>>& written, std::size_t from,
                                 std::size_t to, const Links& base);
  EntityChunkResult write_entity_chunk(const std::vector<std::pair<const Entity*, Handle>>& written, std::size_t from,
                                       std::size_t to, const Links& base);
  void merge_entity_chunk(EntityChunkResult& chunk);
  void write_hatch(const Hatch& h, Handle handle, const Links& l);
  void write_viewport(const Viewport& vp, Handle handle, const Links& l);
  void write_mline(const MLine& m, Handle handle, const Links& l);
  void write_spline_data(BitWriter& d, const Spline& s);
  void write_ole_frame(const UnknownEntity& u, Handle handle, const Links& l);
  void write_ole_frame(const EntityCommon& c, std::int16_t object_type, std::int16_t mode,
                       const std::vector<std::uint8_t>& data, std::uint8_t lock_aspect, Handle handle, const Links& l);
  void write_extended_entity(const ExtendedEntity& x, Handle handle, const Links& l);
  void write_proxy_entity(const ExtendedEntity& x, Handle handle, const Links& l);
  void write_proxy_object(const UnknownObject& u);
  void write_proxy_object(const ProxyObject& p);
  void write_dim_assoc(const UnknownObject& u);
  void write_cell_style_map(const Auxiliary& a);
  void write_associative(const UnknownObject& u, const std::string& name);
  void write_action_body(const UnknownObject& u, const std::string& name);
  // The parameter-based part of the body an action kept as pairs names; empty when
  // the body is not written or has none.
  AssocParamBasedActionBody body_parameters_of_action(const UnknownObject& action) const;
  void write_data_table(const struct ObjectHead& head, const DataTable& t);
  // The class id a proxy names in the drawing, as this file numbers that class.
  std::int32_t proxy_class(std::int32_t class_id, bool entity, std::string* name);
  std::vector<std::pair<std::uint8_t, Handle>> proxy_references(std::vector<std::pair<std::uint8_t, Handle>> refs) const;
  void write_mesh_polyline(const Entity& e, Handle handle, const Links& l);
  void write_multileader(const MultiLeader& m, Handle handle, const Links& l);
  void write_table(const Table& t, Handle handle, const Links& l);
  void write_mleader_context(Record& r, const MultiLeaderAnnotContext& c);
  void write_ls_object(const LsObject& o);
  void write_context_data(const ContextData& c);
  BlockRecordStreams record_streams(Record& r) {
    return {r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  }
  // `tail` writes what a kind adds after the modeler data (a surface's construction data).
  void write_modeler_body(const ModelerBody& m, std::uint16_t type, Handle handle, const Links& l, bool history,
                          const std::function<void(Record&)>& tail = {});
  void write_surface(const Surface& s, Handle handle, const Links& l);
  // True when the body went out in binary form (format 2).
  bool write_modeler_geometry(Record& r, const ModelerBody& m);
  // From AC1027, what a record keeps of a body held in the data-storage section.
  void write_held_modeler_geometry(BitWriter& d, const AcisData& a);
  void write_modeler_wire(BitWriter& d, const Wire& w);
  void write_text_body(Record& r, const Vector3& ins, const std::optional<Vector3>& align, const Vector3& normal,
                       double thickness, double oblique, double rotation, double height, double width,
                       const std::string& value, std::uint16_t generation, int halign, int valign);
  void write_attribute(const AttributeEntity& a, Handle handle, const Links& l);
  // A text embedded in a record, its layer and style by name (none when the file has
  // no such record); its handles go to `handles`.
  void write_embedded_text(BitWriter& data, BitWriter& handles, const MText& text) const;
  // From AC1032 an attribute's type and, for a multi-line one, its text; the text's
  // handles go to `held`, to follow the attribute's style.
  template <typename Attribute>
  void write_attribute_type(Record& r, const Attribute& a, const std::string& value, BitWriter& held) const;

  Handle layer_handle(const std::string& name) const;
  Handle style_handle(const std::string& name) const;
  Handle ltype_handle(const EntityCommon& c, std::uint8_t& flags) const;

  const CadDocument& doc_;
  DwgVersion v_;
  CodePage page_;
  DwgWriteSummary& summary_;
  std::unordered_set<Handle> used_;
  // Handles the entities' vertices, attributes and end markers, the table records and
  // the block boundaries ask for: no fresh handle is given out of them before their
  // own records take them.
  std::unordered_set<Handle> sub_handles_;
  // Handles records were written under because they were their own (not fresh).
  std::unordered_set<Handle> own_;
  bool own_handle(Handle h) const { return h != kNoHandle && (own_.count(h) != 0 || doc_objects_.count(h) != 0); }
  std::unordered_set<Handle> written_;
  // Raw round trips: the handles of the records kept raw (fresh handles pass them by)
  // and those kept out of the copy.
  std::unordered_set<Handle> raw_handles_;
  std::unordered_set<Handle> raw_excluded_;
  void copy_raw_records();
  void write_raw_object(Handle handle, const RawRecord& raw);
  // From AC1027: the body's SAB (SAT converted) for the data-storage section.
  void collect_modeler_data(Handle handle, const AcisData& a);
  Handle next_ = 1;
  std::unordered_map<std::string, Handle> layers_, styles_, ltypes_, blocks_, dimstyles_, appids_;
  std::unordered_set<Handle> appid_handles_;
  std::uint16_t code_page_number_ = 30;
  // Records renamed in place (their key still holds the former name): the former
  // name, upper-cased, to the new one, so entities and header variables that still
  // name them the old way find them.
  std::unordered_map<std::string, std::string> renamed_layers_, renamed_ltypes_, renamed_styles_;
  static const std::string& current_name(const std::unordered_map<std::string, std::string>& renamed,
                                         const std::string& name) {
    auto it = renamed.find(ascii_upper(name));
    return it != renamed.end() ? it->second : name;
  }
  template <typename Table>
  static std::unordered_map<std::string, std::string> renames_of(const Table& table) {
    std::unordered_map<std::string, std::string> out;
    std::unordered_set<std::string> names;
    for (const auto& e : table) names.insert(upper_key(e.record.name));
    for (const auto& e : table) {
      if (key_matches_name(e.key, e.record.name)) continue;
      const std::string old = e.key.substr(0, e.key.find('\0'));
      if (names.count(old) != 0 || upper_key(e.record.name) == old) continue;
      out[ascii_upper(old)] = e.record.name;
    }
    return out;
  }
};

Handle ObjectsWriter::fresh() {
  while (used_.count(next_) != 0 || raw_handles_.count(next_) != 0 || sub_handles_.count(next_) != 0) ++next_;
  used_.insert(next_);
  return next_++;
}

// The wanted handle when it is set and still free; a fresh one otherwise.
Handle ObjectsWriter::take(Handle wanted) {
  if (wanted != kNoHandle && used_.insert(wanted).second) {
    own_.insert(wanted);
    return wanted;
  }
  return fresh();
}

Record ObjectsWriter::begin(std::uint16_t type, Handle handle, const ExtendedData* xdata) {
  Record r(v_, page_);
  r.handle = handle;
  r.data.write_object_type(type);
  if (v_ < DwgVersion::AC1024) {
    r.size_at = r.data.position_in_bits();
    r.data.write_raw_long(0);
  }
  r.data.write_handle(0, handle);
  // A table record's or object's extended data is the document's, beside what the
  // writer adds for it (an application the writer names keeps the writer's).
  const ExtendedData* kept = nullptr;
  if (own_handle(handle)) {
    auto it = doc_.extended_data.find(handle);
    if (it != doc_.extended_data.end() && !it->second.records.empty()) kept = &it->second;
    if (auto p = pair_xdata_.find(handle); kept == nullptr && p != pair_xdata_.end()) kept = &p->second;
  }
  if (kept != nullptr && xdata != nullptr) {
    ExtendedData merged = *xdata;
    for (const ExtendedDataRecord& rec : kept->records) {
      const bool named = std::any_of(xdata->records.begin(), xdata->records.end(), [&](const ExtendedDataRecord& w) {
        return ascii_upper(w.application_name) == ascii_upper(rec.application_name);
      });
      if (!named) merged.records.push_back(rec);
    }
    write_extended_data(r.data, merged);
  } else if (kept != nullptr || xdata != nullptr) {
    write_extended_data(r.data, kept != nullptr ? *kept : *xdata);
  }
  r.data.write_bit_short(0);  // end of the extended data
  return r;
}

// Extended data: per application its byte count, its APPID and the items, each a
// type byte and its value. Items the file cannot hold (a layer not in the table) are
// left out; kept DWG bytes go out as they came when their application is here.
void ObjectsWriter::write_extended_data(BitWriter& d, const ExtendedData& xdata) {
  auto bytes_of = [&](const ExtendedDataRecord& rec) {
    std::vector<std::uint8_t> out;
    auto real = [&](double x) {
      std::uint8_t b[8];
      std::memcpy(b, &x, 8);
      out.insert(out.end(), b, b + 8);
    };
    auto handle8 = [&](Handle h) {
      for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    };
    for (const ExtendedDataValue& v : rec.values) {
      switch (v.kind) {
        case ExtendedDataKind::String: {
          if (v_ >= DwgVersion::AC1021) {
            // A count of UTF-16 units and the units.
            std::u16string units = lumetra::base::Utf8ToUtf16(v.text);
            if (units.size() > 0x7FFF) units.resize(0x7FFF);
            out.push_back(0);
            push16(out, static_cast<std::uint16_t>(units.size()));
            for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
            break;
          }
          std::string text = io::dxf::code_page::encode_text(v.text, page_);
          if (text.size() > 255) text.resize(255);
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(text.size()));
          // The code page as the 16-bit value number * 256: a zero byte, then the number.
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(code_page_number_));
          out.insert(out.end(), text.begin(), text.end());
          break;
        }
        case ExtendedDataKind::ControlString:
          out.push_back(2);
          out.push_back(v.text == "}" ? 1 : 0);
          break;
        case ExtendedDataKind::LayerName: {
          auto it = layers_.find(ascii_upper(v.text));
          if (it == layers_.end()) break;
          out.push_back(3);
          handle8(it->second);
          break;
        }
        case ExtendedDataKind::BinaryData: {
          const std::size_t n = std::min<std::size_t>(v.bytes.size(), 255);
          out.push_back(4);
          out.push_back(static_cast<std::uint8_t>(n));
          out.insert(out.end(), v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(n));
          break;
        }
        case ExtendedDataKind::Handle:
          out.push_back(5);
          handle8(v.handle);
          break;
        case ExtendedDataKind::Point3D: case ExtendedDataKind::Position3D: case ExtendedDataKind::Displacement3D:
        case ExtendedDataKind::Direction3D:
          out.push_back(static_cast<std::uint8_t>(10 + static_cast<int>(v.kind) - static_cast<int>(ExtendedDataKind::Point3D)));
          real(v.point.x);
          real(v.point.y);
          real(v.point.z);
          break;
        case ExtendedDataKind::Real: case ExtendedDataKind::Distance: case ExtendedDataKind::ScaleFactor:
          out.push_back(static_cast<std::uint8_t>(40 + static_cast<int>(v.kind) - static_cast<int>(ExtendedDataKind::Real)));
          real(v.real);
          break;
        case ExtendedDataKind::Integer16:
          out.push_back(70);
          push16(out, static_cast<std::uint16_t>(v.integer));
          break;
        case ExtendedDataKind::Integer32:
          out.push_back(71);
          push32(out, static_cast<std::uint32_t>(v.integer));
          break;
      }
    }
    return out;
  };
  auto emit = [&](Handle app, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > 0x7FFF) return;
    d.write_bit_short(static_cast<std::int16_t>(bytes.size()));
    d.write_handle(5, app);
    d.write_bytes(bytes.data(), bytes.size());
  };
  for (const ExtendedDataRecord& rec : xdata.records) {
    auto app = appids_.find(ascii_upper(rec.application_name));
    if (app != appids_.end()) emit(app->second, bytes_of(rec));
  }
  if (v_ == doc_.source_version) {
    for (const auto& [app, bytes] : xdata.raw_dwg_eed) {
      if (appid_handles_.count(app) != 0) emit(app, bytes);
    }
  }
}

// The common data of a table, table record or made dictionary: the document's
// reactors and extension dictionary of a record written under its own handle.
void ObjectsWriter::begin_object(Record& r, Handle owner, std::uint16_t, Handle handle) {
  std::vector<Handle> reactors;
  std::optional<Handle> xdic;
  if (own_handle(handle)) {
    if (auto it = doc_.reactors.find(handle); it != doc_.reactors.end()) reactors = it->second;
    if (auto it = doc_.xdictionary_map.find(handle); it != doc_.xdictionary_map.end() && it->second != kNoHandle) {
      xdic = it->second;
    }
  }
  object_header(r, owner, reactors, xdic);
}

void ObjectsWriter::finish(Record& r) {
  // A handle is written once; a second record under it is dropped. A chunk of a run
  // frames its records into bytes of its own.
  EntityChunkResult* chunk = tl_chunk;
  if (r.handle != kNoHandle) {
    if (chunk != nullptr ? written_.count(r.handle) != 0 || !chunk->written.insert(r.handle).second
                         : !written_.insert(r.handle).second) {
      return;
    }
  }
  std::vector<std::uint8_t>& objects = chunk != nullptr ? chunk->bytes : objects_;
  std::uint64_t handle_start = 0;
  const std::vector<std::uint8_t> body = join_streams(r.data, r.text.get(), r.handles, r.size_at, handle_start);
  const std::size_t offset = objects.size();
  BitWriter size(v_);
  size.write_modular_short(body.size());
  // From AC1024 on the size in bits of the handle references follows.
  if (v_ >= DwgVersion::AC1024) size.write_modular_char(body.size() * 8 - handle_start);
  const auto& sb = size.bytes();
  objects.insert(objects.end(), sb.begin(), sb.end());
  objects.insert(objects.end(), body.begin(), body.end());
  const std::uint16_t crc = crc16(objects.data() + offset, objects.size() - offset);
  push16(objects, crc);
  (chunk != nullptr ? chunk->handle_entries : map_).emplace_back(r.handle, static_cast<std::uint32_t>(offset));
}

void ObjectsWriter::table_entry(Record& r, const std::string& name, std::int16_t flags) {
  r.data.write_text(name);
  if (v_ >= DwgVersion::AC1021) {
    // One number from AC1021 on: 256 for a record that depends on an external reference.
    r.data.write_bit_short((flags & 16) != 0 ? 256 : 0);
    return;
  }
  r.data.write_bit((flags & 64) != 0);
  r.data.write_bit_short(0);  // external reference index
  r.data.write_bit((flags & 16) != 0);
}

void ObjectsWriter::control(std::uint16_t type, Handle handle, const std::vector<Handle>& entries,
                            const std::vector<Handle>& extra) {
  Record r = begin(type, handle);
  begin_object(r, 0, type, handle);
  r.data.write_bit_long(static_cast<std::int32_t>(entries.size()));
  if (type == kDimstyleControl && v_ >= DwgVersion::AC1015) r.data.write_byte(0);
  for (Handle h : entries) r.handles.write_handle(2, h);
  for (Handle h : extra) r.handles.write_handle(3, h);
  finish(r);
}

void ObjectsWriter::dictionary(Handle handle, Handle owner, const std::vector<std::pair<std::string, Handle>>& items) {
  Record r = begin(kDictionary, handle);
  begin_object(r, owner, kDictionary, handle);
  r.data.write_bit_long(static_cast<std::int32_t>(items.size()));
  r.data.write_bit_short(1);  // cloning: keep existing
  r.data.write_byte(0);       // not a hard owner
  for (const auto& [name, h] : items) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  finish(r);
}

// Object kinds written: each from its record, or from the pairs a read kept for it
// (visual styles, materials, spatial filters and geographic data from those pairs
// only). Every other kind (registered-class objects) is left out;
// entries naming them drop out of their dictionaries.
static bool written_unknown_name(const std::string& name) {
  static const std::unordered_set<std::string> kNames = {
      "SUN", "LAYOUT", "MLINESTYLE", "GROUP", "ACDBPLACEHOLDER", "PLOTSETTINGS", "ACDBDICTIONARYWDFLT", "DICTIONARYVAR",
      "MLEADERSTYLE", "XRECORD", "IMAGEDEF", "IMAGEDEF_REACTOR", "RASTERVARIABLES", "WIPEOUTVARIABLES",
      "PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION", "SORTENTSTABLE", "SCALE", "DBCOLOR", "VISUALSTYLE", "MATERIAL", "SPATIAL_FILTER",
      "GEODATA", "ACAD_PROXY_OBJECT", "DIMASSOC", "CELLSTYLEMAP", "ACDBASSOCDEPENDENCY", "ACDBASSOCACTION",
      "ACDBASSOCDIMDEPENDENCYBODY", "ASSOCDIMDEPENDENCYBODY", "ACDBDATATABLE", "DATATABLE", "ACDBASSOCGEOMDEPENDENCY", "ACDBASSOCNETWORK", "ACDBASSOCVERTEXACTIONPARAM", "ACDBASSOCOSNAPPOINTREFACTIONPARAM",
      "ACDBASSOCPERSSUBENTMANAGER", "ACDBPERSSUBENTMANAGER", "FIELDLIST", "TABLEGEOMETRY", "TABLECONTENT",
      "ACDBASSOCVALUEDEPENDENCY", "ACDBASSOCVARIABLE", "ACDBASSOC2DCONSTRAINTGROUP"};
  return kNames.count(ascii_upper(name)) != 0 || is_assoc_param_kind(ascii_upper(name)) || is_action_body_record(name);
}

// The name an object's record has in a DXF file, for the report of records left out.
static std::string written_object_kind_name(const CadObject& o) {
  const std::vector<std::string_view> names = o.dxf_names();
  if (!names.empty() && !names.front().empty()) return std::string(names.front());
  if (o.get_if<Dictionary>() != nullptr) return "DICTIONARY";
  if (o.get_if<XRecord>() != nullptr) return "XRECORD";
  if (o.get_if<MLineStyle>() != nullptr) return "MLINESTYLE";
  if (o.get_if<StubObject>() != nullptr) return "STUB";
  return "OBJECT";
}

static bool written_object_kind(const CadObject& o) {
  if (solid_history_object(o)) return true;
  if (block_object_to_write(o)) return true;
  if (const auto* l = o.get_if<LsObject>()) return ls_object_class(*l).has_value();
  if (o.get_if<ProxyObject>() != nullptr) return true;
  if (o.get_if<RegisteredClassObject>() != nullptr) return true;
  if (const auto* c = o.get_if<ContextData>()) return context_data_written(*c);
  if (const auto* u = o.get_if<UnknownObject>()) {
    if (is_view_style_name(u->dxf_name)) return view_style_of_pairs(*u).has_value();
    return u->raw_dxf_codes.has_value() && written_unknown_name(u->dxf_name);
  }
  if (const auto* st = o.get_if<StubObject>()) {
    return std::holds_alternative<Sun>(st->data) || std::holds_alternative<DetailViewStyle>(st->data) ||
           !point_cloud_record_class(st->kind).empty() || !render_section_record_class(st->kind).empty() ||
           !class_data_record_class(st->kind).empty() || is_project_storage_record(*st) ||
           std::holds_alternative<SectionViewStyle>(st->data) || std::holds_alternative<PersSubentManager>(st->data) ||
           (std::holds_alternative<DataTable>(st->data) && !validate_data_table(std::get<DataTable>(st->data)));
  }
  if (const auto* a = o.get_if<Auxiliary>()) {
    return a->kind == AuxiliaryKind::CellStyleMap || a->kind == AuxiliaryKind::TableGeometry;
  }
  return std::visit(
      [](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        return std::is_same_v<T, Dictionary> || std::is_same_v<T, Layout> || std::is_same_v<T, PlotSettings> ||
               std::is_same_v<T, MLineStyle> ||
               std::is_same_v<T, Group> || std::is_same_v<T, PlaceHolder> || std::is_same_v<T, DictionaryVariable> ||
               std::is_same_v<T, MultiLeaderStyle> || std::is_same_v<T, XRecord> ||
               std::is_same_v<T, ImageDefinition> || std::is_same_v<T, ImageDefinitionReactor> ||
               std::is_same_v<T, RasterVariables> || std::is_same_v<T, WipeoutVariables> ||
               std::is_same_v<T, UnderlayDefinition> || std::is_same_v<T, SortEntitiesTable> ||
               std::is_same_v<T, Scale> || std::is_same_v<T, DbColor> || std::is_same_v<T, SpatialFilter> ||
               std::is_same_v<T, TableStyle> || std::is_same_v<T, VisualStyle> || std::is_same_v<T, Material> ||
               std::is_same_v<T, GeoData> || std::is_same_v<T, DictionaryWithDefault> ||
               std::is_same_v<T, FieldList> || std::is_same_v<T, Field>;
      },
      o.value());
}

// The part every object record begins with: its handle, owner, reactors and
// extension dictionary, as the record a read gave names them.
struct ObjectHead {
  Handle handle = kNoHandle, owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
};

template <typename Source>
void copy_head(ObjectHead& into, const Source& from) {
  into.handle = from.handle;
  into.owner = from.owner_handle;
  into.reactors = from.reactors;
  into.xdictionary = from.xdictionary_handle;
}

// A page setup and, for a layout, its sheet: every field the record holds.
struct PageSetup : ObjectHead {
  std::string page_setup_name, printer = "none_device", paper_size, plot_view_name, style_sheet;
  std::int16_t plot_flags = 16 | 32 | 128 | 512;  // standard scale, plot styles, lineweights, viewports first
  double margins[4] = {0, 0, 0, 0};
  double paper_width = 0, paper_height = 0, origin_x = 0, origin_y = 0;
  std::int16_t paper_units = 0, rotation = 0, plot_type = 5;
  double window[4] = {0, 0, 0, 0};
  double numerator = 1, denominator = 1;
  std::int16_t scale_type = 0;
  double scale_factor = 1, image_origin_x = 0, image_origin_y = 0;
  std::int16_t shade_mode = 0, shade_level = 0, shade_dpi = 300;
  Handle plot_view = kNoHandle;
  // The sheet.
  std::string name;
  std::int16_t tab_order = 0, layout_flags = 0;
  Vector3 ucs_origin{}, insertion_base{}, ucs_x{1, 0, 0}, ucs_y{0, 1, 0};
  Vector2 limits_min{}, limits_max{};
  double elevation = 0;
  std::int16_t ortho_type = 0;
  Vector3 extents_min{}, extents_max{};
  Handle block_record = kNoHandle, last_viewport = kNoHandle, base_ucs = kNoHandle, named_ucs = kNoHandle;
};

// The page setup body a PLOTSETTINGS and a LAYOUT share.
void take_plot_settings(PageSetup& p, const PlotSettingsData& s) {
  p.page_setup_name = s.page_setup_name;
  p.printer = s.printer_name;
  p.paper_size = s.paper_size;
  p.plot_view_name = s.plot_view_name;
  p.style_sheet = s.style_sheet;
  p.plot_flags = static_cast<std::int16_t>(s.flags.compose());
  p.margins[0] = s.margin_left;
  p.margins[1] = s.margin_bottom;
  p.margins[2] = s.margin_right;
  p.margins[3] = s.margin_top;
  p.paper_width = s.paper_width;
  p.paper_height = s.paper_height;
  p.origin_x = s.origin_x;
  p.origin_y = s.origin_y;
  p.paper_units = s.paper_units;
  p.rotation = s.rotation;
  p.plot_type = s.plot_type;
  p.window[0] = s.window_min_x;
  p.window[1] = s.window_min_y;
  p.window[2] = s.window_max_x;
  p.window[3] = s.window_max_y;
  p.numerator = s.real_world_units;
  p.denominator = s.drawing_units;
  p.scale_type = s.standard_scale_type;
  p.scale_factor = s.scale_factor;
  p.image_origin_x = s.image_origin_x;
  p.image_origin_y = s.image_origin_y;
  p.shade_mode = s.shade_plot_mode;
  p.shade_level = s.shade_plot_resolution;
  p.shade_dpi = s.shade_plot_dpi;
  p.plot_view = s.shade_plot_handle;
}

PageSetup page_setup_of(const PlotSettings& s) {
  PageSetup p;
  copy_head(p, s);
  take_plot_settings(p, s);
  return p;
}

PageSetup page_setup_of(const Layout& l) {
  PageSetup p;
  copy_head(p, l);
  take_plot_settings(p, l);
  // A layout made here (no pairs read) keeps the usual sheet defaults.
  if (!l.raw_plot_codes && l.flags == PlotLayoutFlags{}) p.plot_flags = 16 | 32 | 128 | 512;
  p.name = l.name;
  p.tab_order = static_cast<std::int16_t>(l.tab_order);
  p.layout_flags = l.layout_flags;
  p.limits_min = l.limits_min;
  p.limits_max = l.limits_max;
  p.insertion_base = l.insertion_base;
  p.extents_min = l.extents_min;
  p.extents_max = l.extents_max;
  p.elevation = l.elevation;
  p.ucs_origin = l.ucs_origin;
  p.ucs_x = l.ucs_x_axis;
  p.ucs_y = l.ucs_y_axis;
  p.ortho_type = l.ucs_ortho_type;
  p.block_record = l.block_record_handle;
  p.last_viewport = l.viewport_handle;
  p.named_ucs = l.ucs_handle;
  p.base_ucs = l.base_ucs_handle;
  return p;
}

double real_of(const std::string& text) { return io::dxf::parse_real(io::dxf::str_trim(text)).value_or(0.0); }
std::int16_t short_of(const std::string& text) {
  return static_cast<std::int16_t>(io::dxf::parse_decimal(io::dxf::str_trim(text), 16).value_or(0));
}
Handle handle_of(const std::string& text) {
  return io::dxf::parse_handle_text(io::dxf::str_trim(text)).value_or(kNoHandle);
}

// The pairs outside application groups (102 "{NAME" ... "}"), each with the subclass
// marker (100) it follows.
template <typename Fn>
void for_each_pair(const UnknownObject& u, Fn&& fn) {
  bool in_group = false;
  std::string subclass;
  for (const auto& [code, text] : *u.raw_dxf_codes) {
    if (code == 102) {
      const std::string_view t = io::dxf::str_trim(text);
      in_group = !t.empty() && t[0] == '{';
      continue;
    }
    if (in_group) continue;
    if (code == 100) {
      subclass = std::string(io::dxf::str_trim(text));
      continue;
    }
    fn(subclass, code, text);
  }
}

// A LAYOUT (or PLOTSETTINGS) object as a DXF read kept it: plot settings under
// AcDbPlotSettings, the sheet under AcDbLayout.
PageSetup page_setup_of(const UnknownObject& u) {
  PageSetup p;
  copy_head(p, u);
  bool owner_seen = false;
  for_each_pair(u, [&](const std::string& sub, std::int32_t code, const std::string& t) {
    if (sub == "AcDbLayout") {
      switch (code) {
        case 1: p.name = t; break;
        case 70: p.layout_flags = short_of(t); break;
        case 71: p.tab_order = short_of(t); break;
        case 10: p.limits_min.x = real_of(t); break;
        case 20: p.limits_min.y = real_of(t); break;
        case 11: p.limits_max.x = real_of(t); break;
        case 21: p.limits_max.y = real_of(t); break;
        case 12: p.insertion_base.x = real_of(t); break;
        case 22: p.insertion_base.y = real_of(t); break;
        case 32: p.insertion_base.z = real_of(t); break;
        case 14: p.extents_min.x = real_of(t); break;
        case 24: p.extents_min.y = real_of(t); break;
        case 34: p.extents_min.z = real_of(t); break;
        case 15: p.extents_max.x = real_of(t); break;
        case 25: p.extents_max.y = real_of(t); break;
        case 35: p.extents_max.z = real_of(t); break;
        case 146: p.elevation = real_of(t); break;
        case 13: p.ucs_origin.x = real_of(t); break;
        case 23: p.ucs_origin.y = real_of(t); break;
        case 33: p.ucs_origin.z = real_of(t); break;
        case 16: p.ucs_x.x = real_of(t); break;
        case 26: p.ucs_x.y = real_of(t); break;
        case 36: p.ucs_x.z = real_of(t); break;
        case 17: p.ucs_y.x = real_of(t); break;
        case 27: p.ucs_y.y = real_of(t); break;
        case 37: p.ucs_y.z = real_of(t); break;
        case 76: p.ortho_type = short_of(t); break;
        case 330: p.block_record = handle_of(t); break;
        case 331: p.last_viewport = handle_of(t); break;
        case 345: p.named_ucs = handle_of(t); break;
        case 346: p.base_ucs = handle_of(t); break;
        default: break;
      }
      return;
    }
    if (code == 330 && !owner_seen) {
      owner_seen = true;
      return;
    }
    switch (code) {
      case 1: p.page_setup_name = t; break;
      case 2: p.printer = t; break;
      case 4: p.paper_size = t; break;
      case 6: p.plot_view_name = t; break;
      case 7: p.style_sheet = t; break;
      case 40: case 41: case 42: case 43: p.margins[code - 40] = real_of(t); break;
      case 44: p.paper_width = real_of(t); break;
      case 45: p.paper_height = real_of(t); break;
      case 46: p.origin_x = real_of(t); break;
      case 47: p.origin_y = real_of(t); break;
      case 48: p.window[0] = real_of(t); break;
      case 49: p.window[1] = real_of(t); break;
      case 140: p.window[2] = real_of(t); break;
      case 141: p.window[3] = real_of(t); break;
      case 142: p.numerator = real_of(t); break;
      case 143: p.denominator = real_of(t); break;
      case 70: p.plot_flags = short_of(t); break;
      case 72: p.paper_units = short_of(t); break;
      case 73: p.rotation = short_of(t); break;
      case 74: p.plot_type = short_of(t); break;
      case 75: p.scale_type = short_of(t); break;
      case 76: p.shade_mode = short_of(t); break;
      case 77: p.shade_level = short_of(t); break;
      case 78: p.shade_dpi = short_of(t); break;
      case 147: p.scale_factor = real_of(t); break;
      case 148: p.image_origin_x = real_of(t); break;
      case 149: p.image_origin_y = real_of(t); break;
      case 333: p.plot_view = handle_of(t); break;
      default: break;
    }
  });
  return p;
}

// An MLINESTYLE object as a DXF read kept it (angles in degrees there).
MLineStyle mline_style_of(const UnknownObject& u) {
  MLineStyle s;
  s.handle = u.handle;
  s.owner_handle = u.owner_handle;
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    switch (code) {
      case 2: s.name = t; break;
      case 3: s.description = t; break;
      case 70: s.flags = short_of(t); break;
      case 62:
        if (s.elements.empty()) {
          s.fill_color = Color::from_aci(short_of(t));
        } else {
          s.elements.back().color = Color::from_aci(short_of(t));
        }
        break;
      case 51: s.start_angle = real_of(t) * kRadians; break;
      case 52: s.end_angle = real_of(t) * kRadians; break;
      case 49: s.elements.push_back({"", real_of(t), Color{}, std::nullopt}); break;
      case 6:
        if (!s.elements.empty()) s.elements.back().linetype = t;
        break;
      default: break;
    }
  });
  return s;
}

// --- objects kept as typed records or as the DXF pairs a read kept ---------------

// The pairs of a kept object from its first subclass marker on (the common part, with
// the owner's 330 and the reactor and extension-dictionary groups, comes before it)
// to its extended data.
template <typename Fn>
void for_each_body_pair(const UnknownObject& u, Fn&& fn) {
  bool body = false;
  for (const auto& [code, text] : *u.raw_dxf_codes) {
    if (code == 1001) break;
    if (code == 100) body = true;
    if (body) fn(code, text);
  }
}

// The extended data a DXF read left among a kept object's pairs (1001 and on).
ExtendedData extended_data_of_pairs(const UnknownObject& u) {
  using K = ExtendedDataKind;
  ExtendedData out;
  std::optional<std::size_t> point_at;  // the value whose y and z follow
  for (const auto& [code, raw] : *u.raw_dxf_codes) {
    const std::string t(io::dxf::str_trim(raw));
    if (code == 1001) {
      out.records.push_back({t, {}});
      continue;
    }
    if (out.records.empty() || code < 1000) continue;
    std::vector<ExtendedDataValue>& values = out.records.back().values;
    const double real = io::dxf::parse_real(t).value_or(0.0);
    const std::int64_t integer = io::dxf::parse_decimal(t, 64).value_or(0);
    if (code == 1000) values.push_back(ExtendedDataValue::string(K::String, raw));
    if (code == 1002) values.push_back(ExtendedDataValue::string(K::ControlString, t));
    if (code == 1003) values.push_back(ExtendedDataValue::string(K::LayerName, raw));
    if (code == 1004) {
      std::vector<std::uint8_t> bytes;
      io::dxf::append_hex_bytes(t, bytes);
      values.push_back(ExtendedDataValue::binary(std::move(bytes)));
    }
    if (code == 1005) values.push_back(ExtendedDataValue::of_handle(handle_of(t)));
    if (code >= 1010 && code <= 1013) {
      values.push_back(ExtendedDataValue::vector(static_cast<K>(static_cast<int>(K::Point3D) + code - 1010), {real, 0, 0}));
      point_at = values.size() - 1;
    }
    if (point_at && code >= 1020 && code <= 1023) values[*point_at].point.y = real;
    if (point_at && code >= 1030 && code <= 1033) values[*point_at].point.z = real;
    if (code >= 1040 && code <= 1042) {
      values.push_back(ExtendedDataValue::number(static_cast<K>(static_cast<int>(K::Real) + code - 1040), real));
    }
    if (code == 1070) values.push_back(ExtendedDataValue::int16(static_cast<std::int16_t>(integer)));
    if (code == 1071) values.push_back(ExtendedDataValue::int32(static_cast<std::int32_t>(integer)));
  }
  return out;
}

template <typename Record>
Record common_of(const UnknownObject& u) {
  Record r;
  r.handle = u.handle;
  r.owner_handle = u.owner_handle;
  r.reactors = u.reactors;
  r.xdictionary_handle = u.xdictionary_handle;
  return r;
}

std::int64_t integer_of(const std::string& text) {
  return io::dxf::parse_decimal(io::dxf::str_trim(text), 64).value_or(0);
}

// A sun kept as its DXF pairs (as our DWG reader keeps it).
// A table of typed values as the pairs a read kept: the flags, the column and row
// counts and the name, then each column's type and name and its cells, one a row. A
// value the pairs do not hold is read as zero, so the record keeps its shape; a column
// type outside 1..6 is taken as whole numbers.
static DataTable data_table_of(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code != 100) pairs.emplace_back(code, t);
  });
  std::size_t at = 0;
  auto take = [&](std::int32_t code) -> const std::string* {
    if (at < pairs.size() && pairs[at].first == code) return &pairs[at++].second;
    return nullptr;
  };
  auto integer = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? integer_of(*t) : 0;
  };
  auto real = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? real_of(*t) : 0.0;
  };
  auto text = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? *t : std::string();
  };
  DataTable table;
  table.flags = static_cast<std::uint16_t>(integer(70));
  const std::int64_t columns = std::max<std::int64_t>(0, integer(90)), rows = std::max<std::int64_t>(0, integer(91));
  table.row_count = static_cast<std::uint32_t>(rows);
  table.name = text(1);
  // Every cell takes at least one pair: counts beyond the pairs held are not trusted.
  const auto held = static_cast<std::int64_t>(pairs.size());
  for (std::int64_t c = 0; c < columns && c <= held; ++c) {
    DataTableColumn column;
    std::int64_t type = integer(92);
    if (type < 1 || type > 6) type = 1;
    column.value_type = static_cast<std::uint32_t>(type);
    column.name = text(2);
    for (std::int64_t i = 0; i < rows && i <= held; ++i) {
      DataTableCell cell;
      switch (type) {
        case 1: cell.integer = static_cast<std::uint32_t>(integer(93)); break;
        case 2: cell.real = real(40); break;
        case 3: cell.text = text(3); break;
        case 4:
          cell.point.x = real(10);
          cell.point.y = real(20);
          cell.point.z = real(30);
          break;
        default: {
          const std::string* t = take(type == 5 ? 331 : 360);
          cell.handle = t != nullptr ? handle_of(*t) : kNoHandle;
          break;
        }
      }
      column.cells.push_back(std::move(cell));
    }
    table.columns.push_back(std::move(column));
  }
  table.row_count = static_cast<std::uint32_t>(std::min<std::int64_t>(rows, held + 1));
  return table;
}

struct SunRecord {
  Handle handle = kNoHandle, owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  Sun sun;
};
SunRecord sun_of(const UnknownObject& u) {
  SunRecord r = common_of<SunRecord>(u);
  Sun& s = r.sun;
  std::optional<std::uint32_t> rgb;
  std::int16_t index = 256;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    switch (code) {
      case 90: s.class_version = static_cast<std::uint32_t>(integer_of(t)); break;
      case 290: s.is_on = integer_of(t) != 0; break;
      case 63: index = short_of(t); break;
      case 421: rgb = static_cast<std::uint32_t>(integer_of(t)); break;
      case 40: s.intensity = real_of(t); break;
      case 291: s.has_shadow = integer_of(t) != 0; break;
      case 91: s.julian_day = static_cast<std::uint32_t>(integer_of(t)); break;
      case 92: s.milliseconds = static_cast<std::uint32_t>(integer_of(t)); break;
      case 292: s.daylight_saving = integer_of(t) != 0; break;
      case 70: s.shadow_type = static_cast<std::uint32_t>(integer_of(t)); break;
      case 71: s.shadow_map_size = static_cast<std::uint16_t>(integer_of(t)); break;
      case 280: s.shadow_softness = static_cast<std::uint8_t>(integer_of(t)); break;
      default: break;
    }
  });
  s.color = rgb ? Color::rgb(static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                             static_cast<std::uint8_t>(*rgb))
                : Color::from_aci(index);
  return r;
}

// A field list as a read kept it: the fields under 330, the flag under 290.
FieldList field_list_of(const UnknownObject& u) {
  FieldList f = common_of<FieldList>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 330) f.fields.push_back(handle_of(t));
    if (code == 290) f.flag = short_of(t) != 0;
  });
  return f;
}

Group group_of(const UnknownObject& u) {
  Group g = common_of<Group>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 300) g.description = t;
    if (code == 70) g.unnamed = short_of(t) != 0;
    if (code == 71) g.selectable = short_of(t) != 0;
    if (code == 340) g.entities.push_back(handle_of(t));
  });
  return g;
}

DictionaryVariable dictionary_variable_of(const UnknownObject& u) {
  DictionaryVariable v = common_of<DictionaryVariable>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 280) v.schema = static_cast<std::uint8_t>(short_of(t));
    if (code == 1) v.value = t;
  });
  return v;
}

// A multileader style as a read kept it: each field under its group code (the
// first of each), the colours in their 32-bit record form.
MultiLeaderStyle mleader_style_of(const UnknownObject& u) {
  MultiLeaderStyle m = common_of<MultiLeaderStyle>(u);
  std::unordered_set<std::int32_t> seen;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (!seen.insert(code).second) return;
    const auto i32 = static_cast<std::int32_t>(integer_of(t));
    const auto h = handle_of(t);
    switch (code) {
      case 3: m.description = t; break;
      case 170: m.content_type = short_of(t); break;
      case 171: m.draw_multileader_order = short_of(t); break;
      case 172: m.draw_leader_order = short_of(t); break;
      case 90: m.max_leader_points = i32; break;
      case 40: m.first_segment_angle = real_of(t); break;
      case 41: m.second_segment_angle = real_of(t); break;
      case 173: m.leader_line_type = short_of(t); break;
      case 91: m.leader_line_color = i32; break;
      case 340: m.leader_linetype = h; break;
      case 92: m.leader_line_weight = i32; break;
      case 290: m.landing_enabled = short_of(t) != 0; break;
      case 42: m.landing_gap = real_of(t); break;
      case 291: m.dogleg_enabled = short_of(t) != 0; break;
      case 43: m.dogleg_length = real_of(t); break;
      case 341: m.arrowhead = h; break;
      case 44: m.arrowhead_size = real_of(t); break;
      case 300: m.default_text = t; break;
      case 342: m.text_style = h; break;
      case 174: m.text_left_attachment = short_of(t); break;
      case 178: m.text_right_attachment = short_of(t); break;
      case 175: m.text_angle_type = short_of(t); break;
      case 176: m.text_alignment_type = short_of(t); break;
      case 93: m.text_color = i32; break;
      case 45: m.text_height = real_of(t); break;
      case 292: m.frame_text = short_of(t) != 0; break;
      case 297: m.text_always_left = short_of(t) != 0; break;
      case 46: m.align_space = real_of(t); break;
      case 343: m.block_content = h; break;
      case 94: m.block_color = i32; break;
      case 47: m.block_scale_x = real_of(t); break;
      case 49: m.block_scale_y = real_of(t); break;
      case 140: m.block_scale_z = real_of(t); break;
      case 293: m.block_scale_enabled = short_of(t) != 0; break;
      case 141: m.block_rotation = real_of(t); break;
      case 294: m.block_rotation_enabled = short_of(t) != 0; break;
      case 177: m.block_connection_type = short_of(t); break;
      case 142: m.scale = real_of(t); break;
      case 295: m.overwrite_property = short_of(t) != 0; break;
      case 296: m.annotative = short_of(t) != 0; break;
      case 143: m.break_gap_size = real_of(t); break;
      case 271: m.text_attachment_direction = short_of(t); break;
      case 272: m.text_bottom_attachment = short_of(t); break;
      case 273: m.text_top_attachment = short_of(t); break;
      case 298: m.unknown_298 = short_of(t) != 0; break;
      default: break;
    }
  });
  return m;
}

ImageDefinition image_definition_of(const UnknownObject& u) {
  ImageDefinition d = common_of<ImageDefinition>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    switch (code) {
      case 90: d.class_version = static_cast<std::int32_t>(integer_of(t)); break;
      case 1: d.file_name = t; break;
      case 10: d.width_pixels = static_cast<std::uint32_t>(std::clamp(real_of(t), 0.0, 4294967295.0)); break;
      case 20: d.height_pixels = static_cast<std::uint32_t>(std::clamp(real_of(t), 0.0, 4294967295.0)); break;
      case 11: d.pixel_width = real_of(t); break;
      case 21: d.pixel_height = real_of(t); break;
      case 280: d.loaded = short_of(t) != 0; break;
      case 281: d.resolution_units = static_cast<std::uint8_t>(short_of(t)); break;
      default: break;
    }
  });
  return d;
}

RasterVariables raster_variables_of(const UnknownObject& u) {
  RasterVariables v = common_of<RasterVariables>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 90) v.class_version = static_cast<std::int32_t>(integer_of(t));
    if (code == 70) v.frame_display = short_of(t);
    if (code == 71) v.image_quality = short_of(t);
    if (code == 72) v.units = short_of(t);
  });
  return v;
}

WipeoutVariables wipeout_variables_of(const UnknownObject& u) {
  WipeoutVariables v = common_of<WipeoutVariables>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 70) v.frame_display = short_of(t);
  });
  return v;
}

UnderlayDefinition underlay_definition_of(const UnknownObject& u, const std::string& name) {
  UnderlayDefinition d = common_of<UnderlayDefinition>(u);
  d.kind = name == "DWFDEFINITION" ? UnderlayType::Dwf : name == "DGNDEFINITION" ? UnderlayType::Dgn : UnderlayType::Pdf;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 1) d.file = t;
    if (code == 2) d.name = t;
    if (code == 1000 && ascii_upper(std::string(io::dxf::str_trim(t))) == "NOLOAD") d.not_loaded = true;
  });
  return d;
}

SortEntitiesTable sort_table_of(const UnknownObject& u) {
  SortEntitiesTable s = common_of<SortEntitiesTable>(u);
  std::optional<Handle> entity;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 330) s.block_owner_handle = handle_of(t);
    if (code == 331) entity = handle_of(t);
    if (code == 5 && entity) {
      s.entries.emplace_back(*entity, handle_of(t));
      entity.reset();
    }
  });
  return s;
}

Scale scale_of(const UnknownObject& u) {
  Scale s = common_of<Scale>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 300) s.name = t;
    if (code == 140) s.paper_units = real_of(t);
    if (code == 141) s.drawing_units = real_of(t);
    if (code == 290) s.is_unit_scale = short_of(t) != 0;
  });
  return s;
}

DbColor db_color_of(const UnknownObject& u) {
  DbColor c = common_of<DbColor>(u);
  if (const auto r = book_color_record(CadObject(u), u.handle)) {
    c.color = r->color;
    c.book_name = r->book_name;
    c.color_name = r->color_name;
  }
  return c;
}

}  // namespace

// An extended record kept as the pairs a DWG read made of it: the cloning flag (the
// 280 after the subclass marker), then the values, a point's three pairs joined.
XRecord xrecord_of(const UnknownObject& u) {
  XRecord x = common_of<XRecord>(u);
  const auto& pairs = *u.raw_dxf_codes;
  std::size_t i = 0;
  while (i < pairs.size() && !(pairs[i].first == 100 && io::dxf::str_trim(pairs[i].second) == "AcDbXrecord")) ++i;
  if (i < pairs.size()) ++i;
  if (i < pairs.size() && pairs[i].first == 280) x.cloning_flag = short_of(pairs[i++].second);
  for (; i < pairs.size(); ++i) {
    XRecordValue v;
    v.code = static_cast<std::int16_t>(pairs[i].first);
    v.text = pairs[i].second;
    if (xvalue_kind(static_cast<std::uint16_t>(v.code)) == XValue::Point) {
      v.type = XRecordValue::Type::Point;
      v.point.x = real_of(pairs[i].second);
      if (i + 1 < pairs.size() && pairs[i + 1].first == v.code + 10) {
        v.point.y = real_of(pairs[++i].second);
        if (i + 1 < pairs.size() && pairs[i + 1].first == v.code + 20) v.point.z = real_of(pairs[++i].second);
      }
    }
    x.values.push_back(std::move(v));
  }
  return x;
}

namespace {

// A visual style as a read kept it, with the three fields the model record leaves to
// the file: the style type, the flags word and the internal flag.
struct VisualStyleRecord {
  VisualStyle style;
  std::int16_t type = 0;
  std::int16_t flags = 0;
  bool internal = false;
};

// The kind of each property of the value-typed form, in order: BL, BD, colour, B, T.
constexpr char kStylePropertyKinds[] = "LLLLRRCLLCCLLRLCRLLLCLLLFLRLFFFFFFFFFLRRLCLLCFLLLFLCRLTFRR";
// The group code of each entry of the 24-entry form, as a DXF read finds them.
constexpr std::int32_t kLegacyStyleCodes[24] = {40, 41, 63, 64, 65, 75, 42, 92, 66, 43, 76, 77,
                                                 78, 67, 79, 170, 171, 290, 174, 175, 93, 44, 173, 45};

// A colour pair: the index under its code and, when one follows, the true colour.
Color style_color_of(const std::vector<std::pair<std::int32_t, std::string>>& pairs, std::size_t& i) {
  Color c = Color::from_aci(short_of(pairs[i].second));
  if (i + 1 < pairs.size() && (pairs[i + 1].first == 420 || pairs[i + 1].first == 421)) {
    const auto v = static_cast<std::uint32_t>(integer_of(pairs[++i].second));
    c = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
  return c;
}

// Either form a read keeps: the value-typed one (each property followed by its flags
// word under 176) or the 24-entry one (each entry under a code of its own; entries
// that are missing keep their defaults).
VisualStyleRecord visual_style_of(const UnknownObject& u) {
  using K = PropertyValue::Kind;
  VisualStyleRecord out;
  VisualStyle& s = out.style;
  s.handle = u.handle;
  s.owner_handle = u.owner_handle;
  s.reactors = u.reactors;
  s.xdictionary_handle = u.xdictionary_handle;
  std::vector<std::pair<std::int32_t, std::string>> body;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) { body.emplace_back(code, t); });
  const bool typed = std::any_of(body.begin(), body.end(), [](const auto& p) { return p.first == 176; });
  std::size_t i = 0;
  auto next_value = [&](std::size_t& at) -> std::optional<PropertyValue> {
    const auto& [code, t] = body[at];
    if (code == 90) return PropertyValue::int32(static_cast<std::int32_t>(integer_of(t)));
    if (code == 40) return PropertyValue::of_double(real_of(t));
    if (code == 62) return PropertyValue::of_color(style_color_of(body, at));
    if (code == 290) return PropertyValue::of_bool(short_of(t) != 0);
    if (code == 1) return PropertyValue::of_text(t);
    return std::nullopt;
  };
  if (typed) {
    bool count_seen = false, type_seen = false;
    for (i = 0; i < body.size(); ++i) {
      const auto& [code, t] = body[i];
      if (code == 2 && !type_seen) s.description = t;
      if (code == 70 && !type_seen) {
        out.type = short_of(t);
        type_seen = true;
        continue;
      }
      if (code == 177) out.flags = short_of(t);
      if (code == 291) out.internal = short_of(t) != 0;
      if (code == 70 && type_seen && !count_seen) {
        count_seen = true;
        continue;
      }
      if (!count_seen) continue;
      if (code == 176 && !s.properties.empty()) {
        s.properties.back().operation = short_of(t);
        continue;
      }
      if (auto v = next_value(i)) s.properties.push_back({*v, 1});
    }
    s.fields_from_properties();
    return out;
  }
  std::vector<VisualStyleProperty> legacy = s.properties_24();
  std::array<bool, 24> taken{};
  for (i = 0; i < body.size(); ++i) {
    const auto& [code, t] = body[i];
    switch (code) {
      case 2: s.description = t; continue;
      case 70: out.type = short_of(t); continue;
      case 71: s.face_lighting_model = short_of(t); continue;
      case 72: s.face_lighting_quality = short_of(t); continue;
      case 73: s.face_color_mode = short_of(t); continue;
      case 90: s.face_modifiers = static_cast<std::int32_t>(integer_of(t)); continue;
      case 74: s.edge_style_model = short_of(t); continue;
      case 91: s.edge_style = static_cast<std::int32_t>(integer_of(t)); continue;
      case 291: out.internal = short_of(t) != 0; continue;
      default: break;
    }
    const std::int32_t wanted = code == 62 ? 63 : code;  // the face colour under either code
    const auto* at = std::find(std::begin(kLegacyStyleCodes), std::end(kLegacyStyleCodes), wanted);
    if (at == std::end(kLegacyStyleCodes)) continue;
    const auto k = static_cast<std::size_t>(at - std::begin(kLegacyStyleCodes));
    if (taken[k]) continue;
    taken[k] = true;
    PropertyValue& v = legacy[k].value;
    switch (v.kind) {
      case K::Int16: v.integer = short_of(t); break;
      case K::Int32: v.integer = static_cast<std::int32_t>(integer_of(t)); break;
      case K::Double: v.real = real_of(t); break;
      case K::Bool: v.boolean = short_of(t) != 0; break;
      case K::Color: v.color = style_color_of(body, i); break;
      case K::Text: v.text = t; break;
    }
  }
  s.properties = std::move(legacy);
  return out;
}

std::int32_t property_long(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  if (v.kind == K::Int16 || v.kind == K::Int32) return v.integer;
  if (v.kind == K::Bool) return v.boolean ? 1 : 0;
  if (v.kind == K::Double) return saturate_int32(std::trunc(v.real));
  return 0;
}

double property_double(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  if (v.kind == K::Double) return v.real;
  if (v.kind == K::Int16 || v.kind == K::Int32) return v.integer;
  if (v.kind == K::Bool) return v.boolean ? 1.0 : 0.0;
  return 0.0;
}

Color property_color(const PropertyValue& v) {
  return v.kind == PropertyValue::Kind::Color ? v.color : Color::by_layer();
}

// A material as a read kept it. Colours are a method, a factor and (method 1) a
// value; maps a blend factor, a source, a file name, projection, tiling, automatic
// transform and a 4 x 4 matrix.
struct MaterialColorPart {
  std::uint8_t method = 0;
  double factor = 1.0;
  std::int32_t value = 0;
};
struct MaterialMapPart {
  double blend = 1.0;
  std::uint8_t source = 1, projection = 1, tiling = 1, auto_transform = 1;
  std::string file;
  std::vector<double> matrix;  // as many of the 16 values as the pairs hold
  std::optional<MaterialProcedure> procedure;  // source 2
};
struct MaterialRecord : ObjectHead {
  std::string name, description;
  MaterialColorPart ambient, diffuse, specular;
  // Diffuse, specular, reflection, opacity, bump and refraction.
  MaterialMapPart maps[6];
  double gloss = 0.5, opacity = 1.0, refraction = 1.0, translucence = 0.0, self_illumination = 0.0, reflectivity = 0.0;
  std::optional<double> self_illumination_real;
  std::int32_t illumination_model = 0, channel_flags = 127, mode = 0;
};

// The pairs are walked in the record's order: the map a code belongs to follows from
// the codes of that map, and the codes a later part uses again (the specular method
// after the gloss, the advanced properties after the refraction map) by the part
// reached so far.
MaterialRecord material_of(const UnknownObject& u) {
  MaterialRecord m;
  copy_head(m, u);
  // Per map: blend, source, file, projection, tiling, automatic transform, matrix.
  static constexpr std::int32_t kMapCodes[6][7] = {{42, 72, 3, 73, 74, 75, 43},       {46, 77, 4, 78, 79, 170, 47},
                                                   {48, 171, 6, 172, 173, 174, 49},  {141, 175, 7, 176, 177, 178, 142},
                                                   {143, 179, 8, 270, 271, 272, 144}, {146, 273, 9, 274, 275, 276, 147}};
  int part = 0;  // 0 before the gloss, 1 before the refraction index, 2 before the advanced properties, 3 after
  // A procedural map's texture follows its matrix, from its 277 to the first pair of
  // another kind; its pairs are taken below, from the whole body.
  static const std::unordered_set<std::int32_t> kTextureCodes = {277, 278, 279, 280, 281, 460, 461, 465, 466, 95, 96,
                                                                 97,  98,  291, 271, 469, 62,  420, 430, 301, 300, 292};
  bool in_texture = false;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const auto byte = [&] { return static_cast<std::uint8_t>(short_of(t)); };
    if (code == 277 && part < 3) in_texture = true;
    if (in_texture) {
      if (kTextureCodes.count(code) != 0) return;
      in_texture = false;
    }
    if ((code >= 460 && code <= 467) || code == 290 || code == 293) part = 3;
    switch (code) {
      case 1: m.name = t; return;
      case 2: m.description = t; return;
      case 44: m.gloss = real_of(t); part = std::max(part, 1); return;
      case 140: m.opacity = real_of(t); return;
      case 145: m.refraction = real_of(t); part = std::max(part, 2); return;
      case 148: m.translucence = real_of(t); return;
      case 149: m.self_illumination_real = real_of(t); return;
      case 468: m.reflectivity = real_of(t); return;
      case 93: m.illumination_model = static_cast<std::int32_t>(integer_of(t)); return;
      case 94: m.channel_flags = static_cast<std::int32_t>(integer_of(t)); return;
      case 282: m.mode = short_of(t); return;
      default: break;
    }
    // The specular colour: before the gloss as a read writes it, after it (method under
    // 73) as the drawing program does.
    if (code == 76 || (code == 73 && part == 1)) m.specular.method = byte();
    if (code == 45) m.specular.factor = real_of(t);
    if (code == 92) m.specular.value = static_cast<std::int32_t>(integer_of(t));
    if (code == 76 || code == 45 || code == 92 || (code == 73 && part == 1)) return;
    if (part == 0) {
      if (code == 70) m.ambient.method = byte();
      if (code == 40) m.ambient.factor = real_of(t);
      if (code == 90) m.ambient.value = static_cast<std::int32_t>(integer_of(t));
      if (code == 71) m.diffuse.method = byte();
      if (code == 41) m.diffuse.factor = real_of(t);
      if (code == 91) m.diffuse.value = static_cast<std::int32_t>(integer_of(t));
    } else if (part >= 2 && code == 90) {
      m.self_illumination = static_cast<double>(integer_of(t));
    }
    if (part == 3) return;
    for (int k = 0; k < 6; ++k) {
      // The diffuse map before the gloss, the others after it; the refraction map after
      // the refraction index.
      if ((k == 0) != (part == 0) || (k == 5 && part < 2) || (k == 4 && part > 1)) continue;
      const std::int32_t* c = kMapCodes[k];
      MaterialMapPart& map = m.maps[k];
      if (code == c[0]) map.blend = real_of(t);
      else if (code == c[1]) map.source = byte();
      else if (code == c[2]) map.file = t;
      else if (code == c[3]) map.projection = byte();
      else if (code == c[4]) map.tiling = byte();
      else if (code == c[5]) map.auto_transform = byte();
      else if (code == c[6]) map.matrix.push_back(real_of(t));
      else continue;
      return;
    }
  });
  if (m.self_illumination_real) m.self_illumination = *m.self_illumination_real;
  // The procedural textures, as the DXF reading of the same pairs finds them.
  const Material typed = material_of_kept_pairs(u);
  const MaterialMap* typed_maps[6] = {&typed.diffuse_map, &typed.specular_map, &typed.reflection_map,
                                      &typed.opacity_map, &typed.bump_map,     &typed.refraction_map};
  for (int k = 0; k < 6; ++k) {
    if (m.maps[k].source == 2) m.maps[k].procedure = typed_maps[k]->procedure;
  }
  return m;
}

// The same from a material's own record (a DXF read gives one); the DWG record has
// no normal map or advanced values.
MaterialRecord material_of(const Material& t) {
  MaterialRecord m;
  copy_head(m, t);
  m.name = t.name;
  m.description = t.description;
  auto color = [](std::uint8_t method, double factor, const MaterialColorValue& v) {
    return MaterialColorPart{method, factor, static_cast<std::int32_t>(v.value)};
  };
  m.ambient = color(t.ambient_method, t.ambient_factor, t.ambient_value);
  m.diffuse = color(t.diffuse_method, t.diffuse_factor, t.diffuse_value);
  m.specular = color(t.specular_method, t.specular_factor, t.specular_value);
  const MaterialMap* maps[6] = {&t.diffuse_map, &t.specular_map, &t.reflection_map,
                                &t.opacity_map, &t.bump_map,     &t.refraction_map};
  for (int k = 0; k < 6; ++k) {
    const MaterialMap& from = *maps[k];
    m.maps[k] = {from.blend_factor, from.source,    from.projection, from.tiling, from.auto_transform,
                 from.file_name,    std::vector<double>(from.matrix.begin(), from.matrix.end()), from.procedure};
  }
  m.gloss = t.specular_gloss;
  m.opacity = t.opacity;
  m.refraction = t.refraction_index;
  m.translucence = t.translucence;
  m.self_illumination = t.self_illumination;
  m.reflectivity = t.reflectivity;
  m.illumination_model = t.illumination_model;
  m.channel_flags = t.channel_flags;
  m.mode = t.mode;
  return m;
}

// A block reference's clipping boundary as a read kept it. The two 3 x 4 matrices
// stand in the pairs row by row (12 reals each, after the front and back clips).
struct SpatialFilterRecord : ObjectHead {
  std::vector<Vector2> points;
  Vector3 normal{0, 0, 1}, origin{};
  std::int16_t display_boundary = 0;
  std::optional<double> front, back;
  double inverse_block[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  double clip[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

SpatialFilterRecord spatial_filter_of(const UnknownObject& u) {
  SpatialFilterRecord f;
  copy_head(f, u);
  bool front_on = false, back_on = false;
  std::vector<double> reals;  // the 40s: the front clip when it is on, then the matrices
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    switch (code) {
      case 10: f.points.push_back({real_of(t), 0}); break;
      case 20: if (!f.points.empty()) f.points.back().y = real_of(t); break;
      case 210: f.normal.x = real_of(t); break;
      case 220: f.normal.y = real_of(t); break;
      case 230: f.normal.z = real_of(t); break;
      case 11: f.origin.x = real_of(t); break;
      case 21: f.origin.y = real_of(t); break;
      case 31: f.origin.z = real_of(t); break;
      case 71: f.display_boundary = short_of(t) != 0 ? 1 : 0; break;
      case 72: front_on = short_of(t) != 0; break;
      case 73: back_on = short_of(t) != 0; break;
      case 41: if (back_on) f.back = real_of(t); break;
      case 40: reals.push_back(real_of(t)); break;
      default: break;
    }
  });
  std::size_t at = 0;
  if (front_on && at < reals.size()) f.front = reals[at++];
  for (double* m : {f.inverse_block, f.clip}) {
    if (reals.size() - at < 12) break;
    std::copy(reals.begin() + static_cast<std::ptrdiff_t>(at), reals.begin() + static_cast<std::ptrdiff_t>(at + 12), m);
    at += 12;
  }
  return f;
}

// A clipping boundary as a DXF read made it. The upper three rows of its matrices are
// the file's twelve 40 values in order.
SpatialFilterRecord spatial_filter_of(const SpatialFilter& s) {
  SpatialFilterRecord f;
  copy_head(f, s);
  f.points = s.boundary;
  f.normal = s.normal;
  f.origin = s.origin;
  f.display_boundary = s.display_boundary ? 1 : 0;
  f.front = s.front_clip;
  f.back = s.back_clip;
  const std::pair<const Matrix4*, double*> matrices[] = {{&s.inverse_block_transform, f.inverse_block},
                                                          {&s.clip_transform, f.clip}};
  for (const auto& [from, to] : matrices) std::copy(from->m.begin(), from->m.begin() + 12, to);
  return f;
}

// Geographic data as a read kept it: the coordinate system definition is the 303
// pieces joined with the 301 that ends them.
struct GeoDataRecord : ObjectHead {
  std::int32_t version = 2;
  Handle host_block = kNoHandle;
  std::int16_t coordinate_type = 0;
  Vector3 design{}, reference{}, up{0, 0, 1};
  double horizontal_scale = 1.0, vertical_scale = 1.0;
  std::int32_t horizontal_units = 0, vertical_units = 0;
  Vector2 north{0, 1};
  std::int32_t scale_estimation = 1;
  double user_scale = 1.0, sea_level_elevation = 0.0, projection_radius = 0.0;
  bool sea_level_correction = false;
  std::string definition, rss, observation_from, observation_to, observation_coverage;
  std::vector<std::pair<Vector2, Vector2>> mesh;
  std::vector<std::array<std::int32_t, 3>> faces;
};

GeoDataRecord geodata_of(const UnknownObject& u) {
  GeoDataRecord g;
  copy_head(g, u);
  std::string pieces;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const auto i32 = [&] { return static_cast<std::int32_t>(integer_of(t)); };
    switch (code) {
      case 90: g.version = i32(); break;
      case 330: g.host_block = handle_of(t); break;
      case 70: g.coordinate_type = short_of(t); break;
      case 10: g.design.x = real_of(t); break;
      case 20: g.design.y = real_of(t); break;
      case 30: g.design.z = real_of(t); break;
      case 11: g.reference.x = real_of(t); break;
      case 21: g.reference.y = real_of(t); break;
      case 31: g.reference.z = real_of(t); break;
      case 40: g.horizontal_scale = real_of(t); break;
      case 91: g.horizontal_units = i32(); break;
      case 41: g.vertical_scale = real_of(t); break;
      case 92: g.vertical_units = i32(); break;
      case 210: g.up.x = real_of(t); break;
      case 220: g.up.y = real_of(t); break;
      case 230: g.up.z = real_of(t); break;
      case 12: g.north.x = real_of(t); break;
      case 22: g.north.y = real_of(t); break;
      case 95: g.scale_estimation = i32(); break;
      case 141: g.user_scale = real_of(t); break;
      case 294: g.sea_level_correction = short_of(t) != 0; break;
      case 142: g.sea_level_elevation = real_of(t); break;
      case 143: g.projection_radius = real_of(t); break;
      case 303: pieces += t; break;
      case 301: g.definition = pieces + t; pieces.clear(); break;
      case 302: g.rss = t; break;
      case 305: g.observation_from = t; break;
      case 306: g.observation_to = t; break;
      case 307: g.observation_coverage = t; break;
      case 13: g.mesh.push_back({{real_of(t), 0}, {}}); break;
      case 23: if (!g.mesh.empty()) g.mesh.back().first.y = real_of(t); break;
      case 14: if (!g.mesh.empty()) g.mesh.back().second.x = real_of(t); break;
      case 24: if (!g.mesh.empty()) g.mesh.back().second.y = real_of(t); break;
      case 97: g.faces.push_back({i32(), 0, 0}); break;
      case 98: if (!g.faces.empty()) g.faces.back()[1] = i32(); break;
      case 99: if (!g.faces.empty()) g.faces.back()[2] = i32(); break;
      default: break;
    }
  });
  if (!pieces.empty()) g.definition = pieces + g.definition;
  return g;
}

// The same from the record a DXF read gives; the further block has no place in DWG.
GeoDataRecord geodata_of(const GeoData& t) {
  GeoDataRecord g;
  copy_head(g, t);
  g.version = t.version;
  g.host_block = t.host_block;
  g.coordinate_type = t.coordinate_type;
  g.design = t.design_point;
  g.reference = t.reference_point;
  g.up = t.up_direction;
  g.horizontal_scale = t.horizontal_unit_scale;
  g.vertical_scale = t.vertical_unit_scale;
  g.horizontal_units = t.horizontal_units;
  g.vertical_units = t.vertical_units;
  g.north = t.north_direction;
  g.scale_estimation = t.scale_estimation;
  g.user_scale = t.user_scale_factor;
  g.sea_level_elevation = t.sea_level_elevation;
  g.projection_radius = t.projection_radius;
  g.sea_level_correction = t.sea_level_correction;
  g.definition = t.coordinate_system;
  g.rss = t.geo_rss_tag;
  // The three texts after the tag go under 305, 306 and 307 in DXF, the codes the
  // record's last three texts were read from.
  g.observation_from = t.observation_to;
  g.observation_to = t.observation_coverage;
  g.observation_coverage = t.text307;
  for (const GeoMeshPoint& m : t.mesh_points) g.mesh.emplace_back(m.source, m.destination);
  g.faces = t.mesh_faces;
  return g;
}

// The document's objects of the written kinds keep their handles; one whose handle is
// already taken by a table record or an entity is left out (references to it would
// name the other record).
void ObjectsWriter::reserve_document_objects() {
  std::vector<Handle> handles;
  for (const auto& [h, o] : doc_.objects()) {
    if (h == kNoHandle) continue;
    const auto* u = o.get_if<UnknownObject>();
    if (u != nullptr && !u->raw_dxf_codes && u->stored_record) {
      if (const std::optional<std::string> refused = stored_record_refusal(*u, v_, doc_.classes)) {
        left_out(o, h, refused->c_str());
        if (used_.insert(h).second) left_out_objects_.insert(h);
      } else {
        handles.push_back(h);
      }
      continue;
    }
    if (const auto* st = o.get_if<StubObject>(); st != nullptr && st->kind == StubObjectKind::VbaProject && v_ < DwgVersion::AC1015) {
      left_out(o, h, "a VBA project has no record before R2000");
      if (used_.insert(h).second) left_out_objects_.insert(h);
      continue;
    }
    if (written_object_kind(o)) {
      handles.push_back(h);
      continue;
    }
    const std::optional<std::string> refused = block_object_refusal(o);
    left_out(o, h, refused ? refused->c_str()
                   : u != nullptr && !u->raw_dxf_codes ? "kept without its DXF pairs, which its DWG form is made from"
                                                       : "no DWG form of this kind is written");
    if (used_.insert(h).second) left_out_objects_.insert(h);
  }
  std::sort(handles.begin(), handles.end());
  for (Handle h : handles) {
    if (used_.insert(h).second) {
      doc_objects_.insert(h);
      const auto* u = doc_.object(h)->get_if<UnknownObject>();
      if (u != nullptr && u->raw_dxf_codes && doc_.extended_data.count(h) == 0) {
        ExtendedData x = extended_data_of_pairs(*u);
        if (!x.records.empty()) pair_xdata_[h] = std::move(x);
      }
    } else if (const CadObject* o = doc_.object(h)) {
      left_out(*o, h, "its handle belongs to a table record or an entity");
    }
  }
  if (v_ >= DwgVersion::AC1024) leave_out_round_trip_records(handles);
}

void ObjectsWriter::settle_stored_objects() {
  struct Stored {
    Handle handle;
    const UnknownObject* object;
    StoredRecordHead head;
  };
  std::vector<Stored> stored;
  for (Handle h : doc_objects_) {
    const CadObject* o = doc_.object(h);
    const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    // One the raw round trip copied already stays as it went out.
    if (u == nullptr || u->raw_dxf_codes || !u->stored_record || written_.count(h) != 0) continue;
    std::string failure;
    std::optional<StoredRecordHead> head = read_stored_record_head(*u->stored_record, failure);
    if (head) stored.push_back({h, u, std::move(*head)});
  }
  std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.handle < b.handle; });
  auto leave_out = [&](const Stored& s, const std::string& reason) {
    doc_objects_.erase(s.handle);
    left_out_objects_.insert(s.handle);
    left_out(*doc_.object(s.handle), s.handle, reason.c_str());
  };
  // The file's class numbers are given now, before any record names these records.
  for (std::size_t i = 0; i < doc_.entity_count(); ++i) {
    const Entity& e = doc_.entity_at(i);
    if (!stored_entity_written(e)) continue;
    const auto& u = *e.get_if<UnknownEntity>();
    const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
    const ClassDefinition& c = file_class(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "", true);
    const std::optional<RawRecord> raw = stored_record_of_entity(u);
    if (!raw || !retyped_stored_record(*raw, static_cast<std::uint16_t>(c.class_number))) {
      stored_entities_refused_[u.common.handle] =
          "its class number " + std::to_string(c.class_number) + " in the written file does not fit its stored record";
      continue;
    }
    // The references the entity's common data holds, as its record names them.
    const EntityCommon& ec = u.common;
    std::vector<Handle> named = ec.reactors;
    for (const std::optional<Handle>& h :
         {ec.xdictionary_handle, ec.layer_handle, ec.linetype_handle, ec.material_handle, ec.plotstyle_handle,
          ec.color_book_handle, ec.full_visual_style_handle, ec.face_visual_style_handle, ec.edge_visual_style_handle}) {
      if (h) named.push_back(*h);
    }
    for (Handle n : named) {
      if (n == kNoHandle || will_be_written(n)) continue;
      stored_entities_refused_[u.common.handle] =
          "its stored record names " + handle_hex(n) + ", which the written file does not hold";
      break;
    }
  }
  for (const Stored& s : stored) {
    const ClassDefinition* own = doc_.classes.get_by_name(s.object->dxf_name);
    const ClassDefinition& c = file_class(s.object->dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "");
    if (!retyped_stored_record(*s.object->stored_record, static_cast<std::uint16_t>(c.class_number))) {
      leave_out(s, "its class number " + std::to_string(c.class_number) + " in the written file does not fit its stored record");
    }
  }
  for (bool again = true; again;) {
    again = false;
    for (const Stored& s : stored) {
      if (doc_objects_.count(s.handle) == 0) continue;
      std::vector<Handle> named{s.head.owner};
      named.insert(named.end(), s.head.reactors.begin(), s.head.reactors.end());
      if (s.head.xdictionary) named.push_back(*s.head.xdictionary);
      named.insert(named.end(), s.head.references.begin(), s.head.references.end());
      for (Handle n : named) {
        if (n == kNoHandle || will_be_written(n)) continue;
        leave_out(s, "its stored record names " + handle_hex(n) + ", which the written file does not hold");
        again = true;
        break;
      }
    }
  }
}

bool ObjectsWriter::stored_entity_written(const Entity& e) const {
  const auto* u = e.get_if<UnknownEntity>();
  return u != nullptr && !u->raw_dxf_codes && stored_entities_refused_.count(u->common.handle) == 0 &&
         !stored_entity_refusal(*u, v_, doc_.classes);
}

bool ObjectsWriter::write_stored_entity(const UnknownEntity& u, Handle handle) {
  const std::optional<RawRecord> raw = stored_record_of_entity(u);
  if (!raw || handle != u.common.handle) return false;
  const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
  const std::uint16_t number = class_number(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "", true);
  std::optional<std::vector<std::uint8_t>> bytes = retyped_stored_record(*raw, number);
  if (!bytes) return false;
  RawRecord record = *raw;
  record.data = std::move(*bytes);
  write_raw_object(handle, record);
  return true;
}

void ObjectsWriter::write_stored_object(const UnknownObject& u) {
  const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
  const std::uint16_t number = class_number(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "");
  std::optional<std::vector<std::uint8_t>> bytes = retyped_stored_record(*u.stored_record, number);
  if (!bytes) return;  // settled before the objects were written
  RawRecord record = *u.stored_record;
  record.data = std::move(*bytes);
  write_raw_object(u.handle, record);
}

// From AC1024 on, the records older versions kept in a style's extension dictionary
// to carry what they could not hold ("ACAD_XREC_ROUNDTRIP" and the cell style map of
// a table style with cell styles, or the record of a visual style with the later
// property list) describe the style twice; they are left out, with a visual style's dictionary when nothing else is in
// it. Their handles stay held.
void ObjectsWriter::leave_out_round_trip_records(const std::vector<Handle>& handles) {
  auto leave_out = [&](Handle h) {
    if (doc_objects_.erase(h) != 0) left_out_objects_.insert(h);
  };
  for (Handle h : handles) {
    const CadObject* o = doc_.object(h);
    if (o == nullptr) continue;
    const char* prefix = nullptr;
    bool visual = false;
    if (const auto* t = o->get_if<TableStyle>(); t != nullptr && !t->cell_styles.empty()) {
      prefix = "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE";
    } else if (const auto* v = o->get_if<VisualStyle>(); v != nullptr && v->properties.size() >= 58) {
      prefix = "RTVS";
      visual = true;
    } else if (const auto* u = o->get_if<UnknownObject>();
               u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "VISUALSTYLE" &&
               visual_style_of(*u).style.properties.size() >= 58) {
      prefix = "RTVS";
      visual = true;
    }
    if (prefix == nullptr) continue;
    const std::optional<Handle> xdic = doc_.xdictionary_of(h);
    const CadObject* xo = xdic && doc_objects_.count(*xdic) != 0 ? doc_.object(*xdic) : nullptr;
    const Dictionary* d = xo != nullptr ? xo->get_if<Dictionary>() : nullptr;
    if (d == nullptr) continue;
    std::size_t left = 0;
    for (const auto& [name, target] : d->entries) {
      if (doc_objects_.count(target) == 0) continue;
      const CadObject* to = doc_.object(target);
      std::optional<XRecord> x;
      if (const auto* typed = to != nullptr ? to->get_if<XRecord>() : nullptr) x = *typed;
      if (const auto* u = to != nullptr ? to->get_if<UnknownObject>() : nullptr;
          u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "XRECORD") {
        x = xrecord_of(*u);
      }
      // A table style's cell style map holds the styles the record now holds itself.
      const auto* kept_map = to != nullptr ? to->get_if<UnknownObject>() : nullptr;
      const auto* map = to != nullptr ? to->get_if<Auxiliary>() : nullptr;
      if (!visual && name == kCellStyleMapEntry &&
          ((kept_map != nullptr && ascii_upper(kept_map->dxf_name) == "CELLSTYLEMAP") ||
           (map != nullptr && map->kind == AuxiliaryKind::CellStyleMap))) {
        leave_out(target);
        continue;
      }
      bool round_trip = name == "ACAD_XREC_ROUNDTRIP" && x.has_value();
      std::size_t marks = 0;
      for (const XRecordValue& value : round_trip ? x->values : std::vector<XRecordValue>{}) {
        if (value.code != 102) continue;
        ++marks;
        if (value.text.empty() && !visual) continue;
        if (value.text.rfind(prefix, 0) != 0) round_trip = false;
      }
      if (round_trip && marks > 0) {
        leave_out(target);
      } else {
        ++left;
      }
    }
    if (visual && left == 0) leave_out(*xdic);
  }
}

void ObjectsWriter::left_out(const CadObject& o, Handle h, const char* reason) {
  const std::string kind = written_object_kind_name(o);
  ++summary_.skipped_objects[kind];
  summary_.left_out.push_back({false, kind, h, reason});
}

void ObjectsWriter::object_header(Record& r, Handle owner, const std::vector<Handle>& reactors,
                                  std::optional<Handle> xdic, bool held_data, bool relative_owner) {
  std::vector<Handle> kept;
  for (Handle h : reactors) {
    if (will_be_written(h)) kept.push_back(h);
  }
  if (xdic && !will_be_written(*xdic)) xdic.reset();
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  if (!r2000()) r.data.write_bit(!xdic.has_value());
  if (v_ >= DwgVersion::AC1027) r.data.write_bit(held_data);  // data-storage binary data
  if (relative_owner && owner != kNoHandle) {
    r.handles.write_relative_handle(r.handle, owner);
  } else {
    r.handles.write_handle(4, owner);
  }
  for (Handle h : kept) r.handles.write_handle(4, h);
  if (r2000() || xdic) r.handles.write_handle(3, xdic.value_or(0));
}

// Breadth-first from the named-object dictionary: each dictionary queues its entries,
// which are written next; the objects no dictionary reached follow by handle.
void ObjectsWriter::write_document_objects() {
  auto drain = [&] {
    while (!pending_.empty()) {
      const Handle h = pending_.front();
      pending_.pop_front();
      if (doc_objects_.count(h) == 0 || written_.count(h) != 0) continue;
      if (const CadObject* o = doc_.object(h)) write_object(*o);
    }
  };
  if (doc_objects_.count(nod_) != 0) {
    if (const CadObject* o = doc_.object(nod_)) write_object(*o);
    for (const auto& [name, h] : nod_extra_) dictionary(h, nod_, {});
    drain();
  }
  std::vector<Handle> rest;
  for (Handle h : doc_objects_) {
    if (written_.count(h) == 0) rest.push_back(h);
  }
  std::sort(rest.begin(), rest.end());
  for (Handle h : rest) {
    if (written_.count(h) != 0) continue;
    if (const CadObject* o = doc_.object(h)) write_object(*o);
    drain();
  }
}

// The record from the pairs a DWG read keeps.
// A cell style map or table geometry from the pairs a read kept, by the DXF reader's
// rules; the head is the kept object's.
Auxiliary auxiliary_of(const UnknownObject& u, AuxiliaryKind kind) {
  Auxiliary a = io::dxf::auxiliary_of_pairs(kind, *u.raw_dxf_codes);
  a.handle = u.handle;
  a.owner_handle = u.owner_handle;
  a.reactors = u.reactors;
  a.xdictionary_handle = u.xdictionary_handle;
  return a;
}

DictionaryWithDefault dictionary_with_default_of(const UnknownObject& u) {
  DictionaryWithDefault d;
  d.handle = u.handle;
  d.owner_handle = u.owner_handle;
  d.reactors = u.reactors;
  d.xdictionary_handle = u.xdictionary_handle;
  std::optional<std::string> pending;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    if (code == 3) pending = t;
    if ((code == 350 || code == 360) && pending) {
      d.entries.emplace_back(*pending, handle_of(t));
      pending.reset();
    }
    if (code == 281) d.cloning = short_of(t);
    if (code == 280) d.hard_owner = short_of(t) != 0;
    if (code == 340) d.default_handle = handle_of(t);
  });
  return d;
}

void ObjectsWriter::write_object(const CadObject& object) {
  if (const std::optional<DynamicBlockObject> history = solid_history_object(object)) {
    write_solid_history_record(*history);
    return;
  }
  if (const std::optional<DynamicBlockObject> block = block_object_to_write(object)) {
    write_block_object_record(*block);
    return;
  }
  if (const auto* u = object.get_if<UnknownObject>()) {
    if (!u->raw_dxf_codes && u->stored_record) {
      write_stored_object(*u);
      return;
    }
    if (is_view_style_name(u->dxf_name)) {
      if (const std::optional<StubObject> style = view_style_of_pairs(*u)) write_view_style(*style);
      return;
    }
    if (!u->raw_dxf_codes || !written_unknown_name(u->dxf_name)) return;
    const std::string name = ascii_upper(u->dxf_name);
    if (is_action_body_record(name)) {
      write_action_body(*u, name);
      return;
    }
    if (name == "SUN") write_sun(sun_of(*u));
    if (name == "LAYOUT" || name == "PLOTSETTINGS") write_layout(page_setup_of(*u), name == "LAYOUT");
    if (name == "ACDBDICTIONARYWDFLT") write_dictionary_with_default(dictionary_with_default_of(*u));
    if (name == "DICTIONARYVAR") write_dictionary_variable(dictionary_variable_of(*u));
    if (name == "MLEADERSTYLE") write_mleader_style(mleader_style_of(*u));
    if (name == "MLINESTYLE") write_mline_style(mline_style_of(*u));
    if (name == "GROUP") write_group(group_of(*u));
    if (name == "ACDBPLACEHOLDER") write_placeholder(common_of<PlaceHolder>(*u));
    if (name == "XRECORD") write_xrecord(xrecord_of(*u));
    if (name == "IMAGEDEF") write_image_definition(image_definition_of(*u));
    if (name == "IMAGEDEF_REACTOR") write_image_reactor(common_of<ImageDefinitionReactor>(*u));
    if (name == "RASTERVARIABLES") write_raster_variables(raster_variables_of(*u));
    if (name == "WIPEOUTVARIABLES") write_wipeout_variables(wipeout_variables_of(*u));
    if (name == "PDFDEFINITION" || name == "DWFDEFINITION" || name == "DGNDEFINITION") {
      write_underlay_definition(underlay_definition_of(*u, name));
    }
    if (name == "SORTENTSTABLE") write_sort_table(sort_table_of(*u));
    if (name == "SCALE") write_scale(scale_of(*u));
    if (name == "DBCOLOR") write_db_color(db_color_of(*u));
    if (name == "VISUALSTYLE") write_visual_style(visual_style_of(*u));
    if (name == "MATERIAL") write_material(material_of(*u));
    if (name == "SPATIAL_FILTER") write_spatial_filter(spatial_filter_of(*u));
    if (name == "GEODATA") write_geodata(geodata_of(*u));
    if (name == "ACAD_PROXY_OBJECT") write_proxy_object(*u);
    if (name == "DIMASSOC") write_dim_assoc(*u);
    if (name == "CELLSTYLEMAP") write_cell_style_map(auxiliary_of(*u, AuxiliaryKind::CellStyleMap));
    if (name == "FIELDLIST") write_field_list(field_list_of(*u));
    if (name == "TABLEGEOMETRY") write_table_geometry(auxiliary_of(*u, AuxiliaryKind::TableGeometry));
    if (name == "TABLECONTENT") write_table_content_object(*u);
    if (name == "ACDBDATATABLE" || name == "DATATABLE") {
      ObjectHead head;
      copy_head(head, *u);
      write_data_table(head, data_table_of(*u));
    }
    if (name == "ASSOCDIMDEPENDENCYBODY") write_associative(*u, "ACDB" + name);
    if (name.rfind("ACDBASSOC", 0) == 0 || name == "ACDBPERSSUBENTMANAGER") write_associative(*u, name);
    return;
  }
  if (const auto* l = object.get_if<LsObject>()) {
    write_ls_object(*l);
    return;
  }
  if (const auto* p = object.get_if<ProxyObject>()) {
    write_proxy_object(*p);
    return;
  }
  if (const auto* rc = object.get_if<RegisteredClassObject>()) {
    write_proxy_object(as_proxy_object(*rc));
    return;
  }
  if (const auto* c = object.get_if<ContextData>()) {
    if (context_data_written(*c)) write_context_data(*c);
    return;
  }
  if (const auto* st = object.get_if<StubObject>()) {
    if (const auto* sun = std::get_if<Sun>(&st->data)) {
      write_sun({st->handle, st->owner_handle, st->reactors, st->xdictionary_handle, *sun});
    }
    if (std::holds_alternative<DetailViewStyle>(st->data) || std::holds_alternative<SectionViewStyle>(st->data)) {
      write_view_style(*st);
    }
    if (const std::string_view cpp = point_cloud_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      write_point_cloud_record_body(r.data, *st);
      finish(r);
    }
    if (const std::string_view cpp = class_data_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle, false,
                    st->kind == StubObjectKind::ViewRep);
      write_class_data_record_body(r.data, r.handles, *st, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
      finish(r);
    }
    if (const std::string_view cpp = render_section_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      write_render_section_record_body(r.data, r.handles, v_, *st,
                                       [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
      finish(r);
    }
    if (is_project_storage_record(*st)) write_project_storage_object(*st);
    if (const auto* table = std::get_if<DataTable>(&st->data)) {
      ObjectHead head;
      copy_head(head, *st);
      write_data_table(head, *table);
    }
    if (const auto* m = std::get_if<PersSubentManager>(&st->data)) {
      // Every field a long: the longs of the pairs a read kept, as they stand (a list
      // the record ends before has no count there); else the version, the four
      // values and the two counted lists.
      Record r = begin(class_number("ACDBPERSSUBENTMANAGER", "AcDbPersSubentManager"), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      if (st->raw_dxf_codes) {
        bool body = false;
        for (const auto& [code, t] : *st->raw_dxf_codes) {
          if (code == 1001) break;
          body = body || code == 100;
          if (body && code == 90) r.data.write_bit_long(static_cast<std::int32_t>(integer_of(t)));
        }
      } else {
        r.data.write_bit_long(static_cast<std::int32_t>(m->class_version));
        for (std::uint32_t v : m->values) r.data.write_bit_long(static_cast<std::int32_t>(v));
        for (const std::vector<std::uint32_t>* list : {&m->steps, &m->sub_entity_ids}) {
          r.data.write_bit_long(static_cast<std::int32_t>(list->size()));
          for (std::uint32_t v : *list) r.data.write_bit_long(static_cast<std::int32_t>(v));
        }
      }
      finish(r);
    }
    return;
  }
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Dictionary>) write_dictionary(r);
        if constexpr (std::is_same_v<T, Layout>) write_layout(page_setup_of(r), true);
        if constexpr (std::is_same_v<T, PlotSettings>) write_layout(page_setup_of(r), false);
        if constexpr (std::is_same_v<T, MLineStyle>) write_mline_style(r);
        if constexpr (std::is_same_v<T, Group>) write_group(r);
        if constexpr (std::is_same_v<T, PlaceHolder>) write_placeholder(r);
        if constexpr (std::is_same_v<T, DictionaryVariable>) write_dictionary_variable(r);
        if constexpr (std::is_same_v<T, MultiLeaderStyle>) write_mleader_style(r);
        if constexpr (std::is_same_v<T, TableStyle>) write_table_style(r);
        if constexpr (std::is_same_v<T, XRecord>) write_xrecord(r);
        if constexpr (std::is_same_v<T, ImageDefinition>) write_image_definition(r);
        if constexpr (std::is_same_v<T, ImageDefinitionReactor>) write_image_reactor(r);
        if constexpr (std::is_same_v<T, RasterVariables>) write_raster_variables(r);
        if constexpr (std::is_same_v<T, WipeoutVariables>) write_wipeout_variables(r);
        if constexpr (std::is_same_v<T, UnderlayDefinition>) write_underlay_definition(r);
        if constexpr (std::is_same_v<T, SortEntitiesTable>) write_sort_table(r);
        if constexpr (std::is_same_v<T, Scale>) write_scale(r);
        if constexpr (std::is_same_v<T, DbColor>) write_db_color(r);
        if constexpr (std::is_same_v<T, SpatialFilter>) write_spatial_filter(spatial_filter_of(r));
        if constexpr (std::is_same_v<T, VisualStyle>) write_visual_style({r, r.style_type, r.internal_flags, r.internal_only});
        if constexpr (std::is_same_v<T, Material>) write_material(material_of(r));
        if constexpr (std::is_same_v<T, GeoData>) write_geodata(geodata_of(r));
        if constexpr (std::is_same_v<T, DictionaryWithDefault>) write_dictionary_with_default(r);
        if constexpr (std::is_same_v<T, FieldList>) write_field_list(r);
        if constexpr (std::is_same_v<T, Auxiliary>) {
          if (r.kind == AuxiliaryKind::CellStyleMap) write_cell_style_map(r);
          if (r.kind == AuxiliaryKind::TableGeometry) write_table_geometry(r);
        }
        if constexpr (std::is_same_v<T, Field>) write_field(r);
      },
      object.value());
}

void ObjectsWriter::write_dictionary(const Dictionary& d) {
  // Only entries whose object is written: the count always matches what follows.
  std::vector<std::pair<std::string, Handle>> kept;
  for (const auto& entry : d.entries) {
    if (will_be_written(entry.second)) kept.push_back(entry);
  }
  if (d.handle == nod_) kept.insert(kept.end(), nod_extra_.begin(), nod_extra_.end());
  Record r = begin(kDictionary, d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  if (v_ == DwgVersion::AC1014) r.data.write_byte(0);
  if (v_ >= DwgVersion::AC1015) {
    r.data.write_bit_short(static_cast<std::int16_t>(d.cloning_flag));
    r.data.write_byte(d.hard_owner_flag);
  }
  for (const auto& [name, h] : kept) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  finish(r);
  for (const auto& entry : kept) pending_.push_back(entry.second);
}

void ObjectsWriter::write_layout(const PageSetup& l, bool sheet) {
  Record r = begin(sheet ? kLayoutObject : class_number("PLOTSETTINGS", "AcDbPlotSettings"), l.handle);
  object_header(r, l.owner, l.reactors, l.xdictionary);
  BitWriter& d = r.data;
  d.write_text(l.page_setup_name);
  d.write_text(l.printer);
  d.write_bit_short(static_cast<std::int16_t>(l.plot_flags | (sheet && l.name == "Model" ? 1024 : 0)));
  for (double m : l.margins) d.write_bit_double(m);
  d.write_bit_double(l.paper_width);
  d.write_bit_double(l.paper_height);
  d.write_text(l.paper_size);
  d.write_bit_double(l.origin_x);
  d.write_bit_double(l.origin_y);
  d.write_bit_short(l.paper_units);
  d.write_bit_short(l.rotation);
  d.write_bit_short(l.plot_type);
  for (double w : l.window) d.write_bit_double(w);
  if (v_ <= DwgVersion::AC1015) d.write_text(l.plot_view_name);
  d.write_bit_double(l.numerator);
  d.write_bit_double(l.denominator);
  d.write_text(l.style_sheet);
  d.write_bit_short(l.scale_type);
  d.write_bit_double(l.scale_factor);
  d.write_bit_double(l.image_origin_x);
  d.write_bit_double(l.image_origin_y);
  if (v_ >= DwgVersion::AC1018) {
    d.write_bit_short(l.shade_mode);
    d.write_bit_short(l.shade_level);
    d.write_bit_short(l.shade_dpi);
    Handle view = will_be_written(l.plot_view) ? l.plot_view : kNoHandle;
    if (view == kNoHandle && !l.plot_view_name.empty()) {
      if (const ViewRecord* rec = doc_.views.get(l.plot_view_name)) view = will_be_written(rec->handle) ? rec->handle : 0;
    }
    r.handles.write_handle(5, view);
  }
  if (v_ >= DwgVersion::AC1021) r.handles.write_handle(4, 0);  // visual style: none written
  if (!sheet) {
    finish(r);
    return;
  }
  d.write_text(l.name);
  d.write_bit_short(l.tab_order);
  d.write_bit_short(l.layout_flags);
  d.write_3bit_double(l.ucs_origin);
  d.write_2raw_double(l.limits_min);
  d.write_2raw_double(l.limits_max);
  d.write_3bit_double(l.insertion_base);
  d.write_3bit_double(l.ucs_x);
  d.write_3bit_double(l.ucs_y);
  d.write_bit_double(l.elevation);
  d.write_bit_short(l.ortho_type);
  d.write_3bit_double(l.extents_min);
  d.write_3bit_double(l.extents_max);
  // Viewport entities are not listed: the writer keeps no list of a sheet's viewports.
  if (v_ >= DwgVersion::AC1018) d.write_bit_long(0);
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  r.handles.write_handle(4, kept(l.block_record));
  r.handles.write_handle(4, kept(l.last_viewport));
  r.handles.write_handle(5, kept(l.base_ucs));
  r.handles.write_handle(5, kept(l.named_ucs));
  finish(r);
}

std::uint16_t ObjectsWriter::class_number(const std::string& dxf_name, const char* cpp_name, bool entity) {
  if (EntityChunkResult* chunk = tl_chunk) {
    for (std::size_t i = 0; i < classes_.size(); ++i) {
      if (classes_[i].dxf_name != dxf_name) continue;
      ++chunk->class_counts[i];
      return static_cast<std::uint16_t>(classes_[i].class_number);
    }
    chunk->needs_calling_thread = true;
    return 0;
  }
  ClassDefinition& c = file_class(dxf_name, cpp_name, entity);
  ++c.instance_count;
  return static_cast<std::uint16_t>(c.class_number);
}

// The file's class of that name, added (with no instances yet) when it is new: the
// drawing's own row gives the names and flags; the number is the file's, and so is
// whether its records are entities.
ClassDefinition& ObjectsWriter::file_class(const std::string& dxf_name, const char* cpp_name, bool entity) {
  for (ClassDefinition& c : classes_) {
    if (c.dxf_name == dxf_name) return c;
  }
  if (EntityChunkResult* chunk = tl_chunk) {
    // A new class is numbered on the calling thread only.
    chunk->needs_calling_thread = true;
    thread_local ClassDefinition scratch;
    scratch = ClassDefinition{};
    return scratch;
  }
  const ClassDefinition* own = doc_.classes.get_by_name(dxf_name);
  ClassDefinition c = own != nullptr ? *own : classes::standard_class(dxf_name, cpp_name);
  c.class_number = static_cast<std::int16_t>(500 + classes_.size());
  c.item_class_id = entity ? kEntityClassId : kObjectClassId;
  c.instance_count = 0;
  classes_.push_back(std::move(c));
  return classes_.back();
}

void ObjectsWriter::keep_unused_classes() {
  // Up to AC1024, a drawing of another version keeps only the standard classes unused.
  const bool standard_only = v_ <= DwgVersion::AC1024 && doc_.source_version != v_;
  for (const ClassDefinition& own : doc_.classes) {
    if (own.dxf_name.empty()) continue;
    if (standard_only && !is_standard_class_name(own.dxf_name)) continue;
    ClassDefinition& c = file_class(own.dxf_name, own.cpp_class_name.c_str(), own.item_class_id == kEntityClassId);
    if (c.instance_count == 0) c.item_class_id = own.item_class_id;
  }
}

void ObjectsWriter::write_dictionary_with_default(const DictionaryWithDefault& d) {
  // A null entry stays; one naming an object that is not written drops out.
  std::vector<std::pair<std::string, Handle>> kept;
  for (const auto& entry : d.entries) {
    if (entry.second == kNoHandle || will_be_written(entry.second)) kept.push_back(entry);
  }
  Record r = begin(class_number("ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  r.data.write_bit_short(d.cloning);
  r.data.write_byte(d.hard_owner ? 1 : 0);
  for (const auto& [name, h] : kept) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  r.handles.write_handle(5, will_be_written(d.default_handle) ? d.default_handle : kNoHandle);
  finish(r);
  for (const auto& entry : kept) {
    if (entry.second != kNoHandle) pending_.push_back(entry.second);
  }
}

void ObjectsWriter::write_group(const Group& g) {
  // Members that are not written would be dangling references: they drop out.
  std::vector<Handle> entities;
  for (Handle h : g.entities) {
    if (will_be_written(h)) entities.push_back(h);
  }
  Record r = begin(kGroup, g.handle);
  object_header(r, g.owner_handle, g.reactors, g.xdictionary_handle);
  r.data.write_text(g.description);
  r.data.write_bit_short(g.unnamed ? 1 : 0);
  r.data.write_bit_short(g.selectable ? 1 : 0);
  r.data.write_bit_long(static_cast<std::int32_t>(entities.size()));
  for (Handle h : entities) r.handles.write_handle(5, h);
  finish(r);
}

// The list of a drawing's fields: their count, the flag, and each field the file
// holds (the others are left out of the list). The record carries no reactors and no
// extension dictionary.
// The streams of a record that holds table values, with the file's references and
// text styles.
TableRecordStreams ObjectsWriter::table_streams(Record& r) {
  return {r.data, r.handles, [this](std::optional<Handle> h) { return h && will_be_written(*h) ? *h : kNoHandle; },
          [this](std::optional<Handle> h, const std::string& name) -> Handle {
            if (h && will_be_written(*h)) return *h;
            if (name.empty()) return kNoHandle;
            auto it = styles_.find(ascii_upper(current_name(renamed_styles_, name)));
            return it != styles_.end() ? it->second : kNoHandle;
          }};
}

// A table content kept as its pairs: read back from them and written as the table
// content of a table. The layout of the values in the pairs (with their closing
// markers from AC1021) tells the version they were made for.
void ObjectsWriter::write_table_content_object(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> body;
  bool wide = false;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    body.emplace_back(code, t);
    wide = wide || (code == 304 && io::dxf::str_trim(t) == "ACVALUE_END");
  });
  Table t;
  take_table_content(t, table_content_of_pairs(body, wide ? DwgVersion::AC1021 : DwgVersion::AC1018));
  Record r = begin(class_number("TABLECONTENT", "AcDbTableContent"), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  TableRecordStreams streams = table_streams(r);
  write_table_content(streams, t);
  finish(r);
}

// A field: its code and evaluation state (the format text up to AC1018, the value's
// own format when the field has none), its value and keyed values, then its child
// fields and the objects it names. The record carries no reactors and no extension
// dictionary.
void ObjectsWriter::write_field(const Field& f) {
  Record r = begin(class_number("FIELD", "AcDbField"), f.handle);
  object_header(r, f.owner_handle, {}, std::nullopt);
  BitWriter& d = r.data;
  d.write_text(f.evaluator_id);
  d.write_text(f.field_code);
  d.write_bit_long(static_cast<std::int32_t>(f.child_handles.size()));
  d.write_bit_long(static_cast<std::int32_t>(f.object_handles.size()));
  if (v_ <= DwgVersion::AC1018) d.write_text(f.format.empty() ? f.value.format : f.format);
  d.write_bit_long(f.evaluation_option_flags);
  d.write_bit_long(f.filing_option_flags);
  d.write_bit_long(f.field_state_flags);
  d.write_bit_long(f.evaluation_status);
  d.write_bit_long(f.evaluation_error_code);
  d.write_text(f.evaluation_error_message);
  TableRecordStreams streams = table_streams(r);
  const bool keep_general = v_ >= DwgVersion::AC1021;
  // From AC1021 the record has no format text of its own: a value without a format
  // carries the field's, so that it is not lost.
  if (keep_general && f.value.format.empty() && !f.format.empty()) {
    CellValue value = f.value;
    value.format = f.format;
    write_cell_value(streams, value, keep_general);
  } else {
    write_cell_value(streams, f.value, keep_general);
  }
  d.write_text(f.value_string);
  d.write_bit_long(f.value_string_length);
  d.write_bit_long(static_cast<std::int32_t>(f.data.size()));
  for (const auto& [key, value] : f.data) {
    d.write_text(key);
    write_cell_value(streams, value, keep_general);
  }
  for (Handle h : f.child_handles) r.handles.write_handle(3, will_be_written(h) ? h : kNoHandle);
  for (Handle h : f.object_handles) r.handles.write_handle(5, will_be_written(h) ? h : kNoHandle);
  finish(r);
}

void ObjectsWriter::write_field_list(const FieldList& f) {
  Record r = begin(class_number("FIELDLIST", "AcDbFieldList"), f.handle);
  object_header(r, f.owner_handle, {}, std::nullopt);
  std::vector<Handle> held;
  for (Handle h : f.fields) {
    if (will_be_written(h)) held.push_back(h);
  }
  r.data.write_bit_long(static_cast<std::int32_t>(held.size()));
  r.data.write_bit(f.flag);
  for (Handle h : held) r.handles.write_handle(4, h);
  finish(r);
}

// A table's cell geometry: the row and column counts, then per cell its flag, widths
// with gap, reference and content geometries. The cell and geometry counts written are
// those the record holds, whatever counts the file it came from stated.
void ObjectsWriter::write_table_geometry(const Auxiliary& a) {
  const auto* g = std::get_if<TableGeometryData>(&a.data);
  if (g == nullptr) return;
  Record r = begin(class_number("TABLEGEOMETRY", "AcDbTableGeometry"), a.handle);
  object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle);
  BitWriter& d = r.data;
  d.write_bit_long(g->row_count);
  d.write_bit_long(g->column_count);
  d.write_bit_long(static_cast<std::int32_t>(g->cells.size()));
  for (const TableGeometryCell& c : g->cells) {
    d.write_bit_long(c.flags);
    d.write_bit_double(c.width);
    d.write_bit_double(c.height);
    r.handles.write_handle(4, will_be_written(c.geometry_handle) ? c.geometry_handle : kNoHandle);
    d.write_bit_long(static_cast<std::int32_t>(c.contents.size()));
    for (const CellContentGeometry& k : c.contents) {
      d.write_3bit_double(k.distance_to_top_left);
      d.write_3bit_double(k.distance_to_center);
      for (double x : {k.width, k.height, k.outer_width, k.outer_height}) d.write_bit_double(x);
      d.write_bit_long(k.flags);
    }
  }
  finish(r);
}

void ObjectsWriter::write_placeholder(const PlaceHolder& p) {
  Record r = begin(kPlaceholder, p.handle);
  object_header(r, p.owner_handle, p.reactors, p.xdictionary_handle);
  finish(r);
}

void ObjectsWriter::write_dictionary_variable(const DictionaryVariable& v) {
  Record r = begin(class_number("DICTIONARYVAR", "AcDbDictionaryVar"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_byte(v.schema);
  r.data.write_text(v.value);
  finish(r);
}

// Table styles carry their colours in the AC1018 form in every version.
static void write_style_color(BitWriter& d, const Color& c) {
  d.write_bit_short(0);
  d.write_bit_long(static_cast<std::int32_t>(color_value(c)));
  d.write_byte(0);
}

// The text style a converted row names: its own when the document holds it, else the
// one of its name, else "Standard", else the first style with a handle.
Handle ObjectsWriter::row_text_style(const TableRowStyle& row) const {
  if (row.text_style_handle && *row.text_style_handle != kNoHandle) {
    for (const auto& e : doc_.text_styles)
      if (e.record.handle == *row.text_style_handle) return e.record.handle;
  }
  if (const auto* named = doc_.text_styles.get(row.text_style_name); named != nullptr && named->handle != kNoHandle)
    return named->handle;
  if (standard_style_ != kNoHandle) return standard_style_;
  for (const auto& e : doc_.text_styles)
    if (e.record.handle != kNoHandle) return e.record.handle;
  return kNoHandle;
}

void ObjectsWriter::write_legacy_row_style(Record& r, const TableRowStyle& row) {
  BitWriter& d = r.data;
  r.handles.write_handle(5, row.text_style_handle && will_be_written(*row.text_style_handle) ? *row.text_style_handle
                                                                                               : row_text_style(row));
  d.write_bit_double(row.text_height);
  d.write_bit_short(row.alignment);
  write_style_color(d, row.text_color);
  write_style_color(d, row.fill_color);
  d.write_bit(row.fill_enabled);
  for (const TableBorderStyle& b : row.borders) {
    d.write_bit_short(b.line_weight.to_code());
    d.write_bit(!b.invisible);
    write_style_color(d, b.color);
  }
  if (v_ == DwgVersion::AC1021) {
    d.write_bit_long(row.data_type);
    d.write_bit_long(row.unit_type);
    d.write_text(row.format_string);
  }
}

void ObjectsWriter::write_cell_style(Record& r, const TableStyleCellStyle& s) {
  BitWriter& d = r.data;
  d.write_bit_long(s.style_type);
  d.write_bit_short(s.data_flags);
  if (s.data_flags != 0) {
    const TableStyleContentFormat& f = s.content_format;
    d.write_bit_long(s.property_override_flags);
    d.write_bit_long(s.merge_flags);
    write_style_color(d, s.background_color);
    d.write_bit_long(s.content_layout_flags);
    d.write_bit_long(f.property_override_flags);
    d.write_bit_long(f.property_flags);
    d.write_bit_long(f.value_data_type);
    d.write_bit_long(f.value_unit_type);
    d.write_text(f.value_format);
    d.write_bit_double(f.rotation);
    d.write_bit_double(f.block_scale);
    d.write_bit_long(f.alignment);
    write_style_color(d, f.content_color);
    r.handles.write_handle(5, f.text_style_handle);
    d.write_bit_double(f.text_height);
    d.write_bit_short(s.margin_override_flags);
    if (s.margin_override_flags != 0) {
      for (double m : {s.vertical_margin, s.horizontal_margin, s.bottom_margin, s.right_margin,
                       s.margin_horizontal_spacing, s.margin_vertical_spacing})
        d.write_bit_double(m);
    }
    const std::size_t borders = std::min<std::size_t>(s.borders.size(), 6);
    d.write_bit_long(static_cast<std::int32_t>(borders));
    for (std::size_t i = 0; i < borders; ++i) {
      const TableStyleBorder& b = s.borders[i];
      d.write_bit_long(b.edge_flags);
      // Only a border of one of the six edges carries its properties.
      const auto edge = static_cast<std::uint32_t>(b.edge_flags);
      if (edge == 0 || edge > 32 || (edge & (edge - 1)) != 0) continue;
      d.write_bit_long(b.property_override_flags);
      d.write_bit_long(b.border_type);
      write_style_color(d, b.color);
      d.write_bit_long(b.line_weight.to_code());
      r.handles.write_handle(5, will_be_written(b.linetype_handle) ? b.linetype_handle : kNoHandle);
      d.write_bit_long(b.invisible ? 1 : 0);
      d.write_bit_double(b.double_line_spacing);
    }
  }
  d.write_bit_long(s.style_id);
  d.write_bit_long(s.style_class);
  d.write_text(s.name);
}

// Up to AC1021 a style is its three rows; from AC1024 its table cell style and named
// cell styles, made from the rows when the style has none of its own.
void ObjectsWriter::write_table_style(const TableStyle& t) {
  Record r = begin(class_number("TABLESTYLE", "AcDbTableStyle"), t.handle);
  object_header(r, t.owner_handle, t.reactors, t.xdictionary_handle);
  BitWriter& d = r.data;
  const bool title = (t.flags & 1) != 0 || t.title_suppressed;
  const bool header = (t.flags & 2) != 0 || t.header_suppressed;
  auto flags = static_cast<std::int16_t>((t.flags & 0xFFF5) | (title ? 1 : 0) | (header ? 2 : 0));
  if (v_ < DwgVersion::AC1024) {
    d.write_text(t.description);
    d.write_bit_short(t.flow_direction);
    d.write_bit_short(flags);
    d.write_bit_double(t.horizontal_cell_margin);
    d.write_bit_double(t.vertical_cell_margin);
    d.write_bit(title);
    d.write_bit(header);
    write_legacy_row_style(r, t.data_row);
    write_legacy_row_style(r, t.title_row);
    write_legacy_row_style(r, t.header_row);
    finish(r);
    return;
  }
  // A cell style whose text style the file does not hold names the row's choice.
  auto resolved = [&](TableStyleCellStyle s) {
    if (s.content_format.text_style_handle != kNoHandle && !will_be_written(s.content_format.text_style_handle)) {
      TableRowStyle by_name;
      s.content_format.text_style_handle = row_text_style(by_name);
    }
    return s;
  };
  d.write_byte(static_cast<std::uint8_t>(t.version));
  d.write_text(t.description);
  d.write_bit_long(flags);
  d.write_bit_long(static_cast<std::int32_t>(t.stored_long));
  r.handles.write_handle(3, will_be_written(t.template_handle) ? t.template_handle : kNoHandle);
  if (t.table_cell_style) {
    write_cell_style(r, resolved(*t.table_cell_style));
  } else {
    TableStyleCellStyle table;
    table.style_type = 5;
    table.data_flags = 1;
    table.background_color = Color::none();
    table.content_layout_flags = 1;
    table.content_format.value_data_type = 512;
    table.content_format.block_scale = 1.0;
    table.content_format.alignment = 1;
    table.content_format.content_color = Color::by_block();
    table.content_format.text_height = 0.18;
    table.margin_override_flags = 1;
    table.vertical_margin = t.vertical_cell_margin;
    table.horizontal_margin = t.horizontal_cell_margin;
    table.bottom_margin = t.vertical_cell_margin;
    table.right_margin = t.horizontal_cell_margin;
    table.margin_horizontal_spacing = table.margin_vertical_spacing = 0.18;
    table.style_id = 4;
    table.style_class = 2;
    table.name = "Table";
    write_cell_style(r, table);
  }
  if (!t.cell_styles.empty()) {
    d.write_bit_long(static_cast<std::int32_t>(std::min<std::size_t>(t.cell_styles.size(), 2147483647)));
    for (const TableStyleEntry& e : t.cell_styles) {
      d.write_bit_long(static_cast<std::int32_t>(e.id));
      write_cell_style(r, resolved(e.style));
    }
    finish(r);
    return;
  }
  // The rows as the three standard cell styles, title first.
  struct Converted {
    const TableRowStyle* row;
    std::int32_t id, style_class, merge_flags;
    const char* name;
  };
  const Converted rows[3] = {{&t.title_row, 1, 1, 0x8000, "_TITLE"},
                             {&t.header_row, 2, 1, 0, "_HEADER"},
                             {&t.data_row, 3, 2, 0, "_DATA"}};
  d.write_bit_long(3);
  for (const Converted& c : rows) {
    const TableRowStyle& row = *c.row;
    TableStyleCellStyle s;
    s.style_type = 5;
    s.data_flags = 1;
    s.merge_flags = c.merge_flags;
    // A row without fill keeps a fill colour of None or ByBlock, which say so.
    const bool unfilled_colour = row.fill_color.kind == ColorKind::None || row.fill_color.kind == ColorKind::ByBlock;
    s.background_color = row.fill_enabled || unfilled_colour ? row.fill_color : Color::none();
    s.content_layout_flags = 1;
    s.content_format.value_data_type = row.data_type;
    s.content_format.value_unit_type = row.unit_type;
    s.content_format.value_format = row.format_string;
    s.content_format.block_scale = 1.0;
    s.content_format.alignment = row.alignment;
    s.content_format.content_color = row.text_color;
    s.content_format.text_height = row.text_height;
    s.content_format.text_style_handle = row_text_style(row);
    for (std::size_t i = 0; i < row.borders.size(); ++i) {
      const TableBorderStyle& b = row.borders[i];
      TableStyleBorder out;
      out.edge_flags = 1 << i;
      out.property_override_flags = static_cast<std::int32_t>(b.override_flags);
      out.border_type = static_cast<std::int16_t>(b.border_type);
      out.color = b.color;
      out.line_weight = b.line_weight;
      out.invisible = b.invisible;
      out.double_line_spacing = b.double_spacing;
      s.borders.push_back(out);
    }
    s.style_id = c.id;
    s.style_class = c.style_class;
    s.name = c.name;
    d.write_bit_long(c.id);
    write_cell_style(r, s);
  }
  finish(r);
}

void ObjectsWriter::write_mleader_style(const MultiLeaderStyle& m) {
  auto href = [&](const std::optional<Handle>& h) { return h && will_be_written(*h) ? *h : kNoHandle; };
  auto color = [](std::int32_t packed) { return cmc_value_color(static_cast<std::uint32_t>(packed), 256); };
  Record r = begin(class_number("MLEADERSTYLE", "AcDbMLeaderStyle"), m.handle);
  object_header(r, m.owner_handle, m.reactors, m.xdictionary_handle);
  BitWriter& d = r.data;
  if (v_ >= DwgVersion::AC1024) d.write_bit_short(2);
  d.write_bit_short(m.content_type);
  d.write_bit_short(m.draw_multileader_order);
  d.write_bit_short(m.draw_leader_order);
  d.write_bit_long(m.max_leader_points);
  d.write_bit_double(m.first_segment_angle);
  d.write_bit_double(m.second_segment_angle);
  d.write_bit_short(m.leader_line_type);
  d.write_color(color(m.leader_line_color));
  r.handles.write_handle(5, href(m.leader_linetype));
  d.write_bit_long(m.leader_line_weight);
  d.write_bit(m.landing_enabled);
  d.write_bit_double(m.landing_gap);
  d.write_bit(m.dogleg_enabled);
  d.write_bit_double(m.dogleg_length);
  d.write_text(m.description);
  r.handles.write_handle(5, href(m.arrowhead));
  d.write_bit_double(m.arrowhead_size);
  d.write_text(m.default_text);
  r.handles.write_handle(5, href(m.text_style));
  d.write_bit_short(m.text_left_attachment);
  d.write_bit_short(m.text_right_attachment);
  d.write_bit_short(m.text_angle_type);
  d.write_bit_short(m.text_alignment_type);
  d.write_color(color(m.text_color));
  d.write_bit_double(m.text_height);
  d.write_bit(m.frame_text);
  d.write_bit(m.text_always_left);
  d.write_bit_double(m.align_space);
  r.handles.write_handle(5, href(m.block_content));
  d.write_color(color(m.block_color));
  d.write_bit_double(m.block_scale_x);
  d.write_bit_double(m.block_scale_y);
  d.write_bit_double(m.block_scale_z);
  d.write_bit(m.block_scale_enabled);
  d.write_bit_double(m.block_rotation);
  d.write_bit(m.block_rotation_enabled);
  d.write_bit_short(m.block_connection_type);
  d.write_bit_double(m.scale);
  d.write_bit(m.overwrite_property);
  d.write_bit(m.annotative);
  d.write_bit_double(m.break_gap_size);
  if (v_ >= DwgVersion::AC1024) {
    d.write_bit_short(m.text_attachment_direction.value_or(0));
    d.write_bit_short(m.text_bottom_attachment.value_or(9));
    d.write_bit_short(m.text_top_attachment.value_or(9));
  }
  if (v_ >= DwgVersion::AC1027) d.write_bit(m.unknown_298.value_or(false));
  finish(r);
}

// The data block of an extended record: each value after its 16-bit group code, laid
// out as its code says (the reader walks the block by the codes), then the handle
// references of the pointer and owner codes 330 to 369 in order. A handle that names
// no written record is written as none.
void ObjectsWriter::write_xrecord(const XRecord& x) {
  std::vector<std::uint8_t> block;
  std::vector<std::pair<std::uint8_t, Handle>> refs;
  auto real8 = [&](double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    push64(block, bits);
  };
  for (const XRecordValue& v : x.values) {
    const auto code = static_cast<std::uint16_t>(v.code);
    const XValue kind = xvalue_kind(code);
    if (kind == XValue::None) continue;  // a reader would stop at it and lose the rest
    const bool as_text = v.type == XRecordValue::Type::Text;
    auto number = [&]() -> std::int64_t {
      if (v.type == XRecordValue::Type::Real) return static_cast<std::int64_t>(v.real);
      return as_text ? integer_of(v.text) : v.integer;
    };
    push16(block, code);
    switch (kind) {
      case XValue::Text: {
        std::string text = v.text;
        if (v.type == XRecordValue::Type::Real) text = dxf_real_text(v.real);
        if (v.type == XRecordValue::Type::Integer) text = std::to_string(v.integer);
        if (v_ >= DwgVersion::AC1021) {
          std::u16string units = lumetra::base::Utf8ToUtf16(text);
          if (units.size() > 0xFFFF) units.resize(0xFFFF);
          push16(block, static_cast<std::uint16_t>(units.size()));
          for (char16_t u : units) push16(block, static_cast<std::uint16_t>(u));
        } else {
          std::string bytes = io::dxf::code_page::encode_text(text, page_);
          if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
          push16(block, static_cast<std::uint16_t>(bytes.size()));
          block.push_back(static_cast<std::uint8_t>(code_page_number_));
          block.insert(block.end(), bytes.begin(), bytes.end());
        }
        break;
      }
      case XValue::Real:
        real8(v.type == XRecordValue::Type::Real ? v.real
              : as_text                          ? real_of(v.text)
                                                 : static_cast<double>(v.integer));
        break;
      case XValue::Int16: push16(block, static_cast<std::uint16_t>(number())); break;
      case XValue::Int32: push32(block, static_cast<std::uint32_t>(number())); break;
      case XValue::Int64: push64(block, static_cast<std::uint64_t>(number())); break;
      case XValue::Byte: block.push_back(static_cast<std::uint8_t>(number())); break;
      case XValue::Bool: block.push_back(number() != 0 ? 1 : 0); break;
      case XValue::Point: {
        const Vector3 p = v.type == XRecordValue::Type::Point ? v.point : Vector3{real_of(v.text), 0, 0};
        real8(p.x);
        real8(p.y);
        real8(p.z);
        break;
      }
      case XValue::Handle: {
        Handle h = v.type == XRecordValue::Type::Handle ? v.handle : handle_of(v.text);
        if (!will_be_written(h)) h = kNoHandle;
        push64(block, h);
        if (code >= 330 && code <= 369) {
          const std::uint8_t c = code < 340 ? 4 : code < 350 ? 5 : code < 360 ? 2 : 3;
          refs.emplace_back(c, h);
        }
        break;
      }
      case XValue::Binary: {
        std::vector<std::uint8_t> bytes = v.bytes;
        if (v.type != XRecordValue::Type::Bytes) {
          bytes.clear();
          io::dxf::append_hex_bytes(io::dxf::str_trim(v.text), bytes);
        }
        // One length byte: a longer value keeps its first 255 bytes.
        if (bytes.size() > 255) bytes.resize(255);
        block.push_back(static_cast<std::uint8_t>(bytes.size()));
        block.insert(block.end(), bytes.begin(), bytes.end());
        break;
      }
      case XValue::None: break;
    }
  }
  Record r = begin(kXRecord, x.handle);
  object_header(r, x.owner_handle, x.reactors, x.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(block.size()));
  r.data.write_bytes(block.data(), block.size());
  r.data.write_bit_short(x.cloning_flag);
  for (const auto& [c, h] : refs) {
    r.handles.write_handle(c, h);
    if (h != kNoHandle) pending_.push_back(h);
  }
  finish(r);
}

void ObjectsWriter::write_image_definition(const ImageDefinition& d) {
  Record r = begin(class_number("IMAGEDEF", "AcDbRasterImageDef"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(d.class_version);
  r.data.write_raw_double(static_cast<double>(d.width_pixels));
  r.data.write_raw_double(static_cast<double>(d.height_pixels));
  r.data.write_text(d.file_name);
  r.data.write_bit(d.loaded);
  r.data.write_byte(d.resolution_units);
  r.data.write_raw_double(d.pixel_width);
  r.data.write_raw_double(d.pixel_height);
  finish(r);
}

void ObjectsWriter::write_image_reactor(const ImageDefinitionReactor& d) {
  Record r = begin(class_number("IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(0);  // class version
  finish(r);
}

void ObjectsWriter::write_raster_variables(const RasterVariables& v) {
  Record r = begin(class_number("RASTERVARIABLES", "AcDbRasterVariables"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_bit_long(v.class_version);
  r.data.write_bit_short(v.frame_display);
  r.data.write_bit_short(v.image_quality);
  r.data.write_bit_short(v.units);
  finish(r);
}

void ObjectsWriter::write_wipeout_variables(const WipeoutVariables& v) {
  Record r = begin(class_number("WIPEOUTVARIABLES", "AcDbWipeoutVariables"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_bit_short(v.frame_display);
  finish(r);
}

// A definition whose file is not loaded says so in extended data of the "ACAD"
// application; without that application in the table it goes unmarked.
void ObjectsWriter::write_underlay_definition(const UnderlayDefinition& u) {
  static constexpr const char* kNames[][2] = {{"PDFDEFINITION", "AcDbPdfDefinition"},
                                              {"DWFDEFINITION", "AcDbDwfDefinition"},
                                              {"DGNDEFINITION", "AcDbDgnDefinition"}};
  const auto& name = kNames[static_cast<int>(u.kind) % 3];
  ExtendedData noload;
  if (u.not_loaded && appids_.count("ACAD") != 0) {
    noload.records.push_back({"ACAD", {ExtendedDataValue::string(ExtendedDataKind::String, "NOLOAD")}});
  }
  Record r = begin(class_number(name[0], name[1]), u.handle, noload.records.empty() ? nullptr : &noload);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  r.data.write_text(u.file);
  r.data.write_text(u.name);
  finish(r);
}

// The sort handles go into the data stream as handle references of their own; the
// block and the entities follow on the handle stream, in the table's order.
void ObjectsWriter::write_sort_table(const SortEntitiesTable& s) {
  std::vector<std::pair<Handle, Handle>> kept;
  for (const auto& e : s.entries) {
    if (will_be_written(e.first)) kept.push_back(e);
  }
  Record r = begin(class_number("SORTENTSTABLE", "AcDbSortentsTable"), s.handle);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  for (const auto& e : kept) r.data.write_handle(0, e.second);
  r.handles.write_handle(4, will_be_written(s.block_owner_handle) ? s.block_owner_handle : kNoHandle);
  for (const auto& e : kept) r.handles.write_handle(4, e.first);
  finish(r);
}

// A sun: on, colour and intensity, shadows, date and time of day, shadow settings.
void ObjectsWriter::write_sun(const SunRecord& r) {
  const Sun& s = r.sun;
  Record rec = begin(class_number("SUN", "AcDbSun"), r.handle);
  object_header(rec, r.owner_handle, r.reactors, r.xdictionary_handle);
  BitWriter& d = rec.data;
  d.write_bit_long(static_cast<std::int32_t>(s.class_version));
  d.write_bit(s.is_on);
  d.write_color(s.color);
  d.write_bit_double(s.intensity);
  d.write_bit(s.has_shadow);
  d.write_bit_long(static_cast<std::int32_t>(s.julian_day));
  d.write_bit_long(static_cast<std::int32_t>(s.milliseconds));
  d.write_bit(s.daylight_saving);
  d.write_bit_long(static_cast<std::int32_t>(s.shadow_type));
  d.write_bit_short(static_cast<std::int16_t>(s.shadow_map_size));
  d.write_byte(s.shadow_softness);
  finish(rec);
}

// A detail or section view style: the model-documentation part (name, recompute flag,
// from AC1032 the display name and flags), then the identifier, arrows, lines, view
// label and (a section view style) hatch of the style.
// The VBA project under its fixed type, the others under their classes. Document
// options read from a file of the written version go back as the record read, when
// everything it names is written; otherwise as their class version.
void ObjectsWriter::write_project_storage_object(const StubObject& st) {
  if (const auto* options = std::get_if<DocumentOptions>(&st.data);
      options != nullptr && options->can_reemit_raw(v_) && options->raw_bit_count <= options->raw_data->size() * 8) {
    RawRecord raw{*options->raw_data, options->raw_data->size() * 8 - options->raw_bit_count, v_};
    std::string failure;
    const std::optional<StoredRecordHead> head = read_stored_record_head(raw, failure);
    bool held = head.has_value() && head->handle == st.handle;
    if (held) {
      std::vector<Handle> named{head->owner};
      named.insert(named.end(), head->reactors.begin(), head->reactors.end());
      if (head->xdictionary) named.push_back(*head->xdictionary);
      named.insert(named.end(), head->references.begin(), head->references.end());
      for (Handle n : named) held = held && (n == kNoHandle || will_be_written(n));
    }
    const std::uint16_t number = class_number("CSACDOCUMENTOPTIONS", "CDocDataContainer");
    if (std::optional<std::vector<std::uint8_t>> bytes = held ? retyped_stored_record(raw, number) : std::nullopt) {
      raw.data = std::move(*bytes);
      write_raw_object(st.handle, raw);
      return;
    }
  }
  std::uint16_t type = 81;
  if (std::holds_alternative<DocumentOptions>(st.data)) type = class_number("CSACDOCUMENTOPTIONS", "CDocDataContainer");
  if (std::holds_alternative<SpatialIndex>(st.data)) type = class_number("SPATIAL_INDEX", "AcDbSpatialIndex");
  Record r = begin(type, st.handle);
  object_header(r, st.owner_handle, st.reactors, st.xdictionary_handle);
  write_project_storage_record_body(r.data, st, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
  finish(r);
}

void ObjectsWriter::write_view_style(const StubObject& st) {
  const auto* detail = std::get_if<DetailViewStyle>(&st.data);
  const auto* section = std::get_if<SectionViewStyle>(&st.data);
  Record r = begin(detail != nullptr ? class_number("ACDBDETAILVIEWSTYLE", "AcDbDetailViewStyle")
                                     : class_number("ACDBSECTIONVIEWSTYLE", "AcDbSectionViewStyle"),
                   st.handle);
  object_header(r, st.owner_handle, st.reactors, st.xdictionary_handle);
  BitWriter& d = r.data;
  auto href = [&](Handle h) { r.handles.write_handle(5, will_be_written(h) ? h : kNoHandle); };
  const ViewStyleBase& base = detail != nullptr ? detail->base : section->base;
  d.write_bit_short(static_cast<std::int16_t>(base.base_class_version));
  d.write_text(base.description);
  d.write_bit(base.modified_for_recompute);
  if (v_ >= DwgVersion::AC1032) {
    d.write_text(base.display_name_to_write());
    d.write_bit_long(static_cast<std::int32_t>(base.view_style_flags));
  }
  auto line = [&](Handle ltype, std::uint32_t weight, const Color& color) {
    href(ltype);
    d.write_bit_long(static_cast<std::int32_t>(weight));
    d.write_color(color);
  };
  auto label = [&](const auto& x) {
    href(x.view_label_text_style);
    d.write_color(x.view_label_text_color);
    d.write_bit_double(x.view_label_text_height);
    d.write_bit_long(static_cast<std::int32_t>(x.view_label_attachment));
    d.write_bit_double(x.view_label_offset);
    d.write_bit_long(static_cast<std::int32_t>(x.view_label_alignment));
    d.write_text(x.view_label_pattern);
  };
  if (detail != nullptr) {
    const DetailViewStyle& x = *detail;
    d.write_bit_short(static_cast<std::int16_t>(x.class_version));
    d.write_bit_long(static_cast<std::int32_t>(x.flags));
    href(x.identifier_style);
    d.write_color(x.identifier_color);
    d.write_bit_double(x.identifier_height);
    d.write_text(x.identifier_exclude_characters);
    d.write_bit_double(x.identifier_offset);
    d.write_byte(x.identifier_placement);
    href(x.arrow_symbol);
    d.write_color(x.arrow_symbol_color);
    d.write_bit_double(x.arrow_symbol_size);
    line(x.boundary_linetype, x.boundary_line_weight, x.boundary_line_color);
    label(x);
    line(x.connection_linetype, x.connection_line_weight, x.connection_line_color);
    line(x.border_linetype, x.border_line_weight, x.border_line_color);
    d.write_byte(x.model_edge);
  } else {
    const SectionViewStyle& x = *section;
    d.write_bit_short(static_cast<std::int16_t>(x.class_version));
    d.write_bit_long(static_cast<std::int32_t>(x.flags));
    href(x.identifier_style);
    d.write_color(x.identifier_color);
    d.write_bit_double(x.identifier_height);
    href(x.arrow_start_symbol);
    href(x.arrow_end_symbol);
    d.write_color(x.arrow_symbol_color);
    d.write_bit_double(x.arrow_symbol_size);
    d.write_text(x.identifier_exclude_characters);
    d.write_bit_double(x.arrow_symbol_extension_length);
    line(x.plane_linetype, x.plane_line_weight, x.plane_line_color);
    line(x.bend_linetype, x.bend_line_weight, x.bend_line_color);
    // The record holds the bend line's length and the end line's length here and the
    // end line's overshoot near its end (the order files written by AutoCAD show).
    d.write_bit_double(x.bend_line_length);
    d.write_bit_double(x.end_line_length);
    label(x);
    d.write_color(x.hatch_color);
    d.write_color(x.hatch_background_color);
    d.write_text(x.hatch_pattern);
    d.write_bit_double(x.hatch_scale);
    d.write_bit_long(static_cast<std::int32_t>(x.hatch_transparency));
    d.write_bit(x.hatch_flag1);
    d.write_bit(x.hatch_flag2);
    d.write_bit_long(static_cast<std::int32_t>(x.identifier_position));
    d.write_bit_double(x.identifier_offset);
    d.write_bit_long(static_cast<std::int32_t>(x.arrow_position));
    d.write_bit_double(x.end_line_overshoot);
    d.write_bit_long(static_cast<std::int32_t>(x.hatch_angles.size()));
    for (double a : x.hatch_angles) d.write_bit_double(a);
  }
  finish(r);
}

void ObjectsWriter::write_scale(const Scale& s) {
  Record r = begin(class_number("SCALE", "AcDbScale"), s.handle);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  r.data.write_bit_short(0);
  r.data.write_text(s.name);
  r.data.write_bit_double(s.paper_units);
  r.data.write_bit_double(s.drawing_units);
  r.data.write_bit(s.is_unit_scale);
  finish(r);
}

// A colour-book colour: the colour index alone up to AC1015; from AC1018 the colour
// value with the colour and book names that are set.
void ObjectsWriter::write_db_color(const DbColor& c) {
  Record r = begin(class_number("DBCOLOR", "AcDbColor"), c.handle);
  object_header(r, c.owner_handle, c.reactors, c.xdictionary_handle);
  if (v_ < DwgVersion::AC1018) {
    r.data.write_bit_short(c.color.to_aci());
  } else {
    const std::string color_name = c.color_name.value_or(""), book_name = c.book_name.value_or("");
    r.data.write_bit_short(0);
    r.data.write_bit_long(static_cast<std::int32_t>(color_value(c.color)));
    r.data.write_byte(static_cast<std::uint8_t>((color_name.empty() ? 0 : 1) | (book_name.empty() ? 0 : 2)));
    if (!color_name.empty()) r.data.write_text(color_name);
    if (!book_name.empty()) r.data.write_text(book_name);
  }
  finish(r);
}

// Up to AC1021 the 24 entries by position, each in the encoding its place asks for;
// from AC1024 the value-typed properties (28, and 30 more from AC1027), each kept in
// the kind its place has. Files up to AC1021 also say which object version saved them.
void ObjectsWriter::write_visual_style(const VisualStyleRecord& record) {
  const VisualStyle& s = record.style;
  ExtendedData saved_by;
  if (v_ <= DwgVersion::AC1021 && appids_.count("ACAD") != 0) {
    saved_by.records.push_back({"ACAD",
                                {ExtendedDataValue::string(ExtendedDataKind::String, "AcDbSavedByObjectVersion"),
                                 ExtendedDataValue::int16(0)}});
  }
  Record r = begin(class_number("VISUALSTYLE", "AcDbVisualStyle"), s.handle,
                   saved_by.records.empty() ? nullptr : &saved_by);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  BitWriter& d = r.data;
  d.write_text(s.description);
  d.write_bit_long(record.type);
  if (v_ <= DwgVersion::AC1021) {
    const std::vector<VisualStyleProperty> legacy = s.properties_24();
    auto at = [&](std::size_t k) -> const PropertyValue& { return legacy[k].value; };
    d.write_bit_long(s.face_lighting_model);
    d.write_bit_long(s.face_lighting_quality);
    d.write_bit_long(s.face_color_mode);
    d.write_bit_double(property_double(at(0)));
    d.write_bit_double(property_double(at(1)));
    d.write_color(property_color(at(2)));
    d.write_bit_long(s.face_modifiers);
    d.write_bit_long(s.edge_style_model);
    d.write_bit_long(s.edge_style);
    d.write_color(property_color(at(3)));
    d.write_color(property_color(at(4)));
    d.write_bit_long(property_long(at(5)));
    d.write_bit_double(property_double(at(6)));
    d.write_bit_long(property_long(at(7)));
    d.write_color(property_color(at(8)));
    d.write_bit_double(property_double(at(9)));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(10))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(11))));
    d.write_bit_long(property_long(at(12)));
    d.write_color(property_color(at(13)));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(14))));
    d.write_byte(static_cast<std::uint8_t>(property_long(at(15))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(16))));
    d.write_bit(property_long(at(17)) != 0);
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(18))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(19))));
    d.write_bit_long(property_long(at(20)));
    d.write_bit_long(property_long(at(21)));
    d.write_bit_long(property_long(at(22)));
    if (v_ == DwgVersion::AC1021) d.write_bit_double(property_double(at(23)));
    d.write_bit(record.internal);
    finish(r);
    return;
  }
  d.write_bit_short(record.flags);
  d.write_bit(record.internal);
  std::vector<VisualStyleProperty> properties = s.properties_28();
  if (v_ >= DwgVersion::AC1027) {
    const std::vector<VisualStyleProperty> more = VisualStyle::post2010_properties(s.properties);
    properties.insert(properties.end(), more.begin(), more.end());
  }
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const PropertyValue& v = properties[k].value;
    switch (kStylePropertyKinds[k]) {
      case 'L': d.write_bit_long(property_long(v)); break;
      case 'R': d.write_bit_double(property_double(v)); break;
      case 'C': d.write_color(property_color(v)); break;
      case 'F': d.write_bit(property_long(v) != 0); break;
      default: d.write_text(v.kind == PropertyValue::Kind::Text ? v.text : std::string()); break;
    }
    d.write_bit_short(properties[k].operation);
  }
  finish(r);
}

// A procedural texture: its kind, then the two colours (kinds 0 and 1) or the typed
// value (kind 2). Tables nest eight levels deep at most (deeper ones are written as
// no value) and hold at most 32767 entries.
void ObjectsWriter::write_procedural_texture(BitWriter& d, const MaterialProcedure& t, unsigned depth) {
  auto color = [&](const MaterialProcedureColor& c) {
    d.write_byte(c.method);
    d.write_bit_double(c.factor);
    if (c.method == 1) d.write_bit_long(static_cast<std::int32_t>(c.color.value_or(0)));
  };
  d.write_bit_short(t.kind);
  if (t.kind == 0 || t.kind == 1) {
    color(t.first_color);
    color(t.second_color);
    return;
  }
  if (t.kind != 2) return;
  if (!t.value) {
    d.write_bit_short(0);
    return;
  }
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          d.write_bit_short(1);
          d.write_bit(v);
        } else if constexpr (std::is_same_v<V, std::int16_t>) {
          d.write_bit_short(2);
          d.write_bit_short(v);
        } else if constexpr (std::is_same_v<V, double>) {
          d.write_bit_short(3);
          d.write_bit_double(v);
        } else if constexpr (std::is_same_v<V, Color>) {
          d.write_bit_short(4);
          d.write_color(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          d.write_bit_short(5);
          d.write_text(v);
        } else {
          if (depth > 7) {
            d.write_bit_short(0);
            return;
          }
          const std::size_t count = std::min<std::size_t>(v.entries.size(), 32767);
          d.write_bit_short(6);
          d.write_bit_short(static_cast<std::int16_t>(count));
          for (std::size_t i = 0; i < count; ++i) {
            d.write_text(v.entries[i].name);
            write_procedural_texture(d, v.entries[i].procedure, depth + 1);
          }
          d.write_bit(t.table_end_flag);
        }
      },
      *t.value);
}

// The material record; a procedural map without its texture is written with the
// empty one (kind 0, both colours unset).
void ObjectsWriter::write_material(const MaterialRecord& m) {
  Record r = begin(class_number("MATERIAL", "AcDbMaterial"), m.handle);
  object_header(r, m.owner, m.reactors, m.xdictionary);
  BitWriter& d = r.data;
  auto color = [&](const MaterialColorPart& c) {
    d.write_byte(c.method);
    d.write_bit_double(c.factor);
    if (c.method == 1) d.write_bit_long(c.value);
  };
  auto map = [&](const MaterialMapPart& p) {
    d.write_bit_double(p.blend);
    d.write_byte(p.projection);
    d.write_byte(p.tiling);
    d.write_byte(p.auto_transform);
    for (int k = 0; k < 16; ++k) {
      const double identity = k % 5 == 0 ? 1.0 : 0.0;
      d.write_bit_double(p.matrix.size() == 16 ? p.matrix[static_cast<std::size_t>(k)] : identity);
    }
    d.write_byte(p.source);
    if (p.source == 1) d.write_text(p.file);
    if (p.source == 2) write_procedural_texture(d, p.procedure.value_or(MaterialProcedure{}), 0);
  };
  d.write_text(m.name);
  d.write_text(m.description);
  color(m.ambient);
  color(m.diffuse);
  map(m.maps[0]);
  color(m.specular);
  map(m.maps[1]);
  d.write_bit_double(m.gloss);
  map(m.maps[2]);
  d.write_bit_double(m.opacity);
  map(m.maps[3]);
  map(m.maps[4]);
  d.write_bit_double(m.refraction);
  map(m.maps[5]);
  if (v_ >= DwgVersion::AC1021) {
    d.write_bit_double(m.translucence);
    d.write_bit_double(m.self_illumination);
    d.write_bit_double(m.reflectivity);
    d.write_bit_long(m.illumination_model);
    d.write_bit_long(m.channel_flags);
    d.write_bit_long(m.mode);
  }
  finish(r);
}

// The matrices go column by column: for each of the four columns its three rows.
void ObjectsWriter::write_spatial_filter(const SpatialFilterRecord& f) {
  Record r = begin(class_number("SPATIAL_FILTER", "AcDbSpatialFilter"), f.handle);
  object_header(r, f.owner, f.reactors, f.xdictionary);
  BitWriter& d = r.data;
  const std::size_t count = std::min<std::size_t>(f.points.size(), 32767);
  d.write_bit_short(static_cast<std::int16_t>(count));
  for (std::size_t i = 0; i < count; ++i) d.write_2raw_double(f.points[i]);
  d.write_3bit_double(f.normal);
  d.write_3bit_double(f.origin);
  d.write_bit_short(f.display_boundary);
  d.write_bit_short(f.front ? 1 : 0);
  if (f.front) d.write_bit_double(*f.front);
  d.write_bit_short(f.back ? 1 : 0);
  if (f.back) d.write_bit_double(*f.back);
  for (const double* m : {f.inverse_block, f.clip}) {
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 3; ++row) d.write_bit_double(m[row * 4 + column]);
    }
  }
  finish(r);
}

// Two layouts by the object's own version: 1 the oldest (a north angle, the scale and
// sea-level fields at the end), any other the current one.
void ObjectsWriter::write_geodata(const GeoDataRecord& g) {
  Record r = begin(class_number("GEODATA", "AcDbGeoData"), g.handle);
  object_header(r, g.owner, g.reactors, g.xdictionary);
  BitWriter& d = r.data;
  d.write_bit_long(g.version);
  r.handles.write_handle(4, will_be_written(g.host_block) ? g.host_block : kNoHandle);
  d.write_bit_short(g.coordinate_type);
  const bool oldest = g.version == 1;
  if (!oldest) {
    d.write_3bit_double(g.design);
    d.write_3bit_double(g.reference);
    d.write_bit_double(g.horizontal_scale);
    d.write_bit_long(g.horizontal_units);
    d.write_bit_double(g.vertical_scale);
    d.write_bit_long(g.vertical_units);
    d.write_3bit_double(g.up);
    d.write_raw_double(g.north.x);
    d.write_raw_double(g.north.y);
    d.write_bit_long(g.scale_estimation);
    d.write_bit_double(g.user_scale);
    d.write_bit(g.sea_level_correction);
    d.write_bit_double(g.sea_level_elevation);
    d.write_bit_double(g.projection_radius);
    d.write_text(g.definition);
    d.write_text(g.rss);
  } else {
    constexpr double kHalfPi = 1.57079632679489661923;
    d.write_3bit_double(g.reference);
    d.write_bit_long(g.horizontal_units);
    d.write_3bit_double(g.design);
    d.write_3bit_double({});
    d.write_3bit_double(g.up);
    d.write_bit_double(kHalfPi - std::atan2(g.north.y, g.north.x));
    d.write_3bit_double({});
    d.write_text(g.definition);
    d.write_text(g.rss);
    d.write_bit_double(g.horizontal_scale);
    d.write_text("");
    d.write_text("");
  }
  d.write_text(g.observation_from);
  d.write_text(g.observation_to);
  d.write_text(g.observation_coverage);
  d.write_bit_long(static_cast<std::int32_t>(g.mesh.size()));
  for (const auto& [source, destination] : g.mesh) {
    d.write_2raw_double(source);
    d.write_2raw_double(destination);
  }
  d.write_bit_long(static_cast<std::int32_t>(g.faces.size()));
  for (const auto& face : g.faces) {
    for (std::int32_t index : face) d.write_bit_long(index);
  }
  if (oldest) {
    d.write_bit(false);  // the civil block: not kept by a read
    d.write_bit(false);
    d.write_2raw_double({});
    d.write_2raw_double({});
    d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit(false);
    d.write_2raw_double({});
    d.write_2raw_double({});
    d.write_bit(false);
    d.write_bit_double(0.0);
    d.write_bit_double(0.0);
    d.write_bit_long(g.scale_estimation);
    d.write_bit_double(g.user_scale);
    d.write_bit(g.sea_level_correction);
    d.write_bit_double(g.sea_level_elevation);
    d.write_bit_double(g.projection_radius);
  }
  finish(r);
}

void ObjectsWriter::write_mline_style(const MLineStyle& s) {
  Record r = begin(kMLineStyle, s.handle);
  object_header(r, s.owner_handle, {}, std::nullopt);
  BitWriter& d = r.data;
  d.write_text(s.name);
  d.write_text(s.description);
  // The drawing's bits (DXF numbering) to the record's: fill and miters swap, and so
  // do the round and inner-arc caps at each end.
  const std::int16_t f = s.flags;
  std::int16_t w = 0;
  if ((f & 2) != 0) w |= 1;
  if ((f & 1) != 0) w |= 2;
  if ((f & 16) != 0) w |= 16;
  if ((f & 64) != 0) w |= 32;
  if ((f & 32) != 0) w |= 64;
  if ((f & 256) != 0) w |= 256;
  if ((f & 1024) != 0) w |= 512;
  if ((f & 512) != 0) w |= 1024;
  d.write_bit_short(w);
  d.write_color(s.fill_color);
  d.write_bit_double(s.start_angle);
  d.write_bit_double(s.end_angle);
  // The count is one byte: elements past the 255th are not written.
  const std::size_t count = std::min<std::size_t>(s.elements.size(), 255);
  d.write_byte(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const MLineStyleElement& e = s.elements[i];
    d.write_bit_double(e.offset);
    d.write_color(e.color);
    if (v_ >= DwgVersion::AC1032) {
      const LineTypeRecord* rec = e.linetype.empty() ? nullptr : doc_.line_types.get(e.linetype);
      r.handles.write_handle(5, rec != nullptr && will_be_written(rec->handle) ? rec->handle : 0);
      continue;
    }
    // Before AC1032: the line type's place in the table, ByLayer and ByBlock not counted;
    // 32767 for ByLayer and for a name the table lacks.
    std::int16_t index = 32767;
    if (!e.linetype.empty() && ascii_upper(e.linetype) != "BYLAYER") {
      std::int16_t counted = 0;
      for (const auto& entry : doc_.line_types) {
        const std::string key = ascii_upper(entry.record.name);
        if (key == "BYLAYER" || key == "BYBLOCK") continue;
        if (key == ascii_upper(e.linetype)) {
          index = counted;
          break;
        }
        ++counted;
      }
    }
    d.write_bit_short(index);
  }
  finish(r);
}

Handle ObjectsWriter::layer_handle(const std::string& name) const {
  auto it = layers_.find(ascii_upper(current_name(renamed_layers_, name)));
  return it != layers_.end() ? it->second : layer0_;
}
Handle ObjectsWriter::style_handle(const std::string& name) const {
  auto it = styles_.find(ascii_upper(current_name(renamed_styles_, name)));
  return it != styles_.end() ? it->second : standard_style_;
}
// The line type flags of an entity: 0 by layer, 1 by block, 2 continuous, 3 a handle.
Handle ObjectsWriter::ltype_handle(const EntityCommon& c, std::uint8_t& flags) const {
  const std::string name = ascii_upper(current_name(renamed_ltypes_, c.linetype));
  if (name.empty() || name == "BYLAYER") {
    flags = 0;
    return 0;
  }
  if (name == "BYBLOCK") {
    flags = 1;
    return 0;
  }
  if (name == "CONTINUOUS") {
    flags = 2;
    return 0;
  }
  auto it = ltypes_.find(name);
  if (it == ltypes_.end()) {
    flags = 0;
    return 0;
  }
  flags = 3;
  return it->second;
}

void ObjectsWriter::entity_begin(Record& r, const EntityCommon& c, std::uint16_t, Handle, const Links& l) {
  BitWriter& d = r.data;
  d.write_bit(c.graphic_data.has_value());
  if (c.graphic_data) {
    const std::vector<std::uint8_t>& g = *c.graphic_data;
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
  if (r2000()) d.write_bit(false);  // links follow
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
  if (r2000()) {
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
  if (v_ >= DwgVersion::AC1021 && c.material_flags == 3 && c.material_handle && will_be_written(*c.material_handle)) {
    out.material = *c.material_handle;
  }
  if (c.plotstyle_flags == 3 && c.plotstyle_handle && will_be_written(*c.plotstyle_handle)) {
    out.plot_style = *c.plotstyle_handle;
  }
  const std::optional<Handle>* styles[3] = {&c.full_visual_style_handle, &c.face_visual_style_handle,
                                            &c.edge_visual_style_handle};
  for (int i = 0; i < 3; ++i) {
    if (*styles[i] && will_be_written(**styles[i])) out.visual_styles[i] = **styles[i];
  }
  return out;
}

void ObjectsWriter::write_text_body(Record& r, const Vector3& ins, const std::optional<Vector3>& align,
                                    const Vector3& normal, double thickness, double oblique, double rotation,
                                    double height, double width, const std::string& value, std::uint16_t generation,
                                    int halign, int valign) {
  BitWriter& d = r.data;
  std::uint8_t df = 0;
  if (ins.z == 0.0) df |= 0x01;
  if (!align) df |= 0x02;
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
  if (align) {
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

// The alignment point an attribute or its definition stores: one that is not
// left on the baseline always, another when it holds a point (a DXF gives the
// insertion point there); a reader takes none as the origin.
template <typename A>
std::optional<Vector3> attribute_alignment(const A& a) {
  const bool aligned = a.horizontal_alignment != TextHorizontalAlignment::Left ||
                       a.vertical_alignment != TextVerticalAlignment::Baseline;
  if (aligned || !(a.alignment_point == Vector3{})) return a.alignment_point;
  return std::nullopt;
}

std::uint8_t attribute_flags(const AttributeFlags& f) {
  return static_cast<std::uint8_t>((f.invisible ? 1 : 0) | (f.constant ? 2 : 0) | (f.verify ? 4 : 0) |
                                   (f.preset ? 8 : 0));
}

void ObjectsWriter::write_attribute(const AttributeEntity& a, Handle handle, const Links& l) {
  Record r = begin(kAttrib, handle, &a.common.extended_data);
  entity_begin(r, a.common, kAttrib, handle, l);
  write_text_body(r, a.insertion_point, attribute_alignment(a), a.normal,
                  0.0, a.oblique_angle, a.rotation, a.height, a.width_factor, a.value,
                  static_cast<std::uint16_t>(a.text_generation_flags), static_cast<int>(a.horizontal_alignment),
                  static_cast<int>(a.vertical_alignment));
  if (v_ >= DwgVersion::AC1024) r.data.write_byte(0);  // attribute version
  BitWriter held(v_, page_);
  write_attribute_type(r, a, a.value, held);
  r.data.write_text(a.tag);
  r.data.write_bit_short(a.field_length);
  r.data.write_byte(attribute_flags(a.flags));
  if (v_ >= DwgVersion::AC1021) r.data.write_bit(a.flags.locked_position || a.lock_position);
  entity_handles(r, a.common, l);
  r.handles.write_handle(5, style_handle(a.text_style));
  const std::uint64_t held_bits = held.position_in_bits();
  r.handles.append_bits(held.bytes(), held_bits);
  finish(r);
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
// layer, colour and line type; its references stay with the entity.
EntityCommon ObjectsWriter::sequence_common(const EntityCommon& c) {
  EntityCommon out;
  out.layer = c.layer;
  out.color = c.color;
  out.linetype = c.linetype;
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
// hold is written without associativity and without boundary handles.
void ObjectsWriter::write_hatch(const Hatch& h, Handle handle, const Links& l) {
  const EntityCommon& c = h.common;
  bool associative = h.is_associative;
  for (const BoundaryPath& path : h.paths) {
    for (Handle b : path.boundary_handles) associative = associative && will_be_written(b);
  }
  // A multi-polygon shares the gradient and the pattern; its loops are polylines only,
  // it has no associativity, style, seeds or boundary objects, and it ends with its
  // fill colour, x direction and a second loop list.
  const bool mp = h.is_mpolygon;
  if (mp) associative = false;
  const std::uint16_t type = mp ? class_number("MPOLYGON", "AcDbMPolygon", true) : kHatch;
  Record r = begin(type, handle, &c.extended_data);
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
      d.write_bit_short(entry.color.kind == ColorKind::Index ? entry.color.index : 0);
      d.write_bit_long(static_cast<std::int32_t>(color_value(entry.color)));
      const std::string name = entry.color_name.value_or(""), book = entry.book_name.value_or("");
      d.write_byte(static_cast<std::uint8_t>((name.empty() ? 0 : 1) | (book.empty() ? 0 : 2)));
      if (!name.empty()) d.write_text(name);
      if (!book.empty()) d.write_text(book);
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
    d.write_bit_long(associative ? static_cast<std::int32_t>(path.boundary_handles.size()) : 0);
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
  if (associative) {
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
  const EntityCommon& c = vp.common;
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  std::vector<Handle> frozen;
  for (Handle h : vp.frozen_layers) {
    if (will_be_written(h)) frozen.push_back(h);
  }
  Record r = begin(kViewport, handle, &c.extended_data);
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

// An MLINE record: scale, justification, start point and normal, flags, the line
// count, and per vertex its position, direction, miter and the parameters of each
// line. Every vertex writes as many lines as the count says (a missing one empty),
// and no list is longer than its count can say, so a reader stays in step. The style
// is the multiline's own when written, else the written style of its name or of the
// drawing's current multiline style.
void ObjectsWriter::write_mline(const MLine& m, Handle handle, const Links& l) {
  const EntityCommon& c = m.common;
  Record r = begin(kMLine, handle, &c.extended_data);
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
      std::optional<std::string> own;
      if (const auto* typed = o != nullptr ? o->get_if<MLineStyle>() : nullptr) own = typed->name;
      if (const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
          u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "MLINESTYLE") {
        own = mline_style_of(*u).name;
      }
      if (own && ascii_upper(*own) == ascii_upper(name) && (style == kNoHandle || h < style)) style = h;
    }
  }
  r.handles.write_handle(5, style);
  finish(r);
}

// The modeler data of a solid, region or body in the record: the ACIS data (SAB from
// AC1018 on when the SAT text parses, else the SAT text enciphered in one block), the
// wireframe with its wires and silhouettes, and from AC1021 the material list.
bool ObjectsWriter::write_modeler_geometry(Record& r, const ModelerBody& m) {
  BitWriter& d = r.data;
  const AcisData& a = m.acis_data;
  std::vector<std::uint8_t> sab;
  std::string sat;
  if (a.is_binary && !a.sab_data.empty()) {
    sab = a.sab_data;
  } else if (!a.sat_data.empty()) {
    const auto parsed = acis::parser::parse_sat(a.sat_data);
    const auto* document = std::get_if<acis::AcisDocument>(&parsed);
    if (v_ >= DwgVersion::AC1018 && document != nullptr) {
      sab = acis::sab::write_sab(*document);
    } else if (document != nullptr && v_ <= DwgVersion::AC1015 && document->version_number() == 700) {
      // Release 2000 reads ACIS 4.0 text; a 7.0 body is written under that number.
      acis::AcisDocument older = *document;
      older.set_version_number(400);
      sat = acis::writer::write_sat(older);
    } else {
      sat = a.sat_data;
    }
  } else if (!a.sab_data.empty()) {
    const auto parsed = acis::sab::parse_sab(a.sab_data);
    if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) sat = acis::writer::write_sat(p->document);
  }
  const bool empty = sab.empty() && sat.empty();
  d.write_bit(empty);
  if (!empty) {
    d.write_bit(sab.empty());
    d.write_bit_short(sab.empty() ? 1 : 2);
    if (!sab.empty()) {
      d.write_bytes(sab.data(), sab.size());
    } else {
      // Lines end in CR LF and the text closes with its end marker; every printable
      // byte b is stored as 159 - b.
      std::string text;
      for (char ch : acis::normalize_sat_text(sat) + "End-of-ACIS-data\n") {
        if (ch == '\n') text += '\r';
        text += ch;
      }
      for (char& ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 33 && b <= 126) ch = static_cast<char>(159 - b);
      }
      d.write_bit_long(static_cast<std::int32_t>(text.size()));
      d.write_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      d.write_bit_long(0);
    }
  }
  const Vector3& o = m.point_of_reference;
  const bool point = a.wireframe_point_present || !(o.x == 0.0 && o.y == 0.0 && o.z == 0.0);
  const bool wireframe = a.wireframe_data_present || !empty || point || !m.wires.empty() ||
                         a.wireframe_isolines != 0 || !m.silhouettes.empty();
  d.write_bit(wireframe);
  if (wireframe) {
    d.write_bit(point);
    if (point) d.write_3bit_double(o);
    d.write_bit_long(a.wireframe_isolines);
    const bool wires = a.wireframe_isoline_present || !m.wires.empty();
    d.write_bit(wires);
    if (wires) {
      d.write_bit_long(static_cast<std::int32_t>(m.wires.size()));
      for (const Wire& w : m.wires) write_modeler_wire(d, w);
    }
    d.write_bit_long(static_cast<std::int32_t>(m.silhouettes.size()));
    for (const Silhouette& sil : m.silhouettes) {
      d.write_bit_long(static_cast<std::int32_t>(sil.viewport_id));
      d.write_3bit_double(sil.target);
      d.write_3bit_double(sil.view_direction);
      d.write_3bit_double(sil.up_vector);
      d.write_bit(sil.is_perspective);
      const bool has = sil.has_wires || !sil.wires.empty();
      d.write_bit(has);
      if (has) {
        d.write_bit_long(static_cast<std::int32_t>(sil.wires.size()));
        for (const Wire& w : sil.wires) write_modeler_wire(d, w);
      }
    }
  }
  // The next block of a chain follows a clear bit (only after a wireframe, where a
  // reader looks for it).
  const AcisData* next = a.extra_acis_data.get();
  const bool chained = wireframe && next != nullptr && (!next->sab_data.empty() || !next->sat_data.empty());
  d.write_bit(!chained);
  if (chained) write_modeler_block(d, *next);
  if (v_ >= DwgVersion::AC1021) {
    const bool listed = !sab.empty();
    d.write_bit_long(listed ? static_cast<std::int32_t>(a.materials.size()) : 0);
    if (listed) {
      for (const AcisMaterial& mat : a.materials) {
        d.write_bit_long(mat.array_index);
        d.write_bit_long(mat.absolute_reference);
      }
    }
  }
  return !sab.empty();
}

void ObjectsWriter::write_held_modeler_geometry(BitWriter& d, const AcisData& a) {
  d.write_bit(a.wireframe_data_present);
  if (a.wireframe_data_present) {
    d.write_bit(false);
    d.write_bit_long(a.wireframe_isolines);
    d.write_bit(a.wireframe_isoline_present);
    if (a.wireframe_isoline_present) d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit(true);
  }
  d.write_bit_long(0);
  d.write_bit(a.revision.has_guid);
  d.write_bit_long(static_cast<std::int32_t>(a.revision.major));
  d.write_bit_short(a.revision.minor1);
  d.write_bit_short(a.revision.minor2);
  d.write_bytes(a.revision.bytes.data(), a.revision.bytes.size());
  d.write_bit_long(static_cast<std::int32_t>(a.revision.end_marker));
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

void ObjectsWriter::write_modeler_wire(BitWriter& d, const Wire& w) {
  d.write_byte(static_cast<std::uint8_t>(w.wire_type));
  d.write_bit_long(w.selection_marker);
  d.write_bit_short(w.color.kind == ColorKind::Index ? w.color.index : w.color.kind == ColorKind::ByBlock ? 0 : 256);
  d.write_bit_long(w.acis_index);
  d.write_bit_long(static_cast<std::int32_t>(w.points.size()));
  for (const Vector3& p : w.points) d.write_3bit_double(p);
  d.write_bit(w.has_transform);
  if (!w.has_transform) return;
  d.write_3bit_double(w.x_axis);
  d.write_3bit_double(w.y_axis);
  d.write_3bit_double(w.z_axis);
  d.write_3bit_double(w.translation);
  d.write_3bit_double(w.scale);
  d.write_bit(w.has_rotation);
  d.write_bit(w.has_reflection);
  d.write_bit(w.has_shear);
}

void ObjectsWriter::collect_modeler_data(Handle handle, const AcisData& a) {
  std::vector<std::uint8_t> sab;
  if (a.is_binary && !a.sab_data.empty()) {
    sab = a.sab_data;
  } else if (!a.sat_data.empty()) {
    const auto parsed = acis::parser::parse_sat(a.sat_data);
    if (const auto* document = std::get_if<acis::AcisDocument>(&parsed)) sab = acis::sab::write_sab(*document);
  }
  if (!sab.empty()) {
    entity_ds_ = true;
    ds_records_.push_back({handle, std::move(sab)});
  }
}

// A record kept raw, framed as read: its length, from AC1024 the size of its handle
// stream in bits, its bytes unchanged and the CRC. It takes the handle before any
// encoded record can.
void ObjectsWriter::write_raw_object(Handle handle, const RawRecord& raw) {
  EntityChunkResult* chunk = tl_chunk;
  if (chunk != nullptr ? written_.count(handle) != 0 || !chunk->written.insert(handle).second
                       : !written_.insert(handle).second) {
    return;
  }
  std::vector<std::uint8_t>& objects = chunk != nullptr ? chunk->bytes : objects_;
  const std::size_t offset = objects.size();
  BitWriter size(v_);
  size.write_modular_short(raw.data.size());
  if (v_ >= DwgVersion::AC1024) size.write_modular_char(raw.handle_bits);
  const auto& sb = size.bytes();
  objects.insert(objects.end(), sb.begin(), sb.end());
  objects.insert(objects.end(), raw.data.begin(), raw.data.end());
  const std::uint16_t crc = crc16(objects.data() + offset, objects.size() - offset);
  push16(objects, crc);
  (chunk != nullptr ? chunk->handle_entries : map_).emplace_back(handle, static_cast<std::uint32_t>(offset));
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
    if (raw_excluded_.count(handle) != 0 || (type >= 500 && !numbered)) {
      raw_excluded_.insert(handle);
      ++counts.excluded;
      continue;
    }
    write_raw_object(handle, *raw);
    ++counts.registered;
    if (v_ < DwgVersion::AC1027) continue;
    if (const Entity* e = doc_.entity(handle)) {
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
  Record r = begin(type, handle, &m.common.extended_data);
  entity_begin(r, m.common, type, handle, l);
  if (v_ >= DwgVersion::AC1027) {
    write_held_modeler_geometry(r.data, m.acis_data);
    entity_handles(r, m.common, l);
    if (history) r.handles.write_handle(4, m.history_handle && will_be_written(*m.history_handle) ? *m.history_handle : 0);
    if (tail) tail(r);
    finish(r);
    return;
  }
  write_modeler_geometry(r, m);
  entity_handles(r, m.common, l);
  const AcisData& a = m.acis_data;
  const bool binary = (a.is_binary && !a.sab_data.empty()) ||
                   (v_ >= DwgVersion::AC1018 && !a.sat_data.empty() &&
                    std::holds_alternative<acis::AcisDocument>(acis::parser::parse_sat(a.sat_data)));
  if (v_ >= DwgVersion::AC1021 && binary) {
    for (const AcisMaterial& mat : a.materials) {
      r.handles.write_handle(5, mat.material_handle && will_be_written(*mat.material_handle) ? *mat.material_handle : 0);
    }
  }
  if (history && v_ >= DwgVersion::AC1021) {
    r.handles.write_handle(4, m.history_handle && will_be_written(*m.history_handle) ? *m.history_handle : 0);
  }
  if (tail) tail(r);
  finish(r);
}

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
  Record r = begin(type, handle, &c.extended_data);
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

// A table: a reference to the block that shows it (unit scale, no rotation, no
// attributes), then its grid, or from AC1024 its table content and break data.
// References to records the file does not hold are written as none.
void ObjectsWriter::write_table(const Table& t, Handle handle, const Links& l) {
  const EntityCommon& c = t.common;
  const std::uint16_t type = class_number("ACAD_TABLE", "AcDbTable", true);
  Record r = begin(type, handle, &c.extended_data);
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
    for (const PolyfaceFace& f : pf->faces) subs.push_back({take(f.common.handle), f.common, kVertexPfaceFace});
  } else {
    for (const PolygonMeshVertex& v : pm->vertices) subs.push_back({take(v.common.handle), sequence_common(c), kVertexMesh});
  }
  const Handle seqend = take((pf != nullptr ? pf->seqend_handle : pm->seqend_handle).value_or(kNoHandle));
  const std::uint16_t type = pf != nullptr ? kPolylinePface : kPolylineMesh;
  Record r = begin(type, handle, &c.extended_data);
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
    Record vr = begin(sub.type, sub.handle, &vc.extended_data);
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
  Record r = begin(kOle2Frame, handle, &c.extended_data);
  entity_begin(r, c, kOle2Frame, handle, l);
  BitWriter& d = r.data;
  d.write_bit_short(object_type);
  d.write_bit_short(mode);
  d.write_bit_long(static_cast<std::int32_t>(data.size()));
  d.write_bytes(data.data(), data.size());
  d.write_byte(lock_aspect);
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
  bool control = !s.control_points.empty() || s.fit_points.empty();
  if (control && !s.fit_points.empty() && !(v_ >= DwgVersion::AC1027 && s.knot_parameterization == 15)) {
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
  std::int32_t degree = s.degree;
  std::vector<double> knots = s.knots;
  if (control && knots.empty() && s.control_points.size() >= 2) {
    std::tie(degree, knots) = clamped_uniform_knots(s.degree, s.control_points.size());
  }
  d.write_bit_long(control ? 1 : 2);
  if (v_ >= DwgVersion::AC1027) {
    // From AC1027 on flags name the form: bit 0 set for fit points.
    const std::int32_t frame = s.cv_frame_visible ? 2 : 0;
    std::int32_t f = 0;
    if (control) {
      f = (s.dwg_flags1 & ~0x0B) | frame;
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
  const bool weighted = s.weights.size() == s.control_points.size() && !s.weights.empty();
  d.write_bit(s.flags.rational || weighted);
  d.write_bit(s.flags.closed);
  d.write_bit(s.flags.periodic);
  d.write_bit_double(s.knot_tolerance);
  d.write_bit_double(s.control_tolerance);
  d.write_bit_long(static_cast<std::int32_t>(knots.size()));
  d.write_bit_long(static_cast<std::int32_t>(s.control_points.size()));
  d.write_bit(weighted);
  for (double k : knots) d.write_bit_double(k);
  for (std::size_t i = 0; i < s.control_points.size(); ++i) {
    d.write_3bit_double(s.control_points[i]);
    if (weighted) d.write_bit_double(s.weights[i]);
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
         std::holds_alternative<FormatData>(x->data);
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
  const auto* r = std::get_if<RegisteredClassEntityData>(&x->data);
  return r != nullptr && !r->properties.empty();
}

std::int32_t ObjectsWriter::proxy_class(std::int32_t class_id, bool entity, std::string* name) {
  for (const ClassDefinition& c : doc_.classes) {
    if (c.class_number != class_id || c.dxf_name.empty()) continue;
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
    Record r = begin(type, handle, &c.extended_data);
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
          Record r = begin(type, handle, &c.extended_data);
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
          Record r = begin(type, handle, &c.extended_data);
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
  if (const auto* p = std::get_if<ProxyEntityData>(&x.data)) {
    if (p->graphics.bit_count != 0 || !c.graphic_data) c.graphic_data = held_proxy_bits(p->graphics).bytes;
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
    b.class_id = kProxyEntity;
    b.class_name = r.dxf_name;
    b.from_dxf = true;
    payload = registered_class::encode_payload(r.dxf_name, r.cpp_class_name, r.properties, r.payload);
    ids = r.object_ids;
  }
  HeldProxyBits data = held_proxy_bits(payload), tail = held_proxy_bits(text);
  b.data = std::move(data.bytes);
  b.data_bits = data.bits;
  b.text = std::move(tail.bytes);
  b.text_bits = tail.bits;
  for (const ProxyObjectReference& id : ids) b.references.emplace_back(proxy_handle_code(id.kind), id.handle);
  b.references = proxy_references(std::move(b.references));
  Record r = begin(kProxyEntity, handle, &c.extended_data);
  entity_begin(r, c, kProxyEntity, handle, l);
  entity_handles(r, c, l);
  write_proxy_body(r.data, r.text ? *r.text : r.data, r.handles, v_, b);
  finish(r);
}

// A proxy object as the pairs a read kept: the data chunks hold the data bits, then
// the text bits when 96 counts some.
void ObjectsWriter::write_proxy_object(const UnknownObject& u) {
  ProxyRecordBody b;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> format;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const std::int64_t n = integer_of(t);
    if (code == 91) b.class_id = static_cast<std::int32_t>(n);
    if (code == 93 || code == 161) b.data_bits = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (code == 96 || code == 162) b.text_bits = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (code >= 310 && code <= 319) io::dxf::append_hex_bytes(io::dxf::str_trim(t), bytes);
    if (code == 330 || code == 340 || code == 350 || code == 360) {
      b.references.emplace_back(proxy_reference_code(code), handle_of(t));
    }
    if (code == 95) format = static_cast<std::uint32_t>(n);
    if (code == 71) b.dwg_version = static_cast<std::uint32_t>(n);
    if (code == 97) b.maintenance_version = static_cast<std::uint32_t>(n);
    if (code == 70) b.from_dxf = n != 0;
  });
  if (format && b.dwg_version == 0 && b.maintenance_version == 0) {
    b.dwg_version = *format & 0xFFFFu;
    b.maintenance_version = *format >> 16;
  }
  const std::size_t text_bytes = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>((b.text_bits + 7) / 8));
  b.text.assign(bytes.end() - static_cast<std::ptrdiff_t>(text_bytes), bytes.end());
  bytes.resize(bytes.size() - text_bytes);
  b.data = std::move(bytes);
  b.class_id = proxy_class(b.class_id, false, &b.class_name);
  b.references = proxy_references(std::move(b.references));
  Record r = begin(kProxyObject, u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  write_proxy_body(r.data, r.text ? *r.text : r.data, r.handles, v_, b);
  finish(r);
}

// A proxy object from its record; the class id names the class as this file numbers it.
void ObjectsWriter::write_proxy_object(const ProxyObject& p) {
  ProxyRecordBody b = proxy_record_body_of(p);
  b.class_id = proxy_class(b.class_id, false, &b.class_name);
  b.references = proxy_references(std::move(b.references));
  Record r = begin(kProxyObject, p.handle);
  object_header(r, p.owner_handle, p.reactors, p.xdictionary_handle);
  write_proxy_body(r.data, r.text ? *r.text : r.data, r.handles, v_, b);
  finish(r);
}

// A dimension's association as the pairs a read kept: the flags, then for each point
// the flags select a chain of point references (1 starts one, 75 says another
// follows). Objects the file does not hold are named as none.
void ObjectsWriter::write_dim_assoc(const UnknownObject& u) {
  struct Reference {
    std::string class_name;
    std::uint8_t type = 0;
    std::vector<Handle> main, crossing;
    std::int32_t main_type = 0, main_marker = 0, crossing_type = 0, crossing_marker = 0;
    std::vector<std::string> main_names, crossing_names;
    double parameter = 0.0;
    Vector3 point;
    bool more = false;
  };
  std::int32_t flags = 0;
  bool trans_space = false;
  std::uint8_t rotated = 0;
  Handle dimension = kNoHandle;
  bool dimension_seen = false;
  std::vector<Reference> refs;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 1) {
      refs.emplace_back();
      refs.back().class_name = t;
      return;
    }
    if (refs.empty()) {
      if (code == 330 && !dimension_seen) {
        dimension = handle_of(t);
        dimension_seen = true;
      }
      if (code == 90) flags = static_cast<std::int32_t>(integer_of(t));
      if (code == 70) trans_space = integer_of(t) != 0;
      if (code == 71) rotated = static_cast<std::uint8_t>(integer_of(t));
      return;
    }
    Reference& r = refs.back();
    switch (code) {
      case 72: r.type = static_cast<std::uint8_t>(integer_of(t)); break;
      case 331: r.main.push_back(handle_of(t)); break;
      case 332: r.crossing.push_back(handle_of(t)); break;
      case 73: r.main_type = static_cast<std::int32_t>(integer_of(t)); break;
      case 91: r.main_marker = static_cast<std::int32_t>(integer_of(t)); break;
      case 74: r.crossing_type = static_cast<std::int32_t>(integer_of(t)); break;
      case 92: r.crossing_marker = static_cast<std::int32_t>(integer_of(t)); break;
      case 301: r.main_names.push_back(t); break;
      case 302: r.crossing_names.push_back(t); break;
      case 40: r.parameter = real_of(t); break;
      case 10: r.point.x = real_of(t); break;
      case 20: r.point.y = real_of(t); break;
      case 30: r.point.z = real_of(t); break;
      case 75: r.more = integer_of(t) != 0; break;
      default: break;
    }
  });
  Record r = begin(class_number("DIMASSOC", "AcDbDimAssoc"), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  BitWriter& d = r.data;
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  d.write_bit_long(flags);
  d.write_bit(trans_space);
  d.write_byte(rotated);
  r.handles.write_handle(4, kept(dimension));
  auto group = [&](const std::vector<Handle>& objects, std::uint8_t code, std::int32_t type, std::int32_t marker,
                   const std::vector<std::string>& names) {
    d.write_bit_long(static_cast<std::int32_t>(objects.size()));
    for (Handle h : objects) r.handles.write_handle(code, kept(h));
    d.write_bit_long(type);
    d.write_bit_long(marker);
    d.write_bit_long(static_cast<std::int32_t>(names.size()));
    for (const std::string& n : names) d.write_text(n);
  };
  // A chain the pairs lack is one reference with nothing in it; references past the
  // last chain join it.
  std::vector<std::vector<Reference>> chains;
  std::size_t next = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if ((flags & (1 << slot)) == 0) continue;
    std::vector<Reference>& chain = chains.emplace_back();
    while (next < refs.size()) {
      chain.push_back(refs[next++]);
      if (!chain.back().more) break;
    }
    if (chain.empty()) chain.emplace_back();
  }
  if (!chains.empty()) chains.back().insert(chains.back().end(), refs.begin() + static_cast<std::ptrdiff_t>(next), refs.end());
  for (const std::vector<Reference>& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const Reference& ref = chain[i];
      d.write_text(ref.class_name);
      d.write_byte(ref.type);
      group(ref.main, 4, ref.main_type, ref.main_marker, ref.main_names);
      d.write_bit_double(ref.parameter);
      d.write_3bit_double(ref.point);
      if (ref.type == 6 || ref.type == 11) {
        group(ref.crossing, 5, ref.crossing_type, ref.crossing_marker, ref.crossing_names);
      }
      d.write_bit(i + 1 < chain.size());
    }
  }
  finish(r);
}

// The cell styles a table style shares with its tables: their count, then each as a
// table style writes its named cell styles.
void ObjectsWriter::write_cell_style_map(const Auxiliary& a) {
  const auto* m = std::get_if<CellStyleMapData>(&a.data);
  if (m == nullptr) return;
  Record r = begin(class_number("CELLSTYLEMAP", "AcDbCellStyleMap"), a.handle);
  object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(m->styles.size()));
  for (TableStyleCellStyle s : m->styles) {
    if (!will_be_written(s.content_format.text_style_handle)) s.content_format.text_style_handle = kNoHandle;
    write_cell_style(r, s);
  }
  finish(r);
}

// The associative objects as the pairs a read kept, in the order their records hold
// the values (subclass markers passed over): each pair is written in the encoding
// its place asks for, references naming records the file does not hold as none.
// A solid's history object, one of its nodes or the evaluation graph it hangs off.
void ObjectsWriter::write_solid_history_record(const DynamicBlockObject& o) {
  const std::string name = ascii_upper(o.dxf_name);
  const std::string known = name == "ACAD_EVALUATION_GRAPH" ? std::string("AcDbEvalGraph")
                                                             : std::string(io::dxf::solid_history_class_name(name));
  const char* cpp = !known.empty() ? known.c_str() : (o.class_name.empty() ? "AcDbShHistoryNode" : o.class_name.c_str());
  Record r = begin(class_number(name, cpp), o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  SolidHistoryStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; },
                          [this, &r](const AcisData& a) {
                            ModelerBody m;
                            m.acis_data = a;
                            write_modeler_geometry(r, m);
                          }};
  if (const auto* h = std::get_if<SolidHistory>(&o.data.payload)) {
    const CadObject* owner = doc_.object(h->owner);
    bool graph = false;
    if (owner != nullptr) {
      const auto* d = owner->get_if<DynamicBlockObject>();
      const auto* u = owner->get_if<UnknownObject>();
      graph = (d != nullptr && std::holds_alternative<BlockEvaluationGraph>(d->data.payload)) ||
              (u != nullptr && ascii_upper(u->dxf_name) == "ACAD_EVALUATION_GRAPH");
    }
    write_solid_history(out, *h, graph);
  } else if (const auto* n = std::get_if<SolidHistoryNode>(&o.data.payload)) {
    write_solid_history_node(out, *n);
  } else if (const auto* g = std::get_if<BlockEvaluationGraph>(&o.data.payload)) {
    BlockRecordStreams streams = out.block_streams();
    write_evaluation_graph(streams, *g);
  }
  finish(r);
}

// A grip, parameter, action or the other records a dynamic block's definition owns.
void ObjectsWriter::write_block_object_record(const DynamicBlockObject& o) {
  const std::string name = ascii_upper(o.dxf_name);
  const std::string cpp(block_object_cpp_class(name));
  Record r = begin(class_number(name, cpp.c_str()), o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  BlockRecordStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  write_block_object_body(out, o.data);
  finish(r);
}

// The flags, the column and row counts and the name, then per column its type, its
// name and one cell a row: references (type 5) as hard pointers, owned objects (type
// 6, the rows' records) as hard owners; a reference to a record not written is none.
void ObjectsWriter::write_data_table(const ObjectHead& head, const DataTable& t) {
  const ClassDefinition* stored = doc_.classes.get_by_name("ACDBDATATABLE");
  Record r = begin(class_number(stored != nullptr ? "ACDBDATATABLE" : "DATATABLE", "AcDbDataTable"), head.handle);
  object_header(r, head.owner, head.reactors, head.xdictionary);
  BitWriter& d = r.data;
  d.write_bit_short(static_cast<std::int16_t>(t.flags));
  d.write_bit_long(static_cast<std::int32_t>(t.columns.size()));
  d.write_bit_long(static_cast<std::int32_t>(t.row_count));
  d.write_text(t.name);
  for (const DataTableColumn& c : t.columns) {
    d.write_bit_long(static_cast<std::int32_t>(c.value_type));
    d.write_text(c.name);
    for (std::size_t i = 0; i < t.row_count; ++i) {
      const DataTableCell blank;
      const DataTableCell& cell = i < c.cells.size() ? c.cells[i] : blank;
      switch (c.value_type) {
        case 1: d.write_bit_long(static_cast<std::int32_t>(cell.integer)); break;
        case 2: d.write_bit_double(cell.real); break;
        case 3: d.write_text(cell.text); break;
        case 4: d.write_3bit_double(cell.point); break;
        default:
          r.handles.write_handle(c.value_type == 5 ? 4 : 3, will_be_written(cell.handle) ? cell.handle : kNoHandle);
          break;
      }
    }
  }
  finish(r);
}

// An action body or array parameter record from the model its pairs make, under the
// class the drawing registers for it (in the drawing's spelling).
void ObjectsWriter::write_action_body(const UnknownObject& u, const std::string& name) {
  const std::string_view record = action_body_record_name(name);
  const AssocObject o = action_body_model(record, u.handle, *u.raw_dxf_codes, v_);
  const ClassDefinition* own = doc_.classes.get_by_name(record);
  const std::string class_name = own != nullptr ? own->dxf_name : std::string(record);
  Record r = begin(class_number(class_name, o.class_name.c_str()), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  BlockRecordStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  write_action_body_record(out, v_, o);
  finish(r);
}

AssocParamBasedActionBody ObjectsWriter::body_parameters_of_action(const UnknownObject& action) const {
  const io::dxf::GatheredSubclassObject g = io::dxf::gather_subclass_object(*action.raw_dxf_codes, action.handle);
  const Handle body = io::dxf::read_assoc_action(g.pairs).action_body_handle;
  const CadObject* o = body != kNoHandle && will_be_written(body) ? doc_.object(body) : nullptr;
  const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
  if (u == nullptr || !u->raw_dxf_codes) return {};
  const std::string_view record = action_body_record_name(u->dxf_name);
  if (record.empty()) return {};
  const AssocObject model = action_body_model(record, u->handle, *u->raw_dxf_codes, v_);
  const AssocParamBasedActionBody* part = param_based_part(model);
  return part != nullptr ? *part : AssocParamBasedActionBody{};
}

void ObjectsWriter::write_associative(const UnknownObject& u, const std::string& name) {
  if (is_assoc_param_kind(name)) {
    const std::string cpp(classes::assoc_class_name(name).value_or("AcDbAssocActionParam"));
    // From AC1027 a body parameter's body goes to the data-storage section, as a
    // solid's does, and the record is flagged for it.
    bool held = false;
    if (v_ >= DwgVersion::AC1027 && ascii_upper(name) == kAsmBodyParamKind) {
      if (const std::optional<AcisData> body = asm_body_of_pairs(*u.raw_dxf_codes, u.handle)) {
        const std::size_t before = ds_records_.size();
        collect_modeler_data(u.handle, *body);
        held = ds_records_.size() != before;
        entity_ds_ = false;  // the flag is this object's, not the next entity's
      }
    }
    Record r = begin(class_number(name, cpp.c_str()), u.handle);
    object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle, held);
    AssocParamStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }, v_,
                          [&](const ModelerBody& m) {
                            // From AC1027 the record holds no body, wherever it is.
                            if (v_ < DwgVersion::AC1027) return write_modeler_geometry(r, m);
                            write_held_modeler_geometry(r.data, m.acis_data);
                            return false;
                          }};
    write_assoc_param_pairs(out, name, *u.raw_dxf_codes, u.handle);
    finish(r);
    return;
  }
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  std::vector<std::size_t> subclass_starts;  // where each marker's pairs begin
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 100) subclass_starts.push_back(pairs.size());
    if (code != 100) pairs.emplace_back(code, t);
  });
  std::size_t at = 0;
  auto next = [&]() -> const std::pair<std::int32_t, std::string>* {
    while (at < pairs.size() && pairs[at].first == 100) ++at;
    return at < pairs.size() ? &pairs[at++] : nullptr;
  };
  auto integer = [&] {
    const auto* p = next();
    return p != nullptr ? integer_of(p->second) : 0;
  };
  static const std::unordered_map<std::string, const char*> kClasses = {
      {"ACDBASSOCDEPENDENCY", "AcDbAssocDependency"},
      {"ACDBASSOCACTION", "AcDbAssocAction"},
      {"ACDBASSOCDIMDEPENDENCYBODY", "AcDbAssocDimDependencyBody"},
      {"ACDBASSOCGEOMDEPENDENCY", "AcDbAssocGeomDependency"},
      {"ACDBASSOCNETWORK", "AcDbAssocNetwork"},
      {"ACDBASSOCPERSSUBENTMANAGER", "AcDbAssocPersSubentManager"},
      {"ACDBPERSSUBENTMANAGER", "AcDbPersSubentManager"},
      {"ACDBASSOCVALUEDEPENDENCY", "AcDbAssocValueDependency"},
      {"ACDBASSOCVARIABLE", "AcDbAssocVariable"},
      {"ACDBASSOC2DCONSTRAINTGROUP", "AcDbAssoc2dConstraintGroup"}};
  Record r = begin(class_number(name, kClasses.at(name)), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  BitWriter& d = r.data;
  BlockRecordStreams streams{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  if (write_assoc_body_of_pairs(streams, v_, name, *u.raw_dxf_codes, u.handle)) {
    finish(r);
    return;
  }
  auto bs = [&] { d.write_bit_short(static_cast<std::int16_t>(integer())); };
  auto bl = [&] { d.write_bit_long(static_cast<std::int32_t>(integer())); };
  auto bit = [&] { d.write_bit(integer() != 0); };
  auto ref = [&] {
    const auto* p = next();
    const Handle h = p != nullptr ? handle_of(p->second) : kNoHandle;
    r.handles.write_handle(p != nullptr ? proxy_reference_code(p->first) : 4, will_be_written(h) ? h : kNoHandle);
  };
  auto text = [&] {
    const auto* p = next();
    d.write_text(p != nullptr ? p->second : std::string());
  };
  auto refs = [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) ref();
  };
  // A list's count as the pairs hold it, held to the references that follow it: a
  // damaged count would otherwise give a record whose count and list disagree (or,
  // when it is huge, billions of empty references).
  auto listed = [&] {
    const std::int64_t n = integer();
    std::int64_t present = 0;
    for (std::size_t i = at; i < pairs.size() && present < n; ++i, ++present) {
      if (io::dxf::group_code_value_type(pairs[i].first) != io::dxf::GroupValueType::Handle) break;
    }
    return present;
  };
  auto counted_refs = [&] {
    const std::int64_t n = listed();
    d.write_bit_long(static_cast<std::int32_t>(n));
    refs(n);
  };
  auto flagged_refs = [&] {
    const std::int64_t n = listed();
    d.write_bit_long(static_cast<std::int32_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const auto* p = next();
      d.write_bit(p != nullptr && p->first == 360);
      if (p != nullptr) --at;
      ref();
    }
  };
  auto action = [&] {
    const std::int64_t version = integer();
    // From AC1027 on a body holds no parameter-based part: its owned parameters and
    // value parameters stand in its action's lists instead (as the same drawing saved
    // in both forms holds them), so an action without lists takes its body's.
    const AssocParamBasedActionBody moved =
        v_ >= DwgVersion::AC1027 && static_cast<std::int16_t>(version) <= 1 ? body_parameters_of_action(u)
                                                                           : AssocParamBasedActionBody{};
    const bool carry = !moved.owned_param_handles.empty() || !moved.value_params.empty();
    d.write_bit_short(static_cast<std::int16_t>(carry ? 2 : version));
    bl(), ref(), ref(), bl(), bl();
    flagged_refs();  // the dependencies
    if (carry) {
      d.write_bit_short(0);
      d.write_bit_long(static_cast<std::int32_t>(moved.owned_param_handles.size()));
      for (Handle h : moved.owned_param_handles) r.handles.write_handle(3, will_be_written(h) ? h : kNoHandle);
      d.write_bit_short(0);
      write_assoc_value_params(streams, moved.value_params);
      return;
    }
    if (version <= 1) return;
    bs();
    counted_refs();  // the parameters
    bs();
    // The value parameters as a DXF read of the pairs takes them; the next subclass
    // starts after them.
    const io::dxf::GatheredSubclassObject g = io::dxf::gather_subclass_object(*u.raw_dxf_codes, u.handle);
    write_assoc_value_params(streams, io::dxf::read_assoc_action(g.pairs).value_params);
    const auto next = std::upper_bound(subclass_starts.begin(), subclass_starts.end(), at);
    at = next != subclass_starts.end() ? *next : pairs.size();
  };
  if (name == "ACDBASSOCDEPENDENCY" || name == "ACDBASSOCGEOMDEPENDENCY") {
    bs(), bl(), bit(), bit(), bit(), bit(), bl(), ref();
    const std::int64_t named = integer();
    d.write_bit(named != 0);
    if (named != 0) text();
    ref(), ref(), ref(), bl();
    if (name == "ACDBASSOCGEOMDEPENDENCY") {
      // The sub-entity: from AC1027 a kind stands for its class name; then its values
      // and the closing flag.
      bs(), bit();
      const auto* cls = next();
      const std::string upper = cls != nullptr ? ascii_upper(cls->second) : std::string();
      if (v_ >= DwgVersion::AC1027) {
        d.write_bit(false);
        d.write_bit_long(upper == "ACDBASSOCSINGLEEDGEPERSSUBENTID" ? 1 : upper == "ACDBASSOCASMBASEDENTITYPERSSUBENTID" ? 5 : 0);
      } else {
        d.write_text(cls != nullptr ? cls->second : std::string());
      }
      bool flag = false;
      for (int i = 0; i < 64; ++i) {
        const auto* p = next();
        if (p == nullptr) break;
        if (p->first == 290) {
          flag = integer_of(p->second) != 0;
          break;
        }
        d.write_bit_long(static_cast<std::int32_t>(integer_of(p->second)));
      }
      d.write_bit(flag);
    }
  } else if (name == "ACDBASSOCACTION") {
    action();
  } else if (name == "ACDBASSOCDIMDEPENDENCYBODY") {
    bs(), bs(), text(), bs();
  } else if (name == "ACDBASSOCNETWORK") {
    action();
    bs(), bl();
    flagged_refs();  // the actions
    counted_refs();
  } else {
    // The persistent sub-entity managers: every long, then (the associative one) its flag.
    const bool associative = name == "ACDBASSOCPERSSUBENTMANAGER";
    while (const auto* p = next()) {
      if (p->first == 290 && associative) {
        d.write_bit(integer_of(p->second) != 0);
        break;
      }
      d.write_bit_long(static_cast<std::int32_t>(integer_of(p->second)));
    }
  }
  finish(r);
}

// An entity read from a DWG file of the target version (from AC1018 on) goes out as
// the record that was read, when nothing this writer renumbers is in it: the record
// keeps its own handle, its type is a fixed code rather than a class number of the
// file read, it has no companion records, and it is no modeler body of AC1027 or
// later (whose body belongs to the data-storage section). A copy counts no class.
bool ObjectsWriter::copy_stored_entity(const Entity& e, Handle handle) {
  const EntityCommon& c = e.common();
  if (!c.raw_record || v_ < DwgVersion::AC1018 || c.raw_record->version != v_ || handle != c.handle ||
      raw_excluded_.count(handle) != 0) {
    return false;
  }
  switch (e.kind()) {
    case EntityKind::Point: case EntityKind::Line: case EntityKind::Circle: case EntityKind::Arc:
    case EntityKind::Ellipse: case EntityKind::LwPolyline: case EntityKind::Text: case EntityKind::MText:
    case EntityKind::Spline: case EntityKind::Solid: case EntityKind::Face3D: case EntityKind::Ray:
    case EntityKind::XLine: case EntityKind::AttributeDefinition: case EntityKind::Tolerance: case EntityKind::Shape:
    case EntityKind::Leader: case EntityKind::MLine: case EntityKind::Viewport: break;
    case EntityKind::Dimension: {
      const auto& kind = e.get_if<Dimension>()->kind;
      if (std::holds_alternative<DimensionArc>(kind) || std::holds_alternative<DimensionLargeRadial>(kind)) return false;
      break;
    }
    case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body:
      if (v_ >= DwgVersion::AC1027) return false;
      break;
    default: return false;
  }
  write_raw_object(handle, *c.raw_record);
  return true;
}

bool ObjectsWriter::write_entity(const Entity& e, Handle handle, const Links& l) {
  const EntityCommon& c = e.common();
  if (copy_stored_entity(e, handle)) return true;
  auto simple = [&](std::uint16_t type, auto&& body) {
    Record r = begin(type, handle, &c.extended_data);
    entity_begin(r, c, type, handle, l);
    body(r.data);
    entity_handles(r, c, l);
    finish(r);
    return true;
  };
  if (const auto* p = e.get_if<Point>()) {
    return simple(kPoint, [&](BitWriter& d) {
      d.write_3bit_double(p->location);
      d.write_thickness(p->thickness);
      d.write_extrusion(p->normal);
      d.write_bit_double(p->x_axis_angle);
    });
  }
  if (const auto* ln = e.get_if<Line>()) {
    return simple(kLine, [&](BitWriter& d) {
      const bool z_zero = ln->start.z == 0.0 && ln->end.z == 0.0;
      d.write_bit(z_zero);
      d.write_raw_double(ln->start.x);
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
    return simple(kCircle, [&](BitWriter& d) { round(d, ci->center, ci->radius, ci->thickness, ci->normal); });
  }
  if (const auto* a = e.get_if<Arc>()) {
    return simple(kArc, [&](BitWriter& d) {
      round(d, a->center, a->radius, a->thickness, a->normal);
      d.write_bit_double(a->start_angle);
      d.write_bit_double(a->end_angle);
    });
  }
  if (const auto* el = e.get_if<Ellipse>()) {
    return simple(kEllipse, [&](BitWriter& d) {
      d.write_3bit_double(el->center);
      d.write_3bit_double(el->major_axis);
      d.write_3bit_double(el->normal);
      d.write_bit_double(el->minor_axis_ratio);
      d.write_bit_double(el->start_parameter);
      d.write_bit_double(el->end_parameter);
    });
  }
  if (const auto* sp = e.get_if<Spline>()) {
    return simple(kSpline, [&](BitWriter& d) { write_spline_data(d, *sp); });
  }
  if (const auto* dim = e.get_if<Dimension>()) {
    const DimensionBase& b = dim->base();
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
    if (type == 0) return false;
    Record r = begin(type, handle, &c.extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    // The data every dimension shares.
    if (v_ >= DwgVersion::AC1024) d.write_byte(b.version);
    d.write_3bit_double(b.normal);
    d.write_2raw_double({b.text_middle_point.x, b.text_middle_point.y});
    d.write_bit_double(b.text_middle_point.z);
    d.write_byte(static_cast<std::uint8_t>((b.dwg_flags_byte & ~1u) | (b.text_user_positioned ? 0 : 1)));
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
    entity_handles(r, c, l);
    auto style = dimstyles_.find(ascii_upper(b.style_name));
    r.handles.write_handle(5, style != dimstyles_.end() ? style->second : standard_dimstyle_);
    auto block = blocks_.find(ascii_upper(b.block_name));
    r.handles.write_handle(5, block != blocks_.end() ? block->second : 0);
    finish(r);
    return true;
  }
  if (const auto* ray = e.get_if<Ray>()) {
    return simple(kRay, [&](BitWriter& d) {
      d.write_3bit_double(ray->base_point);
      d.write_3bit_double(ray->direction);
    });
  }
  if (const auto* xl = e.get_if<XLine>()) {
    return simple(kXLine, [&](BitWriter& d) {
      d.write_3bit_double(xl->base_point);
      d.write_3bit_double(xl->direction);
    });
  }
  if (const auto* s = e.get_if<Solid>()) {
    return simple(s->is_trace ? kTrace : kSolid, [&](BitWriter& d) {
      d.write_thickness(s->thickness);
      d.write_bit_double(s->first_corner.z);
      for (const Vector3* p : {&s->first_corner, &s->second_corner, &s->third_corner, &s->fourth_corner}) {
        d.write_2raw_double({p->x, p->y});
      }
      d.write_extrusion(s->normal);
    });
  }
  if (const auto* f = e.get_if<Face3D>()) {
    return simple(kFace3D, [&](BitWriter& d) {
      const Vector3* corners[] = {&f->first_corner, &f->second_corner, &f->third_corner, &f->fourth_corner};
      const auto invisible = static_cast<std::int16_t>(f->invisible_edges.bits);
      d.write_bit(invisible == 0);
      d.write_bit(f->first_corner.z == 0.0);
      d.write_raw_double(corners[0]->x);
      d.write_raw_double(corners[0]->y);
      if (f->first_corner.z != 0.0) d.write_raw_double(corners[0]->z);
      for (int i = 1; i < 4; ++i) {
        d.write_default_double(corners[i]->x, corners[i - 1]->x);
        d.write_default_double(corners[i]->y, corners[i - 1]->y);
        d.write_default_double(corners[i]->z, corners[i - 1]->z);
      }
      if (invisible != 0) d.write_bit_short(invisible);
    });
  }
  if (const auto* t = e.get_if<Text>()) {
    Record r = begin(kText, handle, &c.extended_data);
    entity_begin(r, c, kText, handle, l);
    write_text_body(r, t->insertion_point, t->alignment_point, t->normal, t->thickness, t->oblique_angle, t->rotation,
                    t->height, t->width_factor, t->value, t->generation_flags,
                    static_cast<int>(t->horizontal_alignment), static_cast<int>(t->vertical_alignment));
    entity_handles(r, c, l);
    r.handles.write_handle(5, style_handle(t->style));
    finish(r);
    return true;
  }
  if (const auto* a = e.get_if<AttributeDefinition>()) {
    Record r = begin(kAttdef, handle, &c.extended_data);
    entity_begin(r, c, kAttdef, handle, l);
    write_text_body(r, a->insertion_point, attribute_alignment(*a),
                    a->normal, 0.0, a->oblique_angle, a->rotation, a->height,
                    a->width_factor == 0.0 ? 1.0 : a->width_factor, a->default_value, a->text_generation_flags,
                    static_cast<int>(a->horizontal_alignment), static_cast<int>(a->vertical_alignment));
    if (v_ >= DwgVersion::AC1024) r.data.write_byte(0);  // attribute version
    BitWriter held(v_, page_);
    write_attribute_type(r, *a, a->default_value, held);
    r.data.write_text(a->tag);
    r.data.write_bit_short(static_cast<std::int16_t>(a->field_length));
    r.data.write_byte(attribute_flags(a->flags));
    if (v_ >= DwgVersion::AC1021) r.data.write_bit(a->flags.locked_position || a->lock_position);
    if (v_ >= DwgVersion::AC1024) r.data.write_byte(0);  // definition version
    r.data.write_text(a->prompt);
    entity_handles(r, c, l);
    r.handles.write_handle(5, style_handle(a->text_style));
    const std::uint64_t held_bits = held.position_in_bits();
    r.handles.append_bits(held.bytes(), held_bits);
    finish(r);
    return true;
  }
  if (const auto* m = e.get_if<MText>()) {
    Record r = begin(kMText, handle, &c.extended_data);
    entity_begin(r, c, kMText, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(m->insertion_point);
    d.write_3bit_double(m->normal);
    d.write_3bit_double(m->dwg_x_direction.value_or(Vector3{std::cos(m->rotation), std::sin(m->rotation), 0.0}));
    d.write_bit_double(m->rectangle_width);
    if (v_ >= DwgVersion::AC1021) d.write_bit_double(m->rectangle_height.value_or(0.0));
    d.write_bit_double(m->height);
    d.write_bit_short(static_cast<std::int16_t>(m->attachment_point));
    d.write_bit_short(static_cast<std::int16_t>(m->drawing_direction));
    d.write_bit_double(m->extents_height);
    d.write_bit_double(m->extents_width);
    d.write_text(m->value);
    d.write_bit_short(static_cast<std::int16_t>(m->line_spacing_style));
    d.write_bit_double(m->line_spacing_factor);
    d.write_bit(false);
    if (!r2000()) {
      d.write_bit_long(m->background_fill_flags);
      if ((m->background_fill_flags & 0x01) != 0 ||
          ((m->background_fill_flags & 0x10) != 0 && v_ >= DwgVersion::AC1032)) {
        d.write_bit_double(m->background_scale);
        d.write_color(m->background_color);
        d.write_bit_long(m->background_transparency);
      }
    }
    const bool frame = v_ >= DwgVersion::AC1032 && !m->is_annotative;
    if (v_ >= DwgVersion::AC1032) d.write_bit(frame);
    if (frame) {
      // The text's own frame and columns, as a text that is not annotative.
      const Vector3 xdir = m->dwg_x_direction.value_or(Vector3{std::cos(m->rotation), std::sin(m->rotation), 0.0});
      d.write_bit_short(4);
      d.write_bit(true);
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
    Record r = begin(kTolerance, handle, &c.extended_data);
    entity_begin(r, c, kTolerance, handle, l);
    r.data.write_3bit_double(t->insertion_point);
    r.data.write_3bit_double(t->direction);
    r.data.write_3bit_double(t->normal);
    r.data.write_text(t->text);
    entity_handles(r, c, l);
    Handle style = t->dimension_style_handle && will_be_written(*t->dimension_style_handle) ? *t->dimension_style_handle
                                                                                             : kNoHandle;
    if (style == kNoHandle) {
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
  // Images and wipeouts share their body: the placement, the pixel size, the display
  // settings and the clip boundary (two corners of a rectangle, else a vertex list),
  // then the definition and its reactor.
  const auto* image = e.get_if<RasterImage>();
  const auto* wipeout = e.get_if<Wipeout>();
  if (image != nullptr || wipeout != nullptr) {
    const std::uint16_t type = image != nullptr ? class_number("IMAGE", "AcDbRasterImage", true)
                                                : class_number("WIPEOUT", "AcDbWipeout", true);
    Record r = begin(type, handle, &c.extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    // A rectangle short of its corners takes the unit square about the centre (a
    // wipeout) or zeros (an image).
    auto body = [&](const auto& x, std::uint16_t flags, ClipType clip_type, ClipMode clip_mode,
                    const std::vector<Vector2>& vertices, Vector2 low, Vector2 high) {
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
      if (v_ >= DwgVersion::AC1024) d.write_bit(clip_mode == ClipMode::Inside);
      const bool rectangle = clip_type == ClipType::Rectangular;
      d.write_bit_short(static_cast<std::int16_t>(clip_type));
      if (rectangle) {
        // An image's rectangle without both corners is all zeros.
        const bool whole = vertices.size() >= 2;
        d.write_2raw_double(whole || (image == nullptr && !vertices.empty()) ? vertices[0] : low);
        d.write_2raw_double(whole ? vertices[1] : high);
      } else {
        d.write_bit_long(static_cast<std::int32_t>(vertices.size()));
        for (const Vector2& v : vertices) d.write_2raw_double(v);
      }
      entity_handles(r, c, l);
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
    static const char* const kNames[3][2] = {{"PDFUNDERLAY", "AcDbPdfReference"},
                                            {"DWFUNDERLAY", "AcDbDwfReference"},
                                            {"DGNUNDERLAY", "AcDbDgnReference"}};
    const auto kind = std::min<std::size_t>(static_cast<std::size_t>(u->underlay_type), 2);
    const std::uint16_t type = class_number(kNames[kind][0], kNames[kind][1], true);
    Record r = begin(type, handle, &c.extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(u->normal);
    d.write_3bit_double(u->insertion_point);
    d.write_bit_double(u->rotation);
    d.write_bit_double(u->x_scale);
    d.write_bit_double(u->y_scale);
    d.write_bit_double(u->z_scale);
    d.write_byte(static_cast<std::uint8_t>((u->flags.bits & ~16u) | (u->clip_inverted ? 16u : 0u)));
    d.write_byte(u->contrast);
    d.write_byte(u->fade);
    d.write_bit_long(static_cast<std::int32_t>(u->clip_boundary_vertices.size()));
    for (const Vector2& v : u->clip_boundary_vertices) d.write_2raw_double(v);
    entity_handles(r, c, l);
    r.handles.write_handle(5, will_be_written(u->definition_handle) ? u->definition_handle : 0);
    finish(r);
    return true;
  }
  if (const auto* lt = e.get_if<Light>()) {
    const std::uint16_t type = class_number("LIGHT", "AcDbLight", true);
    return simple(type, [&](BitWriter& d) {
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
      d.write_bit_short(static_cast<std::int16_t>(lt->shadow_map_size));
      d.write_byte(lt->shadow_map_softness);
      if (!lt->photometric_mode) return;
      const LightPhotometricData* p = lt->photometric_data.get();
      d.write_bit(p != nullptr);
      if (p == nullptr) return;
      d.write_bit(p->has_web_file);
      d.write_text(p->web_file);
      d.write_bit_short(static_cast<std::int16_t>(p->physical_intensity_method));
      d.write_bit_double(p->physical_intensity);
      d.write_bit_double(p->illuminance_distance);
      d.write_bit_short(static_cast<std::int16_t>(p->lamp_color_type));
      d.write_bit_double(p->lamp_color_temperature);
      d.write_bit_short(static_cast<std::int16_t>(p->lamp_color_preset));
      d.write_3bit_double(p->web_rotation);
      d.write_bit_short(static_cast<std::int16_t>(p->extended_light_shape));
      d.write_bit_double(p->extended_light_length);
      d.write_bit_double(p->extended_light_width);
      d.write_bit_double(p->extended_light_radius);
      d.write_bit_short(static_cast<std::int16_t>(p->web_file_type));
      d.write_bit_short(static_cast<std::int16_t>(p->web_symmetry));
      d.write_bit_short(static_cast<std::int16_t>(p->has_target_grip));
      d.write_bit_double(p->web_flux);
      for (double a : p->web_angles) d.write_bit_double(a);
      d.write_bit_short(static_cast<std::int16_t>(p->glyph_display_type));
    });
  }
  // A subdivision mesh: its vertices, the faces as one flat list of corner counts
  // each followed by its indices, the edges and a crease per edge.
  if (const auto* mesh = e.get_if<Mesh>()) {
    const std::uint16_t type = class_number("MESH", "AcDbSubDMesh", true);
    return simple(type, [&](BitWriter& d) {
      d.write_bit_short(static_cast<std::int16_t>(mesh->version));
      d.write_bit(mesh->blend_crease);
      d.write_bit_long(mesh->subdivision_level);
      d.write_bit_long(static_cast<std::int32_t>(mesh->vertices.size()));
      for (const Vector3& v : mesh->vertices) d.write_3bit_double(v);
      std::uint32_t flat = 0;
      for (const MeshFace& f : mesh->faces) flat += static_cast<std::uint32_t>(f.vertices.size() + 1);
      d.write_bit_long(static_cast<std::int32_t>(flat));
      for (const MeshFace& f : mesh->faces) {
        d.write_bit_long(static_cast<std::int32_t>(f.vertices.size()));
        for (std::uint64_t i : f.vertices) d.write_bit_long(static_cast<std::int32_t>(i));
      }
      d.write_bit_long(static_cast<std::int32_t>(mesh->edges.size()));
      for (const MeshEdge& edge : mesh->edges) {
        d.write_bit_long(static_cast<std::int32_t>(edge.start));
        d.write_bit_long(static_cast<std::int32_t>(edge.end));
      }
      d.write_bit_long(static_cast<std::int32_t>(mesh->edges.size()));
      for (const MeshEdge& edge : mesh->edges) d.write_bit_double(edge.crease.value_or(0.0));
      d.write_bit_long(mesh->override_option);
    });
  }
  if (const auto* f = e.get_if<Ole2Frame>()) {
    write_ole_frame(f->common, static_cast<std::int16_t>(f->ole_object_type), f->dwg_mode, f->object_data(),
                    f->lock_aspect, handle, l);
    return true;
  }
  if (ole_frame_written(e)) {
    write_ole_frame(*e.get_if<UnknownEntity>(), handle, l);
    return true;
  }
  if (stored_entity_written(e)) return write_stored_entity(*e.get_if<UnknownEntity>(), handle);
  if (proxy_entity_written(e)) {
    write_proxy_entity(*e.get_if<ExtendedEntity>(), handle, l);
    return true;
  }
  if (extended_entity_written(e)) {
    write_extended_entity(*e.get_if<ExtendedEntity>(), handle, l);
    return true;
  }
  if (e.get_if<PolyfaceMesh>() != nullptr || e.get_if<PolygonMesh>() != nullptr) {
    write_mesh_polyline(e, handle, l);
    return true;
  }
  if (const auto* ml = e.get_if<MultiLeader>()) {
    write_multileader(*ml, handle, l);
    return true;
  }
  if (const auto* t = e.get_if<Table>()) {
    write_table(*t, handle, l);
    return true;
  }
  if (const auto* so = e.get_if<Solid3D>()) {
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
  if (const auto* sf = e.get_if<Boxed<Surface>>(); sf != nullptr && sf->get() != nullptr) {
    write_surface(**sf, handle, l);
    return true;
  }
  // A helix is the body of its spline followed by its axis, radius and turns.
  if (const auto* hx = e.get_if<Helix>()) {
    const std::uint16_t type = class_number("HELIX", "AcDbHelix", true);
    return simple(type, [&](BitWriter& d) {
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
  // A LEADER of AC1015 and later: the path, its plane, the annotation's offsets and
  // (before AC1024) text extents, the hook line and arrow, the annotation and the
  // dimension style of its name.
  if (const auto* ld = e.get_if<Leader>()) {
    Record r = begin(kLeader, handle, &c.extended_data);
    entity_begin(r, c, kLeader, handle, l);
    BitWriter& d = r.data;
    d.write_bit(ld->dwg_unknown_bit1);
    d.write_bit_short(static_cast<std::int16_t>(ld->creation_type));
    d.write_bit_short(static_cast<std::int16_t>(ld->path_type));
    d.write_bit_long(static_cast<std::int32_t>(ld->vertices.size()));
    for (const Vector3& v : ld->vertices) d.write_3bit_double(v);
    const Vector3& o = ld->origin;
    const bool origin_set = o.x != 0.0 || o.y != 0.0 || o.z != 0.0 || std::isnan(o.x) || std::isnan(o.y) || std::isnan(o.z);
    d.write_3bit_double(origin_set ? o : ld->vertices.empty() ? Vector3{} : ld->vertices.front());
    d.write_3bit_double(ld->normal);
    d.write_3bit_double(ld->horizontal_direction);
    d.write_3bit_double(ld->block_offset);
    d.write_3bit_double(ld->annotation_offset);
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
    r.handles.write_handle(5, will_be_written(ld->annotation_handle) ? ld->annotation_handle : 0);
    auto style = dimstyles_.find(ascii_upper(ld->dimension_style));
    r.handles.write_handle(5, style != dimstyles_.end() ? style->second : 0);
    finish(r);
    return true;
  }
  // A shape refers to its shape file by handle only.
  if (const auto* sh = e.get_if<Shape>()) {
    Record r = begin(kShape, handle, &c.extended_data);
    entity_begin(r, c, kShape, handle, l);
    r.data.write_3bit_double(sh->insertion_point);
    for (double x : {sh->size, sh->rotation, sh->relative_x_scale, sh->oblique_angle, sh->thickness}) {
      r.data.write_bit_double(x);
    }
    r.data.write_bit_short(static_cast<std::int16_t>(sh->shape_number));
    r.data.write_3bit_double(sh->normal);
    entity_handles(r, c, l);
    r.handles.write_handle(5, sh->style_handle && will_be_written(*sh->style_handle) ? *sh->style_handle : 0);
    finish(r);
    return true;
  }
  if (const auto* p = e.get_if<LwPolyline>()) {
    return simple(kLwPolyline, [&](BitWriter& d) {
      bool widths = false, bulges = false, ids = false;
      for (const LwVertex& v : p->vertices) {
        widths = widths || v.start_width != 0.0 || v.end_width != 0.0;
        bulges = bulges || v.bulge != 0.0;
        ids = ids || (v_ >= DwgVersion::AC1024 && v.vertex_id != 0);
      }
      const bool normal = !(p->normal.x == 0.0 && p->normal.y == 0.0 && p->normal.z == 1.0);
      std::uint16_t flags = 0;
      if (normal) flags |= 1;
      if (p->thickness != 0.0) flags |= 2;
      if (p->constant_width != 0.0) flags |= 4;
      if (p->elevation != 0.0) flags |= 8;
      if (bulges) flags |= 16;
      if (widths) flags |= 32;
      if (p->plinegen) flags |= 256;
      if (p->is_closed) flags |= 512;
      if (ids) flags |= 1024;
      d.write_bit_short(static_cast<std::int16_t>(flags));
      if ((flags & 4) != 0) d.write_bit_double(p->constant_width);
      if ((flags & 8) != 0) d.write_bit_double(p->elevation);
      if ((flags & 2) != 0) d.write_bit_double(p->thickness);
      if ((flags & 1) != 0) d.write_3bit_double(p->normal);
      const auto n = static_cast<std::int32_t>(p->vertices.size());
      d.write_bit_long(n);
      if (bulges) d.write_bit_long(n);
      if (ids) d.write_bit_long(n);
      if (widths) d.write_bit_long(n);
      for (std::size_t i = 0; i < p->vertices.size(); ++i) {
        const Vector2& v = p->vertices[i].location;
        if (i == 0) {
          d.write_2raw_double(v);
        } else {
          const Vector2& prev = p->vertices[i - 1].location;
          d.write_default_double(v.x, prev.x);
          d.write_default_double(v.y, prev.y);
        }
      }
      if (bulges) {
        for (const LwVertex& v : p->vertices) d.write_bit_double(v.bulge);
      }
      if (ids) {
        for (const LwVertex& v : p->vertices) d.write_bit_long(v.vertex_id);
      }
      if (widths) {
        for (const LwVertex& v : p->vertices) {
          d.write_bit_double(v.start_width);
          d.write_bit_double(v.end_width);
        }
      }
    });
  }
  const auto* p2 = e.get_if<Polyline2D>();
  const auto* p3 = e.get_if<Polyline3D>();
  if (p2 != nullptr || p3 != nullptr) {
    const std::size_t count = p2 != nullptr ? p2->vertices.size() : p3->vertices.size();
    std::vector<Handle> vertices(count);
    for (std::size_t i = 0; i < count; ++i) vertices[i] = take(p3 != nullptr ? p3->vertices[i].handle : p2->vertices[i].handle);
    const Handle seqend = take((p2 != nullptr ? p2->seqend_handle : p3->seqend_handle).value_or(kNoHandle));
    Record r = begin(p2 != nullptr ? kPolyline2D : kPolyline3D, handle, &c.extended_data);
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
      d.write_byte(static_cast<std::uint8_t>(p3->smooth_type));
      d.write_byte(p3->flags.closed ? 1 : 0);
    }
    if (!r2000()) d.write_bit_long(static_cast<std::int32_t>(count));
    entity_handles(r, c, l);
    if (r2000()) {
      r.handles.write_handle(4, count > 0 ? vertices.front() : 0);
      r.handles.write_handle(4, count > 0 ? vertices.back() : 0);
    } else {
      for (Handle h : vertices) r.handles.write_handle(3, h);
    }
    r.handles.write_handle(3, seqend);
    finish(r);
    for (std::size_t i = 0; i < count; ++i) {
      Links vl{handle, 0, i > 0 ? vertices[i - 1] : 0, i + 1 < count ? vertices[i + 1] : 0};
      EntityCommon vc = sequence_common(c);
      if (p3 != nullptr && !p3->vertices[i].layer.empty()) vc.layer = p3->vertices[i].layer;
      Record vr = begin(p2 != nullptr ? kVertex2D : kVertex3D, vertices[i]);
      entity_begin(vr, vc, 0, vertices[i], vl);
      if (p2 != nullptr) {
        const Vertex2D& v = p2->vertices[i];
        vr.data.write_byte(static_cast<std::uint8_t>(v.flags.bits));
        vr.data.write_3bit_double(v.location);
        if (v.start_width == v.end_width && v.start_width != 0.0) {
          vr.data.write_bit_double(-std::fabs(v.start_width));
        } else {
          vr.data.write_bit_double(v.start_width);
          vr.data.write_bit_double(v.end_width);
        }
        vr.data.write_bit_double(v.bulge);
        if (v_ >= DwgVersion::AC1024) vr.data.write_bit_long(v.id);
        vr.data.write_bit_double(v.curve_tangent);
      } else {
        const Vertex3DPolyline& v = p3->vertices[i];
        vr.data.write_byte(static_cast<std::uint8_t>(v.flags | 32));
        vr.data.write_3bit_double(v.position);
      }
      entity_handles(vr, vc, vl);
      finish(vr);
    }
    write_seqend(c, handle, seqend);
    return true;
  }
  if (const auto* ins = e.get_if<Insert>()) {
    auto block = blocks_.find(ascii_upper(ins->block_name));
    if (block == blocks_.end()) return false;
    const bool minsert = ins->row_count > 1 || ins->column_count > 1;
    const std::uint16_t type = minsert ? kMinsert : kInsert;
    std::vector<Handle> attributes;
    for (const AttributeEntity& a : ins->attributes) attributes.push_back(take(a.common.handle));
    const Handle seqend = attributes.empty() ? kNoHandle : take(ins->seqend_handle.value_or(kNoHandle));
    Record r = begin(type, handle, &c.extended_data);
    entity_begin(r, c, type, handle, l);
    BitWriter& d = r.data;
    d.write_3bit_double(ins->insert_point);
    const double x = ins->x_scale, y = ins->y_scale, z = ins->z_scale;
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
    if (!r2000() && !attributes.empty()) d.write_bit_long(static_cast<std::int32_t>(attributes.size()));
    if (minsert) {
      d.write_bit_short(static_cast<std::int16_t>(ins->column_count));
      d.write_bit_short(static_cast<std::int16_t>(ins->row_count));
      d.write_bit_double(ins->column_spacing);
      d.write_bit_double(ins->row_spacing);
    }
    entity_handles(r, c, l);
    r.handles.write_handle(5, block->second);
    if (!attributes.empty()) {
      if (r2000()) {
        r.handles.write_handle(4, attributes.front());
        r.handles.write_handle(4, attributes.back());
      } else {
        for (Handle h : attributes) r.handles.write_handle(3, h);
      }
      r.handles.write_handle(3, seqend);
    }
    finish(r);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      Links al{handle, 0, i > 0 ? attributes[i - 1] : 0, i + 1 < attributes.size() ? attributes[i + 1] : 0};
      write_attribute(ins->attributes[i], attributes[i], al);
    }
    if (!attributes.empty()) {
      write_seqend(c, handle, seqend);
    }
    return true;
  }
  return false;
}

// Kinds written with companion records (vertices, attributes, an end marker), the
// block delimiters, and the modeler kinds, whose bodies a chunk does not carry: never
// part of a run.
bool compound_entity_kind(EntityKind k) {
  switch (k) {
    case EntityKind::Polyline: case EntityKind::Polyline2D: case EntityKind::Polyline3D:
    case EntityKind::PolyfaceMesh: case EntityKind::PolygonMesh: case EntityKind::Insert: case EntityKind::Block:
    case EntityKind::BlockEnd: case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body:
    case EntityKind::Surface: return true;
    default: return false;
  }
}

constexpr std::size_t kChunkedRun = 1024;     // runs this long or longer are written in chunks
constexpr std::size_t kSmallestChunk = 512;

void ObjectsWriter::write_entities_one_by_one(const std::vector<std::pair<const Entity*, Handle>>& written,
                                              std::size_t from, std::size_t to, const Links& base) {
  for (std::size_t i = from; i < to; ++i) {
    Links l = base;
    l.prev = i > 0 ? written[i - 1].second : 0;
    l.next = i + 1 < written.size() ? written[i + 1].second : 0;
    if (write_entity(*written[i].first, written[i].second, l)) ++summary_.entities;
  }
}

// Runs on a worker thread: every record goes to the chunk's own result, and nothing
// of the writer changes. The records of a run from AC1018 on carry no links to
// their neighbours, so they do not depend on the chunk's bounds.
EntityChunkResult ObjectsWriter::write_entity_chunk(const std::vector<std::pair<const Entity*, Handle>>& written,
                                                    std::size_t from, std::size_t to, const Links& base) {
  EntityChunkResult chunk;
  chunk.bytes.reserve(64 * (to - from));
  chunk.handle_entries.reserve(to - from);
  chunk.written.reserve(to - from);
  struct Redirect {
    explicit Redirect(EntityChunkResult* c) { tl_chunk = c; }
    ~Redirect() { tl_chunk = nullptr; }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
  };
  {
    const Redirect redirect(&chunk);  // also undone when a writer throws
    for (std::size_t i = from; i < to && !chunk.needs_calling_thread; ++i) {
      if (write_entity(*written[i].first, written[i].second, base)) ++chunk.entities;
    }
  }
  return chunk;
}

void ObjectsWriter::merge_entity_chunk(EntityChunkResult& chunk) {
  const std::size_t base = objects_.size();
  objects_.insert(objects_.end(), chunk.bytes.begin(), chunk.bytes.end());
  for (const auto& [handle, offset] : chunk.handle_entries) {
    map_.emplace_back(handle, static_cast<std::uint32_t>(base + offset));
  }
  written_.insert(chunk.written.begin(), chunk.written.end());
  for (const auto& [index, count] : chunk.class_counts) classes_[index].instance_count += count;
  summary_.entities += chunk.entities;
}

void ObjectsWriter::write_block_entities(const std::vector<std::pair<const Entity*, Handle>>& written,
                                         const Links& base) {
  const std::size_t n = written.size();
  if (v_ < DwgVersion::AC1018 || n < kChunkedRun || !g_entity_runs_chunked.load()) {
    write_entities_one_by_one(written, 0, n, base);
    return;
  }
  const unsigned threads = lumetra::base::ResolveThreadCount(g_entity_run_threads.load());
  for (std::size_t i = 0; i < n;) {
    if (compound_entity_kind(written[i].first->kind())) {
      write_entities_one_by_one(written, i, i + 1, base);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !compound_entity_kind(written[j].first->kind())) ++j;
    const std::size_t run = j - i;
    bool chunked = run >= kChunkedRun;
    if (chunked) {
      std::unordered_set<Handle> seen;
      seen.reserve(run);
      for (std::size_t k = i; k < j && chunked; ++k) {
        const Handle h = written[k].second;
        chunked = written_.count(h) == 0 && seen.insert(h).second;
      }
    }
    if (!chunked) {
      write_entities_one_by_one(written, i, j, base);
      i = j;
      continue;
    }
    const std::size_t size = std::max(kSmallestChunk, (run + 4 * threads - 1) / (4 * threads));
    const std::size_t count = (run + size - 1) / size;
    std::vector<EntityChunkResult> chunks(count);
    lumetra::base::ParallelFor(count, threads, [&](std::size_t c) {
      chunks[c] = write_entity_chunk(written, i + c * size, std::min(j, i + (c + 1) * size), base);
    });
    for (std::size_t c = 0; c < count; ++c) {
      if (chunks[c].needs_calling_thread) {
        // A class first met here: numbered now, in the order a serial write meets it.
        write_entities_one_by_one(written, i + c * size, std::min(j, i + (c + 1) * size), base);
      } else {
        merge_entity_chunk(chunks[c]);
      }
      chunks[c] = EntityChunkResult{};
    }
    i = j;
  }
}

bool ObjectsWriter::encoded(const Entity& e) const {
  switch (e.kind()) {
    case EntityKind::Point: case EntityKind::Line: case EntityKind::Circle: case EntityKind::Arc:
    case EntityKind::Ellipse: case EntityKind::Polyline2D: case EntityKind::Polyline3D:
    case EntityKind::LwPolyline: case EntityKind::Text: case EntityKind::MText: case EntityKind::Solid:
    case EntityKind::Face3D: case EntityKind::Ray: case EntityKind::XLine: case EntityKind::Spline:
    case EntityKind::AttributeDefinition: return true;
    case EntityKind::Dimension: return true;
    case EntityKind::Insert: return blocks_.count(ascii_upper(e.get_if<Insert>()->block_name)) != 0;
    case EntityKind::Hatch: return true;
    case EntityKind::Viewport: case EntityKind::Tolerance: case EntityKind::Shape: case EntityKind::MLine:
    case EntityKind::Leader: case EntityKind::RasterImage: case EntityKind::Wipeout: case EntityKind::Light:
    case EntityKind::Mesh: case EntityKind::Helix: case EntityKind::MultiLeader:
    case EntityKind::PolyfaceMesh: case EntityKind::PolygonMesh: case EntityKind::Underlay: return true;
    case EntityKind::Unknown: case EntityKind::Ole2Frame: return ole_frame_written(e) || stored_entity_written(e);
    case EntityKind::Extended: return proxy_entity_written(e) || extended_entity_written(e);
    case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body: case EntityKind::Surface: return true;
    case EntityKind::Table: return true;
    default: return false;
  }
}

void ObjectsWriter::write_named_colors() {
  if (v_ < DwgVersion::AC1018) return;
  auto full_name = [](const DbColor& c) {
    const std::string book = c.book_name.value_or(""), name = c.color_name.value_or("");
    return book.empty() ? name : name.empty() ? book : book + "$" + name;
  };
  for (Handle h : doc_objects_) {
    const CadObject* o = doc_.object(h);
    if (o == nullptr) continue;
    std::optional<DbColor> c;
    if (const auto* typed = o->get_if<DbColor>()) c = *typed;
    if (const auto* u = o->get_if<UnknownObject>(); u != nullptr && ascii_upper(u->dxf_name) == "DBCOLOR") {
      c = db_color_of(*u);
    }
    if (!c) continue;
    const std::pair<std::string, std::uint32_t> key{full_name(*c), c->color.packed()};
    book_color_keys_[h] = key;
    book_colors_.emplace(key, h);
  }
  auto visit = [&](const EntityCommon& c) {
    if (!c.color_name || c.color_name->empty() || book_color(c) != kNoHandle) return;
    DbColor made;
    made.handle = fresh();
    made.owner_handle = nod_;
    const std::size_t dollar = c.color_name->find('$');
    if (dollar != std::string::npos) made.book_name = c.color_name->substr(0, dollar);
    made.color_name = dollar != std::string::npos ? c.color_name->substr(dollar + 1) : *c.color_name;
    made.color = c.color;
    book_colors_.emplace(std::make_pair(*c.color_name, c.color.packed()), made.handle);
    write_db_color(made);
  };
  for (std::size_t i = 0; i < doc_.entity_count(); ++i) {
    const Entity& e = doc_.entity_at(i);
    visit(e.common());
    if (const auto* ins = e.get_if<Insert>()) {
      for (const AttributeEntity& a : ins->attributes) visit(a.common);
    }
  }
}

// The colour-book record of an entity's colour: the one it refers to when that is
// written and, for a named colour, names the same colour; else the record made or
// found for its name and colour.
Handle ObjectsWriter::book_color(const EntityCommon& c) const {
  if (v_ < DwgVersion::AC1018) return kNoHandle;
  const bool named = c.color_name && !c.color_name->empty();
  if (c.color_book_handle && will_be_written(*c.color_book_handle)) {
    if (!named) return *c.color_book_handle;
    auto it = book_color_keys_.find(*c.color_book_handle);
    if (it != book_color_keys_.end() && ascii_upper(it->second.first) == ascii_upper(*c.color_name) &&
        it->second.second == c.color.packed()) {
      return *c.color_book_handle;
    }
  }
  if (!named) return kNoHandle;
  auto it = book_colors_.find({*c.color_name, c.color.packed()});
  return it != book_colors_.end() ? it->second : kNoHandle;
}

void ObjectsWriter::run() {
  const CadDocument& doc = doc_;
  copy_raw_records();
  // Every handle the document holds stays with its record; records without one, or
  // with one taken already, get fresh handles above the largest in use.
  Handle highest = 0;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) highest = std::max(highest, doc.entity_at(i).common().handle);
  for (const auto& e : doc.layers) highest = std::max(highest, e.record.handle);
  for (const auto& e : doc.block_records) highest = std::max(highest, e.record.handle);
  for (const auto& e : doc.text_styles) highest = std::max(highest, e.record.handle);
  for (const auto& e : doc.line_types) highest = std::max(highest, e.record.handle);
  for (const auto& e : doc.app_ids) highest = std::max(highest, e.record.handle);
  for (const auto& e : doc.dim_styles) highest = std::max(highest, e.record.handle);
  next_ = 1;
  (void)highest;

  const HeaderVariables& hv = doc.header;
  const Handle wanted_controls[10] = {hv.block_record_table_handle, hv.layer_table_handle, hv.text_style_table_handle,
                                      hv.line_type_table_handle,    hv.view_table_handle,  hv.ucs_table_handle,
                                      hv.vport_table_handle,        hv.app_id_table_handle, hv.dim_style_table_handle,
                                      hv.vx_table_handle};
  // Entities first: their handles are what a reader compares.
  std::vector<std::pair<const Entity*, Handle>> entity_handles_taken;
  std::unordered_map<const Entity*, Handle> entity_handle;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const Handle h = e.common().handle;
    if (h != kNoHandle && used_.insert(h).second) entity_handle[&e] = h;
  }
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    auto hold = [this](Handle h) {
      if (h != kNoHandle && used_.count(h) == 0) sub_handles_.insert(h);
    };
    auto hold_end = [&hold](const std::optional<Handle>& h) { hold(h.value_or(kNoHandle)); };
    if (const auto* x = e.get_if<Insert>()) {
      for (const auto& a : x->attributes) hold(a.common.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<Polyline2D>()) {
      for (const auto& v : x->vertices) hold(v.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<Polyline3D>()) {
      for (const auto& v : x->vertices) hold(v.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : x->vertices) hold(v.common.handle);
      for (const auto& f : x->faces) hold(f.common.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolygonMesh>()) {
      for (const auto& v : x->vertices) hold(v.common.handle);
      hold_end(x->seqend_handle);
    }
  }
  // So are the table records' (a layer made for an entity comes before the block
  // records are taken).
  auto hold_records = [this](const auto& table) {
    for (const auto& e : table) {
      if (e.record.handle != kNoHandle && used_.count(e.record.handle) == 0) sub_handles_.insert(e.record.handle);
    }
  };
  for_each_symbol_table(doc, hold_records);
  for (const auto& e : doc.block_records) {
    for (Handle h : {e.record.block_entity_handle, e.record.block_end_handle}) {
      if (h != kNoHandle && used_.count(h) == 0) sub_handles_.insert(h);
    }
  }
  // The objects' handles are held before any fresh handle is given out.
  reserve_document_objects();
  for (int i = 0; i < 10; ++i) controls_[i] = take(wanted_controls[i]);
  nod_ = doc_objects_.count(hv.named_objects_dictionary_handle) != 0 ? hv.named_objects_dictionary_handle
                                                                     : take(hv.named_objects_dictionary_handle);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (entity_handle.count(&e) == 0) entity_handle[&e] = fresh();
  }

  // Tables and their records.
  struct Named {
    std::string name;
    Handle handle;
    const void* record;
  };
  renamed_layers_ = renames_of(doc.layers);
  renamed_ltypes_ = renames_of(doc.line_types);
  renamed_styles_ = renames_of(doc.text_styles);
  std::vector<Named> layers, styles, ltypes, appids, dimstyles, blocks;
  for (const auto& e : doc.layers) layers.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.layers.has_name("0")) layers.insert(layers.begin(), {"0", fresh(), nullptr});
  // A layer that entities name but the table lacks is made, with the defaults.
  std::unordered_set<std::string> layer_keys;
  for (const Named& n : layers) layer_keys.insert(ascii_upper(n.name));
  auto named_layer = [&](const std::string& layer) {
    const std::string& name = current_name(renamed_layers_, layer);
    if (!name.empty() && layer_keys.insert(ascii_upper(name)).second) layers.push_back({name, fresh(), nullptr});
  };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    named_layer(e.common().layer);
    // So do the members of a sequence that keep a layer of their own.
    if (const auto* x = e.get_if<Polyline3D>()) {
      for (const auto& v : x->vertices) named_layer(v.layer);
    } else if (const auto* x = e.get_if<Insert>()) {
      for (const auto& a : x->attributes) named_layer(a.common.layer);
    } else if (const auto* x = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : x->vertices) named_layer(v.common.layer);
      for (const auto& f : x->faces) named_layer(f.common.layer);
    }
  }
  for (const auto& e : doc.text_styles) styles.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.text_styles.has_name("Standard")) styles.insert(styles.begin(), {"Standard", fresh(), nullptr});
  for (const char* n : {"ByBlock", "ByLayer", "Continuous"}) {
    const LineTypeRecord* rec = doc.line_types.get(n);
    ltypes.push_back({n, take(rec != nullptr ? rec->handle : kNoHandle), rec});
  }
  for (const auto& e : doc.line_types) {
    const std::string key = ascii_upper(e.record.name);
    if (key == "BYBLOCK" || key == "BYLAYER" || key == "CONTINUOUS") continue;
    ltypes.push_back({e.record.name, take(e.record.handle), &e.record});
  }
  for (const auto& e : doc.app_ids) appids.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.app_ids.has_name("ACAD")) appids.insert(appids.begin(), {"ACAD", fresh(), nullptr});
  for (const Named& n : appids) appids_[ascii_upper(n.name)] = n.handle;
  // An application that extended data names but the table lacks is made.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    for (const ExtendedDataRecord& rec : doc.entity_at(i).common().extended_data.records) {
      const std::string key = ascii_upper(rec.application_name);
      if (!rec.application_name.empty() && appids_.count(key) == 0) {
        appids.push_back({rec.application_name, fresh(), nullptr});
        appids_[key] = appids.back().handle;
      }
    }
  }
  for (const Named& n : appids) appid_handles_.insert(n.handle);
  code_page_number_ = io::dxf::code_page::number_from_name(doc.header.dwgcodepage);
  for (const auto& e : doc.dim_styles) dimstyles.push_back({e.record.name, take(e.record.handle), &e.record});
  std::vector<Named> views, ucss, vports;
  for (const auto& e : doc.views) views.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const auto& e : doc.ucss) ucss.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const auto& e : doc.vports) vports.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.dim_styles.has_name("Standard")) dimstyles.insert(dimstyles.begin(), {"Standard", fresh(), nullptr});
  for (const auto& e : doc.block_records) blocks.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const char* n : {"*Model_Space", "*Paper_Space"}) {
    if (!doc.block_records.has_name(n)) blocks.push_back({n, fresh(), nullptr});
  }
  for (const Named& n : layers) layers_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : styles) styles_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : ltypes) ltypes_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : blocks) blocks_[ascii_upper(n.name)] = n.handle;
  layer0_ = layers_["0"];
  standard_style_ = styles_["STANDARD"];
  byblock_ = ltypes[0].handle;
  bylayer_ = ltypes[1].handle;
  continuous_ = ltypes[2].handle;
  model_ = blocks_["*MODEL_SPACE"];
  paper_ = blocks_["*PAPER_SPACE"];
  for (const Named& n : dimstyles) dimstyles_[ascii_upper(n.name)] = n.handle;
  standard_dimstyle_ = dimstyles_["STANDARD"];
  const auto current_dimstyle = dimstyles_.find(ascii_upper(hv.dimstyle));
  cdimstyle_ = current_dimstyle != dimstyles_.end() ? current_dimstyle->second : standard_dimstyle_;
  clayer_ = layer_handle(hv.clayer);
  ctextstyle_ = style_handle(hv.textstyle);
  std::uint8_t lt = 0;
  EntityCommon celtype;
  celtype.linetype = hv.celtype;
  celtype_ = ltype_handle(celtype, lt);
  if (lt == 0) celtype_ = bylayer_;
  if (lt == 1) celtype_ = byblock_;
  if (lt == 2) celtype_ = continuous_;
  // The drawing's own named-object dictionary names the group and multiline style
  // dictionaries when it has them; the missing ones are made empty.
  const Dictionary* own_nod = nullptr;
  if (doc_objects_.count(nod_) != 0) {
    if (const CadObject* o = doc.object(nod_)) own_nod = o->get_if<Dictionary>();
  }
  auto own_entry = [&](const char* name) -> Handle {
    if (own_nod == nullptr) return kNoHandle;
    const std::optional<Handle> h = Dictionary::find_entry(own_nod->entries, name);
    if (!h || doc_objects_.count(*h) == 0) return kNoHandle;
    const CadObject* o = doc.object(*h);
    return o != nullptr && o->get_if<Dictionary>() != nullptr ? *h : kNoHandle;
  };
  group_dict_ = own_entry("ACAD_GROUP");
  mlstyle_dict_ = own_entry("ACAD_MLINESTYLE");
  layouts_dict_ = own_entry("ACAD_LAYOUT");
  plot_settings_dict_ = own_entry("ACAD_PLOTSETTINGS");
  plot_styles_dict_ = own_entry("ACAD_PLOTSTYLENAME");
  if (own_nod != nullptr) {
    if (group_dict_ == kNoHandle) nod_extra_.emplace_back("ACAD_GROUP", group_dict_ = fresh());
    if (mlstyle_dict_ == kNoHandle) nod_extra_.emplace_back("ACAD_MLINESTYLE", mlstyle_dict_ = fresh());
  } else {
    group_dict_ = fresh();
    mlstyle_dict_ = fresh();
    // Without a named-object dictionary of its own the drawing may still have the
    // layouts' dictionary (made for a DXF without objects): the made one lists it.
    const Handle layouts = hv.layout_dictionary_handle;
    const CadObject* o = doc_objects_.count(layouts) != 0 ? doc.object(layouts) : nullptr;
    if (o != nullptr && o->get_if<Dictionary>() != nullptr) layouts_dict_ = layouts;
  }

  auto handles_of = [](const std::vector<Named>& list, bool (*keep)(const std::string&)) {
    std::vector<Handle> out;
    for (const Named& n : list) {
      if (keep == nullptr || keep(n.name)) out.push_back(n.handle);
    }
    return out;
  };

  // Control objects.
  std::vector<Handle> block_entries;
  for (const Named& n : blocks) {
    if (n.handle != model_ && n.handle != paper_) block_entries.push_back(n.handle);
  }
  control(kBlockControl, controls_[0], block_entries, {model_, paper_});
  control(kLayerControl, controls_[1], handles_of(layers, nullptr), {});
  control(kStyleControl, controls_[2], handles_of(styles, nullptr), {});
  std::vector<Handle> ltype_entries;
  for (std::size_t i = 2; i < ltypes.size(); ++i) ltype_entries.push_back(ltypes[i].handle);
  control(kLtypeControl, controls_[3], ltype_entries, {byblock_, bylayer_});
  control(kViewControl, controls_[4], handles_of(views, nullptr), {});
  control(kUcsControl, controls_[5], handles_of(ucss, nullptr), {});
  control(kVportControl, controls_[6], handles_of(vports, nullptr), {});
  control(kAppidControl, controls_[7], handles_of(appids, nullptr), {});
  control(kDimstyleControl, controls_[8], handles_of(dimstyles, nullptr), {});
  if (v_ <= DwgVersion::AC1015) control(kVxControl, controls_[9], {}, {});

  // Dictionaries and the other objects.
  if (own_nod == nullptr) {
    std::vector<std::pair<std::string, Handle>> entries = {{"ACAD_GROUP", group_dict_},
                                                           {"ACAD_MLINESTYLE", mlstyle_dict_}};
    if (layouts_dict_ != kNoHandle) entries.emplace_back("ACAD_LAYOUT", layouts_dict_);
    dictionary(nod_, 0, entries);
    for (const auto& entry : entries) pending_.push_back(entry.second);
    dictionary(group_dict_, nod_, {});
    dictionary(mlstyle_dict_, nod_, {});
  }
  settle_stored_objects();
  write_document_objects();
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (e.kind() == EntityKind::Block || e.kind() == EntityKind::BlockEnd || e.kind() == EntityKind::Seqend ||
        e.kind() == EntityKind::AttributeEntity || encoded(e)) {
      continue;
    }
    left_out_entities_.insert(entity_handle[&e]);
  }
  write_named_colors();

  // Layers.
  for (const Named& n : layers) {
    const LayerRecord def{};
    const LayerRecord& rec = n.record != nullptr ? *static_cast<const LayerRecord*>(n.record) : def;
    Record r = begin(kLayer, n.handle);
    begin_object(r, controls_[1], kLayer, n.handle);
    table_entry(r, n.name, rec.flags);
    std::int16_t f = static_cast<std::int16_t>(((rec.flags & 1) != 0 ? 1 : 0) | (rec.off ? 2 : 0) |
                                               ((rec.flags & 2) != 0 ? 4 : 0) | ((rec.flags & 4) != 0 ? 8 : 0) |
                                               (rec.plot ? 16 : 0));
    f = static_cast<std::int16_t>(f | (static_cast<std::int16_t>(rec.line_weight.to_dwg_index() & 0x1F) << 5));
    r.data.write_bit_short(f);
    std::int16_t aci = rec.color.to_aci();
    if (aci <= 0 || aci > 255) aci = 7;
    if (r2000()) {
      r.data.write_bit_short(rec.off ? static_cast<std::int16_t>(-aci) : aci);
    } else {
      r.data.write_bit_short(rec.off ? static_cast<std::int16_t>(-aci) : aci);
      r.data.write_bit_long(static_cast<std::int32_t>(rec.color.kind == ColorKind::Rgb ? color_value(rec.color)
                                                                                        : 0xC3000000u | aci));
      r.data.write_byte(0);
    }
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, 0);  // plot style
    if (v_ >= DwgVersion::AC1021) r.handles.write_handle(5, 0);  // material
    EntityCommon lc;
    lc.linetype = rec.linetype;
    std::uint8_t flags = 0;
    Handle ltype = ltype_handle(lc, flags);
    if (flags != 3) ltype = continuous_;
    r.handles.write_handle(5, ltype);
    if (v_ >= DwgVersion::AC1027) r.handles.write_handle(5, 0);
    finish(r);
  }
  // Text styles.
  for (const Named& n : styles) {
    TextStyleRecord def{};
    def.font_file = "txt";
    const TextStyleRecord& rec = n.record != nullptr ? *static_cast<const TextStyleRecord*>(n.record) : def;
    Record r = begin(kStyle, n.handle);
    begin_object(r, controls_[2], kStyle, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_bit((rec.flags & 1) != 0);  // shape file, then vertical
    r.data.write_bit((rec.flags & 4) != 0);
    r.data.write_bit_double(rec.height);
    r.data.write_bit_double(rec.width_factor);
    r.data.write_bit_double(rec.oblique_angle);
    r.data.write_byte(static_cast<std::uint8_t>(rec.generation_flags));
    r.data.write_bit_double(rec.last_height);
    r.data.write_text(rec.font_file);
    r.data.write_text(rec.big_font_file);
    r.handles.write_handle(5, 0);
    finish(r);
  }
  // Line types.
  for (const Named& n : ltypes) {
    const LineTypeRecord def{};
    const LineTypeRecord& rec = n.record != nullptr ? *static_cast<const LineTypeRecord*>(n.record) : def;
    Record r = begin(kLtype, n.handle);
    begin_object(r, controls_[3], kLtype, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_text(rec.description.empty() && ascii_upper(n.name) == "CONTINUOUS" ? "Solid line" : rec.description);
    r.data.write_bit_double(rec.pattern_length);
    r.data.write_byte(rec.alignment);
    const std::size_t dashes = std::min<std::size_t>(rec.elements.size(), 255);
    r.data.write_byte(static_cast<std::uint8_t>(dashes));
    // The texts of the text dashes go one after another into a fixed area, each ended
    // by a null: 256 bytes in the code page before AC1021, 256 16-bit characters from
    // AC1021 on. A text dash stores its offset there in place of a shape number (bytes,
    // or 16-bit characters). A text that no longer fits is left empty.
    const bool wide = v_ >= DwgVersion::AC1021;
    std::uint8_t strings[512] = {};
    std::size_t used = 0;  // bytes, or 16-bit characters
    const std::size_t capacity = 256;
    std::vector<std::uint16_t> text_offsets(dashes, 0);
    bool text_dash = false;
    for (std::size_t i = 0; i < dashes; ++i) {
      const auto& cx = rec.elements[i].complex;
      if (!cx || (cx->type_flags & 2) == 0) continue;
      text_dash = true;
      // An empty text points at the area's last place, which always holds a null.
      text_offsets[i] = static_cast<std::uint16_t>(capacity - 1);
      if (wide) {
        const std::u16string units = lumetra::base::Utf8ToUtf16(cx->text);
        if (units.empty() || used + units.size() + 1 > capacity - 1) continue;
        text_offsets[i] = static_cast<std::uint16_t>(used);
        for (char16_t u : units) {
          strings[2 * used] = static_cast<std::uint8_t>(u & 0xFF);
          strings[2 * used + 1] = static_cast<std::uint8_t>(u >> 8);
          ++used;
        }
        ++used;
      } else {
        const std::string bytes = io::dxf::code_page::encode_text(cx->text, page_);
        if (bytes.empty() || bytes.find('\0') != std::string::npos || used + bytes.size() + 1 > capacity - 1) continue;
        text_offsets[i] = static_cast<std::uint16_t>(used);
        std::memcpy(strings + used, bytes.data(), bytes.size());
        used += bytes.size() + 1;
      }
    }
    for (std::size_t i = 0; i < dashes; ++i) {
      const LineTypeElement& el = rec.elements[i];
      r.data.write_bit_double(el.length);
      const LineTypeComplex cx = el.complex.value_or(LineTypeComplex{});
      r.data.write_bit_short((cx.type_flags & 2) != 0 ? static_cast<std::int16_t>(text_offsets[i]) : cx.shape_number);
      r.data.write_raw_double(cx.offset.x);
      r.data.write_raw_double(cx.offset.y);
      r.data.write_bit_double(cx.scale);
      r.data.write_bit_double(cx.rotation);
      r.data.write_bit_short(cx.type_flags);
    }
    // The text area: 256 bytes before AC1021; 512 from AC1021 on, only with a text dash.
    if (!wide) {
      r.data.write_bytes(strings, 256);
    } else if (text_dash) {
      r.data.write_bytes(strings, 512);
    }
    r.handles.write_handle(5, 0);
    for (std::size_t i = 0; i < dashes; ++i) {
      const auto& cx = rec.elements[i].complex;
      r.handles.write_handle(5, cx ? cx->style_handle : 0);
    }
    finish(r);
  }
  // Application ids.
  for (const Named& n : appids) {
    const AppIdRecord def{};
    const AppIdRecord& rec = n.record != nullptr ? *static_cast<const AppIdRecord*>(n.record) : def;
    Record r = begin(kAppid, n.handle);
    begin_object(r, controls_[7], kAppid, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_byte(0);
    r.handles.write_handle(5, 0);
    finish(r);
  }
  // Dimension styles.
  for (const Named& n : dimstyles) {
    const DimStyleRecord def = DimStyleRecord::standard();
    const DimStyleRecord& s = n.record != nullptr ? *static_cast<const DimStyleRecord*>(n.record) : def;
    Record r = begin(kDimstyle, n.handle);
    begin_object(r, controls_[8], kDimstyle, n.handle);
    table_entry(r, n.name, s.flags);
    BitWriter& d = r.data;
    auto color = [&](std::int16_t index) { d.write_color(Color::from_aci(index)); };
    d.write_text(s.dimpost);
    d.write_text(s.dimapost);
    for (double x : {s.dimscale, s.dimasz, s.dimexo, s.dimdli, s.dimexe, s.dimrnd, s.dimdle, s.dimtp, s.dimtm}) {
      d.write_bit_double(x);
    }
    const bool r2007 = v_ >= DwgVersion::AC1021;
    const bool r2010 = v_ >= DwgVersion::AC1024;
    if (r2007) {
      d.write_bit_double(s.dimfxl);
      d.write_bit_double(std::min(1.5708, std::max(0.0873, s.dimjogang)));
      d.write_bit_short(s.dimtfill);
      color(s.dimtfillclr);
    }
    for (std::int16_t b : {s.dimtol, s.dimlim, s.dimtih, s.dimtoh, s.dimse1, s.dimse2}) d.write_bit(b != 0);
    for (std::int16_t x : {s.dimtad, s.dimzin, s.dimazin}) d.write_bit_short(x);
    if (r2007) d.write_bit_short(s.dimarcsym);
    for (double x : {s.dimtxt, s.dimcen, s.dimtsz, s.dimaltf, s.dimlfac, s.dimtvp, s.dimtfac, s.dimgap, s.dimaltrnd}) {
      d.write_bit_double(x);
    }
    d.write_bit(s.dimalt != 0);
    d.write_bit_short(s.dimaltd);
    for (std::int16_t b : {s.dimtofl, s.dimsah, s.dimtix, s.dimsoxd}) d.write_bit(b != 0);
    color(s.dimclrd);
    color(s.dimclre);
    color(s.dimclrt);
    for (std::int16_t x : {s.dimadec, s.dimdec, s.dimtdec, s.dimaltu, s.dimalttd, s.dimaunit, s.dimfrac, s.dimlunit,
                           s.dimdsep, s.dimtmove, s.dimjust}) {
      d.write_bit_short(x);
    }
    d.write_bit(s.dimsd1 != 0);
    d.write_bit(s.dimsd2 != 0);
    for (std::int16_t x : {s.dimtolj, s.dimtzin, s.dimaltz, s.dimalttz}) d.write_bit_short(x);
    d.write_bit(s.dimupt != 0);
    d.write_bit_short(s.dimatfit);
    if (r2007) d.write_bit(s.dimfxlon != 0);
    if (r2010) {
      d.write_bit(s.dimtxtdirection != 0);
      d.write_bit_double(0.0);  // DIMALTMZF
      d.write_text("");         // DIMALTMZS
      d.write_bit_double(0.0);  // DIMMZF
      d.write_text("");         // DIMMZS
    }
    d.write_bit_short(s.dimlwd);
    d.write_bit_short(s.dimlwe);
    d.write_bit(false);
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, s.dimtxsty != kNoHandle ? s.dimtxsty : standard_style_);
    for (int i = 0; i < (r2007 ? 7 : 4); ++i) r.handles.write_handle(5, 0);
    finish(r);
  }

  // Views, UCSs and viewports. References to objects this writer does not write
  // (backgrounds, visual styles, suns, live sections) are left empty; a UCS reference
  // stays when that UCS is written.
  std::unordered_set<Handle> ucs_written;
  for (const Named& n : ucss) ucs_written.insert(n.handle);
  auto ucs_ref = [&](Handle h) { return ucs_written.count(h) != 0 ? h : kNoHandle; };
  const bool r2007 = v_ >= DwgVersion::AC1021;
  // What a view and a viewport share: the frame, the camera and the view modes.
  auto view_frame = [](BitWriter& d, double height, double width, const Vector2& center, const Vector3& target,
                       const Vector3& direction, double twist, double lens, double front, double back,
                       std::int16_t mode) {
    d.write_bit_double(height);
    d.write_bit_double(width);
    d.write_2raw_double(center);
    d.write_3bit_double(target);
    d.write_3bit_double(direction);
    for (double x : {twist, lens, front, back}) d.write_bit_double(x);
    for (int bit : {1, 2, 4}) d.write_bit((mode & bit) != 0);
    d.write_bit((mode & 16) == 0);  // front clip at the eye
  };
  auto lighting = [&](BitWriter& d, std::int16_t render_mode, bool lights, std::int16_t type, double brightness,
                      double contrast, const Color& ambient) {
    d.write_byte(static_cast<std::uint8_t>(render_mode));  // AC1015 and later, as every version written here
    if (!r2007) return;
    d.write_bit(lights);
    d.write_byte(static_cast<std::uint8_t>(type));
    d.write_bit_double(brightness);
    d.write_bit_double(contrast);
    d.write_color(ambient);
  };
  for (const Named& n : views) {
    const ViewRecord& rec = *static_cast<const ViewRecord*>(n.record);
    Record r = begin(kView, n.handle);
    begin_object(r, controls_[4], kView, n.handle);
    table_entry(r, n.name, rec.flags);
    BitWriter& d = r.data;
    view_frame(d, rec.height, rec.width, {rec.center.x, rec.center.y}, rec.target, rec.direction, rec.twist,
               rec.lens_length, rec.front_clip, rec.back_clip, rec.view_mode);
    lighting(d, rec.render_mode, rec.flag_292, rec.short_282, rec.real_141, rec.real_142, rec.color);
    d.write_bit((rec.flags & 1) != 0);  // a paper-space view
    d.write_bit(rec.flag_72);
    if (rec.flag_72) {
      d.write_3bit_double(rec.ucs_origin);
      d.write_3bit_double(rec.ucs_x_axis);
      d.write_3bit_double(rec.ucs_y_axis);
      d.write_bit_double(rec.elevation);
      d.write_bit_short(rec.short_79);
    }
    if (r2007) d.write_bit(rec.flag_73);
    r.handles.write_handle(5, 0);  // external reference block
    if (r2007) {
      r.handles.write_handle(4, 0);  // background
      r.handles.write_handle(5, 0);  // visual style
      r.handles.write_handle(3, 0);  // sun
    }
    if (rec.flag_72) {
      r.handles.write_handle(5, ucs_ref(rec.handle_346));
      r.handles.write_handle(5, ucs_ref(rec.handle_345));
    }
    if (r2007) r.handles.write_handle(4, 0);  // live section
    finish(r);
  }
  for (const Named& n : ucss) {
    const UcsRecord& rec = *static_cast<const UcsRecord*>(n.record);
    Record r = begin(kUcs, n.handle);
    begin_object(r, controls_[5], kUcs, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_3bit_double(rec.origin);
    r.data.write_3bit_double(rec.x_axis);
    r.data.write_3bit_double(rec.y_axis);
    r.data.write_bit_double(rec.elevation);
    r.data.write_bit_short(rec.short_79);
    r.data.write_bit_short(rec.short_71);
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, ucs_ref(rec.handle_346));
    r.handles.write_handle(5, ucs_ref(rec.handle_345));
    finish(r);
  }
  for (const Named& n : vports) {
    const VPortRecord& rec = *static_cast<const VPortRecord*>(n.record);
    Record r = begin(kVport, n.handle);
    begin_object(r, controls_[6], kVport, n.handle);
    table_entry(r, n.name, rec.flags);
    BitWriter& d = r.data;
    view_frame(d, rec.view_height, rec.view_height * rec.aspect_ratio, rec.view_center, rec.view_target,
               rec.view_direction, rec.view_twist, rec.lens_length, rec.front_clip, rec.back_clip, rec.view_mode);
    lighting(d, rec.render_mode, rec.default_lighting, rec.default_lighting_type, rec.brightness, rec.contrast,
             rec.ambient_color);
    d.write_2raw_double(rec.lower_left);
    d.write_2raw_double(rec.upper_right);
    d.write_bit((rec.view_mode & 8) != 0);  // UCS follow
    d.write_bit_short(rec.circle_zoom);
    d.write_bit(rec.fast_zoom);
    d.write_bit(rec.ucs_icon_on);
    d.write_bit(rec.ucs_icon_at_origin);
    d.write_bit(rec.grid_on);
    d.write_2raw_double(rec.grid_spacing);
    d.write_bit(rec.snap_on);
    d.write_bit(rec.snap_style);
    d.write_bit_short(rec.snap_isopair);
    d.write_bit_double(rec.snap_rotation);
    d.write_2raw_double(rec.snap_base);
    d.write_2raw_double(rec.snap_spacing);
    d.write_bit(rec.ucs_icon_at_origin);
    d.write_bit(rec.ucs_per_viewport);
    d.write_3bit_double(rec.ucs_origin);
    d.write_3bit_double(rec.ucs_x_axis);
    d.write_3bit_double(rec.ucs_y_axis);
    d.write_bit_double(rec.elevation);
    d.write_bit_short(rec.ortho_type);
    if (r2007) {
      d.write_bit_short(static_cast<std::int16_t>(rec.grid_flags & 15));
      d.write_bit_short(rec.grid_major);
    }
    r.handles.write_handle(5, 0);  // external reference block
    if (r2007) {
      r.handles.write_handle(4, 0);  // background
      r.handles.write_handle(5, 0);  // visual style
      r.handles.write_handle(3, 0);  // sun
    }
    r.handles.write_handle(5, ucs_ref(rec.named_ucs_handle));
    r.handles.write_handle(5, ucs_ref(rec.base_ucs_handle));
    finish(r);
  }

  // Blocks: the record, BLOCK, the entities, ENDBLK.
  std::unordered_set<const Entity*> reached;
  for (const Named& n : blocks) {
    const BlockRecord def{};
    const BlockRecord& rec = n.record != nullptr ? *static_cast<const BlockRecord*>(n.record) : def;
    const Block* block_entity = nullptr;
    if (const Entity* be = doc.entity(rec.block_entity_handle)) block_entity = be->get_if<Block>();
    const Handle block_handle = block_entity != nullptr ? entity_handle[doc.entity(rec.block_entity_handle)]
                                                        : take(rec.block_entity_handle);
    const Handle end_handle = take(rec.block_end_handle);
    std::vector<std::pair<const Entity*, Handle>> owned;
    std::unordered_set<const Entity*> listed;
    for (Handle h : rec.entity_handles) {
      const Entity* e = doc.entity(h);
      if (e == nullptr || !listed.insert(e).second) continue;
      reached.insert(e);
      const EntityKind k = e->kind();
      if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
          k == EntityKind::AttributeEntity) {
        continue;
      }
      owned.emplace_back(e, entity_handle[e]);
    }
    // Kinds not encoded are left out before the links are made.
    std::vector<std::pair<const Entity*, Handle>> written;
    for (const auto& item : owned) {
      if (encoded(*item.first)) {
        written.push_back(item);
      } else {
        ++summary_.skipped[std::string(entity_kind_name(item.first->kind()))];
        const auto stored = stored_entities_refused_.find(item.first->common().handle);
        summary_.left_out.push_back({true, std::string(dxf_record_name(*item.first)), item.first->common().handle,
                                     stored != stored_entities_refused_.end() ? stored->second
                                     : item.first->kind() == EntityKind::Insert
                                         ? "its block is not in the drawing"
                                         : "no DWG form of this kind is written"});
      }
    }
    const std::uint8_t mode = n.handle == model_ ? 2 : n.handle == paper_ ? 1 : 0;

    Record r = begin(kBlockHeader, n.handle);
    begin_object(r, controls_[0], kBlockHeader, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_bit(rec.is_anonymous || (rec.flags & 1) != 0);
    r.data.write_bit(rec.has_attributes || (rec.flags & 2) != 0);
    r.data.write_bit(rec.is_xref);
    r.data.write_bit(rec.is_xref_overlay);
    r.data.write_bit(false);  // not a loaded external reference
    if (!r2000()) r.data.write_bit_long(static_cast<std::int32_t>(written.size()));
    r.data.write_3bit_double(block_entity != nullptr ? block_entity->base_point : rec.base_point);
    r.data.write_text(rec.xref_path);
    r.data.write_byte(0);  // no inserts listed
    r.data.write_text(rec.description);
    r.data.write_bit_long(0);  // no preview
    if (v_ >= DwgVersion::AC1021) {
      r.data.write_bit_short(rec.insert_units);
      r.data.write_bit(rec.explodable);
      r.data.write_byte(rec.scalable ? 1 : 0);
    }
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(3, block_handle);
    if (r2000()) {
      r.handles.write_handle(4, written.empty() ? 0 : written.front().second);
      r.handles.write_handle(4, written.empty() ? 0 : written.back().second);
    } else {
      for (const auto& item : written) r.handles.write_handle(3, item.second);  // owned
    }
    r.handles.write_handle(3, end_handle);
    const bool layout_written = will_be_written(rec.layout_handle) && doc_objects_.count(rec.layout_handle) != 0;
    r.handles.write_handle(5, layout_written ? rec.layout_handle : 0);  // layout
    finish(r);

    EntityCommon bc;
    if (block_entity != nullptr) bc = block_entity->common;
    Links bl{n.handle, 0, 0, 0};
    Record br = begin(kBlock, block_handle);
    entity_begin(br, bc, kBlock, block_handle, bl);
    br.data.write_text(n.name);
    entity_handles(br, bc, bl);
    finish(br);

    Links el;
    el.mode = mode;
    el.owner = n.handle;
    write_block_entities(written, el);

    EntityCommon ec;
    if (const Entity* ee = doc.entity(rec.block_end_handle)) ec = ee->common();
    Record er = begin(kEndblk, end_handle);
    entity_begin(er, ec, kEndblk, end_handle, bl);
    entity_handles(er, ec, bl);
    finish(er);
  }
  // An entity no block lists has no place in the file.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const EntityKind k = e.kind();
    if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
        k == EntityKind::AttributeEntity || reached.count(&e) != 0) {
      continue;
    }
    ++summary_.skipped[std::string(entity_kind_name(k))];
    summary_.left_out.push_back({true, std::string(dxf_record_name(e)), e.common().handle, "no block lists it"});
  }
  // Files from AC1018 on always list the field classes, which text may come to use.
  if (v_ >= DwgVersion::AC1018) {
    file_class("FIELD", "AcDbField");
    file_class("FIELDLIST", "AcDbFieldList");
  }
  seed_ = next_;
  for (Handle h : used_) seed_ = std::max(seed_, h + 1);
  summary_.objects = map_.size();
}

// --- sections ------------------------------------------------------------------

std::vector<std::uint8_t> wrap(const std::uint8_t* start, const std::uint8_t* end, std::vector<std::uint8_t> data,
                               DwgVersion version) {
  std::vector<std::uint8_t> out(start, start + 16);
  std::vector<std::uint8_t> body;
  push32(body, static_cast<std::uint32_t>(data.size()));
  // A zero word follows the size from AC1024 on (the maintenance versions written
  // for AC1024 and AC1027 are above 3).
  if (version >= DwgVersion::AC1024) push32(body, 0);
  body.insert(body.end(), data.begin(), data.end());
  const std::uint16_t crc = crc16(body.data(), body.size());
  out.insert(out.end(), body.begin(), body.end());
  push16(out, crc);
  out.insert(out.end(), end, end + 16);
  if (version >= DwgVersion::AC1018) out.insert(out.end(), 8, 0);
  return out;
}

std::vector<std::uint8_t> header_section(const CadDocument& doc, const ObjectsWriter& w, DwgVersion v, CodePage page) {
  const HeaderVariables& h = doc.header;
  // From AC1021 on the texts and the handle references have streams of their own and
  // the data begin with their size in bits.
  BitWriter d(v, page);
  BitWriter texts(v, page);
  BitWriter handles(v, page);
  const bool r2000 = v <= DwgVersion::AC1015;
  const bool r2004 = v >= DwgVersion::AC1018;
  const bool r2007 = v >= DwgVersion::AC1021;
  const bool r2010 = v >= DwgVersion::AC1024;
  std::optional<std::uint64_t> size_at;
  if (r2007) {
    d.set_text_stream(&texts);
    size_at = d.position_in_bits();
    d.write_raw_long(0);
  }
  auto hh = [&](std::uint8_t code, Handle value) { (r2007 ? handles : d).write_handle(code, value); };
  if (v >= DwgVersion::AC1027) d.write_bit_long_long(static_cast<std::uint64_t>(h.requiredversions));
  d.write_2bits(0);
  d.write_raw_double(412148564080.0);
  for (int i = 0; i < 3; ++i) d.write_bit_double(1.0);
  d.write_text("m");
  for (int i = 0; i < 3; ++i) d.write_text("");
  d.write_bit_long(24);
  d.write_bit_long(0);
  if (r2000) hh(5, 0);  // current viewport entity
  for (bool b : {h.dimaso, h.dimsho, h.plinegen, h.orthomode, h.regenmode, h.fillmode, h.qtextmode, h.psltscale,
                 h.limcheck}) {
    d.write_bit(b);
  }
  if (r2004) d.write_bit(false);
  d.write_bit(h.usrtimer);
  d.write_bit(h.skpoly != 0);
  d.write_bit(h.angdir != 0);
  for (bool b : {h.splframe, h.mirrtext, h.worldview, h.tilemode, h.plimcheck, h.visretain, h.dispsilh}) d.write_bit(b);
  d.write_bit(false);  // PELLIPSE
  for (std::int16_t s : {h.proxygraphics, h.treedepth, h.lunits, h.luprec, h.aunits, h.auprec, h.attmode, h.pdmode}) {
    d.write_bit_short(s);
  }
  if (r2004) {
    for (int i = 0; i < 3; ++i) d.write_bit_long(0);
  }
  for (std::int16_t s : {h.useri1, h.useri2, h.useri3, h.useri4, h.useri5, h.splinesegs, h.surfu, h.surfv, h.surftype,
                         h.surftab1, h.surftab2, h.splinetype, h.shadedge, h.shadedif}) {
    d.write_bit_short(s);
  }
  d.write_bit_short(0);  // UNITMODE
  for (std::int16_t s : {h.maxactvp, h.isolines, h.cmljust, h.textqlty}) d.write_bit_short(s);
  for (double x : {h.ltscale, h.textsize, h.tracewid, h.sketchinc, h.filletrad, h.thickness, h.angbase, h.pdsize,
                   h.plinewid, h.userr1, h.userr2, h.userr3, h.userr4, h.userr5, h.chamfera, h.chamferb, h.chamferc,
                   h.chamferd, h.facetres, h.cmlscale, h.celtscale}) {
    d.write_bit_double(x);
  }
  d.write_text(h.menu);
  auto date = [&](double value) {
    const auto [day, ms] = split_date(value);
    d.write_bit_long(day);
    d.write_bit_long(ms);
  };
  date(h.tducreate != 0.0 ? h.tducreate : h.tdcreate);
  date(h.tduupdate != 0.0 ? h.tduupdate : h.tdupdate);
  if (r2004) {
    for (int i = 0; i < 3; ++i) d.write_bit_long(0);
  }
  date(h.tdindwg);
  date(h.tdusrtimer);
  d.write_color(h.cecolor);
  d.write_handle(0, w.seed_);
  hh(5, w.clayer_);
  hh(5, w.ctextstyle_);
  hh(5, w.celtype_);
  if (r2007) hh(5, 0);  // CMATERIAL
  hh(5, w.cdimstyle_);
  hh(5, 0);  // CMLSTYLE
  d.write_bit_double(h.psvpscale);
  // Paper space, then model space: base, extents, limits, elevation and the UCS.
  auto space = [&](const Vector3& base, const Vector3& lo, const Vector3& hi, const Vector2& lim_lo,
                   const Vector2& lim_hi, double elevation, const Vector3& org, const Vector3& xdir,
                   const Vector3& ydir, std::int16_t orthoview) {
    for (const Vector3* p : {&base, &lo, &hi}) d.write_3bit_double(*p);
    d.write_2raw_double(lim_lo);
    d.write_2raw_double(lim_hi);
    d.write_bit_double(elevation);
    for (const Vector3* p : {&org, &xdir, &ydir}) d.write_3bit_double(*p);
    hh(5, 0);  // UCS name
    hh(5, 0);  // orthographic reference
    d.write_bit_short(orthoview);
    hh(5, 0);  // base UCS
    for (int i = 0; i < 6; ++i) d.write_3bit_double({});
  };
  space(h.pinsbase, h.pextmin, h.pextmax, h.plimmin, h.plimmax, h.pelevation, h.pucsorg, h.pucsxdir, h.pucsydir,
        h.pucsorthoview);
  const std::optional<BoundingBox> extents = model_space_extents(doc);
  space(h.insbase, extents ? extents->min : h.extmin, extents ? extents->max : h.extmax, h.limmin,
        h.limmax, h.elevation, h.ucsorg, h.ucsxdir, h.ucsydir, h.ucsorthoview);
  d.write_text(h.dimpost);
  d.write_text(h.dimapost);
  for (double x : {h.dimscale, h.dimasz, h.dimexo, h.dimdli, h.dimexe, h.dimrnd, h.dimdle, h.dimtp, h.dimtm}) {
    d.write_bit_double(x);
  }
  if (r2007) {
    d.write_bit_double(0.0);  // DIMFXL
    d.write_2bits(0);         // DIMJOGANG, a full double
    d.write_raw_double(0.7854);
    d.write_bit_short(0);  // DIMTFILL
    d.write_color(Color::by_block());  // DIMTFILLCLR
  }
  for (bool b : {h.dimtol, h.dimlim, h.dimtih, h.dimtoh, h.dimse1, h.dimse2}) d.write_bit(b);
  for (std::int16_t s : {h.dimtad, h.dimzin, h.dimazin}) d.write_bit_short(s);
  if (r2007) d.write_bit_short(0);  // DIMARCSYM
  for (double x : {h.dimtxt, h.dimcen, h.dimtsz, h.dimaltf, h.dimlfac, h.dimtvp, h.dimtfac, h.dimgap, h.dimaltrnd}) {
    d.write_bit_double(x);
  }
  d.write_bit(h.dimalt);
  d.write_bit_short(h.dimaltd);
  for (bool b : {h.dimtofl, h.dimsah, h.dimtix, h.dimsoxd}) d.write_bit(b);
  d.write_color(h.dimclrd);
  d.write_color(h.dimclre);
  d.write_color(h.dimclrt);
  for (std::int16_t s : {h.dimadec, h.dimdec, h.dimtdec, h.dimaltu, h.dimalttd, h.dimaunit, h.dimfrac, h.dimlunit,
                         static_cast<std::int16_t>(h.dimdsep), h.dimtmove, h.dimjust}) {
    d.write_bit_short(s);
  }
  d.write_bit(h.dimsd1);
  d.write_bit(h.dimsd2);
  for (std::int16_t s : {h.dimtolj, h.dimtzin, h.dimaltz, h.dimalttz}) d.write_bit_short(s);
  d.write_bit(h.dimupt);
  d.write_bit_short(h.dimfit);
  if (r2007) d.write_bit(false);  // DIMFXLON
  if (r2010) {
    d.write_bit(false);  // DIMTXTDIRECTION
    d.write_bit_double(0.0);
    d.write_text("");
    d.write_bit_double(0.0);
    d.write_text("");
  }
  hh(5, w.ctextstyle_);  // DIMTXSTY
  for (int i = 0; i < 4; ++i) hh(5, 0);
  if (r2007) {
    for (int i = 0; i < 3; ++i) hh(5, 0);  // DIMLTYPE, DIMLTEX1, DIMLTEX2
  }
  d.write_bit_short(h.dimlwd);
  d.write_bit_short(h.dimlwe);
  for (int i = 0; i < 9; ++i) hh(3, w.controls_[i]);
  if (r2000) hh(3, w.controls_[9]);
  hh(5, w.group_dict_);
  hh(5, w.mlstyle_dict_);
  hh(3, w.nod_);
  d.write_bit_short(1);
  d.write_bit_short(70);
  d.write_text(h.hyperlinkbase);
  d.write_text(h.stylesheet);
  hh(5, w.layouts_dict_);
  hh(5, w.plot_settings_dict_);
  hh(5, w.plot_styles_dict_);
  if (r2004) {
    hh(5, 0);
    hh(5, 0);
  }
  if (r2007) hh(5, 0);  // visual styles
  if (v >= DwgVersion::AC1027) hh(5, 0);
  LineWeight celweight;
  if (h.celweight >= 0) {
    celweight.kind = LineWeightKind::Value;
    celweight.value = h.celweight;
  } else if (h.celweight == -2) {
    celweight.kind = LineWeightKind::ByBlock;
  } else if (h.celweight == -3) {
    celweight.kind = LineWeightKind::Default;
  }
  std::uint32_t flags = celweight.to_dwg_index() & 0x1Fu;
  flags |= static_cast<std::uint32_t>(h.endcaps & 3) << 5;
  flags |= static_cast<std::uint32_t>(h.joinstyle & 3) << 7;
  if (!h.lwdisplay) flags |= 1u << 9;
  if (!h.xedit) flags |= 1u << 10;
  if (h.extnames) flags |= 1u << 11;
  if (h.pstylemode) flags |= 1u << 13;
  if (h.olestartup) flags |= 1u << 14;
  d.write_bit_long(static_cast<std::int32_t>(flags));
  d.write_bit_short(h.insunits);
  d.write_bit_short(h.cepsntype == 3 ? 3 : h.cepsntype);
  if (h.cepsntype == 3) hh(5, 0);
  d.write_text(h.fingerprintguid);
  d.write_text(h.versionguid);
  if (r2004) {
    for (std::int16_t s : {h.sortents, h.indexctl, h.hidetext, h.xclipframe, h.dimassoc, h.halogap}) {
      d.write_byte(static_cast<std::uint8_t>(s));
    }
    d.write_bit_short(h.obscolor);
    d.write_bit_short(h.intersectioncolor);
    d.write_byte(static_cast<std::uint8_t>(h.obsltype));
    d.write_byte(static_cast<std::uint8_t>(h.intersectiondisplay));
    d.write_text(h.projectname);
  }
  hh(5, w.paper_);
  hh(5, w.model_);
  hh(5, w.bylayer_);
  hh(5, w.byblock_);
  hh(5, w.continuous_);
  if (r2007) {
    auto limited = [](std::int64_t x) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 0, 2)); };
    auto full = [&](double x) {
      d.write_2bits(0);
      d.write_raw_double(x);
    };
    d.write_bit(h.cameradisplay);
    d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit_double(0.0);
    d.write_bit_double(h.stepspersec);
    d.write_bit_double(h.stepsize);
    full(2.0);  // 3DDWFPREC
    d.write_bit_double(h.lenslength);
    d.write_bit_double(h.cameraheight);
    d.write_byte(h.solidhist ? 1 : 0);
    d.write_byte(limited(h.showhist));
    full(0.25);  // PSOLWIDTH
    full(0.25);  // PSOLHEIGHT
    for (double x : {h.loftang1, h.loftang2, h.loftmag1, h.loftmag2}) d.write_bit_double(x);
    d.write_bit_short(h.loftparam);
    d.write_byte(static_cast<std::uint8_t>(h.loftnormals));
    for (double x : {h.latitude, h.longitude, h.northdirection}) d.write_bit_double(x);
    d.write_bit_long(h.timezone);
    d.write_byte(0);  // LIGHTGLYPHDISPLAY
    d.write_byte(1);  // TILEMODELIGHTSYNCH
    d.write_byte(limited(h.dwfframe));
    d.write_byte(limited(h.dgnframe));
    d.write_bit(false);
    const std::int16_t ic = h.intersectioncolor;
    Color interfere = Color::from_aci(7);
    if (ic == 0) {
      interfere = Color::by_block();
    } else if (ic == 256) {
      interfere = Color::by_layer();
    } else if (ic == 257) {
      interfere = Color::none();
    } else if (ic > 0 && ic < 256) {
      interfere = Color::from_aci(ic);
    } else if (ic < 0) {
      interfere = Color::from_aci(static_cast<std::int16_t>(std::min(-static_cast<int>(ic), 255)));
    }
    d.write_color(interfere);  // INTERFERECOLOR
    for (int i = 0; i < 3; ++i) hh(5, 0);  // INTERFEREOBJVS, INTERFEREVPVS, DRAGVS
    d.write_byte(0);  // CSHADOW
    d.write_bit_double(h.shadowplanelocation);
  }
  for (int i = 0; i < 4; ++i) d.write_bit_short(-1);
  if (r2004) {
    d.write_2bits(2);
    d.write_2bits(2);
    d.write_bit(false);
  }
  if (!r2007) return wrap(kHeaderStart, kHeaderEnd, d.take(), v);
  std::uint64_t handle_start = 0;
  return wrap(kHeaderStart, kHeaderEnd, join_streams(d, &texts, handles, size_at, handle_start), v);
}

std::vector<std::uint8_t> classes_section(DwgVersion v, const std::vector<ClassDefinition>& classes) {
  BitWriter d(v);
  BitWriter texts(v);
  BitWriter handles(v);
  if (v >= DwgVersion::AC1021) d.set_text_stream(&texts);
  std::optional<std::uint64_t> size_at;
  if (v >= DwgVersion::AC1021) {
    size_at = d.position_in_bits();
    d.write_raw_long(0);
  }
  if (v >= DwgVersion::AC1018) {
    d.write_bit_short(static_cast<std::int16_t>(499 + classes.size()));
    d.write_byte(0);
    d.write_byte(0);
    d.write_bit(true);
  }
  for (const ClassDefinition& c : classes) {
    d.write_bit_short(c.class_number);
    d.write_bit_short(static_cast<std::int16_t>(c.proxy_flags));
    d.write_text(c.application_name);
    d.write_text(c.cpp_class_name);
    d.write_text(c.dxf_name);
    d.write_bit(c.was_a_proxy);
    d.write_bit_short(static_cast<std::int16_t>(c.item_class_id));
    if (v >= DwgVersion::AC1018) {
      d.write_bit_long(c.instance_count);
      d.write_bit_long(c.dwg_version);
      d.write_bit_long(c.maintenance_version);
      d.write_bit_long(c.unknown_1);
      d.write_bit_long(c.unknown_2);
    }
  }
  if (v < DwgVersion::AC1021) return wrap(kClassesStart, kClassesEnd, d.take(), v);
  std::uint64_t handle_start = 0;
  return wrap(kClassesStart, kClassesEnd, join_streams(d, &texts, handles, size_at, handle_start), v);
}

// The object map: pages of (handle step, offset step) pairs, each page at most 2032
// bytes with its size before and its CRC after, both high byte first; an empty page ends it.
std::vector<std::uint8_t> handles_section(std::vector<std::pair<Handle, std::uint32_t>> map, std::int64_t base) {
  std::sort(map.begin(), map.end());
  std::vector<std::uint8_t> out;
  auto close = [&](std::size_t start) {
    const std::size_t size = out.size() - start;
    out[start] = static_cast<std::uint8_t>(size >> 8);
    out[start + 1] = static_cast<std::uint8_t>(size);
    const std::uint16_t crc = crc16(out.data() + start, size);
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
  };
  // One entry: the handle step as an unsigned and the offset step as a signed
  // modular char.
  auto encode = [](std::uint64_t dh, std::int64_t delta, std::uint8_t* entry) {
    std::size_t n = 0;
    do {
      const auto b = static_cast<std::uint8_t>(dh & 0x7F);
      dh >>= 7;
      entry[n++] = dh != 0 ? static_cast<std::uint8_t>(b | 0x80) : b;
    } while (dh != 0);
    std::uint64_t mag = delta < 0 ? 0 - static_cast<std::uint64_t>(delta) : static_cast<std::uint64_t>(delta);
    while (mag >= 0x40) {
      entry[n++] = static_cast<std::uint8_t>((mag & 0x7F) | 0x80);
      mag >>= 7;
    }
    entry[n++] = static_cast<std::uint8_t>(mag | (delta < 0 ? 0x40 : 0));
    return n;
  };
  std::size_t start = out.size();
  out.resize(start + 2);
  Handle last_handle = 0;
  std::int64_t last_offset = 0;
  for (const auto& [handle, offset] : map) {
    std::uint8_t entry[24];
    const std::int64_t absolute = base + static_cast<std::int64_t>(offset);
    std::size_t n = encode(handle - last_handle, absolute - last_offset, entry);
    if (out.size() - start + n > 2032) {
      close(start);
      start = out.size();
      out.resize(start + 2);
      n = encode(handle, absolute, entry);  // a page starts from zero
    }
    out.insert(out.end(), entry, entry + n);
    last_handle = handle;
    last_offset = absolute;
  }
  close(start);
  start = out.size();
  out.resize(start + 2);
  close(start);
  return out;
}

std::vector<std::uint8_t> aux_header_section(const CadDocument& doc, DwgVersion v, Handle seed) {
  std::vector<std::uint8_t> out = {0xFF, 0x77, 0x01};
  const std::uint16_t number = version_number(v);
  const std::uint8_t maintenance = doc.maintenance_version;
  auto version_pair = [&] {
    push16(out, number);
    if (v >= DwgVersion::AC1032) {
      push32(out, maintenance);
    } else {
      push16(out, maintenance);
    }
  };
  version_pair();
  push32(out, 1);
  push32(out, 0xFFFFFFFFu);
  push16(out, 1);
  push16(out, 0);
  push32(out, 0);
  version_pair();
  version_pair();
  for (std::uint16_t x : {5, 0x893, 5, 0x893, 0, 1}) push16(out, x);
  for (int i = 0; i < 5; ++i) push32(out, 0);
  for (double date : {doc.header.tducreate != 0.0 ? doc.header.tducreate : doc.header.tdcreate,
                      doc.header.tduupdate != 0.0 ? doc.header.tduupdate : doc.header.tdupdate}) {
    const auto [day, ms] = split_date(date);
    push32(out, static_cast<std::uint32_t>(day));
    push32(out, static_cast<std::uint32_t>(ms));
  }
  push32(out, seed >= 0x80000000u ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seed));
  push32(out, 0);
  push16(out, 0);
  push16(out, 1);
  for (std::uint32_t x : {0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u}) push32(out, x);
  return out;
}

// The thumbnail block: sentinel, size, entries and the picture, whose place each
// entry gives as a file offset (`address` is where the block's first byte lands).
// A BMP has a header-data entry of 80 zero bytes before it. With no picture the
// block lists no entries.
std::vector<std::uint8_t> preview_section(const std::optional<PreviewImage>& preview, std::uint32_t address) {
  static const std::uint8_t end[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                       0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
  std::vector<std::uint8_t> out(kPreviewSentinel, kPreviewSentinel + 16);
  const std::size_t n = preview ? preview->bytes.size() : 0;
  // The 32-bit fields of the block cannot place a picture past 4 GiB.
  if (n == 0 || n > 0xFFFFFFFFull - address - 256) {
    push32(out, 1);
    out.push_back(0);  // no images
  } else if (preview->format == PreviewFormat::Bmp) {
    push32(out, static_cast<std::uint32_t>(n + 99));
    out.push_back(2);
    out.push_back(1);  // header data
    push32(out, address + 39);
    push32(out, 80);
    out.push_back(2);  // the BMP
    push32(out, address + 119);
    push32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), 80, 0);
    out.insert(out.end(), preview->bytes.begin(), preview->bytes.end());
  } else {
    push32(out, static_cast<std::uint32_t>(n + 10));
    out.push_back(1);
    out.push_back(preview->format == PreviewFormat::Wmf ? 3 : 6);
    push32(out, address + 30);
    push32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), preview->bytes.begin(), preview->bytes.end());
  }
  out.insert(out.end(), end, end + 16);
  return out;
}

std::vector<std::uint8_t> free_space_section(std::size_t records) {
  std::vector<std::uint8_t> out;
  push32(out, 0);
  push32(out, static_cast<std::uint32_t>(records));
  push64(out, 0);
  push32(out, 0);
  out.push_back(4);
  for (std::uint64_t x : {50ull, 100ull, 512ull, 0xFFFFFFFFull}) push64(out, x);
  return out;
}

// Encodes the objects, with the timing line when PERF is set.
void run_objects(ObjectsWriter& w, const char* format) {
  const auto start = std::chrono::steady_clock::now();
  w.run();
  w.keep_unused_classes();
  settle_written_classes(w.classes_);
  if (std::getenv("PERF") != nullptr) {
    std::fprintf(stderr, "[perf] dwg-write objects=%.1fms bytes=%zu handles=%zu format=%s\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 w.objects_.size(), w.map_.size(), format);
  }
}

std::optional<CadError> check_measurement(const CadDocument& doc) {
  if (doc.header.measurement <= 1) return std::nullopt;
  return CadError::make(CadErrorKind::InvalidFormat, "Invalid MEASUREMENT value: " + std::to_string(doc.header.measurement));
}

std::vector<std::uint8_t> template_section(const CadDocument& doc) {
  std::vector<std::uint8_t> out;
  push16(out, 0);
  push16(out, static_cast<std::uint16_t>(doc.header.measurement));
  return out;
}

// A text of the application-information section: counted UTF-16 with a zero unit.
void put_counted_utf16(std::vector<std::uint8_t>& out, std::string_view text) {
  const std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
  push16(out, static_cast<std::uint16_t>(units.size() + 1));
  for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
  push16(out, 0);
}

std::vector<std::uint8_t> app_info_section(DwgVersion v) {
  std::vector<std::uint8_t> out;
  push32(out, v >= DwgVersion::AC1027 ? 3 : 2);
  put_counted_utf16(out, "AppInfoDataList");
  push32(out, 3);
  out.insert(out.end(), 16, 0);
  put_counted_utf16(out, "0.1.0");
  out.insert(out.end(), 16, 0);
  put_counted_utf16(out, "Generated by dwgforge");
  out.insert(out.end(), 16, 0);
  put_counted_utf16(out, "<ProductInformation name=\"dwgforge\" build_version=\"0.1.0\" registry_version=\"0.1.0\" "
                         "install_id_string=\"dwgforge\" registry_localeID=\"1033\"/>");
  return out;
}

// A text of the summary information: counted code-page bytes and a zero byte before
// AC1021, counted UTF-16 units and a zero unit from AC1021; at most 65,534 of either.
void put_summary_text(std::vector<std::uint8_t>& out, std::string_view text, DwgVersion v, CodePage page) {
  constexpr std::size_t kMost = 65534;
  if (v >= DwgVersion::AC1021) {
    std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
    if (units.size() > kMost) units.resize(kMost);
    push16(out, static_cast<std::uint16_t>(units.size() + 1));
    for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
    push16(out, 0);
    return;
  }
  std::string bytes = io::dxf::code_page::encode_text(text, page);
  if (bytes.size() > kMost) bytes.resize(kMost);
  push16(out, static_cast<std::uint16_t>(bytes.size() + 1));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.push_back(0);
}

// The drawing properties: the eight texts, the editing time and dates (zero), and the
// custom properties that have a name or a value.
std::vector<std::uint8_t> summary_info_section(DwgVersion v, const SummaryInfo& info, CodePage page) {
  std::vector<std::uint8_t> out;
  for (const std::string* text : {&info.title, &info.subject, &info.author, &info.keywords, &info.comments,
                                  &info.last_saved_by, &info.revision_number, &info.hyperlink_base}) {
    put_summary_text(out, *text, v, page);
  }
  out.insert(out.end(), 24, 0);
  std::vector<const std::pair<std::string, std::string>*> kept;
  for (const auto& p : info.custom_properties) {
    if ((!p.first.empty() || !p.second.empty()) && kept.size() < 65535) kept.push_back(&p);
  }
  push16(out, static_cast<std::uint16_t>(kept.size()));
  for (const auto* p : kept) {
    put_summary_text(out, p->first, v, page);
    put_summary_text(out, p->second, v, page);
  }
  out.insert(out.end(), 8, 0);
  return out;
}

std::variant<std::vector<std::uint8_t>, CadError> write_r2000(const CadDocument& doc, DwgVersion v, CodePage page,
                                                              std::uint16_t page_number, DwgWriteSummary& summary) {
  if (auto e = check_measurement(doc)) return *e;
  ObjectsWriter w(doc, v, page, summary);
  run_objects(w, "ac15");
  const bool aux = v == DwgVersion::AC1015;
  const std::size_t header_size = aux ? 97 : 88;
  struct Section {
    const char* name;
    int locator;
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
  };
  std::vector<std::uint8_t> free_space = free_space_section(w.map_.size());
  std::vector<std::uint8_t> templ = template_section(doc);
  std::vector<Section> sections;
  sections.push_back({"AcDb:Header", 0, header_section(doc, w, v, page)});
  sections.push_back({"AcDb:Classes", 1, classes_section(v, w.classes_)});
  if (aux) {
    sections.push_back({"AcDb:ObjFreeSpace", 3, std::move(free_space)});
    sections.push_back({"AcDb:Template", 4, std::move(templ)});
    sections.push_back({"AcDb:AuxHeader", 5, aux_header_section(doc, v, w.seed_)});
    sections.push_back({"AcDb:AcDbObjects", -1, std::move(w.objects_)});
    sections.push_back({"AcDb:Handles", 2, {}});
  } else {
    sections.push_back({"AcDb:AcDbObjects", -1, std::move(w.objects_)});
    sections.push_back({"AcDb:Handles", 2, {}});
    sections.push_back({"AcDb:ObjFreeSpace", 3, std::move(free_space)});
    sections.push_back({"AcDb:Template", 4, std::move(templ)});
  }
  sections.push_back({"AcDb:Preview", -1, {}});
  std::uint64_t at = header_size;
  for (Section& s : sections) {
    if (std::strcmp(s.name, "AcDb:Handles") == 0) {
      s.bytes = handles_section(w.map_, static_cast<std::int64_t>(sections[aux ? 5 : 2].offset));
    } else if (std::strcmp(s.name, "AcDb:Preview") == 0) {
      s.bytes = preview_section(doc.preview, static_cast<std::uint32_t>(at));
    }
    s.offset = at;
    at += s.bytes.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(at);
  const std::string code(dwg_version_code(v));
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), 5, 0);
  out.push_back(doc.maintenance_version == 0 ? 15 : doc.maintenance_version);
  out.push_back(1);
  push32(out, static_cast<std::uint32_t>(sections.back().offset));
  out.push_back(0x1B);
  out.push_back(0x19);
  push16(out, page_number);
  const int locators = aux ? 6 : 5;
  push32(out, static_cast<std::uint32_t>(locators));
  for (int number = 0; number < locators; ++number) {
    for (const Section& s : sections) {
      if (s.locator != number) continue;
      out.push_back(static_cast<std::uint8_t>(number));
      push32(out, static_cast<std::uint32_t>(s.offset));
      push32(out, static_cast<std::uint32_t>(s.bytes.size()));
    }
  }
  push16(out, crc16(out.data(), out.size()));
  out.insert(out.end(), kFileHeaderEnd, kFileHeaderEnd + 16);
  for (const Section& s : sections) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  return out;
}

std::uint8_t container_maintenance(DwgVersion v) {
  switch (v) {
    case DwgVersion::AC1024: return 30;
    case DwgVersion::AC1027: return 29;
    case DwgVersion::AC1032: return 4;
    default: return 0;
  }
}

std::variant<std::vector<std::uint8_t>, CadError> write_ac18(const CadDocument& doc, DwgVersion v, CodePage page,
                                                            std::uint16_t page_number, DwgWriteSummary& summary) {
  if (auto e = check_measurement(doc)) return *e;
  ObjectsWriter w(doc, v, page, summary);
  run_objects(w, "ac18");
  Ac18ContainerWriter c(v, container_maintenance(v), page_number);
  std::optional<CadError> failed;
  auto add = [&](const char* name, const std::vector<std::uint8_t>& bytes, bool compressed, std::uint32_t page_size) {
    if (!failed) failed = c.add_section(name, bytes, compressed, page_size);
  };
  add("AcDb:Header", header_section(doc, w, v, page), true, 0x7400);
  add("AcDb:Classes", classes_section(v, w.classes_), true, 0x7400);
  add("AcDb:SummaryInfo", summary_info_section(v, doc.summary_info, page), false, 0x100);
  const std::vector<std::uint8_t> preview = preview_section(doc.preview, static_cast<std::uint32_t>(c.next_data_offset()));
  add("AcDb:Preview", preview, false, static_cast<std::uint32_t>(std::max<std::size_t>(32, (preview.size() + 31) / 32 * 32)));
  add("AcDb:AppInfo", app_info_section(v), false, 0x80);
  add("AcDb:FileDepList", std::vector<std::uint8_t>(8, 0), false, 0x80);
  std::vector<std::uint8_t> revisions;
  for (std::uint32_t x : {0u, 0u, 1u, 0u}) push32(revisions, x);
  add("AcDb:RevHistory", revisions, true, 0x7400);
  add("AcDb:AuxHeader", aux_header_section(doc, v, w.seed_), true, 0x7400);
  add("AcDb:AcDbObjects", w.objects_, true, 0x7400);
  if (!w.ds_records_.empty()) add("AcDb:AcDsPrototype_1b", data_storage_section(w.ds_records_), true, 0x7400);
  add("AcDb:ObjFreeSpace", free_space_section(w.map_.size()), true, 0x7400);
  add("AcDb:Template", template_section(doc), true, 0x7400);
  add("AcDb:Handles", handles_section(w.map_, 0), true, 0x7400);
  if (failed) return *failed;
  return c.finish();
}

std::variant<std::vector<std::uint8_t>, CadError> write_ac21(const CadDocument& doc, CodePage page,
                                                            std::uint16_t page_number, DwgWriteSummary& summary) {
  const DwgVersion v = DwgVersion::AC1021;
  if (auto e = check_measurement(doc)) return *e;
  ObjectsWriter w(doc, v, page, summary);
  run_objects(w, "ac21");
  Ac21ContainerWriter c(page_number);
  std::vector<std::uint8_t> revisions;
  for (std::uint32_t x : {0u, 0u, 1u, 0u}) push32(revisions, x);
  // Each section is built when its turn comes: the preview's addresses count from the
  // start of the output so far.
  const std::pair<const char*, std::function<std::vector<std::uint8_t>()>> sections[] = {
      {"AcDb:SummaryInfo", [&] { return summary_info_section(v, doc.summary_info, page); }},
      {"AcDb:Preview", [&] { return preview_section(doc.preview, static_cast<std::uint32_t>(c.output_size())); }},
      {"AcDb:AppInfo", [&] { return app_info_section(v); }},
      {"AcDb:FileDepList", [] { return std::vector<std::uint8_t>(8, 0); }},
      {"AcDb:RevHistory", [&] { return revisions; }},
      {"AcDb:AcDbObjects", [&] { return w.objects_; }},
      {"AcDb:ObjFreeSpace", [&] { return free_space_section(w.map_.size()); }},
      {"AcDb:Template", [&] { return template_section(doc); }},
      {"AcDb:Handles", [&] { return handles_section(w.map_, 0); }},
      {"AcDb:Classes", [&] { return classes_section(v, w.classes_); }},
      {"AcDb:AuxHeader", [&] { return aux_header_section(doc, v, w.seed_); }},
      {"AcDb:Header", [&] { return header_section(doc, w, v, page); }},
  };
  for (const auto& [name, build] : sections) {
    if (!c.add_section(name, build())) {
      return CadError::make(CadErrorKind::InvalidFormat, std::string("Unknown AC21 section: ") + name);
    }
  }
  return c.finish();
}

// Before AC1018 no entity or attribute of the caller's document may name a colour or
// refer to a colour-book record.
std::optional<CadError> check_named_colors(const CadDocument& doc, DwgVersion v) {
  if (v >= DwgVersion::AC1018) return std::nullopt;
  auto named = [](const EntityCommon& c) {
    return (c.color_name && !c.color_name->empty()) || (c.color_book_handle && *c.color_book_handle != kNoHandle);
  };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (const auto* ins = e.get_if<Insert>()) {
      for (const AttributeEntity& a : ins->attributes) {
        if (named(a.common)) {
          return CadError::make(CadErrorKind::NotImplemented, "Named color on attribute " + handle_hex(a.common.handle) +
                                                                  " requires DWG R2004 or later");
        }
      }
    }
    if (named(e.common())) {
      return CadError::make(CadErrorKind::NotImplemented,
                            "Named color on entity " + handle_hex(e.common().handle) + " requires DWG R2004 or later");
    }
  }
  return std::nullopt;
}

// What the target version cannot hold: named colours that the preparation of the
// write brought in before AC1018, and entities or objects kept whole without raw DWG
// data of the target version.
std::optional<CadError> check_compatibility(const CadDocument& doc, DwgVersion v) {
  auto named = [](const EntityCommon& c) { return c.color_name && !c.color_name->empty(); };
  const std::string target(dwg_version_code(v));
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (v < DwgVersion::AC1018) {
      bool any = named(e.common());
      if (const auto* ins = e.get_if<Insert>()) {
        for (const AttributeEntity& a : ins->attributes) any = any || named(a.common);
      }
      if (any) return CadError::make(CadErrorKind::NotImplemented, "Named entity colors require DWG R2004 or later");
    }
    if (const auto* u = e.get_if<UnknownEntity>()) {
      // An OLE frame is written from its DXF pairs in every version.
      const bool usable = ole_frame_written(e) || (v != DwgVersion::AC1009 && !u->raw_dxf_codes &&
                                                   !stored_entity_refusal(*u, v, doc.classes));
      if (!usable) {
        return CadError::make(CadErrorKind::NotImplemented, "Cannot encode custom entity " + u->dxf_name +
                                                                " at handle " + handle_hex(u->common.handle) +
                                                                " as DWG " + target +
                                                                ": compatible raw DWG data is required");
      }
    }
  }
  return std::nullopt;
}

// Associative objects and solid-history nodes read from DXF are written from the
// pairs they were read as, as the objects of those classes that the model keeps
// whole are.
template <typename Record>
bool kept_as_pairs(const CadObject& o) {
  const auto* r = o.get_if<Record>();
  return r != nullptr && r->raw_dxf_codes;
}

bool holds_assoc_pairs(const CadDocument& doc) {
  for (const auto& [h, o] : doc.objects()) {
    if (kept_as_pairs<AssocObject>(o) || kept_as_pairs<DynamicBlockObject>(o)) return true;
  }
  return false;
}

void unfold_assoc_pairs(CadDocument& doc) {
  std::vector<Handle> handles;
  for (const auto& [h, o] : doc.objects()) {
    if (kept_as_pairs<AssocObject>(o) || kept_as_pairs<DynamicBlockObject>(o)) handles.push_back(h);
  }
  for (Handle h : handles) {
    UnknownObject u;
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, AssocObject> || std::is_same_v<T, DynamicBlockObject>) {
            u.handle = r.handle;
            u.owner_handle = r.owner_handle;
            u.xdictionary_handle = r.xdictionary_handle;
            u.reactors = r.reactors;
            u.dxf_name = r.dxf_name;
            u.raw_dxf_codes = r.raw_dxf_codes;
          }
        },
        doc.object(h)->value());
    doc.set_object(h, std::move(u));
  }
}

}  // namespace

void set_dwg_entity_runs(bool chunked, unsigned threads) {
  g_entity_runs_chunked = chunked;
  g_entity_run_threads = threads;
}


bool dwg_version_written(DwgVersion version) {
  return version == DwgVersion::AC1009 || version == DwgVersion::AC1015 || version == DwgVersion::AC1018 || version == DwgVersion::AC1021 ||
         version == DwgVersion::AC1024 ||
         version == DwgVersion::AC1027 || version == DwgVersion::AC1032;
}

std::variant<std::vector<std::uint8_t>, CadError> write_dwg_document(const CadDocument& given,
                                                                     DwgWriteSummary* summary) {
  if (auto e = check_named_colors(given, given.version)) return *e;
  // The references the file states outright are completed on a copy first, when any
  // needs it; the caller's document is never changed.
  // Loft and surface-history data go to extension-dictionary records first.
  std::optional<CadDocument> prepared = prepare_loft_surface_records(given);
  std::optional<CadDocument> repaired = repair_references_for_write(prepared ? *prepared : given);
  if (prepared && !repaired) repaired = std::move(prepared);
  // Up to AC1021 the named cell styles of table styles go to round-trip records.
  if (needs_table_style_roundtrip(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    add_table_style_roundtrip(*repaired, given.version);
  }
  // AC1018 and AC1021 keep the later visual style properties in round-trip records.
  if (needs_visual_style_roundtrip(repaired ? *repaired : given, given.version)) {
    if (!repaired) repaired = given;
    add_visual_style_roundtrip(*repaired, given.version);
  }
  if (holds_assoc_pairs(repaired ? *repaired : given)) {
    if (!repaired) repaired = given;
    unfold_assoc_pairs(*repaired);
  }
  apply_active_viewport_elevation(given, repaired);
  const CadDocument& document = repaired ? *repaired : given;
  DwgWriteSummary local;
  DwgWriteSummary& s = summary != nullptr ? *summary : local;
  s = DwgWriteSummary{};
  const DwgVersion v = document.version;
  if (v == DwgVersion::Unknown) return CadError::make(CadErrorKind::UnsupportedVersion, "Unknown version");
  if (!dwg_version_written(v)) {
    return CadError::make(CadErrorKind::NotImplemented, std::string("DWG writing of ") + std::string(dwg_version_code(v)));
  }
  if (auto e = check_compatibility(document, v)) return *e;
  if (v == DwgVersion::AC1009) return r12::write_r12_document(document, &s.skipped);
  const std::uint16_t page_number = io::dxf::code_page::number_from_name(document.header.dwgcodepage);
  const CodePage page = io::dxf::code_page::code_page_from_number(page_number);
  const bool perf = std::getenv("PERF") != nullptr;
  const auto start = std::chrono::steady_clock::now();
  auto result = v == DwgVersion::AC1021   ? write_ac21(document, page, page_number, s)
                : v >= DwgVersion::AC1018 ? write_ac18(document, v, page, page_number, s)
                                          : write_r2000(document, v, page, page_number, s);
  if (perf) {
    std::fprintf(stderr, "[perf] dwg-write total=%.1fms version=%s entities=%llu objects=%llu\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 std::string(dwg_version_code(v)).c_str(), static_cast<unsigned long long>(s.entities),
                 static_cast<unsigned long long>(s.objects));
  }
  return result;
}

}  // namespace dwgforge::io::dwg
