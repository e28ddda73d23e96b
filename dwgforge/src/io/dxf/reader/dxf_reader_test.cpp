#include "io/dxf/reader/dxf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "document/default_document.h"
#include "document/handle_repair.h"
#include "entities/entity.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

// Text DXF from (code, value) pairs.
std::string text_dxf(const std::vector<std::pair<int, std::string>>& pairs) {
  std::string out;
  for (const auto& [c, v] : pairs) out += std::to_string(c) + "\n" + v + "\n";
  return out;
}

// The same pairs as binary DXF with two-byte codes.
std::string binary_dxf(const std::vector<std::pair<int, std::string>>& pairs) {
  std::string out(kBinaryDxfSentinel);
  for (const auto& [c, v] : pairs) {
    const auto code = static_cast<std::int16_t>(c);
    out.append(reinterpret_cast<const char*>(&code), 2);
    switch (group_code_value_type(c)) {
      case GroupValueType::Real: {
        const double d = std::stod(v);
        out.append(reinterpret_cast<const char*>(&d), 8);
        break;
      }
      case GroupValueType::Byte:
      case GroupValueType::Int16: {
        const auto i = static_cast<std::int16_t>(std::stoi(v));
        out.append(reinterpret_cast<const char*>(&i), 2);
        break;
      }
      case GroupValueType::Int32: {
        const auto i = static_cast<std::int32_t>(std::stol(v));
        out.append(reinterpret_cast<const char*>(&i), 4);
        break;
      }
      case GroupValueType::Boolean: out += static_cast<char>(std::stoi(v) != 0); break;
      default: out += v + '\0'; break;
    }
  }
  return out;
}

const std::vector<std::pair<int, std::string>> kDrawing = {
    {999, "AKP1;stamp"},
    {0, "SECTION"}, {2, "HEADER"},
    {9, "$ACADVER"}, {1, "AC1015"},
    {9, "$LTSCALE"}, {40, "2.5"},
    {9, "$ANGBASE"}, {50, "90.0"},
    {9, "$UNKNOWNVAR"}, {1, "x"}, {70, "3"},
    {9, "$EXTMIN"}, {10, "1.0"}, {20, "2.0"},
    {9, "$INSUNITS"}, {70, "6"},
    {9, "$FILLMODE"}, {70, "2"},
    {9, "$CLAYER"}, {8, "Walls"},
    {9, "$HANDSEED"}, {5, "+40"},
    {0, "ENDSEC"},
    {0, "SECTION"}, {2, "CLASSES"},
    {0, "CLASS"}, {1, "WIPEOUT"}, {2, "AcDbWipeout"}, {281, "1"},
    {0, "CLASS"}, {2, "no dxf name"},
    {0, "ENDSEC"},
    {0, "SECTION"}, {2, "TABLES"},
    {0, "TABLE"}, {2, "LAYER"}, {5, " 2 "},
    {0, "LAYER"}, {2, "Walls"}, {5, "30"}, {62, "-5"}, {70, "5"}, {370, "25"},
    {1001, "AcCmTransparency"}, {1071, "33554483"},
    {0, "ENDTAB"},
    {0, "TABLE"}, {2, "STYLE"},
    {0, "STYLE"}, {2, "Notes"}, {5, "31"}, {3, "romans.shx"}, {50, "45.0"}, {70, "17"},
    {0, "ENDTAB"},
    {0, "TABLE"}, {2, "DIMSTYLE"},
    {0, "DIMSTYLE"}, {2, "Dim"}, {105, "32"}, {5, "ARROW"}, {70, "16"}, {70, "5"}, {41, "3"}, {340, "31"},
    {90, "70000"},
    {0, "ENDTAB"},
    {0, "TABLE"}, {2, "VX"}, {0, "VX"}, {2, "ignored"}, {0, "ENDTAB"},
    {0, "ENDSEC"},
    {0, "SECTION"}, {2, "BLOCKS"},
    {0, "BLOCK"}, {2, "DOOR"}, {5, "33"}, {10, "1.0"}, {30, "3.0"}, {70, "13"},
    {0, "CIRCLE"}, {8, "0"}, {40, "1.0"},
    {0, "ENDBLK"}, {5, "35"},
    {0, "ENDSEC"},
    {0, "SECTION"}, {2, "ENTITIES"},
    {0, "LINE"}, {8, "Walls"}, {100, "AcDbLine"}, {10, "0.0"}, {20, "0.0"}, {11, "5.0"}, {21, "5.0"},
    {0, "SEQEND"}, {8, "0"},
    {0, "line"}, {5, "50"},
    {0, "ENDSEC"},
    {0, "EOF"},
};

CadDocument read_ok_dxf_reader(const std::string& bytes) {
  auto opened = open_dxf_stream(bytes);
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  auto r = read_dxf_file(std::move(std::get<DxfStream>(opened)));
  if (auto* e = std::get_if<CadError>(&r)) ADD_FAILURE() << format_error(*e);
  return std::move(std::get<CadDocument>(r));
}

CadError read_fails(const std::string& bytes) {
  auto opened = open_dxf_stream(bytes);
  if (auto* e = std::get_if<CadError>(&opened)) return *e;
  auto r = read_dxf_file(std::move(std::get<DxfStream>(opened)));
  EXPECT_TRUE(std::holds_alternative<CadError>(r));
  return std::holds_alternative<CadError>(r) ? std::get<CadError>(r) : CadError{};
}

// A header point takes the coordinates that follow its name: a 3D point stops at
// the next variable, which is read next; a 2D point takes its next two pairs
// whatever they are, by the tens of their codes.
TEST(DxfReader, HeaderPointsTakeTheirCoordinates) {
  const CadDocument doc = read_ok_dxf_reader(text_dxf({
      {0, "SECTION"}, {2, "HEADER"},
      {9, "$EXTMIN"}, {10, "1.0"}, {20, "2.0"},
      {9, "$EXTMAX"}, {10, "7.0"}, {20, "8.0"}, {30, "9.0"},
      {9, "$LIMMIN"}, {10, "1.5"},
      {9, "$LIMMAX"}, {10, "3.0"}, {20, "4.0"},
      {9, "$PLIMMIN"}, {20, "5.0"}, {10, "4.0"},
      {0, "ENDSEC"}, {0, "EOF"},
  }));
  const HeaderVariables& h = doc.header;
  EXPECT_EQ(h.extmin, (Vector3{1, 2, 1e20})) << "the missing z keeps its value";
  EXPECT_EQ(h.extmax, (Vector3{7, 8, 9})) << "the next variable is read after a short point";
  EXPECT_EQ(h.limmin, (Vector2{1.5, 0})) << "its second pair was the next variable's name";
  EXPECT_EQ(h.limmax, (Vector2{})) << "so that variable is not seen";
  EXPECT_EQ(h.plimmin, (Vector2{4, 5})) << "codes in either order";
}

TEST(DxfReader, TextAndBinaryFormsReadToTheSameDocument) {
  CadDocument text = read_ok_dxf_reader(text_dxf(kDrawing));
  CadDocument binary = read_ok_dxf_reader(binary_dxf(kDrawing));
  EXPECT_EQ(text.header, binary.header);
  EXPECT_EQ(text.layers, binary.layers);
  EXPECT_EQ(text.text_styles, binary.text_styles);
  EXPECT_EQ(text.dim_styles, binary.dim_styles);
  EXPECT_EQ(text.block_records, binary.block_records);
  ASSERT_EQ(text.entity_count(), binary.entity_count());
  for (std::size_t i = 0; i < text.entity_count(); ++i) EXPECT_EQ(text.entity_at(i), binary.entity_at(i));
}

TEST(DxfReader, HeaderVariablesByTheirRules) {
  CadDocument d = read_ok_dxf_reader(text_dxf(kDrawing));
  EXPECT_EQ(d.version, DwgVersion::AC1015);
  EXPECT_DOUBLE_EQ(d.header.ltscale, 2.5);
  EXPECT_DOUBLE_EQ(d.header.angbase, 1.5707963267948966);
  EXPECT_DOUBLE_EQ(d.header.extmin.x, 1.0);
  EXPECT_DOUBLE_EQ(d.header.extmin.y, 2.0);
  EXPECT_DOUBLE_EQ(d.header.extmin.z, 1e20);  // not given: kept
  EXPECT_EQ(d.header.insunits, 6);
  EXPECT_FALSE(d.header.fillmode);  // a flag is true only for 1
  EXPECT_EQ(d.header.clayer, "Walls");
  EXPECT_GE(d.header.handseed, 0x40u);
}

// The header variables of a file holding only the given header pairs, read from its
// text form, or its binary form where a value has no text form (an infinite real).
HeaderVariables header_of(const std::vector<std::pair<int, std::string>>& vars, bool binary = false) {
  std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "HEADER"}};
  pairs.insert(pairs.end(), vars.begin(), vars.end());
  pairs.insert(pairs.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  return read_ok_dxf_reader(binary ? binary_dxf(pairs) : text_dxf(pairs)).header;
}

// Each rule against the kinds of value a pair can carry: a number of the wrong kind
// or out of range keeps the value the document was created with, flags are true only
// for 1 or a boolean true, and the later of two names sharing one field wins.
TEST(DxfReader, HeaderValueRulesByKindOfValue) {
  const HeaderVariables fresh = header_of({});
  using Check = std::function<void(const HeaderVariables&)>;
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> pairs;
    bool binary;
    Check check;
  } cases[] = {
      {"view twist held as given", {{9, "$VIEWTWIST"}, {50, "90.0"}}, false,
       [](const HeaderVariables& h) { EXPECT_DOUBLE_EQ(h.viewtwist, 90.0); }},
      {"tolerance below 0", {{9, "$SKTOLERANCE"}, {40, "-0.3"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.sktolerance, 0.0); }},
      {"infinite tolerance", {{9, "$SKTOLERANCE"}, {40, "inf"}}, true,
       [](const HeaderVariables& h) { EXPECT_EQ(h.sktolerance, 0.5); }},
      {"clamped short below 0 and within", {{9, "$SHOWHIST"}, {70, "-3"}, {9, "$SKPOLY"}, {70, "1"}}, false,
       [](const HeaderVariables& h) {
         EXPECT_EQ(h.showhist, 0);
         EXPECT_EQ(h.skpoly, 1);
       }},
      {"flag of 1, of a real, of a boolean",
       {{9, "$MIRRTEXT"}, {70, "1"}, {9, "$FILLMODE"}, {40, "1.0"}, {9, "$ORTHOMODE"}, {290, "1"}}, false,
       [](const HeaderVariables& h) {
         EXPECT_TRUE(h.mirrtext);
         EXPECT_FALSE(h.fillmode);
         EXPECT_TRUE(h.orthomode);
       }},
      {"boolean flag of an integer and of a boolean", {{9, "$EXTNAMES"}, {70, "1"}, {9, "$LWDISPLAY"}, {290, "1"}},
       false,
       [](const HeaderVariables& h) {
         EXPECT_FALSE(h.extnames);
         EXPECT_TRUE(h.lwdisplay);
       }},
      {"short out of range and of a real", {{9, "$INSUNITS"}, {70, "40000"}, {9, "$LUNITS"}, {40, "4.0"}}, false,
       [&](const HeaderVariables& h) {
         EXPECT_EQ(h.insunits, fresh.insunits);
         EXPECT_EQ(h.lunits, fresh.lunits);
       }},
      {"negative short", {{9, "$INSUNITS"}, {70, "-5"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.insunits, -5); }},
      {"integer past 16 bits", {{9, "$OSMODE"}, {90, "40000"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.osmode, 40000); }},
      {"colours", {{9, "$CECOLOR"}, {62, "0"}, {9, "$DIMCLRD"}, {62, "256"}, {9, "$DIMCLRE"}, {62, "-3"},
                   {9, "$DIMCLRT"}, {62, "300"}}, false,
       [](const HeaderVariables& h) {
         EXPECT_EQ(h.cecolor, Color::by_block());
         EXPECT_EQ(h.dimclrd, Color::by_layer());
         EXPECT_EQ(h.dimclre, Color::from_index(3));
         EXPECT_EQ(h.dimclrt, Color::from_index(7));
       }},
      {"colour out of range", {{9, "$CECOLOR"}, {62, "70000"}}, false,
       [&](const HeaderVariables& h) { EXPECT_EQ(h.cecolor, fresh.cecolor); }},
      {"separator from the low byte", {{9, "$DIMDSEP"}, {70, "300"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.dimdsep, ','); }},
      {"required versions past 32 bits", {{9, "$REQUIREDVERSIONS"}, {160, "5000000000"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.requiredversions, 5000000000LL); }},
      {"fit then text fit", {{9, "$DIMFIT"}, {70, "2"}, {9, "$DIMATFIT"}, {70, "3"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.dimfit, 3); }},
      {"text fit then fit", {{9, "$DIMATFIT"}, {70, "3"}, {9, "$DIMFIT"}, {70, "2"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.dimfit, 2); }},
      {"text of a real-coded pair", {{9, "$CLAYER"}, {40, "1.5"}}, false,
       [](const HeaderVariables& h) { EXPECT_EQ(h.clayer, "1.5"); }},
      {"maintenance version", {{9, "$ACADMAINTVER"}, {70, "105"}}, false,
       [&](const HeaderVariables& h) { EXPECT_EQ(h, fresh); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(header_of(c.pairs, c.binary));
  }
}

TEST(DxfReader, ClassesAndTableRecords) {
  CadDocument d = read_ok_dxf_reader(text_dxf(kDrawing));
  // The file's classes come first under their own numbers (the class without a name
  // is passed over); the standard classes of a new document follow.
  ASSERT_EQ(d.classes.size(), 260u);
  const ClassDefinition* wipeout = d.classes.get_by_name("wipeout");
  ASSERT_NE(wipeout, nullptr);
  EXPECT_EQ(wipeout->class_number, 500);
  EXPECT_EQ(wipeout->item_class_id, kEntityClassId);
  EXPECT_EQ(wipeout->application_name, "ObjectDBX Classes");
  EXPECT_EQ(d.classes.get_by_name("ACDBDICTIONARYWDFLT")->class_number, 501);
  EXPECT_EQ(d.classes.get_by_name("MLINESTYLE")->class_number, 759);


  // Each value rule of a class record, read in order within the record.
  const CadDocument c = read_ok_dxf_reader(text_dxf({
      {0, "SECTION"}, {2, "CLASSES"},
      {0, "CLASS"}, {1, "ZZ_BARE"},
      {0, "CLASS"}, {1, "ZZ_TOGGLED"}, {281, "1"}, {281, "0"}, {90, "7"}, {90, "4294967296"}, {91, "3"},
      {0, "CLASS"}, {1, "ZZ_FLAGGED"}, {2, "AcDbFlagged"}, {3, "App"}, {90, "65537"}, {280, "1"}, {281, "2"},
      {0, "CLASS"}, {1, "zz_flagged"}, {2, "Other"}, {3, "Other app"}, {90, "5"}, {91, "9"}, {281, "0"},
      {0, "ENDSEC"}, {0, "EOF"}}));
  const ClassDefinition* bare = c.classes.get_by_name("ZZ_BARE");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->class_number, 500);
  EXPECT_EQ(bare->application_name, "ObjectDBX Classes");
  EXPECT_EQ(bare->item_class_id, kObjectClassId);
  EXPECT_EQ(bare->proxy_flags, 0);
  const ClassDefinition* toggled = c.classes.get_by_name("ZZ_TOGGLED");
  ASSERT_NE(toggled, nullptr);
  EXPECT_EQ(toggled->class_number, 501);
  EXPECT_EQ(toggled->item_class_id, kObjectClassId) << "a later 281 of 0 makes it an object again";
  EXPECT_EQ(toggled->proxy_flags, 7) << "a value beyond 32 bits keeps the flags read before";
  EXPECT_EQ(toggled->instance_count, 3);
  const ClassDefinition* flagged = c.classes.get_by_name("ZZ_FLAGGED");
  ASSERT_NE(flagged, nullptr);
  EXPECT_EQ(flagged->class_number, 502);
  EXPECT_EQ(flagged->proxy_flags, 1) << "only the low 16 bits are kept";
  EXPECT_TRUE(flagged->was_a_proxy);
  EXPECT_EQ(flagged->item_class_id, kEntityClassId);
  EXPECT_EQ(flagged->cpp_class_name, "AcDbFlagged") << "the first of two names that differ in case is kept";
  EXPECT_EQ(flagged->application_name, "App");
  EXPECT_EQ(flagged->instance_count, 9) << "and takes the instance count of the second";

  EXPECT_EQ(d.layers.handle, 2u);
  const LayerRecord* walls = d.layers.get("WALLS");
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(walls->handle, 0x30u);
  EXPECT_TRUE(walls->off);
  EXPECT_EQ(walls->color, Color::from_index(5));
  EXPECT_EQ(walls->flags, 5);
  EXPECT_EQ(walls->line_weight, LineWeight::width(25));
  EXPECT_EQ(walls->transparency, (Transparency{TransparencyKind::Explicit, 204}));
  ASSERT_TRUE(d.extended_data.count(0x30));
  EXPECT_EQ(d.extended_data.at(0x30).records[0].application_name, "AcCmTransparency");
  ASSERT_NE(d.layers.get("0"), nullptr);  // the default layer stays

  const TextStyleRecord* notes = d.text_styles.get("Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_DOUBLE_EQ(notes->oblique_angle, 0.7853981633974483);
  EXPECT_EQ(notes->flags, 17);

  const DimStyleRecord* dim = d.dim_styles.get("DIM");
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->handle, 0x32u);
  EXPECT_EQ(dim->dimblk, "ARROW");
  EXPECT_EQ(dim->flags, 16);
  EXPECT_EQ(dim->dimtfillclr, 5);
  EXPECT_EQ(dim->text_style_name, "Notes");
  EXPECT_EQ(dim->dimarcsym, 70000);  // a 32-bit value, beyond a short
}

// Every kind of table record keeps its reactors (the 330 pairs of its
// "{ACAD_REACTORS" group, other pairs of the group dropped), and a DXF written from
// the drawing lists those it holds again; the dimension style 0x27 of libredwg's example
// drawing lists the ten its file gives.
TEST(DxfReader, TableRecordsKeepTheirReactorsAndExtensionDictionaries) {
  struct Case {
    const char* table;
    int handle_code;
    const char* handle;
  };
  const std::vector<Case> cases = {{"APPID", 5, "60"},  {"LTYPE", 5, "61"},        {"LAYER", 5, "62"},
                                   {"STYLE", 5, "63"},  {"VIEW", 5, "64"},         {"UCS", 5, "65"},
                                   {"VPORT", 5, "66"},  {"DIMSTYLE", 105, "67"},   {"BLOCK_RECORD", 5, "68"}};
  std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1027"},
                                                    {0, "ENDSEC"},  {0, "SECTION"}, {2, "TABLES"}};
  for (const Case& c : cases) {
    const std::string name = std::string("Kept") + c.handle;
    const std::vector<std::pair<int, std::string>> record = {
        {0, "TABLE"}, {2, c.table}, {0, c.table}, {c.handle_code, c.handle}, {102, "{ACAD_REACTORS"},
        {330, "7A"}, {5, "99"}, {330, "7B"}, {102, "}"}, {102, "{ACAD_XDICTIONARY"}, {360, "7C"}, {102, "}"},
        {330, "0"}, {100, "AcDbSymbolTableRecord"}, {2, name}, {70, "0"}, {0, "ENDTAB"}};
    pairs.insert(pairs.end(), record.begin(), record.end());
  }
  // The reactors are entities of the drawing: a written file names only what it holds.
  pairs.insert(pairs.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "7A"}, {8, "0"},
                             {0, "LINE"}, {5, "7B"}, {8, "0"}, {0, "ENDSEC"}, {0, "EOF"}});
  const CadDocument read = read_ok_dxf_reader(text_dxf(pairs));
  const CadDocument again = testing::write_and_read(read, DwgVersion::AC1027, false);
  for (const Case& c : cases) {
    const Handle h = std::stoull(c.handle, nullptr, 16);
    for (const CadDocument* d : {&read, &again}) {
      SCOPED_TRACE(std::string(c.table) + (d == &read ? " read" : " written and read"));
      const auto it = d->reactors.find(h);
      ASSERT_NE(it, d->reactors.end());
      EXPECT_EQ(it->second, (std::vector<Handle>{0x7A, 0x7B}));
    }
    // Every kind of record keeps its extension dictionary as well.
    const auto x = read.xdictionary_map.find(h);
    ASSERT_NE(x, read.xdictionary_map.end()) << c.table;
    EXPECT_EQ(x->second, 0x7Cu) << c.table;
  }

  const auto example = lumetra::testing::SharedFile("data/dxf/libredwg/example_2018.dxf");
  if (example.empty()) GTEST_SKIP() << "shared example drawing missing";
  const std::optional<CadDocument> drawing = testing::read_corpus_dxf(example);
  ASSERT_TRUE(drawing);
  const std::vector<Handle> listed = {0x37E, 0x399, 0x420, 0x430, 0x43B, 0x453, 0x467, 0x47F, 0x497, 0x4AF};
  const CadDocument written = testing::write_and_read(*drawing, DwgVersion::AC1032, false);
  for (const CadDocument* d : {&*drawing, &written}) {
    const auto it = d->reactors.find(0x27);
    ASSERT_NE(it, d->reactors.end()) << (d == &written ? "written and read" : "read");
    EXPECT_EQ(it->second, listed);
  }
}

TEST(DxfReader, BlocksAndEntities) {
  CadDocument d = read_ok_dxf_reader(text_dxf(kDrawing));
  const BlockRecord* door = d.block_records.get("door");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->block_entity_handle, 0x33u);
  EXPECT_EQ(door->block_end_handle, 0x35u);
  EXPECT_TRUE(door->is_anonymous && door->is_xref && door->is_xref_overlay && !door->has_attributes);
  EXPECT_EQ(door->base_point, (Vector3{}));  // no y: no base point
  ASSERT_EQ(door->entity_handles.size(), 1u);

  // The circle of the block, the LINE, and the lower-case "line" as an unknown entity.
  ASSERT_EQ(d.entity_count(), 3u);
  ASSERT_NE(d.entity_at(0).get_if<Circle>(), nullptr);
  const auto* line = d.entity_at(1).get_if<Line>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->end, (Vector3{5, 5, 0}));
  EXPECT_EQ(line->common.layer, "Walls");
  EXPECT_EQ(line->common.owner_handle, d.block_records.get("*Model_Space")->handle);
  const auto* unknown = d.entity_at(2).get_if<UnknownEntity>();
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->dxf_name, "line");
  EXPECT_FALSE(unknown->raw_dxf_codes);  // only common codes
  EXPECT_EQ(d.entity_at(2).handle(), 0x50u);
  EXPECT_GT(d.header.handseed, 0x50u);
  EXPECT_EQ(d.notifications.entries().back().message, "Entity not supported, read as UnknownEntity: line");
}

// An R2000 drawing keeps an MTEXT's background fill in its "ACAD" extended data; the
// read gives it back to the text. A drawing of R2004, which has the fill in the
// record itself, is left as it is.
TEST(DxfReader, Ac1015MtextBackgroundFromExtendedData) {
  for (const char* version : {"AC1015", "AC1018"}) {
    const std::vector<std::pair<int, std::string>> pairs = {
        {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}, {0, "ENDSEC"},
        {0, "SECTION"}, {2, "ENTITIES"},
        {0, "MTEXT"}, {5, "40"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "2.5"}, {1, "Boxed"},
        {1001, "ACAD"}, {1000, "ACAD_MTEXT_BBRT"}, {1070, "46"}, {1040, "1.25"}, {1070, "91"}, {1071, "1"},
        {1070, "442"}, {1071, "0"}, {1000, "ACAD_MTEXT_BERT"},
        {0, "ENDSEC"}, {0, "EOF"}};
    CadDocument d = read_ok_dxf_reader(text_dxf(pairs));
    ASSERT_EQ(d.entity_count(), 1u) << version;
    const auto* m = d.entity_at(0).get_if<MText>();
    ASSERT_NE(m, nullptr) << version;
    const bool older = std::string(version) == "AC1015";
    EXPECT_EQ(m->background_fill_flags, older ? 1 : 0) << version;
    if (older) EXPECT_EQ(m->background_scale, 1.25);
  }
}

TEST(DxfReader, HostileInputEndsWithItsError) {
  EXPECT_EQ(read_fails("").text, "drawing stream ended before the EOF marker");
  EXPECT_EQ(read_fails(text_dxf({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}})).text,
            "drawing stream ended before the EOF marker");
  EXPECT_EQ(read_fails("0\nSECTION\n2\nENTITIES\n0\nLINE\nxx\n0\n").text, "Invalid DXF code at line 7: 'xx'");
  EXPECT_EQ(read_fails("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\n").text, "Unexpected EOF after code 2 at line 7");
  EXPECT_EQ(read_fails("0\nSECTION\n").text, "drawing stream ended before the section name");
  EXPECT_EQ(read_fails("AutoCAD Binary DXF\r\nxx").text, "Invalid binary DXF sentinel");
  // A huge element count in a line type reserves nothing unreasonable.
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LTYPE"}, {0, "LTYPE"},
                                   {2, "DASH"}, {73, "32767"}, {49, "0.5"}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(d.line_types.get("DASH"), nullptr);
  EXPECT_EQ(d.line_types.get("DASH")->elements.size(), 1u);
}

// A tolerant read of a broken drawing keeps what it read, and each problem it
// survived is one error notification and one diagnostic that says where it lies.
TEST(DxfReader, TolerantReadDiagnosesBrokenStreams) {
  const std::vector<std::pair<int, std::string>> points = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {8, "0"},
                                                           {0, "ENDSEC"}};
  auto with = [&](std::vector<std::pair<int, std::string>> tail) {
    auto pairs = points;
    pairs.insert(pairs.end(), tail.begin(), tail.end());
    return pairs;
  };
  // A second point whose x stops after 3 of its 8 bytes.
  const std::string cut_binary = binary_dxf(with({})).substr(0, binary_dxf(points).size() - 9) +
                                 binary_dxf({{0, "POINT"}, {10, "1.5"}}).substr(22, 9 + 2 + 3);
  struct Case {
    const char* what;
    std::string bytes;
    bool text;
    std::vector<std::pair<std::string, int>> codes;  // code, stage
  };
  const std::vector<Case> cases = {
      {"text without EOF", text_dxf(points), true, {{"stream-ended-early", 5}}},
      {"binary without EOF", binary_dxf(points), false, {{"stream-ended-early", 5}}},
      {"text cut after SECTION", text_dxf(with({{0, "SECTION"}})), true, {{"section-name-missing", 6}}},
      {"text broken section name", text_dxf(points) + "0\nSECTION\nxx\nTABLES\n", true,
       {{"section-name-read-failed", 6}}},
      {"text broken between sections", text_dxf(points) + "zz\nEOF\n", true, {{"stream-read-failed", 5}}},
      {"binary cut inside a section", cut_binary, false, {{"section-read-failed", 6}, {"stream-ended-early", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = testing::read_tolerant(c.bytes);
    ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r)) << format_error(std::get<CadError>(r));
    const auto& result = std::get<DxfReadResult>(r);
    EXPECT_EQ(result.document.entity_count() >= 1, true);
    EXPECT_FALSE(result.summary.eof_marker_seen);
    const auto& d = result.summary.diagnostics.entries();
    ASSERT_EQ(d.size(), c.codes.size());
    EXPECT_EQ(result.summary.error_notifications, d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_EQ(d[i].code, c.codes[i].first);
      EXPECT_EQ(d[i].stage, c.codes[i].second);
      EXPECT_EQ(d[i].offset_unit, std::optional<std::string>("file-byte"));
      EXPECT_TRUE(d[i].offset.has_value());
      EXPECT_LE(*d[i].offset, c.bytes.size());
      EXPECT_EQ(d[i].second_position.has_value(), c.text);
      EXPECT_EQ(d[i].section.has_value(), d[i].code == "section-read-failed");
    }
  }
}

// A strict read, as the converter makes, fails on the same input instead.
TEST(DxfReader, StrictReadRefusesABrokenStream) {
  const std::string bytes = text_dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {8, "0"}, {0, "ENDSEC"}});
  EXPECT_EQ(read_fails(bytes).text, "drawing stream ended before the EOF marker");
}

// The stream's estimate of its entity count is room made before the first entity
// arrives; a hint beyond any real drawing reserves the limit instead of failing.
TEST(DxfReader, EntityRoomFollowsTheStreamsHint) {
  const std::string bytes = text_dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {8, "0"}, {0, "ENDSEC"},
                                      {0, "EOF"}});
  for (const std::uint64_t hint : {std::uint64_t{5000}, UINT64_MAX}) {
    auto opened = open_dxf_stream(bytes);
    ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
    DxfStream stream = std::move(std::get<DxfStream>(opened));
    stream.capacity_hint = hint;
    auto r = read_dxf_file(std::move(stream));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(r)) << format_error(std::get<CadError>(r));
    const CadDocument& d = std::get<CadDocument>(r);
    EXPECT_EQ(d.entity_count(), 1u);
    EXPECT_GE(d.entity_capacity(), std::min<std::uint64_t>(hint, CadDocument::kEntityReserveLimit));
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A drawing of one table holding one record: its name, then the given pairs.
CadDocument read_one_table_record(const char* kind, const char* name, const Pairs& body) {
  Pairs pairs{{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, kind}, {0, kind}, {2, name}};
  pairs.insert(pairs.end(), body.begin(), body.end());
  pairs.insert(pairs.end(), {{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}});
  return read_ok_dxf_reader(text_dxf(pairs));
}

// A layer's colour number: negative for a layer that is off, its magnitude the colour.
TEST(DxfReader, LayerColourNumbers) {
  const struct {
    const char* number;
    Color color;
    bool off;
  } cases[] = {
      {"-5", Color::from_index(5), true},  {"256", Color::by_layer(), false}, {"0", Color::by_block(), false},
      {"300", Color::from_index(7), false}, {"-32768", Color::from_index(255), true},
  };
  for (const auto& c : cases) {
    CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                                     {0, "LAYER"}, {2, "L"}, {62, c.number}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
    EXPECT_EQ(d.layers.get("L")->color, c.color) << c.number;
    EXPECT_EQ(d.layers.get("L")->off, c.off) << c.number;
  }
}

// A line type's dash takes its shape or text from 74 on: 4 a shape, 2 a text; the
// number, string, style, scale, rotation and offsets go to the dash that has one and
// are dropped for a plain dash.
TEST(DxfReader, LineTypeShapeAndTextDashes) {
  const double pi = std::acos(-1.0);
  struct Case {
    const char* what;
    Pairs pairs;  // after the name
    std::optional<LineTypeComplex> expected;
  };
  LineTypeComplex shape;
  shape.shape_number = 130;
  shape.style_handle = 0x11;
  shape.scale = 0.5;
  shape.rotation = pi / 2;
  shape.type_flags = 4;
  LineTypeComplex text = shape;
  text.is_text = true;
  text.shape_number = 0;
  text.text = "GAS";
  text.type_flags = 2;
  const Case cases[] = {
      {"shape", {{49, "0.5"}, {74, "4"}, {75, "130"}, {340, "11"}, {46, "0.5"}, {50, "90"}}, shape},
      {"shape turned text", {{49, "0.5"}, {74, "4"}, {75, "130"}, {340, "11"}, {46, "0.5"}, {50, "90"}, {74, "2"},
                             {9, "GAS"}}, text},
      {"plain dash", {{49, "0.5"}, {74, "0"}, {340, "11"}, {44, "1.0"}, {45, "1.0"}, {46, "0.5"}, {50, "90"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const CadDocument d = read_one_table_record("LTYPE", "GAS_LINE", c.pairs);
    const LineTypeRecord* lt = d.line_types.get("GAS_LINE");
    ASSERT_NE(lt, nullptr) << c.what;
    ASSERT_EQ(lt->elements.size(), 1u) << c.what;
    EXPECT_EQ(lt->elements[0].length, 0.5) << c.what;
    ASSERT_EQ(lt->elements[0].complex.has_value(), c.expected.has_value()) << c.what;
    if (!c.expected) continue;
    const LineTypeComplex& got = *lt->elements[0].complex;
    EXPECT_NEAR(got.rotation, c.expected->rotation, 1e-12) << c.what;
    LineTypeComplex same = got;
    same.rotation = c.expected->rotation;
    EXPECT_EQ(same, *c.expected) << c.what;
  }
}

// A layer's later colour group wins, the off flag of a negative number stays under a
// true colour; the book colour splits at "$"; transparency and description come from
// their applications' extended data.
TEST(DxfReader, LayerColoursBookNamesAndExtendedData) {
  struct Case {
    const char* what;
    Pairs pairs;  // after the name
    Color color;
    bool off;
    std::optional<std::string> book, name;
    Transparency transparency;
    std::string description;
  };
  const Transparency none{TransparencyKind::Explicit, 0};
  const Case cases[] = {
      {"62 then 420", {{62, "-5"}, {420, "16711680"}}, Color::rgb(255, 0, 0), true, {}, {}, none, ""},
      {"420 then 62", {{420, "16711680"}, {62, "5"}}, Color::from_index(5), false, {}, {}, none, ""},
      {"book and colour", {{430, "RAL CLASSIC$RAL 3020"}}, Color::from_index(7), false, "RAL CLASSIC", "RAL 3020",
       none, ""},
      {"colour only", {{430, "CUSTOM"}}, Color::from_index(7), false, {}, "CUSTOM", none, ""},
      {"transparency value", {{1001, "AcCmTransparency"}, {1071, "33554483"}}, Color::from_index(7), false, {}, {},
       Transparency{TransparencyKind::Explicit, 204}, ""},
      {"transparency by block", {{1001, "AcCmTransparency"}, {1071, "16777216"}}, Color::from_index(7), false, {}, {},
       Transparency{TransparencyKind::ByBlock, 0}, ""},
      {"description", {{1001, "AcAecLayerStandard"}, {1000, ""}, {1000, "Kerbs, façade side"}}, Color::from_index(7),
       false, {}, {}, none, "Kerbs, façade side"},
      {"one text, no description", {{1001, "AcAecLayerStandard"}, {1000, "Kerbs"}}, Color::from_index(7), false, {},
       {}, none, ""},
  };
  for (const Case& c : cases) {
    const CadDocument d = read_one_table_record("LAYER", "L", c.pairs);
    const LayerRecord* layer = d.layers.get("L");
    ASSERT_NE(layer, nullptr) << c.what;
    EXPECT_EQ(layer->color, c.color) << c.what;
    EXPECT_EQ(layer->off, c.off) << c.what;
    EXPECT_EQ(layer->book_name, c.book) << c.what;
    EXPECT_EQ(layer->color_name, c.name) << c.what;
    EXPECT_EQ(layer->transparency, c.transparency) << c.what;
    EXPECT_EQ(layer->description, c.description) << c.what;
  }
}

TEST(DxfReader, DefaultRecordsGiveWayToHandlesTheFileUses) {
  // The file's layer takes 0x14, the handle of the default "Standard" text style.
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"},
                                   {2, "Roads"}, {5, "14"}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  EXPECT_EQ(d.layers.get("ROADS")->handle, 0x14u);
  const Handle standard = d.text_styles.get("STANDARD")->handle;
  EXPECT_NE(standard, 0x14u);
  EXPECT_EQ(d.header.current_text_style_handle, standard);
  EXPECT_EQ(d.dim_styles.get("STANDARD")->dimtxsty, standard);
  EXPECT_GT(d.header.handseed, standard);
  // A default record replaced by the file keeps the file's handle.
  CadDocument own = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"},
                                     {2, "0"}, {5, "99"}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  EXPECT_EQ(own.layers.get("0")->handle, 0x99u);
  // The fresh handle lies above every handle the file used, objects included, even
  // when the header names no seed: here an object takes the handle a new document
  // would hand out next.
  const Handle next = new_default_document().next_handle;
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(next));
  CadDocument objects = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                                         {0, "LAYER"}, {2, "Roads"}, {5, "14"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                                         {0, "SECTION"}, {2, "OBJECTS"}, {0, "XRECORD"}, {5, hex}, {330, "C"},
                                         {100, "AcDbXrecord"}, {280, "1"}, {1, "kept"}, {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(objects.object(next), nullptr);
  EXPECT_NE(objects.object(next)->get_if<XRecord>(), nullptr);
  const Handle fresh = objects.text_styles.get("STANDARD")->handle;
  EXPECT_NE(fresh, 0x14u);
  EXPECT_GT(fresh, next);
  EXPECT_GT(objects.header.handseed, fresh);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

TEST(DxfReader, SimpleEntitiesByTheirCodes) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "ENTITIES"},
                                   {0, "POINT"}, {30, "3.0"}, {10, "1.0"}, {20, "2.0"}, {50, "45.0"}, {220, "1.0"},
                                   {0, "3DLINE"}, {10, "1.0"}, {30, "4.0"}, {62, "256"}, {420, "16711680"},
                                   {0, "ARC"}, {50, "90.0"}, {51, "180.0"},
                                   {0, "ELLIPSE"}, {10, "x"}, {20, "1.0"},
                                   {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_EQ(d.entity_count(), 4u);
  const Point* point = d.entity_at(0).get_if<Point>();
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->location, (Vector3{1, 2, 3}));
  EXPECT_DOUBLE_EQ(point->x_axis_angle, 45.0);
  EXPECT_EQ(point->normal, (Vector3{0, 0, 1}));  // no 210: kept
  const Line* line = d.entity_at(1).get_if<Line>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->start, (Vector3{}));  // no 20: kept
  EXPECT_EQ(line->common.color, Color::rgb(255, 0, 0));
  const Arc* arc = d.entity_at(2).get_if<Arc>();
  ASSERT_NE(arc, nullptr);
  EXPECT_DOUBLE_EQ(arc->start_angle, 1.5707963267948966);
  EXPECT_DOUBLE_EQ(arc->end_angle, 3.141592653589793);
  const Ellipse* ellipse = d.entity_at(3).get_if<Ellipse>();
  ASSERT_NE(ellipse, nullptr);
  EXPECT_EQ(ellipse->center, (Vector3{}));
  EXPECT_DOUBLE_EQ(ellipse->end_parameter, 6.283185307179586);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

TEST(DxfReader, HeaderCodePageDecodesLaterText) {
  // 0xC4 is U+0414 in windows-1251; in either order of the two variables.
  for (bool version_first : {true, false}) {
    std::vector<std::pair<int, std::string>> header = {{9, "$ACADVER"}, {1, "AC1015"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}};
    if (!version_first) std::swap(header[0], header[2]), std::swap(header[1], header[3]);
    std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "HEADER"}};
    pairs.insert(pairs.end(), header.begin(), header.end());
    pairs.insert(pairs.end(), {{9, "$CLAYER"}, {8, "\xC4"}, {0, "ENDSEC"}, {0, "EOF"}});
    CadDocument d = read_ok_dxf_reader(text_dxf(pairs));
    EXPECT_EQ(d.header.clayer, "\u0414") << version_first;
    EXPECT_EQ(d.header.dwgcodepage, "ANSI_1251");
  }
  // AC1027 and later are UTF-8 whatever the code page says.
  CadDocument utf8 = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1027"},
                                      {9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}, {9, "$CLAYER"}, {8, "\xD0\x94"},
                                      {9, "$SKTOLERANCE"}, {40, "1.7"}, {9, "$SHOWHIST"}, {70, "5"},
                                      {9, "$DIMDSEP"}, {70, "-5"}, {0, "ENDSEC"}, {0, "EOF"}}));
  EXPECT_EQ(utf8.header.clayer, "\u0414");
  EXPECT_DOUBLE_EQ(utf8.header.sktolerance, 1.0);
  EXPECT_EQ(utf8.header.showhist, 2);
  EXPECT_EQ(static_cast<unsigned char>(utf8.header.dimdsep), 251);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// Names match exactly and a known name takes the next pair whatever it is: a
// variable followed by 0 ENDSEC takes that pair and the header runs on to the next
// ENDSEC; a version the reader does not know lets the code page apply, as an old one does.
TEST(DxfReader, HeaderNamesAndValuesAsTheyStand) {
  auto read = [](std::vector<std::pair<int, std::string>> vars) {
    std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "HEADER"}};
    pairs.insert(pairs.end(), vars.begin(), vars.end());
    pairs.insert(pairs.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return read_ok_dxf_reader(text_dxf(pairs));
  };
  const CadDocument lower = read({{9, "$ACADVER"}, {1, "ac1015"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1251"},
                                  {9, "$ltscale"}, {40, "3.0"}, {9, "$CLAYER"}, {8, "\xC4"}});
  EXPECT_EQ(lower.header.clayer, "\u0414") << "a version named in lower case is none";
  EXPECT_EQ(lower.header.ltscale, header_of({}).ltscale);

  const CadDocument run_on = read({{9, "$LTSCALE"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "CLASSES"},
                                   {9, "$TEXTSIZE"}, {40, "0.3"}, {9, "$LTSCALE"}, {9, "$CLAYER"}, {8, "Walls"}});
  EXPECT_EQ(run_on.header.ltscale, header_of({}).ltscale);
  EXPECT_DOUBLE_EQ(run_on.header.textsize, 0.3);
  EXPECT_EQ(run_on.header.clayer, header_of({}).clayer) << "the name was the value of $LTSCALE";

  // A name the code pages do not know (the spelling without underscore included)
  // reads its texts as windows-1252, as the writer writes them.
  for (const char* name : {"ANSI_9999", "ansi1251"}) {
    const CadDocument unknown_code_page = read({{9, "$DWGCODEPAGE"}, {3, name}, {9, "$CLAYER"}, {8, "abc\xC4\x80"}});
    EXPECT_EQ(unknown_code_page.header.dwgcodepage, name);
    EXPECT_EQ(unknown_code_page.header.clayer, "abc\u00C4\u20AC") << name;
  }

  // The names of UTF-8 and ASCII name no code page: the page already in force stays,
  // whether the caller chose it or an earlier "$DWGCODEPAGE" of the section set it.
  struct Case {
    const char* what;
    std::optional<std::string> caller_page;
    std::vector<std::pair<int, std::string>> vars;
  };
  const Case cases[] = {
      {"caller's page", "ANSI_1251", {{9, "$ACADVER"}, {1, "AC1015"}, {9, "$DWGCODEPAGE"}, {3, "UTF-8"}}},
      {"earlier page", std::nullopt,
       {{9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}, {9, "$DWGCODEPAGE"}, {3, "ascii"}, {9, "$ACADVER"}, {1, "AC1015"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "HEADER"}};
    pairs.insert(pairs.end(), c.vars.begin(), c.vars.end());
    pairs.insert(pairs.end(), {{9, "$CLAYER"}, {8, "\xC4"}, {0, "ENDSEC"}, {0, "EOF"}});
    auto opened = open_dxf_stream(text_dxf(pairs));
    ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
    DxfStream stream = std::move(std::get<DxfStream>(opened));
    stream.code_page_name = c.caller_page;
    auto r = read_dxf_file(std::move(stream));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(r)) << c.what;
    EXPECT_EQ(std::get<CadDocument>(r).header.clayer, "\u0414") << c.what;
  }
}

TEST(DxfReader, BlockRecordHandlesMoveTheHeaderAndTheModelLayout) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "BLOCK_RECORD"},
                                   {0, "BLOCK_RECORD"}, {2, "*Model_Space"}, {5, "1F"}, {1001, "ACAD"},
                                   {1000, "DesignCenter Data"}, {1070, "1"}, {1070, "4"},
                                   {0, "BLOCK_RECORD"}, {2, "Logo"}, {310, "0A1B"}, {310, "FF"},
                                   {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  EXPECT_EQ(d.header.model_space_block_handle, 0x1Fu);
  const BlockRecord* model = d.block_records.get("*MODEL_SPACE");
  EXPECT_EQ(model->handle, 0x1Fu);
  EXPECT_EQ(model->insert_units, 4);
  EXPECT_EQ(d.block_records.get("LOGO")->preview, (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
  // The Model layout made after the read belongs to the record's new handle.
  ASSERT_NE(d.object(model->layout_handle), nullptr);
  EXPECT_EQ(d.object(model->layout_handle)->get_if<Layout>()->block_record_handle, 0x1Fu);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// The version a drawing is read as, by what its header names; two entities that
// share a handle are both kept; an ENTITIES entity whose owner is no space lands
// in the space its mark names; OBJECTS are kept, dictionaries as records.
TEST(DxfReader, VersionsHandlesOwnersAndObjects) {
  const std::vector<std::pair<std::string, DwgVersion>> versions = {
      {"", DwgVersion::AC1009}, {"AC1006", DwgVersion::AC1009}, {"AC1015", DwgVersion::AC1015}};
  for (const auto& [acadver, expected] : versions) {
    std::vector<std::pair<int, std::string>> pairs;
    if (!acadver.empty()) pairs = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, acadver}, {0, "ENDSEC"}};
    pairs.insert(pairs.end(), {{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "2A"}, {330, "77"},
                               {0, "LINE"}, {5, "2A"}, {67, "1"}, {0, "ENDSEC"},
                               {0, "SECTION"}, {2, "OBJECTS"}, {0, "DICTIONARY"}, {5, "C"}, {330, "0"},
                               {100, "AcDbDictionary"}, {3, "ACAD_GROUP"}, {350, "D"},
                               {0, "DICTIONARY"}, {5, "D"}, {330, "C"}, {0, "ACDBPLACEHOLDER"}, {5, "E"},
                               {330, "D"}, {0, "ENDSEC"}, {0, "EOF"}});
    const CadDocument d = read_ok_dxf_reader(text_dxf(pairs));
    EXPECT_EQ(d.version, expected) << acadver;
    ASSERT_EQ(d.entity_count(), 2u);
    EXPECT_EQ(d.entity_at(0).handle(), 0x2Au);
    EXPECT_NE(d.entity_at(1).handle(), 0x2Au);
    EXPECT_EQ(d.entity_at(0).common().owner_handle, d.block_records.get("*Model_Space")->handle);
    EXPECT_EQ(d.entity_at(1).common().owner_handle, d.block_records.get("*Paper_Space")->handle);
    EXPECT_EQ(d.header.named_objects_dictionary_handle, 0xCu);
    ASSERT_NE(d.object(0xC), nullptr);
    // ACAD_LAYOUT joins it: the read makes the missing Model layout.
    EXPECT_EQ(Dictionary::find_entry(d.object(0xC)->get_if<Dictionary>()->entries, "ACAD_GROUP"),
              std::optional<Handle>(0xD));
    ASSERT_NE(d.object(0xE), nullptr);
    ASSERT_NE(d.object(0xE)->get_if<PlaceHolder>(), nullptr);
    EXPECT_EQ(d.object(0xE)->owner_handle(), 0xDu);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// Blocks with no BLOCK_RECORD table take the handle each BLOCK names as its owner,
// unless something else holds it; a handle handed out instead could be one the
// entities of a later block carry (dxf-parser's blocks.dxf has no TABLES section).
// The extended entity of the handle when it holds a registered class's data.
const ExtendedEntity* registered_class_entity(const CadDocument& d, Handle h) {
  const Entity* e = d.entity(h);
  const ExtendedEntity* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
  return x != nullptr && std::holds_alternative<RegisteredClassEntityData>(x->data) ? x : nullptr;
}

// An entity of an application's registered class keeps its name as written, its
// common part and its own pairs under their subclass markers.
TEST(DxfReader, RegisteredClassEntitiesKeepTheirPairs) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "ENTITIES"},
                                    {0, "Wall"}, {5, "40"}, {8, "Walls"}, {62, "x"}, {370, "25"}, {7, "early"},
                                    {100, "AcDbEntity"}, {6, "DASHED"},
                                    {100, "PtDbWall"}, {8, "kept"}, {40, "2.5"}, {70, "3"},
                                    {0, "ENDSEC"}, {0, "EOF"}}));
  const ExtendedEntity* x = registered_class_entity(d, 0x40);
  ASSERT_NE(x, nullptr);
  const auto* data = std::get_if<RegisteredClassEntityData>(&x->data);
  EXPECT_EQ(data->dxf_name, "Wall");
  EXPECT_EQ(data->cpp_class_name, "PtDbWall");
  EXPECT_EQ(x->common.layer, "kept");  // 8 is the layer under any marker
  EXPECT_EQ(x->common.color, Color{});
  EXPECT_EQ(x->common.line_weight, LineWeight::width(25));
  EXPECT_EQ(x->common.linetype, "DASHED");
  ASSERT_EQ(data->properties.size(), 3u);
  EXPECT_EQ(data->properties[0].subclass, "");
  EXPECT_EQ(data->properties[0].code, 7);
  EXPECT_EQ(data->properties[1].subclass, "PtDbWall");
  EXPECT_EQ(data->properties[1].value.real, 2.5);
  EXPECT_EQ(data->properties[2].value.integer, 3);
  for (const auto& n : d.notifications.entries()) EXPECT_EQ(n.message.find("Wall"), std::string::npos) << n.message;

  // A name recognised through full Unicode upper case takes the class of that name.
  {
    CadDocument u = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "\xC5\xBFpdslevelmark"},
                                                 {5, "41"}, {8, "0"}, {0, "ENDSEC"}, {0, "EOF"}}));
    const ExtendedEntity* ux = registered_class_entity(u, 0x41);
    ASSERT_NE(ux, nullptr);
    const auto* udata = std::get_if<RegisteredClassEntityData>(&ux->data);
    EXPECT_EQ(udata->dxf_name, "\xC5\xBFpdslevelmark");
    EXPECT_EQ(udata->cpp_class_name, "mcsDbObjectLevelMark");
  }

  // Such a drawing goes to DWG, where the entity travels as a proxy of its class.
  CadDocument to_dwg = d;
  to_dwg.version = DwgVersion::AC1018;
  auto dwg = io::dwg::write_dwg_document(to_dwg);
  ASSERT_EQ(dwg.index(), 0u) << format_error(std::get<CadError>(dwg));
}

// Inside a block each record name is taken exactly, letter case included.
TEST(DxfReader, BlockRecordNamesChooseTheirReaders) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "BLOCKS"},
                                    {0, "BLOCK"}, {5, "31"}, {2, "parts"}, {70, "0"},
                                    {0, "TRACE"}, {5, "40"}, {10, "0"}, {20, "0"},
                                    {0, "SOLID"}, {5, "41"}, {10, "0"}, {20, "0"},
                                    {0, "3DLINE"}, {5, "42"}, {11, "2"}, {21, "3"},
                                    {0, "TABLE"}, {5, "43"}, {100, "AcDbBlockReference"}, {10, "4"}, {20, "5"},
                                    {0, "Line"}, {5, "44"},
                                    {0, "ENDBLK"}, {5, "32"},
                                    {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(d.entity(0x40), nullptr);
  ASSERT_NE(d.entity(0x40)->get_if<Solid>(), nullptr);
  EXPECT_TRUE(d.entity(0x40)->get_if<Solid>()->is_trace);
  ASSERT_NE(d.entity(0x41)->get_if<Solid>(), nullptr);
  EXPECT_FALSE(d.entity(0x41)->get_if<Solid>()->is_trace);
  ASSERT_NE(d.entity(0x42)->get_if<Line>(), nullptr);
  EXPECT_EQ(d.entity(0x42)->get_if<Line>()->end, (Vector3{2, 3, 0}));
  ASSERT_NE(d.entity(0x43)->get_if<Table>(), nullptr);
  ASSERT_NE(d.entity(0x44)->get_if<UnknownEntity>(), nullptr);
  EXPECT_EQ(d.entity(0x44)->get_if<UnknownEntity>()->dxf_name, "Line");
  EXPECT_EQ(d.block_records.get("parts")->entity_handles.size(), 5u);
}

TEST(DxfReader, BlocksWithoutTablesTakeTheirOwnersHandles) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "BLOCKS"},
                                    {0, "BLOCK"}, {5, "20"}, {330, "1F"}, {2, "*Model_Space"}, {70, "0"},
                                    {0, "ENDBLK"}, {5, "21"}, {330, "1F"},
                                    {0, "BLOCK"}, {5, "31"}, {330, "30"}, {2, "door"}, {70, "0"},
                                    {0, "LINE"}, {5, "40"}, {330, "30"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                                    {0, "ENDBLK"}, {5, "32"}, {330, "30"},
                                    {0, "BLOCK"}, {5, "41"}, {330, "40"}, {2, "window"}, {70, "0"},
                                    {0, "ENDBLK"}, {5, "42"}, {330, "40"},
                                    {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(d.block_records.get("door"), nullptr);
  EXPECT_EQ(d.block_records.get("door")->handle, 0x30u);
  ASSERT_NE(d.block_records.get("window"), nullptr);
  EXPECT_NE(d.block_records.get("window")->handle, 0x40u);  // the line holds it
  EXPECT_NE(d.entity(0x40), nullptr);

  LUMETRA_REQUIRE_SHARED(path, "data/dxf/dxf-parser/blocks.dxf");
  const std::optional<CadDocument> blocks = testing::read_corpus_dxf(path);
  ASSERT_TRUE(blocks.has_value());
  std::size_t records = 0;
  for (const auto& entry : blocks->block_records) {
    ++records;
    EXPECT_EQ(blocks->entity(entry.record.handle), nullptr) << entry.record.name;
  }
  EXPECT_EQ(records, 324u);  // the file's BLOCK count
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// "$MODEL_SPACE", the model-space block of early versions, is the model space's block
// unless the block table declares a record of that name itself: GDAL's
// byblock-bylayer.dxf holds both *Model_Space (BLOCK EEEED, ENDBLK EEEEC) and
// $MODEL_SPACE (record 541, BLOCK 542, ENDBLK 71), and each keeps its own handles,
// through a write and a read as well.
TEST(DxfReader, EarlySpaceBlockNamesKeepTheirOwnRecords) {
  CadDocument early = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "BLOCKS"},
                                        {0, "BLOCK"}, {5, "20"}, {2, "$MODEL_SPACE"}, {70, "0"},
                                        {0, "ENDBLK"}, {5, "21"},
                                        {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(early.block_records.get("*Model_Space"), nullptr);
  EXPECT_EQ(early.block_records.get("*Model_Space")->block_entity_handle, 0x20u);
  EXPECT_EQ(early.block_records.get("$MODEL_SPACE"), nullptr);

  LUMETRA_REQUIRE_SHARED(path, "data/dxf/gdal/byblock-bylayer.dxf");
  const std::optional<CadDocument> read = testing::read_corpus_dxf(path);
  ASSERT_TRUE(read.has_value());
  const CadDocument again = testing::write_and_read(*read, read->version, false);
  for (const CadDocument* d : {&*read, &again}) {
    const BlockRecord* model = d->block_records.get("*Model_Space");
    const BlockRecord* early_model = d->block_records.get("$MODEL_SPACE");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(early_model, nullptr);
    EXPECT_EQ(model->block_entity_handle, 0xEEEEDu);
    EXPECT_EQ(model->block_end_handle, 0xEEEECu);
    EXPECT_EQ(early_model->handle, 0x541u);
    EXPECT_EQ(early_model->block_entity_handle, 0x542u);
    EXPECT_EQ(early_model->block_end_handle, 0x71u);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// The extended kinds are dispatched under their names exactly as written, in the
// ENTITIES section and inside a block alike; another spelling is an unknown entity,
// reported only in the ENTITIES section.
TEST(DxfReader, ExtendedRecordNamesAreTakenAsWritten) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"CAMERA", true}, {"camera", false}, {"Format", true}, {"FORMAT", true}, {"format", false},
      {"RTEXT", true},  {"Rtext", false},  {"XYGRIPENTITY", true}, {"XyGripEntity", false}};
  auto records = [&](int first) {
    std::vector<std::pair<int, std::string>> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.push_back({0, names[i].first});
      out.push_back({5, handle_hex(Handle(first + i))});
    }
    return out;
  };
  std::vector<std::pair<int, std::string>> pairs = {{0, "SECTION"}, {2, "BLOCKS"},
                                                    {0, "BLOCK"}, {5, "30"}, {2, "kinds"}, {70, "0"}};
  for (auto& p : records(0x60)) pairs.push_back(p);
  for (auto p : std::vector<std::pair<int, std::string>>{{0, "ENDBLK"}, {5, "31"}, {0, "ENDSEC"},
                                                         {0, "SECTION"}, {2, "ENTITIES"}})
    pairs.push_back(p);
  for (auto& p : records(0x40)) pairs.push_back(p);
  pairs.push_back({0, "ENDSEC"});
  pairs.push_back({0, "EOF"});
  CadDocument d = read_ok_dxf_reader(text_dxf(pairs));

  std::vector<std::string> reported;
  for (const auto& n : d.notifications.entries()) {
    const std::string prefix = "Entity not supported, read as UnknownEntity: ";
    if (n.message.rfind(prefix, 0) == 0) reported.push_back(n.message.substr(prefix.size()));
  }
  std::vector<std::string> expected_reports;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [name, extended] = names[i];
    for (Handle h : {Handle(0x40 + i), Handle(0x60 + i)}) {
      const Entity* e = d.entity(h);
      ASSERT_NE(e, nullptr) << name;
      if (extended) {
        EXPECT_NE(e->get_if<ExtendedEntity>(), nullptr) << name;
      } else {
        ASSERT_NE(e->get_if<UnknownEntity>(), nullptr) << name;
        EXPECT_EQ(e->get_if<UnknownEntity>()->dxf_name, name);
      }
    }
    if (!extended) expected_reports.push_back(name);
  }
  EXPECT_EQ(reported, expected_reports);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// What the summary counts: the data sections read and the items they added; the
// header, the classes, a thumbnail and a section of a name not known (names are taken
// as written) are read or skipped without counting. Modeler data given to a body
// the ENTITIES section counted adds no item of its own.
TEST(DxfReader, SummaryCountsDataSectionsAndTheirItems) {
  const std::string only_eof = "0\nEOF\n";
  const std::string drawing =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1027\n0\nENDSEC\n"
      "0\nSECTION\n5\n1\n0\nSECTION\n2\nTHUMBNAILIMAGE\n90\n1\n310\n00\n0\nENDSEC\n"
      "0\nSECTION\n2\nentities\n0\nLINE\n5\n90\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n5\n20\n2\nB\n70\n0\n0\nPOINT\n5\n21\n0\nENDBLK\n5\n22\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nPOINT\n5\n30\n0\nSEQEND\n8\n0\n0\nPOINT\n5\n31\n"
      "0\n3DSOLID\n5\n1A\n8\n0\n100\nAcDbEntity\n100\nAcDbModelerGeometry\n290\n0\n2\n{00000000-0000-0000-0000-000000000000}\n"
      "0\nENDSEC\n"
      "0\nSECTION\n2\nACDSDATA\n70\n2\n71\n2\n"
      "0\nACDSRECORD\n90\n1\n2\nAcDbDs::ID\n280\n10\n320\n1A\n2\nASM_Data\n280\n15\n94\n2\n310\nA1B2\n"
      "0\nENDSEC\n0\nEOF\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t sections, items, entities;
    bool data_seen;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"only EOF", only_eof, 0, 0, 0, false, ""},
      {"all sections", drawing, 3, 4, 4, true, "AC1027"},
      {"blocks only", "0\nSECTION\n2\nTHUMBNAILIMAGE\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n5\n20\n2\nB\n70\n0\n0\nPOINT\n5\n21\n0\nENDBLK\n5\n22\n0\nENDSEC\n0\nEOF\n", 1, 1, 1, true, ""},
      {"a body and its modeler data", "0\nSECTION\n2\nTHUMBNAILIMAGE\n0\nENDSEC\n0\nSECTION\n2\nentities\n0\nLINE\n5\n90\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\n3DSOLID\n5\n1A\n8\n0\n100\nAcDbEntity\n100\nAcDbModelerGeometry\n290\n0\n2\n{00000000-0000-0000-0000-000000000000}\n0\nENDSEC\n0\nSECTION\n2\nACDSDATA\n0\nACDSRECORD\n320\n1A\n2\nASM_Data\n310\nA1B2\n0\nENDSEC\n0\nEOF\n", 2, 1, 1, true, ""},
      {"entities only", "0\nSECTION\n2\nTHUMBNAILIMAGE\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nPOINT\n5\n30\n0\nSEQEND\n8\n0\n0\nPOINT\n5\n31\n0\nENDSEC\n0\nEOF\n", 1, 2, 2, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = testing::read_tolerant(c.bytes);
    ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r)) << format_error(std::get<CadError>(r));
    const auto& [d, s] = std::get<DxfReadResult>(r);
    EXPECT_TRUE(s.eof_marker_seen);
    EXPECT_TRUE(s.from_dxf);
    EXPECT_TRUE(s.tolerant);
    EXPECT_EQ(s.sections_read, c.sections);
    EXPECT_EQ(s.items_read, c.items);
    EXPECT_EQ(s.items_attempted, c.items);
    EXPECT_EQ(s.failed_sections, 0u);
    EXPECT_EQ(s.entity_count, c.entities);
    EXPECT_EQ(s.data_section_seen, c.data_seen);
    if (!c.version.empty()) EXPECT_EQ(s.version_text, c.version);
    EXPECT_EQ(s.diagnostics.entries().size(), 0u);
    EXPECT_EQ(d.entity(0x90), nullptr);  // the line of the lower-case section
    std::size_t thumbnails = 0;
    for (const auto& n : d.notifications.entries()) {
      if (n.message == "THUMBNAILIMAGE section skipped") {
        EXPECT_EQ(n.kind, 0);
        ++thumbnails;
      }
    }
    EXPECT_EQ(thumbnails, c.sections == 0 ? 0u : 1u);
  }
}

// The summary another reader builds from its document: the document's own figures
// (block markers and dropped error notifications counted as the DXF read counts
// them), the rest as given, and not from DXF.
TEST(DxfReader, SummaryFromADocumentReadElsewhere) {
  auto r = testing::read_tolerant(
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n5\n20\n2\nB\n70\n0\n0\nPOINT\n5\n21\n0\nENDBLK\n5\n22\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n5\n30\n0\nENDSEC\n0\nEOF\n");
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r)) << format_error(std::get<CadError>(r));
  CadDocument d = std::move(std::get<DxfReadResult>(r).document);
  for (int i = 0; i < 1001; ++i) d.notifications.push(3, "failed " + std::to_string(i));
  d.maintenance_version = 6;
  d.version = DwgVersion::AC1018;
  ReaderDiagnostics diagnostics;
  diagnostics.push(ReaderDiagnostic::make("stream-ended-early", kStageRecords, "ended"));

  const ReadSummary s = ReadSummary::from_document(d, 2, 7, 5, 1, true, false, true, diagnostics);
  EXPECT_EQ(s.version_text, "AC1018");
  EXPECT_EQ(s.entity_count, 2u);  // the point and the line, not the block's markers
  EXPECT_EQ(s.object_count, d.objects().size());
  EXPECT_EQ(s.table_record_count, table_record_count(d));
  EXPECT_EQ(s.error_notifications, 1001u);
  EXPECT_EQ(s.maintenance_version, 6);
  EXPECT_EQ(s.sections_read, 2u);
  EXPECT_EQ(s.items_attempted, 7u);
  EXPECT_EQ(s.items_read, 5u);
  EXPECT_EQ(s.failed_sections, 1u);
  EXPECT_TRUE(s.data_section_seen);
  EXPECT_FALSE(s.tolerant);
  EXPECT_TRUE(s.eof_marker_seen);
  EXPECT_FALSE(s.from_dxf);
  EXPECT_EQ(s.diagnostics, diagnostics);

  d.version = DwgVersion::Unknown;
  EXPECT_EQ(ReadSummary::from_document(d, 0, 0, 0, 0, false, false, false, {}).version_text, "Unknown");
}

// Sections may come in any order: an ENTITIES section before BLOCKS keeps its
// entities in model space when the BLOCKS section then gives the layout blocks.
TEST(DxfReader, EntitiesBeforeBlocksStayInModelSpace) {
  const std::string text =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n5\n40\n8\n0\n10\n0\n20\n0\n30\n0\n11\n5\n21\n5\n31\n0\n"
      "0\nINSERT\n5\n41\n8\n0\n2\nB1\n10\n2\n20\n2\n30\n0\n"
      "0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n"
      "0\nBLOCK\n5\n20\n8\n0\n2\n*Model_Space\n70\n0\n10\n0\n20\n0\n30\n0\n3\n*Model_Space\n0\nENDBLK\n5\n21\n8\n0\n"
      "0\nBLOCK\n5\n22\n8\n0\n2\nB1\n70\n0\n10\n0\n20\n0\n30\n0\n3\nB1\n"
      "0\nLINE\n5\n23\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
      "0\nENDBLK\n5\n24\n8\n0\n"
      "0\nENDSEC\n0\nEOF\n";
  CadDocument d = read_bytes_ok(text);
  const BlockRecord* model = d.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->entity_handles, (std::vector<Handle>{0x40, 0x41}));
  const BlockRecord* b1 = d.block_records.get("B1");
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1->entity_handles, (std::vector<Handle>{0x23}));
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// ezdxf's uncommon.dxf lists 31 classes: they are numbered 500 up in the file's order,
// with the names, flags and counts the file gives (padded numbers as the file spells
// them) and the entity id where its 281 is 1.
TEST(DxfReader, ClassesOfARealDrawing) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/uncommon.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  struct Row {
    const char* name;
    std::int16_t number;
    const char* native;
    const char* application;
    std::uint16_t flags;
    std::int32_t count;
    std::uint16_t item_class_id;
  };
  const Row rows[] = {
      {"ACDBDICTIONARYWDFLT", 500, "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, 1, kObjectClassId},
      {"TABLESTYLE", 502, "AcDbTableStyle", "ObjectDBX Classes", 4095, 1, kObjectClassId},
      {"MLEADERSTYLE", 506, "AcDbMLeaderStyle", "ACDB_MLEADERSTYLE_CLASS", 4095, 2, kObjectClassId},
      {"LARGE_RADIAL_DIMENSION", 518, "AcDbRadialDimensionLarge", "ObjectDBX Classes", 1025, 2, kEntityClassId},
      {"MULTILEADER", 520, "AcDbMLeader", "ACDB_MLEADER_CLASS", 1025, 2, kEntityClassId},
      {"SOLID_BACKGROUND", 522, "AcDbSolidBackground", "SCENEOE", 4095, 0, kObjectClassId},
      {"ACSH_SWEEP_CLASS", 530, "AcDbShSweep", "ObjectDBX Classes", 1153, 0, kObjectClassId},
  };
  for (const Row& row : rows) {
    const ClassDefinition* c = d->classes.get_by_name(row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->class_number, row.number) << row.name;
    EXPECT_EQ(c->cpp_class_name, row.native) << row.name;
    EXPECT_EQ(c->application_name, row.application) << row.name;
    EXPECT_EQ(c->proxy_flags, row.flags) << row.name;
    EXPECT_EQ(c->instance_count, row.count) << row.name;
    EXPECT_EQ(c->item_class_id, row.item_class_id) << row.name;
    EXPECT_FALSE(c->was_a_proxy) << row.name;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// Inside a block a light, a surface and an application's registered-class entity are
// read as their kinds, as in the ENTITIES section: an entity read from DXF as a kind
// no reader knows has no DWG form and is left out of a DWG save, so an unknown one
// here would lose the block's content there.
TEST(DxfReader, BlockLightsSurfacesAndClassEntitiesKeepTheirKinds) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "BLOCKS"},
                                    {0, "BLOCK"}, {5, "31"}, {2, "fixture"}, {70, "0"},
                                    {0, "LIGHT"}, {5, "40"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbLight"},
                                    {1, "Lamp"}, {70, "2"}, {10, "1"}, {20, "2"}, {30, "3"},
                                    {0, "EXTRUDEDSURFACE"}, {5, "41"}, {100, "AcDbEntity"}, {8, "0"},
                                    {0, "Wall"}, {5, "42"}, {100, "AcDbEntity"}, {8, "0"},
                                    {100, "PtDbWall"}, {40, "2.5"},
                                    {0, "Line"}, {5, "43"},
                                    {0, "ENDBLK"}, {5, "32"},
                                    {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_NE(d.entity(0x40), nullptr);
  ASSERT_NE(d.entity(0x40)->get_if<Light>(), nullptr);
  EXPECT_EQ(d.entity(0x40)->get_if<Light>()->name, "Lamp");
  ASSERT_NE(d.entity(0x41), nullptr);
  const auto* surface = d.entity(0x41)->get_if<Boxed<Surface>>();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ((*surface)->kind, SurfaceKind::Extruded);
  ASSERT_NE(d.entity(0x42), nullptr);
  const auto* wall = d.entity(0x42)->get_if<ExtendedEntity>();
  ASSERT_NE(wall, nullptr);
  ASSERT_NE(std::get_if<RegisteredClassEntityData>(&wall->data), nullptr);
  EXPECT_EQ(std::get<RegisteredClassEntityData>(wall->data).cpp_class_name, "PtDbWall");
  ASSERT_NE(d.entity(0x43), nullptr);
  EXPECT_NE(d.entity(0x43)->get_if<UnknownEntity>(), nullptr);
  for (const auto& n : d.notifications.entries()) EXPECT_EQ(n.message.find("UnknownEntity"), std::string::npos) << n.message;

  CadDocument to_dwg = d;
  to_dwg.version = DwgVersion::AC1018;
  io::dwg::DwgWriteSummary summary;
  auto dwg = io::dwg::write_dwg_document(to_dwg, &summary);
  ASSERT_EQ(dwg.index(), 0u) << format_error(std::get<CadError>(dwg));
  // Only the record of no known kind stays behind.
  ASSERT_EQ(summary.left_out.size(), 1u);
  EXPECT_EQ(summary.left_out[0].handle, 0x43u);
}

// Two entities of one block with the same handle are both kept, each under a handle
// of its own: the block record lists two entities that can both be found, and the
// drawing written from it holds no handle twice.
TEST(DxfReader, BlockEntitiesSharingAHandleAreBothKept) {
  CadDocument d = read_ok_dxf_reader(text_dxf({{0, "SECTION"}, {2, "BLOCKS"},
                                    {0, "BLOCK"}, {5, "31"}, {2, "pair"}, {70, "0"},
                                    {0, "LINE"}, {5, "40"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                                    {0, "CIRCLE"}, {5, "40"}, {10, "5"}, {20, "5"}, {40, "2"},
                                    {0, "ENDBLK"}, {5, "32"},
                                    {0, "ENDSEC"}, {0, "EOF"}}));
  const BlockRecord* block = d.block_records.get("pair");
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->entity_handles.size(), 2u);
  const Handle first = block->entity_handles[0], second = block->entity_handles[1];
  EXPECT_EQ(first, 0x40u);
  EXPECT_NE(second, first);
  ASSERT_NE(d.entity(first), nullptr);
  EXPECT_NE(d.entity(first)->get_if<Line>(), nullptr);
  ASSERT_NE(d.entity(second), nullptr);
  EXPECT_NE(d.entity(second)->get_if<Circle>(), nullptr);
  EXPECT_GT(d.header.handseed, std::max(first, second));

  const CadDocument again = testing::write_and_read(d, DwgVersion::AC1032, false);
  const BlockRecord* back = again.block_records.get("pair");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->entity_handles.size(), 2u);
  EXPECT_NE(again.entity(back->entity_handles[0])->get_if<Line>(), nullptr);
  EXPECT_NE(again.entity(back->entity_handles[1])->get_if<Circle>(), nullptr);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A view, a coordinate system and a dimension style as their codes set them: a
// direction without z lies in the plane, a centre without y stays at the origin, a
// render mode outside 1 to 6 is none; a dimension style without a name replaces the
// standard one, and a text style handle naming no style leaves its text style name.
TEST(DxfReader, ViewCoordinateSystemAndDimensionStyleRecords) {
  const CadDocument v = read_ok_dxf_reader(text_dxf({
      {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VIEW"},
      {0, "VIEW"}, {5, "40"}, {11, "0.5"}, {21, "0.5"}, {10, "3.0"}, {281, "7"}, {421, "16744448"},
      {0, "VIEW"}, {2, "Plan"}, {281, "6"}, {63, "3"}, {421, "255"}, {63, "5"},
      {0, "ENDTAB"}, {0, "TABLE"}, {2, "UCS"}, {0, "UCS"}, {5, "41"}, {10, "1.0"}, {20, "2.0"}, {0, "ENDTAB"},
      {0, "TABLE"}, {2, "STYLE"}, {0, "STYLE"}, {2, "Notes"}, {5, "42"}, {0, "ENDTAB"},
      {0, "TABLE"}, {2, "DIMSTYLE"},
      {0, "DIMSTYLE"}, {105, "44"}, {70, "3"}, {50, "45.0"}, {340, "99"},
      {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  const ViewRecord* active = v.views.get("*Active");
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->handle, 0x40u);
  EXPECT_EQ(active->direction, (Vector3{0.5, 0.5, 0.0}));
  EXPECT_EQ(active->center, (Vector3{}));
  EXPECT_EQ(active->render_mode, 0);
  EXPECT_EQ(active->color, Color::rgb(255, 128, 0));
  const ViewRecord* plan = v.views.get("PLAN");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->direction, (Vector3{0, 0, 1}));
  EXPECT_EQ(plan->render_mode, 6);
  EXPECT_EQ(plan->color, Color::from_index(5));
  const UcsRecord* world = v.ucss.get("World");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->handle, 0x41u);
  EXPECT_EQ(world->origin, (Vector3{1.0, 2.0, 0.0}));

  const DimStyleRecord* standard = v.dim_styles.get("STANDARD");
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->handle, 0x44u) << "a record without a name replaces the standard style";
  EXPECT_EQ(standard->flags, 0) << "bits 0 and 1 are no flags";
  EXPECT_DOUBLE_EQ(standard->dimjogang, 0.7853981633974483);
  EXPECT_EQ(standard->dimtfillclr, DimStyleRecord::standard().dimtfillclr);
  EXPECT_EQ(standard->text_style_name, DimStyleRecord::standard().text_style_name);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A file may claim the last handle as its seed: the entities that come without a
// handle still get one each that nothing else holds, and each is found under it.
TEST(DxfReader, EntitiesGetFreeHandlesWhenTheSeedIsTheLastHandle) {
  Pairs pairs{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$HANDSEED"},
              {5, "FFFFFFFFFFFFFFFF"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}};
  for (const char* x : {"1", "2", "3"}) pairs.insert(pairs.end(), {{0, "LINE"}, {8, "0"}, {10, x}, {20, "0"}, {11, x}, {21, "1"}});
  pairs.insert(pairs.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  const CadDocument d = read_ok_dxf_reader(text_dxf(pairs));
  std::set<Handle> held;
  for_each_symbol_table(d, [&held](const auto& t) {
    for (const auto& entry : t) held.insert(entry.record.handle);
  });
  for (const auto& [h, object] : d.objects()) held.insert(h);
  std::set<Handle> lines;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const Line* line = d.entity_at(i).get_if<Line>();
    if (line == nullptr) continue;
    const Handle h = line->common.handle;
    EXPECT_NE(h, kNoHandle);
    EXPECT_EQ(held.count(h), 0u) << std::hex << h;
    EXPECT_TRUE(lines.insert(h).second) << "two lines share " << std::hex << h;
    EXPECT_EQ(d.entity(h), &d.entity_at(i));
  }
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace dwgforge::io::dxf
