#pragma once
// The dense products of the current block: starts densor (dense cloud,
// surface model, orthophoto) and octor (octrees) for it, follows their output
// once per frame, cancels them, chains octor and the orthophoto after a dense
// run, registers the product folders of the active orientation and keeps the
// one shown. Used from the user-interface thread only.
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
#include "app/dense/dsm_raster.h"
#include "app/dense/mesh_data.h"
#include "app/dense/mesh_renderer.h"
#include "app/dense/node_cache.h"
#include "app/dense/ortho_picture.h"
#include "app/dense/point_renderer.h"
#include "app/dense/point_splat.h"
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

// The shown layer's rebuilt-roofs mask (dsm_fill.tif) as the plan shows it:
// one RGBA cell per block of f x f cells of the file (f keeps the longer side
// within 4096), coloured by the strongest change in the block; its pixels
// until they go to the graphics card, then its texture.
struct RoofMaskImage {
  std::vector<uint8_t> rgba;
  int32_t width = 0, height = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;  // ground extent of the whole file
  unsigned texture = 0;
  bool uploadPending = false;
};

// What densor's solid_progress.json of the running job says: tiles, the image
// agreement of each refinement step, the last step's line, and whether the
// operator asked to finish as it is.
struct SolidProgressView {
  int tilesDone = 0, tiles = 0;
  std::vector<float> zncc;
  std::string label;
  bool enoughSent = false;
  std::chrono::steady_clock::time_point lastPoll{};
  // solid_preview.png as a texture, and the file time it was loaded at.
  ImageTexture preview;
  std::optional<std::filesystem::file_time_type> previewTime;
};

// The DTM-to-CAD dialog's proposed grid step: about 100,000 nodes at most.
double DtmCadDefaultStep(int width, int height, double cellSize);
// What a grid drawing of that step holds at most, and its size in MB.
void DtmCadGridEstimate(int width, int height, double cellSize, double step, bool faces, double& entities,
                        double& megabytes);

using SaveSettingsFn = std::function<void(const char* reason)>;

// A photo draped over the points of the 3D view: a world point p shows at
// the camera vector c = rotation (p - centre), seen when c.z < 0, normalised
// (-c.x / c.z, c.y / c.z), at pixel (fx nx + skew ny + cx, fy ny + cy) of the
// full-resolution photo; pixels hold a reduced level of it.
struct CloudPhoto {
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double centre[3] = {0, 0, 0};
  double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;
  double fullWidth = 1, fullHeight = 1;
  const uint8_t* pixels = nullptr;  // RGBA, rows top-down, width x height
  int32_t width = 0, height = 0;
  // The photo's colour at a world point (0xAABBGGRR), 0 where it does not see it.
  uint32_t ColourAt(double x, double y, double z) const;
};

// Colour (ImGui's packed RGBA) of a height on the ramp from low (blue, t = 0)
// to high (red, t = 1) that the views of the cloud share.
uint32_t HeightColour(double t);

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

// The level of the navigation cloud: the first of 0..4 whose estimate stays
// under 20 million points.
struct NavigationLevelChoice {
  int32_t level = 0;
  double points = 0;
  bool valid = false;
};

// The translation key of a run phase ("lmtr.dense.phase.<name>").
std::string DensePhaseKey(const std::string& phase);
// The text of resume.txt for a run with these settings: compared byte for byte
// to find a stopped run with the same settings.
std::string DenseSettingsText(int level, bool mode3d, const AppSettings& settings, const DenseArea* area);

// The name of a resolution level in the dense cloud proposal; the proposed
// level's name says that it is the recommended one.
std::string ProposalLevelName(int level, int proposed);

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

  // The light base cloud (surface nodes and tie points in "nuvola_base"),
  // built once per surface and tie points; called every frame.
  void UpdateBaseCloud(const pg::PhotoBlock* block, const surface::CoarseSurface* surface);
  // The navigation cloud of a project without dense products, decided once
  // per project; called every frame right after UpdateBaseCloud.
  void UpdateNavigationCloud(const surface::CoarseSurface* surface, const AppSettings& settings);
  NavigationLevelChoice NavigationLevel(const surface::CoarseSurface& surface) const;
  bool NavigationTried() const { return navigationTried; }
  const std::string& NavigationNote() const { return navigationNote; }
  bool TieCloudJob() const { return tieCloudJob; }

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
  bool JobRunning() const { return mainJob != nullptr || octreeJob != nullptr || waterPending; }
  // The child processes held now: densor (a dense run or an orthophoto) and octor.
  bool DensorRunning() const { return mainJob != nullptr; }
  bool OctorRunning() const { return octreeJob != nullptr; }
  // A follow-up waits to start after the running densor: the water zones'
  // answer, or the orthophoto chained to a finished run.
  bool FollowUpWaiting() const { return waterPending || !pendingOrtho.empty(); }
  // The running densor makes the navigation cloud (not its orthophoto).
  bool MakingNavigationCloud() const { return mainJob != nullptr && navigationRun && !orthoJob; }
  // The shell's hooks of the water zones: the photo mosaic of the navigation
  // surface, the assistant's route (false: none), a new transport and the
  // user-interface language.
  struct WaterHooks {
    std::function<std::shared_ptr<const PhotoMosaic>()> mosaic;
    std::function<bool(AssistantRoute&)> route;
    std::function<std::shared_ptr<IAssistantTransport>()> transport;
    std::function<std::string()> language;
  } waterHooks;
  bool WaterRequestPending() const { return waterPending; }
  const std::string& WaterNote() const { return waterNote; }
  // Takes the assistant's answer and starts the run held for it.
  void FinishWaterZones();
  // A finished run's orthophoto starts on the next poll.
  bool OrthoPending() const { return !pendingOrtho.empty(); }
  bool CanStartOrtho() const;
  // The run treats the block as a 3D object; oblique and usable receive the
  // counts of oblique images and of usable images when given.
  bool ObjectIs3d(const AppSettings& settings, int* oblique = nullptr, int* usable = nullptr) const;
  // The time a dense run takes on this computer at each level (overview first).
  struct LevelEstimate {
    int32_t level = 0;
    double stepPx = 0;
    double stepM = 0;  // 0 when no ground step is known
    double minutes = 0;
    double matchedMpx = 0;
  };
  std::vector<LevelEstimate> EstimateLevels(const AppSettings& settings) const;
  // The rows offered: the overview only when even a quarter takes over 5 minutes.
  std::vector<LevelEstimate> ProposalLevels(const AppSettings& settings) const;
  // The seconds per matched megapixel in use (0: nothing learned yet).
  double LearnedSecondsPerMpx(const AppSettings& settings) const;
  // Height of the ground under the block, when known (the ground steps of the estimate need it).
  std::optional<double> groundHeight;
  // A project without any dense product is offered a run once, at the finest
  // level within the time budget. Called every frame while a drawing is open.
  void DrawProposal(AreaPolygonTool& areaTool, AppSettings& settings, const SaveSettingsFn& save);
  bool ProposalOpen() const { return proposalOpen; }
  int ProposedLevel() const { return proposedLevel; }
  bool ProposalDecided() const { return proposalDecided; }
  // The hardware threads the estimate counts on (0: this machine's).
  void SetEstimateThreads(unsigned threads) { estimateThreads = threads; }
  bool IsNavigationCloudShown() const;
  bool IsBaseCloudShown() const;
  std::filesystem::path ShownOrthoPath() const;
  // "ortho.tif" of the navigation cloud's folder while a project is open, else empty.
  std::filesystem::path NavigationOrthoPath() const;
  // The navigation orthophoto as one texture (at most kNavOrthoSide pixels a
  // side) and its ground rectangle: read on a worker once per version of the
  // file, 0 while it is missing or being read.
  static constexpr int32_t kNavOrthoSide = 2048;
  unsigned NavigationOrthoTexture(double* left, double* top, double* right, double* bottom);
  std::string StatusText() const;
  const std::string& StatusMessage() const { return statusMessage; }
  bool StatusIsNotice() const { return statusIsNotice; }
  const std::string& StatusNotes() const { return statusNotes; }
  const std::vector<DenseLayer>& Layers() const { return layers; }
  DenseProductSummary ProductSummary() const;
  const std::filesystem::path& ShownFolder() const { return shownFolder; }
  // The shown cloud's terrain (dtm.tif) was written again: the plan reads it anew.
  void ReloadTerrainLayer() { dtmOverlay.Drop(); }
  const std::filesystem::path& ProductsFolder() const { return productsFolder; }
  const std::filesystem::path& RunFolder() const { return runFolder; }
  const std::string& PhaseKey() const { return phaseKey; }
  const std::string& ProgressText() const { return progressText; }
  float ProgressFraction() const { return progressFraction; }
  const std::deque<std::string>& LastOutputLines() const { return lastOutput; }
  const std::vector<std::string>& LastArguments() const { return lastArguments; }
  // The orthophoto a finished orthophoto run made, once: the shell puts it
  // into the drawing.
  std::filesystem::path TakeMadeOrthophoto() { return std::exchange(orthoPath, {}); }
  // Where the panel drew its Full resolution orthophoto button on its last
  // frame (screen pixels, top left); x below 0 before it was drawn.
  float fullOrthoButtonX = -1, fullOrthoButtonY = -1;
  // The next draw of the panel scrolls its orthophoto buttons into view.
  bool revealOrthoButtonsRequest = false;
  int GpuProbeState() const { return probeState; }
  const std::string& DeviceName() const { return deviceName; }
  const std::string& ProbeReason() const { return probeReason; }
  double CloudSpacing() const { return cloudSpacing; }
  bool CancelRequested() const { return cancelRequested; }
  // The opened octree of the shown cloud, or none.
  const NodeCache* ShownOctree() const { return octree.get(); }
  // The shown cloud is a dense product whose points carry their confidence
  // (an imported cloud has no report and counts as without).
  bool LayerHasConfidence() const;
  // The matching device combo and what the graphics card probe found.
  void DrawDeviceChoice(AppSettings& settings, const SaveSettingsFn& save);
  // The confidence filter of the shown cloud: on or off, and its range.
  void DrawConfidenceFilter(AppSettings& settings, const SaveSettingsFn& save);
  // The dense settings as the point renderer's appearance, before every point pass.
  void SetPointAppearance(const AppSettings& settings);
  // The appearance for a layer with or without confidence (its largest
  // confidence given) and the height range of the colour ramp.
  static void ApplyPointAppearance(const AppSettings& settings, bool hasConfidence, int maxConfidence, double zLow,
                                   double zHigh, cloudview::PointRenderer& renderer);
  // The confidence range drag of a layer whose largest confidence is given:
  // its top and the two handles shown for the settings.
  struct ConfidenceRange {
    int top = 2, low = 1, high = 2;
  };
  static ConfidenceRange ConfidenceRangeFor(const AppSettings& settings, int maxConfidence);
  // Stores the handles moved: the high one at the top means no upper limit.
  static void StoreConfidenceRange(const ConfidenceRange& range, AppSettings& settings);
  // The height range of the shown layer's surface model, when it is known.
  bool LayerHeightRange(double& low, double& high);
  // Chooses and asks for the nodes the stereo view shows: eye 0's window
  // grown by 15 % on every side, cast to the ground at the mark height.
  void SelectNodesForStereoView(const pg::StereoPair& pair, const imagestereo::EyeWindow& window, int width,
                                int height, double markHeight, const AppSettings& settings);
  // Draws the stereo selection into one eye's viewport of the current
  // framebuffer (x, y from its top left, the framebuffer's height given).
  void DrawCloudInEye(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window, int width, int height,
                     int x, int y, int viewportWidth, int viewportHeight, int framebufferHeight,
                     const AppSettings& settings);
  const std::vector<int32_t>& StereoSelection() const { return stereoSelection; }
  // The stereo pair's eye as the point renderer sees it.
  static cloudview::EyeView EyeViewOf(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window);
  // Draws the shown cloud into the plan's screen rectangle (x, y, width,
  // height in screen pixels) that shows the world rectangle given.
  void DrawPlan(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin, double xmax,
                double ymax, const AppSettings& settings);
  // The rebuilt-roofs mask of dsm_fill.tif (holes filled cyan, measures
  // replaced orange, water made flat blue, not measurable violet): read anew,
  // an old mask dropped; a missing or unreadable file leaves none.
  void LoadRoofMask(const std::filesystem::path& path);
  // The mask over the plan's screen rectangle showing the world rectangle given.
  void DrawRoofMask(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin,
                    double xmax, double ymax);
  const RoofMaskImage& RoofMask() const { return roofMask; }
  bool HasRoofMask() const { return roofMask.texture != 0 || !roofMask.rgba.empty(); }
  uint64_t ViewGeneration() const { return viewGeneration; }
  // The surface model of the shown layer, shaded and coloured, under the
  // drawing: one texture for the visible plan rectangle at the plan's pixel
  // size, made again only when the rectangle, the size or the model changes.
  // The model is read in the background the first time it is asked for.
  void DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
                      double right, double top, int pixelWidth, int pixelHeight);
  // The same for the ground model (dtm.tif, without its extrapolated cells),
  // in the DSM's colours when the DSM is known.
  void DrawDtmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
                      double right, double top, int pixelWidth, int pixelHeight);
  const cloudview::DsmRaster* ShownDsm() const { return dsmOverlay.raster.get(); }
  // The shown layer's surface model (false: dsm.tif, true: dtm.tif without its
  // extrapolated cells), read in the background on first demand; null until read.
  const cloudview::DsmRaster* SurfaceLayer(bool dtm);
  // Height of the shown layer's surface model at a world plan point (bilinear
  // over its valid cells); empty where it has none or while it is being read.
  std::optional<double> DsmHeightAt(double x, double y);
  // Something to show in the 3D view: a cloud or a solid surface.
  bool HasCloud() const { return octree != nullptr || !meshPath.empty(); }
  // The shown cloud (or the solid surface shown in its place) seen through the
  // 3D view's orthographic camera: a texture of width x height pixels, rows
  // from the bottom, transparent where nothing is; 0 when there is nothing to
  // draw, the size is not positive or the camera has no height.
  unsigned RenderCloudForCamera(const cloudview::ViewCamera& camera, int width, int height,
                                const AppSettings& settings);
  // The photo the 3D view's points are coloured with, none for their own colours.
  void SetCloudPhoto(const std::optional<CloudPhoto>& photo) { cloudPhoto = photo; }
  // Deletes the overlays' textures; called with the program's GL context
  // current (when the shown layer goes and before the context is destroyed).
  void ReleaseGl();

  // One surface model shown on the plan: read on a worker, kept as a texture.
  struct SurfaceOverlay {
    std::shared_ptr<cloudview::DsmRaster> raster;
    std::future<std::shared_ptr<cloudview::DsmRaster>> load;
    std::filesystem::path wanted;
    unsigned texture = 0;
    std::string key;
    void Drop() {
      raster.reset();
      wanted.clear();
      key.clear();
    }
  };

  // The navigation orthophoto under the plan.
  struct NavOrtho {
    std::filesystem::path path;
    std::string version;  // size and time of the file the texture (or the read) comes from
    std::future<std::shared_ptr<cloudview::OrthoPicture>> load;
    unsigned texture = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
  };

  // --- Solid surface (mesh.ply of the shown layer, or the tiles of a running build) ---
  // Background reads: each record is shared by the controller and one
  // detached worker, whose last write is `done`.
  struct LiveLoad {
    std::vector<std::filesystem::path> files;
    std::atomic<bool> done{false};
    std::vector<cloudview::MeshData> meshes;
    std::vector<int> tileNumbers;
  };
  struct MeshLoad {
    std::filesystem::path path;
    std::atomic<bool> done{false};
    bool ok = false;
    cloudview::MeshData mesh;
    std::string error;
  };
  static void RunLiveLoad(LiveLoad& job);
  static void RunMeshLoad(MeshLoad& job);
  // The number of a tile file ("tile_007.ply" gives 7), -1 for a shorter name.
  static int TileNumber(const std::filesystem::path& file);
  // Starts the renderers once, with a GL context current.
  void EnsureRenderers();
  // True when the mesh renderer is drawn in place of the points.
  bool UpdateMeshLayer(const AppSettings& settings);
  bool UpdateLiveSolid();
  void ClearMeshLayer();
  const cloudview::MeshRenderer& Meshes() const { return meshRenderer; }
  const cloudview::PointRenderer& Points() const { return pointRenderer; }
  const std::filesystem::path& MeshPath() const { return meshPath; }

  // The area the next run is limited to, traced on the plan.
  AreaPolygonTool area;
  // Raised by the panel's "Draw area": the shell starts the trace.
  bool areaRequested = false;

  // While a densor or octor job runs: the small window in the lower right
  // corner with the phase, the progress, the time left in the phase and Cancel.
  void DrawJobWindow();
  void DrawJob();

  // The dense panel (Cloud > Dense cloud...), drawn while open.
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
  // Raised by the panel, acted on by the shell after the panel: open the
  // terrain check; place this orthophoto in the drawing.
  bool terrainCheckRequest = false;
  std::filesystem::path orthoInsertRequest;
  // Consumed by the panel on its next frame: open the new cloud's options;
  // ask the assistant from this window.
  bool openNewNodeRequest = false;
  bool askAssistantRequest = false;
  // The middle of the "New dense cloud" node when last drawn (screen pixels; -1 before).
  std::array<float, 2> newCloudNode{-1, -1};
  // The middle of the panel's Generate button when last drawn (screen pixels; -1 before).
  std::array<float, 2> generateButton{-1, -1};
  // The middle of each layer's "DTM to CAD" button when last drawn, by layer name.
  std::map<std::string, std::array<float, 2>> dtmCadButtons;
  // The running job's solid-surface progress, read at most once a second;
  // emptied when a run starts and ends.
  void PollSolidProgress();
  void ResetSolidProgress();
  const SolidProgressView& SolidProgress() const { return solidProgress; }
  // Tells densor to close the solid surface as it is (the enough file).
  void SendSolidEnough();
  void DrawPlanPoints(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin,
                      double xmax, double ymax, const AppSettings& settings);

  // --- Exports (a copy of a product, the ground model as a DXF drawing) ---
  // One job record shared by the worker and the panel.
  struct ExportCopy {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::atomic<bool> done{false};
    std::atomic<float> progress{-1.0f};  // below 0: nothing to show (plain copies)
    int64_t entities = -1;
    std::string error;  // empty on success, "cancelled" when stopped
    std::atomic<bool> stop{false};
    std::atomic<const char*> statusKey{"lmtr.dense.dtm_dxf_writing"};
    bool hasTinResult = false;
    int64_t tinGridTriangles = 0;
    double tinWorst = 0;
    bool tinLimitReached = false;
  };
  struct DtmCadOptions {
    int mode = 0;  // 0 simplified triangles, 1 3D faces on a grid, 2 points on a grid
    double tolerance = 0.05;
    double step = 1;
  };
  // Asks where to copy the product (a save dialog), then copies it on a worker.
  void StartExport(const std::filesystem::path& source, const char* titleKey);
  void StartExportCopy(const std::filesystem::path& source, const std::filesystem::path& destination);
  void StartDtmDxf(const std::filesystem::path& dtmFolder, const std::filesystem::path& destination,
                   DtmCadOptions options);
  // Fills the panel's status with the texts of finished products and of the
  // products still to make, as after a run, for a picture of the panel.
  void ShowSampleResults();
  // Opens the "DTM to CAD" dialog on a layer whose dtm.tif can be probed.
  bool OpenDtmCad(const std::filesystem::path& layerFolder);
  bool DtmCadOpen() const { return dtmCad.open; }
  const std::shared_ptr<ExportCopy>& ExportJob() const { return exportJob; }
  // The panel's export row: the finished job becomes the status, a running
  // DXF job shows its progress and Stop.
  void DrawExportRow();
  void DrawDtmDxfDialog();

  void AddStatusNote(const std::string& note);
  void SetDoneMessage();

 private:
  using Clock = std::chrono::steady_clock;
  void DrainOutput(ChildProcess& job, bool followLasReady);
  void TakeLine(const std::string& line, bool followLasReady);
  void TakeGpuProbe();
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

  std::unique_ptr<ChildProcess> probe;
  int probeState = 0;  // 0 never asked, 1 running, 2 a GPU, 3 no GPU
  std::vector<int32_t> stereoSelection, planSelection;
  // Water zones: holds the run's start while the assistant is asked; false
  // when the run starts now (with the kept answer, or the geometry alone).
  bool BeginWaterZones(const std::filesystem::path& program, std::vector<std::string>& args);
  bool waterPending = false, waterFailed = false, waterRunDropped = false;
  std::future<WaterZonesAnswer> waterFuture;
  std::filesystem::path deferredProgram, waterFile;
  std::vector<std::string> deferredArgs;
  std::string waterStamp, waterNote;
  // The height range of the surface model it was taken from.
  const cloudview::DsmRaster* heightRangeOf = nullptr;
  bool heightRangeKnown = false;
  double heightLow = 0, heightHigh = 1;
  std::string deviceName;
  std::string probeReason;

  std::filesystem::path projectFolder;
  std::filesystem::path productsFolder;
  bool projectKnown = false;
  std::vector<DenseLayer> layers;
  std::filesystem::path shownFolder;
  std::unique_ptr<NodeCache> octree;
  SurfaceOverlay dsmOverlay, dtmOverlay;
  NavOrtho navOrtho;
  RoofMaskImage roofMask;
  // The 3D view's picture of the points, splatted on the processor.
  unsigned cloud3dTexture = 0;
  std::optional<CloudPhoto> cloudPhoto;
  cloudview::PointSplat cloud3d;
  std::vector<double> cloud3dKey;  // what the picture in cloud3dTexture shows
  void LoadSurface(SurfaceOverlay& overlay, const char* file, const char* mask);
  void DrawSurfaceOverlay(SurfaceOverlay& overlay, const char* file, const char* mask, ImDrawList* draw, float x,
                          float y, float width, float height, double left, double bottom, double right, double top,
                          int pixelWidth, int pixelHeight);
  uint64_t viewGeneration = 0;
  int runCounter = 0;

  std::unique_ptr<ChildProcess> mainJob;
  std::vector<std::string> lastArguments;
  std::unique_ptr<ChildProcess> octreeJob;
  std::filesystem::path lasReadyPath;
  bool shownBeforeLaz = false;
  bool octreeFailed = false;
  Clock::time_point cancelTime{};
  bool cancelRequested = false;
  std::filesystem::path runFolder;
  std::filesystem::path enoughFile;
  SolidProgressView solidProgress;
  std::filesystem::path cancelFile;
  std::filesystem::path expectedCloud;
  bool cloudRun = false;
  bool chainOrtho = false;
  bool navigationRun = false;
  int navigationLevel = 0;
  bool navigationTried = false;
  std::string navigationNote;
  bool tieCloudJob = false;
  bool showBaseCloudAfter = false;
  std::string baseCloudKey;
  void EndTieCloudJob(uint32_t exitCode, double seconds);
  double cloudSpacing = 0;
  std::filesystem::path pendingOrtho;
  bool orthoJob = false;
  bool chainedOrtho = false;
  bool navigationOrtho = false;
  std::filesystem::path orthoPath;

  std::string phaseKey;
  std::string progressText;
  float progressFraction = -1;
  Clock::time_point jobStart{}, phaseStart{}, lastProgress{};
  int doneCount = 0, totalCount = 0;
  std::deque<std::string> lastOutput;
  // How the last densor run ended: the signal when it did not exit by
  // itself, and its largest memory.
  int endSignal = 0;
  long long endPeakMemory = 0;
  // How octor ended when a signal ended it, for the operator; empty otherwise.
  std::string octreeEnd;

  std::string statusMessage;
  bool statusIsNotice = true;
  std::string statusNotes;
  std::string notesStatus;
  std::vector<std::string> results;
  double lastJobSeconds = 0;

  const pg::PhotoBlock* block = nullptr;
  bool stoppedRunChecked = false;
  std::string stoppedRunMessage;

  // Mesh layer.
  cloudview::MeshRenderer meshRenderer;
  cloudview::PointRenderer pointRenderer;
  bool renderersTried = false;
  std::filesystem::path meshPath;
  bool liveShown = false;
  std::filesystem::path liveFolder;
  std::map<std::filesystem::path, std::filesystem::file_time_type> liveTimes;
  std::shared_ptr<LiveLoad> liveLoad;
  Clock::time_point lastTileScan{};
  int liveRunCounter = -1;
  std::shared_ptr<MeshLoad> meshLoad;

  // The dense cloud proposal.
  bool proposalDecided = false;
  bool proposalOpen = false;
  int proposedLevel = 1;
  // Hardware threads counted by the estimate (0: the machine's).
  unsigned estimateThreads = 0;

  // Panel state.
  // The folder whose deletion the popup asks to confirm, and its size.
  std::filesystem::path pendingDelete;
  double pendingDeleteGiB = 0;
  std::shared_ptr<ExportCopy> exportJob;
  struct DtmCadDialog {
    bool open = false;
    std::filesystem::path folder;
    int width = 0, height = 0;
    double cellSize = 0;
    int mode = 0;
    float step = 1;
    float tolerance = 0.05f;
  } dtmCad;
};

}  // namespace lumetra
