// The Show strip over the plan: the amber terrain-model button of a block
// without products hands the base cloud to the contour lines when one is
// loaded, and opens the dense products otherwise.
#include "app/shell/plan_show_strip.h"

#include <gtest/gtest.h>

#include <string>

#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/terrain/accuracy_controller.h"
#include "pg/photo_block.h"

namespace lumetra {
namespace {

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
    PlanShowStrip::Host host;
    host.settings = &settings;
    host.saveSettings = [](const char*) {};
    host.drawingReady = [] { return true; };
    host.blocksStrip = [] { return std::array<float, 4>{0, 0, 0, 0}; };
    host.view3dOn = [] { return false; };
    host.block = [&block] { return &block; };
    host.dense = [] { return nullptr; };
    host.drawingOrthophotos = [] { return false; };
    host.accuracy = [] { return nullptr; };
    host.openDensePanel = [&densePanel] { ++densePanel; };
    host.openAccuracy = [] {};
    host.useBaseCloudForContours = [&contours, c] {
      ++contours;
      return c.baseCloudTaken;
    };
    host.navRotationOffered = [] { return false; };
    host.navViewAligned = [] { return false; };
    host.alignNavView = [] {};
    host.cloudLayerShown = [] { return false; };
    host.togglePlanCloud = [] {};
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
