/*
 * Reads the shell's menus as plain entry lists, looks entries up by key and runs their actions
 * directly; the hover test alone draws them. Each shell test starts from a fresh AppShell with no
 * project open and a fake stereo link, changes state through fields, actions or calls, then
 * compares flags, labels and settings. Checked and enabled are plain values set when a list is
 * built, so a list is built again after a change that should show in it. Settings are written
 * under a test folder and read back from there.
 */
#include "app/shell/menu_model.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/shell/fake_stereo_link.h"
#include "app/stereo/stereo_navigation.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

// The nested entry is checked but disabled, so mixing up the two neighbouring bool arguments of
// MenuCheck would fail here as well as a search that stops at the top level.
TEST(MenuModelTest, EntriesAreFoundDepthFirst) {
  const std::vector<MenuEntry> menu = {
      MenuItem("a", true, nullptr),
      Submenu("sub", true, {MenuCheck("b", true, false, nullptr)}),
  };
  ASSERT_NE(FindMenuEntry(menu, "b"), nullptr);
  EXPECT_TRUE(FindMenuEntry(menu, "b")->checked);
  EXPECT_FALSE(FindMenuEntry(menu, "b")->enabled);
  EXPECT_EQ(FindMenuEntry(menu, "c"), nullptr);
}

// Percent is divided by a hundred and then held in range: 30 lands on the lower bound itself, 10
// would give 0.1 and is raised to 0.3, and 95 would give 0.95 and is lowered to 0.9.
TEST(MenuModelTest, SliderValuesAreClamped) {
  EXPECT_DOUBLE_EQ(FreeZoneSizeFromPercent(30), 0.3);
  EXPECT_DOUBLE_EQ(FreeZoneSizeFromPercent(10), 0.3);
  EXPECT_DOUBLE_EQ(FreeZoneSizeFromPercent(95), 0.9);
  EXPECT_DOUBLE_EQ(ClampMouseGain(5), 2.0);
  EXPECT_DOUBLE_EQ(ClampMouseGain(0.01), 0.1);
}

class ShellMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    // The configuration folder is set before this call, so the shell under test works with
    // settings in the test folder and not with those of the user running the test.
    shell_.Init(nullptr, true);
    // One fake stands for both the pair and the output, so a test steers both by setting fields of
    // stereo_.
    shell_.stereo.link = &stereo_;
    shell_.stereo.outputLink = &stereo_;
  }
  // The result refers into the given list. A temporary list is fine while the entry is used within
  // the same expression, but a reference kept longer needs a list that is neither destroyed nor
  // reassigned.
  const MenuEntry& Entry(const std::vector<MenuEntry>& menu, const std::string& key) {
    const MenuEntry* e = FindMenuEntry(menu, key);
    if (!e) {
      ADD_FAILURE() << "no entry " << key;
      static const MenuEntry none;
      return none;
    }
    return *e;
  }

  // Members are destroyed in reverse order: the shell goes first, while the fake it points to and
  // its folder still exist.
  TestFolder home_;
  FakeStereoLink stereo_;
  AppShell shell_;
};

TEST_F(ShellMenuTest, FileMenuWithoutADrawing) {
  auto file = shell_.mainMenu.FileMenuEntries();
  EXPECT_TRUE(Entry(file, "lmtr.menu.file.open_project").enabled);
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.save").enabled);
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.close_project").enabled);
  EXPECT_TRUE(Entry(file, "lmtr.menu.file.project_tree").checked);
  EXPECT_EQ(Entry(file, "lmtr.menu.file.exit").shortcut, "Alt+F4");
  // A Lumetra64 project can always be chosen; the drawing import, the photo
  // import and the drawings beside the dataset wait for a drawing.
  EXPECT_TRUE(Entry(file, "lmtr.menu.file.open_legacy").enabled);
  EXPECT_EQ(Entry(file, "lmtr.menu.file.open_legacy").tooltip, "lmtr.menu.file.open_legacy_tip");
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.import_photo").enabled);
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.nearby_drawings").enabled);
  EXPECT_EQ(Entry(file, "lmtr.menu.file.nearby_drawings").tooltip, "lmtr.menu.file.nearby_drawings_tip");
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.import_cad").enabled);
  EXPECT_EQ(Entry(file, "lmtr.menu.file.import_cad").tooltip, "lmtr.menu.file.import_cad_tip");
  // With no recent projects a disabled placeholder takes the place of the list; the two paths set
  // further down turn up as children of a submenu instead.
  EXPECT_FALSE(Entry(file, "lmtr.menu.file.recent_none").enabled);
  // Aerial triangulation without a project starts a new one; a tutorial needs
  // a drawing to play on.
  EXPECT_FALSE(shell_.projectWindows.newProjectFlow.Dialog().open);
  // The dialog was checked to be closed just before, so finding it open afterwards is the work of
  // this action.
  Entry(file, "lmtr.menu.file.at").action();
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.Dialog().open);
  EXPECT_FALSE(Entry(shell_.mainMenu.HelpMenuEntries(), "menu.help.tutorial_cad").enabled);

  shell_.settings.recentProjects = {"/p/one", "/p/two"};
  // The earlier list was built while there were no recent projects, so it has to be built anew
  // before its children are counted.
  file = shell_.mainMenu.FileMenuEntries();
  const MenuEntry& recent = Entry(file, "lmtr.menu.file.recent");
  ASSERT_EQ(recent.children.size(), 2u);
  EXPECT_EQ(recent.children[1].label, "/p/two");

  // Exit with nothing unsaved quits at once; the project tree switch is saved.
  Entry(file, "lmtr.menu.file.exit").action();
  EXPECT_TRUE(shell_.quit.Confirmed());
  Entry(file, "lmtr.menu.file.project_tree").action();
  EXPECT_FALSE(shell_.settings.projectTreeOpen);
  EXPECT_FALSE(AppSettings::Read(home_ / "Lumetra" / "settings.json").projectTreeOpen);
}

// The triangulation's entry waits while its dialog shows a window: opening it
// again would load the settings over the ones being edited.
TEST_F(ShellMenuTest, TriangulationEntryWaitsWhileItsDialogIsOpen) {
  EXPECT_TRUE(Entry(shell_.mainMenu.FileMenuEntries(), "lmtr.menu.file.at").enabled);
  shell_.triangulationWindows.Open({});
  ASSERT_TRUE(shell_.triangulationWindows.DialogOpen());
  EXPECT_FALSE(Entry(shell_.mainMenu.FileMenuEntries(), "lmtr.menu.file.at").enabled);
}

// Goes through the menu twice, first with only a ready pair and then with the cloud navigation,
// the lock and two excluded pairs set in the fake.
TEST_F(ShellMenuTest, StereoMenuFollowsThePanel) {
  stereo_.pair = true;
  stereo_.geometry.ready = true;
  auto menu = shell_.mainMenu.StereoMenuEntries();
  // Without a drawing and an output the stereo cannot be switched on.
  EXPECT_FALSE(Entry(menu, "lmtr.menu.stereo.on").enabled);
  EXPECT_EQ(Entry(menu, "lmtr.menu.stereo.on").tooltip, "lmtr.menu.stereo.on_tip_unavailable");
  EXPECT_TRUE(Entry(menu, "lmtr.menu.stereo.nav_images").checked);
  EXPECT_FALSE(Entry(menu, "lmtr.menu.stereo.nav_cloud").checked);
  EXPECT_TRUE(Entry(menu, "lmtr.autoz.menu").enabled);
  EXPECT_TRUE(Entry(menu, "lmtr.menu.stereo.zoom_in").enabled);
  EXPECT_FALSE(Entry(menu, "lmtr.menu.stereo.visit_point").enabled);  // no drawing, no block

  stereo_.cloud = true;
  stereo_.locked = true;
  stereo_.excluded = 2;
  menu = shell_.mainMenu.StereoMenuEntries();
  EXPECT_TRUE(Entry(menu, "lmtr.menu.stereo.nav_cloud").checked);
  EXPECT_FALSE(Entry(menu, "lmtr.autoz.menu").enabled);
  EXPECT_FALSE(Entry(menu, "lmtr.menu.stereo.change_pair").enabled);
  const MenuEntry& restore = Entry(menu, "lmtr.menu.stereo.restore_pairs");
  EXPECT_TRUE(restore.enabled);
  // The label carries the count itself, here 2, so it is compared with the formatted text and not
  // with a key.
  EXPECT_EQ(restore.label, TranslateFormat("lmtr.menu.stereo.restore_pairs", 2));

  // The photogrammetric mouse window is switched from here too.
  ASSERT_TRUE(Entry(menu, "lmtr.photomouse.title").enabled);
  EXPECT_FALSE(Entry(menu, "lmtr.photomouse.title").checked);
  EXPECT_EQ(Entry(menu, "lmtr.photomouse.title").tooltip, "lmtr.photomouse.menu_tip");
  Entry(menu, "lmtr.photomouse.title").action();
  // The list in hand still holds the old checked value; only a newly built one shows the switch.
  EXPECT_TRUE(Entry(shell_.mainMenu.StereoMenuEntries(), "lmtr.photomouse.title").checked);
  Entry(menu, "lmtr.photomouse.title").action();

  // The drawing in the stereo is switched and the pair state written.
  Entry(menu, "lmtr.menu.stereo.cad_overlay").action();
  EXPECT_TRUE(stereo_.overlay);
  // Exactly one save: switching the mouse window above must not have written the pair state too.
  EXPECT_EQ(stereo_.saves, 1);
}

TEST_F(ShellMenuTest, NavigationCardAndRoaming) {
  auto menu = shell_.mainMenu.StereoMenuEntries();
  EXPECT_FALSE(Entry(menu, "lmtr.menu.stereo.roam").enabled);  // no live stereo
  Entry(menu, "lmtr.menu.stereo.nav_card").action();
  EXPECT_TRUE(shell_.stereo.navigator->cardRequested);
  stereo_.pair = true;
  stereo_.geometry.ready = true;
  // The stereo is put on directly, because the menu's own entry is refused without a drawing.
  shell_.stereo.switches.Put(true);
  menu = shell_.mainMenu.StereoMenuEntries();
  ASSERT_TRUE(Entry(menu, "lmtr.menu.stereo.roam").enabled);
  Entry(menu, "lmtr.menu.stereo.roam").action();
  EXPECT_TRUE(shell_.plan.coupler.Roaming());
  EXPECT_EQ(shell_.statusText, Translate("lmtr.status.roam_on"));
}

// Switching the plan in step with the stereo forgets where the plan last
// followed the mark; the same ground in both makes the stereo take the plan's
// scale on the next frame.
TEST_F(ShellMenuTest, PlanInStepWithTheStereo) {
  // Gives the plan a followed point first, so that there is something for the switch to forget.
  shell_.plan.coupler.SetFollowPoint(10, 20);
  Entry(shell_.mainMenu.StereoMenuEntries(), "lmtr.menu.stereo.sync").action();
  EXPECT_FALSE(shell_.plan.coupler.State().lastFollowValid);
  // Cleared so that the last check sees a flag raised after this point and not one left by the
  // first switch.
  shell_.plan.coupler.State().stereoSwitched = false;
  const auto menu = shell_.mainMenu.StereoMenuEntries();
  // The entry is usable exactly while the plan is in step, whichever way the first switch left it.
  // The next line turns the step on when it is off, so that the action below can run.
  ASSERT_EQ(Entry(menu, "lmtr.menu.stereo.same_area").enabled, shell_.settings.stereoPlanSync);
  if (!shell_.settings.stereoPlanSync) Entry(menu, "lmtr.menu.stereo.sync").action();
  Entry(shell_.mainMenu.StereoMenuEntries(), "lmtr.menu.stereo.same_area").action();
  EXPECT_TRUE(shell_.plan.coupler.State().stereoSwitched);
}

TEST_F(ShellMenuTest, AutomaticElevationModesAndMeasureShortcut) {
  auto menu = shell_.mainMenu.StereoMenuEntries();
  EXPECT_TRUE(Entry(menu, "lmtr.autoz.mode_request").checked);
  Entry(menu, "lmtr.autoz.mode_off").action();
  EXPECT_EQ(shell_.settings.stereoAutoZMode, 0);
  menu = shell_.mainMenu.StereoMenuEntries();
  EXPECT_FALSE(Entry(menu, "lmtr.autoz.measure").enabled);
  // The two shortcuts are compared with each other and not with a fixed text, so the check holds
  // whatever key is bound.
  EXPECT_EQ(Entry(menu, "lmtr.autoz.measure").shortcut, Entry(menu, "lmtr.autoz.mode_request").shortcut);
}

TEST_F(ShellMenuTest, LanguageAlreadyCheckedSavesNothing) {
  const auto help = shell_.mainMenu.HelpMenuEntries();
  EXPECT_TRUE(Entry(help, "lang.auto").checked);
  Entry(help, "lang.auto").action();
  // The missing file is the proof: neither starting the shell nor choosing the language already in
  // use has written the settings. Choosing another one then creates the file.
  EXPECT_FALSE(std::filesystem::exists(home_ / "Lumetra" / "settings.json"));
  Entry(help, "lang.it").action();
  EXPECT_EQ(AppSettings::Read(home_ / "Lumetra" / "settings.json").uiLanguage, "it");
  // The interface language is set through a free function and outlives this shell, so it is put
  // back for the tests that follow.
  SetUiLanguage("auto");
}

// A menu's tooltips wait for the short hover delay; the support package's
// shows on plain hover.
TEST_F(ShellMenuTest, TooltipsWaitForTheHoverDelayButTheSupportPackages) {
  ImGuiTestContext ui;
  struct Case {
    std::vector<MenuEntry> menu;
    const char* key;
    bool atOnce;
  };
  const Case cases[] = {
      {shell_.mainMenu.FileMenuEntries(), "lmtr.menu.file.project_tree", false},
      {shell_.mainMenu.HelpMenuEntries(), "menu.help.support_package", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Searches the top level only, and by iterator, because the entry's position is needed below
    // to form its ImGui id.
    const auto at = std::find_if(c.menu.begin(), c.menu.end(), [&](const MenuEntry& e) { return e.key == c.key; });
    ASSERT_NE(at, c.menu.end());
    ImGuiID id = 0;
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("menu", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
      DrawMenuEntries(c.menu);
      // Rebuilds the id of the drawn item from its index in the list and its translated label.
      // This must match the way DrawMenuEntries forms ids, and must happen inside the same window,
      // since ImGui hashes an id with the ids below it on the stack.
      ImGui::PushID(static_cast<int>(at - c.menu.begin()));
      id = ImGui::GetID(Translate(c.key));
      ImGui::PopID();
      ImGui::End();
    };
    for (int i = 0; i < 3; ++i) ui.Frame(draw);  // the window takes its size
    ImGuiWindow* window = ImGui::FindWindowByName("menu");
    ASSERT_NE(window, nullptr);
    const ImVec2 item = ui.HoverScan(window, id, draw);
    // A negative x means that no point over the item was found, and the hover checks would then
    // say nothing.
    ASSERT_GE(item.x, 0);
    ui.HoverAfresh(item, draw);
    ui.Frame(draw);
    // Right after a fresh hover only the entry that asks for it may show its tooltip; ten more
    // frames carry the hover past the short delay, when both must.
    EXPECT_EQ(ImGuiTestContext::TooltipShown(), c.atOnce) << "at once";
    for (int i = 0; i < 10; ++i) ui.Frame(draw);
    EXPECT_TRUE(ImGuiTestContext::TooltipShown()) << "after 0.2 s";
  }
}

TEST_F(ShellMenuTest, ContextMenuWithoutADrawingIsDisabled) {
  // Looks at top-level entries of kind Item only; other kinds may stay enabled, and the children
  // of a submenu are not visited.
  for (const MenuEntry& e : shell_.plan.contextMenu.Entries()) {
    if (e.kind == MenuEntry::Kind::Item) {
      EXPECT_FALSE(e.enabled) << e.key;
    }
  }
}

}  // namespace
}  // namespace lumetra
