/*
 * Builds stereo pairs and converts between source pixels, the common epipolar image and block
 * coordinates. MakeFramePair turns two distortion-free cameras into one shared rotation, one focal
 * length and a homography per eye; MakeVirtualPair places two ideal cameras and passes them
 * through it. The mapping methods look for the eye's RPC sensor first and use the frame geometry
 * when there is none. ImageToGround and ProjectGround are opposite directions of one mapping, and
 * RayOnSurface and ModelPoint search for a height on top of them. Failure is an empty optional or
 * an empty polygon.
 */
#include "pg/stereo_pair.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pg/frame_camera.h"
#include "pg/rays.h"
#include "pg/rotation.h"
#include "pg/rpc_sensor.h"

namespace lumetra::pg {

namespace {

void SetMessage(std::string* message, const char* text) {
  if (message) *message = text;
}

// Homogeneous map of a pixel; empty when the point turns behind (w <= 0).
std::optional<Vec2> ApplyHomography(const Mat3& h, Vec2 p) {
  const Vec3 q{p.x, p.y, 1};
  const double w = Dot(h.Row(2), q);
  // Written as a negated comparison so that NaN is refused together with zero and negative values.
  if (!(w > 0)) return std::nullopt;
  return Vec2{Dot(h.Row(0), q) / w, Dot(h.Row(1), q) / w};
}

Mat3 Diagonal(double a, double b, double c) {
  Mat3 m;
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

// Sets the upper entries alone; the last row 0, 0, 1 has to come from the default value of Mat3,
// or the matrix could not be inverted as a camera matrix.
Mat3 CameraMatrix(const FrameCamera& c) {
  Mat3 k;
  k.m[0][0] = c.fxPx;
  k.m[0][1] = c.skewPx;
  k.m[0][2] = c.cxPx;
  k.m[1][1] = c.fyPx;
  k.m[1][2] = c.cyPx;
  return k;
}

}  // namespace

// Chooses which eye is left, builds the common axes and derives both homographies. The wanted plan
// direction, when given, decides what counts as right; levelled keeps the common plane horizontal
// instead of tilting it with the base. On failure the message, if one was passed, holds the
// reason.
std::optional<StereoPair> MakeFramePair(const StereoEye& eyeA, const StereoEye& eyeB,
                                        std::string* message, std::optional<Vec2> wanted,
                                        bool levelled) {
  // A homography maps straight lines to straight lines, so it cannot describe a distorted image.
  if (!eyeA.camera.IsDistortionFree() || !eyeB.camera.IsDistortionFree()) {
    SetMessage(message, "a camera with lens distortion: the stereo model needs the prepared (ideal) images");
    return std::nullopt;
  }
  const Mat3& ra = eyeA.pose.rotation;
  const Mat3& rb = eyeB.pose.rotation;
  // The columns of a rotation are the camera's axes in the block, so these are the mean right and
  // mean backward directions of the two images.
  const Vec3 xm = Normalized(ra.Column(0) + rb.Column(0));
  const Vec3 zm = Normalized(ra.Column(2) + rb.Column(2));

  StereoPair pair;
  pair.eyes = {eyeA, eyeB};
  Vec3 b = eyeB.pose.center - eyeA.pose.center;
  // Takes the plan scale out of the base, so its length is in true units: with k = 0.9996, a
  // difference of 999.6 becomes 1000. ModelPoint puts the scale back after using baseLength.
  if (eyeA.pose.metricFrame.active) {
    b.x /= eyeA.pose.metricFrame.k;
    b.y /= eyeA.pose.metricFrame.k;
  }
  const double length = Length(b);
  if (!(length > 1e-6)) {
    SetMessage(message, "the two images have the same projection centre: no stereo base");
    return std::nullopt;
  }
  pair.baseLength = length;

  // The sign of this product tells whether the base runs with the wanted direction. A base almost
  // at right angles to it gives no dependable sign, and the mean image x axis decides instead.
  const double along = wanted ? b.x * wanted->x + b.y * wanted->y : 0.0;
  const bool useWanted = wanted && std::abs(along) > length * 1e-9;
  const double d = useWanted ? along : Dot(b, xm);
  // Makes eye 0 the left one: a base of (-100, 0, 0) with a wanted direction of (1, 0) swaps the
  // eyes and becomes (100, 0, 0). From here on pair.eyes must be used, since eyeA may now be eye
  // 1.
  if (d < 0) {
    std::swap(pair.eyes[0], pair.eyes[1]);
    pair.swapped = true;
    b = -b;
  }

  Vec3 xe = Normalized(b), ye, ze;
  if (levelled) {
    const Vec2 plan = useWanted ? *wanted : Vec2{b.x, b.y};
    if (!(std::hypot(plan.x, plan.y) > length * 1e-9)) {
      SetMessage(message, "a vertical base: no plan direction for the navigation plane");
      return std::nullopt;
    }
    // The x axis is the plan direction and may differ from the base, so the depth formula of
    // ModelPoint does not hold; planNavigation makes it refuse such a pair.
    xe = Normalized({plan.x, plan.y, 0});
    ze = {0, 0, 1};
    ye = {-xe.y, xe.x, 0};
    pair.planNavigation = true;
  } else {
    // Crossing the mean backward axis with the base gives a y axis at right angles to both. A
    // normalised vector has length 1, so a length not above 0.5 means that the cross product
    // vanished.
    ye = Normalized(Cross(zm, xe));
    if (!(Length(ye) > 0.5)) {
      SetMessage(message, "the base is along the viewing direction: no stereo model");
      return std::nullopt;
    }
    ze = Cross(xe, ye);
  }
  pair.epipolarRotation = Mat3::FromColumns(xe, ye, ze);
  // Both eyes share this focal length, so they have one scale and a parallax can be read as a
  // depth. The absolute value allows for a negative fx.
  pair.focalPx = (std::abs(eyeA.camera.fxPx) + std::abs(eyeB.camera.fxPx)) / 2;

  const Mat3 ke = Diagonal(pair.focalPx, pair.focalPx, 1);
  const Mat3 flip = Diagonal(1, -1, -1);
  const Mat3 ret = Mat3::Transpose(pair.epipolarRotation);
  for (int i = 0; i < 2; ++i) {
    const StereoEye& eye = pair.eyes[static_cast<size_t>(i)];
    const std::optional<Mat3> kinv = Mat3::Inverse(CameraMatrix(eye.camera));
    if (!kinv) {
      SetMessage(message, "singular camera matrix");
      return std::nullopt;
    }
    // Read from right to left: pixel to camera ray, y and z turned to the axes of the pose, camera
    // to block, block to epipolar axes, y and z turned back, scaled by the focal length. For a
    // camera already aligned with the epipolar axes and of that focal length, pixel (cx + 10, cy +
    // 5) lands on (10, 5): the origin is on the common axis, so negative coordinates are normal.
    Mat3 h = Mat3::Multiply(ke, flip);
    h = Mat3::Multiply(h, ret);
    h = Mat3::Multiply(h, eye.pose.rotation);
    h = Mat3::Multiply(h, flip);
    h = Mat3::Multiply(h, *kinv);
    const std::optional<Mat3> hinv = Mat3::Inverse(h);
    if (!hinv) {
      SetMessage(message, "singular epipolar homography");
      return std::nullopt;
    }
    pair.homographies[static_cast<size_t>(i)] = h;
    pair.inverseHomographies[static_cast<size_t>(i)] = *hinv;

    const double w = eye.camera.widthPx, hh = eye.camera.heightPx;
    EpipolarRect bounds{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // The divisor of the homography is linear in the pixel, so if it is positive at the four
    // corners it is positive across the image, and the corners bound the whole mapped image.
    for (const Vec2 corner : {Vec2{0, 0}, Vec2{w, 0}, Vec2{w, hh}, Vec2{0, hh}}) {
      const std::optional<Vec2> e = ApplyHomography(h, corner);
      if (!e) {
        SetMessage(message, "an image corner turns behind the common camera: the images do not form a model");
        return std::nullopt;
      }
      bounds.minX = std::min(bounds.minX, e->x);
      bounds.minY = std::min(bounds.minY, e->y);
      bounds.maxX = std::max(bounds.maxX, e->x);
      bounds.maxY = std::max(bounds.maxY, e->y);
    }
    pair.eyeBounds[static_cast<size_t>(i)] = bounds;
  }
  return pair;
}

// Places two downward-looking cameras at flyingHeight above the centre, half the base to either
// side along the direction. A height of 2000 and a ratio of 0.6 put them 600 before and 600
// behind.
std::optional<StereoPair> MakeVirtualPair(Vec3 centre, Vec2 direction, double flyingHeight,
                                          double baseToHeight, double focalPx, double halfExtent,
                                          const MetricFrame& metricFrame, std::string* message) {
  const double dl = std::hypot(direction.x, direction.y);
  if (!(dl != 0) || !(flyingHeight > 0) || !(baseToHeight > 0) || !(focalPx > 0) ||
      !(halfExtent > 0)) {
    SetMessage(message, "virtual pair: bad parameters");
    return std::nullopt;
  }
  FrameCamera camera;
  camera.name = "virtual";
  // Enough pixels to cover twice halfExtent on the ground: 2 * 500 * 10000 / 2000 = 5000. The
  // limit is applied before the conversion, as a larger double would not fit an int.
  const int size = static_cast<int>(std::min(1e9, 2 * halfExtent * focalPx / flyingHeight));
  camera.widthPx = camera.heightPx = size;
  camera.fxPx = camera.fyPx = focalPx;
  camera.cxPx = camera.cyPx = size / 2.0;

  const Vec2 u{direction.x / dl, direction.y / dl};
  std::array<StereoEye, 2> eyes;
  const double half = flyingHeight * baseToHeight / 2;
  for (int i = 0; i < 2; ++i) {
    StereoEye& eye = eyes[static_cast<size_t>(i)];
    eye.camera = camera;
    eye.pose.rotation = Mat3::FromColumns({u.x, u.y, 0}, {-u.y, u.x, 0}, {0, 0, 1});
    eye.pose.metricFrame = metricFrame;
    const double s = i == 0 ? -half : half;
    eye.pose.center = {centre.x + s * u.x, centre.y + s * u.y, centre.z + flyingHeight};
  }
  std::optional<StereoPair> pair = MakeFramePair(eyes[0], eyes[1], message, u, true);
  // Eye 0 was placed on the side opposite to the direction; a pair that comes back in the other
  // order is refused.
  if (pair && pair->swapped) {
    SetMessage(message, "virtual pair: eyes swapped");
    return std::nullopt;
  }
  return pair;
}

std::optional<Vec2> StereoPair::SourceToEpipolar(int eye, Vec2 point) const {
  if (eye < 0 || eye > 1) return std::nullopt;
  if (const RpcSensor* sensor = sensors[static_cast<size_t>(eye)].get()) {
    const std::optional<Vec3> g = sensor->ImageToGround(point, referenceHeight);
    if (!g) return std::nullopt;
    // The epipolar image of a sensor is a north-up plan at referenceHeight, turned to the epipolar
    // x axis, with y growing downwards. With c = 1, s = 0 and a groundPixel of 0.5, a point 10
    // east and 5 north of the centre becomes (20, -10).
    const double de = g->x - modelCentre.x, dn = g->y - modelCentre.y;
    const double c = epipolarRotation.m[0][0], s = epipolarRotation.m[1][0];
    return Vec2{(c * de + s * dn) / groundPixel, (s * de - c * dn) / groundPixel};
  }
  return ApplyHomography(homographies[static_cast<size_t>(eye)], point);
}

std::optional<Vec2> StereoPair::EpipolarToSource(int eye, Vec2 point) const {
  if (eye < 0 || eye > 1) return std::nullopt;
  if (const RpcSensor* sensor = sensors[static_cast<size_t>(eye)].get()) {
    const double c = epipolarRotation.m[0][0], s = epipolarRotation.m[1][0];
    // The same coefficients as in SourceToEpipolar, because this turn with a reversed y is its own
    // inverse: (20, -10) goes back to 10 east and 5 north.
    const Vec3 g{modelCentre.x + groundPixel * (c * point.x + s * point.y),
                 modelCentre.y + groundPixel * (s * point.x - c * point.y), referenceHeight};
    return sensor->GroundToImage(g);
  }
  return ApplyHomography(inverseHomographies[static_cast<size_t>(eye)], point);
}

std::optional<Vec2> StereoPair::ProjectGround(int eye, Vec3 blockPoint) const {
  if (eye < 0 || eye > 1) return std::nullopt;
  if (const RpcSensor* sensor = sensors[static_cast<size_t>(eye)].get()) {
    // The pixel is dropped back onto the reference plane, so a point above or below that plane
    // moves differently in the two eyes, and this is the parallax.
    const std::optional<Vec2> image = sensor->GroundToImage(blockPoint);
    if (!image) return std::nullopt;
    return SourceToEpipolar(eye, *image);
  }
  const Vec3 v = WorldToCameraVector(eyes[static_cast<size_t>(eye)].pose, blockPoint);
  const double a = Dot(epipolarRotation.Column(0), v);
  const double b = Dot(epipolarRotation.Column(1), v);
  const double c = Dot(epipolarRotation.Column(2), v);
  // The camera looks along negative z, so a point in front has c < 0. With a focal length of 1000,
  // (10, 5, -100) projects to (100, -50).
  if (!(c < 0)) return std::nullopt;
  return Vec2{focalPx * a / -c, -focalPx * b / -c};
}

EyeShaderFrame EyeShaderFrameOf(const StereoPair& pair, int eye, double height) {
  const ImagePose& pose = pair.eyes[eye == 1 ? 1 : 0].pose;
  EyeShaderFrame frame;
  frame.rotation = Mat3::Transpose(pair.epipolarRotation);
  frame.bend = LocalMetricFrame(pose, height);
  // Without a bend, a plain plan scale is folded into the matrix: the columns multiplied by x and
  // y are divided by k, while heights stay as they are.
  if (!frame.bend.active && pose.metricFrame.active && pose.metricFrame.k != 0) {
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 2; ++col) frame.rotation.m[row][col] /= pose.metricFrame.k;
  }
  return frame;
}

// Finds the point at the given height on the ray through an epipolar pixel. Without metric
// corrections the ray is straight and one intersection is enough; with them the length along the
// ray is searched for.
std::optional<Vec3> StereoPair::ImageToGround(int eye, Vec2 p, double height) const {
  if (eye < 0 || eye > 1) return std::nullopt;
  if (const RpcSensor* sensor = sensors[static_cast<size_t>(eye)].get()) {
    const std::optional<Vec2> image = EpipolarToSource(eye, p);
    if (!image) return std::nullopt;
    return sensor->ImageToGround(*image, height);
  }
  const ImagePose& pose = eyes[static_cast<size_t>(eye)].pose;
  // Undoes the projection of ProjectGround: (100, -50) at a focal length of 1000 gives the ray
  // (0.1, 0.05, -1) in epipolar axes.
  Vec3 w = epipolarRotation * Vec3{p.x / focalPx, -p.y / focalPx, -1};
  if (!pose.HasMetricCorrections()) {
    if (pose.metricFrame.active) {
      w.x *= pose.metricFrame.k;
      w.y *= pose.metricFrame.k;
    }
    return RayAtHeight({pose.center, Normalized(w), 0}, height);
  }
  // The ray gives a first point; a secant on the length along w then makes the
  // exact inverse map land on the height.
  const std::optional<Vec3> first = RayAtHeight(RayFromCameraVector(pose, w, height), height);
  if (!first) return std::nullopt;
  const double wl = Length(w);
  const auto heightAt = [&](double t) { return CameraVectorToWorld(pose, t * w).z; };
  double t0 = Length(WorldToCameraVector(pose, *first)) / wl;
  double z0 = heightAt(t0);
  // The secant needs a second start, taken 0.01 percent further along the ray.
  double t1 = 1.0001 * t0;
  double z1 = heightAt(t1);
  // Equal heights end the loop, since their difference is the divisor of the next step.
  for (int step = 0; step < 20 && std::abs(z1 - height) > 1e-9 && z1 != z0; ++step) {
    const double t = t1 - (t1 - t0) * (z1 - height) / (z1 - z0);
    t0 = t1;
    z0 = z1;
    t1 = t;
    z1 = heightAt(t);
  }
  if (!(t1 > 0)) return std::nullopt;
  return CameraVectorToWorld(pose, t1 * w);
}

// Intersects the eye's ray with a surface known through heightAt. Starting at 100 with a surface
// of 120 there, the next probe is at 120; if the surface is 118 there, the slope is (-2 - 20) / 20
// = -1.1 and the third probe is at about 118.18.
std::optional<Vec3> StereoPair::RayOnSurface(
    int eye, Vec2 p, double startHeight,
    const std::function<std::optional<double>(double x, double y)>& heightAt) const {
  if (!heightAt) return std::nullopt;
  // r(h) = surface height under the ray's point at h, minus h; its root is sought.
  struct Probe {
    double h = 0, r = 0;
    Vec3 point;
  };
  const auto probe = [&](double h) -> std::optional<Probe> {
    const std::optional<Vec3> g = ImageToGround(eye, p, h);
    if (!g) return std::nullopt;
    const std::optional<double> z = heightAt(g->x, g->y);
    if (!z || !std::isfinite(*z)) return std::nullopt;
    return Probe{h, *z - h, *g};
  };
  std::optional<Probe> a = probe(startHeight);
  if (!a) return std::nullopt;
  // Within 0.005 the surface height just read is taken as the answer, and the point is computed
  // once more at that height.
  if (std::abs(a->r) < 0.005) return ImageToGround(eye, p, a->h + a->r);
  std::optional<Probe> b = probe(startHeight + a->r);
  for (int step = 0; b && step < 20; ++step) {
    if (std::abs(b->r) < 0.005) return ImageToGround(eye, p, b->h + b->r);
    // A secant while the residual changes with the height, else a plain step
    // to the surface's height.
    const double slope = (b->r - a->r) / (b->h - a->h);
    // A slope near zero would throw the next height far away, and two probes at one height give no
    // finite slope. On level ground the slope is -1 and both forms agree.
    const double next = std::abs(slope) > 1e-3 && std::isfinite(slope)
                            ? b->h - b->r / slope
                            : b->h + b->r;
    a = b;
    b = probe(next);
  }
  // Reached when a probe finds no surface height or no ground point, or when 20 steps were not
  // enough.
  return std::nullopt;
}

// Intersects a pixel of the left eye with a column of the right one; the row is taken from the
// left, as both eyes share rows. The residual is how far the left ray's point at a height falls
// from rightX in the right eye.
std::optional<Vec3> StereoPair::ModelPoint(Vec2 left, double rightX) const {
  struct Evaluation {
    bool ok = false;
    double r = 0;
    Vec3 point;
  };
  const auto evaluate = [&](double h) {
    Evaluation e;
    const std::optional<Vec3> g = ImageToGround(0, left, h);
    if (!g) return e;
    const std::optional<Vec2> q = ProjectGround(1, *g);
    if (!q) return e;
    return Evaluation{true, q->x - rightX, *g};
  };

  if (IsSatellite()) {
    double h0 = referenceHeight, h1 = h0 + 10;
    Evaluation e0 = evaluate(h0), e1 = evaluate(h1);
    for (int i = 0; i < 30; ++i) {
      if (!e0.ok || !e1.ok) return std::nullopt;
      if (std::abs(e1.r) < 1e-6) return ImageToGround(0, left, h1);
      if (e1.r == e0.r) return std::nullopt;
      const double h2 = h1 - (h1 - h0) * e1.r / (e1.r - e0.r);
      h0 = h1;
      e0 = e1;
      h1 = h2;
      e1 = evaluate(h2);
    }
    return std::nullopt;
  }
  // Tested after the satellite branch, so pairs with sensors are still solved by their search.
  if (planNavigation) return std::nullopt;

  const double parallax = left.x - rightX;
  if (!(parallax > 0)) return std::nullopt;
  // Depth from parallax: 4000 * 600 / 1200 = 2000. A parallax of zero or less was refused above,
  // as the rays do not meet in front of the cameras.
  const double z = focalPx * baseLength / parallax;
  Vec3 v = epipolarRotation * Vec3{left.x * z / focalPx, -left.y * z / focalPx, -z};
  const ImagePose& pose = eyes[0].pose;
  if (pose.metricFrame.active) {
    v.x *= pose.metricFrame.k;
    v.y *= pose.metricFrame.k;
  }
  const Vec3 straight = pose.center + v;
  if (!pose.HasMetricCorrections()) return straight;

  // Refine the height with a secant on the parallax residual.
  double h0 = straight.z, h1 = h0 + 1;
  Evaluation e0 = evaluate(h0), e1 = evaluate(h1);
  // The last evaluation that worked, for the check after the loop.
  std::optional<Evaluation> current;
  if (e1.ok) current = e1;
  else if (e0.ok) current = e0;
  for (int step = 0; step < 20; ++step) {
    if (!e0.ok) break;
    if (!e1.ok) return straight;
    if (std::abs(e1.r) < 1e-9 || e1.r == e0.r) return e1.point;
    const double h2 = h1 - (h1 - h0) * e1.r / (e1.r - e0.r);
    h0 = h1;
    e0 = e1;
    h1 = h2;
    e1 = evaluate(h2);
    if (e1.ok) current = e1;
  }
  // The refined point is taken if it meets the column within 1e-6 pixel; otherwise the uncorrected
  // point is the fallback.
  if (current && std::abs(current->r) < 1e-6) return current->point;
  return straight;
}

// The inset is a fraction of the image sides: 0.1 of a 1000-pixel width puts the corners at 100
// and 900. The corners go round the image in order, as a polygon needs, and one corner without a
// ground point empties the footprint.
Polygon StereoPair::EyeFootprint(int eye, double height, double inset) const {
  if (eye < 0 || eye > 1) return {};
  if (const RpcSensor* sensor = sensors[static_cast<size_t>(eye)].get()) {
    const double w = sensor->WidthPx(), h = sensor->HeightPx(), q = inset;
    Polygon result;
    for (const Vec2 corner : {Vec2{q * w, q * h}, Vec2{w - q * w, q * h}, Vec2{w - q * w, h - q * h},
                              Vec2{q * w, h - q * h}}) {
      const std::optional<Vec3> g = sensor->ImageToGround(corner, height);
      if (!g) return {};
      result.push_back({g->x, g->y});
    }
    return result;
  }
  const StereoEye& e = eyes[static_cast<size_t>(eye)];
  return ImageFootprint(e.camera, e.pose, height, inset);
}

// The ground seen by both eyes at this height, with the inset applied to both images before they
// are intersected.
Polygon StereoPair::ModelArea(double height, double inset) const {
  return IntersectConvexPolygons(EyeFootprint(0, height, inset), EyeFootprint(1, height, inset));
}

}  // namespace lumetra::pg
