#pragma once
// The plan while a project of photographs has nothing under its drawing yet:
// the photographs' footprints (or their centres), the guide text at the bottom
// of the plan, the background check that the photographs exist, and the plan
// layers turned on once when the cloud or the navigation orthophoto arrives.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/drawing_canvas.h"
#include "app/shell/photo_relink.h"
#include "app/triangulation/plan_guide.h"

struct ImDrawList;

namespace lumetra {

struct AppSettings;
class DenseCloudController;
class ImageStereoPanel;

class PlanPhotoGuide {
 public:
  // What the guide needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;  // the plan's layers
    ImageStereoPanel* stereoPanel = nullptr;  // its block and estimated ground
    // The open project's folder, empty while none is open.
    std::function<std::filesystem::path()> projectFolder;
    std::function<bool()> drawingReady;
    std::function<DenseCloudController*()> dense;  // null before the dense products exist
    std::function<bool()> cloudLayerShown;
    // A world point in drawing coordinates, heights included.
    std::function<std::array<double, 3>(double x, double y, double z)> worldToDrawing;
    // The navigation surface's measurement runs, with its progress.
    std::function<bool(long long* done, long long* total)> surfaceJobRunning;
    std::function<bool()> referenceSurfaceLoaded;
    // The project's drawing holds orthophotos of its own.
    std::function<bool()> drawingOrthophotos;
    // The plan's cloud layer on, a hold of it for this project dropped.
    std::function<void()> showCloudLayer;
    std::function<void(const char*)> saveSettings;
    std::function<void(const std::string&)> setStatus;
  };
  explicit PlanPhotoGuide(Host host);
  ~PlanPhotoGuide();

  // The plan shows nothing under the drawing of a project of photographs.
  bool PlanNeedsGuide() const;
  // Each frame of the plan, before its layers: no orthophoto drawn yet; then
  // OrthoDrawn when one was.
  void BeginPlanFrame() { orthoDrawn_ = false; }
  void OrthoDrawn() { orthoDrawn_ = true; }
  // The footprints over the canvas (screen rectangle) showing `plan`, and the
  // guide text at its bottom.
  void DrawImageFootprints(ImDrawList* draw, float left, float top, float width, float height, const PlanRect& plan);
  void DrawPlanGuide(ImDrawList* draw, float left, float top, float width, float height);
  // Once per frame: the plan's cloud layer on when it would show nothing, the
  // orthophoto layer on for a newly made navigation orthophoto.
  void LayersStep();
  // The photographs the finished check of the block shown did not find;
  // nothing while no check of it has finished.
  std::optional<int> PhotographsNotFound() const;
  // That check whole, with the block key it examined (the photo relink asks
  // once per key).
  std::optional<PhotoCheckSummary> PhotographsCheck() const;
  // The photographs' places checked again on the next frame: they were found
  // elsewhere while block.json kept its time, so its key did not change.
  void RecheckPhotographs();
  // ImGui time of the last look for the navigation orthophoto (-1e9 before one).
  double OrthoLookTime() const { return orthoLookTime_; }

 private:
  void UpdateImageCheck();
  // The check of the block shown, once it has finished; null before.
  const triangulation::ImageCheckJob* FinishedCheck() const;
  void TurnCloudLayerOnWhenEmpty();
  void TurnOrthoLayerOnForNavigationOrtho();

  Host host_;
  std::string key_;  // project folder | block.json time
  double keyTime_ = -1e9;
  std::shared_ptr<triangulation::ImageCheckJob> check_;
  std::string checkKey_;
  std::vector<triangulation::PlanOutline> footprints_;
  std::string footprintKey_;
  std::string cloudLayerKey_, orthoLayerKey_;
  double orthoLookTime_ = -1e9;
  bool orthoDrawn_ = false;  // an orthophoto was drawn under the drawing this frame
};

}  // namespace lumetra
