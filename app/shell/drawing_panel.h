#pragma once
// The drawing panel: the plan of the project drawing as the engine painted it,
// with the toolbar row, the side-tools column and the routing of the mouse
// over the canvas to the engine and to the program's own tools. It keeps what
// it publishes each frame and the view changes asked of it, and carries them
// out in its own Draw once their conditions hold.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/shell/drawing_canvas.h"

struct GLFWwindow;
struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class StereoLink;
struct AppSettings;

// The drawing panel's canvas in this frame: its place on screen (screen
// units) and its size in framebuffer pixels.
struct PlanCanvas {
  ImVec2 origin, size, end;
  float scale = 1;
  int W = 64, H = 64;
};

// What the drawing panel publishes each frame for the rest of the program.
struct DrawingPanelState {
  float sideToolsWidth = 150;  // 64..420
  bool sideToolsWidthChanged = false;
  float canvasLeft = 0, canvasRight = 0, canvasTop = 0, canvasBottom = 0;  // screen pixels
  float toolbarTop = 0, toolbarRight = 0;
  // The snap bar's row: its top and the right end of its last control (0 while not drawn).
  float snapRowTop = 0, snapRowRight = 0;
  int canvasWidth = 64, canvasHeight = 64;  // framebuffer pixels
  float centreX = 0, centreY = 0;
  bool planMouseValid = false;
  double planMouseX = 0, planMouseY = 0;  // drawing coordinates
  bool mouseOverDrawingView = false;
  // The context menu asked for last is the selection's (else the view's).
  bool contextMenuOnSelection = false;
  bool view3dEnteredAutomatically = false;
  double pushedDisplayHeight = -1e300;
  int warpCoolDown = 0;  // frames for a pointer move to settle
  // Where the program last put the pointer (window pixels), while it has not moved since.
  bool pointerWarped = false;
  float warpedX = 0, warpedY = 0;
  double secondsAway = 0;    // the mouse away from the plan while the stereo is linked
  double secondsInEdge = 0;  // the mouse resting in the plan's edge band
  CanvasInputState input;
  // The last stereo-cursor pixel sent to the engine while the mouse is elsewhere.
  double markSentX = -1e9, markSentY = -1e9;
};

// The first point at or straight below (x, y), in screen pixels, that no
// window over the plan covers (the property bars, the show and block strips,
// the orientation triad), kept 12 px above the canvas's bottom edge: where the
// pointer is put back, and where a hand clicks the empty plan.
std::array<double, 2> UncoveredCanvasPoint(const DrawingPanelState& p, double x, double y);
// Where fine pointing puts the pointer back, in screen pixels: the canvas's
// centre, or below the bars over it when they cover it and leave room above
// three quarters of the canvas's height.
std::array<double, 2> PointerHomeOnCanvas(const DrawingPanelState& p);

// The pointer is over the overview window: the hand works the stereo from
// there, it has not left it.
bool PointerOnOverviewWindow();

// Where a tool window that works over the plan (the ground points, the dense
// cloud panel) first appears, its top-left corner: 12 pixels inside the
// canvas's top-left corner while the plan is shown on a canvas wider than 200
// pixels, else 40 inside the work area's; moved up so that a window of that
// height ends 8 pixels above the status bar, and never above the work area's
// top plus 8.
ImVec2 ToolWindowPlace(const DrawingPanelState& p, bool planShown, float height, ImVec2 workPos, ImVec2 workSize,
                       float frameHeight);

class DrawingPanel {
 public:
  // What the panel needs of the program around it.
  struct Host {
    std::function<StereoLink&()> stereo;  // the shell's stereo, never null
    std::function<AppSettings&()> settings;
    std::function<GLFWwindow*()> window;  // null before the main window exists
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null without a drawing
    std::function<bool()> drawingReady;
    std::function<std::string()> projectName;  // empty while no project is open
    // The toolbar row, the snap bar and the side tools' contents.
    std::function<void()> drawToolbar;
    std::function<void()> drawSnapBar;
    std::function<void()> drawSideTools;
    // The stereo's plan viewport follows the canvas size.
    std::function<void(int width, int height)> canvasSized;
    // The 3D view in place of the plan, when it is (or comes) on; false: the plan is drawn.
    std::function<bool(const PlanCanvas&)> drawView3d;
    // Before the plan's view is updated (a height chosen with the stereo off).
    std::function<void()> beforePlanView;
    // The view a drawing reopened after an import or a change of levels keeps.
    std::function<bool(PlanRect*)> takeRestoredView;
    std::function<void(double aspect)> centreOnCursor;  // calls CentreOnCursorDone once centred
    std::function<void(qv3d::cadviews::MainMonoWcsView&)> beforeEngineUpdate;
    std::function<void()> toggleView3d;
    // The plan's layers under and over the engine's picture of the drawing.
    std::function<void(ImDrawList*, const PlanCanvas&, const PlanRect& painted, bool isPainted)> drawLayersUnder;
    std::function<void(ImDrawList*, const PlanCanvas&, const PlanRect& painted, bool isPainted)> drawLayersOver;
    std::function<void()> drawContextMenu;  // the popup's contents while open
    std::function<void(float left, float top, float width, float height)> drawTriad;
    // The drawing's keys while the panel has them.
    std::function<void()> drawingKeys;
    // Mouse and stereo: the stereo is linked; the fine pointing and the held mark.
    std::function<bool()> stereoLinked;
    std::function<bool()> stereoEnabled;
    std::function<bool()> stereoHeld;
    std::function<bool()> finePointing;
    std::function<void()> endFinePointing;  // the stereo is not linked
    // The stereo's switches that need the stereo on, dropped while it is off.
    std::function<void()> stereoOff;
    std::function<bool()> edgePanRolling;
    std::function<PlanPoint(double x, double y)> worldToDrawing;
    std::function<PlanPoint(double x, double y)> drawingToWorld;
    // Routing: a visit waiting for the plan, the coupling with the stereo, the
    // dense area's clicks, the vertex picker, the plan's zoom and pan tools.
    std::function<void(const PlanRect* shown)> runPendingVisit;
    std::function<void(const CanvasFrameInput&, const PlanRect& painted, double& lx, double& ly)> couple;
    std::function<bool(bool left, bool right, double worldX, double worldY)> areaClick;
    std::function<bool(float mouseX, float mouseY, float left, float top, const PlanRect& painted, int W, int H)>
        pickVertex;
    std::function<bool(const CanvasFrameInput&, ImDrawList*, const PlanCanvas&)> zoomToolOwns;
    // The engine's targets on the canvas.
    // A playing tutorial has the plan's mouse; the operator's click pauses it.
    std::function<bool()> tutorialOwnsInput;
    std::function<void()> pauseTutorial;
    std::function<void()> pushMarkToEngine;
    std::function<void(double px, double py, bool click)> pushPlanInputHeight;
    std::function<bool()> hostToolTakesPress;
    std::function<void()> hostToolReleased;
    std::function<void(qv3d::cadviews::MainMonoWcsView&)> beforeEngineLeftPress;
    std::function<void()> toggleStereoHold;
    // The operator moved the mark's height (Shift and the wheel): the
    // automatic elevation and the plan cursor keep it.
    std::function<void()> markHeightChanged;
    std::function<void(double x, double y)> toggleView3dAt;
    std::function<void(double factor)> zoomStereoStep;
    std::function<void(double x, double y, double wheel)> zoomPlanAtWheel;
    std::function<void(const std::string&)> status;
    // The stereo output's picture in pixels; false while no output reports it.
    std::function<bool(int& width, int& height)> stereoOutputSize;
    // The automatic elevation's mark on the plan, around (x, y).
    std::function<void(ImDrawList*, float x, float y, float size)> drawAutoZIndicator;
  };

  explicit DrawingPanel(Host host);

  // The panel's window for this frame, inside an interface frame.
  void Draw();

  // What the panel publishes (and the settings and self-tests adjust).
  DrawingPanelState& State() { return state_; }
  const DrawingPanelState& State() const { return state_; }
  // The canvas as laid out on the last frame (window pixels: left, right,
  // top, bottom) and its centre.
  std::array<float, 4> CanvasRect() const {
    return {state_.canvasLeft, state_.canvasRight, state_.canvasTop, state_.canvasBottom};
  }
  std::array<float, 2> CanvasCentre() const {
    return {0.5f * (state_.canvasLeft + state_.canvasRight), 0.5f * (state_.canvasTop + state_.canvasBottom)};
  }

  // The panel's window takes the focus when it is next drawn.
  void Focus() { focus_ = true; }
  bool FocusWaiting() const { return focus_; }
  // The plan's context menu opens when the panel is next drawn.
  void OpenContextMenu(bool onSelection);
  // The context menu's popup, opened when asked for; inside the panel's window.
  void DrawContextMenu();
  // The plan goes onto the stereo cursor once the stereo has one.
  void CentreOnCursor() { centreOnCursor_ = true; }
  void CentreOnCursorDone() { centreOnCursor_ = false; }
  bool CentreOnCursorWaiting() const { return centreOnCursor_; }
  // The plan frames the stereo block once its ground is estimated; forced:
  // even when the view already overlaps the block.
  void FrameBlock(bool forced = false);
  void CancelFrameBlock() { frameBlock_ = false; }
  bool FrameBlockWaiting() const { return frameBlock_; }
  bool FrameBlockForced() const { return frameBlockForced_; }
  // As FrameBlock(true), and framed at once on the images' plan positions
  // while the ground is still being estimated.
  void FrameBlockNow();
  // The plan comes back centred on a drawing point at that scale.
  void Recentre(double x, double y, double metresPerPixel);
  // The stereo's footprints and mark over the plan canvas (screen pixels).
  void DrawStereoOnPlan(ImDrawList* draw, float left, float top, float width, float height, const PlanRect& painted);
  // The free zone's margin shaded over the canvas while it is in force.
  void DrawFreeZoneFrame(ImDrawList* draw, float left, float top, float width, float height);

  // The 3D view comes back on once the plan's view changes asked for are done.
  void ReenterView3d() { reenterView3d_ = true; }
  bool ReenterView3dWaiting() const { return reenterView3d_; }

 private:
  bool BeginWindow();
  void DrawToolsColumn();
  PlanCanvas LayOutCanvas();
  void UpdatePlanView(qv3d::cadviews::MainMonoWcsView& view, const PlanCanvas& canvas);
  void FrameOnBlock(double canvasAspect);
  // A block's plan extent (world) onto the plan, unless the view already
  // overlaps it and the framing is not forced.
  void FrameBlockExtent(PlanRect extent, bool groundKnown, bool forced, double canvasAspect);
  void DrawEnginePicture(ImDrawList* draw, const PlanCanvas& canvas, qv3d::cadviews::MainMonoWcsView& view);
  CanvasFrameInput ReadInput(const PlanCanvas& canvas, qv3d::cadviews::MainMonoWcsView* view,
                             const PlanRect& painted, bool isPainted);
  void RouteInput(CanvasFrameInput& in, ImDrawList* draw, const PlanCanvas& canvas,
                  qv3d::cadviews::MainMonoWcsView* view, const PlanRect& painted);
  void CountHintTimes(const CanvasFrameInput& in, const PlanCanvas& canvas);
  void DrawMarks(ImDrawList* draw, const PlanCanvas& canvas, qv3d::cadviews::MainMonoWcsView* view,
                 const CanvasFrameInput& in);

  class Target;
  Host host_;
  DrawingPanelState state_;
  bool focus_ = false;
  bool contextMenu_ = false;
  bool centreOnCursor_ = false;
  bool frameBlock_ = false;
  bool frameBlockForced_ = false;
  bool frameBlockNow_ = false;
  bool recentre_ = false;
  double recentreX_ = 0, recentreY_ = 0, recentreMetresPerPixel_ = 0;
  bool reenterView3d_ = false;
};

}  // namespace lumetra
