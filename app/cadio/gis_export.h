#pragma once
// Writing the engine's drawing as GIS vector data: a folder of three
// Shapefiles (<stem>_points, _lines, _polygons) or one GeoPackage with the
// layers "points", "lines" and "polygons", each feature carrying the drawing
// layer, colour, kind, id and heights of its entity.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct DrafcoreApi;

namespace lumetra::cadio {

struct GisExportResult {
  int32_t points = 0, lines = 0, polygons = 0, skipped = 0;
  std::filesystem::path outputPath;
  std::string summary;
};

// 1 for ".shp", 2 for ".gpkg", else 0; the entities that gave a feature, or -1
// with the reason.
int32_t ExportDrawingGis(const DrafcoreApi& api, void* drawing, const std::filesystem::path& path, int32_t epsg,
                         const std::string& wkt, const std::function<void(float)>& progress,
                         const std::function<void(const std::string&)>& log, GisExportResult* result,
                         std::string* error);

}  // namespace lumetra::cadio
