#include "io/dxf/reader/default_objects.h"

#include <gtest/gtest.h>

#include "document/cad_document.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dxf/reader/reader_test_support.h"
#include "entities/entity.h"
#include "objects/dictionary.h"
#include "objects/unknown_object.h"
#include "objects/layout.h"
#include "objects/image_objects.h"
#include "objects/multileader_style.h"
#include "objects/style_objects.h"
#include "objects/table_style.h"

namespace dwgforge::io::dxf {
namespace {

using testing::read_bytes_ok;

// Every object's owner is the named-object dictionary's holder or an object held.
void expect_owners_held(const CadDocument& d) {
  for (const auto& [h, o] : d.objects()) {
    if (h == d.header.named_objects_dictionary_handle) continue;
    EXPECT_NE(d.object(o.owner_handle()), nullptr) << "owner of " << std::hex << h;
  }
}

TEST(DxfDefaultObjects, FileWithoutObjectsKeepsTheStandardOnes) {
  const CadDocument d = read_bytes_ok(testing::entities_text({{0, "POINT"}, {8, "0"}, {10, "1"}, {20, "2"}}));
  EXPECT_EQ(d.objects().size(), 17u);
  const Dictionary* root = d.object(0x0C)->get_if<Dictionary>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->entries.size(), 10u);
  EXPECT_EQ(d.classes.size(), 260u);
  expect_owners_held(d);
}

TEST(DxfDefaultObjects, FileHandlesPushTheStandardObjectsAside) {
  // An R12 drawing whose records and entities use the handles of the standard objects:
  // the file keeps its handles and the objects move, their owners and names with them.
  const CadDocument d = read_bytes_ok(
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nSTANDARD\n5\n29\n3\ntxt\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nPOINT\n5\n21\n8\n0\n10\n0\n20\n0\n0\nLINE\n5\nC\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nENDSEC\n0\nEOF\n");
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_EQ(d.entity_at(0).handle(), 0x21u);
  EXPECT_EQ(d.entity_at(1).handle(), 0x0Cu);
  EXPECT_EQ(d.text_styles.get("Standard")->handle, 0x29u);
  EXPECT_EQ(d.objects().size(), 17u);
  EXPECT_EQ(d.object(0x21), nullptr);
  EXPECT_EQ(d.object(0x29), nullptr);
  const Handle root = d.header.named_objects_dictionary_handle;
  ASSERT_NE(d.object(root), nullptr);
  const Dictionary& nod = *d.object(root)->get_if<Dictionary>();
  const Handle mleaders = *Dictionary::find_entry(nod.entries, "ACAD_MLEADERSTYLE");
  EXPECT_EQ(d.object(mleaders)->owner_handle(), root);
  const Handle standard = *Dictionary::find_entry(d.object(mleaders)->get_if<Dictionary>()->entries, "Standard");
  const MultiLeaderStyle* style = d.object(standard)->get_if<MultiLeaderStyle>();
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->owner_handle, mleaders);
  EXPECT_EQ(style->text_style, std::optional<Handle>(0x29));
  EXPECT_EQ(d.header.group_dictionary_handle, *Dictionary::find_entry(nod.entries, "ACAD_GROUP"));
  expect_owners_held(d);
}

TEST(DxfDefaultObjects, FileObjectsReplaceTheStandardOnes) {
  // The file's own named-object dictionary lists only its groups: nothing of the
  // standard set is left beside it (the read still makes the Model layout and its
  // dictionary), and the header names the file's dictionaries.
  const CadDocument d = read_bytes_ok(testing::objects_text(
      {{3, "ACAD_GROUP"}, {350, "40"}, {0, "DICTIONARY"}, {5, "40"}, {330, "C"}, {100, "AcDbDictionary"}}));
  EXPECT_EQ(d.objects().size(), 4u);
  for (const auto& [h, o] : d.objects()) {
    EXPECT_TRUE(o.get_if<Dictionary>() != nullptr || o.get_if<Layout>() != nullptr) << std::hex << h;
    if (const Layout* l = o.get_if<Layout>()) EXPECT_EQ(l->name, "Model");
  }
  EXPECT_EQ(d.header.group_dictionary_handle, 0x40u);
  EXPECT_EQ(d.header.mlinestyle_dictionary_handle, kNoHandle);
  EXPECT_EQ(d.header.current_mlstyle_handle, kNoHandle);
  expect_owners_held(d);
}

TEST(DxfDefaultObjects, NamedButMissingStandardObjectsStayWithTheirLister) {
  // ezdxf's bin_dxf_r2000.dxf lists its multileader style "Standard" as 2C without
  // holding it, and keeps its named-object dictionary at A.
  const CadDocument d = read_bytes_ok(
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nA\n330\n0\n100\nAcDbDictionary\n3\nACAD_MLEADERSTYLE\n350\nF\n"
      "0\nDICTIONARY\n5\nF\n330\nA\n100\nAcDbDictionary\n3\nStandard\n350\n2C\n0\nENDSEC\n0\nEOF\n");
  ASSERT_NE(d.object(0x2C), nullptr);
  EXPECT_NE(d.object(0x2C)->get_if<MultiLeaderStyle>(), nullptr);
  EXPECT_EQ(d.object(0x2C)->owner_handle(), 0xFu);
  EXPECT_EQ(d.object(0x0C), nullptr);
  EXPECT_EQ(d.object(0x29), nullptr);
  expect_owners_held(d);
}

TEST(DxfDefaultObjects, StandardStylesNameTheFilesTextStyle) {
  // An R12 drawing without handles: its STANDARD text style takes one in the read,
  // and the standard multileader style names it.
  const CadDocument d = read_bytes_ok(
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nSTANDARD\n3\ntxt\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n0\n20\n0\n0\nENDSEC\n0\nEOF\n");
  const TextStyleRecord* standard = d.text_styles.get("Standard");
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(standard->handle, kNoHandle);
  const MultiLeaderStyle* style = d.object(0x2C)->get_if<MultiLeaderStyle>();
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->text_style, std::optional<Handle>(standard->handle));
}

// A drawing read from a DXF of entities only carries the standard objects into every
// DWG version written, and reads back with them.
TEST(DwgDefaultObjects, EntitiesOnlyDxfWritesTheStandardObjects) {
  const CadDocument source =
      testing::read_bytes_ok(testing::entities_text({{0, "POINT"}, {5, "21"}, {8, "0"}, {10, "1"}}));
  struct Case {
    DwgVersion version;
    bool every_class;  // a newer target keeps the standard classes nothing uses
  };
  for (const Case& c : {Case{DwgVersion::AC1015, false}, Case{DwgVersion::AC1018, false},
                        Case{DwgVersion::AC1024, false}, Case{DwgVersion::AC1032, true}}) {
    const std::string what(dwg_version_code(c.version));
    CadDocument doc = source;
    doc.version = c.version;
    auto written = io::dwg::write_dwg_document(doc, nullptr);
    ASSERT_EQ(written.index(), 0u) << what;
    io::dwg::DwgReader reader;
    reader.data = std::get<0>(written);
    auto read = io::dwg::read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u) << what;
    const CadDocument& back = std::get<0>(read).first;
    // By record name: a DWG read keeps some kinds as the pairs of their record.
    std::map<std::string, int> kinds;
    for (const auto& [h, o] : back.objects()) {
      if (const auto* u = o.get_if<UnknownObject>()) {
        ++kinds[u->dxf_name];
      } else if (o.get_if<Dictionary>()) {
        ++kinds["DICTIONARY"];
      } else if (o.get_if<DictionaryWithDefault>()) {
        ++kinds["ACDBDICTIONARYWDFLT"];
      } else if (o.get_if<PlaceHolder>()) {
        ++kinds["ACDBPLACEHOLDER"];
      } else if (o.get_if<Layout>()) {
        ++kinds["LAYOUT"];
      } else if (o.get_if<MLineStyle>()) {
        ++kinds["MLINESTYLE"];
      } else if (o.get_if<MultiLeaderStyle>()) {
        ++kinds["MLEADERSTYLE"];
      } else if (o.get_if<TableStyle>()) {
        ++kinds["TABLESTYLE"];
      } else {
        ++kinds["other"];
      }
    }
    std::map<std::string, int> expected = {{"DICTIONARY", 10}, {"ACDBDICTIONARYWDFLT", 1},
                                           {"ACDBPLACEHOLDER", 1}, {"LAYOUT", 2},
                                           {"MLINESTYLE", 1}, {"MLEADERSTYLE", 1},
                                           {"TABLESTYLE", 1}};
    // R2000 has no table or multileader styles: they leave with their dictionaries
    // (the drawing has the multileader style class, which AC1018 then keeps).
    if (c.version == DwgVersion::AC1015) {
      expected.erase("MLEADERSTYLE");
      expected.erase("TABLESTYLE");
      expected["DICTIONARY"] = 8;
    }
    EXPECT_EQ(kinds, expected) << what;
    const CadObject* root = back.object(back.header.named_objects_dictionary_handle);
    ASSERT_NE(root, nullptr) << what;
    EXPECT_EQ(root->get_if<Dictionary>()->entries.size(), c.version == DwgVersion::AC1015 ? 8u : 10u) << what;
    // The point keeps the handle the file gave it, beside the standard objects.
    ASSERT_NE(back.entity(0x21), nullptr) << what;
    EXPECT_EQ(back.entity(0x21)->kind(), EntityKind::Point) << what;
    EXPECT_EQ(back.object(0x21), nullptr) << what;
    for (const char* space : {"*Model_Space", "*Paper_Space"}) {
      const BlockRecord* r = back.block_records.get(space);
      ASSERT_NE(r, nullptr) << what;
      EXPECT_NE(back.object(r->layout_handle), nullptr) << what << " " << space;
    }
    // The file's own classes; the read adds the standard ones it lacks.
    const std::uint64_t in_file = std::get<0>(read).second.file_classes;
    EXPECT_EQ(in_file >= 260, c.every_class) << what << " " << in_file;
    EXPECT_GE(back.classes.size(), 260u) << what;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
