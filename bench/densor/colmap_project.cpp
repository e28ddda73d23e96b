// A project folder for densor from a COLMAP model, e.g. the one trianor writes
// into <out>/colmap: the model read as the import reads it, written as the
// active orientation "o1" of the project's first block, its stereo images
// prepared into the orientation's cache as the import prepares them.
//
//   build-bench/bench/densor_colmap_project <colmap folder> <images folder> <project folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pg/colmap_model.h"
#include "pg/stereo_images.h"
#include "project/layout.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 4) {
    std::fprintf(stderr, "usage: densor_colmap_project <colmap folder> <images folder> <project folder>\n");
    return 2;
  }
  lumetra::importers::ColmapReadOptions options;
  options.sparseFolder = argv[1];
  options.imagesFolder = argv[2];
  std::string error;
  auto block = lumetra::importers::ReadColmapModel(options, &error);
  if (!block) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const fs::path project = argv[3];
  const fs::path orientation = project / "dataset" / "orientamenti" / "o1";
  std::error_code ec;
  fs::create_directories(orientation, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", orientation.c_str(), ec.message().c_str());
    return 1;
  }
  std::ofstream(project / "dataset" / "attivo.txt") << "o1\n";
  lumetra::pg::StereoImageOptions stereo;
  stereo.cacheFolder = lumetra::project::ProjectLayout::CacheFolder(orientation);
  const auto prepared = lumetra::pg::PrepareStereoImages(*block, stereo, {}, nullptr);
  for (const std::string& line : prepared.messages) std::fprintf(stderr, "  %s\n", line.c_str());
  if (prepared.failed != 0) {
    std::fprintf(stderr, "%d images without a stereo image\n", prepared.failed);
    return 1;
  }
  if (!block->Write(orientation / "block.json", &error)) {
    std::fprintf(stderr, "cannot write the block: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu images, %zu tie points: %s\n", block->images.size(), block->tiePoints.size(), project.c_str());
  return 0;
}
