/*
 * Separates ground points from the rest by dropping a simulated cloth onto the cloud turned upside
 * down, so every height inside is -z. It first gives each cloth particle a surface height from the
 * points, then lets the cloth fall step by step until it rests, optionally settles free particles
 * beside resting ones, and finally compares each point with the cloth. The stages share the arrays
 * z, under and movable; a particle that has come to rest is never freed again.
 */
#include "pg/ground/cloth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra::pg {

namespace {

constexpr double kGravity = 0.2;        // acceleration of the fall, m per step squared at time step 1
constexpr double kDamping = 0.01;       // share of the speed lost per step
constexpr double kRestChange = 0.005;   // m: the fall has ended when no particle moves more
constexpr double kSettleHeight = 0.3;   // m: slope smoothing reach

}  // namespace

// The results are indices into points, ascending, with each point in exactly one list. Both lists
// are emptied first, so they are empty after a failure.
bool ClothSimulationFilter(const std::vector<base::Vec3>& points, const ClothParams& p, std::vector<uint32_t>& ground,
                           std::vector<uint32_t>& offGround, std::string& error) {
  ground.clear();
  offGround.clear();
  if (points.empty()) {
    error = "no points for the cloth";
    return false;
  }
  if (points.size() > std::numeric_limits<uint32_t>::max()) {
    error = "too many points for the cloth";
    return false;
  }
  const double res = p.resolution;
  // Written as negations so that NaN is refused too.
  if (!(res > 0) || !(p.timeStep > 0)) {
    error = "the cloth resolution and time step must be > 0";
    return false;
  }
  // top is the highest upturned point, which is the lowest real one: for z of 10 and 30 it is -10.
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY, top = -points[0].z;
  for (const base::Vec3& q : points) {
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    top = std::max(top, -q.z);
  }
  // Two spare particles beyond the cloud on every side.
  const double ox = minX - 2 * res, oy = minY - 2 * res;
  // The 5 is two spare particles on either side plus the one that closes the last cell: 10 m at 1
  // m resolution gives 15.
  const double spanX = std::ceil((maxX - minX) / res) + 5, spanY = std::ceil((maxY - minY) / res) + 5;
  // Tested in double before the casts below, which an oversized span would overflow.
  if (!(spanX * spanY <= 4.0e8)) {
    error = "the cloth would need more than 400M particles; raise its resolution";
    return false;
  }
  const int32_t nx = static_cast<int32_t>(spanX), ny = static_cast<int32_t>(spanY);
  const size_t n = static_cast<size_t>(nx) * ny;

  // Under each particle the upturned height of its nearest point in plan;
  // particles without a point of their own take the nearest particle's.
  constexpr double kNone = std::numeric_limits<double>::infinity();
  std::vector<double> under(n, -kNone), nearest(n, kNone);
  for (const base::Vec3& q : points) {
    const double u = (q.x - ox) / res, v = (q.y - oy) / res;
    const int32_t i = static_cast<int32_t>(std::lround(u)), j = static_cast<int32_t>(std::lround(v));
    if (i < 0 || j < 0 || i >= nx || j >= ny) continue;
    const size_t k = static_cast<size_t>(j) * nx + i;
    const double d = (u - i) * (u - i) + (v - j) * (v - j);
    // At equal distance the earlier point keeps the particle.
    if (d < nearest[k]) nearest[k] = d, under[k] = -q.z;
  }
  {
    std::vector<size_t> front, next;
    for (size_t k = 0; k < n; ++k)
      if (std::isfinite(under[k])) front.push_back(k);
    std::vector<uint8_t> known(n, 0);
    for (size_t k : front) known[k] = 1;
    // Spreads from all particles with a point at once, one grid step per round, so each gap is
    // filled from the fewest steps away. At an edge the missing neighbour is k itself, already
    // known and so passed over.
    while (!front.empty()) {
      next.clear();
      for (size_t k : front) {
        const int32_t i = static_cast<int32_t>(k % nx), j = static_cast<int32_t>(k / nx);
        const size_t around[4] = {i > 0 ? k - 1 : k, i + 1 < nx ? k + 1 : k, j > 0 ? k - nx : k,
                                  j + 1 < ny ? k + nx : k};
        for (size_t m : around)
          if (!known[m]) known[m] = 1, under[m] = under[k], next.push_back(m);
      }
      front.swap(next);
    }
  }

  // The fall.
  std::vector<double> z(n, top + 1.0), previous(n, top + 1.0);
  std::vector<uint8_t> movable(n, 1);
  const double drop = kGravity * p.timeStep * p.timeStep;
  const int32_t planned = std::max<int32_t>(p.iterations, 1);
  const int32_t repeats = std::clamp<int32_t>(p.rigidness, 1, 3);
  // One spring pulls the heights of two neighbours together.
  auto spring = [&](size_t a, size_t b) {
    // The gap halves either way: free heights 0 and 1 become 0.25 and 0.75, while beside a resting
    // particle the free one covers half the gap alone.
    const double d = z[b] - z[a];
    if (movable[a] && movable[b]) {
      z[a] += 0.25 * d;
      z[b] -= 0.25 * d;
    } else if (movable[a]) {
      z[a] += 0.5 * d;
    } else if (movable[b]) {
      z[b] -= 0.5 * d;
    }
  };
  for (int32_t step = 0; step < planned; ++step) {
    // Ends only the fall; the points are still classified and the result is true, so a caller that
    // cancels must look at its own flag.
    if (p.cancel && p.cancel->load()) break;
    for (size_t k = 0; k < n; ++k) {
      if (!movable[k]) continue;
      const double now = z[k];
      // The speed is the difference from the last height. At time step 1 a free particle drops 0.2
      // m, then 0.2 * 0.99 + 0.2 = 0.398 m.
      z[k] += (z[k] - previous[k]) * (1 - kDamping) - drop;
      previous[k] = now;
    }
    // Springs change z but not previous, so their pull carries into the next step's speed.
    for (int32_t r = 0; r < repeats; ++r) {
      for (int32_t j = 0; j < ny; ++j)
        for (int32_t i = 0; i + 1 < nx; ++i) spring(static_cast<size_t>(j) * nx + i, static_cast<size_t>(j) * nx + i + 1);
      for (int32_t j = 0; j + 1 < ny; ++j)
        for (int32_t i = 0; i < nx; ++i)
          spring(static_cast<size_t>(j) * nx + i, static_cast<size_t>(j + 1) * nx + i);
    }
    double largest = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!movable[k]) continue;
      // Tested after the springs, which can pull a particle below the surface.
      if (z[k] <= under[k]) {
        z[k] = previous[k] = under[k];
        movable[k] = 0;
        continue;
      }
      largest = std::max(largest, std::fabs(z[k] - previous[k]));
    }
    if (p.progress) p.progress(step + 1, planned);
    // Once all particles rest, largest stays 0 and this ends the loop, so progress may stop short
    // of planned.
    if (largest < kRestChange && step > 0) break;
  }

  // Slope smoothing: a free particle next to a resting one settles onto the
  // surface when the surface under it lies close to its neighbour.
  if (p.slopeSmooth) {
    std::vector<size_t> front;
    for (size_t k = 0; k < n; ++k)
      if (!movable[k]) front.push_back(k);
    while (!front.empty()) {
      std::vector<size_t> next;
      for (size_t k : front) {
        const int32_t i = static_cast<int32_t>(k % nx), j = static_cast<int32_t>(k / nx);
        const size_t around[4] = {i > 0 ? k - 1 : k, i + 1 < nx ? k + 1 : k, j > 0 ? k - nx : k,
                                  j + 1 < ny ? k + nx : k};
        for (size_t m : around) {
          // Beside a particle resting at 5.0, a surface at 5.2 is taken and one at 5.4 is not.
          // Settled particles join the next front, so settling follows gentle slopes and halts at
          // steps.
          if (!movable[m] || std::fabs(under[m] - z[k]) >= kSettleHeight) continue;
          z[m] = under[m];
          movable[m] = 0;
          next.push_back(m);
        }
      }
      front.swap(next);
    }
  }

  const double threshold = p.classThreshold;
  for (size_t idx = 0; idx < points.size(); ++idx) {
    const base::Vec3& q = points[idx];
    const double u = std::clamp((q.x - ox) / res, 0.0, nx - 1.0), v = std::clamp((q.y - oy) / res, 0.0, ny - 1.0);
    // Capped so that i + 1 and j + 1 exist; on the last particle the weight becomes 1 instead.
    const int32_t i = std::min(static_cast<int32_t>(u), nx - 2), j = std::min(static_cast<int32_t>(v), ny - 2);
    const double a = u - i, b = v - j;
    auto at = [&](int32_t ii, int32_t jj) { return z[static_cast<size_t>(jj) * nx + ii]; };
    // Bilinear between four particles: at u = 3.25, column 3 weighs 0.75 and column 4 weighs 0.25.
    // The distance to -z counts both ways, so points well below the cloth are off ground too.
    const double cloth = (at(i, j) * (1 - a) + at(i + 1, j) * a) * (1 - b) + (at(i, j + 1) * (1 - a) + at(i + 1, j + 1) * a) * b;
    (std::fabs(cloth - (-q.z)) < threshold ? ground : offGround).push_back(static_cast<uint32_t>(idx));
  }
  return true;
}

}  // namespace lumetra::pg
