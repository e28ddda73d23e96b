// The accuracy controller's plan overlays: the selected reference's heights
// and the selected comparison's difference, each a texture of the visible
// plan extent.
#include <GL/gl.h>
#include <gdal_priv.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include "base/json.h"

#include "app/foundation/gl_texture.h"
#include "app/terrain/accuracy_controller.h"

namespace lumetra {

namespace fs = std::filesystem;

// 1 GiB of heights: a larger raster is not shown rather than exhausting memory.
constexpr int64_t kMaxOverlayCells = int64_t{1} << 28;

// The size and geotransform are checked before any cell is read, and each early return after the
// open closes the dataset itself. The grid's path is filled in only on success.
bool LoadOverlayRaster(const fs::path& path, OverlayGrid& grid) {
  GDALAllRegister();
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.string().c_str(), GA_ReadOnly));
  if (!ds) return false;
  double t[6];
  const int W = ds->GetRasterXSize(), H = ds->GetRasterYSize();
  // The cell count is multiplied in 64 bits because two int sizes can overflow an int, for example
  // 70000 x 70000.
  if (ds->GetRasterCount() < 1 || ds->GetGeoTransform(t) != CE_None || W <= 0 || H <= 0 ||
      static_cast<int64_t>(W) * H > kMaxOverlayCells) {
    GDALClose(ds);
    return false;
  }
  grid.cols = W;
  grid.rows = H;
  std::copy(t, t + 6, grid.transform.begin());
  grid.values.assign(static_cast<size_t>(W) * H, -32767.0f);
  GDALRasterBand* band = ds->GetRasterBand(1);
  // GDAL converts whatever type the band stores to 32-bit floats here, and the two zero spacings
  // mean tightly packed rows, which the row-major indexing relies on.
  if (band->RasterIO(GF_Read, 0, 0, W, H, grid.values.data(), W, H, GDT_Float32, 0, 0) != CE_None) {
    std::fill(grid.values.begin(), grid.values.end(), -32767.0f);
    GDALClose(ds);
    return false;
  }
  int hasNoData = 0;
  const double noData = band->GetNoDataValue(&hasNoData);
  // The no-data match has a tolerance because the cells are floats while the declared value is a
  // double. A NaN no-data value never matches, but the finite test catches it.
  for (float& v : grid.values)
    if (!std::isfinite(v) || (hasNoData && std::fabs(v - noData) <= 0.001) || v < -10000) v = -32767.0f;
  grid.path = path;
  GDALClose(ds);
  return true;
}

std::vector<uint8_t> OverlayPixels(const OverlayGrid& g, int kind, double lo, double hi, double minX, double minY,
                                   double maxX, double maxY, int32_t W, int32_t H) {
  // Zero bytes mean alpha 0, so a texel skipped below stays transparent.
  std::vector<uint8_t> px(static_cast<size_t>(std::max(W, 0)) * std::max(H, 0) * 4, 0);
  if (g.cols <= 0 || g.rows <= 0 || W <= 0 || H <= 0 ||
      g.values.size() != static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows))
    return px;
  // Only the origin and cell size are used, so the lookup fits grids whose rows and columns run
  // along the axes. In a north-up raster dy is negative, which makes row numbers grow southwards.
  const double x0 = g.transform[0], dx = g.transform[1], y0 = g.transform[3], dy = g.transform[5];
  const double span = std::max(hi - lo, 1e-9);
  for (int32_t i = 0; i < H; ++i) {
    // Texels are sampled at their centres. With H = 4 and an extent from 0 to 100, row 0 samples y
    // = 87.5; for y0 = 100 and dy = -10 that gives 1.25, so grid row 1.
    const double y = maxY - (i + 0.5) / H * (maxY - minY);
    const double rf = std::floor((y - y0) / dy);
    // The range is tested while the value is still a double, since casting a negative or huge one
    // to size_t is undefined. The negated form also rejects NaN.
    if (!(rf >= 0 && rf < g.rows)) continue;
    const size_t r = static_cast<size_t>(rf);
    for (int32_t j = 0; j < W; ++j) {
      const double x = minX + (j + 0.5) / W * (maxX - minX);
      const double cf = std::floor((x - x0) / dx);
      if (!(cf >= 0 && cf < g.cols)) continue;
      const float v = g.values[r * g.cols + static_cast<size_t>(cf)];
      if (v <= -32766) continue;
      double t = std::clamp((v - lo) / span, 0.0, 1.0);
      // A ramp of no width: the centre itself stays white.
      if (kind == 1 && hi - lo < 1e-9 && v == 0.5 * (lo + hi)) t = 0.5;
      uint8_t* p = &px[4 * (static_cast<size_t>(i) * W + j)];
      if (kind == 0) {
        p[0] = static_cast<uint8_t>(200 * t + 30);
        p[1] = static_cast<uint8_t>(190 * t + 60);
        p[2] = static_cast<uint8_t>(170 * t + 70);
      } else {
        const double e = 2 * t - 1;
        // At the centre e is 0 and f is 255, giving white; at either end f falls to 40. For e =
        // 0.5, f is 147 and the texel is (255, 147, 147), a light red.
        const uint8_t f = static_cast<uint8_t>((1 - std::fabs(e)) * 215 + 40);
        p[0] = e > 0 ? 255 : f;
        p[1] = f;
        p[2] = e < 0 ? 255 : f;
      }
      p[3] = 230;
    }
  }
  return px;
}

void AccuracyController::SelectReference(int index) {
  selectedReference = index;
  // Recorded before loading, so a raster that fails to load is not read again on every frame by
  // SyncOverlays.
  loadedReference = index;
  referenceOverlay = OverlayGrid{};
  referenceKey.clear();
  if (index < 0 || index >= static_cast<int>(references.size())) return;
  if (!LoadOverlayRaster(references[index].rasterPath, referenceOverlay)) return;
  std::vector<float> valid;
  for (float v : referenceOverlay.values)
    if (v > -32766) valid.push_back(v);
  if (valid.size() <= 10) return;
  std::sort(valid.begin(), valid.end());
  // Cuts about 2% off each end so that a few outliers don't flatten the colours: 1000 values give
  // k = 20 and the ends valid[20] and valid[979]. Below 50 values k is 0 and the full range is
  // used.
  const size_t n = valid.size(), k = n / 50;
  // The upper end is kept at least about 0.5 above the lower, so a nearly flat surface isn't
  // stretched over the whole ramp.
  referenceLow = valid[k];
  referenceHigh = std::max(static_cast<double>(static_cast<float>(referenceLow + 0.5)),
                           static_cast<double>(valid[n - k - 1]));
}

void AccuracyController::SelectRun(const fs::path& folder) {
  loadedRunFolder = folder;
  differenceOverlay = OverlayGrid{};
  // An empty key never equals the one DrawOverlay builds, so the texture is rebuilt even if the
  // path and extent are unchanged.
  differenceKey.clear();
  if (!LoadOverlayRaster(folder / "difference.tif", differenceOverlay)) return;
  std::ifstream in(folder / "report.json", std::ios::binary);
  // With exceptions turned off, malformed JSON yields a discarded value, which the object test
  // below turns away.
  const nlohmann::json r = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  if (!r.is_object() || !r.contains("all")) return;
  const auto number = [](const nlohmann::json& o, const char* key, double fallback) {
    const auto it = o.is_object() ? o.find(key) : o.end();
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
  };
  // White marks the median difference rather than zero: a median of 0.2 with a scale of 1 gives a
  // ramp from -0.8 to 1.2.
  differenceCentre = number(r["all"], "median", 0.0);
  differenceScale = number(r, "differenceScale", 1.0);
}

// The overlays follow the selections wherever they were changed (lists
// reloaded, an import or a comparison finished, a click in the window).
void AccuracyController::SyncOverlays() {
  if (selectedReference != loadedReference) SelectReference(selectedReference);
  const fs::path run =
      selectedRun >= 0 && selectedRun < static_cast<int>(runs.size()) ? runs[selectedRun].folder : fs::path();
  // The folder is compared as well as the index, because a reloaded list can hold another
  // comparison at the same position.
  if (selectedRun != loadedRun || run != loadedRunFolder) {
    loadedRun = selectedRun;
    if (run.empty()) {
      loadedRunFolder.clear();
      differenceOverlay = OverlayGrid{};
      differenceKey.clear();
    } else {
      SelectRun(run);
    }
  }
}

void AccuracyController::DrawOverlays(ImDrawList* draw, float left, float top, float width, float height,
                                      double minX, double minY, double maxX, double maxY, int32_t textureWidth,
                                      int32_t textureHeight, bool showReference, bool showDifference) {
  // Runs even when both overlays are hidden, so the rasters and colour ends are current before
  // either is drawn.
  SyncOverlays();
  if (showReference)
    DrawOverlay(draw, referenceOverlay, 0, referenceTexture, referenceKey, left, top, width, height, minX, minY,
                maxX, maxY, textureWidth, textureHeight);
  if (showDifference)
    DrawOverlay(draw, differenceOverlay, 1, differenceTexture, differenceKey, left, top, width, height, minX, minY,
                maxX, maxY, textureWidth, textureHeight);
}

void AccuracyController::DrawOverlay(ImDrawList* draw, const OverlayGrid& grid, int kind, uint32_t& texture,
                                     std::string& key, float left, float top, float width, float height, double minX,
                                     double minY, double maxX, double maxY, int32_t W, int32_t H) {
  if (!draw || grid.cols == 0 || W <= 0 || H <= 0) return;
  char text[512];
  // The key holds all that decides the texels apart from the raster's contents and colour ends;
  // changes to those rely on the key being cleared. Extent changes that vanish at four decimals
  // reuse the texture.
  std::snprintf(text, sizeof text, "%s|%.4f|%.4f|%.4f|%.4f|%d|%d", grid.path.string().c_str(), minX, minY, maxX, maxY,
                W, H);
  if (texture == 0 || key != text) {
    const double lo = kind == 0 ? referenceLow : differenceCentre - differenceScale;
    const double hi = kind == 0 ? referenceHigh : differenceCentre + differenceScale;
    const std::vector<uint8_t> px = OverlayPixels(grid, kind, lo, hi, minX, minY, maxX, maxY, W, H);
    // The existing handle is passed back in and the returned one kept, so each overlay holds on to
    // one texture handle between rebuilds.
    texture = UploadRgbaTextureInto(texture, px.data(), W, H, false);
    key = text;
  }
  // Texture row 0 is north, so the (0, 0) corner goes to the top left without a flip.
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(left, top),
                 ImVec2(left + width, top + height), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
}

}  // namespace lumetra
