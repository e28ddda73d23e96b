#pragma once
// Helpers of densor's tests: captured output, per-process scratch paths and a plain camera
// (ctest runs the cases of one file as parallel processes).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pg/photo_block.h"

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
