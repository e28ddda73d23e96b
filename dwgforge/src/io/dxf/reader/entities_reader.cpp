#include <algorithm>
#include <array>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "entities/entity_behavior.h"
#include "io/dxf/reader/annotation_readers.h"
#include "io/dxf/reader/attribute_readers.h"
#include "io/dxf/reader/curve_readers.h"
#include "io/dxf/reader/default_objects.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/extended_entity_readers.h"
#include "io/dxf/reader/gathered_object_reader.h"
#include "io/dxf/reader/insert_reader.h"
#include "io/dxf/reader/line_style_reader.h"
#include "io/dxf/reader/ole_frame_reader.h"
#include "io/dxf/reader/polyline_reader.h"
#include "io/dxf/reader/section_reader.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/simple_entity_readers.h"
#include "io/dxf/reader/surface_readers.h"
#include "io/dxf/reader/view_symbol_readers.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

BlockRecord* block_record_of(CadDocument& doc, Handle h) {
  if (h == kNoHandle) return nullptr;
  for (auto& entry : doc.block_records) {
    if (entry.record.handle == h) return &entry.record;
  }
  return nullptr;
}

// Files an entity read from the ENTITIES section: a handle when it has none, an
// owner block record when it has none, and a place in its owner's entity list.
void add_read_entity(CadDocument& doc, Entity entity) {
  EntityCommon& c = entity.common();
  // A handle that an entity read before already holds would hide that entity:
  // the later one gets a handle of its own.
  if (c.handle != kNoHandle && doc.entity(c.handle) != nullptr) {
    doc.notifications.push(0, "Duplicate entity handle " + handle_hex(c.handle) + " replaced");
    c.handle = kNoHandle;
  }
  // The ENTITIES section holds the entities of the two spaces only: an owner that
  // names neither (another block record, or nothing) leaves the space mark to decide.
  if (c.owner_handle != kNoHandle) {
    const BlockRecord* paper = doc.block_records.get("*Paper_Space");
    const BlockRecord* model = doc.block_records.get("*Model_Space");
    const bool own_space = (paper != nullptr && c.owner_handle == paper->handle) ||
                           (model != nullptr && c.owner_handle == model->handle);
    if (!own_space) c.owner_handle = kNoHandle;
  }
  if (c.handle == kNoHandle) {
    c.handle = doc.allocate_handle();
  } else {
    doc.next_handle = std::max(doc.next_handle, handle_next(c.handle));
    doc.header.handseed = std::max(doc.header.handseed, handle_next(c.handle));
  }
  if (c.owner_handle == kNoHandle) {
    const BlockRecord* paper = doc.block_records.get("*Paper_Space");
    const BlockRecord* model = doc.block_records.get("*Model_Space");
    if (c.entity_mode == std::optional<std::uint8_t>(1) && paper != nullptr && paper->handle != kNoHandle) {
      c.owner_handle = paper->handle;
    } else if (model != nullptr) {
      c.owner_handle = model->handle;
    }
  }
  const EntityKind kind = entity.kind();
  if (kind != EntityKind::Block && kind != EntityKind::BlockEnd && kind != EntityKind::AttributeEntity) {
    BlockRecord* owner = block_record_of(doc, c.owner_handle);
    if (owner == nullptr) {
      owner = doc.block_records.get("*Model_Space");
      if (owner != nullptr) c.owner_handle = owner->handle;
    }
    if (owner != nullptr) owner->entity_handles.push_back(c.handle);
  }
  doc.add_entity(std::move(entity));
}

template <typename Record>
std::variant<std::optional<Entity>, CadError> wrap(std::variant<Record, CadError> read) {
  if (auto* e = std::get_if<CadError>(&read)) return *e;
  return std::optional<Entity>(Entity(std::move(std::get<Record>(read))));
}

// The entities of applications' registered classes that a drawing may hold without
// their application.
// `upper` is the name in full Unicode upper case ("ſ" is an S).
bool is_registered_class_entity_name(std::string_view upper) {
  for (std::string_view n : {"WALL", "MCSDBOBJECT", "NOTEPOSITION", "SPDSLEVELMARK", "SPDSRELATIONMARK",
                             "ACAD_PROXY_ENTITY_WRAPPER"}) {
    if (upper == n) return true;
  }
  return false;
}

// Such an entity keeps its common part and, as read, every other pair under the
// subclass marker before it.
std::variant<ExtendedEntity, CadError> read_registered_class_entity(DxfStreamReader& reader, const std::string& name) {
  EntityCommon common;
  RegisteredClassEntityData data;
  data.dxf_name = name;
  // The class of the name as it was recognised: in full Unicode upper case.
  data.cpp_class_name = class_name_for_record(upper_key(name));
  std::string subclass;
  DxfStatus failed;
  auto own = [&](DxfPair& p) {
    switch (p.code) {
      case 8: common.layer = p.text; return true;
      case 62: common.color = p.as_i16() ? color_from_number(*p.as_i16()) : Color{}; return true;
      case 370:
        if (auto v = p.as_i16()) common.line_weight = LineWeight::from_code(*v);
        return true;
      case 100: subclass = p.text; return true;
      default: break;
    }
    if (subclass.empty() || subclass == "AcDbEntity") {
      const DxfPair kept = p;
      auto taken = read_common_entity_code(reader, std::move(p), common);
      if (auto* e = std::get_if<CadError>(&taken)) {
        failed = *e;
      } else if (!std::get<bool>(taken)) {
        data.properties.push_back(semantic_property_from_pair(subclass, kept));
      }
    } else {
      data.properties.push_back(semantic_property_from_pair(subclass, p));
    }
    return true;
  };
  if (auto e = read_loop(reader, common, own, &failed)) return *e;
  return ExtendedEntity{std::move(common), ExtendedEntityData(std::move(data))};
}

// The extended-entity reader serves its names in any letter case, but a record is
// dispatched to it only under a name exactly as programs write it: upper case, and
// "Format" of the early releases. "camera" is another name, kept as an unknown entity.
bool is_extended_record_name(std::string_view name) {
  if (name == "Format") return true;
  const bool has_lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return !has_lower && is_extended_entity_name(name);
}

}  // namespace

std::variant<std::optional<Entity>, CadError> read_entity_record(DxfStreamReader& reader, CadDocument& document,
                                                                 const std::string& name, bool inside_block) {
  if (name == "POINT") return wrap(read_point(reader));
  if (name == "LINE" || name == "3DLINE") return wrap(read_line(reader));
  if (name == "CIRCLE") return wrap(read_circle(reader));
  if (name == "ARC") return wrap(read_arc(reader));
  if (name == "ELLIPSE") return wrap(read_ellipse(reader));
  if (name == "POLYLINE") {
    auto read = read_polyline(reader);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    return std::optional<Entity>(std::move(std::get<Entity>(read)));
  }
  if (name == "INSERT" || name == "ACIDBLOCKREFERENCE" || name == "ACDBVIEWREPBLOCKREFERENCE") {
    return wrap(read_insert(reader));
  }
  if (name == "ATTRIB") return wrap(read_attrib(reader));
  if (name == "ATTDEF") return wrap(read_attdef(reader));
  if (name == "LWPOLYLINE") return wrap(read_lwpolyline(reader));
  if (name == "TEXT") return wrap(read_text(reader));
  if (name == "MTEXT") return wrap(read_mtext(reader));
  if (name == "SOLID" || name == "TRACE") {
    auto read = read_solid(reader);
    if (auto* solid = std::get_if<Solid>(&read)) solid->is_trace = name == "TRACE";
    return wrap(std::move(read));
  }
  if (name == "3DFACE") return wrap(read_3dface(reader));
  if (name == "XLINE" || name == "RAY") {
    auto read = read_xline_or_ray(reader);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    XLine& x = std::get<XLine>(read);
    if (name == "XLINE") return std::optional<Entity>(Entity(std::move(x)));
    return std::optional<Entity>(Entity(Ray{std::move(x.common), x.base_point, x.direction}));
  }
  if (name == "SPLINE") return wrap(read_spline(reader));
  if (name == "HELIX") return wrap(read_helix(reader));
  if (name == "DIMENSION") return wrap(read_dimension(reader));
  if (name == "ARC_DIMENSION" || name == "LARGE_RADIAL_DIMENSION") return wrap(read_named_dimension(reader, name));
  if (name == "HATCH" || name == "MPOLYGON") return wrap(read_hatch(reader, name == "MPOLYGON"));
  if (name == "LEADER") return wrap(read_leader(reader));
  if (name == "MLINE") return wrap(read_mline(reader));
  if (name == "VIEWPORT") return wrap(read_viewport(reader));
  if (name == "TOLERANCE") return wrap(read_tolerance(reader));
  if (name == "SHAPE") return wrap(read_shape(reader));
  if (name == "MESH") return wrap(read_mesh(reader));
  if (name == "MULTILEADER" || name == "MLEADER") return wrap(read_multileader(reader));
  if (name == "ACAD_TABLE" || name == "TABLE") return wrap(read_acad_table(reader));
  if (name == "LIGHT") return wrap(read_light(reader));
  if (name == "IMAGE") return wrap(read_raster_image(reader, false));
  if (name == "WIPEOUT") {
    auto read = read_raster_image(reader, true);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    RasterImage& i = std::get<RasterImage>(read);
    Wipeout w{std::move(i.common), i.class_version, i.insertion_point, i.u_vector, i.v_vector, i.size, {},
              i.clipping_enabled, i.brightness, i.contrast, i.fade, i.clip_boundary.clip_mode,
              i.clip_boundary.clip_type, std::move(i.clip_boundary.vertices), i.definition_handle,
              i.definition_reactor_handle};
    w.flags.bits = i.flags.bits;
    return std::optional<Entity>(Entity(std::move(w)));
  }
  if (name == "3DSOLID" || name == "REGION" || name == "BODY") {
    auto read = read_modeler_body(reader);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    ModelerBody& body = std::get<ModelerBody>(read);
    // Only a solid keeps its identifier; a region or a body reads it and drops it.
    if (name != "3DSOLID") body.uid.clear();
    if (name == "REGION") return std::optional<Entity>(Entity(Region{std::move(body)}));
    if (name == "BODY") return std::optional<Entity>(Entity(Body{std::move(body)}));
    return std::optional<Entity>(Entity(Solid3D{std::move(body)}));
  }
  if (name == "SURFACE" || name == "PLANESURFACE" || name == "NURBSURFACE" || name == "EXTRUDEDSURFACE" ||
      name == "REVOLVEDSURFACE" || name == "SWEPTSURFACE" || name == "LOFTEDSURFACE") {
    auto read = read_surface(reader, name, document.version);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    return std::optional<Entity>(Entity(Boxed<Surface>(std::move(std::get<Surface>(read)))));
  }
  if (is_extended_record_name(name)) {
    auto read = read_extended_entity(reader, name);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    if (auto& x = std::get<std::optional<ExtendedEntity>>(read)) return std::optional<Entity>(Entity(std::move(*x)));
  }
  if (name == "SECTIONLINE") return wrap(read_sectionline(reader));
  if (name == "DRAWINGVIEW") return wrap(read_drawingview(reader));
  if (name == "OLE2FRAME") return wrap(read_ole2frame(reader));
  if (name == "PDFUNDERLAY" || name == "DWFUNDERLAY" || name == "DGNUNDERLAY") return wrap(read_underlay(reader, name));
  if (is_registered_class_entity_name(upper_key(name))) return wrap(read_registered_class_entity(reader, name));
  // The other kinds come here as their readers are built; until then they are kept
  // whole as unknown entities, so nothing is lost.
  if (!inside_block) document.notifications.push(0, "Entity not supported, read as UnknownEntity: " + name);
  auto r = read_unknown_entity(reader, name);
  if (auto* e = std::get_if<CadError>(&r)) return *e;
  return std::optional<Entity>(Entity(std::move(std::get<UnknownEntity>(r))));
}

DxfStatus read_dxf_entities(CadDocument& document, SectionReadContext& context) {
  DxfStreamReader& reader = context.reader;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) return std::nullopt;
    if (r.pair->code != 0) continue;
    const std::string name = std::move(r.pair->text);
    const std::size_t before = document.entity_count();
    if (name == "SEQEND") {
      if (auto e = skip_seqend(reader)) return e;
      continue;
    }
    auto read = read_entity_record(reader, document, name, false);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    if (auto& entity = std::get<0>(read)) add_read_entity(document, std::move(*entity));
    context.count(document.entity_count() - before);
  }
}

std::variant<bool, CadError> read_dxf_blocks(DxfStreamReader& reader, CadDocument& doc) {
  std::string xref_path, name2, name3, description;
  Handle block_handle = kNoHandle, record_handle = kNoHandle;
  std::optional<double> x, y, z;
  std::int16_t flags = 0;
  // 1. The BLOCK record.
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) return false;
    const DxfPair& p = *r.pair;
    if (p.code == 0) {
      reader.push_back(std::move(*r.pair));
      break;
    }
    switch (p.code) {
      case 1: xref_path = p.text; break;
      case 2: name2 = p.text; break;
      case 3: name3 = p.text; break;
      case 4: description = p.text; break;
      case 5: if (auto h = parse_handle_exact(p.text)) block_handle = *h; break;
      case 330:
        if (record_handle == kNoHandle) record_handle = parse_handle_text(p.text).value_or(kNoHandle);
        break;
      case 10: if (auto v = p.as_real()) x = v; break;
      case 20: if (auto v = p.as_real()) y = v; break;
      case 30: if (auto v = p.as_real()) z = v; break;
      case 70: if (auto v = p.as_i16()) flags = *v; break;
      default: break;
    }
  }
  // 2. The name, with the space names of early versions mapped; a drawing whose block
  // table declares a record of that name itself keeps the block under it, else its
  // BLOCK and ENDBLK handles would replace those of the space.
  std::string name = name2.empty() ? name3 : name2;
  if (name.size() == 12 && doc.block_records.get(name) == nullptr) {
    const char* canonical = eq_ignore_ascii_case(name, "$model_space")   ? "*Model_Space"
                            : eq_ignore_ascii_case(name, "$paper_space") ? "*Paper_Space"
                                                                         : nullptr;
    if (canonical != nullptr && doc.block_records.get(canonical) != nullptr) {
      name = name3.size() == 12 && eq_ignore_ascii_case(name3, canonical) ? name3 : std::string(canonical);
    }
  }
  // 3. The entities up to ENDBLK.
  std::vector<Entity> entities;
  Handle end_handle = kNoHandle;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) return false;  // no ENDBLK: nothing of this block is kept
    if (r.pair->code != 0) continue;
    const std::string record = std::move(r.pair->text);
    if (record == "ENDBLK") {
      // 4. The ENDBLK record: only its handle is kept.
      for (;;) {
        PairRead e = reader.read_pair();
        if (e.error) return *e.error;
        if (!e.pair) break;
        if (e.pair->code == 0) {
          reader.push_back(std::move(*e.pair));
          break;
        }
        if (e.pair->code == 5) {
          if (auto h = parse_handle_exact(e.pair->text)) end_handle = *h;
        }
      }
      break;
    }
    if (record == "SEQEND") {
      if (auto e = skip_seqend(reader)) return *e;
      continue;
    }
    auto read = read_entity_record(reader, doc, record, true);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    if (auto& entity = std::get<0>(read)) entities.push_back(std::move(*entity));
  }
  // 5. File the entities in file order.
  std::vector<Handle> handles;
  handles.reserve(entities.size());
  for (Entity& entity : entities) {
    if (entities::handle(entity) != kNoHandle && doc.entity(entities::handle(entity)) != nullptr) {
      doc.notifications.push(0, "Duplicate entity handle " + handle_hex(entities::handle(entity)) + " replaced");
      entities::set_handle(entity, kNoHandle);
    }
    if (entities::handle(entity) == kNoHandle) entities::set_handle(entity, doc.allocate_handle());
    handles.push_back(entities::handle(entity));
    doc.add_entity(std::move(entity));
  }
  // 6. The block record, made when the TABLES section did not declare it: under the
  // handle the BLOCK names as its owner when nothing else holds that one (a handle
  // handed out here could be one the entities of a later block carry).
  BlockRecord* rec = doc.block_records.get(name);
  if (rec == nullptr) {
    BlockRecord fresh;
    fresh.name = name;
    const bool owner_free = record_handle != kNoHandle && doc.entity(record_handle) == nullptr &&
                            (doc.object(record_handle) == nullptr || is_untouched_default_object(doc, record_handle)) &&
                            block_record_of(doc, record_handle) == nullptr;
    if (owner_free) {
      fresh.handle = record_handle;
      doc.next_handle = std::max(doc.next_handle, handle_next(record_handle));
    } else {
      fresh.handle = doc.allocate_handle();
    }
    doc.block_records.insert(std::move(fresh));
    rec = doc.block_records.get(name);
  }
  // A layout's block keeps the entities an ENTITIES section before it filed there,
  // after its own, as when the sections come in their usual order.
  const bool layout = name.size() >= 12 && (eq_ignore_ascii_case(std::string_view(name).substr(0, 12), "*Model_Space") ||
                                            eq_ignore_ascii_case(std::string_view(name).substr(0, 12), "*Paper_Space"));
  if (layout) handles.insert(handles.end(), rec->entity_handles.begin(), rec->entity_handles.end());
  rec->entity_handles = std::move(handles);
  rec->xref_path = std::move(xref_path);
  rec->description = std::move(description);
  rec->base_point = x && y ? Vector3{*x, *y, z.value_or(0.0)} : Vector3{};
  rec->is_anonymous = (flags & 1) != 0;
  rec->has_attributes = (flags & 2) != 0;
  rec->is_xref = (flags & 4) != 0;
  rec->is_xref_overlay = (flags & 8) != 0;
  rec->block_entity_handle = block_handle;
  rec->block_end_handle = end_handle;
  return true;
}

}  // namespace dwgforge::io::dxf
