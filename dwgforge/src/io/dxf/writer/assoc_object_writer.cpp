/*
 * Turns associative objects (dependencies, actions, networks, action parameters, action bodies,
 * constraint groups, dimension associations) into DXF group pairs. The entry point either copies
 * the pairs kept from reading, when they still describe the object and suit the target version, or
 * writes the record afresh: a common object head, then a body chosen by the type held in the
 * object's data. The body is built from small helpers, one for each shared part, which append to
 * the same PairWriter. Many groups repeat codes 90, 290 and 330, so the order of calls is what
 * tells one value from the next, and a group added, dropped or moved shifts the meaning of those
 * after it. Counts go out ahead of their lists for the same reason.
 */
#include "io/dxf/writer/assoc_object_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "acis/acis.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/writer/acis_text_writer.h"
#include "io/dxf/writer/dynamic_block_writer.h"

namespace dwgforge::io::dxf {
namespace {

// An Unknown version is below every floor, so it gets the older layout wherever this test decides.
// The comparison relies on the enum's values rising with the release.
bool aw_at_least(DwgVersion v, DwgVersion floor) {
  return v != DwgVersion::Unknown && static_cast<int>(v) >= static_cast<int>(floor);
}

// A 16-bit value in a 32-bit group, as the files carry versions.
void aw_short90(PairWriter& out, std::int32_t code, std::int64_t value) {
  // Only the low 16 bits survive, read as signed: 65535 goes out as -1, and 65538 as 2.
  out.integer(code, static_cast<std::int16_t>(value));
}


// The count of a list as a group 90, written directly or closely before the items it counts.
void aw_count(PairWriter& out, std::size_t n) { out.integer(90, static_cast<std::int64_t>(n)); }

// Sixteen groups 40 in the order the array holds them, with no count, since the length is fixed.
void aw_reals16(PairWriter& out, const std::array<double, 16>& m) {
  for (double v : m) out.real(40, v);
}

// In DXF, 360 is a hard-owner handle and 330 a soft pointer, so the code itself carries the
// ownership; writing the wrong one would lose or invent it.
void aw_ref(PairWriter& out, const AssocDependencyRef& r) { out.handle(r.is_owned ? 360 : 330, r.handle); }

// The evaluated value: one group of its own code (or of its type's default code), none
// for an empty value.
void aw_value(PairWriter& out, const AssocValue& v) {
  if (std::holds_alternative<AssocNone>(v.value)) return;
  // The code comes from the value, but the writer call below is picked by the type actually held,
  // so an integer is never sent through the text or handle call.
  const std::int32_t code = v.dxf_code();
  if (const auto* d = std::get_if<double>(&v.value)) out.real(code, *d);
  else if (const auto* i = std::get_if<std::int32_t>(&v.value)) out.integer(code, *i);
  else if (const auto* s = std::get_if<std::int16_t>(&v.value)) out.integer(code, *s);
  else if (const auto* b = std::get_if<std::uint8_t>(&v.value)) out.u8(code, *b);
  else if (const auto* t = std::get_if<std::string>(&v.value)) out.text(code, *t);
  else if (const auto* h = std::get_if<Handle>(&v.value)) out.handle(code, *h);
}

// A named parameter: its version, name and flags, then its entries, then one closing reference.
// The name stands between two groups 90, which keeps the version and the flags apart.
void aw_value_param(PairWriter& out, const AssocValueParam& p) {
  out.integer(90, p.class_version);
  out.text(1, p.name);
  out.integer(90, p.flags);
  // This counts entries, not value groups. An entry with an empty value writes no value group but
  // still writes its 330, so two entries of which one is empty give a count of 2, one value and
  // two handles.
  aw_count(out, p.values.size());
  for (const AssocValueEntry& e : p.values) {
    aw_value(out, e.value);
    out.handle(330, e.handle);
  }
  out.handle(330, p.handle);
}

// The part shared by plain, value and geometry dependencies. The latter two call this first and
// then add their own subclass marker and groups.
void aw_dependency_part(PairWriter& out, const AssocDependency& d) {
  out.text(100, "AcDbAssocDependency");
  aw_short90(out, 90, d.class_version);
  out.integer(90, d.status);
  out.integer(290, d.flag_1);
  out.integer(290, d.flag_2);
  out.integer(290, d.flag_3);
  out.integer(290, d.flag_4);
  out.integer(90, d.order);
  out.handle(330, d.dependent_on_handle);
  // The 290 says whether a group 1 follows. A name that is present but empty still gives 1 and an
  // empty text, which keeps it distinct from no name at all.
  out.integer(290, d.name.has_value());
  if (d.name) out.text(1, *d.name);
  out.handle(330, d.handle_2);
  out.handle(330, d.handle_3);
  out.handle(360, d.body_handle);
  out.integer(90, d.trailing_value);
}

// The part shared by plain actions, networks, variables and constraint groups. It has to come
// first in each of them, before the marker of the derived class.
void aw_action_part(PairWriter& out, const AssocAction& a) {
  out.text(100, "AcDbAssocAction");
  aw_short90(out, 90, a.class_version);
  out.integer(90, a.status);
  out.handle(330, a.owning_network_handle);
  out.handle(360, a.action_body_handle);
  out.integer(90, a.action_index);
  out.integer(90, a.max_dependency_index);
  aw_count(out, a.dependencies.size());
  // Each reference picks its own code, so owned and merely referenced dependencies may be mixed in
  // one list and keep their order.
  for (const AssocDependencyRef& r : a.dependencies) aw_ref(out, r);
  // The test narrows the version just as the group above did, so it agrees with the number
  // written: 1 ends the part here, while 2 goes on to the owned parameters and values.
  if (static_cast<std::int16_t>(a.class_version) < 2) return;
  // A constant, not taken from the action, as is the second zero below. Both hold a place among
  // the groups 90: without them the count that follows would be taken for the value before it.
  out.integer(90, 0);
  aw_count(out, a.owned_param_handles.size());
  for (Handle h : a.owned_param_handles) out.handle(360, h);
  out.integer(90, 0);
  aw_count(out, a.value_params.size());
  for (const AssocValueParam& p : a.value_params) aw_value_param(out, p);
}

void aw_body_head(PairWriter& out, std::int32_t body_version) {
  out.text(100, "AcDbAssocActionBody");
  out.integer(90, body_version);
}

// Used by the surface, annotation, array and smart-center bodies, after their action-body head.
void aw_param_based(PairWriter& out, const AssocParamBasedActionBody& b) {
  // Nothing goes out in this case, not even the subclass marker, so the caller's next marker
  // follows the action-body head directly.
  if (!b.is_written()) return;
  out.text(100, "AcDbAssocParamBasedActionBody");
  out.integer(90, b.head_version);
  out.integer(90, b.head_value_1);
  aw_count(out, b.owned_param_handles.size());
  for (Handle h : b.owned_param_handles) out.handle(360, h);
  out.integer(90, b.head_value_2);
  aw_count(out, b.value_params.size());
  for (const AssocValueParam& p : b.value_params) aw_value_param(out, p);
  // The closing value and reference stand only where no value parameter does.
  if (!b.value_params.empty()) return;
  out.integer(90, b.head_value_3);
  out.handle(330, b.head_handle);
}

// Writes four nested classes from the base outwards: action body with its parameter part, surface
// body, path-based body, then the marker of the particular kind.
void aw_surface_body(PairWriter& out, const AssocSurfaceActionBody& b) {
  aw_body_head(out, b.body_version);
  aw_param_based(out, b.head);
  out.text(100, "AcDbAssocSurfaceActionBody");
  out.integer(90, b.surface.surface_version);
  out.handle(330, b.surface.surface_handle);
  out.integer(290, b.surface.surface_flag_1);
  out.integer(90, b.surface.surface_value);
  out.integer(290, b.surface.surface_flag_2);
  out.integer(70, b.surface.surface_short);
  out.text(100, "AcDbAssocPathBasedSurfaceActionBody");
  out.integer(90, b.path_version);
  out.text(100, b.kind_marker());
  // Kinds 12 and 13 have no version group. As neither has a case below, their record ends with the
  // kind marker.
  if (b.surface_kind != 12 && b.surface_kind != 13) out.integer(90, b.kind_version);
  // Kinds without a case add nothing after the version. Kind 5, for example, ends in 90 and 290,
  // while kind 2 ends in 90 alone.
  switch (b.surface_kind) {
    case 1: out.u8(280, b.kind_byte); break;
    case 5: out.integer(290, b.flag_1); break;
    case 7:
      out.integer(290, b.flag_1);
      out.integer(290, b.flag_2);
      out.real(40, b.kind_real);
      break;
    // Unlike kind 7, which repeats 290 for both of its flags, this kind gives each flag and short
    // a code of its own, from 290 to 294 plus 72 and 73.
    case 8:
      out.integer(290, b.flag_1);
      out.integer(291, b.flag_2);
      out.integer(292, b.flag_3);
      out.integer(72, b.kind_short_1);
      out.integer(293, b.flag_4);
      out.integer(294, b.flag_5);
      out.integer(73, b.kind_short_2);
      break;
    case 10:
      out.integer(70, b.kind_short_1);
      out.point2(10, Vector2{b.point_1[0], b.point_1[1]});
      out.point2(10, Vector2{b.point_2[0], b.point_2[1]});
      break;
    default: break;
  }
}

// The restore-entity-state body and the annotation bodies built on it.
void aw_annotation_body(PairWriter& out, const AssocActionBody& b) {
  out.text(100, "AcDbAssocActionBody");
  // Kind 0 takes its version from a field of its own, has no parameter-based part, and ends after
  // one reference.
  if (b.body_kind == 0) {
    out.integer(90, b.restore_body_version);
    out.text(100, b.kind_marker());
    out.integer(90, b.kind_version);
    out.handle(330, b.restore_handle);
    return;
  }
  out.integer(90, b.body_version);
  // Files up to 2010 hold the parameter-based part; later ones a value and a reference.
  if (b.head.is_written()) {
    aw_param_based(out, b.head);
  } else {
    aw_short90(out, 90, b.body_short);
    out.handle(330, b.anchor_handle);
  }
  out.text(100, b.kind_marker());
  out.integer(90, b.kind_version);
  // Kind 1 ends in a counted list of index and handle pairs instead of the fixed references. Other
  // kinds that get this far write two references, and kind 3 a third.
  if (b.body_kind == 1) {
    aw_count(out, b.leader_entries.size());
    for (const AssocLeaderEntry& e : b.leader_entries) {
      out.integer(90, e.index);
      out.handle(330, e.handle);
    }
    return;
  }
  out.handle(330, b.handle_1);
  out.handle(330, b.handle_2);
  if (b.body_kind == 3) out.handle(330, b.handle_3);
}

// The base part of the action parameters, reached directly or through the single-dependency and
// compound helpers. Since it depends on the target version, a type that writes it must also be
// listed in has_action_param_part.
void aw_action_param(PairWriter& out, DwgVersion version, const AssocActionParam& p) {
  out.text(100, "AcDbAssocActionParam");
  aw_short90(out, 90, p.class_version);
  // Present from AC1027 on only. For an older or Unknown target the name follows the class version
  // at once, and the flags are not written.
  if (aw_at_least(version, DwgVersion::AC1027)) out.integer(90, p.param_flags);
  out.text(1, p.name);
}

// The parameter base, the single-dependency part, then the marker given by the caller with the
// variant's version. The caller adds what is particular to its type afterwards.
void aw_single_dependency(PairWriter& out, DwgVersion version, const AssocSingleDependencyParam& s,
                          std::string_view marker) {
  aw_action_param(out, version, s.param);
  out.text(100, "AcDbAssocSingleDependencyActionParam");
  out.integer(90, s.dependency_version);
  out.handle(330, s.dependency_handle);
  out.text(100, marker);
  out.integer(90, s.variant_version);
}

// The parameter base and a counted list of owned parameters, optionally followed by a reference
// part. Path, osnap and hatch-manager parameters put their own marker after this.
void aw_compound(PairWriter& out, DwgVersion version, const AssocCompoundActionParam& c) {
  aw_action_param(out, version, c.param);
  out.text(100, "AcDbAssocCompoundActionParam");
  aw_short90(out, 90, c.compound_version);
  aw_short90(out, 90, c.compound_flags);
  aw_count(out, c.owned_params.size());
  for (Handle h : c.owned_params) out.handle(360, h);
  // No flag announces the reference part, so it is simply left out when absent, and the record
  // goes on with the caller's marker or ends.
  if (!c.reference) return;
  const AssocParamReference& r = *c.reference;
  aw_short90(out, 90, r.reference_version);
  out.integer(90, r.reference_count);
  out.handle(330, r.handle_1);
  // With a count of 0 the reference is a version, the 0 and one handle. Any other count adds a
  // second handle, a value and a third handle, whatever the number is.
  if (r.reference_count == 0) return;
  out.handle(330, r.handle_2);
  out.integer(90, r.reference_value);
  out.handle(330, r.handle_3);
}

void aw_array_item(PairWriter& out, const AssocArrayItem& item) {
  out.integer(90, item.class_version);
  for (std::int32_t v : item.locator) out.integer(90, v);
  out.integer(90, item.flags);
  // Either one point under 11 or a full matrix of sixteen groups 40, never both.
  if (item.has_position) out.point(11, item.position);
  else aw_reals16(out, item.transform);
  if (item.transform_override) aw_reals16(out, *item.transform_override);
  if (item.handle_1) out.handle(330, *item.handle_1);
  // The flag bit decides here, not whether a handle is held. Flags of 0x11 write the group, with
  // the null handle if there is none, while flags of 0x01 write nothing even if the item holds
  // one. The first handle, in contrast, depends only on being present.
  if ((item.flags & 0x10) != 0) out.handle(330, item.handle_2.value_or(kNoHandle));
}

void aw_array_body(PairWriter& out, const AssocArrayActionBody& b) {
  aw_body_head(out, b.body_version);
  aw_param_based(out, b.head);
  out.text(100, "AcDbAssocArrayActionBody");
  out.integer(90, b.array_version);
  out.text(1, b.text_1);
  out.integer(90, b.array_value);
  // The count stands before the second text, and the items come after that text, so count and list
  // are not adjacent.
  aw_count(out, b.items.size());
  out.text(1, b.text_2);
  for (const AssocArrayItem& item : b.items) {
    // Each item has its own marker in an array body. Array parameters write the same items one
    // after another without markers, which is why the marker is here and not in aw_array_item.
    out.text(100, "AcDbAssocArrayItem");
    aw_array_item(out, item);
  }
  aw_reals16(out, b.transform);
}

// The body of an associative body parameter: its SAT text, not enciphered, as no
// format flag goes before it.
void aw_modeler_text(PairWriter& out, const AcisData& data) {
  out.text(100, "AcDbModelerGeometry");
  write_acis_text_lines(out, data, AcisLines::Plain);
}

void aw_point_list(PairWriter& out, const std::vector<std::uint32_t>& ids) {
  aw_count(out, ids.size());
  // The ids are unsigned but go out as signed 32-bit values with the same bits, so 4294967295 is
  // written as -1.
  for (std::uint32_t v : ids) out.integer(90, static_cast<std::int32_t>(v));
}

// Reads three doubles starting at the pointer. Callers step through a flat array in strides of
// three and must leave at least three values from the offset they pass.
void aw_reals_point(PairWriter& out, std::int32_t code, const double* r) { out.point(code, Vector3{r[0], r[1], r[2]}); }

// Works for each geometry type with a geometry_handle and a geometry_id. These two groups open the
// data of every constrained geometry below.
template <typename T>
void aw_geometry_head(PairWriter& out, const T& g) {
  out.handle(330, g.geometry_handle);
  out.integer(90, static_cast<std::int32_t>(g.geometry_id));
}

void aw_circle(PairWriter& out, const ConstrainedCircle& g) {
  aw_geometry_head(out, g);
  // Nine reals go out as three points, from offsets 0, 3 and 6, each under code 10. The arc writes
  // this whole part before its own points.
  for (std::size_t i = 0; i < 3; ++i) aw_reals_point(out, 10, g.reals.data() + i * 3);
  for (double r : g.extra_reals) out.real(40, r);
}

void aw_ellipse(PairWriter& out, const ConstrainedEllipse& g) {
  aw_geometry_head(out, g);
  aw_reals_point(out, 10, g.reals.data());
  aw_reals_point(out, 11, g.reals.data() + 3);
  out.real(40, g.extra_real);
}

// Shared by the dimensional and distance constraints. The first two flags are reduced to 0 or 1,
// while the third is written as the byte it is.
template <typename T>
void aw_dimensional(PairWriter& out, const T& d) {
  out.integer(90, static_cast<std::int32_t>(d.value_id));
  out.integer(290, d.flag_1 != 0);
  out.integer(290, d.flag_2 != 0);
  out.handle(340, d.handle_1);
  out.handle(340, d.handle_2);
  out.u8(280, d.flag_3);
}

// The action part, the group's plane and owned handles, then the nodes: one nameless node in the
// header, a table of class names and ids, and the records of the named nodes.
void aw_constraint_group(PairWriter& out, DwgVersion version, const AssocConstraintGroup& g) {
  aw_action_part(out, g.action);
  out.text(100, "AcDbAssoc2dConstraintGroup");
  out.integer(90, g.version);
  out.integer(70, g.flag != 0);
  out.point(10, g.plane_origin);
  out.point(10, g.plane_x_axis);
  out.point(10, g.plane_y_axis);
  out.handle(360, g.owned_object_handle);
  aw_count(out, g.owned_handles.size());
  for (Handle h : g.owned_handles) out.handle(360, h);
  // The pointers lead into g.nodes, so they hold only while that vector is unchanged. The list is
  // used for both counts and both loops below, which keeps them in step.
  const std::vector<const AssocConstraintNode*> named = select_named_nodes(g.nodes);
  const AssocConstraintNode* unnamed = nullptr;
  // The first node without a class name is the one for the header; later nameless ones are not
  // written. For nodes named "", "A", "", "B" the header takes the first, and the counts are 2.
  for (const AssocConstraintNode& n : g.nodes) {
    if (n.class_name.empty()) {
      unnamed = &n;
      break;
    }
  }
  aw_count(out, named.size());
  if (unnamed != nullptr) {
    out.integer(90, static_cast<std::int32_t>(unnamed->node_id));
    aw_point_list(out, unnamed->connections);
    out.integer(290, unnamed->flag != 0);
  } else {
    // Stands for a missing nameless node in the same shape: id 0, a connection count of 0 with no
    // ids after it, and a false flag.
    out.integer(90, 0);
    out.integer(90, 0);
    out.integer(290, false);
  }
  aw_count(out, named.size());
  // A record does not repeat its class name, so the table is what tells which kind of data
  // follows. The loop after this one must run in the same order, the k-th record belonging to the
  // k-th name.
  for (const AssocConstraintNode* n : named) {
    out.text(1, n->class_name);
    out.integer(90, static_cast<std::int32_t>(n->node_id));
  }
  for (const AssocConstraintNode* n : named) {
    write_constraint_node_record(out, version, *n);
    write_constraint_node_data(out, n->data);
  }
}

// One branch runs, for the exact type the variant holds. Types that contain another as a member do
// not match that member's branch, so the order of the tests is free. Data of a type without a
// branch writes nothing after the object head.
void aw_body(PairWriter& out, DwgVersion version, const AssocObject& o) {
  const AssocObjectData& d = o.data;
  if (const auto* x = std::get_if<AssocDependency>(&d)) {
    aw_dependency_part(out, *x);
  } else if (const auto* x = std::get_if<AssocValueDependency>(&d)) {
    aw_dependency_part(out, x->dependency);
    out.text(100, "AcDbAssocValueDependency");
    out.integer(90, x->value_version);
    out.text(1, x->value_name);
    aw_value(out, x->value);
  } else if (const auto* x = std::get_if<AssocGeomDependency>(&d)) {
    aw_dependency_part(out, x->dependency);
    out.text(100, "AcDbAssocGeomDependency");
    aw_short90(out, 90, x->geom_version);
    out.integer(290, x->geom_flag);
    out.text(1, x->subent_class_name_to_write());
    for (std::int32_t id : x->subent_ids) out.integer(90, id);
    out.integer(290, x->flag_after_ids);
  } else if (const auto* x = std::get_if<AssocAction>(&d)) {
    aw_action_part(out, *x);
  } else if (const auto* x = std::get_if<AssocNetwork>(&d)) {
    aw_action_part(out, x->action);
    out.text(100, "AcDbAssocNetwork");
    aw_short90(out, 90, x->network_version);
    out.integer(90, x->network_status);
    aw_count(out, x->actions.size());
    for (const AssocDependencyRef& r : x->actions) aw_ref(out, r);
    // These are plain references, always under 330, unlike the actions above, whose code depends
    // on ownership.
    aw_count(out, x->evaluation_handles.size());
    for (Handle h : x->evaluation_handles) out.handle(330, h);
  } else if (const auto* x = std::get_if<AssocVariable>(&d)) {
    aw_action_part(out, x->action);
    out.text(100, "AcDbAssocVariable");
    out.integer(90, x->variable_version);
    out.text(1, x->name);
    out.text(1, x->expression);
    out.text(1, x->evaluator_id);
    out.text(1, x->description);
    aw_value(out, x->value);
    // The 290 announces the optional text, and the text is written only when the flag is set, even
    // if the object still holds one.
    out.integer(290, x->has_extra_text);
    if (x->has_extra_text) out.text(1, x->extra_text);
    out.integer(290, x->extra_flag);
    out.integer(90, x->extra_value);
  } else if (const auto* x = std::get_if<AssocPersSubentManager>(&d)) {
    out.text(100, "AcDbAssocPersSubentManager");
    // The braced list needs members of one common type; adding one of another type would not
    // compile without a cast.
    for (std::int32_t v : {x->class_version, x->value_1, x->value_2, x->value_3}) out.integer(90, v);
    for (std::int32_t v : x->values) out.integer(90, v);
    out.integer(290, x->flag);
  } else if (const auto* x = std::get_if<PersSubentManagerData>(&d)) {
    out.text(100, "AcDbPersSubentManager");
    for (std::int32_t v : {x->value_1, x->value_2, x->value_3, x->value_4, x->value_5}) out.integer(90, v);
    for (std::int32_t v : x->values) out.integer(90, v);
  } else if (const auto* x = std::get_if<AssocActionParam>(&d)) {
    aw_action_param(out, version, *x);
  } else if (const auto* x = std::get_if<AssocCompoundActionParam>(&d)) {
    aw_compound(out, version, *x);
  } else if (const auto* x = std::get_if<AssocEdgeActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocEdgeActionParam");
    out.handle(330, x->edge_handle);
    out.integer(290, x->edge_flag);
    out.integer(90, x->edge_value);
    // The values go out in list order, each under the code of its type: 70 for a byte as 0 or 1,
    // 90 for an integer, 40 for a real, 10 for a point. There is no count.
    for (const EdgeGeometryValue& v : x->geometry) {
      if (const auto* b = std::get_if<std::uint8_t>(&v)) out.integer(70, *b != 0);
      else if (const auto* i = std::get_if<std::int32_t>(&v)) out.integer(90, *i);
      else if (const auto* r = std::get_if<double>(&v)) out.real(40, *r);
      else if (const auto* p = std::get_if<Vector3>(&v)) out.point(10, *p);
    }
  } else if (const auto* x = std::get_if<AssocOsnapPointRefActionParam>(&d)) {
    aw_compound(out, version, x->head);
    out.text(100, "ACDBASSOCOSNAPPOINTREFACTIONPARAM");
    aw_short90(out, 90, x->osnap_version);
    out.integer(90, x->osnap_mode);
    out.real(40, x->near_param);
  } else if (const auto* x = std::get_if<AssocObjectActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocObjectActionParam");
  } else if (const auto* x = std::get_if<AssocPathActionParam>(&d)) {
    aw_compound(out, version, x->head);
    out.text(100, "AcDbAssocPathActionParam");
    out.integer(90, x->path_version);
  } else if (const auto* x = std::get_if<AssocFaceActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocFaceActionParam");
    out.integer(90, x->face_value);
  } else if (const auto* x = std::get_if<AssocVertexActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocVertexActionParam");
    out.point(10, x->point);
  } else if (const auto* x = std::get_if<AssocAsmBodyActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocAsmbodyActionParam");
    aw_modeler_text(out, x->acis_data);
    // A null handle writes no group at all, so the record then ends with the modeler text lines.
    if (x->extra_value != kNoHandle) out.handle(330, x->extra_value);
  } else if (const auto* x = std::get_if<AssocViewActionParam>(&d)) {
    // The view, hatch and label parameters are object parameters first: they pass that class's
    // marker here and add their own marker after it.
    aw_single_dependency(out, version, x->head, "AcDbAssocObjectActionParam");
    out.text(100, x->subclass_marker());
    out.integer(70, x->view_version);
  } else if (const auto* x = std::get_if<AssocViewRepHatchActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocObjectActionParam");
    out.text(100, "AcDbAssocViewRepHatchActionParam");
    out.integer(70, x->hatch_version);
    out.point(210, x->direction);
    out.integer(90, x->hatch_value_1);
    out.integer(90, x->hatch_value_2);
  } else if (const auto* x = std::get_if<AssocViewLabelActionParam>(&d)) {
    aw_single_dependency(out, version, x->head, "AcDbAssocObjectActionParam");
    out.text(100, "AcDbAssocViewLabelActionParam");
    out.integer(70, x->label_version);
    out.integer(70, x->label_flags);
    out.real(210, x->offset_x);
    out.real(220, x->offset_y);
    out.integer(280, x->label_kind);
  } else if (const auto* x = std::get_if<AssocViewRepHatchManager>(&d)) {
    aw_compound(out, version, x->head);
    out.text(100, "AcDbAssocViewRepHatchManager");
    out.integer(70, x->manager_version);
    aw_count(out, x->hatches.size());
    for (const HatchManagerEntry& e : x->hatches) {
      out.i64(160, static_cast<std::int64_t>(e.id_1));
      out.i64(160, static_cast<std::int64_t>(e.id_2));
      out.integer(90, e.entry_value);
      out.handle(330, e.hatch_handle);
    }
  } else if (const auto* x = std::get_if<DimAssociation>(&d)) {
    write_dim_assoc(out, *x);
  } else if (const auto* x = std::get_if<AssocSurfaceActionBody>(&d)) {
    aw_surface_body(out, *x);
  } else if (const auto* x = std::get_if<AssocActionBody>(&d)) {
    aw_annotation_body(out, *x);
  } else if (const auto* x = std::get_if<AssocDimDependencyBody>(&d)) {
    out.text(100, "AcDbAssocDependencyBody");
    aw_short90(out, 90, x->dependency_body_version);
    out.text(100, "AcDbImpAssocDimDependencyBodyBase");
    aw_short90(out, 90, x->dim_base_version);
    out.text(1, x->name);
    out.text(100, "AcDbAssocDimDependencyBody");
    aw_short90(out, 90, x->dim_body_version);
  } else if (const auto* x = std::get_if<AssocArrayParameters>(&d)) {
    out.text(100, "AcDbAssocArrayCommonParameters");
    out.integer(90, x->params_version);
    aw_count(out, x->items.size());
    out.text(1, x->name);
    for (const AssocArrayItem& item : x->items) aw_array_item(out, item);
    out.integer(90, x->params_value_1);
    out.integer(90, x->params_value_2);
    out.integer(90, x->params_value_3);
    // The closing marker names the object's own class: the one it holds, else the one
    // its name is registered with.
    const bool own = !o.class_name.empty() && o.class_name != "AcDbObject";
    // A class name of "AcDbObject" counts as none, and the registered name for the DXF name is
    // looked up instead. The view points into the object or the class table, so no copy is made.
    const std::string_view subclass = own ? std::string_view(o.class_name)
                                          : classes::assoc_class_name(o.dxf_name).value_or(std::string_view());
    // With neither name known the marker is left out, so no empty group 100 is written.
    if (!subclass.empty()) out.text(100, subclass);
  } else if (const auto* x = std::get_if<AssocArrayModifyActionBody>(&d)) {
    aw_array_body(out, x->body);
    out.text(100, "AcDbAssocArrayModifyActionBody");
    out.integer(70, x->modify_version);
    // This counts the modified items, not the numbers: each item adds all its numbers as groups 90
    // right after the count.
    aw_count(out, x->modified_items.size());
    for (const auto& item : x->modified_items)
      for (std::int32_t v : item) out.integer(90, v);
  } else if (const auto* x = std::get_if<AssocArrayActionBody>(&d)) {
    aw_array_body(out, *x);
  } else if (const auto* x = std::get_if<AssocViewRepActionBody>(&d)) {
    aw_body_head(out, x->body_version);
    out.text(100, "AcDbAssocViewRepActionBody");
    out.integer(70, x->view_version);
    out.handle(360, x->view_rep_handle);
    out.integer(90, x->view_value);
    out.real(40, x->view_real);
  } else if (const auto* x = std::get_if<AssocSmartCenterActionBody>(&d)) {
    aw_body_head(out, x->body_version);
    aw_param_based(out, x->head);
    out.text(100, "AcDbSmartCenterActionBody");
    out.integer(90, x->center_version);
  } else if (const auto* x = std::get_if<AssocConstraintGroup>(&d)) {
    aw_constraint_group(out, version, *x);
  }
}

}  // namespace

// Keeps the order of the nodes and copies none of them. The result must not outlive the vector
// passed in, nor be used after it grows.
std::vector<const AssocConstraintNode*> select_named_nodes(const std::vector<AssocConstraintNode>& nodes) {
  std::vector<const AssocConstraintNode*> out;
  for (const AssocConstraintNode& n : nodes)
    if (!n.class_name.empty()) out.push_back(&n);
  return out;
}

// The flag moves with the version. A node with id 5, flag 1 and connections 2 and 3 gives 90: 5,
// 70: 1, 90: 2, 90: 2, 90: 3 before AC1027, and has the 70 last from AC1027 on. In both, the first
// 2 is the count.
void write_constraint_node_record(PairWriter& out, DwgVersion version, const AssocConstraintNode& node) {
  const bool flag_after = aw_at_least(version, DwgVersion::AC1027);
  out.integer(90, static_cast<std::int32_t>(node.node_id));
  if (!flag_after) out.u8(70, node.flag);
  aw_point_list(out, node.connections);
  if (flag_after) out.u8(70, node.flag);
}

// The groups after a node's record, by the type of its data. Neither class name nor marker is
// written here; a constraint group names the class earlier, in its table. Data of a type not
// tested here adds nothing.
void write_constraint_node_data(PairWriter& out, const AssocConstraintNodeData& data) {
  if (const auto* d = std::get_if<ConstraintPlain>(&data)) {
    out.integer(90, static_cast<std::int32_t>(d->value_id));
    out.integer(290, d->flag_1 != 0);
    out.integer(290, d->flag_2 != 0);
  } else if (const auto* d = std::get_if<ConstraintSmooth>(&data)) {
    out.integer(90, static_cast<std::int32_t>(d->value_id));
    out.integer(290, d->flag_1 != 0);
    out.integer(290, d->flag_2 != 0);
    aw_point_list(out, d->values);
  } else if (const auto* d = std::get_if<ConstraintHelpParameter>(&data)) {
    out.real(40, d->parameter);
    out.integer(290, d->flag_1 != 0);
  } else if (const auto* d = std::get_if<ConstraintDimensional>(&data)) {
    aw_dimensional(out, *d);
  } else if (const auto* d = std::get_if<ConstraintDirection>(&data)) {
    out.integer(90, static_cast<std::int32_t>(d->value_id));
    out.integer(290, d->flag_1 != 0);
    out.integer(290, d->flag_2 != 0);
    // No flag says whether this value is there. The same holds for the optional direction and
    // points below: an absent one leaves no group behind.
    if (d->datum_value) out.integer(90, *d->datum_value);
  } else if (const auto* d = std::get_if<ConstraintDistance>(&data)) {
    aw_dimensional(out, *d);
    if (d->direction) out.point(10, *d->direction);
  } else if (const auto* g = std::get_if<ConstrainedImplicitPoint>(&data)) {
    aw_geometry_head(out, *g);
    if (g->point) out.point(10, *g->point);
    out.u8(280, g->flag_1);
    out.integer(90, g->value_1);
    out.integer(90, g->value_2);
  } else if (const auto* g = std::get_if<ConstrainedPoint>(&data)) {
    aw_geometry_head(out, *g);
    if (g->point) out.point(10, *g->point);
  } else if (const auto* g = std::get_if<ConstrainedRigidSet>(&data)) {
    aw_geometry_head(out, *g);
    out.integer(290, g->flag_1 != 0);
    aw_reals16(out, g->transform);
    aw_point_list(out, g->member_ids);
  } else if (const auto* g = std::get_if<ConstrainedLine>(&data)) {
    aw_geometry_head(out, *g);
    aw_reals_point(out, 10, g->reals.data());
    aw_reals_point(out, 10, g->reals.data() + 3);
  } else if (const auto* g = std::get_if<ConstrainedBoundedLine>(&data)) {
    aw_geometry_head(out, *g);
    aw_reals_point(out, 10, g->reals.data());
    aw_reals_point(out, 10, g->reals.data() + 3);
    // The flag stands between the two pairs of points. Of the twelve reals, offsets 0 and 3 go
    // before it, and offsets 6 and 9 after it, the last under 11.
    out.integer(290, g->flag_1 != 0);
    aw_reals_point(out, 10, g->reals.data() + 6);
    aw_reals_point(out, 11, g->reals.data() + 9);
  } else if (const auto* g = std::get_if<ConstrainedCircle>(&data)) {
    aw_circle(out, *g);
  } else if (const auto* g = std::get_if<ConstrainedArc>(&data)) {
    aw_circle(out, g->circle);
    aw_reals_point(out, 10, g->arc_reals.data());
    aw_reals_point(out, 11, g->arc_reals.data() + 3);
  } else if (const auto* g = std::get_if<ConstrainedEllipse>(&data)) {
    aw_ellipse(out, *g);
  } else if (const auto* g = std::get_if<ConstrainedBoundedEllipse>(&data)) {
    aw_ellipse(out, g->ellipse);
    aw_reals_point(out, 10, g->bound_reals.data());
    aw_reals_point(out, 11, g->bound_reals.data() + 3);
  } else if (const auto* g = std::get_if<ConstrainedSpline>(&data)) {
    aw_geometry_head(out, *g);
    out.integer(70, g->flag_1 != 0);
    out.integer(70, g->flag_2 != 0);
    out.integer(90, g->value_1);
    out.real(40, g->spline_real);
    // Each list goes out as its count, two of the spline values, then its items. The first list
    // takes spline values 0 and 1, the second 2 and 3, and the points below take 4 and 5.
    const std::vector<double>* lists[] = {&g->real_list_1, &g->real_list_2};
    for (std::size_t k = 0; k < 2; ++k) {
      aw_count(out, lists[k]->size());
      out.integer(90, g->spline_values[k * 2]);
      out.integer(90, g->spline_values[k * 2 + 1]);
      for (double r : *lists[k]) out.real(40, r);
    }
    aw_count(out, g->point_list.size());
    out.integer(90, g->spline_values[4]);
    out.integer(90, g->spline_values[5]);
    for (const Vector3& p : g->point_list) out.point(10, p);
    aw_point_list(out, g->spline_ids);
  }
}

void write_dim_assoc(PairWriter& out, const DimAssociation& a) {
  out.text(100, "AcDbDimAssoc");
  out.handle(330, a.dimension_handle);
  out.integer(90, static_cast<std::int32_t>(a.associativity));
  out.integer(70, a.trans_space != 0);
  out.integer(71, a.rotated_dim_type);
  // One default reference, shared by all calls. It stands in for a slot whose bit is set but which
  // holds none, so every set bit yields at least one reference.
  static const std::vector<OsnapPointRef> kDefaultSlot(1);
  for (std::size_t slot = 0; slot < a.point_refs.size(); ++slot) {
    // Bit n stands for slot n. With an associativity of 5, slots 0 and 2 are written and slot 1 is
    // skipped, even if it holds references.
    if ((a.associativity & (1u << slot)) == 0) continue;
    const std::vector<OsnapPointRef>& refs = a.point_refs[slot].empty() ? kDefaultSlot : a.point_refs[slot];
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const OsnapPointRef& r = refs[i];
      out.text(1, r.class_name);
      out.integer(72, r.osnap_type);
      for (Handle h : r.object_handles) out.handle(331, h);
      // The main object's sub-entity, marker and external names belong to a snap:
      // a reference without a snap mode has none.
      if (r.osnap_type != 0) {
        out.integer(73, r.subent_type);
        out.integer(91, r.gs_marker);
        for (const std::string& x : r.xref_names) out.text(301, x);
      }
      out.real(40, r.near_param);
      out.point(10, r.point);
      if (r.writes_intersection()) {
        for (Handle h : r.intersect_handles) out.handle(332, h);
        out.integer(74, r.intersect_subent_type);
        out.integer(92, r.intersect_gs_marker);
        for (const std::string& x : r.intersect_xref_names) out.text(302, x);
      }
      // Tells whether another reference of the same slot follows: three references give 1, 1, 0.
      // The next slot starts after the 0.
      out.integer(75, i + 1 < refs.size());
    }
  }
}

// Builds the record from the object's fields alone and does not look at the kept pairs. The choice
// between the two is made in write_assoc_object_dxf.
void write_assoc_object_record(PairWriter& out, DwgVersion version, const AssocObject& o) {
  write_object_head(out, o.dxf_name, o.handle, o.reactors, o.xdictionary_handle, o.owner_handle);
  aw_body(out, version, o);
}

// Reads the kept pairs again and compares the outcome with the object. A field changed since
// reading makes them differ, so stale pairs are not used. The price is a full parse on each call.
bool assoc_kept_pairs_current(const AssocObject& o) {
  if (!o.raw_dxf_codes) return false;
  GatheredSubclassObject g = gather_subclass_object(*o.raw_dxf_codes, o.handle);
  // Parsed with the version the pairs came from, not the one being written, because the layout of
  // the pairs depends on it.
  AssocObject again = assoc_object_of(o.dxf_name, g, o.source_version);
  // The parse does not set these two members to the object's values, so they are copied; otherwise
  // the comparison could fail for an unedited object.
  again.raw_dxf_codes = o.raw_dxf_codes;
  again.class_name = o.class_name;  // from the drawing's classes, not from the pairs
  return again == o;
}

// Whether the record holds an action parameter's part, whose value after the version
// stands from AC1027 on.
bool has_action_param_part(const AssocObjectData& d) {
  // Lists the types that reach aw_action_param, directly or through the single-dependency and
  // compound helpers. A new parameter type must be added here, or its kept pairs would be copied
  // across the AC1027 boundary in the wrong layout.
  return std::get_if<AssocActionParam>(&d) || std::get_if<AssocCompoundActionParam>(&d) ||
         std::get_if<AssocEdgeActionParam>(&d) || std::get_if<AssocOsnapPointRefActionParam>(&d) ||
         std::get_if<AssocObjectActionParam>(&d) || std::get_if<AssocPathActionParam>(&d) ||
         std::get_if<AssocFaceActionParam>(&d) || std::get_if<AssocVertexActionParam>(&d) ||
         std::get_if<AssocAsmBodyActionParam>(&d) || std::get_if<AssocViewActionParam>(&d) ||
         std::get_if<AssocViewRepHatchActionParam>(&d) || std::get_if<AssocViewLabelActionParam>(&d) ||
         std::get_if<AssocViewRepHatchManager>(&d);
}

// A constraint group's nodes hold their status before their connections up to
// AC1024 and after them from AC1027, and an action parameter has its value after the
// version from AC1027 only: pairs kept from a drawing of the other layout are not
// written as they stand.
bool kept_layout_fits(const AssocObject& o, DwgVersion version) {
  // Only the side of AC1027 matters: AC1021 to AC1024 fits for every object, while AC1024 to
  // AC1027 fits only for objects without a version-dependent part. An Unknown version counts as
  // the older side.
  if (aw_at_least(o.source_version, DwgVersion::AC1027) == aw_at_least(version, DwgVersion::AC1027)) return true;
  return o.kind != AssocKind::ConstraintGroup && !has_action_param_part(o.data);
}

void write_assoc_object_dxf(PairWriter& out, DwgVersion version, const AssocObject& o) {
  // The cheap layout test runs first, then the one that parses, and the call that writes comes
  // last, so it is reached only for pairs that may be copied. If one of the three fails, the
  // record is built from the fields.
  if (kept_layout_fits(o, version) && assoc_kept_pairs_current(o) &&
      write_kept_pairs(out, o.dxf_name, o.handle, o.raw_dxf_codes))
    return;
  write_assoc_object_record(out, version, o);
}

// The pairs of the object as the reader would gather them: the kept ones if they are current, else
// those from writing the record to memory as text and reading it back. This way the pairs come
// from the same writer code as a file.
std::vector<std::pair<std::int32_t, std::string>> assoc_object_pairs(const AssocObject& o, DwgVersion version) {
  if (assoc_kept_pairs_current(o)) return *o.raw_dxf_codes;
  PairWriter out(false, std::nullopt, false);
  write_assoc_object_record(out, version, o);
  // A group 0 starts the next item in DXF, so this pair marks where the record ends for the
  // gathering below.
  out.text(0, "EOF");
  const std::unique_ptr<DxfStreamReader> reader = make_text_reader(out.data());
  // Set before the first pair is read, so that the texts are taken as UTF-8.
  reader->set_encoding(TextEncoding::utf8_text());
  reader->read_pair();  // the record's name
  auto gathered = gather_subclass_pairs(*reader);
  // The pairs are moved out of the local result. If the gathering fails, the function returns an
  // empty list and reports no error.
  if (auto* g = std::get_if<GatheredSubclassObject>(&gathered)) return std::move(g->raw);
  return {};
}

}  // namespace dwgforge::io::dxf
