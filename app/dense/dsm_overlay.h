#pragma once
// The shown layer's surface and ground models as plan overlays. Each model is read on a worker the
// first time it is asked for and kept as one texture of the visible plan
// rectangle, made again only when the rectangle, the size or the model changes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/dense/dsm_raster.h"

struct ImDrawList;

namespace lumetra {

class SurfaceOverlays {
 public:
  // The folder of the shown layer, whose dsm.tif and dtm.tif are shown.
  explicit SurfaceOverlays(const std::filesystem::path& shownFolder) : shownFolder(shownFolder) {}
  SurfaceOverlays(const SurfaceOverlays&) = delete;
  SurfaceOverlays& operator=(const SurfaceOverlays&) = delete;

  // The surface model over the plan's screen rectangle showing the world rectangle given.
  void DrawDsmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
               double right, double top, int pixelWidth, int pixelHeight);
  // The same for the ground model (dtm.tif, without its extrapolated cells),
  // in the DSM's colours when the DSM is known. A finished read is taken over
  // first, also without a draw list (the plan's ground layer hidden) or a
  // picture size, so the model shows at once when the layer is switched on.
  void DrawDtmOverlay(ImDrawList* draw, float x, float y, float width, float height, double left, double bottom,
               double right, double top, int pixelWidth, int pixelHeight);
  const cloudview::DsmRaster* ShownDsm() const { return dsm.raster.get(); }
  const cloudview::DsmRaster* ShownDtm() const { return dtm.raster.get(); }
  // The shown layer's model (false: dsm.tif, true: dtm.tif without its
  // extrapolated cells), read in the background on first demand; null until read.
  const cloudview::DsmRaster* SurfaceLayer(bool dtm);
  // The model is being read or has been read (false: dsm.tif, true: dtm.tif).
  bool Requested(bool ground) const {
    const Overlay& o = ground ? dtm : dsm;
    return o.load != nullptr || o.raster != nullptr;
  }
  // The height range of the shown layer's surface model, when it is known.
  bool HeightRange(double& low, double& high);
  // The models dropped (another layer is shown, another project opened), with
  // their reads under way: those end alone and are never waited for. The
  // textures stay until ReleaseGl.
  void Drop() {
    dsm.Drop();
    dtm.Drop();
  }
  // How many models with cells were taken over from their reads so far.
  uint64_t ModelsTaken() const { return modelsTaken; }
  // The ground model was written again: it is read anew.
  void DropTerrain() { dtm.Drop(); }
  // Deletes the textures; with the program's GL context current.
  void ReleaseGl();

  // The read of one model: shared by the overlay and one detached worker,
  // whose last write is `done`.
  struct Read {
    std::filesystem::path path;
    // Empty when the model could not be read; a ground model without the cells
    // its mask marks as extrapolated, when the mask could be read.
    std::shared_ptr<cloudview::DsmRaster> raster;
    std::string error;  // why the model could not be read
    std::atomic<bool> done{false};
  };
  // The worker of a read: the model at `read.path`, the ground model's mask
  // applied when `mask` names one; failures logged under "dense".
  static void RunRead(Read& read, const std::filesystem::path& mask);

 private:
  // One surface model shown on the plan: read on a worker, kept as a texture.
  struct Overlay {
    std::shared_ptr<cloudview::DsmRaster> raster;
    std::shared_ptr<Read> load;  // the read under way; none once taken or dropped
    std::filesystem::path wanted;
    unsigned texture = 0;
    std::string key;
    // The layer's height range the texture was coloured with, none when it
    // was not known then.
    std::optional<std::pair<double, double>> layerRange;
    void Drop() {
      raster.reset();
      load.reset();
      wanted.clear();
      key.clear();
    }
  };
  void Load(Overlay& overlay, const char* file, const char* mask);
  void DrawOverlay(Overlay& overlay, const char* file, const char* mask, ImDrawList* draw, float x, float y,
                   float width, float height, double left, double bottom, double right, double top, int pixelWidth,
                   int pixelHeight);

  const std::filesystem::path& shownFolder;
  Overlay dsm, dtm;
  uint64_t modelsTaken = 0;
  // The height range of the surface model it was taken from.
  const cloudview::DsmRaster* heightRangeOf = nullptr;
  bool heightRangeKnown = false;
  double heightLow = 0, heightHigh = 1;
};

}  // namespace lumetra
