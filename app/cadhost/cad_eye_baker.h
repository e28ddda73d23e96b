#pragma once
// The drawing drawn once per eye for the stereo overlay: the engine draws the
// eye through the host's eye projection into an off-screen OpenGL target of the
// stereo viewport's size, the picture is read back, its background (the key
// colour 0x112233) made transparent, and handed to the main window's context as
// an RGBA texture (rows bottom-up; alpha 0 where the engine drew nothing).
//
// The baker owns a hidden window with its own OpenGL context (compatibility
// profile: the engine draws in immediate mode). User-interface thread only;
// every bake switches to that context and back to the main window's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;
struct GLFWwindow;

namespace lumetra {

// One eye's picture: eye 0 left or 1 right; the size of the stereo viewport;
// the eye window with which the stereo view shows that eye's image (image
// centre in the eye image's pixels and image pixels per screen pixel).
struct CadEyeBakeRequest {
  int eye = 0;
  int width = 0;
  int height = 0;
  double centreX = 0;
  double centreY = 0;
  double scale = 1;
};

class CadEyeBaker {
 public:
  CadEyeBaker() = default;
  CadEyeBaker(const CadEyeBaker&) = delete;
  CadEyeBaker& operator=(const CadEyeBaker&) = delete;
  // Frees the context and the hidden window when Release did not run.
  ~CadEyeBaker();

  // The eye's texture name in the main window's context, 0 when nothing was
  // baked (bad request, engine entries missing, or the off-screen target could
  // not be made: logged once per baker). On return the main window's context
  // is current again with its 2D texture binding unchanged.
  uint32_t BakeEye(GLFWwindow* mainWindow, const DrafcoreApi& api, CadDwg drawing, const CadEyeBakeRequest& request);

  // Frees the framebuffer, the two textures (in the main window's context), the
  // context and the hidden window.
  void Release(GLFWwindow* mainWindow);

  uint32_t Texture(int eye) const { return (eye == 0 || eye == 1) ? textures_[eye] : 0; }

  // Timing, in milliseconds.
  double lastBakeMs = 0;
  double lastDrawMs = 0;
  uint32_t bakeCount = 0;
  double drawTotalMs = 0;

 private:
  bool EnsureTarget(const DrafcoreApi& api, int width, int height);

  GLFWwindow* window_ = nullptr;
  int windowWidth_ = 0;
  int windowHeight_ = 0;
  CadGlc engineGl_ = nullptr;  // the engine's GL context drawing into what the baker binds
  uint32_t framebuffer_ = 0;
  uint32_t renderbuffer_ = 0;
  int renderbufferWidth_ = 0;
  int renderbufferHeight_ = 0;
  uint32_t textures_[2] = {0, 0};
  int textureWidth_[2] = {0, 0};
  int textureHeight_[2] = {0, 0};
  std::vector<uint8_t> pixels_;
  bool setupFailureLogged_ = false;
  void (*destroyEngineGl_)(CadGlc) = nullptr;
};

// The milliseconds all bakes spent since the previous call; resets the sum.
double TakeCadEyeBakeMilliseconds();

// Alpha 0 for every RGBA pixel of exactly the key colour (51, 34, 17), else 255;
// colours stay as they are.
void KeyOutEyeBackground(uint8_t* rgba, size_t pixelCount);

}  // namespace lumetra
