#include "io/dwg/solid_history_writer.h"

#include <algorithm>
#include <type_traits>

#include "acis/acis.h"
#include "acis/own_sab.h"
#include "entities/transform/transform_rules.h"
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {
namespace {

// Bits written so far: the whole bytes and those of the unfinished one.
std::uint64_t bits_written(const BitWriter& w) { return w.position_in_bits(); }

void write_spline(BitWriter& w, const Spline& s, DwgVersion v) {
  const bool late = v >= DwgVersion::AC1027;
  bool fit = !s.fit_points.empty();
  if (late && fit && s.knot_parameterization == 15) fit = false;
  w.write_bit_long(fit ? 2 : 1);
  if (late) {
    std::int32_t flags = s.dwg_flags1 & ~6;
    if (s.cv_frame_visible) flags |= 2;
    if (s.flags.closed) flags |= 4;
    flags = fit ? (flags | 9) : (flags & ~8);
    w.write_bit_long(flags);
    w.write_bit_long(s.knot_parameterization);
  }
  std::int32_t degree = s.degree;
  std::vector<double> knots = s.knots;
  if (!fit && knots.empty() && !s.control_points.empty()) {
    std::tie(degree, knots) = clamped_uniform_knots(s.degree, s.control_points.size());
  }
  w.write_bit_long(degree);
  if (fit) {
    w.write_bit_double(s.fit_tolerance);
    w.write_3bit_double(s.begin_tangent);
    w.write_3bit_double(s.end_tangent);
    w.write_bit_long(static_cast<std::int32_t>(s.fit_points.size()));
    for (const Vector3& p : s.fit_points) w.write_3bit_double(p);
    return;
  }
  w.write_bit(s.flags.rational);
  w.write_bit(s.flags.closed);
  w.write_bit(s.flags.periodic);
  w.write_bit_double(s.knot_tolerance);
  w.write_bit_double(s.control_tolerance);
  w.write_bit_long(static_cast<std::int32_t>(knots.size()));
  w.write_bit_long(static_cast<std::int32_t>(s.control_points.size()));
  const bool weighted = !s.weights.empty();
  w.write_bit(weighted);
  for (double k : knots) w.write_bit_double(k);
  for (std::size_t i = 0; i < s.control_points.size(); ++i) {
    w.write_3bit_double(s.control_points[i]);
    if (weighted) w.write_bit_double(i < s.weights.size() ? s.weights[i] : 1.0);
  }
}

// The record holds the centre of an arc or circle in world coordinates.
Vector3 world_centre(const Vector3& centre, const Vector3& normal) {
  if (normal.x * normal.x + normal.y * normal.y + normal.z * normal.z == 0.0) return centre;
  return entities::arbitrary_axis(normal).to_world(centre);
}

void write_transform(BitWriter& w, const std::array<double, 16>& t) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) w.write_bit_double(t[static_cast<std::size_t>(4 * j + i)]);
  }
}

void write_optional_entity(SolidHistoryStreams& out, const std::optional<EmbeddedEntity>& e) {
  if (e) {
    write_history_entity(out, *e);
  } else {
    out.data.write_bit_long(0);
  }
}

void write_operation(BitWriter& w, const SolidHistoryOperation& head) {
  w.write_bit_long(head.operation_major);
  w.write_bit_long(head.operation_minor);
}

// A body's modeler data from AC1021: SAB bytes after B 0, B 0 and BS 2 (SAT text is
// converted); SAT text that does not parse is the bit 1 alone.
void write_brep_data(SolidHistoryStreams& out, const AcisData& a) {
  BitWriter& w = out.data;
  if (w.version() < DwgVersion::AC1021) {
    if (out.modeler_geometry) out.modeler_geometry(a);
    return;
  }
  std::vector<std::uint8_t> sab;
  if (a.is_binary && !a.sab_data.empty()) {
    sab = acis::sab::normalize_own_sab(a.sab_data);
  } else {
    const auto parsed = acis::parser::parse_sat(a.sat_data);
    const auto* document = std::get_if<acis::AcisDocument>(&parsed);
    if (document == nullptr) {
      w.write_bit(true);
      return;
    }
    sab = acis::sab::normalize_own_sab(acis::sab::sab_from_sat_document(out.update_date, *document));
  }
  w.write_bit(false);
  w.write_bit(false);
  w.write_bit_short(2);
  w.write_bytes(sab.data(), sab.size());
}

}  // namespace

bool EncodedEmbeddedEntity::matches_bits(std::int32_t type, std::uint64_t bits,
                                         const std::vector<std::uint8_t>& data) const {
  const std::uint64_t own = bit_count;
  if (bits < own || type != type_code || bits - own > 7 || (bits % 8 != 0 && bits != own)) return false;
  if (data.size() < (bits + 7) / 8 || bytes.size() < (own + 7) / 8) return false;
  const std::size_t whole = static_cast<std::size_t>(own / 8);
  if (!std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole), bytes.begin())) return false;
  if (own % 8 != 0) {
    const auto top = static_cast<std::uint8_t>(0xFF00u >> (own % 8));
    if ((data[whole] & top) != (bytes[whole] & top)) return false;
  }
  // The payload's bits after the encoding must be clear.
  for (std::uint64_t at = own; at < bits; ++at) {
    if ((data[static_cast<std::size_t>(at / 8)] >> (7 - at % 8) & 1u) != 0) return false;
  }
  return true;
}

EncodedEmbeddedEntity write_embedded_entity(const EmbeddedEntity& entity, DwgVersion version) {
  EncodedEmbeddedEntity out;
  BitWriter w(version);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Point>) {
          out.type_code = 27;
          w.write_3bit_double(e.location);
          w.write_bit_double(e.thickness);
          w.write_3bit_double(e.normal);
          w.write_bit_double(e.x_axis_angle);
        } else if constexpr (std::is_same_v<T, Line>) {
          out.type_code = 19;
          w.write_3bit_double(e.start);
          w.write_3bit_double(e.end);
          w.write_3bit_double(e.normal);
        } else if constexpr (std::is_same_v<T, Arc>) {
          out.type_code = 17;
          w.write_3bit_double(world_centre(e.center, e.normal));
          w.write_bit_double(e.radius);
          w.write_3bit_double(e.normal);
          w.write_bit_double(e.start_angle);
          w.write_bit_double(e.end_angle);
        } else if constexpr (std::is_same_v<T, Circle>) {
          out.type_code = 18;
          w.write_3bit_double(world_centre(e.center, e.normal));
          w.write_bit_double(e.radius);
          w.write_3bit_double(e.normal);
        } else if constexpr (std::is_same_v<T, Ellipse>) {
          out.type_code = 35;
          w.write_3bit_double(e.center);
          w.write_3bit_double(e.normal);
          w.write_3bit_double(e.major_axis);
          w.write_bit_double(e.minor_axis_ratio);
          w.write_bit_double(e.start_parameter);
          w.write_bit_double(e.end_parameter);
        } else if constexpr (std::is_same_v<T, Spline>) {
          out.type_code = 36;
          write_spline(w, e, version);
        } else if constexpr (std::is_same_v<T, LwPolyline>) {
          out.type_code = 77;
          write_lwpolyline_body(w, e, version, true);
        } else if constexpr (std::is_same_v<T, Region>) {
          // A region's own modeler data, as a fresh drawing of this version writes it,
          // its material handles among the bits.
          out.type_code = 37;
          write_modeler_geometry(w, e, 0.0, true);
        } else if constexpr (std::is_same_v<T, Ray> || std::is_same_v<T, XLine>) {
          out.type_code = std::is_same_v<T, Ray> ? 40 : 41;
          w.write_3bit_double(e.base_point);
          w.write_3bit_double(e.direction);
        } else if constexpr (std::is_same_v<T, EmbeddedBody>) {
          out.type_code = e.type_code;
        } else {
          out.type_code = e.type_code;
          out.bit_count = e.bit_count;
          out.bytes = e.bytes;
        }
      },
      entity);
  if (!std::holds_alternative<EmbeddedUnknown>(entity)) {
    out.bit_count = bits_written(w);
    out.bytes = w.take();
  }
  return out;
}

void write_solid_history(SolidHistoryStreams& out, const SolidHistory& history, bool owner_is_graph) {
  out.data.write_bit_long(history.major);
  out.data.write_bit_long(history.minor);
  out.handles.write_handle(owner_is_graph ? 3 : 4, out.kept(history.owner));
  out.data.write_bit_long(history.history_node_id);
  out.data.write_bit(history.show_history);
  out.data.write_bit(history.record_history);
}

void write_modeler_profile(BitWriter& w, std::int32_t type_code, const AcisData& a) {
  w.write_bit_long(type_code);
  const bool empty = a.sat_data.empty() && a.sab_data.empty();
  w.write_bit(empty);
  if (empty) return;
  // A body's SAT text that parses goes as SAB, its own SAB as written again; any other
  // data as it is.
  AcisData binary;
  binary.is_binary = true;
  if (a.is_binary) {
    binary.sab_data = acis::sab::normalize_own_sab(a.sab_data);
  } else if (!a.sat_data.empty()) {
    const auto parsed = acis::parser::parse_sat(a.sat_data);
    if (const auto* document = std::get_if<acis::AcisDocument>(&parsed)) binary.sab_data = acis::sab::write_sab(*document);
  }
  write_modeler_block(w, binary.sab_data.empty() ? a : binary);
}

namespace {

// SAT text as a block holds it: its lines with line feeds, closed by the end line the
// text names, or for a text kept without one by its header's: ASM's from version
// 21800 on, ACIS's before. A text without lines stays empty.
std::string sat_text_with_end_line(std::string_view sat) {
  std::string text = acis::normalize_sat_text(sat);
  if (text.empty()) return text;
  bool asm_text = false;
  if (sat.starts_with("End-of-ASM-data") || sat.find("\nEnd-of-ASM-data") != std::string_view::npos) {
    asm_text = true;
  } else if (sat.find("\nEnd-of-ACIS-data") == std::string_view::npos) {
    long version = 0;
    for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
      version = version * 10 + (text[i] - '0');
    }
    asm_text = version >= 21800;
  }
  text += asm_text ? "End-of-ASM-data\n" : "End-of-ACIS-data\n";
  return text;
}

}  // namespace

void write_modeler_block(BitWriter& w, const AcisData& a) {
  w.write_bit(false);
  if (a.is_binary && !a.sab_data.empty()) {
    w.write_bit_short(2);
    w.write_bytes(a.sab_data.data(), a.sab_data.size());
    return;
  }
  // SAT blocks with their line feeds, each byte from 33 up stored as 159 - b.
  std::string text = sat_text_with_end_line(a.sat_data);
  for (char& ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 33) ch = static_cast<char>(static_cast<std::uint8_t>(159 - b));
  }
  w.write_bit_short(1);
  w.write_bit_long(static_cast<std::int32_t>(text.size()));
  w.write_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  w.write_bit_long(0);
}

void write_chain_end(BitWriter& d, const AcisData& a) {
  const AcisData* next = a.extra_acis_data.get();
  const bool chained = next != nullptr && (!next->sab_data.empty() || !next->sat_data.empty());
  d.write_bit(!chained);
  if (chained) write_modeler_block(d, *next);
}

void write_modeler_wire(BitWriter& d, const Wire& w) {
  d.write_byte(static_cast<std::uint8_t>(w.wire_type));
  d.write_bit_long(w.selection_marker);
  d.write_bit_short(w.color.kind == ColorKind::Index ? w.color.index : w.color.kind == ColorKind::ByBlock ? 0 : 256);
  d.write_bit_long(w.acis_index);
  d.write_bit_long(static_cast<std::int32_t>(w.points.size()));
  for (const Vector3& p : w.points) d.write_3bit_double(p);
  d.write_bit(w.has_transform);
  if (!w.has_transform) return;
  d.write_3bit_double(w.x_axis);
  d.write_3bit_double(w.y_axis);
  d.write_3bit_double(w.z_axis);
  d.write_3bit_double(w.translation);
  d.write_3bit_double(w.scale);
  d.write_bit(w.has_rotation);
  d.write_bit(w.has_reflection);
  d.write_bit(w.has_shear);
}

// The modeler data of a solid, region or body in the record: the ACIS data (SAB from
// AC1018 on when the SAT text parses, else the SAT text enciphered in one block), the
// wireframe with its wires and silhouettes, and from AC1021 the material list (the
// material handles go with the record's handles unless asked for inline).
bool write_modeler_geometry(BitWriter& d, const ModelerBody& m, double update_date, bool inline_handles) {
  const DwgVersion v_ = d.version();
  const AcisData& a = m.acis_data;
  // From AC1018 a SAT text that parses goes as SAB made from its document; the text
  // is kept beside it. Everything else goes in the form it is stored in.
  bool binary = a.is_binary;
  std::vector<std::uint8_t> sab;
  if (v_ >= DwgVersion::AC1018 && !a.is_binary && !a.sat_data.empty()) {
    const auto parsed = acis::parser::parse_sat(a.sat_data);
    if (const auto* document = std::get_if<acis::AcisDocument>(&parsed)) {
      sab = acis::sab::sab_from_sat_document(update_date, *document);
      binary = true;
    }
  } else if (a.is_binary && !a.sab_data.empty()) {
    sab = acis::sab::normalize_own_sab(a.sab_data);
  } else {
    sab = a.sab_data;
  }
  const bool sab_form = binary && !sab.empty();
  // The text otherwise: the stored one, else that of stored SAB data the model does not
  // call binary, when it parses. Release 2000 and older read ACIS 4.0 text: a 7.0 body
  // is written under that number.
  std::string sat;
  if (!sab_form) {
    sat = a.sat_data;
    if (sat.empty() && !binary && !a.sab_data.empty()) {
      const auto parsed = acis::sab::parse_sab(a.sab_data);
      if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) sat = acis::writer::write_sat(p->document);
    }
    if (v_ <= DwgVersion::AC1015 && !sat.empty()) {
      const auto parsed = acis::parser::parse_sat(sat);
      if (const auto* document = std::get_if<acis::AcisDocument>(&parsed); document && document->version_number() == 700) {
        acis::AcisDocument older = *document;
        older.set_version_number(400);
        sat = acis::writer::write_sat(older);
      }
    }
  }
  // Data that give neither SAB nor text (SAB that does not parse, of a model not
  // called binary) go as a body without data: a text block of no length would read as
  // the end of the blocks, and the zero after it as the wireframe's flag.
  const bool empty = !sab_form && sat.empty();
  d.write_bit(empty);
  if (!empty) {
    d.write_bit(!binary);
    d.write_bit_short(sab_form ? 2 : 1);
    if (sab_form) {
      d.write_bytes(sab.data(), sab.size());
    } else {
      // Lines end in CR LF and the text closes with its end marker; every printable
      // byte b is stored as 159 - b.
      std::string text;
      for (char ch : sat_text_with_end_line(sat)) {
        if (ch == '\n') text += '\r';
        text += ch;
      }
      for (char& ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 33 && b <= 126) ch = static_cast<char>(159 - b);
      }
      d.write_bit_long(static_cast<std::int32_t>(text.size()));
      d.write_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      d.write_bit_long(0);
    }
  }
  const Vector3& o = m.point_of_reference;
  const bool point = a.wireframe_point_present || !(o.x == 0.0 && o.y == 0.0 && o.z == 0.0);
  // No wireframe to write: no flag, no data (or, from AC1027, whose records keep the
  // data apart, any), a zero point, no wires and no isolines; silhouettes still call
  // for the block.
  const bool zero_point = o.x == 0.0 && o.y == 0.0 && o.z == 0.0;
  const bool nothing = !a.wireframe_data_present && (empty || v_ >= DwgVersion::AC1027) && zero_point &&
                       m.wires.empty() && a.wireframe_isolines == 0;
  const bool wireframe = !nothing || !m.silhouettes.empty();
  d.write_bit(wireframe);
  if (wireframe) {
    d.write_bit(point);
    if (point) d.write_3bit_double(o);
    d.write_bit_long(a.wireframe_isolines);
    // A flag, then when it is set the count and the wires.
    auto wire_list = [&](bool flagged, const std::vector<Wire>& list) {
      d.write_bit(flagged);
      if (!flagged) return;
      d.write_bit_long(static_cast<std::int32_t>(list.size()));
      for (const Wire& w : list) write_modeler_wire(d, w);
    };
    wire_list(a.wireframe_isoline_present || !m.wires.empty(), m.wires);
    d.write_bit_long(static_cast<std::int32_t>(m.silhouettes.size()));
    for (const Silhouette& sil : m.silhouettes) {
      // The viewport id is a long long from AC1027 on, as readers of those files take it.
      if (v_ >= DwgVersion::AC1027) {
        d.write_bit_long_long(static_cast<std::uint64_t>(sil.viewport_id));
      } else {
        d.write_bit_long(static_cast<std::int32_t>(sil.viewport_id));
      }
      d.write_3bit_double(sil.target);
      d.write_3bit_double(sil.view_direction);
      d.write_3bit_double(sil.up_vector);
      d.write_bit(sil.is_perspective);
      wire_list(sil.has_wires || !sil.wires.empty(), sil.wires);
    }
  }
  // The bit that ends the chain stands after a wireframe, in every record before
  // AC1027 and among inline bits; the next block of the chain follows it wherever it
  // stands. A record from AC1027 without a wireframe holds neither.
  if (wireframe || inline_handles || v_ < DwgVersion::AC1027) write_chain_end(d, a);
  if (v_ >= DwgVersion::AC1021) {
    const bool listed = sab_form;
    d.write_bit_long(listed ? static_cast<std::int32_t>(a.materials.size()) : 0);
    if (listed) {
      for (const AcisMaterial& mat : a.materials) {
        d.write_bit_long(mat.array_index);
        d.write_bit_long(mat.absolute_reference);
        if (inline_handles) d.write_handle(5, mat.material_handle.value_or(kNoHandle));
      }
    }
  }
  if (v_ >= DwgVersion::AC1027) write_acis_revision(d, a.revision);
  return sab_form;
}

void write_acis_revision(BitWriter& d, const AcisRevision& revision) {
  d.write_bit(revision.has_guid);
  d.write_bit_long(static_cast<std::int32_t>(revision.major));
  d.write_bit_short(revision.minor1);
  d.write_bit_short(revision.minor2);
  d.write_bytes(revision.bytes.data(), revision.bytes.size());
  d.write_bit_long(static_cast<std::int32_t>(revision.end_marker));
}

void write_history_entity(SolidHistoryStreams& out, const EmbeddedEntity& entity) {
  BitWriter& w = out.data;
  if (const auto* body = std::get_if<EmbeddedBody>(&entity)) {
    // SAT text that parses goes as SAB whose undated header takes the drawing's last
    // update, as a body node's data does.
    if (!body->acis_data.is_binary && !body->acis_data.sat_data.empty()) {
      const auto parsed = acis::parser::parse_sat(body->acis_data.sat_data);
      if (const auto* document = std::get_if<acis::AcisDocument>(&parsed)) {
        AcisData binary;
        binary.is_binary = true;
        binary.sab_data = acis::sab::sab_from_sat_document(out.update_date, *document);
        write_modeler_profile(w, body->type_code, binary);
        return;
      }
    }
    write_modeler_profile(w, body->type_code, body->acis_data);
    return;
  }
  if (const auto* region = std::get_if<Region>(&entity)) {
    // A node holds a region as drawings do: its type and its modeler block, with no
    // size before it and no wireframe after it.
    write_history_entity(out, EmbeddedBody{37, region->acis_data});
    return;
  }
  if (const auto* u = std::get_if<EmbeddedUnknown>(&entity); u != nullptr && is_modeler_history_entity(u->type_code)) {
    // Modeler data kept as its bits: no size goes before them.
    w.write_bit_long(u->type_code);
    w.append_bits(u->bytes, std::min<std::uint64_t>(u->bit_count, u->bytes.size() * 8));
    return;
  }
  const EncodedEmbeddedEntity e = write_embedded_entity(entity, w.version());
  w.write_bit_long(e.type_code);
  w.write_bit_long(static_cast<std::int32_t>(e.bytes.size() * 8));
  for (std::uint8_t b : e.bytes) {
    for (int k = 7; k >= 0; --k) w.write_bit(((b >> k) & 1) != 0);
  }
}

void write_solid_history_node_base(SolidHistoryStreams& out, const SolidHistoryNodeBase& base) {
  BitWriter& w = out.data;
  const BlockEvalExpression& e = base.eval;
  w.write_bit_long(e.parent_id == 0 ? -1 : e.parent_id);
  w.write_bit_long(e.major);
  w.write_bit_long(e.minor);
  const bool none = std::holds_alternative<BlockEvalNone>(e.value);
  const std::int16_t code = e.value_code == 0 && none ? static_cast<std::int16_t>(-9999) : e.value_code;
  w.write_bit_short(code);
  BlockRecordStreams streams = out.block_streams();
  write_eval_value(streams, code, e.value);
  w.write_bit_long(e.node_id);
  w.write_bit_long(base.major);
  w.write_bit_long(base.minor);
  write_transform(w, base.transform);
  w.write_color(base.color);
  w.write_bit_long(base.step_id);
  out.handles.write_handle(5, out.kept(base.material));
}

void write_solid_history_node(SolidHistoryStreams& out, const SolidHistoryNode& node) {
  BitWriter& w = out.data;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (!std::is_same_v<T, SolidHistoryUnknown>) write_solid_history_node_base(out, n.head.base);
        if constexpr (std::is_same_v<T, SolidHistoryBox>) {
          write_operation(w, n.head);
          for (double v : {n.length, n.width, n.height}) w.write_bit_double(v);
        } else if constexpr (std::is_same_v<T, SolidHistorySphere>) {
          write_operation(w, n.head);
          w.write_bit_double(n.radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryCylinder>) {
          write_operation(w, n.head);
          for (double v : {n.height, n.major_radius, n.minor_radius, n.x_radius}) w.write_bit_double(v);
        } else if constexpr (std::is_same_v<T, SolidHistoryCone>) {
          write_operation(w, n.head);
          for (double v : {n.height, n.base_x_radius, n.base_y_radius, n.top_radius}) w.write_bit_double(v);
        } else if constexpr (std::is_same_v<T, SolidHistoryPyramid>) {
          write_operation(w, n.head);
          w.write_bit_double(n.height);
          w.write_bit_long(n.sides);
          w.write_bit_double(n.radius);
          w.write_bit_double(n.top_radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryTorus>) {
          write_operation(w, n.head);
          w.write_bit_double(n.major_radius);
          w.write_bit_double(n.minor_radius);
        } else if constexpr (std::is_same_v<T, SolidHistoryBoolean>) {
          write_operation(w, n.head);
          w.write_byte(n.operation);
          w.write_bit_long(n.first_operand);
          w.write_bit_long(n.second_operand);
        } else if constexpr (std::is_same_v<T, SolidHistoryBrep>) {
          write_brep_data(out, n.acis_data);
        } else if constexpr (std::is_same_v<T, SolidHistoryFillet>) {
          write_operation(w, n.head);
          w.write_bit_long(n.method);
          w.write_bit_long(static_cast<std::int32_t>(n.edges.size()));
          for (std::int32_t e : n.edges) w.write_bit_long(e);
          for (const std::vector<double>* list : {&n.radii, &n.start_setbacks, &n.end_setbacks}) {
            w.write_bit_long(static_cast<std::int32_t>(list->size()));
            for (double v : *list) w.write_bit_double(v);
          }
        } else if constexpr (std::is_same_v<T, SolidHistoryChamfer>) {
          write_operation(w, n.head);
          w.write_bit_long(n.method);
          w.write_bit_double(n.base_distance);
          w.write_bit_double(n.other_distance);
          w.write_bit_long(static_cast<std::int32_t>(n.edges.size()));
          for (std::int32_t e : n.edges) w.write_bit_long(e);
          w.write_bit_long(n.base_face);
        } else if constexpr (std::is_same_v<T, SolidHistorySweep>) {
          write_operation(w, n.head);
          w.write_3bit_double(n.direction);
          for (double v : {n.draft_angle, n.start_draft_distance, n.end_draft_distance, n.twist_angle, n.scale_factor,
                           n.align_angle}) {
            w.write_bit_double(v);
          }
          w.write_bit(n.has_align_start);
          w.write_bit_short(n.align_option);
          w.write_bit_short(n.miter_option);
          w.write_bit(n.align_start);
          w.write_bit(n.bank);
          w.write_bit(n.flags_294_296[0]);
          w.write_bit(n.flags_294_296[1]);
          w.write_3bit_double(n.dwg_vector);
          w.write_bit(n.flags_294_296[2]);
          write_transform(w, n.sweep_entity_transform);
          write_transform(w, n.path_entity_transform);
          write_optional_entity(out, n.sweep_entity);
          write_optional_entity(out, n.path_entity);
        } else if constexpr (std::is_same_v<T, SolidHistoryLoft>) {
          w.write_bit_long(static_cast<std::int32_t>(n.cross_sections.size()));
          for (const EmbeddedEntity& e : n.cross_sections) write_history_entity(out, e);
          w.write_bit_long(static_cast<std::int32_t>(n.guides.size()));
          for (const EmbeddedEntity& e : n.guides) write_history_entity(out, e);
          const bool own = n.parameters && n.parameters->path_entity;
          write_optional_entity(out, own ? n.parameters->path_entity : n.path_entity);
          if (n.parameters) {
            for (double v : {n.parameters->start_draft_angle, n.parameters->end_draft_angle,
                             n.parameters->start_magnitude, n.parameters->end_magnitude}) {
              w.write_bit_double(v);
            }
          } else {
            for (double v : {n.options.start_draft_angle, n.options.end_draft_angle, n.options.start_magnitude,
                             n.options.end_magnitude}) {
              w.write_bit_double(v);
            }
          }
          for (bool f : n.options.flags) w.write_bit(f);
          w.write_bit_long(n.options.surface_option);
        } else if constexpr (std::is_same_v<T, SolidHistoryRevolve>) {
          write_operation(w, n.head);
          w.write_3bit_double(n.axis_point);
          w.write_3bit_double(n.direction);
          for (double v : {n.revolve_angle, n.start_angle, n.draft_angle, n.field_44, n.field_45, n.twist_angle}) {
            w.write_bit_double(v);
          }
          w.write_bit(n.flag_290);
          w.write_bit(n.close_to_axis);
          write_optional_entity(out, n.sweep_entity);
        }
      },
      node.record);
}

// The flag word marks only what the polyline holds; R2000 records compress every
// vertex after the first against the one before it, R13/R14 records and embedded
// payloads keep raw doubles.
void write_lwpolyline_body(BitWriter& w, const LwPolyline& p, DwgVersion v, bool embedded) {
  bool bulges = false, widths = false, ids = false;
  for (const LwVertex& x : p.vertices) {
    bulges = bulges || x.bulge != 0.0;
    widths = widths || x.start_width != 0.0 || x.end_width != 0.0;
    ids = ids || x.vertex_id != 0;
  }
  ids = ids && v >= DwgVersion::AC1024;
  const bool tilted = !(p.normal.x == 0.0 && p.normal.y == 0.0 && p.normal.z == 1.0);
  std::int16_t flags = 0;
  if (tilted) flags |= 1;
  if (p.thickness != 0.0) flags |= 2;
  if (p.constant_width != 0.0) flags |= 4;
  if (p.elevation != 0.0) flags |= 8;
  if (bulges) flags |= 16;
  if (widths) flags |= 32;
  if (p.plinegen) flags |= 256;
  if (p.is_closed) flags |= 512;
  if (ids) flags |= 1024;
  w.write_bit_short(flags);
  if ((flags & 4) != 0) w.write_bit_double(p.constant_width);
  if ((flags & 8) != 0) w.write_bit_double(p.elevation);
  if ((flags & 2) != 0) w.write_bit_double(p.thickness);
  if ((flags & 1) != 0) w.write_3bit_double(p.normal);
  const auto n = static_cast<std::int32_t>(p.vertices.size());
  w.write_bit_long(n);
  if (bulges) w.write_bit_long(n);
  if (ids) w.write_bit_long(n);
  if (widths) w.write_bit_long(n);
  const bool compressed = !embedded && !(v == DwgVersion::AC1012 || v == DwgVersion::AC1014);
  for (std::size_t i = 0; i < p.vertices.size(); ++i) {
    const Vector2& at = p.vertices[i].location;
    if (i == 0 || !compressed) {
      w.write_2raw_double(at);
    } else {
      const Vector2& prev = p.vertices[i - 1].location;
      w.write_default_double(at.x, prev.x);
      w.write_default_double(at.y, prev.y);
    }
  }
  if (bulges) {
    for (const LwVertex& x : p.vertices) w.write_bit_double(x.bulge);
  }
  if (ids) {
    for (const LwVertex& x : p.vertices) w.write_bit_long(x.vertex_id);
  }
  if (widths) {
    for (const LwVertex& x : p.vertices) {
      w.write_bit_double(x.start_width);
      w.write_bit_double(x.end_width);
    }
  }
}

}  // namespace dwgforge::io::dwg
