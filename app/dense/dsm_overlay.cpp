// The surface and ground models of the shown layer as plan overlays.
#include <GL/gl.h>
#include <imgui.h>

#include <cstdio>

#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"

namespace lumetra {

namespace fs = std::filesystem;

void DenseCloudController::DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left,
                                          double bottom, double right, double top, int pixelWidth, int pixelHeight) {
  DrawSurfaceOverlay(dsmOverlay, "dsm.tif", nullptr, draw, x, y, width, height, left, bottom, right, top, pixelWidth,
                     pixelHeight);
}

void DenseCloudController::DrawDtmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left,
                                          double bottom, double right, double top, int pixelWidth, int pixelHeight) {
  DrawSurfaceOverlay(dtmOverlay, "dtm.tif", "dtm_mask.tif", draw, x, y, width, height, left, bottom, right, top,
                     pixelWidth, pixelHeight);
}

void DenseCloudController::ReleaseGl() {
  meshRenderer.Release();
  meshPath.clear();
  liveShown = false;
  liveTimes.clear();
  if (cloud3dTexture != 0) {
    const GLuint name = cloud3dTexture;
    glDeleteTextures(1, &name);
    cloud3dTexture = 0;
  }
  cloud3dKey.clear();
  for (SurfaceOverlay* o : {&dsmOverlay, &dtmOverlay}) {
    if (o->texture != 0) {
      const GLuint name = o->texture;
      glDeleteTextures(1, &name);
      o->texture = 0;
    }
    o->key.clear();
  }
}

const cloudview::DsmRaster* DenseCloudController::SurfaceLayer(bool dtm) {
  if (shownFolder.empty()) return nullptr;
  SurfaceOverlay& o = dtm ? dtmOverlay : dsmOverlay;
  LoadSurface(o, dtm ? "dtm.tif" : "dsm.tif", dtm ? "dtm_mask.tif" : nullptr);
  return o.raster && !o.raster->cells.empty() ? o.raster.get() : nullptr;
}

void DenseCloudController::LoadSurface(SurfaceOverlay& o, const char* name, const char* maskName) {
  const fs::path file = shownFolder / name;
  if (o.wanted != file) {
    // Another layer: its model is read on a worker, the old one dropped.
    o.Drop();
    o.wanted = file;
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    const fs::path mask = maskName ? shownFolder / maskName : fs::path();
    o.load = std::async(std::launch::async, [file, mask] {
      auto raster = std::make_shared<cloudview::DsmRaster>();
      std::string error;
      if (!raster->Read(file, &error)) {
        if (mask.empty())
          LogError("dense", "%s: %s", file.string().c_str(), error.c_str());
        else
          LogError("dense", "cannot open the DTM %s: %s", file.string().c_str(), error.c_str());
        return std::shared_ptr<cloudview::DsmRaster>();
      }
      // The ground model's extrapolated cells (beyond the data) stay hidden;
      // without its mask the heights are shown as they are.
      if (!mask.empty() && !raster->ApplyMask(mask, 3, &error))
        LogError("dense", "DTM mask %s: %s", mask.string().c_str(), error.c_str());
      return raster;
    });
  }
  if (o.load.valid() && o.load.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    o.raster = o.load.get();
    o.key.clear();
    if (o.raster) LogInfo("[dense] %s shown: %s", name, o.raster->path.string().c_str());
  }
}

void DenseCloudController::DrawSurfaceOverlay(SurfaceOverlay& o, const char* name, const char* maskName,
                                              ImDrawList* draw, float x, float y, float width, float height,
                                              double left, double bottom, double right, double top, int pixelWidth,
                                              int pixelHeight) {
  if (!draw || pixelWidth < 1 || pixelHeight < 1 || shownFolder.empty()) return;
  LoadSurface(o, name, maskName);
  if (!o.raster || o.raster->cells.empty()) return;
  char key[1200];
  std::snprintf(key, sizeof key, "%s|%.4f|%.4f|%.4f|%.4f|%d|%d", o.raster->path.string().c_str(), left, bottom, right,
                top, pixelWidth, pixelHeight);
  if (o.texture == 0 || o.key != key) {
    // The DSM's range colours both models alike.
    double low = 0, high = 1;
    const cloudview::DsmRaster* ramp = dsmOverlay.raster ? dsmOverlay.raster.get() : o.raster.get();
    if (!ramp->HeightRange(low, high) && !o.raster->HeightRange(low, high)) low = 0, high = 1;
    std::vector<uint8_t> rgba;
    o.raster->ShadedImage(left, bottom, right, top, pixelWidth, pixelHeight, low, high, rgba);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (o.texture == 0) glGenTextures(1, &o.texture);
    glBindTexture(GL_TEXTURE_2D, o.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixelWidth, pixelHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    o.key = key;
  }
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(o.texture)), ImVec2(x, y),
                 ImVec2(x + width, y + height), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace lumetra
