/*
 * Checks the plan canvas's arithmetic, its wheel choice and its mouse routing without a window.
 * The numeric tests call the functions directly, and the block extent test builds a small
 * synthetic project in a test folder. The routing tests pass hand-made frames to the routing
 * functions with one CanvasInputState kept between frames; most then compare the text log of a
 * RecordingTarget with the expected sequence. Calls that RecordingTarget does not override, such
 * as EngineMove and Wheel, leave no trace in that log.
 */
#include "app/shell/drawing_canvas.h"

#include <gtest/gtest.h>

#include "app/foundation/translate.h"
#include "pg/tie_points.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

#include <cmath>
#include <string>
#include <vector>

namespace lumetra {
namespace {

TEST(DrawingCanvasTest, CanvasAndDrawingMapThroughThePaintedRectangle) {
  // The rectangle is 200 by 100 on a canvas of 400 by 200, half a unit per pixel. Pixel 100 lies
  // 50 units right of xmin, at 150; pixel 50 lies 25 units below ymax, at 275.
  const PlanRect painted{100, 200, 300, 300};
  const PlanPoint p = CanvasToDrawing(painted, 400, 200, 100, 50);
  EXPECT_DOUBLE_EQ(p.x, 150);
  EXPECT_DOUBLE_EQ(p.y, 275);
  const PlanPoint back = DrawingToCanvas(painted, 400, 200, p.x, p.y);
  EXPECT_DOUBLE_EQ(back.x, 100);
  EXPECT_DOUBLE_EQ(back.y, 50);
}

TEST(DrawingCanvasTest, CanvasSizeAndInteriorAreClamped) {
  int w = 0, h = 0;
  // A scale of 0 counts as 1, so 10 is raised to 64 and 500.4 rounds to 500.
  CanvasPixelSize(10, 500.4f, 0, w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 500);
  // The sides are limited separately: 5000 * 2 is cut to 8192 while 300 * 2 stays 600, so the
  // aspect of the panel is not kept here.
  CanvasPixelSize(5000, 300, 2, w, h);
  EXPECT_EQ(w, 8192);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(ClampToCanvasInterior(-3, 100), 4);
  // For a size of 100 the last interior pixel is 100 - 5 = 95.
  EXPECT_EQ(ClampToCanvasInterior(99, 100), 95);
  EXPECT_EQ(ClampToCanvasInterior(50, 100), 50);
}

TEST(DrawingCanvasTest, AspectRefitKeepsHeightAndCentreAndLogsOnlyLargeDifferences) {
  struct Case {
    double aspect;
    bool refit;
    bool log;
  };
  // The rectangle is 2:1.
  for (const Case c : {Case{2.0 * 1.0019, false, false}, Case{2.0 * 1.01, true, false}, Case{2.0 * 1.03, true, true}}) {
    // Starts true, so the first case also proves that RefitToAspect writes false when it returns
    // nothing. The three differences are about 0.0019, 0.0099 and 0.029, against limits of 0.002
    // for a refit and 0.02 for the log.
    bool log = true;
    const auto r = RefitToAspect(PlanRect{0, 0, 200, 100}, c.aspect, &log);
    ASSERT_EQ(r.has_value(), c.refit) << c.aspect;
    EXPECT_EQ(log, c.log) << c.aspect;
    if (r) {
      EXPECT_DOUBLE_EQ(r->ymin, 0);
      EXPECT_DOUBLE_EQ(r->ymax, 100);
      EXPECT_DOUBLE_EQ(0.5 * (r->xmin + r->xmax), 100);
      EXPECT_NEAR(r->Width() / r->Height(), c.aspect, 1e-12);
    }
  }
}

TEST(DrawingCanvasTest, RasterCacheKeyIsFnv1aMixedWithTheVersion) {
  EXPECT_EQ(RasterCacheKey("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(RasterCacheKey("a", 0), 0xaf63dc4c8601ec8cull);
  // Version 0 leaves the plain path hash; version 1 xors it with the multiplier itself.
  EXPECT_EQ(RasterCacheKey("a", 1), 0xaf63dc4c8601ec8cull ^ 0x9e3779b97f4a7c15ull);
  EXPECT_NE(RasterCacheKey("dsm.tif", 2), RasterCacheKey("dsm.tif", 3));
}

TEST(DrawingCanvasTest, BlockFramingWidensGrowsAndCentres) {
  // 0.35 * 10 is only 3.5, so the minimum of 20 applies on every side.
  const PlanRect widened = WidenForUnknownGround(PlanRect{0, 0, 10, 4});
  EXPECT_EQ(widened, (PlanRect{-20, -20, 30, 24}));
  // 0.35 * 100 = 35 is over the minimum, and the larger side sets the margin for both axes.
  const PlanRect big = WidenForUnknownGround(PlanRect{0, 0, 100, 40});
  EXPECT_EQ(big, (PlanRect{-35, -35, 135, 75}));

  // Both sides first grow from 100 to 105. Aspect 2 then needs a width of 105 * 2 = 210, so the
  // width is lengthened and the height stays.
  const auto framed = FrameExtent(PlanRect{0, 0, 100, 100}, 2.0);
  ASSERT_TRUE(framed);
  EXPECT_DOUBLE_EQ(framed->Height(), 105);
  EXPECT_DOUBLE_EQ(framed->Width(), 210);
  // The sum of the two edges is twice the centre, which stays at 50.
  EXPECT_DOUBLE_EQ(framed->xmin + framed->xmax, 100);
  EXPECT_FALSE(FrameExtent(PlanRect{0, 0, 100, 100}, 0));
  // Inverted in x, as BlockPlanExtent returns it when no image counts.
  EXPECT_FALSE(FrameExtent(PlanRect{10, 0, 0, 10}, 1));

  EXPECT_TRUE(RectsOverlap(PlanRect{0, 0, 10, 10}, PlanRect{9, 9, 20, 20}));
  // The two share only the edge x = 10, and touching is not overlapping.
  EXPECT_FALSE(RectsOverlap(PlanRect{0, 0, 10, 10}, PlanRect{10, 0, 20, 10}));
}

TEST(DrawingCanvasTest, BlockExtentFromFootprintsOrPlanPositions) {
  TestFolder folder;
  synthetic::SyntheticOptions options;
  options.imageCount = 3;
  std::string error;
  const auto scene = synthetic::MakeSyntheticProject(folder / "scene", options, &error);
  // Must stop the test on failure, since the scene is dereferenced from here on.
  ASSERT_TRUE(scene) << error;
  const PlanRect positions = BlockPlanExtent(scene->block, std::nullopt);
  for (int i = 0; i < 3; ++i) {
    const pg::Vec2 p = pg::ImagePlanPosition(scene->block, i);
    // The comparison allows equality because the outermost images lie exactly on the edge of the
    // box.
    EXPECT_GE(p.x, positions.xmin);
    EXPECT_LE(p.x, positions.xmax);
  }
  // On the ground the footprints reach beyond the projection centres.
  const PlanRect footprints = BlockPlanExtent(scene->block, scene->terrain.baseZ);
  EXPECT_LT(footprints.xmin, positions.xmin);
  EXPECT_GT(footprints.ymax, positions.ymax);
  // Disabled images do not count: none left gives an inverted extent.
  pg::PhotoBlock none = scene->block;
  for (auto& image : none.images) image.enabled = false;
  // The inverted start values come back untouched when every image is skipped.
  EXPECT_GT(BlockPlanExtent(none, std::nullopt).xmin, BlockPlanExtent(none, std::nullopt).xmax);
}

TEST(DrawingCanvasTest, DragAndPointerJumpThresholds) {
  // 4 * 4 is exactly 16, which is not over the limit; the 0.1 in the next line adds 0.01 and
  // passes it.
  EXPECT_FALSE(RightDragStarted(4, 0));
  EXPECT_TRUE(RightDragStarted(4, 0.1));
  // Exactly 150 is no jump, and the sign of the movement does not matter.
  EXPECT_FALSE(PointerJumped(0, 0, 150, -150));
  EXPECT_TRUE(PointerJumped(0, 0, 151, 0));
}

TEST(DrawingCanvasTest, WheelRules) {
  // Without the stereo linked the engine zooms, whatever the modifiers.
  for (int mods : {0, int(kModShift), int(kModCtrl), kModShift | kModCtrl}) {
    EXPECT_EQ(ChooseWheelAction(false, mods, true, true, 1, false), WheelAction::ZoomEngine);
  }
  // With both keys held Shift wins, because it is tested before Ctrl.
  EXPECT_EQ(ChooseWheelAction(true, kModShift | kModCtrl, true, true, 1, false), WheelAction::StepParallax);
  EXPECT_EQ(ChooseWheelAction(true, kModCtrl, true, true, 1, false), WheelAction::ZoomStereo);
  EXPECT_EQ(ChooseWheelAction(true, 0, true, true, 1, false), WheelAction::ZoomPlanAtPointer);
  EXPECT_EQ(ChooseWheelAction(true, 0, true, true, 1, true), WheelAction::ZoomStereoFine);
  EXPECT_EQ(ChooseWheelAction(true, 0, false, true, 1, false), WheelAction::ZoomEngine);
  // A stereo pixel size of 0 falls back to the engine's zoom even with the sync on and the plan
  // painted.
  EXPECT_EQ(ChooseWheelAction(true, 0, true, true, 0, false), WheelAction::ZoomEngine);
  EXPECT_DOUBLE_EQ(EngineWheelFactor(1), 1 / 1.2);
  EXPECT_DOUBLE_EQ(EngineWheelFactor(-1), 1.2);
}

TEST(DrawingCanvasTest, PanelCrossHairFollowsTheEngineInputPoint) {
  CrossHairInputs base;
  base.drawingReady = true;
  base.mouseX = 310.7, base.mouseY = 205.2;
  // While fine pointing the cross goes to 100 + 120 / 2 = 160 and 50 + 64 / 2 = 82, each plus 0.5.
  // From the mouse, 310.7 and 205.2 are cut to 310 and 205 first, giving 310.5 and 205.5.
  base.inputX = 120, base.inputY = 64;  // canvas pixels at framebuffer scale 2
  base.originX = 100, base.originY = 50, base.scale = 2;
  struct Case {
    const char* what;
    bool cadShown, ready, hovered, valid, fine;
    std::optional<PlanPoint> at;
  };
  const Case cases[] = {
      {"mouse over the canvas", false, true, true, true, false, PlanPoint{310.5, 205.5}},
      {"engine picture shown", true, true, true, true, false, std::nullopt},
      {"no drawing", false, false, true, true, false, std::nullopt},
      {"mouse elsewhere", false, true, false, true, false, std::nullopt},
      {"mouse position unknown", false, true, true, false, false, std::nullopt},
      // While fine pointing the cross stands on the point the engine gets, even
      // with the hand away from the canvas.
      {"fine pointing, mouse elsewhere", false, true, false, false, true, PlanPoint{160.5, 82.5}},
      {"fine pointing, mouse over", false, true, true, true, true, PlanPoint{160.5, 82.5}},
      {"fine pointing, engine picture shown", true, true, false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    CrossHairInputs in = base;
    in.cadShown = c.cadShown, in.drawingReady = c.ready, in.hovered = c.hovered, in.valid = c.valid;
    in.finePointing = c.fine;
    const std::optional<PlanPoint> at = PanelCrossHairAt(in);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.what;
    // Both are empty here, as the line above has checked, so there is no position to compare.
    if (!at) continue;
    EXPECT_DOUBLE_EQ(at->x, c.at->x) << c.what;
    EXPECT_DOUBLE_EQ(at->y, c.at->y) << c.what;
  }
}

// Records what the routing asked for.
class RecordingTarget : public CanvasTarget {
 public:
  std::vector<std::string> log;
  uint32_t entityUnderPointer = 0;
  // With the default 0, IsSelected(0) is true, but the routing asks only about picks other than 0.
  uint32_t selected = 0;
  uint32_t selectionCount = 0;
  bool planToolsTake = false;
  bool fence = false;
  int fenceVertices = 0;

  void EngineButton(int button, bool down, double x, double y, int) override {
    // Coordinates are cut to whole numbers to keep the log easy to compare, so the tests use whole
    // pixels.
    log.push_back("button " + std::to_string(button) + (down ? " down " : " up ") + std::to_string(int(x)) + "," +
                  std::to_string(int(y)));
  }
  void PanStarted(double, double) override { log.push_back("pan start"); }
  void PanMoved(double dx, double dy) override {
    log.push_back("pan " + std::to_string(int(dx)) + "," + std::to_string(int(dy)));
  }
  void PanEnded(double, double) override { log.push_back("pan end"); }
  // Takes only the frame of the click. On the release frame it returns false, and RouteLeft then
  // stops because nothing was clicked.
  bool PlanToolsTakeLeft(bool clicked, bool, double, double) override { return planToolsTake && clicked; }
  bool FenceTracing() const override { return fence; }
  int FenceVertexCount() const override { return fenceVertices; }
  void CloseFence() override { log.push_back("fence closed"); }
  uint32_t PickEntity(double, double) override { return entityUnderPointer; }
  uint32_t SelectionCount() const override { return selectionCount; }
  bool IsSelected(uint32_t id) const override { return id == selected; }
  void SelectOnly(uint32_t id) override { log.push_back("select " + std::to_string(id)); }
  void RequestContextMenu(bool onSelection) override { log.push_back(onSelection ? "menu selection" : "menu"); }
  void ToggleStereoHold() override { log.push_back("hold"); }
  void ToggleView3dAt(double, double) override { log.push_back("3d"); }
  void Status(const std::string& text) override { log.push_back("status " + text); }
};

// A frame with no button down, so it also serves as the frame in which a held button is seen up.
CanvasFrameInput Over(double x, double y) {
  CanvasFrameInput in;
  in.hovered = in.valid = true;
  in.lx = x;
  in.ly = y;
  return in;
}

// The helpers take a frame by value and return it changed, so they can be nested to give one frame
// several buttons.
CanvasFrameInput Press(CanvasFrameInput in, int button) {
  in.down[button] = in.clicked[button] = true;
  return in;
}
// Down without clicked is what every frame after the press looks like.
CanvasFrameInput Hold(CanvasFrameInput in, int button) {
  in.down[button] = true;
  return in;
}
CanvasFrameInput Release(CanvasFrameInput in, int button) {
  in.released[button] = true;
  return in;
}

using Log = std::vector<std::string>;

TEST(CanvasRoutingTest, LeftClickGoesToTheEngineAndItsReleaseFollows) {
  CanvasInputState state;
  RecordingTarget target;
  // The target's defaults decline the plan tools, both tracings and the host tool, so the press
  // falls through to the engine.
  RouteCanvasMouse(state, Press(Over(10, 20), 0), target);
  EXPECT_TRUE(state.leftForwarded);
  // The button-up carries the position of the release, not that of the press.
  RouteCanvasMouse(state, Release(Over(11, 21), 0), target);
  EXPECT_FALSE(state.leftForwarded);
  EXPECT_EQ(target.log, (Log{"button 0 down 10,20", "button 0 up 11,21"}));
}

TEST(CanvasRoutingTest, LeftClickTakenByThePlanToolsNeverReachesTheEngine) {
  CanvasInputState state;
  RecordingTarget target;
  target.planToolsTake = true;
  RouteCanvasMouse(state, Press(Over(10, 20), 0), target);
  // The press never set leftForwarded, so the release sends no button-up on its own.
  RouteCanvasMouse(state, Release(Over(10, 20), 0), target);
  EXPECT_TRUE(target.log.empty());
}

TEST(CanvasRoutingTest, AReleaseThePanelDidNotSeeClearsTheForwardedFlag) {
  CanvasInputState state;
  // Set by hand, as if both presses had gone to the engine in an earlier frame.
  state.leftForwarded = state.rightForwarded = true;
  CanvasFrameInput in;  // mouse outside every window: nothing down, nothing released
  ForgetUnseenReleases(state, in);
  EXPECT_FALSE(state.leftForwarded);
  EXPECT_FALSE(state.rightForwarded);
}

TEST(CanvasRoutingTest, MiddlePanMovesTheViewAndSkipsTheOtherRules) {
  CanvasInputState state;
  RecordingTarget target;
  RouteCanvasMouse(state, Press(Over(10, 10), 2), target);
  // The move is counted from the last position: 15 - 10 = 5 and 8 - 10 = -2.
  RouteCanvasMouse(state, Press(Hold(Over(15, 8), 2), 0), target);  // a left click during the pan is ignored
  // The middle button is up in this frame, which ends the pan.
  RouteCanvasMouse(state, Over(15, 8), target);
  EXPECT_FALSE(state.panning);
  EXPECT_EQ(target.log, (Log{"pan start", "pan 5,-2", "pan end"}));
}

TEST(CanvasRoutingTest, RightPressResolvesToMenuHoldOrView3d) {
  struct Case {
    const char* name;
    bool linked;
    uint32_t picked, selected, count;
    double releaseX;  // where the button comes up (or is still held when > 100)
    Log expected;
  };
  const Case cases[] = {
      {"linked, empty plan, nothing selected: hold", true, 0, 0, 0, 10, {"hold"}},
      {"linked, empty plan, a selection: menu", true, 0, 0, 2, 10, {"menu"}},
      {"not linked, empty plan: menu", false, 0, 0, 0, 10, {"menu"}},
      {"entity not selected becomes the selection", true, 7, 3, 1, 10, {"select 7", "menu selection"}},
      {"entity already selected keeps the selection", true, 7, 7, 1, 10, {"menu selection"}},
      {"drag of exactly 4 pixels: still pending", false, 0, 0, 0, 104, {}},
      {"longer drag: 3D view", false, 0, 0, 0, 105, {"3d"}},
  };
  for (const Case& c : cases) {
    CanvasInputState state;
    RecordingTarget target;
    target.entityUnderPointer = c.picked;
    target.selected = c.selected;
    target.selectionCount = c.count;
    // The press is at x = 100, so a releaseX of 104 is a squared distance of 16 and stays pending,
    // while 105 gives 25 and opens the 3D view.
    CanvasFrameInput press = Press(Over(100, 10), 1);
    press.linked = c.linked;
    RouteCanvasMouse(state, press, target);
    CanvasFrameInput next = Over(c.releaseX, 10);
    // The choice between hold and menu reads the frame of the release, so the link must be set
    // there too.
    next.linked = c.linked;
    if (c.releaseX > 100) {
      next.down[1] = true;
    } else {
      // A release at x = 10 is 90 pixels from the press and still counts as a click, because the
      // routing looks at the button before the distance.
      next.released[1] = true;
    }
    RouteCanvasMouse(state, next, target);
    EXPECT_EQ(target.log, c.expected) << c.name;
  }
}

TEST(CanvasRoutingTest, RightClickWhileTheEngineEditsIsForwarded) {
  CanvasInputState state;
  RecordingTarget target;
  CanvasFrameInput press = Press(Over(5, 6), 1);
  press.engineEditing = true;
  RouteCanvasMouse(state, press, target);
  // This frame does not say that the engine is editing; rightForwarded alone carries the button-up
  // through.
  RouteCanvasMouse(state, Release(Over(5, 6), 1), target);
  EXPECT_EQ(target.log, (Log{"button 1 down 5,6", "button 1 up 5,6"}));
}

TEST(CanvasRoutingTest, ClosingTheFenceWithFewerThanThreeVerticesSaysSo) {
  CanvasInputState state;
  RecordingTarget target;
  target.fence = true;
  target.fenceVertices = 2;
  RouteCanvasMouse(state, Press(Over(5, 6), 1), target);
  // The message comes before the close, and two vertices do not prevent the CloseFence call. The
  // expected text goes through Translate as well, so the test does not depend on its wording.
  EXPECT_EQ(target.log, (Log{std::string("status ") + Translate("dtmfence.need_three"), "fence closed"}));
}

// A square of the world shown in a drawing frame turned by 45 degrees: the box
// of its four corners holds the whole square, which two corners do not bound.
TEST(DrawingCanvasTest, ABoxCarriedThroughATurnedFrameHoldsAllFourCorners) {
  const double c = std::sqrt(0.5);
  const auto turned = [c](double x, double y) { return PlanPoint{c * (x - y), c * (x + y)}; };
  // The corners land on (0, 0), (2c, 2c), (-2c, 2c) and (0, 4c). The first and last alone would
  // give a box without width.
  const PlanRect box = BoxOfCorners(PlanRect{0, 0, 2, 2}, turned);
  EXPECT_NEAR(box.xmin, -2 * c, 1e-12);
  EXPECT_NEAR(box.xmax, 2 * c, 1e-12);
  EXPECT_NEAR(box.ymin, 0, 1e-12);
  EXPECT_NEAR(box.ymax, 4 * c, 1e-12);
  // A plain shift turns nothing, so the box keeps its size, and these small whole numbers compare
  // exactly.
  EXPECT_EQ(BoxOfCorners(PlanRect{1, 2, 3, 5}, [](double x, double y) { return PlanPoint{x + 10, y}; }),
            (PlanRect{11, 2, 13, 5}));
}

}  // namespace
}  // namespace lumetra
