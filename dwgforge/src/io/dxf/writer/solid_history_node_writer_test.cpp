/*
 * Checks that solid-history nodes survive a DXF write and read, and that certain groups come out
 * in the expected form. A builder makes fifteen nodes of different kinds; two tests put them in a
 * base document and compare the nodes after a round trip, or move their handles and compare
 * records with kept pairs. Another test calls the node and profile writers directly and looks at
 * the groups as strings of code, space and value. The last test drops the pairs of nodes read from
 * a sample drawing, so that the writer has to work from the records.
 */
#include "io/dxf/writer/solid_history_node_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/dxf/writer/reference_remap_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/block_object_writer.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using ShKind = SolidHistoryKind;
using ShNodeRecord = decltype(SolidHistoryNode{}.record);

// Gives the test nodes one common head, apart from node_id and step_id, which both take the step.
// A record that comes back under the wrong node therefore shows up as a difference.
SolidHistoryOperation sh_head_of(std::int32_t step) {
  SolidHistoryOperation h;
  h.base.eval.parent_id = -1;  // not in the file: a read gives -1
  h.base.eval.node_id = step;
  h.base.eval.major = 33;
  h.base.eval.minor = 29;
  h.base.eval.value_code = -9999;
  h.base.major = 33;
  h.base.minor = 29;
  // The sixteen entries all differ, from 0.0 at index 0 to 1.875 at index 15, so two swapped
  // entries are caught. Eighths are exact as doubles, which leaves rounding to the degree
  // conversion of codes 50 to 55.
  for (std::size_t i = 0; i < 16; ++i) h.base.transform[i] = static_cast<double>(i) / 8.0;
  h.base.color = Color::from_index(3);
  h.base.step_id = step;
  h.base.material = 0x269;
  h.operation_major = 33;
  h.operation_minor = 29;
  return h;
}

// The kind and the record type have to agree, as nothing here derives one from the other. No raw
// pairs are set, so a write has just the record to go by.
DynamicBlockObject sh_node_object(Handle h, std::string name, ShKind kind, ShNodeRecord record) {
  DynamicBlockObject o;
  o.handle = h;
  o.owner_handle = 0xC;
  o.dxf_name = std::move(name);
  o.class_name = "AcDbShHistoryNode";
  o.data.kind = DynamicBlockKind::SolidHistoryNode;
  o.data.payload = SolidHistoryNode{kind, std::move(record)};
  return o;
}

// The handles run from 0x200 to 0x20E without a repeat. The round-trip test finds its nodes again
// by handle, so a node added here needs a handle of its own.
std::vector<DynamicBlockObject> code_built_nodes() {
  std::vector<DynamicBlockObject> out;
  SolidHistoryBox box{sh_head_of(1), 2.0, 3.0, 4.0};
  out.push_back(sh_node_object(0x200, "ACSH_BOX_CLASS", ShKind::Box, box));
  out.push_back(sh_node_object(0x201, "ACSH_WEDGE_CLASS", ShKind::Wedge, SolidHistoryBox{sh_head_of(2), 1.5, 2.5, 3.5}));
  out.push_back(sh_node_object(0x202, "ACSH_SPHERE_CLASS", ShKind::Sphere, SolidHistorySphere{sh_head_of(3), 7.0}));
  out.push_back(sh_node_object(0x203, "ACSH_CYLINDER_CLASS", ShKind::Cylinder, SolidHistoryCylinder{sh_head_of(4), 5, 1, 1, 1}));
  out.push_back(sh_node_object(0x204, "ACSH_CONE_CLASS", ShKind::Cone, SolidHistoryCone{sh_head_of(5), 6, 2, 2, 0.5}));
  out.push_back(sh_node_object(0x205, "ACSH_PYRAMID_CLASS", ShKind::Pyramid, SolidHistoryPyramid{sh_head_of(6), 3, 5, 2, 1}));
  out.push_back(sh_node_object(0x206, "ACSH_TORUS_CLASS", ShKind::Torus, SolidHistoryTorus{sh_head_of(7), 10, 2}));
  SolidHistoryBoolean boolean{sh_head_of(8), 2, 1, 7};
  // The one node with a true colour; the others keep index 3, so both colour forms go through the
  // round trip.
  boolean.head.base.color = Color::rgb(10, 20, 30);
  out.push_back(sh_node_object(0x207, "ACSH_BOOLEAN_CLASS", ShKind::Boolean, boolean));
  out.push_back(sh_node_object(0x208, "ACSH_BREP_CLASS", ShKind::Brep, SolidHistoryBrep{sh_head_of(9), {}}));
  SolidHistoryFillet fillet{sh_head_of(10)};
  fillet.method = 1;
  fillet.edges = {4, 5};
  fillet.radii = {0.5, 0.25};
  // Two edges and two radii against one start setback: the lists differ in length, so a count
  // taken from the wrong list would show.
  fillet.start_setbacks = {0.1};
  out.push_back(sh_node_object(0x209, "ACSH_FILLET_CLASS", ShKind::Fillet, fillet));
  SolidHistoryChamfer chamfer{sh_head_of(11)};
  chamfer.method = 2;
  chamfer.base_distance = 1.0;
  chamfer.other_distance = 2.0;
  chamfer.edges = {9};
  chamfer.base_face = 3;
  out.push_back(sh_node_object(0x20A, "ACSH_CHAMFER_CLASS", ShKind::Chamfer, chamfer));
  SolidHistorySweep sweep{sh_head_of(12)};
  sweep.direction = {0, 0, 1};
  // Twenty bits in three bytes: the last byte has four used bits (0x5) and four of padding. A bit
  // count that is no multiple of 8 has to come back unchanged.
  sweep.sweep_entity = EmbeddedUnknown{77, 20, {0x12, 0x34, 0x50}};
  sweep.draft_angle = 0.1;
  sweep.scale_factor = 1.0;
  sweep.twist_angle = 0.2;
  // True at 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, so both transforms start as the
  // identity. The next line changes one entry of the path's, so that the two can't be swapped
  // unnoticed.
  for (std::size_t i = 0; i < 16; ++i) sweep.sweep_entity_transform[i] = sweep.path_entity_transform[i] = i % 5 == 0;
  sweep.path_entity_transform[3] = 12.5;
  sweep.align_option = 2;
  sweep.miter_option = 1;
  sweep.has_align_start = true;
  sweep.bank = true;
  sweep.flags_294_296 = {true, false, true};
  sweep.reference_point = {1, 2, 3};
  sweep.dwg_vector = {1, 1, 1};  // no DXF form: a read sets it so
  out.push_back(sh_node_object(0x20B, "ACSH_SWEEP_CLASS", ShKind::Sweep, sweep));
  // The object above took a copy, so the same sweep can be changed and used again. The extrusion
  // keeps its options but gets a new head and no sweep entity, which covers the empty profile.
  sweep.head = sh_head_of(13);
  sweep.sweep_entity.reset();
  out.push_back(sh_node_object(0x20C, "ACSH_EXTRUSION_CLASS", ShKind::Extrusion, sweep));
  SolidHistoryLoft loft{sh_head_of(14)};
  loft.cross_sections = {EmbeddedUnknown{17, 16, {0xAB, 0xCD}}, EmbeddedUnknown{17, 8, {0xEF}}};
  loft.guides = {EmbeddedUnknown{18, 8, {0x01}}};
  loft.options.surface_option = 1;
  loft.options.start_draft_angle = 0.5;
  loft.options.end_draft_angle = 0.75;
  loft.options.start_magnitude = 2;
  loft.options.end_magnitude = 3;
  loft.options.flags = {true, false, true, false, true, false, true, false};
  // A read gives the parameters the options' values (they have no DXF form).
  SolidHistoryLoftParameters& params = loft.parameters.emplace();
  params.start_draft_angle = 0.5;
  params.end_draft_angle = 0.75;
  params.start_magnitude = 2;
  params.end_magnitude = 3;
  out.push_back(sh_node_object(0x20D, "ACSH_LOFT_CLASS", ShKind::Loft, loft));
  SolidHistoryRevolve revolve{sh_head_of(15)};
  revolve.axis_point = {1, 0, 0};
  revolve.direction = {0, 1, 0};
  revolve.revolve_angle = 3.0;
  revolve.start_angle = 0.5;
  revolve.draft_angle = 0.1;
  revolve.field_44 = 4;
  revolve.field_45 = 5;
  revolve.twist_angle = 0.3;
  revolve.close_to_axis = true;
  revolve.sweep_entity = EmbeddedUnknown{19, 24, {1, 2, 3}};
  out.push_back(sh_node_object(0x20E, "ACSH_REVOLVE_CLASS", ShKind::Revolve, revolve));
  return out;
}

TEST(DxfSolidHistoryNodeWriter, CodeBuiltNodesReadBackTheSame) {
  CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
  for (const DynamicBlockObject& o : code_built_nodes()) base.set_object(o.handle, o);
  // Two versions, each as text and as binary, make four passes over the fifteen nodes.
  for (const DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const bool binary : {false, true}) {
      const auto read = testing::objects_of<DynamicBlockObject>(testing::write_and_read(base, version, binary));
      for (const DynamicBlockObject& o : code_built_nodes()) {
        const std::string where = o.dxf_name + (binary ? " binary " : " text ") + std::string(dwg_version_code(version));
        const auto at = read.find(o.handle);
        // Ends the test on a missing node, because the checks below go through the iterator and it
        // must not be the end one.
        ASSERT_NE(at, read.end()) << where << " was not written";
        EXPECT_EQ(at->second.owner_handle, o.owner_handle) << where;
        EXPECT_TRUE(at->second.data == o.data) << where << ": the node read back differs";
        EXPECT_TRUE(block_object_kept_pairs_current(at->second)) << where;
      }
    }
  }
}

// Every handle the nodes name moves: records and kept pairs follow together.
TEST(DxfSolidHistoryNodeWriter, MovedReferencesKeepRecordAndPairsTogether) {
  CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
  for (const DynamicBlockObject& o : code_built_nodes()) base.set_object(o.handle, o);
  // The code-built nodes hold no pairs, so one round trip comes first: the read gives them pairs
  // that can be compared with the records after the move.
  const CadDocument read = testing::write_and_read(base, DwgVersion::AC1032, false);
  // The lower bound keeps the test from passing when too few objects were compared.
  EXPECT_GE(testing::expect_remapped_objects_match_their_pairs(read, "code-built"),
            static_cast<int>(code_built_nodes().size()));
}

TEST(DxfSolidHistoryNodeWriter, GroupsOfTheEdgeCases) {
  auto groups = [](const SolidHistoryNode& node) {
    PairWriter out(false, std::nullopt, false);
    write_solid_history_node(out, DwgVersion::AC1032, node);
    return testing::groups_of(out.data());
  };
  auto has = [](const std::vector<std::string>& g, const std::string& group) {
    return std::find(g.begin(), g.end(), group) != g.end();
  };
  SolidHistoryOperation identity = sh_head_of(1);
  // Ones at entries 0, 5, 10 and 15 land on codes 40, 45, 50 and 55. The first two stay 1.0; the
  // last two lie in the range written in degrees, so 1 becomes 180/pi, 57.29577951308232.
  identity.base.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  identity.base.eval.value_code = 0;  // no value: written as none
  const auto sphere = groups({ShKind::Sphere, SolidHistorySphere{identity, 1.0}});
  EXPECT_TRUE(has(sphere, "40 1.0") && has(sphere, "45 1.0"));
  EXPECT_TRUE(has(sphere, "50 57.29577951308232") && has(sphere, "55 57.29577951308232"));
  EXPECT_TRUE(has(sphere, "100 AcDbShPrimitive"));
  EXPECT_FALSE(has(sphere, "70 0"));
  // A cone also carries the cylinder's marker, and its own marker is the last group, with nothing
  // after it.
  const auto cone = groups({ShKind::Cone, SolidHistoryCone{sh_head_of(2), 1, 1, 1, 1}});
  const auto cylinder_at = std::find(cone.begin(), cone.end(), "100 AcDbShCylinder");
  ASSERT_NE(cylinder_at, cone.end());
  EXPECT_EQ(cone.back(), "100 AcDbShCone");
  // The kind's own groups, after its marker.
  auto after = [](std::vector<std::string> g, const std::string& marker) {
    const auto at = std::find(g.begin(), g.end(), "100 " + marker);
    EXPECT_NE(at, g.end()) << marker;
    return std::vector<std::string>(at, g.end());
  };
  // The space after the code belongs to the prefix, so that 42 doesn't match a group such as 420.
  auto starts = [](const std::vector<std::string>& g, const std::string& code) {
    return std::any_of(g.begin(), g.end(), [&](const std::string& s) { return s.rfind(code + " ", 0) == 0; });
  };
  const auto loft = after(groups({ShKind::Loft, SolidHistoryLoft{sh_head_of(3)}}), "AcDbShLoft");
  EXPECT_TRUE(has(loft, "98 0"));
  EXPECT_FALSE(starts(loft, "99"));
  EXPECT_FALSE(starts(after(groups({ShKind::Revolve, SolidHistoryRevolve{sh_head_of(4)}}), "AcDbShRevolve"), "42"));
  const auto boolean = groups({ShKind::Boolean, SolidHistoryBoolean{sh_head_of(5)}});
  EXPECT_FALSE(has(boolean, "100 AcDbShPrimitive"));
  EXPECT_TRUE(groups({ShKind::Unknown, SolidHistoryUnknown{}}).empty());
  // A line held as a profile: its DWG bits, the bit count a whole number of bytes.
  PairWriter out(false, std::nullopt, false);
  Line line;
  line.end = {10, 0, 0};
  write_profile_entity(out, DwgVersion::AC1032, 92, 90, EmbeddedEntity(line));
  const auto profile = testing::groups_of(out.data());
  ASSERT_GE(profile.size(), 3u);
  EXPECT_EQ(profile[0], "92 19");
  // A 310 group is four characters of code and space, then two hex digits a byte: "310 AB12" has 8
  // characters, so 2 bytes and a bit count of 16.
  const std::size_t chunk_bytes = (profile[2].size() - 4) / 2;
  EXPECT_EQ(profile[1], "90 " + std::to_string(chunk_bytes * 8));
  // A longer profile: its bytes in 310 groups of at most 127, the count over all of them.
  LwPolyline outline;
  for (int i = 0; i < 24; ++i) outline.vertices.push_back({{i * 1.5, (i % 3) * 0.25}, 0.1 * i});
  PairWriter long_out(false, std::nullopt, false);
  write_profile_entity(long_out, DwgVersion::AC1018, 93, 94, EmbeddedEntity(outline));
  const auto long_profile = testing::groups_of(long_out.data());
  ASSERT_GE(long_profile.size(), 4u);
  EXPECT_EQ(long_profile[0], "93 77");
  std::size_t total = 0;
  for (std::size_t i = 2; i < long_profile.size(); ++i) {
    ASSERT_EQ(long_profile[i].rfind("310 ", 0), 0u) << long_profile[i];
    const std::size_t n = (long_profile[i].size() - 4) / 2;
    // A chunk may be short only at the end: 300 bytes would go out as 127, 127 and 46, with a bit
    // count of 2400.
    EXPECT_TRUE(n == 127 || i + 1 == long_profile.size()) << i << ": " << n << " bytes";
    total += n;
  }
  EXPECT_GT(total, 127u);
  EXPECT_EQ(long_profile[1], "94 " + std::to_string(total * 8));
  // A body profile: its type code, 70 1, then its modeler data as code-1 lines (and
  // their code-3 continuations), no bit count.
  EmbeddedBody body;
  body.type_code = 38;
  body.acis_data.sat_data = "700 0 1 0\n@7 unknown 12 ACIS 7.0 NT 24 Sun Jan 03 08:00:00 2027\n1 9.9999999999999995e-07 1e-10\n";
  PairWriter body_out(false, std::nullopt, false);
  write_profile_entity(body_out, DwgVersion::AC1032, 92, 90, EmbeddedEntity(body));
  const auto body_profile = testing::groups_of(body_out.data());
  ASSERT_GE(body_profile.size(), 4u);
  EXPECT_EQ(body_profile[0], "92 38");
  EXPECT_EQ(body_profile[1], "70 1");
  EXPECT_EQ(body_profile[2].rfind("1 ", 0), 0u) << body_profile[2];
  for (std::size_t i = 2; i < body_profile.size(); ++i) {
    EXPECT_TRUE(body_profile[i].rfind("1 ", 0) == 0 || body_profile[i].rfind("3 ", 0) == 0) << body_profile[i];
  }
}

// LibreDWG's example drawing as R2018 text (libredwg/example_2018.dxf): every
// solid-history node it holds (the ACSH_SWEEP_CLASS record 2E2 among them), written
// from its record instead of its pairs, reads back as the same node.
TEST(DxfSolidHistoryNodeWriter, LibreDwgExampleNodesFromTheirRecords) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  std::ifstream in(path, std::ios::binary);
  CadDocument d = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
  std::vector<Handle> nodes;
  for (auto& [h, o] : testing::objects_of<DynamicBlockObject>(d)) {
    // Other dynamic-block objects keep their pairs and are left out of the comparison.
    if (!std::holds_alternative<SolidHistoryNode>(o.data.payload)) continue;
    nodes.push_back(h);
    o.raw_dxf_codes.reset();
    d.set_object(h, o);
  }
  // Without this the loop below would pass on a drawing in which no node was found.
  ASSERT_FALSE(nodes.empty());
  const auto before = testing::objects_of<DynamicBlockObject>(d);
  const auto after = testing::objects_of<DynamicBlockObject>(testing::write_and_read(d, d.version, false));
  for (Handle h : nodes) {
    // Checked before the lookup, as at() throws on a handle that isn't there.
    ASSERT_EQ(after.count(h), 1u) << std::hex << h;
    EXPECT_TRUE(after.at(h).data == before.at(h).data) << before.at(h).dxf_name << " " << std::hex << h;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
