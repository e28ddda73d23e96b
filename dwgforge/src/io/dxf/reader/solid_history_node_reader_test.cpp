/*
 * Feeds hand-written rows of subclass marker, code and text to the history node and evaluation
 * graph readers and compares the records they return with expected values. Most node tests go
 * through one helper that reads a node at AC1032, checks its kind and unpacks the expected record
 * type. Two tests go further: one encodes a line with the DWG writer and expects it back from a
 * loft and a revolution, the other reads a whole sample drawing, then writes and rereads it as
 * text and binary DXF. The rows often hold stray, repeated or unparsable values on purpose, so
 * their order and spelling are part of what is tested.
 */
#include "io/dxf/reader/solid_history_node_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numbers>
#include <tuple>

#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using Rows = testing::MarkedRows;

// Uses EXPECT, not ASSERT, because the function returns a value. If the variant holds another
// record type, the caller gets a default Record, so its field checks still run without touching a
// null pointer.
template <typename Record>
Record node_of(SolidHistoryKind kind, const Rows& rows) {
  const SolidHistoryNode n = read_solid_history_node(kind, testing::subclass_pairs_of(rows), DwgVersion::AC1032);
  EXPECT_EQ(n.kind, kind);
  const Record* r = std::get_if<Record>(&n.record);
  EXPECT_NE(r, nullptr);
  return r != nullptr ? *r : Record{};
}

// Rows under this marker fill the part common to the nodes. The same code under a node's own
// marker means something else: 92 is the step id here but the number of sides under
// "AcDbShPyramid".
constexpr const char* kShNodeMarker = "AcDbShHistoryNode";

// Lookup takes the lower-case torus name as well. The history object counts as a history record
// yet has no node kind, so the two lookups must not be derived from each other.
TEST(DxfSolidHistoryNodes, NamesKindsAndClasses) {
  EXPECT_EQ(solid_history_node_kind("acsh_torus_class"), SolidHistoryKind::Torus);
  EXPECT_EQ(solid_history_node_kind("ACSH_HISTORY_CLASS"), std::nullopt);
  EXPECT_TRUE(is_solid_history_record("ACSH_HISTORY_CLASS"));
  EXPECT_FALSE(is_solid_history_record("ACSH_CIRCLE_CLASS"));
  EXPECT_EQ(solid_history_class_name("ACSH_REVOLVE_CLASS"), "AcDbShRevolve");
  // The two flags are given different values, 280 as 1 and 281 as 0, so swapping them would fail
  // the comparison. The 360 text is a handle and is read as hexadecimal.
  const SolidHistory h = read_solid_history(testing::subclass_pairs_of(
      {{"AcDbShHistory", 90, "33"}, {"AcDbShHistory", 91, "155"}, {"AcDbShHistory", 360, "62E"},
       {"AcDbShHistory", 92, "4"}, {"AcDbShHistory", 280, "1"}, {"AcDbShHistory", 281, "0"}}));
  EXPECT_EQ(h, (SolidHistory{33, 155, 0x62E, 4, true, false}));
}

TEST(DxfSolidHistoryNodes, PrimitivesBooleansFilletsAndChamfers) {
  // Every node keeps the node base; the last value of a code wins.
  const auto box = node_of<SolidHistoryBox>(
      SolidHistoryKind::Wedge, {{kShNodeMarker, 92, "7"}, {"AcDbShWedge", 90, "33"}, {"AcDbShWedge", 91, "2"},
                                {"AcDbShWedge", 40, "1"}, {"AcDbShWedge", 40, "5"}, {"AcDbShWedge", 41, "6"},
                                {"AcDbShWedge", 42, "x"}});
  // A wedge is held in the box record, so only the kind checked in node_of tells the two apart.
  // The 7 must come from the node marker's 92, as the wedge's own rows have none.
  EXPECT_EQ(box.head.base.step_id, 7);
  EXPECT_EQ(box.head.operation_major, 33);
  EXPECT_EQ(box.head.operation_minor, 2);
  // Length is 5 because the second 40 replaces the 1. Height is 0 because "x" is not a number.
  EXPECT_EQ(std::tuple(box.length, box.width, box.height), std::tuple(5.0, 6.0, 0.0));

  const auto pyramid = node_of<SolidHistoryPyramid>(
      SolidHistoryKind::Pyramid, {{kShNodeMarker, 92, "1"}, {"AcDbShPyramid", 40, "3"}, {"AcDbShPyramid", 92, "6"},
                                  {"AcDbShPyramid", 41, "2"}, {"AcDbShPyramid", 42, "0.5"}});
  // Code 92 stands under both markers: the 6 under the pyramid's own is the side count, while the
  // 1 under the node marker must reach only the step id.
  EXPECT_EQ(std::tuple(pyramid.height, pyramid.sides, pyramid.radius, pyramid.top_radius),
            std::tuple(3.0, 6, 2.0, 0.5));
  EXPECT_EQ(pyramid.head.base.step_id, 1);

  // No node marker rows at all: the base keeps its defaults and the torus is still read.
  const auto torus = node_of<SolidHistoryTorus>(
      SolidHistoryKind::Torus, {{"AcDbShTorus", 40, "4"}, {"AcDbShTorus", 41, "1"}});
  EXPECT_EQ(std::tuple(torus.major_radius, torus.minor_radius), std::tuple(4.0, 1.0));

  const auto boolean = node_of<SolidHistoryBoolean>(
      SolidHistoryKind::Boolean, {{"AcDbShBoolean", 280, "2"}, {"AcDbShBoolean", 92, "3"}, {"AcDbShBoolean", 93, "5"}});
  EXPECT_EQ(std::tuple(int(boolean.operation), boolean.first_operand, boolean.second_operand), std::tuple(2, 3, 5));

  // Here repeated 94, 41, 42 and 43 codes are lists in file order, unlike the single values of the
  // primitives, where the last one wins. Edges and radii match by index, so an entry that cannot
  // be read must hold its place.
  const auto fillet = node_of<SolidHistoryFillet>(
      SolidHistoryKind::Fillet, {{"AcDbShFillet", 92, "1"}, {"AcDbShFillet", 94, "10"}, {"AcDbShFillet", 94, "bad"},
                                 {"AcDbShFillet", 94, "12"}, {"AcDbShFillet", 41, "0.5"}, {"AcDbShFillet", 41, "x"},
                                 {"AcDbShFillet", 41, "0.25"}, {"AcDbShFillet", 42, "1"}, {"AcDbShFillet", 43, "2"}});
  EXPECT_EQ(fillet.method, 1);
  // A value that is no number is 0 in its place: the radius of edge 12 stays the third.
  EXPECT_EQ(fillet.edges, (std::vector<std::int32_t>{10, 0, 12}));
  EXPECT_EQ(fillet.radii, (std::vector<double>{0.5, 0, 0.25}));
  EXPECT_EQ(fillet.start_setbacks, (std::vector<double>{1}));
  EXPECT_EQ(fillet.end_setbacks, (std::vector<double>{2}));

  const auto chamfer = node_of<SolidHistoryChamfer>(
      SolidHistoryKind::Chamfer, {{"AcDbShChamfer", 92, "2"}, {"AcDbShChamfer", 41, "1.5"}, {"AcDbShChamfer", 42, "2.5"},
                                  {"AcDbShChamfer", 94, "4"}, {"AcDbShChamfer", 94, "1.5"}, {"AcDbShChamfer", 94, "9"},
                                  {"AcDbShChamfer", 95, "3"}});
  EXPECT_EQ(std::tuple(chamfer.method, chamfer.base_distance, chamfer.other_distance, chamfer.base_face),
            std::tuple(2, 1.5, 2.5, 3));
  // "1.5" is no integer, so as an edge it gives 0 and not 1, and 9 stays third. The same text
  // under 41 is a valid distance.
  EXPECT_EQ(chamfer.edges, (std::vector<std::int32_t>{4, 0, 9}));

  // A cone whose own subclass has no 40 takes its values from the cylinder's.
  const auto cone = node_of<SolidHistoryCone>(
      SolidHistoryKind::Cone, {{"AcDbShCylinder", 90, "33"}, {"AcDbShCylinder", 40, "10"}, {"AcDbShCylinder", 41, "3"},
                               {"AcDbShCylinder", 42, "3"}, {"AcDbShCylinder", 43, "1"}, {"AcDbShCone", 41, "9"}});
  // The choice between the two subclasses is made once for the whole set, by the cone's own 40. It
  // is missing here, so the 9 in the cone's 41 is ignored and the radius is the cylinder's 3.
  EXPECT_EQ(std::tuple(cone.height, cone.base_x_radius, cone.base_y_radius, cone.top_radius),
            std::tuple(10.0, 3.0, 3.0, 1.0));
  EXPECT_EQ(cone.head.operation_major, 33);
  const auto own = node_of<SolidHistoryCone>(
      SolidHistoryKind::Cone, {{"AcDbShCylinder", 40, "10"}, {"AcDbShCone", 40, "4"}, {"AcDbShCone", 43, "2"}});
  // With a 40 of its own the cone gives all the values checked here: height 4 and not the
  // cylinder's 10, top radius 2 from its own 43.
  EXPECT_EQ(std::tuple(own.height, own.top_radius), std::tuple(4.0, 2.0));
}

TEST(DxfSolidHistoryNodes, BodyText) {
  // "a", "b", "c" then "d": code 1 starts a line, code 3 carries on the line before it
  // (where it stands, not after the last line). With 70 = 1 the text is deciphered; the
  // modeler subclass wins over the node's own.
  const auto plain = node_of<SolidHistoryBrep>(
      SolidHistoryKind::Brep, {{"AcDbShBrep", 90, "33"}, {"AcDbShBrep", 1, "a"}, {"AcDbShBrep", 3, "b"},
                               {"AcDbShBrep", 1, "c"}, {"AcDbShBrep", 3, "d"}});
  // Traced: 1 "a" opens a line, 3 "b" extends it to "ab", 1 "c" opens the next and 3 "d" makes it
  // "cd". The last line ends in a line break too.
  EXPECT_EQ(plain.acis_data.sat_data, "ab\ncd\n");
  EXPECT_FALSE(plain.acis_data.is_binary);
  EXPECT_EQ(plain.head.operation_major, 33);
  const auto coded = node_of<SolidHistoryBrep>(
      SolidHistoryKind::Brep, {{"AcDbShBrep", 1, "ignored"}, {"AcDbShBrep", 91, "2"},
                               {"AcDbModelerGeometry", 70, "1"}, {"AcDbModelerGeometry", 1, "nnm"}});
  // The 70 of 1 turns deciphering on, so each n becomes 1 and the m becomes 2. The "ignored" row
  // under the node's own marker leaves no trace.
  EXPECT_EQ(coded.acis_data.sat_data, "112\n");
  EXPECT_EQ(coded.head.operation_minor, 2);  // from the node's subclass all the same
  // The same text without a 70 comes through unchanged, so the deciphering depends on the flag and
  // not on how the text looks.
  const auto kept = node_of<SolidHistoryBrep>(SolidHistoryKind::Brep, {{"AcDbModelerGeometry", 1, "nnm"}});
  EXPECT_EQ(kept.acis_data.sat_data, "nnm\n");
}

// The items are read in file order: 93 opens a cross section with its bit count in 94, 96 a guide
// with 97, 98 the path with 99, and 310 rows add bytes to the item that is open. The 94 and 310
// ahead of the first 93 therefore belong to nothing.
TEST(DxfSolidHistoryNodes, LoftItemsAndOptions) {
  constexpr const char* L = "AcDbShLoft";
  const auto loft = node_of<SolidHistoryLoft>(
      SolidHistoryKind::Loft, {{L, 90, "33"}, {L, 91, "155"}, {L, 310, "FFFF"}, {L, 94, "8"},
                               {L, 93, "1"}, {L, 94, "80"}, {L, 310, "0001020304"}, {L, 310, "0506070809"},
                               {L, 96, "2"}, {L, 97, "16"}, {L, 310, "0A0B"},
                               {L, 93, "1"}, {L, 94, "800"}, {L, 310, "0C"},  // fewer bytes than bits: left out
                               {L, 98, "0"}, {L, 290, "1"}, {L, 291, "0"}, {L, 70, "3"}});
  EXPECT_EQ(loft.head.operation_major, 33);
  // Two sections are opened but one is kept: the second claims 800 bits, which need 100 bytes, and
  // has a single byte.
  ASSERT_EQ(loft.cross_sections.size(), 1u);
  ASSERT_EQ(loft.guides.size(), 1u);
  const auto& section = std::get<EmbeddedUnknown>(loft.cross_sections[0]);
  EXPECT_EQ(section.type_code, 1);
  // 80 bits are 10 bytes, given as two 310 rows of five that must be joined in order.
  EXPECT_EQ(section.bit_count, 80u);
  EXPECT_EQ(section.bytes, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));  // the first 310 is no item's
  EXPECT_EQ(std::get<EmbeddedUnknown>(loft.guides[0]).bytes, (std::vector<std::uint8_t>{0x0A, 0x0B}));
  // A type code of 0 in 98 means there is no path.
  EXPECT_FALSE(loft.path_entity);
  // No 41: the default options, whatever 290 to 297 and 70 say.
  EXPECT_EQ(loft.options.surface_option, 0);
  EXPECT_EQ(loft.options.start_draft_angle, std::numbers::pi / 2);
  EXPECT_EQ(loft.options.end_draft_angle, std::numbers::pi / 2);
  // Entry k stands for code 290 + k. The rows say 290 = 1 and 291 = 0, the opposite of the first
  // two defaults, so this fails if the given flags leak through.
  EXPECT_EQ(loft.options.flags, (std::array<bool, 8>{false, true, true, true, false, true, false, true}));
  ASSERT_TRUE(loft.parameters);
  EXPECT_EQ(loft.parameters->start_draft_angle, std::numbers::pi / 2);
  EXPECT_EQ(loft.parameters->end_draft_angle, std::numbers::pi / 2);

  const auto given = node_of<SolidHistoryLoft>(
      SolidHistoryKind::Loft, {{L, 41, "0.5"}, {L, 42, "0.25"}, {L, 43, "1"}, {L, 44, "2"}, {L, 70, "3"},
                               {L, 290, "1"}, {L, 297, "1"}});
  // A 41 is present, so the options come from the rows, and the surface option is the 3 of code 70
  // that the loft above had to ignore.
  EXPECT_EQ(given.options.surface_option, 3);
  EXPECT_EQ(std::tuple(given.options.start_draft_angle, given.options.end_draft_angle, given.options.start_magnitude,
                       given.options.end_magnitude),
            std::tuple(0.5, 0.25, 1.0, 2.0));
  // Once the options are read from the file, a missing flag is false rather than its default: 291
  // to 296 are absent and all come back false, though several of them default to true.
  EXPECT_EQ(given.options.flags, (std::array<bool, 8>{true, false, false, false, false, false, false, true}));
  // The parameters carry the file's angles, which a DWG record writes in their place.
  ASSERT_TRUE(given.parameters);
  EXPECT_EQ(std::tuple(given.parameters->start_draft_angle, given.parameters->end_magnitude), std::tuple(0.5, 2.0));
}

// Code 90 has two meanings in this subclass, told apart by how often it occurs: the first is the
// operation version, a second one the bit count of the profile.
TEST(DxfSolidHistoryNodes, Revolve) {
  constexpr const char* R = "AcDbShRevolve";
  // One 90: the operation version, and no bit count, so no profile.
  const auto one = node_of<SolidHistoryRevolve>(
      SolidHistoryKind::Revolve, {{R, 90, "33"}, {R, 92, "1"}, {R, 310, "0001"}, {R, 42, "9"}, {R, 43, "0.5"}});
  EXPECT_EQ(one.head.operation_major, 33);
  // The type and two bytes are there, but without a bit count they cannot be turned into an
  // entity.
  EXPECT_FALSE(one.sweep_entity);
  EXPECT_EQ(one.draft_angle, 0.5);  // 42 is not read
  EXPECT_EQ(one.start_angle, 0.0);

  const auto r = node_of<SolidHistoryRevolve>(
      SolidHistoryKind::Revolve,
      {{R, 90, "33"}, {R, 90, "16"}, {R, 91, "155"}, {R, 10, "1"}, {R, 20, "2"}, {R, 30, "3"}, {R, 11, "0"},
       {R, 21, "0"}, {R, 31, "1"}, {R, 40, "6.28"}, {R, 41, "0.1"}, {R, 44, "4"}, {R, 45, "5"}, {R, 46, "6"},
       {R, 290, "1"}, {R, 291, "1"}, {R, 92, "8"}, {R, 310, "AB"}, {R, 310, "CD"}});
  // 33 is the first 90; the second, 16, must not replace it, although a repeated code elsewhere is
  // read as its last value.
  EXPECT_EQ(std::tuple(r.head.operation_major, r.head.operation_minor), std::tuple(33, 155));
  EXPECT_EQ(r.axis_point, (Vector3{1, 2, 3}));
  EXPECT_EQ(r.direction, (Vector3{0, 0, 1}));
  EXPECT_EQ(std::tuple(r.revolve_angle, r.start_angle, r.field_44, r.field_45, r.twist_angle),
            std::tuple(6.28, 0.1, 4.0, 5.0, 6.0));
  EXPECT_TRUE(r.flag_290 && r.close_to_axis);
  ASSERT_TRUE(r.sweep_entity);
  const auto& profile = std::get<EmbeddedUnknown>(*r.sweep_entity);
  EXPECT_EQ(profile.type_code, 8);
  // The 16 comes from the second 90, and the two one-byte 310 rows together supply exactly those
  // 16 bits.
  EXPECT_EQ(profile.bit_count, 16u);
  EXPECT_EQ(profile.bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

// A loft's sections, guides and path and a revolution's profile are read from their
// bits as records of the drawing's version hold them, as a sweep's are: a line comes
// back as the line it was.
TEST(DxfSolidHistoryNodes, LoftAndRevolveEntitiesDecoded) {
  Line line;
  line.start = {1, 2, 0};
  line.end = {4, 6, 0};
  // Encoded at AC1032 because node_of reads at that version; the layout of the bits depends on it,
  // so the two must be changed together.
  const io::dwg::EncodedEmbeddedEntity e = io::dwg::write_embedded_entity(line, DwgVersion::AC1032);
  const std::string hex = testing::hex_of(e.bytes);
  const std::string type = std::to_string(e.type_code), bits = std::to_string(e.bit_count);
  // Takes an optional so that list items and the optional path or profile can go through the same
  // check. An absent entity, or one kept as raw bits, counts as a failure.
  auto is_line = [&](const std::optional<EmbeddedEntity>& got) {
    const Line* l = got ? std::get_if<Line>(&*got) : nullptr;
    return l != nullptr && l->start == line.start && l->end == line.end;
  };
  constexpr const char* L = "AcDbShLoft";
  // The same line fills all three places, each with its own pair of codes for type and bit count.
  // The 310 rows share one code, so only their position assigns them.
  const auto loft = node_of<SolidHistoryLoft>(
      SolidHistoryKind::Loft, {{L, 93, type}, {L, 94, bits}, {L, 310, hex}, {L, 96, type}, {L, 97, bits},
                               {L, 310, hex}, {L, 98, type}, {L, 99, bits}, {L, 310, hex}});
  ASSERT_EQ(loft.cross_sections.size(), 1u);
  ASSERT_EQ(loft.guides.size(), 1u);
  EXPECT_TRUE(is_line(loft.cross_sections[0]));
  EXPECT_TRUE(is_line(loft.guides[0]));
  EXPECT_TRUE(is_line(loft.path_entity));
  constexpr const char* R = "AcDbShRevolve";
  // The bit count comes before the type code here, after the version's 90, so the reader cannot
  // rely on 92 opening the profile.
  const auto revolve = node_of<SolidHistoryRevolve>(
      SolidHistoryKind::Revolve, {{R, 90, "33"}, {R, 90, bits}, {R, 92, type}, {R, 310, hex}});
  EXPECT_TRUE(is_line(revolve.sweep_entity));
}

// Code 92 is a plain value inside a node but opens an edge elsewhere, and 91 opens a node but is a
// plain value inside an edge. Groups must be matched whole and in sequence for the two to be told
// apart.
TEST(DxfSolidHistoryNodes, EvaluationGraphGroups) {
  constexpr const char* G = "AcDbEvalGraph";
  // A stray 90 first, a node, an edge, then a node group cut short at seven pairs.
  const BlockEvaluationGraph g = read_block_evaluation_graph(testing::subclass_pairs_of(
      {{G, 96, "4"}, {G, 97, "4"}, {G, 90, "7"},
       {G, 91, "4"}, {G, 93, "32"}, {G, 95, "-1"}, {G, 360, "2A"}, {G, 92, "1"}, {G, 92, "2"}, {G, 92, "3"}, {G, 92, "4"},
       {G, 92, "9"}, {G, 93, "-1"}, {G, 94, "-1"}, {G, 91, "4"}, {G, 91, "5"}, {G, 92, "-1"}, {G, 92, "-1"},
       {G, 92, "0"}, {G, 92, "0"}, {G, 92, "x"},
       {G, 91, "5"}, {G, 93, "32"}, {G, 95, "-1"}, {G, 360, "2B"}, {G, 92, "1"}, {G, 92, "2"}, {G, 92, "3"}}));
  EXPECT_EQ(std::tuple(g.first_node_id, g.first_node_id_copy), std::tuple(4, 4));
  // The last group has 91, 93, 95, 360 and only three values, one short of a node. Its leftover 92
  // pairs must not turn into an edge either.
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0], (BlockEvaluationNode{4, 32, -1, 0x2A, {1, 2, 3, 4}, std::nullopt}));
  ASSERT_EQ(g.edges.size(), 1u);
  // The two 91 values, 4 and 5, are fields of the edge. The closing "x" counts as the tenth pair
  // and is read as 0.
  EXPECT_EQ(g.edges[0], (BlockEvaluationEdge{9, -1, -1, 4, 5, {-1, -1, 0, 0, 0}}));
}

// ezdxf's sample of uncommon objects (ezdxf/uncommon.dxf): two boxes with their
// histories. The figures are those the file spells for object 62F (node 33/155, step
// 3, material 96, transform code 43 = 13.07388268231286, box 5.212766356463204 by
// 2.722003454657063 by 0.6383777655023177), for its history 62D (evaluation
// graph 62E, node id 1) and for that graph (first node 1, one node 0/32/1 naming
// 62F with data -1, -1, -1, -1).
TEST(DxfSolidHistoryNodes, EzdxfUncommonBoxes) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/uncommon.dxf");
  // Binary mode keeps the bytes as they are on disk, with no line-end translation before the
  // reader sees them.
  std::ifstream in(path, std::ios::binary);
  const CadDocument d = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
  std::map<std::string, int> kinds;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* n = o.get_if<DynamicBlockObject>(); n != nullptr && is_solid_history_record(n->dxf_name))
      ++kinds[n->dxf_name];
  }
  EXPECT_EQ(kinds["ACSH_BOX_CLASS"], 2);
  EXPECT_EQ(kinds["ACSH_HISTORY_CLASS"], 2);
  // A missing handle gives null here, so the ASSERT below reports it instead of the test crashing
  // on the lookup.
  const auto* box = d.object(0x62F) != nullptr ? d.object(0x62F)->get_if<DynamicBlockObject>() : nullptr;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->class_name, "AcDbShBox");
  const auto& node = std::get<SolidHistoryNode>(box->data.payload);
  ASSERT_EQ(node.kind, SolidHistoryKind::Box);
  const auto& b = std::get<SolidHistoryBox>(node.record);
  EXPECT_EQ(b.head.base.eval.node_id, 1);
  EXPECT_EQ(std::tuple(b.head.base.major, b.head.base.minor, b.head.base.step_id), std::tuple(33, 155, 3));
  // Handles are hexadecimal in the file, so material 96 is 0x96, or 150 in decimal.
  EXPECT_EQ(b.head.base.material, 0x96u);
  EXPECT_EQ(b.head.base.color, Color::by_layer());
  EXPECT_DOUBLE_EQ(b.head.base.transform[3 * 4 + 0], 13.07388268231286);  // the fourth value: row 3, column 0
  EXPECT_EQ(std::tuple(b.head.operation_major, b.head.operation_minor), std::tuple(33, 155));
  EXPECT_EQ(std::tuple(b.length, b.width, b.height), std::tuple(5.212766356463204, 2.722003454657063, 0.6383777655023177));
  const auto* graph = d.object(0x62E) != nullptr ? d.object(0x62E)->get_if<DynamicBlockObject>() : nullptr;
  ASSERT_NE(graph, nullptr);
  const auto& g = std::get<BlockEvaluationGraph>(graph->data.payload);
  EXPECT_EQ(std::tuple(g.first_node_id, g.first_node_id_copy), std::tuple(1, 1));
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0], (BlockEvaluationNode{0, 32, 1, 0x62F, {-1, -1, -1, -1}, std::nullopt}));
  const auto* history = d.object(0x62D) != nullptr ? d.object(0x62D)->get_if<DynamicBlockObject>() : nullptr;
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(std::get<SolidHistory>(history->data.payload), (SolidHistory{33, 155, 0x62E, 1, false, false}));
  // Written again as text and as binary DXF, every history and graph record comes
  // back the same, pairs and all.
  for (DwgVersion version : {d.version, DwgVersion::AC1032}) {
    // Each version is written as text and as binary, four round trips in all. The trace names the
    // combination in any failure below.
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::string(dwg_version_code(version)));
      const CadDocument again = testing::write_and_read(d, version, binary);
      for (const auto& [h, o] : d.objects()) {
        const auto* n = o.get_if<DynamicBlockObject>();
        if (n == nullptr) continue;
        // Objects are matched by handle, so the rewritten file must keep its handles. These checks
        // are ASSERTs because the lines after them dereference the results.
        const CadObject* back = again.object(h);
        ASSERT_NE(back, nullptr) << h;
        ASSERT_NE(back->get_if<DynamicBlockObject>(), nullptr) << h;
        const DynamicBlockObject& m = *back->get_if<DynamicBlockObject>();
        // The values and the codes of the kept pairs come back; the blanks that pad an
        // integer's text are the writer's own (binary DXF holds numbers, not texts).
        EXPECT_TRUE(m.data == n->data) << h;
        EXPECT_EQ(std::tuple(m.dxf_name, m.class_name, m.owner_handle), std::tuple(n->dxf_name, n->class_name, n->owner_handle));
        ASSERT_TRUE(m.raw_dxf_codes && n->raw_dxf_codes);
        // The size must be asserted first: the loop below indexes both lists by the same k.
        ASSERT_EQ(m.raw_dxf_codes->size(), n->raw_dxf_codes->size()) << h;
        // Strips leading blanks only, so "    33" equals "33" while a difference at the end of the
        // text still shows.
        auto trimmed = [](std::string_view v) {
          while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
          return std::string(v);
        };
        for (std::size_t k = 0; k < m.raw_dxf_codes->size(); ++k) {
          // Codes and their order are compared in both formats, the texts only in the text format.
          EXPECT_EQ((*m.raw_dxf_codes)[k].first, (*n->raw_dxf_codes)[k].first) << h << " pair " << k;
          if (!binary)
            EXPECT_EQ(trimmed((*m.raw_dxf_codes)[k].second), trimmed((*n->raw_dxf_codes)[k].second)) << h << " pair " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
