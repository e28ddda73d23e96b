/*
 * Builds DXF entity records as lists of code and value pairs, reads each list into a document and
 * compares the resulting hatches, leaders, multilines, multileaders and tables with the expected
 * values. The pairs are deliberately awkward: counts that disagree with the data, values out of
 * range, coordinates left out, and codes whose meaning depends on where they stand. Several tests
 * end by handing the document to a write-back check, which takes it by move, so the pointers and
 * references into it must be used before that call. Small helpers wrap a table body in its entity
 * header, generate numbered cells and fetch the single table of a document.
 */
#include "io/dxf/reader/annotation_readers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "entities/entity.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// The argument holds entity records alone, each opened by its code 0 pair; the tests below give no
// section or header pairs.
CadDocument read_ok(const Pairs& entities) { return testing::read_pairs_ok(entities); }

// The first hatch has one path for each group of edge kinds: a polyline, then a line with an arc,
// then an ellipse with a spline. The second has a handle count that is too high followed by a
// gradient, and the LINE after it shows where the hatch reader stopped.
TEST(AnnotationReaders, HatchPathsEdgesPatternSeedsAndGradient) {
  // Code 10 changes meaning along the record: elevation point before the first 92, polyline vertex
  // or edge point inside a path, and seed point after 98. Code 72 does too: in the path flagged 2
  // it belongs to the polyline and opens no edge, while in the other two it starts one.
  CadDocument d = read_ok({
      {0, "HATCH"}, {8, "Fill"}, {10, "0.0"}, {20, "0.0"}, {30, "5.0"}, {2, "ANSI31"}, {70, "0"}, {71, "1"},
      {91, "3"},
      {92, "2"}, {72, "1"}, {73, "1"}, {93, "3"}, {10, "0.0"}, {20, "0.0"}, {42, "0.5"}, {10, "1.0"}, {20, "0.0"},
      {42, "0.0"}, {10, "1.0"}, {20, "1.0"}, {42, "0.0"}, {97, "1"}, {330, "2A"},
      {92, "1"}, {93, "2"}, {72, "1"}, {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "0.0"}, {72, "2"},
      {10, "0.0"}, {20, "0.0"}, {40, "1.0"}, {50, "0.0"}, {51, "90.0"}, {73, "1"}, {97, "0"},
      {92, "16"}, {93, "2"}, {72, "3"}, {10, "2.0"}, {20, "2.0"}, {11, "1.0"}, {21, "0.0"}, {50, "0.0"}, {73, "0"},
      {72, "4"}, {94, "3"}, {73, "0"}, {74, "0"}, {95, "8"}, {96, "4"}, {40, "0"}, {40, "0"}, {40, "0"},
      {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},
      {10, "2"}, {20, "0"}, {10, "3"}, {20, "1"}, {97, "0"},
      {75, "7"}, {76, "5"}, {52, "45.0"}, {41, "2.0"}, {77, "0"}, {78, "1"}, {53, "45.0"}, {43, "0.0"},
      {44, "0.0"}, {45, "-0.1"}, {46, "0.1"}, {79, "2"}, {49, "0.1"}, {49, "-0.05"},
      {98, "2"}, {10, "1.0"}, {20, "2.0"}, {10, "3.0"},
      {0, "HATCH"}, {70, "1"}, {91, "1"}, {92, "1"}, {93, "1"}, {72, "1"}, {10, "1.0"}, {20, "2.0"},
      {97, "3"}, {330, "2B"},                                // fewer handles than the count
      {450, "1"}, {451, "0"}, {452, "0"}, {453, "2"}, {460, "0"}, {461, "0"}, {462, "1"}, {463, "0"}, {63, "5"},
      {421, "255"}, {463, "1"}, {63, "2"}, {470, "LINEAR"},
      {0, "LINE"}, {8, "After"},
  });
  ASSERT_EQ(d.entity_count(), 3u);
  const Hatch& h = *d.entity_at(0).get_if<Hatch>();
  EXPECT_EQ(h.common.layer, "Fill");
  // The elevation is the 30 of the point that stands before the first path; the 10 and 20 beside
  // it are both 0.
  EXPECT_DOUBLE_EQ(h.elevation, 5.0);
  EXPECT_EQ(h.pattern.name, "ANSI31");
  EXPECT_FALSE(h.is_solid);
  EXPECT_TRUE(h.is_associative);
  // The 75 of 7 and the 76 of 5 below it name no known style or pattern type, so the fields hold
  // Normal and Predefined instead of a cast of the raw number.
  EXPECT_EQ(h.style, HatchStyle::Normal);
  EXPECT_EQ(h.pattern_type, HatchPatternType::Predefined);
  // Angles are given in degrees and held in radians: the 52 of 45 becomes pi/4, as the arc's 51 of
  // 90 becomes pi/2 further down.
  EXPECT_DOUBLE_EQ(h.pattern_angle, M_PI / 4);
  ASSERT_EQ(h.paths.size(), 3u);
  const auto& poly = std::get<PolylineEdge>(h.paths[0].edges.at(0));
  EXPECT_TRUE(poly.is_closed);
  // The third component of a polyline vertex is its bulge from code 42, not a height, so the first
  // vertex (0, 0) with a 42 of 0.5 reads as {0, 0, 0.5}.
  EXPECT_EQ(poly.vertices, (std::vector<Vector3>{{0, 0, 0.5}, {1, 0, 0}, {1, 1, 0}}));
  EXPECT_EQ(h.paths[0].boundary_handles, (std::vector<Handle>{0x2A}));
  ASSERT_EQ(h.paths[1].edges.size(), 2u);
  EXPECT_EQ(std::get<LineEdge>(h.paths[1].edges[0]), (LineEdge{{0, 0}, {1, 0}}));
  const auto& arc = std::get<CircularArcEdge>(h.paths[1].edges[1]);
  EXPECT_DOUBLE_EQ(arc.end_angle, M_PI / 2);
  const auto& ellipse = std::get<EllipticArcEdge>(h.paths[2].edges.at(0));
  // This ellipse has neither a 40 nor a 51, so ratio 1 and a full turn of 2 pi are the values it
  // keeps when those pairs are absent. Its 73 of 0 is given and makes it clockwise.
  EXPECT_DOUBLE_EQ(ellipse.minor_axis_ratio, 1.0);
  EXPECT_DOUBLE_EQ(ellipse.end_angle, 6.283185307179586);
  EXPECT_FALSE(ellipse.counter_clockwise);
  const auto& spline = std::get<SplineEdge>(h.paths[2].edges.at(1));
  // The knots come from repeated 40 pairs, a code that is the radius inside an arc edge; the edge
  // opened last decides where a 40 goes.
  EXPECT_EQ(spline.knots.size(), 8u);
  ASSERT_EQ(spline.control_points.size(), 4u);
  EXPECT_EQ(spline.control_points[3], (Vector3{3, 1, 1}));  // weight 1 when not given
  ASSERT_EQ(h.pattern.lines.size(), 1u);
  // Codes 45 and 46 are stored as they stand, although the line has an angle of 45 degrees: the
  // offset is not rotated on reading.
  EXPECT_EQ(h.pattern.lines[0].offset, (Vector2{-0.1, 0.1}));
  EXPECT_EQ(h.pattern.lines[0].dash_lengths, (std::vector<double>{0.1, -0.05}));
  // A 10 alone is enough to open a seed point. The second seed has no 20, so its y stays 0 and the
  // point is still kept, giving {3, 0}.
  EXPECT_EQ(h.seed_points, (std::vector<Vector2>{{1, 2}, {3, 0}}));
  // A handle count beyond the handles given stops at the next other pair: the
  // gradient and the next entity are read as such.
  const Hatch& g = *d.entity_at(1).get_if<Hatch>();
  EXPECT_EQ(g.paths.at(0).boundary_handles, (std::vector<Handle>{0x2B}));
  EXPECT_TRUE(g.gradient_color.enabled);
  // Each 463 starts a new gradient colour, and the 63 and 421 after it fill that one.
  ASSERT_EQ(g.gradient_color.colors.size(), 2u);
  // This stop has both a 63 of 5 and a 421 of 255, and the true colour wins: 255 is 0x0000FF, so
  // red 0, green 0, blue 255. The second stop has a 63 alone and stays an indexed colour.
  EXPECT_EQ(g.gradient_color.colors[0].color, Color::rgb(0, 0, 255));
  EXPECT_EQ(g.gradient_color.colors[1].color, Color::from_aci(2));
  EXPECT_EQ(g.gradient_color.name, "LINEAR");
  EXPECT_EQ(d.entity_at(2).common().layer, "After");
  testing::expect_entities_written_back<Hatch>(std::move(d));
}

TEST(AnnotationReaders, LeaderVerticesAndFlags) {
  // The first 10 is followed by a 30 but no 20, so it yields no vertex. The second has no 30 and
  // gets z 0; the third is complete. Three 10 pairs therefore give two vertices.
  CadDocument d = read_ok({{0, "LEADER"}, {3, "Notes"}, {10, "0.0"}, {30, "3.0"}, {10, "0.0"}, {20, "0.0"},
                           {10, "5.0"}, {20, "5.0"}, {30, "1.0"}, {73, "7"}, {72, "2"}, {340, "1F"},
                           {211, "0.0"}, {221, "1.0"}, {77, "3"},
                           {0, "LEADER"}});
  const Leader& l = *d.entity_at(0).get_if<Leader>();
  EXPECT_EQ(l.dimension_style, "Notes");
  EXPECT_EQ(l.vertices, (std::vector<Vector3>{{0, 0, 0}, {5, 5, 1}}));
  EXPECT_EQ(l.origin, (Vector3{0, 0, 0}));
  // The 73 of 7 and the 72 of 2 lie outside their enumerations, and the reader answers with
  // NoAnnotation and StraightLine.
  EXPECT_EQ(l.creation_type, LeaderCreationType::NoAnnotation);
  EXPECT_EQ(l.path_type, LeaderPathType::StraightLine);
  EXPECT_EQ(l.annotation_handle, Handle{0x1F});
  // The 231 is left out, so z is 0 while the given 211 and 221 replace the x and y of the
  // direction.
  EXPECT_EQ(l.horizontal_direction, (Vector3{0, 1, 0}));
  EXPECT_EQ(l.override_color, Color::from_aci(3));
  // A record of nothing but its code 0 pair shows the values a leader starts from; reading it must
  // not invent a vertex.
  const Leader& bare = *d.entity_at(1).get_if<Leader>();
  EXPECT_TRUE(bare.arrow_enabled);
  EXPECT_DOUBLE_EQ(bare.text_height, 2.5);
  EXPECT_TRUE(bare.vertices.empty());
  testing::expect_entities_written_back<Leader>(std::move(d));
}

// A leader's colour is the pair read last of 62 and 420; a 340 that is no hexadecimal
// number leaves the annotation handle as it was.
TEST(AnnotationReaders, LeaderColourOrderAndHandleText) {
  // 16711935 is 0xFF00FF, hence red 255, green 0, blue 255. Handles are hexadecimal text: 1A2F is
  // 4096 + 2560 + 32 + 15 = 6703. The two records hold the same colour pairs in opposite order, so
  // a reader that preferred one code over the other would fail on one of them.
  CadDocument d = read_ok({{0, "LEADER"}, {62, "1"}, {420, "16711935"}, {340, "ZZ"},
                           {0, "LEADER"}, {420, "16711935"}, {62, "1"}, {340, "1A2F"}});
  EXPECT_EQ(d.entity_at(0).get_if<Leader>()->common.color, Color::rgb(255, 0, 255));
  EXPECT_EQ(d.entity_at(0).get_if<Leader>()->annotation_handle, Handle{0});
  EXPECT_EQ(d.entity_at(1).get_if<Leader>()->common.color, Color::from_aci(1));
  EXPECT_EQ(d.entity_at(1).get_if<Leader>()->annotation_handle, Handle{6703});
}

TEST(AnnotationReaders, MLineSegmentsFollowTheCodeOrder) {
  // An 11 opens a vertex, a 74 opens a segment in it, and the 41 values that follow are line
  // parameters until a 75 switches the segment to its fill parameters. The numbers in the 74 and
  // 75 pairs are counts and do not delimit anything here.
  CadDocument d = read_ok({{0, "MLINE"}, {2, "DOUBLE"}, {340, "2C"}, {70, "5"}, {71, "19"}, {73, "2"},
                           {10, "1.0"}, {20, "1.0"},
                           {11, "0.0"}, {21, "0.0"}, {41, "9.0"},  // before any 74: dropped
                           {74, "2"}, {41, "1.0"}, {41, "2.0"}, {75, "0"}, {74, "1"}, {41, "3.0"}, {75, "1"},
                           {42, "4.0"},
                           {11, "5.0"}, {31, "1.0"}, {12, "0.0"}, {22, "1.0"}, {74, "1"}, {41, "6.0"},
                           {75, "1"}, {41, "7.0"},
                           {0, "MLINE"},
                           {0, "MLINE"}, {340, "0"}});
  const MLine& m = *d.entity_at(0).get_if<MLine>();
  EXPECT_EQ(m.style_name, "DOUBLE");
  EXPECT_EQ(m.style_handle, std::optional<Handle>(0x2C));
  // The 70 of 5 is out of range and reads as Zero.
  EXPECT_EQ(m.justification, MLineJustification::Zero);
  // The 71 of 19 is 16 + 2 + 1; the 16 is not kept, which leaves 3.
  EXPECT_EQ(m.flags.bits, 3);
  EXPECT_EQ(m.start_point, (Vector3{1, 1, 0}));
  ASSERT_EQ(m.vertices.size(), 2u);
  // The first vertex has no 12 or 13 group, so direction and miter are the defaults, the x and y
  // unit vectors.
  EXPECT_EQ(m.vertices[0].direction, (Vector3{1, 0, 0}));
  EXPECT_EQ(m.vertices[0].miter, (Vector3{0, 1, 0}));
  // In the first segment the 75 of 0 is followed by no value, so its fill list is empty. The
  // second takes 3 as its line parameter and the 42 of 4 as its fill parameter.
  EXPECT_EQ(m.vertices[0].segments,
            (std::vector<MLineSegment>{{{1.0, 2.0}, {}}, {{3.0}, {4.0}}}));
  EXPECT_EQ(m.vertices[1].position, (Vector3{}));  // 11 and 31 without 21
  EXPECT_EQ(m.vertices[1].direction, (Vector3{0, 1, 0}));
  // The 41 of 7 comes after the 75, so it counts as a fill parameter just as a 42 would: position
  // decides, not the code.
  EXPECT_EQ(m.vertices[1].segments, (std::vector<MLineSegment>{{{6.0}, {7.0}}}));
  const MLine& bare = *d.entity_at(1).get_if<MLine>();
  EXPECT_EQ(bare.style_name, "Standard");
  EXPECT_FALSE(bare.style_handle.has_value());
  // A style handle of 0 is the handle 0, not none.
  EXPECT_EQ(d.entity_at(2).get_if<MLine>()->style_handle, std::optional<Handle>(0));
  // Written, the bit that says a multiline has vertices follows its vertices, and a
  // multiline without a style handle names the handle 0.
  d.entity_mut_at(1)->get_if<MLine>()->flags.bits &= ~1u;
  d.entity_mut_at(1)->get_if<MLine>()->style_handle = kNoHandle;
  // This multiline already holds the handle 0 from its 340 pair, so the flag is all that has to be
  // adjusted before the comparison.
  d.entity_mut_at(2)->get_if<MLine>()->flags.bits &= ~1u;
  testing::expect_entities_written_back<MLine>(std::move(d));
}

// The drawing under the common marker of a multileader or a table keeps the bytes its
// size declares (92 or 160); bytes without a size are dropped, and a size alone makes
// no drawing.
TEST(AnnotationReaders, MultiLeaderAndTableDrawingsFollowTheirDeclaredSize) {
  // The two empty outcomes differ: an empty vector means the entity has a drawing with no bytes in
  // it, while nullopt means it has no drawing at all.
  struct Case {
    const char* what;
    Pairs drawing;
    std::optional<std::vector<std::uint8_t>> expected;
  };
  // The kept length is the smaller of declared size and bytes given: 3 of four bytes in the first
  // case, both bytes under a size of 9 in the second. Without a size the 310 still creates the
  // drawing but contributes no bytes.
  const std::vector<Case> cases = {
      {"size by 160", {{160, "3"}, {310, "0A0B0C0D"}}, std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C}},
      {"a size beyond the bytes", {{92, "9"}, {310, "0A0B"}}, std::vector<std::uint8_t>{0x0A, 0x0B}},
      {"no size", {{310, "0A0B"}}, std::vector<std::uint8_t>{}},
      {"a size of 0 alone", {{92, "0"}}, std::nullopt},
  };
  // Both bodies begin with the entity's own subclass marker. The table body has a 92 as well, its
  // column count, which must not be taken for a drawing size.
  const std::pair<const char*, Pairs> kinds[] = {
      {"MULTILEADER", {{100, "AcDbMLeader"}}},
      {"ACAD_TABLE", {{100, "AcDbTable"}, {91, "1"}, {92, "1"}, {171, "1"}, {1, "a"}}},
  };
  for (const auto& [kind, body] : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.what);
      // The drawing pairs have to sit between the common marker and the entity's own one; past the
      // second marker, a 92 is the text colour of a multileader or the column count of a table.
      Pairs pairs = {{0, kind}, {100, "AcDbEntity"}};
      pairs.insert(pairs.end(), c.drawing.begin(), c.drawing.end());
      pairs.insert(pairs.end(), body.begin(), body.end());
      CadDocument d = read_ok(pairs);
      ASSERT_EQ(d.entity_count(), 1u);
      EXPECT_EQ(d.entity_at(0).common().extras().graphic_data, c.expected);
    }
  }
}

// A multileader: colour words, block attributes opened by 330 after the subclass
// marker (a 44 inside one is its width), arrowhead overrides, the drawing under the
// common marker, and the context block with a leader, its line and their breaks.
TEST(AnnotationReaders, MultiLeaderAttributesColoursAndContext) {
  // Many codes here depend on the block they stand in. A 304 is the text in the context but opens
  // a line within a leader root; a 302 opens a root in the context but is an attribute's text
  // after it; a 40 is the scale in the context, the landing distance in a root and the arrowhead
  // size in a line. A pair read at the wrong level lands in another field.
  CadDocument d = read_ok({
      {0, "MULTILEADER"}, {5, "D0"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "Notes"}, {92, "2"}, {310, "0A0B0C"},
      {100, "AcDbMLeader"}, {270, "2"},
      {300, "CONTEXT_DATA{"}, {40, "2.0"}, {10, "48.0"}, {20, "20.0"}, {30, "0.0"}, {41, "4.0"}, {140, "4.0"},
      {145, "2.0"}, {174, "1"}, {175, "1"}, {176, "0"}, {177, "0"}, {290, "1"}, {304, "Basic Multileader"},
      {11, "0"}, {21, "0"}, {31, "1"}, {340, "11"}, {12, "50.0"}, {22, "22.5"}, {32, "0"}, {13, "1"}, {23, "0"},
      {33, "0"}, {42, "0"}, {43, "0"}, {44, "0"}, {45, "1.0"}, {170, "1"}, {90, "-1073741824"}, {171, "1"},
      {172, "5"}, {91, "-1056964608"}, {141, "1.5"}, {92, "0"}, {291, "0"}, {292, "0"}, {173, "0"}, {293, "0"},
      {142, "0"}, {143, "0"}, {294, "0"}, {295, "1"}, {296, "0"}, {110, "25.0"}, {120, "5.0"}, {130, "0"},
      {111, "1"}, {121, "0"}, {131, "0"}, {112, "0"}, {122, "1"}, {132, "0"}, {297, "0"},
      {302, "LEADER{"}, {290, "1"}, {291, "1"}, {10, "40.0"}, {20, "20.0"}, {30, "0"}, {11, "1"}, {21, "0"},
      {31, "0"}, {12, "41"}, {22, "20"}, {32, "0"}, {13, "42"}, {23, "20"}, {33, "0"}, {90, "0"}, {40, "8.0"},
      {304, "LEADER_LINE{"}, {10, "30"}, {20, "35"}, {30, "0"}, {10, "10"}, {20, "20"}, {30, "0"}, {90, "0"},
      {11, "12"}, {21, "21"}, {31, "0"}, {12, "14"}, {22, "22"}, {32, "0"}, {91, "0"}, {170, "2"},
      {92, "-1023410171"}, {171, "-2"}, {40, "3.0"}, {93, "4"}, {305, "}"}, {271, "1"}, {303, "}"},
      {272, "9"}, {273, "9"}, {301, "}"},
      {340, "12E"}, {90, "279808"}, {170, "1"}, {91, "256"}, {341, "14"}, {171, "-2"}, {290, "1"}, {291, "0"},
      {41, "8.0"}, {342, "0"}, {42, "4.0"}, {172, "1"}, {343, "11"}, {173, "12"}, {95, "65546"}, {174, "0"},
      {175, "2"}, {92, "-1023410172"}, {292, "1"}, {93, "16711680"}, {10, "2.0"}, {20, "3.0"}, {43, "0.5"},
      {176, "1"}, {293, "0"}, {94, "0"}, {345, "0"}, {94, "2"}, {345, "1A"},
      {330, "2A"}, {177, "1"}, {44, "5.5"}, {302, "A-1"}, {330, "0"}, {330, "2B"}, {302, "B"}, {44, "2.5"},
      {294, "0"}, {178, "0"}, {179, "3"}, {45, "1.0"}, {271, "0"}, {272, "9"}, {273, "9"}, {295, "1"},
  });
  ASSERT_EQ(d.entity_count(), 1u);
  const auto* m = d.entity_at(0).get_if<MultiLeader>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->common.layer, "Notes");
  EXPECT_EQ(m->common.extras().graphic_data, (std::vector<std::uint8_t>{0x0A, 0x0B}));  // cut to the size declared
  EXPECT_EQ(m->style_handle, Handle{0x12E});
  // The plain number 256 means by layer, even though other plain numbers are read as a true
  // colour.
  EXPECT_EQ(m->line_color, Color::by_layer());
  // The signed value -1023410172 is taken as unsigned 32 bits; the high byte C3 selects an indexed
  // colour and the low byte 4 is the index.
  EXPECT_EQ(m->text_color, Color::from_index(4));             // 0xC3000004
  // 16711680 is 0xFF0000, so red alone is set.
  EXPECT_EQ(m->block_content_color, Color::rgb(255, 0, 0));   // a plain number: its low 24 bits
  // For this field a handle of 0 means none, unlike the style handle of a multiline, where 0 is
  // kept as a handle.
  EXPECT_FALSE(m->arrowhead_handle.has_value());              // 342 of 0
  EXPECT_EQ(m->content_type, MultiLeaderContentType::Block);
  EXPECT_EQ(m->text_left_attachment, TextAttachment::MiddleOfText);  // 12 is out of range
  // 65546 - 65536 = 10, the value of CenterOfTextOverline; comparing the whole number with the
  // range would have rejected it.
  EXPECT_EQ(m->text_right_attachment, TextAttachment::CenterOfTextOverline);  // low 16 bits of 65546
  EXPECT_TRUE(m->text_frame);
  EXPECT_FALSE(m->enable_dogleg);
  // The 10 and 20 are given without a 30, and the missing component reads as 0, not as a scale of
  // 1.
  EXPECT_EQ(m->block_scale, (Vector3{2, 3, 0}));
  // The 302 with the text closes an attribute. The first 44 comes before that and is a width of
  // 5.5; the last comes after the 302 of "B", so it belongs to the entity.
  EXPECT_DOUBLE_EQ(m->text_height, 2.5);  // the 44 after the last attribute closed
  EXPECT_TRUE(m->extend_leader_to_text);
  EXPECT_EQ(m->text_attachment_point, TextAttachmentPoint::Right);
  // Each 94 and 345 pair makes one override, and the first is kept even though both of its values
  // are 0.
  ASSERT_EQ(m->arrowhead_overrides.size(), 2u);
  EXPECT_TRUE(m->arrowhead_overrides[0].is_default);
  EXPECT_FALSE(m->arrowhead_overrides[0].arrowhead_handle.has_value());
  EXPECT_EQ(m->arrowhead_overrides[1].arrowhead_handle, Handle{0x1A});
  // Three 330 pairs after the subclass marker give three attributes. The middle one has no 302, so
  // the next 330 ends it and it stays in the list with empty text; dropping it would shift the
  // ones behind it.
  ASSERT_EQ(m->block_attributes.size(), 3u);
  EXPECT_EQ(m->block_attributes[0].attribute_definition_handle, Handle{0x2A});
  EXPECT_EQ(m->block_attributes[0].index, 1);
  EXPECT_DOUBLE_EQ(m->block_attributes[0].width, 5.5);
  EXPECT_EQ(m->block_attributes[0].text, "A-1");
  EXPECT_FALSE(m->block_attributes[1].attribute_definition_handle.has_value());  // 330 of 0, closed by the next
  EXPECT_EQ(m->block_attributes[1].text, "");
  EXPECT_EQ(m->block_attributes[2].text, "B");
  const MultiLeaderAnnotContext& c = m->context;
  EXPECT_DOUBLE_EQ(c.scale_factor, 2.0);
  EXPECT_EQ(c.content_base_point, (Vector3{48, 20, 0}));
  EXPECT_TRUE(c.has_text_contents);
  EXPECT_EQ(c.text_string, "Basic Multileader");
  EXPECT_EQ(c.text_style_handle, Handle{0x11});
  EXPECT_EQ(c.text_location, (Vector3{50, 22.5, 0}));
  // The high byte alone decides for these two colours: -1073741824 is 0xC0000000, by layer, and
  // -1056964608 is 0xC1000000, by block.
  EXPECT_EQ(c.text_color, Color::by_layer());
  EXPECT_EQ(c.background_fill_color, Color::by_block());
  EXPECT_EQ(c.text_flow_direction, TextFlowDirection::ByStyle);
  EXPECT_EQ(c.base_point, (Vector3{25, 5, 0}));
  EXPECT_EQ(c.base_vertical, (Vector3{0, 1, 0}));
  ASSERT_EQ(c.leader_roots.size(), 1u);
  const LeaderRoot& root = c.leader_roots[0];
  EXPECT_EQ(root.connection_point, (Vector3{40, 20, 0}));
  EXPECT_EQ(root.direction, (Vector3{1, 0, 0}));
  // The root's own 40 of 8 must survive the 40 of 3 inside its line, which is read before the root
  // closes.
  EXPECT_DOUBLE_EQ(root.landing_distance, 8.0);
  EXPECT_EQ(root.text_attachment_direction, TextAttachmentDirection::Vertical);
  // In a root a break starts at code 12 and ends at 13; in a line it starts at 11 and ends at 12.
  // The same 12 is thus a start in one block and an end in the other, and each break is stored as
  // one pair of points.
  ASSERT_EQ(root.break_points.size(), 1u);
  EXPECT_EQ(root.break_points[0], (StartEndPointPair{{41, 20, 0}, {42, 20, 0}}));
  ASSERT_EQ(root.lines.size(), 1u);
  const LeaderLine& line = root.lines[0];
  // Each 10 inside the line starts another point, so the two groups give two points in file order.
  EXPECT_EQ(line.points, (std::vector<Vector3>{{30, 35, 0}, {10, 20, 0}}));
  ASSERT_EQ(line.break_points.size(), 1u);
  EXPECT_EQ(line.break_points[0], (StartEndPointPair{{12, 21, 0}, {14, 22, 0}}));
  EXPECT_EQ(line.path_type, MultiLeaderPathType::Spline);
  EXPECT_EQ(line.line_color, Color::from_index(5));
  EXPECT_DOUBLE_EQ(line.arrowhead_size, 3.0);
  EXPECT_EQ(line.override_flags.bits, 4u);
  // The entity's own text height is read where a file gives it but written by no one:
  // back from a write it is the default.
  d.entity_mut_at(0)->get_if<MultiLeader>()->text_height = 0.18;
  testing::expect_entities_written_back<MultiLeader>(std::move(d));
}

// A multileader's application groups end only at their "}": reactors of two groups add
// up, a dictionary group naming nothing keeps the dictionary an earlier one gave, and the
// pairs of any other group (a 102 or a code 0 among them) are dropped with it.
TEST(AnnotationReaders, MultiLeaderApplicationGroupsEndAtTheirBrace) {
  // The colour has a default so that a case names it just where a group is followed by a colour
  // pair that must take effect.
  struct Case {
    const char* what;
    Pairs groups;
    std::vector<Handle> reactors;
    std::optional<Handle> dictionary;
    Color color = Color::by_layer();
  };
  // The second group of the first case has spaces around its marker and still counts, and its "zz"
  // is skipped as no handle. In the second case the inner 102 does not switch groups: the 330 of 6
  // is another reactor and the 360 is ignored. In the last, the reader skips up to the brace, so
  // the 62 of 1 and the reactor 5 are lost and the 62 of 3 gives the colour.
  const std::vector<Case> cases = {
      {"two reactor groups",
       {{102, "{ACAD_REACTORS"}, {330, "5"}, {102, "}"}, {102, " {ACAD_REACTORS "}, {330, "zz"}, {330, "7"}, {102, "}"}},
       {5, 7}, std::nullopt},
      {"a 102 inside a reactor group",
       {{102, "{ACAD_REACTORS"}, {330, "5"}, {102, "{ACAD_XDICTIONARY"}, {330, "6"}, {360, "9"}, {102, "}"}},
       {5, 6}, std::nullopt},
      {"a dictionary group naming nothing",
       {{102, "{ACAD_XDICTIONARY"}, {360, "9"}, {102, "}"}, {102, "{ACAD_XDICTIONARY"}, {102, "}"}},
       {}, Handle{9}},
      {"another group",
       {{102, "{APP"}, {62, "1"}, {0, "LINE"}, {102, "{ACAD_REACTORS"}, {330, "5"}, {102, "}"}, {62, "3"}},
       {}, std::nullopt, Color::from_index(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs pairs = {{0, "MULTILEADER"}, {5, "D0"}};
    pairs.insert(pairs.end(), c.groups.begin(), c.groups.end());
    // The common codes and a LINE follow the groups, so a group that ended too late would swallow
    // the layer or the next entity.
    pairs.insert(pairs.end(), {{100, "AcDbEntity"}, {8, "Notes"}, {100, "AcDbMLeader"}, {0, "LINE"}, {8, "L"}});
    CadDocument d = read_ok(pairs);
    // Two entities, not three: the code 0 LINE inside the application group must not start a
    // record.
    ASSERT_EQ(d.entity_count(), 2u);
    const auto* m = d.entity_at(0).get_if<MultiLeader>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->common.reactors, c.reactors);
    EXPECT_EQ(m->common.xdictionary_handle, c.dictionary);
    EXPECT_EQ(m->common.layer, "Notes");
    EXPECT_EQ(m->common.color, c.color);
    EXPECT_EQ(d.entity_at(1).common().layer, "L");
  }
}

// The smaller rules of a multileader: both names give one record, only a 300 of
// "CONTEXT_DATA" opens the context block, a 330 opens an attribute only after the
// multileader's own marker, colour words by their high byte, attachments kept in range.
TEST(AnnotationReaders, MultiLeaderNamesContextOpeningColourWordsAndAttachments) {
  // The 173 of -1 and the 273 of 12 fall on either side of the allowed attachments and read as
  // MiddleOfText, while the 272 of 10 is still inside them.
  const Pairs body = {{100, "AcDbEntity"}, {330, "2C"}, {100, "AcDbMLeader"}, {300, "CONTEXT_DATA{"}, {40, "2.0"},
                      {301, "}"}, {92, "-1023410176"}, {91, "256"}, {93, "16711680"}, {173, "-1"}, {272, "10"},
                      {273, "12"}};
  CadDocument both;
  // MULTILEADER has to come first, because the pass for the other name compares its entity with
  // the one stored by this pass.
  for (const char* name : {"MULTILEADER", "MLEADER"}) {
    Pairs pairs = {{0, name}};
    pairs.insert(pairs.end(), body.begin(), body.end());
    CadDocument d = read_ok(pairs);
    ASSERT_EQ(d.entity_count(), 1u) << name;
    const auto* m = d.entity_at(0).get_if<MultiLeader>();
    ASSERT_NE(m, nullptr) << name;
    EXPECT_DOUBLE_EQ(m->context.scale_factor, 2.0);
    EXPECT_TRUE(m->block_attributes.empty());  // the 330 under "AcDbEntity" is a common code
    // The word -1023410176 is 0xC3000000: an indexed colour whose index is 0, which is the same as
    // by block.
    EXPECT_EQ(m->text_color, Color::by_block());  // 0xC3 with a low byte of 0
    EXPECT_EQ(m->line_color, Color::by_layer());
    EXPECT_EQ(m->block_content_color, Color::rgb(255, 0, 0));
    EXPECT_EQ(m->text_left_attachment, TextAttachment::MiddleOfText);
    EXPECT_EQ(m->text_bottom_attachment, TextAttachment::CenterOfTextOverline);
    EXPECT_EQ(m->text_top_attachment, TextAttachment::MiddleOfText);
    // The pointer m refers into d, so the move is left until the other checks on it are done.
    if (std::string(name) == "MULTILEADER") both = std::move(d);
    else EXPECT_TRUE(*m == *both.entity_at(0).get_if<MultiLeader>());
  }
  // One text is a letter short and the other has a letter in front, so neither opens the block.
  // The 40 and 41 that follow would be the scale and text height of the context if it had been
  // opened by mistake.
  for (const char* text : {"CONTEXT_DAT", "XCONTEXT_DATA"}) {
    CadDocument d = read_ok({{0, "MULTILEADER"}, {100, "AcDbMLeader"}, {300, text}, {40, "2.0"}, {41, "3.0"}});
    const auto* m = d.entity_at(0).get_if<MultiLeader>();
    ASSERT_NE(m, nullptr) << text;
    EXPECT_TRUE(m->context == multileader_context_defaults()) << text;
    EXPECT_DOUBLE_EQ(m->dogleg_length, 3.0) << text;  // read as the entity's own, not the context's
  }
}

// Gives null both for a wrong number of entities and for an entity of another kind, so callers
// assert on it before use. The pointer refers into the document and lasts no longer than it does.
const Table* table_of(const CadDocument& d) {
  if (d.entity_count() != 1) return nullptr;
  return d.entity_at(0).get_if<Table>();
}

// The header ends with the AcDbTable marker, so the body begins directly with table-wide codes
// such as 91 and 92.
Pairs table_with(const Pairs& body) {
  Pairs p{{0, "ACAD_TABLE"}, {5, "9C"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbTable"}};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// Each cell is a 171 and a numbered text, so a cell in the wrong place can be told by its text: c0
// is the first. A count of 0 gives no pairs.
Pairs text_cells(int n) {
  Pairs p;
  for (int i = 0; i < n; ++i) {
    p.push_back({171, "1"});
    p.push_back({1, "c" + std::to_string(i)});
  }
  return p;
}

TEST(AnnotationReaders, TableGridFromCountsWidthsAndCells) {
  // The length of cells_per_row is also the expected number of rows; heights is indexed by the
  // same row and needs the same length.
  struct Case {
    const char* what;
    Pairs body;
    std::vector<std::size_t> cells_per_row;
    std::vector<double> heights;
  };
  // The cells are appended behind the table-wide pairs because from the first 171 on, the codes
  // belong to a cell.
  auto with = [](Pairs head, int cells) {
    Pairs c = text_cells(cells);
    head.insert(head.end(), c.begin(), c.end());
    return head;
  };
  // With three columns, seven cells fill two rows and leave one over, which the row count of 2
  // cuts off. Three 142 pairs stand in for a column count of 0. Under a row count of two billion,
  // four cells in two columns still make 4 / 2 = 2 rows, so memory follows the cells read and not
  // the number claimed.
  const std::vector<Case> cases = {
      {"counts alone: rows of height 0", with({{91, "2"}, {92, "3"}}, 6), {3, 3}, {0.0, 0.0}},
      {"one height, the second row padded", with({{91, "2"}, {92, "3"}, {141, "1.5"}}, 6), {3, 3}, {1.5, 0.0}},
      {"a cell beyond the last row is dropped", with({{91, "2"}, {92, "3"}}, 7), {3, 3}, {0.0, 0.0}},
      {"no column count: the widths give it", with({{91, "2"}, {92, "0"}, {142, "1"}, {142, "1"}, {142, "1"}}, 6),
       {3, 3}, {0.0, 0.0}},
      {"no columns at all: every cell in the first row", with({{91, "1"}}, 4), {4}, {0.0}},
      // A hostile row count makes no rows the file does not fill.
      {"a huge row count", with({{91, "2000000000"}, {92, "2"}}, 4), {2, 2}, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument d = read_ok(table_with(c.body));
    const Table* t = table_of(d);
    ASSERT_NE(t, nullptr);
    // A fatal check, since the loop below uses the row index on both expected lists.
    ASSERT_EQ(t->rows.size(), c.cells_per_row.size());
    for (std::size_t r = 0; r < t->rows.size(); ++r) {
      EXPECT_EQ(t->rows[r].cells.size(), c.cells_per_row[r]);
      EXPECT_DOUBLE_EQ(t->rows[r].height, c.heights[r]);
    }
    EXPECT_EQ(t->rows[0].cells[0].contents.at(0).value.text, "c0");
  }
}

TEST(AnnotationReaders, TableCellsStylesOverridesAndDrawing) {
  // Code 2 is the block name under AcDbBlockReference but a piece of text in a cell, and the 92,
  // 93 and 90 inside the title's cell are not the table's counts or flags. The last of the two
  // groups of reactors sits in a cell and must be passed over without ending that cell.
  CadDocument d = read_ok({
      {0, "ACAD_TABLE"}, {5, "9C"}, {102, "{ACAD_REACTORS"}, {330, "A1"}, {330, "A2"}, {102, "}"}, {330, "1F"},
      {100, "AcDbEntity"}, {8, "Grid"}, {160, "4"}, {310, "010203040506"},
      {100, "AcDbBlockReference"}, {2, "*T1"}, {10, "105.0"}, {20, "145.0"}, {30, "0.0"},
      {100, "AcDbTable"}, {342, "6B"}, {343, "9D"}, {280, "0"}, {11, "1.0"}, {21, "0.0"}, {31, "0.0"}, {90, "22"},
      {91, "2"}, {92, "2"}, {93, "5"}, {93, "0"}, {93, "33"}, {94, "0"}, {95, "0"}, {96, "0"}, {280, "1"},
      {64, "3"}, {141, "11.0"}, {141, "9.0"}, {142, "50.0"}, {142, "60.0"},
      // A title merged over both columns, its text in a value block.
      {171, "1"}, {172, "0"}, {173, "0"}, {174, "0"}, {175, "2"}, {176, "1"}, {91, "0"}, {178, "0"}, {145, "0.0"},
      {92, "0"}, {301, "CELL_VALUE"}, {93, "2"}, {90, "4"}, {1, "Title"}, {94, "0"}, {300, ""}, {302, "Title"},
      {304, "ACVALUE_END"}, {63, "1"},
      {171, "1"}, {173, "1"}, {175, "1"}, {176, "1"}, {102, "{ACAD_REACTORS"}, {330, "B1"}, {102, "}"},
      // A block cell with an attribute, and a field cell.
      {171, "2"}, {144, "0.5"}, {340, "1A0"}, {179, "1"}, {331, "2B"}, {300, "V-1"},
      {171, "1"}, {344, "3C"}, {2, "long "}, {1, "text"},
  });
  const Table* t = table_of(d);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->common.layer, "Grid");
  EXPECT_EQ(t->common.reactors, (std::vector<Handle>{0xA1, 0xA2}));  // the cell's group adds none
  EXPECT_EQ(t->common.extras().graphic_data, (std::vector<std::uint8_t>{1, 2, 3, 4}));  // cut to the size declared
  EXPECT_EQ(t->block_name, "*T1");
  EXPECT_EQ(t->insertion_point, (Vector3{105, 145, 0}));
  EXPECT_EQ(t->table_style_handle, Handle{0x6B});
  EXPECT_EQ(t->block_record_handle, Handle{0x9D});
  EXPECT_EQ(t->value_flags, 22);
  ASSERT_TRUE(t->legacy_style_override.has_value());  // 93 0 removed the first, 33 made a new one
  EXPECT_EQ(t->legacy_style_override->flags, 33);
  // There are two table-wide 280 pairs. The 0 stands ahead of the override and is not part of it;
  // the 1 follows the 93 of 33 and is what suppresses the title.
  EXPECT_EQ(t->legacy_style_override->title_suppressed, true);
  EXPECT_EQ(t->legacy_style_override->row_colors, (std::vector<Color>{Color::from_index(3)}));
  ASSERT_EQ(t->columns.size(), 2u);
  EXPECT_DOUBLE_EQ(t->columns[1].width, 60.0);
  ASSERT_EQ(t->rows.size(), 2u);
  const TableCell& title = t->rows[0].cells.at(0);
  EXPECT_EQ(title.contents.at(0).content_type, CellContentType::Value);
  EXPECT_EQ(title.contents[0].value.value_type, CellValueType::String);
  // The 1 inside the value block is the text and the 302 the formatted text; they are held apart
  // although they are equal here.
  EXPECT_EQ(title.contents[0].value.text, "Title");
  EXPECT_EQ(title.contents[0].value.formatted_value, "Title");
  ASSERT_TRUE(title.style.has_value());
  EXPECT_EQ(title.style->background_color, Color::from_index(1));
  // The pairs give no such override number: the 4 here and the 512 below come from reading the
  // background colour in code 63, so the style records what was overridden.
  EXPECT_EQ(title.style->override_flags, 4);
  EXPECT_EQ(title.style->property_flags.bits, 512u);
  // The title spans two columns (175) and one row (176), so its right edge is 0 + 2 - 1 = 1. The
  // second cell spans one by one and adds no range.
  EXPECT_EQ(t->merged_ranges, (std::vector<CellRange>{{0, 0, 0, 1}}));
  // The third cell read, index 2, falls at row 2 / 2 = 1 and column 0.
  const TableCell& block = t->rows[1].cells.at(0);
  EXPECT_EQ(block.cell_type, TableCellType::Block);
  EXPECT_DOUBLE_EQ(block.block_scale, 0.5);
  EXPECT_EQ(block.contents.at(0).content_type, CellContentType::Block);
  EXPECT_EQ(block.contents[0].block_handle, Handle{0x1A0});
  // The 331 starts an attribute and the 300 after it supplies its value.
  ASSERT_EQ(block.contents[0].attributes.size(), 1u);
  EXPECT_EQ(block.contents[0].attributes[0].definition_handle, Handle{0x2B});
  EXPECT_EQ(block.contents[0].attributes[0].value, "V-1");
  const TableCell& field = t->rows[1].cells.at(1);
  EXPECT_EQ(field.contents.at(0).field_handle, Handle{0x3C});
  // Text pieces of code 2 are joined in order and the final 1 is added to them, with the trailing
  // space of the first piece kept.
  EXPECT_EQ(field.contents[0].value.text, "long text");
  testing::expect_entities_written_back<Table>(std::move(d));
}

// The merged ranges of a table read are those the grid holds: a cell spanning two
// columns gives its range; one past the last column of the widths read spans nothing
// the grid has, and gives none (never a range whose right edge lies before its left).
TEST(AnnotationReaders, TableMergedRangesStayInsideTheGrid) {
  // The column count says three but there are just two widths. The six cells are laid out three to
  // a row, while the table has columns 0 and 1. The first cell spans both; the third starts at
  // column 2, where clipping the right edge to 1 would put it left of the start.
  CadDocument d = read_ok(table_with({{91, "2"}, {92, "3"}, {142, "1"}, {142, "1"},
                                      {171, "1"}, {175, "2"}, {171, "1"}, {171, "1"}, {175, "2"},
                                      {171, "1"}, {171, "1"}, {171, "1"}}));
  const Table* t = table_of(d);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(t->merged_ranges, (std::vector<CellRange>{{0, 0, 0, 1}}));
  // The comparison above is not fatal, so this loop still reports an inverted range when the list
  // differs from the one expected.
  for (const CellRange& r : t->merged_ranges) {
    EXPECT_LE(r.left_col, r.right_col);
    EXPECT_LE(r.top_row, r.bottom_row);
  }
}

// The handle codes of a cell make its content before they look at their text: a text
// that is no handle leaves an empty content and no handle.
TEST(AnnotationReaders, TableCellHandleCodesMakeTheContent) {
  for (int code : {331, 340, 344}) {
    SCOPED_TRACE(code);
    // The text "-5" is not a hexadecimal handle, so each of the three codes reaches the point
    // where the content exists and the handle does not.
    CadDocument d = read_ok(table_with({{91, "1"}, {92, "1"}, {171, "1"}, {code, "-5"}}));
    const Table* t = table_of(d);
    ASSERT_NE(t, nullptr);
    const TableCell& cell = t->rows.at(0).cells.at(0);
    ASSERT_EQ(cell.contents.size(), 1u);
    // The content type is set along with a valid handle, so here it keeps Unknown and is neither a
    // block nor a value.
    EXPECT_EQ(cell.contents[0].content_type, CellContentType::Unknown);
    EXPECT_FALSE(cell.contents[0].block_handle);
    EXPECT_FALSE(cell.contents[0].field_handle);
    EXPECT_TRUE(cell.contents[0].attributes.empty());
  }
}

// Of the border codes of a cell, the inner ones (274, 277, 284, 287) name no border
// of its style and leave the cell without one; the outer ones make it.
TEST(AnnotationReaders, TableCellInnerBorderCodesMakeNoStyle) {
  // The three cells separate the cases: inner borders alone, one outer line weight and one outer
  // visibility. The override bits again follow from the code, 2048 for the 275 and 4096 for the
  // 286.
  CadDocument d = read_ok(table_with({{91, "1"}, {92, "3"},
                                      {171, "1"}, {274, "5"}, {277, "5"}, {284, "0"}, {287, "0"},
                                      {171, "1"}, {275, "25"},
                                      {171, "1"}, {286, "0"}}));
  const Table* t = table_of(d);
  ASSERT_NE(t, nullptr);
  const auto& cells = t->rows.at(0).cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_FALSE(cells[0].style.has_value());
  ASSERT_TRUE(cells[1].style.has_value());
  EXPECT_EQ(cells[1].style->right_border.line_weight, LineWeight::width(25));
  EXPECT_EQ(cells[1].style->override_flags, 2048);
  ASSERT_TRUE(cells[2].style.has_value());
  // Code 286 states visibility and the field holds the opposite, so a 0 reads as invisible true.
  EXPECT_TRUE(cells[2].style->bottom_border.invisible);
  EXPECT_EQ(cells[2].style->override_flags, 4096);
}

// Cells written before R2007 carry their text as 2/1 pieces and a 177 flag; from R2007
// on a value block. Either way every cell text comes back.
TEST(AnnotationReaders, TableCellTextsSurviveEveryVersion) {
  // 600 characters are cut into pieces of 250, 250 and 100, the last under code 1, so the first
  // read already has to join three pairs.
  const std::string long_text(600, 'x');
  CadDocument d = read_ok(table_with({{91, "1"}, {92, "2"}, {142, "1"}, {142, "1"}, {171, "1"}, {177, "3"},
                                      {2, long_text.substr(0, 250)}, {2, long_text.substr(250, 250)},
                                      {1, long_text.substr(500)}, {171, "1"}, {1, "B"}}));
  // The versions lie on both sides of AC1021, the format of R2007, so both ways of writing a
  // cell's text are exercised.
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(v));
    // Each pass works on a copy, because the version is changed for writing and d must stay as it
    // was read.
    CadDocument doc = d;
    doc.version = v;
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    // Two truth values are compared, so the test fails if the value block is missing from AC1021
    // on and also if it appears before.
    EXPECT_EQ(text.find("CELL_VALUE") != std::string::npos, v >= DwgVersion::AC1021);
    const CadDocument back = testing::read_bytes_ok(text);
    const Table* t = table_of(back);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->rows.size(), 1u);
    ASSERT_EQ(t->rows[0].cells.size(), 2u);
    EXPECT_EQ(t->rows[0].cells[0].contents.at(0).value.text, long_text);
    EXPECT_EQ(t->rows[0].cells[1].contents.at(0).value.text, "B");
    // The 177 of 3 belongs to the older form of a cell, so the flag is expected back from those
    // versions alone.
    if (v < DwgVersion::AC1021) {
      EXPECT_EQ(t->rows[0].cells[0].flag, 3);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
