/*
 * Lays a BigTIFF out front to back through one 1 MiB buffer. Create opens the file and queues a
 * 16-byte header, WriteTile appends tile bytes in whatever order they come and records where each
 * landed, and Finish adds the long tag values and the directory. Offsets come from Position, which
 * counts flushed plus buffered bytes, so they are known before the data reaches the disk. Finish
 * has to follow the last tile, because it serialises the offsets and sizes collected so far. The
 * text-returning methods report success as an empty string.
 */
#include "bigtiff_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "../codec/alloc.h"
#include "../codec/file_source.h"

namespace lumetra::tilewave {

namespace {

constexpr size_t kBufferSize = 1048576;

// The value is already serialised little-endian, while count is in elements, not bytes: three
// SHORTs have count 3 and a 6-byte value.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint64_t count;
  std::vector<uint8_t> value;
};

template <class T>
void PutLe(std::vector<uint8_t>& out, T v) {
  // Shifting rather than copying memory makes the result independent of the host's byte order;
  // uint16_t 0x0102 becomes 02 01. The widening keeps shifts up to 56 valid.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
void PutDouble(std::vector<uint8_t>& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLe(out, bits);
}
Entry Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
  Entry e{tag, 3, values.size(), {}};
  for (uint16_t v : values) PutLe(e.value, v);
  return e;
}
Entry Text(uint16_t tag, const std::string& text) {
  // The count includes the terminating NUL, so "tilewave" counts 9 and no longer fits an entry's 8
  // inline bytes.
  Entry e{tag, 2, text.size() + 1, {}};
  e.value.assign(text.begin(), text.end());
  e.value.push_back(0);
  return e;
}
Entry Long8s(uint16_t tag, const std::vector<uint64_t>& values) {
  Entry e{tag, 16, values.size(), {}};
  for (uint64_t v : values) PutLe(e.value, v);
  return e;
}
Entry Doubles(uint16_t tag, const std::vector<double>& values) {
  Entry e{tag, 12, values.size(), {}};
  for (double v : values) PutDouble(e.value, v);
  return e;
}

}  // namespace

BigTiffWriter::~BigTiffWriter() = default;  // an unfinished file is removed

std::unique_ptr<BigTiffWriter> BigTiffWriter::Create(const std::string& path, uint64_t width, uint64_t length,
                                                     uint32_t bands, uint64_t tile_size,
                                                     const TileCompression& compression, const GeoReference& geo,
                                                     CreateError* error) {
  if (tile_size == 0 || tile_size % 16 != 0) {
    *error = {"tile size must be a multiple of 16", false};
    return nullptr;
  }
  // The output goes into an existing folder: a mistyped folder is an error, not
  // something to create.
  const std::filesystem::path target(path);
  std::error_code ec;
  // With an error_code the check returns false instead of throwing, so a missing parent takes this
  // branch too. A bare file name has no parent and passes.
  if (target.has_parent_path() && !std::filesystem::is_directory(target.parent_path(), ec)) {
    *error = {"I/O error: " + SystemErrorText(ENOENT), true};
    return nullptr;
  }
  if (std::filesystem::is_directory(target, ec)) {
    *error = {"I/O error: " + SystemErrorText(EISDIR), true};
    return nullptr;
  }
  std::unique_ptr<BigTiffWriter> w(new BigTiffWriter());
  if (base::Status st = w->file_.Open(target); !st) {
    *error = {"I/O error: " + st.message(), true};
    return nullptr;
  }
  w->width_ = width;
  w->length_ = length;
  w->bands_ = bands;
  w->tile_ = tile_size;
  // Rounds up so that a partial last tile counts: width 40 with tile 16 gives 55 / 16 = 3.
  w->tiles_across_ = (width + tile_size - 1) / tile_size;
  w->tiles_down_ = (length + tile_size - 1) / tile_size;
  w->compression_ = compression;
  w->geo_ = geo;
  // Image sizes come from the input file: an absurd tile grid is refused rather
  // than allocated.
  const uint64_t tiles = w->tiles_across_ * w->tiles_down_;
  // The product wraps modulo 2^64, and dividing back exposes it: 2^33 by 2^33 tiles wraps to 4,
  // and 4 / 2^33 is 0. The zero test guards the division.
  const bool overflow = w->tiles_across_ != 0 && tiles / w->tiles_across_ != w->tiles_down_;
  bool ok = !overflow && TryResize(w->offsets_, tiles) && TryResize(w->byte_counts_, tiles);
  try {
    // Append never grows the buffer past this size and clear keeps the capacity, so later
    // buffering needs no new allocation.
    w->buffer_.reserve(kBufferSize);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    *error = {"out of memory", false};
    return nullptr;
  }
  // Bytes 8 to 15 hold the directory offset and stay zero until Finish patches them.
  const uint8_t header[16] = {0x49, 0x49, 43, 0, 8, 0, 0, 0};
  w->buffer_.insert(w->buffer_.end(), header, header + 16);
  return w;
}

std::string BigTiffWriter::Flush() {
  if (buffer_.empty()) return {};
  if (base::Status st = file_.Write(buffer_.data(), buffer_.size()); !st) return "I/O error: " + st.message();
  // The position grows by exactly what the buffer loses, so Position is the same before and after
  // a flush.
  file_position_ += buffer_.size();
  buffer_.clear();
  return {};
}

std::string BigTiffWriter::Append(const uint8_t* data, size_t n) {
  if (buffer_.size() + n > kBufferSize) {
    if (auto e = Flush(); !e.empty()) return e;
    // An oversized piece goes straight to the file, which keeps the byte order only because the
    // buffer was flushed just before.
    if (n > kBufferSize) {
      if (base::Status st = file_.Write(data, n); !st) return "I/O error: " + st.message();
      file_position_ += n;
      return {};
    }
  }
  buffer_.insert(buffer_.end(), data, data + n);
  return {};
}

std::string BigTiffWriter::WriteTile(uint64_t column, uint64_t row, const std::vector<uint8_t>& bytes) {
  // The column needs its own check: in a grid 3 wide, column 3 of row 0 would otherwise index the
  // tile at column 0, row 1.
  if (column >= tiles_across_ || row >= tiles_down_) return "tile outside the grid";
  const uint64_t index = row * tiles_across_ + column;
  // Must be read before Append, which moves the position past the tile.
  offsets_[index] = Position();
  byte_counts_[index] = bytes.size();
  return Append(bytes.data(), bytes.size());
}

std::string BigTiffWriter::Finish() {
  const bool jpeg = compression_.kind == TileCompression::Kind::Jpeg;
  std::vector<Entry> entries;
  entries.push_back(Long8s(256, {width_}));
  entries.push_back(Long8s(257, {length_}));
  entries.push_back(Shorts(258, std::vector<uint16_t>(bands_, 8)));
  const uint16_t compression_tag = jpeg ? 7 : compression_.kind == TileCompression::Kind::Deflate ? 8 : 1;
  entries.push_back(Shorts(259, {compression_tag}));
  // Two samples are grey with one extra sample, four RGB with one. JPEG tiles are
  // stored as YCbCr only for plain RGB; with an extra sample they keep RGB.
  entries.push_back(Shorts(262, {static_cast<uint16_t>(bands_ <= 2 ? 1 : jpeg && bands_ == 3 ? 6 : 2)}));
  std::string description = "Converted from ECW by tilewave";
  if (geo_.citation) description += " (" + *geo_.citation + ")";
  entries.push_back(Text(270, description));
  entries.push_back(Shorts(277, {static_cast<uint16_t>(bands_)}));
  entries.push_back(Shorts(284, {1}));
  entries.push_back(Text(305, "tilewave"));
  entries.push_back(Shorts(322, {static_cast<uint16_t>(tile_)}));
  entries.push_back(Shorts(323, {static_cast<uint16_t>(tile_)}));
  entries.push_back(Long8s(324, offsets_));
  entries.push_back(Long8s(325, byte_counts_));
  if (bands_ == 2 || bands_ == 4) entries.push_back(Shorts(338, {static_cast<uint16_t>(extra_)}));
  entries.push_back(Shorts(339, std::vector<uint16_t>(bands_, 1)));
  // Has to agree with the 2x2 luminance sampling CompressJpeg sets for three bands, as readers
  // size the chroma planes from it.
  if (jpeg && bands_ == 3) entries.push_back(Shorts(530, {2, 2}));
  if (geo_.citation) {
    // The scale is stored as a magnitude; a north-up reader supplies the downward sign, so -0.5 is
    // written as 0.5.
    entries.push_back(Doubles(33550, {std::abs(geo_.pixel_size_x), std::abs(geo_.pixel_size_y), 0.0}));
    entries.push_back(Doubles(33922, {0, 0, 0, geo_.corner_x, geo_.corner_y, 0}));
    const uint16_t citation_length = static_cast<uint16_t>(std::min<size_t>(geo_.citation->size() + 1, 65535));
    // Each key is four shorts: id, tag holding the value, count, and value or index. A zero tag
    // means the value sits in the fourth short; the citation key points into tag 34737 instead.
    std::vector<uint16_t> keys = {1024, 0, 1, static_cast<uint16_t>(geo_.geographic ? 2 : 1),
                                  1025, 0, 1, 1,
                                  1026, 34737, citation_length, 0};
    if (geo_.epsg && geo_.geographic) keys.insert(keys.end(), {2048, 0, 1, *geo_.epsg});
    if (geo_.epsg && !geo_.geographic) keys.insert(keys.end(), {3072, 0, 1, *geo_.epsg, 3076, 0, 1, 9001});
    // The header's last short is the number of keys: a projected system with a code has 12 + 8 =
    // 20 shorts, hence 5.
    std::vector<uint16_t> directory = {1, 1, 0, static_cast<uint16_t>(keys.size() / 4)};
    directory.insert(directory.end(), keys.begin(), keys.end());
    entries.push_back(Shorts(34735, directory));
    entries.push_back(Text(34737, *geo_.citation));
  }
  // TIFF demands ascending tags. Sorting must precede the loops below, which pair entries and
  // value_offsets by index.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  std::vector<uint8_t> ifd;
  std::vector<uint64_t> value_offsets(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value.size() <= 8) continue;
    if (auto e = Flush(); !e.empty()) return e;
    value_offsets[i] = Position();
    if (auto e = Append(entries[i].value.data(), entries[i].value.size()); !e.empty()) return e;
  }
  if (auto e = Flush(); !e.empty()) return e;
  const uint64_t ifd_offset = Position();
  PutLe<uint64_t>(ifd, entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    PutLe(ifd, e.tag);
    PutLe(ifd, e.type);
    PutLe(ifd, e.count);
    if (e.value.size() <= 8) {
      std::vector<uint8_t> inline_value = e.value;
      // Zero padding keeps each entry at 2 + 2 + 8 + 8 = 20 bytes.
      inline_value.resize(8, 0);
      ifd.insert(ifd.end(), inline_value.begin(), inline_value.end());
    } else {
      PutLe(ifd, value_offsets[i]);
    }
  }
  PutLe<uint64_t>(ifd, 0);
  if (auto e = Append(ifd.data(), ifd.size()); !e.empty()) return e;
  if (auto e = Flush(); !e.empty()) return e;
  uint8_t patch[8];
  for (int i = 0; i < 8; ++i) patch[i] = static_cast<uint8_t>(ifd_offset >> (8 * i));
  // The header has been flushed by now, so no buffered copy can overwrite the patch, and Commit
  // comes last so that the target receives a complete file.
  if (base::Status st = file_.WriteAt(8, patch, 8); !st) return "I/O error: " + st.message();
  if (base::Status st = file_.Commit(); !st) return "I/O error: " + st.message();
  return {};
}

}  // namespace lumetra::tilewave
