/*
 * Turns one run of POLYLINE, VERTEX and SEQEND pairs into a single entity. The loop in
 * `read_polyline` sends each pair to the header or to the vertex being read; a finished vertex
 * goes through `classify`, which sorts it by its flags. Only when the sequence has ended does
 * `build` choose the record, since a polyface vertex or face may arrive after a header whose flags
 * say otherwise.
 */
#include "io/dxf/reader/polyline_reader.h"

#include <utility>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/section_reader.h"
#include "model/angles.h"
#include "entities/entity_defaults.h"

namespace dwgforge::io::dxf {
namespace {


// One VERTEX as read, before it is known which record it belongs to.
struct RawVertex {
  std::string layer = "0";
  Vector3 location;
  // Optional, so that a width of 0 given by the vertex differs from no width, which falls back to
  // the header's.
  std::optional<double> start_width, end_width;
  double bulge = 0.0;
  double curve_tangent = 0.0;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  std::int16_t index[4]{};
  std::optional<Color> face_color;
};

// A value that does not convert leaves the field as it was, so a missing or malformed code yields
// the default above: a vertex with codes 10 and 30 only has y = 0.
void take_vertex_code(RawVertex& v, const DxfPair& p) {
  switch (p.code) {
    case 5: if (auto h = parse_handle_text(p.text)) v.handle = *h; break;
    case 8: v.layer = p.text; break;
    case 10: if (auto x = p.as_real()) v.location.x = *x; break;
    case 20: if (auto x = p.as_real()) v.location.y = *x; break;
    case 30: if (auto x = p.as_real()) v.location.z = *x; break;
    case 40: if (auto x = p.as_real()) v.start_width = *x; break;
    case 41: if (auto x = p.as_real()) v.end_width = *x; break;
    case 42: if (auto x = p.as_real()) v.bulge = *x; break;
    case 50: if (auto x = p.as_real()) v.curve_tangent = *x * kRadiansPerDegree; break;
    // Codes 62 and 420 write the same field, so the later of the two wins.
    case 62: if (auto x = p.as_i16()) v.face_color = Color::from_aci(*x); break;
    case 70: if (auto x = p.as_i16()) v.flags = *x; break;
    case 71: case 72: case 73: case 74: if (auto x = p.as_i16()) v.index[p.code - 71] = *x; break;
    case 420: if (auto c = true_color_of(p)) v.face_color = *c; break;
    default: break;  // vertices keep no common data
  }
}

// Only 5, 6 and 8 pass the cast; any other value, such as 7 or -1, becomes None.
SmoothSurfaceType smooth_type_of(std::int16_t v) {
  return v == 5 || v == 6 || v == 8 ? static_cast<SmoothSurfaceType>(v) : SmoothSurfaceType::None;
}

struct Header {
  EntityCommon common;
  double elevation = 0.0, thickness = 0.0, start_width = 0.0, end_width = 0.0;
  std::int16_t flags = 0, m = 0, n = 0, m_density = 0, n_density = 0, smooth = 0;
  PointBuilder normal;
};

// Header codes of the polyline's own; false for the others.
bool take_header_code(Header& h, const DxfPair& p) {
  // The order must follow codes 70 to 75, because the code minus 70 is the index: 73 reaches
  // `m_density`.
  std::int16_t* ints[] = {&h.flags, &h.m, &h.n, &h.m_density, &h.n_density, &h.smooth};
  switch (p.code) {
    case 30: if (auto v = p.as_real()) h.elevation = *v; return true;
    case 39: if (auto v = p.as_real()) h.thickness = *v; return true;
    case 40: if (auto v = p.as_real()) h.start_width = *v; return true;
    case 41: if (auto v = p.as_real()) h.end_width = *v; return true;
    case 70: case 71: case 72: case 73: case 74: case 75:
      if (auto v = p.as_i16()) *ints[p.code - 70] = *v;
      return true;
    case 210: case 220: case 230:
      return h.normal.take(p);
    default: return false;
  }
}

struct GatheredVertex {
  std::vector<RawVertex> plain;
  std::vector<PolyfaceVertex> polyface_vertices;
  std::vector<PolyfaceFace> faces;
  Handle seqend = kNoHandle;
};

// Bits 64 and 128 together mark a polyface vertex, 128 alone a face, and everything else is plain.
// A vertex with 64 alone therefore stays plain and can go into a polygon mesh.
void classify(GatheredVertex& g, RawVertex v) {
  const bool has64 = (v.flags & 64) != 0, has128 = (v.flags & 128) != 0;
  if (has64 && has128) {
    PolyfaceVertex pv;
    pv.common.handle = v.handle;
    pv.common.layer = v.layer;
    pv.location = v.location;
    // The mask clears bit 4: 196 becomes 192.
    pv.flags.bits = static_cast<std::uint16_t>(v.flags & 251);
    g.polyface_vertices.push_back(std::move(pv));
  } else if (has128) {
    PolyfaceFace f;
    f.common.handle = v.handle;
    f.common.layer = v.layer;
    // Clears bits 4 and 64: 132 becomes 128.
    f.flags.bits = static_cast<std::uint16_t>(v.flags & 187);
    f.index1 = v.index[0];
    f.index2 = v.index[1];
    f.index3 = v.index[2];
    f.index4 = v.index[3];
    f.color = v.face_color;
    g.faces.push_back(std::move(f));
  } else {
    g.plain.push_back(std::move(v));
  }
}

Entity build(Header h, GatheredVertex g) {
  const int f = h.flags;
  // Without both 210 and 220 the normal is the z axis.
  const Vector3 normal = h.normal.point().value_or(kZAxis);
  // Tested first, so one face record is enough to outrank bits 16 and 8 of the header.
  if ((f & 64) != 0 || !g.polyface_vertices.empty() || !g.faces.empty()) {
    PolyfaceMesh e;
    e.common = std::move(h.common);
    e.elevation = h.elevation;
    e.flags.bits = static_cast<std::uint16_t>(f & 255);
    e.vertices = std::move(g.polyface_vertices);
    e.faces = std::move(g.faces);
    if (g.seqend != kNoHandle) e.seqend_handle = g.seqend;
    return Entity(std::move(e));
  }
  if ((f & 16) != 0) {
    PolygonMesh e = default_polygon_mesh();
    e.common = std::move(h.common);
    // Clears bits 8 and 64, so a header with 24 is stored as 16.
    e.flags.bits = static_cast<std::uint16_t>(f & 183);
    // The casts keep the 16 bits as read: -1 becomes 65535. The number of vertices stored comes
    // from the gathered list, not from these counts.
    e.m_vertex_count = static_cast<std::uint16_t>(h.m);
    e.n_vertex_count = static_cast<std::uint16_t>(h.n);
    e.m_smooth_density = static_cast<std::uint16_t>(h.m_density);
    e.n_smooth_density = static_cast<std::uint16_t>(h.n_density);
    e.smooth_type = smooth_type_of(h.smooth);
    e.elevation = h.elevation;
    e.normal = normal;
    for (const RawVertex& v : g.plain) {
      PolygonMeshVertex mv;
      mv.common.handle = v.handle;
      mv.common.layer = v.layer;
      mv.location = v.location;
      mv.flags = static_cast<std::uint16_t>(v.flags);
      e.vertices.push_back(std::move(mv));
    }
    if (g.seqend != kNoHandle) e.seqend_handle = g.seqend;
    return Entity(std::move(e));
  }
  if ((f & 8) != 0) {
    Polyline3D e;
    e.common = std::move(h.common);
    // Filled by position, so the order must match the members of the flags type. A header value of
    // 137 (128 + 8 + 1) sets the first, third and last.
    e.flags = {(f & 1) != 0, (f & 4) != 0, true, false, (f & 32) != 0, false, (f & 128) != 0};
    e.smooth_type = smooth_type_of(h.smooth);
    e.default_start_width = h.start_width;
    e.default_end_width = h.end_width;
    e.elevation = h.elevation;
    e.normal = normal;
    for (RawVertex& v : g.plain) e.vertices.push_back({v.handle, std::move(v.layer), v.location, v.flags});
    if (g.seqend != kNoHandle) e.seqend_handle = g.seqend;
    return Entity(std::move(e));
  }
  Polyline2D e;
  e.common = std::move(h.common);
  e.flags.bits = static_cast<std::uint16_t>(f);
  e.smooth_surface = smooth_type_of(h.smooth);
  e.thickness = h.thickness;
  e.elevation = h.elevation;
  e.normal = normal;
  // Once a vertex gives a width, even 0, the widths live in the vertices and the record's own are
  // 0. With 0.5 in the header and 1.0 as one vertex's start, that vertex starts at 1.0, the others
  // at 0.5, and the record holds 0.
  bool own_widths = false;
  for (const RawVertex& v : g.plain) {
    Vertex2D out;
    out.location = v.location;
    out.flags.bits = static_cast<std::uint16_t>(v.flags & 0xFF);
    out.start_width = v.start_width.value_or(h.start_width);
    out.end_width = v.end_width.value_or(h.end_width);
    out.bulge = v.bulge;
    out.curve_tangent = v.curve_tangent;
    out.handle = v.handle;
    own_widths = own_widths || v.start_width || v.end_width;
    e.vertices.push_back(out);
  }
  e.start_width = own_widths ? 0.0 : h.start_width;
  e.end_width = own_widths ? 0.0 : h.end_width;
  if (g.seqend != kNoHandle) e.seqend_handle = g.seqend;
  return Entity(std::move(e));
}

}  // namespace

std::variant<Entity, CadError> read_polyline(DxfStreamReader& reader) {
  enum class State { Header, Vertex, Seqend };
  State state = State::Header;
  Header header;
  GatheredVertex gathered;
  RawVertex vertex;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) {
      // The data may stop inside a vertex that has not been classified yet; without this step it
      // would be lost.
      if (state == State::Vertex) classify(gathered, std::move(vertex));
      break;
    }
    DxfPair& p = *r.pair;
    if (state == State::Vertex) {
      if (p.code != 0) {
        take_vertex_code(vertex, p);
        continue;
      }
      // The exchange leaves a fresh vertex, so no bulge or width leaks into the next one.
      classify(gathered, std::exchange(vertex, RawVertex{}));
      state = State::Header;  // the same code-0 pair is judged there
    } else if (state == State::Seqend) {
      if (p.code == 5) {
        if (auto h = parse_handle_text(p.text)) gathered.seqend = *h;
      }
      if (p.code != 0) continue;
      reader.push_back(std::move(p));
      break;
    }
    if (p.code == 0) {
      if (p.text == "VERTEX") {
        state = State::Vertex;
        continue;
      }
      if (p.text == "SEQEND") {
        state = State::Seqend;
        continue;
      }
      reader.push_back(std::move(p));
      break;
    }
    if (take_header_code(header, p)) continue;
    auto taken = read_common_entity_code(reader, std::move(p), header.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  return build(std::move(header), std::move(gathered));
}

}  // namespace dwgforge::io::dxf
