#include "io/dxf/reader/assoc_object_reader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "tests/support/shared_data.h"
#include "acis/acis.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

DxfSubclassPairs grouped(const std::vector<std::tuple<std::string, int, std::string>>& rows) {
  DxfSubclassPairs p;
  for (const auto& [marker, code, text] : rows) p.add(marker, code, text);
  return p;
}

// The object read from the pairs after its code-0 name; the record must read.
AssocObject read_one(const std::string& name, const Pairs& pairs) {
  std::string bytes;
  for (const auto& [c, v] : pairs) bytes += std::to_string(c) + "\n" + v + "\n";
  const auto reader = make_text_reader(bytes);
  auto read = read_assoc_object(*reader, name, DwgVersion::AC1032);
  EXPECT_TRUE(std::holds_alternative<AssocObject>(read));
  return std::holds_alternative<AssocObject>(read) ? std::get<AssocObject>(read) : AssocObject{};
}

template <typename T>
T data_of(const AssocObject& o) {
  const T* d = std::get_if<T>(&o.data);
  EXPECT_NE(d, nullptr) << o.dxf_name;
  return d != nullptr ? *d : T{};
}

TEST(DxfSubclassPairs, LookUpsByMarkerAndCode) {
  const DxfSubclassPairs p = grouped({{"", 90, "4"},
                                      {"AcDbA", 90, " -17 "},
                                      {"AcDbA", 90, "7"},
                                      {"AcDbA", 90, "9"},
                                      {"AcDbB", 90, "2147483648"},
                                      {"AcDbB", 91, "-2147483648"},
                                      {"AcDbB", 92, "+"},
                                      {"AcDbB", 93, ""},
                                      {"AcDbB", 94, "12ab"},
                                      {"AcDbB", 1, " text "},
                                      {"AcDbB", 40, " 2.5 "}});
  EXPECT_EQ(subclass_values(p, "AcDbA", 90), (std::vector<std::string_view>{"-17", "7", "9"}));
  EXPECT_EQ(subclass_int(p, "AcDbA", 90), 9);
  EXPECT_EQ(subclass_int(p, "", 90), 4);  // before the first marker
  EXPECT_EQ(subclass_int_at(p, "AcDbA", 90, 0), -17);
  EXPECT_EQ(subclass_int_at(p, "AcDbA", 90, 1), 7);
  EXPECT_EQ(subclass_int_at(p, "AcDbA", 90, 1), 7);  // nothing consumed
  EXPECT_EQ(subclass_int_at(p, "AcDbA", 90, 3), 0);
  EXPECT_TRUE(subclass_values(p, "ACDBA", 90).empty());  // markers are case-sensitive
  EXPECT_FALSE(has_subclass(p, "ACDBA"));
  EXPECT_TRUE(has_subclass(p, "AcDbB"));
  const std::pair<int, std::int32_t> ints[] = {{90, 0}, {91, INT32_MIN}, {92, 0}, {93, 0}, {94, 0}};
  for (const auto& [code, want] : ints) EXPECT_EQ(subclass_int(p, "AcDbB", code), want) << code;
  EXPECT_EQ(subclass_values(p, "AcDbB", 1).front(), " text ");  // text keeps its spaces
  EXPECT_EQ(subclass_values(p, "AcDbB", 40).front(), "2.5");
  EXPECT_DOUBLE_EQ(subclass_real_at(p, "AcDbB", 40, 0), 2.5);
}

TEST(DxfSubclassPairs, CursorReadsConsumeUpToTheirCode) {
  const DxfSubclassPairs p = grouped({{"S", 70, "1"}, {"S", 90, "5"}, {"S", 90, "6"}, {"T", 70, "1"}});
  PairCursor c = subclass_cursor(p, "S");
  EXPECT_EQ(c.next_int(90), 5);
  EXPECT_EQ(c.next_int(90), 6);
  PairCursor t = subclass_cursor(p, "T");
  EXPECT_EQ(t.next_int(90), 0);  // missing: the cursor ends
  EXPECT_TRUE(t.at_end());
  EXPECT_EQ(t.next_int(70), 0);
  PairCursor none = subclass_cursor(p, "absent");
  EXPECT_TRUE(none.at_end());
  EXPECT_EQ(list_count(-5), 0u);
  EXPECT_EQ(list_count(0), 0u);
  EXPECT_EQ(list_count(200000), 100000u);
}

TEST(DxfAssocObjectReader, GatheringTakesTheCommonObjectData) {
  const AssocObject o = read_one("AcDbAssocDependency",
                                 {{5, "10"}, {102, "{ACAD_REACTORS"}, {330, "A1"}, {102, "}"},
                                  {102, "{ACAD_XDICTIONARY"}, {360, "B2"}, {102, "}"}, {330, "C3"},
                                  {5, "11"}, {100, "AcDbAssocDependency"}, {90, "2"}, {90, "0"},
                                  {330, "D4"}, {360, "E5"}});
  EXPECT_EQ(o.handle, 0x11u);  // the last code 5
  EXPECT_EQ(o.reactors, std::vector<Handle>{0xA1});
  EXPECT_EQ(o.xdictionary_handle, Handle{0xB2});
  EXPECT_EQ(o.owner_handle, 0xC3u);
  EXPECT_EQ(o.dxf_name, "AcDbAssocDependency");
  EXPECT_EQ(o.class_name, "AcDbAssocDependency");
  EXPECT_EQ(o.kind, AssocKind::Dependency);
  // The 330 after the marker is filed, not taken as the owner: it is a field here
  // only when the cursor reaches it, so the missing flags leave the rest at defaults.
  const AssocDependency d = data_of<AssocDependency>(o);
  EXPECT_EQ(d.class_version, 2u);
  EXPECT_EQ(d.dependent_on_handle, kNoHandle);
  // Every pair but the first handle is kept, in file order, for writing back.
  ASSERT_TRUE(o.raw_dxf_codes);
  EXPECT_EQ(o.raw_dxf_codes->front(), (std::pair<std::int32_t, std::string>{102, "{ACAD_REACTORS"}));
  EXPECT_EQ(o.raw_dxf_codes->size(), 13u);
}

// The associative dimension of the LibreDWG example drawing (libredwg/example_2018.dxf,
// objects 38E to 397), cut down to what the readers take.
const Pairs kNetwork = {{5, "38E"}, {330, "38D"}, {100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "390"},
                        {360, "0"}, {90, "1"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"},
                        {100, "AcDbAssocNetwork"}, {90, "0"}, {90, "1"}, {90, "1"}, {360, "391"}, {90, "0"}};
const Pairs kAction = {{5, "391"}, {330, "38E"}, {100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "38E"},
                       {360, "392"}, {90, "1"}, {90, "2"}, {90, "2"}, {360, "396"}, {360, "397"}, {90, "0"},
                       {90, "1"}, {360, "393"}, {90, "0"}, {90, "0"}};
const Pairs kGeomDependency = {{5, "396"}, {330, "391"}, {100, "AcDbAssocDependency"}, {90, "2"}, {90, "0"},
                               {290, "1"}, {290, "0"}, {290, "1"}, {290, "1"}, {90, "2147483647"}, {330, "37D"},
                               {290, "0"}, {330, "0"}, {330, "0"}, {360, "0"}, {90, "1"},
                               {100, "AcDbAssocGeomDependency"}, {90, "0"}, {290, "1"},
                               {1, "AcDbAssocAsmBasedEntityPersSubentId"}, {90, "0"}, {90, "3"}, {90, "3"},
                               {290, "0"}};
const Pairs kDimAssoc = {{5, "3B4"}, {330, "3A8"}, {100, "AcDbDimAssoc"}, {330, "399"}, {90, "7"}, {70, "0"},
                         {71, "0"}, {1, "AcDbOsnapPointRef"}, {72, "13"}, {331, "398"}, {73, "2"}, {91, "0"},
                         {40, "4.131293495034893"}, {10, "0.0"}, {20, "0.0"}, {30, "2.0E+50"}, {75, "0"},
                         {1, "AcDbOsnapPointRef"}, {72, "1"}, {331, "398"}, {73, "2"}, {91, "0"},
                         {40, "7.448450234144667"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {75, "0"}};

TEST(DxfAssocObjectReader, NetworkActionAndDependencies) {
  const AssocNetwork n = data_of<AssocNetwork>(read_one("ACDBASSOCNETWORK", kNetwork));
  EXPECT_EQ(n.action.class_version, 2u);
  EXPECT_EQ(n.action.owning_network_handle, 0x390u);
  EXPECT_EQ(n.action.action_index, 1);
  ASSERT_EQ(n.actions.size(), 1u);
  EXPECT_EQ(n.actions[0], (AssocDependencyRef{0x391, true}));
  EXPECT_EQ(n.network_status, 1);

  const AssocAction a = data_of<AssocAction>(read_one("ACDBASSOCACTION", kAction));
  EXPECT_EQ(a.action_body_handle, 0x392u);
  EXPECT_EQ(a.max_dependency_index, 2);
  EXPECT_EQ(a.dependencies, (std::vector<AssocDependencyRef>{{0x396, true}, {0x397, true}}));
  EXPECT_EQ(a.owned_param_handles, std::vector<Handle>{0x393});
  EXPECT_TRUE(a.value_params.empty());

  // Class version 1: the lists after the dependencies are not read.
  const AssocAction old = data_of<AssocAction>(
      read_one("ASSOCACTION", {{100, "AcDbAssocAction"}, {90, "1"}, {90, "0"}, {330, "1"}, {360, "2"}, {90, "0"},
                               {90, "0"}, {90, "2"}, {330, "A"}, {360, "B"}, {90, "0"}, {90, "1"}, {360, "C"}}));
  EXPECT_EQ(old.dependencies, (std::vector<AssocDependencyRef>{{0xA, false}, {0xB, true}}));
  EXPECT_TRUE(old.owned_param_handles.empty());
  // A third dependency that is missing comes back empty.
  const AssocAction short_list = data_of<AssocAction>(
      read_one("ASSOCACTION", {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "1"}, {360, "2"}, {90, "0"},
                               {90, "0"}, {90, "3"}, {330, "A"}, {360, "B"}}));
  EXPECT_EQ(short_list.dependencies, (std::vector<AssocDependencyRef>{{0xA, false}, {0xB, true}, {0, false}}));

  const AssocGeomDependency g = data_of<AssocGeomDependency>(read_one("ACDBASSOCGEOMDEPENDENCY", kGeomDependency));
  EXPECT_TRUE(g.dependency.flag_1);
  EXPECT_FALSE(g.dependency.flag_2);
  EXPECT_EQ(g.dependency.order, 2147483647);
  EXPECT_EQ(g.dependency.dependent_on_handle, 0x37Du);
  EXPECT_FALSE(g.dependency.name.has_value());
  EXPECT_EQ(g.dependency.trailing_value, 1);
  EXPECT_TRUE(g.geom_flag);
  EXPECT_EQ(g.subent_kind, 5);
  EXPECT_EQ(g.subent_ids, (std::vector<std::int32_t>{0, 3, 3}));
  EXPECT_FALSE(g.flag_after_ids);

  // A name flag of 0 reads no name even where a code-1 pair stands; the handles
  // after it are still read in order.
  const AssocDependency named = data_of<AssocDependency>(
      read_one("ASSOCDEPENDENCY", {{100, "AcDbAssocDependency"}, {90, "2"}, {90, "0"}, {290, "0"}, {290, "0"},
                                   {290, "0"}, {290, "0"}, {90, "0"}, {330, "5"}, {290, "0"}, {1, "n"},
                                   {330, "6"}, {330, "7"}, {360, "8"}, {90, "3"}}));
  EXPECT_FALSE(named.name.has_value());
  EXPECT_EQ(named.handle_2, 6u);
  EXPECT_EQ(named.body_handle, 8u);
  EXPECT_EQ(named.trailing_value, 3);
}

// The sub-entity id comes from "AcDbAssocPersSubentId" when the object has it, else
// from the geometry subclass: its class name (kind by name, letters in any case), the
// run of 90s right after it, and a flag from the first 290 after the name that only
// the text "0" clears.
TEST(DxfAssocObjectReader, GeometryDependencySubentIds) {
  struct Case {
    std::string name, flag;
    bool pers_subclass;
    int kind;
    bool flag_set;
  };
  const Case cases[] = {
      {"ACDBASSOCSINGLEEDGEPERSSUBENTID", "1", false, 1, true},
      {"AcDbAssocSingleEdgePersSubentId", " 0 ", false, 1, false},
      {"AcDbAssocAsmBasedEntityPersSubentId", "yes", true, 5, true},
      {"AcDbAssocEdge", "0", true, 0, false},
  };
  for (const Case& k : cases) {
    Pairs pairs = {{100, "AcDbAssocDependency"}, {90, "2"}, {100, "AcDbAssocGeomDependency"}, {90, "3"}, {290, "1"}};
    const Pairs decoy = {{1, "AcDbAssocSingleEdgePersSubentId"}, {90, "9"}, {290, "1"}};
    const Pairs subent = {{1, k.name}, {90, "4"}, {90, " -2"}, {90, "x"}, {70, "1"}, {90, "8"}, {290, k.flag}};
    if (k.pers_subclass) {
      pairs.insert(pairs.end(), decoy.begin(), decoy.end());
      pairs.emplace_back(100, "AcDbAssocPersSubentId");
    }
    pairs.insert(pairs.end(), subent.begin(), subent.end());
    const AssocGeomDependency g = data_of<AssocGeomDependency>(read_one("ACDBASSOCGEOMDEPENDENCY", pairs));
    EXPECT_EQ(g.subent_class_name, k.name);
    EXPECT_EQ(g.subent_kind, k.kind) << k.name;
    EXPECT_EQ(g.subent_ids, (std::vector<std::int32_t>{4, -2, 0})) << k.name;
    EXPECT_EQ(g.flag_after_ids, k.flag_set) << k.name << " / " << k.flag;
    EXPECT_EQ(g.geom_version, 3u);
    EXPECT_TRUE(g.geom_flag);
    EXPECT_FALSE(g.extra_flag);
  }
  // Without a class name: no ids and no flag.
  const AssocGeomDependency bare = data_of<AssocGeomDependency>(
      read_one("ACDBASSOCGEOMDEPENDENCY", {{100, "AcDbAssocGeomDependency"}, {90, "1"}, {90, "5"}, {290, "1"}}));
  EXPECT_TRUE(bare.subent_class_name.empty());
  EXPECT_TRUE(bare.subent_ids.empty());
  EXPECT_FALSE(bare.flag_after_ids);

  // A dependency without its dependent-on handle: that read runs to the end, so the
  // name and the handles after it keep their defaults.
  const AssocDependency cut = data_of<AssocDependency>(
      read_one("ASSOCDEPENDENCY", {{100, "AcDbAssocDependency"}, {90, "2"}, {90, "1"}, {290, "1"}, {290, "0"},
                                   {290, "0"}, {290, "0"}, {90, "4"}, {290, "1"}, {1, "n"}, {360, "8"}, {90, "3"}}));
  EXPECT_EQ(cut.order, 4);
  EXPECT_EQ(cut.dependent_on_handle, kNoHandle);
  EXPECT_FALSE(cut.name.has_value());
  EXPECT_EQ(cut.body_handle, kNoHandle);
  EXPECT_EQ(cut.trailing_value, 0);
}

TEST(DxfAssocObjectReader, ValueParametersAndEvaluatedValues) {
  // Three handles where the value stands: the first is the value, then the input
  // and the controlled object; with two, the value is none.
  auto param = [](std::vector<std::pair<int, std::string>> values) {
    Pairs pairs = {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "0"}, {360, "0"}, {90, "0"}, {90, "0"},
                   {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "1"}, {90, "0"}, {1, "p"}, {90, "0"}, {90, "1"}};
    pairs.insert(pairs.end(), values.begin(), values.end());
    return data_of<AssocAction>(read_one("ASSOCACTION", pairs)).value_params;
  };
  const auto three = param({{330, "A"}, {330, "B"}, {330, "C"}});
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].values[0].value.value, (decltype(AssocValue::value){Handle{0xA}}));
  EXPECT_EQ(three[0].values[0].handle, 0xBu);
  EXPECT_EQ(three[0].handle, 0xCu);
  const auto two = param({{330, "A"}, {330, "B"}});
  EXPECT_TRUE(std::holds_alternative<AssocNone>(two[0].values[0].value.value));
  EXPECT_EQ(two[0].values[0].handle, 0xAu);
  EXPECT_EQ(two[0].handle, 0xBu);
  const auto real = param({{70, "40"}, {40, "2.5"}, {330, "A"}, {330, "B"}});
  EXPECT_EQ(real[0].values[0].value, (AssocValue{2.5, 40}));
  const auto plain = param({{70, "5"}, {90, "3"}, {330, "A"}, {330, "B"}});
  EXPECT_EQ(plain[0].values[0].value, (AssocValue{std::int16_t{5}, 70}));

  const DxfSubclassPairs point = grouped({{"S", 10, "1.0"}});
  PairCursor c = subclass_cursor(point, "S");
  const AssocValue none = read_eval_value(c, false, 0);
  EXPECT_TRUE(std::holds_alternative<AssocNone>(none.value));
  EXPECT_EQ(none.code, 10);
  EXPECT_EQ(c.position(), 0u);  // not consumed

  const AssocVariable v = data_of<AssocVariable>(read_one(
      "ASSOCVARIABLE", {{100, "AcDbAssocVariable"}, {90, "2"}, {1, "d1"}, {1, "2*x"}, {1, ""}, {1, "desc"},
                        {70, "40"}, {40, "12.5"}, {290, "0"}, {1, "not read"}, {290, "1"}, {90, "4"}}));
  EXPECT_EQ(v.name, "d1");
  EXPECT_EQ(v.expression, "2*x");
  EXPECT_EQ(v.description, "desc");
  EXPECT_EQ(v.value, (AssocValue{12.5, 40}));
  EXPECT_FALSE(v.has_extra_text);
  EXPECT_TRUE(v.extra_text.empty());
  EXPECT_TRUE(v.extra_flag);
  EXPECT_EQ(v.extra_value, 4);
}

TEST(DxfAssocObjectReader, ActionParameters) {
  const AssocObject osnap = read_one(
      "ACDBASSOCOSNAPPOINTREFACTIONPARAM",
      {{5, "393"}, {330, "391"}, {100, "AcDbAssocActionParam"}, {90, "1"}, {90, "0"}, {1, ""},
       {100, "AcDbAssocCompoundActionParam"}, {90, "0"}, {90, "0"}, {90, "1"}, {360, "394"}, {90, "0"}, {90, "0"},
       {330, "0"}, {100, "ACDBASSOCOSNAPPOINTREFACTIONPARAM"}, {90, "0"}, {90, "1"}, {40, "-1.0"}});
  const auto o = data_of<AssocOsnapPointRefActionParam>(osnap);
  EXPECT_EQ(o.head.param.class_version, 1u);
  EXPECT_EQ(o.head.owned_params, std::vector<Handle>{0x394});
  ASSERT_TRUE(o.head.reference);  // a tail whose count is 0: three fields only
  EXPECT_EQ(o.head.reference->reference_count, 0);
  EXPECT_EQ(o.head.reference->handle_2, kNoHandle);
  EXPECT_EQ(o.osnap_mode, 1);
  EXPECT_DOUBLE_EQ(o.near_param, -1.0);

  const auto vertex = data_of<AssocVertexActionParam>(read_one(
      "ACDBASSOCVERTEXACTIONPARAM",
      {{100, "AcDbAssocActionParam"}, {90, "1"}, {1, "v"}, {100, "AcDbAssocSingleDependencyActionParam"}, {90, "0"},
       {330, "396"}, {100, "AcDbAssocVertexActionParam"}, {90, "0"}, {10, "-54.05474532926735"},
       {20, "11789.64909083308"}, {30, "0.0"}}));
  EXPECT_EQ(vertex.head.param.param_flags, 0);  // 90 then 1: no second 90
  EXPECT_EQ(vertex.head.param.name, "v");
  EXPECT_EQ(vertex.head.dependency_handle, 0x396u);
  EXPECT_DOUBLE_EQ(vertex.point.y, 11789.64909083308);

  const auto edge = data_of<AssocEdgeActionParam>(read_one(
      "ASSOCEDGEACTIONPARAM", {{100, "AcDbAssocEdgeActionParam"}, {90, "0"}, {90, "23"}, {330, "5"}, {10, "1"},
                               {20, "2"}, {30, "3"}, {10, "4"}, {20, "5"}, {30, "6"}, {70, "0"}, {70, "1"}}));
  EXPECT_EQ(edge.edge_extra_flag, 4);
  EXPECT_EQ(edge.edge_handle, 5u);
  EXPECT_EQ(edge.geometry, (std::vector<EdgeGeometryValue>{Vector3{1, 2, 3}, Vector3{4, 5, 6}, std::uint8_t{0},
                                                           std::uint8_t{1}}));

  // The body's modeler text: 1 and 3 lines joined by line feeds, deciphered when 70
  // says 1, cut at the end-of-data line.
  const auto body = data_of<AssocAsmBodyActionParam>(read_one(
      "ASSOCASMBODYACTIONPARAM", {{100, "AcDbAssocAsmbodyActionParam"}, {90, "0"}, {100, "AcDbModelerGeometry"},
                                  {70, "1"}, {1, "mnm"}, {3, "^"}, {1, acis::decode_dxf_sat_text("End-of-ACIS-data")},
                                  {1, "after"}}));
  EXPECT_EQ(body.acis_data.sat_data.rfind("212\nA\n", 0), 0u) << body.acis_data.sat_data;
  EXPECT_EQ(body.acis_data.sat_data.find("after"), std::string::npos);

  const auto symbol = data_of<AssocViewActionParam>(read_one(
      "ASSOCVIEWSYMBOLACTIONPARAM",
      {{100, "AcDbAssocObjectActionParam"}, {90, "3"}, {100, "AcDbAssocViewSymbolActionParam"}, {70, "9"}}));
  EXPECT_EQ(symbol.view_param_kind, 2);
  EXPECT_EQ(symbol.view_version, 9u);
  EXPECT_EQ(symbol.head.variant_version, 3);
}

// A compound parameter whose pairs end after its owned parameters has no reference;
// one with a non-zero reference count reads the second handle, the value and the
// handle after them. Edge tokens: a bad real or integer gives 0, a point without 20
// or 30 has zeros there, handles and flags give no token, and an unknown curve type
// gives curve kind 0.
TEST(DxfAssocObjectReader, CompoundReferencesAndEdgeTokens) {
  const Pairs head = {{100, "AcDbAssocActionParam"}, {90, "2"}, {1, "path"}, {100, "AcDbAssocCompoundActionParam"},
                      {90, "0"}, {90, "0"}, {90, "2"}, {360, "A1"}, {360, "A2"}};
  const auto bare = data_of<AssocCompoundActionParam>(read_one("ASSOCCOMPOUNDACTIONPARAM", head));
  EXPECT_EQ(bare.owned_params, (std::vector<Handle>{0xA1, 0xA2}));
  EXPECT_FALSE(bare.reference);
  EXPECT_EQ(bare.param.name, "path");
  EXPECT_EQ(bare.param.param_flags, 0);

  Pairs tail = head;
  tail.insert(tail.end(), {{90, "1"}, {90, "3"}, {330, "B1"}, {330, "B2"}, {90, "7"}, {330, "B3"}});
  const auto with = data_of<AssocCompoundActionParam>(read_one("ASSOCPOINTREFACTIONPARAM", tail));
  ASSERT_TRUE(with.reference);
  EXPECT_EQ(with.reference->reference_version, 1u);
  EXPECT_EQ(with.reference->reference_count, 3);
  EXPECT_EQ(with.reference->handle_1, 0xB1u);
  EXPECT_EQ(with.reference->handle_2, 0xB2u);
  EXPECT_EQ(with.reference->reference_value, 7);
  EXPECT_EQ(with.reference->handle_3, 0xB3u);

  const auto edge = data_of<AssocEdgeActionParam>(read_one(
      "ASSOCEDGEACTIONPARAM", {{100, "AcDbAssocEdgeActionParam"}, {90, "0"}, {90, "99"}, {290, "1"}, {10, "7"},
                               {40, "abc"}, {90, "x"}, {330, "5"}, {10, "1"}, {20, "2"}, {40, "0.5"}}));
  EXPECT_EQ(edge.edge_extra_flag, 0);
  EXPECT_TRUE(edge.edge_flag);
  EXPECT_EQ(edge.edge_handle, 5u);
  EXPECT_EQ(edge.geometry, (std::vector<EdgeGeometryValue>{Vector3{7, 0, 0}, 0.0, std::int32_t{0}, Vector3{1, 2, 0},
                                                           0.5}));
  const auto one_number = data_of<AssocEdgeActionParam>(
      read_one("ASSOCEDGEACTIONPARAM", {{100, "AcDbAssocEdgeActionParam"}, {90, "17"}, {10, "1"}, {40, "2"}}));
  EXPECT_TRUE(one_number.geometry.empty());
}

TEST(DxfAssocObjectReader, ActionBodiesAndArrays) {
  const auto aligned = data_of<AssocActionBody>(read_one(
      "ACDBASSOCALIGNEDDIMACTIONBODY", {{5, "392"}, {330, "391"}, {100, "AcDbAssocActionBody"}, {90, "2"}, {90, "0"},
                                        {330, "397"}, {100, "ACDBASSOCALIGNEDDIMACTIONBODY"}, {90, "0"}, {330, "0"},
                                        {330, "393"}}));
  EXPECT_EQ(aligned.body_kind, 2);
  EXPECT_EQ(aligned.body_version, 2);
  EXPECT_EQ(aligned.anchor_handle, 0x397u);
  EXPECT_EQ(aligned.handle_2, 0x393u);
  EXPECT_EQ(aligned.handle_3, kNoHandle);  // only two handles in the file

  // Up to 2010 the body holds the parameter-based part (libredwg's example_2010.dxf).
  const auto older = data_of<AssocActionBody>(read_one(
      "ACDBASSOCALIGNEDDIMACTIONBODY",
      {{100, "AcDbAssocActionBody"}, {90, "1"}, {100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"},
       {90, "1"}, {360, "393"}, {90, "0"}, {90, "0"}, {90, "0"}, {330, "397"}, {100, "ACDBASSOCALIGNEDDIMACTIONBODY"},
       {90, "0"}, {330, "0"}, {330, "393"}}));
  EXPECT_EQ(older.head.owned_param_handles, std::vector<Handle>{0x393});
  EXPECT_EQ(older.head.head_handle, 0x397u);
  EXPECT_EQ(older.anchor_handle, kNoHandle);

  const auto leader = data_of<AssocActionBody>(read_one(
      "ASSOCMLEADERACTIONBODY",
      {{100, "AcDbAssocMLeaderActionBody"}, {90, "0"}, {90, "2"}, {90, "7"}, {90, "8"}, {330, "1F"}}));
  EXPECT_EQ(leader.leader_entries, (std::vector<AssocLeaderEntry>{{0x1F, 7}, {0, 8}}));

  const auto blend = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCBLENDSURFACEACTIONBODY",
      {{100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "6"},
       {330, "AB"}, {100, "AcDbAssocBlendSurfaceActionBody"}, {90, "1"}, {290, "1"}, {291, "1"}, {294, "1"}}));
  EXPECT_EQ(blend.surface_kind, 8);
  EXPECT_TRUE(blend.flag_1 && blend.flag_2 && !blend.flag_3 && !blend.flag_4 && blend.flag_5);
  EXPECT_EQ(blend.head.head_value_3, 6);  // value-parameter count 0: the two fields after it
  EXPECT_EQ(blend.head.head_handle, 0xABu);
  // A part that stops after the closing value still gives that value.
  const auto cut = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCPLANESURFACEACTIONBODY", {{100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"}, {90, "0"},
                                      {90, "0"}, {90, "0"}, {90, "6"}, {100, "AcDbAssocSurfaceActionBody"}}));
  EXPECT_EQ(cut.head.head_value_3, 6);
  EXPECT_EQ(cut.head.head_handle, kNoHandle);
  // A part whose last value parameter has no values ends on that parameter's 90, 90 and
  // 330; one that still closes with a value and a reference after it keeps them.
  const Pairs with_param = {
      {100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "1"},
      {90, "0"}, {1, "Taper"}, {90, "3"}, {90, "0"}, {330, "5C"}};
  for (bool closed : {false, true}) {
    auto pairs = with_param;
    if (closed) pairs.insert(pairs.end(), {{90, "6"}, {330, "AB"}});
    pairs.push_back({100, "AcDbAssocPlaneSurfaceActionBody"});
    const auto body = data_of<AssocSurfaceActionBody>(read_one("ASSOCPLANESURFACEACTIONBODY", pairs));
    ASSERT_EQ(body.head.value_params.size(), 1u) << closed;
    EXPECT_EQ(body.head.value_params[0].name, "Taper");
    EXPECT_EQ(body.head.value_params[0].flags, 3) << closed;
    EXPECT_TRUE(body.head.value_params[0].values.empty()) << closed;
    EXPECT_EQ(body.head.value_params[0].handle, 0x5Cu) << closed;
    EXPECT_EQ(body.head.head_value_3, closed ? 6 : 0);
    EXPECT_EQ(body.head.head_handle, closed ? 0xABu : kNoHandle);
  }

  // An item with bit 0x10 and one handle: the handle is the second one.
  const DxfSubclassPairs item = grouped({{"S", 90, "0"}, {"S", 90, "1"}, {"S", 90, "2"}, {"S", 90, "0"},
                                         {"S", 90, "16"}, {"S", 11, "1"}, {"S", 21, "0"}, {"S", 31, "0"},
                                         {"S", 330, "77"}});
  PairCursor c = subclass_cursor(item, "S");
  const AssocArrayItem i = read_array_item(c);
  EXPECT_TRUE(i.has_position);
  EXPECT_EQ(i.locator, (std::array<std::int32_t, 3>{1, 2, 0}));
  EXPECT_FALSE(i.handle_1);
  EXPECT_EQ(i.handle_2, Handle{0x77});

  Pairs body = {{100, "AcDbAssocArrayActionBody"}, {90, "1"}, {1, "array"}};
  for (int k = 0; k < 16; ++k) body.emplace_back(40, std::to_string(k));
  const auto array = data_of<AssocArrayActionBody>(read_one("ASSOCARRAYACTIONBODY", body));
  EXPECT_TRUE(array.items.empty());
  EXPECT_EQ(array.array_value, 0);
  EXPECT_DOUBLE_EQ(array.transform[15], 15.0);  // no items: from the body's own subclass
}

// Items with a relative transform and both handles, an item with neither handle, an
// array body whose transform follows its items, and the bodies read by position alone.
TEST(DxfAssocObjectReader, ArrayItemsTransformsAndPlainBodies) {
  Pairs items = {{100, "AcDbAssocArrayActionBody"}, {90, "1"}, {1, "a"}, {90, "3"}, {90, "2"}, {1, "b"}};
  for (int k = 0; k < 16; ++k) items.emplace_back(40, "99");  // not the transform: there are items
  items.emplace_back(100, "AcDbAssocArrayItem");
  // Flags 0x12: a transform, a relative transform, then two handles.
  for (const char* v : {"0", "1", "2", "3", "18"}) items.emplace_back(90, v);
  for (int k = 0; k < 32; ++k) items.emplace_back(40, std::to_string(k));
  items.insert(items.end(), {{330, "A1"}, {330, "A2"}});
  // Flags 0: an x direction and no handle, the next item's 90 at the position.
  for (const char* v : {"0", "4", "5", "6", "0"}) items.emplace_back(90, v);
  items.insert(items.end(), {{11, "1"}, {21, "0"}, {31, "0"}});
  for (int k = 0; k < 16; ++k) items.emplace_back(40, std::to_string(100 + k));
  const auto body = data_of<AssocArrayActionBody>(read_one("ASSOCARRAYACTIONBODY", items));
  EXPECT_EQ(body.array_value, 3);
  EXPECT_EQ(body.text_2, "b");
  ASSERT_EQ(body.items.size(), 2u);
  const AssocArrayItem& first = body.items[0];
  EXPECT_FALSE(first.has_position);
  EXPECT_EQ(first.transform[15], 15.0);
  ASSERT_TRUE(first.transform_override);
  EXPECT_EQ((*first.transform_override)[0], 16.0);
  EXPECT_EQ(first.handle_1, Handle{0xA1});
  EXPECT_EQ(first.handle_2, Handle{0xA2});
  const AssocArrayItem& second = body.items[1];
  EXPECT_TRUE(second.has_position);
  EXPECT_EQ(second.position, (Vector3{1, 0, 0}));
  EXPECT_EQ(second.transform, (std::array<double, 16>{}));
  EXPECT_FALSE(second.transform_override);
  EXPECT_FALSE(second.handle_1);
  EXPECT_FALSE(second.handle_2);
  EXPECT_EQ(body.transform[0], 100.0);  // after the items, in their subclass
  EXPECT_EQ(body.transform[15], 115.0);

  const auto rotated = data_of<AssocActionBody>(read_one(
      "ASSOCROTATEDDIMACTIONBODY", {{100, "AcDbAssocActionBody"}, {90, "2"}, {90, "-2"}, {330, "9"},
                                    {100, "AssocRotatedDimActionBody"}, {90, "4"}, {330, "B1"}, {330, "B2"}}));
  EXPECT_EQ(rotated.body_kind, 5);
  EXPECT_EQ(rotated.body_short, -2);
  EXPECT_EQ(rotated.kind_version, 4);
  EXPECT_EQ(rotated.handle_2, 0xB2u);
  EXPECT_EQ(rotated.handle_3, kNoHandle);
  const auto restore = data_of<AssocActionBody>(read_one(
      "ASSOCRESTOREENTITYSTATEACTIONBODY", {{100, "AcDbAssocActionBody"}, {90, "1"}, {90, "7"}, {330, "9"},
                                            {100, "AcDbAssocRestoreEntityStateActionBody"}, {90, "3"}, {330, "C1"}}));
  EXPECT_EQ(restore.restore_body_version, 1);
  EXPECT_EQ(restore.kind_version, 3);
  EXPECT_EQ(restore.restore_handle, 0xC1u);
  EXPECT_EQ(restore.body_short, 0);  // every other field stays zero
  EXPECT_EQ(restore.anchor_handle, kNoHandle);
  const auto view = data_of<AssocViewRepActionBody>(read_one(
      "ASSOCVIEWREPACTIONBODY", {{100, "AcDbAssocActionBody"}, {90, "2"}, {100, "AcDbAssocViewRepActionBody"},
                                 {90, "6"}, {40, "0.5"}, {70, "1"}, {360, "D1"}}));
  EXPECT_EQ(view, (AssocViewRepActionBody{2, 1, 0xD1, 6, 0.5}));
  const auto trim = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCTRIMSURFACEACTIONBODY",
      {{100, "AcDbAssocSurfaceActionBody"}, {90, "1"}, {330, "E1"}, {290, "1"}, {90, "8"}, {290, "0"}, {70, "-3"},
       {100, "AcDbAssocPathBasedSurfaceActionBody"}, {90, "2"}, {100, "AcDbAssocTrimSurfaceActionBody"}, {90, "3"},
       {290, "0"}, {290, "1"}, {40, "2.5"}}));
  EXPECT_EQ(trim.surface.surface_handle, 0xE1u);
  EXPECT_EQ(trim.surface.surface_value, 8);
  EXPECT_EQ(trim.surface.surface_short, -3);
  EXPECT_EQ(trim.path_version, 2);
  EXPECT_EQ(trim.kind_version, 3);
  EXPECT_FALSE(trim.flag_1);
  EXPECT_TRUE(trim.flag_2);
  EXPECT_EQ(trim.kind_real, 2.5);
}

// A fillet body's two 2D points come as 10, 20, 10, 20: the first 10 and 20 are the
// first point. Centre marks and centre lines read alike; only the DXF name tells them
// apart.
TEST(DxfAssocObjectReader, FilletPointsAndCentreBodies) {
  const auto fillet = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCFILLETSURFACEACTIONBODY",
      {{100, "AcDbAssocFilletSurfaceActionBody"}, {90, "1"}, {70, "3"}, {10, "1.5"}, {20, "-2"}, {10, "4"},
       {20, "8.25"}}));
  EXPECT_EQ(fillet.surface_kind, 10);
  EXPECT_EQ(fillet.kind_version, 1);
  EXPECT_EQ(fillet.kind_short_1, 3);
  EXPECT_EQ(fillet.point_1, (std::array<double, 2>{1.5, -2.0}));
  EXPECT_EQ(fillet.point_2, (std::array<double, 2>{4.0, 8.25}));

  const Pairs centre = {{100, "AcDbAssocActionBody"}, {90, "2"}, {100, "AcDbAssocParamBasedActionBody"},
                        {90, "0"}, {90, "0"}, {90, "1"}, {360, "4A"}, {90, "0"}, {90, "0"}, {90, "0"}, {330, "0"},
                        {100, "AcDbSmartCenterActionBody"}, {90, "5"}};
  const AssocObject mark = read_one("ACDBCENTERMARKACTIONBODY", centre);
  const AssocObject line = read_one("ACDBCENTERLINEACTIONBODY", centre);
  EXPECT_EQ(mark.dxf_name, "ACDBCENTERMARKACTIONBODY");
  EXPECT_EQ(line.dxf_name, "ACDBCENTERLINEACTIONBODY");
  const auto a = data_of<AssocSmartCenterActionBody>(mark);
  EXPECT_EQ(a, data_of<AssocSmartCenterActionBody>(line));
  EXPECT_EQ(a.body_version, 2);
  EXPECT_EQ(a.center_version, 5);
  EXPECT_EQ(a.head.owned_param_handles, std::vector<Handle>{0x4A});
}

TEST(DxfAssocObjectReader, DimensionAssociationsAndManagers) {
  const auto d = data_of<DimAssociation>(read_one("DIMASSOC", kDimAssoc));
  EXPECT_EQ(d.dimension_handle, 0x399u);
  EXPECT_EQ(d.associativity, 7u);
  ASSERT_EQ(d.point_refs[0].size(), 1u);
  ASSERT_EQ(d.point_refs[1].size(), 1u);
  EXPECT_TRUE(d.point_refs[2].empty());  // the file stops after two references
  EXPECT_EQ(d.point_refs[0][0].osnap_type, 13);
  EXPECT_EQ(d.point_refs[0][0].object_handles, std::vector<Handle>{0x398});
  EXPECT_EQ(d.point_refs[0][0].subent_type, 2);
  EXPECT_DOUBLE_EQ(d.point_refs[0][0].point.z, 2.0e50);
  EXPECT_DOUBLE_EQ(d.point_refs[1][0].near_param, 7.448450234144667);

  // Eight references chained by 75 = 1 for one point: six are read.
  Pairs chained = {{100, "AcDbDimAssoc"}, {330, "1"}, {90, "1"}, {70, "0"}, {71, "0"}};
  for (int k = 0; k < 8; ++k) {
    chained.insert(chained.end(), {{1, "AcDbOsnapPointRef"}, {72, "0"}, {40, "0"}, {10, "0"}, {20, "0"}, {30, "0"},
                                   {75, "1"}});
  }
  EXPECT_EQ(data_of<DimAssociation>(read_one("DIMASSOC", chained)).point_refs[0].size(), 6u);

  // Bits 0 and 2: a reference without a snap mode takes no sub-entity type, marker or
  // external names even where such pairs stand, and the reference of bit 2 (an
  // intersection snap) reads its intersection fields after its point.
  const Pairs snaps = {{100, "AcDbDimAssoc"}, {330, "1"},  {90, "5"},    {70, "0"},     {71, "0"},
                       {1, "AcDbOsnapPointRef"}, {72, "0"},  {331, "2A"}, {73, "4"},     {91, "9"},
                       {301, "XR"},  {40, "0.5"}, {10, "1"},    {20, "2"},     {30, "3"},
                       {75, "0"},    {1, "AcDbOsnapPointRef"}, {72, "11"}, {331, "2B"}, {73, "1"},
                       {91, "3"},    {40, "0.25"}, {10, "4"},   {20, "5"},     {30, "6"},
                       {332, "2C"},  {74, "2"},   {92, "7"},    {302, "YR"},   {75, "0"}};
  const auto s = data_of<DimAssociation>(read_one("DIMASSOC", snaps));
  ASSERT_EQ(s.point_refs[0].size(), 1u);
  ASSERT_EQ(s.point_refs[2].size(), 1u);
  EXPECT_TRUE(s.point_refs[1].empty());
  EXPECT_TRUE(s.point_refs[3].empty());
  const OsnapPointRef& plain = s.point_refs[0][0];
  EXPECT_EQ(plain.object_handles, std::vector<Handle>{0x2A});
  EXPECT_EQ(plain.subent_type, 0);
  EXPECT_EQ(plain.gs_marker, 0);
  EXPECT_TRUE(plain.xref_names.empty());
  EXPECT_DOUBLE_EQ(plain.near_param, 0.5);
  EXPECT_DOUBLE_EQ(plain.point.z, 3.0);
  const OsnapPointRef& cross = s.point_refs[2][0];
  EXPECT_EQ(cross.subent_type, 1);
  EXPECT_EQ(cross.gs_marker, 3);
  EXPECT_EQ(cross.intersect_handles, std::vector<Handle>{0x2C});
  EXPECT_EQ(cross.intersect_subent_type, 2);
  EXPECT_EQ(cross.intersect_gs_marker, 7);
  EXPECT_EQ(cross.intersect_xref_names, std::vector<std::string>{"YR"});

  const auto m = data_of<AssocPersSubentManager>(read_one(
      "ACDBASSOCPERSSUBENTMANAGER", {{100, "AcDbAssocPersSubentManager"}, {90, "2"}, {90, "3"}, {90, "0"}}));
  EXPECT_EQ(m.value_1, 3);
  EXPECT_EQ(m.value_3, 0);
  EXPECT_TRUE(m.values.empty());
  const auto sm = data_of<PersSubentManagerData>(read_one(
      "PERSUBENTMGR", {{100, "AcDbPersSubentManager"}, {90, "1"}, {90, "2"}, {90, "3"}, {90, "4"}, {90, "5"},
                       {90, "6"}, {90, "7"}, {70, "0"}, {90, "8"}}));
  EXPECT_EQ(sm.value_5, 5);
  EXPECT_EQ(sm.values, (std::vector<std::int32_t>{6, 7}));
}

TEST(DxfAssocObjectReader, ConstraintNodeData) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, int, std::string>> pairs;
    ConstraintNodeKind kind;
    std::size_t consumed;
  };
  const std::vector<Case> cases = {
      {"AcEqualLengthConstraint", {{"S", 90, "7"}, {"S", 290, "1"}, {"S", 290, "0"}}, ConstraintNodeKind::Constraint, 3},
      {"ACPARALLELCONSTRAINT", {{"S", 90, "1"}, {"S", 290, "0"}, {"S", 290, "0"}, {"S", 90, "4"}},
       ConstraintNodeKind::DirectionConstraint, 3},
      {"AcVerticalConstraint", {{"S", 90, "1"}, {"S", 290, "0"}, {"S", 290, "0"}, {"S", 90, "4"}},
       ConstraintNodeKind::DirectionConstraint, 4},
      {"AcDistanceConstraint",
       {{"S", 90, "1"}, {"S", 290, "0"}, {"S", 290, "256"}, {"S", 340, "A"}, {"S", 340, "B"}, {"S", 280, "0"},
        {"S", 10, "1"}, {"S", 20, "2"}, {"S", 30, "3"}},
       ConstraintNodeKind::DistanceConstraint, 6},
      {"AcConstrainedPoint", {{"S", 330, "0"}, {"S", 90, "3"}, {"S", 10, "1"}, {"S", 20, "2"}, {"S", 30, "3"}},
       ConstraintNodeKind::ConstrainedPoint, 2},
      {"AcSomethingElse", {{"S", 90, "1"}}, ConstraintNodeKind::UnknownNode, 0},
  };
  for (const Case& c : cases) {
    const DxfSubclassPairs p = grouped(c.pairs);
    PairCursor cursor = subclass_cursor(p, "S");
    ConstraintNodeKind kind{};
    const AssocConstraintNodeData data = read_constraint_node_data(cursor, c.name, &kind);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(cursor.position(), c.consumed) << c.name;
    if (const auto* d = std::get_if<ConstraintDirection>(&data)) {
      EXPECT_EQ(d->datum_value.has_value(), std::string(c.name) == "AcVerticalConstraint");
    }
    if (const auto* d = std::get_if<ConstraintDistance>(&data)) {
      EXPECT_EQ(d->handle_2, 0xBu);
      EXPECT_EQ(d->flag_2, 1);  // any integer but 0 is set, not only its low byte
      EXPECT_FALSE(d->direction);
    }
    if (const auto* g = std::get_if<ConstrainedPoint>(&data)) {
      EXPECT_FALSE(g->point);
    }
  }
  // A G2 smooth constraint with a negative count has no values.
  const DxfSubclassPairs smooth = grouped({{"S", 90, "1"}, {"S", 290, "0"}, {"S", 290, "0"}, {"S", 90, "-3"}});
  PairCursor c = subclass_cursor(smooth, "S");
  EXPECT_TRUE(std::get<ConstraintSmooth>(read_constraint_node_data(c, "ACG2SMOOTHCONSTRAINT")).values.empty());
}

TEST(DxfAssocObjectReader, ConstraintGroupLayoutsAndVersions) {
  // The first node, then M = 2 names: three nodes, the last two named.
  const Pairs named = {{100, "AcDbAssoc2dConstraintGroup"}, {90, "2"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"},
                       {10, "1"}, {20, "0"}, {30, "0"}, {10, "0"}, {20, "1"}, {30, "0"}, {360, "0"}, {90, "0"},
                       {90, "3"}, {90, "1"}, {90, "0"}, {290, "0"}, {90, "2"}, {1, "AcConstrainedPoint"}, {90, "2"},
                       {1, "AcFixedConstraint"}, {90, "3"}, {90, "0"}, {90, "1"}, {90, "1"}, {70, "0"}, {330, "2B"},
                       {90, "0"}, {10, "5"}, {20, "6"}, {30, "7"}, {90, "3"}, {90, "0"}, {70, "0"}, {90, "9"},
                       {290, "1"}, {290, "0"}};
  const auto g = data_of<AssocConstraintGroup>(read_one("ACDBASSOC2DCONSTRAINTGROUP", named));
  EXPECT_EQ(g.version, 2);
  EXPECT_DOUBLE_EQ(g.plane_y_axis.y, 1.0);
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[1].node_id, 2u);  // 0 in the node: the name entry's id
  EXPECT_EQ(g.nodes[1].class_name, "AcConstrainedPoint");
  EXPECT_EQ(std::get<ConstrainedPoint>(g.nodes[1].data).point, (Vector3{5, 6, 7}));
  EXPECT_EQ(g.nodes[2].kind, ConstraintNodeKind::Constraint);
  EXPECT_EQ(std::get<ConstraintPlain>(g.nodes[2].data).value_id, 9u);

  // N = 3 without names: three plain nodes; the flag stands before the list up to
  // AC1024 and after it from AC1027.
  const Pairs plain = {{100, "AcDbAssoc2dConstraintGroup"}, {90, "2"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"},
                       {10, "0"}, {20, "0"}, {30, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {360, "0"}, {90, "0"}, {90, "3"},
                       {90, "1"}, {90, "0"}, {290, "0"}, {90, "2"}, {70, "1"}, {90, "1"}, {90, "5"}, {90, "3"},
                       {70, "1"}, {90, "0"}};
  std::string bytes;
  for (const auto& [code, v] : plain) bytes += std::to_string(code) + "\n" + v + "\n";
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027}) {
    const auto reader = make_text_reader(bytes);
    auto read = read_assoc_object(*reader, "ASSOC2DCONSTRAINTGROUP", v);
    const auto& group = std::get<AssocConstraintGroup>(std::get<AssocObject>(read).data);
    ASSERT_EQ(group.nodes.size(), 3u);
    EXPECT_TRUE(group.nodes[1].class_name.empty());
    EXPECT_EQ(group.nodes[1].connections, std::vector<std::uint32_t>{5});
    // Read with the flag after the list, the file's order gives the third node the
    // flag of the second as its id.
    EXPECT_EQ(group.nodes[2].node_id, v == DwgVersion::AC1024 ? 3u : 0u);
  }

  // A group without its own marker, its fields after the action block under
  // "AcDbAssocAction"; N = 1 with M = 2 names after the first node refuses the names.
  const Pairs under_action = {{100, "AcDbAssocAction"}, {90, "1"}, {90, "0"}, {330, "0"}, {360, "0"}, {90, "0"},
                              {90, "0"}, {90, "0"}, {90, "2"}, {70, "1"}, {10, "0"}, {20, "0"}, {30, "0"},
                              {10, "1"}, {20, "0"}, {30, "0"}, {10, "0"}, {20, "1"}, {30, "0"}, {360, "AB"},
                              {90, "0"}, {90, "1"}, {90, "4"}, {90, "0"}, {290, "1"}, {90, "2"},
                              {1, "AcConstrainedPoint"}, {90, "2"}, {1, "AcFixedConstraint"}, {90, "3"}};
  const auto lone = data_of<AssocConstraintGroup>(read_one("ASSOC2DCONSTRAINTGROUP", under_action));
  EXPECT_EQ(lone.action.class_version, 1u);
  EXPECT_EQ(lone.version, 2);
  EXPECT_EQ(lone.flag, 1u);
  EXPECT_DOUBLE_EQ(lone.plane_x_axis.x, 1.0);
  EXPECT_EQ(lone.owned_object_handle, 0xABu);
  ASSERT_EQ(lone.nodes.size(), 1u);
  EXPECT_EQ(lone.nodes[0].node_id, 4u);
  EXPECT_EQ(lone.nodes[0].flag, 1u);
  EXPECT_TRUE(lone.nodes[0].class_name.empty());
}

// Counts from a corrupt file cannot claim more than the list limit, and lists whose
// counts come after the data has run out are empty.
TEST(DxfAssocObjectReader, HostileCountsStayBounded) {
  const AssocAction a = data_of<AssocAction>(
      read_one("ASSOCACTION", {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "1"}, {360, "2"}, {90, "0"},
                               {90, "0"}, {90, "2147483647"}, {330, "A"}}));
  // No more entries than the subclass has pairs (eight here), however many it announces.
  EXPECT_EQ(a.dependencies.size(), 8u);
  EXPECT_EQ(a.dependencies[0], (AssocDependencyRef{0xA, false}));
  EXPECT_TRUE(a.owned_param_handles.empty());
  EXPECT_TRUE(a.value_params.empty());

  // Each list of the associative objects that a count announces, with nothing behind
  // the count: a few pairs must not make 100000 entries (a 2 KB file of twenty array
  // parameter objects held 690 MB).
  const std::size_t items = data_of<AssocArrayParameters>(
      read_one("ASSOCARRAYPATHPARAMETERS", {{100, "AcDbAssocArrayCommonParameters"}, {90, "0"}, {90, "100000"}}))
                                .items.size();
  const AssocArrayModifyActionBody modify = data_of<AssocArrayModifyActionBody>(read_one(
      "ASSOCARRAYMODIFYACTIONBODY",
      {{100, "AcDbAssocArrayActionBody"}, {90, "0"}, {1, "a"}, {90, "0"}, {90, "100000"}, {1, "b"},
       {100, "AcDbAssocArrayItem"}, {90, "0"}, {100, "AcDbAssocArrayModifyActionBody"}, {70, "0"}, {90, "100000"}}));
  const AssocActionBody leader = data_of<AssocActionBody>(
      read_one("ASSOCMLEADERACTIONBODY", {{100, "AcDbAssocMLeaderActionBody"}, {90, "0"}, {90, "100000"}}));
  const AssocSurfaceActionBody surface = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCPLANESURFACEACTIONBODY", {{100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"}, {90, "100000"},
                                      {90, "0"}, {90, "100000"}}));
  const AssocSurfaceActionBody valued = data_of<AssocSurfaceActionBody>(read_one(
      "ASSOCPLANESURFACEACTIONBODY", {{100, "AcDbAssocParamBasedActionBody"}, {90, "0"}, {90, "0"}, {90, "0"},
                                      {90, "0"}, {90, "100000"}}));
  const AssocNetwork network = data_of<AssocNetwork>(
      read_one("ASSOCNETWORK", {{100, "AcDbAssocNetwork"}, {90, "0"}, {90, "0"}, {90, "100000"}}));
  const AssocAction param = data_of<AssocAction>(
      read_one("ASSOCACTION", {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "1"}, {360, "2"}, {90, "0"},
                               {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "1"}, {90, "0"},
                               {1, "p"}, {90, "0"}, {90, "100000"}}));
  ASSERT_EQ(param.value_params.size(), 1u);
  const std::pair<const char*, std::size_t> lists[] = {
      {"array parameter items", items},
      {"array body items", modify.body.items.size()},
      {"modified items", modify.modified_items.size()},
      {"multileader entries", leader.leader_entries.size()},
      {"owned parameters of a body", surface.head.owned_param_handles.size()},
      {"value parameters of a body", valued.head.value_params.size()},
      {"network actions", network.actions.size()},
      {"values of a value parameter", param.value_params[0].values.size()},
  };
  for (const auto& [what, size] : lists) EXPECT_LE(size, 16u) << what;
  const AssocConstraintGroup g = data_of<AssocConstraintGroup>(
      read_one("ASSOC2DCONSTRAINTGROUP", {{100, "AcDbAssoc2dConstraintGroup"}, {90, "1"}, {90, "2147483647"}}));
  EXPECT_LE(g.nodes.size(), 100000u);

  // Value parameters whose pairs never show where the next one starts (no 90 directly
  // before a 1): each looks ahead only as far as its values can use, so many of them
  // read in linear time (they took 88 s of CPU for these 20000 when every one scanned
  // to the end).
  Pairs many = {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "0"}, {360, "0"}, {90, "0"}, {90, "0"},
                {90, "0"},           {90, "0"}, {90, "0"}, {90, "0"}, {90, "20000"}};
  for (int i = 0; i < 20000; ++i) {
    for (const auto& p : Pairs{{90, "0"}, {330, "0"}, {1, "n"}, {90, "0"}, {90, "0"}, {330, "B"}}) many.push_back(p);
  }
  const std::clock_t start = std::clock();
  const AssocAction params = data_of<AssocAction>(read_one("ASSOCACTION", many));
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 10.0);
  ASSERT_EQ(params.value_params.size(), 20000u);
  EXPECT_EQ(params.value_params.back().handle, 0xBu);
}

// Written again as DXF, text and binary, the objects read back the same, pairs and all.
TEST(DxfAssocObjectReader, RoundTripKeepsEveryPair) {
  Pairs objects;
  for (const auto* record : {&kNetwork, &kAction, &kGeomDependency, &kDimAssoc}) {
    objects.emplace_back(0, record == &kNetwork ? "ACDBASSOCNETWORK"
                            : record == &kAction ? "ACDBASSOCACTION"
                            : record == &kDimAssoc ? "DIMASSOC"
                                                   : "ACDBASSOCGEOMDEPENDENCY");
    objects.insert(objects.end(), record->begin(), record->end());
  }
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(objects));
  const auto read = testing::objects_of<AssocObject>(d);
  ASSERT_EQ(read.size(), 4u);
  // Text gives every pair back as it was; binary stores numbers as numbers, so the
  // texts of reals may be spelt differently but the values stay.
  EXPECT_EQ(testing::objects_of<AssocObject>(testing::write_and_read(d, DwgVersion::AC1024, false)), read);
  const auto binary = testing::objects_of<AssocObject>(testing::write_and_read(d, DwgVersion::AC1024, true));
  ASSERT_EQ(binary.size(), read.size());
  for (const auto& [h, o] : read) {
    EXPECT_EQ(binary.at(h).data, o.data) << o.dxf_name;
    EXPECT_EQ(binary.at(h).owner_handle, o.owner_handle) << o.dxf_name;
    EXPECT_EQ(binary.at(h).raw_dxf_codes->size(), o.raw_dxf_codes->size()) << o.dxf_name;
  }
}

// The class name is the one the drawing's class record gives; an object whose class
// the drawing does not list takes the library's name for it. Written again, the
// record keeps both and goes out as its pairs.
TEST(DxfAssocObjectReader, ClassNameFromTheDrawingsClassRecord) {
  Pairs objects{{0, "ACDBASSOCACTION"}};
  objects.insert(objects.end(), kAction.begin(), kAction.end());
  objects.emplace_back(0, "ACDBASSOCGEOMDEPENDENCY");
  objects.insert(objects.end(), kGeomDependency.begin(), kGeomDependency.end());
  std::string bytes = testing::objects_text(objects);
  const std::string classes =
      "0\nSECTION\n2\nCLASSES\n0\nCLASS\n1\nACDBASSOCACTION\n2\nAcDbAssocActionOfThisFile\n3\nObjectDBX Classes\n"
      "90\n1025\n91\n1\n280\n0\n281\n0\n0\nENDSEC\n";
  const std::size_t objects_at = bytes.find("0\nSECTION\n2\nOBJECTS\n");
  ASSERT_NE(objects_at, std::string::npos);
  bytes.insert(objects_at, classes);
  const CadDocument d = testing::read_bytes_ok(bytes);
  const auto read = testing::objects_of<AssocObject>(d);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at(0x391).class_name, "AcDbAssocActionOfThisFile");
  EXPECT_EQ(read.at(0x396).class_name, "AcDbAssocGeomDependency");
  EXPECT_EQ(testing::objects_of<AssocObject>(testing::write_and_read(d, DwgVersion::AC1024, false)), read);
}

// LibreDWG's example drawing as R2018 and R2000 DXF, text and binary
// (libredwg/example_2018.dxf, example_2000.dxf, example_2000.dxfb): the counts are those of its OBJECTS section (ACDBASSOCNETWORK
// x2, ACDBASSOCACTION, ACDBASSOCALIGNEDDIMACTIONBODY, ACDBASSOCGEOMDEPENDENCY,
// ACDBASSOCDEPENDENCY, ACDBASSOCOSNAPPOINTREFACTIONPARAM, ACDBASSOCVERTEXACTIONPARAM,
// ACDBASSOCPERSSUBENTMANAGER, DIMASSOC x8; the ACDBPERSSUBENTMANAGER is a stub
// object), the values those of object 3B4 as the file spells them. The binary R2018
// twin holds none of these objects.
TEST(DxfAssocObjectReader, LibreDwgExampleDrawing) {
  for (const char* name : {"data/dxf/libredwg/example_2018.dxf", "data/dxf/libredwg/example_2000.dxf",
                           "data/dxf/libredwg/example_2000.dxfb"}) {
    const auto path = lumetra::testing::SharedFile(name);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << name;
    std::ifstream in(path, std::ios::binary);
    const CadDocument d = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
    std::map<std::string, int> counts;
    for (const auto& [h, o] : testing::objects_of<AssocObject>(d)) ++counts[o.dxf_name];
    EXPECT_EQ(counts["ACDBASSOCNETWORK"], 2) << name;
    EXPECT_EQ(counts["DIMASSOC"], 8) << name;
    EXPECT_EQ(counts["ACDBASSOCPERSSUBENTMANAGER"], 1) << name;
    EXPECT_EQ(counts.size(), 9u) << name;
    const CadObject* o = d.object(0x3B4);
    ASSERT_NE(o, nullptr);
    const AssocObject* a = o->get_if<AssocObject>();
    ASSERT_NE(a, nullptr);
    const auto dim = data_of<DimAssociation>(*a);
    EXPECT_EQ(dim.dimension_handle, 0x399u);
    EXPECT_EQ(dim.point_refs[0].size() + dim.point_refs[1].size() + dim.point_refs[2].size(), 3u);
    const CadDocument again = testing::write_and_read(d, d.version, false);
    EXPECT_EQ(testing::objects_of<AssocObject>(again), testing::objects_of<AssocObject>(d)) << name;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
