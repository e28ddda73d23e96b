#pragma once
// The command line of tilewave, its usage text and the --info output.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/tiff/tile_compression.h"

namespace lumetra::tilewave {

struct CodestreamHeader;

struct Region {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct ConvertOptions {
  std::string input;
  std::optional<std::string> output;
  bool info = false;
  bool progress = false;
  TileCompression compression;
  uint64_t tile_size = 512;
  uint32_t scale = 1;
  std::optional<Region> region;
  std::optional<uint64_t> threads;
};

// Either options, or the text to print on standard error with exit code 2 (the
// usage text, or one "error: ..." line); for -h and --help the usage text goes
// to standard output with exit code 0.
struct ParseOutcome {
  std::optional<ConvertOptions> options;
  std::string message;
  bool help = false;
};
ParseOutcome ParseArguments(const std::vector<std::string>& args);

const std::string& UsageText();
// The lines of --info, each ending with a line feed.
std::string HeaderInfoText(const CodestreamHeader& header);
// Plain decimal, the fewest digits that read back to the same value, never an exponent.
std::string FormatDouble(double value);

// The whole program: parse, open, read the header, print or convert. Returns the exit code.
int RunTilewave(const std::vector<std::string>& args, std::string* info_out);

}  // namespace lumetra::tilewave
