#pragma once
// The entity windows of the main window (Entity Properties and Vertices) and
// the entity-edit host they act through: reading the selected entity, changing
// its layer, colour, lineweight, closure and vertices, and the marked vertices.
// The application lends its services in a CadShellServices record each frame;
// the windows' own state (open flags, current and marked vertices, a copied
// height) lives here for the whole run. User-interface thread only.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/tools/host_tool_env.h"

namespace qv3d::app {

// What the application offers the CAD panels that edit the drawing.
struct CadShellServices {
  bool ready = false;  // drawing panel ready, drawing open, no modal job
  std::function<qv3d::cadviews::MainMonoWcsView*()> view;
  std::function<lumetra::cadtools::HostToolEnv()> hostEnv;
  std::function<std::optional<std::array<double, 3>>()> cursorPoint;
  std::function<void(const std::string&)> setStatus;
  std::function<void(const std::string&)> appendHistory;  // one line of the command line's history
  std::function<bool(int, const char*)> runCommand;
  // A line for the command line as if typed (CAD command line rules).
  std::function<void(const std::string&)> submitLine;
  int lastCommandId = 0;  // the last repeatable command run
  CadUiState* layouts = nullptr;  // the command dialogs' switches
  std::function<void()> markChanged;  // the interface changed
  bool tutorialRunning = false;
  std::function<void()> openTutorial;  // the CAD tutorial's start dialog
  float areaLeft = 0, areaRight = 0, areaTop = 0;  // the drawing area on screen; 0 before it was drawn
};

// Enter, down and then up, to the engine of a view with an open drawing
// (nothing without one): the command dialogs' and the Flow toolbar's Enter.
void PressEngineEnter(qv3d::cadviews::MainMonoWcsView* view);

// The command dialogs' host (the engine's state only while ready; switches and
// callbacks always).
CadRivevHost MakeRivevHost(const CadShellServices& services);

// A program command of the dialogs by its negative id: the tool's options are
// taken from the profile's "QV3D Dialog" section and the tool runs on the
// selection; an id without a tool is logged as unknown.
void RunRivevHostOperation(const lumetra::cadtools::HostToolEnv& env, int command);

struct CadEntityWindowsState {
  bool propertiesOpen = false;
  bool verticesOpen = false;
  bool focusProperties = false;
  int currentVertex = -1;
  unsigned long currentVertexEntity = 0;
  CadVertexMarks marks;
  CadPendingHeight pendingZ;
};

// The one record of the run.
CadEntityWindowsState& EntityWindows();
// Opens the Entity Properties window and gives it the focus.
void OpenEntityProperties();
// Opens the Vertices window and gives it the focus.
void OpenVertexEditor();
// What the program's menus, dialogs and command strip call to open the
// Vertices window: the opener the application installed (which also tells the
// operator on its status line what the window shows), else OpenVertexEditor.
void OpenVertexEditorFromUi();
// Installs that opener (empty: none); the application removes it when it goes.
void SetVertexEditorOpener(std::function<void()> opener);

// The first selected entity read into info (reset first); true only when one
// entity could be read from a ready drawing with a selection.
bool InspectSelection(bool ready, qv3d::cadviews::MainMonoWcsView* view, CadEntityInspectInfo& info);

// The entity-edit host over the application's services and the windows' state.
qv3d::ui::CadEntityEditHost MakeEntityEditHost(const CadShellServices& services, CadEntityWindowsState& state);

// Each frame: both windows, only while one of them is open.
void DrawEntityWindows(const CadShellServices& services);

}  // namespace qv3d::app
