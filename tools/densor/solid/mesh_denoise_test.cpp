// Bilateral smoothing of the solid surface: flat stays flat, noise shrinks,
// a step keeps its edge.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/densor/solid/mesh_denoise.h"
#include "tools/densor/solid/test_grid_mesh.h"

namespace lumetra::dense {
namespace {

// A grid of n x n unit cells; height(x, y) gives z.
template <typename F>
SurfaceMesh GridMesh(int n, F height) {
  return GridMeshOf(n, n, [&](int x, int y) { return base::Vec3{double(x), double(y), height(x, y)}; });
}

TEST(MeshDenoise, FlatStaysNoiseShrinksStepStays) {
  SurfaceMesh empty;
  EXPECT_EQ(DenoiseSurfaceBilateral(empty, {}), 0);
  SurfaceMesh flat = GridMesh(10, [](int, int) { return 5.0; });
  EXPECT_NEAR(DenoiseSurfaceBilateral(flat, {}), 0, 1e-12);
  // Noise of 5 cm on a plane: the residual heights drop well below it.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.05);
  SurfaceMesh noisy = GridMesh(30, [&](int, int) { return noise(rng); });
  auto rms = [](const SurfaceMesh& m) {
    double s = 0;
    for (const auto& v : m.vertices) s += v.z * v.z;
    return std::sqrt(s / m.vertices.size());
  };
  const double before = rms(noisy);
  EXPECT_GT(DenoiseSurfaceBilateral(noisy, {}), 0);
  EXPECT_LT(rms(noisy), 0.4 * before);
  // A 3 m step: the vertices well away from it stay on their levels.
  SurfaceMesh step = GridMesh(20, [](int x, int) { return x <= 10 ? 0.0 : 3.0; });
  DenoiseSurfaceBilateral(step, {});
  for (const auto& v : step.vertices) {
    if (v.x <= 8) EXPECT_NEAR(v.z, 0.0, 0.05);
    if (v.x >= 13) EXPECT_NEAR(v.z, 3.0, 0.05);
  }
}

// Without normal passes every vertex already lies on its triangles' planes,
// so a vertex pass moves nothing; a vertex no triangle uses never moves; the
// spatial sigma taken from the mesh is the edge p0-p1 of one triangle in
// seven (the first alone up to 7 triangles, the first and the eighth with 8).
TEST(MeshDenoise, PlanesUnusedVerticesAndTheDerivedSigma) {
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 0.2);
  SurfaceMesh noisy = GridMesh(6, [&](int, int) { return noise(rng); });
  const std::vector<base::Vec3> before = noisy.vertices;
  BilateralOptions planes;
  planes.normalIterations = 0;
  planes.vertexIterations = 1;
  EXPECT_NEAR(DenoiseSurfaceBilateral(noisy, planes), 0, 1e-12);
  for (size_t v = 0; v < before.size(); ++v) EXPECT_LT(Length(noisy.vertices[v] - before[v]), 1e-12) << v;

  const base::Vec3 aside{40, 40, 7};
  noisy.vertices.push_back(aside);
  noisy.colours.resize(noisy.vertices.size());
  EXPECT_GT(DenoiseSurfaceBilateral(noisy, {}), 0);
  EXPECT_EQ(noisy.vertices.back(), aside);

  for (const size_t triangles : {size_t{7}, size_t{8}}) {
    SurfaceMesh derived = GridMesh(2, [&](int, int) { return noise(rng); });
    ASSERT_GE(derived.triangles.size(), triangles);
    derived.triangles.resize(triangles);
    auto edge = [&](size_t i) {
      return Length(derived.vertices[static_cast<size_t>(derived.triangles[i][1])] -
                    derived.vertices[static_cast<size_t>(derived.triangles[i][0])]);
    };
    BilateralOptions given;
    given.sigmaCentre = triangles == 7 ? edge(0) : (edge(0) + edge(7)) / 2;
    // A sigma a little off gives other positions: the comparison can tell.
    BilateralOptions off = given;
    off.sigmaCentre *= 1.5;
    SurfaceMesh a = derived, b = derived, c = derived;
    DenoiseSurfaceBilateral(a, {});
    DenoiseSurfaceBilateral(b, given);
    DenoiseSurfaceBilateral(c, off);
    EXPECT_EQ(a.vertices, b.vertices) << triangles;
    EXPECT_NE(a.vertices, c.vertices) << triangles;
  }
}

}  // namespace
}  // namespace lumetra::dense
