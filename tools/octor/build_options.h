#pragma once
// octor's option record, read by every stage, its command-line parser and the
// one progress line the build stages print.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::octree {

struct BuildOptions {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;  // the octree goes to its subfolder "octree"
  int32_t grid = 48;             // cells per node axis
  std::filesystem::path imagesDir;
  std::filesystem::path posesFile;
  bool hasOrigin = false;
  double origin[3] = {0, 0, 0};
  bool selfTest = false;
  bool inMemory = false;
  uint64_t chunk = 3'000'000;
  double minSpacing = 0;  // metres; 0 keeps every point
  bool minSpacingAuto = false;
  bool minSpacingMeasured = false;
  double minSpacingCap = 0;
  std::filesystem::path rasterOut;
  double rasterRes = 0;  // 0: automatic
  std::filesystem::path rasterFromOctree;
  int32_t threads = 0;  // 0: as many as the hardware offers
  bool outlierFilter = true;
};

// args: the arguments after the program name. False with one message in
// *error; fields set before the failing argument keep their values.
bool ParseBuildOptions(const std::vector<std::string>& args, BuildOptions& options, std::string* error);

// threads when not 0, else the hardware thread count, else 1.
int ResolveThreads(int32_t threads);

// The start of the phase the progress line measures from (steady clock).
void SetProgressStart();

// "  [label]  12.5%  done/total  elapsed=..s eta=..s" at most every 2 s, always
// for the final call of a phase (done >= total > 0). Callers on several
// threads hold a common lock around the call.
void PrintProgress(const char* label, uint64_t done, uint64_t total);

}  // namespace lumetra::octree
