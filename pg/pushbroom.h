#pragma once
// Rigorous pushbroom model of a satellite scene (orbit, attitude, line timing and
// detector look directions) and the WGS84 geodetic helpers it stands on.
// Times are seconds from the model's epoch; Earth-fixed means WGS84 ECEF, metres.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pg/geo_point.h"
#include "pg/photo_block.h"

namespace lumetra::pg {

struct OrbitPoint {
  double t = 0;
  double x = 0, y = 0, z = 0;
};

struct AttitudeSample {
  double t = 0;
  double q0 = 1, q1 = 0, q2 = 0, q3 = 0;  // q0 scalar
};

struct Quaternion {
  double q0 = 1, q1 = 0, q2 = 0, q3 = 0;  // q0 scalar
};

struct SensorRay {
  Vec3 origin;     // Earth-fixed satellite position
  Vec3 direction;  // Earth-fixed unit vector
  double time = 0;
};

struct PushbroomModel {
  double epochJd = 0;                       // Julian date of time 0
  std::vector<OrbitPoint> orbit;            // increasing time
  std::vector<AttitudeSample> attitudes;    // increasing time
  bool attitudeIsPolynomial = false;
  double attitudeOffset = 0, attitudeScale = 0;    // u = (t - offset) / scale
  std::array<std::vector<double>, 4> attitudePoly;  // q0..q3 in powers of u, constant first
  int32_t attitudeFrame = 0;  // 1: sensor -> J2000 inertial; otherwise sensor -> Earth-fixed
  double lineTime0 = 0, linePeriod = 0, lineOrigin = 0;  // t(line) = (line - origin) * period + t0
  double detectorOffset = 0;            // detector coordinate = sample + offset
  std::array<double, 4> xlos{}, ylos{};  // cubic look polynomials, constant first
  std::vector<Vec3> lookTable;           // per image column, sensor frame; empty: polynomials
  int32_t widthPx = 0, heightPx = 0;

  // False with a "rigorous model: ..." reason for a model ViewingRay cannot use.
  bool Validate(std::string* error = nullptr) const;
  // The viewing ray of an image position (corner-origin pixels). Needs a valid model.
  SensorRay ViewingRay(double sample, double line) const;
  // The point of the ray at an ellipsoidal height (returned height = the requested
  // one); empty when the ray misses or grazes the ellipsoid.
  std::optional<GeoPoint> ImageToGround(double sample, double line, double height) const;
  // Lagrange interpolation over up to 8 orbit points around t.
  Vec3 OrbitPosition(double t) const;
  // Unit quaternion at t (polynomials, or Lagrange over up to 4 samples with the
  // signs made consistent).
  Quaternion Attitude(double t) const;
};

// Rotation of a unit quaternion (sensor -> target frame).
Mat3 QuaternionToRotation(const Quaternion& q);

// Rotation from the J2000 inertial frame to the Earth-fixed frame at a Julian date:
// IAU 1976 precession, IAU 1980 nutation (18 terms), apparent sidereal time; no
// polar motion.
Mat3 EarthRotation(double julianDate);

GeoPoint EcefToGeodetic(const Vec3& p);
Vec3 GeodeticToEcef(double latitude, double longitude, double height);

// Nearer intersection of a ray (unit direction) with the surface at an ellipsoidal
// height; empty when it misses, grazes or points away from the surface, or
// when the ray is not a number.
std::optional<Vec3> IntersectEllipsoid(const Vec3& origin, const Vec3& direction, double height);

}  // namespace lumetra::pg
