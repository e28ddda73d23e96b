/*
 * Picks the photo whose ray to a ground point lies closest to the viewing direction, reads a
 * reduced level of it on a worker thread and turns it into a texture with the matching projection
 * data. Request chooses and starts a load, Poll collects the finished one, and ShownImage hands
 * the result to the renderer. The worker and the user-interface thread meet only in the pending
 * record, whose result is handed over under mutex_. The indices chosen_, loading_, shown_ and
 * failed_ belong to the user-interface thread and decide whether a new load may start.
 */
#include "app/cadhost/best_view_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"
#include "pg/frame_camera.h"
#include "pg/image_tile_source.h"

namespace lumetra {

namespace {

// The step from tile to tile in LoadPhoto, so it must equal the tile size the source delivers.
constexpr int kTile = 256;
// The largest level read whole: 2^30 pixels, 4 GiB of RGBA.
constexpr int64_t kMaxPixels = int64_t(1) << 30;

// A zero vector comes back unchanged instead of being divided by zero; its dot product is then 0,
// which ImageViewAngle reports as 90 degrees.
pg::Vec3 Normalised(pg::Vec3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (n <= 0) return v;
  return {v.x / n, v.y / n, v.z / n};
}

// The photo through the program's one image reader, which brings any band
// count and sample type to 8-bit RGBA the way the stereo view shows them.
class TiledPhotoSource : public PhotoTileSource {
 public:
  explicit TiledPhotoSource(std::shared_ptr<const imagestereo::ImageTileSource> source)
      : source_(std::move(source)) {}

  std::vector<Level> Levels() const override {
    std::vector<Level> levels;
    for (const imagestereo::ImageTileSource::Level& l : source_->Levels())
      levels.push_back({l.width, l.height, l.scaleX, l.scaleY});
    return levels;
  }

  bool ReadTile(int level, int column, int row, std::vector<uint8_t>& rgba, int& width, int& height,
                std::string& error) override {
    return source_->ReadTile(level, column, row, rgba, width, height, &error);
  }

 private:
  std::shared_ptr<const imagestereo::ImageTileSource> source_;
};

// Loads the photo at the first level of at most 4096 pixels on its larger side.
void LoadPhoto(const PhotoSourceOpener& opener, const std::string& path, BestViewImage::Pending& out,
               std::mutex& mutex) {
  std::string error;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  double fullW = 0, fullH = 0;
  bool ok = false;
  std::unique_ptr<PhotoTileSource> source = opener ? opener(path, error) : nullptr;
  if (source) {
    const std::vector<PhotoTileSource::Level> levels = source->Levels();
    // Falls back to the last level when none is small enough, and to -1 when there are no levels.
    // With levels 12000, 6000 and 3000 pixels wide the loop stops at 3000; a 12000 x 9000 photo
    // without overviews is taken at full size.
    int chosen = int(levels.size()) - 1;
    for (int i = 0; i < int(levels.size()); ++i) {
      if (std::max(levels[i].width, levels[i].height) <= 4096) {
        chosen = i;
        break;
      }
    }
    if (chosen >= 0) {
      const PhotoTileSource::Level& l = levels[chosen];
      width = l.width, height = l.height;
      // Scales the level back to the full photo, for example 3000 x 4 = 12000.
      fullW = l.width * l.toFullX, fullH = l.height * l.toFullY;
    }
    // A photo without overviews is read whole; a size no photo has (a damaged
    // or hostile header) is refused before anything is allocated.
    if (chosen >= 0 && (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)) {
      error = "the image size " + std::to_string(width) + " x " + std::to_string(height) + " cannot be shown";
      chosen = -1;
    }
    if (chosen >= 0) {
      try {
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        ok = true;
      } catch (const std::bad_alloc&) {
        error = "not enough memory for the image of " + std::to_string(width) + " x " + std::to_string(height);
      }
      std::vector<uint8_t> tile;
      // The inner break leaves just one row of tiles; testing `ok` here as well ends the whole
      // read at the first bad tile.
      for (int ty = 0; ok && ty * kTile < height; ++ty) {
        for (int tx = 0; ok && tx * kTile < width; ++tx) {
          int tw = 0, th = 0;
          if (!source->ReadTile(chosen, tx, ty, tile, tw, th, error)) {
            ok = false;
            break;
          }
          // A tile is copied only as far as it holds pixels.
          if (tw <= 0 || th <= 0 || tile.size() < size_t(tw) * size_t(th) * 4) {
            error = "a tile of the image is damaged";
            ok = false;
            break;
          }
          // Clips the last column of tiles to the image. At a width of 3000, tile 11 starts at
          // 2816, so at most 184 of its pixels are copied and none spill into the next row.
          const int copy = std::min(width - tx * kTile, tw);
          for (int j = 0; j < th && ty * kTile + j < height; ++j) {
            // The target advances by the image's width and the source by the tile's own width,
            // which may be smaller than 256 at the edge. The row offset is computed as size_t
            // because a large level exceeds the range of int.
            std::memcpy(&pixels[(size_t(ty * kTile + j) * width + tx * kTile) * 4], &tile[size_t(j) * tw * 4],
                        size_t(copy) * 4);
          }
        }
      }
    }
  }
  // Reading and copying ran without the lock; it is held just for the hand-over. Poll tests `done`
  // under the same mutex, so once it sees true the other fields are complete.
  std::lock_guard<std::mutex> lock(mutex);
  if (!ok) {
    out.error = error.empty() ? "cannot read the image" : error;
  } else {
    out.pixels = std::move(pixels);
    out.width = width, out.height = height;
    out.fullWidth = fullW, out.fullHeight = fullH;
  }
  out.done = true;
}

}  // namespace

PhotoSourceOpener GdalPhotoSourceOpener() {
  return [](const std::string& path, std::string& error) -> std::unique_ptr<PhotoTileSource> {
    std::shared_ptr<const imagestereo::ImageTileSource> source = imagestereo::ImageTileSource::Open(path, &error);
    if (!source) return nullptr;
    return std::make_unique<TiledPhotoSource>(std::move(source));
  };
}

std::optional<double> ImageViewAngle(const pg::PhotoBlock& block, int index, pg::Vec3 p, pg::Vec3 v) {
  if (index < 0 || index >= int(block.images.size())) return std::nullopt;
  const pg::BlockImage& image = block.images[index];
  if (!image.enabled || image.stereoPath.empty() || image.camera < 0 || image.camera >= int(block.cameras.size())) {
    return std::nullopt;
  }
  const pg::FrameCamera& camera = block.cameras[image.camera];
  const auto pixel = pg::WorldToPixel(camera, image.pose, p, false);
  if (!pixel) return std::nullopt;
  const double W = camera.widthPx, H = camera.heightPx;
  if (W <= 0 || H <= 0) return std::nullopt;
  // The margin is 3 % of each side: with 10000 pixels across, x must lie between 300 and 9700.
  if (pixel->x < 0.03 * W || pixel->x > W - 0.03 * W || pixel->y < 0.03 * H || pixel->y > H - 0.03 * H) {
    return std::nullopt;
  }
  const pg::Vec3 a = Normalised({p.x - image.pose.center.x, p.y - image.pose.center.y, p.z - image.pose.center.z});
  const pg::Vec3 b = Normalised(v);
  // Rounding can push the product of two unit vectors slightly past 1, where acos would return
  // NaN.
  const double dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
  return std::acos(dot) * 180.0 / M_PI;
}

BestViewImage::BestViewImage(PhotoSourceOpener opener) : opener_(std::move(opener)) {}

// Members are destroyed in reverse order, so mutex_ would go before worker_. The worker locks
// mutex_ at its end and must therefore have finished before any member is destroyed.
BestViewImage::~BestViewImage() { Join(); }

// Must be called without holding mutex_: the worker needs it to finish, and waiting for it under
// the lock would never end.
void BestViewImage::Join() {
  if (worker_.Running()) worker_.Join();
}

void BestViewImage::Request(const pg::PhotoBlock* block, pg::Vec3 point, pg::Vec3 direction) {
  if (block != block_) {
    block_ = block;
    chosen_ = -1;
  }
  if (!block || block->images.empty()) return;
  int best = -1;
  double bestAngle = 0;
  for (int i = 0; i < int(block->images.size()); ++i) {
    const auto angle = ImageViewAngle(*block, i, point, direction);
    // The strict comparison lets the lower index win a tie.
    if (angle && (best < 0 || *angle < bestAngle)) best = i, bestAngle = *angle;
  }
  if (best < 0) return;
  if (chosen_ >= 0 && chosen_ < int(block->images.size())) {
    // The current photo stays until it is more than 3 degrees worse than the best, so small cursor
    // movements do not cause one load after another. With a best angle of 10 degrees, a current
    // photo at 12.5 stays and one at 13.5 is replaced. A photo that no longer sees the point has
    // no angle and loses its place at once.
    const auto current = ImageViewAngle(*block, chosen_, point, direction);
    if (current && *current <= bestAngle + 3) best = chosen_;
  }
  chosen_ = best;
  // One load runs at a time. chosen_ is already updated, so a choice made during a load is started
  // by a later Request, after Poll has cleared loading_.
  if (chosen_ == shown_ || loading_ >= 0 || chosen_ == failed_) return;
  Join();
  // Shared with the worker, which keeps the record alive even after pending_ lets go of it.
  auto job = std::make_shared<Pending>();
  job->image = chosen_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = job;
  }
  loading_ = chosen_;
  // The path and the opener are copied into the task, so the worker never reads the block. It uses
  // `this` only to reach mutex_.
  const lumetra::base::Status started =
      worker_.Start("best view", [this, job, path = block->images[chosen_].stereoPath, opener = opener_] {
        LoadPhoto(opener, path, *job, mutex_);
      });
  if (!started) {
    // The image is left out, as one that cannot be read.
    LogThreadRefused("view3d", "the reading of the image for the 3D view", started.message());
    // No thread will ever set `done` on this record, so it is withdrawn here. If loading_ stayed
    // set, each later Request would return early; failed_ keeps the next one from trying the same
    // photo again.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
    loading_ = -1;
    failed_ = chosen_;
  }
}

void BestViewImage::Poll() {
  std::shared_ptr<Pending> job;
  {
    // Returns at once while the load is unfinished. Moving the record out of pending_ makes sure
    // that a load is taken once.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_ || !pending_->done) return;
    job = std::move(pending_);
  }
  Join();
  loading_ = -1;
  // Request may have set another block, or none, while the load ran, so the index is checked again
  // before it is used below. On failure the photo shown before stays in place.
  if (!job->error.empty() || job->width <= 0 || job->height <= 0 || !block_ ||
      job->image >= int(block_->images.size())) {
    LogError("view3d", "image for the 3D view: %s", job->error.empty() ? "cannot read the image" : job->error.c_str());
    failed_ = job->image;
    return;
  }
  const auto& gl = lumetra::platform::CurrentGl();
  const auto genTextures = gl.genTextures;
  const auto bindTexture = gl.bindTexture;
  const auto texParameteri = gl.texParameteri;
  const auto pixelStorei = gl.pixelStorei;
  const auto getIntegerv = gl.getIntegerv;
  const auto texImage2D = gl.texImage2D;
  if (!genTextures || !bindTexture || !texParameteri || !pixelStorei || !getIntegerv || !texImage2D) return;
  // One texture name serves every photo; texImage2D replaces its contents.
  if (!view_.texture) genTextures(1, &view_.texture);
  // The caller's binding is saved here and restored after the upload.
  int previous = 0;
  getIntegerv(0x8069, &previous);  // GL_TEXTURE_BINDING_2D
  bindTexture(0x0DE1, view_.texture);
  // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps, without which the
  // texture would be incomplete.
  texParameteri(0x0DE1, 0x2801, 0x2601);  // linear filters
  texParameteri(0x0DE1, 0x2800, 0x2601);
  texParameteri(0x0DE1, 0x2802, 0x812F);  // clamp to edge
  texParameteri(0x0DE1, 0x2803, 0x812F);
  pixelStorei(0x0CF5, 4);
  // Uploads from the job's own buffer, so this has to come before the pixels are moved to pixels_.
  texImage2D(0x0DE1, 0, 0x1908, job->width, job->height, 0, 0x1908, 0x1401, job->pixels.data());
  bindTexture(0x0DE1, static_cast<uint32_t>(previous));

  const pg::BlockImage& image = block_->images[job->image];
  const pg::Mat3& r = image.pose.rotation;
  // Writes the transpose: entry 1 of the first row comes from r.m[1][0].
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) view_.rotation[i * 3 + j] = r.m[j][i];
  }
  // All nine entries were just rewritten, so the division applies once to each photo and does not
  // build up. With k = 2, an entry of 0.8 in the first two columns becomes 0.4.
  if (image.pose.metricFrame.active && image.pose.metricFrame.k != 0) {
    // The metric frame scales plan offsets by 1 / k before the rotation: the
    // pose matrix's first two rows, which are the first two columns here.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) view_.rotation[i * 3 + j] /= image.pose.metricFrame.k;
  }
  view_.centre[0] = image.pose.center.x, view_.centre[1] = image.pose.center.y, view_.centre[2] = image.pose.center.z;
  if (image.camera >= 0 && image.camera < int(block_->cameras.size())) {
    const pg::FrameCamera& c = block_->cameras[image.camera];
    view_.fx = c.fxPx, view_.fy = c.fyPx, view_.cx = c.cxPx, view_.cy = c.cyPx, view_.skew = c.skewPx;
  }
  // The full size goes along with the reduced one because the two can differ, for example 12000
  // against 3000 pixels across.
  view_.fullWidth = job->fullWidth, view_.fullHeight = job->fullHeight;
  // The move frees the previous photo's pixels, so view_.pixels has to be set again right after
  // it.
  pixels_ = std::move(job->pixels);
  view_.pixels = pixels_.data();
  view_.pixelsWidth = job->width, view_.pixelsHeight = job->height;
  shown_ = job->image;
  LogInfo("[view3d] image on the cloud: %s (%dx%d)", image.label.c_str(), job->width, job->height);
}

// Validity is worked out in the returned copy at each call; view_.valid itself is never set.
CloudImageView BestViewImage::ShownImage() const {
  CloudImageView v = view_;
  v.valid = shown_ >= 0 && view_.texture != 0;
  return v;
}

void BestViewImage::Reset() {
  // The worker has to finish first; dropping the record afterwards means that no later Poll can
  // upload a load from before the reset.
  Join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
  }
  block_ = nullptr;
  shown_ = loading_ = chosen_ = failed_ = -1;
  // The texture's name is held only in view_, so it is deleted before view_ is cleared.
  if (view_.texture) {
    const auto deleteTextures = lumetra::platform::CurrentGl().deleteTextures;
    if (deleteTextures) deleteTextures(1, &view_.texture);
  }
  view_ = CloudImageView{};
  pixels_.clear();
  // clear() alone would keep the memory, 64 MiB for a 4096 x 4096 level.
  pixels_.shrink_to_fit();
}

}  // namespace lumetra
