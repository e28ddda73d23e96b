/*
 * Finds small raised or sunken patches in a ground height raster, and rebuilds the ground inside
 * polygon fences from the heights around them. The check splits the raster into pieces at height
 * steps, measures each piece against its neighbours and keeps the small closed ones that stand
 * wholly above or wholly below what surrounds them. The fence code marks cells by their centres,
 * fills them inwards from the rim, then relaxes them to a smooth surface. Filling works on a copy,
 * and the caller's raster is written in a last pass only. Row 0 lies at the origin's y, and y
 * grows with the row.
 */
#include "pg/terrain/terrain_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace lumetra::terrain {

// The comma keeps pairs apart that would otherwise join to the same text: (1, 23) gives "1,23" and
// (12, 3) gives "12,3".
std::string TileKey(int32_t column, int32_t row) { return std::to_string(column) + "," + std::to_string(row); }

// Pieces are built over the whole raster even when bounds are given, so the limit of the bounds
// never cuts a piece or makes it count as open. The bounds only choose which tiles and islands are
// reported.
CheckAnalysis AnalyseTerrainCheck(const GroundDtmRaster& raster, const CheckParams& params,
                                  const std::optional<PlanRect>& bounds) {
  const double tileSide = params.tileM, stepMin = params.stepM, areaMax = params.maxAreaM2;
  const auto t0 = std::chrono::steady_clock::now();
  CheckAnalysis out;
  // The heights must match width times height exactly, since all the loops below index them by
  // cell number. The negated comparison also turns away a NaN cell size.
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
  // Tiles are numbered by 32-bit columns and rows: a terrain (or a tile side)
  // that would number them beyond that cannot be checked.
  const double tileRange = 2147483647.0;
  auto tileIndexFits = [&](double v) { return std::isfinite(v) && std::fabs(std::floor(v / tileSide)) < tileRange; };
  // Testing the two extremes of each axis is enough: the floor of v / tileSide never decreases as
  // v grows, so each cell centre between them fits too. The casts to int32_t below rely on this.
  if (!tileIndexFits(raster.originX) || !tileIndexFits(raster.originY) ||
      !tileIndexFits(raster.originX + w * cs) || !tileIndexFits(raster.originY + h * cs)) {
    out.error = "the terrain lies beyond the range of tiles of this side";
    return out;
  }
  auto has = [&](size_t k) { return HasHeight(raster.heights[k]); };
  auto inBounds = [&](int c, int r) {
    if (!bounds) return true;
    const double x = raster.CellCentreX(c), y = raster.CellCentreY(r);
    return x >= bounds->minX && x <= bounds->maxX && y >= bounds->minY && y <= bounds->maxY;
  };

  // Pieces: side neighbours with heights closer than stepMin, labelled by flood fill.
  // The step is compared in the heights' own precision.
  const float step32 = static_cast<float>(stepMin);
  // -1 means not labelled yet; cells without a height keep it to the end, so the label may be used
  // as an index only after has().
  std::vector<int64_t> piece(n, -1);
  std::vector<size_t> stack;
  int64_t pieces = 0;
  for (size_t start = 0; start < n; ++start) {
    if (!has(start) || piece[start] >= 0) continue;
    // A cell is labelled when it is pushed, not when it is popped, so it enters the stack once at
    // most.
    piece[start] = pieces;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t k = stack.back();
      stack.pop_back();
      const int c = static_cast<int>(k % w), r = static_cast<int>(k / w);
      // At the raster's border some of these numbers wrap round or belong to another row, so ok[i]
      // has to be tested before nb[i] is used as an index.
      const size_t nb[4] = {k - 1, k + 1, k - w, k + w};
      const bool ok[4] = {c > 0, c + 1 < w, r > 0, r + 1 < h};
      for (int i = 0; i < 4; ++i) {
        if (!ok[i] || piece[nb[i]] >= 0 || !has(nb[i])) continue;
        // Only neighbours are compared, so a gentle slope stays one piece: with a step of 0.5,
        // heights 10.0, 10.4 and 10.8 join although the ends differ by 0.8. A difference equal to
        // the step separates.
        if (std::abs(raster.heights[nb[i]] - raster.heights[k]) < step32) {
          piece[nb[i]] = pieces;
          stack.push_back(nb[i]);
        }
      }
    }
    ++pieces;
  }
  out.pieces = static_cast<uint64_t>(pieces);

  // Totals of one piece, gathered in a single pass over the cells. up and down record whether the
  // piece stands above or below a neighbouring piece; diffSum and pairs count each shared cell
  // side once, so a long border weighs more than a short one.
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
      // floor, not truncation, keeps tiles the same width across zero: with a side of 50, x = -5
      // falls in tile -1 and x = 5 in tile 0.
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
    // At the raster's edge or beside an empty cell the surroundings are not fully known, so such a
    // piece is never reported as an island.
    if (c == 0 || r == 0 || c + 1 == w || r + 1 == h) s.open = true;
    const size_t nb[4] = {k - 1, k + 1, k - w, k + w};
    const bool ok[4] = {c > 0, c + 1 < w, r > 0, r + 1 < h};
    for (int i = 0; i < 4; ++i) {
      if (!ok[i]) continue;
      if (!has(nb[i])) {
        s.open = true;
        continue;
      }
      // Side neighbours in different pieces differ by at least the step, otherwise the flood fill
      // would have joined them.
      if (piece[nb[i]] == piece[k]) continue;
      const double d = static_cast<double>(raster.heights[k]) - raster.heights[nb[i]];
      (d > 0 ? s.up : s.down) = true;
      s.diffSum += d;
      ++s.pairs;
    }
  }
  // The largest island in cells, at least one and never more than the raster holds.
  const double cellsInArea = std::floor(areaMax / (cs * cs));
  // With 10 m2 and cells of 0.5 m the limit is 10 / 0.25 = 40 cells. The negated test gives 1 for
  // a NaN quotient, and comparing with n as a double comes before the cast, which a huge value
  // would overflow.
  const size_t maxCells = !(cellsInArea >= 1) ? 1 : cellsInArea >= static_cast<double>(n) ? n : static_cast<size_t>(cellsInArea);
  for (const PieceStats& s : ps) {
    // A terrace above one neighbour and below another has both up and down set and is left out: it
    // is part of a slope, not a patch standing alone.
    if (s.cells == 0 || s.cells > maxCells || s.open || s.pairs == 0 || (s.up && s.down)) continue;
    TerrainIsland island;
    island.centreX = s.sumX / s.cells;
    island.centreY = s.sumY / s.cells;
    // The island's mean cell centre decides, so an island that straddles the bounds is either kept
    // whole or dropped.
    if (bounds && (island.centreX < bounds->minX || island.centreX > bounds->maxX ||
                   island.centreY < bounds->minY || island.centreY > bounds->maxY))
      continue;
    island.minX = raster.originX + s.minC * cs;
    // The +1 takes the box to the far side of the last cell: columns 4 to 6 with 0.5 m cells span
    // 2.0 to 3.5 m from the origin.
    island.maxX = raster.originX + (s.maxC + 1) * cs;
    island.minY = raster.originY + s.minR * cs;
    island.maxY = raster.originY + (s.maxR + 1) * cs;
    island.areaM2 = s.cells * cs * cs;
    // Signed mean step along the border, positive for a mound and negative for a pit. One cell at
    // 12 among 10, 10, 10 and 11 gives (2 + 2 + 2 + 1) / 4 = 1.75.
    island.heightM = s.diffSum / s.pairs;
    char name[64];
    std::snprintf(name, sizeof name, "%.1f_%.1f", island.centreX, island.centreY);
    island.name = name;
    out.islands.push_back(std::move(island));
  }
  // The greatest step comes first, whether up or down; equal ones keep the order in which the
  // raster scan met their pieces.
  std::stable_sort(out.islands.begin(), out.islands.end(),
                   [](const TerrainIsland& a, const TerrainIsland& b) { return std::abs(a.heightM) > std::abs(b.heightM); });
  for (const auto& [c, r] : tiles) out.tiles.push_back({c, r, 0});
  out.ok = true;
  out.elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

// Even-odd rule: the point is inside when a ray towards greater x crosses an odd number of edges.
// The ring closes itself, as j starts at the last vertex.
bool DtmFence::Contains(double x, double y) const {
  bool inside = false;
  if (ring.empty()) return false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i][0], yi = ring[i][1], xj = ring[j][0], yj = ring[j][1];
    // Counting an end as above only when strictly greater than y makes a vertex shared by two
    // edges count properly, and skips horizontal edges, so yj - yi is never zero in the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Tests only the cells in the fence's bounding box, by their centres, with or without a height.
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
    // Clamping happens on the double, before the cast. A fence wholly off the raster still scans a
    // border row or column, where Contains turns the cells down.
    return static_cast<int32_t>(std::clamp(i, 0.0, static_cast<double>(count - 1)));
  };
  const int32_t c0 = index(x0, originX, width), c1 = index(x1, originX, width);
  const int32_t r0 = index(y0, originY, height), r1 = index(y1, originY, height);
  size_t inside = 0;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) inside += fence.Contains(CellCentreX(c), CellCentreY(r)) ? 1 : 0;
  return inside;
}

// Cells inside several fences are counted and filled once, because the fences share one mask.
// Heights inside a fence never act as a source, only as a start value when warmStart is set.
FenceFillResult FillInsideFences(GroundDtmRaster& raster, const std::vector<DtmFence>& fences, FenceFillUndo* undo,
                                 bool warmStart, const std::atomic<bool>* cancel) {
  FenceFillResult result;
  if (!raster.Usable() || fences.empty() || !(raster.cellSize > 0)) return result;
  const int32_t w = raster.width, h = raster.height;
  const size_t n = static_cast<size_t>(w) * h;
  if (raster.heights.size() < n) return result;
  std::vector<uint8_t> inside(n, 0);
  for (const DtmFence& fence : fences) {
    if (fence.ring.empty()) continue;
    double x0 = fence.ring[0][0], x1 = x0, y0 = fence.ring[0][1], y1 = y0;
    for (const auto& p : fence.ring) {
      x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) continue;
    const auto index = [&raster](double v, double origin, int32_t count) {
      const double i = std::floor((v - origin) / raster.cellSize);
      return static_cast<int32_t>(std::clamp(i, 0.0, static_cast<double>(count - 1)));
    };
    const int32_t c0 = index(x0, raster.originX, w), c1 = index(x1, raster.originX, w);
    const int32_t r0 = index(y0, raster.originY, h), r1 = index(y1, raster.originY, h);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        if (fence.Contains(raster.CellCentreX(c), raster.CellCentreY(r))) inside[static_cast<size_t>(r) * w + c] = 1;
  }
  std::vector<float> work = raster.heights;
  work.resize(n);
  std::vector<uint8_t> known(n, 0);
  std::vector<size_t> cells;
  for (size_t k = 0; k < n; ++k) {
    if (inside[k]) {
      cells.push_back(k);
      // The old height is dropped from the copy so that it cannot leak into the means; the cell
      // becomes known only once a pass has filled it.
      work[k] = std::numeric_limits<float>::quiet_NaN();
    } else {
      known[k] = HasHeight(work[k]);
    }
  }
  result.insideCells = cells.size();
  if (cells.empty()) return result;

  // Onion peeling: each pass gives the cells next to known ones the mean of
  // those, all of a pass applied together.
  std::vector<uint8_t> unfilled(n, 0);
  for (size_t k : cells) unfilled[k] = 1;
  std::vector<std::pair<size_t, float>> pass;
  for (;;) {
    pass.clear();
    for (size_t k : cells) {
      if (!unfilled[k]) continue;
      const int32_t c = static_cast<int32_t>(k % w), r = static_cast<int32_t>(k / w);
      double sum = 0;
      int count = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int32_t cc = c + dc, rr = r + dr;
          if ((dr == 0 && dc == 0) || cc < 0 || rr < 0 || cc >= w || rr >= h) continue;
          const size_t q = static_cast<size_t>(rr) * w + cc;
          if (!known[q]) continue;
          sum += work[q];
          ++count;
        }
      // Results wait in pass until the scan ends, so the fill does not depend on the order of the
      // cells. Diagonal neighbours count here, but not in the relaxation below.
      if (count > 0) pass.emplace_back(k, static_cast<float>(sum / count));
    }
    if (pass.empty()) break;
    for (const auto& [k, v] : pass) {
      work[k] = v;
      known[k] = 1;
      unfilled[k] = 0;
    }
  }
  std::vector<size_t> relax;
  for (size_t k : cells) {
    if (unfilled[k]) {
      // No known height could reach this cell through its neighbours; it is left out of the
      // relaxation and keeps its old value in the raster.
      ++result.noBorderCells;
      continue;
    }
    relax.push_back(k);
    // Only the starting point changes: the heights around the fences stay fixed, and they are what
    // the sweeps settle towards.
    if (warmStart && HasHeight(raster.heights[k])) work[k] = raster.heights[k];
  }
  result.rebuiltCells = relax.size();

  // Successive over-relaxation over the rebuilt cells, updates seen at once.
  for (int sweep = 0; sweep < 4000; ++sweep) {
    // Nothing has been written to the raster or to undo yet, so a cancelled call leaves both as
    // they were.
    if (cancel && cancel->load()) return {result.insideCells, 0, result.noBorderCells, 0, true};
    double largest = 0;
    for (size_t k : relax) {
      const int32_t c = static_cast<int32_t>(k % w), r = static_cast<int32_t>(k / w);
      const size_t around[4] = {k + 1, k - 1, k + w, k - w};
      const bool there[4] = {c + 1 < w, c > 0, r + 1 < h, r > 0};
      double sum = 0;
      int count = 0;
      for (int i = 0; i < 4; ++i) {
        if (!there[i] || !known[around[i]] || !std::isfinite(work[around[i]])) continue;
        sum += work[around[i]];
        ++count;
      }
      if (count == 0) continue;
      // Each cell moves 1.85 times the way to its neighbours' mean, which speeds up convergence:
      // at 10 with a mean of 12 it goes to 13.7, and later sweeps bring it back.
      const double step = (sum / count - work[k]) * 1.85;
      work[k] = static_cast<float>(work[k] + step);
      largest = std::max(largest, std::abs(step));
    }
    if (largest < 0.0001) break;
  }

  const bool codes = raster.HasProvenance();
  const uint8_t filled = static_cast<uint8_t>(DtmProvenance::Filled);
  for (size_t k : relax) {
    const float before = raster.heights[k];
    // A height within 0.001 of the old one is not rewritten, unless the raster has provenance
    // codes and the cell is not yet marked Filled.
    const bool changed = !HasHeight(before) || std::abs(before - work[k]) > 0.001f ||
                         (codes && raster.provenance[k] != filled);
    if (!changed) continue;
    // The three lists grow in step, one entry per changed cell, and the old values have to be
    // taken before the writes below. Entries are appended to whatever undo already holds.
    if (undo) {
      undo->cells.push_back(k);
      undo->oldHeights.push_back(before);
      undo->oldProvenance.push_back(codes ? raster.provenance[k] : 0);
    }
    raster.heights[k] = work[k];
    if (codes) raster.provenance[k] = filled;
    ++result.changedCells;
  }
  return result;
}

}  // namespace lumetra::terrain
