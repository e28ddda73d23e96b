#pragma once
// A second monoscopic view of the project drawing that the main CAD view owns:
// the same engine drawing seen along a view frame (one of six cardinal
// directions or an oriented frame such as a facade's plane). The engine draws
// the view in a CAD window of its own, with its own view rectangle, projection
// and display lists, into an off-screen surface that becomes a texture for the
// owner's panel. The view never owns the drawing: the main view must stay open
// while it is attached.
//
// User-interface thread only, with the owner's OpenGL context current while
// rendering.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {

using Vec3d = std::array<double, 3>;

// A view orientation: right x up = normal, the normal pointing to the viewer.
struct ViewFrame {
  Vec3d origin{0, 0, 0};
  Vec3d right{1, 0, 0};
  Vec3d up{0, 1, 0};
  Vec3d normal{0, 0, 1};
  bool valid = false;

  // Yaw about the axis, then pitch about the screen's horizontal (degrees).
  bool Turn(double yawDeg, double pitchDeg, const Vec3d& axis);
  // Turns right and up about the normal (degrees).
  bool Roll(double angleDeg);
};

// The cardinal frame of a view kind: 0 east, 1 west, 2 north, 3 south, 5 below,
// 4 and any other value the plan.
ViewFrame CardinalFrame(int viewKind);
ViewFrame PlanFrameAt(const Vec3d& origin);
bool ViewFrameFromYawPitch(const Vec3d& origin, double yawDeg, double pitchDeg, ViewFrame& frame);
bool IsPlanFrame(const ViewFrame& frame);
Vec3d ToFrameCoordinates(const ViewFrame& frame, const Vec3d& point);
double NormalizeVector(Vec3d& v);
// Side 0..3: the four vertical views about the base yaw; 4 plan; 5 below.
void SideViewAngles(int side, double baseYawDeg, double& yawDeg, double& pitchDeg);
// The engine's angles of a frame (radians): [right up normal] = Rx(omega) Ry(phi) Rz(kappa).
bool FrameAngles(const ViewFrame& frame, double& omega, double& phi, double& kappa);

struct UcsCamera {
  Vec3d position{0, 0, 0};
  Vec3d direction{0, 0, -1};
  Vec3d up{0, 1, 0};
  double halfHeight = 1;
  bool valid = false;
};

// What the owner passes when it attaches the view.
struct UcsAttachOptions {
  std::string drawingPath;  // only logged
  Vec3d localOrigin{0, 0, 0};
  bool georef = true;
  int32_t viewKind = 4;
  bool hasOrientFrame = false;
  ViewFrame orientFrame;
  bool hasCentre = false;
  double centre[2] = {0, 0};
  double groundZ = 0;
  double halfHeight = 0;
  double aspect = 0;
  bool hasHostRect = false;
  double hostRect[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax, model units
  bool hasCloudBox = false;
  double cloudBox[4] = {0, 0, 0, 0};  // local units
  int32_t panelWidth = 1280, panelHeight = 720;
};

class MainMonoUcsView {
 public:
  MainMonoUcsView();
  ~MainMonoUcsView();
  MainMonoUcsView(const MainMonoUcsView&) = delete;
  MainMonoUcsView& operator=(const MainMonoUcsView&) = delete;

  // Attaching, painting, closing.
  bool Open(const UcsAttachOptions& options, const DrafcoreApi& api, CadDwg drawing, std::string* error = nullptr);
  void Close();
  // The main view's drawing went away before this view was closed: drops it
  // and this view's windows without asking the engine about the drawing.
  void ForgetDrawing();
  CadDwg Drawing() const;
  bool IsOpen() const;
  void Render();
  bool Repaint(int width, int height);
  void Rebuild();
  uint32_t TextureId() const;
  void RequestRepaint();
  const std::string& LastError() const;
  // The last painted picture (BGRA, key-coloured background at alpha 0).
  const std::vector<uint8_t>& PaintedPixels(int32_t& width, int32_t& height) const;

  // Owner's settings and navigation.
  void SetHostWindow(void* window);
  void SetLogSink(std::function<void(const std::string&)> sink);
  void SetPanelSize(int width, int height);
  void SetViewRectAbsolute(double xmin, double ymin, double xmax, double ymax);
  void SetPivot(double x, double y, double z);
  void SetOrientFrame(const ViewFrame& frame);
  void SetOrbiting(bool on);
  void MarkContentChanged();
  void PanPixels(double dx, double dy);
  void ZoomAtPixel(double x, double y, double factor);
  bool ViewCentre(Vec3d& point) const;

  // Geometry queries.
  bool GetViewFrame(ViewFrame& frame) const;
  bool GetViewRect(double& xmin, double& ymin, double& xmax, double& ymax) const;
  bool IsPlanLike() const;
  UcsCamera GetCamera() const;
  void MakeViewRectRelative();
  bool SetDigitizingPoint(const Vec3d& local);
  void ClearDigitizingPoint();
  bool FitViewRect(double xmin, double ymin, double xmax, double ymax, double margin, const char* source);
  bool FrameInitialView(const UcsAttachOptions& options);

  // Commands, keys and mouse.
  bool ExecuteCommand(int command);
  void SendKey(int virtualKey, bool down, int modifiers = 0);
  bool GripCancel();
  bool HasActiveTool() const;
  bool IsEditing() const;
  void DisableAutoPan();
  void SendMouseButton(int button, bool down, double x, double y, int modifiers = 0);
  void SendMouseMove(double x, double y, int modifiers = 0);
  bool SetDigitizingZ(double z);
  void SetVerticalCursorOff(bool off);
  void HostPixelToCadPixel(double x, double y, int32_t& px, int32_t& py) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend Impl& UcsImpl(MainMonoUcsView& view);
  friend const Impl& UcsImpl(const MainMonoUcsView& view);
};

}  // namespace qv3d::cadviews
