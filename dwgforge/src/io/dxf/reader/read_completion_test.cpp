/*
 * Checks two linking passes on documents built in memory, so no DXF text is parsed. Each test
 * breaks the references of a fresh default document, runs one pass, then looks the records up
 * again through the document and compares handles. The lookups come after the pass because the
 * document is handed separate records, not the test's local variables.
 */
#include "io/dxf/reader/read_completion.h"

#include <gtest/gtest.h>

#include "document/default_document.h"
#include "objects/multileader_style.h"

namespace dwgforge::io::dxf {
namespace {

TEST(LayoutLinks, PaperLayoutsTakeUnclaimedRecordsInTabOrder) {
  // With the objects gone, no layout claims a block record when the pass starts, so the default
  // "*Paper_Space" is free as well.
  CadDocument d = new_default_document();
  // The tables of a new document without its standard objects.
  while (!d.objects().empty()) d.take_object(d.objects().begin()->first);
  // "-1" is no plain number suffix, so this record must stay unclaimed; the other two queue behind
  // "*Paper_Space" as 0, then 7.
  for (const char* name : {"*Paper_Space0", "*Paper_Space7", "*Paper_Space-1"}) {
    BlockRecord b;
    b.name = name;
    b.handle = d.allocate_handle();
    d.block_records.insert(b);
  }
  // Stored out of tab order on purpose: the layout with tab 1 is layouts[1] and gets
  // "*Paper_Space", tab 2 is layouts[0] and gets "*Paper_Space0", tab 3 is layouts[2] and gets
  // "*Paper_Space7".
  const Handle tabs[] = {2, 1, 3};
  std::vector<Handle> layouts;
  for (std::uint16_t tab : tabs) {
    Layout l;
    l.handle = d.allocate_handle();
    l.name = "Sheet";
    l.tab_order = tab;
    d.set_object(l.handle, l);
    layouts.push_back(l.handle);
  }
  Layout model;
  model.handle = d.allocate_handle();
  // Upper case, so the model layout has to be recognised whatever the case of its name.
  model.name = "MODEL";
  d.set_object(model.handle, model);
  link_layouts_to_block_records(d);
  auto record_of = [&](Handle layout) { return d.object(layout)->get_if<Layout>()->block_record_handle; };
  EXPECT_EQ(record_of(layouts[1]), d.block_records.get("*Paper_Space")->handle);
  EXPECT_EQ(record_of(layouts[0]), d.block_records.get("*Paper_Space0")->handle);
  EXPECT_EQ(record_of(layouts[2]), d.block_records.get("*Paper_Space7")->handle);
  EXPECT_EQ(record_of(model.handle), d.header.model_space_block_handle);
  // The link runs both ways: the record must also name its layout.
  EXPECT_EQ(d.block_records.get("*Paper_Space7")->layout_handle, layouts[2]);
  EXPECT_EQ(d.block_records.get("*Paper_Space-1")->layout_handle, kNoHandle);
}

TEST(StyleLinks, DanglingTextStyleHandlesFollowTheStyleName) {
  CadDocument d = new_default_document();
  const Handle standard = d.text_styles.get("Standard")->handle;
  // An allocated handle that no record is stored under, hence a dangling reference.
  const Handle nowhere = d.allocate_handle();
  d.dim_styles.get("Standard")->dimtxsty = nowhere;
  MultiLeaderStyle named, unnamed, kept;
  // Keeps its default description, which is expected to lead to "Standard".
  named.handle = d.allocate_handle();
  named.text_style = nowhere;
  unnamed.handle = d.allocate_handle();
  unnamed.description = "Notes";
  unnamed.text_style = nowhere;
  kept.handle = d.allocate_handle();
  kept.text_style = standard;
  for (const MultiLeaderStyle& m : {named, unnamed, kept}) d.set_object(m.handle, m);
  link_style_text_styles(d);
  auto style_of = [&](Handle h) { return d.object(h)->get_if<MultiLeaderStyle>()->text_style; };
  EXPECT_EQ(d.dim_styles.get("Standard")->dimtxsty, standard);
  EXPECT_EQ(style_of(named.handle), standard);
  EXPECT_EQ(style_of(unnamed.handle), nowhere);  // no text style "Notes"
  EXPECT_EQ(style_of(kept.handle), standard);
}

}  // namespace
}  // namespace dwgforge::io::dxf
