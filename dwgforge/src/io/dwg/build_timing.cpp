/*
 * Collects the stage times and counts of a DWG build and prints them to stderr when the PERF
 * environment variable is set. begin() starts the clock, the build fills in the fields, and the
 * print functions format them. The catalog line may be printed early, and catalog_written keeps it
 * from appearing twice.
 */
#include "io/dwg/build_timing.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace dwgforge::io::dwg {
namespace {

using lumetra::base::FormatString;

// The %llu format needs exactly this type, which std::uint64_t is not on every platform.
unsigned long long n(std::uint64_t v) { return static_cast<unsigned long long>(v); }

std::string catalog_perf_line(const BuildTimes& t) {
  return FormatString("[perf] dwg-build catalog=%.1fms records=%llu\n", t.catalog_ms, n(t.records));
}

}  // namespace

BuildTimes BuildTimes::begin() {
  BuildTimes t;
  // Only the variable's presence counts, so even PERF=0 turns the output on.
  t.enabled = std::getenv("PERF") != nullptr;
  t.start = t.after_ownership = std::chrono::steady_clock::now();
  return t;
}

double ms_since(std::chrono::steady_clock::time_point since) {
  // The steady clock keeps intervals right when the system time is changed.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::vector<std::string> build_perf_lines(const BuildTimes& t, double total_ms) {
  return {
      catalog_perf_line(t),
      FormatString("[perf] dwg-build pass1=%.1fms tables=%llu blocks=%llu owner-links=%llu\n", t.pass1_ms,
                   n(t.tables), n(t.blocks), n(t.owner_links)),
      FormatString("[perf] dwg-build pass2=%.1fms decode=%.1fms commit=%.1fms records=%llu threads=%llu\n",
                   t.pass2_ms, t.decode_ms, t.commit_ms, n(t.pass2_records), n(t.threads)),
      FormatString("[perf] dwg-build post=%.1fms\n", t.post_ms),
      FormatString("[perf] dwg-build ownership=%.1fms entities=%llu blocks=%llu\n", t.ownership_ms,
                   n(t.entities), n(t.blocks)),
      FormatString("[perf] dwg-build annotative=%.1fms\n", t.annotative_ms),
      FormatString("[perf] dwg-build eed=%.1fms\n", t.eed_ms),
      FormatString("[perf] dwg-build acis-order=%.1fms\n", t.acis_order_ms),
      FormatString("[perf] dwg-build repair=%.1fms\n", t.repair_ms),
      FormatString("[perf] dwg-build tail=%.1fms total=%.1fms\n", t.tail_ms, total_ms),
  };
}

void print_catalog_perf_line(BuildTimes& t) {
  if (!t.enabled || t.catalog_written) return;
  std::fputs(catalog_perf_line(t).c_str(), stderr);
  t.catalog_written = true;
}

void print_build_perf_lines(const BuildTimes& t) {
  if (!t.enabled) return;
  const std::vector<std::string> lines = build_perf_lines(t, ms_since(t.start));
  for (std::size_t i = t.catalog_written ? 1 : 0; i < lines.size(); ++i) std::fputs(lines[i].c_str(), stderr);
}

}  // namespace dwgforge::io::dwg
