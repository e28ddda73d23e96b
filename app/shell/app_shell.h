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
#include "app/shell/action_keys.h"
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
#include "app/shell/frame_requests.h"
#include "app/shell/georef_offer_window.h"
#include "app/shell/main_menu_bar.h"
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
#include "app/shell/plan_windows.h"
#include "app/shell/plan_vertex_overlay.h"
#include "app/shell/point_visit.h"
#include "app/shell/preview_picture.h"
#include "app/shell/project_blocks.h"
#include "app/shell/project_opening.h"
#include "app/shell/project_panel_tabs.h"
#include "app/shell/project_tree_window.h"
#include "app/shell/project_windows.h"
#include "app/shell/save_project_as.h"
#include "app/shell/sensor_library_window.h"
#include "app/shell/simulated_input.h"
#include "app/shell/status_bar.h"
#include "app/shell/triangulation_windows.h"
#include "app/shell/stereo_link.h"
#include "app/shell/stereo_presenter.h"
#include "app/shell/stereo_switches.h"
#include "app/shell/stereo_windows.h"
#include "app/shell/project_protection.h"
#include "app/shell/welcome_screen.h"
#include "app/terrain/terrain_windows.h"
#include "app/stereo/stereo_hint_label.h"
#include "app/stereo/visit_point_window.h"
#include "app/triangulation/plan_blocks.h"
#include "app/triangulation/plan_guide.h"
#include "app/triangulation/plan_ties.h"
#include "project/session.h"

struct GLFWwindow;
class BackgroundJob;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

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
  // The status line from a translation key with one text value: it is made
  // again in the new language when the interface language changes.
  void SetStatusFormat(const char* key, const std::string& value);
  // An ERROR line with the topic "ui" and "Error: <text>" (translated) in the
  // status line.
  void ShowError(const std::string& text);
  // After a language switch: the status line in the new language, or empty
  // when it was a text made in the old one.
  void StatusInNewLanguage();

  // One frame: carries out the pending requests and draws the windows of the
  // main program. Called inside an interface frame with the main window's
  // context current.
  void DrawFrame();

  // Opening (ProjectWindows::OpenProject), saving and asking for a project to open.
  void OpenProject(const std::filesystem::path& folder) { projectWindows.OpenProject(folder); }
  void CloseProject();
  void SaveProject() { projectWindows.SaveProject(); }
  void RequestOpenProjectDialog() { projectWindows.RequestOpenProjectDialog(); }
  bool ProjectOpen() const { return project != nullptr; }
  // The open project's folder, or an empty path.
  std::filesystem::path ProjectFolder() const;
  // The project has a drawing and its engine view has it open.
  bool DrawingReady() const { return drawingWindows.DrawingReady(); }
  // The open drawing's view; null while no drawing is open.
  qv3d::cadviews::MainMonoWcsView* CadView() const { return drawingWindows.CadView(); }

  // The dense surface model's height under the plan mouse, in the drawing's system.
  std::optional<double> PlanMouseDsmHeight() const;

  // The open project's drawing: its engine view, the engine commands and the
  // command line, the CAD panels and layouts, the CAD tutorial, the feature
  // coding, the drawing in the stereo eyes and the eye pictures, the drawing
  // import and export, the orthophotos in the drawing.
  DrawingWindows drawingWindows{DrawingWindowsHost()};
  DrawingWindows::Host DrawingWindowsHost();
  // The main menu bar with its menus and the about window.
  MainMenuBar mainMenu{*this};
  // The support dialog, the question about an earlier run's crash reports and
  // the release check with its update window and badge.
  OperatorSupport support{SupportHost()};
  OperatorSupport::Host SupportHost();
  // The status bar along the bottom of the main window.
  StatusBar statusBar{StatusBarHost()};
  StatusBar::Host StatusBarHost();

  // The terrain windows (Cloud > Contour lines, Terrain check, Map update,
  // Reference and accuracy, Classify ground): opened from the menus, drawn
  // once per frame, with the map's system of a map update.
  TerrainWindows terrainWindows{TerrainWindowsHost()};
  TerrainWindows::Host TerrainWindowsHost();
  // The image orientation: its settings, running and result windows and the
  // import of the block it orients; the bundle view and the ground points.
  TriangulationWindows triangulationWindows{TriangulationHost()};
  TriangulationWindows::Host TriangulationHost();
  // The dense products of the current block: densor and octor runs, their
  // progress and the dense panel, driven once per frame, and the dense area
  // traced on the plan.
  DenseWindows denseWindows{DenseHost()};
  DenseWindows::Host DenseHost();
  // The assistant Velmo: its host, its session and its window, made on first
  // use; never null.
  std::shared_ptr<AssistantShell> assistant;
  AssistantShell::Host AssistantHost();

  GLFWwindow* window = nullptr;
  AppSettings settings;
  std::filesystem::path settingsPath;
  bool settingsPersistent = false;
  // The project folder of the command line, opened by the first frame with a window.
  CommandLineProject commandLineProject{CommandLineProjectHost()};
  CommandLineProject::Host CommandLineProjectHost();
  // The one open project: opened, saved and closed through it; the shell and
  // its panels hear of each open and close as it happens.
  project::ProjectSession session;
  project::Qv3dProject* project = nullptr;  // the session's record while one is open
  std::unique_ptr<BackgroundJob> modalJob;  // at most one

  SmokeCover smokeCover;  // a self-test's cover window over the drawing
  // The tabs of the Project window, the layer manager and the coding panel
  // where they share their place.
  ProjectPanelTabs projectPanelTabs;
  std::string statusText;
  std::string statusKey, statusValue;  // what statusText was made of, when a key
  // What waits for its moment, carried out at the end of a frame.
  FrameActions frameActions;
  // The program's end, asked through the unsaved-changes question: the frame
  // loop ends once quit.Confirmed().
  ProgramQuit quit{QuitHost()};
  ProgramQuit::Host QuitHost();
  // The window of that name gets the focus at the end of the frame.
  void FocusWindow(const std::string& name);
  // The next window, a tool that works over the plan and is that tall, first
  // appears over the plan's top-left corner (ToolWindowPlace).
  void PlaceNextToolWindow(float height);
  // The stereo side: the image stereo panel, its automatic elevation, overview,
  // navigator, navigation surface, switches, output and image window.
  StereoWindows stereo{StereoHost()};
  StereoWindows::Host StereoHost();
  // The windows of the project as a whole: the welcome screen, opening and
  // saving, the new-project wizard, the blocks, the georeferencing offer, the
  // project tree, the triage, the sensor library and the photo relink.
  ProjectWindows projectWindows{*stereo.panel, ProjectWindowsHost()};
  ProjectWindows::Host ProjectWindowsHost();

  // The application actions by id and the operator's keys that run them
  // (Ctrl+S or the key bound to "app.save", F2 for the code picker...), once
  // per frame.
  ActionKeys actionKeys{ActionKeysHost()};
  ActionKeys::Host ActionKeysHost();
  // Runs an application action by its id ("cad.undo"); true when it was
  // carried out, false when refused or unknown.
  bool RunAction(const std::string& id) { return actionKeys.Run(id); }
  // The shortcuts of one scope: 0 every frame, 1 from the drawing's keys.
  void DispatchShortcutKeys(int scope) { actionKeys.Dispatch(static_cast<ActionScope>(scope)); }
  // The photogrammetric mouse, the 3D mouse and their windows, the keyboard
  // shortcuts window, stepped once per frame, and the Tools menu.
  InputDeviceWindows inputDevices{InputDevicesHost()};
  InputDeviceWindows::Host InputDevicesHost();

  std::unique_ptr<qv3d::cadviews::MainMonoWcsView> cadView;  // made by the first drawing open

  // A self-test's input, put into the interface's input by the frame loop before every frame.
  SimulatedInput simulated;
  // The window was sized to the monitor's work area at start because the
  // desktop did not maximise it; it counts as maximised while it keeps that size.
  struct ScreenFill {
    bool screenFilledAtStart = false;
    int filledWidth = 0, filledHeight = 0;
  } screenFill;
  // The cloud and dense products are not part of the program yet: the items
  // that need them say so.

  // The plan of the drawing and all that is drawn with it: the drawing panel
  // and its toolbar, the 3D view, the triad, the vertices, the plan's view
  // commands, context menu, layers strip and guide, the near-block check, the
  // visit and the coupling of the plan with the stereo. Last, since its
  // photographs' guide takes the stereo panel as it is built.
  PlanWindows plan{PlanHost()};
  PlanWindows::Host PlanHost();

 private:
  class ShellSessionListener;
  std::unique_ptr<ShellSessionListener> shellListener_;
  void ConnectSession();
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
