// Coordinate systems of a run: the PROJ data folder, opened coordinate systems
// with their transformations to and from WGS 84, the east-north-up local frame
// in which the block is computed, the rotation between that frame and the
// project axes, IMU attitudes carried into the frame, the oriented block in the
// output system, and the refraction coefficient of each image.
//
// Everything geographic passes through WGS 84; transformations carry the height
// through unchanged. The geocentric conversions are the core's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"

class OGRCoordinateTransformation;

namespace lumetra::at {

// Points PROJ at the "proj" folder beside the program when it holds "proj.db";
// returns that folder or empty (nothing changed). Called once at start.
std::string SetupProjData();

struct CrsTransform {
  std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> toWgs84{
      nullptr, nullptr};
  std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> fromWgs84{
      nullptr, nullptr};
  std::string wkt;
  std::int32_t epsgCode = 0;
  bool hasEpsgCode = false;
  bool geographic = false;

  // (x, y, z) of the system -> (latitude, longitude, z). Empty on failure.
  std::optional<Vec3d> ToWgs84(double x, double y, double z) const;
  // (latitude, longitude, h) -> (easting, northing, h). Empty on failure.
  std::optional<Vec3d> FromWgs84(double latitude, double longitude, double h) const;
};

// "EPSG:<code>" / "epsg:<code>" or WKT. On failure no result and *error is
// "the CRS '<text>' is not readable" or "no transformation between '<text>' and
// WGS84 (PROJ database missing?)".
std::unique_ptr<CrsTransform> OpenCrs(const std::string& text, std::string* error);

// WGS 84 geodetic (degrees, metres) <-> geocentric.
Vec3d GeodeticToEcef(double latitude, double longitude, double h);
Vec3d EcefToGeodetic(const Vec3d& x);  // latitude, longitude, h

// The east-north-up tangent frame at an origin.
struct LocalFrame {
  Vec3d originGeodetic{};  // latitude, longitude (degrees), h
  Vec3d originEcef{};
  Mat9 enuToEcef = kIdentity9;  // columns: east, north, up in geocentric axes

  static LocalFrame At(double latitude, double longitude, double h);
  Vec3d ToEcef(const Vec3d& p) const;
  Vec3d FromEcef(const Vec3d& x) const;
  Vec3d ToGeodetic(const Vec3d& p) const;
  Vec3d FromGeodetic(double latitude, double longitude, double h) const;
};

// Nearest rotation to the Jacobian of local -> project coordinates at p; empty
// when a transformation fails or the mapping reverses orientation.
std::optional<Mat9> LocalToCrsRotation(const LocalFrame& frame, const CrsTransform& crs,
                                       const Vec3d& p);

// Carries the IMU attitudes of the images with GNSS into the frame (attitudes of
// images without GNSS are dropped). False with *error on the first failure.
bool TransformAttitudes(std::vector<AtImage>& images, const LocalFrame& frame,
                        const CrsTransform& gnssCrs, std::string* error);

struct ProjectedImage {
  std::int32_t imageIndex = -1;
  Vec3d centre{};
  Mat9 rotation = kIdentity9;  // camera to output, exchange convention
  Vec3d omegaPhiKappaDeg{};
  bool hasSigmas = false;
  std::array<double, 6> sigmas{};  // metres along the output axes, then degrees
  bool hasGnssResidual = false;
  Vec3d gnssResidual{};
};

struct ProjectedTiePoint {
  std::int32_t trackIndex = -1;
  Vec3d position{};
};

// The oriented block in the output coordinate system.
struct ProjectedBlock {
  std::string wkt;
  std::string crsName;  // "LOCAL" for a free block
  std::int32_t epsgCode = 0;
  bool hasEpsgCode = false;
  std::vector<ProjectedImage> images;
  std::vector<ProjectedTiePoint> tiePoints;
};

// The block in the project system, with each solved ground point's residual and
// each cross-validated one's crossResidual. False with *error when an image
// centre cannot be carried.
bool ProjectBlock(const LocalFrame& frame, const CrsTransform& crs,
                  const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                  std::vector<GroundPoint>& groundPoints, ProjectedBlock& block, std::string* error);

// The block in the local frame ("LOCAL"), for a free block.
void ProjectBlockLocal(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                       ProjectedBlock& block);

// Refraction coefficient K of each oriented image more than 10 m above the
// ground: h0 the frame origin's height, groundZ the ground's local z.
void SetRefraction(std::vector<AtImage>& images, double h0, double groundZ);

}  // namespace lumetra::at
