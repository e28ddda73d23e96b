/*
 * Turns dynamic block objects held in memory into DXF group code pairs. write_block_object_dxf
 * chooses between replaying the pairs kept from reading and building the record anew from its
 * fields; the second path goes through write_dynamic_block_object, which writes the object head
 * and then hands over to a payload writer, usually bw_record. The section helpers nest like a
 * class hierarchy: a helper first calls the one for its base, then emits its own 100 marker and
 * fields. Since the same group codes recur from section to section, both the order of the calls
 * and the order of pairs within a section carry meaning.
 */
#include "io/dxf/writer/block_object_writer.h"

#include <cstdint>
#include <string>
#include <variant>

#include "io/dxf/reader/block_object_reader.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "io/dxf/writer/dynamic_block_writer.h"
#include "io/dxf/writer/solid_history_node_writer.h"

namespace dwgforge::io::dxf {
namespace {

using BlockKind = DynamicBlockKind;


void bw_count(PairWriter& out, std::int32_t code, std::size_t n) { out.integer(code, static_cast<std::int64_t>(n)); }

// The innermost section of elements, proxy nodes and grip expressions. The value's group code
// follows the alternative held by the variant, not value_code: a double with value_code 40 gives
// 70 = 40 and then the number under 140.
void write_eval_expression(PairWriter& out, const BlockEvalExpression& e) {
  out.text(100, "AcDbEvalExpr");
  out.integer(90, e.node_id);
  out.integer(98, e.major);
  out.integer(99, e.minor);
  // With -9999 the section ends after 99, so neither the 70 nor a value pair is written, whatever
  // the variant holds.
  if (e.value_code == -9999) return;
  // This pair precedes the 70, and a string value adds a second code 1 after it, so the two differ
  // only by position.
  out.text(1, "");
  out.integer(70, e.value_code);
  if (const auto* d = std::get_if<double>(&e.value)) {
    out.real(140, *d);
  } else if (const auto* p = std::get_if<BlockEvalPoint>(&e.value)) {
    // For a point, value_code doubles as the group code when it is 10 or 11. A value_code of 11
    // writes the point under 11, while 40 falls back to 10.
    out.point2(e.value_code == 10 || e.value_code == 11 ? e.value_code : 10, Vector2{p->x, p->y});
  } else if (const auto* t = std::get_if<std::string>(&e.value)) {
    out.text(1, *t);
  } else if (const auto* l = std::get_if<std::int32_t>(&e.value)) {
    out.integer(90, *l);
  } else if (const auto* h = std::get_if<Handle>(&e.value)) {
    out.handle(91, *h);
  } else if (const auto* s = std::get_if<std::int16_t>(&e.value)) {
    out.integer(70, *s);
  }
}

// Common base of parameters, grips and actions. Codes 98 and 99 were already used by the
// expression section, and the marker between them is what separates the two version pairs.
void write_block_element(PairWriter& out, const BlockElement& e) {
  write_eval_expression(out, e.eval);
  out.text(100, "AcDbBlockElement");
  out.text(300, e.name);
  out.integer(98, e.major);
  out.integer(99, e.minor);
  out.integer(1071, e.eed_1071);
}

void write_block_parameter(PairWriter& out, const BlockParameter& p) {
  write_block_element(out, p.element);
  out.text(100, "AcDbBlockParameter");
  out.integer(280, p.show_properties);
  out.integer(281, p.chain_actions);
}

// Writes a count and then code and name alternating, unlike write_connections, which groups them.
// Two connections with 170, 91 and 301 come out as 170 = 2, 91, 301, 91, 301. An empty list still
// writes its count of 0.
void bw_property(PairWriter& out, std::int32_t count_code, std::int32_t code, std::int32_t name_code,
                 const std::vector<BlockConnection>& connections) {
  bw_count(out, count_code, connections.size());
  for (const BlockConnection& c : connections) {
    out.integer(code, c.code);
    out.text(name_code, c.name);
  }
}

// Both property lists are written whatever property_count says; that field goes out under 93 as
// stored and does not drive the calls below.
void write_one_point_parameter(PairWriter& out, const BlockOnePointParameter& p) {
  write_block_parameter(out, p.parameter);
  out.text(100, "AcDbBlock1PtParameter");
  out.point(1010, p.definition_point);
  out.integer(93, p.property_count);
  bw_property(out, 170, 91, 301, p.properties[0].connections);
  bw_property(out, 171, 92, 302, p.properties[1].connections);
}

void write_two_point_parameter(PairWriter& out, const BlockTwoPointParameter& p) {
  write_block_parameter(out, p.parameter);
  out.text(100, "AcDbBlock2PtParameter");
  out.point(1010, p.definition_base_point);
  out.point(1011, p.definition_end_point);
  // The count is a constant and not read from property_states, so it agrees with the 91 pairs that
  // follow only while that container holds four entries.
  out.integer(170, 4);
  for (std::int32_t s : p.property_states) out.integer(91, s);
  // All three codes advance together with k: the counts run 171 to 174, the connection codes 92 to
  // 95 and the names 301 to 304. For k = 2 that is 173, 94 and 303.
  for (std::int32_t k = 0; k < 4; ++k)
    bw_property(out, 171 + k, 92 + k, 301 + k, p.properties[static_cast<std::size_t>(k)].connections);
  out.integer(177, p.parameter_base_location);
}

}  // namespace

// Defined outside the unnamed namespace, so it has external linkage, while the two-point helper it
// builds on stays local to this translation unit.
void write_constraint_parameter(PairWriter& out, const BlockConstraintParameter& c) {
  write_two_point_parameter(out, c.parameter);
  out.text(100, "AcDbBlockConstraintParameter");
  out.handle(330, c.dependency);
}

// The caller passes the codes because one section may hold two value sets. Four consecutive real
// codes are taken from real_code: minimum, maximum, increment, then the last one repeated for each
// listed value. With 128 these are 128, 129, 130 and 131, so a caller must keep all four free of
// other reals in its section.
void write_value_set(PairWriter& out, const BlockParameterValueSet& v, std::int32_t text_code, std::int32_t flags_code,
                  std::int32_t real_code, std::int32_t count_code) {
  out.text(text_code, v.description);
  out.integer(flags_code, v.flags);
  out.real(real_code, v.minimum);
  out.real(real_code + 1, v.maximum);
  out.real(real_code + 2, v.increment);
  out.integer(count_code, static_cast<std::int16_t>(v.values.size()));
  for (double d : v.values) out.real(real_code + 3, d);
}

namespace {

// Writes only up to the linear section. For the names derived from it, bw_record appends a further
// marker afterwards.
void write_linear_constraint_parameter(PairWriter& out, const BlockLinearConstraintParameter& c) {
  write_constraint_parameter(out, c.constraint);
  out.text(100, "AcDbBlockLinearConstraintParameter");
  out.text(305, c.expression_name);
  out.text(306, c.expression_description);
  out.real(140, c.value);
  write_value_set(out, c.value_set, 307, 96, 128, 175);
}

void write_block_grip(PairWriter& out, const BlockGrip& g) {
  write_block_element(out, g.element);
  out.text(100, "AcDbBlockGrip");
  out.integer(91, g.flags_91);
  out.integer(92, g.flags_92);
  out.point(1010, g.location);
  out.integer(280, g.insert_cycling);
  out.integer(93, g.insert_cycling_weight);
}

// Both lists carry their own count, 70 for the 91 pairs and 71 for the 330 handles, and the counts
// are taken from the containers, so they cannot drift from what is written.
void write_block_action(PairWriter& out, const BlockAction& a) {
  write_block_element(out, a.element);
  out.text(100, "AcDbBlockAction");
  bw_count(out, 70, a.action_ids.size());
  for (std::int32_t id : a.action_ids) out.integer(91, id);
  bw_count(out, 71, a.dependencies.size());
  for (Handle h : a.dependencies) out.handle(330, h);
  out.point(1010, a.display_location);
}

// Every code first, then every name.
template <typename List>
void write_connections(PairWriter& out, const List& list, std::int32_t code, std::int32_t name_code) {
  // Each connection gets its own code and no count is written. Three connections with 92 and 301
  // give 92, 93, 94 and then 301, 302, 303, so a longer list would run into the codes the caller
  // uses next.
  std::int32_t i = 0;
  for (const BlockConnection& c : list) out.integer(code + i++, c.code);
  // The names start over from name_code, so the n-th name belongs to the n-th code.
  i = 0;
  for (const BlockConnection& c : list) out.text(name_code + i++, c.name);
}

// The connections here start at 92 and 301. The scale and rotation sections add a further list of
// their own, starting at 94 and 303.
void write_action_with_base_point(PairWriter& out, const BlockActionWithBasePoint& a) {
  write_block_action(out, a.action);
  out.text(100, "AcDbBlockActionWithBasePt");
  write_connections(out, a.connections, 92, 301);
  out.point(1011, a.offset);
  out.integer(280, a.dependent);
  out.point(1012, a.base_point);
}

// Three separate reals under neighbouring codes, not a point, whose coordinates would sit ten
// codes apart.
void bw_orientation(PairWriter& out, const Vector3& v) {
  out.real(140, v.x);
  out.real(141, v.y);
  out.real(142, v.z);
}

void bw_offsets(PairWriter& out, const BlockActionOffsets& o) {
  out.real(140, o.distance_multiplier);
  out.real(141, o.angle_offset);
  out.u8(280, o.flags);
}

// Follows the DXF habit of placing y ten codes above x: code 10 gives 10 and 20.
void bw_point2(PairWriter& out, std::int32_t code, const Vector2& p) {
  out.real(code, p.x);
  out.real(code + 10, p.y);
}

// The marker the object was read with, else the one its name implies.
std::string_view bw_marker(const DynamicBlockObject& o) {
  // AcDbObject is the general base class and says nothing about the record, so it counts as no
  // marker and the lookup by DXF name decides. The result is a view, not a copy, and should be
  // used while the object is alive.
  if (!o.class_name.empty() && o.class_name != "AcDbObject") return o.class_name;
  const auto row = dynamic_block_object_name(o.dxf_name);
  // A name without a row yields an empty view, which callers must expect; the representation
  // record has a fallback for it.
  return row ? row->class_name : std::string_view{};
}

// Writes all nodes and then all edges, with no counts. Code 92 serves as node data, edge id and
// outgoing edge, and 93 as edge flags and next edge id, so only the order within a group tells
// them apart.
void bw_evaluation_graph(PairWriter& out, const BlockEvaluationGraph& g) {
  out.text(100, "AcDbEvalGraph");
  out.integer(96, g.first_node_id);
  out.integer(97, g.first_node_id_copy);
  for (const BlockEvaluationNode& n : g.nodes) {
    out.integer(91, n.id);
    out.integer(93, n.edge_flags);
    out.integer(95, n.next_id);
    out.handle(360, n.expression);
    for (std::int32_t v : n.node_data) out.integer(92, v);
    // The pair is left out when the value is unset, which keeps unset distinct from a stored zero
    // or false.
    if (n.active_cycles) out.integer(290, *n.active_cycles);
  }
  for (const BlockEvaluationEdge& e : g.edges) {
    out.integer(92, e.id);
    out.integer(93, e.next_id);
    out.integer(94, e.incoming_edge);
    // Source and destination share code 91, so swapping these two lines would reverse the edge.
    out.integer(91, e.source_node);
    out.integer(91, e.destination_node);
    for (std::int32_t v : e.outgoing_edges) out.integer(92, v);
  }
}

void bw_record(PairWriter& out, const DynamicBlockObject& o) {
  const DynamicBlockData& d = o.data;
  const auto& p = d.payload;
  const std::string_view marker = bw_marker(o);
  // Kinds with a record layout of their own are handled here and return. If such a kind holds a
  // payload of another type, nothing is written after the object head.
  switch (d.kind) {
    case BlockKind::Representation:
      if (const auto* r = std::get_if<BlockRepresentationData>(&p)) {
        // Uses the fixed marker only when neither the object's class name nor its DXF name
        // supplies one.
        out.text(100, marker.empty() ? std::string_view("AcDbBlockRepresentationData") : marker);
        out.integer(70, r->flags);
        out.handle(340, r->block);
      }
      return;
    case BlockKind::ProxyNode:
      if (const auto* e = std::get_if<BlockEvalExpression>(&p)) {
        write_eval_expression(out, *e);
        out.text(100, "AcDbDynamicBlockProxyNode");
      }
      return;
    case BlockKind::GripLocationComponent:
      if (const auto* g = std::get_if<BlockGripExpression>(&p)) {
        write_eval_expression(out, g->eval);
        out.text(100, "AcDbBlockGripExpr");
        out.integer(91, g->grip_type);
        out.text(300, g->expression);
      }
      return;
    case BlockKind::ParameterDependencyBody:
      if (const auto* b = std::get_if<BlockParameterDependencyBody>(&p)) {
        // Three nested sections, each with its version under 90. The markers between them show
        // which class a 90 belongs to.
        out.text(100, "AcDbAssocDependencyBody");
        out.integer(90, b->dependency_body_version);
        out.text(100, "AcDbImpAssocDimDependencyBodyBase");
        out.integer(90, b->dimension_base_version);
        out.text(1, b->name);
        out.text(100, "AcDbBlockParameterDependencyBody");
        out.integer(90, b->class_version);
      }
      return;
    case BlockKind::EvaluationGraph:
      if (const auto* g = std::get_if<BlockEvaluationGraph>(&p)) bw_evaluation_graph(out, *g);
      return;
    case BlockKind::SolidHistory:
      if (const auto* h = std::get_if<SolidHistory>(&p)) {
        out.text(100, "AcDbShHistory");
        out.integer(90, h->major);
        out.integer(91, h->minor);
        out.handle(360, h->owner);
        out.integer(92, h->history_node_id);
        out.integer(280, h->show_history);
        out.integer(281, h->record_history);
      }
      return;
    // The remaining kinds are told apart below mainly by payload type, with kind consulted only
    // where two kinds share one type.
    default: break;
  }
  // Grips.
  if (const auto* g = std::get_if<BlockOrientedGrip>(&p)) {
    write_block_grip(out, g->grip);
    // Alignment and linear grips share this payload, so kind picks the marker and the form of the
    // orientation.
    if (d.kind == BlockKind::AlignmentGrip) {
      out.text(100, "AcDbBlockAlignmentGrip");
      // 140, 150, 160 as the files have it; binary DXF has no reals under 150 and 160.
      if (out.binary()) bw_orientation(out, g->orientation);
      else out.point(140, g->orientation);
    } else {
      out.text(100, "AcDbBlockLinearGrip");
      bw_orientation(out, g->orientation);
    }
  } else if (const auto* g = std::get_if<BlockFlipGrip>(&p)) {
    write_block_grip(out, g->grip);
    out.text(100, "AcDbBlockFlipGrip");
    bw_orientation(out, g->orientation);
    // Second 93 of the record; the first is the insert cycling weight in the base grip section.
    out.integer(93, g->combined_state);
  } else if (const auto* g = std::get_if<BlockGrip>(&p)) {
    write_block_grip(out, *g);
    // Grips without fields of their own share the plain payload and differ only in this marker, so
    // it has to come from the object and cannot be a constant.
    out.text(100, marker);
  }
  // Parameters.
  else if (const auto* x = std::get_if<BlockAlignmentParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockAlignmentParameter");
    out.integer(280, x->align_perpendicular);
  } else if (const auto* x = std::get_if<BlockBasePointParameter>(&p)) {
    write_one_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockBasepointParameter");
    out.point(1011, x->point);
    out.point(1012, x->base_point);
  } else if (const auto* x = std::get_if<BlockFlipParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockFlipParameter");
    out.text(305, x->flip_label);
    out.text(306, x->flip_label_description);
    out.text(307, x->base_state_label);
    out.text(308, x->flipped_state_label);
    out.point(1012, x->definition_label_point);
    out.text(309, x->tooltip);
    out.integer(96, x->flags_96);
  } else if (const auto* x = std::get_if<BlockLinearParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockLinearParameter");
    out.text(305, x->distance_name);
    out.text(306, x->distance_description);
    out.real(140, x->distance);
    // The value set starts at 141 because 140 already holds the distance; it takes 141 to 144.
    write_value_set(out, x->value_set, 307, 96, 141, 175);
  } else if (const auto* x = std::get_if<BlockLookupParameter>(&p)) {
    write_one_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockLookupParameter");
    out.integer(94, x->index);
    out.text(303, x->lookup_name);
    out.text(304, x->lookup_description);
  } else if (const auto* x = std::get_if<BlockPointParameter>(&p)) {
    write_one_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockPointParameter");
    out.text(303, x->position_name);
    out.text(304, x->position_description);
    out.point(1011, x->definition_label_point);
  } else if (const auto* x = std::get_if<BlockPolarParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockPolarParameter");
    out.text(305, x->distance_name);
    out.text(306, x->distance_description);
    out.text(307, x->angle_name);
    out.text(308, x->angle_description);
    out.real(140, x->offset);
    write_value_set(out, x->distance_value_set, 309, 96, 141, 175);
    // The two sets must not overlap: distance uses 96, 141 to 144 and 175, angle uses 97, 145 to
    // 148 and 176. The angle description goes under 410 because in DXF the text codes that start
    // at 300 end at 309, and 310 begins binary data.
    write_value_set(out, x->angle_value_set, 410, 97, 145, 176);
  } else if (const auto* x = std::get_if<BlockRotationParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockRotationParameter");
    out.text(305, x->angle_name);
    out.text(306, x->angle_description);
    // Code 1011 also appears in the two-point section as the end point; this one belongs to the
    // rotation section because it follows its marker.
    out.point(1011, x->definition_base_angle_point);
    out.real(140, x->angle);
    write_value_set(out, x->value_set, 307, 96, 141, 175);
  } else if (const auto* x = std::get_if<BlockUserParameter>(&p)) {
    write_one_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockUserParameter");
    out.integer(90, x->flags);
    out.handle(330, x->associated_variable);
    out.text(301, x->expression);
    out.integer(70, x->value_code);
    // The code again follows the variant alternative, but a double goes under 40 here, not 140 as
    // in an expression. An int32 or int16 value repeats 90 or 70 from the lines above, so it must
    // stay after them.
    if (const auto* v = std::get_if<double>(&x->value)) out.real(40, *v);
    else if (const auto* v = std::get_if<BlockEvalPoint>(&x->value)) bw_point2(out, 10, Vector2{v->x, v->y});
    else if (const auto* v = std::get_if<std::string>(&x->value)) out.text(1, *v);
    else if (const auto* v = std::get_if<std::int32_t>(&x->value)) out.integer(90, *v);
    else if (const auto* v = std::get_if<Handle>(&x->value)) out.handle(91, *v);
    else if (const auto* v = std::get_if<std::int16_t>(&x->value)) out.integer(70, *v);
    out.integer(170, x->value_type);
  } else if (const auto* x = std::get_if<BlockXYParameter>(&p)) {
    write_two_point_parameter(out, x->parameter);
    out.text(100, "AcDbBlockXYParameter");
    out.text(305, x->y_label);
    out.text(306, x->x_label);
    out.text(307, x->y_label_description);
    out.text(308, x->x_label_description);
    // The x value has the higher code and y the lower. The value sets are arranged around them: x
    // takes 142 to 145 with 96 and 175, y takes 146 to 149 with 97 and 176.
    out.real(141, x->x_value);
    out.real(140, x->y_value);
    write_value_set(out, x->y_value_set, 309, 97, 146, 176);
    write_value_set(out, x->x_value_set, 410, 96, 142, 175);
  }
  // Constraint parameters.
  else if (const auto* x = std::get_if<BlockAngularConstraintParameter>(&p)) {
    write_constraint_parameter(out, x->constraint);
    out.text(100, "AcDbBlockAngularConstraintParameter");
    out.point(1011, x->center_point);
    out.point(1012, x->end_point);
    out.text(305, x->expression_name);
    out.text(306, x->expression_description);
    out.real(140, x->angle);
    out.integer(280, x->orientation_on_both_grips);
    write_value_set(out, x->value_set, 307, 96, 128, 175);
  } else if (const auto* x = std::get_if<BlockDistanceConstraintParameter>(&p)) {
    write_constraint_parameter(out, x->constraint);
    // The marker comes from the object, so one payload type can serve several distance constraint
    // classes that share these fields.
    out.text(100, marker);
    out.text(305, x->expression_name);
    out.text(306, x->expression_description);
    out.real(140, x->distance);
    write_value_set(out, x->value_set, 307, 96, 128, 175);
  } else if (const auto* x = std::get_if<BlockLinearConstraintParameter>(&p)) {
    write_linear_constraint_parameter(out, *x);
    // A DXF name other than the plain linear one gets an additional marker with no fields after
    // it, since its data is already complete in the linear section.
    if (o.dxf_name != "BLOCKLINEARCONSTRAINTPARAMETER") out.text(100, marker);
  }
  // Actions.
  else if (const auto* x = std::get_if<BlockMoveAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockMoveAction");
    write_connections(out, x->connections, 92, 301);
    bw_offsets(out, x->offsets);
  } else if (const auto* x = std::get_if<BlockFlipAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockFlipAction");
    write_connections(out, x->connections, 92, 301);
  } else if (const auto* x = std::get_if<BlockBasePointAction>(&p)) {
    write_action_with_base_point(out, x->action);
    // Both kinds share one payload and layout; any kind other than ScaleAction gets the rotation
    // marker.
    out.text(100, d.kind == BlockKind::ScaleAction ? "AcDbBlockScaleAction" : "AcDbBlockRotationAction");
    write_connections(out, x->connections, 94, 303);
  } else if (const auto* x = std::get_if<BlockArrayAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockArrayAction");
    write_connections(out, x->connections, 92, 301);
    out.real(140, x->row_offset);
    out.real(141, x->column_offset);
  } else if (const auto* x = std::get_if<BlockLookupAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockLookupAction");
    // Row and column counts come from the fields, not from the sizes of expressions and columns,
    // so code that edits either list must update them as well.
    out.integer(92, x->row_count);
    out.integer(93, x->column_count);
    out.text(301, "");
    for (const std::string& e : x->expressions) out.text(302, e);
    for (const BlockLookupColumn& c : x->columns) {
      out.text(303, "");
      out.integer(94, c.node_id);
      out.integer(95, c.value_type);
      out.integer(96, c.property_type);
      out.integer(282, c.lookup_property);
      out.text(305, c.unmatched_name);
      out.integer(281, c.writable);
      out.text(304, c.connection_name);
    }
    out.integer(280, x->flag_280);
  } else if (const auto* x = std::get_if<BlockStretchAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockStretchAction");
    write_connections(out, x->connections, 92, 301);
    // Three counted lists follow: frame points under 72, handles under 73 and codes under 75.
    // Entries of the last two carry an inner count, 74 or 76, and both put their indexes under 94,
    // so each count must directly precede its own indexes.
    bw_count(out, 72, x->points.size());
    for (const Vector2& pt : x->points) {
      out.real(1011, pt.x);
      out.real(1021, pt.y);
    }
    bw_count(out, 73, x->handles.size());
    for (const BlockStretchHandle& h : x->handles) {
      out.handle(331, h.handle);
      bw_count(out, 74, h.indexes.size());
      for (std::int32_t i : h.indexes) out.integer(94, i);
    }
    bw_count(out, 75, x->codes.size());
    for (const BlockStretchCode& c : x->codes) {
      out.integer(95, c.code);
      bw_count(out, 76, c.indexes.size());
      for (std::int32_t i : c.indexes) out.integer(94, i);
    }
    bw_offsets(out, x->offsets);
  } else if (const auto* x = std::get_if<BlockPolarStretchAction>(&p)) {
    write_block_action(out, x->action);
    out.text(100, "AcDbBlockPolarStretchAction");
    write_connections(out, x->connections, 92, 301);
    // The count codes are the reverse of the plain stretch: here 73 counts points and 72 counts
    // handles.
    bw_count(out, 73, x->points.size());
    for (const Vector2& pt : x->points) {
      out.real(1011, pt.x);
      out.real(1021, pt.y);
    }
    bw_count(out, 72, x->handles.size());
    for (Handle h : x->handles) out.handle(331, h);
    bw_count(out, 74, x->bindings.size());
    // The index counts of a polar stretch are 32-bit values, unlike a stretch's.
    for (const BlockStretchHandle& b : x->bindings) {
      out.handle(332, b.handle);
      out.i32(75, static_cast<std::int64_t>(b.indexes.size()));
      for (std::int32_t i : b.indexes) out.integer(76, i);
    }
    bw_count(out, 78, x->codes.size());
    for (const BlockStretchCode& c : x->codes) {
      out.integer(98, c.code);
      out.i32(79, static_cast<std::int64_t>(c.indexes.size()));
      for (std::int32_t i : c.indexes) out.integer(76, i);
    }
    // bw_offsets cannot be reused here, as it puts the multiplier under 140 and the angle under
    // 141, the opposite of this section.
    out.real(141, x->distance_multiplier);
    out.real(140, x->angle_offset);
    // A constant, not backed by any field of the payload.
    out.integer(77, 0);
  }
}

}  // namespace

void write_block_eval_expression(PairWriter& out, const BlockEvalExpression& expression) { write_eval_expression(out, expression); }

// Tells whether the object can be written from its fields. It needs a DXF name, and kind and
// payload must agree on whether this is a solid history node: the node payload under another kind
// fails, and so does the node kind with another payload.
bool has_block_object_record_form(const DynamicBlockObject& o) {
  if (o.dxf_name.empty()) return false;
  if (const auto* node = std::get_if<SolidHistoryNode>(&o.data.payload))
    return o.data.kind == BlockKind::SolidHistoryNode && has_solid_history_node_form(*node);
  return o.data.kind != BlockKind::SolidHistoryNode;
}

// Reads the kept pairs again and compares the result with the object, so any edit made since
// reading that shows up in the comparison makes this return false. Without kept pairs it is false
// as well.
bool block_object_kept_pairs_current(const DynamicBlockObject& o, DwgVersion version) {
  if (!o.raw_dxf_codes) return false;
  const DxfSubclassPairs map = gather_subclass_pairs(*o.raw_dxf_codes);
  // Owner, reactors and extension dictionary belong to the object and not to its data, so the
  // comparison at the end would miss a change to them.
  if (map.owner != o.owner_handle || map.reactors != o.reactors || map.xdictionary != o.xdictionary_handle) return false;
  if (const auto* node = std::get_if<SolidHistoryNode>(&o.data.payload)) {
    const SolidHistoryRecord again = read_solid_history_record(o.dxf_name, map, version);
    // A failed read leaves another alternative in the result, which counts as not current.
    const auto* read = std::get_if<SolidHistoryNode>(&again);
    return read != nullptr && *read == *node;
  }
  auto again = read_dynamic_block_data(o.dxf_name, map);
  auto* data = std::get_if<DynamicBlockData>(&again);
  if (data == nullptr) return false;
  // This payload carries its own handle and owner. Both are set from the object before comparing,
  // so whatever the second read left in them has no effect on the result.
  if (auto* v = std::get_if<BlockVisibilityParameter>(&data->payload)) {
    v->handle = o.handle;
    v->owner = o.owner_handle;
  }
  return *data == o.data;
}

// The payload is flat, so the base sections are spelled out here instead of going through the
// helpers; a change to the element, parameter or one-point layout has to be made in both places.
// Handle and owner are taken from the payload.
void write_block_visibility_parameter(PairWriter& out, const BlockVisibilityParameter& v,
                                      const std::vector<Handle>& reactors, const std::optional<Handle>& xdictionary,
                                      const std::unordered_set<Handle>* written) {
  write_object_head(out, "BLOCKVISIBILITYPARAMETER", v.handle, reactors, xdictionary, v.owner, written);
  out.text(100, "AcDbEvalExpr");
  out.integer(90, v.eval_node_id);
  out.integer(98, v.eval_major);
  out.integer(99, v.eval_minor);
  // Differs from write_eval_expression: the 70 is written for every value code, -9999 included, no
  // code 1 pair comes before it, and a double goes under 40.
  out.integer(70, v.eval_value_code);
  if (const auto* d = std::get_if<double>(&v.eval_value)) out.real(40, *d);
  else if (const auto* p = std::get_if<BlockEvalPoint>(&v.eval_value)) bw_point2(out, 10, Vector2{p->x, p->y});
  else if (const auto* t = std::get_if<std::string>(&v.eval_value)) out.text(1, *t);
  else if (const auto* l = std::get_if<std::int32_t>(&v.eval_value)) out.integer(90, *l);
  else if (const auto* h = std::get_if<Handle>(&v.eval_value)) out.handle(91, *h);
  else if (const auto* s = std::get_if<std::int16_t>(&v.eval_value)) out.integer(70, *s);
  out.text(100, "AcDbBlockElement");
  out.text(300, v.element_name);
  out.integer(98, v.element_major);
  out.integer(99, v.element_minor);
  out.integer(1071, v.element_eed_1071);
  out.text(100, "AcDbBlockParameter");
  out.integer(280, v.show_properties);
  out.integer(281, v.chain_actions);
  out.text(100, "AcDbBlock1PtParameter");
  out.point(1010, v.def_point);
  out.integer(93, v.property_info_count);
  bw_property(out, 170, 91, 301, v.property_info[0].connections);
  bw_property(out, 171, 92, 302, v.property_info[1].connections);
  out.text(100, "AcDbBlockVisibilityParameter");
  out.integer(281, v.is_initialized);
  out.text(301, v.name);
  out.text(302, v.description);
  out.integer(91, v.unknown_bool);
  // The full block list comes first, then the states, each with two counted lists. A state showing
  // two blocks and no parameters gives 303, 94 = 2, 332, 332, 95 = 0.
  bw_count(out, 93, v.all_blocks.size());
  for (Handle h : v.all_blocks) out.handle(331, h);
  bw_count(out, 92, v.states.size());
  for (const BlockVisibilityState& s : v.states) {
    out.text(303, s.name);
    bw_count(out, 94, s.visible_blocks.size());
    for (Handle h : s.visible_blocks) out.handle(332, h);
    bw_count(out, 95, s.visible_params.size());
    for (Handle h : s.visible_params) out.handle(333, h);
  }
}

// Always writes from the fields and does not check that this is possible; write_block_object_dxf
// asks has_block_object_record_form first.
void write_dynamic_block_object(PairWriter& out, const DynamicBlockObject& o, DwgVersion version,
                                const std::unordered_set<Handle>* written) {
  // Must come before write_object_head, because the visibility writer emits its own head and the
  // object would otherwise get two.
  if (const auto* v = std::get_if<BlockVisibilityParameter>(&o.data.payload)) {
    write_block_visibility_parameter(out, *v, o.reactors, o.xdictionary_handle, written);
    return;
  }
  write_object_head(out, o.dxf_name, o.handle, o.reactors, o.xdictionary_handle, o.owner_handle, written);
  if (const auto* node = std::get_if<SolidHistoryNode>(&o.data.payload)) {
    write_solid_history_node(out, version, *node);
    return;
  }
  bw_record(out, o);
}

// Returns false, with nothing written, when the object has neither usable kept pairs nor a form
// that can be built from its fields. If the kept pairs are chosen, the result is that of
// write_kept_pairs.
bool write_block_object_dxf(PairWriter& out, const DynamicBlockObject& o, DwgVersion version,
                            const std::unordered_set<Handle>* written) {
  // Kept pairs win in two cases: the fields cannot form a record, so they are all there is, or
  // they still match the object. After an edit they no longer match, and the record is built anew
  // so that the edit reaches the output. The second read is skipped when the first case already
  // holds.
  if (o.raw_dxf_codes && !o.dxf_name.empty() &&
      (!has_block_object_record_form(o) || block_object_kept_pairs_current(o, version)))
    return write_kept_pairs(out, o.dxf_name, o.handle, o.raw_dxf_codes, written);
  if (!has_block_object_record_form(o)) return false;
  write_dynamic_block_object(out, o, version, written);
  return true;
}

}  // namespace dwgforge::io::dxf
