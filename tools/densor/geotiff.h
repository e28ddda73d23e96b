#pragma once
// The single-band rasters of a dense run (surface models, masks, per-cell
// rasters): tiled, deflate-compressed GeoTIFF, north-up, with the block's
// coordinate system, a no-data value, the suite's software tag and its output
// stamp as a metadata item.
#include <filesystem>
#include <optional>
#include <string>

typedef void* GDALDatasetH;

namespace lumetra::dense {

// The open dataset, owned by the caller, who writes band 1 and closes it
// (GDALClose), which completes the file; nothing with "no GTiff driver" or
// "cannot create <path>". dataType is a GDALDataType code; a non-empty wkt is
// used over epsg; an EPSG code the spatial-reference layer does not know
// leaves the raster without a coordinate system.
GDALDatasetH CreateGeoTiff(const std::filesystem::path& path, int width, int height, double west, double north,
                           double pixelSize, int dataType, double nodata, std::optional<int> epsg,
                           const std::string& wkt, std::string* error = nullptr);

// Writes out what GDAL still holds of a dataset being written and closes it:
// false when that failed (a full disk), with GDAL's words in *reason. The
// file is then incomplete and the caller does not keep it.
bool CloseWrittenDataset(GDALDatasetH dataset, std::string* reason = nullptr);

}  // namespace lumetra::dense
