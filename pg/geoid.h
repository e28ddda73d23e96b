#pragma once
// EGM2008 geoid undulations (the geoid's height above the WGS84 ellipsoid).
//
// The grid is a north-up latitude/longitude raster, band 1 read as 32-bit floats,
// covering all longitudes: "us_nga_egm08_25.tif" in the folder "proj" beside the
// programs. Samples are read from the file on demand; nothing is cached here.

#include <filesystem>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pg/photo_block.h"

namespace lumetra::pg {

// ProjFolder() / "us_nga_egm08_25.tif".
std::filesystem::path GeoidGridPath();

// Summary of the undulations applied to a list of points.
struct GeoidStats {
  int32_t count = 0;
  double minimum = 0, maximum = 0, mean = 0;  // metres
};

// One open grid file. Opening never fails as such: an unusable grid answers
// Usable() false and every sampling fails with Message(), which names the file.
class GeoidGrid {
 public:
  static std::unique_ptr<GeoidGrid> Open(const std::filesystem::path& path);
  ~GeoidGrid();
  GeoidGrid(const GeoidGrid&) = delete;
  GeoidGrid& operator=(const GeoidGrid&) = delete;

  bool Usable() const { return band_ != nullptr; }
  const std::string& Message() const { return message_; }

  // Undulation N in metres, bilinear over the four surrounding samples with the
  // longitude wrapping round the globe. Empty on failure, with the reason in *error
  // when given. Serialised on the grid's own lock (one band, one reader).
  std::optional<double> UndulationAt(double latitude, double longitude,
                                     std::string* error = nullptr) const;

  // Lowers every point's z by the undulation at its plan position. The points are
  // in `crs`: "EPSG:<code>" (upper case) or WKT (repaired first, RepairCrsWkt of
  // pg/proj_data.h), x easting or longitude first. All or
  // nothing: on failure no point changes and *error says why ("the CRS of the heights
  // is not readable: <crs>", "no transformation from <crs> to latitude / longitude",
  // "a point could not be carried to latitude / longitude", or the sampling's).
  bool UndulationsAt(const std::string& crs, std::span<Vec3* const> points,
                     GeoidStats* stats = nullptr, std::string* error = nullptr) const;

 private:
  GeoidGrid() = default;
  void* dataset_ = nullptr;  // GDALDatasetH
  void* band_ = nullptr;     // GDALRasterBandH; null when unusable
  double x0_ = 0, y0_ = 0;   // longitude, latitude of the first sample's centre
  double dx_ = 0, dy_ = 0;   // sample steps (dy < 0 for north-up)
  int width_ = 0, height_ = 0;
  std::string message_;
  mutable std::mutex mutex_;
};

// The process's grid at GeoidGridPath(), opened by the first call. A grid that was
// missing then stays missing until the program restarts.
const GeoidGrid& OpenGeoidGrid();
bool GeoidAvailable();
std::optional<double> GeoidUndulationAt(double latitude, double longitude,
                                        std::string* error = nullptr);
bool GeoidUndulationsAt(const std::string& crs, std::span<Vec3* const> points,
                        GeoidStats* stats = nullptr, std::string* error = nullptr);

}  // namespace lumetra::pg
