#pragma once
// The drawing in the stereo eyes: the engine draws the eyes through the stereo
// pair's projection while the stereo is on (registered with the engine and
// taken back when it goes off or the drawing changes), each eye is baked into
// a texture of the eye's size, with a cull box around the eye windows' ground,
// and the baking's time is logged every 300 frames.
#include <cstdint>
#include <functional>
#include <memory>

#include "drafcore.h"

struct DrafcoreApi;
struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

namespace imagestereo {
struct EyeWindow;
}
class CadEyeBaker;
class StereoLink;

class CadEyeDrawing {
 public:
  struct Host {
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null without an open drawing
    std::function<StereoLink*()> stereo;                        // never null
    // A mouse button held over the plan goes to the engine (no regeneration meanwhile).
    std::function<bool()> mouseForwarded;
    std::function<GLFWwindow*()> window;  // the context the textures belong to
  };
  explicit CadEyeDrawing(Host host);
  ~CadEyeDrawing();
  CadEyeDrawing(const CadEyeDrawing&) = delete;
  CadEyeDrawing& operator=(const CadEyeDrawing&) = delete;

  // The engine draws the eyes through the stereo pair's projection while on;
  // the drawing is made again when the stereo's geometry changed.
  void EnableProjection(bool on);
  bool Registered() const { return projection_.registered; }
  // Forgets the registration without telling the engine (another projection
  // was handed to it); the next frame registers the pair's again.
  void ForgetProjection() { projection_ = {}; }
  // Both eyes of a w x h viewport; 0 for an eye not baked.
  void BakeEyes(int w, int h, bool fixedMark, uint32_t textures[2]);
  // One eye for a w x h viewport shown with that eye window; 0 when nothing was baked.
  uint32_t BakeEye(const DrafcoreApi& api, CadDwg drawing, int eye, int w, int h,
                   const imagestereo::EyeWindow& eyeWindow);
  // The whole drawing in the next baking: the last frame's cull box was made
  // for that frame's view.
  void CullNothing(CadDwg drawing);
  // The cull box is made around the eye windows (else the whole drawing is drawn).
  bool Cull() const { return cull_; }
  void SetCull(bool on) { cull_ = on; }
  // Both eyes drawn since the start (never reset) and their engine time.
  long long BakeCount() const { return bakeCount_; }
  double BakeTotalMs() const { return bakeTotalMs_; }
  // The textures go while the context is still current.
  void Release(GLFWwindow* window);

 private:
  struct Projection {
    bool registered = false;
    CadDwg drawing = nullptr;
    int serial = 0;
    bool cullLooked = false;
    void* cull = nullptr;
  };
  Host host_;
  Projection projection_;
  bool cull_ = true;
  std::unique_ptr<CadEyeBaker> baker_;
  int bakeFrames_ = 0;
  double bakeMs_ = 0;
  long long bakeCount_ = 0;
  double bakeTotalMs_ = 0;
};

}  // namespace lumetra
