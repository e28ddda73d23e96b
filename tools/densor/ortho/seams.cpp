/*
 * Decides which image each mosaic cell is taken from where two images compete, so that joins run
 * where both look alike. BuildSeams measures the colour difference per band cell, grows the images
 * into the band from its edges, optionally refines the join with a minimum cut, then gives
 * compact, strongly differing blobs to one owner. The steps write to the copy next and compare it
 * with the incoming grid.assignment, which is replaced only at the end. The differences must be
 * complete before the growth starts, because the later steps all read them.
 */
#include "tools/densor/ortho/seams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <queue>

#include "base/parallel_for.h"
#include "pg/frame_camera.h"
#include "tools/densor/matching/min_cut_graph.h"
#include "tools/densor/ortho/rgb_raster.h"

namespace lumetra::dense {

namespace {

struct FloodEntry {
  float cost;
  int64_t cell;
  int32_t image;
};

// Largest cost first; among equal costs the smallest cell.
struct FloodOrder {
  // std::priority_queue keeps the greatest entry on top, so costs 40 and 5 come out as 40, then 5.
  // The cell number settles equal costs the same way on each run.
  bool operator()(const FloodEntry& a, const FloodEntry& b) const {
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.cell > b.cell;
  }
};

void CountOwner(std::vector<std::pair<int32_t, int>>& votes, int32_t image) {
  for (auto& [who, count] : votes) {
    if (who == image) {
      ++count;
      return;
    }
  }
  votes.emplace_back(image, 1);
}

// Only a strictly larger count replaces the leader, so a tie goes to the image counted first: (7,
// 3), (4, 3) gives 7. An empty list gives -1.
int32_t MostVoted(const std::vector<std::pair<int32_t, int>>& votes) {
  int32_t best = -1;
  int most = 0;
  for (const auto& [who, count] : votes) {
    if (count > most) best = who, most = count;
  }
  return best;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A link is a pair of side-by-side band cells with different owners. The length is links times
// cell size, so a diagonal join is measured as a staircase: 4 links of 0.5 give 2.
SeamMeasure MeasureSeam(const AssignmentGrid& grid, const std::vector<int32_t>& assignment,
                        const std::vector<float>& colourDiff, const std::vector<uint8_t>& inBand) {
  SeamMeasure m;
  int64_t links = 0, strong = 0;
  double sum = 0;
  for (int r = grid.boxRow0; r <= grid.boxRow1; ++r) {
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const size_t at = static_cast<size_t>(r) * grid.columns + c;
      if (!inBand[at] || assignment[at] < 0) continue;
      // Looking only right and down meets each link once. These indices may run past the box, so
      // ok must be tested before they are used.
      const size_t next[2] = {at + 1, at + static_cast<size_t>(grid.columns)};
      const bool ok[2] = {c < grid.boxColumn1, r < grid.boxRow1};
      for (int k = 0; k < 2; ++k) {
        if (!ok[k] || !inBand[next[k]] || assignment[next[k]] < 0 || assignment[next[k]] == assignment[at]) continue;
        const double e = (colourDiff[at] + colourDiff[next[k]]) / 2;
        ++links;
        sum += e;
        strong += e > 25;
      }
    }
  }
  m.length = static_cast<double>(links) * grid.cell;
  if (links > 0) {
    m.meanDiff = sum / static_cast<double>(links);
    m.over25 = static_cast<double>(strong) / static_cast<double>(links);
  }
  return m;
}

SeamStats BuildSeams(AssignmentGrid& grid, const MosaicSurface& surface, const pg::PhotoBlock& block,
                     const std::vector<pg::FrameCamera>& cameras, const std::vector<std::string>& paths,
                     const std::vector<double>& gains, const OrthoOptions& options, unsigned threads,
                     std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  SeamStats stats;
  // The band the seams move in: a cell is in it when a boundary lies within 4 m.
  BuildBlendBand(grid, std::max(1, static_cast<int>(std::ceil(4 / grid.cell))), 2, threads);
  const size_t n = static_cast<size_t>(grid.columns) * grid.rows;
  std::vector<float> colourDiff(n, 0);
  // Six bytes per cell: the colour of the lower numbered image, then that of the higher. Only the
  // cut reads them.
  std::vector<uint8_t> pairColours(options.seamCut ? n * 6 : 0, 0);
  RgbRasterCache rasters(paths, std::max(0, options.level) + 2);
  stats.pairSeconds = Seconds(start);

  // 1. How much the two images of each band cell differ. Each worker keeps
  // the rasters it has used for all its rows, so an image the shared cache
  // has let go since is not read again.
  std::vector<std::map<int, std::shared_ptr<const RgbRaster>>> workerRasters(base::ResolveThreadCount(threads));
  base::ParallelForWorker(static_cast<size_t>(grid.boxRow1 - grid.boxRow0 + 1), threads, [&](size_t k, unsigned worker) {
    const int r = grid.boxRow0 + static_cast<int>(k);
    std::map<int, std::shared_ptr<const RgbRaster>>& own = workerRasters[worker];
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const size_t at = static_cast<size_t>(r) * grid.columns + c;
      // Cells left out here or further down keep a difference of 0, the same value as perfect
      // agreement.
      if (grid.imageB[at] < 0) continue;
      const double x = grid.CentreX(c), y = grid.CentreY(r);
      double z;
      if (!surface.MosaicHeightAt(x, y, z)) continue;
      double colour[2][3];
      bool got = true;
      for (int side = 0; side < 2 && got; ++side) {
        const int image = side == 0 ? grid.imageA[at] : grid.imageB[at];
        auto it = own.find(image);
        if (it == own.end()) it = own.emplace(image, rasters.Get(image)).first;
        const pg::BlockImage& bi = block.images[static_cast<size_t>(image)];
        const pg::FrameCamera& camera = cameras[static_cast<size_t>(bi.camera)];
        const auto p = pg::WorldToPixel(camera, bi.pose, {x, y, z}, false);
        const double W = camera.widthPx, H = camera.heightPx;
        // The outer 3% of the frame is refused, so a width of 1000 admits 30 to 970. A null
        // raster, from a failed read, ends here too.
        got = it->second && p && p->x >= 0.03 * W && p->x <= W - 0.03 * W && p->y >= 0.03 * H && p->y <= H - 0.03 * H;
        if (!got) break;
        it->second->Sample(camera.widthPx, camera.heightPx, p->x, p->y, colour[side]);
        for (int b = 0; b < 3; ++b) colour[side][b] *= gains[static_cast<size_t>(image) * 3 + b];
      }
      if (got && options.seamCut) {
        // Sorting by image number lets the cut compare the bytes of two neighbours directly: the
        // pairs (7, 3) and (3, 7) both store image 3 first.
        const int low = grid.imageA[at] < grid.imageB[at] ? 0 : 1;
        for (int b = 0; b < 3; ++b) {
          pairColours[at * 6 + b] = static_cast<uint8_t>(std::clamp(std::lround(colour[low][b]), 0L, 255L));
          pairColours[at * 6 + 3 + b] = static_cast<uint8_t>(std::clamp(std::lround(colour[1 - low][b]), 0L, 255L));
        }
      }
      if (got) {
        colourDiff[at] = static_cast<float>((std::abs(colour[0][0] - colour[1][0]) + std::abs(colour[0][1] - colour[1][1]) +
                                             std::abs(colour[0][2] - colour[1][2])) / 3);
      }
    }
  });
  // The workers' references would otherwise keep the rasters they used alive through the later
  // steps, even those the cache has evicted.
  workerRasters.clear();
  stats.diffSeconds = Seconds(start);

  // 2. Growth: each side conquers the cells of large difference first, so
  // the fronts meet where the images agree.
  std::vector<uint8_t> inBand(n, 0);
  std::vector<int32_t> next = grid.assignment;
  for (size_t i = 0; i < n; ++i) {
    // In next, -1 marks a band cell that is still unclaimed. Cells outside the band keep their
    // owner and feed the growth.
    if (grid.imageB[i] >= 0 && grid.assignment[i] >= 0) inBand[i] = 1, next[i] = -1;
  }
  std::priority_queue<FloodEntry, std::vector<FloodEntry>, FloodOrder> heap;
  // Offers the image to those of the four neighbours that are unclaimed, have it as one of their
  // two images and are seen by it. A cell may wait in the heap several times, for either image;
  // its owner is settled when it is popped.
  auto push = [&](size_t cell, int32_t image) {
    const int r = static_cast<int>(cell / grid.columns), c = static_cast<int>(cell % grid.columns);
    const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, c - 1, c + 1};
    for (int k = 0; k < 4; ++k) {
      if (nr[k] < grid.boxRow0 || nr[k] > grid.boxRow1 || nc[k] < grid.boxColumn0 || nc[k] > grid.boxColumn1) continue;
      const size_t j = static_cast<size_t>(nr[k]) * grid.columns + nc[k];
      if (!inBand[j] || next[j] >= 0) continue;
      if (image != grid.imageA[j] && image != grid.imageB[j]) continue;
      if (!grid.ImageSeesCell(image, nr[k], nc[k])) continue;
      heap.push({colourDiff[j], static_cast<int64_t>(j), image});
    }
  };
  for (int r = grid.boxRow0; r <= grid.boxRow1; ++r) {
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const size_t at = static_cast<size_t>(r) * grid.columns + c;
      if (inBand[at] || next[at] < 0) continue;
      bool touches = false;
      if (r > grid.boxRow0) touches |= inBand[at - static_cast<size_t>(grid.columns)] != 0;
      if (r < grid.boxRow1) touches |= inBand[at + static_cast<size_t>(grid.columns)] != 0;
      if (c > grid.boxColumn0) touches |= inBand[at - 1] != 0;
      if (c < grid.boxColumn1) touches |= inBand[at + 1] != 0;
      if (touches) push(at, next[at]);
    }
  }
  int64_t moved = 0;
  while (!heap.empty()) {
    const FloodEntry e = heap.top();
    heap.pop();
    const size_t cell = static_cast<size_t>(e.cell);
    // A leftover entry: the cell was claimed by an earlier pop, and the first claim stands.
    if (next[cell] >= 0) continue;
    next[cell] = e.image;
    moved += e.image != grid.assignment[cell];
    push(cell, e.image);
  }
  for (size_t i = 0; i < n; ++i) {
    // Cells no front could reach fall back to their old owner. Since inBand requires an
    // assignment, no band cell is left at -1.
    if (inBand[i] && next[i] < 0) next[i] = grid.assignment[i];
  }
  const SeamMeasure growth = MeasureSeam(grid, next, colourDiff, inBand);
  stats.growthSeamLength = growth.length;
  stats.growthMeanDiff = growth.meanDiff;
  stats.growthOver25 = growth.over25;

  // 3. The join refined by a minimum cut between each pair of images.
  if (options.seamCut && !(cancel && cancel->load())) {
    const auto cutStart = std::chrono::steady_clock::now();
    std::vector<int32_t> node(n, -1);
    std::vector<size_t> cells;
    for (int r = grid.boxRow0; r <= grid.boxRow1; ++r) {
      for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
        const size_t at = static_cast<size_t>(r) * grid.columns + c;
        if (inBand[at] && grid.imageA[at] >= 0 && grid.imageB[at] >= 0 && grid.imageA[at] != grid.imageB[at]) {
          node[at] = static_cast<int32_t>(cells.size());
          cells.push_back(at);
        }
      }
    }
    if (!cells.empty()) {
      MinCutGraph graph(static_cast<int>(cells.size()), 4 * cells.size());
      // The fixed price per link favours the shorter join where colours differ equally. A negative
      // setting counts as 0 to keep edge costs from going negative.
      const float length = std::max(options.seamLength, 0.0f);
      constexpr float kHard = 1e7f;
      for (size_t k = 0; k < cells.size(); ++k) {
        const size_t at = cells[k];
        const int r = static_cast<int>(at / grid.columns), c = static_cast<int>(at % grid.columns);
        const int32_t lo = std::min(grid.imageA[at], grid.imageB[at]), hi = std::max(grid.imageA[at], grid.imageB[at]);
        const bool seesLo = grid.ImageSeesCell(lo, r, c), seesHi = grid.ImageSeesCell(hi, r, c);
        float toSource = 0, toSink = 0;
        // The source stands for the lower numbered image, the sink for the higher. If just one of
        // them sees the cell, a weight far above ordinary link costs holds it there. If neither
        // does, the owner chosen by the growth is held instead.
        if (seesLo && !seesHi) toSource += kHard;
        if (seesHi && !seesLo) toSink += kHard;
        if (!seesLo && !seesHi) {
          if (next[at] == lo) toSource += kHard;
          if (next[at] == hi) toSink += kHard;
        }
        // Right and down come first: links between two nodes use only these two directions, so
        // that each is added once.
        const int nr[4] = {r, r + 1, r, r - 1}, nc[4] = {c + 1, c, c - 1, c};
        for (int d = 0; d < 4; ++d) {
          if (nr[d] < grid.boxRow0 || nr[d] > grid.boxRow1 || nc[d] < grid.boxColumn0 || nc[d] > grid.boxColumn1) continue;
          const size_t j = static_cast<size_t>(nr[d]) * grid.columns + nc[d];
          const float base = colourDiff[j] + colourDiff[at];
          float cost = base + length;
          // A neighbour outside the band has a fixed owner, so the price of disagreeing with it
          // goes on that owner's terminal. All four sides count, as such a neighbour has no node.
          if (node[j] < 0 && !inBand[j]) {
            if (grid.assignment[j] == lo) toSource += cost;
            if (grid.assignment[j] == hi) toSink += cost;
          } else if (node[j] >= 0 && d < 2 && std::min(grid.imageA[j], grid.imageB[j]) == lo &&
                     std::max(grid.imageA[j], grid.imageB[j]) == hi) {
            // A join hides along an edge in the images, so contrast between the two cells makes
            // the link cheaper. With base 40, seamContrast 10, contrast 30 and length 2, the cost
            // falls from 42 to 40 * 10 / 40 + 2 = 12.
            if (options.seamContrast > 0) {
              float contrast = 0;
              for (int b = 0; b < 6; ++b) contrast += std::abs(pairColours[at * 6 + b] - pairColours[j * 6 + b]);
              contrast /= 3;
              cost = base * options.seamContrast / (options.seamContrast + contrast) + length;
            }
            graph.AddEdge(static_cast<int>(k), node[j], cost, cost);
          }
        }
        if (toSource > 0 || toSink > 0) graph.AddTerminalWeights(static_cast<int>(k), toSource, toSink);
      }
      graph.MaxFlow(cancel);
      // After a cancel the flow may be incomplete, so its sides are not read and next keeps the
      // growth result.
      if (!(cancel && cancel->load())) {
        for (size_t k = 0; k < cells.size(); ++k) {
          const size_t at = cells[k];
          const int32_t lo = std::min(grid.imageA[at], grid.imageB[at]), hi = std::max(grid.imageA[at], grid.imageB[at]);
          next[at] = graph.IsSinkSide(static_cast<int>(k)) ? hi : lo;
        }
        // Counted afresh, because the cut may have changed the owners the growth had chosen.
        moved = 0;
        for (size_t i = 0; i < n; ++i) moved += inBand[i] && next[i] != grid.assignment[i];
        stats.cutCells = static_cast<int64_t>(cells.size());
        const SeamMeasure cut = MeasureSeam(grid, next, colourDiff, inBand);
        stats.cutSeamLength = cut.length;
        stats.cutMeanDiff = cut.meanDiff;
        stats.cutOver25 = cut.over25;
      }
    }
    stats.cutSeconds = Seconds(cutStart);
  }

  // 4. Small flat objects that differ strongly go whole to one image.
  std::vector<float> positive;
  for (size_t i = 0; i < n; ++i) {
    // Zeros are left out, as cells without a measurement would pull the median down.
    if (inBand[i] && colourDiff[i] > 0) positive.push_back(colourDiff[i]);
  }
  if (!positive.empty()) {
    // Puts just the middle element in its sorted place. A median of 6 with a seamObject of 30
    // gives max(18, 30) = 30.
    std::nth_element(positive.begin(), positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2), positive.end());
    const float threshold = std::max(3 * positive[positive.size() / 2], options.seamObject);
    std::vector<uint8_t> visited(n, 0);
    std::vector<size_t> stack, blob;
    const double cellArea = grid.cell * grid.cell;
    for (size_t seed = 0; seed < n; ++seed) {
      if (!inBand[seed] || visited[seed] || !(colourDiff[seed] > threshold)) continue;
      std::vector<std::pair<int32_t, int>> around, inside;
      blob.clear();
      visited[seed] = 1;
      stack.push_back(seed);
      while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        blob.push_back(i);
        if (next[i] >= 0) CountOwner(inside, next[i]);
        const int r = static_cast<int>(i / grid.columns), c = static_cast<int>(i % grid.columns);
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const int rr = r + dr, cc = c + dc;
            if ((!dr && !dc) || rr < grid.boxRow0 || rr > grid.boxRow1 || cc < grid.boxColumn0 || cc > grid.boxColumn1) continue;
            const size_t j = static_cast<size_t>(rr) * grid.columns + cc;
            if (inBand[j]) {
              if (!visited[j] && colourDiff[j] > threshold) visited[j] = 1, stack.push_back(j);
            } else if (grid.assignment[j] >= 0) {
              // An outside cell votes once for each blob cell it touches, so longer contact weighs
              // more.
              CountOwner(around, grid.assignment[j]);
            }
          }
        }
      }
      // If no blob cell has height data, high - low is minus infinity and the blob passes as flat.
      float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
      int rMin = grid.rows, rMax = -1, cMin = grid.columns, cMax = -1;
      for (size_t i : blob) {
        if (grid.HasData(i)) low = std::min(low, grid.minHeight[i]), high = std::max(high, grid.maxHeight[i]);
        const int r = static_cast<int>(i / grid.columns), c = static_cast<int>(i % grid.columns);
        rMin = std::min(rMin, r), rMax = std::max(rMax, r), cMin = std::min(cMin, c), cMax = std::max(cMax, c);
      }
      const double area = static_cast<double>(blob.size()) * cellArea;
      const double boxRows = (rMax - rMin + 1) * grid.cell, boxColumns = (cMax - cMin + 1) * grid.cell;
      const bool flat = !(high - low >= options.objectMaxRelief);
      // The fill test drops thin slanted shapes that pass the side test: ten cells of 0.5 on a
      // diagonal cover 2.5 of a 5 by 5 box, below 0.35 * 25 = 8.75. The last test guarantees a
      // real owner.
      if (!flat || area < options.objectMinArea || area > options.objectMaxArea ||
          std::min(boxRows, boxColumns) < 1.2 || area < 0.35 * boxRows * boxColumns || (around.empty() && inside.empty())) {
        continue;
      }
      // The owners around the blob come first, so that it merges with its surroundings. Those
      // inside decide only when no owned cell outside the band touches it.
      const int32_t owner = !around.empty() ? MostVoted(around) : MostVoted(inside);
      for (size_t i : blob) {
        const int r = static_cast<int>(i / grid.columns), c = static_cast<int>(i % grid.columns);
        // A cell that does not have this owner as a candidate, or is not seen by it, keeps its
        // image, so a blob may change only in part.
        if (owner != next[i] && (owner == grid.imageA[i] || owner == grid.imageB[i]) && grid.ImageSeesCell(owner, r, c)) {
          next[i] = owner;
          ++stats.wholeObjectCells;
        }
        if (options.ghostOwner && next[i] == owner) {
          // Allocated at first need. The mark reaches one cell beyond the object, and where the
          // marks of two objects overlap the later one wins.
          if (grid.owner.empty()) grid.owner.assign(n, -1);
          for (int rr = std::max(grid.boxRow0, r - 1); rr <= std::min(grid.boxRow1, r + 1); ++rr) {
            for (int cc = std::max(grid.boxColumn0, c - 1); cc <= std::min(grid.boxColumn1, c + 1); ++cc) {
              if (grid.ImageSeesCell(owner, rr, cc)) grid.owner[static_cast<size_t>(rr) * grid.columns + cc] = owner;
            }
          }
        }
      }
      ++stats.wholeObjects;
    }
  }
  grid.assignment = std::move(next);
  // moved comes from the growth or the cut; cells changed for whole objects are counted in
  // wholeObjectCells instead.
  stats.movedArea = static_cast<double>(moved) * grid.cell * grid.cell;
  stats.seconds = Seconds(start);
  return stats;
}

}  // namespace lumetra::dense
