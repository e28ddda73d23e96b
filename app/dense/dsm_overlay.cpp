// The surface and ground models of the shown layer as plan overlays.
#include <GL/gl.h>
#include <imgui.h>

#include <cstdio>

#include "app/dense/dsm_overlay.h"
#include "app/foundation/gl_texture.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/worker.h"

namespace lumetra {

namespace fs = std::filesystem;

void SurfaceOverlays::DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left,
                              double bottom, double right, double top, int pixelWidth, int pixelHeight) {
  DrawOverlay(dsm, "dsm.tif", nullptr, draw, x, y, width, height, left, bottom, right, top, pixelWidth, pixelHeight);
}

void SurfaceOverlays::DrawDtmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left,
                              double bottom, double right, double top, int pixelWidth, int pixelHeight) {
  // A finished read is taken over first, whether or not anything is drawn.
  if (!shownFolder.empty()) Load(dtm, "dtm.tif", "dtm_mask.tif");
  if (!draw) return;
  DrawOverlay(dtm, "dtm.tif", "dtm_mask.tif", draw, x, y, width, height, left, bottom, right, top, pixelWidth,
              pixelHeight);
}

void SurfaceOverlays::ReleaseGl() {
  for (Overlay* o : {&dsm, &dtm}) {
    if (o->texture != 0) {
      const GLuint name = o->texture;
      glDeleteTextures(1, &name);
      o->texture = 0;
    }
    o->key.clear();
  }
}

bool SurfaceOverlays::HeightRange(double& low, double& high) {
  // The layer's surface model is read for its range whether or not the plan
  // shows it: the colours by height follow the ground, not the octree's cube.
  const cloudview::DsmRaster* model = SurfaceLayer(false);
  if (model != heightRangeOf) {
    heightRangeOf = model;
    heightRangeKnown = model && model->HeightRange(heightLow, heightHigh);
  }
  if (!heightRangeKnown) return false;
  low = heightLow;
  high = heightHigh;
  return true;
}

const cloudview::DsmRaster* SurfaceOverlays::SurfaceLayer(bool ground) {
  if (shownFolder.empty()) return nullptr;
  Overlay& o = ground ? dtm : dsm;
  Load(o, ground ? "dtm.tif" : "dsm.tif", ground ? "dtm_mask.tif" : nullptr);
  return o.raster && !o.raster->cells.empty() ? o.raster.get() : nullptr;
}

void SurfaceOverlays::RunRead(Read& read, const fs::path& mask) {
  auto raster = std::make_shared<cloudview::DsmRaster>();
  if (!raster->Read(read.path, &read.error)) {
    if (mask.empty())
      LogError("dense", "cannot open the DSM of %s: %s", PathText(read.path.parent_path()).c_str(), read.error.c_str());
    else
      LogError("dense", "cannot open the DTM %s: %s", read.path.string().c_str(), read.error.c_str());
    raster.reset();
  } else if (std::string error; !mask.empty() && !raster->ApplyMask(mask, 3, &error)) {
    // The ground model's extrapolated cells (beyond the data) stay hidden;
    // without its mask the heights are shown as they are.
    LogError("dense", "DTM mask %s: %s", mask.string().c_str(), error.c_str());
  }
  read.raster = std::move(raster);
  read.done.exchange(true);
}

void SurfaceOverlays::Load(Overlay& o, const char* name, const char* maskName) {
  const fs::path file = shownFolder / name;
  if (o.wanted != file) {
    // Another layer: its model is read on a worker, the old one dropped.
    o.Drop();
    o.wanted = file;
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    const fs::path mask = maskName ? shownFolder / maskName : fs::path();
    auto read = std::make_shared<Read>();
    read->path = file;
    const lumetra::base::Status started =
        lumetra::base::Worker::StartDetached("surface model", [read, mask] { RunRead(*read, mask); });
    // The layer is shown without its model until another one is asked for.
    if (started) o.load = std::move(read);
    else LogThreadRefused("dense", "the reading of the surface model", started.message());
  }
  if (o.load && o.load->done.load()) {
    // A read of a file shown before (its layer left while it ran) is dropped.
    std::shared_ptr<cloudview::DsmRaster> read = std::move(o.load->raster);
    o.load.reset();
    o.raster = read && read->path == o.wanted ? std::move(read) : nullptr;
    o.key.clear();
    // A model without cells is dropped without a line.
    if (o.raster && !o.raster->cells.empty()) {
      ++modelsTaken;
      if (maskName) LogInfo("[dense] DTM shown: %s", o.raster->path.string().c_str());
      else LogInfo("[dense] %s shown: %s", name, o.raster->path.string().c_str());
    }
  }
}

void SurfaceOverlays::DrawOverlay(Overlay& o, const char* name, const char* maskName, ImDrawList* draw, float x,
                                  float y, float width, float height, double left, double bottom, double right,
                                  double top, int pixelWidth, int pixelHeight) {
  if (!draw || pixelWidth < 1 || pixelHeight < 1 || shownFolder.empty()) return;
  Load(o, name, maskName);
  if (!o.raster || o.raster->cells.empty()) return;
  char key[1200];
  std::snprintf(key, sizeof key, "%s|%.4f|%.4f|%.4f|%.4f|%d|%d", o.raster->path.string().c_str(), left, bottom, right,
                top, pixelWidth, pixelHeight);
  // The layer's height range (its surface model's) colours both models alike,
  // the surface model being taken over for it whether or not it is shown. A
  // picture made before that range was known is made again once it is.
  double low = 0, high = 1;
  std::optional<std::pair<double, double>> layerRange;
  if (HeightRange(low, high)) layerRange.emplace(low, high);
  if (o.texture == 0 || o.key != key || o.layerRange != layerRange) {
    if (!layerRange && !o.raster->HeightRange(low, high)) low = 0, high = 1;
    std::vector<uint8_t> rgba;
    o.raster->ShadedImage(left, bottom, right, top, pixelWidth, pixelHeight, low, high, rgba);
    o.texture = UploadRgbaTextureInto(o.texture, rgba.data(), pixelWidth, pixelHeight, false);
    o.key = key;
    o.layerRange = layerRange;
  }
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(o.texture)), ImVec2(x, y),
                 ImVec2(x + width, y + height), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace lumetra
