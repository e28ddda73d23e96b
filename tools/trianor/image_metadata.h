// The image files of a folder and what each file says about itself: raster
// size, EXIF camera fields and GNSS position, the drone fields of its XMP
// packet, and, for georeferenced rasters, the centre position and the map
// footprint. Read through GDAL; nothing here writes a file.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::at {

struct DroneXmp {
  bool hasRtkFlag = false;
  int rtkFlag = 0;
  bool hasRtkStd = false;
  double rtkStdLon = 0, rtkStdLat = 0, rtkStdHgt = 0;
  bool hasGpsPosition = false;
  double gpsLatitude = 0, gpsLongitude = 0;
  bool hasDewarp = false;
  std::array<double, 9> dewarp{};  // fx, fy, cx, cy, k1, k2, p1, p2, k3
};

struct MapFootprint {
  double minX = 0, minY = 0, maxX = 0, maxY = 0, pixelSize = 0;
  std::string crsText;
};

struct ImageMetadata {
  bool ok = false;
  std::string error;  // "not readable" or "no raster"
  int widthPx = 0, heightPx = 0;
  std::string make, model, dateTimeOriginal, subSecTimeOriginal, bodySerial;
  double focalMm = 0;
  double focal35Mm = 0;
  double focalPlaneXResolution = 0;
  int focalPlaneUnit = 0;  // 2 inch, 3 centimetre
  // The pixel size the EXIF gives for the image (0 when absent): that of the
  // original when the file was resized after the camera wrote its EXIF.
  int exifWidthPx = 0, exifHeightPx = 0;
  bool hasGps = false;
  double latitude = 0, longitude = 0, altitude = 0;
  DroneXmp drone;
  bool hasGeoCentre = false;
  std::array<double, 3> geoCentre{};  // latitude, longitude, 0
  double geoGsd = 0;
  bool hasFootprint = false;
  MapFootprint footprint;
};

// ".jpg", ".jpeg", ".tif", ".tiff" and ".ecw" files of the folder (the whole
// tree below it when recursive, skipping folders named "immagini_ecw" and not
// following links to folders). Empty on any listing error.
std::optional<std::vector<std::filesystem::path>> ListImageFiles(const std::filesystem::path& folder,
                                                                 bool recursive);

// The lowercased extension of a file name (".jpg"), empty when it has none.
std::string LowerExtension(const std::filesystem::path& path);

ImageMetadata ReadImageMetadata(const std::string& pathUtf8);

// True when the text belongs to the drone namespace ("drone-dji:").
bool ParseDroneXmp(const std::string& xmp, DroneXmp& drone);

// Seconds since 1970-01-01 of "YYYY:MM:DD hh:mm:ss" plus the sub-seconds.
std::optional<double> ParseCaptureTime(const std::string& dateTime, const std::string& subSeconds);

// One record per path, in path order, read on up to 16 threads; progress
// (finished, total) is called after each image, never concurrently.
std::vector<ImageMetadata> ReadAllMetadata(const std::vector<std::string>& paths,
                                           const std::function<void(int, int)>& progress);

}  // namespace lumetra::at
