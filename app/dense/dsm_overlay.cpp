// The DSM of the shown layer as a plan overlay.
#include <GL/gl.h>
#include <imgui.h>

#include <cstdio>

#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"

namespace lumetra {

namespace fs = std::filesystem;

void DenseCloudController::DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left,
                                          double bottom, double right, double top, int pixelWidth, int pixelHeight) {
  if (!draw || pixelWidth < 1 || pixelHeight < 1 || shownFolder.empty()) return;
  const fs::path file = shownFolder / "dsm.tif";
  if (dsmWanted != file) {
    // Another layer: its model is read on a worker, the old one dropped.
    dsmWanted = file;
    dsm.reset();
    dsmKey.clear();
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    dsmLoad = std::async(std::launch::async, [file] {
      auto raster = std::make_shared<cloudview::DsmRaster>();
      std::string error;
      if (!raster->Read(file, &error)) {
        LogError("dense", "DSM %s: %s", file.string().c_str(), error.c_str());
        return std::shared_ptr<cloudview::DsmRaster>();
      }
      return raster;
    });
  }
  if (dsmLoad.valid() && dsmLoad.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    dsm = dsmLoad.get();
    dsmKey.clear();
    if (dsm) LogInfo("[dense] DSM shown: %s", dsm->path.string().c_str());
  }
  if (!dsm || dsm->cells.empty()) return;
  char key[1200];
  std::snprintf(key, sizeof key, "%s|%.4f|%.4f|%.4f|%.4f|%d|%d", dsm->path.string().c_str(), left, bottom, right, top,
                pixelWidth, pixelHeight);
  if (dsmTexture == 0 || dsmKey != key) {
    double low = 0, high = 1;
    if (!dsm->HeightRange(low, high)) low = 0, high = 1;
    std::vector<uint8_t> rgba;
    dsm->ShadedImage(left, bottom, right, top, pixelWidth, pixelHeight, low, high, rgba);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (dsmTexture == 0) glGenTextures(1, &dsmTexture);
    glBindTexture(GL_TEXTURE_2D, dsmTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixelWidth, pixelHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    dsmKey = key;
  }
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(dsmTexture)), ImVec2(x, y),
                 ImVec2(x + width, y + height), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace lumetra
