// Where the block sees a ground point: the intersection of its manual rays,
// their agreement, the prediction from the other points, the images expected
// to show it, the plan's list of points and the export for Carvendo.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/triangulation/ground_points_panel.h"
#include "base/text.h"
#include "pg/frame_camera.h"
#include "pg/rays.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// Largest reprojection residual, in pixels, at which the rays still count as agreeing. The test is
// a strict >, so an offset of (3, 4) pixels, length 5.0, still passes.
constexpr double kRayTolerancePx = 5.0;

struct ManualRay {
  int image = -1;
  pg::Vec2 pixel;
  pg::CurvedRay ray;
};

bool InsideImage(const pg::FrameCamera& c, pg::Vec2 p) {
  return p.x >= 0 && p.x <= c.widthPx && p.y >= 0 && p.y <= c.heightPx;
}

// Images without a camera are passed over, so callers may dereference CameraOf for an index that
// is not -1. With duplicate labels the first usable image wins.
int ImageByLabel(const pg::PhotoBlock& block, const std::string& label) {
  for (size_t i = 0; i < block.images.size(); ++i)
    if (block.images[i].label == label && block.CameraOf(static_cast<int>(i))) return static_cast<int>(i);
  return -1;
}

// Builds one ray for each hand-made measure of the named point. Automatic measures, labels that
// match no usable image and pixels that give no ray are left out, so the result can be shorter
// than the list of measures. Each ray keeps its image index and pixel for the later residual
// check.
std::vector<ManualRay> ManualRays(const pg::PhotoBlock& block, const std::vector<GcpMeasure>& measures,
                                  const std::string& name) {
  std::vector<ManualRay> rays;
  for (const GcpMeasure& m : measures) {
    if (m.point != name || m.automatic) continue;
    const int image = ImageByLabel(block, m.image);
    if (image < 0) continue;
    const pg::BlockImage& bi = block.images[image];
    const auto ray = pg::PixelToCurvedRay(*block.CameraOf(image), bi.pose, {m.x, m.y}, true);
    if (ray) rays.push_back({image, {m.x, m.y}, *ray});
  }
  return rays;
}

std::vector<pg::CurvedRay> RaysOf(const std::vector<ManualRay>& rays) {
  std::vector<pg::CurvedRay> out;
  for (const ManualRay& r : rays) out.push_back(r.ray);
  return out;
}

}  // namespace

// Only the projection and the image frame are tested, against enabled images that have a camera;
// terrain or objects hiding the point play no part.
bool SeenByAnyImage(const pg::PhotoBlock& block, pg::Vec3 position) {
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
    if (!camera || !block.images[i].enabled) continue;
    const auto px = pg::WorldToPixel(*camera, block.images[i].pose, position, true);
    if (px && InsideImage(*camera, *px)) return true;
  }
  return false;
}

// Intersects the manual rays, projects the meeting point back into each measured image and keeps
// the largest distance from the measured pixel. With fewer than two rays there is nothing to
// compare and the check stays not valid.
GcpRayCheck GroundPointsPanel::CheckRays(const pg::PhotoBlock& block, int point) const {
  GcpRayCheck check;
  if (point < 0 || point >= static_cast<int>(points.size())) return check;
  const std::vector<ManualRay> rays = ManualRays(block, measures, points[point].name);
  if (rays.size() < 2) return check;
  check.valid = true;
  const std::vector<pg::CurvedRay> lines = RaysOf(rays);
  const pg::RayIntersection meet = pg::IntersectRays(lines);
  if (!meet.valid) {
    // Rays that do not meet still give a valid check, but with a residual far above the tolerance
    // and without a point, so EstimatePosition refuses them like any other disagreement. No image
    // can be singled out, so the last one measured is named.
    check.maxResidual = 1e9;
    check.worstImage = block.images[rays.back().image].label;
    return check;
  }
  check.point = meet.point;
  check.pointValid = true;
  for (const ManualRay& r : rays) {
    const auto px = pg::WorldToPixel(*block.CameraOf(r.image), block.images[r.image].pose, meet.point, true);
    // A point that does not project into a measured image counts as the worst possible
    // disagreement instead of being skipped.
    const double residual = px ? pg::Length(*px - r.pixel) : 1e9;
    if (residual > check.maxResidual) {
      check.maxResidual = residual;
      check.worstImage = block.images[r.image].label;
    }
  }
  return check;
}

// Two or more rays give their intersection, or nothing when they disagree; there is no fallback to
// a single ray. One ray fixes only a line, so it needs a height from elsewhere to become a
// position. Without rays the result is empty.
std::optional<pg::Vec3> GroundPointsPanel::EstimatePosition(const pg::PhotoBlock& block, int point,
                                                            bool allowPrediction) const {
  if (point < 0 || point >= static_cast<int>(points.size())) return std::nullopt;
  const GcpPoint& p = points[point];
  const std::vector<ManualRay> rays = ManualRays(block, measures, p.name);
  if (rays.size() >= 2) {
    const GcpRayCheck check = CheckRays(block, point);
    if (check.valid && check.maxResidual > kRayTolerancePx) return std::nullopt;
    const std::vector<pg::CurvedRay> lines = RaysOf(rays);
    const pg::RayIntersection meet = pg::IntersectRays(lines);
    if (meet.valid) return meet.point;
    return std::nullopt;
  }
  if (rays.size() == 1) {
    // The flag belongs to the selected point, whichever point is asked about.
    if (surveyInBlock) return pg::RayAtHeight(rays[0].ray, p.h);
    // EstimateFromOtherPoints calls back into this method with allowPrediction false. That stops
    // the two from calling each other without end.
    if (allowPrediction) {
      if (const auto predicted = EstimateFromOtherPoints(block, point, nullptr))
        return pg::RayAtHeight(rays[0].ray, predicted->z);
    }
  }
  return std::nullopt;
}

// Fits a plan similarity (rotation, one scale, shift) by least squares from surveyed to block
// coordinates over the other points that have a position, then applies it to this point. Two pairs
// are the minimum for its four plan unknowns. The count stays 0 whenever no prediction is
// returned.
std::optional<pg::Vec3> GroundPointsPanel::EstimateFromOtherPoints(const pg::PhotoBlock& block, int point,
                                                                   int* count) const {
  if (count) *count = 0;
  if (point < 0 || point >= static_cast<int>(points.size())) return std::nullopt;
  struct Pair {
    pg::Vec3 survey, inBlock;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    if (i == point || points[i].off) continue;
    if (const auto position = EstimatePosition(block, i, false))
      pairs.push_back({{points[i].x, points[i].y, points[i].h}, *position});
  }
  if (pairs.size() < 2) return std::nullopt;
  pg::Vec3 ms, mb;
  for (const Pair& q : pairs) ms = ms + q.survey, mb = mb + q.inBlock;
  const double n = static_cast<double>(pairs.size());
  ms = (1.0 / n) * ms;
  mb = (1.0 / n) * mb;
  // Working from the centroids removes the shift, leaving a = A/Q and b = B/Q, the scale times the
  // cosine and sine of the rotation. Example: surveyed (0,0) and (10,0) lie at (0,0) and (0,20) in
  // the block. Then A = 0, B = 100, Q = 50, so a = 0, b = 2 and the scale is 2; a point surveyed
  // at (5,5) is predicted at (-10,10).
  double A = 0, B = 0, Q = 0;
  for (const Pair& q : pairs) {
    const double dx = q.survey.x - ms.x, dy = q.survey.y - ms.y;
    const double dX = q.inBlock.x - mb.x, dY = q.inBlock.y - mb.y;
    A += dX * dx + dY * dy;
    B += dY * dx - dX * dy;
    Q += dx * dx + dy * dy;
  }
  // Q is the spread of the surveyed points in plan. Near zero they coincide, and the divisions
  // below would give no usable rotation or scale.
  if (Q < 1e-6) return std::nullopt;
  const double a = A / Q, b = B / Q, s = std::hypot(a, b);
  const GcpPoint& p = points[point];
  if (count) *count = static_cast<int>(pairs.size());
  // Heights take no part in the fit: they are shifted by the mean difference and stretched by the
  // plan scale, with no tilt.
  return pg::Vec3{a * (p.x - ms.x) - b * (p.y - ms.y) + mb.x, b * (p.x - ms.x) + a * (p.y - ms.y) + mb.y,
                  s * (p.h - ms.z) + mb.z};
}

// Rebuilds the image list for the selected point around the best position available: its own rays,
// then the surveyed coordinates if an image sees them, then the prediction from other points. It
// must run again after the selection changes, since listedPoint records which point the list
// belongs to.
void GroundPointsPanel::SelectPoint(const pg::PhotoBlock& block) {
  imageList.clear();
  selectedEntry = -1;
  listedPoint = selectedPoint;
  if (selectedPoint < 0 || selectedPoint >= static_cast<int>(points.size())) return;
  const GcpPoint& p = points[selectedPoint];
  const pg::Vec3 surveyed{p.x, p.y, p.h};
  // Must be set before EstimatePosition is called below, which reads it to choose the height for a
  // single ray.
  surveyInBlock = SeenByAnyImage(block, surveyed);
  referenceCount = 0;
  pg::Vec3 working = surveyed;
  if (const auto position = EstimatePosition(block, selectedPoint, true)) {
    working = *position;
  } else if (!surveyInBlock) {
    if (const auto predicted = EstimateFromOtherPoints(block, selectedPoint, &referenceCount)) working = *predicted;
  }
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
    if (!camera || !block.images[i].enabled) continue;
    const auto px = pg::WorldToPixel(*camera, block.images[i].pose, working, true);
    if (!px || !InsideImage(*camera, *px)) continue;
    const double hw = camera->widthPx / 2.0, hh = camera->heightPx / 2.0;
    // Distance from the image centre as a fraction of the half diagonal, 0 at the centre and 1 in
    // a corner, so that images of different sizes compare. In a 6000 x 4000 image, pixel (4500,
    // 3000) gives 0.5.
    imageList.push_back({static_cast<int>(i), px->x, px->y, std::hypot(px->x - hw, px->y - hh) / std::hypot(hw, hh)});
  }
  std::stable_sort(imageList.begin(), imageList.end(),
                   [](const GcpImageEntry& a, const GcpImageEntry& b) { return a.centreDistance < b.centreDistance; });
  // When no image is expected to show the point, every enabled image with a camera is listed at
  // its centre, in block order, so that the operator can search by hand.
  manualMode = imageList.empty();
  if (manualMode) {
    for (size_t i = 0; i < block.images.size(); ++i) {
      const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
      if (camera && block.images[i].enabled)
        imageList.push_back({static_cast<int>(i), camera->widthPx / 2.0, camera->heightPx / 2.0, 0});
    }
    chipZoom = 16;
  }
  if (!imageList.empty()) selectedEntry = 0;
  chipImage = -1;
  pendingCentreSet = false;
}

// Recomputes only when the signature changes. An edit that keeps both counts and the first name
// must come with a new stamp, or the old list is returned. The reference is to a member that a
// later call may rebuild.
const std::vector<GcpPlanPoint>& GroundPointsPanel::RefreshPlanPoints(const pg::PhotoBlock* block, unsigned stamp) {
  std::string signature = std::to_string(stamp) + "|" + std::to_string(points.size()) + "|" +
                          std::to_string(measures.size()) + "|" + (block ? "1" : "0");
  if (!points.empty()) signature += "|" + points.front().name;
  if (signature == planSignature) return planPoints;
  planSignature = signature;
  planPoints.clear();
  if (!block) return planPoints;
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    const GcpPoint& p = points[i];
    if (SeenByAnyImage(*block, {p.x, p.y, p.h})) {
      planPoints.push_back({p.name, p.x, p.y, p.h, p.isCheck, false});
    } else if (const auto position = EstimatePosition(*block, i, false)) {
      planPoints.push_back({p.name, position->x, position->y, position->z, p.isCheck, false});
    } else if (const auto predicted = EstimateFromOtherPoints(*block, i, nullptr)) {
      // The last field is true only here, marking a position that rests on other points. A point
      // with no position at all is left out of the plan.
      planPoints.push_back({p.name, predicted->x, predicted->y, predicted->z, p.isCheck, true});
    }
  }
  return planPoints;
}

// Writes the points that are switched on and have a position without prediction, and returns their
// number. Zero is a success with only the header in the file; -1 means no project folder or a file
// that could not be opened or written. outPath is set only on success.
std::int32_t GroundPointsPanel::ExportForCarvendo(const pg::PhotoBlock& block, std::string* outPath) {
  if (projectFolder.empty()) return -1;
  const fs::path folder = projectFolder / "gcp";
  const fs::path file = folder / "punti_per_carvendo.txt";
  std::error_code ec;
  // The error code is not examined because a folder that could not be made shows up when the file
  // fails to open.
  fs::create_directories(folder, ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  out << "# Lumetra -> Carvendo: name, position in the project (x y z, rays of the measured images),\n# surveyed coordinates (E N H); \"check\" marks a check point. Vaviziziveruv > punti > file unico.\n";
  std::int32_t written = 0;
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    const GcpPoint& p = points[i];
    if (p.off) continue;
    const auto position = EstimatePosition(block, i, false);
    if (!position) continue;
    out << base::FormatString("%s %.4f %.4f %.4f %.4f %.4f %.4f%s\n", p.name.c_str(), position->x, position->y,
                              position->z, p.x, p.y, p.h, p.isCheck ? " check" : "");
    ++written;
  }
  // Flushing first brings out errors still held in the buffer, such as a full disk, so the test
  // below sees them.
  out.flush();
  if (!out) return -1;
  if (outPath) *outPath = PathText(file);
  LogInfo("[gcp] %d points written for Carvendo in %s", written, PathText(file).c_str());
  return written;
}

}  // namespace lumetra
