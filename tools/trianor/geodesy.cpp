/*
 * Carries positions, rotations and uncertainties between the local frame, geocentric axes, WGS 84
 * and a project system. A coordinate goes from the local frame to geocentric, to latitude and
 * longitude, then through the transformation that OpenCrs built; directions follow by
 * differentiating that same chain in LocalToCrsRotation. TransformAttitudes uses this on the way
 * in, ProjectBlock on the way out, and ProjectBlockLocal replaces the chain with the identity.
 * Rotations are row-major 3 x 3 arrays throughout, and geodetic triples are ordered latitude,
 * longitude, height.
 */
#include "tools/trianor/geodesy.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <Eigen/Dense>
#include <ogr_spatialref.h>

#include "base/number_text.h"
#include "base/text.h"
#include "pg/gdal_quiet.h"
#include "pg/proj_data.h"
#include "pg/pushbroom.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at {

namespace {

// The header only forward-declares the transformation class, so the deleter is supplied from here,
// where the type is complete.
void DestroyTransform(OGRCoordinateTransformation* t) { OGRCoordinateTransformation::DestroyCT(t); }

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Angle sigmas (degrees) of the exchange angles in frame Q from the angle-axis
// covariance of R, by central differences of the angles.
std::array<double, 3> AngleSigmas(const Mat9& r, const Mat9& q, const double* cov) {
  // The steps below are added to the components of this vector, so cov must be the 3 x 3
  // covariance of those same components, in radians squared.
  const Vec3d w = RotationToAngleAxis(r);
  double jac[3][3];
  for (int j = 0; j < 3; ++j) {
    Vec3d plus = w, minus = w;
    plus[j] += 1e-6;
    minus[j] -= 1e-6;
    const Vec3d a = OpkDegreesInFrame(AngleAxisToRotation(plus), q);
    const Vec3d b = OpkDegreesInFrame(AngleAxisToRotation(minus), q);
    // The remainder removes a wrap between the two evaluations: 179.9999 minus -179.9999 is
    // 359.9998, which becomes -0.0002. Dividing by the full 2e-6 step leaves degrees per radian,
    // so the sigmas come out in degrees.
    for (int i = 0; i < 3; ++i) jac[i][j] = std::remainder(a[i] - b[i], 360.0) / 2e-6;
  }
  std::array<double, 3> sigmas{};
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) v += jac[i][a] * cov[3 * a + b] * jac[i][b];
    // Rounding can leave a tiny negative variance, whose root would be NaN.
    sigmas[i] = std::sqrt(std::max(0.0, v));
  }
  return sigmas;
}

// q turns local axes into output axes, and centre must already be in the output system. index is
// the position in the caller's image list, kept because unoriented images are skipped there.
ProjectedImage ProjectImage(int index, const AtImage& image, const Vec3d& centre, const Mat9& q) {
  ProjectedImage out;
  out.imageIndex = index;
  out.centre = centre;
  out.rotation = Multiply(q, OpkFromPose(image.rotation));
  out.omegaPhiKappaDeg = OpkDegreesInFrame(image.rotation, q);
  if (image.hasPoseCovariance) {
    out.hasSigmas = true;
    // The first nine values are the covariance of the centre, the next nine that of the rotation.
    const double* sc = image.poseCovariance.data();
    for (int i = 0; i < 3; ++i) {
      double v = 0;
      // Diagonal element i of q C qᵀ: the variance along output axis i, including the correlations
      // between the local axes.
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) v += q[3 * i + a] * sc[3 * a + b] * q[3 * i + b];
      out.sigmas[i] = std::sqrt(std::max(0.0, v));
    }
    const auto angles = AngleSigmas(image.rotation, q, sc + 9);
    for (int i = 0; i < 3; ++i) out.sigmas[3 + i] = angles[i];
  }
  return out;
}

}  // namespace

std::string SetupProjData() { return pg::ConfigureProjData(); }

std::optional<Vec3d> CrsTransform::ToWgs84(double x, double y, double z) const {
  if (!toWgs84) return std::nullopt;
  double px = x, py = y, pz = z;
  if (!toWgs84->Transform(1, &px, &py, &pz)) return std::nullopt;
  if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
  // The transformation works in longitude, latitude order, so the two are swapped here. The height
  // returned is the caller's z, not pz, which is also why pz is not tested above.
  return Vec3d{py, px, z};
}

std::optional<Vec3d> CrsTransform::FromWgs84(double latitude, double longitude, double h) const {
  if (!fromWgs84) return std::nullopt;
  double px = longitude, py = latitude, pz = h;
  if (!fromWgs84->Transform(1, &px, &py, &pz)) return std::nullopt;
  if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
  return Vec3d{px, py, h};
}

std::unique_ptr<CrsTransform> OpenCrs(const std::string& text, std::string* error) {
  const pg::QuietGdalErrors quiet;  // failures are reported through *error
  OGRSpatialReference srs;
  // Only the all-upper and all-lower prefixes count; "Epsg:4326" is read as WKT.
  const bool isEpsg = text.size() >= 5 && (text.rfind("EPSG:", 0) == 0 || text.rfind("epsg:", 0) == 0);
  OGRErr err;
  int code = 0;
  if (isEpsg) {
    // The code is the whole rest of the text ("EPSG:4326x" names no system).
    const std::optional<int64_t> number = base::ParseWholeInteger(base::TrimBlanks(text.substr(5)));
    // The range is tested in 64 bits before narrowing; otherwise 4294971622 could wrap to 4326 and
    // open the wrong system. Zero marks a failure.
    code = number && *number >= 1 && *number <= INT32_MAX ? static_cast<int>(*number) : 0;
    err = code >= 1 ? srs.importFromEPSG(code) : OGRERR_UNSUPPORTED_SRS;
  } else {
    err = srs.importFromWkt(text.c_str());
  }
  if (err != OGRERR_NONE) {
    if (error) *error = "the CRS '" + text + "' is not readable";
    return nullptr;
  }
  // Fixes the order as x or longitude first, whatever the authority defines. ToWgs84 and FromWgs84
  // rely on it for both systems; without it EPSG:4326 would deliver latitude first.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReference wgs;
  wgs.importFromEPSG(4979);
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  auto result = std::make_unique<CrsTransform>();
  // Each pointer is assigned together with its deleter, since the default one in the struct is
  // null.
  result->toWgs84 = {OGRCreateCoordinateTransformation(&srs, &wgs), DestroyTransform};
  result->fromWgs84 = {OGRCreateCoordinateTransformation(&wgs, &srs), DestroyTransform};
  if (!result->toWgs84 || !result->fromWgs84) {
    if (error) *error = "no transformation between '" + text + "' and WGS84 (PROJ database missing?)";
    return nullptr;
  }
  // GDAL allocates this string, so it is copied and then released with CPLFree, which accepts null
  // after a failed export.
  char* wkt = nullptr;
  if (srs.exportToWkt(&wkt) == OGRERR_NONE && wkt) result->wkt = wkt;
  CPLFree(wkt);
  if (isEpsg) {
    result->epsgCode = code;
    result->hasEpsgCode = true;
  } else if (const char* authority = srs.GetAuthorityName(nullptr);
             authority && base::EqualsIgnoreCaseAscii(authority, "EPSG")) {
    // Only an EPSG authority gives the code: a system of another register
    // ("ESRI", 102100) has no EPSG code, and its number under that name would
    // name another system or none.
    if (const char* code = srs.GetAuthorityCode(nullptr)) {
      // Text that is not a number gives 0 and so leaves hasEpsgCode false.
      result->epsgCode = std::atoi(code);
      result->hasEpsgCode = result->epsgCode > 0;
    }
  }
  // TransformAttitudes chooses its branch by this flag.
  result->geographic = srs.IsGeographic();
  return result;
}

Vec3d GeodeticToEcef(double latitude, double longitude, double h) {
  const pg::Vec3 x = pg::GeodeticToEcef(latitude, longitude, h);
  return {x.x, x.y, x.z};
}

Vec3d EcefToGeodetic(const Vec3d& x) {
  const pg::GeoPoint g = pg::EcefToGeodetic(pg::Vec3{x[0], x[1], x[2]});
  return {g.latitude, g.longitude, g.height};
}

LocalFrame LocalFrame::At(double latitude, double longitude, double h) {
  LocalFrame f;
  f.originGeodetic = {latitude, longitude, h};
  f.originEcef = GeodeticToEcef(latitude, longitude, h);
  const double phi = latitude * kDegToRad, lambda = longitude * kDegToRad;
  const double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lambda), cl = std::cos(lambda);
  // Written row by row, with east, north and up as columns. At latitude 0, longitude 0 these are
  // (0, 1, 0), (0, 0, 1) and (1, 0, 0).
  f.enuToEcef = {-sl, -sp * cl, cp * cl, cl, -sp * sl, cp * sl, 0, cp, sp};
  return f;
}

Vec3d LocalFrame::ToEcef(const Vec3d& p) const { return Add(Apply(enuToEcef, p), originEcef); }
// The matrix is orthonormal, so its transpose is its inverse; the origin must be subtracted before
// rotating.
Vec3d LocalFrame::FromEcef(const Vec3d& x) const { return Apply(Transpose(enuToEcef), Sub(x, originEcef)); }
Vec3d LocalFrame::ToGeodetic(const Vec3d& p) const { return EcefToGeodetic(ToEcef(p)); }
Vec3d LocalFrame::FromGeodetic(double latitude, double longitude, double h) const {
  return FromEcef(GeodeticToEcef(latitude, longitude, h));
}

std::optional<Mat9> LocalToCrsRotation(const LocalFrame& frame, const CrsTransform& crs, const Vec3d& p) {
  auto project = [&](const Vec3d& q) {
    const Vec3d g = frame.ToGeodetic(q);
    return crs.FromWgs84(g[0], g[1], g[2]);
  };
  const auto p0 = project(p);
  if (!p0) return std::nullopt;
  Eigen::Matrix3d jac;
  for (int k = 0; k < 3; ++k) {
    Vec3d q = p;
    // A step of one metre makes the plain difference below the derivative itself, with no
    // division.
    q[k] += 1.0;
    const auto pk = project(q);
    if (!pk) return std::nullopt;
    for (int i = 0; i < 3; ++i) jac(i, k) = (*pk)[i] - (*p0)[i];
  }
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(jac, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // Dropping the singular values removes scale and shear: a uniform map scale of 0.9996 leaves the
  // rotation untouched.
  const Eigen::Matrix3d qm = svd.matrixU() * svd.matrixV().transpose();
  // A negative determinant means a mirrored system, for instance one with a single axis reversed,
  // which no rotation can represent.
  if (qm.determinant() < 0) return std::nullopt;
  Mat9 out;
  for (int i = 0; i < 9; ++i) out[i] = qm(i / 3, i % 3);
  return out;
}

// Reads attitudeDeg and writes attitude, so a repeated call starts from the same input. The
// projected branch needs image.gnss already in the local frame. On failure, the images before the
// failing one have already been changed.
bool TransformAttitudes(std::vector<AtImage>& images, const LocalFrame& frame,
                        const CrsTransform& gnssCrs, std::string* error) {
  for (AtImage& image : images) {
    if (!image.hasAttitude) continue;
    if (!image.hasGnss) {
      image.hasAttitude = false;
      continue;
    }
    Mat9 y;
    if (gnssCrs.geographic) {
      // In a geographic system the angles refer to east, north and up at the image itself. Going
      // through geocentric axes accounts for the tilt and turn between that frame and the block's.
      const LocalFrame at = LocalFrame::At(image.gnssRaw[0], image.gnssRaw[1], image.gnssRaw[2]);
      y = Multiply(Transpose(frame.enuToEcef), at.enuToEcef);
    } else {
      const auto q = LocalToCrsRotation(frame, gnssCrs, image.gnss);
      if (!q) {
        if (error) *error = "the GNSS CRS does not transform the attitude of " + image.name;
        return false;
      }
      // q leads from the local frame to the GNSS system; the attitude needs the opposite
      // direction.
      y = Transpose(*q);
    }
    const Mat9 m = RotationFromOpk(image.attitudeDeg[0] * kDegToRad, image.attitudeDeg[1] * kDegToRad,
                                   image.attitudeDeg[2] * kDegToRad);
    image.attitude = PoseRotationFromOpk(Multiply(y, m));
  }
  return true;
}

bool ProjectBlock(const LocalFrame& frame, const CrsTransform& crs, const std::vector<AtImage>& images,
                  const std::vector<Track>& tracks, std::vector<GroundPoint>& groundPoints,
                  ProjectedBlock& block, std::string* error) {
  // Clears results of an earlier call. After a failure the block holds the images handled so far.
  block = ProjectedBlock{};
  block.wkt = crs.wkt;
  block.epsgCode = crs.epsgCode;
  block.hasEpsgCode = crs.hasEpsgCode;
  auto toCrs = [&](const Vec3d& p) {
    const Vec3d g = frame.ToGeodetic(p);
    return crs.FromWgs84(g[0], g[1], g[2]);
  };
  for (size_t i = 0; i < images.size(); ++i) {
    const AtImage& image = images[i];
    if (!image.oriented) continue;
    const auto centre = toCrs(image.centre);
    const auto q = centre ? LocalToCrsRotation(frame, crs, image.centre) : std::nullopt;
    if (!centre || !q) {
      if (error) *error = "the centre of " + image.name + " cannot be transformed to the project CRS";
      return false;
    }
    ProjectedImage out = ProjectImage(static_cast<int>(i), image, *centre, *q);
    if (image.hasGnss) {
      out.hasGnssResidual = true;
      // Computed minus measured antenna position. The difference is formed in the local frame and
      // then only rotated, so it stays in metres, free of map scale.
      out.gnssResidual = Apply(*q, Sub(Add(image.centre, image.antennaOffset), image.gnss));
    }
    block.images.push_back(out);
  }
  // Unlike an image centre, a tie point that cannot be transformed is left out without failing the
  // block.
  for (size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].valid) continue;
    if (const auto p = toCrs(tracks[t].position))
      block.tiePoints.push_back({static_cast<std::int32_t>(t), *p});
  }
  // Residuals are adjusted minus surveyed, in project coordinates. If the transformation fails,
  // the previous residual stays as it was.
  for (GroundPoint& g : groundPoints) {
    if (g.solved)
      if (const auto p = toCrs(g.adjusted)) g.residual = Sub(*p, g.surveyed);
    if (g.crossValidated)
      if (const auto p = toCrs(g.crossPosition)) g.crossResidual = Sub(*p, g.surveyed);
  }
  return true;
}

// With the identity as q, centres, angles and sigmas stay in the local axes. No GNSS residuals are
// set here.
void ProjectBlockLocal(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                       ProjectedBlock& block) {
  block = ProjectedBlock{};
  block.crsName = "LOCAL";
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i].oriented)
      block.images.push_back(ProjectImage(static_cast<int>(i), images[i], images[i].centre, kIdentity9));
  for (size_t t = 0; t < tracks.size(); ++t)
    if (tracks[t].valid) block.tiePoints.push_back({static_cast<std::int32_t>(t), tracks[t].position});
}

// Depends on the current centres and orientation flags, so it has to run again after they change.
void SetRefraction(std::vector<AtImage>& images, double h0, double groundZ) {
  // Heights enter the formula in kilometres, so the 0.01 below is 10 m.
  const double h = (h0 + groundZ) / 1000;
  for (AtImage& image : images) {
    const double H = (h0 + image.centre[2]) / 1000;
    double k = 0;
    // Both terms cancel at H = h, and the coefficient grows from there. With h0 and groundZ 0 and
    // a centre at z = 1000, H is 1, the second term vanishes and k = 2410 / 245 * 1e-6, about
    // 9.84e-6.
    if (image.oriented && h + 0.01 < H)
      k = (2410 * H / (H * H - 6 * H + 250) - 2410 * h * h / ((h * h - 6 * h + 250) * H)) * 1e-6;
    // Written for every image, so one that is unoriented or too low gets 0 instead of keeping an
    // old value.
    image.refraction = k;
  }
}

}  // namespace lumetra::at
