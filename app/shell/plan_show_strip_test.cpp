// The Show strip over the plan: the amber terrain-model button of a block
// without products hands the base cloud to the contour lines when one is
// loaded, and opens the dense products otherwise.
#include "app/shell/plan_show_strip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/terrain/accuracy_controller.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"

namespace lumetra {
namespace {

// A strip over a plan with a block and nothing else; the tests change what they look at.
PlanShowStrip::Host PlainHost(AppSettings& settings, const pg::PhotoBlock* block) {
  PlanShowStrip::Host host;
  host.settings = &settings;
  host.saveSettings = [](const char*) {};
  host.drawingReady = [] { return true; };
  host.blocksStrip = [] { return std::array<float, 4>{0, 0, 0, 0}; };
  host.view3dOn = [] { return false; };
  host.block = [block] { return block; };
  host.dense = [] { return nullptr; };
  host.drawingOrthophotos = [] { return false; };
  host.accuracy = [] { return nullptr; };
  host.openDensePanel = [] {};
  host.openAccuracy = [] {};
  host.useBaseCloudForContours = [] { return false; };
  host.navRotationOffered = [] { return false; };
  host.navViewAligned = [] { return false; };
  host.alignNavView = [] {};
  host.cloudLayerShown = [] { return false; };
  host.togglePlanCloud = [] {};
  return host;
}

TEST(PlanShowStrip, TheTerrainModelButtonTakesTheBaseCloudWhenThereIsOne) {
  struct Case {
    bool baseCloudTaken;
    int contours, densePanel;
  };
  for (const Case c : {Case{true, 1, 0}, Case{false, 1, 1}}) {
    ImGuiTestContext context;
    AppSettings settings;
    pg::PhotoBlock block;
    int contours = 0, densePanel = 0;
    PlanShowStrip::Host host = PlainHost(settings, &block);
    host.openDensePanel = [&densePanel] { ++densePanel; };
    host.useBaseCloudForContours = [&contours, c] {
      ++contours;
      return c.baseCloudTaken;
    };
    PlanShowStrip strip(host);
    const auto draw = [&strip] { strip.Draw(0, 0, 1000, 700); };
    const std::string label = std::string(Translate("lmtr.layers.show_dtm")) + "##showDtmTodo";
    // Placed by its right edge: it stands still once it knows its width.
    context.Frame(draw);
    context.Frame(draw);
    const ImVec2 at = context.FindItem("##PlanShow", label.c_str(), draw);
    ASSERT_GE(at.x, 0) << "the amber terrain-model button";
    context.Click(at, draw);
    EXPECT_EQ(contours, c.contours);
    EXPECT_EQ(densePanel, c.densePanel);
  }
}

// The strip sits left of the blocks strip over the plan, and at the plan's
// right edge over the 3D view, where only the cloud and the drawing are
// offered; its box keeps the overlays' margin of 6 pixels.
TEST(PlanShowStrip, PlacedBesideTheBlocksStripInThePlanOnlyWithTheOverlayMargin) {
  struct Case {
    float blocksLeft, blocksWidth;
    bool view3d;
    float right;  // the box's right edge on the screen
    bool orthoOffered;
  };
  for (const Case c : {Case{0, 0, false, 992, true}, Case{700, 292, false, 694, true},
                       Case{700, 292, true, 992, false}}) {
    ImGuiTestContext context;
    AppSettings settings;
    pg::PhotoBlock block;
    PlanShowStrip::Host host = PlainHost(settings, &block);
    host.blocksStrip = [c] { return std::array<float, 4>{c.blocksLeft, 8, c.blocksWidth, 30}; };
    host.view3dOn = [c] { return c.view3d; };
    PlanShowStrip strip(host);
    const auto draw = [&strip] { strip.Draw(0, 0, 1000, 700); };
    for (int frame = 0; frame < 3; ++frame) context.Frame(draw);
    const ImGuiWindow* box = ImGui::FindWindowByName("##PlanShow");
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(box->Pos.x + box->Size.x, c.right, 0.5f) << c.blocksWidth << " " << c.view3d;
    EXPECT_NEAR(box->Pos.y, 8, 0.5f);
    EXPECT_EQ(box->WindowPadding.x, 6);
    EXPECT_EQ(box->WindowPadding.y, 6);
    const std::string ortho = std::string(Translate("lmtr.layers.show_ortho")) + "##showOrthoTodo";
    EXPECT_EQ(context.FindItem("##PlanShow", ortho.c_str(), draw).x >= 0, c.orthoOffered) << c.view3d;
    const std::string cloud = std::string(Translate("lmtr.layers.tb_cloud")) + "##showCloudTodo";
    EXPECT_GE(context.FindItem("##PlanShow", cloud.c_str(), draw).x, 0) << c.view3d;
  }
}

// The amber buttons need a loaded block; a satellite block has no amber
// orthophoto, while its point cloud can still be made.
TEST(PlanShowStrip, AmberButtonsNeedABlockAndTheOrthophotoOneAFrameBlock) {
  pg::PhotoBlock frames, satellite;
  frames.images.resize(1);
  satellite.images.resize(1);
  satellite.images[0].rpc = std::make_shared<pg::RpcModel>();
  struct Case {
    const pg::PhotoBlock* block;
    bool ortho, cloud;
  };
  for (const Case c : {Case{nullptr, false, false}, Case{&frames, true, true}, Case{&satellite, false, true}}) {
    ImGuiTestContext context;
    AppSettings settings;
    PlanShowStrip strip(PlainHost(settings, c.block));
    const auto draw = [&strip] { strip.Draw(0, 0, 1000, 700); };
    for (int frame = 0; frame < 3; ++frame) context.Frame(draw);
    const auto offered = [&](const char* key, const char* id) {
      return context.FindItem("##PlanShow", (std::string(Translate(key)) + id).c_str(), draw).x >= 0;
    };
    EXPECT_EQ(offered("lmtr.layers.show_ortho", "##showOrthoTodo"), c.ortho);
    EXPECT_EQ(offered("lmtr.layers.tb_cloud", "##showCloudTodo"), c.cloud);
    EXPECT_EQ(offered("lmtr.layers.show_dtm", "##showDtmTodo"), c.block != nullptr);
    EXPECT_TRUE(offered("lmtr.layers.tb_cad", "##showCad")) << "the drawing is always offered";
  }
}

// The difference layer's switch stands once a comparison's raster is loaded;
// before it, references and surface products to compare make it the amber
// entry that opens the accuracy window, whatever the shown cloud carries.
TEST(PlanShowStrip, TheDifferenceLayerFollowsTheLoadedComparisonAndWhatCanBeCompared) {
  struct Case {
    bool reference, product, raster;
    bool difference, comparable;
  };
  for (const Case c : {Case{false, false, false, false, false}, Case{true, false, false, false, false},
                       Case{false, true, false, false, false}, Case{true, true, false, false, true},
                       Case{true, true, true, true, true}}) {
    AccuracyController accuracy;
    if (c.reference) accuracy.references.push_back(ReferenceEntry{});
    if (c.product) accuracy.products.push_back({"densa", "dsm.tif"});
    if (c.raster) accuracy.differenceOverlay.cols = accuracy.differenceOverlay.rows = 2;
    PlanShowStrip::Host host;
    host.block = [] { return nullptr; };
    host.dense = [] { return nullptr; };
    host.drawingOrthophotos = [] { return false; };
    host.accuracy = [&accuracy] { return &accuracy; };
    const PlanShowStrip::Offered o = PlanShowStrip(host).Now();
    EXPECT_EQ(o.reference, c.reference);
    EXPECT_EQ(o.difference, c.difference) << c.reference << c.product << c.raster;
    EXPECT_EQ(o.comparable, c.comparable) << c.reference << c.product << c.raster;
  }
}

}  // namespace
}  // namespace lumetra
