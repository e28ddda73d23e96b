/*
 * Keeps the engine's eye projection in step with the stereo pair and bakes the drawing into one
 * texture per eye. EnableProjection registers the pair's projection for the open drawing, and
 * BakeEyes leaves both textures at 0 until that has happened. BakeEyes then hands the engine a
 * cull box and calls BakeEye for each eye. The registration, the geometry serial and the engine's
 * cull function live together in projection_, so resetting it drops them all at once.
 */
#include "app/shell/cad_eye_drawing.h"


#include <algorithm>
#include <optional>

#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

CadEyeDrawing::CadEyeDrawing(Host host) : host_(std::move(host)) {}
// Defined here because the header only forward-declares CadEyeBaker, and the unique_ptr needs the
// full type to destroy it.
CadEyeDrawing::~CadEyeDrawing() = default;

void CadEyeDrawing::Release(GLFWwindow* window) {
  if (baker_) baker_->Release(window);
}

// Four zeros stand for no box. The cull function is known only after BakeEyes has looked it up, so
// before that this does nothing.
void CadEyeDrawing::CullNothing(CadDwg drawing) {
  if (!projection_.cull) return;
  using CullFn = void (*)(void*, double, double, double, double);
  reinterpret_cast<CullFn>(projection_.cull)(drawing, 0, 0, 0, 0);
}

void CadEyeDrawing::EnableProjection(bool on) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  StereoLink* stereo = host_.stereo();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  EyeProjectFn project = nullptr;
  EyeUnprojectFn unproject = nullptr;
  void* user = nullptr;
  // The stereo link is asked last, only when the engine has every call the eyes need.
  const bool possible = on && api && api->CadSetHostEyeProjection && api->CadSetHostEyeView && api->CadWinDrawEye &&
                        stereo->HasPair() && stereo->EngineProjection(project, unproject, user);
  if (possible) {
    if (!projection_.registered || projection_.drawing != drawing) {
      api->CadSetHostEyeProjection(drawing, project, unproject, user);
      projection_.registered = true;
      projection_.drawing = drawing;
      // One off the current serial on purpose, so that the comparison below differs and the
      // drawing is regenerated at once: with geometry serial 7 this stores 8, and the regeneration
      // then stores 7.
      projection_.serial = stereo->GeometrySerial() + 1;
      LogInfo("[cad-eye] host projection on");
    }
    const int serial = stereo->GeometrySerial();
    // While the mouse is forwarded the old serial stays stored, so the regeneration is put off to
    // a later call and not lost.
    if (serial != projection_.serial && !host_.mouseForwarded()) {
      if (api->CadRegen) api->CadRegen(drawing);
      projection_.serial = serial;
    }
    return;
  }
  // The engine is told only when the registered drawing is still the open one; a handle from a
  // drawing since closed or replaced is not passed on.
  if (projection_.registered && api && projection_.drawing == drawing && drawing) {
    if (api->CadSetHostEyeProjection) api->CadSetHostEyeProjection(drawing, nullptr, nullptr, nullptr);
    if (api->CadRegen) api->CadRegen(drawing);
    LogInfo("[cad-eye] host projection off");
  }
  projection_ = {};
}

uint32_t CadEyeDrawing::BakeEye(const DrafcoreApi& api, CadDwg drawing, int eye, int w, int h,
                                const imagestereo::EyeWindow& eyeWindow) {
  // Made on the first bake, which is why Release has to allow for there being none.
  if (!baker_) baker_ = std::make_unique<CadEyeBaker>();
  CadEyeBakeRequest request;
  request.eye = eye;
  request.width = w;
  request.height = h;
  request.centreX = eyeWindow.imageX;
  request.centreY = eyeWindow.imageY;
  request.scale = eyeWindow.scale;
  return baker_->BakeEye(host_.window(), api, drawing, request);
}

void CadEyeDrawing::BakeEyes(int w, int h, bool fixedMark, uint32_t textures[2]) {
  textures[0] = textures[1] = 0;
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  StereoLink* stereo = host_.stereo();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!projection_.registered || !api || !g || !g->ready) return;
  CadDwg drawing = view->Drawing();
  EyeProjectFn project = nullptr;
  EyeUnprojectFn unproject = nullptr;
  void* user = nullptr;
  stereo->EngineProjection(project, unproject, user);

  // The cull box: the eye windows' ground, grown by a quarter, between a
  // quarter of the depth below and above the mark.
  using CullFn = void (*)(void*, double, double, double, double);
  // Looked up once per registration; the flag keeps an engine without the function from being
  // asked on every frame.
  if (!projection_.cullLooked) {
    projection_.cullLooked = true;
    projection_.cull = reinterpret_cast<void*>(api->CadSetHostEyeCull);
  }
  if (projection_.cull) {
    const double mark = g->MarkHeight();
    const std::optional<double> centres = stereo->PairCentreHeight();
    // With centres at 1800 and the mark at 200 the depth is 1600, and the corners are projected at
    // heights -200 and 600. Without known centres 1000 is used.
    const double depth = centres ? *centres - mark : 1000.0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // With culling off, or the mark at or above the centres, the box stays all zero and the whole
    // drawing is drawn.
    if (cull_ && depth > 0 && unproject) {
      x0 = y0 = 1e300;
      x1 = y1 = -1e300;
      bool failed = false;
      static constexpr int kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int eye = 0; eye < 2 && !failed; ++eye) {
        const imagestereo::EyeWindow ew = g->EyeWindowForViewport(eye, w, h, fixedMark);
        for (double z : {mark - depth / 4, mark + depth / 4}) {
          for (const auto& c : kCorners) {
            double X = 0, Y = 0, Z = 0;
            // 0.625 is half the viewport times 1.25: at a width of 800 the corner lies 500 pixels
            // from the centre instead of 400, then scaled to image units.
            const double ix = ew.imageX + c[0] * w * 0.625 * ew.scale;
            const double iy = ew.imageY + c[1] * h * 0.625 * ew.scale;
            // One corner that cannot be projected drops the whole box, as a box from the remaining
            // corners could cut away visible ground.
            if (!unproject(user, eye, ix, iy, z, &X, &Y, &Z)) {
              failed = true;
              break;
            }
            x0 = std::min(x0, X), y0 = std::min(y0, Y), x1 = std::max(x1, X), y1 = std::max(y1, Y);
          }
          if (failed) break;
        }
      }
      if (failed) x0 = y0 = x1 = y1 = 0;
    }
    // Set before either eye is baked: one box covers the corners of both.
    reinterpret_cast<CullFn>(projection_.cull)(drawing, x0, y0, x1, y1);
  }

  for (int eye = 0; eye < 2; ++eye) {
    textures[eye] = BakeEye(*api, drawing, eye, w, h, g->EyeWindowForViewport(eye, w, h, fixedMark));
    bakeMs_ += baker_->lastBakeMs;
    bakeTotalMs_ += baker_->lastBakeMs;
  }
  ++bakeCount_;
  // The counter goes up after this test, so 299 is reached on the 300th bake, whose time is
  // already in the sum.
  if (bakeFrames_ == 299) {
    LogInfo("[cad-eye] bake %dx%d, both eyes: %.2f ms per frame (300 frames)", w, h, bakeMs_ / 300.0);
    bakeMs_ = 0;
    bakeFrames_ = 0;
  } else {
    ++bakeFrames_;
  }
}

}  // namespace lumetra
