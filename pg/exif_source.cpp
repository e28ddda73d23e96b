/*
 * Fetches byte ranges of an image file, from the prefix in memory or else from the stream, and
 * turns an ASCII entry into a checked date text. ReadDateTime reads through ReadAt, and a failed
 * read or check yields an empty string.
 */
#include "pg/exif_source.h"

#include <cstring>

namespace lumetra::photoimport {

bool ExifSource::ReadAt(std::int64_t offset, void* buffer, std::size_t length) {
  if (offset < 0) return false;
  const auto start = static_cast<std::uint64_t>(offset);
  // Comparing length with the remaining bytes, not start + length with the size, rules out
  // unsigned wrap-around.
  if (start <= prefix.size() && length <= prefix.size() - start) {
    std::memcpy(buffer, prefix.data() + start, length);
    return true;
  }
  if (!stream) return false;
  // An earlier short read leaves failbit set, and seekg would then do nothing.
  stream->clear();
  stream->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (!*stream) return false;
  stream->read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
  return static_cast<std::size_t>(stream->gcount()) == length;
}

std::string ExifReader::ReadDateTime(const ExifEntry& entry) {
  if (entry.type != 2 || entry.count < 19 || entry.count > 64) return {};
  char value[65] = {};
  if (!source.ReadAt(static_cast<std::int64_t>(tiffBase + entry.valueOffset), value,
                     static_cast<std::size_t>(entry.count))) {
    return {};
  }
  // Cuts at the first NUL, so padding does not count towards the 19 characters.
  const std::string text(value, strnlen(value, static_cast<std::size_t>(entry.count)));
  if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text.rfind("0000", 0) == 0) {
    return {};
  }
  return text.substr(0, 19);
}

}  // namespace lumetra::photoimport
