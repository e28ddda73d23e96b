/*
 * Merges points from many batches into averaged ones, keeping them meanwhile as millimetre records
 * in square tiles, partly in memory and partly in one file per tile. Adding sorts a batch by tile
 * and appends full buffers to the files; finishing can first estimate a brightness gain per image,
 * then averages close heights within each cell and writes the results in tile order. Open comes
 * first, and adding must have ended before finishing starts, because the merge deletes the tiles
 * it reads. Write failures while adding are kept and reported by the finishing steps. The state
 * mutex guards buffers, record counts and that error, the file mutex the appends.
 */
#include "tools/densor/build/grid_merge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "base/parallel_for.h"
#include "base/worker.h"
#include "tools/densor/las_writer.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

// Shifts tile indices from -2^20 up to 2^20 - 1 into 0 to 2^21 - 1, so that two of them pack into
// one key without overlapping.
constexpr int64_t kTileBias = int64_t{1} << 20;
// The difference of two 32-bit heights needs at most 33 bits, so it fits. The other 28 bits hold
// the cell number, which must stay below 2^28: a 100 m tile with 1 cm cells has about 10^8 cells.
constexpr uint64_t kHeightBits = 36;
constexpr int kGainStrideFrom = 90;

// Rounds down rather than towards zero. Truncation would put -0.5 and 0.5 steps into the same cell
// and make the one at zero twice as wide.
int64_t FloorDiv(double value, double step) { return static_cast<int64_t>(std::floor(value / step)); }

// Calls f(first, last) for every run of the ordered tile: records of one cell
// whose successive heights lie at most gapMm apart.
template <typename F>
void ForEachRun(const TileCells& tile, int64_t gapMm, F&& f) {
  // The order must be by cell and then by height. Each height is compared with the one before it,
  // not with the run's first, so a run may be taller than the gap: with a gap of 50, heights 0, 40
  // and 80 form one run, while 0, 40 and 100 split before 100.
  const std::vector<uint32_t>& order = tile.order;
  size_t first = 0;
  while (first < order.size()) {
    size_t last = first + 1;
    const uint64_t cell = tile.cellKeys[order[first]];
    while (last < order.size() && tile.cellKeys[order[last]] == cell &&
           static_cast<int64_t>(tile.records[order[last]].w) - tile.records[order[last - 1]].w <= gapMm) {
      ++last;
    }
    f(first, last);
    first = last;
  }
}

double Luma(const TileRecord& r) { return 0.299 * r.red + 0.587 * r.green + 0.114 * r.blue; }

}  // namespace

// Removes the tile files still counted as on disk, as after a failed merge or none at all. A
// successful merge empties the map. The error code overload keeps a failed removal from throwing
// out of the destructor.
GridMerge::~GridMerge() {
  std::error_code ec;
  for (const auto& [key, count] : onDisk_) fs::remove(TilePath(key), ec);
}

// Sets the frame in which all later records are stored. The two axes after the merge axis, taken
// cyclically, become u and v, and the merge axis becomes w: axis 2 gives u = x, v = y, w = z, and
// axis 0 gives u = y, v = z, w = x.
bool GridMerge::Open(const fs::path& folder, const std::array<double, 3>& origin, double tileSize, std::string* error,
                     int mergeAxis, std::optional<std::array<double, 3>> anchor) {
  folder_ = folder;
  origin_ = origin;
  tileSize_ = std::max(tileSize, 1.0);
  mergeAxis_ = std::clamp(mergeAxis, 0, 2);
  cellAnchor_ = {0, 0};
  if (anchor) {
    const int au = (mergeAxis_ + 1) % 3, av = (mergeAxis_ + 2) % 3;
    // The anchor's offset from the origin in millimetres makes cell borders pass through the
    // anchor wherever the origin lies. With the origin at 100.3 and the anchor at 100.0 the offset
    // is -300, so 250 mm cells start at 100.0, 100.25 and 100.5.
    cellAnchor_ = {((*anchor)[au] - origin_[au]) * 1000, ((*anchor)[av] - origin_[av]) * 1000};
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Tile files are opened for appending, so one left in the folder from before would mix its
  // records into this merge.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->path().extension() == ".grid" && it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
  if (fs::is_directory(folder, ec)) return true;
  if (error) *error = "cannot create the merge folder " + folder.string() + (ec ? ": " + ec.message() : "");
  return false;
}

// Takes millimetres and a tile size in metres. The v index fills the high part of the key, so
// ascending keys go through the tiles of one v row by rising u before the next row.
int64_t GridMerge::TileKey(int64_t u, int64_t v, double tileSizeM) {
  const double t = 1000 * tileSizeM;
  const int64_t i = FloorDiv(static_cast<double>(u), t), j = FloorDiv(static_cast<double>(v), t);
  return (j + kTileBias) * (int64_t{1} << 21) + (i + kTileBias);
}

fs::path GridMerge::TilePath(int64_t key) const { return folder_ / ("tile_" + std::to_string(key) + ".grid"); }

// Keeps the first failure, since later ones are often its consequences.
void GridMerge::RecordError(const std::string& text) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (error_.empty()) error_ = text;
}

bool GridMerge::RecordedError(std::string* error) const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (error_.empty()) return false;
  if (error) *error = error_;
  return true;
}

void GridMerge::Add(const std::vector<DensePoint>& points) { AddRecords(points, nullptr, 0, nullptr); }

void GridMerge::AddPart(const std::vector<DensePoint>& points, const std::vector<uint8_t>& part, uint8_t which,
                        const std::vector<uint32_t>& rank) {
  AddRecords(points, &part, which, &rank);
}

// Conversion and sorting run before the state lock is taken and file writing after it is released,
// so threads adding at once hold each other up just for the copying into buffers. When given, part
// and rank are indexed like points, not like the selected subset.
void GridMerge::AddRecords(const std::vector<DensePoint>& points, const std::vector<uint8_t>* part, uint8_t which,
                           const std::vector<uint32_t>* rank) {
  const int au = (mergeAxis_ + 1) % 3, av = (mergeAxis_ + 2) % 3, aw = mergeAxis_;
  // A point's record, its tile and its place among the batch's points; the
  // batch is allocated once at its size.
  struct BatchRecord {
    int64_t key;
    uint32_t order;
    TileRecord record;
  };
  std::vector<BatchRecord> batch;
  batch.reserve(part ? static_cast<size_t>(std::count(part->begin(), part->end(), which)) : points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    if (part && (*part)[i] != which) continue;
    const DensePoint& p = points[i];
    const double xyz[3] = {p.x, p.y, p.z};
    // Rounding to whole millimetres from the origin lets the coordinates fit 32 bits, as long as a
    // point lies within about 2147 km of the origin on each axis.
    auto mm = [&](int axis) { return std::llround((xyz[axis] - origin_[axis]) * 1000); };
    const int64_t u = mm(au), v = mm(av), w = mm(aw);
    TileRecord r;
    r.u = static_cast<int32_t>(u);
    r.v = static_cast<int32_t>(v);
    r.w = static_cast<int32_t>(w);
    r.red = p.red;
    r.green = p.green;
    r.blue = p.blue;
    // A coarse point counts as seen by one view, whatever its own count. A run of coarse points
    // alone therefore comes out of the merge as coarse, while a finer point with 3 rays in the run
    // raises the result to 3.
    r.rays = p.coarseClass ? 1 : p.rays;
    r.image = p.image;
    // Weights are stored in hundredths: 0.37 becomes 37, anything from 655.35 up becomes 65535,
    // and 0.004 becomes 0. The merge has to cope with runs whose weights are all zero because of
    // this.
    r.weight = static_cast<uint16_t>(std::clamp<long long>(std::llround(p.weight * 100.0), 0, 65535));
    const uint32_t order = rank ? (*rank)[i] : static_cast<uint32_t>(batch.size());
    batch.push_back({TileKey(u, v, tileSize_), order, r});
  }
  if (batch.empty()) return;
  // By tile, and within a tile in the points' order: the order a stable sort
  // by tile gives, without its buffer of a second batch.
  std::sort(batch.begin(), batch.end(), [](const BatchRecord& a, const BatchRecord& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });
  std::vector<std::pair<int64_t, std::vector<TileRecord>>> flush;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The batch is sorted by key, so each pass takes one tile's whole group and looks its buffer
    // up once.
    for (size_t i = 0; i < batch.size();) {
      const int64_t key = batch[i].key;
      std::vector<TileRecord>& buffer = buffered_[key];
      for (; i < batch.size() && batch[i].key == key; ++i) buffer.push_back(batch[i].record);
      if (buffer.size() >= kFlushRecords) {
        // The full buffer is moved out so that it can be written without the state lock. Clearing
        // gives the moved-from vector a definite empty state for the next records; its key stays
        // in the map, and TileKeys skips it while it is empty.
        flush.emplace_back(key, std::move(buffer));
        buffer.clear();
      }
    }
    contributions_ += static_cast<int64_t>(batch.size());
  }
  for (const auto& [key, records] : flush) {
    std::string text;
    // The caller gets no result from adding. The recorded text makes EstimateGains and Merge
    // refuse to run later, since these records are missing from the tile.
    if (!FlushTile(key, records, &text)) RecordError(text);
  }
}

// Appends the records as raw structs, the layout LoadTile reads back. The file lock is released
// before the state lock is taken, so the two are not nested here.
bool GridMerge::FlushTile(int64_t key, const std::vector<TileRecord>& records, std::string* error) {
  if (records.empty()) return true;
  const fs::path path = TilePath(key);
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Cleared so that the message does not show an older error; a failure that sets no errno is
    // reported as an I/O error.
    errno = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
      ok = std::fwrite(records.data(), sizeof(TileRecord), records.size(), file) == records.size();
      // Closing writes out what the stream still buffers, so a full disk may show up here after a
      // complete fwrite.
      ok = std::fclose(file) == 0 && ok;
    }
  }
  if (!ok) {
    if (error) {
      *error = "cannot write " + path.string() + " (disk full?): " + std::strerror(errno != 0 ? errno : EIO);
    }
    return false;
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  // Counted after the write succeeded, because LoadTile expects at least this many records in the
  // file.
  onDisk_[key] += static_cast<int64_t>(records.size());
  return true;
}

// Joins a tile's records on disk with those still in memory. The count, the file and the buffer
// are read in separate steps, so no thread may be adding: a flush in between would move records
// out of the buffer after the count was taken, and they would be missed.
bool GridMerge::LoadTile(int64_t key, std::vector<TileRecord>& records, std::string* error) const {
  records.clear();
  int64_t count = 0;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    const auto it = onDisk_.find(key);
    if (it != onDisk_.end()) count = it->second;
  }
  if (count > 0) {
    const fs::path path = TilePath(key);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    bool ok = file != nullptr;
    if (ok) {
      records.resize(static_cast<size_t>(count));
      ok = std::fread(records.data(), sizeof(TileRecord), records.size(), file) == records.size();
      std::fclose(file);
    }
    if (!ok) {
      records.clear();
      if (error) *error = "cannot read " + path.string();
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  const auto it = buffered_.find(key);
  if (it != buffered_.end()) records.insert(records.end(), it->second.begin(), it->second.end());
  return true;
}

// Loads a tile and sorts indices instead of the records themselves, by cell, then by height, which
// is the order ForEachRun needs. Cell numbers start from the tile's own smallest indices and mean
// nothing in another tile.
bool GridMerge::LoadTileCells(int64_t key, double cellMm, TileCells& tile, std::string* error) const {
  if (!LoadTile(key, tile.records, error)) return false;
  const size_t n = tile.records.size();
  tile.cellKeys.assign(n, 0);
  tile.order.resize(n);
  if (n == 0) return true;
  std::vector<int64_t> cu(n), cv(n);
  int64_t cuMin = std::numeric_limits<int64_t>::max(), cvMin = cuMin, cvMax = std::numeric_limits<int64_t>::min();
  int64_t wMin = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < n; ++i) {
    const TileRecord& r = tile.records[i];
    cu[i] = FloorDiv(r.u - cellAnchor_[0], cellMm);
    cv[i] = FloorDiv(r.v - cellAnchor_[1], cellMm);
    cuMin = std::min(cuMin, cu[i]);
    cvMin = std::min(cvMin, cv[i]);
    cvMax = std::max(cvMax, cv[i]);
    wMin = std::min<int64_t>(wMin, r.w);
  }
  std::vector<uint64_t> orderKey(n);
  const uint64_t heightMask = (uint64_t{1} << kHeightBits) - 1;
  for (size_t i = 0; i < n; ++i) {
    // Numbers the cells of the occupied rectangle column by column. With cu from 5 to 7 and cv
    // from 2 to 4, the cell (6, 3) gets 1 * 3 + 1 = 4.
    tile.cellKeys[i] = static_cast<uint64_t>((cu[i] - cuMin) * (cvMax - cvMin + 1) + (cv[i] - cvMin));
    orderKey[i] = (tile.cellKeys[i] << kHeightBits) | (static_cast<uint64_t>(tile.records[i].w - wMin) & heightMask);
    tile.order[i] = static_cast<uint32_t>(i);
  }
  // Ties in cell and height are broken by image and position, so that the order, and with it the
  // rounding of the sums, depends less on which thread added its points first.
  std::sort(tile.order.begin(), tile.order.end(), [&](uint32_t a, uint32_t b) {
    const TileRecord &ra = tile.records[a], &rb = tile.records[b];
    if (orderKey[a] != orderKey[b]) return orderKey[a] < orderKey[b];
    if (ra.image != rb.image) return ra.image < rb.image;
    if (ra.u != rb.u) return ra.u < rb.u;
    return ra.v < rb.v;
  });
  return true;
}

std::vector<int64_t> GridMerge::TileKeys() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  std::vector<int64_t> keys;
  for (const auto& [key, count] : onDisk_) {
    if (count > 0) keys.push_back(key);
  }
  for (const auto& [key, records] : buffered_) {
    if (!records.empty()) keys.push_back(key);
  }
  // A tile can be both on disk and in a buffer, so its key may appear twice. The sorted order also
  // fixes the order of the output and which tiles the gain estimate samples.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Workers take tiles from a shared counter and average them, while the calling thread appends the
// results in key order. Tiles are used up on the way, so a merge that failed cannot be repeated.
// With no tiles it succeeds and reports zero points.
bool GridMerge::Merge(double cellSize, double gap, const std::vector<double>& gains, int workers, LasWriter& las,
                      const std::function<void(int, int)>& progress, Result* result, std::string* error) {
  if (RecordedError(error)) return false;
  const std::vector<int64_t> keys = TileKeys();
  const int n = static_cast<int>(keys.size());
  const int used = std::max(1, std::min(n, workers));
  const double cellMm = std::max(1000 * cellSize, 1.0);
  const int64_t gapMm = std::max<int64_t>(std::llround(1000 * gap), 1);
  const int au = (mergeAxis_ + 1) % 3, av = (mergeAxis_ + 2) % 3, aw = mergeAxis_;

  // The slots, the ready flags, written and abort are all guarded by the mutex below, and one
  // condition variable serves both the waiting workers and the writer.
  std::vector<std::vector<DensePoint>> slots(static_cast<size_t>(n));
  std::vector<char> ready(static_cast<size_t>(n), 0);
  std::mutex mutex;
  std::condition_variable wake;
  int written = 0;
  bool abort = false;
  std::atomic<int> next{0};
  std::mutex errorMutex;
  std::string firstError;

  auto work = [&] {
    TileCells tile;
    for (;;) {
      const int k = next.fetch_add(1);
      if (k >= n) return;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Limits how many merged tiles wait in memory. With 4 workers and 10 tiles written, tiles
        // 10 to 17 may proceed and 18 waits. The tile the writer needs next satisfies the
        // condition, so the two sides cannot block each other.
        wake.wait(lock, [&] { return k < written + 2 * used || abort; });
        if (abort) return;
      }
      std::string text;
      if (!LoadTileCells(keys[static_cast<size_t>(k)], cellMm, tile, &text)) {
        {
          std::lock_guard<std::mutex> lock(errorMutex);
          if (firstError.empty()) firstError = text;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The error text is stored before abort is set, and all are woken: the writer stops
        // waiting for a tile that will not come, and workers held back by the window leave.
        abort = true;
        wake.notify_all();
        return;
      }
      std::error_code ec;
      // The records are in memory now, so the disk space is given back while the output grows.
      fs::remove(TilePath(keys[static_cast<size_t>(k)]), ec);
      std::vector<DensePoint> points;
      ForEachRun(tile, gapMm, [&](size_t first, size_t last) {
        double weightSum = 0;
        for (size_t i = first; i < last; ++i) weightSum += tile.records[tile.order[i]].weight;
        // If every weight was stored as zero, the run is averaged with equal weights instead of
        // dividing by zero.
        const bool equal = weightSum <= 0;
        if (equal) weightSum = static_cast<double>(last - first);
        double u = 0, v = 0, w = 0, rgb[3] = {0, 0, 0};
        int rays = 0;
        double bestWeight = -1;
        int image = 0;
        for (size_t i = first; i < last; ++i) {
          const TileRecord& r = tile.records[tile.order[i]];
          const double weight = equal ? 1.0 : r.weight;
          const double gain = r.image < gains.size() ? gains[r.image] : 1.0;
          u += weight * r.u;
          v += weight * r.v;
          w += weight * r.w;
          rgb[0] += weight * r.red * gain;
          rgb[1] += weight * r.green * gain;
          rgb[2] += weight * r.blue * gain;
          rays = std::max<int>(rays, r.rays);
          // The strict comparison keeps the first of equally weighted records in run order, so the
          // lower one gives the image. Starting at -1 accepts the first record.
          if (weight > bestWeight) {
            bestWeight = weight;
            image = r.image;
          }
        }
        double xyz[3];
        // Back from millimetres to metres. Records at u = 1000 and 1004 with weights 100 and 300
        // average to 1003, which is 1.003 m from the origin.
        xyz[au] = origin_[au] + u / weightSum / 1000;
        xyz[av] = origin_[av] + v / weightSum / 1000;
        xyz[aw] = origin_[aw] + w / weightSum / 1000;
        DensePoint p;
        p.x = xyz[0];
        p.y = xyz[1];
        p.z = xyz[2];
        auto channel = [&](double value) {
          // A gain above 1 can push a colour past the byte range: 200 with a gain of 1.5 gives
          // 300, stored as 255.
          return static_cast<uint8_t>(std::clamp(std::nearbyint(value / weightSum), 0.0, 255.0));
        };
        p.red = channel(rgb[0]);
        p.green = channel(rgb[1]);
        p.blue = channel(rgb[2]);
        p.rays = static_cast<uint8_t>(rays);
        p.coarseClass = rays <= 1 ? 1 : 0;
        p.weight = 1.0f;
        p.image = static_cast<uint16_t>(image);
        p.normalAxis = static_cast<uint8_t>(mergeAxis_);
        p.classification = 0;
        p.synthetic = 0;
        points.push_back(p);
      });
      std::lock_guard<std::mutex> lock(mutex);
      slots[static_cast<size_t>(k)] = std::move(points);
      ready[static_cast<size_t>(k)] = 1;
      wake.notify_all();
    }
  };
  // The workers merge ahead while this thread writes in tile order, so they
  // run beside it rather than as a fan-out that the caller waits for.
  std::vector<base::Worker> threads(n > 0 ? static_cast<size_t>(std::max(0, used)) : 0);
  // Starting fewer threads than asked is enough, since those running take tiles until none is
  // left. With none running, the loop below would wait forever.
  if (base::StartEach(threads, "grid merge", [&work](size_t) { work(); }) == 0 && !threads.empty()) {
    if (error) *error = base::kNoWorkerThread;
    return false;
  }
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<DensePoint> points;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return ready[static_cast<size_t>(i)] || abort; });
      if (abort) break;
      points = std::move(slots[static_cast<size_t>(i)]);
      // Moves the window on before the points are appended, so that workers can continue during
      // the writing.
      written = i + 1;
      wake.notify_all();
    }
    las.Append(points, -1);
    if (progress) progress(i + 1, n);
    total += static_cast<int64_t>(points.size());
  }
  // The workers use this function's locals by reference, so they must end before it returns. After
  // the join the first error can be read without its lock.
  for (base::Worker& t : threads) t.Join();
  if (!firstError.empty()) {
    if (error) *error = firstError;
    return false;
  }
  int64_t contributions = 0;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    buffered_.clear();
    onDisk_.clear();
    contributions = contributions_;
  }
  if (result) {
    result->contributions = contributions;
    result->points = total;
    result->tiles = n;
  }
  return true;
}

// Below 90 tiles all are sampled, from 90 on every third, rounded up: 89 gives 89, 90 gives 30 and
// 91 gives 31. EstimateGains computes the same count, and Finish relies on that for its progress
// total.
int GridMerge::GainSampleTiles() const {
  const int n = TileCount();
  return n < kGainStrideFrom ? n : (n + 2) / 3;
}

// Compares the brightness of images wherever they share a run, and adds to each image's sum the
// logarithm of the factor that would bring it to the run's mean. With equal weights, lumas 100 and
// 120 have the mean 110 and add 0.095 and -0.087. The tiles stay as they are, so the merge can
// read them afterwards.
bool GridMerge::EstimateGains(double cellSize, double gap, int workers, std::vector<double>& sums,
                              std::vector<int64_t>& counts, const std::function<void(int, int)>& progress,
                              std::string* error) const {
  if (RecordedError(error)) return false;
  const std::vector<int64_t> keys = TileKeys();
  const int n = static_cast<int>(keys.size());
  const int stride = n < kGainStrideFrom ? 1 : 3;
  const int m = n < kGainStrideFrom ? n : (n + 2) / 3;
  const int used = std::max(1, std::min(n, workers));
  const double cellMm = std::max(1000 * cellSize, 1.0);
  const int64_t gapMm = std::max<int64_t>(std::llround(1000 * gap), 1);
  const size_t images = std::min(sums.size(), counts.size());

  std::atomic<int> done{0};
  std::mutex errorMutex, progressMutex;
  std::string firstError;
  // Each worker sums into its own vectors; they are added up after the join.
  std::vector<std::vector<double>> workerSums(static_cast<size_t>(used), std::vector<double>(images, 0.0));
  std::vector<std::vector<int64_t>> workerCounts(static_cast<size_t>(used), std::vector<int64_t>(images, 0));
  std::vector<TileCells> tiles(static_cast<size_t>(used));
  // A worker that failed to read a tile takes no further tiles; the others go on.
  std::vector<char> failed(static_cast<size_t>(used), 0);
  base::ParallelForWorker(static_cast<size_t>(m), static_cast<unsigned>(used), [&](size_t k, unsigned worker) {
    if (failed[worker]) return;
    std::vector<double>& ownSums = workerSums[worker];
    std::vector<int64_t>& ownCounts = workerCounts[worker];
    TileCells& tile = tiles[worker];
    std::string text;
    if (!LoadTileCells(keys[static_cast<size_t>(stride) * k], cellMm, tile, &text)) {
      failed[worker] = 1;
      std::lock_guard<std::mutex> lock(errorMutex);
      if (firstError.empty()) firstError = text;
      return;
    }
    ForEachRun(tile, gapMm, [&](size_t first, size_t last) {
      const uint16_t firstImage = tile.records[tile.order[first]].image;
      bool shared = false;
      // A run from a single image says nothing about how that image compares with others.
      for (size_t i = first + 1; i < last && !shared; ++i) shared = tile.records[tile.order[i]].image != firstImage;
      if (!shared) return;
      double weightSum = 0, lumaSum = 0;
      for (size_t i = first; i < last; ++i) {
        const TileRecord& r = tile.records[tile.order[i]];
        // The stored weight, as the merge averages with it; a zero one still counts a little.
        const double weight = std::max(static_cast<double>(r.weight), 0.001);
        weightSum += weight;
        lumaSum += weight * Luma(r);
      }
      const double mean = lumaSum / weightSum;
      // Nearly black or saturated values give unreliable ratios. The same limits on each record
      // below also keep a luma of zero out of the division.
      if (mean < 20 || mean > 235) return;
      for (size_t i = first; i < last; ++i) {
        const TileRecord& r = tile.records[tile.order[i]];
        const double luma = Luma(r);
        if (luma < 20 || luma > 235 || r.image >= images) continue;
        ownSums[r.image] += std::log(mean / luma);
        ++ownCounts[r.image];
      }
    });
    const int finished = done.fetch_add(1) + 1;
    if (progress) {
      // The lock keeps calls of progress from overlapping. The count is taken before it, so the
      // numbers may arrive out of order.
      std::lock_guard<std::mutex> lock(progressMutex);
      progress(finished, m);
    }
  });
  if (!firstError.empty()) {
    if (error) *error = firstError;
    return false;
  }
  // Adds to what the caller passed in, so the vectors should start at zero. A failed estimate
  // returns above and leaves them unchanged.
  for (int t = 0; t < used; ++t) {
    for (size_t j = 0; j < images; ++j) {
      sums[j] += workerSums[static_cast<size_t>(t)][j];
      counts[j] += workerCounts[static_cast<size_t>(t)][j];
    }
  }
  return true;
}

// Turns the summed logarithms into one factor per image. Subtracting the mean over the measured
// images keeps the overall brightness: averages of 0.10 and -0.02 have the mean 0.04 and give
// 1.062 and 0.942. Images with under 1000 samples keep 1 and do not enter the mean.
std::vector<double> GridMerge::SolveGains(const std::vector<double>& sums, const std::vector<int64_t>& counts,
                                          Result* result) {
  constexpr int64_t kMinSamples = 1000;
  std::vector<double> gains(sums.size(), 1.0);
  double mean = 0;
  int measured = 0;
  for (size_t j = 0; j < sums.size() && j < counts.size(); ++j) {
    if (counts[j] >= kMinSamples) {
      mean += sums[j] / static_cast<double>(counts[j]);
      ++measured;
    }
  }
  if (measured > 0) mean /= measured;
  std::vector<double> collected;
  for (size_t j = 0; j < sums.size() && j < counts.size(); ++j) {
    if (counts[j] < kMinSamples) continue;
    gains[j] = std::clamp(std::exp(sums[j] / static_cast<double>(counts[j]) - mean), 0.5, 2.0);
    collected.push_back(gains[j]);
  }
  if (result) {
    result->imagesWithGain = measured;
    if (!collected.empty()) {
      std::sort(collected.begin(), collected.end());
      const size_t k = collected.size();
      // With 20 gains these are the sorted entries 2 and 18; with a single gain both indices are
      // 0.
      result->gainP10 = collected[k / 10];
      result->gainP90 = collected[9 * k / 10];
    }
  }
  return gains;
}

// Estimates the gains before merging, because the merge deletes the tile files. Progress runs over
// both phases with one total: 90 tiles with equalizing make 30 + 90 = 120 steps, and the merge
// reports from 31 on as phase 1. The result is written on success alone.
bool GridMerge::Finish(double cellSize, double gap, bool equalize, int images, int threads, LasWriter& las,
                       const std::function<void(int, int, int)>& progress, Result* result, std::string* error) {
  const int g = TileCount();
  const int h = equalize ? GainSampleTiles() : 0;
  const int total = g + h;
  std::vector<double> gains(static_cast<size_t>(std::max(1, images)), 1.0);
  Result local;
  if (equalize) {
    std::vector<double> sums(gains.size(), 0.0);
    std::vector<int64_t> counts(gains.size(), 0);
    const auto forward = [&](int done, int) {
      if (progress) progress(done, total, 0);
    };
    if (!EstimateGains(cellSize, gap, threads, sums, counts, forward, error)) return false;
    // The same local result then goes to Merge, which fills in the point and tile counts beside
    // the gain figures.
    gains = SolveGains(sums, counts, &local);
  } else if (RecordedError(error)) {
    return false;
  }
  const auto forward = [&](int done, int) {
    if (progress) progress(h + done, total, 1);
  };
  if (!Merge(cellSize, gap, gains, threads, las, forward, &local, error)) return false;
  if (result) *result = local;
  return true;
}

}  // namespace lumetra::dense
