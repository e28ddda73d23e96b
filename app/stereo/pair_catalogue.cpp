/*
 * Chooses the stereo pairs a photo block offers and writes them as text. Each candidate image
 * looks for one best partner among the others, by a rule that depends on the block: base-to-height
 * ratio for satellite images, a geometric score for oblique ones, nearest camera centre otherwise.
 * Two images that choose each other yield one entry, and the finished list is sorted by name. The
 * scoring functions only read the block, so the catalogue describes the block as it was when
 * built.
 */
#include "app/stereo/pair_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "pg/rpc_sensor.h"

namespace lumetra::imagestereo {

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// The camera looks along its negative z axis, so the z component of this direction is -R33: an
// image looking straight down has R33 = 1, a horizontal one 0.
pg::Vec3 ViewDirection(const pg::BlockImage& image) {
  return -image.pose.rotation.Column(2);
}

double R33(const pg::BlockImage& image) { return image.pose.rotation.m[2][2]; }

bool Oblique(const pg::BlockImage& image) { return R33(image) < kObliqueR33; }

}  // namespace

bool UsableForStereo(const pg::BlockImage& image) { return image.enabled && !image.stereoPath.empty(); }

// Answers -1 for an unsuitable pair and a positive score otherwise. The base is split into a part
// along the mean view and a part across it; only the horizontal length of the latter counts. For a
// base of 100 across, equal tilt and e = 10 degrees, views that meet score 3 * 100 / 2 = 150,
// others 50.
double ObliquePairScore(const pg::PhotoBlock& block, int a, int b) {
  const pg::BlockImage& ia = block.images[static_cast<size_t>(a)];
  const pg::BlockImage& ib = block.images[static_cast<size_t>(b)];
  const pg::Vec3 va = ViewDirection(ia), vb = ViewDirection(ib);
  const double e = std::acos(std::clamp(pg::Dot(va, vb), -1.0, 1.0)) * kDeg;
  const pg::Vec3 n = pg::Normalized(va + vb);
  const pg::Vec3 base = ib.pose.center - ia.pose.center;
  const double along = pg::Dot(base, n);
  const pg::Vec3 p = base - along * n;
  const double across = std::hypot(p.x, p.y);
  const double vertical = std::abs(p.z);
  // The angle is tested first, so opposite views, whose sum has no direction, are rejected
  // whatever n became.
  if (e > 30 || across < 0.5 || across < std::abs(along) || across < vertical) return -1;
  // Views that meet in front of both cameras make a stronger model.
  double weight = 1;
  // Closest points of the two view rays, t and s being distances from the cameras. Parallel views
  // make det zero and skip the division.
  const double aa = pg::Dot(va, va), bb = pg::Dot(vb, vb), ab = pg::Dot(va, vb);
  const double det = aa * bb - ab * ab;
  if (det > 1e-9) {
    const pg::Vec3 w0 = ia.pose.center - ib.pose.center;
    const double d = pg::Dot(va, w0), f = pg::Dot(vb, w0);
    const double t = (ab * f - bb * d) / det;
    const double s = (aa * f - ab * d) / det;
    if (t > 0 && s > 0) {
      const pg::Vec3 pa = ia.pose.center + t * va, pb = ib.pose.center + s * vb;
      // The rays count as meeting when their gap is under a tenth of the shorter distance: below
      // 50 for 500 and 600.
      if (pg::Length(pa - pb) < 0.1 * std::min(t, s)) weight = 3;
    }
  }
  // Difference of the two views' angles to the horizon, in degrees; a difference of 3 halves the
  // score.
  const double tilt = std::abs(std::asin(std::clamp(-R33(ia), -1.0, 1.0)) -
                               std::asin(std::clamp(-R33(ib), -1.0, 1.0))) *
                      kDeg;
  return weight * across / (1 + e / 10) / (1 + tilt / 3);
}

// A base of 300 at a mean height of 500 above the reference gives 0.6. Cameras not above the
// reference give 0, which ranks lowest.
double SatelliteBaseToHeight(const pg::PhotoBlock& block, int i, int j,
                             const std::vector<double>& referenceHeights) {
  const pg::Vec3 ci = block.images[static_cast<size_t>(i)].pose.center;
  const pg::Vec3 cj = block.images[static_cast<size_t>(j)].pose.center;
  const double h = (ci.z + cj.z) / 2 -
                   (referenceHeights[static_cast<size_t>(i)] + referenceHeights[static_cast<size_t>(j)]) / 2;
  return h > 0 ? pg::Length(ci - cj) / h : 0;
}

std::vector<StereoPairEntry> BuildPairCatalogue(const pg::PhotoBlock& block) {
  const int count = static_cast<int>(block.images.size());
  const double nadir = block.NadirCosine();
  const bool satellite = block.IsSatellite();
  std::vector<double> rpcHeights;
  if (satellite) {
    rpcHeights.assign(static_cast<size_t>(count), 0.0);
    for (int i = 0; i < count; ++i) {
      if (const auto sensor = pg::MakeRpcSensor(block, i)) rpcHeights[static_cast<size_t>(i)] = sensor->HeightAboveGrid();
    }
  }
  std::vector<int> candidates;
  for (int i = 0; i < count; ++i) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    if (!UsableForStereo(image)) continue;
    // Mixed blocks pair only the images that look down.
    if (nadir > 0.9 && !(std::abs(R33(image)) > nadir)) continue;
    candidates.push_back(i);
  }

  std::vector<StereoPairEntry> pairs;
  // Compares in one order only, so callers pass the smaller index first.
  const auto known = [&](int a, int b) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const StereoPairEntry& e) { return e.first == a && e.second == b; });
  };
  for (const int i : candidates) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    std::optional<int> partner;
    for (const int j : candidates) {
      if (j == i) continue;
      if (!satellite && Oblique(image)) {
        const double d = ObliquePairScore(block, i, j);
        const double e = partner ? ObliquePairScore(block, i, *partner) : -1;
        // A positive score beats any partner taken by distance, and a scored partner is never lost
        // to a nearer unscored one. When neither scores, the choice falls through to the nearest
        // centre.
        if (d > 0 || e > 0) {
          if (d > e) partner = j;
          continue;
        }
      }
      if (!partner) {
        partner = j;
        continue;
      }
      if (satellite) {
        const double r = SatelliteBaseToHeight(block, i, j, rpcHeights);
        const double s = SatelliteBaseToHeight(block, i, *partner, rpcHeights);
        bool takeJ = false;
        // A ratio of at least 0.15 beats any below it. Two such ratios compete on closeness to
        // 0.6, so 0.5 beats 0.8; two below it, on size.
        if ((r >= 0.15) != (s >= 0.15)) {
          takeJ = r >= 0.15;
        } else if (r >= 0.15) {
          takeJ = std::abs(r - 0.6) < std::abs(s - 0.6);
        } else {
          takeJ = r > s;
        }
        if (takeJ) partner = j;
      } else {
        const pg::Vec3 c = image.pose.center;
        if (pg::Length(block.images[static_cast<size_t>(j)].pose.center - c) <
            pg::Length(block.images[static_cast<size_t>(*partner)].pose.center - c)) {
          partner = j;
        }
      }
    }
    if (!partner) continue;
    const int a = std::min(i, *partner), b = std::max(i, *partner);
    if (known(a, b)) continue;
    StereoPairEntry entry{a, b, PairName(&block, {a, b}), 0};
    if (!satellite && Oblique(block.images[static_cast<size_t>(a)])) {
      const double score = ObliquePairScore(block, a, b);
      if (score > 0) entry.score = score;
    }
    pairs.push_back(std::move(entry));
  }
  // Stable, so pairs with equal names keep the order in which they were found.
  std::stable_sort(pairs.begin(), pairs.end(), [](const StereoPairEntry& x, const StereoPairEntry& y) {
    return x.name < y.name;
  });
  return pairs;
}

std::string PairListText(const std::vector<StereoPairEntry>& pairs) {
  std::string text;
  for (const StereoPairEntry& e : pairs) {
    if (!text.empty()) text += ", ";
    text += e.name;
    // A score of 0 means the pair was not scored, and only its name is written.
    if (e.score > 0) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, " (%.1f)", e.score);
      text += buffer;
    }
  }
  return text;
}

// A null block or an index outside it gets the placeholder label instead of an invalid access.
std::string PairName(const pg::PhotoBlock* block, pg::ImagePair pair) {
  const auto label = [&](int i) -> std::string {
    if (!block || i < 0 || i >= static_cast<int>(block->images.size())) return "(virtuale)";
    return block->images[static_cast<size_t>(i)].label;
  };
  return label(pair.first) + " - " + label(pair.second);
}

}  // namespace lumetra::imagestereo
