#include "pg/las_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "base/byte_reader.h"

namespace lumetra::pg {

namespace {

using base::LoadLE;

// Versions 1.0 to 1.2 have this header; later ones add to it.
constexpr uint16_t kMinHeaderSize = 227;

// The smallest record of each point format, and where its colour lies.
struct FormatLayout {
  int minLength;
  int rgbOffset;  // -1 without colour
};
constexpr FormatLayout kFormats[11] = {{20, -1}, {28, -1}, {26, 20}, {34, 28}, {57, -1}, {63, 28},
                                       {30, -1}, {36, 30}, {38, 30}, {59, -1}, {67, 30}};

// The largest WKT record that is read; a longer one is ignored.
constexpr uint64_t kMaxWktBytes = 1 << 20;

// "EPSG:<code>" from a GeoTIFF key directory (unsigned 16-bit words: a
// header of four, then four per key), the projected system before the
// geographic one; empty without a usable code.
std::string EpsgFromGeoKeys(const std::vector<uint8_t>& bytes) {
  const size_t words = bytes.size() / 2;
  auto word = [&](size_t i) { return LoadLE<uint16_t>(bytes.data() + 2 * i); };
  if (words < 4) return {};
  const size_t keys = std::min<size_t>(word(3), (words - 4) / 4);
  uint16_t projected = 0, geographic = 0;
  for (size_t k = 0; k < keys; ++k) {
    const size_t at = 4 + 4 * k;
    // Location 0: the value is the key's own word.
    if (word(at + 1) != 0) continue;
    const uint16_t id = word(at), value = word(at + 3);
    if (id == 3072) projected = value;
    if (id == 2048) geographic = value;
  }
  // 0 is undefined and 32767 user-defined: neither names a code.
  for (const uint16_t code : {projected, geographic})
    if (code != 0 && code != 32767) return "EPSG:" + std::to_string(code);
  return {};
}

bool ReadAt(std::FILE* file, uint64_t offset, void* out, size_t size) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

// The coordinate system of the records of "LASF_Projection", from the
// variable-length records between the header and the points and, from LAS
// 1.4 on, the extended ones after the points. Every size is checked against
// the room it must fit in; a record that does not fit ends the search.
std::string ReadLasCrs(std::FILE* file, const uint8_t* h, uint16_t headerSize, uint32_t pointOffset,
                       uint64_t fileSize, bool extended) {
  std::string wkt;
  std::vector<uint8_t> geoKeys;
  auto take = [&](const uint8_t* user, uint16_t record, uint64_t dataAt, uint64_t length) {
    char name[17] = {};
    std::memcpy(name, user, 16);
    if (std::strcmp(name, "LASF_Projection") != 0) return true;
    if (record == 2112 && wkt.empty() && length > 0 && length <= kMaxWktBytes) {
      std::string text(static_cast<size_t>(length), '\0');
      if (!ReadAt(file, dataAt, text.data(), text.size())) return false;
      text.resize(std::strlen(text.c_str()));
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      wkt = text;
    } else if (record == 34735 && geoKeys.empty() && length >= 8 && length <= 65535) {
      geoKeys.resize(static_cast<size_t>(length));
      if (!ReadAt(file, dataAt, geoKeys.data(), geoKeys.size())) return false;
    }
    return true;
  };
  const uint32_t count = LoadLE<uint32_t>(h + 100);
  uint64_t at = headerSize;
  for (uint32_t i = 0; i < count && at + 54 <= pointOffset; ++i) {
    uint8_t v[54];
    if (!ReadAt(file, at, v, sizeof v)) break;
    const uint64_t length = LoadLE<uint16_t>(v + 20);
    if (at + 54 + length > pointOffset || !take(v + 2, LoadLE<uint16_t>(v + 18), at + 54, length)) break;
    at += 54 + length;
  }
  if (extended) {
    const uint64_t start = LoadLE<uint64_t>(h + 235);
    const uint32_t evlrs = LoadLE<uint32_t>(h + 243);
    at = start;
    for (uint32_t i = 0; i < evlrs && start >= pointOffset && at <= fileSize && fileSize - at >= 60; ++i) {
      uint8_t v[60];
      if (!ReadAt(file, at, v, sizeof v)) break;
      const uint64_t length = LoadLE<uint64_t>(v + 20);
      if (length > fileSize - at - 60 || !take(v + 2, LoadLE<uint16_t>(v + 18), at + 60, length)) break;
      at += 60 + length;
    }
  }
  return !wkt.empty() ? wkt : EpsgFromGeoKeys(geoKeys);
}

}  // namespace

LasFileReader::~LasFileReader() {
  if (file_) std::fclose(file_);
}

bool LasFileReader::Open(const std::filesystem::path& path, std::string* error) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  compressed_ = false;
  auto fail = [&](const std::string& message) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (error) *error = message;
    return false;
  };
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return fail("cannot open " + path.string());
  struct stat st;
  if (::fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return fail("cannot open " + path.string());
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint8_t h[375] = {};
  const size_t got = std::fread(h, 1, sizeof h, file_);
  if (got < kMinHeaderSize || std::memcmp(h, "LASF", 4) != 0) return fail("not a LAS file: " + path.string());
  LasFileInfo info;
  info.versionMajor = h[24];
  info.versionMinor = h[25];
  const uint16_t headerSize = LoadLE<uint16_t>(h + 94);
  info.pointOffset = LoadLE<uint32_t>(h + 96);
  const int format = h[104];
  info.recordLength = LoadLE<uint16_t>(h + 105);
  info.pointCount = LoadLE<uint32_t>(h + 107);
  for (int i = 0; i < 3; ++i) {
    info.scale[i] = LoadLE<double>(h + 131 + 8 * i);
    info.offset[i] = LoadLE<double>(h + 155 + 8 * i);
    info.max[i] = LoadLE<double>(h + 179 + 16 * i);
    info.min[i] = LoadLE<double>(h + 187 + 16 * i);
  }
  if (info.versionMajor != 1) {
    return fail("unsupported LAS version " + std::to_string(info.versionMajor) + "." +
                std::to_string(info.versionMinor) + ": " + path.string());
  }
  if (info.versionMinor >= 4 && headerSize >= 375 && got >= 375) {
    const uint64_t count64 = LoadLE<uint64_t>(h + 247);
    if (count64) info.pointCount = count64;
  }
  // LAZ marks its point format with bit 7 (and bit 6 in some writers).
  if (format & 0xC0) {
    compressed_ = true;
    return fail("LAZ files cannot be read: LAZ decompression is not available in this build (" + path.string() + ")");
  }
  if (format > 10) return fail("unsupported LAS point format " + std::to_string(format) + ": " + path.string());
  if (headerSize < kMinHeaderSize || info.recordLength < kFormats[format].minLength ||
      info.pointOffset < headerSize) {
    return fail("not a LAS file: " + path.string());
  }
  // The points must lie in the file before anything is sized from their
  // count; the variable-length records are read only for the coordinate
  // system, each size checked against the room it must fit in.
  if (info.pointOffset > fileSize || (fileSize - info.pointOffset) / info.recordLength < info.pointCount) {
    return fail("LAS file truncated: header says " + std::to_string(info.pointCount) + " points of " +
                std::to_string(info.recordLength) + " bytes from offset " + std::to_string(info.pointOffset) +
                ", file has " + std::to_string(fileSize) + " bytes: " + path.string());
  }
  // Coordinates are integer * scale + offset: a zero or non-finite scale,
  // or a non-finite offset, gives no usable position.
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(info.scale[i]) || info.scale[i] == 0 || !std::isfinite(info.offset[i])) {
      return fail("LAS header holds an unusable scale factor or offset: " + path.string());
    }
  }
  info.crs = ReadLasCrs(file_, h, headerSize, info.pointOffset, fileSize,
                        info.versionMinor >= 4 && headerSize >= 375 && got >= 375);
  info.pointFormat = format;
  info.hasRgb = kFormats[format].rgbOffset >= 0;
  rgbOffset_ = kFormats[format].rgbOffset;
  classOffset_ = format >= 6 ? 16 : 15;
  info_ = info;
  return true;
}

bool LasFileReader::Read(uint64_t first, uint64_t count, std::vector<LasPoint>& out, std::string* error) {
  if (!file_) {
    if (error) *error = "LAS read failed: the file is not open";
    return false;
  }
  if (first >= info_.pointCount) return true;
  count = std::min(count, info_.pointCount - first);
  const size_t rl = info_.recordLength;
  if (fseeko(file_, static_cast<off_t>(info_.pointOffset + first * rl), SEEK_SET) != 0) {
    if (error) *error = "LAS read failed: " + path_.string();
    return false;
  }
  // Blocks of at most 4 MiB whatever the record length.
  const uint64_t block = std::max<uint64_t>(1, (uint64_t{4} << 20) / rl);
  // The block buffer lives with the reader: a fresh one per call cost more
  // than decoding (zero-filled pages from the system each time).
  std::vector<uint8_t>& buffer = buffer_;
  if (buffer.size() < std::min(count, block) * rl) buffer.resize(std::min(count, block) * rl);
  out.reserve(out.size() + count);
  for (uint64_t done = 0; done < count;) {
    const size_t n = static_cast<size_t>(std::min(block, count - done));
    if (std::fread(buffer.data(), rl, n, file_) != n) {
      if (error) *error = "LAS read failed: " + path_.string();
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* r = &buffer[i * rl];
      LasPoint p;
      p.x = LoadLE<int32_t>(r) * info_.scale[0] + info_.offset[0];
      p.y = LoadLE<int32_t>(r + 4) * info_.scale[1] + info_.offset[1];
      p.z = LoadLE<int32_t>(r + 8) * info_.scale[2] + info_.offset[2];
      p.intensity = LoadLE<uint16_t>(r + 12);
      p.classification = info_.pointFormat >= 6 ? r[classOffset_] : static_cast<uint8_t>(r[classOffset_] & 31);
      if (rgbOffset_ >= 0) {
        p.red = LoadLE<uint16_t>(r + rgbOffset_);
        p.green = LoadLE<uint16_t>(r + rgbOffset_ + 2);
        p.blue = LoadLE<uint16_t>(r + rgbOffset_ + 4);
      }
      out.push_back(p);
    }
    done += n;
  }
  return true;
}

}  // namespace lumetra::pg
