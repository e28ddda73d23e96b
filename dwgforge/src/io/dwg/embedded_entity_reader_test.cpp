#include "io/dwg/embedded_entity_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::optional<EmbeddedEntity> decode_again(const EmbeddedEntity& e, DwgVersion v) {
  const EncodedEmbeddedEntity x = write_embedded_entity(e, v);
  return read_embedded_entity(x.type_code, x.bit_count, x.bytes, v);
}

// Each decoded kind reads back what its encoding holds, in both spline layouts.
TEST(DwgEmbeddedEntity, DecodedKindsReadBackTheirFields) {
  Line line;
  line.start = {1, 2, 3};
  line.end = {4.5, -6, 0};
  Point point;
  point.location = {7, 8, 9};
  point.thickness = 0.25;
  point.x_axis_angle = 1.5;
  Circle circle;
  circle.center = {3, 4, 0};
  circle.radius = 2;
  Arc arc;
  arc.center = {1, 1, 5};
  arc.radius = 3;
  arc.start_angle = 0.5;
  arc.end_angle = 2.5;
  arc.normal = {0, 0.6, 0.8};
  Ellipse ellipse;
  ellipse.center = {1, 2, 0};
  ellipse.major_axis = {4, 0, 0};
  ellipse.minor_axis_ratio = 0.5;
  ellipse.end_parameter = 6.25;
  XLine xline;
  xline.base_point = {1, 1, 1};
  xline.direction = {1, 0, 0};
  LwPolyline pl;
  pl.vertices = {LwVertex{{0, 0}, 0.5, 0, 0, 0}, LwVertex{{10, 0}, 0, 1, 2, 0}, LwVertex{{10, 5}, 0, 0, 0, 0}};
  pl.is_closed = true;
  pl.elevation = 2;
  Spline by_points;
  by_points.degree = 3;
  by_points.control_points = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  by_points.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  by_points.weights = {1, 0.5, 0.5, 1};
  by_points.flags.rational = true;
  Spline by_fit;
  by_fit.degree = 3;
  by_fit.fit_points = {{0, 0, 0}, {2, 1, 0}, {5, 0, 0}};
  by_fit.fit_tolerance = 1e-10;
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    for (const EmbeddedEntity& e :
         {EmbeddedEntity(line), EmbeddedEntity(point), EmbeddedEntity(circle), EmbeddedEntity(arc),
          EmbeddedEntity(ellipse), EmbeddedEntity(xline), EmbeddedEntity(pl)}) {
      const std::optional<EmbeddedEntity> back = decode_again(e, v);
      ASSERT_TRUE(back) << what;
      EXPECT_EQ(back->index(), e.index()) << what;
      if (const auto* a = std::get_if<Arc>(&*back)) {
        EXPECT_NEAR(a->center.x, arc.center.x, 1e-12);
        EXPECT_NEAR(a->center.y, arc.center.y, 1e-12);
        EXPECT_NEAR(a->center.z, arc.center.z, 1e-12);
        EXPECT_EQ(a->radius, 3);
        EXPECT_EQ(a->normal, arc.normal);
      } else {
        EXPECT_TRUE(*back == e) << what << " kind " << e.index();
      }
    }
    for (const Spline& s : {by_points, by_fit}) {
      const std::optional<EmbeddedEntity> back = decode_again(EmbeddedEntity(s), v);
      ASSERT_TRUE(back) << what;
      const auto* got = std::get_if<Spline>(&*back);
      ASSERT_NE(got, nullptr) << what;
      EXPECT_EQ(got->degree, 3);
      EXPECT_EQ(got->control_points, s.control_points) << what;
      EXPECT_EQ(got->weights, s.weights) << what;
      EXPECT_EQ(got->knots, s.knots) << what;
      EXPECT_EQ(got->fit_points, s.fit_points) << what;
      EXPECT_EQ(got->flags.rational, s.flags.rational) << what;
    }
  }
}

// The payload holds an arc's centre in world coordinates: with the normal along X the
// arbitrary axes are (0, 1, 0) and (0, 0, 1), so a world (x, y, z) is (y, z, x).
TEST(DwgEmbeddedEntity, ArcCentreTakenIntoItsOwnAxes) {
  BitWriter w(DwgVersion::AC1032);
  w.write_3bit_double({1, 2, 3});
  w.write_bit_double(4);
  w.write_3bit_double({1, 0, 0});
  w.write_bit_double(0);
  w.write_bit_double(1);
  const std::uint64_t bits = w.position_in_bits();
  const std::optional<EmbeddedEntity> e = read_embedded_entity(17, bits, w.take(), DwgVersion::AC1032);
  ASSERT_TRUE(e);
  const Arc* a = std::get_if<Arc>(&*e);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->center.x, 2, 1e-12);
  EXPECT_NEAR(a->center.y, 3, 1e-12);
  EXPECT_NEAR(a->center.z, 1, 1e-12);
}

// No payload gives nothing; a payload that does not read, or of a kind not decoded,
// stays as its bits.
TEST(DwgEmbeddedEntity, PayloadsNotDecodedStayAsBits) {
  const std::vector<std::uint8_t> two{0xAB, 0xCD};
  EXPECT_FALSE(read_embedded_entity(0, 16, two, DwgVersion::AC1032));
  EXPECT_FALSE(read_embedded_entity(19, 0, two, DwgVersion::AC1032));
  EXPECT_FALSE(read_embedded_entity(19, 17, two, DwgVersion::AC1032));
  // A line cut short keeps the input bits, not a line of zeros.
  const std::optional<EmbeddedEntity> short_line = read_embedded_entity(19, 16, {0, 0, 0, 0, 0}, DwgVersion::AC1032);
  ASSERT_TRUE(short_line);
  const auto* u = std::get_if<EmbeddedUnknown>(&*short_line);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->bit_count, 16u);
  EXPECT_EQ(u->bytes.size(), 2u);
  for (std::int32_t type : {20, 37}) {
    const std::optional<EmbeddedEntity> other = read_embedded_entity(type, 16, two, DwgVersion::AC1032);
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::holds_alternative<EmbeddedUnknown>(*other)) << type;
  }
  // A ray's direction is a unit vector; a zero one stays zero.
  for (const auto& [given, want] : {std::pair{Vector3{0, 3, 4}, Vector3{0, 0.6, 0.8}}, std::pair{Vector3{}, Vector3{}}}) {
    BitWriter w(DwgVersion::AC1032);
    w.write_3bit_double({1, 2, 3});
    w.write_3bit_double(given);
    const std::uint64_t bits = w.position_in_bits();
    const std::optional<EmbeddedEntity> e = read_embedded_entity(40, bits, w.take(), DwgVersion::AC1032);
    ASSERT_TRUE(e);
    const Ray* r = std::get_if<Ray>(&*e);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->direction.y, want.y, 1e-15);
    EXPECT_NEAR(r->direction.z, want.z, 1e-15);
  }
}

// The LWPOLYLINE body of records and payloads: compressed vertices in records from
// R2000 on, raw ones in R14 records and payloads; optional lists longer than the
// vertices fail the body; flags 256 and 512 select no optional value.
TEST(DwgEmbeddedEntity, LwPolylineBodies) {
  struct Case {
    const char* what;
    DwgVersion version;
    bool embedded;
    std::int16_t flags;
    int bulges;  // -1: none written
    bool compressed;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"R2000 record", DwgVersion::AC1015, false, 16, 2, true, std::nullopt},
      {"R14 record", DwgVersion::AC1014, false, 16, 2, false, std::nullopt},
      {"payload of an R2004 document", DwgVersion::AC1018, true, 0, -1, false, std::nullopt},
      {"closed and plinegen", DwgVersion::AC1018, false, 512 | 256, -1, true, std::nullopt},
      {"more bulges than vertices", DwgVersion::AC1018, false, 16, 3, true,
       "LWPOLYLINE optional array exceeds vertex count"},
  };
  const std::vector<Vector2> points = {{1, 1}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w(c.version);
    w.write_bit_short(c.flags);
    w.write_bit_long(2);
    if (c.bulges >= 0) w.write_bit_long(c.bulges);
    w.write_2raw_double(points[0]);
    if (c.compressed) {
      w.write_default_double(points[1].x, points[0].x);
      w.write_default_double(points[1].y, points[0].y);
    } else {
      w.write_2raw_double(points[1]);
    }
    for (int i = 0; i < c.bulges; ++i) w.write_bit_double(0.5 * (i + 1));
    for (int i = 0; i < 32; ++i) w.write_byte(0);  // room the lists do not use
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), c.version);
    const LwPolyline p = read_lwpolyline_body(r, c.embedded);
    EXPECT_EQ(r.first_error(), c.failure);
    if (c.failure) {
      EXPECT_TRUE(p.vertices.empty());
      continue;
    }
    ASSERT_EQ(p.vertices.size(), 2u);
    EXPECT_EQ(p.vertices[1].location.x, 1.0);
    EXPECT_EQ(p.vertices[1].location.y, 2.0);
    EXPECT_EQ(p.vertices[1].bulge, c.bulges > 1 ? 1.0 : 0.0);
    EXPECT_EQ(p.is_closed, (c.flags & 512) != 0);
    EXPECT_EQ(p.plinegen, (c.flags & 256) != 0);
    EXPECT_EQ(p.normal, (Vector3{0, 0, 1}));
  }
}

// The LWPOLYLINE body the writer makes reads back whole in every layout: raw vertices
// in R14 records and payloads, compressed ones in records from R2000 on, vertex ids
// only from AC1024. A plain open polyline has flag word 0 and only its count and
// points follow.
TEST(DwgEmbeddedEntity, LwPolylineBodiesWrittenReadBack) {
  LwPolyline full;
  full.constant_width = 0.25;
  full.elevation = 3.5;
  full.thickness = 1.5;
  full.normal = {0, 0.6, 0.8};
  full.plinegen = true;
  full.is_closed = true;
  for (int i = 0; i < 3; ++i) {
    LwVertex v;
    v.location = {10.0 + i, -4.25 * i};
    v.bulge = i == 1 ? 0.5 : 0.0;
    v.start_width = i == 2 ? 2.0 : 0.0;
    v.end_width = i == 2 ? 3.0 : 0.0;
    v.vertex_id = static_cast<std::uint32_t>(i + 1);
    full.vertices.push_back(v);
  }
  LwPolyline plain;
  plain.vertices.resize(2);
  plain.vertices[0].location = {1, 1};
  plain.vertices[1].location = {1, 2};
  struct Case {
    const char* what;
    DwgVersion version;
    bool embedded;
  };
  const Case cases[] = {
      {"R14 record", DwgVersion::AC1014, false},
      {"R2000 record", DwgVersion::AC1015, false},
      {"R2004 record", DwgVersion::AC1018, false},
      {"R2018 record", DwgVersion::AC1032, false},
      {"payload of an R2018 document", DwgVersion::AC1032, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const LwPolyline* given : {&full, &plain}) {
      BitWriter w(c.version);
      write_lwpolyline_body(w, *given, c.version, c.embedded);
      for (int i = 0; i < 8; ++i) w.write_byte(0);
      const std::vector<std::uint8_t> data = w.take();
      BitReader r(data.data(), data.size(), c.version);
      const LwPolyline p = read_lwpolyline_body(r, c.embedded);
      EXPECT_EQ(r.first_error(), std::nullopt);
      EXPECT_EQ(p.constant_width, given->constant_width);
      EXPECT_EQ(p.elevation, given->elevation);
      EXPECT_EQ(p.thickness, given->thickness);
      EXPECT_EQ(p.normal, given->normal);
      EXPECT_EQ(p.plinegen, given->plinegen);
      EXPECT_EQ(p.is_closed, given->is_closed);
      ASSERT_EQ(p.vertices.size(), given->vertices.size());
      for (std::size_t i = 0; i < p.vertices.size(); ++i) {
        const LwVertex& a = p.vertices[i];
        const LwVertex& b = given->vertices[i];
        EXPECT_EQ(a.location.x, b.location.x) << i;
        EXPECT_EQ(a.location.y, b.location.y) << i;
        EXPECT_EQ(a.bulge, b.bulge) << i;
        EXPECT_EQ(a.start_width, b.start_width) << i;
        EXPECT_EQ(a.end_width, b.end_width) << i;
        EXPECT_EQ(a.vertex_id, c.version >= DwgVersion::AC1024 ? b.vertex_id : 0u) << i;
      }
      if (given == &plain) {
        BitReader head(data.data(), data.size(), c.version);
        EXPECT_EQ(head.read_bitshort(), 0);
        EXPECT_EQ(head.read_bitlong(), 2);
        EXPECT_EQ(head.read_raw_double(), 1.0);
      }
    }
  }
}

// Vertex counts the body cannot hold are refused by the main bits each vertex needs
// (4 compressed, 128 raw); the lists together by one bit per item. The body is then
// empty and the message names the count, the bits per item and the bits left.
TEST(DwgEmbeddedEntity, LwPolylineCountsBeyondTheBody) {
  struct Case {
    const char* what;
    DwgVersion version;
    std::int32_t vertices;
    std::int32_t bulges;  // -1: no bulge list
    const char* failure;
  };
  // flags BS (2 bits) + vertex count BL (34 bits, or 10 for a byte) [+ bulge count BL
  // (10 bits)] + 32 bits of room, padded to whole bytes.
  const Case cases[] = {
      {"compressed vertices", DwgVersion::AC1018, 1000, -1,
       "Invalid DWG count 1000: needs 4 main bits per item, 36 remain"},
      {"raw vertices", DwgVersion::AC1014, 1, -1, "Invalid DWG count 1: needs 128 main bits per item, 36 remain"},
      {"lists beyond the body", DwgVersion::AC1018, 2, 2, "Invalid DWG count 136: needs 1 main bits per item, 34 remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w(c.version);
    w.write_bit_short(c.bulges >= 0 ? 16 : 0);
    w.write_bit_long(c.vertices);
    if (c.bulges >= 0) w.write_bit_long(c.bulges);
    for (int i = 0; i < 4; ++i) w.write_byte(0);
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), c.version);
    const LwPolyline p = read_lwpolyline_body(r, false);
    EXPECT_EQ(r.first_error(), std::optional<std::string>(c.failure));
    EXPECT_TRUE(p.vertices.empty());
  }
}

// The SPLINE body: before AC1027 the scenario word decides (fit data are open unless
// the flags say closed); from AC1027 the flags and the knot parameter decide.
TEST(DwgEmbeddedEntity, SplineBodyScenarios) {
  {
    BitWriter w(DwgVersion::AC1018);
    w.write_bit_long(2);  // scenario: fit points
    w.write_bit_long(3);  // degree
    w.write_bit_double(1e-10);
    w.write_3bit_double({});
    w.write_3bit_double({});
    w.write_bit_long(2);
    w.write_3bit_double({0, 0, 0});
    w.write_3bit_double({1, 1, 0});
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1018);
    const Spline s = read_spline_body(r);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(s.fit_points.size(), 2u);
    EXPECT_FALSE(s.flags.closed);
  }
  {
    BitWriter w(DwgVersion::AC1032);
    w.write_bit_long(2);   // the scenario word, overruled by the flags
    w.write_bit_long(8);   // flags1: fit data...
    w.write_bit_long(15);  // ...but the knots are parameterised by control points
    w.write_bit_long(3);
    w.write_bit(false);
    w.write_bit(false);
    w.write_bit(false);
    w.write_bit_double(0);
    w.write_bit_double(0);
    w.write_bit_long(0);  // knots
    w.write_bit_long(4);  // control points
    w.write_bit(true);    // weighted
    for (int i = 0; i < 4; ++i) {
      w.write_3bit_double({static_cast<double>(i), 0, 0});
      w.write_bit_double(1.0);
    }
    const std::vector<std::uint8_t> data = w.take();
    BitReader r(data.data(), data.size(), DwgVersion::AC1032);
    const Spline s = read_spline_body(r);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(s.dwg_scenario, 1);
    EXPECT_EQ(s.control_points.size(), 4u);
    EXPECT_EQ(s.weights.size(), 4u);
  }
}

// A region payload is decoded when it writes back bit for bit: its modeler data (SAT
// text before AC1018, SAB after), wireframe and materials come back; a payload with
// bits the region does not account for stays as bits.
TEST(DwgEmbeddedEntity, RegionsDecodedWhenTheyWriteBackExactly) {
  Region region;
  region.acis_data.sat_data =
      "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n25.4 9.9999999999999995e-007 1e-010\n"
      "body $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\n";
  region.acis_data.wireframe_data_present = true;
  Wire wire;
  wire.wire_type = WireType::Isoline;
  wire.color = Color::from_index(3);
  wire.points = {{0, 0, 0}, {1, 2, 3}};
  wire.scale = {1, 1, 1};
  wire.x_axis = {1, 0, 0};
  wire.y_axis = {0, 1, 0};
  wire.z_axis = {0, 0, 1};
  region.wires = {wire};
  region.acis_data.wireframe_isoline_present = true;
  // Without a release the layout is not known: the bits of the newest release, which
  // would read back as a region, stay as they are.
  {
    const EncodedEmbeddedEntity x = write_embedded_entity(region, DwgVersion::AC1032);
    const std::optional<EmbeddedEntity> newest = read_embedded_entity(x.type_code, x.bit_count, x.bytes, DwgVersion::AC1032);
    ASSERT_TRUE(newest);
    EXPECT_TRUE(std::holds_alternative<Region>(*newest));
    const std::optional<EmbeddedEntity> unknown = read_embedded_entity(x.type_code, x.bit_count, x.bytes, DwgVersion::Unknown);
    ASSERT_TRUE(unknown);
    ASSERT_TRUE(std::holds_alternative<EmbeddedUnknown>(*unknown));
    EXPECT_EQ(std::get<EmbeddedUnknown>(*unknown).bytes, x.bytes);
  }
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024}) {
    SCOPED_TRACE(static_cast<int>(v));
    const EncodedEmbeddedEntity x = write_embedded_entity(region, v);
    const std::optional<EmbeddedEntity> back = read_embedded_entity(x.type_code, x.bit_count, x.bytes, v);
    ASSERT_TRUE(back);
    const auto* r = std::get_if<Region>(&*back);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->wires, region.wires);
    EXPECT_EQ(r->acis_data.is_binary, v >= DwgVersion::AC1018);
    if (v >= DwgVersion::AC1018) {
      EXPECT_FALSE(r->acis_data.sab_data.empty());
    } else {
      // Release 2000 holds the body as ACIS 4.0 text.
      EXPECT_EQ(r->acis_data.sat_data.rfind("400 ", 0), 0u) << r->acis_data.sat_data;
      EXPECT_NE(r->acis_data.sat_data.find("\nbody $-1 $1 $-1 $-1 #\n"), std::string::npos) << r->acis_data.sat_data;
    }
    // Trailing bits: up to a byte boundary and clear they are padding; a set one, or
    // a payload running on past it, is not the region's.
    const std::uint64_t padded = (x.bit_count + 7) / 8 * 8;
    struct Case {
      std::uint64_t bits;
      bool set_last;
      bool decoded;
    };
    const Case cases[] = {{padded, false, true}, {padded, true, padded == x.bit_count}, {padded + 8, false, false}};
    for (const Case& c : cases) {
      if (c.set_last && padded == x.bit_count) continue;
      std::vector<std::uint8_t> bytes = x.bytes;
      bytes.resize(static_cast<std::size_t>(c.bits / 8), 0);
      if (c.set_last) bytes[static_cast<std::size_t>((c.bits - 1) / 8)] |= 1;
      const std::optional<EmbeddedEntity> e = read_embedded_entity(37, c.bits, bytes, v);
      ASSERT_TRUE(e);
      EXPECT_EQ(std::holds_alternative<Region>(*e), c.decoded) << c.bits << " " << c.set_last;
      if (!c.decoded) EXPECT_EQ(std::get<EmbeddedUnknown>(*e).bytes, bytes);
    }
  }
}

bool near(const Vector3& a, const Vector3& b) {
  return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9;
}

// The same curve; an arc's or circle's centre goes through the world coordinates of
// the record and back, so it is compared to within rounding.
bool same_curve(const EmbeddedEntity& a, const EmbeddedEntity& b) {
  if (const auto* x = std::get_if<Arc>(&a)) {
    const auto* y = std::get_if<Arc>(&b);
    return y != nullptr && near(x->center, y->center) && x->radius == y->radius && x->normal == y->normal &&
           x->start_angle == y->start_angle && x->end_angle == y->end_angle;
  }
  if (const auto* x = std::get_if<Circle>(&a)) {
    const auto* y = std::get_if<Circle>(&b);
    return y != nullptr && near(x->center, y->center) && x->radius == y->radius && x->normal == y->normal;
  }
  return a == b;
}

std::optional<CadDocument> embedded_corpus_read(const std::vector<std::uint8_t>& bytes) {
  DwgReader reader;
  reader.data = bytes;
  auto read = read_dwg_document(reader);
  if (read.index() != 0) return std::nullopt;
  return std::move(std::get<0>(read).first);
}

// The entities a surface was made from, in record order.
std::vector<EmbeddedEntity> surface_curves(const SurfaceData& data) {
  std::vector<EmbeddedEntity> out;
  auto take = [&](const std::optional<EmbeddedEntity>& x) {
    if (x) out.push_back(*x);
  };
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, SweptSurfaceData>) {
          take(d.sweep_entity);
          take(d.path_entity);
        } else if constexpr (std::is_same_v<T, ExtrudedSurfaceData>) {
          take(d.sweep_entity);
        } else if constexpr (std::is_same_v<T, RevolvedSurfaceData>) {
          take(d.revolve_entity);
        } else if constexpr (std::is_same_v<T, LoftedSurfaceData>) {
          out.insert(out.end(), d.cross_section_entities.begin(), d.cross_section_entities.end());
          out.insert(out.end(), d.guide_entities.begin(), d.guide_entities.end());
          take(d.path_entity);
        }
      },
      data);
  return out;
}

bool decoded_kind(const EmbeddedEntity& c) {
  return !std::holds_alternative<EmbeddedUnknown>(c) && !std::holds_alternative<EmbeddedBody>(c);
}

// The curves the surfaces of these drawings were made from are read as entities
// (lines, arcs, circles, polylines and splines), and a DWG or a DXF written from them
// reads back the same entities.
TEST(DwgEmbeddedEntity, CorpusSurfaceCurvesDecodedAndWrittenBack) {
  for (const char* name : {"data/dwg/libredwg/2004/Surface.dwg", "data/dwg/librecad/dynblock_r2018.dwg"}) {
    const auto path = lumetra::testing::SharedFile(name);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << name;
    std::ifstream in(path, std::ios::binary);
    const std::optional<CadDocument> doc = embedded_corpus_read(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(doc) << name;
    std::vector<std::pair<Handle, EmbeddedEntity>> curves;
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const Entity& e = doc->entity_at(i);
      if (const auto* b = e.get_if<Boxed<Surface>>()) {
        for (EmbeddedEntity& c : surface_curves(b->get()->surface_data)) {
          if (decoded_kind(c)) curves.emplace_back(e.handle(), std::move(c));
        }
      }
    }
    EXPECT_GE(curves.size(), 3u) << name;
    CadDocument copy = *doc;
    auto out = write_dwg_document(copy);
    ASSERT_EQ(out.index(), 0u) << name;
    const std::optional<CadDocument> back = embedded_corpus_read(std::get<0>(out));
    ASSERT_TRUE(back) << name;
    // The DXF made from the drawing carries them too.
    auto text = io::dxf::write_dxf_bytes(*doc);
    ASSERT_EQ(text.index(), 0u) << name;
    auto opened = io::dxf::open_dxf_stream(std::move(std::get<std::string>(text)));
    ASSERT_TRUE(std::holds_alternative<io::dxf::DxfStream>(opened)) << name;
    auto dxf = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(dxf)) << name;
    const CadDocument* from_dxf = &std::get<CadDocument>(dxf);
    for (const CadDocument* again : {&*back, from_dxf}) {
      for (const auto& [h, c] : curves) {
        const Entity* e = again->entity(h);
        ASSERT_NE(e, nullptr) << name;
        bool found = false;
        for (const EmbeddedEntity& x : surface_curves(e->get_if<Boxed<Surface>>()->get()->surface_data)) {
          found = found || same_curve(x, c);
        }
        EXPECT_TRUE(found) << name << " surface " << h << " kind " << c.index() << (again == &*back ? " DWG" : " DXF");
      }
    }
  }
}

std::size_t objects_named(const CadDocument& doc, std::string_view name) {
  std::size_t n = 0;
  for (const auto& [h, o] : doc.objects()) {
    n += o.record_name() == name ? 1 : 0;
  }
  return n;
}

// dynblock_r2018 (data/dwg/SOURCES.md) holds two revolution nodes in its solids'
// histories and registers the swept surface action class with no object of it: the
// DXF made from it keeps both nodes, and a DWG made from that DXF keeps the class.
TEST(DwgEmbeddedEntity, CorpusHistoryNodesAndClassesKeptThroughDxf) {
  const auto path = lumetra::testing::SharedFile("data/dwg/librecad/dynblock_r2018.dwg");
  if (path.empty()) GTEST_SKIP() << "shared file not found: dynblock_r2018.dwg";
  std::ifstream in(path, std::ios::binary);
  const std::optional<CadDocument> doc = embedded_corpus_read(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(objects_named(*doc, "ACSH_REVOLVE_CLASS"), 2u);
  auto text = io::dxf::write_dxf_bytes(*doc);
  ASSERT_EQ(text.index(), 0u);
  auto opened = io::dxf::open_dxf_stream(std::move(std::get<std::string>(text)));
  ASSERT_TRUE(std::holds_alternative<io::dxf::DxfStream>(opened));
  auto dxf = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(dxf));
  CadDocument& twin = std::get<CadDocument>(dxf);
  EXPECT_EQ(objects_named(twin, "ACSH_REVOLVE_CLASS"), 2u);
  ASSERT_TRUE(twin.classes.contains("ACDBASSOCSWEPTSURFACEACTIONBODY"));
  auto out = write_dwg_document(twin);
  ASSERT_EQ(out.index(), 0u);
  const std::optional<CadDocument> back = embedded_corpus_read(std::get<0>(out));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->classes.contains("ACDBASSOCSWEPTSURFACEACTIONBODY"));
  EXPECT_EQ(objects_named(*back, "ACSH_REVOLVE_CLASS"), 2u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
