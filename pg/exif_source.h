// Byte access of the EXIF reader of the photo import: a directory entry, the
// file it reads from (with the file's first bytes held in memory) and the
// date-and-time value of an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace lumetra::photoimport {

// One EXIF (TIFF) directory entry as the reader keeps it.
struct ExifEntry {
  std::int32_t type = 0;         // 2 for ASCII
  std::int32_t count = 0;        // number of values
  std::uint32_t valueOffset = 0; // from the start of the TIFF header
};

struct ExifSource {
  std::istream* stream = nullptr;  // the open image file
  std::vector<std::uint8_t> prefix;  // the file's first bytes

  // Copies length bytes at offset from the file start; from `prefix` when the
  // range lies inside it. False for a negative offset or a short read.
  bool ReadAt(std::int64_t offset, void* buffer, std::size_t length);
};

struct ExifReader {
  ExifSource source;
  std::uint64_t tiffBase = 0;  // file position of the TIFF header
  bool littleEndian = true;

  // "YYYY:MM:DD hh:mm:ss" of an ASCII entry of 19 to 64 characters, or empty
  // when the entry is of another kind, unreadable, malformed or all zeros.
  std::string ReadDateTime(const ExifEntry& entry);
};

}  // namespace lumetra::photoimport
