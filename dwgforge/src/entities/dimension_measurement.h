// Helpers of the dimensions' measured values (Dimension::measurement and
// DimensionOrdinate::measurement) and transforms.
#pragma once
#include <optional>

#include "entities/dimension_entities.h"
#include "model/matrix4.h"

namespace dwgforge {

// The angle (0 to pi) of the sector between the lines through c along u and w in
// which p lies, in the plane of normal when both directions lie in it; none when
// the directions or the point are degenerate.
std::optional<double> angular_sector_span(const Vector3& c, const Vector3& u, const Vector3& w, const Vector3& p,
                                          const Vector3& normal);

namespace entities {
// An angle of the OCS of old_normal carried by m into the OCS of new_normal; the
// angle itself when its image vanishes.
double transform_ocs_angle(const Vector3& old_normal, const Vector3& new_normal, double angle, const Matrix4& m);
}  // namespace entities

}  // namespace dwgforge
