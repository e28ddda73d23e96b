// Pair changes that follow the cursor ("roaming"), the operator's pair
// commands, the moves of the mark to a plan point, the orientation settings
// and the two navigation modes with the virtual pair of the cloud navigation.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/foundation/log.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/frame_camera.h"
#include "pg/stereo_pair.h"

namespace lumetra {

namespace {

// Decides which pair is shown as the mark moves and carries the mark over when the pair changes.
// RoamTo weighs the coverage of the current pair against the candidate from ChooseAt, and
// SwitchToPair opens a real pair and seats the geometry at the same ground point and screen
// position. On the cloud, OpenVirtualPair builds a pair around the mark, and FollowCursorOnCloud
// rebuilds it after a drift. OpenVirtualPair does not touch the geometry, so its callers must hand
// over the new pair afterwards. markStopReason tells why a move was held back.
pg::Vec2 Plan(pg::Vec3 p) { return {p.x, p.y}; }

}  // namespace

double ImageStereoPanel::Coverage(ImagePair images, pg::Vec3 point) const {
  if (!block) return -1;
  return block->PairCentrality(images, point);
}

std::optional<pg::ImagePair> ImageStereoPanel::ChooseAt(pg::Vec3 point, const std::set<ImagePair>& leftOut) const {
  if (!block) return std::nullopt;
  return pg::ChooseStereoPairAt(*block, point, choice, leftOut);
}

bool ImageStereoPanel::BetterCoverage(double x, double y) {
  if (x >= 0.05) return false;
  if (x <= 0) return y > 0;
  // "At least" holds for sums that round just above the candidate.
  constexpr double kSlack = 1e-12;
  if (x >= 0.01) return y >= 0.01 && y >= x + 0.1 - kSlack;
  return y >= x + 0.02 - kSlack;
}

bool ImageStereoPanel::CursorInModel(pg::Vec3 point) const {
  if (!currentPair) return false;
  if (OnCloud()) return true;
  if (!currentPair->IsSatellite()) return Coverage(currentImages, point) > 0;
  return pg::PolygonContains(currentPair->ModelArea(point.z, 0), Plan(point));
}

bool ImageStereoPanel::RoamTo(pg::Vec3 point, const char* reason) {
  if (!currentPair) return false;
  if (OnCloud() || currentPair->IsSatellite() || pairLocked || !roaming) {
    // With switching ruled out, the pair on screen alone decides, and the reason is recorded only
    // for a refusal.
    const bool inside = CursorInModel(point);
    if (!inside) markStopReason = pairLocked ? kPairLocked : kNoRoaming;
    return inside;
  }
  const double x = Coverage(currentImages, point);
  if (x >= 0.05) return true;
  const std::optional<ImagePair> c = ChooseAt(point, excludedPairs);
  // SwitchToPair stands last because it changes the panel; the tests before it only read. If it
  // fails, the current pair is judged on its own coverage below.
  if (c && *c != currentImages && BetterCoverage(x, Coverage(*c, point)) && SwitchToPair(*c, point, reason)) {
    return true;
  }
  if (x <= 0) markStopReason = kNoPairSees;
  // Thin coverage is still accepted when nothing clearly better exists: x = 0.02 against a
  // candidate of 0.08 keeps the pair and returns true, since 0.12 was needed.
  return x > 0;
}

// Makes the same choice as RoamTo without opening anything or setting markStopReason. The pair {0,
// 0} stands for no pair, as an image cannot form a pair with itself.
pg::ImagePair ImageStereoPanel::RoamingChoice(pg::Vec3 point) const {
  if (!currentPair || OnCloud() || currentPair->IsSatellite() || pairLocked || !roaming) return currentImages;
  const double x = Coverage(currentImages, point);
  if (x >= 0.05) return currentImages;
  const std::optional<ImagePair> c = ChooseAt(point, excludedPairs);
  if (c && *c != currentImages && BetterCoverage(x, Coverage(*c, point))) return *c;
  return x > 0 ? currentImages : ImagePair{0, 0};
}

bool ImageStereoPanel::SwitchToPair(ImagePair images, pg::Vec3 point, const char* reason) {
  const ImagePair previous = currentImages;
  // Read before OpenPair replaces the pair, so that the mark returns to the same place on the
  // screen.
  const pg::Vec2 screen = geometry.cursor;
  if (!OpenPair(images)) return false;
  geometry.SwitchPair(currentPair.get(), point, screen);
  // The height now comes from the carried point. A job still pending is dropped and the parallax
  // marked as known, so FitView does not refit the view from an estimate.
  parallaxJob.reset();
  parallaxKnown = true;
  LogInfo("[roaming] %s: %s -> %s at %.3f %.3f %.3f", reason, PairName(previous).c_str(), PairName(images).c_str(),
          point.x, point.y, point.z);
  return true;
}

void ImageStereoPanel::NextPairAtCursor() {
  if (!currentPair || OnCloud()) return;
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return;
  if (currentPair->IsSatellite()) {
    if (pairs.size() < 2) return;
    const int next = currentPairIndex < 0 ? 1 : (currentPairIndex + 1) % static_cast<int>(pairs.size());
    ChangePair(next);
    return;
  }
  visitedPairs.insert(currentImages);
  std::set<ImagePair> leftOut = excludedPairs;
  leftOut.insert(visitedPairs.begin(), visitedPairs.end());
  std::optional<ImagePair> c = ChooseAt(*w, leftOut);
  // Every candidate here has been visited, so a new round starts with only the excluded pairs left
  // out.
  if (!c) {
    visitedPairs.clear();
    c = ChooseAt(*w, excludedPairs);
  }
  if (c && *c != currentImages) SwitchToPair(*c, *w, "change pair");
}

void ImageStereoPanel::ExcludeCurrentPair() {
  if (!currentPair || OnCloud()) return;
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return;
  // Stored and saved before a replacement is sought, so the exclusion holds even if no other pair
  // is found and this one stays on screen.
  excludedPairs.insert(currentImages);
  SaveState();
  LogInfo("[stereo] pair excluded: %s", PairName(currentImages).c_str());
  if (const std::optional<ImagePair> c = ChooseAt(*w, excludedPairs)) SwitchToPair(*c, *w, "pair excluded");
}

void ImageStereoPanel::ClearExcludedPairs() {
  excludedPairs.clear();
  SaveState();
}

bool ImageStereoPanel::SelectPairByImages(int a, int b, bool lock, std::string* error) {
  std::optional<double> h;
  if (GeometrySetUp()) {
    h = geometry.MarkHeight();
  } else if (const GroundAnswer g = EstimatedGround(); g.done && g.valid) {
    h = g.ground;
  }
  if (block && h && PairHasModel(a, b, *h)) {
    // Smaller index first, so that 7 and 3 become {3, 7} and compare equal to the same pair held
    // elsewhere.
    const ImagePair images{std::min(a, b), std::max(a, b)};
    // A pair that cannot be opened leaves the mode with the pair still shown.
    const int previousMode = navigationMode;
    navigationMode = kOnImages;
    const auto footprint = [&](int i) {
      const pg::BlockImage& image = block->images[static_cast<size_t>(i)];
      return pg::ImageFootprint(pg::IdealCamera(*block->CameraOf(i)), image.pose, *h, 0);
    };
    const pg::Polygon overlap = pg::IntersectConvexPolygons(footprint(images.first), footprint(images.second));
    pg::Vec2 mean;
    for (const pg::Vec2& v : overlap) mean = mean + v;
    if (!overlap.empty()) mean = (1.0 / static_cast<double>(overlap.size())) * mean;
    const pg::Vec3 centre{mean.x, mean.y, *h};
    if (GeometrySetUp()) {
      if (SwitchToPair(images, centre, "selected")) {
        // SwitchToPair leaves the mark at its old screen position; this call then brings the
        // centre of the overlap to the middle.
        geometry.CentreExactly(centre);
        operatorPlaced = parallaxKnown = true;
        pairLocked = lock;
        return true;
      }
    } else if (OpenPair(images)) {
      pairLocked = lock;
      return true;
    }
    navigationMode = previousMode;
    if (error) *error = pairError;
    return false;
  }
  if (error) *error = "not a stereo model";
  return false;
}

void ImageStereoPanel::RememberCursorPoint() {
  if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) {
    cursorRemembered = true;
    rememberedCursor = Plan(*w);
    rememberedCursorTime = std::chrono::steady_clock::now();
  }
}

bool ImageStereoPanel::PutMarkOnRayOf(pg::Vec3 seen) {
  if (!currentPair || !GeometrySetUp()) return false;
  const std::optional<pg::Vec2> pixel = currentPair->ProjectGround(0, seen);
  if (!pixel) return false;
  // Follows the ray of eye 0 through the seen point to the mark's present height, so the mark
  // covers that point in this eye while its height stays the same.
  const std::optional<pg::Vec3> onRay = currentPair->ImageToGround(0, *pixel, geometry.MarkHeight());
  return onRay && geometry.PlaceMarkOn(*onRay);
}

pg::Vec3 ImageStereoPanel::ClampToModelArea(pg::Vec3 point) const {
  if (!currentPair) return point;
  pg::Polygon area = currentPair->ModelArea(point.z, 0);
  if (area.size() < 3) return point;
  pg::Vec2 mean;
  for (const pg::Vec2& v : area) mean = mean + v;
  mean = (1.0 / static_cast<double>(area.size())) * mean;
  // Shrinks the area by 1% towards its mean, so a clamped point lands inside the real edge: a
  // vertex 100 m from the mean moves to 99 m.
  for (pg::Vec2& v : area) v = 0.99 * (v - mean) + mean;
  const pg::Vec2 p = Plan(point);
  if (pg::PolygonContains(area, p)) return point;
  pg::Vec2 best = area.front();
  double bestDistance = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < area.size(); ++i) {
    const pg::Vec2 a = area[i], b = area[(i + 1) % area.size()];
    const pg::Vec2 ab = b - a;
    const double l2 = pg::Dot(ab, ab);
    // Clamping t makes a foot point beyond the edge snap to its end. Two equal neighbouring
    // vertices give l2 = 0, and the test avoids dividing by it.
    const double t = l2 > 0 ? std::clamp(pg::Dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
    const pg::Vec2 q = a + t * ab;
    const double d = pg::Length(p - q);
    if (d < bestDistance) {
      bestDistance = d;
      best = q;
    }
  }
  return {best.x, best.y, point.z};
}

bool ImageStereoPanel::MoveToPlanPoint(pg::Vec3 point, bool centre) {
  if (!currentPair || !viewFitted) return false;
  markStopReason = kMarkFree;
  if (!RoamTo(point, "plan cursor")) {
    if (markStopReason == kMarkFree) markStopReason = kNoPairSees;
    point = ClampToModelArea(point);
  }
  if (!geometry.CentreOnPoint(point, centre)) return false;
  operatorPlaced = parallaxKnown = true;
  // False can also mean that the mark did move, but only to the nearest place in the model area.
  return markStopReason == kMarkFree;
}

bool ImageStereoPanel::MoveToPlanCursor(pg::Vec3 point, bool centre) {
  if (!currentPair || !viewFitted) return false;
  const double tolerance = surface ? surface->step : 5.0;
  // A remembered position holds until the plan cursor is more than two surface steps away, which
  // is 10 m with the default of 5.
  if (cursorRemembered && pg::Length(rememberedCursor - Plan(point)) > 2 * tolerance) cursorRemembered = false;
  if (followSurface && !cursorRemembered) {
    if (OnCloud() && heightQuery) {
      if (const std::optional<double> h = heightQuery(point.x, point.y)) point.z = *h;
    } else if (surface && surface->heightAt && GeometrySetUp() && !currentPair->IsSatellite()) {
      const std::optional<pg::Vec3> cursor = geometry.CursorWorldPoint();
      // Half the longer viewport side on the ground: 1000 px at 0.1 m give 50 m, 25 m at
      // magnification 0.5, and still 50 m at 3. Only a jump beyond this takes its height from the
      // surface; a shorter move keeps the height it was given.
      const double reach = std::max(geometry.viewportWidth, geometry.viewportHeight) * 0.5 * geometry.metresPerPixel *
                           std::min(geometry.Magnification(), 1.0);
      if (cursor && pg::Length(Plan(*cursor) - Plan(point)) > reach) {
        if (const std::optional<double> h = surface->heightAt(point.x, point.y)) point.z = *h;
      }
    }
  }
  return MoveToPlanPoint(point, centre);
}

bool ImageStereoPanel::VisitPoint(pg::Vec3 point) {
  if (!currentPair || !GeometrySetUp()) return false;
  markStopReason = kMarkFree;
  // Unlike MoveToPlanPoint, a point that no pair can show is refused, not clamped, and the mark
  // stays put.
  if (!RoamTo(point, "visit")) return false;
  geometry.CentreExactly(point);
  operatorPlaced = parallaxKnown = true;
  return true;
}

void ImageStereoPanel::SetPlanOriented(bool on) {
  if (on == planOriented) return;
  planOriented = on;
  SaveState();
  if (!currentPair || OnCloud() || currentImages.first < 0) return;
  if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) {
    // The same images are opened again so that the pair is built with the new orientation, with
    // the mark kept in place.
    SwitchToPair(currentImages, *w, "orientation");
  } else if (OpenPair(currentImages)) {
    operatorPlaced = false;
    lastFitWidth = lastFitHeight = 0;
  }
}

void ImageStereoPanel::SetSameStrip(bool on) {
  choice.sameStrip = on;
  SaveState();
}

void ImageStereoPanel::RecentreKeepingCursor(pg::Vec3 point) {
  geometry.SwitchPair(currentPair.get(), point, geometry.cursor);
}

void ImageStereoPanel::SetScreenRight(pg::Vec2 direction) {
  const double length = pg::Length(direction);
  // Written as a negation so that a NaN length is refused together with a zero one.
  if (!(length > 1e-9)) return;
  direction = (1 / length) * direction;
  // Turns of less than 20 degrees are ignored, so small rotations do not reopen pairs. The limit
  // is about 0.940: a turn of 15 degrees gives 0.966 and is dropped, one of 30 gives 0.866 and
  // goes through.
  if (std::cos(20 * 3.14159265358979323846 / 180) < pg::Dot(direction, screenRight)) return;
  TurnScreenRight(direction);
}

void ImageStereoPanel::SaveView() { savedScreenRight = screenRight; }

void ImageStereoPanel::RestoreSavedView() {
  if (!savedScreenRight) return;
  const pg::Vec2 saved = *savedScreenRight;
  // Each saved view is used once. The restore calls TurnScreenRight directly, so the 20 degree
  // limit does not hold it back.
  savedScreenRight.reset();
  if (pg::Dot(saved, screenRight) > 1 - 1e-12) return;
  LogInfo("[image-stereo] the view turned back to %.1f deg from east",
          std::atan2(saved.y, saved.x) * 180 / 3.14159265358979323846);
  TurnScreenRight(saved);
}

void ImageStereoPanel::TurnScreenRight(pg::Vec2 direction) {
  screenRight = direction;
  if (OnCloud()) {
    if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) {
      if (OpenVirtualPair(*w)) RecentreKeepingCursor(*w);
    }
    return;
  }
  if (!planOriented) return;
  // Must be set before ChooseAt below, which reads choice. It is kept even when no pair is open,
  // for the next selection.
  choice.wantedDirection = choice.stripDirection = direction;
  choice.wantedDirectionSet = choice.stripDirectionSet = true;
  choice.baseDirectionSet = false;
  if (!currentPair || currentImages.first < 0 || !GeometrySetUp()) return;
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return;
  std::optional<ImagePair> c;
  // A locked pair keeps its images and is only reopened for the new direction.
  if (!pairLocked) c = ChooseAt(*w, excludedPairs);
  LogInfo("[roaming] screen right %.3f %.3f", direction.x, direction.y);
  SwitchToPair(c ? *c : currentImages, *w, "3D view turn");
}

bool ImageStereoPanel::SetNavigationMode(int mode) {
  navigationCloudRequested = false;
  if (mode == navigationMode) return true;
  if (!block || !GeometrySetUp()) return false;
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return false;
  if (mode == kOnCloud) {
    if (block->IsSatellite()) return false;
    const pg::Vec2 screen = geometry.cursor;
    if (!OpenVirtualPair(*w)) return false;
    // Set only after the virtual pair exists, so a failure above leaves the former mode and pair
    // in place.
    navigationMode = kOnCloud;
    geometry.SwitchPair(currentPair.get(), *w, screen);
    operatorPlaced = parallaxKnown = true;
    LogInfo("[stereo] navigation on the cloud at %.3f %.3f %.3f (relief x%.2f)", w->x, w->y, w->z, cloudRelief);
    SaveState();
    return true;
  }
  if (mode != kOnImages) return false;
  const std::optional<ImagePair> c = ChooseAt(*w, excludedPairs);
  if (!c) return false;
  navigationMode = kOnImages;
  if (SwitchToPair(*c, *w, "navigation on the images")) {
    SaveState();
    return true;
  }
  navigationMode = kOnCloud;
  return false;
}

void ImageStereoPanel::SetCloudRelief(double factor) {
  cloudRelief = std::clamp(factor, 0.25, 8.0);
  // On the images the factor is just stored; the next virtual pair picks it up.
  if (!OnCloud()) return;
  if (const std::optional<pg::Vec3> w = geometry.CursorWorldPoint()) {
    if (OpenVirtualPair(*w)) RecentreKeepingCursor(*w);
  }
}

bool ImageStereoPanel::OpenVirtualPair(pg::Vec3 point) {
  if (!block || !(medianFocalPx > 0)) return false;
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const pg::BlockImage* firstEnabled = nullptr;
  for (const pg::BlockImage& image : block->images) {
    if (!image.enabled) continue;
    const pg::Vec3 c = image.pose.center;
    // The first enabled image starts the box; starting from the zeros would stretch it to the
    // origin.
    if (!any) {
      x0 = x1 = c.x;
      y0 = y1 = c.y;
      firstEnabled = &image;
      any = true;
    }
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  if (!any) return false;
  const double diagonal = std::hypot(x1 - x0, y1 - y0);
  // At least 1 m, so a point level with or above the cameras cannot give a zero or negative
  // height.
  const double above = std::max(1.0, medianCameraHeight - point.z);
  const double ratio = choice.typicalBase > 0 ? choice.typicalBase / above : 0.3;
  // Height and focal length are both multiplied by 20, which keeps the ground scale but flattens
  // the perspective. With cameras at 600 m and the point at 100 m, above is 500 and the virtual
  // height 10000; a typical base of 150 gives a ratio of 0.3.
  const double cameraHeight = 20 * above;
  std::string error;
  std::optional<pg::StereoPair> pair =
      pg::MakeVirtualPair(point, screenRight, cameraHeight, ratio * cloudRelief, 20 * medianFocalPx,
                          diagonal + above + ratio * cameraHeight * cloudRelief, firstEnabled->pose.metricFrame, &error);
  if (!pair) {
    LogError("image-stereo", "%s", error.c_str());
    return false;
  }
  // The geometry was given a raw pointer to the old pair and keeps it until SwitchPair, so the old
  // pair must outlive this call.
  retiredPair_ = std::move(currentPair);
  currentPair = std::make_shared<const pg::StereoPair>(std::move(*pair));
  basePair.reset();
  ++pairRevision;
  // Negative indices mean that no real images are shown; SetPlanOriented and TurnScreenRight test
  // for them before reopening a pair.
  currentImages = {-1, -1};
  currentPairIndex = -1;
  virtualCentre = point;
  return true;
}

void ImageStereoPanel::FollowCursorOnCloud() {
  if (!OnCloud() || !currentPair) return;
  const std::optional<pg::Vec3> w = geometry.CursorWorldPoint();
  if (!w) return;
  // A quarter of the viewport width on the ground: 1200 px at 0.1 m allow 30 m of drift. The
  // height limit is a tenth of the camera height above the centre, 50 m for 500.
  const double reach = std::max(geometry.viewportWidth, 1) * geometry.metresPerPixel * 0.25;
  const double heightLimit = 0.1 * std::max(1.0, medianCameraHeight - virtualCentre.z);
  if (pg::Length(Plan(*w) - Plan(virtualCentre)) >= reach || std::abs(w->z - virtualCentre.z) >= heightLimit) {
    if (OpenVirtualPair(*w)) RecentreKeepingCursor(*w);
  }
}

}  // namespace lumetra
