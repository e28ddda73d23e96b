/*
 * Stores building edges as fixed 56-byte records behind a 16-byte header, so three edges make 184
 * bytes. Writing converts lattice units to world units, and reading returns the stored values
 * without converting back. A failed read gives an empty list, the same result as a file with no
 * edges.
 */
#include "tools/densor/surface/edge_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>

#include "base/byte_reader.h"

namespace lumetra::dense {

namespace {

constexpr char kMagic[8] = {'L', 'M', 'E', 'D', 'G', 'E', '1', '\0'};
constexpr uint64_t kMostRuns = (uint64_t{1} << 26) - 1;

}  // namespace

bool WriteEdgeFile(const std::filesystem::path& path, const std::vector<EdgeRun>& runs, double originX,
                   double originY, double cellSize) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  uint8_t header[16];
  std::memcpy(header, kMagic, 8);
  base::StoreLE<uint64_t>(header + 8, runs.size());
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  for (size_t i = 0; ok && i < runs.size(); ++i) {
    const EdgeRun& r = runs[i];
    // Rows count southwards but world y grows northwards, so y is subtracted and the normal's y
    // changes sign. With originY 200 and 0.5 m cells, row 10 lies at 195. The normal is a
    // direction and is not scaled.
    const double world[7] = {originX + cellSize * r.x0, originY - cellSize * r.y0, originX + cellSize * r.x1,
                             originY - cellSize * r.y1, r.nx, -r.ny, cellSize * r.halfWidth};
    uint8_t record[56];
    for (int k = 0; k < 7; ++k) base::StoreLE<double>(record + 8 * k, world[k]);
    ok = std::fwrite(record, 1, sizeof record, f) == sizeof record;
  }
  // Closing flushes buffered bytes and can itself fail; it stands first so that it runs even after
  // a failed write.
  ok = std::fclose(f) == 0 && ok;
  // A file cut short would hand the orthophoto a part of the edges.
  std::error_code ec;
  if (!ok && std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
  return ok;
}

std::vector<EdgeRun> ReadEdgeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  uint8_t header[16];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, kMagic, 7) != 0) return {};
  const uint64_t n = base::LoadLE<uint64_t>(header + 8);
  if (n > kMostRuns) return {};
  std::vector<EdgeRun> runs;
  // The count is not yet backed by data, so at most 4096 entries are reserved up front.
  runs.reserve(static_cast<size_t>(std::min<uint64_t>(n, 4096)));
  uint8_t record[56];
  for (uint64_t i = 0; i < n; ++i) {
    if (!in.read(reinterpret_cast<char*>(record), sizeof record)) return {};
    EdgeRun e;
    double* fields[7] = {&e.x0, &e.y0, &e.x1, &e.y1, &e.nx, &e.ny, &e.halfWidth};
    for (int k = 0; k < 7; ++k) *fields[k] = base::LoadLE<double>(record + 8 * k);
    runs.push_back(e);
  }
  return runs;
}

}  // namespace lumetra::dense
