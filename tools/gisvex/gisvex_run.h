// The gisvex program: GIS vector layers into an engine drawing with the
// features' codes and attributes in the extended-data side file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace lumetra::gisvex {

enum GisvexExit {
  kGisDone = 0,
  kGisUsage = 1,
  kGisUnreadable = 2,
  kGisNoDrawing = 3,
  kGisSideFileFailed = 4,
  kGisSaveFailed = 5,
  kGisNothingToDraw = 10,
  kGisBadCrs = 11,
};

struct GisConvertOptions {
  std::string input;   // as given, for the messages
  std::string source;  // what GDAL opens (ShapeIndexCopy); empty: the input
  const std::string& Source() const { return source.empty() ? input : source; }
  std::filesystem::path output;
  int32_t targetEpsg = 0;
  std::string targetWkt;
  std::set<std::string> layers;
  std::string layerField;
  std::string zField;
  std::filesystem::path surface;
  double densify = 0;
  double zConst = 0;
  bool zConstGiven = false;
};

// Runs gisvex with the arguments after the program name; returns the exit code.
int RunGisvex(const std::vector<std::string>& args);
// The usage text, printed for --help and after a command-line error.
const char* GisvexUsageText();

// The "--list" form: one JSON line describing the layers on standard output.
int ListLayers(const std::string& input);

}  // namespace lumetra::gisvex
