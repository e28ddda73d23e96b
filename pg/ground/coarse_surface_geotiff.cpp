// The coarse surface as a GeoTIFF, for programs that take heights as a raster.
#include <gdal_priv.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "pg/gdal_quiet.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_error.h"
#include "pg/image_pyramid.h"

namespace lumetra::surface {

namespace fs = std::filesystem;

namespace {

constexpr float kNoHeight = -32768.0f;
// The limit counts pixels, not nodes: 2048 x 2048 nodes give 8189 x 8189 pixels and pass, 2049 x
// 2049 give 8193 x 8193 and are refused.
constexpr long long kMostPixels = 1LL << 26;

std::string LastGdalMessage(const char* fallback) {
  const char* text = CPLGetLastErrorMsg();
  return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

bool CoarseSurface::WriteGeoTiff(const std::string& path, std::string* error) const {
  const double a = step / 4;
  // Each node gets a pixel centre, with three more between neighbouring nodes: 3 nodes give 4 * 3
  // - 3 = 9 pixels, a single node gives 1.
  const long long width = 4LL * cols - 3, height = 4LL * rows - 3;
  // The negated comparison also refuses a NaN step.
  if (!(a > 0) || cols <= 0 || rows <= 0 || width < 1 || height < 1 || width * height > kMostPixels ||
      z.size() < static_cast<size_t>(cols) * static_cast<size_t>(rows))
    return Fail(error, "surface grid unusable");
  pg::EnsureRasterDrivers();
  pg::QuietGdalErrors quiet;
  // Clears any older message, so that LastGdalMessage reports only what goes wrong from here on.
  CPLErrorReset();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) return Fail(error, LastGdalMessage("no GeoTIFF driver"));
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);  // a failure shows at the creation
  // Written beside the target and renamed over it: a reader never sees half a raster.
  fs::path part = target;
  part += ".part";
  char** options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
  pg::GdalDatasetPtr ds(driver->Create(part.string().c_str(), static_cast<int>(width), static_cast<int>(height), 1,
                                       GDT_Float32, options));
  CSLDestroy(options);
  if (!ds) return Fail(error, LastGdalMessage("the GeoTIFF cannot be created"));
  const double top = y0 + (rows - 1) * step;
  // GDAL wants the outer corner of the north-west pixel, not its centre, hence the half pixel: x0
  // = 100, y0 = 200, step 8 and two rows give 99 and 209. The last term is negative because rows
  // run southward.
  double transform[6] = {x0 - a / 2, a, 0, top + a / 2, 0, -a};
  ds->SetGeoTransform(transform);
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(kNoHeight);
  std::vector<float> row(static_cast<size_t>(width));
  bool written = true;
  for (long long i = 0; i < height && written; ++i) {
    // Quarter steps counted from the south-west node, so that the last pixel
    // centres fall exactly on the corner nodes.
    const double y = y0 + (static_cast<double>(height - 1 - i) / 4.0) * step;
    for (long long j = 0; j < width; ++j) {
      const std::optional<double> h = HeightAt(x0 + (static_cast<double>(j) / 4.0) * step, y);
      row[static_cast<size_t>(j)] = h ? static_cast<float>(*h) : kNoHeight;
    }
    written = band->RasterIO(GF_Write, 0, static_cast<int>(i), static_cast<int>(width), 1, row.data(),
                             static_cast<int>(width), 1, GDT_Float32, 0, 0, nullptr) == CE_None;
  }
  // Taken before the dataset is closed, since closing may replace GDAL's last message.
  std::string message = written ? std::string() : LastGdalMessage("a raster row was refused");
  std::string closing;
  // The close stands first in the condition so that it also runs after a refused row; the dataset
  // has to be closed before its file is renamed or removed.
  if (!pg::CloseWrittenDataset(ds, &closing) && written) {
    written = false;
    message = closing.empty() ? std::string("the GeoTIFF was not closed") : closing;
  }
  if (!written) {
    fs::remove(part, ec);
    return Fail(error, message);
  }
  fs::rename(part, target, ec);
  if (ec) {
    // Copied first, because the removal below overwrites ec.
    const std::string why = ec.message();
    fs::remove(part, ec);
    return Fail(error, "cannot write " + path + ": " + why);
  }
  return true;
}

}  // namespace lumetra::surface
