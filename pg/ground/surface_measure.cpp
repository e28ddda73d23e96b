/*
 * Measures a coarse grid of ground heights from the overlapping photos of a block. The image
 * footprints give the extent, from which the node spacing and the pyramid level follow; parallel
 * workers then take tiles of nodes, choose stereo pairs for each node and match them for a height.
 * A node belongs to one tile, so workers write the shared grid without a lock, while the status
 * counters have a mutex and each worker has caches of its own. Once the workers are done, outliers
 * are removed, water is sought among the rejected nodes and holes are filled, in this order.
 */
#include "pg/ground/surface_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <gdal.h>

#include "base/parallel_for.h"
#include "pg/footprint.h"
#include "pg/frame_camera.h"
#include "pg/ground/surface_cleaning.h"
#include "pg/ground/surface_error.h"
#include "pg/ground/surface_texture.h"
#include "pg/image_tile_source.h"
#include "pg/pair_choice.h"
#include "pg/pair_height.h"

namespace lumetra::surface {

namespace {

constexpr int kTile = 8;
// MeasureNode's answer for a node that got its height.
constexpr int kNodeMeasured = -2;

double PlanDistance(pg::Vec2 a, pg::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// What every worker shares while the nodes are measured.
struct Run {
  // The references point at the arguments and locals of MeasureCoarseSurface, which a Run must not
  // outlive. It is initialised by position, so the member order matters.
  const pg::PhotoBlock& block;
  const GroundInput& ground;
  const MeasureOptions& options;
  CoarseSurface& surface;
  std::vector<uint8_t>& covered;
  std::vector<uint8_t>& rejected;
  const std::vector<pg::Polygon>& footprints;
  pg::PairChoiceOptions choice;
  int32_t tilesPerRow = 0;
  std::atomic<int32_t> done{0};
  std::mutex statsMutex;
  const MeasureProgress& progress;
  const std::atomic<bool>* cancel;
};

// One worker's own caches and counters.
struct Worker {
  // Neither cache takes a lock, so two workers must not share one.
  PairModelCache models;
  SamplerCache samplers;
  int32_t matcherCalls = 0;
  double matcherMs = 0;
};

bool Cancelled(const Run& run) { return run.cancel && run.cancel->load(); }

// Measures one node; returns kNodeMeasured, or the status of its last attempt
// (-1 when nothing was tried).
int MeasureNode(Run& run, Worker& worker, int32_t r, int32_t c) {
  CoarseSurface& s = run.surface;
  const MeasureOptions& o = run.options;
  const size_t at = static_cast<size_t>(r) * static_cast<size_t>(s.cols) + static_cast<size_t>(c);
  const pg::Vec2 p{s.x0 + c * s.step, s.y0 + r * s.step};
  bool inside = false;
  // Outside every footprint no pair is looked for. The node stays uncovered, which also keeps it
  // out of the hole filling.
  for (const pg::Polygon& f : run.footprints) inside = inside || pg::PolygonContains(f, p);
  if (!inside) return -1;

  const double groundZ = run.ground.groundZ;
  const double d = s.step / 3;
  // The node itself comes first; the others lie a third of the spacing away and get their turn
  // when it fails.
  const pg::Vec2 offsets[5] = {{0, 0}, {d, 0}, {-d, 0}, {0, d}, {0, -d}};
  const int samples = o.offsetSamples ? 5 : 1;
  pg::ExcludedPairs tried;
  int status = -1;
  for (int attempt = 0; attempt < std::max(o.pairsPerNode, 1); ++attempt) {
    const std::optional<pg::ImagePair> chosen =
        pg::ChooseStereoPairAt(run.block, {p.x, p.y, groundZ}, run.choice, tried);
    if (!chosen) break;
    tried.insert(*chosen);
    // Set as soon as a pair exists, even if its images turn out to be unreadable: being covered is
    // what lets FillHoles fill the node.
    run.covered[at] = 1;
    const PairModelCache::Entry& model = worker.models.Get(*chosen);
    if (!model.built) continue;
    const auto left = worker.samplers.Get(model.leftPath);
    const auto right = worker.samplers.Get(model.rightPath);
    if (!left || !right) continue;

    const pg::StereoPair& pair = model.pair;
    const double eyes = (pair.eyes[0].pose.center.z + pair.eyes[1].pose.center.z) / 2 - groundZ;
    // Cameras 1000 m above a groundZ of 100 m give a margin of 30 m; with ground between 95 and
    // 120 m the search runs from 65 to 150 m.
    const double margin = eyes > 0 ? 0.03 * eyes : 0.0;
    imagestereo::HeightMatchParams params;
    params.zMin = std::min(groundZ, run.ground.groundMin) - margin;
    params.zMax = std::max(groundZ, run.ground.groundMax) + margin;
    if (!(params.zMin < params.zMax)) continue;

    for (int k = 0; k < samples; ++k) {
      const pg::Vec2 q = p + offsets[k];
      std::optional<pg::Vec2> e = pair.ProjectGround(0, {q.x, q.y, groundZ});
      if (!e) continue;
      imagestereo::HeightMatchResult m = imagestereo::MeasurePairHeight(pair, *left, *right, *e, params);
      ++worker.matcherCalls;
      worker.matcherMs += m.elapsedMs;
      status = static_cast<int>(m.reason);
      if (!m.ok) continue;
      // groundZ was a guess: where the real ground is higher or lower, the image point shows
      // ground beside q. Beyond a quarter of the spacing the match is repeated from the height
      // just found.
      if (PlanDistance({m.ground.x, m.ground.y}, q) > s.step / 4) {
        // Looked up again where the first match says the ground is.
        e = pair.ProjectGround(0, {q.x, q.y, m.z});
        if (!e) continue;
        m = imagestereo::MeasurePairHeight(pair, *left, *right, *e, params);
        ++worker.matcherCalls;
        worker.matcherMs += m.elapsedMs;
        status = static_cast<int>(m.reason);
        if (!m.ok) continue;
      }
      // Taken from the node, not from q: at 30 m spacing an offset sample starts 10 m away, and
      // its ground must still lie within 15 m to stand for this node.
      if (PlanDistance({m.ground.x, m.ground.y}, p) > s.step / 2) {
        status = kMovedStatus;
        continue;
      }
      s.z[at] = static_cast<float>(m.z);
      s.flags[at] = static_cast<uint8_t>(NodeState::Measured);
      return kNodeMeasured;
    }
  }
  return status;
}

void MeasureTile(Run& run, Worker& worker, int32_t tile) {
  CoarseSurface& s = run.surface;
  // Tiles are numbered row by row: with 5 tiles per row, tile 13 is in tile row 2, column 3 and
  // starts at node row 16, column 24.
  const int32_t r0 = kTile * (tile / run.tilesPerRow), c0 = kTile * (tile % run.tilesPerRow);
  const int32_t r1 = std::min(r0 + kTile, s.rows), c1 = std::min(c0 + kTile, s.cols);
  for (int32_t r = r0; r < r1; ++r)
    for (int32_t c = c0; c < c1; ++c) {
      if (Cancelled(run)) return;
      const int status = MeasureNode(run, worker, r, c);
      if (status < 0) continue;
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(s.cols) + static_cast<size_t>(c);
      // These answers make the node a candidate for water; after other failures it is covered but
      // stays out of the search for lakes.
      if (status == 2 || status == 3 || status == 4 || status == 5 || status == kMovedStatus) run.rejected[at] = 1;
      std::lock_guard<std::mutex> lock(run.statsMutex);
      if (status == kMovedStatus)
        ++s.movedCount;
      else if (status < 8)
        ++s.statusCounts[static_cast<size_t>(status)];
    }
  const int32_t nodes = (r1 - r0) * (c1 - c0);
  // fetch_add returns the count before this tile, hence the second addition. Workers call progress
  // without a lock, so calls can overlap and arrive out of order.
  const int32_t done = run.done.fetch_add(nodes) + nodes;
  if (run.progress) run.progress(done, s.cols * s.rows);
}

}  // namespace

bool SurfaceServesBlock(const CoarseSurface& surface, const std::string& blockStamp, std::string* why) {
  // MeasureCoarseSurface does not set blockStamp itself; it has to be filled in before this
  // comparison means anything.
  if (surface.blockStamp != blockStamp) return Fail(why, "made from another block.json");
  // Either share alone is enough: counts are read as the file gives them.
  if (!(surface.covered > 0 && (surface.measured > 0 || surface.filled > 0))) return Fail(why, "nothing measured");
  return true;
}

// Fits the intrinsics to a reduced image by halving its size level times, odd sizes rounded up.
// The scale comes from the rounded sizes instead of a plain 0.5: 101 pixels become 51, so sx is
// 0.505.
pg::FrameCamera LevelCamera(const pg::FrameCamera& camera, int level) {
  pg::FrameCamera c = camera;
  for (int l = 0; l < level; ++l) {
    const int w = (c.widthPx + 1) / 2, h = (c.heightPx + 1) / 2;
    if (w <= 0 || h <= 0 || c.widthPx <= 0 || c.heightPx <= 0) break;
    const double sx = static_cast<double>(w) / c.widthPx, sy = static_cast<double>(h) / c.heightPx;
    c.fxPx *= sx;
    c.skewPx *= sx;
    c.cxPx *= sx;
    c.fyPx *= sy;
    c.cyPx *= sy;
    // Fewer pixels over the same sensor are larger ones, so fxPx x pixelSizeMm, the focal length
    // in millimetres, stays the same.
    if (c.pixelSizeMm > 0) c.pixelSizeMm /= sx;
    c.widthPx = w;
    c.heightPx = h;
  }
  return c;
}

const PairModelCache::Entry& PairModelCache::Get(pg::ImagePair pair) {
  if (const auto it = entries_.find(pair); it != entries_.end()) return it->second;
  // Clearing invalidates the references handed out before, so a caller must be finished with one
  // entry before it asks for another pair, as MeasureNode is.
  if (entries_.size() > 256) entries_.clear();
  Entry entry;
  const pg::FrameCamera* ca = block_.CameraOf(pair.first);
  const pg::FrameCamera* cb = block_.CameraOf(pair.second);
  if (ca && cb) {
    const pg::BlockImage& a = block_.images[static_cast<size_t>(pair.first)];
    const pg::BlockImage& b = block_.images[static_cast<size_t>(pair.second)];
    const pg::StereoEye eyeA{LevelCamera(pg::IdealCamera(*ca), level_), a.pose};
    const pg::StereoEye eyeB{LevelCamera(pg::IdealCamera(*cb), level_), b.pose};
    std::optional<pg::StereoPair> built =
        pg::MakeFramePair(eyeA, eyeB, nullptr, eastBase_ ? std::optional<pg::Vec2>(pg::Vec2{1, 0}) : std::nullopt);
    if (built) {
      entry.built = true;
      // The eyes may come back exchanged; the paths follow, so that each image stays with its own
      // eye.
      entry.leftPath = built->swapped ? b.stereoPath : a.stereoPath;
      entry.rightPath = built->swapped ? a.stereoPath : b.stereoPath;
      entry.pair = std::move(*built);
    }
  }
  // A pair that could not be built is stored too, with built false, and is not tried again at
  // every node.
  return entries_.emplace(pair, std::move(entry)).first->second;
}

std::shared_ptr<imagestereo::EpipolarSampler> SamplerCache::Get(const std::string& path) {
  ++uses_;
  for (Slot& slot : slots_)
    if (slot.path == path) {
      slot.stamp = uses_;
      return slot.sampler;
    }
  const auto source = imagestereo::ImageTileSource::Open(path, nullptr, level_);
  // The pair models are scaled to this level by LevelCamera, and pixels of another level would not
  // fit them. A failure is not remembered: the next request opens the file again.
  if (!source || source->BaseLevel() != level_) return nullptr;
  Slot slot{path, imagestereo::EpipolarSampler::Create(source, 48), uses_};
  ++opened_;
  if (slots_.size() < 6) {
    slots_.push_back(std::move(slot));
    return slots_.back().sampler;
  }
  // The least recently used slot is replaced. A caller still holding its sampler keeps that alive
  // through the shared_ptr.
  auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                 [](const Slot& a, const Slot& b) { return a.stamp < b.stamp; });
  *oldest = std::move(slot);
  return oldest->sampler;
}

std::optional<CoarseSurface> MeasureCoarseSurface(const pg::PhotoBlock& block, const GroundInput& ground,
                                                  const MeasureOptions& options, const MeasureProgress& progress,
                                                  const std::atomic<bool>* cancel, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  const double groundZ = ground.groundZ;

  // Footprints of the usable images and the extent they span.
  std::vector<pg::Polygon> footprints;
  std::vector<double> pixelSizes;
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    const pg::FrameCamera* camera = block.CameraOf(i);
    if (!pg::UsableForStereo(image) || !camera) continue;
    const pg::FrameCamera ideal = pg::IdealCamera(*camera);
    pg::Polygon footprint = pg::ImageFootprint(ideal, image.pose, groundZ, 0.0);
    if (footprint.size() < 3) continue;
    for (const pg::Vec2& v : footprint) {
      minX = std::min(minX, v.x);
      maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y);
      maxY = std::max(maxY, v.y);
    }
    footprints.push_back(std::move(footprint));
    const double h = image.pose.center.z - groundZ;
    if (ideal.fxPx > 0 && h > 0) pixelSizes.push_back(h / ideal.fxPx);
  }
  const double width = maxX - minX, height = maxY - minY;
  if (footprints.empty() || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
    return Fail(error, "no usable prepared image reaches the ground"), std::nullopt;

  // Covered share of the extent.
  int64_t inside = 0;
  // Footprints overlap, so their areas cannot simply be summed; each of 256 x 256 sample points
  // counts once instead. In an extent of 1000 x 800 m, 49152 points inside are 75 %, or 600000 m2.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      const pg::Vec2 q{minX + (j + 0.5) * width / 256, minY + (i + 0.5) * height / 256};
      for (const pg::Polygon& f : footprints)
        if (pg::PolygonContains(f, q)) {
          ++inside;
          break;
        }
    }
  const double area = width * height * static_cast<double>(inside) / 65536.0;

  const double gsd = Median(pixelSizes);
  // The largest of three limits wins. 600000 m2 and 6000 nodes ask for 10 m; as the grid spans the
  // whole extent, its 101 x 81 nodes are still more than maxNodes.
  const double step =
      std::max({options.minStep, std::sqrt(area / std::max(options.maxNodes, 1)), gsd * options.gsdStepFactor});
  // Kept as doubles so that the size is checked before the casts to int32_t, which could overflow.
  const double cols = std::floor(width / step) + 1, rows = std::floor(height / step) + 1;
  // Options far outside their use (a minimum step of millimetres over a
  // whole block) must not ask for an unbounded grid.
  if (!(step > 0) || !(cols * rows < 5e7)) return Fail(error, "no usable prepared image reaches the ground"), std::nullopt;

  CoarseSurface s;
  s.x0 = minX;
  s.y0 = minY;
  s.step = step;
  s.cols = static_cast<int32_t>(cols);
  s.rows = static_cast<int32_t>(rows);
  const size_t n = static_cast<size_t>(s.cols) * static_cast<size_t>(s.rows);
  s.z.assign(n, std::numeric_limits<float>::quiet_NaN());
  s.flags.assign(n, static_cast<uint8_t>(NodeState::None));
  s.groundZ = groundZ;
  s.groundMin = ground.groundMin;
  s.groundMax = ground.groundMax;
  s.gsd = gsd;
  std::vector<uint8_t> covered(n, 0), rejected(n, 0);

  // Pyramid level: enough level pixels per node spacing, and no deeper than
  // the prepared images go.
  int level = 0;
  // Goes deeper while a level's pixel is no larger than step / pixelsPerStep. A step of 10 m with
  // 20 pixels allows 0.5 m: from a gsd of 0.1 m, level 2 has 0.4 m and level 3 would have 0.8 m.
  // Without a gsd the level stays 0.
  while (level < options.maxLevel && gsd > 0 && step / options.pixelsPerStep >= gsd * std::ldexp(1.0, level + 1))
    ++level;
  std::set<int> camerasSeen;
  for (const pg::BlockImage& image : block.images) {
    // The first usable image of each camera stands for its others; if it cannot be opened, it sets
    // no limit.
    if (!pg::UsableForStereo(image) || !camerasSeen.insert(image.camera).second) continue;
    if (const auto source = imagestereo::ImageTileSource::Open(image.stereoPath, nullptr, 0))
      level = std::min(level, std::max(source->LevelCount() - 1, 0));
  }
  s.level = level;

  const int32_t tilesPerRow = (s.cols + kTile - 1) / kTile;
  const int32_t tileCount = tilesPerRow * ((s.rows + kTile - 1) / kTile);
  int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  if (GDALGetCacheMax64() > (int64_t{256} << 20)) threads = std::min(threads, 2);
  if (options.threadLimit > 0) threads = std::min(threads, static_cast<int>(options.threadLimit));
  threads = std::max(1, std::min(threads, tileCount));
  s.threads = threads;

  Run run{block, ground, options, s, covered, rejected, footprints, {}, tilesPerRow, {0}, {}, progress, cancel};
  run.choice.nadirCosine = block.NadirCosine();
  run.choice.stripsAlongCameraY = block.StripsAlongCameraY();

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; ++t)
    workers.push_back(std::make_unique<Worker>(
        Worker{PairModelCache(block, level, options.eastBase), SamplerCache(level), 0, 0.0}));
  base::ParallelForWorker(static_cast<size_t>(tileCount), static_cast<unsigned>(threads),
                          [&](size_t tile, unsigned w) {
                            // After a cancel the tiles not yet started still come through here and
                            // return at once.
                            if (Cancelled(run)) return;
                            MeasureTile(run, *workers[w], static_cast<int32_t>(tile));
                          });
  for (const auto& w : workers) {
    s.imagesOpened += w->samplers.ImagesOpened();
    s.matcherCalls += w->matcherCalls;
    s.matcherMilliseconds += w->matcherMs;
  }
  workers.clear();

  // Comes before the other checks, because a run cancelled early also has no covered node and no
  // match.
  if (Cancelled(run)) return Fail(error, "cancelled"), std::nullopt;
  if (std::none_of(covered.begin(), covered.end(), [](uint8_t v) { return v != 0; }))
    return Fail(error, "no node of the block has a stereo pair"), std::nullopt;
  if (s.matcherCalls == 0)
    return Fail(error, "no node could be measured: the prepared images could not be read"), std::nullopt;

  // Outliers: a second pass only when the first removed something.
  std::vector<uint8_t> measuredBefore(n);
  for (size_t i = 0; i < n; ++i) measuredBefore[i] = s.flags[i] == static_cast<uint8_t>(NodeState::Measured);
  std::vector<uint8_t> outliers(n, 0);
  const double leastScale = options.outlierMinScale * step;
  // With the worst spikes gone, medians and spreads around them change, and nodes they had hidden
  // can now stand out.
  if (RejectOutliers(s, outliers, options.outlierK, leastScale, options.outlierMinNeighbours) > 0)
    RejectOutliers(s, outliers, options.outlierK, leastScale, options.outlierMinNeighbours);
  // Removed outliers join the nodes whose matching failed, since DetectWater builds its regions
  // from rejected nodes and would otherwise find gaps there.
  for (size_t i = 0; i < n; ++i)
    if (measuredBefore[i] && s.flags[i] != static_cast<uint8_t>(NodeState::Measured)) rejected[i] = 1;

  if (options.waterCheck) {
    // The images' colours on a flat plane at the ground height: water shows
    // as rejected nodes that are bluer or darker than the measured ground.
    std::vector<uint8_t> mask;
    // On this copy the empty nodes have a height as well, so colours can be looked up where
    // matching failed.
    CoarseSurface flat = s;
    std::fill(flat.z.begin(), flat.z.end(), static_cast<float>(groundZ));
    TextureOptions textureOptions;
    textureOptions.maxSize = 1024;
    textureOptions.gsdFactor = 2.0;
    // Without a texture, or without a measured node that has a colour, mask stays empty and water
    // is judged by shape alone.
    if (const std::optional<SurfaceTexture> texture =
            MakeSurfaceTexture(block, flat, textureOptions, {}, cancel, nullptr)) {
      auto colourOf = [&](size_t i) {
        const int32_t r = static_cast<int32_t>(i / static_cast<size_t>(s.cols));
        const int32_t c = static_cast<int32_t>(i % static_cast<size_t>(s.cols));
        return texture->ColourAt(s.x0 + c * step, s.y0 + r * step);
      };
      std::vector<double> lum, blue;
      for (size_t i = 0; i < n; ++i) {
        if (s.flags[i] != static_cast<uint8_t>(NodeState::Measured)) continue;
        if (const auto rgb = colourOf(i)) {
          lum.push_back(0.299 * (*rgb)[0] + 0.587 * (*rgb)[1] + 0.114 * (*rgb)[2]);
          blue.push_back((*rgb)[2] - (*rgb)[0]);
        }
      }
      if (!lum.empty()) {
        std::nth_element(lum.begin(), lum.begin() + static_cast<long>(lum.size() / 2), lum.end());
        std::nth_element(blue.begin(), blue.begin() + static_cast<long>(blue.size() / 2), blue.end());
        const double mL = lum[lum.size() / 2], mB = blue[blue.size() / 2];
        mask.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
          if (!covered[i] || !rejected[i]) continue;
          const auto rgb = colourOf(i);
          if (!rgb) continue;
          const double red = (*rgb)[0], green = (*rgb)[1], b = (*rgb)[2];
          const double L = 0.299 * red + 0.587 * green + 0.114 * b;
          const double db = (b - red) - mB;
          // Bluish or dark compared with the measured ground. With mL = 0.5 and mB = -0.05, a node
          // of (0.20, 0.25, 0.28) has L = 0.24 and db = 0.13 and meets both tests.
          if ((db > 0.06 && green >= red - 0.02 && L <= 0.6) || (L < 0.6 * mL && b >= 0.8 * green && db > -0.02))
            mask[i] = 1;
        }
      }
    }
    // The tolerance for reflections is 1 m up to a spacing of 10 m, then a tenth of it: 4 m at 40
    // m.
    DetectWater(s, covered, rejected, mask.empty() ? nullptr : &mask, options.waterMinArea,
                std::max(0.1 * step, 1.0));
  }

  // The reach is at least three spacings, however small fillMinDistance is on a wide grid.
  FillHoles(s, covered, std::max(3 * step, options.fillMinDistance));

  s.nodes = s.cols * s.rows;
  s.covered = static_cast<int32_t>(std::count(covered.begin(), covered.end(), uint8_t{1}));
  // Counted afresh from the final flags, which replaces DetectWater's running total, so the four
  // counts add up to nodes.
  s.measured = s.filled = s.none = s.water = 0;
  for (uint8_t f : s.flags) {
    switch (static_cast<NodeState>(f)) {
      case NodeState::Measured: ++s.measured; break;
      case NodeState::Filled: ++s.filled; break;
      case NodeState::Water: ++s.water; break;
      default: ++s.none; break;
    }
  }
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s;
}

}  // namespace lumetra::surface
