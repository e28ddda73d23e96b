// SIFT features of the block's images and their cache files.
//
// Keypoints are in pixels of the full-size image (corner origin); descriptors
// are RootSIFT in bytes, 128 per keypoint. Every image's result is kept in a
// cache file ("<name>.sift" in the cache folder) that carries a key of the image
// file and the options; a stale, damaged or missing file only means extraction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// The 32 bytes written into every feature cache file and compared byte for byte.
struct FeatureCacheKey {
  std::int64_t fileSize = -1;                    // bytes; -1 when unreadable
  std::int64_t writeTime = INT64_MIN;            // 100 ns ticks since 1601-01-01 UTC
  std::int32_t maxSize = 0;                      // as given, not substituted
  std::int32_t maxFeatures = 0;
  std::int32_t grid = 0;
  std::int32_t gridFeatures = 0;
};

// The key of the file at `rasterPath` (the file the stage reads) under `options`.
FeatureCacheKey MakeFeatureCacheKey(const std::string& rasterPath, const FeatureOptions& options);
// The key of the image's file, with the time marked by the tiles its
// detector runs on when its raster is larger than the stage's budget allows.
FeatureCacheKey MakeFeatureCacheKey(const AtImage& image, const FeatureOptions& options);

// `name` + ".sift" when that is absolute, else in the cache folder.
std::filesystem::path FeatureCachePath(const FeatureOptions& options, const std::string& name);

// True (and `features` filled) only for a complete file whose magic and key
// match and that claims at most 1,000,000 keypoints; `features` is left empty otherwise.
bool ReadFeatureCache(const std::filesystem::path& path, const FeatureCacheKey& key, ImageFeatures& features);
// Written to path + ".tmp" and renamed when complete; a failure leaves the
// previous file as it was.
bool WriteFeatureCache(const std::filesystem::path& path, const FeatureCacheKey& key,
                       const ImageFeatures& features);

// Megabytes read so far and the file's size in megabytes (only for files over 256 MiB).
using ReadProgressFn = std::function<void(double readMb, double totalMb)>;

// An 8-bit grey raster, rows top down.
struct GreyRaster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
};

// The image as one grey raster whose longest side is at most maxSide, with the
// factors from its pixels to full-size pixels. False with "not readable" or
// "read failed".
bool ReadImageForFeatures(const std::filesystem::path& path, int maxSide, GreyRaster& raster, double& scaleX,
                          double& scaleY, std::string& error, const ReadProgressFn& readProgress);

// The features of one image; false with a short error text when it cannot be read.
// A raster whose detector levels would take more than 80 % of a quarter of
// options.memoryBudget (240 bytes per pixel) is described on overlapping
// tiles that each fit, so that four images run at once within the budget:
// the same keypoints and descriptors, but for a few of the coarsest octaves
// near a cut.
bool ExtractImageFeatures(const AtImage& image, const FeatureOptions& options, ImageFeatures& features,
                          std::string& error, const ReadProgressFn& readProgress);

// The features of every image on worker threads (no more than the cores the
// process may run on) within a memory budget: the count of FeatureWorkerCount
// and FeatureBudgetCount, and before every image that is not in the cache a PyramidMemoryGate.
// `features` is resized to the images, failed images stay empty with a warning.
// The threads left over by fewer images at once serve the detector inside
// each image; the tiles of the images in work are shared among the workers
// (TileWork), so that the last images of the block keep every worker busy.
// Progress (done, total, text): "<name>: lettura" before a read, "<name>: letti
// %.0f di %.0f MB" during a large read, "<name>" after each image, and the
// warning "features on %d images at once instead of %d: ..." whenever the
// memory lowers the images in work (at the start or later).
// False only when the cancel flag is set at the end.
bool ExtractFeatures(const std::vector<AtImage>& images, const FeatureOptions& options,
                     std::vector<ImageFeatures>& features, std::vector<std::string>& warnings,
                     const std::function<void(int, int, const std::string&)>& progress,
                     const std::atomic<bool>* cancel);

// How many images to describe at once: `workers`, lowered to what 80 % of
// `availableBytes` holds at the largest image's estimated peak (4 bytes per
// full-size pixel and 240 per pixel of its largest detector run), at least 1, with a
// warning when lowered. No limit when `availableBytes` is 0.
int FeatureWorkerCount(const std::vector<AtImage>& images, const FeatureOptions& options, int workers,
                       std::size_t availableBytes, std::vector<std::string>& warnings);

// How many images the stage's own budget holds at once: `workers` lowered to
// options.memoryBudget over the largest image's estimated peak, at least 1
// (an image larger than the budget runs alone), with the warning "features on
// %d images at once instead of %d: %.1f GB each, %.1f GB for the stage" (the
// count, `asked`, the peak and the budget) when lowered. No limit when the
// budget is 0 or less.
int FeatureBudgetCount(const std::vector<AtImage>& images, const FeatureOptions& options, int workers, int asked,
                       std::vector<std::string>& warnings);

// The estimated peak memory of the largest image's features, in bytes.
double FeaturePeakBytes(const std::vector<AtImage>& images, const FeatureOptions& options);

// Lets an image start its scale pyramid only while the memory for it is free.
// The free memory of the stage's start may be gone a minute later (other
// programs on the machine take it), so it is read again before every image:
// one more image enters while 80 % of the free memory, with what the images
// in work already hold, covers the estimated peak of every image in work and
// of the new one. An image always enters when none is in work.
class PyramidMemoryGate {
 public:
  struct Memory {
    std::function<std::size_t()> available;  // free memory of the machine
    std::function<std::size_t()> held;       // memory the images in work hold so far
  };
  // `onShort(atOnce, freeBytes)` is called (outside the gate's lock, by the
  // waiting thread) whenever an image has to wait with fewer images in work
  // than ever before in this stage and fewer than `workers`.
  PyramidMemoryGate(int workers, double imageBytes, Memory memory,
                    std::function<void(int atOnce, double freeBytes)> onShort);
  // Waits for room; false (not entered) when the cancel flag is set meanwhile.
  bool Enter(const std::atomic<bool>* cancel);
  void Leave();

 private:
  bool Fits() const;
  const int workers_;
  const double imageBytes_;
  const Memory memory_;
  const std::function<void(int, double)> onShort_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  int inWork_ = 0;
  int fewest_ = 0;
};

// The detector runs of the images in work (their tiles), shared among the
// stage's workers: a worker runs the tiles of its own image, and one whose
// image waits on tiles that others run, or that has no image left to start,
// runs those of the other images. The last images of a block then keep every
// thread busy. Each worker runs one tile at a time, so the tiles in work are
// never more than the workers.
class TileWork {
 public:
  explicit TileWork(int images);
  // Runs body(0) .. body(count - 1) on this thread and on the workers that
  // help, in any order; returns when all have run, and then throws the first
  // exception one of them threw.
  void Run(int count, const std::function<void(int)>& body);
  // One of the images is finished, whatever its outcome.
  void ImageDone();
  // No image will be finished any more (the stage stopped): helpers return.
  void Abandon();
  // Runs the tiles of the images in work until every image is finished.
  void Help();

 private:
  struct Job;
  // Runs one tile, of `own` when it has one left, else of the oldest job;
  // false when no tile is left to start. Called and returns with the lock held.
  bool RunOne(std::unique_lock<std::mutex>& lock, Job* own);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Job*> jobs_;  // jobs with tiles left to start, oldest first
  int imagesLeft_;
};

// Position bias of the detector on synthetic Gaussian spots: the mean of the
// reported minus the true position and the number of spots found; false when
// none was found.
bool MeasureSiftBias(double& meanDx, double& meanDy, int& spots);

}  // namespace lumetra::at
