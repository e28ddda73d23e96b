// The dense cloud and surface model of a satellite block: every usable pair of
// scenes becomes one stereo model, matched once on epipolar rasters resampled
// through the two RPC sensors; its points go straight into one LAS cloud and
// one surface-model grid, after an optional height alignment of the pairs.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/atomic_folder.h"
#include "base/parallel_for.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/dsm_filters.h"
#include "tools/densor/dsm_grid.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/regularize_report.h"
#include "tools/densor/satellite/pair_aligner.h"
#include "tools/densor/satellite/pair_matching.h"
#include "tools/densor/satellite/scene_level.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/surface/cloud_snap.h"
#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/regularize.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// About 12 GB of accumulation grid.
constexpr double kMaxSatelliteGridCells = 200e6;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The text is built in a 256 byte buffer: snprintf cuts a longer one at 255 characters and still
// ends it with a zero. A progress line with two very long scene labels therefore loses its tail,
// not the run. Strings have to be passed as c_str(), since the values go through C varargs.
std::string Formatted(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Without pair corrections pairAlign is null and the key is left out of the JSON, as are gpuError
// when it is empty and regularize when that step did not run. The timings are read from the
// report, so they must be set before this call.
void WriteSatelliteReport(const fs::path& path, const DenseReport& r, int level, const nlohmann::json* pairAlign) {
  nlohmann::json j;
  j["ok"] = r.ok;
  // A run that ended ok can still carry a message, the note about a cloud.laz that was not
  // written; it must not show up here as an error.
  j["error"] = r.ok ? std::string() : r.message;
  j["mode"] = "satellite";
  j["images"] = r.images;
  j["pairs"] = r.sgmPairs;
  j["matchedMpx"] = r.matchedMpx;
  j["clampedPairs"] = r.clampedPairs;
  j["sgmDevice"] = r.sgmDevice;
  if (!r.gpuError.empty()) j["gpuError"] = r.gpuError;
  j["points"] = static_cast<uint64_t>(std::max<int64_t>(0, r.points));
  j["gsd"] = r.gsd;
  j["level"] = level;
  j["dsmCell"] = r.dsmCell;
  j["dsmCells"] = static_cast<uint64_t>(r.cells);
  j["dsmFilled"] = static_cast<uint64_t>(r.gridCellsFilled);
  j["holeFill"] = {{"cells", static_cast<uint64_t>(r.holeFill.holeCells)},
                   {"holes", static_cast<uint64_t>(std::max(0, r.holeFill.holes))},
                   {"mask", "dsm_fill.tif"}};
  if (r.regularizeRan) j["regularize"] = RegularizeReportJson(r);
  if (pairAlign) j["pairAlign"] = *pairAlign;
  j["seconds"] = {{"depth", r.phaseSeconds[1]}, {"output", r.phaseSeconds[3]}, {"total", r.phaseSeconds[4]}};
  // A failure to write the report does not fail the run.
  (void)base::WriteFileAtomic(path, ReportJsonText(j));
}

}  // namespace

// Plans the pairs, sizes the grid, matches pair after pair, aligns them if asked, then turns the
// grid into the surface model and finishes the cloud. Everything is written to the staging folder,
// and Commit near the end is what publishes it. Failures come back in the report as ok = false
// with a message, a cancel as cancelled with an empty message.
DenseReport BuildSatelliteDense(const pg::PhotoBlock& block, const fs::path& outputFolder,
                                const SatelliteDenseOptions& options, const DenseProgressFn& progress,
                                std::atomic<bool>* cancel) {
  const Clock::time_point start = Clock::now();
  DenseReport report;
  report.matcherText = "SGM";
  const unsigned threads = base::ResolveThreadCount(static_cast<unsigned>(std::max(0, options.threads)));
  auto emit = [&](const char* stage, int done, int total, const std::string& text) {
    if (progress) progress(DenseProgress{stage, done, total, text});
  };
  std::error_code ec;
  // The products are written into a staging folder and published together
  // at the end; a failed or killed run leaves those of an earlier run alone.
  base::OutputSet products;
  // Fills in the message and the total time but does not touch report.ok, so a failure after ok
  // was set has to clear it first.
  auto fail = [&](std::string message) {
    report.message = products.Unstaged(std::move(message));
    report.phaseSeconds[4] = SecondsSince(start);
    return report;
  };
  if (base::Status opened = products.Open(outputFolder); !opened) return fail(opened.message());
  for (const char* name : {"report.json", "cloud.laz", "cloud.las"}) products.PublishLast(name);
  const fs::path stage = products.staging();
  const fs::path las = stage / "cloud.las", laz = stage / "cloud.laz";
  const fs::path dsm = stage / "dsm.tif", fill = stage / "dsm_fill.tif";
  const fs::path reportPath = stage / "report.json";
  // The report names the published paths, not the staging ones that the writers below use.
  report.cloudLas = products.Published(las).string();
  report.dsmTif = products.Published(dsm).string();
  report.dsmFillTif = products.Published(fill).string();
  report.reportJson = products.Published(reportPath).string();
  emit("plan", 0, 1, "coppie satellitari");
  if (options.level < 0) return fail("the matching level cannot be negative (" + std::to_string(options.level) + ")");

  std::vector<SatellitePair> pairs = PlanSatellitePairs(block, options.minBaseToHeight);
  if (pairs.empty()) {
    return fail(Formatted("no pair of satellite scenes with a stereo base (B/H at least %f) and a common area",
                          options.minBaseToHeight));
  }
  const int n = static_cast<int>(pairs.size());
  report.images = static_cast<int>(block.images.size());
  emit("plan", 1, 1, std::to_string(n) + " coppie");

  // The cell doubles with the level up to 3 and then stops: levels 0, 1, 2, 3 give 1, 2, 4, 8, and
  // level 4 still gives 8. The matcher gets the level itself, not clamped.
  const int cellFactor = 1 << std::clamp(options.level, 0, 3);
  double meanGsd = 0;
  for (const SatellitePair& p : pairs) meanGsd += p.stereo->groundPixel;
  // The mean ground pixel of the pairs times the factor: pairs of 0.9, 1.0 and 1.1 m at level 1
  // give cells of 2 m.
  const double gsd = cellFactor * meanGsd / n;
  report.gsd = gsd;
  report.dsmCell = gsd;

  pg::Polygon area;
  for (const PlanPoint& v : options.area) area.push_back({v.x, v.y});
  // The box starts inside out, so the first vertex sets all four sides. A given area replaces the
  // pair polygons here instead of being cut with them; the cut comes later, cell by cell.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  auto widen = [&](const pg::Vec2& v) {
    minX = std::min(minX, v.x), minY = std::min(minY, v.y);
    maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
  };
  if (!area.empty()) {
    for (const pg::Vec2& v : area) widen(v);
  } else {
    for (const SatellitePair& p : pairs) {
      for (const pg::Vec2& v : p.polygon) widen(v);
    }
  }
  // The grid is held whole in memory: an area far beyond the scenes (or a
  // broken sensor model) is refused before anything is allocated.
  const double gridColumns = std::ceil((maxX - minX) / gsd), gridRows = std::ceil((maxY - minY) / gsd);
  // Written as a negated "<=" so that a NaN from broken bounds is refused too; a plain ">" would
  // let it through. 14000 x 14000 cells (196 million) pass, 15000 x 15000 (225 million) do not.
  if (!(gridColumns * gridRows <= kMaxSatelliteGridCells)) {
    return fail(Formatted("the surface model grid is too large (%.0f x %.0f cells of %.2f m)", gridColumns, gridRows,
                          gsd));
  }
  DsmGrid grid(minX, minY, maxX, maxY, gsd);
  LasWriter writer;
  std::string error;
  if (!writer.Open(las, minX, minY, pairs.front().height, block.epsg, &error)) return fail(error);

  // A single pair has nothing to be aligned with. With more than 255 pairs the alignment is
  // skipped without a message and the points go in as matched.
  const bool align = options.alignPairs && n >= 2 && n <= 255;
  const fs::path pairsFile = outputFolder / "pairs.tmp";
  // Destroyed on every way out, which removes pairs.tmp.
  std::unique_ptr<PairAligner> aligner;
  if (align) {
    aligner = std::make_unique<PairAligner>();
    if (!aligner->Open(pairsFile, grid.west(), grid.north(), grid.cell(), grid.width(), grid.height(), n)) {
      return fail("cannot write " + pairsFile.string() + ": " + std::strerror(errno));
    }
  }

  // Both caches outlive the loop, so pairs that share a scene go through the same ones.
  SceneLevelCache coarse(block), matching(block);
  std::vector<std::string> labels(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Tested once before each pair, so a cancel during a match waits for that match to end.
    // Returning without fail keeps the message empty, and nothing has been published yet.
    if (cancel && cancel->load()) {
      report.cancelled = true;
      report.phaseSeconds[4] = SecondsSince(start);
      return report;
    }
    const SatellitePair& pair = pairs[static_cast<size_t>(i)];
    // The stereo model decides which scene is the left one: a swapped pair (0, 1) is matched with
    // scene 1 on the left and scene 0 on the right.
    const int leftImage = pair.stereo->swapped ? pair.second : pair.first;
    const int rightImage = pair.stereo->swapped ? pair.first : pair.second;
    const std::string label = block.images[static_cast<size_t>(leftImage)].label + " - " +
                              block.images[static_cast<size_t>(rightImage)].label;
    emit("depth", i, n, label);
    PairMatchResult matched = MatchSatellitePair(pair, leftImage, rightImage, coarse, matching, options.level,
                                                 options.useGpu, cellFactor, area, report, threads);
    if (!matched.ok) return fail(matched.error);
    const int64_t count = static_cast<int64_t>(matched.points.size());
    report.depthPixels += count;
    report.points += count;
    labels[static_cast<size_t>(i)] = label;
    // The corrections depend on all the pairs, so with an aligner the points wait in pairs.tmp and
    // reach the grid and the cloud in Replay. Adding them here as well would count them twice.
    if (aligner) {
      if (!aligner->AddPair(i, matched.points)) {
        return fail("cannot write " + pairsFile.string() + ": " + std::strerror(errno));
      }
    } else {
      grid.AddPoints(matched.points);
      writer.Append(matched.points, -1);
    }
    emit("depth", i + 1, n,
         Formatted("%s: B/H %.2f, quote %.1f..%.1f m, %d disparità, %zu punti", label.c_str(),
                   pair.stereo->baseToHeight, matched.low, matched.high, matched.disparities, matched.points.size()));
  }
  // Counted from the start of the run, so planning is part of the "depth" time.
  report.phaseSeconds[1] = SecondsSince(start);
  // Pairs that matched nothing would leave an empty surface model over an
  // earlier one: a failure, with the rasters and the report left as they were.
  if (report.points <= 0) {
    return fail(std::string("no point: the satellite pairs matched nothing") + (area.empty() ? "" : " inside the area"));
  }

  std::optional<nlohmann::json> pairAlign;
  if (aligner) {
    emit("output", 0, 3, "coppie allineate in quota: stima");
    // Solve and Replay return false both for a cancel and for a read error; the cancel flag tells
    // the two apart, and a cancel leaves no error text.
    auto readFailure = [&] {
      if (cancel && cancel->load()) {
        report.cancelled = true;
        return fail("");
      }
      return fail("cannot read " + pairsFile.string());
    };
    if (!aligner->Solve(cancel)) return readFailure();
    pairAlign = nlohmann::json::array();
    for (int i = 0; i < n; ++i) {
      // Index i is the one the pair was given in AddPair, so corrections and labels line up.
      const PairCorrection& c = aligner->Corrections()[static_cast<size_t>(i)];
      pairAlign->push_back({{"pair", labels[static_cast<size_t>(i)]},
                            {"shift", c.shift},
                            {"tiltEastPerKm", c.tiltEastPerKm},
                            {"tiltNorthPerKm", c.tiltNorthPerKm},
                            {"blocks", c.blocks},
                            {"residual", c.residual}});
      emit("output", 0, 3,
           Formatted("%s: %+.2f m, inclinazione %+.2f / %+.2f m/km (est / nord), resto %.2f m",
                     labels[static_cast<size_t>(i)].c_str(), c.shift, c.tiltEastPerKm, c.tiltNorthPerKm, c.residual));
    }
    emit("output", 0, 3, "coppie allineate in quota: punti corretti");
    // Does for the corrected points what the loop above does directly when there is no aligner.
    // The height raster must not be taken before this has ended.
    const bool replayed = aligner->Replay(cancel, [&](std::vector<DensePoint>& points) {
      grid.AddPoints(points);
      writer.Append(points, -1);
    });
    if (!replayed) return readFailure();
  }

  // The surface model, inside the area the pairs cover.
  emit("output", 0, 3, "DSM");
  std::vector<float> heights = grid.HeightRaster();
  const int width = grid.width(), rows = grid.height();
  // A cell counts as inside when its centre lies in at least one pair polygon and, if an area was
  // given, in that area too. The hole filling gets this mask along with the heights.
  std::vector<uint8_t> inside(heights.size(), 0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      // Row 0 is the northern edge, so y falls as r grows: with west 1000, north 5000 and 2 m
      // cells, row 3, column 4 has its centre at (1009, 4993).
      const pg::Vec2 centre{grid.west() + (c + 0.5) * grid.cell(), grid.north() - (r + 0.5) * grid.cell()};
      bool in = false;
      for (const SatellitePair& p : pairs) {
        if (pg::PolygonContains(p.polygon, centre)) {
          in = true;
          break;
        }
      }
      if (in && !area.empty()) in = AreaContains(area, centre.x, centre.y);
      const size_t at = static_cast<size_t>(r) * width + c;
      inside[at] = in ? 1 : 0;
      // The grid is a box, so points may have landed in its corners outside the area or the
      // polygons; their heights are dropped here.
      if (!in) heights[at] = kEmptyHeight;
    }
  }
  report.cells = static_cast<int64_t>(heights.size());
  // Counted before the holes are filled, because FillDsmHoles writes into the same heights.
  // cellsWithValue is counted later, on the heights as written to dsm.tif.
  report.gridCellsFilled = DsmGrid::CountHeights(heights);
  std::vector<uint8_t> fillMask(heights.size(), 0);
  report.holeFill = FillDsmHoles(heights, fillMask, inside, width, rows, grid.cell(), kEmptyHeight);
  report.holeFillRan = true;
  // Declared outside the branch because the cloud is snapped to these surfaces further down. If
  // both options are set, regularising wins and the denoising is not run.
  RegularizedSurface regularized;
  if (options.regularize) {
    emit("output", 0, 3, "DSM: superfici regolarizzate (piani, spigoli netti)");
    regularized = RegularizeDsm(heights, width, rows, kEmptyHeight, grid.cell(), options.regularizeOptions, static_cast<int>(threads));
    // A copy, not a move: regularized is read again by KeepRegularisation and SnapCloudToSurfaces.
    heights = regularized.heights;
    KeepRegularisation(report, regularized);
  } else if (options.denoise) {
    emit("output", 0, 3, "DSM: grana tolta (mediana, piani)");
    // About one metre in cells, but at least 2: cells of 0.3 m give 3, cells of 1 m or more give
    // 2.
    const int window = std::max(2, static_cast<int>(std::lround(1.0 / grid.cell())));
    heights = DenoiseDsm(heights, width, rows, kEmptyHeight, window, options.denoiseTolerance, static_cast<int>(threads));
  }
  if (!grid.WriteRaster(dsm, &heights, nullptr, 0, block.epsg, block.crsWkt, &error)) return fail(error);
  report.cellsWithValue = DsmGrid::CountHeights(heights);
  if (!grid.WriteRaster(fill, nullptr, &fillMask, 255, block.epsg, block.crsWkt, &error)) return fail(error);
  emit("output", 1, 3, "nuvola");
  // The LAS has to be complete on disk before the snapping and the LAZ conversion open it by its
  // path.
  if (!writer.Close(&error)) return fail(error);
  if (options.regularize) {
    emit("output", 1, 3, "nuvola: nebbia tolta, punti sulle superfici");
    CloudSnapStats snap;
    if (!SnapCloudToSurfaces(las, grid.west(), grid.north(), grid.cell(), width, rows, kEmptyHeight, regularized,
                             options.regularizeOptions, false, &snap, &error)) {
      return fail(error);
    }
    KeepCloudSnap(report, snap);
  }
  report.ok = true;
  // Comes after the snapping, so the compressed copy holds the same points as the final LAS.
  if (options.laz) {
    emit("output", 2, 3, "LAZ");
    // As in the aerial build, the LAS stays the cloud whatever happens to its
    // compressed copy: a missing cloud.laz is noted, not a failed run.
    // Only a compressed copy that was written is named, so the run's last
    // lines never point at a missing cloud.laz.
    if (ConvertLasToLaz(las, laz, &error)) {
      report.cloudLaz = products.Published(laz).string();
    } else {
      report.message = LazNotWrittenNote(error);
    }
  }
  report.phaseSeconds[4] = SecondsSince(start);
  // The output time is what remains after matching: a total of 55 s with 40 s of depth gives 15 s.
  // Writing the report and publishing are not included.
  report.phaseSeconds[3] = report.phaseSeconds[4] - report.phaseSeconds[1];
  // Has to come before Commit, since the report is one of the staged products, and after ok and
  // the times are set, since it records them.
  WriteSatelliteReport(reportPath, report, options.level, pairAlign ? &*pairAlign : nullptr);
  if (base::Status published = products.Commit(); !published) {
    // ok was already set for the report, and fail would leave it true.
    report.ok = false;
    return fail(published.message());
  }
  // Called after Commit because cloudLas is the published path, where this run's cloud is not
  // found any earlier.
  if (options.onLasReady) options.onLasReady(report.cloudLas);
  emit("output", 3, 3, "fatto");
  return report;
}

}  // namespace lumetra::dense
