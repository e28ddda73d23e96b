#include "pg/ground/smrf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "base/parallel_for.h"
#include "pg/ground/class_patch.h"
#include "pg/ground/colour_zones.h"
#include "pg/ground/dtm_cleanup.h"
#include "pg/ground/grid_fill.h"
#include "pg/octree_reader.h"
#include "pg/octree_records.h"

namespace lumetra::pg {
namespace smrf_detail {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using terrain::DtmProvenance;
using terrain::HasHeight;

constexpr uint64_t kCellCeiling = 400000000ull;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A cell count in decimal, whole, also beyond 64 bits (a cube claimed by
// damaged metadata).
std::string CellCountText(double cells) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", cells);
  return text;
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool SetStageError(SmrfResult& result, const std::string& stage, const std::string& reason) {
  result.ok = false;
  result.message = stage + ": " + reason;
  return false;
}

void ReportProgress(const SmrfParams& p, double fraction, const std::string& text) {
  if (p.progress) p.progress(static_cast<float>(std::clamp(fraction, 0.0, 1.0)), text);
}

bool IsCancelled(const SmrfParams& p) { return p.cancel && p.cancel->load(); }

// Minimum and maximum shared by the scan workers: read first, swap only when
// the new value improves the cell.
void AtomicMin(float& cell, float v) {
  std::atomic_ref<float> a(cell);
  float cur = a.load(std::memory_order_relaxed);
  while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

void AtomicMax(float& cell, float v) {
  std::atomic_ref<float> a(cell);
  float cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

struct alignas(64) ThreadCounters {
  uint64_t ground = 0, other = 0, outside = 0;
};

// The frame and the grids of one run, shared by the scans and the writer.
struct Run {
  explicit Run(const SmrfParams& params) : p(params) {}
  const SmrfParams& p;
  unsigned T = 1;
  double minX = 0, minY = 0, size = 0, invCell = 1;
  double originZ = 0;
  // Low outliers.
  std::vector<float> elmFloor;
  int64_t elmSize = 0;
  double invElm = 0;
  uint64_t elmLow = 0;  // points kept out of the grid scan
  // The cropped grid of lowest heights and what is built on it.
  int64_t n = 0;
  int32_t c0 = 0, r0 = 0, W = 0, H = 0;
  std::vector<float> zimin, zpro, thresholds;
  // The wall gate's highest heights: fineRatio sub-cells per cell, cropped with the grid.
  int64_t fineRatio = 0;
  std::vector<float> fineCrop;
  // The ground model.
  double offsetX = 0, offsetY = 0, invDtm = 2;
  int32_t dtmWidth = 0, dtmHeight = 0;
  size_t DtmCells() const { return static_cast<size_t>(dtmWidth) * static_cast<size_t>(dtmHeight); }
  std::vector<float> groundMin;
  std::vector<uint8_t> nonGround;
  // For the colour zones: the lowest point and the colour sums of every cell.
  std::vector<float> allMin;
  std::vector<uint32_t> red, green, blue, colourCount;

  // Plan offsets from the cube's corner; a hair west or south of it counts as on it.
  void Offsets(double x, double y, double& dx, double& dy) const {
    dx = x - minX;
    dy = y - minY;
    if (dx < 0 && dx >= -0.01) dx = 0;
    if (dy < 0 && dy >= -0.01) dy = 0;
  }

  bool ElmLow(double dx, double dy, float z) const {
    if (elmFloor.empty() || dx < 0 || dy < 0) return false;
    const int64_t c = static_cast<int64_t>(dx * invElm), r = static_cast<int64_t>(dy * invElm);
    if (c >= elmSize || r >= elmSize) return false;
    return z < elmFloor[static_cast<size_t>(r * elmSize + c)];
  }

  // The cropped cell of a point; false outside the grid.
  bool Cell(double dx, double dy, int32_t& c, int32_t& r) const {
    if (dx < 0 || dy < 0) return false;
    const int64_t cc = static_cast<int64_t>(dx * invCell) - c0, rr = static_cast<int64_t>(dy * invCell) - r0;
    if (cc < 0 || rr < 0 || cc >= W || rr >= H) return false;
    c = static_cast<int32_t>(cc);
    r = static_cast<int32_t>(rr);
    return true;
  }

  // The provisional surface interpolated between cell centres against the
  // threshold of the point's own cell.
  bool PointIsGround(double dx, double dy, float z, int32_t c, int32_t r) const {
    const double u = dx * invCell - c0 - 0.5, v = dy * invCell - r0 - 0.5;
    const long long i = static_cast<long long>(std::floor(u)), j = static_cast<long long>(std::floor(v));
    long long a = std::max(i, 0ll), b = a + 1;
    if (b >= W) a = b = W - 1;
    long long ja = std::max(j, 0ll), jb = ja + 1;
    if (jb >= H) ja = jb = H - 1;
    const double fu = (i >= 0 && a + 1 < W) ? u - static_cast<double>(i) : 0.0;
    const double fv = (j >= 0 && ja + 1 < H) ? v - static_cast<double>(j) : 0.0;
    auto at = [&](long long row, long long col) { return static_cast<double>(zpro[static_cast<size_t>(row * W + col)]); };
    const double zp = (at(ja, a) * (1 - fu) + at(ja, b) * fu) * (1 - fv) + (at(jb, a) * (1 - fu) + at(jb, b) * fu) * fv;
    const double diff = std::fabs(static_cast<double>(z) - zp);
    return static_cast<double>(thresholds[static_cast<size_t>(r) * W + c]) >= diff;
  }

  double invCoverage = 0;
  int32_t coverageWidth = 0, coverageHeight = 0;
  size_t CoverageCell(double dx, double dy) const {
    const long long c = std::clamp<long long>(static_cast<long long>(std::floor((dx - offsetX) * invCoverage)), 0, coverageWidth - 1);
    const long long r = std::clamp<long long>(static_cast<long long>(std::floor((dy - offsetY) * invCoverage)), 0, coverageHeight - 1);
    return static_cast<size_t>(r * coverageWidth + c);
  }
  size_t DtmCell(double dx, double dy) const {
    const long long c = std::clamp<long long>(static_cast<long long>(std::floor((dx - offsetX) * invDtm)), 0, dtmWidth - 1);
    const long long r = std::clamp<long long>(static_cast<long long>(std::floor((dy - offsetY) * invDtm)), 0, dtmHeight - 1);
    return static_cast<size_t>(r * dtmWidth + c);
  }
};

using Readers = std::vector<std::unique_ptr<OctreeReader>>;

bool OpenReadersPerThread(const fs::path& folder, unsigned threads, Readers& readers, std::string& error) {
  readers.clear();
  readers.resize(threads);
  std::vector<std::string> errors(threads);
  base::ParallelFor(threads, threads, [&](size_t i) {
    auto reader = std::make_unique<OctreeReader>();
    if (reader->Open(folder, &errors[i])) readers[i] = std::move(reader);
  });
  // The first failing thread by index, so the message does not depend on timing.
  for (size_t i = 0; i < threads; ++i)
    if (!readers[i]) {
      error = "thread " + std::to_string(i) + " cannot open octree: " + errors[i];
      return false;
    }
  return true;
}

using PointAction = std::function<void(unsigned worker, const TilePointData& points)>;

// Every node once, claimed 16 at a time by the workers, each with its own reader.
bool ScanOctreeNodes(Readers& readers, const SmrfParams& p, float from, float to, const std::string& text,
                     uint64_t total, const PointAction& action, std::string& error) {
  const size_t nodes = readers[0]->nodes.size();
  const size_t claims = (nodes + 15) / 16;
  std::atomic<uint64_t> processed{0};
  std::atomic<bool> stop{false};
  std::mutex m;
  std::vector<TilePointData> tiles(readers.size());
  auto fail = [&](const std::string& why) {
    std::lock_guard<std::mutex> lock(m);
    if (error.empty()) error = why;
    stop.store(true);
  };
  base::ParallelForWorker(claims, static_cast<unsigned>(readers.size()), [&](size_t claim, unsigned w) {
    if (stop.load()) return;
    if (IsCancelled(p)) return fail("cancelled");
    TilePointData& tile = tiles[w];
    for (size_t i = claim * 16; i < std::min(nodes, claim * 16 + 16); ++i) {
      std::string e;
      if (!readers[w]->ReadNode(static_cast<int32_t>(i), tile, &e))
        return fail("failed reading node " + std::to_string(i) + ": " + e);
      action(w, tile);
      processed.fetch_add(tile.positions.size() / 3);
    }
    if (w == 0 && p.progress && total != 0) {
      const double share = static_cast<double>(processed.load()) / static_cast<double>(total);
      ReportProgress(p, from + (to - from) * static_cast<float>(share), text);
    }
  });
  // Each worker looks for a stop once more before it finds no node left to
  // claim, so a stop asked for while the last nodes were read ends this scan.
  if (!stop.load() && IsCancelled(p)) fail("cancelled");
  return error.empty();
}

// Writes class 2 or 1 into every point of octree.bin, in batches of at most
// 32 MiB read and written back in file order.
bool WriteClassesToOctree(const fs::path& folder, const OctreeReader& reader, const Run& run,
                          const terrain::GroundDtmRaster& model, const std::function<void(float)>& progress,
                          SmrfResult& counts, std::string& error) {
  const ClassOfPoint classOf = [&](const OctreeNode& node, const float xyz[3], uint8_t) {
    double dx, dy;
    run.Offsets(node.minX + static_cast<double>(xyz[0]), node.minY + static_cast<double>(xyz[1]), dx, dy);
    const float z = static_cast<float>(node.minZ + static_cast<double>(xyz[2]));
    int32_t col, row;
    if (run.ElmLow(dx, dy, z) || !run.Cell(dx, dy, col, row)) {
      ++counts.writtenSkipped;
      return -1;
    }
    bool ground = run.PointIsGround(dx, dy, z, col, row);
    if (ground && run.p.cityGround) {
      // Ground standing well above the finished ground model is not street.
      const float h = model.heights[run.DtmCell(dx, dy)];
      if (HasHeight(h) && static_cast<double>(z) + run.originZ - h > run.p.cityHeight) {
        ground = false;
        ++counts.cityPoints;
      }
    }
    ++(ground ? counts.writtenGround : counts.writtenOther);
    return ground ? 2 : 1;
  };
  return PatchClassBytes(folder, reader, classOf, progress, run.p.cancel, error);
}

// Every later stage reports its share [from, to] of the run with a fixed text.
std::function<void(float)> SubProgress(const SmrfParams& p, double from, double to, const std::string& text) {
  return [&p, from, to, text](float f) { ReportProgress(p, from + (to - from) * f, text); };
}

bool ValidParams(const SmrfParams& p) {
  return p.cell > 0 && p.dtmCell > 0 && p.window > 0 && p.slope > 0 && p.threshold >= 0 && p.scalar >= 0 &&
         p.margin >= 0;
}

// One reader per worker; the cloud must hold points and, when the classes
// are to be written, a class byte per point.
bool OpenOctree(const fs::path& folder, unsigned T, const SmrfParams& p, Readers& readers, SmrfResult& result) {
  const auto t = Clock::now();
  ReportProgress(p, 0, "Opening the octree...");
  std::string error;
  if (!OpenReadersPerThread(folder, T, readers, error)) return SetStageError(result, "open", error);
  const OctreeReader& reader = *readers[0];
  if (p.writeClasses && !(reader.availableAttributeMask & octree_file::kClass))
    return SetStageError(result, "open",
                         "this cloud was imported without a classification attribute: there is no per-point class "
                         "byte to write into. Re-import it to enable classification");
  result.totalPoints = reader.pointCount;
  if (reader.nodes.empty() || reader.pointCount == 0)
    return SetStageError(result, "open", "the octree has no nodes or no points");
  result.secondsOpen = SecondsSince(t);
  return true;
}

// The octree frame and the size of the full grid of lowest heights, checked
// against the ceiling before anything is allocated.
bool SizeMinimumGrid(const OctreeReader& reader, Run& run, SmrfResult& result) {
  run.minX = reader.rootCube[0];
  run.minY = reader.rootCube[1];
  run.size = reader.rootCube[3];
  run.originZ = reader.sceneOrigin[2];
  run.invCell = 1.0 / run.p.cell;
  const double nd = std::ceil(run.size * run.invCell) + 1;
  if (!(nd * nd <= static_cast<double>(kCellCeiling)))
    return SetStageError(result, "ZImin",
                         "grid of " + CellCountText(nd * nd) +
                             " cells exceeds the 400M-cell ceiling; raise the cell size");
  run.n = static_cast<int64_t>(nd);
  return true;
}

// The lowest height of every coarse cell.
PointAction ElmMinimumScan(const Run& run, std::vector<float>& elm) {
  return [&run, &elm](unsigned, const TilePointData& pts) {
    const int64_t m = run.elmSize;
    for (size_t i = 0; i + 2 < pts.positions.size(); i += 3) {
      double dx, dy;
      run.Offsets(pts.positions[i], pts.positions[i + 1], dx, dy);
      if (dx < 0 || dy < 0) continue;
      const int64_t c = static_cast<int64_t>(dx * run.invElm);
      const int64_t r = static_cast<int64_t>(dy * run.invElm);
      if (c >= m || r >= m) continue;
      AtomicMin(elm[static_cast<size_t>(r * m + c)], static_cast<float>(pts.positions[i + 2]));
    }
  };
}

// The floor of every coarse cell: the threshold below the lowest of its eight
// neighbours; no floor where none of them holds a point.
void ComputeElmFloor(Run& run, const std::vector<float>& elm) {
  const int64_t m = run.elmSize;
  run.elmFloor.assign(static_cast<size_t>(m * m), -kInf);
  base::ParallelFor(static_cast<size_t>(m), run.T, [&](size_t r) {
    for (int64_t c = 0; c < m; ++c) {
      float lowest = kInf;
      for (int64_t dr = -1; dr <= 1; ++dr)
        for (int64_t dc = -1; dc <= 1; ++dc) {
          const int64_t rr = static_cast<int64_t>(r) + dr, cc = c + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= m || cc >= m) continue;
          lowest = std::min(lowest, elm[static_cast<size_t>(rr * m + cc)]);
        }
      if (std::isfinite(lowest))
        run.elmFloor[r * static_cast<size_t>(m) + static_cast<size_t>(c)] =
            lowest - static_cast<float>(run.p.elmThreshold);
    }
  });
}

// Low outliers: a point deeper than the threshold below the lowest of the
// eight coarse cells around it stays out of every grid.
bool RunElmPrefilter(Readers& readers, Run& run, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const auto t = Clock::now();
  if (!(p.elmCell > 0 && p.elmThreshold >= 0))
    return SetStageError(result, "ELM", "elm cell must be > 0 and threshold >= 0");
  run.invElm = 1.0 / p.elmCell;
  run.elmSize = static_cast<int64_t>(std::ceil(run.invElm * run.size)) + 1;
  std::vector<float> elm(static_cast<size_t>(run.elmSize * run.elmSize), kInf);
  std::string error;
  if (!ScanOctreeNodes(readers, p, 0.0, 0.05, "ELM prefilter: scanning...", result.totalPoints,
                       ElmMinimumScan(run, elm), error))
    return SetStageError(result, "ELM", error);
  ComputeElmFloor(run, elm);
  result.secondsElm = SecondsSince(t);
  return true;
}

// The wall gate's grid of highest heights on half-metre cells, sized and
// checked against the ceiling.
bool SetUpMaximaGrid(Run& run, std::vector<float>& fineMax, SmrfResult& result) {
  const SmrfParams& p = run.p;
  run.fineRatio = std::llround(2 * p.cell);
  if (run.fineRatio < 1 || std::fabs(2 * p.cell - static_cast<double>(run.fineRatio)) > 1e-9) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "the ZImin cell must be a whole multiple of %.6f m", 0.5);
    return SetStageError(result, "wall gate", reason);
  }
  const double fineCells = static_cast<double>(run.fineRatio * run.n) * static_cast<double>(run.fineRatio * run.n);
  if (fineCells > static_cast<double>(kCellCeiling))
    return SetStageError(result, "wall gate",
                         "maxima grid of " + CellCountText(fineCells) +
                             " cells exceeds the 400M-cell ceiling");
  fineMax.assign(static_cast<size_t>(run.fineRatio * run.n * run.fineRatio * run.n), -kInf);
  return true;
}

// The lowest height per cell, the highest per maxima cell and the count of
// low outliers kept out.
PointAction GroundGridScan(const Run& run, std::vector<float>& full, std::vector<float>& fineMax,
                           std::atomic<uint64_t>& elmCount) {
  return [&run, &full, &fineMax, &elmCount](unsigned, const TilePointData& pts) {
    const int64_t n = run.n, fineN = run.fineRatio * n;
    // Half-metre cells whatever the cell: 2 exactly, where ratio / cell may
    // fall a hair short (a 24.5 m cell) and move a point lying on a half-metre
    // line into the sub-cell before it.
    constexpr double invFine = 2.0;
    uint64_t low = 0;
    for (size_t i = 0; i + 2 < pts.positions.size(); i += 3) {
      double dx, dy;
      run.Offsets(pts.positions[i], pts.positions[i + 1], dx, dy);
      const float z = static_cast<float>(pts.positions[i + 2]);
      if (run.ElmLow(dx, dy, z)) {
        ++low;
        continue;
      }
      if (dx < 0 || dy < 0) continue;
      const int64_t c = static_cast<int64_t>(dx * run.invCell);
      const int64_t r = static_cast<int64_t>(dy * run.invCell);
      if (c >= n || r >= n) continue;
      AtomicMin(full[static_cast<size_t>(r * n + c)], z);
      if (fineN > 0) {
        const int64_t fc = std::min(static_cast<int64_t>(dx * invFine), fineN - 1);
        const int64_t fr = std::min(static_cast<int64_t>(dy * invFine), fineN - 1);
        AtomicMax(fineMax[static_cast<size_t>(fr * fineN + fc)], z);
      }
    }
    if (low) elmCount.fetch_add(low);
  };
}

// The smallest rectangle of the full grid that holds every point; its empty
// cells become NaN, and the maxima grid is cut to the same rectangle.
bool CropMinimumGrid(Run& run, std::vector<float>& full, std::vector<float>& fineMax, SmrfResult& result) {
  const int64_t n = run.n;
  int64_t c0 = n, c1 = -1, r0 = n, r1 = -1;
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < n; ++c)
      if (std::isfinite(full[static_cast<size_t>(r * n + c)])) {
        c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
      }
  if (c1 < 0) return SetStageError(result, "ZImin", "no point fell inside the grid");
  run.c0 = static_cast<int32_t>(c0);
  run.r0 = static_cast<int32_t>(r0);
  run.W = static_cast<int32_t>(c1 - c0 + 1);
  run.H = static_cast<int32_t>(r1 - r0 + 1);
  result.gridWidth = run.W;
  result.gridHeight = run.H;
  const int32_t W = run.W, H = run.H;
  run.zimin.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c < W; ++c) {
      const float v = full[static_cast<size_t>((r + r0) * n + c + c0)];
      run.zimin[static_cast<size_t>(r) * W + c] = std::isfinite(v) ? v : kNaN;
    }
  std::vector<float>().swap(full);
  const int64_t fineN = run.fineRatio * n;
  if (fineN > 0) {
    const int64_t k = run.fineRatio, fw = k * W, fh = k * H;
    run.fineCrop.resize(static_cast<size_t>(fw * fh));
    for (int64_t fr = 0; fr < fh; ++fr)
      for (int64_t fc = 0; fc < fw; ++fc) {
        const float v = fineMax[static_cast<size_t>((fr + k * r0) * fineN + fc + k * c0)];
        run.fineCrop[static_cast<size_t>(fr * fw + fc)] = std::isfinite(v) ? v : kNaN;
      }
    std::vector<float>().swap(fineMax);
  }
  return true;
}

// The lowest height per cell over the cube's whole plan, and for the wall
// gate the highest per half-metre cell, cropped to the occupied rectangle.
bool ScanGroundGrid(Readers& readers, Run& run, SmrfResult& result) {
  const auto t = Clock::now();
  std::vector<float> fineMax;
  if (run.p.wallGate && !SetUpMaximaGrid(run, fineMax, result)) return false;
  std::vector<float> full(static_cast<size_t>(run.n * run.n), kInf);
  std::atomic<uint64_t> elmCount{0};
  std::string error;
  if (!ScanOctreeNodes(readers, run.p, 0.01, 0.30, "Scanning cloud for the ground grid...", result.totalPoints,
                       GroundGridScan(run, full, fineMax, elmCount), error))
    return SetStageError(result, "ZImin", error);
  run.elmLow = elmCount.load();
  if (!CropMinimumGrid(run, full, fineMax, result)) return false;
  result.secondsScan = SecondsSince(t);
  return true;
}

// The filled grid of lowest heights, the mask of low outliers from the
// negated grid and the mask of objects, completed by the wall gate.
bool BuildMasks(Run& run, std::vector<uint8_t>& lowMask, std::vector<uint8_t>& objectMask, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const int32_t W = run.W, H = run.H, T = static_cast<int32_t>(run.T);
  auto t = Clock::now();
  ReportProgress(p, 0.31, "Filling the minimum grid...");
  std::string error;
  if (!FillGridFromNearest(run.zimin, W, H, T, result.zminHoles, error))
    return SetStageError(result, "ZImin fill", error);
  result.secondsZminFill = SecondsSince(t);

  t = Clock::now();
  ReportProgress(p, 0.34, "Low-point mask...");
  std::vector<float> negated(run.zimin);
  for (float& v : negated) v = -v;
  SmrfObjectMask(negated, W, H, p.cell, 5.0, 1.0, T, lowMask);
  std::vector<float>().swap(negated);
  result.secondsLowMask = SecondsSince(t);
  if (IsCancelled(p)) return SetStageError(result, "low mask", "cancelled");

  t = Clock::now();
  ReportProgress(p, 0.36, "Object mask...");
  std::vector<uint8_t> candidateMask;
  SmrfObjectMask(run.zimin, W, H, p.cell, p.slope, p.window, T, objectMask, p.wallGate ? &candidateMask : nullptr);
  if (p.wallGate) {
    WallGateCounts counts;
    WallGate(run.fineCrop, static_cast<int32_t>(run.fineRatio), W, H, p.cell, T, candidateMask, objectMask,
             run.zimin, {p.wallMaxElongation, p.wallGentleEdge, p.wallMinSteepShare}, counts);
    result.wallComponents = counts.components;
    result.wallAccepted = counts.accepted;
    result.wallCellsAdded = counts.cellsAdded;
    result.wallRejectedGentle = counts.rejectedGentle;
    result.wallRejectedElongated = counts.rejectedElongated;
    std::vector<float>().swap(run.fineCrop);
  }
  result.secondsObjectMask = SecondsSince(t);
  if (IsCancelled(p)) return SetStageError(result, "object mask", "cancelled");
  return true;
}

// The provisional surface: the filled lowest heights with the masked cells
// filled again from the cells around them.
bool FillProvisionalSurface(Run& run, const std::vector<uint8_t>& lowMask, const std::vector<uint8_t>& objectMask,
                            SmrfResult& result) {
  const auto t = Clock::now();
  ReportProgress(run.p, 0.40, "Filling the provisional surface...");
  run.zpro = run.zimin;
  for (size_t i = 0; i < run.zpro.size(); ++i) {
    result.lowCells += lowMask[i];
    result.objectCells += objectMask[i];
    if (lowMask[i] || objectMask[i]) run.zpro[i] = kNaN;
  }
  uint64_t zproHoles = 0;
  std::string error;
  if (!FillGridFromNearest(run.zpro, run.W, run.H, static_cast<int32_t>(run.T), zproHoles, error))
    return SetStageError(result, "ZIpro fill", "every cell was masked as low or object: " + error);
  result.secondsZproFill = SecondsSince(t);
  return true;
}

// The height threshold grows with the slope of the provisional surface.
void ComputeThresholdGrid(Run& run, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const auto t = Clock::now();
  const int32_t W = run.W, H = run.H;
  run.thresholds.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0.0f);
  base::ParallelFor(static_cast<size_t>(H), run.T, [&](size_t rs) {
    const int32_t r = static_cast<int32_t>(rs);
    auto z = [&](int32_t rr, int32_t cc) { return static_cast<double>(run.zpro[static_cast<size_t>(rr) * W + cc]); };
    for (int32_t c = 0; c < W; ++c) {
      double gx = 0, gy = 0;
      if (W >= 2) {
        if (c == 0)
          gx = (z(r, 1) - z(r, 0)) * run.invCell;
        else if (c == W - 1)
          gx = (z(r, c) - z(r, c - 1)) * run.invCell;
        else
          gx = (z(r, c + 1) - z(r, c - 1)) * (1.0 / (2.0 * p.cell));
      }
      if (H >= 2) {
        if (r == 0)
          gy = (z(1, c) - z(0, c)) * run.invCell;
        else if (r == H - 1)
          gy = (z(r, c) - z(r - 1, c)) * run.invCell;
        else
          gy = (z(r + 1, c) - z(r - 1, c)) * (1.0 / (2.0 * p.cell));
      }
      run.thresholds[static_cast<size_t>(r) * W + c] =
          static_cast<float>(p.threshold + p.scalar * std::sqrt(gx * gx + gy * gy));
    }
  });
  result.secondsThreshold = SecondsSince(t);
}

// The ground model's frame and the per-cell grids the classification pass
// fills, with the coverage rasters when asked for.
void PrepareGroundModelGrids(Run& run, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const int32_t W = run.W, H = run.H;
  run.offsetX = run.c0 * p.cell;
  run.offsetY = run.r0 * p.cell;
  run.invDtm = 1.0 / p.dtmCell;
  run.dtmWidth = static_cast<int32_t>(std::ceil(W * p.cell * run.invDtm - 1e-9));
  run.dtmHeight = static_cast<int32_t>(std::ceil(H * p.cell * run.invDtm - 1e-9));
  const size_t dtmCells = run.DtmCells();
  run.groundMin.assign(dtmCells, kInf);
  run.nonGround.assign(dtmCells, 0);
  if (p.colorZones) {
    run.allMin.assign(dtmCells, kInf);
    run.red.assign(dtmCells, 0);
    run.green.assign(dtmCells, 0);
    run.blue.assign(dtmCells, 0);
    run.colourCount.assign(dtmCells, 0);
  }
  result.coveragePoints.clear();
  result.coverageGround.clear();
  if (p.coverageCell > 0) {
    run.invCoverage = 1.0 / p.coverageCell;
    run.coverageWidth = static_cast<int32_t>(std::ceil(W * p.cell * run.invCoverage - 1e-9));
    run.coverageHeight = static_cast<int32_t>(std::ceil(H * p.cell * run.invCoverage - 1e-9));
    const size_t coverageCells = static_cast<size_t>(run.coverageWidth) * static_cast<size_t>(run.coverageHeight);
    result.coveragePoints.assign(coverageCells, 0);
    result.coverageGround.assign(coverageCells, 0);
    result.coverageCellSize = p.coverageCell;
    result.coverageWidth = run.coverageWidth;
    result.coverageHeight = run.coverageHeight;
  }
}

// Sorts the points of a node into ground and other and adds them to the
// ground model's cells, the colour sums and the coverage counts.
PointAction ClassifyNodePoints(Run& run, std::vector<ThreadCounters>& counters, SmrfResult& result) {
  return [&run, &counters, &result](unsigned w, const TilePointData& pts) {
    ThreadCounters& k = counters[w];
    for (size_t i = 0; i + 2 < pts.positions.size(); i += 3) {
      double dx, dy;
      run.Offsets(pts.positions[i], pts.positions[i + 1], dx, dy);
      const float z = static_cast<float>(pts.positions[i + 2]);
      if (run.ElmLow(dx, dy, z)) continue;
      int32_t c, r;
      if (!run.Cell(dx, dy, c, r)) {
        ++k.outside;
        continue;
      }
      const bool ground = run.PointIsGround(dx, dy, z, c, r);
      const size_t cell = run.DtmCell(dx, dy);
      if (!result.coveragePoints.empty()) {
        const size_t at = run.CoverageCell(dx, dy);
        std::atomic_ref<uint32_t>(result.coveragePoints[at]).fetch_add(1, std::memory_order_relaxed);
        if (ground) std::atomic_ref<uint32_t>(result.coverageGround[at]).fetch_add(1, std::memory_order_relaxed);
      }
      if (!run.allMin.empty()) {
        AtomicMin(run.allMin[cell], z);
        if (pts.colours.size() == pts.positions.size()) {
          std::atomic_ref<uint32_t>(run.red[cell]).fetch_add(pts.colours[i], std::memory_order_relaxed);
          std::atomic_ref<uint32_t>(run.green[cell]).fetch_add(pts.colours[i + 1], std::memory_order_relaxed);
          std::atomic_ref<uint32_t>(run.blue[cell]).fetch_add(pts.colours[i + 2], std::memory_order_relaxed);
          std::atomic_ref<uint32_t>(run.colourCount[cell]).fetch_add(1, std::memory_order_relaxed);
        }
      }
      if (ground) {
        AtomicMin(run.groundMin[cell], z);
        ++k.ground;
      } else {
        std::atomic_ref<uint8_t>(run.nonGround[cell]).store(1, std::memory_order_relaxed);
        ++k.other;
      }
    }
  };
}

// The classification pass, then the workers' counts added up: every point
// must fall inside the grid built from the same points.
bool ClassifyPoints(Readers& readers, Run& run, SmrfResult& result) {
  std::vector<ThreadCounters> counters(readers.size());
  const auto t = Clock::now();
  std::string error;
  if (!ScanOctreeNodes(readers, run.p, 0.42, 0.90, "Classifying points and building the ground model...",
                       result.totalPoints, ClassifyNodePoints(run, counters, result), error))
    return SetStageError(result, "classification", error);
  result.secondsClassify = SecondsSince(t);
  result.elmRejected = run.elmLow;
  for (const ThreadCounters& k : counters) {
    result.groundPoints += k.ground;
    result.otherPoints += k.other;
    result.outsidePoints += k.outside;
  }
  if (result.outsidePoints > 0)
    return SetStageError(result, "classification",
                         std::to_string(result.outsidePoints) +
                             " points fell outside the grid built from the same points (internal inconsistency)");
  return true;
}

// The ground model's share of the run: six equal steps within the first 80 %
// of [0.92, end], each stage and refill moving on by one, never past the limit;
// the membrane takes the rest up to end. Reckoned in single precision, as the
// fractions are reported.
struct ModelProgress {
  explicit ModelProgress(float endFraction)
      : end(endFraction), span((end - 0.92f) * 0.8f), step(span / 6), limit(0.92f + span), cur(0.92f) {}
  float end, span, step, limit, cur;
  // Moves on by one step and returns where the step began.
  float Advance() {
    const float from = cur;
    cur = std::min(limit, cur + step);
    return from;
  }
};

// The ground model and what it is built from, shared by its stages.
struct GroundModel {
  Run& run;
  terrain::GroundDtmRaster& raster;
  SmrfResult& result;
  ModelProgress progress;
  std::vector<uint8_t> objectCells, marginMask;
  int32_t radius = 0;

  int32_t Threads() const { return static_cast<int32_t>(run.T); }

  // Emptied cells take the fill again from what is left around them.
  bool RefillAfterStage(const std::string& stage) {
    if (raster.HasProvenance())
      for (size_t i = 0; i < raster.heights.size(); ++i)
        if (raster.provenance[i] != static_cast<uint8_t>(DtmProvenance::Measured)) raster.heights[i] = kNaN;
    raster.provenance.clear();
    const double from = progress.Advance();
    std::string error;
    if (FillDtmHoles(raster, Threads(), error, SubProgress(run.p, from, progress.cur, "Filling the holes again..."),
                     run.p.cancel))
      return true;
    return SetStageError(result, stage, error);
  }
};

// Cells that hold ground points and cells where only objects were seen, and
// the objects grown by the margin.
void MarkObjectsAndMargin(GroundModel& m) {
  Run& run = m.run;
  const size_t dtmCells = run.DtmCells();
  m.objectCells.assign(dtmCells, 0);
  for (size_t i = 0; i < dtmCells; ++i) {
    if (std::isfinite(run.groundMin[i]))
      ++m.result.dtmGroundCells;
    else if (run.nonGround[i]) {
      m.objectCells[i] = 1;
      ++m.result.dtmObjectCells;
    }
  }
  m.radius = static_cast<int32_t>(std::ceil(run.invDtm * run.p.margin - 1e-9));
  m.marginMask = m.objectCells;
  if (m.radius > 0 && m.result.dtmObjectCells > 0)
    DilateMaskSquare(m.objectCells, m.marginMask, run.dtmWidth, run.dtmHeight, m.radius, m.Threads());
  for (uint8_t v : m.marginMask) m.result.dtmMarginCells += v;
}

// The raster's frame and the lowest ground height of every cell outside the
// margin, then the first fill.
bool FillGroundModel(GroundModel& m, const OctreeReader& reader) {
  Run& run = m.run;
  terrain::GroundDtmRaster& raster = m.raster;
  const size_t dtmCells = run.DtmCells();
  raster.valid = false;
  raster.originX = run.minX + reader.sceneOrigin[0] + run.offsetX;
  raster.originY = run.minY + reader.sceneOrigin[1] + run.offsetY;
  m.result.coverageOriginX = raster.originX;
  m.result.coverageOriginY = raster.originY;
  raster.cellSize = run.p.dtmCell;
  raster.width = run.dtmWidth;
  raster.height = run.dtmHeight;
  raster.heights.assign(dtmCells, kNaN);
  raster.provenance.clear();
  bool anyHeight = false;
  for (size_t i = 0; i < dtmCells; ++i)
    if (std::isfinite(run.groundMin[i]) && !m.marginMask[i]) {
      raster.heights[i] = static_cast<float>(run.groundMin[i] + run.originZ);
      anyHeight = true;
    }
  if (!anyHeight) return SetStageError(m.result, "DTM", "no ground cell survived the object margin");
  const double from = m.progress.Advance();
  std::string error;
  if (!FillDtmHoles(raster, m.Threads(), error, SubProgress(run.p, from, m.progress.cur, "Filling the holes..."),
                    run.p.cancel))
    return SetStageError(m.result, "DTM fill", error);
  return true;
}

// Ring cells of the margin (not object cells themselves) whose lowest ground
// point lies within the tolerance of the first fill get their measured height
// back, and the rest is filled again.
bool RestoreMarginCells(GroundModel& m) {
  Run& run = m.run;
  terrain::GroundDtmRaster& raster = m.raster;
  const size_t dtmCells = run.DtmCells();
  std::vector<float> refill(dtmCells, kNaN);
  for (size_t i = 0; i < dtmCells; ++i) {
    if (!std::isfinite(run.groundMin[i])) continue;
    const float g = static_cast<float>(run.groundMin[i] + run.originZ);
    if (!m.marginMask[i]) {
      refill[i] = g;
    } else if (!m.objectCells[i] && HasHeight(raster.heights[i]) &&
               std::fabs(static_cast<double>(g) - raster.heights[i]) <= run.p.marginTolerance) {
      refill[i] = g;
      ++m.result.marginRestored;
    }
  }
  raster.heights.swap(refill);
  raster.provenance.clear();
  const double from = m.progress.Advance();
  std::string error;
  if (!FillDtmHoles(raster, m.Threads(), error,
                    SubProgress(run.p, from, m.progress.cur, "Filling the holes again (margin)..."), run.p.cancel))
    return SetStageError(m.result, "DTM refill", error);
  return true;
}

bool RemoveRaisedColourZones(GroundModel& m) {
  Run& run = m.run;
  const float from = m.progress.cur, to = std::min(m.progress.limit, from + m.progress.step);
  const std::vector<uint8_t> zones = RaisedColorZones(
      run.allMin, run.red, run.green, run.blue, run.colourCount, run.dtmWidth, run.dtmHeight, run.p.dtmCell,
      m.Threads(), m.result.colorZonesFound, SubProgress(run.p, from, to, "Looking for raised colour zones..."));
  m.result.colorZoneCells = ClearColorZones(m.raster, zones);
  m.progress.cur = to;
  if (IsCancelled(run.p)) return SetStageError(m.result, "colour zones", "cancelled");
  return m.result.colorZoneCells == 0 || m.RefillAfterStage("DTM refill (colour zones)");
}

bool RemoveRaisedIslands(GroundModel& m) {
  ReportProgress(m.run.p, m.progress.cur, "Looking for raised islands...");
  m.result.islandCells = ClearRaisedIslands(m.raster, RaisedIslandLimits{}, m.result.islandsFound);
  m.progress.Advance();
  if (IsCancelled(m.run.p)) return SetStageError(m.result, "islands", "cancelled");
  return m.result.islandCells == 0 || m.RefillAfterStage("DTM refill (islands)");
}

bool RemoveRaisedCityGround(GroundModel& m) {
  const SmrfParams& p = m.run.p;
  terrain::GroundDtmRaster& raster = m.raster;
  const double from = m.progress.Advance();
  std::string error;
  const std::vector<uint8_t> city =
      FindRaisedCityGround(raster, m.Threads(), p.cityHeight, p.cityStepTolerance, m.result.cityPieces,
                           m.result.cityCells, error,
                           SubProgress(p, from, m.progress.cur, "Looking for ground above the streets..."), p.cancel);
  if (!error.empty()) return SetStageError(m.result, "city ground", error);
  if (IsCancelled(p)) return SetStageError(m.result, "city ground", "cancelled");
  if (m.result.cityCells == 0) return true;
  for (size_t i = 0; i < raster.heights.size(); ++i)
    if (city[i]) {
      raster.heights[i] = kNaN;
      raster.provenance[i] = static_cast<uint8_t>(DtmProvenance::None);
    }
  return m.RefillAfterStage("DTM refill (city ground)");
}

bool SmoothFilledCells(GroundModel& m) {
  const SmrfParams& p = m.run.p;
  if (!MembraneFill(m.raster, m.Threads(), 5000, 1e-6,
                    SubProgress(p, std::max(m.progress.limit, m.progress.cur), m.progress.end,
                                "Smoothing the filled areas..."),
                    p.cancel))
    return SetStageError(m.result, "DTM membrane fill", "the raster has no provenance after the fill");
  if (IsCancelled(p)) return SetStageError(m.result, "DTM membrane fill", "cancelled");
  return true;
}

// The ground model: lowest ground height per cell, a margin cleared around
// the cells where only objects were seen, every other cell filled; then the
// optional removals of raised pieces, each followed by a refill, and the
// membrane. The raster becomes valid only at the end.
bool BuildGroundModel(const OctreeReader& reader, Run& run, terrain::GroundDtmRaster& raster, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const auto start = Clock::now();
  ReportProgress(p, 0.92, "Building the ground model...");
  GroundModel m{run, raster, result, ModelProgress(p.writeClasses ? 0.93f : 1.0f), {}, {}, 0};
  MarkObjectsAndMargin(m);
  if (!FillGroundModel(m, reader)) return false;
  if (p.marginTolerance > 0 && m.radius > 0 && !RestoreMarginCells(m)) return false;
  if (p.colorZones && !RemoveRaisedColourZones(m)) return false;
  if (p.raisedIslands && !RemoveRaisedIslands(m)) return false;
  if (p.cityGround && !RemoveRaisedCityGround(m)) return false;
  if (p.membraneFill && !SmoothFilledCells(m)) return false;
  ReportProgress(p, m.progress.end, "Ground model ready");
  for (float h : raster.heights) result.dtmEmptyCells += HasHeight(h) ? 0 : 1;
  result.dtmWidth = run.dtmWidth;
  result.dtmHeight = run.dtmHeight;
  raster.valid = true;
  result.secondsGroundModel = SecondsSince(start);
  return true;
}

// Writes the classes and checks that the writer saw the points as the
// classification pass counted them, ground made other by the city rule moved
// across.
bool WriteClasses(const fs::path& folder, const OctreeReader& reader, const Run& run,
                  const terrain::GroundDtmRaster& raster, SmrfResult& result) {
  const SmrfParams& p = run.p;
  const double end = 0.93;
  const auto t = Clock::now();
  ReportProgress(p, end, "Writing classification...");
  std::string error;
  if (!WriteClassesToOctree(folder, reader, run, raster, SubProgress(p, end, 1.0, "Writing classification..."),
                            result, error))
    return SetStageError(result, "writing classes", error);
  result.secondsWrite = SecondsSince(t);
  result.groundPoints -= result.cityPoints;
  result.otherPoints += result.cityPoints;
  if (result.writtenGround != result.groundPoints || result.writtenOther != result.otherPoints)
    return SetStageError(result, "writing classes",
                         "the written classes (" + std::to_string(result.writtenGround) + " ground, " +
                             std::to_string(result.writtenOther) + " other) differ from the counted ones (" +
                             std::to_string(result.groundPoints) + ", " + std::to_string(result.otherPoints) + ")");
  return true;
}

std::string Summary(const SmrfParams& p, const SmrfResult& result) {
  std::string summary = p.writeClasses ? "; classes written" : "";
  if (p.cityGround) {
    summary += "; city ground: " + std::to_string(result.cityPieces) + " raised pieces, " +
               std::to_string(result.cityCells) + " cells, " + std::to_string(result.cityPoints) +
               " points made unclassified";
    // Points are only sorted out while the classes are written.
    if (!p.writeClasses) summary += " (dry run: points not counted)";
  }
  return summary;
}

}  // namespace smrf_detail

bool SmrfClassifyGroundInOctree(const std::filesystem::path& cloud, const SmrfParams& p, terrain::GroundDtmRaster& raster,
                                SmrfResult& result) {
  using namespace smrf_detail;
  raster.Reset();
  result = SmrfResult{};
  const auto start = Clock::now();
  if (!ValidParams(p))
    return SetStageError(result, "parameters",
                         "cell, dtm cell, window and slope must be > 0; threshold, scalar and margin >= 0");
  Run run(p);
  run.T = base::ResolveThreadCount(p.threads < 1 ? 0u : static_cast<unsigned>(p.threads));
  result.threadsUsed = static_cast<int32_t>(run.T);

  const fs::path folder = ResolveOctreeFolder(cloud);
  Readers readers;
  if (!OpenOctree(folder, run.T, p, readers, result)) return false;
  const OctreeReader& reader = *readers[0];
  if (!SizeMinimumGrid(reader, run, result)) return false;
  if (p.elmPrefilter && !RunElmPrefilter(readers, run, result)) return false;
  if (!ScanGroundGrid(readers, run, result)) return false;
  if (IsCancelled(p)) return SetStageError(result, "ZImin", "cancelled");
  std::vector<uint8_t> lowMask, objectMask;
  if (!BuildMasks(run, lowMask, objectMask, result)) return false;
  if (!FillProvisionalSurface(run, lowMask, objectMask, result)) return false;
  ComputeThresholdGrid(run, result);
  PrepareGroundModelGrids(run, result);
  if (!ClassifyPoints(readers, run, result)) return false;
  if (!BuildGroundModel(reader, run, raster, result)) return false;
  if (p.writeClasses && !WriteClasses(folder, reader, run, raster, result)) return false;
  result.secondsTotal = SecondsSince(start);
  result.ok = true;
  result.message = "ok" + Summary(p, result);
  ReportProgress(p, 1.0, "Done");
  return true;
}

}  // namespace lumetra::pg
