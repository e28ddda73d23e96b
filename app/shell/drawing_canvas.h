#pragma once
// The arithmetic and the mouse routing of the drawing panel's plan canvas,
// kept apart from the window so that it can be driven without one.
//
// Canvas pixels are framebuffer pixels from the canvas's top-left corner.
// Drawing coordinates are the drawing's map system. The mapping between them
// always uses the rectangle the engine last painted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

struct PlanRect {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  double Width() const { return xmax - xmin; }
  double Height() const { return ymax - ymin; }
  // Not positive on either side (or not a number).
  bool Empty() const { return !(xmax > xmin && ymax > ymin); }
  bool operator==(const PlanRect&) const = default;
};

struct PlanPoint {
  double x = 0, y = 0;
};

// x = xmin + px / W * width, y = ymax - py / H * height.
PlanPoint CanvasToDrawing(const PlanRect& painted, int width, int height, double px, double py);
PlanPoint DrawingToCanvas(const PlanRect& painted, int width, int height, double x, double y);

// The canvas size in framebuffer pixels: each side of the available screen
// size at least 64, times the scale (1 when not positive), rounded, 64..8192.
void CanvasPixelSize(float availableWidth, float availableHeight, float scale, int& width, int& height);

// A canvas pixel kept 4 pixels off the engine window's border: 4 .. size - 5.
double ClampToCanvasInterior(double value, int size);

// The view rectangle refitted to the canvas aspect: vertical extent and
// horizontal centre kept. Nothing when it differs by at most 0.2 %; `logIt`
// tells whether the difference is over 2 %.
std::optional<PlanRect> RefitToAspect(const PlanRect& view, double canvasAspect, bool* logIt = nullptr);

// 64-bit FNV-1a of the path's bytes, xor version * 0x9e3779b97f4a7c15.
uint64_t RasterCacheKey(const std::string& utf8Path, uint64_t version);

// Open intervals on both axes.
bool RectsOverlap(const PlanRect& a, const PlanRect& b);

// The box of a rectangle's four corners carried through a plan transform (a
// turned drawing frame turns the rectangle, so two corners do not bound it).
PlanRect BoxOfCorners(const PlanRect& rect, const std::function<PlanPoint(double, double)>& transform);

// The extent of image plan positions, widened for an unknown ground by
// max(20, 0.35 * its larger side) on every side.
PlanRect WidenForUnknownGround(const PlanRect& extent);

}  // namespace lumetra

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

// The plan extent of a block's enabled images with a valid camera: their
// footprints on the ground at that height, or their plan positions without
// one. Inverted (xmin > xmax) when no image counts.
PlanRect BlockPlanExtent(const pg::PhotoBlock& block, std::optional<double> ground);

// The view rectangle that frames the extent: 5 % more on each axis, the axis
// short for the aspect lengthened, centred on the extent. Nothing for an empty
// extent or an aspect that is not positive.
std::optional<PlanRect> FrameExtent(const PlanRect& extent, double canvasAspect);

// A right drag that leaves a pending press: squared distance over 16.
bool RightDragStarted(double dx, double dy);
// The engine moved the system pointer: a jump over 150 pixels on either axis.
bool PointerJumped(long x0, long y0, long x1, long y1);

enum Modifier : int { kModShift = 1, kModCtrl = 2, kModAlt = 4 };
// The modifiers held in this frame, from the interface's keyboard state.
int ModifiersNow();

// What the wheel does over the canvas.
enum class WheelAction {
  ZoomEngine,         // the engine view zooms about the pointer
  StepParallax,       // the mark moves in height
  ZoomStereo,         // stereo zoom by 1.25 ^ wheel
  ZoomStereoFine,     // stereo zoom by 2 ^ (wheel / 4), while fine pointing
  ZoomPlanAtPointer,  // the plan zooms, the stereo follows
};
WheelAction ChooseWheelAction(bool linked, int modifiers, bool planSync, bool painted, double stereoPixelSize,
                              bool finePointing);
// The engine view's zoom factor: 1 / 1.2 for a step forward, 1.2 backward.
double EngineWheelFactor(double wheel);

// The panel's own cross-hair, drawn while the engine's picture (which carries
// its cursor) is hidden.
struct CrossHairInputs {
  bool cadShown = false;      // the engine's picture is on the canvas
  bool drawingReady = false;
  bool hovered = false, valid = false;
  bool finePointing = false;
  double mouseX = 0, mouseY = 0;  // the mouse in screen pixels
  double inputX = 0, inputY = 0;  // the engine's input point in canvas pixels
  double originX = 0, originY = 0, scale = 1;  // the canvas's screen origin and framebuffer scale
};
// Where it goes in screen pixels (whole pixels plus 0.5): at the mouse, or at
// the engine's input point while fine pointing; nothing when it is not drawn.
std::optional<PlanPoint> PanelCrossHairAt(const CrossHairInputs& in);

// One frame of the mouse over the canvas, as the window saw it.
struct CanvasFrameInput {
  bool hovered = false;  // the canvas button is hovered
  bool valid = false;    // the interface knows where the mouse is
  double lx = 0, ly = 0;  // canvas pixels, already clamped to the interior
  bool down[3] = {};      // left, right, middle
  bool clicked[3] = {};   // pressed this frame over the canvas
  bool released[3] = {};  // released this frame
  double wheel = 0;
  int modifiers = 0;
  bool linked = false;   // the stereo is on with a pair and a valid view
  bool painted = false;  // the engine has painted a non-empty rectangle
  bool engineEditing = false;
  bool planToolDrag = false;  // a pan or zoom-window drag of the plan tools runs
  bool planSync = false;      // the plan and the stereo zoom together
  bool finePointing = false;
  double stereoPixelSize = 0;  // metres per stereo screen pixel
};

// What the canvas routes the mouse to. Each call is one effect; the defaults
// take nothing.
class CanvasTarget {
 public:
  virtual ~CanvasTarget() = default;
  virtual void EngineMove(double, double, int) {}
  virtual void EngineButton(int /*button*/, bool /*down*/, double, double, int) {}
  virtual void EngineWheel(double /*lx*/, double /*ly*/, double /*wheel*/, int /*modifiers*/) {}
  virtual void PanStarted(double, double) {}
  virtual void PanMoved(double /*dx*/, double /*dy*/) {}
  virtual void PanEnded(double, double) {}
  virtual bool PlanToolsTakeLeft(bool /*clicked*/, bool /*down*/, double, double) { return false; }
  // A tracing tool that takes a left click: the dense area, then the fence.
  virtual bool AreaTracing() const { return false; }
  virtual void AddAreaVertex(double, double) {}
  virtual bool FenceTracing() const { return false; }
  virtual void AddFenceVertex(double, double) {}
  virtual int FenceVertexCount() const { return 0; }
  virtual void CloseArea() {}
  virtual void CloseFence() {}
  virtual bool HostToolTakesPress() { return false; }
  virtual void HostToolReleased() {}
  // Everything a plain left click does before the press reaches the engine.
  virtual void BeforeEngineLeftPress(double, double) {}
  // The entity id under the pixel, 0 for none.
  virtual uint32_t PickEntity(double, double) { return 0; }
  virtual uint32_t SelectionCount() const { return 0; }
  virtual bool IsSelected(uint32_t) const { return false; }
  virtual void SelectOnly(uint32_t) {}
  virtual void RequestContextMenu(bool /*onSelection*/) {}
  virtual void ToggleStereoHold() {}
  virtual void ToggleView3dAt(double, double) {}
  virtual void Wheel(WheelAction, double /*wheel*/, double, double, int /*modifiers*/) {}
  virtual void Status(const std::string&) {}
};

// The routing state kept from frame to frame.
struct CanvasInputState {
  bool leftForwarded = false;
  bool rightForwarded = false;
  bool hostToolPress = false;
  bool panning = false;
  double panStartX = 0, panStartY = 0, panLastX = 0, panLastY = 0;
  bool rightPending = false;
  double rightX = 0, rightY = 0;
};

// The bookkeeping of forwarded buttons whose release the panel did not see;
// run every frame before the routing.
void ForgetUnseenReleases(CanvasInputState& state, const CanvasFrameInput& in);

// The mouse rules of one frame in which the canvas is active (the mouse is
// valid, and it is over the canvas or a button is latched).
void RouteCanvasMouse(CanvasInputState& state, const CanvasFrameInput& in, CanvasTarget& target);

// The canvas holds the mouse: a button went to the engine, a pan or a right
// press runs, or a plan-tool drag.
bool CanvasLatched(const CanvasInputState& state, bool planToolDrag);

}  // namespace lumetra
