/*
 * Tests the toolbar at two levels. The item tests fill a DrawingToolbarState by hand, pass it to
 * DrawingToolbarItems and read the returned list, so they need no ImGui context. The last test
 * builds a DrawingToolbar on a small Host, finds one button by hovering and clicks it over real
 * ImGui frames. An item list is a snapshot, so it has to be built again after each change of the
 * state.
 */
#include "app/shell/drawing_toolbar.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/stereo_link.h"
#include "tests/support/imgui_test_context.h"

namespace lumetra {
namespace {

// Returns a reference into the list passed in, so that list must live as long as the result is
// used. An unknown id records a failure and gives a placeholder, which lets the test run on
// without a null to guard against.
const DrawingToolbarItem& Item(const std::vector<DrawingToolbarItem>& items, const std::string& id) {
  for (const DrawingToolbarItem& item : items) {
    if (item.id == id) return item;
  }
  // Static because it is returned by reference and must outlive the call.
  static const DrawingToolbarItem none{"", -1, "", 0, false, false, "", false};
  ADD_FAILURE() << "no item " << id;
  return none;
}

TEST(DrawingToolbarTest, WithoutADrawingEveryButtonIsDisabledButKeepsItsTooltip) {
  DrawingToolbarState s;
  // drawingUsable stays false: it alone has to hold every button disabled against all the flags
  // set here.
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
  // A fatal check, since the loop below indexes order by the size of items and a longer list would
  // read past the array.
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
  // An open project enables the cloud button only; the area button also waits for
  // denseAreaAvailable.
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
  // denseCloudLoaded and referenceGrid are both still false here, so navigationOnCloud alone keeps
  // the button enabled.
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
  // stereoAvailable is left out on purpose: a linked view must not be enough to enable the stereo
  // button.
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

namespace lumetra {
namespace {

// Frames of the toolbar with the mouse held over one button and let go: the
// click does what that button's row says.
TEST(DrawingToolbarTest, TheAutomaticElevationButtonRunsItsAction) {
  testing::ImGuiTestContext context;
  ImGuiIO& io = ImGui::GetIO();

  StereoLink stereo;
  std::vector<std::string> actions;
  DrawingToolbar::Host host;
  host.state = [] {
    DrawingToolbarState s;
    s.drawingUsable = s.pairOpen = true;
    return s;
  };
  // The lambdas refer to stereo and actions, which are declared before the toolbar and so outlive
  // it. The host entries left unset are empty functions, and calling one would throw.
  host.stereo = [&]() -> StereoLink& { return stereo; };
  host.runAction = [&](const std::string& id) {
    actions.push_back(id);
    return true;
  };
  DrawingToolbar toolbar(host);
  // An x of 0 means not found yet; the scan starts at 4, so a button that is found never has x 0.
  ImVec2 button(0, 0);
  // Runs one whole frame. The mouse state is written before NewFrame because ImGui works out
  // hovering and clicks from it there.
  auto frame = [&](ImVec2 mouse, bool down) {
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("drawing", nullptr, ImGuiWindowFlags_NoDecoration);
    toolbar.Draw();
    ImGui::End();
    ImGui::Render();
  };
  // Hover along the row until the automatic-elevation button is under the mouse.
  frame(ImVec2(-1, -1), false);
  // Probes x = 4, 12, 20 and so on at a fixed height of 28, one frame each, and stops at the first
  // hit. A button narrower than the step of 8 could be stepped over.
  for (float x = 4; x < io.DisplaySize.x && button.x == 0; x += 8) {
    frame(ImVec2(x, 28), false);
    // ImGui seeds each id with the hash of its parent, so the nesting is window, then button, then
    // "##icon". Renaming any of the three breaks this lookup.
    if (ImGui::GetHoveredID() == ImHashStr("##icon", 0, ImHashStr("##tbStereoAutoZ", 0, ImHashStr("drawing"))))
      button = ImVec2(x, 28);
  }
  ASSERT_GT(button.x, 0) << "the button is on the row";
  // Press and release take a frame each at the same spot. Exactly one action is expected
  // afterwards, so running it on both the press and the release would fail.
  frame(button, true);
  frame(button, false);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], "stereo.autoZContinuous");
}

}  // namespace
}  // namespace lumetra
