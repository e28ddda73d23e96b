/*
 * Writes a constraint group as one record split over two parallel streams: numbers, flags and text
 * go to the data stream, references to the handle stream. After the action and plane come the root
 * node, a table of class names, a short entry for each kept node, and then the node bodies in the
 * same order. A helper bound to the caller's streams supplies the field groups that several node
 * kinds share, and a switch on the class name picks the layout of each body. There are no field
 * tags, so the order of writes is the format itself, within each stream.
 */
#include "io/dwg/constraint_group_writer.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "io/dwg/assoc_value_records.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

struct NodeOut {
  BlockRecordStreams& out;
  BitWriter& w() { return out.data; }
  // The count goes first, so an empty list is a single 0. Ids keep their bit pattern through the
  // signed cast: 0xFFFFFFFF is written as -1.
  void ids(const std::vector<std::uint32_t>& v) {
    w().write_bit_long(static_cast<std::int32_t>(v.size()));
    for (std::uint32_t id : v) w().write_bit_long(static_cast<std::int32_t>(id));
  }
  void point(const double* xyz) { w().write_3bit_double(Vector3{xyz[0], xyz[1], xyz[2]}); }
  void constraint(std::uint32_t id, std::uint8_t a, std::uint8_t b) {
    w().write_bit_long(static_cast<std::int32_t>(id));
    w().write_bit(a != 0);
    w().write_bit(b != 0);
  }
  template <typename D>
  void dimensional(const D& d) {
    // The id and flags land in the data stream and both references in the handle stream, so a byte
    // the caller writes next follows the two flag bits directly in the data.
    constraint(d.value_id, d.flag_1, d.flag_2);
    out.handles.write_handle(5, out.reference(d.handle_1));
    out.handles.write_handle(5, out.reference(d.handle_2));
  }
  // The geometry's dependency and id; whether the reader will take a point after them
  // follows from the reference as written.
  bool head(Handle geometry, std::uint32_t id) {
    const Handle h = out.reference(geometry);
    out.handles.write_handle(4, h);
    w().write_bit_long(static_cast<std::int32_t>(id));
    return h != kNoHandle;
  }
  void circle(const ConstrainedCircle& g) {
    head(g.geometry_handle, g.geometry_id);
    // Nine reals are three points, starting at indices 0, 3 and 6.
    for (std::size_t i = 0; i < 9; i += 3) point(&g.reals[i]);
    for (double v : g.extra_reals) w().write_bit_double(v);
  }
  void ellipse(const ConstrainedEllipse& g) {
    head(g.geometry_handle, g.geometry_id);
    point(&g.reals[0]);
    point(&g.reals[3]);
    w().write_bit_double(g.extra_real);
  }
  // Heads one spline array: the element count, then the two values stored for that array. The
  // caller must write exactly n elements straight after it.
  void spline_array(std::size_t n, std::int32_t a, std::int32_t b) {
    w().write_bit_long(static_cast<std::int32_t>(n));
    w().write_bit_long(a);
    w().write_bit_long(b);
  }
};

// The node's data of the kind its name selects; data of another kind (or none) goes
// out as that kind's defaults, so the record keeps the shape the reader expects.
template <typename T>
T data_as(const AssocConstraintNode& n) {
  if (const auto* d = std::get_if<T>(&n.data)) return *d;
  return T{};
}

// Writes only the part that depends on the kind; the caller has already put out the node's id,
// connections and flag byte. An unknown class name adds nothing here, so such a node ends after
// those common fields.
void write_node_data(NodeOut& o, const AssocConstraintNode& n) {
  using K = ConstraintNodeKind;
  switch (constraint_node_kind_for_name(n.class_name)) {
    case K::UnknownNode: return;
    case K::Constraint: {
      const auto d = data_as<ConstraintPlain>(n);
      o.constraint(d.value_id, d.flag_1, d.flag_2);
      return;
    }
    case K::SmoothConstraint: {
      const auto d = data_as<ConstraintSmooth>(n);
      o.constraint(d.value_id, d.flag_1, d.flag_2);
      o.ids(d.values);
      return;
    }
    case K::HelpParameter: {
      const auto d = data_as<ConstraintHelpParameter>(n);
      o.w().write_bit_double(d.parameter);
      o.w().write_bit(d.flag_1 != 0);
      return;
    }
    case K::AngleConstraint:
    case K::RadiusDiameterConstraint: {
      const auto d = data_as<ConstraintDimensional>(n);
      o.dimensional(d);
      o.w().write_byte(d.flag_3);
      return;
    }
    // The kind alone does not fix this layout, so the class name is tested again for the trailing
    // number. A datum the model lacks is written as 0 to keep the field in place.
    case K::DirectionConstraint: {
      const auto d = data_as<ConstraintDirection>(n);
      o.constraint(d.value_id, d.flag_1, d.flag_2);
      // The plain parallel constraint has no datum.
      if (!eq_ignore_ascii_case(n.class_name, "AcParallelConstraint")) o.w().write_bit_long(d.datum_value.value_or(0));
      return;
    }
    case K::DistanceConstraint: {
      const auto d = data_as<ConstraintDistance>(n);
      o.dimensional(d);
      o.w().write_byte(d.flag_3);
      // The byte just written announces the vector: with flag_3 at 0 the node ends there, with any
      // other value three more doubles follow, defaults if the model holds no direction.
      if (d.flag_3 != 0) o.w().write_3bit_double(d.direction.value_or(Vector3{}));
      return;
    }
    case K::ConstrainedImplicitPoint: {
      const auto g = data_as<ConstrainedImplicitPoint>(n);
      // The written reference decides, not whether the model has a point: a point beside a null
      // reference is left out, and a missing point beside a real one goes out as a default vector.
      if (o.head(g.geometry_handle, g.geometry_id)) o.w().write_3bit_double(g.point.value_or(Vector3{}));
      o.w().write_byte(g.flag_1);
      o.w().write_bit_long(g.value_1);
      o.w().write_bit_long(g.value_2);
      return;
    }
    case K::ConstrainedPoint: {
      const auto g = data_as<ConstrainedPoint>(n);
      if (o.head(g.geometry_handle, g.geometry_id)) o.w().write_3bit_double(g.point.value_or(Vector3{}));
      return;
    }
    case K::ConstrainedRigidSet: {
      const auto g = data_as<ConstrainedRigidSet>(n);
      o.head(g.geometry_handle, g.geometry_id);
      o.w().write_bit(g.flag_1 != 0);
      for (double v : g.transform) o.w().write_bit_double(v);
      o.ids(g.member_ids);
      return;
    }
    case K::ConstrainedLine: {
      const auto g = data_as<ConstrainedLine>(n);
      o.head(g.geometry_handle, g.geometry_id);
      o.point(&g.reals[0]);
      o.point(&g.reals[3]);
      return;
    }
    case K::ConstrainedBoundedLine: {
      const auto g = data_as<ConstrainedBoundedLine>(n);
      o.head(g.geometry_handle, g.geometry_id);
      o.point(&g.reals[0]);
      o.point(&g.reals[3]);
      // The flag sits between the two pairs of points, so the four point writes cannot be merged
      // into one loop.
      o.w().write_bit(g.flag_1 != 0);
      o.point(&g.reals[6]);
      o.point(&g.reals[9]);
      return;
    }
    case K::ConstrainedCircle: o.circle(data_as<ConstrainedCircle>(n)); return;
    case K::ConstrainedArc: {
      const auto g = data_as<ConstrainedArc>(n);
      o.circle(g.circle);
      o.point(&g.arc_reals[0]);
      o.point(&g.arc_reals[3]);
      return;
    }
    case K::ConstrainedEllipse: o.ellipse(data_as<ConstrainedEllipse>(n)); return;
    case K::ConstrainedBoundedEllipse: {
      const auto g = data_as<ConstrainedBoundedEllipse>(n);
      o.ellipse(g.ellipse);
      o.point(&g.bound_reals[0]);
      o.point(&g.bound_reals[3]);
      return;
    }
    case K::ConstrainedSpline: {
      const auto g = data_as<ConstrainedSpline>(n);
      o.head(g.geometry_handle, g.geometry_id);
      o.w().write_bit(g.flag_1 != 0);
      o.w().write_bit(g.flag_2 != 0);
      o.w().write_bit_long(g.value_1);
      o.w().write_bit_double(g.spline_real);
      // The three arrays take their head values from spline_values in pairs: 0 and 1, 2 and 3, 4
      // and 5.
      o.spline_array(g.real_list_1.size(), g.spline_values[0], g.spline_values[1]);
      for (double v : g.real_list_1) o.w().write_bit_double(v);
      o.spline_array(g.real_list_2.size(), g.spline_values[2], g.spline_values[3]);
      for (double v : g.real_list_2) o.w().write_bit_double(v);
      o.spline_array(g.point_list.size(), g.spline_values[4], g.spline_values[5]);
      for (const Vector3& p : g.point_list) o.w().write_3bit_double(p);
      o.ids(g.spline_ids);
      return;
    }
  }
}

}  // namespace

void write_constraint_group(BlockRecordStreams& out, DwgVersion version, const AssocConstraintGroup& g) {
  write_assoc_action_record(out, g.action);
  BitWriter& w = out.data;
  w.write_bit_long(g.version);
  w.write_bit(g.flag != 0);
  w.write_3bit_double(g.plane_origin);
  w.write_3bit_double(g.plane_x_axis);
  w.write_3bit_double(g.plane_y_axis);
  out.handles.write_handle(3, out.reference(g.owned_object_handle));
  w.write_bit_long(static_cast<std::int32_t>(g.owned_handles.size()));
  // A handle that resolves to kNoHandle is still written, which keeps the number of references
  // equal to the count above.
  for (Handle h : g.owned_handles) out.handles.write_handle(3, out.reference(h));
  // Without even a root, the zero count is the last field of the record.
  if (g.nodes.empty()) {
    w.write_bit_long(0);
    return;
  }
  // Pointers into g.nodes, valid because the group is not changed during the call. The name table,
  // entry list and bodies all walk this one list, which keeps them in step.
  std::vector<const AssocConstraintNode*> kept;
  for (std::size_t i = 1; i < g.nodes.size(); ++i)
    if (!g.nodes[i].class_name.empty()) kept.push_back(&g.nodes[i]);
  const auto count = static_cast<std::int32_t>(kept.size());
  // A node count of 0 would end the record before the root: a root alone is counted
  // as one node, and the entry list's count of 0 leaves it alone.
  w.write_bit_long(std::max(count, 1));
  // Shares the streams with w, so writes through either one append to the same data.
  NodeOut o{out};
  const AssocConstraintNode& root = g.nodes.front();
  w.write_bit_long(static_cast<std::int32_t>(root.node_id));
  o.ids(root.connections);
  w.write_bit(root.flag != 0);
  // One table entry per class name, the first spelling met standing for every other.
  std::vector<std::string> names;
  // Indices start at 1, leaving 0 to mean not yet in the table. For names A, B, a the table holds
  // A and B, and the nodes get 1, 2 and 1.
  auto name_index = [&](const std::string& name) -> std::int32_t {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (eq_ignore_ascii_case(names[i], name)) return static_cast<std::int32_t>(i + 1);
    return 0;
  };
  // The table has to be complete before its size is written, hence a pass of its own.
  for (const AssocConstraintNode* n : kept)
    if (name_index(n->class_name) == 0) names.push_back(n->class_name);
  w.write_bit_long(static_cast<std::int32_t>(names.size()));
  for (const std::string& name : names) w.write_text(name);
  // The true count, unlike the one before the root: a root alone gives 1 there and 0 here, two
  // kept nodes give 2 in both places.
  w.write_bit_long(count);
  for (const AssocConstraintNode* n : kept) {
    w.write_bit(n->status != 0);
    w.write_bit_long(name_index(n->class_name));
    w.write_bit_long(static_cast<std::int32_t>(n->node_id));
  }
  // Relies on the DwgVersion enumerators being ordered by release.
  const bool status_after = version >= DwgVersion::AC1027;
  for (const AssocConstraintNode* n : kept) {
    w.write_bit_long(static_cast<std::int32_t>(n->node_id));
    // This byte is the member named flag; the member named status went out as a single bit in the
    // entry list.
    if (!status_after) w.write_byte(n->flag);
    o.ids(n->connections);
    if (status_after) w.write_byte(n->flag);
    write_node_data(o, *n);
  }
}

}  // namespace dwgforge::io::dwg
