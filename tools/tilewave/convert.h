#pragma once
// The conversion of a whole ECW image, or a region at a reduced scale, into a tiled
// BigTIFF on several threads, with progress text and exit codes.
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra::tilewave {

struct ConvertOptions;
struct CodestreamHeader;

// Runs the conversion and prints any error line; returns the exit code (0, 1 or 2).
int ConvertToTiff(const ConvertOptions& options, const CodestreamHeader& header);

// Worker threads and jobs for a run: T = the requested count or the processor count,
// at most the strip count; jobs = min(4 T, strips), at least 1, claimed in increasing
// order, so that the faster workers take over the rest of a slow one while each
// job still decodes a large window.
struct WorkSplit {
  uint64_t total = 1;    // threads the run may compute on: the requested count
  uint64_t threads = 1;  // decode workers; the rest of `total` encode tiles
  uint64_t jobs = 1;
};
WorkSplit SplitWork(std::optional<uint64_t> requested_threads, uint64_t strips);

// The EPSG code of the file's coordinate system (see DeriveCrs).
std::optional<uint16_t> DeriveEpsgCode(const CodestreamHeader& header);

}  // namespace lumetra::tilewave
