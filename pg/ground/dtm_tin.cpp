/*
 * Turns a height raster into a triangle mesh, starting from two triangles over the bounding box of
 * the usable cells and inserting badly fitting cells round by round. A round scans the triangles
 * changed since the last one, orders their candidates, inserts them and flips edges until the
 * network is Delaunay again, which queues the changed triangles for the next round. Scans only
 * read the network and may run in parallel; insertion is serial. Afterwards triangles centred on
 * unusable cells are dropped and errors are measured on the rest. The terrain functions wrap this
 * with fixed settings and pass the mesh to the DXF writer.
 */
#include "pg/ground/dtm_tin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/parallel_for.h"

namespace lumetra::pg {

namespace {

using terrain::GroundDtmRaster;
using terrain::HasHeight;

// A network corner in cell indices, not world units, so the orientation and circle tests can stay
// in exact integers.
struct Vertex {
  int32_t col = 0, row = 0;
  double z = 0;
};

// Corners run counter-clockwise, with row as the upward axis. A link of -1 marks the outer border
// of the network.
struct Triangle {
  int32_t v[3] = {0, 0, 0};
  int32_t n[3] = {-1, -1, -1};  // n[k] lies across the edge opposite v[k]
};

// The candidate is a raster index, or -1 when the triangle needs no new vertex. A candidate with
// worst at 0 is a vertex wanted along the edge of the data, not an error above tolerance.
struct ScanResult {
  double worst = 0;
  uint64_t covered = 0;
  int64_t candidate = -1;
};

// Rounds towards minus infinity, where plain division rounds towards zero: -7 / 2 gives -((7 + 1)
// / 2) = -4, not -3. A negative divisor is first turned positive, as edges may run down the rows.
int64_t FloorDiv(int64_t a, int64_t b) {
  if (b < 0) a = -a, b = -b;
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Twice the signed area of (a, b, c) on the cell lattice; positive counter-clockwise.
int64_t Orient(const Vertex& a, const Vertex& b, const Vertex& c) {
  return static_cast<int64_t>(b.col - a.col) * (c.row - a.row) - static_cast<int64_t>(b.row - a.row) * (c.col - a.col);
}

// d strictly inside the circle through the counter-clockwise a, b, c. Lattice
// positions keep the determinant within 128-bit integers, so it is exact.
bool InCircle(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
  const __int128 adx = a.col - d.col, ady = a.row - d.row;
  const __int128 bdx = b.col - d.col, bdy = b.row - d.row;
  const __int128 cdx = c.col - d.col, cdy = c.row - d.row;
  const __int128 det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                       (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  // Four points on one circle give exactly zero and count as outside. The corners of a unit square
  // sum to 1 - 2 + 1 = 0, so neither diagonal is preferred and flipping cannot go back and forth.
  return det > 0;
}

// Holds the growing network. Between rounds, a triangle absent from dirty had no candidate when
// last scanned, which is why a round need not scan the whole network. It keeps a reference to the
// raster, which must outlive it.
class TinRefiner {
 public:
  TinRefiner(const GroundDtmRaster& raster, int threads, bool excludeBorderFill)
      : raster_(raster), threads_(threads), excludeBorderFill_(excludeBorderFill && raster.HasProvenance()) {}

  // Provenance is read only when the constructor found it present, so a raster without it is
  // judged by height alone. The index must lie within the raster; UsableAt adds that check.
  bool Usable(int64_t index) const {
    return HasHeight(raster_.heights[index]) &&
           !(excludeBorderFill_ &&
             raster_.provenance[index] == static_cast<uint8_t>(terrain::DtmProvenance::Extrapolated));
  }
  bool UsableAt(int32_t c, int32_t r) const {
    return c >= 0 && r >= 0 && c < raster_.width && r < raster_.height &&
           Usable(static_cast<int64_t>(r) * raster_.width + c);
  }

  // Must return true before the first round, since it creates the triangles, stamps and dirty list
  // that a round works on.
  bool Start();
  // One refinement round; false when refinement stops.
  bool Round(double tolerance, uint64_t maxPoints, uint64_t& cellsAbove, double& worst);
  // Scans t; departures, when given, receive each covered usable cell's departure.
  ScanResult Scan(int32_t t, double tolerance, std::vector<float>* departures) const;
  void ScanAll(const std::vector<int32_t>& list, double tolerance, std::vector<ScanResult>& out) const;

  const GroundDtmRaster& raster_;
  int threads_;
  bool excludeBorderFill_;
  std::vector<Vertex> vertices;
  std::vector<Triangle> triangles;
  // Parallel to triangles: the round in which each one was last created or reshaped.
  std::vector<int32_t> stamps;
  // Triangles to scan in the next round. It may hold duplicates, as one triangle can be reshaped
  // several times in a round.
  std::vector<int32_t> dirty;
  // Triangles whose edge opposite the newest vertex still has to pass the circle test; empty again
  // after each insertion.
  std::vector<int32_t> flipStack;
  int32_t round = 0;
  bool limit = false;

 private:
  void Insert(int32_t t, const Vertex& p);
  void Touch(int32_t t);
  void SetLink(int32_t t, int32_t a, int32_t b, int32_t neighbour);
  int32_t NewTriangle();
  void Legalise();
};

bool TinRefiner::Start() {
  int32_t minC = INT32_MAX, maxC = INT32_MIN, minR = INT32_MAX, maxR = INT32_MIN;
  for (int32_t r = 0; r < raster_.height; ++r)
    for (int32_t c = 0; c < raster_.width; ++c)
      if (Usable(static_cast<int64_t>(r) * raster_.width + c)) {
        minC = std::min(minC, c), maxC = std::max(maxC, c);
        minR = std::min(minR, r), maxR = std::max(maxR, r);
      }
  // An empty raster leaves minC above maxC. A single column or row of usable cells spans no area,
  // so no starting triangle could be formed.
  if (minC > maxC || minC == maxC || minR == maxR) return false;
  const int32_t corners[4][2] = {{minC, minR}, {maxC, minR}, {maxC, maxR}, {minC, maxR}};
  // No raster cell is further than this from a corner in columns or rows, so the ring search
  // reaches every cell. The box was built from usable cells, so it finds one.
  const int32_t reach = std::max(raster_.width, raster_.height) - 1;
  for (const auto& corner : corners) {
    Vertex v{corner[0], corner[1], 0.0};
    if (UsableAt(v.col, v.row)) {
      v.z = raster_.heights[static_cast<int64_t>(v.row) * raster_.width + v.col];
    } else {
      // The nearest usable cell on square rings around the corner.
      bool found = false;
      for (int32_t k = 1; k <= reach && !found; ++k) {
        for (int32_t r = v.row - k; r <= v.row + k && !found; ++r) {
          if (r < 0 || r >= raster_.height) continue;
          const bool full = r == v.row - k || r == v.row + k;
          // The first and last row of a ring are walked in full; the rows between touch it only at
          // their two ends, hence the step of 2 * k.
          for (int32_t c = v.col - k; c <= v.col + k; c += full ? 1 : 2 * k) {
            if (UsableAt(c, r)) {
              v.z = raster_.heights[static_cast<int64_t>(r) * raster_.width + c];
              found = true;
              break;
            }
          }
        }
      }
    }
    vertices.push_back(v);
  }
  // Both triangles share the diagonal 0-2. It lies opposite v[1] in the first and v[2] in the
  // second, so those are the two links set.
  Triangle t0, t1;
  t0.v[0] = 0, t0.v[1] = 1, t0.v[2] = 2, t0.n[0] = -1, t0.n[1] = 1, t0.n[2] = -1;
  t1.v[0] = 0, t1.v[1] = 2, t1.v[2] = 3, t1.n[0] = -1, t1.n[1] = -1, t1.n[2] = 0;
  triangles = {t0, t1};
  stamps = {0, 0};
  dirty = {0, 1};
  round = 0;
  return true;
}

ScanResult TinRefiner::Scan(int32_t t, double tolerance, std::vector<float>* departures) const {
  ScanResult result;
  const Triangle& tri = triangles[t];
  const Vertex& A = vertices[tri.v[0]];
  const Vertex& B = vertices[tri.v[1]];
  const Vertex& C = vertices[tri.v[2]];
  // Twice the signed area, the divisor for the plane's slopes per column and per row. With A (0,0)
  // at 10, B (4,0) at 12 and C (0,2) at 11, J is 8 and both slopes are 0.5, so cell (2,1) gets 10
  // + 1 + 0.5 = 11.5.
  const double J = static_cast<double>(C.row - A.row) * (B.col - A.col) - static_cast<double>(C.col - A.col) * (B.row - A.row);
  const double slopeC = J == 0 ? 0 : (static_cast<double>(C.row - A.row) * (B.z - A.z) - static_cast<double>(B.row - A.row) * (C.z - A.z)) / J;
  const double slopeR = J == 0 ? 0 : (static_cast<double>(B.col - A.col) * (C.z - A.z) - static_cast<double>(C.col - A.col) * (B.z - A.z)) / J;
  const Vertex* corner[3] = {&A, &B, &C};
  const int32_t rowLow = std::max(0, std::min({A.row, B.row, C.row}));
  const int32_t rowHigh = std::min(raster_.height - 1, std::max({A.row, B.row, C.row}));
  bool coversUnusable = false;
  double worst = 0;
  auto isVertex = [&](int32_t c, int32_t r) {
    return (c == A.col && r == A.row) || (c == B.col && r == B.row) || (c == C.col && r == C.row);
  };
  // Calls f(c, r) for every lattice point inside or on the triangle.
  auto forCells = [&](auto&& f) {
    for (int32_t r = rowLow; r <= rowHigh; ++r) {
      // Starting with low above high makes a row empty until an edge crosses it. It also stays
      // empty when the triangle passes between two lattice columns.
      int64_t low = INT64_MAX, high = INT64_MIN;
      for (int e = 0; e < 3; ++e) {
        const Vertex& p = *corner[e];
        const Vertex& q = *corner[(e + 1) % 3];
        // A level edge adds its whole span on its own row; the crossing formula below would divide
        // by zero for it.
        if (p.row == q.row) {
          if (p.row == r) {
            low = std::min<int64_t>({low, p.col, q.col});
            high = std::max<int64_t>({high, p.col, q.col});
          }
          continue;
        }
        if (r < std::min(p.row, q.row) || r > std::max(p.row, q.row)) continue;
        // Column where the edge crosses row r, kept as a fraction so that cells exactly on an edge
        // are not lost to rounding. From (0,0) to (3,2), row 1 gives 3/2: as a left edge the cells
        // start at 2, as a right edge they end at 1.
        const int64_t num = static_cast<int64_t>(p.col) * (q.row - p.row) + static_cast<int64_t>(q.col - p.col) * (r - p.row);
        const int64_t den = q.row - p.row;
        low = std::min(low, CeilDiv(num, den));
        high = std::max(high, FloorDiv(num, den));
      }
      low = std::max<int64_t>(low, 0);
      high = std::min<int64_t>(high, raster_.width - 1);
      for (int64_t c = low; c <= high; ++c) f(static_cast<int32_t>(c), r);
    }
  };
  forCells([&](int32_t c, int32_t r) {
    const int64_t index = static_cast<int64_t>(r) * raster_.width + c;
    if (!Usable(index)) {
      coversUnusable = true;
      return;
    }
    ++result.covered;
    // A vertex lies on its own plane; rounding must not make it a candidate again.
    const double departure =
        isVertex(c, r) ? 0.0 : std::fabs(raster_.heights[index] - (A.z + (c - A.col) * slopeC + (r - A.row) * slopeR));
    if (departures) (*departures)[index] = static_cast<float>(departure);
    // The strict comparison keeps the first of equal departures in row order, and leaves the
    // candidate at -1 when the plane fits exactly.
    if (departure > worst) {
      worst = departure;
      result.candidate = index;
    }
  });
  result.worst = worst;
  // With a negative tolerance this always returns, since worst is at least 0. The final
  // measurement passes -1 to get the true error without the data edge step below.
  if (worst > tolerance) return result;
  result.candidate = -1;
  const int32_t side = std::max(std::max({A.col, B.col, C.col}) - std::min({A.col, B.col, C.col}),
                                std::max({A.row, B.row, C.row}) - std::min({A.row, B.row, C.row}));
  // Only triangles more than 8 cells long or wide are split for the data edge, which limits how
  // many vertices an outline costs.
  if (side > 8 && coversUnusable && result.covered > 0 && tolerance >= 0) {
    // Vertices along the edge of the data, so that the clipping follows it.
    const double mx = (A.col + B.col + C.col) / 3.0, my = (A.row + B.row + C.row) / 3.0;
    // Of the usable cells next to an unusable one, takes the one nearest the centroid, so the
    // split does not start from a sliver at a corner. The raster's own border does not count as
    // such an edge.
    double best = INFINITY;
    forCells([&](int32_t c, int32_t r) {
      if (!UsableAt(c, r) || isVertex(c, r)) return;
      const bool edge = (c > 0 && !UsableAt(c - 1, r)) || (c + 1 < raster_.width && !UsableAt(c + 1, r)) ||
                        (r > 0 && !UsableAt(c, r - 1)) || (r + 1 < raster_.height && !UsableAt(c, r + 1));
      if (!edge) return;
      const double d = (c - mx) * (c - mx) + (r - my) * (r - my);
      if (d < best) {
        best = d;
        result.candidate = static_cast<int64_t>(r) * raster_.width + c;
      }
    });
    // Zero sorts these candidates behind real errors, so the vertex budget goes to accuracy first,
    // and keeps them out of the count of cells above tolerance.
    if (result.candidate >= 0) result.worst = 0;
  }
  return result;
}

void TinRefiner::ScanAll(const std::vector<int32_t>& list, double tolerance, std::vector<ScanResult>& out) const {
  out.assign(list.size(), ScanResult{});
  if (list.size() < 64 || threads_ <= 1) {
    for (size_t i = 0; i < list.size(); ++i) out[i] = Scan(list[i], tolerance, nullptr);
    return;
  }
  // Rounds up so the last partial chunk is included: 100 triangles make 7 chunks, the last holding
  // 96 to 99. Each scan writes only its own slot of out, so the chunks need no lock.
  const size_t chunks = (list.size() + 15) / 16;
  base::ParallelFor(chunks, static_cast<unsigned>(threads_), [&](size_t chunk) {
    const size_t end = std::min(list.size(), chunk * 16 + 16);
    for (size_t i = chunk * 16; i < end; ++i) out[i] = Scan(list[i], tolerance, nullptr);
  });
}

bool TinRefiner::Round(double tolerance, uint64_t maxPoints, uint64_t& cellsAbove, double& worst) {
  std::vector<int32_t> list;
  // Takes the queue and leaves dirty empty, so that the insertions below fill it for the next
  // round.
  list.swap(dirty);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<ScanResult> scans;
  ScanAll(list, tolerance, scans);
  cellsAbove = 0;
  worst = 0;
  std::vector<size_t> order;
  for (size_t i = 0; i < list.size(); ++i) {
    if (scans[i].candidate < 0) continue;
    order.push_back(i);
    if (scans[i].worst > tolerance) {
      // Counts all usable cells of a failing triangle, not just those above tolerance, and cells
      // on a shared edge once per triangle. It serves as a progress measure and can exceed the
      // number of usable cells.
      cellsAbove += scans[i].covered;
      worst = std::max(worst, scans[i].worst);
    }
  }
  // Largest error first, ties by triangle index. With the sorted list this fixes the order of
  // insertion whatever the thread count.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (scans[a].worst != scans[b].worst) return scans[a].worst > scans[b].worst;
    return list[a] < list[b];
  });
  // Raised before inserting, so that a stamp equal to round means changed in this very round.
  ++round;
  for (size_t i : order) {
    // Tested only while a candidate is waiting, so a network that finishes exactly on the budget
    // is not reported as limited. The four starting corners stay even under a smaller budget.
    if (vertices.size() >= maxPoints) {
      limit = true;
      return false;
    }
    const int32_t t = list[i];
    // An earlier insertion reshaped this triangle, so its candidate may now lie outside it. It is
    // already in dirty and gets a fresh scan next round.
    if (stamps[t] == round) continue;
    const int64_t cell = scans[i].candidate;
    Vertex p{static_cast<int32_t>(cell % raster_.width), static_cast<int32_t>(cell / raster_.width),
             static_cast<double>(raster_.heights[cell])};
    Insert(t, p);
  }
  return !dirty.empty();
}

void TinRefiner::Touch(int32_t t) {
  stamps[t] = round;
  dirty.push_back(t);
  flipStack.push_back(t);
}

// May move the triangle array, so references into it do not survive this call. Insert works from
// copies of the old triangles for that reason.
int32_t TinRefiner::NewTriangle() {
  triangles.emplace_back();
  stamps.push_back(round);
  return static_cast<int32_t>(triangles.size() - 1);
}

// The triangle t (when there is one) has the edge a-b: its link across it becomes neighbour.
void TinRefiner::SetLink(int32_t t, int32_t a, int32_t b, int32_t neighbour) {
  if (t < 0) return;
  Triangle& tri = triangles[t];
  for (int k = 0; k < 3; ++k) {
    const int32_t x = tri.v[(k + 1) % 3], y = tri.v[(k + 2) % 3];
    if ((x == a && y == b) || (x == b && y == a)) {
      tri.n[k] = neighbour;
      return;
    }
  }
}

void TinRefiner::Insert(int32_t t, const Vertex& p) {
  const int32_t P = static_cast<int32_t>(vertices.size());
  vertices.push_back(p);
  const Triangle T = triangles[t];
  // The candidate lies inside the triangle or on its outline and is not a corner, so it can be in
  // line with one edge at most.
  int onEdge = -1;
  for (int k = 0; k < 3; ++k)
    if (Orient(vertices[T.v[(k + 1) % 3]], vertices[T.v[(k + 2) % 3]], p) == 0) onEdge = k;
  // Every new triangle gets P as v[2], which puts its outer edge at n[2]. Legalise depends on this
  // placement.
  auto set = [&](int32_t slot, int32_t a, int32_t b, int32_t na, int32_t nb, int32_t np) {
    Triangle& tri = triangles[slot];
    tri.v[0] = a, tri.v[1] = b, tri.v[2] = P;
    tri.n[0] = na, tri.n[1] = nb, tri.n[2] = np;
  };
  if (onEdge < 0) {
    const int32_t a = T.v[0], b = T.v[1], c = T.v[2];
    // One triangle becomes three. The slot t is reused, so the outer neighbours must be told which
    // of the three now borders them.
    const int32_t tab = t, tbc = NewTriangle(), tca = NewTriangle();
    set(tab, a, b, tbc, tca, T.n[2]);
    set(tbc, b, c, tca, tab, T.n[0]);
    set(tca, c, a, tab, tbc, T.n[1]);
    SetLink(T.n[2], a, b, tab);
    SetLink(T.n[0], b, c, tbc);
    SetLink(T.n[1], c, a, tca);
    Touch(tab), Touch(tbc), Touch(tca);
  } else {
    // P on the edge a-b opposite c; the neighbour across it, when there is one, holds d.
    const int32_t c = T.v[onEdge], a = T.v[(onEdge + 1) % 3], b = T.v[(onEdge + 2) % 3];
    const int32_t nId = T.n[onEdge];
    const int32_t ib = (onEdge + 2) % 3, ia = (onEdge + 1) % 3;
    const int32_t t1 = t, t2 = NewTriangle();
    int32_t n1 = -1, n2 = -1;
    // Both triangles on the edge are split, giving four. Splitting one side alone would leave P in
    // the middle of the other's edge, a crack in the surface. On the outer border there is no
    // other side and two triangles result.
    if (nId >= 0) {
      const Triangle N = triangles[nId];
      int kd = 0;
      for (int k = 0; k < 3; ++k)
        if (N.v[k] != a && N.v[k] != b) kd = k;
      const int32_t d = N.v[kd];
      int kaN = 0, kbN = 0;
      for (int k = 0; k < 3; ++k) {
        if (N.v[k] == a) kaN = k;
        if (N.v[k] == b) kbN = k;
      }
      n1 = nId, n2 = NewTriangle();
      set(n1, a, d, n2, t1, N.n[kbN]);
      set(n2, d, b, t2, n1, N.n[kaN]);
      SetLink(N.n[kbN], a, d, n1);
      SetLink(N.n[kaN], d, b, n2);
    }
    set(t1, c, a, n1, t2, T.n[ib]);
    set(t2, b, c, t1, n2, T.n[ia]);
    SetLink(T.n[ib], c, a, t1);
    SetLink(T.n[ia], b, c, t2);
    Touch(t1), Touch(t2);
    if (n1 >= 0) Touch(n1), Touch(n2);
  }
  Legalise();
}

// Restores the Delaunay rule around the newest vertex P. Each flip replaces the edge a-b by P-d
// and exposes two more outer edges, a-d and d-b, which Touch puts back on the stack.
void TinRefiner::Legalise() {
  while (!flipStack.empty()) {
    const int32_t t = flipStack.back();
    flipStack.pop_back();
    const Triangle T = triangles[t];
    const int32_t P = T.v[2], a = T.v[0], b = T.v[1];
    const int32_t nId = T.n[2];
    if (nId < 0) continue;
    const Triangle N = triangles[nId];
    int kd = -1, kaN = -1, kbN = -1;
    for (int k = 0; k < 3; ++k) {
      if (N.v[k] == a) kaN = k;
      else if (N.v[k] == b) kbN = k;
      else kd = k;
    }
    if (kd < 0 || kaN < 0 || kbN < 0) continue;
    const int32_t d = N.v[kd];
    if (!InCircle(vertices[a], vertices[b], vertices[P], vertices[d])) continue;
    const int32_t xBP = T.n[0], xPA = T.n[1];
    const int32_t nAD = N.n[kbN], nDB = N.n[kaN];
    // The two slots are reused for (a, d, P) and (d, b, P), so P stays at v[2] for the next test.
    Triangle& t2 = triangles[t];
    t2.v[0] = a, t2.v[1] = d, t2.v[2] = P;
    t2.n[0] = nId, t2.n[1] = xPA, t2.n[2] = nAD;
    Triangle& n2 = triangles[nId];
    n2.v[0] = d, n2.v[1] = b, n2.v[2] = P;
    n2.n[0] = xBP, n2.n[1] = t, n2.n[2] = nDB;
    // Only two outer neighbours change partner: the one across b-P moves from t to nId, the one
    // across a-d from nId to t. The other two still border the same slot.
    SetLink(xBP, b, P, nId);
    SetLink(nAD, a, d, t);
    Touch(t), Touch(nId);
  }
}

}  // namespace

bool SimplifyDtmToTin(const terrain::GroundDtmRaster& raster, const DtmTinParams& params, DtmTinMesh& mesh,
                      DtmTinStats& stats, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  int threads = params.threads;
  if (threads <= 0) threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 2);
  if (!raster.Usable() || raster.width <= 0 || raster.height <= 0 ||
      raster.heights.size() != static_cast<size_t>(raster.width) * raster.height) {
    error = "too_few_usable_cells";
    return false;
  }
  TinRefiner refiner(raster, threads, params.excludeBorderFill);
  uint64_t usable = 0;
  for (size_t i = 0; i < raster.heights.size(); ++i) usable += refiner.Usable(static_cast<int64_t>(i)) ? 1 : 0;
  if (usable < 16) {
    error = "too_few_usable_cells";
    return false;
  }
  stats.usableCells = usable;
  if (!refiner.Start()) {
    error = "too_few_usable_cells";
    return false;
  }
  // Highest fraction reported so far. Splitting can raise the count again: with 400 usable cells,
  // 100 above gives 0.75, and a later 120 would give 0.70 but still reports 0.75.
  float shown = 0;
  for (;;) {
    if (params.cancel && params.cancel->load()) {
      error = "cancelled";
      return false;
    }
    ++stats.rounds;
    uint64_t above = 0;
    double worst = 0;
    const bool goOn = refiner.Round(params.tolerance, std::max<uint64_t>(params.maxPoints, 0), above, worst);
    if (params.progress) {
      shown = std::max(shown, 1.0f - static_cast<float>(above) / static_cast<float>(usable));
      char text[96];
      std::snprintf(text, sizeof text, "%zu points, worst %.3f m", refiner.vertices.size(), worst);
      params.progress(shown, text, params.userData);
    }
    if (!goOn) break;
  }
  stats.limitReached = refiner.limit;
  stats.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  // Built apart from the caller's mesh and moved over at the very end, so a failure leaves that
  // mesh untouched.
  DtmTinMesh out;
  out.vertices.reserve(refiner.vertices.size());
  // Moves each vertex to its cell centre: column 5 at cell size 1 and origin 0 becomes 5.5.
  // Vertices used only by clipped triangles are written too, so triangle indices carry over
  // unchanged.
  for (const Vertex& v : refiner.vertices)
    out.vertices.push_back({(v.col + 0.5) * raster.cellSize + raster.originX,
                            (v.row + 0.5) * raster.cellSize + raster.originY, v.z});
  std::vector<int32_t> kept;
  for (size_t t = 0; t < refiner.triangles.size(); ++t) {
    const Triangle& tri = refiner.triangles[t];
    const Vertex& a = refiner.vertices[tri.v[0]];
    const Vertex& b = refiner.vertices[tri.v[1]];
    const Vertex& c = refiner.vertices[tri.v[2]];
    // The cell nearest the centroid decides for the whole triangle. Corners (0,0), (2,0) and (2,1)
    // average to 1.33 and 0.33, so cell (1,0) is tested.
    const auto col = static_cast<int32_t>(std::lround((a.col + b.col + c.col) / 3.0));
    const auto row = static_cast<int32_t>(std::lround((a.row + b.row + c.row) / 3.0));
    if (!refiner.UsableAt(col, row)) {
      ++stats.clippedTriangles;
      continue;
    }
    kept.push_back(static_cast<int32_t>(t));
  }
  std::vector<ScanResult> scans;
  refiner.ScanAll(kept, -1, scans);
  double maxError = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Triangle& tri = refiner.triangles[kept[i]];
    out.triangles.push_back({static_cast<uint32_t>(tri.v[0]), static_cast<uint32_t>(tri.v[1]),
                             static_cast<uint32_t>(tri.v[2])});
    maxError = std::max(maxError, scans[i].worst);
  }
  // One slot per cell, with -1 for cells no kept triangle covers. A cell on a shared edge is
  // written more than once but enters the mean once. Triangles share these slots, so this pass
  // runs serially.
  std::vector<float> marks(raster.heights.size(), -1.0f);
  for (int32_t t : kept) refiner.Scan(t, -1, &marks);
  double sum = 0;
  uint64_t count = 0;
  for (float m : marks)
    if (m >= 0) sum += m, ++count;
  stats.maxError = maxError;
  stats.meanError = count ? sum / static_cast<double>(count) : 0;
  stats.vertices = out.vertices.size();
  stats.triangles = out.triangles.size();
  if (out.vertices.size() < 3 || out.triangles.empty()) {
    error = "no_triangles_left_after_clipping";
    return false;
  }
  mesh = std::move(out);
  return true;
}

}  // namespace lumetra::pg

namespace lumetra::terrain {

bool BuildDtmTin(const GroundDtmRaster& raster, double tolerance, int threads, uint64_t pointLimit,
                 const TinProgress& progress, const std::atomic<bool>* cancel, TinMesh& mesh, DtmTinResult& result,
                 std::string& error) {
  pg::DtmTinParams params;
  // At zero tolerance, rounding in the plane heights alone could keep asking for new vertices.
  params.tolerance = std::max(tolerance, 0.001);
  params.excludeBorderFill = true;
  params.maxPoints = pointLimit;
  params.threads = threads;
  params.cancel = cancel;
  // The parameters take a plain function pointer, so the callable's address travels as userData
  // and is cast back inside. The address stays valid because the simplification returns before
  // this function does.
  if (progress) {
    params.userData = const_cast<TinProgress*>(&progress);
    params.progress = [](float fraction, const char*, void* user) {
      (*static_cast<const TinProgress*>(user))(fraction, "lmtr.dense.dtm_dxf_simplifying");
    };
  }
  pg::DtmTinMesh tin;
  pg::DtmTinStats stats;
  if (!pg::SimplifyDtmToTin(raster, params, tin, stats, error)) {
    // Cancelling stays distinguishable for the caller; the other failures are merged into one key.
    if (error != "cancelled") error = "no_terrain";
    return false;
  }
  mesh.points = std::move(tin.vertices);
  mesh.triangles = std::move(tin.triangles);
  result.triangles = static_cast<int64_t>(mesh.triangles.size());
  result.gridTriangles = static_cast<int64_t>(2 * stats.usableCells);
  result.worstError = stats.maxError;
  result.meanError = stats.meanError;
  result.rounds = stats.rounds;
  result.limitReached = stats.limitReached;
  return true;
}

bool WriteDtmTinDxf(const GroundDtmRaster& raster, double tolerance, const std::filesystem::path& target,
                    const TinProgress& progress, const std::atomic<bool>* cancel, DtmTinResult& result,
                    std::string& error) {
  if (progress) progress(0, "lmtr.dense.dtm_dxf_simplifying");
  // Stays empty when the caller gave no progress, so BuildDtmTin then installs no callback.
  TinProgress scaled;
  // Simplifying fills the first nine tenths of the bar, so its 0.5 is shown as 0.45 and the
  // writing step starts at 0.9.
  if (progress) scaled = [&progress](float f, const char* key) { progress(0.9f * f, key); };
  TinMesh mesh;
  if (!BuildDtmTin(raster, tolerance, 0, 1500000, scaled, cancel, mesh, result, error)) return false;
  if (progress) progress(0.9f, "lmtr.dense.dtm_dxf_writing");
  mesh.layer = "DTM_TIN";
  mesh.comment.clear();
  // The result is already filled by now, so it describes the network even if writing the file
  // fails.
  return WriteTinDxf(target, mesh, error);
}

}  // namespace lumetra::terrain
