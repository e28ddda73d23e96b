/*
 * Builds the tetrahedralisation one point at a time. Build snaps the input to the integer grid,
 * encloses it in a large tetrahedron, and for each point finds the containing tetrahedron with
 * Locate, removes the cavity of conflicting ones and fills it with new ones that meet at the
 * point. Orient3 and InSphere decide every geometric question on grid coordinates, and both expect
 * positively oriented tetrahedra, an order that each insertion keeps. Tetrahedra refer to each
 * other by slot number, and dead slots are reused through freeSlots, so a slot number is good only
 * until its tetrahedron enters a cavity. Tetrahedra touching the four enclosing corners stay in
 * the result; their corner indices are count or higher.
 */
#include "tools/densor/solid/delaunay.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lumetra::dense::mesh {
namespace {

using Int128 = __int128;
// Grid unit of the enclosing tetrahedron. Inputs stay within half of it on each axis, which the
// Morton offset and the integer widths of the predicates rely on.
constexpr std::int64_t kM = 1 << 20;

struct Diff {
  std::int64_t x, y, z;
};

Diff Sub(const GridPoint& a, const GridPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// det[u; v; w] in floating point with its error bound.
double DetFloat(const Diff& u, const Diff& v, const Diff& w, double* bound) {
  const double ux = double(u.x), uy = double(u.y), uz = double(u.z);
  const double vx = double(v.x), vy = double(v.y), vz = double(v.z);
  const double wx = double(w.x), wy = double(w.y), wz = double(w.z);
  const double det = ux * (vy * wz - vz * wy) + vx * (uz * wy - uy * wz) + wx * (uy * vz - uz * vy);
  *bound = (std::fabs(uy * wz) + std::fabs(uz * wy)) * std::fabs(vx) +
           (std::fabs(vz * wy) + std::fabs(vy * wz)) * std::fabs(ux) +
           (std::fabs(uz * vy) + std::fabs(uy * vz)) * std::fabs(wx);
  return det;
}

// The same determinant exactly: minors in 64 bits, the sum in 128 bits.
Int128 DetExact(const Diff& u, const Diff& v, const Diff& w) {
  // Two enclosing corners differ by at most 6 * 2^20 on an axis, so a minor stays below 8e13 and
  // fits 64 bits. Multiplied by a third difference it can pass 4e20, which does not fit, hence the
  // 128-bit sum.
  const std::int64_t m0 = v.y * w.z - v.z * w.y;
  const std::int64_t m1 = u.z * w.y - u.y * w.z;
  const std::int64_t m2 = u.y * v.z - u.z * v.y;
  return Int128(u.x) * m0 + Int128(v.x) * m1 + Int128(w.x) * m2;
}

int Sign(Int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Moves bit i of the low 21 bits to position 3i, leaving two free bits after each for the other
// axes. For example 3 (bits 0 and 1) becomes 9 (bits 0 and 3).
std::uint64_t Spread3(std::uint64_t v) {
  v &= 0x1FFFFF;
  v = (v | v << 32) & 0x1F00000000FFFFULL;
  v = (v | v << 16) & 0x1F0000FF0000FFULL;
  v = (v | v << 8) & 0x100F00F00F00F00FULL;
  v = (v | v << 4) & 0x10C30C30C30C30C3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

// Adding kM makes the coordinates non-negative. Inputs then lie between 2^19 and 3 * 2^19 and fit
// the 21 bits kept by Spread3, so two inputs share a code only if they share a grid point.
std::uint64_t Morton(const GridPoint& g) {
  return Spread3(std::uint64_t(g[0] + kM)) | (Spread3(std::uint64_t(g[1] + kM)) << 1) |
         (Spread3(std::uint64_t(g[2] + kM)) << 2);
}

std::int64_t RoundHalfAway(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

// Zero means exactly coplanar. The floating-point sign is taken only when the value stands clear
// of its error bound; near-flat cases go to the integer determinant. With a at the origin and b,
// c, d one unit along x, y and z, the determinant is 1 and the result +1.
int Orient3(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) {
  const Diff u = Sub(b, a), v = Sub(c, a), w = Sub(d, a);
  double bound = 0;
  const double det = DetFloat(u, v, w, &bound);
  if (std::fabs(det) > 1e-12 * bound) return det > 0 ? 1 : -1;
  return Sign(DetExact(u, v, w));
}

// Expands the 4 x 4 in-sphere determinant along the squared distances from p. A negative value
// means inside: for vertices (0,0,0), (2,0,0), (0,2,0), (0,0,2) and p = (1,1,1), all squared
// distances are 3, the four minors are -4, -4, 4, -4, and the sum is -24, giving +1.
int DelaunayTetrahedra::InSphere(const Tetrahedron& t, const GridPoint& p) const {
  Diff d[4];
  std::int64_t l[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = Sub(grid[static_cast<size_t>(t.vertex[i])], p);
    l[i] = d[i].x * d[i].x + d[i].y * d[i].y + d[i].z * d[i].z;
  }
  double b0, b1, b2, b3;
  const double e023 = DetFloat(d[0], d[2], d[3], &b0);
  const double e123 = DetFloat(d[1], d[2], d[3], &b1);
  const double e013 = DetFloat(d[0], d[1], d[3], &b2);
  const double e012 = DetFloat(d[0], d[1], d[2], &b3);
  const double c = double(l[1]) * e023 - double(l[0]) * e123 - double(l[2]) * e013 + double(l[3]) * e012;
  const double bound = double(l[1]) * b0 + double(l[0]) * b1 + double(l[2]) * b2 + double(l[3]) * b3;
  if (std::fabs(c) > 1e-12 * bound) return c < 0 ? 1 : -1;
  const Int128 exact = DetExact(d[0], d[2], d[3]) * l[1] - DetExact(d[1], d[2], d[3]) * l[0] -
                       DetExact(d[0], d[1], d[3]) * l[2] + DetExact(d[0], d[1], d[2]) * l[3];
  // A point exactly on the sphere counts as outside, so cospherical neighbours do not join the
  // cavity through this test.
  return exact < 0 ? 1 : -1;
}

// Growing the vector may move it, so no reference into tetrahedra may be held across this call. A
// reused slot still holds its old neighbours; the caller must overwrite all vertices and
// neighbours.
std::int32_t DelaunayTetrahedra::NewSlot() {
  if (!freeSlots.empty()) {
    const std::int32_t s = freeSlots.back();
    freeSlots.pop_back();
    return s;
  }
  tetrahedra.emplace_back();
  return static_cast<std::int32_t>(tetrahedra.size() - 1);
}

// Visibility walk that turns its starting face at every step, so it cannot
// cycle on a Delaunay tetrahedralisation. A step cap guards against a walk
// that would still go round; the containing tetrahedron is then searched
// for directly.
std::int32_t DelaunayTetrahedra::Locate(std::int32_t start, const GridPoint& p) const {
  // The start must be a live tetrahedron, since a dead slot has vertex -1, which would index the
  // grid out of range.
  std::int32_t t = start;
  int r = 0;
  const size_t cap = tetrahedra.size() + 64;
  for (size_t steps = 0; steps <= cap; ++steps) {
    const Tetrahedron& tet = tetrahedra[static_cast<size_t>(t)];
    bool moved = false;
    for (int k = 0; k < 4; ++k) {
      const int f = (k + r) & 3;
      const GridPoint* v[4];
      for (int m = 0; m < 4; ++m) v[m] = &grid[static_cast<size_t>(tet.vertex[m])];
      v[f] = &p;
      // With vertex f replaced by p, a negative orientation puts p beyond face f, so the walk
      // crosses it. Zero does not move it: a point on a face or edge is accepted by whichever
      // tetrahedron is reached first.
      if (tet.neighbour[f] != -1 && Orient3(*v[0], *v[1], *v[2], *v[3]) < 0) {
        t = tet.neighbour[f];
        ++r;
        moved = true;
        break;
      }
    }
    if (!moved) return t;
  }
  for (size_t i = 0; i < tetrahedra.size(); ++i) {
    const Tetrahedron& tet = tetrahedra[i];
    if (tet.vertex[0] < 0) continue;
    bool inside = true;
    for (int f = 0; f < 4 && inside; ++f) {
      const GridPoint* v[4];
      for (int m = 0; m < 4; ++m) v[m] = &grid[static_cast<size_t>(tet.vertex[m])];
      v[f] = &p;
      inside = Orient3(*v[0], *v[1], *v[2], *v[3]) >= 0;
    }
    if (inside) return static_cast<std::int32_t>(i);
  }
  return t;
}

bool DelaunayTetrahedra::Build(const std::vector<base::Vec3>& input, const Progress& progress, std::string* error,
                               const std::atomic<bool>* cancel) {
  tetrahedra.clear();
  freeSlots.clear();
  duplicates = 0;
  grid.clear();
  points.clear();
  vertexTetrahedron.clear();
  inserted.clear();
  const size_t n = input.size();
  if (n < 4) {
    count = static_cast<std::int32_t>(n);
    if (error) *error = "fewer than 4 points";
    return false;
  }
  // Tetrahedra are numbered in 32 bits and there are several per point; at this limit even the 7
  // per point reserved below come to about 1.9e9, under the maximum of 2.1e9.
  if (n > static_cast<size_t>(INT32_MAX / 8)) {
    if (error) *error = "too many points";
    return false;
  }
  count = static_cast<std::int32_t>(n);
  double lo[3] = {input[0].x, input[0].y, input[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
  for (const base::Vec3& p : input) {
    const double c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(c[a])) {
        if (error) *error = "a point has no finite coordinates";
        return false;
      }
      lo[a] = std::min(lo[a], c[a]);
      hi[a] = std::max(hi[a], c[a]);
    }
  }
  double extent = 0;
  for (int a = 0; a < 3; ++a) {
    centre[a] = 0.5 * (lo[a] + hi[a]);
    extent = std::max(extent, hi[a] - lo[a]);
  }
  // The longest side spans 2^20 steps, so coordinates run from -2^19 to 2^19; an extent of 100
  // gives steps of about 0.0001. The lower limit on the extent avoids dividing by zero when all
  // points coincide.
  quantum = std::max(extent, 1e-6) * std::ldexp(1.0, -20);
  grid.resize(n + 4);
  points.resize(n + 4);
  for (size_t i = 0; i < n; ++i) {
    const base::Vec3& p = input[i];
    grid[i] = {RoundHalfAway((p.x - centre[0]) / quantum), RoundHalfAway((p.y - centre[1]) / quantum),
               RoundHalfAway((p.z - centre[2]) / quantum)};
    // The unrounded input is kept here for users of the result; the predicates see only the grid.
    points[i] = p;
  }
  // The slanted face lies where x + y + z = 3 kM. Inputs reach at most 1.5 kM in that sum and stay
  // above -kM on each axis, so every input is strictly inside.
  const GridPoint corners[4] = {{-kM, -kM, -kM}, {5 * kM, -kM, -kM}, {-kM, 5 * kM, -kM}, {-kM, -kM, 5 * kM}};
  for (int c = 0; c < 4; ++c) {
    grid[n + c] = corners[c];
    points[n + c] = {centre[0] + quantum * double(corners[c][0]), centre[1] + quantum * double(corners[c][1]),
                     centre[2] + quantum * double(corners[c][2])};
  }
  vertexTetrahedron.assign(n + 4, -1);
  inserted.assign(n, -1);
  Tetrahedron first;
  const auto N = static_cast<std::int32_t>(n);
  for (int c = 0; c < 4; ++c) first.vertex[c] = N + c;
  if (Orient3(grid[n], grid[n + 1], grid[n + 2], grid[n + 3]) < 0) std::swap(first.vertex[2], first.vertex[3]);
  tetrahedra.reserve(n * 7 + 64);  // about 6.5 tetrahedra per point
  tetrahedra.push_back(first);
  for (int c = 0; c < 4; ++c) vertexTetrahedron[n + c] = 0;

  // Insertion order: shuffled, then cut into growing batches each sorted
  // along a Morton curve, so consecutive points lie close together.
  std::vector<std::int32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i);
  // The fixed seed makes the insertion order, and so the result, repeatable with the same standard
  // library.
  std::mt19937 random(12345);
  std::shuffle(order.begin(), order.end(), random);
  {
    std::vector<std::uint64_t> code(n);
    for (size_t i = 0; i < n; ++i) code[i] = Morton(grid[i]);
    // Batches double in size: 500 points are cut at 64, 192 and 448. The early, small batches
    // spread over the whole set, while sorting within a batch keeps the walks short.
    size_t begin = 0, size = 64;
    while (begin < n) {
      const size_t end = std::min(n, begin + size);
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end),
                [&](std::int32_t a, std::int32_t b) { return code[static_cast<size_t>(a)] < code[static_cast<size_t>(b)]; });
      begin = end;
      size *= 2;
    }
  }

  // A face of the cavity's surface. The vertices are copied because the slot named by old is
  // freed, and perhaps refilled, before the face is used.
  struct Boundary {
    std::int32_t vertex[4];
    std::int32_t old;
    int face;
    std::int32_t outer;
  };
  // A face of a new tetrahedron still waiting for its partner, keyed by its two vertices other
  // than the inserted point, smaller index first.
  struct Open {
    std::int32_t lo, hi, tet;
    int face;
  };
  std::vector<std::int32_t> stack, cavity, created;
  std::vector<Boundary> boundary;
  std::vector<Open> open;
  // A mark is 1 only while its tetrahedron is in the current cavity; the marks are cleared again
  // before new tetrahedra are made.
  mark_.assign(64, 0);
  std::int32_t start = 0;
  for (size_t position = 0; position < n; ++position) {
    const std::int32_t p = order[position];
    const GridPoint& gp = grid[static_cast<size_t>(p)];
    const std::int32_t located = Locate(start, gp);
    {
      const Tetrahedron& t = tetrahedra[static_cast<size_t>(located)];
      bool duplicate = false;
      // A point equal to an existing vertex can lie only in tetrahedra that have that vertex, so
      // these four comparisons suffice. Inputs that differ but round to the same grid point are
      // duplicates too; the first in insertion order is kept.
      for (int m = 0; m < 4; ++m) duplicate = duplicate || grid[static_cast<size_t>(t.vertex[m])] == gp;
      if (duplicate) {
        ++duplicates;
        continue;
      }
    }
    if (mark_.size() < tetrahedra.size()) mark_.resize(tetrahedra.size() * 2, 0);
    // Cavity: the tetrahedra whose circumsphere holds the point. A face the
    // point lies in the plane of would give a flat tetrahedron: the one
    // beyond it joins the cavity (points on faces and edges).
    cavity.clear();
    boundary.clear();
    stack.assign(1, located);
    mark_[static_cast<size_t>(located)] = 1;
    while (!stack.empty()) {
      const std::int32_t c = stack.back();
      stack.pop_back();
      cavity.push_back(c);
      const Tetrahedron& t = tetrahedra[static_cast<size_t>(c)];
      for (int f = 0; f < 4; ++f) {
        const std::int32_t q = t.neighbour[f];
        if (q != -1 && mark_[static_cast<size_t>(q)]) continue;
        bool joins = q != -1 && InSphere(tetrahedra[static_cast<size_t>(q)], gp) == 1;
        if (!joins && q != -1) {
          const GridPoint* v[4];
          for (int m = 0; m < 4; ++m) v[m] = &grid[static_cast<size_t>(t.vertex[m])];
          v[f] = &gp;
          // This also keeps orientation: a new tetrahedron is this one with vertex f replaced by
          // the point, so only faces giving a positive result may stay as boundary. Faces without
          // a neighbour need no test, as inputs are strictly inside the enclosing corners.
          joins = Orient3(*v[0], *v[1], *v[2], *v[3]) <= 0;
        }
        if (joins) {
          mark_[static_cast<size_t>(q)] = 1;
          stack.push_back(q);
        } else {
          Boundary b;
          for (int m = 0; m < 4; ++m) b.vertex[m] = t.vertex[m];
          b.old = c;
          b.face = f;
          b.outer = q;
          boundary.push_back(b);
        }
      }
    }
    // A neighbour pulled in after its face was recorded as boundary: drop
    // the faces between two cavity tetrahedra.
    boundary.erase(std::remove_if(boundary.begin(), boundary.end(),
                                  [&](const Boundary& b) { return b.outer != -1 && mark_[static_cast<size_t>(b.outer)]; }),
                   boundary.end());
    for (std::int32_t c : cavity) {
      mark_[static_cast<size_t>(c)] = 0;
      tetrahedra[static_cast<size_t>(c)].vertex[0] = -1;
      freeSlots.push_back(c);
    }
    created.clear();
    for (const Boundary& b : boundary) {
      // Take the slot before the reference below, as NewSlot may reallocate. created runs parallel
      // to boundary, and the loops that follow pair them by index.
      const std::int32_t slot = NewSlot();
      Tetrahedron& t = tetrahedra[static_cast<size_t>(slot)];
      for (int m = 0; m < 4; ++m) {
        t.vertex[m] = b.vertex[m];
        t.neighbour[m] = -1;
      }
      t.vertex[b.face] = p;
      t.neighbour[b.face] = b.outer;
      created.push_back(slot);
    }
    for (size_t i = 0; i < boundary.size(); ++i) {
      const Boundary& b = boundary[i];
      if (b.outer == -1) continue;
      const Tetrahedron& t = tetrahedra[static_cast<size_t>(created[i])];
      Tetrahedron& q = tetrahedra[static_cast<size_t>(b.outer)];
      for (int k = 0; k < 4; ++k) {
        // Matching the slot number alone is not enough: freed cavity slots are already reused, so
        // a neighbour just relinked to a new tetrahedron may carry the same number as old. The
        // three face vertices tell which link is meant.
        if (q.neighbour[k] != b.old) continue;
        bool all = true;
        for (int m = 0; m < 4 && all; ++m) {
          if (m == k) continue;
          const std::int32_t v = q.vertex[m];
          all = v == t.vertex[0] || v == t.vertex[1] || v == t.vertex[2] || v == t.vertex[3];
        }
        if (all) {
          q.neighbour[k] = created[i];
          break;
        }
      }
    }
    open.clear();
    for (size_t i = 0; i < boundary.size(); ++i) {
      const std::int32_t slot = created[i];
      Tetrahedron& t = tetrahedra[static_cast<size_t>(slot)];
      for (int k = 0; k < 4; ++k) {
        // The outer face is already linked. The other three contain the new point, and each is
        // shared with exactly one other new tetrahedron. For a cavity of one tetrahedron, 4 new
        // ones bring 12 such faces, which pair off over its 6 edges.
        if (k == boundary[i].face) continue;
        std::int32_t two[2];
        int used = 0;
        for (int m = 0; m < 4; ++m) {
          if (m != k && t.vertex[m] != p) two[used++] = t.vertex[m];
        }
        const std::int32_t lo = std::min(two[0], two[1]), hi = std::max(two[0], two[1]);
        bool matched = false;
        for (size_t e = 0; e < open.size(); ++e) {
          if (open[e].lo != lo || open[e].hi != hi) continue;
          t.neighbour[k] = open[e].tet;
          tetrahedra[static_cast<size_t>(open[e].tet)].neighbour[open[e].face] = slot;
          // Removal by moving the last entry here changes what index e holds, so the search must
          // stop right after it.
          open[e] = open.back();
          open.pop_back();
          matched = true;
          break;
        }
        if (!matched) open.push_back({lo, hi, slot, k});
      }
    }
    for (std::int32_t slot : created) {
      const Tetrahedron& t = tetrahedra[static_cast<size_t>(slot)];
      // These vertices may have pointed to a tetrahedron that has just been removed, so each is
      // given a live one.
      for (int m = 0; m < 4; ++m) vertexTetrahedron[static_cast<size_t>(t.vertex[m])] = slot;
    }
    // On a closed cavity surface every edge belongs to two faces, so all entries have been paired
    // by now. One left over means a broken surface, and the build stops with its links incomplete.
    if (!open.empty() || created.empty()) {
      if (error) *error = "Delaunay: open cavity (inconsistent predicates)";
      return false;
    }
    // The next walk starts beside the point just inserted, which the Morton order makes likely to
    // be close. A duplicate leaves start unchanged, and still live, because it removes nothing.
    start = created.front();
    inserted[static_cast<size_t>(p)] = p;
    if (progress && position % 200000 == 0) progress(static_cast<std::int32_t>(position), N);
    if (cancel && position % 4096 == 0 && cancel->load(std::memory_order_relaxed)) {
      if (error) *error = "cancelled";
      return false;
    }
  }
  if (progress) progress(N, N);
  return true;
}

}  // namespace lumetra::dense::mesh
