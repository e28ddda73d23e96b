/*
 * Smooths a triangle mesh in two stages that share one vertex-to-triangle table. The first stage
 * filters the triangle normals over neighbouring triangles; the second leaves those normals fixed
 * and repeatedly moves the vertices towards the planes they describe, refreshing the centroids
 * after each move. Parallel passes read the previous state and write to separate buffers, so the
 * result does not depend on how the threads share the work.
 */
#include "tools/densor/solid/mesh_denoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/parallel_for.h"

namespace lumetra::dense {

double DenoiseSurfaceBilateral(SurfaceMesh& mesh, const BilateralOptions& options) {
  using base::Vec3;
  const size_t T = mesh.triangles.size(), V = mesh.vertices.size();
  if (T == 0) return 0;
  for (const auto& t : mesh.triangles)
    for (std::int32_t v : t)
      if (v < 0 || static_cast<size_t>(v) >= V) return 0;  // a broken mesh is left as it is
  const unsigned threads = static_cast<unsigned>(
      options.threads >= 1 ? options.threads : std::max(1u, base::ResolveThreadCount(0) - 1));
  // Kept for the mean displacement returned at the end.
  const std::vector<Vec3> original = mesh.vertices;
  // Triangles around each vertex, in triangle order.
  std::vector<std::uint32_t> offsets(V + 1, 0), list(3 * T);
  for (const auto& t : mesh.triangles)
    for (std::int32_t v : t) ++offsets[static_cast<size_t>(v) + 1];
  for (size_t v = 0; v < V; ++v) offsets[v + 1] += offsets[v];
  {
    std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (size_t i = 0; i < T; ++i)
      for (std::int32_t v : mesh.triangles[i]) list[fill[static_cast<size_t>(v)]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<double> area(T);
  std::vector<Vec3> normal(T), next(T), centroid(T);
  auto corner = [&](size_t i, int k) -> const Vec3& { return mesh.vertices[static_cast<size_t>(mesh.triangles[i][k])]; };
  // Every item is cheap: the triangles and vertices go out in runs, so the
  // threads do not queue on the shared counter. Each item writes its own slot.
  constexpr size_t kRun = 1024;
  base::ParallelForRuns(T, threads, kRun, [&](size_t begin, size_t end, unsigned) {
    for (size_t i = begin; i < end; ++i) {
      const Vec3 c = Cross(corner(i, 1) - corner(i, 0), corner(i, 2) - corner(i, 0));
      const double l = Length(c);
      area[i] = l / 2;
      // A triangle without area gets an arbitrary unit normal instead of a division by zero. Its
      // zero area gives it no weight in its neighbours' sums.
      normal[i] = l > 0 ? (1.0 / l) * c : Vec3{0, 0, 1};
      centroid[i] = (1.0 / 3) * (corner(i, 0) + corner(i, 1) + corner(i, 2));
    }
  });
  double sigmaCentre = options.sigmaCentre;
  if (!(sigmaCentre > 0)) {
    double sum = 0;
    for (size_t i = 0; i < T; i += 7) sum += Length(corner(i, 1) - corner(i, 0));
    // The loop samples the first edge of every seventh triangle, and this is the number of
    // samples: 15 triangles give indices 0, 7 and 14, and (15 + 6) / 7 = 3.
    sigmaCentre = sum / static_cast<double>((T + 6) / 7);
  }
  // Both widths become divisors on the next line; zero, negative and NaN values all leave the mesh
  // as it is.
  if (!(sigmaCentre > 0) || !(options.sigmaNormal > 0)) return 0;
  const double wc = 1 / (2 * sigmaCentre * sigmaCentre), wn = 1 / (2 * options.sigmaNormal * options.sigmaNormal);
  // What the normal passes read of a neighbour, side by side: one cache line
  // a triangle instead of three.
  struct Facet {
    Vec3 centroid, normal;
    double area;
  };
  std::vector<Facet> facets(options.normalIterations > 0 ? T : 0);
  for (int pass = 0; pass < options.normalIterations; ++pass) {
    // A snapshot of the last pass, so the threads read facets while writing only next.
    for (size_t i = 0; i < T; ++i) facets[i] = {centroid[i], normal[i], area[i]};
    base::ParallelForRuns(T, threads, kRun, [&](size_t begin, size_t end, unsigned) {
      for (size_t i = begin; i < end; ++i) {
        const Facet& fi = facets[i];
        Vec3 sum{0, 0, 0};
        for (std::int32_t v : mesh.triangles[i]) {
          // Neighbours are found through shared vertices and repeats are not removed: a triangle
          // across an edge counts twice and the triangle itself three times.
          for (std::uint32_t k = offsets[static_cast<size_t>(v)]; k < offsets[static_cast<size_t>(v) + 1]; ++k) {
            const Facet& fj = facets[list[k]];
            const Vec3 dc = fj.centroid - fi.centroid, dn = fj.normal - fi.normal;
            // With the default sigmaNormal a neighbour at a right angle has a squared normal
            // difference of 2, which scales its weight by about 0.0003. That is what keeps edges
            // sharp.
            sum = sum + (fj.area * std::exp(-wc * Dot(dc, dc) - wn * Dot(dn, dn))) * fj.normal;
          }
        }
        const double l = Length(sum);
        next[i] = l > 0 ? (1.0 / l) * sum : fi.normal;
      }
    });
    normal.swap(next);
  }
  std::vector<Vec3> moved(V);
  for (int pass = 0; pass < options.vertexIterations; ++pass) {
    base::ParallelForRuns(V, threads, kRun, [&](size_t begin, size_t end, unsigned) {
      for (size_t v = begin; v < end; ++v) {
        const std::uint32_t b = offsets[v], e = offsets[v + 1];
        const Vec3 p = mesh.vertices[v];
        // A vertex without triangles stays where it is; the mean below would divide by zero.
        if (b == e) {
          moved[v] = p;
          continue;
        }
        Vec3 shift{0, 0, 0};
        for (std::uint32_t k = b; k < e; ++k) {
          const std::uint32_t f = list[k];
          // The step along the normal that would put the vertex on the plane through this
          // triangle's centroid. The steps are averaged over the triangles around it.
          shift = shift + Dot(normal[f], centroid[f] - p) * normal[f];
        }
        moved[v] = p + (1.0 / (e - b)) * shift;
      }
    });
    mesh.vertices.swap(moved);
    // The next pass measures against these centroids, so they must follow the moved vertices.
    base::ParallelForRuns(T, threads, kRun, [&](size_t begin, size_t end, unsigned) {
      for (size_t i = begin; i < end; ++i) centroid[i] = (1.0 / 3) * (corner(i, 0) + corner(i, 1) + corner(i, 2));
    });
  }
  double total = 0;
  for (size_t v = 0; v < V; ++v) total += Length(mesh.vertices[v] - original[v]);
  // V is not zero here, since the triangles were checked to refer to existing vertices.
  return total / static_cast<double>(V);
}

}  // namespace lumetra::dense
