// One image resampled into the epipolar geometry of a stereo pair, for the
// height measurements and densor.
//
// A request names a pair, an eye of it (0 left, 1 right), a pyramid level and
// a grid of epipolar positions: origin (ou, ov), step s, columns n, rows m;
// output (k, i) is position (ou + k s, ov + i s), stored at i * n + k. One
// epipolar unit is one level-0 epipolar pixel of the pair; callers sampling
// level L pass s = 2^L. The answer is grey ((R + G + B) / 3) as floats, NaN
// where there is no image data, interpolated bilinearly between the pixel
// centres of the level.
//
// The geometry comes with every request, so one sampler serves its image in
// every pair it takes part in. Samplers are shared by shared pointer and may
// be used by several threads at once; the tiles they read are kept, as grey,
// in a bounded cache of their own (least recently used go first).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "pg/image_tile_source.h"

namespace lumetra::pg {
struct StereoPair;
struct Vec2;
}  // namespace lumetra::pg

namespace lumetra::imagestereo {

class EpipolarSampler {
 public:
  struct Tile {
    int width = 0;
    int height = 0;
    std::vector<float> grey;  // width * height, row-major
    std::int64_t lastUse = 0;
  };

  // capacity: tiles kept (at least 8). The source must be open.
  static std::shared_ptr<EpipolarSampler> Create(std::shared_ptr<const ImageTileSource> source,
                                                 int capacity);

  // Fills out with columns * rows values (NaN where no data). level is clamped
  // into the source's levels. True when the raster is complete, also when all
  // of it is NaN (region outside the image, or a position without an image
  // point at a corner) or empty (columns or rows below 1). False when a tile
  // cannot be read (the tile source's reason in *error) or when a single
  // position would need more than 64,000,000 source pixels ("sample region too
  // large"); out is then not to be used.
  bool Sample(const pg::StereoPair& pair, int eye, int level, pg::Vec2 origin, double step,
              int columns, int rows, std::vector<float>& out, std::string* error = nullptr);

  const ImageTileSource& Source() const { return *source_; }
  const std::shared_ptr<const ImageTileSource>& SharedSource() const { return source_; }
  int Capacity() const { return capacity_; }
  // Diagnostics: tiles held now, and tiles read from the source so far.
  std::size_t CachedTiles() const;
  std::int64_t TilesRead() const;

 private:
  EpipolarSampler(std::shared_ptr<const ImageTileSource> source, int capacity);
  // Needs mutex_ held; the tile stays valid while it is held. Null when the
  // source cannot deliver the tile (nothing is cached then).
  const Tile* GetTile(int level, int tx, int ty, std::string* error);

  std::shared_ptr<const ImageTileSource> source_;
  int capacity_ = 8;
  mutable std::mutex mutex_;
  std::map<std::tuple<int, int, int>, std::shared_ptr<Tile>> tiles_;
  std::int64_t useCounter_ = 0;
  std::int64_t tilesRead_ = 0;
};

}  // namespace lumetra::imagestereo
