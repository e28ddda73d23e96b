// One entity of a drawing: a tagged value over the entity kind records. Copies are
// deep (texts, lists, nested records), except the raw record kept from reading, which
// copies share.
#pragma once
#include <cstdint>
#include <string_view>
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

class Entity {
 public:
  // The kind records in tag order.
  using Variant = std::variant<Point, Line, Circle, Arc, Ellipse, Polyline, Polyline2D, Polyline3D, LwPolyline, Text,
                               MText, Spline, Helix, Dimension, Hatch, Solid, Face3D, Insert, Block, BlockEnd, Ray,
                               XLine, Viewport, AttributeDefinition, AttributeEntity, Leader, MultiLeader, MLine, Mesh,
                               RasterImage,
                               Solid3D, Region, Body, Boxed<Surface>, Table, Tolerance, PolyfaceMesh, Wipeout, Shape, Underlay,
                               Seqend, PolygonMesh, Light, SectionSymbol, ViewBorder, ExtendedEntity,
                               UnknownEntity>;

  template <typename Record>
  Entity(Record record) : value_(std::move(record)) {}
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

  template <typename Record>
  const Record* get_if() const { return std::get_if<Record>(&value_); }
  template <typename Record>
  Record* get_if() { return std::get_if<Record>(&value_); }
  const Variant& value() const { return value_; }
  Variant& value() { return value_; }

  bool operator==(const Entity& o) const;

 private:
  Variant value_;
};

// The DXF type name of an entity kind ("LINE", "LWPOLYLINE", "ENDBLK"...).
std::string_view entity_type_name(const Entity& entity);

}  // namespace dwgforge
