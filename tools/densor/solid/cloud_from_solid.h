// A point cloud sampled evenly from the finished solid surface and coloured
// from the images: the scene mode's cloud, free of the matching's noise.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

// Points of triangle t of the mesh at one per areaPerPoint on average; the
// weights are those of its second and third vertex. Deterministic per t.
void SampleTriangle(const SurfaceMesh& mesh, std::int32_t t, double areaPerPoint, std::vector<base::Vec3>& points,
                    std::vector<std::array<double, 2>>& weights);

// Writes the cloud to output (a LAS file, offset = the mesh offset); the
// number of points, or -1 with *error. images: block image ids, the positions
// that vertexViews refer to; imagePaths: the colour image file of each.
// Points within 0.3 m of a filled ground cell are classed as synthetic ground.
// The images are read on at most min(8, threads) threads (threads < 1: every
// core the process may run on).
std::int64_t BuildCloudFromSolid(const SurfaceMesh& mesh, const double offset[3], const pg::PhotoBlock& block,
                                 const std::vector<std::int32_t>& images, const std::vector<std::string>& imagePaths,
                                 int level, double spacing, const std::filesystem::path& output, std::string* error,
                                 const std::function<void(int done, int total)>& progress,
                                 const std::atomic<bool>* cancel, const FilledGroundGrid* ground = nullptr,
                                 int threads = 0);

}  // namespace lumetra::dense
