// The eye pictures as the operator sees the stereo: the engine's projection
// switched on first, the dense cloud drawn into both eyes while the stereo
// navigates on it and its relief does not stand for it, and the drawing baked
// into each eye.
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/overlay_renderer.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

bool AppShell::CloudDrawnInEyePictures(int width, int height) const {
  if (!imageStereo->OnCloud() || denseCloudUnderStereo.cloud || !dense || !dense->HasCloud() || !window) return false;
  int framebufferWidth = 0, framebufferHeight = 0;
  glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
  return width > 0 && height > 0 && framebufferWidth >= width && framebufferHeight >= height;
}

bool AppShell::SelectCloudForEyePictures(int width, int height) {
  const imagestereo::StereoViewGeometry& g = imageStereo->geometry;
  if (!CloudDrawnInEyePictures(width, height) || !imageStereo->GeometrySetUp()) return false;
  AppSettings shown = settings;
  shown.denseShowStereo = true;
  dense->SelectNodesForStereoView(*g.pair, g.EyeWindowForViewport(0, width, height, true), width, height,
                                  g.MarkHeight(), shown);
  return true;
}

bool AppShell::SaveEyePictures(const std::string& name, int width, int height, double* markInvariant) {
  EyePictureHooks hooks;
  hooks.enableEngineProjection = [this] { cadEyes.EnableProjection(true); };
  bool cloudSelected = false;
  hooks.drawCloud = [this, width, height, &cloudSelected](int eye, unsigned eyeTexture,
                                                          const imagestereo::EyeWindow& eyeWindow,
                                                          RgbaPicture& picture) {
    // Both eyes share one choice of nodes, made for the left eye's window.
    if (eye == 0) cloudSelected = SelectCloudForEyePictures(width, height);
    if (!cloudSelected || !imageStereo->GeometrySetUp()) return false;
    int framebufferWidth = 0, framebufferHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    AppSettings shown = settings;
    shown.denseShowStereo = true;
    DrawRenderTarget(eyeTexture, PixelRect{0, 0, width, height}, framebufferWidth, framebufferHeight, false, false);
    dense->DrawCloudInEye(*imageStereo->geometry.pair, eye, eyeWindow, width, height, 0, 0, width, height,
                          framebufferHeight, shown);
    picture.assign(static_cast<size_t>(width) * height * 4, 0);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, framebufferHeight - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    return true;
  };
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view && view->IsOpen() ? view->Api() : nullptr;
  if (api && view->Drawing()) {
    hooks.bakeDrawing = [this, api, view, width, height](int eye, const imagestereo::EyeWindow& eyeWindow,
                                                         RgbaPicture& layer) {
      if (!cadEyes.Registered()) return false;
      // The whole drawing: the cull box of the last frame was made for that
      // frame's view, not for this picture's.
      cadEyes.CullNothing(view->Drawing());
      const uint32_t texture = cadEyes.BakeEye(*api, view->Drawing(), eye, width, height, eyeWindow);
      if (texture == 0) return false;
      layer = ReadTextureRgba(texture, width, height);
      return true;
    };
  }
  return lumetra::SaveEyePictures(*imageStereo, name, width, height, markInvariant, hooks);
}

bool AppShell::WriteMapSystemEyePictures(const std::filesystem::path& shots) {
  const std::shared_ptr<const MapConversion> conversion = imageStereo->mapSystem;
  imageStereo->SetMapSystem(nullptr);
  const bool off = SaveEyePictures((shots / "mapsys_off").string(), 1200, 800);
  imageStereo->SetMapSystem(conversion);
  const bool on = SaveEyePictures((shots / "mapsys_on").string(), 1200, 800);
  return off && on;
}

}  // namespace lumetra
