// The image tiles of the open stereo pairs as OpenGL textures.
//
// Every frame the stereo panel asks for the tiles it wants, in priority order
// (Request); loader threads read the missing ones from their ImageTileSource;
// the user-interface thread turns at most a given number of finished reads
// into textures per frame (Upload) and evicts the least recently drawn
// textures once their pixel bytes pass the budget. Tiles that cannot be read
// are remembered and never asked for again until Clear. Reads started before
// a Clear are thrown away, so a texture always holds the tile of the source
// list it was requested from.
//
// Every member but the loaders' work runs on the thread that owns the GL
// context. The destructor makes no GL call: call Clear first on that thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/worker.h"
#include "pg/image_tile_source.h"

namespace lumetra::imagestereo {

// What the stereo panel gives its one cache: three loader threads and 768 MiB
// of texture pixels, with at most 16 uploads a frame.
inline constexpr int kPanelLoaderThreads = 3;
inline constexpr std::size_t kPanelTextureBudget = 805306368;
inline constexpr int kPanelUploadsPerFrame = 16;

// One 256-pixel tile: source index in the cache, level (0 finest), column, row.
struct TileKey {
  int image = 0;
  int level = 0;
  int tx = 0;
  int ty = 0;
  bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
  std::size_t operator()(const TileKey& k) const {
    return static_cast<std::size_t>((static_cast<std::int64_t>(k.image) * 1000003) ^
                                    (static_cast<std::int64_t>(k.level) * 7919) ^
                                    (static_cast<std::int64_t>(k.tx) * 104729) ^
                                    static_cast<std::int64_t>(k.ty));
  }
};

struct TileCacheStats {
  std::size_t queue = 0;
  std::size_t inFlight = 0;
  std::size_t done = 0;
  std::size_t doneKeys = 0;
  std::size_t resident = 0;
  std::size_t failed = 0;
  std::size_t sources = 0;
  std::size_t reads = 0;  // tile reads finished since the cache was made
};

class TileCache {
 public:
  // Starts loaderThreads loaders (those the system refuses are asked for again
  // at a request while none runs); capacity: texture pixel bytes kept.
  TileCache(int loaderThreads, std::size_t capacity);
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  // Appends the source (no duplicate check) and returns its index.
  int AddSource(std::shared_ptr<const ImageTileSource> source);
  // Index of the first source with that path, or -1.
  int FindSource(const std::string& path) const;
  // The work queue becomes the given keys, in order, that still need reading.
  void Request(const std::vector<TileKey>& keys);
  // Makes at most maxUploads finished tiles into textures (wanted ones
  // first), evicts over budget, and returns the tiles still pending
  // (finished, being read or queued).
  int Upload(int maxUploads);
  // The tile's texture, 0 when it is not resident; marks it as just drawn.
  unsigned Texture(const TileKey& key);
  // Forgets every source, tile, request and failure; deletes the textures.
  void Clear();
  TileCacheStats Stats() const;
  std::size_t UsedBytes() const { return used_; }

 private:
  struct LoadedTile {
    TileKey key;
    int generation = 0;
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    bool ok = false;
  };
  struct ResidentTile {
    unsigned texture = 0;
    std::size_t bytes = 0;
    std::list<TileKey>::iterator lru;
  };
  using KeySet = std::unordered_set<TileKey, TileKeyHash>;

  void LoaderLoop();
  // Starts the loaders that do not run; false when none runs (the system refused them).
  bool StartLoaders();
  void Evict();

  std::vector<std::shared_ptr<const ImageTileSource>> sources_;  // mutex
  const std::size_t capacity_;
  std::size_t used_ = 0;                                            // UI thread
  std::unordered_map<TileKey, ResidentTile, TileKeyHash> resident_;  // UI thread
  std::list<TileKey> recency_;                                      // UI thread, most recent first
  KeySet failed_;                                                   // UI thread
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;    // mutex
  int generation_ = 0;       // mutex
  std::deque<TileKey> queue_;  // mutex
  KeySet inFlight_;          // mutex
  std::vector<LoadedTile> done_;  // mutex
  KeySet wanted_;            // mutex
  KeySet doneKeys_;          // mutex
  std::size_t reads_ = 0;    // mutex
  std::vector<lumetra::base::Worker> loaders_;
  bool refusalLogged_ = false;  // UI thread: a refused loader was said, until all run again
};

}  // namespace lumetra::imagestereo
