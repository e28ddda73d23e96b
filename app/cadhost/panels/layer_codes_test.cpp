#include "app/cadhost/panels/layer_codes.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/layer_manager.h"
#include "app/cadhost/panels/windowless_drawing_test.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace {

class FakeCatalogue : public LayerCodeCatalogue {
 public:
  bool loaded = true;
  std::vector<LayerCode> codes;
  std::vector<LayerCodeGroup> strata{{"ZZ", "", {}}, {"01", "", {{"en", "Roads"}}}};
  std::vector<LayerCodeGroup> themes{{"ZZZZ", "ZZ", {}}, {"0101", "01", {{"en", "Streets"}}}};
  std::vector<std::string> added;
  std::map<std::string, std::string> addedNames;
  std::string addedLayer, addedGroups, addedRole;
  std::string addError;
  std::string dressing;

  bool Loaded() const override { return loaded; }
  const std::vector<LayerCode>& Codes() const override { return codes; }
  const std::vector<LayerCodeGroup>& Strata() const override { return strata; }
  const std::vector<LayerCodeGroup>& Themes() const override { return themes; }
  const LayerCode* FindCodeByLayer(const std::string& layer) const override {
    for (const LayerCode& c : codes) {
      if (!layer.empty() && c.layer == layer) return &c;
    }
    return nullptr;
  }
  bool AddOwnCode(const std::string& code, const std::map<std::string, std::string>& names, const std::string& layer,
                  const std::string& stratum, const std::string& theme, std::string& error,
                  const std::string& role) override {
    if (!addError.empty()) {
      error = addError;
      return false;
    }
    added.push_back(code);
    addedNames = names;
    addedLayer = layer;
    addedGroups = stratum + "/" + theme;
    addedRole = role;
    return true;
  }
  void RequestDressingEdit(const LayerCode& code) override { dressing = code.code; }
  std::string DressingMenuLabel(const std::string& language) const override { return "Dressing [" + language + "]"; }
};

LayerCode Code(const std::string& code, const std::string& name, const std::string& layer) {
  LayerCode c;
  c.code = code;
  c.theme = "0101";
  c.names = {{"en", name}};
  c.layer = layer;
  return c;
}

std::vector<std::string> LayerNames(const CadDrawingRef& ref) {
  std::vector<std::string> names;
  for (const CadLayerRow& row : CollectCadLayerRows(ref)) names.push_back(row.name);
  return names;
}

using LayerCodesTest = WindowlessDrawingTest;

TEST_F(LayerCodesTest, APickedCodeFindsItsLayerIgnoringCaseOrCreatesItAndMakesItCurrent) {
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  int regens = 0;
  ref.regenerate = [&] { ++regens; };
  void* roads = AddCadLayer(ref, "Roads");
  ASSERT_NE(roads, nullptr);
  std::vector<CadLayerRow> rows = CollectCadLayerRows(ref);
  CadLayer selected = nullptr;
  bool dirty = false;
  FakeCatalogue catalogue;
  LayerCodesHost host{&catalogue, &ref, &rows, &selected, &dirty};
  const size_t before = LayerNames(ref).size();

  // The layer exists under other letter case: it is reused, not doubled.
  ASSERT_TRUE(CreateLayerForCode(host, Code("0101001", "Road edge", "ROADS")));
  EXPECT_EQ(selected, roads);
  EXPECT_EQ(api_.CadGetCurLayer(drawing_), roads);
  EXPECT_EQ(LayerNames(ref).size(), before);
  EXPECT_TRUE(dirty);

  // A code without a layer gets a layer named after the code.
  ASSERT_TRUE(CreateLayerForCode(host, Code("0101002", "Kerb", "")));
  const std::vector<std::string> names = LayerNames(ref);
  EXPECT_NE(std::find(names.begin(), names.end(), "0101002"), names.end());
  EXPECT_EQ(api_.CadGetCurLayer(drawing_), selected);
  EXPECT_GE(regens, 2);

  // Without an open drawing nothing is made.
  CadDrawingRef closed;
  LayerCodesHost none{&catalogue, &closed, nullptr, &selected, &dirty};
  EXPECT_FALSE(CreateLayerForCode(none, Code("X", "x", "")));
}

TEST(LayerCodes, SearchLooksInTheCodeAndItsNameTogether) {
  const LayerCode code = Code("0101001", "Road edge", "");
  const struct {
    const char* search;
    bool found;
  } cases[] = {{"0101", true}, {"road", true}, {"001 road", true}, {"1 r", true}, {"edge", true}, {"kerb", false}};
  for (const auto& c : cases) EXPECT_EQ(CodeMatchesSearch(code, "en", c.search), c.found) << c.search;
  // Accented capitals are lower-cased too: "\xC3\xA9tages" finds "\xC3\x89tages".
  const LayerCode floors = Code("0203", "\xC3\x89tages", "");
  EXPECT_TRUE(CodeMatchesSearch(floors, "en", "\xC3\xA9tages"));
  EXPECT_FALSE(CodeMatchesSearch(floors, "en", "etages"));
  // Names fall back to Italian, then the first name, then the code.
  LayerCode italian = Code("A", "", "");
  italian.names = {{"it", "Strada"}, {"de", "Strasse"}};
  EXPECT_EQ(italian.Name("en"), "Strada");
  italian.names = {{"de", "Strasse"}};
  EXPECT_EQ(italian.Name("en"), "Strasse");
  italian.names.clear();
  EXPECT_EQ(italian.Name("en"), "A");
}

TEST(LayerCodes, ALayerWithoutACodeOffersDescribeAlsoWithoutALoadedCatalogue) {
  ImGuiTestContext ui;
  CadLayerRow row;
  row.name = "roads";
  for (const bool loaded : {true, false}) {
    FakeCatalogue catalogue;
    catalogue.loaded = loaded;
    LayerCodesHost host{&catalogue, nullptr, nullptr, nullptr, nullptr};
    bool describe = false;
    ui.Frame([&] {
      ImGui::Begin("cell");
      DrawLayerDescriptionCell(host, row);
      describe = ImGui::GetItemID() == ImGui::GetID(Translate("panel.layers.describe"));
      ImGui::End();
    });
    EXPECT_TRUE(describe) << (loaded ? "loaded" : "not loaded");
    const std::vector<const CadLayerRow*> listed{&row};
    EXPECT_GT(LayerDescriptionWidth(host, listed), 0) << (loaded ? "loaded" : "not loaded");
  }
}

TEST(LayerCodes, ACodeLineOffersPointDressingUnderTheCataloguesLabel) {
  ImGuiTestContext ui;
  FakeCatalogue catalogue;
  const LayerCode code = Code("0101001", "Road edge", "roads");
  LayerCodesHost host{&catalogue, nullptr, nullptr, nullptr, nullptr};
  ImGuiID nameId = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("codes");
    ImGui::PushID(code.code.c_str());
    nameId = ImGui::GetID("Road edge");
    ImGui::PopID();
    DrawCodeRow(host, code, "de");
    ImGui::End();
  };
  ui.Frame(draw);
  const ImVec2 name = ui.FindItemById("codes", nameId, draw);
  ASSERT_GE(name.x, 0);
  // A right click on the name opens the code's menu.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = name;
  io.MouseDown[1] = true;
  ui.Frame(draw);
  io.MouseDown[1] = false;
  ui.Frame(draw);
  ImGuiWindow* menu = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) menu = w;
  }
  ASSERT_NE(menu, nullptr);
  // Its one entry carries the catalogue's label in the row's language.
  const ImVec2 entry = ui.HoverScan(menu, menu->GetID("Dressing [de]"), draw);
  ASSERT_GE(entry.x, 0);
  ui.Click(entry, draw);
  EXPECT_EQ(catalogue.dressing, "0101001");
}

// The hover text carries the whole BIM description, however many property lines
// the mapping has; a code without a mapping shows its code and class alone.
TEST(LayerCodes, TheTooltipCarriesTheWholeBimDescription) {
  LayerCode wall = Code("0201001", "Wall", "walls");
  wall.classCode = "EDI";
  EXPECT_EQ(CodeTooltipText(wall), "0201001  |  EDI");
  wall.bimText = "IfcWall / WallSurface";
  for (int i = 0; i < 40; ++i) wall.bimText += "\nattribute_" + std::to_string(i) + " -> Pset_WallCommon.Property";
  const std::string shown = CodeTooltipText(wall);
  std::string becomes = Translate("panel.codes.bim_becomes");
  becomes.replace(becomes.find("%s"), 2, wall.bimText);
  EXPECT_EQ(shown, "0201001  |  EDI\n" + becomes);
  wall.ownCode = true;
  EXPECT_EQ(CodeTooltipText(wall).rfind("0201001  |  " + std::string(Translate("panel.codes.studio_code")), 0), 0u);
}

TEST(LayerCodes, BimRoleLabelsByIndex) {
  const std::vector<std::string>& roles = LayerCodeCatalogue::BimRoles();
  ASSERT_EQ(roles.size(), 7u);
  EXPECT_EQ(roles.front(), "building");
  EXPECT_EQ(roles.back(), "chimney");
  EXPECT_EQ(BimRoleLabel(roles, 0), BimRoleLabel(roles, 99));  // "Not in BIM"
  EXPECT_NE(BimRoleLabel(roles, 1), BimRoleLabel(roles, 0));
}

TEST_F(LayerCodesTest, TheLayerManagerOffersTheCodeDialogOnlyWithALoadedCatalogue) {
  ImGuiTestContext ui;
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  ASSERT_NE(AddCadLayer(ref, "roads"), nullptr);
  FakeCatalogue catalogue;
  catalogue.codes = {Code("0101001", "Road edge", "roads")};
  CadUiState layouts;
  bool open = true;
  for (int frame = 0; frame < 3; ++frame) {
    ui.Frame([&] { DrawCadLayerManager(&open, &ref, &layouts, {}, {}, &catalogue); });
  }
  OpenNewLayerFromCode();
  for (int frame = 0; frame < 3; ++frame) {
    ui.Frame([&] { DrawCadLayerManager(&open, &ref, &layouts, {}, {}, &catalogue); });
  }
  ImGuiWindow* dialog = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string(w->Name).find("###NewLayerFromCode") != std::string::npos) dialog = w;
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->WasActive);

  // A catalogue that is not loaded: the dialogs are not drawn.
  catalogue.loaded = false;
  LayerCodesHost host{&catalogue, &ref, nullptr, nullptr, nullptr};
  EXPECT_FALSE(LayerCodesOffered(host));
  open = false;
  ui.Frame([&] { DrawCadLayerManager(&open, &ref, &layouts, {}, {}, &catalogue); });
}

// The popup whose name carries the identifier, when it was drawn in the last frame.
ImGuiWindow* ActivePopup(const char* id) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && std::string(w->Name).find(id) != std::string::npos) return w;
  }
  return nullptr;
}

// The texts one frame draws up to the end of its first window (where the
// interface library ends logging).
template <class Draw>
std::string FrameText(ImGuiTestContext& ui, Draw&& draw) {
  TestFolder folder;
  const std::string path = (folder / "frame.txt").string();
  ui.Frame([&] {
    ImGui::LogToFile(-1, path.c_str());
    draw();
    ImGui::LogFinish();
  });
  return ReadWholeFile(path);
}

// "describe..." on a layer without a code: the code is pre-filled with the
// layer name's first 31 bytes, Create defines an own code for that layer in
// the active language, and a refused code keeps the dialog open with its reason.
TEST(LayerCodes, DescribeDefinesAnOwnCodeForTheLayer) {
  ImGuiTestContext ui;
  FakeCatalogue catalogue;
  CadLayerRow row;
  row.name = "Edifici residenziali del centro storico";
  bool dirty = false;
  LayerCodesHost host{&catalogue, nullptr, nullptr, nullptr, &dirty};
  ImGuiID describeId = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 80));
    ImGui::Begin("cell");
    describeId = ImGui::GetID(Translate("panel.layers.describe"));
    DrawLayerDescriptionCell(host, row);
    DrawLayerCodeDialogs(host);
    ImGui::End();
  };
  const auto describe = [&](const char* name) {
    ui.Frame(draw);  // the button's identifier
    ui.Click(ui.FindItemById("cell", describeId, draw), draw);
    for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);  // opened, then sized to its content
    ImGuiWindow* dialog = ActivePopup("###DescribeLayer");
    if (!dialog) return dialog;
    ui.Click(ui.HoverScan(dialog, dialog->GetID("##dname"), draw), draw);
    ImGui::GetIO().AddInputCharactersUTF8(name);
    ui.Frame(draw);
    ui.Click(ui.HoverScan(dialog, dialog->GetID(Translate("common.create")), draw), draw);
    return dialog;
  };

  ASSERT_NE(describe("Residenze"), nullptr);
  ASSERT_EQ(catalogue.added, std::vector<std::string>{row.name.substr(0, 31)});
  EXPECT_EQ(catalogue.addedLayer, row.name);
  EXPECT_EQ(catalogue.addedNames, (std::map<std::string, std::string>{{ActiveLanguage(), "Residenze"}}));
  EXPECT_EQ(catalogue.addedGroups, "/");
  EXPECT_EQ(catalogue.addedRole, "");
  EXPECT_TRUE(dirty);
  ui.Frame(draw);
  EXPECT_EQ(ActivePopup("###DescribeLayer"), nullptr);

  for (const auto& [error, key] : {std::pair<std::string, const char*>{"duplicate", "panel.codes.new_duplicate"},
                                   {"no user directory", "panel.codes.new_failed"}}) {
    catalogue.addError = error;
    ImGuiWindow* dialog = describe("Altro");
    ASSERT_NE(dialog, nullptr) << error;
    const std::string shown = FrameText(ui, draw);
    EXPECT_NE(shown.find(Translate(key)), std::string::npos) << error << ": " << shown;
    EXPECT_NE(ActivePopup("###DescribeLayer"), nullptr) << error;
    EXPECT_EQ(catalogue.added.size(), 1u);
    ui.Click(ui.HoverScan(dialog, dialog->GetID(Translate("common.cancel")), draw), draw);
    ui.Frame(draw);
    EXPECT_EQ(ActivePopup("###DescribeLayer"), nullptr) << error;
  }
}

// The code dialogs drawn in a host window, with the code list opened and settled.
auto OpenCodeList(ImGuiTestContext& ui, const LayerCodesHost& host) {
  const auto draw = [&host] {
    ImGui::Begin("host");
    DrawLayerCodeDialogs(host);
    ImGui::End();
  };
  OpenNewLayerFromCode();
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);
  return draw;
}

// A code with a BIM role or IFC entity is marked "BIM" in the list, also when
// its role is one the program does not know and so describes to nothing.
TEST(LayerCodes, TheListMarksEveryCodeWithABimMapping) {
  ImGuiTestContext ui;
  FakeCatalogue catalogue;
  catalogue.strata.erase(catalogue.strata.begin());  // "Roads" alone, no own-code form
  LayerCode unknownRole = Code("0101001", "Eaves", "roads");
  unknownRole.bim = true;
  LayerCode wall = Code("0101002", "Wall", "roads");
  wall.bim = true;
  wall.bimText = "IfcWall / WallSurface";
  catalogue.codes = {unknownRole, wall, Code("0101003", "Kerb", "roads")};
  LayerCodesHost host{&catalogue, nullptr, nullptr, nullptr, nullptr};
  const auto draw = OpenCodeList(ui, host);
  const std::string shown = FrameText(ui, draw);
  ASSERT_NE(shown.find("Kerb"), std::string::npos) << shown;
  size_t marks = 0;
  for (size_t at = shown.find("BIM"); at != std::string::npos; at = shown.find("BIM", at + 3)) ++marks;
  EXPECT_EQ(marks, 2u) << shown;
}

// The own-code form under "Your codes", the first tab: Create defines the code
// with the chosen BIM role and empties the form; a catalogue without the
// stratum "ZZ" has neither the tab nor the form.
TEST(LayerCodes, OwnCodeFormDefinesACodeWithItsBimRole) {
  ImGuiTestContext ui;
  FakeCatalogue catalogue;
  catalogue.codes = {Code("0101001", "Road edge", "roads")};
  LayerCodesHost host{&catalogue, nullptr, nullptr, nullptr, nullptr};
  const auto draw = OpenCodeList(ui, host);
  ImGuiWindow* list = ActivePopup("##codelist");
  ASSERT_NE(list, nullptr);
  const std::string studio = Translate("panel.codes.studio_tab");
  const std::string shown = FrameText(ui, draw);
  ASSERT_NE(shown.find(studio), std::string::npos) << shown;
  EXPECT_LT(shown.find(studio), shown.find("Roads")) << shown;  // "ZZ" comes first
  EXPECT_NE(shown.find(Translate("panel.codes.new_hint")), std::string::npos) << shown;

  const ImGuiID tab = ImHashStr((studio + "###ZZ").c_str(), 0, ImHashStr("##strati", 0, list->ID));
  // A click on the item of that identifier; false when the window does not show it.
  const auto click = [&](ImGuiWindow* window, ImGuiID id) {
    const ImVec2 at = ui.HoverScan(window, id, draw);
    if (at.x < 0) return false;
    ui.Click(at, draw);
    return true;
  };
  const auto type = [&](const char* field, const char* text) {
    if (!click(list, ImHashStr(field, 0, tab))) return false;
    ImGui::GetIO().AddInputCharactersUTF8(text);
    ui.Frame(draw);
    return true;
  };
  ASSERT_TRUE(type("##ncode", "ZZ-001"));
  ASSERT_TRUE(type("##nname", "Falda nord"));
  ASSERT_TRUE(click(list, ImHashStr("##nbim", 0, tab)));
  ui.Frame(draw);  // the list of roles sized to its content
  ImGuiWindow* combo = ActivePopup("##Combo_");
  ASSERT_NE(combo, nullptr);
  const std::vector<std::string>& roles = LayerCodeCatalogue::BimRoles();
  ASSERT_TRUE(click(combo, combo->GetID(BimRoleLabel(roles, 3).c_str())));
  const ImGuiID create = ImHashStr(Translate("common.create"), 0, tab);
  ASSERT_TRUE(click(list, create));
  ASSERT_EQ(catalogue.added, std::vector<std::string>{"ZZ-001"});
  EXPECT_EQ(catalogue.addedNames, (std::map<std::string, std::string>{{ActiveLanguage(), "Falda nord"}}));
  EXPECT_EQ(catalogue.addedLayer, "");
  EXPECT_EQ(catalogue.addedGroups, "/");
  EXPECT_EQ(catalogue.addedRole, "roof");
  // The form is empty again: its role is "Not in BIM" and Create cannot be pressed.
  EXPECT_NE(FrameText(ui, draw).find(BimRoleLabel(roles, 0)), std::string::npos);
  click(list, create);
  EXPECT_EQ(catalogue.added.size(), 1u);

  catalogue.strata.erase(catalogue.strata.begin());
  const std::string without = FrameText(ui, draw);
  EXPECT_NE(without.find("Roads"), std::string::npos) << without;
  EXPECT_EQ(without.find(studio), std::string::npos) << without;
  EXPECT_EQ(without.find(Translate("panel.codes.new_hint")), std::string::npos) << without;
}

}  // namespace
