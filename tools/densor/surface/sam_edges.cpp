#include "tools/densor/surface/sam_edges.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "tools/densor/block_reader.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

bool OnnxRuntimeFound() {
  for (const char* name : {"libonnxruntime.so.1", "libonnxruntime.so"}) {
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
      dlclose(handle);
      return true;
    }
  }
  return false;
}

std::string SamModelLoadError() {
  std::error_code ec;
  const fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (const char* name : {"sam2_encoder.onnx", "sam2_decoder.onnx"}) {
    const bool present = fs::exists(folder / name, ec);
    if (ec) return ec.message();
    if (!present) return std::string("missing ") + name + " next to the executable";
  }
  if (!OnnxRuntimeFound()) return "ONNX Runtime not found (libonnxruntime.so)";
  return "the segmentation network cannot be run by this build of densor";
}

int SamEdgesFiles(const std::string& project, const std::string& dsmPath, const std::string& out, std::FILE* log) {
  std::string error;
  auto block = LoadBlock(FindProjectPaths(project).blockJson, &error);
  if (!block) {
    std::fprintf(log, "FAIL cannot load the block: %s\n", error.c_str());
    return 1;
  }
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  // The pass needs the network before anything else; this build cannot run
  // it, so the surface model is not touched and nothing is written.
  std::fprintf(log, "FAIL %s\n", SamModelLoadError().c_str());
  return 1;
}

}  // namespace lumetra::dense
