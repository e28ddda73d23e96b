// Reader of an ImageStation project folder: photo parameters and
// measurements, cameras, project settings, control points, adjusted tie
// points and the Gauss-Krueger zone of its coordinate-system file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/ground_points.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

struct ImageStationRequest {
  std::filesystem::path folder;        // the project folder
  std::filesystem::path imagesFolder;  // may be empty
};

struct ImageStationReport {
  std::int32_t photos = 0;              // photographs of a frame camera
  std::int32_t withoutOrientation = 0;  // of those, without six EO values
  std::int32_t imagesMissing = 0;       // added disabled
  std::int32_t turned180 = 0;           // scanline orientation 7
  std::int32_t observations = 0;        // tie point measurements
  bool earthCurvature = false;
  bool refraction = false;
  double earthRadius = 0;
  std::vector<photoimport::DatasetGroundPoint> groundPoints;  // by name, with measures
  std::int32_t epsg = 0;
  std::string csfNames;
};

struct ImageStationCamera {
  bool frame = false;
  double focalMm = 0;
  double pixelUm = 0;
  std::int32_t width = 0, height = 0;
  double originX = 0, originY = 0;
  bool originGiven = false;
  std::int32_t scanlineOrientation = 0;
  bool lensDistortion = false;
  bool correctionGrids = false;
};

struct ImageStationProject {
  std::string linearUnits = "meters";
  bool linearAccepted = true;
  std::string angularUnits = "degrees";
  std::int32_t angleUnit = 1;  // as pg::AngleToRadians takes it
  bool angularAccepted = true;
  bool curvature = false;
  bool atmospheric = false;
  double earthRadius = 6378000.0;
  double averageElevation = 0;
  bool averageElevationGiven = false;
};

// Source format "imagestation". On failure no block, one message and the
// report untouched.
std::optional<pg::PhotoBlock> ReadImageStation(const ImageStationRequest& request,
                                               ImageStationReport* report, std::string* error);

// Whether the file is an ImageStation photo file (a "camera" file beside it);
// *imageNames receives the image file names of its frame photographs.
bool ProbeImageStationPhotoFile(const std::filesystem::path& path,
                                std::vector<std::string>* imageNames);

std::map<std::string, ImageStationCamera> ReadImageStationCameras(const std::filesystem::path& path);
void ReadImageStationControlPoints(const std::filesystem::path& path,
                                   std::map<std::string, photoimport::DatasetGroundPoint>& points);
ImageStationProject ReadImageStationProject(const std::filesystem::path& path);

// 31466..31469 for a Gauss-Krueger zone 2..5 (DHDN) named in csf/project.csf
// together with its false easting; 0 when none.
std::int32_t EpsgFromCsf(const std::filesystem::path& folder, std::string* names);

// Key (lower case, trimmed) before the first ":" and the tokens after it.
bool SplitKeyValues(const std::string& line, std::string& key, std::vector<std::string>& values);
// The trimmed text after the first ":"; empty when none.
std::string ValueAfterColon(const std::string& line);

}  // namespace lumetra::importers
