// The 2D constraint group: its plane, its owned objects and the nodes of its
// constraint network (constrained geometry, help parameters and constraints).
#include <span>
#include <string>

#include "io/dxf/reader/assoc_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::string_view kConstraintGroupMarker = "AcDbAssoc2dConstraintGroup";

bool constraint_flag(PairCursor& c, std::int32_t code) { return c.next_int(code) != 0; }
// The cast keeps the low eight bits, so 255 stays 255 but 256 becomes 0.
std::uint8_t constraint_byte(PairCursor& c, std::int32_t code) { return static_cast<std::uint8_t>(c.next_int(code)); }

// The count and the ids share code 90, so nothing but position tells them apart. A read too many
// or too few before this call would turn an id into the count.
std::vector<std::uint32_t> constraint_id_list(PairCursor& c) {
  std::vector<std::uint32_t> out;
  const std::size_t count = list_count(c.next_int(90));
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint32_t>(c.next_int(90)));
  return out;
}

// The two integers returned through first and second stand between the count and the reals and
// must be read there. They carry code 90 like the count, so the order of these three reads decides
// which is which.
std::vector<double> constraint_real_list(PairCursor& c, std::int32_t& first, std::int32_t& second) {
  const std::size_t count = list_count(c.next_int(90));
  first = c.next_int(90);
  second = c.next_int(90);
  std::vector<double> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(c.next_real(40));
  return out;
}

// A point into three places of a record's list of reals.
void constraint_points(PairCursor& c, std::span<double> reals, std::size_t from, std::int32_t code) {
  // The point is read before the bounds test, so the cursor moves on even when the point has no
  // room. With 12 reals, from = 9 fills places 9 to 11; from = 10 would store nothing.
  const Vector3 p = c.next_point(code);
  if (from + 3 > reals.size()) return;
  reals[from] = p.x;
  reals[from + 1] = p.y;
  reals[from + 2] = p.z;
}

// The dimensional constraints begin alike: a value id, two flags and two handles.
template <typename T>
void dimensional_base(PairCursor& c, T& d) {
  d.value_id = static_cast<std::uint32_t>(c.next_int(90));
  d.flag_1 = constraint_flag(c, 290) ? 1 : 0;
  d.flag_2 = constraint_flag(c, 290) ? 1 : 0;
  d.handle_1 = c.next_handle(340);
  d.handle_2 = c.next_handle(340);
}

// The geometry handle and id every constrained geometry starts with.
template <typename T>
void geometry_head(PairCursor& c, T& g) {
  g.geometry_handle = c.next_handle(330);
  g.geometry_id = static_cast<std::uint32_t>(c.next_int(90));
}

// Gives a point only when the geometry handle is null-free and a 10 comes next; otherwise the
// cursor is left where it was. The handle comes from geometry_head, which therefore has to run
// first.
std::optional<Vector3> optional_point(PairCursor& c, Handle handle) {
  if (handle == kNoHandle || c.code_at() != 10) return std::nullopt;
  return c.next_point(10);
}

// Also reads the leading part of an arc, whose own two points follow directly. The three points
// fill reals at 0, 3 and 6, and as many 40s are read as extra_reals has places.
ConstrainedCircle constrained_circle(PairCursor& c) {
  ConstrainedCircle g;
  geometry_head(c, g);
  for (std::size_t i = 0; i < 3; ++i) constraint_points(c, g.reals, i * 3, 10);
  for (double& r : g.extra_reals) r = c.next_real(40);
  return g;
}

ConstrainedEllipse constrained_ellipse(PairCursor& c) {
  ConstrainedEllipse g;
  geometry_head(c, g);
  constraint_points(c, g.reals, 0, 10);
  constraint_points(c, g.reals, 3, 11);
  g.extra_real = c.next_real(40);
  return g;
}

}  // namespace

// Reads the body of one node, starting where read_constraint_node left the cursor. The class name
// selects the kind, and each case reads its fields in file order, so moving a read changes what
// later fields receive. kind_out may be null; otherwise it is set for unknown names too. An
// unknown node reads nothing from the cursor.
AssocConstraintNodeData read_constraint_node_data(PairCursor& c, std::string_view class_name,
                                                  ConstraintNodeKind* kind_out) {
  const ConstraintNodeKind kind = constraint_node_kind_for_name(class_name);
  if (kind_out != nullptr) *kind_out = kind;
  switch (kind) {
    case ConstraintNodeKind::UnknownNode: return ConstraintUnknownNode{};
    case ConstraintNodeKind::Constraint: {
      ConstraintPlain d;
      d.value_id = static_cast<std::uint32_t>(c.next_int(90));
      d.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      d.flag_2 = constraint_flag(c, 290) ? 1 : 0;
      return d;
    }
    case ConstraintNodeKind::SmoothConstraint: {
      ConstraintSmooth d;
      d.value_id = static_cast<std::uint32_t>(c.next_int(90));
      d.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      d.flag_2 = constraint_flag(c, 290) ? 1 : 0;
      d.values = constraint_id_list(c);
      return d;
    }
    case ConstraintNodeKind::HelpParameter: {
      ConstraintHelpParameter d;
      d.parameter = c.next_real(40);
      d.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      return d;
    }
    case ConstraintNodeKind::AngleConstraint:
    case ConstraintNodeKind::RadiusDiameterConstraint: {
      ConstraintDimensional d;
      dimensional_base(c, d);
      d.flag_3 = constraint_byte(c, 280);
      return d;
    }
    case ConstraintNodeKind::DirectionConstraint: {
      ConstraintDirection d;
      d.value_id = static_cast<std::uint32_t>(c.next_int(90));
      d.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      d.flag_2 = constraint_flag(c, 290) ? 1 : 0;
      // The kind alone can't tell whether a datum value follows, so the class name is compared
      // again, ignoring case. For AcParallelConstraint no 90 is read here, since the next 90 would
      // be taken from whatever follows the node.
      if (!eq_ignore_ascii_case(class_name, "AcParallelConstraint")) d.datum_value = c.next_int(90);
      return d;
    }
    case ConstraintNodeKind::DistanceConstraint: {
      ConstraintDistance d;
      dimensional_base(c, d);
      d.flag_3 = constraint_byte(c, 280);
      // The direction is read only after a nonzero flag_3, so the flag has to be read first.
      if (d.flag_3 != 0) d.direction = c.next_point(10);
      return d;
    }
    case ConstraintNodeKind::ConstrainedImplicitPoint: {
      ConstrainedImplicitPoint g;
      geometry_head(c, g);
      g.point = optional_point(c, g.geometry_handle);
      g.flag_1 = constraint_byte(c, 280);
      g.value_1 = c.next_int(90);
      g.value_2 = c.next_int(90);
      return g;
    }
    case ConstraintNodeKind::ConstrainedPoint: {
      ConstrainedPoint g;
      geometry_head(c, g);
      g.point = optional_point(c, g.geometry_handle);
      return g;
    }
    case ConstraintNodeKind::ConstrainedRigidSet: {
      ConstrainedRigidSet g;
      geometry_head(c, g);
      g.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      for (double& v : g.transform) v = c.next_real(40);
      g.member_ids = constraint_id_list(c);
      return g;
    }
    case ConstraintNodeKind::ConstrainedLine: {
      ConstrainedLine g;
      geometry_head(c, g);
      constraint_points(c, g.reals, 0, 10);
      constraint_points(c, g.reals, 3, 10);
      return g;
    }
    case ConstraintNodeKind::ConstrainedBoundedLine: {
      ConstrainedBoundedLine g;
      geometry_head(c, g);
      constraint_points(c, g.reals, 0, 10);
      constraint_points(c, g.reals, 3, 10);
      g.flag_1 = constraint_flag(c, 290) ? 1 : 0;
      constraint_points(c, g.reals, 6, 10);
      constraint_points(c, g.reals, 9, 11);
      return g;
    }
    case ConstraintNodeKind::ConstrainedCircle: return constrained_circle(c);
    case ConstraintNodeKind::ConstrainedArc: {
      ConstrainedArc g;
      g.circle = constrained_circle(c);
      constraint_points(c, g.arc_reals, 0, 10);
      constraint_points(c, g.arc_reals, 3, 11);
      return g;
    }
    case ConstraintNodeKind::ConstrainedEllipse: return constrained_ellipse(c);
    case ConstraintNodeKind::ConstrainedBoundedEllipse: {
      ConstrainedBoundedEllipse g;
      g.ellipse = constrained_ellipse(c);
      constraint_points(c, g.bound_reals, 0, 10);
      constraint_points(c, g.bound_reals, 3, 11);
      return g;
    }
    case ConstraintNodeKind::ConstrainedSpline: {
      ConstrainedSpline g;
      geometry_head(c, g);
      g.flag_1 = constraint_flag(c, 70) ? 1 : 0;
      g.flag_2 = constraint_flag(c, 70) ? 1 : 0;
      g.value_1 = c.next_int(90);
      g.spline_real = c.next_real(40);
      // Each list puts its two extra integers into its own pair of spline_values: 0 and 1 for the
      // first, 2 and 3 for the second. Places 4 and 5 are filled below, between the point count
      // and the points.
      g.real_list_1 = constraint_real_list(c, g.spline_values[0], g.spline_values[1]);
      g.real_list_2 = constraint_real_list(c, g.spline_values[2], g.spline_values[3]);
      const std::size_t points = list_count(c.next_int(90));
      g.spline_values[4] = c.next_int(90);
      g.spline_values[5] = c.next_int(90);
      g.point_list.reserve(points);
      for (std::size_t i = 0; i < points; ++i) g.point_list.push_back(c.next_point(10));
      g.spline_ids = constraint_id_list(c);
      return g;
    }
  }
  // Reached only by a kind value that none of the cases names, as every case returns.
  return ConstraintUnknownNode{};
}

// Moves the cursor past the action's fields when the group's data follows them under the same
// marker. The values are dropped here, because read_assoc_action collects them with a cursor of
// its own. The sequence of reads has to match that function, or the group's fields would start at
// the wrong pair.
void skip_assoc_action(PairCursor& c) {
  const std::int32_t version = c.next_int(90);
  c.next_int(90);
  c.next_handle(330);
  c.next_handle(360);
  c.next_int(90);
  c.next_int(90);
  const std::size_t dependencies = list_count(c.next_int(90));
  for (std::size_t i = 0; i < dependencies; ++i) c.next_handle(c.code_at() == 360 ? 360 : 330);
  // Only the low 16 bits count as the version, as in read_assoc_action: 65537 becomes 1 and ends
  // the action here, while 65538 becomes 2 and has the owned parameters and value parameters read
  // as well.
  if (static_cast<std::int16_t>(version) < 2) return;
  c.next_int(90);
  const std::size_t owned = list_count(c.next_int(90));
  for (std::size_t i = 0; i < owned; ++i) c.next_handle(360);
  c.next_int(90);
  const std::size_t params = list_count(c.next_int(90));
  for (std::size_t i = 0; i < params; ++i) read_value_param(c);
}

// The first node has a layout that doesn't depend on the version: its flag comes after the
// connections and uses code 290, not 70. It has no name entry and no body.
AssocConstraintNode read_constraint_node_first(PairCursor& c) {
  AssocConstraintNode n;
  n.node_id = static_cast<std::uint32_t>(c.next_int(90));
  n.connections = constraint_id_list(c);
  n.flag = constraint_byte(c, 290);
  return n;
}

// Reads just the head of a node. Kind, class name and data are filled in by read_constraint_group
// when the file gave names.
AssocConstraintNode read_constraint_node(PairCursor& c, DwgVersion version) {
  // AC1027 and later write the flag after the connections; older files, and files of
  // an unknown version, before them.
  const bool flag_after = version != DwgVersion::Unknown && version >= DwgVersion::AC1027;
  AssocConstraintNode n;
  n.node_id = static_cast<std::uint32_t>(c.next_int(90));
  if (!flag_after) n.flag = constraint_byte(c, 70);
  n.connections = constraint_id_list(c);
  if (flag_after) n.flag = constraint_byte(c, 70);
  return n;
}

// Builds the group in file order: plane, owned handles, then nodes. The node count is followed
// either by name entries and bodies or by bare node heads, and the code looks ahead to find out
// which.
AssocConstraintGroup read_constraint_group(const DxfSubclassPairs& pairs, DwgVersion version, bool lone_root) {
  AssocConstraintGroup g;
  const bool own = has_subclass(pairs, kConstraintGroupMarker);
  PairCursor c = subclass_cursor(pairs, own ? kConstraintGroupMarker : std::string_view("AcDbAssocAction"));
  if (!own) skip_assoc_action(c);
  g.version = c.next_int(90);
  g.flag = constraint_flag(c, 70) ? 1 : 0;
  g.plane_origin = c.next_point(10);
  g.plane_x_axis = c.next_point(10);
  g.plane_y_axis = c.next_point(10);
  g.owned_object_handle = c.next_handle(360);
  const std::size_t owned = list_count(c.next_int(90));
  for (std::size_t i = 0; i < owned; ++i) g.owned_handles.push_back(c.next_handle(360));
  const std::int32_t n = c.next_int(90);
  // With a count of 0, a node is still read if the caller passes lone_root and another 90 follows.
  if (n == 0 && lone_root && c.code_at() == 90) g.nodes.push_back(read_constraint_node_first(c));
  if (n >= 1) {
    g.nodes.push_back(read_constraint_node_first(c));
    // The cursor is copied because the next 90 may be the number of names or already the id of the
    // second node. If the test below fails, the copy puts the cursor back before that 90.
    const PairCursor before_names = c;
    const std::size_t m = list_count(c.next_int(90));
    // Names are accepted when their count doesn't exceed the node count and a text pair follows.
    // For n = 5, a 90 of 4 followed by a 1 means four named nodes after the first.
    if (static_cast<std::size_t>(n) >= m && c.code_at() == 1) {
      // All the name entries precede all the nodes, so they are collected first and then matched
      // to the nodes by position.
      std::vector<std::pair<std::string, std::uint32_t>> entries;
      entries.reserve(m);
      for (std::size_t i = 0; i < m; ++i) {
        std::string name = c.next_text();
        entries.emplace_back(std::move(name), static_cast<std::uint32_t>(c.next_int(90)));
      }
      for (auto& [name, id] : entries) {
        AssocConstraintNode node = read_constraint_node(c, version);
        // A node that states no id of its own takes the one from its name entry.
        if (node.node_id == 0) node.node_id = id;
        // The name is used here before the next statement moves it into the node; swapping the two
        // would pass an emptied string.
        node.data = read_constraint_node_data(c, name, &node.kind);
        node.class_name = std::move(name);
        g.nodes.push_back(std::move(node));
      }
    } else {
      c = before_names;
      // One less than the count, as the first node is already in the list.
      const std::size_t rest = list_count(n) - 1;
      for (std::size_t i = 0; i < rest; ++i) g.nodes.push_back(read_constraint_node(c, version));
    }
  }
  // Starts again from the pairs, so it doesn't matter where the cursor above stopped.
  g.action = read_assoc_action(pairs);
  return g;
}

// Finds the node layout from the pairs themselves. For 1, 90, 1, 90, 90, 70 the loop passes two
// entries and stops at the node id; the 70 after it means flag first, so AC1024 is returned.
// Anything else gives AC1032. The two results serve to pick a side of the AC1027 test in
// read_constraint_node.
DwgVersion constraint_group_pairs_layout(const SubclassPairList& pairs, DwgVersion stated) {
  std::size_t i = 0;
  while (i < pairs.size() && !(pairs[i].first == 100 && pairs[i].second == "AcDbAssoc2dConstraintGroup")) ++i;
  while (i < pairs.size() && pairs[i].first != 1) ++i;
  // The name entries (a class name and an id each), then the first node: its id and
  // then its 70 or its connection count.
  while (i + 1 < pairs.size() && pairs[i].first == 1) i += 2;
  // Without the marker, a name entry or a complete start of a node, there is nothing to judge by
  // and the stated version stands.
  if (i + 1 >= pairs.size()) return stated;
  return pairs[i + 1].first == 70 ? DwgVersion::AC1024 : DwgVersion::AC1032;
}

}  // namespace dwgforge::io::dxf
