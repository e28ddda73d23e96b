#pragma once
// The stereo side of the main window: the image stereo panel with its
// automatic elevation, the overview and the navigator, the navigation
// surface of the block, the stereo switches, the presenter of the stereo
// output, the image window for an ordinary monitor and the hidden cursor.
// It loads the open project's block as the session opens the project and
// forgets it as the session closes it; what it needs of the rest of the
// program (the plan, the drawing, the coupling of plan and stereo) comes
// through its Host.
//
// User-interface thread only. The steps are called from their places in the
// shell's frame.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/drawing_canvas.h"
#include "app/shell/hidden_cursor.h"
#include "app/shell/mono_image_window.h"
#include "app/shell/navigation_surfaces.h"
#include "app/shell/stereo_presenter.h"
#include "app/shell/stereo_switches.h"
#include "app/stereo/overview_window.h"
#include "pg/photo_block.h"
#include "project/session.h"

struct GLFWwindow;

namespace lumetra {

struct AppSettings;
class AreaPolygonTool;
class AutoZController;
class DenseCloudController;
class FrameActions;
class ImageStereoPanel;
class PlanStereoCoupler;
class StereoLink;
class StereoNavigator;
class StereoOutputLink;
struct OverviewWindowState;

class StereoWindows : public project::SessionListener {
 public:
  struct Host {
    AppSettings& settings;
    std::function<GLFWwindow*()> window;
    std::function<bool()> settingsPersistent;
    std::function<void(const char* reason)> saveSettings;
    std::function<void(const std::string&)> setStatus;
    // A project is open; its folder (empty while none is).
    std::function<bool()> projectOpen;
    std::function<std::filesystem::path()> projectFolder;
    std::function<bool()> drawingReady;
    std::function<bool()> modalJobRunning;
    FrameActions* frameActions = nullptr;
    std::function<DenseCloudController*()> dense;  // null before the dense windows made it
    // The terrain check's fence being traced; null when there is none.
    std::function<const AreaPolygonTool*()> terrainFence;
    // A world plan point in drawing coordinates.
    std::function<PlanPoint(double x, double y)> worldToDrawing;
    // The point the operator points at, in drawing coordinates.
    std::function<std::optional<std::array<double, 3>>()> cursorPoint;
    // The stereo mark's height in drawing coordinates.
    std::function<double()> markHeightForDrawing;
    // The coupling of the plan and the stereo (roaming, fine pointing, the
    // pointer onto the mark, a height chosen with the stereo off).
    std::function<PlanStereoCoupler&()> coupler;
    // The stereo has just been switched on or off.
    std::function<void(bool on)> stereoSwitched;
    // A CAD command runs or a selection is held; a command runs.
    std::function<bool()> commandBusy;
    std::function<bool()> commandRunning;
    std::function<void(const std::string&)> cadMessage;
    // The mark's point as the running command's next point.
    std::function<void()> feedClickToCommand;
    // The drawing's keys, for the image window while it has the keyboard or the mouse.
    std::function<void()> drawingKeys;
    // The mouse is over a view of the drawing this frame.
    std::function<void()> mouseOverView;
    // Each frame with the navigation surface loaded.
    std::function<void()> surfaceShown;
    std::function<void(int w, int h, uint32_t drawing[2])> bakeEyes;
    // The plan framed on a world point at a scale (history: a view the
    // previous-view command comes back to).
    std::function<void(double x, double y, double metresPerPixel, bool history)> framePlan;
    std::function<void()> centreOnCursorDone;
    // The 3D view: on, its scale (0 while off), one zoom step.
    std::function<bool()> view3dOn;
    std::function<double()> view3dMetresPerPixel;
    std::function<void(double factor)> zoom3dView;
    // How long the plan's mouse has been away from the plan and in its edge band.
    std::function<double()> mouseAwaySeconds;
    std::function<double()> mouseEdgeSeconds;
    // The drawing's extent near the blocks as world points, for the overview
    // (empty without a drawing).
    std::function<std::vector<pg::Vec2>()> drawingExtent;
    // The ground points of the block shown, as the ground points window lists
    // them (check points flagged), for the overview.
    std::function<std::vector<OverviewGroundPoint>()> groundPoints;
    // The visit of a typed point (Stereo > Visit point) starts.
    std::function<void()> startVisit;
  };
  explicit StereoWindows(Host host);
  ~StereoWindows() override;
  StereoWindows(const StereoWindows&) = delete;
  StereoWindows& operator=(const StereoWindows&) = delete;

  // The automatic elevation's cloud height and the panel's surface height;
  // the automatic elevation takes its switches from the settings.
  void Init();

  // The stereo is on, with a pair and a valid view.
  bool Linked() const;
  // A pointer resting on the overview may carry the mark: the stereo is
  // linked and the mark is not held where the operator left it.
  bool OverviewMayDriveMark() const;
  // The stereo output draws the dense cloud's points over the eyes this frame.
  bool CloudPointsInStereo() const;
  // The automatic elevation mode (0 off, 1 on request, 2 continuous), saved.
  void SetAutoZMode(int mode);
  void ApplyAutoZSettings();
  // The mark's elevation by wheel steps: the stereo's parallax while it is
  // shown, else the plan cursor's own height (0.1 per step, a tenth when fine).
  void StepMarkElevation(double steps, bool fine);
  // A visit made while the stereo was off, carried out once the stereo is
  // linked; with a view rectangle (drawing coordinates) only when the point
  // lies strictly inside it, else it is dropped.
  void RunPendingVisit(const PlanRect* view);
  // The look of the floating mark, inside the open Stereo menu.
  void DrawMarkControls();
  // The panel loads the block of the project folder (again).
  void LoadBlock(const std::filesystem::path& folder);
  // The mark was moved by hand: the automatic elevation's next step keeps the
  // cursor's point.
  void KeepCursorPoint() { rememberCursorPoint_ = true; }

  // The frame's steps, in the order the shell calls them:
  // the panel's jobs and tiles and the surface texture;
  void PanelStep();
  // the image window, while it is open;
  void DrawImageWindow();
  // the overview beside the drawing and the points it sends the stereo to;
  void OverviewStep();
  // What the overview draws over the block at that moment: the photo mosaic,
  // the ground points, the point the mark measured last when that was less
  // than 24 s ago, the stereo's footprint and the output's eye size.
  OverviewOverlay OverviewOverlayAt(std::chrono::steady_clock::time_point now) const;
  // the navigation card, also without a drawing (false while no drawing is
  // ready: the visit and the roaming wait), then, after the visit window, the
  // roaming;
  bool NavigationCardStep();
  void RoamStep();
  // late in the frame, the automatic elevation and the dense cloud under the stereo;
  void AutoZStep();
  void DenseUnderStereoStep();
  // the stereo of this frame: on, with a ready drawing, a pair and no modal job;
  bool FrameShown() const;
  // a cloud, a raster of heights or the reference surface to navigate on;
  bool CloudNavigationAvailable() const;
  // the navigation on the cloud that the stereo state asked for, once this
  // frame's stereo shows a pair and there is a cloud for it;
  void CloudNavigationRequestStep(bool stereoFrame);
  // the frame handed to the stereo output, and whether its relief was shaded.
  void Present(bool stereoFrame);

  // The session's opens and closes: the panel loads the block and forgets it.
  void ProjectOpened(const project::Qv3dProject& project) override;
  void ProjectClosed(const std::filesystem::path& folder) override;

 private:
  Host host_;  // first: the panels' hosts are made from it

 public:
  std::unique_ptr<ImageStereoPanel> panel;                  // never null
  std::unique_ptr<AutoZController> autoZ;                   // never null
  std::unique_ptr<OverviewWindowState> overview;            // never null
  // The navigation surface of the loaded block and its photo mosaic.
  NavigationSurfaces surfaces;
  // The image panel and the stereo output as the shell's links, the output
  // started on the first frame with a window, and each frame handed to it
  // with what is drawn over the eyes.
  StereoPresenter presenter;
  // The stereo panel and output as the shell sees them; never null (tests put
  // their own in their place).
  StereoLink* link = nullptr;
  StereoOutputLink* outputLink = nullptr;
  // The stereo on or off and the mark held.
  StereoSwitches switches;
  std::unique_ptr<StereoNavigator> navigator;  // never null
  // The left eye of the stereo view for an ordinary monitor, shown while imageViewOpen.
  bool imageViewOpen = false;
  MonoImageWindow monoImage;
  HiddenCursor hiddenCursor;  // made by the shell's Init, destroyed by its Shutdown
  // The project folder whose block the panel holds.
  std::filesystem::path blockFolder;
  // The stereo drew the cloud's relief as a shaded surface on the last frame,
  // standing for its points, which were not drawn over it.
  bool reliefShaded = false;
  // Whether the dense cloud's points are drawn under the stereo view and
  // whether the stereo draws its surface model, worked out each frame.
  DenseUnderStereo denseUnder;
  // Where the Stereo menu's title was drawn on the last frame.
  struct MenuTitle {
    bool stereoMenuTitleDrawn = false;
    float stereoMenuTitleX = 0, stereoMenuTitleY = 0;
  } menuTitle;

 private:
  NavigationSurfaces::Host SurfacesHost();
  StereoPresenter::Host PresenterHost();
  StereoSwitches::Host SwitchesHost();
  MonoImageWindow::Host MonoImageHost();
  std::unique_ptr<StereoNavigator> MakeNavigator();

  bool rememberCursorPoint_ = false;
};

}  // namespace lumetra
