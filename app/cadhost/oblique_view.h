#pragma once
// The rotatable 3D view of the drawing panel: the drawing of the main CAD
// view seen through a second engine view (MainMonoUcsView) over the dense
// cloud, orbited with the right button, panned with the middle button and
// zoomed with the wheel, turned to side views or to a vertical view with a
// heading, and drawn in with the engine's tools.
//
// World coordinates are the project's (those of the main view's drawing). The
// engine view works in local coordinates, world minus a local origin chosen at
// entry. Panel pixels count from the top-left corner; the engine view's zoom
// and pan take y from the bottom, which this class converts.
//
// User-interface thread only, with the program's OpenGL context current.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cadhost/best_view_image.h"
#include "app/cadhost/main_mono_ucs_view.h"

struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

struct AppSettings;

using qv3d::cadviews::Vec3d;

// The orthographic camera of the view for the panel, in world coordinates.
struct ObliqueCamera {
  Vec3d position{0, 0, 0};    // the centre of the view
  Vec3d direction{0, 0, -1};  // unit vector the camera looks along
  Vec3d up{0, 1, 0};          // unit vector
  double halfHeight = 1;      // half the view's height, drawing units
  double aspect = 1;          // panel width over panel height
  double depth = 2000;        // the smallest depth range the cloud renderer uses
  bool valid = false;
};

// What the view needs of the dense products: the surface model under a plan
// point and a picture of the cloud through the view's camera.
class ObliqueCloud {
 public:
  virtual ~ObliqueCloud() = default;
  // Height of the loaded surface model at the world plan point; empty where it has none.
  virtual std::optional<double> DsmHeightAt(double x, double y) const = 0;
  virtual bool HasCloud() const = 0;
  // A texture of the cloud seen through the camera (rows bottom-up), 0 when nothing is drawn.
  virtual unsigned RenderCloudForCamera(const ObliqueCamera& camera, int width, int height, double groundHeight,
                                        const AppSettings& settings) = 0;
  // The photo the renderer colours the points with (valid flag off: none).
  virtual void SetImageView(const CloudImageView&) {}
};

// One frame's mouse, in screen units (as the interface reports it).
struct ObliqueMouse {
  bool valid = false;
  double x = 0, y = 0;
  bool down[3] = {false, false, false};  // left, right, middle
  bool pressed[3] = {false, false, false};
  bool released[3] = {false, false, false};
  double wheel = 0;
  bool shift = false, ctrl = false, alt = false;
};

struct ObliqueViewState;

class ObliqueView {
 public:
  ObliqueView();
  ~ObliqueView();
  ObliqueView(const ObliqueView&) = delete;
  ObliqueView& operator=(const ObliqueView&) = delete;

  // Switches the 3D view on over the main view's plan rectangle; false with
  // the reason in error when it stays off.
  bool Enter(qv3d::cadviews::MainMonoWcsView& main, void* mainWindow, double groundHeight, int width, int height,
             std::string* error = nullptr);
  // Back to the plan, at the rectangle the 3D view shows.
  void Leave(qv3d::cadviews::MainMonoWcsView& main);
  // Off without touching the main view; the engine view is closed and detached.
  void Exit();
  // The main view's drawing went away before Exit: drops the engine view
  // without asking the engine about the drawing.
  void ForgetDrawing();
  bool Active() const { return active_; }
  void* AttachedDrawing() const;

  // Per frame: renders and composes the panel at (x, y) of the given screen
  // size and pixel size. underlay draws under the cloud.
  void Draw(ImDrawList* draw, float x, float y, float screenWidth, float screenHeight, int width, int height,
            ObliqueCloud* cloud, const AppSettings& settings, const pg::PhotoBlock* block,
            const std::function<void(ImDrawList*)>& underlay = {});
  // Per frame: navigation and the input to the drawing, from the interface's mouse.
  void HandleMouse(float x, float y, float scale, int width, int height, bool over, ObliqueCloud* cloud,
                   bool wheelAllowed);
  // The same with the mouse given.
  void HandleInput(const ObliqueMouse& mouse, float x, float y, float scale, int width, int height, bool over,
                   ObliqueCloud* cloud, bool wheelAllowed);

  bool ExecuteCommand(int command);
  void SendKey(int virtualKey, bool down, int modifiers = 0);
  bool HasActiveTool() const;
  void ArmOrbit(double x, double y);
  void SpaceOrbit(double dx, double dy);
  void EndSpaceOrbit();
  bool Pan(double dx, double dy);
  bool Zoom(double factor);
  bool IsNavigating() const;
  bool EnterSideView(int index);
  bool TurnToZenith(double dx, double dy);
  void SetExternalCursor(const Vec3d& point, bool valid, std::function<void()> onClick,
                         std::function<void(bool)> onMove);
  void SetVerticalClick(const Vec3d& point);
  bool IsVerticalView() const;
  bool TakeContextMenuRequest();

  std::optional<Vec3d> OrbitCentre() const;       // the surface point under the cursor
  std::optional<Vec3d> ClickGroundPoint() const;  // the ground point under the cursor
  std::optional<Vec3d> CursorWorldPoint() const;  // the centre of the view
  // The plan direction of the screen's right, when it is mostly horizontal.
  std::optional<std::array<double, 2>> PlanHeading() const;
  std::optional<double> MetresPerPixel() const;
  bool ScreenAxes(Vec3d& right, Vec3d& up) const;
  // Pixel of a world point, y from the top; empty when the view is off.
  std::optional<std::array<double, 2>> WorldToScreen(const Vec3d& point) const;
  bool ViewScaleInfo(double& rectAspect, double& panelAspect, double& halfHeightRatio) const;

  // The camera and the pixel geometry; y of WorldToPixel counts from the bottom.
  ObliqueCamera Camera() const;
  std::optional<std::array<double, 2>> WorldToPixel(const Vec3d& point) const;
  bool PixelRay(double px, double py, Vec3d& origin, Vec3d& direction) const;
  std::optional<Vec3d> SurfaceHitAtPixel(double px, double py, const ObliqueCloud* cloud) const;

  // Read access for the panel's status and the tests.
  qv3d::cadviews::MainMonoUcsView& UcsView();
  const BestViewImage& Image() const;
  Vec3d LocalOrigin() const;
  bool Orbiting() const;
  bool Panning() const;
  bool Armed() const;
  double CursorX() const;
  double CursorY() const;

 private:
  void BeginOrbit(double px, double py, const ObliqueCloud* cloud);
  void OrbitStep(double dx, double dy, bool ctrl, bool alt);
  void StopOrbit();
  void ApplyOrbitFrame(const qv3d::cadviews::ViewFrame& frame);
  Vec3d CentreWithoutHit() const;
  bool TurnTo(double yaw, double pitch, Vec3d& centre);
  void Detach(bool drawingGone);

  std::unique_ptr<ObliqueViewState> s_;
  bool active_ = false;
};

}  // namespace lumetra
