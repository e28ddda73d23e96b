/*
 * Fills in the hooks that SaveEyePictures uses to add the dense cloud and the CAD drawing to each
 * eye's picture. The cloud is drawn over the eye's image in the window's back buffer and read back
 * from there, while the drawing is baked into a texture of its own and read from that. The work
 * needs the window's OpenGL context current.
 */
#include "app/shell/eye_picture_writer.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/shell/cad_eye_drawing.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

EyePictureWriter::EyePictureWriter(Host host) : host_(std::move(host)) {}

// The framebuffer must be at least the picture's size because the cloud is drawn there and read
// back: a 1200 x 800 picture fails in a 1024 x 768 window.
bool EyePictureWriter::CloudDrawn(int width, int height) const {
  DenseCloudController* dense = host_.dense();
  GLFWwindow* window = host_.window();
  if (!host_.stereo().OnCloud() || host_.cloudUnderStereo() || !dense || !dense->HasCloud() || !window) return false;
  int framebufferWidth = 0, framebufferHeight = 0;
  glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
  return width > 0 && height > 0 && framebufferWidth >= width && framebufferHeight >= height;
}

bool EyePictureWriter::SelectCloud(int width, int height) {
  ImageStereoPanel& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry& g = stereo.geometry;
  if (!CloudDrawn(width, height) || !stereo.GeometrySetUp()) return false;
  // A copy, so that forcing the cloud on for the picture leaves the operator's setting as it was.
  AppSettings shown = *host_.settings;
  shown.denseShowStereo = true;
  host_.dense()->SelectNodesForStereoView(*g.pair, g.EyeWindowForViewport(0, width, height, true), width, height,
                                          g.MarkHeight(), shown);
  return true;
}

bool EyePictureWriter::Save(const std::string& name, int width, int height, double* markInvariant) {
  ImageStereoPanel& stereo = host_.stereo();
  CadEyeDrawing& cadEyes = host_.cadEyes();
  EyePictureHooks hooks;
  hooks.enableEngineProjection = [&cadEyes] { cadEyes.EnableProjection(true); };
  bool cloudSelected = false;
  // cloudSelected is captured by reference and must outlive both calls; eye 0 has to come first,
  // since the other eye reuses its result.
  hooks.drawCloud = [this, &stereo, width, height, &cloudSelected](int eye, unsigned eyeTexture,
                                                                   const imagestereo::EyeWindow& eyeWindow,
                                                                   RgbaPicture& picture) {
    // Both eyes share one choice of nodes, made for the left eye's window.
    if (eye == 0) cloudSelected = SelectCloud(width, height);
    if (!cloudSelected || !stereo.GeometrySetUp()) return false;
    int framebufferWidth = 0, framebufferHeight = 0;
    glfwGetFramebufferSize(host_.window(), &framebufferWidth, &framebufferHeight);
    AppSettings shown = *host_.settings;
    shown.denseShowStereo = true;
    // The eye's image goes down first, so the cloud's points land on top of it.
    DrawRenderTarget(eyeTexture, PixelRect{0, 0, width, height}, framebufferWidth, framebufferHeight, false, false);
    host_.dense()->DrawCloudInEye(*stereo.geometry.pair, eye, eyeWindow, width, height, 0, 0, width, height,
                                  framebufferHeight, shown);
    picture.assign(static_cast<size_t>(width) * height * 4, 0);
    glFinish();
    glReadBuffer(GL_BACK);
    // The picture has exactly width * height * 4 bytes; a larger alignment left set elsewhere
    // could pad the rows and write past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so the top left corner of the window is read: with
    // height 800 in a framebuffer 1080 high, y starts at 280.
    glReadPixels(0, framebufferHeight - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    return true;
  };
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  // Without an open view, its engine interface and a drawing, bakeDrawing stays unset.
  const DrafcoreApi* api = view && view->IsOpen() ? view->Api() : nullptr;
  if (api && view->Drawing()) {
    hooks.bakeDrawing = [&cadEyes, api, view, width, height](int eye, const imagestereo::EyeWindow& eyeWindow,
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
  return SaveEyePictures(stereo, name, width, height, markInvariant, hooks);
}

bool EyePictureWriter::WriteMapSystemPictures(const std::filesystem::path& shots) {
  ImageStereoPanel& stereo = host_.stereo();
  // This shared pointer keeps the conversion alive while the panel holds none.
  const std::shared_ptr<const MapConversion> conversion = stereo.mapSystem;
  stereo.SetMapSystem(nullptr);
  const bool off = Save((shots / "mapsys_off").string(), 1200, 800);
  // Put back before the second save whether or not the first succeeded, so the panel ends with the
  // map system it had.
  stereo.SetMapSystem(conversion);
  const bool on = Save((shots / "mapsys_on").string(), 1200, 800);
  return off && on;
}

}  // namespace lumetra
