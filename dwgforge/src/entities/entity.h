// One entity of a drawing: a tagged value over the entity kind records. Copies are
// deep (texts, lists, nested records), except the raw record kept from reading, which
// copies share.
#pragma once
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "entities/block_entities.h"
#include "entities/curve_entities.h"
#include "entities/dimension_entities.h"
#include "entities/entity_common.h"
#include "entities/extended_entity.h"
#include "entities/hatch_entity.h"
#include "entities/placed_entities.h"
#include "entities/viewport_light_entities.h"
#include "entities/insert_entities.h"
#include "entities/leader_entities.h"
#include "entities/polyline_entities.h"
#include "entities/modeler_entities.h"
#include "entities/multileader_entity.h"
#include "entities/ole_frame_entity.h"
#include "entities/simple_entities.h"
#include "entities/surface_entities.h"
#include "entities/table_entity.h"
#include "entities/text_entities.h"
#include "model/boxed.h"

namespace dwgforge {

// The 48 entity kinds, numbered as the union's tag.
enum class EntityKind : std::uint8_t {
  Point, Line, Circle, Arc, Ellipse, Polyline, Polyline2D, Polyline3D, LwPolyline, Text, MText, Spline, Helix,
  Dimension, Hatch, Solid, Face3D, Insert, Block, BlockEnd, Ray, XLine, Viewport, AttributeDefinition,
  AttributeEntity, Leader, MultiLeader, MLine, Mesh, RasterImage, Solid3D, Region, Body, Surface, Table, Tolerance,
  PolyfaceMesh, Wipeout, Shape, Underlay, Seqend, Ole2Frame, PolygonMesh, Light, SectionSymbol, ViewBorder,
  Extended, Unknown,
};

template <typename T>
inline constexpr bool kIsBox = false;
template <typename T>
inline constexpr bool kIsBox<Boxed<T>> = true;

class Entity {
 public:
  // The kind records in tag order, each through a box of its own: an entity takes the
  // size of its own record, not that of the largest kind (a line 288 bytes, not the
  // 408 of a text or an insert), and a drawing holds lines by the million. get_if and
  // the constructor hide the box.
  using Variant = std::variant<Boxed<Point>, Boxed<Line>, Boxed<Circle>, Boxed<Arc>, Boxed<Ellipse>, Boxed<Polyline>,
                               Boxed<Polyline2D>, Boxed<Polyline3D>, Boxed<LwPolyline>, Boxed<Text>, Boxed<MText>,
                               Boxed<Spline>, Boxed<Helix>, Boxed<Dimension>, Boxed<Hatch>, Boxed<Solid>,
                               Boxed<Face3D>, Boxed<Insert>, Boxed<Block>, Boxed<BlockEnd>, Boxed<Ray>, Boxed<XLine>,
                               Boxed<Viewport>, Boxed<AttributeDefinition>, Boxed<AttributeEntity>, Boxed<Leader>,
                               Boxed<MultiLeader>, Boxed<MLine>, Boxed<Mesh>, Boxed<RasterImage>, Boxed<Solid3D>,
                               Boxed<Region>, Boxed<Body>, Boxed<Surface>, Boxed<Table>, Boxed<Tolerance>,
                               Boxed<PolyfaceMesh>, Boxed<Wipeout>, Boxed<Shape>, Boxed<Underlay>, Boxed<Seqend>,
                               Boxed<Ole2Frame>, Boxed<PolygonMesh>, Boxed<Light>, Boxed<SectionSymbol>,
                               Boxed<ViewBorder>, Boxed<ExtendedEntity>, Boxed<UnknownEntity>>;
  // The record goes straight into its own alternative (see CadObject).
  template <typename Record>
  Entity(Record record) : value_(std::in_place_type<Held<Record>>, std::move(record)) {}
  // A surface entity always holds a surface.
  Entity(Boxed<Surface> surface) : value_(surface ? std::move(surface) : Boxed<Surface>(Surface{})) {}
  // Defined once in entity.cpp: the union's copy, move, destruction and comparison
  // over every kind are costly to compile in each file that uses an entity.
  Entity(const Entity&);
  Entity(Entity&&) noexcept;
  Entity& operator=(const Entity&);
  Entity& operator=(Entity&&) noexcept;
  ~Entity();

  EntityKind kind() const;
  const EntityCommon& common() const;
  EntityCommon& common();
  Handle handle() const { return common().handle; }

  // The record of the kind, or (asked for as Boxed<Record>) its box.
  template <typename Record>
  const Record* get_if() const {
    if constexpr (kIsBox<Record>) {
      return std::get_if<Record>(&value_);
    } else {
      const auto* box = std::get_if<Boxed<Record>>(&value_);
      return box != nullptr ? box->get() : nullptr;
    }
  }
  template <typename Record>
  Record* get_if() { return const_cast<Record*>(std::as_const(*this).template get_if<Record>()); }
  const Variant& value() const { return value_; }
  Variant& value() { return value_; }

  bool operator==(const Entity& o) const;

 private:
  // A record given in its box goes in as it is.
  template <typename Record>
  using Held = std::conditional_t<kIsBox<Record>, Record, Boxed<Record>>;

  Variant value_;
};

// The model's name of an entity kind, as summaries count them ("Line", "Table").
std::string_view entity_kind_name(EntityKind kind);

// The DXF type name of an entity kind ("LINE", "LWPOLYLINE", "ENDBLK"...).
std::string_view entity_type_name(const Entity& entity);

// The name that opens the entity's record in a DXF file: "DIMENSION" for the seven
// kinds that share it, "MPOLYGON" for a hatch of that form, the name kept with an
// extended or unknown entity, else the type name.
std::string_view dxf_record_name(const Entity& entity);

}  // namespace dwgforge
