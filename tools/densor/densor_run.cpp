/*
 * Turns an argument list into a single run and its exit code. The first argument picks the mode,
 * and whatever is not a known option is taken as a project folder for the dense run. The dense and
 * orthophoto runs share a shape: parse, load the block, refuse early what cannot work, build under
 * a flag watcher, then print a summary. Both pass the process-wide cancel flag to the watcher and
 * the builder, so a stop request reaches the work through it. GDAL must have been set up
 * beforehand for the modes that touch rasters.
 */
#include "tools/densor/densor_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gdal.h>

#include "base/atomic_folder.h"
#include "base/console.h"
#include "base/resource_usage.h"
#include "pg/output_stamp.h"
#include "pg/proj_data.h"
#include "pg/satellite_geo.h"
#include "tools/densor/block_reader.h"
#include "tools/densor/build/memory_budget.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/options.h"
#include "tools/densor/progress.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/summary.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

base::ProgramText Program() { return {"densor", ::pg::SuiteVersion(), UsageText()}; }

// Passes no message, so the error stream receives the usage text alone. The result is exit code 2.
int UsageFailure(std::FILE* err) { return base::UsageError(Program(), {}, err); }

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// One record for the whole process, created on the first call. The dense options keep a pointer to
// it, and their copy for the vegetation pass carries the same pointer, so it has to outlive every
// build; a static does. It holds a mutex and cannot be copied, hence the reference.
SgmCheckStats& ProcessSgmCheck() {
  static SgmCheckStats stats;
  return stats;
}

// Having no usable graphics card is an answer, not a failure: the exit code is 0 either way, and
// the caller tells the cases apart by the first word, GPU or CPU.
int GpuInfo(std::FILE* out) {
  GpuSgm& engine = GpuSgm::Instance();
  std::string reason;
  if (engine.Init(&reason)) {
    std::fprintf(out, "GPU %s\n", engine.DeviceLabel().c_str());
  } else {
    std::fprintf(out, "CPU %s %s\n", engine.StatusKey().c_str(), reason.c_str());
  }
  return 0;
}

// The verdict lines of one self-test.
struct SelfTestVerdicts {
  const char* passed;
  const char* failed;
};
constexpr SelfTestVerdicts kCurvature{"CURVATURE SELFTEST PASSED", "CURVATURE SELFTEST FAILED"};
constexpr SelfTestVerdicts kRegularize{"REGULARIZE SELFTEST PASSED", "REGULARIZE SELFTEST FAILED"};
constexpr SelfTestVerdicts kRoofFill{"ROOF FILL SELFTEST PASSED", "ROOF FILL SELFTEST FAILED"};
constexpr SelfTestVerdicts kHoleFill{"DSM HOLE FILL SELFTEST PASSED", "DSM HOLE FILL SELFTEST FAILED"};
constexpr SelfTestVerdicts kUrbanZones{"DSM URBAN ZONES SELFTEST PASSED", "DSM URBAN ZONES SELFTEST FAILED"};
constexpr SelfTestVerdicts kWaterFlatten{"WATER FLATTEN SELFTEST PASSED", "WATER FLATTEN SELFTEST FAILED"};
constexpr SelfTestVerdicts kEdgeStraighten{"EDGE STRAIGHTEN SELFTEST PASSED", "EDGE STRAIGHTEN SELFTEST FAILED"};

// Prints a self-test's report, a line break when asked and its verdict.
bool PrintSelfTest(std::FILE* out, const SelfTestResult& result, const SelfTestVerdicts& verdicts,
                   bool breakBeforeVerdict) {
  std::fputs(result.report.c_str(), out);
  // Needed by the regularize report, which ends without a line break: its verdict would otherwise
  // continue the last line of the report.
  if (breakBeforeVerdict) std::fputs("\n", out);
  std::fprintf(out, "%s\n", result.passed ? verdicts.passed : verdicts.failed);
  return result.passed;
}

// A name other than the two tested first runs the whole roof-fill set, so the caller must filter
// the names. The exit code is 0 only when every test that ran has passed.
int SelfTests(std::FILE* out, const std::string& which) {
  if (which == "--curvature-selftest")
    return PrintSelfTest(out, RunSelfTest(SelfTest::Curvature), kCurvature, false) ? 0 : 1;
  if (which == "--regularize-selftest")
    return PrintSelfTest(out, RunSelfTest(SelfTest::Regularize), kRegularize, true) ? 0 : 1;
  // The roof-fill set: six tests, printed in the order the operator reads them.
  const SelfTestResult roof = RunSelfTest(SelfTest::RoofFill);
  const SelfTestResult holes = RunSelfTest(SelfTest::DsmHoleFill);
  const SelfTestResult edges = RunSelfTest(SelfTest::EdgeStraighten);
  const SelfTestResult urban = RunSelfTest(SelfTest::DsmUrbanZones);
  PrintSelfTest(out, roof, kRoofFill, false);
  PrintSelfTest(out, holes, kHoleFill, false);
  PrintSelfTest(out, urban, kUrbanZones, false);
  // Run into a variable, not inside the final && chain: there an earlier failure would skip this
  // test and its lines would be missing from the output.
  const bool regularize = PrintSelfTest(out, RunSelfTest(SelfTest::Regularize), kRegularize, true);
  const bool water = PrintSelfTest(out, RunSelfTest(SelfTest::WaterFlatten), kWaterFlatten, false);
  PrintSelfTest(out, edges, kEdgeStraighten, false);
  return roof.passed && holes.passed && edges.passed && urban.passed && regularize && water ? 0 : 1;
}

// Expects the option itself in args[0], the project in args[1] and the layer folder in args[2].
// Gives 2 for a bad command line and 1 for any other failure. A cancelled run also ends with 1,
// unlike the dense run's 3.
int OrthoRun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Also keeps begin() + 3 below inside the list; with exactly three arguments the range of
  // options is empty.
  if (args.size() < 3) return UsageFailure(err);
  const fs::path project = args[1];
  const fs::path layer = args[2];
  OrthoOptions options;
  fs::path cancelFile;
  if (base::Status read = ParseOrthoArguments({args.begin() + 3, args.end()}, options, cancelFile); !read)
    return base::UsageError(Program(), read.message(), err);
  // The layer's DSM and report come from a dense run's published set: one
  // that a stopped run left half published is completed, or refused.
  if (const base::Status readable = base::OpenOutputSetForReading(layer); !readable) {
    std::fprintf(out, "FAIL %s\n", readable.message().c_str());
    return 1;
  }
  const fs::path dsm = layer / "dsm.tif";
  // Checked only after the set has been opened for reading, because completing a half-published
  // set can be what puts dsm.tif in place.
  if (!IsRegularFile(dsm)) {
    std::fprintf(out, "FAIL no DSM in %s (dsm.tif): make the dense cloud and DSM of this layer first\n",
                 layer.string().c_str());
    return 1;
  }
  std::string error;
  auto block = LoadBlock(FindProjectPaths(project).blockJson, &error);
  if (!block) {
    std::fprintf(out, "FAIL cannot load the block: %s\n", error.c_str());
    return 1;
  }
  if (block->IsSatellite()) {
    std::fprintf(out, "FAIL a satellite block: its orthophoto comes with the satellite DSM (F-S5), not yet\n");
    return 1;
  }
  InstallConsoleControlHandler();
  std::atomic<bool>& cancel = CancelRequested();
  FlagWatcher watcher(out, cancelFile, {}, cancel, EnoughRequested());
  // Without a cancel file the watcher never starts, yet Stop() is still called on the paths below,
  // so it has to accept a watcher that is not running.
  if (!cancelFile.empty()) watcher.Start();
  // The orthophoto is written into a staging folder and takes the place of
  // the earlier one only when complete; the tiles of a stopped run stay in
  // the layer for the next one.
  base::OutputSet products;
  if (base::Status opened = products.Open(layer); !opened) {
    watcher.Stop();
    std::fprintf(out, "FAIL the output folder cannot be used: %s\n", opened.message().c_str());
    return 1;
  }
  // The published path, used for the summary alone; the builder writes to the staging folder.
  const fs::path ortho = layer / "ortho.tif";
  options.tileCache = layer / "ortho_tasselli";
  OrthoReport report = BuildOrthoMosaic(
      *block, dsm, products.staging() / "ortho.tif", options,
      [out](int done, int total, const char* text) { PrintOrthoProgress(out, done, total, text); }, &cancel);
  // A mosaic that was built but could not be published counts as a failed run: the summary must
  // not name a file that is not there.
  if (report.ok) {
    if (base::Status published = products.Commit(); !published) {
      report.ok = false;
      report.error = published.message();
    }
  }
  report.error = products.Unstaged(report.error);
  watcher.Stop();
  // A cancel that arrives after the mosaic is published leaves the run a success, since the report
  // is then ok.
  const bool stoppedByCancel = !report.ok && cancel.load();
  // On a cancel the line appears even with nothing taken over, for example "tasselli: 0 presi
  // ...", to tell the operator that the finished tiles are kept.
  if (report.tilesTakenOver >= 1 || stoppedByCancel) {
    std::fprintf(out, "tasselli: %d presi dalla corsa fermata prima%s\n", report.tilesTakenOver,
                 stoppedByCancel ? "; quelli fatti ora restano per la prossima" : "");
  }
  if (!report.ok) {
    std::fprintf(out, "FAIL %s\n", report.error.c_str());
    return 1;
  }
  PrintOrthoSummary(out, report, ortho);
  return 0;
}

const char* LevelText(int level) {
  if (level == 0) return "piena risoluzione";
  if (level == 1) return "metà risoluzione";
  return "ridotta";
}

// Needs at least one argument, the project folder. The order of the steps matters: cheap refusals
// come first, the output folder is prepared once the block is known to be usable, and the costly
// surface measurement and builds follow. Returns 0, 1, 2 for a bad command line, or 3 when
// cancelled.
int DenseRun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const fs::path project = args[0];
  const ProjectPaths paths = FindProjectPaths(project);
  DenseOptions options;
  DenseRunSettings settings;
  // Set before parsing so that an output folder given on the command line replaces it.
  settings.outputFolder = DefaultOutputFolder(paths);
  const ParseResult parsed = ParseDenseArguments({args.begin() + 1, args.end()}, options, settings);
  if (parsed.status == ParseStatus::Usage) return UsageFailure(err);
  if (parsed.status == ParseStatus::BadNumber) return base::UsageError(Program(), parsed.message, err);
  // Shares exit code 2 with the usage errors, but is reported as a FAIL line on the output,
  // without the usage text.
  if (parsed.status == ParseStatus::BadArea) {
    std::fprintf(out, "FAIL the area needs at least 3 vertices (%s)\n", parsed.areaArgument.c_str());
    return 2;
  }
  std::string error;
  auto block = LoadBlock(paths.blockJson, &error);
  if (!block) {
    std::fprintf(out, "FAIL cannot load %s: %s\n", BlockLookupText(paths).c_str(), error.c_str());
    return 1;
  }
  // The images named on the command line are images of the block.
  for (const int image : options.images) {
    // The sign is tested before the cast, as a negative number would turn into a huge size_t. A
    // block of 4 images accepts 0 to 3.
    if (image >= 0 && static_cast<size_t>(image) < block->images.size()) continue;
    // The size is made signed before subtracting 1, so an empty block prints "0 to -1" and not a
    // wrapped number.
    return base::UsageError(Program(),
                            "--images names image " + std::to_string(image) + ", and the block has " +
                                std::to_string(block->images.size()) + " (0 to " +
                                std::to_string(static_cast<int64_t>(block->images.size()) - 1) + ")",
                            err);
  }
  const bool satellite = block->IsSatellite();
  if (satellite && !pg::AttachSatelliteGeo(*block, &error)) {
    std::fprintf(out, "FAIL the satellite block's geographic grid: %s\n", error.c_str());
    return 1;
  }
  if (ApplyDerivedSettings(options, settings)) {
    std::fprintf(err, "[dense] --matcher ai is for aerial blocks: the 3D mode uses PatchMatch\n");
  }
  if (settings.sgmCheckWanted) options.sgmCheck = &ProcessSgmCheck();
  // The callback keeps the stream pointer, so out must stay open until the build has ended.
  if (settings.lasReadyWanted) options.lasReady = [out](const fs::path& las) { AnnounceLasReady(out, las); };
  if (options.mode3d) {
    std::fprintf(out, "modalità 3D: lettura dei punti di legame da %s\n", block->sourcePath.c_str());
    std::string message;
    if (!RestoreTiePoints(*block, &message)) {
      std::fprintf(out, "FAIL %s\n", message.c_str());
      return 1;
    }
    std::fprintf(out, "modalità 3D: %zu punti di legame\n", block->tiePoints.size());
  }
  // The output folder is checked before anything is computed, and only once
  // the block is read: a run that cannot start leaves no folder behind (the
  // default one is relative when the project has no active orientation).
  if (base::Status ready = base::PrepareOutputFolder(settings.outputFolder); !ready) {
    std::fprintf(out, "FAIL the output folder cannot be used: %s\n", ready.message().c_str());
    return 1;
  }
  // Stays null when no surface is wanted, readable or measurable. That is not an error: the aerial
  // build accepts a null surface.
  std::shared_ptr<CoarseSurface> surface;
  if (settings.surfaceWanted) {
    std::error_code ec;
    if (!paths.surfaceJson.empty() && fs::exists(paths.surfaceJson, ec)) {
      surface = ReadCoarseSurface(paths.surfaceJson, &error);
      if (!surface) std::fprintf(out, "superficie di riferimento non leggibile (%s): uso il terreno del blocco\n", error.c_str());
    }
    if (!surface && !satellite) {
      // Measuring the surface is heavy work: a level that cannot fit whatever
      // the plan stops before it.
      if (!options.mode3d) {
        std::vector<int> images = options.images;
        // The condition tests options.images, not the copy being filled: the copy stops being
        // empty after the first push, which would end the loop with one image. Disabled images are
        // left out only here; a list given by the operator is taken as it is.
        for (size_t i = 0; options.images.empty() && i < block->images.size(); ++i) {
          if (block->images[i].enabled) images.push_back(static_cast<int>(i));
        }
        const std::string refusal = RefusalBeforePlan(*block, images, std::max(0, options.level),
                                                      lumetra::base::AvailableMemoryBytes());
        if (!refusal.empty()) {
          std::fprintf(out, "FAIL %s\n", refusal.c_str());
          return 1;
        }
      }
      const auto start = std::chrono::steady_clock::now();
      // Separates a block that offers nothing to measure, such as one without prepared stereo
      // images, from a measurement that failed for a reason worth printing.
      bool notMeasurable = false;
      surface = MeasureCoarseSurface(*block, &error, &notMeasurable);
      if (surface) {
        std::fprintf(out, "superficie di riferimento: non c'era, costruita ora (%.1f s, non salvata nel progetto)\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      } else if (notMeasurable) {
        std::fprintf(out, "superficie di riferimento non costruita (terreno del blocco non misurabile): uso il terreno del blocco\n");
      } else {
        std::fprintf(out, "superficie di riferimento non costruita (%s): uso il terreno del blocco\n", error.c_str());
      }
    }
  }
  ApplyMeshTotals(options, settings);
  options.outputFolder = settings.outputFolder.string();
  options.enough = &EnoughRequested();
  // Images named by the operator win over the limit, and 0 means no limit. With centres at x = 0,
  // 100, 10 and 500 the mean is 152.5, so a limit of 3 picks images 1, 2 and 0.
  if (settings.maxImages > 0 && options.images.empty()) {
    options.images = NearestImages(*block, options.mode3d, settings.maxImages);
  }
  std::fprintf(out, "densor: %s, %zu immagini nel blocco, %s, livello %d (%s), %d compagne, %d raggi minimi, superficie %s\n",
               project.string().c_str(), block->images.size(), options.mode3d ? "modalità 3D" : "modalità 2,5D",
               options.level, LevelText(options.level), options.partners, options.minRays, surface ? "sì" : "no");
  if (!options.area.empty()) std::fprintf(out, "zona: poligono di %zu vertici\n", options.area.size());

  InstallConsoleControlHandler();
  std::atomic<bool>& cancel = CancelRequested();
  FlagWatcher watcher(out, settings.cancelFile, settings.enoughFile, cancel, EnoughRequested());
  if (!settings.cancelFile.empty() || !settings.enoughFile.empty()) watcher.Start();
  DenseProgressPrinter printer(out, options.matcher);
  // Holds the printer by reference, so the printer must outlive the builds. The vegetation pass
  // and the main build report through the same one.
  const DenseProgressFn progress = [&printer](const DenseProgress& p) { printer(p); };

  DenseReport report;
  if (satellite) {
    std::fprintf(out, "densor: blocco satellitare, %zu scene, livello %d: coppie rettificate attraverso l'RPC\n",
                 block->images.size(), options.level);
    // The satellite build sees only what is copied here; a dense option it should obey has to be
    // added to this list.
    SatelliteDenseOptions sat;
    sat.level = options.level;
    sat.useGpu = options.device != 1;
    sat.laz = options.laz;
    sat.area = options.area;
    sat.regularize = options.regularize != 0;
    sat.alignPairs = settings.alignPairs;
    sat.regularizeOptions = options.regularizeOptions;
    sat.onLasReady = options.lasReady;
    sat.threads = options.threads;
    report = BuildSatelliteDense(*block, settings.outputFolder, sat, progress, &cancel);
  } else {
    fs::path crownFolder;
    // The extra classic pass runs only for the network matcher in 2.5D mode, with network
    // vegetation and roof filling both on.
    if (options.matcher == 2 && !options.mode3d && settings.netVegetation && options.roofFill) {
      // A copy, so area, images and level match the main run. Only the surface model of this pass
      // is used, hence the other products are switched off, and the callback is cleared so that
      // its intermediate cloud is not announced as the finished one.
      DenseOptions crown = options;
      crown.matcher = 0;
      crown.ortho = false;
      crown.laz = false;
      crown.solidSurface = false;
      crown.lasReady = nullptr;
      crownFolder = settings.outputFolder / "work" / "vegetazione";
      crown.outputFolder = crownFolder.string();
      std::fprintf(out, "densor: prima la correlazione classica, per le chiome che la rete attraversa\n");
      const DenseReport crownReport = BuildDense(*block, surface.get(), crownFolder, crown, progress, &cancel);
      // Not fatal: the main build then runs without a crown surface.
      if (!crownReport.ok) {
        std::fprintf(out, "densor: chiome dalla classica non disponibili (%s)\n", crownReport.message.c_str());
      } else {
        options.crownSurface = crownFolder / "dsm.tif";
      }
    }
    // A stop during the vegetation pass must not start the main build. The report keeps its
    // default ok = false, so the exit code becomes 3.
    if (cancel.load()) {
      report.cancelled = true;
    } else {
      report = BuildDense(*block, surface.get(), settings.outputFolder, options, progress, &cancel);
    }
    // Done whether the pass succeeded or not. Only the clouds go; dsm.tif stays in the work
    // folder. The error code is ignored because either file may not exist.
    if (!crownFolder.empty()) {
      std::error_code ec;
      fs::remove(crownFolder / "cloud.las", ec);
      fs::remove(crownFolder / "cloud.laz", ec);
    }
  }
  // The watcher was given the same output stream, so it is stopped before the summary is printed.
  watcher.Stop();
  PrintDenseSummary(out, report, options, options.sgmCheck);
  if (report.ok) return 0;
  // Cancellation counts only when the run is not ok: a build that completed despite a late stop
  // request still returns 0.
  return report.cancelled ? 3 : 1;
}

}  // namespace

void SetUpProcess() {
  // Registers the raster drivers; before this call GDAL cannot open a dataset by its format.
  GDALAllRegister();
  GDALSetCacheMax64(536870912);
  pg::ConfigureProjData();
}

namespace {

// The order of the tests is the dispatch rule. The empty list is refused first, since the rest
// reads args[0].
int RunDensorUnguarded(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) return UsageFailure(err);
  const std::string& first = args[0];
  if (auto answered = base::AnswerStandardOption(Program(), args, out)) return *answered;
  if (first == "/?") {
    base::PrintUsage(UsageText(), out);
    return 0;
  }
  if (first == "--gpu-info") return GpuInfo(out);
  if (first == "--curvature-selftest" || first == "--regularize-selftest" || first == "--roof-fill-selftest") {
    return SelfTests(out, first);
  }
  // The number of arguments is not checked here, unlike for the file tools below.
  if (first == "--regularize-files") return RunFileTool(args, out);
  // Counts the arguments after the option, and cannot wrap because args is not empty.
  // "--straighten-files a" gives 1 where 2 are needed, so it is a usage error.
  const size_t extra = args.size() - 1;
  if (first == "--straighten-files" || first == "--compare-dsm" || first == "--spike-files") {
    return extra == 2 ? RunFileTool(args, out) : UsageFailure(err);
  }
  if (first == "--hole-fill-files" || first == "--sam-edges-files") {
    return extra == 3 ? RunFileTool(args, out) : UsageFailure(err);
  }
  if (first == "--ortho") return OrthoRun(args, out, err);
  // A mistyped first option lands here as a project folder, and normally ends with "FAIL cannot
  // load" and exit code 1, not with the usage text.
  return DenseRun(args, out, err);
}

}  // namespace

// No exception ends the program unreported (a tile or a stage that runs out of
// memory): a failure is a FAIL line and exit code 1.
int RunDensor(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  try {
    return RunDensorUnguarded(args, out, err);
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the std::exception one, its base class, which would
    // otherwise take the exception and print the library's own text.
    std::fprintf(out, "FAIL out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(out, "FAIL %s\n", e.what());
  }
  return 1;
}

}  // namespace lumetra::dense
