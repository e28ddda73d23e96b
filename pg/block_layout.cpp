/*
 * Works out how a block was flown from its image poses. Apart from NadirCosine, which counts
 * tilts, the members compare usable images pairwise in plan, so cost grows with the square of
 * their number. StripsAlongCameraY settles which camera axis the strips follow, the answer
 * TypicalBase and StripLabels take as alongCameraY. Those two accept a neighbour by the same test
 * of heading, distance and sideways offset, while ScreenAxis ignores heading.
 */
#include "pg/block_layout.h"

#include <algorithm>
#include <cmath>

#include "base/disjoint_sets.h"
#include "base/median.h"
#include "pg/rotation.h"
#include <limits>
#include <numbers>

namespace lumetra::pg {

namespace {


bool Usable(const BlockImage& image) {
  return image.enabled && !image.stereoPath.empty() && image.camera >= 0;
}


std::vector<size_t> UsableIndices(const PhotoBlock& block) {
  std::vector<size_t> out;
  for (size_t i = 0; i < block.images.size(); ++i)
    if (Usable(block.images[i])) out.push_back(i);
  return out;
}

}  // namespace

double ImageHeading(const Mat3& r) { return std::atan2(r.m[1][0], r.m[0][0]); }

double HeadingDifferenceDeg(double a, double b) {
  // fmod keeps the sign of its first argument, so from 350 to 10 degrees gives -340, lifted to 20
  // below.
  double d = std::fmod((b - a) / kRadPerDeg, 360.0);
  if (d < 0) d += 360.0;
  // A tiny negative remainder plus 360 can round to exactly 360, which must become 0 to stay in
  // range.
  return d >= 360.0 ? 0.0 : d;
}

bool HeadingsAlike(double a, double b) {
  const double d = HeadingDifferenceDeg(a, b);
  return d < 30 || d > 330;
}

double PhotoBlock::NadirCosine() const {
  int n = 0, nadir = 0, oblique = 0;
  for (const BlockImage& image : images) {
    if (!image.enabled) continue;
    ++n;
    const double r33 = std::abs(image.pose.rotation.m[2][2]);
    // |R33| is the cosine of the tilt: above 0.966 is under about 15 degrees, 0.94 or less about
    // 20 or more. Images in between count only in n.
    if (r33 > 0.966) ++nadir;
    if (r33 <= 0.94) ++oblique;
  }
  return oblique > 0 && 5 * nadir >= n ? 0.94 : 0.7;
}

bool PhotoBlock::StripsAlongCameraY() const {
  const std::vector<size_t> usable = UsableIndices(*this);
  int alongX = 0, alongY = 0;
  for (size_t k : usable) {
    const BlockImage& a = images[k];
    const double heading = ImageHeading(a.pose.rotation);
    double best = std::numeric_limits<double>::infinity();
    std::optional<Vec2> bestD;
    for (size_t l : usable) {
      if (l == k || !HeadingsAlike(heading, ImageHeading(images[l].pose.rotation))) continue;
      const Vec2 d = PlanCentre(images[l]) - PlanCentre(a);
      const double g = Length(d);
      if (g > 0 && g < best) {
        best = g;
        bestD = d;
      }
    }
    if (!bestD) continue;
    const Vec2 x = StripAxis(a.pose.rotation, false);
    // Within 45 degrees of camera x counts as along it. The tiny term avoids dividing by zero for
    // a zero-length axis, which then votes for y.
    if (std::abs(Dot(x, *bestD)) / (Length(x) * Length(*bestD) + 1e-300) >= std::sqrt(0.5))
      ++alongX;
    else
      ++alongY;
  }
  return alongY > alongX;
}

double PhotoBlock::TypicalBase(bool alongCameraY) const {
  const std::vector<size_t> usable = UsableIndices(*this);
  std::vector<double> steps;
  for (size_t i : usable) {
    const Vec2 axis = StripAxis(images[i].pose.rotation, alongCameraY);
    const double al = Length(axis);
    if (!(al > 0)) continue;
    const double heading = ImageHeading(images[i].pose.rotation);
    double best = std::numeric_limits<double>::infinity();
    for (size_t j : usable) {
      if (j == i || !HeadingsAlike(heading, ImageHeading(images[j].pose.rotation))) continue;
      const Vec2 d = PlanCentre(images[j]) - PlanCentre(images[i]);
      const double g = Length(d);
      // Cross over al is the sideways offset: a neighbour 300 m away must lie less than 75 m off
      // the axis. Only neighbours ahead count, so the last image of a strip adds no step.
      if (g > 0 && std::abs(Cross(d, axis)) / al < g / 4 && Dot(d, axis) > 0) best = std::min(best, g);
    }
    if (std::isfinite(best)) steps.push_back(best);
  }
  return steps.empty() ? 0.0 : base::UpperMedian(steps);
}

std::vector<int> PhotoBlock::StripLabels(bool alongCameraY) const {
  const size_t n = images.size();
  std::vector<size_t> parent = base::SingletonSets<size_t>(n);
  const auto find = [&parent](size_t x) { return base::FindRoot(parent, x); };

  struct Link {
    size_t from, to;
    double length;
  };
  std::vector<Link> links;
  const std::vector<size_t> usable = UsableIndices(*this);
  for (size_t b : usable) {
    const Vec2 axis = StripAxis(images[b].pose.rotation, alongCameraY);
    const double al = Length(axis);
    if (!(al > 0)) continue;
    const double heading = ImageHeading(images[b].pose.rotation);
    double ahead = std::numeric_limits<double>::infinity(), behind = ahead;
    size_t aheadIndex = n, behindIndex = n;
    for (size_t o : usable) {
      if (o == b || !HeadingsAlike(heading, ImageHeading(images[o].pose.rotation))) continue;
      const Vec2 d = PlanCentre(images[o]) - PlanCentre(images[b]);
      const double g = Length(d);
      if (!(g > 0) || !(std::abs(Cross(d, axis)) / al < g / 4)) continue;
      if (Dot(d, axis) > 0) {
        if (g < ahead) ahead = g, aheadIndex = o;
      } else if (g < behind) {
        behind = g, behindIndex = o;
      }
    }
    if (aheadIndex < n) links.push_back({b, aheadIndex, ahead});
    if (behindIndex < n) links.push_back({b, behindIndex, behind});
  }
  std::vector<double> lengths;
  for (const Link& l : links) lengths.push_back(l.length);
  // The median needs all links first, hence the separate joining pass. Steps of 300 m give a limit
  // of 750 m, so a 3300 m link across a gap is dropped and the strip splits.
  const double limit = lengths.empty() ? 0.0 : 2.5 * base::UpperMedian(lengths);
  for (const Link& l : links)
    if (l.length <= limit) parent[find(l.from)] = find(l.to);

  std::vector<int> labels(n, -1);
  std::vector<int> setNumber(n, -1);
  int next = 0;
  for (size_t i : usable) {
    const size_t root = find(i);
    // Roots are arbitrary indices; numbering them as first met gives consecutive labels from 0 in
    // image order.
    if (setNumber[root] < 0) setNumber[root] = next++;
    labels[i] = setNumber[root];
  }
  return labels;
}

Vec2 PhotoBlock::ScreenAxis(double snapDeg) const {
  const std::vector<size_t> usable = UsableIndices(*this);
  std::vector<double> values;
  for (size_t i : usable) {
    double best = std::numeric_limits<double>::infinity();
    size_t bestJ = images.size();
    for (size_t j : usable) {
      if (j == i) continue;
      // Nearest is judged in space but direction in plan, so an image straight above its nearest
      // neighbour casts no vote.
      const double d = Length(images[j].pose.center - images[i].pose.center);
      if (d < best) best = d, bestJ = j;
    }
    if (bestJ == images.size()) continue;
    const Vec2 d = PlanCentre(images[bestJ]) - PlanCentre(images[i]);
    if (d.x == 0 && d.y == 0) continue;
    // Doubling the angle makes opposite directions equal: 10 and 190 degrees both become 20.
    double v = std::fmod(2 * std::atan2(d.y, d.x), 2 * std::numbers::pi);
    if (v < 0) v += 2 * std::numbers::pi;
    values.push_back(v);
  }
  if (values.empty()) return {1, 0};

  const auto near = [](double a, double b) {
    // remainder wraps the difference, so 359 and 1 degrees are 2 apart. The 30 degrees apply to
    // doubled angles, 15 in plan.
    return std::abs(std::remainder(a - b, 2 * std::numbers::pi)) <= 30 * kRadPerDeg;
  };
  size_t bestCount = 0;
  double mode = values[0];
  for (double v : values) {
    size_t count = 0;
    for (double c : values) count += near(c, v) ? 1 : 0;
    if (count > bestCount) bestCount = count, mode = v;
  }
  double s = 0, c = 0;
  for (double v : values) {
    if (!near(v, mode)) continue;
    s += std::sin(v);
    c += std::cos(v);
  }
  // The summed sines and cosines average correctly across the 0/360 seam; halving undoes the
  // doubling.
  double phi = 0.5 * std::atan2(s, c);
  if (std::abs(phi) <= snapDeg * kRadPerDeg) phi = 0;
  return {std::cos(phi), std::sin(phi)};
}

}  // namespace lumetra::pg
