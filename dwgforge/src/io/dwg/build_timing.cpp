#include "io/dwg/build_timing.h"

#include <cstdio>
#include <cstdlib>

namespace dwgforge::io::dwg {
namespace {

std::string one_decimal(double ms) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

}  // namespace

BuildTimes BuildTimes::begin() {
  BuildTimes t;
  t.enabled = std::getenv("PERF") != nullptr;
  t.start = t.after_ownership = std::chrono::steady_clock::now();
  return t;
}

double ms_since(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::vector<std::string> build_perf_lines(const BuildTimes& t, double total_ms) {
  const std::string p = "[perf] dwg-build ";
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  return {
      p + "catalog=" + one_decimal(t.catalog_ms) + "ms records=" + n(t.records) + "\n",
      p + "pass1=" + one_decimal(t.pass1_ms) + "ms tables=" + n(t.tables) + " blocks=" + n(t.blocks) +
          " owner-links=" + n(t.owner_links) + "\n",
      p + "pass2=" + one_decimal(t.pass2_ms) + "ms decode=" + one_decimal(t.decode_ms) + "ms commit=" +
          one_decimal(t.commit_ms) + "ms records=" + n(t.pass2_records) + " threads=" + n(t.threads) + "\n",
      p + "post=" + one_decimal(t.post_ms) + "ms\n",
      p + "ownership=" + one_decimal(t.ownership_ms) + "ms entities=" + n(t.entities) + " blocks=" + n(t.blocks) +
          "\n",
      p + "annotative=" + one_decimal(t.annotative_ms) + "ms\n",
      p + "eed=" + one_decimal(t.eed_ms) + "ms\n",
      p + "acis-order=" + one_decimal(t.acis_order_ms) + "ms\n",
      p + "repair=" + one_decimal(t.repair_ms) + "ms\n",
      p + "tail=" + one_decimal(t.tail_ms) + "ms total=" + one_decimal(total_ms) + "ms\n",
  };
}

void print_build_perf_lines(const BuildTimes& t) {
  if (!t.enabled) return;
  for (const std::string& line : build_perf_lines(t, ms_since(t.start))) std::fputs(line.c_str(), stderr);
}

}  // namespace dwgforge::io::dwg
