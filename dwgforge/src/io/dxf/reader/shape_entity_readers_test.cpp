#include "io/dxf/reader/shape_entity_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "entities/entity.h"
#include "entities/entity_defaults.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "acis/acis.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using testing::read_pairs_ok;

// The document written as DXF of its version and read again; empty on a failure.
CadDocument written_and_read(const CadDocument& d, bool binary) {
  return testing::write_and_read(d, d.version, binary);
}

TEST(ShapeEntityReaders, LwPolylineVerticesFollowThePairOrder) {
  CadDocument d = read_pairs_ok({{0, "LWPOLYLINE"}, {8, "Roads"}, {90, "5"}, {70, "129"}, {38, "10.0"}, {30, "7.0"},
                           {42, "1.0"},                                  // before any vertex: ignored
                           {10, "1.0"}, {20, "2.0"}, {40, "0.5"}, {41, "0.25"}, {10, "3.0"}, {42, "1.0"},
                           {20, "4.0"}, {91, "7"},                       // 42 before the 20 still hits (1,2)
                           {20, "9.0"},                                  // no waiting x: no vertex
                           {10, "8.0"}, {10, "5.0"}, {20, "6.0"},        // second x kept
                           {10, "x"}, {20, "1.0"},                       // 10 not a real: no vertex
                           {230, "-1.0"}, {210, "0.0"}, {220, "0.0"}});
  ASSERT_EQ(d.entity_count(), 1u);
  const auto* p = d.entity_at(0).get_if<LwPolyline>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->common.layer, "Roads");
  EXPECT_TRUE(p->is_closed);
  EXPECT_TRUE(p->plinegen);
  EXPECT_DOUBLE_EQ(p->elevation, 10.0);
  EXPECT_EQ(p->normal, (Vector3{0, 0, -1}));
  ASSERT_EQ(p->vertices.size(), 3u);
  EXPECT_EQ(p->vertices[0], (LwVertex{{1, 2}, 1.0, 0.5, 0.25, 0}));
  EXPECT_EQ(p->vertices[1], (LwVertex{{3, 4}, 0.0, 0.0, 0.0, 7}));
  EXPECT_EQ(p->vertices[2], (LwVertex{{5, 6}, 0.0, 0.0, 0.0, 0}));
}

TEST(ShapeEntityReaders, TextFieldsDefaultsAndAlignments) {
  CadDocument d = read_pairs_ok({{0, "TEXT"}, {1, "first"}, {1, "  kept  "}, {10, "1.0"}, {20, "2.0"}, {11, "5.0"},
                           {21, "6.0"}, {50, "30.0"}, {51, "-15.0"}, {72, "4"}, {73, "4"}, {71, "2"},
                           {0, "TEXT"}, {7, "Notes"}, {40, "2.5"}, {41, "0.8"}, {11, "5.0"}, {72, "6"}, {73, "3"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* a = d.entity_at(0).get_if<Text>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, "  kept  ");
  EXPECT_EQ(a->style, "Standard");
  EXPECT_DOUBLE_EQ(a->height, 1.0);
  EXPECT_DOUBLE_EQ(a->width_factor, 1.0);
  EXPECT_EQ(a->insertion_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(a->alignment_point, (Vector3{5, 6, 0}));
  EXPECT_DOUBLE_EQ(a->rotation, 0.5235987755982988);
  EXPECT_DOUBLE_EQ(a->oblique_angle, -0.2617993877991494);
  EXPECT_EQ(a->horizontal_alignment, TextHorizontalAlignment::Middle);
  EXPECT_EQ(a->vertical_alignment, TextVerticalAlignment::Baseline);
  EXPECT_EQ(a->generation_flags, 2);
  const auto* b = d.entity_at(1).get_if<Text>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->style, "Notes");
  EXPECT_DOUBLE_EQ(b->height, 2.5);
  EXPECT_DOUBLE_EQ(b->width_factor, 0.8);
  EXPECT_FALSE(b->alignment_point.has_value());  // 11 without 21
  EXPECT_EQ(b->horizontal_alignment, TextHorizontalAlignment::Left);
  EXPECT_EQ(b->vertical_alignment, TextVerticalAlignment::Top);
}

TEST(ShapeEntityReaders, SolidTraceAndFaceCorners) {
  const Pairs solid_pairs = {{10, "1.0"}, {20, "1.0"}, {11, "2.0"}, {21, "1.0"}, {12, "2.0"}, {22, "2.0"},
                             {32, "3.0"}, {39, "2.5"}, {210, "0.0"}, {220, "0.0"}, {230, "-1.0"},
                             {420, "16711680"}, {62, "3"}, {370, "25"}};
  Pairs pairs = {{0, "SOLID"}};
  pairs.insert(pairs.end(), solid_pairs.begin(), solid_pairs.end());
  pairs.push_back({0, "TRACE"});
  pairs.insert(pairs.end(), solid_pairs.begin(), solid_pairs.end());
  Pairs rest = {{0, "SOLID"}, {12, "5.0"}, {13, "6.0"}, {62, "3"},     // third without y, fourth without y
                {0, "3DFACE"}, {10, "1.0"}, {20, "1.0"}, {70, "21"}, {210, "1.0"}, {220, "0.0"},
                {13, "4.0"}, {23, "5.0"}, {33, "6.0"}};
  pairs.insert(pairs.end(), rest.begin(), rest.end());
  CadDocument d = read_pairs_ok(pairs);
  ASSERT_EQ(d.entity_count(), 4u);
  const auto* solid = d.entity_at(0).get_if<Solid>();
  const auto* trace = d.entity_at(1).get_if<Solid>();
  ASSERT_NE(solid, nullptr);
  ASSERT_NE(trace, nullptr);
  EXPECT_FALSE(solid->is_trace);
  EXPECT_TRUE(trace->is_trace);
  EXPECT_EQ(solid->third_corner, (Vector3{2, 2, 3}));
  EXPECT_EQ(solid->fourth_corner, (Vector3{2, 2, 3}));
  EXPECT_DOUBLE_EQ(solid->thickness, 2.5);
  EXPECT_EQ(solid->normal, (Vector3{0, 0, -1}));
  EXPECT_EQ(solid->common.color, Color::rgb(255, 0, 0));  // 420 wins over a later 62
  Solid same = *trace;
  same.is_trace = false;
  same.common.handle = solid->common.handle;
  EXPECT_EQ(same, *solid);
  const auto* partial = d.entity_at(2).get_if<Solid>();
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->third_corner, (Vector3{}));
  EXPECT_EQ(partial->fourth_corner, (Vector3{}));
  EXPECT_EQ(partial->common.color, Color::from_index(3));
  const auto* face = d.entity_at(3).get_if<Face3D>();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->invisible_edges.bits, 5);
  EXPECT_EQ(face->first_corner, (Vector3{1, 1, 0}));
  EXPECT_EQ(face->fourth_corner, (Vector3{4, 5, 6}));
}

TEST(ShapeEntityReaders, XLineAndRayDirections) {
  CadDocument d = read_pairs_ok({{0, "XLINE"}, {10, "1.0"}, {20, "2.0"}, {11, "0.0"}, {21, "3.0"}, {31, "4.0"},
                           {0, "RAY"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"},
                           {0, "RAY"}, {11, "0.0"}, {21, "0.0"}, {62, "1"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* xline = d.entity_at(0).get_if<XLine>();
  ASSERT_NE(xline, nullptr);
  EXPECT_EQ(xline->base_point, (Vector3{1, 2, 0}));
  EXPECT_DOUBLE_EQ(xline->direction.y, 0.6);
  EXPECT_DOUBLE_EQ(xline->direction.z, 0.8);
  const auto* ray = d.entity_at(1).get_if<Ray>();
  ASSERT_NE(ray, nullptr);
  EXPECT_EQ(ray->base_point, (Vector3{1, 2, 3}));
  EXPECT_EQ(ray->direction, (Vector3{1, 0, 0}));
  const auto* zero = d.entity_at(2).get_if<Ray>();
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->direction, (Vector3{}));
  EXPECT_EQ(zero->common.color, Color::from_index(1));
}

TEST(ShapeEntityReaders, MTextChunksColumnsAndDirection) {
  CadDocument d = read_pairs_ok({
      {0, "MTEXT"}, {3, "abc"}, {3, "def"}, {1, "ghi"}, {50, "30.0"}, {46, "0.0"}, {71, "10"}, {72, "2"},
      {75, "2"}, {76, "3"}, {79, "0"}, {50, "1.0"}, {50, "2.0"}, {50, "3.0"}, {50, "4.0"}, {48, "7.0"},
      {63, "5"}, {441, "33554483"},
      {0, "MTEXT"}, {48, "7.0"}, {11, "0.0"}, {21, "1.0"}, {50, "45.0"}, {46, "5.0"}, {421, "255"},
      {75, "2"}, {76, "4"}, {101, "Embedded Object"}, {71, "1"}, {72, "2"}, {44, "10.0"}, {45, "1.0"},
      {10, "9.0"}, {0, "MTEXT"}, {50, "45.0"}, {210, "0.0"}, {220, "0.0"}, {230, "-1.0"},
      {0, "MTEXT"}, {11, "0.0"}, {21, "0.0"}, {50, "45.0"}});
  ASSERT_EQ(d.entity_count(), 4u);
  const auto* a = d.entity_at(0).get_if<MText>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, "abcdefghi");
  EXPECT_DOUBLE_EQ(a->rotation, 0.5235987755982988);
  ASSERT_TRUE(a->dwg_x_direction.has_value());
  EXPECT_NEAR(a->dwg_x_direction->x, std::sqrt(3.0) / 2, 1e-12);
  EXPECT_NEAR(a->dwg_x_direction->y, 0.5, 1e-12);
  EXPECT_FALSE(a->rectangle_height.has_value());
  EXPECT_EQ(a->attachment_point, AttachmentPoint::TopLeft);
  EXPECT_EQ(a->drawing_direction, DrawingDirection::LeftToRight);
  EXPECT_EQ(a->column_data.heights, (std::vector<double>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(a->column_data.width, 7.0);
  EXPECT_EQ(a->background_color, Color::from_index(5));
  EXPECT_EQ(a->background_transparency, 33554483);
  const auto* b = d.entity_at(1).get_if<MText>();
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(b->rotation, 1.5707963267948966);  // the vector wins over 50
  EXPECT_EQ(b->dwg_x_direction, (Vector3{0, 1, 0}));
  EXPECT_EQ(b->rectangle_height, 5.0);
  EXPECT_EQ(b->background_color, Color::rgb(0, 0, 255));
  MTextColumnData embedded;
  embedded.column_type = 1;
  embedded.column_count = 2;
  embedded.width = 10.0;
  embedded.gutter = 1.0;
  EXPECT_EQ(b->column_data, embedded);  // 48 outside column mode changed nothing
  EXPECT_EQ(b->insertion_point, (Vector3{}));  // the section's own points are not kept
  const auto* c = d.entity_at(2).get_if<MText>();
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->rotation, 3 * 0.7853981633974483, 1e-12);
  EXPECT_NEAR(c->dwg_x_direction->x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(c->dwg_x_direction->y, std::sqrt(0.5), 1e-12);
  const auto* zero = d.entity_at(3).get_if<MText>();
  ASSERT_NE(zero, nullptr);
  EXPECT_DOUBLE_EQ(zero->rotation, 0.0);
  EXPECT_FALSE(zero->dwg_x_direction.has_value());
}

// Under the "AcDbMText" marker, 48 is the column width: dropped outside column mode,
// never the linetype scale that 48 gives under "AcDbEntity".
TEST(ShapeEntityReaders, MTextColumnWidthIsNoLinetypeScale) {
  CadDocument d = read_pairs_ok({
      {0, "MTEXT"}, {100, "AcDbEntity"}, {48, "0.5"}, {100, "AcDbMText"}, {1, "a"}, {75, "0"}, {48, "13.03"},
      {0, "MTEXT"}, {100, "AcDbEntity"}, {100, "AcDbMText"}, {1, "b"}, {48, "13.03"},
      {0, "MTEXT"}, {100, "AcDbEntity"}, {100, "AcDbMText"}, {75, "2"}, {76, "2"}, {48, "13.03"}, {49, "1.5"}});
  ASSERT_EQ(d.entity_count(), 3u);
  struct Case {
    double linetype_scale, column_width;
  };
  const Case cases[] = {{0.5, 0.0}, {1.0, 0.0}, {1.0, 13.03}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* m = d.entity_at(i).get_if<MText>();
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->common.linetype_scale, cases[i].linetype_scale) << i;
    EXPECT_DOUBLE_EQ(m->column_data.width, cases[i].column_width) << i;
  }
}

TEST(ShapeEntityReaders, TruncatedOrHostileRecordsEndWithAnErrorOrKeepWhatCame) {
  // Each reader stops at a malformed group code with the stream's error.
  for (const char* name : {"LWPOLYLINE", "TEXT", "MTEXT", "SOLID", "TRACE", "3DFACE", "XLINE", "RAY", "VIEWPORT",
                           "TOLERANCE", "LIGHT", "IMAGE", "WIPEOUT", "3DSOLID", "REGION", "BODY", "SHAPE",
                           "MESH", "ACAD_PROXY_ENTITY", "MULTILEADER", "ACAD_TABLE", "SURFACE", "EXTRUDEDSURFACE",
                           "LOFTEDSURFACE", "SWEPTSURFACE", "PDFUNDERLAY", "SECTIONLINE", "DRAWINGVIEW",
                           "RTEXT", "SECTIONOBJECT", "ARCALIGNEDTEXT", "COORDINATION_MODEL", "Format"}) {
    SCOPED_TRACE(name);
    std::string bytes = std::string("0\nSECTION\n2\nENTITIES\n0\n") + name + "\n10\n1.0\nxx\n0\n";
    auto opened = open_dxf_stream(bytes);
    ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
    auto r = read_dxf_file(std::move(std::get<DxfStream>(opened)));
    ASSERT_TRUE(std::holds_alternative<CadError>(r));
    EXPECT_EQ(std::get<CadError>(r).text, "Invalid DXF code at line 9: 'xx'");
  }
  // The same inside an MTEXT's embedded object section.
  {
    auto opened = open_dxf_stream("0\nSECTION\n2\nENTITIES\n0\nMTEXT\n101\nEmbedded Object\n-5\nx\nxx\n");
    ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
    auto r = read_dxf_file(std::move(std::get<DxfStream>(opened)));
    ASSERT_TRUE(std::holds_alternative<CadError>(r));
    EXPECT_EQ(std::get<CadError>(r).text, "Invalid DXF code at line 11: 'xx'");
  }
  // A polyline cut after a 10 without its 20 keeps the vertices before it (tolerant read).
  const std::string bytes = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n1.0\n20\n2.0\n10\n3.0\n";
  auto r = testing::read_tolerant(bytes);
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r));
  const auto& doc = std::get<DxfReadResult>(r).document;
  ASSERT_EQ(doc.entity_count(), 1u);
  ASSERT_NE(doc.entity_at(0).get_if<LwPolyline>(), nullptr);
  EXPECT_EQ(doc.entity_at(0).get_if<LwPolyline>()->vertices.size(), 1u);
  // Huge or wrongly typed values are kept or ignored, never trusted as counts.
  CadDocument d = read_pairs_ok({{0, "LWPOLYLINE"}, {90, "2147483647"}, {70, "x"}, {10, "1e308"}, {20, "nan"},
                           {0, "TEXT"}, {72, "32767"}, {73, "-32768"}, {40, "abc"}});
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_TRUE(d.entity_at(0).get_if<LwPolyline>() != nullptr);
  EXPECT_EQ(d.entity_at(1).get_if<Text>()->horizontal_alignment, TextHorizontalAlignment::Left);
  EXPECT_DOUBLE_EQ(d.entity_at(1).get_if<Text>()->height, 1.0);
}

// A paper-space viewport, a tolerance frame, a region with ciphered ACIS text (one
// line longer than a pair, carried on by a 3) and a polygonal wipeout: read field by field, then
// written in R2010 as text and binary and read back the same.
TEST(ShapeEntityReaders, ViewportToleranceAcisBodyAndWipeoutWrittenBack) {
  const std::string long_line(300, 'k');  // '4' ciphered
  CadDocument d = read_pairs_ok({
      {0, "VIEWPORT"}, {5, "A0"}, {67, "1"}, {10, "128.5"}, {20, "98.0"}, {40, "654.5"}, {41, "223.25"},
      {68, "-1"}, {69, "3"}, {12, "10.0"}, {22, "20.0"}, {16, "0.0"}, {26, "0.0"}, {36, "1.0"}, {45, "50.0"},
      {51, "90.0"}, {72, "1000"}, {90, "98848"}, {331, "2F"}, {331, "30"}, {281, "3"}, {111, "1.0"},
      {121, "0.0"}, {131, "0.0"}, {146, "2.5"}, {348, "C1"}, {292, "1"}, {282, "1"}, {63, "250"},
      {0, "TOLERANCE"}, {5, "A1"}, {3, "ISO"}, {10, "1.0"}, {20, "2.0"}, {1, "{\\Fgdt;j}%%v0.1"}, {11, "0.0"},
      {21, "1.0"},
      {0, "REGION"}, {5, "A2"}, {100, "AcDbModelerGeometry"}, {70, "1"}, {1, "koo o n o "}, {1, long_line.substr(0, 255)},
      {3, long_line.substr(255)}, {1, "=0;&"},
      {0, "WIPEOUT"}, {5, "A3"}, {100, "AcDbRasterImage"}, {10, "5.0"}, {20, "6.0"}, {11, "2.0"}, {21, "0.0"},
      {12, "0.0"}, {22, "2.0"}, {13, "1.0"}, {23, "1.0"}, {70, "7"}, {280, "1"}, {71, "2"},
      {91, "9"},                                                     // a count larger than the vertices
      {14, "-0.5"}, {24, "-0.5"}, {14, "0.5"}, {24, "-0.5"}, {14, "0.0"}, {24, "0.5"}, {290, "1"},
  });
  ASSERT_EQ(d.entity_count(), 4u);
  const auto* v = d.entity_at(0).get_if<Viewport>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->center, (Vector3{128.5, 98.0, 0}));
  EXPECT_TRUE(v->off_screen);
  EXPECT_TRUE(v->status.is_on);
  EXPECT_EQ(v->id, 3);
  EXPECT_EQ(v->view_center, (Vector3{10, 20, 0}));
  EXPECT_NEAR(v->twist_angle, M_PI / 2, 1e-12);
  // 98848 = 32768 (always) + 65536 (clipped by an outline) + 512 (grid) + 32 (UCS icon)
  EXPECT_TRUE(v->status.non_rectangular_clipping);
  EXPECT_TRUE(v->status.grid_on);
  EXPECT_TRUE(v->status.ucs_icon_visible);
  EXPECT_FALSE(v->status.perspective);
  EXPECT_EQ(v->frozen_layers, (std::vector<Handle>{0x2F, 0x30}));
  EXPECT_EQ(v->render_mode, RenderMode::FlatShaded);
  EXPECT_EQ(v->visual_style_handle, Handle{0xC1});
  EXPECT_FALSE(v->common.extras().full_visual_style_handle.has_value());
  EXPECT_EQ(v->ambient_color, Color::from_aci(250));
  const auto* t = d.entity_at(1).get_if<Tolerance>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dimension_style_name, "ISO");
  EXPECT_EQ(t->text, "{\\Fgdt;j}%%v0.1");
  EXPECT_EQ(t->direction, (Vector3{0, 1, 0}));
  const auto* r = d.entity_at(2).get_if<Region>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->acis_data.sat_data, "400 0 1 0 \n" + std::string(300, '4') + "\nbody\n");
  const auto* w = d.entity_at(3).get_if<Wipeout>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->clip_type, ClipType::Polygonal);
  EXPECT_EQ(w->clip_mode, ClipMode::Inside);
  EXPECT_EQ(w->clip_boundary_vertices, (std::vector<Vector2>{{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}));
  EXPECT_EQ(w->v_vector, (Vector3{0, 2, 0}));

  d.version = DwgVersion::AC1024;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const CadDocument back = written_and_read(d, binary);
    for (Handle h : {Handle{0xA0}, Handle{0xA1}, Handle{0xA2}, Handle{0xA3}}) {
      const Entity* mine = d.entity(h);
      const Entity* other = back.entity(h);
      ASSERT_NE(other, nullptr) << h;
      Entity copy = *other;
      copy.common() = mine->common();  // owners are the written document's
      if (auto* wipeout = copy.get_if<Wipeout>()) {
        // A polygonal boundary is written closed, its first corner repeated at the end.
        std::vector<Vector2> closed = w->clip_boundary_vertices;
        closed.push_back(closed.front());
        EXPECT_EQ(wipeout->clip_boundary_vertices, closed);
        wipeout->clip_boundary_vertices = w->clip_boundary_vertices;
      }
      EXPECT_TRUE(copy == *mine) << entity_type_name(*mine);
    }
  }
}

// A viewport starts from the paper-space defaults; snap and grid take each coordinate
// on its own, and a clip boundary that is not a handle names none.
TEST(ShapeEntityReaders, ViewportDefaultsSnapGridAndClipHandle) {
  CadDocument d = read_pairs_ok({
      {0, "VIEWPORT"},
      {0, "VIEWPORT"}, {14, "2.5"}, {13, "1.0"}, {23, "2.0"}, {23, "x"}, {25, "4.0"}, {12, "5.0"},
      {340, "2F"}, {340, "Q"}, {281, "4"}, {281, "9"}, {90, "512"}, {90, "x"},
  });
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* bare = d.entity_at(0).get_if<Viewport>();
  ASSERT_NE(bare, nullptr);
  // 297 by 210 paper, view height 210, lens 50, 1000 circle sides, grid major 5, snap
  // and grid spacing 10, on; a viewport without 68 keeps no stacking order of its own.
  Viewport expected = default_viewport();
  expected.common = bare->common;
  expected.dxf_status = std::nullopt;
  EXPECT_TRUE(*bare == expected);
  const auto* v = d.entity_at(1).get_if<Viewport>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->snap_spacing, (Vector3{2.5, 10, 0}));
  EXPECT_EQ(v->snap_base, (Vector3{1, 0, 0}));  // the later 23 was no number
  EXPECT_EQ(v->grid_spacing, (Vector3{10, 4, 0}));
  EXPECT_EQ(v->view_center, (Vector3{0, 0, 0}));  // 12 without 22
  EXPECT_EQ(v->clip_boundary_handle, kNoHandle);
  EXPECT_EQ(v->render_mode, RenderMode::Wireframe2D);  // 9 is no mode: not the 4 before it
  EXPECT_TRUE(v->status.grid_on);                      // the later 90 was no number
}

// The status word sets each flag from its bit; whether the viewport is on comes from
// its stacking order, as programs that write a status word of 0 for a viewport that is
// on (ezdxf) mean it. Frozen layers are hexadecimal handles as the text stands; a
// stacking order equal to the viewport's number, compared in 16 bits, is not kept.
TEST(ShapeEntityReaders, ViewportStatusBitsFrozenLayersAndOrderInSixteenBits) {
  CadDocument d = read_pairs_ok({
      {0, "VIEWPORT"}, {90, "98307"}, {50, "90.0"}, {331, "2A"}, {331, "2a"}, {331, "X1"}, {331, "+2b"},
      {331, "0"}, {331, " 2C"}, {331, "2D "}, {331, "+"}, {331, "-"}, {331, "-2E"}, {331, "1FFFFFFFFFFFFFFFF"},
      {0, "VIEWPORT"}, {90, "0"}, {68, "-1"}, {69, "-1"},
      {0, "VIEWPORT"}, {68, "1"}, {69, "2"}, {90, "0"},
  });
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* v = d.entity_at(0).get_if<Viewport>();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->status.non_rectangular_clipping);
  EXPECT_TRUE(v->status.is_on);
  EXPECT_TRUE(v->status.perspective);
  EXPECT_TRUE(v->status.front_clipping);
  EXPECT_FALSE(v->status.back_clipping);
  EXPECT_FALSE(v->status.grid_on);
  EXPECT_NEAR(v->snap_angle, M_PI / 2, 1e-15);
  EXPECT_EQ(v->frozen_layers, (std::vector<Handle>{0x2A, 0x2A, 0x2B, 0}));
  const auto* off = d.entity_at(1).get_if<Viewport>();
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->off_screen);
  EXPECT_EQ(off->dxf_status, std::nullopt);  // -1 is the viewport's own number
  const auto* other = d.entity_at(2).get_if<Viewport>();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->dxf_status, std::optional<std::uint16_t>(1));
  EXPECT_TRUE(other->status.is_on);
}

// The stacking order (68) is kept only where it is not the viewport's own number (69),
// which the writer gives back; -1 alone is a viewport off the screen. Written and read
// again, each gives the 68 it came with.
TEST(ShapeEntityReaders, ViewportStackingOrderBesideItsNumber) {
  struct Case {
    std::optional<const char*> order;
    std::optional<std::uint16_t> kept;
    bool off_screen, on;
    int written;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, true, 2},  // no 68: the writer gives the number
      {"2", std::nullopt, false, true, 2},           // the same as the number
      {"1", 1, false, true, 1},
      {"0", 0, false, false, 0},
      {"-1", 0xFFFF, true, true, -1},
      {"-2", 0xFFFE, false, true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order.value_or("none"));
    Pairs pairs{{0, "VIEWPORT"}, {5, "B0"}, {67, "1"}};
    if (c.order) pairs.emplace_back(68, *c.order);
    pairs.emplace_back(68, "x");  // of another kind: changes nothing
    pairs.emplace_back(69, "2");
    CadDocument d = read_pairs_ok(pairs);
    ASSERT_EQ(d.entity_count(), 1u);
    const auto* v = d.entity_at(0).get_if<Viewport>();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dxf_status, c.kept);
    EXPECT_EQ(v->off_screen, c.off_screen);
    EXPECT_EQ(v->status.is_on, c.on);
    d.version = DwgVersion::AC1027;
    auto bytes = write_dxf_bytes(d, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    // The value line after the first 68 of the viewport's own part.
    const auto written = testing::text_dxf_pairs(text);
    auto at = std::find(written.begin(), written.end(), std::pair<std::int32_t, std::string>{100, "AcDbViewport"});
    at = std::find_if(at, written.end(), [](const auto& p) { return p.first == 68; });
    ASSERT_NE(at, written.end());
    EXPECT_EQ(std::stoi(at->second), c.written);
    const CadDocument back = testing::read_bytes_ok(text);
    ASSERT_EQ(back.entity_count(), 1u);
    const auto* again = back.entity_at(0).get_if<Viewport>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->dxf_status, c.kept);
    EXPECT_EQ(again->off_screen, c.off_screen);
  }
}

// Format 1 enciphers the ACIS lines, format 2 gives them plain; a history handle that
// names nothing clears the one before.
TEST(ShapeEntityReaders, ModelerTextByFormatAndHistoryHandle) {
  CadDocument d = read_pairs_ok({
      {0, "3DSOLID"}, {70, "1"}, {1, "=0;&"}, {350, "1F"},
      {0, "3DSOLID"}, {70, "2"}, {1, "body"}, {3, " end"}, {1, "x"}, {350, "1F"}, {350, "zz"},
      {0, "3DSOLID"}, {350, "0"},
  });
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* ciphered = d.entity_at(0).get_if<Solid3D>();
  const auto* plain = d.entity_at(1).get_if<Solid3D>();
  const auto* none = d.entity_at(2).get_if<Solid3D>();
  ASSERT_TRUE(ciphered && plain && none);
  EXPECT_EQ(ciphered->acis_data.sat_data, "body\n");
  EXPECT_EQ(ciphered->history_handle, std::optional<Handle>(0x1F));
  EXPECT_EQ(plain->acis_data.sat_data, "body end\nx\n");
  EXPECT_FALSE(plain->history_handle.has_value());
  EXPECT_FALSE(none->history_handle.has_value());
}

// The ACIS text as a 3DSOLID, REGION or BODY gives it: every 1 a line ended by a line
// feed, a 3 joined to the line before it (or starting the text), the lines kept up to
// the end-of-data line; the record holds version 1 text whatever the 70 says.
TEST(ShapeEntityReaders, ModelerTextLinesJoinedAndLineEnded) {
  struct Case {
    const char* what;
    Pairs pairs;
    std::string sat;
  };
  const std::vector<Case> cases = {
      {"a 3 joins the line before", {{0, "3DSOLID"}, {70, "2"}, {1, "abc"}, {3, "def"}, {1, "ghi"}}, "abcdef\nghi\n"},
      {"a 3 first starts the text", {{0, "REGION"}, {70, "2"}, {3, "abc"}, {1, "d"}}, "abc\nd\n"},
      {"no line at all", {{0, "BODY"}, {70, "1"}}, ""},
      {"an empty last line is a line", {{0, "3DSOLID"}, {70, "2"}, {1, "abc"}, {1, ""}}, "abc\n\n"},
      {"a 3 after an empty line carries it on", {{0, "3DSOLID"}, {70, "2"}, {1, "abc"}, {1, ""}, {3, "d"}}, "abc\nd\n"},
      {"one empty line alone is no text", {{0, "BODY"}, {70, "2"}, {1, ""}}, ""},
      {"lines after the end of the data go",
       {{0, "3DSOLID"}, {70, "2"}, {1, "a\r"}, {1, "End-of-ACIS-data"}, {1, "zz"}}, "a\n"},
      {"format 1 deciphered", {{0, "3DSOLID"}, {1, "=0;&"}, {3, "=0;&"}}, "bodybody\n"},
  };
  for (const Case& c : cases) {
    CadDocument d = read_pairs_ok(c.pairs);
    ASSERT_EQ(d.entity_count(), 1u) << c.what;
    const Entity& e = d.entity_at(0);
    const ModelerBody* body = e.get_if<Solid3D>() != nullptr  ? static_cast<const ModelerBody*>(e.get_if<Solid3D>())
                              : e.get_if<Region>() != nullptr ? static_cast<const ModelerBody*>(e.get_if<Region>())
                                                              : static_cast<const ModelerBody*>(e.get_if<Body>());
    ASSERT_NE(body, nullptr) << c.what;
    EXPECT_EQ(body->acis_data.sat_data, c.sat) << c.what;
    EXPECT_EQ(body->acis_data.version, AcisDataVersion::Version1) << c.what;
    EXPECT_FALSE(body->acis_data.is_binary) << c.what;
  }
}

// The identifier of a 2 stays on a solid; a region or a body reads it and drops it.
TEST(ShapeEntityReaders, ModelerIdentifierKeptOnASolidOnly) {
  const std::string uid = "{11111111-2222-3333-4444-555555555555}";
  CadDocument d = read_pairs_ok({{0, "3DSOLID"}, {2, "old"}, {2, uid}, {0, "REGION"}, {2, uid}, {0, "BODY"}, {2, uid}});
  ASSERT_EQ(d.entity_count(), 3u);
  ASSERT_NE(d.entity_at(0).get_if<Solid3D>(), nullptr);
  EXPECT_EQ(d.entity_at(0).get_if<Solid3D>()->uid, uid);
  ASSERT_NE(d.entity_at(1).get_if<Region>(), nullptr);
  EXPECT_EQ(d.entity_at(1).get_if<Region>()->uid, "");
  ASSERT_NE(d.entity_at(2).get_if<Body>(), nullptr);
  EXPECT_EQ(d.entity_at(2).get_if<Body>()->uid, "");
}

// The modeler-text cipher on every class of character: white space and UTF-8 kept,
// 64 to 95 mirrored to 159 minus the code, the rest of ASCII (control characters
// included) XOR 95.
TEST(ShapeEntityReaders, ModelerTextCipherByCharacterClass) {
  struct Case {
    std::string text, plain;
  };
  const Case cases[] = {
      {"", ""},         {"\t\n\r ", "\t\n\r "}, {"1", "n"}, {"@", "_"},   {"A", "^"},
      {"^", "A"},       {"a", ">"},             {">", "a"}, {"\x01", "^"}, {"\x7f", " "},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(acis::decode_dxf_sat_text(c.text), c.plain) << c.text;
}

// A light's codes mean its photometric data once a 295 came; the drawing of the
// entity keeps the bytes its count declares.
TEST(ShapeEntityReaders, LightModesDefaultsAndDrawing) {
  CadDocument d = read_pairs_ok({
      {0, "LIGHT"}, {100, "AcDbEntity"}, {92, "4"}, {310, "010203040506"}, {100, "AcDbLight"}, {40, "5.0"},
      {280, "300"}, {63, "1"}, {421, "255"}, {295, "1"}, {40, "7.5"}, {46, "x"}, {300, "a.ies"}, {74, "2"},
      {50, "10.0"}, {54, "40.0"}, {43, "0.5"}, {53, "0.25"}, {290, "1"},
      {0, "LIGHT"}, {300, "b.ies"}, {74, "2"}, {280, "-5"}, {290, "0"}, {63, "1.5"},
      {0, "LIGHT"}, {50, "45.0"}, {51, "60.0"}, {421, "255"}, {63, "1"}, {91, "-1"}, {91, "70000"},
  });
  ASSERT_EQ(d.entity_count(), 3u);
  // Cone angles in degrees become radians, the last colour group wins, a shadow map
  // size out of 16 bits is dropped.
  const auto* cone = d.entity_at(2).get_if<Light>();
  ASSERT_TRUE(cone);
  EXPECT_DOUBLE_EQ(cone->hotspot_angle, 45.0 * std::acos(-1.0) / 180.0);
  EXPECT_DOUBLE_EQ(cone->falloff_angle, 60.0 * std::acos(-1.0) / 180.0);
  EXPECT_EQ(cone->light_color, Color::from_aci(1));
  EXPECT_EQ(cone->shadow_map_size, -1);
  const auto* photometric = d.entity_at(0).get_if<Light>();
  const auto* plain = d.entity_at(1).get_if<Light>();
  ASSERT_TRUE(photometric && plain);
  EXPECT_DOUBLE_EQ(photometric->intensity, 5.0);
  EXPECT_EQ(photometric->shadow_map_softness, 255);
  EXPECT_EQ(photometric->light_color, Color::rgb(0, 0, 255));
  EXPECT_EQ(photometric->common.extras().graphic_data, std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(photometric->status);  // the 290 after the 295 is the web file's
  ASSERT_TRUE(photometric->photometric_mode);
  const LightPhotometricData* data = photometric->photometric_data.get();
  ASSERT_NE(data, nullptr);
  EXPECT_DOUBLE_EQ(data->physical_intensity, 7.5);
  EXPECT_DOUBLE_EQ(data->extended_light_length, 0.0);
  EXPECT_EQ(data->web_file, "a.ies");
  EXPECT_EQ(data->web_file_type, 2);
  EXPECT_TRUE(data->has_web_file);
  EXPECT_DOUBLE_EQ(data->web_angles[0], 10.0);
  EXPECT_DOUBLE_EQ(data->web_angles[4], 40.0);
  EXPECT_EQ(data->web_rotation, (Vector3{0.5, 0.25, 0}));

  EXPECT_EQ(plain->class_version, 1);
  EXPECT_EQ(plain->light_type, 2);
  EXPECT_DOUBLE_EQ(plain->intensity, 1.0);
  EXPECT_FALSE(plain->photometric_mode);
  EXPECT_EQ(plain->photometric_data.get(), nullptr);
  EXPECT_EQ(plain->shadow_map_softness, 0);
  EXPECT_FALSE(plain->status);
  EXPECT_EQ(plain->light_color, Color::by_layer());  // 63 given as a real
}

// An image's definition handles are their texts as they stand, so blanks around the
// digits name nothing; a wipeout trims them first.
TEST(ShapeEntityReaders, ImageHandlesUntrimmedWipeoutHandlesTrimmed) {
  const CadDocument d = read_pairs_ok({{0, "IMAGE"}, {340, " 2F "}, {360, "2E"}, {0, "IMAGE"}, {340, "2F"},
                                       {0, "WIPEOUT"}, {340, " 2F "}, {360, " 2E"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* blanks = d.entity_at(0).get_if<RasterImage>();
  ASSERT_NE(blanks, nullptr);
  EXPECT_FALSE(blanks->definition_handle.has_value());
  EXPECT_EQ(blanks->definition_reactor_handle, std::optional<Handle>(0x2E));
  EXPECT_EQ(d.entity_at(1).get_if<RasterImage>()->definition_handle, std::optional<Handle>(0x2F));
  const auto* w = d.entity_at(2).get_if<Wipeout>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->definition_handle, std::optional<Handle>(0x2F));
  EXPECT_EQ(w->definition_reactor_handle, std::optional<Handle>(0x2E));
}

// IMAGE and WIPEOUT read the same pairs with their own defaults, levels, handles and
// class versions.
TEST(ShapeEntityReaders, ImageAndWipeoutDefaultsLevelsAndClipVertices) {
  const Pairs tail = {{70, "23"}, {90, "3"}, {71, "3"}, {281, "300"}, {282, "-5"}, {283, "150"}, {340, "0"}, {360, "+1b"}};
  Pairs image = {{0, "IMAGE"}, {14, "3.0"}};  // after the default rectangle
  Pairs wipeout = {{0, "WIPEOUT"}, {91, "4"}, {24, "9.0"}, {14, "-0.5"}, {24, "-0.5"}, {14, "639.5"}, {24, "479.5"}};
  image.insert(image.end(), tail.begin(), tail.end());
  wipeout.insert(wipeout.end(), tail.begin(), tail.end());
  const Pairs bare_wipeout = {{0, "WIPEOUT"}, {10, "1.0"}, {30, "2.0"}};
  Pairs all = image;
  all.insert(all.end(), wipeout.begin(), wipeout.end());
  all.insert(all.end(), bare_wipeout.begin(), bare_wipeout.end());
  CadDocument d = read_pairs_ok(all);
  ASSERT_EQ(d.entity_count(), 3u);

  const auto* i = d.entity_at(0).get_if<RasterImage>();
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->flags.bits, 7u);  // 23 & 15
  EXPECT_EQ(i->class_version, 0);  // an image's 90 is not its class version
  EXPECT_EQ(i->clip_boundary.clip_type, ClipType::Rectangular);  // 71 = 3
  EXPECT_EQ(i->brightness, 44);  // the low byte of 300
  EXPECT_EQ(i->contrast, 251);
  EXPECT_EQ(i->fade, 150);
  EXPECT_EQ(i->definition_handle, std::optional<Handle>(0));
  EXPECT_EQ(i->definition_reactor_handle, std::optional<Handle>(0x1B));
  EXPECT_FALSE(i->clipping_enabled);
  EXPECT_EQ(i->u_vector, (Vector3{1, 0, 0}));
  EXPECT_EQ(i->v_vector, (Vector3{0, 1, 0}));
  EXPECT_EQ(i->size, (Vector2{1, 1}));
  EXPECT_EQ(i->clip_boundary.vertices, (std::vector<Vector2>{{-0.5, -0.5}, {0.5, 0.5}, {3.0, 0.0}}));

  const auto* w = d.entity_at(1).get_if<Wipeout>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->flags.bits, 7u);
  EXPECT_EQ(w->class_version, 3);
  EXPECT_EQ(w->clip_type, ClipType::Rectangular);
  EXPECT_EQ(w->brightness, 100);
  EXPECT_EQ(w->contrast, 0);
  EXPECT_EQ(w->fade, 100);
  EXPECT_FALSE(w->definition_handle.has_value());  // 0 names nothing
  EXPECT_EQ(w->definition_reactor_handle, std::optional<Handle>(0x1B));
  // The 91 empties the default rectangle; a 24 before any 14 has no vertex to set.
  EXPECT_EQ(w->clip_boundary_vertices, (std::vector<Vector2>{{-0.5, -0.5}, {639.5, 479.5}}));

  const auto* bare = d.entity_at(2).get_if<Wipeout>();
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->clipping_enabled);
  EXPECT_EQ(bare->flags.bits, 7u);
  EXPECT_EQ(bare->brightness, 50);
  EXPECT_EQ(bare->insertion_point, (Vector3{0, 0, 0}));  // no 20
  EXPECT_EQ(bare->clip_boundary_vertices, (std::vector<Vector2>{{-0.5, -0.5}, {0.5, 0.5}}));
}

// A mesh whose lists are read by the list that is open (counts not trusted), a shape,
// and a line carrying its own drawing in two chunks: read, then written in R2010 and
// R2000 as text and binary and read back the same.
TEST(ShapeEntityReaders, MeshShapeAndEntityDrawingWrittenBack) {
  CadDocument d = read_pairs_ok({
      {0, "MESH"}, {5, "B0"}, {100, "AcDbEntity"}, {92, "1"}, {310, "07"}, {100, "AcDbSubDMesh"}, {71, "2"}, {72, "0"}, {91, "1"},
      {92, "4"}, {10, "0"}, {20, "0"}, {30, "0"}, {10, "1"}, {20, "0"}, {30, "0"}, {10, "1"}, {20, "1"}, {30, "0"},
      {10, "0"}, {20, "1"}, {30, "2"}, {10, "9"}, {20, "9"},  // a vertex without z is not made
      {91, "7"},                                            // inside a list: not the level
      {93, "99"}, {90, "3"}, {90, "0"}, {90, "1"}, {90, "2"}, {90, "3"}, {90, "1"}, {90, "2"}, {90, "3"},
      {10, "5"}, {20, "5"}, {30, "5"},                      // dropped: the face list is open
      {94, "2"}, {90, "0"}, {90, "1"}, {90, "1"}, {90, "2"}, {140, "4"},
      {95, "2"}, {140, "0.0"}, {140, "2.5"}, {140, "7"},
      {0, "SHAPE"}, {5, "B1"}, {100, "AcDbShape"}, {10, "3"}, {20, "4"}, {40, "2.5"}, {2, "BOX"}, {50, "90"},
      {41, "0.5"}, {51, "15"}, {39, "1.5"},
      {0, "LINE"}, {5, "B2"}, {100, "AcDbEntity"}, {92, "5"}, {310, "0102"}, {310, "03fF10"},
      {100, "AcDbLine"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
      // A hatch's drawing size is no boundary path.
      {0, "HATCH"}, {5, "B3"}, {100, "AcDbEntity"}, {92, "2"}, {310, "0405"}, {100, "AcDbHatch"}, {10, "0"},
      {20, "0"}, {30, "0"}, {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "1"}, {92, "2"}, {72, "0"}, {73, "1"},
      {93, "3"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {10, "0"}, {20, "1"}, {97, "0"}, {75, "0"}, {76, "1"},
      {98, "0"},
  });
  ASSERT_EQ(d.entity_count(), 4u);
  ASSERT_NE(d.entity_at(3).get_if<Hatch>(), nullptr);
  EXPECT_EQ(d.entity_at(3).get_if<Hatch>()->paths.size(), 1u);
  EXPECT_EQ(d.entity_at(3).common().extras().graphic_data, (std::vector<std::uint8_t>{4, 5}));
  const auto* m = d.entity_at(0).get_if<Mesh>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->version, 2);
  EXPECT_FALSE(m->blend_crease);
  EXPECT_EQ(m->subdivision_level, 1);
  EXPECT_EQ(m->vertices, (std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}}));
  ASSERT_EQ(m->faces.size(), 2u);
  EXPECT_EQ(m->faces[0].vertices, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(m->faces[1].vertices, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(m->edges.size(), 2u);
  EXPECT_EQ(m->edges[0], (MeshEdge{0, 1, std::nullopt}));
  EXPECT_EQ(m->edges[1], (MeshEdge{1, 2, 2.5}));
  const auto* s = d.entity_at(1).get_if<Shape>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->shape_name, "BOX");
  EXPECT_EQ(s->insertion_point, (Vector3{3, 4, 0}));
  EXPECT_NEAR(s->rotation, M_PI / 2, 1e-12);
  EXPECT_NEAR(s->oblique_angle, M_PI / 12, 1e-12);
  EXPECT_DOUBLE_EQ(s->relative_x_scale, 0.5);
  EXPECT_DOUBLE_EQ(s->thickness, 1.5);
  const std::vector<std::uint8_t> drawing{1, 2, 3, 0xFF, 0x10};
  EXPECT_EQ(d.entity_at(2).common().extras().graphic_data, drawing);

  for (DwgVersion version : {DwgVersion::AC1024, DwgVersion::AC1015}) {
    d.version = version;
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + (version == DwgVersion::AC1024 ? "R2010" : "R2000"));
      const CadDocument back = written_and_read(d, binary);
      for (Handle h : {Handle{0xB0}, Handle{0xB1}, Handle{0xB2}, Handle{0xB3}}) {
        const Entity* mine = d.entity(h);
        const Entity* other = back.entity(h);
        ASSERT_NE(other, nullptr) << h;
        EXPECT_EQ(other->common().extras().graphic_data, mine->common().extras().graphic_data);
        Entity copy = *other;
        copy.common() = mine->common();  // owners are the written document's
        EXPECT_TRUE(copy == *mine) << entity_type_name(*mine);
      }
    }
  }
}

// A proxy entity: its graphics cut to the declared size per chunk, the class data
// split into data and text bits, handles after the data as references (before it the
// owner), the versions from 95; written in R2000 and R2010 and read back the same.
TEST(ShapeEntityReaders, ProxyEntityReadAndWrittenBack) {
  CadDocument d = read_pairs_ok({
      {0, "ACAD_PROXY_ENTITY"}, {5, "C0"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "P"}, {92, "3"}, {310, "AABBCCDD"},
      {100, "AcDbProxyEntity"}, {90, "498"}, {91, "500"}, {92, "4"}, {310, "010203040506"},
      {93, "40"}, {96, "8"}, {310, "1112131415"}, {310, "FF"}, {340, "2A"}, {360, "2B"}, {330, "2C"}, {94, "0"},
      {95, std::to_string(33 * 65536 + 25)}, {70, "1"},
  });
  ASSERT_EQ(d.entity_count(), 1u);
  const Entity& e = d.entity_at(0);
  const auto* x = e.get_if<ExtendedEntity>();
  ASSERT_NE(x, nullptr);
  const auto* p = std::get_if<ProxyEntityData>(&x->data);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(e.common().extras().graphic_data, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(ProxyPayload::to_bytes(p->graphics), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ProxyPayload::to_bytes(p->payload), (std::vector<std::uint8_t>{0x11, 0x12, 0x13, 0x14, 0x15}));
  EXPECT_EQ(ProxyPayload::to_bytes(p->text_payload), (std::vector<std::uint8_t>{0xFF}));
  EXPECT_EQ(p->class_id, 500);
  EXPECT_EQ(p->dwg_version, 25);
  EXPECT_EQ(p->maintenance_version, 33);
  EXPECT_TRUE(p->from_dxf);
  EXPECT_EQ(p->object_ids, (std::vector<ProxyObjectReference>{{0x2A, ProxyReferenceKind::HardPointer},
                                                              {0x2B, ProxyReferenceKind::HardOwnership},
                                                              {0x2C, ProxyReferenceKind::SoftPointer}}));
  EXPECT_EQ(dxf_record_name(e), "ACAD_PROXY_ENTITY");

  for (DwgVersion version : {DwgVersion::AC1024, DwgVersion::AC1015}) {
    d.version = version;
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + (version == DwgVersion::AC1024 ? "R2010" : "R2000"));
      const CadDocument back = written_and_read(d, binary);
      const Entity* other = back.entity(Handle{0xC0});
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->common().extras().graphic_data, e.common().extras().graphic_data);
      Entity copy = *other;
      copy.common() = e.common();
      EXPECT_TRUE(copy == e);
    }
  }
}

// A later proxy group whose value is of another kind gives the fallback (false or 0)
// rather than leaving the earlier value; the versions are then composed from what is left.
TEST(ShapeEntityReaders, ProxyEntityGroupsOfAnotherKindGiveTheirFallback) {
  CadDocument d = read_pairs_ok({
      {0, "ACAD_PROXY_ENTITY"}, {5, "C1"}, {100, "AcDbProxyEntity"}, {70, "1"}, {70, "x"}, {91, "500"}, {91, "x"},
      {71, "27"}, {97, "3"}, {97, "x"},
      {0, "ACAD_PROXY_ENTITY"}, {5, "C2"}, {100, "AcDbProxyEntity"}, {95, std::to_string(33 * 65536 + 25)},
      {95, "7000000000"},
  });
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* first = d.entity_at(0).get_if<ExtendedEntity>();
  const auto* second = d.entity_at(1).get_if<ExtendedEntity>();
  ASSERT_TRUE(first && second);
  const auto* p = std::get_if<ProxyEntityData>(&first->data);
  const auto* q = std::get_if<ProxyEntityData>(&second->data);
  ASSERT_TRUE(p && q);
  EXPECT_FALSE(p->from_dxf);
  EXPECT_EQ(p->class_id, 0);
  EXPECT_EQ(p->dwg_version, 27);
  EXPECT_EQ(p->maintenance_version, 0);
  EXPECT_EQ(p->version, 27);
  EXPECT_EQ(q->version, 0);  // beyond 32 bits
  EXPECT_EQ(q->dwg_version, 0);
  EXPECT_EQ(q->maintenance_version, 0);
}

// A mesh's version is a signed number: a negative one reads as the file gives it and
// is written back the same.
TEST(ShapeEntityReaders, MeshVersionIsSigned) {
  CadDocument d = read_pairs_ok({{0, "MESH"}, {5, "B0"}, {100, "AcDbSubDMesh"}, {71, "-3"}, {72, "1"}, {91, "0"}});
  ASSERT_EQ(d.entity_count(), 1u);
  ASSERT_NE(d.entity_at(0).get_if<Mesh>(), nullptr);
  EXPECT_EQ(d.entity_at(0).get_if<Mesh>()->version, -3);
  CadDocument again = testing::write_and_read(d, DwgVersion::AC1024, false);
  ASSERT_EQ(again.entity_count(), 1u);
  EXPECT_EQ(again.entity_at(0).get_if<Mesh>()->version, -3);
}

}  // namespace
}  // namespace dwgforge::io::dxf
