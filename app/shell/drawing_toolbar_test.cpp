#include "app/shell/drawing_toolbar.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

const DrawingToolbarItem& Item(const std::vector<DrawingToolbarItem>& items, const std::string& id) {
  for (const DrawingToolbarItem& item : items) {
    if (item.id == id) return item;
  }
  static const DrawingToolbarItem none{"", -1, "", 0, false, false, "", false};
  ADD_FAILURE() << "no item " << id;
  return none;
}

TEST(DrawingToolbarTest, WithoutADrawingEveryButtonIsDisabledButKeepsItsTooltip) {
  DrawingToolbarState s;
  s.denseAvailable = s.denseAreaAvailable = s.view3dAvailable = s.stereoAvailable = s.linked = s.pairOpen = s.blockLoaded = true;
  for (const DrawingToolbarItem& item : DrawingToolbarItems(s)) {
    EXPECT_FALSE(item.enabled) << item.id;
    EXPECT_NE(std::string(item.tooltip), "") << item.id;
  }
}

TEST(DrawingToolbarTest, OrderGapsAndTheStereoGroup) {
  const auto items = DrawingToolbarItems({});
  const char* order[] = {"##tbDenseCloud",   "##tbDenseArea",   "##tbView3d",    "##tbStereoOn",
                         "##tbStereoImages", "##tbNuvora",      "##tbLumetra",   "##tbStereoZone",
                         "##tbStereoAutoZ",  "##tbStereoTone",  "##tbStereoRelief"};
  ASSERT_EQ(items.size(), std::size(order));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].id, order[i]);
    EXPECT_EQ(items[i].groupStart, items[i].id == "##tbStereoOn");
  }
  EXPECT_EQ(items[0].gap, 10);
  EXPECT_EQ(items[2].gap, 8);
  EXPECT_EQ(items[3].gap, 8);
}

TEST(DrawingToolbarTest, DenseButtonsFollowTheProjectAndTheAreaTool) {
  DrawingToolbarState s;
  s.drawingUsable = true;
  auto items = DrawingToolbarItems(s);
  EXPECT_FALSE(Item(items, "##tbDenseCloud").enabled);
  EXPECT_FALSE(Item(items, "##tbDenseArea").enabled);
  s.denseAvailable = s.densePanelOpen = true;
  items = DrawingToolbarItems(s);
  EXPECT_TRUE(Item(items, "##tbDenseCloud").enabled);
  EXPECT_TRUE(Item(items, "##tbDenseCloud").selected);
  EXPECT_FALSE(Item(items, "##tbDenseArea").enabled);
  s.denseAreaAvailable = s.areaTracing = true;
  items = DrawingToolbarItems(s);
  EXPECT_TRUE(Item(items, "##tbDenseArea").enabled);
  EXPECT_TRUE(Item(items, "##tbDenseArea").selected);
}

TEST(DrawingToolbarTest, NavigationButtons) {
  DrawingToolbarState s;
  s.drawingUsable = s.linked = true;
  // On the images without a cloud: the cloud button is disabled and says why.
  auto items = DrawingToolbarItems(s);
  EXPECT_TRUE(Item(items, "##tbStereoImages").selected);
  EXPECT_FALSE(Item(items, "##tbNuvora").enabled);
  EXPECT_STREQ(Item(items, "##tbNuvora").tooltip, "lmtr.menu.stereo.nav_cloud_tip_unavailable");
  EXPECT_FALSE(Item(items, "##tbStereoRelief").enabled);
  // On the cloud, it stays enabled even with no cloud loaded.
  s.navigationOnCloud = true;
  items = DrawingToolbarItems(s);
  EXPECT_TRUE(Item(items, "##tbNuvora").enabled);
  EXPECT_TRUE(Item(items, "##tbNuvora").selected);
  EXPECT_TRUE(Item(items, "##tbStereoRelief").enabled);
  // A reference grid is a cloud to navigate on.
  s.navigationOnCloud = false;
  s.referenceGrid = true;
  EXPECT_TRUE(Item(DrawingToolbarItems(s), "##tbNuvora").enabled);
}

TEST(DrawingToolbarTest, ToneAndReliefAreNeverSelectedAndStereoOnNeedsAStereo) {
  DrawingToolbarState s;
  s.drawingUsable = s.pairOpen = s.blockLoaded = s.linked = s.navigationOnCloud = true;
  s.autoZMode = 2;
  auto items = DrawingToolbarItems(s);
  EXPECT_FALSE(Item(items, "##tbStereoTone").selected);
  EXPECT_FALSE(Item(items, "##tbStereoRelief").selected);
  EXPECT_TRUE(Item(items, "##tbStereoAutoZ").selected);
  EXPECT_FALSE(Item(items, "##tbStereoOn").enabled);
  EXPECT_STREQ(Item(items, "##tbStereoOn").tooltip, "lmtr.menu.stereo.on_tip_unavailable");
  s.stereoAvailable = true;
  items = DrawingToolbarItems(s);
  EXPECT_TRUE(Item(items, "##tbStereoOn").enabled);
  EXPECT_STREQ(Item(items, "##tbStereoOn").tooltip, "lmtr.menu.stereo.on_tip");
}

}  // namespace
}  // namespace lumetra
