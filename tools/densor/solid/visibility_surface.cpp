/*
 * Turns points and the cameras that saw them into a triangle surface. The points are split into
 * tetrahedra, and each line of sight is walked from its point towards its camera, leaving weight
 * for solid space just behind the point, for empty space where the walk ends and against a surface
 * on the facets crossed. A minimum cut then labels the tetrahedra empty or solid, and the facets
 * between the two labels become the mesh. Threads share the evidence arrays only during the walk,
 * so that stage must finish before the graph is built. Tetrahedron slots with a negative first
 * vertex are unused and skipped throughout.
 */
#include "tools/densor/solid/visibility_surface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/parallel_for.h"
#include "tools/densor/matching/min_cut_graph.h"
#include "tools/densor/solid/delaunay.h"

namespace lumetra::dense {
namespace {

using Clock = std::chrono::steady_clock;
using base::Vec3;

// The local vertices of the face opposite each vertex of a tetrahedron.
constexpr int kFace[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Six times the signed volume of the tetrahedron, positive when a, b, c run counter-clockwise seen
// from d. For (0,0,0), (1,0,0), (0,1,0) and (0,0,1) it is 1.
double Orient(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return Dot(Cross(b - a, c - a), d - a);
}

// A failed exchange reloads old with the current value, so the sum is formed afresh and no
// thread's weight is lost. Relaxed order is enough because only the totals matter, and they are
// read after the parallel loop.
void AtomicAdd(float& target, float value) {
  std::atomic_ref<float> ref(target);
  float old = ref.load(std::memory_order_relaxed);
  while (!ref.compare_exchange_weak(old, old + value, std::memory_order_relaxed)) {
  }
}

// Read-only queries on the tetrahedra, shared by the threads; the one thing written is the list
// the caller passes in. It holds a reference, so dt must outlive it. Vertex indices from n upwards
// are enclosing vertices, not input points.
struct Walker {
  const mesh::DelaunayTetrahedra& dt;
  std::int32_t n;

  bool Bounding(const mesh::Tetrahedron& t) const {
    for (int m = 0; m < 4; ++m)
      if (t.vertex[m] >= n) return true;
    return false;
  }
  // A tetrahedron of one enclosing vertex standing under the face of its
  // three points: the face, seen from that vertex, looks downwards.
  bool Beneath(const mesh::Tetrahedron& t) const {
    // Exactly one enclosing vertex is required: a second one ends the search with false, and none
    // gives false after it.
    int corner = -1;
    for (int m = 0; m < 4; ++m) {
      if (t.vertex[m] < n) continue;
      if (corner >= 0) return false;
      corner = m;
    }
    if (corner < 0) return false;
    const Vec3& a = dt.points[static_cast<size_t>(t.vertex[kFace[corner][0]])];
    const Vec3& b = dt.points[static_cast<size_t>(t.vertex[kFace[corner][1]])];
    const Vec3& c = dt.points[static_cast<size_t>(t.vertex[kFace[corner][2]])];
    Vec3 normal = Cross(b - a, c - a);
    // Turns the normal towards the enclosing vertex whatever the order of the corners, so a
    // negative z means that this vertex lies below the face.
    if (Dot(normal, dt.points[static_cast<size_t>(t.vertex[corner])] - a) < 0) normal = -normal;
    return normal.z < 0;
  }
  // Orient3 of t's vertices with vertex m replaced by x.
  double Replaced(const mesh::Tetrahedron& t, int m, const Vec3& x) const {
    // Zero or more means x lies on vertex m's side of the face opposite m, or on its plane. This
    // relies on the stored tetrahedra having positive orientation.
    const Vec3* v[4];
    for (int k = 0; k < 4; ++k) v[k] = &dt.points[static_cast<size_t>(t.vertex[k])];
    v[m] = &x;
    return Orient(*v[0], *v[1], *v[2], *v[3]);
  }
  // The tetrahedron of v's star whose cone at v holds x; -1 when none.
  std::int32_t StarCone(std::int32_t v, const Vec3& x, std::vector<std::int32_t>& list) const {
    // The list is both the queue and the record of what was visited. It stops growing at 256
    // entries, so -1 can also mean that the search ran out of room.
    list.clear();
    const std::int32_t first = dt.vertexTetrahedron[static_cast<size_t>(v)];
    if (first < 0) return -1;
    list.push_back(first);
    // Walks by index because the list grows inside the loop, which could invalidate iterators.
    for (size_t i = 0; i < list.size(); ++i) {
      const mesh::Tetrahedron& t = dt.tetrahedra[static_cast<size_t>(list[i])];
      int local = -1;
      for (int m = 0; m < 4; ++m)
        if (t.vertex[m] == v) local = m;
      if (t.vertex[0] < 0 || local < 0) continue;
      bool inside = true;
      for (int m = 0; m < 4 && inside; ++m) {
        // Only the three faces that meet at v are tested. The one opposite v is left out, so x may
        // lie far beyond the tetrahedron.
        if (m != local) inside = Replaced(t, m, x) >= 0;
      }
      if (inside) return list[i];
      for (int m = 0; m < 4; ++m) {
        // The face opposite v is not crossed, since the neighbour there does not contain v; the
        // other three keep the search within the star.
        if (m == local) continue;
        const std::int32_t q = t.neighbour[m];
        if (q < 0 || list.size() >= 256 || std::find(list.begin(), list.end(), q) != list.end()) continue;
        list.push_back(q);
      }
    }
    return -1;
  }
};

// Does nothing unless the environment variable names a folder, and gives up silently when the file
// cannot be opened. Each node list must run parallel to its weights.
void WriteCutDump(const std::vector<mesh::Tetrahedron>& tets, std::int32_t T,
                  const std::vector<std::array<float, 4>>& edges, const std::vector<std::array<float, 3>>& terminals,
                  const std::vector<std::array<std::int32_t, 2>>& edgeNodes, const std::vector<std::int32_t>& terminalNodes) {
  (void)tets;
  const char* folder = std::getenv("LUMETRA_CUT_DUMP");
  if (!folder || !*folder) return;
  const std::string path = std::string(folder) + "/cut_" + std::to_string(T) + ".bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  const std::uint64_t ec = edges.size(), tc = terminals.size();
  // Layout in machine byte order: node count (4 bytes), edge count and terminal count (8 each),
  // then 16 bytes per edge and 12 per terminal. Only the first two floats of each weight entry are
  // written.
  std::fwrite(&T, 4, 1, f);
  std::fwrite(&ec, 8, 1, f);
  std::fwrite(&tc, 8, 1, f);
  for (size_t i = 0; i < edges.size(); ++i) {
    std::fwrite(edgeNodes[i].data(), 4, 2, f);
    std::fwrite(edges[i].data(), 4, 2, f);
  }
  for (size_t i = 0; i < terminals.size(); ++i) {
    std::fwrite(&terminalNodes[i], 4, 1, f);
    std::fwrite(terminals[i].data(), 4, 2, f);
  }
  std::fclose(f);
}

}  // namespace

// On failure or cancellation it returns false with mesh and stats untouched, as both are assigned
// only after the last check. The error pointer, stats and progress may be empty.
bool BuildVisibilitySurface(const SurfaceInput& input, const SurfaceOptions& options, SurfaceMesh& mesh,
                            SurfaceStats* stats, const SurfaceProgress& progress, std::string* error) {
  const Clock::time_point start = Clock::now();
  auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
  SurfaceStats s;
  const size_t n = input.points.size();
  // The views of point p are entries viewOffsets[p] up to, not including, viewOffsets[p + 1],
  // hence one offset more than points. Offsets {0, 2, 3} give the first point views 0 and 1 and
  // the second view 2.
  if (n > 0 && input.viewOffsets.size() != n + 1) {
    if (error) *error = "visibility surface: view offsets do not match the points";
    return false;
  }
  // The worker below indexes views and cameras unchecked, so it depends on this loop and the next.
  for (size_t p = 0; n > 0 && p < n; ++p) {
    if (input.viewOffsets[p] > input.viewOffsets[p + 1] || input.viewOffsets[p + 1] > input.viewCameras.size()) {
      if (error) *error = "visibility surface: view offsets beyond the views";
      return false;
    }
  }
  for (std::uint32_t c : input.viewCameras) {
    if (c >= input.cameras.size()) {
      if (error) *error = "visibility surface: a view names a camera that does not exist";
      return false;
    }
  }

  mesh::DelaunayTetrahedra dt;
  mesh::DelaunayTetrahedra::Progress forward;
  if (progress) forward = [&](std::int32_t done, std::int32_t total) { progress("tetraedri", done, total); };
  if (!dt.Build(input.points, forward, error, options.cancel)) return false;
  s.points = static_cast<std::int32_t>(n);
  s.duplicates = static_cast<std::int32_t>(dt.duplicates);
  s.tetrahedraSeconds = Since(start);

  const auto T = static_cast<std::int32_t>(dt.tetrahedra.size());
  // Four facet slots per tetrahedron: entry 4 * t + f sums the lines that entered tetrahedron t
  // through its facet f on their way to the camera.
  std::vector<float> facetEvidence(static_cast<size_t>(T) * 4, 0.0f), insideEvidence(static_cast<size_t>(T), 0.0f),
      outsideEvidence(static_cast<size_t>(T), 0.0f);
  for (const mesh::Tetrahedron& t : dt.tetrahedra) s.tetrahedra += t.vertex[0] >= 0;

  // Lines of sight.
  const Clock::time_point raysStart = Clock::now();
  const Walker walker{dt, static_cast<std::int32_t>(n)};
  std::atomic<std::int64_t> rays{0}, failed{0}, walkSteps{0}, pointsDone{0};
  int threads = options.threads;
  // Leaves one thread free, but uses at least one: a resolved count of 1 gives 0, which is raised
  // to 1.
  if (threads < 1) threads = static_cast<int>(std::max(1u, base::ResolveThreadCount(0) - 1));
  // One search list per thread, kept from point to point.
  std::vector<std::vector<std::int32_t>> lists(static_cast<size_t>(threads));
  for (std::vector<std::int32_t>& list : lists) list.reserve(256);
  const auto worker = [&](size_t p, unsigned thread) {
    // Points not yet started are skipped after a cancellation; the partial evidence is thrown away
    // once the loop has ended.
    if (cancelled()) return;
    std::vector<std::int32_t>& list = lists[thread];
    const std::int32_t v = dt.inserted[p];
    if (v >= 0) {
      const Vec3 P = input.points[p];
      for (std::uint32_t k = input.viewOffsets[p]; k < input.viewOffsets[p + 1]; ++k) {
        const Vec3 C = input.cameras[input.viewCameras[k]];
        rays.fetch_add(1, std::memory_order_relaxed);
        // 2P - C is the camera mirrored through the point, so the cone found lies just behind the
        // surface: P at the origin and C at z = 10 give z = -10. Tetrahedra with an enclosing
        // vertex get no vote for solid.
        const std::int32_t behind = walker.StarCone(v, 2.0 * P - C, list);
        if (behind >= 0 && !walker.Bounding(dt.tetrahedra[static_cast<size_t>(behind)]))
          AtomicAdd(insideEvidence[static_cast<size_t>(behind)], options.rayWeight);
        std::int32_t J = walker.StarCone(v, C, list);
        if (J < 0) {
          failed.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        const mesh::Tetrahedron& tj = dt.tetrahedra[static_cast<size_t>(J)];
        int opposite = 0;
        // The line leaves the first tetrahedron through the face opposite v, as the other three
        // faces all meet at v.
        for (int m = 0; m < 4; ++m)
          if (tj.vertex[m] == v) opposite = m;
        std::int64_t steps = 0;
        // A camera inside the first tetrahedron ends the line there: the
        // line crosses no facet, and the space beyond the far face lies
        // behind the camera.
        if (walker.Replaced(tj, opposite, C) >= 0) {
          AtomicAdd(outsideEvidence[static_cast<size_t>(J)], options.rayWeight);
          if (steps >= options.maxWalkSteps) failed.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        std::int32_t N = tj.neighbour[opposite];
        const double length = Length(C - P);
        for (;;) {
          // No neighbour means that the line has left the tetrahedra, so no final tetrahedron gets
          // a vote for empty.
          if (N < 0) {
            walkSteps.fetch_add(steps, std::memory_order_relaxed);
            if (steps >= options.maxWalkSteps) failed.fetch_add(1, std::memory_order_relaxed);
            break;
          }
          // At the step limit the walk ends in N, which still gets the vote for empty below, and
          // the line counts as failed.
          bool stop = steps >= options.maxWalkSteps;
          const mesh::Tetrahedron& tn = dt.tetrahedra[static_cast<size_t>(N)];
          int exit = -1;
          if (!stop) {
            // S is the facet of N shared with J, the tetrahedron just left. The line came in
            // there, so the search for the exit passes over it.
            int S = 0;
            for (int m = 0; m < 4; ++m)
              if (tn.neighbour[m] == J) S = m;
            AtomicAdd(facetEvidence[static_cast<size_t>(N) * 4 + static_cast<size_t>(S)], options.rayWeight);
            stop = walker.Bounding(tn);
            double best = 0;
            for (int j = 0; j < 4 && !stop; ++j) {
              if (j == S) continue;
              const double b = walker.Replaced(tn, j, C);
              // The camera is on the inner side of this facet, so the line does not leave through
              // it.
              if (b >= 0) continue;
              const double a = std::max(0.0, walker.Replaced(tn, j, P));
              // Fraction of the way from P to C at which the line meets the facet's plane: a = 3
              // and b = -1 give 0.75. With a at least 0 and b below 0 the divisor is positive. The
              // smallest fraction is the exit.
              const double t = a / (a - b);
              if (exit < 0 || t < best) {
                exit = j;
                best = t;
              }
            }
            // With no exit facet the camera lies in this tetrahedron, and the line ends here.
            if (!stop && exit < 0) stop = true;
            // best * length is the distance from the point to the exit: 0.3 of a 100 long line is
            // 30 and stops the walk under a limit of 25. A limit of 0 or less switches this off.
            if (!stop && options.maxWalkDistance > 0 && options.maxWalkDistance < best * length) stop = true;
          }
          if (stop) {
            AtomicAdd(outsideEvidence[static_cast<size_t>(N)], options.rayWeight);
            walkSteps.fetch_add(steps, std::memory_order_relaxed);
            if (steps >= options.maxWalkSteps) failed.fetch_add(1, std::memory_order_relaxed);
            break;
          }
          J = N;
          N = tn.neighbour[exit];
          ++steps;
        }
      }
    }
    // Points without a vertex are counted too. The progress callback is called from the workers
    // here, so it must cope with calls from several threads.
    const std::int64_t done = pointsDone.fetch_add(1) + 1;
    if (progress && done % 100000 == 0) progress("linee di vista", static_cast<std::int32_t>(done), s.points);
  };
  // The thread number passed to the worker picks its search list, so no two workers share one.
  base::ParallelForWorker(n, static_cast<unsigned>(threads), worker);
  s.raysSeconds = Since(raysStart);
  s.rays = static_cast<std::int32_t>(rays.load());
  s.failedRays = static_cast<std::int32_t>(failed.load());
  s.walkSteps = walkSteps.load();
  if (cancelled()) {
    if (error) *error = "cancelled";
    return false;
  }

  // The cut: source is empty space, sink is solid.
  const Clock::time_point cutStart = Clock::now();
  if (progress) progress("taglio", 0, 1);
  MinCutGraph graph(T, static_cast<size_t>(T) * 4);
  const bool dump = std::getenv("LUMETRA_CUT_DUMP") != nullptr;
  std::vector<std::array<float, 4>> dumpEdges;
  std::vector<std::array<std::int32_t, 2>> dumpEdgeNodes;
  std::vector<std::array<float, 3>> dumpTerminals;
  std::vector<std::int32_t> dumpTerminalNodes;
  auto live = [&](std::int32_t i) { return dt.tetrahedra[static_cast<size_t>(i)].vertex[0] >= 0; };
  for (std::int32_t i = 0; i < T; ++i) {
    const mesh::Tetrahedron& t = dt.tetrahedra[static_cast<size_t>(i)];
    if (t.vertex[0] < 0) continue;
    for (int g = 0; g < 4; ++g) {
      const std::int32_t l = t.neighbour[g];
      // A missing neighbour is negative and fails this test as well. Otherwise each shared facet
      // is added once, from the lower index.
      if (l < i || !live(l)) continue;
      const mesh::Tetrahedron& tl = dt.tetrahedra[static_cast<size_t>(l)];
      int h = 0;
      for (int m = 0; m < 4; ++m)
        if (tl.neighbour[m] == i) h = m;
      // il holds the lines that entered i from l, li those that went the other way. With three
      // lines of weight 1 into i and a facetWeight of 0.5, il is 3.5 and li 0.5; facetWeight alone
      // gives uncrossed facets a price.
      const float il = facetEvidence[static_cast<size_t>(i) * 4 + static_cast<size_t>(g)] + options.facetWeight;
      const float li = facetEvidence[static_cast<size_t>(l) * 4 + static_cast<size_t>(h)] + options.facetWeight;
      graph.AddEdge(i, l, il, li);
      if (dump) {
        dumpEdges.push_back({il, li, 0, 0});
        dumpEdgeNodes.push_back({i, l});
      }
    }
  }
  for (std::int32_t i = 0; i < T; ++i) {
    const mesh::Tetrahedron& t = dt.tetrahedra[static_cast<size_t>(i)];
    if (t.vertex[0] < 0) continue;
    // Tetrahedra at the enclosing vertices are drawn to empty space by hullWeight. With
    // earthBelow, those standing under the points are drawn to solid by the same weight instead.
    const bool hull = walker.Bounding(t);
    const bool earth = hull && options.earthBelow && walker.Beneath(t);
    const float source = (hull && !earth ? options.hullWeight : 0.0f) + outsideEvidence[static_cast<size_t>(i)];
    const float sink = (earth ? options.hullWeight : 0.0f) + insideEvidence[static_cast<size_t>(i)];
    if (source > 0 || sink > 0) {
      graph.AddTerminalWeights(i, source, sink);
      if (dump) {
        dumpTerminals.push_back({source, sink, 0});
        dumpTerminalNodes.push_back(i);
      }
    }
  }
  if (dump) WriteCutDump(dt.tetrahedra, T, dumpEdges, dumpTerminals, dumpEdgeNodes, dumpTerminalNodes);
  // Must be set before MaxFlow runs.
  graph.epsilon = options.flowEpsilon;
  graph.MaxFlow(options.cancel);
  s.flow = graph.flow;
  s.augmentations = graph.augmentations;
  s.orphans = graph.orphansProcessed;
  s.cutSeconds = Since(cutStart);
  // Checked before any label is read, since a flow that was cut short does not give a finished
  // cut.
  if (cancelled()) {
    if (error) *error = "cancelled";
    return false;
  }

  // The facets between an outside tetrahedron and an inside one, facing out.
  mesh = SurfaceMesh();
  // Mesh index of each input point, -1 until a facet first uses it, so facets share their
  // vertices.
  std::vector<std::int32_t> map(n, -1);
  const auto N = static_cast<std::int32_t>(n);
  for (std::int32_t i = 0; i < T; ++i) {
    const mesh::Tetrahedron& t = dt.tetrahedra[static_cast<size_t>(i)];
    if (t.vertex[0] < 0) continue;
    // The sink side is solid. Facets are collected from the empty side only, so each one is
    // emitted once.
    if (graph.IsSinkSide(i)) {
      ++s.insideTetrahedra;
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      const std::int32_t l = t.neighbour[j];
      if (l < 0 || !live(l) || !graph.IsSinkSide(l)) continue;
      std::int32_t a = t.vertex[kFace[j][0]], b = t.vertex[kFace[j][1]], c = t.vertex[kFace[j][2]];
      // Facets that touch an enclosing vertex are left out, so the surface can have open borders
      // there.
      if (a >= N || b >= N || c >= N) continue;
      // The fourth vertex belongs to the empty tetrahedron. A negative value means that a, b, c
      // run clockwise seen from it, and swapping two corners turns the triangle outwards.
      if (Orient(dt.points[static_cast<size_t>(a)], dt.points[static_cast<size_t>(b)],
                 dt.points[static_cast<size_t>(c)], dt.points[static_cast<size_t>(t.vertex[j])]) < 0)
        std::swap(b, c);
      for (std::int32_t v : {a, b, c}) {
        std::int32_t& m = map[static_cast<size_t>(v)];
        if (m != -1) continue;
        m = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.push_back(input.points[static_cast<size_t>(v)]);
        mesh.sourcePoints.push_back(v);
        // Points without a colour become light grey, which keeps one colour per vertex.
        mesh.colours.push_back(static_cast<size_t>(v) < input.colours.size() ? input.colours[static_cast<size_t>(v)]
                                                                              : Rgb8{200, 200, 200});
      }
      mesh.triangles.push_back({map[static_cast<size_t>(a)], map[static_cast<size_t>(b)], map[static_cast<size_t>(c)]});
    }
  }
  s.triangles = static_cast<std::int32_t>(mesh.triangles.size());
  if (stats) *stats = s;
  return true;
}

}  // namespace lumetra::dense
