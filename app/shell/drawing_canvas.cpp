/*
 * Maps between canvas pixels and drawing coordinates, works out view rectangles, and turns one
 * frame of mouse input into calls on a CanvasTarget. The geometry functions keep no state; the
 * routing keeps its memory in the caller's CanvasInputState, so that a press, its drag and its
 * release can be matched across frames. RouteCanvasMouse lets a middle-button pan claim the frame
 * first, then handles the pointer move, the left button, the right button and the wheel in that
 * order.
 */
#include "app/shell/drawing_canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/foundation/translate.h"
#include "base/hash.h"
#include "pg/footprint.h"
#include "pg/tie_points.h"

namespace lumetra {

int ModifiersNow() {
  const ImGuiIO& io = ImGui::GetIO();
  return (io.KeyShift ? kModShift : 0) | (io.KeyCtrl ? kModCtrl : 0) | (io.KeyAlt ? kModAlt : 0);
}

PlanPoint CanvasToDrawing(const PlanRect& painted, int width, int height, double px, double py) {
  // A canvas without a size counts as one pixel, which avoids a division by zero.
  const double w = width > 0 ? width : 1;
  const double h = height > 0 ? height : 1;
  return {painted.xmin + px / w * painted.Width(), painted.ymax - py / h * painted.Height()};
}

PlanPoint DrawingToCanvas(const PlanRect& painted, int width, int height, double x, double y) {
  // Only an exact zero is replaced, so a rectangle with a negative side still maps with its sign.
  const double rw = painted.Width() != 0 ? painted.Width() : 1;
  const double rh = painted.Height() != 0 ? painted.Height() : 1;
  return {(x - painted.xmin) / rw * width, (painted.ymax - y) / rh * height};
}

void CanvasPixelSize(float availableWidth, float availableHeight, float scale, int& width, int& height) {
  const float s = scale > 0 ? scale : 1.0f;
  auto side = [s](float available) {
    // The minimum of 64 applies before the scale as well as after it: a side of 10 at scale 2
    // gives 128, not 64. The result stays a double until it is clamped, so the cast to int is in
    // range.
    const double pixels = std::lround(std::max(available, 64.0f) * s);
    return static_cast<int>(std::clamp(pixels, 64.0, 8192.0));
  };
  width = side(availableWidth);
  height = side(availableHeight);
}

double ClampToCanvasInterior(double value, int size) {
  // On a tiny canvas size - 5 falls below 4; raising it to 4 keeps the bounds in the order
  // std::clamp requires.
  const double high = std::max(4.0, static_cast<double>(size) - 5.0);
  return std::clamp(value, 4.0, high);
}

std::optional<PlanRect> RefitToAspect(const PlanRect& view, double canvasAspect, bool* logIt) {
  if (logIt) *logIt = false;
  // The negated comparison also turns away an aspect that is not a number, and the Empty test
  // keeps the height below from being zero.
  if (view.Empty() || !(canvasAspect > 0)) return std::nullopt;
  const double aspect = view.Width() / view.Height();
  const double difference = std::fabs(aspect / canvasAspect - 1.0);
  if (!(difference > 0.002)) return std::nullopt;
  if (logIt) *logIt = difference > 0.02;
  const double cx = 0.5 * (view.xmin + view.xmax);
  // Only the width changes. A 200 by 100 view at x 0..200 with a canvas aspect of 2.02 gets half =
  // 101 and becomes x -1..201.
  const double half = 0.5 * view.Height() * canvasAspect;
  return PlanRect{cx - half, view.ymin, cx + half, view.ymax};
}

uint64_t RasterCacheKey(const std::string& utf8Path, uint64_t version) {
  // The product wraps modulo 2^64. The multiplier is odd, so different versions give different
  // products and one path never has the same key for two versions.
  return base::Fnv1a(utf8Path) ^ (version * 0x9e3779b97f4a7c15ull);
}

PlanRect BoxOfCorners(const PlanRect& rect, const std::function<PlanPoint(double, double)>& transform) {
  // Starts inverted, so that the first corner sets all four sides.
  PlanRect box{1e300, 1e300, -1e300, -1e300};
  for (const double x : {rect.xmin, rect.xmax}) {
    for (const double y : {rect.ymin, rect.ymax}) {
      const PlanPoint p = transform(x, y);
      box.xmin = std::min(box.xmin, p.x);
      box.ymin = std::min(box.ymin, p.y);
      box.xmax = std::max(box.xmax, p.x);
      box.ymax = std::max(box.ymax, p.y);
    }
  }
  return box;
}

bool RectsOverlap(const PlanRect& a, const PlanRect& b) {
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

PlanRect WidenForUnknownGround(const PlanRect& extent) {
  // An inverted extent stays inverted: its sides are negative, so it grows by 20, which is lost
  // next to 1e300.
  const double grow = std::max(20.0, 0.35 * std::max(extent.Width(), extent.Height()));
  return {extent.xmin - grow, extent.ymin - grow, extent.xmax + grow, extent.ymax + grow};
}

PlanRect BlockPlanExtent(const pg::PhotoBlock& block, std::optional<double> ground) {
  PlanRect extent{1e300, 1e300, -1e300, -1e300};
  auto grow = [&extent](pg::Vec2 p) {
    extent.xmin = std::min(extent.xmin, p.x);
    extent.ymin = std::min(extent.ymin, p.y);
    extent.xmax = std::max(extent.xmax, p.x);
    extent.ymax = std::max(extent.ymax, p.y);
  };
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::BlockImage& image = block.images[i];
    // The camera index is checked here because it subscripts block.cameras below.
    if (!image.enabled || image.camera < 0 || image.camera >= static_cast<int>(block.cameras.size())) continue;
    // Tests whether a height was given, not its value: a ground at height 0 still uses footprints.
    if (ground) {
      for (const pg::Vec2& corner : pg::ImageFootprint(block.cameras[image.camera], image.pose, *ground, 0)) {
        grow(corner);
      }
    } else {
      grow(pg::ImagePlanPosition(block, static_cast<int>(i)));
    }
  }
  return extent;
}

std::optional<PlanRect> FrameExtent(const PlanRect& extent, double canvasAspect) {
  // A single image position is an empty box: it still deserves a view, so only
  // a box inverted on either axis counts as empty here.
  if (!(extent.xmax >= extent.xmin && extent.ymax >= extent.ymin) || !(canvasAspect > 0)) return std::nullopt;
  double w = extent.Width() * 1.05;
  double h = extent.Height() * 1.05;
  if (w <= 0 && h <= 0) return std::nullopt;
  // The short axis is lengthened, never the long one cut, so the whole extent stays in view.
  if (w < h * canvasAspect) {
    w = h * canvasAspect;
  } else {
    h = w / canvasAspect;
  }
  const double cx = 0.5 * (extent.xmin + extent.xmax);
  const double cy = 0.5 * (extent.ymin + extent.ymax);
  return PlanRect{cx - 0.5 * w, cy - 0.5 * h, cx + 0.5 * w, cy + 0.5 * h};
}

bool RightDragStarted(double dx, double dy) { return dx * dx + dy * dy > 16.0; }

bool PointerJumped(long x0, long y0, long x1, long y1) {
  return std::labs(x1 - x0) > 150 || std::labs(y1 - y0) > 150;
}

WheelAction ChooseWheelAction(bool linked, int modifiers, bool planSync, bool painted, double stereoPixelSize,
                              bool finePointing) {
  // The order of the tests is the priority: Shift wins over Ctrl, and both win over the plan sync.
  // Alt is not looked at.
  if (!linked) return WheelAction::ZoomEngine;
  if (modifiers & kModShift) return WheelAction::StepParallax;
  if (modifiers & kModCtrl) return WheelAction::ZoomStereo;
  if (planSync && painted && stereoPixelSize > 0) {
    return finePointing ? WheelAction::ZoomStereoFine : WheelAction::ZoomPlanAtPointer;
  }
  return WheelAction::ZoomEngine;
}

// Only the sign counts, so a wheel of 3 zooms no further than a wheel of 1.
double EngineWheelFactor(double wheel) { return wheel > 0 ? 1.0 / 1.2 : 1.2; }

std::optional<PlanPoint> PanelCrossHairAt(const CrossHairInputs& in) {
  // Fine pointing does without the hover and valid tests, since the position then comes from the
  // engine's input point and not from the mouse.
  if (in.cadShown || !in.drawingReady || !((in.hovered && in.valid) || in.finePointing)) return std::nullopt;
  const double s = in.scale > 0 ? in.scale : 1;
  const double x = in.finePointing ? in.originX + in.inputX / s : in.mouseX;
  const double y = in.finePointing ? in.originY + in.inputY / s : in.mouseY;
  return PlanPoint{std::floor(x) + 0.5, std::floor(y) + 0.5};
}

void ForgetUnseenReleases(CanvasInputState& state, const CanvasFrameInput& in) {
  // A release seen in this frame keeps the flag, because RouteCanvasMouse still needs it to send
  // the button-up.
  if (state.leftForwarded && !in.down[0] && !in.released[0]) state.leftForwarded = false;
  if (state.rightForwarded && !in.down[1] && !in.released[1]) state.rightForwarded = false;
}

bool CanvasLatched(const CanvasInputState& state, bool planToolDrag) {
  return state.leftForwarded || state.rightForwarded || state.panning || state.rightPending || planToolDrag;
}

namespace {

// The pan owns every frame from its first click to the frame the middle
// button is seen up; true while it does.
bool RouteMiddlePan(CanvasInputState& state, const CanvasFrameInput& in, CanvasTarget& target) {
  // The pan must start over the canvas, but later frames test only the button, so it goes on when
  // the pointer leaves.
  if (in.clicked[2] && in.hovered && !state.panning) {
    state.panning = true;
    state.panStartX = state.panLastX = in.lx;
    state.panStartY = state.panLastY = in.ly;
    target.PanStarted(in.lx, in.ly);
    return true;
  }
  if (!state.panning) return false;
  if (in.down[2]) {
    if (in.lx != state.panLastX || in.ly != state.panLastY) {
      target.PanMoved(in.lx - state.panLastX, in.ly - state.panLastY);
      state.panLastX = in.lx;
      state.panLastY = in.ly;
    }
    // RouteCanvasMouse returns early during a pan, so the engine gets its pointer position from
    // here.
    target.EngineMove(in.lx, in.ly, in.modifiers);
  } else {
    state.panning = false;
    target.PanEnded(in.lx, in.ly);
  }
  return true;
}

void RouteLeft(CanvasInputState& state, const CanvasFrameInput& in, CanvasTarget& target) {
  // Asked on every frame outside a pan, not only on a click, so the plan tools can follow a drag
  // and see its end.
  if (target.PlanToolsTakeLeft(in.clicked[0], in.down[0], in.lx, in.ly)) return;
  if (!in.clicked[0]) return;
  if (target.AreaTracing()) {
    // Without a painted rectangle a pixel has no drawing position; the click is still used up and
    // does not reach the engine.
    if (in.painted) target.AddAreaVertex(in.lx, in.ly);
    return;
  }
  if (target.FenceTracing()) {
    if (in.painted) {
      target.AddFenceVertex(in.lx, in.ly);
      target.Status(TranslateFormat("dtmfence.vertices_fmt", target.FenceVertexCount()));
    }
    return;
  }
  if (target.HostToolTakesPress()) {
    // Remembered so that the release is reported to the host tool although the engine never saw
    // the press.
    state.hostToolPress = true;
    return;
  }
  target.BeforeEngineLeftPress(in.lx, in.ly);
  target.EngineButton(0, true, in.lx, in.ly, in.modifiers);
  state.leftForwarded = true;
}

void RouteRight(CanvasInputState& state, const CanvasFrameInput& in, CanvasTarget& target) {
  if (in.clicked[1] && in.hovered) {
    if (target.AreaTracing()) {
      target.CloseArea();
    } else if (target.FenceTracing()) {
      if (target.FenceVertexCount() < 3) target.Status(Translate("dtmfence.need_three"));
      target.CloseFence();
    } else if (in.engineEditing) {
      target.EngineButton(1, true, in.lx, in.ly, in.modifiers);
      state.rightForwarded = true;
    } else {
      // A click and a drag look the same at the press, so the decision waits for the release or
      // for enough movement.
      state.rightPending = true;
      state.rightX = in.lx;
      state.rightY = in.ly;
    }
  }
  if (state.rightPending) {
    // Tests the button state and not the release event, so a press whose release went unseen is
    // settled at the next routed frame.
    if (!in.down[1]) {
      state.rightPending = false;
      const uint32_t picked = target.PickEntity(in.lx, in.ly);
      if (in.linked && picked == 0 && target.SelectionCount() == 0) {
        target.ToggleStereoHold();
      } else {
        // An entity that is already selected leaves the selection alone, so a right click on one
        // of several selected entities keeps them all.
        if (picked != 0 && !target.IsSelected(picked)) target.SelectOnly(picked);
        target.RequestContextMenu(picked != 0);
      }
    } else if (RightDragStarted(in.lx - state.rightX, in.ly - state.rightY)) {
      state.rightPending = false;
      // Uses the place of the press, not where the drag has got to.
      target.ToggleView3dAt(state.rightX, state.rightY);
    }
  }
  if (state.rightForwarded && in.released[1]) {
    target.EngineButton(1, false, in.lx, in.ly, in.modifiers);
    state.rightForwarded = false;
  }
}

}  // namespace

void RouteCanvasMouse(CanvasInputState& state, const CanvasFrameInput& in, CanvasTarget& target) {
  if (RouteMiddlePan(state, in, target)) return;
  target.EngineMove(in.lx, in.ly, in.modifiers);
  RouteLeft(state, in, target);
  // Comes after RouteLeft, so a press and release within one frame reach the engine as down, then
  // up.
  if (in.released[0]) {
    if (state.leftForwarded) {
      target.EngineButton(0, false, in.lx, in.ly, in.modifiers);
      state.leftForwarded = false;
      target.HostToolReleased();
    }
    if (state.hostToolPress) {
      target.HostToolReleased();
      state.hostToolPress = false;
    }
  }
  RouteRight(state, in, target);
  // A resting wheel must stop here, since EngineWheelFactor would take 0 as a step backward.
  if (in.hovered && std::fabs(in.wheel) > 1e-6) {
    const WheelAction action =
        ChooseWheelAction(in.linked, in.modifiers, in.planSync, in.painted, in.stereoPixelSize, in.finePointing);
    target.Wheel(action, in.wheel, in.lx, in.ly, in.modifiers);
  }
}

}  // namespace lumetra
