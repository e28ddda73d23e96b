/*
 * Chooses the two images in which a ground point is best seen in stereo. Candidates first reduces
 * the block to usable images whose ideal camera sees the point; the choosers then rank these by a
 * score or by distance, subject to base length, direction and the excluded pairs.
 * ChooseStereoPairAt runs the choosers from the strictest demand to the loosest and stops at the
 * first pair found, which must then pass a last angle check if one is asked for. The block is only
 * read, and chosen pairs carry the smaller image index first.
 */
#include "pg/pair_choice.h"

#include <algorithm>
#include <cmath>

#include "pg/rotation.h"
#include <limits>
#include <numbers>
#include <vector>

#include "pg/block_layout.h"
#include "pg/frame_camera.h"

namespace lumetra::pg {

namespace {

// About 0.866. Compared with |dot| / length, it accepts directions within 30 degrees of a line,
// whichever way they point.
const double kCos30 = std::cos(30 * kRadPerDeg);

// Keeps the projected pixel with the camera size, so margins and centrality can be judged without
// projecting again.
struct Candidate {
  int image;
  Vec2 pixel;    // ideal projection of the point
  double width;  // camera size
  double height;
};

ImagePair Ordered(int a, int b) { return a < b ? ImagePair{a, b} : ImagePair{b, a}; }

// The lookup uses the ordered form, so (7, 3) and (3, 7) both ask for {3, 7}; the set has to hold
// its pairs in that order.
bool Excluded(const ExcludedPairs& excluded, int a, int b) { return excluded.count(Ordered(a, b)) > 0; }

Vec2 Plan(const PhotoBlock& block, int i) { return PlanCentre(block.images[static_cast<size_t>(i)]); }

// Horizontal distance only, whereas SpaceDistance also counts the height of the camera above the
// point.
double PlanDistance(const PhotoBlock& block, int i, Vec3 q) {
  return Length(Plan(block, i) - Vec2{q.x, q.y});
}
double SpaceDistance(const PhotoBlock& block, int i, Vec3 q) {
  return Length(block.images[static_cast<size_t>(i)].pose.center - q);
}

// The point's pixel in the image's ideal camera; empty when the image has no
// camera or the point is behind it.
std::optional<Candidate> Project(const PhotoBlock& block, int i, Vec3 q) {
  const FrameCamera* camera = block.CameraOf(i);
  if (!camera) return std::nullopt;
  const auto p = WorldToPixel(*camera, block.images[static_cast<size_t>(i)].pose, q, false);
  if (!p) return std::nullopt;
  return Candidate{i, *p, static_cast<double>(camera->widthPx), static_cast<double>(camera->heightPx)};
}

// Element [2][2] of the rotation is the cosine between the camera axis and the vertical; its
// absolute value makes the sign of the axis irrelevant. A nadirCosine of 0.9 admits tilts up to
// about 25.8 degrees.
bool UsableForPairs(const PhotoBlock& block, int i, double nadirCosine) {
  const BlockImage& image = block.images[static_cast<size_t>(i)];
  return image.enabled && !image.stereoPath.empty() && image.camera >= 0 &&
         std::abs(image.pose.rotation.m[2][2]) > nadirCosine;
}

// The margin is a share of each side: 0.1 on a width of 10000 leaves x between 1000 and 9000, both
// ends excluded.
bool StrictlyInside(const Candidate& c, double margin) {
  return c.pixel.x > margin * c.width && c.pixel.x < (1 - margin) * c.width &&
         c.pixel.y > margin * c.height && c.pixel.y < (1 - margin) * c.height;
}

// Relative distance to the nearest frame edge: 0.5 at the centre, 0 on the edge, negative outside.
// A pixel at 0.3 of the width and 0.9 of the height gives 0.1.
double Centrality(const Candidate& c) {
  return std::min({c.pixel.x / c.width, 1 - c.pixel.x / c.width, c.pixel.y / c.height,
                   1 - c.pixel.y / c.height});
}

// The usable images that see the point, in image order, filtered further.
template <typename Filter>
std::vector<Candidate> Candidates(const PhotoBlock& block, Vec3 q, double nadirCosine, Filter keep) {
  // Image order matters to the callers: they replace a best value only by a strictly smaller one,
  // so the lower index wins a tie.
  std::vector<Candidate> out;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    if (!UsableForPairs(block, i, nadirCosine)) continue;
    const std::optional<Candidate> c = Project(block, i, q);
    if (c && keep(*c)) out.push_back(*c);
  }
  return out;
}

// Flipping the flag makes StripAxis return the image's other axis.
Vec2 CrossAxis(const Mat3& r, bool alongCameraY) { return StripAxis(r, !alongCameraY); }

// Partner of image e: a like-headed image (same strip) or an opposite one
// (neighbouring strip) offset along the strip, at least minBase away, the
// nearest to the point in space.
std::optional<int> FindStripPartner(const PhotoBlock& block, Vec3 q, const PairChoiceOptions& o,
                                    const ExcludedPairs& excluded,
                                    const std::vector<Candidate>& candidates, int e, double minBase) {
  const double theta = ImageHeading(block.images[static_cast<size_t>(e)].pose.rotation);
  double best = std::numeric_limits<double>::infinity();
  std::optional<int> partner;
  for (const Candidate& c : candidates) {
    const int p = c.image;
    if (p == e || Excluded(excluded, e, p)) continue;
    const Mat3& r = block.images[static_cast<size_t>(p)].pose.rotation;
    const double diff = HeadingDifferenceDeg(theta, ImageHeading(r));
    // Like headings lie on both sides of the wrap at 360, hence two ranges: a difference of 20 or
    // of 340 passes.
    if (o.sameStrip ? !(diff < 30 || diff > 330) : !(diff >= 150 && diff <= 210)) continue;
    const Vec2 axis = o.sameStrip ? StripAxis(r, o.stripsAlongCameraY) : CrossAxis(r, o.stripsAlongCameraY);
    const Vec2 b = Plan(block, p) - Plan(block, e);
    const double g = Length(b), al = Length(axis);
    // Both lengths are needed above zero: al divides below, and a zero base has no direction. The
    // negated form also turns away NaN.
    if (!(g > 0) || !(al > 0)) continue;
    const double offset = std::abs(Cross(b, axis)) / al;
    // The offset is the part of the base at right angles to the axis. In the same strip a base of
    // 400 must stay below 100, about 14.5 degrees; for opposite images only a base square to the
    // cross axis fails.
    if (!(offset < (o.sameStrip ? g / 4 : g)) || !(g >= minBase)) continue;
    const double d = SpaceDistance(block, p, q);
    if (d < best) best = d, partner = p;
  }
  return partner;
}

}  // namespace

// Scores each ordered pair of candidates and keeps the lowest score. The wanted direction must
// have length 1, since the dot product over the base length is used as a cosine.
std::optional<ImagePair> ChoosePairAlongDirection(const PhotoBlock& block, Vec3 q,
                                                  const PairChoiceOptions& o,
                                                  const ExcludedPairs& excluded, double margin) {
  const std::vector<Candidate> candidates =
      Candidates(block, q, o.nadirCosine, [margin](const Candidate& c) { return StrictlyInside(c, margin); });
  // Without a typical base, the minimum counts as 60 % of the preferred one: 300 gives 500. If
  // neither is set this is 0 and the length term drops out of the score.
  const double preferred = o.typicalBase > 0 ? o.typicalBase : o.minBase / 0.6;
  const Vec2 w = o.wantedDirection;
  double bestScore = std::numeric_limits<double>::infinity();
  std::optional<ImagePair> best;
  for (const Candidate& ci : candidates) {
    // Both orders of a pair are visited, but their bases point opposite ways, so at most one
    // passes the test along > 0.
    for (const Candidate& cj : candidates) {
      const int i = ci.image, j = cj.image;
      if (i == j) continue;
      const Vec2 b = Plan(block, j) - Plan(block, i);
      const double t = Length(b), along = Dot(b, w);
      if (!(along > 0) || !(t >= 0.75 * o.minBase) || Excluded(excluded, i, j)) continue;
      // Rounding can lift the quotient slightly above 1, where acos would return NaN.
      const double angle = std::acos(std::min(along / t, 1.0));
      // 30 degrees is the fixed limit; maxAngleDeg can only tighten it, and 0 switches it off.
      if (angle > 30 * kRadPerDeg || (o.maxAngleDeg > 0 && angle > o.maxAngleDeg * kRadPerDeg)) continue;
      // 0 at the first image and 1 at the second, measured along the wanted direction. A point
      // beyond either end is penalised by its excess: 1.2 costs 0.2.
      const double position = Dot(Vec2{q.x, q.y} - Plan(block, i), w) / along;
      const double penalty = position < 0 ? -position : position > 1 ? position - 1 : 0.0;
      // An angle of 15 degrees adds 0.5, a base of 400 for a preferred 500 adds 0.2, a position of
      // 1.2 adds 0.2 and a centrality of 0.4 adds 0.2: 1.1 in all.
      const double score = angle / (30 * kRadPerDeg) + (preferred > 0 ? std::abs(t - preferred) / preferred : 0.0) +
                           penalty + 2 * (0.5 - std::min(Centrality(ci), Centrality(cj)));
      if (score < bestScore) bestScore = score, best = Ordered(i, j);
    }
  }
  return best;
}

std::optional<ImagePair> ChoosePairNearestFirst(const PhotoBlock& block, Vec3 q,
                                                const PairChoiceOptions& o,
                                                const ExcludedPairs& excluded) {
  std::vector<Candidate> candidates =
      Candidates(block, q, o.nadirCosine, [](const Candidate& c) { return StrictlyInside(c, 0.1); });
  // The stable sort leaves images at equal distance in image order, which keeps the choice
  // repeatable.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    return PlanDistance(block, a.image, q) < PlanDistance(block, b.image, q);
  });
  const Vec2 s = o.stripDirection;
  // The first image with any partner decides, even if a later one would form a better pair.
  for (const Candidate& a : candidates) {
    double best = std::numeric_limits<double>::infinity();
    std::optional<int> partner;
    for (const Candidate& c : candidates) {
      if (c.image == a.image || Excluded(excluded, a.image, c.image)) continue;
      const Vec2 b = Plan(block, c.image) - Plan(block, a.image);
      const double g = Length(b);
      if (!(g > 0) || !(g >= 0.75 * o.minBase) || !(std::abs(Dot(b, s)) / g >= kCos30)) continue;
      const double d = SpaceDistance(block, c.image, q);
      if (d < best) best = d, partner = c.image;
    }
    if (partner) return Ordered(a.image, *partner);
  }
  return std::nullopt;
}

// Modes 0 and 1 demand the strip direction, 0 and 2 the inner margin of 10 %. Mode 3 demands
// neither and may also go below the minimum base.
std::optional<ImagePair> ChooseStripPair(const PhotoBlock& block, Vec3 q, const PairChoiceOptions& o,
                                         const ExcludedPairs& excluded, int mode) {
  const bool needDirection = mode == 0 || mode == 1;
  const bool innerMargin = mode == 0 || mode == 2;
  const Vec2 s = o.stripDirection;
  const std::vector<Candidate> candidates = Candidates(block, q, o.nadirCosine, [&](const Candidate& c) {
    if (!(c.pixel.x > 0 && c.pixel.x < c.width - 1 && c.pixel.y > 0 && c.pixel.y < c.height - 1))
      return false;
    if (needDirection) {
      const Vec2 axis = StripAxis(block.images[static_cast<size_t>(c.image)].pose.rotation, o.stripsAlongCameraY);
      const double al = Length(axis);
      if (!(al > 0) || !(std::abs(Dot(axis, s)) / al >= kCos30)) return false;
    }
    return !innerMargin || StrictlyInside(c, 0.1);
  });
  if (candidates.empty()) return std::nullopt;

  // The image nearest in plan is fixed as the first of the pair. If it finds no partner the search
  // ends, unlike ChoosePairNearestFirst, which moves on to the next image.
  int e = candidates[0].image;
  double nearest = PlanDistance(block, e, q);
  for (const Candidate& c : candidates) {
    const double d = PlanDistance(block, c.image, q);
    if (d < nearest) nearest = d, e = c.image;
  }

  std::optional<int> partner = FindStripPartner(block, q, o, excluded, candidates, e, o.minBase);
  // Repeating the search makes sense only if a minimum base was set; with 0 it would be the same
  // search again.
  if (!partner && o.minBase > 0 && mode == 3)
    partner = FindStripPartner(block, q, o, excluded, candidates, e, 0);
  // Falls back to any image of like heading, without the limit on sideways offset and whatever
  // sameStrip says.
  if (!partner) {
    const double theta = ImageHeading(block.images[static_cast<size_t>(e)].pose.rotation);
    double best = std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates) {
      const int p = c.image;
      if (p == e || Excluded(excluded, e, p)) continue;
      if (!HeadingsAlike(theta, ImageHeading(block.images[static_cast<size_t>(p)].pose.rotation))) continue;
      if (mode != 3 && !(Length(Plan(block, p) - Plan(block, e)) >= o.minBase)) continue;
      const double d = SpaceDistance(block, p, q);
      if (d < best) best = d, partner = p;
    }
  }
  if (!partner) return std::nullopt;
  // The candidates' own axes follow the strip direction, but the line between two of them need
  // not, for instance across neighbouring strips, so the base is tested too.
  if (needDirection) {
    const Vec2 b = Plan(block, *partner) - Plan(block, e);
    const double g = Length(b);
    if (!(g > 0) || !(std::abs(Dot(b, s)) / g >= kCos30)) return std::nullopt;
  }
  return Ordered(e, *partner);
}

std::optional<ImagePair> ChooseStereoPairAt(const PhotoBlock& block, Vec3 q, const PairChoiceOptions& o,
                                            const ExcludedPairs& excluded) {
  std::optional<ImagePair> pair;
  if (o.wantedDirectionSet) {
    pair = ChoosePairAlongDirection(block, q, o, excluded, 0.1);
    // The second try admits points nearer the frame edge: 2 % of each side instead of 10 %.
    if (!pair) pair = ChoosePairAlongDirection(block, q, o, excluded, 0.02);
  }
  const auto tryDirection = [&](Vec2 direction) {
    // The choosers read the direction from stripDirection, so a copy of the options lets the base
    // direction take that place.
    PairChoiceOptions copy = o;
    copy.stripDirection = direction;
    std::optional<ImagePair> p = ChooseStripPair(block, q, copy, excluded, 0);
    if (!p) p = ChooseStripPair(block, q, copy, excluded, 1);
    if (!p) p = ChoosePairNearestFirst(block, q, copy, excluded);
    return p;
  };
  if (!pair && o.stripDirectionSet) pair = tryDirection(o.stripDirection);
  if (!pair && o.baseDirectionSet) pair = tryDirection(o.baseDirection);
  if (!pair) {
    pair = ChooseStripPair(block, q, o, excluded, 2);
    if (!pair) pair = ChooseStripPair(block, q, o, excluded, 3);
  }
  // Pairs from the later steps were found without regard to the wanted direction, so the angle is
  // checked here; a failure ends with no pair.
  if (pair && o.wantedDirectionSet && o.maxAngleDeg > 0) {
    const Vec2 b = Plan(block, pair->second) - Plan(block, pair->first);
    const double t = Length(b);
    // The absolute value is needed because the pair is ordered by index, so its base may point
    // against the wanted direction. A zero base counts as square to it.
    const double g = t == 0 ? 0.0 : std::abs(Dot(b, o.wantedDirection)) / t;
    if (g < std::cos(o.maxAngleDeg * kRadPerDeg)) return std::nullopt;
  }
  return pair;
}

double PhotoBlock::PairCentrality(ImagePair pair, Vec3 q) const {
  // 0.5 is the most Centrality can give, so the result is the smaller value of the two images.
  double value = 0.5;
  for (int i : {pair.first, pair.second}) {
    if (i < 0 || i >= static_cast<int>(images.size())) return -1;
    // A point behind the camera or whose pixel falls outside the frame is not
    // seen by that image: -1, however far out it lies.
    const std::optional<Candidate> c = Project(*this, i, q);
    if (!c) return -1;
    const double centrality = Centrality(*c);
    // A point exactly on the frame edge has centrality 0 and still counts as seen.
    if (centrality < 0) return -1;
    value = std::min(value, centrality);
  }
  return value;
}

}  // namespace lumetra::pg
