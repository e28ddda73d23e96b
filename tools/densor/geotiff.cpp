/*
 * Creates single-band GeoTIFFs through GDAL and closes them so that late write errors reach the
 * caller. Georeferencing, no-data value and tags are set at creation, before the caller writes any
 * pixels; the dataset then goes to the closing function, which flushes it and releases it.
 */
#include "tools/densor/geotiff.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "pg/output_stamp.h"

namespace lumetra::dense {

GDALDatasetH CreateGeoTiff(const std::filesystem::path& path, int width, int height, double west, double north,
                           double pixelSize, int dataType, double nodata, std::optional<int> epsg,
                           const std::string& wkt, std::string* error) {
  // Registers drivers only if the process has none yet.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) {
    if (error) *error = "no GTiff driver";
    return nullptr;
  }
  char** options = nullptr;
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "TILED", "YES");
  // Compression hides the final size beforehand, so GDAL picks BigTIFF when the file might pass 4
  // GB.
  options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  const std::string utf8 = path.string();
  GDALDatasetH ds = GDALCreate(driver, utf8.c_str(), width, height, 1, static_cast<GDALDataType>(dataType), options);
  // Freed before the result is tested, so the failure path releases the list too.
  CSLDestroy(options);
  if (!ds) {
    if (error) *error = "cannot create " + utf8 + ": " + CPLGetLastErrorMsg();
    return nullptr;
  }
  // The row step is negative because rows run south: with north 2000 and pixel size 0.5, row 2
  // starts at 1999.
  double transform[6] = {west, pixelSize, 0, north, 0, -pixelSize};
  GDALSetGeoTransform(ds, transform);
  if (!wkt.empty()) {
    GDALSetProjection(ds, wkt.c_str());
  } else if (epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    char* exported = nullptr;
    if (OSRImportFromEPSG(srs, *epsg) == OGRERR_NONE && OSRExportToWkt(srs, &exported) == OGRERR_NONE) {
      GDALSetProjection(ds, exported);
    }
    // Still null if the import failed, which CPLFree accepts.
    CPLFree(exported);
    OSRDestroySpatialReference(srs);
  }
  GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), nodata);
  GDALSetMetadataItem(ds, "TIFFTAG_SOFTWARE", (std::string("Lumetra ") + ::pg::SuiteVersion()).c_str(), nullptr);
  GDALSetMetadataItem(ds, "ALVENTOKITS_PROVENANCE", ::pg::MakeProvenanceStamp("raster").c_str(), nullptr);
  return ds;
}

bool CloseWrittenDataset(GDALDatasetH dataset, std::string* reason) {
  if (!dataset) return false;
  // The blocks left in the cache and the directory are written here, on this
  // thread; a failure shows only in GDAL's error state.
  CPLErrorReset();
  GDALFlushCache(dataset);
  // Warnings rank below CE_Failure and do not count as a failed write.
  bool ok = CPLGetLastErrorType() < CE_Failure;
  std::string words = ok ? std::string() : std::string(CPLGetLastErrorMsg());
  // Cleared again so that an error seen after GDALClose comes from the close itself; the flush's
  // words are already copied.
  CPLErrorReset();
  GDALClose(dataset);
  if (ok && CPLGetLastErrorType() >= CE_Failure) {
    ok = false;
    words = CPLGetLastErrorMsg();
  }
  if (!ok && reason) *reason = words;
  return ok;
}

}  // namespace lumetra::dense
