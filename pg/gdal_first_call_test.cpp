// GDAL is opened by the first call into it, not at the program's start (see
// cmake/LumetraLazyLink.cmake): a program that never reads a raster or a CRS
// does not pay for loading GDAL and the hundred libraries it brings. These
// checks run in a fresh process of their own, where no other case has called
// GDAL yet.
#include <gtest/gtest.h>

#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_spatialref.h>

// Defined by the first-call stubs; absent where GDAL is linked directly.
extern "C" __attribute__((weak)) const size_t lumetra_lazy_gdal_count;

namespace {

bool GdalMapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libgdal.so")) *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// Read before main: every library the program names itself is mapped by then.
const bool gdalMappedAtStart = GdalMapped();

// Several threads make their first calls into GDAL at the same moment, each
// through a different function, and check what GDAL answers: the arguments of
// a call that opens the library (integer, floating point, variadic) reach it
// intact. Exits 0 when every answer is right, else 1 with the reasons.
[[noreturn]] void FirstCallsFromThreads() {
  std::vector<std::string> failures;
  if (gdalMappedAtStart) failures.push_back("GDAL was loaded at the start");
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      std::string& out = results[t];
      switch (t % 4) {
        case 0:
          out = GDALVersionInfo("RELEASE_NAME");
          if (out != GDAL_RELEASE_NAME) out = "release " + out;
          else out.clear();
          break;
        case 1: {
          // A thread's own error state: the variadic call keeps its integer,
          // double and string arguments.
          CPLErrorReset();
          CPLPushErrorHandler(CPLQuietErrorHandler);
          CPLError(CE_Warning, CPLE_AppDefined, "%d %.3f %s", 40 + t, 2.5 * t, "text");
          CPLPopErrorHandler();
          const std::string expected = std::to_string(40 + t) + " " + (t == 1 ? "2.500" : "12.500") + " text";
          if (CPLGetLastErrorMsg() != expected) out = std::string("error message ") + CPLGetLastErrorMsg();
          break;
        }
        case 2: {
          OGRSpatialReference utm;
          if (utm.importFromEPSG(32633) != OGRERR_NONE || !utm.IsProjected() ||
              std::string(utm.GetAuthorityCode(nullptr) ? utm.GetAuthorityCode(nullptr) : "") != "32633")
            out = "EPSG:32633 not read";
          break;
        }
        default: {
          const double value = CPLAtof("1234.5");
          if (value != 1234.5) out = "CPLAtof " + std::to_string(value);
          break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& r : results)
    if (!r.empty()) failures.push_back(r);
  if (!GdalMapped()) failures.push_back("GDAL not loaded after calls into it");
  for (const std::string& f : failures) std::fprintf(stderr, "%s\n", f.c_str());
  std::fflush(stderr);
  std::_Exit(failures.empty() ? 0 : 1);
}

TEST(GdalFirstCall, OpensTheLibraryOnceForConcurrentFirstCalls) {
  if (&lumetra_lazy_gdal_count == nullptr) GTEST_SKIP() << "GDAL is linked directly in this build";
  // A new process started from the beginning, not a fork of this one (where
  // another case may already have loaded GDAL).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstCallsFromThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
