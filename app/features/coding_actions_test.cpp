// The coding of what is drawn, over this build's engine and a drawing view.
#include <gtest/gtest.h>

#include <algorithm>

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"

#include "app/features/feature_coding.h"
#include "app/features/point_dressing_binding.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {

using qv3d::cadviews::MainMonoWcsView;

AttributeDef Attribute(const std::string& name, const std::string& def) {
  AttributeDef a;
  a.name = name;
  a.defaultValue = def;
  return a;
}

FeatureCode Code(const std::string& name, const std::string& layer, GeometryKind g) {
  FeatureCode c;
  c.code = name;
  c.layer = layer;
  c.geometry = g;
  c.defined = true;
  return c;
}

// Opens the picker; its list's child window, null when it did not open.
template <class Draw>
ImGuiWindow* OpenPickerList(FeatureCoding& coding, ImGuiTestContext& ui, Draw&& draw) {
  coding.pickerRequest = true;
  ui.Frame(draw);
  ui.Frame(draw);
  if (!coding.pickerOpen) return nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).find("/##codes_") != std::string::npos) return w;
  return nullptr;
}

// The middle of the code column of a row of the picker's list.
ImVec2 PickerRowAt(const ImGuiWindow* list, int row) {
  const float height = ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().CellPadding.y;
  return ImVec2(list->ContentRegionRect.Min.x + 20, list->ContentRegionRect.Min.y + height * (row + 0.5f));
}

class CodingTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    std::string path;
    ASSERT_TRUE(SaveDrawing(folder_ / "drawing.vec", [&](CadDwg d) {
      api_.CadAddLayer(d, "road", 2, 0, 0);  // the ROAD code's layer, spelled otherwise
      api_.CadAddPoint(d, 1, 1, 1);
    }, &path));
    ASSERT_TRUE(OpenInView(view_, path, 100, 100));

    FeatureCode road = Code("ROAD", "ROAD", GeometryKind::Line);
    road.attributes = {Attribute("surface", "asphalt"), Attribute("width", "5")};
    FeatureCode building = Code("BUILDING", "BUILDING", GeometryKind::Area);
    building.style.layerColor = 5;
    building.rules.snaps = {"endpoint", "nearest"};
    FeatureCode spot = Code("SPOT", "SPOT", GeometryKind::Point);
    spot.alias = "sp";
    coding_.library.codes = {road, building, spot};
    coding_.runCommand = [this](int c) { commands_.push_back(c); };
    coding_.notify = [this](const std::string& m) { messages_.push_back(m); };
    project_ = {&view_, &store_};
  }
  void TearDown() override {
    view_.Close();
    EngineGlTest::TearDown();
  }
  CadDwg D() { return view_.Drawing(); }
  uint32_t Polyline(const std::vector<std::array<double, 3>>& vertices, bool closed = false) {
    api_.CadClearVertices();
    for (const auto& v : vertices) api_.CadAddVertex(v[0], v[1], v[2], 0);
    return api_.CadEntityGetID(api_.CadAddPolyline(D(), 0, closed ? 1 : 0));
  }

  TestFolder folder_;
  MainMonoWcsView view_;
  FeatureStore store_;
  FeatureCoding coding_;
  CodingProject project_;
  std::vector<int> commands_;
  std::vector<std::string> messages_;
};

TEST_F(CodingTest, WhatIsDrawnOnTheActiveCodesLayerIsCodedAndChecked) {
  if (NotReady()) return;
  // An unknown code changes nothing; no code is active yet.
  EXPECT_FALSE(coding_.ActivateCode(project_, "NOPE", true));
  ASSERT_EQ(messages_.size(), 1u);
  coding_.WatchNewEntities(project_);  // the first walk only looks
  EXPECT_TRUE(store_.entries().empty());
  const uint32_t before = Polyline({{0, 0, 1}, {5, 0, 1}});  // drawn while no code is active
  coding_.WatchNewEntities(project_);

  // The layer exists with other capitals: it becomes current, none is added.
  const size_t layers = view_.LayerNames().size();
  ASSERT_TRUE(coding_.ActivateCode(project_, "road", true));
  EXPECT_EQ(coding_.activeCode, "ROAD");
  EXPECT_EQ(view_.LayerNames().size(), layers);
  EXPECT_EQ(view_.CurrentLayerName(), "road");
  EXPECT_EQ(commands_, std::vector<int>{209});
  EXPECT_EQ(coding_.recentCodes, std::vector<std::string>{"ROAD"});
  const uint32_t line = Polyline({{0, 10, 1}, {5, 10, 1}, {9, 12, 1}});
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(before), nullptr) << "drawn before the code was active";
  ASSERT_NE(store_.Find(line), nullptr);
  EXPECT_EQ(store_.Find(line)->code, "ROAD");
  EXPECT_EQ(store_.Find(line)->values, (AttributeValues{{"surface", "asphalt"}, {"width", "5"}}));
  EXPECT_TRUE(coding_.brokenRules.empty());
  ASSERT_EQ(coding_.pendingAttributeGroups.size(), 1u);  // asked after drawing

  // Something drawn elsewhere keeps no code.
  view_.SetCurrentLayer("0");
  const uint32_t stray = Polyline({{0, 20, 1}, {5, 20, 1}});
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(stray), nullptr);

  // A missing layer is created with the code's colour and made current; an
  // open outline breaks the area code's "closed" rule, a closed one does not.
  ASSERT_TRUE(coding_.ActivateCode(project_, "BUILDING", false));
  EXPECT_EQ(view_.CurrentLayerName(), "BUILDING");
  EXPECT_EQ(commands_.size(), 1u) << "no command without startCommand";
  const uint32_t open = Polyline({{0, 30, 1}, {5, 30, 1}, {5, 35, 1}});
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(open)->code, "BUILDING");
  EXPECT_EQ(coding_.brokenRules, std::vector<std::string>{"closed"});
  const uint32_t closed = Polyline({{0, 40, 1}, {5, 40, 1}, {5, 45, 1}}, true);
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(closed)->code, "BUILDING");
  EXPECT_TRUE(coding_.brokenRules.empty());
  // The code had no attributes: nothing more was queued.
  EXPECT_EQ(coding_.pendingAttributeGroups.size(), 1u);

  // Deactivated, drawing goes on uncoded.
  coding_.DeactivateCode(project_);
  EXPECT_TRUE(coding_.activeCode.empty());
  const uint32_t later = Polyline({{0, 50, 1}, {5, 50, 1}});
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(later), nullptr);
}

TEST_F(CodingTest, ACodesSnapsReplaceTheOperatorsUntilACodeWithoutSnaps) {
  if (NotReady() || !view_.HasSnapApi()) GTEST_SKIP() << "no snap entries";
  view_.SetSnapMode(8);
  view_.SetSnapOn(false);
  ASSERT_TRUE(coding_.ActivateCode(project_, "BUILDING", false));
  EXPECT_EQ(view_.GetSnapMode(), 18u);  // endpoint 2 | nearest 16
  EXPECT_TRUE(view_.IsSnapOn());
  ASSERT_TRUE(coding_.ActivateCode(project_, "ROAD", false));
  EXPECT_EQ(view_.GetSnapMode(), 8u);
  EXPECT_FALSE(view_.IsSnapOn());
  EXPECT_FALSE(coding_.snapOverridden);
}

TEST_F(CodingTest, AssigningKeepsTheValuesTheCodeDefines) {
  if (NotReady()) return;
  EXPECT_FALSE(coding_.AssignCode(project_, {}, "ROAD"));
  EXPECT_TRUE(store_.entries().empty());
  const uint32_t a = Polyline({{0, 0, 1}, {5, 0, 1}});
  const uint32_t b = Polyline({{0, 5, 1}, {5, 5, 1}});
  store_.Set(a, FeatureEntry{"OLD", {{"width", "7"}, {"colour", "red"}}});
  ASSERT_TRUE(view_.SelectEntityById(a, true));
  ASSERT_TRUE(view_.SelectEntityById(b, false));
  const std::vector<uint32_t> selected = SelectedEntityIds(project_);
  ASSERT_EQ(selected, (std::vector<uint32_t>{a, b}));
  ASSERT_TRUE(coding_.AssignCode(project_, selected, "ROAD"));
  EXPECT_EQ(store_.Find(a)->values, (AttributeValues{{"surface", "asphalt"}, {"width", "7"}}));
  EXPECT_EQ(store_.Find(b)->values, (AttributeValues{{"surface", "asphalt"}, {"width", "5"}}));
  bool stored = false;
  EXPECT_EQ(coding_.CodeOfEntity(project_, a, &stored), coding_.library.FindCode("ROAD"));
  EXPECT_TRUE(stored);
  // The entities moved to the code's layer: an unstored one takes its code from there.
  store_.Erase(b);
  EXPECT_EQ(coding_.CodeOfEntity(project_, b, &stored), coding_.library.FindCode("ROAD"));
  EXPECT_FALSE(stored);
}

TEST_F(CodingTest, AGroupShowsMixedValuesEmptyAndKeepsThemWhenUntouched) {
  if (NotReady()) return;
  store_.Set(1, FeatureEntry{"ROAD", {{"surface", "x"}}});
  store_.Set(2, FeatureEntry{"ROAD", {{"surface", "x"}}});
  store_.Set(3, FeatureEntry{"ROAD", {{"surface", "y"}}});
  coding_.pendingAttributeGroups.push_back({1, 99, 2, 3});  // 99 has no record
  coding_.OpenNextAttributeGroup(store_);
  ASSERT_TRUE(coding_.attributeGroupOpen);
  EXPECT_EQ(coding_.groupEntityIds, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(coding_.groupValues, (AttributeValues{{"surface", ""}, {"width", "5"}}));
  EXPECT_EQ(coding_.groupMixedAttributes, std::set<std::string>{"surface"});
  ASSERT_TRUE(coding_.SetGroupAttribute("WIDTH", "6"));
  coding_.ApplyAttributeValues(store_);
  EXPECT_EQ(store_.Find(1)->values, (AttributeValues{{"surface", "x"}, {"width", "6"}}));
  EXPECT_EQ(store_.Find(3)->values, (AttributeValues{{"surface", "y"}, {"width", "6"}}));
  // A group whose code left the library is dropped with a message.
  store_.Set(4, FeatureEntry{"GONE", {}});
  coding_.attributeGroupOpen = false;
  coding_.pendingAttributeGroups.push_back({4});
  coding_.CommitAttributesNow(store_);
  EXPECT_FALSE(coding_.attributeGroupOpen);
  EXPECT_TRUE(coding_.pendingAttributeGroups.empty());
  EXPECT_EQ(messages_.size(), 1u);
}

// A default of "{z}" proposes the measured height: a spot height's Height is
// asked with the point's Z, a level line's with its one height, a sloping
// line's empty; the attribute's decimals apply (three when it sets none).
TEST_F(CodingTest, AHeightDefaultProposesTheMeasuredHeight) {
  if (NotReady()) return;
  FeatureCode& spot = coding_.library.codes.back();
  AttributeDef height = Attribute("height", "{z}");
  height.type = AttributeType::Real;
  AttributeDef label = Attribute("label", "Q {z} m");
  label.precision = 1;
  spot.attributes = {height, label};
  FeatureCode contour = Code("CONTOUR", "CONTOUR", GeometryKind::Line);
  contour.attributes = {height};
  coding_.library.codes.push_back(contour);
  coding_.WatchNewEntities(project_);
  ASSERT_TRUE(coding_.ActivateCode(project_, "SPOT", false));
  const uint32_t point = api_.CadEntityGetID(api_.CadAddPoint(D(), 3, 4, 221.6964));
  coding_.WatchNewEntities(project_);
  ASSERT_NE(store_.Find(point), nullptr);
  EXPECT_EQ(store_.Find(point)->values, (AttributeValues{{"height", "221.696"}, {"label", "Q 221.7 m"}}));
  coding_.OpenNextAttributeGroup(store_);
  ASSERT_TRUE(coding_.attributeGroupOpen);
  EXPECT_EQ(coding_.groupValues.front().second, "221.696") << "the value the window asks with";

  ASSERT_TRUE(coding_.ActivateCode(project_, "CONTOUR", false));
  const uint32_t level = Polyline({{0, 60, 105}, {5, 60, 105}, {9, 62, 105}});
  const uint32_t sloping = Polyline({{0, 70, 105}, {5, 70, 106}});
  coding_.WatchNewEntities(project_);
  EXPECT_EQ(store_.Find(level)->values, (AttributeValues{{"height", "105.000"}}));
  EXPECT_EQ(store_.Find(sloping)->values, (AttributeValues{{"height", ""}}));
}

TEST_F(CodingTest, CommandWordsOpenThePickerOrActivateACode) {
  if (NotReady()) return;
  EXPECT_TRUE(coding_.RunCommandWord(project_, "CODE"));
  EXPECT_TRUE(coding_.pickerRequest);
  EXPECT_TRUE(coding_.RunCommandWord(project_, "SP"));  // an alias
  EXPECT_EQ(coding_.activeCode, "SPOT");
  EXPECT_EQ(commands_, std::vector<int>{201});
  EXPECT_FALSE(coding_.RunCommandWord(project_, "LINE"));
}

// Shift+F2 over a selection of codes ROAD, BUILDING and ROAD, an entity that
// has its code only from its layer and one without a code: one group per
// code in name order, the layer-coded entity stored at once with the
// defaults, the uncoded one reported.
TEST_F(CodingTest, EditingTheSelectionQueuesOneGroupPerCodeInNameOrder) {
  if (NotReady()) return;
  const uint32_t first = Polyline({{0, 0, 0}, {1, 0, 0}});
  const uint32_t house = Polyline({{0, 1, 0}, {1, 1, 0}, {1, 2, 0}}, true);
  const uint32_t second = Polyline({{0, 2, 0}, {1, 2, 0}});
  const uint32_t uncoded = Polyline({{0, 3, 0}, {1, 3, 0}});
  api_.CadSetCurLayer(D(), api_.CadGetLayerByName(D(), "road"));
  const uint32_t byLayer = Polyline({{0, 4, 0}, {1, 4, 0}});
  store_.Set(first, FeatureEntry{"ROAD", {{"surface", "gravel"}, {"width", "3"}}});
  store_.Set(house, FeatureEntry{"BUILDING", {}});
  store_.Set(second, FeatureEntry{"ROAD", {{"surface", "gravel"}, {"width", "4"}}});

  coding_.EditSelection(project_);
  EXPECT_EQ(messages_, std::vector<std::string>{Translate("lmtr.features.msg.select_first")});
  EXPECT_TRUE(coding_.pendingAttributeGroups.empty());

  messages_.clear();
  for (uint32_t id : {first, house, second, uncoded, byLayer})
    api_.CadSelectEntity(D(), api_.CadGetEntityByID(D(), id), 1);
  coding_.EditSelection(project_);
  ASSERT_EQ(coding_.pendingAttributeGroups.size(), 2u);
  EXPECT_EQ(coding_.pendingAttributeGroups[0], std::vector<uint32_t>{house});
  EXPECT_EQ(coding_.pendingAttributeGroups[1], (std::vector<uint32_t>{first, second, byLayer}));
  EXPECT_EQ(messages_, std::vector<std::string>{TranslateFormat("lmtr.features.msg.uncoded", 1)});
  ASSERT_NE(store_.Find(byLayer), nullptr);
  EXPECT_EQ(store_.Find(byLayer)->code, "ROAD");
  EXPECT_EQ(store_.Find(byLayer)->values, (AttributeValues{{"surface", "asphalt"}, {"width", "5"}}));
  EXPECT_EQ(store_.Find(uncoded), nullptr);
}

// The code keys, each case a key pressed in a frame of its own: the first
// code of the library with that key wins, a reserved combination never acts,
// an empty binding hides the library's own key, and nothing acts while the
// attributes or the key window is open.
TEST_F(CodingTest, CodeKeysActivateTheFirstCodeOfTheirKey) {
  if (NotReady()) return;
  coding_.library.codes[0].key = "Ctrl+Z";  // ROAD
  coding_.library.codes[1].key = "Alt+Z";   // BUILDING
  coding_.library.codes[2].key = "alt+z";   // SPOT, the same key later in the library
  struct Case {
    const char* what;
    int key;
    bool ctrl, alt, shift;
    const char* binding;  // SPOT's binding of the operator, nullptr: none
    bool windowOpen;
    const char* active;
  };
  const Case cases[] = {
      {"reserved ctrl+z", GLFW_KEY_Z, true, false, false, nullptr, false, ""},
      {"alt+z, first code wins", GLFW_KEY_Z, false, true, false, nullptr, false, "BUILDING"},
      {"modifiers must match exactly", GLFW_KEY_Z, false, true, true, nullptr, false, ""},
      {"operator's key", GLFW_KEY_F9, false, false, false, "F9", false, "SPOT"},
      {"operator's shift+key", GLFW_KEY_F9, false, false, true, "Shift+F9", false, "SPOT"},
      {"reserved f7", GLFW_KEY_F7, false, false, false, "F7", false, ""},
      {"key window open", GLFW_KEY_F9, false, false, false, "F9", true, ""},
  };
  ImGuiTestContext ui;
  auto press = [&](int key, bool ctrl, bool alt, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyAlt = alt;
    io.KeyShift = shift;
    ui.PressKey(key, [&] { coding_.HandleCodeKeys(project_); });
    io.KeyCtrl = io.KeyAlt = io.KeyShift = false;
  };
  for (const Case& c : cases) {
    coding_.activeCode.clear();
    coding_.keyBindings.clear();
    if (c.binding) coding_.SetCodeKey("SPOT", c.binding);
    coding_.keyWindowOpen = c.windowOpen;
    press(c.key, c.ctrl, c.alt, c.shift);
    EXPECT_EQ(coding_.activeCode, c.active) << c.what;
  }
  // SPOT's library key hidden by an empty binding: Alt+Z is BUILDING's only.
  coding_.keyWindowOpen = false;
  coding_.library.codes[1].key.clear();
  coding_.keyBindings = {{"SPOT", ""}};
  coding_.activeCode.clear();
  press(GLFW_KEY_Z, false, true, false);
  EXPECT_EQ(coding_.activeCode, "");
}

// The attributes window driven by the keyboard: a real number typed with a
// comma is stored with a point; a required attribute whose values differ
// between the entities stays empty and untouched without blocking Enter.
TEST_F(CodingTest, TheAttributesWindowConfirmsWithEnter) {
  if (NotReady()) return;
  AttributeDef height = Attribute("height", "");
  height.type = AttributeType::Real;
  AttributeDef surface = Attribute("surface", "");
  surface.required = true;
  coding_.library.codes[0].attributes = {height, surface};  // ROAD
  store_.Set(1, FeatureEntry{"ROAD", {{"height", "1"}, {"surface", "x"}}});
  store_.Set(2, FeatureEntry{"ROAD", {{"height", "1"}, {"surface", "y"}}});
  coding_.pendingAttributeGroups.push_back({1, 2});
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  auto draw = [&] { coding_.DrawAttributesWindow(project_); };
  auto press = [&](int key) { ui.PressKey(key, draw); };
  ui.Frame(draw);
  ui.Frame(draw);
  ASSERT_TRUE(coding_.attributeGroupOpen);
  EXPECT_EQ(coding_.groupMixedAttributes, std::set<std::string>{"surface"});
  press(GLFW_KEY_BACKSPACE);  // the height field has the focus
  io.AddInputCharactersUTF8("3,5");
  ui.Frame(draw);
  ASSERT_EQ(coding_.groupValues[0].second, "3.5");
  press(GLFW_KEY_ENTER);
  EXPECT_FALSE(coding_.attributeGroupOpen);
  EXPECT_EQ(store_.Find(1)->values, (AttributeValues{{"height", "3.5"}, {"surface", "x"}}));
  EXPECT_EQ(store_.Find(2)->values, (AttributeValues{{"height", "3.5"}, {"surface", "y"}}));
}

// The picker driven by the keyboard alone: the arrows step through the
// classes (wrapping both ways) and the rows, Enter on an empty list keeps
// the picker open, Enter on a row activates its code and closes the picker.
TEST_F(CodingTest, ThePickerIsDrivenByTheKeyboard) {
  if (NotReady()) return;
  for (const char* name : {"ROADS", "BUILDINGS"}) {
    CodeGroup g;
    g.code = name;
    coding_.library.groups.push_back(g);
  }
  coding_.library.codes[0].strato = "ROADS";      // ROAD
  coding_.library.codes[1].strato = "BUILDINGS";  // BUILDING; SPOT has no class
  coding_.recentCodes = {"SPOT"};
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  const int keys[][2] = {{ImGuiKey_LeftArrow, GLFW_KEY_LEFT},   {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
                         {ImGuiKey_UpArrow, GLFW_KEY_UP},       {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
                         {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},   {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
                         {ImGuiKey_Enter, GLFW_KEY_ENTER},      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
                         {ImGuiKey_Escape, GLFW_KEY_ESCAPE}};
  for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
  auto draw = [&] { coding_.DrawWindows(project_); };
  auto press = [&](int key) { ui.PressKey(key, draw); };
  coding_.pickerRequest = true;
  ui.Frame(draw);
  ui.Frame(draw);
  ASSERT_TRUE(coding_.pickerOpen);
  EXPECT_EQ(coding_.classFilter, "");

  // All, ROADS, BUILDINGS, then the codes without a class.
  press(GLFW_KEY_LEFT);
  EXPECT_EQ(coding_.classFilter, "-") << "left on all classes goes to the last entry";
  press(GLFW_KEY_RIGHT);
  EXPECT_EQ(coding_.classFilter, "") << "right on the last entry goes to all classes";
  press(GLFW_KEY_RIGHT);
  press(GLFW_KEY_RIGHT);
  EXPECT_EQ(coding_.classFilter, "BUILDINGS");
  press(GLFW_KEY_LEFT);
  EXPECT_EQ(coding_.classFilter, "ROADS");
  press(GLFW_KEY_LEFT);
  EXPECT_EQ(coding_.classFilter, "");

  // All classes: SPOT (recent) first, then ROAD and BUILDING; the row stays in the list.
  press(GLFW_KEY_PAGE_DOWN);
  EXPECT_EQ(coding_.pickerRow, 2);
  press(GLFW_KEY_UP);
  EXPECT_EQ(coding_.pickerRow, 1);
  press(GLFW_KEY_PAGE_UP);
  EXPECT_EQ(coding_.pickerRow, 0);

  // A search that finds nothing: Enter does nothing and the picker stays;
  // Escape closes it without a code.
  io.AddInputCharactersUTF8("QQQ");
  ui.Frame(draw);
  ASSERT_EQ(coding_.pickerSearch, "QQQ");
  press(GLFW_KEY_ENTER);
  EXPECT_TRUE(coding_.pickerOpen);
  press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(coding_.pickerOpen);
  EXPECT_TRUE(coding_.activeCode.empty());
  EXPECT_TRUE(commands_.empty());

  // Opened again the search is empty and the class filter kept; the
  // keypad's Enter activates the code found.
  coding_.classFilter = "ROADS";
  coding_.pickerRequest = true;
  ui.Frame(draw);
  ui.Frame(draw);
  ASSERT_TRUE(coding_.pickerOpen);
  EXPECT_TRUE(coding_.pickerSearch.empty());
  EXPECT_EQ(coding_.classFilter, "ROADS");
  coding_.classFilter.clear();
  io.AddInputCharactersUTF8("ROAD");
  ui.Frame(draw);
  ASSERT_EQ(coding_.pickerSearch, "ROAD");
  press(GLFW_KEY_KP_ENTER);
  EXPECT_EQ(coding_.activeCode, "ROAD");
  EXPECT_FALSE(coding_.pickerOpen);
  EXPECT_EQ(commands_, std::vector<int>{209});
}

// A single click only selects a row; the second press of a double click
// activates its code and closes the picker in that same frame. "New class..."
// in a row's context menu moves the code into a new class and hands the screen
// to the classes window, where the class gets its name.
TEST_F(CodingTest, ThePickerIsDrivenByTheMouse) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  auto draw = [&] { coding_.DrawWindows(project_); };
  ImGuiWindow* list = OpenPickerList(coding_, ui, draw);
  ASSERT_NE(list, nullptr);
  // The rows are the library in its order: ROAD, BUILDING, SPOT.
  ui.Click(PickerRowAt(list, 1), draw);
  EXPECT_EQ(coding_.pickerRow, 1);
  EXPECT_TRUE(coding_.pickerOpen);
  EXPECT_TRUE(coding_.activeCode.empty());
  io.MouseDown[0] = true;
  ui.Frame(draw);
  EXPECT_EQ(coding_.activeCode, "BUILDING");
  EXPECT_FALSE(coding_.pickerOpen);
  EXPECT_FALSE(commands_.empty());
  io.MouseDown[0] = false;
  ui.Frame(draw);

  list = OpenPickerList(coding_, ui, draw);
  ASSERT_NE(list, nullptr);
  io.MousePos = PickerRowAt(list, 0);  // BUILDING, now a recent code, leads the list
  ui.Frame(draw);
  io.MouseDown[1] = true;
  ui.Frame(draw);
  io.MouseDown[1] = false;
  ui.Frame(draw);
  auto topPopup = [] {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
  };
  ImGuiWindow* menu = topPopup();
  ASSERT_NE(menu, nullptr);
  // The rows of a menu: "Assign a key", "Move to the class", ...; the class
  // submenu ends with "New class...".
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 move(menu->Pos.x + 20, menu->Pos.y + style.WindowPadding.y + line + style.ItemSpacing.y + line * 0.5f);
  ui.Click(move, draw);
  ImGuiWindow* classes = topPopup();
  ASSERT_NE(classes, menu);
  const ImVec2 add(classes->Pos.x + 20, classes->Pos.y + classes->Size.y - style.WindowPadding.y - line * 0.5f);
  const size_t before = coding_.library.groups.size();
  ui.Click(add, draw);
  ASSERT_EQ(coding_.library.groups.size(), before + 1);
  const CodeGroup& made = coding_.library.groups.back();
  EXPECT_EQ(LookupName(made.names, ActiveLanguage(), ""), Translate("lmtr.features.classes.new_name"));
  EXPECT_EQ(coding_.library.FindCode("BUILDING")->strato, made.code);
  EXPECT_TRUE(coding_.libraryModified);
  EXPECT_TRUE(coding_.classesWindowOpen);
  EXPECT_FALSE(coding_.pickerOpen);
  ui.Frame(draw);
  ImGuiWindow* window = ImGui::FindWindowByName(
      (std::string(Translate("lmtr.features.classes.title")) + "###FeatureClasses").c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST_F(CodingTest, ADressedCodesPointsTakeItsStyleAndLabelUntilItEnds) {
  if (NotReady()) return;
  FeatureCode dressed = Code("TREE", "TREES", GeometryKind::Point);
  PointDressing d;
  d.size = 1.5;
  d.text = "{code} {z}";
  d.decimals = 1;
  dressed.dressing = d;
  coding_.library.codes.push_back(dressed);
  const uint32_t before = CurrentPointStyleId(api_, D());
  coding_.WatchNewEntities(project_);
  ASSERT_TRUE(coding_.ActivateCode(project_, "TREE", false));
  ASSERT_TRUE(coding_.appliedDressing.saved);
  const uint32_t style = CurrentPointStyleId(api_, D());
  EXPECT_NE(style, 0u);
  EXPECT_NE(style, before);
  EXPECT_EQ(coding_.appliedDressing.styleId, style);
  EXPECT_EQ(coding_.appliedDressing.previousStyleId, before);
  // The symbol block and style made by the dressing are not coded.
  coding_.WatchNewEntities(project_);
  EXPECT_TRUE(store_.entries().empty());
  CadEnt point = api_.CadAddPoint(D(), 3, 4, 12.34);
  coding_.WatchNewEntities(project_);
  ASSERT_NE(store_.Find(api_.CadEntityGetID(point)), nullptr);
  using GetStyle = int (*)(void*);
  using GetText = int (*)(void*, char*, int);
  const auto pointStyle = reinterpret_cast<GetStyle>(dlsym(api_.module, "CadPointGetStyleID"));
  const auto pointText = reinterpret_cast<GetText>(dlsym(api_.module, "CadPointGetTextSized"));
  ASSERT_TRUE(pointStyle && pointText);
  EXPECT_EQ(static_cast<uint32_t>(pointStyle(point)), style);
  char text[64] = {};
  pointText(point, text, sizeof text);
  EXPECT_STREQ(text, "TREE 12.3");
  // Ending the code puts the drawing's own style back.
  coding_.DeactivateCode(project_);
  EXPECT_EQ(CurrentPointStyleId(api_, D()), before);
  EXPECT_FALSE(coding_.appliedDressing.saved);
}

// A linetype the drawing lacks is reported; an engine without the linetype
// entries skips the step and says nothing.
TEST_F(CodingTest, AMissingLinetypeIsReportedOnlyWhereTheEngineHasLinetypes) {
  if (NotReady()) return;
  FeatureCode dashed = Code("FENCE", "FENCES", GeometryKind::Line);
  dashed.style.linetype = "NO_SUCH_DASHES";
  coding_.library.codes.push_back(dashed);
  ASSERT_TRUE(api_.CadGetLinetypeByName && api_.CadSetCurLinetype);
  const std::string missing =
      TranslateFormat("lmtr.features.msg.linetype_missing", "NO_SUCH_DASHES", "FENCE");
  ASSERT_TRUE(coding_.ActivateCode(project_, "FENCE", false));
  EXPECT_EQ(std::count(messages_.begin(), messages_.end(), missing), 1);
  messages_.clear();
  const_cast<DrafcoreApi*>(view_.Api())->CadGetLinetypeByName = nullptr;
  ASSERT_TRUE(coding_.ActivateCode(project_, "FENCE", false));
  EXPECT_EQ(std::count(messages_.begin(), messages_.end(), missing), 0);
}

// Dressings in a row remember the style current before the first of them; a
// code with a named style puts that one back before its own style is made
// current, and a style the drawing lacks is reported.
TEST_F(CodingTest, TheStyleBeforeTheFirstDressingComesBackBeforeANamedStyle) {
  if (NotReady()) return;
  FeatureCode tree = Code("TREE", "TREES", GeometryKind::Point), rock = Code("ROCK", "ROCKS", GeometryKind::Point);
  tree.dressing = PointDressing{};
  rock.dressing = PointDressing{};
  rock.dressing->size = 2;
  FeatureCode named = Code("MARK", "MARKS", GeometryKind::Point), unknown = named;
  named.style.pointStyle = "COD_TREE";  // the style the dressing of TREE makes
  unknown.code = "LOST";
  unknown.style.pointStyle = "NO_SUCH_STYLE";
  coding_.library.codes.insert(coding_.library.codes.end(), {tree, rock, named, unknown});
  const uint32_t before = CurrentPointStyleId(api_, D());

  ASSERT_TRUE(coding_.ActivateCode(project_, "TREE", false));
  const uint32_t treeStyle = CurrentPointStyleId(api_, D());
  ASSERT_TRUE(coding_.ActivateCode(project_, "ROCK", false));
  EXPECT_NE(CurrentPointStyleId(api_, D()), treeStyle);
  EXPECT_EQ(coding_.appliedDressing.previousStyleId, before);
  coding_.DeactivateCode(project_);
  EXPECT_EQ(CurrentPointStyleId(api_, D()), before);

  ASSERT_TRUE(coding_.ActivateCode(project_, "ROCK", false));
  ASSERT_TRUE(coding_.ActivateCode(project_, "MARK", false));
  EXPECT_EQ(CurrentPointStyleId(api_, D()), treeStyle);
  EXPECT_FALSE(coding_.appliedDressing.saved);
  const std::string missing = TranslateFormat("lmtr.features.msg.pointstyle_missing", "NO_SUCH_STYLE");
  EXPECT_EQ(std::count(messages_.begin(), messages_.end(), missing), 0);
  ASSERT_TRUE(coding_.ActivateCode(project_, "LOST", false));
  EXPECT_EQ(std::count(messages_.begin(), messages_.end(), missing), 1);
  EXPECT_EQ(CurrentPointStyleId(api_, D()), treeStyle);
}

// Assigning a code whose layer is missing creates the layer and leaves the
// current layer as it was; the recent list keeps one entry per code.
TEST_F(CodingTest, AssigningCreatesTheLayerWithoutChangingTheCurrentOne) {
  if (NotReady()) return;
  ASSERT_TRUE(view_.SetCurrentLayer("0"));
  const uint32_t line = Polyline({{0, 0, 1}, {5, 0, 1}});
  ASSERT_TRUE(view_.SelectEntityById(line, true));
  ASSERT_TRUE(coding_.AssignCode(project_, SelectedEntityIds(project_), "building"));
  const std::vector<std::string> layers = view_.LayerNames();
  EXPECT_NE(std::find(layers.begin(), layers.end(), "BUILDING"), layers.end());
  EXPECT_EQ(view_.CurrentLayerName(), "0");
  EXPECT_EQ(cadhost::EngineEntityLayerName(api_, D(), api_.CadGetEntityByID(D(), line)), "BUILDING");
  EXPECT_EQ(store_.Find(line)->code, "BUILDING");
  coding_.AddRecentCode("road");
  coding_.AddRecentCode("Building");
  EXPECT_EQ(coding_.recentCodes, (std::vector<std::string>{"Building", "road"}));
}

// An engine without a regeneration entry still dresses the point; nothing
// calls through the missing entry.
TEST_F(CodingTest, ADressedPointIsDressedWhenTheEngineCannotRegenerate) {
  if (NotReady()) return;
  FeatureCode dressed = Code("TREE", "TREES", GeometryKind::Point);
  dressed.dressing = PointDressing{};
  coding_.library.codes.push_back(dressed);
  coding_.WatchNewEntities(project_);
  ASSERT_TRUE(coding_.ActivateCode(project_, "TREE", false));
  coding_.WatchNewEntities(project_);
  const_cast<DrafcoreApi*>(view_.Api())->CadRegen = nullptr;
  CadEnt point = api_.CadAddPoint(D(), 3, 4, 5);
  coding_.WatchNewEntities(project_);
  ASSERT_NE(store_.Find(api_.CadEntityGetID(point)), nullptr);
  using GetStyle = int (*)(void*);
  const auto pointStyle = reinterpret_cast<GetStyle>(dlsym(api_.module, "CadPointGetStyleID"));
  ASSERT_TRUE(pointStyle);
  EXPECT_EQ(static_cast<uint32_t>(pointStyle(point)), coding_.appliedDressing.styleId);
}

TEST(ClassFilter, KeepsTheCodesOfOneClassOrThoseWithout) {
  CodeLibrary library;
  library.groups = {{"01", "", {{"en", "Roads"}}, {}, false}, {"0101", "01", {}, {}, false}, {"ZZ", "", {}, {}, false}};
  FeatureCode road = Code("ROAD", "ROAD", GeometryKind::Line), sub = road, placeholder = road, none = road;
  road.strato = "01";
  sub.strato = "0101";  // a class with a parent counts as none
  placeholder.strato = "ZZ";
  EXPECT_FALSE(ClassFilterRejects(library, "01", road));
  EXPECT_TRUE(ClassFilterRejects(library, "", road));
  for (const FeatureCode* c : {&sub, &placeholder, &none}) {
    EXPECT_TRUE(ClassFilterRejects(library, "01", *c));
    EXPECT_FALSE(ClassFilterRejects(library, "", *c));
  }
  EXPECT_EQ(ClassFilterLabel(library, "01"), "Roads");
  EXPECT_EQ(ClassFilterLabel(library, "99"), "99");
  EXPECT_EQ(ClassFilterLabel(library, "-"), "Without a class");
}

TEST(FeatureCodingActions, EveryFailedAttributeCheckHasItsMessage) {
  struct Case {
    AttributeType type;
    bool required;
    std::string value;
    const char* message;
  };
  const Case cases[] = {
      {AttributeType::Text, true, "", "Required."},
      {AttributeType::Integer, false, "4.5", "A whole number."},
      {AttributeType::Real, false, "3,5", "A number (decimal point)."},
      {AttributeType::Boolean, false, "yes", "Yes or no."},
      {AttributeType::Date, false, "2023-02-29", "A date YYYY-MM-DD."},
      {AttributeType::Enum, false, "C", "Not one of the values of the list."},
      {AttributeType::Integer, false, "11", "Outside the allowed range."},
      {AttributeType::Text, false, "abcd", "Too long."},
  };
  for (const Case& c : cases) {
    AttributeDef def;
    def.type = c.type;
    def.required = c.required;
    def.hasMax = true;
    def.max = 10;
    def.width = 3;
    def.values = {{"A", {}}, {"B", {}}};
    const std::string failed = CheckAttributeValue(def, c.value);
    ASSERT_FALSE(failed.empty()) << c.value;
    EXPECT_EQ(AttributeCheckMessage(failed), c.message) << failed;
  }
}

TEST(CodeKeys, ReservedCombinationsAndWindowSystemKeys) {
  struct Case {
    const char* text;
    bool reserved;
    int glfwKey;
  } cases[] = {
      {"Ctrl+Z", true, GLFW_KEY_Z},   {"Alt+Z", false, GLFW_KEY_Z},    {"Ctrl+Shift+Z", true, GLFW_KEY_Z},
      {"Ctrl+Alt+S", false, GLFW_KEY_S}, {"F2", true, GLFW_KEY_F2},    {"Shift+F7", true, GLFW_KEY_F7},
      {"Ctrl+F2", false, GLFW_KEY_F2}, {"F12", false, GLFW_KEY_F12},   {"Alt+7", false, GLFW_KEY_7},
  };
  for (const Case& c : cases) {
    KeyShortcut k;
    ASSERT_TRUE(ParseKeyShortcut(c.text, k)) << c.text;
    EXPECT_EQ(ReservedShortcut(k), c.reserved) << c.text;
    EXPECT_EQ(GlfwKeyOfShortcut(k), c.glfwKey) << c.text;
  }
}

// The export source: stored records as they are, and the code of its layer for
// every entity without one (layers matched without regard to case).
TEST_F(CodingTest, ExportSourceAddsTheCodesOfCodedLayers) {
  if (NotReady()) return;
  api_.CadSetCurLayer(D(), api_.CadGetLayerByName(D(), "road"));
  const uint32_t onRoad = Polyline({{0, 0, 0}, {1, 0, 0}});
  const uint32_t stored = Polyline({{0, 1, 0}, {1, 1, 0}});
  FeatureEntry entry;
  entry.code = "BUILDING";
  store_.Set(stored, entry);
  const auto source = coding_.MakeExportAttributeSource(project_);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->recordCount(), 1u);  // the layer-coded entity is not counted
  FeatureEntry out;
  ASSERT_TRUE(source->EntityAttributes(onRoad, out));
  EXPECT_EQ(out.code, "ROAD");
  ASSERT_TRUE(source->EntityAttributes(stored, out));
  EXPECT_EQ(out.code, "BUILDING");

  // Without a drawing: the stored records alone.
  const auto closed = coding_.MakeExportAttributeSource(CodingProject{nullptr, &store_});
  EXPECT_FALSE(closed->EntityAttributes(onRoad, out));
  EXPECT_TRUE(closed->EntityAttributes(stored, out));
}

}  // namespace
}  // namespace lumetra::features
