// The DXF writer's record writer and the writers of the sections, shared by the files
// that write them (dxf_write_*.cpp) and the file (dxf_writer.cpp); internal to the DXF writer.
#pragma once

#include "io/dxf/writer/dxf_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <unordered_set>

#include "acis/acis.h"
#include "classes/registered_class.h"
#include "document/book_colors.h"
#include "document/handle_walk.h"
#include "entities/entity.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dxf/cell_style_pairs.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/dxf_stream.h"
#include "io/dxf/reader/layout_completion.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/writer/acis_text_writer.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/writer/assoc_object_writer.h"
#include "io/dxf/writer/block_object_writer.h"
#include "io/dxf/writer/dynamic_block_writer.h"
#include "io/dxf/writer/hatch_context_writer.h"
#include "io/dxf/writer/line_style_writer.h"
#include "io/dxf/writer/mleader_context_writer.h"
#include "io/dxf/writer/pair_writer.h"
#include "io/dxf/writer/registered_class_object_writer.h"
#include "io/dxf/writer/proxy_object_writer.h"
#include "io/dxf/writer/stub_writer.h"
#include "tables/name_key.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dxf::dxf_out {


constexpr double kToDegrees = 57.29577951308232;

// A text with its line breaks (CR LF, CR or LF) as the paragraph break "\P".
std::string with_paragraph_breaks(std::string_view text);

inline bool at_least(DwgVersion v, DwgVersion floor) { return static_cast<int>(v) >= static_cast<int>(floor); }

inline std::int16_t line_weight_value(const LineWeight& w) { return w.to_code(); }

inline bool same_vector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A table whose DWG body was not decoded holds neither grid nor block, and a record
// read from DWG with no body has nothing to write: neither is written.
inline bool has_no_dxf_body(const Entity& entity) {
  if (const auto* e = entity.get_if<Table>())
    return e->rows.empty() && e->columns.empty() && e->block_name.empty() && !e->block_record_handle;
  if (const auto* e = entity.get_if<UnknownEntity>()) return !e->raw_dxf_codes && !e->proxy_form;
  return false;
}

// Whether an extended entity of this kind has a record of its own (a FORMAT with
// stored pairs always has).
inline bool extended_kind_written(const ExtendedEntity& x) {
  switch (x.kind()) {
    case ExtendedKind::Camera: case ExtendedKind::SectionObject: case ExtendedKind::ArcAlignedText:
    case ExtendedKind::RemoteText: case ExtendedKind::CoordinationModel: case ExtendedKind::LayoutPrintConfig:
    case ExtendedKind::Format: case ExtendedKind::Legacy: case ExtendedKind::GeoPositionMarker:
    case ExtendedKind::PointCloud: case ExtendedKind::PointCloudEx: case ExtendedKind::OleFrame:
    case ExtendedKind::DynamicBlock: return true;
    default: return false;
  }
}

// Whether the entity writer has a record for the entity: references to one it leaves
// out are left out with it.
inline bool entity_written(const Entity& entity) {
  if (has_no_dxf_body(entity)) return false;
  const auto* x = entity.get_if<ExtendedEntity>();
  if (x == nullptr || x->kind() == ExtendedKind::Proxy || x->kind() == ExtendedKind::RegisteredClass) return true;
  if (const auto* f = std::get_if<FormatData>(&x->data); f != nullptr && f->raw_dxf_codes) return true;
  return extended_kind_written(*x);
}

struct Writer {
  const CadDocument& doc;
  DwgVersion version;
  PairWriter out;
  Handle next;  // write-time handles for records the model keeps without one
  Handle model = kNoHandle, paper = kNoHandle;
  // Set while the entities of a layout block (*Paper_Space, *Paper_Space0, ...) are
  // written: they carry the paper-space flag like those of the paper space.
  bool in_paper_space = false;
  std::unordered_set<Handle> object_handles;
  // Entities kept in the model that have nothing to write: references to them are left out.
  std::unordered_set<Handle> unwritten_entities;
  bool left_out(Handle h) const { return h != kNoHandle && unwritten_entities.count(h) != 0; }
  // Every handle the file will hold; empty while nothing has been gathered (then every
  // handle but 0 counts as known).
  std::unordered_set<Handle> known_handles;
  bool known(Handle h) const { return h != kNoHandle && (known_handles.empty() || known_handles.count(h) != 0); }
  // Layouts whose block record is gone, linked again: layout -> record.
  std::unordered_map<Handle, Handle> layout_records;
  std::map<std::string, std::uint64_t>* skipped = nullptr;
  // The plot style of a layer that names none: the default of the plot-style-name
  // dictionary (the one with a default that lists "Normal"); 0 without one.
  Handle default_plot_style = kNoHandle;
  // The named-object dictionary: the owner written for a dictionary whose owner is not
  // in the file.
  Handle root_dictionary = kNoHandle;

  Handle fresh() { return next++; }
  // The first handle given out while writing: those from it on are the writer's own.
  Handle fresh_from = ~Handle{0};

  // The handle of the drawing's line type of that name (ByLayer, ByBlock), 0 without one.
  Handle line_type_handle(std::string_view name) const;
  // A leader's line type: its own when it has one (not 0, and with skip_by_block not
  // the ByBlock one), else the drawing's ByLayer line type; 0 when neither is.
  Handle leader_line_type(const std::optional<Handle>& own, bool skip_by_block) const;

  // A vertex's or end marker's own handle, once, and only when no entity or object
  // holds it; a fresh one otherwise.
  std::unordered_set<Handle> sub_handles;
  Handle sub(Handle h);

  // The extended data after a record: each record its 1001 group, then its values
  // in their stored order.
  void write_extended_data(const ExtendedData& data);
  // A lofted surface's extended data: its stored records with the curves it was made
  // from named anew in the loft-references record (kLoftReferencesApplication).
  ExtendedData loft_references(const Surface& s, const ExtendedData& stored) const;

  // The reactor and extension-dictionary groups; with only_known (entities, table
  // records, dictionaries) just the handles the file holds.
  // The reactor group, then the extension-dictionary group (or the dictionary first);
  // with only_known, only the handles the file holds.
  void groups(const std::vector<Handle>& reactors, std::optional<Handle> xdict, bool only_known = false,
              bool dictionary_first = false);

  std::vector<Handle> reactors_of(Handle h) const;
  std::optional<Handle> xdict_of(Handle h) const { return doc.xdictionary_of(h); }
  // A table record's stored extended data, with the records that its own fields make
  // merged into their applications' records; the first `leading` of those go before the
  // stored records of other applications, the rest after them.
  void record_xdata(Handle h, const std::vector<ExtendedDataRecord>& fields = {}, std::size_t leading = 0);

  // --- entities -------------------------------------------------------------
  void color(const Color& c, std::int32_t aci_code = 62);
  void face_color(const Color& c);

  // The owner an entity names: the model space in place of one the file does not hold.
  Handle written_owner(Handle owner) const;
  void entity_head(std::string_view type, const EntityCommon& c, Handle handle, Handle owner);

  void normal(const Vector3& n);

  void text_like(const Text& e);

  // Whether an attribute or attribute definition goes out with its text as an
  // embedded MTEXT: only in R2018 files.
  template <typename A>
  bool multiline_attribute(const A& e) const {
    return version == DwgVersion::AC1032 && (static_cast<bool>(e.embedded_mtext) || e.is_multiline);
  }

  // The text part of an attribute or attribute definition. Its value is one code 1
  // line, however long, with its line breaks as paragraph breaks; a multi-line one
  // gives the text of its embedded MTEXT when it has one.
  template <typename A>
  void attribute_text(const A& e, std::string_view value) {
    out.text(100, "AcDbText");
    out.point(10, e.insertion_point);
    out.real(40, e.height);
    out.text(1, with_paragraph_breaks(multiline_attribute(e) && e.embedded_mtext ? std::string_view(e.embedded_mtext->value)
                                                                                  : value));
    out.real(50, e.rotation * kToDegrees);
    // A factor of 0 and an empty style are the unset ones (an attribute definition
    // made without them): their readers' defaults are written, never an invalid value.
    out.real(41, e.width_factor != 0 ? e.width_factor : 1.0);
    out.real(51, e.oblique_angle * kToDegrees);
    out.text(7, e.text_style.empty() ? std::string_view("Standard") : std::string_view(e.text_style));
    out.i16(71, e.text_generation_flags);
    out.i16(72, static_cast<int>(e.horizontal_alignment));
    // A left, baseline attribute sits at its insertion point and has no alignment
    // point of its own (a DWG record stores none): writing the zero point would
    // send readers that take 11 as the place, such as GDAL, to the origin.
    if (e.horizontal_alignment != TextHorizontalAlignment::Left ||
        e.vertical_alignment != TextVerticalAlignment::Baseline) {
      out.point(11, e.alignment_point);
    }
    out.point(210, e.normal);
  }

  static int attribute_flags(const AttributeFlags& f);

  // The "Embedded Object" block that ends a multi-line attribute (kind 2) or attribute
  // definition (kind 4): the attribute's embedded MTEXT, or one made from its own
  // value, place, height, rotation, normal and style.
  template <typename A>
  void embedded_attribute_text(int kind, const A& e, std::string_view value) {
    MText made;
    if (!e.embedded_mtext) {
      made.value = std::string(value);
      made.insertion_point = e.insertion_point;
      made.normal = e.normal;
      made.rotation = e.rotation;
      made.height = e.height;
      made.style = e.text_style;
    }
    out.i16(71, kind);
    out.i16(72, 0);
    out.point(11, e.alignment_point);
    embedded_mtext_body(e.embedded_mtext ? *e.embedded_mtext : made);
  }
  void embedded_mtext_body(const MText& m);

  // Paragraph text: line breaks as "\P", then pieces of 250 bytes under code 3 (never
  // cut inside a UTF-8 sequence) and the rest under code 1.
  void text_chunks(std::string_view text);

  void attrib(const AttributeEntity& a, Handle owner);

  void seqend(const EntityCommon& c, std::optional<Handle> handle, Handle owner);

  // A VERTEX record's head up to its subclasses; colour, when given and not by
  // layer, follows the layer as its 62 (the polyline's colour).
  void vertex_head(std::string_view layer, Handle h, Handle owner, std::string_view subclass,
                   const Color* colour = nullptr);

  void polyline_head(const EntityCommon& c, Handle h, Handle owner, std::string_view subclass, double elevation,
                     int flags);

  // One entity owned by the given block record. Kinds without a writer are left out.
  bool entity(const Entity& entity, Handle owner);

  // Lines, points, circles, arcs, ellipses, construction lines, rays, solids, 3D faces
  // and lightweight polylines.
  std::optional<bool> geometry_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // Texts, multiline texts, attributes and their definitions, and block references.
  std::optional<bool> text_or_insert_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // 2D and 3D polylines, polyface and polygon meshes, splines and helixes.
  std::optional<bool> polyline_or_curve_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // Dimensions, hatches, leaders, multilines, shapes, viewports, images and wipeouts.
  std::optional<bool> annotation_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // Lights, subdivision meshes, underlays, section symbols, view borders, OLE frames
  // and tolerances.
  std::optional<bool> placed_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // Modeler bodies and surfaces, multileaders, tables, and the class-based, proxy and
  // unknown entities; none is left to a later family.
  std::optional<bool> body_or_class_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner);

  // A multileader's colour word: the kind in the high byte.
  static std::int64_t color_word(const Color& col) { return multileader_color_word(col); }

  // A boolean on a code whose width the value type decides.
  void flag(std::int32_t code, bool value) { out.integer(code, value ? 1 : 0); }

  template <typename Records>
  static const std::string* name_of(const Records& records, Handle h) {
    for (const auto& entry : records) {
      if (entry.record.handle == h) return &entry.record.name;
    }
    return nullptr;
  }

  // Up to 250 bytes as one `last` pair; longer texts as 250-byte pieces (never cut
  // inside a UTF-8 sequence) under `piece` and the rest under `last`.
  void chunked_text(std::string_view rest, std::int32_t piece, std::int32_t last = 1);

  // A table cell's typed value between its CELL_VALUE and ACVALUE_END markers (or,
  // before R2007, the type and value alone).
  // point_sizes: a point value's byte count (92) goes before it, as table cells have
  // it; a field's value carries none.
  void cell_value(const CellValue& v, bool point_sizes = true);

  void table_cell_style(const CellStyle& s);

  void table_cell(const TableCell& cell, const CellRange* anchor, bool inside);

  // The merged ranges that decide each cell's 173/175/176: the stored ones that fit the
  // grid, then those the cells' own spans give.

  void acad_table(const Table& e);

  void table_legacy_overrides(const Table& e, std::int32_t flags, std::int32_t colors, std::int32_t weights,
                              std::int32_t visible);

  void multileader(const MultiLeader& e);

  // A proxy entity; a registered class's record goes out as the class data of one.
  // The entity's own drawing stays in its common data; the proxy's drawing follows
  // the class numbers, its size always given.
  void proxy_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner);

  // An entity of a class no reader knows goes out as the proxy its DWG record holds:
  // its drawing moves from the common data into the proxy's block.
  void unknown_as_proxy(const UnknownEntity& e, const EntityCommon& c, Handle h, Handle owner);

  void proxy_record(const ProxyEntityData& d, ProxyDataBlock& b, const EntityCommon& c, Handle h, Handle owner);

  // An image and a wipeout differ in their subclass and in the place of the clip mode
  // (R2010 on): before the clip type in a wipeout, last in an image.
  template <typename Placed>
  void raster_body(const Placed& e, ClipMode mode, ClipType type, const std::vector<Vector2>& clip, bool wipeout) {
    out.text(100, wipeout ? "AcDbWipeout" : "AcDbRasterImage");
    out.i32(90, e.class_version);
    out.point(10, e.insertion_point);
    out.point(11, e.u_vector);
    out.point(12, e.v_vector);
    out.point2(13, e.size);
    if (e.definition_handle) out.handle(340, *e.definition_handle);
    out.i16(70, e.flags.bits);
    out.u8(280, e.clipping_enabled ? 1 : 0);
    out.u8(281, e.brightness);
    out.u8(282, e.contrast);
    out.u8(283, e.fade);
    if (e.definition_reactor_handle) out.handle(360, *e.definition_reactor_handle);
    const bool clip_mode = at_least(version, DwgVersion::AC1024);
    if (wipeout && clip_mode) out.boolean(290, mode == ClipMode::Inside);
    out.i16(71, static_cast<int>(type));
    // DXF lists a polygon closed, its first vertex again at the end; a DWG record
    // holds it open.
    const bool close = type == ClipType::Polygonal && clip.size() >= 3 && clip.front() != clip.back();
    out.i32(91, static_cast<std::int64_t>(clip.size() + (close ? 1 : 0)));
    for (const Vector2& p : clip) out.point2(14, p);
    if (close) out.point2(14, clip.front());
    if (!wipeout && clip_mode) out.boolean(290, mode == ClipMode::Inside);
  }

  void viewport_body(const Viewport& e);

  // The ACIS text goes out line by line, a line longer than a pair holds carried on
  // in 3 pairs. From R2013 the record keeps the identifier only and the body goes to
  // the ACDSDATA section under the entity's handle.
  void modeler_body(const ModelerBody& e, Handle h);

  // The SAB form of a body for the ACDSDATA section: binary data as it stands, text
  // data parsed and written as SAB; nothing when there is no body or the text does
  // not parse.
  void collect_modeler_data(const AcisData& data, Handle h);

  void sat_lines(const AcisData& data) { write_acis_text_lines(out, data); }

  // The record name of an extended entity. Point clouds go by two names: the short
  // one when the drawing's classes define it, else the long one (which every new
  // document lists among its standard classes).
  std::string_view extended_name(const ExtendedEntity& x) const;

  // The extended kinds with a body of their own; false, with nothing written, for the
  // kinds this writer has no form for.
  bool extended_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner);

  // An attached point cloud of the older kind. Its clip boundaries have no DXF form.
  void point_cloud(const PointCloudData& d);

  // A point cloud of the newer kind: the name, the hidden scans and the colour schemes
  // share group 1 and are told apart by their order and the counts before the scans
  // and the regions; each crop boundary closes after its declared points.
  void point_cloud_ex(const PointCloudExData& d);

  // The angular constraint parameter of a dynamic block, one subclass per nested
  // record. A long value goes out only under its own value code, where it reads back
  // as the value rather than the node id.
  void angular_constraint_entity(const BlockAngularConstraintParameterEntity& d);

  // A matrix of 16 values, written transposed under one code.
  void matrix(std::int32_t code, const Matrix16& m);

  // An entity a surface was made from: its type code under `code`, its size in bits
  // and its bytes, or a modeler body's text. Kinds this writer cannot encode are
  // written as an absent entity.
  // `exact`: the size under 90 is the encoded curve's own bit count (a lofted
  // surface's curves), else its bytes times 8.
  void embedded_entity(std::int32_t code, const std::optional<EmbeddedEntity>& e, std::int32_t absent_code = 90,
                       bool exact = false);

  void sweep_options(const SurfaceSweepOptions& o);

  void surface(const Surface& e, Handle h);

  void spline_body(const Spline& e);

  void dimension(const Dimension& d, const EntityCommon& c, Handle h, Handle owner);

  // The boundary objects a path names that the file holds, in stored order: with a
  // known-handle set only those in it (0 never), without one every handle, 0 too;
  // an entity left out of the file never.
  std::vector<Handle> written_boundary(const BoundaryPath& path) const;
  void boundary_path(const BoundaryPath& path);

  void hatch_body(const Hatch& e);

  static bool has_subclass_markers(const std::vector<DxfCodePair>& pairs);

  // A dimension read from R12 has no subclass markers; later versions need them,
  // the common part first and then the part of its type (code 70, low three bits).
  void r12_dimension(const std::vector<DxfCodePair>& pairs);

  void mtext_body(const MText& e);
  // Entities that no block record lists (added to the document without an owner's
  // list), by the record that takes them: their owner, else the model space.
  std::unordered_map<Handle, std::vector<const Entity*>> unlisted;
  // From R2013 the modeler data of solids, regions, bodies and surfaces goes to the
  // ACDSDATA section: (entity handle, SAB bytes), in the order the entities were written.
  std::vector<std::pair<Handle, std::vector<std::uint8_t>>> acds_records;
  // The first record that cannot be written (a data table whose shape is broken); the
  // file is then not made.
  std::optional<CadError> failure;
  // The linked column entities joined into their first column (R2018 output), and the
  // count of those of the model space by record name, when asked for.
  std::unordered_set<Handle> joined_columns;
  std::map<std::string, std::uint64_t>* joined = nullptr;

  void entities_of(const BlockRecord& rec);
  void lwpolyline(const LwPolyline& e, const EntityCommon& c, Handle h, Handle owner);
  // The paper space and the layout blocks (*Paper_Space, *Paper_Space0, ...).
  bool paper_space_like(const BlockRecord& rec) const {
    return (rec.handle == paper && paper != kNoHandle) ||
           (rec.name.size() >= 12 && eq_ignore_ascii_case(std::string_view(rec.name).substr(0, 12), "*Paper_Space"));
  }
  // The numbers given to the viewports of the paper space that have none (id 0): the
  // next of 1 to 32767 that no viewport there holds, 0 when they are used up.
  void number_viewports(const BlockRecord& rec);
  std::unordered_map<Handle, std::uint16_t> viewport_ids;
  void written(const Entity& e, const BlockRecord& rec);
};

// A draw-order table's entries among kept pairs: the entry of an entity that is not
// written goes with it, its 331 and the sort handle (5) after it. One per record.
struct LeftOutSortEntries {
  const Writer& w;
  bool dropping = false;
  bool drops(std::int32_t code, std::string_view text) {
    if (code == 331 && w.left_out(handle_text_or_none(text))) return dropping = true;
    return std::exchange(dropping, false) && code == 5;
  }
};

// The name, handle, reactors, extension dictionary, owner and subclass that open an
// object's record. The kinds whose readers take the owner only before the first
// subclass marker (`owner_optional`) are written without one when they have none: a
// 330 of 0 would name a missing handle.
template <typename Record>
void object_head(Writer& w, std::string_view name, const Record& r, std::string_view subclass,
                 bool owner_optional = false) {
  w.out.text(0, name);
  w.out.handle(5, r.handle);
  w.groups(r.reactors, r.xdictionary_handle);
  if (!owner_optional || r.owner_handle != kNoHandle) w.out.handle(330, r.owner_handle);
  if (!subclass.empty()) w.out.text(100, subclass);
}

// The sections before OBJECTS (dxf_write_sections.cpp).
void write_header_section(Writer& w, PairWriter& out, Handle seed);
void write_classes_section(Writer& w);
void write_tables_section(Writer& w, std::unordered_map<std::string, Handle>& table_handles);
void write_blocks_section(Writer& w, std::unordered_map<Handle, std::pair<Handle, Handle>>& block_handles);
void write_entities_section(Writer& w);

// OBJECTS records (dxf_write_objects.cpp).
void write_dictionary(Writer& w, const Dictionary& d);
void write_dictionary_with_default(Writer& w, const DictionaryWithDefault& d);
void write_plot_settings(PairWriter& out, const PlotSettingsData& s, bool model_layout);
bool write_small_object(Writer& w, const CadObject& o);
void write_table_style(Writer& w, const TableStyle& t);
void write_visual_style(Writer& w, const VisualStyle& s);
void write_material(Writer& w, const Material& m);
void write_geo_data(Writer& w, const GeoData& g);

// OBJECTS records and the section (dxf_write_object_records.cpp).
bool has_small_object_form(const CadObject& o);
bool is_purge_preventer(const CadObject& o);
void write_acds_section(Writer& w);
void write_objects_section(Writer& w, const std::vector<Handle>& order);

}  // namespace dwgforge::io::dxf::dxf_out
