/*
 * Turns two scene models into one stereo frame, or refuses with a reason. The footprints are
 * intersected at the reference height, and a point 100 m above the middle of the overlap is traced
 * through each sensor to measure the parallax. That vector fixes eye order, rotation and base
 * ratio. The scene borders are projected last, through the pair itself, so its frame has to be
 * filled in by then.
 */
#include "pg/satellite_pair.h"

#include <algorithm>
#include <cmath>

namespace lumetra::pg {

Polygon SceneFootprint(double height, const RpcSensor& sensor) {
  const double W = sensor.WidthPx(), H = sensor.HeightPx();
  Polygon polygon;
  for (Vec2 corner : {Vec2{0, 0}, Vec2{W, 0}, Vec2{W, H}, Vec2{0, H}}) {
    std::optional<Vec3> g = sensor.ImageToGround(corner, height);
    // One unreachable corner discards the whole polygon, so no partial footprint is returned;
    // MakeSatellitePair then reports that the scenes do not overlap.
    if (!g) return {};
    polygon.push_back({g->x, g->y});
  }
  return polygon;
}

std::optional<StereoPair> MakeSatellitePair(const StereoEye& eyeA,
                                            std::shared_ptr<const RpcSensor> sensorA,
                                            const StereoEye& eyeB,
                                            std::shared_ptr<const RpcSensor> sensorB,
                                            double h0, std::string* message,
                                            std::optional<Vec2> wantedDirection) {
  auto fail = [&](const char* text) -> std::optional<StereoPair> {
    if (message) *message = text;
    return std::nullopt;
  };
  if (!sensorA || !sensorB) return fail("a satellite pair needs the RPC model of both scenes");
  const Polygon overlap =
      IntersectConvexPolygons(SceneFootprint(h0, *sensorA), SceneFootprint(h0, *sensorB));
  if (overlap.size() < 3) return fail("the two scenes do not overlap");
  Vec2 centre{0, 0};
  for (const Vec2& v : overlap) centre = centre + v;
  centre = (1.0 / static_cast<double>(overlap.size())) * centre;

  // Plan shift, per metre of height, of a point 100 m above the model centre seen
  // through the scene and taken back down to the reference plane.
  auto parallax = [&](const RpcSensor& s) -> std::optional<Vec2> {
    std::optional<Vec2> image = s.GroundToImage({centre.x, centre.y, h0 + 100});
    if (!image) return std::nullopt;
    std::optional<Vec3> g = s.ImageToGround(*image, h0);
    if (!g) return std::nullopt;
    return Vec2{(g->x - centre.x) / 100, (g->y - centre.y) / 100};
  };
  const std::optional<Vec2> dA = parallax(*sensorA), dB = parallax(*sensorB);
  if (!dA || !dB) return fail("the RPC inverse fails at the overlap");
  const Vec2 delta = *dA - *dB;
  const double J = std::hypot(delta.x, delta.y);
  // This also keeps the division by J below away from zero: the same scene given twice yields J =
  // 0.
  if (J < 0.02) return fail("the two scenes have no stereo base (B/H below 0.02)");
  Vec2 u = (1 / J) * delta;
  if (wantedDirection && u.x * wantedDirection->x + u.y * wantedDirection->y < 0) u = -1.0 * u;

  StereoPair pair;
  pair.eyes = {eyeA, eyeB};
  pair.sensors = {sensorA, sensorB};
  // Without a wanted direction the dot product is J itself, so only a reversed u leads here.
  // Exchanging the scenes negates their parallax difference, which makes it point along u again.
  if (u.x * delta.x + u.y * delta.y < 0) {
    std::swap(pair.eyes[0], pair.eyes[1]);
    std::swap(pair.sensors[0], pair.sensors[1]);
    pair.swapped = true;
  }
  pair.planNavigation = true;
  pair.referenceHeight = h0;
  pair.modelCentre = centre;
  pair.baseToHeight = J;

  const Vec3 m{centre.x, centre.y, h0};
  const double G = (sensorA->GroundPixelSize(m) + sensorB->GroundPixelSize(m)) / 2;
  // Negated so that NaN is refused as well.
  if (!(G > 0)) return fail("the ground pixel of the scenes cannot be measured");
  pair.groundPixel = G;
  // The first column is u and the second is u turned a quarter left, so the frame's x axis (1, 0)
  // maps to u in plan.
  Mat3 r;
  r.m[0][0] = u.x;
  r.m[0][1] = -u.y;
  r.m[1][0] = u.y;
  r.m[1][1] = u.x;
  pair.epipolarRotation = r;
  const double D = (Length(eyeA.pose.center - m) + Length(eyeB.pose.center - m)) / 2;
  // An equivalent normal case at mean distance D: with D = 638 km and G = 1 m, f is 638000 px.
  pair.focalPx = D / G;
  pair.baseLength = D * J;

  for (int eye = 0; eye < 2; ++eye) {
    const RpcSensor& s = *pair.sensors[static_cast<size_t>(eye)];
    const double W = s.WidthPx(), H = s.HeightPx();
    // The first corner is repeated to close the ring. Each side stops at f = 15/16 because the
    // next one starts at its end corner; W = 2000 gives a point every 125 px.
    const Vec2 corners[5] = {{0, 0}, {W, 0}, {W, H}, {0, H}, {0, 0}};
    EpipolarRect& bounds = pair.eyeBounds[static_cast<size_t>(eye)];
    bool first = true;
    for (int side = 0; side < 4; ++side)
      for (int k = 0; k < 16; ++k) {
        const double f = k / 16.0;
        const Vec2 p = corners[side] + f * (corners[side + 1] - corners[side]);
        std::optional<Vec2> e = pair.SourceToEpipolar(eye, p);
        if (!e) return fail("the RPC inverse fails at the image border");
        if (first) {
          bounds = {e->x, e->y, e->x, e->y};
          first = false;
        }
        bounds.minX = std::min(bounds.minX, e->x);
        bounds.minY = std::min(bounds.minY, e->y);
        bounds.maxX = std::max(bounds.maxX, e->x);
        bounds.maxY = std::max(bounds.maxY, e->y);
      }
  }
  return pair;
}

}  // namespace lumetra::pg
