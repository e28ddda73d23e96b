// The geometric operations of each entity kind, one overload set per operation;
// entity_behavior.cpp selects among them by the entity's kind. Internal to the
// entities area.
#pragma once
#include <cstdint>

#include "entities/entity.h"
#include "entities/transform/transform_rules.h"

namespace dwgforge::entities::kinds {

// Why a matrix that may reverse orientation is applied: transform_reflecting, a mirror
// in a coordinate plane, or a mirror about a line or plane. Kinds differ in when they
// turn their orientation back.
enum class Reflection : std::uint8_t { Matrix, AxisMirror, PlaneMirror };

#define DWGFORGE_KIND_RULES(Record)                 \
  BoundingBox box(const Record& r);                 \
  void translate(Record& r, const Vector3& d);      \
  void transform(Record& r, const Matrix4& m);      \
  void reflect(Record& r, const Matrix4& m, Reflection why);

DWGFORGE_KIND_RULES(Point)
DWGFORGE_KIND_RULES(Line)
DWGFORGE_KIND_RULES(Ray)
DWGFORGE_KIND_RULES(XLine)
DWGFORGE_KIND_RULES(Circle)
DWGFORGE_KIND_RULES(Arc)
DWGFORGE_KIND_RULES(Ellipse)
DWGFORGE_KIND_RULES(Solid)
DWGFORGE_KIND_RULES(Face3D)
DWGFORGE_KIND_RULES(Wipeout)
DWGFORGE_KIND_RULES(Polyline)
DWGFORGE_KIND_RULES(Polyline2D)
DWGFORGE_KIND_RULES(Polyline3D)
DWGFORGE_KIND_RULES(LwPolyline)
DWGFORGE_KIND_RULES(PolyfaceMesh)
DWGFORGE_KIND_RULES(PolygonMesh)
DWGFORGE_KIND_RULES(Mesh)
DWGFORGE_KIND_RULES(Text)
DWGFORGE_KIND_RULES(MText)
DWGFORGE_KIND_RULES(AttributeDefinition)
DWGFORGE_KIND_RULES(AttributeEntity)
DWGFORGE_KIND_RULES(Shape)
DWGFORGE_KIND_RULES(Insert)
DWGFORGE_KIND_RULES(Block)
DWGFORGE_KIND_RULES(Dimension)
DWGFORGE_KIND_RULES(Hatch)
DWGFORGE_KIND_RULES(Spline)
DWGFORGE_KIND_RULES(Helix)
DWGFORGE_KIND_RULES(Leader)
DWGFORGE_KIND_RULES(MLine)
DWGFORGE_KIND_RULES(RasterImage)
DWGFORGE_KIND_RULES(Underlay)
DWGFORGE_KIND_RULES(Viewport)
DWGFORGE_KIND_RULES(Light)
DWGFORGE_KIND_RULES(SectionSymbol)
DWGFORGE_KIND_RULES(ViewBorder)
DWGFORGE_KIND_RULES(Ole2Frame)
DWGFORGE_KIND_RULES(Tolerance)
DWGFORGE_KIND_RULES(Solid3D)
DWGFORGE_KIND_RULES(Region)
DWGFORGE_KIND_RULES(Body)
DWGFORGE_KIND_RULES(Surface)
DWGFORGE_KIND_RULES(Table)
DWGFORGE_KIND_RULES(MultiLeader)
DWGFORGE_KIND_RULES(ExtendedEntity)
#undef DWGFORGE_KIND_RULES

// Images and wipeouts: a frame of an insertion point and two pixel vectors spanning
// size pixels. The vectors follow the matrix's linear part unnormalised.
BoundingBox frame_box(const Vector3& p, const Vector3& u_vector, const Vector3& v_vector, const Vector2& size);
void transform_frame(const Matrix4& m, Vector3& p, Vector3& u_vector, Vector3& v_vector);

// The ops of one kind when its reflections need nothing beyond the matrix.
#define DWGFORGE_REFLECT_AS_TRANSFORM(Record) \
  void reflect(Record& r, const Matrix4& m, Reflection) { transform(r, m); }

}  // namespace dwgforge::entities::kinds
