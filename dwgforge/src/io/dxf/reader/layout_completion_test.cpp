#include "io/dxf/reader/layout_completion.h"

#include <gtest/gtest.h>

#include "document/default_document.h"

namespace dwgforge::io::dxf {
namespace {

TEST(LayoutCompletion, MakesTheModelLayoutAndItsDictionary) {
  CadDocument d = new_default_document();
  // The tables of a new document without its standard objects.
  while (!d.objects().empty()) d.take_object(d.objects().begin()->first);
  Dictionary root;
  root.handle = d.header.named_objects_dictionary_handle;
  d.set_object(root.handle, root);
  d.block_records.get("*Model_Space")->name = "*MODEL_SPACE";
  const Handle seed = d.header.handseed;
  complete_layouts(d);
  const Handle dict = d.header.layout_dictionary_handle;
  EXPECT_EQ(dict, seed);
  const Dictionary* layouts = d.object(dict)->get_if<Dictionary>();
  ASSERT_NE(layouts, nullptr);
  ASSERT_EQ(layouts->entries.size(), 1u);
  EXPECT_EQ(layouts->entries[0].first, "Model");
  EXPECT_EQ(layouts->entries[0].second, seed + 1);
  EXPECT_EQ(d.object(root.handle)->get_if<Dictionary>()->entries.at(0), (std::pair<std::string, Handle>{"ACAD_LAYOUT", dict}));
  const Layout* model = d.object(seed + 1)->get_if<Layout>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->block_record_handle, d.header.model_space_block_handle);
  EXPECT_EQ(model->limits_max, (Vector2{12, 9}));
  EXPECT_EQ(d.block_records.get("*Model_Space")->layout_handle, seed + 1);
  // A record whose layout handle names nothing and that no layout claims gets none.
  EXPECT_EQ(d.block_records.get("*Paper_Space")->layout_handle, kNoHandle);

  // Run again: the Model layout exists, nothing more is made.
  const std::size_t objects = d.objects().size();
  complete_layouts(d);
  EXPECT_EQ(d.objects().size(), objects);
}

}  // namespace
}  // namespace dwgforge::io::dxf
