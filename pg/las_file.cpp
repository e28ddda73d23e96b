#include "pg/las_file.h"

#include "pg/little_endian.h"

#include <algorithm>
#include <cstring>

namespace lumetra::pg {

namespace {

// The smallest record of each point format, and where its colour lies.
struct FormatLayout {
  int minLength;
  int rgbOffset;  // -1 without colour
};
constexpr FormatLayout kFormats[11] = {{20, -1}, {28, -1}, {26, 20}, {34, 28}, {57, -1}, {63, 28},
                                       {30, -1}, {36, 30}, {38, 30}, {59, -1}, {67, 30}};

}  // namespace

LasFileReader::~LasFileReader() {
  if (file_) std::fclose(file_);
}

bool LasFileReader::Open(const std::filesystem::path& path, std::string* error) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  auto fail = [&](const std::string& message) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (error) *error = message;
    return false;
  };
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return fail("cannot open " + path.string());
  uint8_t h[375] = {};
  const size_t got = std::fread(h, 1, sizeof h, file_);
  if (got < 227 || std::memcmp(h, "LASF", 4) != 0) return fail("not a LAS file: " + path.string());
  LasFileInfo info;
  info.versionMajor = h[24];
  info.versionMinor = h[25];
  const uint16_t headerSize = GetLe16(h + 94);
  info.pointOffset = GetLe32(h + 96);
  const int format = h[104];
  info.recordLength = GetLe16(h + 105);
  info.pointCount = GetLe32(h + 107);
  for (int i = 0; i < 3; ++i) {
    info.scale[i] = GetLeDouble(h + 131 + 8 * i);
    info.offset[i] = GetLeDouble(h + 155 + 8 * i);
    info.max[i] = GetLeDouble(h + 179 + 16 * i);
    info.min[i] = GetLeDouble(h + 187 + 16 * i);
  }
  if (info.versionMinor >= 4 && headerSize >= 375 && got >= 375) {
    const uint64_t count64 = GetLe64(h + 247);
    if (count64) info.pointCount = count64;
  }
  // LAZ marks its point format with bit 7 (and bit 6 in some writers).
  if (format & 0xC0) {
    return fail("LAZ files cannot be read: LAZ decompression is not available in this build (" + path.string() + ")");
  }
  if (format > 10) return fail("unsupported LAS point format " + std::to_string(format) + ": " + path.string());
  if (info.recordLength < kFormats[format].minLength || info.pointOffset < headerSize) {
    return fail("not a LAS file: " + path.string());
  }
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
  constexpr uint64_t kBlock = 65536;
  std::vector<uint8_t> buffer(std::min(count, kBlock) * rl);
  out.reserve(out.size() + count);
  for (uint64_t done = 0; done < count;) {
    const size_t n = static_cast<size_t>(std::min(kBlock, count - done));
    if (std::fread(buffer.data(), rl, n, file_) != n) {
      if (error) *error = "LAS read failed: " + path_.string();
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* r = &buffer[i * rl];
      LasPoint p;
      p.x = static_cast<int32_t>(GetLe32(r)) * info_.scale[0] + info_.offset[0];
      p.y = static_cast<int32_t>(GetLe32(r + 4)) * info_.scale[1] + info_.offset[1];
      p.z = static_cast<int32_t>(GetLe32(r + 8)) * info_.scale[2] + info_.offset[2];
      p.intensity = GetLe16(r + 12);
      p.classification = info_.pointFormat >= 6 ? r[classOffset_] : static_cast<uint8_t>(r[classOffset_] & 31);
      if (rgbOffset_ >= 0) {
        p.red = GetLe16(r + rgbOffset_);
        p.green = GetLe16(r + rgbOffset_ + 2);
        p.blue = GetLe16(r + rgbOffset_ + 4);
      }
      out.push_back(p);
    }
    done += n;
  }
  return true;
}

}  // namespace lumetra::pg
