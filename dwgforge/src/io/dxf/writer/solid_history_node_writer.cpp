/*
 * Turns a solid-history node into DXF pairs, dispatching on the type held in its record variant.
 * Each branch writes the node base first, then a subclass marker with the operation's version
 * pair, then the fields in a fixed order. Where one record type serves two kinds, the node's kind
 * picks the marker, so kind and record must agree. Profiles, paths, guides and cross sections all
 * pass through write_profile_entity, which emits either ACIS text or entity bits in DWG encoding.
 */
#include "io/dxf/writer/solid_history_node_writer.h"

#include <string_view>
#include <variant>

#include "io/dwg/solid_history_writer.h"
#include "io/dxf/writer/acis_text_writer.h"
#include "io/dxf/reader/solid_history_reader.h"
#include "io/dxf/writer/block_object_writer.h"

namespace dwgforge::io::dxf {
namespace {

using ShKind = SolidHistoryKind;

// The stored transform goes out column by column.
constexpr int kTransformOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

void sh_count(PairWriter& out, std::int32_t code, std::size_t n) { out.integer(code, static_cast<std::int64_t>(n)); }

// The node base has already used 90 and 91 for its own version, so the marker must come first: it
// is what tells the operation's pair from the base's.
void sh_operation(PairWriter& out, std::string_view marker, const SolidHistoryOperation& head) {
  out.text(100, marker);
  out.integer(90, head.operation_major);
  out.integer(91, head.operation_minor);
}

// Boolean, fillet and chamfer nodes pass false and get no primitive marker; the other record types
// pass true.
void sh_common(PairWriter& out, const SolidHistoryOperation& head, bool primitive) {
  write_solid_history_node_base(out, head.base);
  if (primitive) out.text(100, "AcDbShPrimitive");
}

// Serves both sweeps and extrusions: all fields sit under the shared base marker, and the closing
// marker, with nothing after it, tells the two apart.
void sh_sweep(PairWriter& out, DwgVersion version, const SolidHistorySweep& s, std::string_view closing) {
  sh_common(out, s.head, true);
  sh_operation(out, "AcDbShSweepBase", s.head);
  out.point(10, s.direction);
  // Both entities use 90 for their bit count, and the operation's major version uses it too, so a
  // 90 has meaning only through the 92 or 93 just before it. Keep these calls in order.
  write_profile_entity(out, version, 92, 90, s.sweep_entity);
  write_profile_entity(out, version, 93, 90, s.path_entity);
  out.real(42, s.draft_angle);
  out.real(43, s.start_draft_distance);
  out.real(44, s.end_draft_distance);
  out.real(45, s.twist_angle);
  out.real(48, s.scale_factor);
  out.real(49, s.align_angle);
  // All sixteen values share one code, so position alone identifies an element: the second 46 is
  // element 4 of the stored array, the fifth is element 1.
  for (const int k : kTransformOrder) out.real(46, s.sweep_entity_transform[static_cast<std::size_t>(k)]);
  for (const int k : kTransformOrder) out.real(47, s.path_entity_transform[static_cast<std::size_t>(k)]);
  out.boolean(290, s.has_align_start);
  out.integer(70, s.align_option);
  out.i16(71, s.miter_option);
  out.boolean(292, s.align_start);
  out.boolean(293, s.bank);
  for (std::size_t i = 0; i < 3; ++i) out.boolean(294 + static_cast<std::int32_t>(i), s.flags_294_296[i]);
  out.point(11, s.reference_point);
  out.text(100, closing);
}

// Each list is preceded by its count, and each entry then has its own type and bit-count codes: 93
// and 94 for cross sections, 96 and 97 for guides.
void sh_loft(PairWriter& out, DwgVersion version, const SolidHistoryLoft& l) {
  sh_common(out, l.head, true);
  sh_operation(out, "AcDbShLoft", l.head);
  sh_count(out, 92, l.cross_sections.size());
  for (const EmbeddedEntity& e : l.cross_sections) write_profile_entity(out, version, 93, 94, e);
  sh_count(out, 95, l.guides.size());
  for (const EmbeddedEntity& e : l.guides) write_profile_entity(out, version, 96, 97, e);
  const SolidHistoryLoftOptions& o = l.options;
  // When the loft has a parameters record, its angles and magnitudes replace those in the options;
  // the surface option and flags still come from the options.
  const SolidHistoryLoftParameters* p = l.parameters ? &*l.parameters : nullptr;
  // The path falls back separately: parameters that hold no path leave the loft's own path in use,
  // which may itself be absent and is then written as 98 with 0.
  const std::optional<EmbeddedEntity>& path = p != nullptr && p->path_entity ? p->path_entity : l.path_entity;
  write_profile_entity(out, version, 98, 99, path);
  out.i16(70, o.surface_option);
  out.real(41, p != nullptr ? p->start_draft_angle : o.start_draft_angle);
  out.real(42, p != nullptr ? p->end_draft_angle : o.end_draft_angle);
  out.real(43, p != nullptr ? p->start_magnitude : o.start_magnitude);
  out.real(44, p != nullptr ? p->end_magnitude : o.end_magnitude);
  for (std::size_t k = 0; k < o.flags.size(); ++k) out.boolean(290 + static_cast<std::int32_t>(k), o.flags[k]);
}

// Unlike the sweep, this has one embedded entity, no transforms and no closing marker; the axis
// point and direction precede the angles.
void sh_revolve(PairWriter& out, DwgVersion version, const SolidHistoryRevolve& r) {
  sh_common(out, r.head, true);
  sh_operation(out, "AcDbShRevolve", r.head);
  out.point(10, r.axis_point);
  out.point(11, r.direction);
  out.real(40, r.revolve_angle);
  out.real(41, r.start_angle);
  write_profile_entity(out, version, 92, 90, r.sweep_entity);
  out.real(43, r.draft_angle);
  out.real(44, r.field_44);
  out.real(45, r.field_45);
  out.real(46, r.twist_angle);
  out.boolean(290, r.flag_290);
  out.boolean(291, r.close_to_axis);
}

}  // namespace

// Both the kind and the record must be known. write_solid_history_node emits nothing for a node
// that fails this, not even the base.
bool has_solid_history_node_form(const SolidHistoryNode& node) {
  return node.kind != ShKind::Unknown && !std::holds_alternative<SolidHistoryUnknown>(node.record);
}

void write_solid_history_node_base(PairWriter& out, const SolidHistoryNodeBase& b) {
  // Works on a copy, because the value code may be replaced for output while the node itself must
  // stay unchanged.
  BlockEvalExpression eval = b.eval;
  // A node without a value names none: no value groups follow.
  if (eval.value_code == 0 && std::holds_alternative<BlockEvalNone>(eval.value)) eval.value_code = -9999;
  write_block_eval_expression(out, eval);
  out.text(100, "AcDbShHistoryNode");
  out.integer(90, b.major);
  out.integer(91, b.minor);
  // Codes run from 40 to 55, and DXF treats those from 50 up as angles, so these values go through
  // transform_degrees. For example, i = 9 writes element 6 unchanged under 49, while i = 10 writes
  // element 10 converted under 50.
  for (int i = 0; i < 16; ++i) {
    const double v = b.transform[static_cast<std::size_t>(kTransformOrder[i])];
    out.real(40 + i, 40 + i >= 50 ? transform_degrees(v) : v);
  }
  out.i16(62, b.color.to_aci());
  // Code 62 is written for every color; 420 adds the exact value only for an RGB color, which an
  // index cannot hold.
  if (b.color.kind == ColorKind::Rgb) out.i32(420, b.color.true_color_value());
  out.integer(92, b.step_id);
  out.handle(347, b.material);
}

// An absent entity is a type code of 0 with nothing after it. A body gives its type, 70 with 1 and
// ACIS text, and never uses code_b; any other entity gives its type, a bit count under code_b and
// the encoded bytes.
void write_profile_entity(PairWriter& out, DwgVersion version, std::int32_t code_a, std::int32_t code_b,
                          const std::optional<EmbeddedEntity>& entity) {
  if (!entity) {
    out.integer(code_a, 0);
    return;
  }
  if (const auto* body = std::get_if<EmbeddedBody>(&*entity)) {
    out.integer(code_a, body->type_code);
    out.i16(70, 1);
    write_acis_text_lines(out, body->acis_data);
    return;
  }
  const io::dwg::EncodedEmbeddedEntity encoded = io::dwg::write_embedded_entity(*entity, version);
  out.integer(code_a, encoded.type_code);
  // Bits kept undecoded keep their own count, so that a read gives them back as they were.
  const auto* kept = std::get_if<EmbeddedUnknown>(&*entity);
  // The kept count is used only if it is nonzero and fits the encoded bytes. With 10 bytes, a kept
  // count of 77 is written as 77, but 0 or 81 gives way to the full 80.
  const std::uint64_t bits = kept != nullptr && kept->bit_count != 0 && kept->bit_count <= encoded.bytes.size() * 8
                                 ? kept->bit_count
                                 : encoded.bytes.size() * 8;
  out.integer(code_b, static_cast<std::int64_t>(bits));
  if (!encoded.bytes.empty()) out.bytes(310, encoded.bytes);
}

void write_solid_history_node(PairWriter& out, DwgVersion version, const SolidHistoryNode& node) {
  if (!has_solid_history_node_form(node)) return;
  // The chain has no final else, so a record type without a branch compiles and writes nothing; a
  // new variant alternative needs its own branch here.
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, SolidHistoryBox>) {
          sh_common(out, r.head, true);
          // A wedge is stored in the same record as a box, so only the marker differs.
          sh_operation(out, node.kind == ShKind::Wedge ? "AcDbShWedge" : "AcDbShBox", r.head);
          out.real(40, r.length);
          out.real(41, r.width);
          out.real(42, r.height);
        } else if constexpr (std::is_same_v<T, SolidHistorySphere>) {
          sh_common(out, r.head, true);
          sh_operation(out, "AcDbShSphere", r.head);
          out.real(40, r.radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryCylinder>) {
          sh_common(out, r.head, true);
          sh_operation(out, "AcDbShCylinder", r.head);
          out.real(40, r.height);
          out.real(41, r.major_radius);
          out.real(42, r.minor_radius);
          out.real(43, r.x_radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryCone>) {
          sh_common(out, r.head, true);
          // A cone's dimensions go under the cylinder marker, and the cone marker follows them
          // with no fields of its own.
          sh_operation(out, "AcDbShCylinder", r.head);
          out.real(40, r.height);
          out.real(41, r.base_x_radius);
          out.real(42, r.base_y_radius);
          out.real(43, r.top_radius);
          out.text(100, "AcDbShCone");
        } else if constexpr (std::is_same_v<T, SolidHistoryPyramid>) {
          sh_common(out, r.head, true);
          sh_operation(out, "AcDbShPyramid", r.head);
          out.real(40, r.height);
          out.integer(92, r.sides);
          out.real(41, r.radius);
          out.real(42, r.top_radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryTorus>) {
          sh_common(out, r.head, true);
          sh_operation(out, "AcDbShTorus", r.head);
          out.real(40, r.major_radius);
          out.real(41, r.minor_radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryBoolean>) {
          sh_common(out, r.head, false);
          sh_operation(out, "AcDbShBoolean", r.head);
          out.integer(280, r.operation);
          out.integer(92, r.first_operand);
          out.integer(93, r.second_operand);
        } else if constexpr (std::is_same_v<T, SolidHistoryBrep>) {
          sh_common(out, r.head, true);
          sh_operation(out, "AcDbShBrep", r.head);
          out.i16(70, 1);
          write_acis_text_lines(out, r.acis_data);
        } else if constexpr (std::is_same_v<T, SolidHistoryFillet>) {
          sh_common(out, r.head, false);
          sh_operation(out, "AcDbShFillet", r.head);
          out.integer(92, r.method);
          // Edges, radii and both setback lists each carry their own count and may differ in
          // length; an empty list writes just a count of 0.
          sh_count(out, 93, r.edges.size());
          for (const std::int32_t e : r.edges) out.integer(94, e);
          sh_count(out, 95, r.radii.size());
          for (const double v : r.radii) out.real(41, v);
          sh_count(out, 96, r.start_setbacks.size());
          for (const double v : r.start_setbacks) out.real(42, v);
          sh_count(out, 97, r.end_setbacks.size());
          for (const double v : r.end_setbacks) out.real(43, v);
        } else if constexpr (std::is_same_v<T, SolidHistoryChamfer>) {
          sh_common(out, r.head, false);
          sh_operation(out, "AcDbShChamfer", r.head);
          out.integer(92, r.method);
          out.real(41, r.base_distance);
          out.real(42, r.other_distance);
          sh_count(out, 93, r.edges.size());
          for (const std::int32_t e : r.edges) out.integer(94, e);
          out.integer(95, r.base_face);
        } else if constexpr (std::is_same_v<T, SolidHistorySweep>) {
          // The kind supplies the closing marker that sh_sweep writes last; any kind other than
          // Extrusion is closed as a sweep.
          sh_sweep(out, version, r, node.kind == ShKind::Extrusion ? "AcDbShExtrusion" : "AcDbShSweep");
        } else if constexpr (std::is_same_v<T, SolidHistoryLoft>) {
          sh_loft(out, version, r);
        } else if constexpr (std::is_same_v<T, SolidHistoryRevolve>) {
          sh_revolve(out, version, r);
        }
      },
      node.record);
}

}  // namespace dwgforge::io::dxf
