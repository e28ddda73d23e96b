/*
 * Moves each tile from a queued key to a texture. Request fills queue_, LoaderLoop takes a key
 * from it and reads the pixels into done_, and Upload turns finished reads into textures and has
 * Evict delete the stalest. mutex_ guards the lists shared with the loaders, while resident_,
 * recency_, failed_ and used_ are touched without it and so belong to the GL thread alone.
 * generation_ ties a read to the source list it began with. Sources must be added before their
 * tiles are requested.
 */
#include "app/stereo/tile_cache.h"

#include <GL/gl.h>

#include <algorithm>

#include "app/foundation/log.h"
#include "app/platform/frame_wake.h"

namespace lumetra::imagestereo {

namespace {

// Compared with the whole of done_, but just unwanted tiles are dropped for it, so done_ stays
// longer while more than 512 wanted ones wait.
constexpr std::size_t kMaxUnwantedDone = 512;

}  // namespace

// A negative thread count is taken as 0. The threads start in the body, when the mutex and lists
// they use are constructed.
TileCache::TileCache(int loaderThreads, std::size_t capacity) : capacity_(capacity) {
  loaders_.resize(static_cast<size_t>(std::max(0, loaderThreads)));
  StartLoaders();
}

// Starts from the front and stops at the first refusal, so the running loaders come first in
// loaders_ and Request can tell from the front one whether any runs.
bool TileCache::StartLoaders() {
  int running = 0;
  for (lumetra::base::Worker& t : loaders_) {
    if (!t.Running()) {
      const lumetra::base::Status started = t.Start("tile loader", [this] { LoaderLoop(); });
      if (!started) {
        // The loaders that run read every tile; with none the tiles wait for a later request.
        if (!refusalLogged_) LogThreadRefused("image-stereo", "a reader of the image tiles", started.message());
        refusalLogged_ = true;
        break;
      }
    }
    ++running;
  }
  if (running == static_cast<int>(loaders_.size())) refusalLogged_ = false;
  // A cache made with no loaders counts as success, since nothing was refused.
  return running > 0 || loaders_.empty();
}

TileCache::~TileCache() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or a loader that has just tested the wait condition could miss the
    // wake-up and sleep on, blocking Join.
    stopping_ = true;
  }
  wake_.notify_all();
  for (lumetra::base::Worker& t : loaders_) t.Join();
}

int TileCache::AddSource(std::shared_ptr<const ImageTileSource> source) {
  std::lock_guard lock(mutex_);
  // A key's image number is the position here, which stays valid because sources are only appended
  // until Clear.
  sources_.push_back(std::move(source));
  return static_cast<int>(sources_.size()) - 1;
}

int TileCache::FindSource(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] && sources_[i]->Path() == path) return static_cast<int>(i);
  }
  return -1;
}

void TileCache::Request(const std::vector<TileKey>& keys) {
  // Loaders the system refused are asked for again while none runs.
  if (!loaders_.empty() && !loaders_.front().Running()) StartLoaders();
  {
    std::lock_guard lock(mutex_);
    // Keys of the previous request that no loader has taken yet are dropped unless they are asked
    // for again.
    queue_.clear();
    wanted_.clear();
    wanted_.insert(keys.begin(), keys.end());
    KeySet taken;
    for (const TileKey& k : keys) {
      // The insert into taken comes last, so a repeated key keeps its first, most urgent place.
      if (resident_.count(k) || inFlight_.count(k) || doneKeys_.count(k) || failed_.count(k) ||
          !taken.insert(k).second) {
        continue;
      }
      queue_.push_back(k);
    }
  }
  wake_.notify_all();
}

void TileCache::LoaderLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const TileKey key = queue_.front();
    queue_.pop_front();
    if (key.image < 0 || key.image >= static_cast<int>(sources_.size()) || inFlight_.count(key) ||
        doneKeys_.count(key)) {
      continue;
    }
    // The copy keeps the source alive through the read even if Clear empties the list.
    const std::shared_ptr<const ImageTileSource> source = sources_[static_cast<std::size_t>(key.image)];
    const int generation = generation_;
    inFlight_.insert(key);
    // The read runs unlocked, so that the GL thread and the other loaders need not wait for it.
    lock.unlock();

    LoadedTile tile;
    tile.key = key;
    tile.generation = generation;
    tile.ok = source && source->ReadTile(key.level, key.tx, key.ty, tile.rgba, tile.width, tile.height);

    lock.lock();
    inFlight_.erase(key);
    ++reads_;
    if (generation == generation_) {
      // Failed reads go this way too: failed_ is not the loaders' to write, so Upload records
      // them.
      doneKeys_.insert(key);
      done_.push_back(std::move(tile));
      // The view waits for it: the next frame uploads it.
      platform::WakeFrameLoop();
    }
  }
}

int TileCache::Upload(int maxUploads) {
  std::vector<LoadedTile> taken;
  int pending = 0;
  {
    std::lock_guard lock(mutex_);
    // Stable, so both groups keep the order in which their reads finished and the oldest unwanted
    // tiles are dropped first.
    const auto firstUnwanted = std::stable_partition(
        done_.begin(), done_.end(), [this](const LoadedTile& t) { return wanted_.count(t.key) > 0; });
    if (done_.size() > kMaxUnwantedDone) {
      const std::size_t unwanted = static_cast<std::size_t>(done_.end() - firstUnwanted);
      // With 530 finished and 10 of them unwanted, the excess is 18 but only the 10 go.
      const std::size_t drop = std::min(done_.size() - kMaxUnwantedDone, unwanted);
      for (auto it = firstUnwanted; it != firstUnwanted + static_cast<std::ptrdiff_t>(drop); ++it) {
        doneKeys_.erase(it->key);
      }
      done_.erase(firstUnwanted, firstUnwanted + static_cast<std::ptrdiff_t>(drop));
    }
    const std::size_t count = std::min(done_.size(), static_cast<std::size_t>(std::max(maxUploads, 0)));
    taken.assign(std::make_move_iterator(done_.begin()),
                 std::make_move_iterator(done_.begin() + static_cast<std::ptrdiff_t>(count)));
    done_.erase(done_.begin(), done_.begin() + static_cast<std::ptrdiff_t>(count));
    // Until the loop below files them, these keys are in no set; Request cannot queue them again
    // meanwhile because it runs on this same thread.
    for (const LoadedTile& t : taken) doneKeys_.erase(t.key);
    pending = static_cast<int>(done_.size() + inFlight_.size() + queue_.size());
  }

  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  // RGBA rows are multiples of 4 bytes; a caller's alignment of 8 would make GL expect padding at
  // odd widths.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (LoadedTile& t : taken) {
    if (!t.ok) {
      failed_.insert(t.key);
      continue;
    }
    if (resident_.count(t.key)) continue;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.rgba.data());
    recency_.push_front(t.key);
    const std::size_t bytes = static_cast<std::size_t>(t.width) * t.height * 4;
    resident_[t.key] = ResidentTile{texture, bytes, recency_.begin()};
    used_ += bytes;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // New tiles are at the front of recency_, so they are evicted last.
  Evict();
  return pending;
}

void TileCache::Evict() {
  while (used_ > capacity_ && !recency_.empty()) {
    const TileKey key = recency_.back();
    recency_.pop_back();
    const auto it = resident_.find(key);
    if (it == resident_.end()) continue;
    const GLuint texture = it->second.texture;
    glDeleteTextures(1, &texture);
    used_ -= it->second.bytes;
    resident_.erase(it);
  }
}

unsigned TileCache::Texture(const TileKey& key) {
  const auto it = resident_.find(key);
  if (it == resident_.end()) return 0;
  // splice moves the node without invalidating the stored iterator. The name returned holds only
  // until a later Upload evicts it or Clear runs.
  recency_.splice(recency_.begin(), recency_, it->second.lru);
  return it->second.texture;
}

void TileCache::Clear() {
  {
    std::lock_guard lock(mutex_);
    // inFlight_ is left alone, as each loader erases its own key. Request skips such a key until
    // the old read ends, so a later Request must queue it.
    ++generation_;
    queue_.clear();
    wanted_.clear();
    done_.clear();
    doneKeys_.clear();
    sources_.clear();
  }
  for (const auto& [key, tile] : resident_) {
    const GLuint texture = tile.texture;
    glDeleteTextures(1, &texture);
  }
  resident_.clear();
  recency_.clear();
  failed_.clear();
  used_ = 0;
}

TileCacheStats TileCache::Stats() const {
  // The lock does not cover resident_ and failed_, so call this on the GL thread.
  std::lock_guard lock(mutex_);
  TileCacheStats s;
  s.queue = queue_.size();
  s.inFlight = inFlight_.size();
  s.done = done_.size();
  s.doneKeys = doneKeys_.size();
  s.resident = resident_.size();
  s.failed = failed_.size();
  s.sources = sources_.size();
  s.reads = reads_;
  return s;
}

}  // namespace lumetra::imagestereo
