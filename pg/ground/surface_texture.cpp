/*
 * Drapes the block's prepared images over the coarse surface as one RGBA raster, and saves,
 * reloads and samples that raster. A build first puts a smoothed height under the texels, then
 * takes the usable images one after another, projects the texels into each and keeps the colour
 * from the image that sees a texel farthest from its frame edges. Threads share the canvas without
 * locks, since each paints its own rows of the current image. The saved file carries a stamp
 * derived from the surface, which is compared, along with the file times, before a saved texture
 * is used again.
 */
#include "pg/ground/surface_texture.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "base/parallel_for.h"
#include "pg/footprint.h"
#include "pg/frame_camera.h"
#include "pg/gdal_quiet.h"
#include "pg/ground/surface_error.h"
#include "pg/image_pyramid.h"

namespace lumetra::pg {

// A nonnegative index does not prove that the camera exists, so MakeSurfaceTexture also tests
// CameraOf before dereferencing it.
bool UsableForStereo(const BlockImage& image) {
  return image.enabled && !image.stereoPath.empty() && image.camera >= 0;
}

}  // namespace lumetra::pg

namespace lumetra::surface {

namespace fs = std::filesystem;

namespace {

// Texel rasters of one build: painted colours, their best centrality and the
// height under every texel.
struct Canvas {
  SurfaceTexture& texture;
  // NaN where the surface has no height; such texels are never painted.
  std::vector<float> heights;
  // Starts at 0, so a pixel on or outside the frame edge, whose centrality is 0 or less, cannot
  // win a texel.
  std::vector<float> best;
};

// Rows run up to but not including rowTo, while colTo is included. Concurrent calls must have
// separate row ranges, because best and the colours are read and written without a lock.
void PaintTextureRows(Canvas& canvas, int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo,
                      const pg::FrameCamera& camera, const pg::ImagePose& pose, const OverviewRgb& overview) {
  SurfaceTexture& t = canvas.texture;
  const double w = camera.widthPx, h = camera.heightPx;
  for (int32_t i = rowFrom; i < rowTo; ++i)
    for (int32_t j = colFrom; j <= colTo; ++j) {
      const size_t at = static_cast<size_t>(i) * static_cast<size_t>(t.width) + static_cast<size_t>(j);
      const float z = canvas.heights[at];
      if (std::isnan(z)) continue;
      // The texel's centre is projected; row 0 is the northern one, so y falls as i grows.
      const pg::Vec3 ground{t.x0 + (j + 0.5) * t.texel, t.top - (i + 0.5) * t.texel, z};
      const std::optional<pg::Vec2> px = pg::WorldToPixel(camera, pose, ground, false);
      if (!px || !std::isfinite(px->x) || !std::isfinite(px->y)) continue;
      // Centrality is the least distance to a frame edge as a fraction of the frame: 0.5 at the
      // centre, 0 on an edge, negative outside. Pixel (250, 600) of a 1000 x 800 frame gets 0.25.
      const double c = std::min({px->x / w, 1 - px->x / w, px->y / h, 1 - px->y / h});
      if (!(c > canvas.best[at])) continue;
      // Sample centres lie at half pixels, hence the 0.5: pixel 10 at scale 0.25 becomes 2.5 and
      // then 2.0, exactly on sample 2. The clamp repeats the border samples within the outer half
      // pixel.
      const double sx = std::clamp(px->x * overview.scaleX - 0.5, 0.0, overview.width - 1.0);
      const double sy = std::clamp(px->y * overview.scaleY - 0.5, 0.0, overview.height - 1.0);
      const int32_t x0 = static_cast<int32_t>(std::floor(sx)), y0 = static_cast<int32_t>(std::floor(sy));
      const int32_t x1 = std::min(x0 + 1, overview.width - 1), y1 = std::min(y0 + 1, overview.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int k = 0; k < 3; ++k) {
        auto sample = [&](int32_t x, int32_t y) {
          return static_cast<double>(
              overview.rgb[(static_cast<size_t>(y) * static_cast<size_t>(overview.width) + static_cast<size_t>(x)) * 3 +
                           static_cast<size_t>(k)]);
        };
        const double v = (1 - fx) * (1 - fy) * sample(x0, y0) + fx * (1 - fy) * sample(x1, y0) +
                         (1 - fx) * fy * sample(x0, y1) + fx * fy * sample(x1, y1);
        t.rgba[at * 4 + static_cast<size_t>(k)] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      // Alpha is what tells a painted black texel from an unpainted one; ColourAt relies on it.
      t.rgba[at * 4 + 3] = 255;
      canvas.best[at] = static_cast<float>(c);
    }
}

}  // namespace

// Bilinear colour in 0..1 from the painted texels among the four nearest. Gives nothing outside
// the raster, or where no painted texel has a real share.
std::optional<std::array<float, 3>> SurfaceTexture::ColourAt(double x, double y) const {
  if (Empty() || !(texel > 0) || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return std::nullopt;
  const double u = (x - x0) / texel - 0.5, v = (top - y) / texel - 0.5;
  // The range reaches the raster's outer edges, half a texel beyond the outermost centres. Written
  // as a negation so that a NaN position is refused too.
  if (!(u >= -0.5 && v >= -0.5 && u <= width - 0.5 && v <= height - 0.5)) return std::nullopt;
  const int32_t j = std::clamp(static_cast<int32_t>(std::floor(u)), 0, width - 1);
  const int32_t i = std::clamp(static_cast<int32_t>(std::floor(v)), 0, height - 1);
  const double fu = std::clamp(u - j, 0.0, 1.0), fv = std::clamp(v - i, 0.0, 1.0);
  const int32_t j1 = std::min(j + 1, width - 1), i1 = std::min(i + 1, height - 1);
  const int32_t cs[4] = {j, j1, j, j1}, rs[4] = {i, i, i1, i1};
  const double ws[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  double sum[3] = {0, 0, 0}, weight = 0;
  for (int n = 0; n < 4; ++n) {
    const size_t at = (static_cast<size_t>(rs[n]) * static_cast<size_t>(width) + static_cast<size_t>(cs[n])) * 4;
    // Unpainted texels are left out and the rest reweighted, so holes do not darken their rim. If
    // only the right texel is painted and its weight is 0.25, dividing by 0.25 returns its full
    // colour.
    if (rgba[at + 3] == 0) continue;
    const double wn = ws[n] + 1e-9;
    for (int k = 0; k < 3; ++k) sum[k] += wn * rgba[at + static_cast<size_t>(k)];
    weight += wn;
  }
  // The 1e-9 terms add up to at most 4e-9 and cannot pass this test alone, so a point right on an
  // unpainted texel's centre has no colour even beside painted ones.
  if (!(weight > 1e-6)) return std::nullopt;
  return std::array<float, 3>{static_cast<float>(sum[0] / weight / 255.0), static_cast<float>(sum[1] / weight / 255.0),
                              static_cast<float>(sum[2] / weight / 255.0)};
}

// Changing the suffix makes SavedTextureValid turn down the textures stamped with the former one.
std::string TextureStamp(const CoarseSurface& surface) { return surface.blockStamp + "|2"; }

fs::path SurfaceTexturePath(const fs::path& surfaceJson) { return surfaceJson.parent_path() / "surface_texture.tif"; }

// Fills out with interleaved RGB from a reduced level of the image. Files with fewer than three
// bands give grey, their first band being read three times. After a false return out may be partly
// filled and must not be used.
bool ReadOverviewRgb(const std::string& path, int32_t leastWidth, OverviewRgb& out) {
  pg::EnsureRasterDrivers();
  pg::QuietGdalErrors quiet;
  pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds || ds->GetRasterCount() < 1) return false;
  const int fullW = ds->GetRasterXSize(), fullH = ds->GetRasterYSize();
  if (fullW <= 0 || fullH <= 0) return false;
  GDALRasterBand* first = ds->GetRasterBand(1);
  // The smallest overview still at least leastWidth wide.
  int chosen = -1, w = fullW, h = fullH;
  // Overviews need not be sorted. With a full width of 8000, overviews of 4000, 2000 and 1000 and
  // leastWidth 1500, the 2000 one is taken; if none is wide enough, chosen stays -1 and the full
  // image is read.
  for (int o = 0; o < first->GetOverviewCount(); ++o) {
    GDALRasterBand* ov = first->GetOverview(o);
    if (!ov || ov->GetXSize() < leastWidth || ov->GetXSize() <= 0 || ov->GetYSize() <= 0) continue;
    if (ov->GetXSize() < w) {
      chosen = o;
      w = ov->GetXSize();
      h = ov->GetYSize();
    }
  }
  // Three channels of an image of at most a few hundred million samples.
  if (static_cast<int64_t>(w) * h > (int64_t{1} << 28)) return false;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  out.width = w;
  out.height = h;
  // Taken from the real sizes, since overview sizes are rounded and the two axes can differ
  // slightly from a power of two.
  out.scaleX = static_cast<double>(w) / fullW;
  out.scaleY = static_cast<double>(h) / fullH;
  out.rgb.assign(n * 3, 0);
  const int bands = ds->GetRasterCount() >= 3 ? 3 : 1;
  std::vector<float> values;
  for (int k = 0; k < 3; ++k) {
    GDALRasterBand* band = ds->GetRasterBand(bands == 3 ? k + 1 : 1);
    if (band && chosen >= 0) band = band->GetOverview(chosen);
    // The level was chosen on the first band alone, so the other bands must have the same level at
    // the same size before they share the buffer.
    if (!band || band->GetXSize() != w || band->GetYSize() != h) return false;
    if (band->GetRasterDataType() == GDT_Byte) {
      // A pixel spacing of 3 and an offset of k let GDAL write the channel straight into the
      // interleaved buffer.
      if (band->RasterIO(GF_Read, 0, 0, w, h, out.rgb.data() + k, w, h, GDT_Byte, 3, static_cast<GSpacing>(w) * 3,
                         nullptr) != CE_None)
        return false;
      continue;
    }
    values.resize(n);
    if (band->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0, nullptr) != CE_None) return false;
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Other data types are stretched per band between the 2nd and 98th percentiles: with 1000
    // samples, entries 20 and 980 of the sorted copy. The lo + 1 keeps the divisor at 1 or more
    // when the band is flat.
    const double lo = sorted[n * 2 / 100];
    const double hi = std::max(static_cast<double>(sorted[std::min(n * 98 / 100, n - 1)]), lo + 1);
    for (size_t i = 0; i < n; ++i) {
      const double v = (values[i] - lo) * 255.0 / (hi - lo);
      out.rgb[i * 3 + static_cast<size_t>(k)] =
          static_cast<uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0);
    }
  }
  return true;
}

std::optional<SurfaceTexture> MakeSurfaceTexture(const pg::PhotoBlock& block, const CoarseSurface& surface,
                                                 const TextureOptions& options, const TextureProgress& progress,
                                                 const std::atomic<bool>* cancel, std::string* error) {
  if (surface.cols < 1 || surface.rows < 1 || surface.z.empty() || !(surface.step > 0) ||
      surface.z.size() != static_cast<size_t>(surface.cols) * static_cast<size_t>(surface.rows))
    return Fail(error, "no surface"), std::nullopt;

  SurfaceTexture t;
  // Nodes sit on the border of the area, so n nodes span n - 1 steps.
  const double extent = std::max(surface.cols - 1, surface.rows - 1) * surface.step;
  // The coarsest of three limits wins. An extent of 1000 m with maxSize 2000 asks for 0.5 m; a gsd
  // of 0.1 m with gsdFactor 4 asks for 0.4 m; the texel is 0.5 m.
  t.texel = std::max({extent / std::max(options.maxSize, 64), surface.gsd * options.gsdFactor, 0.01});
  const double wide = std::ceil((surface.cols - 1) * surface.step / t.texel);
  const double high = std::ceil((surface.rows - 1) * surface.step / t.texel);
  // The texel floor keeps these within a few million texels for any real grid;
  // a hostile step or gsd in surface.json must not make them overflow.
  if (!(wide < 1e5 && high < 1e5)) return Fail(error, "no surface"), std::nullopt;
  // A surface with a single column or row has no extent there and still gets one texel.
  t.width = std::max<int32_t>(1, static_cast<int32_t>(wide));
  t.height = std::max<int32_t>(1, static_cast<int32_t>(high));
  t.x0 = surface.x0;
  // The southern edge is held at y0, so rounding up to whole texels moves the top edge north, past
  // the last node row.
  t.top = surface.y0 + t.height * t.texel;
  t.stamp = TextureStamp(surface);
  const size_t texels = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
  t.rgba.assign(texels * 4, 0);

  Canvas canvas{t, std::vector<float>(texels, std::numeric_limits<float>::quiet_NaN()), std::vector<float>(texels, 0.f)};
  const CoarseSurface smooth = SmoothCoarseSurface(surface, 25.0);
  for (int32_t i = 0; i < t.height; ++i)
    for (int32_t j = 0; j < t.width; ++j)
      if (const auto z = smooth.HeightAt(t.x0 + (j + 0.5) * t.texel, t.top - (i + 0.5) * t.texel))
        canvas.heights[static_cast<size_t>(i) * static_cast<size_t>(t.width) + static_cast<size_t>(j)] =
            static_cast<float>(*z);

  const double nadir = block.NadirCosine();
  std::vector<int> images;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    if (!pg::UsableForStereo(image) || !block.CameraOf(i)) continue;
    // Above a cosine of 0.9, about 26 degrees of tilt, images whose axis is not closer to the
    // vertical than the block's value are passed over. With 0.9 or less, tilt is not tested.
    if (nadir > 0.9 && !(std::abs(image.pose.rotation.m[2][2]) > nadir)) continue;
    images.push_back(i);
  }
  // hardware_concurrency may return 0 when the count is unknown. One core is left free: 8 give 7
  // threads, 1 still gives 1, and 32 are capped at 16.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const int threads = std::clamp(static_cast<int>(hardware) - 1, 1, 16);

  const int32_t total = static_cast<int32_t>(images.size());
  for (int32_t n = 0; n < total; ++n) {
    // Tested between images only, so a cancel takes effect once the current image is painted.
    if (cancel && cancel->load()) return Fail(error, "cancelled"), std::nullopt;
    const int index = images[static_cast<size_t>(n)];
    const pg::BlockImage& image = block.images[static_cast<size_t>(index)];
    const pg::FrameCamera camera = pg::IdealCamera(*block.CameraOf(index));
    const pg::Polygon footprint = pg::ImageFootprint(camera, image.pose, surface.groundZ, 0.0);
    // A lambda, so that its returns skip one image while progress below still counts it.
    [&] {
      if (footprint.size() < 3 || camera.widthPx <= 0 || camera.heightPx <= 0) return;
      double west = footprint[0].x, east = west, south = footprint[0].y, north = south;
      for (const pg::Vec2& p : footprint) {
        west = std::min(west, p.x);
        east = std::max(east, p.x);
        south = std::min(south, p.y);
        north = std::max(north, p.y);
      }
      // The footprint assumes flat ground at groundZ; a tenth of its size is added on each side
      // because higher or lower ground shifts the real outline.
      const double gx = 0.1 * (east - west), gy = 0.1 * (north - south);
      // The bounds stay doubles until the test below has passed, so a footprint far off the raster
      // is dropped before any cast to an integer.
      const double c0 = std::max(0.0, std::floor((west - gx - t.x0) / t.texel));
      const double c1 = std::min(t.width - 1.0, std::ceil((east + gx - t.x0) / t.texel));
      const double r0 = std::max(0.0, std::floor((t.top - (north + gy)) / t.texel));
      const double r1 = std::min(t.height - 1.0, std::ceil((t.top - (south - gy)) / t.texel));
      if (!(c0 <= c1 && r0 <= r1)) return;
      // Aims at about one image pixel per texel: a footprint 600 m long at 0.5 m texels asks for
      // 1200 pixels, capped at the camera's width.
      const double longer = std::max(east - west, north - south) / t.texel;
      const int32_t least = static_cast<int32_t>(std::min(longer, static_cast<double>(camera.widthPx)));
      OverviewRgb overview;
      if (!ReadOverviewRgb(image.stereoPath, std::max(least, 64), overview)) return;
      const int32_t first = static_cast<int32_t>(r0), rows = static_cast<int32_t>(r1) - first + 1;
      const int32_t shares = std::min(rows, threads);
      base::ParallelFor(static_cast<size_t>(shares), static_cast<unsigned>(shares), [&](size_t k) {
        // Integer shares meet without gap or overlap: 10 rows in 4 shares split at 0, 2, 5, 7 and
        // 10.
        const int32_t from = first + static_cast<int32_t>(k) * rows / shares;
        const int32_t to = first + (static_cast<int32_t>(k) + 1) * rows / shares;
        PaintTextureRows(canvas, from, to, static_cast<int32_t>(c0), static_cast<int32_t>(c1), camera, image.pose,
                         overview);
      });
    }();
    if (progress) progress(n + 1, total);
  }
  // Also reached when no image could be used; the texture is then fully transparent, not a
  // failure.
  return t;
}

// Writes under a .part name and renames at the end, so the final name is replaced only after a
// complete write and close.
bool WriteSurfaceTexture(const SurfaceTexture& texture, const fs::path& path, std::string* error) {
  if (texture.Empty() ||
      texture.rgba.size() != static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height) * 4)
    return Fail(error, "empty texture");
  pg::EnsureRasterDrivers();
  pg::QuietGdalErrors quiet;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) return Fail(error, "no GeoTIFF driver");
  std::error_code ec;
  // An error here is not tested; a folder that could not be made shows up as a failed Create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  fs::path part = path;
  part += ".part";
  const std::string partText = part.string();
  char** create = nullptr;
  create = CSLSetNameValue(create, "COMPRESS", "DEFLATE");
  create = CSLSetNameValue(create, "TILED", "YES");
  pg::GdalDatasetPtr ds(driver->Create(partText.c_str(), texture.width, texture.height, 4, GDT_Byte, create));
  CSLDestroy(create);
  if (!ds) return Fail(error, "cannot create " + partText + ": " + CPLGetLastErrorMsg());
  double transform[6] = {texture.x0, texture.texel, 0, texture.top, 0, -texture.texel};
  ds->SetGeoTransform(transform);
  ds->SetMetadataItem("LUMETRA_SURFACE_STAMP", texture.stamp.c_str());
  bool written = true;
  for (int k = 0; k < 4 && written; ++k) {
    GDALRasterBand* band = ds->GetRasterBand(k + 1);
    // RasterIO takes a non-const pointer for both directions, but GF_Write only reads from it.
    written = band->RasterIO(GF_Write, 0, 0, texture.width, texture.height,
                             const_cast<uint8_t*>(texture.rgba.data()) + k, texture.width, texture.height, GDT_Byte,
                             4, static_cast<GSpacing>(texture.width) * 4, nullptr) == CE_None;
    if (written && k == 3) band->SetColorInterpretation(GCI_AlphaBand);
  }
  // Fetched before closing, which may replace GDAL's last error.
  std::string why = written ? std::string() : CPLGetLastErrorMsg();
  std::string closing;
  // Closing flushes cached blocks, so a full disk may show only here; it must succeed before the
  // rename.
  if (!pg::CloseWrittenDataset(ds, &closing)) {
    written = false;
    if (why.empty()) why = closing;
  }
  if (!written) return Fail(error, "write failed: " + why);
  fs::rename(part, path, ec);
  if (ec) return Fail(error, "rename failed: " + ec.message());
  return true;
}

std::optional<SurfaceTexture> ReadSurfaceTexture(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Fail(error, "no file"), std::nullopt;
  pg::EnsureRasterDrivers();
  pg::QuietGdalErrors quiet;
  pg::GdalDatasetPtr ds(GDALDataset::Open(path.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) return Fail(error, "cannot open"), std::nullopt;
  double transform[6] = {};
  if (ds->GetRasterCount() != 4 || ds->GetGeoTransform(transform) != CE_None || !(transform[1] > 0) ||
      !std::isfinite(transform[0]) || !std::isfinite(transform[3]))
    return Fail(error, "bad file"), std::nullopt;
  SurfaceTexture t;
  t.x0 = transform[0];
  t.top = transform[3];
  t.texel = transform[1];
  t.width = ds->GetRasterXSize();
  t.height = ds->GetRasterYSize();
  if (t.width <= 0 || t.height <= 0 || static_cast<int64_t>(t.width) * t.height > (int64_t{1} << 28))
    return Fail(error, "bad file"), std::nullopt;
  // Without the item the stamp stays empty and cannot match TextureStamp, which always ends in its
  // suffix.
  if (const char* stamp = ds->GetMetadataItem("LUMETRA_SURFACE_STAMP")) t.stamp = stamp;
  t.rgba.assign(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4, 0);
  for (int k = 0; k < 4; ++k)
    if (ds->GetRasterBand(k + 1)->RasterIO(GF_Read, 0, 0, t.width, t.height, t.rgba.data() + k, t.width, t.height,
                                           GDT_Byte, 4, static_cast<GSpacing>(t.width) * 4, nullptr) != CE_None)
      return Fail(error, "bad file"), std::nullopt;
  return t;
}

bool SavedTextureValid(const SurfaceTexture& texture, const fs::path& texturePath, const fs::path& surfaceJson,
                       const CoarseSurface& surface) {
  std::error_code ec;
  if (!fs::exists(texturePath, ec) || !fs::exists(surfaceJson, ec)) return false;
  // A time that cannot be read counts as the earliest there is.
  const auto TimeOf = [](const fs::path& path) {
    std::error_code e;
    const fs::file_time_type t = fs::last_write_time(path, e);
    return e ? fs::file_time_type::min() : t;
  };
  // Equal times pass, as both files may be written within one clock tick. If only the surface's
  // time is unreadable, this test passes and the stamp decides.
  if (TimeOf(texturePath) < TimeOf(surfaceJson)) return false;
  return texture.stamp == TextureStamp(surface);
}

}  // namespace lumetra::surface
