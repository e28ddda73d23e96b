/*
 * Splits table lines into fields and finds the pixel size of images. Size requests end in GDAL,
 * except that ECW files first go to the ECW reader and reach GDAL only when that fails.
 */
#include "pg/import/table_fields.h"

#include <mutex>

#include <gdal.h>

#include "pg/ecw_convert.h"
#include "pg/import/reader_common.h"
#include "pg/gdal_quiet.h"
#include "pg/orientation_table_spec.h"

namespace lumetra::importers {

namespace {

bool IsTableBlank(char c) {
  // Commas separate here, so a decimal comma splits a number: "12,5" becomes "12" and "5".
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' ||
         c == ',' || c == ';';
}

// Width and height of a raster through GDAL, drivers registered once.
bool GdalRasterSize(const std::filesystem::path& path, std::int32_t& width,
                    std::int32_t& height) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // Drivers may already have been registered elsewhere in the program.
    if (GDALGetDriverCount() == 0) GDALAllRegister();
  });
  pg::QuietGdalErrors quiet;
  GDALDatasetH dataset = GDALOpen(Utf8OfPath(path).c_str(), GA_ReadOnly);
  if (!dataset) return false;
  width = GDALGetRasterXSize(dataset);
  height = GDALGetRasterYSize(dataset);
  GDALClose(dataset);
  return width > 0 && height > 0;
}

}  // namespace

std::vector<std::string> SplitTableFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsTableBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsTableBlank(line[i])) ++i;
    // Blanks at the line's end leave an empty run, dropped here. Empty columns vanish too: "a;;b"
    // gives two fields.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool IsEcwPath(const std::filesystem::path& path) {
  // Without the qualifier this would call itself forever.
  return pg::IsEcwPath(path);
}

bool EcwImageSize(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height,
                  std::string* error) {
  if (pg::ReadEcwSize(path, width, height)) return true;
  if (GdalRasterSize(path, width, height)) return true;
  SetError(error, "ECW information not available for " + Utf8OfPath(path));
  return false;
}

bool ProbeImageSize(const std::filesystem::path& path, std::int32_t& width,
                     std::int32_t& height) {
  // The size functions may write their outputs and still fail, so locals keep the caller's values
  // unchanged on failure.
  std::int32_t w = 0, h = 0;
  const bool ok = IsEcwPath(path) ? EcwImageSize(path, w, h, nullptr) : GdalRasterSize(path, w, h);
  if (!ok || w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace lumetra::importers
