/*
 * Turns a pixel of an oriented image into a ray: the pixel is undistorted through the model,
 * rotated out of the camera and bent for refraction. The model passed to ImageRay must come from
 * the same camera, because the rolling-shutter flag and image height are read from that camera.
 */
#include "tools/trianor/image_ray.h"

#include <cmath>

#include "tools/trianor/camera_model.h"

namespace lumetra::at {

pg::FrameCamera MakeCameraModel(const AtCamera& camera) {
  pg::FrameCamera model;
  model.name = camera.name;
  model.widthPx = camera.widthPx;
  model.heightPx = camera.heightPx;
  model.pixelSizeMm = camera.pixelSizeMm;
  const CameraParams& p = camera.params;
  model.fxPx = p.f;
  model.fyPx = p.f * (1 + p.b1);
  model.cxPx = p.cx;
  model.cyPx = p.cy;
  model.k1 = p.k1;
  model.k2 = p.k2;
  model.k3 = p.k3;
  model.p1 = p.p1;
  model.p2 = p.p2;
  model.radialStep = p.radialStep;
  model.radialNodes = p.radialNodes;
  return model;
}

std::optional<std::array<double, 2>> PixelToNormalized(const pg::FrameCamera& model, double x, double y) {
  const std::optional<pg::Vec2> n = model.PixelToNormalized({x, y}, true);
  if (!n) return std::nullopt;
  return std::array<double, 2>{n->x, n->y};
}

std::optional<ImageRayResult> ImageRay(const pg::FrameCamera& model, const AtCamera& camera, const AtImage& image,
                                       double x, double y) {
  const auto n = PixelToNormalized(model, x, y);
  if (!n) return std::nullopt;
  ImageRayResult ray;
  ray.origin = image.centre;
  Vec3d v = {(*n)[0], (*n)[1], 1};
  if (camera.rollingShutter) {
    // tau runs from -0.5 at the first row to 0.5 at the last: row 750 of 1000 gives 0.25, and the
    // middle row keeps the image's own pose.
    const double tau = camera.heightPx > 0 ? y / camera.heightPx - 0.5 : 0;
    for (int i = 0; i < 3; ++i) ray.origin[i] += tau * image.rsVelocity[i];
    const Vec3d w = {-tau * image.rsAngular[0], -tau * image.rsAngular[1], -tau * image.rsAngular[2]};
    v = RotateAbout(w, v);
  }
  Vec3d d = Apply(Transpose(image.rotation), v);
  const double K = image.refraction;
  if (K != 0 && std::fabs(d[2]) > 1e-9) {
    const double r = (d[0] * d[0] + d[1] * d[1]) / (d[2] * d[2]);
    // Fixed-point rounds for s = 1 + K (1 + r / s²), since dividing by s also shrinks the squared
    // tangent r. Near-horizontal rays skip this, as r would blow up.
    double s = 1 + K * (1 + r);
    for (int it = 0; it < 3; ++it) s = 1 + K * (1 + r / (s * s));
    d[0] /= s;
    d[1] /= s;
  }
  const double len = Length(d);
  if (len > 0)
    for (double& c : d) c /= len;
  ray.direction = d;
  return ray;
}

}  // namespace lumetra::at
