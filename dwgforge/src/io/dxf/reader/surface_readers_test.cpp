/*
 * Feeds short lists of group code and value pairs through the DXF reader and checks the entities
 * that come out: surfaces of each kind, underlays and drawing view symbols. Most tests put several
 * records in one stream and find them again by position, so the order of the pairs fixes the index
 * used in the checks. Small helpers build and join the pair lists and unwrap a surface. Further
 * tests write the document and read it back, comparing the result with what was first read.
 */
#include "io/dxf/reader/surface_readers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "entities/entity.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/view_symbol_readers.h"
#include "acis/acis.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using testing::read_pairs_ok;

// Entity i must be a surface. EXPECT_NE only records a failure and goes on, because the ASSERT
// forms need a function returning void. The first star reaches the box, the second the surface
// inside it. The reference points into d, so d has to outlive it.
const Surface& surface_at(const CadDocument& d, std::size_t i) {
  const auto* box = d.entity_at(i).get_if<Boxed<Surface>>();
  EXPECT_NE(box, nullptr);
  return **box;
}

// Gives n equal pairs, for codes that repeat to fill an array such as a transform; an n of 0 gives
// an empty list.
Pairs repeated_surface_readers(int code, int n, const char* value) {
  Pairs out;
  for (int i = 0; i < n; ++i) out.emplace_back(code, value);
  return out;
}

// Puts the lists end to end in the order given. That order matters, since many codes take their
// meaning from the pairs before them. It lets literal records and generated runs stand in one
// stream.
Pairs join(std::initializer_list<Pairs> parts) {
  Pairs out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The table covers names in lower case and a name that merely begins like a known one:
// "planesurface" is still a plane, "SurfaceX" is Generic.
TEST(SurfaceReader, NamesChooseTheKindAndItsDefaults) {
  const std::pair<const char*, SurfaceKind> cases[] = {
      {"SURFACE", SurfaceKind::Generic},          {"PLANESURFACE", SurfaceKind::Plane},
      {"EXTRUDEDSURFACE", SurfaceKind::Extruded}, {"LOFTEDSURFACE", SurfaceKind::Lofted},
      {"REVOLVEDSURFACE", SurfaceKind::Revolved}, {"SWEPTSURFACE", SurfaceKind::Swept},
      {"NURBSURFACE", SurfaceKind::Nurb},         {"planesurface", SurfaceKind::Plane},
      {"SurfaceX", SurfaceKind::Generic}};
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(surface_kind_of_name(name), kind);
  }
  // A record holding only a layer shows which defaults reach the document when no subclass data
  // follows.
  CadDocument d = read_pairs_ok({{0, "SURFACE"}, {8, "S"}});
  const Surface& s = surface_at(d, 0);
  EXPECT_EQ(s.kind, SurfaceKind::Generic);
  EXPECT_EQ(s.u_isolines, 4);
  EXPECT_EQ(s.v_isolines, 4);
  EXPECT_EQ(s.modeler_format_version, 1);
  EXPECT_EQ(s.acis_data.version, AcisDataVersion::Version1);
  EXPECT_EQ(s.common.layer, "S");
  // No value at all here: an entity without a drawing must stay distinct from one whose drawing is
  // present but empty.
  EXPECT_FALSE(s.common.extras().graphic_data.has_value());
}

// The modeler text, the isolines and the entity's drawing, by subclass marker.
TEST(SurfaceReader, ModelerTextIsolinesAndDrawing) {
  // The decoder also serves to encipher. The cipher undoes itself on these strings, so a reader
  // that deciphers the result once gets "abc" and "def" back.
  const std::string abc = acis::decode_dxf_sat_text("abc"), def = acis::decode_dxf_sat_text("def");
  // Pairs given after the code-0 pair, with the values expected from them. For graphic, nullopt
  // means no drawing was read, while an empty vector means a drawing without bytes.
  struct Case {
    const char* what;
    Pairs pairs;
    std::string sat;
    AcisDataVersion version;
    std::int16_t u, v;
    std::optional<std::vector<std::uint8_t>> graphic;
  };
  // In the first case 1, 3, 1 give "abc" + "def" + newline, then "abc" + newline. In the second
  // the 70 comes after the text, so the choice to decipher cannot be final when a line arrives. An
  // isoline count too large for 16 bits becomes 0, not the default 4. In the last case "01ZZ02"
  // yields 1 and 2, and "ABC" yields 0xAB, its odd last digit dropped.
  const Case cases[] = {
      {"lines deciphered; 3 carries a line on",
       {{100, "AcDbModelerGeometry"}, {70, "1"}, {1, abc}, {3, def}, {1, abc}}, "abcdef\nabc\n",
       AcisDataVersion::Version1, 4, 4, std::nullopt},
      {"format 2 is kept as written", {{100, "AcDbModelerGeometry"}, {1, "xyz"}, {70, "2"}}, "xyz\n",
       AcisDataVersion::Version2, 4, 4, std::nullopt},
      {"isolines; 72 out of range gives 0", {{100, "AcDbSurface"}, {71, "6"}, {72, "70000"}}, "",
       AcisDataVersion::Version1, 6, 0, std::nullopt},
      {"71 before the marker is not an isoline count", {{71, "9"}, {100, "AcDbSurface"}}, "",
       AcisDataVersion::Version1, 4, 4, std::nullopt},
      {"drawing cut to its size", {{100, "AcDbEntity"}, {92, "4"}, {310, "0102030405"}}, "",
       AcisDataVersion::Version1, 4, 4, std::vector<std::uint8_t>{1, 2, 3, 4}},
      {"drawing without a size is present but empty", {{100, "AcDbEntity"}, {310, "0102030405"}}, "",
       AcisDataVersion::Version1, 4, 4, std::vector<std::uint8_t>{}},
      {"a size beyond the bytes keeps them all; bad hex pairs skipped",
       {{100, "AcDbEntity"}, {92, "10"}, {310, "01ZZ02"}, {310, "ABC"}}, "", AcisDataVersion::Version1, 4, 4,
       std::vector<std::uint8_t>{1, 2, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The code-0 pair is added here, so a case lists only the body of its record.
    Pairs pairs{{0, "SURFACE"}};
    pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
    CadDocument d = read_pairs_ok(pairs);
    const Surface& s = surface_at(d, 0);
    EXPECT_EQ(s.acis_data.sat_data, c.sat);
    EXPECT_EQ(s.acis_data.version, c.version);
    EXPECT_EQ(s.u_isolines, c.u);
    EXPECT_EQ(s.v_isolines, c.v);
    EXPECT_EQ(s.common.extras().graphic_data, c.graphic);
  }
}

TEST(SurfaceReader, PlaneAndNurbData) {
  // The second code-0 pair ends the plane and starts the NURB surface, so this also checks that
  // the first reader leaves that pair for the next record.
  CadDocument d = read_pairs_ok({{0, "PLANESURFACE"}, {100, "AcDbPlaneSurface"}, {90, "3"},
                                 {0, "NURBSURFACE"}, {100, "AcDbNurbSurface"}, {170, "2"}, {290, "1"}, {10, "1.0"},
                                 {20, "2.0"}, {11, "5.0"}, {13, "x"}, {23, "2.0"}, {33, "3"}});
  EXPECT_EQ(std::get<PlaneSurfaceData>(surface_at(d, 0).surface_data).class_version, 3);
  const auto& n = std::get<NurbSurfaceData>(surface_at(d, 1).surface_data);
  EXPECT_EQ(n.short_170, 2);
  EXPECT_TRUE(n.cv_hull_display);
  // No 30 is given and z stays 0: a point needs its x and y, but can do without z.
  EXPECT_EQ(n.u_vector1, (Vector3{1, 2, 0}));
  EXPECT_EQ(n.v_vector1, (Vector3{}));  // x without y: no point
  EXPECT_EQ(n.v_vector2, (Vector3{}));  // an x that is no number does not count
}

// One stream of six records covers the ways a profile is announced: a type and a size before 310
// bytes, or a type and a 70 before modeler text. The same codes mean other things once the profile
// is over, which is what many of the checks below pin down.
TEST(SurfaceReader, ProfilesOfExtrudedRevolvedSweptAndLoftedSurfaces) {
  // 200 hex digits are 100 bytes, or 800 bits, exactly the size the first record states in its
  // second 90.
  const std::string hundred(200, 'A');
  const std::string sat_line = acis::decode_dxf_sat_text("body");
  CadDocument d = read_pairs_ok(join({
      {{0, "EXTRUDEDSURFACE"}, {100, "AcDbExtrudedSurface"}, {90, "1"}, {90, "800"}, {310, hundred}, {10, "0"},
       {20, "0"}, {30, "5"}, {70, "3"}, {48, "x"}, {290, "1"}, {292, "1"}},
      repeated_surface_readers(40, 20, "2.0"),
      {{0, "EXTRUDEDSURFACE"}, {100, "AcDbExtrudedSurface"}, {90, "7"}, {70, "1"}, {1, sat_line}, {40, "5.0"}},
      {{0, "REVOLVEDSURFACE"}, {100, "AcDbRevolvedSurface"}, {90, "3"}, {90, "7"}, {291, "1"}},
      {{0, "SWEPTSURFACE"}, {100, "AcDbSweptSurface"}, {90, "2"}, {90, "5"}, {90, "64"}, {310, "0102030405060708"},
       {90, "9"}, {90, "16"}, {310, "0A0B"}},
      {{0, "SWEPTSURFACE"}, {100, "AcDbSweptSurface"}, {90, "5"}, {70, "0"}, {1, sat_line}, {90, "1"}, {1, "x"}},
      {{0, "LOFTEDSURFACE"}, {100, "AcDbLoftedSurface"}, {90, "10"}, {90, "320"}, {310, std::string(80, 'C')},
       {91, "10"}, {310, "DD"}, {92, "4"}, {90, "8"}, {310, "EE"}, {70, "3"}, {310, "1A"}, {350, "2B"}, {310, "3C"},
       {295, "1"}, {41, "0.5"}},
  }));
  // ASSERT stops the test here, because a wrong count would make the indexes below name other
  // records or none.
  ASSERT_EQ(d.entity_count(), 6u);

  const auto& ex = std::get<ExtrudedSurfaceData>(surface_at(d, 0).surface_data);
  ASSERT_TRUE(ex.sweep_entity.has_value());
  // The profile stays as raw bytes with its type and bit count. std::get throws if another
  // alternative is held, so the line also checks the form in which the profile is kept.
  const auto& raw = std::get<EmbeddedUnknown>(*ex.sweep_entity);
  EXPECT_EQ(raw.type_code, 1);
  EXPECT_EQ(raw.bit_count, 800u);
  EXPECT_EQ(raw.bytes.size(), 100u);
  EXPECT_EQ(ex.sweep_vector, (Vector3{0, 0, 5}));
  EXPECT_EQ(ex.options.sweep_alignment_flags, 3);  // 70 after the size, not a text marker
  EXPECT_EQ(ex.options.scale_factor, 1.0);          // a wrongly typed 48
  EXPECT_TRUE(ex.options.is_solid);
  EXPECT_TRUE(ex.options.align_start);
  for (double v : ex.sweep_transform) EXPECT_EQ(v, 2.0);  // only sixteen of the twenty taken

  const auto& ex2 = std::get<ExtrudedSurfaceData>(surface_at(d, 1).surface_data);
  ASSERT_TRUE(ex2.sweep_entity.has_value());
  const auto& body = std::get<EmbeddedBody>(*ex2.sweep_entity);
  EXPECT_EQ(body.type_code, 7);
  EXPECT_EQ(body.acis_data.sat_data, "body\n");
  // A single 40 replaces the first element only. The rest keeps the identity, whose ones stand at
  // 0, 5, 10 and 15 of the sixteen, so element 5 is still 1 and element 1 still 0.
  EXPECT_EQ(ex2.sweep_transform[0], 5.0);
  EXPECT_EQ(ex2.sweep_transform[5], 1.0);
  EXPECT_EQ(ex2.sweep_transform[1], 0.0);

  const auto& rev = std::get<RevolvedSurfaceData>(surface_at(d, 2).surface_data);
  // Neither bytes nor text follow the two 90 values, so they are taken as class version 3 and
  // entity id 7 and no profile is made. The axis was not given and keeps its Z default.
  EXPECT_FALSE(rev.revolve_entity.has_value());
  EXPECT_EQ(rev.class_version, 3);
  EXPECT_EQ(rev.entity_id, 7);
  EXPECT_EQ(rev.axis_vector, (Vector3{0, 0, 1}));
  EXPECT_TRUE(rev.close_to_axis);

  const auto& sw = std::get<SweptSurfaceData>(surface_at(d, 3).surface_data);
  // Three 90 values lead this record: 2 is the class version, 5 the profile's type and 64 its
  // size, filled by eight bytes. The next two, 9 and 16, open the path in the same way with two
  // bytes.
  EXPECT_EQ(sw.class_version, 2);
  ASSERT_TRUE(sw.sweep_entity && sw.path_entity);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*sw.sweep_entity).type_code, 5);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*sw.sweep_entity).bit_count, 64u);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*sw.path_entity).type_code, 9);
  EXPECT_EQ(std::get<EmbeddedUnknown>(*sw.path_entity).bytes, (std::vector<std::uint8_t>{0x0A, 0x0B}));

  const auto& sw2 = std::get<SweptSurfaceData>(surface_at(d, 4).surface_data);
  // Only one 90 comes before the 70 that announces text. It belongs to the profile, so none is
  // left for the class version, which stays 0.
  EXPECT_EQ(sw2.class_version, 0);
  ASSERT_TRUE(sw2.sweep_entity.has_value());
  EXPECT_EQ(std::get<EmbeddedBody>(*sw2.sweep_entity).acis_data.sat_data, "body\n");  // the 90 ended the text

  const auto& loft = std::get<LoftedSurfaceData>(surface_at(d, 5).surface_data);
  ASSERT_EQ(loft.cross_section_entities.size(), 1u);
  // 80 hex digits are 40 bytes, the 320 bits stated, so the section counts as whole.
  EXPECT_EQ(std::get<EmbeddedUnknown>(loft.cross_section_entities[0]).bit_count, 320u);
  EXPECT_TRUE(loft.guide_entities.empty());  // no size: dropped
  ASSERT_TRUE(loft.path_entity.has_value());
  EXPECT_EQ(loft.plane_normal_lofting_type, 3);
  // After the profiles a 310 holds a handle, no longer bytes. The one before the 350 names a cross
  // section, the one after it a guide curve, and the 350 itself the path.
  EXPECT_EQ(loft.cross_sections, (std::vector<Handle>{0x1A}));
  EXPECT_EQ(loft.path_curve, std::optional<Handle>(0x2B));
  EXPECT_EQ(loft.guide_curves, (std::vector<Handle>{0x3C}));
  EXPECT_TRUE(loft.solid);
  EXPECT_EQ(loft.start_draft_angle, 0.5);
}

// A profile whose size the bytes given fall short of is corrupted: the surface keeps
// no profile for it (the loft drops such an entry alike).
TEST(SurfaceReader, ProfileShorterThanItsSizeNamesNoEntity) {
  // 100 hex digits are 50 bytes, or 400 bits, half of the 800 stated. The entity's own drawing is
  // treated otherwise: with too few bytes it keeps those it has.
  const std::string fifty(100, 'A');
  CadDocument d = read_pairs_ok({
      {0, "EXTRUDEDSURFACE"}, {100, "AcDbExtrudedSurface"}, {90, "1"}, {90, "800"}, {310, fifty},
      {0, "REVOLVEDSURFACE"}, {100, "AcDbRevolvedSurface"}, {90, "1"}, {90, "800"}, {310, fifty},
      {0, "SWEPTSURFACE"}, {100, "AcDbSweptSurface"}, {90, "5"}, {90, "64"}, {310, "0102030405060708"},
      {90, "9"}, {90, "800"}, {310, fifty},
  });
  ASSERT_EQ(d.entity_count(), 3u);
  EXPECT_FALSE(std::get<ExtrudedSurfaceData>(surface_at(d, 0).surface_data).sweep_entity.has_value());
  EXPECT_FALSE(std::get<RevolvedSurfaceData>(surface_at(d, 1).surface_data).revolve_entity.has_value());
  const auto& sw = std::get<SweptSurfaceData>(surface_at(d, 2).surface_data);
  ASSERT_TRUE(sw.sweep_entity.has_value());  // 64 bits in 8 bytes: whole
  EXPECT_FALSE(sw.path_entity.has_value());
}

// The three header values of a swept surface become its class version, profile type
// and size only when the profile's data or the path follows them.
TEST(SurfaceReader, SweptHeaderResolvedByWhatFollowsIt) {
  // Both records start with 2, 5, 64 and have no 310 after them. In the first a 42 follows, which
  // settles nothing, yet is still read as the draft angle. In the second the 91 that opens a path
  // settles them, and 2 becomes the class version.
  CadDocument d = read_pairs_ok({
      {0, "SWEPTSURFACE"}, {100, "AcDbSweptSurface"}, {90, "2"}, {90, "5"}, {90, "64"}, {42, "0.25"},
      {0, "SWEPTSURFACE"}, {100, "AcDbSweptSurface"}, {90, "2"}, {90, "5"}, {90, "64"}, {91, "9"},
  });
  ASSERT_EQ(d.entity_count(), 2u);
  const auto& alone = std::get<SweptSurfaceData>(surface_at(d, 0).surface_data);
  EXPECT_EQ(alone.class_version, 0);
  EXPECT_FALSE(alone.sweep_entity.has_value());
  EXPECT_EQ(alone.options.draft_angle, 0.25);
  EXPECT_EQ(std::get<SweptSurfaceData>(surface_at(d, 1).surface_data).class_version, 2);
}

TEST(SurfaceReader, LoftReferencesFromExtendedData) {
  // The 310 gives each loft a cross section of its own, 0x99, so the checks can tell whether the
  // extended data replaced it.
  const Pairs head{{0, "LOFTEDSURFACE"}, {100, "AcDbLoftedSurface"}, {70, "0"}, {310, "99"}};
  // The 1071 values count cross sections, guide curves and path in that order: 2 + 0 + 1 asks for
  // three 1005 handles. Only two stand here, and the test adds the third for the first loft alone.
  const Pairs refs{{1001, "VUZIZOVE_LOFT_REFERENCES"}, {1070, "1"}, {1071, "2"}, {1071, "0"}, {1071, "1"},
                   {1005, "A1"}, {1005, "A2"}};
  // Three handles named, three given: taken; two given: the record is ignored.
  CadDocument d = read_pairs_ok(join({head, refs, {{1005, "A3"}}, head, refs}));
  const auto& taken = std::get<LoftedSurfaceData>(surface_at(d, 0).surface_data);
  // The handles are dealt out by the counts, A1 and A2 to the sections and A3 to the path, and the
  // lists read from the record itself are replaced, so 0x99 is gone.
  EXPECT_EQ(taken.cross_sections, (std::vector<Handle>{0xA1, 0xA2}));
  EXPECT_TRUE(taken.guide_curves.empty());
  EXPECT_EQ(taken.path_curve, std::optional<Handle>(0xA3));
  const auto& ignored = std::get<LoftedSurfaceData>(surface_at(d, 1).surface_data);
  EXPECT_EQ(ignored.cross_sections, (std::vector<Handle>{0x99}));
  EXPECT_FALSE(ignored.path_curve.has_value());
}

// A lofted surface that names its curves by handle and holds none is written with
// copies of the drawing's curves, each sized by its exact bit count (a unit line is
// 18 bits); one handle that names no curve leaves its whole list out.
TEST(SurfaceReader, LoftedSurfaceWritesTheCurvesItsHandlesName) {
  const Pairs line{{0, "LINE"}, {5, "A1"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}};
  const Pairs other{{0, "LINE"}, {5, "A2"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "0"}, {21, "2"}, {31, "0"}};
  // Builds a loft with two cross sections, no guide curve and no path, named through extended
  // data. The first section is A1 in each; the caller picks the second.
  auto loft = [](const char* handle, const char* second) {
    return Pairs{{0, "LOFTEDSURFACE"}, {5, handle}, {100, "AcDbLoftedSurface"}, {70, "0"},
                 {1001, "VUZIZOVE_LOFT_REFERENCES"}, {1070, "1"}, {1071, "2"}, {1071, "0"}, {1071, "0"},
                 {1005, "A1"}, {1005, second}};
  };
  // B1 names both lines. B2 names A1, which exists, and FF, which does not, so its list fails as a
  // whole and not just for the missing curve.
  CadDocument d = read_pairs_ok(join({line, other, loft("B1", "A2"), loft("B2", "FF")}));
  ASSERT_EQ(d.entity_count(), 4u);
  // Reading leaves the handles as they are and copies no curve; the sections found further down
  // come from writing.
  ASSERT_TRUE(std::get<LoftedSurfaceData>(surface_at(d, 2).surface_data).cross_section_entities.empty());
  d.version = DwgVersion::AC1024;
  auto bytes = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  // Looks for the size pair in the text form itself, so the search depends on the layout of the
  // line: the code padded to three places, the value to six, and CR LF line ends.
  EXPECT_NE(std::get<std::string>(bytes).find("\r\n 90\r\n    18\r\n"), std::string::npos);
  const CadDocument back = testing::write_and_read(d, DwgVersion::AC1024, false);
  const auto& written = std::get<LoftedSurfaceData>(surface_at(back, 2).surface_data);
  ASSERT_EQ(written.cross_section_entities.size(), 2u);
  // The sections come back as lines, not raw bytes, in the order of their handles. The different
  // end points tell A1 from A2.
  EXPECT_EQ(std::get<Line>(written.cross_section_entities[0]).end, (Vector3{1, 0, 0}));
  EXPECT_EQ(std::get<Line>(written.cross_section_entities[1]).end, (Vector3{0, 2, 0}));
  EXPECT_TRUE(std::get<LoftedSurfaceData>(surface_at(back, 3).surface_data).cross_section_entities.empty());
}

TEST(UnderlayReader, FieldsAndConversions) {
  // The DGN record has no fields and so shows the defaults. The PDF and DWF records mix valid
  // values with ones that are out of range, out of order or badly formed.
  CadDocument d = read_pairs_ok({{0, "DGNUNDERLAY"},
                                 {0, "PDFUNDERLAY"}, {8, "U"}, {62, "300"}, {370, "25"}, {21, "9.0"}, {11, "1.0"},
                                 {11, "2.0"}, {21, "5.0"}, {50, "90"}, {280, "35"}, {281, "300"}, {340, "2A1"},
                                 {10, "3"}, {20, "4"}, {41, "2.0"},
                                 {0, "DWFUNDERLAY"}, {62, "-5"}, {280, "16"}, {340, "2A1 "}, {62, "70000"}});
  ASSERT_EQ(d.entity_count(), 3u);
  const auto* dgn = d.entity_at(0).get_if<Underlay>();
  ASSERT_NE(dgn, nullptr);
  EXPECT_EQ(dgn->underlay_type, UnderlayType::Dgn);
  EXPECT_EQ(dgn->flags.bits, 2);
  EXPECT_EQ(dgn->contrast, 100);
  EXPECT_EQ(dgn->x_scale, 1.0);
  EXPECT_EQ(dgn->normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(dgn->common.layer, "0");

  const auto* pdf = d.entity_at(1).get_if<Underlay>();
  EXPECT_EQ(pdf->underlay_type, UnderlayType::Pdf);
  EXPECT_EQ(pdf->common.layer, "U");
  // 300 is no colour index and gives 7, whereas 70000 in the last record is too large to be taken
  // at all and leaves the earlier colour.
  EXPECT_EQ(pdf->common.color, Color::from_aci(7));
  // Each 11 opens a vertex with y at 0 and a 21 sets the y of the latest one. The first vertex
  // gets no 21 and stays at (1, 0); the second becomes (2, 5).
  EXPECT_EQ(pdf->clip_boundary_vertices, (std::vector<Vector2>{{1, 0}, {2, 5}}));  // the first 21 had no vertex
  EXPECT_DOUBLE_EQ(pdf->rotation, 1.5707963267948966);
  // 35 is 32 + 2 + 1 and the 32 is not kept, leaving 3. The 16 in the DWF record is kept and marks
  // the clip as inverted.
  EXPECT_EQ(pdf->flags.bits, 3);
  EXPECT_FALSE(pdf->clip_inverted);
  // The contrast is cut to one byte: 300 - 256 = 44.
  EXPECT_EQ(pdf->contrast, 44);
  EXPECT_EQ(pdf->definition_handle, 0x2A1u);
  EXPECT_EQ(pdf->insertion_point, (Vector3{3, 4, 0}));
  EXPECT_EQ(pdf->x_scale, 2.0);

  const auto* dwf = d.entity_at(2).get_if<Underlay>();
  EXPECT_EQ(dwf->underlay_type, UnderlayType::Dwf);
  // The sign of -5 is dropped and the colour is index 5.
  EXPECT_EQ(dwf->common.color, Color::from_aci(5));  // 70000 does not fit: unchanged
  EXPECT_EQ(dwf->flags.bits, 16);
  EXPECT_TRUE(dwf->clip_inverted);
  EXPECT_EQ(dwf->definition_handle, kNoHandle);  // a trailing space is no handle
}

TEST(ViewSymbolReaders, SectionLineAndDrawingView) {
  // The same code is told apart by subclass marker and by count: the first 70 under AcDbViewSymbol
  // is the version, the second a raw value. The 8 under AcDbSectionSymbol is no layer, so "L"
  // stands. The 40 and 340 that cannot be read leave their defaults.
  CadDocument d = read_pairs_ok({{0, "SECTIONLINE"}, {8, "L"}, {100, "AcDbViewSymbol"}, {70, "1"}, {40, "x"},
                                 {70, "2"}, {70, "3"}, {330, "1F"}, {340, "zz"}, {100, "AcDbSectionSymbol"}, {8, "no"},
                                 {20, "7"}, {90, "2"}, {90, "0"}, {90, "5000000"}, {10, "1"}, {20, "2"}, {1, "A"},
                                 {10, "5"}, {20, "6"}, {21, "0.5"}, {280, "257"},
                                 {0, "DRAWINGVIEW"}, {70, "4"}, {100, "AcDbViewBorder"}, {10, "0"}, {10, "3"}, {20, "0"},
                                 {10, "100"}, {20, "50"}, {10, "1"}, {40, "0.5"}, {40, "0"}, {40, "50"}, {40, "25"},
                                 {40, "9"}, {330, "2C"}});
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* s = d.entity_at(0).get_if<SectionSymbol>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->common.layer, "L");
  EXPECT_EQ(s->view_symbol_version, 1);
  EXPECT_EQ(s->raw_view_symbol_70, 2);
  EXPECT_EQ(s->symbol_scale, 1.0);
  EXPECT_EQ(s->view_rep_handle, 0x1Fu);
  EXPECT_EQ(s->style_handle, kNoHandle);
  // The stated count is kept as a plain number and does not decide how many points are made: each
  // 10 opens one, which gives two here.
  EXPECT_EQ(s->raw_point_record_count, 5000000);
  ASSERT_EQ(s->points.size(), 2u);  // the 20 before the first 10 was dropped
  EXPECT_EQ(s->end_a, (std::array<double, 2>{1, 2}));
  EXPECT_EQ(s->end_b, (std::array<double, 2>{5, 6}));
  EXPECT_EQ(s->tick_b, 0.5);
  EXPECT_EQ(s->label, "A");
  // One byte is kept of the 280: 257 - 256 = 1.
  EXPECT_EQ(s->points[1].raw_flag_280, 1);

  const auto* v = d.entity_at(1).get_if<ViewBorder>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->version, 0);  // 70 before the marker is a common code
  // A 10 without a 20 makes no corner. The x of 0 gives way to the 10 that follows it, so the
  // corners are (3, 0) and (100, 50), and the lone 10 of 1 at the end is dropped.
  EXPECT_EQ(v->min, (Vector2{3, 0}));
  EXPECT_EQ(v->max, (Vector2{100, 50}));
  // The 40 values go by position: the first is the scale, the third and fourth the centre. The
  // fifth, 9, has no place and changes none of them.
  EXPECT_EQ(v->scale, 0.5);
  EXPECT_EQ(v->center, (Vector2{50, 25}));
  EXPECT_EQ(v->active_viewport, 0x2Cu);
}

// Every kind written in R2000 and R2010, as text and binary, and read again the same.
TEST(SurfaceReader, SurfacesUnderlaysAndViewSymbolsWrittenBack) {
  // The second line is long enough to be split, 255 characters under 1 and the rest under 3, so
  // joining is tested on reading and on writing.
  const std::string sat1 = acis::decode_dxf_sat_text("400 0 1 0"), sat2 = acis::decode_dxf_sat_text(std::string(300, 'q'));
  // Some sizes are no multiple of eight, such as 60 bits in 8 bytes and 12 bits in 2. Writing a
  // size worked out from the byte count would give 64 and 16, and the comparison below would fail.
  CadDocument d = read_pairs_ok(join({
      {{0, "SURFACE"}, {5, "A1"}, {100, "AcDbEntity"}, {8, "S"}, {92, "3"}, {310, "0A0B0C"},
       {100, "AcDbModelerGeometry"}, {70, "1"}, {1, sat1}, {1, sat2.substr(0, 255)}, {3, sat2.substr(255)},
       {100, "AcDbSurface"}, {71, "6"}, {72, "7"}},
      {{0, "PLANESURFACE"}, {5, "A2"}, {100, "AcDbPlaneSurface"}, {90, "1"}},
      {{0, "NURBSURFACE"}, {5, "A3"}, {100, "AcDbNurbSurface"}, {170, "2"}, {290, "1"}, {10, "1"}, {20, "2"},
       {13, "4"}, {23, "5"}, {33, "6"}},
      {{0, "EXTRUDEDSURFACE"}, {5, "A4"}, {100, "AcDbExtrudedSurface"}, {90, "18"}, {90, "60"},
       {310, "0102030405060708"}, {10, "0"}, {20, "0"}, {30, "5"}, {40, "3"}, {46, "2"}, {47, "4"}, {70, "2"},
       {71, "1"}, {293, "1"}, {11, "1"}, {21, "0"}, {31, "0"}},
      {{0, "EXTRUDEDSURFACE"}, {5, "A5"}, {100, "AcDbExtrudedSurface"}, {90, "7"}, {70, "1"}, {1, sat1}},
      {{0, "REVOLVEDSURFACE"}, {5, "A6"}, {100, "AcDbRevolvedSurface"}, {90, "3"}, {90, "7"}, {10, "1"}, {20, "1"},
       {40, "3.14"}, {42, "2"}, {291, "1"}},
      {{0, "REVOLVEDSURFACE"}, {5, "A7"}, {100, "AcDbRevolvedSurface"}, {90, "1"}, {90, "16"}, {310, "FFEE"}},
      {{0, "SWEPTSURFACE"}, {5, "A8"}, {100, "AcDbSweptSurface"}, {90, "1"}, {90, "16"}, {310, "ABCD"}, {91, "2"},
       {90, "24"}, {310, "010203"}, {41, "3"}, {48, "2.0"}, {290, "1"}},
      {{0, "SWEPTSURFACE"}, {5, "A9"}, {100, "AcDbSweptSurface"}, {90, "5"}, {70, "0"}, {1, sat1}, {91, "6"},
       {70, "1"}, {1, sat1}},
      {{0, "LOFTEDSURFACE"}, {5, "AA"}, {100, "AcDbLoftedSurface"}, {40, "2"}, {90, "10"}, {90, "12"},
       {310, "AAAA"}, {91, "11"}, {90, "8"}, {310, "BB"}, {92, "12"}, {70, "1"}, {1, sat1}, {70, "3"}, {41, "0.5"},
       {297, "1"}, {310, "1A"}, {350, "2B"}, {310, "3C"}},
      {{0, "PDFUNDERLAY"}, {5, "B1"}, {8, "U"}, {340, "2A1"}, {10, "1"}, {20, "2"}, {50, "30"}, {280, "18"},
       {281, "60"}, {282, "10"}, {11, "0"}, {21, "0"}, {11, "5"}, {21, "4"}, {210, "0"}, {220, "1"}, {230, "0"}},
      {{0, "SECTIONLINE"}, {5, "B2"}, {100, "AcDbViewSymbol"}, {70, "-1"}, {340, "C1"}, {40, "2"}, {330, "C2"},
       {70, "3"}, {100, "AcDbSectionSymbol"}, {70, "1"}, {90, "2"}, {90, "4"}, {90, "2"}, {10, "1"}, {20, "2"},
       {40, "0.5"}, {1, "A"}, {11, "0"}, {21, "1"}, {280, "1"}, {10, "5"}, {20, "6"}, {1, "B"}},
      {{0, "DRAWINGVIEW"}, {5, "B3"}, {100, "AcDbViewBorder"}, {70, "-2"}, {10, "0"}, {20, "0"}, {10, "100"},
       {20, "50"}, {40, "0.5"}, {40, "0.25"}, {40, "50"}, {40, "25"}, {340, "C3"}},
  }));
  ASSERT_EQ(d.entity_count(), 13u);
  // The versions of drawing view records are signed: a negative one is kept as it is.
  EXPECT_EQ(d.entity_at(11).get_if<SectionSymbol>()->view_symbol_version, -1);
  EXPECT_EQ(d.entity_at(12).get_if<ViewBorder>()->version, -2);
  EXPECT_EQ(surface_at(d, 0).acis_data.sat_data, "400 0 1 0\n" + std::string(300, 'q') + "\n");
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      CadDocument again = testing::write_and_read(d, version, binary);
      // A wrong count ends the whole test, versions and forms still to come included, since the
      // loop below uses one index for both documents.
      ASSERT_EQ(again.entity_count(), d.entity_count());
      for (std::size_t i = 0; i < d.entity_count(); ++i) {
        SCOPED_TRACE(i);
        // Copies, so that the parts which rightly differ can be evened out before the comparison.
        Entity a = d.entity_at(i), b = again.entity_at(i);
        // The pairs above name no owner for their entities, so the owner found after writing is
        // not compared.
        b.common().owner_handle = a.common().owner_handle;
        // The writer names a loft's curves in a record of its own, read back with it.
        auto& records = b.common().edit_extras().extended_data.records;
        // Only the records of this one application are removed; extended data of another name
        // would still count as a difference.
        std::erase_if(records, [](const ExtendedDataRecord& r) { return r.application_name == kLoftReferencesApplication; });
        // The check tells only that the two differ; the traces above add the form, the version and
        // the index of the entity.
        EXPECT_TRUE(a == b);
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
