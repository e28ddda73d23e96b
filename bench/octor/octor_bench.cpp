// octor's out-of-core build of a large synthetic LAS file, run as the program
// in a child process: points per second, the child's peak resident memory and
// the ratio of the build time to reading the file's bytes once (the physical
// floor, measured on the same file with a warm cache right before), and the
// build's processor time, which a busy machine does not change.
//
// The cloud is an aerial-survey-like surface: OCTOR_BENCH_POINTS points
// (default 30,000,000) in point format 2 (colour, intensity, class) over a
// 2 km x 2 km area, heights from a smooth terrain plus roofs and noise, in
// strips flown one after the other as a scanner writes them. It is made once
// in the temporary folder.
//
// Memory budget of the build: it grows neither with the cloud nor, past a
// few workers, with the worker count T. The nodes that workers finish in
// memory share 384 MiB (the subtree's points twice and where each goes, 35
// bytes a point, and a node's columns and blob; with one worker, the subtree
// at hand, at most --chunk, default 3,000,000 points), 64 MiB of
// finished blobs waiting for their turn in octree.bin (several workers only),
// (min(T, 8) + 4) batches of 262,144 points waiting for the root pass (37
// bytes a point with the octant lists the workers make for it) beside each
// of its min(T, 8) workers' decoded batch (40 bytes a point), the root and
// its eight children of at most grid^3 points each (the root pass finishes the
// children of a cloud of more than four chunks), and the buffers of the 64
// node files the root pass spills into (32,768 records of 17 bytes each, up to
// 20 more queued for each of its min(4, (T + 1) / 2) writing threads). The
// benchmark states that figure beside the peak it measured (budget_mb,
// peak_rss_mb).
//
// The goal, at any worker count: at most 1 GiB resident, and at least 10 M
// points a second from 8 workers on (meets_goal 1 or 0). BM_ThreadSpeedup
// sets the build on several workers against the build on one, in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

uint64_t BenchPoints() {
  const char* env = std::getenv("OCTOR_BENCH_POINTS");
  const long long v = env ? std::atoll(env) : 0;
  return v > 0 ? static_cast<uint64_t>(v) : 30'000'000ull;
}

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutD(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

double Terrain(double x, double y) {
  return 120 + 15 * std::sin(x / 180) * std::cos(y / 240) + 4 * std::sin(x / 23 + y / 37);
}

// Writes the cloud strip by strip; scale 0.001, offset at the area's corner.
void WriteCloud(const fs::path& path, uint64_t n) {
  constexpr double kSide = 2000, kX0 = 500'000, kY0 = 5'200'000;
  constexpr uint16_t kRecord = 26;
  std::vector<uint8_t> h(227, 0);
  std::memcpy(h.data(), "LASF", 4);
  h[24] = 1;
  h[25] = 2;
  Put16(&h[94], 227);
  Put32(&h[96], 227);
  h[104] = 2;
  Put16(&h[105], kRecord);
  Put32(&h[107], static_cast<uint32_t>(n));
  for (int i = 0; i < 3; ++i) PutD(&h[131 + 8 * i], 0.001);
  PutD(&h[155], kX0);
  PutD(&h[163], kY0);
  PutD(&h[171], 0);
  PutD(&h[179], kX0 + kSide);
  PutD(&h[187], kX0);
  PutD(&h[195], kY0 + kSide);
  PutD(&h[203], kY0);
  PutD(&h[211], 200);
  PutD(&h[219], 80);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(h.data(), 1, h.size(), f);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0, 1);
  const int strips = 20;
  const uint64_t perStrip = n / strips + 1;
  std::vector<uint8_t> block(65536 * kRecord);
  uint64_t written = 0;
  size_t fill = 0;
  while (written < n) {
    const int strip = static_cast<int>(written / perStrip);
    const double sx = kSide / strips * strip;
    const double x = sx + u(rng) * kSide / strips * 1.3;  // strips overlap by 30 %
    const double y = u(rng) * kSide;
    double z = Terrain(x, y) + 0.05 * (u(rng) - 0.5);
    const bool roof = std::fmod(x, 60) < 18 && std::fmod(y, 50) < 20;
    if (roof) z += 9 + 0.1 * std::fmod(x, 18);
    uint8_t* r = &block[fill * kRecord];
    Put32(r, static_cast<uint32_t>(std::llround(std::min(x, kSide) / 0.001)));
    Put32(r + 4, static_cast<uint32_t>(std::llround(y / 0.001)));
    Put32(r + 8, static_cast<uint32_t>(std::llround(z / 0.001)));
    Put16(r + 12, static_cast<uint16_t>(200 + 3000 * u(rng)));
    r[14] = 0x11;
    r[15] = roof ? 6 : 2;
    std::memset(r + 16, 0, 4);
    Put16(r + 20, static_cast<uint16_t>((roof ? 180 : 90) * 257));
    Put16(r + 22, static_cast<uint16_t>((roof ? 60 : 140) * 257));
    Put16(r + 24, static_cast<uint16_t>(70 * 257));
    ++written;
    if (++fill == 65536 || written == n) {
      std::fwrite(block.data(), 1, fill * kRecord, f);
      fill = 0;
    }
  }
  std::fclose(f);
}

struct Cloud {
  fs::path dir, las;
  uint64_t points = BenchPoints();
  Cloud() {
    dir = fs::temp_directory_path() / ("octor_bench_" + std::to_string(points));
    las = dir / "cloud.las";
    fs::create_directories(dir);
    if (!fs::exists(las) || fs::file_size(las) != 227 + points * 26) WriteCloud(las, points);
  }
};

Cloud& TheCloud() {
  static Cloud cloud;
  return cloud;
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Reads every byte of the file once into a 4 MiB buffer.
double ReadOnce(const fs::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(4 << 20);
  volatile char sink = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    sink = sink + buffer[0];
  }
  ::close(fd);
  return Seconds(t0);
}

fs::path OctorBinary() {
  if (const char* bin = std::getenv("LUMETRA_BIN_DIR")) return fs::path(bin) / "octor";
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "octor";
}

// One run of octor on the cloud in a child process: false when it failed.
struct BuildRun {
  double wallS = 0, cpuS = 0, peakMb = 0;
};
bool RunBuild(const Cloud& cloud, int threads, const fs::path& out, BuildRun& run) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const std::string bin = OctorBinary().string(), input = cloud.las.string(), output = out.string(),
                      t = std::to_string(threads);
    ::execl(bin.c_str(), "octor", "--input", input.c_str(), "--output", output.c_str(), "--threads", t.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wallS = Seconds(t0);
  run.peakMb = usage.ru_maxrss / 1024.0;
  run.cpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OutOfCoreBuild(benchmark::State& state) {
  Cloud& cloud = TheCloud();
  const int threads = static_cast<int>(state.range(0));
  const fs::path out = cloud.dir / ("out" + std::to_string(threads));
  double readS = 0, buildS = 0, peakMb = 0, cpuS = 0;
  for (auto _ : state) {
    readS = ReadOnce(cloud.las);
    BuildRun run;
    const bool ok = RunBuild(cloud, threads, out, run);
    buildS = run.wallS;
    peakMb = run.peakMb;
    cpuS = run.cpuS;
    if (!ok) {
      state.SkipWithError("octor failed");
      break;
    }
    state.SetIterationTime(buildS);
  }
  const double nodeMb = 2 * 48.0 * 48 * 48 * 17 / 1e6;
  const double chunkMb = threads > 1 ? 402.7 : 3'000'000.0 * 35 / 1e6 + nodeMb;
  const int streaming = std::min(threads, 8);  // the passes over the input use 8 workers at most
  const double batchesMb = (streaming + 4) * 262'144.0 * 37 / 1e6 + streaming * 262'144.0 * 40 / 1e6;
  state.counters["points"] = static_cast<double>(cloud.points);
  state.counters["mpoints_per_s"] = cloud.points / buildS / 1e6;
  state.counters["peak_rss_mb"] = peakMb;
  const double heldMb = threads > 1 ? 67.1 : 0;
  const double rootNodesMb = 9 * 48.0 * 48 * 48 * 17 / 1e6;
  const int spillWriters = threads > 1 ? std::min(4, (threads + 1) / 2) : 0;
  const double spillMb = (64 + 20 * spillWriters) * 32'768.0 * 17 / 1e6;
  state.counters["budget_mb"] = chunkMb + batchesMb + heldMb + rootNodesMb + spillMb + 64;
  state.counters["read_once_s"] = readS;
  // The processor time of the build, whatever else the machine runs: the
  // rate the build reaches on `threads` cores of its own when they are kept
  // busy, and how many cores it kept busy here.
  state.counters["cpu_s"] = cpuS;
  state.counters["cores_busy"] = buildS > 0 ? cpuS / buildS : 0;
  state.counters["mpoints_per_cpu_s"] = cpuS > 0 ? cloud.points / cpuS / 1e6 : 0;
  state.counters["ratio_to_read"] = buildS / readS;
  const bool fast = threads < 8 || cloud.points / buildS >= 10e6;
  state.counters["meets_goal"] = peakMb <= 1024 && fast ? 1 : 0;
  fs::remove_all(out);
}
BENCHMARK(BM_OutOfCoreBuild)->Arg(32)->Arg(13)->Arg(8)->Arg(4)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How much faster the build is on `threads` workers than on one: builds on
// one and on `threads` workers in turn, OCTOR_BENCH_PAIRS pairs (default 5),
// so that what else the machine runs weighs on both alike; the median of the
// pairs' ratios of wall time (speedup), the medians of each side's wall and
// processor time, and the larger peak. The goal: at least 3 times faster
// on 4 workers than on one, within 1 GiB (meets_goal 1 or 0).
void BM_ThreadSpeedup(benchmark::State& state) {
  Cloud& cloud = TheCloud();
  const int threads = static_cast<int>(state.range(0));
  const char* env = std::getenv("OCTOR_BENCH_PAIRS");
  const int pairs = std::clamp(env ? std::atoi(env) : 5, 1, 100);
  const fs::path out = cloud.dir / "out_speedup";
  std::vector<double> ratios, oneWall, oneCpu, manyWall, manyCpu;
  double peakMb = 0;
  for (auto _ : state) {
    ReadOnce(cloud.las);
    for (int p = 0; p < pairs; ++p) {
      BuildRun one, many;
      const bool ok = RunBuild(cloud, 1, out, one);
      fs::remove_all(out);
      if (!ok || !RunBuild(cloud, threads, out, many)) {
        state.SkipWithError("octor failed");
        break;
      }
      fs::remove_all(out);
      ratios.push_back(one.wallS / many.wallS);
      oneWall.push_back(one.wallS);
      oneCpu.push_back(one.cpuS);
      manyWall.push_back(many.wallS);
      manyCpu.push_back(many.cpuS);
      peakMb = std::max({peakMb, one.peakMb, many.peakMb});
    }
    state.SetIterationTime(Median(manyWall));
  }
  const double speedup = Median(ratios);
  state.counters["pairs"] = static_cast<double>(ratios.size());
  state.counters["speedup"] = speedup;
  state.counters["wall_1_s"] = Median(oneWall);
  state.counters["cpu_1_s"] = Median(oneCpu);
  state.counters["wall_n_s"] = Median(manyWall);
  state.counters["cpu_n_s"] = Median(manyCpu);
  state.counters["peak_rss_mb"] = peakMb;
  state.counters["meets_goal"] = (threads != 4 || speedup >= 3) && peakMb <= 1024 ? 1 : 0;
}
BENCHMARK(BM_ThreadSpeedup)->Arg(4)->Arg(13)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
