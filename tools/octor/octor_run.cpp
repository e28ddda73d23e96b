#include "tools/octor/octor_run.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <system_error>

#include "pg/octree_records.h"
#include "tools/octor/build_options.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/las_input.h"
#include "tools/octor/out_of_core.h"
#include "tools/octor/selftest.h"

namespace lumetra::octree {

namespace {

constexpr uint64_t kInMemoryCap = 60'000'000;

int Fail(const std::string& message, int code) {
  std::cerr << "octor: " << message << std::endl;
  return code;
}

bool IsE57Path(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".e57";
}

struct Span {
  size_t first = 0, count = 0;
  bool rgb = false, intensity = false;
};

int RunOctorUnguarded(const std::vector<std::string>& args);

}  // namespace

// No exception ends the program unreported: a failure is a message and exit code 1.
int RunOctor(const std::vector<std::string>& args) {
  try {
    return RunOctorUnguarded(args);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", 1);
  } catch (const std::exception& e) {
    return Fail(e.what(), 1);
  }
}

namespace {

int RunOctorUnguarded(const std::vector<std::string>& args) {
  BuildOptions options;
  std::string error;
  if (!ParseBuildOptions(args, options, &error)) return Fail(error, 2);
  if (options.selfTest) return RunSelfTest();
  if (!options.posesFile.empty()) return Fail("scan poses are not available in this build of octor", 2);
  if (!options.rasterFromOctree.empty()) {
    if (options.rasterOut.empty()) return Fail("--raster-from-octree requires --raster-out", 2);
    if (!RastersFromOctree(options, &error)) return Fail(error, 1);
    std::cout << "[octor] done -> " << options.rasterOut.string() << std::endl;
    return 0;
  }
  if (options.inputs.empty() || options.output.empty()) {
    return Fail("--input/--input-list and --output required (or --self-test)", 2);
  }
  for (const auto& input : options.inputs) {
    std::error_code ec;
    if (!std::filesystem::exists(input, ec) || ec) return Fail("input not found: " + input.string(), 2);
  }
  {
    // Said before any input is read; a folder that cannot be made is reported by the writer.
    std::error_code ec;
    if (std::filesystem::exists(options.output, ec) && !std::filesystem::is_directory(options.output, ec)) {
      return Fail("--output is not a folder: " + options.output.string(), 1);
    }
  }
  std::cout << "[octor] inputs=" << options.inputs.size() << " output=" << options.output.string()
            << " grid=" << options.grid << " mode=" << (options.inMemory ? "in-memory" : "out-of-core")
            << " threads=" << ResolveThreads(options.threads) << std::endl;
  if (!options.inMemory) {
    if (!BuildOutOfCore(options, &error)) return Fail(error, 1);
  } else {
    if (!options.rasterOut.empty()) return Fail("--raster-out requires the streaming path (drop --in-memory)", 2);
    std::vector<RawPoint> merged;
    std::vector<Span> spans;
    bool rgb = false, intensity = false, cls = false;
    int32_t shift = -1;
    for (const auto& input : options.inputs) {
      std::vector<RawPoint> list;
      bool r = false, i = false, c = false;
      const bool ok = IsE57Path(input) ? (error = "E57 input is not available in this build of octor", false)
                                       : LoadLasPoints(input, list, r, i, c, shift, &error);
      if (!ok) return Fail(error, 1);
      rgb = rgb || r;
      intensity = intensity || i;
      cls = cls || c;
      spans.push_back({merged.size(), list.size(), r, i});
      merged.insert(merged.end(), list.begin(), list.end());
      if (merged.size() > kInMemoryCap) {
        return Fail("merged point count exceeds in-memory cap 60000000 \xE2\x80\x94 drop --in-memory", 1);
      }
    }
    for (const Span& s : spans) {
      for (size_t k = s.first; k < s.first + s.count; ++k) {
        RawPoint& p = merged[k];
        if (rgb && !s.rgb) p.red = p.green = p.blue = s.intensity ? p.intensity : 128;
        if (intensity && !s.intensity) {
          p.intensity = s.rgb ? static_cast<uint8_t>((299 * p.red + 587 * p.green + 114 * p.blue) / 1000) : 0;
        }
      }
    }
    std::cout << "  loaded points=" << merged.size() << " rgb=" << rgb << " intensity=" << intensity
              << " class=" << cls << std::endl;
    const bool built = BuildInMemory(merged, options, rgb, intensity, cls, &error);
    merged.clear();
    merged.shrink_to_fit();
    if (!built) return Fail(error, 1);
  }
  if (!options.imagesDir.empty()) return Fail("the E57 image export is not available in this build of octor", 1);
  std::cout << "[octor] done -> " << (options.output / pg::octree_file::kFolderName).string() << std::endl;
  return 0;
}

}  // namespace

}  // namespace lumetra::octree
