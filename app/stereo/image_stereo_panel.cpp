// The panel's block, its pair catalogue, the opening of a pair and the state
// file.
#include "app/stereo/image_stereo_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/stereo/relief.h"
#include "pg/bundle_view.h"
#include "pg/bundle_view_geometry.h"
#include "pg/frame_camera.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_geo.h"
#include "pg/satellite_pair.h"
#include "pg/stereo_pair.h"
#include "project/layout.h"

namespace lumetra {

using imagestereo::TileCache;

namespace {

// Degrees per radian: multiplying gives degrees, dividing gives radians, so 45 / kDeg is about
// 0.785.
constexpr double kDeg = 180.0 / std::numbers::pi;

// With an even count the upper of the two middle values is taken, not their mean: 1, 2, 3, 4 gives
// index 2, the value 3. Taken by value because sorting reorders it; an empty list gives 0.
double UpperMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Unit vector of the plan part; none when that part has no length, as for one camera centre
// straight above the other. The negated test also turns away NaN.
std::optional<pg::Vec2> PlanUnit(pg::Vec3 v) {
  const double n = std::hypot(v.x, v.y);
  if (!(n > 0)) return std::nullopt;
  return pg::Vec2{v.x / n, v.y / n};
}

}  // namespace

ImageStereoPanel::ImageStereoPanel() {
  choice.sameStrip = true;
  choice.nadirCosine = 0.7;
}

// Defined here because the header only forward-declares ReliefProgram, and the unique_ptr member
// needs the complete type to delete it.
ImageStereoPanel::~ImageStereoPanel() = default;

TileCache& ImageStereoPanel::Cache() {
  if (!tileCache) {
    tileCache = std::make_unique<TileCache>(imagestereo::kPanelLoaderThreads, imagestereo::kPanelTextureBudget);
  }
  return *tileCache;
}

// Gives the cache index of an image file, opening it only when the cache does not know it yet; -1
// with the error text when it cannot be opened. cacheSources_ grows together with the cache, so
// that both keep the same numbering.
int ImageStereoPanel::SourceFor(const std::string& path, std::string* error) {
  TileCache& cache = Cache();
  const int found = cache.FindSource(path);
  if (found >= 0) return found;
  auto source = imagestereo::ImageTileSource::Open(path, error);
  if (!source) return -1;
  cacheSources_.push_back(source);
  return cache.AddSource(std::move(source));
}

// The cache object itself survives. Indices and tiles handed out before lose their meaning, which
// is why the eye programs must forget what they hold as well.
void ImageStereoPanel::ClearCache() {
  if (tileCache) tileCache->Clear();
  cacheSources_.clear();
  for (imagestereo::TileProgram& program : eyeRenderer_) program.Forget();
}

void ImageStereoPanel::Reset() {
  ClearCache();
  block.reset();
  // Counted up even if no new block follows, so that other panels also notice a block going away.
  ++blockGeneration;
  blockFile.clear();
  loadError.clear();
  pairs.clear();
  currentPair.reset();
  basePair.reset();
  retiredPair_.reset();
  pairError.clear();
  excludedPairs.clear();
  visitedPairs.clear();
  prefetchTiles.clear();
  wantedTiles.clear();
  imageTone.clear();
  currentPairIndex = -1;
  currentImages = {-1, -1};
  parallaxJob.reset();
  firstPairJob.reset();
  viewFitted = false;
  cursorOnSurface = false;
  monoRequested = false;
  pairLocked = false;
  // The geometry refers to its pair by plain pointer, so it must not outlive the pairs released
  // above.
  geometry = imagestereo::StereoViewGeometry{};
  navigationMode = kOnImages;
  cloudRelief = 1.0;
  cadOverlay = true;
  freeZoneOn = false;
  freeZoneSize = 0.5;
  toneAll = {};
  navigationCloudRequested = false;
  blockScreenAxis = screenRight = {1, 0};
  savedScreenRight.reset();
  surface.reset();
  prefetchCentre = {1e300, 1e300, 1e300};
  cursorRemembered = false;
}

// The order matters: the catalogue and the block's own choice values come first, then the state
// file, then what depends on planOriented, and last the background jobs. Reset runs first, so each
// early return leaves the panel without a block.
void ImageStereoPanel::LoadBlock(const std::filesystem::path& folder) {
  Reset();
  projectFolder = folder;
  const std::filesystem::path file = project::ProjectLayout::ActiveBlockJsonPath(folder);
  std::error_code ec;
  // No file is not an error: loadError stays empty and the pair menu says there is no block.
  if (file.empty() || !std::filesystem::exists(file, ec)) return;
  std::string error;
  std::optional<pg::PhotoBlock> read = pg::ReadPhotoBlock(file, &error);
  const auto fail = [&](const std::string& why) {
    loadError = why;
    LogError("image-stereo", "cannot read %s: %s", PathText(file).c_str(), why.c_str());
  };
  if (!read) return fail(error);
  blockFile = file;
  // Done before the block is moved into the member, so a satellite block without its geographic
  // data never becomes the current one.
  if (read->IsSatellite() && !pg::AttachSatelliteGeo(*read, &error)) return fail(error);
  block = std::move(read);
  const pg::PhotoBlock& b = *block;

  BuildPairList();
  choice.nadirCosine = b.NadirCosine();
  choice.stripsAlongCameraY = b.StripsAlongCameraY();
  choice.typicalBase = b.TypicalBase(choice.stripsAlongCameraY);
  // A typical base of 50 m gives a minimum of 30 m.
  choice.minBase = 0.6 * choice.typicalBase;
  // Must come before planOriented is used below, as the file may change it.
  ReadState();
  blockScreenAxis = b.ScreenAxis(3);
  screenRight = blockScreenAxis;
  LogInfo("[image-stereo] block screen axis %.1f deg from east", std::atan2(screenRight.y, screenRight.x) * kDeg);

  std::vector<double> heights, focals;
  for (int i = 0; i < static_cast<int>(b.images.size()); ++i) {
    const pg::BlockImage& image = b.images[static_cast<size_t>(i)];
    const pg::FrameCamera* camera = b.CameraOf(i);
    // Only images that can be shown in stereo count towards the medians. If none is left, both
    // medians are 0.
    if (!image.enabled || image.stereoPath.empty() || image.camera < 0 || !camera) continue;
    heights.push_back(image.pose.center.z);
    focals.push_back(std::abs(camera->fxPx));
  }
  medianCameraHeight = UpperMedian(heights);
  medianFocalPx = UpperMedian(focals);
  if (planOriented) {
    choice.wantedDirection = screenRight;
    choice.wantedDirectionSet = true;
    choice.maxAngleDeg = 20;
  }

  // A new object for each block, so a late result for the previous block cannot land in this one.
  groundJob = std::make_shared<imagestereo::GroundEstimate>();
  blockLoadTime = std::chrono::steady_clock::now();
  if (b.IsSatellite()) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < static_cast<int>(b.images.size()); ++i) {
      // Images without a sensor are left out of the mean: heights of 120 and 130 m give 125 m, and
      // minimum and maximum take that same value.
      if (const auto sensor = pg::MakeRpcSensor(b, i)) {
        sum += sensor->HeightAboveGrid();
        ++count;
      }
    }
    if (count > 0) {
      groundJob->ground = groundJob->min = groundJob->max = sum / count;
      groundJob->valid = true;
      LogInfo("[image-stereo] satellite block ground %.2f m (the scenes' RPC reference)", groundJob->ground);
    }
    // Set even when no scene gave a height: the search is over, and valid alone tells whether
    // there is an answer.
    groundJob->done.store(true);
  } else {
    bool fromBundle = false;
    const std::filesystem::path bundle = blockFile.parent_path() / "at" / "bundle_view.bin";
    if (std::filesystem::is_regular_file(bundle, ec)) {
      pg::BundleView view;
      std::string message;
      const bool read = pg::ReadBundleView(bundle, view, &message);
      // The block's ground then comes from its cameras, as without the file.
      if (!read) LogInfo("[image-stereo] %s not read: %s", PathText(bundle).c_str(), message.c_str());
      // Only an oblique block takes its ground from the tie points. In all other cases, an
      // unreadable file included, fromBundle stays false and the estimate is started below.
      if (read && pg::IsObliqueBlock(view)) {
        if (const std::optional<double> ground = pg::GroundHeightFromTies(view)) {
          // Reading the first point relies on GroundHeightFromTies giving no height for a view
          // without tie points.
          double lo = view.tiePoints.front().z, hi = lo;
          for (const pg::BundleViewTiePoint& t : view.tiePoints) {
            lo = std::min(lo, t.z);
            hi = std::max(hi, t.z);
          }
          groundJob->ground = *ground;
          groundJob->min = lo;
          groundJob->max = hi;
          groundJob->valid = true;
          // Stored last, so that a reader who sees done also finds the heights and valid in place.
          groundJob->done.store(true);
          fromBundle = true;
          LogInfo("[image-stereo] oblique block ground %.2f m from %zu tie points (%.2f .. %.2f)", *ground,
                  view.tiePoints.size(), lo, hi);
        }
      }
    }
    if (!fromBundle) imagestereo::StartGroundEstimate(b, groundJob);
  }
  LogInfo("[image-stereo] block %s: %zu images, %zu pairs", PathText(blockFile).c_str(), b.images.size(),
          pairs.size());
  if (!pairs.empty()) {
    const StereoPairEntry* best = &pairs.front();
    for (const StereoPairEntry& e : pairs) {
      // Strictly greater, so the earlier entry wins a tie: scores 3, 7, 7 pick the second. Only
      // the two image files are handed to the job here; the pair itself is not opened.
      if (e.score > best->score) best = &e;
    }
    firstPairJob = std::make_shared<imagestereo::FirstPairOpen>();
    imagestereo::StartFirstPairOpen(b.images[static_cast<size_t>(best->first)].stereoPath,
                                    b.images[static_cast<size_t>(best->second)].stereoPath, firstPairJob);
  }
}

void ImageStereoPanel::BuildPairList() {
  pairs.clear();
  if (!block) return;
  pairs = imagestereo::BuildPairCatalogue(*block);
  LogInfo("[image-stereo] pairs: %s", imagestereo::PairListText(pairs).c_str());
}

// Builds both pairs and finds both image sources in local variables, and replaces the open pair
// only once all of them exist. A failure on the way therefore leaves the previous pair on show.
bool ImageStereoPanel::OpenPair(ImagePair images) {
  pairError.clear();
  if (!block) return false;
  const pg::PhotoBlock& b = *block;
  const int count = static_cast<int>(b.images.size());
  const auto [first, second] = images;
  std::optional<pg::StereoPair> pair;
  std::optional<pg::StereoPair> alongBase;
  if (first < 0 || second < 0 || first >= count || second >= count || first == second) {
    pairError = "not a pair of two images of the block";
  } else {
    const pg::BlockImage& ia = b.images[static_cast<size_t>(first)];
    const pg::BlockImage& ib = b.images[static_cast<size_t>(second)];
    const pg::FrameCamera* ca = b.CameraOf(first);
    const pg::FrameCamera* cb = b.CameraOf(second);
    const std::optional<pg::Vec2> plan = planOriented ? std::optional<pg::Vec2>(screenRight) : std::nullopt;
    // Both images need an RPC model. A mixed pair goes on to the frame branch, where each image
    // must have a camera.
    if (ia.rpc && ib.rpc) {
      const auto sa = pg::MakeRpcSensor(b, first), sb = pg::MakeRpcSensor(b, second);
      if (!sa || !sb) {
        pairError = "the satellite scenes have no geographic grid (block not prepared)";
      } else {
        // A satellite scene may have no frame camera; a default one then fills the eye, and the
        // projection comes from the sensors.
        const pg::StereoEye ea{ca ? *ca : pg::FrameCamera{}, ia.pose};
        const pg::StereoEye eb{cb ? *cb : pg::FrameCamera{}, ib.pose};
        const double reference = (sa->HeightAboveGrid() + sb->HeightAboveGrid()) / 2;
        pair = pg::MakeSatellitePair(ea, sa, eb, sb, reference, &pairError, plan);
        if (pair) {
          // A satellite pair is its own base-aligned twin, so a copy is enough.
          alongBase = pair;
          const double axis = std::atan2(pair->epipolarRotation.m[1][0], pair->epipolarRotation.m[0][0]) * kDeg;
          LogInfo("[image-stereo] satellite pair %s - %s: B/H %.3f, ground pixel %.3f m, parallax axis %.1f deg "
                  "from east",
                  ia.label.c_str(), ib.label.c_str(), pair->baseToHeight, pair->groundPixel, axis);
        }
      }
    } else if (!ca || !cb) {
      pairError = "an image of the pair has no camera";
    } else {
      // The prepared images are those of the ideal cameras.
      const pg::StereoEye ea{pg::IdealCamera(*ca), ia.pose};
      const pg::StereoEye eb{pg::IdealCamera(*cb), ib.pose};
      const pg::Mat3& ra = ia.pose.rotation;
      const pg::Mat3& rb = ib.pose.rotation;
      // Mean of the two cameras' third axes. Its angle to the vertical decides how the pair is
      // shown: both tilted 60 degrees the same way give c = 0.5, below cos 45 = 0.707, so
      // sideways; one at 60 and one vertical give a mean of 30 degrees, c = 0.866, which is not.
      // Axes that cancel out have no direction and count as vertical.
      const pg::Vec3 m{(ra.m[0][2] + rb.m[0][2]) / 2, (ra.m[1][2] + rb.m[1][2]) / 2, (ra.m[2][2] + rb.m[2][2]) / 2};
      const double length = pg::Length(m);
      const double c = length > 1e-9 ? m.z / length : 1;
      const bool sideways = length > 1e-9 && c < std::cos(45 / kDeg);
      pair = pg::MakeFramePair(ea, eb, &pairError, plan, !sideways);
      if (pair) {
        if (sideways) {
          LogInfo("[image-stereo] pair %s - %s looks sideways (%.0f deg from the vertical): shown square to its view",
                  ia.label.c_str(), ib.label.c_str(), std::acos(std::clamp(c, -1.0, 1.0)) * kDeg);
        }
        // The twin is built from the pair's eyes, already in their final order, and turned along
        // the base instead of the screen.
        const std::optional<pg::Vec2> base = PlanUnit(pair->eyes[1].pose.center - pair->eyes[0].pose.center);
        alongBase = pg::MakeFramePair(pair->eyes[0], pair->eyes[1], &pairError, base, false);
        // Both pairs must show the same image in the same eye. A twin that swaps them again would
        // break that, so it is refused.
        if (alongBase && alongBase->swapped) {
          alongBase.reset();
          pairError = "the epipolar frame swaps the eyes";
        }
      }
    }
  }
  // Shared exit for all the failures above; the general text is used only when no step gave a
  // reason.
  if (!pair || !alongBase) {
    if (pairError.empty()) pairError = "the pair cannot be built";
    LogError("image-stereo", "pair %s: %s", PairName(images).c_str(), pairError.c_str());
    return false;
  }
  // Prepares the choice of later pairs. Plan-oriented, strips and wanted bases follow the screen's
  // right, within 20 degrees; otherwise the strip follows this pair's base and the wanted
  // direction is dropped. Centres with the same plan position give no direction and leave the
  // choice as it was.
  if (const std::optional<pg::Vec2> u = PlanUnit(pair->eyes[1].pose.center - pair->eyes[0].pose.center)) {
    if (planOriented) {
      choice.stripDirection = screenRight;
      choice.stripDirectionSet = true;
      choice.baseDirection = *u;
      choice.baseDirectionSet = true;
      choice.wantedDirection = screenRight;
      choice.wantedDirectionSet = true;
      choice.maxAngleDeg = 20;
    } else {
      choice.stripDirection = *u;
      choice.stripDirectionSet = true;
      choice.baseDirectionSet = false;
      choice.wantedDirectionSet = false;
      choice.maxAngleDeg = 0;
    }
  }
  std::array<int, 2> sources{-1, -1};
  for (int eye = 0; eye < 2; ++eye) {
    // The comparison works as an exclusive or: eye 0 gets the first image and eye 1 the second, or
    // the reverse when the pair is swapped. EyeImage uses the same rule, and the two must agree.
    const int image = (eye == 0) != pair->swapped ? first : second;
    std::string error;
    sources[static_cast<size_t>(eye)] = SourceFor(b.images[static_cast<size_t>(image)].stereoPath, &error);
    if (sources[static_cast<size_t>(eye)] < 0) {
      pairError = error;
      LogError("image-stereo", "%s", error.c_str());
      return false;
    }
  }
  // The view geometry still points at the old pair until the caller switches it, so that pair is
  // kept alive until the next one is opened or the panel is reset.
  retiredPair_ = std::move(currentPair);
  currentPair = std::make_shared<const pg::StereoPair>(std::move(*pair));
  basePair = std::make_shared<const pg::StereoPair>(std::move(*alongBase));
  ++pairRevision;
  eyeSource = sources;
  currentImages = images;
  // Stays -1 for a pair outside the catalogue. The order counts: images 5, 4 do not match an entry
  // 4, 5.
  currentPairIndex = -1;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].first == first && pairs[i].second == second) currentPairIndex = static_cast<int>(i);
  }
  return true;
}

// Needs a block and an open pair, whose images it passes on. The new object keeps an earlier
// pair's result apart from this one.
void ImageStereoPanel::StartParallaxJob() {
  parallaxJob = std::make_shared<imagestereo::ParallaxEstimate>();
  imagestereo::StartParallaxEstimate(*block, currentImages.first, currentImages.second, parallaxJob);
}

bool ImageStereoPanel::ChangePair(int position) {
  if (position < 0 || position >= static_cast<int>(pairs.size())) return false;
  navigationMode = kOnImages;
  const ImagePair images{pairs[static_cast<size_t>(position)].first, pairs[static_cast<size_t>(position)].second};
  std::optional<pg::Vec3> kept;
  pg::Vec2 keptScreen;
  // Read before OpenPair, while geometry and its pair still belong together. Without a fitted view
  // there is no point worth keeping.
  if (viewFitted) {
    kept = geometry.CursorWorldPoint();
    keptScreen = geometry.cursor;
  }
  parallaxJob.reset();
  if (!OpenPair(images)) return false;
  const pg::StereoPair& pair = *currentPair;
  const pg::Vec2 axis = GeometrySetUp() ? geometry.PlanAxis() : screenRight;
  const pg::Vec3 base3 = pair.eyes[1].pose.center - pair.eyes[0].pose.center;
  const pg::Vec2 base{base3.x, base3.y};
  // The cross and dot products give a signed angle: a base of (10, 10) against the axis (1, 0) is
  // 45 degrees.
  LogInfo("[image-stereo] pair %s, base %.2f m (%.1f deg from the screen axis), focal %.1f px%s",
          PairName(images).c_str(), pair.baseLength, std::atan2(pg::Cross(axis, base), pg::Dot(axis, base)) * kDeg,
          pair.focalPx, pair.swapped ? " (swapped)" : "");
  // The ground point is tested at its own height in the new model. When it is inside, the cursor
  // keeps its place on the ground and on the screen, and neither a new fit nor a parallax job is
  // needed.
  if (kept && pg::PolygonContains(pair.ModelArea(kept->z, 0), {kept->x, kept->y})) {
    geometry.SwitchPair(currentPair.get(), *kept, keptScreen);
    return true;
  }
  // The point is lost, so everything the next fit relies on starts afresh, including the mark that
  // the operator placed the view.
  viewFitted = false;
  geometry = imagestereo::StereoViewGeometry{};
  parallaxKnown = false;
  operatorPlaced = false;
  xParallax = 0;
  if (!pair.IsSatellite()) {
    StartParallaxJob();
    const pg::EpipolarRect& r = basePair->eyeBounds[0];
    // A first value until the parallax is known: 40 % of the width of the base-aligned left eye,
    // so bounds from 1000 to 6000 px give 2000 px. Satellite pairs keep 0 and start no job.
    xParallax = 0.4 * (r.maxX - r.minX);
  }
  return true;
}

std::string ImageStereoPanel::PairName(ImagePair images) const {
  return imagestereo::PairName(block ? &*block : nullptr, images);
}

void ImageStereoPanel::DrawPairMenu() {
  if (!block) {
    const std::string text =
        loadError.empty() ? Translate("lmtr.stereo.no_block") : TranslateFormat("lmtr.stereo.load_error", loadError.c_str());
    ImGui::MenuItem(text.c_str(), nullptr, false, false);
    return;
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The position serves as the ID, so entries with equal names stay distinct to ImGui.
    ImGui::PushID(static_cast<int>(i));
    const bool current = static_cast<int>(i) == currentPairIndex;
    // Choosing the pair already open does nothing, which spares the view a needless switch.
    if (ImGui::MenuItem(pairs[i].name.c_str(), nullptr, current) && !current) ChangePair(static_cast<int>(i));
    ImGui::PopID();
  }
}

// Returns -1 without a block or pair, for an eye other than 0 or 1, and for an image index outside
// the block.
int ImageStereoPanel::EyeImage(int eye) const {
  if (!block || !currentPair || (eye != 0 && eye != 1)) return -1;
  const int image = (eye == 0) != currentPair->swapped ? currentImages.first : currentImages.second;
  return image >= 0 && image < static_cast<int>(block->images.size()) ? image : -1;
}

std::string ImageStereoPanel::EyeStereoPath(int eye) const {
  const int image = EyeImage(eye);
  return image < 0 ? std::string() : block->images[static_cast<size_t>(image)].stereoPath;
}

// Builds a trial pair and drops it, so the open pair is not touched. The footprints are cut at the
// given height; fewer than three corners in common enclose no area and count as no model.
bool ImageStereoPanel::PairHasModel(int a, int b, double height) const {
  if (!block || a == b) return false;
  const int count = static_cast<int>(block->images.size());
  if (a < 0 || b < 0 || a >= count || b >= count) return false;
  const pg::BlockImage& ia = block->images[static_cast<size_t>(a)];
  const pg::BlockImage& ib = block->images[static_cast<size_t>(b)];
  const pg::FrameCamera* ca = block->CameraOf(a);
  const pg::FrameCamera* cb = block->CameraOf(b);
  if (!imagestereo::UsableForStereo(ia) || !imagestereo::UsableForStereo(ib) || !ca || !cb) return false;
  const auto pair = pg::MakeFramePair({pg::IdealCamera(*ca), ia.pose}, {pg::IdealCamera(*cb), ib.pose});
  if (!pair) return false;
  return pg::IntersectConvexPolygons(pair->EyeFootprint(0, height, 0), pair->EyeFootprint(1, height, 0)).size() >= 3;
}

int ImageStereoPanel::ImageCount() const { return block ? static_cast<int>(block->images.size()) : 0; }

bool ImageStereoPanel::SatellitePair() const { return currentPair && currentPair->IsSatellite(); }

// --- State file ----------------------------------------------------------------

std::filesystem::path ImageStereoPanel::StateFilePath() const {
  return project::ProjectLayout::CurrentBlockFolder(projectFolder) / imagestereo::kStereoStateFileName;
}

imagestereo::StereoViewState ImageStereoPanel::CurrentState() const {
  imagestereo::StereoViewState s;
  s.sameStrip = choice.sameStrip;
  // A request not yet carried out is saved like the mode itself, so saving early does not lose the
  // wish for the cloud.
  s.navigationCloud = navigationMode == kOnCloud || navigationCloudRequested;
  s.cloudRelief = cloudRelief;
  s.cadOverlay = cadOverlay;
  s.freeZoneOn = freeZoneOn;
  s.freeZoneSize = freeZoneSize;
  s.planOriented = planOriented;
  s.toneAll = toneAll;
  s.imageTone = imageTone;
  s.excludedPairs = excludedPairs;
  return s;
}

// Sets only the request for cloud navigation, not navigationMode. The pair catalogue and the open
// pair are not rebuilt here.
void ImageStereoPanel::ApplyState(const imagestereo::StereoViewState& s) {
  choice.sameStrip = s.sameStrip;
  navigationCloudRequested = s.navigationCloud;
  cloudRelief = s.cloudRelief;
  cadOverlay = s.cadOverlay;
  freeZoneOn = s.freeZoneOn;
  freeZoneSize = s.freeZoneSize;
  planOriented = s.planOriented;
  toneAll = s.toneAll;
  imageTone = s.imageTone;
  excludedPairs = s.excludedPairs;
}

void ImageStereoPanel::ReadState() {
  if (!block) return;
  const std::filesystem::path file = StateFilePath();
  // Starts from the present settings, so what the reader leaves alone keeps its value.
  imagestereo::StereoViewState state = CurrentState();
  // The file's "navigation" is a request, not the mode itself.
  state.navigationCloud = navigationCloudRequested;
  std::string error;
  const imagestereo::StateReadResult result = imagestereo::ReadStereoState(file, *block, state, &error);
  if (result == imagestereo::StateReadResult::kMissing) return;
  // Applied after a failed read too, with whatever the reader left in the state; the failure is
  // then only logged. A missing file has already returned and changes nothing.
  ApplyState(state);
  if (result == imagestereo::StateReadResult::kFailed) {
    LogError("image-stereo", "cannot read %s: %s", PathText(file).c_str(), error.c_str());
  }
}

// A failed write is logged and not reported to the caller.
void ImageStereoPanel::SaveState() {
  if (!block) return;
  const std::filesystem::path file = StateFilePath();
  if (!imagestereo::WriteStereoState(file, CurrentState(), *block)) {
    LogError("image-stereo", "cannot write %s", PathText(file).c_str());
  }
}

}  // namespace lumetra
