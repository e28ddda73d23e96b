#include "pg/terrain/terrain_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

namespace lumetra::terrain {

std::string TileKey(int32_t column, int32_t row) { return std::to_string(column) + "," + std::to_string(row); }

TerrainCheckAnalysis AnalyseTerrainIslands(const GroundDtmRaster& raster, double tileSide, double stepMin,
                                           double areaMax, const std::optional<PlanRect>& bounds) {
  const auto t0 = std::chrono::steady_clock::now();
  TerrainCheckAnalysis out;
  if (!raster.Usable() || !(raster.cellSize > 0) ||
      raster.heights.size() != static_cast<size_t>(raster.width) * raster.height) {
    out.error = "no terrain";
    return out;
  }
  if (!(tileSide > 0)) {
    out.error = "tile side not positive";
    return out;
  }
  const int w = raster.width, h = raster.height;
  const double cs = raster.cellSize;
  const size_t n = static_cast<size_t>(w) * h;
  auto has = [&](size_t k) { return HasHeight(raster.heights[k]); };
  auto inBounds = [&](int c, int r) {
    if (!bounds) return true;
    const double x = raster.CellCentreX(c), y = raster.CellCentreY(r);
    return x >= bounds->minX && x <= bounds->maxX && y >= bounds->minY && y <= bounds->maxY;
  };

  // Pieces: side neighbours with heights closer than stepMin, labelled by flood fill.
  std::vector<int64_t> piece(n, -1);
  std::vector<size_t> stack;
  int64_t pieces = 0;
  for (size_t start = 0; start < n; ++start) {
    if (!has(start) || piece[start] >= 0) continue;
    piece[start] = pieces;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t k = stack.back();
      stack.pop_back();
      const int c = static_cast<int>(k % w), r = static_cast<int>(k / w);
      const size_t nb[4] = {k - 1, k + 1, k - w, k + w};
      const bool ok[4] = {c > 0, c + 1 < w, r > 0, r + 1 < h};
      for (int i = 0; i < 4; ++i) {
        if (!ok[i] || piece[nb[i]] >= 0 || !has(nb[i])) continue;
        if (std::abs(raster.heights[nb[i]] - raster.heights[k]) < stepMin) {
          piece[nb[i]] = pieces;
          stack.push_back(nb[i]);
        }
      }
    }
    ++pieces;
  }
  out.pieces = static_cast<uint64_t>(pieces);

  struct PieceStats {
    size_t cells = 0;
    bool open = false;  // touches the edge or an empty cell
    bool up = false, down = false;
    double diffSum = 0;
    size_t pairs = 0;
    int minC = INT32_MAX, minR = INT32_MAX, maxC = -1, maxR = -1;
    double sumX = 0, sumY = 0;
  };
  std::vector<PieceStats> ps(static_cast<size_t>(pieces));
  std::set<std::pair<int32_t, int32_t>> tiles;
  for (size_t k = 0; k < n; ++k) {
    if (!has(k)) continue;
    const int c = static_cast<int>(k % w), r = static_cast<int>(k / w);
    if (inBounds(c, r)) {
      tiles.insert({static_cast<int32_t>(std::floor(raster.CellCentreX(c) / tileSide)),
                    static_cast<int32_t>(std::floor(raster.CellCentreY(r) / tileSide))});
    }
    PieceStats& s = ps[piece[k]];
    ++s.cells;
    s.minC = std::min(s.minC, c);
    s.maxC = std::max(s.maxC, c);
    s.minR = std::min(s.minR, r);
    s.maxR = std::max(s.maxR, r);
    s.sumX += raster.CellCentreX(c);
    s.sumY += raster.CellCentreY(r);
    if (c == 0 || r == 0 || c + 1 == w || r + 1 == h) s.open = true;
    const size_t nb[4] = {k - 1, k + 1, k - w, k + w};
    const bool ok[4] = {c > 0, c + 1 < w, r > 0, r + 1 < h};
    for (int i = 0; i < 4; ++i) {
      if (!ok[i]) continue;
      if (!has(nb[i])) {
        s.open = true;
        continue;
      }
      if (piece[nb[i]] == piece[k]) continue;
      const double d = static_cast<double>(raster.heights[k]) - raster.heights[nb[i]];
      (d > 0 ? s.up : s.down) = true;
      s.diffSum += d;
      ++s.pairs;
    }
  }
  const size_t maxCells = static_cast<size_t>(std::max(1.0, std::floor(areaMax / (cs * cs))));
  for (const PieceStats& s : ps) {
    if (s.cells == 0 || s.cells > maxCells || s.open || s.pairs == 0 || (s.up && s.down)) continue;
    TerrainIsland island;
    island.centreX = s.sumX / s.cells;
    island.centreY = s.sumY / s.cells;
    if (bounds && (island.centreX < bounds->minX || island.centreX > bounds->maxX ||
                   island.centreY < bounds->minY || island.centreY > bounds->maxY))
      continue;
    island.minX = raster.originX + s.minC * cs;
    island.maxX = raster.originX + (s.maxC + 1) * cs;
    island.minY = raster.originY + s.minR * cs;
    island.maxY = raster.originY + (s.maxR + 1) * cs;
    island.area = s.cells * cs * cs;
    island.step = s.diffSum / s.pairs;
    char name[64];
    std::snprintf(name, sizeof name, "%.1f_%.1f", island.centreX, island.centreY);
    island.name = name;
    out.islands.push_back(std::move(island));
  }
  std::stable_sort(out.islands.begin(), out.islands.end(),
                   [](const TerrainIsland& a, const TerrainIsland& b) { return std::abs(a.step) > std::abs(b.step); });
  for (const auto& [c, r] : tiles) out.tiles.push_back({c, r, 0});
  out.ok = true;
  out.elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

bool DtmFence::Contains(double x, double y) const {
  bool inside = false;
  if (ring.empty()) return false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i][0], yi = ring[i][1], xj = ring[j][0], yj = ring[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

size_t GroundDtmRaster::CountCellsInside(const DtmFence& fence) const {
  if (fence.ring.size() < 3 || !Usable() || !(cellSize > 0)) return 0;
  double x0 = fence.ring[0][0], x1 = x0, y0 = fence.ring[0][1], y1 = y0;
  for (const auto& p : fence.ring) {
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return 0;
  const auto index = [this](double v, double origin, int32_t count) {
    const double i = std::floor((v - origin) / cellSize);
    return static_cast<int32_t>(std::clamp(i, 0.0, static_cast<double>(count - 1)));
  };
  const int32_t c0 = index(x0, originX, width), c1 = index(x1, originX, width);
  const int32_t r0 = index(y0, originY, height), r1 = index(y1, originY, height);
  size_t inside = 0;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) inside += fence.Contains(CellCentreX(c), CellCentreY(r)) ? 1 : 0;
  return inside;
}

FenceFillCounts FillDtmFences(GroundDtmRaster& raster, const std::vector<DtmFence>& fences,
                              const std::optional<PlanRect>& bounds, const std::atomic<bool>* stop) {
  FenceFillCounts counts;
  if (!raster.Usable()) return counts;
  const int w = raster.width, h = raster.height;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> inside(n, 0);
  std::vector<size_t> cells;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const double x = raster.CellCentreX(c), y = raster.CellCentreY(r);
      if (bounds && (x < bounds->minX || x > bounds->maxX || y < bounds->minY || y > bounds->maxY)) continue;
      for (const auto& f : fences)
        if (f.Contains(x, y)) {
          inside[static_cast<size_t>(r) * w + c] = 1;
          cells.push_back(static_cast<size_t>(r) * w + c);
          break;
        }
    }
  counts.cellsInside = cells.size();
  if (cells.empty()) return counts;
  const std::vector<float> old = raster.heights;
  // known: outside the fences with a height, or already rebuilt.
  std::vector<uint8_t> known(n, 0);
  for (size_t k = 0; k < n; ++k) known[k] = !inside[k] && HasHeight(raster.heights[k]);
  auto neighbours8 = [&](size_t k, auto&& fn) {
    const int c = static_cast<int>(k % w), r = static_cast<int>(k / w);
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        if (!dr && !dc) continue;
        const int cc = c + dc, rr = r + dr;
        if (cc < 0 || rr < 0 || cc >= w || rr >= h) continue;
        fn(static_cast<size_t>(rr) * w + cc);
      }
  };
  std::vector<size_t> pending = cells, next;
  std::vector<uint8_t> rebuilt(n, 0);
  while (!pending.empty()) {
    std::vector<std::pair<size_t, float>> ring;
    next.clear();
    for (size_t k : pending) {
      double sum = 0;
      int cnt = 0;
      neighbours8(k, [&](size_t q) {
        if (known[q]) {
          sum += raster.heights[q];
          ++cnt;
        }
      });
      if (cnt)
        ring.push_back({k, static_cast<float>(sum / cnt)});
      else
        next.push_back(k);
    }
    if (ring.empty()) break;
    for (auto [k, v] : ring) {
      raster.heights[k] = v;
      known[k] = 1;
      rebuilt[k] = 1;
    }
    pending.swap(next);
  }
  counts.noBorder = pending.size();
  for (size_t sweep = 0; sweep < 4000; ++sweep) {
    if (stop && stop->load()) {
      counts.cancelled = true;
      break;
    }
    double largest = 0;
    for (size_t k : cells) {
      if (!rebuilt[k]) continue;
      const int c = static_cast<int>(k % w), r = static_cast<int>(k / w);
      double sum = 0;
      int cnt = 0;
      const size_t nb[4] = {k - 1, k + 1, k - w, k + w};
      const bool ok[4] = {c > 0, c + 1 < w, r > 0, r + 1 < h};
      for (int i = 0; i < 4; ++i)
        if (ok[i] && known[nb[i]]) {
          sum += raster.heights[nb[i]];
          ++cnt;
        }
      if (!cnt) continue;
      const double target = sum / cnt;
      const double change = 1.85 * (target - raster.heights[k]);
      raster.heights[k] = static_cast<float>(raster.heights[k] + change);
      largest = std::max(largest, std::abs(change));
    }
    if (largest < 0.0001) break;
  }
  const bool prov = raster.HasProvenance();
  for (size_t k : cells) {
    if (!rebuilt[k]) continue;
    ++counts.rebuilt;
    const bool differs = !HasHeight(old[k]) || std::abs(raster.heights[k] - old[k]) > 0.001 ||
                         (prov && raster.provenance[k] != static_cast<uint8_t>(DtmProvenance::Filled));
    if (differs) ++counts.changed;
    if (prov) raster.provenance[k] = static_cast<uint8_t>(DtmProvenance::Filled);
  }
  return counts;
}

}  // namespace lumetra::terrain
