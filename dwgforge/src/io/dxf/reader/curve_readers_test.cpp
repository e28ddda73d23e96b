/*
 * Feeds lists of group-code pairs to the document reader and checks the resulting splines,
 * helices, dimensions and extended data field by field. Several tests end by handing the document
 * to expect_entities_written_back. One test calls read_dimension directly on a text reader, to
 * reach the end of the data and a broken pair. Inputs mix good codes with unreadable, incomplete
 * and out-of-range ones, so an expected value often shows which fallback applied.
 */
#include "io/dxf/reader/curve_readers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "entities/entity.h"
#include "io/dxf/reader/annotation_readers.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;


// An entity's extended data: records by application in file order, values by their
// group code, malformed ones dropped, points only when their z code closes them.
TEST(CurveReaders, ExtendedDataValuesByGroupCode) {
  const CadDocument d = testing::read_pairs_ok({{0, "LINE"}, {5, "1F"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                                       {1000, "before any application"},
                                       {1001, "APP"}, {1000, "text"}, {1010, "1.0"}, {1020, "2.0"}, {1030, "3.0"},
                                       {1010, "1.0"}, {1020, "2.0"}, {1040, "4.0"},
                                       {1011, "1.0"}, {1021, "2.0"}, {1031, "high"},
                                       {1004, "0AFF"}, {1004, "0AZZFF"}, {1004, "ABC"},
                                       {1070, "70000"}, {1071, "70000"}, {1005, " +1A "}, {1005, "-1"},
                                       {1001, "OTHER"}, {1070, "7"},
                                       {1001, "EMPTY"}});
  ASSERT_EQ(d.entity_count(), 1u);
  const std::vector<ExtendedDataRecord>& records = d.entity_at(0).common().extras().extended_data.records;
  // Each 1001 opens a record, even one without values; the string before the first 1001 belongs to
  // no application and is dropped.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].application_name, "APP");
  EXPECT_EQ(records[1].application_name, "OTHER");
  EXPECT_TRUE(records[2].values.empty());
  // The pair 1010, 1020 cut short by 1040 leaves nothing, while 1031 closes its point although
  // "high" reads as 0. In binary data the non-hex ZZ is skipped, and the odd digit of ABC stands
  // alone: 0xAB = 171, 0xC = 12. 70000 does not fit the 16 bits of 1070 but fits 1071, and the
  // handle -1 is dropped.
  const std::vector<ExtendedDataValue> expected{
      ExtendedDataValue::string(ExtendedDataKind::String, "text"),
      ExtendedDataValue::vector(ExtendedDataKind::Point3D, {1, 2, 3}),
      ExtendedDataValue::number(ExtendedDataKind::Real, 4.0),
      ExtendedDataValue::vector(ExtendedDataKind::Position3D, {1, 2, 0}),
      ExtendedDataValue::binary({10, 255}),
      ExtendedDataValue::binary({10, 255}),
      ExtendedDataValue::binary({171, 12}),
      ExtendedDataValue::int32(70000),
      ExtendedDataValue::of_handle(0x1A)};
  EXPECT_EQ(records[0].values, expected);
  EXPECT_EQ(records[1].values, std::vector<ExtendedDataValue>{ExtendedDataValue::int16(7)});
}

TEST(CurveReaders, SplinePointListsFlagsAndDefaults) {
  CadDocument d = testing::read_pairs_ok({{0, "SPLINE"}, {8, "Curves"}, {73, "4"}, {72, "9"},
                           {20, "7.0"},                                    // y before any x: dropped
                           {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {10, "1.0"}, {20, "1.0"},
                           {10, "9.0"},                                    // no y: dropped
                           {10, "2.0"}, {20, "0.0"}, {30, "5.0"}, {41, "1.0"}, {41, "0.5"},
                           {40, "0.0"}, {40, "1.0"}, {11, "3.0"}, {21, "4.0"}, {12, "1.0"}, {22, "0.0"},
                           {70, "43"}, {44, "1e-10"},
                           {0, "SPLINE"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const Spline& s = *d.entity_at(0).get_if<Spline>();
  EXPECT_EQ(s.common.layer, "Curves");
  // The lone x of 9 is discarded when the next 10 opens a new point; a missing z reads as 0.
  EXPECT_EQ(s.control_points, (std::vector<Vector3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 5}}));
  EXPECT_EQ(s.weights, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(s.knots, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(s.fit_points, (std::vector<Vector3>{{3, 4, 0}}));
  EXPECT_EQ(s.begin_tangent, (Vector3{1, 0, 0}));
  // 43 = 32 + 8 + 2 + 1: the first, second and fourth flags, with the 32 ending up in dwg_flags1.
  EXPECT_EQ(s.flags, (SplineFlags{true, true, false, true, false}));
  EXPECT_EQ(s.dxf_flags, 43);
  EXPECT_EQ(s.dwg_flags1 & 1, 1);
  EXPECT_DOUBLE_EQ(s.fit_tolerance, 1e-10);
  // The second entity has no codes of its own, so it shows the reader's starting values.
  const Spline& bare = *d.entity_at(1).get_if<Spline>();
  EXPECT_EQ(bare.degree, 3);
  EXPECT_EQ(bare.normal, kZAxis);
  // A spline that is not rational is written without weights.
  d.entity_mut_at(0)->get_if<Spline>()->weights.clear();
  // s and bare refer into d, so nothing may use them after this move.
  testing::expect_entities_written_back<Spline>(std::move(d));
}

TEST(CurveReaders, HelixCodesChangeMeaningAtItsMarker) {
  // Codes 10, 20 and 40 come twice: before the marker they add a control point and a knot, after
  // it they set the axis base point and the radius.
  CadDocument d = testing::read_pairs_ok({{0, "HELIX"}, {8, "Springs"}, {100, "AcDbSpline"}, {10, "1.0"}, {20, "2.0"},
                           {40, "0.5"}, {100, "AcDbHelix"}, {10, "5.0"}, {20, "6.0"}, {30, "7.0"},
                           {40, "2.0"}, {41, "4.0"}, {90, "31"}, {280, "3"}, {290, "0"}});
  const Helix& h = *d.entity_at(0).get_if<Helix>();
  EXPECT_EQ(h.common.layer, "Springs");
  EXPECT_EQ(h.spline.common.layer, "0");
  EXPECT_EQ(h.spline.control_points, (std::vector<Vector3>{{1, 2, 0}}));
  EXPECT_EQ(h.spline.knots, (std::vector<double>{0.5}));
  EXPECT_EQ(h.axis_base_point, (Vector3{5, 6, 7}));
  // No code 12 or 42 is given, so the axis and, further down, the turn height keep the values
  // read_helix starts with.
  EXPECT_EQ(h.axis_vector, kZAxis);
  EXPECT_DOUBLE_EQ(h.radius, 2.0);
  EXPECT_DOUBLE_EQ(h.turns, 4.0);
  EXPECT_DOUBLE_EQ(h.turn_height, 1.0);
  EXPECT_EQ(h.major_version, 31);
  EXPECT_EQ(h.constraint, HelixConstraint::TurnHeight);
  EXPECT_FALSE(h.handedness);
  testing::expect_entities_written_back<Helix>(std::move(d));
}

// A helix saved in a version older than the helix class is still a helix, not the
// spline that approximates it.
TEST(CurveReaders, HelixKeptInEveryWrittenVersion) {
  // A degree 1 curve with two control points needs 2 + 1 + 1 = 4 knots, as given here. After the
  // marker, 40 to 42 and 12 set the helix fields instead.
  const CadDocument d = testing::read_pairs_ok({{0, "HELIX"}, {100, "AcDbSpline"}, {71, "1"}, {40, "0.0"}, {40, "0.0"},
                                 {40, "1.0"}, {40, "1.0"}, {10, "1.0"}, {20, "0.0"}, {10, "0.0"}, {20, "1.0"},
                                 {100, "AcDbHelix"}, {40, "2.5"}, {41, "7.0"},
                                 {42, "0.25"}, {12, "0.0"}, {22, "1.0"}, {32, "0.0"}, {280, "1"}});
  ASSERT_NE(d.entity_at(0).get_if<Helix>(), nullptr);
  for (DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014, DwgVersion::AC1015, DwgVersion::AC1018,
                       DwgVersion::AC1021, DwgVersion::AC1027}) {
    SCOPED_TRACE(static_cast<int>(v));
    testing::expect_entities_written_back<Helix>(d, v);
  }
}

TEST(CurveReaders, DimensionKindFromItsTypeCode) {
  struct Case {
    const char* type;
    // The position in the variant of Dimension, which differs from the number in code 70: aligned
    // is type 1 but index 0.
    std::size_t variant;
    bool user_positioned;
  };
  // 33 = 32 + 1 is aligned, and 160 = 128 + 32 is linear and user positioned; 7 and 15 name no
  // kind and fall back to linear. 70 = 64 + 6 is ordinate.
  for (const Case& c : {Case{"33", 0, false}, Case{"160", 1, true}, Case{"7", 1, false}, Case{"15", 1, false},
                        Case{"2", 4, false}, Case{"3", 3, false}, Case{"4", 2, false}, Case{"5", 5, false},
                        Case{"70", 6, false}}) {
    SCOPED_TRACE(c.type);
    CadDocument d = testing::read_pairs_ok({{0, "DIMENSION"}, {70, c.type}});
    const Dimension& dim = *d.entity_at(0).get_if<Dimension>();
    EXPECT_EQ(dim.kind.index(), c.variant);
    EXPECT_EQ(dim.base().text_user_positioned, c.user_positioned);
  }
}

TEST(CurveReaders, DimensionPointsMeasurementsAndColours) {
  CadDocument d = testing::read_pairs_ok({
      {0, "DIMENSION"}, {2, "*D1"}, {3, "Arch"}, {8, "Dims"}, {70, "32"}, {13, "0.0"}, {23, "0.0"},
      {14, "3.0"}, {24, "4.0"}, {10, "3.0"}, {20, "6.0"}, {11, "1.5"}, {21, "6.5"}, {50, "90.0"}, {71, "12"},
      {72, "1.5"}, {62, "1"}, {420, "16711680"}, {1, "<>"},                              // linear, no 42
      {0, "DIMENSION"}, {70, "4"}, {10, "1.0"}, {20, "2.0"}, {15, "4.0"}, {25, "6.0"}, {40, "2.5"},  // radius
      {0, "DIMENSION"}, {70, "70"}, {10, "1.0"}, {20, "1.0"}, {13, "4.0"}, {23, "9.0"}, {42, "99"},  // ordinate
      {0, "DIMENSION"}, {70, "1"}, {13, "1.0"}, {33, "5.0"}, {14, "2.0"}, {24, "0.0"}, {42, "7.5"},  // aligned
  });
  ASSERT_EQ(d.entity_count(), 4u);
  const auto& lin = std::get<DimensionLinear>(d.entity_at(0).get_if<Dimension>()->kind);
  EXPECT_EQ(lin.base.block_name, "*D1");
  EXPECT_EQ(lin.base.style_name, "Arch");
  EXPECT_EQ(lin.base.common.layer, "Dims");
  // From (0, 0) to (3, 4), as no 42 is present.
  EXPECT_DOUBLE_EQ(lin.base.actual_measurement, 5.0);
  EXPECT_DOUBLE_EQ(lin.rotation, M_PI / 2);
  EXPECT_EQ(lin.definition_point, (Vector3{3, 6, 0}));
  EXPECT_EQ(lin.base.text_middle_point, (Vector3{1.5, 6.5, 0}));
  // 12 lies outside 1 to 9, so the attachment falls back to 5.
  EXPECT_EQ(lin.base.attachment_point, AttachmentPoint::MiddleCenter);
  EXPECT_EQ(lin.base.line_spacing_style, 1);
  // 16711680 is 0xFF0000, pure red.
  EXPECT_EQ(lin.base.common.color, Color::rgb(255, 0, 0));  // the true colour wins over 62
  const auto& rad = std::get<DimensionRadius>(d.entity_at(1).get_if<Dimension>()->kind);
  // For a radius the roles are swapped: 15 gives the definition point and 10 the vertex, and the
  // definition point of the base stays at its default.
  EXPECT_EQ(rad.definition_point, (Vector3{4, 6, 0}));
  EXPECT_EQ(rad.angle_vertex, (Vector3{1, 2, 0}));
  EXPECT_EQ(rad.base.definition_point, (Vector3{}));
  EXPECT_DOUBLE_EQ(rad.base.actual_measurement, 5.0);
  EXPECT_DOUBLE_EQ(rad.leader_length, 2.5);
  const auto& ord = std::get<DimensionOrdinate>(d.entity_at(2).get_if<Dimension>()->kind);
  EXPECT_TRUE(ord.is_ordinate_type_x);
  // Bit 64 of code 70 selects X, hence 4 - 1.
  EXPECT_DOUBLE_EQ(ord.base.actual_measurement, 3.0);  // computed, whatever 42 says
  const auto& ali = std::get<DimensionAligned>(d.entity_at(3).get_if<Dimension>()->kind);
  // A point without its y counts as absent although x and z arrived, so it reads as the origin.
  EXPECT_EQ(ali.first_point, (Vector3{}));  // 13 and 33 without 23
  EXPECT_DOUBLE_EQ(ali.base.actual_measurement, 7.5);
  testing::expect_entities_written_back<Dimension>(std::move(d));
}

// A dimension read on its own: the data may end inside it, the true colour wins over
// a 62 that follows it, a 370 beyond 16 bits is dropped, and an error of the pair
// source is handed back.
TEST(CurveReaders, DimensionToTheEndOfTheDataAndItsErrors) {
  // Codes and values alternate line by line and no code 0 follows, so the loop ends with the data.
  const auto reader = make_text_reader("70\n6\n10\n1.0\n20\n1.0\n13\n4.0\n23\n9.0\n420\n16711680\n62\n1\n370\n70000\n");
  auto read = read_dimension(*reader);
  ASSERT_TRUE(std::holds_alternative<Dimension>(read));
  const auto& ord = std::get<DimensionOrdinate>(std::get<Dimension>(read).kind);
  EXPECT_FALSE(ord.is_ordinate_type_x);
  EXPECT_DOUBLE_EQ(ord.base.actual_measurement, 8.0);  // along Y: 9 - 1
  EXPECT_EQ(ord.base.common.color, Color::rgb(255, 0, 0));
  // 70000 does not fit 16 bits; the weight stays unset and becomes ByLayer.
  EXPECT_EQ(ord.base.common.line_weight, LineWeight::by_layer());
  EXPECT_FALSE(reader->read_pair().pair);

  // Code 13 stands on the third line without a value line after it.
  const auto broken = make_text_reader("70\n1\n13\n");
  auto failed = read_dimension(*broken);
  ASSERT_TRUE(std::holds_alternative<CadError>(failed));
  EXPECT_EQ(std::get<CadError>(failed).text, "Unexpected EOF after code 13 at line 3");
}

TEST(CurveReaders, ArcAndLargeRadialDimensionsFollowTheirMarkers) {
  // 40, 41 and 70 appear under both arc markers. Under AcDbDimension the 41 is line spacing and
  // the 70 holds the user-position bit; under AcDbArcDimension they are the end parameter and the
  // partial flag, and 40 is the start.
  CadDocument d = testing::read_pairs_ok({
      {0, "ARC_DIMENSION"}, {100, "AcDbDimension"}, {40, "9.0"}, {41, "1.5"}, {70, "128"}, {230, "x"},
      {100, "AcDbArcDimension"}, {13, "1.0"}, {23, "2.0"}, {15, "3.0"}, {25, "4.0"}, {40, "0.25"},
      {41, "1.25"}, {70, "1"}, {71, "1"}, {16, "5.0"}, {26, "6.0"},
      {0, "LARGE_RADIAL_DIMENSION"}, {100, "AcDbDimension"}, {10, "9.0"}, {20, "9.0"},
      {100, "AcDbRadialDimensionLarge"}, {13, "1.0"}, {23, "1.0"}, {14, "2.0"}, {24, "2.0"}, {15, "3.0"},
      {25, "3.0"}, {40, "0.785398"},
  });
  ASSERT_EQ(d.entity_count(), 2u);
  const auto& arc = std::get<DimensionArc>(d.entity_at(0).get_if<Dimension>()->kind);
  EXPECT_EQ(arc.base.dimension_type, DimensionType::ArcLength);
  EXPECT_DOUBLE_EQ(arc.base.line_spacing_factor, 1.5);
  EXPECT_TRUE(arc.base.text_user_positioned);
  // The unreadable 230 falls back to 1 and the absent 210 and 220 to 0.
  EXPECT_EQ(arc.base.normal, (Vector3{0, 0, 1}));
  EXPECT_TRUE(arc.is_partial);
  EXPECT_TRUE(arc.has_leader);
  EXPECT_DOUBLE_EQ(arc.arc_start_parameter, 0.25);
  EXPECT_DOUBLE_EQ(arc.arc_end_parameter, 1.25);
  EXPECT_EQ(arc.first_extension_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(arc.center_point, (Vector3{3, 4, 0}));
  EXPECT_EQ(arc.first_leader_point, (Vector3{5, 6, 0}));
  const auto& large = std::get<DimensionLargeRadial>(d.entity_at(1).get_if<Dimension>()->kind);
  EXPECT_EQ(large.definition_point, (Vector3{9, 9, 0}));
  // 13, 14 and 15 map to jog point, override centre and chord point in that order.
  EXPECT_EQ(large.jog_point, (Vector3{1, 1, 0}));
  EXPECT_EQ(large.override_center, (Vector3{2, 2, 0}));
  EXPECT_EQ(large.chord_point, (Vector3{3, 3, 0}));
  EXPECT_DOUBLE_EQ(large.jog_angle, 0.785398);
  testing::expect_entities_written_back<Dimension>(std::move(d));
}

}  // namespace
}  // namespace dwgforge::io::dxf
