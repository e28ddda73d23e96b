#pragma once
// The rules that keep the plan and the stereo view in step, as arithmetic:
// when the plan follows the stereo cursor, when the mouse drives the mark
// finely, the edge roaming band and speed, and the plan's scale changes.
// Plan metres per pixel are the painted width over the canvas width.
#include "app/shell/drawing_canvas.h"

namespace lumetra {

// The plan re-centres on the cursor when it moved more than half a plan pixel
// since the last follow point and lies outside the central 80 % of the view on
// either axis, or always when the plan is in step with the stereo.
bool PlanFollowsCursor(const PlanRect& view, double cursorX, double cursorY, bool lastValid, double lastX,
                       double lastY, double planMetresPerPixel, bool planSync);

struct FinePointingInputs {
  bool roaming = false;
  bool held = false;
  bool painted = false;
  double stereoPixel = 0;  // metres per stereo pixel
  double planPixel = 0;    // metres per plan pixel
  bool valid = false;
  bool hoveredOrLatched = false;
  bool middlePan = false;
  bool coolDownOver = false;
  bool finePointingSetting = false;
  bool engineToolActive = false;
  bool planSync = false;
};
// Fine pointing is wanted (switches on or stays on).
bool FinePointingWanted(const FinePointingInputs& in);

// The edge band in canvas pixels along one axis of `size` pixels: the free
// zone's margin while it is in force, else max(24, 0.06 * min(W, H)).
double EdgeBand(bool freeZone, double freeZoneSize, int size, int width, int height);

// While the pointer is in an edge band the view asks for its next frame this
// soon: resting there rolls the view after a moment, with no input to wake the loop.
inline constexpr double kEdgeBandFrameSeconds = 1.0 / 60.0;

// -(band - m) / band near the start, (m - (size - band)) / band near the end, else 0.
double EdgeFactor(double m, double band, int size);

// The factor that scales the view rectangle: W * a / width when a > 0, else
// 1 / b when b > 0; 0 when neither (nothing to do).
double PlanScaleFactor(int canvasWidth, double viewWidth, double a, double b);
// The rectangle scaled by g about (x, y).
PlanRect ScaleAbout(const PlanRect& rect, double g, double x, double y);
// The wheel's plan zoom factor: target is the plan pixel the stereo would
// have after its next step; a backward turn that the target would not widen
// zooms out by 2 ^ (-wheel / 4).
double WheelPlanFactor(double wheel, double targetPlanPixel, double currentPlanPixel, int canvasWidth,
                       double viewWidth);

}  // namespace lumetra
