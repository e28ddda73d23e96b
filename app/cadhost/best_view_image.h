#pragma once
// The aerial photo draped over the dense cloud in the 3D view: the photo that
// sees the point under the cursor most nearly along the view's direction,
// loaded at a reduced level on one worker thread, uploaded as a texture, and
// described for the cloud renderer.
//
// Request, Poll and Reset run on the user-interface thread with the program's
// OpenGL context current; the worker touches only its pending record.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"
#include "pg/photo_block.h"

namespace lumetra {

// What the cloud renderer needs to project points into the photo.
struct CloudImageView {
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // the pose's camera-to-world matrix transposed, row by row
  double centre[3] = {0, 0, 0};                      // projection centre
  double fx = 1, fy = 1, cx = 0, cy = 0, skew = 0;   // pixels
  double fullWidth = 1, fullHeight = 1;              // the full-resolution photo
  uint32_t texture = 0;
  // The loaded level's pixels (RGBA, rows top-down) for a renderer that
  // colours on the processor; owned by the BestViewImage, valid until its next
  // Poll or Reset.
  const uint8_t* pixels = nullptr;
  int32_t pixelsWidth = 0, pixelsHeight = 0;
  bool valid = false;  // a photo is shown and its texture exists
};

// A tiled photo with its reduced levels; tiles are 256 x 256 RGBA, rows top-down.
class PhotoTileSource {
 public:
  struct Level {
    int width = 0, height = 0;
    double toFullX = 1, toFullY = 1;  // level pixels to full-resolution pixels
  };
  virtual ~PhotoTileSource() = default;
  virtual std::vector<Level> Levels() const = 0;
  // False with the error text when the tile cannot be read.
  virtual bool ReadTile(int level, int column, int row, std::vector<uint8_t>& rgba, int& width, int& height,
                        std::string& error) = 0;
};

// Opens a photo; null with the error text (possibly empty) on failure.
using PhotoSourceOpener = std::function<std::unique_ptr<PhotoTileSource>(const std::string& path, std::string& error)>;

// The opener over the program's image reader (any raster GDAL reads, any
// sample type brought to 8 bits): level 0 is the photo, then its overviews.
PhotoSourceOpener GdalPhotoSourceOpener();

// The angle in degrees between the view direction and the ray from the image's
// projection centre to the point; empty when the image is unusable or the
// point does not project at least 3 % inside every edge.
std::optional<double> ImageViewAngle(const pg::PhotoBlock& block, int image, pg::Vec3 point, pg::Vec3 direction);

class BestViewImage {
 public:
  struct Pending {
    int32_t image = -1;
    std::vector<uint8_t> pixels;  // RGBA, rows top-down
    int32_t width = 0, height = 0;
    double fullWidth = 0, fullHeight = 0;
    std::string error;
    bool done = false;
  };

  explicit BestViewImage(PhotoSourceOpener opener = GdalPhotoSourceOpener());
  ~BestViewImage();  // waits for the worker
  BestViewImage(const BestViewImage&) = delete;
  BestViewImage& operator=(const BestViewImage&) = delete;

  // Chooses the photo for the ground point and starts loading it when needed.
  void Request(const pg::PhotoBlock* block, pg::Vec3 point, pg::Vec3 direction);
  // Takes a finished load: uploads it, or logs the failure and never retries that photo.
  void Poll();
  CloudImageView ShownImage() const;
  // Waits for the worker, forgets everything and deletes the texture.
  void Reset();
  int32_t ShownIndex() const { return shown_; }
  int32_t LoadingIndex() const { return loading_; }
  int32_t ChosenIndex() const { return chosen_; }

 private:
  void Join();

  PhotoSourceOpener opener_;
  const pg::PhotoBlock* block_ = nullptr;
  int32_t shown_ = -1, loading_ = -1, chosen_ = -1, failed_ = -1;
  CloudImageView view_;
  std::vector<uint8_t> pixels_;  // the shown photo's level
  lumetra::base::Worker worker_;
  std::shared_ptr<Pending> pending_;
  std::mutex mutex_;
};

}  // namespace lumetra
