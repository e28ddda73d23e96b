#include "tools/octor/build_options.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "base/number_text.h"
#include "base/text.h"
#include "pg/octree_records.h"

namespace lumetra::octree {

namespace {

std::atomic<int64_t> g_progressStart{0};
std::atomic<int64_t> g_lastPrint{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The bounds of the numbers: a grid that hierarchy.bin can store, thread and
// point counts a machine can hold, lengths on the ground in metres.
constexpr int64_t kMaxPointCount = 1'000'000'000'000;
constexpr double kMaxMetres = 100'000;
constexpr double kMaxCoordinate = 1e10;

// The value of a number without the white space in front of it, which the
// command line's numbers may carry ("--origin '1, 2, 3'"); what follows the
// number must still be nothing.
std::string_view WithoutLeadingSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// A number of an option: the whole value within [least, most]. A number below
// `least` fails with the option's own message (`belowLeast`, when there is
// one); anything else that is not within the range with the general one.
template <typename T>
std::string ReadWhole(const std::string& name, std::string_view value, int64_t least, int64_t most,
                      const char* belowLeast, T& field) {
  const std::string_view text = WithoutLeadingSpace(value);
  const std::optional<int64_t> n = base::ParseWholeInteger(text);
  if (n && *n < least && belowLeast) return belowLeast;
  const base::Status read = base::ReadIntegerOption(name, text, least, most, field);
  return read ? std::string() : read.message();
}
std::string ReadReal(const std::string& name, std::string_view value, double least, base::LowerBound lower,
                     double most, const char* belowLeast, double& field) {
  const std::string_view text = WithoutLeadingSpace(value);
  const std::optional<double> v = base::ParseWholeReal(text);
  if (v && (lower == base::LowerBound::kExcluded ? !(*v > least) : *v < least) && belowLeast) return belowLeast;
  const base::Status read = base::ReadRealOption(name, text, least, most, field, lower);
  return read ? std::string() : read.message();
}

// A line of a list longer than this names no file (the system's longest
// path is 4096 bytes): what gives one is no list (a device, a binary file),
// and reading on would hold all of it in memory.
constexpr size_t kMaxListLine = 4096 + 64;

// The empty text when the list was read; else why not: a name that does not
// open, one that opens but reads nothing (a folder), or a line no file name
// is as long as.
std::string ReadInputList(const std::string& listPath, std::vector<std::filesystem::path>& inputs) {
  const std::string cannot = "cannot open --input-list " + listPath;
  std::ifstream in(listPath);
  if (!in) return cannot;
  std::string line;
  for (uint64_t number = 1; in; ++number) {
    line.clear();
    for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';) {
      if (line.size() == kMaxListLine) {
        return "--input-list " + listPath + ": line " + std::to_string(number) + " is longer than any file name";
      }
      line.push_back(static_cast<char>(c));
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.erase(0, start);
    if (line.empty() || line[0] == '#') continue;
    inputs.emplace_back(line);
  }
  return in.bad() ? cannot : std::string();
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
      if (std::string e = ReadInputList(v, o.inputs); !e.empty()) return fail(e);
    } else if (a == "--raster-out") {
      o.rasterOut = v;
    } else if (a == "--raster-from-octree") {
      o.rasterFromOctree = v;
    } else if (a == "--raster-res") {
      if (v == "auto") {
        o.rasterRes = 0;
      } else if (std::string e = ReadReal(a, v, 0, base::LowerBound::kExcluded, kMaxMetres,
                                          "--raster-res must be > 0 or auto", o.rasterRes);
                 !e.empty()) {
        return fail(e);
      }
    } else if (a == "--min-spacing") {
      if (v == "auto") {
        o.minSpacingAuto = true;
      } else if (v == "measured") {
        o.minSpacingMeasured = true;
      } else if (std::string e = ReadReal(a, v, 0, base::LowerBound::kIncluded, kMaxMetres,
                                          "--min-spacing must be >= 0", o.minSpacing);
                 !e.empty()) {
        return fail(e);
      }
    } else if (a == "--min-spacing-cap") {
      if (std::string e = ReadReal(a, v, 0, base::LowerBound::kIncluded, kMaxMetres,
                                   "--min-spacing-cap must be >= 0", o.minSpacingCap);
          !e.empty())
        return fail(e);
    } else if (a == "--output") {
      o.output = v;
    } else if (a == "--grid") {
      if (std::string e = ReadWhole(a, v, pg::octree_file::kMinGridResolution, pg::octree_file::kMaxGridResolution, nullptr,
                                    o.grid);
          !e.empty())
        return fail(e);
    } else if (a == "--chunk") {
      if (std::string e = ReadWhole(a, v, 1, kMaxPointCount, nullptr, o.chunk); !e.empty()) return fail(e);
    } else if (a == "--threads") {
      if (std::string e = ReadWhole(a, v, 1, base::kMaxThreadsOption, "--threads must be >= 1", o.threads);
          !e.empty())
        return fail(e);
    } else if (a == "--images") {
      o.imagesDir = v;
    } else if (a == "--poses") {
      o.posesFile = v;
    } else if (a == "--origin") {
      // Three numbers or the one message; a number beyond any coordinate is
      // said as such.
      const std::vector<std::string_view> parts = base::SplitFields(v, ',');
      if (parts.size() != 3) return fail("bad --origin (expected x,y,z)");
      double xyz[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        if (!base::ParseWholeReal(WithoutLeadingSpace(parts[k]))) return fail("bad --origin (expected x,y,z)");
        const base::Status read = base::ReadRealOption("each number of --origin", WithoutLeadingSpace(parts[k]),
                                                       -kMaxCoordinate, kMaxCoordinate, xyz[k]);
        if (!read) return fail(read.message());
      }
      o.hasOrigin = true;
      for (int k = 0; k < 3; ++k) o.origin[k] = xyz[k];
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
