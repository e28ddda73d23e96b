/*
 * Checks the scale steps and the place arithmetic with plain numbers, and the window functions by
 * drawing real ImGui frames in a test context. The frame tests fill or inspect a window table, run
 * one or more frames and compare the resulting window size, state or entries. Tracking records
 * live for the whole process and are shared between tests, which works because a window that
 * appears resets its own.
 */
#include "app/cadhost/panels/toolbar_windows.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"
#include "base/json.h"

#include "app/platform/imgui_test_frame.h"

namespace {

TEST(ToolbarWindows, ScaleButtonSteps) {
  // 2.4 is nearer to 2.5 than to 2.25, so it wraps to 0.25, while 2.3 goes up to 2.5. 9 is first
  // clamped to 2.5 and wraps as well; NaN counts as 1 and gives 1.25.
  struct Case {
    float from, to;
  } cases[] = {{2.3f, 2.5f}, {2.4f, 0.25f}, {2.5f, 0.25f}, {0.6f, 0.75f}, {0.625f, 0.75f}, {1, 1.25f}, {9, 0.25f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(NextToolbarScale(c.from), c.to) << c.from;
  EXPECT_FLOAT_EQ(NextToolbarScale(std::numeric_limits<float>::quiet_NaN()), 1.25f);
}

TEST(ToolbarWindows, NewEntriesHaveNoPositionAndAreNotWritten) {
  CadWindowTable table;
  DialogLayout& entry = FindOrAddWindowLayout(table, "cadArcToolbar");
  EXPECT_FALSE(IsLayoutPositionValid(entry));
  entry.collapsed = true;
  EXPECT_EQ(&FindOrAddWindowLayout(table, "cadArcToolbar"), &entry);
  // An entry without a valid position is left out of the JSON, even though its collapsed choice
  // was set.
  EXPECT_TRUE(DialogLayoutsToJson(table).empty());
}

TEST(ToolbarWindows, TrackedPlaceIsClampedAndSmallMovesAreIgnored) {
  const CadWorkArea work{0, 20, 1000, 700};
  DialogLayout stored;
  stored.x = 100;
  stored.y = 100;
  stored.vertical = true;
  stored.scale = 1.5f;
  // The moves of 0.4 and 0.2 both stay under the half-pixel limit, so nothing is returned.
  EXPECT_FALSE(TrackedLayout(&stored, 100.4f, 100.2f, 0, 0, true, work));
  const auto moved = TrackedLayout(&stored, 130, 90, 0, 0, true, work);
  ASSERT_TRUE(moved);
  EXPECT_FLOAT_EQ(moved->x, 130);
  EXPECT_TRUE(moved->vertical);
  EXPECT_FLOAT_EQ(moved->scale, 1.5f);
  // Off the work area: an auto-sized window keeps 120 x 80 px reachable.
  const auto off = TrackedLayout(&stored, 990, -50, 0, 0, true, work);
  ASSERT_TRUE(off);
  // 0 + 1000 - 120 = 880 across; -50 is lifted to the top of the work area at 20.
  EXPECT_FLOAT_EQ(off->x, 880);
  EXPECT_FLOAT_EQ(off->y, 20);
  // A sized window: an invalid size is not stored; a valid one keeps it inside.
  EXPECT_FALSE(TrackedLayout(nullptr, 10, 30, 50, 300, false, work));
  const auto sized = TrackedLayout(nullptr, 900, 30, 400, 300, false, work);
  ASSERT_TRUE(sized);
  // The full width counts here: 1000 - 400 = 600.
  EXPECT_FLOAT_EQ(sized->x, 600);
  EXPECT_FLOAT_EQ(sized->w, 400);
  EXPECT_FALSE(TrackedLayout(nullptr, std::nanf(""), 30, 0, 0, true, work));
}

// Draws the panel against its own settings. The closed-panel test relies on host_.open following
// layouts_.toolbarsPanel after the binding.
class ToolbarsPanelTest : public ::testing::Test {
 protected:
  ToolbarsPanelTest() {
    host_.layouts = &layouts_;
    BindToolbarsPanel(host_, layouts_);
    host_.onChanged = [this] { ++changes_; };
    layouts_.toolbarsPanel = true;
  }
  // Reads the size inside the frame, after drawing. Without a window the size stays 0, which is
  // how a closed panel is recognised.
  ImVec2 PanelSize() {
    ImVec2 size;
    ui_.Frame([&] {
      DrawCadToolbarsPanel(host_);
      if (ImGuiWindow* w = ImGui::FindWindowByName("###cadToolbars")) size = w->Size;
    });
    return size;
  }
  ImGuiTestContext ui_;
  CadUiState layouts_;
  CadToolbarsPanelHost host_;
  int changes_ = 0;
};

TEST_F(ToolbarsPanelTest, StoredHeightBelowTheDefaultIsRaised) {
  layouts_.dialogLayouts["cadToolbars"] = DialogLayout{50, 60, 420, 300};
  // 620 proves the raise to the default height; the size constraint alone would only have lifted
  // 300 to 560.
  EXPECT_FLOAT_EQ(PanelSize().y, 620);
}

TEST_F(ToolbarsPanelTest, StoredHeightAboveTheDefaultIsKept) {
  layouts_.dialogLayouts["cadToolbars"] = DialogLayout{50, 60, 420, 700};
  EXPECT_FLOAT_EQ(PanelSize().y, 700);
}

TEST_F(ToolbarsPanelTest, ClosedPanelDrawsNothing) {
  layouts_.toolbarsPanel = false;
  EXPECT_FLOAT_EQ(PanelSize().x, 0);
}

TEST(ToolbarWindows, ToolbarFrameBalancesItsScopes) {
  ImGuiTestContext ui;
  CadWindowTable table;
  // Expanded, vertical and at scale 2, so the run goes through all the scaling pushes and their
  // pops. Sizes of 0 do no harm, as an auto-sized window ignores them.
  table["cadFlowToolbar"] = DialogLayout{40, 50, 0, 0, false, true, 2.0f};
  bool show = true;
  ui.Frame([&] {
    ToolbarStyleScope style;
    PushToolbarStyle(style);
    CadWindowPlacement placement;
    placement.autoSize = true;
    ToolbarWindowState state = BeginToolbarWindow("Flow###cadTbFlow", "cadFlowToolbar", &show, placement, table, {});
    EXPECT_TRUE(state.begun);
    EXPECT_TRUE(state.vertical);
    EXPECT_TRUE(state.scaled);
    EndToolbarWindow(state, "cadFlowToolbar", placement, table, {}, {});
    PopToolbarStyle(style);
  });
  bool hidden = false;
  ui.Frame([&] {
    ToolbarWindowState state = BeginToolbarWindow("Arc###cadTbArc", "cadArcToolbar", &hidden, {}, table, {});
    EXPECT_FALSE(state.begun);
    // Ending a toolbar that has not begun must leave ImGui's window stack alone.
    EndToolbarWindow(state, "cadArcToolbar", {}, table, {}, {});
  });
}

// A window that settles where a missing entry starts (the work area's corner,
// 0, 0 here) is kept there; one too small to store gets no entry at all.
TEST(ToolbarWindows, SettledWindowAtTheCornerIsKept) {
  struct Case {
    const char* key;
    bool autoSize;
    float w, h;
    bool kept;
  } cases[] = {{"cornerToolbar", true, 0, 0, true}, {"tinyPanel", false, 60, 40, false}};
  for (const Case& c : cases) {
    ImGuiTestContext ui;
    CadWindowTable table;
    int changes = 0;
    CadWindowPlacement placement;
    placement.autoSize = c.autoSize;
    // Twelve frames go past both ways of settling: the steady size and the limit of 8 frames.
    for (int frame = 0; frame < 12; ++frame) {
      ui.Frame([&] {
        ApplySavedWindowLayout(table, c.key, placement);
        if (!c.autoSize) ImGui::SetNextWindowSize(ImVec2(c.w, c.h), ImGuiCond_Always);
        ImGui::Begin(c.key, nullptr,
                     ImGuiWindowFlags_NoSavedSettings | (c.autoSize ? ImGuiWindowFlags_AlwaysAutoResize : 0));
        ImGui::TextUnformatted("tools");
        TrackWindowLayout(table, c.key, placement, [&] { ++changes; });
        ImGui::End();
      });
    }
    // No change is reported in either case: the corner window equals its new entry at 0, 0, and
    // the 60 x 40 panel is rejected before an entry is made.
    EXPECT_EQ(changes, 0) << c.key;
    ASSERT_EQ(table.count(c.key), c.kept ? 1u : 0u) << c.key;
    if (!c.kept) continue;
    EXPECT_FLOAT_EQ(table[c.key].x, 0);
    EXPECT_FLOAT_EQ(table[c.key].y, 0);
    EXPECT_TRUE(DialogLayoutsToJson(table).contains(c.key));
  }
}

}  // namespace

