// densor --spike-files and --straighten-files: the needle filter and the
// building outline straightening of the dense build run on a saved surface model.
#include <gdal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "tools/densor/surface/edge_file.h"
#include "tools/densor/surface/needles.h"
#include "tools/densor/options.h"
#include "tools/densor/surface/outlines.h"
#include "tools/densor/surface/cloud_snap.h"
#include "tools/densor/surface/regularize.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

// The caller owns the returned handle and closes it with GDALClose. Null means the open failed;
// the reason is printed only when a log is given.
GDALDatasetH OpenToolRaster(const std::string& path, std::FILE* log) {
  // GDALOpen recognises no format until drivers are registered, and a process that has already
  // registered them skips the work.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds && log) std::fprintf(log, "FAIL cannot open %s\n", path.c_str());
  return ds;
}

// Leaves the dataset open for the caller. A false result can leave dsm partly filled, since the
// size and transform are stored before the checks.
bool ReadToolDsm(GDALDatasetH ds, const std::string& path, ToolRead how, ToolDsm& dsm, std::FILE* log) {
  dsm.width = GDALGetRasterXSize(ds);
  dsm.height = GDALGetRasterYSize(ds);
  GDALGetGeoTransform(ds, dsm.transform);
  // The passes measure their windows in cells of this size.
  if (how == ToolRead::ForPass && !(std::isfinite(dsm.transform[1]) && dsm.transform[1] > 0)) {
    if (log) {
      std::fprintf(log, "FAIL %s: the cell size %g is not a positive number\n", path.c_str(), dsm.transform[1]);
    }
    return false;
  }
  // Assigning a null pointer to a std::string is undefined, so a missing projection becomes an
  // empty one.
  const char* wkt = GDALGetProjectionRef(ds);
  dsm.projection = wkt ? wkt : "";
  // Only the first band is read; a dataset without bands gives null here and ends in the read
  // failure below.
  GDALRasterBandH band = GDALGetRasterCount(ds) > 0 ? GDALGetRasterBand(ds, 1) : nullptr;
  // Both factors are widened before multiplying: 60000 x 60000 is 3.6e9 cells, which a 32-bit int
  // cannot hold. The limit of 2^31 cells admits 65536 x 32768, already 8 GiB of floats.
  const uint64_t cells = static_cast<uint64_t>(dsm.width) * static_cast<uint64_t>(dsm.height);
  // A raster this tool cannot hold in memory is refused before allocating.
  bool read = band && dsm.width > 0 && dsm.height > 0 && cells <= (uint64_t{1} << 31);
  if (read) {
    // GDAL returns a number even for a band that declares no nodata value, so only this flag tells
    // whether dsm.nodata means anything.
    int hasNodata = 0;
    dsm.nodata = static_cast<float>(GDALGetRasterNoDataValue(band, &hasNodata));
    dsm.hasNodata = hasNodata != 0;
    dsm.heights.assign(cells, 0.0f);
    // The buffer has the same size as the window, so nothing is resampled. GDAL converts the
    // band's own type to float, and the two zero spacings mean packed rows.
    read = GDALRasterIO(band, GF_Read, 0, 0, dsm.width, dsm.height, dsm.heights.data(), dsm.width, dsm.height,
                        GDT_Float32, 0, 0) == CE_None;
    // The passes in this file are told that -9999 marks an empty cell and are never handed
    // dsm.nodata, so the heights go through this step first.
    if (read && how == ToolRead::ForPass) NormaliseNodata(dsm.heights, band);
  }
  if (!read && log) std::fprintf(log, "FAIL read\n");
  return read;
}

bool ReadToolDsm(const std::string& path, ToolDsm& dsm, std::FILE* log) {
  GDALDatasetH ds = OpenToolRaster(path, log);
  if (!ds) return false;
  const bool read = ReadToolDsm(ds, path, ToolRead::ForPass, dsm, log);
  GDALClose(ds);
  return read;
}

int SpikeFiles(const std::string& dsmPath, const std::string& out, std::FILE* log) {
  // Checked before anything is read or written, because writing the result over its own source
  // would destroy the input.
  if (OutputIsAnInput({out}, {dsmPath}, log)) return 1;
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  // Works in place: the same height vector is written out below.
  const NeedleStats s =
      RemoveNeedles(dsm.heights, dsm.width, dsm.height, dsm.transform[1], -9999.0f, NeedleSettings{5.0, 1.5});
  std::fprintf(log, "needles emptied: %lld sticking out, %lld sunk; %.1f s\n", static_cast<long long>(s.up),
               static_cast<long long>(s.down), s.seconds);
  return WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32, dsm.heights.data(),
                         true)
             ? 0
             : 1;
}

}  // namespace lumetra::dense

namespace lumetra::dense {

int StraightenFiles(const std::string& dsmPath, const std::string& out, std::FILE* log) {
  if (OutputIsAnInput({out}, {dsmPath}, log)) return 1;
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  // One call yields both results: the heights are changed in place and the runs are returned for
  // the edge file.
  const StraightenResult s =
      StraightenBuildingOutlines(dsm.heights, dsm.width, dsm.height, dsm.transform[1], -9999.0f, 0);
  // The name is fixed and only the folder follows the output: "a/b.tif" gives "a/dsm_edges.bin",
  // so two outputs in one folder share one edge file.
  const std::filesystem::path edgesPath = std::filesystem::path(out).parent_path() / "dsm_edges.bin";
  const bool edgesWritten = WriteEdgeFile(edgesPath, s.runs, dsm.transform[0], dsm.transform[3], dsm.transform[1]);
  // A failed edge file does not stop the run; the raster is still written, and the exit code
  // accounts for both.
  if (!edgesWritten) std::fprintf(log, "FAIL cannot write %s\n", edgesPath.string().c_str());
  std::fprintf(log, "edges: %d straight runs, %.0f m; %lld cells to the roof, %lld to the ground; %.1f s\n",
               static_cast<int>(s.runCount), s.lengthM, static_cast<long long>(s.cellsToRoof),
               static_cast<long long>(s.cellsToGround), s.seconds);
  const bool written =
      WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32, dsm.heights.data(), true);
  std::fprintf(log, "%s %s\n", written ? "STRAIGHTENED" : "FAIL cannot write", out.c_str());
  // The straightened DSM without its runs is not the tool's result.
  return written && edgesWritten ? 0 : 1;
}

}  // namespace lumetra::dense

namespace lumetra::dense {

// Returns 2 for a wrong command line, 1 when the work fails and 0 on success.
int RegularizeFiles(const std::vector<std::string>& args, std::FILE* log) {
  // args: the mode, the DSM, the output folder, then the cloud and options.
  auto usage = [&] {
    std::fputs(UsageText(), log);
    return 2;
  };
  if (args.size() < 3) return usage();
  RegularizeOptions options;
  bool keepFacades = false;
  std::string cloud;
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Metres, and a slope as height over distance; 0 or less asks the
    // surface for the threshold and the tolerance.
    double* value = a == "--threshold"   ? &options.threshold
                    : a == "--cloud-tol" ? &options.cloudTolerance
                    : a == "--max-slope" ? &options.maxSlope
                    : a == "--step"      ? &options.stepDistance
                                         : nullptr;
    if (value) {
      if (i + 1 >= args.size()) return usage();
      // Zero or less has a meaning only for these two options, so -1 lies within the range for
      // --threshold but not for --step.
      const double lowest = a == "--threshold" || a == "--cloud-tol" ? -1000 : 0;
      // Stepping i past the value keeps a negative number such as "-1" from being taken for an
      // unknown option on the next turn.
      if (base::Status read = base::ReadRealOption(a, args[++i], lowest, 1000, *value); !read) {
        std::fprintf(log, "densor: %s\n", read.message().c_str());
        return usage();
      }
    } else if (a == "--keep-facades") {
      keepFacades = true;
    } else if (a.empty() || a[0] == '-' || !cloud.empty()) {
      // Reached by an unknown option, an empty argument or a second cloud path.
      return usage();
    } else {
      cloud = a;
    }
  }
  const std::string& dsmPath = args[1];
  const std::filesystem::path folder = args[2];
  const std::string out = (folder / "dsm.tif").string();
  // Snapping rewrites a cloud in place, so it is run on this copy and the given cloud keeps its
  // points.
  const std::filesystem::path copy = folder / "cloud.las";
  std::vector<std::string> inputs{dsmPath};
  if (!cloud.empty()) inputs.push_back(cloud);
  if (OutputIsAnInput({out, copy.string()}, inputs, log)) return 1;
  GDALDatasetH ds = OpenToolRaster(dsmPath, log);
  if (!ds) return 1;
  ToolDsm dsm;
  // No log is passed, since the check below prints one message for a failed read and an unsuitable
  // grid alike.
  const bool read = ReadToolDsm(ds, dsmPath, ToolRead::ForPass, dsm, nullptr);
  GDALClose(ds);
  const double* gt = dsm.transform;
  // Rows must run south, so gt[5] is negative and cancels gt[1] when cells are square: 0.5 and
  // -0.5 sum to 0, while 0.5 and -0.25 leave 0.25 and are refused. The negated comparison also
  // catches NaN.
  if (!read || !(gt[5] < 0) || std::fabs(gt[1] + gt[5]) > std::fabs(gt[1]) * 1e-9) {
    std::fprintf(log, "FAIL %s: a north-up DSM of square cells is needed\n", dsmPath.c_str());
    return 1;
  }
  std::error_code ec;
  // The error is not examined here; a folder that could not be made shows up when the raster is
  // written.
  std::filesystem::create_directories(folder, ec);
  const auto start = std::chrono::steady_clock::now();
  const RegularizedSurface surface = RegularizeDsm(dsm.heights, dsm.width, dsm.height, -9999.0f, gt[1], options, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double total = static_cast<double>(dsm.width) * dsm.height;
  // Percent of all cells in the raster, empty ones included: 300 of 40 x 30 cells print as 25%.
  auto share = [&](double count) { return total < 1 ? 0.0 : count * 100 / total; };
  const auto& w = surface.cellsByWindow;
  std::fprintf(log,
               "DSM %dx%d cell %.3f m: noise %.3f m, threshold %.3f m; cells on planes %.0f%% (large %.0f%%, mid "
               "%.0f%%, small %.0f%%; of them on a step's blur %.1f%%), median %.0f%%; %.1f s\n",
               dsm.width, dsm.height, gt[1], surface.noise, surface.threshold,
               share(static_cast<double>(w[0] + w[1] + w[2])), share(static_cast<double>(w[0])),
               share(static_cast<double>(w[1])), share(static_cast<double>(w[2])),
               share(static_cast<double>(surface.stepCells)), share(static_cast<double>(w[3])), seconds);
  // Written before the cloud is touched, so a later cloud failure returns 1 with dsm.tif already
  // in the folder.
  if (!WriteToolRaster(out, dsm.width, dsm.height, gt, dsm.projection, GDT_Float32, surface.heights.data(), true)) {
    std::fprintf(log, "FAIL cannot write %s\n", out.c_str());
    return 1;
  }
  if (!cloud.empty()) {
    // Overwriting lets a run be repeated into the same folder; without it an existing cloud.las
    // would be an error.
    std::filesystem::copy_file(cloud, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(log, "FAIL %s\n", ec.message().c_str());
      return 1;
    }
    CloudSnapStats stats;
    std::string error;
    if (!SnapCloudToSurfaces(copy, gt[0], gt[3], gt[1], dsm.width, dsm.height, -9999.0f, surface, options, keepFacades,
                             &stats, &error)) {
      std::fprintf(log, "FAIL %s\n", error.c_str());
      return 1;
    }
    // The copy now holds points - removed + synthetic records.
    std::fprintf(log,
                 "cloud: %lld points, spread %.2f m, tolerance %.2f m; %lld onto the surfaces, %lld facade, %lld out "
                 "(fog), %lld synthetic on the surfaces\n",
                 (long long)stats.points, stats.pointNoise, stats.tolerance, (long long)stats.snapped,
                 (long long)stats.facade, (long long)stats.removed, (long long)stats.synthetic);
  }
  std::fprintf(log, "REGULARIZED %s\n", folder.string().c_str());
  return 0;
}

}  // namespace lumetra::dense
