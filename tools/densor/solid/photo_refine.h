// Photometric refinement of the solid surface: the vertices move along their
// normals so that pairs of images, warped into each other through the mesh,
// agree better by windowed zero-mean normalised cross-correlation (ZNCC);
// coarse pyramid levels first, a light Laplacian smoothing after every step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/solid/refine_views.h"
#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

// out(x, y): sum of the (2r + 1)^2 window around (x, y), outside counting 0.
void BoxSum(const std::vector<float>& image, int width, int height, int r, std::vector<float>& out);

// What one gradient pass adds up, per vertex and in total.
struct ZnccAccumulator {
  std::vector<double> gradient;   // sum of weight x derivative of -ZNCC along the normal
  std::vector<double> weight;
  std::vector<double> footprint;  // sum of weight x size of a reference pixel on the surface
  double znccSum = 0;
  std::uint64_t znccCount = 0;
};

// Every view with partners against each of them through the mesh; adds into
// acc (sized to the vertices by the caller).
void AccumulateZnccGradient(const std::vector<RefineView>& views, const std::vector<std::vector<std::int32_t>>& partners,
                            const std::vector<base::Vec3>& positions, const Triangles& triangles,
                            const std::vector<base::Vec3>& normals, int window, int threads, ZnccAccumulator& acc);

// The partners of every view: those sharing at least 200 seen triangles,
// most shared first, taken while the angle of the baseline over the view's
// median depth lies between 5 and 45 degrees; adds their number to pairs.
std::vector<std::vector<std::int32_t>> ChooseRefinePartners(const std::vector<RefineView>& views, int maxPartners,
                                                            std::int32_t& pairs);

struct RefineOptions {
  std::vector<std::int32_t> levels{2, 1};       // coarse first
  std::vector<std::int32_t> iterations{12, 6};  // the last entry serves further levels
  std::int32_t maxPartners = 3;
  std::int32_t window = 2;
  double maxStep = 0.25;   // reference-pixel footprints per iteration
  double smoothing = 0.15;
  std::int32_t threads = 0;  // < 1: min(8, max(1, cores the process may run on - 1))
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* enough = nullptr;
  ImagePathFn imagePath;  // null: the images' prepared stereo files
};

struct RefineReport {
  std::int32_t pairs = 0;
  std::vector<double> zncc;   // mean of each iteration
  double meanMove = 0;
  std::vector<double> moves;  // mean vertex displacement of each iteration
  bool stoppedEarly = false;
  double seconds = 0;
};

using RefineLog = std::function<void(const std::string&)>;
// The threads a refinement runs on: the requested count when at least 1, else
// min(8, the cores the process may run on less one), at least 1. Every thread
// holds scratch images of a whole view, so the default stays small.
int RefineThreads(int requested);

using RefineMeshFn = std::function<void(const SurfaceMesh&, int iterations)>;

// Moves the vertices of mesh (relative to origin) in place. False with
// "refinement: no mesh or fewer than 2 images" or "cancelled"; the mesh is
// then unchanged. An enough flag keeps the positions reached and succeeds.
bool RefineSurface(SurfaceMesh& mesh, const double origin[3], const pg::PhotoBlock& block,
                   const std::vector<std::int32_t>& images, const RefineOptions& options, RefineReport* report,
                   const RefineLog& log, std::string* error, const RefineMeshFn& onMesh);

}  // namespace lumetra::dense
