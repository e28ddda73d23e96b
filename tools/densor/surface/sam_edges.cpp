#include "tools/densor/surface/sam_edges.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/densor/block_reader.h"
#include "tools/densor/progress.h"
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

SamRoofEdgeReport SamRoofEdges(std::vector<float>& dsm, std::vector<uint8_t>& mask, int width, int height,
                               double cellSize, double originX, double originY, float nodata,
                               const pg::PhotoBlock& block, const SamRoofEdgeOptions& options,
                               std::atomic<bool>* cancel, const std::function<void(int, int)>& progress) {
  (void)dsm, (void)mask, (void)width, (void)height, (void)cellSize, (void)originX, (void)originY, (void)nodata;
  (void)block, (void)options, (void)cancel, (void)progress;
  SamRoofEdgeReport report;
  if (std::getenv("LMTR_SAM_TRACE")) {
    std::fprintf(stderr, "[sam] start\n");
    std::fflush(stderr);
  }
  // The network comes first: without it nothing else is worth doing and the
  // surface model and its mask stay exactly as they were.
  report.error = SamModelLoadError();
  return report;
}

std::string SamRoofEdgeSummary(const SamRoofEdgeReport& r) {
  char line[512];
  std::snprintf(line, sizeof line,
                "roof edges from the images: %s, SAM pixel %.3f m; %d tiles (%d skipped, %d without an image), %lld "
                "segments, %lld roofs, %lld of %lld points asked; %lld cells raised (%.1f m2); %.1f s (SAM %.1f s)%s%s",
                r.model.c_str(), r.samPixel, r.tiles, r.tilesSkipped, r.tilesNoImage,
                static_cast<long long>(r.segments), static_cast<long long>(r.roofs),
                static_cast<long long>(r.points), static_cast<long long>(r.pointsFull),
                static_cast<long long>(r.cellsRaised), r.raisedM2, r.seconds, r.netSeconds,
                r.error.empty() ? "" : "; ", r.error.c_str());
  return line;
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
  std::vector<uint8_t> classes;
  const SamRoofEdgeReport report =
      SamRoofEdges(dsm.heights, classes, dsm.width, dsm.height, dsm.transform[1], dsm.transform[0], dsm.transform[3],
                   -9999.0f, *block, SamRoofEdgeOptions{}, nullptr, [log](int done, int total) { PrintSamProgress(log, done, total); });
  if (!report.ok) {
    std::fprintf(log, "FAIL %s\n", report.error.c_str());
    return 1;
  }
  std::fprintf(log, "%s\n", SamRoofEdgeSummary(report).c_str());
  const bool written = WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32,
                                       dsm.heights.data(), true);
  std::fprintf(log, "%s %s\n", written ? "SAM EDGES" : "FAIL cannot write", out.c_str());
  return written ? 0 : 1;
}

}  // namespace lumetra::dense
