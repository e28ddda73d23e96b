// Sections, in order:
//   - the writer: handles, heads and common groups
//   - entities, by family
//   - entity kinds' bodies: tables, proxies, rasters, modeler data, extended entities, surfaces, hatches, texts
//   - HEADER
//   - CLASSES
//   - TABLES
//   - BLOCKS and ENTITIES
//   - OBJECTS and the file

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

namespace dwgforge::io::dxf {
namespace {

constexpr double kToDegrees = 57.29577951308232;

bool at_least(DwgVersion v, DwgVersion floor) { return static_cast<int>(v) >= static_cast<int>(floor); }

std::int16_t line_weight_value(const LineWeight& w) { return w.to_code(); }

bool same_vector(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A table whose DWG body was not decoded holds neither grid nor block, and a record
// read from DWG with no body has nothing to write: neither is written.
bool has_no_dxf_body(const Entity& entity) {
  if (const auto* e = entity.get_if<Table>())
    return e->rows.empty() && e->columns.empty() && e->block_name.empty() && !e->block_record_handle;
  if (const auto* e = entity.get_if<UnknownEntity>()) return !e->raw_dxf_codes && !e->proxy_form;
  return false;
}

// Whether an extended entity of this kind has a record of its own (a FORMAT with
// stored pairs always has).
bool extended_kind_written(const ExtendedEntity& x) {
  switch (x.kind()) {
    case ExtendedKind::Camera: case ExtendedKind::SectionObject: case ExtendedKind::ArcAlignedText:
    case ExtendedKind::RemoteText: case ExtendedKind::CoordinationModel: case ExtendedKind::LayoutPrintConfig:
    case ExtendedKind::Format: case ExtendedKind::Legacy: case ExtendedKind::GeoPositionMarker:
    case ExtendedKind::PointCloud: case ExtendedKind::PointCloudEx: return true;
    case ExtendedKind::DynamicBlock: {
      const DynamicBlockData& d = std::get<DynamicBlockData>(x.data);
      return std::holds_alternative<BlockAngularConstraintParameterEntity>(d.payload) ||
             (std::holds_alternative<DynamicBlockNoData>(d.payload) && !d.entity_subclass().empty());
    }
    default: return false;
  }
}

// Whether the entity writer has a record for the entity: references to one it leaves
// out are left out with it.
bool entity_written(const Entity& entity) {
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
  // Layouts whose block record is gone, linked again: layout -> record.
  std::unordered_map<Handle, Handle> layout_records;
  std::map<std::string, std::uint64_t>* skipped = nullptr;

  Handle fresh() { return next++; }

  // A vertex's or end marker's own handle, once, and only when no entity or object
  // holds it; a fresh one otherwise.
  std::unordered_set<Handle> sub_handles;
  Handle sub(Handle h) {
    if (h == kNoHandle || doc.entity(h) != nullptr || object_handles.count(h) != 0 || !sub_handles.insert(h).second)
      return fresh();
    return h;
  }

  void xdata(const ExtendedData& data) {
    for (const ExtendedDataRecord& rec : data.records) {
      out.text(1001, rec.application_name);
      for (const ExtendedDataValue& v : rec.values) {
        switch (v.kind) {
          case ExtendedDataKind::String: out.text(1000, v.text); break;
          case ExtendedDataKind::ControlString: out.text(1002, v.text); break;
          case ExtendedDataKind::LayerName: out.text(1003, v.text); break;
          case ExtendedDataKind::BinaryData: out.bytes(1004, v.bytes); break;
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

  void groups(const std::vector<Handle>& reactors, std::optional<Handle> xdict) {
    if (!reactors.empty()) {
      out.text(102, "{ACAD_REACTORS");
      for (Handle h : reactors) out.handle(330, h);
      out.text(102, "}");
    }
    if (xdict && *xdict != kNoHandle) {
      out.text(102, "{ACAD_XDICTIONARY");
      out.handle(360, *xdict);
      out.text(102, "}");
    }
  }

  std::vector<Handle> reactors_of(Handle h) const {
    auto it = doc.reactors.find(h);
    return it == doc.reactors.end() ? std::vector<Handle>{} : it->second;
  }
  std::optional<Handle> xdict_of(Handle h) const { return doc.xdictionary_of(h); }
  void record_xdata(Handle h) {
    auto it = doc.extended_data.find(h);
    if (it != doc.extended_data.end()) xdata(it->second);
  }

  // --- entities -------------------------------------------------------------
  void color(const Color& c, std::int32_t aci_code = 62) {
    if (c.kind == ColorKind::ByLayer) return;
    out.i16(aci_code, c.to_aci());
    if (c.kind == ColorKind::Rgb) out.i32(aci_code == 63 ? 421 : 420, c.true_color_value());
  }

  void entity_head(std::string_view type, const EntityCommon& c, Handle handle, Handle owner) {
    out.text(0, type);
    out.handle(5, handle);
    groups(c.reactors, c.xdictionary_handle);
    out.handle(330, owner);
    out.text(100, "AcDbEntity");
    if (in_paper_space || (owner == paper && paper != kNoHandle) || c.entity_mode == std::optional<std::uint8_t>(1))
      out.i16(67, 1);
    out.text(8, c.layer.empty() ? std::string_view("0") : std::string_view(c.layer));
    if (!c.linetype.empty()) out.text(6, c.linetype);
    color(c.color);
    if (c.color_name && at_least(version, DwgVersion::AC1018)) out.text(430, *c.color_name);
    if (c.line_weight.kind != LineWeightKind::ByLayer && at_least(version, DwgVersion::AC1015))
      out.i16(370, line_weight_value(c.line_weight));
    if (c.linetype_scale != 1.0) out.real(48, c.linetype_scale);
    if (at_least(version, DwgVersion::AC1021)) {
      for (const auto& style : {c.full_visual_style_handle, c.face_visual_style_handle, c.edge_visual_style_handle}) {
        if (style) out.handle(348, *style);
      }
    }
    if (c.invisible) out.i16(60, 1);
    if (c.transparency.kind != TransparencyKind::ByLayer && at_least(version, DwgVersion::AC1018)) {
      const std::uint32_t v = c.transparency.kind == TransparencyKind::ByBlock
                                  ? 0x01000000u
                                  : 0x02000000u | static_cast<std::uint32_t>(255 - c.transparency.value);
      out.i32(440, static_cast<std::int32_t>(v));
    }
    // The entity's own drawing for readers that do not know its kind: its size
    // (64-bit from R2010), then the bytes in chunks.
    if (c.graphic_data && !c.graphic_data->empty()) {
      if (at_least(version, DwgVersion::AC1024)) {
        out.i64(160, static_cast<std::int64_t>(c.graphic_data->size()));
      } else {
        out.i32(92, static_cast<std::int64_t>(c.graphic_data->size()));
      }
      out.bytes(310, *c.graphic_data);
    }
  }

  void normal(const Vector3& n) {
    if (!same_vector(n, Vector3{0, 0, 1})) out.point(210, n);
  }

  void text_like(const Text& e) {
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
    out.text(100, "AcDbText");
    out.i16(73, static_cast<int>(e.vertical_alignment));
  }

  template <typename A>
  void attribute_text(const A& e, std::string_view value) {
    out.text(100, "AcDbText");
    out.point(10, e.insertion_point);
    out.real(40, e.height);
    out.text(1, value);
    if (e.rotation != 0) out.real(50, e.rotation * kToDegrees);
    if (e.width_factor != 0 && e.width_factor != 1.0) out.real(41, e.width_factor);
    if (e.oblique_angle != 0) out.real(51, e.oblique_angle * kToDegrees);
    if (!e.text_style.empty()) out.text(7, e.text_style);
    if (e.text_generation_flags != 0) out.i16(71, e.text_generation_flags);
    if (e.horizontal_alignment != TextHorizontalAlignment::Left) out.i16(72, static_cast<int>(e.horizontal_alignment));
    out.point(11, e.alignment_point);
    normal(e.normal);
  }

  static int attribute_flags(const AttributeFlags& f) {
    return (f.invisible ? 1 : 0) | (f.constant ? 2 : 0) | (f.verify ? 4 : 0) | (f.preset ? 8 : 0);
  }

  void attrib(const AttributeEntity& a, Handle owner) {
    const Handle h = a.common.handle != kNoHandle ? a.common.handle : fresh();
    entity_head("ATTRIB", a.common, h, owner);
    attribute_text(a, a.value);
    out.text(100, "AcDbAttribute");
    out.text(2, a.tag);
    out.i16(70, attribute_flags(a.flags));
    if (a.field_length != 0) out.i16(73, a.field_length);
    if (a.vertical_alignment != TextVerticalAlignment::Baseline) out.i16(74, static_cast<int>(a.vertical_alignment));
    if (a.lock_position && at_least(version, DwgVersion::AC1018)) out.i16(280, 1);
    xdata(a.common.extended_data);
  }

  void seqend(const EntityCommon& c, std::optional<Handle> handle, Handle owner) {
    out.text(0, "SEQEND");
    out.handle(5, sub(handle.value_or(kNoHandle)));
    out.handle(330, owner);
    out.text(100, "AcDbEntity");
    if (owner == paper && paper != kNoHandle) out.i16(67, 1);
    out.text(8, c.layer.empty() ? std::string_view("0") : std::string_view(c.layer));
  }

  void vertex_head(const std::string& layer, Handle h, Handle owner, std::string_view subclass,
                   std::string_view second = {}) {
    out.text(0, "VERTEX");
    out.handle(5, sub(h));
    out.handle(330, owner);
    out.text(100, "AcDbEntity");
    if (owner == paper && paper != kNoHandle) out.i16(67, 1);
    out.text(8, layer.empty() ? std::string_view("0") : std::string_view(layer));
    out.text(100, "AcDbVertex");
    out.text(100, subclass);
    if (!second.empty()) out.text(100, second);
  }

  void polyline_head(const EntityCommon& c, Handle h, Handle owner, std::string_view subclass, double elevation,
                     int flags) {
    entity_head("POLYLINE", c, h, owner);
    out.text(100, subclass);
    out.i16(66, 1);
    out.point(10, Vector3{0, 0, elevation});
    out.i16(70, flags);
  }

  // One entity owned by the given block record. Kinds without a writer are left out.
  bool entity(const Entity& entity, Handle owner) {
    const EntityCommon& c = entity.common();
    const Handle h = c.handle != kNoHandle ? c.handle : fresh();
    // Each family writes the entities of its kinds and tells whether they went out.
    for (auto family : {&Writer::geometry_entity, &Writer::text_or_insert_entity, &Writer::polyline_or_curve_entity,
                        &Writer::annotation_entity, &Writer::placed_entity, &Writer::body_or_class_entity}) {
      if (std::optional<bool> written = (this->*family)(entity, c, h, owner)) return *written;
    }
    return false;
  }

  // Lines, points, circles, arcs, ellipses, construction lines, rays, solids, 3D faces
  // and lightweight polylines.
  std::optional<bool> geometry_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
    if (const auto* e = entity.get_if<Line>()) {
      entity_head("LINE", c, h, owner);
      out.text(100, "AcDbLine");
      if (e->thickness != 0) out.real(39, e->thickness);
      out.point(10, e->start);
      out.point(11, e->end);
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
      entity_head("LWPOLYLINE", c, h, owner);
      out.text(100, "AcDbPolyline");
      out.i32(90, static_cast<std::int64_t>(e->vertices.size()));
      out.i16(70, (e->is_closed ? 1 : 0) | (e->plinegen ? 128 : 0));
      if (e->constant_width != 0) out.real(43, e->constant_width);
      if (e->elevation != 0) out.real(38, e->elevation);
      if (e->thickness != 0) out.real(39, e->thickness);
      for (const LwVertex& v : e->vertices) {
        out.point2(10, v.location);
        if (v.start_width != 0) out.real(40, v.start_width);
        if (v.end_width != 0) out.real(41, v.end_width);
        if (v.bulge != 0) out.real(42, v.bulge);
        if (v.vertex_id != 0 && at_least(version, DwgVersion::AC1024)) out.i32(91, v.vertex_id);
      }
      normal(e->normal);
    } else {
      return std::nullopt;
    }
    xdata(c.extended_data);
    return true;
  }

  // Texts, multiline texts, attributes and their definitions, and block references.
  std::optional<bool> text_or_insert_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
    if (const auto* e = entity.get_if<Text>()) {
      entity_head("TEXT", c, h, owner);
      text_like(*e);
    } else if (const auto* e = entity.get_if<MText>()) {
      entity_head("MTEXT", c, h, owner);
      mtext_body(*e);
    } else if (const auto* e = entity.get_if<AttributeDefinition>()) {
      entity_head("ATTDEF", c, h, owner);
      attribute_text(*e, e->default_value);
      out.text(100, "AcDbAttributeDefinition");
      out.text(3, e->prompt);
      out.text(2, e->tag);
      out.i16(70, attribute_flags(e->flags));
      if (e->field_length != 0) out.i16(73, e->field_length);
      if (e->vertical_alignment != TextVerticalAlignment::Baseline) out.i16(74, static_cast<int>(e->vertical_alignment));
      if (e->lock_position && at_least(version, DwgVersion::AC1018)) out.i16(280, 1);
    } else if (const auto* e = entity.get_if<AttributeEntity>()) {
      attrib(*e, owner);
      return true;
    } else if (const auto* e = entity.get_if<Insert>()) {
      entity_head("INSERT", c, h, owner);
      out.text(100, e->column_count > 1 || e->row_count > 1 ? "AcDbMInsertBlock" : "AcDbBlockReference");
      if (!e->attributes.empty()) out.i16(66, 1);
      out.text(2, e->block_name);
      out.point(10, e->insert_point);
      if (e->x_scale != 1.0) out.real(41, e->x_scale);
      if (e->y_scale != 1.0) out.real(42, e->y_scale);
      if (e->z_scale != 1.0) out.real(43, e->z_scale);
      if (e->rotation != 0) out.real(50, e->rotation * kToDegrees);
      if (e->column_count != 1) out.i16(70, e->column_count);
      if (e->row_count != 1) out.i16(71, e->row_count);
      if (e->column_spacing != 0) out.real(44, e->column_spacing);
      if (e->row_spacing != 0) out.real(45, e->row_spacing);
      normal(e->normal);
      xdata(c.extended_data);
      if (!e->attributes.empty()) {
        for (const AttributeEntity& a : e->attributes) attrib(a, h);
        seqend(c, e->seqend_handle, h);
      }
      return true;
    } else {
      return std::nullopt;
    }
    xdata(c.extended_data);
    return true;
  }

  // 2D and 3D polylines, polyface and polygon meshes, splines and helixes.
  std::optional<bool> polyline_or_curve_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
    if (const auto* e = entity.get_if<Polyline2D>()) {
      polyline_head(c, h, owner, "AcDb2dPolyline", e->elevation, e->flags.bits & ~0x58);
      if (e->start_width != 0) out.real(40, e->start_width);
      if (e->end_width != 0) out.real(41, e->end_width);
      if (e->smooth_surface != SmoothSurfaceType::None) out.i16(75, static_cast<int>(e->smooth_surface));
      if (e->thickness != 0) out.real(39, e->thickness);
      normal(e->normal);
      xdata(c.extended_data);
      for (const Vertex2D& v : e->vertices) {
        vertex_head(c.layer, v.handle, h, "AcDb2dVertex");
        out.point(10, v.location);
        // A vertex that takes the polyline's widths is written without its own.
        if (v.start_width != e->start_width) out.real(40, v.start_width);
        if (v.end_width != e->end_width) out.real(41, v.end_width);
        if (v.bulge != 0) out.real(42, v.bulge);
        out.i16(70, v.flags.bits);
        if (v.curve_tangent != 0) out.real(50, v.curve_tangent * kToDegrees);
        if (v.id != 0 && at_least(version, DwgVersion::AC1024)) out.i32(91, v.id);
      }
      seqend(c, e->seqend_handle, h);
      return true;
    } else if (const auto* e = entity.get_if<Polyline3D>()) {
      const int flags = 8 | (e->flags.closed ? 1 : 0) | (e->flags.spline_fit ? 4 : 0) |
                        (e->flags.mesh_closed_n ? 32 : 0) | (e->flags.linetype_continuous ? 128 : 0);
      polyline_head(c, h, owner, "AcDb3dPolyline", e->elevation, flags);
      if (e->smooth_type != SmoothSurfaceType::None) out.i16(75, static_cast<int>(e->smooth_type));
      normal(e->normal);
      xdata(c.extended_data);
      for (const Vertex3DPolyline& v : e->vertices) {
        vertex_head(v.layer.empty() ? c.layer : v.layer, v.handle, h, "AcDb3dPolylineVertex");
        out.point(10, v.position);
        out.i16(70, v.flags | 32);
      }
      seqend(c, e->seqend_handle, h);
      return true;
    } else if (const auto* e = entity.get_if<PolyfaceMesh>()) {
      polyline_head(c, h, owner, "AcDbPolyFaceMesh", e->elevation, e->flags.bits | 64);
      out.i16(71, static_cast<std::int64_t>(e->vertices.size()));
      out.i16(72, static_cast<std::int64_t>(e->faces.size()));
      normal(e->normal);
      xdata(c.extended_data);
      for (const PolyfaceVertex& v : e->vertices) {
        vertex_head(c.layer, v.common.handle, h, "AcDbPolyFaceMeshVertex");
        out.point(10, v.location);
        out.i16(70, v.flags.bits | 192);
      }
      for (const PolyfaceFace& f : e->faces) {
        out.text(0, "VERTEX");
        out.handle(5, sub(f.common.handle));
        out.handle(330, h);
        out.text(100, "AcDbEntity");
        if (h == paper && paper != kNoHandle) out.i16(67, 1);
        out.text(8, c.layer.empty() ? std::string_view("0") : std::string_view(c.layer));
        if (f.color) color(*f.color);
        out.text(100, "AcDbFaceRecord");
        out.point(10, Vector3{});
        out.i16(70, f.flags.bits | 128);
        out.i16(71, f.index1);
        out.i16(72, f.index2);
        if (f.index3 != 0) out.i16(73, f.index3);
        if (f.index4 != 0) out.i16(74, f.index4);
      }
      seqend(c, e->seqend_handle, h);
      return true;
    } else if (const auto* e = entity.get_if<PolygonMesh>()) {
      polyline_head(c, h, owner, "AcDbPolygonMesh", e->elevation, e->flags.bits | 16);
      out.i16(71, e->m_vertex_count);
      out.i16(72, e->n_vertex_count);
      if (e->m_smooth_density != 0) out.i16(73, e->m_smooth_density);
      if (e->n_smooth_density != 0) out.i16(74, e->n_smooth_density);
      if (e->smooth_type != SmoothSurfaceType::None) out.i16(75, static_cast<int>(e->smooth_type));
      normal(e->normal);
      xdata(c.extended_data);
      for (const PolygonMeshVertex& v : e->vertices) {
        vertex_head(c.layer, v.common.handle, h, "AcDbPolygonMeshVertex");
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
      out.integer(280, static_cast<int>(e->constraint));
    } else {
      return std::nullopt;
    }
    xdata(c.extended_data);
    return true;
  }

  // Dimensions, hatches, leaders, multilines, shapes, viewports, images and wipeouts.
  std::optional<bool> annotation_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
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
      out.i16(76, static_cast<std::int64_t>(e->vertices.size()));
      for (const Vector3& v : e->vertices) out.point(10, v);
      if (e->override_color.kind != ColorKind::ByLayer) out.i16(77, e->override_color.to_aci());
      if (e->annotation_handle != kNoHandle) out.handle(340, e->annotation_handle);
      out.point(210, e->normal);
      out.point(211, e->horizontal_direction);
      out.point(212, e->block_offset);
      out.point(213, e->annotation_offset);
    } else if (const auto* e = entity.get_if<MLine>()) {
      entity_head("MLINE", c, h, owner);
      out.text(100, "AcDbMline");
      out.text(2, e->style_name);
      if (e->style_handle) out.handle(340, *e->style_handle);
      out.real(40, e->scale_factor);
      out.i16(70, static_cast<int>(e->justification));
      out.i16(71, e->flags.bits);
      out.i16(72, static_cast<std::int64_t>(e->vertices.size()));
      out.i16(73, static_cast<std::int64_t>(e->style_element_count));
      out.point(10, e->start_point);
      out.point(210, e->normal);
      for (const MLineVertex& v : e->vertices) {
        out.point(11, v.position);
        out.point(12, v.direction);
        out.point(13, v.miter);
        for (const MLineSegment& seg : v.segments) {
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
      if (std::abs(e->normal.x) > kNear || std::abs(e->normal.y) > kNear || off_one(e->normal.z))
        out.point(210, e->normal);
    } else if (const auto* e = entity.get_if<Viewport>()) {
      entity_head("VIEWPORT", c, h, owner);
      viewport_body(*e);
    } else if (const auto* e = entity.get_if<RasterImage>()) {
      entity_head("IMAGE", c, h, owner);
      raster_body(*e, e->clip_boundary.clip_mode, e->clip_boundary.clip_type, e->clip_boundary.vertices);
    } else if (const auto* e = entity.get_if<Wipeout>()) {
      entity_head("WIPEOUT", c, h, owner);
      raster_body(*e, e->clip_mode, e->clip_type, e->clip_boundary_vertices);
      out.text(100, "AcDbWipeout");
    } else {
      return std::nullopt;
    }
    xdata(c.extended_data);
    return true;
  }

  // Lights, subdivision meshes, underlays, section symbols, view borders, OLE frames
  // and tolerances.
  std::optional<bool> placed_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
    if (const auto* e = entity.get_if<Light>()) {
      entity_head("LIGHT", c, h, owner);
      out.text(100, "AcDbLight");
      out.i32(90, e->class_version);
      out.text(1, e->name);
      out.i16(70, e->light_type);
      out.boolean(290, e->status);
      color(e->light_color.kind == ColorKind::ByLayer ? Color::from_aci(7) : e->light_color, 63);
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
    } else if (const auto* e = entity.get_if<Mesh>()) {
      entity_head("MESH", c, h, owner);
      out.text(100, "AcDbSubDMesh");
      out.i16(71, e->version);
      out.i16(72, e->blend_crease ? 1 : 0);
      out.i32(91, e->subdivision_level);
      out.i32(92, static_cast<std::int64_t>(e->vertices.size()));
      for (const Vector3& v : e->vertices) out.point(10, v);
      std::int64_t entries = 0;
      for (const MeshFace& f : e->faces) entries += 1 + static_cast<std::int64_t>(f.vertices.size());
      out.i32(93, entries);
      for (const MeshFace& f : e->faces) {
        out.i32(90, static_cast<std::int64_t>(f.vertices.size()));
        for (std::uint64_t v : f.vertices) out.i32(90, static_cast<std::int64_t>(v));
      }
      out.i32(94, static_cast<std::int64_t>(e->edges.size()));
      for (const MeshEdge& edge : e->edges) {
        out.i32(90, static_cast<std::int64_t>(edge.start));
        out.i32(90, static_cast<std::int64_t>(edge.end));
      }
      out.i32(95, static_cast<std::int64_t>(e->edges.size()));
      for (const MeshEdge& edge : e->edges) out.real(140, edge.crease.value_or(0.0));
      out.i32(90, 0);
    } else if (const auto* e = entity.get_if<Underlay>()) {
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
      out.i16(280, (e->flags.bits & 0x0F) | (e->clip_inverted ? 16 : 0));
      out.i16(281, e->contrast);
      out.i16(282, e->fade);
      for (const Vector2& v : e->clip_boundary_vertices) out.point2(11, v);
    } else if (const auto* e = entity.get_if<SectionSymbol>()) {
      entity_head("SECTIONLINE", c, h, owner);
      out.text(100, "AcDbViewSymbol");
      out.integer(70, e->view_symbol_version);
      out.handle(340, e->style_handle);
      out.real(40, e->symbol_scale);
      out.handle(330, e->view_rep_handle);
      out.integer(70, e->raw_view_symbol_70);
      out.text(100, "AcDbSectionSymbol");
      out.integer(70, e->version);
      out.integer(90, e->raw_point_count_90);
      out.integer(90, e->raw_flags_90);
      out.integer(90, e->raw_point_record_count);
      for (const SectionSymbolPoint& p : e->points) {
        out.point(10, p.point);
        out.real(40, p.bulge);
        out.text(1, p.label);
        out.point(11, p.label_offset);
        out.integer(280, p.raw_flag_280);
      }
    } else if (const auto* e = entity.get_if<ViewBorder>()) {
      entity_head("DRAWINGVIEW", c, h, owner);
      out.text(100, "AcDbViewBorder");
      out.integer(70, e->version);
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
      const std::vector<std::uint8_t> data = e->object_data();
      if (!data.empty()) {
        out.i32(90, static_cast<std::int64_t>(data.size()));
        out.bytes(310, data);
      }
      out.text(1, "OLE");
    } else if (const auto* e = entity.get_if<Tolerance>()) {
      entity_head("TOLERANCE", c, h, owner);
      out.text(100, "AcDbFcf");
      out.text(3, e->dimension_style_name.empty() ? std::string_view("Standard") : std::string_view(e->dimension_style_name));
      out.point(10, e->insertion_point);
      out.text(1, e->text);
      normal(e->normal);
      out.point(11, e->direction);
    } else {
      return std::nullopt;
    }
    xdata(c.extended_data);
    return true;
  }

  // Modeler bodies and surfaces, multileaders, tables, and the class-based, proxy and
  // unknown entities; none is left to a later family.
  std::optional<bool> body_or_class_entity(const Entity& entity, const EntityCommon& c, Handle h, Handle owner) {
    if (const auto* e = entity.get_if<Solid3D>()) {
      entity_head("3DSOLID", c, h, owner);
      modeler_body(*e, h);
      if (at_least(version, DwgVersion::AC1021)) {
        out.text(100, "AcDb3dSolid");
        out.handle(350, e->history_handle.value_or(kNoHandle));
      }
    } else if (const auto* e = entity.get_if<Boxed<Surface>>()) {
      entity_head(surface_class_name((*e)->kind), c, h, owner);
      surface(**e, h);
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
      unknown_as_proxy(*e, c, h, owner);
    } else if (const auto* e = entity.get_if<UnknownEntity>()) {
      // A bare head would be a record other readers cannot load.
      if (has_no_dxf_body(entity)) return false;
      entity_head(e->dxf_name, c, h, owner);
      if (e->raw_dxf_codes && e->dxf_name == "DIMENSION" && !has_subclass_markers(*e->raw_dxf_codes)) {
        r12_dimension(*e->raw_dxf_codes);
      } else if (e->raw_dxf_codes) {
        bool skip_entity_marker = true;
        for (const auto& [code, text] : *e->raw_dxf_codes) {
          // The head above already wrote the common subclass marker.
          if (skip_entity_marker && code == 100 && text == "AcDbEntity") {
            skip_entity_marker = false;
            continue;
          }
          out.raw(code, text);
        }
      }
    } else {
      return false;
    }
    xdata(c.extended_data);
    return true;
  }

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
  void chunked_text(std::string_view rest, std::int32_t piece, std::int32_t last = 1) {
    while (rest.size() > 250) {
      std::size_t cut = 250;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      if (cut == 0) cut = 250;
      out.text(piece, rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    out.text(last, rest);
  }

  // A table cell's typed value between its CELL_VALUE and ACVALUE_END markers (or,
  // before R2007, the type and value alone).
  void cell_value(const CellValue& v) {
    auto known = [](std::int32_t code) { return code > 0 && code <= 512 && (code & (code - 1)) == 0; };
    std::int32_t type = static_cast<std::int32_t>(v.value_type);
    if (type == 0 && v.raw_type_code != 0 && !known(v.raw_type_code)) type = v.raw_type_code;
    const bool r2007 = at_least(version, DwgVersion::AC1021);
    if (!r2007) type &= ~512;
    if (r2007) out.integer(93, v.flags);
    out.integer(90, type);
    if (!r2007 || (v.flags & 1) == 0) {
      switch (type) {
        case 0: case 1: {
          const double n = v.numeric_value;
          std::int64_t i = 0;
          if (n == n) i = n >= 2147483647.0 ? 2147483647 : n <= -2147483648.0 ? -2147483648LL : static_cast<std::int64_t>(n);
          out.integer(91, i);
          break;
        }
        case 2: out.real(140, v.numeric_value); break;
        case 4: case 512: out.text(1, v.text); break;
        case 8:
          out.integer(92, static_cast<std::int64_t>(v.binary_value.size()));
          for (std::size_t at = 0; at < v.binary_value.size(); at += 127) {
            const std::size_t n = std::min<std::size_t>(127, v.binary_value.size() - at);
            out.bytes(310, std::vector<std::uint8_t>(v.binary_value.begin() + static_cast<std::ptrdiff_t>(at),
                                                     v.binary_value.begin() + static_cast<std::ptrdiff_t>(at + n)));
          }
          break;
        case 16:
          out.integer(92, v.data_size != 0 ? v.data_size : 16);
          out.real(11, v.point_value.x);
          out.real(21, v.point_value.y);
          break;
        case 32:
          out.integer(92, v.data_size != 0 ? v.data_size : 24);
          out.point(11, v.point_value);
          break;
        case 64: out.handle(330, v.handle_value.value_or(kNoHandle)); break;
        default: break;
      }
    }
    if (!r2007) return;
    std::int32_t unit = static_cast<std::int32_t>(v.unit_type);
    if (unit == 0 && v.raw_unit_type_code != 0 && !(known(v.raw_unit_type_code) && v.raw_unit_type_code <= 32)) {
      unit = v.raw_unit_type_code;
    }
    out.integer(94, unit);
    out.text(300, v.format);
    if (unit != 12) out.text(302, v.formatted_value);
  }

  void table_cell_style(const CellStyle& s) {
    const std::int32_t f = s.override_flags;
    auto all = [&](std::int32_t bit) { return f == 0 || (f & bit) != 0; };
    auto border = [&](const CellBorder& b, std::int32_t color_code, std::int32_t color_bit, std::int32_t lw_code,
                      std::int32_t lw_bit) {
      if (all(color_bit)) out.integer(color_code, b.color.to_aci());
      if (all(lw_bit)) {
        out.integer(lw_code, line_weight_value(b.line_weight));
        flag(lw_code + 10, !b.invisible);
      }
    };
    if (f == 0) {
      if (!s.text_style_name.empty()) out.text(7, s.text_style_name);
      out.real(140, s.text_height);
      out.integer(170, s.alignment);
      out.integer(64, s.content_color.to_aci());
      out.integer(63, s.background_color.to_aci());
      flag(283, !s.fill_enabled);
    } else {
      if (f & 1) out.integer(170, s.alignment);
      if (f & 2) flag(283, !s.fill_enabled);
      if (f & 4) out.integer(63, s.background_color.to_aci());
      if (f & 8) out.integer(64, s.content_color.to_aci());
      if ((f & 16) && !s.text_style_name.empty()) out.text(7, s.text_style_name);
      if (f & 32) out.real(140, s.text_height);
    }
    border(s.top_border, 69, 64, 279, 1024);
    border(s.right_border, 65, 128, 275, 2048);
    border(s.bottom_border, 66, 256, 276, 4096);
    border(s.left_border, 68, 512, 278, 8192);
  }

  void table_cell(const TableCell& cell, const CellRange* anchor, bool inside) {
    const bool r2007 = at_least(version, DwgVersion::AC1021);
    const bool block = cell.cell_type == TableCellType::Block;
    out.integer(171, static_cast<std::int64_t>(cell.cell_type));
    out.integer(172, cell.edge_flags);
    out.integer(173, anchor != nullptr ? 0 : inside ? 1 : cell.merged);
    out.integer(174, cell.auto_fit ? 1 : 0);
    out.integer(175, anchor != nullptr ? static_cast<std::int64_t>(anchor->right_col - anchor->left_col + 1) : cell.merge_width);
    out.integer(176, anchor != nullptr ? static_cast<std::int64_t>(anchor->bottom_row - anchor->top_row + 1) : cell.merge_height);
    if (r2007) {
      out.integer(91, cell.flag);
      out.integer(92, static_cast<std::int64_t>(cell.state.bits));
    } else {
      out.integer(177, cell.flag);
    }
    out.integer(178, cell.virtual_edge);
    out.real(145, cell.rotation);
    if (block) out.real(144, cell.block_scale);
    if (cell.contents.empty()) {
      if (cell.style) table_cell_style(*cell.style);
      return;
    }
    const CellContent& c = cell.contents.front();
    const bool value_block = c.content_type == CellContentType::Value && r2007;
    auto write_value = [&] {
      out.text(301, "CELL_VALUE");
      cell_value(c.value);
      out.text(304, "ACVALUE_END");
    };
    if (block) {
      if (c.block_handle) out.handle(340, *c.block_handle);
      if (value_block) write_value();
    } else if (c.field_handle) {
      out.handle(344, *c.field_handle);
      if (value_block) write_value();
    } else if (value_block) {
      write_value();
    } else {
      chunked_text(c.value.text.empty() ? c.value.formatted_value : c.value.text, 2);
    }
    if (!c.attributes.empty()) {
      out.integer(179, static_cast<std::int64_t>(c.attributes.size()));
      for (const TableAttribute& a : c.attributes) {
        out.handle(331, a.definition_handle);
        out.text(300, a.value);
      }
    }
    if (cell.style) table_cell_style(*cell.style);
  }

  // The merged ranges that decide each cell's 173/175/176: the stored ones that fit the
  // grid, then those the cells' own spans give.
  static std::vector<CellRange> table_merged_ranges(const Table& t) {
    std::vector<CellRange> out;
    const std::uint64_t rows = t.rows.size(), cols = t.columns.size();
    if (rows == 0 || cols == 0) return out;
    auto add = [&](CellRange r) {
      r.bottom_row = std::min(r.bottom_row, rows - 1);
      r.right_col = std::min(r.right_col, cols - 1);
      if (r.bottom_row == r.top_row && r.right_col == r.left_col) return;
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    };
    for (const CellRange& r : t.merged_ranges) {
      if (r.top_row < rows && r.left_col < cols && r.bottom_row >= r.top_row && r.right_col >= r.left_col) add(r);
    }
    for (std::uint64_t r = 0; r < rows; ++r) {
      for (std::uint64_t c = 0; c < t.rows[r].cells.size(); ++c) {
        const TableCell& cell = t.rows[r].cells[c];
        if (cell.merge_height < 2 && cell.merge_width < 2) continue;
        const std::uint64_t h = static_cast<std::uint64_t>(std::max(cell.merge_height, 1));
        const std::uint64_t w = static_cast<std::uint64_t>(std::max(cell.merge_width, 1));
        add(CellRange{r, c, r + h - 1, c + w - 1});
      }
    }
    return out;
  }

  void acad_table(const Table& e) {
    out.text(100, "AcDbBlockReference");
    if (!e.block_name.empty()) {
      out.text(2, e.block_name);
    } else if (e.block_record_handle) {
      if (const std::string* name = name_of(doc.block_records, *e.block_record_handle)) out.text(2, *name);
    }
    out.point(10, e.insertion_point);
    out.point(210, e.normal);
    out.text(100, "AcDbTable");
    if (e.table_style_handle) out.handle(342, *e.table_style_handle);
    if (e.block_record_handle) out.handle(343, *e.block_record_handle);
    out.integer(280, e.data_version & 0xFF);
    out.point(11, e.horizontal_direction);
    out.integer(90, e.value_flags);
    out.integer(91, static_cast<std::int64_t>(e.rows.size()));
    out.integer(92, static_cast<std::int64_t>(e.columns.size()));
    const std::int32_t flags = e.legacy_style_override ? e.legacy_style_override->flags : e.override_flag;
    const std::int32_t colors = e.legacy_border_colors ? e.legacy_border_colors->flags : e.override_border_color;
    const std::int32_t weights = e.legacy_border_line_weights ? e.legacy_border_line_weights->flags : e.override_border_line_weight;
    const std::int32_t visible = e.legacy_border_visibility ? e.legacy_border_visibility->flags : e.override_border_visibility;
    out.integer(93, flags);
    out.integer(94, colors);
    out.integer(95, weights);
    out.integer(96, visible);
    table_legacy_overrides(e, flags, colors, weights, visible);
    for (const TableRow& r : e.rows) out.real(141, r.height);
    for (const TableColumn& c : e.columns) out.real(142, c.width);
    const std::vector<CellRange> ranges = table_merged_ranges(e);
    for (std::uint64_t r = 0; r < e.rows.size(); ++r) {
      for (std::uint64_t c = 0; c < e.rows[r].cells.size(); ++c) {
        const CellRange* found = nullptr;
        for (const CellRange& m : ranges) {
          if (m.top_row <= r && r <= m.bottom_row && m.left_col <= c && c <= m.right_col) {
            found = &m;
            break;
          }
        }
        const bool top_left = found != nullptr && found->top_row == r && found->left_col == c;
        table_cell(e.rows[r].cells[c], top_left ? found : nullptr, found != nullptr);
      }
    }
  }

  void table_legacy_overrides(const Table& e, std::int32_t flags, std::int32_t colors, std::int32_t weights,
                              std::int32_t visible) {
    const LegacyTableStyleOverride* o = e.legacy_style_override ? &*e.legacy_style_override : nullptr;
    auto bit = [&](int b) { return (flags >> b & 1) != 0; };
    if (bit(0)) flag(280, o && o->title_suppressed.value_or(false));
    if (bit(1)) flag(281, o && o->header_suppressed.value_or(false));
    if (bit(2)) out.integer(70, o ? o->flow_direction.value_or(0) : 0);
    if (bit(3)) out.real(40, o ? o->horizontal_cell_margin.value_or(0.0) : 0.0);
    if (bit(4)) out.real(41, o ? o->vertical_cell_margin.value_or(0.0) : 0.0);
    std::size_t at = 0;
    for (int b = 5; b < 8; ++b) {
      if (bit(b)) out.integer(64, o && at < o->row_colors.size() ? o->row_colors[at++].to_aci() : 0);
    }
    at = 0;
    for (int b = 8; b < 11; ++b) {
      if (bit(b)) flag(283, o && at < o->row_fill_none.size() ? static_cast<bool>(o->row_fill_none[at++]) : false);
    }
    at = 0;
    for (int b = 11; b < 14; ++b) {
      if (bit(b)) out.integer(63, o && at < o->row_fill_colors.size() ? o->row_fill_colors[at++].to_aci() : 0);
    }
    at = 0;
    for (int b = 14; b < 17; ++b) {
      if (bit(b)) out.integer(170, o && at < o->row_alignments.size() ? o->row_alignments[at++] : 0);
    }
    at = 0;
    std::size_t by_handle = 0;
    for (int b = 17; b < 20; ++b) {
      if (!bit(b)) continue;
      if (o && at < o->text_style_names.size()) {
        out.text(7, o->text_style_names[at++]);
        continue;
      }
      const std::string* name = nullptr;
      if (o && by_handle < o->text_style_handles.size()) name = name_of(doc.text_styles, o->text_style_handles[by_handle++]);
      out.text(7, name != nullptr ? *name : std::string("Standard"));
    }
    at = 0;
    for (int b = 20; b < 23; ++b) {
      if (bit(b)) out.real(140, o && at < o->row_heights.size() ? o->row_heights[at++] : 0.0);
    }
    const std::vector<std::int32_t> none;
    const auto& cv = e.legacy_border_colors ? e.legacy_border_colors->values : none;
    const auto& wv = e.legacy_border_line_weights ? e.legacy_border_line_weights->values : none;
    const auto& vv = e.legacy_border_visibility ? e.legacy_border_visibility->values : none;
    static constexpr std::int32_t kColorCodes[6] = {64, 65, 66, 63, 68, 69};
    std::size_t ci = 0, wi = 0, vi = 0;
    for (int h = 0; h < 18; ++h) {
      if (colors >> h & 1) out.integer(kColorCodes[h % 6], ci < cv.size() ? cv[ci++] : 0);
    }
    for (int h = 0; h < 18; ++h) {
      if (weights >> h & 1) out.integer(274 + h % 6, wi < wv.size() ? wv[wi++] : -1);
    }
    for (int h = 0; h < 18; ++h) {
      if (visible >> h & 1) flag(284 + h % 6, vi < vv.size() ? vv[vi++] != 0 : true);
    }
  }

  void multileader(const MultiLeader& e) {
    const bool r2010 = at_least(version, DwgVersion::AC1024);
    auto code16 = [](auto v) { return static_cast<std::int64_t>(v); };
    out.text(100, "AcDbMLeader");
    out.i16(270, e.dwg_version);
    write_mleader_context_block(out, version, e.context);
    if (e.style_handle) out.handle(340, *e.style_handle);
    out.i32(90, e.property_override_flags.bits);
    out.i16(170, code16(e.path_type));
    out.i32(91, color_word(e.line_color));
    if (e.line_type_handle) out.handle(341, *e.line_type_handle);
    out.i16(171, line_weight_value(e.line_weight));
    out.boolean(290, e.enable_landing);
    out.boolean(291, e.enable_dogleg);
    out.real(41, e.dogleg_length);
    if (e.arrowhead_handle) out.handle(342, *e.arrowhead_handle);
    out.real(42, e.arrowhead_size);
    out.i16(172, code16(e.content_type));
    if (e.text_style_handle) out.handle(343, *e.text_style_handle);
    out.i16(173, code16(e.text_left_attachment));
    out.i32(95, code16(e.text_right_attachment));
    out.i16(174, code16(e.text_angle_type));
    out.i16(175, code16(e.text_alignment));
    out.i32(92, color_word(e.text_color));
    out.boolean(292, e.text_frame);
    out.real(44, e.text_height);
    if (e.block_content_handle) out.handle(344, *e.block_content_handle);
    out.i32(93, color_word(e.block_content_color));
    out.point(10, e.block_scale);
    out.real(43, e.block_rotation);
    out.i16(176, code16(e.block_connection_type));
    out.boolean(293, e.enable_annotation_scale);
    for (const MultiLeaderArrowheadOverride& a : e.arrowhead_overrides) {
      out.i32(94, a.index);
      out.handle(345, a.arrowhead_handle.value_or(kNoHandle));
    }
    for (const BlockAttribute& a : e.block_attributes) {
      out.handle(330, a.attribute_definition_handle.value_or(kNoHandle));
      out.i16(177, a.index);
      out.real(44, a.width);
      out.text(302, a.text);
    }
    out.boolean(294, e.text_direction_negative);
    out.i16(178, e.text_align_in_ipe);
    out.i16(179, code16(e.text_attachment_point));
    out.real(45, e.scale_factor);
    if (r2010) {
      out.i16(271, code16(e.text_attachment_direction));
      out.i16(272, code16(e.text_bottom_attachment));
      out.i16(273, code16(e.text_top_attachment));
    }
    if (at_least(version, DwgVersion::AC1027)) out.boolean(295, e.extend_leader_to_text);
  }

  // A proxy entity; a registered class's record goes out as the class data of one.
  // The entity's own drawing stays in its common data; the proxy's drawing follows
  // the class numbers, its size always given.
  void proxy_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner) {
    ProxyEntityData d;
    ProxyDataBlock b;
    b.proxy_class = 498;
    if (const auto* p = std::get_if<ProxyEntityData>(&x.data)) {
      d = *p;
      b = proxy_data_block(498, d);
      b.graphics = proxy_payload_bytes(d.graphics);
    } else {
      const auto& r = std::get<RegisteredClassEntityData>(x.data);
      b.application_class = 499;
      d.payload = registered_class::encode_payload(r.dxf_name, r.cpp_class_name, r.properties, r.payload);
      d.object_ids = r.object_ids;
      b.graphics.emplace();
    }
    proxy_record(d, b, c, h, owner);
  }

  // An entity of a class no reader knows goes out as the proxy its DWG record holds:
  // its drawing moves from the common data into the proxy's block.
  void unknown_as_proxy(const UnknownEntity& e, const EntityCommon& c, Handle h, Handle owner) {
    const ProxyEntityData& d = *e.proxy_form;
    ProxyDataBlock b = proxy_data_block(498, d);
    b.graphics = c.graphic_data.value_or(std::vector<std::uint8_t>{});
    EntityCommon bare = c;
    bare.graphic_data.reset();
    proxy_record(d, b, bare, h, owner);
  }

  void proxy_record(const ProxyEntityData& d, ProxyDataBlock& b, const EntityCommon& c, Handle h, Handle owner) {
    b.data = &d.payload;
    b.text = &d.text_payload;
    b.references = &d.object_ids;
    entity_head("ACAD_PROXY_ENTITY", c, h, owner);
    out.text(100, "AcDbProxyEntity");
    write_proxy_data(out, version, b);
  }

  template <typename Placed>
  void raster_body(const Placed& e, ClipMode mode, ClipType type, const std::vector<Vector2>& clip) {
    out.text(100, "AcDbRasterImage");
    out.i32(90, e.class_version);
    out.point(10, e.insertion_point);
    out.point(11, e.u_vector);
    out.point(12, e.v_vector);
    out.point2(13, e.size);
    if (e.definition_handle) out.handle(340, *e.definition_handle);
    out.i16(70, e.flags.bits);
    out.i16(280, e.clipping_enabled ? 1 : 0);
    out.i16(281, e.brightness);
    out.i16(282, e.contrast);
    out.i16(283, e.fade);
    if (e.definition_reactor_handle) out.handle(360, *e.definition_reactor_handle);
    out.i16(71, static_cast<int>(type));
    // DXF lists a polygon closed, its first vertex again at the end; a DWG record
    // holds it open.
    const bool close = type == ClipType::Polygonal && clip.size() >= 3 && clip.front() != clip.back();
    out.i32(91, static_cast<std::int64_t>(clip.size() + (close ? 1 : 0)));
    for (const Vector2& p : clip) out.point2(14, p);
    if (close) out.point2(14, clip.front());
    if (at_least(version, DwgVersion::AC1024)) out.boolean(290, mode == ClipMode::Inside);
  }

  void viewport_body(const Viewport& e) {
    out.text(100, "AcDbViewport");
    out.point(10, e.center);
    out.real(40, e.width);
    out.real(41, e.height);
    // -1 for a viewport off the screen; else a stacking order as read from DXF, or an
    // active viewport's number, 0 for one that is off (a DWG read keeps status 0).
    out.i16(68, e.off_screen                       ? -1
                : e.dxf_status && *e.dxf_status > 0 ? *e.dxf_status
                : e.status.is_on                    ? e.id
                                                    : 0);
    out.i16(69, e.id);
    // Before R2000 the view lives in the viewport's ACAD extended data.
    if (!at_least(version, DwgVersion::AC1015)) return;
    out.point2(12, Vector2{e.view_center.x, e.view_center.y});
    out.point2(13, Vector2{e.snap_base.x, e.snap_base.y});
    out.point2(14, Vector2{e.snap_spacing.x, e.snap_spacing.y});
    out.point2(15, Vector2{e.grid_spacing.x, e.grid_spacing.y});
    out.point(16, e.view_direction);
    out.point(17, e.view_target);
    out.real(42, e.lens_length);
    out.real(43, e.front_clip_z);
    out.real(44, e.back_clip_z);
    out.real(45, e.view_height);
    out.real(50, e.snap_angle * kToDegrees);
    out.real(51, e.twist_angle * kToDegrees);
    out.i16(72, e.circle_sides);
    for (Handle layer : e.frozen_layers) out.handle(331, layer);
    const ViewportStatusFlags& f = e.status;
    std::uint32_t bits = 32768;
    const bool flags[] = {f.perspective, f.front_clipping, f.back_clipping, f.ucs_follow, f.front_clip_not_at_eye,
                          f.ucs_icon_visible || e.ucs_icon_visible, f.ucs_icon_at_origin, f.fast_zoom, f.snap_on,
                          f.grid_on, f.isometric_snap, f.hide_plot, f.iso_pair_top, f.iso_pair_right, f.locked};
    for (std::size_t i = 0; i < std::size(flags); ++i) {
      if (flags[i]) bits |= 1u << i;
    }
    if (f.non_rectangular_clipping) bits |= 65536;
    if (f.off) bits |= 131072;
    if (e.grid_flags.beyond_limits) bits |= 262144;
    if (e.grid_flags.adaptive) bits |= 524288;
    if (e.grid_flags.subdivision) bits |= 1048576;
    if (e.grid_flags.follow_dynamic) bits |= 2097152;
    out.i32(90, static_cast<std::int32_t>(bits));
    if (e.clip_boundary_handle != kNoHandle) out.handle(340, e.clip_boundary_handle);
    out.text(1, e.style_sheet);
    out.i16(281, static_cast<int>(e.render_mode));
    out.i16(71, e.ucs_per_viewport ? 1 : 0);
    out.i16(74, e.ucs_at_origin ? 1 : 0);
    out.point(110, e.ucs_origin);
    out.point(111, e.ucs_x_axis);
    out.point(112, e.ucs_y_axis);
    if (e.ucs_handle != kNoHandle) out.handle(345, e.ucs_handle);
    if (e.base_ucs_handle != kNoHandle) out.handle(346, e.base_ucs_handle);
    out.i16(79, e.ucs_ortho_type);
    out.real(146, e.elevation);
    if (!at_least(version, DwgVersion::AC1018)) return;
    out.i16(170, e.shade_plot_mode);
    out.i16(61, e.grid_major);
    if (e.background_handle != kNoHandle) out.handle(332, e.background_handle);
    if (e.shade_plot_handle != kNoHandle) out.handle(333, e.shade_plot_handle);
    if (!at_least(version, DwgVersion::AC1021)) return;
    if (e.visual_style_handle != kNoHandle) out.handle(348, e.visual_style_handle);
    out.boolean(292, e.default_lighting);
    out.i16(282, e.default_lighting_type);
    out.real(141, e.brightness);
    out.real(142, e.contrast);
    if (e.ambient_color.kind != ColorKind::ByLayer) color(e.ambient_color, 63);
    if (e.sun_handle != kNoHandle) out.handle(361, e.sun_handle);
  }

  // The ACIS text goes out line by line, a line longer than a pair holds carried on
  // in 3 pairs. From R2013 the record keeps the identifier only and the body goes to
  // the ACDSDATA section under the entity's handle.
  void modeler_body(const ModelerBody& e, Handle h) {
    out.text(100, "AcDbModelerGeometry");
    if (at_least(version, DwgVersion::AC1027)) {
      out.boolean(290, e.acis_data.revision.has_guid);
      out.text(2, e.uid.empty() ? std::string_view("{00000000-0000-0000-0000-000000000000}") : std::string_view(e.uid));
      collect_modeler_data(e.acis_data, h);
      return;
    }
    out.i16(70, 1);  // the text lines below are encoded, as format 1 has them
    sat_lines(e.acis_data);
  }

  // The SAB form of a body for the ACDSDATA section: binary data as it stands, text
  // data parsed and written as SAB; nothing when there is no body or the text does
  // not parse.
  void collect_modeler_data(const AcisData& data, Handle h) {
    if (data.is_binary && !data.sab_data.empty()) {
      acds_records.emplace_back(h, data.sab_data);
      return;
    }
    if (data.sat_data.empty()) return;
    const auto parsed = acis::parser::parse_sat(data.sat_data);
    if (const auto* d = std::get_if<acis::AcisDocument>(&parsed)) acds_records.emplace_back(h, acis::sab::write_sab(*d));
  }

  void sat_lines(const AcisData& data) { write_acis_text_lines(out, data); }

  // The record name of an extended entity. Point clouds go by two names: the short
  // one when the drawing's classes define it, else the long one (which every new
  // document lists among its standard classes).
  std::string_view extended_name(const ExtendedEntity& x) const {
    const std::string_view name = x.dxf_name();
    if (x.kind() != ExtendedKind::PointCloud && x.kind() != ExtendedKind::PointCloudEx) return name;
    const std::string_view short_name = name.substr(4);  // without "ACDB"
    return doc.classes.contains(short_name) ? short_name : name;
  }

  // The extended kinds with a body of their own; false, with nothing written, for the
  // kinds this writer has no form for.
  bool extended_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner) {
    const ExtendedEntityData& data = x.data;
    if (const auto* f = std::get_if<FormatData>(&data); f != nullptr && f->raw_dxf_codes) {
      out.text(0, "Format");
      for (const auto& [code, text] : *f->raw_dxf_codes) out.raw(code, text);
      return true;
    }
    if (!extended_kind_written(x)) return false;
    entity_head(extended_name(x), c, h, owner);
    if (const auto* d = std::get_if<CameraData>(&data)) {
      out.text(100, "AcDbCamera");
      out.handle(340, d->view_handle);
    } else if (const auto* d = std::get_if<SectionObjectData>(&data)) {
      out.text(100, "AcDbSection");
      out.integer(90, d->state);
      out.integer(91, d->flags);
      out.text(1, d->name);
      out.point(10, d->vertical_direction);
      out.real(40, d->top_height);
      out.real(41, d->bottom_height);
      out.integer(70, d->indicator_alpha);
      out.integer(62, d->indicator_color.to_aci());
      out.integer(92, static_cast<std::int64_t>(d->vertices.size()));
      for (const Vector3& v : d->vertices) out.point(11, v);
      out.integer(93, static_cast<std::int64_t>(d->back_line_vertices.size()));
      for (const Vector3& v : d->back_line_vertices) out.point(12, v);
      out.handle(360, d->settings_handle);
    } else if (const auto* d = std::get_if<ArcAlignedTextData>(&data)) {
      out.text(100, "AcDbArcAlignedText");
      out.text(1, d->text);
      out.text(2, d->font_name);
      out.text(3, d->big_font_name);
      out.text(7, d->style_name);
      out.point(10, d->center);
      out.real(40, d->radius);
      out.real(41, d->x_scale);
      out.real(42, d->text_size);
      out.real(43, d->character_spacing);
      out.real(44, d->offset_from_arc);
      out.real(45, d->right_offset);
      out.real(46, d->left_offset);
      out.real(50, d->start_angle * kToDegrees);
      out.real(51, d->end_angle * kToDegrees);
      out.integer(70, d->reverse ? 1 : 0);
      out.integer(71, d->text_direction);
      out.integer(72, d->alignment);
      out.integer(73, d->text_position);
      out.integer(74, d->bold ? 1 : 0);
      out.integer(75, d->italic ? 1 : 0);
      out.integer(76, d->underlined ? 1 : 0);
      out.integer(77, d->character_set);
      out.integer(78, d->pitch_and_family);
      out.integer(79, d->is_shx ? 1 : 0);
      out.integer(90, d->text_color);
      out.point(210, d->normal);
      out.integer(280, d->wizard_flag ? 1 : 0);
      out.handle(330, d->arc_handle);
    } else if (const auto* d = std::get_if<RemoteTextData>(&data)) {
      out.text(100, "RText");
      out.point(10, d->position);
      out.point(210, d->normal);
      out.real(50, d->rotation);
      out.real(40, d->height);
      out.text(7, d->style_name);
      out.integer(70, d->flags);
      out.text(1, d->text);
    } else if (const auto* d = std::get_if<GeoPositionMarkerData>(&data)) {
      out.text(100, "AcDbGeoPositionMarker");
      out.i32(90, d->class_version);
      out.point(10, d->position);
      out.real(40, d->radius);
      out.text(1, d->notes);
      out.real(40, d->landing_gap);
      out.boolean(290, d->mtext_visible);
      out.i16(280, d->text_alignment);
      out.boolean(290, d->enable_frame_text);
      if (const std::optional<MText>& t = d->embedded_mtext) {
        out.text(100, "AcDbMTextObjectEmbedded");
        out.point(10, t->insertion_point);
        out.point(210, t->normal);
        out.real(40, t->height);
        out.real(41, t->rectangle_width);
        out.text(1, t->value);
        out.text(7, t->style);
      }
    } else if (const auto* d = std::get_if<PointCloudData>(&data)) {
      point_cloud(*d);
    } else if (const auto* d = std::get_if<PointCloudExData>(&data)) {
      point_cloud_ex(*d);
    } else if (const auto* d = std::get_if<DynamicBlockData>(&data)) {
      if (const auto* a = std::get_if<BlockAngularConstraintParameterEntity>(&d->payload)) {
        angular_constraint_entity(*a);
      } else if (const auto* kept = std::get_if<DynamicBlockNoData>(&d->payload); kept->raw_dxf_codes) {
        for (const auto& [code, text] : *kept->raw_dxf_codes) out.raw(code, text);
      } else {
        out.text(100, d->entity_subclass());
      }
    } else if (const auto* d = std::get_if<CoordinationModelData>(&data)) {
      out.text(100, "AcDbNavisworksModel");
      out.integer(70, d->flags);
      out.handle(340, d->definition_handle);
      for (double v : d->transform) out.real(40, v);
      out.real(40, d->unit_factor);
    } else if (const auto* d = std::get_if<LayoutPrintConfigData>(&data)) {
      out.text(100, "CAcLayoutPrintConfig");
      out.integer(93, d->flag);
    } else if (std::holds_alternative<FormatData>(data)) {
      out.text(100, "mcsDbObjectFormat");
    } else if (const auto* d = std::get_if<LegacyEntity>(&data)) {
      if (const auto* r = std::get_if<LegacyEndRepeat>(d)) {
        out.integer(70, r->columns);
        out.integer(71, r->rows);
        out.real(40, r->column_spacing);
        out.real(41, r->row_spacing);
      } else if (const auto* l = std::get_if<LegacyLoad>(d)) {
        out.text(1, l->filename);
      } else if (const auto* j = std::get_if<LegacyJump>(d)) {
        out.integer(90, j->address);
      }
    }
    return true;
  }

  // An attached point cloud of the older kind. Its clip boundaries have no DXF form.
  void point_cloud(const PointCloudData& d) {
    out.text(100, "AcDbPointCloud");
    out.integer(70, d.class_version);
    out.point(10, d.origin);
    out.text(1, d.saved_filename);
    for (const std::string& f : d.source_files) out.text(2, f);
    out.text(3, d.ucs_name);
    out.point(11, d.extents_min);
    out.point(12, d.extents_max);
    // Clouds of more points than 32 bits hold keep their count in text DXF; binary
    // DXF has only the 32-bit form, where the count is capped.
    if (d.point_count <= INT32_MAX) out.integer(92, static_cast<std::int64_t>(d.point_count));
    else if (out.binary()) out.i32(92, INT32_MAX);
    else out.raw(92, std::to_string(d.point_count));
    out.point(13, d.ucs_origin);
    out.point(210, d.ucs_x_direction);
    out.point(211, d.ucs_y_direction);
    out.point(212, d.ucs_z_direction);
    out.handle(330, d.definition_handle);
    out.handle(360, d.reactor_handle);
    out.boolean(290, d.show_intensity);
    out.integer(71, d.intensity_scheme);
    out.real(40, d.minimum_intensity);
    out.real(41, d.maximum_intensity);
    out.real(42, d.low_intensity_threshold);
    out.real(43, d.high_intensity_threshold);
  }

  // A point cloud of the newer kind: the name, the hidden scans and the colour schemes
  // share group 1 and are told apart by their order and the counts before the scans
  // and the regions; each crop boundary closes after its declared points.
  void point_cloud_ex(const PointCloudExData& d) {
    out.text(100, "AcDbPointCloudEx");
    out.integer(70, d.class_version);
    out.point(10, d.extents_min);
    out.point(11, d.extents_max);
    out.point(12, d.ucs_origin);
    out.point(210, d.ucs_x_direction);
    out.point(211, d.ucs_y_direction);
    out.point(212, d.ucs_z_direction);
    out.boolean(290, d.locked);
    out.handle(330, d.definition_handle);
    out.handle(360, d.reactor_handle);
    out.text(1, d.name);
    out.boolean(291, d.show_intensity);
    out.boolean(295, d.show_cropping);
    out.integer(93, static_cast<std::int64_t>(d.hidden_scans.size()));
    for (const std::string& scan : d.hidden_scans) out.text(1, scan);
    out.integer(93, static_cast<std::int64_t>(d.hidden_regions.size()));
    for (std::int32_t region : d.hidden_regions) out.integer(93, region);
    out.integer(71, d.stylization_type);
    out.text(1, d.intensity_color_scheme);
    out.text(1, d.current_color_scheme);
    out.text(1, d.classification_color_scheme);
    out.real(40, d.elevation_min);
    out.real(41, d.elevation_max);
    out.integer(90, d.intensity_min);
    out.integer(91, d.intensity_max);
    out.integer(71, d.intensity_out_of_range_behavior);
    out.integer(72, d.elevation_out_of_range_behavior);
    out.boolean(292, d.elevation_apply_to_fixed_range);
    out.boolean(293, d.intensity_as_gradient);
    out.boolean(294, d.elevation_as_gradient);
    out.integer(92, static_cast<std::int64_t>(d.croppings.size()));
    for (const PointCloudExCrop& crop : d.croppings) {
      out.integer(280, crop.crop_type);
      out.boolean(290, crop.inside);
      out.boolean(290, crop.inverted);
      out.point(13, crop.plane);
      out.point(213, crop.x_direction);
      out.point(213, crop.y_direction);
      out.integer(93, static_cast<std::int64_t>(crop.points.size()));
      for (const Vector3& v : crop.points) out.point(13, v);
    }
  }

  // The angular constraint parameter of a dynamic block, one subclass per nested
  // record. A long value goes out only under its own value code, where it reads back
  // as the value rather than the node id.
  void angular_constraint_entity(const BlockAngularConstraintParameterEntity& d) {
    const BlockTwoPointParameter& two = d.constraint.parameter;
    const BlockElement& element = two.parameter.element;
    const BlockEvalExpression& eval = element.eval;
    out.text(100, "AcDbEvalExpr");
    out.i32(90, eval.node_id);
    out.i32(98, eval.major);
    out.i32(99, eval.minor);
    out.integer(70, eval.value_code);
    if (const auto* v = std::get_if<double>(&eval.value)) {
      out.real(40, *v);
    } else if (const auto* v = std::get_if<BlockEvalPoint>(&eval.value)) {
      out.real(10, v->x);
      out.real(20, v->y);
    } else if (const auto* v = std::get_if<std::string>(&eval.value)) {
      out.text(1, *v);
    } else if (const auto* v = std::get_if<std::int32_t>(&eval.value); v != nullptr && eval.value_code == 90) {
      out.i32(90, *v);
    } else if (const auto* v = std::get_if<Handle>(&eval.value)) {
      out.handle(91, *v);
    }
    out.text(100, "AcDbBlockElement");
    out.text(300, element.name);
    out.i32(98, element.major);
    out.i32(99, element.minor);
    out.i32(1071, element.eed_1071);
    out.text(100, "AcDbBlockParameter");
    flag(280, two.parameter.show_properties);
    flag(281, two.parameter.chain_actions);
    out.text(100, "AcDbBlock2PtParameter");
    out.point(1010, two.definition_base_point);
    out.point(1011, two.definition_end_point);
    for (std::size_t i = 0; i < two.properties.size(); ++i) {
      for (const BlockConnection& c : two.properties[i].connections) {
        out.i32(92 + static_cast<std::int32_t>(i), c.code);
        out.text(301 + static_cast<std::int32_t>(i), c.name);
      }
    }
    for (std::int32_t state : two.property_states) out.i32(91, state);
    out.i16(177, two.parameter_base_location);
    out.text(100, "AcDbBlockConstraintParameter");
    out.handle(330, d.constraint.dependency);
    out.text(100, "AcDbBlockAngularConstraintParameterEntity");
    out.point(1011, d.center_point);
    out.point(1012, d.label_point);
    out.text(305, d.expression_name);
    out.text(306, d.expression_description);
    out.real(140, d.angle);
    flag(280, d.orientation_on_both_grips);
    out.text(307, d.value_set.description);
    out.i32(96, d.value_set.flags);
    out.real(128, d.value_set.minimum);
    out.real(129, d.value_set.maximum);
    out.real(130, d.value_set.increment);
    for (double v : d.value_set.values) out.real(131, v);
  }

  // A matrix of 16 values, written transposed under one code.
  void matrix(std::int32_t code, const Matrix16& m) {
    for (int k = 0; k < 16; ++k) out.real(code, m[static_cast<std::size_t>(4 * (k % 4) + k / 4)]);
  }

  // An entity a surface was made from: its type code under `code`, its size in bits
  // and its bytes, or a modeler body's text. Kinds this writer cannot encode are
  // written as an absent entity.
  void embedded_entity(std::int32_t code, const std::optional<EmbeddedEntity>& e, std::int32_t absent_code = 90) {
    if (e) {
      if (const auto* body = std::get_if<EmbeddedBody>(&*e)) {
        out.integer(code, body->type_code);
        out.integer(70, 1);
        sat_lines(body->acis_data);
        return;
      }
      if (const auto* u = std::get_if<EmbeddedUnknown>(&*e)) {
        out.integer(code, u->type_code);
        const std::uint64_t bits = u->bit_count != 0 && u->bit_count <= u->bytes.size() * 8 ? u->bit_count : u->bytes.size() * 8;
        out.integer(90, static_cast<std::int64_t>(bits));
        if (!u->bytes.empty()) out.bytes(310, u->bytes);
        return;
      }
      // A decoded curve: its bits as a DWG record of this version holds them, sized
      // in whole bytes as drawings size them.
      const io::dwg::EncodedEmbeddedEntity x = io::dwg::write_embedded_entity(*e, version);
      if (x.bit_count != 0) {
        out.integer(code, x.type_code);
        out.integer(90, static_cast<std::int64_t>(x.bytes.size() * 8));
        out.bytes(310, x.bytes);
        return;
      }
    }
    out.integer(code, 0);
    out.integer(absent_code, 0);
  }

  void sweep_options(const SurfaceSweepOptions& o) {
    out.real(42, o.draft_angle);
    out.real(43, o.draft_start_distance);
    out.real(44, o.draft_end_distance);
    out.real(45, o.twist_angle);
    out.real(48, o.scale_factor);
    out.real(49, o.align_angle);
    matrix(46, o.sweep_entity_transform);
    matrix(47, o.path_entity_transform);
    out.boolean(290, o.is_solid);
    out.integer(70, o.sweep_alignment_flags);
    out.integer(71, o.path_flags);
    out.boolean(292, o.align_start);
    out.boolean(293, o.bank);
    out.boolean(294, o.base_point_set);
    out.boolean(295, o.sweep_entity_transform_computed);
    out.boolean(296, o.path_entity_transform_computed);
    out.point(11, o.reference_vector);
  }

  void surface(const Surface& e, Handle h) {
    out.text(100, "AcDbModelerGeometry");
    if (at_least(version, DwgVersion::AC1027)) {
      out.boolean(290, false);
      out.text(2, "{00000000-0000-0000-0000-000000000000}");
      collect_modeler_data(e.acis_data, h);
    } else {
      out.integer(70, 1);  // the text lines below are encoded, as format 1 has them
      sat_lines(e.acis_data);
    }
    out.text(100, "AcDbSurface");
    out.integer(71, e.u_isolines);
    out.integer(72, e.v_isolines);
    if (const auto* d = std::get_if<ExtrudedSurfaceData>(&e.surface_data)) {
      out.text(100, "AcDbExtrudedSurface");
      embedded_entity(90, d->sweep_entity);
      out.point(10, d->sweep_vector);
      matrix(40, d->sweep_transform);
      sweep_options(d->options);
    } else if (const auto* d = std::get_if<LoftedSurfaceData>(&e.surface_data)) {
      out.text(100, "AcDbLoftedSurface");
      matrix(40, d->loft_transform);
      for (const auto& x : d->cross_section_entities) embedded_entity(90, x);
      for (const auto& x : d->guide_entities) embedded_entity(91, x);
      if (d->path_entity) embedded_entity(92, d->path_entity);
      out.integer(70, d->plane_normal_lofting_type);
      out.real(41, d->start_draft_angle);
      out.real(42, d->end_draft_angle);
      out.real(43, d->start_draft_magnitude);
      out.real(44, d->end_draft_magnitude);
      out.boolean(290, d->arc_length_parameterization);
      out.boolean(291, d->no_twist);
      out.boolean(292, d->align_direction);
      out.boolean(293, d->simple_surfaces);
      out.boolean(294, d->closed_surfaces);
      out.boolean(295, d->solid);
      out.boolean(296, d->ruled_surface);
      out.boolean(297, d->virtual_guide);
      // The curves the loft was made from, by handle: the cross sections, then the
      // path, then the guides (which only a path in front of them tells apart).
      if (d->path_curve || d->guide_curves.empty()) {
        for (Handle x : d->cross_sections) out.raw(310, handle_hex(x));
        if (d->path_curve) out.handle(350, *d->path_curve);
        for (Handle x : d->guide_curves) out.raw(310, handle_hex(x));
      }
    } else if (const auto* d = std::get_if<RevolvedSurfaceData>(&e.surface_data)) {
      out.text(100, "AcDbRevolvedSurface");
      if (d->revolve_entity) {
        embedded_entity(90, d->revolve_entity);
      } else {
        out.integer(90, d->class_version);
        out.integer(90, d->entity_id);
      }
      out.point(10, d->axis_point);
      out.point(11, d->axis_vector);
      out.real(40, d->revolve_angle);
      out.real(41, d->start_angle);
      matrix(42, d->entity_transform);
      out.real(43, d->draft_angle);
      out.real(44, d->draft_start_distance);
      out.real(45, d->draft_end_distance);
      out.real(46, d->twist_angle);
      out.boolean(290, d->solid);
      out.boolean(291, d->close_to_axis);
    } else if (const auto* d = std::get_if<SweptSurfaceData>(&e.surface_data)) {
      out.text(100, "AcDbSweptSurface");
      embedded_entity(90, d->sweep_entity);
      embedded_entity(91, d->path_entity);
      matrix(40, d->sweep_transform);
      matrix(41, d->path_transform);
      sweep_options(d->options);
    } else if (const auto* d = std::get_if<PlaneSurfaceData>(&e.surface_data)) {
      // The class version is the plane's only data: kept so that nothing read is lost.
      out.text(100, "AcDbPlaneSurface");
      out.integer(90, d->class_version);
    } else if (const auto* d = std::get_if<NurbSurfaceData>(&e.surface_data)) {
      out.text(100, "AcDbNurbSurface");
      out.integer(170, d->short_170);
      out.boolean(290, d->cv_hull_display);
      out.point(10, d->u_vector1);
      out.point(11, d->v_vector1);
      out.point(12, d->u_vector2);
      out.point(13, d->v_vector2);
    }
  }

  void spline_body(const Spline& e) {
    out.text(100, "AcDbSpline");
    if (!same_vector(e.normal, Vector3{})) out.point(210, e.normal);
    const SplineFlags& f = e.flags;
    const int flags = (e.dxf_flags & ~0x1F) | (f.closed ? 1 : 0) | (f.periodic ? 2 : 0) | (f.rational ? 4 : 0) |
                      (f.planar ? 8 : 0) | (f.linear ? 16 : 0) | ((e.dwg_flags1 & 1) != 0 ? 32 : 0);
    // A spline from a drawing that kept no knots gets the clamped uniform ones.
    std::int32_t degree = e.degree;
    const std::vector<double>* knots = &e.knots;
    std::vector<double> made;
    if (e.knots.empty() && !e.control_points.empty()) {
      std::tie(degree, made) = clamped_uniform_knots(e.degree, e.control_points.size());
      knots = &made;
    }
    out.i16(70, flags);
    out.i16(71, degree);
    out.i16(72, static_cast<std::int64_t>(knots->size()));
    out.i16(73, static_cast<std::int64_t>(e.control_points.size()));
    out.i16(74, static_cast<std::int64_t>(e.fit_points.size()));
    out.real(42, e.knot_tolerance);
    out.real(43, e.control_tolerance);
    out.real(44, e.fit_tolerance);
    if (!same_vector(e.begin_tangent, Vector3{})) out.point(12, e.begin_tangent);
    if (!same_vector(e.end_tangent, Vector3{})) out.point(13, e.end_tangent);
    for (double k : *knots) out.real(40, k);
    // A rational spline gives every control point a weight (1 where none was kept);
    // the weights of any other are written as they were given.
    for (double w : e.weights) out.real(41, w);
    if (f.rational)
      for (std::size_t i = e.weights.size(); i < e.control_points.size(); ++i) out.real(41, 1.0);
    for (const Vector3& p : e.control_points) out.point(10, p);
    for (const Vector3& p : e.fit_points) out.point(11, p);
  }

  void dimension(const Dimension& d, const EntityCommon& c, Handle h, Handle owner) {
    const DimensionBase& b = d.base();
    const std::size_t kind = d.kind.index();
    static constexpr int kType[] = {1, 0, 4, 3, 2, 5, 6, 5, 9};
    entity_head(kind == 7 ? "ARC_DIMENSION" : kind == 8 ? "LARGE_RADIAL_DIMENSION" : "DIMENSION", c, h, owner);
    out.text(100, "AcDbDimension");
    if (!b.block_name.empty()) out.text(2, b.block_name);
    // The radius dimension keeps its point 10 as the centre, apart from the base.
    const auto* radius = std::get_if<DimensionRadius>(&d.kind);
    out.point(10, radius != nullptr ? radius->angle_vertex : b.definition_point);
    out.point(11, b.text_middle_point);
    if (!same_vector(b.insertion_point, Vector3{}) && kind < 2) out.point(12, b.insertion_point);
    int type = kType[kind] | (b.text_user_positioned ? 128 : 0) | (b.block_name.empty() ? 0 : 32);
    const auto* ordinate = std::get_if<DimensionOrdinate>(&d.kind);
    if (ordinate != nullptr && ordinate->is_ordinate_type_x) type |= 64;
    out.i16(70, type);
    out.i16(71, static_cast<int>(b.attachment_point));
    out.i16(72, b.line_spacing_style);
    out.real(41, b.line_spacing_factor);
    // An ordinate's value follows from its points, whatever was stored.
    out.real(42, ordinate != nullptr ? ordinate->measurement() : b.actual_measurement);
    if (!b.text.empty()) out.text(1, b.text);
    if (b.text_rotation != 0) out.real(53, b.text_rotation * kToDegrees);
    if (b.horizontal_direction != 0) out.real(51, b.horizontal_direction * kToDegrees);
    normal(b.normal);
    out.text(3, b.style_name);
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, DimensionLinear>) {
            out.text(100, "AcDbAlignedDimension");
            out.point(13, k.first_point);
            out.point(14, k.second_point);
            if (k.rotation != 0) out.real(50, k.rotation * kToDegrees);
            if (k.ext_line_rotation != 0) out.real(52, k.ext_line_rotation * kToDegrees);
            out.text(100, "AcDbRotatedDimension");
          } else if constexpr (std::is_same_v<K, DimensionAligned>) {
            out.text(100, "AcDbAlignedDimension");
            out.point(13, k.first_point);
            out.point(14, k.second_point);
            if (k.ext_line_rotation != 0) out.real(52, k.ext_line_rotation * kToDegrees);
          } else if constexpr (std::is_same_v<K, DimensionAngular2Ln>) {
            out.text(100, "AcDb2LineAngularDimension");
            out.point(13, k.first_point);
            out.point(14, k.second_point);
            out.point(15, k.angle_vertex);
            out.point(16, k.dimension_arc);
          } else if constexpr (std::is_same_v<K, DimensionAngular3Pt>) {
            out.text(100, "AcDb3PointAngularDimension");
            out.point(13, k.first_point);
            out.point(14, k.second_point);
            out.point(15, k.angle_vertex);
          } else if constexpr (std::is_same_v<K, DimensionDiameter>) {
            out.text(100, "AcDbDiametricDimension");
            out.point(15, k.angle_vertex);
            out.real(40, k.leader_length);
          } else if constexpr (std::is_same_v<K, DimensionRadius>) {
            out.text(100, "AcDbRadialDimension");
            out.point(15, k.definition_point);
            out.real(40, k.leader_length);
          } else if constexpr (std::is_same_v<K, DimensionOrdinate>) {
            out.text(100, "AcDbOrdinateDimension");
            out.point(13, k.feature_location);
            out.point(14, k.leader_endpoint);
          } else if constexpr (std::is_same_v<K, DimensionArc>) {
            out.text(100, "AcDbArcDimension");
            out.point(13, k.first_extension_point);
            out.point(14, k.second_extension_point);
            out.point(15, k.center_point);
            out.real(40, k.arc_start_parameter);
            out.real(41, k.arc_end_parameter);
            out.i16(70, k.is_partial ? 1 : 0);
            out.i16(71, k.has_leader ? 1 : 0);
            out.point(16, k.first_leader_point);
            out.point(17, k.second_leader_point);
          } else {
            out.text(100, "AcDbRadialDimensionLarge");
            out.point(13, k.jog_point);
            out.point(14, k.override_center);
            out.point(15, k.chord_point);
            out.real(40, k.jog_angle);
          }
        },
        d.kind);
  }

  void boundary_path(const BoundaryPath& path) {
    out.i32(92, static_cast<std::int64_t>(path.flags.bits));
    const PolylineEdge* poly = nullptr;
    if ((path.flags.bits & 2) != 0 && path.edges.size() == 1) poly = std::get_if<PolylineEdge>(&path.edges.front());
    if (poly != nullptr) {
      write_hatch_edge(out, version, path.edges.front());
    } else {
      std::int64_t count = 0;
      for (const BoundaryEdge& edge : path.edges) count += std::holds_alternative<PolylineEdge>(edge) ? 0 : 1;
      out.i32(93, count);
      // A polyline among other edges has no form of its own in the file.
      for (const BoundaryEdge& edge : path.edges)
        if (!std::holds_alternative<PolylineEdge>(edge)) write_hatch_edge(out, version, edge);
    }
    std::vector<Handle> boundary;
    for (Handle bh : path.boundary_handles)
      if (!left_out(bh)) boundary.push_back(bh);
    out.i32(97, static_cast<std::int64_t>(boundary.size()));
    for (Handle bh : boundary) out.handle(330, bh);
  }

  void hatch_body(const Hatch& e) {
    out.text(100, e.is_mpolygon ? "AcDbMPolygon" : "AcDbHatch");
    out.point(10, Vector3{0, 0, e.elevation});
    out.point(210, e.normal);
    out.text(2, e.pattern.name);
    if (e.is_mpolygon && e.mpolygon_hatch_color.kind != ColorKind::ByLayer) out.i16(62, e.mpolygon_hatch_color.to_aci());
    out.i16(70, e.is_solid ? 1 : 0);
    out.i16(71, e.is_associative ? 1 : 0);
    out.i32(91, static_cast<std::int64_t>(e.paths.size()));
    for (const BoundaryPath& path : e.paths) boundary_path(path);
    out.i16(75, static_cast<int>(e.style));
    out.i16(76, static_cast<int>(e.pattern_type));
    if (!e.is_solid || !e.pattern.lines.empty()) {
      out.real(52, e.pattern_angle * kToDegrees);
      out.real(41, e.pattern_scale);
      out.i16(77, e.is_double ? 1 : 0);
      out.i16(78, static_cast<std::int64_t>(e.pattern.lines.size()));
      for (const HatchPatternLine& line : e.pattern.lines) {
        out.real(53, line.angle * kToDegrees);
        out.real(43, line.base_point.x);
        out.real(44, line.base_point.y);
        out.real(45, line.offset.x);
        out.real(46, line.offset.y);
        out.i16(79, static_cast<std::int64_t>(line.dash_lengths.size()));
        for (double d : line.dash_lengths) out.real(49, d);
      }
    }
    if (e.pixel_size != 0) out.real(47, e.pixel_size);
    if (e.is_mpolygon) out.point2(11, e.mpolygon_x_direction);
    out.i32(98, static_cast<std::int64_t>(e.seed_points.size()));
    for (const Vector2& p : e.seed_points) out.point2(10, p);
    const HatchGradientPattern& g = e.gradient_color;
    // A gradient carries its groups, and so does a solid fill (450 = 0) that
    // was given them: it keeps the gradient it had.
    if ((g.enabled || g.present) && at_least(version, DwgVersion::AC1018)) {
      out.i32(450, g.enabled ? 1 : 0);
      out.i32(451, g.reserved);
      out.i32(452, g.is_single_color ? 1 : 0);
      out.i32(453, static_cast<std::int64_t>(g.colors.size()));
      for (const GradientColorEntry& entry : g.colors) {
        out.real(463, entry.value);
        color(entry.color, 63);
      }
      out.real(460, g.angle);
      out.real(461, g.shift);
      out.real(462, g.color_tint);
      out.text(470, g.name);
    }
  }

  static bool has_subclass_markers(const std::vector<DxfCodePair>& pairs) {
    for (const auto& [code, text] : pairs) {
      if (code == 100 && text != "AcDbEntity") return true;
    }
    return false;
  }

  // A dimension read from R12 has no subclass markers; later versions need them,
  // the common part first and then the part of its type (code 70, low three bits).
  void r12_dimension(const std::vector<DxfCodePair>& pairs) {
    int type = 0;
    for (const auto& [code, text] : pairs) {
      if (code == 70) type = static_cast<int>(parse_decimal(str_trim(text), 16).value_or(0)) & 7;
    }
    static constexpr const char* kSubclass[] = {"AcDbAlignedDimension", "AcDbAlignedDimension",
                                                "AcDb2LineAngularDimension", "AcDbDiametricDimension",
                                                "AcDbRadialDimension", "AcDb3PointAngularDimension",
                                                "AcDbOrdinateDimension", "AcDbAlignedDimension"};
    auto own = [&](int code) {
      switch (type) {
        case 0: case 1: return code == 13 || code == 23 || code == 33 || code == 14 || code == 24 || code == 34 ||
                               code == 50 || code == 52;
        case 2: case 5: return (code >= 13 && code <= 16) || (code >= 23 && code <= 26) || (code >= 33 && code <= 36);
        case 3: case 4: return code == 15 || code == 25 || code == 35 || code == 40;
        default: return code == 13 || code == 23 || code == 33 || code == 14 || code == 24 || code == 34;
      }
    };
    out.text(100, "AcDbDimension");
    for (const auto& [code, text] : pairs) {
      if (!own(code) && !(code == 100 && text == "AcDbEntity")) out.raw(code, text);
    }
    out.text(100, kSubclass[type]);
    for (const auto& [code, text] : pairs) {
      if (own(code) && !(type == 0 && (code == 50 || code == 52))) out.raw(code, text);
    }
    if (type == 0) {
      out.text(100, "AcDbRotatedDimension");
      for (const auto& [code, text] : pairs) {
        if (code == 50 || code == 52) out.raw(code, text);
      }
    }
  }

  void mtext_body(const MText& e) {
    out.text(100, "AcDbMText");
    out.point(10, e.insertion_point);
    out.real(40, e.height);
    out.real(41, e.rectangle_width);
    if (e.rectangle_height) out.real(46, *e.rectangle_height);
    out.i16(71, static_cast<int>(e.attachment_point));
    out.i16(72, static_cast<int>(e.drawing_direction));
    // Text of more than 250 bytes goes out in pieces of code 3 and a last code 1,
    // never cut inside a UTF-8 sequence.
    std::string_view rest = e.value;
    while (rest.size() > 250) {
      std::size_t cut = 250;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      out.text(3, rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    out.text(1, rest);
    out.text(7, e.style);
    normal(e.normal);
    if (e.dwg_x_direction) {
      out.point(11, *e.dwg_x_direction);
    } else if (e.rotation != 0) {
      out.real(50, e.rotation * kToDegrees);
    }
    if (e.extents_width != 0) out.real(42, e.extents_width);
    if (e.extents_height != 0) out.real(43, e.extents_height);
    out.i16(73, static_cast<int>(e.line_spacing_style));
    out.real(44, e.line_spacing_factor);
    if (at_least(version, DwgVersion::AC1018)) {
      if (e.background_fill_flags != 0) out.i32(90, e.background_fill_flags);
      color(e.background_color, 63);
      if (e.background_scale != 1.5) out.real(45, e.background_scale);
      if (e.background_transparency != 0) out.i32(441, e.background_transparency);
    }
    const MTextColumnData& col = e.column_data;
    if (col.column_type == 0 || !at_least(version, DwgVersion::AC1018)) return;
    // The heights are listed for columns of their own height; the count is then theirs.
    const bool listed = col.column_type == 2 && !col.auto_height;
    const std::int64_t count =
        listed ? std::min<std::int64_t>(static_cast<std::int64_t>(col.heights.size()), 32767)
               : std::clamp<std::int64_t>(col.column_count, 0, 32767);
    if (at_least(version, DwgVersion::AC1032)) {
      // From R2018 the columns go into the embedded object that ends the record.
      out.text(101, "Embedded Object");
      out.i16(70, static_cast<int>(e.attachment_point));
      out.point(10, Vector3{std::cos(e.rotation), std::sin(e.rotation), 0.0});
      out.point(11, e.insertion_point);
      out.real(40, e.rectangle_width);
      out.real(41, e.rectangle_height.value_or(0.0));
      out.real(42, e.extents_width);
      out.real(43, e.extents_height);
      out.i16(71, col.column_type);
      out.i16(72, count);
      out.real(44, col.width);
      out.real(45, col.gutter);
      out.i16(73, col.auto_height ? 1 : 0);
      out.i16(74, col.flow_reversed ? 1 : 0);
      if (listed) {
        for (double h : col.heights) out.real(46, h);
      }
      return;
    }
    out.i16(75, col.column_type);
    out.i16(76, count);
    out.i16(78, col.flow_reversed ? 1 : 0);
    out.i16(79, col.auto_height ? 1 : 0);
    out.real(48, col.width);
    out.real(49, col.gutter);
    if (listed) {
      for (std::size_t i = 0; i < col.heights.size() && static_cast<std::int64_t>(i) < count; ++i) {
        out.real(50, col.heights[i]);
      }
    }
  }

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

  void entities_of(const BlockRecord& rec) {
    for (Handle h : rec.entity_handles) {
      const Entity* e = doc.entity(h);
      if (e == nullptr) continue;
      const EntityKind k = e->kind();
      if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend) continue;
      written(*e, rec);
    }
    if (auto it = unlisted.find(rec.handle); it != unlisted.end()) {
      for (const Entity* e : it->second) written(*e, rec);
    }
  }
  void written(const Entity& e, const BlockRecord& rec) {
    if (e.handle() != kNoHandle && joined_columns.count(e.handle()) != 0) {
      if (joined != nullptr && rec.handle == model) ++(*joined)[std::string(dxf_record_name(e))];
      return;
    }
    if (!entity(e, rec.handle) && skipped != nullptr && rec.handle == model) ++(*skipped)[std::string(dxf_record_name(e))];
  }
};


// --- HEADER -------------------------------------------------------------------
void write_header(Writer& w, PairWriter& out, Handle seed) {
  const HeaderVariables& v = w.doc.header;
  const DwgVersion ver = w.version;
  auto name = [&](const char* n) { out.text(9, n); };
  auto real = [&](const char* n, double x) { name(n); out.real(40, x); };
  auto flag = [&](const char* n, bool b) { name(n); out.i16(70, b ? 1 : 0); };
  auto i16 = [&](const char* n, int x) { name(n); out.i16(70, x); };
  auto str = [&](const char* n, int code, const std::string& s) { name(n); out.text(code, s); };
  auto p3 = [&](const char* n, const Vector3& p) { name(n); out.point(10, p); };
  auto p2 = [&](const char* n, const Vector2& p) { name(n); out.point2(10, p); };
  auto clamp2 = [](int x) { return std::clamp(x, 0, 2); };
  auto standard = [](const std::string& s) { return s.empty() || (s.size() == 8 && eq_ignore_ascii_case(s, "Standard")); };
  auto weight = [](int x) {
    static constexpr int kValid[] = {0, 5, 9, 13, 14, 15, 16, 18, 20, 23, 25, 30, 35, 40, 45, 50, 53, 55,
                                     60, 65, 70, 75, 78, 80, 85, 90, 95, 100, 103, 105, 109, 112, 118, 120,
                                     125, 130, 135, 140, 145, 150, 155, 158, 160, 165, 170, 175, 180, 185,
                                     190, 195, 200, 205, 209, 211};
    if (x >= -3 && x <= -1) return x;
    return std::find(std::begin(kValid), std::end(kValid), x) != std::end(kValid) ? x : -1;
  };
  out.text(0, "SECTION");
  out.text(2, "HEADER");
  str("$ACADVER", 1, std::string(dwg_version_code(ver)));
  if (ver == DwgVersion::AC1032) {
    name("$ACADMAINTVER");
    out.i32(90, 377);
  } else if (at_least(ver, DwgVersion::AC1015)) {
    i16("$ACADMAINTVER", 0);
  }
  str("$DWGCODEPAGE", 3, v.dwgcodepage);
  name("$HANDSEED");
  out.handle(5, seed);
  p3("$INSBASE", v.insbase);
  p3("$EXTMIN", v.extmin);
  p3("$EXTMAX", v.extmax);
  p2("$LIMMIN", v.limmin);
  p2("$LIMMAX", v.limmax);
  flag("$ORTHOMODE", v.orthomode);
  name("$OSMODE");
  out.i16(70, static_cast<std::int16_t>(v.osmode & 0xFFFF));
  flag("$REGENMODE", v.regenmode);
  flag("$FILLMODE", v.fillmode);
  flag("$QTEXTMODE", v.qtextmode);
  flag("$MIRRTEXT", v.mirrtext);
  real("$LTSCALE", v.ltscale);
  i16("$ATTMODE", v.attmode);
  real("$TEXTSIZE", v.textsize);
  real("$TRACEWID", v.tracewid);
  real("$ELEVATION", v.elevation);
  real("$THICKNESS", v.thickness);
  real("$FILLETRAD", v.filletrad);
  real("$CHAMFERA", v.chamfera);
  real("$CHAMFERB", v.chamferb);
  real("$SKETCHINC", v.sketchinc);
  i16("$SKPOLY", clamp2(v.skpoly));
  str("$TEXTSTYLE", 7, v.textstyle);
  str("$CMLSTYLE", 2, v.cmlstyle);
  if (!standard(v.ctablestyle)) str("$CTABLESTYLE", 2, v.ctablestyle);
  if (!standard(v.cmleaderstyle)) str("$CMLEADERSTYLE", 2, v.cmleaderstyle);
  str("$CLAYER", 8, v.clayer);
  str("$CELTYPE", 6, v.celtype);
  name("$CECOLOR");
  out.i16(62, v.cecolor.to_aci());
  name("$CELWEIGHT");
  out.i16(370, weight(v.celweight));
  real("$CELTSCALE", v.celtscale);
  flag("$DISPSILH", v.dispsilh);
  name("$LWDISPLAY");
  out.boolean(290, v.lwdisplay);
  i16("$LUNITS", v.lunits);
  i16("$LUPREC", v.luprec);
  i16("$AUNITS", v.aunits);
  i16("$AUPREC", v.auprec);
  name("$ANGBASE");
  out.real(50, v.angbase * kToDegrees);
  i16("$ANGDIR", v.angdir);
  i16("$MEASUREMENT", v.measurement);
  i16("$INSUNITS", v.insunits);
  i16("$PDMODE", v.pdmode);
  real("$PDSIZE", v.pdsize);
  flag("$PLINEGEN", v.plinegen);
  flag("$PSLTSCALE", v.psltscale);
  real("$DIMSCALE", v.dimscale);
  real("$DIMASZ", v.dimasz);
  real("$DIMEXO", v.dimexo);
  real("$DIMDLI", v.dimdli);
  real("$DIMRND", v.dimrnd);
  real("$DIMDLE", v.dimdle);
  real("$DIMEXE", v.dimexe);
  real("$DIMTP", v.dimtp);
  real("$DIMTM", v.dimtm);
  real("$DIMTXT", v.dimtxt);
  real("$DIMCEN", v.dimcen);
  real("$DIMTSZ", v.dimtsz);
  flag("$DIMTOL", v.dimtol);
  flag("$DIMLIM", v.dimlim);
  flag("$DIMTIH", v.dimtih);
  flag("$DIMTOH", v.dimtoh);
  flag("$DIMSE1", v.dimse1);
  flag("$DIMSE2", v.dimse2);
  i16("$DIMTAD", v.dimtad);
  i16("$DIMZIN", v.dimzin);
  i16("$DIMCLRD", v.dimclrd.to_aci());
  i16("$DIMCLRE", v.dimclre.to_aci());
  i16("$DIMCLRT", v.dimclrt.to_aci());
  real("$DIMGAP", v.dimgap);
  flag("$DIMALT", v.dimalt);
  i16("$DIMALTD", v.dimaltd);
  real("$DIMALTF", v.dimaltf);
  real("$DIMLFAC", v.dimlfac);
  flag("$DIMTOFL", v.dimtofl);
  real("$DIMTVP", v.dimtvp);
  flag("$DIMTIX", v.dimtix);
  flag("$DIMSOXD", v.dimsoxd);
  flag("$DIMSAH", v.dimsah);
  str("$DIMPOST", 1, v.dimpost);
  str("$DIMAPOST", 1, v.dimapost);
  str("$DIMSTYLE", 2, v.dimstyle);
  i16("$DIMLUNIT", v.dimlunit);
  i16("$DIMDEC", v.dimdec);
  i16("$DIMTDEC", v.dimtdec);
  i16("$DIMALTU", v.dimaltu);
  i16("$DIMALTTD", v.dimalttd);
  i16("$DIMAUNIT", v.dimaunit);
  i16("$DIMADEC", v.dimadec);
  i16("$DIMJUST", v.dimjust);
  flag("$DIMSD1", v.dimsd1);
  flag("$DIMSD2", v.dimsd2);
  i16("$DIMTOLJ", v.dimtolj);
  i16("$DIMTZIN", v.dimtzin);
  i16("$DIMALTZ", v.dimaltz);
  i16("$DIMALTTZ", v.dimalttz);
  i16("$DIMATFIT", v.dimfit);
  i16("$DIMDSEP", static_cast<unsigned char>(v.dimdsep));
  i16("$DIMTMOVE", v.dimtmove);
  i16("$DIMFRAC", v.dimfrac);
  i16("$DIMLWD", v.dimlwd);
  i16("$DIMLWE", v.dimlwe);
  real("$DIMTFAC", v.dimtfac);
  flag("$SPLFRAME", v.splframe);
  if (at_least(ver, DwgVersion::AC1015)) {
    name("$XCLIPFRAME");
    out.i16(280, clamp2(v.xclipframe));
  }
  if (at_least(ver, DwgVersion::AC1021)) {
    name("$DWFFRAME");
    out.i16(280, clamp2(v.dwfframe));
    name("$DGNFRAME");
    out.i16(280, clamp2(v.dgnframe));
    name("$SOLIDHIST");
    out.i16(280, v.solidhist ? 1 : 0);
    name("$SHOWHIST");
    out.i16(280, clamp2(v.showhist));
  }
  i16("$SPLINETYPE", v.splinetype);
  i16("$SPLINESEGS", v.splinesegs);
  i16("$SURFTAB1", v.surftab1);
  i16("$SURFTAB2", v.surftab2);
  i16("$SURFTYPE", v.surftype);
  i16("$SURFU", v.surfu);
  i16("$SURFV", v.surfv);
  flag("$WORLDVIEW", v.worldview);
  real("$PELEVATION", v.pelevation);
  real("$PLINEWID", v.plinewid);
  i16("$MAXACTVP", v.maxactvp);
  flag("$TILEMODE", v.tilemode);
  flag("$PLIMCHECK", v.plimcheck);
  flag("$VISRETAIN", v.visretain);
  name("$PSTYLEMODE");
  out.boolean(290, v.pstylemode);
  real("$TDCREATE", v.tdcreate);
  if (at_least(ver, DwgVersion::AC1015)) real("$TDUCREATE", v.tducreate != 0 ? v.tducreate : v.tdcreate);
  real("$TDUPDATE", v.tdupdate);
  if (at_least(ver, DwgVersion::AC1015)) real("$TDUUPDATE", v.tduupdate != 0 ? v.tduupdate : v.tdupdate);
  real("$TDINDWG", v.tdindwg);
  if (at_least(ver, DwgVersion::AC1015) && !v.fingerprintguid.empty()) str("$FINGERPRINTGUID", 2, v.fingerprintguid);
  if (at_least(ver, DwgVersion::AC1015) && !v.versionguid.empty()) str("$VERSIONGUID", 2, v.versionguid);
  p3("$UCSORG", v.ucsorg);
  p3("$UCSXDIR", v.ucsxdir);
  p3("$UCSYDIR", v.ucsydir);
  out.text(0, "ENDSEC");
}

// --- CLASSES ------------------------------------------------------------------
void write_classes(Writer& w) {
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "CLASSES");
  for (const ClassDefinition& c : w.doc.classes) {
    out.text(0, "CLASS");
    out.text(1, c.dxf_name);
    out.text(2, c.cpp_class_name);
    out.text(3, c.application_name);
    out.i32(90, c.proxy_flags);
    if (at_least(w.version, DwgVersion::AC1018)) out.i32(91, c.instance_count);
    out.i16(280, c.was_a_proxy ? 1 : 0);
    out.i16(281, c.item_class_id == kEntityClassId ? 1 : 0);
  }
  out.text(0, "ENDSEC");
}

// --- TABLES -------------------------------------------------------------------
template <typename Record, typename Body>
void write_table(Writer& w, const char* name, Handle table, const SymbolTable<Record>& records, const char* subclass,
                 Body body) {
  PairWriter& out = w.out;
  out.text(0, "TABLE");
  out.text(2, name);
  out.handle(5, table);
  w.groups(w.reactors_of(table), w.xdict_of(table));
  out.handle(330, 0);
  out.text(100, "AcDbSymbolTable");
  out.i16(70, static_cast<std::int64_t>(records.size()));
  const bool dimstyle = std::string_view(name) == "DIMSTYLE";
  if (dimstyle) {
    out.text(100, "AcDbDimStyleTable");
    out.i16(71, static_cast<std::int64_t>(records.size()));
  }
  for (const auto& entry : records) {
    const Record& r = entry.record;
    out.text(0, name);
    out.handle(dimstyle ? 105 : 5, r.handle);
    w.groups(w.reactors_of(r.handle), w.xdict_of(r.handle));
    out.handle(330, table);
    out.text(100, "AcDbSymbolTableRecord");
    out.text(100, subclass);
    body(r);
    w.record_xdata(r.handle);
  }
  out.text(0, "ENDTAB");
}

void write_tables(Writer& w, std::unordered_map<std::string, Handle>& table_handles) {
  PairWriter& out = w.out;
  const CadDocument& d = w.doc;
  const DwgVersion ver = w.version;
  auto table_handle = [&](const char* name, Handle h) {
    const Handle t = h != kNoHandle ? h : w.fresh();
    table_handles[name] = t;
    return t;
  };
  out.text(0, "SECTION");
  out.text(2, "TABLES");
  write_table(w, "VPORT", table_handle("VPORT", d.vports.handle != kNoHandle ? d.vports.handle : d.header.vport_table_handle), d.vports, "AcDbViewportTableRecord",
              [&](const VPortRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.point2(10, r.lower_left);
                out.point2(11, r.upper_right);
                out.point2(12, r.view_center);
                out.point2(13, r.snap_base);
                out.point2(14, r.snap_spacing);
                out.point2(15, r.grid_spacing);
                out.point(16, r.view_direction);
                out.point(17, r.view_target);
                out.real(40, r.view_height);
                out.real(41, r.aspect_ratio);
                out.real(42, r.lens_length);
                out.real(43, r.front_clip);
                out.real(44, r.back_clip);
                out.real(50, r.snap_rotation * kToDegrees);
                out.real(51, r.view_twist * kToDegrees);
                out.i16(71, r.view_mode);
                out.i16(72, r.circle_zoom);
                out.i16(73, r.fast_zoom ? 1 : 0);
                out.i16(74, (r.ucs_icon_on ? 1 : 0) | (r.ucs_icon_at_origin ? 2 : 0));
                out.i16(75, r.snap_on ? 1 : 0);
                out.i16(76, r.grid_on ? 1 : 0);
                out.i16(77, r.snap_style ? 1 : 0);
                out.i16(78, r.snap_isopair);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(281, r.render_mode);
                  out.i16(65, r.ucs_per_viewport ? 1 : 0);
                  out.point(110, r.ucs_origin);
                  out.point(111, r.ucs_x_axis);
                  out.point(112, r.ucs_y_axis);
                  out.i16(79, r.ortho_type);
                  out.real(146, r.elevation);
                }
              });
  write_table(w, "LTYPE", table_handle("LTYPE", d.line_types.handle != kNoHandle ? d.line_types.handle : d.header.line_type_table_handle), d.line_types,
              "AcDbLinetypeTableRecord", [&](const LineTypeRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.text(3, r.description);
                out.i16(72, r.alignment);
                out.i16(73, static_cast<std::int64_t>(r.elements.size()));
                out.real(40, r.pattern_length);
                for (const LineTypeElement& e : r.elements) {
                  out.real(49, e.length);
                  if (!e.complex) {
                    out.i16(74, 0);
                    continue;
                  }
                  const LineTypeComplex& c = *e.complex;
                  out.i16(74, c.type_flags);
                  if (c.type_flags != 0) {
                    out.i16(75, c.is_text ? 0 : c.shape_number);
                    out.handle(340, c.style_handle);
                    out.real(46, c.scale);
                    out.real(50, c.rotation * kToDegrees);
                    out.real(44, c.offset.x);
                    out.real(45, c.offset.y);
                    if (c.is_text) out.text(9, c.text);
                  }
                }
              });
  write_table(w, "LAYER", table_handle("LAYER", d.layers.handle != kNoHandle ? d.layers.handle : d.header.layer_table_handle), d.layers, "AcDbLayerTableRecord",
              [&](const LayerRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                std::int16_t aci = r.color.to_aci();
                if (aci <= 0 || aci > 255) aci = 7;
                out.i16(62, r.off ? -aci : aci);
                if (r.color.kind == ColorKind::Rgb && at_least(ver, DwgVersion::AC1018)) out.i32(420, r.color.true_color_value());
                out.text(6, r.linetype.empty() ? std::string("Continuous") : r.linetype);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.boolean(290, r.plot);
                  out.i16(370, line_weight_value(r.line_weight));
                }
              });
  write_table(w, "STYLE", table_handle("STYLE", d.text_styles.handle != kNoHandle ? d.text_styles.handle : d.header.text_style_table_handle), d.text_styles,
              "AcDbTextStyleTableRecord", [&](const TextStyleRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.real(40, r.height);
                out.real(41, r.width_factor);
                out.real(50, r.oblique_angle * kToDegrees);
                out.i16(71, r.generation_flags);
                out.real(42, r.last_height);
                out.text(3, r.font_file);
                out.text(4, r.big_font_file);
              });
  write_table(w, "VIEW", table_handle("VIEW", d.views.handle != kNoHandle ? d.views.handle : d.header.view_table_handle), d.views, "AcDbViewTableRecord",
              [&](const ViewRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.real(40, r.height);
                out.point2(10, Vector2{r.center.x, r.center.y});
                out.real(41, r.width);
                out.point(11, r.direction);
                out.point(12, r.target);
                out.real(42, r.lens_length);
                out.real(43, r.front_clip);
                out.real(44, r.back_clip);
                out.real(50, r.twist * kToDegrees);
                out.i16(71, r.view_mode);
              });
  write_table(w, "UCS", table_handle("UCS", d.ucss.handle != kNoHandle ? d.ucss.handle : d.header.ucs_table_handle), d.ucss, "AcDbUCSTableRecord",
              [&](const UcsRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.point(10, r.origin);
                out.point(11, r.x_axis);
                out.point(12, r.y_axis);
                out.i16(79, r.short_79);
                out.real(146, r.elevation);
              });
  write_table(w, "APPID", table_handle("APPID", d.app_ids.handle != kNoHandle ? d.app_ids.handle : d.header.app_id_table_handle), d.app_ids, "AcDbRegAppTableRecord",
              [&](const AppIdRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
              });
  write_table(w, "DIMSTYLE", table_handle("DIMSTYLE", d.dim_styles.handle != kNoHandle ? d.dim_styles.handle : d.header.dim_style_table_handle), d.dim_styles,
              "AcDbDimStyleTableRecord", [&](const DimStyleRecord& r) {
                out.text(2, r.name);
                out.i16(70, r.flags);
                out.text(3, r.dimpost);
                out.text(4, r.dimapost);
                const std::pair<int, double> reals[] = {
                    {40, r.dimscale}, {41, r.dimasz}, {42, r.dimexo}, {43, r.dimdli}, {44, r.dimexe}, {45, r.dimrnd},
                    {46, r.dimdle}, {47, r.dimtp}, {48, r.dimtm}, {140, r.dimtxt}, {141, r.dimcen}, {142, r.dimtsz},
                    {143, r.dimaltf}, {144, r.dimlfac}, {145, r.dimtvp}, {146, r.dimtfac}, {147, r.dimgap},
                    {148, r.dimaltrnd}};
                for (const auto& [code, value] : reals) out.real(code, value);
                const std::pair<int, int> ints[] = {
                    {71, r.dimtol}, {72, r.dimlim}, {73, r.dimtih}, {74, r.dimtoh}, {75, r.dimse1}, {76, r.dimse2},
                    {77, r.dimtad}, {78, r.dimzin}, {79, r.dimazin}, {170, r.dimalt}, {171, r.dimaltd},
                    {172, r.dimtofl}, {173, r.dimsah}, {174, r.dimtix}, {175, r.dimsoxd}, {176, r.dimclrd},
                    {177, r.dimclre}, {178, r.dimclrt}, {179, r.dimadec}, {271, r.dimdec}, {272, r.dimtdec},
                    {273, r.dimaltu}, {274, r.dimalttd}, {275, r.dimaunit}, {276, r.dimfrac}, {277, r.dimlunit},
                    {278, r.dimdsep}, {279, r.dimtmove}, {280, r.dimjust}, {281, r.dimsd1}, {282, r.dimsd2},
                    {283, r.dimtolj}, {284, r.dimtzin}, {285, r.dimaltz}, {286, r.dimalttz}, {288, r.dimupt},
                    {289, r.dimatfit}};
                for (const auto& [code, value] : ints) out.i16(code, value);
                if (r.dimtxsty != kNoHandle) out.handle(340, r.dimtxsty);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(371, r.dimlwd);
                  out.i16(372, r.dimlwe);
                }
              });
  write_table(w, "BLOCK_RECORD", table_handle("BLOCK_RECORD", d.block_records.handle != kNoHandle ? d.block_records.handle : d.header.block_record_table_handle), d.block_records,
              "AcDbBlockTableRecord", [&](const BlockRecord& r) {
                out.text(2, r.name);
                Handle layout = r.layout_handle;
                for (const auto& [l, rec] : w.layout_records) {
                  if (rec == r.handle) layout = l;
                }
                if (layout != kNoHandle && w.object_handles.count(layout) != 0) out.handle(340, layout);
                if (at_least(ver, DwgVersion::AC1015)) {
                  out.i16(70, r.insert_units);
                  out.i16(280, r.explodable ? 1 : 0);
                  out.i16(281, r.scalable ? 1 : 0);
                }
              });
  out.text(0, "ENDSEC");
}

// --- BLOCKS and ENTITIES --------------------------------------------------------
void write_blocks(Writer& w, std::unordered_map<Handle, std::pair<Handle, Handle>>& block_handles) {
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "BLOCKS");
  for (const auto& entry : w.doc.block_records) {
    const BlockRecord& r = entry.record;
    const auto [begin, end] = block_handles[r.handle];
    const bool paper = r.handle == w.paper || r.name.size() >= 12 &&
                                              eq_ignore_ascii_case(std::string_view(r.name).substr(0, 12), "*Paper_Space");
    out.text(0, "BLOCK");
    out.handle(5, begin);
    out.handle(330, r.handle);
    out.text(100, "AcDbEntity");
    if (paper) out.i16(67, 1);
    out.text(8, "0");
    out.text(100, "AcDbBlockBegin");
    out.text(2, r.name);
    const int flags = r.flags | (r.is_anonymous ? 1 : 0) | (r.has_attributes ? 2 : 0) | (r.is_xref ? 4 : 0) |
                      (r.is_xref_overlay ? 8 : 0);
    out.i16(70, flags);
    out.point(10, r.base_point);
    out.text(3, r.name);
    out.text(1, r.xref_path);
    if (!r.description.empty()) out.text(4, r.description);
    if (r.handle != w.model && r.handle != w.paper) {
      const bool was = w.in_paper_space;
      w.in_paper_space = paper || was;
      w.entities_of(r);
      w.in_paper_space = was;
    }
    out.text(0, "ENDBLK");
    out.handle(5, end);
    out.handle(330, r.handle);
    out.text(100, "AcDbEntity");
    if (paper) out.i16(67, 1);
    out.text(8, "0");
    out.text(100, "AcDbBlockEnd");
  }
  out.text(0, "ENDSEC");
}

void write_entities(Writer& w) {
  w.out.text(0, "SECTION");
  w.out.text(2, "ENTITIES");
  for (const auto& entry : w.doc.block_records) {
    if (entry.record.handle == w.model) w.entities_of(entry.record);
  }
  for (const auto& entry : w.doc.block_records) {
    if (entry.record.handle == w.paper) w.entities_of(entry.record);
  }
  w.out.text(0, "ENDSEC");
}

// --- OBJECTS ------------------------------------------------------------------
void write_dictionary(Writer& w, const Dictionary& d) {
  PairWriter& out = w.out;
  out.text(0, "DICTIONARY");
  out.handle(5, d.handle);
  w.groups(d.reactors, d.xdictionary_handle);
  out.handle(330, d.owner_handle);
  out.text(100, "AcDbDictionary");
  if (d.hard_owner_flag != 0) out.i16(280, d.hard_owner_flag);
  out.i16(281, d.cloning_flag);
  for (const auto& [name, handle] : d.entries) {
    out.text(3, name);
    out.handle(Dictionary::is_listed_hard_owned(d.hard_owned_names, name) ? 360 : 350, handle);
  }
}

// Entries are written as soft (350) references, whatever code they were read under;
// an entry naming no object of the document (an entity, a missing handle) is left out.
void write_dictionary_with_default(Writer& w, const DictionaryWithDefault& d) {
  PairWriter& out = w.out;
  out.text(0, "ACDBDICTIONARYWDFLT");
  out.handle(5, d.handle);
  w.groups(d.reactors, d.xdictionary_handle);
  // Without an owner no 330 is written: a 0 would name a missing handle.
  if (d.owner_handle != kNoHandle) out.handle(330, d.owner_handle);
  out.text(100, "AcDbDictionary");
  if (d.hard_owner) out.i16(280, 1);
  out.i16(281, d.cloning);
  for (const auto& [name, handle] : d.entries) {
    if (w.doc.object(handle) == nullptr) continue;
    out.text(3, name);
    out.handle(350, handle);
  }
  out.text(100, "AcDbDictionaryWithDefault");
  out.handle(340, d.default_handle);
}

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

// The page setup body of a PLOTSETTINGS or a LAYOUT. The model layout's settings say
// they belong to the model even when the flags read said nothing.
void write_plot_settings(PairWriter& out, const PlotSettingsData& s, bool model_layout) {
  out.text(1, s.page_setup_name);
  out.text(2, s.printer_name);
  out.text(4, s.paper_size);
  out.text(6, s.plot_view_name);
  out.text(7, s.style_sheet);
  out.real(40, s.margin_left);
  out.real(41, s.margin_bottom);
  out.real(42, s.margin_right);
  out.real(43, s.margin_top);
  out.real(44, s.paper_width);
  out.real(45, s.paper_height);
  out.real(46, s.origin_x);
  out.real(47, s.origin_y);
  out.real(48, s.window_min_x);
  out.real(49, s.window_min_y);
  out.real(140, s.window_max_x);
  out.real(141, s.window_max_y);
  out.real(142, s.real_world_units);
  out.real(143, s.drawing_units);
  out.real(147, s.scale_factor);
  out.real(148, s.image_origin_x);
  out.real(149, s.image_origin_y);
  PlotLayoutFlags flags = s.flags;
  if (model_layout) flags.model_type = true;
  out.i16(70, static_cast<std::int16_t>(flags.compose()));
  out.i16(72, s.paper_units);
  out.i16(73, s.rotation);
  out.i16(74, s.plot_type);
  out.i16(75, s.standard_scale_type);
  out.i16(76, s.shade_plot_mode);
  out.i16(77, s.shade_plot_resolution);
  out.i16(78, s.shade_plot_dpi);
  if (s.shade_plot_handle != kNoHandle) out.handle(333, s.shade_plot_handle);
}

// Groups, scales, image definitions and their reactors, the raster and wipeout
// variables, placeholders, multiline and multileader styles, colour-book colours,
// dictionary variables, draw-order tables, underlay definitions, plot settings,
// spatial filters and field lists; false for any other kind.
bool write_small_object(Writer& w, const CadObject& o) {
  PairWriter& out = w.out;
  if (const Group* g = o.get_if<Group>()) {
    object_head(w, "GROUP", *g, "AcDbGroup");
    out.text(300, g->description);
    out.i16(70, g->unnamed ? 1 : 0);
    out.i16(71, g->selectable ? 1 : 0);
    for (Handle e : g->entities) out.handle(340, e);
  } else if (const Scale* s = o.get_if<Scale>()) {
    object_head(w, "SCALE", *s, "AcDbScale");
    out.i16(70, 0);
    out.text(300, s->name);
    out.real(140, s->paper_units);
    out.real(141, s->drawing_units);
    out.boolean(290, s->is_unit_scale);
  } else if (const ImageDefinition* d = o.get_if<ImageDefinition>()) {
    object_head(w, "IMAGEDEF", *d, "AcDbRasterImageDef");
    out.i32(90, d->class_version);
    out.text(1, d->file_name);
    out.point2(10, Vector2{static_cast<double>(d->width_pixels), static_cast<double>(d->height_pixels)});
    out.point2(11, Vector2{d->pixel_width, d->pixel_height});
    out.i16(280, d->loaded ? 1 : 0);
    out.i16(281, d->resolution_units);
  } else if (const ImageDefinitionReactor* r = o.get_if<ImageDefinitionReactor>()) {
    object_head(w, "IMAGEDEF_REACTOR", *r, "AcDbRasterImageDefReactor");
    out.i32(90, r->class_version);
    if (r->image_handle != kNoHandle) out.handle(330, r->image_handle);
  } else if (const RasterVariables* v = o.get_if<RasterVariables>()) {
    object_head(w, "RASTERVARIABLES", *v, "AcDbRasterVariables");
    out.i32(90, v->class_version);
    out.i16(70, v->frame_display);
    out.i16(71, v->image_quality);
    out.i16(72, v->units);
  } else if (const WipeoutVariables* v = o.get_if<WipeoutVariables>()) {
    object_head(w, "WIPEOUTVARIABLES", *v, "AcDbWipeoutVariables");
    out.i16(70, v->frame_display);
  } else if (const PlaceHolder* p = o.get_if<PlaceHolder>()) {
    object_head(w, "ACDBPLACEHOLDER", *p, "");
  } else if (const MLineStyle* m = o.get_if<MLineStyle>()) {
    // Colours are written whatever their kind: a reader takes a missing 62 as the
    // fill's or the previous element's.
    auto color = [&](const Color& c) {
      out.i16(62, c.to_aci());
      if (c.kind == ColorKind::Rgb) out.i32(420, c.true_color_value());
    };
    constexpr double kDegreesPerRadian = 57.29577951308232;
    object_head(w, "MLINESTYLE", *m, "AcDbMlineStyle");
    out.text(2, m->name);
    out.i16(70, m->flags);
    out.text(3, m->description);
    color(m->fill_color);
    out.real(51, m->start_angle * kDegreesPerRadian);
    out.real(52, m->end_angle * kDegreesPerRadian);
    out.i16(71, static_cast<std::int64_t>(m->elements.size()));
    for (const MLineStyleElement& e : m->elements) {
      out.real(49, e.offset);
      color(e.color);
      out.text(6, e.linetype);
    }
  } else if (const DictionaryVariable* v = o.get_if<DictionaryVariable>()) {
    object_head(w, "DICTIONARYVAR", *v, "DictionaryVariables");
    out.i16(280, v->schema);
    out.text(1, v->value);
  } else if (const SortEntitiesTable* t = o.get_if<SortEntitiesTable>()) {
    object_head(w, "SORTENTSTABLE", *t, "AcDbSortentsTable");
    out.handle(330, t->block_owner_handle);
    for (const auto& [entity, sort] : t->entries) {
      if (w.left_out(entity)) continue;
      out.handle(331, entity);
      out.handle(5, sort);
    }
  } else if (const MultiLeaderStyle* m = o.get_if<MultiLeaderStyle>()) {
    object_head(w, "MLEADERSTYLE", *m, "AcDbMLeaderStyle");
    auto handle = [&](std::int32_t code, const std::optional<Handle>& h) {
      if (h) out.handle(code, *h);
    };
    if (m->unknown_179) out.i16(179, *m->unknown_179);
    out.i16(170, m->content_type);
    out.i16(171, m->draw_multileader_order);
    out.i16(172, m->draw_leader_order);
    out.i32(90, m->max_leader_points);
    out.real(40, m->first_segment_angle);
    out.real(41, m->second_segment_angle);
    out.i16(173, m->leader_line_type);
    out.i32(91, m->leader_line_color);
    handle(340, m->leader_linetype);
    out.i32(92, m->leader_line_weight);
    out.boolean(290, m->landing_enabled);
    out.real(42, m->landing_gap);
    out.boolean(291, m->dogleg_enabled);
    out.real(43, m->dogleg_length);
    out.text(3, m->description);
    handle(341, m->arrowhead);
    out.real(44, m->arrowhead_size);
    out.text(300, m->default_text);
    handle(342, m->text_style);
    out.i16(174, m->text_left_attachment);
    out.i16(175, m->text_angle_type);
    out.i16(176, m->text_alignment_type);
    out.i16(178, m->text_right_attachment);
    out.i32(93, m->text_color);
    out.real(45, m->text_height);
    out.boolean(292, m->frame_text);
    out.boolean(297, m->text_always_left);
    out.real(46, m->align_space);
    handle(343, m->block_content);
    out.i32(94, m->block_color);
    out.real(47, m->block_scale_x);
    out.real(49, m->block_scale_y);
    out.real(140, m->block_scale_z);
    out.boolean(293, m->block_scale_enabled);
    out.real(141, m->block_rotation);
    out.boolean(294, m->block_rotation_enabled);
    out.i16(177, m->block_connection_type);
    out.real(142, m->scale);
    out.boolean(295, m->overwrite_property);
    out.boolean(296, m->annotative);
    out.real(143, m->break_gap_size);
    if (m->text_attachment_direction) out.i16(271, *m->text_attachment_direction);
    if (m->text_bottom_attachment) out.i16(272, *m->text_bottom_attachment);
    if (m->text_top_attachment) out.i16(273, *m->text_top_attachment);
    if (m->unknown_298) out.boolean(298, *m->unknown_298);
  } else if (const UnderlayDefinition* u = o.get_if<UnderlayDefinition>()) {
    // "not loaded" travels in the definition's extended data, written after it.
    static constexpr const char* kNames[] = {"PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION"};
    object_head(w, kNames[static_cast<int>(u->kind) % 3], *u, "AcDbUnderlayDefinition");
    out.text(1, u->file);
    out.text(2, u->name);
  } else if (const PlotSettings* p = o.get_if<PlotSettings>()) {
    object_head(w, "PLOTSETTINGS", *p, "AcDbPlotSettings", true);
    write_plot_settings(out, *p, false);
  } else if (const SpatialFilter* f = o.get_if<SpatialFilter>()) {
    object_head(w, "SPATIAL_FILTER", *f, "AcDbFilter", true);
    out.text(100, "AcDbSpatialFilter");
    out.i16(70, static_cast<std::int64_t>(f->boundary.size()));
    for (const Vector2& v : f->boundary) out.point2(10, v);
    out.point(210, f->normal);
    out.point(11, f->origin);
    out.i16(71, f->display_boundary ? 1 : 0);
    out.i16(72, f->front_clip ? 1 : 0);
    if (f->front_clip) out.real(40, *f->front_clip);
    out.i16(73, f->back_clip ? 1 : 0);
    if (f->back_clip) out.real(41, *f->back_clip);
    // Each matrix as its upper three rows of four; its last row is not written.
    for (const Matrix4* m : {&f->inverse_block_transform, &f->clip_transform}) {
      for (int i = 0; i < 12; ++i) out.real(40, m->m[i]);
    }
  } else if (const FieldList* l = o.get_if<FieldList>()) {
    object_head(w, "FIELDLIST", *l, "AcDbIdSet", true);
    out.i32(90, static_cast<std::int64_t>(l->fields.size()));
    if (l->flag) out.boolean(290, true);
    for (Handle h : l->fields) out.handle(330, h);
    out.text(100, "AcDbFieldList");
  } else if (const DbColor* c = o.get_if<DbColor>()) {
    object_head(w, "DBCOLOR", *c, "AcDbColor");
    out.i16(62, c->color.to_aci());
    if (c->color.kind == ColorKind::Rgb) out.i32(420, c->color.true_color_value());
    if (auto joined = join_with_dollar(c->book_name, c->color_name)) out.text(430, *joined);
  } else {
    return false;
  }
  return true;
}

// A table style read from DXF goes back as its pairs; one from elsewhere is written
// from its fields: the three rows in the order data, header, title, each border under
// the number of its DXF code family.
void write_table_style(Writer& w, const TableStyle& t) {
  PairWriter& out = w.out;
  if (t.raw_dxf_codes) {
    out.text(0, "TABLESTYLE");
    out.handle(5, t.handle);
    for (const auto& [code, text] : *t.raw_dxf_codes) {
      if (code != 5) out.raw(code, text);
    }
    return;
  }
  static constexpr int kBorderOfNumber[6] = {2, 4, 3, 0, 5, 1};
  object_head(w, "TABLESTYLE", t, "AcDbTableStyle");
  auto color = [&](std::int32_t code, std::int32_t rgb_code, const Color& c) {
    out.i16(code, c.to_aci());
    if (c.kind == ColorKind::Rgb) out.i32(rgb_code, c.true_color_value());
  };
  out.i16(280, t.version);
  out.text(3, t.description);
  out.i16(70, t.flow_direction);
  out.i16(71, t.flags);
  out.real(40, t.horizontal_cell_margin);
  out.real(41, t.vertical_cell_margin);
  out.i16(280, t.title_suppressed ? 1 : 0);
  out.i16(281, t.header_suppressed ? 1 : 0);
  // The rows in the order data, title, header, as the reader takes them.
  for (const TableRowStyle* row : {&t.data_row, &t.title_row, &t.header_row}) {
    out.text(7, row->text_style_name);
    out.real(140, row->text_height);
    out.i16(170, row->alignment);
    color(62, 420, row->text_color);
    color(63, 421, row->fill_color);
    out.i16(283, row->fill_enabled ? 1 : 0);
    out.i32(90, row->data_type);
    out.i32(91, row->unit_type);
    out.text(1, row->format_string);
    for (int k = 0; k < 6; ++k) {
      const TableBorderStyle& b = row->borders[kBorderOfNumber[k]];
      out.i16(274 + k, line_weight_value(b.line_weight));
      out.i16(284 + k, b.invisible ? 0 : 1);
      color(64 + k, 422 + k, b.color);
    }
  }
  if (t.annotative && w.doc.extended_data.count(t.handle) == 0) {
    out.text(1001, "AcadAnnotative");
    out.text(1000, "AnnotativeData");
    out.text(1002, "{");
    out.i16(1070, 1);
    out.i16(1070, 1);
    out.text(1002, "}");
  }
}

// One visual style property: under the given code or the default of its kind, an
// integer in the width its code calls for, a colour as its index (and 420 for a true
// colour), then the flags word when asked.
void write_visual_style_property(PairWriter& out, const VisualStyleProperty& p, std::optional<std::int32_t> code,
                                 bool with_operation) {
  using K = PropertyValue::Kind;
  const PropertyValue& v = p.value;
  // A number in the type its code calls for (a 32-bit value cut to its low 16 bits
  // under a 16-bit code), whatever the kind held: a binary file has no other way.
  auto number = [&](std::int32_t c, double real, std::int64_t whole) {
    switch (group_code_value_type(c)) {
      case GroupValueType::Real: out.real(c, real); break;
      case GroupValueType::Int32:
      case GroupValueType::Int64: out.i32(c, whole); break;
      case GroupValueType::Boolean: out.boolean(c, whole != 0); break;
      case GroupValueType::Text: out.text(c, std::to_string(whole)); break;
      default: out.i16(c, static_cast<std::int16_t>(whole)); break;
    }
  };
  switch (v.kind) {
    case K::Int16:
    case K::Int32: number(code.value_or(90), static_cast<double>(v.integer), v.integer); break;
    case K::Double: number(code.value_or(40), v.real, truncate_to_int32(v.real)); break;
    case K::Bool: number(code.value_or(290), v.boolean ? 1.0 : 0.0, v.boolean ? 1 : 0); break;
    case K::Text: out.text(code.value_or(1), v.text); break;
    case K::Color:
      out.i16(code.value_or(62), v.color.to_aci());
      if (v.color.kind == ColorKind::Rgb) out.i32(420, v.color.true_color_value());
      break;
  }
  if (with_operation) out.i16(176, p.operation);
}

// A visual style in the layout of the output version: the 24 legacy settings under
// codes of their own before AC1024, the 28 settings each with its flags at AC1024,
// then the counted list of typed values.
void write_visual_style(Writer& w, const VisualStyle& s) {
  PairWriter& out = w.out;
  object_head(w, "VISUALSTYLE", s, "AcDbVisualStyle");
  out.text(2, s.description);
  out.i16(70, s.style_type);
  if (w.version <= DwgVersion::AC1021) {
    out.i16(71, s.face_lighting_model);
    out.i16(72, s.face_lighting_quality);
    out.i16(73, s.face_color_mode);
    out.i32(90, s.face_modifiers);
    out.i16(74, static_cast<std::int16_t>(s.edge_style_model));  // a 16-bit code
    out.i32(91, s.edge_style);
    static constexpr std::int32_t kLegacyCodes[24] = {40, 41, 63, 64, 65, 75, 42, 92, 66, 43, 76, 77,
                                                      78, 67, 79, 170, 171, 290, 174, 175, 93, 44, 173, 45};
    const std::vector<VisualStyleProperty> legacy = s.properties_24();
    for (std::size_t i = 0; i < legacy.size() && i < 24; ++i) {
      write_visual_style_property(out, legacy[i], kLegacyCodes[i], false);
    }
    out.boolean(291, s.internal_only);
    return;
  }
  out.i16(177, s.internal_flags);
  out.boolean(291, s.internal_only);
  std::vector<VisualStyleProperty> properties = s.properties_28();
  if (w.version == DwgVersion::AC1024) {
    static constexpr std::int32_t kCodes[28] = {71, 72, 73, 90, 40, 41, 63, 74, 91, 64, 65, 75, 175, 42,
                                                92, 66, 43, 76, 77, 78, 67, 79, 170, 171, 290, 93, 44, 173};
    for (std::size_t i = 0; i < properties.size() && i < 28; ++i) {
      write_visual_style_property(out, properties[i], kCodes[i], true);
    }
    return;
  }
  const std::vector<VisualStyleProperty> more = VisualStyle::post2010_properties(s.properties);
  properties.insert(properties.end(), more.begin(), more.end());
  const std::size_t count = std::min<std::size_t>(properties.size(), 32767);
  out.i16(70, static_cast<std::int64_t>(count));
  for (std::size_t i = 0; i < count; ++i) write_visual_style_property(out, properties[i], std::nullopt, true);
}

// A colour slot of a procedural texture: method and factor, the value only under
// method 1 (0 when it has none).
void write_procedure_color(PairWriter& out, const MaterialProcedureColor& c, std::int32_t method, std::int32_t factor,
                           std::int32_t value) {
  out.i16(method, c.method);
  out.real(factor, c.factor);
  if (c.method == 1) out.i32(value, static_cast<std::int32_t>(c.color.value_or(0)));
}

// A procedural texture: its kind, then the two colour slots of a colour procedure or
// the value of a generic one; a table's entries each with its own texture, then the
// flag that closes it.
void write_procedural_texture(PairWriter& out, const MaterialProcedure& t) {
  out.i16(277, t.kind);
  if (t.kind == 0 || t.kind == 1) {
    const bool first = t.kind == 0;
    write_procedure_color(out, t.first_color, first ? 278 : 280, first ? 460 : 465, first ? 95 : 97);
    write_procedure_color(out, t.second_color, first ? 279 : 281, first ? 461 : 466, first ? 96 : 98);
    return;
  }
  if (t.kind != 2 || !t.value) return;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out.boolean(291, v);
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
          out.i16(271, v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.real(469, v);
        } else if constexpr (std::is_same_v<T, Color>) {
          out.i16(62, v.to_aci());
          if (v.kind == ColorKind::Rgb) out.i32(420, v.true_color_value());
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.text(301, v);
        } else {
          const std::size_t count = std::min<std::size_t>(v.entries.size(), 32767);
          for (std::size_t i = 0; i < count; ++i) {
            out.text(300, v.entries[i].name);
            write_procedural_texture(out, v.entries[i].procedure);
          }
          out.boolean(292, t.table_end_flag);
        }
      },
      *t.value);
}

// A material map under the codes of its slot: blend factor, source, file name,
// projection, tiling, auto-transform, the 16 matrix values, then for a procedural map
// its texture (the empty colour procedure when it has none).
void write_material_map(PairWriter& out, const MaterialMap& m, const std::int32_t (&codes)[7]) {
  out.real(codes[0], m.blend_factor);
  out.integer(codes[1], m.source);
  out.text(codes[2], m.file_name);
  out.integer(codes[3], m.projection);
  out.integer(codes[4], m.tiling);
  out.integer(codes[5], m.auto_transform);
  for (double v : m.matrix) out.real(codes[6], v);
  if (m.source == 2) write_procedural_texture(out, m.procedure.value_or(MaterialProcedure{}));
}

// A material in the order its codes are read back: the diffuse codes and 270 to 273
// belong to the first maps until an advanced value has been written, to the normal
// map and the advanced modes after it, so those come last and only when held.
void write_material(Writer& w, const Material& m) {
  PairWriter& out = w.out;
  object_head(w, "MATERIAL", m, "AcDbMaterial");
  auto color = [&](std::int32_t code, const MaterialColorValue& c) {
    if (c.present) out.integer(code, static_cast<std::int32_t>(c.value));
  };
  out.text(1, m.name);
  out.text(2, m.description);
  out.integer(70, m.ambient_method);
  out.real(40, m.ambient_factor);
  // A 90 is the ambient value only under method 1; otherwise it would be read as the
  // self-illumination, which has its own code.
  if (m.ambient_method == 1) color(90, m.ambient_value);
  out.integer(71, m.diffuse_method);
  out.real(41, m.diffuse_factor);
  color(91, m.diffuse_value);
  write_material_map(out, m.diffuse_map, {42, 72, 3, 73, 74, 75, 43});
  out.real(44, m.specular_gloss);
  out.integer(76, m.specular_method);
  out.real(45, m.specular_factor);
  color(92, m.specular_value);
  write_material_map(out, m.specular_map, {46, 77, 4, 78, 79, 170, 47});
  write_material_map(out, m.reflection_map, {48, 171, 6, 172, 173, 174, 49});
  out.real(140, m.opacity);
  write_material_map(out, m.opacity_map, {141, 175, 7, 176, 177, 178, 142});
  write_material_map(out, m.bump_map, {143, 179, 8, 270, 271, 272, 144});
  out.real(145, m.refraction_index);
  write_material_map(out, m.refraction_map, {146, 273, 9, 274, 275, 276, 147});
  out.real(148, m.translucence);
  out.real(149, m.self_illumination);
  out.real(468, m.reflectivity);
  out.integer(93, m.illumination_model);
  out.integer(94, m.channel_flags);
  out.integer(282, m.mode);
  if (!m.advanced_present) return;
  out.real(460, m.color_bleed_scale);
  out.real(461, m.indirect_bump_scale);
  out.real(462, m.reflectance_scale);
  out.real(463, m.transmittance_scale);
  out.real(464, m.luminance);
  out.boolean(290, m.two_sided);
  out.boolean(293, m.anonymous);
  out.real(465, m.normal_map_strength);
  write_material_map(out, m.normal_map, {42, 72, 3, 73, 74, 75, 43});
  out.integer(270, m.luminance_mode);
  out.integer(271, m.normal_map_method);
  out.integer(272, m.global_illumination_mode);
  out.integer(273, m.final_gather_mode);
}

// Geographic data: the fields, the definition in pieces (303 continuations closed by
// a 301; all under 301 for a version-1 record, whose 303 is a text of its own), the
// counted mesh points and faces, then the further block when one was read.
void write_geo_data(Writer& w, const GeoData& g) {
  PairWriter& out = w.out;
  object_head(w, "GEODATA", g, "AcDbGeoData");
  out.i32(90, g.version);
  out.handle(330, g.host_block);
  out.i16(70, g.coordinate_type);
  out.point(10, g.design_point);
  out.point(11, g.reference_point);
  out.real(40, g.horizontal_unit_scale);
  out.i32(91, g.horizontal_units);
  out.real(41, g.vertical_unit_scale);
  out.i32(92, g.vertical_units);
  out.point(210, g.up_direction);
  out.point2(12, g.north_direction);
  out.i32(95, g.scale_estimation);
  out.real(141, g.user_scale_factor);
  out.boolean(294, g.sea_level_correction);
  out.real(142, g.sea_level_elevation);
  out.real(143, g.projection_radius);
  if (g.version == 1) {
    w.chunked_text(g.coordinate_system, 301, 301);
    out.text(303, g.version1_text);
  } else {
    w.chunked_text(g.coordinate_system, 303, 301);
  }
  out.text(302, g.geo_rss_tag);
  out.text(304, g.observation_from);
  out.text(305, g.observation_to);
  out.text(306, g.observation_coverage);
  out.text(307, g.text307);
  out.i32(93, static_cast<std::int64_t>(g.mesh_points.size()));
  for (const GeoMeshPoint& m : g.mesh_points) {
    out.real(13, m.source.x);
    out.real(23, m.source.y);
    out.real(14, m.destination.x);
    out.real(24, m.destination.y);
  }
  out.i32(96, static_cast<std::int64_t>(g.mesh_faces.size()));
  for (const auto& f : g.mesh_faces) {
    out.i32(97, f[0]);
    out.i32(98, f[1]);
    out.i32(99, f[2]);
  }
  if (!g.civil_block) return;
  const GeoCivilBlock& b = *g.civil_block;
  static constexpr std::int32_t kRealCodes[10] = {14, 24, 15, 25, 16, 26, 17, 27, 54, 140};
  out.text(3, "CIVIL3D_DATA_BEGIN");
  for (int k = 0; k < 10; ++k) out.real(kRealCodes[k], b.reals[static_cast<std::size_t>(k)]);
  out.i32(93, b.integers[0]);
  out.i32(94, b.integers[1]);
  out.boolean(292, b.flags[0]);
  out.boolean(293, b.flags[1]);
  out.text(4, "CIVIL3D_DATA_END");
}

// A field: the head, the evaluator and the field code (in 250-character pieces under
// 3, the last under 2), the child fields and referenced objects, the format up to
// AC1018, the evaluation state, the keyed data and the value, each value closed by its
// end marker from AC1021 on.
void write_field(Writer& w, const Field& f) {
  PairWriter& out = w.out;
  object_head(w, "FIELD", f, "AcDbField");
  const bool r2007 = at_least(w.version, DwgVersion::AC1021);
  auto value = [&](const CellValue& v) {
    w.cell_value(v);
    if (r2007) out.text(304, "ACVALUE_END");
  };
  out.text(1, f.evaluator_id);
  w.chunked_text(f.field_code, 3, 2);
  out.i32(90, static_cast<std::int64_t>(f.child_handles.size()));
  for (Handle h : f.child_handles) out.handle(360, h);
  out.i32(97, static_cast<std::int64_t>(f.object_handles.size()));
  for (Handle h : f.object_handles) out.handle(331, h);
  if (!r2007) out.text(4, !f.format.empty() ? f.format : f.value.format);
  out.i32(91, f.evaluation_option_flags);
  out.i32(92, f.filing_option_flags);
  out.i32(94, f.field_state_flags);
  out.i32(95, f.evaluation_status);
  out.i32(96, f.evaluation_error_code);
  out.text(300, f.evaluation_error_message);
  out.i32(93, static_cast<std::int64_t>(f.data.size()));
  for (const auto& [key, v] : f.data) {
    out.text(6, key);
    value(v);
  }
  out.text(7, "ACFD_FIELD_VALUE");
  value(f.value);
  out.text(301, f.value_string);
  out.i32(98, f.value_string_length);
}

// The small index, buffer, break and table-geometry objects: the head and subclass,
// then the kind's data in the order its reader takes it back.
void write_auxiliary(Writer& w, const Auxiliary& a) {
  PairWriter& out = w.out;
  static constexpr std::pair<AuxiliaryKind, std::string_view> kSubclasses[] = {
      {AuxiliaryKind::Index, "AcDbIndex"},
      {AuxiliaryKind::IdBuffer, "AcDbIdBuffer"},
      {AuxiliaryKind::LayerIndex, "AcDbIndex"},
      {AuxiliaryKind::BreakData, "AcDbBreakData"},
      {AuxiliaryKind::BreakPointRef, "AcDbBreakPointRef"},
      {AuxiliaryKind::CellStyleMap, "AcDbCellStyleMap"},
      {AuxiliaryKind::TableGeometry, "AcDbTableGeometry"},
      {AuxiliaryKind::AcdsRecord, "AcDsRecord"},
      {AuxiliaryKind::AcdsSchema, "AcDsSchema"},
      {AuxiliaryKind::LongTransaction, "AcDbLongTransaction"},
      {AuxiliaryKind::ObjectPtr, "CAseDLPNTableRecord"},
      {AuxiliaryKind::PartialViewingFilter, "AcDbFilter"},
  };
  std::string_view subclass;
  for (const auto& [k, name] : kSubclasses)
    if (k == a.kind) subclass = name;
  object_head(w, auxiliary_dxf_name(a.kind), a, subclass);
  if (const auto* d = std::get_if<IndexData>(&a.data)) {
    out.real(40, julian_of(d->stamp));
  } else if (const auto* ids = std::get_if<IdBufferData>(&a.data)) {
    for (Handle h : ids->ids) out.handle(330, h);
  } else if (const auto* l = std::get_if<LayerIndexData>(&a.data)) {
    out.real(40, julian_of(l->stamp));
    out.text(100, "AcDbLayerIndex");
    out.integer(90, 0);  // the entry count stands as 0; the entries follow by themselves
    for (const LayerIndexEntry& e : l->entries) {
      out.text(8, e.layer_name);
      out.handle(360, e.id_buffer_handle);
      out.integer(90, e.index);
    }
  } else if (const auto* b = std::get_if<BreakData>(&a.data)) {
    out.integer(70, b->value_70);
    out.handle(330, b->associated_handle);
    out.integer(90, static_cast<std::int64_t>(b->references.size()));
    for (const BreakPointReference& r : b->references) {
      out.text(100, "AcDbBreakPointRef");
      out.integer(71, r.value_71);
      out.integer(72, r.value_72);
      out.integer(91, r.value_91);
      out.point(10, r.first_point);
      out.point(11, r.second_point);
    }
  } else if (const auto* m = std::get_if<CellStyleMapData>(&a.data)) {
    out.integer(90, static_cast<std::int64_t>(m->styles.size()));
    for (const TableStyleCellStyle& s : m->styles) write_cell_style_pairs(s, out, true);
  } else if (const auto* g = std::get_if<TableGeometryData>(&a.data)) {
    out.integer(90, g->row_count);
    out.integer(91, g->column_count);
    out.integer(92, static_cast<std::int64_t>(g->cells.size()));
    for (const TableGeometryCell& c : g->cells) {
      out.integer(93, c.flags);
      out.real(40, c.width);
      out.real(41, c.height);
      out.handle(330, c.geometry_handle);
      out.integer(94, static_cast<std::int64_t>(c.contents.size()));
      for (const CellContentGeometry& k : c.contents) {
        out.point(10, k.distance_to_top_left);
        out.point(11, k.distance_to_center);
        out.real(43, k.width);
        out.real(44, k.height);
        out.real(45, k.outer_width);
        out.real(46, k.outer_height);
        out.integer(95, k.flags);
      }
    }
  }
}

// An annotation-scale context: the common context values, the scale, then the part of
// its class under the markers its reader takes them from.
void write_context_data(Writer& w, const ContextData& c) {
  PairWriter& out = w.out;
  object_head(w, context_data_dxf_name(c.kind), c, "AcDbObjectContextData");
  out.integer(70, c.version);
  out.boolean(290, c.is_default);
  out.text(100, "AcDbAnnotScaleObjectContextData");
  out.handle(340, c.scale_handle);
  auto text = [&](const TextContext& t) {
    out.integer(70, t.value_70);
    out.real(50, t.rotation);
    out.point2(10, t.first_point);
    out.point2(11, t.second_point);
  };
  auto mtext = [&](const MTextContext& t) {
    out.integer(70, t.attachment);
    out.point(10, t.insertion_point);
    out.point(11, t.direction);
    out.real(40, t.value_40);
    out.real(41, t.value_41);
    out.real(42, t.value_42);
    out.real(43, t.value_43);
    out.integer(71, t.column_type);
    if (t.column_type == 0 || !t.columns) return;
    out.integer(72, t.columns->count);
    out.real(44, t.columns->width);
    out.real(45, t.columns->gutter);
    out.integer(73, t.columns->auto_height ? 1 : 0);
    out.integer(74, t.columns->flow_reversed ? 1 : 0);
    for (double hgt : t.columns->heights) out.real(46, hgt);
  };
  if (const auto* b = std::get_if<BlockReferenceContext>(&c.part)) {
    out.text(100, "AcDbBlkRefObjectContextData");
    out.real(50, b->rotation);
    out.point(10, b->insertion_point);
    out.real(41, b->scale_factors.x);
    out.real(42, b->scale_factors.y);
    out.real(43, b->scale_factors.z);
  } else if (const auto* t = std::get_if<TextContext>(&c.part)) {
    out.text(100, "AcDbTextObjectContextData");
    text(*t);
  } else if (const auto* m = std::get_if<MTextContext>(&c.part)) {
    out.text(100, "AcDbMTextObjectContextData");
    mtext(*m);
  } else if (const auto* d = std::get_if<DimensionContext>(&c.part)) {
    out.text(100, "AcDbDimensionObjectContextData");
    out.text(2, handle_hex(d->block_handle));
    out.boolean(293, d->flag_293);
    out.point2(10, d->text_point);
    out.boolean(294, d->flag_294);
    out.real(140, d->value_140);
    out.boolean(298, d->flag_298);
    out.boolean(291, d->flag_291);
    out.integer(70, d->flag_70 ? 1 : 0);
    out.boolean(292, d->flag_292);
    out.integer(71, d->flag_71 ? 1 : 0);
    out.integer(280, d->value_280);
    out.boolean(295, d->flag_295);
    out.boolean(296, d->flag_296);
    out.boolean(297, d->flag_297);
    static constexpr std::pair<ContextDataClass, std::string_view> kMarkers[] = {
        {ContextDataClass::AlignedDimension, "AcDbAlignedDimensionObjectContextData"},
        {ContextDataClass::AngularDimension, "AcDbAngularDimensionObjectContextData"},
        {ContextDataClass::DiametricDimension, "AcDbDiametricDimensionObjectContextData"},
        {ContextDataClass::RadialDimension, "AcDbRadialDimensionObjectContextData"},
        {ContextDataClass::LargeRadialDimension, "AcDbRadialDimensionLargeObjectContextData"},
        {ContextDataClass::OrdinateDimension, "AcDbOrdinateDimensionObjectContextData"},
    };
    for (const auto& [k, marker] : kMarkers)
      if (k == c.kind) out.text(100, marker);
    const bool large = c.kind == ContextDataClass::LargeRadialDimension;
    out.point(large ? 12 : 11, d->point_a);
    if (c.kind == ContextDataClass::DiametricDimension || c.kind == ContextDataClass::OrdinateDimension || large)
      out.point(large ? 13 : 12, d->point_b);
  } else if (const auto* a = std::get_if<MTextAttributeContext>(&c.part)) {
    out.text(100, "AcDbTextObjectContextData");
    text(a->text);
    out.text(100, "AcDbMTextAttributeObjectContextData");
    out.boolean(290, a->is_multiline);
    if (a->embedded) {
      out.text(100, "AcDbObjectContextData");
      out.integer(70, a->embedded->version);
      out.boolean(290, a->embedded->is_default);
      out.text(100, "AcDbAnnotScaleObjectContextData");
      out.handle(340, a->embedded->scale_handle);
      mtext(a->embedded->mtext);
    }
  } else if (const auto* l = std::get_if<LeaderContext>(&c.part)) {
    out.text(100, "AcDbLeaderObjectContextData");
    out.integer(70, static_cast<std::int64_t>(l->vertices.size()));
    for (const Vector3& v : l->vertices) out.point(10, v);
    out.point(11, l->point_11);
    out.boolean(290, l->flag_290);
    out.point(12, l->point_12);
    out.point(13, l->point_13);
  } else if (const auto* f = std::get_if<ToleranceContext>(&c.part)) {
    out.text(100, "AcDbFcfObjectContextData");
    out.point(10, f->first_point);
    out.point(11, f->second_point);  } else if (const auto* ml = std::get_if<MultiLeaderAnnotContext>(&c.part)) {
    out.text(100, "AcDbMLeaderObjectContextData");
    write_mleader_context_block(out, w.version, *ml);
  } else if (const auto* h = std::get_if<HatchContext>(&c.part)) {
    write_hatch_context_data(out, w.version, *h);
  } else if (const auto* hv = std::get_if<HatchViewContext>(&c.part)) {
    write_hatch_context_data(out, w.version, hv->hatch);
    out.text(100, "AcDbHatchViewContextData");
    out.handle(330, hv->view_handle);
    out.point(10, hv->view_point);
    out.real(51, hv->view_angle * kToDegrees);
    out.boolean(290, hv->view_flag);
  }
}

bool has_small_object_form(const CadObject& o) {
  return o.get_if<Group>() != nullptr || o.get_if<Scale>() != nullptr || o.get_if<ImageDefinition>() != nullptr ||
         o.get_if<ImageDefinitionReactor>() != nullptr || o.get_if<RasterVariables>() != nullptr ||
         o.get_if<WipeoutVariables>() != nullptr || o.get_if<PlaceHolder>() != nullptr ||
         o.get_if<MLineStyle>() != nullptr || o.get_if<DbColor>() != nullptr ||
         o.get_if<DictionaryVariable>() != nullptr || o.get_if<SortEntitiesTable>() != nullptr ||
         o.get_if<MultiLeaderStyle>() != nullptr || o.get_if<UnderlayDefinition>() != nullptr ||
         o.get_if<PlotSettings>() != nullptr || o.get_if<SpatialFilter>() != nullptr ||
         o.get_if<FieldList>() != nullptr || o.get_if<TableStyle>() != nullptr || o.get_if<VisualStyle>() != nullptr ||
         o.get_if<Material>() != nullptr || o.get_if<GeoData>() != nullptr || o.get_if<Field>() != nullptr ||
         o.get_if<Auxiliary>() != nullptr || o.get_if<ContextData>() != nullptr;
}

// A stub object: the pairs it was read as when it has them, else its head and the
// body of its kind; false, with nothing written, for a kind with no form here.
bool write_stub_object(Writer& w, const StubObject& s) {
  PairWriter& out = w.out;
  if (s.raw_dxf_codes) {
    out.text(0, stub_objects::stub_dxf_name(s.kind));
    out.handle(5, s.handle);
    for (const auto& [code, text] : *s.raw_dxf_codes) out.raw(code, text);
    return true;
  }
  const auto marker = stub_head_marker(s.kind);
  if (!marker) return false;
  if (const auto* table = std::get_if<DataTable>(&s.data)) {
    if (auto error = validate_data_table(*table)) {
      if (!w.failure) w.failure = std::move(error);
      return false;
    }
  }
  out.text(0, stub_objects::stub_dxf_name(s.kind));
  out.handle(5, s.handle);
  w.groups(s.reactors, s.xdictionary_handle);
  out.handle(330, s.owner_handle);
  if (!marker->empty()) out.text(100, *marker);
  write_stub_body(out, w.version, s.kind, s.data);
  return true;
}


// Purge preventers of dynamic blocks are not written, nor their extended data.
bool is_purge_preventer(const CadObject& o) {
  if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>()) return is_purge_preventer_name(node->dxf_name);
  if (const AssocObject* a = o.get_if<AssocObject>()) return is_purge_preventer_name(a->dxf_name);
  if (const UnknownObject* u = o.get_if<UnknownObject>()) return is_purge_preventer_name(u->dxf_name);
  return false;
}

// A constraint group kept as the pairs of a drawing whose version places a node's
// status on the other side of its connections than this drawing's does: written from
// the group those pairs make, so that a reader going by this drawing's version
// reads the same nodes.
bool write_relaid_constraint_group(Writer& w, const UnknownObject& u) {
  if (!u.raw_dxf_codes || !eq_ignore_ascii_case(u.dxf_name, "ACDBASSOC2DCONSTRAINTGROUP")) return false;
  const bool after = w.version != DwgVersion::Unknown && w.version >= DwgVersion::AC1027;
  const DwgVersion layout = constraint_group_pairs_layout(*u.raw_dxf_codes, w.version);
  if ((layout >= DwgVersion::AC1027) == after) return false;
  AssocObject group = assoc_object_of(u.dxf_name, gather_subclass_object(*u.raw_dxf_codes, u.handle), layout);
  group.raw_dxf_codes.reset();
  write_assoc_object_record(w.out, w.version, group);
  // The extended data the pairs end with, as they stand.
  bool extended = false;
  for (const auto& [code, text] : *u.raw_dxf_codes) {
    extended = extended || code == 1001;
    if (extended) w.out.raw(code, text);
  }
  return true;
}

void write_object(Writer& w, const CadObject& o) {
  PairWriter& out = w.out;
  if (is_purge_preventer(o)) return;
  if (const Dictionary* d = o.get_if<Dictionary>()) {
    write_dictionary(w, *d);
  } else if (const DictionaryWithDefault* dd = o.get_if<DictionaryWithDefault>()) {
    write_dictionary_with_default(w, *dd);
  } else if (const UnknownObject* u = o.get_if<UnknownObject>()) {
    // One kept only as the record a DWG file stored has no DXF form.
    if (!u->raw_dxf_codes && u->stored_record) return;
    if (write_relaid_constraint_group(w, *u)) return;
    out.text(0, u->dxf_name);
    out.handle(5, u->handle);
    if (u->raw_dxf_codes) {
      const auto relinked = w.layout_records.find(u->handle);
      bool in_layout = false;
      // A sort table's entry for an entity that is not written goes with it: its 331
      // and the sort handle (5) after it.
      const bool sort_table = ascii_upper(u->dxf_name) == "SORTENTSTABLE";
      bool drop_sort_handle = false;
      for (const auto& [code, text] : *u->raw_dxf_codes) {
        if (sort_table && code == 331 && w.left_out(handle_text_or_none(text))) {
          drop_sort_handle = true;
          continue;
        }
        if (std::exchange(drop_sort_handle, false) && code == 5) continue;
        if (code == 100) in_layout = text == "AcDbLayout";
        if (in_layout && code == 330 && relinked != w.layout_records.end()) {
          out.handle(330, relinked->second);
          in_layout = false;
          continue;
        }
        out.raw(code, text);
      }
    }
  } else if (const AssocObject* a = o.get_if<AssocObject>()) {
    if (a->dxf_name.empty()) return;
    write_assoc_object_dxf(out, w.version, *a);
  } else if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>()) {
    if (!write_block_object_dxf(out, *node, w.version)) return;
  } else if (const ProxyObject* proxy = o.get_if<ProxyObject>()) {
    write_proxy_object_dxf(out, w.version, *proxy);
  } else if (const RegisteredClassObject* rc = o.get_if<RegisteredClassObject>()) {
    write_registered_class_object_dxf(out, w.version, *rc);
  } else if (const LsObject* ls = o.get_if<LsObject>()) {
    object_head(w, ls->dxf_name(), *ls, "");
    write_ls_object_body(out, *ls);
  } else if (const StubObject* st = o.get_if<StubObject>()) {
    if (!write_stub_object(w, *st)) return;
  } else if (const Layout* l = o.get_if<Layout>()) {
    object_head(w, "LAYOUT", *l, "AcDbPlotSettings", true);
    if (l->raw_plot_codes) {
      for (const auto& [code, text] : *l->raw_plot_codes) out.raw(code, text);
    } else {
      write_plot_settings(out, *l, l->name == "Model");
    }
    out.text(100, "AcDbLayout");
    out.text(1, l->name);
    out.i16(70, l->layout_flags);
    out.i16(71, static_cast<std::int16_t>(l->tab_order));
    out.point2(10, l->limits_min);
    out.point2(11, l->limits_max);
    out.point(12, l->insertion_base);
    out.point(14, l->extents_min);
    out.point(15, l->extents_max);
    out.real(146, l->elevation);
    out.point(13, l->ucs_origin);
    out.point(16, l->ucs_x_axis);
    out.point(17, l->ucs_y_axis);
    out.i16(76, l->ucs_ortho_type);
    out.handle(330, w.layout_records.count(l->handle) != 0 ? w.layout_records.at(l->handle) : l->block_record_handle);
    if (l->viewport_handle != kNoHandle) out.handle(331, l->viewport_handle);
    if (l->ucs_handle != kNoHandle) out.handle(345, l->ucs_handle);
    if (l->base_ucs_handle != kNoHandle) out.handle(346, l->base_ucs_handle);
  } else if (const XRecord* x = o.get_if<XRecord>()) {
    out.text(0, "XRECORD");
    out.handle(5, x->handle);
    w.groups(x->reactors, x->xdictionary_handle);
    out.handle(330, x->owner_handle);
    out.text(100, "AcDbXrecord");
    out.i16(280, x->cloning_flag);
    for (const XRecordValue& v : x->values) {
      switch (v.type) {
        case XRecordValue::Type::Text: out.raw(v.code, v.text); break;
        case XRecordValue::Type::Real: out.real(v.code, v.real); break;
        case XRecordValue::Type::Integer: out.integer(v.code, v.integer); break;
        case XRecordValue::Type::Point: out.point(v.code, v.point); break;
        case XRecordValue::Type::Bytes: out.bytes(v.code, v.bytes); break;
        case XRecordValue::Type::Handle: out.handle(v.code, v.handle); break;
      }
    }
  } else if (const TableStyle* t = o.get_if<TableStyle>()) {
    write_table_style(w, *t);
  } else if (const VisualStyle* v = o.get_if<VisualStyle>()) {
    write_visual_style(w, *v);
  } else if (const Material* m = o.get_if<Material>()) {
    write_material(w, *m);
  } else if (const GeoData* g = o.get_if<GeoData>()) {
    write_geo_data(w, *g);
  } else if (const Field* f = o.get_if<Field>()) {
    write_field(w, *f);
  } else if (const Auxiliary* a = o.get_if<Auxiliary>()) {
    write_auxiliary(w, *a);
  } else if (const ContextData* c = o.get_if<ContextData>()) {
    write_context_data(w, *c);
  } else if (!write_small_object(w, o)) {
    return;  // kinds only the DWG side fills have no DXF form here yet
  }
  w.record_xdata(o.handle());
  // A definition not loaded whose extended data no longer says so (a DWG read keeps
  // the mark in the flag alone) says it again.
  if (const UnderlayDefinition* u = o.get_if<UnderlayDefinition>(); u != nullptr && u->not_loaded) {
    auto x = w.doc.extended_data.find(u->handle);
    if (x == w.doc.extended_data.end() || std::none_of(x->second.records.begin(), x->second.records.end(), is_noload_mark)) {
      w.out.text(1001, "ACAD");
      w.out.text(1000, "NOLOAD");
    }
  }
}

// The ACDSDATA section, only when modeler data was collected: the head, the six
// schemas with the property records of the first two, then one record per body.
void write_acds_section(Writer& w) {
  std::vector<std::pair<Handle, std::vector<std::uint8_t>>> records = std::move(w.acds_records);
  w.acds_records.clear();
  if (records.empty()) return;
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "ACDSDATA");
  out.i16(70, 2);
  out.i16(71, 2);
  // The first two carry the schema's number, the last two its identifier; the last
  // ends with a 16-bit 282 where the others end with a boolean 291.
  auto property_records = [&](int schema) {
    static constexpr struct {
      int number;
      std::string_view name;
      int type;
    } kRecords[] = {{2, "AcDbDs::TreatedAsObjectData", 1}, {3, "AcDbDs::Legacy", 1}, {4, "AcDs:Indexable", 1},
                    {5, "AcDbDs::HandleAttribute", 7}};
    for (const auto& r : kRecords) {
      out.text(101, "ACDSRECORD");
      if (r.number < 4) out.i32(95, schema);
      else out.text(1, "AcDbDs::ID");
      out.i32(90, r.number);
      out.text(2, r.name);
      out.integer(280, r.type);
      if (r.number < 5) out.boolean(291, true);
      else out.i16(282, 1);
    }
  };
  auto schema_head = [&](int number, std::string_view name, std::string_view property, int type, int count) {
    out.text(0, "ACDSSCHEMA");
    out.i32(90, number);
    out.text(1, name);
    out.text(2, property);
    out.integer(280, type);
    out.i32(91, count);
  };
  auto data_schema = [&](int number, std::string_view name, std::string_view property) {
    schema_head(number, name, "AcDbDs::ID", 10, 8);
    out.text(2, property);
    out.integer(280, 15);
    out.i32(91, 0);
    property_records(number);
  };
  data_schema(0, "AcDb_Thumbnail_Schema", "Thumbnail_Data");
  data_schema(1, "AcDb3DSolid_ASM_Data", "ASM_Data");
  schema_head(2, "AcDbDs::TreatedAsObjectDataSchema", "AcDbDs::TreatedAsObjectData", 1, 0);
  schema_head(3, "AcDbDs::LegacySchema", "AcDbDs::Legacy", 1, 0);
  schema_head(4, "AcDbDs::IndexedPropertySchema", "AcDs:Indexable", 1, 0);
  schema_head(5, "AcDbDs::HandleAttributeSchema", "AcDbDs::HandleAttribute", 7, 1);
  out.i16(284, 1);
  for (const auto& [handle, bytes] : records) {
    out.text(0, "ACDSRECORD");
    out.i32(90, 1);
    out.text(2, "AcDbDs::ID");
    out.integer(280, 10);
    out.handle(320, handle);
    out.text(2, "ASM_Data");
    out.integer(280, 15);
    out.i32(94, static_cast<std::int64_t>(bytes.size()));
    if (!bytes.empty()) out.bytes(310, bytes);
  }
  out.text(0, "ENDSEC");
}

void write_objects(Writer& w, const std::vector<Handle>& order) {
  w.out.text(0, "SECTION");
  w.out.text(2, "OBJECTS");
  for (Handle h : order) {
    if (const CadObject* o = w.doc.object(h)) write_object(w, *o);
  }
  w.out.text(0, "ENDSEC");
}

Handle max_handle(const CadDocument& d) {
  Handle m = 0;
  for_each_handle(d, [&](Handle h) { m = std::max(m, h); });
  return m;
}

bool has_dxf_form(const CadObject& o) {
  if (is_purge_preventer(o)) return false;
  const StubObject* stub = o.get_if<StubObject>();
  if (stub != nullptr) return stub->raw_dxf_codes.has_value() || stub_head_marker(stub->kind).has_value();
  if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>())
    return has_dynamic_block_form(*node) || has_block_object_record_form(*node);
  if (o.get_if<LsObject>() != nullptr || o.get_if<ProxyObject>() != nullptr) return true;
  if (o.get_if<RegisteredClassObject>() != nullptr) return true;
  if (const AssocObject* a = o.get_if<AssocObject>()) return !a->dxf_name.empty();
  if (const UnknownObject* u = o.get_if<UnknownObject>()) return u->raw_dxf_codes || !u->stored_record;
  return o.get_if<Dictionary>() != nullptr || o.get_if<DictionaryWithDefault>() != nullptr ||
         o.get_if<Layout>() != nullptr ||
         o.get_if<XRecord>() != nullptr || has_small_object_form(o);
}

// Purge preventers are left out whatever the options say; the entries naming them go too.
bool has_purge_preventer(const CadDocument& d) {
  for (const auto& [h, o] : d.objects())
    if (is_purge_preventer(o)) return true;
  return false;
}

// Dictionary entries whose object is not written (a kind the reader did not decode, or
// no record at all) are left out, so nothing in the file names a missing handle. A
// dictionary under the root that loses every entry that way goes too, with its root
// entry: a reader then makes its own layouts, groups or line styles in its place.
struct TrimmedDictionaries {
  std::unordered_map<Handle, decltype(Dictionary::entries)> entries;  // dictionary -> entries kept
  std::unordered_set<Handle> dropped;
};

TrimmedDictionaries trim_dictionaries(const CadDocument& d, Handle root) {
  std::unordered_set<Handle> present;
  for_each_handle(d, [&](Handle h) { present.insert(h); });
  for (const auto& [h, o] : d.objects())
    if (!has_dxf_form(o)) present.erase(h);
  present.erase(kNoHandle);
  for (std::size_t i = 0; i < d.entity_count(); ++i)
    if (has_no_dxf_body(d.entity_at(i))) present.erase(d.entity_at(i).handle());
  // The dictionaries that name each object.
  std::unordered_multimap<Handle, Handle> listed_by;
  for (const auto& [h, o] : d.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    const DictionaryWithDefault* with_default = o.get_if<DictionaryWithDefault>();
    if (dict == nullptr && with_default == nullptr) continue;
    for (const auto& e : dict != nullptr ? dict->entries : with_default->entries)
      if (e.second != h) listed_by.emplace(e.second, h);
  }
  auto listed_in_written = [&](Handle h) {
    const auto [first, last] = listed_by.equal_range(h);
    return std::any_of(first, last, [&](const auto& e) { return present.count(e.second) != 0; });
  };
  TrimmedDictionaries t;
  for (bool again = true; again;) {
    again = false;
    for (const auto& [h, o] : d.objects()) {
      if (t.dropped.count(h) != 0 || !has_dxf_form(o)) continue;
      // An object whose owner is not written (an extension dictionary of an object
      // kind the reader keeps no record of) goes with it, unless a dictionary that is
      // written names it: its owner handle then names nothing the file holds.
      const Handle owner = o.owner_handle();
      if (h != root && owner != kNoHandle && present.count(owner) == 0 && !listed_in_written(h)) {
        t.dropped.insert(h);
        present.erase(h);
        again = true;
        continue;
      }
      const Dictionary* dict = o.get_if<Dictionary>();
      const DictionaryWithDefault* with_default = o.get_if<DictionaryWithDefault>();
      if (dict == nullptr && with_default == nullptr) continue;
      // Without its default object a dictionary with a default is not kept at all.
      if (with_default != nullptr && with_default->default_handle != kNoHandle &&
          present.count(with_default->default_handle) == 0) {
        t.dropped.insert(h);
        present.erase(h);
        again = true;
        continue;
      }
      const auto known = t.entries.find(h);
      const auto& current = known != t.entries.end() ? known->second : dict != nullptr ? dict->entries : with_default->entries;
      if (std::all_of(current.begin(), current.end(), [&](const auto& e) { return present.count(e.second) != 0; }))
        continue;
      auto kept = current;
      std::erase_if(kept, [&](const auto& e) { return present.count(e.second) == 0; });
      again = true;
      if (kept.empty() && h != root && dict != nullptr && dict->owner_handle == root) {
        t.dropped.insert(h);
        present.erase(h);
      }
      t.entries[h] = std::move(kept);
    }
  }
  return t;
}

}  // namespace

DwgVersion dxf_output_version(DwgVersion version) {
  return version == DwgVersion::Unknown || version == DwgVersion::AC1009 ? DwgVersion::AC1012 : version;
}


// The column settings and linked column entities that an MTEXT of R2007 to R2013
// keeps in its ACAD extended data, and that data without them.
struct LinkedColumns {
  MTextColumnData data;
  std::vector<Handle> columns;
  ExtendedData rest;
};

std::optional<LinkedColumns> linked_columns_of(const MText& m) {
  using K = ExtendedDataKind;
  LinkedColumns out;
  out.rest = m.common.extended_data;
  bool info = false, linked = false;
  for (ExtendedDataRecord& rec : out.rest.records) {
    if (rec.application_name != "ACAD") continue;
    std::vector<ExtendedDataValue> kept;
    const std::vector<ExtendedDataValue>& v = rec.values;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMN_INFO_BEGIN") {
        info = true;
        for (++i; i < v.size() && !(v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMN_INFO_END"); ++i) {
          if (v[i].kind != K::Integer16 || i + 1 >= v.size()) continue;
          const ExtendedDataValue& x = v[i + 1];
          MTextColumnData& c = out.data;
          switch (v[i].integer) {
            case 75: c.column_type = static_cast<std::uint16_t>(x.integer); ++i; break;
            case 76: c.column_count = x.integer; ++i; break;
            case 78: c.flow_reversed = x.integer != 0; ++i; break;
            case 79: c.auto_height = x.integer != 0; ++i; break;
            case 48: c.width = x.real; ++i; break;
            case 49: c.gutter = x.real; ++i; break;
            case 50:
              ++i;
              for (std::int32_t n = x.integer; n > 0 && i + 1 < v.size() && v[i + 1].kind == K::Real; --n) {
                c.heights.push_back(v[++i].real);
              }
              break;
            default: break;
          }
        }
        continue;
      }
      if (v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMNS_BEGIN") {
        linked = true;
        for (++i; i < v.size() && !(v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMNS_END"); ++i) {
          if (v[i].kind == K::Handle) out.columns.push_back(v[i].handle);
        }
        continue;
      }
      kept.push_back(v[i]);
    }
    rec.values = std::move(kept);
  }
  if (!info || !linked || out.data.column_type == 0) return std::nullopt;
  auto& records = out.rest.records;
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const ExtendedDataRecord& r) { return r.application_name == "ACAD" && r.values.empty(); }),
                records.end());
  return out;
}

// From R2018 the columns of an MTEXT are one record: the text of the linked column
// entities an older drawing has is joined to the first column's, which takes the
// column settings; the linked ones are not written. A column that is no MTEXT of the
// drawing leaves its MTEXT as it is.
std::unordered_set<Handle> join_linked_columns(const CadDocument& doc, CadDocument*& made, CadDocument& copy) {
  std::unordered_set<Handle> joined;
  std::vector<std::pair<Handle, MText>> firsts;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const MText* m = doc.entity_at(i).get_if<MText>();
    if (m == nullptr || m->column_data.column_type != 0 || m->common.handle == kNoHandle) continue;
    std::optional<LinkedColumns> linked = linked_columns_of(*m);
    if (!linked) continue;
    MText first = *m;
    bool complete = true;
    for (Handle h : linked->columns) {
      const Entity* e = h != m->common.handle ? doc.entity(h) : nullptr;
      const MText* column = e != nullptr ? e->get_if<MText>() : nullptr;
      if (column == nullptr || joined.count(h) != 0) {
        complete = false;
        break;
      }
      first.value += column->value;
    }
    if (!complete) continue;
    first.column_data = std::move(linked->data);
    first.common.extended_data = std::move(linked->rest);
    for (Handle h : linked->columns) joined.insert(h);
    firsts.emplace_back(m->common.handle, std::move(first));
  }
  if (firsts.empty()) return joined;
  if (made == nullptr) {
    copy = doc;
    made = &copy;
  }
  for (auto& [h, first] : firsts) {
    if (Entity* e = made->entity_mut(h)) *e = Entity(std::move(first));
  }
  return joined;
}

namespace {

std::variant<std::string, CadError> write_dxf_prepared(const CadDocument& doc, DxfWriteOptions options) {
  const DwgVersion version = dxf_output_version(doc.version);
  // Up to AC1018 text is in the drawing's code page, with a \U+ escape for a character
  // the page cannot hold; later versions, and a page that names no byte code (UTF-8,
  // ASCII), take UTF-8.
  std::optional<code_page::CodePage> page;
  if (!at_least(version, DwgVersion::AC1021)) page = code_page::code_page_from_name(doc.header.dwgcodepage);
  Writer w{doc, version, PairWriter(options.binary, page, false), handle_next(max_handle(doc)), kNoHandle, kNoHandle, {}, {}, {}, {}, {}};
  if (const BlockRecord* m = doc.block_records.get("*Model_Space")) w.model = m->handle;
  if (const BlockRecord* p = doc.block_records.get("*Paper_Space")) w.paper = p->handle;
  for (const auto& [h, o] : doc.objects()) w.object_handles.insert(h);

  // The objects, the named-object dictionary first; one is made when the document
  // has none (a drawing read from R12), with the group and layout dictionaries.
  std::vector<Handle> order;
  for (const auto& [h, o] : doc.objects()) order.push_back(h);
  std::sort(order.begin(), order.end());
  CadDocument* made = nullptr;
  CadDocument copy;
  Handle root = doc.header.named_objects_dictionary_handle;
  const CadObject* root_object = doc.object(root);
  if (root_object == nullptr || root_object->get_if<Dictionary>() == nullptr) {
    copy = doc;
    made = &copy;
    root = root == kNoHandle || root_object != nullptr ? w.fresh() : root;
    Dictionary r;
    r.handle = root;
    Dictionary groups;
    groups.handle = w.fresh();
    groups.owner_handle = root;
    r.entries.emplace_back("ACAD_GROUP", groups.handle);
    r.hard_owned_names.push_back("ACAD_GROUP");
    const CadObject* layouts = doc.object(doc.header.layout_dictionary_handle);
    if (layouts != nullptr && layouts->get_if<Dictionary>() != nullptr) {
      r.entries.emplace_back("ACAD_LAYOUT", doc.header.layout_dictionary_handle);
      r.hard_owned_names.push_back("ACAD_LAYOUT");
      if (CadObject* l = copy.object_mut(doc.header.layout_dictionary_handle)) l->get_if<Dictionary>()->owner_handle = root;
    }
    const Handle gh = groups.handle;
    copy.set_object(gh, std::move(groups));
    copy.set_object(root, std::move(r));
    order.push_back(gh);
    std::sort(order.begin(), order.end());
  }
  const TrimmedDictionaries trimmed =
      options.leave_out_unwritten || has_purge_preventer(doc) ? trim_dictionaries(made != nullptr ? *made : doc, root) : TrimmedDictionaries{};
  if (!trimmed.entries.empty() && made == nullptr) {
    copy = doc;
    made = &copy;
  }
  for (const auto& [h, entries] : trimmed.entries) {
    CadObject* o = made->object_mut(h);
    if (Dictionary* d = o->get_if<Dictionary>()) d->entries = entries;
    if (DictionaryWithDefault* d = o->get_if<DictionaryWithDefault>()) d->entries = entries;
  }
  const std::unordered_set<Handle>& dropped = trimmed.dropped;
  order.erase(std::remove_if(order.begin(), order.end(), [&](Handle h) { return h == root || dropped.count(h) != 0; }),
              order.end());
  order.insert(order.begin(), root);
  std::unordered_set<Handle> joined;
  if (at_least(version, DwgVersion::AC1032)) joined = join_linked_columns(doc, made, copy);
  const CadDocument& source = made != nullptr ? *made : doc;
  Writer body{source, version, PairWriter(options.binary, page, false), w.next, kNoHandle, kNoHandle, {}, {}, {}, {}, {}};
  body.model = w.model;
  body.paper = w.paper;
  body.object_handles = std::move(w.object_handles);
  for (std::size_t i = 0; i < source.entity_count(); ++i)
    if (!entity_written(source.entity_at(i))) body.unwritten_entities.insert(source.entity_at(i).handle());
  body.skipped = options.skipped;
  body.joined_columns = std::move(joined);
  body.joined = options.joined_columns;
  for (Handle h : order) body.object_handles.insert(h);

  // A layout that names no block record takes the model space ("Model") or the first
  // paper-space record that no layout claims.
  {
    std::unordered_set<Handle> records, claimed;
    for (const auto& entry : source.block_records) records.insert(entry.record.handle);
    auto name_of = [](const CadObject& o) -> std::string {
      if (const Layout* l = o.get_if<Layout>()) return l->name;
      bool in_layout = false;
      if (const UnknownObject* u = o.get_if<UnknownObject>(); u != nullptr && u->raw_dxf_codes) {
        for (const auto& [code, text] : *u->raw_dxf_codes) {
          if (code == 100) in_layout = text == "AcDbLayout";
          if (in_layout && code == 1) return text;
        }
      }
      return {};
    };
    for (Handle h : order) {
      const CadObject* o = source.object(h);
      const auto record = o != nullptr ? layout_block_record(*o) : std::nullopt;
      if (record && records.count(*record) != 0) claimed.insert(*record);
    }
    for (Handle h : order) {
      const CadObject* o = source.object(h);
      const auto record = o != nullptr ? layout_block_record(*o) : std::nullopt;
      if (!record || records.count(*record) != 0) continue;
      for (const auto& entry : source.block_records) {
        const BlockRecord& r = entry.record;
        const bool model_layout = eq_ignore_ascii_case(name_of(*o), "Model");
        const bool fits = model_layout ? r.handle == body.model
                                       : r.name.rfind("*Paper_Space", 0) == 0 || r.name.rfind("*PAPER_SPACE", 0) == 0;
        if (fits && claimed.count(r.handle) == 0) {
          body.layout_records[h] = r.handle;
          claimed.insert(r.handle);
          break;
        }
      }
    }
  }
  {
    std::unordered_set<Handle> listed, records;
    for (const auto& entry : source.block_records) {
      records.insert(entry.record.handle);
      listed.insert(entry.record.entity_handles.begin(), entry.record.entity_handles.end());
    }
    for (std::size_t i = 0; i < source.entity_count(); ++i) {
      const Entity& e = source.entity_at(i);
      const EntityKind k = e.kind();
      if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
          k == EntityKind::AttributeEntity || (e.handle() != kNoHandle && listed.count(e.handle()) != 0))
        continue;
      Handle owner = e.common().owner_handle;
      // A viewport has no place in the model space: one without a known owner goes
      // to the paper space with the entities marked for it.
      const bool paper_side = e.common().entity_mode == std::optional<std::uint8_t>(1) || k == EntityKind::Viewport;
      if (records.count(owner) == 0) owner = paper_side && body.paper != kNoHandle ? body.paper : body.model;
      body.unlisted[owner].push_back(&e);
    }
  }
  std::unordered_map<Handle, std::pair<Handle, Handle>> block_handles;
  for (const auto& entry : source.block_records) {
    const BlockRecord& r = entry.record;
    block_handles[r.handle] = {r.block_entity_handle != kNoHandle ? r.block_entity_handle : body.fresh(),
                               r.block_end_handle != kNoHandle ? r.block_end_handle : body.fresh()};
  }
  std::unordered_map<std::string, Handle> table_handles;
  write_classes(body);
  write_tables(body, table_handles);
  write_blocks(body, block_handles);
  write_entities(body);
  write_objects(body, order);
  if (body.failure) return *body.failure;
  write_acds_section(body);
  body.out.text(0, "EOF");

  PairWriter head(options.binary, page, false);
  write_header(body, head, body.next);
  std::string bytes = std::move(head.data());
  const std::string& rest = body.out.data();
  const std::size_t skip = options.binary ? kBinaryDxfSentinel.size() : 0;
  bytes.append(rest, skip, std::string::npos);
  return bytes;
}

}  // namespace

std::variant<std::string, CadError> write_dxf_bytes(const CadDocument& doc, DxfWriteOptions options) {
  // The named cell styles of a table style go to the cell style map of its extension
  // dictionary, on a copy; the caller's document is never changed.
  if (at_least(dxf_output_version(doc.version), DwgVersion::AC1015) && io::dwg::needs_cell_style_maps(doc)) {
    CadDocument mapped = doc;
    io::dwg::add_cell_style_maps(mapped);
    return write_dxf_prepared(mapped, options);
  }
  return write_dxf_prepared(doc, options);
}

}  // namespace dwgforge::io::dxf
