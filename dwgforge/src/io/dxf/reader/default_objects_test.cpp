#include "io/dxf/reader/default_objects.h"

#include <gtest/gtest.h>

#include "document/cad_document.h"
#include "io/dxf/reader/reader_test_support.h"
#include "objects/dictionary.h"
#include "objects/layout.h"
#include "objects/multileader_style.h"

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

}  // namespace
}  // namespace dwgforge::io::dxf
