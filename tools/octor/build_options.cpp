#include "tools/octor/build_options.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace lumetra::octree {

namespace {

std::atomic<int64_t> g_progressStart{0};
std::atomic<int64_t> g_lastPrint{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A number as the C library reads it: leading blanks skipped, a valid prefix
// enough. False when no digit could be read at all or the value is out of range.
bool ReadDouble(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && errno != ERANGE;
}
bool ReadInt32(const std::string& text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}
bool ReadUint64(const std::string& text, uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return end != text.c_str() && errno != ERANGE;
}

bool ReadInputList(const std::string& listPath, std::vector<std::filesystem::path>& inputs) {
  std::ifstream in(listPath);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.erase(0, start);
    if (line.empty() || line[0] == '#') continue;
    inputs.emplace_back(line);
  }
  return true;
}

}  // namespace

bool ParseBuildOptions(const std::vector<std::string>& args, BuildOptions& o, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--self-test") {
      o.selfTest = true;
      continue;
    }
    if (a == "--in-memory") {
      o.inMemory = true;
      continue;
    }
    if (a == "--no-outlier-filter") {
      o.outlierFilter = false;
      continue;
    }
    static const char* const kValued[] = {"--input", "--input-list", "--raster-out", "--raster-from-octree",
                                          "--raster-res", "--min-spacing", "--min-spacing-cap", "--output",
                                          "--grid", "--chunk", "--threads", "--images", "--poses", "--origin"};
    bool known = false;
    for (const char* name : kValued) known = known || a == name;
    if (!known) return fail("unknown argument: " + a);
    if (i + 1 >= args.size()) return fail("missing value for " + a);
    const std::string& v = args[++i];
    if (a == "--input") {
      o.inputs.emplace_back(v);
    } else if (a == "--input-list") {
      if (!ReadInputList(v, o.inputs)) return fail("cannot open --input-list " + v);
    } else if (a == "--raster-out") {
      o.rasterOut = v;
    } else if (a == "--raster-from-octree") {
      o.rasterFromOctree = v;
    } else if (a == "--raster-res") {
      if (v == "auto") {
        o.rasterRes = 0;
      } else {
        double r = 0;
        if (!ReadDouble(v, r) || !(r > 0)) return fail("--raster-res must be > 0 or auto");
        o.rasterRes = r;
      }
    } else if (a == "--min-spacing") {
      if (v == "auto") {
        o.minSpacingAuto = true;
      } else if (v == "measured") {
        o.minSpacingMeasured = true;
      } else {
        double s = 0;
        if (!ReadDouble(v, s) || !(s >= 0)) return fail("--min-spacing must be >= 0");
        o.minSpacing = s;
      }
    } else if (a == "--min-spacing-cap") {
      double s = 0;
      if (!ReadDouble(v, s) || !(s >= 0)) return fail("--min-spacing-cap must be >= 0");
      o.minSpacingCap = s;
    } else if (a == "--output") {
      o.output = v;
    } else if (a == "--grid") {
      if (!ReadInt32(v, o.grid)) return fail("--grid must be an integer");
    } else if (a == "--chunk") {
      if (!ReadUint64(v, o.chunk)) return fail("--chunk must be a whole number");
    } else if (a == "--threads") {
      int32_t t = 0;
      if (!ReadInt32(v, t) || t < 1) return fail("--threads must be >= 1");
      o.threads = t;
    } else if (a == "--images") {
      o.imagesDir = v;
    } else if (a == "--poses") {
      o.posesFile = v;
    } else if (a == "--origin") {
      double x, y, z;
      if (std::sscanf(v.c_str(), "%lf,%lf,%lf", &x, &y, &z) != 3) return fail("bad --origin (expected x,y,z)");
      o.hasOrigin = true;
      o.origin[0] = x;
      o.origin[1] = y;
      o.origin[2] = z;
    }
  }
  return true;
}

int ResolveThreads(int32_t threads) {
  if (threads != 0) return threads;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw ? static_cast<int>(hw) : 1;
}

void SetProgressStart() { g_progressStart.store(NowNs()); }

void PrintProgress(const char* label, uint64_t done, uint64_t total) {
  const int64_t now = NowNs();
  const bool final = total > 0 && done >= total;
  if (!final && now - g_lastPrint.load() < 2'000'000'000LL) return;
  g_lastPrint.store(now);
  const double elapsed = (now - g_progressStart.load()) / 1e9;
  const double fraction = total > 0 ? static_cast<double>(done) / total : 0.0;
  const double remaining = fraction > 0.001 ? elapsed / fraction - elapsed : 0.0;
  std::printf("  [%s] %5.1f%%  %llu/%llu  elapsed=%.0fs eta=%.0fs\n", label, fraction * 100,
              static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), elapsed, remaining);
  std::fflush(stdout);
}

}  // namespace lumetra::octree
