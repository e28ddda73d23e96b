#pragma once
// The records the application hands to the CAD panels each frame: the open
// drawing, the toolbars, the command dialogs and the entity windows. Built by
// value for one call; callbacks capture the application, never the record; an
// empty callback means the service is not offered, and every panel tests a
// callback before calling it. A panel never keeps a record beyond the call.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/panels/entity_inspect.h"
#include "drafcore.h"

struct CadUiState;
struct ToolbarWindowState;
struct DrafcoreApi;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

// The open drawing; both pointers null and every callback empty without one.
struct CadDrawingRef {
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;
  std::function<void()> regenerate;  // engine command 912
  std::function<void()> repaint;
  std::function<void()> markModified;  // drawing dirty, when the engine can say so
  std::function<bool()> leaveCloudBoundsLayer;

  bool IsOpen() const { return api && drawing; }
  // Open, and the engine has the eleven layer entries the layer panels need.
  bool IsUsable() const;
  // Open, and the engine can read, renumber and sort layer levels.
  bool HasLayerOrderApi() const;
  void CallRegenerate() const;
  void CallMarkModified() const;
  bool CallLeaveCloudBoundsLayer() const;
};

// The drawing of whatever view currentView gives at the moment each callback
// runs; an empty record when it gives no view or a view without a drawing.
CadDrawingRef MakeCadDrawingRef(std::function<qv3d::cadviews::MainMonoWcsView*()> currentView);

// The program's point style in the live settings, and what applies it.
struct CadPointStyleBinding {
  bool* custom = nullptr;        // "cadPointStyleOn"
  int* shape = nullptr;          // "cadPointMode"
  double* size = nullptr;        // "cadPointSize"
  bool* sizeInMetres = nullptr;  // "cadPointSizeMetres"
  std::function<void()> onApplied;
};

// The six combo switches, in the order layer, colour, linetype, lineweight,
// dimension style, point style.
using CadComboSwitches = std::array<bool*, 6>;
CadComboSwitches CadComboSwitchesOf(CadUiState& layouts);

struct CadComboToolbarsHost {
  bool drawingOpen = false;
  bool drawingUsable = false;
  CadDrawingRef ref;
  bool hidden = false;
  float left = -1;  // -1: automatic
  CadComboSwitches visible{};  // all null in the property-command path
  CadPointStyleBinding pointStyle;
  CadUiState* layouts = nullptr;
  std::function<void()> layoutChanged;
  bool* layerManagerOpen = nullptr;
  bool* layerOrderOpen = nullptr;
};

namespace qv3d::ui {

struct CadFloatingToolbarsHost {
  bool drawingOpen = false;
  bool drawingUsable = false;  // open and no modal job
  int lastCommandId = 0;
  bool toolActive = false;
  bool commandRunning = false;  // an engine tool or a program tool waits
  float areaLeft = 0;
  float areaTop = -1;  // negative: the panel's default
  bool drawModifyDocked = true;
  CadUiState* layouts = nullptr;
  std::function<void()> onChanged;
  std::function<void()> onMoved;
  bool* showDraw = nullptr;
  bool* showCircle = nullptr;
  bool* showArc = nullptr;
  bool* showDimension = nullptr;
  bool* showModify = nullptr;
  bool* showFlow = nullptr;
  std::function<bool(int, const char*)> runCommand;
  std::function<void(int)> openCommandDialog;
  std::function<void()> pressEnter;
  std::function<void()> undo;
  std::function<void()> redo;
  std::function<void(ToolbarWindowState&)> drawModifyExtras;
  int modifyExtrasCount = 0;
  std::function<void(ToolbarWindowState&)> drawFlowExtras;
  // Toolbar name, button count, button height.
  std::function<void(const char*, int, float)> toolbarDrawn;
  // A toolbar switched on whose window did not begin: layout key, title.
  std::function<void(const std::string&, const std::string&)> spareHook;
};

// The floating toolbars start below the drawing area's top bar rows.
inline float FloatingToolbarsTop(float drawingAreaTop, float fontSize) {
  return drawingAreaTop + 5 * fontSize + 28;
}

}  // namespace qv3d::ui

// The Toolbars panel offers switches for the circle, arc, dimension and flow
// toolbars and the combos only: draw and modify live in the drawing panel,
// the snap bar has its own place.
struct CadToolbarsPanelHost {
  bool* open = nullptr;
  CadUiState* layouts = nullptr;
  std::function<void()> onChanged;
  bool* showDraw = nullptr;
  bool* showCircle = nullptr;
  bool* showArc = nullptr;
  bool* showDimension = nullptr;
  bool* showModify = nullptr;
  bool* showFlow = nullptr;
  bool* showSnap = nullptr;
  std::function<void()> extraMenu;
  std::function<void()> extraAction;
  CadComboSwitches comboVisible{};
};

// The toolbar pointers as the application fills them for each host.
void BindFloatingToolbars(qv3d::ui::CadFloatingToolbarsHost& host, CadUiState& layouts);
void BindToolbarsPanel(CadToolbarsPanelHost& host, CadUiState& layouts);

namespace qv3d::app {

enum class CadRivevAction : int {
  SetFence = 1,        // the selection becomes the clip fence
  SetReshapeLine = 2,  // the selection becomes the line to reshape
};

struct CadRivevCommand;

struct CadRivevHost {
  bool ready = false;  // panel ready, drawing open, no modal job
  int lastCommandId = 0;
  bool toolActive = false;
  bool editing = false;  // a tool runs or grips are selected
  bool commandRunning = false;
  std::string prompt;
  bool hasCursor = false;
  double cursorZ = 0;
  bool sideToolsMeasured = false;
  float sideToolsWidth = 0;   // screen x of the side tools' right edge, last frame
  float sideToolsHeight = 0;  // screen y of their top, last frame
  bool tutorialRunning = false;
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;
  bool* commandDialogs = nullptr;
  bool* commandInfoOpen = nullptr;
  int32_t* groupsCollapsed = nullptr;
  bool* groupColors = nullptr;
  std::array<uint32_t, 8>* groupColor = nullptr;
  std::function<bool(int, const char*)> runCommand;
  std::function<void(const char*)> runHostCommandName;
  // The menu shortcut of a host action, by its action key; empty: the row's alias.
  std::function<std::string(const char*)> shortcutLabel;
  // When set, a row of the rivev takes part only when this answers true.
  std::function<bool(const CadRivevCommand&)> commandFilter;
  std::function<void(int)> runHostOperation;  // a program command by its negative id
  std::function<void(CadRivevAction)> takeSelection;
  std::function<std::string(CadRivevAction)> selectionStatus;
  // A typed line for the command line, or (with the flag) Enter to the engine.
  std::function<void(const std::string&, bool)> submitLine;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> setStatus;
  std::function<void()> markChanged;
  std::function<void()> openTutorial;
};

// What the application does for a command of the dialogs that it implements by name.
enum class CadHostCommand { ParallelLine, ParallelLineStereo, VertexEditor, None };
// "cad.parallel", "cad.parallelStereo", "cad.vertexEditor"; any other name
// (null too) is None, and logged as having no window.
CadHostCommand CadHostCommandByName(const char* name);

}  // namespace qv3d::app

// The marked vertices of one entity, and a copied height waiting to be pasted.
struct CadVertexMarks {
  uint32_t entity = 0;  // 0: none
  std::vector<int> indices;

  std::vector<int> For(unsigned long id) const;
  void Set(unsigned long id, const std::vector<int>& list);
  // Another entity starts a new list; the index then leaves the list, or joins it.
  void Toggle(unsigned long id, int index);
  void Clear();
};

struct CadPendingHeight {
  bool pending = false;
  double z = 0;
  void Set(double value) {
    z = value;
    pending = true;
  }
  bool Get(double& value) const {
    value = z;
    return pending;
  }
};

// Removes, one after the other, the element at each index of the list as it
// stands at that moment; indices outside it are skipped. Returns the new list.
std::vector<std::array<double, 3>> WithoutVertices(std::vector<std::array<double, 3>> vertices,
                                                   const std::vector<int>& indices);
// The point inserted before index (appended when index equals the count);
// false and nothing changed past the count.
bool InsertVertexAt(std::vector<std::array<double, 3>>& vertices, unsigned index, const std::array<double, 3>& point);

namespace qv3d::ui {

struct CadEntityEditHost {
  bool hasSelection = false;
  int* currentVertex = nullptr;
  bool hasCursor = false;
  double cursorZ = 0;
  std::string message;
  std::function<void(std::vector<std::string>&)> listLayers;
  std::function<bool(const std::string&)> setLayer;
  std::function<bool(int)> setColor;
  std::function<bool(int)> setLineweight;
  std::function<bool(bool)> setClosed;
  std::function<bool(const CadEntityInspectInfo&, const std::vector<std::array<double, 3>>&, const char*,
                     std::string*)>
      replaceVertices;
  std::function<int(const CadEntityInspectInfo&, const std::vector<int>&, std::string*)> deleteVertices;
  std::function<bool(const CadEntityInspectInfo&, unsigned, const std::array<double, 3>&, std::string*)>
      insertVertex;
  std::function<void(unsigned long)> selectEntity;
  std::function<std::vector<int>(unsigned long)> markedVertices;
  std::function<void(unsigned long, const std::vector<int>&, const std::string&)> setMarkedVertices;
  std::function<void(unsigned long, int, const std::string&)> toggleMarkedVertex;
  std::function<void()> clearMarkedVertices;
  std::function<void(double)> setPendingZ;
  std::function<bool(double&)> getPendingZ;
  std::function<bool(int, const char*)> runCommand;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string&)> setStatus;
  std::function<void()> openVertexEditor;
  std::function<void(const CadEntityInspectInfo&, int)> spareHook;
};

// The vertex-mark and pending-height callbacks over the application's records.
void BindVertexMarks(CadEntityEditHost& host, CadVertexMarks& marks, CadPendingHeight& height);

// setClosed over the engine: true only when the read-out is a polyline and the
// engine could close or open it (then marked modified, regenerated, repainted).
bool SetPolylineClosed(qv3d::cadviews::MainMonoWcsView& view, const CadEntityInspectInfo& info, bool closed);

}  // namespace qv3d::ui
