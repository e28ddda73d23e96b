// The two-dimensional constraint group: an associative action owning a planar
// network of constrained geometry and constraints, held as a list of nodes.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"
#include "objects/assoc_core.h"

namespace dwgforge {

// Comes first in the union, so default-built node data holds this record, in step with the default
// kind UnknownNode. It has no fields, so any two are equal.
struct ConstraintUnknownNode {
  bool operator==(const ConstraintUnknownNode&) const = default;
};
struct ConstraintPlain {
  std::uint32_t value_id = 0;
  std::uint8_t flag_1 = 0, flag_2 = 0;
  bool operator==(const ConstraintPlain&) const = default;
};
struct ConstraintSmooth {
  std::uint32_t value_id = 0;
  std::uint8_t flag_1 = 0, flag_2 = 0;
  std::vector<std::uint32_t> values;
  bool operator==(const ConstraintSmooth&) const = default;
};
struct ConstraintHelpParameter {
  double parameter = 0.0;
  std::uint8_t flag_1 = 0;
  bool operator==(const ConstraintHelpParameter&) const = default;
};
// Angle and radius/diameter constraints share this shape.
struct ConstraintDimensional {
  std::uint32_t value_id = 0;
  // The flags are not declared in the order of their numbers: positional initialisation with {7,
  // 1, 2, 3} sets flag_2 = 1, flag_3 = 2 and flag_1 = 3. ConstraintDistance has the same order.
  std::uint8_t flag_2 = 0, flag_3 = 0, flag_1 = 0;
  Handle handle_1 = kNoHandle, handle_2 = kNoHandle;
  bool operator==(const ConstraintDimensional&) const = default;
};
struct ConstraintDirection {
  std::uint32_t value_id = 0;
  std::uint8_t flag_1 = 0, flag_2 = 0;
  // Absent is distinct from zero, and the two compare unequal.
  std::optional<std::int32_t> datum_value;
  bool operator==(const ConstraintDirection&) const = default;
};
struct ConstraintDistance {
  std::uint32_t value_id = 0;
  std::uint8_t flag_2 = 0, flag_3 = 0, flag_1 = 0;
  Handle handle_1 = kNoHandle, handle_2 = kNoHandle;
  std::optional<Vector3> direction;
  bool operator==(const ConstraintDistance&) const = default;
};
struct ConstrainedImplicitPoint {
  std::uint32_t geometry_id = 0;
  std::uint8_t flag_1 = 0;
  std::int32_t value_1 = 0, value_2 = 0;
  Handle geometry_handle = kNoHandle;
  std::optional<Vector3> point;
  bool operator==(const ConstrainedImplicitPoint&) const = default;
};
struct ConstrainedPoint {
  std::uint32_t geometry_id = 0;
  Handle geometry_handle = kNoHandle;
  std::optional<Vector3> point;
  bool operator==(const ConstrainedPoint&) const = default;
};
struct ConstrainedRigidSet {
  std::uint32_t geometry_id = 0;
  std::uint8_t flag_1 = 0;
  Handle geometry_handle = kNoHandle;
  // All zeros until filled, not the identity.
  std::array<double, 16> transform{};
  std::vector<std::uint32_t> member_ids;
  bool operator==(const ConstrainedRigidSet&) const = default;
};
struct ConstrainedLine {
  std::uint32_t geometry_id = 0;
  Handle geometry_handle = kNoHandle;
  std::array<double, 6> reals{};
  bool operator==(const ConstrainedLine&) const = default;
};
struct ConstrainedBoundedLine {
  std::uint32_t geometry_id = 0;
  std::uint8_t flag_1 = 0;
  Handle geometry_handle = kNoHandle;
  std::array<double, 12> reals{};
  bool operator==(const ConstrainedBoundedLine&) const = default;
};
struct ConstrainedCircle {
  std::uint32_t geometry_id = 0;
  std::array<double, 4> extra_reals{};
  Handle geometry_handle = kNoHandle;
  std::array<double, 9> reals{};
  bool operator==(const ConstrainedCircle&) const = default;
};
// Holds the circle as a member, so its id and handle are reached through circle. In the union an
// arc is a kind of its own: asking for a ConstrainedCircle does not find it.
struct ConstrainedArc {
  ConstrainedCircle circle;
  std::array<double, 6> arc_reals{};
  bool operator==(const ConstrainedArc&) const = default;
};
struct ConstrainedEllipse {
  std::uint32_t geometry_id = 0;
  double extra_real = 0.0;
  Handle geometry_handle = kNoHandle;
  std::array<double, 6> reals{};
  bool operator==(const ConstrainedEllipse&) const = default;
};
// Built on its ellipse as the arc is on its circle, with the id and handle inside ellipse.
struct ConstrainedBoundedEllipse {
  ConstrainedEllipse ellipse;
  std::array<double, 6> bound_reals{};
  bool operator==(const ConstrainedBoundedEllipse&) const = default;
};
struct ConstrainedSpline {
  std::uint32_t geometry_id = 0;
  std::uint8_t flag_1 = 0, flag_2 = 0;
  std::int32_t value_1 = 0;
  double spline_real = 0.0;
  std::array<std::int32_t, 6> spline_values{};
  Handle geometry_handle = kNoHandle;
  // The lists are independent: nothing here ties their lengths to each other or to spline_values,
  // so check sizes before indexing one by another.
  std::vector<double> real_list_1;
  std::vector<double> real_list_2;
  std::vector<Vector3> point_list;
  std::vector<std::uint32_t> spline_ids;
  bool operator==(const ConstrainedSpline&) const = default;
};

// The 18 node kinds, numbered as in the union.
enum class ConstraintNodeKind : std::uint8_t {
  UnknownNode, Constraint, SmoothConstraint, HelpParameter, AngleConstraint, DirectionConstraint,
  // From RadiusDiameterConstraint on, the kind number and the union's index part. That kind is 7
  // but uses the record at index 4, and each later kind is one above its index:
  // ConstrainedImplicitPoint is 8 at index 7, ConstrainedSpline 17 at index 16. Never use one
  // number as the other.
  DistanceConstraint, RadiusDiameterConstraint, ConstrainedImplicitPoint, ConstrainedPoint, ConstrainedRigidSet,
  ConstrainedLine, ConstrainedBoundedLine, ConstrainedCircle, ConstrainedArc, ConstrainedEllipse,
  ConstrainedBoundedEllipse, ConstrainedSpline,
};

// The node kind a class name selects (compared upper-cased); UnknownNode otherwise.
ConstraintNodeKind constraint_node_kind_for_name(std::string_view class_name);

using AssocConstraintNodeData =
    std::variant<ConstraintUnknownNode, ConstraintPlain, ConstraintSmooth, ConstraintHelpParameter,
                 ConstraintDimensional, ConstraintDirection, ConstraintDistance, ConstrainedImplicitPoint,
                 ConstrainedPoint, ConstrainedRigidSet, ConstrainedLine, ConstrainedBoundedLine, ConstrainedCircle,
                 ConstrainedArc, ConstrainedEllipse, ConstrainedBoundedEllipse, ConstrainedSpline>;

// kind and data are set separately and nothing here keeps them in step, so code that changes one
// must change the other. Equality compares both: an angle and a radius/diameter node with
// identical records still differ.
struct AssocConstraintNode {
  std::uint32_t node_id = 0;
  std::uint8_t flag = 0;
  std::uint8_t status = 0;
  // Plain numbers, not pointers, so they stay intact when the node list is copied or regrown.
  std::vector<std::uint32_t> connections;
  // Kept beside the kind because several class names share one kind, and an unknown class is told
  // apart by its name alone.
  std::string class_name;
  ConstraintNodeKind kind = ConstraintNodeKind::UnknownNode;  // angle and radius/diameter share a record
  AssocConstraintNodeData data;
  bool operator==(const AssocConstraintNode&) const = default;
};

struct AssocConstraintGroup {
  std::int32_t version = 0;
  std::uint8_t flag = 0;
  AssocAction action;
  Vector3 plane_origin;
  Vector3 plane_x_axis;
  Vector3 plane_y_axis;
  Handle owned_object_handle = kNoHandle;
  std::vector<Handle> owned_handles;
  // Nodes are held by value: growing the list may move them, so references into it do not survive
  // an insertion. Their order counts in equality.
  std::vector<AssocConstraintNode> nodes;
  bool operator==(const AssocConstraintGroup&) const = default;
};

}  // namespace dwgforge
