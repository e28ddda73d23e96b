#include "tools/octor/out_of_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "base/atomic_folder.h"
#include "base/parallel_for.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/input_probe.h"
#include "tools/octor/las_input.h"
#include "tools/octor/node_output.h"
#include "tools/octor/outlier_scan.h"
#include "tools/octor/point_batches.h"
#include "tools/octor/raster_stack.h"
#include "pg/octree_reader.h"
#include "tools/octor/spacing_sampler.h"

namespace lumetra::octree {

namespace {

// A point made uniform by a worker of the root pass: its 17-byte node-file
// record, its cell in the root and its octant.
struct RootRecord {
  uint8_t record[kTempRecordSize];
  uint8_t octant;
  uint8_t childOctant;       // the octant inside the root's child, when the root pass finishes the children
  uint8_t rawIntensityHigh;  // the high byte of the raw 16-bit intensity, for the rasters
  uint32_t key;
  uint32_t childKey;  // the cell in the root's child (same)
};

struct RootBatch {
  std::unique_ptr<RootRecord[]> points;  // kBatchPoints, allocated once, never cleared
  size_t count = 0;
  uint64_t leftOut = 0;
  // With two levels: the points by octant and the points that are the first
  // of their root cell within the batch, both in file order, by index; and
  // which points the root kept.
  std::vector<uint32_t> byOctant[8];
  std::vector<uint32_t> firsts;
  std::vector<uint8_t> keptByRoot;
};

struct RootSettings {
  SceneOrigin origin;
  OctreeCube cube;
  int grid = 48;
  double scale = 1;  // grid / cube size
  int maxLevel = 24;
  bool hasRgb = false, hasIntensity = false, hasClass = false;
  bool colours16 = false;
  int shift = 0;
  const PointWindow* window = nullptr;
  RasterStack* rasters = nullptr;
  // The root pass also finishes the root's eight children and spills their
  // children's points (64 files): a large cloud's children would each be
  // split by one more pass over their files anyway.
  bool twoLevels = false;
  OctreeCube childCubes[8];
  double childScales[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// The point step of the root pass up to the cell test: the window, the
// position in the scene frame, colour, intensity and class with substitutes
// for what the file lacks.
void MakeRootRecord(const RootSettings& s, const LasProbe& file, const pg::LasPoint& p, RootRecord& out) {
  const float pos[3] = {static_cast<float>(p.x - s.origin.x), static_cast<float>(p.y - s.origin.y),
                        static_cast<float>(p.z - s.origin.z)};
  uint8_t intensity = 0, r = 0, g = 0, b = 0, cls = 0;
  if (s.hasIntensity && file.hasIntensity) intensity = static_cast<uint8_t>(std::min(p.intensity >> s.shift, 255));
  if (s.hasRgb) {
    if (file.hasRgb) {
      auto to8 = [&](uint16_t v) { return static_cast<uint8_t>(s.colours16 ? v / 257 : std::min<uint16_t>(v, 255)); };
      r = to8(p.red);
      g = to8(p.green);
      b = to8(p.blue);
    } else {
      r = g = b = file.hasIntensity ? intensity : 128;
    }
  }
  if (s.hasIntensity && !file.hasIntensity) {
    intensity = file.hasRgb ? static_cast<uint8_t>((299 * r + 587 * g + 114 * b) / 1000) : 0;
  }
  if (s.hasClass && file.hasClass) cls = p.classification;
  out.rawIntensityHigh = static_cast<uint8_t>(p.intensity >> 8);
  std::memcpy(out.record, pos, 12);
  out.record[12] = r;
  out.record[13] = g;
  out.record[14] = b;
  out.record[15] = intensity;
  out.record[16] = cls;
  const double x = pos[0], y = pos[1], z = pos[2];
  out.key = GridCellKeyScaled(s.cube, static_cast<uint32_t>(s.grid), s.scale, x, y, z);
  const double half = s.cube.size / 2;
  out.octant = static_cast<uint8_t>((x >= s.cube.minX + half ? 1 : 0) | (y >= s.cube.minY + half ? 2 : 0) |
                                    (z >= s.cube.minZ + half ? 4 : 0));
  if (s.twoLevels) {
    const OctreeCube& c = s.childCubes[out.octant];
    out.childKey = GridCellKeyScaled(c, static_cast<uint32_t>(s.grid), s.childScales[out.octant], x, y, z);
    const double h = c.size / 2;
    out.childOctant = static_cast<uint8_t>((x >= c.minX + h ? 1 : 0) | (y >= c.minY + h ? 2 : 0) |
                                           (z >= c.minZ + h ? 4 : 0));
  }
}

bool RootPass(const BuildOptions& options, const std::vector<LasProbe>& probes, const RootSettings& s,
              unsigned workers, const std::filesystem::path& temp, BlobSink& sink, NodeIndex& index,
              std::vector<TopNode>& children, uint64_t& leftOut, uint64_t expectedTotal, std::string* error) {
  leftOut = 0;
  uint64_t read = 0;
  TreeNode root;
  root.cube = s.cube;
  TreeNode kids[8];  // with twoLevels
  uint64_t reached[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    kids[i].cube = ChildCube(s.cube, i);
    kids[i].level = 1;
  }
  const int files = s.twoLevels ? 64 : 8;
  // With several workers the node files are written by threads of their own,
  // each file always by the same one, so that the page cache's copy of what
  // the root pass spills is not one thread's work.
  std::deque<BackgroundWriter> background;
  if (workers > 1) background.resize(std::min(4u, (workers + 1) / 2));
  std::vector<ChildWriter> writers;
  writers.reserve(files);
  for (int f = 0; f < files; ++f) writers.emplace_back(background.empty() ? nullptr : &background[f % background.size()]);
  std::vector<RootBatch> slots(BatchSlots(workers));
  const uint32_t cells = CellCount(s.grid);
  auto fileName = [&](int f) {
    return s.twoLevels ? std::string("r") + static_cast<char>('0' + f / 8) + static_cast<char>('0' + f % 8)
                       : std::string("r") + static_cast<char>('0' + f);
  };
  std::vector<std::filesystem::path> childPaths(files);
  for (int f = 0; f < files; ++f) childPaths[f] = temp / (fileName(f) + ".tmp");
  std::string failure;
  std::string octantFailure[8];
  const unsigned octantThreads = std::clamp(workers, 1u, 8u);
  // A point whose root cell an earlier point of its batch holds cannot be
  // kept by the root, so with two levels the workers find the points the
  // root has to decide on (a bitmap of the root's cells per worker), and the
  // calling thread only decides those, in file order. A single worker sorts
  // each point all the way down on the calling thread instead.
  const bool byOctants = s.twoLevels && workers > 1;
  const bool cellBitmaps = cells > 0 && cells <= (1u << 26);
  std::vector<std::vector<uint64_t>> seen(byOctants && cellBitmaps ? workers : 0);
  for (std::vector<uint64_t>& bits : seen) bits.assign(cells / 64 + 1, 0);
  auto AddToRasters = [&](const RootRecord& r) {
    float xyz[3];
    std::memcpy(xyz, r.record, 12);
    s.rasters->Add(xyz[0], xyz[1], xyz[2], r.rawIntensityHigh, r.record[12], r.record[13], r.record[14]);
  };
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::filesystem::path& input = options.inputs[i];
    std::printf("  root read %zu/%zu %s\n", i + 1, options.inputs.size(), input.filename().string().c_str());
    std::fflush(stdout);
    const LasProbe& file = probes[i];
    auto prepare = [&](unsigned worker, size_t slot, const pg::LasPoint* points, size_t n) {
      RootBatch& b = slots[slot];
      if (!b.points) b.points.reset(new RootRecord[std::max(n, kBatchPoints)]);
      b.leftOut = 0;
      size_t kept = 0;
      for (size_t k = 0; k < n; ++k) {
        if (s.window->anyCut && s.window->Outside(points[k].x, points[k].y, points[k].z)) {
          ++b.leftOut;
          continue;
        }
        MakeRootRecord(s, file, points[k], b.points[kept++]);
      }
      b.count = kept;
      if (!byOctants) return;
      for (std::vector<uint32_t>& o : b.byOctant) o.clear();
      b.firsts.clear();
      b.keptByRoot.assign(kept, 0);
      std::vector<uint64_t>* bits = seen.empty() ? nullptr : &seen[worker];
      for (size_t k = 0; k < kept; ++k) {
        const RootRecord& r = b.points[k];
        b.byOctant[r.octant].push_back(static_cast<uint32_t>(k));
        if (bits) {
          uint64_t& word = (*bits)[r.key >> 6];
          const uint64_t bit = uint64_t{1} << (r.key & 63);
          if (word & bit) continue;
          word |= bit;
        }
        b.firsts.push_back(static_cast<uint32_t>(k));
      }
      if (bits) {
        for (const uint32_t k : b.firsts) (*bits)[b.points[k].key >> 6] = 0;
      }
    };
    auto deliver = [&](size_t slot) {
      RootBatch& b = slots[slot];
      leftOut += b.leftOut;
      if (!byOctants) {
        for (size_t k = 0; k < b.count; ++k) {
          const RootRecord& r = b.points[k];
          if ((++read & 0xFFFF) == 0) PrintProgress("root read", read, expectedTotal);
          if (s.rasters) AddToRasters(r);
          if (root.cells.Insert(r.key, cells)) {
            AppendPoint(root, DecodeTempRecord(r.record), s.hasRgb, s.hasIntensity, s.hasClass);
            continue;
          }
          if (s.maxLevel <= 0) {
            DroppedPointCounter().fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          root.childMask |= static_cast<uint8_t>(1 << r.octant);
          ++reached[r.octant];
          int f = r.octant;
          if (s.twoLevels) {
            TreeNode& kid = kids[r.octant];
            if (kid.cells.Insert(r.childKey, cells)) {
              AppendPoint(kid, DecodeTempRecord(r.record), s.hasRgb, s.hasIntensity, s.hasClass);
              continue;
            }
            kid.childMask |= static_cast<uint8_t>(1 << r.childOctant);
            f = 8 * r.octant + r.childOctant;
          }
          if (!writers[f].Append(childPaths[f], r.record, &failure)) throw std::runtime_error(failure);
        }
        return;
      }
      // The line the point-by-point road gives at every 65,536th point.
      for (uint64_t at = (read | 0xFFFF) + 1; at <= read + b.count; at += 0x10000) {
        PrintProgress("root read", at, expectedTotal);
      }
      read += b.count;
      if (s.rasters) {
        for (size_t k = 0; k < b.count; ++k) AddToRasters(b.points[k]);
      }
      for (const uint32_t k : b.firsts) {
        const RootRecord& r = b.points[k];
        if (root.cells.Insert(r.key, cells)) {
          AppendPoint(root, DecodeTempRecord(r.record), s.hasRgb, s.hasIntensity, s.hasClass);
          b.keptByRoot[k] = 1;
        }
      }
      // The root's children and their files share nothing across octants,
      // and each octant still sees its points in file order: the octants of
      // the batch are sorted on threads of their own, the larger first, with
      // a thread for each octant that holds a sizeable share of the batch.
      size_t busy[8], count = 0;
      unsigned large = 0;
      for (size_t o = 0; o < 8; ++o) {
        if (b.byOctant[o].empty()) continue;
        if (b.byOctant[o].size() * 16 >= b.count) ++large;
        size_t at = count++;
        for (; at > 0 && b.byOctant[busy[at - 1]].size() < b.byOctant[o].size(); --at) busy[at] = busy[at - 1];
        busy[at] = o;
      }
      base::ParallelFor(count, std::clamp(large, 1u, octantThreads), [&](size_t i) {
        const size_t o = busy[i];
        TreeNode& kid = kids[o];
        uint64_t down = 0;
        for (const uint32_t k : b.byOctant[o]) {
          if (b.keptByRoot[k]) continue;
          ++down;
          const RootRecord& r = b.points[k];
          if (kid.cells.Insert(r.childKey, cells)) {
            AppendPoint(kid, DecodeTempRecord(r.record), s.hasRgb, s.hasIntensity, s.hasClass);
            continue;
          }
          kid.childMask |= static_cast<uint8_t>(1 << r.childOctant);
          const size_t f = 8 * o + r.childOctant;
          if (!writers[f].Append(childPaths[f], r.record, &octantFailure[o])) {
            throw std::runtime_error(octantFailure[o]);
          }
        }
        reached[o] += down;
      });
      for (size_t o = 0; o < 8; ++o) {
        if (reached[o] > 0) root.childMask |= static_cast<uint8_t>(1 << o);
      }
    };
    std::string streamError;
    if (!RunBatches(input, workers, prepare, deliver, &streamError)) {
      if (error) *error = "root pass failed on " + input.string() + ": " + streamError;
      return false;
    }
  }
  children.clear();
  for (int f = 0; f < files; ++f) {
    if (writers[f].open() && !writers[f].Close(error)) return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (reached[i] == 0) continue;
    TopNode top;
    top.reached = reached[i];
    if (!s.twoLevels) {
      top.file = {fileName(i), kids[i].cube, 1, writers[i].path(), writers[i].count()};
    } else {
      top.finished = true;
      top.blob = MakeNodeBlob(std::string("r") + static_cast<char>('0' + i), kids[i], s.hasRgb, s.hasIntensity,
                              s.hasClass);
      kids[i] = TreeNode{};
      for (int j = 0; j < 8; ++j) {
        const ChildWriter& w = writers[8 * i + j];
        if (!w.open()) continue;
        top.children.push_back({fileName(8 * i + j), ChildCube(ChildCube(s.cube, i), j), 2, w.path(), w.count()});
      }
    }
    children.push_back(std::move(top));
  }
  const NodeBlob blob = MakeNodeBlob("r", root, s.hasRgb, s.hasIntensity, s.hasClass);
  if (!sink.Write(blob.name, blob.bytes.data(), blob.bytes.size(), blob.childMask, blob.level, blob.pointCount,
                  index, error)) {
    return false;
  }
  PrintProgress("indexing", sink.stored + DroppedPointCounter().load(), expectedTotal);
  return true;
}

// One pass over every point for the real extremes and the outlier tails;
// each worker keeps its own collector. `scan` names the pass in a failure.
// failedOn begins the message of a stream that fails: "<which> scan failed on ".
bool ScanExtremes(const BuildOptions& options, unsigned workers, const char* failedOn, AxisExtremes& extremes,
                  std::string* error) {
  struct alignas(64) PerWorker {
    AxisExtremes extremes;  // each on its own cache lines: the counters are written per point
  };
  std::vector<PerWorker> perWorker(std::max(1u, workers));
  for (const auto& input : options.inputs) {
    std::string streamError;
    const bool ok = RunBatches(
        input, workers,
        [&](unsigned worker, size_t, const pg::LasPoint* points, size_t n) {
          AxisExtremes& e = perWorker[worker].extremes;
          for (size_t k = 0; k < n; ++k) e.Add(points[k].x, points[k].y, points[k].z);
        },
        [](size_t) {}, &streamError);
    if (!ok) {
      if (error) *error = failedOn + input.string() + ": " + streamError;
      return false;
    }
  }
  for (const PerWorker& w : perWorker) extremes.Merge(w.extremes);
  return true;
}

// One pass feeding every point, in file order, to the spacing sampler.
bool MeasureSpacingStreaming(const BuildOptions& options, unsigned workers, const TileBounds& bounds, double hint,
                             double& spacing, uint64_t& queries, uint64_t& windows, std::string* error) {
  spacing = 0;
  queries = windows = 0;
  SpacingSampler sampler(bounds, hint);
  std::vector<std::vector<double>> slots(BatchSlots(workers));
  for (const auto& input : options.inputs) {
    std::string streamError;
    const bool ok = RunBatches(
        input, workers,
        [&](unsigned, size_t slot, const pg::LasPoint* points, size_t n) {
          std::vector<double>& xyz = slots[slot];
          xyz.resize(3 * n);
          for (size_t k = 0; k < n; ++k) {
            xyz[3 * k] = points[k].x;
            xyz[3 * k + 1] = points[k].y;
            xyz[3 * k + 2] = points[k].z;
          }
        },
        [&](size_t slot) {
          const std::vector<double>& xyz = slots[slot];
          for (size_t k = 0; k + 2 < xyz.size(); k += 3) sampler.AddPoint(xyz[k], xyz[k + 1], xyz[k + 2]);
        },
        &streamError);
    if (!ok) {
      if (error) *error = "spacing pass failed on " + input.string() + ": " + streamError;
      return false;
    }
  }
  spacing = sampler.Result(queries, windows);
  return true;
}

}  // namespace

bool BuildOutOfCore(const BuildOptions& options, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const unsigned workers = static_cast<unsigned>(ResolveThreads(options.threads));
  SetStreamingWorkers(workers);
  std::cout << "  probing " << options.inputs.size() << " input file(s)..." << std::endl;
  LasProbe summary;
  std::vector<LasProbe> probes;
  if (!ProbeInputs(options, summary, probes, error)) return false;
  if (!CheckInputPlaces(options, probes, error)) return false;
  const uint64_t P = summary.pointCount;
  TileBounds bounds{summary.minX, summary.maxX, summary.minY, summary.maxY, summary.minZ, summary.maxZ};
  bool recovered = false;
  // A box with a bound that is no finite number cannot place the cube either.
  const bool finite = std::isfinite(bounds.minX) && std::isfinite(bounds.maxX) && std::isfinite(bounds.minY) &&
                      std::isfinite(bounds.maxY) && std::isfinite(bounds.minZ) && std::isfinite(bounds.maxZ);
  const bool degenerate =
      !finite || (!(bounds.maxX > bounds.minX) && !(bounds.maxY > bounds.minY) && !(bounds.maxZ > bounds.minZ));
  PointWindow window;
  // One pass finds the real extremes and the outlier tails. It also runs when
  // the header boxes are degenerate, whatever the filter says: those boxes
  // cannot place the cube.
  if ((options.outlierFilter || degenerate) && P > 1) {
    if (degenerate) {
      std::cout << "  WARNING: LAS header bounding box is " << (finite ? "degenerate (zero span)" : "not finite")
                << " for " << P
                << " point(s) - scanning the actual coordinates to recover real bounds..." << std::endl;
    }
    // With degenerate boxes the pass recovers the bounds first and says so;
    // the outlier scan's line follows, as for a pass of its own.
    if (options.outlierFilter && !degenerate) std::cout << "  outlier scan (one extra pass) ..." << std::flush;
    AxisExtremes extremes;
    std::string scanError;
    if (!ScanExtremes(options, workers, degenerate ? "bounds recovery scan failed on " : "outlier scan failed on ", extremes, &scanError)) {
      if (!degenerate) std::cout << std::endl;
      if (degenerate) return fail("header bounds are invalid and the recovery scan failed: " + scanError);
      return fail(scanError);
    }
    if (extremes.total == 0) return fail("header bounds are invalid and the recovery scan failed: bounds recovery scan found no points");
    double scanMin[3], scanMax[3];
    AnalyseOutliers(extremes, window, scanMin, scanMax);
    if (!options.outlierFilter) window = PointWindow{};
    double* lo[3] = {&bounds.minX, &bounds.minY, &bounds.minZ};
    double* hi[3] = {&bounds.maxX, &bounds.maxY, &bounds.maxZ};
    // Header boxes that do not hold the points (some writers store raw
    // integers there) would misplace the whole octree: the real extremes win.
    // A box missed by less than a coordinate step is the rounding of the
    // points to the file's scale, not a wrong header.
    bool outside = false;
    for (int a = 0; a < 3; ++a) {
      const double slack = std::max(1e-6 * std::max(1.0, std::abs(*hi[a] - *lo[a])), summary.coordinateStep[a]);
      outside = outside || scanMin[a] < *lo[a] - slack || scanMax[a] > *hi[a] + slack;
    }
    if (degenerate || outside) {
      for (int a = 0; a < 3; ++a) {
        *lo[a] = scanMin[a];
        *hi[a] = scanMax[a];
      }
      recovered = true;
      if (!degenerate) {
        if (options.outlierFilter) std::cout << std::endl;
        std::cout << "  WARNING: the points lie outside the header bounding box; the scanned bounds are used"
                  << std::endl;
      }
      std::cout << "  recovered bounds: X[" << bounds.minX << ".." << bounds.maxX << "] Y[" << bounds.minY << ".."
                << bounds.maxY << "] Z[" << bounds.minZ << ".." << bounds.maxZ << "]" << std::endl;
      if (degenerate && options.outlierFilter) std::cout << "  outlier scan (one extra pass) ... done" << std::endl;
    } else if (options.outlierFilter) {
      std::cout << " done" << std::endl;
    }
    const char axes[3] = {'X', 'Y', 'Z'};
    for (int a = 0; a < 3 && options.outlierFilter; ++a) {
      if (window.cut[a]) {
        std::printf(
            "NOTICE outlier points left out on %c: kept [%.3f .. %.3f] m, header said [%.3f .. %.3f] m, scan saw "
            "[%.3f .. %.3f] m. A point farther from the cloud than the cloud is thick would set the origin and the "
            "root cube.\n",
            axes[a], window.keptMin[a], window.keptMax[a], *lo[a], *hi[a], scanMin[a], scanMax[a]);
        *lo[a] = window.keptMin[a];
        *hi[a] = window.keptMax[a];
      } else if (window.undetermined[a]) {
        std::printf(
            "NOTICE outlier check on %c undetermined: the %zu most extreme points at each end were all still "
            "separated by gaps larger than the rest, so the body of the cloud was not reached. Nothing was cut.\n",
            axes[a], kTailSize);
      }
    }
    std::fflush(stdout);
  }
  const SceneOrigin origin = options.hasOrigin ? SceneOrigin{options.origin[0], options.origin[1], options.origin[2]}
                                               : SceneOrigin{bounds.minX, bounds.minY, bounds.minZ};
  const double rx0 = bounds.minX - origin.x, rx1 = bounds.maxX - origin.x;
  const double ry0 = bounds.minY - origin.y, ry1 = bounds.maxY - origin.y;
  const double rz0 = bounds.minZ - origin.z, rz1 = bounds.maxZ - origin.z;
  double size = std::max({rx1 - rx0, ry1 - ry0, rz1 - rz0});
  if (!(size > 0)) size = 1;
  const OctreeCube cube{(rx0 + rx1) / 2 - size / 2, (ry0 + ry1) / 2 - size / 2, (rz0 + rz1) / 2 - size / 2, size};
  RootSettings rs;
  rs.origin = origin;
  rs.cube = cube;
  rs.hasRgb = summary.hasRgb;
  rs.hasIntensity = summary.hasIntensity;
  rs.hasClass = summary.hasClass;
  rs.colours16 = summary.maxColour > 255;
  rs.shift = IntensityShiftFor(summary.intensityP995);
  rs.window = &window;
  if (summary.hasIntensity) {
    std::cout << "  intensity: 99.5th percentile " << summary.intensityP995 << " -> shift " << rs.shift
              << " (peak maps to " << (summary.intensityP995 >> rs.shift) << ")" << std::endl;
  }
  const int g = std::max(options.grid, 2);
  const double rootSpacing = size / g;
  const double v = HeaderSpacing(probes);
  double u = options.minSpacingAuto ? v : options.minSpacing;
  if (options.minSpacingMeasured) {
    std::cout << "  measuring native spacing (one extra pass) ..." << std::flush;
    double m = 0;
    uint64_t queries = 0, windows = 0;
    std::string measureError;
    if (!MeasureSpacingStreaming(options, workers, bounds, v, m, queries, windows, &measureError)) {
      std::cout << std::endl;
      std::cerr << "ERROR: " << measureError << std::endl;
      return fail(measureError);
    }
    if (m <= 0) {
      std::cout << " NOT MEASURED (" << queries << " usable queries in " << windows << " windows) - every point is kept"
                << std::endl;
      u = 0;
    } else {
      const bool capped = options.minSpacingCap > 0 && m > options.minSpacingCap;
      u = capped ? options.minSpacingCap : m;
      std::cout << " " << m << " m (" << queries << " queries, " << windows << " windows)";
      if (capped) std::cout << " -> capped to " << u << " m";
      std::cout << std::endl;
    }
  }
  const int maxLevel = MaxLevelFor(size, g, u);
  rs.grid = g;
  rs.scale = g / cube.size;
  rs.maxLevel = maxLevel;
  std::cout << "  files=" << options.inputs.size() << " points=" << P << " rgb=" << summary.hasRgb
            << " intensity=" << summary.hasIntensity << " class=" << summary.hasClass << " cubeSize=" << size
            << " rootSpacing=" << rootSpacing << std::endl;
  if (u > 0) {
    std::cout << "  min-spacing=" << u << " m -> maxLevel=" << maxLevel
              << " (overlap surplus is dropped below this cell size)" << std::endl;
  } else if (v > 0) {
    std::cout << "  no min-spacing: every point is kept. Densest input suggests " << v << " m (--min-spacing auto)"
              << std::endl;
  }
  // The new octree is made in a staging folder that replaces the old one only
  // once it is complete.
  base::AtomicFolder folder;
  if (base::Status st = folder.Open(options.output / pg::octree_file::kFolderName); !st) {
    return fail("cannot write the octree: " + st.message());
  }
  const std::filesystem::path temp = folder.path() / "_tmp";
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  BlobSink sink;
  if (base::Status st = sink.file.Open(folder.path() / pg::octree_file::kBlobName); !st) {
    return fail("failed to open octree.bin: " + st.message());
  }
  sink.buffer.Attach(sink.file.stream());
  RasterStack rasters;
  if (!options.rasterOut.empty()) {
    double resolution = options.rasterRes;
    if (resolution <= 0) {
      resolution = AutoRasterRes(v);
      std::cout << "  native spacing ~" << v << " m -> raster-res auto = " << resolution << " m" << std::endl;
    }
    if (!rasters.Allocate(rx0, rx1, ry0, ry1, resolution, rs.hasRgb, error)) return false;
    rs.rasters = &rasters;
  }
  const uint64_t expected0 = P - std::min(P, window.expectedLeftOut);
  DroppedPointCounter().store(0);
  SetProgressStart();
  std::cout << "  root pass (streaming)..." << std::endl;
  // Any choice gives the same octree; two levels save a pass over the files
  // of children that hold more than a node finished in memory.
  rs.twoLevels = maxLevel >= 2 && expected0 > 4 * std::max<uint64_t>(options.chunk, 1);
  for (int i = 0; i < 8; ++i) {
    rs.childCubes[i] = ChildCube(cube, i);
    rs.childScales[i] = g / rs.childCubes[i].size;
  }
  NodeIndex index;
  std::vector<TopNode> children;
  uint64_t leftOut = 0;
  if (!RootPass(options, probes, rs, workers, temp, sink, index, children, leftOut, expected0, error)) return false;
  if (leftOut > window.expectedLeftOut) {
    std::cout << "  WARNING: the outlier scan expected at most " << window.expectedLeftOut
              << " point(s) beyond the window and the root pass left out " << leftOut << std::endl;
  }
  if (leftOut > 0) std::cout << "  outlier points left out: " << leftOut << " of " << P << std::endl;
  if (rs.rasters) {
    if (!rasters.Write(options.rasterOut, origin, error)) return false;
    rasters = RasterStack{};  // its accumulators are not needed by the node phase
  }
  SetProgressStart();
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string name = children[i].finished ? children[i].blob.name : children[i].file.name;
    std::cout << "  chunk " << name << " points=" << children[i].reached << std::endl;
  }
  NodeSettings ns;
  ns.tempFolder = temp;
  ns.grid = g;
  ns.maxLevel = maxLevel;
  ns.hasRgb = rs.hasRgb;
  ns.hasIntensity = rs.hasIntensity;
  ns.hasClass = rs.hasClass;
  ns.chunk = std::max<uint64_t>(options.chunk, 1);
  ns.expectedTotal = P - std::min(P, leftOut);
  if (!RunNodePhase(ns, children, static_cast<int>(workers), sink, index, error)) return false;
  if (base::Status st = sink.file.Commit(); !st) return fail("failed writing octree.bin: " + st.message());
  std::filesystem::remove_all(temp, ec);
  OctreeSummary s;
  s.grid = g;
  s.rootCube = cube;
  s.origin = origin;
  s.attributeMask = AttributeMask(rs.hasRgb, rs.hasIntensity, rs.hasClass);
  s.sourcePointCount = P;
  s.minSpacing = u;
  s.boundsRecovered = recovered;
  s.outOfCore = true;
  s.outlierPointCount = leftOut;
  if (!WriteHierarchyAndMetadata(folder.path(), index, s, options, error)) return false;
  if (base::Status st = folder.Commit(); !st) return fail("cannot write the octree: " + st.message());
  return true;
}

double EstimateOctreeSpacing(const pg::OctreeReader& reader) {
  std::map<int, uint64_t> perLevel;
  uint64_t total = 0;
  for (const pg::OctreeNode& n : reader.nodes) {
    perLevel[n.depth] += n.pointCount;
    total += n.pointCount;
  }
  if (total == 0) return 0;
  uint64_t running = 0;
  for (const auto& [level, count] : perLevel) {
    running += count;
    if (running * 2 >= total) return reader.rootSpacing / std::ldexp(1.0, level);
  }
  return 0;
}

bool RastersFromOctree(const BuildOptions& options, std::string* error) {
  const std::filesystem::path folder = pg::ResolveOctreeFolder(options.rasterFromOctree);
  pg::OctreeReader reader;
  if (!reader.Open(folder, error)) return false;
  std::cout << "[octor] rasters from " << folder.string() << std::endl;
  std::cout << "  nodes=" << reader.nodes.size() << " points=" << reader.pointCount
            << " rootSpacing=" << reader.rootSpacing << std::endl;
  const double minX = reader.rootCube[0], minY = reader.rootCube[1], size = reader.rootCube[3];
  double resolution = options.rasterRes;
  if (resolution <= 0) {
    const double native = EstimateOctreeSpacing(reader);
    resolution = AutoRasterRes(native);
    std::cout << "  native spacing ~" << native << " m -> raster-res auto = " << resolution << " m" << std::endl;
  }
  RasterStack rasters;
  if (!rasters.Allocate(minX, minX + size, minY, minY + size, resolution, (reader.availableAttributeMask & 2) != 0,
                        error)) {
    return false;
  }
  SetProgressStart();
  const uint64_t total = reader.pointCount;
  uint64_t done = 0;
  pg::TilePointData points;
  for (size_t i = 0; i < reader.nodes.size(); ++i) {
    std::string readError;
    if (!reader.ReadNode(static_cast<int32_t>(i), points, &readError)) {
      if (error) *error = "failed reading node " + std::to_string(i) + ": " + readError;
      return false;
    }
    const size_t n = points.positions.size() / 3;
    const bool hasI = points.intensities.size() == n, hasC = points.colours.size() == 3 * n;
    for (size_t k = 0; k < n; ++k) {
      rasters.Add(points.positions[3 * k], points.positions[3 * k + 1], points.positions[3 * k + 2],
                  hasI ? points.intensities[k] : 0, hasC ? points.colours[3 * k] : 0,
                  hasC ? points.colours[3 * k + 1] : 0, hasC ? points.colours[3 * k + 2] : 0);
    }
    done += reader.nodes[i].pointCount;
    PrintProgress("rasterizing octree", done, total);
  }
  PrintProgress("rasterizing octree", total, total);
  const SceneOrigin origin{reader.sceneOrigin[0], reader.sceneOrigin[1], reader.sceneOrigin[2]};
  return rasters.Write(options.rasterOut, origin, error);
}

}  // namespace lumetra::octree
