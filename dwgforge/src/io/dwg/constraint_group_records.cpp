#include "io/dwg/constraint_group_records.h"

#include <algorithm>
#include <string>
#include <vector>

#include "io/dwg/record_pairs.h"
#include "objects/assoc_constraints.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

struct Out : RecordPairs {
  // A counted list of longs: the count, then each under 90.
  void longs() {
    const std::int64_t n = count_or_note(in, r(), r().read_bitlong(), 2);
    integer(90, n);
    for (std::int64_t i = 0; i < n && !r().failed(); ++i) bl();
  }
  // A spline's array: its count, two longs, then the elements.
  template <typename F>
  void spline_array(std::uint64_t bits, F&& element) {
    const std::int64_t n = count_or_note(in, r(), r().read_bitlong(), bits);
    integer(90, n);
    bl(), bl();
    for (std::int64_t i = 0; i < n && !r().failed(); ++i) element();
  }
};

// The common header of a constraint node: a long and two flags.
void read_constraint_header(Out& o) { o.bl(), o.bit(290), o.bit(290); }

// The header of a distance constraint, and of the other dimensional ones: the
// common header, then its two handles.
void read_distance_constraint_header(Out& o) {
  read_constraint_header(o);
  o.handle(340), o.handle(340);
}

void geometry_head(Out& o) {
  o.handle(330);
  o.bl();
}

// Whether a geometry head just read named its geometry.
bool head_has_geometry(const Out& o) { return o.pairs[o.pairs.size() - 2].second != handle_hex(kNoHandle); }

void circle(Out& o) {
  geometry_head(o);
  o.pt(), o.pt(), o.pt();
  for (int i = 0; i < 4; ++i) o.bd();
}

void ellipse(Out& o) {
  geometry_head(o);
  o.pt(10), o.pt(11), o.bd();
}

void node_payload(Out& o, const std::string& class_name) {
  switch (constraint_node_kind_for_name(class_name)) {
    case ConstraintNodeKind::UnknownNode: return;
    case ConstraintNodeKind::Constraint: read_constraint_header(o); return;
    case ConstraintNodeKind::SmoothConstraint:
      read_constraint_header(o);
      o.longs();
      return;
    case ConstraintNodeKind::HelpParameter: o.bd(), o.bit(290); return;
    case ConstraintNodeKind::AngleConstraint:
    case ConstraintNodeKind::RadiusDiameterConstraint:
      read_distance_constraint_header(o);
      o.byte(280);
      return;
    case ConstraintNodeKind::DirectionConstraint:
      read_constraint_header(o);
      if (!eq_ignore_ascii_case(class_name, "AcParallelConstraint")) o.bl();
      return;
    case ConstraintNodeKind::DistanceConstraint: {
      read_distance_constraint_header(o);
      const std::uint8_t direction = o.r().read_byte();
      o.integer(280, direction);
      if (direction != 0) o.pt();
      return;
    }
    case ConstraintNodeKind::ConstrainedImplicitPoint:
      geometry_head(o);
      if (head_has_geometry(o)) o.pt();
      o.byte(280), o.bl(), o.bl();
      return;
    case ConstraintNodeKind::ConstrainedPoint:
      geometry_head(o);
      if (head_has_geometry(o)) o.pt();
      return;
    case ConstraintNodeKind::ConstrainedRigidSet:
      geometry_head(o);
      o.bit(290);
      for (int i = 0; i < 16; ++i) o.bd();
      o.longs();
      return;
    case ConstraintNodeKind::ConstrainedLine:
      geometry_head(o);
      o.pt(), o.pt();
      return;
    case ConstraintNodeKind::ConstrainedBoundedLine:
      geometry_head(o);
      o.pt(), o.pt(), o.bit(290), o.pt(10), o.pt(11);
      return;
    case ConstraintNodeKind::ConstrainedCircle: circle(o); return;
    case ConstraintNodeKind::ConstrainedArc:
      circle(o);
      o.pt(10), o.pt(11);
      return;
    case ConstraintNodeKind::ConstrainedEllipse: ellipse(o); return;
    case ConstraintNodeKind::ConstrainedBoundedEllipse:
      ellipse(o);
      o.pt(10), o.pt(11);
      return;
    case ConstraintNodeKind::ConstrainedSpline:
      geometry_head(o);
      o.bit(70), o.bit(70), o.bl(), o.bd();
      o.spline_array(2, [&] { o.bd(); });
      o.spline_array(2, [&] { o.bd(); });
      o.spline_array(6, [&] { o.pt(); });
      o.longs();
      return;
  }
}

}  // namespace

// A count the record cannot hold reads as 0 (with a note where the caller keeps notes);
// a record that ends early keeps every node read so far and its counted nodes as zeros.
void read_constraint_group(ObjectBody& in, DxfPairs& out) {
  read_assoc_action_pairs(in, out);
  if (in.not_kept) return;
  Out o{{in, out}};
  BitReader& r = in.data;
  o.text(100, "AcDbAssoc2dConstraintGroup");
  o.bl();
  o.bit(70);
  o.pt(), o.pt(), o.pt();
  o.handle(360);
  const std::int64_t owned = count_or_note(in, in.handles, r.read_bitlong(), 8);
  o.integer(90, owned);
  for (std::int64_t i = 0; i < owned && !in.handles.failed(); ++i) o.handle(360);
  const std::int64_t nodes = count_or_note(in, r, r.read_bitlong(), 1);
  const std::size_t node_count_at = out.size();
  o.integer(90, nodes);
  if (nodes == 0) return;
  // The root node.
  o.bl();
  o.longs();
  o.bit(290);
  const std::int64_t names = count_or_note(in, r, r.read_bitlong(), 2);
  std::vector<std::string> table;
  for (std::int64_t i = 0; i < names && !r.failed(); ++i) table.push_back(r.read_text());
  struct Entry {
    std::string name;
    std::int32_t id = 0;
  };
  // The entries' flags have no place in the pairs, and neither has a root with no node
  // after it (pairs that count no node give none): both are kept beside the pairs.
  if (!in.dwg_only) in.dwg_only.emplace();
  std::vector<bool>& entry_flags = in.dwg_only->node_entry_flags;
  // Only as many entries as nodes are read, so the count itself is held to the record's
  // bits alone: a count above the nodes' does not cost the nodes their entries.
  const std::int64_t listed = count_or_note(in, r, r.read_bitlong(), 1);
  std::vector<Entry> entries;
  // Every entry counted is read: past the end of the record they read as zero bits, and
  // so do the nodes they name, so the group keeps as many nodes as its entries.
  for (std::int64_t i = 0; i < std::min(listed, nodes); ++i) {
    entry_flags.push_back(r.read_bit());
    const std::int32_t index = r.read_bitlong();
    Entry e;
    e.id = r.read_bitlong();
    if (index >= 1 && static_cast<std::size_t>(index) <= table.size()) e.name = table[index - 1];
    entries.push_back(std::move(e));
  }
  // The pairs count the nodes that follow the root as the entries that name them.
  out[node_count_at].second = std::to_string(entries.size());
  in.dwg_only->lone_root = entries.empty();
  if (!in.dwg_only->lone_root && std::find(entry_flags.begin(), entry_flags.end(), true) == entry_flags.end())
    in.dwg_only.reset();
  const bool flag_after = in.version >= DwgVersion::AC1027;
  o.integer(90, static_cast<std::int64_t>(entries.size()));
  for (const Entry& e : entries) {
    o.text(1, e.name);
    o.integer(90, e.id);
  }
  for (const Entry& e : entries) {
    const std::int32_t own_id = r.read_bitlong();
    o.integer(90, own_id != 0 ? own_id : e.id);
    if (!flag_after) o.byte(70);
    o.longs();
    if (flag_after) o.byte(70);
    node_payload(o, e.name);
  }
}

}  // namespace dwgforge::io::dwg
