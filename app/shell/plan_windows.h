#pragma once
// The plan of the drawing and everything drawn with it: the drawing panel with
// its toolbar, the oblique 3D view in its place, the axes triad, the vertices
// of the selected line, the plan's own view commands and context menu, the
// near-block check, the "Show:" strip of the layers, the photographs' guide,
// the visit of a typed point and the coupling of the plan with the stereo.
// It builds the hosts of those panels and wires them to each other; what it
// needs of the rest of the program comes through its own Host.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/drawing_canvas.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/drawing_panel_3d.h"
#include "app/shell/drawing_toolbar.h"
#include "app/shell/near_block_frame.h"
#include "app/shell/orientation_triad.h"
#include "app/shell/plan_context_menu.h"
#include "app/shell/plan_coupling.h"
#include "app/shell/plan_photo_guide.h"
#include "app/shell/plan_show_strip.h"
#include "app/shell/plan_vertex_overlay.h"
#include "app/shell/plan_view.h"
#include "app/shell/point_visit.h"
#include "project/session.h"

struct GLFWwindow;
struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

struct AppSettings;
class CadCommandLine;
class CadCommands;
class DenseWindows;
class DrawingOrthophotoLayer;
class FrameActions;
class ImageStereoPanel;
class NavigationSurfaces;
class ProjectBlocks;
class ProjectMapSystem;
class StereoLink;
class StereoNavigator;
class StereoSwitches;
class TerrainWindows;
class TriangulationWindows;
struct SimulatedInput;

class PlanWindows : public project::SessionListener {
 public:
  // What the plan needs of the rest of the program. The objects handed by
  // reference belong to the shell and outlive the plan's use of them.
  struct Host {
    std::function<AppSettings&()> settings;
    std::function<void(const char* reason)> saveSettings;
    std::function<void(const std::string&)> status;
    std::function<void(const std::string&)> error;       // logged and shown as an error
    std::function<void(const std::string&)> cadMessage;  // also in the command line's history
    std::function<GLFWwindow*()> window;                 // null before the main window exists
    std::function<bool(int32_t x, int32_t y)> placeHeldPointer;  // the photogrammetric mouse's hold takes the point
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;     // null without a drawing
    std::function<qv3d::cadviews::MainMonoWcsView*()> engineView;  // the engine view, made by the first drawing open
    std::function<bool()> drawingReady;
    std::function<bool()> projectOpen;
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<std::string()> projectName;              // empty while no project is open
    std::function<bool()> modalJobRunning;
    FrameActions* frameActions = nullptr;
    // The stereo: its panel (built before the plan), the shell's link to it,
    // the output, the switches, the navigator and the visit it carries out.
    ImageStereoPanel* stereoPanel = nullptr;
    std::function<StereoLink&()> stereo;
    std::function<bool()> stereoOutputAvailable;
    // The stereo output's picture in pixels; false while no output reports it.
    std::function<bool(int& width, int& height)> stereoOutputSize;
    // The automatic elevation's mark on the plan, around (x, y).
    std::function<void(ImDrawList*, float x, float y, float size)> drawAutoZIndicator;
    std::function<StereoSwitches&()> switches;
    std::function<bool()> stereoLinked;
    std::function<StereoNavigator&()> navigator;
    // The operator moved the mark's height (Shift and the wheel): the
    // automatic elevation and the plan cursor keep it.
    std::function<void()> markHeightChanged;
    std::function<void(const PlanRect* shown)> runPendingVisit;
    std::function<bool(const std::string& id)> runAction;
    std::function<SimulatedInput&()> simulated;
    // The other families whose layers lie on the plan.
    std::function<DenseWindows&()> dense;
    std::function<TerrainWindows&()> terrain;
    std::function<TriangulationWindows&()> triangulation;
    std::function<NavigationSurfaces&()> surfaces;
    std::function<DrawingOrthophotoLayer&()> orthophotos;
    std::function<ProjectBlocks&()> blocks;
    // The engine's commands, the command line and the keys of the drawing scope.
    std::function<CadCommands&()> commands;
    std::function<CadCommandLine&()> commandLine;
    std::function<bool()> commandLineRegaining;  // the command line takes the keyboard back
    std::function<bool()> cadWindowsHoldKeys;    // a window of the CAD side takes the keyboard
    std::function<void()> typeIntoCommandLine;
    std::function<void(int scope)> dispatchShortcuts;
    std::function<int()> drawingEntities;
    // The entity editing's closing of the selected polyline (the context menu's Close Polyline).
    std::function<bool()> closeSelectedPolyline;
    // The drawing panel's pieces that belong to the CAD side and the tutorial.
    std::function<bool(PlanRect*)> takeRestoredView;  // the view the project kept, once
    std::function<void()> drawSnapBar;
    std::function<void()> drawSideTools;
    std::function<void()> drawCommandStrip;  // the engine's commands, first in the toolbar row
    std::function<bool()> tutorialOwnsInput;  // a playing tutorial has the plan's keys and mouse
    std::function<void()> pauseTutorial;      // the operator's click over the plan
    // Esc for a running program tool: true when one took it.
    std::function<bool()> cancelHostTool;
    std::function<bool()> hostToolTakesPress;
    std::function<void()> hostToolReleased;
  };

  explicit PlanWindows(Host host);
  PlanWindows(const PlanWindows&) = delete;
  PlanWindows& operator=(const PlanWindows&) = delete;

  // A project opened or closed: a hold of the cloud layer ends with it.
  void ProjectOpened(const project::Qv3dProject& project) override;
  void ProjectClosed(const std::filesystem::path& folder) override;

  // The frame's steps, in the frame's order: a height chosen with the stereo
  // off is dropped while no drawing is ready (with a window); every view the
  // mouse is over sets its flag again; the drawing panel is drawn.
  void DropHeightWithoutDrawing();
  void BeginPanels();
  void Draw();

  // The height a point put in on the plan takes while the stereo is not
  // linked, at a drawing point: with its source ("set by hand", "automatic
  // elevation", "surface", "navigation height"); none without any of them.
  struct PlanInputHeight {
    double z = 0;
    const char* source = "";
  };
  std::optional<PlanInputHeight> PlanInputHeightAt(double x, double y, bool click);
  // The same handed to the engine as its display height for the canvas pixel
  // (px, py); at a click also logged.
  void PushPlanInputHeight(double px, double py, bool click);
  // A left click in the image window while a command runs: the stereo
  // cursor's point is that command's next point.
  void FeedImageClickToCommand();
  // World and drawing coordinates: the same frame, unless the map system of a
  // map update is on (then the plan part of its correction links them).
  PlanPoint WorldToDrawing(double x, double y) const;
  PlanPoint DrawingToWorldXY(double x, double y) const;
  // A world point in drawing coordinates, heights included.
  std::array<double, 3> WorldToDrawing(double x, double y, double z) const;
  // The cursor's height as the drawing sees it (the map's height while on).
  double CursorZForDrawing() const;
  // A world plan point on the screen of the plan canvas at (left, top) showing `painted`.
  bool WorldToPlanScreen(float left, float top, const PlanRect& painted, double x, double y, float& sx,
                         float& sy) const;
  // The shown layer's DSM (which 0) or DTM (1) as elevation bands while the
  // plan asks for bands; false: the caller draws the shaded picture instead.
  bool DrawPlanBands(ImDrawList* draw, int which, float left, float top, float width, float height,
                     const PlanRect& painted);
  // The drawing's keys, for the view that has the keyboard or the mouse this
  // frame (the plan, its 3D view or the image window): taken once a frame,
  // whichever asks first; with `area`, a dense-area trace takes its own keys first.
  // Nothing is taken while the keys belong elsewhere (DrawingKeysHeld).
  void TakeDrawingKeys(bool area);
  // Turns the drawing's plan layer back on when it is off.
  void DrawingOnAgain(const char* reason);
  // The plan's cloud layer on or off (a hold for this project is dropped first).
  void TogglePlanCloud();
  // The cloud layer is on and not held back for the open project.
  bool CloudLayerShown() const;
  // The plan drew the navigation orthophoto under the drawing on the last frame.
  bool NavOrthoDrawn() const { return navOrthoDrawn_; }

 private:
  Host host_;  // first: the panels' hosts below read it as they are built

 public:
  // The drawing panel: the plan of the drawing with its toolbar, and the
  // routing of the mouse over it to the engine and the program's own tools.
  DrawingPanel panel{PanelHost()};
  // The program's own buttons along the top of the panel.
  DrawingToolbar toolbar{ToolbarHost()};
  // The axes triad in the canvas's corner, over the plan and the 3D view.
  OrientationTriad triad{TriadHost()};
  // The drawing panel's oblique 3D view (Cloud > 3D view), in place of the
  // plan while it is on.
  DrawingPanel3d view3d{View3dHost()};
  // The vertices of the selected line or polyline over the plan and the 3D
  // view while the vertices window is open, and picking one by clicking near
  // its marker.
  PlanVertexOverlay vertices{VerticesHost()};
  // The plan and the stereo in step: the roaming, the fine pointing, the
  // pointer's moves onto the mark and a height chosen with the stereo off.
  PlanStereoCoupler coupler{CouplerHost()};
  // The plan's right-click menu.
  PlanContextMenu contextMenu{ContextMenuHost()};
  // The plan's own view commands (the previous views, the zoom-window and
  // pan tools) and what it draws of the blocks: their outlines and the ties.
  PlanView view{ViewHost()};
  // What of the drawing lies near the blocks, and the operator told once
  // about reference drawings far from them.
  NearBlockFrame nearBlock{NearBlockHost()};
  // The "Show:" strip of the plan's layers.
  PlanShowStrip show{ShowHost()};
  // The photographs' footprints, the plan's guide text and the plan layers
  // turned on when products arrive.
  PlanPhotoGuide guide{GuideHost()};
  // The visit of a typed point: the window opens with the point under the
  // mark, or the centre of the plan.
  PointVisit visit{VisitHost()};

 private:
  DrawingPanel::Host PanelHost();
  DrawingToolbar::Host ToolbarHost();
  OrientationTriad::Host TriadHost();
  DrawingPanel3d::Host View3dHost();
  PlanVertexOverlay::Host VerticesHost();
  PlanStereoCoupler::Host CouplerHost();
  PlanContextMenu::Host ContextMenuHost();
  PlanView::Host ViewHost();
  NearBlockFrame::Host NearBlockHost();
  PlanShowStrip::Host ShowHost();
  PlanPhotoGuide::Host GuideHost();
  PointVisit::Host VisitHost();
  const ProjectMapSystem* MapSystem() const;
  const pg::PhotoBlock* Block() const;  // the stereo panel's block, none before one is loaded
  void DrawLayersUnder(ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted);
  void DrawLayersOver(ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted);

  // A text field, the command line taking the keyboard back, a window of the
  // CAD side or a playing tutorial has the keys: neither the traces nor the
  // engine get them.
  bool DrawingKeysHeld() const;
  void HandleDrawingKeys();

  std::filesystem::path cloudHeldFor_;  // the project the cloud layer is held back for
  int keysFrame_ = -1;                  // the frame whose keys were taken
  bool navOrthoDrawn_ = false;
};

}  // namespace lumetra
