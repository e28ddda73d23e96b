// The text-like kinds' shared estimates and transform: texts, attributes, shapes and
// the texts of dimensions are placed the same way.
#pragma once
#include <string_view>

#include "entities/transform/transform_rules.h"

namespace dwgforge::entities {

// Width of a text in units of its height: 1.0 for each East Asian wide character,
// 0.6 for every other one (UTF-8; a malformed sequence counts as one character).
double text_width_units(std::string_view text);

// The world box of a text estimate: from the insertion point, units * height *
// width factor wide and height high in the OCS of normal.
BoundingBox text_box(const Vector3& insertion, double units, double height, double width_factor,
                     const Vector3& normal);

// The angle of the matrix image of the direction at angle r, from its world X and Y
// components; r itself when the image has neither.
double world_rotation(const Matrix4& m, double r);

// Carries a planar text through m: its OCS points, its height by the length factor,
// its normal by the matrix and its rotation by world_rotation.
void planar_text_transform(const Matrix4& m, Vector3& normal, double& height, double& rotation, Vector3& point,
                           Vector3* second_point);

}  // namespace dwgforge::entities
