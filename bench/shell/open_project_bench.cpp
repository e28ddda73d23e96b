// Opening a project of 1,000 images in the window program: the program is
// started on its own virtual 1920 x 1080 desk, and the benchmark reports the
// seconds to its window, to the first pair's frame (the opening's last stage
// logged) and the program's peak resident memory. The project is made once
// into <build>/bench-data/ (about a minute) and kept.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/resource_usage.h"
#include "desk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void OpenThousandImageProject(benchmark::State& state) {
  using namespace lumetra::e2e;
  if (!std::getenv("LUMETRA_BIN_DIR")) ::setenv("LUMETRA_BIN_DIR", LUMETRA_BIN_DIR_DEFAULT, 1);
  const int images = static_cast<int>(state.range(0));
  const fs::path project =
      MakeLargeSampleProject(fs::path(LUMETRA_BENCH_DATA) / ("project-" + std::to_string(images)), images);
  if (project.empty()) {
    state.SkipWithError("the sample maker failed");
    return;
  }
  VirtualDesk desk;
  if (!desk.problem().empty()) {
    state.SkipWithError(desk.problem().c_str());
    return;
  }
  double windowSeconds = 0, frameSeconds = 0, peakMiB = 0;
  for (auto _ : state) {
    const fs::path home = fs::temp_directory_path() / ("lumetra-bench-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ProgramRun run(desk, home);
    const Clock::time_point start = Clock::now();
    if (!run.Start({project.string()})) {
      state.SkipWithError("the program showed no window");
      return;
    }
    windowSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run.WaitForLog(": open in", std::chrono::seconds(120))) {
      state.SkipWithError("the project did not open");
      return;
    }
    frameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(frameSeconds);
    peakMiB = lumetra::base::ProcessStatusKiB("VmHWM", run.pid()) / 1024.0;
    desk.RequestClose(run.window);
    run.Wait(std::chrono::seconds(30));
    fs::remove_all(home);
  }
  state.counters["window_s"] = windowSeconds;
  state.counters["first_pair_frame_s"] = frameSeconds;
  state.counters["peak_rss_MiB"] = peakMiB;
  state.counters["images"] = images;
}

BENCHMARK(OpenThousandImageProject)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
