/*
 * Finds, reads and caches the pictures of selected images. Request makes a map entry and queues a
 * path; a worker thread reads the file through GDAL into plain pixels; Upload, called on the
 * requesting thread, turns finished reads into textures and evicts old ones. The queue, the
 * results and the two flags stop_ and busy_ are shared between the threads under mutex_, while
 * textures and generation are touched by the calling thread alone. Clear raises the generation, so
 * that a read still under way is known as stale when its answer arrives.
 */
#include "app/triangulation/bundle_view_rasters.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gdal.h>

#include <algorithm>
#include <cpl_error.h>
#include <system_error>
#include <unordered_map>

#include "app/foundation/gl_texture.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/text.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a failing file query into false, and the catch does the same for a
// std::system_error raised while the text becomes a path. MatchRasterPaths then falls back to the
// source image.
bool Exists(const std::string& utf8) {
  if (utf8.empty()) return false;
  try {
    std::error_code ec;
    return fs::exists(PathFromUtf8(utf8), ec);
  } catch (const std::system_error&) {
    return false;
  }
}

// Gives back the old name when the upload yields 0, so a failed refresh does not lose a texture
// that is already there.
unsigned MakeGlTexture(unsigned existing, int width, int height, const unsigned char* rgba) {
  if (!glfwGetCurrentContext()) return existing;  // no graphics (the self-tests without a window)
  const unsigned texture = UploadRgbaTextureInto(existing, rgba, width, height, true);
  return texture ? texture : existing;
}

void DeleteGlTexture(unsigned texture) {
  if (texture == 0 || !glfwGetCurrentContext()) return;
  const GLuint name = texture;
  glDeleteTextures(1, &name);
}

}  // namespace

void RasterReadSize(int width, int height, int& w, int& h) {
  // The inner max keeps the divisor at 1 or more for a zero size, and the outer min refuses
  // enlargement. For 6000 x 4000, k is 1024 / 6000 and the height 682.67 is cut to 682; for 3000 x
  // 1 the height 0.34 is cut to 0 and raised to 1.
  const double k = std::min(1024.0 / std::max({width, height, 1}), 1.0);
  w = std::max(static_cast<int>(width * k), 1);
  h = std::max(static_cast<int>(height * k), 1);
}

bool ReadRasterPicture(const std::string& path, RasterResult& result) {
  // Emptied before anything can fail, because Upload takes an empty rgba as the sign of a failed
  // read.
  result.width = result.height = 0;
  result.rgba.clear();
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  // The handler stack belongs to the calling thread. The push needs its pop, so there is one
  // return after this line and failures run down to it.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  bool ok = false;
  if (dataset) {
    const int W = GDALGetRasterXSize(dataset), H = GDALGetRasterYSize(dataset), bands = GDALGetRasterCount(dataset);
    int w = 0, h = 0;
    RasterReadSize(W, H, w, h);
    if (W > 0 && H > 0 && bands > 0) {
      std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
      int bandMap[3] = {1, bands >= 2 ? 2 : 1, bands >= 3 ? 3 : 1};
      GDALRasterIOExtraArg extra;
      INIT_RASTERIO_EXTRA_ARG(extra);
      extra.eResampleAlg = GRIORA_Bilinear;
      // Pixel spacing 3, line spacing 3 * w and band spacing 1 interleave the samples as RGB while
      // GDAL scales the whole W x H window down to w x h.
      if (GDALDatasetRasterIOEx(dataset, GF_Read, 0, 0, W, H, rgb.data(), w, h, GDT_Byte, 3, bandMap, 3,
                                static_cast<GSpacing>(w) * 3, 1, &extra) == CE_None) {
        result.rgba.resize(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
          result.rgba[i * 4] = rgb[i * 3];
          result.rgba[i * 4 + 1] = rgb[i * 3 + 1];
          result.rgba[i * 4 + 2] = rgb[i * 3 + 2];
          result.rgba[i * 4 + 3] = 255;
        }
        result.width = w;
        result.height = h;
        ok = true;
      }
    }
    GDALClose(dataset);
  }
  CPLPopErrorHandler();
  return ok;
}

std::vector<std::string> MatchRasterPaths(const pg::BundleView& view, const pg::PhotoBlock* block, int* hits) {
  std::vector<std::string> paths(view.images.size());
  int found = 0;
  if (block) {
    std::unordered_map<std::string, const pg::BlockImage*> byLabel;
    // The map points into block->images, so the block must not change during this call.
    for (const pg::BlockImage& image : block->images) byLabel[lumetra::base::AsciiLower(image.label)] = &image;
    for (size_t i = 0; i < view.images.size(); ++i) {
      const auto hit = byLabel.find(lumetra::base::AsciiLower(view.images[i].name));
      if (hit == byLabel.end()) continue;
      const pg::BlockImage& image = *hit->second;
      paths[i] = Exists(image.stereoPath) ? image.stereoPath : image.sourcePath;
      ++found;
    }
  }
  if (hits) *hits = found;
  return paths;
}

BundleRasters::BundleRasters() : makeTexture(MakeGlTexture), deleteTexture(DeleteGlTexture) { StartReader(); }

// Request calls this again for each new entry, so a thread the system refused once gets further
// chances without a log line for each refusal.
bool BundleRasters::StartReader() {
  if (worker_.Running()) return true;
  const lumetra::base::Status started = worker_.Start("view rasters", [this] { Worker(); });
  if (started) {
    refusalLogged_ = false;
    return true;
  }
  if (!refusalLogged_) LogThreadRefused("bundle-view", "the reader of the photographs", started.message());
  refusalLogged_ = true;
  return false;
}

BundleRasters::~BundleRasters() {
  {
    // Setting stop_ under the mutex keeps the worker from missing it between testing its condition
    // and falling asleep. The join below waits for a read under way, and only after it may
    // results_ be touched without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    requests_.clear();
  }
  wake_.notify_all();
  if (worker_.Running()) worker_.Join();
  results_.clear();
  for (auto& [image, entry] : textures)
    if (entry.texture) deleteTexture(entry.texture);
}

void BundleRasters::Clear() {
  ++generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    results_.clear();
  }
  for (auto& [image, entry] : textures)
    if (entry.texture) deleteTexture(entry.texture);
  textures.clear();
}

// The entry stays after a failed read, so the file is not tried again until the entry is evicted
// or cleared. The path counts only at the first ask; a changed path needs a Clear. Each ask stamps
// lastUsed, which is what protects a drawn image from eviction.
unsigned BundleRasters::Request(int image, const std::string& path, int frame) {
  if (image < 0 || path.empty()) return 0;
  if (const auto it = textures.find(image); it != textures.end()) {
    it->second.lastUsed = frame;
    return it->second.texture;
  }
  RasterTexture& entry = textures[image];
  entry.lastUsed = frame;
  // Without its reader the view shows the image as not read.
  if (!StartReader()) {
    entry.failed = true;
    return 0;
  }
  entry.loading = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({image, generation, path});
  }
  wake_.notify_one();
  return 0;
}

void BundleRasters::Upload(int frame) {
  std::vector<RasterResult> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap keeps the lock short, so the worker is not held up while textures are made.
    taken.swap(results_);
  }
  for (const RasterResult& r : taken) {
    const auto it = textures.find(r.image);
    if (r.generation != generation || it == textures.end()) continue;
    RasterTexture& entry = it->second;
    entry.loading = false;
    if (r.rgba.empty()) {
      entry.failed = true;
      continue;
    }
    entry.texture = makeTexture(entry.texture, r.width, r.height, r.rgba.data());
  }
  // Each round drops the entry asked for longest ago. Loading entries are passed over, since their
  // answer is still to come. In the window Upload runs before the frame's requests, so an image
  // drawn in the last frame carries frame - 1 and ends the loop, even with more than 48 entries.
  while (textures.size() > 48) {
    auto oldest = textures.end();
    for (auto it = textures.begin(); it != textures.end(); ++it)
      if (!it->second.loading && (oldest == textures.end() || it->second.lastUsed < oldest->second.lastUsed))
        oldest = it;
    if (oldest == textures.end() || oldest->second.lastUsed >= frame - 1) break;
    if (oldest->second.texture) deleteTexture(oldest->second.texture);
    textures.erase(oldest);
  }
}

// busy_ rises in the same locked block that takes a request off the queue and falls in the one
// that stores its result, so a read under way is never mistaken for idle.
bool BundleRasters::Idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.empty() && !busy_;
}

void BundleRasters::Worker() {
  for (;;) {
    RasterRequest request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
      if (stop_) return;
      request = std::move(requests_.front());
      requests_.pop_front();
      busy_ = true;
    }
    // The file is read without the mutex, so Request never waits for the disk. A failed read is
    // answered too, with empty pixels; without that answer its entry would stay loading.
    RasterResult result;
    result.image = request.image;
    result.generation = request.generation;
    if (!ReadRasterPicture(request.path, result))
      LogError("bundle-view", "raster of %s not read", request.path.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
    busy_ = false;
  }
}

}  // namespace lumetra::triangulation
