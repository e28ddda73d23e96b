#pragma once
// The navigation surface of the loaded block (surface.json beside its
// block.json) and its photo mosaic (surface_texture.tif): read when current,
// else made again on a worker thread of their own, one job each at a time; the
// stereo panel gets the surface as soon as there is one, the plan draws the
// mosaic under everything else.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/drawing_canvas.h"

struct ImDrawList;

namespace lumetra {

namespace surface {
struct CoarseSurface;
struct GroundInput;
struct SurfaceTexture;
}  // namespace surface

class DenseCloudController;
class ImageStereoPanel;
class StereoLink;
struct OpenStageInputs;

class NavigationSurfaces {
 public:
  // What the surfaces need of the program around them.
  struct Host {
    ImageStereoPanel* panel = nullptr;  // the block, its ground; gets the surface and its colours
    std::function<StereoLink&()> stereo;  // the shell's stereo, never null
    // The open project's folder, empty while none is open.
    std::function<std::filesystem::path()> projectFolder;
    std::function<DenseCloudController*()> dense;  // null before the dense products exist
    std::function<void(const std::string&)> setStatus;
    // The shell's modal job runs: no measurement starts beside it.
    std::function<bool()> modalJobRunning;
    // Each frame with the surface loaded (the plan may turn a layer on).
    std::function<void()> surfaceShown;
    // A world plan point in drawing coordinates.
    std::function<PlanPoint(double x, double y)> worldToDrawing;
  };
  explicit NavigationSurfaces(Host host);
  ~NavigationSurfaces();
  NavigationSurfaces(const NavigationSurfaces&) = delete;
  NavigationSurfaces& operator=(const NavigationSurfaces&) = delete;

  struct SurfaceJob;
  struct TextureJob;
  struct State;
  // Once per frame while a project is open, the surface first.
  void UpdateReferenceSurface();
  void UpdateSurfaceTexture();
  // The identity of the surface the photo mosaic is for: the project folder,
  // the surface's block stamp and the surface object; empty without a surface
  // or a project.
  std::string TextureKey() const;
  // The band the surface is measured in when the images gave no ground: the
  // stereo mark's height +- max(10 % of the flying height above it, 30 m);
  // nothing without a pair.
  std::optional<surface::GroundInput> StereoElevationBand() const;
  // The next frame measures the surface again (surface.json is not read);
  // Forget also drops the surface in use at once.
  void RecomputeReferenceSurface();
  void ForgetNavigationSurface();
  // A surface measurement or its photo mosaic is running.
  bool SurfaceWorkRunning() const;
  // The stereo may navigate on a cloud: a loaded point cloud, a loaded DSM or
  // a reference surface with heights.
  bool CloudNavigationAvailable() const;
  void StopSurfaceJob();
  void StopTextureJob();
  // Both jobs stopped and everything of the last block forgotten (the project closed).
  void Reset();
  // What the open-progress rows and the plan guide show of the two jobs.
  void FillSurfaceStages(OpenStageInputs& in) const;
  bool SurfaceJobRunning(long long* done = nullptr, long long* total = nullptr) const;
  // A measurement started and not collected yet: still running, or ended
  // with its surface (or error) waiting for the next frame to take it.
  bool SurfaceJobHeld() const;
  // The photo mosaic in the plan: the OpenGL texture follows the current
  // mosaic once per frame and is drawn under everything else of the plan.
  struct PlanMosaic {
    unsigned texture = 0;        // OpenGL name, 0 when none
    const void* madeFrom = nullptr;  // the mosaic object the texture was made from
    // What the last drawn frame did with it: the canvas corners of the
    // mosaic's ground rectangle (north-west, north-east, south-east, south-west).
    bool drawn = false;
    float corners[8] = {};
  };
  const PlanMosaic& Mosaic() const { return mosaic_; }
  std::shared_ptr<const surface::SurfaceTexture> CurrentSurfaceTexture() const;
  // The uploaded photo mosaic and its north-up ground rectangle; false while
  // the texture does not show the current mosaic.
  bool MosaicOnGround(unsigned* texture, double* west, double* north, double* east, double* south) const;
  // Once per frame with the main window's context current; the texture goes
  // with its mosaic.
  void UploadSurfaceTexture();
  void DrawSurfaceTextureOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                const PlanRect& plan);
  // A north-up ground rectangle's texture on the plan, its corners through the
  // drawing's frame; the canvas corners (x, y; north-west first, clockwise) in corners.
  void DrawGroundTextureOnPlan(ImDrawList* draw, unsigned texture, const double ground[4][2], float left, float top,
                               float width, float height, const PlanRect& plan, float corners[8]);
  // The navigation surface of the loaded block, none while it is not there.
  const surface::CoarseSurface* NavigationCoarseSurface() const;
  // The stereo's surface height at a plan point: the dense surface model's
  // where it has one, else the navigation surface's; none without either.
  std::optional<double> StereoSurfaceHeight(double x, double y) const;

 private:
  void CollectSurfaceJob(const std::string& key);
  Host host_;
  std::shared_ptr<State> state_;  // made by the first UpdateReferenceSurface
  PlanMosaic mosaic_;
};

}  // namespace lumetra
