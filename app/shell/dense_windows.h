#pragma once
// The dense products in the shell: the controller follows the project with its
// drawing, its jobs are polled every frame and the dense panel is drawn while
// open (Cloud > Dense point cloud...); the dense area, and the terrain check's
// correction fence, traced on the plan.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/drawing_canvas.h"

struct AssistantRoute;
struct ImDrawList;

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra::surface {
struct CoarseSurface;
struct SurfaceTexture;
}

namespace lumetra::imagestereo {
struct StereoViewGeometry;
}

namespace lumetra {

struct AppSettings;
class DenseCloudController;
class TerrainCheckTool;

class DenseWindows {
 public:
  // What the dense products need of the program around them.
  struct Host {
    AppSettings* settings = nullptr;
    std::function<void(const char*)> saveSettings;
    // The open project's folder while its drawing is ready, else empty.
    std::function<std::filesystem::path()> readyFolder;
    std::function<bool()> modalJobRunning;
    // The stereo panel's block; null without one.
    std::function<const pg::PhotoBlock*()> block;
    // The height of the block's ground as the stereo panel estimated it; none before.
    std::function<std::optional<double>()> groundEstimate;
    std::function<const surface::CoarseSurface*()> navigationSurface;
    std::function<std::shared_ptr<const surface::SurfaceTexture>()> surfaceTexture;
    // The assistant's route; false while it has none.
    std::function<bool(AssistantRoute&)> assistantRoute;
    // The drawing's orthophotos under a folder densor rewrites, closed and opened again.
    std::function<void(const std::filesystem::path&, bool block)> releaseOrthophotos;
    std::function<void()> unblockOrthophotos;
    std::function<void()> openTerrainCheck;
    std::function<void(const std::filesystem::path&)> insertOrthophoto;
    std::function<void(const std::string&)> setStatus;
    // The terrain check, while its window exists; its fence is traced here too.
    std::function<TerrainCheckTool*()> terrainCheck;
    // The stereo's geometry (null while none) and whether fine pointing is on.
    std::function<const imagestereo::StereoViewGeometry*()> stereoGeometry;
    std::function<bool()> finePointing;
    // A world plan point on the screen of the plan canvas at (left, top) showing `painted`.
    std::function<bool(float left, float top, const PlanRect& painted, double x, double y, float& sx, float& sy)>
        worldToPlanScreen;
    // The plan mouse in world x, y; none while it is off the plan.
    std::function<std::optional<PlanPoint>()> planMouseWorld;
    // The plan brought in front for tracing on it: the oblique 3D view left
    // when it is on.
    std::function<void()> showPlan;
    // The next window, a tool over the plan that tall, first appears over the plan.
    std::function<void(float height)> placeToolWindow;
  };
  explicit DenseWindows(Host host);
  ~DenseWindows();

  // Once per frame: the controller follows the project, its jobs and panel.
  void Step();
  // The dense cloud proposal, which opens by itself as a project opens: drawn
  // after every other window of the frame.
  void DrawProposal();
  // Starts tracing the dense area on the plan.
  void ArmArea();
  // The plan's clicks and keys while tracing (true when used), and the trace drawn.
  bool AreaClick(bool left, bool right, double worldX, double worldY);
  bool AreaKeys();
  void DrawAreaOnPlan(ImDrawList* draw, float left, float top, float width, float height, const PlanRect& painted);

  // The controller the other parts of the program read; null before the first Step.
  DenseCloudController* Controller() const { return controller_.get(); }

  bool PanelOpen() const { return panelOpen_; }
  void SetPanelOpen(bool open) { panelOpen_ = open; }

 private:
  void MakeController();
  Host host_;
  std::unique_ptr<DenseCloudController> controller_;
  bool panelOpen_ = false;
};

}  // namespace lumetra
