// Pyramids of rasters and stretched 8-bit virtual rasters (VRT) for the
// stereo view. All raster work goes through GDAL; datasets are passed as
// open GDAL datasets (sources read-only). Failures are a false (or empty)
// result with the reason in `message`; nothing is thrown or logged.
//
// Band count k of a source: 3 when it has 3 or more bands, else 1 (bands 1..k
// are used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GDALDataset;
class GDALRasterBand;

namespace lumetra::pg {

// Closes a GDAL dataset (GDALClose); the owner of every dataset we open.
struct GdalDatasetCloser {
  void operator()(GDALDataset* dataset) const;
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

// Closes a dataset that was written to. GDAL keeps tiles and headers until the
// close, so a full disk shows there and not at the writes: false then, with
// GDAL's message in why (may be null).
bool CloseWrittenDataset(GdalDatasetPtr& dataset, std::string* why);

// Registers every GDAL driver once per process, and only when none is
// registered yet. Safe to call from several threads at once.
void EnsureRasterDrivers();

// 3 when the dataset has 3 or more bands, else 1.
int UsedBandCount(GDALDataset& dataset);

// Reduction factors 2, 4, 8 ... of a pyramid whose smallest level keeps a
// shorter side of at least 256 pixels; empty when min(width, height) < 512.
std::vector<std::int32_t> OverviewLevels(int width, int height);

// Builds OverviewLevels of the dataset's size into the dataset itself (AVERAGE,
// all bands). Compression and colour space follow the GDAL options in force,
// except that a dataset of fewer than 3 bands always gets grey overviews.
// No levels: true, nothing done.
bool BuildInternalOverviews(GDALDataset& dataset, std::string& message);

// The 2 % .. 98 % range of the band's positive samples (zero, negative and NaN
// are no data), measured on a read reduced to at most 4096 pixels on the
// longer side. high > low on success. False when the read fails or no sample
// is positive.
bool StretchRange(GDALRasterBand& band, double& low, double& high);

// Reads bands 1..k of the whole source into a "MEM" dataset lying in one
// pixel-interleaved buffer of width * height * k samples of band 1's type.
// `buffer` is replaced by the new allocation (the old one freed) and must
// outlive the returned dataset. Runs entirely under loadLock, so that the
// preparation workers load one whole image at a time. The source handle must
// belong to the calling thread (GDAL handles are not shared between threads).
// An allocation failure gives no dataset and leaves `message` empty; other
// failures set it.
GdalDatasetPtr LoadIntoMemDataset(GDALDataset& source, int k,
                                  std::unique_ptr<std::byte[]>& buffer, std::mutex& loadLock,
                                  std::string& message);

// Writes an 8-bit VRT of bands 1..k of the source to vrtPath (a non-Byte source
// is stretched linearly from its StretchRange onto 1..255) and, when the
// source is large enough for a pyramid, its overviews into vrtPath + ".ovr".
// A stale ".ovr" of an earlier run is removed first. The VRT stays on disk
// also when the overview build fails. The source handle belongs to the calling
// thread. loadLock is held while the stretch ranges are measured and while
// the whole image is read into memory; when memory does not hold a whole copy
// of the image, the overviews are built through the VRT instead, under the
// same lock. The overview file itself is written outside it.
bool BuildStretchedVrt(GDALDataset& source, const std::filesystem::path& vrtPath,
                       std::mutex& loadLock, std::string& message);

}  // namespace lumetra::pg
