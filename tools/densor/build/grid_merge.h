#pragma once
// The grid merge of a dense cloud: the fused points arrive many times over
// (every image brings its own), slightly apart and in slightly different
// colours. While the fusion runs, each batch is quantised to millimetres and
// spilled into square tiles (kept in memory, appended to tile files once they
// grow); at the end every tile is read back, sorted into merge cells, each
// cell's column split into runs at height gaps, and every run averaged into
// one point, its colour corrected by per-image gains estimated from where the
// images meet. Memory stays bounded by the tile buffers and a few tiles in
// flight, never by the cloud.
//
// A merge works along one axis w (0 x, 1 y, 2 z); its cells lie in the plane of
// u = axis (w + 1) mod 3 and v = axis (w + 2) mod 3. Points carry the axis in
// DensePoint::state, their ray count in support, the coarse flag in fill and
// the source image in source.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/densor/dense_point.h"

namespace lumetra::dense {

class LasWriter;

// The record of a tile file: 20 bytes, little-endian, no padding.
#pragma pack(push, 1)
struct TileRecord {
  int32_t u, v, w;  // millimetres from the origin along the merge's axes
  uint8_t red, green, blue;
  uint8_t rays;      // 1 for a coarse point
  uint16_t image;
  uint16_t weight;   // weight x 100, clamped to 0..65535
};
#pragma pack(pop)
static_assert(sizeof(TileRecord) == 20);

// A tile read back and ordered into merge cells.
struct TileCells {
  std::vector<TileRecord> records;
  std::vector<uint64_t> cellKeys;  // per record
  std::vector<uint32_t> order;     // records by cell, height, image, u, v
};

class GridMerge {
 public:
  struct Result {
    int64_t contributions = 0;  // points handed to Add
    int64_t points = 0;         // merged points written
    int tiles = 0;
    int imagesWithGain = 0;
    double gainP10 = 1.0, gainP90 = 1.0;
  };
  // Records buffered per tile before they go to its file.
  static constexpr size_t kFlushRecords = 32768;

  GridMerge() = default;
  ~GridMerge();
  GridMerge(const GridMerge&) = delete;
  GridMerge& operator=(const GridMerge&) = delete;

  // The folder (created, its ".grid" files of an earlier run deleted), the
  // origin of the millimetre coordinates, the tile edge in metres (at least
  // 1), the merge axis (clamped to 0..2) and an optional anchor point that the
  // merge cells line up with. False with "cannot create the merge folder ...".
  bool Open(const std::filesystem::path& folder, const std::array<double, 3>& origin, double tileSize,
            std::string* error, int mergeAxis = 2, std::optional<std::array<double, 3>> anchor = std::nullopt);
  // One batch; safe from several threads at once. A failure is recorded and
  // fails the later passes.
  void Add(const std::vector<DensePoint>& points);
  // As Add for the points whose part is `which`, ordered by their rank (the
  // ranks of a part's points run 0 .. count - 1): the batch Add would take
  // from those points in rank order, without that copy of them.
  void AddPart(const std::vector<DensePoint>& points, const std::vector<uint8_t>& part, uint8_t which,
               const std::vector<uint32_t>& rank);

  std::filesystem::path TilePath(int64_t key) const;
  bool FlushTile(int64_t key, const std::vector<TileRecord>& records, std::string* error);
  bool LoadTile(int64_t key, std::vector<TileRecord>& records, std::string* error) const;
  bool LoadTileCells(int64_t key, double cellMm, TileCells& tile, std::string* error) const;
  std::vector<int64_t> TileKeys() const;
  int TileCount() const { return static_cast<int>(TileKeys().size()); }
  static int64_t TileKey(int64_t u, int64_t v, double tileSizeM);

  // Every tile merged and appended to the LAS writer in tile-key order; the
  // tile files are deleted as they are merged.
  bool Merge(double cellSize, double gap, const std::vector<double>& gains, int workers, LasWriter& las,
             const std::function<void(int, int)>& progress, Result* result, std::string* error);

  // The tiles the gain pass reads: all below 90 tiles, else every third.
  int GainSampleTiles() const;
  // Adds, per image, the log brightness ratios of its records to the runs they
  // share with other images (sums) and their number (counts).
  bool EstimateGains(double cellSize, double gap, int workers, std::vector<double>& sums,
                     std::vector<int64_t>& counts, const std::function<void(int, int)>& progress,
                     std::string* error) const;
  // One gain per image (1 without 1,000 samples), relative to the mean of the
  // measured images and clamped to 0.5..2; the figures go to result when given.
  static std::vector<double> SolveGains(const std::vector<double>& sums, const std::vector<int64_t>& counts,
                                        Result* result);

  // The whole end of a merge: the gain pass when equalising, then the merge.
  // progress(done, total, phase): phase 0 the gain pass, 1 the merge.
  bool Finish(double cellSize, double gap, bool equalize, int images, int threads, LasWriter& las,
              const std::function<void(int, int, int)>& progress, Result* result, std::string* error);

  int MergeAxis() const { return mergeAxis_; }

 private:
  // The batch of the points of `which` in *part (every point when part is
  // null), ordered by *rank (the points' order when rank is null).
  void AddRecords(const std::vector<DensePoint>& points, const std::vector<uint8_t>* part, uint8_t which,
                  const std::vector<uint32_t>* rank);
  bool RecordedError(std::string* error) const;
  void RecordError(const std::string& text);

  std::filesystem::path folder_;
  std::array<double, 3> origin_{0, 0, 0};
  double tileSize_ = 25.0;
  int mergeAxis_ = 2;
  std::array<double, 2> cellAnchor_{0, 0};
  std::map<int64_t, std::vector<TileRecord>> buffered_;
  std::map<int64_t, int64_t> onDisk_;
  int64_t contributions_ = 0;
  std::string error_;
  mutable std::mutex stateMutex_;
  std::mutex fileMutex_;
};

}  // namespace lumetra::dense
