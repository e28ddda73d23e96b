// The point dressing window's working copy: opening on a code's dressing, the
// label kinds, studio symbols offered and blocks adopted, and what is stored.
#include "app/features/point_dressing_editor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/features/feature_coding.h"
#include "app/features/layer_code_catalogue.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {

TEST(PointDressingEditor, OpensOnTheCodesDressingAndGivesItBack) {
  PointDressingEditor e;
  PointDressing studio;
  studio.block = "TREE";
  studio.geometry.circles.push_back({0, 0, 0.5});
  PointDressing own;
  own.symbol = alventokits::dressing::kSquare;
  own.text = "H={z}";
  e.Open("SPOT", own, {studio, PointDressing{}, studio});
  EXPECT_TRUE(e.open);
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.textKind, 4);
  EXPECT_STREQ(e.fixedText, "H={z}");
  ASSERT_EQ(e.studioSymbols.size(), 1u);  // offered twice, listed once
  EXPECT_EQ(e.studioSymbols[0].name, "TREE");

  e.textKind = 3;
  e.ApplyTextKind();
  ASSERT_TRUE(e.Result().has_value());
  EXPECT_EQ(e.Result()->text, "{code} {z}");
  e.enabled = false;
  EXPECT_FALSE(e.Result().has_value());

  // A code without a dressing: the default, not enabled.
  e.Open("ROAD", std::nullopt, {});
  EXPECT_FALSE(e.enabled);
  EXPECT_EQ(e.dressing.symbol, alventokits::dressing::kCircleX);
  EXPECT_DOUBLE_EQ(e.dressing.size, 0.6);
  EXPECT_EQ(e.textKind, 0);
  EXPECT_TRUE(e.studioSymbols.empty());

  // A fixed text longer than the field keeps what fits, ending on a whole
  // character, so the label saved back is still text.
  own.text = std::string(94, 'a') + "\xC3\xA8 quota";
  e.Open("SPOT", own, {});
  EXPECT_EQ(std::string(e.fixedText), std::string(94, 'a'));
  e.ApplyTextKind();
  EXPECT_EQ(e.dressing.text, std::string(94, 'a'));
  own.text = "Quota \xC3\xA8 {z}";
  e.Open("SPOT", own, {});
  EXPECT_STREQ(e.fixedText, "Quota \xC3\xA8 {z}");
}

TEST(PointDressingEditor, AdoptedBlocksTakeTheirSizeAndEmptyOnesAreRefused) {
  PointDressingEditor e;
  e.Open("SPOT", std::nullopt, {});
  e.pickMode = 1;
  SymbolGeometry raw;
  raw.segments.push_back({-1.25, 0, 1.25, 0});
  raw.segments.push_back({0, -1.25, 0, 1.25});
  e.AdoptBlock("Cross", raw, "from the drawing");
  EXPECT_EQ(e.dressing.block, "Cross");
  EXPECT_DOUBLE_EQ(e.dressing.size, 2.5);
  EXPECT_EQ(e.pickMode, 0);
  ASSERT_EQ(e.studioSymbols.size(), 1u);
  EXPECT_EQ(e.studioSymbols[0].source, "from the drawing");

  e.AdoptBlock("Nothing", SymbolGeometry{}, "x");
  EXPECT_EQ(e.message, "the block Nothing is empty");
  EXPECT_EQ(e.dressing.block, "Cross");

  // A block of 2 km keeps the size the operator had; a block of a name
  // already listed replaces that entry.
  SymbolGeometry huge;
  huge.circles.push_back({0, 0, 1000});
  e.AdoptBlock("Cross", huge, "plan.dxf");
  EXPECT_DOUBLE_EQ(e.dressing.size, 2.5);
  ASSERT_EQ(e.studioSymbols.size(), 1u);
  EXPECT_EQ(e.studioSymbols[0].source, "plan.dxf");
  EXPECT_TRUE(e.message.empty());
}

// A size below a centimetre, as an old library may hold it, is shown and saved
// as one centimetre.
TEST(PointDressingEditor, TinySizesRiseToACentimetre) {
  ImGuiTestContext ui;
  PointDressingEditor e;
  PointDressing tiny;
  tiny.size = 0.004;
  e.Open("SPOT", tiny, {});
  PointDressingEditorHost host;
  host.language = "en";
  ui.Frame([&] { e.Draw(host); });
  ASSERT_TRUE(e.Result().has_value());
  EXPECT_DOUBLE_EQ(e.Result()->size, 0.01);
}

TEST(PointDressingEditor, LanguagesAndTextKinds) {
  EXPECT_EQ(DressingLanguageIndex("it"), 0);
  EXPECT_EQ(DressingLanguageIndex("pt_BR"), 5);
  EXPECT_EQ(DressingLanguageIndex("ja"), 1);
  EXPECT_STREQ(PointDressingMenuLabel("de"), "Punktdarstellung...");
  // The layer manager's code list names the same entry in the same words.
  for (const char* language : {"it", "en", "fr", "de", "es", "pt"}) {
    EXPECT_EQ(ProcessLayerCodes().DressingMenuLabel(language), PointDressingMenuLabel(language)) << language;
  }
  for (int kind = 0; kind <= 3; ++kind) EXPECT_EQ(DressingTextKind(DressingTextTemplate(kind, "")), kind);
  EXPECT_EQ(DressingTextKind("{z} m"), 4);
}

void ExpectBalanced(const char* what) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  EXPECT_EQ(g.ColorStack.Size, 0) << what;
  EXPECT_EQ(g.StyleVarStack.Size, 0) << what;
  EXPECT_EQ(g.CurrentWindowStack.Size, 0) << what;
  EXPECT_EQ(g.DisabledStackSize, 0) << what;
}

// The dressing and classes windows drawn for a few frames leave the
// interface's stacks as they found them; Cancel changes nothing.
TEST(PointDressingEditor, WindowsDrawBalanced) {
  ImGuiTestContext ui;
  PointDressingEditor e;
  PointDressing studio;
  studio.block = "TREE";
  studio.geometry.circles.push_back({0, 0, 0.5});
  PointDressing own;
  own.text = "{code} {z}";
  e.Open("SPOT", own, {studio});
  e.pickMode = 1;
  e.drawingBlocks = {"A", "B"};
  e.message = "x";
  PointDressingEditorHost host;
  host.language = "it";
  host.listDrawingBlocks = [] { return std::vector<std::string>{"A"}; };
  for (int frame = 0; frame < 3; ++frame) {
    int result = -1;
    ui.Frame([&] { result = e.Draw(host); });
    EXPECT_EQ(result, 0);
    ExpectBalanced("dressing");
  }
  EXPECT_TRUE(e.open);

  FeatureCoding coding;
  FeatureCode road;
  road.code = "ROAD";
  coding.library.codes = {road};
  coding.library.AddGroup("en", "Roads");
  coding.library.groups[0].prefixes = {"R"};
  coding.classesWindowOpen = true;
  for (int frame = 0; frame < 3; ++frame) {
    ui.Frame([&] { coding.DrawClassesWindow(); });
    ExpectBalanced("classes");
  }
}

}  // namespace
}  // namespace lumetra::features

namespace lumetra::features {
namespace {

// Without a drawing to read, "From the current drawing" still answers: the
// operator reads that there are no blocks, and no pick list opens.
TEST(PointDressingEditor, FromTheDrawingWithoutADrawingSaysThereAreNoBlocks) {
  ImGuiTestContext ui;
  PointDressingEditor e;
  e.Open("SPOT", PointDressing{}, {});
  PointDressingEditorHost host;
  host.language = "en";
  auto draw = [&] { e.Draw(host); };
  ui.Frame(draw);
  ImGuiWindow* window = ImGui::FindWindowByName("Point dressing - SPOT###PointDressingEdit");
  ASSERT_NE(window, nullptr);
  // The button lies in the window's table, under the table's own id.
  const ImGuiID table = window->GetID("##dress");
  const ImGuiID button = ImHashStr("From the current drawing", 0, table);
  ImGuiIO& io = ImGui::GetIO();
  bool found = false;
  for (float y = window->Pos.y + 3; y < window->Pos.y + window->Size.y && !found; y += 4)
    for (float x = window->Pos.x + 3; x < window->Pos.x + window->Size.x && !found; x += 6) {
      io.MousePos = ImVec2(x, y);
      ui.Frame(draw);
      found = ImGui::GetCurrentContext()->HoveredId == button;
    }
  ASSERT_TRUE(found);
  ui.Click(io.MousePos, draw);
  EXPECT_EQ(e.message, "The current drawing has no blocks with lines, arcs or circles.");
  EXPECT_EQ(e.pickMode, 0);
  EXPECT_TRUE(e.open);
}

}  // namespace
}  // namespace lumetra::features

namespace lumetra::features {
namespace {

// Saving through the window stores the working copy in the library file: a
// dressing turned off leaves the code, and the file, without one. A code that
// left the library while its window was open gets nothing.
TEST(PointDressingEditor, SavingStoresTheDressingInTheLibraryFile) {
  TestFolder dir;
  ImGuiTestContext ui;
  FeatureCoding coding;
  FeatureCode spot;
  spot.code = "SPOT";
  spot.dressing = PointDressing{};
  spot.dressing->symbol = alventokits::dressing::kSquare;
  coding.library.codes = {spot};
  coding.library.origin = "lumetra";
  coding.library.path = dir / "codes.json";
  const CodingProject project;
  auto draw = [&] { coding.DrawDressingWindow(project); };
  const char* window = "Point dressing - SPOT###PointDressingEdit";

  coding.dressingRequest = "SPOT";
  const ImVec2 dress = ui.FindItem(window, "Dress the points of this code", draw);
  ASSERT_GE(dress.x, 0);
  ui.Click(dress, draw);
  ASSERT_TRUE(coding.dressingEditor.open);
  EXPECT_FALSE(coding.dressingEditor.enabled);
  const ImVec2 save = ui.FindItem(window, "Save to the library", draw);
  ASSERT_GE(save.x, 0);
  ui.Click(save, draw);
  EXPECT_FALSE(coding.dressingEditor.open);
  ASSERT_NE(coding.library.FindCode("SPOT"), nullptr);
  EXPECT_FALSE(coding.library.FindCode("SPOT")->dressing.has_value());
  FeatureCoding reread;
  std::string reason;
  ASSERT_TRUE(reread.LoadCodeLibrary(dir / "codes.json", reason)) << reason;
  ASSERT_NE(reread.library.FindCode("SPOT"), nullptr);
  EXPECT_FALSE(reread.library.FindCode("SPOT")->dressing.has_value());

  // Dressed again, then the code goes while the window is open.
  coding.dressingRequest = "SPOT";
  ui.Click(ui.FindItem(window, "Dress the points of this code", draw), draw);
  ASSERT_TRUE(coding.dressingEditor.enabled);
  coding.library.codes.clear();
  ui.Click(ui.FindItem(window, "Save to the library", draw), draw);
  EXPECT_FALSE(coding.dressingEditor.open);
  EXPECT_TRUE(coding.library.codes.empty());
  ASSERT_TRUE(reread.LoadCodeLibrary(dir / "codes.json", reason)) << reason;
  EXPECT_FALSE(reread.library.FindCode("SPOT")->dressing.has_value());
}

}  // namespace
}  // namespace lumetra::features
