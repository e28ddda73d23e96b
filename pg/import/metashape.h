// Reader of the cameras XML that Agisoft Metashape exports: one frame camera
// per sensor, one oriented image per aligned camera and one ground control
// point per marker with a reference position and image measurements, carried
// from the chunk's internal frame into the project's coordinate system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::importers {

struct MetashapeRequest {
  std::filesystem::path xmlPath;
  std::filesystem::path imagesFolder;  // searched with its subfolders
  std::string targetCrs;               // WKT chosen for the import, may be empty
  std::string projectCrs;              // WKT of the project's block, may be empty
};

struct MetashapeReport {
  std::int32_t cameras = 0;           // camera elements found
  std::int32_t withoutTransform = 0;  // no 16-number transform or unknown sensor
  std::int32_t notFound = 0;          // image file not found
  std::int32_t duplicates = 0;        // more than one file matched
  std::int32_t markers = 0;           // ground control points in the block
  std::int32_t markersNotConvertible = 0;
  std::string crs;                    // description of the transformation used
  std::string convertedInto;          // "project", "EPSG:<code>" or empty
  bool heightsEllipsoidal = false;    // converted heights are ellipsoidal
};

// Source format "metashape". *report is written when the reader returns (also
// after a failure) unless the XML could not be parsed.
std::optional<pg::PhotoBlock> ReadMetashapeCameras(const MetashapeRequest& request,
                                                   MetashapeReport* report, std::string* error);

// White-space separated numbers up to the first that is not one ("nan" and
// "inf" are none: a pose or a polynomial holding one is not read as given).
std::vector<double> ParseNumberList(const std::string& text);

// GEOGCS/GEOGCRS, or a compound system without a projected part.
bool IsGeographicWkt(const std::string& wkt);
// Contains VERT_CS or VERTCRS.
bool HasVerticalCrs(const std::string& wkt);

}  // namespace lumetra::importers
