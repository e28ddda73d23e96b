// The hatch geometry of hatch scale and view context objects: counts, loops and
// edges taken in record order, held to their limits, and whole objects read from
// DXF, written back (text and binary) and read again equal.
#include "io/dxf/reader/hatch_context_reader.h"

#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

// Puts every pair under the one subclass name the reader asks for. The order of pairs sharing a
// code is what decides the result.
HatchContext hatch_of(const Pairs& pairs) {
  DxfRawObject record;
  for (const auto& [code, text] : pairs) record.insert("AcDbHatchObjectContextData", code, text);
  return read_hatch_context_data(record);
}

TEST(DxfHatchContext, CountsLoopsAndEdges) {
  DxfRawObject empty;
  // With no values every count reads as 0, so the result equals a default context.
  EXPECT_EQ(read_hatch_context_data(empty), HatchContext{});

  // The count claims 20000 lines, but values follow for only two of them.
  Pairs lines{{78, "20000"}};
  for (int i = 0; i < 2; ++i) {
    lines.insert(lines.end(), {{53, "45"}, {43, "1"}, {44, "2"}, {45, "3"}, {46, "4"}, {79, "2"}, {49, "0.5"}, {49, "-0.25"}});
  }
  const HatchContext many = hatch_of(lines);
  ASSERT_EQ(many.pattern_lines.size(), 10000u);  // held to the limit
  // 45 degrees times pi/180 is 0.785398, which shows that the angle was converted on reading.
  EXPECT_DOUBLE_EQ(many.pattern_lines[0].angle, 0.7853981633974483);
  EXPECT_EQ(many.pattern_lines[1].dash_lengths, (std::vector<double>{0.5, -0.25}));
  // Both 79 values went to the first two lines, so the third reads a dash count of 0.
  EXPECT_TRUE(many.pattern_lines[2].dash_lengths.empty());

  // The first 90 is the loop count, the later ones the loops' flags.
  const HatchContext loops = hatch_of({
      {40, "2.0"}, {10, "5"}, {20, "6"}, {30, "0"}, {90, "3"},
      {90, "2"}, {290, "0"}, {72, "1"}, {73, "1"}, {93, "2"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "0"},
      {42, "0"},
      {90, "1"}, {290, "0"}, {93, "5"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}, {72, "2"}, {10, "2"},
      {20, "2"}, {40, "1"}, {50, "0"}, {51, "90"}, {73, "1"}, {72, "3"}, {10, "0"}, {20, "0"}, {11, "2"}, {21, "0"},
      {40, "0.5"}, {50, "0"}, {51, "90"}, {73, "0"}, {72, "4"}, {94, "3"}, {73, "1"}, {74, "0"}, {95, "2"}, {96, "1"},
      {40, "0"}, {40, "1"}, {10, "7"}, {20, "8"}, {97, "1"}, {11, "9"}, {21, "9"}, {12, "1"}, {22, "0"}, {13, "0"},
      {23, "1"}, {72, "9"},
      {90, "7"}, {290, "1"},
  });
  // The first 40 is the scale. The later ones are the arc's radius, the ellipse's ratio and the
  // spline's two knots, so a take out of order would shift them all.
  EXPECT_EQ(loops.value_40, 2.0);
  EXPECT_EQ(loops.point_10, (Vector3{5, 6, 0}));
  ASSERT_EQ(loops.paths.size(), 3u);
  // The flags of this loop are 2, so it holds one polyline in place of a list of edges.
  const auto& poly = std::get<PolylineEdge>(loops.paths[0].edges->at(0));
  EXPECT_TRUE(poly.is_closed);
  // The third component of a vertex is its bulge, 0.5 for the first and 0 for the second.
  EXPECT_EQ(poly.vertices, (std::vector<Vector3>{{0, 0, 0.5}, {1, 0, 0}}));
  const std::vector<BoundaryEdge>& edges = *loops.paths[1].edges;
  ASSERT_EQ(edges.size(), 4u);  // the edge of type 9 counts but adds nothing
  // The circular arc ends at 90 degrees, kept as half pi.
  EXPECT_DOUBLE_EQ(std::get<CircularArcEdge>(edges[1]).end_angle, 1.5707963267948966);
  EXPECT_EQ(std::get<EllipticArcEdge>(edges[2]).end_angle, 90.0);  // as stored
  const auto& spline = std::get<SplineEdge>(edges[3]);
  // The spline is marked rational, but the record's only two 42 values were used by the polyline
  // of the first loop.
  EXPECT_EQ(spline.control_points, (std::vector<Vector3>{{7, 8, 0}}));  // a missing weight reads 0
  EXPECT_EQ(spline.fit_points, (std::vector<Vector2>{{9, 9}}));
  EXPECT_EQ(spline.end_tangent, (Vector2{0, 1}));
  // The flags 7 include the polyline bit, yet no polyline is built, because the omission is
  // checked before the flags are.
  EXPECT_TRUE(loops.paths[2].geometry_omitted);
  EXPECT_FALSE(loops.paths[2].edges.has_value());
}

// Counts repeated in every line or path give lists only as long as the values the
// record holds: a small hostile object must not allocate counts times paths entries.
TEST(DxfHatchContext, NestedCountsHeldToTheValuesPresent) {
  // Three lines each claim 10000 dashes while the record holds a single 49.
  Pairs pairs{{78, "3"}};
  for (int i = 0; i < 3; ++i) pairs.insert(pairs.end(), {{53, "0"}, {79, "10000"}});
  pairs.insert(pairs.end(), {{49, "1.5"}, {40, "1.0"}, {10, "0"}, {20, "0"}, {30, "0"}, {90, "4"}});
  // Each of the three polylines claims 100000 vertices, but only two points remain once the origin
  // has taken the first 10 and 20.
  for (int i = 0; i < 3; ++i) pairs.insert(pairs.end(), {{90, "2"}, {290, "0"}, {72, "0"}, {73, "1"}, {93, "100000"}});
  pairs.insert(pairs.end(), {{10, "1"}, {20, "2"}, {10, "3"}, {20, "4"}});
  pairs.insert(pairs.end(), {{90, "1"}, {290, "0"}, {93, "1"}, {72, "4"}, {73, "0"}, {95, "100000"}, {96, "100000"}, {97, "100000"},
                             {40, "0"}, {12, "1"}, {22, "2"}});
  const HatchContext h = hatch_of(pairs);
  ASSERT_EQ(h.pattern_lines.size(), 3u);
  // The first line takes the only dash, so the lines after it get empty lists though their counts
  // are just as large.
  EXPECT_EQ(h.pattern_lines[0].dash_lengths, std::vector<double>{1.5});
  EXPECT_TRUE(h.pattern_lines[1].dash_lengths.empty());
  ASSERT_EQ(h.paths.size(), 4u);
  // The first polyline takes both points. Its 72 is 0, so the bulges are 0, and the other two
  // loops still exist with a polyline that has no vertices.
  EXPECT_EQ(std::get<PolylineEdge>(h.paths[0].edges->at(0)).vertices, (std::vector<Vector3>{{1, 2, 0}, {3, 4, 0}}));
  EXPECT_TRUE(std::get<PolylineEdge>(h.paths[1].edges->at(0)).vertices.empty());
  EXPECT_TRUE(std::get<PolylineEdge>(h.paths[2].edges->at(0)).vertices.empty());
  const auto& spline = std::get<SplineEdge>(h.paths[3].edges->at(0));
  // The record has two values of code 40. The first, 1.0, went to the scale, which leaves one knot
  // for a count of 100000.
  EXPECT_EQ(spline.knots, std::vector<double>{0.0});
  // The points were used up by the first polyline, so none is left for the spline.
  EXPECT_TRUE(spline.control_points.empty());
  EXPECT_TRUE(spline.fit_points.empty());
  EXPECT_EQ(spline.start_tangent, (Vector2{1, 2}));  // a fit count was given, so the tangents follow
}

// Two whole objects, 60 for a scale and 61 for a view. The first has a polyline loop and a loop
// with an arc and a rational spline, and the second has one omitted loop. Codes such as 290, 10
// and 20 recur in the view object under different 100 markers, and the marker keeps their values
// apart.
const Pairs kHatchContexts = {
    {0, "ACDB_HATCHSCALECONTEXTDATA_CLASS"}, {5, "60"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
    {290, "1"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"}, {100, "AcDbHatchObjectContextData"},
    {78, "1"}, {53, "45"}, {43, "0"}, {44, "0"}, {45, "-2.5"}, {46, "2.5"}, {79, "2"}, {49, "1.25"}, {49, "-0.5"},
    {40, "1.0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {90, "2"},
    {90, "7"}, {290, "0"}, {72, "1"}, {73, "1"}, {93, "3"}, {10, "0"}, {20, "0"}, {42, "0.25"}, {10, "4"}, {20, "0"},
    {42, "0"}, {10, "4"}, {20, "3"}, {42, "0"},
    {90, "1"}, {290, "0"}, {93, "2"}, {72, "2"}, {10, "1"}, {20, "1"}, {40, "0.5"}, {50, "30"}, {51, "270"},
    {73, "1"}, {72, "4"}, {94, "3"}, {73, "1"}, {74, "0"}, {95, "4"}, {96, "2"}, {40, "0"}, {40, "0"}, {40, "1"},
    {40, "1"}, {10, "0"}, {20, "0"}, {42, "1"}, {10, "1"}, {20, "1"}, {42, "0.5"}, {97, "0"},
    {0, "ACDB_HATCHVIEWCONTEXTDATA_CLASS"}, {5, "61"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
    {290, "0"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"}, {100, "AcDbHatchObjectContextData"},
    {78, "0"}, {40, "1.0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {90, "1"}, {90, "1"}, {290, "1"},
    {100, "AcDbHatchViewContextData"}, {330, "1F"}, {10, "1"}, {20, "2"}, {30, "3"}, {51, "90"}, {290, "1"},
};

TEST(DxfHatchContext, ReadIntoContextDataAndWrittenBackEqual) {
  const CadDocument d = testing::read_bytes_ok(objects_text(kHatchContexts));
  const auto contexts = testing::objects_of<ContextData>(d);
  ASSERT_EQ(contexts.size(), 2u);
  // Objects are looked up by handle, so the "60" in the pairs is 0x60 here, and the scale "C" is
  // 0xC.
  const ContextData& scale = contexts.at(0x60);
  EXPECT_EQ(scale.kind, ContextDataClass::HatchScale);
  EXPECT_EQ(scale.version, 4);
  EXPECT_EQ(scale.scale_handle, 0xCu);
  const auto& hatch = std::get<HatchContext>(scale.part);
  ASSERT_EQ(hatch.paths.size(), 2u);
  EXPECT_EQ(std::get<PolylineEdge>(hatch.paths[0].edges->at(0)).vertices.size(), 3u);
  // The second edge of the second loop is the spline, and z holds the weight of its second control
  // point.
  EXPECT_EQ(std::get<SplineEdge>(hatch.paths[1].edges->at(1)).control_points[1].z, 0.5);
  // A view context wraps the hatch geometry together with its own view fields, whereas a scale
  // context holds the geometry directly.
  const auto& view = std::get<HatchViewContext>(contexts.at(0x61).part);
  EXPECT_EQ(view.view_handle, 0x1Fu);
  EXPECT_EQ(view.view_point, (Vector3{1, 2, 3}));
  // The view's 51 is given as 90 degrees and kept in radians.
  EXPECT_DOUBLE_EQ(view.view_angle, 1.5707963267948966);
  EXPECT_TRUE(view.view_flag);
  EXPECT_TRUE(view.hatch.paths.at(0).geometry_omitted);
  // The document also maps each context object's handle to that of its scale, and reading must
  // fill this map as well as the object.
  EXPECT_EQ(d.context_data_scales.at(0x60), 0xCu);
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      // The collections are compared whole, so both handles and all their contents must survive
      // each of the four trips, two versions in text and binary.
      EXPECT_TRUE(testing::objects_of<ContextData>(testing::write_and_read(d, version, binary)) == contexts);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
