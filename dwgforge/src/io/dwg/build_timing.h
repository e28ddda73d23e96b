// The "[perf] dwg-build" lines of a DWG read: one per phase of building the document
// from the object records, written to standard error in phase order when the
// environment variable PERF is present (any value, the empty one included).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dwgforge::io::dwg {

struct BuildTimes {
  bool enabled = false;  // PERF present, read once when the build starts
  std::chrono::steady_clock::time_point start;
  // Taken when the entities are placed in their blocks: the tail line covers everything
  // after that, so it is never less than a later phase's line.
  std::chrono::steady_clock::time_point after_ownership;
  double catalog_ms = 0, pass1_ms = 0, pass2_ms = 0, decode_ms = 0, commit_ms = 0, post_ms = 0;
  double ownership_ms = 0, annotative_ms = 0, eed_ms = 0, acis_order_ms = 0, repair_ms = 0, tail_ms = 0;
  std::uint64_t records = 0;      // records whose type reads
  std::uint64_t tables = 0;       // table records committed
  std::uint64_t blocks = 0;       // block records
  std::uint64_t owner_links = 0;  // entities placed in a block
  std::uint64_t pass2_records = 0;
  std::uint64_t threads = 0;
  std::uint64_t entities = 0;
  bool catalog_written = false;  // the catalog line went out when its phase ended

  static BuildTimes begin();
};

// Milliseconds since `since`.
double ms_since(std::chrono::steady_clock::time_point since);

// The ten lines, each ending with a line feed; durations with one decimal.
std::vector<std::string> build_perf_lines(const BuildTimes& t, double total_ms);
// The catalog line, written to standard error when enabled as the catalog phase ends,
// between its two progress steps; once written, the other lines follow without it.
void print_catalog_perf_line(BuildTimes& t);
// Writes them to standard error when enabled.
void print_build_perf_lines(const BuildTimes& t);

}  // namespace dwgforge::io::dwg
