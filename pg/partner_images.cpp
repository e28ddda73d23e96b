/*
 * Grades the other images of a block as partners of a reference image and picks an ordered subset.
 * Grade measures one image against the reference and names the first test it fails;
 * ChoosePartnerImages may override that for the preferred image, sorts the accepted ones by base
 * length and draws from the short and the long end in turn. Its working lists hold positions in
 * candidates, not block image numbers, which differ once the reference has been skipped.
 */
#include "pg/partner_images.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>

#include "pg/frame_camera.h"
#include "pg/rotation.h"

namespace lumetra::pg {

bool FrameCamera::ProjectsInside(const ImagePose& pose, Vec3 point, double margin) const {
  const std::optional<Vec2> p = WorldToPixel(*this, pose, point, false);
  if (!p) return false;
  // With 4000 columns and a margin of 0.05, x may run from 200 to 3800, both included.
  const double w = widthPx, h = heightPx;
  return p->x >= w * margin && p->x <= w - w * margin && p->y >= h * margin && p->y <= h - h * margin;
}

namespace {

PartnerCandidate Grade(const PhotoBlock& block, const BlockImage& ref, int j, Vec3 q, double d, double g,
                       const PartnerOptions& o) {
  PartnerCandidate c;
  c.image = j;
  const BlockImage& image = block.images[static_cast<size_t>(j)];
  const FrameCamera* camera = block.CameraOf(j);
  if (!image.enabled || image.stereoPath.empty() || !camera) {
    c.reason = c.originalReason = PartnerCandidate::kNotUsable;
    c.scaleRatio = 1;
    return c;
  }
  const Vec3 base = image.pose.center - ref.pose.center;
  // The measures are filled in before the tests, so a rejected candidate still carries them; an
  // unusable one keeps the defaults.
  c.baseLength = Length(base);
  c.baseRatio = d > 0 ? c.baseLength / d : 0.0;
  const double plan = std::hypot(base.x, base.y);
  if (plan > 0) {
    c.baseDirX = base.x / plan;
    c.baseDirY = base.y / plan;
  }
  const Vec3 toRef = ref.pose.center - q, toImage = image.pose.center - q;
  const double dj = Length(toImage);
  // A reference 1000 m away with fx 4000 has g = 0.25 m; an image at 1400 m with the same fx gets
  // 0.35 / 0.25 = 1.4.
  c.scaleRatio = g != 0 ? (dj / camera->fxPx) / g : 0.0;
  if (d == 0 || dj == 0) {
    c.convergenceDeg = 180;
  } else {
    // Rounding can push the cosine of parallel rays just past 1, where acos gives NaN.
    c.convergenceDeg = std::acos(std::clamp(Dot(toRef, toImage) / (d * dj), -1.0, 1.0)) / kRadPerDeg;
  }

  using R = PartnerCandidate;
  // The first failing test wins, so the order decides which reason is reported. The scale must be
  // shown positive before 1 / scaleRatio is formed.
  if (std::abs(image.pose.rotation.m[2][2]) <= o.minNadirCosine) c.reason = R::kTooOblique;
  else if (!camera->ProjectsInside(image.pose, q, o.margin)) c.reason = R::kNotInside;
  else if (c.baseRatio < o.minBaseRatio) c.reason = R::kBaseShort;
  else if (c.baseRatio > o.maxBaseRatio) c.reason = R::kBaseLong;
  else if (!(c.scaleRatio > 0) || std::max(c.scaleRatio, 1 / c.scaleRatio) > o.maxScaleRatio) c.reason = R::kScale;
  else if (c.convergenceDeg > o.maxConvergenceDeg) c.reason = R::kConvergent;
  c.originalReason = c.reason;
  return c;
}

}  // namespace

PartnerChoice ChoosePartnerImages(const PhotoBlock& block, int reference, Vec3 q, int preferred,
                                  bool prefer, const PartnerOptions& o) {
  PartnerChoice result;
  const FrameCamera* refCamera = block.CameraOf(reference);
  if (!refCamera) return result;
  const BlockImage& ref = block.images[static_cast<size_t>(reference)];
  const double d = Length(ref.pose.center - q);
  const double g = d / refCamera->fxPx;

  for (int j = 0; j < static_cast<int>(block.images.size()); ++j) {
    if (j == reference) continue;
    PartnerCandidate c = Grade(block, ref, j, q, d, g, o);
    // Relies on the enum order: kAccepted needs no forcing, and kNotUsable lies below the limit
    // and stays rejected.
    if (prefer && j == preferred && c.reason >= PartnerCandidate::kTooOblique) {
      c.reason = PartnerCandidate::kAccepted;
      c.forced = true;
    }
    result.candidates.push_back(c);
  }

  std::vector<int> accepted;
  for (int k = 0; k < static_cast<int>(result.candidates.size()); ++k)
    if (result.candidates[static_cast<size_t>(k)].reason == PartnerCandidate::kAccepted) accepted.push_back(k);
  const auto base = [&](int k) { return result.candidates[static_cast<size_t>(k)].baseLength; };
  // Stable, so images with equal bases keep their block order.
  std::stable_sort(accepted.begin(), accepted.end(), [&](int a, int b) { return base(a) < base(b); });
  std::list<int> remaining(accepted.begin(), accepted.end());

  if (prefer) {
    const auto it = std::find_if(remaining.begin(), remaining.end(), [&](int k) {
      return result.candidates[static_cast<size_t>(k)].image == preferred;
    });
    if (it != remaining.end() && o.maxImages > 0) {
      result.chosen.push_back(*it);
      remaining.erase(it);
    }
  }

  // The smallest angle between a candidate's plan base direction and those
  // already chosen, 0..90 degrees; 90 with nothing chosen.
  const auto spread = [&](int k) {
    const PartnerCandidate& c = result.candidates[static_cast<size_t>(k)];
    double smallest = 90;
    for (int chosen : result.chosen) {
      const PartnerCandidate& s = result.candidates[static_cast<size_t>(chosen)];
      // The absolute value makes opposite directions count as equal: 0 and 180 degrees give a
      // spread of 0. A vertical base has direction 0, 0 and so counts as 90 degrees from anything.
      const double dot = std::min(std::abs(c.baseDirX * s.baseDirX + c.baseDirY * s.baseDirY), 1.0);
      smallest = std::min(smallest, std::acos(dot) / kRadPerDeg);
    }
    return smallest;
  };

  bool shortEnd = true;
  while (!remaining.empty() && static_cast<int>(result.chosen.size()) < o.maxImages) {
    std::list<int>::iterator best = remaining.end();
    double bestSpread = -1;
    const auto consider = [&](std::list<int>::iterator it) {
      const double s = spread(*it);
      // A later candidate must be clearly better, so ties go to the one nearest the end being
      // drawn from.
      if (best == remaining.end() || s > bestSpread + 1e-9) best = it, bestSpread = s;
    };
    if (shortEnd) {
      // With bases 100, 110 and 300 the limit is 115, so 100 and 110 compete on direction; the
      // long end then starts at 300 / 1.15 = 260.9.
      const double limit = 1.15 * base(remaining.front());
      for (auto it = remaining.begin(); it != remaining.end() && base(*it) <= limit; ++it) consider(it);
    } else {
      const double limit = base(remaining.back()) / 1.15;
      for (auto it = std::prev(remaining.end());; --it) {
        if (!(base(*it) >= limit)) break;
        consider(it);
        // Stops before the iterator would step in front of the list.
        if (it == remaining.begin()) break;
      }
    }
    result.chosen.push_back(*best);
    remaining.erase(best);
    shortEnd = !shortEnd;
  }
  return result;
}

}  // namespace lumetra::pg
