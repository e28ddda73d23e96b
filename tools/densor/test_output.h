#pragma once
// Helpers of densor's tests: captured output, per-process scratch paths and a plain camera
// (ctest runs the cases of one file as parallel processes).
#include <gdal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pg/photo_block.h"
#include "synthetic_project.h"
#include "tools/densor/options.h"

namespace lumetra::dense {

// A distortion-free camera of the given size and focal length, principal point in the middle.
inline pg::FrameCamera TestCamera(int width, int height, double focal) {
  pg::FrameCamera camera;
  camera.name = "cam";
  camera.widthPx = width;
  camera.heightPx = height;
  camera.fxPx = camera.fyPx = focal;
  camera.cxPx = width / 2.0;
  camera.cyPx = height / 2.0;
  return camera;
}

// A row of nadir images along x, one camera for all, centres `spacing` apart
// at the given height; each names `sourcePath` as its image.
inline pg::PhotoBlock NadirRow(const pg::FrameCamera& camera, int count, double spacing, double height,
                               const std::string& sourcePath = {}) {
  pg::PhotoBlock block;
  block.cameras.push_back(camera);
  for (int i = 0; i < count; ++i) {
    pg::BlockImage image;
    image.camera = 0;
    image.sourcePath = sourcePath;
    image.pose.center = {spacing * i, 0, height};
    block.images.push_back(image);
  }
  return block;
}

// A strip of four small images of this size over the synthetic terrain: no
// distortion, tiled pyramids and a slight turn of each image.
inline synthetic::SyntheticOptions SmallStripOptions(int width, int height) {
  synthetic::SyntheticOptions o;
  o.imageCount = 4;
  o.widthPx = width;
  o.heightPx = height;
  o.distortion = false;
  o.tiledPyramid = true;
  o.attitudeJitterDeg = 0.5;
  return o;
}

// A dense run of the images at full resolution on two threads, without the
// orthophoto: the quick run of a test's small block.
inline DenseOptions FullResolutionRun() {
  DenseOptions options;
  options.level = 0;
  options.threads = 2;
  options.ortho = false;
  return options;
}

// A level of half resolution added to every image of the block, so that pairs can run
// coarse to fine; the first image that refused it, or empty when all took it.
inline std::string AddHalfResolutionLevel(const pg::PhotoBlock& block) {
  for (const pg::BlockImage& image : block.images) {
    GDALDatasetH data = GDALOpen(image.sourcePath.c_str(), GA_Update);
    if (!data) return image.sourcePath + ": does not open for update";
    int factor = 2;
    const CPLErr built = GDALBuildOverviews(data, "AVERAGE", 1, &factor, 0, nullptr, nullptr, nullptr);
    GDALClose(data);
    if (built != CE_None) return image.sourcePath + ": no level of half resolution";
  }
  return {};
}

class CapturedOutput {
 public:
  CapturedOutput() : file_(open_memstream(&buffer_, &size_)) {}
  ~CapturedOutput() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

inline std::filesystem::path ScratchPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

}  // namespace lumetra::dense
