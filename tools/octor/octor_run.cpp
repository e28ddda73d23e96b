/*
 * Parses the command line and carries it through to an exit code, with failures passed back as an
 * error text that is printed once, prefixed with the program name. Self-test comes first, then
 * pose loading, then rasters from an existing octree; whatever is left is a build and needs inputs
 * and an output. An out-of-core build hands the options over whole, while an in-memory one gathers
 * the points of every input into one list and evens out their attributes before building. Image
 * export follows either kind of build.
 */
#include "base/resource_usage.h"
#include "tools/octor/octor_run.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <system_error>

#include "base/console.h"
#include "pg/octree_records.h"
#include "tools/octor/build_options.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/las_input.h"
#include "tools/octor/out_of_core.h"
#include "tools/octor/point_batches.h"
#include "tools/octor/scan_poses.h"
#include "tools/octor/selftest.h"

namespace lumetra::octree {

namespace {

// Counted in merged points. It is checked after each input is loaded, so the list can pass it by
// up to one file before the run stops; exactly 60,000,000 points are still accepted. The message
// at the check spells the number out and has to change with it.
constexpr uint64_t kInMemoryCap = 60'000'000;

int Fail(const std::string& message, int code) {
  std::cerr << "octor: " << message << std::endl;
  return code;
}

// The stretch of the merged list that came from one input, with the attributes that input really
// had. Indices are used because the list may reallocate as later inputs are appended.
struct Span {
  size_t first = 0, count = 0;
  bool rgb = false, intensity = false;
};

// Declared ahead because RunOctor calls it before its definition.
int RunOctorUnguarded(const std::vector<std::string>& args);

// A command line that cannot be run: the message, then the usage text.
int UsageFail(const std::string& message) {
  return base::UsageError({"octor", "", OctorUsageText()}, message);
}

}  // namespace

const char* OctorUsageText() {
  return "usage: octor --input <cloud> [--input <cloud> ...] --output <folder> [options]\n"
         "       octor --input-list <file> --output <folder> [options]\n"
         "       octor --raster-from-octree <octree folder> --raster-out <folder> [--raster-res m|auto]\n"
         "       octor --self-test\n"
         "  --input F              a point cloud (LAS, LAZ, E57); repeatable\n"
         "  --input-list F         a text file naming one point cloud per line\n"
         "  --output D             the octree goes to D/octree\n"
         "  --in-memory            build in memory instead of out of core\n"
         "  --grid N               cells per node axis (default 48)\n"
         "  --chunk N              largest node processed in one piece (default 3000000)\n"
         "  --min-spacing M        smallest spacing kept, in metres, or auto or measured\n"
         "  --min-spacing-cap M    upper bound of a measured spacing\n"
         "  --raster-out D         also write the rasters of the cloud into D\n"
         "  --raster-res M         raster cell size in metres (default: automatic)\n"
         "  --threads N            worker threads (default: all the hardware offers)\n"
         "  --origin X,Y,Z         scene origin subtracted from every coordinate\n"
         "  --poses F              the alignment's pose file (one pose per E57 scan)\n"
         "  --images D             folder of the E57 image export\n"
         "  --no-outlier-filter    skip the outlier scan\n"
         "Exit 0 = done, 1 = a stage failed, 2 = the command line cannot be run.\n";
}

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
  if (!ParseBuildOptions(args, options, &error)) return UsageFail(error);
  // Reached only when the whole line parsed, so --self-test with an unknown argument still ends
  // with exit code 2.
  if (options.selfTest) return RunSelfTest();
  if (!options.posesFile.empty()) {
    std::vector<pg::e57src::AlignmentStation> stations;
    if (!LoadPoseFile(options.posesFile, stations, &error)) return Fail(error, 2);
    // The count is printed before the stations are moved away.
    std::cout << "  poses from the alignment: " << stations.size() << " stations (" << options.posesFile.string()
              << ")" << std::endl;
    pg::e57src::SetAlignmentStations(std::move(stations));
  }
  if (!options.rasterFromOctree.empty()) {
    if (options.rasterOut.empty()) return Fail("--raster-from-octree requires --raster-out", 2);
    if (!RastersFromOctree(options, &error)) return Fail(error, 1);
    std::cout << "[octor] done -> " << options.rasterOut.string() << " peak_mb=" << base::PeakResidentMiB()
              << std::endl;
    return 0;
  }
  if (options.inputs.empty() || options.output.empty()) {
    return UsageFail("--input/--input-list and --output required (or --self-test)");
  }
  // Every input is checked before the first one is read, so a misspelt last name does not cost the
  // loading of the others. The error_code overload reports a failed lookup without throwing, and
  // that counts as not found too.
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
    // Passed by reference to each load, so a shift set by one file is what the next load receives.
    // For example, intensities of 1000 set it to 2 and are stored as 250.
    int32_t shift = -1;
    for (const auto& input : options.inputs) {
      // Loaded straight into the merged list: no second copy of a file's points.
      const size_t first = merged.size();
      bool r = false, i = false, c = false;
      const bool ok = IsE57Path(input) ? LoadE57Points(input, merged, r, i, c, shift, &error)
                                       : LoadLasPoints(input, merged, r, i, c, shift, &error);
      if (!ok) return Fail(error, 1);
      rgb = rgb || r;
      intensity = intensity || i;
      cls = cls || c;
      spans.push_back({first, merged.size() - first, r, i});
      if (merged.size() > kInMemoryCap) {
        return Fail("merged point count exceeds in-memory cap 60000000 \xE2\x80\x94 drop --in-memory", 1);
      }
    }
    // Waits until all inputs are loaded, because a later file can be the first to bring colour or
    // intensity.
    for (const Span& s : spans) {
      for (size_t k = s.first; k < s.first + s.count; ++k) {
        RawPoint& p = merged[k];
        // Grey from the point's own intensity, or mid-grey 128 when its file had neither
        // attribute.
        if (rgb && !s.rgb) p.red = p.green = p.blue = s.intensity ? p.intensity : 128;
        if (intensity && !s.intensity) {
          // Integer luma whose weights add up to 1000, so the result stays within 255: 200, 100,
          // 50 gives 124200 / 1000 = 124. Colours are read only if the file had them, so never the
          // fill from the line above.
          p.intensity = s.rgb ? static_cast<uint8_t>((299 * p.red + 587 * p.green + 114 * p.blue) / 1000) : 0;
        }
      }
    }
    std::cout << "  loaded points=" << merged.size() << " rgb=" << rgb << " intensity=" << intensity
              << " class=" << cls << std::endl;
    const bool built = BuildInMemory(merged, options, rgb, intensity, cls, &error);
    merged.clear();
    // clear() alone keeps the capacity; this asks for the memory back before the image export, on
    // failure as well.
    merged.shrink_to_fit();
    if (!built) return Fail(error, 1);
  }
  if (!options.imagesDir.empty() && !ExportInputImages(options, &error)) return Fail(error, 1);
  std::cout << "[octor] done -> " << (options.output / pg::octree_file::kFolderName).string()
            << " peak_mb=" << base::PeakResidentMiB() << std::endl;
  return 0;
}

}  // namespace

}  // namespace lumetra::octree
