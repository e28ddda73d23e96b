// The typed values of the associative framework, the variables and value
// dependencies that hold them and the constraint group: bit by bit, through our
// writer and reader in three versions, and in a real drawing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/dwg/assoc_value_records.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// Each code reads the field its range names and nothing else: the long written after
// the value is read back in place. A 16-bit value of code 70 keeps a 70 naming the
// code before it; the coordinate codes and codes of no range read no bits.
TEST(DwgAssocValues, EvaluatedValueReadsTheFieldItsCodeNames) {
  struct Case {
    std::int16_t code;
    std::function<void(BitWriter&, BitWriter&)> value;
    Pairs pairs;
  };
  const std::vector<Case> cases = {
      {40, [](BitWriter& w, BitWriter&) { w.write_bit_double(2.5); }, {{40, "2.5"}}},
      {70, [](BitWriter& w, BitWriter&) { w.write_bit_short(-3); }, {{70, "70"}, {70, "-3"}}},
      {1070, [](BitWriter& w, BitWriter&) { w.write_bit_short(9); }, {{1070, "9"}}},
      {90, [](BitWriter& w, BitWriter&) { w.write_bit_long(123456); }, {{90, "123456"}}},
      {1071, [](BitWriter& w, BitWriter&) { w.write_bit_long(-7); }, {{1071, "-7"}}},
      {280, [](BitWriter& w, BitWriter&) { w.write_byte(200); }, {{280, "200"}}},
      {1, [](BitWriter& w, BitWriter&) { w.write_text("Width"); }, {{1, "Width"}}},
      {330, [](BitWriter&, BitWriter& h) { h.write_handle(5, 0x2A); }, {{330, "2A"}}},
      {-3, [](BitWriter&, BitWriter& h) { h.write_handle(5, 0x2B); }, {{-3, "2B"}}},
      {10, [](BitWriter&, BitWriter&) {}, {}},
      {1010, [](BitWriter&, BitWriter&) {}, {}},
      {1050, [](BitWriter&, BitWriter&) {}, {}},
      {290, [](BitWriter&, BitWriter&) {}, {}},
      {200, [](BitWriter&, BitWriter&) {}, {}},
      {0, [](BitWriter&, BitWriter&) {}, {}},
  };
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " code " + std::to_string(c.code));
      testing::SplitStreams s(v);
      s.data.write_bit_short(c.code);
      c.value(s.data, s.handles);
      s.data.write_bit_long(77);
      s.read();
      ObjectBody body{*s.d, *s.h, v, 0x100, s.data_bits, nullptr};
      DxfPairs pairs;
      read_assoc_eval_value_pairs(body, pairs);
      EXPECT_EQ(pairs, c.pairs);
      EXPECT_EQ(s.d->read_bitlong(), 77);
      EXPECT_FALSE(s.d->failed() || s.h->failed());
    }
  }
}

// A value parameter list whose value count the record cannot hold fails the stream
// rather than reading on.
TEST(DwgAssocValues, OversizedValueCountFails) {
  const DwgVersion v = DwgVersion::AC1018;
  testing::SplitStreams s(v);
  s.data.write_bit_long(0);
  s.data.write_text("p");
  s.data.write_bit_long(0);
  s.data.write_bit_long(1 << 20);
  s.read();
  ObjectBody body{*s.d, *s.h, v, 0x100, s.data_bits, nullptr};
  DxfPairs pairs;
  read_assoc_value_params_pairs(body, pairs, 1);
  EXPECT_TRUE(s.d->failed());
  EXPECT_LT(pairs.size(), 8u);
}

// An action (version 2) whose dependency, parameter or value-parameter count the
// record cannot hold keeps that list empty, says so, and reads its next field from
// the bits right after the count; a value count inside a parameter does the same.
TEST(DwgAssocValues, ActionCountsTheRecordCannotHoldReadOn) {
  constexpr std::int32_t kUnheld = 1000000;
  struct Case {
    const char* what;
    std::int32_t dependencies, params, value_params, values;
    Pairs tail;  // the pairs from the dependency count on
  };
  const std::vector<Case> cases = {
      {"dependencies", kUnheld, 1, 0, 0, {{90, "0"}, {90, "7"}, {90, "1"}, {360, "2A"}, {90, "8"}, {90, "0"}}},
      {"parameters", 1, kUnheld, 0, 0,
       {{90, "1"}, {360, "2B"}, {90, "7"}, {90, "0"}, {90, "8"}, {90, "0"}}},
      {"value parameters", 1, 1, kUnheld, 0,
       {{90, "1"}, {360, "2B"}, {90, "7"}, {90, "1"}, {360, "2A"}, {90, "8"}, {90, "0"}}},
      {"values", 1, 1, 1, kUnheld,
       {{90, "1"}, {360, "2B"}, {90, "7"}, {90, "1"}, {360, "2A"}, {90, "8"}, {90, "1"},
        {90, "3"}, {1, "d1"}, {90, "4"}, {90, "0"}, {330, "2C"}}},
  };
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " " + c.what);
      testing::SplitStreams s(v);
      s.data.write_bit_short(2);
      s.data.write_bit_long(0);
      s.handles.write_handle(4, 0);
      s.handles.write_handle(3, 0);
      s.data.write_bit_long(5);
      s.data.write_bit_long(6);
      s.data.write_bit_long(c.dependencies);
      if (c.dependencies != kUnheld) {
        s.data.write_bit(true);
        s.handles.write_handle(3, 0x2B);
      }
      s.data.write_bit_short(7);
      s.data.write_bit_long(c.params);
      if (c.params != kUnheld) s.handles.write_handle(3, 0x2A);
      s.data.write_bit_short(8);
      s.data.write_bit_long(c.value_params);
      if (c.value_params == 1) {
        s.data.write_bit_long(3);
        s.data.write_text("d1");
        s.data.write_bit_long(4);
        s.data.write_bit_long(c.values);
        s.handles.write_handle(4, 0x2C);
      }
      s.read();
      const auto [notes, pairs, not_kept] = testing::read_noted_body(s, "ACDBASSOCACTION");
      ASSERT_FALSE(s.d->failed() || s.h->failed() || not_kept) << s.d->first_error().value_or("");
      EXPECT_EQ(s.d->position(), s.data_bits);
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
      ASSERT_GE(pairs.size(), c.tail.size());
      EXPECT_EQ(Pairs(pairs.end() - static_cast<std::ptrdiff_t>(c.tail.size()), pairs.end()), c.tail);
    }
  }
}

// The same action as a drawing's record: the drawing keeps it, and the load log says
// which count the record could not hold.
TEST(DwgAssocValues, ActionWithACountTheRecordCannotHoldStaysInTheDrawing) {
  const DwgVersion v = DwgVersion::AC1015;
  BitWriter w(v);
  w.write_object_type(500);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);  // the data size in bits, set when framed
  w.write_handle(0, 0x2A);
  w.write_bit_short(0);  // no extended data
  w.write_bit_long(0);   // reactors
  w.write_bit_short(2);  // action version
  w.write_bit_long(0);
  w.write_bit_long(5);
  w.write_bit_long(6);
  w.write_bit_long(1000000);  // dependencies
  w.write_bit_short(7);
  w.write_bit_long(0);
  w.write_bit_short(8);
  w.write_bit_long(0);
  const std::uint64_t data_bits = w.position_in_bits();
  w.write_handle(4, 0);  // owner
  w.write_handle(3, 0);  // extension dictionary
  w.write_handle(4, 0);
  w.write_handle(3, 0);
  CadDocument doc = testing::drawing_with_class_500("ACDBASSOCACTION", "AcDbAssocAction");
  NotificationLog log;
  build_document(testing::framed_record(w, size_at, data_bits, v), {{Handle{0x2A}, 0}}, v, 0, {}, doc, log);
  const auto* kept = doc.object(0x2A) != nullptr ? doc.object(0x2A)->get_if<UnknownObject>() : nullptr;
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->raw_dxf_codes);
  const Pairs& pairs = *kept->raw_dxf_codes;
  const Pairs tail = {{90, "0"}, {90, "7"}, {90, "0"}, {90, "8"}, {90, "0"}};
  ASSERT_GE(pairs.size(), tail.size());
  EXPECT_EQ(Pairs(pairs.end() - static_cast<std::ptrdiff_t>(tail.size()), pairs.end()), tail);
  bool told = false;
  for (const auto& n : log.entries()) told = told || n.message.starts_with("Invalid DWG array count 1000000: ");
  EXPECT_TRUE(told);
}

// Associative records whose data end early, under the names a class table may give
// them: each stays in the drawing as the object of its class with the fields read
// before the cut, and the load log says where its data ended.
TEST(DwgAssocValues, RecordsCutShortStayInTheDrawing) {
  const DwgVersion v = DwgVersion::AC1015;
  struct Case {
    const char* class_name;
    const char* cpp_name;
    const char* kind;
    AssocKind assoc_kind;
    std::function<void(BitWriter&)> data;
  };
  const Case cases[] = {
      // A variable of version 3 whose data end after its name.
      {"ASSOCVARIABLE", "AcDbAssocVariable", "ACDBASSOCVARIABLE", AssocKind::Variable,
       [](BitWriter& w) {
         w.write_bit_short(2);  // action version
         for (int i = 0; i < 4; ++i) w.write_bit_long(0);
         w.write_bit_short(0);
         w.write_bit_long(0);
         w.write_bit_short(0);
         w.write_bit_long(0);
         w.write_bit_long(3);
         w.write_text("Width");
       }},
      {"ACDBASSOCGEOMDEPENDENCY", "AcDbAssocGeomDependency", "ACDBASSOCGEOMDEPENDENCY", AssocKind::GeomDependency,
       [](BitWriter&) {}},
      {"AcDbAssocNetwork", "AcDbAssocNetwork", "ACDBASSOCNETWORK", AssocKind::Network,
       [](BitWriter& w) { w.write_bit_short(1); }},
      {"ACDBDIMASSOC", "AcDbDimAssoc", "DIMASSOC", AssocKind::DimAssoc, [](BitWriter&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    CadDocument doc;
    NotificationLog log;
    EXPECT_EQ(testing::read_class_500_object(c.class_name, c.cpp_name, c.data, doc, log).failed, 0u);
    const auto* kept = doc.object(0x2A) != nullptr ? doc.object(0x2A)->get_if<UnknownObject>() : nullptr;
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->raw_dxf_codes);
    EXPECT_EQ(kept->dxf_name, c.kind);
    EXPECT_EQ(kept->owner_handle, Handle{0x0C});
    const io::dxf::SubclassPairList list(kept->raw_dxf_codes->begin(), kept->raw_dxf_codes->end());
    const AssocObject o = io::dxf::assoc_object_of(c.kind, io::dxf::gather_subclass_object(list, 0x2A), v);
    EXPECT_EQ(o.kind, c.assoc_kind);
    if (const auto* var = std::get_if<AssocVariable>(&o.data); c.assoc_kind == AssocKind::Variable) {
      ASSERT_NE(var, nullptr);
      EXPECT_EQ(var->action.class_version, 2);
      EXPECT_EQ(var->variable_version, 3);
      EXPECT_EQ(var->name, "Width");
    }
    EXPECT_TRUE(testing::log_tells(log, "Truncated DWG stream at bit "));
  }
}

// A variable as our writer writes it, cut at every byte: the reader never reads past
// the data, and every cut short of the whole record fails its stream.
TEST(DwgAssocValues, TruncatedVariableFails) {
  const DwgVersion v = DwgVersion::AC1018;
  AssocVariable var;
  var.action.class_version = 2;
  AssocValueParam p;
  p.name = "d1";
  p.values.push_back({AssocValue{2.5, 40}, kNoHandle});
  p.values.push_back({AssocValue{std::string("text"), 1}, kNoHandle});
  var.action.value_params = {p, p};
  var.name = "Width";
  var.expression = "d1*2";
  var.value = AssocValue{5.0, 40};
  var.has_extra_text = true;
  var.extra_text = "extra";
  BitWriter w(v), h(v);
  BlockRecordStreams out{w, h, [](Handle x) { return x; }};
  write_assoc_variable(out, var);
  const std::uint64_t bits = w.position_in_bits();
  const std::vector<std::uint8_t> data = w.take(), handles = h.take();
  for (std::size_t size = 0; size <= data.size(); ++size) {
    SCOPED_TRACE(size);
    BitReader r(data.data(), size, v), hr(handles.data(), handles.size(), v);
    ObjectBody body{r, hr, v, 0x100, std::min<std::uint64_t>(8 * size, bits), nullptr};
    DxfPairs pairs;
    read_object_body("ACDBASSOCVARIABLE", body, pairs);
    EXPECT_LE(r.position(), 8 * size);
    if (8 * size < bits) EXPECT_TRUE(r.failed());
    if (size == data.size()) {
      EXPECT_FALSE(r.failed());
      const io::dxf::SubclassPairList list(pairs.begin(), pairs.end());
      const AssocObject o = io::dxf::assoc_object_of("ACDBASSOCVARIABLE", io::dxf::gather_subclass_object(list, 0x100), v);
      const auto* back = std::get_if<AssocVariable>(&o.data);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(*back, var);
    }
  }
}

using testing::body_of;
using testing::object_of_pairs;

// An action of version 2 whose value parameter holds a real and a reference; the
// parameters' pairs as the DWG reader makes them.
Pairs action_with_values(const std::string& owner) {
  return {{100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, owner}, {360, "0"}, {90, "1"}, {90, "4"},
          {90, "1"}, {360, "0"}, {90, "0"}, {90, "0"}, {90, "0"}, {90, "2"},
          {90, "0"}, {1, "d1"}, {90, "3"}, {90, "2"}, {40, "2.5"}, {330, "0"}, {330, owner}, {330, owner}, {330, "0"},
          {90, "0"}, {1, "empty"}, {90, "0"}, {90, "1"}, {330, "0"}, {330, "0"}};
}

// A variable, a value dependency and a network whose action holds value parameters,
// kept as pairs, go to DWG and back with every pair in AC1018, AC1024 and AC1032: the
// values keep their codes (a 16-bit value of code 70 its marker), the network's own
// fields follow its action's parameters.
TEST(DwgAssocValues, VariablesAndValueDependenciesThroughDwg) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    const Handle nod = doc.header.named_objects_dictionary_handle;
    const std::string owner = handle_hex(nod);
    Pairs variable = action_with_values(owner);
    const Pairs variable_part = {{100, "AcDbAssocVariable"}, {90, "2"}, {1, "Width"}, {1, "40"}, {1, "AcDbCalc:1.0"},
                                 {1, ""}, {70, "70"}, {70, "-5"}, {290, "1"}, {1, "extra"}, {290, "1"}, {90, "7"}};
    variable.insert(variable.end(), variable_part.begin(), variable_part.end());
    const Pairs dependency = {{100, "AcDbAssocDependency"}, {90, "2"}, {90, "0"}, {290, "1"}, {290, "0"},
                              {290, "1"}, {290, "1"}, {90, "0"}, {330, owner}, {290, "1"}, {1, "named"},
                              {330, "0"}, {330, "0"}, {360, "0"}, {90, "9"},
                              {100, "AcDbAssocValueDependency"}, {90, "0"}, {1, "v"}, {1, "a text value"}};
    Pairs network = action_with_values(owner);
    const Pairs network_part = {{100, "AcDbAssocNetwork"}, {90, "0"}, {90, "3"}, {90, "1"}, {360, "0"}, {90, "0"}};
    network.insert(network.end(), network_part.begin(), network_part.end());
    const std::map<Handle, std::pair<std::string, const Pairs*>> objects = {
        {0x91, {"ACDBASSOCVARIABLE", &variable}},
        {0x92, {"ACDBASSOCVALUEDEPENDENCY", &dependency}},
        {0x93, {"ACDBASSOCNETWORK", &network}}};
    for (const auto& [h, o] : objects) doc.set_object(h, object_of_pairs(h, nod, o.first, *o.second));
    const std::optional<CadDocument> again = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(again);
    for (const auto& [h, o] : objects) {
      SCOPED_TRACE(o.first);
      const CadObject* back = again->object(h);
      const auto* u = back != nullptr ? back->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
      EXPECT_EQ(u->dxf_name, o.first);
      EXPECT_EQ(body_of(*u), *o.second);
    }
  }
}

// A group kept in the pairs of an AC1032 drawing (a node's status after its
// connections) goes to DWG in three versions, and to DXF in two, and reads back as
// the same group: the
// point without geometry has no point, the one with geometry keeps its point, the
// distance its direction; the two spellings of the parallel constraint share one
// name-table entry and read back under the first.
TEST(DwgAssocValues, ConstraintGroupThroughDwg) {
  CadDocument doc = new_default_document();
  const Handle nod = doc.header.named_objects_dictionary_handle;
  const std::string geometry = handle_hex(nod);
  const Pairs group = {
      {100, "AcDbAssocAction"}, {90, "2"}, {90, "0"}, {330, "0"}, {360, "0"}, {90, "1"}, {90, "0"}, {90, "0"},
      {90, "0"}, {90, "0"}, {90, "0"}, {90, "0"},
      {100, "AcDbAssoc2dConstraintGroup"}, {90, "2"}, {70, "1"}, {10, "1"}, {20, "2"}, {30, "3"}, {10, "1"},
      {20, "0"}, {30, "0"}, {10, "0"}, {20, "1"}, {30, "0"}, {360, "0"}, {90, "1"}, {360, "0"},
      {90, "6"}, {90, "1"}, {90, "2"}, {90, "2"}, {90, "3"}, {290, "1"},
      {90, "6"}, {1, "AcConstrainedImplicitPoint"}, {90, "2"}, {1, "AcDistanceConstraint"}, {90, "3"},
      {1, "AcParallelConstraint"}, {90, "4"}, {1, "ACPARALLELCONSTRAINT"}, {90, "5"}, {1, "AcConstrainedPoint"},
      {90, "6"}, {1, "AcHorizontalConstraint"}, {90, "7"},
      {90, "2"}, {90, "1"}, {90, "1"}, {70, "1"}, {330, "0"}, {90, "7"}, {280, "2"}, {90, "3"}, {90, "-1"},
      {90, "3"}, {90, "0"}, {70, "0"}, {90, "8"}, {290, "1"}, {290, "0"}, {340, "0"}, {340, "0"}, {280, "1"},
      {10, "0.5"}, {20, "0.25"}, {30, "0"},
      {90, "4"}, {90, "0"}, {70, "0"}, {90, "9"}, {290, "0"}, {290, "1"},
      {90, "5"}, {90, "0"}, {70, "2"}, {90, "10"}, {290, "1"}, {290, "1"},
      {90, "6"}, {90, "0"}, {70, "0"}, {330, geometry}, {90, "11"}, {10, "4"}, {20, "5"}, {30, "6"},
      {90, "7"}, {90, "1"}, {90, "6"}, {70, "0"}, {90, "12"}, {290, "0"}, {290, "0"}, {90, "-4"}};
  auto group_of = [](const UnknownObject& u, DwgVersion layout) {
    const AssocObject o = io::dxf::assoc_object_of(
        "ACDBASSOC2DCONSTRAINTGROUP", io::dxf::gather_subclass_object(*u.raw_dxf_codes, u.handle), layout);
    const auto* g = std::get_if<AssocConstraintGroup>(&o.data);
    return g != nullptr ? *g : AssocConstraintGroup{};
  };
  const UnknownObject kept = object_of_pairs(0x91, nod, "ACDBASSOC2DCONSTRAINTGROUP", group);
  AssocConstraintGroup expected = group_of(kept, DwgVersion::AC1032);
  ASSERT_EQ(expected.nodes.size(), 7u);
  ASSERT_TRUE(std::get<ConstrainedPoint>(expected.nodes[5].data).point);
  EXPECT_FALSE(std::get<ConstrainedImplicitPoint>(expected.nodes[1].data).point);
  expected.nodes[4].class_name = "AcParallelConstraint";
  doc.set_object(0x91, kept);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> again = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(again);
    const CadObject* back = again->object(0x91);
    const auto* u = back != nullptr ? back->get_if<UnknownObject>() : nullptr;
    ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
    EXPECT_EQ(group_of(*u, v), expected);
  }
  // The same pairs in a DXF file of either layout read back as the same nodes (the
  // name table plays no part there: each node keeps its own spelling).
  expected.nodes[4].class_name = "ACPARALLELCONSTRAINT";
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string("DXF ") + std::string(dwg_version_code(v)));
    const CadDocument again = io::dxf::testing::write_and_read(doc, v, false);
    // Read from DXF the group is the model's; written into a DXF of the other layout
    // and read again it keeps its nodes.
    const DwgVersion other = v == DwgVersion::AC1018 ? DwgVersion::AC1032 : DwgVersion::AC1018;
    const CadDocument twice = io::dxf::testing::write_and_read(again, other, false);
    for (const CadDocument* d : {&again, &twice}) {
      const CadObject* back = d->object(0x91);
      const auto* a = back != nullptr ? back->get_if<AssocObject>() : nullptr;
      ASSERT_NE(a, nullptr);
      const auto* g = std::get_if<AssocConstraintGroup>(&a->data);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->nodes, expected.nodes);
    }
  }
}

// librecad/dynblock_r2018.dwg (data/dwg/SOURCES.md) holds 21 variables, 21 value
// dependencies, 37 dependencies, 7 actions and 3 constraint groups (its class
// table's instance counts). Each variable's value is its expression evaluated:
// "Diameter" is the real 1.5, "Radius" the long 1. Written as AC1018 and read again,
// every one of them keeps its values.
TEST(DwgAssocValues, DrawingVariablesAndDependencies) {
  const auto path = lumetra::testing::SharedFile("data/dwg/librecad/dynblock_r2018.dwg");
  if (path.empty()) GTEST_SKIP() << "shared drawing not found";
  const std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  std::map<std::string, int> counts;
  std::map<std::string, Pairs> variables;
  for (const auto& [h, o] : doc->objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes) continue;
    ++counts[u->dxf_name];
    if (u->dxf_name != "ACDBASSOCVARIABLE") continue;
    const Pairs body = body_of(*u);
    const auto at = std::find(body.begin(), body.end(), std::pair<std::int32_t, std::string>{100, "AcDbAssocVariable"});
    if (at != body.end() && std::distance(at, body.end()) > 6) variables[(at + 2)->second] = Pairs(at + 2, at + 7);
  }
  EXPECT_EQ(counts["ACDBASSOCVARIABLE"], 21);
  EXPECT_EQ(counts["ACDBASSOCVALUEDEPENDENCY"], 21);
  EXPECT_EQ(counts["ACDBASSOCDEPENDENCY"], 37);
  EXPECT_EQ(counts["ACDBASSOCACTION"], 7);
  EXPECT_EQ(counts["ACDBASSOC2DCONSTRAINTGROUP"], 3);
  EXPECT_EQ(variables["Diameter"], (Pairs{{1, "Diameter"}, {1, "1.5"}, {1, "AcDbCalc:1.0"}, {1, ""}, {40, "1.5"}}));
  EXPECT_EQ(variables["Radius"], (Pairs{{1, "Radius"}, {1, "1"}, {1, "AcDbCalc:1.0"}, {1, ""}, {90, "1"}}));

  // The groups' nodes take the layout of the version written, so they are compared
  // as the groups their pairs make.
  auto group_of = [](const UnknownObject& u) {
    const AssocObject o = io::dxf::assoc_object_of(
        u.dxf_name, io::dxf::gather_subclass_object(*u.raw_dxf_codes, u.handle),
        io::dxf::constraint_group_pairs_layout(*u.raw_dxf_codes, DwgVersion::AC1032));
    return o.data;
  };
  const std::optional<CadDocument> again = testing::dwg_written_and_read(*doc, DwgVersion::AC1018);
  ASSERT_TRUE(again);
  std::map<std::string, int> same;
  for (const auto& [h, o] : doc->objects()) {
    const auto* u = o.get_if<UnknownObject>();
    static const std::set<std::string> kKinds = {"ACDBASSOCVARIABLE", "ACDBASSOCVALUEDEPENDENCY",
                                                 "ACDBASSOCDEPENDENCY", "ACDBASSOCACTION",
                                                 "ACDBASSOC2DCONSTRAINTGROUP"};
    if (u == nullptr || !u->raw_dxf_codes || kKinds.count(u->dxf_name) == 0) continue;
    const CadObject* b = again->object(h);
    const auto* back = b != nullptr ? b->get_if<UnknownObject>() : nullptr;
    if (back == nullptr || !back->raw_dxf_codes) continue;
    same[u->dxf_name] += u->dxf_name == "ACDBASSOC2DCONSTRAINTGROUP" ? group_of(*back) == group_of(*u)
                                                                     : body_of(*back) == body_of(*u);
  }
  EXPECT_EQ(same["ACDBASSOCVARIABLE"], 21);
  EXPECT_EQ(same["ACDBASSOCVALUEDEPENDENCY"], 21);
  EXPECT_EQ(same["ACDBASSOCDEPENDENCY"], 37);
  EXPECT_EQ(same["ACDBASSOCACTION"], 7);
  EXPECT_EQ(same["ACDBASSOC2DCONSTRAINTGROUP"], 3);
}

}  // namespace
}  // namespace dwgforge::io::dwg
