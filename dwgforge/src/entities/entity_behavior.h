// The operations every entity kind answers: its common properties, its world box,
// its DXF type name and the geometric edits. The edits change the record in place;
// none fails or reports (degenerate input is absorbed, NaN passes through).
// Angles are radians; rotations and scales act about the origin unless a base point
// is given.
#pragma once
#include <string>
#include <string_view>

#include "entities/entity.h"
#include "entities/transform/transform_rules.h"

namespace dwgforge::entities {

// Common properties: the fields of the entity's EntityCommon.
Handle handle(const Entity& e);
void set_handle(Entity& e, Handle h);
const std::string& layer(const Entity& e);
void set_layer(Entity& e, std::string name);
Color color(const Entity& e);
void set_color(Entity& e, Color c);
LineWeight line_weight(const Entity& e);
void set_line_weight(Entity& e, LineWeight w);
Transparency transparency(const Entity& e);
void set_transparency(Entity& e, Transparency t);
// Attributes and their definitions are also invisible by their own flag.
bool is_invisible(const Entity& e);
void set_invisible(Entity& e, bool invisible);

// The kind's world box; (0, 0, 0)-(0, 0, 0) for a kind with nothing to bound.
BoundingBox bounding_box(const Entity& e);
// The DXF type name ("LINE", "MINSERT", "DIMENSION_ORDINATE"...).
std::string_view entity_type(const Entity& e);

void translate(Entity& e, const Vector3& offset);
void transform(Entity& e, const Matrix4& m);
void rotate(Entity& e, const Vector3& axis, double angle);
void scale(Entity& e, double factor);
void scale_xyz(Entity& e, const Vector3& factors);
void scale_about(Entity& e, const Vector3& factors, const Vector3& base);
// Applies a matrix that may reverse orientation, keeping the record's sense of
// direction: a kind with an orientation turns it back by its own rule, the other kinds
// (points, lines, circles, arcs...) take it as transform does.
void transform_reflecting(Entity& e, const Matrix4& m);
void mirror_x(Entity& e);
void mirror_y(Entity& e);
void mirror_z(Entity& e);
// Reflection in the vertical plane through a and b (about the line seen in plan).
void mirror_about_line(Entity& e, const Vector3& a, const Vector3& b);
void mirror_about_plane(Entity& e, const Vector3& point, const Vector3& normal);

}  // namespace dwgforge::entities
