/*
 * Covers the lineweight labels without an engine and the linetype loading against a windowless
 * drawing, with a small definition file written for the test.
 */
#include "app/cadhost/panels/layer_styles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/cadhost/panels/windowless_drawing_test.h"
#include "tests/support/test_folder.h"

namespace {

// The values -1 and -2 are not among the choices but must still read as the default, while 0 is a
// real width. The 25 choices are the default and 24 widths.
TEST(LayerStyles, LineweightLabelsAndChoices) {
  EXPECT_EQ(LayerLineweightLabel(-1), LayerLineweightLabel(-3));
  EXPECT_EQ(LayerLineweightLabel(-2), LayerLineweightLabel(-3));
  EXPECT_EQ(LayerLineweightLabel(0), "0.00 mm");
  EXPECT_EQ(LayerLineweightLabel(211), "2.11 mm");
  ASSERT_EQ(LayerLineweightChoices().size(), 25u);
  EXPECT_EQ(LayerLineweightChoices().front(), -3);
  EXPECT_EQ(LayerLineweightChoices().back(), 211);
}

using LinetypeLoadingTest = WindowlessDrawingTest;

// The file defines two of the 24 standard names, so the first load adds 2 and the names missing
// from it raise no error.
TEST_F(LinetypeLoadingTest, AddsOnlyWhatTheFileHoldsAndTheDrawingLacks) {
  TestFolder folder;
  const auto file = folder / "linetypes.lin";
  std::ofstream(file) << "*DASHED,Dashed __ __ __\nA,.5,-.25\n*DOT,Dot . . . .\nA,0,-.25\n";
  std::string reason;
  EXPECT_EQ(LoadStandardLinetypesFrom(api_, drawing_, file, reason), 2);
  EXPECT_TRUE(reason.empty());
  // Both are now in the drawing, so the same file adds nothing, and the empty reason marks this as
  // success.
  EXPECT_EQ(LoadStandardLinetypesFrom(api_, drawing_, file, reason), 0);
  EXPECT_TRUE(reason.empty());
  bool dashed = false;
  for (const CadLinetypeEntry& e : CollectLinetypes(api_, drawing_)) dashed = dashed || e.name == "DASHED";
  EXPECT_TRUE(dashed);

  // The standard layer names Continuous by its reserved id, a new layer by
  // the record's id: both come to the listed Continuous record.
  auto listed = [&](uint32_t id) {
    // Collects the list afresh on each call, so it compares with the linetypes the drawing holds
    // at that moment.
    for (const CadLinetypeEntry& e : CollectLinetypes(api_, drawing_))
      if (e.id == id) return true;
    return false;
  };
  ASSERT_NE(api_.CadAddLayer(drawing_, "ROAD", 1, 0, -1), nullptr);
  const uint32_t standard = LayerLinetypeRecordId(api_, drawing_, api_.CadGetLayerByName(drawing_, "0"));
  EXPECT_TRUE(listed(standard)) << standard;
  EXPECT_EQ(standard, LayerLinetypeRecordId(api_, drawing_, api_.CadGetLayerByName(drawing_, "ROAD")));
  EXPECT_EQ(LayerLinetypeRecordId(api_, drawing_, nullptr), 0u);

  EXPECT_EQ(LoadStandardLinetypesFrom(api_, drawing_, folder / "missing.lin", reason), 0);
  EXPECT_EQ(reason, "lin_file_missing");
  // A table without entries must be refused before any file is looked for, hence this reason and
  // not one about the path.
  DrafcoreApi bare;
  EXPECT_EQ(LoadStandardLinetypes(bare, drawing_, reason), 0);
  EXPECT_EQ(reason, "drafcore_api_missing");
}

}  // namespace
