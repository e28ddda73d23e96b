#pragma once
// The CAD panels of the main window: the commands of the drawing panel's side
// tools and of the CAD menus, and, once per frame, every CAD panel that
// belongs to no particular view (property combos, layers, layer order,
// floating toolbars, the Toolbars panel, the project drawings), plus the
// windows of the program's own editing tools and the settings they keep.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/cadhost/panels/toolbar_auto_placement.h"
#include "app/cadhost/tools/host_tool_env.h"

struct CadCommandBarHost;
struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}
namespace qv3d::ui {
struct CadEntityEditHost;
}
namespace qv3d::app {
struct CadShellServices;
}
namespace lumetra::project {
class ProjectSession;
}

namespace lumetra {

struct AppSettings;
class CadCommands;
class CadCommandLine;
class CadUiLayouts;
struct DrawingLevelsHost;

class CadPanels {
 public:
  struct Host {
    // The project's drawing is open in its engine view.
    std::function<bool()> drawingReady;
    std::function<bool()> modalJobRunning;
    // The open drawing's view; null while none is open.
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<cadtools::HostToolEnv()> hostEnv;
    // The point the operator points at, in drawing coordinates.
    std::function<std::optional<std::array<double, 3>>()> cursorPoint;
    std::function<CadCommands&()> commands;
    // The command line's model: its last command and its history.
    std::function<CadCommandLine&()> line;
    std::function<CadUiLayouts&()> layouts;
    // The drawing panel's canvas on the last frame, window pixels.
    std::function<std::array<float, 4>()> canvas;  // left, right, top, bottom
    std::function<AppSettings&()> settings;
    std::function<void(const char* reason)> saveSettings;
    // The image window is shown beside the plan.
    std::function<bool()> imageViewOpen;
    // "Point dressing..." on a catalogue code: the coding's dressing window for it.
    std::function<void(const std::string& code)> dressingRequest;
    std::function<project::ProjectSession&()> session;
    std::function<GLFWwindow*()> window;
    std::function<std::filesystem::path()> projectFolder;
    // The project's drawing, relative to its folder.
    std::function<std::string()> manifestDrawing;
    // What the opening found about the other drawings of the list, once.
    std::function<std::string()> takeLevelsNotice;
    std::function<void(const std::string&)> status;
  };
  explicit CadPanels(Host host) : host_(std::move(host)) {}

  // A host drawing tool (cadtools numbers): its dialog, or the tool itself,
  // while a drawing is open and no modal job runs.
  void StartTool(int tool);
  // The commands of the drawing panel's side tools and of the CAD menus.
  CadCommandBarHost CommandBarHost();
  // The CAD menus of the main menu bar.
  void DrawMainMenus();
  // Once per frame: every CAD panel that belongs to no particular view.
  void Draw();
  // What the CAD panels that edit the drawing are lent this frame, and the
  // host the entity windows (Vertices, Entity Properties) act through.
  qv3d::app::CadShellServices ShellServices();
  qv3d::ui::CadEntityEditHost EntityEditHost();
  // The project drawings panel's view of the session.
  DrawingLevelsHost LevelsHost();
  // When the CAD editing tools' parameters changed since the last call: they
  // become the setting hostCadTools and the settings are saved.
  void KeepHostToolSettings();

 private:
  bool Ready() const { return host_.drawingReady() && !host_.modalJobRunning(); }

  Host host_;
  // Toolbars switched on without a place of their own, placed until dragged.
  CadAutoPlacement placement_;
  // The operator dragged the layer manager out of its dock in this run.
  bool layerManagerMoved_ = false;
};

}  // namespace lumetra
