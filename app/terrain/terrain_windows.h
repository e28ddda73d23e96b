#pragma once
// The terrain windows of the main window, as one piece: the contour panel
// with its area, the terrain check, the map-update window with the map's
// system it switches, the reference-and-accuracy window and the ground
// classification. Each window is made on first use and follows the open
// project once per frame; what they need of the rest of the program comes
// through Host.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dense/area_polygon_tool.h"
#include "app/terrain/map_update_dialog.h"
#include "base/vec3.h"

struct GLFWwindow;
struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::clouds {
class GroundClassifyTool;
}

namespace lumetra {

struct AppSettings;
class AccuracyController;
class DenseCloudController;
class ProjectMapSystem;
class TerrainCheckTool;
class TerrainContours;
struct ContourArea;
enum class TerrainAction;

class TerrainWindows {
 public:
  struct Host {
    AppSettings* settings = nullptr;
    std::function<bool()> projectOpen;
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<bool()> drawingReady;                    // the project's drawing is open in its view
    std::function<bool()> modalJobRunning;
    std::function<DenseCloudController*()> dense;  // null before the dense controller exists
    std::function<GLFWwindow*()> window;           // the parent of the file dialogs
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<void(const char*)> saveSettings;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> cadMessage;
    // The terrain check's part of the plan: its messages (status line and
    // CAD messages), showing a world box with a label, the closed polylines
    // selected in the drawing (world x, y and heights) and leaving the 3D view
    // and the dense-area tracing.
    std::function<void(const std::string&)> toolStatus;
    std::function<void(double, double, double, double, const char*)> showArea;
    std::function<std::vector<std::vector<base::Vec3>>()> selectedPolylines;
    std::function<void()> leaveViews;
    // Leaves the 3D view only.
    std::function<void()> leave3d;
    // What the map-update window is opened with for the open project.
    std::function<MapUpdateProjectInfo()> mapUpdateInfo;
    // The products' heights are above the sea (the loaded block's, true without one).
    std::function<bool()> heightsAboveSea;
    std::function<void(const std::filesystem::path&)> startDrawingImport;
    // The map's system was switched or restored: the stereo takes it.
    std::function<void(const ProjectMapSystem&)> mapSystemChanged;
    // The drawing's plan layer back on, with the reason logged.
    std::function<void(const char*)> drawingOnAgain;
  };
  explicit TerrainWindows(Host host);
  ~TerrainWindows();
  TerrainWindows(const TerrainWindows&) = delete;
  TerrainWindows& operator=(const TerrainWindows&) = delete;

  // Once per frame: the contour panel, the terrain check, the map's system,
  // the map-update window and the accuracy window follow the open project
  // and draw themselves.
  void Draw();
  // Once per frame, later than Draw: the ground classification window and its job.
  void DrawGroundClassify();
  // Lets go of graphics resources and the accuracy's workers (before the window goes).
  void Shutdown();

  // Cloud > Contour lines: the contour panel on the point cloud shown in the
  // plan (a dense cloud, or the base cloud before there is one); false while
  // no cloud with its octree is shown.
  bool OpenContoursOnShownCloud();
  // The area the contour lines are limited to: closed with 3 vertices or
  // more, else the whole terrain.
  AreaPolygonTool& ContourAreaTool() { return contourArea_; }
  const AreaPolygonTool& ContourAreaTool() const { return contourArea_; }
  ContourArea ContourAreaNow() const;
  void OpenMapUpdate();
  void ToggleAccuracy();
  // Brings the accuracy window up; an open one stays open.
  void OpenAccuracy();
  bool AccuracyOpen() const { return accuracyOpen_; }
  void SetAccuracyOpen(bool open) { accuracyOpen_ = open; }
  void OpenTerrainCheck();
  // After a terrain job rewrote dtm.tif of the shown cloud: the plan shows the corrected terrain.
  void TerrainRewritten();
  // The terrain check's keys: arm (or stop) the fence on the plan, switch the
  // plan between the DSM and the DTM, the next square.
  void RunAction(TerrainAction action);
  // Cloud > Classify ground...
  void OpenGroundClassify();
  // The map's system of a map update: switched by the map-update window (an
  // empty file switches it off), kept for the project, restored once per frame
  // when the project or its drawing changes.
  bool SetMapSystem(const std::string& correctionFile);
  void RestoreMapSystem();
  // The map's system's note in the status bar while it is on; a click opens
  // the map-update window.
  void DrawMapSystemStatus();
  // The shown layer's DSM (which 0) or DTM (1) as elevation bands while the
  // plan asks for bands; false: the host draws the shaded picture instead.
  bool DrawPlanBands(ImDrawList* draw, int which, const std::function<bool(double, double, float&, float&)>& toScreen,
                     const float planRect[4]);
  // The terrain check's fences, squares and islands over the plan while its
  // window is open.
  void DrawCheckOnPlan(ImDrawList* draw, const std::function<bool(double, double, float&, float&)>& toScreen,
                       const float planRect[4]) const;
  // With the project's drawing open, the shown dense product is the
  // project's base cloud ("nuvola_base") with its octree.
  bool BaseCloudLoaded() const;
  // With the project's drawing open, the plan shows a point cloud (any dense
  // product, the base cloud included) whose octree is finished: the cloud
  // whose ground the contour lines follow.
  bool ContourCloudShown() const;
  // The cloud controller lists products of the active orientation.
  bool DenseProductsLoaded() const;
  // The products folder of the dense cloud shown in the plan, the terrain
  // check's folder; empty without one or without an open drawing.
  std::filesystem::path TerrainCheckFolder() const;

  // Each window, null before its first use.
  TerrainContours* Contours() const { return contours_.get(); }
  TerrainCheckTool* Check() const { return terrainCheck_.get(); }
  MapUpdateDialog* MapUpdate() const { return mapUpdate_.get(); }
  AccuracyController* Accuracy() const { return accuracy_.get(); }
  ProjectMapSystem* MapSystem() const { return mapSystem_.get(); }

 private:
  DenseCloudController* Dense() const;
  bool DrawingOpen() const;
  void Status(const std::string& text) const;
  // A message of the contour tool or the map update: the status line's text
  // and a line of the command line's history.
  void Message(const std::string& text) const;
  // The terrain check's host callbacks that do not change from frame to frame.
  void ConnectCheck();
  void TakeContoursTerrain();

  Host host_;
  AreaPolygonTool contourArea_;
  std::shared_ptr<ProjectMapSystem> mapSystem_;
  std::shared_ptr<clouds::GroundClassifyTool> groundTool_;
  std::shared_ptr<TerrainContours> contours_;
  std::shared_ptr<MapUpdateDialog> mapUpdate_;
  std::shared_ptr<AccuracyController> accuracy_;
  std::shared_ptr<TerrainCheckTool> terrainCheck_;
  bool accuracyOpen_ = false;
  bool accuracyShownLastFrame_ = false;  // the accuracy window was open on the last frame
};

}  // namespace lumetra
