#pragma once
// The application object of the main program: exactly one, built by the
// program entry on its stack. It owns the live settings, the open project, the
// modal background job and the interface state of the main window, and every
// panel and controller that joins the program becomes one of its members.
//
// Lifecycle: construction (opens no file, touches no window, starts no
// thread), Init once, DrawFrame once per frame, Shutdown once while the window
// and its OpenGL context still exist, destruction after the window, the
// windowing library and the log are gone. Everything runs on the
// user-interface thread; the object takes no lock.
//
// Sections, in order:
//   - lifecycle, settings, status line, the frame, the unsaved-changes guard
//   - opening, saving and closing projects; the welcome screen
//   - the drawing panel: the plan, its coordinates, the stereo over it, overlays
//   - the drawing: its view, engine commands, command line, CAD panels,
//     tutorial and coding, the drawing in the stereo eyes, import and export
//   - menus, support, status bar
//   - stereo view, roaming, 3D view, drawing keys
//   - terrain windows, orientation, ground points, dense products, vertices
//   - the assistant, the sensor library, the project triage
//   - program state: window, settings, session, modal job, save-as, visit
//   - navigation surface and photo mosaic, hidden cursor, stereo output
//   - password prompt, action keys and input devices
//   - new project, dataset after import, opening in two halves
//   - drawing transfer, drawing panel and stereo state, simulated input
//   - plan blocks, georeferencing, near-block check, plan layers and guide
//   - private: the session's listeners and the frame's own steps
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/assistant/project_triage_window.h"
#include "app/shell/app_shell_assistant.h"
#include "app/cadio/nearby_drawings_queue.h"
#include "app/dense/area_polygon_tool.h"
#include "app/display/input_device_windows.h"
#include "app/foundation/settings.h"
#include "app/import/new_project_dialog.h"
#include "app/shell/data_actions.h"
#include "app/shell/dataset_after_import.h"
#include "app/shell/dense_windows.h"
#include "app/shell/drawing_canvas.h"
#include "app/shell/drawing_windows.h"
#include "app/shell/drawing_panel_3d.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/drawing_toolbar.h"
#include "app/shell/frame_actions.h"
#include "app/shell/georef_offer_window.h"
#include "app/shell/mono_image_window.h"
#include "app/shell/navigation_surfaces.h"
#include "app/shell/near_block_frame.h"
#include "app/shell/new_project_flow.h"
#include "app/shell/hidden_cursor.h"
#include "app/shell/open_progress.h"
#include "app/shell/operator_support.h"
#include "app/shell/orientation_triad.h"
#include "app/shell/photo_relink_window.h"
#include "app/shell/plan_photo_guide.h"
#include "app/shell/plan_show_strip.h"
#include "app/shell/plan_context_menu.h"
#include "app/shell/plan_coupling.h"
#include "app/shell/plan_view.h"
#include "app/shell/plan_vertex_overlay.h"
#include "app/shell/point_visit.h"
#include "app/shell/preview_picture.h"
#include "app/shell/project_blocks.h"
#include "app/shell/project_opening.h"
#include "app/shell/project_tree_window.h"
#include "app/shell/save_project_as.h"
#include "app/shell/sensor_library_window.h"
#include "app/shell/simulated_input.h"
#include "app/shell/status_bar.h"
#include "app/shell/triangulation_windows.h"
#include "app/shell/stereo_link.h"
#include "app/shell/stereo_presenter.h"
#include "app/shell/stereo_switches.h"
#include "app/shell/project_protection.h"
#include "app/shell/welcome_screen.h"
#include "app/terrain/terrain_windows.h"
#include "app/stereo/stereo_hint_label.h"
#include "app/stereo/visit_point_window.h"
#include "app/triangulation/plan_blocks.h"
#include "app/triangulation/plan_guide.h"
#include "app/triangulation/plan_ties.h"
#include "project/session.h"

namespace lumetra {
namespace surface {
struct CoarseSurface;
struct GroundInput;
}
struct HostWordChain;
}
struct GLFWwindow;
struct GLFWcursor;
struct ImDrawList;
class BackgroundJob;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace qv3d::ui {
struct CadContextMenuHost;
}

namespace lumetra::cadtools {
struct HostToolEnv;
}

namespace lumetra::base {
struct Vec3;
}

namespace lumetra::surface {
struct SurfaceTexture;
}

namespace lumetra::features {
class FeatureCoding;
class FeatureStore;
struct CodingProject;
}

namespace lumetra::clouds {
class GroundClassifyTool;
}

namespace lumetra {
class TerrainContours;
struct ContourArea;
class MapUpdateDialog;
class ObliqueView;
class ProjectMapSystem;
class AccuracyController;
class TerrainCheckTool;
enum class TerrainAction;
class DenseCloudController;
class PhotoImportDialog;
class GroundPointsPanel;
}

struct DrafcoreApi;

namespace lumetra::imagestereo {
struct EyeWindow;
}

namespace lumetra::triangulation {
class AerialTriangulationDialog;
class BundleView;
}

namespace lumetra {

struct MenuEntry;
class ProjectTriagePanel;
struct TerrainHost;
class CadEyeBaker;
class AutoZController;
struct OverviewWindowState;
class StereoNavigator;

class ImageStereoPanel;

class AppShell {
 public:
  AppShell();
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Reads the settings (when settingsPersistent: AppDataFolder()/settings.json,
  // else the defaults stay and nothing is ever written), the CAD interface
  // layouts and the interface language, and makes the hidden cursor. The
  // program entry calls it before the main window exists, with a null window.
  void Init(GLFWwindow* mainWindow, bool persistent);

  // Releases what holds windows or graphics resources, closes the project and,
  // when the settings are persistent and the window exists, stores the window
  // geometry and saves the settings ("window geometry at exit").
  void Shutdown();

  // The one way to store the settings: the CAD layouts are taken into them
  // first; reason is a short English text logged with the write. Write
  // failures are logged and not reported to the caller.
  void SaveSettings(const char* reason);

  // The status line of the main window.
  void SetStatus(const std::string& text);
  // An ERROR line with the topic "ui" and "Error: <text>" (translated) in the
  // status line.
  void ShowError(const std::string& text);

  // One frame: carries out the pending requests and draws the windows of the
  // main program. Called inside an interface frame with the main window's
  // context current.
  void DrawFrame();

  // Opens the project folder as the open project (closing the previous one).
  // The open itself happens three frames later (FinishOpenProject), so that
  // the progress of the opening can be shown first; failures go to the status
  // line and the log. Callers settle unsaved changes first.
  void OpenProject(const std::filesystem::path& folder);
  void BeginOpenProject(const std::filesystem::path& folder, const std::string& operatorName);
  void FinishOpenProject(const std::filesystem::path& folder, const std::string& operatorName);
  void CloseProject();
  // Saves the open project with its drawing; the outcome goes to the status line.
  void SaveProject();
  // Queues the open-project folder dialog (after the unsaved-changes question).
  void RequestOpenProjectDialog();
  std::filesystem::path LastProjectFolder() const;
  // Forgets a recent project; with deleteFromDisk its folder first goes to the
  // desktop's trash (refused for the open project or a folder that is no project).
  void RemoveFromWelcome(const std::string& utf8Folder, bool deleteFromDisk = false);
  WelcomeScreen welcome;  // the start screen while no project is open
  bool ProjectOpen() const { return project != nullptr; }
  // The open project's folder, or an empty path.
  std::filesystem::path ProjectFolder() const;
  // The project has a drawing and its engine view has it open.
  bool DrawingReady() const { return drawingWindows.DrawingReady(); }
  // The open drawing's view; null while no drawing is open.
  qv3d::cadviews::MainMonoWcsView* CadView() const { return drawingWindows.CadView(); }

  // Judges the stages of the open under way and shows them (once per frame).
  void UpdateOpenProgress();
  // The project's preview picture, rendered again when the active block is newer than it.
  PreviewPicture preview{PreviewHost()};
  PreviewPicture::Host PreviewHost();

  // The drawing panel: the plan of the drawing with its toolbar, and the
  // routing of the mouse over it to the engine and the program's own tools.
  DrawingPanel drawingPanel{DrawingPanelHost()};
  DrawingPanel::Host DrawingPanelHost();
  // The program's own buttons along the top of the panel.
  DrawingToolbar drawingToolbar{DrawingToolbarHost()};
  DrawingToolbar::Host DrawingToolbarHost();
  // The stereo is on, with a pair and a valid view.
  bool StereoLinked() const;
  // The height a point put in on the plan takes while the stereo is not
  // linked, at a drawing point: with its source ("set by hand", "automatic
  // elevation", "surface", "navigation height"); none without any of them.
  struct PlanInputHeight {
    double z = 0;
    const char* source = "";
  };
  std::optional<PlanInputHeight> PlanInputHeightAt(double x, double y, bool click);
  // The dense surface model's height under the plan mouse, in the drawing's system.
  std::optional<double> PlanMouseDsmHeight() const;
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
  // The plan's context menu while it is open (the drawing panel opens it on
  // a right click on the canvas).
  // The axes triad in the canvas's corner, over the plan and the 3D view.
  OrientationTriad triad{TriadHost()};
  OrientationTriad::Host TriadHost();
  // The automatic elevation mode (0 off, 1 on request, 2 continuous), saved.
  void SetAutoZMode(int mode);
  // The automatic elevation takes its switches from the settings.
  void ApplyAutoZSettings();

  // The open project's drawing: its engine view, the engine commands and the
  // command line, the CAD panels and layouts, the CAD tutorial, the feature
  // coding, the drawing in the stereo eyes and the eye pictures, the drawing
  // import and export, the orthophotos in the drawing.
  DrawingWindows drawingWindows{DrawingWindowsHost()};
  DrawingWindows::Host DrawingWindowsHost();
  // The stereo output draws the dense cloud's points over the eyes this frame.
  bool CloudPointsInStereo() const;

  // The main menu bar and its Stereo menu.
  void DrawMainMenu();
  // The support dialog, the question about an earlier run's crash reports and
  // the release check with its update window and badge.
  OperatorSupport support{SupportHost()};
  OperatorSupport::Host SupportHost();
  void DrawStereoMenu();
  // The menus as data for the current state.
  std::vector<MenuEntry> FileMenuEntries();
  std::vector<MenuEntry> HelpMenuEntries();
  std::vector<MenuEntry> StereoMenuEntries();
  std::vector<MenuEntry> CloudMenuEntries();
  MenuEntry ContoursMenuEntry();
  MenuEntry TerrainMenuEntry();
  // Sets and applies the interface language; nothing when it is the current one.
  void ChooseLanguage(const std::string& code);
  // Opens the user guide at a topic ("" for its start).
  void OpenManual(const std::string& topic);
  void DrawAbout();
  // The status bar along the bottom of the main window.
  StatusBar statusBar{StatusBarHost()};
  StatusBar::Host StatusBarHost();
  // The welcome window shown while no project is open.
  void DrawWelcome();

  // The drawing panel's oblique 3D view (Cloud > 3D view), in place of the
  // plan while it is on.
  DrawingPanel3d view3d{View3dHost()};
  DrawingPanel3d::Host View3dHost();
  // A visit made while the stereo was off, carried out once the stereo is
  // linked; with a view rectangle (drawing coordinates) only when the point
  // lies strictly inside it, else it is dropped.
  void RunPendingVisit(const PlanRect* view);
  // The drawing's keys, once per frame while the drawing panel has them.
  void HandleDrawingKeys();
  // Turns the drawing's plan layer back on when it is off.
  void DrawingOnAgain(const char* reason);
  // The plan's cloud layer on or off (a hold for this project is dropped first).
  void TogglePlanCloud();
  // The terrain windows (Cloud > Contour lines, Terrain check, Map update,
  // Reference and accuracy, Classify ground): opened from the menus, drawn
  // once per frame, with the map's system of a map update.
  TerrainWindows terrainWindows{TerrainWindowsHost()};
  TerrainWindows::Host TerrainWindowsHost();
  // The cursor's height as the drawing sees it (the map's height while on).
  double CursorZForDrawing() const;
  // A world point in drawing coordinates, heights included.
  std::array<double, 3> WorldToDrawing(double x, double y, double z) const;
  // The image orientation: its settings, running and result windows and the
  // import of the block it orients; the bundle view and the ground points.
  TriangulationWindows triangulationWindows{TriangulationHost()};
  TriangulationWindows::Host TriangulationHost();
  // The vertices of the selected line or polyline over the plan and the 3D
  // view while the vertices window is open, and picking one by clicking near
  // its marker.
  PlanVertexOverlay vertices{VerticesHost()};
  PlanVertexOverlay::Host VerticesHost();
  // The shown layer's DSM (which 0) or DTM (1) as elevation bands while the
  // plan asks for bands; false: the host draws the shaded picture instead.
  bool DrawPlanBands(ImDrawList* draw, int which, float left, float top, float width, float height,
                     const PlanRect& painted);
  // A world plan point on the screen of the plan canvas at (left, top) showing `painted`.
  bool WorldToPlanScreen(float left, float top, const PlanRect& painted, double x, double y, float& sx,
                         float& sy) const;
  // The dense products of the current block: densor and octor runs, their
  // progress and the dense panel, driven once per frame, and the dense area
  // traced on the plan.
  DenseWindows denseWindows{DenseHost()};
  DenseWindows::Host DenseHost();
  // The assistant Velmo: its host, its session and its window, made on first
  // use; never null.
  std::shared_ptr<AssistantShell> assistant;
  AssistantShell::Host AssistantHost();
  // The window "Satellite sensor library", opened from the Tools menu and
  // drawn once per frame.
  SensorLibraryWindow sensorLibrary{SensorLibraryHost()};
  SensorLibraryWindow::Host SensorLibraryHost();
  // The project triage window "Velmo: what this project allows": handed each
  // new project once the stereo view has its block, drawn once per frame
  // after the menu; its host gives it the project's facts and starts the
  // activity picked (app_shell_triage.h).
  ProjectTriageWindow triageWindow{TriageHost()};
  ProjectTriageWindow::Host TriageHost();

  GLFWwindow* window = nullptr;
  AppSettings settings;
  std::filesystem::path settingsPath;
  bool settingsPersistent = false;
  std::filesystem::path commandLineProject;  // opened by the first frame with a window
  // The one open project: opened, saved and closed through it; the shell and
  // its panels hear of each open and close as it happens.
  project::ProjectSession session;
  project::Qv3dProject* project = nullptr;  // the session's record while one is open
  std::unique_ptr<BackgroundJob> modalJob;  // at most one

  // Save project as: a copy of the whole folder, then work goes on in the copy.
  SaveProjectAs saveAs{SaveAsHost()};
  SaveProjectAs::Host SaveAsHost();
  // The visit of a typed point: the window opens with the point under the
  // mark, or the centre of the plan.
  PointVisit visit{VisitHost()};
  PointVisit::Host VisitHost();
  // The "Project" window of File > Project tree.
  ProjectTreeWindow projectTree{ProjectTreeHost()};
  ProjectTreeWindow::Host ProjectTreeHost();
  bool aboutOpen = false;
  bool smokeCover = false;     // a self-test's cover window over the drawing
  bool quitConfirmed = false;  // the frame loop ends once this is set
  std::string statusText;
  // What waits for its moment, carried out at the end of a frame.
  FrameActions frameActions;
  // The program ends for an update once the unsaved changes are settled, as
  // soon as no modal job runs.
  void QuitForUpdate();
  // The window of that name gets the focus at the end of the frame.
  void FocusWindow(const std::string& name);
  std::unique_ptr<ImageStereoPanel> imageStereo;  // never null
  // Once per block whose stereo images are not found, asks for the folder that holds them.
  PhotoRelinkWindow relink{*imageStereo, RelinkHost()};
  PhotoRelinkWindow::Host RelinkHost();
  std::unique_ptr<AutoZController> autoZ;         // never null
  std::unique_ptr<OverviewWindowState> overviewWindow;  // never null
  std::unique_ptr<StereoNavigator> navigator;           // never null
  bool rememberCursorPoint = false;
  std::filesystem::path stereoBlockFolder;  // the project folder whose block imageStereo holds (set by the session)

  // The navigation surface of the loaded block and its photo mosaic.
  NavigationSurfaces surfaces{NavigationSurfacesHost()};
  NavigationSurfaces::Host NavigationSurfacesHost();
  // The plan drew the navigation orthophoto under the drawing on the last frame.
  bool navOrthoDrawn = false;
  // The stereo drew the cloud's relief as a shaded surface on the last frame,
  // standing for its points, which were not drawn over it.
  bool reliefShaded = false;
  // Whether the dense cloud's points are drawn under the stereo view and
  // whether the stereo draws its surface model, worked out each frame.
  DenseUnderStereo denseCloudUnderStereo;
  HiddenCursor hiddenCursor;  // made by Init, destroyed by Shutdown
  // The image panel and the stereo output as the shell's links, the output
  // started on the first frame with a window, and each frame handed to it
  // with what is drawn over the eyes.
  StereoPresenter stereoPresenter{*imageStereo, *autoZ, StereoPresenterHost()};
  StereoPresenter::Host StereoPresenterHost();

  // The password prompt of a protected project and the protection panel
  // opened from a welcome card.
  ProjectProtection protection{ProtectionHost()};
  ProjectProtection::Host ProtectionHost();
  // The operator's keys of the application actions (Ctrl+S or the key bound to
  // "app.save", F2 for the code picker...), once per frame.
  void ActionKeysStep();
  // Runs an application action by its id ("cad.undo"); true when it was
  // carried out, false when refused or unknown (app_shell_input.cpp).
  bool RunAction(const std::string& id);
  // The shortcuts of one scope: 0 every frame, 1 from the drawing's keys.
  void DispatchShortcutKeys(int scope);
  // The mark's elevation by wheel steps: the stereo's parallax while it is
  // shown, else the plan cursor's own height (0.1 per step, a tenth when fine).
  void StepMarkElevation(double steps, bool fine);
  // The photogrammetric mouse, the 3D mouse and their windows, the keyboard
  // shortcuts window, stepped once per frame, and the Tools menu.
  InputDeviceWindows inputDevices{InputDevicesHost()};
  InputDeviceWindows::Host InputDevicesHost();

  // The new-project wizard (File > New project, the welcome window, files
  // dropped on the window) and what its Create does.
  NewProjectFlow newProjectFlow{NewProjectFlowHost()};
  NewProjectFlow::Host NewProjectFlowHost();
  // The dataset described again from the block after an import, the imports
  // into the open project, and the wizard's description kept for a new
  // project's first block.
  DatasetAfterImport datasetAfterImport{DatasetAfterImportHost()};
  DatasetAfterImport::Host DatasetAfterImportHost();

  // The unsaved-changes question's waiting action and the open's second
  // half, three frames after its first (BeginOpenProject, FinishOpenProject).
  ProjectOpening opening{OpeningHost()};
  ProjectOpening::Host OpeningHost();
  OpenProgress openProgress;
  // The drawings beside the dataset: the File menu's window, opened by itself
  // after a project's creation, and the imports of the ticked drawings.
  cadio::NearbyDrawingsQueue nearby{NearbyHost()};
  cadio::NearbyDrawingsQueue::Host NearbyHost();
  std::filesystem::path planCloudHeldFor;

  // The stereo panel and output as the shell sees them; never null.
  StereoLink* stereo = &stereoPresenter.PanelLink();
  StereoOutputLink* stereoOutputLink = &stereoPresenter.OutputLink();
  // The stereo on or off and the mark held.
  StereoSwitches stereoSwitches{StereoSwitchesHost()};
  StereoSwitches::Host StereoSwitchesHost();
  // A self-test's input, put into the interface's input by the frame loop before every frame.
  SimulatedInput simulated;
  bool imageViewOpen = false;
  // The left eye of the stereo view for an ordinary monitor, shown while imageViewOpen.
  MonoImageWindow monoImage{MonoImageHost()};
  MonoImageWindow::Host MonoImageHost();
  // The plan and the stereo in step: the roaming, the fine pointing, the
  // pointer's moves onto the mark and a height chosen with the stereo off.
  PlanStereoCoupler planStereo{PlanStereoHost()};
  PlanStereoCoupler::Host PlanStereoHost();
  // The plan's right-click menu.
  PlanContextMenu planContextMenu{PlanContextMenuHost()};
  PlanContextMenu::Host PlanContextMenuHost();
  // The window was sized to the monitor's work area at start because the
  // desktop did not maximise it; it counts as maximised while it keeps that size.
  struct ScreenFill {
    bool screenFilledAtStart = false;
    int filledWidth = 0, filledHeight = 0;
  } screenFill;
  // Where the Stereo menu's title was drawn on the last frame.
  struct StereoMenuTitle {
    bool stereoMenuTitleDrawn = false;
    float stereoMenuTitleX = 0, stereoMenuTitleY = 0;
  } stereoMenuTitle;
  // The cloud and dense products are not part of the program yet: the items
  // that need them say so.

  // The blocks of the open project: which is current, the strip of their
  // buttons, the Current block submenu and a block added through an import.
  ProjectBlocks blocks{ProjectBlocksHost()};
  ProjectBlocks::Host ProjectBlocksHost();
  // The plan's own view commands (the previous views, the zoom-window and
  // pan tools) and what it draws of the blocks: their outlines and the ties.
  PlanView planView{PlanViewHost()};
  PlanView::Host PlanViewHost();
  // The georeferencing computed by the companion program, offered while not
  // applied.
  GeorefOfferWindow georef{GeorefOfferHost()};
  GeorefOfferWindow::Host GeorefOfferHost();
  void ZoomPlanToBox(const PlanRect& box, const char* reason) { planView.ZoomToBox(box, reason); }
  void SetPlanView(const PlanRect& rect, const char* reason) { planView.SetView(rect, reason); }
  bool PlanViewRect(PlanRect* rect) const { return planView.ViewRect(rect); }
  // True for the plan's own view commands 103..106, 108 and 112.
  bool RunPlanViewCommand(int command) { return planView.RunCommand(command); }
  // What of the drawing lies near the blocks, and the operator told once
  // about reference drawings far from them.
  NearBlockFrame nearBlock{NearBlockHost()};
  NearBlockFrame::Host NearBlockHost();
  // The "Show:" strip of the plan's layers.
  PlanShowStrip planShow{PlanShowHost()};
  PlanShowStrip::Host PlanShowHost();
  // Keeps the strips just in front of the plan's window (below any window above it).
  void RaisePlanOverlays() { PlanView::RaiseOverlays(); }
  // The photographs' footprints, the plan's guide text and the plan layers
  // turned on when products arrive.
  PlanPhotoGuide planGuide{PlanGuideHost()};
  PlanPhotoGuide::Host PlanGuideHost();

 private:
  class StereoSessionListener;
  class ShellSessionListener;
  std::unique_ptr<StereoSessionListener> stereoListener_;
  std::unique_ptr<ShellSessionListener> shellListener_;
  void ConnectSession();
  void DrawMarkControls();
  void AutoZStep();
  void DenseUnderStereoStep();
  void NavigationStep();
  std::unique_ptr<StereoNavigator> MakeNavigator();
  void OverviewStep();
  void CloseRequestStep();
  void CommandLineProjectStep();
  void SmokeCoverStep();
  void StereoPanelStep();
  void MainPanelsStep();
  void KeepFloatingWindowsReachable();
};

// The map-update self-test's proof that the stereo works in the map's
// system: a vertex of the old map near the pair's centre sits on the floating
// mark in both eyes, comes back from the eyes to itself, and the drawing gets
// the map's height from the cursor. Each step is logged and appended to log.
bool CheckMapSystemVertex(AppShell& shell, const std::string& mapDxf, const std::filesystem::path& shots,
                          std::string& log);

}  // namespace lumetra
