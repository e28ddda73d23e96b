// Preparation of the images that the stereo view reads, and their cache.
//
// Every enabled image of a block gets a stereo image, written into its
// `stereoPath`, in the cheapest of three forms:
//  - "in-place": the source itself, when it is tiled with overviews whose
//    smallest level is at most 1024 pixels on its longer side, its camera has no
//    distortion and it has no rolling shutter;
//  - "vrt": an 8-bit VRT over the source with an external ".ovr" pyramid, for
//    other distortion-free sources;
//  - "rectified": a tiled JPEG GeoTIFF of the image's ideal camera, when the
//    camera has distortion or the image has a rolling-shutter model.
// Sources on removable or USB drives are first copied into the cache folder.
//
// Files of earlier runs are reused only when what they were made from is
// unchanged: the source's size and modification time (and, for rectified
// files, the camera and rolling-shutter parameters) are recorded beside each
// prepared file in a ".stamp" file, and local copies carry their source's
// modification time. Cache file names come from CacheFileStem(label); images
// that share a label take "~2", "~3" ... after it in block order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct StereoImageOptions {
  std::filesystem::path cacheFolder;  // every file of this part goes here
  std::int32_t tileSize = 256;        // tile side and strip height of rectified files
  std::int32_t jpegQuality = 90;      // rectified files and all overviews
  std::int32_t threads = 0;           // <= 0: half the hardware threads
  bool rebuild = false;               // prepared files are made again (copies still reused)
  bool copySources = true;            // local copies of sources allowed
  bool copyAlways = false;            // copy every source, not only removable ones
};

struct StereoImageReport {
  std::int32_t inPlace = 0;
  std::int32_t vrt = 0;
  std::int32_t rectified = 0;
  std::int32_t reused = 0;   // reused VRT and rectified files
  std::int32_t copied = 0;   // prepared images whose source was freshly copied
  std::int32_t failed = 0;   // images left without a stereo image
  std::int32_t sizeMismatches = 0;
  // Image width, height and camera width, height of the first size mismatch.
  std::array<std::int32_t, 4> firstMismatch{};
  // label + ": " + reason per failed image, in order of completion; or the one
  // "cache folder: " message.
  std::vector<std::string> messages;
};

// (done, total, label); called on worker threads, outside every lock.
using StereoProgress = std::function<void(int, int, const std::string&)>;

// Prepares every enabled image with a source path on a pool of workers and
// returns when all have ended. Changes only the images' stereoPath (left
// unchanged for a failed image). Sets the process-wide GDAL overview options
// (JPEG, YCbCr, pixel interleaving, jpegQuality) for the preparation and puts
// them back as they were when it ends. A cancel flag stops the workers before
// their next image.
StereoImageReport PrepareStereoImages(PhotoBlock& block, const StereoImageOptions& options,
                                      const StereoProgress& progress,
                                      const std::atomic<bool>* cancel);

// Copies source to target through target + ".tmp" and a rename, under
// copyLock, giving the copy the source's modification time. An existing target
// of the same size and modification time is kept (reused = true).
bool CopyFileToCache(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::mutex& copyLock, bool& reused, std::string& message);

// Copies every file of a multi-file dataset into targetFolder, at the same
// place relative to the main file; fails for a file outside the main file's
// folder. cachedMain receives the copied main file.
bool CopyDatasetToCache(const std::filesystem::path& source,
                        const std::filesystem::path& targetFolder,
                        std::filesystem::path& cachedMain, std::mutex& copyLock, bool& reused,
                        std::string& message);

// Extension (any case) ".xml", ".til" or ".vrt".
bool IsMultiFileDataset(const std::filesystem::path& path);

// True when the file lies on a removable block device or one attached through
// USB (sysfs); the answer is kept per device for the process. False when it
// cannot be told.
bool IsRemovableOrUsbDrive(const std::filesystem::path& path);

// A safe, stable file name stem for an image label: letters, digits and
// "._-+ ,()@=#&!'[]{}" stay (a leading "." does not), every other byte is
// "%" with two hexadecimal digits; the empty label is "%". The mapping is
// one-to-one; stems longer than 160 bytes are cut and end in "~" and a hash.
std::string CacheFileStem(const std::string& label);

}  // namespace lumetra::pg
