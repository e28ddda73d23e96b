#pragma once
// The drawing panel in its 3D mode: the oblique 3D view of the drawing over
// the dense cloud takes the panel's canvas and mouse while it is on, coupled
// with the stereo (the stereo cursor follows the ground under the mouse, the
// floating mark is drawn where it stands, fine pointing drives the mark along
// the view's heading). It keeps the view, its turns and what the self-tests
// read of the last frame.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/drawing_canvas.h"

struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class FrameActions;

class DenseCloudController;
class DrawingPanel;
class ObliqueCloud;
class ObliqueView;
class PlanStereoCoupler;
class PlanVertexOverlay;
class StereoLink;
struct AppSettings;
struct PlanCanvas;

// What the self-test scenarios read of the 3D view's last frame.
struct View3dState {
  bool finePointing3d = false;  // fine pointing from the 3D view (its own flag, the same point and anchor)
  std::optional<int> lastOrientedPairSerial;  // the satellite pair the 3D view was last turned for
  // Where the 3D view drew the floating mark and its ground point (window
  // pixels), and the last click that fine pointing in the 3D view delivered.
  bool view3dMarkDrawn = false, view3dGroundDrawn = false;
  std::array<float, 2> view3dMarkAt{}, view3dGroundAt{};
  struct FineClick {
    bool set = false;
    double x = 0, y = 0, z = 0;  // drawing x, y and the height
  } finePointingClick;
};

class DrawingPanel3d {
 public:
  struct Host {
    // The open drawing's view (null without one) and the engine's view
    // whatever its state (null before the first drawing).
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<qv3d::cadviews::MainMonoWcsView*()> engineView;
    std::function<bool()> drawingReady;
    std::function<bool()> modalJobRunning;
    std::function<GLFWwindow*()> window;
    std::function<AppSettings&()> settings;
    std::function<DrawingPanel&()> panel;
    std::function<StereoLink&()> stereo;  // the shell's stereo, never null
    std::function<DenseCloudController*()> dense;  // null before the dense windows make it
    // The stereo: on, held, linked (on with a pair and a valid view).
    std::function<bool()> stereoEnabled;
    std::function<bool()> stereoHeld;
    std::function<bool()> stereoLinked;
    // The plan and the stereo in step: the roaming, the fine pointing's point
    // (the plan's ends while the view points), the pointer's moves back onto
    // the mark, the stereo's zoom step and trip.
    std::function<PlanStereoCoupler&()> coupler;
    std::function<PlanPoint(double x, double y)> worldToDrawing;
    std::function<PlanPoint(double x, double y)> drawingToWorld;
    // The world height of a drawing point's height (the drawing's map system).
    std::function<double(double x, double y, double z)> drawingHeightToWorld;
    std::function<void()> runPendingVisit;
    std::function<void()> toggleStereoHold;
    // The plan's Show strip over the view, kept in front of it.
    std::function<void(float x, float y, float width, float height)> drawShowStrip;
    std::function<PlanVertexOverlay&()> vertices;
    // The dense area's tracing keeps the keys; else the drawing's keys.
    std::function<bool()> areaKeys;
    std::function<void()> drawingKeys;
    std::function<void(float left, float top, float width, float height)> drawTriad;
    // The operator moved the mark's height (Shift and the wheel): the
    // automatic elevation and the plan cursor keep it.
    std::function<void()> markHeightChanged;
    std::function<void(const std::string&)> status;
    std::function<void(const std::string&)> error;
    // What waits for the end of a frame.
    FrameActions* frameActions = nullptr;
  };
  explicit DrawingPanel3d(Host host);
  ~DrawingPanel3d();
  DrawingPanel3d(const DrawingPanel3d&) = delete;
  DrawingPanel3d& operator=(const DrawingPanel3d&) = delete;

  bool On() const { return on_; }
  // The 3D view; null until first entered.
  ObliqueView* View() const { return view_.get(); }
  View3dState& State() { return state_; }
  const View3dState& State() const { return state_; }

  // Enters or leaves the 3D view.
  void Toggle();
  // The 3D view off and detached from the drawing (the drawing closes or
  // changes under it).
  void Exit();
  // The panel's canvas: false when the plan is drawn there (the 3D view off).
  // The view leaves a drawing that went away, and comes on by itself once
  // after the stereo came on (EnterAutomatically).
  bool DrawInPanel(const PlanCanvas& canvas);
  // The Rotation button of the plan's Show strip, for a block flown on the
  // diagonal. Offered while the stereo is on over a pair of frame images and
  // the navigation turns the block away from east; the view is already there
  // when the 3D view looks straight down with its right along the
  // navigation's axis. Aligning enters the 3D view when it is off and turns
  // it so, at the stereo's scale, at the end of the frame.
  bool NavRotationOffered() const;
  bool NavViewAligned() const;
  void AlignNavView();
  // A turn like the block's flight direction waits for its frame.
  bool TurnWaiting() const { return turnWaiting_; }

 private:
  // For a satellite pair, or with the stereo on for a block flown off the
  // east-west line: the view comes on turned like the stereo.
  void EnterAutomatically();
  // The turn like the block's flight direction, at that scale (metres per
  // pixel, 0 keeps the zoom), at the end of the first frame the view can take it.
  void TurnLikeFlight(double metresPerPixel);
  void TurnForSatellitePair();
  void FinePoint(bool hovered, bool valid, int W, int H, float scale);
  void Draw(float x, float y, float width, float height, int W, int H, float scale);

  Host host_;
  std::unique_ptr<ObliqueCloud> cloud_;  // the dense products, for the view's whole life
  std::unique_ptr<ObliqueView> view_;    // made when first entered
  bool on_ = false;
  bool turnWaiting_ = false;
  View3dState state_;
};

}  // namespace lumetra
