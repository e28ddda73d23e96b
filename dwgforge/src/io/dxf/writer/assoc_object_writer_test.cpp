/*
 * Tests the associative object writer at three levels: the exact groups or raw text of a single
 * record, whole documents written and read again, and drawings from the shared data or checked
 * through ezdxf. The objects come mostly from code_built_objects, put together with the helpers
 * assoc, node and sample_action. An object built here has no kept pairs and so is written from its
 * typed record; it gains kept pairs once a document holding it has been written and read. Tests
 * about kept pairs therefore make that pass first, while the group tests call the record functions
 * directly and go past the choice between pairs and record. The tests share no state, so they can
 * run in any order.
 */
#include "io/dxf/writer/assoc_object_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/writer/reference_remap_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

// Wraps typed data in an object whose head holds just a handle and the owner 0xC. With no reactors
// and no extension dictionary set, its record opens with exactly three groups, for example "0
// DIMASSOC", "5 33", "330 C"; VersionsAndCountsLeaveOutTheirGroups cuts off that many. No kept
// pairs are set either, so the object is written from its record.
AssocObject assoc(Handle h, std::string name, AssocKind kind, AssocObjectData data) {
  AssocObject o;
  o.handle = h;
  o.owner_handle = 0xC;
  o.dxf_name = std::move(name);
  o.kind = kind;
  o.data = std::move(data);
  return o;
}

// The groups a record writes for AC1032, text.
std::vector<std::string> record_groups(const AssocObject& o) {
  // The record function is called directly, so kept pairs would play no part even if the object
  // had some. groups_of gives one "code value" string per group without the padding of the value
  // line; a test about alignment has to compare out.data() instead.
  PairWriter out(false, std::nullopt, false);
  write_assoc_object_record(out, DwgVersion::AC1032, o);
  return testing::groups_of(out.data());
}

// Shared by the network, the variable and the constraint group, and the source of the extruded
// body's value parameters. Version 2 matters: an action of version 1 ends on its dependencies, and
// the parameters set below would be lost in a round trip. The flag of a dependency picks its
// group, so 0x42 with true is written as 360 and 0x43 with false as 330.
AssocAction sample_action() {
  AssocAction a;
  a.class_version = 2;
  a.status = 1;
  a.owning_network_handle = 0x40;
  a.action_body_handle = 0x41;
  a.action_index = 3;
  a.max_dependency_index = 2;
  a.dependencies = {{0x42, true}, {0x43, false}};
  a.owned_param_handles = {0x44};
  AssocValueParam p;
  p.class_version = 0;
  p.name = "d1";
  p.flags = 2;
  AssocValueEntry e;
  e.value.value = 12.5;
  e.value.code = 40;  // a read names the code it found
  e.handle = 0x45;
  p.values.push_back(e);
  p.handle = 0x46;
  a.value_params.push_back(p);
  return a;
}

AssocConstraintNode node(std::uint32_t id, std::string name, AssocConstraintNodeData data) {
  AssocConstraintNode n;
  n.node_id = id;
  n.flag = 1;
  // The connections are just the next two ids and need not name a node of the group: node 8, the
  // last one built below, points to 9 and 10. The tests compare these numbers and do not follow
  // them.
  n.connections = {id + 1, id + 2};
  // The kind is looked up before the next statement moves the name away; in the other order the
  // lookup would see a moved-from string.
  n.kind = constraint_node_kind_for_name(name);
  n.class_name = std::move(name);
  n.data = std::move(data);
  return n;
}

// One object of each family the DXF files carry, filled with values that differ from
// the defaults.
std::vector<AssocObject> code_built_objects() {
  // Each call builds the same list anew, so a test can store one copy in a document and compare
  // what it reads with a second one. The handles serve as lookup keys after reading and have to
  // stay distinct. EditedRecordIsWrittenFromItsFields relies on 0x107 being the DIMASSOC with
  // slots 0 and 2 in use.
  std::vector<AssocObject> out;
  AssocNetwork net;
  net.action = sample_action();
  net.action.owning_network_handle = 0;
  net.network_version = 0;
  net.network_status = 4;
  net.actions = {{0x50, true}, {0x51, false}};
  net.evaluation_handles = {0x52};
  out.push_back(assoc(0x100, "ACDBASSOCNETWORK", AssocKind::Network, net));

  AssocDependency dep;
  dep.class_version = 2;
  dep.status = 5;
  dep.flag_1 = dep.flag_3 = true;
  dep.order = -7;
  dep.dependent_on_handle = 0x53;
  dep.name = "named";
  dep.handle_2 = 0x54;
  dep.body_handle = 0x55;
  dep.trailing_value = 9;
  out.push_back(assoc(0x101, "ACDBASSOCDEPENDENCY", AssocKind::Dependency, dep));

  AssocGeomDependency geom;
  geom.dependency = dep;
  // The name is optional: the plain dependency above carries one and this copy has none, so both
  // forms go through a write and a read.
  geom.dependency.name.reset();
  geom.geom_flag = true;
  geom.subent_kind = 5;
  geom.subent_class_name = "AcDbAssocAsmBasedEntityPersSubentId";
  // The repeated 3 is deliberate data for the comparison: a list that dropped duplicates or was
  // sorted into a set would read back shorter.
  geom.subent_ids = {0, 3, 3};
  geom.flag_after_ids = true;
  out.push_back(assoc(0x102, "ACDBASSOCGEOMDEPENDENCY", AssocKind::GeomDependency, geom));

  AssocValueDependency value_dep;
  value_dep.dependency = dep;
  value_dep.value_version = 1;
  value_dep.value_name = "Value";
  value_dep.value.value = std::string("12*2");
  value_dep.value.code = 1;
  out.push_back(assoc(0x103, "ACDBASSOCVALUEDEPENDENCY", AssocKind::ValueDependency, value_dep));

  AssocVariable var;
  var.action = sample_action();
  var.variable_version = 2;
  var.name = "d1";
  var.expression = "10";
  var.evaluator_id = "";
  var.description = "width";
  var.value.value = 10.0;
  var.value.code = 40;
  var.extra_flag = true;
  var.extra_value = 3;
  out.push_back(assoc(0x104, "ACDBASSOCVARIABLE", AssocKind::Variable, var));

  AssocPersSubentManager mgr;
  mgr.class_version = 2;
  mgr.value_1 = 3;
  mgr.value_3 = 2;
  mgr.values = {3, 1, 5, 1000000000};
  mgr.flag = true;
  out.push_back(assoc(0x105, "ACDBASSOCPERSSUBENTMANAGER", AssocKind::PersSubentManager, mgr));

  DimAssociation dim;
  dim.dimension_handle = 0x60;
  // The value is a bit set over the slots of point_refs: 5 is binary 101, which names slots 0 and
  // 2, the two filled below. A filled slot whose bit is clear is not written, so bits and slots
  // must agree for the record to read back the same.
  dim.associativity = 5;
  dim.rotated_dim_type = 2;
  OsnapPointRef end;
  end.class_name = "AcDbOsnapPointRef";
  end.osnap_type = 1;
  end.object_handles = {0x61, 0x62};
  end.subent_type = 2;
  end.gs_marker = 4;
  end.near_param = 0.25;
  end.point = {1, 2, 3};
  // The copy is taken before extra_flag is set on end, so cross keeps the default. That suits its
  // place as the last reference of both slots, where the writer puts 75 0.
  OsnapPointRef cross = end;
  cross.osnap_type = 6;
  cross.intersect_handles = {0x63};
  cross.intersect_subent_type = 2;
  cross.intersect_gs_marker = 7;
  // The writer derives group 75 from the position in the slot and not from this field, as the
  // mixed slot in GroupsOfTheEdgeCases shows. The field has to be 1 on a reference with a
  // successor, or the record read back would differ from this one.
  end.extra_flag = 1;  // another reference follows in its slot
  dim.point_refs[0] = {end, cross};
  dim.point_refs[2] = {cross};
  out.push_back(assoc(0x107, "DIMASSOC", AssocKind::DimAssoc, dim));

  AssocConstraintGroup group;
  group.version = 2;
  group.flag = 1;
  group.action = sample_action();
  group.action.value_params.clear();
  group.plane_origin = {1, 2, 0};
  group.plane_x_axis = {1, 0, 0};
  group.plane_y_axis = {0, 1, 0};
  group.owned_object_handle = 0x70;
  group.owned_handles = {0x71, 0x72};
  // The one node without a class name. A group that lacks such a node gets an empty one written in
  // its place, so this group brings its own, with an id, a flag and connections that can be
  // compared after reading.
  AssocConstraintNode first;
  first.node_id = 1;
  first.connections = {2, 3};
  first.flag = 1;
  group.nodes.push_back(first);
  group.nodes.push_back(node(2, "AcConstrainedPoint", ConstrainedPoint{4, 0x73, Vector3{5, 6, 0}}));
  ConstrainedLine line;
  line.geometry_id = 5;
  line.geometry_handle = 0x74;
  line.reals = {0, 0, 0, 1, 0, 0};
  group.nodes.push_back(node(3, "AcConstrainedLine", line));
  // The two direction nodes differ in their optional last value: with nullopt the data stops after
  // the second 290, while the 9 of the next node adds a closing 90.
  group.nodes.push_back(node(4, "AcParallelConstraint", ConstraintDirection{6, 1, 0, std::nullopt}));
  group.nodes.push_back(node(5, "AcHorizontalConstraint", ConstraintDirection{7, 0, 1, 9}));
  ConstraintDistance distance;
  distance.value_id = 8;
  distance.flag_1 = 1;
  distance.flag_3 = 1;
  distance.handle_1 = 0x75;
  distance.direction = Vector3{0, 1, 0};
  group.nodes.push_back(node(6, "AcDistanceConstraint", distance));
  ConstrainedArc arc;
  arc.circle.geometry_id = 9;
  arc.circle.geometry_handle = 0x76;
  arc.circle.reals = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  arc.circle.extra_reals = {2, 0, 1, 0};
  arc.arc_reals = {2, 0, 0, 0, 2, 0};
  group.nodes.push_back(node(7, "AcConstrainedArc", arc));
  ConstrainedSpline spline;
  spline.geometry_id = 10;
  spline.geometry_handle = 0x77;
  spline.flag_1 = 1;
  spline.value_1 = 3;
  // A real this small survives only if the text form keeps its exponent or enough digits; rounded
  // to a few decimals it would read back as 0.
  spline.spline_real = 1e-10;
  spline.spline_values = {1, 2, 3, 4, 5, 6};
  spline.real_list_1 = {0, 0, 1, 1};
  spline.point_list = {{0, 0, 0}, {1, 1, 0}};
  spline.spline_ids = {11};
  group.nodes.push_back(node(8, "AcConstrainedSpline", spline));
  out.push_back(assoc(0x108, "ACDBASSOC2DCONSTRAINTGROUP", AssocKind::ConstraintGroup, group));

  AssocOsnapPointRefActionParam osnap;
  osnap.head.param = {1, 0, ""};
  osnap.head.owned_params = {0x80};
  // The second value is the reference's count. It is 1 here because a count of 0 ends the
  // reference after its first handle, 0x81, and the remaining 0x82, 4 and 0x83 would not come
  // back.
  osnap.head.reference = AssocParamReference{0, 1, 0x81, 0x82, 4, 0x83};
  osnap.osnap_mode = 1;
  osnap.near_param = -1.0;
  out.push_back(assoc(0x109, "ACDBASSOCOSNAPPOINTREFACTIONPARAM", AssocKind::OsnapPointRefActionParam, osnap));

  AssocVertexActionParam vertex;
  vertex.head.param = {1, 0, "v"};
  vertex.head.dependency_handle = 0x84;
  vertex.point = {-54.5, 11789.25, 0};
  out.push_back(assoc(0x10A, "ACDBASSOCVERTEXACTIONPARAM", AssocKind::VertexActionParam, vertex));

  // This body and the next share one record type and differ in body_kind: the first fills the two
  // handles, the second the list of leader entries.
  AssocActionBody aligned;
  aligned.body_kind = 2;
  aligned.body_version = 2;
  aligned.anchor_handle = 0x85;
  aligned.handle_2 = 0x86;
  out.push_back(assoc(0x10B, "ACDBASSOCALIGNEDDIMACTIONBODY", AssocKind::ActionBody, aligned));

  AssocActionBody leader;
  leader.body_kind = 1;
  leader.body_version = 2;
  leader.kind_version = 1;
  leader.leader_entries = {{0x87, 0}, {0x88, 1}};
  out.push_back(assoc(0x10C, "ACDBASSOCMLEADERACTIONBODY", AssocKind::ActionBody, leader));

  AssocSurfaceActionBody blend;
  blend.surface_kind = 8;
  blend.body_version = 1;
  blend.head.head_version = 1;
  blend.head.owned_param_handles = {0x89};
  blend.surface.surface_handle = 0x8A;
  blend.surface.surface_flag_2 = true;
  blend.path_version = 1;
  blend.kind_version = 1;
  // Setting flags 2 and 5 and leaving the others at their defaults makes a mix-up in the order of
  // the flag groups visible, which five equal flags would hide. The -2 below does the same for a
  // lost sign.
  blend.flag_2 = blend.flag_5 = true;
  blend.kind_short_1 = 3;
  blend.kind_short_2 = -2;
  out.push_back(assoc(0x10D, "ACDBASSOCBLENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, blend));

  AssocArrayActionBody array;
  array.body_version = 1;
  array.array_version = 1;
  array.text_1 = "rect";
  array.text_2 = "items";
  AssocArrayItem item;
  item.locator = {1, 0, 0};
  item.flags = 0x10;
  // Indexes 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix held as one run of 16 numbers. The
  // 4.0 at index 3 has its mirror place at index 12, which is not set here, so a transposed write
  // would not compare equal.
  item.transform[0] = item.transform[5] = item.transform[10] = item.transform[15] = 1.0;
  item.transform[3] = 4.0;
  item.handle_2 = 0x8B;
  AssocArrayItem placed;
  // The second item carries a position where the first one has a transform set, so one list holds
  // both and the reader must find where each item ends.
  placed.has_position = true;
  placed.position = {2, 3, 0};
  array.items = {item, placed};
  array.transform[0] = array.transform[15] = 1.0;
  out.push_back(assoc(0x10E, "ACDBASSOCARRAYACTIONBODY", AssocKind::ArrayActionBody, array));

  AssocViewLabelActionParam label;
  label.head.param = {1, 0, ""};
  label.head.dependency_handle = 0x8C;
  label.label_version = 1;
  label.label_flags = 2;
  label.offset_x = 1.5;
  label.offset_y = -2.5;
  label.label_kind = 1;
  out.push_back(assoc(0x10F, "ACDBASSOCVIEWLABELACTIONPARAM", AssocKind::ViewLabelActionParam, label));

  // Value parameters in the parameter-based part, the last one without values: the
  // part then ends on that parameter's 90, 90 and 330.
  AssocSurfaceActionBody extruded;
  extruded.surface_kind = 2;
  extruded.body_version = 1;
  extruded.head.head_version = 2;
  extruded.head.value_params = sample_action().value_params;
  AssocValueParam bare;
  bare.name = "Taper";
  bare.flags = 1;
  bare.handle = 0x8D;
  extruded.head.value_params.push_back(bare);
  extruded.surface.surface_handle = 0x8E;
  extruded.path_version = 1;
  extruded.kind_version = 1;
  out.push_back(assoc(0x110, "ASSOCEXTRUDEDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, extruded));
  return out;
}

// The parts of a record that a write and a read must keep.
void expect_same_record(const AssocObject& got, const AssocObject& want, const std::string& where) {
  // These are non-fatal checks, so one run reports each differing part. The handle is not
  // compared: the round trip finds its object by handle, and the test over the example drawings
  // checks it separately.
  EXPECT_EQ(got.dxf_name, want.dxf_name) << where;
  EXPECT_EQ(got.owner_handle, want.owner_handle) << where;
  EXPECT_EQ(got.reactors, want.reactors) << where;
  EXPECT_EQ(got.xdictionary_handle, want.xdictionary_handle) << where;
  EXPECT_EQ(got.kind, want.kind) << where;
  // Compares the typed data as a whole. A mismatch prints the pairs the object kept from the file,
  // which show whether the wrong value was already written or came in on reading; without kept
  // pairs the list stays empty.
  if (got.data == want.data) return;
  std::string pairs;
  if (got.raw_dxf_codes)
    for (const auto& [code, text] : *got.raw_dxf_codes) pairs += std::to_string(code) + "=" + text + " ";
  ADD_FAILURE() << where << ": the record read back differs; its pairs: " << pairs;
}

TEST(DxfAssocObjectWriter, CodeBuiltObjectsReadBackTheSame) {
  CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
  for (const AssocObject& o : code_built_objects()) base.set_object(o.handle, o);
  // The versions lie on both sides of AC1027, where an action parameter gains its flags and a
  // node's flag moves behind its connections: two older ones and one newer.
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      const CadDocument again = testing::write_and_read(base, version, binary);
      const auto read = testing::objects_of<AssocObject>(again);
      for (const AssocObject& o : code_built_objects()) {
        const std::string where = o.dxf_name + (binary ? " binary " : " text ") + std::string(dwg_version_code(version));
        const auto at = read.find(o.handle);
        // This check is fatal because the lines below use at->second, which must not be reached
        // with the end iterator.
        ASSERT_NE(at, read.end()) << where << " was not written";
        // An action parameter keeps its flags from AC1027 on only.
        AssocObject want = o;
        if (version < DwgVersion::AC1027) {
          if (auto* v = std::get_if<AssocVertexActionParam>(&want.data)) v->head.param.param_flags = 0;
        }
        expect_same_record(at->second, want, where);
        // Read back, the kept pairs are what the record says: the next write replays them.
        EXPECT_TRUE(assoc_kept_pairs_current(at->second)) << where;
      }
    }
  }
}

// Every handle the objects name moves: records and kept pairs follow together, so the
// kept pairs still say what the records say.
TEST(DxfAssocObjectWriter, MovedReferencesKeepRecordAndPairsTogether) {
  CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
  for (const AssocObject& o : code_built_objects()) base.set_object(o.handle, o);
  // The pass through a file is needed to give the objects kept pairs; those in base were built in
  // code and have none that could follow a moved handle.
  const CadDocument read = testing::write_and_read(base, DwgVersion::AC1032, false);
  // The list has 16 objects, so the helper has to count at least 14. The bound follows the list
  // when an object is added to it.
  EXPECT_GE(testing::expect_remapped_objects_match_their_pairs(read, "code-built"),
            static_cast<int>(code_built_objects().size()) - 2);
}

TEST(DxfAssocObjectWriter, EditedRecordIsWrittenFromItsFields) {
  CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
  for (const AssocObject& o : code_built_objects()) base.set_object(o.handle, o);
  // Reading the written file gives the DIMASSOC its kept pairs. The edit below leaves those pairs
  // alone, so they still say 0x60 and 5 while the record says 0x99 and 1.
  CadDocument read = testing::write_and_read(base, DwgVersion::AC1032, false);
  CadObject* object = read.object_mut(0x107);
  ASSERT_NE(object, nullptr);
  AssocObject* dim = object->get_if<AssocObject>();
  ASSERT_NE(dim, nullptr);
  ASSERT_TRUE(dim->raw_dxf_codes.has_value());
  std::get<DimAssociation>(dim->data).dimension_handle = 0x99;
  // Going from 5 (binary 101) to 1 clears bit 2. The record still holds its reference in slot 2,
  // but the writer goes by the bits, so that slot reads back empty.
  std::get<DimAssociation>(dim->data).associativity = 1;
  EXPECT_FALSE(assoc_kept_pairs_current(*dim));
  // Replaying the stale pairs would bring back handle 0x60; finding 0x99 below shows that the
  // document writer also falls back to the record, not just the check above.
  const CadDocument again = testing::write_and_read(read, DwgVersion::AC1032, false);
  const auto objects = testing::objects_of<AssocObject>(again);
  ASSERT_EQ(objects.count(0x107), 1u);
  const DimAssociation& got = std::get<DimAssociation>(objects.at(0x107).data);
  EXPECT_EQ(got.dimension_handle, 0x99u);
  EXPECT_EQ(got.associativity, 1u);
  EXPECT_EQ(got.point_refs[2].size(), 0u);  // slot 2 is no longer associated
}

TEST(DxfAssocObjectWriter, GroupsOfTheEdgeCases) {
  // A geometry dependency without a class text takes the one of its kind.
  {
    AssocGeomDependency g;
    g.subent_kind = 5;
    const auto groups = record_groups(assoc(0x20, "ACDBASSOCGEOMDEPENDENCY", AssocKind::GeomDependency, g));
    EXPECT_NE(std::find(groups.begin(), groups.end(), "1 AcDbAssocAsmBasedEntityPersSubentId"), groups.end());
    // Kind 2 supplies no class text of its own. Group 1 is still written, with an empty value,
    // which groups_of shows as "1 " with its trailing blank.
    g.subent_kind = 2;
    const auto plain = record_groups(assoc(0x20, "ACDBASSOCGEOMDEPENDENCY", AssocKind::GeomDependency, g));
    EXPECT_NE(std::find(plain.begin(), plain.end(), "1 "), plain.end());
  }
  // Array parameters close with their class's marker, also when built without one.
  for (const std::string& held : {std::string(), std::string("AcDbObject"), std::string("AcDbAssocArrayPathParameters")}) {
    AssocObject o = assoc(0x22, "ACDBASSOCARRAYPATHPARAMETERS", AssocKind::ArrayParameters, AssocArrayParameters{});
    // The closing marker does not depend on this field: an empty name, a base class name and the
    // right name all have to end in the same group.
    o.class_name = held;
    const auto groups = record_groups(o);
    // Calling back() on an empty vector is undefined, so the emptiness check has to stop the test
    // first.
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.back(), "100 AcDbAssocArrayPathParameters") << "held \"" << held << "\"";
  }
  // A plain object writes its head only.
  {
    PairWriter out(false, std::nullopt, false);
    write_assoc_object_record(out, DwgVersion::AC1032, assoc(0x21, "ACDBASSOCACTIONBODY", AssocKind::Empty, AssocNone{}));
    EXPECT_EQ(testing::groups_of(out.data()), (std::vector<std::string>{"0 ACDBASSOCACTIONBODY", "5 21", "330 C"}));
  }
  // A node record: the flag before the connections up to AC1024, after them from AC1027.
  {
    AssocConstraintNode n;
    n.node_id = 3;
    n.flag = 1;
    n.connections = {7, 8};
    PairWriter old_out(false, std::nullopt, false), new_out(false, std::nullopt, false);
    write_constraint_node_record(old_out, DwgVersion::AC1024, n);
    write_constraint_node_record(new_out, DwgVersion::AC1027, n);
    // Read as id 3, flag 1, two connections, then 7 and 8. Id, count and connections all use code
    // 90, so only their order and the count tell them apart; that is why the place of the 70
    // matters to a reader.
    EXPECT_EQ(testing::groups_of(old_out.data()), (std::vector<std::string>{"90 3", "70 1", "90 2", "90 7", "90 8"}));
    EXPECT_EQ(testing::groups_of(new_out.data()), (std::vector<std::string>{"90 3", "90 2", "90 7", "90 8", "70 1"}));
  }
  // A set slot with no reference writes one default reference; a clear slot nothing.
  // A reference without a snap mode has no sub-entity type, marker or external names.
  {
    DimAssociation d;
    // The 2 sets bit 1, which names slot 1, while the reference made below lies in slot 0. Slot 1
    // is set and empty and gets the default reference; slot 0 is filled but clear and adds
    // nothing. That leaves one reference in the expected groups.
    d.associativity = 2;
    d.point_refs[0].resize(1);
    PairWriter out(false, std::nullopt, false);
    write_dim_assoc(out, d);
    EXPECT_EQ(testing::groups_of(out.data()),
              (std::vector<std::string>{"100 AcDbDimAssoc", "330 0", "90 2", "70 0", "71 0", "1 ", "72 0", "40 0.0", "10 0.0", "20 0.0", "30 0.0", "75 0"}));
  }
  // Only the slots named by bits 0 to 3 are written, in slot order; an intersection
  // snap (6 or 11) adds the intersection objects, a plain snap does not.
  {
    DimAssociation d;
    d.dimension_handle = 0x99;
    d.associativity = 0x15;  // slots 0 and 2; bit 4 names no slot
    OsnapPointRef cross;
    cross.class_name = "AcDbOsnapPointRef";
    cross.osnap_type = 6;
    cross.object_handles = {0x41};
    cross.subent_type = 1;
    cross.gs_marker = 2;
    cross.intersect_handles = {0x42};
    cross.intersect_subent_type = 3;
    cross.intersect_gs_marker = 4;
    cross.intersect_xref_names = {"X2"};
    // The plain reference is a copy and still holds the intersection handle, type, marker and
    // name. Their absence from its expected groups shows that the snap mode decides what is
    // written, not whether the fields are filled.
    OsnapPointRef end = cross;
    end.osnap_type = 1;
    d.point_refs[0] = {cross};
    d.point_refs[1] = {end};
    d.point_refs[2] = {end, cross};
    d.point_refs[3] = {cross};
    PairWriter out(false, std::nullopt, false);
    write_dim_assoc(out, d);
    // Handles are written in hexadecimal and the bit set in decimal: 0x99 gives "330 99" and 0x15
    // gives "90 21".
    const std::vector<std::string> head = {"100 AcDbDimAssoc", "330 99", "90 21", "70 0", "71 0"};
    const std::vector<std::string> crossed = {"1 AcDbOsnapPointRef", "72 6", "331 41", "73 1", "91 2", "40 0.0",
                                              "10 0.0", "20 0.0", "30 0.0", "332 42", "74 3", "92 4", "302 X2"};
    const std::vector<std::string> plain = {"1 AcDbOsnapPointRef", "72 1", "331 41", "73 1", "91 2", "40 0.0",
                                            "10 0.0", "20 0.0", "30 0.0"};
    std::vector<std::string> want = head;
    // The order is slot 0 with its one crossed reference, then slot 2 with plain followed by
    // crossed. Slots 1 and 3 are filled but their bits are clear. Group 75 is 1 just for plain,
    // the one reference with another behind it in its slot.
    for (const auto* part : {&crossed, &plain, &crossed}) {
      want.insert(want.end(), part->begin(), part->end());
      want.push_back(part == &plain ? "75 1" : "75 0");
    }
    EXPECT_EQ(testing::groups_of(out.data()), want);
  }
  // A reference without a snap mode leaves out its sub-entity type, marker and external
  // names, and the reference after it keeps its own through a write and a read.
  {
    DimAssociation d;
    d.associativity = 1;
    OsnapPointRef none;
    none.class_name = "AcDbOsnapPointRef";
    none.subent_type = 2;
    none.gs_marker = 5;
    none.xref_names = {"XREF1"};
    none.near_param = 0.5;
    none.extra_flag = 1;
    OsnapPointRef end;
    end.class_name = "AcDbOsnapPointRef";
    end.osnap_type = 1;
    end.subent_type = 3;
    end.gs_marker = 9;
    d.point_refs[0] = {none, end};
    PairWriter out(false, std::nullopt, false);
    write_dim_assoc(out, d);
    const auto groups = testing::groups_of(out.data());
    // The search lands on the first reference, since the head has no group 72 and the second
    // reference writes "72 1". The near parameter must follow directly, with none of the type 2,
    // marker 5 or XREF1 between them.
    const auto first = std::find(groups.begin(), groups.end(), "72 0");
    ASSERT_NE(first, groups.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 2), (std::vector<std::string>{"72 0", "40 0.5"}));
    const CadDocument base = testing::read_bytes_ok(testing::objects_text({}));
    CadDocument doc = base;
    doc.set_object(0x140, assoc(0x140, "DIMASSOC", AssocKind::DimAssoc, d));
    const CadDocument again = testing::write_and_read(doc, DwgVersion::AC1032, false);
    const auto objects = testing::objects_of<AssocObject>(again);
    ASSERT_EQ(objects.count(0x140), 1u);
    const DimAssociation& got = std::get<DimAssociation>(objects.at(0x140).data);
    ASSERT_EQ(got.point_refs[0].size(), 2u);
    EXPECT_EQ(got.point_refs[0][0].subent_type, 0);
    EXPECT_EQ(got.point_refs[0][0].gs_marker, 0);
    EXPECT_TRUE(got.point_refs[0][0].xref_names.empty());
    EXPECT_EQ(got.point_refs[0][0].near_param, 0.5);
    EXPECT_EQ(got.point_refs[0][1].osnap_type, 1);
    EXPECT_EQ(got.point_refs[0][1].subent_type, 3);
    EXPECT_EQ(got.point_refs[0][1].gs_marker, 9);
  }
  // The parameter-based part: nothing at all when every field is zero or empty; with a
  // value parameter it ends on the parameter, without the closing 90 and 330.
  {
    AssocSmartCenterActionBody empty;
    // The body's version does not belong to the parameter-based part, so setting it still leaves
    // that part empty and even its subclass marker is left out.
    empty.body_version = 1;
    const auto none = record_groups(assoc(0x23, "ACDBCENTERMARKACTIONBODY", AssocKind::SmartCenterActionBody, empty));
    EXPECT_EQ(std::find(none.begin(), none.end(), "100 AcDbAssocParamBasedActionBody"), none.end());

    AssocSmartCenterActionBody one = empty;
    // Both fields are set to values that would stand out. Neither the 7 nor handle 24 appears in
    // the expected groups, which stop at the parameter's own handle, 25.
    one.head.head_value_3 = 7;
    one.head.head_handle = 0x24;
    AssocValueParam p;
    p.name = "Extension";
    p.handle = 0x25;
    one.head.value_params.push_back(p);
    const auto groups = record_groups(assoc(0x23, "ACDBCENTERMARKACTIONBODY", AssocKind::SmartCenterActionBody, one));
    const auto at = std::find(groups.begin(), groups.end(), "100 AcDbAssocParamBasedActionBody");
    ASSERT_NE(at, groups.end());
    EXPECT_EQ(std::vector<std::string>(at, std::find(at, groups.end(), "100 AcDbSmartCenterActionBody")),
              (std::vector<std::string>{"100 AcDbAssocParamBasedActionBody", "90 0", "90 0", "90 0", "90 0", "90 1",
                                        "90 0", "1 Extension", "90 0", "90 0", "330 25"}));
  }
  // A surface body's kind groups after the path-based part: none for a revolved body,
  // whatever it carries from a DWG file; an edge fillet not even the kind's version.
  {
    struct Case {
      std::uint8_t kind;
      std::vector<std::string> tail;
    };
    const Case cases[] = {
        {6, {"100 AcDbAssocRevolvedSurfaceActionBody", "90 1"}},
        {13, {"100 AcDbAssocEdgeFilletActionBody"}},
        {8, {"100 AcDbAssocBlendSurfaceActionBody", "90 1", "290 1", "291 1", "292 1", "72 3", "293 1", "294 1",
             "73 -2"}},
    };
    for (const Case& c : cases) {
      // All kind-specific fields are filled in each case, so the expected tails show what
      // surface_kind lets through: for kind 6 the version alone, for kind 13 just the marker, for
      // kind 8 the five flags and both shorts.
      AssocSurfaceActionBody b;
      b.surface_kind = c.kind;
      b.path_version = 4;
      b.kind_version = 1;
      b.flag_1 = b.flag_2 = b.flag_3 = b.flag_4 = b.flag_5 = true;
      b.kind_short_1 = 3;
      b.kind_short_2 = -2;
      // The three cases share one object name, so the marker of the last part can come only from
      // surface_kind.
      const auto groups = record_groups(assoc(0x26, "ASSOCSURFACEACTIONBODY", AssocKind::SurfaceActionBody, b));
      const auto at = std::find(groups.begin(), groups.end(), "100 AcDbAssocPathBasedSurfaceActionBody");
      ASSERT_NE(at, groups.end());
      std::vector<std::string> want = {"100 AcDbAssocPathBasedSurfaceActionBody", "90 4"};
      want.insert(want.end(), c.tail.begin(), c.tail.end());
      // The comparison runs to the end of the record, so a group written after the kind's part
      // would fail it too. The cast makes the message show a number, because a std::uint8_t prints
      // as a character.
      EXPECT_EQ(std::vector<std::string>(at, groups.end()), want) << int(c.kind);
    }
  }
  // Constraint groups without an unnamed node write the empty node in its place.
  {
    AssocConstraintGroup g;
    g.nodes.push_back(node(2, "AcConstrainedPoint", ConstrainedPoint{}));
    PairWriter out(false, std::nullopt, false);
    write_assoc_object_record(out, DwgVersion::AC1032, assoc(0x22, "ACDBASSOC2DCONSTRAINTGROUP", AssocKind::ConstraintGroup, g));
    const auto groups = testing::groups_of(out.data());
    const auto at = std::find(groups.begin(), groups.end(), "1 AcConstrainedPoint");
    ASSERT_NE(at, groups.end());
    // Looks at the five groups just before the first class name. The group holds no unnamed node,
    // yet groups for one stand there ahead of the named node.
    EXPECT_EQ(std::vector<std::string>(at - 5, at), (std::vector<std::string>{"90 1", "90 0", "90 0", "290 0", "90 1"}));
  }
}

// What a record's version, its output version or its counts leave out is not written,
// whatever the record holds: a reader takes the next groups for the fields that stand
// there instead.
// Node data whose groups depend on what the node holds: optional values write their
// groups only when present, fixed trailers and list heads always; only named nodes
// are listed, in their order.
TEST(DxfAssocObjectWriter, ConstraintNodeDataGroups) {
  ConstrainedImplicitPoint implicit_at;
  implicit_at.point = Vector3{1, 2, 0};
  ConstraintDistance directed;
  directed.direction = Vector3{0, 1, 0};
  // Pairs node data with the codes it must write, in order. A default distance still writes both
  // 340 handles but no 10, 20, 30, as its direction is optional; an implicit point puts its
  // optional point before the 280, not at the end. An empty spline still writes the counts of its
  // lists.
  const std::pair<AssocConstraintNodeData, std::vector<int>> cases[] = {
      {ConstraintDirection{6, 1, 0, std::nullopt}, {90, 290, 290}},
      {ConstraintDirection{7, 0, 1, 9}, {90, 290, 290, 90}},
      {ConstrainedPoint{}, {330, 90}},
      {ConstraintDistance{}, {90, 290, 290, 340, 340, 280}},
      {directed, {90, 290, 290, 340, 340, 280, 10, 20, 30}},
      {ConstrainedImplicitPoint{}, {330, 90, 280, 90, 90}},
      {implicit_at, {330, 90, 10, 20, 30, 280, 90, 90}},
      {ConstrainedSpline{}, {330, 90, 70, 70, 90, 40, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90}},
      {ConstraintUnknownNode{}, {}},
  };
  for (const auto& [data, codes] : cases) {
    PairWriter out(false, std::nullopt, false);
    write_constraint_node_data(out, data);
    std::vector<int> got;
    // std::stoi stops at the blank after the code, so "290 1" gives 290 and the values play no
    // part in this comparison.
    for (const std::string& g : testing::groups_of(out.data())) got.push_back(std::stoi(g));
    EXPECT_EQ(got, codes) << "node data kind " << data.index();
  }

  std::vector<AssocConstraintNode> nodes(4);
  nodes[1].class_name = "AcConstrainedLine";
  nodes[3].class_name = "AcParallelConstraint";
  const std::vector<const AssocConstraintNode*> named = select_named_nodes(nodes);
  // The result points into the vector passed in and copies no nodes, hence the comparison with the
  // addresses of nodes 1 and 3. The pointers hold only as long as that vector lives and is not
  // resized.
  EXPECT_EQ(named, (std::vector<const AssocConstraintNode*>{&nodes[1], &nodes[3]}));
  EXPECT_TRUE(select_named_nodes(std::vector<AssocConstraintNode>(2)).empty());
}

// The 8-bit values (a node's status, a dimensional constraint's or an implicit
// point's kind, an extend surface's byte, an evaluated byte value) are a byte's value
// line, not aligned; the node's status stands before its connections up to AC1024 and
// after them from AC1027.
TEST(DxfAssocObjectWriter, EightBitValuesAreUnalignedBytes) {
  // This local variable hides the helper function node for the rest of the test.
  AssocConstraintNode node;
  node.node_id = 3;
  node.flag = 1;
  node.connections = {7, 8};
  for (const auto& [version, want] :
       {std::pair{DwgVersion::AC1024, std::string(" 90\r\n     3\r\n 70\r\n1\r\n 90\r\n     2\r\n 90\r\n     7\r\n 90\r\n     8\r\n")},
        std::pair{DwgVersion::AC1027, std::string(" 90\r\n     3\r\n 90\r\n     2\r\n 90\r\n     7\r\n 90\r\n     8\r\n 70\r\n1\r\n")}}) {
    // Compares the raw text, as groups_of would drop the padding. A 90 value is right-aligned to
    // six columns ("     3"), while the 70 here stands as a bare "1".
    PairWriter out(false, std::nullopt, false);
    write_constraint_node_record(out, version, node);
    EXPECT_EQ(out.data(), want) << dwg_version_code(version);
  }
  auto ends_with = [](const std::string& text, const std::string& tail) {
    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The direction is left unset so that the 280 is the last group; with one, 10, 20 and 30 would
  // follow and the tail would not match. The implicit point below always has two 90 groups after
  // its 280, so its tail includes them.
  ConstraintDistance distance;
  distance.flag_3 = 2;
  ConstrainedImplicitPoint implicit;
  implicit.flag_1 = 4;
  for (const auto& [data, tail] : {std::pair{AssocConstraintNodeData{distance}, std::string("280\r\n2\r\n")},
                                   std::pair{AssocConstraintNodeData{implicit}, std::string("280\r\n4\r\n 90\r\n     0\r\n 90\r\n     0\r\n")}}) {
    PairWriter out(false, std::nullopt, false);
    write_constraint_node_data(out, data);
    EXPECT_TRUE(ends_with(out.data(), tail)) << out.data();
  }
  AssocSurfaceActionBody extend;
  extend.surface_kind = 1;
  extend.kind_byte = 9;
  PairWriter body(false, std::nullopt, false);
  write_assoc_object_record(body, DwgVersion::AC1032,
                            assoc(0x120, "ACDBASSOCEXTENDSURFACEACTIONBODY", AssocKind::SurfaceActionBody, extend));
  EXPECT_TRUE(ends_with(body.data(), "AcDbAssocExtendSurfaceActionBody\r\n 90\r\n     0\r\n280\r\n9\r\n")) << body.data();
  AssocVariable variable;
  // The explicit type selects the byte alternative of the value; a plain 6 would be an int. No
  // code is assigned here, and the value still has to come out under 280, unpadded.
  variable.value.value = std::uint8_t{6};
  PairWriter var(false, std::nullopt, false);
  write_assoc_object_record(var, DwgVersion::AC1032, assoc(0x121, "ACDBASSOCVARIABLE", AssocKind::Variable, variable));
  EXPECT_NE(var.data().find("  1\r\n\r\n280\r\n6\r\n290\r\n"), std::string::npos) << var.data();
}

TEST(DxfAssocObjectWriter, VersionsAndCountsLeaveOutTheirGroups) {
  auto body = [](DwgVersion version, const AssocObject& o) {
    PairWriter out(false, std::nullopt, false);
    write_assoc_object_record(out, version, o);
    std::vector<std::string> groups = testing::groups_of(out.data());
    // Three is right only for objects from assoc, whose head has no reactors or extension
    // dictionary; either of them would add groups before the body.
    groups.erase(groups.begin(), groups.begin() + 3);  // name, handle, owner
    return groups;
  };
  // An action of version 1 ends on its dependencies, its parameter lists unwritten.
  AssocAction old_action = sample_action();
  old_action.class_version = 1;
  // The record still holds the owned parameter 0x44 and the value parameter "d1", and neither
  // appears. The last 90 counts the two dependencies that follow it: 360 for the owned 42 and 330
  // for 43.
  EXPECT_EQ(body(DwgVersion::AC1032, assoc(0x30, "ACDBASSOCACTION", AssocKind::Action, old_action)),
            (std::vector<std::string>{"100 AcDbAssocAction", "90 1", "90 1", "330 40", "360 41", "90 3", "90 2",
                                      "90 2", "360 42", "330 43"}));
  // A parameter's flags stand between its version and its name from AC1027 on.
  AssocActionParam param;
  param.class_version = 2;
  param.param_flags = 3;
  param.name = "p";
  const AssocObject plain = assoc(0x31, "ACDBASSOCACTIONPARAM", AssocKind::ActionParam, param);
  EXPECT_EQ(body(DwgVersion::AC1024, plain), (std::vector<std::string>{"100 AcDbAssocActionParam", "90 2", "1 p"}));
  EXPECT_EQ(body(DwgVersion::AC1027, plain),
            (std::vector<std::string>{"100 AcDbAssocActionParam", "90 2", "90 3", "1 p"}));
  // A compound parameter: nothing after its owned parameters without a reference; a
  // reference that counts 0 writes its version, count and first handle only.
  AssocCompoundActionParam compound;
  compound.param = param;
  compound.compound_version = 1;
  compound.owned_params = {0x50};
  const std::vector<std::string> head = {"100 AcDbAssocActionParam", "90 2", "90 3", "1 p",
                                         "100 AcDbAssocCompoundActionParam", "90 1", "90 0", "90 1", "360 50"};
  EXPECT_EQ(body(DwgVersion::AC1032, assoc(0x32, "ACDBASSOCCOMPOUNDACTIONPARAM", AssocKind::CompoundActionParam, compound)),
            head);
  // In the order of the fields, the version is 4, the count 0 and the first handle 0x51. The
  // values 0x52, 7 and 0x53 are held by the record but must not appear behind the count of 0.
  compound.reference = AssocParamReference{4, 0, 0x51, 0x52, 7, 0x53};
  std::vector<std::string> counted_none = head;
  counted_none.insert(counted_none.end(), {"90 4", "90 0", "330 51"});
  EXPECT_EQ(body(DwgVersion::AC1032, assoc(0x32, "ACDBASSOCCOMPOUNDACTIONPARAM", AssocKind::CompoundActionParam, compound)),
            counted_none);
  // A dimension association with no point set writes none of the references it holds.
  DimAssociation dim;
  dim.dimension_handle = 0x60;
  dim.point_refs[0].resize(2);
  dim.point_refs[3].resize(1);
  EXPECT_EQ(body(DwgVersion::AC1032, assoc(0x33, "DIMASSOC", AssocKind::DimAssoc, dim)),
            (std::vector<std::string>{"100 AcDbDimAssoc", "330 60", "90 0", "70 0", "71 0"}));
}

// The associative objects of the LibreDWG example drawings (libredwg/example_2000.dxf
// to example_2018.dxf, text and binary): written from their records they read back
// to the records their kept pairs give, and those pairs are current, so a plain
// read and write still replays them unchanged.
TEST(DxfAssocObjectWriter, LibreDwgExamplesWriteFromTheirRecords) {
  int files = 0, objects = 0;
  for (const char* name : {"data/dxf/libredwg/example_2000.dxf", "data/dxf/libredwg/example_2004.dxf",
                           "data/dxf/libredwg/example_2007.dxf", "data/dxf/libredwg/example_2010.dxf",
                           "data/dxf/libredwg/example_2013.dxf", "data/dxf/libredwg/example_2018.dxf",
                           "data/dxf/libredwg/example_2000.dxfb", "data/dxf/libredwg/example_2018.dxfb",
                           "data/dxf/ezdxf/uncommon.dxf"}) {
    const std::filesystem::path path = lumetra::testing::SharedFile(name);
    // A file that is not there is passed over, so the test runs with whichever of the drawings
    // exist and is skipped only when none is found.
    if (path.empty()) continue;
    // Binary mode keeps the line ends and the bytes of the .dxfb files as they are on disk.
    std::ifstream in(path, std::ios::binary);
    const CadDocument doc = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
    ++files;
    for (const auto& [h, a] : testing::objects_of<AssocObject>(doc)) {
      ++objects;
      EXPECT_TRUE(assoc_kept_pairs_current(a)) << name << " " << a.dxf_name << " " << std::hex << h;
      PairWriter out(false, std::nullopt, false);
      // Calls the record function directly. Since the kept pairs are current,
      // write_assoc_object_dxf would replay them and the typed writer would not be tested. The
      // output is text even when the drawing was binary.
      write_assoc_object_record(out, doc.version, a);
      const std::string& text = out.data();
      // Steps over the first two lines, the code 0 and the object's name, because
      // read_assoc_object is given the name as an argument and starts at the group after it. The
      // view passed on points into the buffer of out, which has to outlive it.
      const std::size_t after_name = text.find('\n', text.find('\n') + 1) + 1;
      const auto reader = make_text_reader(std::string_view(text).substr(after_name));
      auto read = read_assoc_object(*reader, a.dxf_name, doc.version);
      ASSERT_TRUE(std::holds_alternative<AssocObject>(read));
      AssocObject got = std::get<AssocObject>(read);
      expect_same_record(got, a, std::string(name) + " " + a.dxf_name);
      EXPECT_EQ(got.handle, a.handle);
    }
  }
  if (files == 0) GTEST_SKIP() << "shared files not found: data/dxf/libredwg";
  EXPECT_GT(objects, 0);
}

// The action parameters of an R2018 drawing written for AC1024 have no value after
// their version, whatever pairs they kept; for AC1032 they keep it.
TEST(DxfAssocObjectWriter, ActionParametersWrittenForAnOlderVersionLeaveOutTheirValue) {
  const std::filesystem::path path = lumetra::testing::SharedFile("data/dxf/libredwg/example_2018.dxf");
  if (path.empty()) GTEST_SKIP() << "shared files not found: data/dxf/libredwg";
  std::ifstream in(path, std::ios::binary);
  const CadDocument doc = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
  // The second number is how many 90 groups follow the parameter's marker: just the version for
  // AC1024, the version and the flags for AC1032.
  for (const auto& [version, values] : {std::pair{DwgVersion::AC1024, 1}, std::pair{DwgVersion::AC1032, 2}}) {
    SCOPED_TRACE(dwg_version_code(version));
    CadDocument copy = doc;
    // Only the document's version changes. The objects still carry the pairs read from the newer
    // file, so replaying those for AC1024 would leave a second 90 behind the marker.
    copy.version = version;
    const auto bytes = write_dxf_bytes(copy, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
    int params = 0;
    // The bound keeps the three groups after the marker in range: up to two 90 groups and the
    // name.
    for (std::size_t i = 0; i + 3 < g.size(); ++i) {
      if (g[i] != "100 AcDbAssocActionParam") continue;
      ++params;
      // Counts the run of 90 groups right behind the marker. The check for group 1 after it makes
      // sure the run ended at the name and not at some other group.
      int nineties = 0;
      while (i + 2 + nineties < g.size() && g[i + 1 + nineties].rfind("90 ", 0) == 0) ++nineties;
      EXPECT_EQ(nineties, values) << i;
      EXPECT_EQ(g[i + 1 + nineties].rfind("1 ", 0), 0u) << g[i + 1 + nineties];
    }
    // Without this check a drawing that wrote no action parameters would pass, as the loop would
    // have compared nothing.
    EXPECT_GT(params, 0);
  }
}

// ezdxf reads a drawing with the code-built associative objects with no more audit
// errors than the same drawing without them, and finds every one of them.
TEST(DxfAssocObjectWriter, EzdxfReadsTheTypedRecords) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  CadDocument typed = testing::read_bytes_ok(testing::objects_text({}));
  // The copy has to be taken before the objects are added, since it is the baseline for both
  // comparisons below.
  const CadDocument plain = typed;
  for (const AssocObject& o : code_built_objects()) typed.set_object(o.handle, o);
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      // The names in the list begin with one of these three strings; the extruded surface body is
      // the one that needs 'ASSOC', as its name lacks the ACDB in front.
      const auto none = testing::ezdxf_findings(plain, version, binary, "('ACDB', 'ASSOC', 'DIMASSOC')");
      const auto with = testing::ezdxf_findings(typed, version, binary, "('ACDB', 'ASSOC', 'DIMASSOC')");
      EXPECT_LE(with.audit_errors, none.audit_errors);
      // Taking the difference removes whatever matching objects the bare drawing already has, so
      // it must equal the 16 that were added.
      EXPECT_EQ(with.objects - none.objects, static_cast<int>(code_built_objects().size()));
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
