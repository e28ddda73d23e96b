// trianor: the aerial triangulation of a folder of images, as a console program.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gdal.h>
#include <opencv2/core/utility.hpp>

#include "base/console.h"
#include "base/resource_usage.h"
#include "lumetra_version.h"
#include "tools/trianor/console.h"
#include "tools/trianor/features.h"
#include "tools/trianor/geodesy.h"
#include "tools/trianor/options.h"
#include "tools/trianor/run.h"
#include "tools/trianor/selftests.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/verdict.h"

namespace at = lumetra::at;

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  // Arguments arrive as UTF-8 bytes on Linux; they are compared byte by byte.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
  const at::CommandLine cl = at::ParseCommandLine(args);
  // The answers from the program's own text (usage, version, a refused command
  // line) need neither GDAL nor PROJ, and GDAL is opened on its first call: a
  // script that asks them does not pay for loading it.
  const bool textOnly = cl.mode == at::CommandMode::UsageError || cl.mode == at::CommandMode::CameraError ||
                        cl.mode == at::CommandMode::Help || cl.mode == at::CommandMode::Version;
  if (!textOnly) {
    GDALAllRegister();
    GDALSetCacheMax64(536870912);
    at::SetupProjData();
    cv::setNumThreads(1);
  }
  const lumetra::base::ProgramText program{"trianor", LUMETRA_VERSION, at::UsageText()};
  switch (cl.mode) {
    case at::CommandMode::UsageError: return lumetra::base::UsageError(program, cl.message);
    case at::CommandMode::CameraError: std::fputs(cl.message.c_str(), stderr); return 2;
    // Only the run's lines go to standard output; the usage text, asked for or
    // not, goes to standard error.
    case at::CommandMode::Help: lumetra::base::PrintUsage(program.usage, stderr); return 0;
    case at::CommandMode::Version: return lumetra::base::PrintVersion(program);
    case at::CommandMode::SiftBias: {
      double dx = 0, dy = 0;
      int spots = 0;
      at::MeasureSiftBias(dx, dy, spots);
      std::printf("SIFT reported minus true position: %.4f %.4f px on %d spots\n", dx, dy, spots);
      return 0;
    }
    case at::CommandMode::SelfTest: {
      const at::SelfTestLog log = [](const std::string& line) { std::puts(line.c_str()); };
      return at::RunSelfTests(cl.selfTestName, cl.selfTestSeed, log) ? 0 : 1;
    }
    case at::CommandMode::Run: break;
  }

  std::atomic<bool> cancel{false};
  // The run's seconds count from just before the run itself, once the cancel
  // watcher runs; the watcher's thread reads the start too.
  std::atomic<std::chrono::steady_clock::time_point> start{std::chrono::steady_clock::now()};
  std::unique_ptr<at::CancelWatcher> watcher;
  // A cancelled run that is still busy after the grace time (inside one
  // image's feature detection) ends here, as a cancelled run ends: its
  // summary.json says so (the run record, still in use, is not read). Every
  // file is written beside its target and renamed, so nothing half written stays.
  const auto overdue = [&start, &cl] {
    at::AtRun cancelled;
    cancelled.error = "cancelled";
    at::WriteSummaryJson(cancelled, cl.options.outDir);
    at::PrintLine(stdout, "error: cancelled");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.load()).count();
    at::PrintLine(stdout, at::Format("failed after %.0f s: cancelled", seconds));
    std::fflush(stdout);
    std::_Exit(3);
  };
  if (!cl.cancelFile.empty()) {
    watcher = std::make_unique<at::CancelWatcher>(cl.cancelFile, &cancel, overdue);
    // A run that could not be cancelled is not begun.
    if (!watcher->Started()) {
      at::PrintLine(stdout, "failed after 0 s: the cancel file cannot be watched: " + watcher->Started().message());
      return 1;
    }
  }
  start.store(std::chrono::steady_clock::now());
  at::ProgressPrinter printer(stdout, start.load());
  at::AtCallbacks callbacks;
  callbacks.progress = [&printer](const std::string& key, int done, int total, const std::string& text) {
    printer.Progress(key, done, total, text);
  };
  callbacks.log = [](const std::string& text) { at::PrintLine(stdout, text); };
  at::AtRun run;
  const bool ok = at::RunAerialTriangulation(cl.options, run, callbacks, &cancel);
  if (watcher) watcher->Stop();
  // A successful run published its summary with the rest of its results.
  if (!ok) at::WriteSummaryJson(run, cl.options.outDir);
  // The figure of summary.json, for the reader of the console.
  at::PrintLine(stdout, at::Format("peak memory: %llu MB",
                                   static_cast<unsigned long long>(lumetra::base::PeakResidentMiB())));
  if (ok) {
    at::PrintLine(stdout, at::Format("done in %.0f s: %s", printer.Seconds(),
                                     (cl.options.outDir / "report.html").string().c_str()));
    return 0;
  }
  at::PrintLine(stdout, at::Format("failed after %.0f s: %s", printer.Seconds(), run.error.c_str()));
  return cancel.load() ? 3 : 1;
}
