#pragma once
// A little-endian BigTIFF file with one tiled 8-bit image: header, tile data as it
// arrives, then the long tag values and the directory, and finally the header
// patched to point at the directory. The file is built under a temporary name and
// replaces the target only when Finish succeeds; a writer dropped before that (a
// failed decode, a failed write) leaves whatever was at the target untouched.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "tile_compression.h"

namespace lumetra::tilewave {

// The extra sample of a 2- or 4-sample image: alpha, or a band of no stated meaning.
enum class ExtraSample : uint16_t { Unspecified = 0, Alpha = 2 };

struct GeoReference {
  std::optional<std::string> citation;  // GeoTIFF tags are written only with one
  double pixel_size_x = 1, pixel_size_y = 1;
  double corner_x = 0, corner_y = 0;  // model coordinates of the upper-left corner
  std::optional<uint16_t> epsg;
  bool geographic = false;
};

class BigTiffWriter {
 public:
  ~BigTiffWriter();
  BigTiffWriter(const BigTiffWriter&) = delete;
  BigTiffWriter& operator=(const BigTiffWriter&) = delete;

  // Errors are full messages: "tile size must be a multiple of 16", or the
  // "I/O error: ..." of creating the file (create_failed is then set).
  struct CreateError {
    std::string message;
    bool create_failed = false;
  };
  static std::unique_ptr<BigTiffWriter> Create(const std::string& path, uint64_t width, uint64_t length,
                                               uint32_t bands, uint64_t tile_size,
                                               const TileCompression& compression, const GeoReference& geo,
                                               CreateError* error);

  // What the last sample of a 2- or 4-sample image holds (unspecified unless set).
  void set_extra_sample(ExtraSample extra) { extra_ = extra; }
  uint64_t tiles_across() const { return tiles_across_; }
  uint64_t tiles_down() const { return tiles_down_; }
  // Appends one tile; returns an empty text or the I/O error.
  std::string WriteTile(uint64_t column, uint64_t row, const std::vector<uint8_t>& bytes);
  // Writes the tags and the directory, patches the header, syncs and closes the
  // file and moves it over the target.
  std::string Finish();

 private:
  BigTiffWriter() = default;
  std::string Append(const uint8_t* data, size_t n);
  std::string Flush();
  uint64_t Position() const { return file_position_ + buffer_.size(); }

  base::AtomicFile file_;
  std::vector<uint8_t> buffer_;
  uint64_t file_position_ = 0;
  uint64_t width_ = 0, length_ = 0, tile_ = 0, tiles_across_ = 0, tiles_down_ = 0;
  uint32_t bands_ = 1;
  ExtraSample extra_ = ExtraSample::Unspecified;
  TileCompression compression_;
  GeoReference geo_;
  std::vector<uint64_t> offsets_, byte_counts_;
};

}  // namespace lumetra::tilewave
