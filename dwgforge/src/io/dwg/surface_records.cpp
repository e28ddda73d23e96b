/*
 * Turns the construction data of surface entities into DWG bits and back. The data writer and
 * reader branch on the surface's kind and pass sweep options, matrices and nested profile or path
 * entities to the helpers, which come in write and read pairs. The format has no field names, so
 * each pair has to keep the same order of fields and the same version tests. Nested entities are
 * either modeler bodies or bit-counted records, and the modeler readers here take a body's SAT or
 * SAB data and its wires.
 */
#include "io/dwg/surface_records.h"

#include <algorithm>
#include <string>

#include "acis/acis.h"
#include "base/text.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/embedded_entity_reader.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/surface_readers.h"

namespace dwgforge::io::dwg {
namespace {

// Position in the stream to index in the matrix: the second value stored belongs to m[4], the
// fifth to m[1]. This is a transposition, its own inverse, so the same table serves writing and
// reading.
constexpr std::size_t kMatrixOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// An entity with one of these codes is followed by modeler data instead of a bit count and bits,
// so reader and writer must both ask this before they touch a length.
bool modeler_body_code(std::int32_t code) { return code == 15 || code == 16; }

// The construction data to write: the surface's own when they are of its kind.
SurfaceData data_of_kind(const Surface& s) {
  // The comparison relies on the alternatives of SurfaceData standing in the order of the
  // SurfaceKind values. When the held data are of another kind, the data surface_with_kind gives
  // for this kind are written instead, so that the record's layout still fits its class.
  if (s.surface_data.index() == static_cast<std::size_t>(s.kind)) return s.surface_data;
  return io::dxf::surface_with_kind(s.kind).surface_data;
}

void write_entities(BitWriter& d, const std::vector<EmbeddedEntity>& list) {
  for (const EmbeddedEntity& e : list) write_surface_entity(d, e);
}

}  // namespace

// Generic, and a value outside the enumeration, give the base class name.
const char* surface_cpp_class_name(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::Plane: return "AcDbPlaneSurface";
    case SurfaceKind::Extruded: return "AcDbExtrudedSurface";
    case SurfaceKind::Lofted: return "AcDbLoftedSurface";
    case SurfaceKind::Revolved: return "AcDbRevolvedSurface";
    case SurfaceKind::Swept: return "AcDbSweptSurface";
    case SurfaceKind::Nurb: return "AcDbNurbSurface";
    case SurfaceKind::Generic: break;
  }
  return "AcDbSurface";
}

// Tries the name of each kind in turn and needs an exact match, letter case included; a name of no
// surface class gives nullopt.
std::optional<SurfaceKind> surface_kind_of_class(std::string_view dxf_name) {
  for (SurfaceKind k : {SurfaceKind::Generic, SurfaceKind::Plane, SurfaceKind::Extruded, SurfaceKind::Lofted,
                        SurfaceKind::Revolved, SurfaceKind::Swept, SurfaceKind::Nurb}) {
    if (dxf_name == surface_class_name(k)) return k;
  }
  return std::nullopt;
}

void write_transform_matrix(BitWriter& d, const Matrix16& m) {
  for (std::size_t k : kMatrixOrder) d.write_bit_double(m[k]);
}

Matrix16 read_transform_matrix(BitReader& r) {
  Matrix16 m{};
  for (std::size_t k : kMatrixOrder) m[k] = r.read_bitdouble();
  return m;
}

// Six doubles, a flag, two shorts, five flags, a vector and two matrices.
// read_surface_sweep_options lists the same members in the same order; a member moved in one has
// to move in the other, or what follows it is read from the wrong bits.
void write_sweep_options(BitWriter& d, const SurfaceSweepOptions& o) {
  for (double v : {o.draft_angle, o.draft_start_distance, o.draft_end_distance, o.twist_angle, o.scale_factor,
                   o.align_angle}) {
    d.write_bit_double(v);
  }
  d.write_bit(o.is_solid);
  d.write_bit_short(o.sweep_alignment_flags);
  d.write_bit_short(o.path_flags);
  for (bool b : {o.align_start, o.bank, o.base_point_set, o.sweep_entity_transform_computed,
                 o.path_entity_transform_computed}) {
    d.write_bit(b);
  }
  d.write_3bit_double(o.reference_vector);
  write_transform_matrix(d, o.sweep_entity_transform);
  write_transform_matrix(d, o.path_entity_transform);
}

SurfaceSweepOptions read_surface_sweep_options(BitReader& r) {
  SurfaceSweepOptions o;
  for (double* v : {&o.draft_angle, &o.draft_start_distance, &o.draft_end_distance, &o.twist_angle, &o.scale_factor,
                    &o.align_angle}) {
    *v = r.read_bitdouble();
  }
  o.is_solid = r.read_bit();
  o.sweep_alignment_flags = r.read_bitshort();
  o.path_flags = r.read_bitshort();
  for (bool* b : {&o.align_start, &o.bank, &o.base_point_set, &o.sweep_entity_transform_computed,
                  &o.path_entity_transform_computed}) {
    *b = r.read_bit();
  }
  o.reference_vector = r.read_3bd();  // drawings hold BD code 3 (0.0) here
  o.sweep_entity_transform = read_transform_matrix(r);
  o.path_entity_transform = read_transform_matrix(r);
  return o;
}

// Writes one nested entity in the first form that suits it: kept bits as they are, a modeler body,
// or a decoded curve encoded anew. Whatever fits none of these is written as an absent entity, so
// the fields after it keep their place.
void write_surface_entity(BitWriter& d, const std::optional<EmbeddedEntity>& e) {
  if (e) {
    // Unknown data with a body code are not written as counted bits: read_surface_entity would
    // take that code for a body and read the length as modeler data.
    if (const auto* u = std::get_if<EmbeddedUnknown>(&*e);
        u != nullptr && u->type_code != 0 && !modeler_body_code(u->type_code) && !u->bytes.empty()) {
      // The bit count is used when the bytes can hold it, otherwise the whole bytes are. With 2
      // bytes, a count of 13 writes 13 bits, while 0 or 20 writes 16.
      const std::uint64_t bits = u->bit_count != 0 && u->bit_count <= u->bytes.size() * 8 ? u->bit_count
                                                                                           : u->bytes.size() * 8;
      // The length is stored as a signed 32-bit value; a longer run would turn negative, so it
      // goes on to the empty form below.
      if (bits <= 0x7FFFFFFF) {
        d.write_bit_long(u->type_code);
        d.write_bit_long(static_cast<std::int32_t>(bits));
        d.append_bits(u->bytes, bits);
        return;
      }
    }
    if (const auto* b = std::get_if<EmbeddedBody>(&*e); b != nullptr && modeler_body_code(b->type_code)) {
      write_modeler_profile(d, b->type_code, b->acis_data);
      return;
    }
    if (!std::holds_alternative<EmbeddedUnknown>(*e) && !std::holds_alternative<EmbeddedBody>(*e)) {
      // A decoded curve: its bits as a record of this version holds them, sized in
      // whole bytes as drawings size them.
      const EncodedEmbeddedEntity x = write_embedded_entity(*e, d.version());
      const std::uint64_t bits = static_cast<std::uint64_t>(x.bytes.size()) * 8;
      // An encoding without bits also ends in the empty form, since a type code with a zero length
      // would read back as no entity.
      if (x.bit_count != 0 && bits <= 0x7FFFFFFF) {
        d.write_bit_long(x.type_code);
        d.write_bit_long(static_cast<std::int32_t>(bits));
        d.append_bits(x.bytes, bits);
        return;
      }
    }
  }
  // Type 0 and length 0 stand for no entity; read_surface_entity returns nullopt for them.
  d.write_bit_long(0);
  d.write_bit_long(0);
}

// Undoes the stored form of SAT text: 0x5E becomes 0x9F - 0x5E = 0x41, the letter A, while spaces
// and line ends, below 0x21, stay as they are. Decoding comes before the UTF-8 clean-up because
// damaged bytes can turn into values outside ASCII, which have to be dealt with after the mapping.
std::string sat_text_of_stored_bytes(std::string bytes) {
  for (char& ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x21) ch = static_cast<char>(static_cast<std::uint8_t>(0x9F - b));
  }
  return acis::normalize_sat_text(lumetra::base::SanitizeUtf8(bytes));
}

// Reads one wire of a body's wireframe. The transform is optional, and its three flags are present
// only along with it.
Wire read_modeler_wire(BitReader& r) {
  Wire w;
  const std::uint8_t type = r.read_byte();
  // Types 0 to 4 convert directly; a larger byte becomes Unknown instead of an enumerator that
  // does not exist.
  w.wire_type = type < 5 ? static_cast<WireType>(type) : WireType::Unknown;
  w.selection_marker = r.read_bitlong();
  const auto c = static_cast<std::uint16_t>(r.read_bitshort());
  // 0 is by block and 256 by layer; other values keep their low byte as the index, so 257 gives
  // index 1.
  w.color = c == 0 ? Color::by_block() : c == 256 ? Color::by_layer() : Color::from_index(static_cast<std::uint8_t>(c % 256));
  w.acis_index = r.read_bitlong();
  const std::int64_t points = checked_count(r, r.read_bitlong(), 3);
  for (std::int64_t i = 0; i < points && !r.failed(); ++i) w.points.push_back(r.read_3bd());
  // A wire without a transform gets unit scale and the identity axes; one with a transform
  // overwrites these below.
  w.scale = {1, 1, 1};
  w.x_axis = {1, 0, 0};
  w.y_axis = {0, 1, 0};
  w.z_axis = {0, 0, 1};
  w.has_transform = r.read_bit();
  if (w.has_transform) {
    w.x_axis = r.read_3bd();
    w.y_axis = r.read_3bd();
    w.z_axis = r.read_3bd();
    w.translation = r.read_3bd();
    w.scale = r.read_3bd();
    w.has_rotation = r.read_bit();
    w.has_reflection = r.read_bit();
    w.has_shear = r.read_bit();
  }
  return w;
}

// Fills the body from the wireframe part that follows its modeler data. The reference point and
// the wires each depend on a flag, but the isoline value and the silhouette count are read in any
// case, so the stream stays in step when a flag is clear.
void read_modeler_wireframe(BitReader& r, ModelerBody& m) {
  AcisData& a = m.acis_data;
  a.wireframe_point_present = r.read_bit();
  if (a.wireframe_point_present) m.point_of_reference = r.read_3bd();
  a.wireframe_isolines = r.read_bitlong();
  a.wireframe_isoline_present = r.read_bit();
  if (a.wireframe_isoline_present) {
    const std::int64_t count = checked_count(r, r.read_bitlong(), 17);
    for (std::int64_t i = 0; i < count && !r.failed(); ++i) m.wires.push_back(read_modeler_wire(r));
  }
  const std::int64_t silhouettes = checked_count(r, r.read_bitlong(), 8);
  // Each silhouette has a wire list of its own, separate from the body's. The loops also stop once
  // the reader has failed, so a damaged count does not go on adding elements.
  for (std::int64_t i = 0; i < silhouettes && !r.failed(); ++i) {
    Silhouette s;
    // The viewport id is a long long from AC1027 on.
    s.viewport_id = r.version() >= DwgVersion::AC1027 ? static_cast<std::int64_t>(r.read_bitlonglong()) : r.read_bitlong();
    s.target = r.read_3bd();
    s.view_direction = r.read_3bd();
    s.up_vector = r.read_3bd();
    s.is_perspective = r.read_bit();
    s.has_wires = r.read_bit();
    if (s.has_wires) {
      const std::int64_t count = checked_count(r, r.read_bitlong(), 17);
      for (std::int64_t k = 0; k < count && !r.failed(); ++k) s.wires.push_back(read_modeler_wire(r));
    }
    m.silhouettes.push_back(std::move(s));
  }
}

// Reads the modeler data of a nested body, either SAT text or SAB binary. On success the reader
// stands just behind the payload, where the next field begins. On refusal it is put back at the
// start, unless it has already failed.
std::optional<AcisData> read_profile_modeler_data(BitReader& r, std::uint64_t data_end) {
  const std::uint64_t start = r.position();
  r.read_bit();
  // The format is a short given in full (codes 0 and 1), never a short-hand value.
  const std::uint8_t code = r.read_2bits();
  const std::int16_t format = code == 0 ? static_cast<std::int16_t>(r.read_raw_short()) : code == 1 ? r.read_byte() : 0;
  AcisData a;
  if (format == 1) {
    // SAT text in blocks, each byte from 33 up stored as 159 - b.
    // A block size that is negative or larger than the bytes left before the end is no
    // payload of this form: nothing is taken and the stream goes back to its start.
    std::string text;
    bool fits = true;
    // Blocks follow one another until a size of 0. A 0 at once is accepted too and gives data
    // without any stored text.
    for (std::int32_t size = r.read_bitlong(); size != 0 && !r.failed(); size = r.read_bitlong()) {
      const std::uint64_t at_bit = r.position();
      // Both limits are in bits: with 100 bits left a block of 12 bytes passes and one of 13 is
      // refused. The check comes before the resize, so a damaged size cannot ask for a huge
      // buffer, and the comparison with data_end keeps the subtraction from wrapping.
      const std::uint64_t left = std::min(r.remaining(), data_end > at_bit ? data_end - at_bit : 0);
      if (size < 0 || static_cast<std::uint64_t>(size) > left / 8) {
        fits = false;
        break;
      }
      const std::size_t at = text.size();
      text.resize(at + static_cast<std::size_t>(size));
      r.read_bytes(reinterpret_cast<std::uint8_t*>(text.data() + at), static_cast<std::size_t>(size));
    }
    if (fits && !r.failed()) {
      a.sat_data = sat_text_of_stored_bytes(std::move(text));
      return a;
    }
  } else if (format == 2 && !r.failed()) {
    // SAB to the end of the main data; the body ends where its data do.
    const std::uint64_t end = std::min({data_end, r.end_bit(), r.string_stream_start().value_or(data_end)});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end > r.position() ? (end - r.position()) / 8 : 0));
    // The bytes are read through a copy, so r itself stays in place until the parser has accepted
    // them and told where they end.
    BitReader probe = r;
    probe.read_bytes(bytes.data(), bytes.size());
    const auto parsed = acis::sab::parse_sab(bytes);
    if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) {
      // What lies beyond the parsed end belongs to the fields after the body. If 125 bytes were
      // taken and the body ends at 90, the bytes are cut to 90 and r moves on by 720 bits.
      bytes.resize(std::min(bytes.size(), p->end_offset));
      r.seek_bit(r.position() + 8 * static_cast<std::uint64_t>(bytes.size()));
      a.is_binary = true;
      a.version = AcisDataVersion::Version2;
      a.sab_data = std::move(bytes);
      return a;
    }
  }
  // An unknown format, or binary data that do not parse: the stream stands where the
  // body began.
  if (!r.failed()) r.seek_bit(start);
  return std::nullopt;
}

// Counterpart of write_surface_entity. It returns nullopt for an absent or unreadable entity. A
// body comes back even when its data could not be taken, so its type code is kept.
std::optional<EmbeddedEntity> read_surface_entity(BitReader& r, std::uint64_t data_end,
                                                  std::vector<std::string>* notes) {
  const std::int32_t type = r.read_bitlong();
  if (modeler_body_code(type)) {
    EmbeddedBody body;
    body.type_code = type;
    // A set bit means that no modeler data follow. A data_end of 0 stands for a limit the caller
    // does not know, and the reader's own end is used.
    if (!r.read_bit()) {
      if (std::optional<AcisData> a = read_profile_modeler_data(r, data_end != 0 ? data_end : r.end_bit())) {
        body.acis_data = std::move(*a);
      }
    }
    return EmbeddedEntity(std::move(body));
  }
  const std::int64_t bits = count_or_note(notes, r, r.read_bitlong(), 1);
  if (bits == 0 || r.failed()) return std::nullopt;
  EmbeddedUnknown u;
  u.type_code = type;
  u.bit_count = static_cast<std::uint64_t>(bits);
  // The size is rounded up to whole bytes: 13 bits need 2. The first 8 are read as a byte, the
  // other 5 one by one into the top of the second byte, whose low 3 bits stay zero.
  u.bytes.assign(static_cast<std::size_t>((bits + 7) / 8), 0);
  r.read_bytes(u.bytes.data(), static_cast<std::size_t>(bits / 8));
  for (std::int64_t i = 0; i < bits % 8; ++i) {
    if (r.read_bit()) u.bytes[static_cast<std::size_t>(bits / 8)] |= static_cast<std::uint8_t>(0x80u >> i);
  }
  // Type 0 is rejected only after its bits have been read, so that the next field is still found
  // behind them.
  if (type == 0 || r.failed()) return std::nullopt;
  return read_embedded_entity(type, u.bit_count, std::move(u.bytes), r.version());
}

// Has to match read_surface_data field by field. A kind without a branch below, such as Generic or
// Plane, consists of the two isoline counts alone.
void write_surface_data(BitWriter& d, const Surface& s) {
  d.write_bit_short(s.u_isolines);
  d.write_bit_short(s.v_isolines);
  const SurfaceData data = data_of_kind(s);
  if (const auto* x = std::get_if<ExtrudedSurfaceData>(&data)) {
    write_sweep_options(d, x->options);
    d.write_3bit_double(x->sweep_vector);
    write_transform_matrix(d, x->sweep_transform);
    write_surface_entity(d, x->sweep_entity);
  } else if (const auto* l = std::get_if<LoftedSurfaceData>(&data)) {
    write_transform_matrix(d, l->loft_transform);
    // The counts are 16 bits wide: entities past the 32767th are not part of the record.
    const std::size_t sections = std::min<std::size_t>(l->cross_section_entities.size(), 32767);
    const std::size_t guides = std::min<std::size_t>(l->guide_entities.size(), 32767);
    d.write_bit_short(static_cast<std::int16_t>(sections));
    d.write_bit_short(static_cast<std::int16_t>(guides));
    // The path of a loft is announced by this bit and left out entirely when there is none. The
    // single entities of the other kinds are always written, in the empty form if absent.
    d.write_bit(l->path_entity.has_value());
    for (double v : {l->start_draft_angle, l->end_draft_angle, l->start_draft_magnitude, l->end_draft_magnitude}) {
      d.write_bit_double(v);
    }
    for (bool b : {l->arc_length_parameterization, l->no_twist, l->align_direction, l->simple_surfaces,
                   l->closed_surfaces, l->solid, l->ruled_surface, l->virtual_guide}) {
      d.write_bit(b);
    }
    d.write_bit_long(l->plane_normal_lofting_type);
    // The lists are cut to the counts written above, so the reader finds as many entities as it
    // was told: a list of 40000 gives a count of 32767 and that many entities.
    write_entities(d, {l->cross_section_entities.begin(), l->cross_section_entities.begin() +
                                                              static_cast<std::ptrdiff_t>(sections)});
    write_entities(d, {l->guide_entities.begin(), l->guide_entities.begin() + static_cast<std::ptrdiff_t>(guides)});
    if (l->path_entity) write_surface_entity(d, l->path_entity);
  } else if (const auto* v = std::get_if<RevolvedSurfaceData>(&data)) {
    for (double x : {v->draft_angle, v->draft_start_distance, v->draft_end_distance, v->twist_angle}) {
      d.write_bit_double(x);
    }
    d.write_bit(v->solid);
    d.write_bit(v->close_to_axis);
    d.write_3bit_double(v->axis_point);
    d.write_3bit_double(v->axis_vector);
    d.write_bit_double(v->revolve_angle);
    d.write_bit_double(v->start_angle);
    write_transform_matrix(d, v->entity_transform);
    write_surface_entity(d, v->revolve_entity);
  } else if (const auto* w = std::get_if<SweptSurfaceData>(&data)) {
    write_sweep_options(d, w->options);
    write_transform_matrix(d, w->sweep_transform);
    write_transform_matrix(d, w->path_transform);
    write_surface_entity(d, w->sweep_entity);
    write_surface_entity(d, w->path_entity);
  } else if (const auto* n = std::get_if<NurbSurfaceData>(&data)) {
    // Before AC1027 nothing follows the isoline counts of a NURB surface; the reader makes the
    // same test.
    if (d.version() >= DwgVersion::AC1027) {
      d.write_bit_short(n->short_170);
      d.write_bit(n->cv_hull_display);
      for (const Vector3& p : {n->u_vector1, n->v_vector1, n->u_vector2, n->v_vector2}) d.write_3bit_double(p);
    }
  }
}

// The caller must have set s.kind, because it decides which layout is read. Data the surface held
// before are replaced.
void read_surface_data(BitReader& r, Surface& s, std::uint64_t data_end, std::vector<std::string>* notes) {
  s.u_isolines = r.read_bitshort();
  s.v_isolines = r.read_bitshort();
  s.surface_data = io::dxf::surface_with_kind(s.kind).surface_data;
  if (auto* x = std::get_if<ExtrudedSurfaceData>(&s.surface_data)) {
    x->options = read_surface_sweep_options(r);
    x->sweep_vector = r.read_3bd();
    x->sweep_transform = read_transform_matrix(r);
    x->sweep_entity = read_surface_entity(r, data_end, notes);
  } else if (auto* l = std::get_if<LoftedSurfaceData>(&s.surface_data)) {
    l->loft_transform = read_transform_matrix(r);
    // An entity is at least its two counts.
    const std::int64_t sections = count_or_note(notes, r, r.read_bitshort(), 4);
    const std::int64_t guides = count_or_note(notes, r, r.read_bitshort(), 4);
    const bool path = r.read_bit();
    for (double* v : {&l->start_draft_angle, &l->end_draft_angle, &l->start_draft_magnitude, &l->end_draft_magnitude}) {
      *v = r.read_bitdouble();
    }
    for (bool* b : {&l->arc_length_parameterization, &l->no_twist, &l->align_direction, &l->simple_surfaces,
                    &l->closed_surfaces, &l->solid, &l->ruled_surface, &l->virtual_guide}) {
      *b = r.read_bit();
    }
    l->plane_normal_lofting_type = r.read_bitlong();
    // Sections come first, then guides, as they were written; their counts stand ahead of the
    // angles and flags, so both are known by now.
    for (auto [count, list] : {std::pair{sections, &l->cross_section_entities}, std::pair{guides, &l->guide_entities}}) {
      for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
        // An entity that reads as absent is consumed but not stored, so a list can end up shorter
        // than its count. Writing it again uses the length of the list.
        if (std::optional<EmbeddedEntity> e = read_surface_entity(r, data_end, notes)) list->push_back(std::move(*e));
      }
    }
    if (path) l->path_entity = read_surface_entity(r, data_end, notes);
  } else if (auto* v = std::get_if<RevolvedSurfaceData>(&s.surface_data)) {
    for (double* x : {&v->draft_angle, &v->draft_start_distance, &v->draft_end_distance, &v->twist_angle}) {
      *x = r.read_bitdouble();
    }
    v->solid = r.read_bit();
    v->close_to_axis = r.read_bit();
    v->axis_point = r.read_3bd();
    v->axis_vector = r.read_3bd();
    v->revolve_angle = r.read_bitdouble();
    v->start_angle = r.read_bitdouble();
    v->entity_transform = read_transform_matrix(r);
    v->revolve_entity = read_surface_entity(r, data_end, notes);
  } else if (auto* w = std::get_if<SweptSurfaceData>(&s.surface_data)) {
    w->options = read_surface_sweep_options(r);
    w->sweep_transform = read_transform_matrix(r);
    w->path_transform = read_transform_matrix(r);
    w->sweep_entity = read_surface_entity(r, data_end, notes);
    w->path_entity = read_surface_entity(r, data_end, notes);
  } else if (auto* n = std::get_if<NurbSurfaceData>(&s.surface_data)) {
    // For an older version these members keep the values surface_with_kind gave them.
    if (r.version() >= DwgVersion::AC1027) {
      n->short_170 = r.read_bitshort();
      n->cv_hull_display = r.read_bit();
      for (Vector3* p : {&n->u_vector1, &n->v_vector1, &n->u_vector2, &n->v_vector2}) *p = r.read_3bd();
    }
  }
}

}  // namespace dwgforge::io::dwg
