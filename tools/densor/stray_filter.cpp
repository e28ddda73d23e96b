#include "tools/densor/stray_filter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/disjoint_sets.h"
#include "tools/densor/las_writer.h"

namespace lumetra::dense {

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kChunkBytes = kChunk * 64;
constexpr int64_t kMaxVoxels = int64_t(1) << 28;

struct VoxelGrid {
  double t = 0;
  int64_t n[3] = {1, 1, 1};
  double min[3] = {0, 0, 0};

  int64_t Index(const double xyz[3]) const {
    int64_t i[3];
    for (int a = 0; a < 3; ++a) {
      // A coordinate that is no number (a damaged scale or offset) falls in
      // the first voxel rather than outside the grid.
      const double v = std::floor((xyz[a] - min[a]) / t);
      i[a] = !(v >= 0) ? 0 : v >= n[a] ? n[a] - 1 : static_cast<int64_t>(v);
    }
    return (i[2] * n[1] + i[1]) * n[0] + i[0];
  }
  int64_t Total() const { return n[0] * n[1] * n[2]; }
};

}  // namespace

bool FilterStrayPoints(const std::filesystem::path& las, double voxelSize, double factor, DsmGrid& grid,
                       StrayFilterResult* result, const std::function<void(int)>& progress, std::string* error) {
  // The system's reason of the call that failed follows the path (errno is
  // cleared first, so a reason is one of this edit's).
  errno = 0;
  auto fail = [&](const char* prefix) {
    const int code = errno;
    if (error) *error = prefix + las.string() + (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
    return false;
  };
  LasHeaderInfo header;
  std::FILE* file = OpenLasForEditing(las, header, error);
  if (!file) return false;
  VoxelGrid voxels;
  voxels.t = std::max(0.001, voxelSize);
  for (int a = 0; a < 3; ++a) voxels.min[a] = header.min[a];
  // An axis whose header bounds give no finite extent (an infinite or NaN
  // bound, or a span beyond the range of a double) is one voxel deep, rather
  // than the voxel growing until it is infinite and holds the whole cloud.
  auto size = [&] {
    for (int a = 0; a < 3; ++a) {
      const double cells = std::floor((header.max[a] - header.min[a]) / voxels.t) + 1;
      voxels.n[a] = !std::isfinite(cells) || cells < 1 ? 1 : cells < 1e12 ? static_cast<int64_t>(cells) : int64_t(1e12);
    }
  };
  size();
  // Guard the product against overflow before comparing it with the limit.
  while (static_cast<double>(voxels.n[0]) * voxels.n[1] * voxels.n[2] > static_cast<double>(kMaxVoxels)) {
    voxels.t *= 1.25;
    size();
  }
  const uint32_t total = header.count;
  const bool filtering = factor > 0 && total != 0;
  const size_t rl = header.recordLength;
  // A chunk holds at most the cloud's records, and at most 64 MiB whatever
  // record length the header gives (a million records up to 64 bytes each).
  const size_t chunk = std::min(static_cast<size_t>(std::clamp<uint64_t>(total, 1, kChunk)),
                                std::max<size_t>(1, kChunkBytes / std::max<size_t>(rl, 1)));
  std::vector<uint8_t> readBuffer(chunk * rl);

  // Reads the records [first, first + count) into the read buffer.
  auto readChunk = [&](uint64_t first, size_t count) {
    return ReadLasRecords(file, header, first, count, readBuffer.data());
  };

  std::vector<uint16_t> counts;
  std::vector<int64_t> dense;      // sorted voxel indices
  std::vector<uint8_t> keepDense;  // per dense voxel
  double median = 0, threshold = 0;
  if (filtering) {
    if (progress) progress(0);
    counts.assign(static_cast<size_t>(voxels.Total()), 0);
    for (uint64_t done = 0; done < total;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - done));
      if (!readChunk(done, n)) {
        std::fclose(file);
        return fail("LAS read failed: ");
      }
      for (size_t i = 0; i < n; ++i) {
        double xyz[3];
        LasRecordPoint(header, &readBuffer[i * rl], xyz);
        uint16_t& c = counts[voxels.Index(xyz)];
        if (c < 65535) ++c;
      }
      done += n;
    }
    // Neighbourhood of every occupied voxel.
    const int64_t nx = voxels.n[0], ny = voxels.n[1], nz = voxels.n[2];
    std::vector<std::pair<int64_t, int64_t>> pairs;  // (neighbourhood, own)
    std::vector<int64_t> occupied;
    std::vector<int64_t> sums;
    for (int64_t v = 0; v < voxels.Total(); ++v) {
      if (!counts[v]) continue;
      const int64_t x = v % nx, y = (v / nx) % ny, z = v / (nx * ny);
      int64_t sum = 0;
      for (int64_t zz = std::max<int64_t>(0, z - 1); zz <= std::min(nz - 1, z + 1); ++zz)
        for (int64_t yy = std::max<int64_t>(0, y - 1); yy <= std::min(ny - 1, y + 1); ++yy)
          for (int64_t xx = std::max<int64_t>(0, x - 1); xx <= std::min(nx - 1, x + 1); ++xx)
            sum += counts[(zz * ny + yy) * nx + xx];
      pairs.emplace_back(sum, counts[v]);
      occupied.push_back(v);
      sums.push_back(sum);
    }
    std::vector<std::pair<int64_t, int64_t>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    int64_t all = 0;
    for (const auto& p : sorted) all += p.second;
    int64_t accumulated = 0;
    for (const auto& p : sorted) {
      accumulated += p.second;
      if (2 * accumulated >= all) {
        median = static_cast<double>(p.first);
        break;
      }
    }
    threshold = factor * median;
    for (size_t i = 0; i < occupied.size(); ++i) {
      if (sums[i] >= threshold) dense.push_back(occupied[i]);
    }
    std::vector<size_t> components = base::SingletonSets<size_t>(dense.size());
    auto find = [&](int64_t v) -> int64_t {
      const auto it = std::lower_bound(dense.begin(), dense.end(), v);
      return it != dense.end() && *it == v ? it - dense.begin() : -1;
    };
    // The 13 neighbours ahead in scan order cover every neighbouring pair once.
    static const int kAhead[13][3] = {{1, 0, 0},  {-1, 1, 0}, {0, 1, 0},  {1, 1, 0},  {-1, -1, 1},
                                      {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1},  {1, 0, 1},
                                      {-1, 1, 1}, {0, 1, 1},  {1, 1, 1}};
    for (size_t i = 0; i < dense.size(); ++i) {
      const int64_t v = dense[i];
      const int64_t x = v % nx, y = (v / nx) % ny, z = v / (nx * ny);
      for (const auto& d : kAhead) {
        const int64_t xx = x + d[0], yy = y + d[1], zz = z + d[2];
        if (xx < 0 || xx >= nx || yy < 0 || yy >= ny || zz >= nz) continue;
        const int64_t j = find((zz * ny + yy) * nx + xx);
        if (j >= 0) base::JoinUnderSmallerRoot(components, i, static_cast<size_t>(j));
      }
    }
    std::vector<int64_t> componentTotal(dense.size(), 0);
    for (size_t i = 0; i < dense.size(); ++i) componentTotal[base::FindRoot(components, i)] += counts[dense[i]];
    keepDense.resize(dense.size());
    for (size_t i = 0; i < dense.size(); ++i) {
      keepDense[i] = componentTotal[base::FindRoot(components, i)] >= 0.25 * median;
    }
    counts.clear();
    counts.shrink_to_fit();
  }

  // Rewriting pass.
  if (progress) progress(1);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  std::vector<uint8_t> writeBuffer(filtering ? chunk * rl : 0);
  std::vector<DensePoint> batch;
  batch.reserve(chunk);
  int64_t kept = 0, sparse = 0, clusters = 0;
  bool ok = true;
  for (uint64_t done = 0; done < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - done));
    if (!readChunk(done, n)) {
      std::fclose(file);
      return fail("LAS read failed: ");
    }
    batch.clear();
    size_t keptHere = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* r = &readBuffer[i * rl];
      double xyz[3];
      LasRecordPoint(header, r, xyz);
      if (filtering) {
        const auto it = std::lower_bound(dense.begin(), dense.end(), voxels.Index(xyz));
        if (it == dense.end() || *it != voxels.Index(xyz)) {
          ++sparse;
          continue;
        }
        if (!keepDense[it - dense.begin()]) {
          ++clusters;
          continue;
        }
        std::copy_n(r, rl, &writeBuffer[keptHere * rl]);
      }
      ++keptHere;
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], xyz[a]);
        hi[a] = std::max(hi[a], xyz[a]);
      }
      DensePoint p;
      p.x = xyz[0];
      p.y = xyz[1];
      p.z = xyz[2];
      p.red = r[21];
      p.green = r[23];
      p.blue = r[25];
      p.rays = r[17];
      p.coarseClass = (r[12] | r[13] << 8) == 1;
      batch.push_back(p);
    }
    grid.AddPoints(batch);
    if (filtering && keptHere > 0) {
      ok = WriteLasRecords(file, header, static_cast<uint64_t>(kept), keptHere, writeBuffer.data());
      if (!ok) break;
    }
    kept += static_cast<int64_t>(keptHere);
    done += n;
  }
  if (ok && filtering) {
    ok = FinishLasEditing(file, header, static_cast<uint64_t>(kept), lo, hi);
  } else if (ok) {
    ok = std::fflush(file) == 0;
  }
  ok = std::fclose(file) == 0 && ok;
  if (result) *result = {kept, sparse, clusters, voxels.t, median, threshold};
  if (!ok) return fail("LAS write failed: ");
  return true;
}

}  // namespace lumetra::dense
