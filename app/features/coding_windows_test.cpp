// The coding's own windows driven frame by frame: the picker's list, the
// classes window and the key window's choice of a key.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/features/feature_coding.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace lumetra::features {
namespace {

FeatureCode ClassedCode(const std::string& name, const std::string& cls = "") {
  FeatureCode c;
  c.code = name;
  c.strato = cls;
  return c;
}

std::vector<std::string> PickedNames(const PickerList& list) {
  std::vector<std::string> out;
  for (const FeatureCode* c : list.rows) out.push_back(c->code);
  return out;
}

TEST(CodePicker, RecentCodesLeadTheListAndAreCounted) {
  CodeLibrary library;
  library.groups.push_back(CodeGroup{});
  library.groups.back().code = "ROADS";
  library.codes = {ClassedCode("A1", "ROADS"), ClassedCode("B2"), ClassedCode("C3", "ROADS"), ClassedCode("D4")};
  const std::vector<std::string> none;
  // No recent codes: the library in its own order and no boundary.
  PickerList list = PickerRows(library, none, "", "", "en");
  EXPECT_EQ(PickedNames(list), (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
  EXPECT_EQ(list.recentRows, 0);
  // Recent codes first, newest first, once each whatever their spelling; one
  // that left the library is skipped.
  const std::vector<std::string> recent = {"c3", "GONE", "B2", "C3"};
  list = PickerRows(library, recent, "", "", "en");
  EXPECT_EQ(PickedNames(list), (std::vector<std::string>{"C3", "B2", "A1", "D4"}));
  EXPECT_EQ(list.recentRows, 2);
  // A class filter keeps its own codes; the recent ones among them still lead.
  list = PickerRows(library, recent, "", "ROADS", "en");
  EXPECT_EQ(PickedNames(list), (std::vector<std::string>{"C3", "A1"}));
  EXPECT_EQ(list.recentRows, 1);
  list = PickerRows(library, recent, "", "-", "en");
  EXPECT_EQ(PickedNames(list), (std::vector<std::string>{"B2", "D4"}));
  EXPECT_EQ(list.recentRows, 1);
  // While searching nothing counts as recent.
  list = PickerRows(library, recent, "C3", "", "en");
  EXPECT_EQ(PickedNames(list), std::vector<std::string>{"C3"});
  EXPECT_EQ(list.recentRows, 0);
}

TEST(CodePicker, ASearchInsideAClassShowsAtMost400Rows) {
  CodeLibrary library;
  library.groups.push_back(CodeGroup{});
  library.groups.back().code = "ROADS";
  for (int i = 0; i < 900; ++i) library.codes.push_back(ClassedCode("R" + std::to_string(i), i % 2 ? "ROADS" : ""));
  EXPECT_EQ(PickerRows(library, {}, "R", "ROADS", "en").rows.size(), 400u);
  EXPECT_EQ(PickerRows(library, {}, "R", "", "en").rows.size(), 400u);
  EXPECT_EQ(PickerRows(library, {}, "", "ROADS", "en").rows.size(), 450u);
}

// The key window over a code that has F10, beside a code that has Ctrl+K:
// each case presses one key with its modifiers in a frame of its own and
// looks at both bindings and whether the window closed.
TEST(CodeKeyWindow, TakesFunctionKeysAndChordsButNoPlainLetters) {
  struct Case {
    const char* what;
    int key;
    bool ctrl, alt, shift;
    const char* bound;  // nullptr: the binding stays as it was
    bool closes;
  };
  const Case cases[] = {
      {"plain letter", GLFW_KEY_K, false, false, false, nullptr, false},
      {"plain digit", GLFW_KEY_5, false, false, false, nullptr, false},
      {"shift and a letter", GLFW_KEY_K, false, false, true, nullptr, false},
      {"ctrl and a letter", GLFW_KEY_K, true, false, false, "Ctrl+K", true},
      {"alt and a digit", GLFW_KEY_1, false, true, false, "Alt+1", true},
      {"reserved ctrl+z", GLFW_KEY_Z, true, false, false, nullptr, false},
      {"reserved shift+f2", GLFW_KEY_F2, false, false, true, nullptr, false},
      {"reserved f7", GLFW_KEY_F7, false, false, false, nullptr, false},
      {"alt+f7", GLFW_KEY_F7, false, true, false, "Alt+F7", true},
      {"f9", GLFW_KEY_F9, false, false, false, "F9", true},
      {"all modifiers", GLFW_KEY_F3, true, true, true, "Ctrl+Alt+Shift+F3", true},
      {"escape", GLFW_KEY_ESCAPE, false, false, false, nullptr, true},
      {"plain delete", GLFW_KEY_DELETE, false, false, false, nullptr, false},
  };
  for (const Case& c : cases) {
    ImGuiTestContext ui;
    FeatureCoding coding;
    coding.library.codes = {ClassedCode("A1"), ClassedCode("B2")};
    coding.SetCodeKey("A1", "F10");
    coding.SetCodeKey("B2", "Ctrl+K");
    std::vector<std::string> messages;
    coding.notify = [&](const std::string& m) { messages.push_back(m); };
    coding.keyTarget = "A1";
    coding.keyWindowOpen = true;
    ui.Frame([&] { coding.DrawKeyWindow(); });
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = c.ctrl;
    io.KeyAlt = c.alt;
    io.KeyShift = c.shift;
    io.KeysDown[c.key] = true;
    ui.Frame([&] { coding.DrawKeyWindow(); });
    io.KeysDown[c.key] = false;
    io.KeyCtrl = io.KeyAlt = io.KeyShift = false;
    ui.Frame([&] { coding.DrawKeyWindow(); });
    EXPECT_EQ(coding.KeyLabel("A1"), c.bound ? std::string(c.bound) : std::string("F10")) << c.what;
    // A key taken by A1 is no longer B2's.
    const bool taken = c.bound && std::string(c.bound) == "Ctrl+K";
    EXPECT_EQ(coding.KeyLabel("B2"), taken ? std::string() : std::string("Ctrl+K")) << c.what;
    EXPECT_EQ(!coding.keyWindowOpen, c.closes) << c.what;
    const bool refused = !c.bound && !c.closes && (c.ctrl || c.key >= GLFW_KEY_F1);
    EXPECT_EQ(messages.size(), refused || c.bound ? 1u : 0u) << c.what;
  }
}

// The classes window over a class with the prefix "1": Apply moves "10A" and
// "1B" but not "A1", then reports 0; a name typed is the class's label in the
// language of the interface only; Delete leaves the codes without a class.
TEST(CodeClassesWindow, AppliesPrefixesRenamesInOneLanguageAndDeletes) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1920, 1080);
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  FeatureCoding coding;
  coding.library.codes = {ClassedCode("10A"), ClassedCode("1B"), ClassedCode("A1")};
  coding.library.groups.push_back(CodeGroup{});
  CodeGroup& roads = coding.library.groups.back();
  roads.code = "CL1";
  roads.prefixes = {"1"};
  const std::string language = ActiveLanguage();
  const std::string other = language == "it" ? "en" : "it";
  roads.names[other] = "Strade";
  std::vector<std::string> messages;
  coding.notify = [&](const std::string& m) { messages.push_back(m); };
  coding.classesWindowOpen = true;
  auto draw = [&] { coding.DrawClassesWindow(); };
  const std::string title = std::string(Translate("lmtr.features.classes.title")) + "###FeatureClasses";
  ui.Frame(draw);
  ImGuiWindow* table = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string(w->Name).find("##classes") != std::string::npos) table = w;
  }
  ASSERT_NE(table, nullptr);
  const ImGuiID row = ImHashStr("CL1", 0, table->GetID("##ct"));
  auto cell = [&](const char* label) { return ImHashStr(label, 0, row); };

  const ImVec2 apply = ui.FindItemById(title.c_str(), cell(Translate("lmtr.features.classes.apply")), draw);
  ASSERT_GE(apply.x, 0);
  ui.Click(apply, draw);
  ui.Click(apply, draw);
  EXPECT_EQ(messages, (std::vector<std::string>{TranslateFormat("lmtr.features.classes.applied", 2),
                                                TranslateFormat("lmtr.features.classes.applied", 0)}));
  EXPECT_EQ(coding.library.CountCodesInStratum(coding.library.groups[0]), 2);
  EXPECT_EQ(coding.library.FindCode("A1")->strato, "");
  EXPECT_TRUE(coding.libraryModified);

  const ImVec2 name = ui.FindItemById(title.c_str(), cell("##name"), draw);
  ASSERT_GE(name.x, 0);
  ui.Click(name, draw);
  ui.PressKey(GLFW_KEY_END, draw);
  for (int i = 0; i < 6; ++i) ui.PressKey(GLFW_KEY_BACKSPACE, draw);
  io.AddInputCharactersUTF8("Roads");
  ui.Frame(draw);
  EXPECT_TRUE(coding.classFieldActive);
  EXPECT_EQ(coding.library.groups[0].names[language], "Roads");
  EXPECT_EQ(coding.library.groups[0].names[other], "Strade");

  const ImVec2 remove = ui.FindItemById(title.c_str(), cell(Translate("lmtr.features.classes.remove")), draw);
  ASSERT_GE(remove.x, 0);
  ui.Click(remove, draw);
  EXPECT_TRUE(coding.library.groups.empty());
  EXPECT_EQ(coding.library.codes.size(), 3u);
  EXPECT_EQ(coding.library.CountCodesInStratum(CodeGroup{}), 3);
}

// The panel's classes button opens the classes window; with an empty library
// it is disabled.
TEST(CodingPanel, TheClassesButtonOpensTheClassesWindow) {
  for (const bool empty : {false, true}) {
    ImGuiTestContext ui;
    ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);  // the panel as wide as on a desktop screen
    FeatureCoding coding;
    if (!empty) coding.library.codes = {ClassedCode("A1")};
    const CodingProject none;
    const std::string window = std::string(Translate("lmtr.features.panel.title")) + "###Features";
    auto draw = [&] { coding.DrawPanel(none, 0); };
    const ImVec2 at = ui.FindItem(window.c_str(), Translate("lmtr.features.classes.button"), draw);
    ASSERT_GE(at.x, 0);
    EXPECT_FALSE(coding.classesWindowOpen);
    ui.Click(at, draw);
    EXPECT_EQ(coding.classesWindowOpen, !empty);
  }
}

// The panel's tooltips wait for the short hover delay before they show.
TEST(CodingPanel, ATooltipShowsAfterTheShortHoverDelay) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1920, 1080);
  FeatureCoding coding;
  coding.library.codes = {ClassedCode("A1")};
  const CodingProject none;
  const std::string window = std::string(Translate("lmtr.features.panel.title")) + "###Features";
  auto draw = [&] { coding.DrawPanel(none, 0); };
  const ImVec2 at = ui.FindItem(window.c_str(), Translate("lmtr.features.panel.load"), draw);
  ASSERT_GE(at.x, 0);
  ui.HoverAfresh(at, draw);
  ui.Frame(draw);
  EXPECT_FALSE(ImGuiTestContext::TooltipShown()) << "at once";
  for (int i = 0; i < 10; ++i) ui.Frame(draw);
  EXPECT_TRUE(ImGuiTestContext::TooltipShown()) << "after 0.2 s";
}

}  // namespace
}  // namespace lumetra::features
