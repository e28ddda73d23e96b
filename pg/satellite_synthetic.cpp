/*
 * Builds test scenes from a simple orbit instead of real imagery. A specification becomes a
 * pushbroom model in Earth-centred coordinates, an RPC is fitted to it, and the results are
 * gathered in a block with one camera per image. The stereo variants add the geographic grid,
 * create sensors from the block and hand them to MakeSatellitePair. A failure at any stage returns
 * nothing, so later stages work on complete input.
 */
#include "pg/satellite_synthetic.h"

#include <cmath>
#include <memory>

#include "pg/rpc_fit.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_pair.h"
#include "pg/satellite_geo.h"

namespace lumetra::pg {
namespace {

// Returns the quaternion scalar first. Each branch divides by four times a component that is large
// for that matrix, so s stays at 2 or more. A half turn about x has trace -1 and takes the second
// branch: s = 4, giving (0, 1, 0, 0).
Quaternion FromRotation(const Mat3& r) {
  const auto& m = r.m;
  const double trace = m[0][0] + m[1][1] + m[2][2];
  Quaternion q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {s / 4, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
    q = {(m[2][1] - m[1][2]) / s, s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
  } else if (m[1][1] > m[2][2]) {
    const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
    q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s};
  } else {
    const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
    q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4};
  }
  return q;
}

}  // namespace

PushbroomModel MakeSyntheticPushbroom(const SyntheticSceneSpec& spec) {
  constexpr double kAltitude = 600000.0, kSpeed = 7000.0, kDeg = M_PI / 180;
  const double lat = spec.latitude * kDeg, lon = spec.longitude * kDeg;
  const Vec3 east{-std::sin(lon), std::cos(lon), 0};
  const Vec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const Vec3 up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  const Vec3 target = GeodeticToEcef(spec.latitude, spec.longitude, 0);
  // A tilt of 20 degrees puts the satellite 218 km north at time 0. The across-track offset has
  // the opposite sign: 3 degrees puts it 31 km west.
  const double n0 = kAltitude * std::tan(spec.alongTrackTiltDeg * kDeg);
  const double e0 = -kAltitude * std::tan(spec.acrossTrackTiltDeg * kDeg);
  // Straight track in the target's local frame, southwards, centred on time 0.
  auto position = [&](double t) {
    return target + e0 * east + (n0 - kSpeed * t) * north + kAltitude * up;
  };

  PushbroomModel m;
  m.epochJd = 2460000.5;
  // Orbit points cover -4 to 4 s, far more than the 0.29 s that 2000 lines of 1 m take at 7000
  // m/s.
  for (int i = -8; i <= 8; ++i) {
    const double t = i * 0.5;
    const Vec3 p = position(t);
    m.orbit.push_back({t, p.x, p.y, p.z});
  }
  // Sensor frame: z towards the target, y along the line (eastwards), x = y x z.
  const Vec3 z = Normalized(target - position(0));
  // Removing the part of east along z keeps the axes perpendicular when the sensor is tilted
  // across the track.
  const Vec3 y = Normalized(east - Dot(east, z) * z);
  const Vec3 x = Cross(y, z);
  const Quaternion q = FromRotation(Mat3::FromColumns(x, y, z));
  // The same quaternion at both ends holds the attitude constant, so the view moves over the
  // ground with the satellite.
  m.attitudes = {{-4, q.q0, q.q1, q.q2, q.q3}, {4, q.q0, q.q1, q.q2, q.q3}};
  m.attitudeFrame = 0;

  const double range = Length(target - position(0));
  // The angle of one pixel comes from the slant range, not the altitude: at 20 degrees that is
  // about 638 km, so 1 m is about 1.57e-6 rad.
  const double ifov = spec.groundPixelM / range;
  m.widthPx = spec.widthPx;
  m.heightPx = spec.heightPx;
  m.linePeriod = spec.groundPixelM / kSpeed;
  // The middle line falls on time 0, the moment for which the attitude was aimed at the target.
  m.lineOrigin = spec.heightPx / 2.0;
  m.lineTime0 = 0;
  // Across-track look angle ifov * (s - W/2): Y = -xlos(s).
  m.xlos = {ifov * spec.widthPx / 2.0, -ifov, 0, 0};
  // No look angle along the track: the forward or backward tilt comes from the attitude alone.
  m.ylos = {0, 0, 0, 0};
  return m;
}

std::optional<PhotoBlock> MakeSyntheticSatelliteBlock(std::span<const SyntheticSceneSpec> scenes,
                                                      std::string* error) {
  PhotoBlock block;
  block.sourceFormat = "satellite";
  block.epsg = 32633;
  block.heightsAboveSea = false;
  for (size_t i = 0; i < scenes.size(); ++i) {
    const SyntheticSceneSpec& spec = scenes[i];
    std::optional<RpcModel> rpc = FitRpcToPushbroom(MakeSyntheticPushbroom(spec), spec.fitMinHeight, spec.fitMaxHeight, nullptr, error);
    if (!rpc) return std::nullopt;
    FrameCamera camera;
    camera.name = "scene " + std::to_string(i + 1);
    camera.widthPx = spec.widthPx;
    camera.heightPx = spec.heightPx;
    block.cameras.push_back(camera);
    BlockImage image;
    image.label = camera.name;
    // Camera and image are appended together, so they share the scene's index.
    image.camera = static_cast<int>(i);
    image.rpc = std::make_shared<const RpcModel>(*rpc);
    block.images.push_back(image);
  }
  return block;
}

std::optional<PhotoBlock> MakeSyntheticStereoBlock(std::string* error) {
  SyntheticSceneSpec forward, backward;
  forward.alongTrackTiltDeg = 20;
  backward.alongTrackTiltDeg = -20;
  backward.acrossTrackTiltDeg = 3;
  const SyntheticSceneSpec specs[] = {forward, backward};
  std::optional<PhotoBlock> block = MakeSyntheticSatelliteBlock(specs, error);
  // A zero geoid height everywhere leaves the heights ellipsoidal.
  auto noGeoid = [](double, double, std::string*) { return std::optional<double>(0); };
  if (!block || !AttachSatelliteGeo(*block, noGeoid, error)) return std::nullopt;
  return block;
}

std::optional<StereoPair> MakeSyntheticSatellitePair(std::string* error, Vec3* target) {
  const std::optional<PhotoBlock> block = MakeSyntheticStereoBlock(error);
  if (!block) return std::nullopt;
  const auto forward = MakeRpcSensor(*block, 0), backward = MakeRpcSensor(*block, 1);
  const std::optional<Vec3> centre = forward && backward ? forward->ImageToGround({1000, 1000}, 0) : std::nullopt;
  if (!centre) {
    if (error) *error = "the synthetic scenes have no sensor that reaches the ground";
    return std::nullopt;
  }
  // Written before the pair is made, so it is set even if that last step fails.
  if (target) *target = *centre;
  StereoEye a, b;
  a.pose.center = {centre->x, centre->y + 218000, 600000};
  b.pose.center = {centre->x, centre->y - 218000, 600000};
  return MakeSatellitePair(a, forward, b, backward, 100, error);
}

}  // namespace lumetra::pg
