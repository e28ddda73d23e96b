// The stereo model of two images: eyes, epipolar frame and the mappings
// between source images, epipolar images and the ground.
//
// Eye 0 is the left eye, eye 1 the right; the epipolar x axis runs along the
// base from eye 0 to eye 1, y runs down; a model point has the same epipolar
// y in both eyes and x0 - x1 > 0 in front of a frame pair. Frame and virtual
// pairs hold no sensors; satellite pairs (MakeSatellitePair, satellite_pair.h)
// hold two.
// A built pair is immutable and may be read by several threads at once.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pg/footprint.h"
#include "pg/frame_camera.h"
#include "pg/photo_block.h"

namespace lumetra::pg {

class RpcSensor;

struct StereoEye {
  FrameCamera camera;
  ImagePose pose;
};

// An epipolar rectangle, pixels.
struct EpipolarRect {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
};

struct StereoPair {
  std::array<StereoEye, 2> eyes;
  bool swapped = false;         // eye 0 holds the second image given
  bool planNavigation = false;  // epipolar frame levelled (z vertical)
  // Frame pairs: columns xe, ye, ze of the epipolar frame in block
  // coordinates. Satellite pairs: [[c, -s, 0], [s, c, 0], [0, 0, 1]].
  Mat3 epipolarRotation;
  double focalPx = 0;
  double baseLength = 0;
  std::array<Mat3, 2> homographies;         // source pixel -> epipolar pixel
  std::array<Mat3, 2> inverseHomographies;  // epipolar pixel -> source pixel
  std::array<EpipolarRect, 2> eyeBounds;
  std::array<std::shared_ptr<const RpcSensor>, 2> sensors;  // satellite pairs only
  double referenceHeight = 0;  // satellite: height of the epipolar plane
  double groundPixel = 0;      // satellite: ground size of an epipolar pixel, m
  double baseToHeight = 0;     // satellite
  Vec2 modelCentre;            // satellite: plan origin of the epipolar frame

  bool IsSatellite() const { return sensors[0] != nullptr; }

  std::optional<Vec2> SourceToEpipolar(int eye, Vec2 point) const;
  std::optional<Vec2> EpipolarToSource(int eye, Vec2 point) const;
  std::optional<Vec2> ProjectGround(int eye, Vec3 blockPoint) const;
  // The block point seen at the epipolar point at the given height.
  std::optional<Vec3> ImageToGround(int eye, Vec2 epipolarPoint, double height) const;
  // Where the ray of an eye's epipolar point meets a surface given by its
  // height at plan points: from startHeight, the ray's point at a height
  // takes the surface's height there until the two agree within 5 mm (secant
  // steps, at most 20); nothing when the ray leaves the surface, turns behind
  // the image or does not settle.
  std::optional<Vec3> RayOnSurface(int eye, Vec2 epipolarPoint, double startHeight,
                                   const std::function<std::optional<double>(double x, double y)>& heightAt) const;
  // The point projecting to leftPoint in eye 0 with epipolar x rightX in eye 1.
  std::optional<Vec3> ModelPoint(Vec2 leftPoint, double rightX) const;
  Polygon EyeFootprint(int eye, double height, double inset) const;
  Polygon ModelArea(double height, double inset) const;
};

// What a shader needs to take block points into one eye of a frame pair the
// way ProjectGround does: d = point - eye centre; when bend.active, d.xy is
// scaled by bend.inverseScale, d.z lowered by bend.curvature (d.x^2 + d.y^2)
// and d.xy widened by the refraction; then v = rotation d, and the epipolar
// point is (focalPx v.x / -v.z, -focalPx v.y / -v.z). The rotation is the
// transpose of the epipolar rotation, its first two columns divided by the map
// scale when the metric frame corrects the scale alone. The bend is taken at
// one height for the whole view (refraction varies little over it).
struct EyeShaderFrame {
  Mat3 rotation;
  LocalMetricFrame bend;
};
EyeShaderFrame EyeShaderFrameOf(const StereoPair& pair, int eye, double height);

// Stereo model of two frame images with distortion-free cameras. The optional
// wanted plan direction orients the base; levelled asks for a horizontal
// navigation plane. On failure returns nothing and sets *message when given.
std::optional<StereoPair> MakeFramePair(const StereoEye& eyeA, const StereoEye& eyeB,
                                        std::string* message = nullptr,
                                        std::optional<Vec2> wantedDirection = std::nullopt,
                                        bool levelled = false);

// A synthetic levelled nadir pair over a block point, the base along the plan
// direction.
std::optional<StereoPair> MakeVirtualPair(Vec3 centre, Vec2 direction, double flyingHeight,
                                          double baseToHeight, double focalPx,
                                          double halfExtent, const MetricFrame& metricFrame,
                                          std::string* message = nullptr);

}  // namespace lumetra::pg
