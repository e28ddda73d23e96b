#pragma once
// Writing the engine's drawing as GIS vector data: a folder of three
// Shapefiles (<stem>_points, _lines, _polygons) or one GeoPackage with the
// layers "points", "lines" and "polygons", each feature carrying the drawing
// layer, colour, kind, id and heights of its entity.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/features/cad_attribute_source.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::cadio {

struct GisExportResult {
  int32_t points = 0, lines = 0, polygons = 0, skipped = 0;
  int32_t coded = 0;  // entities the attribute source gave a feature code
  std::filesystem::path outputPath;
  std::string summary;
};

// One attribute field of the GIS layers: the catalogue's name, its type and
// the name it is written under (within the format's limit, clear of the fixed
// fields and of each other).
struct GisFieldDef {
  std::string name;
  int kind = 0;  // as qv3d::cad::AttributeColumn
  int width = 0, decimals = 0;
  std::string fieldName;
};

// The attribute fields of the given drawing layers, merged by name; kind 1 a
// Shapefile (names of 10 bytes), else a GeoPackage (63). One note per field
// renamed or turned to text.
std::vector<GisFieldDef> BuildGisAttributeSchema(const qv3d::cad::CadEntityAttributeSource& source,
                                                 const std::vector<std::string>& layers, int kind,
                                                 std::vector<std::string>* notes);

// Writes a ".shp" or ".gpkg" target (GisExportKind); the entities that gave a
// feature, or -1 with the reason. With an attribute source every feature carries its entity's
// feature code and attribute values. A provenance text that is not empty goes
// into a GeoPackage's metadata item ALVENTOKITS_PROVENANCE (a Shapefile has no
// place for it).
int32_t ExportDrawingGis(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& path, int32_t epsg,
                         const std::string& wkt, const qv3d::cad::CadEntityAttributeSource* attributes,
                         const std::function<void(float)>& progress,
                         const std::function<void(const std::string&)>& log, GisExportResult* result,
                         std::string* error, const std::array<double, 3>& shift = {},
                         const std::string& provenance = {});

}  // namespace lumetra::cadio
