// The panel's per-frame update (roaming, held zoom, prefetch, tile requests),
// the eye pictures drawn from tiles or from the surface model, the zoom rules
// with their link to the plan view, and the status line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/gl_entries.h"
#include "app/stereo/eye_tiles.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/magnification.h"
#include "app/stereo/relief.h"
#include "pg/frame_camera.h"
#include "pg/pair_choice.h"
#include "pg/stereo_pair.h"

namespace lumetra {

using imagestereo::EyeWindow;
using imagestereo::TileKey;

namespace {

// One time stamp for the whole program: the stalled-cache line at most every 2 s.
std::chrono::steady_clock::time_point lastPendingLine{};

}  // namespace

// RenderEye notes the tiles it wants as it draws, and one call here per frame hands them on and
// empties the list. The emptying stands outside the cache test, because RenderEye adds keys
// without a cache too and the list would otherwise keep growing.
void ImageStereoPanel::Update() {
  if (tileCache && currentPair) {
    if (OnCloud()) {
      FollowCursorOnCloud();
    } else if (roaming && !pairLocked && GeometrySetUp() && !currentPair->IsSatellite()) {
      if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) RoamTo(*w, "roaming");
    }
    // This runs after the roaming step, so a zoom that differs there is put back in the same
    // frame. Held 2 against a measured 2.02 is 1 % off and is reset; 2.005 is within the 0.5 % and
    // stands.
    if (heldMagnification > 0 && GeometrySetUp() && currentPair && !currentPair->IsSatellite()) {
      const double m = geometry.Magnification();
      if (m > 0 && std::abs(m / heldMagnification - 1) > 0.005) {
        geometry.SetMagnification(heldMagnification);
        // The restored scale is offered to the plan view, except while the model sits at its
        // smallest zoom: the plan would then be pulled back from the wider scale it was set to.
        if (!fitLimited) planScaleHint = geometry.metresPerPixel;
      }
    }
    Prefetch();
    // Prefetched tiles go behind those the eyes drew. The same prefetch list is sent again each
    // frame until Prefetch replaces or empties it.
    wantedTiles.insert(wantedTiles.end(), prefetchTiles.begin(), prefetchTiles.end());
    tileCache->Request(wantedTiles);
    tilesPending = tileCache->Upload(imagestereo::kPanelUploadsPerFrame);
    const auto now = std::chrono::steady_clock::now();
    if (tilesPending > 2000 && now - lastPendingLine > std::chrono::seconds(2)) {
      lastPendingLine = now;
      std::set<int> images;
      int maxTx = 0, maxTy = 0, maxLevel = 0;
      for (const TileKey& k : wantedTiles) {
        images.insert(k.image);
        maxTx = std::max(maxTx, k.tx);
        maxTy = std::max(maxTy, k.ty);
        maxLevel = std::max(maxLevel, k.level);
      }
      const imagestereo::TileCacheStats s = tileCache->Stats();
      LogError("image-stereo",
               "tiles pending %d: wanted %zu (prefetch %zu, images %zu, max tx %d ty %d level %d); cache queue %zu "
               "inFlight %zu done %zu doneKeys %zu resident %zu failed %zu sources %zu",
               tilesPending, wantedTiles.size(), prefetchTiles.size(), images.size(), maxTx, maxTy, maxLevel, s.queue,
               s.inFlight, s.done, s.doneKeys, s.resident, s.failed, s.sources);
    }
  }
  wantedTiles.clear();
}

// Gathers tiles of the images that roaming would reach next. It asks ChooseAt for the pair at
// eight points on a circle of one base length around the mark and keeps the images that the
// current pair does not use. The set makes an image chosen at several points count once.
void ImageStereoPanel::Prefetch() {
  const std::optional<pg::Vec3> w =
      currentPair && !currentPair->IsSatellite() && !OnCloud() && roaming ? geometry.CursorWorldPoint() : std::nullopt;
  if (!w || !block) {
    prefetchTiles.clear();
    return;
  }
  const double r = currentPair->baseLength;
  // The list stands until the mark has moved a quarter of the base in plan: with a base of 80 m,
  // choosing again starts at 20 m from the last centre.
  if (std::hypot(w->x - prefetchCentre.x, w->y - prefetchCentre.y) < r / 4) return;
  prefetchCentre = *w;
  prefetchTiles.clear();
  std::set<int> images;
  for (int k = 0; k < 8; ++k) {
    const double a = k * 45.0 * 3.14159265358979323846 / 180.0;
    const pg::Vec3 q{w->x + r * std::cos(a), w->y + r * std::sin(a), w->z};
    if (const std::optional<ImagePair> p = ChooseAt(q, excludedPairs)) {
      for (const int i : {p->first, p->second}) {
        if (i != currentImages.first && i != currentImages.second) images.insert(i);
      }
    }
  }
  const EyeWindow window = geometry.CurrentEyeWindow(0);
  for (const int i : images) {
    const pg::BlockImage& image = block->images[static_cast<size_t>(i)];
    const int index = SourceFor(image.stereoPath, nullptr);
    if (index < 0) continue;
    const imagestereo::ImageTileSource& source = *cacheSources_[static_cast<size_t>(index)];
    const int levels = source.LevelCount();
    if (levels <= 0) continue;
    // The level last drawn for the left eye serves as a forecast for the next image, which may
    // have fewer levels, hence the bound.
    const int level = std::min(eyeLevel[0], levels - 1);
    const pg::FrameCamera* camera = block->CameraOf(i);
    if (camera) {
      // The mark itself is projected, not the circle point that picked the image, because the
      // window would open around the mark if the pair changed now.
      if (const std::optional<pg::Vec2> px = pg::WorldToPixel(pg::IdealCamera(*camera), image.pose, *w, false)) {
        const auto& l = source.Levels()[static_cast<size_t>(level)];
        const double halfW = window.width * window.scale / 2, halfH = window.height * window.scale / 2;
        const int columns = source.TileColumns(level), rows = source.TileRows(level);
        // The half sizes are in full image pixels; dividing by the level's scale and the tile size
        // turns them into tile indices. With px->x 5000, halfW 1000 and scaleX 4 the window covers
        // level pixels 1000 to 1500. Well outside the image the bounds cross and the loops add
        // nothing.
        const int tx0 = std::max(0, static_cast<int>((px->x - halfW) / l.scaleX / imagestereo::kTileSize));
        const int tx1 = std::min(static_cast<int>((px->x + halfW) / l.scaleX / imagestereo::kTileSize), columns - 1);
        const int ty0 = std::max(0, static_cast<int>((px->y - halfH) / l.scaleY / imagestereo::kTileSize));
        const int ty1 = std::min(static_cast<int>((px->y + halfH) / l.scaleY / imagestereo::kTileSize), rows - 1);
        for (int ty = ty0; ty <= ty1; ++ty) {
          for (int tx = tx0; tx <= tx1; ++tx) prefetchTiles.push_back({index, level, tx, ty});
        }
      }
    }
    // The coarsest level is taken whole, even when the image has no camera or the mark does not
    // project into it, so that RenderEye has its background layer at once after a change of pair.
    const int coarsest = levels - 1;
    for (int ty = 0; ty < source.TileRows(coarsest); ++ty) {
      for (int tx = 0; tx < source.TileColumns(coarsest); ++tx) prefetchTiles.push_back({index, coarsest, tx, ty});
    }
  }
}

// An image's own tone is looked up by its label, not its index, and combined with the common one;
// without an entry the common tone applies alone.
imagestereo::ImageTone ImageStereoPanel::EyeTone(int eye) const {
  imagestereo::ImageTone tone = toneAll;
  const int image = EyeImage(eye);
  if (image >= 0) {
    const auto it = imageTone.find(block->images[static_cast<size_t>(image)].label);
    if (it != imageTone.end()) tone = imagestereo::CombineTone(toneAll, it->second);
  }
  return tone;
}

// Draws one eye and returns its texture, or 0 when there is nothing to draw from. Renderers 0 and
// 1 belong to the stereo eyes and 2 to the mono picture, so the mono view of the left eye does not
// go through the program that drew the stereo one.
unsigned ImageStereoPanel::RenderEye(int eye, const EyeWindow& window, int renderer) {
  if (renderer < 0 || renderer > 2 || eye < 0 || eye > 1 || !currentPair) return 0;
  imagestereo::TileProgram& program = eyeRenderer_[static_cast<size_t>(renderer)];
  if (OnCloud()) return program.Render(window.width, window.height, {}, imagestereo::kEyeClearColour, {});
  const int index = eyeSource[static_cast<size_t>(eye)];
  if (index < 0 || index >= static_cast<int>(cacheSources_.size())) return 0;
  const imagestereo::ImageTileSource& source = *cacheSources_[static_cast<size_t>(index)];
  const pg::StereoPair& pair = *currentPair;
  const int fine = imagestereo::ChooseTileLevel(pair, eye, source, window);
  // Prefetch and StatusText read this level later, so it is that of the last picture drawn for the
  // eye.
  eyeLevel[static_cast<size_t>(eye)] = fine;
  const int coarse = source.LevelCount() - 1;
  std::vector<imagestereo::TileDraw> draws;
  const auto add = [&](int level) {
    for (const imagestereo::TileQuad& quad : imagestereo::BuildTileQuads(pair, eye, source, index, level, window)) {
      // The key is noted even if its texture is already there, so the cache hears each frame which
      // tiles are still in use.
      wantedTiles.push_back(quad.key);
      imagestereo::TileDraw draw;
      static_cast<imagestereo::TileQuad&>(draw) = quad;
      draw.texture = tileCache ? tileCache->Texture(quad.key) : 0;
      draws.push_back(draw);
    }
  };
  // The coarse layer is added first and the fine one after it, so fine tiles lie on top. When both
  // are the same level it is added once.
  if (coarse >= 0) add(coarse);
  if (fine != coarse) add(fine);
  return program.Render(window.width, window.height, draws, imagestereo::kEyeClearColour, EyeTone(eye));
}

// Starts the programs on the first call. A failure is remembered in glFailed, which is tested
// before glTried_, so later calls return false without trying or logging again.
bool ImageStereoPanel::EnsureGlPrograms() {
  if (glFailed) return false;
  if (glTried_) return true;
  glTried_ = true;
  for (imagestereo::TileProgram& program : eyeRenderer_) {
    if (!program.Init(&GlProcAddress)) {
      glFailed = true;
      LogError("image-stereo", "OpenGL shader/framebuffer setup failed");
      return false;
    }
  }
  return true;
}

bool ImageStereoPanel::RenderEyeTextures(int width, int height, bool centred, unsigned& left, unsigned& right) {
  left = right = 0;
  eyesDrawnAsRelief = false;
  if (!currentPair || width <= 0 || height <= 0 || !EnsureGlPrograms()) return false;
  // MinMagnification and SetPlanViewport work from this size, so it is stored before the fit and
  // the geometry are used.
  stereoViewport = {width, height};
  // Without a mono view the fit follows the stereo size on each call. Once RenderMono has set
  // monoRequested, the fit belongs to that view's size and is made here just when there is none
  // yet.
  if (!monoRequested || !viewFitted) FitView(width, height);
  if (!viewFitted || !GeometrySetUp()) return false;
  // If the surface cannot be drawn, control falls through to RenderEye, which on the cloud gives
  // empty pictures in the clear colour.
  if (OnCloud() && cloudAvailable && heightQuery && RenderSurfaceEyes(width, height, centred, left, right)) {
    eyesDrawnAsRelief = true;
    return true;
  }
  left = RenderEye(0, geometry.EyeWindowForViewport(0, width, height, centred), 0);
  right = RenderEye(1, geometry.EyeWindowForViewport(1, width, height, centred), 1);
  return left != 0 && right != 0;
}

unsigned ImageStereoPanel::RenderMono(int width, int height) {
  monoRequested = true;
  if (!EnsureGlPrograms() || !FitView(width, height)) return 0;
  return RenderEye(0, geometry.CurrentEyeWindow(0), 2);
}

bool ImageStereoPanel::RenderSurfaceEyes(int width, int height, bool centred, unsigned& left, unsigned& right) {
  // A failed start of the renderer is final for this function: dsmFailed spares a new attempt and
  // a log line per frame.
  if (dsmFailed || !currentPair || currentPair->IsSatellite()) return false;
  if (!dsmRenderer_) {
    dsmRenderer_ = std::make_unique<imagestereo::ReliefProgram>();
    if (!dsmRenderer_->Init(&GlProcAddress)) {
      dsmFailed = true;
      LogError("image-stereo", "the DSM surface renderer could not start (OpenGL 3.3 shader)");
      return false;
    }
  }
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return false;
  pg::Vec2 viewCentre{w->x, w->y};
  if (!centred) {
    // With a free cursor the mark is not in the middle of the view, so the centre is found by
    // going back from the mark. A cursor at x 700 in a 1000 pixel viewport at 0.1 m per pixel puts
    // the centre 20 m back along the axis.
    const pg::Vec2 axis = geometry.PlanAxis();
    const pg::Vec2 across{-axis.y, axis.x};
    const double dx = (geometry.cursor.x - geometry.viewportWidth / 2.0) * geometry.metresPerPixel;
    const double dy = (geometry.cursor.y - geometry.viewportHeight / 2.0) * geometry.metresPerPixel;
    // Screen y runs down, the plan's across axis up.
    viewCentre = viewCentre - (dx * axis) + (dy * across);
  }
  const double needed = std::max(width, height) * 0.75 * geometry.metresPerPixel;
  // The mesh is kept while it still covers the view at a fitting density. For 1000 pixels at 0.1
  // m, needed is 75 and meshSize 97.5: a new mesh is built after a shift of over 19.5 m, or when
  // needed goes above 112.1 or below 58.5.
  if (meshSize <= 0 || pg::Length(viewCentre - meshCentre) > 0.2 * meshSize || needed > 1.15 * meshSize ||
      needed < 0.6 * meshSize) {
    // meshSize is the half side of the sampled square, with a 30 % margin;
    // 299 cells give a grid of 300 samples per side.
    meshCentre = viewCentre;
    meshSize = 1.3 * needed;
    const HeightQuery query = heightQuery;
    dsmRenderer_->Upload(imagestereo::BuildReliefMesh(
        [query](double x, double y) { return query(x, y); }, meshCentre, meshSize, 299, surfaceColours));
  }
  std::array<unsigned, 2> textures{};
  for (int eye = 0; eye < 2; ++eye) {
    const EyeWindow window = geometry.EyeWindowForViewport(eye, width, height, centred);
    textures[static_cast<size_t>(eye)] =
        dsmRenderer_->RenderEye(eye, imagestereo::EyeReliefCamera(*currentPair, eye, window), imagestereo::kEyeClearColour);
  }
  left = textures[0];
  right = textures[1];
  return left != 0 && right != 0;
}

// Sources are told apart by the identity pointer alone. The same pointer leaves the earlier
// colours and the mesh as they are, so changed colours need a new identity.
void ImageStereoPanel::SetSurfaceColourSource(SurfaceColours colours, const void* identity) {
  if (identity == surfaceColoursOf) return;
  surfaceColours = std::move(colours);
  surfaceColoursOf = identity;
  meshSize = 0;  // the mesh is built again, with these colours, on the next frame
}

void ImageStereoPanel::ReleaseGl() {
  Reset();
  tileCache.reset();
  for (imagestereo::TileProgram& program : eyeRenderer_) program.Release();
  // Release comes before the object is dropped. Clearing glTried_ and meshSize afterwards makes
  // the next drawing start the programs and build the mesh again.
  if (dsmRenderer_) dsmRenderer_->Release();
  dsmRenderer_.reset();
  glTried_ = false;
  meshSize = 0;
}

// --- Zoom ------------------------------------------------------------------------

double ImageStereoPanel::MinMagnification() const {
  if (!currentPair || !GeometrySetUp()) return 0;
  // Before the first stereo picture there is no stereo size, and the size of the last fit is used
  // instead.
  const int w = stereoViewport[0] > 0 ? stereoViewport[0] : lastFitWidth;
  const int h = stereoViewport[0] > 0 ? stereoViewport[1] : lastFitHeight;
  // The limit is never above 1:1. A pair that fits the view at 3 can still be reduced to 1; one
  // that fits at 0.1 has 0.1 as its limit.
  return std::min(geometry.FitMagnification(w, h), 1.0);
}

void ImageStereoPanel::StepMagnification(double factor) {
  if (!currentPair || !GeometrySetUp() || !(factor > 0)) return;
  const double current = geometry.Magnification();
  double target = current > 0 ? imagestereo::SnapMagnification(current, factor) : current;
  // The limit can end a step off the quarter-octave ladder: from 1 by factor 0.5 with a limit of
  // 0.7 the result is 0.7.
  target = std::max(target, MinMagnification());
  geometry.SetMagnification(target);
  heldMagnification = geometry.Magnification();
  operatorPlaced = parallaxKnown = true;
}

// MinMagnification is at most 1, so no limit is needed here. The hint lets the plan view take over
// the new scale through TakePlanScaleHint.
void ImageStereoPanel::ZoomOneToOne() {
  if (!currentPair || !GeometrySetUp()) return;
  geometry.SetMagnification(1);
  heldMagnification = geometry.Magnification();
  planScaleHint = geometry.metresPerPixel;
  operatorPlaced = parallaxKnown = true;
  LogInfo("[stereo-zoom] 1:1 by the operator, %.4f m per stereo pixel", geometry.metresPerPixel);
}

void ImageStereoPanel::SetMagnificationHeld(double magnification) {
  geometry.SetMagnification(magnification);
  // The value is read back from the geometry, so Update compares against what was really reached
  // and not against the request.
  heldMagnification = geometry.Magnification();
}

// Magnification times metres per pixel is taken as constant for the pair. At magnification 2 with
// 0.05 m per pixel, a scale x of 0.1 m gives 1.
double ImageStereoPanel::MagnificationFor(double x) const {
  if (!currentPair || !GeometrySetUp() || !(x > 0)) return 0;
  const double m = geometry.Magnification();
  if (!(m > 0)) return 0;
  return m * geometry.metresPerPixel / x;
}

void ImageStereoPanel::SetPlanViewport(int width, int height, bool linked) {
  viewportRatio = 1;
  if (!linked || width <= 0 || height <= 0 || stereoViewport[0] <= 0 || stereoViewport[1] <= 0) return;
  // The larger ratio decides: a 1600 x 900 stereo view beside an 800 x 600 plan gives max(2, 1.5)
  // = 2. A ratio outside 0.05 to 20 leaves the 1 set above.
  const double r = std::max(static_cast<double>(stereoViewport[0]) / width, static_cast<double>(stereoViewport[1]) / height);
  if (r > 0.05 && r < 20) viewportRatio = r;
}

void ImageStereoPanel::FollowPlanScale(double x) {
  // A sideways pair's model is not horizontal: it keeps its own zoom.
  if (!currentPair || !GeometrySetUp() || !(x > 0) || !currentPair->planNavigation) return;
  const double t = x / viewportRatio;
  const double current = geometry.Magnification();
  const double minimum = MinMagnification();
  // A plan scale within 0.5 % of the last one followed changes nothing, so a zoom made in the
  // stereo view survives repeated calls. The exception is a zoom that has fallen below the limit,
  // for instance after a resize.
  if (scaleTarget > 0 && std::abs(t / scaleTarget - 1) < 0.005 && heldMagnification > 0 &&
      current >= 0.99 * minimum) {
    return;
  }
  scaleTarget = t;
  // A pending hint is dropped, or the plan would be sent a scale older than the one it has just
  // given.
  planScaleHint = 0;
  double g = current * geometry.metresPerPixel / t;
  if (g > 0) {
    // Within 3 % the value moves to the nearest quarter octave: 1.2 becomes 1.189, while 1.1 is
    // 7.5 % from that rung and stays.
    const double rung = std::exp2(std::round(4 * std::log2(g)) / 4);
    if (std::abs(g / rung - 1) <= 0.03) g = rung;
  }
  fitLimited = minimum > g;
  const double target = std::max(minimum, g);
  if (std::abs(target / current - 1) > 0.01 || heldMagnification <= 0) {
    SetMagnificationHeld(target);
  } else {
    heldMagnification = current;
  }
}

// Records the plan's scale as already followed, so the next FollowPlanScale with it leaves the
// present zoom alone.
void ImageStereoPanel::KeepZoomWithPlanScale(double planMetresPerPixel) {
  if (!currentPair || !GeometrySetUp() || !(planMetresPerPixel > 0)) return;
  scaleTarget = planMetresPerPixel / viewportRatio;
  heldMagnification = geometry.Magnification();
  planScaleHint = 0;
}

// The hint is handed out once; 0 means there is none. Multiplying by viewportRatio undoes the
// division in FollowPlanScale.
double ImageStereoPanel::TakePlanScaleHint() {
  const double hint = planScaleHint * viewportRatio;
  planScaleHint = 0;
  return hint;
}

// --- Status ------------------------------------------------------------------------

std::string ImageStereoPanel::StatusText() const {
  if (!block) return {};
  std::string cursorText;
  if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) {
    pg::Vec3 p = *w;
    if (mapSystem && mapSystem->worldToMap) p = mapSystem->worldToMap(p);
    cursorText = std::string("   ") + TranslateFormat("lmtr.stereo.cursor", p.x, p.y, p.z, geometry.Magnification());
  }
  if (OnCloud() && currentPair) return std::string(Translate("lmtr.stereo.status_cloud")) + cursorText;
  if (currentPairIndex >= 0 && currentPair) {
    const StereoPairEntry& e = pairs[static_cast<size_t>(currentPairIndex)];
    // In a swapped pair the left eye sees the entry's second image, so the labels are exchanged to
    // match the eyes.
    const int leftImage = currentPair->swapped ? e.second : e.first;
    const int rightImage = currentPair->swapped ? e.first : e.second;
    const int source = eyeSource[0];
    const int coarsest = source >= 0 && source < static_cast<int>(cacheSources_.size())
                             ? cacheSources_[static_cast<size_t>(source)]->LevelCount() - 1
                             : 0;
    return std::string(TranslateFormat("lmtr.stereo.status", block->images[static_cast<size_t>(leftImage)].label.c_str(),
                                       block->images[static_cast<size_t>(rightImage)].label.c_str(), eyeLevel[0],
                                       coarsest, geometry.ImageParallax(), tilesPending)) +
           cursorText;
  }
  // A chosen entry without a current pair means the pair could not be set up, and the reason is
  // shown.
  if (currentPairIndex >= 0) return TranslateFormat("lmtr.stereo.pair_error", pairError.c_str());
  return {};
}

}  // namespace lumetra
