// The image-stereo panel: the project's current photo block shown in stereo.
// It owns the block, the catalogue of stereo pairs, the open pair with its
// base-aligned twin, the tile cache and the eye renderers, the view geometry,
// the viewing settings of stereo_pairs.json and three background jobs (the
// block's ground, the first pair's files, the open pair's x-parallax).
//
// Everything runs on the user-interface thread, the rendering with the
// graphics context current. The per-frame driver calls LoadBlock when the open
// project's folder changes, Reset when it closes, TakeFirstPairOpen and Update
// once per frame; the stereo output asks for the eye textures
// (RenderEyeTextures). blockGeneration and pairRevision only grow, so other
// panels notice a new block or a new pair by comparing them.
//
// World points are block coordinates (metres); "plan" means their x, y.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/stereo/pair_catalogue.h"
#include "app/stereo/pair_jobs.h"
#include "app/stereo/stereo_state_file.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/stereo/tile_cache.h"
#include "app/stereo/tile_program.h"
#include "pg/pair_choice.h"
#include "pg/photo_block.h"

namespace lumetra::pg {
struct StereoPair;
}

namespace lumetra::imagestereo {
class ReliefProgram;
}

namespace lumetra {

// The navigation surface of the current block as the panel needs it: the
// surface height at a plan point (none outside the grid or where it has no
// value), its local relief, the block's ground height and the grid spacing
// in metres. The shell
// builds it from the block's reference surface.
struct NavigationSurface {
  std::function<std::optional<double>(double x, double y)> heightAt;
  // Highest minus lowest height of the grid around the point; none outside.
  std::function<std::optional<double>(double x, double y)> localRelief;
  double groundZ = 0;
  double step = 5;
};

// The map system of a map update: the drawing is in map coordinates while the
// pair works in world coordinates.
struct MapConversion {
  std::function<pg::Vec3(pg::Vec3)> mapToWorld;
  std::function<pg::Vec3(pg::Vec3)> worldToMap;
};

class ImageStereoPanel {
 public:
  using ImagePair = pg::ImagePair;
  using StereoPairEntry = imagestereo::StereoPairEntry;
  using HeightQuery = std::function<std::optional<double>(double x, double y)>;

  enum NavigationMode { kOnImages = 0, kOnCloud = 1 };
  enum MarkStop { kMarkFree = 0, kPairLocked = 1, kNoRoaming = 2, kNoPairSees = 3 };

  ImageStereoPanel();
  ~ImageStereoPanel();
  ImageStereoPanel(const ImageStereoPanel&) = delete;
  ImageStereoPanel& operator=(const ImageStereoPanel&) = delete;

  // --- Block and pair catalogue ---------------------------------------------
  // Reads the active block.json of the project's current block (silently no
  // block when there is none; loadError when it cannot be read), builds the
  // catalogue, reads the state file and starts the jobs.
  void LoadBlock(const std::filesystem::path& projectFolder);
  // Forgets the block and the pair; choice, roaming and planOriented stay.
  void Reset();
  void BuildPairList();
  // Builds and shows the pair of two images (first in eye 0 unless the base
  // runs against the screen); false with pairError, the previous pair kept.
  bool OpenPair(ImagePair images);
  // Opens a catalogue entry; the cursor keeps its ground point when the new
  // model sees it, else the view is fitted again.
  bool ChangePair(int position);
  std::string PairName(ImagePair images) const;
  void DrawPairMenu();
  // The prepared image shown in the eye; "" without one.
  std::string EyeStereoPath(int eye) const;
  // Both images usable, a frame pair forms and the two footprints overlap at h.
  bool PairHasModel(int a, int b, double height) const;
  int ImageCount() const;

  // --- State file -------------------------------------------------------------
  std::filesystem::path StateFilePath() const;
  void ReadState();
  // Writes stereo_pairs.json; nothing without a block.
  void SaveState();

  // --- Jobs and the first view --------------------------------------------------
  void TakeFirstPairOpen();
  // Fits the view to the viewport when the estimates are in; true when fitted.
  bool FitView(int width, int height);
  // The operator's reset: the next FitView fits the overlap again, without a
  // held zoom, and the view follows the panel's size until the operator
  // places it again.
  void RequestFit();
  bool IsLoading() const;
  struct GroundAnswer {
    double ground = 0;
    bool valid = false;
    bool done = false;
  };
  GroundAnswer EstimatedGround() const;
  std::optional<std::pair<double, double>> GroundRange() const;
  std::optional<double> NavigationHeight() const;
  double ReferenceHeight() const;
  void SetSurface(std::shared_ptr<const NavigationSurface> newSurface);
  // The colours of the drawn surface at a plan point (red, green, blue in
  // 0..1), none where the source has none. The identity is the object the
  // colours come from: the same identity again keeps the present source; a
  // new one makes the surface mesh be built again with the new colours.
  using SurfaceColours = std::function<std::optional<std::array<float, 3>>(double x, double y)>;
  void SetSurfaceColourSource(SurfaceColours colours, const void* identity);
  SurfaceColours surfaceColours;
  const void* surfaceColoursOf = nullptr;

  // --- View, rendering and zoom -------------------------------------------------
  void Update();
  // Both eyes of a width x height viewport as textures (first row = bottom);
  // false (both 0) without a pair, graphics or a fitted view.
  bool RenderEyeTextures(int width, int height, bool centred, unsigned& left, unsigned& right);
  // The last RenderEyeTextures drew the relief as a shaded surface (navigation
  // on the cloud with a height source) rather than the images.
  bool eyesDrawnAsRelief = false;
  unsigned RenderMono(int width, int height);
  unsigned RenderEye(int eye, const imagestereo::EyeWindow& window, int renderer);
  bool EnsureGlPrograms();
  void ReleaseGl();
  std::string StatusText() const;
  void ZoomOneToOne();
  void StepMagnification(double factor);
  void SetMagnificationHeld(double magnification);
  double MinMagnification() const;
  double MagnificationFor(double metresPerPixel) const;
  void FollowPlanScale(double planMetresPerPixel);
  // The plan was framed at that scale together with the stereo's present one
  // (a visit at 1:1): the stereo keeps its zoom instead of following the plan
  // through the window ratio, until the plan's scale changes again.
  void KeepZoomWithPlanScale(double planMetresPerPixel);
  void SetPlanViewport(int width, int height, bool linked);
  double TakePlanScaleHint();

  // --- Pair switching and navigation ------------------------------------------
  bool RoamTo(pg::Vec3 point, const char* reason);
  ImagePair RoamingChoice(pg::Vec3 point) const;
  static bool BetterCoverage(double current, double candidate);
  bool SwitchToPair(ImagePair images, pg::Vec3 point, const char* reason);
  void NextPairAtCursor();
  void ExcludeCurrentPair();
  void ClearExcludedPairs();
  bool SelectPairByImages(int a, int b, bool lock, std::string* error = nullptr);
  bool MoveToPlanCursor(pg::Vec3 point, bool centre);
  bool MoveToPlanPoint(pg::Vec3 point, bool centre);
  bool VisitPoint(pg::Vec3 point);
  void RememberCursorPoint();
  // The mark, at its present height, onto the left eye's ray through a world
  // point: a pixel picked in the left image keeps its place under the cursor.
  bool PutMarkOnRayOf(pg::Vec3 seen);
  bool CursorInModel(pg::Vec3 point) const;
  pg::Vec3 ClampToModelArea(pg::Vec3 point) const;
  void SetPlanOriented(bool on);
  void SetSameStrip(bool on);
  void SetScreenRight(pg::Vec2 direction);
  // The view the stereo had before another view (the 3D view) turned it: kept
  // on entering that view and given back on leaving it.
  void SaveView();
  void RestoreSavedView();
  bool SetNavigationMode(int mode);
  void SetCloudRelief(double factor);
  bool OpenVirtualPair(pg::Vec3 point);
  // Coverage of an image pair at a point: the smaller of 0.5 and the point's
  // distance to the image borders (fraction of the size) in both images; -1
  // when an image does not see it.
  double Coverage(ImagePair images, pg::Vec3 point) const;

  // --- Tone and engine projection -----------------------------------------------
  void DrawToneWindow();
  // The engine's projection callbacks: context = the panel; 1 done, 0 not.
  static int ProjectForEngine(void* panel, int eye, double x, double y, double z, double* u, double* v);
  static int UnprojectForEngine(void* panel, int eye, double u, double v, double z, double* x, double* y,
                                double* zOut);
  double StereoPixelSize() const;
  double GroundSampleAt(pg::Vec3 point) const;
  // The tone an eye's image is drawn with.
  imagestereo::ImageTone EyeTone(int eye) const;
  // The image shown in an eye (swapped flag applied); -1 without one.
  int EyeImage(int eye) const;

  bool HasPair() const { return currentPair != nullptr; }
  bool SatellitePair() const;
  bool GeometrySetUp() const { return geometry.pair != nullptr && geometry.ready; }
  bool OnCloud() const { return navigationMode == kOnCloud; }

  // --- Members --------------------------------------------------------------------
  std::filesystem::path projectFolder;
  std::filesystem::path blockFile;
  std::optional<pg::PhotoBlock> block;
  int blockGeneration = 0;
  std::string loadError;
  std::vector<StereoPairEntry> pairs;
  int currentPairIndex = -1;
  std::shared_ptr<const pg::StereoPair> currentPair;
  std::shared_ptr<const pg::StereoPair> basePair;
  std::string pairError;
  std::array<int, 2> eyeSource{-1, -1};
  ImagePair currentImages{-1, -1};
  int pairRevision = 0;
  pg::PairChoiceOptions choice;
  std::set<ImagePair> excludedPairs;
  std::set<ImagePair> visitedPairs;
  bool pairLocked = false;
  bool roaming = true;
  int markStopReason = kMarkFree;
  pg::Vec2 blockScreenAxis{1, 0};
  pg::Vec2 screenRight{1, 0};
  std::optional<pg::Vec2> savedScreenRight;  // SaveView's, until restored
  double medianCameraHeight = 0;
  double medianFocalPx = 0;
  pg::Vec3 virtualCentre;
  std::shared_ptr<imagestereo::GroundEstimate> groundJob;
  std::shared_ptr<imagestereo::FirstPairOpen> firstPairJob;
  std::shared_ptr<imagestereo::ParallaxEstimate> parallaxJob;
  std::chrono::steady_clock::time_point blockLoadTime{};
  bool parallaxKnown = false;
  double xParallax = 0;

  // The viewing settings kept in stereo_pairs.json.
  bool planOriented = true;
  int navigationMode = kOnImages;
  double cloudRelief = 1.0;
  bool cadOverlay = true;
  bool freeZoneOn = false;
  double freeZoneSize = 0.5;
  imagestereo::ImageTone toneAll;
  std::map<std::string, imagestereo::ImageTone> imageTone;
  bool navigationCloudRequested = false;

  imagestereo::StereoViewGeometry geometry;
  bool viewFitted = false;
  bool operatorPlaced = false;
  int lastFitWidth = 0;
  int lastFitHeight = 0;
  bool cursorOnSurface = false;
  double lastFitMarkHeight = 0;
  std::shared_ptr<const NavigationSurface> surface;
  bool surfaceJobRunning = false;  // copied in by the per-frame driver
  bool groundKnown = false;        // copied in by the per-frame driver
  bool followSurface = true;       // from the settings
  bool cursorRemembered = false;
  pg::Vec2 rememberedCursor;
  std::chrono::steady_clock::time_point rememberedCursorTime{};  // when it was remembered

  // Rendering and zoom.
  std::unique_ptr<imagestereo::TileCache> tileCache;
  bool glFailed = false;
  std::vector<imagestereo::TileKey> wantedTiles;
  std::vector<imagestereo::TileKey> prefetchTiles;
  pg::Vec3 prefetchCentre{1e300, 1e300, 1e300};
  std::array<int, 2> eyeLevel{0, 0};
  int tilesPending = 0;
  std::array<int, 2> stereoViewport{0, 0};
  bool monoRequested = false;
  double heldMagnification = 0;
  bool fitLimited = false;
  double scaleTarget = 0;
  double viewportRatio = 1;
  double planScaleHint = 0;
  bool dsmFailed = false;
  pg::Vec2 meshCentre;
  double meshSize = 0;
  bool cloudAvailable = false;  // copied in by the per-frame driver
  HeightQuery heightQuery;
  std::shared_ptr<const MapConversion> mapSystem;
  // Replaces the map system (empty: the true system) and counts the change.
  void SetMapSystem(std::shared_ptr<const MapConversion> map) {
    mapSystem = std::move(map);
    ++mapSystemChanges;
  }
  int mapSystemChanges = 0;

 private:
  // The tile cache (made on first use) and its sources, by cache index.
  imagestereo::TileCache& Cache();
  int SourceFor(const std::string& path, std::string* error);
  void ClearCache();
  imagestereo::StereoViewState CurrentState() const;
  void ApplyState(const imagestereo::StereoViewState& state);
  void StartParallaxJob();
  void Prefetch();
  void FollowCursorOnCloud();
  bool RenderSurfaceEyes(int width, int height, bool centred, unsigned& left, unsigned& right);
  std::optional<ImagePair> ChooseAt(pg::Vec3 point, const std::set<ImagePair>& leftOut) const;
  void RecentreKeepingCursor(pg::Vec3 point);
  // Turns the view so that its screen right runs along the unit direction.
  void TurnScreenRight(pg::Vec2 direction);
  std::optional<double> BasePairHeight(double parallax) const;

  std::vector<std::shared_ptr<const imagestereo::ImageTileSource>> cacheSources_;
  std::shared_ptr<const pg::StereoPair> retiredPair_;  // alive until the view has moved on
  std::array<imagestereo::TileProgram, 3> eyeRenderer_;
  bool glTried_ = false;
  std::unique_ptr<imagestereo::ReliefProgram> dsmRenderer_;
};

}  // namespace lumetra
