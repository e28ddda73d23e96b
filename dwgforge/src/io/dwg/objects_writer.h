// The DWG writer's objects section writer, shared by the files that hold its
// record families (dwg_write_*.cpp); internal to the DWG writer.
#pragma once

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
#include "model/handle_set.h"
#include "io/dwg/dwg_writer.h"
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
#include "xdata/style_extended_data.h"
#include "io/dxf/code_page.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/material_reader.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "base/text.h"

namespace dwgforge::io::dwg::dwg_out {

using io::dxf::code_page::CodePage;

inline void push16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void push32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void push64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A date as its day number and the milliseconds after it, each saturated to 32 bits:
// a day beyond the range gives its bound, and the milliseconds count from that bound.
inline std::pair<std::int32_t, std::int32_t> split_date(double date) {
  const std::int32_t day = saturate_int32(std::trunc(date));
  return {day, saturate_int32((date - day) * 86400000.0)};
}

inline std::uint16_t version_number(DwgVersion v) {
  switch (v) {
    case DwgVersion::AC1012: return 19;
    case DwgVersion::AC1014: return 21;
    case DwgVersion::AC1015: return 23;
    case DwgVersion::AC1018: return 25;
    case DwgVersion::AC1021: return 27;
    case DwgVersion::AC1024: return 29;
    case DwgVersion::AC1027: return 31;
    case DwgVersion::AC1032: return 33;
    default: return 23;
  }
}

// Joins the data, the texts and the handle references of a record (or of the header
// and classes sections) into its bytes. Before AC1021 the texts are inside the data;
// from AC1021 on they follow it as a string stream closed by its size in one to
// three words and a flag bit. `size_at` is where a 32-bit size in bits waits to be
// filled; `handle_start` receives the bit where the handle references begin.
inline std::vector<std::uint8_t> join_streams(BitWriter& main, BitWriter* text, BitWriter& handles,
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
  // The references go in as whole bytes: the zero bits that completed their last
  // byte come along, then zero bits up to the next byte boundary.
  handle_start = main.position_in_bits();
  const std::vector<std::uint8_t>& references = handles.bytes();
  main.write_bytes(references.data(), references.size());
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
  std::uint16_t type = 0;  // its type code: a class's number from 500 on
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
inline thread_local EntityChunkResult* tl_chunk = nullptr;

inline std::atomic<bool> g_entity_runs_chunked{true};
inline std::atomic<unsigned> g_entity_run_threads{0};

class ObjectsWriter {
 public:
  ObjectsWriter(const CadDocument& doc, DwgVersion version, CodePage page, DwgWriteSummary& summary)
      : doc_(doc), v_(version), page_(page), summary_(summary) {
    // Room for a small drawing's records and handle pairs, written without growth.
    objects_.reserve(65536);
    map_.reserve(1024);
    if (version >= DwgVersion::AC1018) push32(objects_, 0x0DCA);
  }

  void run();
  // The document's classes, in its order and numbered from 500 before any record is
  // written, so that a class the drawing registers is kept even when no written record
  // uses it. Up to AC1024, a drawing of another version keeps of them only the classes
  // files of those versions know as standard; the classes its records need besides
  // come after them, in order of first use.
  void seed_document_classes();

  std::vector<std::uint8_t> objects_;
  std::vector<std::pair<Handle, std::uint32_t>> map_;
  // From AC1027: the ACIS bodies of the solids, regions and bodies, for the data-storage section.
  std::vector<DataStorageRecord> ds_records_;
  // Header references.
  Handle model_ = 0, paper_ = 0, nod_ = 0, group_dict_ = 0, mlstyle_dict_ = 0;
  Handle layouts_dict_ = 0, plot_settings_dict_ = 0, plot_styles_dict_ = 0;
  // The "Standard" multiline style made for a drawing that has none; 0 when it has one.
  Handle standard_mlstyle_ = 0;
  // The entries the writer adds to the dictionary of that handle (made styles).
  std::vector<std::pair<std::string, Handle>> made_entries(Handle dictionary) const;
  // The classes of the file, numbered from 500: the document's, then those the
  // written records need besides, in order of first use.
  std::vector<ClassDefinition> classes_;
  // Set once a record goes out as stored bytes rather than from its writer.
  std::atomic<bool> raw_copied_{false};
  Handle layer0_ = 0, standard_style_ = 0, standard_dimstyle_ = 0, bylayer_ = 0, byblock_ = 0, continuous_ = 0;
  Handle cdimstyle_ = 0;  // the current dimension style: the header's, else Standard
  Handle clayer_ = 0, ctextstyle_ = 0, celtype_ = 0;
  Handle controls_[10] = {};  // block, layer, style, ltype, view, ucs, vport, appid, dimstyle, vx
  Handle seed_ = 0;
  Handle current_viewport_ = 0;  // the file's handle of the header's current viewport, once written

  // The header's references that no record of the run sets: each names a record the
  // file holds, or takes its fallback. Read once every record is written.
  struct HeaderReferences {
    Handle mlstyle = 0;         // the current multiline style, else the "Standard" one
    Handle material = 0;        // the current material
    Handle dim_text_style = 0;  // the dimension text style, else "Standard"
    Handle dim_linetypes[3] = {};  // dimension line, first and second extension line
    Handle materials_dict = 0, colors_dict = 0, visual_styles_dict = 0;
    Handle pucs = 0, ucs = 0;  // the UCS records $PUCSNAME and $UCSNAME name
    Handle pucs_ortho_ref = 0, ucs_ortho_ref = 0;  // the UCS records of the orthographic views
    Handle current_viewport = 0;  // the current viewport entity (AC1015 files)
  };
  HeaderReferences header_references() const;
  // The drawing's current multiline style as the file names it: the header's, else the
  // "Standard" entry of the multiline-style dictionary, else the "Standard" style of the
  // smallest handle, else the one the writer made. `held` tells the records the file
  // holds (those written, once every record is).
  Handle current_mline_style(const std::function<bool(Handle)>& held) const;

  // The text styles renamed in place, taken before the tables were re-keyed for the
  // write: the records that still name a style the former way find it as well.
  void follow_renamed_text_styles(std::unordered_map<std::string, std::string> renames) {
    former_styles_ = std::move(renames);
  }
  // The former name, upper-cased, of each record of the table renamed in place (its key
  // still holds that name) to its new name.
  template <typename Table>
  static std::unordered_map<std::string, std::string> former_names_of(const Table& table) {
    return renames_of(table);
  }

 private:
  bool r2000() const { return v_ <= DwgVersion::AC1015; }

  // The stages of run(), in order, and what the earlier ones hand to the later.
  // A table record by name: its handle and the model's record (none when made).
  struct Named {
    std::string name;
    Handle handle;
    const void* record;
  };
  struct RunState {
    std::unordered_map<const Entity*, Handle> entity_handle;
    std::vector<Named> layers, styles, ltypes, appids, dimstyles, blocks, views, ucss, vports, vxs;
    const Dictionary* own_nod = nullptr;  // the drawing's own named-object dictionary
  };
  void take_handles(RunState& s);
  void name_table_records(RunState& s);
  void find_named_object_dictionaries(RunState& s);
  void write_control_objects(RunState& s);
  void settle_objects(RunState& s);
  void settle_entities(RunState& s);
  void write_dictionaries_and_objects(RunState& s);
  void write_table_records(RunState& s);
  void write_view_records(RunState& s);
  void write_application_and_dimension_records(RunState& s);
  void write_viewport_entity_headers(RunState& s);
  void write_blocks(RunState& s);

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
  std::optional<Handle> unheld_common_reference(const EntityCommon& ec) const;
  // A format entity or a layout's print settings written back from their stored record;
  // false when it is to be encoded from the model.
  bool write_stored_extended_entity(const ExtendedEntity& x, Handle handle);
  std::unordered_map<Handle, std::string> stored_entities_refused_;  // why each is left out
  void leave_out_round_trip_records(const std::vector<Handle>& handles);
  // Names an object the file will not hold in the summary.
  void left_out(const CadObject& o, Handle h, const char* reason);
  bool will_be_written(Handle h) const {
    if (h == kNoHandle) return false;
    if (used_.count(h) == 0) {
      // A vertex, attribute or end marker named before its entity is written (a
      // dimension's association to a polyline vertex): it goes with its entity.
      const auto owner = sub_owner_.find(h);
      if (owner == sub_owner_.end() || !encoded(*owner->second)) return false;
      h = owner->second->common().handle;
      if (used_.count(h) == 0) return false;
    }
    return left_out_objects_.count(h) == 0 && left_out_entities_.count(h) == 0;
  }
  // The handle when the file will hold an object of that kind under it (typed, or kept
  // under its DXF name), else none: a layer names its plot style and material so.
  template <typename Kind>
  Handle written_object_of_kind(Handle h, std::string_view dxf_name) const {
    const CadObject* o = will_be_written(h) ? doc_.object(h) : nullptr;
    if (o == nullptr) return kNoHandle;
    const UnknownObject* u = o->get_if<UnknownObject>();
    return o->get_if<Kind>() != nullptr || (u != nullptr && eq_ignore_ascii_case(u->dxf_name, dxf_name)) ? h : kNoHandle;
  }
  // How a record's header names its owner: a soft pointer; a step from the record's own
  // handle (codes 6, 8, 0xA, 0xC), as a view representation stores it; or, an owner
  // below the record's own handle, always as the 0xC offset (a break data record's).
  enum class OwnerReference : std::uint8_t { Pointer, Step, OffsetBelow };
  void object_header(Record& r, Handle owner, const std::vector<Handle>& reactors, std::optional<Handle> xdic,
                     bool held_data = false, OwnerReference owner_form = OwnerReference::Pointer);
  // The header of a record that never names reactors or an extension dictionary,
  // whatever the record or the drawing holds for its handle.
  void bare_object_header(Record& r, Handle owner);
  void write_object_links(Record& r, Handle owner, const std::vector<Handle>& kept, std::optional<Handle> xdic,
                          bool held_data = false, OwnerReference owner_form = OwnerReference::Pointer);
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
  // One more record of the class numbered `type` in the file (none below 500).
  void count_class_record(std::uint16_t type);
  ClassDefinition& file_class(const std::string& dxf_name, const char* cpp_name, bool entity = false);
  void write_placeholder(const PlaceHolder& p);
  void write_field(const Field& f);
  void write_table_content_object(const UnknownObject& u);
  TableRecordStreams table_streams(struct Record& r);
  void write_field_list(const FieldList& f);
  void write_table_geometry(const Auxiliary& a);
  void write_small_object(const Auxiliary& a);
  // An extended record a DWG read kept (`as_read`) goes back with its block and
  // references as read while `unchanged`, its texts moved to this version's form; once
  // changed, from its values, its references keeping the codes they were read with.
  void write_xrecord(const XRecord& x, const XRecordAsRead* as_read = nullptr, bool unchanged = false);
  // The record of an extended record's data block and references.
  void finish_xrecord(const XRecord& x, const std::vector<std::uint8_t>& block,
                      const std::vector<std::pair<std::uint8_t, Handle>>& refs);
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
  // A dynamic-block or solid-history object equal to the copy the read took of it,
  // with the extension dictionary it had, goes back as the bytes read when they come
  // from a file of the version written (under the class number `number` of this
  // file). False when it is to be encoded from its fields.
  bool write_object_as_read(const DynamicBlockObject& o, std::uint16_t number);
  // An associative object a DWG read kept as its pairs, by the same test; its stored
  // record must also name only what this file holds. It goes under the class of its
  // own name. False when it is to be encoded from its pairs.
  bool write_object_as_read(const UnknownObject& o);
  // Whether a stored record holds `handle` and names only records this file holds.
  bool stored_record_held(const RawRecord& raw, Handle handle) const;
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
  // Up to AC1015 the links to the neighbours go unwritten when they are the handles
  // just before and just after the entity's own.
  static bool links_implied(Handle handle, const Links& l) {
    return l.prev != kNoHandle && l.prev + 1 == handle && l.next != kNoHandle && l.next == handle + 1;
  }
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
  // (DBCOLOR) it refers to, from AC1018 on; records the drawing lacks are made, and
  // written with the other objects.
  void settle_named_colors();
  Handle book_color(const EntityCommon& c) const;
  std::map<std::pair<std::string, std::uint32_t>, Handle> book_colors_;
  std::unordered_map<Handle, std::pair<std::string, std::uint32_t>> book_color_keys_;
  std::vector<DbColor> made_colors_;
  bool write_entity(const Entity& e, Handle handle, const Links& l);
  // The families write_entity dispatches to, in its order: each writes the entity and
  // tells whether it went out, or gives none when the entity is not of its family.
  std::optional<bool> write_geometry_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_dimension_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_text_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_image_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_light_or_mesh_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_leader_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_polyline_entity(const Entity& e, Handle handle, const Links& l);
  std::optional<bool> write_insert_entity(const Entity& e, Handle handle, const Links& l);
  template <typename Body>
  bool simple_entity(const EntityCommon& c, Handle handle, const Links& l, std::uint16_t type, Body&& body);
  bool copy_stored_entity(const Entity& e, Handle handle, const Links& l);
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
  void write_legacy_viewport(const Viewport& vp, Handle handle, const Links& l);
  void write_mline(const MLine& m, Handle handle, const Links& l);
  void write_spline_data(BitWriter& d, const Spline& s);
  void write_ole_frame(const UnknownEntity& u, Handle handle, const Links& l);
  void write_ole_frame(const EntityCommon& c, std::int16_t object_type, std::int16_t mode,
                       const std::vector<std::uint8_t>& data, std::uint8_t lock_aspect, Handle handle, const Links& l);
  // The legacy OLE frame (type 43): flag, mode, then its storage's bytes.
  void write_legacy_ole_frame(const EntityCommon& c, const OleFrameData& f, Handle handle, const Links& l);
  void write_extended_entity(const ExtendedEntity& x, Handle handle, const Links& l);
  void write_proxy_entity(const ExtendedEntity& x, Handle handle, const Links& l);
  void write_proxy_object(const UnknownObject& u);
  void write_proxy_object(const ProxyObject& p);
  // An object of a registered class: with properties, a proxy object whose data is the
  // whole record; without, under its own class with its payload as its data.
  void write_registered_class_object(const RegisteredClassObject& o);
  // The proxy object record of a body under the head (handle, owner, reactors,
  // extension dictionary) of `o`, its class numbered as this file numbers it.
  template <typename Head>
  void write_proxy_record(const Head& o, ProxyRecordBody b);
  void write_dim_assoc(const UnknownObject& u);
  void write_cell_style_map(const Auxiliary& a);
  void write_associative(const UnknownObject& u, const std::string& name);
  // The name under which the drawing registers the class of an associative record:
  // the record's own name, else "ACDB" and its DXF name ("ACDBPERSUBENTMGR" for
  // "AcDbPersSubentManager"), in the drawing's spelling; the record's name when the
  // drawing registers neither.
  std::string registered_assoc_class(std::string_view name) const;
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
  // A section symbol or a view border.
  void write_drawing_view_entity(const Entity& e, Handle handle, const Links& l);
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
  // An ATTRIB or ATTDEF record: the text body with the attribute's value (the
  // definition's default value), then the attribute's own fields and, for a
  // definition, its prompt.
  void write_attribute(const AttributeEntity& a, Handle handle, const Links& l);
  void write_attribute_definition(const AttributeDefinition& a, Handle handle, const Links& l);
  template <typename Attribute>
  void write_attribute_record(std::uint16_t type, const Attribute& a, double width, const std::string& value,
                              const std::string* prompt, Handle handle, const Links& l);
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
  HandleSet used_;
  // Handles the entities' vertices, attributes and end markers, the table records and
  // the block boundaries ask for: no fresh handle is given out of them before their
  // own records take them.
  std::unordered_set<Handle> sub_handles_;
  // The entity each of those vertices, attributes and end markers belongs to.
  std::unordered_map<Handle, const Entity*> sub_owner_;
  // The handles given before the dictionaries are written to the attributes that have
  // an extension dictionary, and the owner each of those dictionaries then names.
  std::unordered_map<const AttributeEntity*, Handle> attribute_handles_;
  std::unordered_map<Handle, Handle> dictionary_owners_;
  // Handles records were written under because they were their own (not fresh).
  HandleSet own_;
  // The dictionaries the drawing's objects own without filing them as their extension
  // dictionaries, gathered once before the objects are written.
  std::unordered_map<Handle, Handle> owned_dictionaries_;
  bool own_handle(Handle h) const { return h != kNoHandle && (own_.count(h) != 0 || doc_objects_.count(h) != 0); }
  // The extended data the document keeps for a record it owns, none when it keeps none.
  const ExtendedData* stored_extended_data(Handle h) const {
    if (!own_handle(h)) return nullptr;
    const auto it = doc_.extended_data.find(h);
    return it == doc_.extended_data.end() ? nullptr : &it->second;
  }
  HandleSet written_;
  // Raw round trips: the handles of the records kept raw (fresh handles pass them by)
  // and those kept out of the copy.
  std::unordered_set<Handle> raw_handles_;
  std::unordered_set<Handle> raw_excluded_;
  void copy_raw_records();
  // False when a record under the handle is already written.
  bool write_raw_object(Handle handle, const RawRecord& raw);
  // A stored record retyped to the file's class `number` and written as one of that
  // class's records; false when its type does not retype or the handle is written.
  bool write_retyped_record(Handle handle, const RawRecord& raw, std::uint16_t number);
  // From AC1027: the body's SAB (SAT converted) for the data-storage section.
  void collect_modeler_data(Handle handle, const AcisData& a);
  Handle next_ = 1;
  std::unordered_map<std::string, Handle> layers_, styles_, ltypes_, blocks_, dimstyles_, ucss_;
  // The application ids by the table's own key (the full Unicode upper case), so that
  // extended data finds its application as the table does.
  std::unordered_map<std::string, Handle> appids_;
  // Up to AC1015: the file's viewport entity header of each viewport entity (by the
  // drawing's handle), the first of the table that names it.
  std::unordered_map<Handle, Handle> vx_of_viewport_;
  std::unordered_set<Handle> appid_handles_;
  std::uint16_t code_page_number_ = 30;
  // Records renamed in place (their key still holds the former name): the former
  // name, upper-cased, to the new one, so entities and header variables that still
  // name them the old way find them.
  std::unordered_map<std::string, std::string> renamed_layers_, renamed_ltypes_, renamed_styles_;
  std::unordered_map<std::string, std::string> former_styles_;
  // Names compare as table keys do: upper-cased with the full Unicode mapping.
  static const std::string& current_name(const std::unordered_map<std::string, std::string>& renamed,
                                         const std::string& name) {
    if (renamed.empty()) return name;
    auto it = renamed.find(upper_key(name));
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
      // A former name that a record of the table holds names that record.
      if (names.count(upper_key(old)) != 0 || upper_key(e.record.name) == old) continue;
      out[upper_key(old)] = e.record.name;
    }
    return out;
  }
};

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
  Handle visual_style = kNoHandle;  // the shade plot's visual style
  // The sheet.
  std::string name;
  std::int16_t tab_order = 0, layout_flags = 0;
  Vector3 ucs_origin{}, insertion_base{}, ucs_x{1, 0, 0}, ucs_y{0, 1, 0};
  Vector2 limits_min{}, limits_max{};
  double elevation = 0;
  std::int16_t ortho_type = 0;
  Vector3 extents_min{}, extents_max{};
  Handle block_record = kNoHandle, last_viewport = kNoHandle, base_ucs = kNoHandle, named_ucs = kNoHandle;
  // The sheet's viewports; when unknown, those of its block are listed.
  std::optional<std::vector<Handle>> viewports;
};

struct SunRecord {
  Handle handle = kNoHandle, owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  Sun sun;
};

// A visual style as a read kept it, with the three fields the model record leaves to
// the file: the style type, the flags word and the internal flag.
struct VisualStyleRecord {
  VisualStyle style;
  std::int16_t type = 0;
  std::int16_t flags = 0;
  bool internal = false;
};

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
  // The oldest layout's two texts of its own and its civil block (DXF 303 and 304,
  // and the values between "CIVIL3D_DATA_BEGIN" and "CIVIL3D_DATA_END").
  std::string legacy_text, second_legacy_text;
  GeoCivilBlock civil;
  // The oldest layout's two points and two flags of its own.
  Vector3 legacy_point{}, second_legacy_point{1, 1, 1};
  bool legacy_flag = false, second_legacy_flag = false;
};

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

template <typename Record>
Record common_of(const UnknownObject& u) {
  Record r;
  copy_object_head(r, u);
  return r;
}

// The kind of each property of the value-typed form, in order: BL, BD, colour, B, T.
constexpr char kStylePropertyKinds[] = "LLLLRRCLLCCLLRLCRLLLCLLLFLRLFFFFFFFFFLRRLCLLCFLLLFLCRLTFRR";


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

// The value of a kept pair's text (0 or none when it holds none).
double real_of(const std::string& text);
std::int16_t short_of(const std::string& text);
Handle handle_of(const std::string& text);
std::int64_t integer_of(const std::string& text);

// Objects a read kept as pairs, made into the records the writer writes
// (dwg_write_kept_objects.cpp).
// The name an object's record goes under: an associative object named in a DXF file
// without the "ACDB" prefix of its class ("ASSOCNETWORK", "PERSUBENTMGR") takes it;
// other names upper-cased.
std::string assoc_record_name(std::string_view dxf_name);
bool written_unknown_name(const std::string& dxf_name);
// An application name as the file's record holds it: without control characters
// (U+0000 to U+001F, U+007F to U+009F) and without the characters a name may not hold
// (" * , / : ; < = > ? \ ` |).
std::string application_name_for_file(std::string_view name);
// The name a block record's entry holds: "*Model_Space" and "*Paper_Space" without
// the digits after them, an anonymous name ("*" and letters) without its number; any
// other name whole. Its BLOCK entity keeps the full name.
std::string block_name_for_dwg(const std::string& name);
// The file handles a block record lists as its entities (`written`, in the order they
// are written, each with its file handle): in the order `stored_orders` keeps for the
// `record` when that order names every written entity (`entity_of` finds them by the
// document's handles), else in the written order.
std::vector<Handle> listed_block_entities(const std::unordered_map<Handle, std::vector<Handle>>& stored_orders,
                                          Handle record, const std::vector<std::pair<const Entity*, Handle>>& written,
                                          const std::function<const Entity*(Handle)>& entity_of);
std::string written_object_kind_name(const CadObject& o);
bool written_object_kind(const CadObject& o);
bool small_object_written(AuxiliaryKind kind);
PageSetup page_setup_of(const PlotSettings& s);
PageSetup page_setup_of(const Layout& l);
PageSetup page_setup_of(const UnknownObject& u);
MLineStyle mline_style_of(const UnknownObject& u);
// The name of a multiline style, typed or kept as the pairs a read left; none for an
// object of any other kind.
std::optional<std::string> mline_style_name(const CadObject& o);
ExtendedData extended_data_of_pairs(const UnknownObject& u);
DataTable data_table_of(const UnknownObject& u);
SunRecord sun_of(const UnknownObject& u);
FieldList field_list_of(const UnknownObject& u);
Group group_of(const UnknownObject& u);
DictionaryVariable dictionary_variable_of(const UnknownObject& u);
MultiLeaderStyle mleader_style_of(const UnknownObject& u);
ImageDefinition image_definition_of(const UnknownObject& u);
RasterVariables raster_variables_of(const UnknownObject& u);
WipeoutVariables wipeout_variables_of(const UnknownObject& u);
UnderlayDefinition underlay_definition_of(const UnknownObject& u, const std::string& name);
SortEntitiesTable sort_table_of(const UnknownObject& u);
Scale scale_of(const UnknownObject& u);
DbColor db_color_of(const UnknownObject& u);
VisualStyleRecord visual_style_of(const UnknownObject& u);
std::int32_t property_long(const PropertyValue& v);
double property_double(const PropertyValue& v);
Color property_color(const PropertyValue& v);
MaterialRecord material_of(const UnknownObject& u);
MaterialRecord material_of(const Material& t);
SpatialFilterRecord spatial_filter_of(const UnknownObject& u);
SpatialFilterRecord spatial_filter_of(const SpatialFilter& s);
GeoDataRecord geodata_of(const UnknownObject& u);
GeoDataRecord geodata_of(const GeoData& t);

// Entity kinds written by dwg_write_annotation_entities.cpp.
bool ole_frame_written(const Entity& e);
bool extended_entity_written(const Entity& e);
bool proxy_entity_written(const Entity& e);
// A number an arc-aligned text stores as text.
std::string number_text(double v);
// The placement and text of a single-line text, attribute or attribute definition:
// every field for R13 and R14; from AC1015 a flag byte and only the fields that differ
// from their defaults. The text goes to the writer's text stream when it has one.
void write_text_data(BitWriter& d, const Vector3& ins, const std::optional<Vector3>& align, const Vector3& normal,
                     double thickness, double oblique, double rotation, double height, double width,
                     const std::string& value, std::uint16_t generation, int halign, int valign);

// The data of an OLE frame record: its object type, mode, OLE data and aspect lock;
// R13 and R14 frames hold no mode and no lock (dwg_write_annotation_entities.cpp).
void write_ole_frame_data(BitWriter& d, std::int16_t object_type, std::int16_t mode,
                          const std::vector<std::uint8_t>& data, std::uint8_t lock_aspect);
// The data of a tolerance record: for R13 and R14 its short, text height and gap
// first, then its placement and text.
void write_tolerance_data(BitWriter& d, const Tolerance& t);

// The attribute flags byte (dwg_write_entity_records.cpp).
std::uint8_t attribute_flags(const AttributeFlags& f);

// Section builders of dwg_writer.cpp: the classes section with its envelope, and the
// object map of (handle, offset) entries with `base` added to every offset.
std::vector<std::uint8_t> classes_section(DwgVersion v, const std::vector<ClassDefinition>& classes, CodePage page);
std::vector<std::uint8_t> write_handle_map_section(std::vector<std::pair<Handle, std::uint32_t>> map, std::int64_t base);


}  // namespace dwgforge::io::dwg::dwg_out
