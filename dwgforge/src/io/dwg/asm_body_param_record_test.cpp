// The body action parameter through DWG: its modeler body written as a solid's (in
// the record, or from AC1027 in the data-storage section) and read back into the text
// lines its DXF form holds; then through DXF into the model.
#include "io/dwg/asm_body_param_record.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "acis/acis.h"
#include "document/default_document.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/assoc_object.h"

namespace dwgforge::io::dwg {
namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

// A body of one lump, in the text form of ACIS 7.0.
constexpr std::string_view kSat =
    "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n25.4 9.9999999999999995e-007 1e-010\n"
    "body $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\nEnd-of-ACIS-data\n";

Pairs parameter_pairs(DwgVersion v, const std::string& dependency) {
  Pairs p = {{100, "AcDbAssocActionParam"}, {90, "1"}};
  if (v >= DwgVersion::AC1027) p.emplace_back(90, "0");
  p.insert(p.end(), {{1, "Body"}, {100, "AcDbAssocSingleDependencyActionParam"}, {90, "2"}, {330, dependency},
                     {100, "AcDbAssocAsmbodyActionParam"}, {90, "3"}});
  AcisData body;
  body.sat_data = std::string(kSat);
  append_modeler_text_pairs(body, p);
  return p;
}

// The pairs from the modeler marker on, and the head before it.
std::pair<Pairs, Pairs> split_at_body(const Pairs& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] == Pairs::value_type{100, "AcDbModelerGeometry"}) {
      return {Pairs(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(i)),
              Pairs(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.end())};
    }
  }
  return {pairs, {}};
}

// The records of a body's text, by kind, in order.
std::vector<std::string> record_kinds(const std::string& sat) {
  const auto parsed = acis::parser::parse_sat(sat);
  std::vector<std::string> kinds;
  if (const auto* d = std::get_if<acis::AcisDocument>(&parsed)) {
    for (const auto& r : d->records) kinds.push_back(r.type_name);
  }
  return kinds;
}

// The parameter 0xA0 of the document once written to DXF and read into the model.
std::optional<AssocAsmBodyActionParam> parameter_through_dxf(const CadDocument& doc) {
  auto dxf = io::dxf::write_dxf_bytes(doc);
  if (!std::holds_alternative<std::string>(dxf)) return std::nullopt;
  const CadDocument read = io::dxf::testing::read_bytes_ok(std::get<std::string>(dxf));
  const CadObject* o = read.object(0xA0);
  const auto* a = o != nullptr ? o->get_if<AssocObject>() : nullptr;
  const auto* param = a != nullptr ? std::get_if<AssocAsmBodyActionParam>(&a->data) : nullptr;
  if (param == nullptr) return std::nullopt;
  return *param;
}

TEST(DwgAsmBodyParam, BodyThroughEveryWrittenVersionAndDxf) {
  const std::vector<std::string> kinds = record_kinds(std::string(kSat));
  ASSERT_EQ(kinds, (std::vector<std::string>{"body", "lump"}));
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    // The dependency it names is a record of the drawing: the dictionary.
    const Pairs pairs = parameter_pairs(v, handle_hex(nod));
    doc.set_object(0xA0, testing::object_of_pairs(0xA0, nod, std::string(kAsmBodyParamKind), pairs));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const std::optional<CadDocument> again = testing::dwg_written_and_read(*back, v);
    ASSERT_TRUE(again);
    std::vector<Pairs> bodies;
    for (const CadDocument* d : {&*back, &*again}) {
      const CadObject* o = d->object(0xA0);
      const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
      EXPECT_EQ(u->dxf_name, kAsmBodyParamKind);
      EXPECT_EQ(u->owner_handle, nod);
      const auto [head, body] = split_at_body(testing::body_of(*u));
      EXPECT_EQ(head, split_at_body(pairs).first);
      const std::optional<AcisData> read = asm_body_of_pairs(*u->raw_dxf_codes, 0xA0);
      ASSERT_TRUE(read);
      EXPECT_EQ(record_kinds(read->sat_data), kinds);
      bodies.push_back(body);
    }
    // Stable after the first round.
    EXPECT_EQ(bodies[0], bodies[1]);

    // Through DXF the parameter is the model's, with the same body.
    const std::optional<AssocAsmBodyActionParam> param = parameter_through_dxf(*back);
    ASSERT_TRUE(param);
    EXPECT_EQ(param->head.dependency_handle, nod);
    EXPECT_EQ(record_kinds(param->acis_data.sat_data), kinds);
  }
}

// A parameter without a body (its body was not found) still writes a record that
// reads back, in every version.
TEST(DwgAsmBodyParam, EmptyBodyReadsBack) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    const Handle nod = doc.header.named_objects_dictionary_handle;
    Pairs pairs = split_at_body(parameter_pairs(v, "0")).first;
    pairs.emplace_back(100, "AcDbModelerGeometry");
    doc.set_object(0xA0, testing::object_of_pairs(0xA0, nod, std::string(kAsmBodyParamKind), pairs));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const CadObject* o = back->object(0xA0);
    ASSERT_TRUE(o != nullptr && o->get_if<UnknownObject>() != nullptr);
    EXPECT_EQ(testing::body_of(*o->get_if<UnknownObject>()), pairs);
  }
}

// A body in the data-storage section goes to the parameter filed under its handle,
// in place of the empty body its record gave; other blobs stay for the entities.
TEST(DwgAsmBodyParam, HeldBodyJoinsItsParameter) {
  CadDocument doc = new_default_document();
  const Pairs empty_body = {{100, "AcDbAssocAsmbodyActionParam"}, {90, "3"}, {100, "AcDbModelerGeometry"}};
  doc.set_object(0xA0, testing::object_of_pairs(0xA0, 0xC, std::string(kAsmBodyParamKind), empty_body));
  AcisData text;
  text.sat_data = std::string(kSat);
  const auto parsed = acis::parser::parse_sat(text.sat_data);
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
  const std::vector<std::uint8_t> sab = acis::sab::write_sab(std::get<acis::AcisDocument>(parsed));
  std::vector<SabAssignment> found = {{0xA0, sab}, {0xB0, sab}};
  EXPECT_EQ(attach_body_param_blobs(doc, found, {0xA0}), 1u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].handle, 0xB0u);
  const std::optional<AcisData> body = asm_body_of_pairs(*doc.object(0xA0)->get_if<UnknownObject>()->raw_dxf_codes, 0xA0);
  ASSERT_TRUE(body);
  EXPECT_EQ(record_kinds(body->sat_data), record_kinds(text.sat_data));
}

// A binary body in the record (AC1018 to AC1024) is followed by the reference of its
// body object: it survives a DWG round trip and reaches the model through DXF.
TEST(DwgAsmBodyParam, BodyObjectReferenceKept) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    const Handle nod = doc.header.named_objects_dictionary_handle;
    Pairs pairs = parameter_pairs(v, handle_hex(nod));
    pairs.emplace_back(330, handle_hex(nod));
    doc.set_object(0xA0, testing::object_of_pairs(0xA0, nod, std::string(kAsmBodyParamKind), pairs));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const CadObject* o = back->object(0xA0);
    const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
    const Pairs body = split_at_body(testing::body_of(*u)).second;
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), (Pairs::value_type{330, handle_hex(nod)}));

    const std::optional<AssocAsmBodyActionParam> param = parameter_through_dxf(*back);
    ASSERT_TRUE(param);
    EXPECT_EQ(param->extra_value, nod);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
