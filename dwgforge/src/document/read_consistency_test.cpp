/*
 * Tries three of the passes on documents built by hand: the order of the application ids, the
 * names of XRECORDs and the extra data of materials. A material gets its data by way of a
 * dictionary that has it as owner and whose entries lead to XRECORDs, so the fixtures tie these
 * objects together by handle. Other checks read a DXF from a string or a shared sample, or write a
 * document and read it back, to see the same results after a whole read.
 */
#include "document/read_consistency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/cad_document.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge {
namespace {

// Lists the names in the order the table is walked, which is what the move changes and a lookup by
// name would not show.
std::vector<std::string> app_id_names(const CadDocument& d) {
  std::vector<std::string> out;
  for (const auto& e : d.app_ids) out.push_back(e.record.name);
  return out;
}

// The id is found in any of the spellings tried and keeps its own: {"ZZ", "Acad"} becomes {"Acad",
// "ZZ"}. A table without it, or with nothing in it, stays as it is.
TEST(ReadConsistency, AcadAppIdComesFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> names, expected;
  };
  const Case cases[] = {
      {"moved to the front", {"ACAD_PSEXT", "AcAecLayerStandard", "ACAD", "XYZ"},
       {"ACAD", "ACAD_PSEXT", "AcAecLayerStandard", "XYZ"}},
      {"already first in another case", {"acad", "ZZ"}, {"acad", "ZZ"}},
      {"none to move", {"ZZ", "YY"}, {"ZZ", "YY"}},
      {"lower case found by its key", {"ZZ", "Acad"}, {"Acad", "ZZ"}},
      {"empty table", {}, {}},
  };
  for (const Case& c : cases) {
    CadDocument d;
    d.app_ids = {};
    // Set to a known value because reordering the records must not lose the handle of the table
    // itself.
    d.app_ids.handle = 0x9;
    Handle h = 0x100;
    for (const std::string& n : c.names) d.app_ids.insert(AppIdRecord{n, h++, 0});
    move_acad_app_id_first(d);
    EXPECT_EQ(app_id_names(d), c.expected) << c.what;
    EXPECT_EQ(d.app_ids.handle, 0x9u) << c.what;
    // Each name must still be found by its key, so the keys have to stay in step with the records
    // as these change places.
    for (const std::string& n : c.names) EXPECT_NE(d.app_ids.get(n), nullptr) << c.what << " " << n;
  }
}

TEST(ReadConsistency, XRecordsTakeTheirDictionaryNames) {
  CadDocument d;
  XRecord listed, twice, unlisted;
  listed.handle = 0x50;
  twice.handle = 0x51;
  unlisted.handle = 0x52;
  unlisted.name = "kept";
  d.set_object(0x50, listed);
  d.set_object(0x51, twice);
  d.set_object(0x52, unlisted);
  Group group;
  group.handle = 0x53;
  d.set_object(0x53, group);
  Dictionary a, b;
  a.handle = 0x40;
  // Two of these entries lead to no XRECORD: A_GROUP names a group and MISSING names no object.
  // The pass has to skip both.
  a.entries = {{"FIRST", 0x50}, {"BETA", 0x51}, {"A_GROUP", 0x53}, {"MISSING", 0x99}};
  b.handle = 0x41;
  // The smaller name stands in the dictionary filed last, so a pass that walked them in this order
  // and let the last name win would give ALPHA.
  b.entries = {{"ALPHA", 0x51}};
  d.set_object(0x40, a);
  d.set_object(0x41, b);
  name_xrecords_from_dictionaries(d);
  EXPECT_EQ(d.object(0x50)->get_if<XRecord>()->name, "FIRST");
  EXPECT_EQ(d.object(0x51)->get_if<XRecord>()->name, "BETA");  // the greater of BETA and ALPHA
  EXPECT_EQ(d.object(0x52)->get_if<XRecord>()->name, "kept");
  EXPECT_NE(d.object(0x53)->get_if<Group>(), nullptr);
}

// A DXF whose APPID table lists ACAD second reads with ACAD first; the xrecord under
// the root dictionary has its entry's name.
TEST(ReadConsistency, RunAfterADxfRead) {
  // ACAD comes second in the table although its handle, 12, is lower than the 2A of MY_APP, so it
  // is the place in the table that has to change.
  const std::string bytes =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nAPPID\n5\n9\n70\n2\n"
      "0\nAPPID\n5\n2A\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n2\nMY_APP\n70\n0\n"
      "0\nAPPID\n5\n12\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n2\nACAD\n70\n0\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n3\nMY_DATA\n350\n2B\n"
      "0\nXRECORD\n5\n2B\n330\nC\n100\nAcDbXrecord\n1\nhello\n0\nENDSEC\n0\nEOF\n";
  const CadDocument d = io::dxf::testing::read_bytes_ok(bytes);
  ASSERT_FALSE(d.app_ids.empty());
  EXPECT_EQ(d.app_ids.begin()->record.name, "ACAD");
  EXPECT_NE(d.app_ids.get("MY_APP"), nullptr);
  // Nothing else in this text holds 2B, so the record keeps its handle and can be looked up by it.
  const CadObject* x = d.object(0x2B);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->get_if<XRecord>(), nullptr);
  EXPECT_EQ(x->get_if<XRecord>()->name, "MY_DATA");
  EXPECT_GT(d.header.handseed, 0x2Bu);
}

// Fills both number fields whatever the type; the type says which one counts. This lets a test
// make a value whose kind does not fit its code, such as 273 as a text.
XRecordValue xvalue(std::int16_t code, XRecordValue::Type type, double real, std::int64_t integer) {
  XRecordValue v;
  v.code = code;
  v.type = type;
  v.real = real;
  v.integer = integer;
  return v;
}

// Material 0x60 is given no link to its dictionary; the tie is the dictionary's owner handle.
// Scales are percentages and luminance is not: 50.0 under 460 becomes 0.5, while 50.0 under 464
// stays 50.0.
TEST(ReadConsistency, AdvancedMaterialValuesFromTheExtensionDictionary) {
  using T = XRecordValue::Type;
  CadDocument d;
  Material with, without, wrong;
  with.handle = 0x60;
  without.handle = 0x61;
  wrong.handle = 0x62;
  d.set_object(0x60, with);
  d.set_object(0x61, without);
  d.set_object(0x62, wrong);
  Dictionary dict, other;
  dict.handle = 0x70;
  dict.owner_handle = 0x60;
  dict.entries = {{"advmaterial", 0x71}};
  other.handle = 0x72;
  other.owner_handle = 0x62;
  other.entries = {{"ADVMATERIAL", 0x61}};  // names a material, not a record
  d.set_object(0x70, dict);
  d.set_object(0x72, other);
  XRecord x;
  x.handle = 0x71;
  x.values = {xvalue(460, T::Real, 50.0, 0), xvalue(464, T::Real, 50.0, 0), xvalue(270, T::Integer, 0, 2),
              xvalue(272, T::Integer, 0, 3), xvalue(290, T::Integer, 0, 1), xvalue(273, T::Text, 0, 4),
              xvalue(463, T::Integer, 0, 7)};
  d.set_object(0x71, x);
  apply_advanced_material_data(d);
  const Material& m = *d.object(0x60)->get_if<Material>();
  EXPECT_TRUE(m.advanced_present);
  EXPECT_DOUBLE_EQ(m.color_bleed_scale, 0.5);
  EXPECT_DOUBLE_EQ(m.luminance, 50.0);
  EXPECT_EQ(m.luminance_mode, 2);
  EXPECT_EQ(m.global_illumination_mode, 3);
  EXPECT_TRUE(m.two_sided);
  EXPECT_EQ(m.final_gather_mode, 0);              // a text is passed over
  EXPECT_DOUBLE_EQ(m.transmittance_scale, 1.0);  // so is an integer where a real belongs
  // Compared whole with the materials as they were filed: one has no dictionary, and the other's
  // entry leads to something that is not an XRECORD.
  EXPECT_EQ(*d.object(0x61)->get_if<Material>(), without);
  EXPECT_EQ(*d.object(0x62)->get_if<Material>(), wrong);
}

XRecordValue xtext(std::int16_t code, std::string text) {
  XRecordValue v;
  v.code = code;
  v.type = XRecordValue::Type::Text;
  v.text = std::move(text);
  return v;
}

// The values of a channel's record are read in order: a 300 opens a slot and a 420 after it
// colours that slot. For "diffuse", map1 gets 0xFF0000 and map2 gets 0x00FF00. The other three
// channels lack a coloured slot or the checker, so their maps stay.
TEST(ReadConsistency, CheckerMapsFromTheExtensionDictionary) {
  using T = XRecordValue::Type;
  CadDocument d;
  Material m;
  m.handle = 0x60;
  d.set_object(0x60, m);
  Dictionary dict;
  dict.handle = 0x70;
  dict.owner_handle = 0x60;
  dict.entries = {{"diffuse", 0x71}, {"BUMP", 0x72}, {"NORMAL", 0x73}, {"OPACITY", 0x74}};
  d.set_object(0x70, dict);
  // Files the values under a handle the dictionary already names. Their order matters, since a
  // colour belongs to the slot named before it.
  auto record = [&](Handle h, std::vector<XRecordValue> values) {
    XRecord x;
    x.handle = h;
    x.values = std::move(values);
    d.set_object(h, x);
  };
  // Both slots coloured; the 420 ahead of any slot is not used.
  record(0x71, {xtext(301, "Checker"), xvalue(420, T::Integer, 0, 0x111111), xtext(300, "MAP1"),
                xvalue(420, T::Integer, 0, 0xFF0000), xtext(300, "mapper"), xtext(300, "map2"),
                xvalue(420, T::Integer, 0, 0x00FF00)});
  record(0x72, {xtext(301, "checker"), xtext(300, "map1"), xvalue(420, T::Integer, 0, 5)});  // map1 only
  record(0x73, {xtext(301, "marble"), xtext(300, "map1"), xvalue(420, T::Integer, 0, 5), xtext(300, "map2"),
                xvalue(420, T::Integer, 0, 6)});  // no checker
  // A colour after "mapper" belongs to no slot.
  record(0x74, {xtext(301, "checker"), xtext(300, "map1"), xvalue(420, T::Integer, 0, 5), xtext(300, "mapper"),
                xvalue(420, T::Integer, 0, 6)});
  apply_advanced_material_data(d);
  const Material& out = *d.object(0x60)->get_if<Material>();
  // The flag goes with the ADVMATERIAL record. There is none here, so it stays off even though a
  // map has changed.
  EXPECT_FALSE(out.advanced_present);
  EXPECT_EQ(out.diffuse_map.source, 2);
  ASSERT_TRUE(out.diffuse_map.procedure);
  EXPECT_EQ(out.diffuse_map.procedure->first_color.color, std::optional<std::uint32_t>(0xFF0000));
  EXPECT_EQ(out.diffuse_map.procedure->second_color.color, std::optional<std::uint32_t>(0x00FF00));
  EXPECT_DOUBLE_EQ(out.diffuse_map.procedure->first_color.factor, 1.0);
  EXPECT_EQ(out.bump_map, m.bump_map);
  EXPECT_EQ(out.normal_map, m.normal_map);
  EXPECT_EQ(out.opacity_map, m.opacity_map);

  // The procedure goes out with the material and comes back from DXF.
  d.version = DwgVersion::AC1032;
  const CadDocument back = io::dxf::testing::write_and_read(d, DwgVersion::AC1032, false);
  // Gives null for a missing object and for one of another kind, so the one check below covers
  // both.
  const Material* again = back.object(0x60) != nullptr ? back.object(0x60)->get_if<Material>() : nullptr;
  ASSERT_NE(again, nullptr);
  // The map is compared whole, so its source, both colours and their factors have to survive the
  // writing and reading.
  EXPECT_EQ(again->diffuse_map, out.diffuse_map);
}

// LibreDWG's example drawing as R2018 text (libredwg/example_2018.dxf): material 765
// keeps its advanced values in the ADVMATERIAL record 767 of its extension dictionary 766
// (460 to 463 at 100.0, 290 1, 270 1, 464 0.0, 293 0, 272 3, 273 3, as the file
// spells them).
TEST(ReadConsistency, LibreDwgExampleAdvancedMaterial) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  const std::optional<CadDocument> d = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(d);
  const CadObject* o = d->object(0x765);
  ASSERT_NE(o, nullptr);
  const Material* m = o->get_if<Material>();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->advanced_present);
  EXPECT_TRUE(m->two_sided);
  EXPECT_EQ(m->luminance_mode, 1);
  EXPECT_EQ(m->global_illumination_mode, 3);
  EXPECT_EQ(m->final_gather_mode, 3);
  // The file's 100.0 percent is 1.0 in the material; the bleed scale comes from 460 and the
  // transmittance scale from 463.
  EXPECT_DOUBLE_EQ(m->color_bleed_scale, 1.0);
  EXPECT_DOUBLE_EQ(m->transmittance_scale, 1.0);
  // The record stays in the document after its values are read, and the naming pass has given it
  // the name of its entry.
  EXPECT_EQ(d->object(0x767)->get_if<XRecord>()->name, "ADVMATERIAL");
}

}  // namespace
}  // namespace dwgforge
