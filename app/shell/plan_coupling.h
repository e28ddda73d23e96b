#pragma once
// The rules that keep the plan and the stereo view in step, as arithmetic:
// when the plan follows the stereo cursor, when the mouse drives the mark
// finely, the edge roaming band and speed, and the plan's scale changes.
// Plan metres per pixel are the painted width over the canvas width. The
// PlanStereoCoupler carries them out once a frame on the drawing panel.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/drawing_canvas.h"
#include "app/shell/plan_stereo_state.h"

struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::imagestereo {
struct StereoViewGeometry;
}

namespace lumetra {

class ObliqueView;
class StereoLink;
struct AppSettings;
struct DrawingPanelState;
struct SimulatedInput;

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

// The plan and the stereo in step: the plan follows the stereo cursor, the
// cursor follows the mouse, fine pointing, edge roaming, the stereo trip, the
// engine's display height, and the plan's and the stereo's scales. It keeps
// the roaming switch, the fine pointing, a height chosen for the mark while
// the stereo was off, and the pointer's moves onto the mark that wait until
// the plan or the 3D view can make them.
class PlanStereoCoupler {
 public:
  struct Host {
    std::function<AppSettings&()> settings;
    std::function<GLFWwindow*()> window;  // null before the main window exists
    // While the photogrammetric mouse holds the pointer it takes a point the
    // program places it at (window coordinates) and answers true; otherwise
    // the window library places the pointer.
    std::function<bool(int32_t x, int32_t y)> placeHeldPointer;
    std::function<DrawingPanelState&()> panel;
    std::function<StereoLink&()> stereo;  // the shell's stereo, never null
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null without a drawing
    std::function<bool()> drawingReady;
    std::function<bool()> stereoOn;
    std::function<bool()> stereoHeld;
    // The 3D view while it is on in place of the plan; null otherwise.
    std::function<ObliqueView*()> view3d;
    std::function<PlanPoint(double x, double y)> worldToDrawing;
    std::function<PlanPoint(double x, double y)> drawingToWorld;
    // The drawing height of a world point (the drawing's map system).
    std::function<double(double x, double y, double z)> worldToDrawingHeight;
    // A self-test's pointer, moved with the system's.
    std::function<SimulatedInput&()> simulated;
    // The navigator's roaming from pair to pair: its state and its switch.
    std::function<bool()> navigatorRoaming;
    std::function<void(bool on, const char* reason)> setNavigatorRoaming;
    std::function<void(const std::string&)> status;
    std::function<void(const char* reason)> saveSettings;
    // The stereo output's picture in pixels; false while no output reports it.
    std::function<bool(int& width, int& height)> stereoOutputSize;
    // The mark's height was set by hand: the automatic elevation keeps it and
    // the point is the last one measured.
    std::function<void()> markHeightChanged;
  };
  explicit PlanStereoCoupler(Host host) : host_(std::move(host)) {}

  // The record shared with the 3D view's fine pointing (the same point and
  // anchor) and its edge pan; the self-tests read its counters.
  PlanStereoCoupling& State() { return state_; }
  const PlanStereoCoupling& State() const { return state_; }

  // Roaming of the stereo view from pair to pair, with a logged reason.
  bool Roaming() const { return roaming_; }
  void SetRoaming(bool on, const char* reason);
  // The navigator's own roaming after its step (it comes on when the pointer
  // reaches the stereo monitor); wasOn: before that step; centreRequested: the
  // step asked for the pointer at the view's centre (the pointer reached the
  // stereo monitor).
  void FollowNavigatorRoaming(bool wasOn, bool centreRequested);
  bool TakePointerToCentre();

  // The plan's fine pointing: the mouse drives the mark finely.
  bool FinePointing() const { return finePointing_; }
  // The fine-pointing setting switched by the operator, saved.
  void ToggleFinePointing();
  // Ends it where it stands, without taking the pointer back (the mark
  // held, the stereo off or not linked, the 3D view's own fine pointing).
  void EndFinePointing() { finePointing_ = false; }
  // The flag alone, for a test's set-up.
  void PutFinePointing(bool on) { finePointing_ = on; }

  // The pointer onto the floating mark, on the first frame that can take it:
  // the plan hovered and painted without fine pointing, or the 3D view
  // linked. The reader that carries it out takes it.
  void RequestPointerToMark() { pointerToMark_ = true; }
  bool PointerToMarkWaiting() const { return pointerToMark_; }
  void DropPointerToMark() { pointerToMark_ = false; }
  // The pointer back onto the mark after the hold was released.
  bool TakeResume();
  // Both moves dropped: the stereo is off.
  void DropPointerRequests();

  // What follows the stereo's switches here: on, a height chosen with the
  // stereo off waits to be given to the mark; off, the roaming, the fine
  // pointing and the edge pan end. A held mark ends the fine pointing, a
  // released one takes the pointer back onto it.
  void StereoSwitched(bool on);
  void HoldChanged(bool held);
  // The mark's own reset and hold by the navigator.
  void MarkResumed() { state_.stereoResumed = false; }
  // An Esc ended a command (the stereo's Esc rule waits after it).
  void CommandEscaped();
  double LastCommandEsc() const { return state_.lastCommandEsc; }
  // The follow point: where the plan last followed the stereo cursor.
  void SetFollowPoint(double x, double y);
  void DropFollowPoint() { state_.lastFollowValid = false; }
  // The stereo takes the plan's scale on the next painted frame.
  void RequestScaleFromPlan() { state_.stereoSwitched = true; }

  // A height for the mark set with the stereo off (the wheel, the photo
  // mouse): it wins for points put in on the plan until the stereo takes it
  // or the drawing closes.
  std::optional<double> HeightSetWithStereoOff() const;
  void SetHeightWithStereoOff(double z);
  void DropHeightSetWithStereoOff() { stereoOffHeight_.chosen = false; }
  // The stereo came on: that height waits to be given to the mark.
  bool HeightWaitingForStereo() const { return stereoOffHeight_.apply; }
  // A height chosen while the stereo was off is given to the mark at the plan
  // mouse once the stereo is on with a pair (before the plan's view is drawn).
  void ApplyHeightChosenWithStereoOff();

  // The pointer onto a canvas pixel / a client pixel of the main window.
  void WarpPointerToCanvas(double px, double py);
  void WarpPointer(double x, double y);
  // The plan's scale: a metres per pixel when a > 0, else 1 / b times its
  // size; about the stereo cursor when it is in the view, else its centre.
  void SetPlanScale(double a, double b);
  // Frames the plan on the stereo cursor, as wide as the stereo's ground;
  // aspect is the canvas's width / height. False while there is no cursor
  // point yet (the plan waits for it).
  bool CentrePlanOnCursor(double aspect);
  // The wheel over the plan while the stereo is in step: the plan zooms about
  // the drawing point to the stereo's next scale.
  void ZoomPlanAtWheel(double x, double y, double wheel);
  // Metres a second an edge roll moves the view while the free zone is in
  // force: half the ground the stereo output's picture spans. 0 when the
  // output's picture or the stereo's scale is not known (the view's own
  // speed then holds).
  double FreeZoneRollSpeed() const;
  // One stereo zoom step in the direction of the factor; with the plan in
  // step, the plan (or the 3D view in its place) takes the stereo's next
  // scale and the stereo follows it.
  void ZoomStereoStep(double factor);
  // The stereo at one image pixel per screen pixel, the plan following when in step.
  void StereoOneToOne();
  // The fine-pointing point as the engine's next input point.
  void PushMarkToEngine();
  // The fine-pointing point in the drawing's system, its height included.
  std::array<double, 3> FinePointInDrawing() const;
  // A left press on the plan handed to the engine: the mark measures there
  // and, while fine pointing, its point is the engine's next input point.
  void BeforeEngineLeftPress(qv3d::cadviews::MainMonoWcsView& view);
  // The stereo trip: over, the operator drives the mark from a view with a
  // cursor point; left, the mouse has left that view.
  void CheckStereoTrip(bool over, bool left);
  // The plan and the stereo in step, once per frame while linked; lx, ly may
  // become the fine-pointing point's canvas pixel.
  void Couple(const CanvasFrameInput& in, const PlanRect& painted, double& lx, double& ly);

 private:
  // The mark's height in the drawing's system, at the mark's place.
  double MarkHeightInDrawing(const imagestereo::StereoViewGeometry& g, double markHeight) const;

  // A height for the mark chosen while the stereo was off, waiting for it.
  struct StereoOffHeight {
    bool chosen = false;
    double height = 0;
    bool apply = false;  // the stereo came on: given to the mark before the next plan view
  };

  Host host_;
  PlanStereoCoupling state_;
  StereoOffHeight stereoOffHeight_;
  bool roaming_ = false;
  bool finePointing_ = false;
  bool pointerToMark_ = false;
  bool resume_ = false;
};

}  // namespace lumetra
