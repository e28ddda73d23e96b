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

}  // namespace
}  // namespace lumetra::dense
