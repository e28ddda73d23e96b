#pragma once
// The dense products of the current block: starts densor (dense cloud,
// surface model, orthophoto) and octor (octrees) for it, follows their output
// once per frame, cancels them, chains octor and the orthophoto after a dense
// run, registers the product folders of the active orientation and keeps the
// one shown. Its features are objects it owns, each with its own state: the
// exports, the water zones request, the run time estimate and the proposal,
// the matching device, and the views of the shown product (surface overlays,
// roof mask, solid surface, 3D picture, stereo eyes). Used from the
// user-interface thread only.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "app/dense/area_polygon_tool.h"
#include "app/dense/dense_appearance.h"
#include "app/dense/cloud_view3d.h"
#include "app/dense/dense_estimate.h"
#include "app/dense/dense_exports.h"
#include "app/dense/dense_status.h"
#include "app/dense/dense_mesh_layer.h"
#include "app/dense/dense_run_state.h"
#include "app/dense/dense_stereo.h"
#include "app/dense/dense_water.h"
#include "app/dense/dsm_layer.h"
#include "app/dense/dsm_overlay.h"
#include "app/dense/dsm_raster.h"
#include "app/dense/mesh_data.h"
#include "app/dense/mesh_renderer.h"
#include "app/dense/node_cache.h"
#include "app/dense/point_renderer.h"
#include "app/dense/roof_mask.h"
#include "app/dense/water_zones.h"
#include "app/foundation/image_texture.h"
#include "base/vec3.h"

struct ImDrawList;

namespace lumetra {

using base::ChildProcess;

struct AppSettings;
namespace pg {
struct PhotoBlock;
struct StereoPair;
}
namespace imagestereo {
struct EyeWindow;
}
namespace surface {
struct CoarseSurface;
}

// One product folder of the active orientation.
struct DenseLayer {
  std::string name;  // folder name, UTF-8
  std::filesystem::path path;
  bool hasOctree = false;
  bool hasDsm = false;
  bool hasOrtho = false;
  bool hasDtm = false;
  bool imported = false;     // brought in from a file (source.txt names it), not made by a run
  double solidCm = 0;        // cell of a solid surface made coarser than asked (cm), 0 when not
  double solidTargetCm = 0;  // the cell asked for (cm)
  // Why the folder's products are not read: a run stopped while it published
  // them left them half moved, and they cannot be completed. Such a layer has
  // none of the products above.
  std::string refused;
};


// The counts of the dense products that the shell and the assistant show; the
// automatic base cloud is not a product.
struct DenseProductSummary {
  int32_t clouds = 0;       // layers with a cloud, the navigation cloud counted
  int32_t dsms = 0;         // layers with a surface model
  int32_t denseClouds = 0;  // clouds other than the navigation cloud
  bool onlyNavigation = false;  // there are clouds and all are the navigation cloud
  bool hasOrtho = false;        // a layer other than the navigation cloud holds an orthophoto
};

// Three bytes red, green, blue of a height on the five-stop ramp of the
// base cloud (t from 0, low, to 1, high), scaled by the brightness.
void HeightRampColour(double t, double brightness, uint8_t rgb[3]);

// One point of the base cloud: a node of the navigation surface or a tie point.
struct BaseCloudPoint {
  double x = 0, y = 0, z = 0;
  uint8_t red = 0, green = 0, blue = 0;
  bool tiePoint = false;
};
// The surface nodes row by row, shaded and coloured by height, then the tie
// points of the file (none when the path is empty).
bool BuildBaseCloudPoints(const surface::CoarseSurface& surface, const std::filesystem::path& tiePointFile,
                          std::vector<BaseCloudPoint>& points, int64_t& tiePoints, std::string* error);
// A LAS 1.2 file of point format 2; the classification marks the tie points.
bool WriteTiePointLas(const std::vector<BaseCloudPoint>& points, const std::filesystem::path& path,
                      std::string* error);

// The translation key of a run phase ("lmtr.dense.phase.<name>").
std::string DensePhaseKey(const std::string& phase);
// The text of resume.txt for a run with these settings: compared byte for byte
// to find a stopped run with the same settings.
std::string DenseSettingsText(int level, bool mode3d, const AppSettings& settings, const DenseArea* area);
// The pair overlap of a run seen from above as densor takes it ("0.20"), or
// empty while it is densor's own default.
std::string PairOverlapText(const AppSettings& settings);
// The setting a run's report names, as a window user finds it: densor's
// "--pair-overlap 0.2" becomes the panel's Pair overlap with its value; any
// other text stays as it is.
std::string CoverageSettingText(const std::string& setting);


// What the dense panel keeps from one frame to the next, and what it asks of
// the shell as the operator clicks.
struct DensePanelState {
  struct Hooks {
    std::function<void()> traceArea;         // "Draw area": the trace starts on the plan
    std::function<void()> openTerrainCheck;  // the terrain check of the shown cloud opens
    std::function<void(const std::filesystem::path& ortho)> insertOrthophoto;  // placed in the drawing
  } hooks;
  // Where the panel drew its Full resolution orthophoto button on its last
  // frame (screen pixels, top left); x below 0 before it was drawn.
  float fullOrthoButtonX = -1, fullOrthoButtonY = -1;
  // Taken by the panel's next draw, which needs to be inside its window to
  // act on them: scroll the orthophoto buttons into view, open the new
  // cloud's options, ask the assistant from this window.
  bool revealOrthoButtonsRequest = false;
  bool openNewNodeRequest = false;
  bool askAssistantRequest = false;
  // The middle of the "New dense cloud" node when last drawn (screen pixels; -1 before).
  std::array<float, 2> newCloudNode{-1, -1};
  // The middle of the panel's Generate button when last drawn (screen pixels; -1 before).
  std::array<float, 2> generateButton{-1, -1};
  // The middle of each layer's "DTM to CAD" button when last drawn, by layer name.
  std::map<std::string, std::array<float, 2>> dtmCadButtons;
  // The folder whose deletion the popup asks to confirm, and its size.
  std::filesystem::path pendingDelete;
  double pendingDeleteGiB = 0;
};

class DenseCloudController {
 public:
  DenseCloudController();
  ~DenseCloudController();
  DenseCloudController(const DenseCloudController&) = delete;
  DenseCloudController& operator=(const DenseCloudController&) = delete;

  // Where densor and octor are looked for; the program's own folder by default.
  void SetProgramFolder(const std::filesystem::path& folder) { programFolder = folder; }
  std::filesystem::path DensorPath() const;
  std::filesystem::path OctorPath() const;

  // --- Lifecycle (every frame) ---
  void OpenProject(const std::filesystem::path& projectFolder, AppSettings& settings);
  void SetBlock(const pg::PhotoBlock* block) { this->block = block; }
  // Follows the jobs; the seconds since a cancel while its grace time runs, else 0.
  double Poll(AppSettings& settings, const SaveSettingsFn& save);
  void Cancel();
  // The operator's Cancel, from the job window or the panel: a navigation
  // cloud so stopped is not started again in this project.
  void CancelByOperator();

  // The light base cloud (surface nodes and tie points in "nuvola_base"),
  // built once per surface and tie points; called every frame.
  void UpdateBaseCloud(const pg::PhotoBlock* block, const surface::CoarseSurface* surface);
  // The navigation cloud of a project without dense products, decided once
  // per project; called every frame right after UpdateBaseCloud.
  void UpdateNavigationCloud(const surface::CoarseSurface* surface, const AppSettings& settings);
  NavigationLevelChoice NavigationLevel(const surface::CoarseSurface& surface) const {
    return estimate.NavigationLevel(surface);
  }
  bool NavigationTried() const { return baseCloud.navigationTried; }
  const std::string& NavigationNote() const { return baseCloud.navigationNote; }
  bool TieCloudJob() const { return baseCloud.tieCloudJob; }

  // --- Starting jobs ---
  // levelOverride >= 0: the navigation cloud at that level (the area ignored).
  void StartGenerate(const DenseArea* area, const AppSettings& settings, int levelOverride = -1);
  void StartOrtho(int level, bool full);
  void ProbeGpu();
  bool StartOctor(const std::filesystem::path& lasPath);
  bool StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::string& phase);

  // --- Layers ---
  void ScanLayers();
  void ShowLayer(const std::filesystem::path& folder);
  bool DeleteLayer(const std::filesystem::path& folder, std::string* error);
  std::filesystem::path UniqueLayerFolder(const std::string& name) const;
  // A surface model from a GeoTIFF copied into a new layer of its own (named
  // after the file, source.txt naming the file) and shown; the status says how
  // it went, and the plan shows surface models once one is imported.
  void ImportDsm(const std::filesystem::path& file, AppSettings& settings);
  std::filesystem::path FindStoppedRun(const std::string& settingsText) const;
  void ReadLayerGsd();
  // Once per project: the settings of the newest stopped run are put back in
  // the panel, so that Generate resumes it.
  void RestoreStoppedRun(AppSettings& settings);
  const std::string& StoppedRunMessage() const { return stoppedRunMessage; }

  // Told before densor rewrites a product folder (block: true) or a folder is
  // deleted (false), so that whatever shows files of it closes them; may be empty.
  std::function<void(const std::filesystem::path& folder, bool block)> releaseFolder;

  // --- Queries ---
  // A project with its drawing is open: the dense panel and its runs can be used.
  bool Available() const { return !projectFolder.empty(); }
  bool JobRunning() const { return mainJob != nullptr || octreeJob != nullptr || water.Pending(); }
  // The child processes held now: densor (a dense run or an orthophoto) and octor.
  bool DensorRunning() const { return mainJob != nullptr; }
  bool OctorRunning() const { return octreeJob != nullptr; }
  // A follow-up waits to start after the running densor: the water zones'
  // answer, or the orthophoto chained to a finished run.
  bool FollowUpWaiting() const { return water.Pending() || !run.pendingOrtho.empty(); }
  // The running densor makes the navigation cloud (not its orthophoto).
  bool MakingNavigationCloud() const { return mainJob != nullptr && run.navigationRun && !run.orthoJob; }
  // The water zones asked of the assistant before a dense run, and the shell's hooks for them.
  DenseWaterZones& Water() { return water; }
  bool WaterRequestPending() const { return water.Pending(); }
  const std::string& WaterNote() const { return water.Note(); }
  // Takes the assistant's answer and starts the run held for it.
  void FinishWaterZones();
  // A finished run's orthophoto starts on the next poll.
  bool OrthoPending() const { return !run.pendingOrtho.empty(); }
  bool CanStartOrtho() const;
  // The run time estimate, and the ground height under the block that it needs.
  DenseEstimate& Estimate() { return estimate; }
  bool ObjectIs3d(const AppSettings& settings, int* oblique = nullptr, int* usable = nullptr) const {
    return estimate.ObjectIs3d(settings, oblique, usable);
  }
  using LevelEstimate = DenseEstimate::LevelEstimate;
  std::vector<LevelEstimate> EstimateLevels(const AppSettings& settings) const {
    return estimate.EstimateLevels(settings);
  }
  std::vector<LevelEstimate> ProposalLevels(const AppSettings& settings) const {
    return estimate.ProposalLevels(settings);
  }
  double LearnedSecondsPerMpx(const AppSettings& settings) const { return estimate.LearnedSecondsPerMpx(settings); }
  // A project without any dense product is offered a run once, at the finest
  // level within the time budget. Called every frame while a drawing is open.
  void DrawProposal(AreaPolygonTool& areaTool, AppSettings& settings, const SaveSettingsFn& save);
  bool ProposalOpen() const { return proposal.Open(); }
  int ProposedLevel() const { return proposal.ProposedLevel(); }
  bool ProposalDecided() const { return proposal.Decided(); }
  // The hardware threads the estimate counts on (0: this machine's).
  void SetEstimateThreads(unsigned threads) { estimate.SetThreads(threads); }
  bool IsNavigationCloudShown() const;
  bool IsBaseCloudShown() const;
  std::filesystem::path ShownOrthoPath() const;
  // "ortho.tif" of the navigation cloud's folder while a project is open, else empty.
  std::filesystem::path NavigationOrthoPath() const;
  std::string StatusText() const;
  const std::string& StatusMessage() const { return status.message; }
  bool StatusIsNotice() const { return status.notice; }
  const std::string& StatusNotes() const { return status.notes; }
  const std::vector<DenseLayer>& Layers() const { return layers; }
  DenseProductSummary ProductSummary() const;
  // Every layer with a surface model, in the layers' order, with its "dsm.tif".
  std::vector<DsmLayer> DsmLayers() const;
  const std::filesystem::path& ShownFolder() const { return shownFolder; }
  // The shown cloud's terrain (dtm.tif) was written again: the plan reads it anew.
  void ReloadTerrainLayer() { overlays.DropTerrain(); }
  // The terrain the contour step comes from: "dtm.tif" of a folder, its size
  // and cell, and a contour step of five cells.
  struct DtmChoice {
    std::filesystem::path folder;
    int32_t width = 0, height = 0;
    double cellSize = 0;
    float contourStep = 0;
    bool set = false;
  };
  // Takes the folder's terrain when the size and cell of its "dtm.tif" can be
  // read; otherwise the terrain chosen before stays.
  void SetDtmFolder(const std::filesystem::path& folder);
  const DtmChoice& Dtm() const { return dtmChoice; }
  // The shown layer's ground model (dtm.tif with its mask) read in the
  // background when it has one; the plan takes it over once read, shown or not.
  void StartDtmLoad() { overlays.SurfaceLayer(true); }
  // The shown layer's model (false: dsm.tif, true: dtm.tif) is being read or has been read.
  bool SurfaceRequested(bool dtm) const { return overlays.Requested(dtm); }
  const std::filesystem::path& ProductsFolder() const { return productsFolder; }
  const std::filesystem::path& RunFolder() const { return run.runFolder; }
  const std::string& PhaseKey() const { return progress.phaseKey; }
  const std::string& ProgressText() const { return progress.progressText; }
  float ProgressFraction() const { return progress.progressFraction; }
  const std::deque<std::string>& LastOutputLines() const { return progress.lastOutput; }
  const std::vector<std::string>& LastArguments() const { return run.lastArguments; }
  // The orthophoto a finished orthophoto run made, once: the shell puts it
  // into the drawing.
  std::filesystem::path TakeMadeOrthophoto() { return std::exchange(run.orthoPath, {}); }
  // What the dense panel keeps between its frames, and its calls to the shell.
  DensePanelState& Panel() { return panel; }
  const DensePanelState& Panel() const { return panel; }
  int GpuProbeState() const { return device.State(); }
  const std::string& DeviceName() const { return device.DeviceName(); }
  const std::string& ProbeReason() const { return device.Reason(); }
  double CloudSpacing() const { return cloudSpacing; }
  bool CancelRequested() const { return run.cancelRequested; }
  // The opened octree of the shown cloud, or none.
  const NodeCache* ShownOctree() const { return octree.get(); }
  // The shown cloud is a dense product whose points carry their confidence
  // (an imported cloud has no report and counts as without).
  bool LayerHasConfidence() const;
  // The dense settings as the point renderer's appearance, before every point pass.
  void SetPointAppearance(const AppSettings& settings);
  using ConfidenceRange = PointAppearance::ConfidenceRange;
  static void ApplyPointAppearance(const AppSettings& settings, bool hasConfidence, int maxConfidence, double zLow,
                                   double zHigh, cloudview::PointRenderer& renderer) {
    PointAppearance::ApplyPointAppearance(settings, hasConfidence, maxConfidence, zLow, zHigh, renderer);
  }
  static ConfidenceRange ConfidenceRangeFor(const AppSettings& settings, int maxConfidence) {
    return PointAppearance::ConfidenceRangeFor(settings, maxConfidence);
  }
  static void StoreConfidenceRange(const ConfidenceRange& range, AppSettings& settings) {
    PointAppearance::StoreConfidenceRange(range, settings);
  }
  // The height range of the shown layer's surface model, when it is known.
  bool LayerHeightRange(double& low, double& high) { return overlays.HeightRange(low, high); }
  // Chooses and asks for the nodes the stereo view shows: eye 0's window
  // grown by 15 % on every side, cast to the ground at the mark height.
  void SelectNodesForStereoView(const pg::StereoPair& pair, const imagestereo::EyeWindow& window, int width,
                                int height, double markHeight, const AppSettings& settings);
  // Draws the stereo selection into one eye's viewport of the current
  // framebuffer (x, y from its top left, the framebuffer's height given).
  void DrawCloudInEye(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window, int width, int height,
                     int x, int y, int viewportWidth, int viewportHeight, int framebufferHeight,
                     const AppSettings& settings);
  const std::vector<int32_t>& StereoSelection() const { return stereo.Selection(); }
  static cloudview::EyeView EyeViewOf(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window) {
    return StereoCloud::EyeViewOf(pair, eye, window);
  }
  // Draws the shown cloud into the plan's screen rectangle (x, y, width,
  // height in screen units) that shows the world rectangle given, through a
  // picture of the target size (the rectangle's framebuffer pixels).
  void DrawPlan(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin, double xmax,
                double ymax, int targetWidth, int targetHeight, const AppSettings& settings);
  // The rebuilt-roofs mask of dsm_fill.tif (holes filled cyan, measures
  // replaced orange, water made flat blue, not measurable violet): read anew,
  // an old mask dropped; a missing or unreadable file leaves none.
  void LoadRoofMask(const std::filesystem::path& path) { roofMask.LoadRoofMask(path); }
  const RoofMaskImage& RoofMask() const { return roofMask.Image(); }
  bool HasRoofMask() const { return roofMask.Has(); }
  // Raised whenever the shown data change: another layer, or one of its
  // models arriving from its read.
  uint64_t ViewGeneration() const { return viewGeneration + overlays.ModelsTaken(); }
  // The surface model of the shown layer, shaded and coloured, under the
  // drawing: one texture for the visible plan rectangle at the plan's pixel
  // size, made again only when the rectangle, the size or the model changes.
  // The model is read in the background the first time it is asked for.
  void DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
                      double right, double top, int pixelWidth, int pixelHeight) {
    overlays.DrawDsmOverlay(draw, x, y, width, height, left, bottom, right, top, pixelWidth, pixelHeight);
  }
  // The same for the ground model (dtm.tif, without its extrapolated cells),
  // in the DSM's colours when the DSM is known.
  void DrawDtmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
                      double right, double top, int pixelWidth, int pixelHeight) {
    overlays.DrawDtmOverlay(draw, x, y, width, height, left, bottom, right, top, pixelWidth, pixelHeight);
  }
  const cloudview::DsmRaster* ShownDsm() const { return overlays.ShownDsm(); }
  const cloudview::DsmRaster* ShownDtm() const { return overlays.ShownDtm(); }
  // The shown layer's surface model (false: dsm.tif, true: dtm.tif without its
  // extrapolated cells), read in the background on first demand; null until read.
  const cloudview::DsmRaster* SurfaceLayer(bool dtm) { return overlays.SurfaceLayer(dtm); }
  // Height of the shown layer's surface model at a world plan point (bilinear
  // over its valid cells); empty where it has none or while it is being read.
  std::optional<double> DsmHeightAt(double x, double y) {
    const cloudview::DsmRaster* raster = SurfaceLayer(false);
    if (!raster) return std::nullopt;
    return raster->HeightAt(x, y);
  }
  // Something to show in the 3D view: a cloud or a solid surface.
  bool HasCloud() const { return octree != nullptr || !meshLayer.Path().empty(); }
  // The shown cloud (or the solid surface shown in its place) seen through the
  // 3D view's orthographic camera, by the renderers: a texture of width x
  // height pixels, rows from the bottom, transparent where nothing is; 0 when
  // there is nothing to draw, the size is not positive or the camera has no
  // height. The reference height (the ground the view turns about) stretches
  // the ground the view chooses its nodes on.
  unsigned DrawView3d(const cloudview::ViewCamera& camera, int width, int height, double referenceHeight,
                      const AppSettings& settings);
  // The photo the 3D view's points are coloured with, none for their own colours.
  void SetCloudPhoto(const std::optional<CloudPhoto>& photo) { view3d.SetPhoto(photo); }
  // Deletes the overlays' textures; called with the program's GL context
  // current (when the shown layer goes and before the context is destroyed).
  void ReleaseGl();

  // --- Solid surface (mesh.ply of the shown layer, or the tiles of a running build) ---
  // Starts the renderers once, with a GL context current.
  void EnsureRenderers();
  using LiveLoad = DenseMeshLayer::LiveLoad;
  using MeshLoad = DenseMeshLayer::MeshLoad;
  // True when the mesh renderer is drawn in place of the points.
  bool UpdateMeshLayer(const AppSettings& settings);
  const cloudview::MeshRenderer& Meshes() const { return meshLayer.Renderer(); }
  const cloudview::PointRenderer& Points() const { return pointRenderer; }
  const std::filesystem::path& MeshPath() const { return meshLayer.Path(); }
  // The shown layer's mesh.ply is being read.
  bool MeshLoading() const { return meshLayer.Loading(); }

  // The area the next run is limited to, traced on the plan.
  AreaPolygonTool area;

  // While a densor or octor job runs: the small window in the lower right
  // corner with the phase, the progress, the time left in the phase and Cancel.
  void DrawJobWindow();
  void DrawJob();

  // The dense panel (Cloud > Dense point cloud...), drawn while open.
  void DrawPanel(bool* open, AppSettings& settings, const SaveSettingsFn& save);
  void DrawImportedLayers(AppSettings& settings, const SaveSettingsFn& save, bool& deleteClicked);
  void DrawDisplaySection(AppSettings& settings, const SaveSettingsFn& save);
  void DrawCloudRows(const DenseLayer& layer, bool busy, AppSettings& settings, const SaveSettingsFn& save,
                     bool& deleteClicked);
  void DrawOrthoRow(const DenseLayer& layer, bool busy);
  void DrawNewCloudNode(bool busy, AppSettings& settings, const SaveSettingsFn& save);
  void DrawDeletePopup();
  // The minutes the solid surface adds to a run at the chosen level.
  double SolidExtraMinutes(const AppSettings& settings) const;
  // The running job's solid-surface progress, read at most once a second;
  // emptied when a run starts and ends.
  void PollSolidProgress();
  void ResetSolidProgress();
  const SolidProgressView& SolidProgress() const { return run.solidProgress; }
  // Tells densor to close the solid surface as it is (the enough file).
  void SendSolidEnough();
  void DrawPlanPoints(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin,
                      double xmax, double ymax, int targetWidth, int targetHeight, const AppSettings& settings);

  // --- Exports (a copy of a product, the ground model as a DXF drawing) ---
  using ExportCopy = DenseExports::ExportCopy;
  using DtmCadOptions = DenseExports::DtmCadOptions;
  DenseExports& Exports() { return exports; }
  void StartExportCopy(const std::filesystem::path& source, const std::filesystem::path& destination) {
    exports.StartExportCopy(source, destination);
  }
  void StartDtmDxf(const std::filesystem::path& dtmFolder, const std::filesystem::path& destination,
                   DtmCadOptions options) {
    exports.StartDtmDxf(dtmFolder, destination, options);
  }
  bool OpenDtmCad(const std::filesystem::path& layerFolder) { return exports.OpenDtmCad(layerFolder); }
  bool DtmCadOpen() const { return exports.DtmCadOpen(); }
  const std::shared_ptr<ExportCopy>& ExportJob() const { return exports.ExportJob(); }
  void DrawExportRow() { exports.DrawExportRow(); }
  // Fills the panel's status with the texts of finished products and of the
  // products still to make, as after a run, for a picture of the panel.
  void FillDemoResults();

  void AddStatusNote(const std::string& note);
  void SetDoneMessage();

 private:
  using Clock = std::chrono::steady_clock;
  void DrainOutput(ChildProcess& job, bool followLasReady);
  void TakeLine(const std::string& line, bool followLasReady);
  double EndJob(uint32_t exitCode, const AppSettings& settings, const SaveSettingsFn& save, bool forDense);
  void EndDenseJob(uint32_t exitCode, double seconds, AppSettings& settings);
  void EndOrthoJob(uint32_t exitCode, double seconds);
  void LearnTimeModel(AppSettings& settings, const SaveSettingsFn& save);
  void SetStatus(const std::string& message, bool notice);
  void KeepOutputLine(std::string line);
  void AppendRemaining(ChildProcess& job);
  static bool IsProgressReport(const std::string& line);
  void DropShownProduct();
  static void EndJobRecord(std::unique_ptr<ChildProcess>& job);

  std::filesystem::path programFolder;

  MatchingDevice device;
  StereoCloud stereo;
  DenseWaterZones water;

  std::filesystem::path projectFolder;
  std::filesystem::path productsFolder;
  bool projectKnown = false;
  std::vector<DenseLayer> layers;
  std::filesystem::path shownFolder;
  std::unique_ptr<NodeCache> octree;
  SurfaceOverlays overlays{shownFolder};
  RoofMaskLayer roofMask;
  // The 3D view's ground, depth and draped photo.
  CloudView3d view3d;
  uint64_t viewGeneration = 0;

  std::unique_ptr<ChildProcess> mainJob;
  std::unique_ptr<ChildProcess> octreeJob;
  DenseRunState run;
  DenseJobProgress progress;
  BaseCloudState baseCloud;
  void EndTieCloudJob(uint32_t exitCode, double seconds);
  double cloudSpacing = 0;

  DenseStatus status;
  DenseExports exports{status};

  const pg::PhotoBlock* block = nullptr;
  bool stoppedRunChecked = false;
  bool stoppedRunFound = false;  // a stopped run was put back in this project
  std::string stoppedRunMessage;

  DtmChoice dtmChoice;

  // Mesh layer.
  DenseMeshLayer meshLayer;
  cloudview::PointRenderer pointRenderer;
  bool renderersTried = false;


  DensePanelState panel;

  DenseEstimate estimate{block, device};
  DenseProposal proposal;
};

}  // namespace lumetra
