// The dense build of a block, from the plan to the published products.
//
// Sections (each opens with a "=====" line):
//   Plan: usable images, ground ranges, stereo pairs   PlanDense, MeasureGround, ImageGroundRange
//   Shared pieces of the phases                        RgbLevel
//   report.json                                        WriteReportJson, SolidReportJson
//   Three-axis merge and orientation check             MergeAlongThreeAxes, CheckPlanOrientation
//   The run: its state                                 BuildRun
//   Engines and plan                                   ChooseEngines, PlanRun
//   Depth stage                                        MatchDepths, MatchImageDepth, MatchByPatchMatch
//   Fusion and cloud                                   FuseDepths, FuseImage, MergeCloud, FillSurfaceGrid
//   Surface model                                      WriteSurfaceModel, RepairSurfaceModel, MeasureCoverage
//   Solid surface                                      BuildSolidSurface
//   Orthophoto, publication and the entry              PublishProducts, BuildDense
//
// Sections, in order:
//   - tiles, usable images and ground ranges
//   - planning the dense area and measuring the ground
//   - RGB levels and spill tiles
//   - the report JSON
//   - axis merge and plan orientation check
//   - the run: engines, levels, planning by tie points or on the ground
//   - depth matching: patch match, per image, all images
//   - fusion
//   - products: the staging folder, the merged cloud
//   - the surface: grid fill, crowns, water, pits and needles, roof holes, smoothing, heights
//   - cloud completion, model repair and writing, coverage and snapping
//   - the solid surface, the ortho step and publishing
//   - BuildDense
#include "tools/densor/build/dense_build.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <opencv2/core/utility.hpp>

#include "base/resource_usage.h"
#include "base/json.h"

#include "base/atomic_file.h"
#include "base/atomic_folder.h"
#include "base/parallel_for.h"
#include "pg/epipolar_sampler.h"
#include "pg/frame_camera.h"
#include "pg/image_tile_source.h"
#include "pg/overview_matching.h"
#include "tools/densor/build/cell_colours.h"
#include "tools/densor/build/depth_map_cache.h"
#include "tools/densor/build/grid_merge.h"
#include "tools/densor/build/covisibility.h"
#include "tools/densor/build/memory_budget.h"
#include "tools/densor/build/finishing_steps.h"
#include "tools/densor/build/stereo_coverage.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/cloud_completion.h"
#include "tools/densor/dsm_filters.h"
#include "tools/densor/dsm_grid.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/matching/fusion.h"
#include "tools/densor/matching/pair_depth.h"
#include "tools/densor/matching/stereo_network.h"
#include "tools/densor/matching/patchmatch_engine.h"
#include "tools/densor/matching/patchmatch_run.h"
#include "tools/densor/matching/sgm_band.h"
#include "tools/densor/ortho/orthophoto.h"
#include "tools/densor/regularize_report.h"
#include "tools/densor/stray_filter.h"
#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/crowns.h"
#include "tools/densor/surface/edge_file.h"
#include "tools/densor/surface/needles.h"
#include "tools/densor/surface/outlines.h"
#include "tools/densor/surface/cloud_snap.h"
#include "tools/densor/surface/regularize.h"
#include "tools/densor/surface/sam_edges.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/surface/unmeasured.h"
#include "tools/densor/solid/cloud_from_solid.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/solid/solid_preview.h"

namespace lumetra::dense {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The merge's progress texts (the window translates them by these words).
constexpr const char* kMergeGainsText = "nuvola unica: guadagni di colore delle immagini";
constexpr const char* kMergeGridText = "nuvola unica: unione su griglia comune";
constexpr const char* kMergeAxisTexts[3] = {"nuvola unica: superfici rivolte lungo x",
                                            "nuvola unica: superfici rivolte lungo y",
                                            "nuvola unica: superfici rivolte in alto o in basso"};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * values.size()));
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

}  // namespace

// ===== Plan: usable images, ground ranges, stereo pairs =====

int DensePlan::TileOf(double x, double y) const {
  if (tileColumns <= 0 || tileRows <= 0) return -1;
  const int c = std::clamp(static_cast<int>(std::floor((x - minX) / tileSide)), 0, tileColumns - 1);
  const int r = std::clamp(static_cast<int>(std::floor((y - minY) / tileSide)), 0, tileRows - 1);
  return r * tileColumns + c;
}

MergeTile DensePlan::Tile(int index) const {
  const int c = index % std::max(1, tileColumns), r = index / std::max(1, tileColumns);
  return {minX + c * tileSide, minY + r * tileSide, minX + (c + 1) * tileSide, minY + (r + 1) * tileSide};
}

std::string StereoImagePath(const pg::PhotoBlock& block, int image) {
  const pg::BlockImage& img = block.images[image];
  if (!img.stereoPath.empty()) return img.stereoPath;
  const pg::FrameCamera* camera = block.CameraOf(image);
  if (camera && camera->IsDistortionFree() && !img.hasRollingShutter) return img.sourcePath;
  return {};
}

std::vector<int> UsableImages(const pg::PhotoBlock& block, const std::vector<int>& wanted, double nadirCosine) {
  std::vector<int> out;
  const int count = static_cast<int>(block.images.size());
  if (wanted.empty()) {
    for (int i = 0; i < count; ++i) {
      if (IsNadirStereoImage(block, i, nadirCosine)) out.push_back(i);
    }
  } else {
    for (int i : wanted) {
      if (IsNadirStereoImage(block, i, nadirCosine)) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::optional<Range> SurfaceGroundRange(const surface::CoarseSurface& surface) {
  if (surface.cols <= 0 || surface.rows <= 0 ||
      surface.z.size() < static_cast<size_t>(surface.cols) * static_cast<size_t>(surface.rows)) {
    return std::nullopt;
  }
  std::vector<double> heights;
  for (float z : surface.z) {
    if (std::isfinite(z)) heights.push_back(z);
  }
  if (heights.empty()) return std::nullopt;
  const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
  Range range{surface.groundZ, *lowest, *highest};
  if (std::isfinite(surface.groundMin)) range.low = std::min(range.low, surface.groundMin);
  if (std::isfinite(surface.groundMax)) range.high = std::max(range.high, surface.groundMax);
  if (!(surface.groundZ >= range.low && surface.groundZ <= range.high)) range.center = Percentile(heights, 0.5);
  return range;
}

Range ImageGroundRange(const pg::PhotoBlock& block, int image, const Range& ground,
                       const surface::CoarseSurface* surface, double margin) {
  Range range = ground;
  const pg::FrameCamera* camera = block.CameraOf(image);
  const pg::ImagePose& pose = block.images[image].pose;
  if (camera && surface && surface->Usable() &&
      surface->z.size() >= static_cast<size_t>(surface->cols) * static_cast<size_t>(surface->rows)) {
    const pg::Polygon footprint = pg::ImageFootprint(pg::IdealCamera(*camera), pose, ground.center, 0.0);
    if (footprint.size() >= 3) {
      double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
      for (const pg::Vec2& v : footprint) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
      }
      // The nodes inside the footprint's box, clamped to the grid before any
      // conversion so a footprint reaching the horizon stays bounded.
      auto index = [](double value, int count, bool up) {
        const double v = up ? std::ceil(value) : std::floor(value);
        return static_cast<int>(std::clamp(v, -1.0, static_cast<double>(count)));
      };
      const int c0 = std::max(0, index((minX - surface->x0) / surface->step, surface->cols, true));
      const int c1 = std::min(surface->cols - 1, index((maxX - surface->x0) / surface->step, surface->cols, false));
      const int r0 = std::max(0, index((minY - surface->y0) / surface->step, surface->rows, true));
      const int r1 = std::min(surface->rows - 1, index((maxY - surface->y0) / surface->step, surface->rows, false));
      std::vector<double> heights;
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
          const float z = surface->z[static_cast<size_t>(r) * surface->cols + c];
          if (!std::isfinite(z)) continue;
          if (!pg::PolygonContains(footprint, {surface->x0 + c * surface->step, surface->y0 + r * surface->step})) {
            continue;
          }
          heights.push_back(z);
        }
      }
      if (!heights.empty()) {
        std::sort(heights.begin(), heights.end());
        range = {heights[heights.size() / 2], heights.front(), heights.back()};
      }
    }
  }
  const double height = pose.center.z - range.center;
  const double widen = (height > 0 ? 0.02 * height : 0.0) + margin;
  return {range.center, range.low - widen, range.high + widen};
}

namespace {

// 1 for every cell whose centre lies inside the area; empty without an area.
std::vector<uint8_t> AreaCells(const DsmGrid& grid, const pg::Polygon& area) {
  std::vector<uint8_t> inside;
  if (area.size() < 3) return inside;
  inside.assign(static_cast<size_t>(grid.width()) * grid.height(), 0);
  for (int r = 0; r < grid.height(); ++r) {
    for (int c = 0; c < grid.width(); ++c) {
      const pg::Vec2 centre{grid.west() + (c + 0.5) * grid.cell(), grid.north() - (r + 0.5) * grid.cell()};
      inside[static_cast<size_t>(r) * grid.width() + c] = AreaContains(area, centre.x, centre.y) ? 1 : 0;
    }
  }
  return inside;
}

void KeepCoverage(DenseReport& report, const StereoCoverage& coverage, const PairSettings& pairs) {
  report.coverageMeasured = coverage.seenSamples > 0;
  report.stereoArea = coverage.seenAreaM2;
  report.stereoEmptyArea = coverage.emptyAreaM2;
  report.coveredShare = coverage.CoveredShare();
  for (int c = 0; c < 3; ++c) report.emptyByCause[c] = coverage.emptyByClass[c];
  report.coverageHint.clear();
  if (!report.coverageMeasured || 1 - report.coveredShare <= kLargeEmptyShare) return;
  // The setting is named when the pairs it adds see most of the empty ground.
  const int64_t empty = coverage.seenSamples - coverage.heightSamples;
  if (2 * coverage.emptyByClass[1] >= empty && pairs.minFootprintOverlap > pairs.candidateMinFootprintOverlap) {
    char text[64];
    std::snprintf(text, sizeof text, "--pair-overlap %.1f", pairs.candidateMinFootprintOverlap);
    report.coverageHint = text;
  }
}

// The reference images of the plan's records, in plan order.
std::vector<int> RecordImages(const DensePlan& plan) {
  std::vector<int> images;
  for (const ImagePartners& record : plan.images) images.push_back(record.image);
  return images;
}

// The ground sample distance and the plan extent of an aerial plan from the
// images' footprints, each cast at the centre of the image's own range; no
// extent (and false) when the footprints span no area.
bool PlaceFootprints(const pg::PhotoBlock& block, const std::vector<int>& images, int level, int tilePixels,
                     DensePlan& plan) {
  std::vector<double> distances;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int i : images) {
    const pg::FrameCamera* camera = block.CameraOf(i);
    const pg::ImagePose& pose = block.images[i].pose;
    const Range& range = plan.ranges[static_cast<size_t>(i)];
    distances.push_back((pose.center.z - range.center) / std::max(1e-9, camera->fxPx));
    for (const pg::Vec2& v : pg::ImageFootprint(pg::IdealCamera(*camera), pose, range.center, 0.0)) {
      minX = std::min(minX, v.x);
      minY = std::min(minY, v.y);
      maxX = std::max(maxX, v.x);
      maxY = std::max(maxY, v.y);
    }
  }
  plan.gsd = std::ldexp(1.0, level) * Percentile(distances, 0.5);
  plan.minX = plan.minY = plan.maxX = plan.maxY = 0;
  plan.tileColumns = plan.tileRows = 0;
  if (!(maxX > minX) || !(maxY > minY) || !(plan.gsd > 0)) return false;
  plan.minX = minX;
  plan.minY = minY;
  plan.maxX = maxX;
  plan.maxY = maxY;
  plan.tileSide = std::max(1e-6, tilePixels * plan.gsd);
  plan.tileColumns = std::max(1, static_cast<int>(std::ceil((maxX - minX) / plan.tileSide)));
  plan.tileRows = std::max(1, static_cast<int>(std::ceil((maxY - minY) / plan.tileSide)));
  return true;
}

}  // namespace

DensePlan PlanDense(const pg::PhotoBlock& block, const std::vector<int>& usable, const Range& ground, int partners,
                    int neighbours, int level, int tilePixels, const surface::CoarseSurface* surface, double margin) {
  PairSettings pairs;
  pairs.partners = partners;
  pairs.neighbours = neighbours;
  return PlanDense(block, usable, ground, pairs, level, tilePixels, surface, margin);
}

DensePlan PlanDense(const pg::PhotoBlock& block, const std::vector<int>& usable, const Range& ground,
                    const PairSettings& pairs, int level, int tilePixels, const surface::CoarseSurface* surface,
                    double margin) {
  DensePlan plan;
  plan.ground = ground;
  plan.ranges.assign(block.images.size(), ground);
  // Every nadir image may be a partner, also when the run asks for fewer
  // references: each gets its own range.
  std::vector<char> ranged(block.images.size(), 0);
  auto rangeOf = [&](int i) -> const Range& {
    if (!ranged[static_cast<size_t>(i)]) {
      plan.ranges[static_cast<size_t>(i)] = ImageGroundRange(block, i, ground, surface, margin);
      ranged[static_cast<size_t>(i)] = 1;
    }
    return plan.ranges[static_cast<size_t>(i)];
  };
  for (int i : usable) rangeOf(i);
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    if (IsNadirStereoImage(block, i, pairs.nadirCosine)) rangeOf(i);
  }
  // Until the pairs are chosen, the extent and the GSD are those of all the
  // images asked for: a block without a pair still reports them.
  if (!PlaceFootprints(block, usable, level, tilePixels, plan)) return plan;

  // Partners by footprint overlap and base ratio, the best first, then the
  // best whose base turns more than 60 degrees from those already chosen.
  plan.images = SelectPartnersByFootprints(
      block, [&](int i) { return rangeOf(i).center; }, usable.empty() ? std::vector<int>{-1} : usable, pairs);
  for (ImagePartners& record : plan.images) record.range = plan.ranges[static_cast<size_t>(record.image)];
  if (!plan.images.empty()) PlaceFootprints(block, RecordImages(plan), level, tilePixels, plan);
  return plan;
}

namespace {

struct Samplers {
  std::unordered_map<int, std::shared_ptr<imagestereo::EpipolarSampler>> byImage;
};

std::shared_ptr<imagestereo::EpipolarSampler> OpenSampler(const pg::PhotoBlock& block, int image, std::string* error) {
  auto source = imagestereo::ImageTileSource::Open(StereoImagePath(block, image), error);
  if (!source) return nullptr;
  return imagestereo::EpipolarSampler::Create(source, 512);
}

}  // namespace

std::optional<Range> MeasureGround(const pg::PhotoBlock& block, const std::vector<int>& usable, int threads,
                                   std::string* note) {
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k + 1 < usable.size() && pairs.size() < 5; ++k) {
    const size_t step = std::max<size_t>(1, usable.size() / 5);
    if (k % step != 0) continue;
    // The nearest other image with a useful base.
    int best = -1;
    double bestDistance = 1e300;
    const pg::Vec3 c = block.images[usable[k]].pose.center;
    for (int j : usable) {
      if (j == usable[k]) continue;
      const pg::Vec3 o = block.images[j].pose.center;
      const double d = std::hypot(o.x - c.x, o.y - c.y);
      if (d > 1e-6 && d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    if (best >= 0) pairs.push_back({usable[k], best});
  }
  std::mutex mutex;
  std::vector<double> heights;
  std::string firstError;
  base::ParallelFor(pairs.size(), static_cast<unsigned>(std::max(1, threads)), [&](size_t p) {
    const auto [a, b] = pairs[p];
    std::string error;
    auto sa = OpenSampler(block, a, &error), sb = OpenSampler(block, b, &error);
    if (!sa || !sb) {
      std::lock_guard<std::mutex> lock(mutex);
      if (firstError.empty()) firstError = block.images[sa ? b : a].label + ": " + error;
      return;
    }
    const pg::Vec3 ca = block.images[a].pose.center, cb = block.images[b].pose.center;
    const double base = std::hypot(cb.x - ca.x, cb.y - ca.y);
    // At depth D the images of a base B overlap by 1 - B f / (D w) along a
    // side of w pixels: the ground of a stereo pair lies where they overlap
    // by 20 % (the longer side) to 97.5 % (the shorter side). A fixed count of
    // base lengths would miss the ground of a wide-angle block, whose base
    // can exceed its flying height.
    const pg::FrameCamera* camera = block.CameraOf(a);
    if (!camera) return;
    const double focal = camera->fxPx;
    const double longer = std::max(camera->widthPx, camera->heightPx);
    const double shorter = std::max(1, std::min(camera->widthPx, camera->heightPx));
    const double nearest = base * focal / (0.8 * longer), farthest = base * focal / (0.025 * shorter);
    const auto& levels = sa->Source().Levels();
    int level = 0;
    while (level + 1 < static_cast<int>(levels.size()) && levels[level].width > 480) ++level;
    MatchOptions options;
    options.level = level;
    options.maxDisparities = 512;
    PairDepthStats stats;
    const DepthMap map = ComputePairDepth(block, a, b, ca.z - farthest, ca.z - nearest, *sa, *sb, options, &stats);
    if (!stats.error.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      if (firstError.empty()) firstError = block.images[a].label + " - " + block.images[b].label + ": " + stats.error;
    }
    std::vector<double> local;
    for (int r = 0; r < map.height; r += 2) {
      for (int c = 0; c < map.width; c += 2) {
        const float z = map.depth[static_cast<size_t>(r) * map.width + c];
        if (!std::isfinite(z)) continue;
        if (auto X = PointAt(block, a, map, c, r, z)) local.push_back(X->z);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    heights.insert(heights.end(), local.begin(), local.end());
  });
  if (heights.size() < 50) {
    if (note) {
      *note = "no ground elevation: no reference surface and the block ground cannot be measured";
      if (!firstError.empty()) *note += " (" + firstError + ")";
    }
    return std::nullopt;
  }
  return Range{Percentile(heights, 0.5), Percentile(heights, 0.01), Percentile(heights, 0.99)};
}

namespace {

// ===== Shared pieces of the phases: image colours, spill tiles =====

// A whole level of an image in RGB, for the colours of the points.
struct RgbLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

RgbLevel ReadRgbLevel(const imagestereo::ImageTileSource& source, int level) {
  RgbLevel out;
  if (level < 0 || level >= source.LevelCount()) return out;
  out.width = source.Levels()[level].width;
  out.height = source.Levels()[level].height;
  // A level is a depth map's grid; anything beyond a billion pixels is not a
  // usable image and leaves the points grey instead of exhausting memory.
  if (out.width <= 0 || out.height <= 0 || static_cast<int64_t>(out.width) * out.height > 1'000'000'000) {
    return RgbLevel{};
  }
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 128);
  std::vector<uint8_t> tile;
  for (int ty = 0; ty < source.TileRows(level); ++ty) {
    for (int tx = 0; tx < source.TileColumns(level); ++tx) {
      int w = 0, h = 0;
      if (!source.ReadTile(level, tx, ty, tile, w, h)) continue;
      for (int y = 0; y < h; ++y) {
        const int yy = ty * imagestereo::kTileSize + y;
        if (yy >= out.height) break;
        for (int x = 0; x < w; ++x) {
          const int xx = tx * imagestereo::kTileSize + x;
          if (xx >= out.width) break;
          std::copy_n(&tile[(static_cast<size_t>(y) * w + x) * 4], 3, &out.rgb[(static_cast<size_t>(yy) * out.width + xx) * 3]);
        }
      }
    }
  }
  return out;
}

// ===== report.json =====

// report.json of a run that reached its output step: the figures this build
// makes, under the keys the window program reads (objects keep their keys sorted).
void WriteReportJson(const fs::path& path, const DenseReport& r, const DenseOptions& o, int level, unsigned threads,
                     const std::string& device, const nlohmann::json* mesh = nullptr) {
  using nlohmann::json;
  json j;
  j["ok"] = r.ok;
  j["error"] = r.ok ? std::string() : r.message;
  j["mode"] = o.mode3d ? "3d" : "2.5d";
  // The whole object whenever the network was asked for, loaded or not: a
  // network that could not load has an empty device and its reason.
  if (!r.networkDevice.empty() || !r.networkError.empty()) {
    j["stereoNetwork"] = {{"device", r.networkDevice},       {"pairs", r.networkPairs},
                          {"sgmPairs", r.networkSgmPairs},    {"failedPairs", r.failedPairs},
                          {"tiles", r.networkTiles},          {"seconds", r.networkSeconds},
                          {"localParallax", o.netLimitRange}, {"rightPass", o.netCheck},
                          {"error", r.networkError}};
  }
  if (r.patchMatchRan) {
    j["patchMatch"] = {{"images", r.pmMaps},         {"resumed", r.pmResumed},     {"failed", r.pmFailed},
                       {"pixels", r.pmPixels},       {"gpuSeconds", r.pmGpuSeconds}, {"geometric", o.pmGeometric},
                       {"error", r.pmError}};
  }
  if (o.mode3d) {
    j["object3d"] = {{"usableImages", r.imagesWithTiePoints}, {"tiePoints", r.tiePoints},
                     {"sceneTiePoints", r.sceneTiePoints}, {"mergedAlongX", r.axisPoints[0]},
                     {"mergedAlongY", r.axisPoints[1]}, {"mergedAlongZ", r.axisPoints[2]}};
  }
  j["images"] = r.images;
  j["pairs"] = r.sgmPairs;
  j["matchedMpx"] = r.matchedMpx;
  j["resumed"] = r.pairsFromDisk;
  j["clampedPairs"] = r.pairsRangeCut;
  j["tsgm"] = {{"on", o.tsgm != 0},
               {"bandPairs", r.bandPairs},
               {"meanBand", r.bandPairs > 0 ? r.bandWidthSum / r.bandPairs : 0.0},
               {"clippedPixels", r.widestRangePixels}};
  j["sgmDevice"] = device;
  j["needles"] = {{"up", r.needlesAbove}, {"down", r.needlesBelow}};
  j["unmeasured"] = {{"areaM2", r.unmeasuredAreaM2}, {"zones", r.unmeasuredZones}};
  j["gpuPairs"] = r.gpuPairs;
  j["gpuFallbacks"] = r.gpuFallbacks;
  if (!r.gpuError.empty()) j["gpuError"] = r.gpuError;
  j["depthPixels"] = r.depthPixels;
  j["points"] = r.points;
  j["fusion"] = {{"candidates", r.candidates}, {"kept", r.kept},         {"fewRays", r.fewRays},
                 {"notOwner", r.otherImage},   {"isolated", r.isolated}, {"hidden", r.hidden},
                 {"coarse", r.coarsePoints},   {"water", r.waterPoints},             {"outsideArea", r.outsideArea},
                 {"visibility", o.visibility}, {"average", o.average},   {"raysFromCoverage", o.raysFromCoverage},
                 {"minSupport", o.minSupport}};
  // An area of fewer than three vertices limits nothing: the report names none.
  if (o.area.size() >= 3) {
    json area = json::array();
    for (const PlanPoint& v : o.area) area.push_back({v.x, v.y});
    j["area"] = area;
  }
  j["gsd"] = r.gsd;
  if (r.checkedPairs > 0) {
    j["orientationCheck"] = {{"pairs", r.checkedPairs}, {"seconds", r.checkSeconds}, {"misoriented", r.leftOutImages}};
  }
  j["level"] = level;
  j["coarseFill"] = o.coarseFill;
  j["coarsePixels"] = r.coarsePixels;
  j["dsmCell"] = r.dsmCell;
  j["dsmCells"] = r.cells;
  j["dsmFilled"] = r.gridCellsFilled;
  if (r.coverageMeasured) {
    j["coverage"] = {{"stereoAreaM2", r.stereoArea},
                     {"emptyAreaM2", r.stereoEmptyArea},
                     {"coveredShare", r.coveredShare},
                     {"largeEmpty", 1 - r.coveredShare > kLargeEmptyShare},
                     {"emptyPaired", r.emptyByCause[0]},
                     {"emptyPairable", r.emptyByCause[1]},
                     {"emptyUnpaired", r.emptyByCause[2]},
                     {"setting", r.coverageHint}};
  }
  if (r.holeFillRan) {
    const HoleFillStats& h = r.holeFill;
    j["roofFill"] = {{"holeCells", h.holeCells},         {"holes", h.holes},
                     {"roofHoles", h.roofHoles},         {"pitchHoles", h.pitchHoles},
                     {"largestHoleM2", h.largestHoleM2}, {"holeSeconds", h.holeSeconds},
                     {"mask", "dsm_fill.tif"}};
    j["roofFill"]["pitCells"] = r.pitCells;
    j["roofFill"]["dsmDenoisedFraction"] = r.grainFreeShare;
    // The figures of every step of the finishing, 0 for a step that did not run.
    j["roofFill"]["cloudRemoved"] = r.offPitchRemoved;
    j["roofFill"]["cloudSynthetic"] = r.syntheticPoints;
    j["roofFill"]["cloudSyntheticRoof"] = r.syntheticOnRoofs;
    j["roofFill"]["cloudPunched"] = r.cloudPunched;
    if (r.roofFillRan) {
      const RoofFillReport& f = r.roofFill;
      j["roofFill"]["roofs"] = f.roofs;
      j["roofFill"]["curved"] = f.curved;
      j["roofFill"]["rejected"] = f.rejected;
      j["roofFill"]["terraces"] = f.terraces;
      j["roofFill"]["terraceM2"] = f.terraceM2;
      j["roofFill"]["bigBuildings"] = f.bigBuildings;
      j["roofFill"]["filledM2"] = f.filledM2;
      j["roofFill"]["replacedM2"] = f.replacedM2;
      j["roofFill"]["keptOffM2"] = f.keptOffM2;
      j["roofFill"]["notLowered"] = f.notLowered;
      j["roofFill"]["seconds"] = f.seconds;
    }
    j["roofFill"]["vegetationCells"] = r.vegetationCells;
    j["roofFill"]["vegetationFlatSkipped"] = r.vegetationFlatSkipped;
    j["roofFill"]["edgeRuns"] = r.edgeRuns;
    j["roofFill"]["edgeRunM"] = r.edgeRunM;
    j["roofFill"]["edgeToRoof"] = r.edgeToRoof;
    j["roofFill"]["edgeToGround"] = r.edgeToGround;
    j["roofFill"]["edgeSeconds"] = r.edgeSeconds;
  }
  // Asked for in an aerial run and not made (failed, or the finishing did
  // not reach it): why, alone.
  if ((r.roofEdgesRan || (o.samEdges && !o.mode3d)) && !r.roofEdges.ok) {
    j["samRoofEdges"] = {{"error", r.roofEdges.error}};
  } else if (r.roofEdgesRan) {
    const SamRoofEdgeReport& e = r.roofEdges;
    j["samRoofEdges"] = {{"model", e.model},
                         {"error", e.error},
                         {"tiles", e.tiles},
                         {"tilesSkipped", e.tilesSkipped},
                         {"tilesNoImage", e.tilesNoImage},
                         {"segments", e.segments},
                         {"roofs", e.roofs},
                         {"points", e.points},
                         {"pointsFull", e.pointsFull},
                         {"cellsRaised", e.cellsRaised},
                         {"raisedM2", e.raisedM2},
                         {"samPixel", e.samPixel},
                         {"seconds", e.seconds},
                         {"netSeconds", e.netSeconds},
                         {"mask", "dsm_fill.tif 5"}};
  }
  if (r.regularizeRan) j["regularize"] = RegularizeReportJson(r);
  if (r.waterUsed) {
    j["water"] = {{"groups", r.water.groups},     {"water", r.water.water},     {"waterM2", r.water.waterM2},
                  {"brokenM2", r.water.brokenM2}, {"seconds", r.water.seconds}, {"zones", r.waterZones},
                  {"mask", "dsm_fill.tif 4"}};
  }
  if (o.ortho && !r.orthoMade) j["ortho"] = {{"error", r.orthoReason}};
  if (r.orthoMade) {
    const OrthoReport& t = r.ortho;
    j["ortho"] = {{"file", "ortho.tif"},
                  {"width", t.width},
                  {"height", t.height},
                  {"pixel", t.pixel},
                  {"validPixels", t.validPixels},
                  {"noFreeView", t.noFreeView},
                  {"images", t.images},
                  {"tilesReused", t.tilesTakenOver},
                  {"balanceSamples", t.balancePoints},
                  {"blindImages", t.hiddenImages},
                  {"blindGrid", t.hiddenGrid},
                  {"blindPenalty", t.hiddenPenalty},
                  {"blindSeconds", t.hiddenSeconds},
                  {"seamMovedM2", t.reassignedArea},
                  {"seamObjects", t.differenceBlobs},
                  {"seamObjectCells", t.reassignedCells},
                  {"seamGrowDiff", t.bandMeanDifference},
                  {"seamGrowStrong", t.bandOver25},
                  {"seamCutNodes", t.minCutCells},
                  {"seamCutDiff", t.minCutMeanDifference},
                  {"seamCutStrong", t.minCutOver25},
                  {"seamCutSeconds", t.minCutSeconds},
                  {"surfaceMedian", t.medianSeconds > 0 ? 1 : 0},
                  {"surfaceSeconds", t.medianSeconds},
                  {"seconds", t.seconds}};
  }
  if (r.mergeRan) {
    j["merge"] = {{"blendViews", o.blendViews}, {"voxel", r.mergeVoxel},     {"contributions", r.contributions},
                  {"points", r.mergedPoints},   {"tiles", r.mergeTiles},     {"equalizeColours", o.equalize},
                  {"imagesWithGain", r.gainImages}, {"gainP10", r.gainP10},   {"gainP90", r.gainP90},
                  {"seconds", r.mergeSeconds}};
  }
  j["stray"] = {{"dropped", r.strayRemoved}, {"detached", r.detachedGroups}, {"voxel", r.strayVoxel},
                {"medianNeighbours", r.typicalNeighbours}, {"threshold", r.strayThreshold},
                {"fraction", o.strayFraction}};
  j["seconds"] = {{"plan", r.phaseSeconds[0]}, {"depth", r.phaseSeconds[1]}, {"fusion", r.phaseSeconds[2]},
                  {"output", r.phaseSeconds[3]}, {"total", r.phaseSeconds[4]}};
  j["threads"] = threads;
  j["peakMemoryMB"] = base::PeakResidentMiB();
  if (r.memoryEstimate > 0) {
    j["memory"] = {{"estimatedMB", (r.memoryEstimate + (1u << 19)) >> 20},
                   {"availableMB", (r.memoryAvailable + (1u << 19)) >> 20},
                   {"imagesAtOnce", r.imagesAtOnce}};
    if (!r.memoryNote.empty()) j["memory"]["note"] = r.memoryNote;
  }
  const char* names[9] = {"open", "sample", "convert", "sgmWait", "sgm", "post", "reconstruct", "combine", "save"};
  json profile;
  for (int i = 0; i < 9; ++i) profile[names[i]] = r.mapProfile[i];
  const char* fusion[5] = {"fusLoad", "fusRgb", "fuse", "fusArea", "fusOut"};
  for (int i = 0; i < 5; ++i) profile[fusion[i]] = r.fusionProfile[i];
  j["profile"] = profile;
  if (mesh) j["solid"] = *mesh;
  // A failure to write the report does not fail the run.
  (void)base::WriteFileAtomic(path, ReportJsonText(j));
}

// The "solid" object of report.json: the solid report under its members' names.
nlohmann::json SolidReportJson(const SolidReport& r) {
  const SurfaceStats& s = r.stats;
  return {{"ok", r.ok},
          {"error", r.error},
          {"voxel", r.voxel},
          {"points", r.points},
          {"pointsWithoutView", r.pointsWithoutView},
          {"rays", r.rays},
          {"tetrahedra", s.tetrahedra},
          {"stats",
           {{"points", s.points}, {"duplicates", s.duplicates}, {"tetrahedra", s.tetrahedra}, {"rays", s.rays},
            {"failedRays", s.failedRays}, {"walkSteps", s.walkSteps}, {"flow", s.flow},
            {"augmentations", s.augmentations}, {"orphans", s.orphans}, {"insideTetrahedra", s.insideTetrahedra},
            {"triangles", s.triangles}, {"tetrahedraSeconds", s.tetrahedraSeconds}, {"raysSeconds", s.raysSeconds},
            {"cutSeconds", s.cutSeconds}}},
          {"removedTriangles", r.removedTriangles},
          {"denoiseMm", r.denoiseMm},
          {"refineMm", r.refineMm},
          {"finishMm", r.finishMm},
          {"znccFirst", r.znccFirst},
          {"znccLast", r.znccLast},
          {"flattenMm", r.flattenMm},
          {"pitVertices", r.pitVertices},
          {"vertices", r.vertices},
          {"triangles", r.triangles},
          {"farWeak", r.farWeak},
          {"vegetation", r.vegetation},
          {"groundFilled", r.groundFilled},
          {"underGround", r.underGround},
          {"seconds", r.seconds},
          {"tooLarge", r.tooLarge},
          {"pointsInCore", r.pointsInCore},
          {"estimatedPoints", r.estimatedPoints},
          {"voxelGrowth", r.voxelGrowth},
          {"tiles", r.tiles}};
}

// ===== Three-axis merge and orientation check =====

// The three merges of a 3D run: the colour gains from the runs of all three,
// then each merge in axis order into the cloud; the points each one wrote go
// to along[axis].
bool MergeAlongThreeAxes(std::array<GridMerge, 3>& merges, double voxel, double gap, bool equalize, int images,
                         int threads, LasWriter& writer,
                         const std::function<void(const char*, int, int, const std::string&)>& emit,
                         GridMerge::Result* result, int64_t along[3], std::string* error) {
  int total = 0;
  for (const GridMerge& merge : merges) total += merge.TileCount() + (equalize ? merge.GainSampleTiles() : 0);
  int done = 0;
  std::vector<double> gains(static_cast<size_t>(std::max(1, images)), 1.0);
  GridMerge::Result sum;
  if (equalize) {
    std::vector<double> sums(gains.size(), 0.0);
    std::vector<int64_t> counts(gains.size(), 0);
    for (const GridMerge& merge : merges) {
      const int before = done;
      if (!merge.EstimateGains(voxel, gap, threads, sums, counts,
                               [&](int d, int) { emit("merge", before + d, total, kMergeGainsText); }, error)) {
        return false;
      }
      done = before + merge.GainSampleTiles();
    }
    gains = GridMerge::SolveGains(sums, counts, &sum);
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int before = done;
    GridMerge::Result part;
    if (!merges[axis].Merge(voxel, gap, gains, threads, writer,
                            [&](int d, int) { emit("merge", before + d, total, kMergeAxisTexts[axis]); }, &part, error)) {
      return false;
    }
    done = before + part.tiles;
    sum.contributions += part.contributions;
    sum.points += part.points;
    sum.tiles += part.tiles;
    along[axis] = part.points;
  }
  *result = sum;
  return true;
}

// The orientation check of the plan: each image with its first two partners,
// every pair once, matched on overviews of the prepared images; an image whose
// checked pairs all fail leaves the plan, and the partners that leave are
// taken from the other records. False when cancelled.
bool CheckPlanOrientation(const pg::PhotoBlock& block, DensePlan& plan, unsigned threads,
                          const std::function<void(const char*, int, int, const std::string&)>& emit,
                          const std::function<bool()>& cancelled, DenseReport& report) {
  const Clock::time_point start = Clock::now();
  emit("plan", 0, 1, "controllo dell'orientamento: i raggi dei punti omologhi si incontrano?");
  std::vector<std::pair<int, int>> pairs;
  std::set<std::pair<int, int>> seen;
  for (const ImagePartners& record : plan.images) {
    for (size_t p = 0; p < record.partners.size() && p < 2; ++p) {
      const std::pair<int, int> pair{std::min(record.image, record.partners[p]),
                                     std::max(record.image, record.partners[p])};
      if (seen.insert(pair).second) pairs.push_back(pair);
    }
  }
  // 0 not checked, 1 the rays meet, 2 they do not.
  std::vector<int> verdict(pairs.size(), 0);
  // The count and its line go together: the lines run 1, 2, 3 ... in the
  // order the pairs finish, whichever worker finishes them.
  std::mutex countMutex;
  int checked = 0;
  base::ParallelFor(pairs.size(), std::max(1u, threads), [&](size_t k) {
    if (cancelled()) return;
    const pg::PairParallax check = pg::MeasurePairParallax(block, pairs[k].first, pairs[k].second, 1200);
    verdict[k] = check.ok && check.enough ? (check.pass ? 1 : 2) : 0;
    std::lock_guard<std::mutex> lock(countMutex);
    ++checked;
    emit("plan", 0, 1,
         "controllo dell'orientamento: coppia " + std::to_string(checked) + " di " + std::to_string(pairs.size()));
  });
  if (cancelled()) return false;
  std::vector<int> passed(block.images.size(), 0), failed(block.images.size(), 0);
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (verdict[k] == 0) continue;
    std::vector<int>& tally = verdict[k] == 1 ? passed : failed;
    ++tally[static_cast<size_t>(pairs[k].first)];
    ++tally[static_cast<size_t>(pairs[k].second)];
  }
  std::vector<char> misoriented(block.images.size(), 0);
  for (size_t i = 0; i < block.images.size(); ++i) {
    if (failed[i] > 0 && passed[i] == 0) {
      misoriented[i] = 1;
      report.leftOutImages.push_back(block.images[i].label);
    }
  }
  report.checkedPairs = static_cast<int>(pairs.size());
  report.checkSeconds = Seconds(start);
  if (report.leftOutImages.empty()) return true;
  std::vector<ImagePartners> kept;
  for (ImagePartners& record : plan.images) {
    if (misoriented[static_cast<size_t>(record.image)]) continue;
    record.partners.erase(std::remove_if(record.partners.begin(), record.partners.end(),
                                         [&](int p) { return misoriented[static_cast<size_t>(p)] != 0; }),
                          record.partners.end());
    if (!record.partners.empty()) kept.push_back(std::move(record));
  }
  plan.images = std::move(kept);
  return true;
}

// ===== The run: its state =====

// BuildDense hands one BuildRun from step to step; a step that stops the run
// says why through Fail and returns false.
using EmitFn = std::function<void(const char*, int, int, const std::string&)>;

// A run cancelled after the depth stage began: its maps are the next run's start.
constexpr const char* kCancelledKeepingMaps = "cancelled (depth maps kept: run again to continue)";

struct BuildRun {
  BuildRun(const pg::PhotoBlock& block_, const CoarseSurface* surface_, const fs::path& outputFolder_,
           const DenseOptions& options_, const DenseProgressFn& progress_, std::atomic<bool>* cancel_)
      : block(block_), surface(surface_), outputFolder(outputFolder_), options(options_), progress(progress_),
        cancel(cancel_) {
    emit = [this](const char* key, int done, int total, const std::string& text) {
      if (!progress) return;
      std::lock_guard<std::mutex> lock(buildMutex);
      progress(DenseProgress{key, done, total, text});
    };
    cancelled = [this] { return cancel && cancel->load(); };
  }

  // A failure of the output step: the first one is the run's error, and the
  // later products still come out.
  void OutputFailed(const std::string& message) {
    if (outputError.empty()) outputError = message;
  }

  // The report says why the run stopped; the products of an earlier run stay.
  bool Fail(std::string message) {
    report.message = products.Unstaged(std::move(message));
    report.cancelled = cancelled();
    report.phaseSeconds[4] = Seconds(runStart);
    return false;
  }

  const pg::PhotoBlock& block;
  const CoarseSurface* surface;
  const fs::path& outputFolder;
  const DenseOptions& options;
  const DenseProgressFn& progress;
  std::atomic<bool>* cancel;
  const Clock::time_point runStart = Clock::now();
  DenseReport report;
  std::mutex buildMutex;
  EmitFn emit;
  std::function<bool()> cancelled;
  // The products of the run are written into a staging folder and published
  // together at the end: until then the previous cloud, surface model,
  // orthophoto and report stand untouched as a set, whatever stops the run.
  base::OutputSet products;

  // The engines.
  std::string device = "CPU (requested)";
  bool gpuUsable = false;
  bool networkLoaded = false;
  std::string networkError;
  unsigned threads = 1;
  // The images the depth and fusion stages work on at once: the threads, or
  // fewer when the machine's free memory holds fewer.
  unsigned imagesAtOnce = 1;
  // What each worker may keep of what it freed (nothing known: nothing).
  WorkerRoom room;

  // The plan.
  std::vector<int> usable;
  int level = 0;  // the level the maps are made at
  DensePlan plan;
  PairSettings pairs;
  std::set<std::pair<int, int>> looserPairs;  // aerial plan: the pairs at the least candidate overlap
  pg::Polygon area;
  fs::path depthFolder, mergeFolder;

  // The depth stage.
  int depthDone = 0;  // images whose map is made, under the build mutex
  std::string firstError, firstFailure;

  // The fusion.
  LasWriter writer;  // the cloud, open from before the fusion to the output step
  bool gridMerge = false;
  std::array<double, 3> mergeOrigin{};
  std::array<GridMerge, 3> merges;

  // The output step.
  Clock::time_point outputStart;
  fs::path stage, las, dsm;
  std::string error;        // the last failure of a product writer
  std::string outputError;  // the first failure that lets the later products still come out
  std::optional<DsmGrid> grid;
  bool regularize = false;
  RegularizedSurface regularized;
  std::vector<float> writtenHeights;  // the surface model as written when not straight from the grid
  std::optional<nlohmann::json> meshJson;
  bool meshWritten = false;  // mesh.ply stands in the staging folder
};

// ===== Engines and plan =====

// The working folders of the run, made before anything else: the depth maps
// (kept for the next run) and the merge tiles.
bool MakeWorkFolders(BuildRun& run) {
  run.depthFolder = run.outputFolder / "work" / "depth";
  run.mergeFolder = run.outputFolder / "work" / "merge";
  for (const fs::path& folder : {run.depthFolder, run.mergeFolder}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return run.Fail("cannot create " + folder.string() + ": " + ec.message());
  }
  return true;
}

// The device: the graphics processor when its engine is usable, else the
// processor, and the run says why. The stereo network (aerial runs only) is
// loaded once per process; when it cannot load, the run says why and
// semi-global matching serves.
bool ChooseEngines(BuildRun& run) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  if (options.device != 1) {
    std::string reason;
    run.gpuUsable = GpuSgm::Instance().Init(&reason);
    if (!run.gpuUsable) {
      if (options.device == 2) return run.Fail("GPU requested but not usable: " + reason);
      run.device = "CPU (" + reason + ")";
    } else {
      run.device = "GPU: " + GpuSgm::Instance().DeviceLabel();
    }
  }
  if (options.matcher == 2 && !options.mode3d) {
    std::string why;
    run.networkLoaded = StereoNetwork::Instance().Load(&why);
    if (run.networkLoaded) {
      report.networkDevice = StereoNetwork::Instance().Label();
    } else {
      run.networkError = "stereo network not available: " + why;
      report.networkError = run.networkError;
    }
  }
  report.gpuNote = run.device + (run.networkError.empty() ? "" : " - " + run.networkError);
  run.threads = options.threads > 0
                    ? static_cast<unsigned>(options.threads)
                    : std::max(1u, base::ResolveThreadCount(0) > 1 ? base::ResolveThreadCount(0) - 1 : 1u);
  return true;
}

// The level the maps are made at: the wanted one where the images have it.
void ClampLevel(BuildRun& run) {
  for (int i : run.usable) {
    if (auto source = imagestereo::ImageTileSource::Open(StereoImagePath(run.block, i))) {
      run.level = std::min(run.level, source->LevelCount() - 1);
      break;
    }
  }
}

// A 3D plan: the images with tie points, paired by covisibility.
bool PlanByTiePoints(BuildRun& run) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  DensePlan& plan = run.plan;
  run.emit("plan", 0, 1, "punti di legame e coppie per covisibilità");
  run.usable = ImagesWithTiePoints(block, CovisibilitySettings{}.minImageTies);
  if (run.usable.empty()) {
    return run.Fail(
        "3D mode: no image with tie points (the block needs its tie points: an orientation by Lumetra's AT or "
        "COLMAP)");
  }
  report.imagesWithTiePoints = static_cast<int>(run.usable.size());
  std::vector<int> candidates = options.images;
  if (candidates.empty() && run.area.size() >= 3) {
    std::vector<int> seen(block.images.size(), 0);
    for (const pg::TiePoint& t : block.tiePoints) {
      if (!t.triangulated || !AreaContains(run.area, t.position.x, t.position.y)) continue;
      for (const pg::TieObservation& o : t.observations) {
        if (o.image >= 0 && static_cast<size_t>(o.image) < seen.size()) ++seen[static_cast<size_t>(o.image)];
      }
    }
    for (int i : run.usable) {
      if (seen[static_cast<size_t>(i)] >= 10) candidates.push_back(i);
    }
    if (candidates.empty()) return run.Fail("no image sees the area");
  }
  ClampLevel(run);
  plan = PlanDenseByTiePoints(block, candidates, options.partners, options.neighbours, run.level);
  if (plan.images.empty()) return run.Fail("no image with a stereo partner");
  if (plan.tileColumns <= 0) return run.Fail("no plan extent: no tie point is seen by the planned images");
  return true;
}

// The core box of a 3D plan for the solid surface, from the plan's images.
void PlaceCore(BuildRun& run) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  DensePlan& plan = run.plan;
  if (!options.solidSurface || !(options.meshCoreGsd > 0) || run.area.size() >= 3) return;
  ComputeCoreBox(run.block, run.level, options.meshCoreGsd, options.meshCoreMargin, plan);
  report.solidCoreComputed = plan.coreValid;
  report.coreTiePointsSeen = plan.coreTiePoints;
  report.coreTiePointsTotal = plan.sceneTiePoints;
  for (int a = 0; a < 3; ++a) {
    report.coreMin[a] = plan.coreLow[a];
    report.coreMax[a] = plan.coreHigh[a];
  }
}

// An aerial plan: the nadir images over the block's ground, paired by the
// overlap of their footprints.
bool PlanOnGround(BuildRun& run) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  PairSettings& pairs = run.pairs;
  DensePlan& plan = run.plan;
  run.emit("plan", 0, 1, "terreno e coppie");
  pairs.partners = options.partners;
  pairs.neighbours = options.neighbours;
  pairs.minFootprintOverlap = std::max(pairs.candidateMinFootprintOverlap, options.pairOverlap);
  pairs.nadirCosine = std::max(pairs.nadirCosine, block.NadirCosine());
  run.usable = UsableImages(block, options.images, pairs.nadirCosine);
  if (run.usable.size() < 2) {
    return run.Fail("fewer than two usable images (enabled, with a camera, a prepared stereo image and a nadir view)");
  }
  // The block's ground from the reference surface when it holds heights,
  // else measured now on a few pairs.
  const surface::CoarseSurface* grid = run.surface ? &run.surface->grid : nullptr;
  std::optional<Range> ground = grid ? SurfaceGroundRange(*grid) : std::nullopt;
  if (!ground) {
    grid = nullptr;
    std::string note;
    ground = MeasureGround(block, run.usable, static_cast<int>(run.threads), &note);
    if (!ground) return run.Fail(note);
  }
  if (run.cancelled()) return run.Fail("");
  ClampLevel(run);
  const double margin = std::max(0.0, options.rangeMargin);
  // Without a list of images, an area takes the images whose footprint on the
  // ground meets it.
  std::vector<int> candidates = run.usable;
  if (options.images.empty() && run.area.size() >= 3) {
    candidates.clear();
    for (const int i : run.usable) {
      const Range range = ImageGroundRange(block, i, *ground, grid, margin);
      const pg::Polygon footprint =
          pg::ImageFootprint(pg::IdealCamera(*block.CameraOf(i)), block.images[i].pose, range.center, 0.0);
      if (AreaTouchesPolygon(footprint, run.area)) candidates.push_back(i);
    }
    if (candidates.empty()) return run.Fail("no image sees the area");
  }
  plan = PlanDense(block, candidates, *ground, pairs, run.level, 1024, grid, margin);
  run.report.gsd = plan.gsd;
  if (pairs.minFootprintOverlap > pairs.candidateMinFootprintOverlap) {
    // The pairs that the least overlap would add, for the coverage's advice.
    PairSettings looser = pairs;
    looser.minFootprintOverlap = pairs.candidateMinFootprintOverlap;
    for (const ImagePartners& record : PlanDense(block, candidates, *ground, looser, run.level, 1024, grid, margin).images) {
      for (int p : record.partners) run.looserPairs.insert({std::min(record.image, p), std::max(record.image, p)});
    }
  }
  if (plan.images.empty()) return run.Fail("no image with a stereo partner");
  if (plan.tileColumns <= 0) return run.Fail("no plan extent: the images do not cast a footprint on the ground");
  return true;
}

// The plan of the run, its orientation checked, and for aerial runs the
// memory the level needs against what the machine has.
bool PlanRun(BuildRun& run) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  DensePlan& plan = run.plan;
  run.emit("plan", 0, 1,
           run.networkLoaded
               ? "correlazione con la rete stereo (" + report.networkDevice + "), SGM di riserva su " + run.device
               : "correlazione su " + run.device + (options.tsgm != 0 ? ", gerarchica" : "") +
                     (run.networkError.empty() ? "" : " - " + run.networkError));
  run.level = std::max(0, options.level);
  for (const PlanPoint& v : options.area) run.area.push_back({v.x, v.y});
  if (!(options.mode3d ? PlanByTiePoints(run) : PlanOnGround(run))) return false;
  const auto areaExtent = [&] {
    if (run.area.size() < 3) return;
    // The products cover the area: the plan extent is its bounding box.
    plan.minX = plan.minY = 1e300;
    plan.maxX = plan.maxY = -1e300;
    for (const pg::Vec2& v : run.area) {
      plan.minX = std::min(plan.minX, v.x), plan.maxX = std::max(plan.maxX, v.x);
      plan.minY = std::min(plan.minY, v.y), plan.maxY = std::max(plan.maxY, v.y);
    }
    plan.tileColumns = std::max(1, static_cast<int>(std::ceil((plan.maxX - plan.minX) / plan.tileSide)));
    plan.tileRows = std::max(1, static_cast<int>(std::ceil((plan.maxY - plan.minY) / plan.tileSide)));
  };
  areaExtent();
  run.imagesAtOnce = run.threads;
  if (!options.mode3d) {
    // A level whose rasters the machine cannot hold stops here, before the
    // orientation check and any pair; one that holds with fewer images at
    // once runs that way.
    report.memoryAvailable = lumetra::base::AvailableMemoryBytes();
    const std::string refusal = MemoryRefusal(block, plan, run.level, options.voxelFactor, report.memoryAvailable);
    if (!refusal.empty()) {
      report.memoryEstimate = EstimateRunMemory(block, plan, run.level, run.level, 1, options.voxelFactor);
      return run.Fail(refusal);
    }
    run.imagesAtOnce =
        ImagesAtOnce(block, plan, run.level, run.threads, options.voxelFactor, report.memoryAvailable);
    report.imagesAtOnce = static_cast<int>(run.imagesAtOnce);
    report.memoryNote =
        ImagesAtOnceNote(block, plan, run.level, run.threads, run.imagesAtOnce, report.memoryAvailable);
    report.memoryEstimate =
        EstimateRunMemory(block, plan, run.level, run.level, run.imagesAtOnce, options.voxelFactor);
    run.room = RoomPerWorker(block, plan, run.level, run.imagesAtOnce, options.voxelFactor);
  }
  if (options.orientationCheck && !block.IsSatellite() && !plan.images.empty()) {
    KeepLargeBlocksInTheHeap(run.room.checkWorker);
    if (!CheckPlanOrientation(block, plan, std::min(kOrientationCheckWorkers, run.imagesAtOnce), run.emit,
                              run.cancelled, report)) {
      return run.Fail("");
    }
    if (plan.images.empty()) {
      return run.Fail(report.leftOutImages.empty()
                          ? "no image with a stereo partner"
                          : "the orientation of the images does not hold: the rays of homologous points do not meet "
                            "in any pair (import the orientation again, or orient the images in Lumetra)");
    }
    // The images left out do not reach the figures of the plan: its ground
    // sample distance, its extent and its scene are those of the images kept.
    if (!report.leftOutImages.empty()) {
      if (options.mode3d) {
        PlaceSceneOfPlan(block, run.level, 1024, plan);
      } else {
        PlaceFootprints(block, RecordImages(plan), run.level, 1024, plan);
      }
      if (plan.tileColumns <= 0) {
        return run.Fail(options.mode3d ? "no plan extent: no tie point is seen by the planned images"
                                       : "no plan extent: the images do not cast a footprint on the ground");
      }
      areaExtent();
    }
  }
  if (options.mode3d) {
    report.sceneTiePoints = plan.sceneTiePoints;
    PlaceCore(run);
  }
  // The images that take part: the plan's, after the orientation check.
  report.images = static_cast<int>(plan.images.size());
  report.gsd = plan.gsd;
  // The plan's time counts from the run's start: the engines' start is part of it.
  report.phaseSeconds[0] = Seconds(run.runStart);
  run.emit("plan", 1, 1, "");
  return true;
}

// ===== Depth stage =====

// The matching settings of the depth stage.
MatchOptions DepthMatchOptions(const BuildRun& run) {
  const DenseOptions& options = run.options;
  MatchOptions match;
  match.level = run.level;
  match.blockSize = options.blockSize;
  match.adaptiveP2 = options.edgeP2;
  match.useCensus = options.census;
  match.hierarchical = options.tsgm != 0;
  match.depthRange = options.mode3d;
  match.gpu = run.gpuUsable;
  match.sgmCheck = run.gpuUsable ? options.sgmCheck : nullptr;
  match.network = run.networkLoaded;
  match.networkLocalParallax = options.netLimitRange;
  match.networkRightPass = options.netCheck;
  // No cancel: a job that started runs to its end (its pairs, the coarse
  // reserve and the write), so what a cancel keeps is whole maps.
  return match;
}

// PatchMatch: one map per image from all its neighbours at once, on the
// graphics card.
bool MatchByPatchMatch(BuildRun& run) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  PatchMatchOptions pm;
  pm.level = run.level;
  pm.resume = options.resume;
  pm.pyramidLevels = options.pmPyramid;
  pm.fineIterations = options.pmFineIterations;
  pm.coarseFill = options.pmCoarseFill;
  pm.sources = options.pmSources;
  pm.geometricPass = options.pmGeometric;
  pm.iterations = options.pmIterations;
  pm.minStd = options.pmMinStd;
  pm.maxCost = options.pmMaxCost;
  std::vector<PmWorkItem> items;
  for (const ImagePartners& record : run.plan.images) {
    // A 3D plan holds depths along the optical axis; an aerial one heights.
    PmDepthRange depths;
    if (options.mode3d) {
      depths = {record.range.low > 0 && record.range.high > record.range.low, record.range.low, record.range.high,
                record.range.center};
    } else {
      depths = PmDepthRangeFromHeights(block, record.image, record.range.low, record.range.high, record.range.center);
    }
    if (!depths.valid) continue;
    items.push_back({record.image, record.neighbours, depths.nearDepth, depths.farDepth});
  }
  PatchMatchStats stats;
  const DenseProgressFn& progress = run.progress;
  RunPatchMatch(
      block, items, run.depthFolder, pm,
      [&](int d, int t, const std::string& text) {
        if (progress) progress(DenseProgress{"depth", d, t, text});
      },
      run.cancel, &stats, [&](int image) { return StereoImagePath(block, image); });
  report.patchMatchRan = true;
  report.matcherText = "PatchMatch";
  report.pmMaps = stats.maps;
  report.pmResumed = stats.reused;
  report.pmFailed = stats.failed;
  report.pmPixels = stats.pixels;
  report.pmCoarsePixels = stats.coarsePixels;
  report.pmGpuSeconds = stats.gpuSeconds;
  report.pmError = stats.message;
  if (!stats.message.empty()) report.pmNote += (report.pmNote.empty() ? "" : "; ") + stats.message;
  report.depthPixels = stats.pixels;
  report.pairsFromDisk = stats.reused;
  if (stats.maps == 0 && !run.cancelled()) {
    return run.Fail(stats.message.empty() ? "PatchMatch: no depth map" : stats.message);
  }
  return true;
}

// The depth map of one image of the plan by semi-global matching: one map per
// partner, merged, its holes filled from the partners matched one and two
// levels up, written to the depth folder. The figures go to the report under
// the build mutex. A cancel acts between jobs: one that started runs to its end.
void MatchImageDepth(BuildRun& run, const MatchOptions& match, size_t k) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  const DenseProgressFn& progress = run.progress;
  const DensePlan& plan = run.plan;
  DenseReport& report = run.report;
  std::mutex& buildMutex = run.buildMutex;
  int& done = run.depthDone;
  const int total = static_cast<int>(plan.images.size());
  const int level = run.level;
  if (run.cancelled()) return;
  const ImagePartners& record = plan.images[k];
  const pg::BlockImage& img = block.images[record.image];
  const fs::path path = run.depthFolder / (std::to_string(record.image) + ".lmdm");
  if (options.resume) {
    if (auto old = ReadDepthMap(path); old && old->level == level) {
      std::lock_guard<std::mutex> lock(buildMutex);
      ++report.pairsFromDisk;
      ++done;
      if (progress) progress(DenseProgress{"depth", done, total, img.label + " (già fatta)"});
      return;
    }
  }
  std::string error;
  auto reference = OpenSampler(block, record.image, &error);
  if (!reference) {
    std::lock_guard<std::mutex> lock(buildMutex);
    if (run.firstError.empty()) run.firstError = img.label + ": " + error;
    return;
  }
  std::vector<DepthMap> maps;
  std::vector<double> baselines;
  int pairs = 0, rangeCut = 0, bandPairs = 0;
  int64_t pixels = 0, clipped = 0;
  double bandSum = 0, mpx = 0;
  double profile[9] = {};
  Clock::time_point lap = Clock::now();
  // Aerial plans hold a height range per image (the pair searches the
  // union of both); a 3D plan the reference's depth range.
  // A partner that cannot be opened is left out without a word.
  auto matchPartner = [&](int partner, const MatchOptions& with, PairDepthStats& stats,
                          double* openSeconds) -> std::optional<DepthMap> {
    const Clock::time_point opening = Clock::now();
    auto other = OpenSampler(block, partner, &error);
    if (openSeconds) *openSeconds += Seconds(opening);
    if (!other) return std::nullopt;
    Range range = record.range;
    if (!options.mode3d) {
      const Range& pr = plan.ranges[static_cast<size_t>(partner)];
      range.low = std::min(range.low, pr.low);
      range.high = std::max(range.high, pr.high);
    }
    ++pairs;
    return ComputePairDepth(block, record.image, partner, range.low, range.high, *reference, *other, with, &stats);
  };
  // Keeps a pair map that measured something, with the pair's base.
  auto keepMap = [&](DepthMap&& map, const PairDepthStats& stats, int partner, std::vector<DepthMap>& into,
                     std::vector<double>& bases) {
    if (map.Empty() || stats.depthPixels <= 0) return;
    into.push_back(std::move(map));
    bases.push_back(pg::Length(block.images[partner].pose.center - img.pose.center));
  };
  auto merge = [&](const std::vector<DepthMap>& from, const std::vector<double>& bases) {
    if (from.empty()) return DepthMap{};
    const double focal = block.CameraOf(record.image)->fxPx / from.front().scaleX;
    return MergePairDepths(from, bases, focal, match.mergeTolerance);
  };
  std::string gpuFailure;  // the job's first GPU failure
  for (int partner : record.partners) {
    {
      std::lock_guard<std::mutex> lock(buildMutex);
      if (progress) {
        progress(DenseProgress{"depth", done, total,
                               img.label + ": coppia " + std::to_string(pairs + 1) + " di " +
                                   std::to_string(record.partners.size()) + " (con " + block.images[partner].label +
                                   ")" + (gpuFailure.empty() ? "" : ", GPU non riuscita: su CPU")});
      }
    }
    PairDepthStats stats;
    std::optional<DepthMap> matched = matchPartner(partner, match, stats, &profile[0]);
    if (!matched) continue;
    if (!matched->Empty()) mpx += static_cast<double>(matched->width) * matched->height / 1e6;
    rangeCut += stats.rangeClamped;
    if (stats.band > 0) {
      ++bandPairs;
      bandSum += stats.band;
      clipped += stats.bandClampedPixels;
    }
    profile[1] += stats.sampleMs / 1000;
    profile[2] += stats.rasterMs / 1000;
    profile[3] += stats.gpuWaitMs / 1000;
    profile[4] += stats.matchMs / 1000;
    profile[5] += stats.filterMs / 1000;
    profile[6] += stats.depthMs / 1000;
    if (!stats.error.empty()) {
      std::lock_guard<std::mutex> lock(buildMutex);
      ++report.failedPairs;
      if (run.firstFailure.empty()) {
        run.firstFailure = img.label + " - " + block.images[partner].label + ": " + stats.error;
      }
    }
    {
      std::lock_guard<std::mutex> lock(buildMutex);
      CountPairDevice(stats, report);
    }
    if (!stats.gpuError.empty() && gpuFailure.empty()) {
      gpuFailure = stats.gpuError;
      std::lock_guard<std::mutex> lock(buildMutex);
      if (report.gpuError.empty()) report.gpuError = gpuFailure;
    }
    if (match.network) {
      std::lock_guard<std::mutex> lock(buildMutex);
      report.networkTiles += stats.networkTiles;
      report.networkSeconds += stats.networkMs / 1000;
      if (stats.networkUsed) {
        ++report.networkPairs;
      } else if (stats.error.empty()) {
        ++report.networkSgmPairs;
        if (report.networkError.empty()) {
          report.networkError = img.label + " - " + block.images[partner].label + ": " +
                                (stats.networkNote.empty() ? std::string("not tried") : stats.networkNote);
        }
      }
    }
    keepMap(std::move(*matched), stats, partner, maps, baselines);
  }
  lap = Clock::now();
  DepthMap merged = merge(maps, baselines);
  // The coarse reserve: holes of the map filled from the same image's
  // partners matched one and two levels up, always by semi-global matching.
  int64_t coarseFilled = 0;
  for (int offset = 1; offset <= options.coarseFill && !merged.Empty(); ++offset) {
    MatchOptions coarse = match;
    coarse.level += offset;
    coarse.network = false;
    coarse.sgmCheck = nullptr;
    std::vector<DepthMap> coarseMaps;
    std::vector<double> coarseBaselines;
    for (int partner : record.partners) {
      {
        std::lock_guard<std::mutex> lock(buildMutex);
        if (progress) {
          progress(DenseProgress{"depth", done, total,
                                 img.label + ": riserva grossolana, livello +" + std::to_string(offset) + " (con " +
                                     block.images[partner].label + ")"});
        }
      }
      PairDepthStats stats;
      if (std::optional<DepthMap> map = matchPartner(partner, coarse, stats, nullptr)) {
        keepMap(std::move(*map), stats, partner, coarseMaps, coarseBaselines);
      }
    }
    coarseFilled += FillFromCoarser(merged, merge(coarseMaps, coarseBaselines), offset == 1 ? 0x80 : 0x40);
  }
  for (size_t at = 0; at < merged.depth.size() && at < merged.support.size(); ++at) pixels += merged.Measured(at);
  profile[7] += Seconds(lap);
  lap = Clock::now();
  const bool written = merged.Empty() || WriteDepthMap(merged, path, &error);
  profile[8] += Seconds(lap);
  std::lock_guard<std::mutex> lock(buildMutex);
  // A map that cannot be written makes the run end not ok, after its products; its
  // figures and its progress line still count.
  if (!written && run.firstError.empty()) run.firstError = img.label + ": " + error;
  for (int p = 0; p < 9; ++p) report.mapProfile[p] += profile[p];
  report.sgmPairs += pairs;
  report.matchedMpx += mpx;
  report.pairsRangeCut += rangeCut;
  report.bandPairs += bandPairs;
  report.bandWidthSum += bandSum;
  report.widestRangePixels += clipped;
  report.depthPixels += pixels;
  report.coarsePixels += coarseFilled;
  ++done;
  if (progress) progress(DenseProgress{"depth", done, total, img.label});
}

// The depth stage: one map per image from its partners, kept on disk. A run
// that measured nothing ends here: the products of an earlier run stay as they are.
bool MatchDepths(BuildRun& run) {
  DenseReport& report = run.report;
  const Clock::time_point depthStart = Clock::now();
  const MatchOptions match = DepthMatchOptions(run);
  bool patchMatchUsed = run.options.matcher == 1;
  std::string why;
  if (patchMatchUsed && !PatchMatchGpu::Instance().Init(&why)) {
    // Without a usable card the pairs are matched instead: not a failure.
    patchMatchUsed = false;
    run.report.pmNote = "PatchMatch not available (" + why + "): SGM per pair";
    run.emit("depth", 0, static_cast<int>(run.plan.images.size()), "PatchMatch non disponibile: correlazione a coppie");
  }
  if (patchMatchUsed && !MatchByPatchMatch(run)) return false;
  if (!patchMatchUsed) {
    base::ParallelFor(run.plan.images.size(), run.imagesAtOnce, [&](size_t k) { MatchImageDepth(run, match, k); });
  }
  report.phaseSeconds[1] = Seconds(depthStart);
  ReleaseSgmScratch();
  if (run.cancelled()) return run.Fail(kCancelledKeepingMaps);
  if (report.depthPixels <= 0 && report.pairsFromDisk <= 0) {
    if (report.failedPairs < 1) {
      return run.Fail(
          "no depth: the pairs matched nothing (images without texture, or the ground height range does not hold the "
          "ground)");
    }
    return run.Fail("no depth: " + std::to_string(report.failedPairs) + " of " + std::to_string(report.sgmPairs) +
                    " pairs failed (" + run.firstFailure + ")");
  }
  return true;
}

// ===== Fusion and cloud =====

// The fusion's settings from the run's options.
FusionSettings FusionSettingsOf(const DenseOptions& options) {
  FusionSettings fusion;
  fusion.minRays = std::max(2, options.minRays);
  fusion.raysFromCoverage = options.raysFromCoverage;
  fusion.countVisibleViews = options.viewsOutsideFrame;
  fusion.consistency = std::max(0.1, options.fusionConsist);
  fusion.strictness = std::max(0.1, options.fusionStrict);
  fusion.minSupport = std::max(0, options.minSupport);
  fusion.visibility = options.visibility;
  fusion.average = options.average;
  fusion.blendViews = options.blendViews;
  fusion.distanceInSpace = options.mode3d;
  fusion.waterTest = !options.mode3d;
  return fusion;
}

// What one fusion worker keeps from image to image: the fusion's per-pixel
// and per-point buffers and the points' places on the way to the grid
// merges. Images of one block are of like size, so after the first image the
// worker allocates (and the system hands out fresh pages) only for a larger
// one. The points themselves, the largest, are allocated once per image at
// their count and dropped when they are handed on: held between images by
// every worker at once they would raise the stage's peak.
struct FusionWorker {
  FusionBuffers fusion;
  std::vector<uint8_t> part;    // per point: its merge axis, kOutside outside the area or scene
  std::vector<uint32_t> rank;   // per point: its plan tile, then its place among its axis' points
  std::vector<uint32_t> slots;  // per axis and tile: the next place
  static constexpr uint8_t kOutside = 3;
};

// The fusion of one image's map against its neighbours' maps: the confirmed
// points inside the area and the scene go to the grid merges, or straight
// into the cloud with the image as their source; the figures to the report
// under the build mutex.
void FuseImage(BuildRun& run, const FusionSettings& fusion, DepthMapCache& maps, size_t k, int& fused,
               FusionWorker& worker) {
  const pg::PhotoBlock& block = run.block;
  const DenseOptions& options = run.options;
  const DenseProgressFn& progress = run.progress;
  const DensePlan& plan = run.plan;
  DenseReport& report = run.report;
  const int total = static_cast<int>(plan.images.size());
  if (run.cancelled()) return;
  const ImagePartners& record = plan.images[k];
  // Thread-seconds of the job's steps: loading the maps, reading the colours,
  // fusing, the area and scene filter, handing the points on.
  double times[5] = {};
  Clock::time_point mark = Clock::now();
  auto lap = [&](int step) {
    const Clock::time_point now = Clock::now();
    times[step] += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  const std::shared_ptr<const DepthMap> own = maps.Get(record.image);
  if (!own) {
    std::lock_guard<std::mutex> lock(run.buildMutex);
    ++fused;
    if (progress) {
      progress(DenseProgress{"fusion", fused, total, block.images[record.image].label + " (nessuna profondità)"});
    }
    return;
  }
  std::vector<std::pair<int, std::shared_ptr<const DepthMap>>> others;
  for (int j : record.neighbours) {
    // A view listed twice is checked once.
    if (std::any_of(others.begin(), others.end(), [j](const auto& other) { return other.first == j; })) continue;
    if (auto m = maps.Get(j)) others.emplace_back(j, std::move(m));
  }
  lap(0);
  RgbLevel colours;
  if (auto source = imagestereo::ImageTileSource::Open(StereoImagePath(block, record.image))) {
    colours = ReadRgbLevel(*source, own->level);
  }
  lap(1);
  std::vector<FusionView> views;
  for (const auto& [j, map] : others) {
    const bool partner = std::find(record.partners.begin(), record.partners.end(), j) != record.partners.end();
    views.push_back({j, map.get(), partner});
  }
  FusionStats stats;
  const std::vector<uint8_t> noColours;
  const bool coloured = colours.width == own->width && colours.height == own->height;
  FuseDepthMapInto(block, record.image, *own, views, fusion, coloured ? colours.rgb : noColours, stats,
                   worker.fusion);
  std::vector<DensePoint>& points = worker.fusion.points;
  lap(2);
  // The points inside the area and the scene go on: to the grid merges per
  // axis (nearest the surface normal in 3D runs), by plan tile and, within a
  // tile, in the fusion's order, ranked in that order instead of copied into
  // it; without blending, kept in place in the fusion's order for the cloud.
  const size_t tiles = static_cast<size_t>(std::max(0, plan.tileColumns)) * std::max(0, plan.tileRows);
  const auto inside = [&](const DensePoint& point) {
    return (run.area.size() < 3 || AreaContains(run.area, point.x, point.y)) &&
           (!plan.sceneSet || plan.InScene(point.x, point.y, point.z));
  };
  int64_t outside = 0;
  if (run.gridMerge) {
    const auto axisOf = [&](const DensePoint& point) {
      return static_cast<uint8_t>(options.mode3d ? std::min<int>(point.normalAxis, 2) : 2);
    };
    std::vector<uint8_t>& part = worker.part;
    std::vector<uint32_t>& rank = worker.rank;
    std::vector<uint32_t>& slots = worker.slots;
    part.resize(points.size());
    rank.resize(points.size());
    slots.assign(3 * tiles, 0);
    for (size_t i = 0; i < points.size(); ++i) {
      if (!inside(points[i])) {
        ++outside;
        part[i] = FusionWorker::kOutside;
        continue;
      }
      part[i] = axisOf(points[i]);
      rank[i] = static_cast<uint32_t>(plan.TileOf(points[i].x, points[i].y));
      ++slots[part[i] * tiles + rank[i]];
    }
    std::array<uint32_t, 3> counts{};
    for (int axis = 0; axis < 3; ++axis) {
      for (size_t t = 0; t < tiles; ++t) counts[axis] += std::exchange(slots[axis * tiles + t], counts[axis]);
    }
    for (size_t i = 0; i < points.size(); ++i) {
      if (part[i] != FusionWorker::kOutside) rank[i] = slots[part[i] * tiles + rank[i]]++;
    }
    lap(3);
    for (uint8_t axis = 0; axis < 3; ++axis) {
      if (counts[axis] > 0) run.merges[axis].AddPart(points, part, axis, rank);
    }
  } else {
    const auto end = std::remove_if(points.begin(), points.end(), [&](const DensePoint& p) { return !inside(p); });
    outside = static_cast<int64_t>(points.end() - end);
    points.erase(end, points.end());
    lap(3);
  }
  stats.outsideArea = outside;
  std::lock_guard<std::mutex> lock(run.buildMutex);
  if (!run.gridMerge) run.writer.Append(points, record.image);
  std::vector<DensePoint>().swap(worker.fusion.points);
  lap(4);
  for (int step = 0; step < 5; ++step) report.fusionProfile[step] += times[step];
  report.candidates += stats.candidates;
  report.kept += stats.kept - stats.outsideArea;
  report.fewRays += stats.fewRays;
  report.hidden += stats.hidden;
  report.otherImage += stats.notOwner;
  report.isolated += stats.isolated;
  report.coarsePoints += stats.coarse;
  report.waterPoints += stats.water;
  report.outsideArea += stats.outsideArea;
  ++fused;
  if (progress) progress(DenseProgress{"fusion", fused, total, block.images[record.image].label});
}

// Fusion: every depth checked against the maps of the neighbours; the
// confirmed points go to the spill file of their merge tile. Nothing
// confirmed would give an empty cloud and surface model over those of an
// earlier run: the run stops.
bool FuseDepths(BuildRun& run) {
  const DenseOptions& options = run.options;
  const DensePlan& plan = run.plan;
  DenseReport& report = run.report;
  const Clock::time_point fusionStart = Clock::now();
  // Runs that blend views merge on the surface grid's cells: aerial runs
  // along the vertical, 3D runs along x, y and z, each point along the axis
  // nearest its surface normal. One point per surface element, colours evened
  // out between the images. Without blending every fused point goes into the cloud.
  run.gridMerge = options.blendViews > 0;
  if (run.gridMerge) {
    const std::array<double, 3> anchor{plan.minX, plan.maxY, run.mergeOrigin[2]};
    for (int axis = options.mode3d ? 0 : 2; axis < 3; ++axis) {
      const fs::path folder =
          options.mode3d ? run.mergeFolder / std::string(1, static_cast<char>('x' + axis)) : run.mergeFolder;
      std::string why;
      if (!run.merges[axis].Open(folder, run.mergeOrigin, 25.0, &why, axis, anchor)) return run.Fail(why);
    }
  }
  int fused = 0;
  const FusionSettings fusion = FusionSettingsOf(options);
  // A map read for one image serves its neighbours too, which the workers
  // reach in plan order: at least 48 maps, and 4 for each image at once.
  constexpr size_t kDepthCacheMaps = 48;
  DepthMapCache maps(run.depthFolder, std::max<size_t>(kDepthCacheMaps, 4 * size_t{run.imagesAtOnce}));
  std::vector<FusionWorker> workers(run.imagesAtOnce);
  base::ParallelForWorker(plan.images.size(), run.imagesAtOnce,
                          [&](size_t k, unsigned worker) { FuseImage(run, fusion, maps, k, fused, workers[worker]); });
  report.phaseSeconds[2] = Seconds(fusionStart);
  if (run.cancelled()) return run.Fail("cancelled during the fusion (depth maps kept: run again to continue)");
  if (report.kept <= 0) {
    return run.Fail("no point: the fusion confirmed none of the " + std::to_string(report.candidates) +
                    " depths measured" + (report.outsideArea > 0 ? " inside the area" : ""));
  }
  return true;
}

// The staging folder of the products and the cloud, open before the fusion
// writes into it. The cloud, which the main program and scripts wait for,
// appears last: once it is new the whole set is. The cloud's origin (its LAS
// offsets, the merges' millimetre origin): the mean projection centre of the
// plan's images on a round kilometre, at height 0.
bool OpenProducts(BuildRun& run) {
  if (base::Status opened = run.products.Open(run.outputFolder); !opened) return run.Fail(opened.message());
  for (const char* name : {"report.json", "cloud.laz", "cloud.las"}) run.products.PublishLast(name);
  run.stage = run.products.staging();
  run.las = run.stage / "cloud.las";
  run.dsm = run.stage / "dsm.tif";
  double centreX = 0, centreY = 0;
  for (const ImagePartners& record : run.plan.images) {
    centreX += run.block.images[record.image].pose.center.x;
    centreY += run.block.images[record.image].pose.center.y;
  }
  const double images = static_cast<double>(std::max<size_t>(1, run.plan.images.size()));
  run.mergeOrigin = {std::round(centreX / images / 1000) * 1000, std::round(centreY / images / 1000) * 1000, 0.0};
  if (!run.writer.Open(run.las, run.mergeOrigin[0], run.mergeOrigin[1], run.mergeOrigin[2], run.block.epsg,
                       &run.error)) {
    return run.Fail(run.error);
  }
  return true;
}

// The cloud: the grid merges of a blending run written into it (a run that
// does not blend has its points in it since the fusion), then closed.
bool MergeCloud(BuildRun& run) {
  const DenseOptions& options = run.options;
  const DensePlan& plan = run.plan;
  DenseReport& report = run.report;
  std::string& error = run.error;
  report.mergeRan = run.gridMerge;
  if (run.gridMerge) {
    const Clock::time_point mergeStart = Clock::now();
    const double voxel = std::max(1e-6, options.mergeVoxel * plan.gsd);
    report.mergeVoxel = voxel;
    GridMerge::Result merged;
    const double gap = std::max(1e-6, options.mergeGap * plan.gsd);
    const int images = static_cast<int>(run.block.images.size());
    const int threads = static_cast<int>(run.threads);
    const bool ok =
        options.mode3d
            ? MergeAlongThreeAxes(run.merges, voxel, gap, options.equalize, images, threads, run.writer, run.emit,
                                  &merged, report.axisPoints, &error)
            : run.merges[2].Finish(
                  voxel, gap, options.equalize, images, threads, run.writer,
                  [&](int done, int total, int phase) {
                    run.emit("merge", done, total, phase == 0 ? kMergeGainsText : kMergeGridText);
                  },
                  &merged, &error);
    if (!ok) return run.Fail(error);
    report.contributions = merged.contributions;
    report.mergedPoints = merged.points;
    report.mergeTiles = merged.tiles;
    report.gainImages = merged.imagesWithGain;
    report.gainP10 = merged.gainP10;
    report.gainP90 = merged.gainP90;
    report.mergeSeconds = Seconds(mergeStart);
  }
  // The output step begins once every point is in the cloud.
  run.outputStart = Clock::now();
  run.emit("output", 0, 5, "LAS");
  if (!run.writer.Close(&error)) run.OutputFailed(error);
  return true;
}

// Stray points out, the surface grid filled from what stays; the filter runs
// even after a failed close of the cloud, and its own failure lets the
// surface model still come out.
// The grid cell is a few ground sample distances (a cell then holds
// several merged points); a scene seen from the side can spread far beyond
// its dense part, so its cell grows until the grid holds at most 60 million cells.
void FillSurfaceGrid(BuildRun& run) {
  const DenseOptions& options = run.options;
  const DensePlan& plan = run.plan;
  DenseReport& report = run.report;
  double dsmCell = options.voxelFactor * plan.gsd;
  if (options.mode3d) {
    const double extent = (plan.maxX - plan.minX) * (plan.maxY - plan.minY);
    if (extent > dsmCell * dsmCell * 60e6) dsmCell = std::sqrt(extent / 60e6);
  }
  DsmGrid& grid = run.grid.emplace(plan.minX, plan.minY, plan.maxX, plan.maxY, dsmCell);
  StrayFilterResult stray;
  // Stray points leave the cloud (a fraction of 0 only feeds the grid); what
  // stays fills the grid.
  const auto cleaning = [&](int step) {
    run.emit("output", step + 1, 5, step == 0 ? "pulizia: conteggio dei vicini" : "pulizia: punti sparsi tolti, DSM");
  };
  if (!FilterStrayPoints(run.las, options.strayRadius * plan.gsd, options.strayFraction, grid, &stray, cleaning,
                         &run.error)) {
    run.OutputFailed(run.error);
  }
  report.points = stray.kept;
  report.strayRemoved = stray.removedSparse;
  report.detachedGroups = stray.removedClusters;
  report.strayVoxel = stray.voxel;
  report.typicalNeighbours = stray.medianNeighbourhood;
  report.strayThreshold = stray.threshold;
  report.dsmCell = dsmCell;
  report.cells = static_cast<int64_t>(grid.width()) * grid.height();
  report.gridCellsFilled = grid.CountFilledCells();
  report.cellsWithValue = report.gridCellsFilled;
  // Regularisation: never in 3D; in automatic mode from a full-resolution GSD
  // of regularizeMinGsd up.
  run.regularize = !options.mode3d &&
                   (options.regularize > 0 ||
                    (options.regularize < 0 && options.regularizeMinGsd <= plan.gsd / std::ldexp(1.0, run.level)));
}

// ===== Surface model =====

// Tree crowns from the classic surface of the same grid; one of another grid
// is left aside without a word.
void TakeCrowns(BuildRun& run, std::vector<float>& heights) {
  const DenseOptions& options = run.options;
  const DsmGrid& grid = *run.grid;
  run.emit("output", 3, 5, "DSM: chiome dalla correlazione classica");
  ToolDsm classic;
  const bool sameGrid = ReadToolDsm(options.crownSurface.string(), classic, nullptr) &&
                        classic.width == grid.width() && classic.height == grid.height() &&
                        std::fabs(classic.transform[0] - grid.west()) < 0.001 &&
                        std::fabs(classic.transform[3] - grid.north()) < 0.001 &&
                        std::fabs(classic.transform[1] - grid.cell()) < 1e-6;
  if (!sameGrid) return;
  std::vector<float> excessGreen(heights.size(), std::nanf(""));
  for (size_t i = 0; i < heights.size(); ++i) {
    uint8_t rgb[3];
    if (grid.CellColour(static_cast<int64_t>(i), rgb)) excessGreen[i] = 2.0f * rgb[1] - rgb[0] - rgb[2];
  }
  CrownSettings crowns;
  crowns.flat = options.netVegFlat;
  crowns.above = options.netVegAbove;
  crowns.gap = options.netVegCrown;
  const CrownStats taken = TakeCrownsFromClassic(heights, classic.heights, excessGreen, grid.width(), grid.height(),
                                                 grid.cell(), crowns);
  run.report.vegetationCells = taken.cells;
  run.report.vegetationFlatSkipped = taken.flatSkipped;
}

// Water: empty cells, reflections and bumps of a water body set to its
// level, within the water zones of the run when it has them.
void FlattenWaterBodies(BuildRun& run, std::vector<float>& heights, std::vector<uint8_t>& waterMask) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  WaterFlattenOptions waterOptions;
  bool waterSeen = true;
  report.waterZones = "geometry";
  std::vector<uint8_t> zoneLabels;
  if (!options.waterZones.empty()) {
    std::vector<std::vector<std::array<double, 2>>> zones;
    if (!ReadWaterZones(options.waterZones.string(), waterSeen, zones)) {
      run.emit("output", 3, 5, "zone dell'acqua illeggibili: solo la geometria");
      waterSeen = true;
    } else if (!waterSeen) {
      report.waterZones = "none";
    } else {
      report.waterZones = std::to_string(zones.size()) + " zones";
      zoneLabels = DrawWaterZones(grid, zones);
      const int zoneWidth = grid.width();
      waterOptions.zoneAt = [&zoneLabels, zoneWidth](int column, int row) {
        return static_cast<int32_t>(zoneLabels[static_cast<size_t>(row) * zoneWidth + column]);
      };
    }
  }
  report.waterUsed = true;
  if (waterSeen) {
    run.emit("output", 3, 5, "DSM: acqua e riflessi spianati al loro livello");
    report.water = FlattenWater(heights, waterMask, grid.HeightSpreadRaster(), grid.width(), grid.height(),
                                grid.cell(), kEmptyHeight, waterOptions);
  }
}

// Pits: cells well below a flat closing of their surroundings, and cells
// more than 5 m below the local ground of their block, are emptied (the hole
// filling gives them back a height); needles go when the run asks.
void EmptyPitsAndNeedles(BuildRun& run, std::vector<float>& heights, RasterPool& rasters) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  const int pitWindow = std::max(1, static_cast<int>(std::lround(0.4 / grid.cell())));
  report.pitCells = EmptyPits(heights, grid.width(), grid.height(), kEmptyHeight, pitWindow, 1.0, 0.1,
                              static_cast<int>(run.threads), &rasters);
  if (options.needles) {
    const NeedleStats needles = RemoveNeedles(heights, grid.width(), grid.height(), grid.cell(), kEmptyHeight,
                                              NeedleSettings{5.0, 1.5}, &rasters);
    report.needlesAbove = needles.up;
    report.needlesBelow = needles.down;
  }
  rasters.Release();
  const double groundWindow = options.roofGroundWindow > 0 ? options.roofGroundWindow : 20.0;
  const FloorGrid ground(heights, grid.width(), grid.height(), kEmptyHeight,
                         std::max(1, static_cast<int>(std::lround(groundWindow / grid.cell()))));
  for (int r = 0; r < grid.height(); ++r) {
    for (int k = 0; k < grid.width(); ++k) {
      float& h = heights[static_cast<size_t>(r) * grid.width() + k];
      if (h != kEmptyHeight && h < ground.At(k, r) - 5.0f) {
        h = kEmptyHeight;
        ++report.pitCells;
      }
    }
  }
}

// Roofs: holes inside buildings get the roof model's height (class 1),
// uncertain roof measurements are replaced by it (class 2); buildings, when
// asked for, gets the roofs and buildings the denoising works around.
void FillRoofHoles(BuildRun& run, std::vector<float>& heights, std::vector<uint8_t>& classes,
                   std::vector<uint8_t>* buildings, RasterPool& rasters) {
  DenseReport& report = run.report;
  const RoofFillReport roofs = RebuildRoofs(*run.grid, heights, classes, buildings, run.options.roofGroundWindow,
                                            static_cast<int>(run.threads), rasters);
  report.roofFill = roofs;
  report.roofFillRan = true;
  report.terraces = roofs.terraces;
  report.terraceArea = roofs.terraceM2;
  report.wideBuildings = roofs.bigBuildings;
  report.roofsRebuilt = roofs.roofs;
  report.roofsCurved = roofs.curved;
  report.roofsDiscarded = roofs.rejected;
  report.holesFilled = roofs.filledM2;
  report.uncertainReplaced = roofs.replacedM2;
  report.offPitchKept = roofs.keptOffM2;
  report.cellsNotLowered = roofs.notLowered;
  report.roofSeconds = roofs.seconds;
}

// The unmeasured zones, smoothed (class 6): cell support is the most views
// that confirmed a point of the cell.
std::vector<uint8_t> SmoothUnmeasured(BuildRun& run, std::vector<float>& heights, std::vector<uint8_t>& classes,
                                      RasterPool& rasters) {
  const DsmGrid& grid = *run.grid;
  std::vector<uint8_t> smoothed;
  PooledRaster<uint8_t> supportRaster(rasters.bytes, heights.size(), 0);
  std::vector<uint8_t>& support = supportRaster.raster;
  for (size_t i = 0; i < support.size(); ++i) support[i] = grid.SupportOf(static_cast<int64_t>(i));
  const UnmeasuredZoneStats zones = SmoothUnmeasuredZones(heights, support, grid.width(), grid.height(), grid.cell(),
                                                          kEmptyHeight, {5.0, 5.0, 0.15, 100.0}, smoothed, &rasters);
  run.report.unmeasuredZones = zones.zones;
  run.report.unmeasuredAreaM2 = zones.areaM2;
  for (size_t i = 0; i < smoothed.size(); ++i) {
    if (smoothed[i]) classes[i] = 6;
  }
  return smoothed;
}

// The surface model regularised into the run (planes, sharp edges) and its
// figures into the report.
void RegularizeSurface(BuildRun& run, const std::vector<float>& heights) {
  const DsmGrid& grid = *run.grid;
  run.emit("output", 3, 5, "DSM: superfici regolarizzate (piani, spigoli netti)");
  run.regularized = RegularizeDsm(heights, grid.width(), grid.height(), kEmptyHeight, grid.cell(),
                                  run.options.regularizeOptions, static_cast<int>(run.threads));
  KeepRegularisation(run.report, run.regularized);
}

// The surface written: the repaired heights, denoised in the built-up zones
// (around the roofs and buildings the roof step found), or regularised, then the
// building outlines straightened and the roof edges taken from the images.
std::vector<float> FinishedHeights(BuildRun& run, const std::vector<float>& heights, std::vector<uint8_t>& classes,
                                   const std::vector<uint8_t>& buildings, RasterPool& rasters) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  const int threads = static_cast<int>(run.threads);
  std::vector<float> finished;
  if (options.dsmFilters) {
    run.emit("output", 3, 5, "DSM: grana tolta (mediana, piani)");
    finished = DenoiseBuiltUpZones(heights, buildings, grid.width(), grid.height(), kEmptyHeight, grid.cell(), 50.0,
                                   0.1, threads, &report.grainFreeShare, &rasters);
  } else {
    finished = rasters.floats.Copy(heights);
  }
  if (run.regularize) {
    rasters.Release();
    RegularizeSurface(run, heights);
    finished = run.regularized.heights;
  }
  if (options.straightenEdges) {
    run.emit("output", 3, 5, "DSM: bordi degli edifici raddrizzati");
    const StraightenResult edges =
        StraightenBuildingOutlines(finished, grid.width(), grid.height(), grid.cell(), kEmptyHeight, threads, &rasters);
    report.edgesRan = true;
    report.edgeRuns = static_cast<int>(edges.runCount);
    report.edgeRunM = edges.lengthM;
    report.edgeToRoof = edges.cellsToRoof;
    report.edgeToGround = edges.cellsToGround;
    report.edgeSeconds = edges.seconds;
    // The orthophoto keeps its roof edges from this file: one that cannot be
    // written fails the output step like the surface model would.
    if (!WriteEdgeFile(run.stage / "dsm_edges.bin", edges.runs, grid.west(), grid.north(), grid.cell()))
      run.OutputFailed("cannot write " + (run.stage / "dsm_edges.bin").string());
  }
  rasters.Release();
  if (options.samEdges) {
    run.emit("roofedges", 0, 1, "DSM: bordi dei tetti dalle immagini");
    report.roofEdges = SamRoofEdges(
        finished, classes, grid.width(), grid.height(), grid.cell(), grid.west(), grid.north(), kEmptyHeight,
        run.block, SamRoofEdgeOptions{}, run.cancel, [&](int done, int total) {
          run.emit("roofedges", done, std::max(total, 1),
                   "DSM: bordi dei tetti dalle immagini " + std::to_string(done) + "/" + std::to_string(total));
        });
    report.roofEdgesRan = true;
  }
  return finished;
}

// The cloud seen from above follows the repaired surface: points that
// contradict it go, uncovered cells get synthetic points, coloured from the
// images where the cloud had no colour.
void CompleteCloud(BuildRun& run, const std::vector<float>& heights, const std::vector<uint8_t>& classes,
                   const std::vector<uint8_t>& waterMask) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  const pg::PhotoBlock& block = run.block;
  const double c = grid.cell();
  const std::vector<uint8_t> flat =
      FlatCellMask(heights, grid.width(), grid.height(), kEmptyHeight,
                   std::max(2, static_cast<int>(std::lround(0.5 / c))), 0.1, static_cast<int>(run.threads));
  const double groundWindow = options.roofGroundWindow > 0 ? options.roofGroundWindow : 20.0;
  const FloorGrid floor(heights, grid.width(), grid.height(), kEmptyHeight,
                        std::max(1, static_cast<int>(std::lround(groundWindow / c))));
  CellColourContext colourContext;
  colourContext.west = grid.west();
  colourContext.north = grid.north();
  colourContext.cell = c;
  colourContext.width = grid.width();
  colourContext.height = grid.height();
  colourContext.heights = &heights;
  for (const ImagePartners& record : run.plan.images) colourContext.images.push_back(record.image);
  colourContext.block = &block;
  colourContext.level = run.level;
  colourContext.threads = run.threads;
  colourContext.cancel = run.cancel;
  colourContext.waterMask = &waterMask;
  colourContext.imagePath = [&](int image) { return StereoImagePath(block, image); };
  CompletionInputs completion;
  completion.surface = &heights;
  completion.classes = &classes;
  completion.tolerance = 0.15;
  completion.colours = [&](const std::vector<int64_t>& cells, std::vector<uint8_t>& rgb, std::vector<uint8_t>& flags) {
    ColourCellsFromImages(colourContext, cells, rgb, flags);
  };
  completion.flatCells = &flat;
  completion.marginBelowFlat = 0.5;
  completion.floor = &floor;
  completion.depthBelowFloor = 5.0;
  CompletionResult completed;
  if (CompleteCloudFromDsm(run.las, grid, completion, &completed, &run.error)) {
    report.cloudCompleted = true;
    report.offPitchRemoved = completed.removed;
    report.syntheticPoints = completed.added;
    report.syntheticOnRoofs = completed.addedOnRoofs;
    report.cloudPunched = completed.removedBelow;
    // removed counts the points removed below the surface too.
    report.points += completed.added - completed.removed;
  } else {
    // The surface model is written; the run goes on but does not end ok.
    run.OutputFailed("cloud completion: " + run.error);
  }
}

// The finished surface model: crowns, water, pits and needles, roofs, holes
// inside the area filled (each filled cell marked in dsm_fill.tif),
// unmeasured zones smoothed, then denoised, regularised and straightened for
// dsm.tif; the cloud follows the repaired heights.
void RepairSurfaceModel(BuildRun& run) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  const pg::PhotoBlock& block = run.block;
  run.emit("output", 3, 5, "DSM: tetti ricostruiti dalle parti certe");
  // The steps take their whole-grid working rasters from one pool and give
  // them back, so that each reuses the pages of the ones before it. Before a
  // step that makes large buffers of its own (the ground window, the
  // unmeasured zones' window sums, the regularisation, the roof edges, the
  // cloud's completion), the pool gives back what it holds: kept, it would
  // sit on top of them.
  RasterPool rasters;
  std::vector<float> heights = grid.HeightRaster();
  std::vector<uint8_t> classes(heights.size(), 0);
  const std::vector<uint8_t> inside = AreaCells(grid, run.area);
  if (!options.crownSurface.empty()) TakeCrowns(run, heights);
  std::vector<uint8_t> waterMask;
  if (options.waterFlatten) FlattenWaterBodies(run, heights, waterMask);
  EmptyPitsAndNeedles(run, heights, rasters);
  // The built cells of the denoising: the roofs and buildings the roof step found.
  std::vector<uint8_t> buildings;
  FillRoofHoles(run, heights, classes, options.dsmFilters ? &buildings : nullptr, rasters);
  for (size_t i = 0; i < waterMask.size() && i < classes.size(); ++i) {
    if (waterMask[i]) classes[i] = 4;
  }
  run.emit("output", 3, 5, "DSM: buchi riempiti dentro l'area");
  report.holeFill =
      FillDsmHoles(heights, classes, inside, grid.width(), grid.height(), grid.cell(), kEmptyHeight, &rasters);
  report.holeFillRan = true;
  std::vector<uint8_t> smoothed;
  if (options.unmeasured) {
    rasters.Release();
    smoothed = SmoothUnmeasured(run, heights, classes, rasters);
  }
  std::vector<float> finished = FinishedHeights(run, heights, classes, buildings, rasters);
  // Cells smoothed as unmeasured keep their smoothed height, whatever
  // denoising, regularisation, outlines or roof edges made of them.
  for (size_t i = 0; i < smoothed.size() && i < finished.size(); ++i) {
    if (!smoothed[i]) continue;
    finished[i] = heights[i];
    classes[i] = 6;
  }
  // The completion of the cloud makes rasters of its own: what the pool holds
  // goes back first.
  rasters.Release();
  const fs::path fill = run.stage / "dsm_fill.tif";
  if (!grid.WriteRaster(run.dsm, &finished, nullptr, 0, block.epsg, block.crsWkt, &run.error)) {
    run.OutputFailed(run.error);
  } else if (!grid.WriteRaster(fill, nullptr, &classes, 255, block.epsg, block.crsWkt, &run.error)) {
    run.OutputFailed(run.error);
  } else {
    report.dsmFillTif = run.products.Published(fill).string();
  }
  // The cells with a value are those of the surface model as written, holes
  // filled and pits emptied, not those the points gave the grid.
  report.cellsWithValue = DsmGrid::CountHeights(finished);
  // The step is announced whether or not the cloud can still be completed.
  // The cloud follows the repaired heights, not their denoised, regularised
  // and straightened copy: a measured point the denoising or the planes moved
  // the surface away from would otherwise count as contradicting it and go.
  run.emit("output", 3, 5, "nuvola: completamento zenitale, colori dalle immagini");
  if (run.outputError.empty()) CompleteCloud(run, heights, classes, waterMask);
  heights = std::vector<float>();
  run.writtenHeights = std::move(finished);
}

// The surface model written: repaired, regularised, or straight from the grid
// (the plain grid alone once the output step has failed). A failed write is
// the run's error; the later products still come out. A grid that received
// no point (the cloud could not be read back) is no surface model: it does
// not take the place of an earlier run's.
void WriteSurfaceModel(BuildRun& run) {
  const DsmGrid& grid = *run.grid;
  const pg::PhotoBlock& block = run.block;
  const bool failed = !run.outputError.empty();
  if (run.options.roofFill && !run.options.mode3d && !failed) {
    RepairSurfaceModel(run);
    return;
  }
  run.emit("output", 3, 5, "DSM");
  if (failed && run.report.cellsWithValue == 0) return;
  if (run.regularize && !failed) {
    RegularizeSurface(run, grid.HeightRaster());
    if (!grid.WriteRaster(run.dsm, &run.regularized.heights, nullptr, 0, block.epsg, block.crsWkt, &run.error)) {
      run.OutputFailed(run.error);
      return;
    }
    run.writtenHeights = run.regularized.heights;
    run.report.cellsWithValue = DsmGrid::CountHeights(run.writtenHeights);
    return;
  }
  if (!grid.WriteDsm(run.dsm, block.epsg, block.crsWkt, &run.error)) run.OutputFailed(run.error);
}

// How much of the ground seen twice the written surface model covers (aerial
// runs). Each empty cell seen twice: paired by the plan (the matching found
// no height there), pairable at the least overlap, or by no pair of the
// plan's images.
void MeasureCoverage(BuildRun& run) {
  const DsmGrid& grid = *run.grid;
  const std::vector<float> written = run.writtenHeights.empty() ? grid.HeightRaster() : std::vector<float>{};
  const std::vector<uint8_t> inside = AreaCells(grid, run.area);
  CoverageGrid cover;
  cover.heights = run.writtenHeights.empty() ? &written : &run.writtenHeights;
  cover.inside = inside.empty() ? nullptr : &inside;
  cover.width = grid.width();
  cover.height = grid.height();
  cover.west = grid.west();
  cover.north = grid.north();
  cover.cell = grid.cell();
  cover.nodata = kEmptyHeight;
  cover.groundZ = run.plan.ground.center;
  std::set<std::pair<int, int>> planned;
  for (const ImagePartners& record : run.plan.images) {
    for (int p : record.partners) planned.insert({std::min(record.image, p), std::max(record.image, p)});
  }
  auto classify = [&](const std::vector<int>& views) {
    bool looser = false;
    for (size_t a = 0; a < views.size(); ++a) {
      for (size_t b = a + 1; b < views.size(); ++b) {
        const std::pair<int, int> pair{std::min(views[a], views[b]), std::max(views[a], views[b])};
        if (planned.count(pair)) return 0;
        looser = looser || run.looserPairs.count(pair) > 0;
      }
    }
    return looser ? 1 : 2;
  };
  KeepCoverage(run.report, MeasureStereoCoverage(run.block, run.options.images, cover, run.threads, classify),
               run.pairs);
}

// The cloud follows the regularised surface: points onto its planes, fog
// out, facade points kept, uncovered surface given synthetic points. A
// failure leaves the surface model as written and the run not ok.
void SnapCloud(BuildRun& run) {
  const DsmGrid& grid = *run.grid;
  run.emit("output", 3, 5, "nuvola: nebbia tolta, punti sulle superfici");
  CloudSnapStats snap;
  if (!SnapCloudToSurfaces(run.las, grid.west(), grid.north(), grid.cell(), grid.width(), grid.height(), kEmptyHeight,
                           run.regularized, run.options.regularizeOptions, true, &snap, &run.error)) {
    run.OutputFailed(run.error);
    return;
  }
  KeepCloudSnap(run.report, snap);
}

// ===== Solid surface =====

// The settings of the solid surface from the run's options, its plan and,
// for aerial runs, the surface model as a guide.
SolidOptions SolidOptionsOf(const BuildRun& run, std::vector<float>& surfaceHeights) {
  const DenseOptions& options = run.options;
  const pg::PhotoBlock& block = run.block;
  SolidOptions solid;
  solid.voxel = options.meshVoxel;
  solid.voxelPerGsd = options.meshScale3d;
  solid.maxTilePoints = options.meshMaxPoints;
  solid.maxEdgeVoxels = options.meshMaxEdge;
  solid.dropOutside = options.meshEdges2d;
  solid.maxEdgeCap = options.meshEdgeSpan;
  solid.smoothNoise = !options.mode3d;
  solid.refine = options.meshRefine;
  solid.maxPoints = options.meshMaxTotal;
  solid.minSupport = options.meshMinRays;
  solid.removeVegetation = options.meshDropVegetation;
  solid.rayVoxels = options.meshRayVoxels;
  solid.weakRadius = options.meshWeakRadius;
  solid.groundGap = options.meshGroundGap;
  solid.threads = static_cast<int>(run.threads);
  solid.cancel = run.cancel;
  solid.enough = options.enough;
  solid.progressFolder = run.outputFolder.string();
  solid.imagePath = [&block](std::int32_t id) { return StereoImagePath(block, id); };
  if (options.mode3d && run.plan.coreValid) {
    solid.hasCore = true;
    for (int a = 0; a < 3; ++a) {
      solid.coreBox[a] = run.plan.coreLow[a];
      solid.coreBox[3 + a] = run.plan.coreHigh[a];
    }
  }
  if (!options.mode3d) {
    // The guide is the surface model as written (the grid's own heights when
    // it was not kept), on its flat cells only: a vertex sunk below a plane
    // of it is a pit, one near an edge or a wall may be right.
    const DsmGrid& grid = *run.grid;
    const size_t cells = static_cast<size_t>(grid.width()) * grid.height();
    surfaceHeights = run.writtenHeights.size() == cells ? run.writtenHeights : grid.HeightRaster();
    const std::vector<uint8_t> flat =
        FlatCellMask(surfaceHeights, grid.width(), grid.height(), kEmptyHeight,
                     std::max(2, static_cast<int>(std::lround(0.5 / grid.cell()))), 0.1, static_cast<int>(run.threads));
    for (size_t i = 0; i < surfaceHeights.size() && i < flat.size(); ++i) {
      if (!flat[i]) surfaceHeights[i] = kEmptyHeight;
    }
    solid.dsm = &surfaceHeights;
    solid.dsmOrigin[0] = grid.west();
    solid.dsmOrigin[1] = grid.north();
    solid.dsmCell = grid.cell();
    solid.dsmWidth = grid.width();
    solid.dsmHeight = grid.height();
    solid.dsmTolerance = 1.5 * run.plan.gsd;
  }
  return solid;
}

// The solid surface written with its picture; cells of the surface model left
// empty take its height. A mesh that cannot be written is the solid
// surface's error; the surface in memory still fills the surface model and
// gives the cloud.
void WriteSolidSurface(BuildRun& run, const SurfaceMesh& mesh, const double meshOffset[3]) {
  DenseReport& report = run.report;
  const DsmGrid& grid = *run.grid;
  const fs::path ply = run.stage / "mesh.ply";
  run.meshWritten = WriteSurfacePly(ply.string(), mesh, meshOffset, &run.error);
  if (!run.meshWritten) {
    report.solidNote = run.error;
  } else if (std::string previewError;
             !WriteSolidPreview(run.stage / kSolidPreviewName, mesh, meshOffset, &previewError)) {
    // The surface stands without its picture; the summary says why.
    report.solidNote += (report.solidNote.empty() ? "" : "; ") + std::string(kSolidPreviewName) + ": " + previewError;
  }
  std::vector<float> fromMesh;
  RasterizeSolidMesh(mesh, meshOffset, grid.west(), grid.north(), grid.cell(), grid.width(), grid.height(), fromMesh,
                     kEmptyHeight);
  std::vector<float> filled = run.writtenHeights.size() == fromMesh.size() ? run.writtenHeights : grid.HeightRaster();
  std::int64_t taken = 0;
  for (size_t i = 0; i < filled.size() && i < fromMesh.size(); ++i) {
    if (filled[i] == kEmptyHeight && fromMesh[i] != kEmptyHeight) {
      filled[i] = fromMesh[i];
      ++taken;
    }
  }
  if (taken > 0) {
    if (!grid.WriteRaster(run.dsm, &filled, nullptr, 0, run.block.epsg, run.block.crsWkt, &run.error)) {
      report.solidNote = run.error;
    } else {
      report.cellsWithValue = DsmGrid::CountHeights(filled);
      run.writtenHeights = std::move(filled);
    }
  }
}

// The cloud sampled from the solid surface; the matched cloud is set aside
// and comes back when that fails. The matched cloud's path when
// it was set aside, else empty.
fs::path SampleCloudOnSolid(BuildRun& run, const SurfaceMesh& mesh, const double meshOffset[3],
                            const SolidReport& made, const std::vector<std::int32_t>& withMaps,
                            const SolidOptions& solid) {
  DenseReport& report = run.report;
  std::error_code ec;
  fs::path matchedCloud;
  const fs::path matched = run.stage / "cloud_matched.las";
  fs::rename(run.las, matched, ec);
  if (ec) return matchedCloud;
  std::vector<std::string> paths;
  for (std::int32_t id : withMaps) paths.push_back(StereoImagePath(run.block, id));
  run.emit("solid", 0, 1, "superficie solida: nuvola dalla superficie");
  std::string cloudError;
  const std::int64_t sampled = BuildCloudFromSolid(
      mesh, meshOffset, run.block, withMaps, paths, run.level,
      solid.cloudSpacing > 0 ? solid.cloudSpacing : run.plan.gsd, run.las, &cloudError,
      [&](int done, int total) { run.emit("solid", done, total, "nuvola sulla superficie: colori dalle immagini"); },
      run.cancel, made.groundFilled > 0 ? &made.groundGrid : nullptr, static_cast<int>(run.threads));
  if (sampled >= 0) {
    report.cloudOnSurface = sampled;
    report.points = sampled;
    matchedCloud = matched;
    if (run.options.laz) {
      const fs::path matchedLaz = run.stage / "cloud_matched.laz";
      std::string lazError;
      if (ConvertLasToLaz(matched, matchedLaz, &lazError)) {
        fs::remove(matched, ec);
        matchedCloud = matchedLaz;
      }
    }
  } else {
    fs::remove(run.las, ec);
    fs::rename(matched, run.las, ec);
    report.solidNote += (report.solidNote.empty() ? "" : "; ") + ("cloud from the surface: " + cloudError);
  }
  return matchedCloud;
}

// The figures of the solid surface in the report.
void KeepSolidReport(DenseReport& report, const SolidReport& made) {
  report.solidPoints = made.points;
  report.solidVoxel = made.voxel;
  report.tetrahedra = made.stats.tetrahedra;
  report.solidVertices = made.vertices;
  report.triangles = made.triangles;
  report.pitVertices = made.pitVertices;
  report.deformation[0] = made.denoiseMm;
  report.deformation[1] = made.refineMm;
  report.deformation[2] = made.finishMm;
  report.smoothDeviation = made.flattenMm;
  report.znccFirst = made.znccFirst;
  report.znccLast = made.znccLast;
  report.solidSeconds = made.seconds;
  report.solidTiles = made.tiles;
  report.voxelGrowth = made.voxelGrowth;
  report.estimatedPoints = static_cast<double>(made.estimatedPoints);
  report.estimateOverCap = made.tooLarge;
  report.corePointsInside = made.pointsInCore;
}

// The "solid" object of report.json: what the solid surface made, its files
// and the core box of the plan.
void KeepSolidJson(BuildRun& run, const SolidReport& made, const fs::path& matchedCloud) {
  DenseReport& report = run.report;
  const DensePlan& plan = run.plan;
  // The solid surface's failures name the products where they are published.
  report.solidNote = run.products.Unstaged(report.solidNote);
  nlohmann::json& meshJson = run.meshJson.emplace(SolidReportJson(made));
  if (!report.solidNote.empty()) meshJson.at("error") = report.solidNote;
  meshJson["surfacePoints"] = report.cloudOnSurface;
  meshJson["mesh"] = run.meshWritten ? "mesh.ply" : "";
  meshJson["matchedCloud"] = matchedCloud.filename().string();
  if (plan.coreValid) {
    meshJson["core"] = {{"lo", {plan.coreLow[0], plan.coreLow[1], plan.coreLow[2]}},
                        {"hi", {plan.coreHigh[0], plan.coreHigh[1], plan.coreHigh[2]}},
                        {"tiePoints", plan.coreTiePoints},
                        {"sceneTiePoints", plan.sceneTiePoints}};
  } else {
    meshJson["core"] = nullptr;
  }
}

// The solid surface, from the finished cloud and the depth maps of the run.
void BuildSolidSurface(BuildRun& run) {
  DenseReport& report = run.report;
  const DensePlan& plan = run.plan;
  std::error_code ec;
  std::vector<float> surfaceHeights;
  const SolidOptions solid = SolidOptionsOf(run, surfaceHeights);
  std::vector<std::int32_t> withMaps;
  for (const auto& record : plan.images) {
    if (fs::exists(run.depthFolder / (std::to_string(record.image) + ".lmdm"), ec)) withMaps.push_back(record.image);
  }
  Polygon2 solidArea(run.area.begin(), run.area.end());
  SurfaceMesh mesh;
  double meshOffset[3] = {0, 0, 0};
  run.emit("solid", 0, 1, "superficie solida");
  const SolidReport made = BuildSolid(
      run.block, withMaps, run.depthFolder, run.las, solidArea, run.level, plan.gsd, solid, mesh, meshOffset,
      [&](const std::string&, int done, int total, const std::string& text) { run.emit("solid", done, total, text); });
  report.solidMade = made.ok;
  report.solidNote = made.error;
  if (made.ok) WriteSolidSurface(run, mesh, meshOffset);
  fs::path matchedCloud;
  if (report.solidMade && !run.cancelled()) {
    matchedCloud = SampleCloudOnSolid(run, mesh, meshOffset, made, withMaps, solid);
  }
  KeepSolidReport(report, made);
  KeepSolidJson(run, made, matchedCloud);
  run.emit("solid", 1, 1, report.solidMade ? "fatto" : "non fatta");
}

// ===== Orthophoto, publication and the entry =====

// The orthophoto of the finished surface model; one of the earlier surface
// model does not stay beside the new one.
void BuildOrthoStep(BuildRun& run) {
  DenseReport& report = run.report;
  run.emit("output", 4, 5, "ortofoto");
  OrthoOptions orthoOptions = run.options.orthoOptions;
  orthoOptions.level = run.level;
  orthoOptions.threads = static_cast<int>(run.threads);
  for (const std::string& name : report.leftOutImages) orthoOptions.excludedImages.push_back(name);
  const fs::path ortho = run.stage / "ortho.tif";
  orthoOptions.tileCache = run.outputFolder / "ortho_tasselli";
  report.ortho = BuildOrthophoto(
      run.block, run.dsm, ortho, orthoOptions,
      [&](int done, int total, const char* what) {
        const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 0;
        run.emit("output", 4, 5, std::string("ortofoto: ") + (what ? what : "") + " " + std::to_string(percent) + "%");
      },
      run.cancel);
  report.orthoMade = report.ortho.ok;
  report.orthoTif = report.ortho.ok ? run.products.Published(ortho).string() : std::string();
  if (!report.ortho.ok) run.products.Remove("ortho.tif");
  if (report.ortho.ok) {
    report.orthoWidth = report.ortho.width;
    report.orthoHeight = report.ortho.height;
    report.orthoPixel = report.ortho.pixel;
    report.orthoImages = report.ortho.images;
    report.orthoSeconds = report.ortho.seconds;
  } else {
    report.orthoReason = report.ortho.error;
  }
}

// The last products (orthophoto, compressed cloud, report) and the set
// published together; the cloud is announced once it is in place.
bool PublishProducts(BuildRun& run) {
  const DenseOptions& options = run.options;
  DenseReport& report = run.report;
  std::error_code ec;
  // A cloud or a surface model this run could not make is not named; an
  // earlier run's stays where it is.
  report.cloudLas = fs::is_regular_file(run.las, ec) ? run.products.Published(run.las).string() : std::string();
  report.dsmTif = fs::is_regular_file(run.dsm, ec) ? run.products.Published(run.dsm).string() : std::string();
  if (!run.firstFailure.empty()) report.message = "prima coppia non riuscita: " + run.firstFailure;
  if (options.ortho && run.outputError.empty() && !run.cancelled()) BuildOrthoStep(run);
  if (options.laz) {
    run.emit("output", 4, 5, "LAZ");
    // The LAS stays when its compressed copy fails, when asked to, and when
    // the window reads it (it builds its view of the cloud from the LAS).
    const fs::path laz = run.stage / "cloud.laz";
    if (ConvertLasToLaz(run.las, laz, &run.error)) {
      report.cloudLaz = run.products.Published(laz).string();
      if (!options.keepLas && !options.lasReady) {
        fs::remove(run.las, ec);
        run.products.Remove("cloud.las");
        report.cloudLas.clear();
      }
    } else {
      report.message +=
          (report.message.empty() ? "" : "; ") + LazNotWrittenNote(run.error);
    }
  }
  report.phaseSeconds[3] = Seconds(run.outputStart);
  report.phaseSeconds[4] = Seconds(run.runStart);
  // The cloud is announced when its products came out; a depth map that
  // could not be written does not hold it back.
  const bool announce = options.lasReady && run.outputError.empty() && !report.cloudLas.empty();
  // A failed product, or a depth map that could not be written, leaves the
  // others published, with the report saying the run did not end ok.
  if (!run.firstError.empty()) run.OutputFailed(run.firstError);
  report.ok = run.outputError.empty();
  if (!report.ok) {
    report.message = run.products.Unstaged(run.outputError + (report.message.empty() ? "" : "; " + report.message));
  }
  // A solid surface asked for and not built (the output step failed before
  // it) still has its object, not made.
  if (options.solidSurface && !run.meshJson) KeepSolidJson(run, SolidReport{}, {});
  const fs::path reportPath = run.stage / "report.json";
  report.reportJson = run.products.Published(reportPath).string();
  WriteReportJson(reportPath, report, options, run.level, run.threads, run.device,
                  run.meshJson ? &*run.meshJson : nullptr);
  if (base::Status published = run.products.Commit(); !published) {
    report.ok = false;
    return run.Fail(published.message());
  }
  if (announce) options.lasReady(report.cloudLas);
  run.emit("output", 5, 5, "fatto");
  return true;
}

}  // namespace

void CountPairDevice(const PairDepthStats& stats, DenseReport& report) {
  if (stats.gpuUsed) ++report.gpuPairs;
  if (!stats.gpuError.empty()) ++report.gpuFallbacks;
}

DenseReport BuildDense(const pg::PhotoBlock& block, const CoarseSurface* surface, const fs::path& outputFolder,
                       const DenseOptions& options, const DenseProgressFn& progress, std::atomic<bool>* cancel) {
  // The build's workers are the only parallel level: OpenCV's own pool (the
  // orientation check's matching) would multiply them. Its setting comes back
  // when the run ends.
  struct OpenCvThreads {
    const int before = cv::getNumThreads();
    OpenCvThreads() { cv::setNumThreads(1); }
    ~OpenCvThreads() { cv::setNumThreads(before); }
  } openCvThreads;
  BuildRun run(block, surface, outputFolder, options, progress, cancel);
  run.report.images = static_cast<int>(block.images.size());
  run.report.tiePoints = static_cast<int64_t>(block.tiePoints.size());
  run.report.matcherText = "SGM";
  // What the workers of a stage freed goes back to the system before the
  // next stage: the heaps of the orientation check's, the depth stage's and
  // the fusion's threads would otherwise stay with the process on top of the
  // next stage's own.
  const auto released = [](bool ok) {
    malloc_trim(0);
    return ok;
  };
  const auto planned = [&run] {
    KeepLargeBlocksInTheHeap();
    const bool ok = PlanRun(run);
    MapLargeBlocksOnTheirOwn();
    return ok;
  };
  // The depth workers keep what they freed for their next pair as far as the
  // run's estimate has room for it. The fusion workers keep their own
  // buffers; what they free is the points, mapped whatever the policy.
  const auto matched = [&run] {
    KeepFreedRasters(run.room.imageWorker);
    const bool ok = MatchDepths(run);
    MapLargeBlocksOnTheirOwn();
    return ok;
  };
  if (!MakeWorkFolders(run) || !ChooseEngines(run) || !released(planned()) || !released(matched()) || !OpenProducts(run) ||
      !released(FuseDepths(run)) || !MergeCloud(run)) {
    return std::move(run.report);
  }
  FillSurfaceGrid(run);
  WriteSurfaceModel(run);
  if (run.report.regularizeRan && run.outputError.empty()) SnapCloud(run);
  if (options.solidSurface && run.outputError.empty() && !run.cancelled()) BuildSolidSurface(run);
  // On the surface model as it stays, the cells the solid surface filled included.
  if (!options.mode3d) MeasureCoverage(run);
  // A cancel during the output steps publishes nothing: what they made is
  // incomplete, and the earlier set stays.
  if (run.cancelled()) {
    run.Fail(kCancelledKeepingMaps);
    return std::move(run.report);
  }
  PublishProducts(run);
  return std::move(run.report);
}

}  // namespace lumetra::dense
