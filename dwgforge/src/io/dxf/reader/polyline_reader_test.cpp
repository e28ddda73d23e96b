/*
 * Feeds pair lists and raw text through the whole DXF reader and checks which record each polyline
 * sequence becomes, how header values reach the vertices, and what survives broken input. The last
 * test also builds text by hand, so that it can stop or break at a chosen place.
 */
#include "io/dxf/reader/polyline_reader.h"

#include <gtest/gtest.h>

#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using testing::read_pairs_ok;

// No ENDSEC or EOF is added, so the text ends abruptly or can take a malformed tail.
std::string entities_text_polyline_reader(const Pairs& entities) {
  std::string bytes = "0\nSECTION\n2\nENTITIES\n";
  for (const auto& [c, v] : entities) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes;
}

TEST(PolylineReader, TwoDimensionalWithWidthsAndSequenceEnd) {
  CadDocument d = read_pairs_ok({{0, "POLYLINE"}, {8, "Roads"}, {66, "1"}, {70, "1"}, {40, "0.5"}, {41, "0.5"},
                           {75, "7"}, {210, "0.0"}, {220, "0.0"}, {230, "-1.0"},
                           {0, "VERTEX"}, {10, "1.0"}, {30, "2.0"}, {50, "90.0"}, {8, "x"}, {1001, "APP"},
                           {0, "VERTEX"}, {10, "2.0"}, {20, "3.0"}, {40, "1.0"},
                           {0, "VERTEX"}, {42, "0.5"}, {70, "259"},
                           {0, "SEQEND"}, {8, "0"}, {5, "77"},
                           {0, "POLYLINE"}, {75, "6"},   // no vertices, no SEQEND
                           {0, "POINT"}});
  // The second polyline has no SEQEND, so the POINT pair both ends it and still has to become an
  // entity.
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* p = d.entity_at(0).get_if<Polyline2D>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->common.layer, "Roads");
  EXPECT_TRUE(p->flags.has(1));
  // Code 75 was 7, which is not among the accepted types 5, 6 and 8.
  EXPECT_EQ(p->smooth_surface, SmoothSurfaceType::None);
  EXPECT_EQ(p->normal, (Vector3{0, 0, -1}));
  EXPECT_EQ(p->start_width, 0.0);  // a vertex had its own width
  ASSERT_EQ(p->vertices.size(), 3u);
  EXPECT_EQ(p->vertices[0].location, (Vector3{1, 0, 2}));  // no 20: y stays 0
  EXPECT_DOUBLE_EQ(p->vertices[0].curve_tangent, 1.5707963267948966);
  // Taken from the header's 0.5, as this vertex has no code 40.
  EXPECT_EQ(p->vertices[0].start_width, 0.5);
  EXPECT_EQ(p->vertices[1].start_width, 1.0);
  EXPECT_EQ(p->vertices[1].end_width, 0.5);
  // 259 is 256 + 3, and only the low eight bits are kept.
  EXPECT_EQ(p->vertices[2].flags.bits, 3);
  EXPECT_EQ(p->vertices[2].bulge, 0.5);
  const auto* empty = d.entity_at(1).get_if<Polyline2D>();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->vertices.empty());
  EXPECT_EQ(empty->smooth_surface, SmoothSurfaceType::CubicBSpline);
  EXPECT_NE(d.entity_at(2).get_if<Point>(), nullptr);
}

TEST(PolylineReader, FlagsChooseTheRecord) {
  CadDocument d = read_pairs_ok({
      {0, "POLYLINE"}, {70, "137"}, {0, "VERTEX"}, {5, "2A"}, {8, "L"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"},
      {70, "32"}, {0, "SEQEND"},
      {0, "POLYLINE"}, {70, "16"}, {71, "2"}, {72, "2"}, {75, "8"},
      {0, "VERTEX"}, {70, "64"}, {0, "VERTEX"}, {70, "64"}, {0, "VERTEX"}, {70, "64"}, {0, "VERTEX"}, {70, "64"},
      {0, "SEQEND"},
      {0, "POLYLINE"}, {70, "0"}, {210, "0.0"}, {220, "0.0"}, {230, "-1.0"}, {39, "2.0"},
      {0, "VERTEX"}, {10, "1.0"}, {70, "196"}, {0, "VERTEX"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "3"},
      {74, "-4"}, {62, "1"}, {0, "VERTEX"}, {70, "192"}, {0, "SEQEND"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* p3 = d.entity_at(0).get_if<Polyline3D>();
  ASSERT_NE(p3, nullptr);
  // 137 is 128 + 8 + 1: continuous linetype, 3D and closed.
  EXPECT_TRUE(p3->flags.is_3d);
  EXPECT_TRUE(p3->flags.closed);
  EXPECT_TRUE(p3->flags.linetype_continuous);
  ASSERT_EQ(p3->vertices.size(), 1u);
  EXPECT_EQ(p3->vertices[0], (Vertex3DPolyline{0x2A, "L", {1, 2, 3}, 32}));
  const auto* mesh = d.entity_at(1).get_if<PolygonMesh>();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_vertex_count, 2);
  EXPECT_EQ(mesh->smooth_type, SmoothSurfaceType::Bezier);
  ASSERT_EQ(mesh->vertices.size(), 4u);
  // Bit 64 without 128 leaves a vertex plain, so all four reach the mesh.
  EXPECT_EQ(mesh->vertices[3].flags, 64);
  const auto* face = d.entity_at(2).get_if<PolyfaceMesh>();  // no 70 bit 64, yet polyface vertices
  ASSERT_NE(face, nullptr);
  // The header gave a normal of (0, 0, -1) and a thickness of 2; the polyface mesh takes neither.
  EXPECT_EQ(face->normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(face->thickness, 0.0);
  // Flags 196 and 192 hold both 64 and 128; the vertex with 128 alone is the face below.
  ASSERT_EQ(face->vertices.size(), 2u);
  EXPECT_EQ(face->vertices[0].flags.bits, 192);  // bit 4 cleared
  EXPECT_EQ(face->vertices[0].location, (Vector3{1, 0, 0}));
  ASSERT_EQ(face->faces.size(), 1u);
  // The sign of a face index is kept.
  EXPECT_EQ(face->faces[0].index4, -4);
  EXPECT_EQ(face->faces[0].color, Color::from_index(1));
}

TEST(PolylineReader, TruncatedOrHostileSequences) {
  // A stream that ends inside a vertex keeps the vertex (tolerant read).
  auto r = testing::read_tolerant(entities_text_polyline_reader({{0, "POLYLINE"}, {0, "VERTEX"}, {10, "4.0"}}));
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r));
  const auto& doc = std::get<DxfReadResult>(r).document;
  ASSERT_EQ(doc.entity_count(), 1u);
  ASSERT_NE(doc.entity_at(0).get_if<Polyline2D>(), nullptr);
  EXPECT_EQ(doc.entity_at(0).get_if<Polyline2D>()->vertices.size(), 1u);
  // A malformed code inside a vertex or the SEQEND ends the read with its error.
  for (const char* tail : {"0\nVERTEX\n10\n1.0\nxx\n", "0\nSEQEND\nxx\n"}) {
    SCOPED_TRACE(tail);
    // The tail follows the header directly, so its `xx` stands where a code is expected, once
    // while a vertex is open and once after SEQEND.
    auto bad = open_dxf_stream(entities_text_polyline_reader({{0, "POLYLINE"}}) + tail);
    auto read = read_dxf_file(std::move(std::get<DxfStream>(bad)));
    ASSERT_TRUE(std::holds_alternative<CadError>(read));
    EXPECT_NE(std::get<CadError>(read).text.find("Invalid DXF code"), std::string::npos);
  }
  // Out-of-range face indexes and counts are kept as read, never used to reserve.
  CadDocument d = read_pairs_ok({{0, "POLYLINE"}, {70, "16"}, {71, "32767"}, {72, "-1"}, {0, "VERTEX"}, {70, "zz"},
                           {0, "VERTEX"}, {70, "128"}, {71, "32767"}});
  ASSERT_EQ(d.entity_count(), 1u);
  // Bit 16 asks for a polygon mesh, but the second vertex has 128 alone and is a face, which
  // outranks it. The first vertex's `zz` is no number, so its flags stay 0.
  ASSERT_NE(d.entity_at(0).get_if<PolyfaceMesh>(), nullptr);
  EXPECT_EQ(d.entity_at(0).get_if<PolyfaceMesh>()->faces[0].index1, 32767);
}

}  // namespace
}  // namespace dwgforge::io::dxf
