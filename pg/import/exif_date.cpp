/*
 * Digs the capture date out of a JPEG or TIFF by following offsets from one structure to the next.
 * ReadExifCaptureDate loads the head of the file, keeps the stream for reads beyond it, finds the
 * TIFF header and then reads directory 0 and the Exif directory it points to. The byte order and
 * the TIFF base must be stored in the reader before a directory is read, because ReadTiffDirectory
 * decodes and places its reads with them.
 */
#include "pg/import/exif_date.h"

#include <array>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace lumetra::photoimport {
namespace {

constexpr std::size_t kHeadBytes = 65536;
constexpr int kMaxJpegSegments = 32;
constexpr std::uint16_t kExifPointerTag = 34665;
constexpr std::uint16_t kDateTimeOriginalTag = 36867;
constexpr std::uint16_t kDateTimeTag = 306;

std::uint16_t U16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
std::uint32_t U32(const std::uint8_t* p, bool little) {
  return little ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[3]} << 24))
                : ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                   std::uint32_t{p[3]});
}

// File offset of the TIFF header inside a JPEG's APP1 "Exif" segment.
std::optional<std::int64_t> FindJpegExif(ExifSource& source) {
  // Starts behind the two-byte start marker, which the caller has already checked.
  std::int64_t offset = 2;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    std::uint8_t head[4];
    if (!source.ReadAt(offset, head, 4) || head[0] != 0xFF) return std::nullopt;
    // End of image or start of scan: compressed data follows a scan header, so the segment lengths
    // lead no further.
    if (head[1] == 0xD9 || head[1] == 0xDA) return std::nullopt;
    const int length = (head[2] << 8) | head[3];
    if (head[1] == 0xE1 && length > 8) {
      std::uint8_t id[6];
      if (source.ReadAt(offset + 4, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) return offset + 10;
    }
    // The length counts its own two bytes but not the two marker bytes. A segment at 2 with length
    // 16 puts the next one at 20.
    offset += length + 2;
  }
  return std::nullopt;
}

}  // namespace

std::map<std::uint16_t, ExifEntry> ReadTiffDirectory(ExifReader& reader, std::int64_t offset) {
  std::map<std::uint16_t, ExifEntry> directory;
  // Directory offsets count from the TIFF header, which in a JPEG lies inside the APP1 segment.
  const std::int64_t position = static_cast<std::int64_t>(reader.tiffBase) + offset;
  if (position < 0) return directory;
  std::uint8_t countBytes[2];
  if (!reader.source.ReadAt(position, countBytes, 2)) return directory;
  const int count = std::min<int>(U16(countBytes, reader.littleEndian), 512);
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 12);
  // A table that cannot be read whole gives an empty directory, not a partial one.
  if (count == 0 || !reader.source.ReadAt(position + 2, entries.data(), entries.size())) return directory;
  for (int i = 0; i < count; ++i) {
    // Twelve bytes per entry: tag at 0, type at 2, count at 4, value or its offset at 8.
    const std::uint8_t* e = entries.data() + static_cast<std::size_t>(i) * 12;
    ExifEntry entry;
    entry.type = U16(e + 2, reader.littleEndian);
    const std::uint32_t n = U32(e + 4, reader.littleEndian);
    // A count beyond the 32-bit signed range is no date either way.
    entry.count = n > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(n);
    entry.valueOffset = U32(e + 8, reader.littleEndian);
    directory[U16(e, reader.littleEndian)] = entry;
  }
  return directory;
}

std::string ReadExifCaptureDate(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  ExifReader reader;
  reader.source.stream = &file;
  reader.source.prefix.resize(kHeadBytes);
  file.read(reinterpret_cast<char*>(reader.source.prefix.data()), kHeadBytes);
  reader.source.prefix.resize(static_cast<std::size_t>(file.gcount()));
  // A file shorter than the head leaves the stream in a failed state, which would block later
  // reads through it.
  file.clear();
  const std::vector<std::uint8_t>& head = reader.source.prefix;
  if (head.size() < 8) return {};

  std::int64_t tiff = 0;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    const auto found = FindJpegExif(reader.source);
    if (!found) return {};
    tiff = *found;
  } else if (!((head[0] == 'I' && head[1] == 'I' && head[2] == 42) ||
               (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))) {
    return {};
  }
  std::uint8_t header[8];
  if (!reader.source.ReadAt(tiff, header, 8)) return {};
  // Needed for the JPEG path, where nothing has checked the embedded header yet.
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return {};
  reader.littleEndian = header[0] == 'I';
  if (U16(header + 2, reader.littleEndian) != 42) return {};
  reader.tiffBase = static_cast<std::uint64_t>(tiff);

  const auto ifd0 = ReadTiffDirectory(reader, U32(header + 4, reader.littleEndian));
  if (const auto pointer = ifd0.find(kExifPointerTag); pointer != ifd0.end()) {
    const auto exif = ReadTiffDirectory(reader, pointer->second.valueOffset);
    if (const auto original = exif.find(kDateTimeOriginalTag); original != exif.end()) {
      std::string date = reader.ReadDateTime(original->second);
      // An original time that reads as empty falls through to DateTime of directory 0.
      if (!date.empty()) return date;
    }
  }
  if (const auto plain = ifd0.find(kDateTimeTag); plain != ifd0.end()) return reader.ReadDateTime(plain->second);
  return {};
}

}  // namespace lumetra::photoimport
