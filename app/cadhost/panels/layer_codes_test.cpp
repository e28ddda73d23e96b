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

namespace {

class FakeCatalogue : public LayerCodeCatalogue {
 public:
  bool loaded = true;
  std::vector<LayerCode> codes;
  std::vector<LayerCodeGroup> strata{{"ZZ", "", {}}, {"01", "", {{"en", "Roads"}}}};
  std::vector<LayerCodeGroup> themes{{"ZZZZ", "ZZ", {}}, {"0101", "01", {{"en", "Streets"}}}};
  std::vector<std::string> added;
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
  bool AddOwnCode(const std::string& code, const std::map<std::string, std::string>&, const std::string&,
                  const std::string&, const std::string&, std::string& error, const std::string&) override {
    if (!addError.empty()) {
      error = addError;
      return false;
    }
    added.push_back(code);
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

}  // namespace
